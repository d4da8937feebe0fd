/*
 * Runs blocking libssh calls on one dedicated thread: submit queues tasks, loop runs them one
 * after another, and post sends results back as queued calls. A task has to succeed with
 * connectSession first, then openSftp stores an SFTP session under a key, and runJob finds it by
 * that key to copy, remove or list. Another thread ends a blocked call through interrupt or
 * checkStall, which set a flag naming the reason before the SocketGuard shuts the socket, so the
 * woken code can tell a time-out from a cancel. touch records progress for checkStall to measure.
 * When loop ends, teardown frees everything on the same thread.
 */
#include "SshWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QSsh {
namespace Internal {

namespace {

// SFTP messages of 256 KiB or more are refused by OpenSSH's server; 64 KiB moves fast.
constexpr int kChunk = 64 * 1024;
// A listing of 250 entries reaches the callback as batches of 100, 100 and 50.
constexpr int kListBatch = 100;
constexpr int kDefaultTimeout = 10;
// The order in which PuTTY's programs take host key types, so that the key recorded here is
// the one plink and pscp are shown.
const char *const kHostKeyOrder = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
                                  "rsa-sha2-512,rsa-sha2-256,ssh-rsa";

// The steady clock keeps deadlines and stall checks right when the system time is changed.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Several sessions may open at once on different threads; call_once makes the late ones wait until
// ssh_init has finished.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
}

// A non-blocking connect bounded by the deadline and woken by the guard.
int connectTcp(const QString &host, quint16 port, qint64 deadline, SocketGuard &guard, Failure *failure)
{
    // Both IPv4 and IPv6 addresses are asked for, and they are tried in the order the resolver
    // returns them.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        *failure = {SshSocketError, QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)))};
        return -1;
    }
    int lastErrno = 0;
    bool timedOut = false;
    int result = -1;
    // All addresses share one deadline, so a slow first address leaves less time for the next. A
    // refused address moves on to the next one; a time-out or a shutdown ends the search.
    for (addrinfo *a = found; a && result < 0 && !timedOut && !guard.isShutDown(); a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        // EINPROGRESS is the normal answer of a non-blocking connect. One that succeeds at once
        // also goes through the poll below, which then reports the socket writable immediately.
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastErrno = errno;
            close(fd);
            continue;
        }
        for (;;) {
            const qint64 left = deadline - nowMs();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            // The wait is cut into slices of at most a second: with 2500 ms left and no event, it
            // polls for 1000, 1000 and about 500 ms. If the eventfd could not be made, its
            // descriptor is -1, which poll ignores, and a shutdown is still noticed at the next
            // slice.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {guard.wakeFd(), POLLIN, 0}};
            const int n = poll(fds, 2, int(qMin<qint64>(left, 1000)));
            if (n < 0 && errno == EINTR)
                continue;
            // The wake descriptor is not read after it fires, so the flag, not the poll result,
            // decides whether to stop.
            if (guard.isShutDown())
                break;
            // A failed connect also makes the socket ready, so SO_ERROR has to tell success (0)
            // from the reason of the failure.
            if (n > 0 && fds[0].revents) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0)
                    result = fd;
                else
                    lastErrno = err;
                break;
            }
        }
        if (result < 0)
            close(fd);
    }
    freeaddrinfo(found);
    if (result >= 0) {
        const int one = 1;
        setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Non-blocking mode served only the bounded connect; the caller gets a blocking socket.
        fcntl(result, F_SETFL, fcntl(result, F_GETFL) & ~O_NONBLOCK);
        return result;
    }
    // The shutdown is tested first, so a cancelled attempt is reported as cancelled even if an
    // address had failed before.
    if (guard.isShutDown())
        *failure = {SshSocketError, QStringLiteral("Connection to %1 was cancelled").arg(host)};
    else if (timedOut)
        *failure = {SshTimeoutError, QStringLiteral("Timed out connecting to %1 port %2").arg(host).arg(port)};
    else
        *failure = {SshSocketError, QStringLiteral("Cannot connect to %1 port %2: %3")
                                        .arg(host)
                                        .arg(port)
                                        .arg(QString::fromLocal8Bit(strerror(lastErrno)))};
    return -1;
}

