// The master against the simulated segment over the in-process transport.
#include <gtest/gtest.h>

#include <thread>

#include "sim_bus.h"

namespace {

struct TopologyCase {
  const char *name;
  int slaves;
};

class BringUp : public ::testing::TestWithParam<TopologyCase> {};

TEST_P(BringUp, FillsSlaveTableFromSii) {
  auto cfgs = topology(GetParam().name);
  ASSERT_EQ(int(cfgs.size()), GetParam().slaves);
  SimBus bus(cfgs);
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), GetParam().slaves);
  EXPECT_EQ(ec_slavecount, GetParam().slaves);
  EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  for (int i = 1; i <= ec_slavecount; i++) {
    SCOPED_TRACE(i);
    const auto &c = cfgs[size_t(i - 1)];
    const ec_slavet &s = ec_slave[i];
    EXPECT_EQ(s.configadr, 0x1000 + i);
    EXPECT_EQ(bus.slave(i).station_address(), s.configadr);
    EXPECT_EQ(s.eep_man, c.vendor);
    EXPECT_EQ(s.eep_id, c.product);
    EXPECT_EQ(s.eep_rev, c.revision);
    EXPECT_EQ(s.eep_ser, c.serial);
    EXPECT_EQ(s.mbx_wo, c.mbx_out);
    EXPECT_EQ(s.mbx_l, c.mbx_out_len);
    EXPECT_EQ(s.mbx_ro, c.mbx_in);
    EXPECT_EQ(s.mbx_rl, c.mbx_in_len);
    EXPECT_EQ(s.SM[0].StartAddr, c.mbx_out);
    EXPECT_EQ(s.SM[1].SMlength, c.mbx_in_len);
    EXPECT_EQ(s.mbx_proto & (ECT_MBXPROT_COE | ECT_MBXPROT_FOE), ECT_MBXPROT_COE | ECT_MBXPROT_FOE);
    EXPECT_TRUE(s.hasdc);
    EXPECT_EQ(bus.slave(i).al_state(), EC_STATE_PRE_OP);
  }
  // ec_config and the DC set-up on the same bus, as the identity read does it.
  uint8 map[4096] = {0};
  EXPECT_EQ(ec_config(FALSE, map), GetParam().slaves);
  EXPECT_TRUE(ec_configdc());
  EXPECT_EQ(ec_readstate(), EC_STATE_PRE_OP);
}

INSTANTIATE_TEST_SUITE_P(Topologies, BringUp,
                         ::testing::Values(TopologyCase{"big", 9}, TopologyCase{"small", 8},
                                           TopologyCase{"vrax", 8}, TopologyCase{"selalite", 1},
                                           TopologyCase{"yelt", 4}, TopologyCase{"big7axis", 10},
                                           TopologyCase{"small7axis", 9}, TopologyCase{"slaves7", 7},
                                           TopologyCase{"slaves10", 10}, TopologyCase{"slaves12", 12}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Master, InitAgainKeepsSlaveTableAndAbsentSlavesGiveWkcZero) {
  SimBus bus(topology("yelt"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  ASSERT_TRUE(bus.init());  // no ec_close in between
  EXPECT_EQ(ec_slavecount, 4);
  EXPECT_EQ(ec_slave[3].configadr, 0x1003);
  EXPECT_EQ(ec_slave[3].eep_id, 0x2006u);

  uint8 b[4] = {0};
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 4, b, EC_TIMEOUTSAFE), 4);
  int64 t0 = bus.clock.now_us();
  EXPECT_EQ(ec_APRD(uint16(1 - 7), ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET), 0);  // position 7 of 4
  EXPECT_EQ(ec_FPRD(0x1007, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET), 0);
  EXPECT_LE(bus.clock.now_us() - t0, 2 * EC_TIMEOUTRET);
  EXPECT_EQ(ec_APRD(uint16(1 - 4), ECT_REG_STADR, 2, b, EC_TIMEOUTRET), 1);
  EXPECT_EQ(b[0] | (b[1] << 8), 0x1004);

  // A closed master answers nothing and does not crash.
  ec_close();
  EXPECT_LE(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTRET), 0);
  EXPECT_EQ(ec_init("no-such-interface-xyz"), 0);
}

