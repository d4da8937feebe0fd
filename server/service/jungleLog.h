// PraxaServer's log: one file, /PraxaServer/PraxaServer.log, written through writeLog().
#pragma once

#include <chrono>
#include <cstdint>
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

// Log file path, fallback file and the size above which the file is emptied.
constexpr const char* kLogFilePath = "/PraxaServer/PraxaServer.log";
constexpr const char* kLogFallbackPath = "/PraxaServer/jungle.log";
constexpr int32_t kLogMaxSize = 73400320;  // 70 MiB

// Bytes in the log file as the log counts them; guarded by LOG's mutex.
extern int32_t gFileSize;

class LOG {
public:
    static LOG* getInstance();
    // Writes one finished line to the configured targets.
    static void outputToTarget(const std::string& line);
    static void outputToTarget(const char* line, size_t len);

    void init(LOGLEVEL level, LOGTARGET target);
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

    static std::mutex m_logMutex;
    LOGLEVEL m_logLevel = LOG_LEVEL_NONE;
    LOGTARGET m_logTarget = LOG_TARGET_NONE;
    static int m_fd;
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