// Gives the fingerprint in the "SHA256:..." form that the parameters use, so the two can be
// compared as text. A key that cannot be read gives an empty string, which checkHostKey refuses.
QString serverFingerprint(ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return {};
    unsigned char *hash = nullptr;
    size_t len = 0;
    QString text;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
        char *fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
        text = QString::fromLatin1(fp);
        ssh_string_free_char(fp);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return text;
}

// The server's key must be the accepted one.
bool checkHostKey(const QString &seen, const SshConnectionParameters &params, Failure *failure)
{
    // This test has to come before the comparison: with no accepted key and an unreadable server
    // key, two empty strings would otherwise count as a match.
    if (params.hostKeyFingerprint.isEmpty()) {
        *failure = {SshHostKeyError, QStringLiteral("No host key of %1 has been accepted").arg(params.host)};
        return false;
    }
    if (seen.isEmpty()) {
        *failure = {SshHostKeyError, QStringLiteral("Cannot read the host key of %1").arg(params.host)};
        return false;
    }
    // The comparison is exact, including case, because the Base64 part of a fingerprint is
    // case-sensitive.
    if (seen != params.hostKeyFingerprint) {
        *failure = {SshHostKeyError, QStringLiteral("The host key of %1 (%2) does not match the accepted one (%3)")
                                         .arg(params.host, seen, params.hostKeyFingerprint)};
        return false;
    }
    return true;
}

// Codes without a text of their own keep their number, so an unlisted code 42 reads "error 42".
QString fxText(int code)
{
    switch (code) {
    case SSH_FX_EOF: return QStringLiteral("end of file");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("no such file");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("permission denied");
    case SSH_FX_FAILURE: return QStringLiteral("failure");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("bad message");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("no connection");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("connection lost");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("operation not supported");
    case SSH_FX_INVALID_HANDLE: return QStringLiteral("invalid handle");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("no such path");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("file already exists");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("write protected");
    default: return QStringLiteral("error %1").arg(code);
    }
}

