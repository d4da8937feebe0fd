// The plink/pscp runner against the real PuTTY programs and the virtual controller's OpenSSH
// server (root with the default controller password).
#include "DeskTestSupport.h"
#include "HostKeys.h"
#include "PlinkCmd.h"
#include "SshTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SshTest;

namespace {

using UploadPairs = QList<QPair<QStringList, QString>>;
using DownloadPairs = QList<QPair<QString, QString>>;

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look alike
// here. Comparing with non-empty expected bytes tells them apart, and absence is checked with
// QFileInfo::exists instead.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing creates the file but not its folders, so nested names such as
    // ctl/pkg/lib/x.so need their parents made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A fatal assertion leaves only this helper: the test is marked as failed but goes on running
    // in the caller.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

// Gives each test a fresh runner set up for the controller, a temporary folder for local files and
// a remote folder under /tmp. The remote side is on the same file system as the test, so tests
// prepare and check it with plain file calls instead of going through the runner.
class PlinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder and both program paths.
        ASSERT_TRUE(m_dir.isValid());
        m_remote = QStringLiteral("/tmp/plink-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name comes from the test name and is the same in every run. Removing it first
        // keeps a file left by an earlier run from satisfying, or spoiling, a check on what was
        // copied.
        QDir(m_remote).removeRecursively();
        QDir().mkpath(m_remote);
        // Only the address, key and program paths are set. User, password and time limits keep the
        // runner's own defaults unless a test changes them.
        m_run.m_strIp = kHost;
        m_run.m_strHostKey = hostKeyFingerprint();
        m_run.m_strPlink = PlinkCmd::findPlink(QCoreApplication::applicationDirPath());
        m_run.m_strPscp = PlinkCmd::findPscp(QCoreApplication::applicationDirPath());
        ASSERT_FALSE(m_run.m_strPlink.isEmpty());
        ASSERT_FALSE(m_run.m_strPscp.isEmpty());
    }

    // Only builds the path; the local folder itself exists once writeAll or mkpath has made it. An
    // empty name gives the folder with a trailing slash.
    QString local(const QString &name) const { return m_dir.filePath(QStringLiteral("local/") + name); }

    // Runs execCmd and returns everything the program printed once it has ended; *ok receives
    // the outcome the end told.
    static QString command(PlinkCmd &run, const QString &cmd, bool *ok = nullptr, int timeoutMs = 60000)
    {
        QString out;
        // Spy and connection are both in place before execCmd, so neither output nor the end can
        // be missed.
        QSignalSpy done(&run, &PlinkCmd::signalFinishedCmd);
        auto c = QObject::connect(&run, &PlinkCmd::signalRead, [&](const QString &s) { out += s; });
        run.execCmd(cmd);
        EXPECT_TRUE(waitUntil([&] { return done.count() > 0; }, timeoutMs)) << cmd;
        // The lambda writes to a local variable by reference. Left connected, output of a later
        // call on the same runner would write to a string that no longer exists.
        QObject::disconnect(c);
        // If the wait ran out there is no emission to read, so the outcome is false. The first
        // argument of the first emission is the success flag.
        if (ok)
            *ok = !done.isEmpty() && done.first().first().toBool();
        return out;
    }
    QString command(const QString &cmd, bool *ok = nullptr) { return command(m_run, cmd, ok); }

    // Waits for the end of a transfer call and returns its outcome.
    static bool outcome(QSignalSpy &spy)
    {
        // The spy must be made before the call is started. A timeout returns false but also
        // records a failure here, so a test that expects false does not pass on a call that never
        // ended.
        EXPECT_TRUE(waitUntil([&] { return spy.count() > 0; }, 30000));
        return !spy.isEmpty() && spy.first().first().toBool();
    }

    // Declared before the runner and therefore destroyed after it: the local files outlive m_run.
    QTemporaryDir m_dir;
    QString m_remote;
    PlinkCmd m_run;
    // Searched by the tests for what the runner logs, such as standard error and the argument
    // list.
    DeskTest::MessageCollector m_log;
};

