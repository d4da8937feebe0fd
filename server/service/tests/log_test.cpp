#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "jungleLog.h"
#include "vc_testsupport.h"

namespace {

// The line a call appends to the log.
std::string logOnce(LOGLEVEL level, const char* file, const char* function, int line, const std::string& message)
{
    vc::LogCursor cursor;
    writeLog(level, file, function, line, "%s", message.c_str());
    return cursor.text();
}

const std::regex kStamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])");

off_t fileSize(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : -1;
}

// The last bytes of a file.
std::string tailOf(const std::string& path, size_t bytes)
{
    const off_t size = fileSize(path.c_str());
    std::string text(static_cast<size_t>(std::min<off_t>(std::max<off_t>(size, 0), bytes)), '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || pread(fd, &text[0], text.size(), size - static_cast<off_t>(text.size())) != static_cast<ssize_t>(text.size()))
        text.clear();
    if (fd >= 0)
        close(fd);
    return text;
}

// The service log holds `size` bytes (a sparse file) and the log has just opened it.
void reopenLogOfSize(off_t size)
{
    LOG::getInstance()->uninit();
    vc::writeFile(vc::kServiceLog, "");
    ASSERT_EQ(truncate(vc::kServiceLog, size), 0);
    ASSERT_EQ(LOG::getInstance()->createFile(), 0);
}

// Every test starts with an empty log file, open for writing.
class ServiceLog : public ::testing::Test {
protected:
    void SetUp() override { reopenLogOfSize(0); }
};

TEST_F(ServiceLog, LineFormat)
{
    struct Case {
        LOGLEVEL level;
        const char* file;
        std::string function;
        std::string message;
        std::string expected;  // after the time stamp
    } cases[] = {
        {LOG_LEVEL_INFO, "/src/server/service/http.cpp", "start", "hello", "[INFO][http.cpp@start()#42]hello\n"},
        {LOG_LEVEL_ERROR, "plain.cpp", "f", "e", "[ERROR][plain.cpp@f()#42]e\n"},
        {LOG_LEVEL_WARNING, "a/b/", "f", "w", "[WARNING][@f()#42]w\n"},
        {LOG_LEVEL_DEBUG, "x.cpp", "f", "", "[DEBUG][x.cpp@f()#42]\n"},
        {LOG_LEVEL_NONE, "x.cpp", "f", "n", "[][x.cpp@f()#42]n\n"},
        {static_cast<LOGLEVEL>(9), "x.cpp", "f", "n", "[][x.cpp@f()#42]n\n"},
        // The message is cut to 1023 bytes, the location to 99.
        {LOG_LEVEL_INFO, "x.cpp", "f", std::string(2000, 'm'), "[INFO][x.cpp@f()#42]" + std::string(1023, 'm') + "\n"},
        {LOG_LEVEL_INFO, "x.cpp", std::string(200, 'g'), "msg",
         ("[INFO][x.cpp@" + std::string(200, 'g')).substr(0, 99) + "msg\n"},
    };
    for (const Case& c : cases) {
        std::string line = logOnce(c.level, c.file, c.function.c_str(), 42, c.message);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, kStamp)) << line;
        EXPECT_EQ(m.position(0), 0);
        EXPECT_EQ(line.substr(m.length(0)), c.expected);
    }
}

// The values of a line have their control characters escaped; the format's own text and every
// other conversion are written as printf writes them.
TEST_F(ServiceLog, ControlCharactersInValuesAreEscaped)
{
    auto message = [](const std::string& line) {
        const size_t end = line.find(']', line.find('@'));
        return line.substr(end + 1);
    };
    auto logged = [&](auto... args) {
        vc::LogCursor cursor;
        writeLog(LOG_LEVEL_INFO, "x.cpp", "f", 1, args...);
        return message(cursor.text());
    };
    EXPECT_EQ(logged("name %s.", "a\n[2030-01-01 00:00:00][ERROR]b\r\t\x1b\x7f"),
              "name a\\n[2030-01-01 00:00:00][ERROR]b\\r\\t\\x1b\\x7f.\n");
    EXPECT_EQ(logged("the content of post is \n%s", "{\n}"), "the content of post is \n{\\n}\n");
    EXPECT_EQ(logged("[%-6s|%.2s|%*s|%.*s]", "a\tb", "\n\n\n", 3, "c", 1, "de"), "[a\\tb   |\\n\\n|  c|d]\n");
    EXPECT_EQ(logged("%c%c %d %u %x %ld %lld %zu %5.2f %lf %02X %0*lx %p %% %s", 'A', '\n', -3, 4u, 255u, -5L, 6LL,
                     static_cast<size_t>(7), 1.5, 2.25, 10u, 4, 0xabUL, static_cast<void*>(nullptr), static_cast<const char*>(nullptr)),
              "A\\n -3 4 ff -5 6 7  1.50 2.250000 0A 00ab (nil) % (null)\n");
    // Escaping never takes a message past 1023 bytes, nor cuts an escape in two.
    std::string escaped;
    for (int i = 0; i < 511; ++i)
        escaped += "\\n";
    EXPECT_EQ(logged("%s", std::string(2000, '\n').c_str()), escaped + "\n");
}

