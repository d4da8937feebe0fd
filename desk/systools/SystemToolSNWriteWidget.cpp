/*
 * Asks for the cabinet's serial number and, depending on SerialNumberRules::writeKind(), the
 * arm's, then leaves the result in public members for the flow that called exec(). The write kind
 * is applied once, at construction, by hiding or showing the arm's field, and the button handler
 * takes that field's state as the rule for what must be filled in and checked.
 */
#include "SystemToolSNWriteWidget.h"
#include "ui_SystemToolSNWriteWidget.h"

#include "CommonData.h"
#include "Overlay.h"
#include "SerialNumberRules.h"


SystemToolSNWriteWidget::SystemToolSNWriteWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SystemToolSNWriteWidget)
{
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &SystemToolSNWriteWidget::slotClose);
    connect(ui->btnWirteABind, &QPushButton::clicked, this, &SystemToolSNWriteWidget::slotWirteABind);
    Overlay::setKeys(this, {ui->btnWirteABind}, {ui->btnClose}, ui->lineEditRobotArmSN);
    initWidget();
}

SystemToolSNWriteWidget::~SystemToolSNWriteWidget() { delete ui; }

void SystemToolSNWriteWidget::initWidget()
{
    ui->lineEditControllCabinetSN->setPlaceholderText(tr("请输入"));
    ui->lineEditRobotArmSN->setPlaceholderText(tr("请输入"));
    const VelmoType::SettingsProductInfoHardwareInfo sn = CommonData::getSettingsProductInfoHardwareInfo();
    ui->lineEditControllCabinetSN->setText(sn.ControllCabinetSNCode);
    ui->lineEditRobotArmSN->setText(sn.RealArmSNCode);
    applyWriteKind();
    ui->labelErrorMessage->hide();
}

void SystemToolSNWriteWidget::applyWriteKind()
{
    switch (SerialNumberRules::writeKind()) {
    case SerialNumberRules::CabinetOnly:
    case SerialNumberRules::OlderCabinet:
        ui->labelRobotArmSN->hide();
        ui->lineEditRobotArmSN->hide();
        ui->labelControllCabinetSN->setText(tr("机器序列号："));
        break;
    case SerialNumberRules::CabinetAndArm:
        ui->labelRobotArmSN->show();
        ui->lineEditRobotArmSN->show();
        ui->labelControllCabinetSN->setText(tr("控制柜SN码："));
        break;
    // Leaves the fields and labels as the form set them up.
    case SerialNumberRules::NoWrite:
        break;
    }
}

void SystemToolSNWriteWidget::slotWirteABind()
{
    // isHidden() tells whether the field itself was hidden; isVisible() would also depend on the
    // parents being shown.
    const bool armShown = !ui->lineEditRobotArmSN->isHidden();
    const QString arm = ui->lineEditRobotArmSN->text().trimmed();
    const QString cabinet = ui->lineEditControllCabinetSN->text().trimmed();
    const bool armEmpty = armShown && arm.isEmpty();
    const bool cabinetEmpty = cabinet.isEmpty();
    markEmpty(ui->lineEditRobotArmSN, armEmpty);
    markEmpty(ui->lineEditControllCabinetSN, cabinetEmpty);
    if (armEmpty || cabinetEmpty) {
        ui->labelErrorMessage->setText(armEmpty ? tr("机械臂SN码不能为空值，重新输入") : tr("控制柜SN码不能为空值，重新输入"));
        ui->labelErrorMessage->show();
        return;
    }
    ui->labelErrorMessage->hide();
    if (armShown) {
        m_isSNMacthSuccess = SerialNumberRules::armMatchesType(arm, CommonData::getControllerType().originName);
        // Kept even when the number does not match the type, so m_isSNMacthSuccess has to be
        // checked before the number is used.
        m_robotArmSN = arm;
    } else {
        // Without an arm field there is nothing to compare, so the entry counts as matching and
        // m_robotArmSN stays unchanged.
        m_isSNMacthSuccess = true;
    }
    m_controllCabinetSN = cabinet;
    finish();
}

void SystemToolSNWriteWidget::slotClose()
{
    m_isClose = true;
    finish();
}