TEST(Master, LostFramesAreSentAgainWithinTheTimeout) {
  SimBus bus(topology("big"));
  bus.seg.set_loss(0.1, 11);
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 9);
  for (int i = 1; i <= 9; i++) EXPECT_EQ(ec_slave[i].eep_id, bus.slave(i).config().product) << i;
  EXPECT_GT(ec_get_port_stats().lost, 0u);
  // With every frame lost, a call ends after its own time-out.
  bus.seg.set_loss(1.0);
  uint8 b[2];
  int64 t0 = bus.clock.now_us();
  EXPECT_LE(ec_BRD(0, ECT_REG_ALSTAT, 2, b, 10000), 0);
  int64 spent = bus.clock.now_us() - t0;
  EXPECT_GE(spent, 10000);
  EXPECT_LT(spent, 10000 + 2 * EC_TIMEOUTRET);
}

TEST(Master, SiiReadsAreRetriedAndAnUnreadSlaveIsNotConfigured) {
  struct Case {
    const char *what;
    int pos;          // the slave with the slow EEPROM
    int64 eep_us;     // its time per EEPROM read
    int configured;
  } cases[] = {{"slow EEPROM", 2, 30000, 3}, {"silent EEPROM behind the first", 2, 5000000, 1},
               {"silent EEPROM first", 1, 5000000, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto cfgs = topology("yelt");
    cfgs.resize(3);
    cfgs[size_t(c.pos - 1)].eep_read_busy_us = c.eep_us;
    SimBus bus(cfgs);
    LogCapture log;
    ASSERT_TRUE(bus.init());
    int64 t0 = bus.clock.now_us();
    auto sent = ec_get_port_stats().sent;
    EXPECT_EQ(ec_config_init(FALSE), c.configured);
    EXPECT_LE(bus.clock.now_us() - t0, EC_TIMEOUTSII + 200000);
    // A busy EEPROM is polled about once a millisecond, not back to back (some 100,000 frames).
    EXPECT_LE(ec_get_port_stats().sent - sent, 3000u);
    EXPECT_EQ(ec_slavecount, c.configured);
    for (int i = 1; i <= c.configured; i++) {
      EXPECT_EQ(ec_slave[i].eep_id, cfgs[size_t(i - 1)].product) << i;
      EXPECT_EQ(ec_slave[i].mbx_l, cfgs[size_t(i - 1)].mbx_out_len) << i;
    }
    if (c.configured == 3) {
      EXPECT_FALSE(ec_iserror());
      continue;
    }
    ASSERT_TRUE(ec_iserror());
    std::string text = ec_elist2string();
    EXPECT_NE(text.find("SII slave:" + std::to_string(c.pos) + " word:"), std::string::npos) << text;
    EXPECT_FALSE(ec_iserror());
    EXPECT_EQ(log.count("slave " + std::to_string(c.pos) + ": SII word"), 1);
    EXPECT_EQ(ec_slave[c.pos].eep_id, 0u);
    // Not configured: calls refuse the position.
    EXPECT_EQ(ec_statecheck_new(uint16(c.pos), EC_STATE_INIT, 1000), 0);
    EXPECT_EQ(ec_FOEwrite(uint16(c.pos), const_cast<char *>("A_v1.bin"), 0, 0, nullptr, 1000), 0);
    EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
  }
}

// DL status as a line of slaves reports it: both ports up in the middle, port 1 closed on the
// last slave and on a slave in front of one that is rebooting.
TEST(Master, DlStatusFollowsTheLine) {
  auto cfgs = topology("yelt");
  cfgs[1].faults.reboot_silence_us = 1000000;
  SimBus bus(cfgs);
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  auto dl = [](int pos) {
    uint8 b[2] = {0, 0};
    return ec_APRD(uint16(1 - pos), ECT_REG_DLSTAT, 2, b, EC_TIMEOUTRET) == 1 ? b[0] | (b[1] << 8) : -1;
  };
  EXPECT_EQ(dl(1), 0x5A31);
  EXPECT_EQ(dl(3), 0x5A31);
  EXPECT_EQ(dl(4), 0x5611);

  ASSERT_EQ(to_boot(2), EC_STATE_BOOT);
  std::vector<uint8> data(300, 0x5A);
  ASSERT_GT(ec_FOEwrite(2, const_cast<char *>("UniIO_RX_v1.bin"), 0, int(data.size()), data.data(), 2000000), 0);
  EXPECT_EQ(dl(1), 0x5611);  // slave 2 reboots after its file
  EXPECT_EQ(dl(2), -1);
  bus.clock.advance_us(1000000);
  EXPECT_EQ(dl(1), 0x5A31);
  EXPECT_EQ(dl(4), 0x5611);
}

// ---------------- AL states ----------------

TEST(AlState, ErrorAcknowledgeAndStateCheck) {
  auto cfgs = topology("yelt");
  cfgs[1].faults.refuse[EC_STATE_BOOT] = 0x0050;     // UniIO refuses BOOT, ack clears the error
  cfgs[2].faults.sticky_error = true;                // the drive's error never clears
  cfgs[2].faults.refuse[EC_STATE_BOOT] = 0x0050;
  cfgs[3].faults.dc_blocks = true;                   // terminal: SYNC0 on blocks state changes
  SimBus bus(cfgs);
  LogCapture log;
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);

  // Slave 1: INIT then BOOT.
  EXPECT_EQ(to_boot(1), EC_STATE_BOOT);
  EXPECT_EQ(bus.slave(1).al_state(), EC_STATE_BOOT);

  // PRE-OP -> BOOT is not a valid transition: error indication with code 0x0011.
  ec_slave[2].state = EC_STATE_BOOT;
  ec_writestate(2);
  EXPECT_EQ(ec_statecheck(2, EC_STATE_BOOT, 5000) & 0x1F, EC_STATE_PRE_OP | EC_STATE_ERROR);
  EXPECT_EQ(ec_slave[2].ALstatuscode, 0x0011);
  // INIT with acknowledge clears it.
  ec_slave[2].state = EC_STATE_INIT | EC_STATE_ACK;
  ec_writestate(2);
  EXPECT_EQ(ec_statecheck(2, EC_STATE_INIT, EC_TIMEOUTSTATE), EC_STATE_INIT);
  EXPECT_FALSE(bus.slave(2).al_error());

  // Refused BOOT: the check acknowledges, the slave refuses again; four acknowledges at most.
  int acks = bus.slave(2).al_acks();
  ec_slave[2].state = EC_STATE_BOOT;
  ec_writestate(2);
  EXPECT_EQ(ec_statecheck_new(2, EC_STATE_BOOT, 50000), EC_STATE_INIT);
  EXPECT_EQ(bus.slave(2).al_acks() - acks, 4);
  EXPECT_EQ(ec_slave[2].ALstatuscode, 0x0050);
  EXPECT_EQ(log.count("There is an error"), 4);

  // Sticky error: still four acknowledges, the state check ends at its time-out.
  ASSERT_EQ(to_boot(3, 50000), EC_STATE_INIT);
  EXPECT_TRUE(bus.slave(3).al_error());

  // SYNC0 active: the check switches it off, acknowledges, and the slave reaches BOOT.
  ec_dcsync0(4, TRUE, 1000000, 0);
  EXPECT_NE(bus.slave(4).dc_activation(), 0);
  EXPECT_EQ(to_boot(4), EC_STATE_BOOT);
  EXPECT_EQ(bus.slave(4).dc_activation(), 0);
  EXPECT_EQ(log.count("read dc is active, ready to disable."), 1);

  // Position beyond the slave count: 0 at once, no frame.
  auto sent = ec_get_port_stats().sent;
  EXPECT_EQ(ec_statecheck_new(5, EC_STATE_INIT, 1000000), 0);
  EXPECT_EQ(ec_get_port_stats().sent, sent);
  EXPECT_EQ(log.count("refused to update, slave is 5, count is 4."), 1);

  // Position 0: all slaves, by broadcast read (the OR of the states).
  for (int i = 1; i <= 4; i++) {
    ec_slave[i].state = EC_STATE_INIT | EC_STATE_ACK;
    ec_writestate(uint16(i));
  }
  bus.slave(3).faults().sticky_error = false;
  ec_slave[3].state = EC_STATE_INIT | EC_STATE_ACK;
  ec_writestate(3);
  EXPECT_EQ(ec_statecheck_new(0, EC_STATE_INIT, EC_TIMEOUTSTATE), EC_STATE_INIT);
  ec_slave[0].state = EC_STATE_PRE_OP;
  EXPECT_EQ(ec_writestate(0), 4);
  EXPECT_EQ(ec_statecheck_new(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE), EC_STATE_PRE_OP);
}

