// The SSH/SFTP layer against the virtual controller's OpenSSH server (root password
// "vc-root-pw", see CMakeLists.txt): login, host keys, transfers, listings, and how jobs end
// when the connection stalls, breaks or is closed.
#include "HostKeys.h"
#include "SftpChannel.h"
#include "SshConnection.h"
#include "SshTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <memory>

using namespace QSsh;
using namespace SshTest;

namespace {

const QString kPassword = QStringLiteral("vc-root-pw");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

// A large file that costs nothing to make (a hole), for transfers that are still running
// when the test interferes.
void makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

// One job's outcome as the channel reported it.
struct JobEnd {
    bool ended = false;
    QString error;
    QList<QList<SftpFileInfo>> batches;
};

class SshLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_hostKeys = m_dir.filePath(QStringLiteral("config/host_keys.ini"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("local")));
        m_remote = QStringLiteral("/tmp/sftp-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_remote).removeRecursively();
        QDir().mkpath(m_remote);
    }

    // Generous: a key exchange under the sanitizers on a busy machine takes seconds.
    SshConnectionParameters params(int timeout = 20) const
    {
        SshConnectionParameters p;
        p.host = kHost;
        p.userName = QStringLiteral("root");
        p.password = kPassword;
        p.timeout = timeout;
        p.hostKeyFingerprint = hostKeyFingerprint();
        return p;
    }

    // A connection that is up, or a test failure.
    std::unique_ptr<SshConnection> connectUp(const SshConnectionParameters &p)
    {
        auto c = std::make_unique<SshConnection>(p);
        QSignalSpy up(c.get(), &SshConnection::connected);
        QSignalSpy err(c.get(), &SshConnection::error);
        c->connectToHost();
        EXPECT_TRUE(waitUntil([&] { return up.count() || err.count(); }, 30000));
        EXPECT_EQ(up.count(), 1) << c->errorString();
        EXPECT_EQ(c->state(), SshConnection::Connected);
        return c;
    }

    QSharedPointer<SftpChannel> openChannel(SshConnection &c)
    {
        auto ch = c.createSftpChannel();
        QSignalSpy ready(ch.data(), &SftpChannel::initialized);
        ch->initialize();
        EXPECT_TRUE(waitUntil([&] { return ready.count() > 0; }, 30000));
        EXPECT_EQ(ch->state(), SftpChannel::Initialized);
        return ch;
    }

    // Follows the signals of one job; run() waits for its end.
    void track(SftpChannel *ch, SftpJobId job, JobEnd *end)
    {
        QObject::connect(ch, &SftpChannel::finished, ch, [=](SftpJobId j, const QString &e) {
            if (j == job) {
                end->ended = true;
                end->error = e;
            }
        });
        QObject::connect(ch, &SftpChannel::fileInfoAvailable, ch, [=](SftpJobId j, const QList<SftpFileInfo> &l) {
            if (j == job)
                end->batches.append(l);
        });
    }

    JobEnd run(SftpChannel *ch, SftpJobId job, int timeoutMs = 10000)
    {
        JobEnd end;
        EXPECT_NE(job, SftpInvalidJob);
        if (job == SftpInvalidJob)
            return end;
        track(ch, job, &end);
        EXPECT_TRUE(waitUntil([&] { return end.ended; }, timeoutMs));
        return end;
    }

    QString local(const QString &name) const { return m_dir.filePath(QStringLiteral("local/") + name); }

    QTemporaryDir m_dir;
    QString m_hostKeys;
    QString m_remote;
};