// The second command shows that the text arrives unaltered: unquoted $x splits into a and b,
// quoted it stays one word, and printf repeats its format for each, which gives a|b|a b|.
TEST_F(PlinkTest, CommandOutputReachesTheCaller)
{
    bool ok = false;
    EXPECT_EQ(command(QStringLiteral("echo one; echo two >&2; echo three"), &ok), QStringLiteral("one\nthree\n"));
    EXPECT_TRUE(ok);
    // The controller's shell reads the command: quoting and expansion are its own.
    EXPECT_EQ(command(QStringLiteral("x='a b'; printf '%s|' $x \"$x\""), &ok), QStringLiteral("a|b|a b|"));
    EXPECT_TRUE(ok);
    // Standard error went to the log, not to the signal.
    EXPECT_TRUE(m_log.contains(QStringLiteral("two")));
    EXPECT_EQ(m_run.processCount(), 0);
}

// Only the accepted key is taken: another key, or none, ends every program before it logs in.
TEST_F(PlinkTest, AHostKeyOtherThanTheAcceptedOneStopsEveryProgramBeforeItLogsIn)
{
    // The command would create this file, so its absence after the loop shows that the command ran
    // under none of the three keys.
    const QString marker = m_remote + QStringLiteral("/ran");
    writeAll(local(QStringLiteral("a.txt")), "a");
    // A well-formed key of another host, no key at all, and a value that would read as an option
    // if it were passed on unchecked.
    for (const QString &key : {foreignFingerprint(), QString(), QStringLiteral("-proxycmd=x")}) {
        SCOPED_TRACE(key.toStdString());
        // Taken anew for each key and compared after both the command and the upload, so a
        // password login by either program shows.
        const int logins = passwordLogins();
        m_run.m_strHostKey = key;
        // Starts as true so that the false expected below has to come from the call.
        bool ok = true;
        command(QStringLiteral("touch ") + marker, &ok);
        EXPECT_FALSE(ok);
        QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);
        m_run.execUploadFile({{{local(QStringLiteral("a.txt"))}, m_remote}});
        EXPECT_FALSE(outcome(up));
        EXPECT_EQ(passwordLogins(), logins);
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/a.txt")));
}

// A runner made before any connect takes the key accepted at the latest connect.
TEST_F(PlinkTest, WithoutAKeyOfItsOwnTheRunnerTakesTheAcceptedOne)
{
    PlinkCmd run;
    run.m_strIp = kHost;
    run.m_strPlink = m_run.m_strPlink;
    // The test only means something if a new runner has no key of its own.
    ASSERT_TRUE(run.m_strHostKey.isEmpty());
    // Nothing has been accepted yet, so the first command must fail. The same runner then succeeds
    // without being touched, which shows that the accepted key is looked up at the call and not
    // when the runner is made.
    bool ok = true;
    command(run, QStringLiteral("true"), &ok);
    EXPECT_FALSE(ok);
    QSsh::HostKeys::setAccepted(hostKeyFingerprint());
    EXPECT_EQ(command(run, QStringLiteral("echo accepted"), &ok), QStringLiteral("accepted\n"));
    EXPECT_TRUE(ok);
    // The accepted key is shared by the whole process. Left set, it would stand in for the empty
    // key that the previous test expects to fail, for instance when tests are repeated or
    // shuffled.
    QSsh::HostKeys::setAccepted(QString());
}

