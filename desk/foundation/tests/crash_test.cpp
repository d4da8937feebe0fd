// Crash reports of a child program that dies on purpose, and a fatal message that still
// reaches the log file before the process ends.
#include "DeskTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DeskTest;

namespace {

// What runProbe learned about one child run. It has room for a single report, so a folder is
// expected to receive no more than one.
struct ProbeRun {
    QProcess::ExitStatus status;
    int code;
    QString report; // the report file's content, empty when none was written
    QString reportName;
};

// Runs the probe from a folder of its own, so that its report lands there.
// In a sanitizer build the probe's faults go to its own crash reporter, as in the shipped program.
QProcessEnvironment probeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value("ASAN_OPTIONS");
    // The handler switches go last because the sanitizer runtime lets a later setting win over an
    // earlier one. With "detect_leaks=0" already set, the child gets
    // "detect_leaks=0:handle_segv=0:...".
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") +
                                   "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
    return env;
}

// Copies the probe into the folder, runs it to its end and collects the report found there. The
// checks are EXPECT and not ASSERT because an ASSERT can only return from a void function. No
// working directory is set, so the report is looked for beside the program, not where the test was
// started.
ProbeRun runProbe(const QString &folder, const QString &mode)
{
    const QString probe = folder + "/crash_probe";
    // QFile::copy does not overwrite, so a second run in the same folder has to use the copy
    // already there.
    if (!QFile::exists(probe)) {
        EXPECT_TRUE(QFile::copy(QStringLiteral(CRASH_PROBE), probe));
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setProcessEnvironment(probeEnvironment());
    p.start(probe, {mode});
    // After a timeout the test is marked failed, and the destructor of p kills the child.
    EXPECT_TRUE(p.waitForFinished(60000)) << mode.toStdString();
    ProbeRun r{p.exitStatus(), p.exitCode(), QString(), QString()};
    const QStringList reports = QDir(folder).entryList({"debug-*.RPT"}, QDir::Files);
    if (!reports.isEmpty()) {
        r.reportName = reports.first();
        r.report = QString::fromUtf8(readFile(folder + "/" + reports.first()));
    }
    return r;
}

// Gives the non-blank lines after the table header, which mid(1) drops. Whatever follows the
// header counts as a frame, so the table must be the last part of a report. Without a header the
// list is empty and the callers' size checks fail.
QStringList frameLines(const QString &report)
{
    const int at = report.indexOf("Address   Line    Function    File    Module\n");
    if (at < 0)
        return {};
    return report.mid(at).split('\n', Qt::SkipEmptyParts).mid(1);
}

} // namespace

TEST(CrashReport, EachFatalSignalWritesAReport)
{
    // The code is matched as a substring, so a case may leave out the detail in parentheses, as
    // "thread" and "overflow" do. The number is the signal in hex: SIGSEGV is 11, printed as
    // 0000000B.
    struct Case {
        const char *mode;
        const char *code;
    } cases[] = {
        {"segv", "Exception code: 0000000B SIGSEGV (SEGV_MAPERR)"},
        {"abort", "Exception code: 00000006 SIGABRT"},
        {"fpe", "Exception code: 00000008 SIGFPE (FPE_INTDIV)"},
        {"ill", "Exception code: 00000004 SIGILL"},
        {"thread", "Exception code: 0000000B SIGSEGV"},
        {"overflow", "Exception code: 0000000B SIGSEGV"},
    };
    for (const Case &c : cases) {
        // Report names are only exact to the second, so cases sharing a folder could end up in one
        // file.
        QTemporaryDir dir;
        const ProbeRun r = runProbe(dir.path(), c.mode);
        // The reporter must still let the signal end the process. A probe that returned from main
        // would give NormalExit.
        EXPECT_EQ(r.status, QProcess::CrashExit) << c.mode;
        ASSERT_FALSE(r.report.isEmpty()) << c.mode;
        EXPECT_TRUE(QRegularExpression("^debug-\\d{14}\\.RPT$").match(r.reportName).hasMatch()) << c.mode;
        EXPECT_TRUE(r.report.startsWith("//=====================================================\nCrash Last Time: "))
            << c.mode;
        EXPECT_TRUE(r.report.contains(c.code)) << c.mode << "\n" << r.report.toStdString();
        EXPECT_TRUE(QRegularExpression("\nFault address: [0-9A-F]{8,}\n").match(r.report).hasMatch()) << c.mode;
        // These are x86-64 register names, so the test is tied to that processor.
        EXPECT_TRUE(QRegularExpression("\nRegisters:\nRAX:[0-9A-F]{16}\n").match(r.report).hasMatch()) << c.mode;
        EXPECT_TRUE(QRegularExpression("\nCS:RIP:[0-9A-F]{4}:[0-9A-F]{16}\nSS:RSP:[0-9A-F]{4}:[0-9A-F]{16}  RBP:")
                        .match(r.report).hasMatch()) << c.mode;
        EXPECT_TRUE(r.report.contains("\nFlags:")) << c.mode;
        const QStringList frames = frameLines(r.report);
        EXPECT_GE(frames.size(), 1) << c.mode;
        EXPECT_LE(frames.size(), 10) << c.mode;
    }
}

