// One simulated slave: ESC memory and registers, AL state machine, SII EEPROM interface,
// mailbox SyncManagers and the slave application's FoE and CoE servers.
#include <algorithm>
#include <cstring>

#include "ecsim/ecsim.h"

namespace ecsim {

namespace {

constexpr size_t kMemSize = 0x2000;  // 4 KiB registers + 4 KiB process RAM
constexpr size_t kFoeReserve = size_t(8) << 20;  // the largest image the engine sends

// Datagram commands.
enum { NOP = 0, APRD, APWR, APRW, FPRD, FPWR, FPRW, BRD, BWR, BRW, LRD, LWR, LRW, ARMW, FRMW };

// AL states.
enum { S_INIT = 1, S_PREOP = 2, S_BOOT = 3, S_SAFEOP = 4, S_OP = 8 };

// AL status codes.
enum : uint16_t {
  AL_INVALID_STATE_CHANGE = 0x0011,
  AL_UNKNOWN_STATE = 0x0012,
  AL_INVALID_MBX_BOOT = 0x0015,
  AL_INVALID_MBX_PREOP = 0x0016,
  AL_INVALID_DC_SYNC = 0x0030,
};

// Mailbox types and errors.
enum { MBX_ERR = 0, MBX_COE = 3, MBX_FOE = 4 };
// CoE services and SDO client command specifiers.
enum { COE_SDO_REQUEST = 2, COE_SDO_RESPONSE = 3, COE_SDO_INFO = 8 };
enum { SDO_DOWNLOAD = 1, SDO_UPLOAD = 2 };
enum : uint16_t { MBXE_UNSUPPORTED_PROTOCOL = 0x0002, MBXE_SERVICE = 0x0004, MBXE_SIZE_TOO_SHORT = 0x0006,
                  MBXE_INVALID_SIZE = 0x0008 };

// FoE op codes and error codes.
enum { FOE_RRQ = 1, FOE_WRQ = 2, FOE_DATA = 3, FOE_ACK = 4, FOE_ERR = 5, FOE_BUSY = 6 };
enum : uint32_t { FOE_E_NOT_DEFINED = 0x8000, FOE_E_ILLEGAL = 0x8004, FOE_E_PACKET_NUMBER = 0x8005,
                  FOE_E_NOT_BOOTSTRAP = 0x8009 };

// EEPROM control/status bits.
enum : uint16_t { EEP_WRITE_ENABLE = 0x0001, EEP_8BYTE = 0x0040, EEP_2ADDR = 0x0080, EEP_ERR_ACK = 0x2000,
                  EEP_ERR_WE = 0x4000, EEP_BUSY = 0x8000 };

uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void wr16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void wr64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
uint64_t rd64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) { return a < b + blen && b < a + alen; }

// Register bytes the EtherCAT side may write.
bool ecat_writable(uint16_t a) {
  if (a >= 0x1000) return true;
  if (a >= 0x0010 && a <= 0x0013) return true;
  if (a >= 0x0100 && a <= 0x0103) return true;
  if (a >= 0x0120 && a <= 0x0125) return true;
  if (a == 0x0500) return true;
  if (a >= 0x0502 && a <= 0x050F) return true;
  if (a >= 0x0600 && a <= 0x06FF) return true;
  if (a >= 0x0800 && a <= 0x087F) {
    int o = (a - 0x0800) % 8;
    return o != 5 && o != 7;  // status and PDI control belong to the ESC and the PDI
  }
  if (a >= 0x0920 && a <= 0x092F) return true;
  if (a >= 0x0980 && a <= 0x0981) return true;
  if (a >= 0x0990 && a <= 0x0997) return true;
  if (a >= 0x09A0 && a <= 0x09A7) return true;
  return false;
}

uint8_t crc8_sii(const uint8_t *d, int n) {
  uint8_t crc = 0xFF;
  for (int i = 0; i < n; i++) {
    crc ^= d[i];
    for (int b = 0; b < 8; b++) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

}  // namespace

std::vector<uint8_t> build_sii(const SlaveConfig &cfg) {
  std::vector<uint8_t> e(size_t(std::max(cfg.eeprom_bytes, 256)), 0xFF);
  std::fill(e.begin(), e.begin() + 0x80, 0);
  uint8_t *p = e.data();
  wr16(p + 0x00, 0x0C80);  // PDI control: none; ESC config
  wr16(p + 0x08, cfg.alias);
  p[0x0E] = crc8_sii(p, 14);
  p[0x0F] = 0;
  wr32(p + 0x10, cfg.vendor);
  wr32(p + 0x14, cfg.product);
  wr32(p + 0x18, cfg.revision);
  wr32(p + 0x1C, cfg.serial);
  uint16_t bo = cfg.boot_out_len ? cfg.boot_out : cfg.mbx_out, bol = cfg.boot_out_len ? cfg.boot_out_len : cfg.mbx_out_len;
  uint16_t bi = cfg.boot_in_len ? cfg.boot_in : cfg.mbx_in, bil = cfg.boot_in_len ? cfg.boot_in_len : cfg.mbx_in_len;
  wr16(p + 0x28, bo);
  wr16(p + 0x2A, bol);
  wr16(p + 0x2C, bi);
  wr16(p + 0x2E, bil);
  wr16(p + 0x30, cfg.mbx_out);
  wr16(p + 0x32, cfg.mbx_out_len);
  wr16(p + 0x34, cfg.mbx_in);
  wr16(p + 0x36, cfg.mbx_in_len);
  wr16(p + 0x38, cfg.mbx_proto);
  int kbit = int(e.size() * 8 / 1024);
  wr16(p + 0x7C, uint16_t(kbit - 1));
  wr16(p + 0x7E, 1);
  // Categories from word 0x40: strings, general, SyncManagers, end.
  size_t o = 0x80;
  auto cat = [&](uint16_t type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> d = data;
    if (d.size() % 2) d.push_back(0);
    if (o + 4 + d.size() + 2 > e.size()) return;
    wr16(p + o, type);
    wr16(p + o + 2, uint16_t(d.size() / 2));
    std::memcpy(p + o + 4, d.data(), d.size());
    o += 4 + d.size();
  };
  std::string name = cfg.name.substr(0, 255);
  std::vector<uint8_t> strings;
  strings.push_back(1);
  strings.push_back(uint8_t(name.size()));
  for (char ch : name) strings.push_back(uint8_t(ch));
  cat(10, strings);
  std::vector<uint8_t> general(32, 0);
  general[3] = 1;  // name string index
  general[5] = (cfg.mbx_proto & 0x04) ? 0x01 : 0;
  general[6] = (cfg.mbx_proto & 0x08) ? 0x01 : 0;
  cat(30, general);
  std::vector<uint8_t> sm(16, 0);
  wr16(&sm[0], cfg.mbx_out);
  wr16(&sm[2], cfg.mbx_out_len);
  sm[4] = 0x26;
  sm[6] = 1;
  sm[7] = 1;
  wr16(&sm[8], cfg.mbx_in);
  wr16(&sm[10], cfg.mbx_in_len);
  sm[12] = 0x22;
  sm[14] = 1;
  sm[15] = 2;
  cat(41, sm);
  if (o + 2 <= e.size()) wr16(p + o, 0xFFFF);
  return e;
}

Slave::Slave(Segment &seg, int position, const SlaveConfig &cfg)
    : seg_(seg), pos_(position), cfg_(cfg), mem_(kMemSize, 0), eeprom_(build_sii(cfg)) {
  clock_offset_ns_ = int64_t(position) * 1234567 + 1000000000LL;
  power_on();
}

void Slave::power_on() {
  std::fill(mem_.begin(), mem_.end(), 0);
  mem_[0x0000] = 0x98;  // ESC type
  mem_[0x0001] = 0x02;
  mem_[0x0004] = 8;     // FMMUs
  mem_[0x0005] = 8;     // SyncManagers
  mem_[0x0006] = 8;     // KiB of process RAM and registers
  mem_[0x0007] = 0x0F;  // two MII ports
  wr16(&mem_[0x0008], uint16_t(cfg_.dc ? 0x000C : 0x0000));  // DC, 64-bit
  wr16(&mem_[0x0012], rd16(&eeprom_[0x08]));                 // alias from SII
  al_state_ = S_INIT;
  al_error_ = false;
  al_code_ = 0;
  al_event_ = repeat_event_ = false;
  eep_busy_until_ = 0;
  eep_status_ = 0;
  eep_cmd_pending_ = false;
  sm0_full_ = sm1_full_ = false;
  in_cnt_ = out_cnt_ = 0;
  out_queue_.clear();
  cur_out_.clear();
  last_read_.clear();
  repeat_ack_ = false;
  reboot_after_read_ = false;
  silent_until_ = 0;
  foe_open_ = false;
  values_.clear();
  if (cfg_.faults.dc_active) mem_[0x0981] = 0x03;
}

uint16_t Slave::station_address() const { return rd16(&mem_[0x0010]); }

bool Slave::silent() const { return silent_until_ != 0 && seg_.now() < silent_until_; }

uint32_t Slave::object_value(uint16_t index, uint8_t sub) const {
  auto it = values_.find(uint32_t(index) << 8 | sub);
  return it == values_.end() ? 0 : it->second;
}

bool Slave::sm_enabled(int n) const { return mem_[0x0806 + 8 * n] & 0x01; }
uint16_t Slave::sm_start(int n) const { return rd16(&mem_[0x0800 + 8 * n]); }
uint16_t Slave::sm_len(int n) const { return rd16(&mem_[0x0802 + 8 * n]); }

bool Slave::mailbox_active() const {
  return al_state_ != S_INIT && sm_enabled(0) && sm_enabled(1) && sm_len(0) >= 6 && sm_len(1) >= 6;
}

// DL status as a line of slaves shows it: port 0 towards the master has link and communication;
// port 1 has them when a slave behind answers, else its loop is closed (the last slave, or one
// in front of a rebooting slave); ports 2 and 3 are not wired, their loops closed.
uint16_t Slave::dl_status() const {
  enum : uint16_t { PDI_OP = 0x0001, LINK_P0 = 0x0010, LINK_P1 = 0x0020, LOOP_P1 = 0x0400, COM_P0 = 0x0200,
                    COM_P1 = 0x0800, LOOP_P2 = 0x1000, LOOP_P3 = 0x4000 };
  uint16_t v = PDI_OP | LINK_P0 | COM_P0 | LOOP_P2 | LOOP_P3;
  bool next = pos_ < seg_.size() && !seg_.slave(pos_ + 1).silent();
  return uint16_t(v | (next ? LINK_P1 | COM_P1 : LOOP_P1));
}

void Slave::refresh_registers() {
  wr16(&mem_[0x0110], dl_status());
  wr16(&mem_[0x0130], uint16_t(al_state_ | (al_error_ ? 0x10 : 0)));
  wr16(&mem_[0x0134], al_code_);
  bool busy = seg_.now() < eep_busy_until_;
  uint16_t st = eep_status_ & (EEP_ERR_ACK | EEP_ERR_WE);
  if (busy) st |= EEP_BUSY | (eep_cmd_ & 0x0700);
  if (cfg_.eeprom_8byte) st |= EEP_8BYTE;
  if (eeprom_.size() > 2048) st |= EEP_2ADDR;
  wr16(&mem_[0x0502], st);
  mem_[0x0805] = uint8_t((mem_[0x0805] & ~0x08) | (sm0_full_ ? 0x08 : 0));
  mem_[0x080D] = uint8_t((mem_[0x080D] & ~0x08) | (sm1_full_ ? 0x08 : 0));
  mem_[0x080F] = uint8_t((mem_[0x080F] & ~0x02) | (repeat_ack_ ? 0x02 : 0));
  int64_t local = seg_.now() * 1000 + clock_offset_ns_;
  wr64(&mem_[0x0910], uint64_t(local + int64_t(rd64(&mem_[0x0920]))));
}

// In INIT the slave application keeps the mailbox SyncManagers deactivated: their memory is
// locked for the EtherCAT side until the mailbox runs.
bool Slave::sm_locked(uint16_t ado, uint16_t len) const {
  if (mailbox_active()) return false;
  for (int n = 0; n < 2; n++)
    if (sm_enabled(n) && overlaps(ado, len, sm_start(n), sm_len(n))) return true;
  return false;
}

bool Slave::read_mem(uint16_t ado, uint8_t *data, uint16_t len, bool or_into) {
  if (uint32_t(ado) + len > kMemSize || sm_locked(ado, len)) return false;
  if (mailbox_active()) {
    if (overlaps(ado, len, sm_start(0), sm_len(0))) return false;  // the write mailbox is not readable
    if (overlaps(ado, len, sm_start(1), sm_len(1))) {
      fill_sm1();                    // an answer that became ready since the last frame
      if (!sm1_full_) return false;  // empty read mailbox: not counted
      std::memcpy(data, &mem_[ado], len);
      if (uint32_t(ado) + len >= uint32_t(sm_start(1)) + sm_len(1)) {
        sm1_full_ = false;  // the last byte was read
        last_read_ = cur_out_;
        if (reboot_after_read_) {
          reboot_after_read_ = false;
          silent_until_ = seg_.now() + cfg_.faults.reboot_silence_us;
        }
      }
      return true;
    }
  }
  refresh_registers();
  if (or_into)
    for (uint16_t i = 0; i < len; i++) data[i] |= mem_[ado + i];
  else
    std::memcpy(data, &mem_[ado], len);
  return true;
}

bool Slave::write_mem(uint16_t ado, const uint8_t *data, uint16_t len) {
  if (uint32_t(ado) + len > kMemSize || sm_locked(ado, len)) return false;
  if (mailbox_active()) {
    if (overlaps(ado, len, sm_start(1), sm_len(1))) return false;  // the read mailbox is not writable
    if (overlaps(ado, len, sm_start(0), sm_len(0))) {
      if (sm0_full_) return false;  // full write mailbox: not taken, not counted
      std::memcpy(&mem_[ado], data, len);
      if (uint32_t(ado) + len >= uint32_t(sm_start(0)) + sm_len(0)) sm0_full_ = true;
      return true;
    }
  }
  bool eep_busy = seg_.now() < eep_busy_until_;
  uint8_t old_act1 = mem_[0x080E];
  bool eep_cmd_written = false, latch = false;
  for (uint16_t i = 0; i < len; i++) {
    uint16_t a = uint16_t(ado + i);
    if (a >= 0x0900 && a <= 0x0903) latch = true;
    if (!ecat_writable(a)) continue;
    if (a >= 0x0502 && a <= 0x050F && eep_busy) continue;  // interface busy: writes ignored
    mem_[a] = data[i];
    if (a == 0x0120 || a == 0x0121) al_event_ = true;
    if (a == 0x0502 || a == 0x0503) eep_cmd_written = true;
  }
  if (eep_cmd_written) {
    uint16_t cmd = rd16(&mem_[0x0502]);
    if ((cmd & 0x0700) == 0) {
      eep_status_ &= uint16_t(~(EEP_ERR_ACK | EEP_ERR_WE));  // idle command clears the errors
    } else {
      eep_cmd_ = cmd;
      eep_cmd_pending_ = true;  // starts at the end of the frame
    }
  }
  if (((old_act1 ^ mem_[0x080E]) & 0x02) && ado <= 0x080E && ado + len > 0x080E) repeat_event_ = true;
  if ((ado <= 0x0120 && ado + len > 0x0120) && (mem_[0x0120] & 0x10)) al_acks_++;
  if (latch) {
    // Receive times of the frame at port 0 and, coming back, at port 1.
    int64_t t = seg_.now() * 1000 + clock_offset_ns_;
    int n = seg_.size();
    const int64_t hop = 100;
    uint32_t t0 = uint32_t(t + (pos_ - 1) * hop);
    uint32_t t1 = pos_ < n ? uint32_t(t + (2 * n - pos_) * hop) : 0;
    wr32(&mem_[0x0900], t0);
    wr32(&mem_[0x0904], t1);
    wr64(&mem_[0x0918], uint64_t(t + (pos_ - 1) * hop));
  }
  return true;
}

bool Slave::datagram(uint8_t cmd, uint8_t *hdr, uint8_t *data, uint16_t len, uint16_t *wkc) {
  if (silent_until_ != 0 && !silent()) power_on();  // the reboot is over
  if (silent()) return false;
  uint16_t adp = rd16(hdr + 2), ado = rd16(hdr + 4);
  bool addressed = false;
  switch (cmd) {
    case APRD: case APWR: case APRW: case ARMW:
      addressed = adp == 0;
      wr16(hdr + 2, uint16_t(adp + 1));
      break;
    case FPRD: case FPWR: case FPRW: case FRMW:
      addressed = adp == station_address();
      break;
    case BRD: case BWR: case BRW:
      addressed = true;
      wr16(hdr + 2, uint16_t(adp + 1));
      break;
    default:
      return true;  // NOP and logical commands: no FMMU is mapped
  }
  switch (cmd) {
    case APRD: case FPRD:
      if (addressed && read_mem(ado, data, len, false)) *wkc += 1;
      break;
    case BRD:
      if (read_mem(ado, data, len, true)) *wkc += 1;
      break;
    case APWR: case FPWR: case BWR:
      if (addressed && write_mem(ado, data, len)) *wkc += 1;
      break;
    case APRW: case FPRW: case BRW:
      if (addressed) {
        std::vector<uint8_t> old(len, 0);
        bool r = read_mem(ado, old.data(), len, false);
        bool w = write_mem(ado, data, len);
        if (r) {
          if (cmd == BRW)
            for (uint16_t i = 0; i < len; i++) data[i] |= old[i];
          else
            std::memcpy(data, old.data(), len);
          *wkc += 1;
        }
        if (w) *wkc += 2;
      }
      break;
    case ARMW: case FRMW:
      if (addressed) {
        if (read_mem(ado, data, len, false)) *wkc += 1;
      } else if (write_mem(ado, data, len)) {
        *wkc += 1;
      }
      break;
  }
  return true;
}

void Slave::end_of_frame() {
  if (silent()) return;
  if (eep_cmd_pending_) {
    eep_cmd_pending_ = false;
    eep_command(eep_cmd_);
  }
}

void Slave::application() {
  if (silent()) return;
  if (eep_dirty_ && !eep_storing_ && seg_.on_eeprom) {
    eep_dirty_ = false;
    eep_storing_ = true;
    Segment *seg = &seg_;
    int pos = pos_;
    std::vector<uint8_t> copy = eeprom_;
    keep([seg, pos, copy] { seg->on_eeprom(pos, copy); }, [this] { eep_storing_ = false; }, false);
  }
  if (storing_ > 0) return;  // waits for a record to be stored
  if (al_event_) {
    al_event_ = false;
    al_request(rd16(&mem_[0x0120]));
  }
  if (repeat_event_) {
    repeat_event_ = false;
    repeat_last_message();
  }
  if (storing_ == 0 && sm0_full_ && mailbox_active() && !cfg_.faults.sm0_never_empty) mailbox_in();
  fill_sm1();
}

// Repeat request: put the last message taken by the master back into the read mailbox.
void Slave::repeat_last_message() {
  repeat_ack_ = (mem_[0x080E] & 0x02) != 0;
  if (!mailbox_active() || last_read_.empty()) return;
  if (sm1_full_ && !sm1_repeat_) out_queue_.insert(out_queue_.begin(), OutMsg{cur_out_, 0});
  std::fill(mem_.begin() + sm_start(1), mem_.begin() + sm_start(1) + sm_len(1), 0);
  std::memcpy(&mem_[sm_start(1)], last_read_.data(), std::min<size_t>(last_read_.size(), sm_len(1)));
  cur_out_ = last_read_;
  sm1_full_ = true;
  sm1_repeat_ = true;
}

void Slave::keep(std::function<void()> store, std::function<void()> then, bool blocks_application) {
  if (blocks_application) storing_++;
  seg_.keep(Segment::Record{this, std::move(store), [this, then, blocks_application] {
                              if (blocks_application) storing_--;
                              if (then) then();
                            }});
}

// ---------------- AL state machine ----------------

void Slave::al_request(uint16_t value) {
  uint8_t req = value & 0x0F;
  if ((value & 0x10) && al_error_ && !cfg_.faults.sticky_error) {
    al_error_ = false;
    al_code_ = 0;
  }
  auto refuse = [&](uint16_t code) {
    al_error_ = true;
    al_code_ = code;
  };
  if (req != S_INIT && req != S_PREOP && req != S_BOOT && req != S_SAFEOP && req != S_OP) {
    refuse(AL_UNKNOWN_STATE);
    return;
  }
  if (req == al_state_) return;
  if (al_error_ && req != S_INIT) return;  // an error must be acknowledged first
  bool valid = false;
  switch (al_state_) {
    case S_INIT: valid = req == S_PREOP || req == S_BOOT; break;
    case S_PREOP: valid = req == S_INIT || req == S_SAFEOP; break;
    case S_BOOT: valid = req == S_INIT; break;
    case S_SAFEOP: valid = req == S_INIT || req == S_PREOP || req == S_OP; break;
    case S_OP: valid = req == S_INIT || req == S_PREOP || req == S_SAFEOP; break;
  }
  if (!valid) {
    refuse(AL_INVALID_STATE_CHANGE);
    return;
  }
  auto it = cfg_.faults.refuse.find(req);
  if (it != cfg_.faults.refuse.end()) {
    refuse(it->second);
    return;
  }
  if (cfg_.faults.dc_blocks && mem_[0x0981] != 0 && req != S_INIT) {
    refuse(AL_INVALID_DC_SYNC);
    return;
  }
  if (al_state_ == S_INIT && req == S_BOOT && cfg_.mbx_out_len == 0) {
    refuse(AL_INVALID_MBX_BOOT);  // no mailbox, no bootstrap
    return;
  }
  if (al_state_ == S_INIT && (req == S_PREOP || req == S_BOOT) && cfg_.mbx_out_len > 0) {
    bool boot = req == S_BOOT;
    uint16_t wo = boot && cfg_.boot_out_len ? cfg_.boot_out : cfg_.mbx_out;
    uint16_t wl = boot && cfg_.boot_out_len ? cfg_.boot_out_len : cfg_.mbx_out_len;
    uint16_t ro = boot && cfg_.boot_in_len ? cfg_.boot_in : cfg_.mbx_in;
    uint16_t rl = boot && cfg_.boot_in_len ? cfg_.boot_in_len : cfg_.mbx_in_len;
    bool ok = sm_enabled(0) && sm_enabled(1) && sm_start(0) == wo && sm_len(0) == wl && sm_start(1) == ro &&
              sm_len(1) == rl && (mem_[0x0804] & 0x0F) == 0x06 && (mem_[0x080C] & 0x0F) == 0x02;
    if (!ok) {
      refuse(boot ? AL_INVALID_MBX_BOOT : AL_INVALID_MBX_PREOP);
      return;
    }
  }
  enter_state(req);
}

void Slave::enter_state(uint8_t s) {
  bool was_mbx = al_state_ != S_INIT;
  auto enter = [this, s, was_mbx] {
    if (s == S_INIT || !was_mbx) {
      foe_open_ = false;
      sm0_full_ = sm1_full_ = false;
      in_cnt_ = out_cnt_ = 0;
      out_queue_.clear();
      cur_out_.clear();
      last_read_.clear();
    }
    al_state_ = s;
  };
  // Leaving BOOT cuts an open file: the state changes once it is stored.
  if (al_state_ == S_BOOT && s == S_INIT && foe_open_)
    close_foe(false, enter);
  else
    enter();
}

// ---------------- SII EEPROM interface ----------------

// The I2C EEPROM behind the ESC answers at a byte address as a real one does. The ESC sends
// address bits [10:0] (one address byte, EEPROMs up to 16 Kbit) or [18:0] (two address bytes);
// the bits above the address byte(s) go in the control byte as chip select bits. An EEPROM
// ignores the address bits above its size (it wraps around; the ESC knows nothing of its
// size), and no chip answers a chip select beyond its own: the access is not acknowledged.
// -1: no acknowledge.
int64_t Slave::eep_byte_address(uint32_t word) const {
  const bool two = eeprom_.size() > 2048;
  uint32_t a = (word * 2) & (two ? 0x7FFFFu : 0x7FFu);
  uint32_t chip_select_span = two ? 0x10000u : 0x100u;
  if (a >= std::max<uint32_t>(uint32_t(eeprom_.size()), chip_select_span)) return -1;
  return int64_t(a % eeprom_.size());
}

void Slave::eep_command(uint16_t cmd) {
  uint32_t addr = rd32(&mem_[0x0504]);
  eep_status_ &= uint16_t(~(EEP_ERR_ACK | EEP_ERR_WE));
  switch (cmd & 0x0700) {
    case 0x0100: {  // read
      eep_busy_until_ = seg_.now() + cfg_.eep_read_busy_us;
      if (cfg_.faults.eep_slow_reads > 0) {
        cfg_.faults.eep_slow_reads--;
        eep_busy_until_ = seg_.now() + 30000;
      }
      int n = cfg_.eeprom_8byte ? 8 : 4;
      int64_t at = eep_byte_address(addr);
      int64_t dead = cfg_.faults.eep_dead_read_word;
      if (at < 0 || (dead >= int64_t(addr) && dead < int64_t(addr) + n / 2)) {
        eep_status_ |= EEP_ERR_ACK;
        return;
      }
      // The EEPROM's address pointer wraps around at its end too.
      for (int i = 0; i < 8; i++)
        mem_[0x0508 + i] = i < n ? eeprom_[(size_t(at) + size_t(i)) % eeprom_.size()] : 0;
      break;
    }
    case 0x0200: {  // write one word
      eep_busy_until_ = seg_.now() + cfg_.eep_write_busy_us;
      if (!(cmd & EEP_WRITE_ENABLE)) {
        eep_status_ |= EEP_ERR_WE;
        return;
      }
      int64_t at = eep_byte_address(addr);
      bool refused = at < 0 || int64_t(addr) == cfg_.faults.eep_dead_write_word;
      if (!refused && cfg_.faults.eep_write_errors > 0) {
        cfg_.faults.eep_write_errors--;
        refused = true;
      }
      if (refused) {
        eep_status_ |= EEP_ERR_ACK;
        return;
      }
      uint16_t v = rd16(&mem_[0x0508]);
      if (int(addr) == cfg_.faults.eep_corrupt_word && cfg_.faults.eep_corrupt_count > 0) {
        cfg_.faults.eep_corrupt_count--;
        v ^= 0x0100;
      }
      wr16(&eeprom_[size_t(at)], v);
      eep_dirty_ = true;
      break;
    }
    case 0x0400:  // reload the configuration area
      eep_busy_until_ = seg_.now() + cfg_.eep_read_busy_us;
      wr16(&mem_[0x0012], rd16(&eeprom_[0x08]));
      break;
    default:
      eep_status_ |= EEP_ERR_ACK;
      break;
  }
}

// ---------------- mailbox ----------------

void Slave::queue_out(uint8_t type, const std::vector<uint8_t> &payload, int declared_len, int64_t delay_us) {
  out_cnt_ = uint8_t(out_cnt_ >= 7 ? 1 : out_cnt_ + 1);
  std::vector<uint8_t> m(6 + payload.size(), 0);
  wr16(&m[0], uint16_t(declared_len < 0 ? int(payload.size()) : declared_len));
  m[5] = uint8_t((type & 0x0F) | (out_cnt_ << 4));
  std::copy(payload.begin(), payload.end(), m.begin() + 6);
  out_queue_.push_back(OutMsg{std::move(m), seg_.now() + cfg_.mbx_answer_us + delay_us});
  fill_sm1();
}

void Slave::fill_sm1() {
  if (sm1_full_ || out_queue_.empty() || !mailbox_active()) return;
  if (seg_.now() < out_queue_.front().ready_at) return;
  std::vector<uint8_t> m = std::move(out_queue_.front().data);
  out_queue_.erase(out_queue_.begin());
  uint16_t st = sm_start(1), l = sm_len(1);
  std::fill(mem_.begin() + st, mem_.begin() + st + l, 0);
  std::memcpy(&mem_[st], m.data(), std::min<size_t>(m.size(), l));
  cur_out_ = m;
  sm1_repeat_ = false;
  sm1_full_ = true;
}

void Slave::mbx_error(uint16_t detail) {
  std::vector<uint8_t> p(4, 0);
  wr16(&p[0], 0x0001);
  wr16(&p[2], detail);
  queue_out(MBX_ERR, p);
}

void Slave::mailbox_in() {
  uint16_t st = sm_start(0), l = sm_len(0);
  std::vector<uint8_t> m(mem_.begin() + st, mem_.begin() + st + l);
  sm0_full_ = false;
  uint16_t len = rd16(&m[0]);
  uint8_t type = m[5] & 0x0F;
  uint8_t cnt = (m[5] >> 4) & 0x07;
  if (cnt != 0 && cnt == in_cnt_) return;  // a repeated write of the same message
  in_cnt_ = cnt;
  if (len + 6u > l) {
    mbx_error(MBXE_INVALID_SIZE);
    return;
  }
  if (type == MBX_COE && (cfg_.mbx_proto & 0x04)) {
    if (al_state_ == S_BOOT)
      mbx_error(MBXE_UNSUPPORTED_PROTOCOL);
    else
      handle_coe(m.data(), len);
  } else if (type == MBX_FOE && (cfg_.mbx_proto & 0x08)) {
    handle_foe(m.data(), len);
  } else {
    mbx_error(MBXE_UNSUPPORTED_PROTOCOL);
  }
}

// ---------------- CoE ----------------

void Slave::handle_coe(const uint8_t *m, uint16_t len) {
  if (len < 2) {
    mbx_error(MBXE_SIZE_TOO_SHORT);
    return;
  }
  const uint8_t *d = m + 6;
  uint16_t service = rd16(d) >> 12;
  // SDO requests carry 8 bytes after the CoE header; SDO information requests (not offered in
  // this slave's SII) a 4-byte header and their own data.
  if (service != COE_SDO_REQUEST) {
    mbx_error(service == COE_SDO_INFO && len < 6 ? MBXE_SIZE_TOO_SHORT : MBXE_SERVICE);
    return;
  }
  if (len < 10) {
    mbx_error(MBXE_SIZE_TOO_SHORT);
    return;
  }
  uint8_t cmd = d[2];
  uint16_t index = rd16(d + 3);
  uint8_t sub = d[5];
  auto answer = [&](uint8_t command, uint32_t data, const std::vector<uint8_t> &tail = {}) {
    std::vector<uint8_t> p(10, 0);
    wr16(&p[0], COE_SDO_RESPONSE << 12);
    p[2] = command;
    wr16(&p[3], index);
    p[5] = sub;
    wr32(&p[6], data);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
  };
  auto abort = [&](uint32_t code) {
    std::vector<uint8_t> p = answer(0x80, code);
    wr16(&p[0], COE_SDO_REQUEST << 12);
    queue_out(MBX_COE, p);
  };
  uint8_t ccs = cmd >> 5;
  if (ccs != SDO_DOWNLOAD && ccs != SDO_UPLOAD) {
    abort(0x05040001);  // command specifier not valid (no segmented transfer)
    return;
  }
  if (cmd & 0x10) {
    abort(0x06010000);  // complete access not supported
    return;
  }
  auto obj = cfg_.objects.find(uint32_t(index) << 8 | sub);
  if (obj == cfg_.objects.end()) {
    bool index_known = false;
    for (auto &o : cfg_.objects)
      if ((o.first >> 8) == index) index_known = true;
    abort(index_known ? 0x06090011 : 0x06020000);
    return;
  }
  if (ccs == SDO_UPLOAD) {
    uint32_t v = object_value(index, sub);
    int size = obj->second;
    if (size <= 4) {
      queue_out(MBX_COE, answer(uint8_t(0x43 | ((4 - size) << 2)), v));  // expedited, size indicated
    } else {
      std::vector<uint8_t> bytes(size_t(size), 0);
      for (int i = 0; i < 4; i++) bytes[size_t(i)] = uint8_t(v >> (8 * i));
      if (10 + size_t(size) + 6 > sm_len(1)) {
        abort(0x05040005);  // out of memory: no segmented upload
        return;
      }
      queue_out(MBX_COE, answer(0x41, uint32_t(size), bytes));  // normal, size indicated
    }
    return;
  }
  std::vector<uint8_t> value;
  if (cmd & 0x02) {
    int size = (cmd & 0x01) ? 4 - ((cmd >> 2) & 3) : 4;
    value.assign(d + 6, d + 6 + size);
  } else {
    uint32_t size = rd32(d + 6);
    if (size + 10u > len) {
      abort(0x06070010);
      return;
    }
    value.assign(d + 10, d + 10 + size);
  }
  if (int(value.size()) != obj->second) {
    abort(int(value.size()) > obj->second ? 0x06070012 : 0x06070013);
    return;
  }
  uint32_t v = 0;
  for (size_t i = 0; i < value.size() && i < 4; i++) v |= uint32_t(value[i]) << (8 * i);
  values_[obj->first] = v;
  SdoWrite w{index, sub, value};
  sdo_.push_back(w);
  Segment *seg = &seg_;
  int pos = pos_;
  std::vector<uint8_t> response = answer(0x60, 0);
  keep([seg, pos, w] {
         if (seg->on_sdo) seg->on_sdo(pos, w);
       },
       [this, response] { queue_out(MBX_COE, response); }, true);
}

// ---------------- FoE ----------------

const FoeFault *Slave::foe_fault(FoeFault::Kind kind, int packet) const {
  for (const FoeFault &f : cfg_.faults.foe) {
    if (f.kind != kind) continue;
    if (!f.match.empty() && foe_.name.find(f.match) == std::string::npos) continue;
    if (f.at == packet || (f.at < 0 && packet > 0)) return &f;
  }
  return nullptr;
}

void Slave::foe_reply(uint8_t op, uint32_t field, const std::vector<uint8_t> &tail) {
  std::vector<uint8_t> p(6, 0);
  p[0] = op;
  wr32(&p[2], field);
  p.insert(p.end(), tail.begin(), tail.end());
  queue_out(MBX_FOE, p);
}

void Slave::foe_error(uint32_t code, const char *text) {
  foe_reply(FOE_ERR, code, std::vector<uint8_t>(text, text + std::strlen(text)));
}

// Faults that replace the answer to packet n (0: the write request).
bool Slave::foe_injected(int n) {
  if (const FoeFault *f = foe_fault(FoeFault::Error, n)) {
    foe_error(f->code, "refused");
    foe_open_ = false;
    return true;
  }
  if (foe_fault(FoeFault::Silence, n)) return true;
  if (foe_fault(FoeFault::BadOpcode, n)) {
    foe_reply(FOE_RRQ, uint32_t(n));
    return true;
  }
  if (foe_fault(FoeFault::BadType, n)) {
    std::vector<uint8_t> p(10, 0);
    wr16(&p[0], 0x3000);
    p[2] = 0x60;
    queue_out(MBX_COE, p);
    return true;
  }
  return false;
}

// The ACK of packet n; a Short fault cuts its mailbox length (the packet is taken all the same).
void Slave::foe_ack(int packet, uint32_t number) {
  std::vector<uint8_t> p(6, 0);
  p[0] = FOE_ACK;
  wr32(&p[2], number);
  const FoeFault *slow = foe_fault(FoeFault::Slow, packet);
  queue_out(MBX_FOE, p, foe_fault(FoeFault::Short, packet) ? 2 : -1, slow ? slow->us : 0);
}

void Slave::close_foe(bool complete, std::function<void()> then) {
  if (!foe_open_) {
    if (then) then();
    return;
  }
  foe_open_ = false;
  foe_.complete = complete;
  files_.push_back(std::move(foe_));
  foe_ = FoeFile{};
  Segment *seg = &seg_;
  int pos = pos_;
  const FoeFile *f = &files_.back();
  keep([seg, pos, f] {
         if (seg->on_file) seg->on_file(pos, *f);
       },
       std::move(then), true);
}

void Slave::reboot() { reboot_after_read_ = cfg_.faults.reboot_silence_us > 0; }

void Slave::handle_foe(const uint8_t *m, uint16_t len) {
  if (len < 6) {
    mbx_error(MBXE_SIZE_TOO_SHORT);
    return;
  }
  const uint8_t *d = m + 6;
  uint8_t op = d[0];
  uint32_t field = rd32(d + 2);
  const uint8_t *payload = d + 6;
  uint16_t plen = uint16_t(len - 6);
  switch (op) {
    case FOE_WRQ: {
      std::string name(reinterpret_cast<const char *>(payload), plen);
      name = name.substr(0, name.find('\0'));
      uint32_t board = cfg_.gateway ? object_value(0x5801, 0) : 0;
      auto open = [this, name, field, board] {
        foe_ = FoeFile{};
        foe_.name = name;
        foe_.password = field;
        foe_.board = board;
        if (al_state_ != S_BOOT) {
          foe_error(FOE_E_NOT_BOOTSTRAP, "not in bootstrap");
          return;
        }
        // Room for the largest image up front: growing the buffer on the way would copy it.
        foe_.data.reserve(kFoeReserve);
        foe_open_ = true;
        foe_expected_ = 1;
        foe_busy_left_ = -1;
        if (foe_injected(0)) return;
        if (foe_fault(FoeFault::Busy, 0)) {
          foe_reply(FOE_BUSY, 0);
          return;
        }
        foe_ack(0, 0);
      };
      close_foe(false, open);  // a new request cuts a file still open
      return;
    }
    case FOE_DATA: {
      if (!foe_open_) {
        foe_error(FOE_E_ILLEGAL, "no open file");
        return;
      }
      int pkt = int(field);
      if (pkt != foe_expected_) {
        foe_error(FOE_E_PACKET_NUMBER, "packet number");
        close_foe(false);
        return;
      }
      if (foe_injected(pkt)) return;
      if (const FoeFault *f = foe_fault(FoeFault::Busy, pkt)) {
        if (foe_busy_left_ < 0) foe_busy_left_ = f->count;
        if (foe_busy_left_ > 0) {
          foe_busy_left_--;
          foe_reply(FOE_BUSY, uint32_t(pkt - 1));  // done = packets taken, entire = 0
          return;
        }
        foe_busy_left_ = -1;
      }
      foe_.data.insert(foe_.data.end(), payload, payload + plen);
      foe_.packets++;
      foe_expected_++;
      // The boot loader's full packet: the mailbox less its headers, at most 116 bytes.
      const int full = int(sm_len(0)) <= 127 ? int(sm_len(0)) - 12 : 116;
      bool last = int(plen) < full;
      uint32_t number = uint32_t(pkt) + (foe_fault(FoeFault::WrongAck, pkt) ? 1 : 0);
      if (!last) {
        foe_ack(pkt, number);
        return;
      }
      // The last packet is acknowledged once the file is stored.
      close_foe(true, [this, pkt, number] {
        foe_ack(pkt, number);
        reboot();
      });
      return;
    }
    case FOE_RRQ:
      foe_error(FOE_E_NOT_DEFINED, "read not supported");
      return;
    default:
      foe_error(FOE_E_ILLEGAL, "illegal");
      return;
  }
}

}  // namespace ecsim
