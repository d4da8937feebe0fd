// Single-board and control-software runs of the real PraxaServer on the simulated big cabinet,
// the update routes' answers, the joint positions from the data port and the frame capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "update_checks.h"

namespace {

using namespace updatecheck;
using Clock = std::chrono::steady_clock;

const std::string kSavePos = "/home/ftp/PlcLogic/Recipe/SavePos.txt";
const std::string kCtrlsim = "http://127.0.0.1:22100";

class SingleRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearFolder(kSlaveFolder);
        clearReceived();
        ASSERT_TRUE(waitRunEnd());
    }
};

TEST_F(SingleRun, BoardImagesLandAtTheirPositions)
{
    struct Case {
        int slave;
        std::string cabVersion, file, file2;
        int fwSlot;  // 1-based
    } cases[] = {
        {3, "V1", "Halm_Servo_RX_FOE_v2.0.1.bin", "", 6},
        {2, "V1", "Halm_UniIO_ST_FOE_v1.0.3.bin", "", 1},
        {9, "V1", "Halm_TerminalIO_RX_FOE_v1.1.0.efw", "", 12},
        // Safety board of a V2 cabinet: chip B's image, then chip A's.
        {1, "V2", "HalmV2_SCBA_ST_FOE_v1.2.bin", "HalmV2_SCBB_ST_FOE_v1.2.bin", 4},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        clearReceived();
        const std::string image = pattern(3000 + 116 * seed, seed);
        const std::string image2 = pattern(1500, seed + 100);
        ++seed;
        stage(c.file, image);
        if (!c.file2.empty())
            stage(c.file2, image2);
        Single s = runSingle(singleBody(c.slave, c.file, "firmware", c.cabVersion, c.file2));
        EXPECT_EQ(s.result, 2);
        EXPECT_EQ(s.errorCode, 0);
        EXPECT_EQ(received(c.slave, c.file), image);
        if (!c.file2.empty()) {
            EXPECT_EQ(received(c.slave, c.file2), image2);
        }
        EXPECT_EQ(allStatus().fw.at(c.fwSlot - 1), 2);
        EXPECT_FALSE(vc::fileExists(kMarker));
    }
}

TEST_F(SingleRun, ControlSoftwareRuns)
{
    const std::string toolUtils = "/PraxaServer/control/toolUtils.sh";
    const std::string toolUtilsText = vc::readFile(toolUtils);
    struct Case {
        std::string version;
        bool withToolUtils;
        int result, errorCode;
        bool stagedKept;
        std::string output;  // in the script's output file
    } cases[] = {
        {"V4.5.1.0", true, 2, 0, false, "update: installing control-4.5.1.tar"},
        {"9.9.9.9", true, -1, 0x7008, true, ""},
        {"4.5.2.0", true, -1, 3, true, "update: package check failed"},  // the script's own code
        {"4.5.3.0", true, -1, 0x700E, true, ""},
        {"4.5.1.0", false, -1, 0x700D, true, ""},
    };
    // The status routes read the script's result file themselves, without a shell.
    vc::Stub cat("cat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + (c.withToolUtils ? "" : " without toolUtils.sh"));
        clearFolder(kControlFolder);
        vc::writeFile(std::string(kControlFolder) + "control-4.5.1.tar", "package");
        if (!c.withToolUtils)
            vc::run({"rm", "-f", toolUtils});
        Single s = runSingle(controlBody(c.version));
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.errorCode, c.errorCode);
        EXPECT_EQ(allStatus().fw.at(1), c.result);
        EXPECT_EQ(vc::fileExists(std::string(kControlFolder) + "control-4.5.1.tar"), c.stagedKept);
        if (!c.output.empty()) {
            EXPECT_NE(vc::readFile("/PraxaServer/controlRunProcess.log").find(c.output), std::string::npos);
        }
        if (!c.withToolUtils)
            vc::writeFile(toolUtils, toolUtilsText, 0755);
    }
    EXPECT_TRUE(cat.calls().empty());
}