TEST_F(PlinkTest, UploadStartsOneProgramPerPairWithFilesAndEndsOnce)
{
    writeAll(local(QStringLiteral("fw/servo.bin")), randomBytes(300000));
    writeAll(local(QStringLiteral("fw/io.bin")), "io");
    writeAll(local(QStringLiteral("ctl/pkg/run.sh")), "#!/bin/sh\n");
    writeAll(local(QStringLiteral("ctl/pkg/lib/x.so")), "x");
    QDir().mkpath(m_remote + QStringLiteral("/slave"));
    QDir().mkpath(m_remote + QStringLiteral("/control"));
    QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);

    // Three pairs, of which the middle one names no files: two programs start, and the kernel
    // folder is not created. The last pair names a folder, which arrives whole under its own name,
    // as control/pkg.
    const UploadPairs pairs{{{local(QStringLiteral("fw/servo.bin")), local(QStringLiteral("fw/io.bin"))}, m_remote + QStringLiteral("/slave")},
                            {{}, m_remote + QStringLiteral("/kernel")},
                            {{local(QStringLiteral("ctl/pkg"))}, m_remote + QStringLiteral("/control")}};
    m_run.execUploadFile(pairs);
    // Read before any event is processed: the programs count as running as soon as the call
    // returns.
    EXPECT_EQ(m_run.processCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return up.count() > 0; }));
    EXPECT_EQ(m_run.processCount(), 0);
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/slave/servo.bin")), readAll(local(QStringLiteral("fw/servo.bin"))));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/slave/io.bin")), QByteArray("io"));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/control/pkg/lib/x.so")), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/kernel")));
    EXPECT_TRUE(up.first().first().toBool());
    // Only once, also when nothing else comes.
    QCoreApplication::processEvents();
    EXPECT_EQ(up.count(), 1);

    // One copy that fails fails the call, whatever the others did.
    QSignalSpy again(&m_run, &PlinkCmd::signalFinishedUploadFile);
    // The first copy can succeed, the second has no target folder. The single end must still
    // report failure.
    m_run.execUploadFile({{{local(QStringLiteral("fw/io.bin"))}, m_remote + QStringLiteral("/slave")},
                          {{local(QStringLiteral("fw/io.bin"))}, m_remote + QStringLiteral("/no/such/folder")}});
    EXPECT_FALSE(outcome(again));
    EXPECT_EQ(again.count(), 1);
}

TEST_F(PlinkTest, DownloadSkipsIncompletePairsAndCopiesFoldersWhole)
{
    writeAll(m_remote + QStringLiteral("/PraxaServer/PraxaServer.log"), "log line\n");
    writeAll(m_remote + QStringLiteral("/PraxaServer/control/version.json"), "{}");
    writeAll(m_remote + QStringLiteral("/one.txt"), "1");
    // Nothing has been written locally in this test, so the folder that receives the copies has to
    // be made first.
    QDir().mkpath(local(QString()));
    QSignalSpy down(&m_run, &PlinkCmd::signalFinishedDownloadFile);
    // The second pair lacks a local path and the third a remote one. Both are skipped without
    // failing the call, which leaves two programs.
    m_run.execDownloadFile({{m_remote + QStringLiteral("/PraxaServer"), local(QString())},
                            {m_remote + QStringLiteral("/one.txt"), QString()},
                            {QString(), local(QStringLiteral("x"))},
                            {m_remote + QStringLiteral("/one.txt"), local(QStringLiteral("one.txt"))}});
    EXPECT_EQ(m_run.processCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return down.count() > 0; }));
    EXPECT_EQ(readAll(local(QStringLiteral("PraxaServer/PraxaServer.log"))), QByteArray("log line\n"));
    EXPECT_EQ(readAll(local(QStringLiteral("PraxaServer/control/version.json"))), QByteArray("{}"));
    EXPECT_EQ(readAll(local(QStringLiteral("one.txt"))), QByteArray("1"));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("x"))));
    EXPECT_TRUE(down.first().first().toBool());
    // Gives a second end, if one were queued, the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(down.count(), 1);

    // A remote file that is not there fails the call.
    QSignalSpy missing(&m_run, &PlinkCmd::signalFinishedDownloadFile);
    m_run.execDownloadFile({{m_remote + QStringLiteral("/none.txt"), local(QStringLiteral("none.txt"))}});
    EXPECT_FALSE(outcome(missing));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("none.txt"))));
}