TEST_F(ServiceLog, EmptiedAboveSeventyMiB)
{
    // A file of exactly the limit: the limit itself does not count, the line is appended.
    reopenLogOfSize(kLogMaxSize);
    EXPECT_EQ(gFileSize, kLogMaxSize);
    vc::LogCursor cursor;
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "at the limit");
    const std::string line = cursor.text();
    EXPECT_NE(line.find("at the limit\n"), std::string::npos);
    EXPECT_EQ(fileSize(vc::kServiceLog), kLogMaxSize + static_cast<off_t>(line.size()));
    EXPECT_EQ(gFileSize, fileSize(vc::kServiceLog));
    // That line took the file above the limit: the next line empties it first.
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "first after");
    const std::string log = vc::serviceLog();
    EXPECT_EQ(log.find("[INFO]"), 21u) << log;
    EXPECT_NE(log.find("first after\n"), std::string::npos);
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    EXPECT_EQ(static_cast<size_t>(gFileSize), log.size());
    // The count follows what is written.
    for (int i = 0; i < 100; ++i)
        writeLog(LOG_LEVEL_DEBUG, __FILE__, __FUNCTION__, __LINE__, "line %d", i);
    EXPECT_EQ(gFileSize, fileSize(vc::kServiceLog));
}

// The full file is kept as the previous one (".1", replacing the one before); where that name is
// taken by something that cannot be replaced, the file is emptied in place.
TEST_F(ServiceLog, StartsAgainKeepingThePreviousFile)
{
    const std::string previous = std::string(vc::kServiceLog) + ".1";
    vc::run({"rm", "-rf", previous});
    for (const char* round : {"first", "second"}) {
        reopenLogOfSize(kLogMaxSize);
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "%s full line", round);
        const off_t full = fileSize(vc::kServiceLog);
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "%s fresh line", round);
        EXPECT_EQ(fileSize(previous.c_str()), full) << round;
        const std::string kept = tailOf(previous, 200);
        EXPECT_NE(kept.find(std::string(round) + " full line\n"), std::string::npos) << round;
        const std::string log = vc::serviceLog();
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        EXPECT_NE(log.find(std::string(round) + " fresh line\n"), std::string::npos) << log;
    }

    ASSERT_EQ(unlink(previous.c_str()), 0);
    vc::writeFile(previous + "/taken", "");
    reopenLogOfSize(kLogMaxSize);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "full line");
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "emptied in place");
    const std::string log = vc::serviceLog();
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    EXPECT_NE(log.find("emptied in place\n"), std::string::npos);
    EXPECT_TRUE(vc::fileExists(previous + "/taken"));
    vc::run({"rm", "-rf", previous});
}

TEST_F(ServiceLog, FileLargerThanTheCounterIsEmptied)
{
    // A log of 3 GiB on disk (sparse) at open must not wrap the 32-bit count.
    reopenLogOfSize(3LL << 30);
    EXPECT_EQ(gFileSize, INT32_MAX);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "fresh");
    EXPECT_LT(fileSize(vc::kServiceLog), 200);
}

