// Whole one-key upgrades from the main window to the simulated slaves: the real PraxaServer with
// its update engine in the virtual controller, the EtherCAT segment of the cabinet (ecsim), the
// controller's sshd for plink and pscp and the simulated control service. A click on a present
// package stages the files of this controller, passes the disk (and kernel) steps, posts the
// start, and the window follows the service to its end; the slaves hold the images afterwards.
#include "OneKeyTestSupport.h"

#include "CommonData.h"
#include "DeskTestSupport.h"
#include "Upgrade2Widget.h"
#include "ecsim/ecsim.h"
#include "vc_testsupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <map>
#include <sstream>

using namespace WindowTest;
using namespace OneKeyTest;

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

// A cabinet's run: the controller, the service's arm, the package, and what must come of it.
struct Model {
    const char *what;
    const char *cabinet, *type, *control, *servo1, *terminal;
    int axes;
    const char *arm;  // the arm the service detects
    Package package;
    QStringList staged;                        // the slave folder afterwards
    std::vector<std::pair<int, QString>> fw;   // slave, firmware file it takes
    std::map<int, QString> eeproms;            // slave -> XML image in its EEPROM
    const char *successText;
    const char *kernelLine = nullptr;          // the kernel step's line, when the kernel is updated
};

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

std::vector<int> range(int first, int last)
{
    std::vector<int> out;
    for (int p = first; p <= last; ++p)
        out.push_back(p);
    return out;
}

// Tarn262: Halm V2 on the big cabinet (safety board 1, universal IO 2, joints 3.., terminal after them).
Model tarn262(const std::string &topology, int axes, const QString &servoFile = QStringLiteral("Halm_Servo_RX_FOE_v6.2.bin"))
{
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
    for (int p = 3; p <= last; ++p)
        m.fw.push_back({p, servoFile});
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
    for (int p = 3; p <= 8; ++p)
        m.fw.push_back({p, "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin"});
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
    for (int p = 2; p <= 7; ++p)
        m.fw.push_back({p, "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin"});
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
    for (int p = 2; p <= 7; ++p)
        m.fw.push_back({p, "Tesk6_Servo_RX_FOE_V2_v2.2.efw"});
    m.staged = QStringList{"Tesk6_TerminalIO_RX_FOE_v1.4.efw", "Tesk6_Servo_RX_FOE_V2_v2.2.efw", "Tesk6_UniIO_RX_FOE_v1.4.efw",
                           "Tesk6_TerminalIO_RX_XML_v1.bin", "Tesk6_Servo_RX_XML_V2_v1.bin", "Tesk6_UniIO_RX_XML_v1.bin"};
    return m;
}

// The files the simulated slaves took completely (slave and name), sorted.
std::vector<std::pair<int, QString>> sortedArrivals()
{
    std::vector<std::pair<int, QString>> out = arrivals();
    std::sort(out.begin(), out.end());
    return out;
}

class OneKeyEndToEnd : public OneKeyFixture {
protected:
    // The service detects the arm; its engine waits scaled (1: as on a controller).
    static void restartService(const char *arm, double scale)
    {
        vc::writeFile("/velmo/userdata/project/properties/controllerType.json", std::string(R"({"name": ")") + arm + "\"}");
        const std::string env = scale == 1 ? "env -u PRAXA_TEST_WAIT_SCALE" : "env PRAXA_TEST_WAIT_SCALE=" + std::to_string(scale);
        ASSERT_EQ(vc::shell(env + " vc-ctl restart server").status, 0);
    }

