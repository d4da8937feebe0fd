// Nothing inside the virtual controller changes the host: not the clock (which no namespace
// covers), not its devices, kernel settings or modules; the controller's clock sync still runs
// end to end, with the service started over SSH as PraxaDesk's starter does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The wall clock against the monotonic one, in seconds: changes only when someone sets the clock.
double clockOffset()
{
    timespec real{}, mono{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return double(real.tv_sec - mono.tv_sec) + double(real.tv_nsec - mono.tv_nsec) / 1e9;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

TEST(HostGuard, NothingInsideReachesTheClockDevicesOrKernel)
{
    const double before = clockOffset();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    errno = 0;
    EXPECT_EQ(clock_settime(CLOCK_REALTIME, &now), -1);
    EXPECT_EQ(errno, EPERM);
    timeval tv{now.tv_sec, 0};
    errno = 0;
    EXPECT_EQ(settimeofday(&tv, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    // The real date program fails too (the one on the PATH only records).
    vc::RunResult real = vc::run({vc::scratch() + "/real/date", "-s", "@" + std::to_string(now.tv_sec)});
    EXPECT_NE(real.status, 0) << real.output;
    EXPECT_NE(real.output.find("Operation not permitted"), std::string::npos) << real.output;

    // None of these capabilities can be had by anything inside, whatever it runs.
    struct Cap {
        int cap;
        const char* name;
    } dropped[] = {{CAP_SYS_TIME, "sys_time"},   {CAP_WAKE_ALARM, "wake_alarm"}, {CAP_SYS_BOOT, "sys_boot"},
                   {CAP_SYS_MODULE, "sys_module"}, {CAP_SYS_RAWIO, "sys_rawio"}, {CAP_MKNOD, "mknod"},
                   {CAP_SYSLOG, "syslog"}};
    for (const Cap& c : dropped)
        EXPECT_EQ(prctl(PR_CAPBSET_READ, c.cap, 0, 0, 0), 0) << c.name;
    // What the controller's own work needs stays.
    for (int cap : {CAP_SYS_NICE, CAP_NET_RAW, CAP_NET_ADMIN, CAP_SYS_ADMIN})
        EXPECT_EQ(prctl(PR_CAPBSET_READ, cap, 0, 0, 0), 1) << cap;

    // Only harmless devices; none can be made. The clock chip's bus is a null device.
    for (const char* dev : {"/dev/rtc0", "/dev/rtc", "/dev/mem", "/dev/kmsg", "/dev/vda", "/dev/sda", "/dev/loop0",
                            "/dev/i2c-0", "/dev/i2c-1", "/dev/console"})
        EXPECT_FALSE(vc::fileExists(dev)) << dev;
    struct stat bus {};
    ASSERT_EQ(stat("/dev/i2c-2", &bus), 0);
    EXPECT_EQ(bus.st_rdev, makedev(1, 3));
    for (const char* dev : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/ptmx"})
        EXPECT_TRUE(vc::fileExists(dev)) << dev;
    errno = 0;
    EXPECT_EQ(mknod((vc::scratch() + "/rtc").c_str(), S_IFCHR | 0600, makedev(252, 0)), -1);
    EXPECT_EQ(errno, EPERM);

    // Kernel settings and sysfs are read-only.
    int fd = open("/proc/sys/kernel/hostname", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(fd, -1);
    if (fd >= 0)
        close(fd);
    EXPECT_EQ(vc::shell("echo 1 >/proc/sys/vm/drop_caches").status, 1);
    EXPECT_NE(vc::shell("touch /sys/probe").status, 0);

    // The host's service manager is out of reach: restarting or powering off is recorded.
    for (const char* program : {"reboot", "poweroff", "shutdown", "halt"}) {
        vc::RunResult r = vc::run({std::string("/usr/sbin/") + program, "-f"});
        EXPECT_EQ(r.status, 0) << program << ": " << r.output;
        EXPECT_EQ(vc::readFile(vc::scratch() + "/stubs/" + program + "/calls"), "-f\n") << program;
    }
    EXPECT_NEAR(clockOffset(), before, 2.0);
}

// PraxaServer started by the service package's starter over SSH has sshd's PATH: the clock sync
// reaches the stand-ins at the system's paths, is recorded, writes the controller's clock chip,
// and the host's clock stays.
TEST(HostGuard, ClockSyncThroughAServiceStartedOverSsh)
{
    const std::string fingerprint = trimmed(vc::readFile(vc::scratch() + "/sshd/host_key.sha256"));
    ASSERT_FALSE(fingerprint.empty()) << "sshd gave no host key";
    vc::RunResult started = vc::shell("printf 'kelpa\\n%s\\n' '" + fingerprint + "' | '" PRAXA_STARTER "' 127.0.0.1");
    ASSERT_EQ(started.status, 0) << started.output;
    ASSERT_NE(started.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << started.output;
    // Started by sshd, not by the harness.
    const std::string env = vc::shell("tr '\\0' '\\n' </proc/$(pgrep -x PraxaServer)/environ").output;
    ASSERT_EQ(env.find("VC_SCRATCH="), std::string::npos) << env;

    // Today in the zone the service sets, so that even a clock that were set would stay where it is.
    const std::string day = trimmed(vc::run({"env", "TZ=Asia/Shanghai", "date", "+%Y-%m-%d"}).output);
    const std::string time = trimmed(vc::run({"env", "TZ=Asia/Shanghai", "date", "+%H:%M:%S"}).output);
    const double before = clockOffset();
    vc::HttpReply reply = vc::post(
        "/fault/repair", R"({"operationType": "synTime", "date": ")" + day + R"(", "time": ")" + time + R"("})");
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.status, 200);
    // Every step ran, the clock chip's register too.
    EXPECT_EQ(reply.body, R"({"result":"success"})");
    const std::string chip = vc::readFile(vc::scratch() + "/clockchip/registers");
    ASSERT_GT(chip.size(), 1u);
    EXPECT_EQ(chip[1], '\x07');
    EXPECT_EQ(vc::readFile(vc::scratch() + "/stubs/date/calls"), "-s " + day + "\n-s " + time + "\n");
    EXPECT_EQ(vc::readFile(vc::scratch() + "/stubs/hwclock/calls"), "-w -u\n");
    EXPECT_NEAR(clockOffset(), before, 2.0);
}

}  // namespace
