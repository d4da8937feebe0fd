// Single-component upgrades from the main window to the simulated slaves: the real PraxaServer
// with its update engine in the virtual controller, the cabinet's EtherCAT segment (ecsim), the
// controller's sshd for plink and pscp and the simulated control service. A board's image chosen
// in the dialog lands in the slave folder, reaches its slave, and the notice and the board's
// status follow the service; the main control runs the service package's control script.
#include "SingleTestSupport.h"

#include "CommonData.h"
#include "DeskTestSupport.h"
#include "SingleStatusNames.h"
#include "PackageStore.h"
#include "WidgetSingleUpgrading.h"
#include "ecsim/ecsim.h"
#include "material.h"
#include "vc_testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

using namespace WindowTest;
using namespace OneKeyTest;
using namespace SingleTest;

namespace {

QString topologyPath(const std::string &topology)
{
    if (topology.find('/') != std::string::npos)
        return QString::fromStdString(topology);
    return QStringLiteral(ECSIM_TOPOLOGY_DIR "/") + QString::fromStdString(topology) + QStringLiteral(".seg");
}

// An SII image for the slave at that position of the topology.
QByteArray siiImage(const std::string &topology, int position)
{
    ecsim::SlaveConfig c = ecsim::load_description(topologyPath(topology).toStdString()).at(size_t(position - 1));
    c.revision = 0x70001;
    c.eeprom_bytes = 256;
    const std::vector<uint8_t> e = ecsim::build_sii(c);
    return QByteArray(reinterpret_cast<const char *>(e.data()), int(e.size()));
}

QByteArray received(int slave, const QString &name)
{
    return QByteArray::fromStdString(vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(slave) + "/" + name.toStdString()));
}

// Of the names, those in the controller's slave folder (the service adds copies of its own).
QStringList stagedOf(const QStringList &names)
{
    QStringList staged;
    for (const QString &f : controllerFiles(QStringLiteral("/tmp/tUpdate/slave")))
        if (names.contains(f))
            staged << f;
    return staged;
}

const char kServoV3[] = "Halm_Servo_RX_FOE_V3_v3.3.1.bin";
const char kServoV4[] = "Halm_Servo_RX_FOE_V4_v4.1.3.bin";
const char kTerminalXml[] = "Halm_TerminalIO_ST_XML_v1.bin";

class SingleEndToEnd : public SingleFixture {
protected:
    void SetUp() override
    {
        SingleFixture::SetUp();
        vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /PraxaServer/control-installed.txt");
    }

    // The window connected to a controller of this cabinet, the service restarted for it.
    void connectTo(const QString &cabinet, const QString &type, int axes, const QString &servo1 = QStringLiteral("3.2.0.0"))
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(vc::shell("env PRAXA_TEST_WAIT_SCALE=0.01 vc-ctl restart server").status, 0);
        CommonData::resetAllUpgradeStatus(0);
        controllerOf(cabinet, type, QStringLiteral("3.5.6.0"), servo1, axes);
        connectController();
        openPage();
    }
    // The first-generation package of the catalogue with its servo images, the terminal's SII
    // image and a control-software entry.
    Package tarn162Package()
    {
        Package p{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", {kServoV4, kServoV3, "Halm_TerminalIO_ST_FOE_v2.0.1.bin"},
                  "Halm_update_3.5.8.2", {"bin.tar.gz", "afterUpdate.sh"}};
        p.images << qMakePair(QString::fromLatin1(kTerminalXml), siiImage("big", 9));
        return p;
    }
    QStringList packageFiles(const Package &p)
    {
        QStringList names = p.files;
        for (const auto &image : p.images)
            names << image.first;
        return names;
    }
};

