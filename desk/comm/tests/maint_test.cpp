// Calls to the maintenance service (port 22002): the exact requests and the reading of every
// kind of reply, against a recording peer on that port.
#include "CommTestSupport.h"
#include "CommonData.h"

#include <functional>

namespace {

using Call = std::function<void(TestProtocol &)>;

// Gives each test a fresh client and a recording peer whose answers are set by path. The client's
// axis count and installed version come from CommonData, not from the calls' arguments, so they
// are set here too.
class MaintTest : public CommTest {
protected:
    void SetUp() override
    {
        // The settings in CommonData are shared by the whole process. Setting them before each
        // test keeps a test that ends early with 7 axes from changing the requests of the next
        // one.
        CommTest::SetUp();
        peer.reset();
        CommonData::setAxisCount(6);
        VelmoType::SettingsVersion installed;
        // This version turns up as "control" in the "files" and "dns" fault checks, whose callers
        // pass only the operation.
        installed.control = "2.1.0.7";
        CommonData::setCurrentSettingsVersion(installed);
    }
    // Answers every request of a path with a body.
    void answer(const std::string &path, const std::string &reply) { peer.fault(replyFault(path, reply)); }
    // Returns a copy, so a later clearRequests() does not change what a test already holds.
    std::vector<ctrlsim::Request> seen() { return peer.requests(); }

