#include "jungleLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <arpa/inet.h>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

int32_t gFileSize = 0;
std::mutex LOG::m_logMutex;
int LOG::m_fd = -1;
int LOG::m_runFd = -1;

namespace {

using Clock = LOG::Clock;

thread_local LogOrigin t_origin;

// Everything below is guarded by LOG's mutex.

// Never destroyed: the thread that tells the lines left out may log while the process ends.
const std::string& kLogFilePrevious = *new std::string(std::string(kLogFilePath) + ".1");
const std::string& kRunLogFilePrevious = *new std::string(std::string(kRunLogFilePath) + ".1");
int32_t s_maxSize = kLogMaxSize;
int32_t s_runMaxSize = kRunLogMaxSize;
int32_t s_runFileSize = 0;

Clock::time_point (*s_now)() = nullptr;

Clock::time_point clockNow()
{
    return s_now ? s_now() : Clock::now();
}

// True at most once a second. A full disk fails every line: the fallback note and the reopen
// are tried at most once a second, the lines between are lost as they would be after the tries.
class RetryGate {
public:
    bool due()
    {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (m_used && now.tv_sec - m_last.tv_sec < 1)
            return false;
        if (m_used && now.tv_sec - m_last.tv_sec == 1 && now.tv_nsec < m_last.tv_nsec)
            return false;
        m_last = now;
        m_used = true;
        return true;
    }

private:
    struct timespec m_last {};
    bool m_used = false;
};

RetryGate s_mainRecovery;
RetryGate s_runReopen;

// A token bucket of bytes.
struct Bucket {
    double tokens;
    Clock::time_point last;

    void refill(double burst, double perSecond, Clock::time_point now)
    {
        if (now > last)
            tokens = std::min(burst, tokens + perSecond * std::chrono::duration<double>(now - last).count());
        last = now;
    }
};

struct Ration {
    Bucket bucket;
    uint64_t leftOut = 0;
};

// The addresses that wrote lately; beyond this many (each with a full bucket and nothing left
// out goes first), new ones share one ration.
constexpr size_t kMaxRationed = 1024;
constexpr uint32_t kOtherAddresses = 0xffffffffu;

std::unordered_map<uint32_t, Ration>& s_rations = *new std::unordered_map<uint32_t, Ration>;
Bucket s_allPeers {kPeersBurstBytes, {}};
bool s_allPeersStarted = false;
uint64_t s_leftOut = 0;  // lines left out since the last count
Clock::time_point s_firstLeftOut;  // the first of them
// Wakes the thread that tells the lines left out (started at the first of them).
std::condition_variable& s_leftOutDue = *new std::condition_variable;
bool s_leftOutTimerStarted = false;

Ration& rationOf(uint32_t peer, Clock::time_point now)
{
    auto it = s_rations.find(peer);
    if (it != s_rations.end())
        return it->second;
    if (s_rations.size() >= kMaxRationed) {
        for (auto e = s_rations.begin(); e != s_rations.end();) {
            e->second.bucket.refill(kPeerBurstBytes, kPeerBytesPerSecond, now);
            if (e->second.leftOut == 0 && e->second.bucket.tokens >= kPeerBurstBytes)
                e = s_rations.erase(e);
            else
                ++e;
        }
        if (s_rations.size() >= kMaxRationed)
            peer = kOtherAddresses;
    }
    return s_rations.try_emplace(peer, Ration {Bucket {kPeerBurstBytes, now}}).first->second;
}

// True while neither the ration of the peer's address nor that of all peers is spent: both are
// charged with the line's bytes, which may take them below zero by this one line (so a long line
// is not left out where a short one would pass). Otherwise the line is counted as left out.
bool admit(uint32_t peer, size_t len, Clock::time_point now)
{
    if (!s_allPeersStarted) {
        s_allPeers.last = now;
        s_allPeersStarted = true;
    }
    Ration& ration = rationOf(peer, now);
    ration.bucket.refill(kPeerBurstBytes, kPeerBytesPerSecond, now);
    s_allPeers.refill(kPeersBurstBytes, kPeersBytesPerSecond, now);
    const double bytes = static_cast<double>(len);
    if (ration.bucket.tokens > 0 && s_allPeers.tokens > 0) {
        ration.bucket.tokens -= bytes;
        s_allPeers.tokens -= bytes;
        return true;
    }
    ++ration.leftOut;
    if (s_leftOut++ == 0)
        s_firstLeftOut = now;
    return false;
}

std::string addressText(uint32_t peer)
{
    if (peer == 0)
        return "an unknown address";
    if (peer == kOtherAddresses)
        return "addresses beyond those counted one by one";
    if (peer == 0x7f000000u)
        return "127.0.0.0/8";
    char text[INET_ADDRSTRLEN] = "?";
    const uint32_t address = htonl(peer);
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// What the log moved out of its way, told in its next lines (at most a few: the file's own
// first lines name them).
std::vector<std::string>& s_notes = *new std::vector<std::string>;
constexpr size_t kMaxNotes = 16;

void note(std::string text)
{
    if (s_notes.size() < kMaxNotes)
        s_notes.push_back(std::move(text));
}

// The log's own file: a regular file of root's with one name that no other user may write.
bool ownFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && notRootsAlone(st).empty();
}

// Moves what lies at path out of the log's way, neither writing through it nor removing it: it
// goes into the folder of what others left (moveForeignAside) and the log's next lines name it.
// True when nothing lies there any more.
bool moveAside(const char* path)
{
    struct stat st {};
    if (lstat(path, &st) != 0)
        return errno == ENOENT;
    std::string aside;
    if (moveForeignAside(AT_FDCWD, path, aside)) {
        note("moved " + std::string(path) + " (" + describeObject(st) + ") aside to " + aside +
             ": the log writes only files of its own.");
        return true;
    }
    if (errno == ENOENT)
        return true;  // gone meanwhile
    note("cannot move " + std::string(path) + " (" + describeObject(st) + ") aside: " + strerror(errno) + ".");
    return false;
}

// The file at path open with `flags` (an access mode, maybe O_APPEND) when it is the log's own
// (emptied first when `truncate` is set). Whatever else lies there (another user's file, a link,
// a file others may write or with more names, a folder) is moved aside and a new file of the
// log's own takes its place (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0644). With `create` unset no
// file is made where there is none. -1 with errno when no file could be opened.
int openOwn(const char* path, int flags, bool truncate, bool create)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Not blocking on a FIFO; nothing is written before the file is known.
        int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && ownFile(st)) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                if (truncate && ftruncate(fd, 0) != 0) {
                    const int err = errno;
                    close(fd);
                    errno = err;
                    return -1;
                }
                return fd;
            }
            close(fd);
        } else if (errno == ENOENT) {
            if (!create)
                return -1;
        } else {
            // A link, a folder, a socket ... there; or a file of its own that cannot be opened.
            const int err = errno;
            struct stat st {};
            if (lstat(path, &st) == 0 && ownFile(st)) {
                errno = err;
                return -1;
            }
        }
        if (!moveAside(path) || !create)
            return -1;
        fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        // Another object was put there meanwhile: looked at again.
    }
    return -1;
}

