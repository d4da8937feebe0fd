#include "OneKeyModels.h"

#include "ecsim/ecsim.h"
#include "vc_testsupport.h"

#include <algorithm>
#include <sstream>

namespace OneKeyTest {

namespace {

QString topologyPath(const std::string &topology)
{
    if (topology.find('/') != std::string::npos)
        return QString::fromStdString(topology);
    return QStringLiteral(ECSIM_TOPOLOGY_DIR "/") + QString::fromStdString(topology) + QStringLiteral(".seg");
}

// An SII image for the slave at that position of the topology, with a revision of its own.
QByteArray siiImage(const std::string &topology, int position, uint32_t revision)
{
    ecsim::SlaveConfig c = ecsim::load_description(topologyPath(topology).toStdString()).at(size_t(position - 1));
    c.revision = revision;
    c.eeprom_bytes = 256;
    const std::vector<uint8_t> e = ecsim::build_sii(c);
    return QByteArray(reinterpret_cast<const char *>(e.data()), int(e.size()));
}

// XML images of a model, built for the segment.
void addImages(Model &m, const std::string &topology, const std::vector<std::pair<QString, std::vector<int>>> &images)
{
    uint32_t revision = 0x70001;
    for (const auto &image : images) {
        m.package.images << qMakePair(image.first, siiImage(topology, image.second.front(), revision++));
        for (int slave : image.second)
            m.eeproms[slave] = image.first;
    }
}

// The same firmware file for each joint at the positions first..last.
void addServos(Model &m, const QString &file, int first, int last)
{
    for (int p = first; p <= last; ++p)
        m.fw.push_back({p, file});
}

std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int p = first; p <= last; ++p)
        out.push_back(p);
    return out;
}

} // namespace

// Tarn262: Halm V2 on the big cabinet (safety board 1, universal IO 2, joints 3.., terminal after them).
Model tarn262(const std::string &topology, int axes)
{
    const QString servoFile = QStringLiteral("Halm_Servo_RX_FOE_v6.2.bin");
    const int last = 2 + axes;
    const int terminal = last + 1;
    Model m{"Tarn262", "Tarn262", "Halm12A", "4.5.0.0", "6.1.0.0", "6.1.0.0", axes, "Halm5",
            {"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0\nRXServo=6.2.0.0\nRXTerminal=6.2.0.0",
             {"Halm_TerminalIO_RX_FOE_v6.2.efw", servoFile, "HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin",
              "Halm_FeedBack_FOE_v2.1.bin", "HalmV2_UniIO_RX_FOE_v2.1.bin",
              // not for this controller
              "Halm5_Servo_ST_FOE_v4.1.bin", "Halm20_TerminalIO_RX_FOE_v6.2.efw"},
             "Halm_x86_64_update_4.5.1.0",
             {"update.tar.gz"}},
            {},
            {},
            {},
            "升级完成会断电，请按柜子船型开关重启一次。"};
    addImages(m, topology,
              {{"Halm_TerminalIO_RX_XML_v1.bin", {terminal}}, {"Halm_Servo_RX_XML_V2_v1.bin", range(3, last)},
               {"HalmV2_SCB_ST_XML_v1.bin", {1}}, {"HalmV2_UniIO_RX_XML_v1.bin", {2}}});
    m.fw = {{terminal, "Halm_TerminalIO_RX_FOE_v6.2.efw"}, {1, "HalmV2_SCBA_ST_FOE_v2.1.bin"},
            {1, "HalmV2_SCBB_ST_FOE_v2.1.bin"},       {1, "Halm_FeedBack_FOE_v2.1.bin"},
            {2, "HalmV2_UniIO_RX_FOE_v2.1.bin"}};
    addServos(m, servoFile, 3, last);
    m.staged = QStringList{"Halm_TerminalIO_RX_FOE_v6.2.efw", servoFile, "HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin",
                           "Halm_FeedBack_FOE_v2.1.bin", "HalmV2_UniIO_RX_FOE_v2.1.bin", "Halm_TerminalIO_RX_XML_v1.bin",
                           "Halm_Servo_RX_XML_V2_v1.bin", "HalmV2_SCB_ST_XML_v1.bin", "HalmV2_UniIO_RX_XML_v1.bin"};
    return m;
}