TEST_F(ServiceLog, DeletedFileIsRecreatedThroughTheFallback)
{
    unlink("/PraxaServer/jungle.log");
    reopenLogOfSize(kLogMaxSize);
    ASSERT_EQ(unlink(vc::kServiceLog), 0);
    mode_t old = umask(0);
    // This line goes into the deleted file and takes it above the limit.
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "into the deleted file");
    EXPECT_FALSE(vc::fileExists(vc::kServiceLog));
    // The truncating reopen finds no file: the fallback notes the error and creates it again.
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "after the fallback");
    umask(old);
    EXPECT_EQ(vc::readFile("/PraxaServer/jungle.log"), "errno is 9, rewrite...\n");
    std::string log = vc::serviceLog();
    EXPECT_NE(log.find("after the fallback\n"), std::string::npos);
    EXPECT_EQ(log.find("into the deleted file"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(vc::kServiceLog, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// With its folder full every line fails: the fallback note and the reopen are made at most once
// a second, without starting a process; once there is room again, lines are written again.
TEST_F(ServiceLog, FullFolderIsLookedIntoOnceASecond)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // since an earlier test's fallback
    ASSERT_EQ(vc::run({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", "/PraxaServer"}).status, 0);
    vc::shell("dd if=/dev/zero of=/PraxaServer/fill bs=4k 2>/dev/null");
    reopenLogOfSize(0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/PraxaServer", IN_CLOSE_WRITE), 0);
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i)
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "line %d", i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int notes = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char* p = events; p < events + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len && std::string(e->name) == "jungle.log")
                ++notes;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    EXPECT_GE(notes, 3);
    EXPECT_LE(notes, 3 * (static_cast<int>(seconds) + 1)) << "in " << seconds << " s";
    EXPECT_EQ(after.ru_minflt, before.ru_minflt) << "a process was started";

    unlink("/PraxaServer/fill");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "room again");
    EXPECT_NE(vc::serviceLog().find("room again\n"), std::string::npos);
    LOG::getInstance()->uninit();
    EXPECT_EQ(vc::run({"umount", "/PraxaServer"}).status, 0);
    ASSERT_EQ(LOG::getInstance()->createFile(), 0);
}

TEST_F(ServiceLog, ConcurrentLinesStayWhole)
{
    vc::LogCursor cursor;
    constexpr int kLines = 2000;
    auto writer = [](char fill) {
        for (int i = 0; i < kLines; ++i)
            writeLog(LOG_LEVEL_DEBUG, __FILE__, __FUNCTION__, __LINE__, "%c%s", fill, std::string(300, fill).c_str());
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    std::vector<std::string> lines = cursor.lines();
    ASSERT_EQ(lines.size(), 2u * kLines);
    const std::regex whole(R"(\[[^\]]+\]\[DEBUG\]\[log_test\.cpp@operator\(\)\(\)#\d+\](a{301}|b{301}))");
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(ServiceLog, TimerWritesOneLineOnlyWhenAsked)
{
    vc::LogCursor cursor;
    {
        CalcTime quiet(" [quiet] ", 0);
        EXPECT_LE(quiet.getTimeWasteMs(), quiet.getTimeWasteUs() / 1000 + 1);
    }
    EXPECT_EQ(cursor.text(), "");
    { CalcTime loud(" [loud] ", 1); }
    std::vector<std::string> lines = cursor.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"(\]\[INFO\]\[jungleLog\.cpp@~CalcTime\(\)#\d+\] \[loud\]  : waste time \d+ ms\(\d+ us\)$)")))
        << lines[0];
}

// Runs a shell script as the user nobody in /PraxaServer, with all permission bits for new files.
void asNobody(const std::string& script)
{
    const vc::RunResult r = vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c",
                                     "cd /PraxaServer && umask 0 && " + script});
    ASSERT_EQ(r.status, 0) << script << ": " << r.output;
}

// The one object moved aside from name (into /PraxaServer/foreign-XXXXXX/ as N-NAME); empty
// when there is none or more.
std::string movedAside(const std::string& name)
{
    const std::string base = name.substr(name.rfind('/') + 1);
    const std::string found = vc::shell("ls -d /PraxaServer/foreign-*/[0-9]*-" + base + " 2>/dev/null").output;
    return found.empty() || found.find('\n') != found.size() - 1 ? std::string() : found.substr(0, found.size() - 1);
}

// A file the log may write: regular, root's, one name, written by no other user.
::testing::AssertionResult ownFile(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return ::testing::AssertionFailure() << path << " is missing";
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) || st.st_nlink != 1)
        return ::testing::AssertionFailure() << path << ": mode " << std::oct << st.st_mode << std::dec << ", user "
                                             << st.st_uid << ", " << st.st_nlink << " names";
    return ::testing::AssertionSuccess();
}

