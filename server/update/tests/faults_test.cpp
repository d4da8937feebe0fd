// Failures of single-board runs of the real PraxaServer, each reported through the status
// route with its code: the PLC runtime, eth0 and the slaves at bring-up, the staged file, the
// slave's states and its FoE answers (simulated segment with a fault per board); and what is no
// failure: other users' processes of the PLC runtime's name.
#include <gtest/gtest.h>

#include <string>

#include "plc_processes.h"
#include "update_checks.h"

namespace {

using namespace updatecheck;

TEST(SingleRunFaults, EachFailureGivesItsCode)
{
    const std::string image = pattern(1200, 21);
    const std::string longName = std::string(100, 'L') + "_RX_FOE.bin";
    struct Case {
        std::string name;
        std::string setup, teardown;  // shell commands around the run
        bool plcSurvives;             // the PLC runtime comes back each time it is ended
        int slave;
        std::string file;
        bool staged;
        int result, code;
        std::string receivedAs;  // name under which the slave got the image
    } cases[] = {
        {"PLC runtime cannot be stopped", "", "", true, 2, "Halm_UniIO_ST_FOE_v1.bin", true, -1, 0x7003, ""},
        {"no eth0", "ip link set eth0 down && ip link set eth0 name ecatoff", "ip link set ecatoff name eth0 && ip link set eth0 up",
         false, 2, "Halm_UniIO_ST_FOE_v1.bin", true, -1, 0x7004, ""},
        {"no slave answers", "ip link set eth0 down", "ip link set eth0 up", false, 2, "Halm_UniIO_ST_FOE_v1.bin", true,
         -1, 0x7005, ""},
        {"file not staged", "", "", false, 2, "Halm_UniIO_ST_FOE_v1.bin", false, -1, 0x7002, ""},
        {"name leading out of the folder", "", "", false, 2, "../Halm_UniIO_ST_FOE_v1.bin", false, -1, 0x7002, ""},
        {"name too long", "", "", false, 2, longName, true, -1, 0x7002, ""},
        {"name of no known class", "", "", false, 2, "Board_FOE_v1.bin", true, -1, 0x7009, ""},
        // Regular files only, opened without waiting; never cut, never empty.
        {"image that is a pipe", "mkfifo /tmp/tUpdate/slave/Halm_UniIO_ST_FOE_v1.bin", "", false, 2,
         "Halm_UniIO_ST_FOE_v1.bin", false, -1, 0x7002, ""},
        {"image over 8 MiB", "truncate -s 8193K /tmp/tUpdate/slave/Halm_UniIO_ST_FOE_v1.bin", "", false, 2,
         "Halm_UniIO_ST_FOE_v1.bin", false, -1, 0x7010, ""},
        {"empty image", ": >/tmp/tUpdate/slave/Halm_UniIO_ST_FOE_v1.bin", "", false, 2, "Halm_UniIO_ST_FOE_v1.bin",
         false, -1, 0x7010, ""},
        {"slave refuses INIT", "", "", false, 4, "Halm_UniIO_ST_FOE_v1.bin", true, -1, 0x700A, ""},
        {"slave beyond the segment", "", "", false, 9, "Halm_UniIO_ST_FOE_v1.bin", true, -1, 0x700B, ""},
        {"slave refuses BOOT", "", "", false, 5, "Halm_UniIO_ST_FOE_v1.bin", true, -1, 0x700C, ""},
        {"slave refuses the file", "", "", false, 6, "J4_RX_FOE_ERR8001.bin", true, -1, 0x8001, ""},
        {"slave silent", "", "", false, 6, "J4_RX_FOE_SILENT.bin", true, -1, 0x7001, ""},
        // Refused under its own name, taken under the board's first candidate name.
        {"another name of the board", "", "", false, 6, "Halm_UniIO_ST_FOE_RENAME_v1.bin", true, 2, 0,
         "Halm_UniIO_ST_FOE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder(kSlaveFolder);
        clearReceived();
        vc::writeFile("/tmp/tUpdate/Halm_UniIO_ST_FOE_v1.bin", image);  // outside the slave folder
        if (c.staged)
            stage(c.file, image);
        plccheck::Sessions plc;
        if (c.plcSurvives) {
            ASSERT_GT(plccheck::comingBack(plc, 12), 0);
        }
        if (!c.setup.empty()) {
            ASSERT_EQ(vc::shell(c.setup).status, 0);
        }
        Single s = runSingle(singleBody(c.slave, c.file));
        if (!c.teardown.empty()) {
            ASSERT_EQ(vc::shell(c.teardown).status, 0);
        }
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.errorCode, c.code);
        EXPECT_EQ(allStatus().errorCode, c.code);
        const std::string files = vc::readFile(vc::scratch() + "/ecsim/files.log");
        if (c.receivedAs.empty()) {
            EXPECT_EQ(files.find(" complete"), std::string::npos) << files;
        } else {
            EXPECT_EQ(received(c.slave, c.receivedAs), image);
        }
    }
}

// The service writes and reads below /tmp as root: its folders are its own (0700), a folder
// that is a link is not used (the run fails, a folder of its own replaces the link), the marker
// is never written through a link, and no file of its folders is written or read through one.
TEST(SingleRunFaults, LinksBelowTmpAreNotFollowed)
{
    clearFolder(kSlaveFolder);
    clearReceived();
    vc::writeFile("/velmo/victim", "keep");
    vc::run({"ln", "-sfn", "/velmo/victim", kMarker});
    ASSERT_EQ(vc::shell("chmod 0755 /tmp/tUpdate/control && rm -rf /tmp/tUpdate/slave && mkdir -p /velmo/elsewhere && "
                        "ln -s /velmo/elsewhere /tmp/tUpdate/slave")
                  .status,
              0);
    stage("Halm_UniIO_ST_FOE_v1.bin", pattern(800, 3));  // lands in /velmo/elsewhere
    Single s = runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.bin"));
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.errorCode, 0x7002);
    EXPECT_EQ(vc::readFile("/velmo/victim"), "keep");
    EXPECT_EQ(vc::readFile(vc::scratch() + "/ecsim/files.log"), "");
    EXPECT_EQ(vc::shell("stat -c '%F %a %U' /tmp/tUpdate /tmp/tUpdate/slave /tmp/tUpdate/control /tmp/tUpdate/kernel")
                  .output,
              "directory 700 root\ndirectory 700 root\ndirectory 700 root\ndirectory 700 root\n");

