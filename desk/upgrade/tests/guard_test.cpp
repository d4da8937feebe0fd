// Nothing is written to a controller on which an upgrade runs, and a desk that connects during a
// run shows it to its end. Against the scripted service (a recorder on 22002), the simulated
// control service (its request record tells whether anything was written there) and the
// controller's sshd.
#include "OneKeyTestSupport.h"

#include "CommonData.h"
#include "ConnectPrompts.h"
#include "DlgMsgBox.h"
#include "FileToolDialogs.h"
#include "PowerOffPointParamsWidget.h"
#include "ServoPackageParams.h"
#include "ServoParamsPage.h"
#include "SNWriteStatusWidget.h"
#include "ServoTestSupport.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "TableModel.h"
#include "Upgrade2Widget.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgrading.h"
#include "WidgetSystemToolTip.h"
#include "WifiSettingsWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

const char kWriteRunning[] = "控制器正在进行升级，请等待其结束后再进行此操作";
const char kUpgradeRunning[] = "控制器正在进行升级，请等待其结束后再升级";
const char kNoAnswer[] = "连接控制器服务失败，请断开重连";

QString utf8(const char *text) { return QString::fromUtf8(text); }

// Every label text below root, one string.
QString labelsOf(QWidget *root)
{
    QStringList texts;
    for (const QLabel *l : root->findChildren<QLabel *>())
        texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

class WriteGuard : public OneKeyFixture {
protected:
    void SetUp() override
    {
        OneKeyFixture::SetUp();
        // The zero-calibration mode is offered by the update script.
        writeScript("function isSupportFactoryCalibration() return true end\n");
        controllerOf("Tarn162", "Halm5", "3.5.8.2", "4.1.3.3");
        serve();
        connectController();
        // The servo page's table, as the template of the installed servo firmware brings it.
        const QString table = QDir::currentPath() + QStringLiteral("/guard-table.csv");
        DeskTest::writeFile(table, ServoTest::tableFile(ServoTest::standardRows()));
        ASSERT_TRUE(window->importServoParamsExcel(table));
        // What the clearing of scripts and logs runs, and a save point to import.
        DeskTest::writeFile(getControllerScriptDir() + QStringLiteral("delete.sh"), "exit 0\n");
        DeskTest::writeFile(QDir::currentPath() + QStringLiteral("/savepoint.json"), R"({"joint": [1, 2, 3, 4, 5, 6]})");
        DeskTest::writeFile(QDir::currentPath() + QStringLiteral("/Halm_Servo_FOE_V3.bin"), "image");
        emit w<QToolButton>("btnSystemTool")->clicked(true);
        closeMessages(window.get());
        // The notice of a small screen, out of the way of the boxes the flows show.
        for (DlgMsgBox *box : window->findChildren<DlgMsgBox *>())
            box->close();
    }
    void TearDown() override
    {
        QFile::remove(getControllerScriptDir() + QStringLiteral("delete.sh"));
        OneKeyFixture::TearDown();
        removeScript();
    }

    ServoParamsPage *servoPage() { return window->findChild<ServoParamsPage *>(); }
    WidgetSystemToolTip *tip() { return window->findChild<WidgetSystemToolTip *>(); }
    template <typename T>
    T *shown()
    {
        for (T *d : window->findChildren<T *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // A dialog that waits in a loop of its own is closed a while later, should a write get that
    // far.
    template <typename T>
    void closeLater(const char *button)
    {
        QTimer::singleShot(3000, window.get(), [this, button] {
            if (T *dialog = shown<T>())
                child<QPushButton>(dialog, button)->click();
        });
    }
    // Presses OK of the confirmation box that a flow shows in a loop of its own.
    void confirmNextBox(QTimer &timer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &timer] {
            DlgMsgBox *box = shown<DlgMsgBox>();
            if (!box)
                return;
            timer.stop();
            child<QPushButton>(box, "btnYes")->click();
        });
        timer.start(50);
    }
    void clickSystemTool(const char *name) { btn(name)->click(); }
    // Requests the control service got that change something (reads are GETs).
    QStringList writesToControlService()
    {
        QStringList out;
        for (const ctrlsim::Request &r : sim.requests())
            if (r.method != "GET")
                out << QString::fromStdString(r.method + " " + r.path);
        return out;
    }
    QStringList serviceRequests()
    {
        QStringList out;
        for (const ctrlsim::Request &r : service.requests())
            out << QString::fromStdString(r.method + " " + r.path);
        return out;
    }
    void closeAll()
    {
        closeMessages(window.get());
        tip()->setRepairStatus(0);
        tip()->hide();
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            if (qobject_cast<WifiSettingsWidget *>(w) || qobject_cast<PowerOffPointParamsWidget *>(w)
                || qobject_cast<Widget2FileRecoveryTip *>(w) || qobject_cast<WidgetSingleUpgrade *>(w))
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every action that writes to the controller, how the user starts it and where its refusal
    // shows: a message, or the failure of the popup the action runs in.
    struct Path {
        const char *what;
        std::function<void()> start;
        enum { Message, Popup } where;
        bool upgrade; // the single upgrades' wording
    };
    std::vector<Path> paths()
    {
        const int row = ServoTest::rowOf(QStringLiteral("H02.00"));
        return {
            {"servo write", [this, row] { servoPage()->singleWrite(row); }, Path::Message, false},
            {"servo write of the ticked rows",
             [this, row] {
                 servoPage()->model()->setData(servoPage()->model()->index(row, colIsCheck), true, Qt::UserRole);
                 servoPage()->writeAll();
             },
             Path::Message, false},
            {"overwrite with the package's parameters", [this] { window->findChild<ServoPackageParams *>()->overwrite(); },
             Path::Message, false},
            {"servo overwrite of joint files", [this] {
                 QString files[7];
                 window->servoParamsAllWrite(files);
             },
             Path::Message, false},
            {"single board upgrade",
             [this] {
                 window->showSingleUpgradeWidget(QStringLiteral("ServoJ3"));
                 window->slot_upgradeSingleFwOrXML({QDir::currentPath() + QStringLiteral("/Halm_Servo_FOE_V3.bin")},
                                                   {QStringLiteral("Halm_Servo_FOE_V3.bin")});
             },
             Path::Message, true},
            {"file recovery",
             [this] {
                 window->widget2FileRecoveryTip(QDir::currentPath() + QStringLiteral("/backup.zip"));
                 emit shown<Widget2FileRecoveryTip>()->signalsFileRecoveryStart();
             },
             Path::Message, false},
            {"file backup",
             [this] {
                 btn("btnFileBackup")->click();
                 emit shown<FileBackupWidget>()->signalFileBackupStart(QDir::currentPath(), QStringLiteral("b"), false);
             },
             Path::Message, false},
            {"controller log export", [this] { window->slot_SystemLogExport(QStringLiteral("p"), QDir::currentPath()); },
             Path::Message, false},
            {"factory defaults",
             [this] {
                 QTimer timer;
                 confirmNextBox(timer);
                 window->slot_RecoveryFactory();
             },
             Path::Message, false},
            {"factory zero-calibration mode", [this] { clickSystemTool("btnFactoryZeroPreparation"); }, Path::Message, false},
            {"time sync", [this] { clickSystemTool("btnSystemSynTime"); }, Path::Message, false},
            {"serial-number write",
             [this] {
                 closeLater<SystemToolSNWriteWidget>("btnClose");
                 window->slotSystemSNWrite(false);
             },
             Path::Message, false},
            {"serial-number repair",
             [this] {
                 closeLater<SystemToolSNRepairWidget>("btnCancel");
                 window->slotSystemSNRepair();
             },
             Path::Message, false},
            {"MAC repair", [this] { clickSystemTool("btnSystemMacRepair"); }, Path::Message, false},
            {"DNS repair", [this] { clickSystemTool("btnSystemDNSRepair"); }, Path::Message, false},
            {"configuration file repair", [this] { clickSystemTool("btnParameterRecovery"); }, Path::Message, false},
            {"overturn repair", [this] { clickSystemTool("btnSystemOverTurnRepair"); }, Path::Message, false},
            {"repair of every failed check", [this] { clickSystemTool("btnAllRepair"); }, Path::Message, false},
            {"default IP",
             [this] {
                 clickSystemTool("btnSystemDefaultIpRepair");
                 child<QPushButton>(tip(), "btnWifiConfirm")->click();
             },
             Path::Popup, false},
            {"Wi-Fi name",
             [this] {
                 clickSystemTool("btnWifiSettings");
                 emit shown<WifiSettingsWidget>()->saveRequested(QStringLiteral("Velmo_guard"));
             },
             Path::Message, false},
            {"save point import",
             [this] {
                 clickSystemTool("btnPowerOffPointParamsImport");
                 emit shown<PowerOffPointParamsWidget>()->signalPowerOffPointParamsImport(QDir::currentPath()
                                                                                           + QStringLiteral("/savepoint.json"));
             },
             Path::Popup, false},
            {"clearing of scripts and logs", [this] { clickSystemTool("btnSystemLaserCab"); }, Path::Message, false},
            {"control mode switched off at the prompt",
             [this] { emit window->findChild<IsDisableControlWidget *>()->signalDiableControlMode(); }, Path::Message, false},
        };
    }
};

} // namespace

// Each write path asks the service first and is refused while a run goes on, or while the service
// does not answer; nothing reaches the controller, neither the service nor the control service.
TEST_F(WriteGuard, EveryWriteIsRefusedWhileTheControllerUpgrades)
{
    const struct {
        const char *state;
        QString fault;
        QString write, upgrade;
    } states[] = {
        {"a one-key upgrade runs", toolStatus("allUpdate"), utf8(kWriteRunning), utf8(kUpgradeRunning)},
        {"a single upgrade runs", toolStatus("singleUpdate"), utf8(kWriteRunning), utf8(kUpgradeRunning)},
        {"the service does not answer", drop("/tool/status", -1), utf8(kNoAnswer), utf8(kNoAnswer)},
    };
    for (const auto &state : states) {
        for (const Path &path : paths()) {
            SCOPED_TRACE(std::string(state.state) + ": " + path.what);
            service.reset();
            service.fault(("[" + state.fault + "]").toStdString());
            sim.clearRequests();
            path.start();
            const QString refusal = path.upgrade ? state.upgrade : state.write;
            if (path.where == Path::Message) {
                EXPECT_EQ(messages(), QStringList{refusal});
            } else {
                EXPECT_TRUE(tip()->isVisible());
                EXPECT_TRUE(labelsOf(tip()).contains(refusal)) << labelsOf(tip());
            }
            const QStringList asked = serviceRequests();
            EXPECT_FALSE(asked.isEmpty());
            EXPECT_EQ(asked.filter(QStringLiteral("GET /tool/status")), asked) << "the service got more than the question";
            EXPECT_EQ(writesToControlService(), QStringList()) << "the control service got a write";
            closeAll();
        }
    }
    EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), QStringList()) << "files were staged";
}

