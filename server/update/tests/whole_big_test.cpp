// Whole one-key runs on the simulated big cabinet (nine slaves): the Halm models of the big
// cabinet, a failing step and the repeated run, an arm without a strategy, stops.
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

ecsim::SlaveConfig board(int position)
{
    return topologySlave("big", position);
}

Model halmV1()
{
    return bigCabinetHalmV1();
}

// V2: the second terminal candidate, the safety board's chips A then B.
Model halmV2()
{
    Model m;
    m.name = "VelmoUpdateHalmv2";
    m.arm = "Halm5";
    m.cabType = "big";
    m.cabVersion = "V2";
    m.firmwareFiles = {"Halm_TerminalIO_RX_FOE_v2.1.efw", "Halm_Servo_RX_FOE_v2.1.bin", "HalmV2_SCBA_ST_FOE_v2.1.bin",
                       "HalmV2_SCBB_ST_FOE_v2.1.bin", "Halm_FeedBack_FOE_v2.1.bin", "HalmV2_UniIO_RX_FOE_v2.1.bin"};
    m.xmlFiles = {{"Halm_TerminalIO_RX_XML_v1.bin", siiImage(board(9), 0x1004, 0x20002)},
                  {"Halm_Servo_RX_XML_v1.bin", siiImage(board(3), 0x2001, 0x40002)},
                  {"HalmV2_SCB_ST_XML_v1.bin", siiImage(board(1), 0x1001, 0x30002)},
                  {"HalmV2_UniIO_RX_XML_v1.bin", siiImage(board(2), 0x1002, 0x30002)}};
    m.xml = join<Step>({{{"TerminalIO_RX_XML", 9, 9}},
                        servoSteps("Halm_Servo_RX_XML", 3, 8, true, false),
                        {{"HalmV2_SCB_ST_XML", 1, 2}, {"HalmV2_UniIO_RX_XML", 2, 1}}});
    m.fw = join<Step>({{{"terminal", 9, 12}},
                       servoSteps("servo", 3, 8, false, true),
                       {{"feedback", 1, 3}, {"unio", 2, 1}}});
    m.files.push_back({9, 0, "Halm_TerminalIO_RX_FOE_v2.1.efw"});
    for (int p = 8; p >= 3; --p)
        m.files.push_back({p, 0, "Halm_Servo_RX_FOE_v2.1.bin"});
    m.files.push_back({1, 0, "HalmV2_SCBA_ST_FOE_v2.1.bin"});
    m.files.push_back({1, 0, "HalmV2_SCBB_ST_FOE_v2.1.bin"});
    m.files.push_back({1, 0, "Halm_FeedBack_FOE_v2.1.bin"});
    m.files.push_back({2, 0, "HalmV2_UniIO_RX_FOE_v2.1.bin"});
    m.eeproms = {{9, "Halm_TerminalIO_RX_XML_v1.bin"}, {1, "HalmV2_SCB_ST_XML_v1.bin"}, {2, "HalmV2_UniIO_RX_XML_v1.bin"}};
    for (int p = 3; p <= 8; ++p)
        m.eeproms[p] = "Halm_Servo_RX_XML_v1.bin";
    return m;
}

