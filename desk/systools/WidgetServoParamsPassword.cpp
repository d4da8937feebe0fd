/*
 * Compares a typed answer with a challenge kept in m_currentRandom, the same number that the label
 * shows. A right answer is only signalled, and the widget stays open until its opener acts; a
 * wrong one leaves the challenge in force for another try.
 */
#include "WidgetServoParamsPassword.h"
#include "ui_WidgetServoParamsPassword.h"

#include "ChallengeLock.h"
#include "Overlay.h"
#include "SystemToolUi.h"

#include <QEvent>

WidgetServoParamsPassword::WidgetServoParamsPassword(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetServoParamsPassword)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    // The answer can be typed at once; Enter checks it.
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnClose}, ui->linePassword);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &WidgetServoParamsPassword::confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, [this]() {
        ui->linePassword->clear();
        close();
    });
    initStatus();
}

WidgetServoParamsPassword::~WidgetServoParamsPassword() { delete ui; }

int WidgetServoParamsPassword::getRandom() { return ChallengeLock::newChallenge(); }

void WidgetServoParamsPassword::initStatus()
{
    // Drawn before showChallenge(), which only prints the stored number.
    m_currentRandom = getRandom();
    showChallenge();
    ui->labelConfirmStatus->setText(QString());
}

void WidgetServoParamsPassword::showChallenge()
{
    ui->labelRandomNum->setText(tr("随机码：") + QString::number(m_currentRandom));
}

void WidgetServoParamsPassword::confirm()
{
    if (ChallengeLock::isRightAnswer(m_currentRandom, ui->linePassword->text())) {
        // Cleared before the signal, so the answer is gone from the field when the receivers run.
        ui->linePassword->clear();
        emit signal_servoParamsPassword(true);
        return;
    }
    ui->labelConfirmStatus->setText(tr("密码错误，请重新输入"));
    ui->labelConfirmStatus->show();
}

bool WidgetServoParamsPassword::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Read before retranslateUi, which may write the form's own text over it. Only whether it
        // was empty matters, since there is just one error text.
        const QString status = ui->labelConfirmStatus->text();
        ui->retranslateUi(this);
        // Puts the same number back without drawing a new one, so an answer already worked out
        // still fits.
        showChallenge();
        if (!status.isEmpty())
            ui->labelConfirmStatus->setText(tr("密码错误，请重新输入"));
        return true;
    }
    return UIBaseWidget::event(event);
}
