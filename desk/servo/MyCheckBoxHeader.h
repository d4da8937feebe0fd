#pragma once
// Horizontal header of the servo parameter table with a check box in the check column that
// checks or clears every row at once.
#include <QHeaderView>

class MyCheckBoxHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit MyCheckBoxHeader(int checkColumn, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    // Sets the box without telling anyone; repaints when the state changes.
    void setIsChecked(bool checked);

signals:
    void checkBoxClicked(bool checked);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_checkColumn;
    bool m_checked = false;
};