// The controller's loopback held to a narrow, steady rate for the lifetime of the object (a
// token bucket small enough that the bytes flow evenly, on packets of an Ethernet's size): a copy
// then hands its last bytes to the connection long before they arrive.
class NarrowLink {
public:
    // The smaller packet size comes first because a full loopback packet of 64 KiB would not fit
    // the 16 KiB bucket. At 2 Mbit/s, or 250000 bytes a second, the 5 s of latency allow a queue
    // of about 1.25 MB, more than the 1 MiB the test copies, so data waits there instead of being
    // dropped.
    NarrowLink()
    {
        m_up = run(QStringLiteral("ip"), QStringLiteral("link set lo mtu 1500"))
               && run(QStringLiteral("tc"), QStringLiteral("qdisc add dev lo root tbf rate 2mbit burst 16kb latency 5s"));
    }
    // Runs both commands whatever the constructor managed, and also when an assertion leaves the
    // test early. Without it the loopback would stay slow for everything that follows. 65536 is
    // the usual packet size of the Linux loopback.
    ~NarrowLink()
    {
        run(QStringLiteral("tc"), QStringLiteral("qdisc del dev lo root"));
        run(QStringLiteral("ip"), QStringLiteral("link set lo mtu 65536"));
    }
    bool up() const { return m_up; }

private:
    static bool run(const QString &program, const QString &args)
    {
        // The arguments are split at single spaces, so none of them may contain one. A program
        // that cannot be started, takes over 10 s or exits with an error counts as failed.
        QProcess p;
        p.start(program, args.split(QLatin1Char(' ')));
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool m_up = false;
};

// pscp prints 100% once its last bytes are handed over and nothing more until the controller has
// taken them in: that silence is no hang while the connection still moves bytes.
TEST_F(PlinkTest, ASilentCopyWhoseConnectionStillMovesBytesIsNotEndedByTheIdleLimit)
{
    // 1 MiB at 250000 bytes a second takes a little over 4 s, which leaves room for a silence
    // longer than the 1.5 s idle limit.
    const QByteArray bytes = randomBytes(1 << 20);
    writeAll(local(QStringLiteral("project.tar.gz")), bytes);
    NarrowLink link;
    ASSERT_TRUE(link.up()) << "ip and tc could not narrow the loopback";
    m_run.m_iIdleTimeoutMs = 1500;
    QElapsedTimer clock, sinceOutput;
    qint64 longestSilence = 0;
    QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);
    // restart() returns the time since the previous output and starts the next measurement, so the
    // largest gap between two outputs is kept.
    auto c = QObject::connect(&m_run, &PlinkCmd::signalRead, [&](const QString &) {
        longestSilence = qMax(longestSilence, sinceOutput.restart());
    });
    clock.start();
    sinceOutput.start();
    m_run.execUploadFile({{{local(QStringLiteral("project.tar.gz"))}, m_remote}});
    ASSERT_TRUE(waitUntil([&] { return up.count() > 0; }, 60000)) << "the copy did not end within a minute";
    // The gap between the last output and the end has no output to close it, so it is added here.
    // It is the one this test is about.
    longestSilence = qMax(longestSilence, sinceOutput.elapsed());
    QObject::disconnect(c);
    EXPECT_TRUE(up.first().first().toBool()) << m_log.messages().filter(QStringLiteral("PlinkCmd")).join(QLatin1Char('\n'));
    // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of random bytes.
    EXPECT_TRUE(readAll(m_remote + QStringLiteral("/project.tar.gz")) == bytes);
    // Else the copy never fell silent and the case was not made.
    EXPECT_GT(longestSilence, m_run.m_iIdleTimeoutMs) << "longest silence " << longestSilence << " ms of " << clock.elapsed();
}

// A call in which no pair qualifies emits no end at all, so a caller must not wait for one. This
// differs from a refused address, where the call does end, with a failure.
TEST_F(PlinkTest, CallsWithoutQualifyingPairsStartNothing)
{
    QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);
    QSignalSpy down(&m_run, &PlinkCmd::signalFinishedDownloadFile);
    m_run.execUploadFile({{{}, m_remote}});
    m_run.execUploadFile({});
    m_run.execDownloadFile({{QString(), local(QStringLiteral("a"))}, {m_remote, QString()}});
    EXPECT_EQ(m_run.processCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(up.count() + down.count(), 0);
}

