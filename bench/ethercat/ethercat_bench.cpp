// EtherCAT master benchmark over a veth pair (run on demand, see run.sh): the median round
// trip of one frame, the frames and the time per FoE data packet of a 1 MiB write, and the
// frames resent on the way. An FoE data packet needs at least two frames (the mailbox write
// and the read of the answer): the time per packet is judged against two round trips, and the
// master should add under 25% to that. Every write must succeed with the exact bytes and, on a
// loss-free link, resend no frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ec_master.h"
#include "veth_env.h"

namespace {

constexpr int kRuns = 5;
constexpr double kMinFramesPerPacket = 2;
constexpr double kTarget = 1.25;

int64 now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (!veth::enter_private_netns(argc, argv)) return 1;

  veth::Sim sim("slave name=Bench product=0x1 mbx=0x1000:128,0x1400:128\n");
  // The simulated slave answers at real-time priority, as a slave controller answers at once:
  // what is measured is the master, not how soon the simulator is scheduled.
  if (veth::run({"chrt", "-a", "-f", "-p", "20", std::to_string(sim.proc->pid)}) != 0) {
    std::fprintf(stderr, "cannot give the simulated slave real-time priority\n");
    return 1;
  }
  if (ec_init("eth0") != 1 || ec_config_init(FALSE) != 1) {
    std::fprintf(stderr, "bring-up failed\n");
    return 1;
  }
  // Runs of: the median round trip of a single frame (a 2-byte register read), then a 1 MiB
  // FoE write. The machine's load drifts, so each write is set against the round trip measured
  // right before it, and the median of those ratios counts.
  std::vector<uint8> data(1 << 20);
  char name[] = "Bench_v1.0.bin";
  const int packets = int(data.size() / 116) + 1;
  std::vector<double> rtts, per_packet, frames_per_packet, ratios, resent;
  int failed = 0, wrong = 0;
  for (int run = 0; run < kRuns; run++) {
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8(i * 31 + 7 + run);  // new bytes each run
    std::vector<double> rtt;
    uint8 b[2];
    for (int i = 0; i < 2000; i++) {
      int64 t0 = now_us();
      if (ec_FPRD(ec_slave[1].configadr, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET) == 1) rtt.push_back(double(now_us() - t0));
    }
    ec_slave[1].state = EC_STATE_INIT;
    ec_writestate(1);
    ec_statecheck(1, EC_STATE_INIT, EC_TIMEOUTSTATE);
    ec_FPWR(ec_slave[1].configadr, ECT_REG_SM0, 16, &ec_slave[1].SM[0], EC_TIMEOUTRET);
    ec_slave[1].state = EC_STATE_BOOT;
    ec_writestate(1);
    if (ec_statecheck(1, EC_STATE_BOOT, EC_TIMEOUTSTATE) != EC_STATE_BOOT) {
      std::fprintf(stderr, "no BOOT\n");
      return 1;
    }
    ec_port_stats st0 = ec_get_port_stats();
    int64 t0 = now_us();
    int r = ec_FOEwrite(1, name, 0, int(data.size()), data.data(), 8000000);
    int64 t1 = now_us();
    ec_port_stats st1 = ec_get_port_stats();
    if (r <= 0) {
      failed++;
      std::printf("\nrun %d: FoE write failed, result %d, code 0x%x\n", run + 1, r, g_TempFoeWriteErrCode);
      continue;
    }
    std::string got = veth::read_file(sim.out("slave1/Bench_v1.0.bin"));
    if (got.size() != data.size() || std::memcmp(got.data(), data.data(), data.size()) != 0) {
      wrong++;
      std::printf("\nrun %d: the slave holds %zu bytes that differ from the file written\n", run + 1, got.size());
      continue;
    }
    double frame = median(rtt), pkt = double(t1 - t0) / packets;
    rtts.push_back(frame);
    per_packet.push_back(pkt);
    frames_per_packet.push_back(double(st1.sent - st0.sent) / packets);
    resent.push_back(double(st1.lost - st0.lost));
    ratios.push_back(pkt / (kMinFramesPerPacket * frame));
  }
  ec_close();
  std::printf("\n");  // after the master's own FoE remarks
  if (failed || wrong) {
    std::printf("%d of %d writes failed, %d left wrong bytes: wrong result\n", failed, kRuns, wrong);
    return 1;
  }
  double ratio = median(ratios), lost = median(resent);
  bool met = ratio <= kTarget && lost == 0;
  std::printf("single frame round trip (median):             %.1f us\n", median(rtts));
  std::printf("frames per FoE data packet (minimum 2):       %.2f\n", median(frames_per_packet));
  std::printf("frames resent per loss-free 1 MiB write:      %.0f (median, target 0)\n", lost);
  std::printf("time per FoE data packet (1 MiB, %d packets): %.1f us\n", packets, median(per_packet));
  std::printf("time per packet / (2 x round trip), median of %d runs: %.2f (target <= %.2f)\n", kRuns, ratio,
              kTarget);
  std::printf("%s\n", met ? "targets met" : "target NOT met");
  return met ? 0 : 3;
}
