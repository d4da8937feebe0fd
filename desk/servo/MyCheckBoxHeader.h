#pragma once
// Horizontal header of the servo parameter table with a tick-all box over the tick column
// (logical section 1). Sections can be dragged; the box stays on its column.
#include <QHeaderView>

class MyCheckBoxHeader : public QHeaderView {
    Q_OBJECT

public:
    MyCheckBoxHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

    bool isChecked() const { return isChecked_; }
    // Sets the box without telling anyone; repaints when the state changes.
    void setIsChecked(bool checked);

signals:
    void checkBoxClicked(bool isTrue);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    bool isChecked_ = false;
};