// The service folder open to all (as before start-up makes it root's alone), emptied of what
// earlier tests moved aside; as it was after the test.
class OpenFolder : public ServiceLog {
protected:
    void SetUp() override
    {
        struct stat st {};
        ASSERT_EQ(stat("/PraxaServer", &st), 0);
        m_mode = st.st_mode & 07777;
        ASSERT_EQ(chmod("/PraxaServer", 0777), 0);
        vc::shell("rm -rf /PraxaServer/foreign-* /PraxaServer/jungle.log /PraxaServer/PraxaServerRuns.log*");
        vc::writeFile(kTarget, "root's\n");
        // The runs' log and the fallback file are opened at most once a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ServiceLog::SetUp();
    }
    void TearDown() override
    {
        vc::shell("rm -rf /PraxaServer/foreign-*");
        chmod("/PraxaServer", m_mode);
    }
    static constexpr const char* kTarget = "/tmp/log-link-target";

private:
    mode_t m_mode = 0755;
};

// At start, another user's log file and a link in place of the runs' log are moved aside, never
// written through; the log's first lines name them; new files of root's take their places. The
// fallback file likewise when it is written.
TEST_F(OpenFolder, OthersFilesAndLinksAreMovedAsideAtStart)
{
    LOG::getInstance()->uninit();
    asNobody("rm -f PraxaServer.log && printf 'forged\\n' > PraxaServer.log && ln -s /tmp/log-link-target PraxaServerRuns.log && "
             "printf 'forged\\n' > jungle.log");
    ASSERT_EQ(LOG::getInstance()->createFile(), 0);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "first own line");
    {
        const LogScope run(LogOrigin::run());
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "first run line");
    }
    EXPECT_TRUE(ownFile(vc::kServiceLog));
    EXPECT_TRUE(ownFile(kRunLogFilePath));
    const std::string log = vc::serviceLog();
    const std::string oldLog = movedAside(vc::kServiceLog), oldRuns = movedAside(kRunLogFilePath);
    ASSERT_NE(oldLog, "") << vc::shell("ls -l /PraxaServer").output;
    ASSERT_NE(oldRuns, "") << vc::shell("ls -l /PraxaServer").output;
    EXPECT_EQ(vc::readFile(oldLog), "forged\n");
    EXPECT_EQ(vc::run({"stat", "-c", "%U %a", oldLog}).output, "nobody 666\n");
    EXPECT_EQ(vc::run({"readlink", oldRuns}).output, std::string(kTarget) + "\n");
    EXPECT_EQ(vc::readFile(kTarget), "root's\n");
    EXPECT_EQ(log.find("forged"), std::string::npos);
    // Its first line names what was moved, then come its own lines.
    const std::string moved = "]moved /PraxaServer/PraxaServer.log (a file of the user 65534, mode 666) aside to " + oldLog +
                              ": the log writes only files of its own.\n";
    EXPECT_EQ(log.find("[WARNING][jungleLog.cpp@moveAside()#"), 21u) << log;
    EXPECT_EQ(log.find(moved), log.find('\n') - moved.size() + 1) << log;
    EXPECT_LT(log.find(moved), log.find("first own line"));
    EXPECT_NE(log.find("]moved /PraxaServer/PraxaServerRuns.log (a link of the user 65534, mode 777) aside to " + oldRuns),
              std::string::npos)
        << log;
    EXPECT_NE(vc::readFile(kRunLogFilePath).find("first run line\n"), std::string::npos);

    // The fallback file, written when the log file is gone at its bound.
    reopenLogOfSize(kLogMaxSize);
    ASSERT_EQ(unlink(vc::kServiceLog), 0);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "into the deleted file");
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "after the fallback");
    EXPECT_TRUE(ownFile("/PraxaServer/jungle.log"));
    EXPECT_EQ(vc::readFile("/PraxaServer/jungle.log"), "errno is 9, rewrite...\n");
    const std::string oldNote = movedAside("/PraxaServer/jungle.log");
    ASSERT_NE(oldNote, "");
    EXPECT_EQ(vc::readFile(oldNote), "forged\n");
    EXPECT_NE(vc::serviceLog().find("]moved /PraxaServer/jungle.log (a file of the user 65534, mode 666) aside to " + oldNote),
              std::string::npos)
        << vc::serviceLog();
}