// The fallback file holds only the latest note; written here, without a shell.
void noteFailure(int err)
{
    char note[64];
    int n = snprintf(note, sizeof note, "errno is %d, rewrite...\n", err);
    int fd = openOwn(kLogFallbackPath, O_WRONLY, true, true);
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

// Starts a full log file again (fd: the one written so far, still open): it becomes the previous
// one (path.1, replacing it) and a new file takes its place. Another user's object or a link at
// path.1 is moved aside first; where path.1 cannot be replaced (a folder of root's), the file is
// emptied in place. Only the file written so far becomes the previous one: what another put at
// its name meanwhile is moved aside. -1 when no file could be opened; also when the file is gone,
// which the caller handles.
int startAgain(int fd, const char* path, const std::string& previous)
{
    struct stat written {}, there {};
    if (lstat(path, &there) != 0)
        return -1;
    if (fd < 0 || fstat(fd, &written) != 0 || written.st_dev != there.st_dev || written.st_ino != there.st_ino)
        return openOwn(path, O_RDWR | O_APPEND, false, true);
    struct stat before {};
    if (lstat(previous.c_str(), &before) == 0 && (S_ISLNK(before.st_mode) || before.st_uid != 0))
        moveAside(previous.c_str());
    if (rename(path, previous.c_str()) == 0)
        return openOwn(path, O_RDWR | O_APPEND, false, true);
    if (errno == ENOENT)
        return -1;
    return openOwn(path, O_RDWR | O_APPEND, true, false);
}

// Size of an open file as a 32-bit count; larger counts as over every bound.
int32_t sizeOf(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

}  // namespace

LogOrigin LogOrigin::current()
{
    return t_origin;
}

LogScope::LogScope(LogOrigin origin) : m_previous(t_origin)
{
    t_origin = origin;
}

LogScope::~LogScope()
{
    t_origin = m_previous;
}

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
    if (const char* text = getenv("PRAXA_TEST_LOG_BYTES")) {
        char* end = nullptr;
        const long bytes = strtol(text, &end, 10);
        if (end != text && *end == '\0' && bytes >= 1024 && bytes < kLogMaxSize) {
            s_maxSize = static_cast<int32_t>(bytes);
            s_runMaxSize = std::min<int32_t>(kRunLogMaxSize, s_maxSize);
        }
    }
    createFile();
}

