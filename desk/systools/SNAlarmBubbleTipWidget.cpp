/*
 * Builds a notice of one icon and one line of text in code, without a form, and styles it from a
 * resource file. The constructor does all the setup; later only event() touches the content, when
 * the language changes.
 */
#include "SNAlarmBubbleTipWidget.h"

#include "SystemToolUi.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SNAlarmBubbleTipWidget::SNAlarmBubbleTipWidget(QWidget *parent)
    : UIBaseWidget(parent)
{
    SystemToolUi::initResources();
    setObjectName(QStringLiteral("SNAlarmBubbleTipWidget"));
    resize(323, 42);
    setAttribute(Qt::WA_TranslucentBackground);
    // A notice only: clicks reach the page beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    ui.labelIcon = new QLabel(this);
    ui.labelIcon->setObjectName(QStringLiteral("labelIcon"));
    ui.labelIcon->setFixedSize(18, 18);
    ui.labelText = new QLabel(this);
    ui.labelText->setObjectName(QStringLiteral("labelText"));
    ui.labelText->setText(tr("当前机械臂与控制柜SN码不匹配"));
    row->addWidget(ui.labelIcon);
    // The stretch gives the text all the width that is left: 323 less 24 for margins, 18 for the
    // icon and 8 for spacing makes 273 pixels.
    row->addWidget(ui.labelText, 1);
    column->addLayout(row);

    QFile qss(QStringLiteral(":/qss/myqss/SNAlarmBubbleTipWidget.qss"));
    // If the resource cannot be opened, the bubble still works, just without this styling.
    if (qss.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(qss.readAll()));
}

SNAlarmBubbleTipWidget::~SNAlarmBubbleTipWidget() = default;

bool SNAlarmBubbleTipWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The label holds an already translated string, so it must be translated again.
        ui.labelText->setText(tr("当前机械臂与控制柜SN码不匹配"));
        return true;
    }
    return UIBaseWidget::event(event);
}