TEST_F(SingleRun, RequestsAreCheckedBeforeAnythingIsStored)
{
    vc::ChangeMarker marker;
    const std::string single = "/update/Halm/singleFwAndXml";
    const std::string whole = "/update/Halm/fwAndXml";
    const std::string versions =
        R"("unio":"1","servo1":"1","servo2":"1","servo3":"1","servo4":"1","servo5":"1","servo6":"1","terminal":"1","control":"1")";
    auto wholeBody = [&](const std::string& cab, const std::string& current) {
        return R"({"operationType":"start","cabVersion":"V1","updateControlVersion":"4.5.1.0","cabType":")" + cab +
               R"(","currentVersion":{)" + current + "}}";
    };
    struct Case {
        std::string method, target, body;
        int status;
        std::string reply;
    } cases[] = {
        {"GET", whole, "", 400, result("bad request!")},
        {"GET", single, "", 400, result("bad request!")},
        {"POST", single, "", 500, ""},
        {"POST", whole, "{", 400, result("request current error.")},
        {"POST", whole, R"({"operationType":"stop"} x)", 400, result("request current error.")},
        {"POST", whole, "[1]", 400, result("bad request!")},
        {"POST", whole, "{}", 400, result("request the key - operationType is error.")},
        {"POST", single, R"({"seqId":7,"updateControlVersion":"4.5.1.0"})", 400,
         result("request the key - operationType is error.")},
        {"POST", single, R"({"operationType":"pause"})", 400, result("the key-operation is error.")},
        {"POST", whole, R"({"operationType":"start"})", 400, result("request the key - cabVersion is error.")},
        {"POST", whole, R"({"operationType":"start","cabVersion":"V3"})", 400, result("the key-cabVersion is error.")},
        {"POST", whole, R"({"operationType":"start","cabVersion":"V1","updateControlVersion":"4","cabType":"tiny"})",
         400, result("the key-cabType is error.")},
        {"POST", whole, R"({"operationType":"start","cabVersion":"V1","updateControlVersion":"4","cabType":"big"})",
         400, result("the key-currentVersion is error.")},
        {"POST", whole, wholeBody("big", versions), 400, result("the key - safeio is error.")},
        {"POST", whole, wholeBody("small", R"("unio":"1","servo1":"1","servo2":"1","servo3":2)"), 400,
         result("the key - servo3 is error.")},
        {"POST", single, R"({"operationType":"start","slaveId":10})", 200, result("Slave id must be between 0 and 9.")},
        {"POST", single, R"({"operationType":"start","slaveId":-1})", 200, result("Slave id must be between 0 and 9.")},
        {"POST", single, R"({"operationType":"start","slaveId":"3"})", 400, result("request the key - slaveId is error.")},
        {"POST", single, R"({"operationType":"start","slaveId":3.0})", 400, result("request the key - slaveId is error.")},
        {"POST", single, R"({"operationType":"start","slaveId":0})", 400,
         result("request the key - updateControlVersion is error.")},
        {"POST", single, R"({"operationType":"start","slaveId":3,"cabType":"big","cabVersion":"V1"})", 400,
         result("request the key - updateFile is error.")},
        {"POST", single, singleBody(3, "a_FOE.bin", "firmware", "V0"), 400, result("the key-cabVersion is error.")},
        // Names with a NUL: only the part before it would be used.
        {"POST", single, singleBody(3, R"(Halm_UniIO_ST_FOE.bin\u0000/../../etc/x)"), 400,
         result("request the key - updateFile is error.")},
        {"POST", single, singleBody(3, "a_FOE.bin", "firmware", "V2", R"(b_FOE.bin\u0000)"), 400,
         result("request the key - updateFile2 is error.")},
        {"POST", single, R"({"operationType":"start","slaveId":3,"cabType":"big","cabVersion":"V2","updateFile":"a_FOE","updateType":"firmware"})",
         400, result("request the key - updateFile2 is error.")},
        {"POST", single, singleBody(3, "a_FOE.bin", "rom"), 400, result("the key-updateType is error.")},
        {"POST", single, singleBody(3, "Halm_Servo_XML.bin", "firmware"), 400, result("the type and the file does't match.")},
        {"POST", single, singleBody(3, "Halm_Servo_FOE.bin", "xml"), 400, result("the type and the file does't match.")},
        {"POST", single, R"({"operationType":"start","slaveId":3,"cabType":"big","cabVersion":"V1","updateFile":"a.bin","updateFile3":"b_FOE.bin","updateType":"firmware"})",
         400, result("the type and the file does't match.")},
        {"POST", whole, R"({"operationType":"stop"})", 200, result("success")},
        {"POST", single, R"({"operationType":"stop"})", 200, result("success")},
        {"POST", "/update/Halm/status", "", 405, result("bad request!")},
        {"POST", "/update/singleStatus", "", 400, result("bad request!")},
        {"POST", "/update/USBContent", "", 405, result("bad request-1!")},
        {"GET", "/update/Halm/other", "", 400, result("bad request!")},
    };
    for (const Case& c : cases) {
        vc::HttpReply r = vc::request(c.method, c.target, c.body);
        ASSERT_TRUE(r.replied) << c.body;
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body;
        EXPECT_EQ(r.reason, "OK");
        EXPECT_EQ(r.body, c.reply) << c.method << " " << c.target << " " << c.body;
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(allStatus().errorCode, 0);
    // Refused requests write nothing but the log.
    EXPECT_EQ(marker.changed(), std::vector<std::string>{"/PraxaServer/PraxaServer.log"});
}

