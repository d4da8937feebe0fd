#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// Circular progress: a thin outer ring, a thick arc that follows the value, a
// white dot at the arc's start and a centre text. Value changes are animated.
class RoundProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(float _value READ getValue WRITE _setValue)

public:
    enum InnerDefaultTextStyle {
        percent = 1,
        value = 2,
        valueAndMax = 4,
        noCenterText = 8,
        check = 4096,
    };

    // Bits of the control flags. The outer ring is drawn when any of the bits
    // in outterCirle is set; value changes are animated whatever the flags.
    enum SwitchFlags {
        defaultText = 1,
        linearColor = 4,
        decorateDot = 8,
        outterCirle = 14,
        animation = 16,
        all = 0xffffffff,
    };

    explicit RoundProgressBar(QWidget *parent = nullptr);

    // These setters only store; the ring shows the change at its next repaint,
    // and bar widths enter the geometry at the next resize.
    void setdefault(int startAngle, bool clockWise);
    void setOutterBarWidth(float width);
    void setInnerBarWidth(float width);
    void setOutterColor(const QColor &outterColor);
    void setInnerColor(const QColor &startColor, const QColor &endColor);
    void setInnerColor(const QColor &startColor);
    void setDefaultTextColor(const QColor &textColor);
    void setPrecision(int precision);
    void setInnerDefaultTextStyle(InnerDefaultTextStyle style);
    void setDiyFontAndSmallText(QFont font, QString smallText);

    // ORs flags in; no bit is ever cleared.
    void setControlFlags(int flags);
    // Ignored when min > max.
    void setRange(float min, float max);
    // Animates the value to value over 500 ms.
    void setValue(float value);

    float getMin() const { return _min; }
    float getMax() const { return _max; }
    float getValue() const { return _value; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _setValue(float value);
    void caculateSquare();

    int _startAngle = 90;
    bool _clockWise = true;
    float _outterBarWidth = 18;
    float _innerBarWidth = 16;
    float _dotX = 0;
    float _dotY = 0;
    float _min = 0;
    float _max = 100;
    float _value = 0;
    QColor _outterColor{233, 248, 248};
    QColor _startColor{49, 177, 190};
    QColor _endColor{133, 243, 244};
    QColor _textColor{49, 177, 190};
    int _precision = 0;
    float _squareStart = 0;
    float _squareWidth = 0;
    quint32 _controlFlags = 0;
    InnerDefaultTextStyle _innerDefaultTextStyle = percent;
    QFont m_font;
    QString m_smallText;
};
