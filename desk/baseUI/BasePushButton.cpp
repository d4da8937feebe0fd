/*
 * Hands painting straight to QPushButton, drawing nothing of its own.
 */
#include "BasePushButton.h"

BasePushButton::BasePushButton(QWidget *parent)
    : QPushButton(parent)
{
}

void BasePushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
}
