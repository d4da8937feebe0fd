// PraxaServer's run record /tmp/isDoingUpdate against an unprivileged user of the controller
// (nobody), and the runs it records: a start acts only on a record the service wrote, a run
// that cannot be recorded does not start, a start waits for the start lock's holder, and a run
// lasts until everything its control script started has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMarker = "/tmp/isDoingUpdate";
constexpr const char* kRules = "/PraxaServer/control/supportRules.json";
constexpr const char* kControlStart = "/update/Halm/singleFwAndXml";
constexpr const char* kStartLock = "/PraxaServer/runRecord.lock";
constexpr const char* kStarterBusy = "the service's starter is checking for a run or replacing the service";

std::string result(const std::string& text)
{
    return R"({"result":")" + text + R"("})";
}

std::string controlBody(const std::string& version)
{
    return R"({"operationType":"start","slaveId":0,"updateControlVersion":")" + version + R"("})";
}

int errorCode()
{
    std::smatch m;
    const std::string body = vc::get("/update/Halm/status").body;
    return std::regex_search(body, m, std::regex(R"("errorCode":(-?\d+))")) ? std::stoi(m[1]) : -100;
}

std::string toolStatus()
{
    return vc::get("/tool/status").body;
}

bool idle()
{
    return toolStatus() == R"({"status":"idle"})" && !vc::fileExists(kMarker);
}

int pidOf(const std::string& component)
{
    const std::string status = vc::ctl({"status", component}).output;
    return status.rfind("running ", 0) == 0 ? std::stoi(status.substr(8)) : -1;
}

bool running(int pid)
{
    return pid > 0 && kill(pid, 0) == 0 && vc::readFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") ==
                                               std::string::npos;
}

std::string bootId()
{
    std::string id = vc::readFile("/proc/sys/kernel/random/boot_id");
    return id.substr(0, id.find('\n'));
}

// A record of a whole run of a service that has ended.
std::string record(const std::string& recorder, const std::string& script)
{
    return "boot " + bootId() + "\nservice 99999 12345 /PraxaServer/PraxaServer\nkind whole\nslots 0 0\n" +
           "recorder " + recorder + "\nscript " + script + "\n";
}

vc::RunResult asNobody(const std::string& script)
{
    return vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c", script});
}

// A shell command line that runs the script as nobody (no single quotes in it).
std::string nobody(const std::string& script)
{
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c 'umask 022; " + script + "'";
}

// Type, owner, mode and links of a path, as stat prints them ("regular empty file 0 600 1").
std::string describe(const std::string& path)
{
    std::string text = vc::run({"stat", "-c", "%F %u %a %h", path}).output;
    return text.substr(0, text.find('\n'));
}

void restartServer()
{
    ASSERT_EQ(vc::shell("env PRAXA_TEST_WAIT_SCALE=0.01 vc-ctl restart server").status, 0);
}

// A refused start ran nothing and left the service idle; the next start runs.
void expectNothingRanThenARun()
{
    EXPECT_TRUE(idle());
    EXPECT_FALSE(vc::fileExists("/PraxaServer/ran"));
    EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
    EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
    EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
}

class RunRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rules = vc::readFile(kRules);
        vc::writeFile(kRules, R"({"rules": [{"version": "4.5.1.", "shell": "ok.sh", "overTurnMode": "file"},
                                            {"version": "4.5.5.", "shell": "helper.sh", "overTurnMode": "file"}]})");
        vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
        vc::writeFile("/PraxaServer/control/ok.sh",
                      "#!/bin/bash\ntouch /PraxaServer/ran\necho 0 >/PraxaServer/updateRunResult.log\n", 0755);
        // Installs through a helper in a session of its own, which the script does not wait for.
        vc::writeFile("/PraxaServer/control/helper.sh",
                      "#!/bin/bash\nsetsid -f bash -c 'echo $$ >/tmp/helper; "
                      "for ((i = 0; i < 1200; i++)); do [ -e /tmp/release-helper ] && break; sleep 0.1; done; "
                      "touch /PraxaServer/installed' </dev/null >/dev/null 2>&1\n"
                      "echo 0 >/PraxaServer/updateRunResult.log\n",
                      0755);
        vc::run({"rm", "-f", kMarker, "/PraxaServer/ran", "/PraxaServer/installed", "/tmp/helper",
                 "/tmp/release-helper"});
        restartServer();
    }
    void TearDown() override
    {
        vc::writeFile("/tmp/release-helper", "");
        vc::writeFile(kRules, m_rules);
        vc::waitUntil(idle, 60000ms);
        vc::run({"rm", "-f", kMarker});
        if (pidOf("redis") < 0)
            vc::ctl({"start", "redis"});
    }
    std::string m_rules;
};