TEST_F(PlinkTest, OverlappingCallsEachEndOnTheirOwn)
{
    writeAll(local(QStringLiteral("a")), "a");
    writeAll(local(QStringLiteral("b")), "b");
    QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);
    QSignalSpy cmd(&m_run, &PlinkCmd::signalFinishedCmd);
    m_run.execUploadFile({{{local(QStringLiteral("a"))}, m_remote}});
    // Two pairs in one call, so this call runs two programs but ends once. With the other upload
    // and the two commands that makes 1 + 2 + 2 = 5 programs and two upload ends.
    m_run.execUploadFile({{{local(QStringLiteral("b"))}, m_remote}, {{local(QStringLiteral("a"))}, m_remote + QStringLiteral("/")}});
    m_run.execCmd(QStringLiteral("sleep 0.2"));
    m_run.execCmd(QStringLiteral("true"));
    EXPECT_EQ(m_run.processCount(), 5);
    ASSERT_TRUE(waitUntil([&] { return up.count() == 2 && cmd.count() == 2; }));
    EXPECT_EQ(readAll(m_remote + QStringLiteral("/b")), QByteArray("b"));
    QCoreApplication::processEvents();
    EXPECT_EQ(up.count(), 2);
}

TEST_F(PlinkTest, OutputIsCutAtANulByte)
{
    // The shell's printf receives \0 and writes a NUL byte. What follows it, here "after", does
    // not reach the signal.
    EXPECT_EQ(command(QStringLiteral("printf 'before\\0after'")), QStringLiteral("before"));
}

TEST_F(PlinkTest, KillEndsEverythingAtOnceAndTheRunnerStaysUsable)
{
    QSignalSpy cmd(&m_run, &PlinkCmd::signalFinishedCmd);
    m_run.execCmd(QStringLiteral("sleep 30"));
    m_run.execCmd(QStringLiteral("sleep 30"));
    // Waits until both sessions exist on the server, so that kill() meets running commands and not
    // programs still connecting.
    ASSERT_TRUE(waitUntil([&] { return sessionProcesses().size() >= 2; }));
    m_run.kill();
    // Checked without processing events: the runner has let go of its programs by the time kill()
    // returns.
    EXPECT_EQ(m_run.processCount(), 0);
    // The ends of the killed programs are not told; only the new call's end is.
    EXPECT_EQ(command(QStringLiteral("echo again")), QStringLiteral("again\n"));
    // This spy has watched since before the first sleep, so it would have counted the ends of all
    // three commands.
    EXPECT_EQ(cmd.count(), 1);
}

TEST_F(PlinkTest, ThePasswordIsOnNoCommandLineAndInNoLogLine)
{
    // One second of sleep keeps the program alive long enough to be found in /proc.
    m_run.execCmd(QStringLiteral("sleep 1"));
    QStringList cmdlines;
    ASSERT_TRUE(waitUntil([&] {
        // The condition can be tried several times, so each pass starts with an empty list.
        cmdlines.clear();
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            // Entries of /proc without a command line, and processes that end during the scan,
            // read as empty and are passed over. The kernel separates arguments with NUL bytes,
            // which become spaces for the check.
            const QByteArray line = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (line.contains("plink"))
                cmdlines << QString::fromUtf8(line).replace(QChar(0), QChar(' '));
        }
        return !cmdlines.isEmpty();
    }));
    const QString password = m_run.m_strPwd;
    // Every string contains the empty string, so an empty password would make the checks below
    // meaningless.
    ASSERT_FALSE(password.isEmpty());
    for (const QString &line : cmdlines)
        EXPECT_FALSE(line.contains(password)) << line;
    QSignalSpy cmd(&m_run, &PlinkCmd::signalFinishedCmd);
    // The log and the password file are examined only after the end, since the file has to exist
    // while the program may still read it.
    ASSERT_TRUE(waitUntil([&] { return cmd.count() > 0; }));
    QString passwordFile;
    for (const QString &line : m_log.messages()) {
        EXPECT_FALSE(line.contains(password)) << line;
        // The arguments are logged separated by a comma and a space. The marker is 9 characters
        // long, so mid(at + 9) starts at the path and section() cuts it at the next comma:
        // "-pwfile, /tmp/p, -x" gives /tmp/p.
        const int at = line.indexOf(QStringLiteral("-pwfile, "));
        if (at >= 0)
            passwordFile = line.mid(at + 9).section(QLatin1Char(','), 0, 0);
    }
    // The password reached the program in a file, which is gone with the program.
    ASSERT_FALSE(passwordFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(passwordFile)) << passwordFile;
}

