/*
 * Runs a queue of steps one after another: commands and copies through external programs, SFTP
 * uploads, and work on this thread or the pool. Steps are added first, then start() lets next()
 * pick the first one that applies; however a step ends, it reports to stepEnded(), which records a
 * failure and calls next() again. A failure does not stop the queue but changes which of the
 * remaining steps run, so clean-up can follow. finished() comes once the queue is used up and
 * tells whether any step failed.
 */
#include "ToolStepRun.h"

#include "CSFtpClient.h"
#include "CommSettings.h"
#include "DeskLog.h"
#include "DeskSettings.h"
#include "PlinkCmd.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSharedPointer>
#include <QTimer>
#include <QtConcurrent>

ToolStepRun::ToolStepRun(const QString &ip, QObject *parent)
    : QObject(parent)
    , m_programs(new PlinkCmd(this))
    , m_ip(ip)
{
    const QString app = QCoreApplication::applicationDirPath();
    m_programs->m_strIp = ip;
    m_programs->m_strPlink = PlinkCmd::findPlink(app);
    m_programs->m_strPscp = PlinkCmd::findPscp(app);
    connect(m_programs, &PlinkCmd::signalRead, this, &ToolStepRun::output);
    connect(m_programs, &PlinkCmd::signalDownloadFileProgress, this, &ToolStepRun::output);
    // The three kinds of program run share one ending; the failure text is fetched right then,
    // before another step can start a program.
    for (auto ended : {&PlinkCmd::signalFinishedCmd, &PlinkCmd::signalFinishedUploadFile, &PlinkCmd::signalFinishedDownloadFile})
        connect(m_programs, ended, this, [this](bool ok) { stepEnded(ok, ok ? QString() : programFailure()); });
}

ToolStepRun::~ToolStepRun() = default;

void ToolStepRun::add(Step step) { m_steps.append(std::move(step)); }

void ToolStepRun::remote(const QString &command, When when) { add({Kind::Remote, when, command, QString(), {}, {}}); }

void ToolStepRun::download(const QString &remotePath, const QString &localPath, When when)
{
    add({Kind::Download, when, remotePath, localPath, {}, {}});
}

void ToolStepRun::upload(const QString &localFile, const QString &remoteFolder, When when)
{
    add({Kind::Upload, when, localFile, remoteFolder, {}, {}});
}

void ToolStepRun::sftpUpload(const QString &localFile, const QString &remoteFile, When when)
{
    add({Kind::SftpUpload, when, localFile, remoteFile, {}, {}});
}

void ToolStepRun::local(Work step, When when) { add({Kind::Local, when, QString(), QString(), std::move(step), QString()}); }

void ToolStepRun::background(Work step, When when)
{
    add({Kind::Background, when, QString(), QString(), std::move(step), QString()});
}

// Applies to the step added last, so call it directly after adding that step. The text needs a %1,
// which stepEnded() replaces with the cause.
void ToolStepRun::describe(const QString &what)
{
    if (!m_steps.isEmpty())
        m_steps.last().what = what;
}

QString ToolStepRun::programFailure() const
{
    // Files below the program folder are named from there.
    QString text = m_programs->lastFailure();
    text.replace(QCoreApplication::applicationDirPath() + QLatin1Char('/'), QString());
    return text;
}

void ToolStepRun::start()
{
    // Told after the caller has returned, also when every step is skipped.
    QTimer::singleShot(0, this, &ToolStepRun::next);
}

