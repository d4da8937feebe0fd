#include "processes.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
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

bool readStat(pid_t pid, char& state, long long& start)
{
    std::string text;
    if (!readProcFile(pid, "stat", text))
        return false;
    // The command name may hold anything, blanks and parentheses too: the fields follow its last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream in(text.substr(close + 1));
    std::string field;
    std::vector<std::string> fields;
    while (fields.size() < 20 && in >> field)
        fields.push_back(field);
    if (fields.size() < 20 || fields[0].empty())
        return false;
    state = fields[0][0];
    start = atoll(fields[19].c_str());
    return true;
}

namespace {

long long processStart(pid_t pid)
{
    char state = 0;
    long long start = -1;
    return readStat(pid, state, start) ? start : -1;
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
        char state = 0;
        long long start = -1, uid = -1, threads = 0;
        if (!readStat(pid, state, start) || !readProcFile(pid, "status", status) ||
            !statusNumber(status, "Uid", uid))
            continue;  // ended meanwhile
        statusNumber(status, "Threads", threads);
        char why[192] = "";
        uid_t owner = 0;
        std::string error;
        // A first thread that has ended shows Z while other threads of the process run.
        if ((state == 'Z' || state == 'X') && threads <= 1)
            snprintf(why, sizeof why, "has ended (a zombie of the user %lld)", uid);
        else if (uid != 0)
            snprintf(why, sizeof why, "belongs to the user %lld, not to root", uid);
        else if (!programOwner(pid, owner, error))
            snprintf(why, sizeof why, "of root: its program cannot be checked (%s)", error.c_str());
        else if (owner != 0)
            snprintf(why, sizeof why, "of root runs a program of the user %u", static_cast<unsigned>(owner));
        if (!why[0])
            found.push_back({pid, start});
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
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0));
    if (pidfd >= 0) {
        // The descriptor holds whatever process has the pid now: the one seen while the start
        // time is its.
        int rc = -1;
        errno = ESRCH;
        if (processStart(p.pid) == p.start)
            rc = static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
        const int err = errno;
        close(pidfd);
        errno = err;
        return rc;
    }
    if (errno != ENOSYS)
        return -1;
#endif
    // No process descriptors: the start time right before the signal.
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

}  // namespace processes
