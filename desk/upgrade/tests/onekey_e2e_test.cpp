// Whole one-key upgrades from the main window to the simulated slaves: the real PraxaServer with
// its update engine in the virtual controller, the EtherCAT segment of the cabinet (ecsim), the
// controller's sshd for plink and pscp and the simulated control service. A click on a present
// package stages the files of this controller, passes the disk (and kernel) steps, posts the
// start, and the window follows the service to its end; the slaves hold the images afterwards.
#include "OneKeyModels.h"

#include "CommonData.h"
#include "Define.h"
#include "DeskTestSupport.h"
#include "FormServoParamButton.h"
#include "CLuaApi.h"
#include "OneKeyRules.h"
#include "VelmoProtocol.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"
#include "vc_testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

// The robot's firmware files, slave and name, in the order of sortedArrivals().
std::vector<std::pair<int, QString>> boardFiles(const material::Robot &r)
{
    std::vector<std::pair<int, QString>> fw;
    for (const auto &f : r.fw)
        fw.push_back({f.first, QString::fromStdString(f.second)});
    std::sort(fw.begin(), fw.end());
    return fw;
}

// Holds the next run at its bring-up (the PLC stop's first step, sync) until release().
class HeldBringUp {
public:
    HeldBringUp()
    {
        vc::writeFile(m_closed, "");
        vc::run({"rm", "-f", m_reached});
        m_sync.emplace("sync");
        m_sync->script("touch '" + m_reached + "'; while [ -e '" + m_closed + "' ]; do sleep 0.05; done");
    }
    bool reached() const { return vc::fileExists(m_reached); }
    void release() { vc::run({"rm", "-f", m_closed}); }

private:
    const std::string m_closed = vc::scratch() + "/bring-up-held";
    const std::string m_reached = vc::scratch() + "/bring-up-reached";
    std::optional<vc::Stub> m_sync;
};

class OneKeyEndToEnd : public OneKeyFixture {
protected:
    // The robot's controller and package, the window connected, the package chosen.
    void bringUp(const material::Robot &r, double scale)
    {
        restartService(r.arm, scale);
        controller(controllerState(r));
        offerPackage(r.package);
        connectController();
        choosePackage(menuEntry(r.package));
    }

    // The held run shown over the upgrade button, released and followed to its end.
    void releaseAndFollow(HeldBringUp &held)
    {
        QWidget *upgrade = btn("btnUpgrade");
        QWidget *hit = window->childAt(upgrade->mapTo(window.get(), upgrade->rect().center()));
        EXPECT_TRUE(hit && (hit == oneKey() || oneKey()->isAncestorOf(hit))) << "the upgrade button is within reach";
        held.release();
        ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose"); }, 90000));
        EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
    }