// Copies what is needed out of libssh's record, so the caller can free the record right after. The
// flags tell which fields the server really sent; size and permissions are taken only when their
// flag is set.
SftpFileInfo toFileInfo(sftp_attributes a)
{
    SftpFileInfo info;
    info.name = QString::fromUtf8(a->name);
    switch (a->type) {
    case SSH_FILEXFER_TYPE_REGULAR: info.type = FileTypeRegular; break;
    case SSH_FILEXFER_TYPE_DIRECTORY: info.type = FileTypeDirectory; break;
    // A symbolic link counts as other, even when it points to a folder or a regular file.
    case SSH_FILEXFER_TYPE_SYMLINK:
    case SSH_FILEXFER_TYPE_SPECIAL: info.type = FileTypeOther; break;
    default: info.type = FileTypeUnknown; break;
    }
    info.sizeValid = a->flags & SSH_FILEXFER_ATTR_SIZE;
    if (info.sizeValid)
        info.size = a->size;
    info.permissionsValid = a->flags & SSH_FILEXFER_ATTR_PERMISSIONS;
    if (info.permissionsValid) {
        // Maps the nine Unix permission bits one by one: 0644 becomes ReadOwner, WriteOwner,
        // ReadGroup and ReadOther. Higher bits such as set-user-ID are dropped.
        static const struct {
            unsigned bit;
            QFileDevice::Permission permission;
        } bits[] = {{0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
                    {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
                    {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther}};
        for (const auto &b : bits)
            if (a->permissions & b.bit)
                info.permissions |= b.permission;
    }
    return info;
}

} // namespace

int effectiveTimeout(int seconds) { return seconds > 0 ? seconds : kDefaultTimeout; }

// --- SocketGuard ---

SocketGuard::SocketGuard() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Closes the wake descriptor only; the socket belongs to whoever calls release, which here is
// closeSession.
SocketGuard::~SocketGuard()
{
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

// A shutdown may come after the TCP connect has finished but before the socket is registered here.
// The flag remembers it, and the socket is then shut down at once instead of being waited on.
void SocketGuard::set(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = fd;
    if (m_shutDown)
        ::shutdown(m_fd, SHUT_RDWR);
}

// Passes the duty to close the socket to the caller, or returns -1 if none was set. A later
// shutdown finds no socket and only signals the wake descriptor.
int SocketGuard::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Both descriptors name the same open socket.
bool sameSocket(int a, int b)
{
    // Duplicated descriptors of one socket share device and inode numbers. If either descriptor is
    // closed already, fstat fails and the answer is false.
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISSOCK(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The guard lets go of the socket before anything is closed, so a shutdown from another thread can
// no longer reach it. The session pointer is invalid afterwards.
void closeSession(ssh_session session, SocketGuard &guard)
{
    const int fd = guard.release();
    // libssh's own descriptor of the connection: it closes it when the connection breaks and
    // leaves it open otherwise. Once closed, its number may serve another thread already, so it
    // is closed here only while it still names this connection (held open by ours till then).
    const socket_t given = ssh_get_fd(session);
    ssh_disconnect(session);
    ssh_free(session);
    if (given != SSH_INVALID_SOCKET && fd >= 0 && given != fd && sameSocket(given, fd))
        close(given);
    // Ours is closed last, because sameSocket needs it open to recognise the connection.
    if (fd >= 0)
        close(fd);
}

// The flag is never cleared, so a guard serves one connection only. It is set before the wake
// descriptor is written, so that a connect woken from poll sees it. The lock keeps the worker from
// releasing and closing the socket between the test and the call.
void SocketGuard::shutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutDown = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0) {
        // Already signalled: the counter is full.
    }
}

// --- opening a session ---

ssh_session openSession(const SshConnectionParameters &params, SocketGuard &guard, bool authenticate,
                        Failure *failure, QString *fingerprint)
{
    initLibrary();
    const int timeout = effectiveTimeout(params.timeout);
    // The deadline is fixed before the name is resolved, so resolving uses up part of it. The SSH
    // handshake gets the full time-out again: with 10 s, TCP and handshake have up to 10 s each.
    const int fd = connectTcp(params.host, params.port, nowMs() + timeout * 1000LL, guard, failure);
    if (fd < 0)
        return nullptr;
    // libssh gets a descriptor of its own: the one the guard keeps is closed by no one else, so
    // that a shutdown from another thread can never reach a number that has been reused.
    const int given = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ssh_session session = given >= 0 ? ssh_new() : nullptr;
    // No guard or session owns the descriptors yet, so each one that exists is closed by hand.
    if (!session) {
        if (given >= 0)
            close(given);
        close(fd);
        *failure = {SshInternalError, given >= 0 ? QStringLiteral("Out of memory")
                                                 : QStringLiteral("Cannot duplicate the socket: %1").arg(QString::fromLocal8Bit(strerror(errno)))};
        return nullptr;
    }
    const QByteArray host = params.host.toUtf8();
    const QByteArray user = params.userName.toUtf8();
    // ssh_options_set takes untyped pointers and reads a fixed type behind each: unsigned int for
    // the port, long for the time-out, socket_t for the descriptor. These variables exist to have
    // exactly those types; passing the address of the 16-bit params.port would make it read past
    // the field.
    unsigned int port = params.port;
    long seconds = timeout;
    bool processConfig = false;
    int one = 1;
    socket_t socket = given;
    // The host's own OpenSSH configuration and known-hosts files play no part.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    // An unset name makes libssh fall back on the local user's name.
    if (!user.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    // No known-hosts files: the key is checked against the accepted one only.
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, kHostKeyOrder);
    ssh_options_set(session, SSH_OPTIONS_NODELAY, &one);
    // With a descriptor given, libssh does not open a connection itself but runs the handshake on
    // this one.
    ssh_options_set(session, SSH_OPTIONS_FD, &socket);
    // Registered before the handshake so that it can be interrupted as well. A shutdown acts on
    // the socket and not on one descriptor, so libssh's duplicate is cut off too.
    guard.set(fd);

    // Callers build the text before the session is freed here, which matters because ssh_get_error
    // reads from the session. After a shutdown the given error is only a consequence, so
    // SshSocketError replaces it.
    auto fail = [&](SshError error, const QString &text) {
        *failure = {guard.isShutDown() ? SshSocketError : error, text};
        closeSession(session, guard);
        return nullptr;
    };
    // A failure that comes within 50 ms of the limit or later counts as a time-out: with 10 s,
    // from 9950 ms on.
    const qint64 started = nowMs();
    if (ssh_connect(session) != SSH_OK) {
        // libssh tells a time-out only in its text.
        if (nowMs() - started >= timeout * 1000LL - 50)
            return fail(SshTimeoutError, QStringLiteral("Timed out opening an SSH session with %1").arg(params.host));
        return fail(SshProtocolError, QStringLiteral("Cannot open an SSH session with %1: %2")
                                          .arg(params.host, QString::fromUtf8(ssh_get_error(session))));
    }
    // The fingerprint is handed out before any check, so a call without authenticate can learn the
    // key of a server that has not been accepted yet. It may be empty although a session is
    // returned.
    const QString seen = serverFingerprint(session);
    if (fingerprint)
        *fingerprint = seen;
    if (authenticate) {
        Failure keyFailure;
        if (!checkHostKey(seen, params, &keyFailure))
            return fail(keyFailure.error, keyFailure.text);
        const QByteArray password = params.password.toUtf8();
        // The null user name makes libssh use the one set in the options. SSH_AUTH_ERROR means the
        // exchange itself broke; any other result but success, a partial login included, counts as
        // a refusal.
        const int rc = ssh_userauth_password(session, nullptr, password.constData());
        if (rc != SSH_AUTH_SUCCESS)
            return fail(rc == SSH_AUTH_ERROR ? SshProtocolError : SshAuthenticationError,
                        rc == SSH_AUTH_ERROR ? QStringLiteral("Login on %1 failed: %2")
                                                   .arg(params.host, QString::fromUtf8(ssh_get_error(session)))
                                             : QStringLiteral("Login on %1 as %2 was refused (wrong password?)")
                                                   .arg(params.host, params.userName));
    }
    return session;
}

// --- SshWorker ---

SshWorker::SshWorker(QObject *receiver, const SshConnectionParameters &params)
    : m_receiver(receiver), m_params(params), m_thread([this] { loop(); })
{
}

// The interrupt comes first, since join would otherwise wait for a blocked task to end by itself.
// m_quit is set under the lock so that loop cannot miss it between testing its condition and going
// to sleep.
SshWorker::~SshWorker()
{
    interrupt();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Tasks run in the order they were submitted, one at a time. Those still queued when the worker is
// destroyed are dropped without being run.
void SshWorker::submit(Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

// The flag is set before the socket is shut down, so the call that wakes up finds the reason
// already there.
void SshWorker::interrupt()
{
    m_interrupted = true;
    m_guard.shutdown();
}

// Only a running task can stall; an idle connection is left alone however long it is quiet. With a
// limit of 10000, a task is cut off once 10000 ms have passed since its last touch.
bool SshWorker::checkStall(qint64 limitMs)
{
    if (!m_busy || m_interrupted || nowMs() - m_lastActivity < limitMs)
        return false;
    m_timedOut = true;
    m_guard.shutdown();
    return true;
}

// Relies on m_thread being the last member declared: the thread starts inside the constructor,
// when everything this loop uses is already set up.
void SshWorker::loop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
            // Leaving: what is still queued has no one to tell.
            if (m_quit)
                break;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Has to precede m_busy: otherwise the watchdog could see a busy worker with the time
        // stamp of the previous task, perhaps minutes old, and end a healthy session.
        touch();
        m_busy = true;
        // Runs without the lock, so that submit does not block while a task is working.
        task(*this);
        m_busy = false;
    }
    // Done here and not in the destructor, so that libssh sees the session on this thread to the
    // end.
    teardown();
}

void SshWorker::touch() { m_lastActivity = nowMs(); }

// Calls arrive in the order they were posted, once the receiver's event loop runs. Qt discards
// those still pending when the receiver is destroyed.
void SshWorker::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_receiver, std::move(fn), Qt::QueuedConnection);
}

