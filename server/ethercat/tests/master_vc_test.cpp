// Inside the virtual controller started with --with ecsim=big: eth0 is the only network card
// besides loopback, and behind it answer the nine slaves of the big cabinet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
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

  // The simulated slaves share the machine with everything else: each frame gets the room the
  // service under test gives it (the bus's own waits, made for a real segment, are 2 to 20 ms).
  ec_set_timeout_floor(250000);
  ec_set_mailbox_timeout_floor(1000000);
  ASSERT_EQ(ec_init("eth0"), 1);
  ASSERT_EQ(ec_config_init(FALSE), 9);
  EXPECT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);
  EXPECT_EQ(ec_slave[1].eep_id, 0x1001u);
  EXPECT_EQ(ec_slave[9].eep_id, 0x1004u);
  int32 one = 1;
  EXPECT_GT(ec_SDOwrite(3, 0x5003, 7, FALSE, 4, &one, EC_TIMEOUTRXM), 0);
  std::string scratch = std::string(getenv("VC_SCRATCH") ? getenv("VC_SCRATCH") : "/tmp/.vc") + "/ecsim/";
  std::ifstream sdo(scratch + "sdo.log");
  std::getline(sdo, line);
  EXPECT_EQ(line, "3 0x5003 7 0x1");

  // A changed EEPROM lands beside the files, whole.
  EXPECT_EQ(ec_writeeepromAP(uint16(1 - 9), 0x0200, 0x1234, 200000), 1);
  std::string e;
  for (int i = 0; i < 1000 && e.size() != 2048; i++) {
    std::ifstream f(scratch + "slave9/eeprom.bin", std::ios::binary);
    e.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (e.size() != 2048) usleep(10000);
  }
  ASSERT_EQ(e.size(), 2048u);
  EXPECT_EQ(uint8(e[0x400]) | (uint8(e[0x401]) << 8), 0x1234);
  ec_close();
}

}  // namespace
