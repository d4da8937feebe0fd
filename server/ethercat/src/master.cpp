// Slave table, bus configuration, AL states, SII EEPROM, mailbox, CoE SDO download, DC and the
// error list.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "internal.h"

// A function-local static is built on the first call, so the lock is ready even when another
// source's static initializer needs it. It is recursive because public calls nest: ecx_SDOwrite
// holds it while calling ecx_mbxsend and ecx_mbxreceive, and each of those takes it again on the
// same thread.
std::recursive_mutex &ec_master_mutex() {
  static std::recursive_mutex m;
  return m;
}

namespace {
ecx_portt g_port;

// Ring of error entries: head is the next free place, tail the oldest entry, and head == tail
// means empty. One place therefore stays unused, and the ring holds at most EC_MAXELIST - 1
// entries. It is shared by every context.
struct error_ring {
  ec_errort e[EC_MAXELIST];
  int head = 0, tail = 0;
} g_errors;

char g_errtext[256];

// Master-side state of a slave's read mailbox: the counter of the last message taken and
// whether a repeat was asked since, so a repeated message is not taken twice.
struct mbx_rx_state {
  // Counter 0 can stand for "nothing taken yet" because the duplicate test in ecx_mbxreceive
  // ignores messages with counter 0.
  uint8 last_cnt = 0;
  bool repeated = false;
};
mbx_rx_state g_mbxrx[EC_MAXSLAVE];

// A slave that took an INIT request empties its mailboxes and counts its messages from 1
// again: the counter of the last message taken before says nothing about the next ones.
void mbx_restarted(ecx_contextt *context, uint16 slave) {
  // Slave 0 stands for the whole bus, as in ecx_writestate, so a broadcast INIT resets the state
  // of each configured slave.
  if (slave != 0) {
    g_mbxrx[slave] = mbx_rx_state{};
    return;
  }
  for (int i = 1; i <= *context->slavecount && i < EC_MAXSLAVE; i++) g_mbxrx[i] = mbx_rx_state{};
}

// Paces a loop that polls a slave until something changes (a mailbox fills or empties, the
// EEPROM interface becomes idle): back to back while a prompt change is likely, then with
// pauses doubling up to about a millisecond, so a slave that never answers does not flood the
// bus. No pause runs past the deadline.
class poll_pacer {
 public:
  // The deadline is kept by pointer and read again at each pause, so the timer must outlive the
  // pacer. The prompt phase is counted from construction, not from the latest answer.
  explicit poll_pacer(const osal_timert *deadline) : start_(osal_current_time_us()), deadline_(deadline) {}
  void after_idle_poll() {
    int64 now = osal_current_time_us();
    // For the first 250 us there is no pause at all. After that the pauses run 25, 50, 100, 200,
    // 400, 800 and then 1000 us, each cut to the time left before the deadline.
    if (now - start_ < kPromptUs) return;
    int64 left = deadline_->stop - now;
    if (left > 0) osal_usleep(uint32(std::min(pause_, left)));
    pause_ = std::min<int64>(pause_ * 2, kMaxPauseUs);
  }

