/*
 * Gives tests a view of a running sshd from outside: fingerprint, log and pid come from files
 * below the folder that VC_SCRATCH names, its processes from /proc. A file that cannot be opened
 * reads as empty, so the helpers then return empty or zero results. sessionProcesses() joins both
 * sources, and signalSessions() acts on its list. waitUntil() keeps Qt events flowing while a
 * condition is awaited.
 */
#include "SshTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>
#include <cstdlib>

namespace SshTest {

namespace {

QByteArray readScratch(const QString &name)
{
    QFile f(QString::fromLocal8Bit(qgetenv("VC_SCRATCH")) + QStringLiteral("/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

int parentOf(int pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // pid (comm) state ppid ...: comm may hold blanks, so read after its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : -1;
}

} // namespace

QString hostKeyFingerprint() { return QString::fromLatin1(readScratch(QStringLiteral("sshd/host_key.sha256"))); }

QString foreignFingerprint()
{
    // 32 bytes are the length of a SHA-256 digest and give 43 base64 characters without padding.
    return QStringLiteral("SHA256:") + QString::fromLatin1(QByteArray(32, '\x5a').toBase64(QByteArray::OmitTrailingEquals));
}

int passwordLogins()
{
    const QByteArray log = readScratch(QStringLiteral("proc/sshd/out.log"));
    return log.count("Accepted password for") + log.count("Failed password for");
}

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Sleeps until an event comes, or the tick: a wait that wakes every millisecond or two
    // beside busy processes of its session starves other sessions (sshd's) for many seconds.
    QTimer tick;
    tick.start(10);
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QList<int> sessionProcesses()
{
    const int listener = readScratch(QStringLiteral("proc/sshd/pid")).toInt();
    QList<int> all;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        if (ok)
            all.append(pid);
    }
    QList<int> found;
    for (int pid : all) {
        // Starting at the parent leaves out the listener itself but finds its children and their
        // descendants. A process that has gone gives -1 and ends the walk; a missing pid file
        // reads as 0, which p > 1 cannot match.
        for (int p = parentOf(pid), depth = 0; p > 1 && depth < 16; p = parentOf(p), ++depth) {
            if (p == listener) {
                found.append(pid);
                break;
            }
        }
    }
    return found;
}

void signalSessions(int sig)
{
    for (int pid : sessionProcesses())
        ::kill(pid, sig);
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed yields the same bytes in each run.
    QRandomGenerator gen(4711);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(gen.generate() & 0xff);
    return bytes;
}

} // namespace SshTest
