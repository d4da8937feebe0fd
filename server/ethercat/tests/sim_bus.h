// Test fixture: the master's default context on an in-process simulated segment, with a
// manual clock so that time-outs and waits cost no wall time.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ec_master.h"
#include "ecsim/ecsim.h"

// Joins the master to simulated slaves inside one process. SimBus registers a handler under a name
// of its own, init() opens the master on that name, and frames then go through handler() to the
// segment, which writes its answer into the caller's buffer. Segment and master read the same
// manual clock. The master's state is global, so only one SimBus may live at a time. LogCapture
// and to_boot() use that global state alone, so they also serve tests on a real interface.
struct SimBus {
  ec_manual_clock clock;
  ecsim::Segment seg{[this] { return clock.now_us(); }};
  std::string name;

  explicit SimBus(const std::vector<ecsim::SlaveConfig> &slaves) {
    static std::atomic<int> n{0};
    name = "sim" + std::to_string(n++);
    for (auto &c : slaves) seg.add(c);
    ec_set_clock(&clock);
    ec_inproc_register(name.c_str(), &SimBus::handler, this, 20);
    while (ec_iserror()) ec_elist2string();  // errors of earlier tests
  }
  ~SimBus() {
    // The master is closed while the handler and clock it uses are still in place; both point into
    // this object.
    ec_close();
    ec_inproc_unregister(name.c_str());
    ec_set_clock(nullptr);
    ec_slavecount = 0;
  }
  static int handler(void *user, const uint8 *frame, int len, uint8 *answer, int cap) {
    return int(static_cast<SimBus *>(user)->seg.process(frame, size_t(len), answer, size_t(cap)));
  }
  bool init() { return ec_init(name.c_str()) > 0; }
  ecsim::Slave &slave(int pos) { return seg.slave(pos); }
};

inline std::vector<ecsim::SlaveConfig> topology(const std::string &name) {
  return ecsim::load_description(std::string(ECSIM_TOPOLOGY_DIR) + "/" + name + ".seg");
}

// Captures the master's log lines while it lives.
struct LogCapture {
  // Static because the log hook is a plain function with no user pointer; captures therefore share
  // one list.
  static std::vector<std::string> &lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::mutex &mu() {
    static std::mutex m;
    return m;
  }
  static void sink(int level, const char *text) {
    std::lock_guard<std::mutex> g(mu());
    lines().push_back(text);
  }
  LogCapture() {
    lines().clear();
    ec_set_log(sink);
  }
  ~LogCapture() { ec_set_log(nullptr); }
  int count(const std::string &needle) {
    std::lock_guard<std::mutex> g(mu());
    int n = 0;
    for (auto &l : lines())
      if (l.find(needle) != std::string::npos) n++;
    return n;
  }
};

// The engine's road to BOOT: INIT, mailbox SyncManagers from the standard mailbox words of the
// SII, then BOOT. Returns the state reached.
inline uint16 to_boot(uint16 slave, int timeout = 2000000) {
  ec_slave[slave].state = EC_STATE_INIT;
  ec_writestate(slave);
  if (ec_statecheck_new(slave, EC_STATE_INIT, timeout) != EC_STATE_INIT) return ec_slave[slave].state & 0x0F;
  uint32 w = ec_readeeprom(slave, ECT_SII_RXMBXADR, EC_TIMEOUTEEP);
  // The low word is the address, the high word the length: 0x00801000 gives address 0x1000 and 128
  // bytes.
  ec_slave[slave].SM[0].StartAddr = ec_slave[slave].mbx_wo = uint16(w);
  ec_slave[slave].SM[0].SMlength = ec_slave[slave].mbx_l = uint16(w >> 16);
  w = ec_readeeprom(slave, ECT_SII_TXMBXADR, EC_TIMEOUTEEP);
  ec_slave[slave].SM[1].StartAddr = ec_slave[slave].mbx_ro = uint16(w);
  ec_slave[slave].SM[1].SMlength = ec_slave[slave].mbx_rl = uint16(w >> 16);
  ec_FPWR(ec_slave[slave].configadr, ECT_REG_SM0, sizeof(ec_smt), &ec_slave[slave].SM[0], EC_TIMEOUTRET);
  ec_FPWR(ec_slave[slave].configadr, ECT_REG_SM1, sizeof(ec_smt), &ec_slave[slave].SM[1], EC_TIMEOUTRET);
  ec_slave[slave].state = EC_STATE_BOOT;
  ec_writestate(slave);
  return ec_statecheck_new(slave, EC_STATE_BOOT, timeout);
}

// The same seed gives the same bytes, so a test can compare a transfer exactly. The product wraps
// at 32 bits; seed 7 starts with 0x6C.
inline std::vector<uint8> pattern(size_t n, uint32 seed = 7) {
  std::vector<uint8> v(n);
  uint32 x = seed;
  for (auto &b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8(x >> 16);
  }
  return v;
}
