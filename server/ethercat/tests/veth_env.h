// Real frames for tests: a private network namespace holding a veth pair whose one end is
// eth0 (the master's) and whose other end, ecsim0, is served by the ecsim program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ec_master.h"

extern char **environ;

namespace veth {

constexpr const char *kNetnsMark = "PRAXA_EC_PRIVATE_NETNS";
constexpr const char *kMasterMac = "00:00:5e:00:53:01";
constexpr const char *kAnswerMac = "02:00:5e:00:53:01";

// Runs argv, waits for it; returns its exit status (or -1).
inline int run(const std::vector<std::string> &args, bool quiet = true) {
  std::vector<char *> av;
  for (auto &a : args) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Call first in main(): puts the whole test process into a network namespace of its own (it
// goes away with the process), so eth0 here is never the machine's card. Returns false when
// that is not possible.
inline bool enter_private_netns(int argc, char **argv) {
  if (!getenv(kNetnsMark)) {
    setenv(kNetnsMark, "1", 1);
    std::vector<char *> av = {const_cast<char *>("unshare"), const_cast<char *>("--net"), const_cast<char *>("--")};
    for (int i = 0; i < argc; i++) av.push_back(argv[i]);
    av.push_back(nullptr);
    execvp("unshare", av.data());
    std::perror("unshare");
    return false;
  }
  // Inside: only loopback may exist before we make the pair.
  std::ifstream dev("/proc/net/dev");
  std::string line;
  while (std::getline(dev, line))
    if (line.find("eth0:") != std::string::npos) {
      std::fprintf(stderr, "eth0 exists in this namespace: refusing to touch it\n");
      return false;
    }
  return run({"ip", "link", "set", "lo", "up"}) == 0 &&
         run({"ip", "link", "add", "eth0", "type", "veth", "peer", "name", "ecsim0"}) == 0 &&
         // A universally administered address (documentation range): the answers carry it with
         // the locally-administered bit set, which tells the two directions apart.
         run({"ip", "link", "set", "eth0", "address", kMasterMac}) == 0 &&
         run({"ip", "link", "set", "eth0", "addrgenmode", "none"}) == 0 &&
         run({"ip", "link", "set", "ecsim0", "addrgenmode", "none"}) == 0 &&
         run({"ip", "link", "set", "eth0", "up"}) == 0 && run({"ip", "link", "set", "ecsim0", "up"}) == 0;
}

// A temporary folder removed with its content.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/ecveth-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~TempDir() { run({"rm", "-rf", path}); }
  std::string file(const std::string &name) const { return path + "/" + name; }
  void write(const std::string &name, const std::string &text) const { std::ofstream(file(name)) << text; }
};

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A child process whose standard output we read line by line.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string buf;

  Child(const std::vector<std::string> &args, bool merge_stderr = false) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    if (merge_stderr) posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    std::vector<char *> av;
    for (auto &a : args) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out = p[0];
    if (rc != 0) {
      pid = -1;
      throw std::runtime_error("cannot start " + args[0]);
    }
  }
  ~Child() { stop(SIGKILL); }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Waits up to timeout_ms for a line containing `needle` (on the child's standard output).
  bool wait_for(const std::string &needle, int timeout_ms) {
    int64 end = osal_current_time_us() + int64(timeout_ms) * 1000;
    for (;;) {
      if (buf.find(needle) != std::string::npos) return true;
      int64 left = end - osal_current_time_us();
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, int(left / 1000) + 1) <= 0) continue;
      char tmp[4096];
      ssize_t n = read(out, tmp, sizeof tmp);
      if (n <= 0) return buf.find(needle) != std::string::npos;
      buf.append(tmp, size_t(n));
    }
  }
  // Reads standard output until the child closes it (or the time is up).
  const std::string &read_all(int timeout_ms) {
    wait_for(std::string(1, '\0'), timeout_ms);
    return buf;
  }
  int stop(int sig = SIGTERM) {
    int st = -1;
    if (pid > 0) {
      kill(pid, sig);
      waitpid(pid, &st, 0);
      pid = -1;
    }
    if (out >= 0) {
      close(out);
      out = -1;
    }
    return st;
  }
};

// The simulator on ecsim0 with a topology text; files land in dir/out.
struct Sim {
  TempDir dir;
  Child *proc = nullptr;
  explicit Sim(const std::string &topology_text, double loss = 0) {
    dir.write("topology.seg", topology_text);
    std::vector<std::string> args = {ECSIM_PROGRAM, "--if", "ecsim0", "--topology", dir.file("topology.seg"),
                                     "--out", dir.file("out")};
    if (loss > 0) {
      args.push_back("--loss");
      args.push_back(std::to_string(loss));
    }
    proc = new Child(args);
    if (!proc->wait_for("ready", 30000)) throw std::runtime_error("ecsim did not start");  // a busy machine
  }
  ~Sim() { delete proc; }
  std::string out(const std::string &rel) const { return dir.file("out/" + rel); }
};

inline std::string topology_text(const std::string &name) { return read_file(std::string(ECSIM_TOPOLOGY_DIR) + "/" + name + ".seg"); }

// The master's clock in veth tests: real time slowed down `scale` times, so that every
// time-out is that much longer in wall time (a busy test machine can delay a veth frame by
// tens of milliseconds); with skip_sleep, pauses of 10 ms and more cost nothing (long BUSY
// pauses run fast) while the short pauses of a poll loop still take their time, so that a
// time-out stays a bound in wall time.
struct TestClock : ec_clock {
  TestClock(int64 scale, bool skip_sleep) : scale_(scale), skip_(skip_sleep) {}
  int64 now_us() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000) / scale_ + skipped_.load();
  }
  void sleep_us(int64 us) override {
    if (us <= 0) return;
    if (skip_ && us >= 10000) {
      skipped_ += us;
      return;
    }
    int64 end = now_us() + us;
    while (now_us() < end) usleep(useconds_t(std::min<int64>((end - now_us()) * scale_, 100000)));
  }

 private:
  int64 scale_;
  bool skip_;
  std::atomic<int64> skipped_{0};
};

}  // namespace veth