    ctrlsim::Control peer{22102};
    TestProtocol protocol;
};

// A complete one-key request. Its values differ from one another, so a value sent under the wrong
// member name shows up in the comparison of the bodies.
VelmoType::UpdateFirmware oneKey()
{
    VelmoType::UpdateFirmware f;
    f.operation = "start";
    f.cabType = "Tarn162";
    f.cabVersion = "V2";
    f.updateControlVersion = "2.2.0.1";
    VelmoType::CurrentVersion &v = f.currentVersion;
    v.unio = "u";
    v.safeio = "s";
    v.servo1 = "1";
    v.servo2 = "2";
    v.servo3 = "3";
    v.servo4 = "4";
    v.servo5 = "5";
    v.servo6 = "6";
    // Empty on purpose: with 7 axes the member is still sent, as an empty string, which shows that
    // the axis count decides and not the value.
    v.servo7 = "";
    // Set here but not part of the expected request: a body that contained it would fail the
    // comparison.
    v.system = "sys";
    v.terminal = "t";
    v.feedback = "f";
    v.control = "c";
    v.boost = "b";
    return f;
}

// A request for one board. The default seqId of -1 stands for no sequence number and gives the
// long form of the request; 5 gives the short form that has little more than the number.
VelmoType::StructHalmSingleFwAndXml single(QStringList files, int slaveId, int seqId = -1)
{
    VelmoType::StructHalmSingleFwAndXml s;
    s.operationType = "start";
    s.cabType = "Tarn162";
    s.cabVersion = "V2";
    s.updateType = "servo";
    s.allUpdateFile = files;
    s.updateControlVersion = "2.2.0.1";
    s.slaveId = slaveId;
    s.seqId = seqId;
    return s;
}

// One row per call. Bodies are compared byte for byte, including the order of the members, the
// indent of four spaces and the final newline, so a change of the JSON writer shows here as well
// as a change of a member.
TEST_F(MaintTest, EachCallSendsItsRequest)
{
    VelmoType::StructKestaProSingleFwAndXml kesta;
    kesta.operationType = "start";
    kesta.updateType = "io";
    kesta.updateFile = "io.bin";
    kesta.slaveId = 2;
    VelmoType::StructTesk400SingleFwAndXml tesk;
    tesk.operationType = "stop";
    tesk.updateType = "servo";
    tesk.updateFile = "s.efw";
    tesk.slaveId = 3;
    // This record goes to the postFaultCheck overload that takes its own time-out. The expected
    // body is the same as that of the overload that gets only "files" and fills in the installed
    // version.
    FaultCheckData check;
    check.operationType = "files";
    check.control = "2.1.0.7";
    struct Case {
        // Several rows go to the same path to pin down the choice of members. A fault check adds
        // "control" for "files" and "dns" but not for "mac", and the match is case-sensitive:
        // "Files" goes without it. A repair sends only the members of its operation, so the empty
        // arguments for the others do not appear.
        Call call;
        std::string method, uri;
        // For the mac repair the five digits complete a fixed beginning: 1A2B3 after 00:0E:C6:9
        // gives 00:0E:C6:91:A2:B3. The GET rows and /update/continue expect no body at all.
        QByteArray body;
    } cases[] = {
        {[](TestProtocol &p) { p.postUpdateDiskCheck(kIp); }, "POST", "/update/diskCheck",
         "{\n    \"operationType\": \"checkP5\"\n}\n"},
        {[](TestProtocol &p) { p.postUpdateCheckKernelVersion(kIp, "V1"); }, "POST", "/update/checkKernelVersion",
         "{\n    \"cabVersion\": \"V1\"\n}\n"},
        {[](TestProtocol &p) { p.getUpdateCheckPartitionOccupancy(kIp); }, "GET", "/update/checkPartitionOccupancy", ""},
        {[](TestProtocol &p) { p.postUpdateKernel(kIp, "V1"); }, "POST", "/update/kernel", "{\n    \"cabVersion\": \"V1\"\n}\n"},
        {[](TestProtocol &p) { p.postFileSavePos(kIp, "{\"joint\":[1,2]}"); }, "POST", "/file/savepos",
         "{\"joint\":[1,2]}"},
        {[](TestProtocol &p) { p.getFileSavePos(kIp); }, "GET", "/file/savepos", ""},
        {[](TestProtocol &p) { p.postFaultRepair(kIp, "mac", "1A2B3", "", "", ""); }, "POST", "/fault/repair",
         "{\n    \"macAddress\": \"00:0E:C6:91:A2:B3\",\n    \"operationType\": \"mac\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultRepair(kIp, "synTime", "", "2025-01-02", "03:04:05", ""); }, "POST",
         "/fault/repair",
         "{\n    \"date\": \"2025-01-02\",\n    \"operationType\": \"synTime\",\n    \"time\": \"03:04:05\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultRepair(kIp, "dns", "", "", "", "2.1.0.7"); }, "POST", "/fault/repair",
         "{\n    \"control\": \"2.1.0.7\",\n    \"operationType\": \"dns\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultCheck(kIp, "files"); }, "POST", "/fault/check",
         "{\n    \"control\": \"2.1.0.7\",\n    \"operationType\": \"files\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultCheck(kIp, "dns"); }, "POST", "/fault/check",
         "{\n    \"control\": \"2.1.0.7\",\n    \"operationType\": \"dns\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultCheck(kIp, "mac"); }, "POST", "/fault/check",
         "{\n    \"operationType\": \"mac\"\n}\n"},
        {[](TestProtocol &p) { p.postFaultCheck(kIp, "Files"); }, "POST", "/fault/check",
         "{\n    \"operationType\": \"Files\"\n}\n"},
        {[&](TestProtocol &p) { p.postFaultCheck(kIp, check, 7000); }, "POST", "/fault/check",
         "{\n    \"control\": \"2.1.0.7\",\n    \"operationType\": \"files\"\n}\n"},
        {[](TestProtocol &p) { p.getNetworkCardMac(kIp); }, "GET", "/control/networkCardMAC", ""},
        {[](TestProtocol &p) { p.getProtocolVersion(kIp); }, "GET", "/protocol/version", ""},
        {[](TestProtocol &p) { p.getUpdateHalmStatus(kIp); }, "GET", "/update/Halm/status", ""},
        {[](TestProtocol &p) { p.getUpdateSingleStatus(kIp); }, "GET", "/update/singleStatus", ""},
        {[](TestProtocol &p) { p.getToolStatus(kIp); }, "GET", "/tool/status", ""},
        {[&](TestProtocol &p) { p.postUpdateKestaProSingleFwAndXml(kIp, kesta); }, "POST",
         "/update/KestaPro/singleFwAndXml",
         "{\n    \"operationType\": \"start\",\n    \"slaveId\": 2,\n    \"updateFile\": \"io.bin\",\n"
         "    \"updateType\": \"io\"\n}\n"},
        {[&](TestProtocol &p) { p.postUpdateTesk400SingleFwAndXml(kIp, tesk); }, "POST", "/update/Tesk400/singleFwAndXml",
         "{\n    \"operationType\": \"stop\",\n    \"slaveId\": 3,\n    \"updateFile\": \"s.efw\",\n"
         "    \"updateType\": \"servo\"\n}\n"},
        {[](TestProtocol &p) { p.postUpdateContinue(kIp); }, "POST", "/update/continue", ""},
        {[](TestProtocol &p) { p.getXmlVersion(kIp); }, "GET", "/update/xmlVersion", ""},
    };
    for (const Case &c : cases) {
        // Leaves only this row's request in the record, so the count of 1 below also catches a
        // call that sends twice.
        peer.clearRequests();
        c.call(protocol);
        const std::vector<ctrlsim::Request> r = seen();
        // Has to stop the test: with no request recorded, r[0] below would not exist.
        ASSERT_EQ(r.size(), 1u) << c.uri;
        EXPECT_EQ(r[0].method, c.method) << c.uri;
        EXPECT_EQ(r[0].uri, c.uri);
        EXPECT_EQ(body(r[0]), c.body) << c.uri;
    }
}

// Two members of currentVersion are optional and independent of each other: servo7 depends on the
// axis count, boost on the advance settings. The cases combine them.
TEST_F(MaintTest, OneKeyRequestFollowsAxisCountAndScript)
{
    // The placeholders stand where the optional lines belong in alphabetical order, boost before
    // control and servo7 after servo6, so filling or emptying them gives the exact text in both
    // cases.
    const QByteArray base = "{\n    \"cabType\": \"Tarn162\",\n    \"cabVersion\": \"V2\",\n    \"currentVersion\": {\n"
                            "%BOOST%        \"control\": \"c\",\n        \"feedback\": \"f\",\n"
                            "        \"safeio\": \"s\",\n        \"servo1\": \"1\",\n        \"servo2\": \"2\",\n"
                            "        \"servo3\": \"3\",\n        \"servo4\": \"4\",\n        \"servo5\": \"5\",\n"
                            "        \"servo6\": \"6\",\n%SERVO7%        \"terminal\": \"t\",\n"
                            "        \"unio\": \"u\"\n    },\n    \"operationType\": \"start\",\n"
                            "    \"updateControlVersion\": \"2.2.0.1\"\n}\n";
    const QHash<QString, bool> boostOn{{"boost", true}, {"servo", true}};
    const QHash<QString, bool> boostOff{{"boost", false}};
    // Has settings but no "boost" entry. The expected result is the same as for an entry that is
    // false.
    const QHash<QString, bool> noBoost{{"servo", true}};
    struct Case {
        int axes;
        // Without a value there are no advance settings at all, and boost is left out. Of the
        // three maps only boostOn, where the entry is true, brings it in.
        COptional<QHash<QString, bool>> advance;
        bool servo7, boost;
    } cases[] = {
        {6, COptional<QHash<QString, bool>>(), false, false},
        {7, COptional<QHash<QString, bool>>(), true, false},
        {6, COptional<QHash<QString, bool>>(boostOn), false, true},
        {7, COptional<QHash<QString, bool>>(boostOn), true, true},
        {6, COptional<QHash<QString, bool>>(boostOff), false, false},
        {6, COptional<QHash<QString, bool>>(noBoost), false, false},
    };
    // Set once for all cases: the loop clears the recorded requests, not the answers.
    answer("/update/Halm/fwAndXml", R"({"result": "success"})");
    for (const Case &c : cases) {
        peer.clearRequests();
        CommonData::setAxisCount(c.axes);
        // The client takes the advance settings from this member, so it has to be set before the
        // call.
        protocol.advance = c.advance;
        EXPECT_EQ(protocol.postUpdateHalmFwAndXml(kIp, oneKey()), "success");
        QByteArray expected = base;
        // An unused placeholder is replaced by nothing. Its line break is part of the replacement,
        // so no blank line stays behind.
        expected.replace("%BOOST%", c.boost ? "        \"boost\": \"b\",\n" : "");
        expected.replace("%SERVO7%", c.servo7 ? "        \"servo7\": \"\",\n" : "");
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(body(seen()[0]), expected) << c.axes << " " << c.boost;
    }
}

// Covers both forms. Without a seqId the whole request goes out; with one, only the number does.
// In both, slaveId 0 adds updateControlVersion, while slaveId 3 leaves it out.
TEST_F(MaintTest, SingleBoardRequestForms)
{
    struct Case {
        // The number of files shapes the long form. No file still sends updateFile and updateFile2
        // as empty strings, whereas updateFile3 appears only when there is a third name. In the
        // short form "a.efw" is not sent at all.
        VelmoType::StructHalmSingleFwAndXml request;
        QByteArray body;
    } cases[] = {
        {single({}, 3),
         "{\n    \"cabType\": \"Tarn162\",\n    \"cabVersion\": \"V2\",\n    \"operationType\": \"start\",\n"
         "    \"slaveId\": 3,\n    \"updateFile\": \"\",\n    \"updateFile2\": \"\",\n    \"updateType\": \"servo\"\n}\n"},
        {single({"a.efw", "b.xml", "c.bin"}, 0),
         "{\n    \"cabType\": \"Tarn162\",\n    \"cabVersion\": \"V2\",\n    \"operationType\": \"start\",\n"
         "    \"slaveId\": 0,\n    \"updateControlVersion\": \"2.2.0.1\",\n    \"updateFile\": \"a.efw\",\n"
         "    \"updateFile2\": \"b.xml\",\n    \"updateFile3\": \"c.bin\",\n    \"updateType\": \"servo\"\n}\n"},
        {single({"a.efw"}, 3, 5), "{\n    \"seqId\": 5\n}\n"},
        {single({"a.efw"}, 0, 5), "{\n    \"seqId\": 5,\n    \"updateControlVersion\": \"2.2.0.1\"\n}\n"},
    };
    for (const Case &c : cases) {
        peer.clearRequests();
        // Kept to compare with afterwards: filling up a short list to two names must not show in
        // the caller's request.
        const VelmoType::StructHalmSingleFwAndXml copy = c.request;
        protocol.postUpdateHalmSingleFwAndXml(kIp, c.request);
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen()[0].uri, "/update/Halm/singleFwAndXml");
        EXPECT_EQ(body(seen()[0]), c.body);
        EXPECT_EQ(c.request.allUpdateFile, copy.allUpdateFile);
    }
}

