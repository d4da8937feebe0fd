// The SFTP client's job queue against the virtual controller's OpenSSH server (root with the
// default controller password).
#include "CSFtpClient.h"
#include "Define.h"
#include "DeskSettings.h"
#include "DeskTestSupport.h"
#include "SshTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace SshTest;

namespace {

// Drives CSFtpClient through real connections and checks both its signals and the files it moves.
// A test queues jobs with ssh, asks for a connection with connectHost and waits until the Recorder
// has seen the signal it needs; then it compares the recorded events with the expected order. The
// server shares the file system with the test, so remote files are prepared and checked with plain
// file access. The Recorder has to be attached before the first call, or early signals would be
// missing from its list.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the missing parent folders first, so callers can name nested paths directly. It returns
// nothing because ASSERT_TRUE can only leave a void function. The file is flushed and closed when
// the function returns, before a job looks at it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

// Every signal of the client, in order, as short texts ("begin 7", "batch 7 100",
// "finished 7 ok 250", "finished 8 fail <error>", "connected", ...).
class Recorder {
public:
    // The connections name no receiver object, so each lambda runs at once in the thread that
    // emits the signal. That keeps the events in the order of emission.
    explicit Recorder(CSFtpClient &c)
    {
        QObject::connect(&c, &CSFtpClient::signalBeginJob, [this](qint64 id) { events << QStringLiteral("begin %1").arg(id); });
        QObject::connect(&c, &CSFtpClient::signalOnChannelFileInfoAvailableFinish,
                         [this](qint64 id, const QList<QSsh::SftpFileInfo> &l) {
                             events << QStringLiteral("batch %1 %2").arg(id).arg(l.size());
                             // Batches of every listing go into one list, whatever their job id.
                             batched += l;
                         });
        QObject::connect(&c, &CSFtpClient::signalFinishedJob,
                         [this](qint64 id, const QList<QSsh::SftpFileInfo> &l, bool ok, const QString &err) {
                             events << (ok ? QStringLiteral("finished %1 ok %2").arg(id).arg(l.size())
                                           : QStringLiteral("finished %1 fail %2").arg(id).arg(err));
                             // The final list is stored for failed jobs too, so an entry here does
                             // not mean success; the event text tells that.
                             lists.insert(id, l);
                         });
        QObject::connect(&c, &CSFtpClient::signalConnected, [this] { events << QStringLiteral("connected"); });
        QObject::connect(&c, &CSFtpClient::signalDisconnected, [this] { events << QStringLiteral("disconnected"); });
        QObject::connect(&c, &CSFtpClient::signalConnectError,
                         [this](const QString &e) { events << QStringLiteral("connect error ") + e; });
    }
    // Matches by prefix, so "finished 1" would count job 10 as well. Ids within one test must not
    // begin with one another if they are counted this way.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix);
        return n;
    }
    // The events that start with one of the prefixes, in order.
    QStringList only(const QStringList &prefixes) const
    {
        QStringList out;
        for (const QString &e : events)
            for (const QString &p : prefixes)
                if (e.startsWith(p)) {
                    out << e;
                    // One match is enough; without the break an event that fits two prefixes would
                    // be listed twice.
                    break;
                }
        return out;
    }

    QStringList events;
    QList<QSsh::SftpFileInfo> batched;
    QHash<qint64, QList<QSsh::SftpFileInfo>> lists;
};

// Gives each test a temporary local folder, removed with the fixture, and a remote folder of its
// own under /tmp. Both are empty when the test body starts, which lets tests check for exact
// folder contents.
class SftpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder carries the name of the running test, so tests do not meet each other's
        // files.
        m_remote = QStringLiteral("/tmp/sftpc-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Nothing is removed after a test, so what an earlier run left behind has to go here
        // before the folder is made again.
        QDir(m_remote).removeRecursively();
        QDir().mkpath(m_remote);
        QDir().mkpath(local(QString()));
    }

    SFtpConnectParam param(const QString &password = DeskSettings::controllerRootPassword()) const
    {
        SFtpConnectParam p;
        p.strHost = kHost;
        p.iPort = 22;
        p.strUserName = QStringLiteral("root");
        p.strPwd = password;
        p.iTimeoutSeconds = 20; // a key exchange under the sanitizers on a busy machine takes seconds
        // The connection is tied to the server's real key. A test that wants a refusal replaces
        // this field after the call.
        p.strHostKey = hostKeyFingerprint();
        return p;
    }

    // Fills in one queue entry. The id comes back in the signals and is how a test tells its jobs
    // apart; listing and removing need no local path and pass an empty one.
    static SFtpOptFile job(SFtpOption opt, qint64 id, const QString &local, const QString &remote)
    {
        SFtpOptFile f;
        f.opt = opt;
        f.id = id;
        f.strLocalPath = local;
        f.strRemotePath = remote;
        return f;
    }

    QString local(const QString &name) const { return m_dir.filePath(QStringLiteral("local/") + name); }

    QTemporaryDir m_dir;
    QString m_remote;
};