TEST_F(SingleRun, InformationRoutes)
{
    // A 6-axis arm's status: 12 firmware and 9 XML slots.
    All a = allStatus();
    EXPECT_EQ(a.fw.size(), 12u);
    EXPECT_EQ(a.xml.size(), 9u);

    vc::writeFile("/etc/usb/sda1/update/Halm_Servo_RX_FOE_v1.bin", "x");
    vc::writeFile("/etc/usb/sda1/update/notes.txt", "x");
    vc::writeFile("/etc/usb/sda1/update/.hidden", "x");
    rapidjson::Document usb = json(vc::get("/update/USBContent"));
    std::vector<std::string> names;
    for (const auto& v : usb["USB_a"].GetArray())
        names.push_back(v.GetString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Halm_Servo_RX_FOE_v1.bin", "notes.txt"}));
    EXPECT_TRUE(usb["USB_b"].IsArray() && usb["USB_b"].Empty());
    vc::run({"rm", "-rf", "/etc/usb"});

    // A wrong method is answered before the PLC runtime would be stopped for the read.
    if (vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0) != 0) {
        ASSERT_EQ(vc::ctl({"start", "codesyscontrol"}).status, 0);
    }
    vc::HttpReply r = vc::post("/update/xmlVersion", "{}");
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.body, result("bad request-1!"));
    EXPECT_EQ(vc::ctl({"status", "codesyscontrol"}).output.rfind("running", 0), 0u);
}