TEST(AlState, DcSync0OnAndOff) {
  SimBus bus(topology("small"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 8);
  ec_dcsync0(3, TRUE, 1000000, 0);
  EXPECT_EQ(bus.slave(3).dc_activation(), 0x03);
  ec_dcsync0(3, FALSE, 8000, 0);
  EXPECT_EQ(bus.slave(3).dc_activation(), 0);
  auto sent = ec_get_port_stats().sent;
  ec_dcsync0(9, FALSE, 8000, 0);  // beyond the bus: nothing sent
  EXPECT_EQ(ec_get_port_stats().sent, sent);
}

// ---------------- SII EEPROM ----------------

TEST(Eeprom, ReadAndWriteByConfiguredAndAutoIncrementAddress) {
  auto cfgs = topology("yelt");
  cfgs[1].eeprom_8byte = false;
  SimBus bus(cfgs);
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  EXPECT_EQ(ec_readeeprom(3, ECT_SII_ID, EC_TIMEOUTEEP), 0x2006u);
  EXPECT_EQ(uint32(ec_readeepromAP(uint16(1 - 3), ECT_SII_REV, EC_TIMEOUTEEP)), 0x00010000u);

  // 8-byte ESC: four words per read; 4-byte ESC: two.
  const auto &e1 = bus.slave(1).eeprom();
  uint64 want8 = 0;
  for (int i = 7; i >= 0; i--) want8 = (want8 << 8) | e1[0x10 + size_t(i)];
  EXPECT_EQ(ec_readeepromAP(0, 0x0008, EC_TIMEOUTEEP), want8);
  uint64 got4 = ec_readeepromAP(uint16(1 - 2), 0x0008, EC_TIMEOUTEEP);
  EXPECT_EQ(got4 >> 32, 0u);
  EXPECT_EQ(uint32(got4), 0x00000A5Eu);

  struct Case {
    bool ap;
    uint16 slave;
    uint16 word;
    uint16 value;
  } cases[] = {{true, 1, 0x0100, 0xBEEF}, {false, 2, 0x0101, 0x1234}, {true, 4, 0x03FF, 0xA55A},
               {false, 3, 0x0040, 0x0000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    int ok = c.ap ? ec_writeeepromAP(uint16(1 - c.slave), c.word, c.value, EC_TIMEOUTEEP * 10)
                  : ec_writeeeprom(c.slave, c.word, c.value, EC_TIMEOUTEEP * 10);
    EXPECT_EQ(ok, 1);
    uint64 back = c.ap ? ec_readeepromAP(uint16(1 - c.slave), c.word, EC_TIMEOUTEEP)
                       : ec_readeeprom(c.slave, c.word, EC_TIMEOUTEEP);
    EXPECT_EQ(uint16(back), c.value);
    const auto &e = bus.slave(c.slave).eeprom();
    EXPECT_EQ(e[c.word * 2u] | (e[c.word * 2u + 1] << 8), c.value);
  }
  // Beyond its 2 KiB the EEPROM starts over (the ESC knows nothing of its size): word 0x0400 is
  // word 0, written like any other.
  EXPECT_EQ(ec_writeeepromAP(0, 0x0400, 0x0C81, EC_TIMEOUTEEP * 10), 1);
  EXPECT_EQ(bus.slave(1).eeprom()[0], 0x81);
  EXPECT_EQ(uint16(ec_readeepromAP(0, 0x0000, EC_TIMEOUTEEP)), 0x0C81);
}

// A line that carries nothing for a while (on a busy machine: a simulator not scheduled): a
// call whose time-out is shorter fails, the same call with the time-out floor outlasts it.
struct StallBus : SimBus {
  int64 quiet_until = 0;
  int64 answer_after = 0;  // the time each answer takes
  explicit StallBus(const std::vector<ecsim::SlaveConfig> &slaves) : SimBus(slaves) {
    ec_inproc_unregister(name.c_str());
    ec_inproc_register(name.c_str(), &StallBus::stalled, this, 20);
  }
  ~StallBus() {
    ec_set_timeout_floor(0);
    ec_set_mailbox_timeout_floor(0);
  }
  static int stalled(void *user, const uint8 *frame, int len, uint8 *answer, int cap) {
    auto *bus = static_cast<StallBus *>(user);
    if (bus->clock.now_us() < bus->quiet_until) return 0;
    bus->clock.advance_us(bus->answer_after);
    return SimBus::handler(user, frame, len, answer, cap);
  }
};

TEST(Master, TimeoutFloorOutlastsAStall) {
  StallBus bus(topology("yelt"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  const uint32 word = ec_readeeprom(2, ECT_SII_RXMBXADR, EC_TIMEOUTEEP);
  ASSERT_NE(word, 0u);

  bus.quiet_until = bus.clock.now_us() + 30000;
  EXPECT_EQ(ec_readeeprom(2, ECT_SII_RXMBXADR, EC_TIMEOUTEEP), 0u);
  uint8 b[2];
  bus.quiet_until = bus.clock.now_us() + 30000;
  EXPECT_LE(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 0);

  ec_set_timeout_floor(250000);
  bus.quiet_until = bus.clock.now_us() + 30000;
  EXPECT_EQ(ec_readeeprom(2, ECT_SII_RXMBXADR, EC_TIMEOUTEEP), word);
  bus.quiet_until = bus.clock.now_us() + 30000;
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 4);
  // A line that stays quiet: each try waits the floor for its frame, and the call ends after
  // the second.
  bus.quiet_until = bus.clock.now_us() + 10000000;
  const int64 t0 = bus.clock.now_us();
  EXPECT_LE(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 0);
  EXPECT_GE(bus.clock.now_us() - t0, 2 * 250000);
  EXPECT_LT(bus.clock.now_us() - t0, 2 * 250000 + 2 * EC_TIMEOUTRET);

  // A wait for a mailbox answer keeps the larger mailbox floor; a look (0) stays a look.
  bus.quiet_until = 0;
  ec_set_mailbox_timeout_floor(1000000);
  ec_mbxbuft in;
  int64 t1 = bus.clock.now_us();
  EXPECT_LE(ecx_mbxreceive(&ecx_context, 2, &in, 0), 0);
  EXPECT_LT(bus.clock.now_us() - t1, 250000);
  t1 = bus.clock.now_us();
  EXPECT_LE(ecx_mbxreceive(&ecx_context, 2, &in, 1000), 0);
  EXPECT_GE(bus.clock.now_us() - t1, 1000000);
}

// What the floor waited through is named in the log as the simulated segment's lateness, each
// kind at most once a second with the count since its last line; without a floor nothing is.
TEST(Master, TheFloorNamesTheSimulatedSegmentsLateness) {
  StallBus bus(topology("yelt"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  LogCapture log;
  uint8 b[2];
  const std::string late = "the simulated segment answered late: ";
  const std::string unanswered = "frame(s) unanswered within the time-out floor of 250000 us";
  bus.answer_after = 30000;
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 4);
  EXPECT_EQ(log.count(late), 0);

  ec_set_timeout_floor(250000);
  bus.answer_after = EC_TIMEOUTRET / 2;  // in a real segment's time
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 4);
  EXPECT_EQ(log.count(late), 0);
  bus.answer_after = 30000;  // and 20 us of round trip
  for (int i = 0; i < 3; i++) EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 4);
  EXPECT_EQ(log.count(late + "1 frame(s) after more than 2000 us, the latest after 30020 us"), 1);
  bus.clock.advance_us(1000000);
  bus.answer_after = 40000;
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 4);
  EXPECT_EQ(log.count(late + "3 frame(s) after more than 2000 us, the latest after 40020 us"), 1);

  bus.answer_after = 0;
  bus.quiet_until = bus.clock.now_us() + 10000000;
  EXPECT_LE(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTSAFE), 0);
  EXPECT_EQ(log.count("the simulated segment left 1 " + unanswered), 1);
  EXPECT_EQ(log.count(unanswered), 1);
}

