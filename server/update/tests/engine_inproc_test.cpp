// The firmware and SII image writes of the engine in this process, on a simulated segment whose
// clock moves only when the engine or the master waits: BUSY budgets, failing EEPROM words, the
// EEPROM's size and the stop during a transfer or an image, exact to the packet or the word.
#include <gtest/gtest.h>

#include <functional>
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

// EEPROM commands in a frame: words written (command 0x0201) and reads (0x0100).
struct EepromCommands {
    int writes = 0, reads = 0;
};

EepromCommands eepromCommands(const uint8* frame, int len)
{
    EepromCommands n;
    for (int o = 16; o + 12 <= len;) {
        const uint8 cmd = frame[o];
        const int ado = frame[o + 4] | frame[o + 5] << 8;
        const int dlen = (frame[o + 6] | frame[o + 7] << 8) & 0x7FF;
        const bool more = frame[o + 7] & 0x80;
        if ((cmd == EC_CMD_APWR || cmd == EC_CMD_FPWR) && ado == ECT_REG_EEPCTL && dlen >= 2 && o + 12 + dlen <= len) {
            const int command = frame[o + 10] | frame[o + 11] << 8;
            n.writes += command == 0x0201;
            n.reads += command == 0x0100;
        }
        if (!more)
            break;
        o += 12 + dlen;
    }
    return n;
}

