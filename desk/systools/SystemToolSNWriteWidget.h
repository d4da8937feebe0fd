#pragma once
// The serial-number write dialog: the cabinet's serial number and, where the cabinet kind takes
// it, the arm's. Run by the write flows as one blocking step; it keeps what was typed between
// passes.
#include "SystemToolUi.h"

class Ui_SystemToolSNWriteWidget;

class SystemToolSNWriteWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    explicit SystemToolSNWriteWidget(QWidget *parent);
    ~SystemToolSNWriteWidget() override;

    bool m_isClose = false;
    bool m_isSNMacthSuccess = false;
    QString m_robotArmSN;
    QString m_controllCabinetSN;

public slots:
    void slotClose();
    void slotWirteABind();

private:
    void initWidget();
    void applyWriteKind();

    Ui_SystemToolSNWriteWidget *ui;
};
