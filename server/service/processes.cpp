#include "processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "general_tools.h"
#include "jungleLog.h"

namespace processes {

int plcStopPauseMs = 1000;
void (*beforePlcSignal)(pid_t pid) = nullptr;
bool plcSignalByPidfd = true;

namespace {

constexpr const char* kPlcRuntime = "codesyscontrol";

// A small file of /proc/PID; false when the process is gone.
bool readProcFile(pid_t pid, const std::string& name, std::string& text)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n < 0)
        return false;
    text.assign(buffer, static_cast<size_t>(n));
    return true;
}

}  // namespace

bool readStat(pid_t pid, Stat& stat)
{
    if (pid <= 0)
        return false;
    // "/proc/PID/stat", built by hand: nothing here may allocate.
    char path[32] = "/proc/";
    size_t n = 6;
    char digits[16];
    size_t count = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); v > 0; v /= 10)
        digits[count++] = static_cast<char>('0' + v % 10);
    while (count > 0)
        path[n++] = digits[--count];
    memcpy(path + n, "/stat", 6);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    ssize_t got;
    while ((got = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // The command name may hold anything, blanks and parentheses too: the fields follow its last
    // ')'. From there: the state (field 3), the parent (4), ... the start time (22).
    const char* at = strrchr(text, ')');
    if (!at || at[1] != ' ' || !at[2] || at[3] != ' ')
        return false;
    stat.state = at[2];
    at += 3;
    long long values[20] = {};
    int field = 4;
    for (; field <= 22 && *at == ' '; ++field) {
        ++at;
        bool negative = *at == '-';
        if (negative)
            ++at;
        if (*at < '0' || *at > '9')
            return false;
        long long v = 0;
        for (; *at >= '0' && *at <= '9'; ++at)
            v = v * 10 + (*at - '0');
        values[field - 4] = negative ? -v : v;
    }
    if (field <= 22)
        return false;
    stat.parent = static_cast<pid_t>(values[0]);
    stat.start = values[18];
    return true;
}

namespace {

long long processStart(pid_t pid)
{
    Stat stat;
    return readStat(pid, stat) ? stat.start : -1;
}

// The number after "KEY:" in /proc/PID/status (the first one: the real user of "Uid:").
bool statusNumber(const std::string& status, const char* key, long long& value)
{
    const std::string tag = std::string("\n") + key + ":";
    const size_t at = ("\n" + status).find(tag);
    if (at == std::string::npos)
        return false;
    value = atoll(status.c_str() + at + tag.size() - 1);
    return true;
}

// Owner of the program a process runs; the program of a live thread when the first one has
// ended. False, with the reason, when it cannot be told.
bool programOwner(pid_t pid, uid_t& owner, std::string& why)
{
    struct stat st {};
    const std::string base = "/proc/" + std::to_string(pid);
    if (stat((base + "/exe").c_str(), &st) == 0) {
        owner = st.st_uid;
        return true;
    }
    why = strerror(errno);
    if (DIR* dir = opendir((base + "/task").c_str())) {
        bool found = false;
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && stat((base + "/task/" + entry->d_name + "/exe").c_str(), &st) == 0) {
                owner = st.st_uid;
                found = true;
                break;
            }
        }
        closedir(dir);
        if (found)
            return true;
    }
    return false;
}

struct PlcProcess {
    pid_t pid;
    long long start;
};

