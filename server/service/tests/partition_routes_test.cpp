// The log partition routes of the real PraxaServer with the shipped operatePO.sh, against
// processes of root and of the user nobody that hold the partition: the check names them, the
// end of the partition's processes ends root's alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "plc_processes.h"
#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

constexpr const char* kCheck = "/update/checkPartitionOccupancy";
constexpr const char* kKillAll = "/update/killAllProcess";
constexpr const char* kSignals = "/tmp/holder-signals";

// Perl, in /velmo/log: appends the name of every signal it gets to kSignals (KILL and STOP cannot
// be caught: it is gone or stopped then).
constexpr const char* kListener = R"(
    chdir "/velmo/log" or die;
    for my $s (qw(HUP INT QUIT USR1 USR2 PIPE ALRM TERM CHLD CONT TSTP TTIN TTOU URG WINCH)) {
        $SIG{$s} = sub { open(my $h, ">>", "/tmp/holder-signals"); print $h "$_[0]\n"; close $h };
    }
    sleep 1 while 1;)";

struct Named {
    long long start = 0;
    std::string user, command;
    int parent = 0;
};

// The reply's result and the processes it names, by pid.
std::string parse(const std::string& body, std::map<int, Named>& holders)
{
    holders.clear();
    rapidjson::Document doc;
    doc.Parse(body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsString())
        return "unreadable: " + body;
    if (doc.HasMember("holders")) {
        for (const auto& h : doc["holders"].GetArray()) {
            Named n;
            n.start = h["start"].GetInt64();
            n.user = h["user"].GetString();
            n.command = h["command"].GetString();
            n.parent = h["parent"].GetInt();
            holders[h["pid"].GetInt()] = n;
        }
    }
    return doc["result"].GetString();
}

long long startOf(int pid)
{
    const std::string stat = vc::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 0; i < 20 && in >> field; ++i) {
    }
    return std::stoll(field);
}

// A process of nobody's that works in the partition and catches every signal it can, a loop of
// nobody's there that brings its sleep back each time it ends, and a process of root's there:
// the check names each (pid, start time, user, command line, parent). The end of the
// partition's processes ends root's alone, signals none of nobody's, and names what still holds
// the partition; the check then names the same.
TEST(PartitionRoutes, HoldersAreNamedAndOnlyRootsAreEnded)
{
    vc::writeFile("/PraxaServer/control/operatePO.sh",
                  vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh"), 0755);
    vc::run({"rm", "-f", kSignals});
    ASSERT_EQ(vc::shell("mkdir -p /velmo/log && chmod 755 /velmo/log").status, 0);
    plccheck::Sessions sessions;
    const int listener = sessions.start({"perl", "-e", kListener}, true);
    const int loop = sessions.start({"sh", "-c", "cd /velmo/log && while :; do sleep 600; done"}, true);
    const int root = sessions.start({"sh", "-c", "cd /velmo/log && exec sleep 601"});
    ASSERT_GT(listener, 0);
    ASSERT_GT(loop, 0);
    ASSERT_GT(root, 0);
    int looped = -1;
    auto loopsSleep = [&] {
        const std::string out = vc::run({"pgrep", "-P", std::to_string(loop), "sleep"}).output;
        looped = out.empty() ? -1 : std::stoi(out);
        return looped > 0;
    };
    ASSERT_TRUE(vc::waitUntil(loopsSleep));
    ASSERT_TRUE(vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(root) + "/comm") == "sleep\n"; }));
    ASSERT_TRUE(vc::waitUntil(
        [&] { return vc::run({"readlink", "/proc/" + std::to_string(listener) + "/cwd"}).output == "/velmo/log\n"; }));

    const std::string loopCommand = "sh -c cd /velmo/log && while :; do sleep 600; done";
    std::map<int, Named> named;
    vc::HttpReply r = vc::get(kCheck);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(parse(r.body, named), "busy");
    std::set<int> pids;
    for (const auto& n : named)
        pids.insert(n.first);
    EXPECT_EQ(pids, (std::set<int>{listener, loop, looped, root})) << r.body;
    for (int pid : {listener, loop, looped, root})
        EXPECT_EQ(named[pid].start, startOf(pid)) << pid;
    EXPECT_EQ(named[listener].user, "nobody");
    // Its line breaks shown as '?', cut to 200 bytes.
    const std::string& perl = named[listener].command;
    EXPECT_EQ(perl.rfind("perl -e ?    chdir \"/velmo/log\" or die;?", 0), 0u) << perl;
    EXPECT_EQ(perl.size(), 200u) << perl;
    EXPECT_EQ(perl.substr(perl.size() - 3), "...") << perl;
    EXPECT_EQ(named[loop].user, "nobody");
    EXPECT_EQ(named[loop].command, loopCommand);
    EXPECT_EQ(named[looped].command, "sleep 600");
    EXPECT_EQ(named[looped].parent, loop);
    EXPECT_EQ(named[root].user, "root");
    EXPECT_EQ(named[root].command, "sleep 601");

    r = vc::post(kKillAll, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(parse(r.body, named), "failed to kill all process");
    pids.clear();
    for (const auto& n : named)
        pids.insert(n.first);
    EXPECT_EQ(pids, (std::set<int>{listener, loop, looped})) << r.body;
    EXPECT_EQ(plccheck::state(root), '?') << "root's process was not ended";
    EXPECT_EQ(vc::readFile(kSignals), "") << "nobody's process was signalled";
    EXPECT_NE(plccheck::state(listener), '?');
    EXPECT_NE(plccheck::state(looped), '?');
    EXPECT_EQ(vc::run({"pgrep", "-P", std::to_string(loop), "sleep"}).output, std::to_string(looped) + "\n")
        << "the loop's sleep was ended";

    r = vc::get(kCheck);
    EXPECT_EQ(parse(r.body, named), "busy");
    EXPECT_EQ(named.size(), 3u) << r.body;
    EXPECT_EQ(vc::readFile(kSignals), "");
}