TEST_F(SingleRun, JointPositionsFromTheDataPort)
{
    auto setPort = [&](const std::string& state) {
        ASSERT_EQ(vc::run({"curl", "-s", "-X", "POST", "-d", state, kCtrlsim + "/state"}).status, 0);
    };
    // Six little-endian doubles.
    auto doubles = [](std::initializer_list<double> values) {
        std::string bytes;
        for (double v : values) {
            uint64_t bits;
            memcpy(&bits, &v, 8);
            for (int b = 0; b < 8; ++b)
                bytes.push_back(static_cast<char>(bits >> (8 * b)));
        }
        return bytes;
    };
    // Bytes after the six values (the PLC runtime's own) stay where they are.
    const std::string tail = "tail of the PLC runtime" + std::string(1, '\0') + pattern(40, 4);
    const std::string before = doubles({9, 9, 9, 9, 9, 9}) + tail;
    const std::string joints = doubles({1.5, -2.25, 3, 0.125, -90, 180.5}) + tail;
    // A file of 1 MiB keeps its tail; a larger one is left as it is.
    const std::string bigTail((1 << 20) - 48, 't');
    const std::string sent = R"({"joints":[1.5,-2.25,3,0.125,-90,180.5],"dataPort":{"silent":false,"pieces":1}})";
    struct Case {
        std::string name, port;  // the data port's state
        bool hasEth2;
        std::string saved, log;
        std::string start = {};  // SavePos.txt before the run, when not `before`
    } cases[] = {
        {"1 MiB", sent, true, doubles({1.5, -2.25, 3, 0.125, -90, 180.5}) + bigTail, "Joint6:180.500000.",
         doubles({9, 9, 9, 9, 9, 9}) + bigTail},
        {"over 1 MiB", sent, true, doubles({9, 9, 9, 9, 9, 9}) + bigTail + "t",
         "has more than 1048576 bytes: it is left as it is.", doubles({9, 9, 9, 9, 9, 9}) + bigTail + "t"},
        // A packet in three pieces, 60 ms apart: put together, not dropped.
        {"pieces", R"({"joints":[1.5,-2.25,3,0.125,-90,180.5],"dataPort":{"pieces":3,"pieceMs":60,"silent":false}})",
         true, joints, "Joint1:1.500000,Joint2:-2.250000,Joint3:3.000000,Joint4:0.125000,Joint5:-90.000000,Joint6:180.500000."},
        {"silent", R"({"joints":[1,2,3,4,5,6],"dataPort":{"silent":true}})", true, before, "failed to read pose."},
        {"no eth2", R"({"joints":[1,2,3,4,5,6],"dataPort":{"silent":false,"pieces":1}})", false, before,
         "local addrIP:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPort(c.port);
        vc::writeFile(kSavePos, c.start.empty() ? before : c.start);
        if (!c.hasEth2) {
            ASSERT_EQ(vc::shell("ip link set eth2 down && ip link set eth2 name eth2off").status, 0);
        }
        stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(500, 3));
        vc::LogCursor cursor;
        Single s = runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin"));
        if (!c.hasEth2) {
            ASSERT_EQ(vc::shell("ip link set eth2off name eth2 && ip link set eth2 up").status, 0);
        }
        EXPECT_EQ(s.result, 2) << "the run goes on without the positions";
        EXPECT_TRUE(vc::readFile(kSavePos) == c.saved) << "SavePos.txt is not as it should be";
        EXPECT_NE(cursor.text().find(c.log), std::string::npos);
        EXPECT_EQ(c.saved == (c.start.empty() ? before : c.start), cursor.count("failed to save point.") == 1);
    }
}

// Files other users leave where a run writes as root: the recipe folder and /home/ftp are the PLC
// runtime's user's (nobody here), and the service folder was open to others before the service
// started. Root's files (mode 0600, in /etc) stay as they were, no file of theirs is written
// into (a new file takes its place), and a link on the way to the recipe folder is not followed.
TEST_F(SingleRun, FilesOfOtherUsersWhereTheRunWrites)
{
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    const std::string recipe = "/home/ftp/PlcLogic/Recipe/", signalFile = recipe + "Update.txt";
    const std::string log = "/PraxaServer/tcpdump.log";
    const std::string victim1 = "/etc/praxa-victim-1", victim2 = "/etc/praxa-victim-2", rootPlc = "/etc/praxa-plc";
    const std::vector<std::string> victims = {victim1, victim2, rootPlc + "/Recipe/SavePos.txt",
                                              rootPlc + "/Recipe/Update.txt"};
    auto inode = [](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto owner = [](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_uid) : -1;
    };
    // The captures this run may name, each a link of nobody's to a file of root's.
    std::string captures;
    const time_t now = time(nullptr);
    for (time_t t = now - 2; t < now + 120; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char name[64];
        strftime(name, sizeof name, "/PraxaServer/result_%Y%m%d_%H%M%S.pcap", &local);
        captures += std::string(" ") + name;
    }
    ASSERT_EQ(vc::run({"curl", "-s", "-X", "POST", "-d",
                       R"({"joints":[1,2,3,4,5,6],"dataPort":{"silent":false,"pieces":1}})", kCtrlsim + "/state"})
                  .status,
              0);
    for (bool folderLink : {false, true}) {
        SCOPED_TRACE(folderLink ? "the recipe folder's parent a link" : "files in the folders");
        for (const std::string& v : victims)
            vc::writeFile(v, "precious\n", 0600);
        vc::shell("rm -rf /home/ftp/PlcLogic* /PraxaServer/result_*.pcap " + log);
        vc::run({"mkdir", "-p", recipe});
        ASSERT_EQ(vc::run({"chown", "-R", "nobody:nogroup", "/home/ftp"}).status, 0);
        std::string plant;
        if (folderLink) {
            plant = "mv /home/ftp/PlcLogic /home/ftp/PlcLogic.own && ln -s " + rootPlc + " /home/ftp/PlcLogic";
        } else {
            plant = "ln -s " + victim1 + " " + kSavePos + " && echo theirs >" + signalFile + " && echo theirs >" + log +
                    " && for c in" + captures + "; do ln -s " + victim2 + " $c; done";
        }
        ASSERT_EQ(vc::run({"chmod", "o+w", "/PraxaServer"}).status, 0);
        ASSERT_EQ(vc::shell(nobody + "sh -c '" + plant + "'").status, 0);
        ASSERT_EQ(vc::run({"chmod", "o-w", "/PraxaServer"}).status, 0);
        const ino_t signalBefore = inode(signalFile), logBefore = inode(log);

        stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(500, 3));
        EXPECT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).result, 2);
        for (const std::string& v : victims) {
            EXPECT_TRUE(vc::readFile(v) == "precious\n") << v << " was written";
            struct stat st {};
            EXPECT_EQ(stat(v.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u, 0600u) << v;
        }
        if (folderLink)
            continue;
        // The positions and the servo signal in new files; the signal file stays theirs.
        EXPECT_EQ(owner(kSavePos), 0);
        EXPECT_EQ(vc::readFile(kSavePos).size(), 48u);
        EXPECT_EQ(vc::readFile(signalFile), "777\n");
        EXPECT_NE(inode(signalFile), signalBefore) << "their file was written into";
        EXPECT_EQ(owner(signalFile), 65534);
        // The recorder's log is the service's own, its capture a new file in a link's place.
        EXPECT_NE(inode(log), logBefore) << "their file was written into";
        EXPECT_EQ(owner(log), 0);
        EXPECT_NE(vc::readFile(log).find("listening on"), std::string::npos);
        EXPECT_EQ(vc::shell("find /PraxaServer -maxdepth 1 -name 'result_*.pcap' -type f -size +0 | wc -l").output,
                  "1\n");
    }
    vc::shell("rm -rf /home/ftp/PlcLogic* /PraxaServer/result_*.pcap " + rootPlc);
    vc::run({"rm", "-f", victim1, victim2});
    vc::run({"mkdir", "-p", recipe});
    vc::run({"chown", "-R", "root:root", "/home/ftp"});
}