// The seven jobs cover each way a job can end: success, silently dropped, failed before it starts
// and failed while running. Job 3 downloads what job 1 uploads, so it can only succeed if the
// queue keeps its order.
TEST_F(SftpClientTest, QueuedJobsRunInOrderOneAtATimeOnceConnected)
{
    CSFtpClient client;
    Recorder rec(client);
    writeAll(local(QStringLiteral("a.bin")), randomBytes(200000));
    writeAll(local(QStringLiteral("dir/x/y.txt")), "y");
    writeAll(m_remote + QStringLiteral("/gone.txt"), "g");

    // Queued before the connection exists; 7 is no operation and is dropped silently.
    client.ssh(job(OPT_UPLOAD, 1, local(QStringLiteral("a.bin")), m_remote + QStringLiteral("/a.bin")));
    client.ssh(job(SFtpOption(7), 2, QString(), QString()));
    client.ssh(job(OPT_DOWNLOAD, 3, local(QStringLiteral("back.bin")), m_remote + QStringLiteral("/a.bin")));
    // The folder itself is created below the remote path, not just its contents: the file arrives
    // as dir/x/y.txt.
    client.ssh(job(OPT_UPLOADDIR, 4, local(QStringLiteral("dir")), m_remote));
    client.ssh(job(OPT_REMOVEFILE, 5, QString(), m_remote + QStringLiteral("/gone.txt")));
    // The local file does not exist, so the job fails while starting: it gets a finished signal
    // but no begin signal.
    client.ssh(job(OPT_UPLOAD, 6, local(QStringLiteral("missing")), m_remote + QStringLiteral("/m")));
    client.ssh(job(OPT_DOWNLOAD, 7, local(QStringLiteral("none")), m_remote + QStringLiteral("/none")));
    // No events are processed between the first job and this call, so the jobs find a connection
    // on its way and are kept.
    client.connectHost(param());

    // Job 7 is the last in the queue, so its end means that the others are done as well.
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 7")) > 0; }));
    EXPECT_EQ(rec.only({QStringLiteral("begin"), QStringLiteral("finished"), QStringLiteral("connected")}),
              (QStringList{"connected", "begin 1", "finished 1 ok 0", "begin 3", "finished 3 ok 0", "begin 4",
                           "finished 4 ok 0", "begin 5", "finished 5 ok 0", "finished 6 fail starting job error",
                           "begin 7", "finished 7 fail Cannot open " + m_remote + "/none: no such file"}));
    EXPECT_EQ(readAll(local(QStringLiteral("back.bin"))), readAll(local(QStringLiteral("a.bin"))));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/dir/x/y.txt")), QByteArray("y"));
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/gone.txt")));
    // The failed download must not leave an empty local file.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("none"))));
}

// The 230 entries must come as batches of 100, 100 and 30, and once more as a whole with the
// finished signal.
TEST_F(SftpClientTest, AListingComesInBatchesAndWholeAtTheEnd)
{
    for (int i = 0; i < 230; ++i)
        writeAll(QStringLiteral("%1/project/p%2").arg(m_remote).arg(i), "");
    CSFtpClient client;
    Recorder rec(client);
    client.connectHost(param());
    // The constant has the value 201, which is the id in the expected texts below.
    client.ssh(job(OPT_LISTDIR, SystemLogExport_OPT_LISTDIR, QString(), m_remote + QStringLiteral("/project")));
    // A follow-up queued from the end of the listing starts too.
    QObject::connect(&client, &CSFtpClient::signalFinishedJob, [&](qint64 id, const QList<QSsh::SftpFileInfo> &, bool, QString) {
        // The check on the id keeps the end of job 202 from queueing another listing without end.
        if (id == SystemLogExport_OPT_LISTDIR)
            client.ssh(job(OPT_LISTDIR, 202, QString(), m_remote));
    });
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 202")) > 0; }));
    EXPECT_EQ(rec.only({QStringLiteral("begin 201"), QStringLiteral("batch 201"), QStringLiteral("finished 201")}),
              (QStringList{"begin 201", "batch 201 100", "batch 201 100", "batch 201 30", "finished 201 ok 230"}));
    QStringList batchedNames, finalNames;
    // The entry of listing 202 is also in the collected batches by now, so only the first 230
    // belong to job 201.
    for (const auto &i : rec.batched.mid(0, 230))
        batchedNames << i.name;
    for (const auto &i : rec.lists.value(201))
        finalNames << i.name;
    // The whole list must hold the same names in the same order as the batches.
    EXPECT_EQ(finalNames, batchedNames);
    // The remote folder holds just the project folder, so the entries for the folder itself and
    // its parent are not reported.
    EXPECT_EQ(rec.lists.value(202).size(), 1);
}