void LOG::uninit()
{
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_runFd != -1) {
        close(m_runFd);
        m_runFd = -1;
    }
}

int LOG::createFile()
{
    m_fd = openOwn(kLogFilePath, O_RDWR, false, true);
    if (m_fd < 0) {
        m_fd = -1;
        return -1;
    }
    // A file larger than the counter can hold counts as over the limit.
    gFileSize = sizeOf(m_fd);
    printf("open the log file, startFileSize = %d\n", gFileSize);
    lseek(m_fd, 0, SEEK_END);
    return 0;
}

void LOG::outputToTarget(const std::string& line)
{
    outputToTarget(line.data(), line.size());
}

void LOG::setClock(Clock::time_point (*now)())
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    s_now = now;
    s_leftOutDue.notify_one();
}

void LOG::outputToTarget(const char* line, size_t len)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    LOG* log = getInstance();
    const LogOrigin origin = t_origin;
    const Clock::time_point now = clockNow();
    if (s_leftOut > 0 && now - s_firstLeftOut >= std::chrono::seconds(1))
        countLeftOut(log);
    if (origin.kind == LogOrigin::Peer && !admit(origin.peer, len, now)) {
        if (s_leftOut == 1)
            tellLeftOutInTime();
        return;
    }
    writeMain(log, line, len);
    if (origin.kind == LogOrigin::Run && (log->m_logTarget & LOG_TARGET_FILE)) {
        writeRun(line, len);
        if (!s_notes.empty())
            writeNotes(log);
    }
}

void LOG::tellLeftOutInTime()
{
    if (!s_leftOutTimerStarted) {
        try {
            std::thread(leftOutTimer).detach();
            s_leftOutTimerStarted = true;
        } catch (const std::system_error&) {
            return;  // told at the next line then
        }
    }
    s_leftOutDue.notify_one();
}

void LOG::leftOutTimer()
{
    std::unique_lock<std::mutex> lock(m_logMutex);
    for (;;) {
        // A test's own clock moves only when the test moves it: its next line tells them then.
        if (s_leftOut == 0 || s_now) {
            s_leftOutDue.wait(lock);
            continue;
        }
        const Clock::time_point due = s_firstLeftOut + std::chrono::seconds(1);
        if (Clock::now() < due) {
            s_leftOutDue.wait_until(lock, due);
            continue;
        }
        countLeftOut(getInstance());
    }
}

void LOG::writeMain(LOG* log, const char* line, size_t len)
{
    if (log->m_logTarget & LOG_TARGET_FILE) {
        if (gFileSize > s_maxSize) {
            const int fresh = startAgain(m_fd, kLogFilePath, kLogFilePrevious);
            if (m_fd != -1)
                close(m_fd);
            m_fd = fresh < 0 ? -1 : fresh;
            gFileSize = 0;
            if (m_fd != -1)
                lseek(m_fd, 0, SEEK_END);
        }
        if (!s_notes.empty())
            writeNotes(log);
        appendToFile(log, line, len);
    }
    if (log->m_logTarget & LOG_TARGET_CONSOLE) {
        fwrite(line, 1, len, stdout);
    }
}

void LOG::appendToFile(LOG* log, const char* line, size_t len)
{
    if (write(m_fd, line, len) != -1) {
        gFileSize += static_cast<int32_t>(len);
        return;
    }
    if (!s_mainRecovery.due())
        return;
    // Three tries in all, each failure noted and the file opened again.
    int err = errno;
    for (int attempt = 1;; ++attempt) {
        noteFailure(err);
        if (m_fd != -1)
            close(m_fd);
        log->createFile();
        if (!s_notes.empty())
            writeNotes(log);
        if (attempt == 3)
            break;
        if (write(m_fd, line, len) != -1) {
            gFileSize += static_cast<int32_t>(len);
            break;
        }
        err = errno;
    }
}

