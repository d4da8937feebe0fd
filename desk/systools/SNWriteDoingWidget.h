#pragma once
// The busy dialog of the serial-number writes: half a second after it starts running it writes
// the arm's and the cabinet's serial numbers, clears the controller's alarms and checks that
// the serial-number alarm (0x1010) is gone. Construct it, give it the serial numbers and run it
// without returning to the event loop in between.
#include "SystemToolUi.h"

class QLabel;
class VelmoProtocol;

class SNWriteDoingWidget : public SystemToolStepDialog {
    Q_OBJECT

public:
    SNWriteDoingWidget(QWidget *parent, VelmoProtocol *protocol);
    ~SNWriteDoingWidget() override;

    void setControllCabinetSN(QString sn) { m_controllCabinetSN = sn; }
    void setRobotArmSN(QString sn) { m_robotArmSN = sn; }
    bool isConrtolWriteSuccess() const { return m_isConrtolWriteSuccess; }
    bool isRobotArmWriteSuccess() const { return m_isRobotArmWriteSuccess; }
    bool isAlarmClearSuccess() const { return m_isAlarmClearSuccess; }
    // Why a write failed, as the protocol put it (empty: no reply came).
    QString controlWriteFailure() const { return m_controlWriteFailure; }
    QString robotArmWriteFailure() const { return m_robotArmWriteFailure; }

    void exec() override;

    // The wait between the alarm clear and the look at the controller's alarms (milliseconds).
    static constexpr int kAlarmSettleMs = 1000;

private:
    void writeAndCheck();

    struct Form {
        QLabel *labelDoing = nullptr;
    };
    Form ui;
    QString m_controllCabinetSN;
    QString m_robotArmSN;
    bool m_isRobotArmWriteSuccess = false;
    bool m_isConrtolWriteSuccess = false;
    bool m_isAlarmClearSuccess = false;
    QString m_robotArmWriteFailure;
    QString m_controlWriteFailure;
    bool m_done = false;
    VelmoProtocol *m_protocol;
};
