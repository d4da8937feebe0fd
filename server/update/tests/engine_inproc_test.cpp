// The firmware write of the engine in this process, on a simulated segment whose clock moves
// only when the engine or the master waits: BUSY budgets and the stop during a transfer, exact
// to the packet.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "ec_master.h"
#include "ecsim/ecsim.h"
#include "concreteType/velmo_update_models.h"
#include "update_checks.h"
#include "velmo_foe.h"
#include "velmo_info.h"

namespace {

using updatecheck::pattern;
using updatecheck::stage;

struct Bus {
    ec_manual_clock clock;
    ecsim::Segment seg{[this] { return clock.now_us(); }};

    explicit Bus(const std::string& topology)
    {
        for (auto& c : ecsim::parse_description(topology))
            seg.add(c);
        ec_set_clock(&clock);
        ec_inproc_register("eth0", &Bus::handler, this, 20);
        EXPECT_EQ(ec_init("eth0"), 1);
        EXPECT_EQ(ec_config_init(FALSE), seg.size());
    }
    ~Bus()
    {
        ec_close();
        ec_inproc_unregister("eth0");
        ec_set_clock(nullptr);
        ec_slavecount = 0;
    }
    static int handler(void* user, const uint8* frame, int len, uint8* answer, int cap)
    {
        ecsim::Segment& seg = static_cast<Bus*>(user)->seg;
        int n = int(seg.process(frame, size_t(len), answer, size_t(cap)));
        seg.work();  // the slaves' application, before the next frame
        return n;
    }
};

const char* kSlave =
    "slave name=Servo product=0x2001 revision=0x30005 mbx=0x1000:128,0x1080:128 eeprom=2048\n";

TEST(EngineWrite, BusyBudget)
{
    struct Case {
        int busy;
        int result;
        uint32_t code;
    } cases[] = {{500, 1, 0}, {501, -1, 0x7015}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        Bus bus(std::string(kSlave) + "fault slave=1 foe=busy match=BUSY at=2 count=" + std::to_string(c.busy) + "\n");
        const std::string image = pattern(700, 1);
        stage("J1_RX_FOE_BUSY.bin", image);
        g_ErrorCode = 0;
        const int64 start = bus.clock.now_us();
        EXPECT_EQ(VelmoFoe::instance().updateSlaveFW(1, "J1_RX_FOE_BUSY.bin"), c.result);
        EXPECT_EQ(g_ErrorCode.load(), c.code);
        EXPECT_GE(bus.clock.now_us() - start, int64(c.busy) * 20000) << "20 ms per BUSY answer";
        const auto& files = bus.seg.slave(1).files();
        EXPECT_EQ(!files.empty() && files.back().complete && files.back().data.size() == image.size(), c.result == 1);
    }
}

// A stop that arrives while the file is sent: the transfer is finished, then no INIT is asked
// for and the write fails.
TEST(EngineWrite, StopDuringTheTransfer)
{
    Bus bus(kSlave);
    const std::string image = pattern(2000, 2);
    stage("J1_RX_FOE_STOP.bin", image);
    ec_FOEdefinehook([](uint16, int packet, int) {
        if (packet == 3)
            VelmoInfo::instance().setOperationType("stop");
        return 0;
    });
    g_ErrorCode = 0;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveFW(1, "J1_RX_FOE_STOP.bin"), -1);
    ec_FOEdefinehook(nullptr);
    VelmoInfo::instance().setOperationType("start");
    EXPECT_EQ(g_ErrorCode.load(), 0u);
    ASSERT_EQ(bus.seg.slave(1).files().size(), 1u);
    EXPECT_TRUE(bus.seg.slave(1).files()[0].complete);
    EXPECT_EQ(std::string(bus.seg.slave(1).files()[0].data.begin(), bus.seg.slave(1).files()[0].data.end()), image);
    EXPECT_EQ(bus.seg.slave(1).al_state(), EC_STATE_BOOT) << "no INIT request after the transfer";

    // Without the stop the same write returns the slave to INIT.
    EXPECT_EQ(VelmoFoe::instance().updateSlaveFW(1, "J1_RX_FOE_STOP.bin"), 1);
    EXPECT_EQ(bus.seg.slave(1).al_state(), EC_STATE_INIT);
}

// EEPROM reads that stall past their time-out while the mailbox is looked up: read again, the
// sync managers get the slave's mailbox and the file goes through.
TEST(EngineWrite, MailboxReadStalls)
{
    Bus bus(kSlave);
    const std::string image = pattern(300, 3);
    stage("J1_RX_FOE_STALL.bin", image);
    bus.seg.slave(1).faults().eep_slow_reads = 2;
    g_ErrorCode = 0;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveFW(1, "J1_RX_FOE_STALL.bin"), 1);
    EXPECT_EQ(g_ErrorCode.load(), 0u);
    EXPECT_EQ(bus.seg.slave(1).faults().eep_slow_reads, 0);
    ASSERT_EQ(bus.seg.slave(1).files().size(), 1u);
    EXPECT_EQ(std::string(bus.seg.slave(1).files()[0].data.begin(), bus.seg.slave(1).files()[0].data.end()), image);
}

