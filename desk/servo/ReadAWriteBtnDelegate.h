#pragma once
// Delegate of the servo table's first column: a "Read" and a "Write" button in each row,
// drawn from a never-shown button panel kept per cell. "Write" is disabled on a read-only
// row (the cell's bool). PID rows get their own panel colour.
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QModelIndex>

class ReadAWriteBtnDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit ReadAWriteBtnDelegate(QObject *parent = nullptr);
    ~ReadAWriteBtnDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Schedules every panel for deletion and forgets the panels and the PID rows.
    void clear();
    // Gives every kept panel the texts of the current language, drawn or not.
    void retranslate();
    QList<int> pidRows() const { return m_pidWidgetList; }
    void clearPidRows() { m_pidWidgetList.clear(); }
    QWidget *panel(const QModelIndex &index) const { return m_btnWidgets.value(index); }

signals:
    void startSingleRead(int currentRow);
    void startSingleWrite(int currentRow);
    void signal_renderPIDWidget(int pidWidgetRow);

private:
    QWidget *makePanel(const QModelIndex &index) const;

    mutable QMap<QModelIndex, QWidget *> m_btnWidgets;
    QList<int> m_pidWidgetList;
};
