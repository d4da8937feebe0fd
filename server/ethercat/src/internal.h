// Pieces shared by the master's own sources.
#pragma once

#include <memory>
#include <mutex>

#include "ec_master.h"

struct ecx_port {
  std::unique_ptr<ec_transport> tp;
  uint8 idx = 0;
  uint8 mac[6] = {0, 0, 0, 0, 0, 0};
  ec_port_stats stats{0, 0, 0};
  // With a time-out floor (a simulated segment): answers later than a real segment's round
  // trip and frames not answered even within the floor, since the last note of them.
  uint64 late = 0;
  int64 late_most_us = 0;
  int64 late_noted_at = 0;
  uint64 unanswered = 0;
  int64 unanswered_noted_at = 0;
};

// The process-wide master lock: every public call holds it, so frames and mailbox
// exchanges of two threads never interleave.
std::recursive_mutex &ec_master_mutex();
struct ec_guard {
  ec_guard() { ec_master_mutex().lock(); }
  ~ec_guard() { ec_master_mutex().unlock(); }
  ec_guard(const ec_guard &) = delete;
  ec_guard &operator=(const ec_guard &) = delete;
};

bool ecx_port_open(ecx_portt *port, const char *ifname);
void ecx_port_close(ecx_portt *port);
// One datagram in one frame. retry: send again after each lost frame until timeout.
int ecx_port_exchange(ecx_portt *port, uint8 cmd, uint16 adp, uint16 ado, uint16 length, void *data,
                      int timeout, bool retry);

// Text of one error entry (a buffer reused by the next call).
const char *ec_errtext(const ec_errort &e);

inline uint16 get16(const uint8 *p) { return uint16(p[0] | (p[1] << 8)); }
inline uint32 get32(const uint8 *p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
inline void put16(uint8 *p, uint16 v) {
  p[0] = uint8(v);
  p[1] = uint8(v >> 8);
}
inline void put32(uint8 *p, uint32 v) {
  for (int i = 0; i < 4; i++) p[i] = uint8(v >> (8 * i));
}
inline void put64(uint8 *p, uint64 v) {
  for (int i = 0; i < 8; i++) p[i] = uint8(v >> (8 * i));
}
inline uint64 get64(const uint8 *p) {
  uint64 v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// Mailbox header layout.
enum { MBX_HDR = 6 };
inline void mbx_header(uint8 *m, uint16 datalen, uint8 type, uint8 cnt) {
  put16(m, datalen);
  put16(m + 2, 0);
  m[4] = 0;
  m[5] = uint8((type & 0x0F) | ((cnt & 0x07) << 4));
}