TEST(Eeprom, BusyTimingWriteErrorsAndCorruptedReadBack) {
  auto cfgs = topology("yelt");
  cfgs[0].faults.eep_write_errors = 2;      // two failed attempts, then fine
  cfgs[1].faults.eep_write_errors = 100000; // never takes a write
  cfgs[2].faults.eep_corrupt_word = 0x0200; // the first write of this word is stored wrong
  cfgs[2].faults.eep_corrupt_count = 1;
  cfgs[1].faults.eep_dead_read_word = 0x0300; // no read covering this word is acknowledged
  cfgs[3].eep_write_busy_us = 50000;        // slower than the caller's time-out
  SimBus bus(cfgs);
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 4);
  EXPECT_EQ(ec_writeeepromAP(0, 0x0200, 0x1111, 200000), 1);
  EXPECT_EQ(uint16(ec_readeepromAP(0, 0x0200, EC_TIMEOUTEEP)), 0x1111);
  EXPECT_EQ(ec_writeeepromAP(uint16(-1), 0x0200, 0x2222, 200000), 0);
  // A failed read is told from a read of zeros, after its time-out.
  uint64 v = 1;
  EXPECT_EQ(ec_readeepromAP_ok(uint16(-1), 0x0020, EC_TIMEOUTEEP, &v), 1);
  EXPECT_EQ(v, 0u);
  int64 t = bus.clock.now_us();
  EXPECT_EQ(ec_readeepromAP_ok(uint16(-1), 0x02FE, EC_TIMEOUTEEP, &v), 0);
  EXPECT_GE(bus.clock.now_us() - t, EC_TIMEOUTEEP);
  EXPECT_LT(bus.clock.now_us() - t, EC_TIMEOUTEEP + 2 * EC_TIMEOUTRET);
  EXPECT_EQ(ec_readeepromAP(uint16(-1), 0x02FE, EC_TIMEOUTEEP), 0u);

  EXPECT_EQ(ec_writeeepromAP(uint16(-2), 0x0200, 0x3333, 200000), 1);
  EXPECT_EQ(uint16(ec_readeepromAP(uint16(-2), 0x0200, EC_TIMEOUTEEP)), 0x3233);  // only read-back shows it
  EXPECT_EQ(ec_writeeepromAP(uint16(-2), 0x0200, 0x3333, 200000), 1);
  EXPECT_EQ(uint16(ec_readeepromAP(uint16(-2), 0x0200, EC_TIMEOUTEEP)), 0x3333);

  int64 t0 = bus.clock.now_us();
  EXPECT_EQ(ec_writeeepromAP(uint16(-3), 0x0200, 0x4444, 20000), 0);
  EXPECT_LT(bus.clock.now_us() - t0, 20000 + 2 * EC_TIMEOUTRET);
  EXPECT_EQ(ec_writeeepromAP(uint16(-3), 0x0201, 0x4444, 200000), 1);  // waits out the busy time
}

