#pragma once

#include <QPushButton>

// Push button painted the standard way.
class BasePushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BasePushButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