// Sets one answer per path first, then makes the calls. Many answers hold a value of the wrong
// type or lack a member, to pin down what the caller gets in that case.
TEST_F(MaintTest, RepliesAreRead)
{
    answer("/update/diskCheck", R"({"result": "success"})");
    answer("/update/checkKernelVersion", R"({"result": "same"})");
    answer("/update/checkPartitionOccupancy", R"({"result": "idle"})");
    // A number where a text is expected: the call below returns an empty string, not "1".
    answer("/update/kernel", R"({"result": 1})");
    // Serves both calls of this path. The GET hands the bytes on as they came; the POST looks for
    // a result in them, finds none and returns an empty string.
    answer("/file/savepos", "not json at all");
    // The 2 is not a text. It becomes an empty string and keeps its place, so the list still has
    // three entries.
    answer("/fault/check", R"({"result": "failed", "missingFiles": ["a", 2, "c"]})");
    answer("/fault/repair", R"({"result": "success"})");
    // A card is dropped only when name and MAC are both empty. So eth0 without a MAC stays, the
    // second entry goes, the third stays with an empty name, and the 7, which is no object, goes.
    answer("/control/networkCardMAC",
           R"([{"Name": "eth0", "MAC": ""}, {"Name": "", "MAC": ""}, {"MAC": "AA"}, 7])");
    answer("/protocol/version", R"({"toolVersion": "2.1.0.7", "pathInfo": {"slave": "/tmp/tUpdate/slave/"}})");
    // Entries that are not whole numbers are read as 0 and not skipped: [2, 1, 0.5, "x"] gives 2,
    // 1, 0, 0. The position of each result in the list is thereby kept.
    answer("/update/Halm/status",
           R"({"fwUpdateResult": [2, 1, 0.5, "x"], "xmlUpdateResult": [-1], "errorCode": 28672,
               "backupInfo": {"status": true, "path": "/b"}})");
    answer("/update/singleStatus", R"({"result": -1, "errorCode": 28672})");
    answer("/update/xmlVersion", R"({"version": ["1.0", "2.0"]})");
    answer("/tool/status", R"({"status": "allUpdate"})");

    EXPECT_EQ(protocol.postUpdateDiskCheck(kIp), "success");
    EXPECT_EQ(protocol.postUpdateCheckKernelVersion(kIp, "V1"), "same");
    EXPECT_EQ(protocol.getUpdateCheckPartitionOccupancy(kIp), "idle");
    EXPECT_EQ(protocol.postUpdateKernel(kIp, "V1"), "");
    EXPECT_EQ(protocol.getFileSavePos(kIp), QByteArray("not json at all"));
    EXPECT_EQ(protocol.postFileSavePos(kIp, "{}"), "");
    const VelmoType::StructFaultCheck check = protocol.postFaultCheck(kIp, "files");
    EXPECT_EQ(check.result, "failed");
    EXPECT_EQ(check.missFiles, (QStringList{"a", "", "c"}));
    FaultCheckData data;
    data.operationType = "files";
    // The overload with a record reads the same answer into another type, which has to hold the
    // three entries too.
    const FaultCheckResult record = protocol.postFaultCheck(kIp, data, 5000);
    EXPECT_EQ(record.result, "failed");
    EXPECT_EQ(record.missingFiles.size(), 3);
    // Has to exist before the repair call, whose message with the complete address it collects.
    DeskTest::MessageCollector log;
    EXPECT_EQ(protocol.postFaultRepair(kIp, "mac", "1A2B3", "", "", ""), "success");
    EXPECT_TRUE(log.contains("macAddress ---00:0E:C6:91:A2:B3"));
    EXPECT_EQ(protocol.getNetworkCardMac(kIp),
              (QList<QPair<QString, QString>>{{"eth0", ""}, {"", "AA"}}));
    const VelmoType::StructProtocolVersion version = protocol.getProtocolVersion(kIp);
    EXPECT_EQ(version.toolVersion, "2.1.0.7");
    EXPECT_EQ(version.pathInfo.slave, "/tmp/tUpdate/slave/");
    // Path members that the answer lacks are empty; the one it has is read all the same.
    EXPECT_TRUE(version.pathInfo.control.isEmpty());
    EXPECT_TRUE(version.pathInfo.v4restoreBackup.isEmpty());
    const VelmoType::UpdateStatus status = protocol.getUpdateHalmStatus(kIp);
    // Any answer with a body means no outage, even one with error code 28672. The flag is set only
    // when no data came.
    EXPECT_FALSE(status.bIsOutage);
    EXPECT_EQ(status.FWUpdateResult, (QList<int>{2, 1, 0, 0}));
    EXPECT_EQ(status.XMLUpdateResult, QList<int>{-1});
    EXPECT_EQ(status.errorCode, 28672);
    EXPECT_TRUE(status.backupInfo.status);
    EXPECT_EQ(status.backupInfo.path, "/b");
    const VelmoType::StructGetHalmSingleStatus singleStatus = protocol.getUpdateSingleStatus(kIp);
    EXPECT_EQ(singleStatus.result, -1);
    EXPECT_EQ(singleStatus.errorCode, 28672);
    EXPECT_FALSE(singleStatus.bIsOutage);
    const COptional<QString> tool = protocol.getToolStatus(kIp);
    // Has to stop the test, as value() below needs a value.
    ASSERT_TRUE(tool.hasValue());
    EXPECT_EQ(tool.value(), "allUpdate");
    EXPECT_EQ(protocol.getXmlVersion(kIp), (QStringList{"1.0", "2.0"}));
}