bool SshWorker::connectSession(Failure *failure)
{
    m_session = openSession(m_params, m_guard, true, failure, nullptr);
    // openSession sees only that the guard was shut down and would call it a cancel or a socket
    // error; the flag shows that the stall check did it.
    if (!m_session && m_timedOut)
        *failure = {SshTimeoutError, QStringLiteral("Timed out connecting to %1").arg(m_params.host)};
    return m_session != nullptr;
}

// The two flags count at once, even while libssh still believes it is connected. Another thread
// can set them at any moment, so true holds only for the time of the call.
bool SshWorker::sessionAlive() const
{
    return m_session && !m_interrupted && !m_timedOut && ssh_is_connected(m_session) &&
           !(ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

// Stays false when no session was ever opened, because connectSession reports that failure itself.
// A stall takes precedence over an interrupt that follows it, and a deliberate interrupt carries
// SshNoError.
bool SshWorker::takeLoss(Failure *failure)
{
    if (m_lossReported || !m_session || sessionAlive())
        return false;
    m_lossReported = true;
    if (m_timedOut)
        *failure = {SshTimeoutError, QStringLiteral("The connection to %1 timed out: no answer for %2 s")
                                         .arg(m_params.host)
                                         .arg(effectiveTimeout(m_params.timeout))};
    else if (m_interrupted)
        *failure = {SshNoError, QStringLiteral("Connection closed")};
    else
        *failure = {SshClosedByServerError, QStringLiteral("The connection to %1 was lost: %2")
                                                .arg(m_params.host, QString::fromUtf8(ssh_get_error(m_session)))};
    return true;
}

QString SshWorker::sessionError(const char *what, const QString &path)
{
    if (m_timedOut)
        return QStringLiteral("%1 %2: timed out").arg(QLatin1String(what), path);
    if (m_interrupted)
        return QStringLiteral("%1 %2: connection closed").arg(QLatin1String(what), path);
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromUtf8(ssh_get_error(m_session)));
}

// Once the session is gone, the last SFTP code says nothing about the cause, so the session's own
// reason is given. Otherwise a text looks like "Cannot remove /tmp/a: no such file".
QString SshWorker::sftpError(sftp_session sftp, const char *what, const QString &path)
{
    if (!sessionAlive())
        return sessionError(what, path);
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, fxText(sftp_get_error(sftp)));
}

