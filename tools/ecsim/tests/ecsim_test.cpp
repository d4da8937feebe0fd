// The simulator on its own, driven by hand-built frames (no master code involved).
#include <gtest/gtest.h>

#include <stdexcept>

#include "ecsim/ecsim.h"

namespace {

struct Dg {
  uint8_t cmd;
  uint16_t adp, ado;
  std::vector<uint8_t> data;
  uint16_t wkc = 0;
};

// Builds one frame of datagrams, runs it through the segment, and reads the answers back.
bool run(ecsim::Segment &seg, std::vector<Dg> &dgs) {
  std::vector<uint8_t> f(14, 0);
  for (int i = 0; i < 6; i++) f[size_t(i)] = 0xFF;
  f[6] = 0x00;
  f[11] = 0x01;
  f[12] = 0x88;
  f[13] = 0xA4;
  std::vector<uint8_t> body;
  for (size_t i = 0; i < dgs.size(); i++) {
    const Dg &d = dgs[i];
    uint16_t len = uint16_t(d.data.size()) | (i + 1 < dgs.size() ? 0x8000 : 0);
    uint8_t h[10] = {d.cmd, uint8_t(i), uint8_t(d.adp), uint8_t(d.adp >> 8), uint8_t(d.ado), uint8_t(d.ado >> 8),
                     uint8_t(len), uint8_t(len >> 8), 0, 0};
    body.insert(body.end(), h, h + 10);
    body.insert(body.end(), d.data.begin(), d.data.end());
    body.push_back(0);
    body.push_back(0);
  }
  uint16_t eh = uint16_t(body.size()) | 0x1000;
  f.push_back(uint8_t(eh));
  f.push_back(uint8_t(eh >> 8));
  f.insert(f.end(), body.begin(), body.end());
  while (f.size() < 60) f.push_back(0);
  std::vector<uint8_t> out(1600);
  size_t n = seg.process(f.data(), f.size(), out.data(), out.size());
  if (n == 0) return false;
  EXPECT_EQ(n, f.size());
  EXPECT_EQ(out[6], 0x02);  // locally administered source address on the way back
  size_t o = 16;
  for (auto &d : dgs) {
    d.adp = uint16_t(out[o + 2] | (out[o + 3] << 8));
    std::copy(out.begin() + long(o + 10), out.begin() + long(o + 10 + d.data.size()), d.data.begin());
    d.wkc = uint16_t(out[o + 10 + d.data.size()] | (out[o + 11 + d.data.size()] << 8));
    o += 12 + d.data.size();
  }
  return true;
}

std::vector<uint8_t> le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

std::vector<ecsim::SlaveConfig> three() {
  std::vector<ecsim::SlaveConfig> v(3);
  for (int i = 0; i < 3; i++) v[size_t(i)].product = uint32_t(0x100 + i);
  return v;
}

TEST(Ecsim, DatagramAddressingAndWorkingCounters) {
  ecsim::Segment seg([] { return int64_t(0); });
  for (auto &c : three()) seg.add(c);
  // BRD counts the slaves and ORs their data; APWR sets station addresses; FPRD reads back.
  std::vector<Dg> d = {{7, 0, 0x0000, {0, 0}},
                       {2, 0, 0x0010, le16(0x1001)},
                       {2, uint16_t(-1), 0x0010, le16(0x1002)},
                       {2, uint16_t(-2), 0x0010, le16(0x1003)}};
  ASSERT_TRUE(run(seg, d));
  EXPECT_EQ(d[0].wkc, 3);
  EXPECT_EQ(d[0].adp, 3);  // every slave increments the position
  EXPECT_EQ(d[0].data[0], 0x98);
  for (int i = 1; i <= 3; i++) EXPECT_EQ(d[size_t(i)].wkc, 1);
  EXPECT_EQ(seg.slave(2).station_address(), 0x1002);

  // DL status: link and communication on both ports of a slave in the middle; the last one
  // has its port 1 loop closed.
  std::vector<Dg> dl = {{1, 0, 0x0110, {0, 0}}, {1, uint16_t(-1), 0x0110, {0, 0}}, {1, uint16_t(-2), 0x0110, {0, 0}}};
  ASSERT_TRUE(run(seg, dl));
  EXPECT_EQ(dl[0].data, le16(0x5A31));
  EXPECT_EQ(dl[1].data, le16(0x5A31));
  EXPECT_EQ(dl[2].data, le16(0x5611));

  // A slave without a mailbox goes to PRE-OP without SyncManagers, but not to BOOT.
  seg.slave(3).config().mbx_out_len = 0;
  std::vector<Dg> boot = {{5, 0x1003, 0x0120, le16(0x0003)}};
  ASSERT_TRUE(run(seg, boot));
  EXPECT_TRUE(seg.slave(3).al_error());
  EXPECT_EQ(seg.slave(3).al_code(), 0x0015);
  std::vector<Dg> al = {{5, 0x1003, 0x0120, le16(0x0012)}};
  ASSERT_TRUE(run(seg, al));
  EXPECT_EQ(seg.slave(3).al_state(), 2);
  EXPECT_FALSE(seg.slave(3).al_error());  // the acknowledge cleared the BOOT refusal
  std::vector<Dg> r = {{4, 0x1003, 0x0010, {0, 0}}, {4, 0x1009, 0x0010, {0, 0}}, {1, uint16_t(-3), 0x0000, {0}},
                       {6, 0x1001, 0x0012, le16(0x00AA)}, {5, 0x1002, 0x0130, le16(0x0008)}};
  ASSERT_TRUE(run(seg, r));
  EXPECT_EQ(r[0].wkc, 1);
  EXPECT_EQ(r[0].data, le16(0x1003));
  EXPECT_EQ(r[1].wkc, 0);  // no such station
  EXPECT_EQ(r[2].wkc, 0);  // no fourth slave
  EXPECT_EQ(r[3].wkc, 3);  // FPRW: read + write
  EXPECT_EQ(r[4].wkc, 1);  // AL status is read-only: counted, not changed
  EXPECT_EQ(seg.slave(2).al_state(), 1);
}

TEST(Ecsim, MailboxBuffersAndBadFrames) {
  ecsim::Segment seg([] { return int64_t(0); });
  seg.add(ecsim::SlaveConfig{});
  std::vector<Dg> setup = {{2, 0, 0x0010, le16(0x1001)},
                           // SM0 0x1000/128 write mailbox, SM1 0x1080/128 read mailbox, enabled
                           {5, 0x1001, 0x0800, {0x00, 0x10, 0x80, 0x00, 0x26, 0x00, 0x01, 0x00,
                                                0x80, 0x10, 0x80, 0x00, 0x22, 0x00, 0x01, 0x00}},
                           {5, 0x1001, 0x0120, le16(0x0002)}};
  ASSERT_TRUE(run(seg, setup));
  ASSERT_EQ(seg.slave(1).al_state(), 2);
  // Empty read mailbox: not counted.
  std::vector<Dg> rd = {{4, 0x1001, 0x1080, std::vector<uint8_t>(128, 0)}};
  ASSERT_TRUE(run(seg, rd));
  EXPECT_EQ(rd[0].wkc, 0);
  // A CoE message of an unknown service: the slave answers with a mailbox error; a full write
  // mailbox does not take a second write in the same frame.
  std::vector<uint8_t> m(128, 0);
  m[0] = 10;
  m[5] = 0x13;  // CoE, counter 1
  m[7] = 0x70;  // service 7
  std::vector<Dg> wr = {{5, 0x1001, 0x1000, m}, {5, 0x1001, 0x1000, m}};
  ASSERT_TRUE(run(seg, wr));
  EXPECT_EQ(wr[0].wkc, 1);
  EXPECT_EQ(wr[1].wkc, 0);
  std::vector<Dg> st = {{4, 0x1001, 0x080D, {0}}, {4, 0x1001, 0x1080, std::vector<uint8_t>(128, 0)},
                        {4, 0x1001, 0x080D, {0}}};
  ASSERT_TRUE(run(seg, st));
  EXPECT_EQ(st[0].data[0] & 0x08, 0x08);  // full
  EXPECT_EQ(st[1].wkc, 1);
  EXPECT_EQ(st[1].data[5] & 0x0F, 0);     // mailbox error
  EXPECT_EQ(st[1].data[8], 0x04);         // service not supported
  EXPECT_EQ(st[2].data[0] & 0x08, 0);     // emptied by the read

  // Not EtherCAT, wrong frame type, truncated datagram: no answer.
  uint8_t out[128];
  std::vector<uint8_t> ip(60, 0);
  ip[12] = 0x08;
  EXPECT_EQ(seg.process(ip.data(), ip.size(), out, sizeof out), 0u);
  std::vector<uint8_t> bad(60, 0);
  bad[12] = 0x88;
  bad[13] = 0xA4;
  bad[14] = 40;
  bad[15] = 0x20;  // type 2
  EXPECT_EQ(seg.process(bad.data(), bad.size(), out, sizeof out), 0u);
  bad[15] = 0x10;
  bad[16 + 6] = 200;  // datagram longer than the frame
  EXPECT_EQ(seg.process(bad.data(), bad.size(), out, sizeof out), 0u);
}

// CoE answers of a slave in PRE-OP, each to one mailbox message.
TEST(Ecsim, CoeUploadsDownloadsAndInformationRequests) {
  ecsim::Segment seg([] { return int64_t(0); });
  ecsim::SlaveConfig c;
  c.objects[0x500307] = 4;
  seg.add(c);
  std::vector<Dg> setup = {{2, 0, 0x0010, le16(0x1001)},
                           {5, 0x1001, 0x0800, {0x00, 0x10, 0x80, 0x00, 0x26, 0x00, 0x01, 0x00,
                                                0x80, 0x10, 0x80, 0x00, 0x22, 0x00, 0x01, 0x00}},
                           {5, 0x1001, 0x0120, le16(0x0002)}};
  ASSERT_TRUE(run(seg, setup));
  ASSERT_EQ(seg.slave(1).al_state(), 2);
  struct Case {
    const char *what;
    std::vector<uint8_t> coe;     // mailbox data: CoE header and what follows
    uint8_t type;                 // of the answer: 3 CoE, 0 mailbox error
    std::vector<uint8_t> answer;  // its first bytes after the CoE header (mailbox error: after 0x0001)
  } cases[] = {
      {"download", {0x00, 0x20, 0x23, 0x03, 0x50, 0x07, 0x44, 0x33, 0x22, 0x11}, 3, {0x60, 0x03, 0x50, 0x07}},
      {"upload", {0x00, 0x20, 0x40, 0x03, 0x50, 0x07, 0, 0, 0, 0}, 3, {0x43, 0x03, 0x50, 0x07, 0x44, 0x33, 0x22, 0x11}},
      {"upload of a missing object", {0x00, 0x20, 0x40, 0x00, 0x60, 0x00, 0, 0, 0, 0}, 3,
       {0x80, 0x00, 0x60, 0x00, 0x00, 0x00, 0x02, 0x06}},
      {"upload of a missing subindex", {0x00, 0x20, 0x40, 0x03, 0x50, 0x08, 0, 0, 0, 0}, 3,
       {0x80, 0x03, 0x50, 0x08, 0x11, 0x00, 0x09, 0x06}},
      {"SDO information request of 8 bytes", {0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 0, {0x04, 0x00}},
      {"SDO information request without its header", {0x00, 0x80, 0x01, 0x00}, 0, {0x06, 0x00}},
      {"SDO request of 8 bytes", {0x00, 0x20, 0x40, 0x03, 0x50, 0x07, 0, 0}, 0, {0x06, 0x00}},
  };
  uint8_t cnt = 0;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> m(128, 0);
    m[0] = uint8_t(k.coe.size());
    cnt = uint8_t(cnt % 7 + 1);
    m[5] = uint8_t(0x03 | (cnt << 4));
    std::copy(k.coe.begin(), k.coe.end(), m.begin() + 6);
    std::vector<Dg> wr = {{5, 0x1001, 0x1000, m}};
    ASSERT_TRUE(run(seg, wr));
    ASSERT_EQ(wr[0].wkc, 1);
    std::vector<Dg> rd = {{4, 0x1001, 0x1080, std::vector<uint8_t>(128, 0)}};
    ASSERT_TRUE(run(seg, rd));
    ASSERT_EQ(rd[0].wkc, 1);
    const auto &a = rd[0].data;
    EXPECT_EQ(a[5] & 0x0F, k.type);
    std::vector<uint8_t> got(a.begin() + 8, a.begin() + 8 + long(k.answer.size()));
    EXPECT_EQ(got, k.answer);
  }
}

// The EEPROM interface of slave 1, driven by frames; the segment's clock passes each command's
// busy time before its outcome is read.
struct EepromBench {
  int64_t now = 0;
  ecsim::Segment seg{[this] { return now; }};

