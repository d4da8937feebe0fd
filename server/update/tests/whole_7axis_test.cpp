// Whole one-key run of a 7-axis Halm arm on the big cabinet: J7 on 9 (behind J6), the terminal
// IO on 10; J7's firmware and XML states are the 13th and 10th values.
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

// Builds the expected Model by hand; expectModelRun then restarts the service, stages the files
// and compares the run with it.
TEST(WholeRunSevenAxis, J7BeforeTheTerminal)
{
    auto board = [](int p) { return topologySlave("big7axis", p); };
    Model m;
    m.name = "VelmoUpdateHalmv1";
    m.arm = "Halm5";
    m.cabType = "big";
    m.cabVersion = "V1";
    m.firmwareFiles = {"Halm_TerminalIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_v2.0.1.bin",
                       "Halm_SafeIO_ST_FOE_v2.0.1.bin", "Halm_FeedBack_FOE_v2.0.1.bin", "Halm_UniIO_ST_FOE_v2.0.1.bin"};
    // The image made from position 3 serves J1 to J7, since siiImage takes only the mailbox from
    // the board.
    m.xmlFiles = {{"Halm_TerminalIO_ST_XML_v1.bin", siiImage(board(10), 0x1004, 0x90001)},
                  {"Halm_Servo_ST_XML_v1.bin", siiImage(board(3), 0x2001, 0x90001)},
                  {"Halm_SafeIO_ST_XML_v1.bin", siiImage(board(1), 0x1001, 0x90001)},
                  {"Halm_UniIO_ST_XML_v1.bin", siiImage(board(2), 0x1002, 0x90001)}};
    // J7 breaks the slot sequence: position 9 gives joint 9 - 3 + 1 = 7 and slot 10, while J6 on 8
    // gets 2 + 6 = 8.
    m.xml = join<Step>({{{"TerminalIO_ST_XML", 10, 9}},
                        servoSteps("Halm_Servo_ST_XML", 3, 9, true, false),
                        {{"Halm_SafeIO_ST_XML", 1, 2}, {"Halm_UniIO_ST_XML", 2, 1}}});
    // Here J7 takes slot 13, past the terminal's 12, and J6 gets 5 + 6 = 11.
    m.fw = join<Step>({{{"terminal", 10, 12}},
                       servoSteps("servo", 3, 9, false, true),
                       {{"safeio", 1, 5}, {"feedback", 1, 3}, {"unio", 2, 1}}});
    m.files = join<Arrival>({{{10, 0, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"}},
                             servoArrivals("Halm5_Servo_ST_FOE_v2.0.1.bin", 3, 9),
                             {{1, 0, "Halm_SafeIO_ST_FOE_v2.0.1.bin"},
                              {1, 0, "Halm_FeedBack_FOE_v2.0.1.bin"},
                              {2, 0, "Halm_UniIO_ST_FOE_v2.0.1.bin"}}});
    // This assignment replaces the whole map, so it must come before servoEeproms adds positions 3
    // to 9.
    m.eeproms = {{10, "Halm_TerminalIO_ST_XML_v1.bin"}, {1, "Halm_SafeIO_ST_XML_v1.bin"}, {2, "Halm_UniIO_ST_XML_v1.bin"}};
    servoEeproms(m, "Halm_Servo_ST_XML_v1.bin", 3, 9);
    // Raw JSON, hence the inner quotes; an empty string would leave the key out of the request.
    m.servo7 = R"("0.0.0.1")";
    m.sevenAxis = true;
    // Taken before expectModelRun, whose own cursor is out of reach here, so the count covers the
    // whole run.
    vc::LogCursor cursor;
    expectModelRun(m);
    EXPECT_EQ(cursor.count("10 slaves found and configured, start to update firmware and xml."), 2)
        << "the bring-up and the one after the control software";
}

}  // namespace
