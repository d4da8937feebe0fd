/*
 * Shows a short notice that fades out and then closes itself. The constructor builds the look and
 * starts the timer, so the display time runs from construction, not from show, and needs a running
 * event loop. setContent sizes the bubble to its text, and paintEvent draws the frame that the
 * style sheet describes for the current enabled state. A caller must not keep the pointer past the
 * close, which deletes the bubble.
 */
#include "ServoParamBubbleTipWidget.h"
#include "ui_ServoParamBubbleTipWidget.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOption>
#include <QTimer>

// The icons live in this static library, whose resource initialiser the linker would
// otherwise drop.
static void initServoResources()
{
    static const bool done = []() {
        Q_INIT_RESOURCE(servo);
        return true;
    }();
    Q_UNUSED(done);
}

ServoParamBubbleTipWidget::ServoParamBubbleTipWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ServoParamBubbleTipWidget)
{
    // Registered before the style sheet below names its icons by resource path.
    initServoResources();
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServoParamBubbleTipWidget"));
    setFixedSize(kMinWidth, 40);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    // The enabled state alone chooses the look: enabled is success, disabled failure.
    setStyleSheet(QStringLiteral(
        "#ServoParamBubbleTipWidget{background-color:#ECFEE9;border:1px solid #3EB72A;border-radius:6px;}"
        "#ServoParamBubbleTipWidget:disabled{background-color:#FFE0E0;border:1px solid #CE4949;}"
        "#labelIcon{image:url(:/image/images2/icon_servoParamSuccess.png);border:none;}"
        "#labelIcon:disabled{image:url(:/image/images2/icon_servoParamFailed.png);}"
        "#labelText{color:rgba(0,0,0,102);border:none;font-size:14px;}"));

    // With this as context, the timer does not fire once the bubble is destroyed.
    QTimer::singleShot(kShowMs, this, [this]() {
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

ServoParamBubbleTipWidget::~ServoParamBubbleTipWidget()
{
    delete ui;
}

void ServoParamBubbleTipWidget::setContent(QString text)
{
    ui->labelText->setText(text);
    // 110 px wide unless the text needs more (a longer translation).
    ensurePolished();
    // Measured after polishing, so that the style sheet's 14 px font counts.
    const QMargins margins = layout()->contentsMargins();
    // A sum of 150 widens the bubble to 150; a sum of 90 leaves it at 110.
    const int needed = margins.left() + ui->labelIcon->width() + layout()->spacing()
                       + ui->labelText->fontMetrics().horizontalAdvance(text) + margins.right() + 2;
    setFixedSize(qMax(kMinWidth, needed), height());
}

void ServoParamBubbleTipWidget::paintEvent(QPaintEvent *)
{
    // A QWidget subclass gets its style sheet background and border only by drawing PE_Widget
    // itself; initFrom passes on the enabled state that selects the :disabled colours.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
