// Calls to the control service (port 22000), servo parameters included, against the simulator.
#include "CommTestSupport.h"
#include "CommonData.h"
#include "ServoAddress.h"

#include <QFile>

#include <functional>

namespace {

using Call = std::function<void(TestProtocol &)>;
using IsDefault = std::function<bool(TestProtocol &, const QString &ip)>;

// Each test gets a new protocol client, built with the fixture and so before SetUp changes the
// working folder. Its waits list therefore starts empty, which the poll count further down relies
// on.
class ControlTest : public CommTest {
protected:
    void SetUp() override
    {
        CommTest::SetUp();
        // Set for every test through a static call, so that an axis count chosen by another test
        // does not carry over.
        CommonData::setAxisCount(6);
    }
    TestProtocol protocol;
};

// Returns the text as it is and formats nothing. It marks expected bodies written in Qt's indented
// JSON layout: four spaces, keys in sorted order and a newline at the end. The comparison is byte
// for byte, so "passWd" must stand before "ssid" whatever order the fields were set in.
QByteArray indented(const char *text) { return QByteArray(text); }

// Looks at the calls from the simulator's side: what they return is ignored here, and only the
// recorded method, path, body and content type are compared. Replies are covered by the tests that
// follow.
TEST_F(ControlTest, EachCallSendsItsRequest)
{
    VelmoType::WifiConfig wifi;
    wifi.ssid = "a";
    wifi.passWd = "b";
    // The two settings differ only in the enable flag. With hasEnable left alone the body has two
    // keys; with it set the body also carries "enable", even though its value is false. So
    // hasEnable, and not the value, decides whether the key is sent.
    VelmoType::WifiConfig wifiEnable = wifi;
    wifiEnable.hasEnable = true;
    wifiEnable.enable = false;
    ControllerSnData cabinetSn;
    cabinetSn.ControllCabinetSNCode = "CC1";
    V3ControllerSnData v3Sn;
    v3Sn.SNcode = "CC2";
    RobotArmSnData armSn;
    armSn.RobotArmSNCode = "RA1";
    // Some calls capture the settings above by reference, so those objects must live until the
    // loop has run. The two controller serial number calls share one path and differ only in the
    // key they send, "ControllCabinetSNCode" or "SNcode".
    struct Case {
        Call call;
        std::string method, uri;
        QByteArray body;
    } cases[] = {
        {[](TestProtocol &p) { p.getConnectionState(kIp); }, "GET", "/connection/state", ""},
        {[](TestProtocol &p) { p.getSettingsVersion(kIp); }, "GET", "/settings/version", ""},
        {[](TestProtocol &p) { p.postSettingsVersion(kIp, ""); }, "POST", "/settings/version", ""},
        {[](TestProtocol &p) { p.postSettingsVersion(kIp, "{\"as\": \"is\"}"); }, "POST", "/settings/version",
         "{\"as\": \"is\"}"},
        {[](TestProtocol &p) { p.getPropertiesAxis(kIp); }, "GET", "/properties/axis", ""},
        {[](TestProtocol &p) { p.getControllerType(kIp); }, "GET", "/properties/controllerType", ""},
        {[](TestProtocol &p) { p.getPropertiesCabinetType(kIp); }, "GET", "/properties/cabinetType", ""},
        {[](TestProtocol &p) { p.postSettingsControlMode(kIp, "disable"); }, "POST", "/settings/controlMode",
         indented("{\n    \"controlMode\": \"disable\"\n}\n")},
        {[](TestProtocol &p) { p.getSettingsControlMode(kIp); }, "GET", "/settings/controlMode", ""},
        {[](TestProtocol &p) { p.getSettingsProductInfoHardwareInfo(kIp); }, "GET",
         "/settings/productInfo/hardwareInfo", ""},
        {[](TestProtocol &p) { p.getSettingsProductInfoControllerSn(kIp, 5000); }, "GET",
         "/settings/productInfo/controllerSn", ""},
        {[&](TestProtocol &p) { p.postSettingsProductInfoControllerSn(kIp, cabinetSn, 5000); }, "POST",
         "/settings/productInfo/controllerSn", indented("{\n    \"ControllCabinetSNCode\": \"CC1\"\n}\n")},
        {[&](TestProtocol &p) { p.postV3SettingsProductInfoControllerSn(kIp, v3Sn, 5000); }, "POST",
         "/settings/productInfo/controllerSn", indented("{\n    \"SNcode\": \"CC2\"\n}\n")},
        {[&](TestProtocol &p) { p.postSettingsProductInfoRobotArmSn(kIp, armSn, 10000); }, "POST",
         "/settings/productInfo/robotArmSn", indented("{\n    \"RobotArmSNCode\": \"RA1\"\n}\n")},
        {[](TestProtocol &p) { p.postInterfaceClearAlarms(kIp, 5000); }, "POST", "/interface/clearAlarms", ""},
        {[](TestProtocol &p) { p.getInterfaceWifiConfig(kIp, 5000); }, "GET", "/interface/setAP", ""},
        {[&](TestProtocol &p) { p.postInterfaceWifiConfig(kIp, wifi, 5000); }, "POST", "/interface/setAP",
         indented("{\n    \"passWd\": \"b\",\n    \"ssid\": \"a\"\n}\n")},
        {[&](TestProtocol &p) { p.postInterfaceWifiConfig(kIp, wifiEnable, 5000); }, "POST", "/interface/setAP",
         indented("{\n    \"enable\": false,\n    \"passWd\": \"b\",\n    \"ssid\": \"a\"\n}\n")},
        {[](TestProtocol &p) { p.postFactoryCalibrationMode(kIp, 1, 5000); }, "POST",
         "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", indented("{\n    \"value\": 1\n}\n")},
        {[](TestProtocol &p) { p.getProtocolExchange(kIp); }, "GET", "/protocol/exchange", ""},
    };
    for (const Case &c : cases) {
        // Without this the record would keep growing and the second case would already find two
        // requests instead of one.
        sim.clearRequests();
        c.call(protocol);
        const std::vector<ctrlsim::Request> seen = sim.requests();
        // Must stop the test on a mismatch, because the lines below read seen[0]. Exactly one
        // request also means that a call neither repeats itself nor asks something else first.
        ASSERT_EQ(seen.size(), 1u) << c.uri;
        EXPECT_EQ(seen[0].method, c.method) << c.uri;
        EXPECT_EQ(seen[0].uri, c.uri);
        EXPECT_EQ(body(seen[0]), c.body) << c.uri;
        // A GET names a content type too, though it has no body; the charset is added only for a
        // POST.
        EXPECT_EQ(seen[0].header("Content-Type"),
                  c.method == "GET" ? "application/json" : "application/json;charset=utf-8");
    }
}

// The steps build on each other: values written by one call are read back by a later one from the
// same simulator, so their order matters. The first block reads the state the simulator has after
// its reset.
TEST_F(ControlTest, ReadsAndWritesTheController)
{
    EXPECT_EQ(protocol.getConnectionState(kIp), connected);
    EXPECT_EQ(protocol.getPropertiesAxis(kIp), 6);
    const VelmoType::SettingsVersion v = protocol.getSettingsVersion(kIp);
    EXPECT_EQ(v.control, "2.1.0.7");
    EXPECT_EQ(v.servo6, "5.1.0");
    // A POST with an empty body is answered with the versions as well, so its result is read like
    // that of the GET.
    EXPECT_EQ(protocol.postSettingsVersion(kIp, "").system, "4.1.15");
    EXPECT_EQ(protocol.getControllerType(kIp).name, "Halm5");
    EXPECT_EQ(protocol.getPropertiesCabinetType(kIp).power, "1000");
    const VelmoType::ProtocolExchangeResult ex = protocol.getProtocolExchange(kIp);
    EXPECT_EQ(ex.prjState, "stopped");
    EXPECT_FALSE(ex.isAlarm);

    EXPECT_TRUE(protocol.postSettingsControlMode(kIp, "disable"));
    EXPECT_EQ(protocol.getSettingsControlMode(kIp), "disable");
    // An unknown mode must come back as false, which shows that the true two lines up comes from
    // the controller's answer and not merely from the request having been sent.
    EXPECT_FALSE(protocol.postSettingsControlMode(kIp, "sideways"));

    ControllerSnData cabinetSn;
    cabinetSn.ControllCabinetSNCode = "CC77";
    EXPECT_TRUE(protocol.postSettingsProductInfoControllerSn(kIp, cabinetSn, 5000));
    EXPECT_EQ(protocol.getSettingsProductInfoControllerSn(kIp, 5000), "CC77");
    V3ControllerSnData v3Sn;
    v3Sn.SNcode = "CC78";
    // Writes the same record as the call before it: "CC77" was read back above, and the hardware
    // information below shows "CC78" under ControllCabinetSNCode.
    EXPECT_TRUE(protocol.postV3SettingsProductInfoControllerSn(kIp, v3Sn, 5000));
    RobotArmSnData armSn;
    armSn.RobotArmSNCode = "RA9";
    EXPECT_TRUE(protocol.postSettingsProductInfoRobotArmSn(kIp, armSn, 10000));
    const VelmoType::SettingsProductInfoHardwareInfo hw = protocol.getSettingsProductInfoHardwareInfo(kIp);
    EXPECT_EQ(hw.ControllCabinetSNCode, "CC78");
    EXPECT_EQ(hw.RobotArmSNCode, "RA9");
    // Binding an arm changes RobotArmSNCode only. The serial number of the arm really attached
    // stays as the simulator had it, which is why the state is changed by hand before the alarm is
    // cleared.
    EXPECT_EQ(hw.RealArmSNCode, "RA2024000233");

    // The settings are read, changed and sent back, so the password and hasEnable keep the values
    // that came from the controller. hasEnable has to be true here, or the false set below would
    // not be part of the request.
    VelmoType::WifiConfig wifi = protocol.getInterfaceWifiConfig(kIp, 5000);
    EXPECT_TRUE(wifi.valid);
    EXPECT_TRUE(wifi.hasEnable);
    wifi.ssid = "VELMO-NEW";
    wifi.enable = false;
    EXPECT_TRUE(protocol.postInterfaceWifiConfig(kIp, wifi, 5000));
    const VelmoType::WifiConfig back = protocol.getInterfaceWifiConfig(kIp, 5000);
    EXPECT_EQ(back.ssid, "VELMO-NEW");
    EXPECT_FALSE(back.enable);

    // The arm bound above is the one attached now, so the clear may remove 0x1010.
    sim.setState(R"({"productInfo": {"RealArmSNCode": "RA9"}, "exchange": {"alarms": [[0, 4112]]}})");
    // The alarm must be seen first; otherwise the false after the clear would prove nothing. 4112
    // is 0x1010 in decimal.
    EXPECT_TRUE(protocol.getProtocolExchange(kIp).isAlarm);
    EXPECT_TRUE(protocol.postInterfaceClearAlarms(kIp, 5000));
    EXPECT_FALSE(protocol.getProtocolExchange(kIp).isAlarm);

    EXPECT_TRUE(protocol.postFactoryCalibrationMode(kIp, 1, 5000));
    // The state is searched as plain text, so the match depends on there being no space after the
    // colon. The key is the request path without its leading "/operatePDO/".
    EXPECT_NE(sim.state().find(R"("m_GeneralIOParams/m_iGeneralIORxRev[5]":1)"), std::string::npos);
}

// Replaces the simulator's state with a stored profile and reads it through the same calls, to
// cover values that differ from those of the six-axis controller.
TEST_F(ControlTest, SevenAxisProfile)
{
    QFile profile(QStringLiteral(CTRLSIM_PROFILES "/tarn26x-7axis-j1.json"));
    // Stops here if the profile cannot be opened, since the expectations below are about its
    // content.
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    sim.setState(profile.readAll().toStdString());
    // Six is also what this call returns without a reply, so the seven shows that the reply was
    // read. The axis count of 6 set in SetUp has no influence on it.
    EXPECT_EQ(protocol.getPropertiesAxis(kIp), 7);
    const VelmoType::ControllerType type = protocol.getControllerType(kIp);
    // The extended type takes the place of the plain name, which stays available as originName.
    EXPECT_EQ(type.name, "Halm7A-IS");
    EXPECT_EQ(type.originName, "Halm7");
    EXPECT_EQ(type.version, 4);
    EXPECT_EQ(protocol.getPropertiesCabinetType(kIp).name, "Tarn26");
    EXPECT_EQ(protocol.getSettingsVersion(kIp).boost, "1.0.1");
    const VelmoType::ProtocolExchangeResult ex = protocol.getProtocolExchange(kIp);
    EXPECT_EQ(ex.prjState, "running");
    // Entries without an alarm are kept in the list as zeros; the one non-zero number is enough to
    // set isAlarm.
    EXPECT_EQ(ex.alarms, (QList<QList<int>>{{0, 4112}, {0, 0}}));
    EXPECT_TRUE(ex.isAlarm);
}

// Every call, and what it returns when no reply comes.
struct Defaulted {
    const char *name;
    // Makes the call itself and returns true if the result is the default. The address is a
    // parameter so that the same check can run against the simulator and against the address that
    // refuses.
    IsDefault isDefault;
};

// The list is built once and lives until the program ends, so the reference stays valid. The
// lambdas capture nothing and work with the client they are given. Not every default is empty: the
// axis count is 6, the cabinet name "Tarn162" and the Wi-Fi enable flag true. A new call belongs
// here to be tried against every kind of failure.
const std::vector<Defaulted> &controlDefaults()
{
    static const std::vector<Defaulted> list = {
        {"getConnectionState", [](TestProtocol &p, const QString &ip) { return p.getConnectionState(ip) == unconnected; }},
        {"getSettingsVersion",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::SettingsVersion v = p.getSettingsVersion(ip);
             return v.control.isEmpty() && v.algs.isEmpty() && v.boost.isEmpty();
         }},
        {"postSettingsVersion", [](TestProtocol &p, const QString &ip) { return p.postSettingsVersion(ip, "").control.isEmpty(); }},
        {"getPropertiesAxis", [](TestProtocol &p, const QString &ip) { return p.getPropertiesAxis(ip) == 6; }},
        {"getControllerType",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::ControllerType t = p.getControllerType(ip);
             return t.name.isEmpty() && t.originName.isEmpty() && t.nameExt.isEmpty() && t.version == 0;
         }},
        {"getPropertiesCabinetType",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::CabinetType c = p.getPropertiesCabinetType(ip);
             // Only the name has a default of its own; the power stays empty.
             return c.name == "Tarn162" && c.power.isEmpty();
         }},
        {"postSettingsControlMode", [](TestProtocol &p, const QString &ip) { return !p.postSettingsControlMode(ip, "disable"); }},
        {"getSettingsControlMode", [](TestProtocol &p, const QString &ip) { return p.getSettingsControlMode(ip).isEmpty(); }},
        {"getSettingsProductInfoHardwareInfo",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::SettingsProductInfoHardwareInfo h = p.getSettingsProductInfoHardwareInfo(ip);
             return h.ControllCabinetSNCode.isEmpty() && h.RobotArmSNCode.isEmpty() && h.RealArmSNCode.isEmpty();
         }},
        {"getSettingsProductInfoControllerSn",
         [](TestProtocol &p, const QString &ip) { return p.getSettingsProductInfoControllerSn(ip, 5000).isEmpty(); }},
        {"postSettingsProductInfoControllerSn",
         [](TestProtocol &p, const QString &ip) { return !p.postSettingsProductInfoControllerSn(ip, ControllerSnData(), 5000); }},
        {"postV3SettingsProductInfoControllerSn",
         [](TestProtocol &p, const QString &ip) { return !p.postV3SettingsProductInfoControllerSn(ip, V3ControllerSnData(), 5000); }},
        {"postSettingsProductInfoRobotArmSn",
         [](TestProtocol &p, const QString &ip) { return !p.postSettingsProductInfoRobotArmSn(ip, RobotArmSnData(), 10000); }},
        {"postInterfaceClearAlarms", [](TestProtocol &p, const QString &ip) { return !p.postInterfaceClearAlarms(ip, 5000); }},
        {"getInterfaceWifiConfig",
         [](TestProtocol &p, const QString &ip) {
             // enable is true although nothing was received, so a caller has to look at hasEnable
             // to know whether the controller sent the flag.
             const VelmoType::WifiConfig w = p.getInterfaceWifiConfig(ip, 5000);
             return !w.valid && w.ssid.isEmpty() && w.passWd.isEmpty() && w.enable && !w.busy && !w.hasEnable;
         }},
        {"postInterfaceWifiConfig",
         [](TestProtocol &p, const QString &ip) { return !p.postInterfaceWifiConfig(ip, VelmoType::WifiConfig(), 5000); }},
        {"postFactoryCalibrationMode", [](TestProtocol &p, const QString &ip) { return !p.postFactoryCalibrationMode(ip, 1, 5000); }},
        {"getProtocolExchange",
         [](TestProtocol &p, const QString &ip) {
             const VelmoType::ProtocolExchangeResult r = p.getProtocolExchange(ip);
             return r.prjState.isEmpty() && r.controlMode.isEmpty() && r.alarms.isEmpty() && !r.isAlarm &&
                    r.isSafeSuspend == 0 && !r.dragPlayback;
         }},
        {"getSettingsReadServoParams",
         [](TestProtocol &p, const QString &ip) {
             // This call polls for its result. The client's servoPollWait records each wait asked
             // for but sleeps only the smaller of it and realWaitMs, here min(5000, 0) = 0 ms, so
             // the polling also stays within the time limit of the test below.
             const VelmoType::StructSettingsServoParamsResult r = p.getSettingsReadServoParams(ip);
             return !r.status && r.servoParams.isEmpty();
         }},
        {"postSettingsReadServoParams",
         [](TestProtocol &p, const QString &ip) { return !p.postSettingsReadServoParams(ip, {}); }},
        {"postSettingsModifyServoParams",
         [](TestProtocol &p, const QString &ip) { return !p.postSettingsModifyServoParams(ip, {}); }},
        {"getReadServoValueDianjixinghao",
         [](TestProtocol &p, const QString &ip) { return p.getReadServoValueDianjixinghao(ip).isEmpty(); }},
    };
    return list;
}

