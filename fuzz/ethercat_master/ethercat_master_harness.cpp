#include "ethercat_master_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "ec_master.h"
#include "ecsim/ecsim.h"
#include "sim_bus.h"

namespace ecfuzz {

namespace {

constexpr int kEthHdr = 14, kEcatHdr = 2, kDgHdr = 10;
constexpr int kData = kEthHdr + kEcatHdr + kDgHdr;  // first data byte of the (only) datagram

void put_le(uint8_t *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

// The input: records of 12 bytes, each naming an answer by its number (counted from the start
// of the run) and what the bridge does to it; answers without a record pass unchanged.
struct Mangle {
  uint16_t frame;
  uint8_t op;
  uint8_t p[9];
};

// The parameters of one record, one after the other (0 past their end).
class Params {
 public:
  explicit Params(const Mangle &m) : m_(m) {}
  uint8_t byte() { return i_ < sizeof m_.p ? m_.p[i_++] : 0; }
  uint16_t word() {
    uint16_t lo = byte();
    return uint16_t(lo | (byte() << 8));
  }

 private:
  const Mangle &m_;
  size_t i_ = 0;
};

// The segment behind a mangling bridge.
struct Peer {
  ec_manual_clock clock;
  ecsim::Segment seg{[this] { return clock.now_us(); }};
  std::map<uint16_t, Mangle> mangles;
  uint32_t frame = 0;
  std::vector<uint8_t> previous;  // the last answer passed on
  int64 stalled_us = 0;           // time the bridge held answers (not the master's to account for)

  Peer(const uint8_t *d, size_t n) {
    for (size_t o = 0; o + 12 <= n; o += 12) {
      Mangle m;
      m.frame = uint16_t(d[o] | (d[o + 1] << 8));
      m.op = d[o + 2];
      std::memcpy(m.p, d + o + 3, sizeof m.p);
      mangles.emplace(m.frame, m);  // the first record of an answer counts
    }
  }

  static int handler(void *user, const uint8 *frame, int len, uint8 *answer, int cap) {
    return static_cast<Peer *>(user)->answer(frame, len, answer, cap);
  }

  int answer(const uint8 *frame_in, int len, uint8 *out, int cap) {
    int n = int(seg.process(frame_in, size_t(len), out, size_t(cap)));
    auto it = frame <= 0xFFFF ? mangles.find(uint16_t(frame)) : mangles.end();
    frame++;
    if (n < kData + 2 || it == mangles.end()) return remember(out, n);
    int dlen = (out[kEthHdr + kEcatHdr + 6] | (out[kEthHdr + kEcatHdr + 7] << 8)) & 0x07FF;
    if (kData + dlen + 2 > n) return remember(out, n);
    uint8 *wkc = out + kData + dlen;
    Params in(it->second);
    switch (it->second.op % 8) {
      case 0:  // lost
        n = 0;
        break;
      case 1:  // an older answer in its place (one the master can tell by its datagram index)
        if (previous.empty() || int(previous.size()) > cap || int(previous.size()) <= kData ||
            previous[kEthHdr + kEcatHdr + 1] == out[kEthHdr + kEcatHdr + 1]) {
          n = 0;
        } else {
          std::memcpy(out, previous.data(), previous.size());
          n = int(previous.size());
        }
        break;
      case 2:  // cut short
        n = in.byte() % n;
        break;
      case 3:  // one byte of the frame and datagram headers
        out[in.byte() % kData] = in.byte();
        break;
      case 4:  // one byte of the datagram's data (a register, or anywhere in a mailbox message)
        if (dlen > 0) out[kData + in.word() % dlen] = in.byte();
        break;
      case 5: {  // a lower working counter
        int w = wkc[0] | (wkc[1] << 8);
        if (w > 0) w = in.byte() % w;
        wkc[0] = uint8(w);
        wkc[1] = uint8(w >> 8);
        break;
      }
      case 6:  // one field of a mailbox message read (length, type and counter, or a 32-bit field)
        if (out[kEthHdr + kEcatHdr] == EC_CMD_FPRD && dlen >= 12) {
          uint8 *m = out + kData;
          switch (in.byte() % 4) {
            case 0: {  // a shorter length leaves what follows as stale bytes: any content
              int old = std::min(6 + (m[0] | (m[1] << 8)), dlen);
              uint16 mlen = in.word();
              put_le(m, mlen, 2);
              for (int i = 6 + mlen; i < old; i++) m[i] = in.byte();
              break;
            }
            case 1: m[5] = in.byte(); break;
            case 2: put_le(m + 6, in.word(), 2); break;
            default: put_le(m + 8, uint32(in.word()) | (uint32(in.word()) << 16), 4); break;
          }
        }
        break;
      default: {  // the bridge holds the master up
        int64 us = int64(in.byte()) * 100;
        clock.advance_us(us);
        stalled_us += us;
        break;
      }
    }
    return remember(out, n);
  }

  int remember(const uint8 *out, int n) {
    if (n > 0) previous.assign(out, out + n);
    return n;
  }
};

void quiet(int, const char *) {}

ecsim::SlaveConfig board(const char *name, uint16_t mbx) {
  ecsim::SlaveConfig c;
  c.name = name;
  c.mbx_out = 0x1000;
  c.mbx_out_len = mbx;
  c.mbx_in = 0x1400;
  c.mbx_in_len = mbx;
  c.objects[0x500307] = 4;
  c.eeprom_8byte = mbx != 100;
  return c;
}

}  // namespace

std::string run_case(const uint8_t *data, size_t size) {
  static int instances = 0;
  std::string name = "fuzz" + std::to_string(instances++);
  Peer peer(data, size);
  peer.seg.add(board("Servo", 128));
  ecsim::FoeFault busy;  // the slave takes its last packet only after two BUSY answers
  busy.kind = ecsim::FoeFault::Busy;
  busy.at = 3;
  busy.count = 2;
  peer.seg.slave(1).faults().foe.push_back(busy);
  peer.seg.add(board("Terminal", 100));
  ec_set_clock(&peer.clock);
  ec_set_log(quiet);
  ec_inproc_register(name.c_str(), &Peer::handler, &peer, 20);
  while (ec_iserror()) ec_elist2string();

  std::string fault;
  int64 stall0 = 0;
  auto start = [&] {
    stall0 = peer.stalled_us;
    return peer.clock.now_us();
  };
  auto took = [&](const char *call, int64 t0, int64 bound) {
    int64 spent = peer.clock.now_us() - t0 - (peer.stalled_us - stall0);
    if (spent > bound && fault.empty())
      fault = std::string(call) + " took " + std::to_string(spent) + " us, more than " + std::to_string(bound);
  };
  auto fail = [&](const std::string &what) {
    if (fault.empty()) fault = what;
  };

  if (ec_init(name.c_str()) != 1) fail("ec_init failed");
  int64 t0 = start();
  int n = ec_config_init(FALSE);
  took("ec_config_init", t0, EC_TIMEOUTSII + 1000000);
  if (n > peer.seg.size()) fail("ec_config_init counted " + std::to_string(n) + " slaves");
  if (n >= 1) {
    t0 = start();
    ec_statecheck(0, EC_STATE_PRE_OP, 100000);
    took("ec_statecheck", t0, 100000 + 10000);

    // An SDO write the slave takes, and one it refuses.
    int32 value = 0x1234;
    size_t writes = peer.seg.slave(1).sdo_writes().size();
    t0 = start();
    int wkc = ec_SDOwrite(1, 0x5003, 7, FALSE, 4, &value, 100000);
    took("ec_SDOwrite", t0, 100000 + EC_TIMEOUTTXM + 100000);
    if (wkc > 0 && (peer.seg.slave(1).sdo_writes().size() == writes || peer.seg.slave(1).object_value(0x5003, 7) != 0x1234))
      fail("SDO write reported done, the slave did not take it");
    t0 = start();
    if (ec_SDOwrite(1, 0x6000, 0, FALSE, 4, &value, 100000) > 0) fail("SDO write of a missing object reported done");
    took("ec_SDOwrite", t0, 100000 + EC_TIMEOUTTXM + 100000);

    // The firmware road: BOOT, then a file of three packets.
    to_boot(1, 100000);
    std::vector<uint8> file = pattern(300, uint32(size));
    char fname[] = "Fuzz_v1.0.bin";
    const int64 answer_us = 50000;
    t0 = start();
    int r = ec_FOEwrite(1, fname, 0, int(file.size()), file.data(), int(answer_us));
    // Every answer awaited within its time-out, a request or packet sent within its own, and
    // at most 500 BUSY pauses of 20 ms.
    took("ec_FOEwrite", t0, 6 * (answer_us + 400000) + 501 * (20000 + answer_us + 20000));
    const auto &files = peer.seg.slave(1).files();
    if (r > 0 && (files.empty() || files.back().data != file || !files.back().complete))
      fail("FoE write reported done, the slave holds other bytes");
  }
  if (n >= 2) {
    // EEPROM access (its result proves nothing: only a read-back does) and an FoE write that the
    // slave refuses, not being in BOOT.
    t0 = start();
    ec_writeeepromAP(uint16(-1), 0x0200, 0xBEEF, 20000);
    ec_readeepromAP(uint16(-1), 0x0200, 20000);
    took("EEPROM access", t0, 2 * (20000 + 3 * EC_TIMEOUTRET));
    std::vector<uint8> file = pattern(150, 3);
    char fname[] = "Refused_v1.0.bin";
    if (ec_FOEwrite(2, fname, 0, int(file.size()), file.data(), 50000) > 0)
      fail("FoE write reported done by a slave that refused it");
  }

  ec_close();
  ec_inproc_unregister(name.c_str());
  while (ec_iserror()) ec_elist2string();
  ec_slavecount = 0;
  ec_set_log(nullptr);
  ec_set_clock(nullptr);
  return fault;
}

}  // namespace ecfuzz
