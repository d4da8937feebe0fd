// The virtual controller as a test inside it sees it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

bool processNamed(const std::string& name)
{
    bool found = false;
    DIR* proc = opendir("/proc");
    while (struct dirent* e = readdir(proc)) {
        if (atoi(e->d_name) > 0 && vc::readFile("/proc/" + std::string(e->d_name) + "/comm") == name + "\n")
            found = true;
    }
    closedir(proc);
    return found;
}

TEST(Inside, LooksLikeTheController)
{
    ASSERT_TRUE(vc::inside());
    EXPECT_NE(getpid(), 1);
    EXPECT_EQ(vc::readFile("/proc/1/comm"), "bash\n");

    // Only the loopback interface, and it is up.
    vc::RunResult links = vc::run({"ip", "-o", "link"});
    EXPECT_EQ(links.status, 0);
    EXPECT_NE(links.output.find("1: lo: <LOOPBACK,UP,LOWER_UP>"), std::string::npos) << links.output;
    EXPECT_EQ(links.output.find("2: "), std::string::npos) << links.output;

    EXPECT_EQ(vc::readFile("/etc/CPU_TYPE"), "J6412\n");
    EXPECT_NE(vc::readFile("/PraxaServer/control/version.json").find("2.1.0.7"), std::string::npos);
    EXPECT_TRUE(vc::fileExists("/PraxaServer/control/supportRules.json"));
    EXPECT_NE(vc::readFile("/velmo/userdata/project/properties/controllerType.json").find("Halm5"),
              std::string::npos);
    EXPECT_TRUE(processNamed("codesyscontrol"));

    vc::RunResult ping = vc::run({"/velmo/bin/bin/redis/redis-cli", "PING"});
    EXPECT_EQ(ping.output, "PONG\n");
    EXPECT_EQ(vc::get("/tool/status").body, "{\"status\":\"idle\"}");

    // /etc is writable and ours alone (the host side is checked by the harness test).
    vc::writeFile("/etc/vc-inside-probe", "x");
    EXPECT_EQ(vc::readFile("/etc/vc-inside-probe"), "x");
    unlink("/etc/vc-inside-probe");
}

TEST(Inside, CtlStopsAndStartsServices)
{
    EXPECT_EQ(vc::ctl({"stop", "server"}).status, 0);
    EXPECT_EQ(vc::ctl({"status", "server"}).output, "exited 143\n");
    EXPECT_FALSE(vc::get("/tool/status").replied);
    EXPECT_EQ(vc::ctl({"start", "server"}).status, 0);
    EXPECT_EQ(vc::ctl({"status", "server"}).output.rfind("running ", 0), 0u);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_NE(vc::ctl({"start", "server"}).status, 0);  // already running

    EXPECT_EQ(vc::ctl({"stop", "redis"}).status, 0);
    EXPECT_NE(vc::run({"redis-cli", "PING"}).output, "PONG\n");
    EXPECT_EQ(vc::ctl({"restart", "redis"}).status, 0);
    EXPECT_EQ(vc::run({"redis-cli", "PING"}).output, "PONG\n");

    EXPECT_EQ(vc::ctl({"start", "nothing"}).status, 2);
}

TEST(Inside, StubsRecordAndAnswer)
{
    {
        // A stub shadows a real program while it exists.
        vc::Stub uname("uname");
        uname.answer(3, "scripted out\n", "scripted err\n");
        vc::RunResult r = vc::run({"uname", "-a", "two words", "it's"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, "scripted out\nscripted err\n");
        uname.script("echo \"args: $*\" >&2; exit 5");
        r = vc::run({"uname", "x"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.output, "args: x\n");
        EXPECT_EQ(uname.calls(), (std::vector<std::string>{"-a two\\ words it\\'s", "x"}));
    }
    EXPECT_EQ(vc::run({"uname", "-s"}).output, "Linux\n");

    {
        // A stub at a fixed path, called through the shell as the service does.
        vc::Stub script("operatePO.sh", "/PraxaServer/control/operatePO.sh");
        EXPECT_EQ(vc::shell("/PraxaServer/control/operatePO.sh check").status, 0);
        EXPECT_EQ(script.calls(), std::vector<std::string>{"check"});
        script.clearCalls();
        EXPECT_TRUE(script.calls().empty());
    }
    EXPECT_FALSE(vc::fileExists("/PraxaServer/control/operatePO.sh"));
    {
        // Stubs of the programs that make stubs do not get in the way of the next stub.
        vc::Stub chmod("chmod"), mkdir("mkdir"), rm("rm"), later("uname");
        EXPECT_EQ(vc::run({"uname"}).output, "");
        EXPECT_EQ(later.calls(), std::vector<std::string>{""});
    }
    EXPECT_EQ(vc::run({"uname", "-s"}).output, "Linux\n");

    // Default stubs keep the host's disks and clock out of reach.
    vc::RunResult fdisk = vc::run({"fdisk", "-l"});
    EXPECT_EQ(fdisk.status, 0);
    EXPECT_EQ(fdisk.output, "");
    EXPECT_NE(vc::readFile(vc::scratch() + "/stubs/fdisk/calls").find("-l\n"), std::string::npos);

    // date only reads the clock; every form that would set it is recorded instead.
    EXPECT_EQ(vc::run({"date", "-u", "-d", "@0", "+%Y"}).output, "1970\n");
    for (const char* args : {"-s 12:00:00", "--set=2024-01-01", "010112002024", "-u -s 2024-01-01"}) {
        vc::RunResult set = vc::shell(std::string("date ") + args);
        EXPECT_EQ(set.status, 0) << args;
        EXPECT_EQ(set.output, "") << args;
    }
    EXPECT_EQ(vc::readFile(vc::scratch() + "/stubs/date/calls"),
              "-s 12:00:00\n--set=2024-01-01\n010112002024\n-u -s 2024-01-01\n");
}

TEST(Inside, PrivateRecipeFolderAndPositionKeeper)
{
    vc::writeFile("/home/ftp/PlcLogic/Recipe/probe", "x");
    EXPECT_EQ(vc::readFile("/home/ftp/PlcLogic/Recipe/probe"), "x");
    unlink("/home/ftp/PlcLogic/Recipe/probe");

    EXPECT_FALSE(processNamed("pos_monitor"));
    EXPECT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
    EXPECT_TRUE(vc::waitUntil([] { return processNamed("pos_monitor"); }));
    EXPECT_EQ(vc::run({"pkill", "pos_monitor"}).status, 0);
    EXPECT_TRUE(vc::waitUntil([] { return vc::ctl({"status", "pos_monitor"}).output == "exited 143\n"; }));
}

}  // namespace
