#include "run_record.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "general_tools.h"
#include "jungleLog.h"
#include "processes.h"
#include "velmo_info.h"

extern char** environ;

namespace {

constexpr size_t kRecordBytes = 4096;
// What a control script leaves running after its own end is given this long.
constexpr unsigned kLeftoverSeconds = 30 * 60;

std::mutex s_mutex;
RunRecord s_record;  // of this process's run; service.pid 0: none
struct stat s_written {};  // the marker this process last put in place; st_ino 0: none

const std::string& currentBoot()
{
    static const std::string boot = [] {
        std::string text;
        if (FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re")) {
            char line[64] = {};
            if (fgets(line, sizeof line, f))
                text = line;
            fclose(f);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }();
    return boot;
}

RecordedProcess describe(pid_t pid, const std::string& program)
{
    RecordedProcess p;
    p.pid = pid;
    p.start = runrecord::startTime(pid);
    p.program = program;
    return p;
}

void putProcess(std::ostringstream& text, const char* key, const RecordedProcess& p)
{
    if (p.pid > 0)
        text << key << " " << p.pid << " " << p.start << " " << p.program << "\n";
}

// "PID START PROGRAM" (the program is the rest of the line).
void takeProcess(std::istringstream& fields, RecordedProcess& p)
{
    fields >> p.pid >> p.start;
    std::string rest;
    std::getline(fields, rest);
    const size_t from = rest.find_first_not_of(' ');
    p.program = from == std::string::npos ? std::string() : rest.substr(from);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the file at the marker's path is not a record this service wrote (a regular file of
// root's, writable by root alone, with no other name); empty when it is.
std::string notWrittenHere(const struct stat& st)
{
    char text[96] = "";
    if (S_ISLNK(st.st_mode))
        snprintf(text, sizeof text, "a link");
    else if (!S_ISREG(st.st_mode))
        snprintf(text, sizeof text, "not a regular file");
    else if (st.st_uid != 0)
        snprintf(text, sizeof text, "owned by the user %u", static_cast<unsigned>(st.st_uid));
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        snprintf(text, sizeof text, "writable by others (mode %03o)", static_cast<unsigned>(st.st_mode & 0777));
    else if (st.st_nlink != 1)
        snprintf(text, sizeof text, "with %lu links", static_cast<unsigned long>(st.st_nlink));
    else if (st.st_size > static_cast<off_t>(kRecordBytes))
        snprintf(text, sizeof text, "too large (%lld bytes)", static_cast<long long>(st.st_size));
    return text;
}

// Puts the file `temp` at `path` in one step, whatever lies there (another user may put
// anything there at any time, in /tmp): what lay there moves to `temp`. False, with errno,
// when it could not be put there.
bool putInPlace(const char* temp, const char* path, bool& displaced)
{
    displaced = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
            displaced = true;
            return true;
        }
        if (errno == ENOENT) {
            // Nothing there; something put there meanwhile makes it the exchange again.
            if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
                return true;
            if (errno != EEXIST)
                return false;
        } else if (errno == EINVAL) {
            // A file system without the exchange: replaced as a rename can (not a directory).
            return rename(temp, path) == 0;
        } else {
            return false;
        }
    }
    return false;
}

// Writes the record as the marker: a new file of its own in /tmp, put in place of whatever lies
// at the marker's path, never written through it. What another user put there goes (logged).
bool writeMarker(const RunRecord& r, std::string& reason)
{
    std::ostringstream text;
    text << "boot " << r.boot << "\n";
    putProcess(text, "service", r.service);
    text << "kind " << r.kind << "\n"
         << "slots " << r.fwSlot << " " << r.xmlSlot << "\n";
    putProcess(text, "recorder", r.recorder);
    putProcess(text, "script", r.script);
    const std::string bytes = text.str();
    char temp[] = "/tmp/.isDoingUpdate.XXXXXX";
    auto failed = [&](int err) {
        reason = std::string(kDoingUpdateFile) + " cannot be written (" + strerror(err) + ")";
        return false;
    };
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    int err = 0;
    struct stat written {};
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        err = errno ? errno : ENOSPC;
    if (fchmod(fd, 0644) != 0 && !err)
        err = errno;
    if (fstat(fd, &written) != 0 && !err)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    // An earlier record of the service's own goes without a word.
    if (err || !runrecord::putOwnInPlace(temp, kDoingUpdateFile, [](const struct stat& st) {
            return notWrittenHere(st).empty();
        })) {
        if (!err)
            err = errno;
        unlink(temp);
        return failed(err);
    }
    s_written = written;
    return true;
}

// The keeper of a control script: a child of the service, made by fork alone, so everything it
// does must be async-signal-safe (no allocation, no lock, no stdio).

volatile sig_atomic_t s_endTree = 0;

void onEndTree(int)
{
    s_endTree = 1;
}

// Sends `sig` to every child of this process.
void signalChildren(int sig)
{
    const pid_t self = getpid();
    int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    char buffer[8192];
    for (;;) {
        const ssize_t n = getdents64(dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const struct dirent64* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            pid_t pid = 0;
            const char* c = e->d_name;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c || pid <= 1 || pid == self)
                continue;
            processes::Stat stat;
            if (processes::readStat(pid, stat) && stat.parent == self)
                kill(pid, sig);
        }
    }
    close(dir);
}

