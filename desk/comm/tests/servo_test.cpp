// Servo parameter calls: address rewriting, the post-then-poll protocol and its round trip
// through the simulator's parameter store.
#include "CommTestSupport.h"
#include "CommonData.h"
#include "ServoAddress.h"

#include <QTimer>
#include <QVector>

namespace {

using VelmoType::StructServoParam;
using VelmoType::StructSettingsServoParams;

// Checks the servo parameter calls at two levels. Two table tests call the address rewriting
// directly; the rest send requests through the protocol object to the simulator and compare the
// requests it saw and the results that come back. A call is a POST followed by a fetch that
// repeats its GET while the reply is pending. The axis count in CommonData and the rewrite setting
// of the protocol decide whether joints are addressed through J1, so a seven-axis test sets both,
// together with the matching simulator state, before its first POST.
class ServoTest : public CommTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the axis count goes back to 6. The count is held by
        // CommonData and not by the fixture, so a test that raised it to 7 would otherwise pass it
        // on to the next test in the same process.
        CommTest::SetUp();
        CommonData::setAxisCount(6);
    }
    static StructSettingsServoParams request(std::initializer_list<StructServoParam> items)
    {
        StructSettingsServoParams p;
        // The source name shows up in the body of a modify request; the body of a read request
        // leaves it out.
        p.src = QStringLiteral("httpClient");
        p.servoParams = items;
        return p;
    }
    // A read needs no value, so it defaults to 0, and the read request body does not carry it.
    static StructServoParam item(const char *joint, const char *key, double value = 0)
    {
        StructServoParam p;
        p.servoNum = joint;
        p.key = key;
        p.value = value;
        return p;
    }
    // Each test gets a new object with the fixture, so recorded waits, the hook counter and the
    // rewrite setting start fresh. Within one test they add up unless they are cleared.
    TestProtocol protocol;
};

// The joint number moves into the two hex digits after the prefix: J3 adds 2, so 20 becomes 22,
// and J7 adds 6, giving 26. Joint names are matched without regard to case or outer blanks, the
// prefix keeps its case and the digits come out in upper case, even for J1. With six axes, a joint
// outside J1 to J7, a wrong prefix, a short key or digits that are not hex, both strings must stay
// exactly as they were.
TEST_F(ServoTest, RequestItemsAreRewrittenToJ1)
{
    struct Case {
        int axes;
        QString joint, key, sentJoint, sentKey;
    } cases[] = {
        {7, "J3", "addr200A05", "J1", "addr220A05"},
        {7, " j3 ", "addr200A05", "J1", "addr220A05"},
        {7, "J1", "addr200a05", "J1", "addr200A05"},
        {7, "J7", "addr200105", "J1", "addr260105"},
        {7, "J2", "ADDR200105", "J1", "ADDR210105"},
        {7, "J8", "addr200105", "J8", "addr200105"},
        {6, "J7", "addr200105", "J7", "addr200105"},
        {7, "J0", "addr200105", "J0", "addr200105"},
        {7, "J", "addr200105", "J", "addr200105"},
        {7, "X3", "addr200105", "X3", "addr200105"},
        {7, "J3a", "addr200105", "J3a", "addr200105"},
        {7, "J3", "addrZZZZ05", "J3", "addrZZZZ05"},
        {7, "J3", "addr05", "J3", "addr05"},
        {7, "J3", "adr2001055", "J3", "adr2001055"},
    };
    for (const Case &c : cases) {
        CommonData::setAxisCount(c.axes);
        QString joint = c.joint, key = c.key;
        ServoAddress::applySpecialHandleForRequest(joint, key);
        EXPECT_EQ(joint, c.sentJoint) << c.joint << " " << c.key;
        EXPECT_EQ(key, c.sentKey) << c.joint << " " << c.key;
    }
}