// Halm H: every drive its CPU1 image, then its CPU2 image; universal IO before the control
// software, the feedback board last.
Model halmH()
{
    Model m = halmV2();
    m.name = "VelmoUpdateHalmH";
    m.arm = "Halm10H";
    m.firmwareFiles = {"Halm_TerminalIO_RX_FOE_v2.1.efw", "HalmH_Servo_TI_FOE_CU1_v3.1.bin",
                       "HalmH_Servo_TI_FOE_CU2_v3.1.bin", "HalmV2_SCBA_ST_FOE_v2.1.bin",
                       "HalmV2_SCBB_ST_FOE_v2.1.bin",     "Halm_FeedBack_FOE_v2.1.bin",
                       "HalmV2_UniIO_RX_FOE_v2.1.bin"};
    m.xmlFiles.erase("Halm_Servo_RX_XML_v1.bin");
    m.xmlFiles["Halm_Servo_TI_XML_v1.bin"] = siiImage(board(3), 0x2002, 0x40003);
    m.xml = join<Step>({{{"TerminalIO_RX_XML", 9, 9}},
                        servoSteps("Halm_Servo_TI_XML", 3, 8, true, false),
                        {{"HalmV2_SCB_ST_XML", 1, 2}, {"HalmV2_UniIO_RX_XML", 2, 1}}});
    m.fw = {{"terminal", 9, 12}};
    m.files = {{9, 0, "Halm_TerminalIO_RX_FOE_v2.1.efw"}};
    for (int p = 8; p >= 3; --p) {
        const std::string k = "servo" + std::to_string(p - 2);
        m.fw.push_back({k + "cpu1", p, p + 3});
        m.fw.push_back({k + "cpu2", p, p + 3});
        m.files.push_back({p, 0, "HalmH_Servo_TI_FOE_CU1_v3.1.bin"});
        m.files.push_back({p, 0, "HalmH_Servo_TI_FOE_CU2_v3.1.bin"});
    }
    m.fw.push_back({"unio", 2, 1});
    m.fw.push_back({"feedback", 1, 3});
    m.files.push_back({1, 0, "HalmV2_SCBA_ST_FOE_v2.1.bin"});
    m.files.push_back({1, 0, "HalmV2_SCBB_ST_FOE_v2.1.bin"});
    m.files.push_back({2, 0, "HalmV2_UniIO_RX_FOE_v2.1.bin"});
    m.files.push_back({1, 0, "Halm_FeedBack_FOE_v2.1.bin"});
    for (int p = 3; p <= 8; ++p)
        m.eeproms[p] = "Halm_Servo_TI_XML_v1.bin";
    return m;
}

TEST(WholeRunBig, EachModelOfTheCabinet)
{
    // PraxaDesk may send "servo7" for a 6-axis arm: without a version text the run stays a
    // 6-axis one (12 and 9 slots, the terminal on 9).
    Model v2 = halmV2(), h = halmH();
    v2.servo7 = R"("")";
    h.servo7 = "null";
    for (const Model& m : {halmV1(), v2, h})
        expectModelRun(m);
}

