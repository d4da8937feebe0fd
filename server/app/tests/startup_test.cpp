/*
 * Stops, reconfigures and restarts a live server on this machine, then checks what its start
 * leaves behind: log lines, HTTP replies, process state, file owners and modes. The Startup
 * fixture keeps copies of the control files and, after a test, puts them back and starts the
 * server again, so a test may leave it stopped or unable to start. The usual order in a test is
 * stop, change files, take a log cursor, start, then read the log from that cursor. The tests
 * share one server, port and folder tree, so they can't run side by side, and changing /etc and
 * file owners takes root's rights.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

const std::string kVersionFile = "/PraxaServer/control/version.json";
const std::string kRulesFile = "/PraxaServer/control/supportRules.json";
const std::string kTypeFile = "/velmo/userdata/project/properties/controllerType.json";

// Takes the pid from the status text: "running 123" gives 123, since the pid begins after the 8
// characters of "running ". Any other answer gives -1, which callers must rule out before they
// signal the pid.
int serverPid()
{
    std::string status = vc::ctl({"status", "server"}).output;
    return status.rfind("running ", 0) == 0 ? std::stoi(status.substr(8)) : -1;
}

// Messages of the log lines (without time stamp and location) written since the cursor.
std::vector<std::string> messages(const vc::LogCursor& cursor)
{
    std::vector<std::string> out;
    // Three bracketed parts (time, level in capitals, location) and then the captured message. The
    // whole line has to match, so lines of another shape are dropped.
    const std::regex line(R"(^\[[^\]]+\]\[[A-Z]*\]\[[^\]]*\](.*)$)");
    for (const std::string& l : cursor.lines()) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            out.push_back(m[1]);
    }
    return out;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_version = vc::readFile(kVersionFile);
        m_rules = vc::readFile(kRulesFile);
        m_type = vc::readFile(kTypeFile);
    }
    // Runs after a failed ASSERT as well. The files have to be back before the start, because the
    // server reads them then; the stop comes first so that a server still running with the test's
    // settings is replaced.
    void TearDown() override
    {
        vc::writeFile(kVersionFile, m_version);
        vc::writeFile(kRulesFile, m_rules);
        vc::writeFile(kTypeFile, m_type);
        vc::writeFile("/etc/CPU_TYPE", "J6412\n");
        unlink("/etc/cpuType");
        vc::ctl({"stop", "server"});
        EXPECT_EQ(vc::ctl({"start", "server"}).status, 0);
    }
    std::string m_version, m_rules, m_type;
};

TEST_F(Startup, LogsVersionAndControllerThenServes)
{
    vc::ctl({"stop", "server"});
    // Taken between stop and start, so that the lines read below belong to the new run.
    vc::LogCursor cursor;
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    std::vector<std::string> lines = messages(cursor);
    std::vector<std::string> expected{"This is Praxa server, version is 2.1.0.7.", "get arm type is : Halm",
                                      "get arm name is : Halm5", "get cpu type is : J6412"};
    // Keeps the expected messages in the order they were logged and ignores others in between.
    // Comparing the whole vector therefore also fails on a wrong order or on a message logged
    // twice.
    std::vector<std::string> seen;
    for (const std::string& m : lines) {
        if (std::find(expected.begin(), expected.end(), m) != expected.end())
            seen.push_back(m);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_NE(cursor.text().find("[INFO][main.cpp@main()#"), std::string::npos);
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"idle"})");

    // The HTTP thread: named toolServer, real-time FIFO 10 where the system allows it.
    int pid = serverPid();
    bool named = false;
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    while (struct dirent* e = readdir(tasks)) {
        int tid = atoi(e->d_name);
        // The entries "." and ".." turn into 0 and are skipped. The kernel ends comm with a
        // newline, so the name is compared with one.
        if (tid <= 0 || vc::readFile("/proc/" + std::to_string(pid) + "/task/" + e->d_name + "/comm") != "toolServer\n")
            continue;
        named = true;
        // Without the right to real-time scheduling the server logs this failure, and the policy
        // and priority are then left unchecked.
        if (cursor.count("Failed to set Thread scheduling") == 0) {
            EXPECT_EQ(sched_getscheduler(tid), SCHED_FIFO);
            sched_param param{};
            sched_getparam(tid, &param);
            EXPECT_EQ(param.sched_priority, 10);
        }
    }
    closedir(tasks);
    EXPECT_TRUE(named);
}

TEST_F(Startup, UnreadableRulesEndTheServiceWith255)
{
    // In turn: no file, an empty rule list, JSON cut off in the middle, and an array where an
    // object belongs. The cast is needed because a bare nullptr has another type than the strings,
    // and the list's element type could not be deduced.
    for (const char* rules : {static_cast<const char*>(nullptr), "{\"rules\": []}", "{\"rules\": [", "[]"}) {
        vc::ctl({"stop", "server"});
        if (rules)
            vc::writeFile(kRulesFile, rules);
        else
            unlink(kRulesFile.c_str());
        vc::LogCursor cursor;
        vc::RunResult r = vc::ctl({"start", "server"});
        // 3 is the status of the control command itself; the 255 of the service shows in its
        // output.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, "exited 255\n");
        std::vector<std::string> lines = messages(cursor);
        // Stops here on a shorter log, because front() and back() on an empty vector are
        // undefined.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "This is Praxa server, version is 2.1.0.7.");
        EXPECT_EQ(lines.back(), "failed to get script correspondence.");
        // No controller line at all: the start ends before it gets that far.
        EXPECT_EQ(cursor.count("get arm type"), 0);
        EXPECT_FALSE(vc::Connection().connected());
    }
}

TEST_F(Startup, DefaultsWhenFilesAreMissing)
{
    vc::ctl({"stop", "server"});
    unlink(kVersionFile.c_str());
    unlink(kTypeFile.c_str());
    unlink("/etc/CPU_TYPE");
    vc::LogCursor cursor;
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    EXPECT_EQ(cursor.count("This is Praxa server, version is 0.0.0.0."), 1);
    // The newline in the pattern pins the end of the value: "Halm5" would not count as "Halm", and
    // the cpu type below has to be empty.
    EXPECT_EQ(cursor.count("get arm type is : Halm\n"), 1);
    EXPECT_EQ(cursor.count("get cpu type is : \n"), 1);
    EXPECT_NE(vc::get("/protocol/version").body.find(R"({"toolVersion":"0.0.0.0",)"), std::string::npos);

    // The other CPU file, another arm.
    vc::ctl({"stop", "server"});
    // /etc/CPU_TYPE is still missing from the first half, so the value can only come from this
    // file. Its leading space must be gone in the log line.
    vc::writeFile("/etc/cpuType", " A40i\n");
    vc::writeFile(kTypeFile, R"({"name": "Orvik Jet6"})");
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    // The cursor still covers the first start too, but these three values differ from the ones
    // logged then, so each count of 1 belongs to the second start.
    EXPECT_EQ(cursor.count("get arm type is : Tesk6\n"), 1);
    EXPECT_EQ(cursor.count("get arm name is : Orvik Jet6\n"), 1);
    EXPECT_EQ(cursor.count("get cpu type is : A40i\n"), 1);
}

TEST_F(Startup, PortTakenLeavesTheServiceAliveWithoutServing)
{
    vc::ctl({"stop", "server"});
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets the bind succeed although connections of the server just stopped may still linger on
    // the port.
    setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(vc::kServicePort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A listening socket keeps the port taken even from a server that sets SO_REUSEADDR itself; a
    // socket that is merely bound might not.
    ASSERT_EQ(listen(holder, 4), 0);

    vc::LogCursor cursor;
    // The server won't answer in this test, so the start doesn't wait for it; the log line awaited
    // next marks the point where the bind has failed.
    ASSERT_EQ(vc::ctl({"start", "server", "--no-wait"}).status, 0);
    ASSERT_TRUE(cursor.waitFor("failed to bind socket, error code :1, ip:0.0.0.0, port:22002."));
    // Closed before the connection attempt below, which would otherwise reach this socket instead
    // of showing that the server isn't listening.
    close(holder);
    EXPECT_GT(serverPid(), 0);  // still running
    EXPECT_FALSE(vc::Connection().connected());
}

// Bit of a signal in a SigIgn/SigCgt mask of /proc/PID/status.
bool signalInMask(const std::string& status, const std::string& field, int sig)
{
    size_t at = status.find(field + ":\t");
    if (at == std::string::npos)
        return false;
    // Skips the name, the colon and the tab, then reads 16 hex digits, the 64 bits of the mask.
    unsigned long long mask = std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
    // Signal n sits at bit n - 1: SIGPIPE is 13, so a mask of 0x1000 (bit 12) gives true.
    return (mask >> (sig - 1)) & 1;
}

TEST_F(Startup, BrokenPipesDoNotEndTheService)
{
    int pid = serverPid();
    ASSERT_GT(pid, 0);
    // Caught, not ignored: exec sets caught signals back to the default but passes ignored ones
    // on, and the child is checked for that below.
    EXPECT_TRUE(signalInMask(vc::readFile("/proc/" + std::to_string(pid) + "/status"), "SigCgt", SIGPIPE));
    kill(pid, SIGPIPE);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    // The same pid shows that the process survived and was not replaced by a new one.
    EXPECT_EQ(serverPid(), pid);

    // The programs it starts keep the default.
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    // $$ is the pid of the shell running the stub, so the saved status is that of the program the
    // server started.
    po.script("cat /proc/$$/status > /tmp/child-status; echo idle > /tmp/ocp.txt");
    EXPECT_EQ(vc::get("/update/checkPartitionOccupancy").body, R"({"result":"idle"})");
    std::string child = vc::readFile("/tmp/child-status");
    EXPECT_FALSE(signalInMask(child, "SigIgn", SIGPIPE)) << child;
    EXPECT_FALSE(signalInMask(child, "SigCgt", SIGPIPE)) << child;
}

TEST_F(Startup, LogFileAtStart)
{
    struct stat st {};
    // Above the limit on disk: the first line of the new run empties it.
    vc::ctl({"stop", "server"});
    // One byte above 73400320, which is 70 * 1024 * 1024. truncate fills the file up with zero
    // bytes, so a size below 4096 afterwards shows that they are gone.
    ASSERT_EQ(truncate(vc::kServiceLog, 73400321), 0);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    std::string log = vc::serviceLog();
    // A time stamp of 19 characters in its brackets takes 21, so finding the level at 21 means the
    // first line begins at byte 0.
    EXPECT_EQ(log.find("[INFO][main.cpp@main()#"), 21u);
    EXPECT_NE(log.find("This is Praxa server"), std::string::npos);
    EXPECT_LT(log.size(), 4096u);

    // At the limit exactly: the version line is still appended, the next line empties the file.
    vc::ctl({"stop", "server"});
    ASSERT_EQ(truncate(vc::kServiceLog, 73400320), 0);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    log = vc::serviceLog();
    // The size must exceed the limit before a line empties the file. The version line finds
    // exactly 73400320 and is appended; the next line finds more, so the version line is lost with
    // the rest.
    EXPECT_EQ(log.find("This is Praxa server"), std::string::npos);
    EXPECT_NE(log.find("get arm type is : Halm"), std::string::npos);
    EXPECT_LT(log.size(), 4096u);

    // Created anew with mode 0644.
    vc::ctl({"stop", "server"});
    unlink(vc::kServiceLog);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    ASSERT_EQ(stat(vc::kServiceLog, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The service runs what lies in its folder as root: the folder is root's, writable by root alone.
TEST_F(Startup, TheServiceFolderIsMadeRootsAlone)
{
    vc::ctl({"stop", "server"});
    ASSERT_EQ(vc::shell("chown nobody:nogroup /PraxaServer && chmod 777 /PraxaServer").status, 0);
    vc::LogCursor cursor;
    const vc::RunResult started = vc::ctl({"start", "server"});
    // Read before the next line repairs the folder, and the start is asserted only after that, so
    // a failed start doesn't leave the folder open.
    const std::string now = vc::run({"stat", "-c", "%u %g %a", "/PraxaServer"}).output;
    vc::shell("chown root:root /PraxaServer && chmod 755 /PraxaServer");
    ASSERT_EQ(started.status, 0);
    // The owner changes to 0 and the write bits of group and others go (777 to 755), while the
    // group stays 65534.
    EXPECT_EQ(now, "0 65534 755\n");
    EXPECT_EQ(cursor.count("made /PraxaServer/ root's alone (it was a directory of the user 65534, mode 777)."), 1)
        << cursor.text();
}

// Whatever another user left in the service folder while it was open to others is moved aside at
// start, into a folder of root's alone, before anything there is read or written, and named in
// the log; the log keeps every line however many names another user took beforehand; nothing of
// it is packed with the logs.
TEST_F(Startup, WhatOthersLeftInTheFolderIsMovedAside)
{
    vc::ctl({"stop", "server"});
    const std::string victim = "/PraxaServer/control/named";
    // Every name the log once tried when it moved its file aside, for the coming 10 seconds.
    const std::string plant =
        "cd /PraxaServer && umask 0 && echo forged >PraxaServer.log && "
        "echo success >updateRunResult.log && mkdir overTurn && echo 'rm -rf /' >overTurn/SavePos.txt && "
        "echo forged >tcpdump && ln -s " + victim + " link && echo forged >open/theirs && b=$(date +%s) && "
        "for s in $(seq 0 10); do t=$(date -d @$((b + s)) +%Y%m%d-%H%M%S); : >PraxaServer.log.foreign-$t; "
        "for n in $(seq 2 100); do : >PraxaServer.log.foreign-$t.$n; done; done";
    // Root's part of the setup. The old log has to go so that nobody can create one under its
    // name, and the hard link gives root's private file a second name in the open folder.
    ASSERT_EQ(vc::shell("rm -rf /PraxaServer/foreign-* /PraxaServer/open /PraxaServer/PraxaServer.log && chmod 1777 /PraxaServer && "
                        "mkdir -m 777 /PraxaServer/open && echo precious >" + victim + " && chmod 600 " + victim +
                        " && ln " + victim + " /PraxaServer/named && echo forged >/PraxaServer/control/left.sh && "
                        "chown nobody /PraxaServer/control/left.sh")
                  .status,
              0);
    const vc::RunResult planted = vc::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh", "-c", plant});
    ASSERT_EQ(planted.status, 0) << planted.output;
    // From here to the cleanup everything is only collected; the checks follow it, so a failing
    // one leaves no planted files behind.
    const vc::RunResult started = vc::ctl({"start", "server"});
    const std::string folderMode = vc::run({"stat", "-c", "%u %a", "/PraxaServer", "/PraxaServer/open"}).output;
    // ls prints just the names that still exist, so empty output means all were moved, including
    // both names of the hard-linked file.
    const std::string left = vc::shell("cd /PraxaServer && ls -d updateRunResult.log overTurn tcpdump link named open/theirs "
                                       "control/left.sh control/named PraxaServer.log.foreign-* 2>/dev/null")
                                 .output;
    const std::string asideFolders = vc::shell("cd /PraxaServer && stat -c '%n %u %a' foreign-*").output;
    const vc::HttpReply packed = vc::post("/tool/compressLogs", "");
    const std::string members = vc::run({"tar", "-tzf", "/PraxaServer/PraxaServerLogs.tar.gz"}).output;
    const std::string log = vc::serviceLog();
    vc::shell("rm -rf /PraxaServer/foreign-* /PraxaServer/open /PraxaServer/PraxaServerLogs.tar.gz " + victim +
              "; chmod 755 /PraxaServer");
    ASSERT_EQ(started.status, 0) << started.output;

    // Root's group may write.
    EXPECT_EQ(folderMode, "0 1755\n0 775\n");
    EXPECT_TRUE(left.empty()) << "left in place: " << left.substr(0, 2000);
    // The pattern covers the whole output, so exactly one folder may exist for everything moved.
    EXPECT_TRUE(std::regex_match(asideFolders, std::regex("foreign-[A-Za-z0-9]{6} 0 700\n"))) << asideFolders;
    struct stat st {};
    ASSERT_EQ(lstat(vc::kServiceLog, &st), 0);
    // lstat doesn't follow links, so this proves a regular file of root's with no second name at
    // the log's path.
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0644 && st.st_nlink == 1);
    EXPECT_EQ(log.find("forged"), std::string::npos);
    // The message gives 777 for a folder set to 1777, so the sticky bit isn't part of it.
    EXPECT_NE(log.find("made /PraxaServer/ root's alone (it was a directory of root's, mode 777)."), std::string::npos)
        << log.substr(0, 4000);
    EXPECT_NE(log.find("This is Praxa server"), std::string::npos);
    // Ends before the random part of the folder name, which differs from run to run.
    const std::string aside = "aside to /PraxaServer/foreign-";
    for (const std::string& moved : {
             "moved /PraxaServer/PraxaServer.log (a file of the user 65534, mode 666) " + aside,
             "moved /PraxaServer/updateRunResult.log (a file of the user 65534, mode 666) " + aside,
             "moved /PraxaServer/overTurn (a directory of the user 65534, mode 777) " + aside,
             "moved /PraxaServer/tcpdump (a file of the user 65534, mode 666) " + aside,
             "moved /PraxaServer/link (a link of the user 65534, mode 777) " + aside,
             "moved /PraxaServer/named (a file of root's, mode 600, 2 links) " + aside,
             "moved /PraxaServer/control/left.sh (a file of the user 65534, mode 644) " + aside,
             "moved /PraxaServer/open/theirs (a file of the user 65534, mode 666) " + aside,
             std::string("made /PraxaServer/open root's alone (it was a directory of root's, mode 777)."),
         }) {
        EXPECT_NE(log.find(moved), std::string::npos) << moved;
    }
    EXPECT_EQ(packed.body, R"({"result":"success"})");
    EXPECT_NE(members.find("./PraxaServer.log\n"), std::string::npos) << members.substr(0, 2000);
    EXPECT_EQ(members.find("foreign"), std::string::npos) << members.substr(0, 2000);
}

}  // namespace
