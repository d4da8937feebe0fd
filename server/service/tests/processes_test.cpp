// The service's reading of the controller's processes and the stop of the PLC runtime, against
// the virtual controller's own runtime and processes of root and of the user nobody.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plc_processes.h"
#include "processes.h"
#include "vc_testsupport.h"

namespace {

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
    s_taker = plccheck::sleeperWithPid(pid);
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
// between the look and the signal is not signalled, through a process descriptor and by the pid
// after the start-time check alike (the path of kernels without process descriptors).
TEST(Processes, ThePlcStopSignalsNoProcessThatTookTheRuntimesPid)
{
    processes::plcStopPauseMs = 20;
    vc::Stub sync("sync");
    vc::ctl({"stop", "codesyscontrol"});
    const std::string program = "/tmp/plc-own/codesyscontrol";
    ASSERT_EQ(vc::run({"sh", "-c", "rm -rf /tmp/plc-own && mkdir /tmp/plc-own && cp /bin/sleep " + program}).status, 0);
    for (bool byPidfd : {true, false}) {
        SCOPED_TRACE(byPidfd ? "through a process descriptor" : "by the pid after the start-time check");
        s_runtime = fork();
        if (s_runtime == 0) {
            execl(program.c_str(), "codesyscontrol", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(s_runtime, 0);
        ASSERT_TRUE(vc::waitUntil([] { return plccheck::state(s_runtime) == 'S'; }));
        s_taker = -1;
        processes::beforePlcSignal = takeThePid;
        processes::plcSignalByPidfd = byPidfd;
        vc::LogCursor cursor;
        const int stopped = processes::stopPlcRuntime();
        processes::beforePlcSignal = nullptr;
        processes::plcSignalByPidfd = true;
        ASSERT_EQ(s_taker, s_runtime) << "the pid was not taken: " << strerror(s_takeError);
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(cursor.count("cannot signal codesyscontrol"), 0) << cursor.text();
        int status = 0;
        EXPECT_EQ(waitpid(s_taker, &status, WNOHANG), 0) << "the process that took the pid was signalled";
        EXPECT_TRUE(vc::waitUntil([] { return plccheck::state(s_taker) == 'S'; }));
        kill(s_taker, SIGKILL);
        waitpid(s_taker, &status, 0);
    }
    vc::run({"rm", "-rf", "/tmp/plc-own"});
    ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
}

// The one reader of /proc/PID/stat: a command name with blanks and parentheses in it does not
// shift the fields after it.
TEST(Processes, StatFieldsFollowTheLastParenthesis)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, "a) Z 1 2 (b", 0, 0, 0);
        close(ready[0]);
        ssize_t n = write(ready[1], "r", 1);
        (void)n;
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    processes::Stat own, named;
    ASSERT_TRUE(processes::readStat(getpid(), own));
    ASSERT_TRUE(vc::waitUntil([&] { return processes::readStat(child, named) && named.state == 'S'; }));
    EXPECT_EQ(named.parent, getpid());
    EXPECT_GE(named.start, own.start);
    EXPECT_EQ(named.start,
              std::stoll(vc::shell("sed 's/.*) //' /proc/" + std::to_string(child) + "/stat | cut -d' ' -f20").output));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(processes::readStat(child, named));
    EXPECT_FALSE(processes::readStat(0, named));
}

// The processes that hold a folder: those that work in it or have a file open in it (a removed
// one too), whoever they belong to; a folder whose name only begins with the folder's does not
// count. Each is named with its start time, user, command line (as people may read it) and
// parent; beyond the limit they are counted.
TEST(Processes, HoldersOfAFolder)
{
    const std::string folder = "/tmp/holders/log";
    ASSERT_EQ(vc::shell("rm -rf /tmp/holders && mkdir -p /tmp/holders/log/sub /tmp/holders/logbook && "
                        "chmod -R 755 /tmp/holders && touch /tmp/holders/log/sub/removed")
                  .status,
              0);
    const std::string unfit = "evil\x1b[31m\xe2\x80\xae\xff x";
    struct Case {
        const char* name;
        std::string script;  // bash
        bool asNobody;
        bool holds;
        std::string user, command;
    } cases[] = {
        {"nobody's, working there", "cd /tmp/holders/log && exec sleep 601", true, true, "nobody", "sleep 601"},
        {"root's, a file open below it", "exec 3>>/tmp/holders/log/sub/file; exec sleep 602", false, true, "root",
         "sleep 602"},
        {"root's, a removed file open there",
         "exec 3</tmp/holders/log/sub/removed; rm /tmp/holders/log/sub/removed; exec sleep 603", false, true, "root",
         "sleep 603"},
        {"nobody's, working in a folder beside it", "cd /tmp/holders/logbook && exec sleep 604", true, false, "", ""},
        {"root's, elsewhere", "cd / && exec sleep 605", false, false, "", ""},
        {"root's, a command line unfit to show", "cd /tmp/holders/log && exec -a $'" + unfit + "' sleep 606", false,
         true, "root", "evil?[31m?? x 606"},
        {"nobody's, a long command line", "cd /tmp/holders/log && exec -a $(printf 'a%.0s' {1..300}) sleep 607", true,
         true, "nobody", std::string(197, 'a') + "..."},
    };
    plccheck::Sessions sessions;
    std::map<pid_t, const Case*> held;
    for (const Case& c : cases) {
        const int pid = sessions.start({"bash", "-c", c.script}, c.asNobody);
        ASSERT_GT(pid, 0) << c.name;
        ASSERT_TRUE(vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; }))
            << c.name;
        if (c.holds)
            held[pid] = &c;
    }
    // A shell that waits for its child there: the child's parent is named too.
    const int shell = sessions.start({"sh", "-c", "cd /tmp/holders/log; sleep 608; true"}, true);
    ASSERT_GT(shell, 0);
    int child = -1;
    ASSERT_TRUE(vc::waitUntil([&] {
        const std::string out = vc::run({"pgrep", "-P", std::to_string(shell), "sleep"}).output;
        return !out.empty() && (child = std::stoi(out)) > 0;
    }));

    const processes::Holders found = processes::holdersOf(folder, 16);
    EXPECT_EQ(found.more, 0u);
    EXPECT_FALSE(found.ranOut);
    std::set<pid_t> named;
    for (const processes::Holder& h : found.named) {
        named.insert(h.pid);
        processes::Stat stat;
        ASSERT_TRUE(processes::readStat(h.pid, stat));
        EXPECT_EQ(h.start, stat.start) << h.pid;
        if (h.pid == shell) {
            EXPECT_EQ(h.user, "nobody");
            EXPECT_EQ(h.command, "sh -c cd /tmp/holders/log; sleep 608; true");
        } else if (h.pid == child) {
            EXPECT_EQ(h.user, "nobody");
            EXPECT_EQ(h.command, "sleep 608");
            EXPECT_EQ(h.parent, shell);
            EXPECT_EQ(h.parentCommand, "sh -c cd /tmp/holders/log; sleep 608; true");
        } else if (held.count(h.pid)) {
            const Case& c = *held[h.pid];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(h.user, c.user);
            EXPECT_EQ(h.uid, c.asNobody ? 65534u : 0u);
            EXPECT_EQ(h.command, c.command);
            EXPECT_EQ(h.parentCommand, "") << "the parent is process 1";
        }
    }
    std::set<pid_t> expected{shell, child};
    for (const auto& h : held)
        expected.insert(h.first);
    EXPECT_EQ(named, expected);

    // Beyond the limit they are counted.
    const processes::Holders two = processes::holdersOf(folder, 2);
    EXPECT_EQ(two.named.size(), 2u);
    EXPECT_EQ(two.more, expected.size() - 2);
    EXPECT_FALSE(two.ranOut);
    // A look without time left names none, and says so.
    vc::LogCursor cursor;
    const processes::Holders none = processes::holdersOf(folder, 16, -1);
    EXPECT_TRUE(none.named.empty());
    EXPECT_TRUE(none.ranOut);
    EXPECT_EQ(cursor.count("the look for what holds /tmp/holders/log ran out of its -1 ms"), 1) << cursor.text();
    vc::run({"rm", "-rf", "/tmp/holders"});
}

