// The main window's serial-number tools: the use gate, the choice of the write kind, the write
// and repair flows with their dialogs, the alarm bubble and the challenge lock in front of the
// tools' buttons.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "MainWindowSettings.h"
#include "SNAlarmBubbleTipWidget.h"
#include "SNMatchFailedWidget.h"
#include "SNWriteConfirmWidget.h"
#include "SNWriteDoingWidget.h"
#include "SNWriteStatusWidget.h"
#include "SerialNumberRules.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "VelmoProtocol.h"
#include "WidgetServoParamsPassword.h"

#include <QTimer>

namespace {

// Only marked for translation here; the lookups must name the same context, "MainWidget2", to find
// the text.
const char kNoAnswer[] = QT_TRANSLATE_NOOP("MainWidget2", "连接控制器服务失败，请断开重连");

// Why a write failed, from the protocol's failure text: the controller's reply, or that it did
// not answer.
QString writeCause(const QString &failure)
{
    return SystemToolUi::causeParagraph(failure.isEmpty() ? QCoreApplication::translate("MainWidget2", kNoAnswer) : failure);
}

// What the busy dialog did with a cabinet and an arm serial number.
struct BusyOutcome {
    // A copy of what the dialog knew, so the result can still be used after the dialog is
    // scheduled for deletion.
    bool cabinetWritten = false;
    bool armWritten = false;
    bool alarmCleared = false;
    QString cabinetFailure;
    QString armFailure;
};

// The result dialog after the busy dialog wrote both serial numbers. False when a write failed
// (the failure face is set, with why on the lines after it).
bool showWriteFailures(SNWriteStatusWidget *result, const BusyOutcome &written)
{
    // On true the result dialog is left untouched, and the caller has to set the success face. The
    // caller also runs the dialog in both cases.
    if (written.cabinetWritten && written.armWritten)
        return true;
    result->setWriteStatus(false);
    QString text;
    QStringList causes;
    if (!written.cabinetWritten && !written.armWritten) {
        text = QCoreApplication::translate("MainWidget2", "全部写入失败");
        causes << writeCause(written.armFailure) << writeCause(written.cabinetFailure);
    } else if (!written.cabinetWritten) {
        text = QCoreApplication::translate("MainWidget2", "控制柜SN码写入失败");
        causes << writeCause(written.cabinetFailure);
    } else {
        text = QCoreApplication::translate("MainWidget2", "机械臂SN码写入失败");
        causes << writeCause(written.armFailure);
    }
    // When neither write got an answer, both causes are the same paragraph; the user then reads it
    // once below the headline and not twice.
    causes.removeDuplicates();
    LOG_WARN() << text << ": " << causes.join(QStringLiteral("; "));
    result->setWriteFailedMsg(text + QLatin1Char('\n') + causes.join(QLatin1Char('\n')));
    return false;
}

// Blocks in exec() until the busy dialog ends. The outcome is read before deleteLater, while the
// dialog certainly still exists.
BusyOutcome writeBoth(QWidget *window, VelmoProtocol *protocol, const QString &cabinet, const QString &arm)
{
    auto *busy = new SNWriteDoingWidget(window, protocol);
    busy->setControllCabinetSN(cabinet);
    busy->setRobotArmSN(arm);
    busy->exec();
    BusyOutcome outcome;
    outcome.cabinetWritten = busy->isConrtolWriteSuccess();
    outcome.armWritten = busy->isRobotArmWriteSuccess();
    outcome.alarmCleared = busy->isAlarmClearSuccess();
    outcome.cabinetFailure = busy->controlWriteFailure();
    outcome.armFailure = busy->robotArmWriteFailure();
    busy->deleteLater();
    return outcome;
}

// One filled field is enough. The callers use it to tell a real read-back from an empty one before
// they touch the stored info.
bool anySerialNumber(const VelmoType::SettingsProductInfoHardwareInfo &info)
{
    return !info.RobotArmSNCode.isEmpty() || !info.ControllCabinetSNCode.isEmpty() || !info.RealArmSNCode.isEmpty();
}

} // namespace