 private:
  enum { kPromptUs = 250, kFirstPauseUs = 25, kMaxPauseUs = 1000 };
  int64 start_;
  const osal_timert *deadline_;
  int64 pause_ = kFirstPauseUs;
};

enum { EEP_BUSY = 0x8000, EEP_ERR_WE = 0x4000, EEP_ERR_ACK = 0x2000, EEP_8BYTE = 0x0040 };
enum { EEP_CMD_READ = 0x0100, EEP_CMD_WRITE = 0x0201 };

// Register access by auto-increment (ap) or configured (fp) address.
int reg_rd(ecx_portt *port, bool ap, uint16 adr, uint16 reg, uint16 len, void *data, int timeout) {
  return ap ? ecx_APRD(port, adr, reg, len, data, timeout) : ecx_FPRD(port, adr, reg, len, data, timeout);
}
int reg_wr(ecx_portt *port, bool ap, uint16 adr, uint16 reg, uint16 len, const void *data, int timeout) {
  return ap ? ecx_APWR(port, adr, reg, len, data, timeout) : ecx_FPWR(port, adr, reg, len, data, timeout);
}

// Waits until the EEPROM interface is idle; returns its status word or -1.
int eep_wait_idle(ecx_portt *port, bool ap, uint16 adr, osal_timert *t) {
  // The status is read at least once, even when the timer has already run out. The timer belongs
  // to the caller, so several waits within one EEPROM access share a single time-out.
  poll_pacer pacer(t);
  for (;;) {
    uint8 b[2] = {0, 0};
    int wkc = reg_rd(port, ap, adr, ECT_REG_EEPSTAT, 2, b, EC_TIMEOUTRET);
    uint16 st = get16(b);
    // A lost frame or an unanswered read (wkc <= 0) is treated like a busy interface and polled
    // again. The returned word is a 16-bit value without EEP_BUSY, so it can't be mistaken for -1.
    if (wkc > 0 && !(st & EEP_BUSY)) return st;
    if (osal_timer_is_expired(t)) return -1;
    pacer.after_idle_poll();
  }
}

// Writes a command word of zero, which starts no access but resets the error bits left by an
// earlier command. Callers do this before the next command so that an old error isn't taken for
// the new command's result.
void eep_clear_errors(ecx_portt *port, bool ap, uint16 adr) {
  uint8 z[2] = {0, 0};
  reg_wr(port, ap, adr, ECT_REG_EEPCTL, 2, z, EC_TIMEOUTRET);
}

// One EEPROM read; false when no data came within the time-out (a word can be 0, so the
// value alone does not tell).
bool eep_read_ok(ecx_portt *port, bool ap, uint16 adr, uint16 eeproma, int timeout, uint64 *value) {
  ec_guard g;
  osal_timert t;
  // One timer covers the initial wait, the command, its completion and all retries. The loop tests
  // it at the end, so one command is tried once the interface has become idle.
  osal_timer_start(&t, uint32(timeout));
  int st = eep_wait_idle(port, ap, adr, &t);
  if (st < 0) return false;
  // These bits come from a command given before this call, so they are cleared and don't make the
  // call fail.
  if (st & (EEP_ERR_ACK | EEP_ERR_WE)) eep_clear_errors(port, ap, adr);
  do {
    // Command and address in one datagram: the ESC starts the command at the end of the frame.
    uint8 cmd[6];
    put16(cmd, EEP_CMD_READ);
    put32(cmd + 2, eeproma);
    if (reg_wr(port, ap, adr, ECT_REG_EEPCTL, 6, cmd, EC_TIMEOUTRET) > 0) {
      st = eep_wait_idle(port, ap, adr, &t);
      if (st < 0) return false;
      // A missing acknowledge, for instance while the EEPROM chip is still busy with a write, is
      // cleared and the read is commanded again until the time-out.
      if (!(st & EEP_ERR_ACK)) {
        uint8 data[8] = {0};
        // The status word tells whether the ESC delivers 8 or 4 bytes per read. With 4, the rest
        // of the zeroed buffer stays 0, so the upper 32 bits of the value are 0 as well.
        int n = (st & EEP_8BYTE) ? 8 : 4;
        if (reg_rd(port, ap, adr, ECT_REG_EEPDAT, uint16(n), data, EC_TIMEOUTRET) > 0) {
          *value = get64(data);
          return true;
        }
      } else {
        eep_clear_errors(port, ap, adr);
      }
    }
  } while (!osal_timer_is_expired(&t));
  return false;
}

uint64 eep_read(ecx_portt *port, bool ap, uint16 adr, uint16 eeproma, int timeout) {
  uint64 v = 0;
  return eep_read_ok(port, ap, adr, eeproma, timeout, &v) ? v : 0;
}

// Writes one 16-bit word and returns 1 once the interface is idle again without an error bit,
// otherwise 0. Repeating the attempt is harmless to the content, since it stores the same word at
// the same address.
int eep_write(ecx_portt *port, bool ap, uint16 adr, uint16 eeproma, uint16 data, int timeout) {
  ec_guard g;
  osal_timert t;
  osal_timer_start(&t, uint32(timeout));
  int st = eep_wait_idle(port, ap, adr, &t);
  if (st < 0) return 0;
  if (st & (EEP_ERR_ACK | EEP_ERR_WE)) eep_clear_errors(port, ap, adr);
  do {
    uint8 d[2];
    put16(d, data);
    uint8 cmd[6];
    put16(cmd, EEP_CMD_WRITE);
    put32(cmd + 2, eeproma);
    // The data register has to be filled before the command goes out, because the command starts
    // the write with whatever the register holds. The && keeps the command from being sent when
    // the data was not taken.
    if (reg_wr(port, ap, adr, ECT_REG_EEPDAT, 2, d, EC_TIMEOUTRET) > 0 &&
        reg_wr(port, ap, adr, ECT_REG_EEPCTL, 6, cmd, EC_TIMEOUTRET) > 0) {
      st = eep_wait_idle(port, ap, adr, &t);
      if (st < 0) return 0;
      if (!(st & (EEP_ERR_ACK | EEP_ERR_WE))) return 1;
      eep_clear_errors(port, ap, adr);
    }
  } while (!osal_timer_is_expired(&t));
  return 0;
}

// Takes the EEPROM interface back from the slave's own controller: 2 forces that side's access
// off, then 0 assigns the interface to the master. The order matters, since the plain assignment
// may not take effect while the other side still holds the interface.
void eep_to_master(ecx_portt *port, bool ap, uint16 adr) {
  uint8 b = 2;
  reg_wr(port, ap, adr, ECT_REG_EEPCFG, 1, &b, EC_TIMEOUTRET);
  b = 0;
  reg_wr(port, ap, adr, ECT_REG_EEPCFG, 1, &b, EC_TIMEOUTRET);
}

// Slave numbers start at 1. Entry 0 of the table stands for the whole bus and is refused here;
// functions that accept 0 handle it before or instead of this test.
bool valid_slave(ecx_contextt *c, uint16 slave) { return slave >= 1 && int(slave) <= *c->slavecount; }

void push_error(ecx_contextt *c, uint16 slave, ec_err_type type, int32 code, uint16 index = 0,
                uint8 sub = 0) {
  ec_errort e{};
  e.Time = osal_current_time_us();
  e.Signal = TRUE;
  e.Slave = slave;
  e.Index = index;
  e.SubIdx = sub;
  e.Etype = type;
  e.ErrorCode = code;
  ecx_pusherror(c, &e);
}

}  // namespace

// Entry 0 holds bus-wide values, such as the state to broadcast, and slaves use entries 1 to
// ec_slavecount in bus order. The table thus has room for EC_MAXSLAVE - 1 slaves.
ec_slavet ec_slave[EC_MAXSLAVE];
int ec_slavecount;
// Follows the error ring: set by ecx_pusherror, and cleared by ecx_poperror once the last entry is
// taken or the list is found empty.
boolean EcatError;
// Binds the port, table and count above into the context that the ec_ functions at the end use.
// The count is held by pointer, so changes made through the context show up in ec_slavecount.
ecx_contextt ecx_context = {&g_port, ec_slave, &ec_slavecount, EC_MAXSLAVE, nullptr};

// Returns a copy made under the lock, so the counters belong together even while another thread is
// exchanging frames.
ec_port_stats ec_get_port_stats() {
  ec_guard g;
  return g_port.stats;
}

// The counter has three bits in the mailbox header, and 0 is left out of the cycle: 0 gives 1, 6
// gives 7, and 7 gives 1 again.
uint8 ec_nextmbxcnt(uint8 cnt) {
  cnt++;
  if (cnt > 7) cnt = 1;
  return cnt;
}

// ecx_mbxsend writes the slave's full mailbox length, not just the message, so clearing first
// keeps bytes of an older message from going out behind a shorter one.
void ec_clearmbx(ec_mbxbuft *mbx) { std::memset(*mbx, 0, sizeof(ec_mbxbuft)); }

// ---------------- init / close ----------------

int ecx_init(ecx_contextt *context, const char *ifname) {
  ec_guard g;
  // A second init replaces the previous port; the slave table stays as it is.
  ecx_port_close(context->port);
  // The old port is closed by now, so a null name or a failed open leaves the context without an
  // open port.
  if (!ifname || !ecx_port_open(context->port, ifname)) return 0;
  return 1;
}

void ecx_close(ecx_contextt *context) {
  ec_guard g;
  ecx_port_close(context->port);
}

// ---------------- configuration ----------------