void closeFrom(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, ~0U, 0) == 0)
        return;
#endif
    struct rlimit limit {};
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd)
        close(static_cast<int>(fd));
}

int exitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

// Waits for the go from the service (it has named the keeper in the marker), runs the command
// and reaps everything below it: as a subreaper it becomes the parent of every process that the
// command's processes leave behind, whatever group or session they moved to. TERM (or the end
// of the time left to what the command left running) makes it end all of them.
[[noreturn]] void keepRun(int go, int output, char* const argv[])
{
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    prctl(PR_SET_NAME, "PraxaServerRun", 0, 0, 0);
    // The script's output file as descriptor 4, out of the way of the moves below.
    const int kept = output >= 0 ? fcntl(output, F_DUPFD, 10) : -1;
    if (go != 3) {
        dup2(go, 3);
        if (go < 3)
            close(go);
        go = 3;
    }
    if (kept >= 0) {
        dup2(kept, 4);
        close(kept);
    }
    closeFrom(kept >= 0 ? 5 : 4);
    struct sigaction end {};
    end.sa_handler = onEndTree;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    sigaction(SIGALRM, &end, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    char byte = 0;
    ssize_t got;
    while ((got = ::read(go, &byte, 1)) < 0 && errno == EINTR && !s_endTree) {
    }
    close(go);
    if (got != 1 || s_endTree)
        _exit(127);
    const pid_t script = fork();
    if (script < 0)
        _exit(127);
    if (script == 0) {
        if (kept >= 0) {
            // As "2>&1 >FILE": errors to where output went so far, output to the file.
            dup2(1, 2);
            dup2(4, 1);
            close(4);
        }
        execve("/bin/sh", argv, environ);
        _exit(127);
    }
    if (kept >= 0)
        close(4);
    int code = 127;
    int rounds = 0;
    for (;;) {
        if (s_endTree) {
            // TERM now and then for five seconds (what is left behind by an ended process comes
            // to this one), KILL after that.
            if (rounds >= 100 || rounds % 20 == 0)
                signalChildren(rounds < 100 ? SIGTERM : SIGKILL);
            ++rounds;
            int status = 0;
            pid_t r;
            while ((r = waitpid(-1, &status, WNOHANG)) > 0) {
                if (r == script)
                    code = exitCode(status);
            }
            if (r < 0 && errno == ECHILD)
                break;
            struct timespec pause {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        int status = 0;
        const pid_t r = waitpid(-1, &status, 0);
        if (r == script) {
            code = exitCode(status);
            alarm(kLeftoverSeconds);
        } else if (r < 0 && errno == ECHILD) {
            break;
        }
    }
    // The command succeeded, but what it left running had to be ended: not a success.
    if (code == 0 && rounds > 0)
        code = 124;
    _exit(code);
}

bool noteScript(const RecordedProcess& keeper, std::string& reason)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_record.service.pid == 0) {
        reason = "no run is recorded";
        return false;
    }
    RunRecord next = s_record;
    next.script = keeper;
    if (!writeMarker(next, reason))
        return false;
    s_record = next;
    return true;
}

}  // namespace