    void run(const Model &m, double scale = 0.01)
    {
        const material::Robot &r = m.robot;
        SCOPED_TRACE(r.what);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /PraxaServer/kernel0804.done /PraxaServer/control-installed.txt");
        bringUp(r, scale);
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose")
                                         || shownIn(oneKey(), "btnRestart"); },
                            scale == 1 ? 240000 : 90000));
        EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
        EXPECT_EQ(rowText("labelWarningStatus"), QString::fromUtf8(m.successText));
        EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
        // The kernel step's line went when the boards were at work; its text stays behind.
        EXPECT_FALSE(shownIn(oneKey(), "labelUpdateDiskStatus"));
        if (m.kernelLine) {
            EXPECT_EQ(rowText("labelUpdateDiskStatus"), QString::fromUtf8(m.kernelLine));
            EXPECT_EQ(vc::readFile("/PraxaServer/kernel0804.done"), "0804\n") << "the kernel package ran";
        }

        // Of the package's files, exactly these lie in the slave folder (the service adds copies
        // under legacy names and its read-back of its own).
        QStringList staged;
        for (const std::string &f : r.staged)
            staged << QString::fromStdString(f);
        staged.sort();
        const QStringList packageFiles = fileNames(r.package);
        QStringList inSlaveFolder;
        for (const QString &f : controllerFiles("/tmp/tUpdate/slave"))
            if (packageFiles.contains(f))
                inSlaveFolder << f;
        EXPECT_EQ(inSlaveFolder, staged);
        // The service has installed the control software and emptied the control folder by now.
        QStringList control;
        for (const material::Entry &f : r.package.controlFiles)
            control << QString::fromStdString(f.path);
        control << "toolUtils.sh" << "run.sh";
        control.sort();
        const QString installed = QString::fromStdString(vc::readFile("/PraxaServer/control-installed.txt"));
        EXPECT_EQ(installed.split('\n', Qt::SkipEmptyParts), control);
        EXPECT_EQ(vc::readFile("/velmo/control/control/version"), r.package.version("mainControl").substr(1) + "\n");

        // Every slave holds its image: the firmware files and the EEPROMs.
        EXPECT_EQ(sortedArrivals(), boardFiles(r));
        for (const auto &f : r.fw) {
            const std::string got = vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(f.first) + "/" + f.second);
            EXPECT_TRUE(got == r.package.file(f.second)->bytes) << f.first << " " << f.second;
        }
        for (const auto &e : r.eeproms) {
            const std::string &image = r.package.file(e.second)->bytes;
            const std::string eeprom = vc::readFile(vc::scratch() + "/ecsim/slave" + std::to_string(e.first) + "/eeprom.bin");
            EXPECT_TRUE(eeprom.compare(0, image.size(), image) == 0) << "EEPROM of slave " << e.first;
        }
        EXPECT_EQ(CommonData::getServoJ1FOEStatus(), 2);
        EXPECT_EQ(CommonData::getTerminalXMLStatus(), 2);
        if (r.axes == 7) {
            EXPECT_EQ(CommonData::getServoJ7XMLStatus(), 2);
        }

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