// A reply every call would read as a real answer, were it delivered.
const char *const kFullReply =
    R"({"value":"connected","axis":7,"name":"N","power":"9","status":true,"controlMode":"enable",)"
    R"("SNcode":"S","ssid":"a","passWd":"b","prjState":"running","alarms":[[1]],"control":"1",)"
    R"("RobotArmSNCode":"R","body":[{"servoNum":"J1","key":"addr200101","value":1,"status":true}]})";

// Runs the whole list of calls against four ways of getting no usable reply. The two error
// statuses carry a body that would be readable, so a default there shows that the status is
// checked and the body is not used.
TEST_F(ControlTest, EveryKindOfEmptyReplyGivesTheDefault)
{
    // An empty fault string means that none is set: the refusing address never reaches the
    // simulator.
    struct Kind {
        const char *name;
        QString ip;
        std::string fault;
    } kinds[] = {
        {"refused", kRefusingIp, ""},
        {"error status", kIp, replyFault("*", kFullReply, 500)},
        {"not found", kIp, replyFault("*", kFullReply, 404)},
        {"empty body", kIp, R"({"empty": true})"},
    };
    // The faults apply to every path and do not run out, so each round has to clear those of the
    // round before.
    for (const Kind &k : kinds) {
        sim.clearFaults();
        if (!k.fault.empty())
            sim.fault(k.fault);
        for (const Defaulted &d : controlDefaults()) {
            qint64 took = 0;
            bool isDefault = false;
            // elapsedMs returns only the time, so the answer comes out through the captured
            // variable.
            took = elapsedMs([&] { isDefault = d.isDefault(protocol, k.ip); });
            EXPECT_TRUE(isDefault) << d.name << " on " << k.name;
            // At once: well before the shortest time-out (2000 ms) could have run out.
            EXPECT_LT(took, 1900) << d.name << " on " << k.name;
        }
    }
    // The servo result fetch polled five times on each kind, with a wait between two tries (the
    // waits not really taken).
    EXPECT_EQ(protocol.waits.count(5000), 4 * 4);
    // The same reply, delivered, is read.
    sim.clearFaults();
    // The counterpart of the loop above: the same body with status 200 gives connected, 7 axes, a
    // successful clear and an alarm, since [[1]] holds a non-zero number. The defaults before were
    // therefore not caused by a body the calls cannot read.
    sim.fault(replyFault("*", kFullReply));
    EXPECT_EQ(protocol.getConnectionState(kIp), connected);
    EXPECT_EQ(protocol.getPropertiesAxis(kIp), 7);
    EXPECT_TRUE(protocol.postInterfaceClearAlarms(kIp, 5000));
    EXPECT_TRUE(protocol.getProtocolExchange(kIp).isAlarm);
}

