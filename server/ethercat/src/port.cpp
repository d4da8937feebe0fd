// Frame transports (raw AF_PACKET socket, in-process peer) and single-datagram exchanges.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// Each exchange sends one EtherCAT datagram in its own Ethernet frame and waits for the answer
// with the same command, index and length. Opening a port picks the transport: a handler
// registered under the interface name comes before a raw socket on a real interface. The public
// read and write calls take the guard, then run the exchange with retries, and get back the
// working counter or EC_NOFRAME. With a time-out floor set, late and missing answers are also
// counted in the port and logged at a limited rate.
constexpr uint16 kEtherTypeEcat = 0x88A4;
constexpr int kEthHdr = 14;
constexpr int kEcatHdr = 2;
constexpr int kDgramHdr = 10;
// Shortest Ethernet frame without its checksum; shorter ones are padded with zeros up to this.
constexpr int kMinFrame = 60;

class raw_transport : public ec_transport {
 public:
  ~raw_transport() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const char *ifname, uint8 mac[6]) {
    unsigned idx = if_nametoindex(ifname);
    if (idx == 0) {
      ec_log(EC_LOG_ERROR, "no interface %s", ifname);
      return false;
    }
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherTypeEcat));
    if (fd_ < 0) {
      ec_log(EC_LOG_ERROR, "raw socket on %s: %s", ifname, std::strerror(errno));
      return false;
    }
    int one = 1;
    // Asks the kernel not to hand this socket the frames leaving the interface. The result is not
    // checked, so the open goes on where the option is not supported.
    setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(kEtherTypeEcat);
    sll.sll_ifindex = int(idx);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
      ec_log(EC_LOG_ERROR, "bind to %s: %s", ifname, std::strerror(errno));
      return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    // If the query fails, mac keeps the zeros ecx_port_open put there and the open still succeeds.
    if (ioctl(fd_, SIOCGIFHWADDR, &ifr) == 0) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    // Frames that arrived before we were ready belong to nobody.
    uint8 junk[EC_MAXFRAME];
    while (::recv(fd_, junk, sizeof junk, MSG_DONTWAIT) > 0) {
    }
    return true;
  }
  int send(const uint8 *frame, int len) override {
    ssize_t n = ::send(fd_, frame, size_t(len), 0);
    return n < 0 ? -1 : int(n);
  }
  // Returns the frame's length, 0 if nothing came or a signal cut the wait short, and -1 on a
  // socket error. Because 0 can come before the time is up, the caller has to check the clock
  // itself.
  int recv(uint8 *buf, int cap, int64 timeout_us) override {
    if (timeout_us < 0) timeout_us = 0;
    pollfd p{fd_, POLLIN, 0};
    // Splits the time into seconds and nanoseconds: 1500000 us gives 1 s and 500000000 ns.
    timespec ts{time_t(timeout_us / 1000000), long((timeout_us % 1000000) * 1000)};
    int r = ppoll(&p, 1, &ts, nullptr);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    ssize_t n = ::recv(fd_, buf, size_t(cap), MSG_DONTWAIT);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    return int(n);
  }

 private:
  int fd_ = -1;
};

struct inproc_peer {
  ec_inproc_handler handler;
  void *user;
  int64 rtt_us;
};

// Guards the map of peers, not the handler calls: an open transport works on its own copy of the
// entry.
std::mutex g_inproc_mutex;
std::map<std::string, inproc_peer> &inproc_peers() {
  static std::map<std::string, inproc_peer> peers;
  return peers;
}

class inproc_transport : public ec_transport {
 public:
  explicit inproc_transport(inproc_peer peer) : peer_(peer) {}
  // The handler runs inside send, on the caller's thread, and the round trip is slept here before
  // the answer is queued. A handler result of 0 or less queues nothing, which the exchange sees as
  // a lost frame.
  int send(const uint8 *frame, int len) override {
    std::vector<uint8> answer(EC_MAXFRAME);
    int n = peer_.handler(peer_.user, frame, len, answer.data(), int(answer.size()));
    ec_get_clock()->sleep_us(peer_.rtt_us);
    if (n > 0) {
      answer.resize(size_t(n));
      queue_.push_back(std::move(answer));
    }
    return len;
  }
  int recv(uint8 *buf, int cap, int64 timeout_us) override {
    if (queue_.empty()) {
      // Answers are queued by send alone, so none can arrive during this wait and the whole
      // time-out is slept in one go. With a manual clock this just moves the time forward.
      ec_get_clock()->sleep_us(timeout_us);
      return 0;
    }
    auto f = std::move(queue_.front());
    queue_.pop_front();
    // A frame longer than the caller's buffer is cut, and its rest is dropped with the queue
    // entry.
    int n = std::min(int(f.size()), cap);
    std::memcpy(buf, f.data(), size_t(n));
    return n;
  }

