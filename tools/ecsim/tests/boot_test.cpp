// A power-on of the segment: what each slave runs afterwards and what its EEPROM tells, with
// the files written by the master's FoE (in-process bus, manual clock).
#include <gtest/gtest.h>

#include "sim_bus.h"

namespace {

std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A firmware image as the update material makes it: its name on the first line, then its code.
std::vector<uint8> image(const std::string &name, size_t size = 700) {
  std::vector<uint8> v = bytes(name + "\n");
  std::vector<uint8> code = pattern(size);
  v.insert(v.end(), code.begin(), code.end());
  return v;
}

int write_file(uint16 slave, const std::string &name, const std::vector<uint8> &data) {
  std::vector<char> fn(name.begin(), name.end());
  fn.push_back('\0');
  std::vector<uint8> copy = data;
  return ec_FOEwrite(slave, fn.data(), 0, int(copy.size()), copy.data(), 2000000);
}

TEST(Boot, ImageHeaders) {
  struct Case {
    std::string data;
    bool image;
    const char *kind, *version;
  } cases[] = {
      {"Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin\nxyz", true, "Halm5_Servo_ST", "4.1.3.5"},
      {"Halm_SafeIO_ST_FOE_v2.0.2.bin\n", true, "Halm_SafeIO_ST", "2.0.2.0"},
      {"Tesk6_Servo_RX_FOE_V2_v2.3.efw\n\x01\x02", true, "Tesk6_Servo_RX", "2.3.0.0"},
      {"TarnBOX_IO_FOE_v3.2.bin\n", true, "TarnBOX_IO", "3.2.0.0"},
      {"X_SCB_ST_V1.bin\n", true, "X_SCB_ST", "1.0.0.0"},
      {"Halm_FeedBack_FOE_v2.0.2\n", true, "Halm_FeedBack", "2.0.2.0"},
      // No image a slave boots:
      {"Halm_SafeIO_ST_FOE_v2.0.2.bin", false, "", ""},          // no line end
      {"Halm_SafeIO_ST_FOE.bin\n", false, "", ""},               // no version
      {"Halm_FOE_v1.2.3.4.5.bin\n", false, "", ""},              // five parts
      {"_v1.0.bin\n", false, "", ""},                            // no kind
      {"Halm SafeIO_v2.bin\n", false, "", ""},                   // a blank: no header
      {std::string("\x7f" "ELF_v1.bin\n", 11), false, "", ""},   // binary
      {"\n", false, "", ""},
      {std::string(300, 'a') + "_v1.bin\n", false, "", ""},       // longer than a header
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.substr(0, 40));
    std::string kind = "?", version = "?";
    EXPECT_EQ(ecsim::image_header(bytes(c.data), &kind, &version), c.image);
    if (c.image) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(version, c.version);
    }
  }
}

// Slaves run the newest complete image of each kind (per board of a gateway) they hold, from
// their power-on on; a cut file, a file without a header and a file still open at the power-off
// are not run; the identity is the EEPROM's, also as the master changed it.
TEST(Boot, PowerCycleRunsTheNewestCompleteImages) {
  ecsim::SlaveConfig gate, j1, j2;
  gate.name = "SafeIO";
  gate.gateway = true;
  gate.objects[0x5801 << 8] = 4;
  j1.name = "Servo_J1";
  j1.product = 0x2001;
  j1.revision = 0x30005;
  j1.serial = 1001;
  j2 = j1;
  j2.name = "Servo_J2";
  j2.serial = 1002;
  // The slaves stop answering a file after its first packet: J1 the one of 4.1.3.9, J2 the one
  // named "open" at once.
  ecsim::FoeFault silence;
  silence.kind = ecsim::FoeFault::Silence;
  silence.match = "v4.1.3.9";
  silence.at = 2;
  j1.faults.foe.push_back(silence);
  silence.match = "open";
  silence.at = 1;
  j2.faults.foe.push_back(silence);
  SimBus bus({gate, j1, j2});
  ASSERT_TRUE(bus.init());
  ASSERT_EQ(ec_config_init(FALSE), 3);
  ASSERT_EQ(ec_statecheck(0, EC_STATE_PRE_OP, EC_TIMEOUTSTATE) & 0x0F, EC_STATE_PRE_OP);

  for (uint32 board : {1u, 2u}) {
    ASSERT_GT(ec_SDOwrite(1, 0x5801, 0, FALSE, 4, &board, EC_TIMEOUTRXM), 0);
    ASSERT_EQ(to_boot(1), EC_STATE_BOOT);
    const std::string name = board == 1 ? "Halm_SafeIO_ST_FOE_v2.0.2.bin" : "Halm_FeedBack_FOE_v2.0.2.bin";
    ASSERT_GT(write_file(1, name, image(name)), 0);
    for (uint16 state : {EC_STATE_INIT, EC_STATE_PRE_OP}) {
      ec_slave[1].state = state;
      ec_writestate(1);
      ASSERT_EQ(ec_statecheck_new(1, state, 2000000), state);
    }
  }
  ASSERT_EQ(to_boot(2), EC_STATE_BOOT);
  for (const char *name : {"Halm5_Servo_ST_FOE_V4_v4.1.3.4.bin", "Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin"})
    ASSERT_GT(write_file(2, name, image(name)), 0);
  EXPECT_LE(write_file(2, "Halm5_Servo_ST_FOE_V4_v4.1.3.9.bin", image("Halm5_Servo_ST_FOE_V4_v4.1.3.9.bin")), 0);
  // Its write request cuts the silent file; it has no header itself.
  ASSERT_GT(write_file(2, "notes.txt", bytes("release notes\n")), 0);
  // The master changes slave 3's revision in its EEPROM (word 0x0C), then leaves a file open
  // on it when the power goes.
  ASSERT_EQ(ec_writeeeprom(3, 0x0C, 0x0007, EC_TIMEOUTEEP), 1);
  ASSERT_EQ(to_boot(3), EC_STATE_BOOT);
  EXPECT_LE(write_file(3, "open", image("Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin")), 0);

  const std::vector<ecsim::BootedSlave> slaves = ecsim::power_cycle(bus.seg);
  for (int pos = 1; pos <= 3; pos++) {
    EXPECT_EQ(bus.slave(pos).al_state(), EC_STATE_INIT) << pos;
    EXPECT_FALSE(bus.slave(pos).al_error()) << pos;
  }
  EXPECT_EQ(ecsim::boot_record(slaves, 3),
            "boot 3\n"
            "slave 1 name=SafeIO vendor=0x00000a5e product=0x00001000 revision=0x00010000 serial=0\n"
            "image 1 board=1 kind=Halm_SafeIO_ST version=2.0.2.0 file=Halm_SafeIO_ST_FOE_v2.0.2.bin\n"
            "image 1 board=2 kind=Halm_FeedBack version=2.0.2.0 file=Halm_FeedBack_FOE_v2.0.2.bin\n"
            "slave 2 name=Servo_J1 vendor=0x00000a5e product=0x00002001 revision=0x00030005 serial=1001\n"
            "image 2 board=0 kind=Halm5_Servo_ST version=4.1.3.5 file=Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin\n"
            "slave 3 name=Servo_J2 vendor=0x00000a5e product=0x00002001 revision=0x00030007 serial=1002\n");
  // The slaves keep what they hold: the files, the changed EEPROM.
  EXPECT_EQ(bus.slave(2).files().size(), 4u);
  EXPECT_TRUE(bus.slave(3).files().empty());
  EXPECT_EQ(ecsim::booted(bus.seg)[2].revision, 0x30007u);
}

}  // namespace