// What a service start finds in place of its record: only a record it wrote is acted on, and
// then only on the processes it started (redis-server and process 1 are not).
TEST_F(RunRecord, AStartActsOnlyOnARecordItWrote)
{
    // A process group of the user nobody, for the record to name as the control script's.
    asNobody("setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >/tmp/nobody-sleep");
    ASSERT_TRUE(vc::waitUntil([] { return !vc::readFile("/tmp/nobody-sleep").empty(); }));
    const int sleeper = std::stoi(vc::readFile("/tmp/nobody-sleep"));
    ASSERT_TRUE(vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(sleeper) + "/comm") == "sleep\n"; }));
    // And one of root's, running the program the record names.
    vc::run({"bash", "-c", "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >/tmp/root-sleep"});
    const int rootSleeper = std::stoi(vc::readFile("/tmp/root-sleep"));
    ASSERT_TRUE(
        vc::waitUntil([&] { return vc::readFile("/proc/" + std::to_string(rootSleeper) + "/comm") == "sleep\n"; }));
    struct Case {
        std::string name;
        std::string plant;  // shell script run as root that puts the record in place
        int errorCode;
        std::string logged;
    };
    const std::string redis = vc::recordedProcess(pidOf("redis"));
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    const std::string planted = "cat >/tmp/planted <<'EOF'\n";
    const Case cases[] = {
        {"written by nobody",
         nobody + "sh -c 'cat >/tmp/isDoingUpdate' <<'EOF'\n" + record(redis, vc::recordedProcess(sleeper)) + "EOF\n", 0,
         "/tmp/isDoingUpdate was not written by this service (owned by the user 65534): ignored."},
        {"written by nobody, naming process 1",
         nobody + "sh -c 'cat >/tmp/isDoingUpdate' <<'EOF'\n" + record(redis, vc::recordedProcess(1)) + "EOF\n", 0,
         "(owned by the user 65534): ignored."},
        {"a link of nobody to a file of root",
         planted + record(redis, vc::recordedProcess(1)) + "EOF\n" + nobody + "ln -s /tmp/planted /tmp/isDoingUpdate", 0,
         "/tmp/isDoingUpdate was not written by this service (a link): ignored."},
        {"root's, writable by others",
         planted + record(redis, vc::recordedProcess(sleeper)) + "EOF\nchmod 666 /tmp/planted; mv /tmp/planted /tmp/isDoingUpdate",
         0, "(writable by others (mode 666)): ignored."},
        // Its own record, but redis-server is not the program of a recorder and process 1 is never
        // one of its processes: the run is reported as ended with the service, nothing else.
        {"root's, naming processes it did not start",
         planted + record(vc::recordedProcess(pidOf("redis"), 0, "/PraxaServer/tcpdump"), vc::recordedProcess(1)) +
             "EOF\nmv /tmp/planted /tmp/isDoingUpdate",
         0x7012, "the whole run of the service 99999 ended with it; it is reported as failed."},
        // Its own record, but the pids now belong to processes started at another time: the
        // recorder is not ended, the control script not waited for.
        {"root's, naming pids that were reused",
         planted + record(vc::recordedProcess(rootSleeper, 1), vc::recordedProcess(rootSleeper, -1)) +
             "EOF\nmv /tmp/planted /tmp/isDoingUpdate",
         0x7012, "the whole run of the service 99999 ended with it; it is reported as failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int redisPid = pidOf("redis");
        ASSERT_GT(redisPid, 0);
        vc::run({"rm", "-f", kMarker, "/tmp/planted"});
        ASSERT_EQ(vc::shell(c.plant).status, 0);
        vc::LogCursor cursor;
        restartServer();
        EXPECT_EQ(cursor.count(c.logged), 1) << cursor.text();
        EXPECT_TRUE(running(redisPid)) << "redis-server was ended";
        EXPECT_TRUE(running(sleeper)) << "nobody's process was ended";
        EXPECT_TRUE(running(rootSleeper)) << "a process the service did not start was ended";
        EXPECT_EQ(errorCode(), c.errorCode);
        EXPECT_EQ(toolStatus(), R"({"status":"idle"})");
        EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
        EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":2,"errorCode":0})");
        if (pidOf("redis") < 0)
            vc::ctl({"start", "redis"});
    }
    kill(sleeper, SIGKILL);
    kill(rootSleeper, SIGKILL);
}