 private:
  inproc_peer peer_;
  std::deque<std::vector<uint8>> queue_;
};

}  // namespace

void ec_inproc_register(const char *name, ec_inproc_handler handler, void *user, int64 rtt_us) {
  std::lock_guard<std::mutex> l(g_inproc_mutex);
  // Registering a name again replaces its entry for later opens; ports already open keep the
  // earlier handler.
  inproc_peers()[name] = inproc_peer{handler, user, rtt_us};
}

// Affects later opens only. An open port still calls the handler with its user pointer, so both
// must stay valid until that port is closed.
void ec_inproc_unregister(const char *name) {
  std::lock_guard<std::mutex> l(g_inproc_mutex);
  inproc_peers().erase(name);
}

// The old transport is dropped first, so a failed open leaves the port without one and exchanges
// on it return EC_NOFRAME.
bool ecx_port_open(ecx_portt *port, const char *ifname) {
  port->tp.reset();
  std::memset(port->mac, 0, sizeof port->mac);
  port->late = port->unanswered = 0;
  port->late_most_us = port->late_noted_at = port->unanswered_noted_at = 0;
  {
    std::lock_guard<std::mutex> l(g_inproc_mutex);
    auto it = inproc_peers().find(ifname);
    if (it != inproc_peers().end()) {
      port->tp.reset(new inproc_transport(it->second));
      port->mac[0] = 0x02;  // locally administered
      port->mac[5] = 0x01;
      return true;
    }
  }
  std::unique_ptr<raw_transport> raw(new raw_transport);
  // On failure the unique_ptr destroys the transport, whose destructor closes a socket that was
  // already created.
  if (!raw->open(ifname, port->mac)) return false;
  port->tp = std::move(raw);
  return true;
}

void ecx_port_close(ecx_portt *port) { port->tp.reset(); }

namespace {
// A real segment answers a frame within EC_TIMEOUTRET; with a time-out floor set the master
// waits longer for a simulated one, which a busy machine may not schedule in time. Its
// lateness is said (each kind at most once a second), so that a failure it caused reads as
// the segment's.
bool note_due(int64 *noted_at, int64 now) {
  // A stored 0 means nothing was noted yet. A time earlier than the last note, as after a change
  // of clock, counts as due, so the log does not stay silent until the clock catches up. After a
  // note at 1000000, 1500000 is too early and 2000000 is due.
  if (*noted_at != 0 && now >= *noted_at && now - *noted_at < 1000000) return false;
  *noted_at = now;
  return true;
}

void answered_late(ecx_portt *port, int64 waited_us, int64 now) {
  // Count and maximum grow even when no line is due, so the next line covers all late frames since
  // the last one; then both start again from 0.
  port->late++;
  port->late_most_us = std::max(port->late_most_us, waited_us);
  if (!note_due(&port->late_noted_at, now)) return;
  ec_log(EC_LOG_WARNING,
         "the simulated segment answered late: %" PRIu64 " frame(s) after more than %d us, the latest after %" PRId64
         " us",
         port->late, int(EC_TIMEOUTRET), port->late_most_us);
  port->late = 0;
  port->late_most_us = 0;
}

void left_unanswered(ecx_portt *port, int64 now) {
  port->unanswered++;
  if (!note_due(&port->unanswered_noted_at, now)) return;
  ec_log(EC_LOG_WARNING, "the simulated segment left %" PRIu64 " frame(s) unanswered within the time-out floor of %" PRId64 " us",
         port->unanswered, ec_timeout_floor());
  port->unanswered = 0;
}
}  // namespace

