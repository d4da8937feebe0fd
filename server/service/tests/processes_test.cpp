// The service's reading of the controller's processes and the stop of the PLC runtime, against
// the virtual controller's own runtime and processes of root and of the user nobody.
#include <gtest/gtest.h>

#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "plc_processes.h"
#include "processes.h"
#include "vc_testsupport.h"

namespace {

// A child of this process that runs sleep with the pid given (clone3 with set_tid, as this
// process may in the virtual controller's pid namespace); -1 when it cannot be made.
pid_t sleeperWithPid(pid_t pid)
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

pid_t s_runtime = -1;  // a runtime of this test's own: its child, no group or session leader
pid_t s_taker = -1;
int s_takeError = 0;

// Between the stop's look and its signal: the runtime ends (reaped here) and another process
// takes its pid.
void takeThePid(pid_t pid)
{
    if (pid != s_runtime || s_taker > 0)
        return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    s_taker = sleeperWithPid(pid);
    s_takeError = errno;
}

TEST(Processes, StopsThePlcRuntime)
{
    // As the service's shortest pause: a runtime brought back has the time to come back on a busy
    // machine.
    processes::plcStopPauseMs = 250;
    vc::Stub sync("sync");
    const std::string dump = vc::scratch() + "/redis/dump.rdb";
    unlink(dump.c_str());
    ASSERT_EQ(vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0), 0u);

    EXPECT_EQ(processes::stopPlcRuntime(), 0);
    // Ended (its supervisor tells once it has reaped it).
    EXPECT_TRUE(vc::waitUntil([] { return vc::ctl({"status", "codesyscontrol"}).output == "exited 137\n"; }));
    EXPECT_EQ(sync.calls().size(), 1u);
    // The redis save ran against the real server.
    EXPECT_TRUE(vc::waitUntil([&] { return vc::fileExists(dump); }));

    // Not running: nothing to kill.
    vc::LogCursor cursor;
    EXPECT_EQ(processes::stopPlcRuntime(), 0);
    EXPECT_EQ(cursor.count("run the cmd:pkill -9 codesyscontrol."), 0);

    // A runtime that comes back each time it is ended: ten rounds of kills, then failure.
    ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
    {
        plccheck::Sessions sessions;
        ASSERT_GT(plccheck::comingBack(sessions, 12), 0);
        vc::LogCursor rounds;
        EXPECT_EQ(processes::stopPlcRuntime(), -1);
        EXPECT_EQ(rounds.count("sent kill -9 to codesyscontrol "), 10);
        EXPECT_EQ(rounds.count("failed to kill -9 codesyscontrol"), 1);
    }
    vc::ctl({"stop", "codesyscontrol"});
    ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
}

