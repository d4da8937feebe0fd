// Inside the virtual controller started with --with ecsim=big: eth0 is the only network card
// besides loopback, and behind it answer the nine slaves of the big cabinet.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ec_master.h"

namespace {

TEST(VirtualController, BigCabinetBehindEth0) {
  std::ifstream dev("/proc/net/dev");
  std::string line, cards;
  while (std::getline(dev, line)) {
    auto colon = line.find(':');
    if (colon != std::string::npos && line.find('|') == std::string::npos) {
      std::string name = line.substr(0, colon);
      name.erase(0, name.find_first_not_of(' '));
      cards += name + " ";
    }
  }
  EXPECT_EQ(cards, "lo eth0 ");

  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 9);
  EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  EXPECT_EQ(ec_slave[1].eep_id, 0x1001u);
  EXPECT_EQ(ec_slave[9].eep_id, 0x1004u);
  int32 one = 1;
  EXPECT_GT(ec_SDOwrite(3, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  std::ifstream sdo(std::string(getenv("VC_SCRATCH") ? getenv("VC_SCRATCH") : "/tmp/.vc") + "/ecsim/sdo.log");
  std::getline(sdo, line);
  EXPECT_EQ(line, "3 0x5003 7 0x1");
  ec_close();
}

}  // namespace