int ecx_config_init(ecx_contextt *context, uint8 usetable) {
  ec_guard g;
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  // The table is emptied before the bus is touched, and the count set to 0, so an early return
  // leaves no slaves from a previous configuration. Entry 0 is cleared too.
  for (int i = 0; i < context->maxslave; i++) {
    std::memset(&sl[i], 0, sizeof sl[i]);
    g_mbxrx[i] = mbx_rx_state{};
  }
  *context->slavecount = 0;
  uint8 b2[2] = {0, 0};
  // Every slave that handles a broadcast read adds 1 to the working counter, so the counter is the
  // number of slaves on the bus.
  int wkc = ecx_BRD(port, 0, ECT_REG_TYPE, 2, b2, EC_TIMEOUTSAFE);
  if (wkc <= 0) return 0;
  // Entry 0 is not available for a slave: with maxslave 200, a bus of 199 is accepted and one of
  // 200 is refused.
  if (wkc >= context->maxslave) {
    ec_log(EC_LOG_ERROR, "%d slaves on the bus, only %d supported", wkc, context->maxslave - 1);
    return -1;
  }
  int count = wkc;

  // Bring every slave to a known state: INIT with error acknowledge, no FMMU, no SM, DC off,
  // EEPROM with the master.
  uint8 zeros[256] = {0};
  uint8 b = 0;
  // Sync output is stopped and INIT requested before the FMMUs and sync managers are wiped, so
  // that a slave still running from an earlier session is not left operating on channels that
  // vanish.
  ecx_BWR(port, 0, ECT_REG_DCSYNCACT, 1, &b, EC_TIMEOUTRET3);
  uint8 alctl[2] = {EC_STATE_INIT | EC_STATE_ACK, 0};
  ecx_BWR(port, 0, ECT_REG_ALCTL, 2, alctl, EC_TIMEOUTRET3);
  ecx_BWR(port, 0, ECT_REG_FMMU0, 256, zeros, EC_TIMEOUTRET3);
  ecx_BWR(port, 0, ECT_REG_SM0, 128, zeros, EC_TIMEOUTRET3);
  b = 2;
  ecx_BWR(port, 0, ECT_REG_EEPCFG, 1, &b, EC_TIMEOUTRET3);
  b = 0;
  ecx_BWR(port, 0, ECT_REG_EEPCFG, 1, &b, EC_TIMEOUTRET3);

  for (int i = 1; i <= count; i++) {
    // Each slave adds 1 to the auto-increment address as the frame passes, and the one that
    // receives 0 takes the datagram. Slave 1 is thus addressed with 0, slave 2 with 0xFFFF and
    // slave 3 with 0xFFFE. The station addresses given here are 0x1001, 0x1002, 0x1003 and so on,
    // and later accesses use those.
    uint16 adp = uint16(1 - i);
    uint16 configadr = uint16(0x1000 + i);
    if (ecx_APWRw(port, adp, ECT_REG_STADR, configadr, EC_TIMEOUTRET3) <= 0) {
      ec_log(EC_LOG_ERROR, "slave %d did not take its station address", i);
      return -1;
    }
    ec_slavet &s = sl[i];
    s.configadr = configadr;
    uint8 esc[10] = {0};
    ecx_FPRD(port, configadr, ECT_REG_TYPE, 10, esc, EC_TIMEOUTRET3);
    s.esctype = esc[0];
    s.escfeatures = get16(esc + 8);
    s.hasdc = (s.escfeatures & 0x0004) ? TRUE : FALSE;
    uint8 st[2] = {0, 0};
    ecx_FPRD(port, configadr, ECT_REG_EEPSTAT, 2, st, EC_TIMEOUTRET3);
    s.eep_8byte = (get16(st) & EEP_8BYTE) ? 1 : 0;
  }
  *context->slavecount = count;

  // SII words. A read that gets no answer in time is tried again, each time with twice the
  // time-out, until the call's SII time-out; a slave whose words still could not be read is not
  // configured, nor is any slave behind it (positions must stay those of the bus).
  osal_timert sii_deadline;
  osal_timer_start(&sii_deadline, EC_TIMEOUTSII);
  // Kept outside the loop on purpose: once a slow answer has raised the per-read time-out, the
  // following words and slaves start from the raised value. The deadline above is likewise shared
  // by all slaves.
  int64 attempt_us = EC_TIMEOUTEEP;
  for (int i = 1; i <= count; i++) {
    ec_slavet &s = sl[i];
    uint16 ca = s.configadr;
    uint16 failed_word = 0;
    bool read_ok = true;
    // Reads 32 bits, that is two SII words starting at a. After the first final failure read_ok is
    // false, so the remaining calls return 0 at once without touching the bus, and failed_word
    // keeps the address that failed.
    auto word = [&](uint16 a) -> uint32 {
      uint64 v = 0;
      while (read_ok && !eep_read_ok(port, false, ca, a, int(attempt_us), &v)) {
        int64 left = sii_deadline.stop - osal_current_time_us();
        if (left <= 0) {
          read_ok = false;
          failed_word = a;
        }
        // The doubled time-out is held to the time left, but never below EC_TIMEOUTEEP, so the
        // last attempt still has a usable length and may run somewhat past the deadline.
        attempt_us = std::min(attempt_us * 2, std::max<int64>(left, EC_TIMEOUTEEP));
      }
      return uint32(v);
    };
    uint32 w;
    w = word(ECT_SII_ALIAS);
    s.aliasadr = uint16(w);
    s.eep_man = word(ECT_SII_MANUF);
    s.eep_id = word(ECT_SII_ID);
    s.eep_rev = word(ECT_SII_REV);
    s.eep_ser = word(ECT_SII_SERIAL);
    // One read yields both mailbox values: the offset in the low half and the length in the high
    // half. For example 0x00801000 means offset 0x1000 and length 0x80, 128 bytes. The three reads
    // below are split the same way.
    w = word(ECT_SII_BOOTRXMBX);
    s.boot_wo = uint16(w);
    s.boot_l = uint16(w >> 16);
    w = word(ECT_SII_BOOTTXMBX);
    s.boot_ro = uint16(w);
    s.boot_rl = uint16(w >> 16);
    w = word(ECT_SII_RXMBXADR);
    s.mbx_wo = uint16(w);
    s.mbx_l = uint16(w >> 16);
    w = word(ECT_SII_TXMBXADR);
    s.mbx_ro = uint16(w);
    s.mbx_rl = uint16(w >> 16);
    s.mbx_proto = uint16(word(ECT_SII_MBXPROTO));
    if (!read_ok) {
      ec_log(EC_LOG_ERROR, "slave %d: SII word 0x%04x not read, %d of %d slaves configured", i, failed_word,
             i - 1, count);
      push_error(context, uint16(i), EC_ERR_TYPE_SII_ERROR, 0, failed_word);
      // Identity and mailbox lengths of this slave and those behind it are zeroed, so a partly
      // read entry can't pass for a usable one. Slaves before it stay configured: a failure at
      // slave 3 of 5 gives a count of 2.
      for (int j = i; j <= count; j++) {
        sl[j].eep_man = sl[j].eep_id = sl[j].eep_rev = sl[j].eep_ser = 0;
        sl[j].mbx_l = sl[j].mbx_rl = 0;
      }
      count = i - 1;
      *context->slavecount = count;
      break;
    }
    // Mailbox messages travel through buffers of EC_MAXMBX bytes. With both lengths 0, the sync
    // managers below are not set up and ecx_mbxsend and ecx_mbxreceive return 0 for this slave.
    if (s.mbx_l > EC_MAXMBX || s.mbx_rl > EC_MAXMBX) {
      ec_log(EC_LOG_WARNING, "slave %d: mailbox of %d/%d bytes is too large, not used", i, s.mbx_l, s.mbx_rl);
      s.mbx_l = s.mbx_rl = 0;
    }
    std::snprintf(s.name, sizeof s.name, "? M:%8.8x I:%8.8x", s.eep_man, s.eep_id);
    if (s.mbx_l > 0 && s.mbx_rl > 0) {
      // The sync managers must be in place before PRE_OP is requested below, because a slave
      // checks its mailbox channels on that transition. SM0 carries messages to the slave and SM1
      // its answers, and both are written in one datagram.
      s.SM[0] = ec_smt{s.mbx_wo, s.mbx_l, 0x00010026};  // mailbox, ECAT writes, enabled
      s.SM[1] = ec_smt{s.mbx_ro, s.mbx_rl, 0x00010022};  // mailbox, ECAT reads, enabled
      s.SMtype[0] = 1;
      s.SMtype[1] = 2;
      ecx_FPWR(port, s.configadr, ECT_REG_SM0, sizeof(ec_smt) * 2, &s.SM[0], EC_TIMEOUTRET3);
    }
    s.mbx_cnt = 0;
    // The request is sent without waiting for the change, so the states read after the loop may
    // still show INIT. ecx_statecheck is the call that waits for a state.
    ecx_FPWRw(port, s.configadr, ECT_REG_ALCTL, EC_STATE_PRE_OP | EC_STATE_ACK, EC_TIMEOUTRET3);
  }
  ecx_readstate(context);
  return count;
}

