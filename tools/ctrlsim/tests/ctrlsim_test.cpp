// The control-service simulator, spoken to over raw HTTP inside the virtual controller.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ctrlsim_control.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

// Sends one request to the service port and waits for its reply. A test that expects silence
// passes a short time-out, as the delay test does with 300 ms.
vc::HttpReply sim(const std::string& method, const std::string& target, const std::string& body = {},
                  vc::Millis timeout = 20000ms)
{
    return vc::request(method, target, body, timeout, ctrlsim::kServicePort);
}

// A text that does not parse leaves the document null, so callers check IsObject() before they
// read members.
rapidjson::Document json(const std::string& text)
{
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    return d;
}

// Writes members in their stored order without spaces, so a part of a reply can be compared as
// plain text.
std::string compact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// The tests talk to one simulator that is already running, so state, faults and the request log
// would leak from test to test. The reset before each one clears all three.
class CtrlSim : public ::testing::Test {
protected:
    void SetUp() override { ctl.reset(); }
    ctrlsim::Control ctl;
};

// The bodies are compared as exact text, so member order and number format are part of the check.
TEST_F(CtrlSim, ReadsTheBuiltInController)
{
    struct Case {
        std::string target, body;
    } cases[] = {
        {"/connection/state", R"({"value":"connected"})"},
        {"/properties/axis", R"({"axis":6})"},
        {"/properties/cabinetType", R"({"name":"Tarn162","power":"1000"})"},
        {"/properties/controllerType", R"({"name":"Halm5","controllerTypeExt":"","version":3})"},
        {"/settings/productInfo/controllerSn", R"({"SNcode":"CC2024000117"})"},
        {"/settings/controlMode", R"({"controlMode":"enable"})"},
        {"/interface/setAP", R"({"ssid":"VELMO-117","passWd":"velmo1234","enable":true,"busy":false})"},
    };
    for (const Case& c : cases) {
        vc::HttpReply r = sim("GET", c.target);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    rapidjson::Document versions = json(sim("GET", "/settings/version").body);
    ASSERT_TRUE(versions.IsObject());
    // Only the count is pinned here, not the version values.
    EXPECT_EQ(versions.MemberCount(), 16u);
    // The version route takes both methods and gives the same answer.
    EXPECT_EQ(sim("POST", "/settings/version", "").body, sim("GET", "/settings/version").body);
    EXPECT_EQ(sim("GET", "/no/such/route").status, 404);
    // The path exists for GET only; a known path with the wrong method is answered like an unknown
    // one.
    EXPECT_EQ(sim("POST", "/properties/axis", "{}").status, 404);
}

// The cases run in order on one state and build on each other. A refused write must read back what
// the case before it left: "off" is refused, so the mode stays "disable", and an empty SNcode
// leaves CC10. The cabinet number can be written under either of two member names. For the access
// point, ssid and passWd are both required, while a missing enable keeps the stored value.
TEST_F(CtrlSim, WritesChangeTheState)
{
    struct Case {
        std::string target, body, reply, readTarget, readBack;
    } cases[] = {
        {"/settings/controlMode", R"({"controlMode": "disable"})", R"({"status":true})", "/settings/controlMode",
         R"({"controlMode":"disable"})"},
        {"/settings/controlMode", R"({"controlMode": "off"})", R"({"status":false})", "/settings/controlMode",
         R"({"controlMode":"disable"})"},
        {"/settings/productInfo/controllerSn", R"({"SNcode": "CC9"})", R"({"status":true})",
         "/settings/productInfo/controllerSn", R"({"SNcode":"CC9"})"},
        {"/settings/productInfo/controllerSn", R"({"ControllCabinetSNCode": "CC10"})", R"({"status":true})",
         "/settings/productInfo/controllerSn", R"({"SNcode":"CC10"})"},
        {"/settings/productInfo/controllerSn", R"({"SNcode": ""})", R"({"status":false})",
         "/settings/productInfo/controllerSn", R"({"SNcode":"CC10"})"},
        {"/settings/productInfo/robotArmSn", R"({"RobotArmSNCode": "RA7"})", R"({"status":true})",
         "/settings/productInfo/hardwareInfo",
         R"({"ControllCabinetSNCode":"CC10","RobotArmSNCode":"RA7","RealArmSNCode":"RA2024000233"})"},
        {"/interface/setAP", R"({"ssid": "net", "passWd": "pw"})", R"({"status":true})", "/interface/setAP",
         R"({"ssid":"net","passWd":"pw","enable":true,"busy":false})"},
        {"/interface/setAP", R"({"ssid": "net2", "passWd": "pw2", "enable": false})", R"({"status":true})",
         "/interface/setAP", R"({"ssid":"net2","passWd":"pw2","enable":false,"busy":false})"},
        {"/interface/setAP", R"({"ssid": "net3"})", R"({"status":false})", "/interface/setAP",
         R"({"ssid":"net2","passWd":"pw2","enable":false,"busy":false})"},
        {"/interface/setAP", "not json", R"({"status":false})", "/interface/setAP",
         R"({"ssid":"net2","passWd":"pw2","enable":false,"busy":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim("POST", c.target, c.body).body, c.reply) << c.target << " " << c.body;
        EXPECT_EQ(sim("GET", c.readTarget).body, c.readBack) << c.target << " " << c.body;
    }

    // The cabinet is bound to RA7 now while RA2024000233 is attached: the clear leaves 0x1010.
    ctl.setState(R"({"exchange": {"alarms": [[0, 4112], [7]]}})");
    EXPECT_EQ(sim("POST", "/interface/clearAlarms", "").body, R"({"status":true})");
    // 4112 is 0x1010. The clear turns [7] into [0] but leaves 4112 in its place.
    EXPECT_NE(sim("GET", "/protocol/exchange").body.find(R"("alarms":[[0,4112],[0]])"), std::string::npos);

    // The process-data path keeps its brackets.
    EXPECT_EQ(sim("POST", "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", R"({"value": 1})").body,
              R"({"status":true})");
    // The value is stored under the part of the path after /operatePDO/, with no escaping of the
    // brackets.
    EXPECT_NE(ctl.state().find(R"("processData":{"m_GeneralIOParams/m_iGeneralIORxRev[5]":1})"), std::string::npos);
    // A number sent as text is refused.
    EXPECT_EQ(sim("POST", "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", R"({"value": "1"})").body,
              R"({"status":false})");

    ctl.reset();
    // The first case had set this to "disable", so the reset is seen to undo a written value.
    EXPECT_EQ(sim("GET", "/settings/controlMode").body, R"({"controlMode":"enable"})");
}

// Follows alarm 0x1010, written 4112 in JSON, through raising and clearing. Each case gives the
// alarms right after the state is set and again after a clear.
TEST_F(CtrlSim, SerialNumberAlarmFollowsTheSerialNumbers)
{
    // Returns "none" when the reply has no alarms, so a broken reply shows up as a plain mismatch
    // in the caller.
    auto alarms = [] {
        rapidjson::Document d = json(sim("GET", "/protocol/exchange").body);
        return d.IsObject() && d.HasMember("alarms") ? compact(d["alarms"]) : std::string("none");
    };
    auto clear = [] { EXPECT_EQ(sim("POST", "/interface/clearAlarms", "").body, R"({"status":true})"); };
    // With no zero in the table the alarm is added to the row, so [[5]] becomes [[5,4112]]; with
    // no row at all a new one is made, giving [[4112]].
    struct Case {
        std::string state, before, afterClear;
    } cases[] = {
        // Matching serial numbers: no alarm of its own, a clear zeroes everything.
        {R"({"exchange": {"alarms": [[0, 7]]}})", "[[0,7]]", "[[0,0]]"},
        // A different arm attached: 0x1010 takes the first free place and stays through a clear.
        {R"({"productInfo": {"RealArmSNCode": "RA9"}, "exchange": {"alarms": [[0, 7], [3]]}})", "[[4112,7],[3]]",
         "[[4112,0],[0]]"},
        {R"({"productInfo": {"RealArmSNCode": "RA9"}, "exchange": {"alarms": [[5]]}})", "[[5,4112]]", "[[0,4112]]"},
        {R"({"productInfo": {"RealArmSNCode": "RA9"}, "exchange": {"alarms": []}})", "[[4112]]", "[[4112]]"},
        // A sticky code outlives the clear even once the serial numbers agree.
        {R"({"exchange": {"alarms": [[4112, 6]], "stickyAlarms": [4112]}})", "[[4112,6]]", "[[4112,0]]"},
    };
    for (const Case& c : cases) {
        // setState merges, so without this reset the RA9 of one case would still be attached in
        // the next.
        ctl.reset();
        ctl.setState(c.state);
        EXPECT_EQ(alarms(), c.before) << c.state;
        clear();
        EXPECT_EQ(alarms(), c.afterClear) << c.state;
    }

    // Binding the attached arm lets the next clear remove the alarm.
    ctl.reset();
    ctl.setState(R"({"productInfo": {"RealArmSNCode": "RA9"}})");
    EXPECT_EQ(alarms(), "[[4112,0]]");
    EXPECT_EQ(sim("POST", "/settings/productInfo/robotArmSn", R"({"RobotArmSNCode": "RA9"})").body, R"({"status":true})");
    // Making the numbers agree does not remove the alarm by itself; it stays until the clear
    // below.
    EXPECT_EQ(alarms(), "[[4112,0]]");
    clear();
    EXPECT_EQ(alarms(), "[[0,0]]");
}

// A null enable in the state stands for a controller that does not report the member: it is left
// out of the reply, which is not the same as false. A write without enable must still succeed and
// must not bring the member back.
TEST_F(CtrlSim, AccessPointWithoutEnable)
{
    ctl.setState(R"({"wifi": {"enable": null}})");
    EXPECT_EQ(sim("GET", "/interface/setAP").body, R"({"ssid":"VELMO-117","passWd":"velmo1234","busy":false})");
    EXPECT_EQ(sim("POST", "/interface/setAP", R"({"ssid": "net", "passWd": "velmo1234"})").body, R"({"status":true})");
    EXPECT_EQ(sim("GET", "/interface/setAP").body, R"({"ssid":"net","passWd":"velmo1234","busy":false})");
}

// Servo access takes two steps: a POST starts a job and says only whether it was accepted, and
// GETs then fetch the result. Reading and writing each have their own job.
TEST_F(CtrlSim, ServoParametersJointByJoint)
{
    EXPECT_EQ(sim("GET", "/settings/readServoParams").body, R"({"status":false,"body":[]})");
    // Two GETs will come back empty before the result. "echo" returns keys as they were sent, here
    // with the capital A of addr200A05, and itemFailFailsAll turns the overall status false as
    // soon as one item fails.
    ctl.setState(R"({"servo": {"pendingGets": 2, "replyKeys": "echo", "itemFailFailsAll": true}})");
    const std::string read =
        R"({"body": [{"servoNum": "J2", "key": "addr200A05"}, {"servoNum": "J7", "key": "addr200a05"},
                     {"servoNum": "J1", "key": "addr9999"}, {"servoNum": "J1", "key": "addrzz0105"}]})";
    // Accepted although three of the four items cannot be read; J7, for one, does not exist on six
    // axes. Such failures show only in the result, each with value 0 and status false.
    EXPECT_EQ(sim("POST", "/settings/readServoParams", read).body, R"({"status":true})");
    EXPECT_EQ(sim("POST", "/settings/readServoParams", read).body, R"({"status":false})");  // busy
    for (int i = 0; i < 2; ++i) {
        vc::HttpReply pending = sim("GET", "/settings/readServoParams");
        EXPECT_EQ(pending.status, 200);
        EXPECT_EQ(pending.body, "");
    }
    const std::string result =
        R"({"status":false,"body":[{"servoNum":"J2","key":"addr200A05","value":121,"status":true},)"
        R"({"servoNum":"J7","key":"addr200a05","value":0,"status":false},)"
        R"({"servoNum":"J1","key":"addr9999","value":0,"status":false},)"
        R"({"servoNum":"J1","key":"addrzz0105","value":0,"status":false}]})";
    EXPECT_EQ(sim("GET", "/settings/readServoParams").body, result);
    // Fetching does not use the result up; it stays until another job replaces it.
    EXPECT_EQ(sim("GET", "/settings/readServoParams").body, result);  // kept

    // Merged into the servo settings, so "echo" and itemFailFailsAll from above still hold for the
    // write.
    ctl.setState(R"({"servo": {"pendingGets": 0}})");
    EXPECT_EQ(sim("POST", "/settings/modifyServoParams",
                  R"({"src": "httpClient", "body": [{"servoNum": "J2", "key": "addr200a05", "value": 7.5}]})")
                  .body,
              R"({"status":true})");
    EXPECT_EQ(sim("GET", "/settings/modifyServoParams").body,
              R"({"status":true,"body":[{"servoNum":"J2","key":"addr200a05","status":true}]})");
    EXPECT_EQ(sim("POST", "/settings/modifyServoParams", R"({"body": []})").body, R"({"status":false})");  // no src
    // A new read job is needed to see the written 7.5, since the old result is a finished text.
    // The value also shows that fractions are stored unrounded.
    sim("POST", "/settings/readServoParams", R"({"body": [{"servoNum": "J2", "key": "addr200a05"}]})");
    EXPECT_EQ(sim("GET", "/settings/readServoParams").body,
              R"({"status":true,"body":[{"servoNum":"J2","key":"addr200a05","value":7.5,"status":true}]})");
}

