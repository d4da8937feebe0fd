/*
 * Raises coloured notices over the host window. The three public entry points differ only in the
 * type number they hand to raiseToast, which creates the widget as a child of the host window.
 * setText then picks the colours, sizes and places the notice, starts the single-shot timer and
 * shows it. When the timer fires, fadeOut animates the opacity down and closes the widget.
 */
#include "WidgetToast.h"
#include "ui_WidgetToast.h"

#include "BaseResources.h"
#include "KitHostWindow.h"
#include "Overlay.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStyle>
#include <QTimer>

namespace {
struct Kind
{
    const char *state;
    const char *sheet;
};

// Looked up as iType - 1, so the order must match the numbers passed below: fail() passes 2 and
// gets kKinds[1], "fail".
const Kind kKinds[] = {
    {"ok", ".WidgetToast{background: #F0FCEF;border: 1px solid #3EB72A;border-radius: 3px;}"},
    {"fail", ".WidgetToast{background: #FFE0E0;border: 1px solid #CE4949;border-radius: 3px;}"},
    {"warn", ".WidgetToast{background: #FFF6D4;border: 1px solid #EEC01C;border-radius: 3px;}"},
};
} // namespace

WidgetToast::WidgetToast(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui::WidgetToast)
    , m_pTimer(new QTimer(this))
{
    praxaInitBaseUiResources();
    ui->setupUi(this);
    ui->horizontalLayout->setContentsMargins(10, 10, 10, 10);
    Overlay::applyOverlayFlags(this);
    ui->labelIcon->setText(QString());
    m_pTimer->setSingleShot(true);
    m_pTimer->setTimerType(Qt::PreciseTimer); // never before the duration is over
    connect(m_pTimer, &QTimer::timeout, this, &WidgetToast::fadeOut);
}

WidgetToast::~WidgetToast()
{
    delete ui;
}

void WidgetToast::ok(const QString &strTxt, int iDurationsMillseconds)
{
    raiseToast(strTxt, 1, iDurationsMillseconds);
}

void WidgetToast::fail(const QString &strTxt, int iDurationsMillseconds)
{
    raiseToast(strTxt, 2, iDurationsMillseconds);
}

void WidgetToast::warn(const QString &strTxt, int iDurationsMillseconds)
{
    raiseToast(strTxt, 3, iDurationsMillseconds);
}

void WidgetToast::raiseToast(const QString &strTxt, int iType, int iDurationsMillseconds)
{
    QWidget *mainWindow = kitHostWindow();
    if (!mainWindow) {
        // The text goes to the log, so a notice raised without a host window still leaves a trace.
        qWarning().nospace().noquote() << "no main window for the notice: " << strTxt;
        return;
    }
    auto *toast = new WidgetToast(mainWindow);
    toast->setText(strTxt, iType, iDurationsMillseconds);
}

void WidgetToast::setText(const QString &strTxt, int iType, int iDurationsMillseconds)
{
    ui->labelInfo->setText(strTxt);

    // The state property changes between unpolish and polish because style sheet selectors on a
    // dynamic property are matched on polishing, not when the property is set.
    style()->unpolish(this);
    style()->unpolish(ui->labelIcon);
    if (iType >= 1 && iType <= 3) {
        const Kind &kind = kKinds[iType - 1];
        ui->labelIcon->setProperty("state", kind.state);
        setStyleSheet(QLatin1String(kind.sheet));
    }
    style()->polish(ui->labelIcon);
    style()->polish(this);

    // Size to the text in the font the style sheet gives.
    ensurePolished();
    ui->labelInfo->adjustSize();
    layout()->activate();
    const QSize hint = layout()->sizeHint();
    const QWidget *mainWindow = parentWidget();
    // Centred across the parent, 10 pixels from its top: a parent 1000 wide and a hint of 200 give
    // x = 400.
    setGeometry((mainWindow->width() - hint.width()) / 2, 10, hint.width(), hint.height());

    m_pTimer->start(iDurationsMillseconds);
    show();
}

void WidgetToast::fadeOut()
{
    // windowOpacity works on top-level windows only, so a widget inside another one fades through
    // a graphics effect.
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
