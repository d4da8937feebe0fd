// Whole one-key run of the KIBO arm on the YELT cabinet (safety board 1, universal IO 2, one
// drive for all six axes on 3, terminal IO 4).
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

TEST(WholeRunYelt, OneDriveCarriesAllAxes)
{
    // Positions differ from the other cabinets: the terminal IO sits on 4 and the universal IO on
    // 2.
    auto board = [](int p) { return topologySlave("yelt", p); };
    Model m;
    m.name = "VelmoUpdateKIBO";
    m.arm = "KIBO5";
    m.cabType = "YELT";
    m.cabVersion = "V2";
    m.firmwareFiles = {"Halm_TerminalIO_RX_FOE_v4.1.efw", "WEXA_Servo_GD_FOE_CPU1_v4.1.bin",
                       "WEXA_Servo_GD_FOE_CPU2_v4.1.bin", "HalmV2_SCBA_ST_FOE_v4.1.bin",
                       "HalmV2_SCBB_ST_FOE_v4.1.bin",     "HalmV2_UniIO_RX_FOE_v4.1.bin"};
    m.xmlFiles = {{"Halm_TerminalIO_RX_XML_v1.bin", siiImage(board(4), 0x1004, 0x80001)},
                  {"WEXA_6Axis_XML_v1.bin", siiImage(board(3), 0x2006, 0x80001)},
                  {"HalmV2_SCB_ST_XML_v1.bin", siiImage(board(1), 0x1001, 0x80001)},
                  {"HalmV2_UniIO_RX_XML_v1.bin", siiImage(board(2), 0x1002, 0x80001)}};
    m.xml = {{"TerminalIO_RX_XML", 4, 9}, {"WEXA_6Axis", 3, 3}, {"HalmV2_SCB_ST_XML", 1, 2}, {"HalmV2_UniIO_RX_XML", 2, 1}};
    // Four steps stand against six arriving files: the two safety files for slave 1 have no
    // firmware step in this list, but they must still show up among the arrivals below.
    m.fw = {{"terminal", 4, 12}, {"servo1cpu1", 3, 6}, {"servo1cpu2", 3, 6}, {"unio", 2, 1}};
    // The single drive on 3 receives two files, CPU1 before CPU2, and the safety board on 1
    // likewise takes A before B.
    m.files = {{4, 0, "Halm_TerminalIO_RX_FOE_v4.1.efw"}, {3, 0, "WEXA_Servo_GD_FOE_CPU1_v4.1.bin"},
               {3, 0, "WEXA_Servo_GD_FOE_CPU2_v4.1.bin"}, {1, 0, "HalmV2_SCBA_ST_FOE_v4.1.bin"},
               {1, 0, "HalmV2_SCBB_ST_FOE_v4.1.bin"},     {2, 0, "HalmV2_UniIO_RX_FOE_v4.1.bin"}};
    m.eeproms = {{4, "Halm_TerminalIO_RX_XML_v1.bin"},
                 {3, "WEXA_6Axis_XML_v1.bin"},
                 {1, "HalmV2_SCB_ST_XML_v1.bin"},
                 {2, "HalmV2_UniIO_RX_XML_v1.bin"}};
    // Taken before the run, so that the count below covers what the run logs.
    vc::LogCursor cursor;
    expectModelRun(m);
    // The wait belongs between the two images of one drive; with a single drive on the bus it is
    // expected exactly once.
    EXPECT_EQ(cursor.count("CPU1 firmware update success, wait 5s before CPU2."), 1);
}

}  // namespace
