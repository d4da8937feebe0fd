// Pictures of the system tools as a user sees them, on a real X server, in Chinese and English:
// the page in both environments after its checks, every panel of the repair popup, the file
// check, the network cards, a diagnosis, the serial-number dialogs, the lock, the alarm bubble,
// the Wi-Fi dialog, and the tools that move files. Each picture is written to $PRAXA_SHOTS_DIR/<language>-<name>.png and
// must not be blank.
#include "ChallengeLock.h"
#include "CommonData.h"
#include "DlgMsgBox.h"
#include "FileChooser.h"
#include "FolderChoice.h"
#include "FileToolDialogs.h"
#include "WidgetSystemLogExport.h"
#include "HostKeys.h"
#include "PowerOffPointParamsWidget.h"
#include "SystemFileTools.h"
#include "Widget2ProgressDialog.h"
#include "FormMacDetail.h"
#include "SNMatchFailedWidget.h"
#include "SNWriteConfirmWidget.h"
#include "SNWriteDoingWidget.h"
#include "SNWriteStatusWidget.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "SystemToolTestSupport.h"
#include "WidgetServoParamsPassword.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemToolTip.h"
#include "WifiSettingsWidget.h"
#include "ctrlsim_control.h"
#include "vc_testsupport.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSet>
#include <QToolButton>

using namespace SystemToolTest;

namespace {

// Fixture for the pictures, run once per language. A test calls start() to write the settings,
// build the window and connect, brings up a dialog and calls shoot(). At its end it compares
// m_count with the number of pictures it should have taken.
class Shots : public ConnectedWindow, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        // A failed assertion here keeps the test body from running, while TearDown() still
        // follows. The platform has to be xcb because the pictures are read from the screen and
        // not rendered by the widgets.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PRAXA_SHOTS_DIR")) << "run through shots.sh";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_dir = qEnvironmentVariable("PRAXA_SHOTS_DIR");
        QDir().mkpath(m_dir);
        sim.reset();
        // Overwrites the machine's own name server list and removes a network card, so this needs
        // root and a system set aside for the tests. An absent eth2 is normal; its error is
        // discarded.
        vc::writeFile("/etc/resolv.conf", "nameserver 127.0.0.1\nnameserver 114.114.114.114\n");
        vc::shell("ip link del eth2 2>/dev/null");
    }
    void TearDown() override
    {
        // The window goes first, then the card it was looking at. Deleting one end of a veth pair
        // deletes the other with it, so vcpeer needs no command of its own.
        ConnectedWindow::TearDown();
        vc::shell("ip link del eth2 2>/dev/null");
    }
    // The settings have to be on disk before build(), since language and environment are taken
    // from them. Style 1 is English, 0 Chinese. A test that calls this twice destroys the first
    // window in between.
    void start(const char *env)
    {
        const bool english = QLatin1String(GetParam()) == QLatin1String("en");
        WindowTest::writeConfig({"[language]", english ? "style=1" : "style=0", "[CFG]", QStringLiteral("env=%1").arg(env)});
        build();
        connectController();
    }
    void page(const char *navigation) { emit w<QToolButton>(navigation)->clicked(true); }
    // The window's area of the screen, once everything is painted.
    void shoot(const QString &name)
    {
        // Keeps handling events for 150 ms, so that pending layouts and paint events are done and
        // have reached the X server before the screen is read.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Window 0 is the whole screen, cut to the main window's area. This takes in dialogs that
        // are windows of their own, but also anything else that happens to lie over the area.
        const QImage picture = QGuiApplication::primaryScreen()
                                   ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
                                   .toImage();
        const QString file = m_dir + QLatin1Char('/') + QLatin1String(GetParam()) + QLatin1Char('-') + name + QStringLiteral(".png");
        // A failure here leaves only this function, not the test. The picture is then not counted,
        // so the total at the end of the test fails as well.
        ASSERT_TRUE(picture.save(file)) << file;
        // Looks at every second pixel in both directions, a quarter of the picture. An unpainted
        // area has one or a few colours, while smoothed text and icons easily give more than the
        // 64 asked for.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                colours.insert(picture.pixel(x, y));
        EXPECT_GE(colours.size(), 64) << file << " looks blank";
        ++m_count;
    }
    // Gives a UiScript step its condition. The search is made anew at each call, so it also finds
    // a dialog that is created long after the script was put together.
    template <typename T>
    std::function<bool()> showing()
    {
        return [this] { return shown<T>(window.get()) != nullptr; };
    }

    ctrlsim::Control sim;
    QString m_dir;
    int m_count = 0;
};