// A file of root's with a second name elsewhere (linked in while the folder was open) is not
// the log's: written through, it would fill the other file. It is moved aside, that file stays.
TEST_F(OpenFolder, FileWithASecondNameIsMovedAside)
{
    const std::string victim = "/PraxaServer/control/log-victim";
    vc::writeFile(victim, "precious\n", 0644);
    LOG::getInstance()->uninit();
    ASSERT_EQ(vc::shell("rm -f /PraxaServer/PraxaServer.log && ln " + victim + " /PraxaServer/PraxaServer.log").status, 0);
    ASSERT_EQ(LOG::getInstance()->createFile(), 0);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "own line");
    EXPECT_EQ(vc::readFile(victim), "precious\n");
    EXPECT_TRUE(ownFile(vc::kServiceLog));
    const std::string aside = movedAside(vc::kServiceLog);
    ASSERT_NE(aside, "");
    EXPECT_NE(vc::serviceLog().find("]moved /PraxaServer/PraxaServer.log (a file of root's, mode 644, 2 links) aside to " +
                                    aside + ": the log writes only files of its own."),
              std::string::npos)
        << vc::serviceLog();
    vc::run({"rm", "-f", victim});
}

// When a log starts again, another user's file or a link at its previous file's name is moved
// aside, and the full file of root's becomes the previous one; a file another user put in the
// log's place meanwhile does not become it: that one is moved aside too.
TEST_F(OpenFolder, OthersPreviousFilesAreMovedAsideWhenALogStartsAgain)
{
    const std::string previous = std::string(vc::kServiceLog) + ".1", runsPrevious = std::string(kRunLogFilePath) + ".1";
    asNobody("rm -rf PraxaServer.log.1 && printf 'forged\\n' > PraxaServer.log.1 && ln -s /tmp/log-link-target PraxaServerRuns.log.1");
    reopenLogOfSize(kLogMaxSize);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "full line");
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "fresh line");
    EXPECT_TRUE(ownFile(previous));
    EXPECT_NE(tailOf(previous, 200).find("full line\n"), std::string::npos);
    EXPECT_TRUE(ownFile(vc::kServiceLog));
    const std::string oldPrevious = movedAside(previous);
    ASSERT_NE(oldPrevious, "");
    EXPECT_EQ(vc::readFile(oldPrevious), "forged\n");
    const std::string log = vc::serviceLog();
    EXPECT_EQ(log.find("]moved " + previous + " (a file of the user 65534, mode 666) aside to " + oldPrevious), log.find("]moved "))
        << log;
    EXPECT_LT(log.find("]moved "), log.find("fresh line")) << log;

    // The runs' log above its bound.
    {
        const LogScope run(LogOrigin::run());
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "opens the runs' log");
    }
    LOG::getInstance()->uninit();
    ASSERT_EQ(truncate(kRunLogFilePath, kRunLogMaxSize + 1), 0);
    ASSERT_EQ(LOG::getInstance()->createFile(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        const LogScope run(LogOrigin::run());
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "first of the new runs' log");
    }
    EXPECT_TRUE(ownFile(runsPrevious));
    EXPECT_EQ(fileSize(runsPrevious.c_str()), kRunLogMaxSize + 1);
    EXPECT_EQ(vc::readFile(kTarget), "root's\n");
    EXPECT_TRUE(ownFile(kRunLogFilePath));
    const std::string oldRuns = movedAside(runsPrevious);
    ASSERT_NE(oldRuns, "");
    EXPECT_EQ(vc::run({"readlink", oldRuns}).output, std::string(kTarget) + "\n");
    EXPECT_NE(vc::serviceLog().find("]moved " + runsPrevious + " (a link of the user 65534, mode 777) aside to " + oldRuns),
              std::string::npos)
        << vc::serviceLog();

    // Another user's file put in the log's place: moved aside, not kept as the previous file.
    vc::run({"rm", "-f", oldPrevious});
    reopenLogOfSize(kLogMaxSize);
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "full again");
    const off_t full = fileSize(vc::kServiceLog);
    asNobody("mv PraxaServer.log mine && printf 'forged again\\n' > PraxaServer.log");
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "after the swap");
    EXPECT_TRUE(ownFile(vc::kServiceLog));
    EXPECT_NE(vc::serviceLog().find("after the swap\n"), std::string::npos);
    EXPECT_EQ(vc::serviceLog().find("forged"), std::string::npos);
    EXPECT_EQ(tailOf(previous, 200).find("full again"), std::string::npos);
    const std::string swapped = movedAside(vc::kServiceLog);
    ASSERT_NE(swapped, "");
    EXPECT_EQ(vc::readFile(swapped), "forged again\n");
    EXPECT_EQ(fileSize("/PraxaServer/mine"), full);
    vc::run({"rm", "-f", "/PraxaServer/mine"});
}