// A refusal as busy is told by the reply's "busy", not by its text, for each call whose caller asks;
// each call tells its own reply.
TEST_F(MaintTest, BusyRefusalsAreToldByTheirField)
{
    using Busy = VelmoProtocol::BusyRefusal;
    // The calls whose refusals are told apart. The occupancy is asked through
    // getPartitionOccupancy(), which returns the whole record.
    const struct {
        const char *path;
        std::function<void(TestProtocol &)> call;
    } calls[] = {
        {"/update/diskCheck", [](TestProtocol &p) { p.postUpdateDiskCheck(kIp); }},
        {"/update/checkKernelVersion", [](TestProtocol &p) { p.postUpdateCheckKernelVersion(kIp, "V1"); }},
        {"/update/checkPartitionOccupancy", [](TestProtocol &p) { p.getPartitionOccupancy(kIp); }},
        {"/update/kernel", [](TestProtocol &p) { p.postUpdateKernel(kIp, "V1"); }},
    };
    // The first two rows carry a known "busy" text. The next two only sound busy, and the last two
    // have an unknown text and a value that is no text: all four must give None.
    const struct {
        const char *reply;
        Busy expected;
    } replies[] = {
        {R"({"result": "the controller is busy", "busy": "others"})", Busy::Others},
        {R"({"result": "too many requests", "busy": "address"})", Busy::Address},
        {R"({"result": "the controller is busy with the requests of other computers: nothing was done."})", Busy::None},
        {R"({"result": "too many requests of this address wait for their turn: nothing was done."})", Busy::None},
        {R"({"result": "success", "busy": "elsewhere"})", Busy::None},
        {R"({"result": "success", "busy": true})", Busy::None},
    };
    for (const auto &c : calls) {
        for (const auto &r : replies) {
            SCOPED_TRACE(std::string(c.path) + " " + r.reply);
            peer.reset();
            // Each round starts with a refusal by others. Without it, an expected None would also
            // pass for a call that left the previous value untouched.
            answer(c.path, R"({"result": "x", "busy": "others"})");
            c.call(protocol);
            ASSERT_EQ(protocol.lastBusyRefusal(), Busy::Others);
            // Removes the first answer, so that the second call can get only the reply under test.
            peer.reset();
            answer(c.path, r.reply);
            c.call(protocol);
            EXPECT_EQ(protocol.lastBusyRefusal(), r.expected);
        }
    }
}