struct Bus {
    ec_manual_clock clock;
    ecsim::Segment seg{[this] { return clock.now_us(); }};
    EepromCommands eeprom;  // commands sent since the bus came up
    std::function<void(Bus&)> afterFrame;
    int64 quietUntil = 0;  // frames are lost until then (a stalled bus)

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
        Bus& bus = *static_cast<Bus*>(user);
        if (bus.clock.now_us() < bus.quietUntil)
            return 0;
        int n = int(bus.seg.process(frame, size_t(len), answer, size_t(cap)));
        bus.seg.work();  // the slaves' application, before the next frame
        const EepromCommands c = eepromCommands(frame, len);
        bus.eeprom.writes += c.writes;
        bus.eeprom.reads += c.reads;
        if (bus.afterFrame)
            bus.afterFrame(bus);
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

// An SII image of the test slave with its own identity, `bytes` long and claiming as much.
std::string siiImage(uint32_t revision, int bytes)
{
    ecsim::SlaveConfig c = ecsim::parse_description(kSlave).at(0);
    c.revision = revision;
    c.eeprom_bytes = bytes;
    std::vector<uint8_t> image = ecsim::build_sii(c);
    return std::string(image.begin(), image.end());
}

std::string eepromOf(Bus& bus)
{
    const std::vector<uint8_t>& e = bus.seg.slave(1).eeprom();
    return std::string(e.begin(), e.end());
}

// Sets the size word (0x003E) of the slave's EEPROM: what an earlier image claimed there.
void claimSize(Bus& bus, int bytes)
{
    std::vector<uint8_t>& e = bus.seg.slave(1).eeprom();
    e[124] = uint8_t(bytes / 128 - 1);
    e[125] = uint8_t((bytes / 128 - 1) >> 8);
}

// A word that cannot be written or read back ends the image at once with 0x7011, after that
// word's own tries (three of 200 ms, or of 20 ms for a read): no further word and no further
// attempt. A word write takes 5 ms, as on a real EEPROM.
TEST(EngineXml, WordThatCannotBeWrittenOrReadEndsTheImage)
{
    struct Case {
        const char* what;
        const char* fault;
        int writeFails, readFails;
        int wordsWritten;  // of the image, from its start
        int64 withinUs;    // on the master's clock
    } cases[] = {
        {"every word refused", "eepwrite=100000000", 1, 0, 0, 2000000},
        {"one dead word", "eepdeadwrite=0x50", 1, 0, 0x50, 3000000},
        {"one word unreadable", "eepdeadread=0x50", 0, 1, 256, 5000000},
    };
    const std::string image = siiImage(0x40001, 512);
    stage("Board_XML_v1.bin", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string slave = kSlave;
        slave.insert(slave.size() - 1, " eepwrite_us=5000");
        Bus bus(slave + "fault slave=1 " + c.fault + "\n");
        const std::string before = eepromOf(bus);
        vc::LogCursor cursor;
        g_ErrorCode = 0;
        const int64 start = bus.clock.now_us();
        EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v1.bin"), -1);
        EXPECT_LT(bus.clock.now_us() - start, c.withinUs);
        EXPECT_EQ(g_ErrorCode.load(), 0x7011u);
        EXPECT_EQ(cursor.count("eeprom write fail, i = "), c.writeFails);
        EXPECT_EQ(cursor.count("eeprom read fail, i = "), c.readFails);
        EXPECT_EQ(cursor.count("eeprom write success, i = "), c.readFails);
        const std::string after = eepromOf(bus);
        const size_t written = size_t(c.wordsWritten) * 2;
        EXPECT_TRUE(after.substr(0, written) == image.substr(0, written));
        EXPECT_TRUE(after.substr(written + 2) == before.substr(written + 2)) << "nothing written after it";
    }
}

// A bus that stalls past a word's time-out, once while the image is written and once while it
// is read back: the word is tried again and the image verifies.
TEST(EngineXml, AStalledBusCostsAWordATry)
{
    const std::string image = siiImage(0x40003, 512);
    stage("Board_XML_v6.bin", image);
    Bus bus(kSlave);
    int readsBeforeReadBack = -1;
    bool stalledWrite = false, stalledRead = false;
    bus.afterFrame = [&](Bus& b) {
        if (!stalledWrite && b.eeprom.writes == 100) {
            stalledWrite = true;
            b.quietUntil = b.clock.now_us() + 300000;
        }
        if (readsBeforeReadBack < 0 && b.eeprom.writes == int(image.size() / 2))
            readsBeforeReadBack = b.eeprom.reads;
        if (!stalledRead && readsBeforeReadBack >= 0 && b.eeprom.reads - readsBeforeReadBack == 5) {
            stalledRead = true;
            b.quietUntil = b.clock.now_us() + 30000;
        }
    };
    vc::LogCursor cursor;
    g_ErrorCode = 0;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v6.bin"), 1);
    EXPECT_TRUE(stalledWrite && stalledRead);
    EXPECT_EQ(g_ErrorCode.load(), 0u);
    EXPECT_EQ(cursor.count("eeprom write success, i = 0"), 1);
    EXPECT_TRUE(eepromOf(bus).substr(0, image.size()) == image);
}

// A stop posted while the image is written: the write goes on to the image's end, then the run
// stops (0x7014) without a read-back; the EEPROM holds the whole image. A stop posted during
// the read-back ends it at once: the EEPROM holds the whole image, unverified.
TEST(EngineXml, StopDuringTheWriteOrTheReadBack)
{
    struct Case {
        const char* what;
        int stopAtWrite, stopAtRead;  // the command after which the stop is posted (0: none)
    } cases[] = {
        {"stop at the 5th word", 5, 0},
        {"stop at the 200th word", 200, 0},
        {"stop at the 3rd read of the read-back", 0, 3},
    };
    const std::string image = siiImage(0x40002, 512);
    stage("Board_XML_v2.bin", image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus bus(kSlave);
        const std::string before = eepromOf(bus);
        int readsAtStop = -1;
        int readsBeforeReadBack = -1;  // once the image is written
        bus.afterFrame = [&](Bus& b) {
            if (readsAtStop >= 0)
                return;
            if (readsBeforeReadBack < 0 && b.eeprom.writes == int(image.size() / 2))
                readsBeforeReadBack = b.eeprom.reads;
            const bool readBackAt = readsBeforeReadBack >= 0 && b.eeprom.reads - readsBeforeReadBack == c.stopAtRead;
            if ((c.stopAtWrite && b.eeprom.writes == c.stopAtWrite) || (c.stopAtRead && readBackAt)) {
                VelmoInfo::instance().setOperationType("stop");
                readsAtStop = b.eeprom.reads;
            }
        };
        vc::LogCursor cursor;
        g_ErrorCode = 0;
        const int result = VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v2.bin");
        VelmoInfo::instance().setOperationType("start");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(g_ErrorCode.load(), 0x7014u);
        ASSERT_GE(readsAtStop, 0) << "the stop was posted";
        EXPECT_EQ(bus.eeprom.writes, int(image.size() / 2)) << "every word once";
        EXPECT_EQ(bus.eeprom.reads, readsAtStop) << "no read after the stop";
        EXPECT_EQ(cursor.count("eeprom write success, i = "), 1);
        EXPECT_EQ(cursor.count("success-update slave xml end!"), 0);
        EXPECT_TRUE(eepromOf(bus).substr(0, image.size()) == image) << "the whole image";
        EXPECT_TRUE(eepromOf(bus).substr(image.size()) == before.substr(image.size()));
    }
}

// Whether an image fits is told by the EEPROM, not by the size word that an earlier image left
// in it: an EEPROM of one address byte holds 2 KiB at most, and a smaller one wraps around or
// does not answer beyond its end. A refused image has 0x7010 and not one word written.
TEST(EngineXml, ImagesTheEepromCannotHold)
{
    struct Case {
        const char* what;
        int eepromBytes;
        int claimed;     // the size word the EEPROM holds (0: its own)
        bool blank;      // every byte 0xFF
        int imageBytes;
        int result;
        uint32_t code;
    } cases[] = {
        {"2 KiB EEPROM claiming 16 KiB, image of 16 KiB", 2048, 16384, false, 16384, -1, 0x7010},
        {"4 KiB EEPROM claiming 16 KiB, image of 16 KiB", 4096, 16384, false, 16384, -1, 0x7010},
        {"4 KiB EEPROM claiming 16 KiB, image of 8 KiB", 4096, 16384, false, 8192, -1, 0x7010},
        {"256-byte EEPROM, image of 512", 256, 0, false, 512, -1, 0x7010},
        {"4 KiB EEPROM claiming 1 KiB, image of 4 KiB", 4096, 1024, false, 4096, 1, 0},
        {"blank 4 KiB EEPROM, image of 4 KiB", 4096, 0, true, 4096, 1, 0},
        // 16-bit word addresses reach 128 KiB: a larger image would start over at word 0.
        {"blank 512 KiB EEPROM, image of 192 KiB", 524288, 0, true, 196608, -1, 0x7010},
    };
    uint32_t revision = 0x40010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus bus(std::string(kSlave).replace(std::string(kSlave).find("eeprom=2048"), 11,
                                            "eeprom=" + std::to_string(c.eepromBytes)));
        if (c.claimed)
            claimSize(bus, c.claimed);
        if (c.blank)
            std::fill(bus.seg.slave(1).eeprom().begin(), bus.seg.slave(1).eeprom().end(), 0xFF);
        const std::string before = eepromOf(bus);
        const std::string image = siiImage(revision++, c.imageBytes);
        stage("Board_XML_v3.bin", image);
        g_ErrorCode = 0;
        EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v3.bin"), c.result);
        EXPECT_EQ(g_ErrorCode.load(), c.code);
        if (c.result == 1) {
            EXPECT_TRUE(eepromOf(bus) == image);
        } else {
            EXPECT_EQ(bus.eeprom.writes, 0);
            EXPECT_TRUE(eepromOf(bus) == before);
        }
    }
}

