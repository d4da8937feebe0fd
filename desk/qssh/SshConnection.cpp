/*
 * Runs one SSH session on a worker and keeps the connection state, its signals and the table of
 * channels. connectToHost creates a worker and submits the login; once Connected, runOnWorker
 * passes channel tasks to it and looks for a lost session after each one. Results return through
 * post and are checked against the current worker, because an ended one may still deliver. Ended
 * workers wait in m_retired until the connection is destroyed, and a timer looks for stalls.
 */
#include "SshConnection.h"

#include "SftpChannel.h"
#include "SshWorker.h"

namespace QSsh {

using Internal::Failure;
using Internal::SshWorker;

namespace {

// Queued signals can carry these types only once they are registered; the static initialiser does
// it a single time for all connections.
void registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<QSsh::SshError>("QSsh::SshError");
        qRegisterMetaType<QSsh::SftpJobId>("QSsh::SftpJobId");
        qRegisterMetaType<QSsh::SftpFileInfo>("QSsh::SftpFileInfo");
        qRegisterMetaType<QList<QSsh::SftpFileInfo>>("QList<QSsh::SftpFileInfo>");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

// With an effective time-out of 10 the timer fires every 2500 ms and checkStall passes a limit of
// 10000 ms.
SshConnection::SshConnection(const SshConnectionParameters &params, QObject *parent)
    : QObject(parent), m_params(params)
{
    registerTypes();
    // A quarter of the time-out between looks: a stall is noticed within 1.25 time-outs.
    m_watchdog.setInterval(qMax(50, Internal::effectiveTimeout(m_params.timeout) * 250));
    connect(&m_watchdog, &QTimer::timeout, this, &SshConnection::checkStall);
}

SshConnection::~SshConnection()
{
    // Channels that outlive the connection are closed, without signals at this point.
    for (const QPointer<SftpChannel> &channel : qAsConst(m_channels))
        if (channel)
            channel->detach();
    // Workers end their blocking waits at once when interrupted, so these joins are short.
    m_worker.reset();
    // The tasks of retired workers also hold this, so those workers must end before the members
    // they use are destroyed.
    m_retired.clear();
}

void SshConnection::connectToHost()
{
    if (m_state != Unconnected)
        return;
    if (m_worker)
        m_retired.push_back(std::move(m_worker));
    m_state = Connecting;
    m_error = SshNoError;
    m_errorString.clear();
    m_worker = std::make_unique<SshWorker>(this, m_params);
    SshWorker *worker = m_worker.get();
    worker->submit([this, worker](SshWorker &w) {
        Failure failure;
        const bool ok = w.connectSession(&failure);
        w.post([this, worker, ok, failure] {
            // Drops the result of an attempt that was given up. Retired workers stay allocated, so
            // a new worker cannot have the same address and be taken for the old one.
            if (worker != m_worker.get() || m_state != Connecting)
                return;
            if (ok) {
                m_state = Connected;
                emit connected();
            } else {
                m_watchdog.stop();
                m_state = Unconnected;
                m_error = failure.error;
                m_errorString = failure.text;
                emit error(failure.error);
            }
        });
    });
    m_watchdog.start();
}

void SshConnection::disconnectFromHost()
{
    if (m_state == Unconnected)
        return;
    const bool wasConnected = m_state == Connected;
    m_state = Unconnected;
    m_watchdog.stop();
    // Interrupted and set aside, not destroyed here, so this call does not wait for the worker to
    // end.
    m_worker->interrupt();
    m_retired.push_back(std::move(m_worker));
    closeChannels(QStringLiteral("Connection closed"));
    if (wasConnected)
        emit disconnected();
}

// Does nothing unless Connected, so several reports of one loss have a single effect. Listeners
// get error first, then the closing of the channels, then disconnected.
void SshConnection::lose(SshError error, const QString &text)
{
    if (m_state != Connected)
        return;
    m_state = Unconnected;
    m_watchdog.stop();
    m_worker->interrupt();
    m_retired.push_back(std::move(m_worker));
    m_error = error;
    m_errorString = text;
    emit this->error(error);
    closeChannels(text);
    emit disconnected();
}

void SshConnection::closeChannels(const QString &reason)
{
    // A slot may destroy or create channels during the loop, which changes m_channels. The copy
    // keeps the iteration valid, and its guarded pointers turn null for destroyed channels.
    const auto channels = m_channels;
    for (const QPointer<SftpChannel> &channel : channels)
        if (channel)
            channel->connectionClosed(reason);
}

void SshConnection::checkStall()
{
    if (m_worker)
        m_worker->checkStall(Internal::effectiveTimeout(m_params.timeout) * 1000LL);
}

// The table holds only a guarded pointer; the returned shared pointer owns the channel. One may be
// created before connecting, but initialize then reports "Not connected".
QSharedPointer<SftpChannel> SshConnection::createSftpChannel()
{
    const int key = m_nextChannelKey++;
    QSharedPointer<SftpChannel> channel(new SftpChannel(this, key));
    m_channels.insert(key, channel.data());
    return channel;
}

// True means only that the task was queued. The loss check follows the task, so the task posts its
// own result before lose is posted.
bool SshConnection::runOnWorker(std::function<void(SshWorker &)> task)
{
    if (m_state != Connected)
        return false;
    SshWorker *worker = m_worker.get();
    worker->submit([this, worker, task = std::move(task)](SshWorker &w) {
        task(w);
        Failure failure;
        if (w.takeLoss(&failure))
            w.post([this, worker, failure] {
                if (worker == m_worker.get())
                    lose(failure.error, failure.text);
            });
    });
    return true;
}

void SshConnection::forgetChannel(int key) { m_channels.remove(key); }

SftpChannel *SshConnection::channel(int key) const { return m_channels.value(key).data(); }

} // namespace QSsh