int ecx_config(ecx_contextt *context, uint8 usetable, void *pIOmap) {
  ec_guard g;
  // No process data is mapped: the slaves this master serves are reached by mailbox only.
  return ecx_config_init(context, usetable);
}

boolean ecx_configdc(ecx_contextt *context) {
  ec_guard g;
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  uint8 z[4] = {0};
  // Latch the receive times of every port.
  ecx_BWR(port, 0, ECT_REG_DCTIME0, 4, z, EC_TIMEOUTRET);
  // Master time is taken right after the latching write, in nanoseconds like the slave clocks, to
  // lie close to the moment the slaves latched.
  int64 master_ns = osal_current_time_us() * 1000;
  boolean any = FALSE;
  int prev = 0;
  int64 prev_loop = 0;
  for (int i = 1; i <= *context->slavecount; i++) {
    ec_slavet &s = sl[i];
    // Slaves without DC, and those whose times can't be read, are passed over. prev then still
    // names the last slave that was handled, so the next delay is reckoned from that one.
    if (!s.hasdc) continue;
    uint8 t[16] = {0};
    uint8 local[8] = {0};
    if (ecx_FPRD(port, s.configadr, ECT_REG_DCTIME0, 16, t, EC_TIMEOUTRET) <= 0 ||
        ecx_FPRD(port, s.configadr, ECT_REG_DCSOR, 8, local, EC_TIMEOUTRET) <= 0)
      continue;
    uint32 t0 = get32(t), t1 = get32(t + 4);
    // Time from the frame's arrival at port 0 to its return at port 1, that is the trip through
    // everything behind this slave. A t1 not above t0 counts as no trip, as for the last slave of
    // a line.
    int64 loop = (t1 > t0) ? int64(t1 - t0) : 0;
    if (!any) {
      s.pdelay = 0;
    } else {
      // The difference of two loop times is the way there and back between the two slaves, so half
      // of it is the one-way delay. With loops of 3000 and 1000 ns, the second slave lies 1000 ns
      // behind the first. The first DC slave is the reference with delay 0.
      s.pdelay = sl[prev].pdelay + int32((prev_loop - loop) / 2);
    }
    uint8 off[8];
    // The slave adds this offset to its local clock to get system time, so it is master time minus
    // the local time latched by the same frame. A local clock ahead of the master gives a negative
    // offset, carried in two's complement.
    put64(off, uint64(master_ns - int64(get64(local))));
    ecx_FPWR(port, s.configadr, ECT_REG_DCSYSOFFSET, 8, off, EC_TIMEOUTRET);
    uint8 dl[4];
    put32(dl, uint32(s.pdelay));
    ecx_FPWR(port, s.configadr, ECT_REG_DCSYSDELAY, 4, dl, EC_TIMEOUTRET);
    prev = i;
    prev_loop = loop;
    any = TRUE;
  }
  // Entry 0 tells whether at least one slave had its clock set up.
  sl[0].hasdc = any;
  return any;
}

void ecx_dcsync0(ecx_contextt *context, uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift) {
  ec_guard g;
  if (!valid_slave(context, slave)) return;
  ecx_portt *port = context->port;
  uint16 ca = context->slavelist[slave].configadr;
  uint8 ra = 0;
  // Sync output is switched off first, so the start time and cycle are not changed under a running
  // generator. With act false the call ends there.
  ecx_FPWR(port, ca, ECT_REG_DCSYNCACT, 1, &ra, EC_TIMEOUTRET);
  if (!act) return;
  uint8 cuc = 0;
  ecx_FPWR(port, ca, ECT_REG_DCCUC, 1, &cuc, EC_TIMEOUTRET);
  uint8 tb[8] = {0};
  ecx_FPRD(port, ca, ECT_REG_DCSYSTIME, 8, tb, EC_TIMEOUTRET);
  uint64 t = get64(tb) + 100000000ULL;  // start 100 ms from now
  // Rounds the start down to a multiple of the cycle, so slaves with the same cycle and shift fire
  // together even if started by separate calls. With a cycle of 1000000 ns, 1234567890 becomes
  // 1234000000. A cycle of 0 skips the division, and the shift, which may be negative, is added
  // afterwards.
  if (CyclTime > 0) t = (t / CyclTime) * CyclTime;
  t = uint64(int64(t) + CyclShift);
  put64(tb, t);
  ecx_FPWR(port, ca, ECT_REG_DCSTART0, 8, tb, EC_TIMEOUTRET);
  uint8 cb[4];
  put32(cb, CyclTime);
  ecx_FPWR(port, ca, ECT_REG_DCCYCLE0, 4, cb, EC_TIMEOUTRET);
  // Activation comes last because the generator takes over the start time and cycle written above
  // when it is switched on.
  ra = 0x03;  // cyclic operation and SYNC0
  ecx_FPWR(port, ca, ECT_REG_DCSYNCACT, 1, &ra, EC_TIMEOUTRET);
}