    void run(const Model &m, double scale = 0.01)
    {
        SCOPED_TRACE(m.what);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        restartService(m.arm, scale);
        vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /PraxaServer/kernel0804.done /PraxaServer/control-installed.txt");
        controllerOf(m.cabinet, m.type, m.control, m.servo1, m.axes);
        controller(QStringLiteral(R"({"versions": {"terminal": "%1"}})").arg(QString::fromLatin1(m.terminal)));
        offer(m.package);
        connectController();
        choosePackage(m.package);
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose")
                                         || shownIn(oneKey(), "btnRestart"); },
                            scale == 1 ? 240000 : 90000));
        EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
        EXPECT_EQ(rowText("labelWarningStatus"), QString::fromUtf8(m.successText));
        EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
        EXPECT_EQ(shownIn(oneKey(), "labelUpdateDiskStatus"), m.kernelLine != nullptr);
        if (m.kernelLine) {
            EXPECT_EQ(rowText("labelUpdateDiskStatus"), QString::fromUtf8(m.kernelLine));
            EXPECT_EQ(vc::readFile("/PraxaServer/kernel0804.done"), "0804\n") << "the kernel package ran";
        }

        QStringList staged = m.staged;
        staged.sort();
        // Of the package's files, exactly these lie in the slave folder (the service adds copies
        // under legacy names and its read-back of its own).
        QStringList packageFiles = m.package.files;
        for (const auto &image : m.package.images)
            packageFiles << image.first;
        QStringList inSlaveFolder;
        for (const QString &f : controllerFiles("/tmp/tUpdate/slave"))
            if (packageFiles.contains(f))
                inSlaveFolder << f;
        EXPECT_EQ(inSlaveFolder, staged);
        // The service has taken the control software and emptied the control folder by now.
        QStringList control;
        for (const QString &f : m.package.controlFiles)
            control << QFileInfo(f).fileName();
        control << "toolUtils.sh" << "run.sh";
        control.sort();
        const QString installed = QString::fromStdString(vc::readFile("/PraxaServer/control-installed.txt"));
        EXPECT_EQ(installed.split('\n', Qt::SkipEmptyParts), control);

        // Every slave holds its image: the firmware files and the EEPROMs.
        std::vector<std::pair<int, QString>> fw = m.fw;
        std::sort(fw.begin(), fw.end());
        EXPECT_EQ(sortedArrivals(), fw);
        for (const auto &f : m.fw) {
            const QByteArray got = QByteArray::fromStdString(
                vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(f.first) + "/" + f.second.toStdString()));
            EXPECT_EQ(got, f.second.toUtf8()) << f.first << " " << f.second;
        }
        for (const auto &e : m.eeproms) {
            QByteArray image;
            for (const auto &i : m.package.images)
                if (i.first == e.second)
                    image = i.second;
            const QByteArray eeprom =
                QByteArray::fromStdString(vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(e.first) + "/eeprom.bin"));
            EXPECT_EQ(eeprom.left(image.size()), image) << "EEPROM of slave " << e.first;
        }
        EXPECT_EQ(CommonData::getServoJ1FOEStatus(), 2);
        EXPECT_EQ(CommonData::getTerminalXMLStatus(), 2);
        if (m.axes == 7)
            EXPECT_EQ(CommonData::getServoJ7XMLStatus(), 2);

        // OK records the success: the single-function page then refuses.
        child<QPushButton>(oneKey(), "btnOK")->click();
        EXPECT_FALSE(oneKey()->isVisible());
        btn("btnSingleFunc")->click();
        EXPECT_NE(w<QStackedWidget>("stackedWidget")->currentIndex(), 5);
        EXPECT_TRUE(g_isRestartServer) << "the next connection starts the service again";
    }
};

} // namespace

// Run with --gtest_filter per segment (see CMakeLists.txt). The big cabinet's run takes the
// engine's waits as on a controller; the others have them scaled down.
TEST_F(OneKeyEndToEnd, BigCabinetInRealTime)
{
    run(tarn262("big", 6), 1);
}

TEST_F(OneKeyEndToEnd, Tarn162WithItsKernel)
{
    run(tarn162());
}

TEST_F(OneKeyEndToEnd, SmallCabinets)
{
    run(tarnBox());
    run(orvikJet6());
}

TEST_F(OneKeyEndToEnd, SevenAxes)
{
    run(tarn262("big7axis", 7));
}

TEST_F(OneKeyEndToEnd, FoeErrorEndsWithItsCodeThenTheUserRetries)
{
    Model m = tarn262(PRAXA_FOE_ERROR_TOPOLOGY, 6);
    restartService(m.arm, 0.01);
    controllerOf(m.cabinet, m.type, m.control, m.servo1, m.axes);
    controller(QStringLiteral(R"({"versions": {"terminal": "%1"}})").arg(QString::fromLatin1(m.terminal)));
    offer(m.package);
    connectController();
    choosePackage(m.package);
    clickUpgrade();
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnRestart"); }, 120000));
    EXPECT_EQ(rowText("labelServo"), QStringLiteral("升级伺服固件失败！"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("<font color=\"#CE4949\">32769 从站拒绝固件文件</font><br/>"
                                                            "<font color=\"#2D3440\">解决方案: 检查升级包中的伺服固件</font>"));
    EXPECT_TRUE(shownIn(oneKey(), "btnExportLog"));
    // The user's retry starts the run again.
    const std::string before = vc::readFile(vc::kServiceLog);
    child<QPushButton>(oneKey(), "btnRestart")->click();
    EXPECT_FALSE(shownIn(oneKey(), "btnRestart") || shownIn(oneKey(), "labelWarningStatus"));
    ASSERT_TRUE(waitFor([&] { return vc::readFile(vc::kServiceLog).size() > before.size()
                                     && vc::readFile(vc::kServiceLog).find("request update status is start", before.size())
                                            != std::string::npos; },
                        10000));
}
