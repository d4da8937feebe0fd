// The fuzz target's harness on its seed corpus and on the inputs of the faults it found: every
// call within its time-out, no false success.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ethercat_master_harness.h"

namespace {

std::vector<std::string> inputs(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, CorpusAndRegressions) {
  auto files = inputs(FUZZ_INPUTS "/corpus");
  ASSERT_GE(files.size(), 3u);
  auto found = inputs(FUZZ_INPUTS "/regressions");
  files.insert(files.end(), found.begin(), found.end());
  for (const auto &f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ecfuzz::run_case(data.data(), data.size()), "") << f;
  }
}

}  // namespace