namespace runrecord {

long long startTime(pid_t pid)
{
    processes::Stat stat;
    if (!processes::readStat(pid, stat) || stat.state == 'Z' || stat.state == 'X')
        return -1;
    return stat.start;
}

std::string programOf(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    char target[4096];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    std::string program(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (program.size() > deleted.size() && program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    return program;
}

bool alive(const RunRecord& record, const RecordedProcess& p)
{
    if (p.pid <= 1 || p.start <= 0 || p.program.empty() || record.boot.empty() || record.boot != currentBoot())
        return false;
    return startTime(p.pid) == p.start && programOf(p.pid) == p.program;
}

Found read(RunRecord& r, std::string& reason)
{
    r = RunRecord();
    struct stat st {};
    if (lstat(kDoingUpdateFile, &st) != 0) {
        if (errno == ENOENT)
            return Found::None;
        reason = strerror(errno);
        return Found::Foreign;
    }
    if (S_ISLNK(st.st_mode)) {
        reason = notWrittenHere(st);
        return Found::Foreign;
    }
    int fd = GeneralTools::openRegularFile(kDoingUpdateFile, &st);
    if (fd < 0) {
        reason = "not a regular file";
        return Found::Foreign;
    }
    reason = notWrittenHere(st);
    if (!reason.empty()) {
        close(fd);
        return Found::Foreign;
    }
    char buffer[kRecordBytes + 1];
    ssize_t n = ::read(fd, buffer, kRecordBytes);
    close(fd);
    std::istringstream in(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "boot")
            fields >> r.boot;
        else if (key == "service")
            takeProcess(fields, r.service);
        else if (key == "kind")
            fields >> r.kind;
        else if (key == "slots")
            fields >> r.fwSlot >> r.xmlSlot;
        else if (key == "recorder")
            takeProcess(fields, r.recorder);
        else if (key == "script")
            takeProcess(fields, r.script);
    }
    return Found::Ours;
}

bool begin(const std::string& kind, int fwSlot, int xmlSlot, std::string& reason)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    RunRecord next;
    next.boot = currentBoot();
    next.service = describe(getpid(), programOf(getpid()));
    next.kind = kind;
    next.fwSlot = fwSlot;
    next.xmlSlot = xmlSlot;
    if (next.boot.empty() || next.service.start <= 0 || next.service.program.empty()) {
        reason = "this process cannot be described (no /proc?)";
        return false;
    }
    if (!writeMarker(next, reason))
        return false;
    s_record = next;
    return true;
}

bool adopt(const RunRecord& dead, std::string& reason)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    RunRecord next;
    next.boot = currentBoot();
    next.service = describe(getpid(), programOf(getpid()));
    next.kind = dead.kind;
    next.fwSlot = dead.fwSlot;
    next.xmlSlot = dead.xmlSlot;
    next.script = dead.script;
    if (!writeMarker(next, reason))
        return false;
    s_record = next;
    return true;
}

bool noteRecorder(pid_t pid, const std::string& program, std::string& reason)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_record.service.pid == 0) {
        reason = "no run is recorded";
        return pid == 0;
    }
    RunRecord next = s_record;
    next.recorder = pid > 0 ? describe(pid, program) : RecordedProcess();
    if (!writeMarker(next, reason))
        return false;
    s_record = next;
    return true;
}

void end()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_record = RunRecord();
}