// A missing image stops the run in its step; the run repeated with the image skips what was
// finished. The second CPU image of a two-image drive is written again.
TEST(WholeRunBig, FailingStepAndRepeatedRun)
{
    Model m = halmV1();
    routecheck::restartAs(m.arm);
    stageModel(m);
    vc::run({"rm", std::string(kSlaveFolder) + "Halm5_Servo_ST_FOE_v2.0.1.bin"});
    clearReceived();
    All a = runWhole(wholeBody("big", "V1"));
    std::vector<int> fw = all(0, 12);
    fw[11] = 2;   // terminal
    fw[10] = -1;  // J6
    EXPECT_EQ(a.fw, fw);
    EXPECT_EQ(a.xml, all(2, 9));
    EXPECT_EQ(a.errorCode, 0x7007);
    EXPECT_EQ(arrivals(), (std::vector<Arrival>{{9, 0, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"}}));

    stage("Halm5_Servo_ST_FOE_v2.0.1.bin", firmware("Halm5_Servo_ST_FOE_v2.0.1.bin"));
    clearReceived();
    vc::LogCursor cursor;
    a = runWhole(wholeBody("big", "V1"));
    EXPECT_EQ(a.fw, all(2, 12));
    EXPECT_EQ(a.xml, all(2, 9));
    EXPECT_EQ(a.errorCode, 0);
    EXPECT_EQ(cursor.count("has been updated"), 9 + 1) << "nine XML images and the terminal skipped";
    std::vector<Arrival> expected(m.files.begin() + 1, m.files.end());
    EXPECT_EQ(arrivals(), expected);

    // Everything finished: a third run writes nothing at all.
    clearReceived();
    a = runWhole(wholeBody("big", "V1"));
    EXPECT_EQ(a.fw, all(2, 12));
    EXPECT_TRUE(arrivals().empty());
}

TEST(WholeRunBig, ArmWithoutStrategy)
{
    routecheck::restartAs("KIBO5");
    stageModel(halmV1());
    clearReceived();
    vc::LogCursor cursor;
    All a = runWhole(wholeBody("big", "V1"));
    EXPECT_EQ(a.fw, all(-1, 12));
    EXPECT_EQ(a.xml, all(-1, 9));
    EXPECT_EQ(a.errorCode, 0x7013) << "a failed run has a code";
    EXPECT_EQ(cursor.count("error happend: updater not found!"), 1);
    EXPECT_TRUE(arrivals().empty());
    EXPECT_TRUE(idle());
}

// A stop while the control script runs: the script goes to its end and the run ends at the
// entry of the next step, which keeps its slot. Nothing failed, so there is no code.
TEST(WholeRunBig, StopEndsTheRunAtTheNextPoint)
{
    const Model m = halmV1();
    routecheck::restartAs(m.arm);
    stageModel(m);
    clearReceived();
    HeldScript held;
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1", HeldScript::kVersion)).body, result("success"));
    ASSERT_TRUE(held.waitHolding());
    EXPECT_EQ(vc::post("/update/Halm/fwAndXml", R"({"operationType":"stop"})").body, result("success"));
    held.release();
    ASSERT_TRUE(waitRunEnd());
    All a = allStatus();
    std::vector<int> fw = all(2, 12);
    fw[0] = 0;  // universal IO, after the control software
    EXPECT_EQ(a.fw, fw);
    EXPECT_EQ(a.xml, all(2, 9));
    EXPECT_EQ(a.errorCode, 0);
    EXPECT_EQ(arrivals(), std::vector<Arrival>(m.files.begin(), m.files.end() - 1));
    EXPECT_EQ(cursor.count("request to stop update firmware."), 1);
}

// The EtherCAT link pulled while J6's image is on its way: the board fails with the code of
// that failure, not with the "no file" of the board's further keywords that match no staged file.
TEST(WholeRunBig, PulledLinkDuringAServoWrite)
{
    Model m = halmV1();
    routecheck::restartAs(m.arm);
    stageModel(m);
    const std::string servo = "Halm5_Servo_ST_FOE_v2.0.1.bin";
    stage(servo, pattern(4 << 20, 77));  // long enough to be pulled in the middle
    clearReceived();
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1")).body, result("success"));
    const bool writing = cursor.waitFor(servo + ",filesize=", 120000ms);
    ASSERT_EQ(vc::shell("ip link set eth0 down").status, 0);
    const bool ended = waitRunEnd(120000ms);
    ASSERT_EQ(vc::shell("ip link set eth0 up").status, 0);
    ASSERT_TRUE(writing) << "J6's write never began";
    ASSERT_TRUE(ended);
    All a = allStatus();
    std::vector<int> fw = all(0, 12);
    fw[11] = 2;   // terminal
    fw[10] = -1;  // J6
    EXPECT_EQ(a.fw, fw);
    // Pulled while it waited for an answer (0x7001) or while it sent a packet (0x7000); the
    // same write under the board's other names and its further keywords do not replace it.
    std::smatch first;
    const std::string log = cursor.text();
    ASSERT_TRUE(std::regex_search(log, first, std::regex(R"(foe write result is failed\.g_TempFoeWriteErrCode=(\d+))")));
    const int code = std::stoi(first[1]);
    EXPECT_TRUE(code == 0x7000 || code == 0x7001) << code;
    EXPECT_EQ(a.errorCode, code);
    EXPECT_EQ(arrivals(), (std::vector<Arrival>{{9, 0, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"}}));
}

}  // namespace
