// The engine's FoE write and state check against the simulated segment (in-process).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "sim_bus.h"

namespace {

ecsim::SlaveConfig board(uint16 mbx_len, const std::string &name = "Servo") {
  ecsim::SlaveConfig c;
  c.name = name;
  c.mbx_out = 0x1000;
  c.mbx_out_len = mbx_len;
  c.mbx_in = 0x1000 + 0x400;
  c.mbx_in_len = mbx_len;
  c.objects[0x5801 << 8] = 4;
  return c;
}

// FoE write of `data` as `name` to slave 1 after taking it to BOOT.
int write_file(const std::string &name, const std::vector<uint8> &data, int timeout = 8000000, uint16 slave = 1) {
  std::vector<char> fn(name.begin(), name.end());
  fn.push_back('\0');
  std::vector<uint8> copy = data;
  return ec_FOEwrite(slave, fn.data(), 0, int(copy.size()), copy.empty() ? nullptr : copy.data(), timeout);
}

struct SizeCase {
  uint16 mbx;
  int maxdata;
};

class FoeSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FoeSizes, FilesArriveByteExact) {
  const uint16 mbx = GetParam().mbx;
  const size_t m = size_t(GetParam().maxdata);
  SimBus bus({board(mbx)});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  struct Len {
    size_t n;
    const char *name;
    bool empty_packet;  // the last full packet is followed by an empty one
  } lens[] = {
      {0, "a_v1.0.bin", false},          {1, "b_v1.0.bin", false},
      {m - 1, "c_v1.0.bin", false},      {m, "d_v1.0.bin", true},
      {3 * m, "e_v1.0.bin", true},       {3 * m + 1, "f_v1.0.bin", false},
      {3 * m, "Halm_Servo_RX_FOE_v2.bin", false}, {2 * m, "X_SCB_ST_v1.bin", false},
      {m, "FeedBack_v1.bin", false},     {4 * m, "SVX_Servo_RX_FOE_v3.bin", false},
  };
  for (const auto &l : lens) {
    SCOPED_TRACE(l.name);
    auto data = pattern(l.n, uint32(l.n));
    size_t before = bus.slave(1).files().size();
    ASSERT_GT(write_file(l.name, data), 0);
    bool no_empty = std::string(l.name).find("FOE") != std::string::npos ||
                    std::string(l.name).find("SCB") != std::string::npos ||
                    std::string(l.name).find("FeedBack") != std::string::npos;
    if (l.n == 0 || (no_empty && l.n % m == 0)) {
      // No short packet ended the file: the slave closes it when it leaves BOOT.
      ASSERT_EQ(bus.slave(1).files().size(), before);
      ec_slave[1].state = EC_STATE_INIT;
      ec_writestate(1);
      ASSERT_EQ(ec_statecheck_new(1, EC_STATE_INIT, 2000000), EC_STATE_INIT);
      ASSERT_EQ(bus.slave(1).files().size(), before + 1);
      EXPECT_FALSE(bus.slave(1).files().back().complete);
      ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    } else {
      ASSERT_EQ(bus.slave(1).files().size(), before + 1);
      EXPECT_TRUE(bus.slave(1).files().back().complete);
    }
    const auto &f = bus.slave(1).files().back();
    EXPECT_EQ(f.name, l.name);
    EXPECT_TRUE(f.data == data);
    size_t full = l.n / m, packets = full + ((l.n % m) ? 1 : 0) + (l.empty_packet ? 1 : 0);
    EXPECT_EQ(size_t(f.packets), packets);
  }
}

INSTANTIATE_TEST_SUITE_P(MailboxSizes, FoeSizes,
                         ::testing::Values(SizeCase{40, 28}, SizeCase{100, 88}, SizeCase{127, 115},
                                           SizeCase{128, 116}, SizeCase{256, 116},
                                           SizeCase{1024, 116}),
                         [](const auto &info) { return "mbx" + std::to_string(info.param.mbx); });