// ---------------- AL state ----------------

int ecx_readstate(ecx_contextt *context) {
  ec_guard g;
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  uint8 b[2] = {0, 0};
  int wkc = ecx_BRD(port, 0, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET);
  // A broadcast read ORs the answers of all slaves, so this is a mix of states whenever the slaves
  // differ. The per-slave reads below give the exact picture.
  sl[0].state = wkc > 0 ? get16(b) : 0;
  int lowest = 0xFF;
  for (int i = 1; i <= *context->slavecount; i++) {
    uint8 r[6] = {0};
    if (ecx_FPRD(port, sl[i].configadr, ECT_REG_ALSTAT, 6, r, EC_TIMEOUTRET) > 0) {
      sl[i].state = get16(r);
      sl[i].ALstatuscode = get16(r + 4);
    } else {
      // A slave that doesn't answer gets state 0, which also pulls the returned lowest state to 0.
      // The caller can thus tell a missing slave from a bus that is merely in a low state.
      sl[i].state = 0;
    }
    if ((sl[i].state & 0x0F) < lowest) lowest = sl[i].state & 0x0F;
  }
  if (lowest == 0xFF) lowest = 0;
  return lowest;
}

int ecx_writestate(ecx_contextt *context, uint16 slave) {
  ec_guard g;
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  int wkc = 0;
  // The requested state is taken from the table, so the caller sets ec_slave[n].state first, or
  // ec_slave[0].state for a broadcast. A broadcast doesn't change the entries of the single
  // slaves.
  if (slave == 0) {
    uint8 b[2];
    put16(b, sl[0].state);
    wkc = ecx_BWR(port, 0, ECT_REG_ALCTL, 2, b, EC_TIMEOUTRET3);
  } else {
    if (!valid_slave(context, slave)) return 0;
    wkc = ecx_FPWRw(port, sl[slave].configadr, ECT_REG_ALCTL, sl[slave].state, EC_TIMEOUTRET3);
  }
  // The mask drops the acknowledge bit, so INIT with acknowledge counts as well. Without this
  // reset, the first message after INIT could carry the old counter and be dropped as a repeat.
  if (wkc > 0 && (sl[slave].state & 0x0F) == EC_STATE_INIT) mbx_restarted(context, slave);
  return wkc;
}

uint16 ecx_statecheck(ecx_contextt *context, uint16 slave, uint16 reqstate, int timeout) {
  ec_guard g;
  // valid_slave doesn't fit here, as 0 is allowed and checks the whole bus.
  if (int(slave) > *context->slavecount) return 0;
  ecx_portt *port = context->port;
  ec_slavet *sl = context->slavelist;
  osal_timert t;
  osal_timer_start(&t, uint32(timeout));
  uint16 rval = 0;
  for (;;) {
    if (slave < 1) {
      uint8 b[2] = {0, 0};
      rval = ecx_BRD(port, 0, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET) > 0 ? get16(b) : 0;
    } else {
      uint8 r[6] = {0};
      if (ecx_FPRD(port, sl[slave].configadr, ECT_REG_ALSTAT, 6, r, EC_TIMEOUTRET) > 0) {
        rval = get16(r);
        sl[slave].ALstatuscode = get16(r + 4);
      } else {
        rval = 0;
      }
    }
    // The low four bits alone are compared, so reqstate must come without flag bits. A slave in
    // PRE_OP with its error flag set reads 0x12 and matches PRE_OP (2), while the returned value
    // keeps the flag. For slave 0 the ORed states match when all agree: 2 and 4 give 6, which
    // matches neither.
    if ((rval & 0x0F) == reqstate || osal_timer_is_expired(&t)) break;
    osal_usleep(1000);
  }
  // The last value read is stored even after a time-out, and it is 0 if the final read got no
  // answer. It replaces a requested state the caller had put into the entry.
  sl[slave].state = rval;
  return rval;
}

// ---------------- SII EEPROM ----------------

int ecx_eeprom2master(ecx_contextt *context, uint16 slave) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  eep_to_master(context->port, false, context->slavelist[slave].configadr);
  return 1;
}

// Hands the EEPROM interface to the slave's own controller. A later ecx_readeeprom or
// ecx_writeeeprom takes it back to the master and does not return it.
int ecx_eeprom2pdi(ecx_contextt *context, uint16 slave) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  uint8 b = 1;
  return ecx_FPWR(context->port, context->slavelist[slave].configadr, ECT_REG_EEPCFG, 1, &b, EC_TIMEOUTRET) > 0;
}

uint32 ecx_readeeprom(ecx_contextt *context, uint16 slave, uint16 eeproma, int timeout) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  uint16 ca = context->slavelist[slave].configadr;
  // Ownership is claimed on each call, since the interface may have been given away by
  // ecx_eeprom2pdi. The AP and FP variants below omit this step, so with them the interface must
  // already be with the master.
  eep_to_master(context->port, false, ca);
  return uint32(eep_read(context->port, false, ca, eeproma, timeout));
}

int ecx_writeeeprom(ecx_contextt *context, uint16 slave, uint16 eeproma, uint16 data, int timeout) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  uint16 ca = context->slavelist[slave].configadr;
  eep_to_master(context->port, false, ca);
  return eep_write(context->port, false, ca, eeproma, data, timeout);
}

// Takes a raw auto-increment address, not a slave number, and doesn't consult the slave table, so
// it works before ecx_config_init. The second slave on the bus is 0xFFFF.
uint64 ecx_readeepromAP(ecx_contextt *context, uint16 aiadr, uint16 eeproma, int timeout) {
  return eep_read(context->port, true, aiadr, eeproma, timeout);
}
// Unlike ecx_readeepromAP, this separates a word that is really 0 from a failed read. On failure
// *value is set to 0 and the result is 0.
int ecx_readeepromAP_ok(ecx_contextt *context, uint16 aiadr, uint16 eeproma, int timeout, uint64 *value) {
  uint64 v = 0;
  const bool ok = eep_read_ok(context->port, true, aiadr, eeproma, timeout, &v);
  *value = v;
  return ok ? 1 : 0;
}
int ecx_writeeepromAP(ecx_contextt *context, uint16 aiadr, uint16 eeproma, uint16 data, int timeout) {
  return eep_write(context->port, true, aiadr, eeproma, data, timeout);
}
uint64 ecx_readeepromFP(ecx_contextt *context, uint16 configadr, uint16 eeproma, int timeout) {
  return eep_read(context->port, false, configadr, eeproma, timeout);
}
int ecx_writeeepromFP(ecx_contextt *context, uint16 configadr, uint16 eeproma, uint16 data, int timeout) {
  return eep_write(context->port, false, configadr, eeproma, data, timeout);
}