// The key must not name an open channel, since its entry is overwritten. The SFTP session is
// stored only after sftp_init has succeeded; on failure the error text is read from it before it
// is freed.
bool SshWorker::openSftp(int key, QString *error)
{
    if (!sessionAlive()) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    sftp_session sftp = sftp_new(m_session);
    if (!sftp) {
        *error = QStringLiteral("Cannot open an SFTP channel: %1").arg(QString::fromUtf8(ssh_get_error(m_session)));
        return false;
    }
    if (sftp_init(sftp) != SSH_OK) {
        *error = sessionAlive() ? QStringLiteral("The server refused SFTP: %1").arg(fxText(sftp_get_error(sftp)))
                                : sessionError("Opening SFTP on", m_params.host);
        sftp_free(sftp);
        return false;
    }
    m_sftp[key] = sftp;
    return true;
}

// An unknown key is ignored, so closing is harmless after a failed openSftp or after teardown.
void SshWorker::closeSftp(int key)
{
    auto it = m_sftp.find(key);
    if (it == m_sftp.end())
        return;
    sftp_free(it->second);
    m_sftp.erase(it);
}

// The SFTP sessions go first because their channels live inside the SSH session. A second call
// finds nothing left to do.
void SshWorker::teardown()
{
    for (auto &entry : m_sftp)
        sftp_free(entry.second);
    m_sftp.clear();
    if (m_session) {
        closeSession(m_session, m_guard);
        m_session = nullptr;
    }
}