// With addressing "j1" the joints are reached through J1 and the key picks the joint: addr20 is
// J1, addr21 is J2 and so on. So addr220A05 reads J3's addr200a05, 122, and addr260105 reads J7's
// addr200105, 46. addr270105 would be an eighth joint on a seven-axis arm and fails, as does
// naming J3 directly.
TEST_F(CtrlSim, ServoParametersThroughJ1)
{
    ctl.setState(R"({"axis": 7, "servo": {"addressing": "j1", "replyKeys": "echo", "itemFailFailsAll": true}})");
    sim("POST", "/settings/readServoParams",
        R"({"body": [{"servoNum": "J1", "key": "addr220A05"}, {"servoNum": "J1", "key": "addr260105"},
                     {"servoNum": "J3", "key": "addr200a05"}, {"servoNum": "J1", "key": "addr270105"}]})");
    EXPECT_EQ(sim("GET", "/settings/readServoParams").body,
              R"({"status":false,"body":[{"servoNum":"J1","key":"addr220A05","value":122,"status":true},)"
              R"({"servoNum":"J1","key":"addr260105","value":46,"status":true},)"
              R"({"servoNum":"J3","key":"addr200a05","value":0,"status":false},)"
              R"({"servoNum":"J1","key":"addr270105","value":0,"status":false}]})");
}

