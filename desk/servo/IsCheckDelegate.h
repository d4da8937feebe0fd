#pragma once
// Delegate of the servo table's tick column: draws a row's tick (a bool under Qt::UserRole)
// as a check box and toggles it on a press in the cell.
#include <QItemDelegate>

class IsCheckDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit IsCheckDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    // The row's new tick, raised before it is stored.
    void signalIsCheckHeader(bool data);
};