namespace {

bool isWritten(const struct stat& st, const struct stat& ours)
{
    return ours.st_ino != 0 && S_ISREG(st.st_mode) && sameFile(st, ours);
}

Withdrawn leftInPlace(const std::string& what)
{
    LOGW("%s is not the record of this run (%s): left as it is.", kDoingUpdateFile, what.c_str());
    return Withdrawn::Kept;
}

// Looked at, then removed by name: where the move of withdraw cannot be made.
Withdrawn removeByName(const struct stat& ours)
{
    struct stat st {};
    if (lstat(kDoingUpdateFile, &st) != 0)
        return errno == ENOENT ? Withdrawn::Absent : Withdrawn::Failed;
    if (!isWritten(st, ours))
        return leftInPlace(describeObject(st));
    return unlink(kDoingUpdateFile) == 0 ? Withdrawn::Removed : Withdrawn::Failed;
}

}  // namespace

Withdrawn withdraw()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_record = RunRecord();
    const struct stat ours = s_written;
    s_written = {};
    // What lies at the path is moved into a folder of this process's own first and looked at
    // there: the name may change hands between a look and a removal by name.
    char folder[] = "/tmp/.isDoingUpdate.XXXXXX";
    if (!mkdtemp(folder))
        return removeByName(ours);
    const std::string aside = std::string(folder) + "/record";
    if (renameat2(AT_FDCWD, kDoingUpdateFile, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        rmdir(folder);
        errno = err;
        return err == ENOENT ? Withdrawn::Absent : err == EINVAL ? removeByName(ours) : Withdrawn::Failed;
    }
    struct stat st {};
    const bool seen = lstat(aside.c_str(), &st) == 0;
    if (seen && isWritten(st, ours)) {
        const bool removed = unlink(aside.c_str()) == 0;
        const int err = errno;
        rmdir(folder);
        errno = err;
        return removed ? Withdrawn::Removed : Withdrawn::Failed;
    }
    const std::string what = seen ? describeObject(st) : strerror(errno);
    // Not the record of this run: back in its place as it was.
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, kDoingUpdateFile, RENAME_NOREPLACE) == 0) {
        rmdir(folder);
        return leftInPlace(what);
    }
    chmod(folder, 0755);
    LOGW("%s was not the record of this run (%s): left at %s, as something took its place meanwhile.",
         kDoingUpdateFile, what.c_str(), aside.c_str());
    return Withdrawn::Kept;
}

int runScript(const std::string& cmd, int output, std::string& reason)
{
    // Everything the keeper uses is made before the fork.
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    const std::string self = programOf(getpid());
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        reason = std::string("no pipe: ") + strerror(errno);
        return -1;
    }
    const pid_t keeper = fork();
    if (keeper < 0) {
        reason = std::string("cannot fork: ") + strerror(errno);
        close(go[0]);
        close(go[1]);
        return -1;
    }
    if (keeper == 0)
        keepRun(go[0], output, const_cast<char* const*>(argv));
    close(go[0]);
    const bool named = noteScript(describe(keeper, self), reason);
    const bool started = named && ::write(go[1], "g", 1) == 1;
    if (named && !started)
        reason = std::string("cannot start the keeper: ") + strerror(errno);
    close(go[1]);
    int status = 0;
    pid_t r;
    while ((r = waitpid(keeper, &status, 0)) < 0 && errno == EINTR) {
    }
    std::string ignored;
    noteScript(RecordedProcess(), ignored);
    if (!started) {
        if (named)
            return -1;
        reason = "the run record cannot name the script's keeper: " + reason;
        return -1;
    }
    if (r != keeper) {
        reason = std::string("lost the keeper: ") + strerror(errno);
        return -1;
    }
    return exitCode(status);
}

bool endProcess(const RunRecord& record, const RecordedProcess& p, int graceMs)
{
    auto gone = [&] { return !alive(record, p); };
    auto waitGone = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!gone()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    if (p.pid <= 1 || p.pid == getpid() || gone())
        return gone();
    kill(p.pid, SIGTERM);
    if (waitGone(graceMs))
        return true;
    if (!gone())
        kill(p.pid, SIGKILL);
    return waitGone(2000);
}