    // Links in the service's own folders: the copies under legacy names and of the control
    // scripts replace a link, never write through it, and never copy what a link points to.
    vc::writeFile("/velmo/secret", "secret");
    stage("Halm_SafeIO_ST_FOE_v1.bin", "safety board");
    vc::run({"ln", "-s", "/velmo/victim", std::string(kSlaveFolder) + "Halm5_SafeIO_FOE.bin"});
    vc::run({"ln", "-s", "/velmo/secret", std::string(kSlaveFolder) + "Halm_UniIO_ST_FOE_v1.bin"});
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", R"({"operationType":"start","cabType":"small","cabVersion":"V1","updateControlVersion":"","currentVersion":{"unio":"1","servo1":"1","servo2":"1","servo3":"1","servo4":"1","servo5":"1","servo6":"1","terminal":"1","control":"1"}})")
                  .body,
              result("success"));
    ASSERT_TRUE(waitRunEnd());
    EXPECT_EQ(cursor.count("run the cmd:cp /tmp/tUpdate/slave/Halm_SafeIO_ST_FOE*.bin"), 1);
    EXPECT_EQ(vc::readFile("/velmo/victim"), "keep");
    EXPECT_EQ(vc::shell("stat -c %F /tmp/tUpdate/slave/Halm5_SafeIO_FOE.bin").output, "regular file\n");
    EXPECT_EQ(vc::readFile(std::string(kSlaveFolder) + "Halm5_SafeIO_FOE.bin"), "safety board");
    EXPECT_FALSE(vc::fileExists(std::string(kSlaveFolder) + "Halm5_UniIO_FOE.bin"));
    clearFolder(kControlFolder);
    vc::run({"ln", "-s", "/velmo/victim", std::string(kControlFolder) + "run.sh"});
    vc::run({"ln", "-s", "/velmo/victim", std::string(kControlFolder) + "toolUtils.sh"});
    EXPECT_EQ(runSingle(controlBody("4.5.1.0")).result, 2);
    EXPECT_EQ(vc::readFile("/velmo/victim"), "keep");
    clearFolder(kSlaveFolder);

    // Once the folder is the service's own again, the same image is written.
    stage("Halm_UniIO_ST_FOE_v1.bin", pattern(800, 3));
    EXPECT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.bin")).result, 2);
    EXPECT_EQ(vc::shell("stat -c '%a' /tmp/tUpdate/slave").output, "700\n");
    EXPECT_EQ(received(2, "Halm_UniIO_ST_FOE_v1.bin"), pattern(800, 3));
}