// The update script decides first, and the built-in rule counts only when the script has no
// answer. An empty refusal means allowed. The warning is shown here, so callers just return on
// false.
bool MainWidget2::isCanUseSN()
{
    QString reason;
    const COptional<bool> answer = CLuaApi::getInstance()->isSNCodeCanUse(reason);
    QString refusal;
    if (answer) {
        // A refusal without a reason still needs a text, because an empty one would be taken as
        // permission below.
        if (!answer.value())
            refusal = reason.isEmpty() ? tr("当前机型无法使用此功能") : reason;
    } else {
        const VelmoType::SettingsVersion installed = CommonData::getCurrentSettingsVersion();
        refusal = SerialNumberRules::builtinUseRefusal(CommonData::getControllerType().name, installed.control,
                                                       installed.servo1);
    }
    if (refusal.isEmpty())
        return true;
    LOG_DEBUG() << "serial-number tools refused: " << refusal;
    showWarn(refusal);
    return false;
}

// The interval follows the connection as it is now, since it may have changed while the dialogs
// were open. The property is a number: 2 means connected, and other values get the disconnected
// interval.
void MainWidget2::resumeDeviceSearch()
{
    const bool connectedNow = ui->btnConnect->property("isConnected").toInt() == 2;
    m_searchDeviceAndIsOnlineTimer->start(connectedNow ? MainWindowSettings::kSearchIntervalConnectedMs
                                                       : MainWindowSettings::kSearchIntervalDisconnectedMs);
}

// The flag is stored globally because writeTarn26XSN reads it later for its match test. With
// false, the use gate is skipped here and the match test there; the write guard is asked either
// way.
void MainWidget2::slotSystemSNWrite(bool bNeedCheckValid)
{
    g_bNeedTarn26XCheckValid = bNeedCheckValid;
    if ((bNeedCheckValid && !isCanUseSN()) || !m_writeGuard->allows())
        return;
    // The search rests while the dialogs below block. Both refusals return before this stop, and
    // each branch of the switch must come back to resumeDeviceSearch, or the search would stay
    // off.
    m_searchDeviceAndIsOnlineTimer->stop();
    switch (SerialNumberRules::writeKind()) {
    case SerialNumberRules::CabinetOnly:
        writeJet6SN();
        break;
    case SerialNumberRules::OlderCabinet:
        writeTarn162OrTarnBOXSN();
        break;
    case SerialNumberRules::CabinetAndArm:
        writeTarn26XSN();
        break;
    case SerialNumberRules::NoWrite:
        LOG_DEBUG() << "no serial-number write for this controller";
        break;
    }
    resumeDeviceSearch();
}

// Asks the guard once more after the input, because the controller's state may have changed while
// the user was typing. On a refusal the result dialog has already been run here, so callers must
// not run it again; they look only at isClose() to end or return to the input.
bool MainWidget2::serialNumberWriteRefused(SNWriteStatusWidget *result)
{
    const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::Write);
    if (refusal.isEmpty())
        return false;
    result->setWriteStatus(false);
    result->setWriteFailedMsg(refusal);
    result->exec();
    return true;
}

void MainWidget2::writeJet6SN() { writeCabinetSerialNumber(false); }

void MainWidget2::writeTarn162OrTarnBOXSN() { writeCabinetSerialNumber(true); }

