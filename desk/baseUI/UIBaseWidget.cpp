#include "UIBaseWidget.h"

#include "Overlay.h"

#include <QPainter>
#include <QStyleOption>

UIBaseWidget::UIBaseWidget(QWidget *parent)
    : QWidget(parent)
{
    // Overlays among the program's widgets (modal children covering their parent) hold the keyboard.
    Overlay::guardKeyboard();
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