// Gives single calls odd but delivered replies, all with status 200, and checks what is made of
// them. A field that is missing or of the wrong type falls back to its default instead of spoiling
// the rest of the reply.
TEST_F(ControlTest, RepliesAreReadLeniently)
{
    // The reply is sent as raw text and need not be an object, or JSON at all: a bare word leaves
    // the state unconnected. State words are compared with their case, so "Connected" does not
    // count. For the axis count, 7 and 7.0 are the same JSON number and give 7, while 8, 6.5, the
    // string "7" and an array all give 6.
    struct Case {
        std::string path, reply;
        std::function<bool(TestProtocol &)> check;
    } cases[] = {
        {"/connection/state", R"({"value": "Connected"})", [](TestProtocol &p) { return p.getConnectionState(kIp) == unconnected; }},
        {"/connection/state", R"({"value": "occupied"})", [](TestProtocol &p) { return p.getConnectionState(kIp) == occupied; }},
        {"/connection/state", "{}", [](TestProtocol &p) { return p.getConnectionState(kIp) == unconnected; }},
        {"/connection/state", "connected", [](TestProtocol &p) { return p.getConnectionState(kIp) == unconnected; }},
        {"/properties/axis", R"({"axis": 7})", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 7; }},
        {"/properties/axis", R"({"axis": 7.0})", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 7; }},
        {"/properties/axis", R"({"axis": 8})", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 6; }},
        {"/properties/axis", R"({"axis": "7"})", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 6; }},
        {"/properties/axis", R"({"axis": 6.5})", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 6; }},
        {"/properties/axis", "[7]", [](TestProtocol &p) { return p.getPropertiesAxis(kIp) == 6; }},
        {"/properties/controllerType", R"({"name": "Halm5", "controllerTypeExt": "Halm5A-IS", "version": 3})",
         [](TestProtocol &p) {
             // The extended type is used as the name here. The two cases after this one show when
             // it is not: with "-is" in small letters, or empty, the name stays "Halm5", so the
             // comparison heeds the case.
             const VelmoType::ControllerType t = p.getControllerType(kIp);
             return t.name == "Halm5A-IS" && t.originName == "Halm5" && t.nameExt == "Halm5A-IS" && t.version == 3;
         }},
        {"/properties/controllerType", R"({"name": "Halm5", "controllerTypeExt": "Halm5A-is"})",
         [](TestProtocol &p) { return p.getControllerType(kIp).name == "Halm5"; }},
        {"/properties/controllerType", R"({"name": "Halm5", "controllerTypeExt": ""})",
         [](TestProtocol &p) { return p.getControllerType(kIp).name == "Halm5"; }},
        {"/properties/cabinetType", R"({"power": "1000"})",
         [](TestProtocol &p) {
             // The default name stands in for a missing key only. The next case sends an empty
             // name, and that is kept as empty.
             const VelmoType::CabinetType c = p.getPropertiesCabinetType(kIp);
             return c.name == "Tarn162" && c.power == "1000";
         }},
        {"/properties/cabinetType", R"({"name": ""})", [](TestProtocol &p) { return p.getPropertiesCabinetType(kIp).name.isEmpty(); }},
        {"/settings/version", R"({"control": 3, "unio": "1.0"})",
         [](TestProtocol &p) {
             // The number under "control" is not turned into text, and the valid field beside it
             // is still read.
             const VelmoType::SettingsVersion v = p.getSettingsVersion(kIp);
             return v.control.isEmpty() && v.unio == "1.0";
         }},
        {"/interface/setAP", R"({"ssid": "a", "passWd": "b", "enable": "true"})",
         [](TestProtocol &p) {
             // The string "true" is not a boolean, so the flag counts as not sent: hasEnable is
             // false and enable keeps its default. The settings remain valid, as that takes only
             // ssid and passWd, both as strings; the two cases below each break that.
             const VelmoType::WifiConfig w = p.getInterfaceWifiConfig(kIp, 5000);
             return w.valid && !w.hasEnable && w.enable;
         }},
        {"/interface/setAP", R"({"ssid": "a"})", [](TestProtocol &p) { return !p.getInterfaceWifiConfig(kIp, 5000).valid; }},
        {"/interface/setAP", R"({"ssid": "a", "passWd": 5})", [](TestProtocol &p) { return !p.getInterfaceWifiConfig(kIp, 5000).valid; }},
        {"/interface/setAP", R"({"ssid": "a", "passWd": "b", "busy": true, "enable": false})",
         [](TestProtocol &p) {
             // With real booleans both flags are taken over, and a false for enable still sets
             // hasEnable.
             const VelmoType::WifiConfig w = p.getInterfaceWifiConfig(kIp, 5000);
             return w.valid && w.busy && w.hasEnable && !w.enable;
         }},
        {"/interface/setAP", R"({"status": "true"})",
         [](TestProtocol &p) { return !p.postInterfaceWifiConfig(kIp, VelmoType::WifiConfig(), 5000); }},
        {"/protocol/exchange", R"({"alarms": [[0, 0], [null, 4112]]})",
         [](TestProtocol &p) {
             // A null is left out and not stored as 0, so [null, 4112] becomes {4112} and a
             // number's place in the inner list can shift. The alarm is found wherever the
             // non-zero number stands.
             const VelmoType::ProtocolExchangeResult r = p.getProtocolExchange(kIp);
             return r.alarms == QList<QList<int>>{{0, 0}, {4112}} && r.isAlarm;
         }},
        {"/protocol/exchange", R"({"alarms": [[0]]})", [](TestProtocol &p) { return !p.getProtocolExchange(kIp).isAlarm; }},
        {"/protocol/exchange", R"({"alarms": 5})", [](TestProtocol &p) { return p.getProtocolExchange(kIp).alarms.isEmpty(); }},
        {"/protocol/exchange", R"({"alarms": [3, [1.5, "2"]], "isSafeSuspend": 1, "dragPlayback": true})",
         [](TestProtocol &p) {
             // The 3 is no list and becomes an empty one, which keeps its place in the outer list.
             // Within a list, 1.5 and "2" are both stored as 0, so nothing non-zero is left and
             // isAlarm stays false. jogMode is not in the reply and is empty.
             const VelmoType::ProtocolExchangeResult r = p.getProtocolExchange(kIp);
             return r.alarms == QList<QList<int>>{{}, {0, 0}} && !r.isAlarm && r.isSafeSuspend == 1 && r.dragPlayback &&
                    r.jogMode.isEmpty();
         }},
        {"/settings/controlMode", R"({"controlMode": 1})", [](TestProtocol &p) { return p.getSettingsControlMode(kIp).isEmpty(); }},
    };
    for (const Case &c : cases) {
        // Several cases share a path, so the previous reply has to go before the next one is set.
        sim.clearFaults();
        sim.fault(replyFault(c.path, c.reply));
        // The reply is printed with the path because the path alone would not tell which case
        // failed.
        EXPECT_TRUE(c.check(protocol)) << c.path << " " << c.reply;
    }
}

} // namespace