// Runs with the default reply settings: keys come back in lower case, and the overall status stays
// true although single items fail. Refusals match a joint and key together without regard to case,
// so ADDR200A05 is refused on J2 while addr200A05 on J3 is served.
TEST_F(CtrlSim, ServoRepliesCarryLowerCaseKeysAndRefusedItems)
{
    ctl.setState(R"({"servo": {"refuse": {"J2": ["addr200A05"], "J3": ["addr200105"]}}})");
    struct Case {
        const char* path;
        std::string body, result;
    } cases[] = {
        {"/settings/readServoParams",
         R"({"body": [{"servoNum": "J2", "key": "ADDR200A05"}, {"servoNum": "J2", "key": "addr200105"},
                      {"servoNum": "J3", "key": "addr200A05"}, {"servoNum": "J1", "key": "addrzz0105"}]})",
         R"({"status":true,"body":[{"servoNum":"J2","key":"addr200a05","value":0,"status":false},)"
         R"({"servoNum":"J2","key":"addr200105","value":41,"status":true},)"
         R"({"servoNum":"J3","key":"addr200a05","value":122,"status":true},)"
         R"({"servoNum":"J1","key":"addrzz0105","value":0,"status":false}]})"},
        {"/settings/modifyServoParams",
         R"({"src": "httpClient", "body": [{"servoNum": "J3", "key": "addr200105", "value": 5},
                                          {"servoNum": "J3", "key": "addr200A05", "value": 6}]})",
         R"({"status":true,"body":[{"servoNum":"J3","key":"addr200105","status":false},)"
         R"({"servoNum":"J3","key":"addr200a05","status":true}]})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim("POST", c.path, c.body).body, R"({"status":true})") << c.path;
        // The default has no pending GETs, so the first one already carries the result.
        EXPECT_EQ(sim("GET", c.path).body, c.result) << c.path;
    }
    // The refused write left the store as it was; the other one landed.
    ctl.setState(R"({"servo": {"refuse": {"J3": []}}})");
    // J3's refusals were emptied first because a refused key cannot be read either. The merge
    // replaces the array as a whole.
    sim("POST", "/settings/readServoParams",
        R"({"body": [{"servoNum": "J3", "key": "addr200105"}, {"servoNum": "J3", "key": "addr200a05"}]})");
    rapidjson::Document stored = json(sim("GET", "/settings/readServoParams").body);
    ASSERT_TRUE(stored.IsObject());
    // 42 is the built-in value; the refused write had tried to store 5.
    EXPECT_EQ(stored["body"][0]["value"].GetInt(), 42);
    EXPECT_EQ(stored["body"][1]["value"].GetInt(), 6);
}