// Takes no lock itself although it changes the port's index and counters, so callers go through
// locked_exchange or hold the guard. A working counter of 0 means the frame came back but no slave
// acted on it, unlike EC_NOFRAME. For read commands data is written only once a matching answer is
// in; after a failure it is unchanged.
int ecx_port_exchange(ecx_portt *port, uint8 cmd, uint16 adp, uint16 ado, uint16 length, void *data,
                      int timeout, bool retry) {
  if (!port || length > EC_MAXMBX) return EC_NOFRAME;
  if (!port->tp) {
    // No port: nothing can answer; the attempt takes its time like a lost frame, so callers
    // that retry until a deadline still get there.
    osal_usleep(EC_TIMEOUTRET);
    return EC_NOFRAME;
  }
  uint8 frame[EC_MAXFRAME];
  std::memset(frame, 0xFF, 6);
  std::memcpy(frame + 6, port->mac, 6);
  frame[12] = kEtherTypeEcat >> 8;
  frame[13] = kEtherTypeEcat & 0xFF;
  // The EtherCAT length covers datagram header, data and working counter. For 2 data bytes it is
  // 10 + 2 + 2 = 14, the header word is 0x100E, and the frame of 14 + 2 + 14 = 30 bytes is padded
  // to 60.
  uint16 ecatlen = uint16(kDgramHdr + length + 2);
  uint16 eh = uint16(ecatlen | 0x1000);  // type 1: EtherCAT datagrams
  frame[14] = uint8(eh);
  frame[15] = uint8(eh >> 8);
  uint8 *d = frame + kEthHdr + kEcatHdr;
  d[0] = cmd;
  d[2] = uint8(adp);
  d[3] = uint8(adp >> 8);
  d[4] = uint8(ado);
  d[5] = uint8(ado >> 8);
  d[6] = uint8(length);
  // The length field has 11 bits; the upper bits of this byte are flags and stay 0, so no further
  // datagram is announced.
  d[7] = uint8((length >> 8) & 0x07);
  d[8] = d[9] = 0;
  // These commands send zeros and copy the answer's data back. The others send the caller's data
  // and leave its buffer alone.
  bool is_read = cmd == EC_CMD_APRD || cmd == EC_CMD_FPRD || cmd == EC_CMD_BRD || cmd == EC_CMD_LRD;
  if (is_read)
    std::memset(d + kDgramHdr, 0, length);
  else
    std::memcpy(d + kDgramHdr, data, length);
  d[kDgramHdr + length] = d[kDgramHdr + length + 1] = 0;
  int flen = kEthHdr + kEcatHdr + ecatlen;
  if (flen < kMinFrame) {
    std::memset(frame + flen, 0, size_t(kMinFrame - flen));
    flen = kMinFrame;
  }

  // With a floor, a frame is waited for that long before it counts as lost: an answer that
  // comes late must not be taken for a loss (the datagram would be sent again, and a mailbox
  // read whose answer was late has already emptied the mailbox).
  const int64 attempt = std::max<int64>(EC_TIMEOUTRET, ec_timeout_floor());
  // A time-out shorter than one attempt is raised to a full attempt.
  int64 total = std::max<int64>(timeout, attempt);
  // Leaves room for a second attempt, as one lost frame would otherwise use up the whole time:
  // with an attempt of 50000 and a time-out of 2000 the total becomes 100000.
  if (retry && ec_timeout_floor() > 0) total = std::max(total, 2 * attempt);
  int64 deadline = osal_current_time_us() + total;
  uint8 rx[EC_MAXFRAME];
  for (;;) {
    // A new index for each attempt keeps a late answer to an earlier one from being taken for this
    // one's. It has eight bits, so 255 is followed by 0.
    uint8 idx = ++port->idx;
    d[1] = idx;
    const int64 sent_at = osal_current_time_us();
    if (port->tp->send(frame, flen) < 0) {
      osal_usleep(EC_TIMEOUTRET);  // link down: as good as a lost frame
      return EC_NOFRAME;
    }
    port->stats.sent++;
    int64 now = osal_current_time_us();
    int64 attempt_end = std::min(deadline, now + attempt);
    // The in-process transport spends its round trip inside send, which may already have passed
    // the deadline. One extra microsecond lets the loop run once and fetch an answer that is
    // waiting.
    if (attempt_end <= now) attempt_end = now + 1;
    while (now < attempt_end) {
      int n = port->tp->recv(rx, sizeof rx, attempt_end - now);
      now = osal_current_time_us();
      if (n < 0) return EC_NOFRAME;
      if (n == 0) continue;
      // The headers may be read only after this check; the data length they state is checked
      // against the received bytes further down.
      if (n < kEthHdr + kEcatHdr + kDgramHdr + 2) continue;
      if (rx[12] != (kEtherTypeEcat >> 8) || rx[13] != (kEtherTypeEcat & 0xFF)) continue;
      uint16 rh = uint16(rx[14] | (rx[15] << 8));
      if ((rh >> 12) != 1) continue;
      const uint8 *rd = rx + kEthHdr + kEcatHdr;
      uint16 rlen = uint16(rd[6] | ((rd[7] & 0x07) << 8));
      // An answer to another datagram is dropped and the wait goes on for what is left of this
      // attempt.
      if (rd[0] != cmd || rd[1] != idx || rlen != length) continue;
      // Keeps the data copy and the working counter within the received bytes: 2 data bytes need
      // at least 14 + 2 + 10 + 2 + 2 = 30.
      if (n < kEthHdr + kEcatHdr + kDgramHdr + rlen + 2) continue;
      if (is_read) std::memcpy(data, rd + kDgramHdr, length);
      port->stats.received++;
      if (ec_timeout_floor() > 0 && now - sent_at > EC_TIMEOUTRET) answered_late(port, now - sent_at, now);
      // The working counter follows the data, low byte first: 03 00 is 3.
      return rd[kDgramHdr + length] | (rd[kDgramHdr + length + 1] << 8);
    }
    port->stats.lost++;
    if (ec_timeout_floor() > 0) left_unanswered(port, osal_current_time_us());
    // Without retry one attempt is all; with it the same datagram goes out again until the
    // deadline, so slaves may handle it more than once when just the answer was lost.
    if (!retry || osal_current_time_us() >= deadline) return EC_NOFRAME;
  }
}

