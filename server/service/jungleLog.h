// PraxaServer's log: /PraxaServer/PraxaServer.log, written through writeLog().
//
// Guarantees:
// - A line is written whole, with one write; lines of threads that log at once never mix.
// - Above its bound (70 MiB) the file becomes PraxaServer.log.1, replacing the previous one, and
//   the log starts again in an empty file. The two files hold at most 140 MiB.
// - The lines of update runs (written under a LogOrigin::run() scope: a run's worker, its start
//   once recorded, the report of a run the service ended with) also go to PraxaServerRuns.log,
//   which no other line reaches (8 MiB, then PraxaServerRuns.log.1 in the same way). However
//   peers flood the service, a run's lines are pushed out of it only by later runs' lines.
// - The lines peers cause are rationed: those written under a LogOrigin::fromPeer scope, which the
//   HTTP thread holds while it serves its events and which goes with the work a request starts.
//   Each address may write 64 KiB at once, then 4 KiB a second; all addresses together 512 KiB
//   at once, then 8 KiB a second (token buckets; the line that spends a ration is still written
//   whole). A line beyond is left out and counted; a second after the first line left out since
//   the last count the log says how many lines of each address were left out, in at most five
//   lines (the four addresses with most, then one for the rest): also when nothing else is
//   logged, as a thread of the log waits for that second (with a test's own clock, set by
//   setClock, the next line tells them).
// - So in any t seconds the log writes at most 513 KiB + 8 KiB x t of lines peers cause, plus
//   five short lines a second of counts (under 1 KiB): about 9 KiB a second under any flood. Only
//   the service's own lines come on top: a run's (a few KiB to a few hundred KiB a run, not
//   caused by its polls) and its start's.
//
// - It writes only files of its own: regular files of root's with one name that no other user may
//   write. Whatever else lies at the name of PraxaServer.log, PraxaServerRuns.log or jungle.log
//   when it opens one (another user's file, a link, a file others may write), and another
//   user's object or a link at PraxaServer.log.1 or PraxaServerRuns.log.1 when it starts a log
//   again, is moved aside into this run's folder of what others left (moveForeignAside), never
//   written through nor removed, and named in the log's next lines. A new file is made in its place with O_EXCL and
//   O_NOFOLLOW. So the folder may be open to others until start-up makes it root's alone
//   (run_record.h).
//
// Assumes: nothing but the service writes the files it made.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/time.h>

enum LOGLEVEL : int {
    LOG_LEVEL_NONE = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_DEBUG = 3,
    LOG_LEVEL_INFO = 4,
};

enum LOGTARGET : int {
    LOG_TARGET_NONE = 0,
    LOG_TARGET_CONSOLE = 1,
    LOG_TARGET_FILE = 16,
};

// Log file path, fallback file and the size above which the file is started again (the full one
// kept with ".1" appended). PRAXA_TEST_LOG_BYTES in the environment lowers the size of both logs
// for tests; the controller never sets it.
constexpr const char* kLogFilePath = "/PraxaServer/PraxaServer.log";
constexpr const char* kLogFallbackPath = "/PraxaServer/jungle.log";
constexpr int32_t kLogMaxSize = 73400320;  // 70 MiB
constexpr const char* kRunLogFilePath = "/PraxaServer/PraxaServerRuns.log";
constexpr int32_t kRunLogMaxSize = 8 << 20;

// The rations of the lines peers cause: bytes at once and bytes a second, per address and for
// all addresses together.
constexpr double kPeerBurstBytes = 64 << 10;
constexpr double kPeerBytesPerSecond = 4 << 10;
constexpr double kPeersBurstBytes = 512 << 10;
constexpr double kPeersBytesPerSecond = 8 << 10;
// Addresses named one by one in the count of left-out lines; the others share one line.
constexpr int kLeftOutAddressesNamed = 4;

// Whose a line is, set per thread for a scope: the service's own (the default), a peer's
// (rationed; the address in host order as ConnectionTable::peerOf gives it, 0 when unknown), or
// an update run's (also written to the runs' log).
struct LogOrigin {
    enum Kind : uint8_t { Service, Peer, Run };
    Kind kind = Service;
    uint32_t peer = 0;

    static LogOrigin current();
    static LogOrigin run() { return {Run, 0}; }
    static LogOrigin fromPeer(uint32_t address) { return {Peer, address}; }
};

// Sets this thread's origin of lines until it ends.
class LogScope {
public:
    explicit LogScope(LogOrigin origin);
    ~LogScope();
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    LogOrigin m_previous;
};