  explicit EepromBench(const ecsim::SlaveConfig &c) { seg.add(c); }
  uint16_t status() {
    std::vector<Dg> d = {{1, 0, 0x0502, {0, 0}}};
    EXPECT_TRUE(run(seg, d));
    return uint16_t(d[0].data[0] | (d[0].data[1] << 8));
  }
  // The command with the word address, then its outcome: false when the EEPROM did not
  // acknowledge it.
  bool command(uint16_t cmd, uint32_t word) {
    std::vector<uint8_t> c = {uint8_t(cmd), uint8_t(cmd >> 8), uint8_t(word), uint8_t(word >> 8),
                              uint8_t(word >> 16), uint8_t(word >> 24)};
    std::vector<Dg> d = {{2, 0, 0x0502, c}};
    EXPECT_TRUE(run(seg, d));
    now += 100000;
    return !(status() & 0x2000);
  }
  bool write(uint32_t word, uint16_t v) {
    std::vector<Dg> d = {{2, 0, 0x0508, {uint8_t(v), uint8_t(v >> 8)}}};
    EXPECT_TRUE(run(seg, d));
    return command(0x0201, word);
  }
  // The bytes of one read (8 or 4), empty when not acknowledged.
  std::vector<uint8_t> read(uint32_t word) {
    if (!command(0x0100, word)) return {};
    std::vector<Dg> d = {{1, 0, 0x0508, std::vector<uint8_t>(8, 0)}};
    EXPECT_TRUE(run(seg, d));
    size_t n = seg.slave(1).config().eeprom_8byte ? 8 : 4;
    return std::vector<uint8_t>(d[0].data.begin(), d[0].data.begin() + long(n));
  }
};

// An I2C EEPROM behind the ESC: the ESC sends address bits [10:0] (EEPROMs up to 16 Kbit, one
// address byte) or [18:0] (two address bytes), the EEPROM ignores those above its size, and no
// chip acknowledges a chip select beyond its own.
TEST(Ecsim, EepromBeyondItsSize) {
  struct Case {
    int bytes;
    bool two_address_bytes;
    uint32_t word;    // written and read
    int64_t lands;    // word of the EEPROM it reaches, -1: not acknowledged
  } cases[] = {
      {2048, false, 0x0005, 0x0005},
      {2048, false, 0x0405, 0x0005},   // 2 KiB on: the start again
      {2048, false, 0x2005, 0x0005},   // bits beyond the ESC's eleven are not sent
      {4096, true, 0x0805, 0x0005},
      {4096, true, 0x7FFF, 0x07FF},    // within the two address bytes: wraps
      {4096, true, 0x8005, -1},        // chip select 1: no chip there
      {256, false, 0x0045, 0x0045},
      {256, false, 0x0085, -1},        // chip select 1 of an EEPROM that has none
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::to_string(k.bytes) + " bytes, word " + std::to_string(k.word));
    ecsim::SlaveConfig c;
    c.eeprom_bytes = k.bytes;
    EepromBench b(c);
    EXPECT_EQ((b.status() & 0x0080) != 0, k.two_address_bytes);
    const std::vector<uint8_t> before = b.seg.slave(1).eeprom();
    ASSERT_EQ(before.size(), size_t(k.bytes));
    EXPECT_EQ(b.write(k.word, 0xA55A), k.lands >= 0);
    std::vector<uint8_t> want = before;
    if (k.lands >= 0) {
      want[size_t(k.lands) * 2] = 0x5A;
      want[size_t(k.lands) * 2 + 1] = 0xA5;
    }
    EXPECT_TRUE(b.seg.slave(1).eeprom() == want);
    std::vector<uint8_t> got = b.read(k.word);
    if (k.lands < 0) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 8u);
      EXPECT_EQ(got[0], 0x5A);
      EXPECT_EQ(got[1], 0xA5);
    }
  }
  // A read at the last word goes on at the first: the EEPROM's own pointer wraps around too.
  ecsim::SlaveConfig c;
  EepromBench b(c);
  const auto &e = b.seg.slave(1).eeprom();
  std::vector<uint8_t> want = {e[2046], e[2047], e[0], e[1], e[2], e[3], e[4], e[5]};
  EXPECT_EQ(b.read(0x03FF), want);
}