// Returns only when the job is finished, and onBatch is called on the worker thread while it runs.
// A key whose channel was never opened or is closed gives the same error as a lost connection.
QString SshWorker::runJob(int key, const JobSpec &spec,
                          const std::function<void(const QList<SftpFileInfo> &)> &onBatch)
{
    auto it = m_sftp.find(key);
    if (it == m_sftp.end() || !sessionAlive())
        return QStringLiteral("Not connected");
    sftp_session sftp = it->second;
    switch (spec.kind) {
    case JobSpec::Upload: return upload(sftp, spec.localPath, spec.remotePath, spec.mode);
    case JobSpec::Download: return download(sftp, spec.remotePath, spec.localPath, spec.mode);
    case JobSpec::UploadDir: return uploadDir(sftp, spec.localPath, spec.remotePath);
    case JobSpec::Remove:
        if (sftp_unlink(sftp, spec.remotePath.toUtf8().constData()) != 0)
            return sftpError(sftp, "Cannot remove", spec.remotePath);
        return {};
    case JobSpec::List: return list(sftp, spec.remotePath, onBatch);
    }
    return QStringLiteral("Unknown job");
}

QString SshWorker::upload(sftp_session sftp, const QString &local, const QString &remote, SftpOverwriteMode mode)
{
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(local, in.errorString());
    // With O_EXCL the server itself refuses an existing file, so no separate check is needed that
    // another client could overtake. O_TRUNC empties the old file, so a shorter upload leaves no
    // tail of it.
    const int flags = O_WRONLY | O_CREAT | (mode == SftpSkipExisting ? O_EXCL : O_TRUNC);
    // Only the owner's execute bit carries over: a local 0700 script is requested as 0755, a 0600
    // file as 0644. The server may narrow this by its umask.
    const mode_t perms = (in.permissions() & QFileDevice::ExeOwner) ? 0755 : 0644;
    sftp_file file = sftp_open(sftp, remote.toUtf8().constData(), flags, perms);
    if (!file)
        return sftpError(sftp, "Cannot create", remote);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    QString error;
    for (;;) {
        // A 150 KiB file goes out in pieces of 64, 64 and 22 KiB. Errors leave the loop with
        // break, not return, so that the remote handle is still closed.
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            error = QStringLiteral("Cannot read %1: %2").arg(local, in.errorString());
            break;
        }
        if (n == 0)
            break;
        // A short write counts as a failure too.
        if (sftp_write(file, buffer.constData(), size_t(n)) != n) {
            error = sftpError(sftp, "Cannot write", remote);
            break;
        }
        // Each finished chunk restarts the stall limit, so a long transfer may take any time as
        // long as it keeps moving.
        touch();
    }
    // The server may report a failed write only on closing. An earlier error is kept, as it is
    // closer to the cause.
    if (sftp_close(file) != SSH_NO_ERROR && error.isEmpty())
        error = sftpError(sftp, "Cannot write", remote);
    return error;
}

