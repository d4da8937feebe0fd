// The master on a raw socket against the ecsim program over a veth pair, in a network
// namespace of the test's own; tshark checks the frames of both sides.
#include <dirent.h>
#include <map>
#include <sstream>
#include <gtest/gtest.h>

#include "sim_bus.h"
#include "veth_env.h"

namespace {

using veth::Sim;

std::string fault_board(int mbx = 128) {
  char line[256];
  std::snprintf(line, sizeof line,
                "slave name=Board product=0x1234 revision=0x5 mbx=0x1000:%d,0x1400:%d objects=0x5003:07/4,0x5801:00/4\n",
                mbx, mbx);
  return line;
}

int write_file(uint16 slave, const std::string &name, const std::vector<uint8> &data, int timeout = 8000000) {
  std::vector<char> fn(name.begin(), name.end());
  fn.push_back('\0');
  std::vector<uint8> copy = data;
  return ec_FOEwrite(slave, fn.data(), 0, int(copy.size()), copy.empty() ? nullptr : copy.data(), timeout);
}

std::vector<uint8> bytes(const std::string &s) { return std::vector<uint8>(s.begin(), s.end()); }

int open_fds() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (readdir(d)) n++;
  closedir(d);
  return n;
}

class Veth : public ::testing::Test {
 protected:
  veth::TestClock clock_{3, false};
  veth::TestClock fast_sleeps_{3, true};
  // Long transfers meet more of the machine's hiccups (a simulator under ASan on a shared
  // machine stalls for 10 to 20 ms now and then): more room for the 20 ms mailbox time-out.
  veth::TestClock slow_{10, false};
  void SetUp() override { ec_set_clock(&clock_); }
  void TearDown() override {
    ec_close();
    ec_set_clock(nullptr);
  }
};

TEST_F(Veth, BringUpOfEveryTopology) {
  struct {
    const char *name;
    int count;
  } cases[] = {{"big", 9}, {"small", 8}, {"vrax", 8}, {"selalite", 1}, {"yelt", 4}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto cfgs = topology(c.name);
    Sim sim(veth::topology_text(c.name));
    ASSERT_EQ(ec_init("eth0"), 1);
    ASSERT_EQ(ec_config_init(FALSE), c.count);
    EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
    for (int i = 1; i <= c.count; i++) {
      EXPECT_EQ(ec_slave[i].eep_id, cfgs[size_t(i - 1)].product) << i;
      EXPECT_EQ(ec_slave[i].eep_rev, cfgs[size_t(i - 1)].revision) << i;
      EXPECT_EQ(ec_slave[i].mbx_l, cfgs[size_t(i - 1)].mbx_out_len) << i;
    }
    ec_close();
  }
}

TEST_F(Veth, InitAgainLeaksNoDescriptor) {
  Sim sim(veth::topology_text("yelt"));
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 4);
  int before = open_fds();
  for (int i = 0; i < 20; i++) ASSERT_EQ(ec_init("eth0"), 1);
  EXPECT_EQ(open_fds(), before);
  EXPECT_EQ(ec_slavecount, 4);
  EXPECT_EQ(ec_readeeprom(3, ECT_SII_ID, EC_TIMEOUTEEP), 0x2006u);  // the table still works
  ec_close();
  EXPECT_EQ(open_fds(), before - 1);
  EXPECT_EQ(ec_init("eth9"), 0);
}

