/*
 * Runs a script with /bin/sh in a process group of its own and reports the outcome through one
 * finished(ok) signal. The process's start arms a time limit, its output updates the last line
 * kept, and its exit or a failed start leads to end(). On timeout the whole group is killed, and
 * the exit that follows is reported as a failure.
 */
#include "ControllerScriptRun.h"

#include "DeskLog.h"

#include <QFileInfo>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

namespace {

// Ten minutes, shared by all runs. A run reads it when its process has started, so a later change
// does not move a timer already running.
int g_timeLimitMs = 10 * 60 * 1000;

} // namespace

// Runs in the child before the shell is executed. The child's pid becomes its group id, which
// killGroup() relies on.
void GroupLeaderProcess::setupChildProcess() { ::setpgid(0, 0); }

void GroupLeaderProcess::killGroup()
{
    const qint64 pid = processId();
    // The pid is 0 when nothing runs, and kill() with 0 would signal this program's own group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    // Also reaches the child if it has not yet moved into its own group.
    kill();
}

int ControllerScriptRun::timeLimitMs() { return g_timeLimitMs; }

void ControllerScriptRun::setTimeLimitMs(int ms) { g_timeLimitMs = ms; }

ControllerScriptRun::ControllerScriptRun(const QString &script, const QStringList &args, QObject *parent)
    : QObject(parent)
    , m_limit(new QTimer(this))
{
    const QFileInfo fi(script);
    m_process.setProgram(QStringLiteral("/bin/sh"));
    // Only the file name is passed, because the working directory is the script's folder:
    // /a/b/x.sh runs as "sh x.sh" in /a/b.
    m_process.setArguments(QStringList{fi.fileName()} + args);
    m_process.setWorkingDirectory(fi.absolutePath());
    m_limit->setSingleShot(true);
    m_limit->setTimerType(Qt::PreciseTimer);
    connect(m_limit, &QTimer::timeout, this, [this] {
        LOG_WARN() << "delete script still running after " << g_timeLimitMs << " ms: ended";
        m_limitHit = true;
        m_process.killGroup();
    });
    // The limit counts from the script's start: a busy machine may take a while to get there.
    connect(&m_process, &QProcess::started, m_limit, [this] { m_limit->start(g_timeLimitMs); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        LOG_WARN() << "delete script error " << m_process.arguments() << " " << error << " " << m_process.errorString();
        // A program that never ran gets no finished signal.
        if (error == QProcess::FailedToStart)
            end(false);
    });
    const auto read = [this] {
        const QByteArray bytes = m_process.readAllStandardOutput() + m_process.readAllStandardError();
        LOG_DEBUG() << "delete script read:" << QString::fromLocal8Bit(bytes);
        const QStringList lines = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Searched from the end for the last line with text; a chunk of blank lines leaves the
        // earlier one in place.
        for (auto line = lines.crbegin(); line != lines.crend(); ++line)
            if (!line->trimmed().isEmpty()) {
                m_lastLine = line->trimmed().left(300);
                break;
            }
    };
    connect(&m_process, &QProcess::readyReadStandardOutput, this, read);
    connect(&m_process, &QProcess::readyReadStandardError, this, read);
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                LOG_DEBUG() << "delete script finished!  " << code << " exitStatus " << status;
                end(status == QProcess::NormalExit && code == 0 && !m_limitHit);
            });
}

ControllerScriptRun::~ControllerScriptRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Disconnected first, so that waiting below cannot call handlers on an object being
        // destroyed; finished is not emitted then.
        m_process.disconnect(this);
        m_process.killGroup();
        m_process.waitForFinished(1000);
    }
}

void ControllerScriptRun::start()
{
    m_process.start(QIODevice::ReadWrite);
    // Written once the program runs; a script that reads further sees its end.
    if (!m_input.isEmpty())
        m_process.write(m_input);
    m_process.closeWriteChannel();
}

void ControllerScriptRun::end(bool ok)
{
    // The first outcome counts. The flag is not reset here, so an object reports one run.
    if (m_ended)
        return;
    m_ended = true;
    m_limit->stop();
    emit finished(ok);
}