namespace {
int locked_exchange(ecx_portt *port, uint8 cmd, uint16 adp, uint16 ado, uint16 length, const void *data,
                    int timeout) {
  ec_guard g;
  // Casting const away is sound because the exchange writes to data for read commands only, and
  // the read wrappers pass a writable buffer.
  return ecx_port_exchange(port, cmd, adp, ado, length, const_cast<void *>(data), timeout, true);
}
}  // namespace

int ecx_BRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return locked_exchange(port, EC_CMD_BRD, ADP, ADO, length, data, timeout);
}
int ecx_BWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return locked_exchange(port, EC_CMD_BWR, ADP, ADO, length, data, timeout);
}
int ecx_APRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return locked_exchange(port, EC_CMD_APRD, ADP, ADO, length, data, timeout);
}
int ecx_APWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return locked_exchange(port, EC_CMD_APWR, ADP, ADO, length, data, timeout);
}
int ecx_FPRD(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, void *data, int timeout) {
  return locked_exchange(port, EC_CMD_FPRD, ADP, ADO, length, data, timeout);
}
int ecx_FPWR(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 length, const void *data, int timeout) {
  return locked_exchange(port, EC_CMD_FPWR, ADP, ADO, length, data, timeout);
}
// Without an answer the value is 0, the same as a register that holds 0, so callers must look at
// the returned counter first.
int ecx_APRDw(ecx_portt *port, uint16 ADP, uint16 ADO, int timeout, uint16 *value) {
  uint8 b[2] = {0, 0};
  int wkc = ecx_APRD(port, ADP, ADO, 2, b, timeout);
  *value = uint16(b[0] | (b[1] << 8));
  return wkc;
}
int ecx_FPRDw(ecx_portt *port, uint16 ADP, uint16 ADO, int timeout, uint16 *value) {
  uint8 b[2] = {0, 0};
  int wkc = ecx_FPRD(port, ADP, ADO, 2, b, timeout);
  *value = uint16(b[0] | (b[1] << 8));
  return wkc;
}
int ecx_FPWRw(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 data, int timeout) {
  // Low byte first, as on the wire: 0x1234 is sent as 34 12.
  uint8 b[2] = {uint8(data), uint8(data >> 8)};
  return ecx_FPWR(port, ADP, ADO, 2, b, timeout);
}
int ecx_APWRw(ecx_portt *port, uint16 ADP, uint16 ADO, uint16 data, int timeout) {
  uint8 b[2] = {uint8(data), uint8(data >> 8)};
  return ecx_APWR(port, ADP, ADO, 2, b, timeout);
}
