#pragma once

#include <QWidget>

namespace Ui {
class BaseWidget;
}

// White rounded panel with a soft grey shadow of five rings; the base of the
// main window and of bubble panels.
class BaseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BaseWidget(QWidget *parent = nullptr);
    ~BaseWidget() override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::BaseWidget *ui;
};