// A write of the system tools and one of the servo page go on when the service is idle.
TEST_F(WriteGuard, AnIdleServiceLetsTheWritesThrough)
{
    service.reset();
    service.fault(("[" + toolStatus("idle") + "," + reply("*", R"({"result":"success"})", -1) + "]").toStdString());
    sim.clearRequests();
    clickSystemTool("btnSystemSynTime");
    EXPECT_EQ(serviceRequests(), (QStringList{"GET /tool/status", "POST /fault/repair"}));
    EXPECT_EQ(tip()->repairStatus(), 2);
    closeAll();
    servoPage()->singleWrite(ServoTest::rowOf(QStringLiteral("H02.00")));
    EXPECT_EQ(writesToControlService(), QStringList{"POST /settings/modifyServoParams"});
    EXPECT_EQ(messages(), QStringList());
}

// A serial-number write asks again when it writes: a run that began while the numbers were typed
// refuses it in the write's result, and nothing reaches the controller; the dialog stays.
TEST_F(WriteGuard, ASerialNumberWriteAsksAgainWhenItWrites)
{
    service.reset();
    service.fault(("[" + toolStatus("idle") + "]").toStdString());
    sim.clearRequests();
    int step = 0;
    QString shownRefusal;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0) {
            if (SystemToolSNWriteWidget *write = shown<SystemToolSNWriteWidget>()) {
                // Another desk starts an upgrade meanwhile.
                service.reset();
                service.fault(("[" + toolStatus("allUpdate") + "]").toStdString());
                child<QLineEdit>(write, "lineEditControllCabinetSN")->setText(QStringLiteral("CC-NEW-1"));
                child<QPushButton>(write, "btnWirteABind")->click();
                step = 1;
            }
        } else if (step == 1) {
            if (SNWriteStatusWidget *result = shown<SNWriteStatusWidget>()) {
                shownRefusal = child<QLabel>(result, "labelFailedMsg")->text();
                child<QPushButton>(result, "btnRestart")->click();
                step = 2;
            }
        } else if (step == 2) {
            if (SystemToolSNWriteWidget *write = shown<SystemToolSNWriteWidget>()) {
                child<QPushButton>(write, "btnClose")->click();
                step = 3;
                driver.stop();
            }
        }
    });
    driver.start(50);
    QTimer::singleShot(60000, &driver, [&] { driver.stop(); closeLater<SystemToolSNWriteWidget>("btnClose"); });
    window->slotSystemSNWrite(false);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(shownRefusal, utf8(kWriteRunning));
    EXPECT_EQ(writesToControlService(), QStringList()) << "the control service got a write";
    EXPECT_EQ(serviceRequests(), QStringList{"GET /tool/status"}) << "asked again once the run began";
}