// Processes of the PLC runtime's name that are not root's running runtime, a zombie and a live
// process of another user, neither hold up nor fail a run or the identity read, and are never
// signalled (each stop logs them); root's runtime is stopped.
TEST(SingleRunFaults, OtherUsersProcessesOfThePlcRuntimesNameAreLeftAlone)
{
    const std::string signals = "/tmp/plc-signals";
    vc::run({"rm", "-f", signals});
    if (vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0) != 0) {
        ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
    }
    plccheck::Sessions sessions;
    const int zombieSession = sessions.start({"perl", "-e", plccheck::kZombie}, true);
    const int listenerSession = sessions.start({"perl", "-e", plccheck::kListener, signals}, true);
    const int zombie = plccheck::Sessions::namedOne(zombieSession);
    const int listener = plccheck::Sessions::namedOne(listenerSession);
    ASSERT_GT(zombie, 0);
    ASSERT_GT(listener, 0);
    ASSERT_TRUE(vc::waitUntil([&] { return plccheck::state(zombie) == 'Z'; }));

    clearFolder(kSlaveFolder);
    clearReceived();
    stage("Halm_UniIO_ST_FOE_v1.bin", pattern(900, 5));
    vc::LogCursor cursor;
    Single s = runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.bin"));
    EXPECT_EQ(s.result, 2);
    EXPECT_EQ(s.errorCode, 0);
    EXPECT_EQ(received(2, "Halm_UniIO_ST_FOE_v1.bin"), pattern(900, 5));
    EXPECT_TRUE(vc::waitUntil([] { return vc::ctl({"status", "codesyscontrol"}).output == "exited 137\n"; }));
    const vc::HttpReply identities = vc::get("/update/xmlVersion");
    EXPECT_EQ(identities.status, 200);
    EXPECT_NE(identities.body.find("\"version\""), std::string::npos) << identities.body;

    EXPECT_EQ(plccheck::state(zombie), 'Z');
    EXPECT_EQ(plccheck::state(listener), 'S');
    EXPECT_EQ(vc::readFile(signals), "") << "nobody's process was signalled";
    EXPECT_EQ(cursor.count("failed to kill -9 codesyscontrol"), 0);
    // The bring-up, the frame recorder and the identity read each stop the runtime.
    const int stops = cursor.count("pkill -9 codesyscontrol successfully.");
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(cursor.count("codesyscontrol " + std::to_string(zombie) + " has ended (a zombie of the user 65534): ignored."),
              stops)
        << cursor.text();
    EXPECT_EQ(cursor.count("codesyscontrol " + std::to_string(listener) + " belongs to the user 65534, not to root: ignored."),
              stops);
    vc::run({"rm", "-f", signals});
}

}  // namespace