// After a run the service keeps its boards finished and would skip them: a second run is refused
// before anything is staged or posted, until the service has started afresh (as after a restart
// of the cabinet); then it writes every board again.
TEST_F(OneKeyEndToEnd, ASecondRunWaitsForTheCabinetsRestart)
{
    const Model m = tarnBox();
    run(m);
    closeMessages(window.get());
    const std::string before = vc::readFile(vc::kServiceLog);
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /tmp/tUpdate/slave/*");
    clickUpgrade();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("控制柜升级后尚未重启，请先重启控制柜，再进行一键升级")});
    EXPECT_FALSE(oneKey()->isVisible());
    QTest::qWait(2000);
    const std::string after = vc::readFile(vc::kServiceLog);
    EXPECT_EQ(after.find("request update status is start", before.size()), std::string::npos) << "a run was posted";
    EXPECT_EQ(controllerFiles("/tmp/tUpdate/slave"), QStringList()) << "files were staged";
    EXPECT_TRUE(sortedArrivals().empty()) << "a slave took a file";
    closeMessages(window.get());

    restartService(m.robot.arm, 0.01);
    clickUpgrade();
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose")
                                     || shownIn(oneKey(), "btnRestart"); },
                        90000));
    EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
    EXPECT_EQ(sortedArrivals(), boardFiles(m.robot)) << "every board written again";
}

// The window closed during a run (the controller goes on with it) and a new one opened: the new
// one shows the run as soon as it has connected, offers nothing that writes and posts nothing,
// and follows the run to its end. The run is held at its bring-up (the PLC stop's first step,
// sync) while the first window goes and the second one connects.
TEST_F(OneKeyEndToEnd, AWindowOpenedDuringARunFollowsIt)
{
    const Model m = tarnBox();
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /tmp/tUpdate/slave/* /PraxaServer/control-installed.txt");
    bringUp(m.robot, 0.01);
    HeldBringUp held;
    clickUpgrade();
    ASSERT_TRUE(waitFor([&] { return held.reached(); }, 90000)) << "the run did not reach its bring-up";

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::string before = vc::readFile(vc::kServiceLog);
    connectController();
    ASSERT_TRUE(oneKey()->isVisible()) << "the run is not shown";
    ASSERT_NO_FATAL_FAILURE(releaseAndFollow(held));
    EXPECT_EQ(rowText("labelWarningStatus"), QString::fromUtf8(m.successText));
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
    const std::string after = vc::readFile(vc::kServiceLog);
    EXPECT_EQ(after.find("request update status is start", before.size()), std::string::npos) << "a run was posted";
    EXPECT_EQ(sortedArrivals(), boardFiles(m.robot)) << "every board written";
}

// A run that another computer begins while this window is connected: the window shows it within
// a few seconds and follows it to its end, posting nothing. The other computer stages the
// package's files and posts the start as a desk does; the run is held at its bring-up until the
// window shows it.
TEST_F(OneKeyEndToEnd, ARunAnotherComputerBeginsIsShownWithinSeconds)
{
    const Model m = tarnBox();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /tmp/tUpdate/slave/* /PraxaServer/control-installed.txt");
    watchRuns = true;
    bringUp(m.robot, 0.01);
    HeldBringUp held;
    QTest::qWait(3500);
    ASSERT_FALSE(oneKey()->isVisible());

    const std::string before = vc::readFile(vc::kServiceLog);
    for (const std::string &name : m.robot.staged)
        vc::writeFile("/tmp/tUpdate/slave/" + name, m.robot.package.file(name)->bytes);
    // The other desk's request for this controller, its control software left as it is.
    OneKeyRules::Facts facts;
    facts.current = CommonData::getCurrentSettingsVersion();
    facts.package = CommonData::getUpgradeSettingsVersion();
    facts.cabinet = CommonData::getStrPropertiesCabinetType().name;
    facts.controller = CommonData::getControllerType().name;
    facts.axes = CommonData::getAxisCount();
    VelmoType::UpdateFirmware request =
        OneKeyRules::startRequest(facts, CLuaApi::getInstance()->getCabType(), CLuaApi::getInstance()->getCabVersion());
    request.updateControlVersion.clear();
    VelmoProtocol other;
    ASSERT_EQ(other.postUpdateHalmFwAndXml(g_strCurrentIP, request), QStringLiteral("success"));
    ASSERT_TRUE(waitFor([&] { return held.reached(); }, 90000)) << "the run did not reach its bring-up";
    ASSERT_TRUE(waitFor([&] { return oneKey()->isVisible(); }, 15000)) << "the run is not shown";
    ASSERT_NO_FATAL_FAILURE(releaseAndFollow(held));
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
    const std::string after = vc::readFile(vc::kServiceLog);
    size_t starts = 0;
    for (size_t at = after.find("request update status is start", before.size()); at != std::string::npos;
         at = after.find("request update status is start", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u) << "this window posted a start";
    EXPECT_EQ(sortedArrivals(), boardFiles(m.robot)) << "every board written";
}

// A package without the file of one board of this robot: the service would write every EEPROM
// and the boards before that one and then stop; the window refuses it before anything is copied
// or posted, and no row is left running.
TEST_F(OneKeyEndToEnd, APackageWithoutABoardsFileChangesNoSlave)
{
    material::Robot r = material::tarnBox();
    std::vector<material::Entry> &files = r.package.files;
    const auto io = std::remove_if(files.begin(), files.end(),
                                   [](const material::Entry &e) { return e.path.rfind("TarnBOX_IO_FOE_", 0) == 0; });
    ASSERT_EQ(files.end() - io, 1);
    files.erase(io, files.end());
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/* /tmp/tUpdate/slave/*");
    bringUp(r, 0.01);
    clickUpgrade();
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnDownClose"); }, 30000));
    EXPECT_EQ(rowText("labelWarningStatus"),
              QStringLiteral("<font color=\"#CE4949\">28679 升级包中没有匹配该板卡的文件</font><br/><font color=\"#2D3440\">"
                             "解决方案: 确认升级包与机型匹配</font>"));
    for (QLabel *label : oneKey()->findChildren<QLabel *>())
        EXPECT_FALSE(label->styleSheet().contains(QLatin1String("Icon_doing"))) << label->objectName().toStdString();
    EXPECT_EQ(controllerFiles("/tmp/tUpdate/slave"), QStringList());
    QTest::qWait(2000);
    EXPECT_TRUE(sortedArrivals().empty()) << "a slave took a file";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(vc::scratch() + "/ecsim/slave1/eeprom.bin"))) << "an EEPROM was written";
    EXPECT_FALSE(vc::fileExists("/tmp/isDoingUpdate"));
}

TEST_F(OneKeyEndToEnd, SevenAxes)
{
    run(tarn262("big7axis", 7));
}

TEST_F(OneKeyEndToEnd, FoeErrorEndsWithItsCodeThenTheUserRetries)
{
    bringUp(tarn262(PRAXA_FOE_ERROR_TOPOLOGY, 6).robot, 0.01);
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

// The upgrade page of each modelled robot with its package chosen, the update script and the
// servo templates laid out as the start-up downloads bring them: every package version label the
// page shows for a board of the robot names the package's version, and the servo card compares
// the drives with the package.
TEST_F(OneKeyEndToEnd, UpgradePageShowsThePackageOfEachRobot)
{
    // Each robot with the upgrade INI key its servo version is read from, and whether the page
    // offers the servo card for its controller.
    const struct {
        Model model;
        const char *servoKey;
        bool servoCard;
    } models[] = {{tarn162(), "servoV4", true},
                  {tarn262("big", 6), "RXServo", true},
                  {tarn262("big7axis", 7), "RXServo", true},
                  {tarnBox(), "RXServo", true},
                  {orvikJet6(), "JetD6ServoV2", false}};
    std::vector<material::Robot> robots;
    for (const auto &m : models)
        robots.push_back(m.model.robot);
    std::string script;
    ASSERT_TRUE(material::readFile(UPDATE_SCRIPT, &script));
    writeScript(QByteArray::fromStdString(script));
    for (const material::Entry &e : material::servoTemplates(robots))
        DeskTest::writeFile(getServoParamTemplateDir() + QString::fromStdString(e.path), QByteArray::fromStdString(e.bytes));

    for (const auto &m : models) {
        const material::Robot &r = m.model.robot;
        SCOPED_TRACE(r.what + " " + std::to_string(r.axes) + " axes");
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bringUp(r, 0.01);
        auto *card = window->findChild<FormServoParamButton *>(QStringLiteral("btnUpgradeWidgetServoParamAllWrite"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(!card->isHidden(), m.servoCard);
        auto *state = child<QLabel>(card, "labelServoState");
        auto *info = child<QLabel>(card, "labelServoStateInfo");
        ASSERT_TRUE(!m.servoCard || waitFor([&] { return !child<QLabel>(card, "labelDoing")->isVisible()
                                         && ((state->isVisible() && !state->text().isEmpty()) || info->isVisible()); },
                            60000))
            << "the servo card's check did not end";
        if (m.servoCard) {
            EXPECT_TRUE(state->isVisible() && !state->text().isEmpty()) << "servo card: " << info->text().toStdString();
        }

        QStringList unnamed;
        for (QLabel *label : window->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^labelUpgrade.+Version$"))))
            if (label->isVisibleTo(window.get()) && label->text() == QLatin1String("-"))
                unnamed << label->objectName();
        unnamed.sort();
        EXPECT_EQ(unnamed, QStringList()) << "shown without a version";
        EXPECT_EQ(w<QLabel>("labelUpgradeJ1Version")->text().toStdString(), r.package.version(m.servoKey));
    }
}

// The controller's log partition held by processes of another user, one of them a loop that
// brings its sleep back each time it ends: the log prompt names each (process id, user, command
// line, what started it); on the engineer's word they are ended as root over SSH, the partition
// is checked again and the upgrade goes on.
TEST_F(OneKeyEndToEnd, ALogPartitionHeldByAnotherUserIsNamedThenEndedOnTheEngineersWord)
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bringUp(tarn262("big", 6).robot, 0.01);
    ASSERT_EQ(vc::shell("mkdir -p /velmo/log && chmod 755 /velmo/log").status, 0);
    // A loop of nobody's working in the partition; its sleep works there too.
    const vc::RunResult started =
        vc::shell("setpriv --reuid=nobody --regid=nogroup --clear-groups -- setsid -f sh -c "
                  "'echo $$; cd /velmo/log && exec sh -c \"while :; do sleep 600; done\" >/dev/null 2>&1' </dev/null");
    const int loop = std::atoi(started.output.c_str());
    ASSERT_GT(loop, 0) << started.output;
    int sleeper = -1;
    ASSERT_TRUE(waitFor([&] {
        const std::string out = vc::run({"pgrep", "-P", std::to_string(loop), "sleep"}).output;
        sleeper = std::atoi(out.c_str());
        return sleeper > 0;
    }, 10000));
    const auto alive = [](int pid) { return vc::fileExists("/proc/" + std::to_string(pid) + "/cwd"); };

    clickUpgrade();
    auto *prompt = window->findChild<IsControlLogBusyWidget *>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->isVisible()) << messages().join(" | ").toStdString();
    const QString list = child<QLabel>(prompt, "labelHolders")->text();
    EXPECT_TRUE(list.contains(QStringLiteral("进程 %1（用户 nobody）：sh -c while :; do sleep 600; done").arg(loop)))
        << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("进程 %1（用户 nobody）：sleep 600").arg(sleeper))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("由进程 %1 启动：sh -c while :; do sleep 600; done").arg(loop)))
        << list.toStdString();
    EXPECT_FALSE(oneKey()->isVisible());

    // OK alone checks again: still held.
    child<QPushButton>(prompt, "btnConfirm")->click();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(alive(loop) && alive(sleeper));

    // With the controller's sshd down nothing is ended, and the prompt says why.
    ASSERT_EQ(vc::shell("source \"$VC_HOME/lib/common.sh\"; vc_stop sshd").status, 0);
    child<QPushButton>(prompt, "btnEndProcesses")->click();
    EXPECT_TRUE(prompt->isVisible());
    const QString note = child<QLabel>(prompt, "labelNote")->text();
    EXPECT_TRUE(note.startsWith(QStringLiteral("未能结束进程：")) && note.contains(QStringLiteral("refused"))) << note.toStdString();
    EXPECT_TRUE(alive(loop) && alive(sleeper));
    EXPECT_TRUE(child<QPushButton>(prompt, "btnEndProcesses")->isEnabled());
    ASSERT_EQ(vc::shell("set -e; source \"$VC_HOME/lib/common.sh\"; "
                        "vc_spawn sshd /usr/sbin/sshd -D -e -f \"$VC_SCRATCH/sshd/sshd_config\"; vc_wait_until 10000 vc_listening 22")
                  .status,
              0);

    // Processes that are not the ones the look named any more (another start time under the same
    // process id, as when one ended and a new one took its id) are not signalled.
    QList<VelmoType::PartitionHolder> replaced = prompt->holders();
    ASSERT_EQ(replaced.size(), 2);
    for (VelmoType::PartitionHolder &h : replaced)
        h.start += 1;
    prompt->setHolders(replaced, 0);
    child<QPushButton>(prompt, "btnEndProcesses")->click();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(alive(loop) && alive(sleeper)) << "a process not named was ended";
    EXPECT_FALSE(oneKey()->isVisible());

    child<QPushButton>(prompt, "btnEndProcesses")->click();
    EXPECT_TRUE(waitFor([&] { return !prompt->isVisible(); }, 30000))
        << child<QLabel>(prompt, "labelNote")->text().toStdString();
    EXPECT_FALSE(alive(loop));
    EXPECT_FALSE(alive(sleeper));
    EXPECT_TRUE(vc::run({"pgrep", "-u", "nobody", "sleep"}).output.empty()) << "the loop brought its sleep back";
    EXPECT_TRUE(oneKey()->isVisible()) << "the upgrade did not go on";
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vc::shell("pkill -KILL -u nobody");
}
