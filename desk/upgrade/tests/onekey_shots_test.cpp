// Pictures of the one-key upgrade in Chinese and English, written to $PRAXA_SHOTS_DIR as
// onekey-<language>-<state>.png by shots.sh on a private X server inside the virtual controller:
//  - OneKeyShots.ScriptedService (a recorder on 22002): the prompts (log busy with the processes
//    that hold the partition or with none named as the look over them ran out of time, disable, alarms,
//    electronic skin), the tip window over the failed download, a slow download with the ring
//    following it and its end when the controller is lost meanwhile, a package without a board's file,
//    the failure with the error code's description, the power-cycle pause with its notice, the box
//    after the status stopped coming, the refusal while an upgrade runs on the controller (at the
//    start, and in the window when one began before the staging), a check refused while other
//    computers keep the controller busy (the offer to try again, the run given up), the end of a
//    run that updated the kernel first, the XML version viewer, the log export, a window that
//    connects while a one-key run goes on (the run, its failure) or a single-board run, and a
//    write of the system tools refused while an upgrade runs;
//  - OneKeyShots.BigCabinetRun (PraxaServer on the big segment): the run at its start, in the
//    middle and at its end.
#include "OneKeyModels.h"

#include "ConnectPrompts.h"
#include "DeskTestSupport.h"
#include "DlgMsgBox.h"
#include "MaterialWindow.h"
#include "FormLookXmlVersion.h"
#include "PackageStore.h"
#include "RoundProgressBar.h"
#include "TipWidget.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

class OneKeyShots : public OneKeyFixture {
protected:
    void shot(const QString &state)
    {
        QTest::qWait(400);
        const QString dir = QString::fromLocal8Bit(qgetenv("PRAXA_SHOTS_DIR"));
        ASSERT_FALSE(dir.isEmpty()) << "PRAXA_SHOTS_DIR names the folder of the pictures";
        const QString file = QStringLiteral("%1/onekey-%2-%3.png").arg(dir, m_language, state);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) << file;
    }
    void language(const QString &language)
    {
        m_language = language;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        writeConfig({"[language]", language == "zh" ? "style=0" : "style=1"});
    }
    // The notice of a screen below 1280 x 960 that the window's first turn shows here: out of the
    // pictures (not answered, so that no start-up download begins).
    void dismissLowResolution()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen && MainWidget2::isLowResolution(screen->geometry().size(), screen->devicePixelRatio())) {
            EXPECT_TRUE(waitFor([&] { return window->findChild<QWidget *>(QStringLiteral("dlgLowResolution")) != nullptr; }, 60000))
                << "no small-screen warning";
        }
        if (QWidget *box = window->findChild<QWidget *>(QStringLiteral("dlgLowResolution")))
            box->close();
    }
    // The window reached one of its ends.
    bool ended(int ms)
    {
        return waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose") || shownIn(oneKey(), "btnRestart"); },
                       ms);
    }

    QString m_language;
};

const Package kTarn162{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3", withEveryBoard({}, "Tarn162"),
                       "Halm_update_3.5.8.2", {"bin.tar.gz", "afterUpdate.sh"}};

// A loop of another user's and its sleep, and a logger of root's with a long command line, hold
// the log partition; two more are only counted.
const char kLogHeld[] = R"({"result":"busy","holders":[
    {"pid":2417,"start":981234,"uid":65534,"user":"nobody","command":"sh -c while :; do sleep 600; done","parent":1},
    {"pid":2420,"start":981240,"uid":65534,"user":"nobody","command":"sleep 600","parent":2417,
     "parentCommand":"sh -c while :; do sleep 600; done"},
    {"pid":1893,"start":50211,"uid":0,"user":"root","parent":1,
     "command":"/velmo/bin/logger --dir /velmo/log --rotate 7 --level debug --flush-interval 500 --max-size 104857600 --compress"}],
    "moreHolders":2})";
// The service's look over the processes ran out of time before it named any.
const char kLookUnfinished[] = R"({"result":"busy","holders":[],"lookUnfinished":true})";