QString SshWorker::download(sftp_session sftp, const QString &remote, const QString &local, SftpOverwriteMode mode)
{
    if (mode == SftpSkipExisting && QFileInfo::exists(local))
        return QStringLiteral("%1 exists already").arg(local);
    sftp_file file = sftp_open(sftp, remote.toUtf8().constData(), O_RDONLY, 0);
    if (!file)
        return sftpError(sftp, "Cannot open", remote);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a broken download
    // leaves an existing local file as it was.
    QSaveFile out(local);
    QString error;
    if (!out.open(QIODevice::WriteOnly))
        error = QStringLiteral("Cannot write %1: %2").arg(local, out.errorString());
    QByteArray buffer(kChunk, Qt::Uninitialized);
    while (error.isEmpty()) {
        // A read may bring less than a full buffer before the end of the file; only 0 means the
        // end.
        const ssize_t n = sftp_read(file, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            error = sftpError(sftp, "Cannot read", remote);
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            error = QStringLiteral("Cannot write %1: %2").arg(local, out.errorString());
        touch();
    }
    sftp_close(file);
    // Commit only after a complete read: this is the step that replaces the target, and it can
    // still fail, for instance on a full disk.
    if (error.isEmpty() && !out.commit())
        error = QStringLiteral("Cannot write %1: %2").arg(local, out.errorString());
    if (!error.isEmpty())
        out.cancelWriting();
    return error;
}

// Succeeds when the folder exists already, so a tree can be uploaded over an earlier copy.
QString SshWorker::makeRemoteDir(sftp_session sftp, const QString &remote)
{
    const QByteArray path = remote.toUtf8();
    if (sftp_mkdir(sftp, path.constData(), 0755) == 0)
        return {};
    if (!sessionAlive())
        return sessionError("Cannot create", remote);
    // Servers answer mkdir on an existing path with different codes, so the path itself is looked
    // at. sftp_stat follows links, so a link to a folder is accepted.
    sftp_attributes a = sftp_stat(sftp, path.constData());
    const bool isDir = a && a->type == SSH_FILEXFER_TYPE_DIRECTORY;
    if (a)
        sftp_attributes_free(a);
    return isDir ? QString() : sftpError(sftp, "Cannot create", remote);
}

QString SshWorker::uploadDir(sftp_session sftp, const QString &local, const QString &remoteParent)
{
    const QFileInfo root(local);
    if (!root.isDir())
        return QStringLiteral("%1 is not a folder").arg(local);
    QString parent = remoteParent;
    // "/srv/data//" becomes "/srv/data", while "/" alone is kept.
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    // The folder itself is created below the parent: "photos" sent to "/srv" lands in
    // "/srv/photos", and sent to "/" in "/photos", without a double slash. An empty parent also
    // leads to the root.
    const QString target = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') +
                           QDir(root.absoluteFilePath()).dirName();
    // Folder pairs still to copy, depth first; linked folders are not followed.
    QList<QPair<QString, QString>> pending{{root.absoluteFilePath(), target}};
    while (!pending.isEmpty()) {
        // A folder is created before its entries are sent, so each upload finds its parent. The
        // first error ends the whole job, and what was copied until then stays on the server.
        const auto [from, to] = pending.takeFirst();
        QString error = makeRemoteDir(sftp, to);
        if (!error.isEmpty())
            return error;
        touch();
        const QFileInfoList entries =
            QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QList<QPair<QString, QString>> subDirs;
        for (const QFileInfo &entry : entries) {
            const QString remote = to + QLatin1Char('/') + entry.fileName();
            // isDir and isFile look through links: a linked folder is skipped, which also avoids
            // endless loops, while a linked file is sent with its contents. Broken links, sockets
            // and pipes match neither and are passed over.
            if (entry.isDir()) {
                if (!entry.isSymLink())
                    subDirs.append({entry.absoluteFilePath(), remote});
            } else if (entry.isFile()) {
                error = upload(sftp, entry.absoluteFilePath(), remote, SftpOverwriteExisting);
                if (!error.isEmpty())
                    return error;
            }
        }
        // Subfolders go before the remaining siblings: with a and b pending and x inside a, the
        // order is a, a/x, b.
        pending = subDirs + pending;
    }
    return {};
}

QString SshWorker::list(sftp_session sftp, const QString &remote,
                        const std::function<void(const QList<SftpFileInfo> &)> &onBatch)
{
    sftp_dir dir = sftp_opendir(sftp, remote.toUtf8().constData());
    if (!dir)
        return sftpError(sftp, "Cannot list", remote);
    QList<SftpFileInfo> batch;
    // sftp_readdir returns null both at the end and on an error; sftp_dir_eof tells them apart
    // after the loop.
    while (sftp_attributes a = sftp_readdir(sftp, dir)) {
        touch();
        if (qstrcmp(a->name, ".") != 0 && qstrcmp(a->name, "..") != 0)
            batch.append(toFileInfo(a));
        sftp_attributes_free(a);
        if (batch.size() >= kListBatch) {
            onBatch(batch);
            batch.clear();
        }
    }
    QString error;
    if (!sftp_dir_eof(dir))
        error = sftpError(sftp, "Cannot list", remote);
    sftp_closedir(dir);
    // After an error the last partial batch is dropped, though full batches may have been
    // delivered before. An empty folder succeeds without a call to onBatch.
    if (error.isEmpty() && !batch.isEmpty())
        onBatch(batch);
    return error;
}

} // namespace Internal
} // namespace QSsh