// A look over /proc that runs out of its time has not seen every process: the partition counts as
// busy, and the reply says that the look did not finish (the end of the partition's processes
// too). A process of nobody's with many descriptors (none of them there) makes a look of 10 ms
// run out; the look of the controller's 2 s sees it all and finds the partition idle.
TEST(PartitionRoutes, ALookThatRunsOutOfTimeCountsAsBusy)
{
    vc::writeFile("/PraxaServer/control/operatePO.sh",
                  vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh"), 0755);
    plccheck::Sessions sessions;
    const int hog = sessions.start({"python3", "-c", plccheck::kDescriptorHog}, true);
    ASSERT_GT(hog, 0);
    // In /usr once all its descriptors are open.
    ASSERT_TRUE(vc::waitUntil(
        [&] { return vc::run({"readlink", "/proc/" + std::to_string(hog) + "/cwd"}).output == "/usr\n"; }))
        << "the process of nobody's did not open its descriptors";
    EXPECT_GE(std::stoi(vc::shell("ls /proc/" + std::to_string(hog) + "/fd | wc -l").output), 4000);
    {
        vc::ServiceWith shortLook("PRAXA_TEST_SCAN_SECONDS=0.01");
        ASSERT_TRUE(shortLook.started());
        routecheck::expectExchanges({
            {"GET", kCheck, "", 200, R"({"result":"busy","holders":[],"lookUnfinished":true})"},
            {"POST", kKillAll, "", 200, R"({"result":"failed to kill all process","holders":[],"lookUnfinished":true})"},
        });
    }
    routecheck::expectExchanges({{"GET", kCheck, "", 200, routecheck::result("idle")}});
}

// The end of the partition's processes signals a process it found only while its pid is still
// that process (its start time): of two holders of root's that outlive TERM, one ends by the KILL
// that follows 3 s later, and the process that took the other's pid meanwhile is not signalled.
TEST(PartitionRoutes, KillAllSignalsNoProcessThatTookAHoldersPid)
{
    vc::writeFile("/PraxaServer/control/operatePO.sh",
                  vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh"), 0755);
    vc::run({"rm", "-f", kSignals});
    ASSERT_EQ(vc::shell("mkdir -p /velmo/log && chmod 755 /velmo/log").status, 0);
    // Root's, this test's children: reaped here, so a pid is free the moment its process has ended.
    auto holder = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            execlp("perl", "perl", "-e", kListener, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    const pid_t staying = holder(), leaving = holder();
    ASSERT_GT(staying, 0);
    ASSERT_GT(leaving, 0);
    for (pid_t pid : {staying, leaving})
        ASSERT_TRUE(vc::waitUntil(
            [&] { return vc::run({"readlink", "/proc/" + std::to_string(pid) + "/cwd"}).output == "/velmo/log\n"; }))
            << pid << " did not come into the partition";

    vc::HttpReply r;
    std::thread asking([&] { r = vc::post(kKillAll, ""); });
    const bool termed = vc::waitUntil([] { return vc::readFile(kSignals) == "TERM\nTERM\n"; });
    kill(leaving, SIGKILL);
    int status = 0;
    waitpid(leaving, &status, 0);
    const pid_t taker = termed ? plccheck::sleeperWithPid(leaving) : -1;
    const int takeError = errno;
    asking.join();
    // Ended by then: the route answers once the KILL is sent.
    int stayed = 0;
    const bool ended = vc::waitUntil([&] { return waitpid(staying, &stayed, WNOHANG) == staying; });
    if (!ended) {
        kill(staying, SIGKILL);
        waitpid(staying, nullptr, 0);
    }
    ASSERT_TRUE(termed) << "the holders got no TERM each: " << vc::readFile(kSignals) << r.body;
    ASSERT_EQ(taker, leaving) << "the pid was not taken: " << strerror(takeError);
    EXPECT_EQ(r.body, routecheck::result("success"));
    EXPECT_TRUE(ended && WIFSIGNALED(stayed) && WTERMSIG(stayed) == SIGKILL) << "the holder that stayed was not killed";
    EXPECT_EQ(waitpid(taker, &status, WNOHANG), 0) << "the process that took the other holder's pid was signalled";
    kill(taker, SIGKILL);
    waitpid(taker, &status, 0);
}

// Whatever another user put at /tmp/ocp.txt, where the check leaves the state of the partition,
// neither keeps the shipped script from writing it (a folder there blocked its rename) nor is
// read as the state: a process of nobody's at work in the partition makes it busy, and the log
// names what was moved aside or removed. The script run by hand writes it too, and says where it
// moved a folder.
TEST(PartitionRoutes, WhatOthersPutAtTheStateNeitherBlocksNorIsRead)
{
    vc::writeFile("/PraxaServer/control/operatePO.sh",
                  vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh"), 0755);
    ASSERT_EQ(vc::shell("mkdir -p /velmo/log && chmod 755 /velmo/log").status, 0);
    const std::string state = "/tmp/ocp.txt", rootState = "/tmp/root-state";
    vc::writeFile(rootState, "idle\n", 0644);
    plccheck::Sessions sessions;
    const int user = sessions.start({"sh", "-c", "cd /velmo/log && exec sleep 600"}, true);
    ASSERT_GT(user, 0);
    ASSERT_TRUE(vc::waitUntil(
        [&] { return vc::run({"readlink", "/proc/" + std::to_string(user) + "/cwd"}).output == "/velmo/log\n"; }));
    struct Kind {
        const char* what;
        std::string plant;  // as nobody
        const char* logged;
        bool folder;
    } kinds[] = {
        {"a folder with a state in it", "mkdir " + state + " && echo idle >" + state + "/state",
         "moved what was at /tmp/ocp.txt (a directory of the user 65534, mode 755) to /tmp/.ocp.txt.", true},
        {"a folder anyone may write", "mkdir -m 777 " + state,
         "moved what was at /tmp/ocp.txt (a directory of the user 65534, mode 777) to /tmp/.ocp.txt.", true},
        {"a FIFO", "mkfifo " + state, "removed what was at /tmp/ocp.txt (a FIFO of the user 65534, mode 644).", false},
        {"a file of mode 6777 saying idle", "echo idle >" + state + " && chmod 6777 " + state,
         "removed what was at /tmp/ocp.txt (a file of the user 65534, mode 777).", false},
        {"a link to root's file saying idle", "ln -s " + rootState + " " + state,
         "removed what was at /tmp/ocp.txt (a link of the user 65534, mode 777).", false},
        {"a link to nowhere", "ln -s /tmp/no-such-state " + state,
         "removed what was at /tmp/ocp.txt (a link of the user 65534, mode 777).", false},
        {"a second name of their file saying idle", "echo idle >/tmp/their-state && ln /tmp/their-state " + state,
         "removed what was at /tmp/ocp.txt (a file of the user 65534, mode 644, 2 links).", false},
    };
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c ";
    for (const Kind& k : kinds) {
        for (const char* route : {kCheck, kKillAll, "by hand"}) {
            SCOPED_TRACE(std::string(k.what) + ", " + route);
            vc::shell("rm -rf " + state + " /tmp/.ocp.txt.* /tmp/.ocp-aside.* /tmp/their-state");
            ASSERT_EQ(vc::shell(nobody + "'" + k.plant + "'").status, 0);
            vc::LogCursor cursor;
            if (route == std::string("by hand")) {
                const vc::RunResult run = vc::run({"/PraxaServer/control/operatePO.sh", "check"});
                EXPECT_EQ(run.status, 0) << run.output;
                EXPECT_EQ(run.output.find("/tmp/ocp.txt was a folder of the user 65534: moved to /tmp/.ocp-aside.") !=
                              std::string::npos,
                          k.folder)
                    << run.output;
            } else {
                const vc::HttpReply r = route == std::string(kCheck) ? vc::get(route) : vc::post(route, "");
                std::map<int, Named> named;
                EXPECT_EQ(parse(r.body, named), route == std::string(kCheck) ? "busy" : "failed to kill all process");
                EXPECT_EQ(named.count(user), 1u) << r.body;
                EXPECT_EQ(cursor.count(k.logged), 1) << cursor.text();
            }
            struct stat st {};
            ASSERT_EQ(lstat(state.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0644 && st.st_nlink == 1);
            EXPECT_EQ(vc::readFile(state), "busy\n");
            EXPECT_EQ(vc::readFile(rootState), "idle\n");
        }
    }
    vc::shell("rm -rf /tmp/.ocp.txt.* /tmp/.ocp-aside.* /tmp/their-state " + rootState);
}

// With no process there the check is idle and the end of its processes a success, each reply
// the result alone.
TEST(PartitionRoutes, NoHolderNoNames)
{
    vc::writeFile("/PraxaServer/control/operatePO.sh",
                  vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh"), 0755);
    routecheck::expectExchanges({
        {"GET", kCheck, "", 200, routecheck::result("idle")},
        {"POST", kKillAll, "", 200, routecheck::result("success")},
    });
}

}  // namespace