TEST_F(OneKeyShots, ScriptedService)
{
    for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(lang.toStdString());
        language(lang);
        // Connected with the robot enabled and alarms: the two prompts of the connect sequence.
        controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
        controller(R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}, "exchange": {"controlMode": "enable", "alarms": [[0, 4120]]}})");
        DeskTest::writeFile(QStringLiteral("/velmo/userdata/SlaveLog"),
                            "slave 1 SafeIO product 0x1001 revision 0x20001\nslave 2 UniIO product 0x1002 revision 0x20000\n"
                            "slave 3 Servo_J1 product 0x2001 revision 0x30005\n");
        serve({reply("/update/checkPartitionOccupancy", kLogHeld, 1), reply("/update/checkPartitionOccupancy", kLookUnfinished, 1),
               status(with(all(1, 12), 11, -1), all(1, 9), 28675, 10)});
        offer(kTarn162);
        connectController();
        dismissLowResolution();
        shot("prompt-disable");
        child<QPushButton>(window->findChild<IsDisableControlWidget *>(), "btnDisableControlMode")->click();
        shot("prompt-alarms");
        child<QPushButton>(window->findChild<ControllerWarn *>(), "btnClose")->click();

        window->slot_btnLookXmlVersion();
        ASSERT_TRUE(waitFor([&] { return !FormLookXmlVersion::m_strXmlVersionOld.isEmpty(); }, 10000));
        shot("xml-viewer");
        child<QPushButton>(window->findChild<QWidget *>(QStringLiteral("FormLookXmlVersion")), "btnClose")->click();

        // The log partition busy.
        choosePackage(kTarn162);
        clickUpgrade();
        auto *busy = window->findChild<IsControlLogBusyWidget *>();
        ASSERT_TRUE(busy && busy->isVisible());
        shot("prompt-log-busy");
        busy->setNote(IsControlLogBusyWidget::Note::NotEnded,
                      QStringLiteral("plink: FATAL ERROR: Network error: Connection timed out"));
        shot("prompt-log-busy-not-ended");
        busy->setNote(IsControlLogBusyWidget::Note::None);
        child<QPushButton>(busy, "btnConfirm")->click();
        ASSERT_TRUE(busy->isVisible());
        shot("prompt-log-busy-look-unfinished");
        child<QPushButton>(busy, "btnConfirm")->click();

        // The failure with PraxaServer's error code.
        ASSERT_TRUE(ended(60000));
        shot("failure-code");
        child<QPushButton>(oneKey(), "btnInterrupt")->click();

        // The feedback board's power-cycle pause.
        serve({status(with(all(1, 12), 2, -1), all(1, 9), 0, -1)});
        clickUpgrade();
        ASSERT_TRUE(ended(60000));
        shot("pause");
        child<QPushButton>(oneKey()->findChild<QWidget *>(QStringLiteral("PowerOffRestartDialog")), "btnOK")->click();

        // The status stops coming during the run: the box after 20 s.
        serve({drop("/update/Halm/status", -1)});
        QTimer answer;
        answerRestartBox(answer, [&](DlgMsgBox *) { shot("restart-cabinet"); });
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return !answer.isActive() && !oneKey()->isVisible(); }, 120000)) << "no restart box";
        serve();

        // The package neither here nor reachable.
        QDir(PackageStore::packageDir(kTarn162.family, kTarn162.name)).removeRecursively();
        clickUpgrade();
        ASSERT_NE(window->findChild<TipWidget *>(), nullptr);
        shot("tip");
        child<QPushButton>(window->findChild<TipWidget *>(), "btnConfirm")->click();
        shot("download-failed");
        child<QPushButton>(oneKey(), "btnDownClose")->click();

        // Online, the package downloads slowly (about 27 KiB at 1 KiB/s: the test's look at the
        // ring may come seconds late on a loaded machine) and the ring follows; the controller is
        // lost meanwhile: the run stops with the package kept.
        UpgradeTest::placeZLibWrap(UpgradeTest::Library::Present);
        Package padded = kTarn162;
        QByteArray noise(24576, '\0');
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        padded.images << qMakePair(QStringLiteral("notes.bin"), noise);
        offer(padded);
        const QString archive = UpgradeTest::kRelease + padded.family + "/" + padded.name + ".zip";
        ASSERT_TRUE(UpgradeTest::packFolder(PackageStore::packageDir(padded.family, padded.name), UpgradeTest::serverRoot() + archive));
        QDir(PackageStore::packageDir(padded.family, padded.name)).removeRecursively();
        ctrlsim::Control server(22180);
        server.reset();
        server.fault(QStringLiteral(R"({"path": "%1", "rateKiBps": 1})").arg(archive).toStdString());
        DeskTest::writeFile(UpgradeTest::serverRoot() + "/probe.txt", "reached\n");
        writeConfig({"[language]", lang == "zh" ? "style=0" : "style=1", "[Network]",
                     "internetProbeUrl=http://127.0.0.1:22080/probe.txt"});
        window->slot_isOnline();
        serve();
        choosePackage(padded);
        clickUpgrade();
        auto *ring = oneKey()->findChild<RoundProgressBar *>(QStringLiteral("roundProgressBar"));
        ASSERT_TRUE(waitFor([&] { return ring->getValue() > 0.2f; }, 60000)) << "the ring did not follow the download";
        shot("download-running");
        sim.fault(R"({"path": "/connection/state", "close": true, "times": -1})");
        window->slot_searchDevice();
        ASSERT_TRUE(ended(60000));
        EXPECT_EQ(rowText("labelAllUpgradeStatus"), QCoreApplication::translate("Upgrade2Widget", "与控制器的连接已断开"));
        shot("controller-lost");
        child<QPushButton>(oneKey(), "btnDownClose")->click();
        server.reset();
        sim.clearFaults();
        writeConfig({"[language]", lang == "zh" ? "style=0" : "style=1"});
        window->slot_isOnline();
        controller(R"({"exchange": {"controlMode": "disable", "alarms": [[0, 0]]}})");
        connectController();

        // A package without the feedback board's firmware: refused before anything is staged.
        Package lacking = kTarn162;
        lacking.files.removeAll(QStringLiteral("Halm_FeedBack_FOE_v2.1.bin"));
        offer(lacking);
        serve();
        choosePackage(lacking);
        clickUpgrade();
        ASSERT_TRUE(ended(60000));
        shot("board-without-file");
        child<QPushButton>(oneKey(), "btnDownClose")->click();

        // An upgrade still running on the controller (a slot at work): refused, and told so.
        serve({status(with(with(all(0, 12), 0, 2), 7, 1), all(2, 9), 0, -1)}, false);
        clickUpgrade();
        ASSERT_EQ(messages().size(), 1);
        shot("refused-upgrade-running");
        closeMessages(window.get());

        // A run begun on the controller after the start, before the files were staged.
        offer(kTarn162);
        serve({toolStatus("idle", 1), toolStatus("allUpdate")});
        choosePackage(kTarn162);
        clickUpgrade();
        ASSERT_TRUE(ended(60000));
        EXPECT_EQ(rowText("labelWarningStatus"),
                  QCoreApplication::translate("MainWidget2", "控制器正在进行升级，请等待其结束后再进行一键升级"));
        shot("refused-before-staging");
        child<QPushButton>(oneKey(), "btnDownClose")->click();

        // The controller busy with the requests of other computers: the check before the copies
        // is refused; the user may try again, and gives up.
        serve({reply("/update/checkKernelVersion",
                     R"({"result":"the controller is busy with the requests of other computers: nothing was done; )"
                     R"(try again in a few seconds.","busy":"others"})",
                     -1)});
        choosePackage(kTarn162);
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>(QStringLiteral("dlgControllerBusy")) != nullptr; }, 60000));
        shot("busy-try-again");
        child<QPushButton>(window->findChild<DlgMsgBox *>(QStringLiteral("dlgControllerBusy")), "btnNo")->click();
        ASSERT_TRUE(ended(60000));
        shot("busy-given-up");
        child<QPushButton>(oneKey(), "btnDownClose")->click();

        // The kernel updated first, then the boards: at the end the kernel's line is gone.
        serve({reply("/update/checkKernelVersion", R"({"result":"different"})", -1)});
        clickUpgrade();
        ASSERT_TRUE(ended(60000));
        shot("kernel-then-boards");
        child<QPushButton>(oneKey(), "btnOK")->click();

        // The log export's project choice.
        QSsh::SftpFileInfo weld;
        weld.name = QStringLiteral("weld");
        weld.type = QSsh::FileTypeDirectory;
        window->slot_cSFtpClientFinishedJob(201, {weld}, true, QString());
        shot("log-export");

        // The old electronic skin, on a controller below 3.5.3.0.
        language(lang);
        controllerOf("Tarn162", "Halm5", "3.5.2.9", "4.1.0.0");
        controller(R"({"exchange": {"controlMode": "disable", "alarms": [[0, 0]]}})");
        serve();
        offer(kTarn162);
        connectController();
        dismissLowResolution();
        choosePackage(kTarn162);
        clickUpgrade();
        ASSERT_NE(window->findChild<UpgradeIsOldElectronicSkinWidget *>(), nullptr);
        shot("prompt-electronic-skin");

        // A window that connects while a one-key run goes on shows it at once, then its end.
        language(lang);
        controllerOf("Tarn162", "Halm5", "3.5.8.2", "4.1.3.3");
        controller(R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}, "exchange": {"controlMode": "disable", "alarms": [[0, 0]]}})");
        const QList<int> running = with(with(all(0, 12), 11, 2), 5, 1);
        serve({toolStatus("allUpdate", 4), status(running, all(2, 9), 0, 3), status(with(running, 6, -1), all(2, 9), 28675, -1)},
              false);
        connectController();
        dismissLowResolution();
        ASSERT_TRUE(waitFor([&] { return rowText("labelServo") == QCoreApplication::translate("Upgrade2Widget", "伺服固件升级中..."); },
                            10000));
        shot("watched-running");
        ASSERT_TRUE(ended(30000));
        shot("watched-failed");
        child<QPushButton>(oneKey(), "btnDownClose")->click();
        // A write of the system tools while an upgrade runs.
        serve({toolStatus("allUpdate")}, false);
        emit w<QToolButton>("btnSystemTool")->clicked(true);
        btn("btnSystemSynTime")->click();
        ASSERT_EQ(messages().size(), 1);
        shot("refused-write");
        closeMessages(window.get());

        // A single-board run found on connecting.
        language(lang);
        serve({toolStatus("singleUpdate", -1)}, false);
        connectController();
        dismissLowResolution();
        shot("watched-single");
    }
}