// ---------------------------------------------------------------- a desk that connects mid-run
namespace {

class ConnectingDuringARun : public OneKeyFixture {
protected:
    void connectDuringRun(const QStringList &faults)
    {
        controllerOf("Tarn162", "Halm5", "3.5.8.2", "4.1.3.3");
        controller(R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}})");
        serve(faults, false);
        connectController();
    }
    bool ended(int ms = 30000)
    {
        return waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose"); }, ms);
    }
    // Nothing but questions went to the service.
    QStringList posts()
    {
        QStringList out;
        for (const ctrlsim::Request &r : service.requests())
            if (r.method != "GET")
                out << QString::fromStdString(r.method + " " + r.path);
        return out;
    }
    // The widget a click at the centre of the main window's widget w would reach.
    QWidget *clickTarget(const char *name)
    {
        QWidget *target = w(name);
        return window->childAt(target->mapTo(window.get(), target->rect().center()));
    }
    bool covers(QWidget *overlay, const char *name)
    {
        QWidget *hit = clickTarget(name);
        return hit && (hit == overlay || overlay->isAncestorOf(hit));
    }
};

const QList<int> kRunning = with(with(all(0, 12), 11, 2), 5, 1);
const QList<int> kXmlDone = all(2, 9);

} // namespace