// Scripts four kinds of fault, uses them up in order, and then checks the log. The indices into
// seen follow the order of the requests: 0 and 1 axis, 2 and 3 version, 4 and 5 exchange, 6 and 7
// connection state.
TEST_F(CtrlSim, ScriptedFaultsAndRecording)
{
    ctl.fault(R"([{"method": "GET", "path": "/properties/axis", "status": 500, "body": "{\"axis\":7}", "times": 1},
                  {"path": "/settings/version", "empty": true},
                  {"path": "/protocol/exchange", "close": true, "times": 1},
                  {"path": "/connection/state", "delayMs": 1500, "times": 2}])");
    vc::HttpReply error = sim("GET", "/properties/axis");
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(error.body, R"({"axis":7})");
    EXPECT_EQ(sim("GET", "/properties/axis").body, R"({"axis":6})");  // used up

    // This fault names no method and no times, so it matches GET and POST alike and does not run
    // out.
    for (const char* method : {"GET", "POST"}) {
        vc::HttpReply empty = sim(method, "/settings/version", "{}");
        EXPECT_TRUE(empty.replied);
        EXPECT_EQ(empty.status, 200);
        EXPECT_EQ(empty.body, "");
    }
    vc::HttpReply closed = sim("GET", "/protocol/exchange");
    // Two separate facts are checked: no reply came, and the connection was closed rather than
    // left open until the time-out.
    EXPECT_FALSE(closed.replied);
    EXPECT_TRUE(closed.closed);
    EXPECT_TRUE(sim("GET", "/protocol/exchange").replied);

    // Past the caller's time-out nothing has come; then the delayed answer is the model's.
    vc::Connection slow(ctrlsim::kServicePort);
    // Sent but not read yet, so it waits out its 1500 ms while the next request is made. Together
    // the two use up the fault's two times.
    ASSERT_TRUE(slow.send(vc::buildRequest("GET", "/connection/state")));
    EXPECT_FALSE(sim("GET", "/connection/state", {}, 300ms).replied);
    vc::HttpReply late = slow.read(20000ms);
    EXPECT_TRUE(late.replied);
    EXPECT_EQ(late.body, R"({"value":"connected"})");

    std::vector<ctrlsim::Request> seen = ctl.requests();
    // Counts all requests made above, including the dropped one and the one whose caller gave up.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].fault, "reply");
    EXPECT_EQ(seen[1].fault, "");
    EXPECT_EQ(seen[3].method, "POST");
    EXPECT_EQ(seen[3].body, "{}");
    EXPECT_EQ(seen[3].header("Content-Length"), "2");
    EXPECT_EQ(seen[4].fault, "close");
    EXPECT_EQ(seen[6].fault, "delay");
    // The log is in order of arrival, and the stamps are taken on arrival, not when the delayed
    // answer goes out.
    EXPECT_GE(seen[7].atMs, seen[6].atMs);

    ctl.clearRequests();
    // The escapes must reach the log undecoded in uri, while path loses the query.
    sim("GET", "/connection/state?x=%5B1%5D");
    seen = ctl.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].uri, "/connection/state?x=%5B1%5D");
    EXPECT_EQ(seen[0].path, "/connection/state");
}

