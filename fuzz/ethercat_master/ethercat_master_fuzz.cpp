// Fuzz entry of the EtherCAT master target (see ethercat_master_harness.h).
#include <cstdio>
#include <cstdlib>

#include "ethercat_master_harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  // Under libFuzzer (flags on the command line) the FoE write's remarks on standard output would
  // fill the run's log; a replay of files keeps them.
  for (int i = 1; i < *argc; i++)
    if ((*argv)[i][0] == '-') {
      if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout");
      break;
    }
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
