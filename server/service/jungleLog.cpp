#include "jungleLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <fcntl.h>
#include <string>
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

// Appends text to out, which holds len of cap bytes (one kept for the terminator); a control
// character becomes \n, \r, \t or \xHH, so that no value can start a line of its own.
void appendEscaped(char* out, size_t cap, size_t& len, const char* text, size_t textLen)
{
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < textLen && len + 1 < cap; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) {
            out[len++] = static_cast<char>(c);
            continue;
        }
        char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
        size_t size = 4;
        if (c == '\n' || c == '\r' || c == '\t') {
            escaped[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            size = 2;
        }
        if (len + size >= cap)
            break;
        memcpy(out + len, escaped, size);
        len += size;
    }
}

void appendRaw(char* out, size_t cap, size_t& len, const char* text, int n)
{
    if (n <= 0)
        return;
    const size_t size = std::min<size_t>(static_cast<size_t>(n), cap - 1 - len);
    memcpy(out + len, text, size);
    len += size;
}

// printf into out (cap bytes, always terminated; the length is returned). The values of %s and
// %c have their control characters escaped; the format's own text is written as it is.
size_t formatEscaped(char* out, size_t cap, const char* format, va_list args)
{
    size_t len = 0;
    const char* p = format;
    while (*p && len + 1 < cap) {
        const char* percent = strchr(p, '%');
        const char* literalEnd = percent ? percent : p + strlen(p);
        appendRaw(out, cap, len, p, static_cast<int>(literalEnd - p));
        if (!percent)
            break;
        // One conversion: flags, width, precision, length, conversion character.
        const char* q = percent + 1;
        std::string directive = "%";
        while (*q && strchr("-+ #0'", *q))
            directive += *q++;
        auto number = [&] {
            if (*q == '*') {
                directive += std::to_string(va_arg(args, int));
                ++q;
            }
            while (*q >= '0' && *q <= '9')
                directive += *q++;
        };
        number();
        if (*q == '.') {
            directive += *q++;
            number();
        }
        std::string length;
        while (*q && strchr("hlLqjzZt", *q))
            length += *q++;
        const char conversion = *q;
        if (!conversion) {
            appendRaw(out, cap, len, percent, static_cast<int>(q - percent));
            break;
        }
        p = q + 1;
        directive += length;
        directive += conversion;
        char piece[128];
        int n = -1;
        switch (conversion) {
        case '%':
            appendRaw(out, cap, len, "%", 1);
            break;
        case 's': {
            const char* value = va_arg(args, const char*);
            if (!value)
                value = "(null)";
            if (directive == "%s") {
                appendEscaped(out, cap, len, value, strlen(value));
                break;
            }
            // Width or precision: applied to the text as it is, then escaped.
            std::string padded(static_cast<size_t>(std::max(0, snprintf(nullptr, 0, directive.c_str(), value))), '\0');
            snprintf(&padded[0], padded.size() + 1, directive.c_str(), value);
            appendEscaped(out, cap, len, padded.data(), padded.size());
            break;
        }
        case 'c': {
            n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, int));
            appendEscaped(out, cap, len, piece, static_cast<size_t>(std::max(0, std::min<int>(n, sizeof piece - 1))));
            n = -1;
            break;
        }
        case 'd':
        case 'i':
            if (length == "l")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, long));
            else if (length == "ll" || length == "q")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, long long));
            else if (length == "j")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, intmax_t));
            else if (length == "z" || length == "Z" || length == "t")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, ssize_t));
            else
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (length == "l")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, unsigned long));
            else if (length == "ll" || length == "q")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, unsigned long long));
            else if (length == "j")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, uintmax_t));
            else if (length == "z" || length == "Z" || length == "t")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, size_t));
            else
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, unsigned int));
            break;
        case 'p':
            n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, void*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L")
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, long double));
            else
                n = snprintf(piece, sizeof piece, directive.c_str(), va_arg(args, double));
            break;
        case 'n':
            (void)va_arg(args, void*);  // nothing is stored through it
            break;
        default:
            appendRaw(out, cap, len, percent, static_cast<int>(p - percent));
            break;
        }
        if (n >= 0)
            appendRaw(out, cap, len, piece, std::min<int>(n, sizeof piece - 1));
    }
    out[len] = '\0';
    return len;
}

// Opens the log file for writing without following a link: a link, or anything but a file of
// its own in its place, is replaced by a new file. The truncating reopen (truncate set) makes no
// file where there is none.
int openLogFile(int extraFlags, bool truncate)
{
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | extraFlags;
    int fd = open(kLogFilePath, flags);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            if (truncate && ftruncate(fd, 0) != 0) {
                close(fd);
                return -1;
            }
            return fd;
        }
        close(fd);
    } else if (errno != ELOOP && (errno != ENOENT || truncate)) {
        return -1;
    }
    if (unlink(kLogFilePath) != 0 && errno != ENOENT)
        return -1;
    return open(kLogFilePath, flags | O_CREAT | O_EXCL, 0644);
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
    m_fd = openLogFile(0, false);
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
            m_fd = openLogFile(O_APPEND, true);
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
    size_t messageLen = formatEscaped(message, sizeof message, format ? format : "", args);
    va_end(args);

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