// Keys are recorded per controller identity: a new identity is taken as it is, the same key
// again passes, another key for a known identity is a change; identities of any characters.
TEST_F(SshLayerTest, TheRecordKeepsOneKeyPerIdentity)
{
    ASSERT_FALSE(hostKeyFingerprint().isEmpty());
    QString error;
    const QString seen = HostKeys::probe(kHost, 22, 5, &error);
    EXPECT_EQ(seen, hostKeyFingerprint()) << error;

    const QString identities[] = {QStringLiteral("CAB-0042"), QStringLiteral("192.168.5.1"),
                                  QStringLiteral("a/b\\c=d;[e] 控制柜")};
    for (const QString &id : identities) {
        SCOPED_TRACE(id.toStdString());
        QString before = QStringLiteral("untouched");
        EXPECT_EQ(HostKeys::judge(id, seen, &before, m_hostKeys), HostKeys::New);
        EXPECT_TRUE(before.isEmpty());
        ASSERT_TRUE(HostKeys::record(id, seen, m_hostKeys));
        EXPECT_EQ(HostKeys::judge(id, seen, nullptr, m_hostKeys), HostKeys::Same);
        EXPECT_EQ(HostKeys::judge(id, foreignFingerprint(), &before, m_hostKeys), HostKeys::Changed);
        EXPECT_EQ(before, seen);
    }
    // Replacing one identity's key leaves the others alone.
    ASSERT_TRUE(HostKeys::record(identities[0], foreignFingerprint(), m_hostKeys));
    EXPECT_EQ(HostKeys::recorded(identities[0], m_hostKeys), foreignFingerprint());
    EXPECT_EQ(HostKeys::recorded(identities[1], m_hostKeys), seen);
    EXPECT_EQ(HostKeys::recorded(identities[2], m_hostKeys), seen);
    EXPECT_TRUE(HostKeys::recorded(QStringLiteral("CAB-0043"), m_hostKeys).isEmpty());

    // A connection made with the accepted key logs in; the probe logged in nowhere.
    const int logins = passwordLogins();
    connectUp(params()).reset();
    EXPECT_EQ(passwordLogins(), logins + 1);
}

// Probes, refused logins and closed connections leave nothing open: the server would otherwise
// hold an unauthenticated session for each until its login grace time ran out.
TEST_F(SshLayerTest, NoSessionOutlivesItsConnection)
{
    QString error;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(HostKeys::probe(kHost, 22, 5, &error).isEmpty()) << error;
    SshConnectionParameters wrong = params();
    wrong.password = QStringLiteral("not-it");
    SshConnection refused(wrong);
    QSignalSpy err(&refused, &SshConnection::error);
    refused.connectToHost();
    ASSERT_TRUE(waitUntil([&] { return err.count() > 0; }));
    connectUp(params()).reset();
    EXPECT_TRUE(waitUntil([] { return sessionProcesses().isEmpty(); }, 20000)) << sessionProcesses().size();
}

TEST_F(SshLayerTest, ConnectionFailuresAreReportedWithTheirKind)
{
    QTcpServer silent; // accepts the connection and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    struct Case {
        const char *name;
        QString hostKey;
        QString password;
        quint16 port;
        SshError expected;
        const char *textPart;
        int logins;  // password logins the server saw
        int timeout; // seconds: short only where the time-out is what is tested
    };
    const Case cases[] = {
        {"changed host key", foreignFingerprint(), kPassword, 22, SshHostKeyError, "does not match", 0, 20},
        {"no key accepted", QString(), kPassword, 22, SshHostKeyError, "No host key", 0, 20},
        {"wrong password", hostKeyFingerprint(), QStringLiteral("not-it"), 22, SshAuthenticationError, "refused", 1, 20},
        {"nothing listens", hostKeyFingerprint(), kPassword, 1, SshSocketError, "Cannot connect", 0, 20},
        {"silent server", hostKeyFingerprint(), kPassword, silent.serverPort(), SshTimeoutError, "Timed out", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int logins = passwordLogins();
        SshConnectionParameters p = params(c.timeout);
        p.hostKeyFingerprint = c.hostKey;
        p.password = c.password;
        p.port = c.port;
        SshConnection conn(p);
        QSignalSpy up(&conn, &SshConnection::connected);
        QSignalSpy err(&conn, &SshConnection::error);
        QSignalSpy down(&conn, &SshConnection::disconnected);
        QElapsedTimer t;
        t.start();
        conn.connectToHost();
        // Bounded: the silent server would otherwise be waited for without end.
        ASSERT_TRUE(waitUntil([&] { return err.count() > 0; }, 60000));
        EXPECT_LT(t.elapsed(), c.timeout * 1000 + 20000);
        EXPECT_EQ(up.count(), 0);
        EXPECT_EQ(down.count(), 0);
        EXPECT_EQ(conn.state(), SshConnection::Unconnected);
        EXPECT_EQ(err.at(0).at(0).value<SshError>(), c.expected) << conn.errorString();
        EXPECT_TRUE(conn.errorString().contains(QLatin1String(c.textPart))) << conn.errorString();
        // A refused key never gets the password.
        EXPECT_TRUE(waitUntil([&] { return passwordLogins() == logins + c.logins; })) << passwordLogins() - logins;
    }
}