// One round is input, guard, write, result. The same dialogs serve all rounds: closing the input
// or the result ends the loop, anything else leads back to the input.
void MainWidget2::writeCabinetSerialNumber(bool olderCabinet)
{
    auto *write = new SystemToolSNWriteWidget(this);
    auto *result = new SNWriteStatusWidget(this);
    // Copied once, so that write and read-back of all rounds go to the same controller even if the
    // current address changes meanwhile.
    const QString ip = g_strCurrentIP;
    for (;;) {
        write->exec();
        if (write->m_isClose)
            break;
        if (serialNumberWriteRefused(result)) {
            if (result->isClose())
                break;
            continue;
        }
        bool written;
        QString failure;
        // The two cabinet generations take different structures and requests; the input, the
        // failure text and the result dialog are shared.
        if (olderCabinet) {
            V3ControllerSnData cabinet;
            cabinet.SNcode = write->m_controllCabinetSN;
            written = m_httpProtocol->postV3SettingsProductInfoControllerSn(ip, cabinet, 5000, &failure);
        } else {
            ControllerSnData cabinet;
            cabinet.ControllCabinetSNCode = write->m_controllCabinetSN;
            written = m_httpProtocol->postSettingsProductInfoControllerSn(ip, cabinet, 5000, &failure);
        }
        if (written) {
            // What the controller reports now; a read-back that brings nothing keeps the store.
            if (olderCabinet) {
                // Only the cabinet number is asked for here, so the other two fields of the info
                // stay empty. If the answer is empty as well, anySerialNumber is false and the
                // stored info is kept.
                VelmoType::SettingsProductInfoHardwareInfo info;
                info.ControllCabinetSNCode = m_httpProtocol->getSettingsProductInfoControllerSn(ip, 5000);
                if (anySerialNumber(info))
                    CommonData::setSettingsProductInfoHardwareInfo(info);
            } else {
                const VelmoType::SettingsProductInfoHardwareInfo info = m_httpProtocol->getSettingsProductInfoHardwareInfo(ip);
                if (anySerialNumber(info))
                    CommonData::setSettingsProductInfoHardwareInfo(info);
            }
            // Set on success too, because the reused dialog may still show the failure of the
            // round before.
            result->setWriteStatus(true);
            result->setWriteOkMsg(QString());
        } else {
            result->setWriteStatus(false);
            LOG_WARN() << "cabinet serial number not written: " << failure;
            result->setWriteFailedMsg(tr("控制柜SN码写入失败") + QLatin1Char('\n') + writeCause(failure));
        }
        result->exec();
        if (result->isClose())
            break;
    }
    // The dialogs are children of the window and would otherwise pile up in it with each use of
    // the tool.
    write->deleteLater();
    result->deleteLater();
}

// A round runs input, match test, confirmation, guard, write, result. A failed match or a missing
// confirmation returns to the input and does not end the tool, and nothing is sent before the
// guard has agreed.
void MainWidget2::writeTarn26XSN()
{
    auto *write = new SystemToolSNWriteWidget(this);
    auto *confirm = new SNWriteConfirmWidget(this);
    auto *mismatch = new SNMatchFailedWidget(this);
    auto *result = new SNWriteStatusWidget(this);
    for (;;) {
        write->exec();
        if (write->m_isClose)
            break;
        // The match counts only if slotSystemSNWrite was called with true; the special write lets
        // a pair through that does not match.
        if (g_bNeedTarn26XCheckValid && !write->m_isSNMacthSuccess) {
            mismatch->exec();
            continue;
        }
        confirm->exec();
        if (!confirm->m_isConfirmWrite)
            continue;
        if (serialNumberWriteRefused(result)) {
            if (result->isClose())
                break;
            continue;
        }
        const BusyOutcome written = writeBoth(this, m_httpProtocol, write->m_controllCabinetSN, write->m_robotArmSN);
        // The failure face is set inside showWriteFailures, so only the success face is left to do
        // here.
        if (showWriteFailures(result, written)) {
            result->setWriteStatus(true);
            result->setWriteOkMsg(QString());
        }
        result->exec();
        if (result->isClose())
            break;
    }
    // The casts give the list one element type; without them the range-for could not deduce it
    // from four different classes.
    for (QWidget *dialog : {static_cast<QWidget *>(write), static_cast<QWidget *>(confirm),
                            static_cast<QWidget *>(mismatch), static_cast<QWidget *>(result)})
        dialog->deleteLater();
}

