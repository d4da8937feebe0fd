// The PraxaDesk program started for real from a program folder of its own: under the
// offscreen platform and under Xvfb, with its log folder, the clean-up of old logs, an
// orderly end, and a restart that starts a detached copy.
#include "DeskStartup.h"
#include "DeskTestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

using namespace DeskTest;

namespace {

const char kLogFolder[] = "Log-VELMO Maintenance tool";

// Polls until the predicate holds or the time is up.
template <typename Pred>
bool waitFor(Pred pred, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The log of this run: the newest file (names are creation times).
QString logText(const QString &programDir)
{
    const QDir logs(programDir + "/" + kLogFolder);
    const QStringList files = logs.entryList({"*-dbg.log"}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QString::fromUtf8(readFile(logs.filePath(files.last())));
}

// A program folder holding a copy of PraxaDesk, an old and a recent log, and an alarm file.
QString makeProgramFolder(const QTemporaryDir &dir)
{
    const QString program = dir.filePath("PraxaDesk");
    EXPECT_TRUE(QFile::copy(QStringLiteral(PRAXA_DESK), program));
    const QString logs = dir.filePath(kLogFolder);
    for (auto entry : {std::pair<const char *, int>{"20200101000000.000-dbg.log", 11}, {"20200102000000.000-dbg.log", 2}}) {
        writeFile(logs + "/" + entry.first, "old\n");
        QFile f(logs + "/" + entry.first);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-entry.second), QFileDevice::FileModificationTime));
    }
    writeFile(dir.filePath("tool/releasetmp/startServer/tool_alarms.json"),
              R"([{"id": 28673, "en": {"description": "Disk full", "solution": "Free space"}}])");
    return program;
}

// The first device search has ended (its probes went out through the HTTP client).
const char kSearched[] = "connectCount == 0";

// Starts the program, waits for its start-up lines (and the awaited text), ends it by SIGTERM
// and checks an orderly end and the log. What it wrote on its standard output and error goes to
// *terminal (and to this test's output).
QString runUntilStarted(const QString &program, const QProcessEnvironment &env, const QString &awaited = "app started..",
                        QByteArray *terminal = nullptr)
{
    const QString folder = QFileInfo(program).absolutePath();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, QStringList());
    EXPECT_TRUE(p.waitForStarted(10000));
    // Bounds for a sanitizer build on a busy machine: the window is built and styled after that
    // line, and the end closes it and writes the log out.
    EXPECT_TRUE(waitFor([&]() { return logText(folder).contains(awaited) || p.state() == QProcess::NotRunning; }, 120000))
        << "no '" << awaited.toStdString() << "' in the log within 120 s";
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(120000)) << "still running 120 s after SIGTERM";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray printed = p.readAll();
    if (!printed.isEmpty())
        std::cerr << "PraxaDesk's terminal output:\n" << printed.constData() << std::endl;
    if (terminal)
        *terminal = printed;
    return logText(folder);
}

QProcessEnvironment baseEnvironment(const QTemporaryDir &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(dir.filePath("xdg"));
    QFile::setPermissions(dir.filePath("xdg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", dir.filePath("xdg"));
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_FONT_DPI");
    return env;
}

void expectStartupLines(const QString &log, const char *dpiEnding)
{
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << log.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},DEBUG\\(main\\.cpp,\\d+,qMain\\):"
                                   "app build version:[A-Z][a-z]{2} [ 1-3]\\d \\d{4}  \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("qMain):logicalDotsPerInch=")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(dpiEnding)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("qMain):app started..")) << lines[2].toStdString();
    EXPECT_TRUE(log.contains("errorCode.enDescription  Disk full")) << log.toStdString();
}

} // namespace

TEST(Startup, ScaleFactor)
{
    for (auto c : {std::pair<double, double>{72, 0.75}, {96, 1.0}, {120, 1.25}, {48, 0.5}}) {
        EXPECT_DOUBLE_EQ(DeskStartup::scaleFactorForDpi(c.first), c.second) << c.first;
    }
}

