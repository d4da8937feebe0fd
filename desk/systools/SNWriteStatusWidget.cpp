/*
 * Shows one of two faces of a step dialog. setWriteStatus() makes one label and button pair
 * visible and hides the other, and exec() sizes the card to that pair before the base dialog runs,
 * so the status and the texts must be set before exec(). The button pressed leaves its answer in
 * m_isClose for the caller to read afterwards.
 */
#include "SNWriteStatusWidget.h"
#include "ui_SNWriteStatusWidget.h"

#include "Overlay.h"

SNWriteStatusWidget::SNWriteStatusWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SNWriteStatusWidget)
{
    ui->setupUi(this);
    for (QWidget *w : {static_cast<QWidget *>(ui->labelFailedMsg), static_cast<QWidget *>(ui->labelSuccessMsg),
                       static_cast<QWidget *>(ui->btnConfirm), static_cast<QWidget *>(ui->btnRestart)})
        w->hide();
    connect(ui->btnConfirm, &QPushButton::clicked, this, [this]() {
        m_isClose = true;
        finish();
    });
    connect(ui->btnRestart, &QPushButton::clicked, this, [this]() {
        m_isClose = false;
        finish();
    });
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnConfirm});
}

SNWriteStatusWidget::~SNWriteStatusWidget() { delete ui; }

void SNWriteStatusWidget::setWriteStatus(bool ok)
{
    m_bSuccess = ok;
    ui->labelSuccessMsg->setVisible(ok);
    ui->btnConfirm->setVisible(ok);
    ui->labelFailedMsg->setVisible(!ok);
    ui->btnRestart->setVisible(!ok);
}

void SNWriteStatusWidget::setWriteFailedMsg(QString text)
{
    ui->labelFailedMsg->setText(text.isEmpty() ? tr("写入失败！") : text);
}

void SNWriteStatusWidget::setWriteOkMsg(QString text)
{
    ui->labelSuccessMsg->setText(text.isEmpty() ? tr("写入成功！") : text);
}

void SNWriteStatusWidget::exec()
{
    QLabel *label = m_bSuccess ? ui->labelSuccessMsg : ui->labelFailedMsg;
    QPushButton *button = m_bSuccess ? ui->btnConfirm : ui->btnRestart;
    const int labelHeight = SystemToolUi::fitLabelToText(label, ui->widgetCard->width() - 112, 64);
    // The card follows the height returned for the label: a label of 64 with a button of 48 gives
    // 64 + 48 + 32 = 144.
    ui->widgetCard->setFixedHeight(labelHeight + button->height() + 32);
    SystemToolStepDialog::exec();
}