// A second connectHost on a live connection must report the end of the old one before the new one
// is announced, so a listener never sees two connections in a row.
TEST_F(SftpClientTest, ReconnectingClosesTheOldConnectionFirst)
{
    CSFtpClient client;
    Recorder rec(client);
    client.connectHost(param());
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("connected")) == 1; }));
    client.connectHost(param());
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("connected")) == 2; }));
    EXPECT_EQ(rec.events, (QStringList{"connected", "disconnected", "connected"}));
    // The job shows that the queue works on the new connection and is not stuck on the closed one.
    client.ssh(job(OPT_LISTDIR, 9, QString(), m_remote));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 9 ok")) == 1; }));
}

// A lost connection fails the running job and every waiting one: no caller waits for ever.
TEST_F(SftpClientTest, ALostConnectionFailsTheRunningAndEveryWaitingJob)
{
    QFile big(m_remote + QStringLiteral("/big.bin"));
    // Resizing gives 512 MiB without writing any data, which is quick to set up but long enough to
    // transfer that the download is still running when the connection breaks.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(512LL * 1024 * 1024));
    CSFtpClient client;
    Recorder rec(client);
    client.connectHost(param());
    client.ssh(job(OPT_DOWNLOAD, 1, local(QStringLiteral("big.bin")), m_remote + QStringLiteral("/big.bin")));
    client.ssh(job(OPT_LISTDIR, 2, QString(), m_remote));
    client.ssh(job(OPT_LISTDIR, 3, QString(), m_remote));
    // The connection may only be cut once job 1 is running; earlier, the test would see a failed
    // start and not a broken transfer.
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("begin 1")) > 0; }));
    signalSessions(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("disconnected")) > 0; }));
    // The loss is reported once, however many jobs it takes down.
    EXPECT_EQ(rec.count(QStringLiteral("connect error")), 1);
    const QStringList ends = rec.only({QStringLiteral("begin"), QStringLiteral("finished")});
    // Exactly four events are expected: begin 1 and the three ends. Jobs 2 and 3 fail without ever
    // having begun.
    ASSERT_EQ(ends.size(), 4) << ends.join(QLatin1Char('|'));
    // Only the start is compared, as the rest of the text depends on how the transfer broke off.
    EXPECT_TRUE(ends[1].startsWith(QLatin1String("finished 1 fail"))) << ends[1];
    EXPECT_EQ(ends[2], QStringLiteral("finished 2 fail SSH connection closed"));
    EXPECT_EQ(ends[3], QStringLiteral("finished 3 fail SSH connection closed"));
    // Nothing of the broken download is left behind.
    EXPECT_TRUE(QDir(local(QString())).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A new connection serves new jobs.
    client.connectHost(param());
    client.ssh(job(OPT_LISTDIR, 4, QString(), m_remote));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 4 ok")) > 0; }));
}

// A controller whose key is not the accepted one never gets the password; what waited fails.
TEST_F(SftpClientTest, AChangedHostKeyRefusesTheConnectionBeforeTheLogin)
{
    // The count before the attempt is the reference: it must be unchanged after the refusal, which
    // shows that no password login took place.
    const int logins = passwordLogins();
    CSFtpClient client;
    Recorder rec(client);
    client.ssh(job(OPT_LISTDIR, 1, QString(), m_remote));
    client.ssh(job(OPT_UPLOAD, 2, local(QStringLiteral("x")), m_remote + QStringLiteral("/x")));
    SFtpConnectParam changed = param();
    changed.strHostKey = foreignFingerprint();
    client.connectHost(changed);
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 2")) > 0; }));
    ASSERT_FALSE(rec.events.isEmpty());
    EXPECT_TRUE(rec.events.first().contains(QLatin1String("does not match"))) << rec.events.first();
    // The message also names the key the server really presented, so that the user can compare it.
    EXPECT_TRUE(rec.events.first().contains(hostKeyFingerprint())) << rec.events.first();
    EXPECT_EQ(rec.count(QStringLiteral("finished 1 fail SSH connection failed")), 1);
    // Both waiting jobs end without a begin signal, and no connection is ever announced.
    EXPECT_EQ(rec.count(QStringLiteral("begin")), 0);
    EXPECT_EQ(rec.count(QStringLiteral("connected")), 0);
    EXPECT_EQ(passwordLogins(), logins);

    // The accepted key connects.
    client.connectHost(param());
    client.ssh(job(OPT_LISTDIR, 3, QString(), m_remote));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 3 ok")) > 0; }));
}

