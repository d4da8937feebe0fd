// ecsim: answers EtherCAT frames on a network interface as the slave segment described in a
// topology file. Received FoE files (slaveN/NAME, files.log), SDO writes (sdo.log) and each
// slave's EEPROM once the master changed it (slaveN/eeprom.bin) are written below the output
// folder, and what the slaves run since their last power-on (booted, see boot_record).
// SIGHUP switches the segment off and on again (a cabinet restart).
//
//   ecsim --if IFNAME --topology FILE [--out DIR] [--loss P] [--seed N]
//
// Prints "ready" on standard output once it listens.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "ecsim/ecsim.h"

namespace {

int usage() {
  std::cerr << "usage: ecsim --if IFNAME --topology FILE [--out DIR] [--loss P] [--seed N]\n";
  return 2;
}

// File names come from the master: keep them inside the output folder.
std::string safe_name(const std::string &n) {
  std::string s = n.empty() ? "_" : n;
  for (char &c : s)
    if (c == '/' || c == '\0') c = '_';
  if (s[0] == '.') s[0] = '_';
  return s;
}

void mkdirs(const std::string &path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty()) mkdir(cur.c_str(), 0755);
    }
    if (i < path.size()) cur += path[i];
  }
}

// The boot record, replaced whole: a reader never sees half of it.
void write_boot_record(const std::string &out, const std::vector<ecsim::BootedSlave> &slaves) {
  static unsigned generation = 0;
  if (out.empty()) return;
  std::string tmp = out + "/.booted.tmp";
  std::ofstream(tmp, std::ios::trunc) << ecsim::boot_record(slaves, generation++);
  std::rename(tmp.c_str(), (out + "/booted").c_str());
}

// SIGHUP powers the segment off and on, on a thread of its own; every other thread keeps it
// blocked (call before any thread starts).
void power_cycles_on_hangup(ecsim::Segment &seg, const std::string &out) {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, nullptr);
  std::thread([&seg, out, hup] {
    for (;;) {
      int sig = 0;
      if (sigwait(&hup, &sig) != 0) continue;
      write_boot_record(out, ecsim::power_cycle(seg));
      std::cout << "powered on" << std::endl;
    }
  }).detach();
}

}  // namespace

int main(int argc, char **argv) {
  std::string ifname, topo, out;
  double loss = 0;
  unsigned seed = 1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--if") ifname = argv[++i];
    else if (a == "--topology") topo = argv[++i];
    else if (a == "--out") out = argv[++i];
    else if (a == "--loss") loss = std::stod(argv[++i]);
    else if (a == "--seed") seed = unsigned(std::stoul(argv[++i]));
    else return usage();
  }
  if (ifname.empty() || topo.empty()) return usage();

  ecsim::Segment seg;
  try {
    for (auto &c : ecsim::load_description(topo)) seg.add(c);
  } catch (const std::exception &e) {
    std::cerr << "ecsim: " << topo << ": " << e.what() << "\n";
    return 2;
  }
  if (loss > 0) seg.set_loss(loss, seed);
  if (!out.empty()) {
    mkdirs(out);
    seg.on_file = [&](int pos, const ecsim::FoeFile &f) {
      std::string dir = out + "/slave" + std::to_string(pos);
      if (f.board) dir += "/board" + std::to_string(f.board);
      mkdirs(dir);
      std::ofstream(dir + "/" + safe_name(f.name), std::ios::binary)
          .write(reinterpret_cast<const char *>(f.data.data()), std::streamsize(f.data.size()));
      std::ofstream(out + "/files.log", std::ios::app)
          << pos << ' ' << f.board << ' ' << safe_name(f.name) << ' ' << f.data.size() << ' '
          << (f.complete ? "complete" : "cut") << ' ' << f.packets << '\n';
    };
    // The EEPROM after each change, replaced whole: a reader never sees half of it.
    seg.on_eeprom = [&](int pos, const std::vector<uint8_t> &e) {
      std::string dir = out + "/slave" + std::to_string(pos);
      mkdirs(dir);
      std::string tmp = dir + "/.eeprom.bin.tmp";
      std::ofstream(tmp, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char *>(e.data()), std::streamsize(e.size()));
      std::rename(tmp.c_str(), (dir + "/eeprom.bin").c_str());
    };
    seg.on_sdo = [&](int pos, const ecsim::SdoWrite &w) {
      char line[64];
      uint32_t v = 0;
      for (size_t i = 0; i < w.data.size() && i < 4; i++) v |= uint32_t(w.data[i]) << (8 * i);
      std::snprintf(line, sizeof line, "%d 0x%04x %u 0x%x\n", pos, w.index, w.sub, v);
      std::ofstream(out + "/sdo.log", std::ios::app) << line;
    };
  }

  unsigned idx = if_nametoindex(ifname.c_str());
  if (idx == 0) {
    std::cerr << "ecsim: no interface " << ifname << "\n";
    return 1;
  }
  int fd = socket(AF_PACKET, SOCK_RAW, htons(0x88A4));
  if (fd < 0) {
    std::cerr << "ecsim: socket: " << std::strerror(errno) << "\n";
    return 1;
  }
  int one = 1;
  setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(0x88A4);
  sll.sll_ifindex = int(idx);
  if (bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
    std::cerr << "ecsim: bind: " << std::strerror(errno) << "\n";
    return 1;
  }
  write_boot_record(out, ecsim::booted(seg));
  power_cycles_on_hangup(seg, out);
  // Files go to disk on a thread of their own: a slave controller answers a frame in passing,
  // whatever its application is doing. Ready only once that thread runs, so that a change of
  // scheduling after "ready" reaches it too.
  seg.store_in_background();
  std::cout << "ready" << std::endl;
  uint8_t in[2048], ans[2048];
  for (;;) {
    ssize_t n = recv(fd, in, sizeof in, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::cerr << "ecsim: recv: " << std::strerror(errno) << "\n";
      return 1;
    }
    size_t m = seg.answer(in, size_t(n), ans, sizeof ans);
    if (m > 0 && send(fd, ans, m, 0) < 0 && errno != ENOBUFS) {
      std::cerr << "ecsim: send: " << std::strerror(errno) << "\n";
      return 1;
    }
    seg.work();  // the slaves' application, after the answer has left
  }
}