// ---------------- mailbox ----------------

int ecx_mbxsend(ecx_contextt *context, uint16 slave, ec_mbxbuft *mbx, int timeout) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  ec_slavet &s = context->slavelist[slave];
  // mbx_l is 0 for a slave without a usable mailbox. The upper limit keeps the write below from
  // reading past the caller's buffer.
  if (s.mbx_l == 0 || s.mbx_l > EC_MAXMBX) return 0;
  osal_timert t;
  osal_timer_start(&t, uint32(timeout));
  // The whole buffer is written, so its last byte marks the mailbox full. A write into a full
  // mailbox is not taken (working counter 0) and is tried again until the time-out.
  poll_pacer pacer(&t);
  do {
    int wkc = ecx_FPWR(context->port, s.configadr, s.mbx_wo, s.mbx_l, *mbx, EC_TIMEOUTRET);
    if (wkc > 0) return wkc;
    pacer.after_idle_poll();
  } while (!osal_timer_is_expired(&t));
  return 0;
}

namespace {
// Asks the slave to put its last message into the read mailbox again (SM1 repeat request).
bool mbx_repeat(ecx_contextt *context, ec_slavet &s, osal_timert *t) {
  ecx_portt *port = context->port;
  uint8 act = 0;
  if (ecx_FPRD(port, s.configadr, ECT_REG_SM1ACT, 1, &act, EC_TIMEOUTRET3) <= 0) return false;
  // The request is a toggle, not a level: the bit is flipped, and the slave copies it to its
  // control register once the message is back in place. If act was 0x01 it becomes 0x03, and the
  // loop waits until bit 1 of ctl is set too.
  act ^= 0x02;
  if (ecx_FPWR(port, s.configadr, ECT_REG_SM1ACT, 1, &act, EC_TIMEOUTRET3) <= 0) return false;
  poll_pacer pacer(t);
  do {
    uint8 ctl = 0;
    if (ecx_FPRD(port, s.configadr, ECT_REG_SM1CONTR, 1, &ctl, EC_TIMEOUTRET) > 0 &&
        ((ctl ^ act) & 0x02) == 0)
      return true;
    pacer.after_idle_poll();
  } while (!osal_timer_is_expired(t));
  return false;
}
}  // namespace

int ecx_mbxreceive(ecx_contextt *context, uint16 slave, ec_mbxbuft *mbx, int timeout) {
  ec_guard g;
  if (!valid_slave(context, slave)) return 0;
  ec_slavet &s = context->slavelist[slave];
  if (s.mbx_rl == 0 || s.mbx_rl > EC_MAXMBX) return 0;
  mbx_rx_state &rx = g_mbxrx[slave];
  osal_timert t;
  // Raises a positive time-out to the configured floor, limited so that it fits an int. A time-out
  // of 0 stays 0 and means a single look into the mailbox, which ecx_SDOwrite uses to drop an old
  // message.
  if (timeout > 0) timeout = int(std::max<int64>(timeout, std::min<int64>(ec_mailbox_timeout_floor(), INT32_MAX)));
  osal_timer_start(&t, uint32(timeout));
  uint8 buf[EC_MAXMBX + 1];
  poll_pacer pacer(&t);
  bool repeat_due = false;
  do {
    // A repeat request that did not get through is made again: the message the lost read
    // took out of the mailbox comes back only by a repeat.
    if (repeat_due) {
      // In a do-while, continue goes to the expiry test, so this and the other retries below stay
      // bound to the same deadline.
      repeat_due = !mbx_repeat(context, s, &t);
      continue;
    }
    // Reading the last byte of a full read mailbox empties it; an empty one answers with
    // working counter 0. A frame lost here may have emptied it, so the slave is asked to
    // repeat its last message instead of the datagram being sent again blindly.
    int wkc = ecx_port_exchange(context->port, EC_CMD_FPRD, s.configadr, s.mbx_ro, s.mbx_rl, buf,
                                EC_TIMEOUTRET, false);
    // The flag is set before the repeat is tried. From here on, a message with the counter of the
    // last one taken is recognised as a duplicate, whichever of the requests brought it back.
    if (wkc == EC_NOFRAME) {
      rx.repeated = true;  // even a request whose answer got lost may have been carried out
      repeat_due = !mbx_repeat(context, s, &t);
      continue;
    }
    if (wkc <= 0) {
      pacer.after_idle_poll();  // empty: nothing from the slave yet
      continue;
    }
    uint8 type = buf[5] & 0x0F;
    uint8 cnt = (buf[5] >> 4) & 0x07;
    // Equal counters count as a duplicate only after a repeat request. Suppose message 3 was taken
    // and the next read was lost: if the slave repeats 3, it is dropped, whereas if it repeats 4,
    // that one was never seen and is delivered. Counter 0 carries no sequence and passes.
    if (rx.repeated && cnt != 0 && cnt == rx.last_cnt) continue;  // already taken before the repeat
    rx.repeated = false;
    rx.last_cnt = cnt;
    uint16 len = get16(buf);
    // The length comes from the slave and is limited to what was actually read: in a 128-byte
    // mailbox a stated 200 becomes 122, the space behind the 6-byte header.
    if (len + MBX_HDR > s.mbx_rl) len = uint16(s.mbx_rl - MBX_HDR);
    // The service number sits in the top four bits of the CoE header at byte 6, which needs at
    // least 2 data bytes. The emergency code follows at byte 8, hence len >= 4 below. The wait
    // then goes on, so the caller still gets the answer it asked for.
    if (type == ECT_MBXT_COE && len >= 2 && (get16(buf + 6) >> 12) == 1) {
      // Emergency: unsolicited, goes to the error list.
      push_error(context, slave, EC_ERR_TYPE_EMERGENCY, len >= 4 ? get16(buf + 8) : 0);
      continue;
    }
    // A mailbox error is put on the list and also delivered to the caller as a message, so that a
    // waiting exchange ends at once and doesn't run into its time-out.
    if (type == ECT_MBXT_ERR) push_error(context, slave, EC_ERR_TYPE_MBX_ERROR, len >= 4 ? get16(buf + 8) : 0);
    // Only the message itself: bytes behind its length are stale memory of the slave.
    std::memset(*mbx, 0, sizeof(ec_mbxbuft));
    std::memcpy(*mbx, buf, size_t(MBX_HDR + len));
    return wkc;
  } while (!osal_timer_is_expired(&t));
  return 0;
}