// The way back takes the joint from the address and not from the joint named in the reply: 22
// gives J3, and J2 with 20 gives J1. A rewritten key comes out in lower case, prefix included, so
// a round trip does not keep the caller's spelling. Digits below 20, such as 1F, digits that are
// not hex and a six-axis controller leave the item alone.
TEST_F(ServoTest, ResultItemsAreRewrittenBack)
{
    struct Case {
        int axes;
        QString joint, key, gotJoint, gotKey;
    } cases[] = {
        {7, "J1", "addr220A05", "J3", "addr200a05"},
        {7, "J2", "addr200105", "J1", "addr200105"},
        {7, "J1", "ADDR260105", "J7", "addr200105"},
        {7, "J1", "addr1F0105", "J1", "addr1F0105"},
        {6, "J1", "addr260105", "J1", "addr260105"},
        {7, "J1", "addrXY0105", "J1", "addrXY0105"},
    };
    for (const Case &c : cases) {
        CommonData::setAxisCount(c.axes);
        QString joint = c.joint, key = c.key;
        ServoAddress::applySpecialHandleForResult(joint, key);
        EXPECT_EQ(joint, c.gotJoint) << c.joint << " " << c.key;
        EXPECT_EQ(key, c.gotKey) << c.joint << " " << c.key;
    }
}

TEST_F(ServoTest, ReadAndWriteRequestBodies)
{
    const StructSettingsServoParams write = request({item("J2", "addr200a05", 7.5)});
    EXPECT_TRUE(protocol.postSettingsModifyServoParams(kIp, write));
    EXPECT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J2", "addr200a05"), item("J3", "addr200105")})));
    const std::vector<ctrlsim::Request> seen = sim.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].uri, "/settings/modifyServoParams");
    // The bodies are compared byte for byte, including the indentation, the alphabetical order of
    // the keys and the final line break.
    EXPECT_EQ(body(seen[0]), "{\n    \"body\": [\n        {\n            \"key\": \"addr200a05\",\n"
                             "            \"servoNum\": \"J2\",\n            \"value\": 7.5\n        }\n    ],\n"
                             "    \"src\": \"httpClient\"\n}\n");
    EXPECT_EQ(seen[1].uri, "/settings/readServoParams");
    // The read body consists of the item list alone: neither the source nor the values are sent.
    EXPECT_EQ(body(seen[1]), "{\n    \"body\": [\n        {\n            \"key\": \"addr200a05\",\n"
                             "            \"servoNum\": \"J2\"\n        },\n        {\n"
                             "            \"key\": \"addr200105\",\n            \"servoNum\": \"J3\"\n        }\n"
                             "    ]\n}\n");
    // The caller's list is left as it was.
    EXPECT_EQ(write.servoParams.first().key, "addr200a05");
}

TEST_F(ServoTest, RoundTripJointByJoint)
{
    ASSERT_TRUE(protocol.postSettingsModifyServoParams(kIp, request({item("J4", "addr200a05", 300)})));
    VelmoType::StructSettingsServoParamsResult written = protocol.getSettingsModifyServoParams(kIp);
    EXPECT_TRUE(written.status);
    ASSERT_EQ(written.servoParams.size(), 1);
    EXPECT_EQ(written.servoParams[0].servoNum, "J4");
    EXPECT_TRUE(written.servoParams[0].status);
    // The result of a write confirms the item but reports 0 for its value. The 300 that was
    // written is only seen by the read below.
    EXPECT_EQ(written.servoParams[0].value, 0.0);

    ASSERT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J4", "addr200a05"), item("J1", "addr200105")})));
    VelmoType::StructSettingsServoParamsResult read = protocol.getSettingsReadServoParams(kIp);
    EXPECT_TRUE(read.status);
    ASSERT_EQ(read.servoParams.size(), 2);
    EXPECT_EQ(read.servoParams[0].value, 300.0);
    EXPECT_EQ(read.servoParams[1].value, 40.0);
    // Both fetches were answered by their first GET, so no wait was asked for.
    EXPECT_TRUE(protocol.waits.isEmpty());
}