// What the PLC runtime's user (nobody here) put at the recipe files a run writes, of any kind:
// the run writes the positions and the servo signal all the same (a folder there, which no
// rename of a file replaces, is moved aside, named in the log), and writes through none of it.
TEST_F(SingleRun, WhatOthersPutAtTheRecipeFilesDoesNotBlockTheRun)
{
    const std::string recipe = "/home/ftp/PlcLogic/Recipe/", signalFile = recipe + "Update.txt";
    const std::string victim = "/etc/praxa-victim";
    ASSERT_EQ(vc::run({"curl", "-s", "-X", "POST", "-d",
                       R"({"joints":[1,2,3,4,5,6],"dataPort":{"silent":false,"pieces":1}})", kCtrlsim + "/state"})
                  .status,
              0);
    struct Kind {
        const char* what;
        const char* plant;  // as nobody, at $1
        const char* logged;  // after the path; empty when nothing is named
    } kinds[] = {
        {"a folder with a file in it", "mkdir \"$1\" && echo theirs >\"$1/inside\"",
         " (a directory of the user 65534, mode 755) to "},
        {"a folder anyone may write", "mkdir -m 777 \"$1\"", " (a directory of the user 65534, mode 777) to "},
        {"a FIFO", "mkfifo \"$1\"", ""},
        {"a file of mode 6777", "echo theirs >\"$1\" && chmod 6777 \"$1\"", ""},
        {"a link to a file of root's", "ln -s /etc/praxa-victim \"$1\"", ""},
        {"a link to nowhere", "ln -s /nowhere \"$1\"", ""},
        {"a second name of their file", "echo theirs >\"$1.own\" && ln \"$1.own\" \"$1\"", ""},
    };
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c ";
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        vc::writeFile(victim, "precious\n", 0600);
        vc::shell("rm -rf /home/ftp/PlcLogic*");
        vc::run({"mkdir", "-p", recipe});
        ASSERT_EQ(vc::run({"chown", "-R", "nobody:nogroup", "/home/ftp"}).status, 0);
        for (const std::string& name : {kSavePos, signalFile})
            ASSERT_EQ(vc::shell(nobody + "'" + k.plant + "' sh " + name).status, 0) << name;
        vc::LogCursor cursor;
        stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(500, 3));
        EXPECT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).result, 2);
        for (const std::string& name : {kSavePos, signalFile}) {
            struct stat st {};
            ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << name;
            if (*k.logged) {
                EXPECT_EQ(cursor.count("moved what was at " + name + k.logged + name + ".tmp"), 1) << cursor.text();
            }
        }
        EXPECT_EQ(vc::readFile(kSavePos).size(), 48u);
        EXPECT_EQ(cursor.count("failed to save point."), 0) << cursor.text();
        EXPECT_EQ(vc::readFile(signalFile), "777\n");
        EXPECT_EQ(cursor.count("failed to send reset signal to servo."), 0) << cursor.text();
        EXPECT_EQ(cursor.count("failed to clear reseting signal."), 0) << cursor.text();
        EXPECT_EQ(vc::readFile(victim), "precious\n");
    }
    vc::shell("rm -rf /home/ftp/PlcLogic*");
    vc::run({"rm", "-f", victim});
    vc::run({"mkdir", "-p", recipe});
    vc::run({"chown", "-R", "root:root", "/home/ftp"});
}

