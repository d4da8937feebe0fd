// Calls to the real PraxaServer inside the virtual controller.
#include "CommTestSupport.h"
#include "vc_testsupport.h"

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
    // The service received the indented body as it stands.
    EXPECT_TRUE(cursor.waitFor("the content of post is \n{\n    \"operationType\": \"checkP5\"\n}\n"))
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
