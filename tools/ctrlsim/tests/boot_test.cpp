// What the control service takes at its start: the boards' versions from the segment's boot
// record, the control software's version, and what the cabinet kept over its restart.
#include <gtest/gtest.h>

#include "boot.h"

namespace {

// Image lines refer to a slave by its number. Slave 4 (Servo_J2) has no image line, so the
// expected profile has servo1 and servo3 but no servo2.
const char* const kBigCabinet =
    "boot 1\n"
    "slave 1 name=SafeIO vendor=0x00000a5e product=0x00001001 revision=0x00070002 serial=0\n"
    "image 1 board=0 kind=Halm_SafeIO_ST version=2.0.2.0 file=Halm_SafeIO_ST_FOE_v2.0.2.bin\n"
    "image 1 board=0 kind=Halm_FeedBack version=2.0.1.0 file=Halm_FeedBack_FOE_v2.0.1.bin\n"
    "slave 2 name=UniIO vendor=0x00000a5e product=0x00001002 revision=0x00070002 serial=0\n"
    "image 2 board=0 kind=Halm_UniIO_ST version=2.0.3.0 file=Halm_UniIO_ST_FOE_v2.0.3.bin\n"
    "slave 3 name=Servo_J1 vendor=0x00000a5e product=0x00002001 revision=0x00070002 serial=1001\n"
    "image 3 board=0 kind=Halm5_Servo_ST version=4.1.3.5 file=Halm5_Servo_ST_FOE_V4_v4.1.3.5.bin\n"
    "slave 4 name=Servo_J2 vendor=0x00000a5e product=0x00002001 revision=0x00070002 serial=1002\n"
    "slave 5 name=Servo_J3 vendor=0x00000a5e product=0x00002001 revision=0x00070002 serial=1003\n"
    "image 5 board=0 kind=Halm5_Servo_ST version=4.1.3.4 file=Halm5_Servo_ST_FOE_V4_v4.1.3.4.bin\n"
    "slave 6 name=TerminalIO vendor=0x00000a5e product=0x00001004 revision=0x00070002 serial=0\n"
    "image 6 board=0 kind=Halm_TerminalIO_ST version=2.0.2.0 file=Halm_TerminalIO_ST_FOE_v2.0.2.bin\n";

// The profile is compared as text, so compact form and key order count too; the expected keys are
// in alphabetical order. In the second case only Servo_J2 has a servo image, and its version must
// land under servo2 although it is the first such image in the record. In the third, the servo
// image sits on SafeIO and gives no servo key, and kind Other gives no key at all.
TEST(Boot, VersionsOfTheBoards)
{
    struct Case {
        const char* what;
        std::string record, control, profile;
    } cases[] = {
        {"a big cabinet; J2 runs what it came with", kBigCabinet, "3.5.8.2",
         R"({"versions":{"control":"3.5.8.2","feedback":"2.0.1.0","safeio":"2.0.2.0","servo1":"4.1.3.5",)"
         R"("servo3":"4.1.3.4","terminal":"2.0.2.0","unio":"2.0.3.0"}})"},
        {"joints counted by the drives' names, not by their images",
         "slave 1 name=TarnBOX\nimage 1 board=0 kind=TarnBOX_IO version=3.2.0.0\n"
         "slave 2 name=Servo_J1\nslave 3 name=Servo_J2\nimage 3 board=0 kind=Halm5_Servo_ST version=4.1.3.5\n",
         "", R"({"versions":{"servo2":"4.1.3.5","unio":"3.2.0.0"}})"},
        {"a servo image on a board that is no drive, kinds without a version key",
         "slave 1 name=SafeIO\nimage 1 board=0 kind=Halm5_Servo_ST version=4.1.3.5\n"
         "image 1 board=1 kind=HalmV2_SCBA_ST version=2.2.0.0\nimage 1 board=2 kind=HalmV2_SCBB_ST version=2.2.0.0\n"
         "image 1 board=0 kind=Tesk6_Boost version=1.0.0.0\nimage 1 board=0 kind=Other version=9.9.9.9\n",
         "", R"({"versions":{"boost":"1.0.0.0","safeio":"2.2.0.0"}})"},
        {"no record: the control software alone", "", "4.5.1.1", R"({"versions":{"control":"4.5.1.1"}})"},
        {"nothing", "boot 0\n\n", "", R"({"versions":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string profile, error;
        ASSERT_TRUE(ctrlsim::bootVersions(c.record, c.control, profile, error)) << error;
        EXPECT_EQ(profile, c.profile);
    }
}

// The three records have a slave number that is no number, an unknown first word, and an image
// line with nothing after it. The last two follow a good line, so one good line does not save the
// record.
TEST(Boot, UnreadableRecordIsRefusedWithItsLine)
{
    for (const char* bad : {"slave x name=A\n", "boot 1\nslaves 2 name=A\n", "boot 1\nimage\n"}) {
        std::string profile, error;
        EXPECT_FALSE(ctrlsim::bootVersions(bad, "", profile, error)) << bad;
        // Only the word "line" is checked, not the number or the rest of the message.
        EXPECT_NE(error.find("line"), std::string::npos) << error;
    }
}

// The state mixes kept and dropped members inside the same objects: wifi loses busy, and servo
// loses addressing and pendingGets but keeps params. Axis, versions and exchange go entirely.
TEST(Boot, TheCabinetKeepsSerialNumbersAccessPointAndDriveParameters)
{
    const std::string state =
        R"({"axis":6,"versions":{"control":"2.1.0.7"},"exchange":{"alarms":[[0,4112]]},)"
        R"("productInfo":{"ControllCabinetSNCode":"CC1","RobotArmSNCode":"RA2","RealArmSNCode":"RA3"},)"
        R"("wifi":{"ssid":"S","passWd":"P","enable":null,"busy":true},)"
        R"("servo":{"addressing":"direct","pendingGets":3,"params":{"J1":{"addr200a05":135}}}})";
    // The null of enable must survive as null; dropping the member would change what is merged
    // back later.
    EXPECT_EQ(ctrlsim::keptOverRestart(state),
              R"({"productInfo":{"ControllCabinetSNCode":"CC1","RobotArmSNCode":"RA2","RealArmSNCode":"RA3"},)"
              R"("wifi":{"ssid":"S","passWd":"P","enable":null},"servo":{"params":{"J1":{"addr200a05":135}}}})");
    EXPECT_EQ(ctrlsim::keptOverRestart("{}"), "{}");
    // Text that does not parse counts as nothing kept and gives an empty object, not an error.
    EXPECT_EQ(ctrlsim::keptOverRestart("not json"), "{}");
}

}  // namespace