TEST_F(SingleRun, CaptureOfTheRunDecodes)
{
    vc::shell("rm -f /PraxaServer/result_*.pcap");
    stage("Halm_TerminalIO_ST_FOE_v1.bin", pattern(2000, 5));
    ASSERT_EQ(runSingle(singleBody(9, "Halm_TerminalIO_ST_FOE_v1.bin")).result, 2);
    vc::RunResult files = vc::shell("ls /PraxaServer/result_*.pcap");
    ASSERT_EQ(files.status, 0);
    std::string pcap = files.output.substr(0, files.output.find('\n'));
    EXPECT_TRUE(std::regex_match(pcap, std::regex(R"(/PraxaServer/result_\d{8}_\d{6}\.pcap)"))) << pcap;
    // Every frame decodes; the FoE data packets (each seen going out and coming back) carry
    // the file's 2000 bytes.
    auto tshark = [&pcap](const std::string& args) { return vc::shell("tshark -r " + pcap + " " + args + " 2>/dev/null"); };
    vc::RunResult decoded =
        tshark("-Y 'ecat_mailbox.foe_opmode == 3' -T fields -e ecat_mailbox.foe_packetno -e ecat_mailbox.length");
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    std::map<int, int> packets;  // number -> data bytes
    std::istringstream lines(decoded.output);
    int number = 0, length = 0;
    while (lines >> number >> length)
        packets[number] = length - 6;
    int dataBytes = 0;
    for (const auto& p : packets)
        dataBytes += p.second;
    EXPECT_EQ(packets.size(), 18u);
    EXPECT_EQ(dataBytes, 2000);
    EXPECT_EQ(tshark("-Y 'ecat_mailbox.foe_opmode == 2' -T fields -e ecat_mailbox.foe_filename").output.find(
                  "Halm_TerminalIO_ST_FOE_v1.bin"),
              0u);
    EXPECT_EQ(tshark("-Y _ws.malformed").output, "");
}