// ---------------- CoE ----------------

int ecx_SDOwrite(ecx_contextt *context, uint16 slave, uint16 index, uint8 subindex, boolean CA, int psize,
                 const void *p, int timeout) {
  // Held across the whole exchange, so no other thread can send to this slave in between or take
  // its answer. Calls from other threads wait until the answer arrives or the time-out ends.
  ec_guard g;
  if (!valid_slave(context, slave) || psize < 0) return 0;
  ec_slavet &s = context->slavelist[slave];
  ec_mbxbuft in, out;
  // An answer left over from an earlier request that timed out would otherwise be read as the
  // answer to this one. At most one message is removed.
  ecx_mbxreceive(context, slave, &in, 0);  // drop a stale message
  ec_clearmbx(&out);
  uint8 *m = out;
  const uint8 *src = static_cast<const uint8 *>(p);
  // The counter advances for each request, even one that fails later, so two successive requests
  // never carry the same number and the slave doesn't take the second for a repeat.
  uint8 cnt = ec_nextmbxcnt(s.mbx_cnt);
  s.mbx_cnt = cnt;
  put16(m + 6, 0x2000);  // CoE: SDO request
  uint8 ca = CA ? 0x10 : 0;
  if (psize <= 4) {
    mbx_header(m, 10, ECT_MBXT_COE, cnt);
    // Bits 2 and 3 hold the number of unused bytes among the four data bytes. A 2-byte value gives
    // 0x23 | (2 << 2) = 0x2B, and a 4-byte value gives 0x23.
    m[8] = uint8(0x23 | ca | ((4 - psize) << 2));  // initiate download, expedited, size indicated
    put16(m + 9, index);
    // Complete access may start at subindex 0 or 1 by the CoE rules; this short form starts at 1
    // or above. The answer is later compared with the value placed here, not with the argument.
    m[11] = CA ? (subindex > 1 ? subindex : 1) : subindex;
    std::memcpy(m + 12, src, size_t(psize));
  } else if (psize + 16 <= s.mbx_l) {
    // The 16 bytes in front of the data are the mailbox header (6), the CoE header (2) and the SDO
    // header with size (8). A 128-byte mailbox therefore takes up to 112 bytes of data. There is
    // no segmented transfer, so larger values are refused below without sending anything.
    mbx_header(m, uint16(10 + psize), ECT_MBXT_COE, cnt);
    m[8] = uint8(0x21 | ca);  // initiate download, normal, size indicated
    put16(m + 9, index);
    m[11] = subindex;
    put32(m + 12, uint32(psize));
    std::memcpy(m + 16, src, size_t(psize));
  } else {
    ec_log(EC_LOG_ERROR, "SDO write of %d bytes does not fit the mailbox of slave %u", psize, slave);
    push_error(context, slave, EC_ERR_TYPE_PACKET_ERROR, 0, index, subindex);
    return 0;
  }
  int wkc = ecx_mbxsend(context, slave, &out, EC_TIMEOUTTXM);
  if (wkc <= 0) return 0;
  // One message is taken as the answer. Emergencies never get here, because ecx_mbxreceive files
  // them and keeps waiting.
  wkc = ecx_mbxreceive(context, slave, &in, timeout);
  if (wkc <= 0) return 0;
  const uint8 *r = in;
  uint8 type = r[5] & 0x0F;
  if (type != ECT_MBXT_COE || get16(r) < 10) {  // CoE header and the 8 bytes of an SDO answer
    // ecx_mbxreceive has already listed a mailbox error, so no second entry is made for it.
    if (type != ECT_MBXT_ERR) push_error(context, slave, EC_ERR_TYPE_PACKET_ERROR, 0, index, subindex);
    return 0;
  }
  uint16 service = get16(r + 6) >> 12;
  uint8 cmd = r[8];
  // Success needs an SDO response (service 3) confirming a download (0x60) for the same index and
  // subindex as requested. An answer to a different object ends in the packet error at the bottom.
  if (service == 3 && cmd == 0x60 && get16(r + 9) == index && r[11] == m[11]) return wkc;
  // The slave refused the download. Its 32-bit abort code is in bytes 12 to 15, which the length
  // check above has ensured are there, and goes to the error list together with the object's
  // address.
  if (service == 2 && cmd == 0x80) {
    push_error(context, slave, EC_ERR_TYPE_SDO_ERROR, int32(get32(r + 12)), index, subindex);
    return 0;
  }
  push_error(context, slave, EC_ERR_TYPE_PACKET_ERROR, 0, index, subindex);
  return 0;
}

int ecx_FOEdefinehook(ecx_contextt *context, ec_foe_hook hook) {
  ec_guard g;
  // Replaces the hook set before; one hook serves all slaves of the context.
  context->FOEhook = hook;
  return 1;
}

// ---------------- error list ----------------

void ecx_pusherror(ecx_contextt *context, const ec_errort *ec) {
  ec_guard g;
  g_errors.e[g_errors.head] = *ec;
  g_errors.head = (g_errors.head + 1) % EC_MAXELIST;
  // After the advance, head == tail would mean empty, so the oldest entry is given up to keep the
  // ring readable. A burst of errors thus leaves the newest ones.
  if (g_errors.head == g_errors.tail) g_errors.tail = (g_errors.tail + 1) % EC_MAXELIST;  // drop oldest
  EcatError = TRUE;
}

// Takes the oldest entry first. When the list is empty *ec is left untouched and FALSE is
// returned.
boolean ecx_poperror(ecx_contextt *context, ec_errort *ec) {
  ec_guard g;
  if (g_errors.head == g_errors.tail) {
    EcatError = FALSE;
    return FALSE;
  }
  *ec = g_errors.e[g_errors.tail];
  g_errors.tail = (g_errors.tail + 1) % EC_MAXELIST;
  EcatError = g_errors.head != g_errors.tail;
  return TRUE;
}

boolean ecx_iserror(ecx_contextt *context) {
  ec_guard g;
  return g_errors.head != g_errors.tail;
}

// Removes the entry it describes, so repeated calls walk through the list from oldest to newest.
// An empty string marks the end.
const char *ecx_elist2string(ecx_contextt *context) {
  ec_guard g;
  ec_errort e;
  if (!ecx_poperror(context, &e)) {
    g_errtext[0] = 0;
    return g_errtext;
  }
  return ec_errtext(e);
}