// Tarn162: Halm V1 on the big cabinet, control software V3 with its kernel.
Model tarn162()
{
    Model m{"Tarn162", "Tarn162", "Halm5", "3.5.6.0", "4.1.0.0", "2.5.0.0", 6, "Halm5",
            {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3\nterminalIO=2.1.0.4",
             {"Halm_TerminalIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", "Halm_SafeIO_ST_FOE_v2.0.1.bin",
              "Halm_FeedBack_FOE_v2.0.1.bin", "Halm_UniIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_V3_v3.3.1.3.bin"},
             "Halm_update_3.5.8.2",
             {"bin.tar.gz", "afterUpdate.sh"}},
            {},
            {},
            {},
            "升级完成，请按柜子后面的船型开关重启。",
            "升级内核成功"};
    addImages(m, "big",
              {{"Halm_TerminalIO_ST_XML_v1.bin", {9}}, {"Halm_Servo_ST_XML_3.0.0_v1.bin", range(3, 8)},
               {"Halm_SafeIO_ST_XML_v1.bin", {1}}, {"Halm_UniIO_ST_XML_v1.bin", {2}}});
    m.fw = {{9, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"}, {1, "Halm_SafeIO_ST_FOE_v2.0.1.bin"},
            {1, "Halm_FeedBack_FOE_v2.0.1.bin"},      {2, "Halm_UniIO_ST_FOE_v2.0.1.bin"}};
    addServos(m, "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", 3, 8);
    m.staged = QStringList{"Halm_TerminalIO_ST_FOE_v2.0.1.bin", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", "Halm_SafeIO_ST_FOE_v2.0.1.bin",
                           "Halm_FeedBack_FOE_v2.0.1.bin", "Halm_UniIO_ST_FOE_v2.0.1.bin", "Halm_TerminalIO_ST_XML_v1.bin",
                           "Halm_Servo_ST_XML_3.0.0_v1.bin", "Halm_SafeIO_ST_XML_v1.bin", "Halm_UniIO_ST_XML_v1.bin"};
    return m;
}

// TarnBOX: Halm V1 on the small cabinet (cabinet IO board 1, joints 2..7, terminal 8).
Model tarnBox()
{
    Model m{"TarnBOX", "TarnBOX", "Halm5", "3.5.6.0", "4.1.0.0", "6.1.0.0", 6, "Halm5",
            {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3\nTarnBOX=3.2.0.0",
             {"SVX_TerminalIO_RX_FOE_v6.1.efw", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", "TarnBOX_IO_FOE_v3.2.bin",
              "Halm_Servo_ST_XML_v1.bin"},
             "Halm_update_3.5.8.2",
             {"bin.tar.gz", "afterUpdate.sh"}},
            {},
            {},
            {},
            "请点击 好的 按钮之后,重启或开启小型柜子的开关,并在弹窗等待设备自动连接。",
            "升级内核成功"};
    addImages(m, "small",
              {{"SVX_TerminalIO_ST_XML_v1.bin", {8}}, {"SVX_Halm_Servo_ST_XML_V2_v1.bin", range(2, 7)},
               {"TarnBOX_IO_XML_v1.bin", {1}}});
    m.fw = {{8, "SVX_TerminalIO_RX_FOE_v6.1.efw"}, {1, "TarnBOX_IO_FOE_v3.2.bin"}};
    addServos(m, "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", 2, 7);
    m.staged = QStringList{"SVX_TerminalIO_RX_FOE_v6.1.efw", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin", "TarnBOX_IO_FOE_v3.2.bin",
                           "SVX_TerminalIO_ST_XML_v1.bin", "SVX_Halm_Servo_ST_XML_V2_v1.bin", "TarnBOX_IO_XML_v1.bin"};
    return m;
}

// Orvik Jet6: the Tesk6 arm on the small cabinet.
Model orvikJet6()
{
    Model m{"Orvik Jet6", "Orvik Jet6", "Orvik Jet6", "4.5.0.0", "2.1.0.0", "1.0.0.0", 6, "Tesk6",
            {"4.5", "JetD64.5.1.0", "mainControl=V4.5.1.0\nJetD6ServoV2=2.2.0.0\nJetD6Terminal=1.4.0.0",
             {"Tesk6_TerminalIO_RX_FOE_v1.4.efw", "Tesk6_Servo_RX_FOE_V2_v2.2.efw", "Tesk6_UniIO_RX_FOE_v1.4.efw",
              "Tesk6_Servo_RX_FOE_V3_v3.1.efw"},
             "Halm_x86_64_update_4.5.1.0",
             {"update.tar.gz", "python_env.tar.gz"}},
            {},
            {},
            {},
            "升级完成，请按柜子后面的船型开关重启。"};
    addImages(m, "small",
              {{"Tesk6_TerminalIO_RX_XML_v1.bin", {8}}, {"Tesk6_Servo_RX_XML_V2_v1.bin", range(2, 7)},
               {"Tesk6_UniIO_RX_XML_v1.bin", {1}}});
    m.package.images << qMakePair(QStringLiteral("Tesk6_Servo_RX_XML_V3_v1.bin"), QByteArray("not for a servo 2"));
    m.fw = {{8, "Tesk6_TerminalIO_RX_FOE_v1.4.efw"}, {1, "Tesk6_UniIO_RX_FOE_v1.4.efw"}};
    addServos(m, "Tesk6_Servo_RX_FOE_V2_v2.2.efw", 2, 7);
    m.staged = QStringList{"Tesk6_TerminalIO_RX_FOE_v1.4.efw", "Tesk6_Servo_RX_FOE_V2_v2.2.efw", "Tesk6_UniIO_RX_FOE_v1.4.efw",
                           "Tesk6_TerminalIO_RX_XML_v1.bin", "Tesk6_Servo_RX_XML_V2_v1.bin", "Tesk6_UniIO_RX_XML_v1.bin"};
    return m;
}

std::vector<std::pair<int, QString>> sortedArrivals()
{
    std::vector<std::pair<int, QString>> out = arrivals();
    std::sort(out.begin(), out.end());
    return out;
}

void restartService(const char *arm, double scale)
{
    vc::writeFile("/velmo/userdata/project/properties/controllerType.json", std::string(R"({"name": ")") + arm + "\"}");
    const std::string env = scale == 1 ? "env -u PRAXA_TEST_WAIT_SCALE" : "env PRAXA_TEST_WAIT_SCALE=" + std::to_string(scale);
    ASSERT_EQ(vc::shell(env + " vc-ctl restart server").status, 0);
}

} // namespace OneKeyTest