// A word that the EEPROM never takes, and one that no read can cover; the others work.
TEST(Ecsim, EepromDeadWords) {
  ecsim::SlaveConfig c;
  c.faults.eep_dead_write_word = 0x40;
  c.faults.eep_dead_read_word = 0x60;
  EepromBench b(c);
  EXPECT_FALSE(b.write(0x40, 0x1234));
  EXPECT_FALSE(b.write(0x40, 0x1234)) << "not once: always";
  EXPECT_TRUE(b.write(0x41, 0x1234));
  EXPECT_EQ(b.read(0x41).at(0), 0x34);
  EXPECT_TRUE(b.read(0x5D).empty());  // 8 bytes from word 0x5D cover 0x60
  EXPECT_TRUE(b.read(0x60).empty());
  EXPECT_FALSE(b.read(0x5C).empty());
  EXPECT_FALSE(b.read(0x61).empty());
  EXPECT_TRUE(b.write(0x60, 0x4321)) << "it takes writes";
}

TEST(Ecsim, SiiLayout) {
  ecsim::SlaveConfig c;
  c.vendor = 0x11223344;
  c.product = 0x55667788;
  c.revision = 0x00020003;
  c.alias = 0x0042;
  c.mbx_out = 0x1800;
  c.mbx_out_len = 256;
  c.eeprom_bytes = 4096;
  auto e = ecsim::build_sii(c);
  auto w = [&](int word) { return uint16_t(e[size_t(word) * 2] | (e[size_t(word) * 2 + 1] << 8)); };
  EXPECT_EQ(e.size(), 4096u);
  EXPECT_EQ(w(0x04), 0x0042);
  EXPECT_EQ(w(0x08) | (w(0x09) << 16), 0x11223344);
  EXPECT_EQ(w(0x0A) | (w(0x0B) << 16), 0x55667788);
  EXPECT_EQ(w(0x0C) | (w(0x0D) << 16), 0x00020003);
  EXPECT_EQ(w(0x14), 0x1800);  // bootstrap mailbox defaults to the standard one
  EXPECT_EQ(w(0x18), 0x1800);
  EXPECT_EQ(w(0x19), 256);
  EXPECT_EQ(w(0x3E), 31);      // 32 Kibit - 1
  EXPECT_EQ(w(0x40), 10);      // first category: strings
  // Checksum of the configuration area: CRC-8 (x^8+x^2+x+1, start 0xFF) over words 0..6.
  uint8_t crc = 0xFF;
  for (int i = 0; i < 14; i++) {
    crc ^= e[size_t(i)];
    for (int b = 0; b < 8; b++) crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  EXPECT_EQ(e[14], crc);
}

TEST(Ecsim, Descriptions) {
  struct Topology {
    const char *name;
    size_t slaves;
    std::vector<std::pair<size_t, std::string>> boards;  // position, name
  } topologies[] = {
      {"big", 9, {{3, "Servo_J1"}, {8, "Servo_J6"}, {9, "TerminalIO"}}},
      {"small", 8, {{2, "Servo_J1"}, {8, "TerminalIO"}}},
      {"vrax", 8, {{1, "VRAX_SCB"}, {8, "TerminalIO"}}},
      {"selalite", 1, {{1, "VRAX_SELT_SCB"}}},
      {"yelt", 4, {{3, "WEXA_6Axis"}, {4, "TerminalIO"}}},
      // seven-axis arms: J7 after J6, in front of the terminal
      {"big7axis", 10, {{3, "Servo_J1"}, {8, "Servo_J6"}, {9, "Servo_J7"}, {10, "TerminalIO"}}},
      {"small7axis", 9, {{2, "Servo_J1"}, {7, "Servo_J6"}, {8, "Servo_J7"}, {9, "TerminalIO"}}},
      {"slaves7", 7, {{1, "TarnBOX"}, {7, "Servo_J6"}}},
      {"slaves10", 10, {{9, "TerminalIO"}, {10, "BoostIO"}}},
      {"slaves12", 12, {{9, "TerminalIO"}, {12, "ExtIO_C"}}},
  };
  for (const auto &t : topologies) {
    SCOPED_TRACE(t.name);
    std::vector<ecsim::SlaveConfig> cfgs;
    ASSERT_NO_THROW(cfgs = ecsim::load_description(std::string(ECSIM_TOPOLOGY_DIR) + "/" + t.name + ".seg"));
    ASSERT_EQ(cfgs.size(), t.slaves);
    for (const auto &b : t.boards) EXPECT_EQ(cfgs[b.first - 1].name, b.second) << b.first;
  }
  auto twelve = ecsim::load_description(std::string(ECSIM_TOPOLOGY_DIR) + "/slaves12.seg");
  for (size_t i = 9; i < 12; i++) EXPECT_NE(twelve[i].product, twelve[i - 1].product);  // told apart
  auto v = ecsim::parse_description(
      "slave name=A objects=0x5003:07/4 mbx=0x1000:64,0x1100:64\n"
      "slave name=B gateway=1 # comment\n"
      "fault slave=2 foe=busy match=X at=3 count=7\n"
      "fault slave=2 foe=slow match=Y at=-1 us=300000\n"
      "fault slave=* refuse=3 code=0x50\n"
      "fault slave=1 eepdeadwrite=0x40 eepdeadread=0x41\n");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].objects.at(0x500307), 4);
  EXPECT_EQ(v[0].mbx_in, 0x1100);
  EXPECT_EQ(v[0].mbx_out_len, 64);
  EXPECT_TRUE(v[1].gateway);
  ASSERT_EQ(v[1].faults.foe.size(), 2u);
  EXPECT_EQ(v[1].faults.foe[0].count, 7);
  EXPECT_EQ(v[1].faults.foe[1].kind, ecsim::FoeFault::Slow);
  EXPECT_EQ(v[1].faults.foe[1].at, -1);
  EXPECT_EQ(v[1].faults.foe[1].us, 300000);
  EXPECT_EQ(v[0].faults.refuse.at(3), 0x50);
  EXPECT_EQ(v[0].faults.eep_dead_write_word, 0x40);
  EXPECT_EQ(v[0].faults.eep_dead_read_word, 0x41);
  for (const char *bad : {"slave name", "slave colour=red", "fault slave=3 sticky=1", "bus x=1",
                          "slave mbx=0x1000", "slave product=12abc", "fault slave=1", "slave eeprom=3000",
                          "slave eeprom=128"}) {
    std::string text = std::string("slave name=ok\n") + bad + "\n";
    if (std::string(bad) == "fault slave=1") text = "slave name=ok\nfault slave=1 foe=shout\n";
    try {
      ecsim::parse_description(text);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()).rfind("line 2:", 0), 0u) << e.what();
    }
  }
}

}  // namespace
