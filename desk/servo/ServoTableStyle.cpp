/*
 * Paints a check box indicator through the widget style, so a cell can show one without holding a
 * widget.
 */
#include "ServoTableStyle.h"

#include <QCheckBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace ServoTableStyle {

void drawCheckIndicator(QPainter *painter, const QRect &rect, bool checked, bool active, QStyle *style)
{
    // Never shown; it lends its palette to the option and is the widget the style looks at.
    QCheckBox styled;
    QStyleOptionButton option;
    option.initFrom(&styled);
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, &styled);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, &styled);
    // An indicator 20 wide in a rect 50 wide starts 15 from its left.
    option.rect = QRect(rect.x() + (rect.width() - w) / 2, rect.y() + (rect.height() - h) / 2, w, h);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    if (active)
        option.state |= QStyle::State_Active;
    painter->save();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, &styled);
    painter->restore();
}

} // namespace ServoTableStyle