// A one-key run found on connecting is shown at once over the whole window and polled to its
// end: its rows, its outcome and then the restart notice; nothing that writes is offered and
// nothing is posted meanwhile.
TEST_F(ConnectingDuringARun, AOneKeyRunIsFollowedToItsEnd)
{
    connectDuringRun({toolStatus("allUpdate", 4), status(kRunning, kXmlDone, 0, 2)});
    ASSERT_TRUE(oneKey()->isVisible()) << "the run is shown when the connect ends";
    for (const char *offered : {"btnUpgrade", "btnConnect", "btnSingleFunc"})
        EXPECT_TRUE(covers(oneKey(), offered)) << offered;
    EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件成功！"));
    EXPECT_EQ(rowText("labelDiskCheck"), QStringLiteral("扫描磁盘成功！"));
    ASSERT_TRUE(waitFor([&] { return rowText("labelServo") == QStringLiteral("伺服固件升级中..."); }, 10000));
    EXPECT_EQ(rowText("labelTerminal"), QStringLiteral("升级末端IO固件成功！"));
    ASSERT_TRUE(ended());
    EXPECT_TRUE(shownIn(oneKey(), "btnOK"));
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("升级固件成功！"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("升级完成，请按柜子后面的船型开关重启。"));
    EXPECT_EQ(posts(), QStringList());
    // OK records the success as for a run of this desk: the advanced page asks for the restart.
    child<QPushButton>(oneKey(), "btnOK")->click();
    EXPECT_FALSE(oneKey()->isVisible());
    btn("btnSingleFunc")->click();
    EXPECT_EQ(messages(), QStringList{"如需使用高级功能，请重启后操作。"});
    const int polls = count(QStringLiteral("/update/Halm/status"));
    QTest::qWait(1500);
    EXPECT_EQ(count(QStringLiteral("/update/Halm/status")), polls) << "the poll ended with the run";
}

