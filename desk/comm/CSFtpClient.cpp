/*
 * Runs queued SFTP jobs over one SSH connection, one after another. ssh() appends to a
 * mutex-guarded queue from any thread, while connecting, starting jobs and handling results happen
 * on the client's thread, reached through signals and queued calls. A timer polls the channel and
 * starts the next job once the channel is initialized and no job is running. Results arrive under
 * the library's job number and are passed on under the caller's id. The stored down reason decides
 * whether a new job waits or fails.
 */
#include "CSFtpClient.h"

#include "DeskLog.h"
#include "HostKeys.h"

#include <QMutexLocker>
#include <QTimer>

using namespace QSsh;

CSFtpClient::CSFtpClient(QObject *parent) : QObject(parent)
{
    // As a child of the client, the timer moves with it when the client is moved to another
    // thread.
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(10);
    connect(m_pTimer, &QTimer::timeout, this, &CSFtpClient::slotSSH);
    // Needed so that the parameters can be copied into a queued event when connectHost() is called
    // from another thread.
    qRegisterMetaType<SFtpConnectParam>("SFtpConnectParam");
    connect(this, &CSFtpClient::signalConnectHost, this, &CSFtpClient::slotConnectHost);
    connect(this, &CSFtpClient::signalDisConnectHost, this, &CSFtpClient::slotDisConnectHost);
}

CSFtpClient::~CSFtpClient()
{
    m_pTimer->deleteLater();
    // Closing the connection must not call back into this half-destroyed client.
    if (m_pSshConnection)
        m_pSshConnection->disconnect(this);
    if (m_channel)
        m_channel->disconnect(this);
    emit signalDisConnectHost();
}

void CSFtpClient::connectHost(const SFtpConnectParam &prm)
{
    // A connection is coming: jobs queued from now on wait for it.
    setDownReason(QString());
    const SFtpConnectParam copy = prm;
    emit signalConnectHost(copy);
}

void CSFtpClient::disconnectHost() { emit signalDisConnectHost(); }

void CSFtpClient::ssh(SFtpOptFile opt)
{
    QMutexLocker lock(&m_mtx);
    m_ftpFileOperate.append(opt);
    // Nothing would ever run it: it ends after the caller has returned, unless a connection
    // was asked for meanwhile.
    if (!m_strDownReason.isEmpty()) {
        // The queued call only posts an event, so it can be made with m_mtx held; run directly, it
        // would lock the same non-recursive mutex again. The reason is read afresh when the event
        // runs, because connectHost() may have cleared it by then, and the job must then stay
        // queued.
        QMetaObject::invokeMethod(this, [this] {
            QString reason;
            {
                QMutexLocker lock(&m_mtx);
                reason = m_strDownReason;
            }
            if (!reason.isEmpty())
                failQueued(reason);
        }, Qt::QueuedConnection);
    }
}

void CSFtpClient::setDownReason(const QString &reason)
{
    // The mutex is not recursive, so callers must not hold it.
    QMutexLocker lock(&m_mtx);
    m_strDownReason = reason;
}

void CSFtpClient::slotConnectHost(SFtpConnectParam prm)
{
    // On the client's own thread this signal runs slotDisConnectHost() at once, so the old
    // connection is dropped before the new one is made. That slot also sets a down reason, which
    // is why it is cleared again below.
    emit signalDisConnectHost();

    SshConnectionParameters params;
    params.host = prm.strHost;
    params.userName = prm.strUserName;
    params.password = prm.strPwd;
    params.timeout = prm.iTimeoutSeconds;
    params.authenticationType = SshConnectionParameters::AuthenticationTypePassword;
    params.port = prm.iPort;
    params.hostKeyFingerprint = prm.strHostKey.isEmpty() ? HostKeys::accepted() : prm.strHostKey;

    m_pSshConnection = new SshConnection(params, this);
    connect(m_pSshConnection, &SshConnection::connected, this, &CSFtpClient::onConnected);
    connect(m_pSshConnection, &SshConnection::disconnected, this, &CSFtpClient::onDisConnected);
    connect(m_pSshConnection, &SshConnection::error, this, &CSFtpClient::onConnectionError);
    setDownReason(QString());
    m_pSshConnection->connectToHost();
    m_pTimer->start();
}

void CSFtpClient::slotDisConnectHost()
{
    if (m_pSshConnection) {
        m_pSshConnection->disconnectFromHost();
        // The connection may still be handling events, so it is deleted later from the event loop.
        // Clearing the pointer lets a repeated call skip this part.
        m_pSshConnection->deleteLater();
        m_pSshConnection = nullptr;
    }
    m_pTimer->stop();
    // Set last, so that it replaces any reason a handler stored while the connection was closing.
    // Jobs queued from here on fail until a new connection is asked for.
    setDownReason(QStringLiteral("no SSH connection"));
}

void CSFtpClient::onConnected()
{
    // Tells onConnectionError() that a later error is the loss of a working connection, not a
    // failed attempt.
    m_bConnectionUp = true;
    m_channel = m_pSshConnection->createSftpChannel();
    connect(m_channel.data(), &SftpChannel::initialized, this, &CSFtpClient::onChannelInitialized);
    connect(m_channel.data(), &SftpChannel::channelError, this, &CSFtpClient::onChannelError);
    connect(m_channel.data(), &SftpChannel::finished, this, &CSFtpClient::onChannelFinished);
    connect(m_channel.data(), &SftpChannel::closed, this, &CSFtpClient::onChannelClosed);
    connect(m_channel.data(), &SftpChannel::fileInfoAvailable, this, &CSFtpClient::slotOnChannelFileInfoAvailable);
    // Started only after the signals are connected, so that no early result is missed.
    m_channel->initialize();
    emit signalConnected();
}