void LOG::writeRun(const char* line, size_t len)
{
    if (m_runFd == -1) {
        if (!s_runReopen.due())
            return;
        m_runFd = openOwn(kRunLogFilePath, O_RDWR | O_APPEND, false, true);
        if (m_runFd < 0) {
            m_runFd = -1;
            return;
        }
        s_runFileSize = sizeOf(m_runFd);
    }
    if (s_runFileSize > s_runMaxSize) {
        const int fresh = startAgain(m_runFd, kRunLogFilePath, kRunLogFilePrevious);
        close(m_runFd);
        m_runFd = fresh;
        s_runFileSize = 0;
        if (m_runFd < 0) {
            m_runFd = -1;
            return;
        }
    }
    if (write(m_runFd, line, len) != -1) {
        s_runFileSize += static_cast<int32_t>(len);
        return;
    }
    // Opened again at a later line, at most once a second.
    close(m_runFd);
    m_runFd = -1;
}

namespace {

const char* levelName(LOGLEVEL level)
{
    switch (level) {
    case LOG_LEVEL_ERROR: return "ERROR";
    case LOG_LEVEL_WARNING: return "WARNING";
    case LOG_LEVEL_DEBUG: return "DEBUG";
    case LOG_LEVEL_INFO: return "INFO";
    default: return "";
    }
}

constexpr size_t kStampSize = 100;
constexpr size_t kLocationSize = 100;
constexpr size_t kMessageSize = 1024;
constexpr size_t kLineSize = kStampSize + kLocationSize + kMessageSize;

// Formats one line into line (kLineSize bytes); returns its length, the line feed included.
size_t formatLine(char* line, LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
                  const char* format, va_list args)
{
    char stamp[kStampSize];
    char location[kLocationSize];
    char message[kMessageSize];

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

    size_t messageLen = formatEscaped(message, sizeof message, format ? format : "", args);

    size_t len = 0;
    memcpy(line + len, stamp, stampLen);
    len += stampLen;
    memcpy(line + len, location, locationLen);
    len += locationLen;
    memcpy(line + len, message, messageLen);
    len += messageLen;
    line[len++] = '\n';
    return len;
}

size_t formatLineOf(char* line, LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));
size_t formatLineOf(char* line, LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
                    const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const size_t len = formatLine(line, level, fileName, function, lineNumber, format, args);
    va_end(args);
    return len;
}

}  // namespace

void LOG::countLeftOut(LOG* log)
{
    std::vector<std::pair<uint64_t, uint32_t>> counts;
    for (auto& entry : s_rations) {
        if (entry.second.leftOut > 0)
            counts.emplace_back(entry.second.leftOut, entry.first);
        entry.second.leftOut = 0;
    }
    // Most first; between as many, the lower address.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    char line[kLineSize];
    uint64_t rest = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i >= static_cast<size_t>(kLeftOutAddressesNamed)) {
            rest += counts[i].first;
            continue;
        }
        const std::string address = addressText(counts[i].second);
        writeMain(log, line,
                  formatLineOf(line, LOG_LEVEL_WARNING, __FILE__, __FUNCTION__, __LINE__,
                               "%llu lines caused by %s were left out of the log.",
                               static_cast<unsigned long long>(counts[i].first), address.c_str()));
    }
    if (rest > 0)
        writeMain(log, line,
                  formatLineOf(line, LOG_LEVEL_WARNING, __FILE__, __FUNCTION__, __LINE__,
                               "%llu lines caused by %zu other addresses were left out of the log.",
                               static_cast<unsigned long long>(rest), counts.size() - kLeftOutAddressesNamed));
    s_leftOut = 0;
}

void LOG::writeNotes(LOG* log)
{
    std::vector<std::string> notes;
    notes.swap(s_notes);
    char line[kLineSize];
    for (const std::string& text : notes) {
        const size_t len = formatLineOf(line, LOG_LEVEL_WARNING, __FILE__, "moveAside", __LINE__, "%s", text.c_str());
        if (log->m_logTarget & LOG_TARGET_CONSOLE)
            fwrite(line, 1, len, stdout);
        if (write(m_fd, line, len) == -1)
            return;  // the rest are lost as a line would be
        gFileSize += static_cast<int32_t>(len);
    }
}