TEST_F(Veth, StatesEepromAndSdo) {
  std::string topo = veth::topology_text("yelt") +
                     "fault slave=2 refuse=3 code=0x0050\n"
                     "fault slave=4 dcblocks=1\n";
  Sim sim(topo);
  LogCapture log;
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 4);
  ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);

  int32 one = 1, sel = 1 << 2;
  EXPECT_GT(ec_SDOwrite(3, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  EXPECT_GT(ec_SDOwrite(1, 0x5801, 0, FALSE, 4, &sel, EC_TIMEOUTRXM), 0);
  EXPECT_EQ(ec_SDOwrite(3, 0x5801, 0, FALSE, 4, &sel, EC_TIMEOUTRXM), 0);  // no such object: abort
  EXPECT_TRUE(ec_iserror());
  EXPECT_EQ(veth::read_file(sim.out("sdo.log")), "3 0x5003 7 0x1\n1 0x5801 0 0x4\n");

  EXPECT_EQ(to_boot(1), EC_STATE_BOOT);
  EXPECT_EQ(to_boot(2, 100000), EC_STATE_INIT);  // refused, acknowledged four times
  EXPECT_EQ(ec_slave[2].ALstatuscode, 0x0050);
  EXPECT_EQ(log.count("There is an error"), 4);
  ec_dcsync0(4, TRUE, 1000000, 0);
  EXPECT_EQ(to_boot(4), EC_STATE_BOOT);  // SYNC0 switched off by the state check
  EXPECT_EQ(log.count("read dc is active, ready to disable."), 1);

  EXPECT_EQ(ec_writeeepromAP(uint16(1 - 2), 0x0300, 0xCAFE, 200000), 1);
  EXPECT_EQ(uint16(ec_readeepromAP(uint16(1 - 2), 0x0300, EC_TIMEOUTEEP)), 0xCAFE);
  EXPECT_EQ(ec_writeeeprom(3, 0x0301, 0x0BAD, 200000), 1);
  EXPECT_EQ(ec_readeeprom(3, 0x0300, EC_TIMEOUTEEP) >> 16, 0x0BADu);

  // The simulator keeps each changed EEPROM as a file: the whole EEPROM with the new words.
  struct {
    int slave;
    size_t offset;
    uint16 word;
  } changed[] = {{2, 0x0600, 0xCAFE}, {3, 0x0602, 0x0BAD}};
  for (const auto &c : changed) {
    SCOPED_TRACE(c.slave);
    std::string path = sim.out("slave" + std::to_string(c.slave) + "/eeprom.bin");
    std::string e;
    for (int i = 0; i < 1000; i++) {  // stored right after the write, on the simulator's own thread
      e = veth::read_file(path);
      if (e.size() == 2048 && uint8(e[c.offset]) == (c.word & 0xFF)) break;
      usleep(10000);
    }
    ASSERT_EQ(e.size(), 2048u);
    EXPECT_EQ(uint8(e[c.offset]) | (uint8(e[c.offset + 1]) << 8), c.word);
    EXPECT_EQ(uint8(e[0x14]) | (uint8(e[0x15]) << 8), ec_slave[c.slave].eep_id & 0xFFFF);  // the rest as it was
  }
  EXPECT_NE(access(sim.out("slave1/eeprom.bin").c_str(), F_OK), 0);  // unchanged: no file
}

TEST_F(Veth, FoeByteExactForMailboxSizesAndLengths) {
  ec_set_clock(&slow_);
  Sim sim(fault_board(100) + fault_board(128));
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 2);
  for (uint16 s : {1, 2}) {
    ASSERT_EQ(to_boot(s), EC_STATE_BOOT);
    size_t m = s == 1 ? 88 : 116;
    struct {
      size_t n;
      std::string name;
    } cases[] = {{0, "empty_v1.bin"}, {1, "one_v1.bin"}, {m, "exact_v1.bin"}, {5 * m + 7, "odd_v1.bin"},
                 {4 * m, "Tesk6_Servo_FOE_v1.bin"}, {size_t(1) << 20, "big_v1.bin"}};
    for (auto &c : cases) {
      SCOPED_TRACE(c.name);
      auto data = pattern(c.n, uint32(c.n + s));
      ASSERT_GT(write_file(s, c.name, data), 0);
      if (c.n == 0 || c.name.find("FOE") != std::string::npos) {
        ec_slave[s].state = EC_STATE_INIT;  // no short packet: the slave closes it when it leaves BOOT
        ec_writestate(s);
        ASSERT_EQ(ec_statecheck_new(s, EC_STATE_INIT, 2000000), EC_STATE_INIT);
        ASSERT_EQ(to_boot(s), EC_STATE_BOOT);
      }
      std::string path = sim.out("slave" + std::to_string(s) + "/" + c.name);
      EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;  // also the empty file
      EXPECT_TRUE(bytes(veth::read_file(path)) == data);
    }
  }
  std::string log = veth::read_file(sim.out("files.log"));
  EXPECT_NE(log.find("1 0 empty_v1.bin 0 "), std::string::npos) << log;
  EXPECT_NE(log.find("2 0 empty_v1.bin 0 "), std::string::npos) << log;
}