// /tmp full: the run cannot write its record, so it does not start (a starter would take it
// for idle and replace the service mid-run).
TEST_F(RunRecord, ARunThatCannotBeRecordedDoesNotStart)
{
    auto inodes = [](const char* field) {
        std::string text = vc::run({"df", std::string("--output=") + field, "/tmp"}).output;
        return std::stoll(text.substr(text.find('\n') + 1));
    };
    const long long total = inodes("itotal");
    // Every inode in use (a file made meanwhile makes the limit too low: again).
    ASSERT_TRUE(vc::waitUntil([&] {
        return vc::run({"mount", "-o", "remount,nr_inodes=" + std::to_string(inodes("iused")), "/tmp"}).status == 0;
    }));
    vc::LogCursor cursor;
    const vc::HttpReply r = vc::post(kControlStart, controlBody("4.5.1.0"));
    ASSERT_EQ(vc::run({"mount", "-o", "remount,nr_inodes=" + std::to_string(total), "/tmp"}).status, 0);
    EXPECT_EQ(r.body,
              result("failed to create update thread: /tmp/isDoingUpdate cannot be written (No space left on device)."));
    EXPECT_EQ(cursor.count("the start is refused: /tmp/isDoingUpdate cannot be written (No space left on device)."), 1)
        << cursor.text();
    // With room again, a run starts.
    expectNothingRanThenARun();
}

// The service's starter holds the start lock while it checks for a run and replaces the
// service: a start meanwhile is refused, never taken and then cut short.
TEST_F(RunRecord, AStartIsRefusedWhileTheStartLockIsHeld)
{
    std::thread holder([] {
        vc::shell("umask 077; flock " + std::string(kStartLock) + " sh -c 'touch /tmp/locked; i=0; "
                  "while [ ! -e /tmp/unlock ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done'");
    });
    ASSERT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/locked"); }));
    vc::LogCursor cursor;
    const vc::HttpReply r = vc::post(kControlStart, controlBody("4.5.1.0"));
    vc::writeFile("/tmp/unlock", "");
    holder.join();
    vc::run({"rm", "-f", "/tmp/locked", "/tmp/unlock"});
    EXPECT_EQ(r.body, result("failed to create update thread: " + std::string(kStarterBusy) + "."));
    EXPECT_EQ(cursor.count("the start is refused: " + std::string(kStarterBusy) + "."), 1) << cursor.text();
    expectNothingRanThenARun();
}

// Holds the opening of a file directly in /tmp by the process `pid`, whose path begins with
// `prefix`, until `act` has run (a permission event of fanotify); every other opening there goes
// on at once. `act` must open nothing directly in /tmp.
class OpenHook {
public:
    OpenHook(int pid, std::string prefix, std::function<void(const std::string&)> act)
        : m_pid(pid), m_prefix(std::move(prefix)), m_act(std::move(act))
    {
        m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0 && fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, "/tmp") == 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~OpenHook()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenHook(const OpenHook&) = delete;
    OpenHook& operator=(const OpenHook&) = delete;

    bool watching() const { return m_thread.joinable(); }
    bool fired() const { return m_fired; }

private:
    void serve()
    {
        alignas(fanotify_event_metadata) char buffer[8192];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                char path[PATH_MAX] = "";
                const ssize_t got = readlink(("/proc/self/fd/" + std::to_string(event->fd)).c_str(), path, sizeof path - 1);
                if (!m_fired && event->pid == m_pid && got > 0 && std::string(path, got).rfind(m_prefix, 0) == 0) {
                    m_act(std::string(path, got));
                    m_fired = true;
                }
                fanotify_response allow{event->fd, FAN_ALLOW};
                write(m_fd, &allow, sizeof allow);
                close(event->fd);
            }
        }
    }

    int m_fd = -1;
    int m_pid;
    std::string m_prefix;
    std::function<void(const std::string&)> m_act;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_fired{false};
};