const char *ec_errtext(const ec_errort &e) {
  // Time is kept in microseconds and printed in seconds: 12345678 appears as 12.346.
  double t = double(e.Time) / 1e6;
  switch (e.Etype) {
    case EC_ERR_TYPE_SDO_ERROR:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f SDO slave:%d index:%4.4x.%2.2x error:%8.8x\n", t,
                    e.Slave, e.Index, e.SubIdx, uint32(e.ErrorCode));
      break;
    case EC_ERR_TYPE_EMERGENCY:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f EMERGENCY slave:%d error:%4.4x\n", t, e.Slave,
                    uint32(e.ErrorCode));
      break;
    case EC_ERR_TYPE_PACKET_ERROR:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f PACKET slave:%d index:%4.4x.%2.2x error:%d\n", t,
                    e.Slave, e.Index, e.SubIdx, e.ErrorCode);
      break;
    case EC_ERR_TYPE_FOE_ERROR:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f FoE slave:%d error:%8.8x\n", t, e.Slave,
                    uint32(e.ErrorCode));
      break;
    case EC_ERR_TYPE_FOE_PACKETNUMBER:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f FoE slave:%d wrong packet number\n", t, e.Slave);
      break;
    // For this type Index holds the address of the SII word that could not be read, as filled in
    // by ecx_config_init, not an object index.
    case EC_ERR_TYPE_SII_ERROR:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f SII slave:%d word:%4.4x not read\n", t, e.Slave,
                    e.Index);
      break;
    case EC_ERR_TYPE_MBX_ERROR:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f MAILBOX slave:%d error:%4.4x\n", t, e.Slave,
                    uint32(e.ErrorCode));
      break;
    default:
      std::snprintf(g_errtext, sizeof g_errtext, "Time:%12.3f slave:%d error type:%d code:%8.8x\n", t, e.Slave,
                    int(e.Etype), uint32(e.ErrorCode));
      break;
  }
  return g_errtext;
}

// ---------------- default context ----------------

int ec_init(const char *ifname) { return ecx_init(&ecx_context, ifname); }
// The ec_ functions from here on add no logic of their own: they pass ecx_context to the ecx_
// function of the same name, so they share one port and one slave table.
void ec_close(void) { ecx_close(&ecx_context); }
int ec_config_init(uint8 usetable) { return ecx_config_init(&ecx_context, usetable); }
int ec_config(uint8 usetable, void *pIOmap) { return ecx_config(&ecx_context, usetable, pIOmap); }
boolean ec_configdc(void) { return ecx_configdc(&ecx_context); }
int ec_readstate(void) { return ecx_readstate(&ecx_context); }
int ec_writestate(uint16 slave) { return ecx_writestate(&ecx_context, slave); }
uint16 ec_statecheck(uint16 slave, uint16 reqstate, int timeout) {
  return ecx_statecheck(&ecx_context, slave, reqstate, timeout);
}
void ec_dcsync0(uint16 slave, boolean act, uint32 CyclTime, int32 CyclShift) {
  ecx_dcsync0(&ecx_context, slave, act, CyclTime, CyclShift);
}
int ec_eeprom2master(uint16 slave) { return ecx_eeprom2master(&ecx_context, slave); }
int ec_eeprom2pdi(uint16 slave) { return ecx_eeprom2pdi(&ecx_context, slave); }
uint32 ec_readeeprom(uint16 slave, uint16 eeproma, int timeout) {
  return ecx_readeeprom(&ecx_context, slave, eeproma, timeout);
}
int ec_writeeeprom(uint16 slave, uint16 eeproma, uint16 data, int timeout) {
  return ecx_writeeeprom(&ecx_context, slave, eeproma, data, timeout);
}
uint64 ec_readeepromAP(uint16 aiadr, uint16 eeproma, int timeout) {
  return ecx_readeepromAP(&ecx_context, aiadr, eeproma, timeout);
}
int ec_readeepromAP_ok(uint16 aiadr, uint16 eeproma, int timeout, uint64 *value) {
  return ecx_readeepromAP_ok(&ecx_context, aiadr, eeproma, timeout, value);
}
int ec_writeeepromAP(uint16 aiadr, uint16 eeproma, uint16 data, int timeout) {
  return ecx_writeeepromAP(&ecx_context, aiadr, eeproma, data, timeout);
}
uint64 ec_readeepromFP(uint16 configadr, uint16 eeproma, int timeout) {
  return ecx_readeepromFP(&ecx_context, configadr, eeproma, timeout);
}
int ec_writeeepromFP(uint16 configadr, uint16 eeproma, uint16 data, int timeout) {
  return ecx_writeeepromFP(&ecx_context, configadr, eeproma, data, timeout);
}
int ec_mbxsend(uint16 slave, ec_mbxbuft *mbx, int timeout) { return ecx_mbxsend(&ecx_context, slave, mbx, timeout); }
int ec_mbxreceive(uint16 slave, ec_mbxbuft *mbx, int timeout) {
  return ecx_mbxreceive(&ecx_context, slave, mbx, timeout);
}
int ec_SDOwrite(uint16 slave, uint16 index, uint8 subindex, boolean CA, int psize, const void *p, int timeout) {
  return ecx_SDOwrite(&ecx_context, slave, index, subindex, CA, psize, p, timeout);
}
int ec_FOEdefinehook(ec_foe_hook hook) { return ecx_FOEdefinehook(&ecx_context, hook); }
boolean ec_iserror(void) { return ecx_iserror(&ecx_context); }
boolean ec_poperror(ec_errort *ec) { return ecx_poperror(&ecx_context, ec); }
const char *ec_elist2string(void) { return ecx_elist2string(&ecx_context); }
// The register calls below need just the port and don't look at the slave table. ADP is therefore
// the address on the wire: for FPRD and FPWR the station address, such as 0x1001 for slave 1, not
// the slave number.
int ec_BRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return ecx_BRD(ecx_context.port, ADP, ADO, length, data, timeout);
}
int ec_BWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return ecx_BWR(ecx_context.port, ADP, ADO, length, data, timeout);
}
int ec_APRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return ecx_APRD(ecx_context.port, ADP, ADO, length, data, timeout);
}
int ec_APWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return ecx_APWR(ecx_context.port, ADP, ADO, length, data, timeout);
}
int ec_FPRD(uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return ecx_FPRD(ecx_context.port, ADP, ADO, length, data, timeout);
}
int ec_FPWR(uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return ecx_FPWR(ecx_context.port, ADP, ADO, length, data, timeout);
}
