// The logger: line format, the two flags, roll-over at 100 MiB, clean-up of old files, a
// folder that cannot be written, and many producer threads.
#include "CLogger.h"
#include "DeskLog.h"
#include "DeskTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace DeskTest;

namespace {

// The names start with the time of opening, so sorting by name puts the oldest file first.
QStringList logFiles(const QString &dir)
{
    return QDir(dir).entryList({"*-dbg.log"}, QDir::Files, QDir::Name);
}

// A final line end leaves one empty piece after the split, which is removed: "a\nb\n" gives two
// lines. Empty lines elsewhere stay, so a stray one shows up in the counts.
QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = readFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Raises a message without any source position.
void rawDebug(const QString &text) { QMessageLogger(nullptr, 0, nullptr).debug().noquote() << text; }

} // namespace

// The position appears only when both file and function are known, and the file loses its folders.
// A type outside the known ones gets no level name and no comma before the position.
TEST(Logger, PrefixFormat)
{
    const QDateTime at(QDate(2026, 10, 15), QTime(17, 36, 46, 120));
    struct Case {
        QtMsgType type;
        const char *file;
        const char *function;
        const char *expected;
    } cases[] = {
        {QtDebugMsg, "/src/desk/app/main.cpp", "qMain", "2026-10-15 17:36:46.120,DEBUG(main.cpp,54,qMain):"},
        {QtInfoMsg, "main.cpp", "qMain", "2026-10-15 17:36:46.120,INFO(main.cpp,54,qMain):"},
        {QtWarningMsg, nullptr, "qMain", "2026-10-15 17:36:46.120,WARN:"},
        {QtCriticalMsg, "a.cpp", nullptr, "2026-10-15 17:36:46.120,ERROR:"},
        {QtFatalMsg, "", "f", "2026-10-15 17:36:46.120,FATAL:"},
        {QtMsgType(7), "x.cpp", "g", "2026-10-15 17:36:46.120(x.cpp,54,g):"},
    };
    for (const Case &c : cases) {
        QMessageLogContext ctx(c.file, 54, c.function, nullptr);
        EXPECT_EQ(CLogger::makePrefix(c.type, ctx, at), QString::fromLatin1(c.expected)) << c.expected;
    }
}

// Switches the two flags step by step, waiting for the writer before a change that could affect
// lines still queued, then compares the file and the signal with what was sent under each setting.
TEST(Logger, FlagsDecideWhatIsWrittenAndEmitted)
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath("Log-Test");
    CLogger logger(logDir);
    EXPECT_TRUE(QFileInfo(logDir).isDir());
    EXPECT_TRUE(logger.getLogDir().endsWith('/'));

    QMutex mtx;
    QStringList emitted;
    // The test runs no event loop, so a queued call would not be delivered. The direct connection
    // runs the lambda in whichever thread emits, which is why the list is guarded by a mutex.
    QObject::connect(&logger, &CLogger::signalPrintLogMsg, &logger, [&](const QString &m) {
        QMutexLocker lock(&mtx);
        emitted << m;
    }, Qt::DirectConnection);

    logger.startLogServer();
    rawDebug("dropped while both flags are off");
    // Without the wait the message could still be queued, and the missing file would prove
    // nothing.
    ASSERT_TRUE(logger.waitWritten(5000));
    EXPECT_TRUE(logFiles(logDir).isEmpty());

    logger.setLogOnFile(true);
    LOG_DEBUG() << "first " << 1;
    rawDebug("");
    LOG_WARN() << "中文 second";
    ASSERT_TRUE(logger.waitWritten(5000)); // the writer looks at the emit flag when it writes
    logger.setLogEmitted(true);
    LOG_ERROR() << "third";
    ASSERT_TRUE(logger.waitWritten(5000));
    logger.setLogOnFile(false);
    LOG_INFO() << "emitted only";
    ASSERT_TRUE(logger.waitWritten(5000));
    logger.setLogEmitted(false);
    logger.stopLogServer();
    {
        MessageCollector after; // the handler is gone: messages reach the previous output
        LOG_DEBUG() << "after stop";
        EXPECT_TRUE(after.contains("after stop"));
    }

    const QStringList files = logFiles(logDir);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.\\d{3}-dbg\\.log$").match(files.first()).hasMatch()) << files.first().toStdString();
    const QList<QByteArray> lines = fileLines(logDir + "/" + files.first());
    // Four messages were sent while the file flag was on. The empty one leaves no line, so
    // "first", "second" and "third" remain.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression first(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3},DEBUG\\(logger_test\\.cpp,\\d+,TestBody\\):first 1$");
    EXPECT_TRUE(first.match(QString::fromUtf8(lines[0])).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QString::fromUtf8(lines[1]).endsWith(",TestBody):中文 second")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(",WARN("));
    EXPECT_TRUE(lines[2].contains(",ERROR(") && lines[2].endsWith("):third"));
    QMutexLocker lock(&mtx);
    EXPECT_EQ(emitted, (QStringList{"third", "emitted only"}));
}