TEST(Startup, RunsOffscreenWithItsLogBesideTheProgram)
{
    QTemporaryDir dir;
    const QString program = makeProgramFolder(dir);
    QProcessEnvironment env = baseEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72"); // a small screen: scaled down by 0.75
    // Up to the end of the first device search: nothing on the terminal, all of it in the log.
    QByteArray terminal;
    const QString log = runUntilStarted(program, env, kSearched, &terminal);
    EXPECT_EQ(terminal, QByteArray());
    expectStartupLines(log, ",dpi=0.75");
    const QString logs = dir.filePath(kLogFolder);
    EXPECT_FALSE(QFile::exists(logs + "/20200101000000.000-dbg.log")); // older than 10 days
    EXPECT_TRUE(QFile::exists(logs + "/20200102000000.000-dbg.log"));
    EXPECT_EQ(QDir(logs).entryList({"*-dbg.log"}, QDir::Files).size(), 2); // the kept one and this run's
}

TEST(Startup, RunsUnderXvfb)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("Xvfb").isEmpty()) << "Xvfb is missing (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    const QString program = makeProgramFolder(dir);
    QProcess xvfb;
    // -displayfd: the server picks a free display and writes its number once it is ready.
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp", "-nolisten", "unix-abstract"});
    ASSERT_TRUE(xvfb.waitForStarted(120000));
    QByteArray display;
    // Xvfb takes tens of seconds to start on a busy machine.
    ASSERT_TRUE(waitFor([&]() {
        xvfb.waitForReadyRead(50);
        display += xvfb.readAllStandardOutput();
        return display.contains('\n');
    }, 120000)) << "Xvfb gave no display";
    QProcessEnvironment env = baseEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
    env.remove("XAUTHORITY");
    QByteArray terminal;
    const QString log = runUntilStarted(program, env, kSearched, &terminal);
    EXPECT_EQ(terminal, QByteArray());
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    expectStartupLines(log, ",dpi=1");
}

TEST(Startup, BoxesShownOverTheWindowAreLoggedWithTheirTextsAndButtons)
{
    // The offscreen screen (800 x 600) is below the recommended resolution: its notice comes
    // up at once.
    QTemporaryDir dir;
    const QString program = makeProgramFolder(dir);
    QProcessEnvironment env = baseEnvironment(dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString log = runUntilStarted(program, env, "box 1 shown:");
    const QRegularExpressionMatch box =
        QRegularExpression("box 1 shown: DlgMsgBox dlgLowResolution; texts: (.*); buttons: (.*)\n").match(log);
    ASSERT_TRUE(box.hasMatch()) << log.toStdString();
    // The texts as shown, their line breaks as blanks.
    EXPECT_TRUE(QString(box.captured(1)).remove(' ').startsWith(QString::fromUtf8("屏幕分辨率低|当前屏幕分辨率低于推荐最低分辨率（1280×960）")))
        << box.captured(1).toStdString();
    // The buttons' centres lie in the window (800 x 600 at most), side by side.
    const QRegularExpressionMatch buttons =
        QRegularExpression(QString::fromUtf8("btnNo \"退出\" at (\\d+),(\\d+) \\| btnYes \"继续\" at (\\d+),(\\d+)|"
                                             "btnYes \"继续\" at (\\d+),(\\d+) \\| btnNo \"退出\" at (\\d+),(\\d+)"))
            .match(box.captured(2));
    ASSERT_TRUE(buttons.hasMatch()) << box.captured(2).toStdString();
    QList<int> values;
    for (int i = 1; i <= 8; ++i)
        if (!buttons.captured(i).isEmpty())
            values << buttons.captured(i).toInt();
    ASSERT_EQ(values.size(), 4);
    for (int i = 0; i < 4; i += 2) {
        EXPECT_GT(values[i], 0);
        EXPECT_LT(values[i], 800);
        EXPECT_GT(values[i + 1], 0);
        EXPECT_LT(values[i + 1], 600);
    }
    EXPECT_NE(values[0], values[2]);
    EXPECT_EQ(values[1], values[3]);
}

TEST(Startup, RestartStartsADetachedCopyWithTheSameArguments)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("marker");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(RESTART_PROBE), {marker, "--keep", "two words"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    ASSERT_TRUE(waitFor([&]() { return readFile(marker).contains("second:"); }, 20000));
    EXPECT_EQ(QString::fromUtf8(readFile(marker)),
              QStringLiteral("first:%1|--keep|two words\nsecond:%1|--keep|two words\n").arg(marker));
}
