// Whole one-key runs on the simulated small cabinet (cabinet IO board 1, J1..J6 on 2..7,
// terminal IO 8): its Halm, Tesk6 and Sela models. It has no safety and no feedback board.
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

// Gives the simulated board at a bus position of the small cabinet, so the images built below
// match the slave they are written to.
ecsim::SlaveConfig board(int position)
{
    return topologySlave("small", position);
}

// The steps every small-cabinet model takes; the keywords and files differ.
Model smallModel(const std::string& name, const std::string& arm, const std::string& cabVersion,
                 const std::string& terminalXml, const std::string& servoXml, const std::string& ioXml,
                 const std::string& terminalFile, const std::string& servoFile, const std::string& ioFile,
                 uint32_t revision)
{
    Model m;
    m.name = name;
    m.arm = arm;
    m.cabType = "small";
    m.cabVersion = cabVersion;
    m.firmwareFiles = {terminalFile, servoFile, ioFile};
    // An image file is named after its XML keyword: "Halm_Servo_ST_XML" gives
    // "Halm_Servo_ST_XML_v1.bin".
    const std::string terminalImage = terminalXml + "_v1.bin", servoImage = servoXml + "_v1.bin",
                      ioImage = ioXml + "_v1.bin";
    // One servo image, built from the board at position 2, serves all the drives on 2 to 7.
    m.xmlFiles = {{terminalImage, siiImage(board(8), 0x1004, revision)},
                  {servoImage, siiImage(board(2), 0x2001, revision)},
                  {ioImage, siiImage(board(1), 0x1005, revision)}};
    // The terminal step is expected without its model prefix: "SVX_TerminalIO_RX_XML" becomes
    // "TerminalIO_RX_XML". The keyword must contain "TerminalIO", else find returns npos and
    // substr throws.
    m.xml = join<Step>({{{terminalXml.substr(terminalXml.find("TerminalIO")), 8, 9}},
                        servoSteps(servoXml, 2, 7, true, false),
                        {{ioXml, 1, 1}}});
    // The cabinet IO step is expected as "tarnbox" for every model here, also for Tesk6, whose IO
    // file is named UniIO.
    m.fw = join<Step>({{{"terminal", 8, 12}}, servoSteps("servo", 2, 7, false, true), {{"tarnbox", 1, 1}}});
    m.files = join<Arrival>({{{8, 0, terminalFile}}, servoArrivals(servoFile, 2, 7), {{1, 0, ioFile}}});
    // Assigning the list would drop entries already in it, so it comes before servoEeproms is
    // handed the model for the drives.
    m.eeproms = {{8, terminalImage}, {1, ioImage}};
    servoEeproms(m, servoImage, 2, 7);
    return m;
}

TEST(WholeRunSmall, EachModelOfTheCabinet)
{
    // Three models share the image name TarnBOX_IO_XML_v1.bin; the revision passed to siiImage
    // tells their images apart, so each model needs its own.
    const Model models[] = {
        smallModel("VelmoUpdateHalmv1Tarnbox", "Halm5", "V1", "Halm_TerminalIO_ST_XML", "Halm_Servo_ST_XML",
                   "TarnBOX_IO_XML", "Halm_TerminalIO_ST_FOE_v1.2.bin", "Halm5_Servo_ST_FOE_v1.2.bin",
                   "TarnBOX_IO_FOE_v1.2.bin", 0x50001),
        smallModel("VelmoUpdateHalmV2TarnBOX", "Halm5", "V2", "Halm_TerminalIO_RX_XML", "Halm_Servo_RX_XML",
                   "TarnBOX_IO_XML", "Halm_TerminalIO_RX_FOE_v1.3.efw", "Halm_Servo_RX_FOE_v1.3.bin",
                   "TarnBOX_IO_FOE_v1.3.bin", 0x50002),
        smallModel("VelmoUpdateTesk6", "Tesk6", "V2", "Tesk6_TerminalIO_RX_XML", "Tesk6_Servo_RX_XML",
                   "Tesk6_UniIO_RX_XML", "Tesk6_TerminalIO_RX_FOE_v1.4.efw", "Tesk6_Servo_RX_FOE_v1.4.efw",
                   "Tesk6_UniIO_RX_FOE_v1.4.efw", 0x50003),
        smallModel("VelmoUpdateSela", "Sela3", "V2", "SVX_TerminalIO_RX_XML", "SVX_Servo_RX_XML", "TarnBOX_IO_XML",
                   "SVX_TerminalIO_RX_FOE_v1.5.efw", "SVX_Servo_RX_FOE_v1.5.bin", "TarnBOX_IO_FOE_v1.5.bin", 0x50004),
    };
    for (const Model& m : models)
        expectModelRun(m);
}

}  // namespace