// Starts simulator processes of its own instead of using the shared one, so it needs no fixture
// and no reset.
TEST(CtrlSimProgram, ProfilesAndBadStarts)
{
    // A profile merges over the built-in controller.
    const std::string profile = std::string(CTRLSIM_PROFILES) + "/tarn26x-7axis-j1.json";
    // Each of these starts must end by itself. Status 2 stands for arguments that make no sense,
    // such as port 70000 above the limit of 65535; status 1 is for a start that fails on its
    // surroundings.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--profile", "/nonexistent.json"}, 1, "cannot read the profile"},
        {{"--port", "70000"}, 2, "usage"},
        {{"--port", "22000", "--control-port", "22109"}, 1, "cannot listen"},  // taken by the running one
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{CTRLSIM_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        vc::RunResult r = vc::run(argv);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Valid JSON, but an array, so the refusal comes from the object check and not from the
    // parser.
    vc::writeFile("/tmp/bad-profile.json", "[1, 2]");
    vc::RunResult bad = vc::run({CTRLSIM_BIN, "--profile", "/tmp/bad-profile.json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("not a JSON object"), std::string::npos) << bad.output;

    // The subshell puts the simulator in the background and writes its process id to a file, so
    // the call returns at once. Ports 22010 and 22110 keep it apart from the one already running.
    vc::RunResult started = vc::shell(std::string("(") + CTRLSIM_BIN + " --port 22010 --control-port 22110 --profile " +
                                      profile + " >/tmp/p.log 2>&1 & echo $! >/tmp/p.pid)");
    ASSERT_EQ(started.status, 0);
    // The status above says only that the shell did its part; the ports may not be open yet, so
    // this asks until a reply comes.
    ASSERT_TRUE(vc::waitUntil([] { return vc::request("GET", "/properties/axis", {}, 500ms, 22010).replied; }));
    EXPECT_EQ(vc::request("GET", "/properties/axis", {}, 20000ms, 22010).body, R"({"axis":7})");
    EXPECT_EQ(vc::request("GET", "/properties/controllerType", {}, 20000ms, 22010).body,
              R"({"name":"Halm7","controllerTypeExt":"Halm7A-IS","version":4})");
    // Reset goes back to the profile, not to the built-in controller.
    ctrlsim::Control other(22110);
    // Axis 6 is also what the built-in controller has, so reading 7 after the reset can only come
    // from the profile.
    other.setState(R"({"axis": 6})");
    other.reset();
    EXPECT_EQ(vc::request("GET", "/properties/axis", {}, 20000ms, 22010).body, R"({"axis":7})");
    // kill sends SIGTERM, which ends the simulator's run().
    vc::shell("kill $(cat /tmp/p.pid)");
}

}  // namespace
