#include "jungleLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int32_t gFileSize = 0;
std::mutex LOG::m_logMutex;
int LOG::m_fd = -1;

namespace {

// When the last failed write was looked into; guarded by LOG's mutex. A full disk fails every
// line: the fallback note and the reopen are tried at most once a second, the lines between
// are lost as they would be after the tries.
struct timespec s_lastRecovery {};
bool s_recovered = false;

bool recoveryDue()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (s_recovered && now.tv_sec - s_lastRecovery.tv_sec < 1)
        return false;
    if (s_recovered && now.tv_sec - s_lastRecovery.tv_sec == 1 && now.tv_nsec < s_lastRecovery.tv_nsec)
        return false;
    s_lastRecovery = now;
    s_recovered = true;
    return true;
}

// The fallback file holds only the latest note; written here, without a shell.
void noteFailure(int err)
{
    char note[64];
    int n = snprintf(note, sizeof note, "errno is %d, rewrite...\n", err);
    int fd = open(kLogFallbackPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, note, static_cast<size_t>(n));
    (void)written;
    close(fd);
}

}  // namespace

LOG::LOG()
{
    printf("this is construction.\n");
    init(LOG_LEVEL_NONE, LOG_TARGET_FILE);
}

LOG::~LOG()
{
    printf("this is deconstruction.\n");
}

LOG* LOG::getInstance()
{
    static LOG instance;
    return &instance;
}

void LOG::init(LOGLEVEL level, LOGTARGET target)
{
    m_logLevel = level;
    m_logTarget = target;
    createFile();
}

void LOG::uninit()
{
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
}

int LOG::createFile()
{
    m_fd = open(kLogFilePath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_fd = -1;
        return -1;
    }
    struct stat st {};
    if (fstat(m_fd, &st) == 0) {
        // A file larger than the counter can hold counts as over the limit.
        gFileSize = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
    } else {
        gFileSize = 0;
    }
    printf("open the log file, startFileSize = %d\n", gFileSize);
    lseek(m_fd, 0, SEEK_END);
    return 0;
}

void LOG::outputToTarget(const std::string& line)
{
    outputToTarget(line.data(), line.size());
}

void LOG::outputToTarget(const char* line, size_t len)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    LOG* log = getInstance();
    if (log->m_logTarget & LOG_TARGET_FILE) {
        if (gFileSize > kLogMaxSize) {
            if (m_fd != -1)
                close(m_fd);
            m_fd = open(kLogFilePath, O_RDWR | O_TRUNC | O_APPEND | O_CLOEXEC);
            if (m_fd < 0)
                m_fd = -1;
            gFileSize = 0;
            if (m_fd != -1)
                lseek(m_fd, 0, SEEK_END);
        }
        if (write(m_fd, line, len) != -1) {
            gFileSize += static_cast<int32_t>(len);
        } else if (recoveryDue()) {
            // Three tries in all, each failure noted and the file opened again.
            int err = errno;
            for (int attempt = 1;; ++attempt) {
                noteFailure(err);
                log->uninit();
                log->createFile();
                if (attempt == 3)
                    break;
                if (write(m_fd, line, len) != -1) {
                    gFileSize += static_cast<int32_t>(len);
                    break;
                }
                err = errno;
            }
        }
    }
    if (log->m_logTarget & LOG_TARGET_CONSOLE) {
        fwrite(line, 1, len, stdout);
    }
}

static const char* levelName(LOGLEVEL level)
{
    switch (level) {
    case LOG_LEVEL_ERROR: return "ERROR";
    case LOG_LEVEL_WARNING: return "WARNING";
    case LOG_LEVEL_DEBUG: return "DEBUG";
    case LOG_LEVEL_INFO: return "INFO";
    default: return "";
    }
}

int writeLog(LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
             const char* format, ...)
{
    char stamp[100];
    char location[100];
    char message[1024];
    char line[sizeof stamp + sizeof location + sizeof message];

    time_t now = time(nullptr);
    struct tm tmNow {};
    localtime_r(&now, &tmNow);
    int n = snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d]", tmNow.tm_year + 1900,
                     tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    size_t stampLen = n < 0 ? 0 : std::min<size_t>(n, sizeof stamp - 1);

    const char* base = fileName ? fileName : "";
    if (const char* slash = strrchr(base, '/'))
        base = slash + 1;
    n = snprintf(location, sizeof location, "[%s][%s@%s()#%d]", levelName(level), base,
                 function ? function : "", lineNumber);
    size_t locationLen = n < 0 ? 0 : std::min<size_t>(n, sizeof location - 1);

    va_list args;
    va_start(args, format);
    n = vsnprintf(message, sizeof message, format ? format : "", args);
    va_end(args);
    size_t messageLen = n < 0 ? 0 : std::min<size_t>(n, sizeof message - 1);

    size_t len = 0;
    memcpy(line + len, stamp, stampLen);
    len += stampLen;
    memcpy(line + len, location, locationLen);
    len += locationLen;
    memcpy(line + len, message, messageLen);
    len += messageLen;
    line[len++] = '\n';
    LOG::outputToTarget(line, len);
    return 0;
}

CalcTime::CalcTime(const std::string& name, int isAutoPrintf)
    : m_indentifyName(name), m_isAutoPrintf(isAutoPrintf != 0)
{
    gettimeofday(&m_startTime, nullptr);
    m_endTime = m_startTime;
}

CalcTime::~CalcTime()
{
    if (m_isAutoPrintf) {
        uint32_t us = getTimeWasteUs();
        uint32_t ms = getTimeWasteMs();
        LOGI("%s : waste time %u ms(%u us)", m_indentifyName.c_str(), ms, us);
    }
}

uint32_t CalcTime::getTimeWasteUs()
{
    gettimeofday(&m_endTime, nullptr);
    return static_cast<uint32_t>(m_endTime.tv_sec - m_startTime.tv_sec) * 1000000u +
           static_cast<uint32_t>(m_endTime.tv_usec - m_startTime.tv_usec);
}

uint32_t CalcTime::getTimeWasteMs()
{
    gettimeofday(&m_endTime, nullptr);
    int64_t usDiff = static_cast<int64_t>(m_endTime.tv_usec) - m_startTime.tv_usec;
    return static_cast<uint32_t>(m_endTime.tv_sec - m_startTime.tv_sec) * 1000u +
           static_cast<uint32_t>(usDiff / 1000);
}