// An EEPROM that refuses every word write: each of the four attempts fails, and so the image.
// A word write takes 5 ms, as on a real EEPROM: each refused word is tried again for its whole
// time-out, and at the simulator's quick 200 us that was 5 million frames (minutes under the
// sanitizers on a busy machine).
TEST(EngineXml, WordWritesRefused)
{
    std::string slave = kSlave;
    slave.insert(slave.size() - 1, " eepwrite_us=5000");
    Bus bus(slave + "fault slave=1 eepwrite=100000000\n");
    ecsim::SlaveConfig c = ecsim::parse_description(kSlave).at(0);
    c.eeprom_bytes = 256;
    std::vector<uint8_t> image = ecsim::build_sii(c);
    stage("Board_XML_v1.bin", std::string(image.begin(), image.end()));
    const std::vector<uint8_t> before = bus.seg.slave(1).eeprom();
    vc::LogCursor cursor;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v1.bin"), -1);
    EXPECT_EQ(cursor.count("eeprom write fail, i = "), 4);
    EXPECT_EQ(cursor.count("eeprom write success"), 0);
    EXPECT_TRUE(bus.seg.slave(1).eeprom() == before);
}

TEST(UpdaterFactory, ModelsByArmTypeCabinetVersionAndName)
{
    struct Case {
        std::string armType, cabType, cabVersion, armName;
        const std::type_info* strategy;  // nullptr: none
    } cases[] = {
        {"KIBO", "YELT", "V1", "KIBO5", &typeid(VelmoUpdateKIBO)},
        {"Halm", "YELT", "V2", "KIBO5", &typeid(VelmoUpdateKIBO)},  // KIBO in the arm name
        {"KIBO", "big", "V1", "KIBO5", nullptr},
        {"Halm", "big", "V1", "Halm10H", &typeid(VelmoUpdateHalmH)},  // whatever the version
        {"Halm", "big", "V3", "Halm10H", &typeid(VelmoUpdateHalmH)},
        {"Halm", "big", "V1", "Halm5", &typeid(VelmoUpdateHalmv1)},
        {"HalmV", "big", "V2", "Halm5", &typeid(VelmoUpdateHalmv2)},
        {"Halm", "big", "V3", "Halm5", nullptr},
        {"Halm", "small", "V2", "Halm5", &typeid(VelmoUpdateHalmV2TarnBOX)},
        {"Halm", "small", "V1", "Halm5", &typeid(VelmoUpdateHalmv1Tarnbox)},
        {"Halm", "small", "V3", "Halm5", nullptr},
        {"Sela", "small", "V1", "Sela3", &typeid(VelmoUpdateSela)},
        {"SelaLite", "small", "V2", "SelaLite3", &typeid(VelmoUpdateSela)},  // before the SelaLite rule
        {"Tesk6", "small", "V2", "Tesk6", &typeid(VelmoUpdateTesk6)},
        {"Tesk6", "big", "V2", "Tesk6", nullptr},
        {"HalmC", "vrax", "V1", "Halm12VR2", &typeid(VelmoUpdateHalmv2VRAX)},
        {"SelaLite", "vrax", "V2", "SelaLite3", &typeid(VelmoUpdateSelaLiteVRAX)},
        {"Sela", "vrax", "V2", "Sela3", &typeid(VelmoUpdateSelaVRAX)},
        {"Sela", "YELT", "V2", "Sela3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armType + " " + c.cabType + " " + c.cabVersion + " " + c.armName);
        try {
            std::shared_ptr<VelmoUpdate> updater = updaterFactory(c.armType, c.cabType, c.cabVersion, c.armName);
            ASSERT_NE(c.strategy, nullptr) << typeid(*updater).name();
            EXPECT_TRUE(typeid(*updater) == *c.strategy) << typeid(*updater).name();
        } catch (const std::string& text) {
            EXPECT_EQ(c.strategy, nullptr);
            EXPECT_EQ(text, "updater not found!");
        }
    }
}

TEST(UpdaterFactory, ArmNameRules)
{
    struct Case {
        std::string name;
        bool halmH;
        std::string vraxServo;
    } cases[] = {
        {"Halm10H", true, "Halm_Servo_RX_XML"},  {"Halm10", false, "Halm_Servo_RX_XML"},
        {"Halm10A", false, "Halm_Servo_RX_XML"}, {"HalmH", false, "Halm_Servo_RX_XML"},
        {"XHalmHalm7H", true, "Halm_Servo_RX_XML"},  // every occurrence is tried
        {"Halm12VR2", false, "Halm_Servo_TI_XML"}, {"Halm12VR2X", false, "Halm_Servo_RX_XML"},
        {"Halm5W", false, "Halm_Servo_TI_XML"},    {"Halm5WL", false, "Halm_Servo_TI_XML"},
        {"Halm5W SE", false, "Halm_Servo_TI_XML"}, {"Halm5V-Solva", false, "Halm_Servo_TI_XML"},
        {"Halm5VP", false, "Halm_Servo_TI_XML"},   {"HalmVP", false, "Halm_Servo_RX_XML"},
        {"Halm5VP2", false, "Halm_Servo_RX_XML"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VelmoUpdateHalmH::isHalmHRobot(c.name), c.halmH) << c.name;
        EXPECT_EQ(std::string(VelmoUpdateHalmv2VRAX::servoXmlName(c.name)), c.vraxServo) << c.name;
    }
}

}  // namespace