TEST_F(SshLayerTest, FilesGoUpAndComeBackByteForByte)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    const QByteArray big = randomBytes(5 * 1024 * 1024 + 17);
    writeAll(local(QStringLiteral("big.bin")), big);
    writeAll(local(QStringLiteral("empty.bin")), {});

    QElapsedTimer t;
    t.start();
    JobEnd up = run(ch.data(), ch->uploadFile(local(QStringLiteral("big.bin")), m_remote + QStringLiteral("/big.bin"),
                                              SftpOverwriteExisting));
    EXPECT_EQ(up.error, QString());
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/big.bin")), big);
    JobEnd down = run(ch.data(), ch->downloadFile(m_remote + QStringLiteral("/big.bin"), local(QStringLiteral("back.bin")),
                                                  SftpOverwriteExisting));
    EXPECT_EQ(down.error, QString());
    EXPECT_EQ(readAll(local(QStringLiteral("back.bin"))), big);
    // A bound generous enough for a loaded machine: a transfer that has stopped moving fails it.
    EXPECT_LT(t.elapsed(), 20000);

    // An empty file, and overwriting a longer one with it.
    EXPECT_EQ(run(ch.data(), ch->uploadFile(local(QStringLiteral("empty.bin")), m_remote + QStringLiteral("/big.bin"),
                                            SftpOverwriteExisting))
                  .error,
              QString());
    EXPECT_EQ(QFileInfo(m_remote + QStringLiteral("/big.bin")).size(), 0);
    // Skip mode refuses to replace.
    EXPECT_FALSE(run(ch.data(), ch->uploadFile(local(QStringLiteral("empty.bin")), m_remote + QStringLiteral("/big.bin"),
                                               SftpSkipExisting))
                     .error.isEmpty());
    EXPECT_TRUE(up.batches.isEmpty());
}

