#pragma once
// The thread that owns one libssh session and its SFTP sessions. libssh is used in blocking
// mode, always from this one thread; the owner hands it tasks and gets results posted back to
// its own thread. The owner can cut a blocking wait short at any time (interrupt, stall
// watchdog): the socket is ours, so shutting it down ends every wait at once.
#include "SftpChannel.h"
#include "SshConnection.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

struct ssh_session_struct;
struct sftp_session_struct;

namespace QSsh {
namespace Internal {

struct Failure {
    SshError error = SshNoError;
    QString text;
};

// What one SFTP job does, in the worker's terms.
struct JobSpec {
    enum Kind { Upload, Download, UploadDir, Remove, List } kind = Upload;
    QString localPath;
    QString remotePath;
    SftpOverwriteMode mode = SftpOverwriteExisting;
};

// A socket the owner may shut down from its own thread while the worker waits on it.
class SocketGuard {
public:
    SocketGuard();
    ~SocketGuard();
    void set(int fd);
    // Forgets the socket, so that a late shutdown cannot hit a descriptor number that has been
    // reused; returns it.
    int release();
    // Ends every wait on the socket; a connect in progress is woken too.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }
    int wakeFd() const { return m_wakeFd; }

private:
    std::mutex m_mutex;
    int m_fd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_shutDown{false};
};

// Opens a TCP connection and an SSH session on it. With authenticate, the server's key must be
// the one params.hostKeyFingerprint names, then the password logs in. Returns the session or
// null with *failure set. *fingerprint receives the SHA256 fingerprint of the server's key.
ssh_session_struct *openSession(const SshConnectionParameters &params, SocketGuard &guard, bool authenticate,
                                Failure *failure, QString *fingerprint);
// Ends a session made by openSession and closes its socket (libssh leaves a socket it was given
// open: the server would keep an unauthenticated connection waiting).
void closeSession(ssh_session_struct *session, SocketGuard &guard);
// The time-out in seconds that a connection uses (the default for values not above 0).
int effectiveTimeout(int seconds);

class SshWorker {
public:
    using Task = std::function<void(SshWorker &)>;

    // Results are posted to receiver's thread; receiver must outlive the worker.
    SshWorker(QObject *receiver, const SshConnectionParameters &params);
    ~SshWorker(); // interrupts and joins

    void submit(Task task);
    // Ends the session: a blocking wait returns at once and later tasks fail.
    void interrupt();
    // Called by the owner's watchdog: ends the session when one operation has not moved for
    // limitMs. True when it did.
    bool checkStall(qint64 limitMs);

    // --- on the worker thread ---
    void post(std::function<void()> fn);
    bool connectSession(Failure *failure);
    bool openSftp(int key, QString *error);
    void closeSftp(int key);
    // Runs one job; batches of a listing go to onBatch. Returns the error text, empty on success.
    QString runJob(int key, const JobSpec &spec, const std::function<void(const QList<SftpFileInfo> &)> &onBatch);
    void teardown();
    // True once the session is gone (lost, interrupted, timed out); *failure says why, once.
    bool takeLoss(Failure *failure);

private:
    void loop();
    void touch();
    QString sessionError(const char *what, const QString &path);
    QString sftpError(sftp_session_struct *sftp, const char *what, const QString &path);
    QString upload(sftp_session_struct *sftp, const QString &local, const QString &remote, SftpOverwriteMode mode);
    QString download(sftp_session_struct *sftp, const QString &remote, const QString &local, SftpOverwriteMode mode);
    QString uploadDir(sftp_session_struct *sftp, const QString &local, const QString &remoteParent);
    QString makeRemoteDir(sftp_session_struct *sftp, const QString &remote);
    QString list(sftp_session_struct *sftp, const QString &remote,
                 const std::function<void(const QList<SftpFileInfo> &)> &onBatch);
    bool sessionAlive() const;

    QObject *m_receiver;
    SshConnectionParameters m_params;
    SocketGuard m_guard;
    ssh_session_struct *m_session = nullptr;
    std::map<int, sftp_session_struct *> m_sftp;
    bool m_lossReported = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_quit = false;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_busy{false};
    std::atomic<qint64> m_lastActivity{0};
    std::thread m_thread;
};

} // namespace Internal
} // namespace QSsh