// An image whose size word claims 16 KiB, written to a 2 KiB EEPROM, never verifies (four
// attempts); the 16 KiB image after it is refused before its first word all the same.
TEST(EngineXml, ASizeWordWrittenBeforeDoesNotMakeRoom)
{
    Bus bus(kSlave);
    std::string liar = siiImage(0x40020, 2048);
    liar[124] = 127;  // 16 KiB
    liar[125] = 0;
    stage("Board_XML_v4.bin", liar);
    vc::LogCursor cursor;
    const int reads = bus.eeprom.reads;
    g_ErrorCode = 0;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v4.bin"), -1);
    EXPECT_EQ(g_ErrorCode.load(), 0x7011u);
    EXPECT_EQ(cursor.count("eeprom write success, i = "), 4);
    EXPECT_TRUE(eepromOf(bus) == liar);
    EXPECT_EQ(bus.eeprom.reads - reads, 2 * 16 + 4 * 2048 / 8) << "the size probe, then four read-backs to the image's end";

    stage("Board_XML_v5.bin", siiImage(0x40021, 16384));
    const int writes = bus.eeprom.writes;
    g_ErrorCode = 0;
    EXPECT_EQ(VelmoFoe::instance().updateSlaveXml(1, "Board_XML_v5.bin"), -1);
    EXPECT_EQ(g_ErrorCode.load(), 0x7010u);
    EXPECT_EQ(bus.eeprom.writes, writes);
    EXPECT_TRUE(eepromOf(bus) == liar);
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