// Processes that work in the folder are named however many descriptors others hold: their
// working folders are looked at before anybody's open files, which may take the whole time.
TEST(Processes, ThoseWorkingThereAreNamedBeforeOpenFilesAreLookedAt)
{
    const std::string folder = "/tmp/hogged/log";
    ASSERT_EQ(vc::shell("rm -rf /tmp/hogged && mkdir -p /tmp/hogged/log && chmod -R 755 /tmp/hogged").status, 0);
    plccheck::Sessions sessions;
    // Processes of nobody's with all the descriptors they may have, in /usr once they are open;
    // started first, so /proc lists them before the one working in the folder.
    std::vector<int> hogs;
    for (int i = 0; i < 5; ++i) {
        hogs.push_back(sessions.start({"python3", "-c", plccheck::kDescriptorHog}, true));
        ASSERT_GT(hogs.back(), 0);
    }
    for (int hog : hogs)
        ASSERT_TRUE(vc::waitUntil(
            [&] { return vc::run({"readlink", "/proc/" + std::to_string(hog) + "/cwd"}).output == "/usr\n"; }))
            << "process " << hog << " did not open its descriptors";
    const int worker = sessions.start({"bash", "-c", "cd /tmp/hogged/log && exec sleep 609"}, true);
    ASSERT_GT(worker, 0);
    ASSERT_TRUE(vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(worker) + "/comm") == "sleep\n"; }));

    // A look shorter than the open files take: the worker is named all the same.
    vc::LogCursor cursor;
    const processes::Holders found = processes::holdersOf(folder, 16, 100);
    ASSERT_EQ(found.named.size(), 1u) << cursor.text();
    EXPECT_EQ(found.named[0].pid, worker);
    EXPECT_EQ(found.more, 0u);
    vc::run({"rm", "-rf", "/tmp/hogged"});
}

TEST(Processes, TextForPeople)
{
    struct Case {
        std::string text;
        size_t max;
        std::string shown;
    } cases[] = {
        {"sleep 600", 200, "sleep 600"},
        {"a\tb\nc\x7f", 200, "a?b?c?"},
        {"\xff\xfe", 200, "??"},
        {"\xc0\xaf", 200, "??"},               // an overlong '/'
        {"\xed\xa0\x80", 200, "???"},          // a surrogate
        {"\xe4\xb8\xad\xe6\x96\x87", 200, "\xe4\xb8\xad\xe6\x96\x87"},
        {"\xe2\x80\xae" "abc", 200, "?abc"},   // right-to-left override
        {"a\xe2\x80\x8b" "b\xc2\x85", 200, "a?b?"},  // zero-width space, next line (C1)
        {"\xe4\xb8\xad", 2, "\xe4\xb8\xad"},   // at least 4 bytes
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefghi", 8, "abcde..."},
        {"\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad", 8, "\xe4\xb8\xad..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(processes::printable(c.text, c.max), c.shown) << c.text << " " << c.max;
}

}  // namespace