TEST_F(ServoTest, RoundTripThroughJ1WhenTheScriptAsks)
{
    // The simulator must be set to J1 addressing as well, since the rewritten items only reach its
    // drives that way.
    sim.setState(R"({"axis": 7, "servo": {"addressing": "j1", "replyKeys": "echo", "itemFailFailsAll": true}})");
    CommonData::setAxisCount(7);
    protocol.rewrite = COptional<bool>(true);
    ASSERT_TRUE(protocol.postSettingsModifyServoParams(kIp, request({item("J7", "addr200105", 99)})));
    EXPECT_TRUE(protocol.getSettingsModifyServoParams(kIp).status);
    ASSERT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J3", "addr200A05"), item("J7", "addr200105")})));
    const VelmoType::StructSettingsServoParamsResult read = protocol.getSettingsReadServoParams(kIp);
    EXPECT_TRUE(read.status);
    ASSERT_EQ(read.servoParams.size(), 2);
    // The request said addr200A05; the lower-case key shows that the item went through the
    // rewriting in both directions.
    EXPECT_EQ(read.servoParams[0].servoNum + "/" + read.servoParams[0].key, "J3/addr200a05");
    EXPECT_EQ(read.servoParams[0].value, 122.0);
    EXPECT_EQ(read.servoParams[1].servoNum + "/" + read.servoParams[1].key, "J7/addr200105");
    // The 99 was written as J1 with addr260105 and is read from the same place, so it proves that
    // write and read shift J7 alike.
    EXPECT_EQ(read.servoParams[1].value, 99.0);
    // Index 2 is the read POST, after the POST and the GET of the write. J3 must have left as J1
    // with 20 + 2 = 22 in the address.
    EXPECT_NE(sim.requests()[2].body.find("\"key\": \"addr220A05\",\n            \"servoNum\": \"J1\""),
              std::string::npos);
    EXPECT_EQ(protocol.hookQuestions, 4);  // once per post and once per fetch

    // Without the script's word the same items miss the drives reached through J1.
    protocol.rewrite = COptional<bool>();
    ASSERT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J3", "addr200A05")})));
    const VelmoType::StructSettingsServoParamsResult direct = protocol.getSettingsReadServoParams(kIp);
    EXPECT_FALSE(direct.status);
    ASSERT_EQ(direct.servoParams.size(), 1);
    // The key keeps its upper-case A here because neither direction touched it.
    EXPECT_EQ(direct.servoParams[0].servoNum + "/" + direct.servoParams[0].key, "J3/addr200A05");
    EXPECT_FALSE(direct.servoParams[0].status);
}

// The fetch stops at the first reply that is not pending or after the fifth GET. With 4 pending
// replies the fifth GET still brings the item; with 5 the fetch gives up with status false and an
// empty list.
TEST_F(ServoTest, FetchPollsUpToFiveTimes)
{
    struct Case {
        int pendingGets;
        int gets;
        bool status;
        int items;
    } cases[] = {{2, 3, true, 1}, {4, 5, true, 1}, {5, 5, false, 0}, {9, 5, false, 0}};
    for (const Case &c : cases) {
        // The reset starts the request count afresh, so each case sees only its own POST and GETs:
        // 2 pending replies make 1 + 3 = 4 requests.
        sim.reset();
        sim.setState("{\"servo\": {\"pendingGets\": " + std::to_string(c.pendingGets) + "}}");
        // The protocol object serves all cases, so the waits of the previous one have to go before
        // the lists are compared.
        protocol.waits.clear();
        ASSERT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J1", "addr200101")})));
        const VelmoType::StructSettingsServoParamsResult r = protocol.getSettingsReadServoParams(kIp);
        EXPECT_EQ(r.status, c.status) << c.pendingGets;
        EXPECT_EQ(r.servoParams.size(), c.items) << c.pendingGets;
        EXPECT_EQ(sim.requests().size(), 1u + c.gets) << c.pendingGets;
        // a wait between two GETs, none after the last
        EXPECT_EQ(protocol.waits, QVector<int>(c.gets - 1, 5000).toList()) << c.pendingGets;
    }
}

// One pending reply forces exactly one wait, made real here at 300 ms. The 50 ms timer can only
// fire inside the fetch if events are processed there; a wait that blocked the thread would leave
// the flag false.
TEST_F(ServoTest, TheWaitBetweenPollsKeepsEventsRunning)
{
    sim.setState(R"({"servo": {"pendingGets": 1}})");
    protocol.realWaitMs = 300;
    ASSERT_TRUE(protocol.postSettingsReadServoParams(kIp, request({item("J1", "addr200101")})));
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    VelmoType::StructSettingsServoParamsResult r;
    const qint64 took = elapsedMs([&] { r = protocol.getSettingsReadServoParams(kIp); });
    EXPECT_TRUE(fired);
    EXPECT_GE(took, 300);
    EXPECT_TRUE(r.status);
}

