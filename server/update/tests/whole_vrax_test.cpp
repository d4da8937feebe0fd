// Whole one-key runs on the simulated VRAX cabinet (safety board 1 with the universal IO,
// J1..J6 on 2..7, terminal IO 8): its Halm and Sela models.
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

ecsim::SlaveConfig board(int position)
{
    return topologySlave("vrax", position);
}

Model vraxModel(const std::string& name, const std::string& arm, const std::string& terminalXml,
                const std::string& servoXml, const std::string& servoFile, uint32_t revision)
{
    Model m;
    m.name = name;
    m.arm = arm;
    m.cabType = "vrax";
    m.cabVersion = "V2";
    const std::string terminalFile = "Halm_TerminalIO_RX_FOE_v2.2.efw";
    m.firmwareFiles = {terminalFile, servoFile, "VRAX_SCBA_ST_FOE_v2.2.bin", "VRAX_SCBB_ST_FOE_v2.2.bin",
                       "VRAX_UniIO_FOE_v2.2.bin"};
    const std::string terminalImage = terminalXml + "_v1.bin", servoImage = servoXml + "_v1.bin",
                      safetyImage = "VRAX_SCB_ST_XML_v1.bin";
    m.xmlFiles = {{terminalImage, siiImage(board(8), 0x1004, revision)},
                  {servoImage, siiImage(board(2), 0x2001, revision)},
                  {safetyImage, siiImage(board(1), 0x1006, revision)}};
    m.xml = join<Step>({{{"TerminalIO_RX_XML", 8, 9}},
                        servoSteps(servoXml, 2, 7, true, false),
                        {{"VRAX_SCB_ST_XML", 1, 2}}});
    m.fw = join<Step>({{{"terminal", 8, 12}}, servoSteps("servo", 2, 7, false, true), {{"unio", 1, 1}}});
    m.files = join<Arrival>({{{8, 0, terminalFile}},
                             servoArrivals(servoFile, 2, 7),
                             {{1, 0, "VRAX_SCBA_ST_FOE_v2.2.bin"},
                              {1, 0, "VRAX_SCBB_ST_FOE_v2.2.bin"},
                              {1, 0, "VRAX_UniIO_FOE_v2.2.bin"}}});
    m.eeproms = {{8, terminalImage}, {1, safetyImage}};
    servoEeproms(m, servoImage, 2, 7);
    return m;
}

// The universal IO's XML slot is finished without an image: the safety board carries it.
TEST(WholeRunVrax, EachModelOfTheCabinet)
{
    const Model models[] = {
        // A Halm arm named Halm<digits>VR2 takes the TI servo image.
        vraxModel("VelmoUpdateHalmv2VRAX", "Halm12VR2", "Halm_TerminalIO_RX_XML", "Halm_Servo_TI_XML",
                  "Halm_Servo_RX_FOE_v2.2.bin", 0x60001),
        vraxModel("VelmoUpdateSelaVRAX", "Sela3", "SVX_TerminalIO_RX_XML", "SVX_Servo_RX_XML",
                  "SVX_Servo_RX_FOE_v2.2.bin", 0x60002),
    };
    for (const Model& m : models)
        expectModelRun(m);
}

}  // namespace