// Follows the round of writeTarn26XSN, but the use gate and the match test apply without
// exception. Both gates come before the timer is stopped, so a refusal leaves the search running.
void MainWidget2::slotSystemSNRepair()
{
    if (!isCanUseSN() || !m_writeGuard->allows())
        return;
    m_searchDeviceAndIsOnlineTimer->stop();
    auto *repair = new SystemToolSNRepairWidget(this);
    auto *confirm = new SNWriteConfirmWidget(this);
    auto *mismatch = new SNMatchFailedWidget(this);
    auto *result = new SNWriteStatusWidget(this);
    for (;;) {
        repair->exec();
        if (repair->m_isClose)
            break;
        if (!repair->isSNMacthSuccess()) {
            mismatch->exec();
            continue;
        }
        confirm->exec();
        if (!confirm->m_isConfirmWrite)
            continue;
        if (serialNumberWriteRefused(result)) {
            if (result->isClose())
                break;
            continue;
        }
        const BusyOutcome written = writeBoth(this, m_httpProtocol, repair->getControllCabinetSN(), repair->getRobotArmSN());
        if (showWriteFailures(result, written)) {
            result->setWriteStatus(true);
            // Written numbers alone do not end the alarm. With both writes done but the alarm not
            // cleared, the result is still a success, with the note that the cabinet must be
            // restarted, and the bubble stays.
            if (written.alarmCleared) {
                // The bubble exists only after a first alarm, hence the test.
                if (m_pSNAlarmBubbleTipWidget)
                    m_pSNAlarmBubbleTipWidget->hide();
                result->setWriteOkMsg(QString());
            } else {
                result->setWriteOkMsg(tr("写入成功，需重启控制柜方可生效!"));
            }
        }
        result->exec();
        if (result->isClose())
            break;
    }
    for (QWidget *dialog : {static_cast<QWidget *>(repair), static_cast<QWidget *>(confirm),
                            static_cast<QWidget *>(mismatch), static_cast<QWidget *>(result)})
        dialog->deleteLater();
    // The only way out after the stop above is through the loop's breaks, so the search is
    // restarted on each of them.
    resumeDeviceSearch();
}

// The bubble is created with the first alarm and then reused; the end of an alarm hides it and
// does not delete it.
void MainWidget2::slotSNAlarmed(bool isAlarm)
{
    if (!isAlarm) {
        if (m_pSNAlarmBubbleTipWidget)
            m_pSNAlarmBubbleTipWidget->hide();
        return;
    }
    if (!m_pSNAlarmBubbleTipWidget)
        m_pSNAlarmBubbleTipWidget = new SNAlarmBubbleTipWidget(this);
    QWidget *bubble = m_pSNAlarmBubbleTipWidget;
    // Centred below the title bar: in a window 1200 wide a bubble of 300 starts at x = (1200 -
    // 300) / 2 = 450, and a title 60 high puts it at y = 70.
    bubble->move((width() - bubble->width()) / 2, ui->titleWidget->height() + 10);
    bubble->show();
}

// While the confirmation flag is set, or in a debug environment, the operation runs at once.
// Otherwise this returns with the lock on screen and the operation runs later from its signal, so
// a caller cannot rely on it being finished.
void MainWidget2::openSerialNumberTool(const std::function<void()> &operation)
{
    if (m_isPasswordConfirm || EnvDebugConfig::isDebugEnv()) {
        operation();
        return;
    }
    auto *lock = new WidgetServoParamsPassword(this);
    // The operation is captured by value because the caller's function object is gone when the
    // signal comes. The flag is set first, and the lock is released only after the operation,
    // which may block in its dialogs, has returned.
    connect(lock, &WidgetServoParamsPassword::signal_servoParamsPassword, this, [this, lock, operation](bool) {
        m_isPasswordConfirm = true;
        operation();
        lock->deleteLater();
    });
    lock->setGeometry(0, 0, width(), height());
    lock->raise();
    lock->show();
}