// The clock of the rations, moved by the tests.
LOG::Clock::time_point s_now = LOG::Clock::now();
LOG::Clock::time_point testNow()
{
    return s_now;
}

constexpr uint32_t kAddressA = 0x0a000001;  // 10.0.0.1
constexpr uint32_t kAddressB = 0x0a000002;

// Lines of 1,050 bytes for an origin; how many of them were written.
int linesOf(LogOrigin origin, int count)
{
    const LogScope scope(origin);
    vc::LogCursor cursor;
    for (int i = 0; i < count; ++i)
        writeLog(LOG_LEVEL_INFO, "x.cpp", "f", 1, "line %03d %s", i % 1000, std::string(1000, 'p').c_str());
    return cursor.count(std::string(1000, 'p') + "\n");
}
constexpr double kLine = 1050;

// How many such lines a ration of `bytes` lets through: while it is not spent.
int fit(double bytes)
{
    return bytes > 0 ? static_cast<int>(std::ceil(bytes / kLine)) : 0;
}

// The log with the rations' own clock: every test starts with full rations and nothing counted.
class Rations : public ServiceLog {
protected:
    void SetUp() override
    {
        LOG::setClock(testNow);
        s_now += std::chrono::hours(1);
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "counts of earlier tests");
        ServiceLog::SetUp();
    }
    void TearDown() override { LOG::setClock(nullptr); }
};

// Each address may write its burst, and all together theirs; a line beyond is left out. The
// service's own lines and a run's are never left out. Each ration fills again at its rate, and
// how many lines were left out is told once a second has passed since the first of them.
TEST_F(Rations, PeersLinesAreRationedPerAddressAndInAll)
{
    {
        vc::LogCursor cursor;
        ASSERT_EQ(linesOf(LogOrigin {}, 1), 1);
        ASSERT_EQ(cursor.text().size(), kLine);
    }
    const int a = fit(kPeerBurstBytes);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(kAddressA), 100), a);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(kAddressA), 1), 0);
    // Other addresses (192.168.1.n) until all peers' ration is spent; the last one is B.
    double all = kPeersBurstBytes - a * kLine;
    uint32_t other = 0xc0a80101;
    for (; all > kPeerBurstBytes; all -= a * kLine)
        ASSERT_EQ(linesOf(LogOrigin::fromPeer(other++), a), a);
    const int b = fit(all);
    ASSERT_LT(b, a);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(kAddressB), 100), b);
    all -= b * kLine;
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(0), 10), 0);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(other), 10), 0);
    EXPECT_EQ(linesOf(LogOrigin {}, 10), 10);
    EXPECT_EQ(linesOf(LogOrigin::run(), 10), 10);
    EXPECT_EQ(vc::serviceLog().find("left out"), std::string::npos);

    // Work a request started logs as its peer, on any thread; other threads log as the service.
    std::function<int()> carried;
    {
        const LogScope scope(LogOrigin::fromPeer(kAddressA));
        carried = keepLogOrigin(std::function<int()>([] { return linesOf(LogOrigin::current(), 1); }));
    }
    int onThread = -1, plain = -1;
    std::thread([&] { onThread = carried(); }).join();
    std::thread([&] { plain = linesOf(LogOrigin::current(), 1); }).join();
    EXPECT_EQ(onThread, 0);
    EXPECT_EQ(plain, 1);

    // A second later: 4 KiB more for each address, 8 KiB more in all; the count comes first.
    s_now += std::chrono::seconds(1);
    vc::LogCursor cursor;
    const double leftA = kPeerBurstBytes - a * kLine + kPeerBytesPerSecond;
    const double leftAll = all + kPeersBytesPerSecond;
    const int a2 = std::min(fit(leftA), fit(leftAll));
    const int b2 = std::min(fit(kPeerBurstBytes - b * kLine + kPeerBytesPerSecond), fit(leftAll - a2 * kLine));
    ASSERT_GT(a2, 0);
    ASSERT_GT(b2, 0);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(kAddressA), 10), a2);
    EXPECT_EQ(linesOf(LogOrigin::fromPeer(kAddressB), 10), b2);
    // The count comes first: a line per address, most first.
    const std::vector<std::string> lines = cursor.lines();
    ASSERT_GE(lines.size(), 5u);
    const std::string expected[] = {
        std::to_string(100 - b) + " lines caused by 10.0.0.2",
        std::to_string(100 - a + 2) + " lines caused by 10.0.0.1",
        "10 lines caused by an unknown address",
        "10 lines caused by 192.168.1." + std::to_string(other & 0xff),
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(lines[i].find("][WARNING][jungleLog.cpp@countLeftOut()#"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("]" + expected[i] + " were left out of the log."), std::string::npos) << lines[i];
    }
    EXPECT_NE(lines[4].find("line 000 ppp"), std::string::npos) << lines[4];
    // Told once: the next count comes a second after the first line left out since.
    s_now += std::chrono::milliseconds(999);
    EXPECT_EQ(linesOf(LogOrigin {}, 1), 1);
    EXPECT_EQ(cursor.count("left out"), 4);
    s_now += std::chrono::milliseconds(2);
    EXPECT_EQ(linesOf(LogOrigin {}, 1), 1);
    EXPECT_EQ(cursor.count(" lines caused by 10.0.0.1 were left out"), 2) << cursor.text();
    EXPECT_EQ(cursor.count(" lines caused by 10.0.0.2 were left out"), 2) << cursor.text();
    EXPECT_EQ(cursor.count("left out"), 6) << cursor.text();
}

