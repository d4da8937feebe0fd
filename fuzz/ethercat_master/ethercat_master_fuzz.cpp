// libFuzzer entry of the EtherCAT master target (see ethercat_master_harness.h).
#include <cstdio>
#include <cstdlib>

#include "ethercat_master_harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The FoE write reports its choices on standard output; keep libFuzzer's own output readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string fault = ecfuzz::run_case(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "ethercat master: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