// Run with --gtest_filter per segment (see CMakeLists.txt).
TEST_F(SingleEndToEnd, BigCabinetBoardsAndMainControl)
{
    const Package p = tarn162Package();
    offer(p);
    connectTo(QStringLiteral("Tarn162"), QStringLiteral("Halm5"), 6);

    // J3: the picker takes the V3 servo image, slave 5 gets it.
    choose(QStringLiteral("ServoJ3"), p.family, p.name);
    ASSERT_EQ(outcome(60000), 2) << failureText();
    EXPECT_EQ(stagedOf(packageFiles(p)), QStringList{kServoV3});
    EXPECT_EQ(arrivals(), (std::vector<std::pair<int, QString>>{{5, kServoV3}}));
    EXPECT_EQ(received(5, kServoV3), QByteArray(kServoV3));
    EXPECT_EQ(SingleStatusNames::at(2), QStringList{"ServoJ3FOE"});
    closeNotice();
    clickKey(QStringLiteral("ServoJ3"));
    EXPECT_EQ(messages(), QStringList{"该板卡已升级成功，请选择升级失败的板卡。"});
    closeMessages(window.get());

    // The terminal's XML image: slave 9's EEPROM holds it.
    choose(QStringLiteral("TerminalXML"), p.family, p.name);
    ASSERT_EQ(outcome(60000), 2) << failureText();
    EXPECT_EQ(stagedOf(packageFiles(p)), QStringList{kTerminalXml});
    const QByteArray eeprom = QByteArray::fromStdString(vc::readFile(vc::scratch() + "/ecsim/slave9/eeprom.bin"));
    EXPECT_EQ(eeprom.left(p.images.front().second.size()), p.images.front().second);
    EXPECT_EQ(CommonData::getTerminalXMLStatus(), 2);
    closeNotice();

    // All joints: one request per joint, J6 (slave 8) first; the joints are recorded at the end.
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/*");
    CommonData::resetAllUpgradeStatus(0);
    bool early = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        early = early || (CommonData::getServoJ6FOEStatus() == 2 && child<QWidget>(notice(), "widgetOk")->isHidden());
    });
    watch.start(50);
    choose(QStringLiteral("ServoJALL"), p.family, p.name);
    ASSERT_EQ(outcome(120000), 2) << failureText();
    EXPECT_FALSE(early);
    std::vector<std::pair<int, QString>> expected;
    for (int slave = 8; slave >= 3; --slave)
        expected.push_back({slave, kServoV3});
    EXPECT_EQ(arrivals(), expected);
    EXPECT_EQ(SingleStatusNames::at(2), QStringList({"ServoJ1FOE", "ServoJ2FOE", "ServoJ3FOE", "ServoJ4FOE", "ServoJ5FOE", "ServoJ6FOE"}));
    closeNotice();

    // The main control: the release's control software (bin.tar.gz and afterUpdate.sh) reaches
    // the control folder, the control script of 3.5.8 installs it.
    const material::Package release = material::tarn162().package;
    ASSERT_EQ(QString::fromStdString(release.name), p.name);
    ASSERT_TRUE(material::writePackage(release, PackageStore::packageDir(p.family, p.name).toStdString()));
    chooseMainControl(p.family, p.name);
    ASSERT_EQ(outcome(), 2) << failureText();
    EXPECT_EQ(QString::fromStdString(vc::readFile("/PraxaServer/control-installed.txt")).split('\n', Qt::SkipEmptyParts),
              QStringList({"afterUpdate.sh", "bin.tar.gz", "run.sh", "toolUtils.sh"}));
    EXPECT_EQ(vc::readFile("/velmo/control/control/version"), "3.5.8.2\n");
    EXPECT_EQ(CommonData::getMainControlStatus(), 2);
    closeNotice();

    // A control script that fails with its own code in updateRunResult.log.
    vc::writeFile("/PraxaServer/control/update_fail.sh",
                  "#!/bin/bash\nsource /tmp/tUpdate/control/toolUtils.sh\nlog \"package check failed\"\n"
                  "echo 3 >/PraxaServer/updateRunResult.log\nexit 1\n",
                  0755);
    vc::writeFile("/PraxaServer/control/supportRules.json",
                  R"({"rules": [{"version": "3.5.8.", "shell": "update_control.sh", "overTurnMode": "file"},
                                {"version": "3.5.9.", "shell": "update_fail.sh", "overTurnMode": "file"}]})");
    connectTo(QStringLiteral("Tarn162"), QStringLiteral("Halm5"), 6);
    localFiles(files + QStringLiteral("/Halm_update_3.5.9.0/src"), {"bin.tar.gz"});
    importMainControl(files + QStringLiteral("/Halm_update_3.5.9.0"));
    ASSERT_EQ(outcome(), -1);
    EXPECT_EQ(joined(failureText()), joined(QStringLiteral("3 主控升级包校验失败\n解决方案: 重新下载升级包")));
    EXPECT_EQ(CommonData::getMainControlStatus(), 0);
}

TEST_F(SingleEndToEnd, BigCabinetSecondGenerationSafetyBoardsAndJoint)
{
    const Package p{"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0",
                    {"HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin", "HalmV2_SCB_ST_XML_v1.bin",
                     "Halm_Servo_RX_FOE_v6.2.bin", "Halm5_Servo_ST_FOE_v4.1.bin"}};
    offer(p);
    connectTo(QStringLiteral("Tarn262"), QStringLiteral("Halm12A"), 6, QStringLiteral("6.1.0.0"));
    choose(QStringLiteral("SafeIO"), p.family, p.name);
    ASSERT_EQ(outcome(60000), 2) << failureText();
    auto got = arrivals();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int, QString>>{{1, "HalmV2_SCBA_ST_FOE_v2.1.bin"}, {1, "HalmV2_SCBB_ST_FOE_v2.1.bin"}}));
    EXPECT_EQ(SingleStatusNames::at(2), QStringList({"SafeBFOE", "SafeIOFOE"}));
    closeNotice();
    clickKey(QStringLiteral("SafeIO"));
    EXPECT_EQ(messages(), QStringList{"该板卡已升级成功，请选择升级失败的板卡。"});
    closeMessages(window.get());

    // J3 gets the servo image the one-key run of this package flashes (slave 5).
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/*");
    choose(QStringLiteral("ServoJ3"), p.family, p.name);
    ASSERT_EQ(outcome(60000), 2) << failureText();
    EXPECT_EQ(arrivals(), (std::vector<std::pair<int, QString>>{{5, "Halm_Servo_RX_FOE_v6.2.bin"}}));
    EXPECT_EQ(received(5, "Halm_Servo_RX_FOE_v6.2.bin"), QByteArray("Halm_Servo_RX_FOE_v6.2.bin"));
}

TEST_F(SingleEndToEnd, SevenAxesAllJoints)
{
    const Package p = tarn162Package();
    offer(p);
    connectTo(QStringLiteral("Tarn162"), QStringLiteral("Halm5"), 7);
    choose(QStringLiteral("ServoJALL"), p.family, p.name);
    ASSERT_EQ(outcome(120000), 2) << failureText();
    std::vector<std::pair<int, QString>> expected;
    for (int slave = 9; slave >= 3; --slave)
        expected.push_back({slave, kServoV3});
    EXPECT_EQ(arrivals(), expected);
    for (int slave = 3; slave <= 9; ++slave)
        EXPECT_EQ(received(slave, kServoV3), QByteArray(kServoV3)) << slave;
    EXPECT_EQ(SingleStatusNames::at(2).size(), 7);
    EXPECT_EQ(CommonData::getServoJ7FOEStatus(), 2);
}

TEST_F(SingleEndToEnd, FoeErrorsShowTheAlarmTable)
{
    struct Case {
        bool english;
        bool codeInTable;
        QString text;
    } cases[] = {
        {false, true, "32769 从站拒绝固件文件\n解决方案: 检查升级包中的伺服固件"},
        {true, true, "32769 The slave refused the firmware file\nSolution: Check the servo firmware of the package"},
        {false, false, "0 \n解决方案: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (!c.codeInTable)
            DeskTest::writeFile(getStartServerZipFileDir() + QStringLiteral("startServer/tool_alarms.json"), "[]");
        connectTo(QStringLiteral("Tarn162"), QStringLiteral("Halm5"), 6);
        g_isEnglish = c.english;
        importFiles(QStringLiteral("ServoJ3"), localFiles(files, {kServoV3}));
        ASSERT_EQ(outcome(60000), -1);
        EXPECT_EQ(joined(failureText()), joined(c.text)) << failureText();
        EXPECT_TRUE(SingleStatusNames::at(2).isEmpty());
        closeNotice();
    }
    g_isEnglish = false;
}

} // namespace
