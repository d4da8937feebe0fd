// Processes named like the PLC runtime (codesyscontrol) beside the virtual controller's own, for
// the tests of its stop: other users' processes, zombies, and a runtime that comes back each time
// it is ended.
#pragma once

#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "vc_testsupport.h"

namespace plccheck {

constexpr const char* kRuntime = "codesyscontrol";

// Perl: a process that takes the runtime's name and ends at once, its parent never reaping it.
constexpr const char* kZombie = R"(if (!fork) { $0 = "codesyscontrol"; exit 0 } sleep 1 while 1;)";

// Perl: a process of the runtime's name that appends the name of every signal it gets to the file
// ARGV[0] (KILL and STOP cannot be caught: it is gone or stopped then).
constexpr const char* kListener = R"(
    $0 = "codesyscontrol";
    my $file = shift;
    for my $s (qw(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT CHLD CONT TSTP TTIN TTOU
                  URG XCPU XFSZ VTALRM PROF WINCH IO PWR SYS)) {
        $SIG{$s} = sub { open(my $h, ">>", $file); print $h "$_[0]\n"; close $h };
    }
    sleep 1 while 1;)";

// Python: a process that opens all the descriptors it may (at most 20,000) on /dev/null and
// then works in /usr: a long look through its open files.
constexpr const char* kDescriptorHog = R"(
import os, resource, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
fds = [os.open("/dev/null", os.O_RDONLY) for _ in range(min(hard - 16, 20000))]
os.chdir("/usr")
time.sleep(600))";

// Python: a process of the runtime's name whose first thread has ended while another runs (the
// first thread shows as a zombie).
constexpr const char* kFirstThreadEnded = R"(
import ctypes, threading, time
libc = ctypes.CDLL(None)
libc.prctl(15, b"codesyscontrol", 0, 0, 0)
threading.Thread(target=lambda: time.sleep(3600)).start()
libc.pthread_exit(None))";

// Perl: a chain of ARGV[0] processes of which one at a time is named codesyscontrol; each takes
// the name the moment the one before it has ended (its pipe's end closes with it). Run at a
// real-time priority, the next has the name before the stop looks again.
constexpr const char* kChain = R"(
    my $n = shift;
    my $before;
    for my $i (1 .. $n) {
        pipe(my $r, my $w) or die;
        my $pid = fork() // die;
        if (!$pid) {
            close $r;
            if ($before) { my $b; sysread($before, $b, 1) }
            $0 = "codesyscontrol";
            sleep 1 while 1;
        }
        close $w;
        $before = $r;
    })";

// Programs started for a test, each in a session of its own; every session ends (KILL) with the
// object.
class Sessions {
public:
    Sessions() = default;
    ~Sessions()
    {
        for (int session : m_sessions)
            kill(-session, SIGKILL);
    }
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    // Runs argv in a new session, as root or as nobody; the session's id (-1 when it did not start).
    int start(const std::vector<std::string>& argv, bool asNobody = false)
    {
        std::vector<std::string> cmd;
        if (asNobody)
            cmd = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        for (const char* part : {"setsid", "-f", "sh", "-c", "echo $$; exec \"$@\" </dev/null >/dev/null 2>&1", "sh"})
            cmd.push_back(part);
        cmd.insert(cmd.end(), argv.begin(), argv.end());
        const vc::RunResult r = vc::run(cmd);
        int session = -1;
        std::istringstream(r.output) >> session;
        if (session > 0)
            m_sessions.push_back(session);
        return session;
    }
    // The processes of a session whose name holds the runtime's, zombies too.
    static std::vector<int> named(int session)
    {
        std::vector<int> pids;
        std::istringstream in(vc::run({"pgrep", "-s", std::to_string(session), kRuntime}).output);
        for (int pid; in >> pid;)
            pids.push_back(pid);
        return pids;
    }
    // The one process of a session named like the runtime, once there is one; -1 when none came.
    static int namedOne(int session)
    {
        std::vector<int> pids;
        vc::waitUntil([&] { return (pids = named(session)).size() == 1; });
        return pids.size() == 1 ? pids[0] : -1;
    }

private:
    std::vector<int> m_sessions;
};

// A child of this process that runs sleep with the pid given (clone3 with set_tid, as this
// process may in the virtual controller's pid namespace); -1 when it cannot be made.
inline pid_t sleeperWithPid(pid_t pid)
{
    struct clone_args args {};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    const long child = syscall(SYS_clone3, &args, sizeof args);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    return static_cast<pid_t>(child);
}

// State letter of a process from /proc/PID/stat ('?' when it is gone).
inline char state(int pid)
{
    const std::string stat = vc::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// A PLC runtime that comes back each time it is ended, `times` times, as a supervisor would start
// it again at once; started in `sessions`. Its session, -1 when its first one did not come.
inline int comingBack(Sessions& sessions, int times)
{
    const int session = sessions.start({"chrt", "-f", "30", "perl", "-e", kChain, std::to_string(times)});
    return session > 0 && Sessions::namedOne(session) > 0 ? session : -1;
}

}  // namespace plccheck
