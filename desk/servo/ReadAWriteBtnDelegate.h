#pragma once
// Delegate of the servo table's read/write column: one button widget per row.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>

class ReadAWriteBtnDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ReadAWriteBtnDelegate(QObject *parent = nullptr);

    // Keeps w as the button widget of row (replacing an earlier one, which is deleted).
    void setRowWidget(int row, QWidget *w);
    QWidget *rowWidget(int row) const;
    int rowCount() const { return m_rows.size(); }
    // Schedules every row's widget for deletion and forgets all rows.
    void clear();

private:
    QMap<int, QPointer<QWidget>> m_rowWidgets;
    QList<int> m_rows;
};
