// vc-run as its callers see it from the host.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

// Builds a mark from the process id and a counter, so runs of one test process differ and so do
// test processes side by side. In process 4321 the first call gives vcmark-4321-0 and the next
// vcmark-4321-1. The mark serves both as an environment value and as a file name, so it must stay
// free of slashes and shell characters.
std::string newMark()
{
    static std::atomic<int> counter{0};
    return "vcmark-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Owns one started vc-run and the read end of its output pipe. spawnVc() fills in pid and out; pid
// goes back to -1 once wait() has reaped the process.
struct VcChild {
    pid_t pid = -1;
    int out = -1;  // the child's standard output and error
    // Everything read so far. It is never cleared, so a later search also finds what an earlier
    // readUntil() took in.
    std::string seen;

    ~VcChild()
    {
        if (out >= 0)
            close(out);
        // Reached with a live pid when a test gave up early or wait() timed out. SIGKILL cannot be
        // ignored, so the waitpid() after it does not depend on the child's cooperation. After a
        // successful wait() the pid is -1 and no signal goes to a number the system may have given
        // to another process.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Reads output until it contains needle.
    bool readUntil(const std::string& needle, vc::Millis timeout = 60000ms)
    {
        // The deadline covers the whole search, not each read: output that keeps trickling in does
        // not extend it.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // The search covers all of seen, so a needle split between two reads is still found, and
        // one that has already arrived returns true without touching the pipe.
        while (seen.find(needle) == std::string::npos) {
            auto left = std::chrono::duration_cast<vc::Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd pfd{out, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            // End of output before the needle appeared, for example when vc-run exited early,
            // fails at once instead of using up the timeout.
            if (n <= 0)
                return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Waits for the exit and returns the status (128 + signal when killed).
    int wait(vc::Millis timeout = 60000ms)
    {
        int status = 0;
        // Polls with WNOHANG, because a blocking waitpid() has no timeout. Output is collected
        // only after the exit, so what the child writes during the wait has to fit in the pipe.
        bool done = vc::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
        // On a timeout pid keeps its value, so the destructor still kills and reaps the child. The
        // -1 cannot be mistaken for an exit status, which lies between 0 and 255.
        if (!done)
            return -1;
        pid = -1;
        char buf[4096];
        ssize_t n;
        // Reads on to the end of the output, which comes when the last process holding the pipe's
        // write end has closed it.
        while ((n = read(out, buf, sizeof buf)) > 0)
            seen.append(buf, static_cast<size_t>(n));
        // Follows the shell's convention: death by SIGKILL (9) gives 137. An ordinary exit with
        // status 137 gives the same value, so callers cannot tell the two apart.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Starts vc-run with args; mark goes into the environment of everything it starts.
void spawnVc(VcChild& child, const std::vector<std::string>& args, const std::string& mark,
             const std::vector<std::string>& env = {})
{
    int fds[2];
    // The ASSERT macros return without a value, so this function must be void and hands its
    // results over through child. Close-on-exec keeps the pipe ends of one run out of the programs
    // started for another.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The copies made by dup2() do not inherit close-on-exec, so descriptors 1 and 2 survive
        // the exec while the original pipe ends close.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        setenv("VC_TEST_MARK", mark.c_str(), 1);
        // putenv() keeps the pointer instead of copying. The strings belong to env, which lives
        // until execv() replaces the process.
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<std::string> argv{PRAXA_VC_RUN, "--build", PRAXA_BUILD_DIR};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        // cargs points into the strings of argv, so argv must not be changed after this loop.
        for (std::string& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        // Reached only when execv() failed. _exit() skips the exit handlers and buffered output
        // copied from the test process; 127 is the shell's status for a command not found.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or reading would never see the end of the
    // output and wait() would hang.
    close(fds[1]);
    child.pid = pid;
    child.out = fds[0];
}

// Processes of this host whose environment holds the mark.
std::vector<pid_t> processesWithMark(const std::string& mark)
{
    std::vector<pid_t> found;
    // Compared with a whole entry below, so the mark vcmark-4321-1 does not match a process
    // carrying vcmark-4321-10.
    const std::string needle = "VC_TEST_MARK=" + mark;
    DIR* proc = opendir("/proc");
    while (struct dirent* e = readdir(proc)) {
        // Names that are not numbers, such as self or meminfo, become 0 and are skipped.
        pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        // A process that ended since the folder was listed, or whose environment may not be read,
        // yields an empty string and does not count.
        std::string env = vc::readFile("/proc/" + std::string(e->d_name) + "/environ");
        for (size_t pos = 0; pos < env.size();) {
            // Entries in environ are separated by zero bytes. For a last entry without one, end is
            // npos and compare() limits the length to what is left.
            size_t end = env.find('\0', pos);
            if (env.compare(pos, end - pos, needle) == 0) {
                found.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            pos = end + 1;
        }
    }
    closedir(proc);
    return found;
}

bool hostMountsMention(const std::string& path)
{
    // Fields in mountinfo are separated by spaces. With a space on both sides /velmo matches only
    // as a whole field, not as the start of /velmo/data.
    return vc::readFile("/proc/self/mountinfo").find(" " + path + " ") != std::string::npos;
}

void expectNothingLeft(const std::string& mark)
{
    // Processes may need a moment to go after vc-run itself has exited, so this polls for up to 20
    // seconds. The mark in their environment finds them even when their parent is gone.
    EXPECT_TRUE(vc::waitUntil([&] { return processesWithMark(mark).empty(); }, 20000ms))
        << "processes left: " << processesWithMark(mark).size();
    for (const char* path : {"/PraxaServer", "/velmo", "/home/ftp"})
        EXPECT_FALSE(hostMountsMention(path)) << path;
    EXPECT_FALSE(vc::fileExists("/etc/" + mark));
    EXPECT_FALSE(vc::fileExists("/PraxaServer/" + mark));
    EXPECT_FALSE(vc::fileExists("/tmp/" + mark));
    EXPECT_FALSE(vc::fileExists("/home/ftp/" + mark));
    // The system folders and root's home are the controller's own too.
    for (const char* dir : {"/usr/lib/", "/var/tmp/", "/root/"})
        EXPECT_FALSE(vc::fileExists(dir + mark)) << dir;
}

// The command writes into every private folder, checks the service, and ends with a status.
std::string probeScript(const std::string& mark, int status)
{
    // The parts are joined with &&, so the wanted status is reached only after each touch and the
    // request succeeded.
    return "touch /etc/" + mark + " /PraxaServer/" + mark + " /tmp/" + mark + " /velmo/" + mark + " /home/ftp/" + mark +
           " /usr/lib/" + mark + " /var/tmp/" + mark + " /root/" + mark + " && curl -sf http://127.0.0.1:22002/tool/status && exit " + std::to_string(status);
}

TEST(VcRun, ReturnsTheCommandStatusAndLeavesNothingBehind)
{
    // A zero and a nonzero status, so that neither a constant success nor a constant failure would
    // pass.
    for (int status : {0, 7}) {
        std::string mark = newMark();
        VcChild child;
        spawnVc(child, {"--", "bash", "-c", probeScript(mark, status)}, mark);
        EXPECT_EQ(child.wait(), status) << child.seen;
        // Shows that the service really answered. The status 7 alone would not, since curl itself
        // exits with 7 when it cannot connect.
        EXPECT_NE(child.seen.find("{\"status\":\"idle\"}"), std::string::npos) << child.seen;
        expectNothingLeft(mark);
    }
}

TEST(VcRun, KilledRunLeavesNothingBehind)
{
    // SIGKILL gives vc-run no chance to clean up after itself, while the other two can be handled;
    // all three must leave the host equally clean.
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        std::string mark = newMark();
        VcChild child;
        spawnVc(child, {"--", "bash", "-c", "echo ready; exec sleep 600"}, mark);
        // Waits until the command runs, so the signal hits a complete controller and not one still
        // being set up.
        ASSERT_TRUE(child.readUntil("ready")) << child.seen;
        EXPECT_GE(processesWithMark(mark).size(), 4u);  // init, redis, server, sleep, ...
        kill(child.pid, sig);
        // Expects 137, 143 and 130 for the three signals.
        EXPECT_EQ(child.wait(60000ms), 128 + sig) << "signal " << sig;
        expectNothingLeft(mark);
    }
}

TEST(VcRun, SeveralRunsAtOnceDoNotMeet)
{
    constexpr int kRuns = 3;
    // Each run holds at a pipe of ours until all are up (the build folder is seen inside too).
    char dirTemplate[] = PRAXA_BUILD_DIR "/vc-harness-test-XXXXXX";
    // mkdtemp() replaces the X's in the array itself, so the array holds the real name afterwards.
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    std::vector<std::string> marks;
    // An array of owners: when an ASSERT leaves the test early, the destructors still kill the
    // runs already started.
    VcChild children[kRuns];
    for (int i = 0; i < kRuns; ++i) {
        marks.push_back(newMark());
        std::string fifo = dir + "/go" + std::to_string(i);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Each keeps its own /PraxaServer and its own port 22002 while the others run.
        std::string script = "echo " + marks[i] + " > /PraxaServer/who; echo up; read -r _ <'" + fifo + "'; " +
                             "curl -sf http://127.0.0.1:22002/protocol/version >/dev/null && cat /PraxaServer/who";
        spawnVc(children[i], {"--", "bash", "-c", script}, marks[i]);
    }
    // No run is released before all have printed their line, so all of them have written
    // /PraxaServer/who while the others were alive. With a shared folder the last writer would win
    // and the marks checked below would be wrong.
    for (int i = 0; i < kRuns; ++i)
        ASSERT_TRUE(children[i].readUntil("up")) << children[i].seen;
    for (int i = 0; i < kRuns; ++i) {
        // Opening a fifo for writing blocks until a reader has it open, so after this the script
        // no longer needs the name and the folder can be removed while the runs go on.
        int fd = open((dir + "/go" + std::to_string(i)).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }
    vc::run({"rm", "-rf", dir});
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(children[i].wait(), 0) << children[i].seen;
        // Finds the run's own mark, which cat prints only after the request to its port succeeded.
        EXPECT_NE(children[i].seen.find(marks[i]), std::string::npos) << children[i].seen;
        expectNothingLeft(marks[i]);
    }
}

TEST(VcRun, InteractiveServesUntilInterrupted)
{
    std::string mark = newMark();
    VcChild child;
    spawnVc(child, {"--interactive"}, mark);
    ASSERT_TRUE(child.readUntil("Press Ctrl-C to stop.")) << child.seen;
    // The printed command reaches the service from outside.
    size_t at = child.seen.find("nsenter -t ");
    // Must come before the substr() below, which throws when its start is npos.
    ASSERT_NE(at, std::string::npos);
    std::string line = child.seen.substr(at, child.seen.find('\n', at) - at);
    EXPECT_NE(line.find("/protocol/version"), std::string::npos) << line;
    // Runs the printed line unchanged, just as a user would paste it into a shell on the host.
    vc::RunResult r = vc::shell(line);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("\"toolVersion\":\"2.1.0.7\""), std::string::npos) << r.output;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.wait(60000ms), 128 + SIGINT);
    expectNothingLeft(mark);
}

// vc-ctl run from a shell entered from outside (nsenter has the host's capability bounding set)
// starts what it starts with the controller's: nothing of it can set the host's clock.
TEST(VcRun, CtlEnteredFromOutsideStartsWithTheControllersBoundingSet)
{
    std::string mark = newMark();
    VcChild child;
    spawnVc(child, {"--interactive", "--no-server"}, mark);
    ASSERT_TRUE(child.readUntil("Press Ctrl-C to stop.")) << child.seen;
    size_t at = child.seen.find("nsenter -t ");
    ASSERT_NE(at, std::string::npos);
    // "nsenter -t " is 11 characters long, so atoi() starts at the first digit of the pid and
    // stops at the space after it.
    const std::string pid = std::to_string(std::atoi(child.seen.c_str() + at + 11));
    vc::RunResult r = vc::shell("nsenter -t " + pid + " -a -r -w -- bash -c 'source /tmp/.vc/env && vc-ctl start server "
                                "&& grep CapBnd /proc/$(cat /tmp/.vc/proc/server/pid)/status /proc/1/status'");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string mine = "CapBnd:\t";
    // grep prints the files in the order given, the server's line first and process 1's second. If
    // nothing matched, server is npos, server + 1 wraps to 0 and init becomes npos too, so the one
    // check below covers both.
    size_t server = r.output.find(mine), init = r.output.find(mine, server + 1);
    ASSERT_NE(init, std::string::npos) << r.output;
    // 24 characters are the 8 of the label with its tab plus 16 hexadecimal digits of the mask.
    // Searching for the label skips the file name that grep puts before it when given several
    // files.
    EXPECT_EQ(r.output.substr(server, 24), r.output.substr(init, 24)) << r.output;
    // The host's own is wider (the harness drops the clock's and more).
    EXPECT_NE(vc::shell("grep CapBnd /proc/self/status").output.substr(0, 24), r.output.substr(init, 24));
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.wait(60000ms), 128 + SIGINT);
    expectNothingLeft(mark);
}

TEST(VcRun, ComponentsAndFixtures)
{
    char dirTemplate[] = "/tmp/vc-harness-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // A component started before the service with its argument, stopped at the end.
    vc::writeFile(dir + "/components/demo.sh",
                  "component_start() { echo \"start $1 $(vc-ctl status server)\" > /tmp/demo; "
                  "vc_spawn demo sleep 600; }\n"
                  "component_stop() { echo \"stop $1\" > /tmp/demo-stop; }\n");
    vc::writeFile(dir + "/fixture/etc/CPU_TYPE", "A40i\n");
    vc::writeFile(dir + "/fixture/PraxaServer/control/version.json", "{\"version\": \"9.9\"}");
    // As a checkout of another user's with umask 002 leaves them: installed root's, writable by
    // root alone, programs still programs; the folders they go into keep their modes.
    vc::writeFile(dir + "/fixture/PraxaServer/control/run.sh", "#!/bin/sh\n", 0775);
    vc::writeFile(dir + "/fixture/tmp/kept/f", "kept\n");
    // Needs root, since chown gives the files to another user. The modes are set explicitly so
    // that the result does not depend on the umask of whoever runs the test.
    ASSERT_EQ(vc::shell("cd " + dir + "/fixture && chmod 775 . PraxaServer PraxaServer/control tmp tmp/kept && "
                        "chmod 664 PraxaServer/control/version.json tmp/kept/f && chown -R nobody .")
                  .status,
              0);

    std::string mark = newMark();
    VcChild child;
    spawnVc(child,
            {"--fixture", dir + "/fixture", "--with", "demo=hello", "--", "bash", "-c",
             "cat /tmp/demo /etc/CPU_TYPE; vc-ctl status demo; curl -s http://127.0.0.1:22002/protocol/version; "
             "cd / && stat -c '%n %u %a' PraxaServer PraxaServer/control PraxaServer/control/version.json "
             "PraxaServer/control/run.sh tmp tmp/kept tmp/kept/f"},
            mark, {"VC_COMPONENT_PATH=" + dir + "/components"});
    // The command's status is that of stat, its last program, which fails if a listed path is
    // missing.
    EXPECT_EQ(child.wait(), 0) << child.seen;
    // Owner 0 and the lost group write bit show in each fixture entry: version.json went in as 664
    // and comes out as 644, run.sh as 775 and comes out as 755. tmp already exists inside and
    // keeps 1777 although the fixture's own tmp has 775.
    for (const char* installed : {"PraxaServer 0 755", "PraxaServer/control 0 755", "PraxaServer/control/version.json 0 644",
                                  "PraxaServer/control/run.sh 0 755", "tmp 0 1777", "tmp/kept 0 755", "tmp/kept/f 0 644"})
        EXPECT_NE(child.seen.find(std::string(installed) + "\n"), std::string::npos) << installed << "\n" << child.seen;
    // The component recorded its argument and the server's state while starting; "stopped" proves
    // that it ran before the service.
    EXPECT_NE(child.seen.find("start hello stopped"), std::string::npos) << child.seen;
    EXPECT_NE(child.seen.find("A40i"), std::string::npos) << child.seen;
    EXPECT_NE(child.seen.find("running "), std::string::npos) << child.seen;
    EXPECT_NE(child.seen.find("\"toolVersion\":\"9.9\""), std::string::npos) << child.seen;
    expectNothingLeft(mark);

    // Unknown component, bad name, no command: refused before anything runs. A component whose
    // program ends at its start, or whose options do not split, fails the run and says why.
    struct Case {
        std::vector<std::string> args;
        // In these cases 2 stands for a command line that is refused, 125 for a controller that
        // could not be brought up.
        int status;
        std::string says;
    } cases[] = {
        {{"--with", "nosuch", "--", "true"}, 125, "vc-run: no component nosuch"},
        {{"--with", "../x", "--", "true"}, 2, "vc-run: bad component name: ../x"},
        {{}, 2, "usage: vc-run"},
        {{"--with", "ctrlsim=--no-such-option", "--", "true"}, 125,
         "ctrlsim-22000 ended (exited 2) before it listened on ports 22000 and 22100; its output:"},
        {{"--with", "ctrlsim=--profile '/a b.json", "--", "true"}, 125,
         "ctrlsim: cannot split the options: --profile '/a b.json"},
    };
    // The cases use dir as well, so it is removed only after the loop.
    for (const Case& c : cases) {
        VcChild bad;
        spawnVc(bad, c.args, newMark(), {"VC_COMPONENT_PATH=" + dir + "/components"});
        EXPECT_EQ(bad.wait(), c.status) << bad.seen;
        EXPECT_NE(bad.seen.find(c.says), std::string::npos) << bad.seen;
    }
    vc::run({"rm", "-rf", dir});
}

TEST(VcRun, KeptFoldersAndTheHostsEtcStayTheHosts)
{
    // Below the host's /var and /tmp, which the controller covers with its own.
    std::vector<std::string> kept;
    for (const char* base : {"/var/tmp/vc-keep-XXXXXX", "/tmp/vc-keep-XXXXXX"}) {
        // mkdtemp() writes into its argument, so it needs a copy that can be changed and not the
        // literal.
        std::string name = base;
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        kept.push_back(name);
    }
    char hostZone[256] = {};
    // readlink() adds no terminating zero. The zeroed array and the size less one leave room for
    // it.
    ASSERT_GT(readlink("/etc/localtime", hostZone, sizeof hostZone - 1), 0);
    std::string mark = newMark();
    VcChild child;
    // set -e stops the script at the first step that fails. The last command is inverted with "!",
    // so the script exits with 0 only if writing to the host's etc was refused.
    spawnVc(child,
            {"--keep", kept[0], "--keep", kept[1], "--host-etc", "--", "bash", "-c",
             "set -e; touch " + kept[0] + "/written " + kept[1] + "/written /var/tmp/" + mark +
                 "; ln -sfn /usr/share/zoneinfo/Asia/Shanghai /etc/localtime; echo zone=$(readlink /etc/localtime);"
                 " echo host-zone=$(readlink $VC_HOST_ETC/localtime); ! touch $VC_HOST_ETC/" + mark + " 2>/dev/null"},
            mark);
    EXPECT_EQ(child.wait(), 0) << child.seen;
    EXPECT_NE(child.seen.find("zone=/usr/share/zoneinfo/Asia/Shanghai"), std::string::npos) << child.seen;
    EXPECT_NE(child.seen.find("host-zone=" + std::string(hostZone) + "\n"), std::string::npos) << child.seen;
    for (const std::string& k : kept)
        EXPECT_TRUE(vc::fileExists(k + "/written")) << k;
    char after[256] = {};
    // Read again on the host: the run replaced its own /etc/localtime, and the host's link must
    // still name the same target.
    ASSERT_GT(readlink("/etc/localtime", after, sizeof after - 1), 0);
    EXPECT_STREQ(after, hostZone);
    EXPECT_FALSE(vc::fileExists("/etc/" + mark));
    expectNothingLeft(mark);

    // The controller's own places cannot be kept.
    for (const char* place : {"/var", "/tmp", "/PraxaServer"}) {
        VcChild bad;
        spawnVc(bad, {"--keep", place, "--", "true"}, newMark());
        // Status 2 shows that the command line was refused; the harmless command true would
        // otherwise have ended with 0.
        EXPECT_EQ(bad.wait(), 2) << place << ": " << bad.seen;
    }
    for (const std::string& k : kept)
        vc::run({"rm", "-rf", k});
}

}  // namespace
