/*
 * Turns SFTP calls into tasks for the connection's worker and turns their results into signals.
 * Each public job method checks its local side, if it has one, and passes through startJob, which
 * queues the work and notes the id in m_pending; posted results come back through batch and
 * jobDone. Tasks capture the channel's key instead of its pointer and look the channel up again on
 * return, so a channel destroyed meanwhile is simply not found. m_state decides which calls and
 * late results still count.
 */
#include "SftpChannel.h"

#include "SshConnection.h"
#include "SshWorker.h"

#include <QFileInfo>

namespace QSsh {

using Internal::JobSpec;
using Internal::SshWorker;

SftpChannel::SftpChannel(SshConnection *connection, int key) : m_connection(connection), m_key(key) {}

// The key is forgotten first, so results still on their way find no channel. After detach there is
// no connection left to tell.
SftpChannel::~SftpChannel()
{
    if (!m_connection)
        return;
    m_connection->forgetChannel(m_key);
    const int key = m_key;
    m_connection->runOnWorker([key](SshWorker &w) { w.closeSftp(key); });
}

void SftpChannel::detach()
{
    m_connection = nullptr;
    m_pending.clear();
    m_state = Closed;
}

// The state changes at once but the signal is queued, so the caller of initialize returns before
// channelError is emitted. With this as context, the call is dropped if the channel is destroyed
// first.
void SftpChannel::postChannelError(const QString &reason)
{
    m_state = Closed;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit channelError(reason); }, Qt::QueuedConnection);
}

void SftpChannel::initialize()
{
    if (m_state != Uninitialized)
        return;
    m_state = Initializing;
    const int key = m_key;
    SshConnection *connection = m_connection.data();
    const bool queued = connection && connection->runOnWorker([connection, key](SshWorker &w) {
        QString error;
        const bool ok = w.openSftp(key, &error);
        w.post([connection, key, ok, error] {
            SftpChannel *self = connection->channel(key);
            // closeChannel or a lost connection may have moved the state on while the session was
            // opening; the late result must not bring the channel back to Initialized.
            if (!self || self->m_state != Initializing)
                return;
            if (ok) {
                self->m_state = Initialized;
                emit self->initialized();
            } else {
                self->m_state = Closed;
                emit self->channelError(error);
            }
        });
    });
    if (!queued)
        postChannelError(QStringLiteral("Not connected"));
}

void SftpChannel::closeChannel()
{
    if (m_state == Closing || m_state == Closed)
        return;
    // Nothing was opened on the worker, so there is nothing to close, and closed() is not emitted
    // in this case.
    if (m_state == Uninitialized) {
        m_state = Closed;
        return;
    }
    m_state = Closing;
    const int key = m_key;
    SshConnection *connection = m_connection.data();
    const bool queued = connection && connection->runOnWorker([connection, key](SshWorker &w) {
        w.closeSftp(key);
        w.post([connection, key] {
            if (SftpChannel *self = connection->channel(key))
                if (self->m_state == Closing)
                    self->connectionClosed(QStringLiteral("Channel closed"));
        });
    });
    // The connection no longer takes work, so the close is finished locally, but queued so that
    // closed() does not fire inside this call. If connectionClosed has run by then, the second
    // call returns at once.
    if (!queued)
        QMetaObject::invokeMethod(
            this, [this] { connectionClosed(QStringLiteral("Channel closed")); }, Qt::QueuedConnection);
}

// State and m_pending are settled before any signal goes out. A slot that tries to start another
// job then gets SftpInvalidJob, and a late jobDone finds its id gone, so finished is emitted once
// per job.
void SftpChannel::connectionClosed(const QString &reason)
{
    if (m_state == Closed)
        return;
    m_state = Closed;
    const QList<SftpJobId> pending = m_pending;
    m_pending.clear();
    for (SftpJobId job : pending)
        emit finished(job, reason);
    emit closed();
}

SftpJobId SftpChannel::startJob(int kind, const QString &localPath, const QString &remotePath, SftpOverwriteMode mode)
{
    SshConnection *connection = m_connection.data();
    if (m_state != Initialized || !connection)
        return SftpInvalidJob;
    const SftpJobId job = m_nextJob++;
    // The unsigned counter wraps from 4294967295 to 0, which is SftpInvalidJob, so it moves on to
    // 1.
    if (m_nextJob == SftpInvalidJob)
        m_nextJob = 1;
    JobSpec spec;
    spec.kind = JobSpec::Kind(kind);
    spec.localPath = localPath;
    spec.remotePath = remotePath;
    spec.mode = mode;
    const int key = m_key;
    const bool queued = connection->runOnWorker([connection, key, job, spec](SshWorker &w) {
        const QString error = w.runJob(key, spec, [&w, connection, key, job](const QList<SftpFileInfo> &entries) {
            w.post([connection, key, job, entries] {
                if (SftpChannel *self = connection->channel(key))
                    self->batch(job, entries);
            });
        });
        w.post([connection, key, job, error] {
            if (SftpChannel *self = connection->channel(key))
                self->jobDone(job, error);
        });
    });
    if (!queued)
        return SftpInvalidJob;
    // Only jobs the worker accepted are listed. A result must not be handled before this append,
    // or jobDone would not find the id and finished would be lost.
    m_pending.append(job);
    return job;
}

void SftpChannel::jobDone(SftpJobId job, const QString &error)
{
    if (m_pending.removeOne(job))
        emit finished(job, error);
}

void SftpChannel::batch(SftpJobId job, const QList<SftpFileInfo> &entries)
{
    // Entries of a job that connectionClosed has already failed are dropped, so no batch follows
    // its finished.
    if (m_pending.contains(job))
        emit fileInfoAvailable(job, entries);
}

SftpJobId SftpChannel::uploadFile(const QString &localFilePath, const QString &remoteFilePath, SftpOverwriteMode mode)
{
    const QFileInfo local(localFilePath);
    if (!local.isFile() || !local.isReadable())
        return SftpInvalidJob;
    // The absolute path is fixed now, so a later change of the current directory does not affect a
    // job still waiting in the queue.
    return startJob(JobSpec::Upload, local.absoluteFilePath(), remoteFilePath, mode);
}

SftpJobId SftpChannel::downloadFile(const QString &remoteFilePath, const QString &localFilePath,
                                    SftpOverwriteMode mode)
{
    const QFileInfo local(localFilePath);
    // The target itself may be missing but its folder must exist: for "out/a.bin", "out" has to be
    // there already.
    if (localFilePath.isEmpty() || local.isDir() || !QFileInfo(local.absolutePath()).isDir())
        return SftpInvalidJob;
    if (mode == SftpSkipExisting && local.exists())
        return SftpInvalidJob;
    return startJob(JobSpec::Download, local.absoluteFilePath(), remoteFilePath, mode);
}

SftpJobId SftpChannel::uploadDir(const QString &localDirPath, const QString &remoteParentDirPath)
{
    const QFileInfo local(localDirPath);
    if (!local.isDir())
        return SftpInvalidJob;
    return startJob(JobSpec::UploadDir, local.absoluteFilePath(), remoteParentDirPath, SftpOverwriteExisting);
}

SftpJobId SftpChannel::removeFile(const QString &filePath)
{
    // With no local side to check, SftpInvalidJob here means only that the channel or connection
    // is not ready; a remote failure arrives through finished.
    return startJob(JobSpec::Remove, QString(), filePath, SftpOverwriteExisting);
}

SftpJobId SftpChannel::listDirectory(const QString &dirPath)
{
    return startJob(JobSpec::List, QString(), dirPath, SftpOverwriteExisting);
}

} // namespace QSsh