int writeLog(LOGLEVEL level, const char* fileName, const char* function, int lineNumber,
             const char* format, ...)
{
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    const size_t len = formatLine(line, level, fileName, function, lineNumber, format, args);
    va_end(args);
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

std::string describeObject(const struct stat& st)
{
    const mode_t type = st.st_mode & S_IFMT;
    const char* what = type == S_IFREG    ? "a file"
                       : type == S_IFDIR  ? "a directory"
                       : type == S_IFLNK  ? "a link"
                       : type == S_IFIFO  ? "a FIFO"
                       : type == S_IFSOCK ? "a socket"
                                          : "a device";
    char text[128];
    if (st.st_uid == 0)
        snprintf(text, sizeof text, "%s of root's, mode %03o", what, static_cast<unsigned>(st.st_mode & 0777));
    else
        snprintf(text, sizeof text, "%s of the user %u, mode %03o", what, static_cast<unsigned>(st.st_uid),
                 static_cast<unsigned>(st.st_mode & 0777));
    std::string out = text;
    if (type != S_IFDIR && st.st_nlink > 1)
        out += ", " + std::to_string(st.st_nlink) + " links";
    return out;
}

std::string notRootsAlone(const struct stat& st)
{
    char text[96] = "";
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if (st.st_uid != 0 && st.st_uid != geteuid())
        snprintf(text, sizeof text, "owned by the user %u", static_cast<unsigned>(st.st_uid));
    else if (S_ISLNK(st.st_mode))
        return text;  // a link's own mode means nothing
    else if ((st.st_mode & S_IWOTH) && !sticky)
        snprintf(text, sizeof text, "writable by others (mode %03o)", static_cast<unsigned>(st.st_mode & 07777));
    else if ((st.st_mode & S_IWGRP) && st.st_gid != 0 && !sticky)
        snprintf(text, sizeof text, "writable by the group %u (mode %03o)", static_cast<unsigned>(st.st_gid),
                 static_cast<unsigned>(st.st_mode & 07777));
    else if (S_ISREG(st.st_mode) && st.st_nlink != 1)
        snprintf(text, sizeof text, "a file of %lu names", static_cast<unsigned long>(st.st_nlink));
    return text;
}

namespace {

// This run's folders of what others left, one per file system (a rename cannot leave it).
struct AsideFolder {
    dev_t dev;
    int fd;
    std::string path;
};
std::mutex& s_asideMutex = *new std::mutex;
std::vector<AsideFolder>& s_asideFolders = *new std::vector<AsideFolder>;
unsigned s_asideCount = 0;

// The folder of what others left for the file system of `dir` (made in `dir`, or in the service
// folder when it is there): made with mkdtemp, root's alone, so that no name in it can be taken
// beforehand. -1 with errno when none can be made. Under s_asideMutex.
int asideFolderFor(int dir, const std::string& dirPath, std::string& path)
{
    struct stat at {};
    if (fstat(dir, &at) != 0)
        return -1;
    for (auto it = s_asideFolders.begin(); it != s_asideFolders.end(); ++it) {
        struct stat st {};
        if (it->dev != at.st_dev)
            continue;
        // Removed meanwhile (by root): a new one is made.
        if (fstat(it->fd, &st) == 0 && st.st_nlink > 0) {
            path = it->path;
            return it->fd;
        }
        close(it->fd);
        s_asideFolders.erase(it);
        break;
    }
    struct stat service {};
    const std::string parent =
        stat(kServiceFolderPath, &service) == 0 && service.st_dev == at.st_dev ? kServiceFolderPath : dirPath;
    std::string made = parent + (parent.empty() || parent.back() != '/' ? "/" : "") + kForeignFolderPrefix + "XXXXXX";
    if (!mkdtemp(&made[0]))
        return -1;
    const int fd = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != at.st_dev) {
        if (fd >= 0)
            close(fd);
        errno = EXDEV;
        return -1;
    }
    s_asideFolders.push_back({st.st_dev, fd, made});
    path = made;
    return fd;
}

}  // namespace

bool moveForeignAside(int dir, const std::string& path, std::string& aside)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dirPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int folder = dir;
    if (dir == AT_FDCWD) {
        folder = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
    }
    bool moved = false;
    {
        const std::lock_guard<std::mutex> lock(s_asideMutex);
        std::string asidePath;
        const int into = asideFolderFor(folder, dirPath, asidePath);
        // Its own folder: the first free number always comes within a few tries.
        for (int tries = 0; into >= 0 && tries < 1000 && !moved; ++tries) {
            const std::string newName = std::to_string(++s_asideCount) + "-" + name;
            if (renameat2(folder, name.c_str(), into, newName.c_str(), RENAME_NOREPLACE) == 0) {
                aside = asidePath + "/" + newName;
                moved = true;
            } else if (errno == EINVAL) {
                // A file system without RENAME_NOREPLACE: nothing but this service puts names there.
                struct stat taken {};
                if (fstatat(into, newName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                    continue;
                if (renameat(folder, name.c_str(), into, newName.c_str()) != 0)
                    break;
                aside = asidePath + "/" + newName;
                moved = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    const int err = errno;
    if (dir == AT_FDCWD)
        close(folder);
    errno = err;
    return moved;
}