// Malformed replies must give a result and not an error: a value sent as text reads as 0, an array
// entry that is no object becomes an empty item, and a body that is no array gives no items.
// Status false keeps the items that came with it, while a reply that is no JSON object counts as
// status false.
TEST_F(ServoTest, ResultRepliesAreReadLeniently)
{
    struct Case {
        std::string reply;
        bool status;
        QList<QPair<QString, double>> items;  // key and value
    } cases[] = {
        {R"({"status": true, "body": [{"servoNum": "J1", "key": "addr200101", "value": "12", "status": true}]})", true,
         {{"addr200101", 0.0}}},
        {R"({"status": false, "body": [{"key": "a", "value": 1}, {"key": "b", "value": 2.5}]})", false,
         {{"a", 1.0}, {"b", 2.5}}},
        {R"({"status": true, "body": [7]})", true, {{"", 0.0}}},
        {R"({"status": true, "body": {"key": "a"}})", true, {}},
        {R"([{"status": true}])", false, {}},
        {"busy", false, {}},
    };
    for (const Case &c : cases) {
        // The fault of the previous case is removed first, so that each GET gets the reply of its
        // own case.
        sim.clearFaults();
        sim.fault(replyFault("/settings/readServoParams", c.reply));
        const VelmoType::StructSettingsServoParamsResult r = protocol.getSettingsReadServoParams(kIp);
        EXPECT_EQ(r.status, c.status) << c.reply;
        QList<QPair<QString, double>> items;
        for (const StructServoParam &p : r.servoParams)
            items.append(qMakePair(p.key, p.value));
        EXPECT_EQ(items, c.items) << c.reply;
    }
    EXPECT_TRUE(protocol.waits.isEmpty());  // a non-empty reply ends the polling, whatever it holds
}

TEST_F(ServoTest, ManufacturerAndMotorCodes)
{
    // Joint by joint on six axes.
    QMap<QString, VelmoType::StructServoValue> codes = protocol.getReadServoValueDianjixinghao(kIp);
    ASSERT_EQ(codes.keys(), (QStringList{"J1", "J2", "J3", "J4", "J5", "J6"}));
    EXPECT_EQ(codes["J4"].jointId, 4);
    EXPECT_EQ(codes["J4"].changjia, 1);
    EXPECT_EQ(codes["J4"].dianji, 2);
    // This call does POST and fetch in one go and asks for a single 6000 ms wait, although the
    // first GET already has the answer.
    EXPECT_EQ(protocol.waits, QList<int>{6000});

    // Through J1 on seven axes.
    sim.reset();
    sim.setState(R"({"axis": 7, "servo": {"addressing": "j1"}})");
    CommonData::setAxisCount(7);
    protocol.rewrite = COptional<bool>(true);
    codes = protocol.getReadServoValueDianjixinghao(kIp);
    ASSERT_EQ(codes.size(), 7);
    EXPECT_EQ(codes["J7"].changjia, 2);
    EXPECT_EQ(codes["J7"].dianji, 5);
    // J7 is the seventh joint, so its address carries 20 + 6 = 26 and goes out under J1.
    EXPECT_NE(sim.requests()[0].body.find("\"key\": \"addr260102\",\n            \"servoNum\": \"J1\""),
              std::string::npos);

    // A refused request is not polled; a result with status false gives nothing.
    sim.reset();
    sim.fault(replyFault("/settings/readServoParams", R"({"status": false})", 200, 1));
    EXPECT_TRUE(protocol.getReadServoValueDianjixinghao(kIp).isEmpty());
    EXPECT_EQ(sim.requests().size(), 1u);
    // This fault answers the GET alone, so the POST goes through. The item in the reply is dropped
    // because of the overall status, unlike in the plain fetch, which hands such items on.
    sim.fault(R"({"method": "GET", "path": "/settings/readServoParams", "body": "{\"status\": false, \"body\": [{\"servoNum\": \"J1\", \"key\": \"addr200101\", \"value\": 3}]}"})");
    EXPECT_TRUE(protocol.getReadServoValueDianjixinghao(kIp).isEmpty());
}

} // namespace