void ToolStepRun::next()
{
    while (m_next < m_steps.size()) {
        const Step &step = m_steps.at(m_next);
        // While nothing has failed, Normal steps run and those meant for a failure are skipped;
        // after a failure it is the other way round. Always steps run in both cases.
        const bool runs = step.when == When::Always || (step.when == When::Normal) != m_failed;
        if (runs)
            break;
        ++m_next;
    }
    if (m_next >= m_steps.size()) {
        emit finished(!m_failed);
        return;
    }
    // Set before the step begins, since stepEnded() ignores an ending while no step is marked as
    // running.
    m_running = m_next++;
    // A copy, so that it stays valid if the step's own work adds steps and the list reallocates.
    const Step step = m_steps.at(m_running);
    switch (step.kind) {
    case Kind::Remote:
        LOG_DEBUG() << "tool step on the controller: " << step.a;
        m_programs->execCmd(step.a);
        break;
    case Kind::Download:
        LOG_DEBUG() << "tool step copies " << step.a << " to " << step.b;
        m_programs->execDownloadFile({{step.a, step.b}});
        break;
    case Kind::Upload:
        LOG_DEBUG() << "tool step copies " << step.a << " to " << step.b;
        m_programs->execUploadFile({{QStringList{step.a}, step.b}});
        break;
    case Kind::SftpUpload:
        LOG_DEBUG() << "tool step copies " << step.a << " to " << step.b << " over SFTP";
        startSftpUpload(step);
        break;
    case Kind::Local: {
        QString why;
        // Runs on this object's thread and holds up its event loop until it returns; long work
        // belongs in a Background step.
        const bool ok = step.work(why);
        // The next step starts from the event loop, never inside the caller's stack.
        QTimer::singleShot(0, this, [this, ok, why] { stepEnded(ok, why); });
        break;
    }
    case Kind::Background: {
        // The cause is read only after the pool's thread has finished with it.
        QSharedPointer<QString> why(new QString);
        auto *watcher = new QFutureWatcher<bool>(this);
        // Connected before setFuture(), so that even work that ends at once is noticed. If the run
        // is destroyed meanwhile, the watcher goes with it and nothing is reported, while the work
        // carries on with its own copies of the function and the cause.
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, why] {
            watcher->deleteLater();
            stepEnded(watcher->result(), *why);
        });
        const Work work = step.work;
        watcher->setFuture(QtConcurrent::run([work, why] { return work(*why); }));
        break;
    }
    }
}

void ToolStepRun::stepEnded(bool ok, const QString &why)
{
    // A late or repeated ending, arriving when no step is running, must not advance the queue a
    // second time.
    if (m_running < 0)
        return;
    if (!ok) {
        const Step &step = m_steps.at(m_running);
        // Counted from one for the reader: index 2 in a queue of five gives "step 3 of 5 failed".
        QString cause = why.isEmpty() ? QStringLiteral("step %1 of %2 failed").arg(m_running + 1).arg(m_steps.size()) : why;
        if (!step.what.isEmpty())
            cause = step.what.arg(cause);
        LOG_WARN() << "tool step " << m_running + 1 << " of " << m_steps.size() << " failed: " << cause;
        // A clean-up that fails after an earlier failure does not hide that one's cause.
        if (!m_failed)
            m_failure = cause;
        // Never reset here, so a clean-up that succeeds still leaves the whole run failed.
        m_failed = true;
    }
    // Cleared first, because next() sets it anew for the step it starts.
    m_running = -1;
    next();
}

void ToolStepRun::startSftpUpload(const Step &step)
{
    // Its own connection: the window's SFTP client may be busy with jobs of its own.
    auto *client = new CSFtpClient(this);
    const qint64 job = 1;
    connect(client, &CSFtpClient::signalFinishedJob, this,
            [this, client](qint64 id, const QList<QSsh::SftpFileInfo> &, bool ok, const QString &error) {
                // Only the ending of the upload queued below counts as the ending of this step.
                if (id != job)
                    return;
                if (!ok)
                    LOG_WARN() << "SFTP upload failed: " << error;
                else
                    emit output(QStringLiteral("uploaded\n"));
                // Cut off before the step is ended, so that a further signal from this client
                // cannot be taken for the ending of the following step.
                client->disconnect(this);
                client->deleteLater();
                // The fallback text matters only on failure; stepEnded() ignores the cause of a
                // step that succeeded.
                stepEnded(ok, error.isEmpty() ? QStringLiteral("SFTP") : error);
            });
    SFtpConnectParam connection;
    connection.strHost = m_ip;
    connection.strUserName = QStringLiteral("root");
    connection.strPwd = DeskSettings::controllerRootPassword();
    connection.iTimeoutSeconds = CommSettings::sshConnectTimeoutSeconds();
    client->connectHost(connection);
    SFtpOptFile upload;
    upload.strLocalPath = step.a;
    upload.strRemotePath = step.b;
    upload.opt = OPT_UPLOAD;
    upload.id = job;
    client->ssh(upload);
}
