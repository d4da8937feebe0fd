#pragma once
// The serial-number repair dialog: binds the attached arm's serial number to the cabinet again.
// Run by the repair flow as one blocking step.
#include "SystemToolUi.h"

class Ui_SystemToolSNRepairWidget;

class SystemToolSNRepairWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    explicit SystemToolSNRepairWidget(QWidget *parent);
    ~SystemToolSNRepairWidget() override;

    bool isSNMacthSuccess() const { return m_isSNMacthSuccess; }
    QString getRobotArmSN() const { return m_robotArmSN; }
    QString getControllCabinetSN() const { return m_controllCabinetSN; }

    bool m_isClose = false;

public slots:
    void slotClose();
    void slotWirteABind();

private:
    void initWidget();

    Ui_SystemToolSNRepairWidget *ui;
    bool m_isSNMacthSuccess = false;
    QString m_robotArmSN;
    QString m_controllCabinetSN;
};
