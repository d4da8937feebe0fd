// Clock, timers and the log sink of the master.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <atomic>

#include "ec_master.h"

namespace {

// Time and log output go through atomic pointers that are loaded on each call, so a new clock or
// sink takes effect with the next call. A null pointer given to a setter brings back the built-in
// one, the monotonic clock or stderr. A timer holds just an absolute end time read from the
// current clock, so its start and its checks need the same clock.
struct system_clock : ec_clock {
  int64 now_us() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  void sleep_us(int64 us) override {
    if (us <= 0) return;
    timespec ts{time_t(us / 1000000), long((us % 1000000) * 1000)};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the next round sleeps
    // just the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};

system_clock g_system_clock;
std::atomic<ec_clock *> g_clock{&g_system_clock};

void stderr_log(int level, const char *text) {
  static const char *names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
  std::fprintf(stderr, "[ethercat][%s] %s\n", names[level & 3], text);
}

std::atomic<ec_log_fn> g_log{stderr_log};
std::atomic<int64> g_timeout_floor{0};
std::atomic<int64> g_mailbox_timeout_floor{0};

}  // namespace

void ec_set_clock(ec_clock *clock) { g_clock = clock ? clock : &g_system_clock; }
ec_clock *ec_get_clock() { return g_clock.load(); }
int64 osal_current_time_us() { return g_clock.load()->now_us(); }
void osal_usleep(uint32 usec) { g_clock.load()->sleep_us(usec); }

void ec_set_timeout_floor(int64 us) { g_timeout_floor = us > 0 ? us : 0; }
int64 ec_timeout_floor() { return g_timeout_floor.load(); }
void ec_set_mailbox_timeout_floor(int64 us) { g_mailbox_timeout_floor = us > 0 ? us : 0; }
int64 ec_mailbox_timeout_floor() { return g_mailbox_timeout_floor.load(); }

// A time-out of 0 asks what is there now and keeps meaning that.
void osal_timer_start(osal_timert *t, uint32 timeout_us) {
  // With a floor of 20000, a time-out of 500 becomes 20000 and one of 30000 stays.
  int64 wait = timeout_us > 0 ? std::max<int64>(timeout_us, g_timeout_floor.load()) : 0;
  t->stop = osal_current_time_us() + wait;
}
boolean osal_timer_is_expired(osal_timert *t) { return osal_current_time_us() >= t->stop; }

int64 ec_manual_clock::now_us() { return t_.load(); }
void ec_manual_clock::sleep_us(int64 us) {
  if (us > 0) t_.fetch_add(us);
}

void ec_set_log(ec_log_fn fn) { g_log = fn ? fn : stderr_log; }

void ec_log(int level, const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 1023 characters is cut; the buffer still ends in a zero.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_log.load()(level, buf);
}
