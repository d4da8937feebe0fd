// The firmware write of the engine in this process, on a simulated segment whose clock moves
// only when the engine or the master waits: BUSY budgets and the stop during a transfer, exact
// to the packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ec_master.h"
#include "ecsim/ecsim.h"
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

}  // namespace