// Only root's live processes of the runtime's name that run a program of root's are stopped: a
// process of another user that takes the name, a zombie, or a process of root's running another
// user's program neither keeps the stop from ending at once nor is signalled (each is logged). A
// process whose first thread has ended still runs, and is stopped.
TEST(Processes, ThePlcStopActsOnRootsRuntimeAlone)
{
    processes::plcStopPauseMs = 20;
    vc::Stub sync("sync");
    const std::string signals = "/tmp/plc-signals";
    const std::string copy = "/tmp/plc-copy/codesyscontrol";  // a copy of sleep, nobody's
    const std::string rootCopy = "/tmp/plc-root/codesyscontrol.bin";  // root's: named "codesyscontrol."
    vc::run({"rm", "-rf", signals, "/tmp/plc-copy", "/tmp/plc-root"});
    ASSERT_EQ(vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c",
                       "mkdir /tmp/plc-copy && cp /bin/sleep " + copy})
                  .status,
              0);
    ASSERT_EQ(vc::run({"sh", "-c", "mkdir /tmp/plc-root && cp /bin/sleep " + rootCopy}).status, 0);
    if (vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0) != 0) {
        ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
    }
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool asNobody;
        char state;          // as /proc shows it: a zombie (Z) or a process that waits (S)
        std::string logged;  // after "codesyscontrol PID "; empty: it is stopped
    };
    const Case cases[] = {
        {"a zombie of nobody's", {"perl", "-e", plccheck::kZombie}, true, 'Z',
         "has ended (a zombie of the user 65534): ignored."},
        {"a zombie of root's", {"perl", "-e", plccheck::kZombie}, false, 'Z', "has ended (a zombie of the user 0): ignored."},
        {"nobody's, catching signals", {"perl", "-e", plccheck::kListener, signals}, true, 'S',
         "belongs to the user 65534, not to root: ignored."},
        {"nobody's program, run by root", {copy, "600"}, false, 'S', "of root runs a program of the user 65534: ignored."},
        {"root's, its first thread ended", {"python3", "-c", plccheck::kFirstThreadEnded}, false, 'Z', ""},
        {"root's, its program named codesyscontrol.bin", {rootCopy, "600"}, false, 'S', ""},
    };
    plccheck::Sessions sessions;
    std::vector<int> started, pids;
    for (const Case& c : cases)
        started.push_back(sessions.start(c.argv, c.asNobody));
    for (const Case& c : cases) {
        const int pid = plccheck::Sessions::namedOne(started[pids.size()]);
        ASSERT_GT(pid, 0) << c.name;
        ASSERT_TRUE(vc::waitUntil([&] { return plccheck::state(pid) == c.state; })) << c.name;
        pids.push_back(pid);
    }

    vc::LogCursor cursor;
    EXPECT_EQ(processes::stopPlcRuntime(), 0);
    EXPECT_TRUE(vc::waitUntil([] { return vc::ctl({"status", "codesyscontrol"}).output == "exited 137\n"; }));
    EXPECT_EQ(cursor.count("pkill -9 codesyscontrol successfully."), 1) << cursor.text();
    for (size_t i = 0; i < pids.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.logged.empty()) {
            EXPECT_TRUE(vc::waitUntil([&] { return plccheck::state(pids[i]) == '?'; }));
        } else {
            EXPECT_EQ(plccheck::state(pids[i]), c.state);
            EXPECT_EQ(cursor.count("codesyscontrol " + std::to_string(pids[i]) + " " + c.logged), 1) << cursor.text();
        }
    }
    EXPECT_EQ(vc::readFile(signals), "") << "nobody's process was signalled";
    vc::run({"rm", "-rf", signals, "/tmp/plc-copy", "/tmp/plc-root"});
    ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
}

// The stop signals a runtime only while its pid is the process it found: one that takes the pid
// between the look and the signal is not signalled.
TEST(Processes, ThePlcStopSignalsNoProcessThatTookTheRuntimesPid)
{
    processes::plcStopPauseMs = 20;
    vc::Stub sync("sync");
    vc::ctl({"stop", "codesyscontrol"});
    const std::string program = "/tmp/plc-own/codesyscontrol";
    ASSERT_EQ(vc::run({"sh", "-c", "rm -rf /tmp/plc-own && mkdir /tmp/plc-own && cp /bin/sleep " + program}).status, 0);
    s_runtime = fork();
    if (s_runtime == 0) {
        execl(program.c_str(), "codesyscontrol", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(s_runtime, 0);
    ASSERT_TRUE(vc::waitUntil([] { return plccheck::state(s_runtime) == 'S'; }));
    s_taker = -1;
    processes::beforePlcSignal = takeThePid;
    const int stopped = processes::stopPlcRuntime();
    processes::beforePlcSignal = nullptr;
    ASSERT_EQ(s_taker, s_runtime) << "the pid was not taken: " << strerror(s_takeError);
    EXPECT_EQ(stopped, 0);
    int status = 0;
    EXPECT_EQ(waitpid(s_taker, &status, WNOHANG), 0) << "the process that took the pid was signalled";
    EXPECT_TRUE(vc::waitUntil([] { return plccheck::state(s_taker) == 'S'; }));
    kill(s_taker, SIGKILL);
    waitpid(s_taker, &status, 0);
    vc::run({"rm", "-rf", "/tmp/plc-own"});
    ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
}

}  // namespace