// fn, logging with the caller's origin wherever and whenever it runs; an empty fn stays empty.
template <class R>
std::function<R()> keepLogOrigin(std::function<R()> fn)
{
    if (!fn)
        return fn;
    return [origin = LogOrigin::current(), fn = std::move(fn)] {
        const LogScope scope(origin);
        return fn();
    };
}

struct stat;
// What lies at a path, as the service's messages name it: "a file of the user 65534, mode 666",
// "a directory of root's, mode 755", "a file of root's, mode 644, 2 links".
std::string describeObject(const struct stat& st);

// Why root must not trust what the object holds or is (run it, read it as its own result, write
// it as its log): "owned by the user 65534", "writable by others (mode 666)", "writable by the
// group 1000 (mode 664)", "a file of 2 names"; empty when it is root's alone. Root's group may
// write; a sticky folder may be open to all (others cannot move root's entries there); a link's
// own mode does not count.
std::string notRootsAlone(const struct stat& st);

// The service's folder, and the prefix of the folders of what others left there.
constexpr const char* kServiceFolderPath = "/PraxaServer";
constexpr const char* kForeignFolderPrefix = "foreign-";
// Moves the object at path (relative to the open folder dir, or AT_FDCWD) into this run's folder
// of what others left, "/PraxaServer/foreign-XXXXXX" (on another file system: such a folder
// beside it), as "N-NAME". The folder is made with mkdtemp, root's alone: nobody can take a name
// in it beforehand, so the move never fails for a name taken. aside gets the new path. False,
// with errno, when it could not be moved.
bool moveForeignAside(int dir, const std::string& path, std::string& aside);

// Bytes in the log file as the log counts them; guarded by LOG's mutex.
extern int32_t gFileSize;

class LOG {
public:
    static LOG* getInstance();
    // Writes one finished line to the configured targets.
    static void outputToTarget(const std::string& line);
    static void outputToTarget(const char* line, size_t len);
    // The clock of the rations; tests set their own (null: the steady clock).
    using Clock = std::chrono::steady_clock;
    static void setClock(Clock::time_point (*now)());

    void init(LOGLEVEL level, LOGTARGET target);
    // Closes the log's files (the runs' log opens again at its next line).
    void uninit();
    int createFile();

    LOGLEVEL getLogLevel() const { return m_logLevel; }
    void setLogLevel(LOGLEVEL level) { m_logLevel = level; }
    LOGTARGET getLogTarget() const { return m_logTarget; }
    void setLogTarget(LOGTARGET target) { m_logTarget = target; }

private:
    LOG();
    ~LOG();
    LOG(const LOG&) = delete;
    LOG& operator=(const LOG&) = delete;

    // Under the mutex: a line to the log (and the console), a line to the log file alone, the
    // notes of what was moved out of the files' way, a line to the runs' log, the count of the
    // lines left out, the start of the thread that tells them in time.
    static void writeMain(LOG* log, const char* line, size_t len);
    static void appendToFile(LOG* log, const char* line, size_t len);
    static void writeNotes(LOG* log);
    static void writeRun(const char* line, size_t len);
    static void countLeftOut(LOG* log);
    static void tellLeftOutInTime();
    // The thread that writes the count a second after the first line left out.
    static void leftOutTimer();

    static std::mutex m_logMutex;
    LOGLEVEL m_logLevel = LOG_LEVEL_NONE;
    LOGTARGET m_logTarget = LOG_TARGET_NONE;
    static int m_fd;
    static int m_runFd;  // the runs' log, opened at the first line of a run
};

// Formats "[time][LEVEL][file@function()#line]message\n" and writes it. Always returns 0.
int writeLog(LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
             const char* format, ...) __attribute__((format(printf, 5, 6)));

#define LOGE(...) writeLog(LOG_LEVEL_ERROR, __FILE__, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOGW(...) writeLog(LOG_LEVEL_WARNING, __FILE__, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOGD(...) writeLog(LOG_LEVEL_DEBUG, __FILE__, __FUNCTION__, __LINE__, __VA_ARGS__)
#define LOGI(...) writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, __VA_ARGS__)

// True at most once a second per stamp: for log lines a peer can cause at will.
inline bool logNow(std::chrono::steady_clock::time_point& last)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::seconds(1))
        return false;
    last = now;
    return true;
}

// Scoped timer: with isAutoPrintf set it logs the time spent in its scope when it ends.
class CalcTime {
public:
    CalcTime(const std::string& name, int isAutoPrintf);
    ~CalcTime();
    uint32_t getTimeWasteUs();
    uint32_t getTimeWasteMs();

private:
    struct timeval m_startTime;
    struct timeval m_endTime;
    std::string m_indentifyName;
    bool m_isAutoPrintf;
};