void CSFtpClient::slotSSH()
{
    if (m_channel && m_channel->state() == SftpChannel::Initialized) {
        // Stopped while a job is being started, so the timer cannot re-enter here if a signal
        // handler runs an event loop of its own.
        m_pTimer->stop();
        onChannelInitialized();
        m_pTimer->start();
    }
}

void CSFtpClient::failQueued(const QString &reason)
{
    QList<SFtpOptFile> jobs;
    {
        QMutexLocker lock(&m_mtx);
        // The queue is emptied in one step under the lock and the signals are sent without it, so
        // a handler may call ssh() without deadlock. With three jobs waiting, three failures go
        // out in queue order; a job added by a handler is not part of this batch.
        jobs.swap(m_ftpFileOperate);
    }
    for (const SFtpOptFile &job : qAsConst(jobs))
        emit signalFinishedJob(job.id, QList<SftpFileInfo>(), false, reason);
}

// Serves both the channel's initialized signal and each timer tick: takes the oldest job and
// starts it, or returns when the queue is empty or a job is running.
void CSFtpClient::onChannelInitialized()
{
    SFtpOptFile job;
    {
        QMutexLocker lock(&m_mtx);
        if (m_ftpFileOperate.isEmpty() || m_bIsBusy)
            return;
        m_bIsBusy = true;
        job = m_ftpFileOperate.takeFirst();
    }
    // Drops the entries of the previous job, which would otherwise be reported with this one.
    m_fileInfoList.clear();

    SftpJobId libJob = SftpInvalidJob;
    switch (job.opt) {
    case OPT_UPLOAD:
        libJob = m_channel->uploadFile(job.strLocalPath, job.strRemotePath, SftpOverwriteExisting);
        break;
    case OPT_DOWNLOAD:
        libJob = m_channel->downloadFile(job.strRemotePath, job.strLocalPath, SftpOverwriteExisting);
        break;
    case OPT_UPLOADDIR:
        libJob = m_channel->uploadDir(job.strLocalPath, job.strRemotePath);
        break;
    case OPT_REMOVEFILE:
        libJob = m_channel->removeFile(job.strRemotePath);
        break;
    case OPT_LISTDIR:
        libJob = m_channel->listDirectory(job.strRemotePath);
        break;
    default:
        m_bIsBusy = false;
        return;
    }
    // The library started nothing, so no finished signal will follow: the failure is reported here
    // and the client freed for the next job.
    if (libJob == SftpInvalidJob) {
        m_bIsBusy = false;
        emit signalFinishedJob(job.id, QList<SftpFileInfo>(), false, QStringLiteral("starting job error"));
        return;
    }
    // Links the library's number to the caller's. If the library returns 7 for a job with id 42,
    // onChannelFinished(7) takes 42 back out and reports that.
    m_cacheJobId.insert(libJob, job.id);
    emit signalBeginJob(job.id);
}

void CSFtpClient::slotOnChannelFileInfoAvailable(SftpJobId job, const QList<SftpFileInfo> &fileInfoList)
{
    const qint64 id = m_cacheJobId.value(job, 0);
    m_fileInfoList.append(fileInfoList);
    emit signalOnChannelFileInfoAvailableFinish(id, fileInfoList);
}

void CSFtpClient::onChannelFinished(SftpJobId job, const QString &err)
{
    const qint64 id = m_cacheJobId.take(job);
    // An empty error text means success. The busy flag is cleared only afterwards, so no new job
    // can empty m_fileInfoList while handlers are still reading it.
    emit signalFinishedJob(id, m_fileInfoList, err.isEmpty(), err);
    m_bIsBusy = false;
}

void CSFtpClient::onChannelError(const QString &strErrMsg)
{
    LOG_DEBUG() << "onDowloadChannelError:" << strErrMsg;
    m_bIsBusy = false;
    // The channel stays unusable until the next connection: nothing waits for it.
    failQueued(QStringLiteral("SFTP channel error: ") + strErrMsg);
}

void CSFtpClient::onChannelClosed()
{
    m_bIsBusy = false;
    m_channel->closeChannel();
    if (m_pSshConnection)
        m_pSshConnection->disconnectFromHost();
}

void CSFtpClient::onConnectionError(SshError)
{
    // The pointer is null once slotDisConnectHost() has run, so a late error has an empty text.
    const QString text = m_pSshConnection ? m_pSshConnection->errorString() : QString();
    emit signalConnectError(text);
    // A connection that never came up ends what waits for it; a lost one does so once its
    // running job has ended (onDisConnected).
    if (!m_bConnectionUp) {
        // The reason is set before the queue is emptied. A job added before this is caught by
        // failQueued(), and one added after it sees the reason and schedules its own failure; in
        // the other order a job could slip between the two and wait.
        setDownReason(QStringLiteral("SSH connection failed: ") + text);
        failQueued(QStringLiteral("SSH connection failed: ") + text);
    }
}

void CSFtpClient::onDisConnected()
{
    m_bConnectionUp = false;
    setDownReason(QStringLiteral("SSH connection closed"));
    failQueued(QStringLiteral("SSH connection closed"));
    // Without this reset, a job cut off by the disconnect would keep every later one from
    // starting, even after a reconnect. The number map is cleared as well, since entries of the
    // old channel mean nothing to a new one.
    m_bIsBusy = false;
    m_cacheJobId.clear();
    if (m_channel)
        m_channel->closeChannel();
    emit signalDisconnected();
}
