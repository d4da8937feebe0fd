#include "ecat_frame_recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine_clock.h"
#include "file_sync.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "run_record.h"

extern char** environ;

namespace {

// A capture started by this process is running. Only the worker starts and ends captures.
std::atomic<bool> s_ecatFrameRecording{false};
// The tcpdump of that capture, a child of this process.
std::atomic<pid_t> s_recorderPid{0};

constexpr const char* kTcpdump = "/PraxaServer/tcpdump";
constexpr const char* kTcpdumpLog = "/PraxaServer/tcpdump.log";

// tcpdump.log open for appending: the service's own file with no other name, else a new one
// put in its place. -1 when neither can be had.
int openLog()
{
    int fd = open(kTcpdumpLog, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1)
        return fd;
    if (fd >= 0 || errno == ELOOP || errno == ENXIO) {
        if (fd >= 0)
            close(fd);
        LOGW("%s is not the service's own file: a new one takes its place.", kTcpdumpLog);
    }
    return openNewFile(kTcpdumpLog, 0644);
}

off_t fileSize(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : 0;
}

// True once the child has ended (and has been reaped).
bool reaped(pid_t pid)
{
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
}

// tcpdump says "listening on" once it captures; frames before that would be missing from the
// file. Waits up to two seconds for the line after `from` in its log.
bool waitUntilListening(off_t from, pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(kTcpdumpLog);
        in.seekg(from);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("listening on") != std::string::npos)
            return true;
        if (kill(pid, 0) != 0)
            return false;
        usleep(20000);
    }
    return false;
}

// Earlier captures are kept while they fit this bound, the newest first; the newest one is kept
// whatever its size.
constexpr long long kKeptCaptureBytes = 100LL * 1024 * 1024;

void pruneCaptures()
{
    struct Capture {
        std::string path;
        struct timespec mtime;
        long long bytes;
    };
    std::vector<Capture> captures;
    if (DIR* dir = opendir(kServiceFolder)) {
        while (struct dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.compare(0, 7, "result_") != 0 || name.size() < 12 || name.compare(name.size() - 5, 5, ".pcap") != 0)
                continue;
            struct stat st {};
            const std::string path = std::string(kServiceFolder) + name;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                captures.push_back({path, st.st_mtim, static_cast<long long>(st.st_size)});
        }
        closedir(dir);
    }
    std::sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec)
            return a.mtime.tv_sec > b.mtime.tv_sec;
        if (a.mtime.tv_nsec != b.mtime.tv_nsec)
            return a.mtime.tv_nsec > b.mtime.tv_nsec;
        return a.path > b.path;
    });
    long long kept = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
        kept += captures[i].bytes;
        if (i == 0 || kept <= kKeptCaptureBytes)
            continue;
        if (unlink(captures[i].path.c_str()) == 0)
            LOGI("removed the old capture %s.", captures[i].path.c_str());
    }
}

}  // namespace

EcatFrameRecorder::EcatFrameRecorder()
{
    if (startRecordEcatFrame() != 0) {
        LOGE("startRecordEcatFrame fail");
        return;
    }
    m_started = true;
}

EcatFrameRecorder::~EcatFrameRecorder()
{
    stop();
}

void EcatFrameRecorder::stop()
{
    if (!m_started)
        return;
    m_started = false;
    int ret = endRecordEcatFrame();
    if (ret != 0)
        LOGE("endRecordEcatFrame fail, ret=%d", ret);
}

int EcatFrameRecorder::stopIfRecording()
{
    return endRecordEcatFrame();
}

int EcatFrameRecorder::startRecordEcatFrame()
{
    if (s_ecatFrameRecording) {
        LOGW("ecat frame recording already started.");
        return 0;
    }
    if (GeneralTools::pkillCodesysControl() == -1) {
        LOGE("failed to kill codesyscontrol.");
        return -1;
    }
    time_t now = time(nullptr);
    struct tm local {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) {
        LOGE("failed to get local time for pcap filename.");
        return -3;
    }
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string capture = std::string(kServiceFolder) + "result_" + stamp + ".pcap";
    // Every frame is taken and written as it comes, so the file is whole up to the end.
    std::vector<std::string> args = {kTcpdump, "--immediate-mode", "-U", "-i", "eth0", "-w", capture};
    std::string cmd;
    for (const std::string& a : args)
        cmd += (cmd.empty() ? "" : " ") + a;
    cmd += std::string(" >>") + kTcpdumpLog + " 2>&1";
    LOGI("run the cmd:%s", cmd.c_str());

    // Root runs only a program of root's alone.
    std::string why;
    if (!runnable(kTcpdump, why)) {
        LOGE("%s is not run: %s.", kTcpdump, why.c_str());
        LOGE("failed to start tcpdump.");
        return -5;
    }
    // Started directly, not through a shell: its pid is the capture's, and only it is ended.
    // The capture and the log are files of the service's own: tcpdump writes what lies at the
    // capture's path, and a file left in the folder while others could write there (a link, a
    // file of another user's) is replaced first, never written through.
    const int capturing = openNewFile(capture, 0644);
    if (capturing < 0) {
        LOGE("failed to create %s: %s.", capture.c_str(), strerror(errno));
        LOGE("failed to start tcpdump.");
        return -5;
    }
    close(capturing);
    int out = openLog();
    // Where this capture's lines begin (a log put in place of another's begins empty).
    const off_t logSize = out >= 0 ? lseek(out, 0, SEEK_END) : fileSize(kTcpdumpLog);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, default signal handling and none blocked, as a program started by the
    // shell in the background.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kTcpdump, &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);
    if (rc != 0) {
        LOGE("failed to start tcpdump: %s.", strerror(rc));
        LOGE("failed to start tcpdump.");
        return -5;
    }
    s_recorderPid = pid;
    s_ecatFrameRecording = true;
    // A capture the run record does not name would outlive a service that ends during the run.
    char program[PATH_MAX];
    why.clear();
    if (!realpath(kTcpdump, program) || !runrecord::noteRecorder(pid, program, why)) {
        if (why.empty())
            why = std::string("cannot resolve ") + kTcpdump + ": " + strerror(errno);
        LOGE("the run record cannot name tcpdump: %s.", why.c_str());
        endRecordEcatFrame();
        return -6;
    }
    if (!waitUntilListening(logSize, pid))
        LOGW("tcpdump has not begun to capture yet.");
    return 0;
}

int EcatFrameRecorder::endRecordEcatFrame()
{
    if (!s_ecatFrameRecording.exchange(false))
        return 0;
    const pid_t pid = s_recorderPid.exchange(0);
    int ret = 0;
    if (pid > 0 && !reaped(pid)) {
        // Asked to end first, so that it writes out the frames it holds.
        LOGI("tcpdump process found, killing it.");
        kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !(ended = reaped(pid)); ++i)
            usleep(20000);
        for (int round = 0; round < 10 && !ended; ++round) {
            kill(pid, SIGKILL);
            for (int i = 0; i < 50 && !(ended = reaped(pid)); ++i)
                usleep(20000);
        }
        if (ended) {
            LOGI("pkill -9 tcpdump successfully.");
        } else {
            LOGE("failed to kill -9 tcpdump");
            ret = -1;
        }
    }
    std::string why;
    if (!runrecord::noteRecorder(0, std::string(), why))
        LOGW("the run record still names the ended tcpdump: %s.", why.c_str());
    pruneCaptures();
    return ret;
}
