// The cabinet switched off and on again inside the virtual controller (vc-ctl stop|start|restart
// cabinet), as its rocker switch does: what ends, what /tmp keeps, and what the controller
// reports once it is up: the firmware the boards now hold, the control software installed.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "ctrlsim_control.h"
#include "sim_bus.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool listening(int port) { return vc::shell("ss -Htln 'sport = :" + std::to_string(port) + "' | grep -q .").status == 0; }

bool running(const std::string& pattern) { return vc::run({"pgrep", "-f", pattern}).status == 0; }

std::string versions() { return vc::request("GET", "/settings/version", {}, 5000ms, ctrlsim::kServicePort).body; }

// Writes firmware images by FoE to three slaves of the big cabinet and changes the revision in
// the EEPROM of its J2 drive, as an upgrade does.
void upgradeBoards()
{
    // Each frame gets the room the service gives it on a busy machine.
    ec_set_timeout_floor(250000);
    ec_set_mailbox_timeout_floor(1000000);
    ASSERT_EQ(ec_init("eth0"), 1);
    ASSERT_EQ(ec_config_init(FALSE), 9);
    ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
    const std::pair<uint16, std::string> files[] = {{3, "Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin"},
                                                    {1, "Halm_FeedBack_FOE_v2.0.2.bin"},
                                                    {9, "Halm_TerminalIO_ST_FOE_v2.0.2.bin"}};
    for (const auto& f : files) {
        ASSERT_EQ(to_boot(f.first), EC_STATE_BOOT) << f.second;
        std::vector<uint8> data(f.second.begin(), f.second.end());
        data.push_back('\n');
        std::vector<uint8> code = pattern(3000);
        data.insert(data.end(), code.begin(), code.end());
        std::vector<char> name(f.second.begin(), f.second.end());
        name.push_back('\0');
        ASSERT_GT(ec_FOEwrite(f.first, name.data(), 0, int(data.size()), data.data(), 20000000), 0) << f.second;
        ec_slave[f.first].state = EC_STATE_INIT;
        ec_writestate(f.first);
        ASSERT_EQ(ec_statecheck_new(f.first, EC_STATE_INIT, 2000000), EC_STATE_INIT);
    }
    ASSERT_EQ(ec_writeeeprom(4, 0x0C, 0x0009, EC_TIMEOUTEEP), 1);
    ec_close();
}