// Values from callers can only be what they are meant to be: a remote path stays a path, an
// address or user name that looks like an option is refused; each still ends its call.
TEST_F(PlinkTest, RemotePathsAndAddressesCannotChangeWhatRuns)
{
    writeAll(local(QStringLiteral("-rf")), "dash");
    // A legal folder name that a shell would split at the semicolons, running touch on the file
    // pwned. The copy must land in exactly this folder and pwned must not appear.
    const QString odd = m_remote + QStringLiteral("/x;touch ") + m_remote + QStringLiteral("/pwned;y");
    QDir().mkpath(odd);
    QSignalSpy up(&m_run, &PlinkCmd::signalFinishedUploadFile);
    m_run.execUploadFile({{{local(QStringLiteral("-rf"))}, odd}});
    ASSERT_TRUE(waitUntil([&] { return up.count() > 0; }));
    EXPECT_EQ(readAll(odd + QStringLiteral("/-rf")), QByteArray("dash"));
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/pwned")));

    // An address that reads as an option, one that carries a path, an empty one, and a user name
    // that brings its own host and path.
    const struct {
        QString ip;
        QString user;
    } refused[] = {{QStringLiteral("-proxycmd=touch /tmp/x"), QStringLiteral("root")},
                   {QStringLiteral("127.0.0.1:/etc"), QStringLiteral("root")},
                   {QString(), QStringLiteral("root")},
                   {kHost, QStringLiteral("root@127.0.0.1:/x")}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.ip.toStdString() + " " + c.user.toStdString());
        m_run.m_strIp = c.ip;
        m_run.m_strUser = c.user;
        QSignalSpy cmd(&m_run, &PlinkCmd::signalFinishedCmd);
        QSignalSpy down(&m_run, &PlinkCmd::signalFinishedDownloadFile);
        m_run.execCmd(QStringLiteral("touch ") + m_remote + QStringLiteral("/pwned"));
        m_run.execDownloadFile({{m_remote, local(QStringLiteral("d"))}});
        // Told after the call returned, like any end.
        EXPECT_EQ(cmd.count() + down.count(), 0);
        // Exactly one end for each call, although the values were refused.
        ASSERT_TRUE(waitUntil([&] { return cmd.count() == 1 && down.count() == 1; }));
        EXPECT_FALSE(cmd.first().first().toBool());
        EXPECT_FALSE(down.first().first().toBool());
    }
    // Covers the odd folder name and all four refused values, since each of them would have left
    // this same file.
    EXPECT_FALSE(QFileInfo::exists(m_remote + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("d"))));
}

