/*
 * Guards writes to the controller at g_strCurrentIP, which is read at each question and so follows
 * a change of controller. ControllerWriteGuard passes single questions on to ControllerIdle, while
 * SteppedWriteGuard repeats the question during a long write and limits how often the service is
 * asked.
 */
#include "ControllerWriteGuard.h"

#include "Define.h"
#include "DeskLog.h"
#include "VelmoProtocol.h"

#include <QCoreApplication>

namespace {

const char kRunBegun[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器开始升级，写入已停止");
const char kNoAnswer[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器服务未应答，无法确认控制器是否开始升级，写入已停止");

} // namespace

ControllerWriteGuard::ControllerWriteGuard(VelmoProtocol *protocol, std::function<void(const QString &)> refuse)
    : m_protocol(protocol)
    , m_refuse(std::move(refuse))
{
}

QString ControllerWriteGuard::refusal(ControllerIdle::Action action) const
{
    // An upgrade begun by another PraxaDesk, or before this one was opened, may not have a board
    // at work yet: the service's own word on what it does covers that.
    return ControllerIdle::refusal(m_protocol, g_strCurrentIP, action);
}

bool ControllerWriteGuard::allows(ControllerIdle::Action action) const
{
    return ControllerIdle::allows(m_protocol, g_strCurrentIP, m_refuse, action);
}

SteppedWriteGuard::SteppedWriteGuard(VelmoProtocol *protocol, std::function<bool()> runShown, int minGapMs)
    : m_protocol(protocol)
    , m_runShown(std::move(runShown))
    , m_minGapMs(minGapMs)
{
    // Counts creation as the moment of the last question, so steps soon after it do not ask again.
    m_sinceAsked.start();
}

SteppedWriteGuard::Stop SteppedWriteGuard::beforeStep(bool newPart)
{
    // Costs no call to the service, so it is checked at every step, even when the time limit below
    // would skip the question.
    if (m_runShown && m_runShown()) {
        LOG_WARN() << "the write to " << g_strCurrentIP << " stops: the window shows an upgrade run";
        return Stop::RunBegun;
    }
    // With a gap of 1000 ms, steps at 300 and 900 ms pass unasked and one at 1100 ms asks. A new
    // part asks whatever the time.
    if (!newPart && m_sinceAsked.elapsed() < m_minGapMs)
        return Stop::None;
    const COptional<QString> status = m_protocol->getToolStatus(g_strCurrentIP);
    // Restarted after the answer, so the time spent waiting for it does not count towards the gap.
    m_sinceAsked.restart();
    if (!status) {
        LOG_WARN() << "the write to " << g_strCurrentIP << " stops: the service does not say what it is busy with";
        return Stop::NoAnswer;
    }
    if (status.value() != QLatin1String("idle")) {
        LOG_WARN() << "the write to " << g_strCurrentIP << " stops: the service runs an upgrade (" << status.value() << ")";
        return Stop::RunBegun;
    }
    return Stop::None;
}

QString SteppedWriteGuard::stoppedText(Stop stop)
{
    switch (stop) {
    case Stop::None:
        break;
    case Stop::RunBegun:
        return QCoreApplication::translate("MainWidget2", kRunBegun);
    case Stop::NoAnswer:
        return QCoreApplication::translate("MainWidget2", kNoAnswer);
    }
    // Reached for None: a write that was not stopped has no text.
    return QString();
}