TEST_F(Veth, OneMebibyteWithOnePercentLoss) {
  ec_set_clock(&slow_);
  Sim sim(fault_board(), 0.01);
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 1);
  ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
  auto data = pattern(1 << 20, 99);
  ASSERT_GT(write_file(1, "Servo_RX_v2.0.bin", data), 0);
  EXPECT_TRUE(bytes(veth::read_file(sim.out("slave1/Servo_RX_v2.0.bin"))) == data);
  EXPECT_GT(ec_get_port_stats().lost, 50u);
}

TEST_F(Veth, EveryFoeResultFromItsFault) {
  // One board per fault, selected by the file name.
  std::string topo;
  for (int i = 0; i < 9; i++) topo += fault_board();
  topo += "fault slave=1 foe=error at=0 code=0x8001\n"
          "fault slave=2 foe=error at=2 code=0x8003\n"
          "fault slave=3 foe=wrongack at=3\n"
          "fault slave=4 foe=badopcode at=1\n"
          "fault slave=5 foe=badtype at=0\n"
          "fault slave=6 foe=silence at=2\n"
          "fault slave=7 foe=busy at=1 count=501\n"
          "fault slave=8 sm0full=1\n"
          "fault slave=9 foe=short at=3\n";
  Sim sim(topo);
  ec_set_clock(&fast_sleeps_);  // 501 BUSY pauses of 20 ms cost no wall time
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 9);
  struct {
    uint16 slave;
    int result;
    uint32 code;
  } cases[] = {{1, -10, 0x8001}, {2, -5, 0x8003}, {3, -7, 4 /* the wrong ACK's number */},
               {4, -3, 1 /* the unexpected answer's field */}, {5, -3, 0x60 /* the CoE message's bytes there */},
               {6, 0, 0x7001},   {7, 0, 0x7015},  {8, 0, 0x7001}, {9, -3, 0x7001}};
  auto data = pattern(1000);
  // Three seconds of wall time for an answer: room for a simulator that a busy machine holds up.
  const int answer_us = 1000000;
  for (auto &c : cases) {
    SCOPED_TRACE(c.slave);
    ASSERT_EQ(to_boot(c.slave), EC_STATE_BOOT);
    EXPECT_EQ(write_file(c.slave, "X_v1.bin", data, answer_us), c.result);
    EXPECT_EQ(g_TempFoeWriteErrCode, c.code);
  }
  EXPECT_EQ(write_file(8, "X_v1.bin", data, answer_us), 0);  // its write mailbox is still full
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x7000u);
  // Not in BOOT: the slave's own refusal.
  ec_slave[2].state = EC_STATE_INIT;
  ec_writestate(2);
  ec_slave[2].state = EC_STATE_PRE_OP;
  ec_writestate(2);
  ASSERT_EQ(ec_statecheck_new(2, EC_STATE_PRE_OP, 2000000), EC_STATE_PRE_OP);
  EXPECT_EQ(write_file(2, "X_v1.bin", data, answer_us), -5);
  EXPECT_EQ(g_TempFoeWriteErrCode, 0x8009u);
}