TEST_F(SshLayerTest, FailedJobsSayWhyAndLeaveLocalFilesAlone)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    writeAll(local(QStringLiteral("a.txt")), "alpha");
    writeAll(local(QStringLiteral("keep.txt")), "precious");

    // Refused at once: nothing to upload, no folder to download into.
    EXPECT_EQ(ch->uploadFile(local(QStringLiteral("missing")), m_remote + QStringLiteral("/x"), SftpOverwriteExisting),
              SftpInvalidJob);
    EXPECT_EQ(ch->downloadFile(m_remote + QStringLiteral("/x"), local(QStringLiteral("no/such/dir/x")),
                               SftpOverwriteExisting),
              SftpInvalidJob);
    EXPECT_EQ(ch->uploadDir(local(QStringLiteral("a.txt")), m_remote), SftpInvalidJob);

    struct Case {
        const char *name;
        std::function<SftpJobId()> start;
        const char *textPart;
    };
    const Case cases[] = {
        {"upload into a missing folder",
         [&] { return ch->uploadFile(local(QStringLiteral("a.txt")), m_remote + QStringLiteral("/no/a.txt"), SftpOverwriteExisting); },
         "no such file"},
        {"download of a missing file",
         [&] { return ch->downloadFile(m_remote + QStringLiteral("/none"), local(QStringLiteral("keep.txt")), SftpOverwriteExisting); },
         "no such file"},
        {"remove of a missing file", [&] { return ch->removeFile(m_remote + QStringLiteral("/none")); }, "no such file"},
        {"list of a missing folder", [&] { return ch->listDirectory(m_remote + QStringLiteral("/none")); }, "no such file"},
        {"upload over a folder",
         [&] { return ch->uploadFile(local(QStringLiteral("a.txt")), m_remote, SftpOverwriteExisting); }, "Cannot create"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JobEnd end = run(ch.data(), c.start());
        EXPECT_TRUE(end.error.contains(QLatin1String(c.textPart))) << end.error;
    }
    // The failed download did not touch the file it would have replaced, and left no other.
    EXPECT_EQ(readAll(local(QStringLiteral("keep.txt"))), QByteArray("precious"));
    EXPECT_EQ(QDir(local(QString())).entryList(QDir::Files).size(), 2);
    // The channel is still usable.
    EXPECT_EQ(run(ch.data(), ch->uploadFile(local(QStringLiteral("a.txt")), m_remote + QStringLiteral("/a.txt"),
                                            SftpOverwriteExisting))
                  .error,
              QString());
}

TEST_F(SshLayerTest, FolderUploadListingAndRemoval)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    const QString tree = local(QStringLiteral("proj"));
    writeAll(tree + QStringLiteral("/top.txt"), "top");
    writeAll(tree + QStringLiteral("/sub/deep/leaf.bin"), randomBytes(70000));
    writeAll(tree + QStringLiteral("/.hidden"), "h");
    QDir().mkpath(tree + QStringLiteral("/emptydir"));
    QFile::setPermissions(tree + QStringLiteral("/top.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The target exists partly already: existing folders are used as they are.
    QDir().mkpath(m_remote + QStringLiteral("/proj/sub"));

    EXPECT_EQ(run(ch.data(), ch->uploadDir(tree, m_remote + QStringLiteral("/"))).error, QString());
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/proj/top.txt")), QByteArray("top"));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/proj/sub/deep/leaf.bin")), readAll(tree + QStringLiteral("/sub/deep/leaf.bin")));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/proj/.hidden")), QByteArray("h"));
    EXPECT_TRUE(QFileInfo(m_remote + QStringLiteral("/proj/emptydir")).isDir());
    EXPECT_TRUE(QFileInfo(m_remote + QStringLiteral("/proj/top.txt")).isExecutable());

    // 250 entries arrive in several batches that together hold each entry once.
    for (int i = 0; i < 248; ++i)
        writeAll(QStringLiteral("%1/many/f%2").arg(m_remote).arg(i, 3, 10, QLatin1Char('0')), QByteArray(i, 'x'));
    QDir().mkpath(m_remote + QStringLiteral("/many/d1"));
    QFile::link(m_remote + QStringLiteral("/many/f001"), m_remote + QStringLiteral("/many/link"));
    const JobEnd listing = run(ch.data(), ch->listDirectory(m_remote + QStringLiteral("/many")));
    EXPECT_EQ(listing.error, QString());
    EXPECT_GE(listing.batches.size(), 2);
    QHash<QString, SftpFileInfo> byName;
    for (const auto &batch : listing.batches)
        for (const SftpFileInfo &info : batch) {
            EXPECT_FALSE(byName.contains(info.name)) << info.name;
            byName.insert(info.name, info);
        }
    EXPECT_EQ(byName.size(), 250);
    EXPECT_FALSE(byName.contains(QStringLiteral(".")));
    EXPECT_EQ(byName.value(QStringLiteral("f007")).type, FileTypeRegular);
    EXPECT_TRUE(byName.value(QStringLiteral("f007")).sizeValid);
    EXPECT_EQ(byName.value(QStringLiteral("f007")).size, 7u);
    EXPECT_TRUE(byName.value(QStringLiteral("f007")).permissions & QFileDevice::ReadOwner);
    EXPECT_EQ(byName.value(QStringLiteral("d1")).type, FileTypeDirectory);
    EXPECT_EQ(byName.value(QStringLiteral("link")).type, FileTypeOther);

    EXPECT_EQ(run(ch.data(), ch->removeFile(m_remote + QStringLiteral("/many/f000"))).error, QString());
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/many/f000")));
}