// The run ends the tcpdump it started, by its pid, and no other: an operator's capture goes on.
// A recorder that does not end when asked is killed. Older captures are kept within a bound,
// the newest first.
TEST_F(SingleRun, OnlyTheRunsOwnCaptureIsEnded)
{
    const std::string tcpdump = "/PraxaServer/tcpdump";
    const std::string real = vc::readFile(tcpdump);
    ASSERT_FALSE(real.empty());
    // The operator's capture on the loopback.
    ASSERT_EQ(vc::shell("setsid " + tcpdump + " -i lo -w /tmp/operator.pcap >/dev/null 2>&1 & echo $! >/tmp/operator.pid")
                  .status,
              0);
    std::string operatorPid = vc::readFile("/tmp/operator.pid");
    operatorPid = operatorPid.substr(0, operatorPid.find('\n'));
    ASSERT_FALSE(operatorPid.empty());
    // Captures of earlier runs: 60, 30, 30 and 20 MiB, the oldest first.
    vc::shell("rm -f /PraxaServer/result_*.pcap");
    struct Old {
        std::string name;
        int mib;
        std::string time;
        bool kept;
    } old[] = {{"result_20200101_000000.pcap", 60, "2020-01-01", false},
               {"result_20210101_000000.pcap", 30, "2021-01-01", true},
               {"result_20220101_000000.pcap", 30, "2022-01-01", true},
               {"result_20230101_000000.pcap", 20, "2023-01-01", true}};
    for (const Old& o : old) {
        const std::string path = "/PraxaServer/" + o.name;
        ASSERT_EQ(vc::run({"truncate", "-s", std::to_string(o.mib) + "M", path}).status, 0);
        ASSERT_EQ(vc::run({"touch", "-d", o.time, path}).status, 0);
    }

    struct Case {
        std::string name;
        std::string recorder;  // the program at /PraxaServer/tcpdump; empty: tcpdump itself
    } cases[] = {
        {"tcpdump", ""},
        {"a recorder that stays after TERM",
         "#!/bin/bash\ntrap '' TERM\n: >\"$7\"\necho 'listening on eth0'\nwhile :; do sleep 0.05; done\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::writeFile(tcpdump + ".new", c.recorder.empty() ? real : c.recorder, 0755);
        ASSERT_EQ(vc::run({"mv", tcpdump + ".new", tcpdump}).status, 0);
        stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(400, 12));
        vc::LogCursor cursor;
        EXPECT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).result, 2);
        EXPECT_EQ(cursor.count("tcpdump process found, killing it."), 1);
        EXPECT_EQ(cursor.count("pkill -9 tcpdump successfully."), 1);
        EXPECT_EQ(cursor.count("endRecordEcatFrame fail"), 0);
        EXPECT_TRUE(processesWith("/PraxaServer/result_").empty()) << "the run's recorder is gone";
        EXPECT_EQ(vc::run({"kill", "-0", operatorPid}).status, 0) << "the operator's capture runs on";
    }
    vc::writeFile(tcpdump, real, 0755);
    vc::run({"kill", operatorPid});
    for (const Old& o : old)
        EXPECT_EQ(vc::fileExists("/PraxaServer/" + o.name), o.kept) << o.name;
    EXPECT_GE(std::atoi(vc::shell("ls /PraxaServer/result_2*.pcap | wc -l").output.c_str()), 4) << "three old, the new";
    vc::shell("rm -f /PraxaServer/result_*.pcap");
}

// A recorder another user owns or may change (the service folder was open to others) is not
// run: the run goes on without a capture and the log says why.
TEST_F(SingleRun, RecorderOfAnotherUserIsNotRun)
{
    const std::string tcpdump = "/PraxaServer/tcpdump", ran = "/tmp/recorder-ran";
    const std::string real = vc::readFile(tcpdump);
    ASSERT_FALSE(real.empty());
    const std::string recorder = "#!/bin/sh\necho ran >>" + ran + "\nexec sleep 60\n";
    struct Case {
        std::string name, plant, reason;
    } cases[] = {
        {"a file of nobody's", "chown nobody $P", tcpdump + " is owned by the user 65534"},
        {"writable by another group", "chgrp nogroup $P && chmod 775 $P", tcpdump + " is writable by the group 65534 (mode 775)"},
        {"writable by others", "chmod 757 $P", tcpdump + " is writable by others (mode 757)"},
        {"a link of nobody's to root's program", "mv $P $P.real && ln -s $P.real $P && chown -h nobody $P",
         tcpdump + " is a link (not followed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vc::run({"rm", "-f", ran});
        vc::writeFile(tcpdump, recorder, 0755);
        ASSERT_EQ(vc::shell("P=" + tcpdump + "; " + c.plant).status, 0);
        stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(400, 13));
        vc::LogCursor cursor;
        EXPECT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).result, 2);
        EXPECT_FALSE(vc::fileExists(ran)) << "the recorder ran";
        EXPECT_EQ(cursor.count(tcpdump + " is not run: " + c.reason + "."), 1) << cursor.text();
        EXPECT_EQ(cursor.count("startRecordEcatFrame fail"), 1);
        vc::run({"rm", "-f", tcpdump, tcpdump + ".real"});
    }
    vc::writeFile(tcpdump, real, 0755);
}

