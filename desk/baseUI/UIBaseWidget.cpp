#include "UIBaseWidget.h"

#include <QPainter>
#include <QStyleOption>

UIBaseWidget::UIBaseWidget(QWidget *parent)
    : QWidget(parent)
{
}

UIBaseWidget::~UIBaseWidget() = default;

void UIBaseWidget::paintEvent(QPaintEvent *)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

void UIBaseWidget::updateStyleSheet(QWidget *w)
{
    if (w)
        w->setStyle(w->style());
}