// A single card as a bare object is not taken for a list of one: the result is empty, although the
// object has both members.
TEST_F(MaintTest, NetworkCardsNeedAnArray)
{
    answer("/control/networkCardMAC", R"({"Name": "eth0", "MAC": "AA"})");
    EXPECT_TRUE(protocol.getNetworkCardMac(kIp).isEmpty());
}

// A busy partition's holders: each with a pid above 1 and a start time is named (a start time
// beyond an int too); the others are counted with those the service only counted; whether the
// service's look over the processes ran out of time.
TEST_F(MaintTest, PartitionHoldersAreRead)
{
    // Of the six entries only the first two can be named. The other four fail for one reason each:
    // pid 1, no start time, a start time that is no whole number, and an entry that is no object.
    answer("/update/checkPartitionOccupancy",
           R"({"result": "busy", "holders": [
                 {"pid": 812, "start": 30000000000, "uid": 65534, "user": "nobody", "command": "sleep 600",
                  "parent": 790, "parentCommand": "sh -c while :; do sleep 600; done"},
                 {"pid": 813, "start": 4711, "user": "root", "command": "<b>x</b>", "parent": 1},
                 {"pid": 1, "start": 5, "user": "root", "command": "init"},
                 {"pid": 900, "user": "root", "command": "no start time"},
                 {"pid": 901, "start": 1.5, "command": "half a tick"},
                 "not a process"],
               "moreHolders": 3, "lookUnfinished": true})");
    const VelmoType::PartitionOccupancy o = protocol.getPartitionOccupancy(kIp);
    EXPECT_EQ(o.result, "busy");
    EXPECT_TRUE(o.lookUnfinished);
    ASSERT_EQ(o.holders.size(), 2);
    EXPECT_EQ(o.holders[0].pid, 812);
    // Needs 64 bits: the value is more than ten times the largest int of 32 bits, 2147483647.
    EXPECT_EQ(o.holders[0].start, 30000000000LL);
    EXPECT_EQ(o.holders[0].user, "nobody");
    EXPECT_EQ(o.holders[0].command, "sleep 600");
    EXPECT_EQ(o.holders[0].parent, 790);
    EXPECT_EQ(o.holders[0].parentCommand, "sh -c while :; do sleep 600; done");
    EXPECT_EQ(o.holders[1].pid, 813);
    EXPECT_EQ(o.holders[1].start, 4711);
    // The command comes through as sent, markup included. Whoever displays it as rich text has to
    // escape it.
    EXPECT_EQ(o.holders[1].command, "<b>x</b>");
    // The second entry names a parent but not its command, so the text is empty.
    EXPECT_EQ(o.holders[1].parentCommand, "");
    // 3 counted by the service plus the 4 entries that could not be named: 7.
    EXPECT_EQ(o.moreHolders, 3 + 4);
    // The result alone for the callers that want no more.
    EXPECT_EQ(protocol.getUpdateCheckPartitionOccupancy(kIp), "busy");
    // A look that finished says nothing of it; a value that is not true counts as finished.
    for (const char *reply : {R"({"result": "busy"})", R"({"result": "busy", "lookUnfinished": "yes"})"}) {
        // Takes away the long answer set above before the shorter one is put on the same path.
        peer.clearFaults();
        answer("/update/checkPartitionOccupancy", reply);
        EXPECT_FALSE(protocol.getPartitionOccupancy(kIp).lookUnfinished) << reply;
    }
}

