/*
 * Shows one of several states on a card, from checking through idle to a result or failure, and
 * sizes a separate tip card to its text. Every state change goes through showServoParamLabel(),
 * which stores the three flags before touching the labels, so that event() and showEvent() can
 * replay them. The two buttons only forward their clicks as signals. The tip needs setText()
 * before show(), because show() measures the label's current text.
 */
#include "FormServoParamButton.h"
#include "ui_FormServoParamButton.h"
#include "ui_FormServoTips.h"

#include "Overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMovie>


FormServoParamButton::FormServoParamButton(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormServoParamButton)
    , m_pMovie(new QMovie(QStringLiteral(":/image/images/loading.gif"), QByteArray(), this))
{
    ui->setupUi(this);
    connect(ui->btnCheckServoParam, &QPushButton::clicked, this, &FormServoParamButton::signalCheckServoParam);
    connect(ui->btnUpdateServoParam, &QPushButton::clicked, this, &FormServoParamButton::signalUpdateServoParam);
    // Starts idle: the invalid QVariant stands for no result yet.
    showServoParamLabel(false, QVariant(), false, QString());
}

FormServoParamButton::~FormServoParamButton()
{
    delete ui;
}

void FormServoParamButton::showServoParamLabel(bool bChecking, QVariant bNeedUpdate, bool bFail, QString strMsgTxt)
{
    // Stored before the early returns below, so that a replay finds the state whichever branch
    // ends the call.
    m_bChecking = bChecking;
    m_bNeedUdate = bNeedUpdate;
    m_bFail = bFail;
    if (bChecking) {
        ui->labelServoState->hide();
        ui->labelServoStateInfo->hide();
        ui->labelDoing->clear();
        ui->labelDoing->setMovie(m_pMovie);
        ui->labelDoing->show();
        ui->labelCheck->show();
        m_pMovie->start();
        return;
    }
    m_pMovie->stop();
    ui->labelDoing->hide();
    ui->labelCheck->hide();
    if (bFail) {
        ui->labelServoState->hide();
        ui->labelServoStateInfo->setText(strMsgTxt.isEmpty() ? tr("读伺服参数数据失败") : strMsgTxt);
        ui->labelServoStateInfo->show();
        return;
    }
    // An invalid QVariant must not reach toBool(), which would turn it into false and show "no
    // update needed" before a check has run.
    if (bNeedUpdate.type() != QVariant::Bool) {
        ui->labelServoState->setText(QString());
        ui->labelServoState->show();
        ui->labelServoStateInfo->hide();
        return;
    }
    const bool needUpdate = bNeedUpdate.toBool();
    ui->labelServoState->setText(needUpdate ? tr("需要升级") : tr("无需要升级"));
    if (strMsgTxt.isEmpty())
        strMsgTxt = needUpdate ? tr("请先一键升级完固件后，重启控制柜，再次连接成功后，手动点击覆盖按钮")
                               : tr("您只需完成升级操作，无需操作伺服参数按钮");
    ui->labelServoStateInfo->setText(strMsgTxt);
    ui->labelServoState->show();
    ui->labelServoStateInfo->show();
}

bool FormServoParamButton::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Resets the texts to those of the form, so the current state has to be applied again
        // afterwards.
        ui->retranslateUi(this);
        showServoParamLabel(m_bChecking, m_bNeedUdate, m_bFail, QString());
        return true;
    }
    return UIBaseWidget::event(event);
}

void FormServoParamButton::showEvent(QShowEvent *event)
{
    showServoParamLabel(m_bChecking, m_bNeedUdate, m_bFail, QString());
    UIBaseWidget::showEvent(event);
}

// ---------------------------------------------------------------- FormServoTips
FormServoTips::FormServoTips(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FormServoTips)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    Overlay::coverParent(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &QWidget::close);
    Overlay::setKeys(this, {ui->btnOk}, {ui->btnOk});
}

FormServoTips::~FormServoTips()
{
    delete ui;
}

void FormServoTips::setText(QString str) { ui->labelInfo->setText(str); }

void FormServoTips::show()
{
    // Style-sheet fonts apply only once a widget is polished; without this, the first show would
    // measure with the default font.
    ui->widget->ensurePolished();
    ui->labelInfo->ensurePolished();
    ui->btnOk->ensurePolished();
    // Every line of the text shows: its own line breaks and those of the card's width.
    const int cardWidth = ui->widget->width();
    // A card 500 px wide leaves 388 px for the text.
    const int textWidth = cardWidth - 112;
    int textHeight = 0;
    Overlay::setWrappedText(ui->labelInfo, Overlay::unwrappedText(ui->labelInfo), textWidth, &textHeight);
    // Keeps room for at least one line of the label's font.
    textHeight = qMax(textHeight, QFontMetrics(ui->labelInfo->font()).height());
    ui->labelInfo->setFixedSize(textWidth, textHeight + 64);
    // With a 40 px button, a 20 px text gives 84 + 40 + 32 = 156, raised to 180; a 60 px text
    // gives 196.
    ui->widget->setFixedSize(cardWidth, qMax(180, ui->labelInfo->height() + ui->btnOk->height() + 32));
    raise();
    UIBaseWidget::show();
}