TEST_P(Shots, SystemTools)
{
    // Release: the seven rows after their checks, the popup's panels, the file check.
    start("release");
    page("btnSystemTool");
    btn("btnDNSDetect")->click();
    btn("btnMACDetect")->click();
    shoot("page-release");

    auto *tip = window->findChild<WidgetSystemToolTip *>();
    // Set beforehand because the panel for status 22 names the address that was written.
    tip->setMacAddress(QStringLiteral("00:0E:C6:91:00:0F"));
    // 1 and 33 are the panels of running work, 2, 4, 21, 22 and 25 those of a finished repair, and
    // -1 that of a failed one. Setting the status directly shows each without running the repair.
    for (int status : {1, 33, 2, 4, 3, 21, 22, 25, -1, 46}) {
        tip->show();
        tip->setRepairStatus(status);
        shoot(QStringLiteral("popup-%1").arg(status));
    }
    tip->hide();

    btn("btnSystemFileCheck")->click();
    shoot("filecheck-notsupported");
    shown<WidgetSystemFileCheckTip>(window.get())->close();
    // This popup and the next are made by hand, with the results passed to setMessage(), so no
    // matching reply from the service is needed. The geometry is set here to cover the whole
    // window.
    auto *missing = new WidgetSystemFileCheckTip(window.get());
    missing->setGeometry(window->rect());
    missing->setMessage(-1, {"/velmo/bin/velmoControl", "/velmo/lib/libmotion.so.4", "/velmo/userdata/project/properties/default.json",
                             "/PraxaServer/control/operatePO.sh", "/velmo/bin/pos_monitor"});
    missing->show();
    shoot("filecheck-missing");
    missing->close();
    auto *noList = new WidgetSystemFileCheckTip(window.get());
    noList->setGeometry(window->rect());
    noList->setMessage(WidgetSystemFileCheckTip::kNoFileList);
    noList->show();
    shoot("filecheck-nolist");
    noList->close();
    // Destroys the release window before the simulator and the network change, so that start()
    // builds a new one that reads the debug settings.
    window.reset();

    // Debug: every row, the card view, a diagnosis, the Wi-Fi dialog, the serial numbers.
    sim.setState(R"({"productInfo": {"RealArmSNCode": "RA-Halm7A-0301"}})");
    // A veth pair gives the machine a card named eth2 with a known address. Its other end has to
    // be up too, or the link would have no carrier. The commands are joined with &&, so the first
    // that fails shows in the status.
    ASSERT_EQ(vc::shell("ip link add eth2 type veth peer name vcpeer && ip addr add 192.168.77.2/24 dev eth2 && "
                        "ip link set vcpeer up && ip link set eth2 address 00:0e:c6:91:00:07 && ip link set eth2 up").status, 0);
    start("debug");
    // Taken straight after the connect, while the alarm bubble is up and before the page changes.
    shoot("bubble");
    page("btnSystemTool");
    btn("btnDNSDetect")->click();
    btn("btnMACDetect")->click();
    shoot("page-debug");
    btn("btnSystemMacView")->click();
    shoot("macview");
    shown<FormMacDetail>(window.get())->close();

    page("btnFirmwareCheck");
    // Changed after the page's own DNS check, so the diagnosis works on a different name server
    // list from the one in the page-debug picture.
    vc::writeFile("/etc/resolv.conf", "nameserver 8.8.8.8\n");
    btn("btnDiagnose")->click();
    shoot("diagnosis");
    page("btnSystemTool");

    btn("btnWifiSettings")->click();
    auto *wifi = shown<WifiSettingsWidget>(window.get());
    ASSERT_NE(wifi, nullptr);
    part<QLineEdit>(wifi, "lineCustom")->setText(QStringLiteral("2025-0117"));
    shoot("wifi");
    wifi->close();

    UiScript repair(window.get(), 120000); // a sanitizer build on a busy machine
    // The steps run in the order given, each waiting for its dialog and then acting on it. First
    // comes an empty number, then one that does not match the arm's, then the number stored in the
    // simulator, which leads on to the confirmation. The click that starts the flow returns only
    // at its end, so the script has to be running before it.
    repair.then("repair dialog", showing<SystemToolSNRepairWidget>(), [&] {
              shoot("sn-repair");
              auto *d = shown<SystemToolSNRepairWidget>(window.get());
              // The dialog stays open after an empty entry, so the same pointer serves for the
              // second attempt.
              part<QLineEdit>(d, "lineRealRobotSN")->clear();
              click(d, "btnWirteABind");
              shoot("sn-repair-empty");
              part<QLineEdit>(d, "lineRealRobotSN")->setText(QStringLiteral("RA-Sela5-0001"));
              click(d, "btnWirteABind");
          })
        .then("mismatch", showing<SNMatchFailedWidget>(), [&] {
            shoot("sn-mismatch");
            click(shown<SNMatchFailedWidget>(window.get()), "btnConfirm");
        })
        .then("repair dialog again", showing<SystemToolSNRepairWidget>(), [&] {
            // Looked up again: after the mismatch the flow shows the repair dialog anew, and a
            // pointer kept from the earlier step might be stale.
            auto *d = shown<SystemToolSNRepairWidget>(window.get());
            part<QLineEdit>(d, "lineRealRobotSN")->setText(QStringLiteral("RA-Halm7A-0301"));
            click(d, "btnWirteABind");
        })
        .then("confirmation", showing<SNWriteConfirmWidget>(), [&] {
            shoot("sn-confirm");
            click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite");
        })
        .then("busy", showing<SNWriteDoingWidget>(), [&] { shoot("sn-busy"); })
        .then("result", showing<SNWriteStatusWidget>(), [&] {
            shoot("sn-result-ok");
            click(shown<SNWriteStatusWidget>(window.get()), "btnConfirm");
        });
    repair.start();
    btn("btnSystemSNRepair")->click();
    // False if a dialog did not appear within the time limit; pending() then tells which step was
    // still waiting.
    EXPECT_TRUE(repair.finished()) << repair.pending();

    // The simulator answers this write with status false, so the flow ends in the failure panel.
    // Its restart button leads back to the write dialog, which the last step closes; otherwise the
    // click below would not return.
    sim.fault(R"({"method": "POST", "path": "/settings/productInfo/controllerSn", "body": "{\"status\": false}"})");
    UiScript write(window.get(), 120000);
    write.then("write dialog", showing<SystemToolSNWriteWidget>(), [&] {
             shoot("sn-write");
             click(shown<SystemToolSNWriteWidget>(window.get()), "btnWirteABind");
         })
        .then("confirmation", showing<SNWriteConfirmWidget>(),
              [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); })
        .then("result", showing<SNWriteStatusWidget>(), [&] {
            shoot("sn-result-failed");
            click(shown<SNWriteStatusWidget>(window.get()), "btnRestart");
        })
        .then("write dialog again", showing<SystemToolSNWriteWidget>(),
              [&] { click(shown<SystemToolSNWriteWidget>(window.get()), "btnClose"); });
    write.start();
    btn("btnSpecialSNWrite")->click();
    EXPECT_TRUE(write.finished()) << write.pending();

    // The lock shows when the environment has been switched while the program runs.
    WindowTest::writeConfig({"[language]", QLatin1String(GetParam()) == QLatin1String("en") ? "style=1" : "style=0",
                             "[CFG]", "env=release"});
    // The window was built as debug and the file now says release. The same button that opened the
    // repair dialog before must now bring up the lock.
    btn("btnSystemSNRepair")->click();
    auto *lock = shown<WidgetServoParamsPassword>(window.get());
    ASSERT_NE(lock, nullptr);
    part<QLineEdit>(lock, "linePassword")->setText(QStringLiteral("1234"));
    // The challenge varies, and its right answer might by chance be 1234. Confirming would then
    // open the lock instead of showing the refusal, so in that case the button is left alone.
    if (QString::number(ChallengeLock::expectedAnswer(lock->currentChallenge())) != QStringLiteral("1234"))
        click(lock, "btnConfirm");
    shoot("lock");
    click(lock, "btnClose");
    // One page, ten popup panels and three file checks in release, then fourteen pictures in
    // debug. A new shoot() call has to be added to this number.
    EXPECT_EQ(m_count, 28);
}