// Root's live processes named like the PLC runtime that run a program of root's, into `found`.
// The others of that name are logged once per pid in `told`. False when the processes cannot
// be listed.
bool findPlcRuntime(std::vector<PlcProcess>& found, std::set<pid_t>& told)
{
    found.clear();
    DIR* proc = opendir("/proc");
    if (!proc) {
        LOGE("cannot list the processes: %s.", strerror(errno));
        return false;
    }
    while (struct dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long number = strtol(entry->d_name, &end, 10);
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || *end || number <= 0 || number > INT_MAX)
            continue;
        const pid_t pid = static_cast<pid_t>(number);
        // The name is the process's own choice (any process may take it): only the first test.
        // It is matched as the runtime's tools match it, anywhere in the name (the program may be
        // codesyscontrol.bin, named "codesyscontrol." after its first 15 bytes).
        std::string comm, status;
        if (!readProcFile(pid, "comm", comm) || comm.find(kPlcRuntime) == std::string::npos)
            continue;
        Stat stat;
        long long uid = -1, threads = 0;
        if (!readStat(pid, stat) || !readProcFile(pid, "status", status) ||
            !statusNumber(status, "Uid", uid))
            continue;  // ended meanwhile
        statusNumber(status, "Threads", threads);
        char why[192] = "";
        uid_t owner = 0;
        std::string error;
        // A first thread that has ended shows Z while other threads of the process run.
        if ((stat.state == 'Z' || stat.state == 'X') && threads <= 1)
            snprintf(why, sizeof why, "has ended (a zombie of the user %lld)", uid);
        else if (uid != 0)
            snprintf(why, sizeof why, "belongs to the user %lld, not to root", uid);
        else if (!programOwner(pid, owner, error))
            snprintf(why, sizeof why, "of root: its program cannot be checked (%s)", error.c_str());
        else if (owner != 0)
            snprintf(why, sizeof why, "of root runs a program of the user %u", static_cast<unsigned>(owner));
        if (!why[0])
            found.push_back({pid, stat.start});
        else if (told.insert(pid).second)
            LOGW("%s %d %s: ignored.", kPlcRuntime, static_cast<int>(pid), why);
    }
    closedir(proc);
    return true;
}

// SIGKILL to the process seen with that pid and start time, never to one that took the pid since.
int killSame(const PlcProcess& p)
{
#ifdef SYS_pidfd_open
    const int pidfd = plcSignalByPidfd ? static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0)) : -1;
    if (pidfd >= 0) {
        // The descriptor holds whatever process has the pid now: the one seen while the start
        // time is its.
        int rc = -1;
        if (processStart(p.pid) == p.start)
            rc = static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
        else
            errno = ESRCH;
        const int err = errno;
        close(pidfd);
        errno = err;
        return rc;
    }
    if (plcSignalByPidfd && errno == ESRCH)
        return -1;
#endif
    // No process descriptors (a kernel before 5.3, or a filter that refuses them): the start time
    // right before the signal, which narrows the time for another process to take the pid.
    if (processStart(p.pid) != p.start) {
        errno = ESRCH;
        return -1;
    }
    return kill(p.pid, SIGKILL);
}

}  // namespace

int stopPlcRuntime()
{
    GeneralTools::saveRedisAndSync();
    std::set<pid_t> told;
    for (int pass = 0; pass < 10; ++pass) {
        std::vector<PlcProcess> found;
        const bool listed = findPlcRuntime(found, told);
        if (listed && found.empty()) {
            LOGI("pkill -9 codesyscontrol successfully.");
            return 0;
        }
        std::string pids;
        for (const PlcProcess& p : found) {
            if (beforePlcSignal)
                beforePlcSignal(p.pid);
            if (killSame(p) != 0 && errno != ESRCH)
                LOGW("cannot signal %s %d: %s.", kPlcRuntime, static_cast<int>(p.pid), strerror(errno));
            pids += (pids.empty() ? "" : " ") + std::to_string(p.pid);
        }
        if (!pids.empty())
            LOGI("sent kill -9 to %s %s; looking again in %d ms.", kPlcRuntime, pids.c_str(), plcStopPauseMs);
        usleep(static_cast<useconds_t>(plcStopPauseMs) * 1000);
    }
    LOGE("failed to kill -9 codesyscontrol");
    return -1;
}

namespace {

// The folder itself or what lies below it, as a link of /proc names it (a removed file keeps
// its path with " (deleted)" after it).
bool atOrBelow(const char* target, const std::string& folder)
{
    return strncmp(target, folder.c_str(), folder.size()) == 0 &&
           (target[folder.size()] == '\0' || target[folder.size()] == '/');
}

bool linkAtOrBelow(int dir, const char* name, const std::string& folder)
{
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dir, name, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return atOrBelow(target, folder);
}

using Clock = std::chrono::steady_clock;

// Whether the process whose /proc folder is `dir` works in the folder or has its root there.
bool placedIn(int dir, const std::string& folder)
{
    return linkAtOrBelow(dir, "cwd", folder) || linkAtOrBelow(dir, "root", folder);
}

// Whether that process has a file open there; `late` is set when the time ran out on the way.
bool hasFileIn(int dir, const std::string& folder, Clock::time_point until, bool& late)
{
    const int fds = openat(dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0)
        return false;
    DIR* list = fdopendir(fds);
    if (!list) {
        close(fds);
        return false;
    }
    bool found = false;
    unsigned seen = 0;
    while (struct dirent* entry = readdir(list)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (linkAtOrBelow(fds, entry->d_name, folder)) {
            found = true;
            break;
        }
        if (++seen % 1024 == 0 && Clock::now() > until) {
            late = true;
            break;
        }
    }
    closedir(list);
    return found;
}

// The command line of a process for people; its name in brackets when it has none (a kernel
// thread, a zombie). Empty when it is gone.
std::string commandOf(pid_t pid)
{
    std::string line;
    if (readProcFile(pid, "cmdline", line)) {
        while (!line.empty() && line.back() == '\0')
            line.pop_back();
        std::replace(line.begin(), line.end(), '\0', ' ');
    }
    if (line.empty()) {
        std::string name;
        if (!readProcFile(pid, "comm", name))
            return std::string();
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        line = "[" + name + "]";
    }
    return printable(line, kCommandBytes);
}

std::string userName(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name && found->pw_name[0])
        return printable(found->pw_name, 64);
    return std::to_string(uid);
}