// Each call: whether its result is the default of an empty reply, and of "{}".
struct Defaults {
    const char *name;
    // Run with an address and a peer that yield no usable reply: refused, error status or empty
    // body. True when the result is the default for that.
    std::function<bool(TestProtocol &, const QString &)> emptyDefault;
    // Run with the reply "{}". True when the result is what an object without members gives, which
    // for some calls is not the default of an empty reply.
    std::function<bool(TestProtocol &, const QString &)> braceValue;
};

// The table that EveryKindOfEmptyReplyGivesTheDefault runs through. A new call of the client with
// a default needs a row here, with both checks.
const std::vector<Defaults> &maintDefaults()
{
    // Makes a check for the calls that take only an address and return a text. The pointers are to
    // members of VelmoProtocol and convert to pointers to members of TestProtocol, which derives
    // from it.
    auto textResult = [](QString (TestProtocol::*f)(QString)) {
        // Captures f by value: the list is static and outlives this function's locals.
        return [f](TestProtocol &p, const QString &ip) { return (p.*f)(ip).isEmpty(); };
    };
    // Built on the first call and then kept. For most rows both checks ask for the same empty
    // value; getFileSavePos differs because it returns the bytes unread, so "{}" comes back as
    // "{}".
    static const std::vector<Defaults> list = {
        {"postUpdateDiskCheck", textResult(&VelmoProtocol::postUpdateDiskCheck), textResult(&VelmoProtocol::postUpdateDiskCheck)},
        {"getUpdateCheckPartitionOccupancy", textResult(&VelmoProtocol::getUpdateCheckPartitionOccupancy),
         textResult(&VelmoProtocol::getUpdateCheckPartitionOccupancy)},
        {"postUpdateContinue", textResult(&VelmoProtocol::postUpdateContinue), textResult(&VelmoProtocol::postUpdateContinue)},
        {"postUpdateKernel", [](TestProtocol &p, const QString &ip) { return p.postUpdateKernel(ip, "V1").isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.postUpdateKernel(ip, "V1").isEmpty(); }},
        {"getFileSavePos", [](TestProtocol &p, const QString &ip) { return p.getFileSavePos(ip).isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.getFileSavePos(ip) == "{}"; }},
        {"postFaultCheck",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::StructFaultCheck c = p.postFaultCheck(ip, "mac");
             return c.result.isEmpty() && c.missFiles.isEmpty();
         },
         [](TestProtocol &p, const QString &ip) { return p.postFaultCheck(ip, "mac").result.isEmpty(); }},
        {"getNetworkCardMac", [](TestProtocol &p, const QString &ip) { return p.getNetworkCardMac(ip).isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.getNetworkCardMac(ip).isEmpty(); }},
        {"getProtocolVersion",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::StructProtocolVersion v = p.getProtocolVersion(ip);
             return v.toolVersion.isEmpty() && v.pathInfo.slave.isEmpty() && v.pathInfo.kernel.isEmpty();
         },
         [](TestProtocol &p, const QString &ip) { return p.getProtocolVersion(ip).toolVersion.isEmpty(); }},
        {"getUpdateHalmStatus",
         [](TestProtocol &p, const QString &ip) {
             // No data is taken for an outage: the flag is set while all other members stay empty
             // or 0.
             const VelmoType::UpdateStatus s = p.getUpdateHalmStatus(ip);
             return s.bIsOutage && s.FWUpdateResult.isEmpty() && s.XMLUpdateResult.isEmpty() && s.errorCode == 0 &&
                    !s.backupInfo.status && s.backupInfo.path.isEmpty();
         },
         [](TestProtocol &p, const QString &ip) {
             // With "{}" the controller did answer, so the flag is off although there are no
             // results either.
             const VelmoType::UpdateStatus s = p.getUpdateHalmStatus(ip);
             return !s.bIsOutage && s.FWUpdateResult.isEmpty() && s.errorCode == 0;
         }},
        {"getUpdateSingleStatus",
         [](TestProtocol &p, const QString &ip) {
             // Without data the result is 2 and the outage flag is set. This is the default that
             // lets a board's update count as done when power goes off.
             const VelmoType::StructGetHalmSingleStatus s = p.getUpdateSingleStatus(ip);
             return s.result == 2 && s.errorCode == 0 && s.bIsOutage;
         },
         [](TestProtocol &p, const QString &ip) {
             // In an object without members the result is read as 0, not 2: the default of 2
             // belongs to a missing reply only.
             const VelmoType::StructGetHalmSingleStatus s = p.getUpdateSingleStatus(ip);
             return s.result == 0 && !s.bIsOutage;
         }},
        {"getToolStatus", [](TestProtocol &p, const QString &ip) { return !p.getToolStatus(ip).hasValue(); },
         [](TestProtocol &p, const QString &ip) {
             // Tells the two cases apart by the optional: no value without a reply, a value that
             // is an empty text for "{}".
             const COptional<QString> s = p.getToolStatus(ip);
             return s.hasValue() && s.value().isEmpty();
         }},
        {"postUpdateHalmFwAndXml", [](TestProtocol &p, const QString &ip) { return p.postUpdateHalmFwAndXml(ip, oneKey()).isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.postUpdateHalmFwAndXml(ip, oneKey()).isEmpty(); }},
        {"postUpdateHalmSingleFwAndXml",
         [](TestProtocol &p, const QString &ip) { return p.postUpdateHalmSingleFwAndXml(ip, single({}, 1)).isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.postUpdateHalmSingleFwAndXml(ip, single({}, 1)).isEmpty(); }},
        {"getXmlVersion", [](TestProtocol &p, const QString &ip) { return p.getXmlVersion(ip).isEmpty(); },
         [](TestProtocol &p, const QString &ip) { return p.getXmlVersion(ip).isEmpty(); }},
    };
    return list;
}