// The tools that move files: their dialogs, a backup running and done, a recovery refused, a log
// export failing (real runs against the controller's sshd), the save-point dialogs.
TEST_P(Shots, FileTools)
{
    // A small project tree, with a blank in one folder name to try the quoting. The 30 MB of
    // random data hardly compress, which keeps the backup busy long enough to be pictured while it
    // runs.
    ASSERT_EQ(vc::shell("set -e; cd /velmo/userdata/project; mkdir -p logs 'project/my cell' project/demo;"
                        " echo run > logs/run.log; echo p > 'project/my cell/p.lua';"
                        " head -c 30000000 /dev/urandom > project/demo/blob")
                  .status,
              0);
    for (const char *folder : {"tool/fileBackup", "tool/logExport"})
        QDir().mkpath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(folder));
    // With this answer from the script, the zero calibration asks its question near the end of the
    // test instead of reporting that the version does not support it.
    WindowTest::writeScript("function isSupportFactoryCalibration() return true end\n");
    start("debug");
    // The connect's notices (small screen, controller state) answered as a user would.
    for (const char *notice : {"dlgLowResolution", "ControllerWarn", "IsDisableControl"})
        if (QWidget *w = window->findChild<QWidget *>(QLatin1String(notice)))
            w->close();
    // Accepts the test server's key before the first transfer; a host key that is not accepted
    // would end the connection. trimmed() removes the line end that the file may carry.
    QSsh::HostKeys::setAccepted(QString::fromStdString(vc::readFile(vc::scratch() + "/sshd/host_key.sha256")).trimmed());
    // One folder for the whole test, deleted with its contents at the end. The first backup's
    // archive is needed again by the replace question and by the recovery.
    QTemporaryDir target;
    page("btnBackup");
    btn("btnFileBackup")->click();
    auto *backup = shown<FileBackupWidget>(window.get());
    ASSERT_NE(backup, nullptr);
    // The answer has to be set before the click that asks for a folder. The same goes for
    // FileChooser::answerNext() further down.
    FolderChoice::setNext(target.path());
    click(backup, "btnBakupSelectDir");
    shoot("backup-dialog");
    click(backup, "btnStartBackup");
    shoot("progress-running");
    auto *progress = shown<Widget2ProgressDialog>(window.get());
    ASSERT_NE(progress, nullptr);
    // The confirm button becomes visible only when the job is over, whether it went well or not.
    // The headline checked next tells which.
    ASSERT_TRUE(waitFor([&] { return part(progress, "btnConfirm")->isVisible(); }, 120000));
    EXPECT_EQ(progress->headLabel(), QStringLiteral("success"));
    shoot("progress-done");
    click(progress, "btnConfirm");

    // A second backup into the same folder asks before it replaces the first; kept here.
    btn("btnFileBackup")->click();
    // Clicking the button again opens a new dialog, so the pointer is fetched once more. The
    // question that follows belongs to this dialog and is looked for there, not in the main
    // window.
    backup = shown<FileBackupWidget>(window.get());
    ASSERT_NE(backup, nullptr);
    FolderChoice::setNext(target.path());
    click(backup, "btnBakupSelectDir");
    click(backup, "btnStartBackup");
    auto *question = shown<DlgMsgBox>(backup);
    ASSERT_NE(question, nullptr);
    shoot("backup-replace-question");
    click(question, "btnNo");
    click(backup, "btnClose");

    // The backup under another control version's name: the prompt refuses it.
    const QStringList archives = QDir(target.path()).entryList({QStringLiteral("*.zip")});
    // Exactly one archive also proves that answering no left the first backup alone and wrote no
    // second.
    ASSERT_EQ(archives.size(), 1);
    const QString foreign = target.path() + QLatin1Char('/') +
        QString(archives.first()).replace(CommonData::getCurrentSettingsVersion().control, QStringLiteral("9.9.9.9"));
    ASSERT_TRUE(QFile::copy(target.path() + QLatin1Char('/') + archives.first(), foreign));
    btn("btnFileRecovery")->click();
    auto *recovery = shown<FileRecoveryWidget>(window.get());
    ASSERT_NE(recovery, nullptr);
    FileChooser::answerNext(foreign);
    click(recovery, "btnFileRevoverySelectDir");
    shoot("recovery-dialog");
    click(recovery, "btnFileRecoveryStart");
    auto *prompt = shown<Widget2FileRecoveryTip>(window.get());
    ASSERT_NE(prompt, nullptr);
    shoot("recovery-confirm");
    click(prompt, "btnRecoveryConfirmStart");
    shoot("recovery-refused");

    click(prompt, "btnRecoveryFailConfirm");

    // The log export's dialog as the project listing opens it; an export that cannot pack.
    page("btnSystemTool");
    // Names that are easily shown wrongly: the two dot entries, a blank, an ampersand, which Qt
    // can take for a shortcut mark, and Chinese characters.
    QList<QSsh::SftpFileInfo> listing;
    for (const char *name : {".", "..", "demo", "my cell", "R&D", "焊接_1"}) {
        QSsh::SftpFileInfo fi;
        fi.name = QString::fromUtf8(name);
        fi.type = QSsh::FileTypeDirectory;
        listing << fi;
    }
    // Hands the listing to the slot that takes finished SFTP jobs, as a success with no error
    // text. The dialog therefore opens without a transfer.
    window->slot_cSFtpClientFinishedJob(SystemLogExport_OPT_LISTDIR, listing, true, QString());
    auto *logExport = shown<WidgetSystemLogExport>(window.get());
    ASSERT_NE(logExport, nullptr);
    // Confirmed before a folder is chosen, so the picture shows how the dialog responds. It stays
    // open and is used again below.
    click(logExport, "btnConfirm");
    shoot("logexport-dialog");
    // An archive of the export's name in the folder: the export asks before it replaces it; kept here.
    QFile earlier(SystemFileTools::logArchivePath(target.path(), CommonData::getControllerType().name,
                                                  CommonData::getStrPropertiesCabinetType().name,
                                                  CommonData::getCurrentSettingsVersion().control, QDate::currentDate()));
    // An empty file is enough, because the question depends on the name alone. Closing it makes
    // sure that it exists on disk.
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    FolderChoice::setNext(target.path());
    click(logExport, "btnSelectExportDir");
    click(logExport, "btnConfirm");
    question = shown<DlgMsgBox>(logExport);
    ASSERT_NE(question, nullptr);
    shoot("logexport-replace-question");
    click(question, "btnNo");
    click(logExport, "btnCancel");
    // The tool logs into a folder that holds the service's folder of an earlier export; kept here.
    ASSERT_TRUE(QDir().mkpath(target.path() + QStringLiteral("/PraxaServer")));
    FolderChoice::setNext(target.path());
    window->slot_btnLogExport();
    question = shown<DlgMsgBox>(window.get());
    ASSERT_NE(question, nullptr);
    shoot("toollogs-replace-question");
    click(question, "btnNo");
    // With the log folder gone the export has nothing to pack, which brings about the failure
    // wanted here. The slot is called directly with a project and a folder, past the dialog.
    vc::shell("rm -rf /velmo/userdata/project/logs");
    window->slot_SystemLogExport(QStringLiteral("my cell"), target.path());
    progress = shown<Widget2ProgressDialog>(window.get());
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(waitFor([&] { return part(progress, "btnConfirm")->isVisible(); }, 120000));
    EXPECT_EQ(progress->headLabel(), QStringLiteral("fail"));
    shoot("progress-failed");
    click(progress, "btnConfirm");

    // Export comes first: its round leaves point.json in the folder, and the import round then
    // names that file.
    for (const char *button : {"btnPowerOffPointParamsExport", "btnPowerOffPointParamsImport"}) {
        btn(button)->click();
        auto *dialog = shown<PowerOffPointParamsWidget>(window.get());
        ASSERT_NE(dialog, nullptr);
        if (dialog->mode() == PowerOffPointParamsWidget::ExportMode)
            FolderChoice::setNext(target.path());
        else
            FileChooser::answerNext(target.path() + QStringLiteral("/point.json"));
        click(dialog, "btnBrowse");
        shoot(dialog->mode() == PowerOffPointParamsWidget::ExportMode ? "savepoint-export" : "savepoint-import");
        if (dialog->mode() == PowerOffPointParamsWidget::ExportMode) {
            // A file of the name there: the export asks before it replaces it; kept here.
            QFile earlier(target.path() + QStringLiteral("/point.json"));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.close();
            // Typed without a suffix. The question appears because the export adds .json and so
            // meets the file just created.
            part<QLineEdit>(dialog, "lineFileName")->setText(QStringLiteral("point"));
            click(dialog, "btnStart");
            question = shown<DlgMsgBox>(dialog);
            ASSERT_NE(question, nullptr);
            shoot("savepoint-replace-question");
            click(question, "btnNo");
        }
        click(dialog, "btnClose");
    }
    // The factory functions' boxes.
    btn("btnFactoryZeroPreparation")->click();
    auto *mode = shown<DlgMsgBox>(window.get());
    ASSERT_NE(mode, nullptr);
    shoot("zero-calibration");
    click(mode, "btnNo");
    UiScript confirm(window.get(), 120000);
    // As with the serial numbers, the answer must be waiting before the click, which returns only
    // once the box is closed.
    confirm.then("factory confirmation", showing<DlgMsgBox>(), [&] {
        shoot("factory-confirm");
        click(shown<DlgMsgBox>(window.get()), "btnNo");
    });
    confirm.start();
    btn("btnRecoveryFactory")->click();
    EXPECT_TRUE(confirm.finished()) << confirm.pending();
    // The factory default file without an update server here: the failure and why.
    btn("btnDownloadRecovery")->click();
    // Counts the messages without closing them, since the box still has to be in the picture. They
    // are closed after it.
    EXPECT_EQ(WindowTest::shownMessages(window.get()).size(), 1);
    shoot("factory-download-failed");
    WindowTest::closeMessages(window.get());

    // Removes the tree made at the start, so that the run in the other language begins with the
    // same files.
    vc::shell("rm -rf /velmo/userdata/project/project /velmo/userdata/project/logs");
    EXPECT_EQ(m_count, 17);
}

// Runs both tests in each language. The value picks the style setting in start() and is the prefix
// of the picture's file name, so the two runs do not overwrite each other.
INSTANTIATE_TEST_SUITE_P(Languages, Shots, ::testing::Values("zh", "en"));

} // namespace
