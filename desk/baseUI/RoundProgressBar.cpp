/*
 * Draws a ring whose arc glides to a new value. setValue starts an animation that writes _value
 * step by step through _setValue, and each step repaints. paintEvent builds the picture from back
 * to front, as ring, arc, dot and texts, inside the square that the last resize computed. The
 * control flags switch the ring, the gradient, the dot and the texts, while the arc depends on the
 * range alone.
 */
#include "RoundProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

RoundProgressBar::RoundProgressBar(QWidget *parent)
    : QWidget(parent)
{
    // Every new widget starts running from 0 to 75. A setValue of the owner overlaps this run and
    // ends after it, so the owner's value stays.
    setValue(75);
}

void RoundProgressBar::setdefault(int startAngle, bool clockWise)
{
    _startAngle = startAngle;
    _clockWise = clockWise;
}

void RoundProgressBar::setOutterBarWidth(float width)
{
    _outterBarWidth = width;
}

void RoundProgressBar::setInnerBarWidth(float width)
{
    _innerBarWidth = width;
}

void RoundProgressBar::setOutterColor(const QColor &outterColor)
{
    _outterColor = outterColor;
}

void RoundProgressBar::setInnerColor(const QColor &startColor, const QColor &endColor)
{
    _startColor = startColor;
    _endColor = endColor;
}

void RoundProgressBar::setInnerColor(const QColor &startColor)
{
    // _endColor is left as it was, so with linearColor the gradient still runs to it.
    _startColor = startColor;
}

void RoundProgressBar::setDefaultTextColor(const QColor &textColor)
{
    _textColor = textColor;
}

void RoundProgressBar::setPrecision(int precision)
{
    _precision = precision;
}

void RoundProgressBar::setInnerDefaultTextStyle(InnerDefaultTextStyle style)
{
    _innerDefaultTextStyle = style;
}

void RoundProgressBar::setDiyFontAndSmallText(QFont font, QString smallText)
{
    m_font = font;
    m_smallText = smallText;
}

void RoundProgressBar::setControlFlags(int flags)
{
    _controlFlags |= quint32(flags);
}

void RoundProgressBar::setRange(float min, float max)
{
    if (min > max)
        return;
    _min = min;
    _max = max;
}

void RoundProgressBar::setValue(float value)
{
    // An animation still running is left to finish; both write the value.
    auto *animation = new QPropertyAnimation(this, "_value", this);
    animation->setDuration(500);
    animation->setStartValue(_value);
    animation->setEndValue(value);
    // Fast first, then slower: on the way from 0 to 75, half the time already gives 56.25.
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RoundProgressBar::_setValue(float value)
{
    _value = value;
    repaint();
}

void RoundProgressBar::resizeEvent(QResizeEvent *)
{
    const float e = qMax(_outterBarWidth, _innerBarWidth);
    // With the default widths 18 and 16 this is 144 by 144. Raising the minimum can resize the
    // widget again, so the square is computed after it.
    setMinimumSize(int(8 * e), int(8 * e));
    caculateSquare();
}

void RoundProgressBar::caculateSquare()
{
    const float e = qMax(_outterBarWidth, _innerBarWidth);
    // A pen draws half its width on each side of its line, so the square is inset by half the
    // wider bar plus one pixel. A 200 by 200 widget with width 18 gets side 180 and start 10, and
    // the ring reaches from 1 to 199.
    _squareWidth = qMin(width(), height()) - e - 2;
    _squareStart = e / 2 + 1;
    // The middle of the upper side, where an arc with the default start angle 90 begins.
    _dotX = _squareStart + _squareWidth / 2;
    _dotY = _squareStart;
}

void RoundProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF square(_squareStart, _squareStart, _squareWidth, _squareWidth);
    // An empty range has no proportion: no arc, no percentage.
    const bool emptyRange = _max == _min;

    if (_controlFlags & outterCirle) {
        painter.setPen(QPen(_outterColor, int(_outterBarWidth)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(square);
    }

    if (!emptyRange) {
        QPen pen;
        if (_controlFlags & linearColor) {
            QLinearGradient gradient(0, 0, 0, _squareWidth);
            gradient.setColorAt(0, _startColor);
            gradient.setColorAt(1, _endColor);
            pen.setBrush(gradient);
        } else {
            pen.setColor(_startColor);
        }
        pen.setWidth(int(_innerBarWidth));
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. The value
        // 75 in 0 to 100 gives 0.75 * 360 * 16 = 4320, negated for clockwise.
        const float span = (_value - _min) / (_max - _min) * 360 * 16;
        painter.drawArc(square, _startAngle * 16, int(_clockWise ? -span : span));
    }

    if ((_controlFlags & decorateDot) && _innerBarWidth >= 6) {
        painter.setPen(Qt::white);
        painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
        painter.drawEllipse(QRect(int(_dotX - _innerBarWidth / 6), int(_dotY - _innerBarWidth / 6),
                                  int(_innerBarWidth / 3), int(_innerBarWidth / 3)));
    }

    if (!(_controlFlags & defaultText))
        return;

    const int left = int(_squareStart);
    const int side = int(_squareWidth);
    int offset = 0;
    if (!m_smallText.isEmpty()) {
        painter.setPen(QColor(138, 143, 160));
        painter.setFont(QFont(m_font.family(), m_font.pointSize() - 14, m_font.weight(), false));
        painter.drawText(QRect(left, int(_squareStart + 15), side, side), Qt::AlignCenter, m_smallText);
        offset = -15;
    }

    painter.setPen(_textColor);
    painter.setFont(m_font);
    auto number = [this](float v) { return QString::number(v, 'f', _precision); };
    switch (_innerDefaultTextStyle) {
    case percent:
        // The maximum can be 0 in a range that is not empty, such as -50 to 0, so the division
        // needs its own check.
        if (!emptyRange && _max != 0)
            painter.drawText(QRect(left, int(_squareStart + offset), side, side), Qt::AlignCenter,
                             number(_value / _max * 100) + QLatin1Char('%'));
        break;
    case value:
        painter.drawText(QRect(left, int(_squareStart), side, side), Qt::AlignCenter, number(_value));
        break;
    case valueAndMax:
        painter.drawText(QRect(left, int(_squareStart), side, side), Qt::AlignCenter,
                         number(_value) + QLatin1Char('/') + number(_max));
        break;
    case check:
        painter.drawText(QRect(left, int(_squareStart + offset - 2), side, side), Qt::AlignCenter,
                         QStringLiteral("x"));
        break;
    default:
        break;
    }
}