TEST_F(SshLayerTest, JobsRunOneAfterAnotherInTheirOrder)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    writeAll(local(QStringLiteral("v1")), "one");
    writeAll(local(QStringLiteral("v2")), "two");
    QList<SftpJobId> ends;
    QObject::connect(ch.data(), &SftpChannel::finished, [&](SftpJobId j, const QString &) { ends.append(j); });
    const QString target = m_remote + QStringLiteral("/v");
    const SftpJobId a = ch->uploadFile(local(QStringLiteral("v1")), target, SftpOverwriteExisting);
    const SftpJobId b = ch->uploadFile(local(QStringLiteral("v2")), target, SftpOverwriteExisting);
    const SftpJobId c = ch->downloadFile(target, local(QStringLiteral("got")), SftpOverwriteExisting);
    ASSERT_TRUE(waitUntil([&] { return ends.size() == 3; }));
    EXPECT_EQ(ends, (QList<SftpJobId>{a, b, c}));
    EXPECT_EQ(readAll(local(QStringLiteral("got"))), QByteArray("two"));
}

// The server stops answering in the middle of a transfer: the job ends with an error after
// about the time-out, and the connection reports the time-out and goes down.
TEST_F(SshLayerTest, AStalledServerEndsTheJobAfterTheTimeOut)
{
    // Short enough to wait for, long enough for the login on a busy machine.
    auto conn = connectUp(params(8));
    auto ch = openChannel(*conn);
    makeSparse(m_remote + QStringLiteral("/big.bin"), 256 * 1024 * 1024);
    QSignalSpy err(conn.get(), &SshConnection::error);
    QSignalSpy down(conn.get(), &SshConnection::disconnected);
    QSignalSpy closed(ch.data(), &SftpChannel::closed);

    JobEnd end;
    const SftpJobId job = ch->downloadFile(m_remote + QStringLiteral("/big.bin"), local(QStringLiteral("big.bin")),
                                           SftpOverwriteExisting);
    track(ch.data(), job, &end);
    signalSessions(SIGSTOP);
    const bool ended = waitUntil([&] { return end.ended && down.count() > 0; }, 60000);
    signalSessions(SIGCONT);
    ASSERT_TRUE(ended) << "the stalled job did not end within a minute";
    EXPECT_TRUE(end.error.contains(QLatin1String("timed out"))) << end.error;
    ASSERT_EQ(err.count(), 1);
    EXPECT_EQ(err.at(0).at(0).value<SshError>(), SshTimeoutError);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(conn->state(), SshConnection::Unconnected);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("big.bin"))));
}

// The descriptors another part of the program opens while a lost connection is taken down:
// socket pairs that take the lowest free numbers, among them the one libssh closed when the
// connection broke.
class DescriptorsOfOthers {
public:
    void open()
    {
        for (int i = 0; i < 8; ++i) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0)
                m_pairs.push_back({pair[0], pair[1]});
        }
    }
    ~DescriptorsOfOthers()
    {
        for (const auto &p : m_pairs) {
            ::close(p.first);
            ::close(p.second);
        }
    }
    // The pairs whose descriptors were closed or shut down by someone else.
    int harmed() const
    {
        int harmed = 0;
        for (const auto &p : m_pairs) {
            char c = 0;
            const bool ok = ::fcntl(p.first, F_GETFD) >= 0 && ::fcntl(p.second, F_GETFD) >= 0
                            && ::send(p.first, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1
                            && ::recv(p.second, &c, 1, MSG_DONTWAIT) == 1 && c == 'x';
            harmed += ok ? 0 : 1;
        }
        return harmed;
    }
    int count() const { return int(m_pairs.size()); }

private:
    std::vector<std::pair<int, int>> m_pairs;
};