// Four addresses are named in the count, the one with most first; the rest share a line.
TEST_F(Rations, CountNamesFourAddressesThenTheRest)
{
    int leftOut[8] = {};
    double all = kPeersBurstBytes;
    for (int a = 1; a <= 7; ++a) {
        const int lines = 64 + 2 * a;
        const int written = std::min(fit(kPeerBurstBytes), fit(all));
        all -= written * kLine;
        leftOut[a] = lines - written;
        EXPECT_EQ(linesOf(LogOrigin::fromPeer(0xc0a80000 + a), lines), written);  // 192.168.0.a
    }
    ASSERT_GT(leftOut[4], leftOut[3]);
    ASSERT_GT(leftOut[3], leftOut[2]);
    s_now += std::chrono::seconds(1);
    vc::LogCursor cursor;
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "after a second");
    const std::vector<std::string> lines = cursor.lines();
    ASSERT_EQ(lines.size(), 6u) << cursor.text();
    for (int i = 0; i < 4; ++i) {
        const int a = 7 - i;
        EXPECT_NE(lines[i].find("]" + std::to_string(leftOut[a]) + " lines caused by 192.168.0." + std::to_string(a) +
                                " were left out of the log."),
                  std::string::npos)
            << lines[i];
    }
    EXPECT_NE(lines[4].find("]" + std::to_string(leftOut[1] + leftOut[2] + leftOut[3]) +
                            " lines caused by 3 other addresses were left out of the log."),
              std::string::npos)
        << lines[4];
    EXPECT_NE(lines[5].find("after a second"), std::string::npos);
}

// A run's lines go to the runs' log too, and no other line does; it starts again above its bound,
// keeping the previous file, as the log does.
TEST_F(ServiceLog, RunLinesAlsoGoToTheRunsLog)
{
    const std::string runs = kRunLogFilePath, previous = runs + ".1";
    {
        const LogScope run(LogOrigin::run());
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "run begins");
    }
    writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "the service's own");
    {
        const LogScope peer(LogOrigin::fromPeer(kAddressB));
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "a peer's");
    }
    const std::string log = vc::serviceLog();
    const std::string runLog = tailOf(runs, 200);
    EXPECT_NE(log.find("run begins\n"), std::string::npos);
    EXPECT_NE(runLog.find("run begins\n"), std::string::npos) << runLog;
    EXPECT_EQ(runLog.substr(runLog.size() - std::strlen("run begins\n")), "run begins\n");

    vc::run({"rm", "-f", previous});
    const std::string filler(1000, 'r');
    const LogScope run(LogOrigin::run());
    for (int i = 0; i < 2 * kRunLogMaxSize / 1000 && !vc::fileExists(previous); ++i)
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, "%s", filler.c_str());
    ASSERT_TRUE(vc::fileExists(previous));
    EXPECT_GT(fileSize(previous.c_str()), kRunLogMaxSize);
    EXPECT_LT(fileSize(previous.c_str()), kRunLogMaxSize + 1200);
    EXPECT_LT(fileSize(runs.c_str()), 1200);
    EXPECT_NE(tailOf(previous, 1200).find(filler + "\n"), std::string::npos);
}

}  // namespace