// A starter that found the start lock unfit replaces it (and holds the new one) while a start
// has taken the lock and writes its run record: the start sees that its lock is no longer the one
// in place once the run is recorded; it takes its record back and is refused. What lies at the
// record's path then and is not that record (here a file of nobody's, put there by root in place
// of the file the service was writing) is left as it is.
TEST_F(RunRecord, AStartWhoseLockIsReplacedBeforeItsRunIsRecordedIsTakenBack)
{
    const std::string foreign = "/tmp/foreign-record";
    vc::run({"rm", "-f", foreign, "/PraxaServer/.starter.lock"});
    ASSERT_EQ(asNobody("umask 022; echo nobody\\'s >" + foreign).status, 0);
    int starterLock = -1;
    OpenHook hook(pidOf("server"), "/tmp/.isDoingUpdate.", [&](const std::string& writing) {
        // As the starter replaces a lock: a new file, locked, renamed over the old one.
        starterLock = open("/PraxaServer/.starter.lock", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        flock(starterLock, LOCK_EX);
        rename("/PraxaServer/.starter.lock", kStartLock);
        rename(foreign.c_str(), writing.c_str());
    });
    ASSERT_TRUE(hook.watching()) << strerror(errno);
    vc::LogCursor cursor;
    const vc::HttpReply r = vc::post(kControlStart, controlBody("4.5.1.0"));
    ASSERT_TRUE(hook.fired());
    EXPECT_EQ(r.body, result("failed to create update thread: " + std::string(kStarterBusy) + "."));
    EXPECT_EQ(cursor.count("the start is refused: " + std::string(kStarterBusy) + "."), 1) << cursor.text();
    EXPECT_EQ(toolStatus(), R"({"status":"idle"})");
    EXPECT_EQ(vc::readFile(kMarker), "nobody's\n");
    EXPECT_EQ(describe(kMarker), "regular file 65534 644 1");
    EXPECT_EQ(cursor.count("/tmp/isDoingUpdate is not the record of this run (a file of the user 65534, mode 644): left as "
                           "it is."),
              1)
        << cursor.text();
    EXPECT_EQ(vc::shell("ls -d /tmp/.isDoingUpdate.* 2>/dev/null").output, "") << "left behind";
    struct stat held {}, there {};
    ASSERT_EQ(fstat(starterLock, &held), 0);
    ASSERT_EQ(lstat(kStartLock, &there), 0);
    EXPECT_TRUE(held.st_dev == there.st_dev && held.st_ino == there.st_ino) << "the starter's lock was replaced";
    close(starterLock);

    // With the starter gone, the next start runs; what lies at the record's path goes when the
    // run is recorded.
    EXPECT_FALSE(vc::fileExists("/PraxaServer/ran"));
    EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
    EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
    EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
    EXPECT_EQ(cursor.count("removed what was at /tmp/isDoingUpdate (a file of the user 65534, mode 644)."), 1);
}

// Whatever another user puts at the record's path, also before the service starts, goes when
// a run is recorded (logged): it never keeps a run from starting, is never taken for a record,
// and a file of root's that it names stays as it is.
TEST_F(RunRecord, WhatAnotherUserPutsAtTheRecordsPathNeverBlocksAStart)
{
    const std::string rootFile = "/tmp/root-file";
    const std::string deadRun = record("", "");
    struct Case {
        const char* name;
        std::string plant;  // shell script run as root
        const char* what;   // as the log describes it
    };
    const Case cases[] = {
        {"a directory", nobody("mkdir /tmp/isDoingUpdate && touch /tmp/isDoingUpdate/inside"),
         "a directory of the user 65534, mode 755"},
        {"a FIFO", nobody("mkfifo /tmp/isDoingUpdate"), "a FIFO of the user 65534, mode 644"},
        {"a socket",
         nobody("perl -MSocket -e \"socket(S, PF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un(q(/tmp/isDoingUpdate))) "
                "or die\""),
         "a socket of the user 65534, mode 755"},
        {"a link to a file of root's", nobody("ln -s " + rootFile + " /tmp/isDoingUpdate"),
         "a link of the user 65534, mode 777"},
        {"a file", nobody("echo x >/tmp/isDoingUpdate"), "a file of the user 65534, mode 644"},
        {"a file of root's writable by others", "cp " + rootFile + " /tmp/isDoingUpdate && chmod 666 /tmp/isDoingUpdate",
         "a file of root's, mode 666"},
        // As a user can where the system lets users link files of others (fs.protected_hardlinks 0).
        {"a second link of a file of root's", "ln " + rootFile + " /tmp/isDoingUpdate", "a file of root's, mode 644, 2 links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::writeFile(rootFile, deadRun);
        vc::shell("rm -rf /tmp/isDoingUpdate /tmp/.isDoingUpdate.*");
        ASSERT_EQ(vc::shell(c.plant).status, 0);
        vc::LogCursor cursor;
        restartServer();
        EXPECT_EQ(errorCode(), 0) << "taken for the record of a run that ended with the service";
        EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
        EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
        vc::run({"rm", "-f", "/PraxaServer/ran"});
        EXPECT_EQ(vc::readFile(rootFile), deadRun);
        EXPECT_EQ(cursor.count(std::string("what was at /tmp/isDoingUpdate (") + c.what + ")"), 1) << cursor.text();
    }
    vc::shell("rm -rf /tmp/.isDoingUpdate.* " + rootFile);
}

// A user who puts a directory at the record's path again and again, the moment it is free:
// every start still runs.
TEST_F(RunRecord, AUserPlantingAtTheRecordsPathAgainAndAgainNeverBlocksAStart)
{
    asNobody("setsid perl -e 'my $end = time + 300; until (-e q(/tmp/stop-planting) || time > $end) "
             "{ mkdir q(/tmp/isDoingUpdate) }' </dev/null >/dev/null 2>&1 &");
    auto ran = [] {
        return vc::fileExists("/PraxaServer/ran") && toolStatus() == R"({"status":"idle"})" &&
               vc::get("/update/singleStatus").body == R"({"result":2,"errorCode":0})";
    };
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(vc::waitUntil([] { return describe(kMarker).rfind("directory 65534 ", 0) == 0; }));
        EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        EXPECT_TRUE(vc::waitUntil(ran, 60000ms));
        vc::run({"rm", "-f", "/PraxaServer/ran"});
    }
    vc::writeFile("/tmp/stop-planting", "");
    EXPECT_TRUE(vc::waitUntil([] { return vc::run({"pgrep", "-u", "nobody", "-x", "perl"}).status != 0; }));
    vc::shell("rm -rf /tmp/isDoingUpdate /tmp/.isDoingUpdate.* /tmp/stop-planting");
}

// The start lock is root's alone: one that another user could open, and so hold, or that is not
// a file of root's with one name is replaced by a fresh one (logged), held or not.
TEST_F(RunRecord, AStartLockOtherUsersCouldHoldIsReplaced)
{
    const std::string lock = kStartLock;
    struct Case {
        const char* name;
        std::string plant;  // shell script run as root
        bool held;          // and nobody holds it
        const char* what;   // as the log describes it
    };
    const Case cases[] = {
        {"root's, readable by others", "touch L && chmod 644 L", true, "a file of root's, mode 644"},
        {"nobody's", "touch L && chown nobody L && chmod 600 L", true, "a file of the user 65534, mode 600"},
        {"root's, writable by others", "touch L && chmod 666 L", true, "a file of root's, mode 666"},
        {"a link to a file of root's", "ln -s /PraxaServer/control/version.json L", true, "a link of root's, mode 777"},
        {"a second link of a file of root's", "touch L.other && chmod 600 L.other && ln L.other L", false,
         "a file of root's, mode 600, 2 links"},
        {"a FIFO", "mkfifo -m 600 L", false, "a FIFO of root's, mode 600"},
        {"a directory", "mkdir -m 755 L", true, "a directory of root's, mode 755"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::shell("rm -rf " + lock + " " + lock + ".other /PraxaServer/.runRecord.lock.* /tmp/held");
        std::string plant = c.plant;
        for (size_t at; (at = plant.find('L')) != std::string::npos;)
            plant.replace(at, 1, lock);
        ASSERT_EQ(vc::shell("umask 022; " + plant).status, 0);
        int holder = -1;
        if (c.held) {
            asNobody("setsid flock " + lock + " sh -c 'echo $$ >/tmp/held; exec sleep 600' </dev/null >/dev/null 2>&1 &");
            ASSERT_TRUE(vc::waitUntil([] { return !vc::readFile("/tmp/held").empty(); }));
            holder = std::stoi(vc::readFile("/tmp/held"));
        }
        vc::LogCursor cursor;
        EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
        EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
        vc::run({"rm", "-f", "/PraxaServer/ran"});
        EXPECT_EQ(describe(lock), "regular empty file 0 600 1");
        EXPECT_NE(asNobody("exec 3<" + lock).status, 0) << "nobody can open the start lock";
        EXPECT_EQ(cursor.count("the start lock " + lock + " was not the service's own (" + c.what + "): replaced."), 1)
            << cursor.text();
        if (holder > 0)
            kill(holder, SIGKILL);
    }
    vc::shell("rm -rf " + lock + ".other /PraxaServer/.runRecord.lock.* /tmp/held");
}

// Whatever another user puts where the service stages update files (/tmp/tUpdate and its
// folders slave, control, kernel) while the path is free never blocks an update: it is moved
// aside (a folder) or removed (logged), and a folder of root's put there, at the service's start
// and when the desk asks for the protocol version before it stages its files. A run that finds
// one uses nothing of it: it fails with its reason, and the next run has a folder of root's.
TEST_F(RunRecord, WhatAnotherUserPutsWhereUpdatesAreStagedNeverBlocksARun)
{
    struct Object {
        const char* name;
        std::string plant;  // shell script run as root
        const char* path;   // what is replaced
        const char* what;   // as the log describes it
        const char* aside;  // a file of it left aside, as its user wrote it
    };
    const Object objects[] = {
        {"a directory", nobody("mkdir -p /tmp/tUpdate/control && echo exit 0 >/tmp/tUpdate/control/run.sh"),
         "/tmp/tUpdate", "a directory of the user 65534, mode 755", "/tmp/.tUpdate.*/control/run.sh"},
        {"a link to a folder of root's", "mkdir -p /tmp/root-folder && " + nobody("ln -s /tmp/root-folder /tmp/tUpdate"),
         "/tmp/tUpdate", "a link of the user 65534, mode 777", nullptr},
        {"a file", nobody("echo x >/tmp/tUpdate"), "/tmp/tUpdate", "a file of the user 65534, mode 644", nullptr},
        {"a folder in a folder of root's that others could write",
         "mkdir -m 1777 /tmp/tUpdate && " + nobody("mkdir /tmp/tUpdate/slave && echo exit 0 >/tmp/tUpdate/slave/x"),
         "/tmp/tUpdate/slave", "a directory of the user 65534, mode 755", "/tmp/.tUpdate-slave.*/x"},
    };
    enum Moment { AtStart, AtVersion, AtRun };
    auto rootsAlone = [] {
        return vc::shell("stat -c '%F %u %a' /tmp/tUpdate /tmp/tUpdate/slave /tmp/tUpdate/control /tmp/tUpdate/kernel")
                   .output == "directory 0 700\ndirectory 0 700\ndirectory 0 700\ndirectory 0 700\n";
    };
    auto runs = [](const char* single) {
        vc::run({"rm", "-f", "/PraxaServer/ran"});
        EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
        EXPECT_EQ(vc::get("/update/singleStatus").body, single);
    };
    for (Moment moment : {AtStart, AtVersion, AtRun}) {
        for (const Object& o : objects) {
            SCOPED_TRACE(std::string(o.name) + (moment == AtStart ? " at the start" : moment == AtVersion ? " at the version" : " at a run"));
            const std::string plant = "rm -rf /tmp/tUpdate /tmp/.tUpdate* /tmp/root-folder && " + o.plant;
            vc::LogCursor cursor;
            if (moment == AtStart) {
                ASSERT_EQ(vc::shell(plant).status, 0);
                restartServer();
            } else {
                restartServer();
                ASSERT_EQ(vc::shell(plant).status, 0);
            }
            if (moment == AtVersion) {
                EXPECT_EQ(vc::get("/protocol/version").status, 200);
            }
            if (moment == AtRun) {
                runs(R"({"result":-1,"errorCode":28674})");
                EXPECT_FALSE(vc::fileExists("/PraxaServer/ran"));
                EXPECT_EQ(cursor.count(std::string("the staging folders are not fit for use: ") + o.path + " was " + o.what +
                                       ": replaced by a folder of the service, nothing found there is used."),
                          1)
                    << cursor.text();
            }
            EXPECT_TRUE(rootsAlone());
            EXPECT_EQ(cursor.count(std::string("what was at ") + o.path + " (" + o.what + ")"), 1) << cursor.text();
            if (o.aside) {
                EXPECT_EQ(vc::shell(std::string("cat ") + o.aside).output, "exit 0\n");
            }
            runs(R"({"result":2,"errorCode":0})");
            EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
        }
    }
    vc::shell("rm -rf /tmp/.tUpdate* /tmp/root-folder");
}

// A control script that installs through a helper in a session of its own and ends at once:
// the run lasts until the helper has ended, also for a service started again meanwhile.
TEST_F(RunRecord, ARunLastsUntilEverythingItsScriptStartedHasEnded)
{
    ASSERT_EQ(vc::post(kControlStart, controlBody("4.5.5.0")).body, result("success"));
    ASSERT_TRUE(vc::waitUntil([] { return !vc::readFile("/tmp/helper").empty(); }, 60000ms));
    const int helper = std::stoi(vc::readFile("/tmp/helper"));
    // The script itself has ended by now.
    ASSERT_TRUE(vc::waitUntil([] { return vc::run({"pgrep", "-f", "tUpdate/control/run.sh"}).status != 0; }));
    EXPECT_EQ(toolStatus(), R"({"status":"singleUpdate"})");
    EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":1,"errorCode":0})");
    EXPECT_EQ(vc::request("POST", kControlStart, controlBody("4.5.1.0"), 15000ms).body,
              result("the update thread is running."));

    // The service ends; the next one waits for the helper too.
    ASSERT_EQ(vc::run({"kill", "-9", std::to_string(pidOf("server"))}).status, 0);
    ASSERT_TRUE(vc::waitUntil([] { return pidOf("server") < 0; }));
    restartServer();
    EXPECT_TRUE(running(helper));
    EXPECT_EQ(errorCode(), 0x7012);
    EXPECT_EQ(toolStatus(), R"({"status":"singleUpdate"})");
    EXPECT_EQ(vc::request("POST", kControlStart, controlBody("4.5.1.0"), 15000ms).body,
              result("the update thread is running."));
    EXPECT_FALSE(vc::fileExists("/PraxaServer/ran"));

    vc::writeFile("/tmp/release-helper", "");
    EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
    EXPECT_TRUE(vc::fileExists("/PraxaServer/installed"));
    EXPECT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
    EXPECT_TRUE(vc::waitUntil(idle, 60000ms));
    EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
}

// What lies at the record's path when a run ends is removed only while it is the record this
// run wrote: what took its place after the run's last word on it (here while the control folder
// is emptied after the script) stays as it is (logged).
TEST_F(RunRecord, ARunEndingRemovesOnlyItsOwnRecord)
{
    const std::string other = "/tmp/other-record";
    struct Case {
        const char* name;
        std::string plant;  // shell script run as root in place of the record
        std::string content, described, what;
    } cases[] = {
        {"a file of nobody's after the record was removed",
         std::string("/bin/rm -f ") + kMarker + " && " + nobody("echo mine >" + std::string(kMarker)), "mine\n",
         "regular file 65534 644 1", "a file of the user 65534, mode 644"},
        {"a file of root's renamed over it", "echo other >" + other + " && chmod 644 " + other + " && mv " + other + " " + kMarker,
         "other\n", "regular file 0 644 1", "a file of root's, mode 644"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::run({"rm", "-f", kMarker, "/PraxaServer/ran"});
        // The run's last step before its end empties the control folder.
        vc::Stub rm("rm");
        rm.script("case \"$*\" in /tmp/tUpdate/control/*) " + c.plant + ";; esac; exec /bin/rm \"$@\"");
        vc::LogCursor cursor;
        ASSERT_EQ(vc::post(kControlStart, controlBody("4.5.1.0")).body, result("success"));
        ASSERT_TRUE(vc::waitUntil([] { return toolStatus() == R"({"status":"idle"})"; }, 60000ms));
        EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":2,"errorCode":0})");
        EXPECT_TRUE(vc::fileExists("/PraxaServer/ran"));
        EXPECT_EQ(vc::readFile(kMarker), c.content);
        EXPECT_EQ(describe(kMarker), c.described);
        EXPECT_EQ(cursor.count("/tmp/isDoingUpdate is not the record of this run (" + c.what + "): left as it is."), 1)
            << cursor.text();
    }
    vc::run({"rm", "-f", kMarker, other});
}

}  // namespace