// The character of the UTF-8 sequence at text[at] and its length; 0 for a byte that starts no
// valid sequence (overlong forms and surrogates included).
size_t decode(const std::string& text, size_t at, char32_t& point)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

// Characters that show nothing or change how the text around them shows.
bool unfitForPeople(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

std::string printable(const std::string& text, size_t maxBytes)
{
    maxBytes = std::max<size_t>(maxBytes, 4);
    std::string out;
    // Each character as it stands or as '?'; the last boundary where "..." still fits is kept.
    size_t cut = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t point = 0;
        const size_t length = decode(text, at, point);
        if (out.size() + 3 <= maxBytes)
            cut = out.size();
        if (length == 0 || unfitForPeople(point)) {
            out.push_back('?');
            at += length == 0 ? 1 : length;
        } else {
            out.append(text, at, length);
            at += length;
        }
        if (out.size() > maxBytes) {
            out.resize(cut);
            return out + "...";
        }
    }
    return out;
}

Holders holdersOf(const std::string& folder, size_t limit, int budgetMs)
{
    Holders found;
    std::vector<Holder>& holders = found.named;
    size_t& more = found.more;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(budgetMs);
    DIR* proc = opendir("/proc");
    if (!proc) {
        LOGE("cannot list the processes: %s.", strerror(errno));
        found.ranOut = true;
        return found;
    }
    std::vector<long> pids;
    while (struct dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long number = strtol(entry->d_name, &end, 10);
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && !*end && number > 0 && number <= INT_MAX)
            pids.push_back(number);
    }
    auto add = [&](long number) {
        if (holders.size() >= limit) {
            ++more;
            return;
        }
        Holder h;
        h.pid = static_cast<pid_t>(number);
        std::string status;
        long long uid = -1;
        Stat stat;
        if (!readStat(h.pid, stat) || !readProcFile(h.pid, "status", status) ||
            !statusNumber(status, "Uid", uid))
            return;  // ended meanwhile
        h.parent = stat.parent;
        h.start = stat.start;
        h.uid = static_cast<uid_t>(uid);
        h.user = userName(h.uid);
        h.command = commandOf(h.pid);
        if (h.parent > 1)
            h.parentCommand = commandOf(h.parent);
        holders.push_back(h);
    };
    // Working folders and roots first, of every process (two links each); then the open files,
    // which a process may have by the hundred thousand, as long as the time lasts.
    std::vector<long> others;
    bool late = false;
    for (long number : pids) {
        if (Clock::now() > until) {
            late = true;
            break;
        }
        const int dir = openat(dirfd(proc), std::to_string(number).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            continue;  // ended meanwhile
        const bool placed = placedIn(dir, folder);
        close(dir);
        if (placed)
            add(number);
        else
            others.push_back(number);
    }
    for (size_t i = 0; !late && i < others.size(); ++i) {
        if (Clock::now() > until) {
            late = true;
            break;
        }
        const int dir = openat(dirfd(proc), std::to_string(others[i]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            continue;
        const bool held = hasFileIn(dir, folder, until, late);
        close(dir);
        if (held)
            add(others[i]);
    }
    closedir(proc);
    if (late)
        LOGW("the look for what holds %s ran out of its %d ms: %zu processes found by then.", folder.c_str(), budgetMs,
             holders.size() + more);
    found.ranOut = late;
    return found;
}

}  // namespace processes
