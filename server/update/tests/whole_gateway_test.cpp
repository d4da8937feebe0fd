// Whole one-key run of the SelaLite arm on the VRAX cabinet: the safety board is the only
// slave; every file goes through it to the board selected by object 0x5801 (simulated gateway).
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

TEST(WholeRunGateway, FilesReachTheSelectedBoards)
{
    Model m;
    m.name = "VelmoUpdateSelaLiteVRAX";
    m.arm = "SelaLite3";
    m.cabType = "vrax";
    m.cabVersion = "V2";
    m.firmwareFiles = {"VRAX_SELT_TerminalIO_FOE_v3.1.bin", "VRAX_SELT_Servo_RX_FOE_v3.1.bin",
                       "VRAX_SELT_SCBA_ST_FOE_v3.1.bin", "VRAX_SELT_SCBB_ST_FOE_v3.1.bin", "VRAX_UniIO_FOE_v3.1.bin"};
    m.xmlFiles = {{"VRAX_SELT_SCB_ST_XML_v1.bin", siiImage(topologySlave("selalite", 1), 0x1007, 0x70001)}};
    m.xml = {{"VRAX_SELT_SCB_ST_XML", 1, 2}};
    // Terminal board 8 (select 0x80), J6..J1 on boards 7..2, the safety board's chips (select 1),
    // the universal IO (still board 1).
    m.fw = join<Step>({{{"terminal", 1, 12}}, servoSteps("servo", 2, 7, false, true), {{"unio", 1, 1}}});
    for (Step& s : m.fw)
        s.slave = 1;
    m.files = {{1, 0x80, "VRAX_SELT_TerminalIO_FOE_v3.1.bin"}};
    for (int p = 7; p >= 2; --p)
        m.files.push_back({1, 1 << (p - 1), "VRAX_SELT_Servo_RX_FOE_v3.1.bin"});
    m.files.push_back({1, 1, "VRAX_SELT_SCBA_ST_FOE_v3.1.bin"});
    m.files.push_back({1, 1, "VRAX_SELT_SCBB_ST_FOE_v3.1.bin"});
    m.files.push_back({1, 1, "VRAX_UniIO_FOE_v3.1.bin"});
    m.eeproms = {{1, "VRAX_SELT_SCB_ST_XML_v1.bin"}};
    expectModelRun(m);

    std::string selects;
    for (int v : {0x80, 0x40, 0x20, 0x10, 0x8, 0x4, 0x2, 0x1}) {
        char line[32];
        snprintf(line, sizeof line, "1 0x5801 0 0x%x\n", v);
        selects += line;
    }
    EXPECT_EQ(vc::readFile(vc::scratch() + "/ecsim/sdo.log"), selects);
}

// A single firmware run for a board behind the gateway: selected by its position, written
// through the safety board.
TEST(WholeRunGateway, SingleBoardBehindTheGateway)
{
    routecheck::restartAs("SelaLite3");
    clearFolder(kSlaveFolder);
    clearReceived();
    stage("VRAX_SELT_Servo_RX_FOE_v3.2.bin", firmware("VRAX_SELT_Servo_RX_FOE_v3.2.bin"));
    Single s = runSingle(singleBody(4, "VRAX_SELT_Servo_RX_FOE_v3.2.bin", "firmware", "V1", "", "", "vrax"));
    EXPECT_EQ(s.result, 2);
    // One file, at board 4 (select 0x8); under a candidate name of its board when the first
    // request went unanswered.
    std::vector<Arrival> got = arrivals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].slave, 1);
    EXPECT_EQ(got[0].board, 0x8);
    EXPECT_TRUE(received(1, got[0].name, 0x8) == firmware("VRAX_SELT_Servo_RX_FOE_v3.2.bin")) << got[0];
}

}  // namespace