TEST(Cabinet, OffEndsTheControllerOnBootsWhatTheBoardsHold)
{
    const std::string scratch = vc::scratch();
    const std::string fingerprint = trimmed(vc::readFile(scratch + "/sshd/host_key.sha256"));
    ASSERT_FALSE(fingerprint.empty());
    const std::string before = versions();
    ASSERT_NE(before.find("\"servo1\":\"5.1.0\""), std::string::npos) << before;

    upgradeBoards();
    if (HasFatalFailure())
        return;
    // The control run has installed control software 3.5.8.2.
    vc::writeFile("/velmo/control/control/version", "3.5.8.2\n");
    // Held, not run: the boards go on with what they booted.
    EXPECT_EQ(versions(), before);
    ctrlsim::Control control;
    control.setState(R"({"servo": {"params": {"J1": {"addr200a05": 135}}}, "exchange": {"alarms": [[0, 42]]}})");

    // PraxaServer as PraxaDesk's starter starts it over SSH, a program left running by an SSH
    // command, an SSH session of the PC's.
    vc::RunResult started = vc::shell("printf 'kelpa\\n%s\\n' '" + fingerprint + "' | '" PRAXA_STARTER "' 127.0.0.1");
    ASSERT_EQ(started.status, 0) << started.output;
    ASSERT_TRUE(vc::waitUntil([] { return listening(22002); }, 60000ms));
    const std::string password = scratch + "/cabinet-test-password";
    vc::writeFile(password, "kelpa\n", 0600);
    std::vector<std::string> plink = {"plink", "-batch", "-ssh", "-pwfile", password, "-hostkey", fingerprint,
                                      "root@127.0.0.1", "setsid -f sleep 601 </dev/null >/dev/null 2>&1"};
    vc::RunResult strayStarted = vc::run(plink);
    ASSERT_EQ(strayStarted.status, 0) << strayStarted.output;
    // The session's end status lands in a file of the PC's side.
    const std::string sessionEnd = scratch + "/cabinet-test-session";
    plink.back() = "sleep 602";
    std::string session;
    for (const std::string& a : plink)
        session += "'" + a + "' ";
    ASSERT_EQ(vc::shell("(" + session + "; echo $? >" + sessionEnd + ") </dev/null >/dev/null 2>&1 &").status, 0);
    ASSERT_TRUE(vc::waitUntil([] { return running("^sleep 602"); }, 60000ms));
    ASSERT_TRUE(running("^sleep 601"));

    // /tmp: the controller's files, and the PC's (a password file of PraxaDesk's SSH programs,
    // the X server's sockets, something mounted there).
    vc::writeFile("/tmp/tUpdate/slave/Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin", "x");
    vc::writeFile("/tmp/isDoingUpdate", "");
    vc::writeFile("/tmp/.hidden", "");
    vc::writeFile("/tmp/praxa-Ab12Cd", "kelpa\n", 0600);
    vc::writeFile("/tmp/.X11-unix/X77", "");
    ASSERT_EQ(vc::shell("mkdir -p /tmp/mounted && mount -t tmpfs tmpfs /tmp/mounted && touch /tmp/mounted/kept").status, 0);

    vc::RunResult off = vc::ctl({"stop", "cabinet"});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(vc::ctl({"status", "cabinet"}).output, "off\n");
    EXPECT_EQ(vc::shell("ip -o addr show dev lo | grep -E '192\\.168\\.(5|200)\\.1/'").status, 1);
    for (int port : {22, 22000, 22100, 22002, 6379})
        EXPECT_FALSE(listening(port)) << port;
    for (const char* p : {"PraxaServer", "^sleep 60[12]", "codesyscontrol", "redis-server"})
        EXPECT_FALSE(running(p)) << p;
    // The PC's SSH program saw its session end; nothing ended it.
    ASSERT_TRUE(vc::waitUntil([&] { return !vc::readFile(sessionEnd).empty(); }, 60000ms));
    EXPECT_LT(std::stoi(vc::readFile(sessionEnd)), 128) << vc::readFile(sessionEnd);
    for (const char* gone : {"/tmp/tUpdate", "/tmp/isDoingUpdate", "/tmp/.hidden"})
        EXPECT_FALSE(vc::fileExists(gone)) << gone;
    for (const char* kept : {"/tmp/praxa-Ab12Cd", "/tmp/.X11-unix/X77", "/tmp/mounted/kept", password.c_str()})
        EXPECT_TRUE(vc::fileExists(kept)) << kept;
    umount("/tmp/mounted");

    vc::RunResult on = vc::ctl({"start", "cabinet"});
    ASSERT_EQ(on.status, 0) << on.output;
    EXPECT_EQ(vc::ctl({"status", "cabinet"}).output, "on\n");
    EXPECT_EQ(vc::shell("ip -o addr show dev lo | grep -cE '192\\.168\\.(5|200)\\.1/'").output, "2\n");
    // The boards report the firmware they booted, the others what they ran before.
    const std::string after = versions();
    for (const char* v : {"\"servo1\":\"4.1.3.5\"", "\"feedback\":\"2.0.2.0\"", "\"terminal\":\"2.0.2.0\"",
                          "\"control\":\"3.5.8.2\"", "\"servo2\":\"5.1.0\"", "\"safeio\":\"1.2.0\""})
        EXPECT_NE(after.find(v), std::string::npos) << v << " in " << after;
    EXPECT_NE(vc::readFile(scratch + "/ecsim/booted").find("slave 4 name=Servo_J2 vendor=0x00000a5e product=0x00002001 "
                                                           "revision=0x00030009 serial=1002\n"),
              std::string::npos);
    // The drives keep their parameters; the alarms are gone with the power.
    const std::string state = control.state();
    EXPECT_NE(state.find("\"addr200a05\":135"), std::string::npos) << state;
    EXPECT_NE(state.find("\"alarms\":[[0,0]]"), std::string::npos) << state;
    // sshd answers with its host key; redis and the PLC runtime run; PraxaServer waits for PraxaDesk.
    EXPECT_NE(vc::shell("ssh-keyscan -T 5 -t ed25519 127.0.0.1 2>/dev/null | ssh-keygen -l -E sha256 -f -").output.find(fingerprint),
              std::string::npos);
    EXPECT_EQ(vc::run({"/velmo/bin/bin/redis/redis-cli", "PING"}).output, "PONG\n");
    EXPECT_TRUE(running("codesyscontrol"));
    EXPECT_FALSE(running("PraxaServer"));
    EXPECT_FALSE(listening(22002));

    // A restart is both; the slaves power on once more.
    EXPECT_NE(vc::readFile(scratch + "/ecsim/booted").find("boot 1\n"), std::string::npos);
    vc::RunResult restart = vc::ctl({"restart", "cabinet", "--off", "0"});
    EXPECT_EQ(restart.status, 0) << restart.output;
    EXPECT_NE(vc::readFile(scratch + "/ecsim/booted").find("boot 2\n"), std::string::npos);
    EXPECT_NE(versions().find("\"servo1\":\"4.1.3.5\""), std::string::npos);
    EXPECT_EQ(vc::ctl({"restart", "cabinet", "--off", "x"}).status, 2);
}

}  // namespace