// tshark's EtherCAT dissectors must read every frame of both sides without complaint.
TEST_F(Veth, FramesDecodeWithTshark) {
  ASSERT_EQ(veth::run({"tshark", "-v"}), 0) << "tshark is missing (scripts/deps.sh installs it)";
  Sim sim(veth::topology_text("yelt"));
  veth::TempDir cap;
  // -P -l: a summary line per frame on standard output while the file is written.
  veth::Child tshark({"tshark", "-i", "ecsim0", "-f", "ether proto 0x88a4", "-w", cap.file("f.pcap"), "-P", "-l"});
  ASSERT_EQ(ec_init("eth0"), 1);
  uint8 b[2];
  // The capture is running once a probe frame shows up in it.
  bool capturing = false;
  for (int i = 0; i < 600 && !capturing; i++) {  // tshark takes seconds to start on a busy machine
    ec_BRD(0, 0x0F02, 2, b, EC_TIMEOUTRET);
    capturing = tshark.wait_for("Ado 0xf02", 50);
  }
  ASSERT_TRUE(capturing) << tshark.buf;

  ASSERT_EQ(ec_config_init(FALSE), 4);
  ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  int32 one = 1;
  ASSERT_GT(ec_SDOwrite(3, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  EXPECT_EQ(ec_SDOwrite(3, 0x6000, 1, FALSE, 4, &one, EC_TIMEOUTRXM), 0);  // abort answer
  ASSERT_EQ(to_boot(3), EC_STATE_BOOT);
  ASSERT_GT(write_file(3, "WEXA_6Axis_v1.0.bin", pattern(116 * 4 + 10)), 0);
  EXPECT_EQ(write_file(2, "UniIO_v1.0.bin", pattern(10)), -5);  // not in BOOT: FoE error answer
  // Once the answer to a marker frame is in the capture, every frame before it is too.
  ec_BRD(0, 0x0F04, 2, b, EC_TIMEOUTRET);
  ASSERT_TRUE(tshark.wait_for("Ado 0xf04, Wc 4", 30000)) << tshark.buf;
  EXPECT_EQ(tshark.stop(SIGINT) & 0x7F, 0);

  veth::Child bad({"tshark", "-r", cap.file("f.pcap"), "-Y", "_ws.malformed || _ws.expert.severity >= error"});
  EXPECT_EQ(bad.read_all(30000), "");
  veth::Child fields({"tshark", "-r", cap.file("f.pcap"), "-T", "fields", "-e", "eth.src", "-e", "ecat.cmd", "-e",
                      "ecat_mailbox.type", "-e", "ecat_mailbox.foe_opmode", "-e", "ecat_mailbox.coe.type"});
  std::istringstream lines(fields.read_all(30000));
  std::string line;
  int requests = 0, answers = 0, other = 0;
  std::map<std::string, int> mbx;  // "<direction> <type> <foe op>/<coe type>"
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream cols(line);
    std::string c;
    while (std::getline(cols, c, '\t')) f.push_back(c);
    f.resize(5);
    std::string dir = f[0] == veth::kMasterMac ? "req" : f[0] == veth::kAnswerMac ? "ans" : "?";
    (dir == "req" ? requests : dir == "ans" ? answers : other)++;
    if (!f[2].empty()) mbx[dir + " " + f[2] + " " + f[3] + f[4]]++;
  }
  EXPECT_GT(requests, 100);
  EXPECT_EQ(answers, requests);
  EXPECT_EQ(other, 0);
  // Mailbox content decoded in both directions: CoE request and response, FoE write request,
  // data packets, ACKs, and the error answer.
  EXPECT_GE(mbx["req 3 2"], 2);
  EXPECT_GE(mbx["ans 3 3"], 1);
  EXPECT_GE(mbx["ans 3 2"], 1);     // the abort
  EXPECT_GE(mbx["req 4 0x02"], 2);
  EXPECT_GE(mbx["req 4 0x03"], 5);
  EXPECT_GE(mbx["ans 4 0x04"], 6);
  EXPECT_GE(mbx["ans 4 0x05"], 1);
}

}  // namespace

int main(int argc, char **argv) {
  if (!veth::enter_private_netns(argc, argv)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