TEST(Foe, OneMebibyteWithFrameLossAndHook) {
  SimBus bus({board(128)});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  static int hook_calls, last_left;
  hook_calls = 0;
  last_left = -1;
  ec_FOEdefinehook([](uint16, int, int left) {
    hook_calls++;
    last_left = left;
    return 0;
  });
  bus.seg.set_loss(0.02, 3);
  auto data = pattern(1 << 20);
  EXPECT_GT(write_file("Servo_RX_v1.2.3.4.bin", data), 0);
  ec_FOEdefinehook(nullptr);
  ASSERT_EQ(bus.slave(1).files().size(), 1u);
  EXPECT_TRUE(bus.slave(1).files()[0].data == data);
  EXPECT_EQ(hook_calls, int((1 << 20) / 116) + 2);  // every ACK: the request's and 9040 packets'
  EXPECT_EQ(last_left, 0);
  EXPECT_GT(bus.seg.lost(), 100u);
}

TEST(Foe, GatewayRoutesToSelectedBoard) {
  SimBus bus(topology("selalite"));
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(ec_statecheck(1, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  for (uint32 board_bit : {1u << 2, 1u << 7}) {
    ec_slave[1].state = EC_STATE_INIT;
    ec_writestate(1);
    ASSERT_EQ(ec_statecheck_new(1, EC_STATE_INIT, 2000000), EC_STATE_INIT);
    ec_slave[1].state = EC_STATE_PRE_OP;
    ec_writestate(1);
    ASSERT_EQ(ec_statecheck_new(1, EC_STATE_PRE_OP, 2000000), EC_STATE_PRE_OP);
    ASSERT_GT(ec_SDOwrite(1, 0x5801, 0, FALSE, 4, &board_bit, EC_TIMEOUTRXM), 0);
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    auto data = pattern(1000, board_bit);
    ASSERT_GT(write_file("VRAX_SELT_Servo_v1.bin", data), 0);
    EXPECT_EQ(bus.slave(1).files().back().board, board_bit);
    EXPECT_TRUE(bus.slave(1).files().back().data == data);
  }
}

// Every result and code of the FoE write, each produced by its fault.
struct FaultCase {
  const char *what;
  std::function<void(ecsim::SlaveConfig &)> inject;
  int result;      // expected result (1: positive)
  uint32 code;     // expected g_TempFoeWriteErrCode afterwards
  bool in_boot;
};

class FoeFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FoeFaults, ResultAndCode) {
  auto c = board(128);
  GetParam().inject(c);
  SimBus bus({c});
  LogCapture log;
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  if (GetParam().in_boot) {
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  }
  g_TempFoeWriteErrCode = 0x1234;  // a positive result leaves it
  auto data = pattern(116 * 5 + 3);
  int r = write_file("Fault_FOE_v1.bin", data, 200000);
  if (GetParam().result == 1) {
    EXPECT_GT(r, 0);
    EXPECT_EQ(g_TempFoeWriteErrCode, 0x1234u);
    ASSERT_EQ(bus.slave(1).files().size(), 1u);
    EXPECT_TRUE(bus.slave(1).files()[0].data == data);
  } else {
    EXPECT_EQ(r, GetParam().result);
    EXPECT_EQ(g_TempFoeWriteErrCode, GetParam().code);
  }
}

ecsim::FoeFault foe(ecsim::FoeFault::Kind k, int at, uint32 code = 0, int count = 1) {
  ecsim::FoeFault f;
  f.kind = k;
  f.at = at;
  f.code = code;
  f.count = count;
  f.match = "Fault";
  return f;
}

using K = ecsim::FoeFault;
INSTANTIATE_TEST_SUITE_P(
    Codes, FoeFaults,
    ::testing::Values(
        FaultCase{"NotFoundIsMinus10", [](auto &c) { c.faults.foe.push_back(foe(K::Error, 0, 0x8001)); }, -10,
                  0x8001, true},
        FaultCase{"OtherErrorIsMinus5", [](auto &c) { c.faults.foe.push_back(foe(K::Error, 3, 0x8002)); }, -5,
                  0x8002, true},
        FaultCase{"NotInBootIsMinus5", [](auto &) {}, -5, 0x8009, false},
        // The last answer's 32-bit field: the wrong ACK's packet number (3 for packet 2), the
        // field of a read request answering packet 1, the bytes there of a CoE message.
        FaultCase{"WrongAckIsMinus7", [](auto &c) { c.faults.foe.push_back(foe(K::WrongAck, 2)); }, -7, 3, true},
        FaultCase{"BadOpcodeIsMinus3", [](auto &c) { c.faults.foe.push_back(foe(K::BadOpcode, 1)); }, -3, 1, true},
        FaultCase{"OtherMailboxTypeIsMinus3", [](auto &c) { c.faults.foe.push_back(foe(K::BadType, 0)); }, -3,
                  0x60, true},
        FaultCase{"SilenceIs7001", [](auto &c) { c.faults.foe.push_back(foe(K::Silence, 4)); }, 0, 0x7001, true},
        FaultCase{"Busy501Is7015", [](auto &c) { c.faults.foe.push_back(foe(K::Busy, 2, 0, 501)); }, 0, 0x7015,
                  true},
        FaultCase{"Busy500Completes", [](auto &c) { c.faults.foe.push_back(foe(K::Busy, 2, 0, 500)); }, 1, 0,
                  true},
        FaultCase{"BusyOnEveryPacketCompletes", [](auto &c) { c.faults.foe.push_back(foe(K::Busy, -1, 0, 3)); }, 1,
                  0, true},
        FaultCase{"BusyOnRequestCompletes", [](auto &c) { c.faults.foe.push_back(foe(K::Busy, 0)); }, 1, 0, true},
        // An ACK whose mailbox length leaves out its packet number: refused, not read from
        // the stale bytes behind it.
        FaultCase{"ShortAnswerIsMinus3", [](auto &c) { c.faults.foe.push_back(foe(K::Short, 2)); }, -3, 0x7001,
                  true},
        FaultCase{"ShortAnswerToRequestIsMinus3", [](auto &c) { c.faults.foe.push_back(foe(K::Short, 0)); }, -3,
                  0x7001, true}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(Foe, BusyWarningsAndRequestNotSent) {
  auto c = board(128);
  c.faults.foe.push_back(foe(K::Busy, 1, 0, 501));
  SimBus bus({c});
  LogCapture log;
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  EXPECT_EQ(write_file("Fault_v1.bin", pattern(300)), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7015u);
  EXPECT_EQ(log.count("FoE BUSY retrying"), 10);
  EXPECT_EQ(log.count("FoE BUSY retry exceeded, slave=1, sendpacket=1, busyCount=501"), 1);

  // A slave that never empties its write mailbox: the first request is taken but never
  // answered, the next one cannot be placed (tried for 400 ms, not back to back).
  bus.slave(1).faults().sm0_never_empty = true;
  EXPECT_EQ(write_file("A_v1.bin", pattern(10), 100000), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7001u);
  auto sent = ec_get_port_stats().sent;
  EXPECT_EQ(write_file("A_v1.bin", pattern(10), 100000), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
  EXPECT_LE(ec_get_port_stats().sent - sent, 600u);
  EXPECT_EQ(log.count("failed to send write request"), 1);

  // No such slave, or no room for data in the mailbox: the request is not sent.
  EXPECT_EQ(write_file("A_v1.bin", pattern(10), 100000, 2), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
  ec_slave[1].mbx_l = 12;
  EXPECT_EQ(write_file("A_v1.bin", pattern(10), 100000), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
}

// The link lost between two data packets (the next one cannot be placed): the write ends with
// the code of a packet not sent, as a pulled link during a transfer.
TEST(Foe, LinkLostBetweenPackets) {
  SimBus bus({board(128)});
  LogCapture log;
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  static ecsim::Segment *seg;
  seg = &bus.seg;
  ec_FOEdefinehook([](uint16, int packet, int) {
    if (packet == 3) seg->set_loss(1.0);
    return 0;
  });
  g_TempFoeWriteErrCode = 0;
  EXPECT_EQ(write_file("Fault_v1.bin", pattern(1000)), 0);
  ec_FOEdefinehook(nullptr);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
  EXPECT_EQ(log.count("failed to send data packet 4"), 1);
}

// A slave that answers after its application latency is read as soon as the answer is there;
// a silent one is polled about once a millisecond, not back to back.
TEST(Foe, MailboxPollingBacksOffOnlyWhileNothingComes) {
  struct Case {
    int64 answer_us;
    int64 max_us_per_packet;
  } cases[] = {{0, 60}, {300, 2 * 300 + 60}, {5000, 5000 + 1100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer_us);
    auto cfg = board(128);
    cfg.mbx_answer_us = c.answer_us;
    SimBus bus({cfg});
    ASSERT_TRUE(bus.init());
    ASSERT_EQ(ec_config_init(FALSE), 1);
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    auto data = pattern(116 * 20 + 5);
    int64 t0 = bus.clock.now_us();
    ASSERT_GT(write_file("Prompt_v1.bin", data), 0);
    int64 per_packet = (bus.clock.now_us() - t0) / 22;  // request and 21 data packets
    EXPECT_LE(per_packet, c.max_us_per_packet);
    EXPECT_TRUE(bus.slave(1).files().back().data == data);
  }

  auto cfg = board(128);
  cfg.faults.foe.push_back(foe(K::Silence, 3));
  SimBus bus({cfg});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  auto sent = ec_get_port_stats().sent;
  int64 t0 = bus.clock.now_us();
  EXPECT_EQ(write_file("Fault_v1.bin", pattern(1000)), 0);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7001u);
  int64 waited = bus.clock.now_us() - t0;
  EXPECT_GE(waited, 8000000);
  EXPECT_LE(waited, 8000000 + 20000);
  auto frames = ec_get_port_stats().sent - sent;
  EXPECT_LE(frames, 8000u + 100u);  // back to back it was about 400,000
  EXPECT_GE(frames, 7000u);
}

// The slave's application stores a file off the frame path: while it does, the master's polls
// are answered (empty read mailbox), and the last packet's ACK comes once the file is stored.
TEST(Foe, FramesAreAnsweredWhileTheFileIsStored) {
  SimBus bus({board(128)});
  std::mutex mu;
  std::condition_variable cv;
  bool storing = false, release = false;
  bus.seg.on_file = [&](int, const ecsim::FoeFile &) {
    std::unique_lock<std::mutex> l(mu);
    storing = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  };
  bus.seg.store_in_background();
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  ec_set_clock(nullptr);  // real time: the write waits for the storage thread
  auto frames = [&] {
    std::lock_guard<std::mutex> l(bus.seg.mutex());
    return bus.seg.frames();
  };
  auto data = pattern(1000);
  int r = 0;
  std::thread writer([&] { r = write_file("Store_v1.bin", data); });
  bool began;
  {
    std::unique_lock<std::mutex> l(mu);
    began = cv.wait_for(l, std::chrono::seconds(30), [&] { return storing; });
  }
  EXPECT_TRUE(began);
  // Polled (about once a millisecond on a quiet machine) and answered while the file is stored;
  // a busy machine gives the master fewer turns, so the count is awaited, not timed.
  uint64_t polls = frames();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (frames() <= polls + 10 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(frames(), polls + 10) << "fewer than 11 polls answered in 30 s while the file was stored";
  {
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  writer.join();
  EXPECT_GT(r, 0);
  EXPECT_TRUE(bus.slave(1).files().at(0).data == data);
}

TEST(Foe, RebootSilenceAfterCompletedFile) {
  auto c = board(128, "TerminalIO");
  c.faults.reboot_silence_us = 3000000;
  SimBus bus({c, board(128)});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 2);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  ASSERT_GT(write_file("TerminalIO_RX_v1.bin", pattern(5000)), 0);
  EXPECT_TRUE(bus.slave(1).files()[0].complete);
  // Rebooting: no answer (state 0), and the slaves behind it are cut off too.
  ec_slave[1].state = EC_STATE_INIT;
  ec_writestate(1);
  EXPECT_EQ(ec_statecheck_new(1, EC_STATE_INIT, 1000000), 0);
  uint8 b[2];
  EXPECT_EQ(ec_BRD(0, ECT_REG_TYPE, 2, b, EC_TIMEOUTRET), 0);
  // After the reboot it is back in INIT without a station address: a new scan finds it.
  bus.clock.advance_us(3000000);
  EXPECT_EQ(ec_statecheck_new(1, EC_STATE_INIT, 10000), 0);
  EXPECT_EQ(bus.slave(1).al_state(), EC_STATE_INIT);
  ASSERT_EQ(ec_config_init(FALSE), 2);
  EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
}

// A bus on which the answers of chosen frames are lost after the slaves have handled them (as
// an answer that comes too late on a busy machine).
struct LossyBus : SimBus {
  int frame = 0;
  std::vector<int> lose;  // numbers of the frames whose answers are lost, counted from 1
  explicit LossyBus(const std::vector<ecsim::SlaveConfig> &slaves) : SimBus(slaves) {
    ec_inproc_unregister(name.c_str());
    ec_inproc_register(name.c_str(), &LossyBus::handle, this, 20);
  }
  static int handle(void *user, const uint8 *f, int len, uint8 *answer, int cap) {
    auto *bus = static_cast<LossyBus *>(user);
    int n = SimBus::handler(user, f, len, answer, cap);
    bus->frame++;
    return std::count(bus->lose.begin(), bus->lose.end(), bus->frame) ? 0 : n;
  }
};

// A slave taken to INIT counts its messages from 1 again. After a lost frame the master asks
// for the last message again and skips one with the counter of the last it took: the first
// answer after INIT carries the counter the last answer before it had, and is still new.
TEST(Foe, AnAnswerLostAfterInitIsAskedForAgain) {
  auto data = pattern(300);
  for (int lost = 1; lost <= 12; lost++) {
    SCOPED_TRACE(lost);
    LossyBus bus({board(128)});
    ASSERT_TRUE(bus.init());
    ASSERT_EQ(ec_config_init(FALSE), 1);
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    ASSERT_GT(write_file("empty_v1.bin", {}), 0);  // one answer: the request's ACK
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    bus.lose = {bus.frame + lost};
    EXPECT_GT(write_file("three_v1.bin", data, 700000), 0);
    ASSERT_EQ(bus.slave(1).files().size(), 2u);
    EXPECT_TRUE(bus.slave(1).files()[1].data == data);
    EXPECT_EQ(bus.slave(1).files()[1].packets, 3);
  }
}

TEST(Foe, TwoThreadsNeverInterleave) {
  SimBus bus({board(128), board(100)});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 2);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  ASSERT_EQ(to_boot(2), EC_STATE_BOOT);
  auto d1 = pattern(20000, 1), d2 = pattern(30000, 2);
  int r1 = 0, r2 = 0;
  std::thread t1([&] { r1 = write_file("one_v1.bin", d1, 8000000, 1); });
  std::thread t2([&] { r2 = write_file("two_v1.bin", d2, 8000000, 2); });
  t1.join();
  t2.join();
  EXPECT_GT(r1, 0);
  EXPECT_GT(r2, 0);
  EXPECT_TRUE(bus.slave(1).files().at(0).data == d1);
  EXPECT_TRUE(bus.slave(2).files().at(0).data == d2);
}

TEST(Foe, ContainsSubstring) {
  const char *names[] = {"SCB", "FeedBack"};
  struct {
    const char *file;
    int want;
  } cases[] = {{"HalmV2_SCBA_ST_FOE_v1.bin", 1}, {"FeedBack_v2.bin", 1}, {"feedback_v2.bin", 0}, {"", 0}};
  for (auto &c : cases) EXPECT_EQ(contains_substring(c.file, names, 2), c.want) << c.file;
  EXPECT_EQ(contains_substring(nullptr, names, 2), 0);
  EXPECT_EQ(contains_substring("SCB", names, 0), 0);
}

}  // namespace