// A desk opened while the main control board is at work, the boards before it done: the overall
// line tells the board at work, as on a desk that followed the run from its start.
TEST_F(ConnectingDuringARun, ADeskOpenedMidRunTellsTheBoardAtWork)
{
    const QList<int> mainControlAtWork = with(all(2, 12), 1, 1);
    connectDuringRun({toolStatus("allUpdate", -1), status(mainControlAtWork, kXmlDone, 0, -1)});
    ASSERT_TRUE(oneKey()->isVisible());
    ASSERT_TRUE(waitFor([&] { return rowText("labelMainControl") == QStringLiteral("主控板升级中..."); }, 10000));
    EXPECT_EQ(rowText("labelTerminal"), QStringLiteral("升级末端IO固件成功！"));
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("主控板升级中..."));
    QTest::qWait(1500);
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("主控板升级中...")) << "after further polls";
    EXPECT_EQ(posts(), QStringList());
}

// A failure or a run that ended short of its boards: shown with its code, and only close and the
// log export offered (the run is not this desk's to start again).
TEST_F(ConnectingDuringARun, AnEndWithoutSuccessOffersNoRetry)
{
    const struct {
        const char *what;
        QList<int> last;
        int code;
        const char *row;
        QString rowText;
        QString warning;
    } cases[] = {
        // A failure the service reports while it runs passes until its end.
        {"the servo firmware failed", with(kRunning, 6, -1), 0, "labelServo", "升级伺服固件失败！",
         "请重新升级伺服固件或联系技术支持"},
        {"stopped short of its boards", kRunning, 0, "labelAllUpgradeStatus", "升级固件失败！",
         "控制器上的升级已结束，但并非所有板卡都已升级"},
        {"failed with its code", with(kRunning, 6, -1), 28675, "labelServo", "升级伺服固件失败！",
         "<font color=\"#CE4949\">28675 从站固件写入失败</font>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Running when connecting and at the first poll, then ended.
        connectDuringRun({toolStatus("allUpdate", 2), status(c.last, kXmlDone, c.code, -1)});
        ASSERT_TRUE(oneKey()->isVisible());
        ASSERT_TRUE(ended());
        EXPECT_EQ(rowText(c.row), c.rowText);
        EXPECT_TRUE(rowText("labelWarningStatus").startsWith(c.warning)) << rowText("labelWarningStatus");
        EXPECT_TRUE(shownIn(oneKey(), "btnDownClose"));
        EXPECT_TRUE(shownIn(oneKey(), "btnExportLog"));
        EXPECT_FALSE(shownIn(oneKey(), "btnRestart"));
        EXPECT_FALSE(shownIn(oneKey(), "btnInterrupt"));
        EXPECT_FALSE(shownIn(oneKey(), "btnOK"));
        QTest::qWait(1100);
        EXPECT_EQ(posts(), QStringList()) << "a start or stop was posted";
        child<QPushButton>(oneKey(), "btnDownClose")->click();
        EXPECT_FALSE(oneKey()->isVisible());
    }
}

// A single-board run found on connecting: the single upgrade's notice over the window until the
// service is idle, then its outcome.
TEST_F(ConnectingDuringARun, ASingleBoardRunIsFollowedToItsEnd)
{
    const struct {
        const char *what;
        QString end;
        const char *panel;
        QString text;
    } cases[] = {
        {"success", reply("/update/singleStatus", R"({"result":2,"errorCode":0})", -1), "widgetOk", ""},
        {"failure with its code", reply("/update/singleStatus", R"({"result":-1,"errorCode":28675})", -1), "widgetFail",
         "28675 从站固件写入失败"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connectDuringRun({toolStatus("singleUpdate", 2), c.end});
        auto *notice = window->findChild<WidgetSingleUpgrading *>();
        ASSERT_TRUE(notice->isVisible());
        EXPECT_TRUE(shownIn(notice, "widgetProgress"));
        EXPECT_TRUE(covers(notice, "btnUpgrade"));
        ASSERT_TRUE(waitFor([&] { return shownIn(notice, "widgetOk") || shownIn(notice, "widgetFail"); }, 15000));
        EXPECT_TRUE(shownIn(notice, c.panel));
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(child<QLabel>(notice, "labetUpgradeText")->text().contains(c.text));
        }
        EXPECT_EQ(posts(), QStringList());
        EXPECT_FALSE(oneKey()->isVisible());
    }
}

// A run another computer begins on the controller while this desk is connected: shown within a
// few seconds as one found on connecting, over the whole window, and followed to its end;
// nothing is posted.
TEST_F(ConnectingDuringARun, ARunBegunWhileConnectedIsShownWithinSeconds)
{
    const struct {
        const char *what;
        QStringList run;
        bool oneKeyRun;
    } cases[] = {
        {"a one-key run", {toolStatus("allUpdate", 3), status(kRunning, kXmlDone, 0, 2)}, true},
        {"a single-board run", {toolStatus("singleUpdate", 2), reply("/update/singleStatus", R"({"result":2,"errorCode":0})", -1)},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watchRuns = true;
        connectDuringRun({});
        auto *notice = window->findChild<WidgetSingleUpgrading *>();
        QWidget *run = c.oneKeyRun ? static_cast<QWidget *>(oneKey()) : notice;
        QTest::qWait(3500);
        ASSERT_FALSE(oneKey()->isVisible() || notice->isVisible()) << "a run shown while the service is idle";

        serve(c.run, false);
        ASSERT_TRUE(waitFor([&] { return run->isVisible(); }, 15000)) << "the run is not shown";
        EXPECT_TRUE(covers(run, "btnUpgrade"));
        if (c.oneKeyRun) {
            ASSERT_TRUE(ended());
            EXPECT_TRUE(shownIn(oneKey(), "btnOK"));
        } else {
            ASSERT_TRUE(waitFor([&] { return shownIn(notice, "widgetOk") || shownIn(notice, "widgetFail"); }, 15000));
            EXPECT_TRUE(shownIn(notice, "widgetOk"));
        }
        EXPECT_EQ(posts(), QStringList());
    }
}

// While the service names a run that this desk does not show yet, the key-parameter check reads
// no drive: it says why.
TEST_F(ConnectingDuringARun, NoKeyParameterCheckWhileTheServiceNamesARun)
{
    connectDuringRun({});
    serve({toolStatus("allUpdate", -1)}, false);
    sim.clearRequests();
    bool needUpdate = false;
    QList<int> joints;
    QString files[7];
    EXPECT_FALSE(window->checkSveroParameters(needUpdate, joints, files, true));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("控制器正在升级，请在升级结束后检查关键伺服参数")});
    for (const ctrlsim::Request &r : sim.requests())
        EXPECT_NE(r.path, "/settings/readServoParams");
    EXPECT_FALSE(oneKey()->isVisible());
}