// The connection breaks: the running job ends first, then the connection. The descriptor number
// of the broken connection may already serve another part of the program by the time the
// connection is taken down: nothing of that is shut down or closed.
TEST_F(SshLayerTest, ALostConnectionEndsTheRunningJobThenTheConnection)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    makeSparse(m_remote + QStringLiteral("/big.bin"), 256 * 1024 * 1024);
    QStringList order;
    DescriptorsOfOthers others;
    QObject::connect(ch.data(), &SftpChannel::finished, [&](SftpJobId, const QString &) {
        order << "finished";
        others.open();
    });
    QObject::connect(ch.data(), &SftpChannel::closed, [&] { order << "closed"; });
    QObject::connect(conn.get(), &SshConnection::error, [&](SshError e) {
        order << (e == SshClosedByServerError ? "error(closed by server)" : "error(other)");
    });
    QObject::connect(conn.get(), &SshConnection::disconnected, [&] { order << "disconnected"; });

    ch->downloadFile(m_remote + QStringLiteral("/big.bin"), local(QStringLiteral("big.bin")), SftpOverwriteExisting);
    signalSessions(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return order.contains(QStringLiteral("disconnected")); }));
    EXPECT_EQ(order, (QStringList{"finished", "error(closed by server)", "closed", "disconnected"}));
    // Later jobs are refused.
    EXPECT_EQ(ch->removeFile(m_remote + QStringLiteral("/big.bin")), SftpInvalidJob);
    ch.reset();
    conn.reset(); // the session's thread ends and lets go of its socket
    ASSERT_EQ(others.count(), 8);
    EXPECT_EQ(others.harmed(), 0);
}

TEST_F(SshLayerTest, ClosingTheConnectionEndsRunningJobsAtOnce)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    makeSparse(m_remote + QStringLiteral("/big.bin"), 256 * 1024 * 1024);
    QStringList order;
    QObject::connect(ch.data(), &SftpChannel::finished, [&](SftpJobId, const QString &e) { order << "finished: " + e; });
    QObject::connect(ch.data(), &SftpChannel::closed, [&] { order << "closed"; });
    QObject::connect(conn.get(), &SshConnection::disconnected, [&] { order << "disconnected"; });
    ch->downloadFile(m_remote + QStringLiteral("/big.bin"), local(QStringLiteral("big.bin")), SftpOverwriteExisting);

    QElapsedTimer t;
    t.start();
    conn->disconnectFromHost();
    EXPECT_EQ(order, (QStringList{"finished: Connection closed", "closed", "disconnected"}));
    conn.reset(); // joins the session's thread
    // The order above shows the jobs ended inside the call; the join does not wait for the transfer.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("big.bin"))));
}

TEST_F(SshLayerTest, ChannelCloseAndReconnect)
{
    auto conn = connectUp(params());
    auto ch = openChannel(*conn);
    QSignalSpy closed(ch.data(), &SftpChannel::closed);
    ch->closeChannel();
    ASSERT_TRUE(waitUntil([&] { return closed.count() > 0; }));
    EXPECT_EQ(ch->state(), SftpChannel::Closed);
    EXPECT_EQ(ch->listDirectory(m_remote), SftpInvalidJob);

    // The same connection object can be taken down and brought up again.
    QSignalSpy up(conn.get(), &SshConnection::connected);
    conn->disconnectFromHost();
    conn->connectToHost();
    ASSERT_TRUE(waitUntil([&] { return up.count() > 0; }));
    auto again = openChannel(*conn);
    EXPECT_EQ(run(again.data(), again->listDirectory(m_remote)).error, QString());
}

} // namespace