// ---------------- CoE ----------------

TEST(Coe, SdoDownloadsAreRecordedAndAbortsReported) {
  SimBus bus(topology("big"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 9);
  ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  while (ec_iserror()) ec_elist2string();

  int32 one = 1, sel = 1 << 8;
  EXPECT_GT(ec_SDOwrite(4, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  EXPECT_GT(ec_SDOwrite(1, 0x5801, 0, FALSE, 4, &sel, EC_TIMEOUTRXM), 0);
  ASSERT_EQ(bus.slave(4).sdo_writes().size(), 1u);
  EXPECT_EQ(bus.slave(4).sdo_writes()[0].index, 0x5003);
  EXPECT_EQ(bus.slave(4).sdo_writes()[0].sub, 7);
  EXPECT_EQ(bus.slave(4).object_value(0x5003, 7), 1u);
  EXPECT_EQ(bus.slave(1).object_value(0x5801, 0), 256u);
  EXPECT_FALSE(ec_iserror());

  struct Case {
    uint16 slave, index;
    uint8 sub;
    int size;
    const char *abort;
  } aborts[] = {{4, 0x6000, 0, 4, "06020000"}, {4, 0x5003, 8, 4, "06090011"}, {4, 0x5003, 7, 2, "06070013"}};
  for (const auto &c : aborts) {
    SCOPED_TRACE(c.abort);
    EXPECT_EQ(ec_SDOwrite(c.slave, c.index, c.sub, FALSE, c.size, &one, EC_TIMEOUTRXM), 0);
    ASSERT_TRUE(ec_iserror());
    std::string text = ec_elist2string();
    EXPECT_NE(text.find("SDO"), std::string::npos) << text;
    EXPECT_NE(text.find(c.abort), std::string::npos) << text;
  }
  // In BOOT only FoE is served: the slave answers with a mailbox error.
  ASSERT_EQ(to_boot(5), EC_STATE_BOOT);
  EXPECT_EQ(ec_SDOwrite(5, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  ASSERT_TRUE(ec_iserror());
  EXPECT_NE(std::string(ec_elist2string()).find("MAILBOX"), std::string::npos);
  EXPECT_EQ(bus.slave(5).sdo_writes().size(), 0u);
  // In INIT the mailbox is locked: nothing is taken, the write fails after its time-out.
  ec_slave[6].state = EC_STATE_INIT;
  ec_writestate(6);
  ASSERT_EQ(ec_statecheck(6, EC_STATE_INIT, EC_TIMEOUTSTATE), EC_STATE_INIT);
  EXPECT_EQ(ec_SDOwrite(6, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  EXPECT_EQ(bus.slave(6).sdo_writes().size(), 0u);
}

TEST(Coe, SdoWritesSurviveFrameLoss) {
  SimBus bus(topology("small"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 8);
  ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  bus.seg.set_loss(0.2, 5);
  for (int32 v = 1; v <= 40; v++) {
    uint16 s = uint16(2 + v % 6);
    EXPECT_GT(ec_SDOwrite(s, 0x5003, 7, FALSE, 4, &v, EC_TIMEOUTRXM), 0) << v;
    EXPECT_EQ(bus.slave(s).object_value(0x5003, 7), uint32(v));
  }
  size_t total = 0;
  for (int s = 2; s <= 7; s++) total += bus.slave(s).sdo_writes().size();
  EXPECT_EQ(total, 40u);  // every write taken exactly once
  EXPECT_GT(bus.seg.lost(), 0u);
}

}  // namespace