// Every way a call can go wrong ends it, with a failure; the limits end what would hang.
TEST_F(PlinkTest, EveryCallEndsAndSaysWhetherItSucceeded)
{
    struct Case {
        const char *name;
        // Changes the runner of this case after the common settings, so it can also replace one of
        // those.
        std::function<void(PlinkCmd &)> setUp;
        QString cmd;
        QString output;
        bool ok;
        int minMs; // at least this long: a limit ended it, not something else
        const char *failure; // lastFailure() afterwards: "plink: " and something holding this
    };
    // The talking command prints every 0.2 s, so silence cannot end it and only the total limit of
    // 1500 ms can. The command that reads its input succeeds because cat meets the end of input at
    // once; with an input left open it would wait until a limit ended it.
    const Case cases[] = {
        {"success", [](PlinkCmd &) {}, QStringLiteral("echo fine"), QStringLiteral("fine\n"), true, 0, ""},
        {"non-zero exit", [](PlinkCmd &) {}, QStringLiteral("echo half; echo broken >&2; exit 3"), QStringLiteral("half\n"),
         false, 0, "broken"},
        {"missing program", [this](PlinkCmd &r) { r.m_strPlink = m_dir.filePath(QStringLiteral("no-plink")); },
         QStringLiteral("true"), QString(), false, 0, "no-plink could not be started"},
        {"silent command", [](PlinkCmd &r) { r.m_iIdleTimeoutMs = 500; }, QStringLiteral("sleep 30"), QString(), false, 500,
         "ended by the idle limit of 0.5 s"},
        {"talking past the total limit", [](PlinkCmd &r) { r.m_iTotalTimeoutMs = 1500; },
         QStringLiteral("while :; do echo .; sleep 0.2; done"), QString(), false, 1500, "ended by the total limit of 1.5 s"},
        {"command reading its input", [](PlinkCmd &) {}, QStringLiteral("cat; echo done"), QStringLiteral("done\n"), true, 0, ""},
        {"wrong password", [](PlinkCmd &r) { r.m_strPwd = QStringLiteral("not-it"); }, QStringLiteral("true"), QString(),
         false, 0, "FATAL ERROR"},
        {"nothing listens", [](PlinkCmd &r) { r.m_strIp = QStringLiteral("192.0.2.1"); }, QStringLiteral("true"), QString(),
         false, 0, "Network is unreachable"},
    }; // 192.0.2.1: no route to it inside the controller
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new runner for each case, so that a changed limit, password or path does not carry
        // over to the next.
        PlinkCmd run;
        run.m_strIp = m_run.m_strIp;
        run.m_strPlink = m_run.m_strPlink;
        run.m_strHostKey = m_run.m_strHostKey;
        c.setUp(run);
        QElapsedTimer t;
        t.start();
        // Starts as the opposite of what is expected, so a call that left it unset would fail the
        // check.
        bool ok = !c.ok;
        const QString out = command(run, c.cmd, &ok);
        // How many dots arrive before the limit depends on timing, so this output is not compared.
        // The text must match the case's name in the table.
        if (QLatin1String(c.name) != QLatin1String("talking past the total limit")) {
            EXPECT_EQ(out, c.output);
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_GE(t.elapsed(), c.minMs);
        // Well below the 30 s of the endless commands.
        EXPECT_LT(t.elapsed(), 20000);
        EXPECT_EQ(run.processCount(), 0);
        // A success leaves no failure text. A failure is prefixed with the program's name even
        // when the program could not be started.
        if (c.ok)
            EXPECT_EQ(run.lastFailure(), QString());
        else
            EXPECT_TRUE(run.lastFailure().startsWith(QStringLiteral("plink: ")) && run.lastFailure().contains(QLatin1String(c.failure)))
                << run.lastFailure();
    }
}

TEST_F(PlinkTest, AFailedCopyNamesWhatItCopiedAndWhy)
{
    writeAll(local(QStringLiteral("a.bin")), "a");
    // Never written, so the call below names one file that exists and one that does not.
    const QString missing = local(QStringLiteral("kernel0804.tar.gz"));
    {
        // A file that is not there: pscp's own line names it.
        QSignalSpy done(&m_run, &PlinkCmd::signalFinishedUploadFile);
        m_run.execUploadFile(UploadPairs{{{local(QStringLiteral("a.bin")), missing}, m_remote}});
        EXPECT_FALSE(outcome(done));
        EXPECT_TRUE(m_run.lastFailure().endsWith(missing + QStringLiteral(": No such file or directory"))) << m_run.lastFailure();
    }
    {
        // The controller away: the files of the copy, where they went, and the cause.
        PlinkCmd away;
        away.m_strIp = QStringLiteral("192.0.2.1");
        away.m_strPscp = m_run.m_strPscp;
        away.m_strHostKey = m_run.m_strHostKey;
        QSignalSpy done(&away, &PlinkCmd::signalFinishedUploadFile);
        away.execUploadFile(UploadPairs{{{local(QStringLiteral("a.bin"))}, QStringLiteral("/tmp/tUpdate/kernel/")}});
        EXPECT_FALSE(outcome(done));
        // The file is named without its local folder, while the target appears as the caller gave
        // it.
        EXPECT_TRUE(away.lastFailure().startsWith(QStringLiteral("a.bin -> /tmp/tUpdate/kernel/: "))
                    && away.lastFailure().contains(QStringLiteral("Network is unreachable")))
            << away.lastFailure();
    }
    {
        QSignalSpy done(&m_run, &PlinkCmd::signalFinishedDownloadFile);
        // A failed download is named by its remote path, not by the local target.
        m_run.execDownloadFile(DownloadPairs{{QStringLiteral("/no/such/folder"), local(QStringLiteral("down"))}});
        EXPECT_FALSE(outcome(done));
        EXPECT_TRUE(m_run.lastFailure().startsWith(QStringLiteral("/no/such/folder: "))) << m_run.lastFailure();
    }
}

} // namespace
