/*
 * Asks the maintenance service for its status and turns the answer into permission or a translated
 * refusal. An empty string means that writing may go on, and allows() builds on that to call the
 * refusal handler.
 */
#include "ControllerIdle.h"

#include "DeskLog.h"
#include "VelmoProtocol.h"

#include <QCoreApplication>

namespace {

// The macro only marks the text for translation; translated() looks it up at each call, so the
// language in force at that moment applies.
const char kOneKeyRunning[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器正在进行升级，请等待其结束后再进行一键升级");
const char kUpgradeRunning[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器正在进行升级，请等待其结束后再升级");
const char kWriteRunning[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器正在进行升级，请等待其结束后再进行此操作");
const char kNoAnswer[] = QT_TRANSLATE_NOOP("MainWidget2", "连接控制器服务失败，请断开重连");

QString translated(const char *text) { return QCoreApplication::translate("MainWidget2", text); }

} // namespace

namespace ControllerIdle {

QString runningText(Action action)
{
    switch (action) {
    case Action::OneKeyUpgrade:
        return translated(kOneKeyRunning);
    case Action::Upgrade:
        return translated(kUpgradeRunning);
    case Action::Write:
        break;
    }
    // Write leaves the switch and gets this general wording.
    return translated(kWriteRunning);
}

QString noAnswerText() { return translated(kNoAnswer); }

QString refusal(VelmoProtocol *protocol, const QString &ip, Action action)
{
    const COptional<QString> status = protocol->getToolStatus(ip);
    // No answer counts as a refusal, since an upgrade cannot be ruled out.
    if (!status) {
        LOG_WARN() << "nothing is written to " << ip << ": the service does not say what it is busy with";
        return noAnswerText();
    }
    // Only this exact word permits a write; any other status, even an empty one, counts as busy.
    if (status.value() == QLatin1String("idle"))
        return QString();
    LOG_WARN() << "nothing is written to " << ip << ": the service is busy (" << status.value() << ")";
    return runningText(action);
}

bool allows(VelmoProtocol *protocol, const QString &ip, const std::function<void(const QString &)> &refuse, Action action)
{
    const QString why = refusal(protocol, ip, action);
    if (why.isEmpty())
        return true;
    // Called before returning, once per refused question. It must hold a callable, since invoking
    // an empty std::function throws.
    refuse(why);
    return false;
}

} // namespace ControllerIdle
