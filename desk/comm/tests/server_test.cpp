// Calls to the real PraxaServer inside the virtual controller.
#include "CommTestSupport.h"
#include "CommonData.h"
#include "vc_testsupport.h"

#include <unistd.h>

#include <cstring>

namespace {

class ServerTest : public ::testing::Test {
protected:
    TestProtocol protocol;
};

TEST_F(ServerTest, VersionAndFolders)
{
    const VelmoType::StructProtocolVersion v = protocol.getProtocolVersion(kIp);
    EXPECT_EQ(v.toolVersion, "2.1.0.7");
    EXPECT_EQ(v.pathInfo.slave, "/tmp/tUpdate/slave/");
    EXPECT_EQ(v.pathInfo.control, "/tmp/tUpdate/control/");
    EXPECT_EQ(v.pathInfo.kernel, "/tmp/tUpdate/kernel/");
    EXPECT_TRUE(v.pathInfo.v4restoreBackup.isEmpty());
}

TEST_F(ServerTest, ChecksBeforeAnUpgrade)
{
    vc::LogCursor cursor;
    EXPECT_EQ(protocol.postUpdateDiskCheck(kIp), "success");
    // The service received the indented body as it stands (its log escapes the line breaks).
    EXPECT_TRUE(cursor.waitFor("the content of post is \n    {\\n    \"operationType\": \"checkP5\"\\n}\\n\n"))
        << cursor.text();

    vc::Stub uname("uname");
    uname.answer(0, "Linux other 6.1.0 #1 SMP x86_64 GNU/Linux\n");
    EXPECT_EQ(protocol.postUpdateCheckKernelVersion(kIp, "V1"), "different");
    EXPECT_EQ(protocol.postUpdateCheckKernelVersion(kIp, "V2"), "different");

    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("echo 'state: idle now' > /tmp/ocp.txt");
    EXPECT_EQ(protocol.getUpdateCheckPartitionOccupancy(kIp), "idle");
    po.script("echo busy > /tmp/ocp.txt");
    EXPECT_EQ(protocol.getUpdateCheckPartitionOccupancy(kIp), "busy");
}

TEST_F(ServerTest, NetworkCards)
{
    EXPECT_EQ(protocol.getNetworkCardMac(kIp), (QList<QPair<QString, QString>>{{"lo", "00:00:00:00:00:00"}}));
}

// The fault diagnosis and its repair as the system tools call them: the DNS settings of a
// controller with 3.x control software hold only the loopback resolver.
TEST_F(ServerTest, FaultCheckAndRepair)
{
    vc::Stub chattr("chattr"); // the file's attribute is the controller's own business
    chattr.answer(0);
    VelmoType::SettingsVersion versions;
    versions.control = QStringLiteral("3.5.7.0");
    CommonData::setCurrentSettingsVersion(versions);
    unlink("/etc/resolv.conf");
    vc::writeFile("/etc/resolv.conf", "nameserver 127.0.0.1\nnameserver 114.114.114.114\n");

    EXPECT_EQ(protocol.postFaultCheck(kIp, "dns").result, "/etc/resolv.conf is error.");
    EXPECT_EQ(protocol.postFaultRepair(kIp, "dns", "", "", "", versions.control), "success");
    EXPECT_EQ(vc::readFile("/etc/resolv.conf"), "nameserver 127.0.0.1\n");
    EXPECT_EQ(chattr.calls(), (std::vector<std::string>{"-i /etc/resolv.conf", "+i /etc/resolv.conf"}));
    EXPECT_EQ(protocol.postFaultCheck(kIp, "dns").result, "success");

    // No network card but loopback: the MAC check says so.
    EXPECT_EQ(protocol.postFaultCheck(kIp, "mac").result, "failed to get actual mac.");
    // A repair the service refuses (status 400) is the call's empty default.
    EXPECT_EQ(protocol.postFaultRepair(kIp, "nosuch", "", "", "", ""), QString());
    EXPECT_EQ(chattr.calls().size(), 2u);
}

// The power-off save point: exported from redis and the recipe file, written back by a POST.
TEST_F(ServerTest, SavedJointPositionsOutAndBack)
{
    const std::string recipe = "/home/ftp/PlcLogic/Recipe/SavePos.txt";
    auto encode = [](std::initializer_list<double> joints) {
        std::string bytes;
        for (double value : joints)
            bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
        return bytes;
    };
    vc::run({"redis-cli", "-n", "12", "SET", "joint", "1.5,2,-3.25,90,0,1e-7"});
    vc::writeFile(recipe, encode({0.5, -2, 3, 90, 0, 7}));
    EXPECT_EQ(protocol.getFileSavePos(kIp),
              QByteArray(R"({"sn":{"data":""},"redis":{"key":"joint","data":[1.5,2.0,-3.25,90.0,0.0,1e-7]},)"
                         R"("savePos":{"data":[0.5,-2.0,3.0,90.0,0.0,7.0]}})"));

    ASSERT_EQ(vc::ctl({"start", "pos_monitor"}).status, 0);
    const QString body = QStringLiteral(R"({"sn": {"data": "SN-1"}, "redis": {"key": "joint", "data": [90, 0, 0, 0, 0, -90]},)"
                                        R"( "savePos": {"data": [1, 2, 3, 4, 5, 6]}})");
    EXPECT_EQ(protocol.postFileSavePos(kIp, body), "success");
    EXPECT_EQ(vc::run({"redis-cli", "--raw", "-n", "12", "GET", "joint"}).output,
              "90.000000,0.000000,0.000000,0.000000,0.000000,-90.000000\n");
    EXPECT_EQ(vc::readFile(recipe), encode({1, 2, 3, 4, 5, 6}));
    // A body the service refuses changes nothing and is the call's empty default.
    EXPECT_EQ(protocol.postFileSavePos(kIp, QStringLiteral("{}")), QString());
    EXPECT_EQ(vc::readFile(recipe), encode({1, 2, 3, 4, 5, 6}));
}

TEST_F(ServerTest, AStoppedServiceGivesTheDefaultsAtOnce)
{
    ASSERT_EQ(vc::ctl({"stop", "server"}).status, 0);
    // A refused connection ends each call well before its time-out of 5 s.
    EXPECT_LT(elapsedMs([&] { EXPECT_TRUE(protocol.getProtocolVersion(kIp).toolVersion.isEmpty()); }), 4000);
    EXPECT_LT(elapsedMs([&] { EXPECT_TRUE(protocol.getUpdateHalmStatus(kIp).bIsOutage); }), 4000);
    EXPECT_LT(elapsedMs([&] { EXPECT_EQ(protocol.getUpdateSingleStatus(kIp).result, 2); }), 4000);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    EXPECT_EQ(protocol.getProtocolVersion(kIp).toolVersion, "2.1.0.7");
}

} // namespace
