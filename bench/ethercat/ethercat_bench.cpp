// EtherCAT master benchmark over a veth pair (run on demand, see run.sh): the median round
// trip of one frame, the frames per FoE data packet, and the time per FoE data packet of a
// 1 MiB write. The master should add under 25% to the transport's own cost.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ec_master.h"
#include "veth_env.h"

namespace {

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
  if (ec_init("eth0") != 1 || ec_config_init(FALSE) != 1) {
    std::fprintf(stderr, "bring-up failed\n");
    return 1;
  }
  // Single frame: a 2-byte register read of the slave.
  std::vector<double> rtt;
  uint8 b[2];
  for (int i = 0; i < 5000; i++) {
    int64 t0 = now_us();
    if (ec_FPRD(ec_slave[1].configadr, ECT_REG_ALSTAT, 2, b, EC_TIMEOUTRET) != 1) continue;
    rtt.push_back(double(now_us() - t0));
  }
  double frame_us = median(rtt);

  // INIT, BOOT, then 1 MiB by FoE, three times; the median run counts.
  std::vector<double> per_packet, frames_per_packet;
  std::vector<uint8> data(1 << 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8(i * 31 + 7);
  char name[] = "Bench_v1.0.bin";
  int packets = int(data.size() / 116) + 1;
  for (int run = 0; run < 3; run++) {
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
    uint64 sent0 = ec_get_port_stats().sent;
    int64 t0 = now_us();
    int r = ec_FOEwrite(1, name, 0, int(data.size()), data.data(), 8000000);
    int64 t1 = now_us();
    if (r <= 0) {
      std::fprintf(stderr, "FoE write failed: %d\n", r);
      return 1;
    }
    per_packet.push_back(double(t1 - t0) / packets);
    frames_per_packet.push_back(double(ec_get_port_stats().sent - sent0) / packets);
  }
  double pkt_us = median(per_packet), fpp = median(frames_per_packet);
  double limit = 1.25 * fpp * frame_us;
  std::printf("single frame round trip (median of %zu): %.1f us\n", rtt.size(), frame_us);
  std::printf("frames per FoE data packet:              %.2f\n", fpp);
  std::printf("time per FoE data packet (1 MiB, %d packets): %.1f us\n", packets, pkt_us);
  std::printf("target: <= 1.25 x %.2f x %.1f = %.1f us: %s (%.0f%% over the transport)\n", fpp, frame_us, limit,
              pkt_us <= limit ? "met" : "NOT met", 100.0 * (pkt_us / (fpp * frame_us) - 1));
  ec_close();
  return pkt_us <= limit ? 0 : 3;
}