// recurse(15) runs down to depth 0, which makes 16 recurse frames below crashNow. Ten rows
// therefore hold crashNow and the 9 innermost recurse frames.
TEST(CrashReport, FramesAreResolvedAndLimitedToTen)
{
    QTemporaryDir dir;
    const ProbeRun r = runProbe(dir.path(), "deep");
    ASSERT_EQ(r.status, QProcess::CrashExit);
    // the fault address is the null pointer written to
    EXPECT_TRUE(r.report.contains("\nFault address: 00000000\n")) << r.report.toStdString();
    const QStringList frames = frameLines(r.report);
    ASSERT_EQ(frames.size(), 10) << r.report.toStdString();
    // Captures address, line, function, file and module. Only the function may contain spaces.
    const QRegularExpression frame("^([0-9A-F]{8,})  (\\d+) *(\\S.*)    (\\S+)    (\\S+)$");
    const QRegularExpressionMatch top = frame.match(frames[0]);
    ASSERT_TRUE(top.hasMatch()) << frames[0].toStdString();
    EXPECT_TRUE(top.captured(3).contains("crashNow")) << frames[0].toStdString();
    EXPECT_EQ(top.captured(4), "crash_probe.cpp");
    EXPECT_EQ(top.captured(5), "crash_probe");
    // A line number of 0 would still match the pattern, so it is ruled out here.
    EXPECT_GT(top.captured(2).toInt(), 0);
    for (int i = 1; i < 10; ++i) {
        const QRegularExpressionMatch m = frame.match(frames[i]);
        ASSERT_TRUE(m.hasMatch()) << frames[i].toStdString();
        EXPECT_TRUE(m.captured(3).contains("recurse")) << frames[i].toStdString();
    }
}

TEST(CrashReport, SameSecondAppends)
{
    QTemporaryDir dir;
    // Whatever second the probe starts in, a report of that name already exists.
    const QDateTime now = QDateTime::currentDateTime();
    // Covers 31 seconds: started at 12:00:00, the names run from 11:59:59 to 12:00:29.
    for (int s = -1; s < 30; ++s)
        writeFile(dir.filePath("debug-" + now.addSecs(s).toString("yyyyMMddhhmmss") + ".RPT"), "earlier report\n");
    // runProbe would return the first report in the folder, here a planted one, so the child is
    // run by hand.
    QProcess p;
    QFile::copy(QStringLiteral(CRASH_PROBE), dir.filePath("crash_probe"));
    p.setProcessEnvironment(probeEnvironment());
    p.start(dir.filePath("crash_probe"), {"segv"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The probe prints "report" and the path, and flushes, before it crashes. The part after the
    // last slash is the file's name.
    const QString name = QString::fromUtf8(p.readAllStandardOutput()).section('/', -1).trimmed();
    const QString report = QString::fromUtf8(readFile(dir.filePath(name)));
    EXPECT_TRUE(report.startsWith("earlier report\n//=====")) << name.toStdString();
    EXPECT_EQ(report.count("//====="), 1);
}

// The probe neither waits for the writer nor stops the logger, so both lines must reach the file
// before the abort ends the process.
TEST(Logger, FatalMessageReachesTheFileFirst)
{
    QTemporaryDir dir;
    const ProbeRun r = runProbe(dir.path(), "fatal");
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_TRUE(r.report.contains("SIGABRT"));
    const QString logDir = dir.filePath("Log-crash_probe");
    const QStringList logs = QDir(logDir).entryList({"*-dbg.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(readFile(logDir + "/" + logs.first()));
    EXPECT_TRUE(log.contains("):before fatal\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(",FATAL(crash_probe.cpp,")) << log.toStdString();
    EXPECT_TRUE(log.contains("fatal reached the file\n")) << log.toStdString();
}