// A job with no connection up or coming (none asked for, or the last one failed) ends at once
// with the reason: nobody waits for a connection that nothing will make.
TEST_F(SftpClientTest, AJobWithoutAConnectionEndsAtOnceWithTheReason)
{
    CSFtpClient client;
    Recorder rec(client);
    client.ssh(job(OPT_LISTDIR, 1, QString(), m_remote));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 1")) > 0; }));
    // Without any connection attempt the reason differs from the one after a failed attempt, which
    // is checked for job 2 below.
    EXPECT_EQ(rec.only({QStringLiteral("finished")}), QStringList{"finished 1 fail no SSH connection"});

    SFtpConnectParam refused = param();
    refused.iPort = 1; // nothing listens there
    client.connectHost(refused);
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("connect error")) > 0; }));
    client.ssh(job(OPT_LISTDIR, 2, QString(), m_remote));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 2")) > 0; }));
    // The failed attempt is remembered: the job was queued after the error and still gets it as
    // its reason. value(0) gives an empty text if the list is empty, so the check fails instead of
    // crashing.
    EXPECT_TRUE(rec.only({QStringLiteral("finished 2")}).value(0).startsWith(QLatin1String("finished 2 fail SSH connection failed")))
        << rec.events.join(QLatin1Char('|'));

    // A job queued in the same turn as a new connection waits for it.
    client.ssh(job(OPT_LISTDIR, 3, QString(), m_remote));
    client.connectHost(param());
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 3")) > 0; }));
    EXPECT_EQ(rec.count(QStringLiteral("finished 3 ok")), 1) << rec.events.join(QLatin1Char('|'));
}

TEST_F(SftpClientTest, AFailedLoginIsReportedWithoutThePassword)
{
    // The collector is set up before the client, so messages from its construction onwards are
    // searched too.
    DeskTest::MessageCollector log;
    CSFtpClient client;
    Recorder rec(client);
    // A random number makes the password unique, so a hit in an event or a message can only come
    // from this login.
    const QString wrong = QStringLiteral("wrong-%1").arg(QRandomGenerator::global()->generate());
    client.ssh(job(OPT_LISTDIR, 1, QString(), m_remote));
    client.connectHost(param(wrong));
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("connect error")) > 0; }));
    EXPECT_TRUE(rec.events.first().contains(QLatin1String("refused"))) << rec.events.first();
    // The password must appear neither in the texts handed to listeners nor in the log.
    for (const QString &e : rec.events)
        EXPECT_FALSE(e.contains(wrong));
    for (const QString &m : log.messages())
        EXPECT_FALSE(m.contains(wrong));
    EXPECT_EQ(rec.count(QStringLiteral("begin")), 0);
}

// Both calls come from a thread that has no event loop and is gone before anything is waited for.
// The work therefore has to be handed over to the thread that owns the client, which carries it
// out while waitUntil processes events.
TEST_F(SftpClientTest, CallsFromAnotherThreadAreCarriedOutOnTheClientsThread)
{
    CSFtpClient client;
    Recorder rec(client);
    writeAll(local(QStringLiteral("t.txt")), "thread");
    std::thread other([&] {
        // The job comes before the connection on purpose: both calls must arrive in this order and
        // in the same turn, or the job would end for lack of a connection.
        client.ssh(job(OPT_UPLOAD, 5, local(QStringLiteral("t.txt")), m_remote + QStringLiteral("/t.txt")));
        client.connectHost(param());
    });
    other.join();
    ASSERT_TRUE(waitUntil([&] { return rec.count(QStringLiteral("finished 5")) > 0; }));
    EXPECT_EQ(rec.count(QStringLiteral("finished 5 ok")), 1);
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/t.txt")), QByteArray("thread"));
}

} // namespace