// Runs each row of the table against four ways of getting nothing usable, then against "{}".
TEST_F(MaintTest, EveryKindOfEmptyReplyGivesTheDefault)
{
    // Holds values that differ from the defaults. Sent with status 500 or 400, it shows that the
    // body of an error reply is not read: otherwise "success" or error code 7 would come through.
    const std::string full = R"({"result": "success", "toolVersion": "9", "missingFiles": ["x"], "errorCode": 7,)"
                             R"( "fwUpdateResult": [2], "version": ["1"]})";
    struct Kind {
        const char *name;
        QString ip;
        // Empty for the refused address, where no answer can be set; the loop then leaves the peer
        // without one.
        std::string fault;
    } kinds[] = {
        {"refused", kRefusingIp, ""},
        {"error status", kIp, replyFault("*", full, 500)},
        {"bad request", kIp, replyFault("*", full, 400)},
        {"empty body", kIp, R"({"empty": true})"},
    };
    for (const Kind &k : kinds) {
        peer.clearFaults();
        if (!k.fault.empty())
            peer.fault(k.fault);
        for (const Defaults &d : maintDefaults()) {
            bool isDefault = false;
            // At once: well before the shortest time-out (5000 ms) could have run out.
            EXPECT_LT(elapsedMs([&] { isDefault = d.emptyDefault(protocol, k.ip); }), 4500) << d.name;
            EXPECT_TRUE(isDefault) << d.name << " on " << k.name;
        }
    }
    // "{}" is a reply: read as one without members, which differs for the two status polls.
    peer.clearFaults();
    // The star answers every path, so one line serves the whole table.
    answer("*", "{}");
    for (const Defaults &d : maintDefaults())
        EXPECT_TRUE(d.braceValue(protocol, kIp)) << d.name << " on {}";
}

// No answer is set here, so both polls come back without data, and each leaves its own message in
// the log.
TEST_F(MaintTest, EmptySingleStatusCountsAsDoneAndSaysSo)
{
    // Starts collecting before the two polls, whose messages are checked afterwards.
    DeskTest::MessageCollector log;
    protocol.getUpdateHalmStatus(kIp);
    protocol.getUpdateSingleStatus(kIp);
    EXPECT_TRUE(log.contains("/update/Halm/status getReply  "));
    // The Chinese text says that the boards named in it lose power, so success is the default. It
    // is matched as it stands: a change of wording in the client has to be made here too.
    EXPECT_TRUE(log.contains("getUpdateSingleStatus get no data 如果 TarnBOX Tesk6UniIO Tarn26X UniIO 会断电 所以默认成功 "));
}

} // namespace