// A file may reach the limit exactly. The line that passes it still goes into the old file, and
// the next file is opened at once, before there is anything to write to it.
TEST(Logger, RollsOverOnceTheCountPassesTheLimit)
{
    QTemporaryDir dir;
    // The limit is one byte below 100 MiB, so a file that reaches 104857600 bytes has passed it.
    EXPECT_EQ(CLogger(dir.path()).rollOverBytes(), 100 * 1024 * 1024 - 1); // the program's loggers
    // The same counting on a small limit: 100 MiB lines cost a minute under the sanitizers.
    const qint64 limit = 4095;
    CLogger logger(dir.path(), limit);
    logger.startLogServer();
    logger.setLogOnFile(true);

    // A raw line is prefix (30 bytes) + message + line end.
    const int overhead = 30 + 1;
    // The prefix is 23 characters of time, a comma, DEBUG and a colon, 30 in all. With the line
    // end that is 31, so 4095 - 31 = 4064 letters fill the file to exactly 4095 bytes.
    rawDebug(QString(int(limit) - overhead, QLatin1Char('a'))); // count = limit: same file
    ASSERT_TRUE(logger.waitWritten(5000));
    const QString firstFile = logger.currentLogFile();
    EXPECT_EQ(QFileInfo(firstFile).size(), limit);
    QThread::msleep(2); // files are named by the millisecond they were opened in
    rawDebug("b"); // passes the limit: the last line of that file
    ASSERT_TRUE(logger.waitWritten(5000));
    const QString secondFile = logger.currentLogFile();
    EXPECT_NE(secondFile, firstFile);
    EXPECT_EQ(QFileInfo(secondFile).size(), 0);
    rawDebug("c");
    ASSERT_TRUE(logger.waitWritten(5000));
    EXPECT_EQ(logger.currentLogFile(), secondFile);
    logger.stopLogServer();

    const QStringList files = logFiles(dir.path());
    ASSERT_EQ(files.size(), 2) << files.join(",").toStdString();
    // The line with "b" adds 30 + 1 + 1 = 32 bytes, which makes 4127.
    EXPECT_EQ(QFileInfo(dir.filePath(files[0])).size(), limit + overhead + 1);
    EXPECT_TRUE(readFile(dir.filePath(files[0])).endsWith(":b\n"));
    const QList<QByteArray> second = fileLines(dir.filePath(files[1]));
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second[0].endsWith(":c"));
}