namespace {

// The start lock's own file: root's, with one name, and no other user may open it (and so hold
// the lock).
bool ownLock(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

// Puts a fresh lock file in place of `found`, which is not the service's own, already locked
// (nobody can take it first). Its descriptor; -1 with the reason on a failure; -2 when the
// path no longer named `found` (what was there instead is put back).
int replaceLock(const struct stat& found, std::string& reason)
{
    char temp[] = "/PraxaServer/.runRecord.lock.XXXXXX";
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("no new start lock can be made in /PraxaServer (") + strerror(errno) + ")";
        return -1;
    }
    bool displaced = false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !putInPlace(temp, kStartLockFile, displaced)) {
        reason = std::string(kStartLockFile) + " cannot be replaced (" + strerror(errno) + ")";
        unlink(temp);
        close(fd);
        return -1;
    }
    struct stat was {};
    if (!displaced || lstat(temp, &was) != 0)
        return fd;
    if (sameFile(was, found)) {
        if (S_ISDIR(was.st_mode) ? rmdir(temp) : unlink(temp))
            LOGW("the former start lock is left at %s.", temp);
        return fd;
    }
    // Another process replaced it first: its file goes back.
    renameat2(AT_FDCWD, temp, AT_FDCWD, kStartLockFile, RENAME_EXCHANGE);
    unlink(temp);
    close(fd);
    return -2;
}

}  // namespace

StartLock::StartLock()
{
    for (int attempt = 0; attempt < 3 && m_fd < 0; ++attempt) {
        struct stat st {};
        // A link, a directory or a socket there is not opened; what is there is looked at then.
        int fd = open(kStartLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        const int openError = errno;
        const bool known = fd >= 0 ? fstat(fd, &st) == 0 : lstat(kStartLockFile, &st) == 0 && !ownLock(st);
        if (!known) {
            m_reason = std::string(kStartLockFile) + " cannot be opened (" + strerror(fd >= 0 ? errno : openError) + ")";
            if (fd >= 0)
                close(fd);
            return;
        }
        if (!ownLock(st)) {
            if (fd >= 0)
                close(fd);
            fd = replaceLock(st, m_reason);
            if (fd == -1)
                return;
            if (fd >= 0) {
                LOGW("the start lock %s was not the service's own (%s): replaced.", kStartLockFile, describeObject(st).c_str());
                m_fd = fd;
            }
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            m_reason = errno == EWOULDBLOCK ? kStarterBusy
                                            : std::string(kStartLockFile) + " cannot be locked (" + strerror(errno) + ")";
            close(fd);
            return;
        }
        // Replaced between the open and the lock: the lock is on the file in place, or none.
        m_fd = fd;
        if (!stillHeld()) {
            close(fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0)
        m_reason = std::string(kStartLockFile) + " kept changing while it was taken";
}

StartLock::~StartLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool StartLock::stillHeld() const
{
    struct stat held {}, there {};
    return m_fd >= 0 && fstat(m_fd, &held) == 0 && lstat(kStartLockFile, &there) == 0 && sameFile(held, there);
}

bool putOwnInPlace(const char* temp, const char* path, bool (*own)(const struct stat&))
{
    bool displaced = false;
    if (!putInPlace(temp, path, displaced))
        return false;
    struct stat st {};
    if (!displaced || lstat(temp, &st) != 0)
        return true;
    const bool quiet = own && own(st);
    if (!S_ISDIR(st.st_mode) && unlink(temp) == 0) {
        if (!quiet)
            LOGW("removed what was at %s (%s).", path, describeObject(st).c_str());
    } else {
        LOGW("moved what was at %s (%s) to %s.", path, describeObject(st).c_str(), temp);
    }
    return true;
}

void keepFolderOwn()
{
    const int fd = open(kServiceFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        LOGE("%s cannot be checked: %s.", kServiceFolder, strerror(errno));
        if (fd >= 0)
            close(fd);
        return;
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        const std::string was = describeObject(st);
        if ((st.st_uid == 0 || fchown(fd, 0, static_cast<gid_t>(-1)) == 0) &&
            fchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) == 0)
            LOGW("made %s root's alone (it was %s).", kServiceFolder, was.c_str());
        else
            LOGE("%s cannot be made root's alone (it is %s): %s.", kServiceFolder, was.c_str(), strerror(errno));
    }
    close(fd);
}

}  // namespace runrecord
