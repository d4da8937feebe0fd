// The slave segment: takes an EtherCAT frame through every slave in bus order.
#include <ctime>
#include <cstring>

#include "ecsim/ecsim.h"

namespace ecsim {

int64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Segment::Segment(Now n) : now(std::move(n)) {}

// Flushing first lets queued records reach storage; stop_ then wakes storage_loop(), which returns
// once queue_ is empty.
Segment::~Segment() {
  if (storage_.joinable()) {
    flush();
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    queued_.notify_all();
    storage_.join();
  }
}

void Segment::store_in_background() {
  std::lock_guard<std::mutex> l(mu_);
  if (background_) return;
  background_ = true;
  storage_ = std::thread([this] { storage_loop(); });
}

// Waits only for records already in queue_ or being stored. Without the background thread, queue_
// stays empty and this returns at once.
void Segment::flush() {
  std::unique_lock<std::mutex> l(mu_);
  stored_.wait(l, [this] { return queue_.empty() && in_flight_ == 0; });
}

void Segment::keep(Record r) { records_.push_back(std::move(r)); }

// Stores what the application kept, then lets the slaves go on with what waited for it.
void Segment::hand_over(std::unique_lock<std::mutex> &l) {
  // then() and application() may keep further records, so the loop runs until none are left.
  while (!records_.empty()) {
    std::vector<Record> batch;
    batch.swap(records_);
    if (background_) {
      for (auto &r : batch) queue_.push_back(std::move(r));
      queued_.notify_one();
      return;
    }
    // Storing without mu_ lets answer() serve frames during slow disk work.
    l.unlock();
    for (auto &r : batch) r.store();
    l.lock();
    // A slave's blocking records count in storing_, so every then() runs before application() is
    // tried again.
    for (auto &r : batch) r.then();
    for (auto &r : batch) r.slave->application();
  }
}

void Segment::storage_loop() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    queued_.wait(l, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Record r = std::move(queue_.front());
    queue_.pop_front();
    // Counts the record taken off queue_ while mu_ is released; otherwise flush() could return
    // before it is stored.
    in_flight_++;
    l.unlock();
    r.store();
    l.lock();
    r.then();
    r.slave->application();
    // hand_over() is not called here, so follow-up records are queued directly; the wait above
    // sees them without a notification.
    for (auto &k : records_) queue_.push_back(std::move(k));
    records_.clear();
    in_flight_--;
    stored_.notify_all();
  }
}

void Segment::work() {
  std::unique_lock<std::mutex> l(mu_);
  for (auto &s : slaves_) s->application();
  hand_over(l);
}

Slave &Segment::add(const SlaveConfig &cfg) {
  slaves_.emplace_back(new Slave(*this, int(slaves_.size()) + 1, cfg));
  return *slaves_.back();
}

int Segment::size() const { return int(slaves_.size()); }
// Positions start at 1; at() throws for one outside the segment.
Slave &Segment::slave(int position) { return *slaves_.at(size_t(position - 1)); }

void Segment::set_loss(double p, uint32_t seed) {
  std::lock_guard<std::mutex> l(mu_);
  loss_ = p;
  rng_.seed(seed);
}

size_t Segment::process(const uint8_t *in, size_t len, uint8_t *out, size_t cap) {
  size_t n = answer(in, len, out, cap);
  work();
  return n;
}

size_t Segment::answer(const uint8_t *in, size_t len, uint8_t *out, size_t cap) {
  std::lock_guard<std::mutex> l(mu_);
  frames_++;
  // 16 bytes are the Ethernet header (14) and the EtherCAT header (2).
  if (len < 16 || len > cap || len > 1514) return 0;
  if (in[12] != 0x88 || in[13] != 0xA4) return 0;
  uint16_t eh = uint16_t(in[14] | (in[15] << 8));
  size_t elen = eh & 0x07FF;
  if ((eh >> 12) != 1 || 16 + elen > len) return 0;
  bool lose_after = false;
  if (loss_ > 0) {
    double r = std::uniform_real_distribution<double>(0, 1)(rng_);
    // One draw decides both directions: with loss_ 0.1, r below 0.05 drops the frame before the
    // slaves, and 0.05 up to 0.1 drops the answer after they have acted on it.
    if (r < loss_ / 2) {
      lost_++;
      return 0;  // lost on the way to the slaves
    }
    lose_after = r < loss_;
  }
  std::memcpy(out, in, len);

  // Datagram boundaries.
  struct dg {
    uint8_t *hdr;
    uint16_t len;
  };
  std::vector<dg> dgs;
  size_t o = 16, end = 16 + elen;
  // All boundaries are checked before any slave runs, so a malformed frame changes no slave. With
  // dl = 4 a datagram takes 10 + 4 + 2 bytes, moving o from 16 to 32.
  for (;;) {
    if (o + 12 > end) return 0;
    uint8_t *h = out + o;
    uint16_t dl = uint16_t((h[6] | (h[7] << 8)) & 0x07FF);
    if (o + 10 + dl + 2 > end) return 0;
    dgs.push_back({h, dl});
    bool more = h[7] & 0x80;
    o += 10 + dl + 2;
    if (!more) break;
  }

  // Each slave handles all datagrams before the next one, which sees the data, addresses and
  // working counters left by it.
  for (auto &s : slaves_) {
    bool passed = true;
    for (auto &d : dgs) {
      uint8_t *wkcp = d.hdr + 10 + d.len;
      uint16_t wkc = uint16_t(wkcp[0] | (wkcp[1] << 8));
      if (!s->datagram(d.hdr[0], d.hdr, d.hdr + 10, d.len, &wkc)) {
        passed = false;
        break;
      }
      wkcp[0] = uint8_t(wkc);
      wkcp[1] = uint8_t(wkc >> 8);
    }
    if (!passed) break;  // the port behind a silent slave is closed: the frame turns back
    s->end_of_frame();
  }
  out[6] |= 0x02;  // the first slave marks the source address as locally administered
  if (lose_after) {
    lost_++;
    return 0;
  }
  return len;
}

}  // namespace ecsim