TEST(Logger, CleansOldFilesOnlyAtStart)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    // The age limit is ten days since the last change. The first file is 2 seconds beyond it. The
    // second has 30 seconds to spare, because the logger reads the clock later than the test does.
    struct Case {
        const char *name;
        QDateTime modified;
        bool kept;
    } cases[] = {
        {"20200101000000.000-dbg.log", now.addDays(-10).addSecs(-2), false},
        {"20200101000000.001-dbg.log", now.addDays(-10).addSecs(30), true},
        {"20990101000000.000-dbg.log", now.addDays(-30), false}, // judged by time, not name
        {"old-notes.log", now.addDays(-30), true},
        {"old.txt", now.addDays(-30), true},
    };
    for (const Case &c : cases) {
        // The content is written before the time is set, since writing would make the file new
        // again. ReadWrite then opens it without emptying it.
        writeFile(dir.filePath(c.name), "x\n");
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(c.modified, QFileDevice::FileModificationTime));
    }
    // The name fits the pattern, but a folder must survive the clean-up.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder-dbg.log"));
    // The constructor does the clean-up; the log server is not running yet when the files are
    // checked.
    CLogger logger(dir.path());
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(c.name)), c.kept) << c.name;
    EXPECT_TRUE(QFileInfo(dir.filePath("folder-dbg.log")).isDir());

    // clearAllLogFile keeps the file being written and other names.
    logger.startLogServer();
    logger.setLogOnFile(true);
    rawDebug("current");
    ASSERT_TRUE(logger.waitWritten(5000));
    logger.clearAllLogFile();
    // This file was young enough to survive the start, so clearAllLogFile does not go by age.
    EXPECT_FALSE(QFile::exists(dir.filePath("20200101000000.001-dbg.log")));
    EXPECT_TRUE(QFile::exists(logger.currentLogFile()));
    EXPECT_TRUE(QFile::exists(dir.filePath("old.txt")));
    logger.stopLogServer();
}

TEST(Logger, UnwritableFolderDropsLinesUntilItIsBack)
{
    QTemporaryDir dir;
    const QString logDir = dir.filePath("logs");
    CLogger logger(logDir);
    // The constructor has made the folder. Putting a plain file in its place makes opening a log
    // fail even for root, whom permission bits would not stop.
    ASSERT_TRUE(QDir(logDir).removeRecursively());
    writeFile(logDir, "a file where the folder should be");
    logger.startLogServer();
    logger.setLogOnFile(true);
    rawDebug("lost");
    ASSERT_TRUE(logger.waitWritten(5000));
    EXPECT_TRUE(logger.currentLogFile().isEmpty());

    ASSERT_TRUE(QFile::remove(logDir));
    ASSERT_TRUE(QDir().mkpath(logDir));
    // The next line makes the logger try the folder again. "lost" is not kept for later, so the
    // new file holds one line.
    rawDebug("kept");
    ASSERT_TRUE(logger.waitWritten(5000));
    logger.stopLogServer();
    const QStringList files = logFiles(logDir);
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = fileLines(logDir + "/" + files.first());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(":kept"));
}

// Order is promised within each thread only; lines of different threads may mix freely.
TEST(Logger, ManyThreadsKeepTheirOrder)
{
    QTemporaryDir dir;
    CLogger logger(dir.path());
    logger.startLogServer();
    logger.setLogOnFile(true);
    const int threads = 8, perThread = 5000;
    std::vector<std::thread> producers;
    // Each producer takes its own copy of t, as the loop goes on changing the variable.
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([t]() {
            for (int i = 0; i < perThread; ++i)
                rawDebug(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    // All producers must be done before the stop, or a late message would miss the log.
    for (auto &p : producers)
        p.join();
    logger.stopLogServer(); // writes what is still queued
    const QStringList files = logFiles(dir.path());
    // 40000 lines of at most 38 bytes are about 1.5 MB, far from the roll-over limit.
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = fileLines(dir.filePath(files.first()));
    ASSERT_EQ(lines.size(), threads * perThread);
    std::vector<int> next(threads, 0);
    for (const QByteArray &line : lines) {
        // The colons of the time are at positions 13 and 16, so a search from 20 finds the one
        // that ends the prefix. What follows is, for example, "t3 17".
        const QList<QByteArray> parts = line.mid(line.indexOf(':', 20) + 1).split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const int t = parts[0].mid(1).toInt();
        // Expects the thread's next number, then counts on. A lost, doubled or swapped line breaks
        // the sequence at once.
        ASSERT_EQ(parts[1].toInt(), next[t]++) << line.toStdString();
    }
}