// A stop posted while a file is sent (the slave takes each packet slowly): the transfer goes
// to its end, the INIT requests after it are not made and the run fails; the code of the part
// that failed before stands. Stopped before anything failed, the run has the stop's code.
TEST_F(SingleRun, StopDuringAWrite)
{
    const std::string slow = "J1_RX_FOE_SLOW.bin";  // 0.4 s a packet, 18 packets
    stage("J1_RX_FOE_ERR8001.bin", pattern(300, 7));
    stage(slow, pattern(2000, 8));
    vc::LogCursor cursor;
    // The second image fails with the slave's code, then the first one is sent slowly.
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", singleBody(3, slow, "firmware", "V2", "J1_RX_FOE_ERR8001.bin")).body,
              result("success"));
    ASSERT_TRUE(cursor.waitFor("start FoE write....,updateFileName=" + slow, 30000ms));
    EXPECT_EQ(vc::post("/update/Halm/singleFwAndXml", R"({"operationType":"stop"})").body, result("success"));
    ASSERT_TRUE(waitRunEnd());
    Single s = singleStatus();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.errorCode, 0x8001);
    EXPECT_EQ(received(3, slow), pattern(2000, 8)) << "the transfer went to its end";
    // After the transfer no INIT request; the two further tries of the image stop before the
    // file is read.
    const std::string log = cursor.text();
    const size_t after = log.find("after write file, changing slave 3 state to init.");
    ASSERT_NE(after, std::string::npos);
    const size_t failed = log.find("failed to change slave [3] state to init.", after);
    ASSERT_NE(failed, std::string::npos);
    EXPECT_EQ(log.substr(after, failed - after).find("change slave[3] state to init=1."), std::string::npos);
    EXPECT_EQ(cursor.count("readSpecifyFile:/tmp/tUpdate/slave/" + slow), 1);
    EXPECT_EQ(cursor.count("slave [3] can't change state to Boot."), 2);

    vc::LogCursor second;
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", singleBody(3, slow)).body, result("success"));
    ASSERT_TRUE(second.waitFor("start FoE write....,updateFileName=" + slow, 30000ms));
    EXPECT_EQ(vc::post("/update/Halm/singleFwAndXml", R"({"operationType":"stop"})").body, result("success"));
    ASSERT_TRUE(waitRunEnd());
    s = singleStatus();
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.errorCode, 0x7014);
}

// A start posted while a run is on (held at its bring-up) waits its 5 s and is refused; it
// keeps the stop posted before it. The first poll after an accepted start never shows the last
// run's result.
TEST_F(SingleRun, StartDuringARunIsRefused)
{
    stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(500, 9));
    ASSERT_EQ(runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).result, 2);

    BringUpGate gate;
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin")).body,
              result("success"));
    EXPECT_EQ(singleStatus().result, 0) << "not the last run's 2";
    ASSERT_TRUE(gate.waitReached());
    EXPECT_EQ(vc::post("/update/Halm/singleFwAndXml", R"({"operationType":"stop"})").body, result("success"));
    const auto start = Clock::now();
    vc::HttpReply r =
        vc::request("POST", "/update/Halm/singleFwAndXml", singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin"), 10000ms);
    EXPECT_EQ(r.body, result("the update thread is running."));
    EXPECT_GE(Clock::now() - start, 5000ms);
    gate.open();
    ASSERT_TRUE(waitRunEnd());
    Single s = singleStatus();
    EXPECT_EQ(s.result, -1) << "the stop stands";
    EXPECT_EQ(s.errorCode, 0x7014);
}

// The production waits: a run takes at least the sum of its fixed pauses.
TEST_F(SingleRun, RealTimeRun)
{
    restartServer(1);
    stage("Halm_UniIO_ST_FOE_v1.0.3.bin", pattern(700, 11));
    const auto start = Clock::now();
    Single s = runSingle(singleBody(2, "Halm_UniIO_ST_FOE_v1.0.3.bin"), 120000ms);
    // Servo reset 3 s + 6 s, then a second after each of five state requests.
    EXPECT_GE(Clock::now() - start, 14000ms);
    EXPECT_EQ(s.result, 2);
    EXPECT_EQ(received(2, "Halm_UniIO_ST_FOE_v1.0.3.bin"), pattern(700, 11));
    restartServer(0.01);
}

}  // namespace