TEST_F(OneKeyShots, BigCabinetRun)
{
    for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(lang.toStdString());
        language(lang);
        const material::Robot r = tarn262("big", 6).robot;
        restartService(r.arm, 0.05);
        controller(controllerState(r));
        offerPackage(r.package);
        connectController();
        dismissLowResolution();
        choosePackage(menuEntry(r.package));
        // The run's states, taken from a timer while the run waits in its own loops.
        QStringList taken;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            Upgrade2Widget *run = oneKey();
            if (!run || !run->isVisible())
                return;
            const auto take = [&](const QString &state) {
                if (taken.contains(state))
                    return;
                taken << state;
                shot(state);
            };
            if (shownIn(run, "btnOK"))
                take(QStringLiteral("run-end"));
            else if (rowText("labelServo") == QCoreApplication::translate("Upgrade2Widget", "伺服固件升级中..."))
                take(QStringLiteral("run-middle"));
            else if (rowText("labelDiskCheck") == QCoreApplication::translate("Upgrade2Widget", "扫描磁盘成功！"))
                take(QStringLiteral("run-start"));
        });
        watch.start(50);
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return taken.contains(QStringLiteral("run-end")); }, 120000));
        watch.stop();
        EXPECT_EQ(taken, (QStringList{"run-start", "run-middle", "run-end"}));
    }
}

} // namespace
