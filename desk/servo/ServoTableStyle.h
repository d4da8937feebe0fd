#pragma once
// Drawing shared by the servo table's header and tick delegate.
class QPainter;
class QRect;
class QStyle;

namespace ServoTableStyle {

// The style's check-box indicator, centred in rect, drawn with a check box as the styled
// widget so that style-sheet rules for check boxes apply.
void drawCheckIndicator(QPainter *painter, const QRect &rect, bool checked, bool active, QStyle *style);

} // namespace ServoTableStyle
