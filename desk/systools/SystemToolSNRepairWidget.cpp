/*
 * Collects the serial numbers of arm and cabinet, prefilled from the controller's hardware info,
 * and keeps them for the flow that runs the dialog. Either button ends the blocking exec() through
 * finish(), and the caller then tells the outcomes apart by m_isClose and isSNMacthSuccess(). An
 * empty field keeps the dialog open; an arm number that does not match the controller type does
 * not.
 */
#include "SystemToolSNRepairWidget.h"
#include "ui_SystemToolSNRepairWidget.h"

#include "CommonData.h"
#include "Overlay.h"
#include "SerialNumberRules.h"

SystemToolSNRepairWidget::SystemToolSNRepairWidget(QWidget *parent)
    : SystemToolStepDialog(parent)
    , ui(new Ui_SystemToolSNRepairWidget)
{
    ui->setupUi(this);
    connect(ui->btnCancel, &QPushButton::clicked, this, &SystemToolSNRepairWidget::slotClose);
    connect(ui->btnWirteABind, &QPushButton::clicked, this, &SystemToolSNRepairWidget::slotWirteABind);
    Overlay::setKeys(this, {ui->btnWirteABind}, {ui->btnCancel}, ui->lineRealRobotSN);
    initWidget();
}

SystemToolSNRepairWidget::~SystemToolSNRepairWidget() { delete ui; }

void SystemToolSNRepairWidget::initWidget()
{
    ui->lineControlSN->setPlaceholderText(tr("请输入"));
    ui->lineRealRobotSN->setPlaceholderText(tr("请输入"));
    const VelmoType::SettingsProductInfoHardwareInfo sn = CommonData::getSettingsProductInfoHardwareInfo();
    ui->lineControlSN->setText(sn.ControllCabinetSNCode);
    ui->lineRealRobotSN->setText(sn.RealArmSNCode);
    ui->labelControlRobotSN->setText(sn.RobotArmSNCode);
    ui->labelErrorMessage->hide();
    m_isClose = false;
}

void SystemToolSNRepairWidget::slotWirteABind()
{
    const QString arm = ui->lineRealRobotSN->text().trimmed();
    const QString cabinet = ui->lineControlSN->text().trimmed();
    markEmpty(ui->lineRealRobotSN, arm.isEmpty());
    markEmpty(ui->lineControlSN, cabinet.isEmpty());
    if (arm.isEmpty() || cabinet.isEmpty()) {
        // With both fields empty the message speaks of the arm only, though both fields are
        // marked.
        ui->labelErrorMessage->setText(arm.isEmpty() ? tr("机械臂SN码不能为空值，重新输入") : tr("控制柜SN码不能为空值，重新输入"));
        ui->labelErrorMessage->show();
        return;
    }
    ui->labelErrorMessage->hide();
    m_isSNMacthSuccess = SerialNumberRules::armMatchesType(arm, CommonData::getControllerType().originName);
    // On a mismatch the getters keep what they held before, empty at first, so read them only
    // after isSNMacthSuccess().
    if (m_isSNMacthSuccess) {
        m_robotArmSN = arm;
        m_controllCabinetSN = cabinet;
    }
    finish();
}

void SystemToolSNRepairWidget::slotClose()
{
    m_isClose = true;
    finish();
}
