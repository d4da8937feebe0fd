// The one-key upgrade of the main window up to the start request, against a scripted service
// (a recorder on 22002), the simulated control service and the controller's sshd: the start
// rules and prompts, the package files staged per cabinet (checked in the controller's
// folders), the failures that stop a run before anything is posted, the disk and kernel steps
// and the start request's body and reply.
#include "OneKeyTestSupport.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "DlgMsgBox.h"
#include "PackageStore.h"
#include "RoundProgressBar.h"
#include "TipWidget.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <QTest>
#include "HostKeys.h"
#include "MaterialWindow.h"

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

// Both the start and the stop of a run are posted to this path, so count(kFwAndXml) counts either.
// Tests that expect no start therefore check for 0, and the interrupt test has to read the body to
// tell that its single post is the stop.
const char kFwAndXml[] = "/update/Halm/fwAndXml";
const char kStatus[] = "/update/Halm/status";
const char kPartition[] = "/update/checkPartitionOccupancy";

// A Tarn162 package from the catalogue (control V3.5.8.2) with a file for every board.
Package tarn162Package(const QStringList &files = {})
{
    return {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3\nterminalIO=2.1.0.4", withEveryBoard(files, "Tarn162"),
            "Halm_update_3.5.8.2", {"bin.tar.gz", "afterUpdate.sh"}};
}

// Adds what the tests below share: waiting for the end of a run, dropping the window between table
// rows, and changing the Lua script. Most tests follow one order: describe the controller, script
// the service, offer the package, connect, choose, clear the recorded requests, then click.
class OneKeyFlow : public OneKeyFixture {
protected:
    // The window reached its end: success (OK shown) or a stop (close shown).
    // A bound for a busy machine: a download, an unpack and the copies to the controller.
    bool runEnded(int ms = 120000)
    {
        // True for a success and for a stop alike, so a caller must still check which of the two
        // buttons is shown. A run refused before the window opens, or one that hides it again,
        // never satisfies this and costs the full timeout.
        return waitFor([&] { return oneKey()->isVisible() && (shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose")); }, ms);
    }
    void rebuild()
    {
        // After the reset there is no window until the setup steps that follow have made a new
        // one, and pointers to its children are dead. Objects waiting on deleteLater are destroyed
        // here explicitly, because a plain test body does not return to an event loop that would
        // do it, and they would live on into the next row.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void script(const QByteArray &lua)
    {
        // The interpreter is stopped before the file changes, so that the script of the previous
        // row does not go on answering. An empty text removes the file, which leaves the decision
        // to the built-in rules.
        CLuaApi::getInstance()->stopLua();
        if (lua.isEmpty())
            removeScript();
        else
            writeScript(lua);
    }
};

// The rows follow the gates in the order in which the click passes them: the script or the
// built-in rule, then the log partition, then the project state. The number of partition checks
// shows which gate refused: 0 for a rule, 1 for a running project, which is looked at only after
// the partition answered.
TEST_F(OneKeyFlow, StartRulesPromptsAndChecks)
{
    // An empty prjState does not stand for a state: it makes the simulator close the connection
    // when the state is asked. An empty message means that no box may appear at all.
    struct Case {
        const char *what;
        QByteArray lua;
        QString control;  // installed control version
        QString prjState;
        QStringList faults;
        bool packagePresent;
        QString message;  // refusal shown
        int partitionChecks;
        bool windowShown;
    } cases[] = {
        {"the script refuses with its reason", "function isCanUpgrade() return false, '脚本不允许' end\n", "3.5.6.0", "stopped",
         {}, false, "脚本不允许", 0, false},
        {"the script refuses without a reason", "function isCanUpgrade() return false end\n", "3.5.6.0", "stopped", {}, false,
         "V3.5.2.4以下不允许升级", 0, false},
        {"a built-in rule refuses", "", "V4.5.0.0", "stopped", {}, false, "V4禁止回退至V3", 0, false},
        {"a running project", "", "3.5.6.0", "running", {}, false, "当前设备处于工程运行状态或报警不适合升级", 1, false},
        {"the controller does not answer the state", "", "3.5.6.0", "", {}, false, "当前设备处于工程运行状态或报警不适合升级", 1,
         false},
        {"the script allows, package absent and offline: the tip", "function isCanUpgrade() return true end\n", "3.5.6.0",
         "stopped", {}, false, "", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        script(c.lua);
        controllerOf("Tarn162", "Halm5", c.control, "4.1.0.0");
        controller(QStringLiteral(R"({"exchange": {"prjState": "%1"}})").arg(c.prjState));
        serve(c.faults);
        offer(tarn162Package());
        connectController();
        // The fault is set after connecting, so that the connection itself succeeds and only the
        // later question about the project state fails. It stays until clearFaults at the end of
        // the pass.
        if (c.prjState.isEmpty())
            sim.fault(R"({"path": "/protocol/exchange", "close": true, "times": -1})");
        // The package is chosen while its folder still exists and the folder is deleted
        // afterwards. That gives a chosen package which is absent on disk, so the run has to try a
        // download.
        choosePackage(tarn162Package());
        if (!c.packagePresent)
            QDir(PackageStore::packageDir("3.5", "Halm3.5.8.2")).removeRecursively();
        // Connecting and choosing talk to the service as well. Clearing here makes the counts
        // below cover the click alone.
        service.clearRequests();
        clickUpgrade();
        EXPECT_EQ(messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(count(kPartition), c.partitionChecks);
        EXPECT_EQ(oneKey()->isVisible(), c.windowShown);
        EXPECT_EQ(count(kFwAndXml), 0);
        // Only the last row comes here. With no probe configured the desk counts as offline, so
        // the window opens, the download row fails at once and the tip appears in the same click,
        // without waiting.
        if (c.windowShown) {
            TipWidget *tip = window->findChild<TipWidget *>();
            ASSERT_NE(tip, nullptr);
            EXPECT_TRUE(tip->isVisible());
            EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件失败！"));
            EXPECT_TRUE(shownIn(oneKey(), "btnDownClose") && shownIn(oneKey(), "btnExportLog"));
            child<QPushButton>(tip, "btnConfirm")->click();
        }
        // The faults belong to the simulator and not to the window, so rebuild() does not lift
        // them. Left in place, the closed exchange would spoil the next row.
        sim.clearFaults();
    }
}

// The same absent package is tried twice, once with its archive on the update server and once
// without. In contrast to the offline tip, the desk tries the download itself here, and a failed
// one must stop the run before the disk check.
TEST_F(OneKeyFlow, AnAbsentPackageIsDownloadedWhileOnlineThenStaged)
{
    // Online: the probe reaches the update server, which offers the package's archive.
    writeConfig({"[Network]", "internetProbeUrl=http://127.0.0.1:22080/probe.txt"});
    // The probe file lies on the local update server, so being online does not depend on the
    // machine's real network.
    DeskTest::writeFile(UpgradeTest::serverRoot() + "/probe.txt", "reached\n");
    UpgradeTest::placeZLibWrap(UpgradeTest::Library::Present);
    const Package package = tarn162Package();
    // For this package the path under the release folder is 3.5/Halm3.5.8.2.zip: the family is the
    // folder and the package name the file.
    const QString archive = UpgradeTest::serverRoot() + UpgradeTest::kRelease + package.family + "/" + package.name + ".zip";
    for (const bool published : {true, false}) {
        SCOPED_TRACE(published ? "the archive is there" : "the archive is missing");
        rebuild();
        controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
        serve();
        offer(package);
        // offer() has filled this folder. It must be packed into the archive before it is removed
        // below, since it is the only source of the archive's content. The archive of the previous
        // pass is deleted first, so that the second pass really finds none.
        const QString local = PackageStore::packageDir(package.family, package.name);
        QFile::remove(archive);
        if (published) {
            ASSERT_TRUE(UpgradeTest::packFolder(local, archive));
        }
        QDir(local).removeRecursively();
        connectController();
        // Calling the slot directly makes the desk probe now, so that it knows it is online before
        // the click decides between a download and the tip.
        window->slot_isOnline();
        choosePackage(package);
        service.clearRequests();
        clickUpgrade();
        // Read right after the click, while the download is still under way. It shows that the
        // click returns without waiting for the archive.
        EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件中..."));
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(window->findChild<TipWidget *>(), nullptr) << "no tip while online";
        if (published) {
            EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
            EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件成功！"));
            // The names are compared in sorted order, because the package lists them in an order
            // that says nothing about how they arrive.
            QStringList files = package.files;
            files.sort();
            EXPECT_EQ(controllerFiles("/tmp/tUpdate/slave"), files);
            EXPECT_EQ(count(kFwAndXml), 1);
        } else {
            // The archive cannot be fetched, so the run ends at its first row with the close and
            // log buttons, and neither the disk check nor the start is asked for.
            EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件失败！"));
            EXPECT_TRUE(shownIn(oneKey(), "btnDownClose") && shownIn(oneKey(), "btnExportLog"));
            EXPECT_EQ(count("/update/diskCheck"), 0);
            EXPECT_EQ(count(kFwAndXml), 0);
        }
    }
}

// Two things are tested on one slow download: progress is visible while it runs, and losing the
// controller halfway does not waste it. The run then stops with the package kept on this computer,
// and the menu must list it as downloaded after reconnecting.
TEST_F(OneKeyFlow, APackageDownloadedSlowlyMovesTheRingAndOutlivesALostController)
{
    // The setup for being online is the same as in the test before. It comes first because the
    // probe must be answerable when slot_isOnline is called.
    writeConfig({"[Network]", "internetProbeUrl=http://127.0.0.1:22080/probe.txt"});
    DeskTest::writeFile(UpgradeTest::serverRoot() + "/probe.txt", "reached\n");
    UpgradeTest::placeZLibWrap(UpgradeTest::Library::Present);
    // About 5 KiB that do not compress, sent at 1 KiB/s.
    Package package = tarn162Package();
    // 2048 bytes are filled as 512 words of 4 bytes. The fixed seed gives the same bytes in each
    // run, so the size of the archive and the time it takes do not vary.
    QByteArray noise(2048, '\0');
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    package.images << qMakePair(QStringLiteral("notes.bin"), noise);
    const QString local = PackageStore::packageDir(package.family, package.name);
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    serve();
    offer(package);
    const QString path = UpgradeTest::kRelease + package.family + "/" + package.name + ".zip";
    const QString archive = UpgradeTest::serverRoot() + path;
    QFile::remove(archive);
    // The folder is packed before it is deleted, because the archive is made from it. From here on
    // the package exists only on the update server.
    ASSERT_TRUE(UpgradeTest::packFolder(local, archive));
    QDir(local).removeRecursively();
    // A second control connection, to the update server and not to the controller. Clearing in the
    // destructor lifts the slow rate even when an ASSERT leaves the test early; otherwise later
    // downloads would crawl as well.
    struct Server : ctrlsim::Control {
        Server() : ctrlsim::Control(22180) {}
        ~Server() { clearFaults(); }
    } server;
    // At 1 KiB/s the archive takes about five seconds. That leaves time to lose the controller and
    // to see the ring move, and stays far below the 120 seconds waited for.
    server.fault(QStringLiteral(R"({"path": "%1", "rateKiBps": 1})").arg(path).toStdString());
    connectController();
    window->slot_isOnline();
    choosePackage(package);
    service.clearRequests();
    clickUpgrade();
    ASSERT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件中..."));

    // The cabinet goes off while the package arrives: the search loses the controller, which
    // clears the chosen package.
    sim.fault(R"({"path": "/connection/state", "close": true, "times": -1})");
    // The search is started by hand, so that the loss is noticed at a known moment. The next check
    // confirms it: isConnected is -1 only if the desk has really given the controller up.
    window->slot_searchDevice();
    ASSERT_EQ(child<QPushButton>(window.get(), "btnConnect")->property("isConnected").toInt(), -1);
    // A guard on the timing: if the download had already ended, the rest would pass or fail for
    // the wrong reason, so the test stops here with a message that says so.
    ASSERT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件中...")) << "the package came before the controller went";
    auto *ring = oneKey()->findChild<RoundProgressBar *>(QStringLiteral("roundProgressBar"));
    ASSERT_NE(ring, nullptr);
    bool ringMoved = false;
    QSet<QString> shares;  // the line under the ring, as the download goes on
    // The wait also takes samples: on each poll it notes the ring and the text under it, and ends
    // when the download row changes. The final state alone would not show that anything moved in
    // between.
    ASSERT_TRUE(waitFor(
        [&] {
            // Read once per poll and used for all three decisions. A ring that only jumps after
            // the download has ended must not count as movement.
            const bool downloading = rowText("labelDownloadFirmware") == QStringLiteral("下载固件中...");
            ringMoved = ringMoved || (downloading && ring->getValue() > 0);
            if (downloading)
                shares.insert(rowText("labelAllUpgradeStatus"));
            return !downloading;
        },
        120000));
    EXPECT_TRUE(ringMoved) << "the ring stayed at " << ring->getValue() << " while the package downloaded";
    const bool shareShown = std::any_of(shares.begin(), shares.end(), [](const QString &line) {
        // Accepts 1 to 99 without a leading zero, for example "下载固件中... 37%". 0% and 100% do not
        // match, so one share from the middle of the download must have been shown.
        static const QRegularExpression share(QStringLiteral("^下载固件中\\.\\.\\. ([1-9][0-9]?)%$"));
        return share.match(line).hasMatch();
    });
    EXPECT_TRUE(shareShown) << "the line under the ring showed " << QStringList(shares.values()).join(" | ").toStdString();

    // The package arrived whole and is kept; nothing went to the controller.
    ASSERT_TRUE(runEnded());
    // The download row reports success although the run ends as a stop: the package is complete,
    // and only the connection is missing. The other two labels must say both things.
    EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件成功！"));
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("与控制器的连接已断开"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("升级包已下载并保留，请重新连接控制器后再进行一键升级"));
    EXPECT_TRUE(shownIn(oneKey(), "btnDownClose"));
    EXPECT_FALSE(shownIn(oneKey(), "btnOK"));
    EXPECT_TRUE(QFileInfo(local + "/" + package.name + "upgrade.ini").isFile());
    EXPECT_FALSE(QFile::exists(PackageStore::archiveFile(package.family, package.name)));
    EXPECT_EQ(count("/update/diskCheck"), 0);
    EXPECT_EQ(count(kFwAndXml), 0);
    EXPECT_EQ(controllerFiles("/tmp/tUpdate/slave"), QStringList());
    child<QPushButton>(oneKey(), "btnDownClose")->click();

    // Back again: the menu lists the package as downloaded.
    sim.clearFaults();
    // The lost connection had cleared the choice, so the menu is filled anew after reconnecting.
    // hasPackage must then come from what lies on the disk.
    connectController();
    window->searchMenuItems();
    QAction *item = nullptr;
    // The catalogue has two levels: a submenu titled with the family, here "3.5", and in it one
    // entry for each package name. Entries without a submenu are skipped.
    for (QAction *family : window->findChild<QMenu *>(QStringLiteral("catalogueMenu"))->actions())
        if (family->menu() && family->menu()->title() == package.family)
            for (QAction *a : family->menu()->actions())
                if (a->text() == package.name)
                    item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->property("hasPackage").toBool());
}

// The prompts that can stand between the click and the run, one after another. Up to the rebuild
// near the end a single window is used, and the pointer to its busy prompt is kept throughout, so
// this part relies on the window reusing that prompt. After the rebuild the pointer must not be
// touched.
TEST_F(OneKeyFlow, LogBusyAndElectronicSkinPrompts)
{
    // A busy log partition: the prompt stays while it is busy and lets the run go on once idle.
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // Two busy answers, then the partition is idle. The click uses the first, the first OK the
    // second, and the second OK finds it idle, which makes the 3 checks expected below.
    serve({reply(kPartition, R"({"result":"busy"})", 2)});
    offer(tarn162Package());
    connectController();
    choosePackage(tarn162Package());
    // Without the local package the run fails at its download as soon as it opens. That is enough
    // here, since only the opening of the window matters, and it avoids the copies.
    QDir(PackageStore::packageDir("3.5", "Halm3.5.8.2")).removeRecursively();
    service.clearRequests();
    clickUpgrade();
    auto *busy = window->findChild<IsControlLogBusyWidget *>();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_FALSE(oneKey()->isVisible());
    child<QPushButton>(busy, "btnConfirm")->click();
    EXPECT_TRUE(busy->isVisible()) << "still busy";
    EXPECT_FALSE(oneKey()->isVisible());
    child<QPushButton>(busy, "btnConfirm")->click();
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(oneKey()->isVisible());
    EXPECT_EQ(count(kPartition), 3);
    // The tip and the stopped window are closed before the next click, so that the next section
    // starts from the main window alone.
    child<QPushButton>(window->findChild<TipWidget *>(), "btnConfirm")->click();
    child<QPushButton>(oneKey(), "btnDownClose")->click();
    // Cancel: nothing more is asked.
    serve({reply(kPartition, R"({"result":"busy"})", 1)});
    clickUpgrade();
    child<QPushButton>(busy, "btnCancel")->click();
    EXPECT_FALSE(busy->isVisible());
    // The count is 1 although 3 checks were seen above: serve() starts the record anew. The single
    // check is the one of the click, and Cancel adds none.
    EXPECT_EQ(count(kPartition), 1);
    EXPECT_FALSE(oneKey()->isVisible());

    // The service's look over the processes ran out of time: the prompt says why no process, or
    // maybe not every one, is named, and OK checks again; a later answer without the field says
    // nothing of it.
    serve({reply(kPartition, R"({"result":"busy","holders":[],"lookUnfinished":true})"),
           reply(kPartition, R"({"result":"busy","holders":[{"pid":2417,"start":981234,"uid":65534,"user":"nobody",
                                 "command":"sleep 600","parent":1}],"lookUnfinished":true})"),
           reply(kPartition, R"({"result":"busy"})")});
    clickUpgrade();
    auto *note = child<QLabel>(busy, "labelNote");
    // Each entry is what the prompt shows before its OK is pressed. The first comes from the click
    // and the others from the OK before them. listed covers the process list and the button to end
    // processes, which must appear and vanish together.
    const struct {
        bool listed;
        QString note;
    } looks[] = {
        {false, QStringLiteral("控制器未能在限定时间内查看完它的所有进程（例如进程很多且打开的文件很多），"
                               "因此无法列出使用日志分区的进程。请稍后点击确定重新检查")},
        {true, QStringLiteral("控制器未能在限定时间内查看完它的所有进程，可能还有未列出的进程在使用日志分区")},
        {false, QStringLiteral("未能查明使用日志分区的进程，请稍后点击确定重新检查")},
    };
    for (const auto &look : looks) {
        ASSERT_TRUE(busy->isVisible()) << look.note.toStdString();
        EXPECT_EQ(note->text(), look.note);
        // isHidden tells whether the widget itself was hidden, whatever its parents do. isVisible
        // would also be false for a widget whose window is not on the screen.
        EXPECT_EQ(!child<QLabel>(busy, "labelHolders")->isHidden(), look.listed) << look.note.toStdString();
        EXPECT_EQ(!child<QPushButton>(busy, "btnEndProcesses")->isHidden(), look.listed) << look.note.toStdString();
        child<QPushButton>(busy, "btnConfirm")->click();
    }
    // One check from the click and three from the OKs. The fourth has no scripted answer left, so
    // the partition counts as idle and the prompt closes.
    EXPECT_EQ(count(kPartition), 4) << "the last OK found the partition idle";
    EXPECT_FALSE(busy->isVisible());
    child<QPushButton>(window->findChild<TipWidget *>(), "btnConfirm")->click();
    child<QPushButton>(oneKey(), "btnDownClose")->click();

    // The service cannot check (its script failed, or no answer): the user is told so, at once
    // or after the prompt, and is not asked to close a log that is not the cause.
    const struct {
        QString fault, shown;
    } failures[] = {
        {reply(kPartition, R"({"result":"run operatePO.sh check errror."})"),
         QStringLiteral("无法检查控制器的日志分区：run operatePO.sh check errror.")},
        {drop(kPartition), QStringLiteral("连接控制器服务失败，请断开重连")},
    };
    for (const auto &f : failures) {
        for (const bool afterPrompt : {false, true}) {
            SCOPED_TRACE(f.shown.toStdString() + (afterPrompt ? " after the prompt" : ""));
            QStringList faults{f.fault};
            // Put in front, the busy answer opens the prompt, and the failure then meets the check
            // that OK starts.
            if (afterPrompt)
                faults.prepend(reply(kPartition, R"({"result":"busy"})"));
            serve(faults);
            clickUpgrade();
            if (afterPrompt) {
                ASSERT_TRUE(busy->isVisible());
                child<QPushButton>(busy, "btnConfirm")->click();
            }
            EXPECT_FALSE(busy->isVisible());
            EXPECT_FALSE(oneKey()->isVisible());
            // The message box breaks its lines at spaces.
            EXPECT_EQ(WindowTest::shownMessages(window.get()).join(QLatin1Char('|')).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                      f.shown);
            // Closed in each pass, because the next one reads whatever messages are shown and
            // would otherwise find this text too.
            WindowTest::closeMessages(window.get());
        }
    }

    // Below 3.5.3.0 the old electronic skin is asked about; confirmed, the run goes on without
    // the partition check.
    rebuild();
    controllerOf("Tarn162", "Halm5", "3.5.2.9", "4.1.0.0");
    serve();
    offer(tarn162Package());
    connectController();
    choosePackage(tarn162Package());
    QDir(PackageStore::packageDir("3.5", "Halm3.5.8.2")).removeRecursively();
    service.clearRequests();
    // Cancel comes first: it must leave the window able to ask again on the next click. Confirm
    // then opens the run, which is what the check after the loop sees.
    for (const char *answer : {"btnCancel", "btnConfirm"}) {
        clickUpgrade();
        auto *skin = window->findChild<UpgradeIsOldElectronicSkinWidget *>();
        ASSERT_NE(skin, nullptr);
        child<QPushButton>(skin, answer)->click();
        // Delivers the pending deletion of the answered prompt. Until then findChild would still
        // find the old one, and the second click could be tested against it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->findChild<UpgradeIsOldElectronicSkinWidget *>(), nullptr);
    }
    EXPECT_TRUE(oneKey()->isVisible());
    EXPECT_EQ(count(kPartition), 0);
}

// Full runs against different cabinets, each comparing what lies in the controller's three folders
// with what should have been chosen from the package. The packages hold more files than belong on
// the cabinet, so a wrong choice shows as a surplus name and not only as a missing one.
TEST_F(OneKeyFlow, PackageFilesStagedPerCabinet)
{
    // In the Tarn162 row four images are added to the board files, and only
    // Halm_Servo_ST_XML_3.0.0.bin may arrive. In the Tarn262 row three are added and only the RX
    // XML file stays, while of the two control archives only update.tar.gz is copied. When adding
    // a row, include files that must be left out.
    struct Case {
        const char *what;
        // The installed versions matter as much as the cabinet: together with its type they decide
        // which of several similar images is taken. control is a version here, while control2
        // below lists the files expected in the control folder.
        const char *cabinet, *type, *control, *servo1, *terminal;
        QByteArray lua;
        QString kernelReply;
        Package package;
        QStringList slave, control2, kernel;
        QString kernelCheckBody;  // empty: no check asked
    } cases[] = {
        {"Tarn162", "Tarn162", "Halm5", "3.5.6.0", "4.1.0.0", "2.5.0.0", "", R"({"result":"different"})",
         tarn162Package({"Halm5_Servo_ST_FOE_V3_v3.3.1.3.bin", "Halm_TerminalIO_RX_FOE_v2.2.efw", "Halm_Servo_ST_XML_3.0.0.bin",
                         "Halm_Servo_ST_XML_2.0.0.bin"}),
         withEveryBoard({"Halm_Servo_ST_XML_3.0.0.bin"}, "Tarn162"),
         {"afterUpdate.sh", "bin.tar.gz"}, {"kernel0804.tar.gz"}, R"({"cabVersion":"V1"})"},
        {"Tarn262", "Tarn262", "Halm12A", "4.5.0.0", "6.1.0.0", "6.1.0.0", "", "",
         {"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0\nRXServo=6.2.0.0", 
          withEveryBoard({"Halm_Servo_ST_FOE_v4.1.bin", "Halm_Servo_RX_XML_V2.bin", "Halm20_TerminalIO_RX_FOE_v6.2.efw"},
                         "Tarn262"),
          "Halm_x86_64_update_4.5.1.0", {"update.tar.gz", "bin.tar.gz"}},
         withEveryBoard({"Halm_Servo_RX_XML_V2.bin"}, "Tarn262"),
         {"update.tar.gz"}, {}, ""},
        {"TarnBOX", "TarnBOX", "Halm5", "3.5.6.0", "5.0.0.0", "6.0.0.0", "", R"({"result":"same"})",
         {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nRXServo=5.2.0.0",
          withEveryBoard({"SVX_Servo_XML_V2.bin", "Svx_Servo_XML_V2.bin"}, "TarnBOX"),
          "Halm_update_3.5.8.2", {"bin.tar.gz", "afterUpdate.sh"}},
         withEveryBoard({"SVX_Servo_XML_V2.bin"}, "TarnBOX"),
         {"afterUpdate.sh", "bin.tar.gz"}, {}, R"({"cabVersion":"V1"})"},
        {"Orvik Jet6", "Orvik Jet6", "Orvik Jet6", "4.5.0.0", "2.1.0.0", "1.0.0.0", "", "",
         {"4.5", "JetD64.5.1.0", "mainControl=V4.5.1.0\nJetD6ServoV2=2.2.0.0",
          withEveryBoard({"Tesk6_Servo_RX_FOE_V3_v3.1.efw", "Tesk6_Servo_XML_V2.bin"}, "Orvik Jet6"),
          "Halm_x86_64_update_4.5.1.0", {"update.tar.gz", "python_env.tar.gz"}},
         withEveryBoard({"Tesk6_Servo_XML_V2.bin"}, "Orvik Jet6"),
         {"python_env.tar.gz", "update.tar.gz"}, {}, ""},
        {"Tarn262 with the script's choice", "Tarn262", "Halm12A", "4.5.0.0", "6.1.0.0", "6.1.0.0",
         "function isFileNeedCopyToController(name) if string.find(name, 'unused') then return false end "
         "if string.find(name, 'ST_FOE') then return true end return nil end\n"
         "function getControllerUpdateFiles() return 'update.tar.gz', 'extra/run.sh', '../../../outside.bin' end\n",
         "",
         {"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0\nRXServo=6.2.0.0",
          withEveryBoard({"Halm_Servo_ST_FOE_v4.1.bin", "HalmV2_FeedBack_unused.bin"}, "Tarn262"), "Halm_x86_64_update_4.5.1.0",
          {"update.tar.gz", "extra/run.sh"}},
         withEveryBoard({"Halm_Servo_ST_FOE_v4.1.bin"}, "Tarn262"), {"run.sh", "update.tar.gz"}, {}, ""},
    };
    // In the row with a script, false leaves a file out, true takes it, and nil leaves it to the
    // built-in choice. So Halm_Servo_ST_FOE_v4.1.bin arrives here although the plain Tarn262 row
    // leaves it out. Of the three control files the script names, the one whose path climbs out of
    // the package folder must not arrive.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        script(c.lua);
        controllerOf(c.cabinet, c.type, c.control, c.servo1);
        controller(QStringLiteral(R"({"versions": {"terminal": "%1"}})").arg(c.terminal));
        // The answer is scripted without a limit, since the version may be asked more than once in
        // a run. Rows without a reply expect no question at all.
        serve(c.kernelReply.isEmpty() ? QStringList() : QStringList{reply("/update/checkKernelVersion", c.kernelReply, -1)});
        // The offered images contain their own names as content. The comparison after the run
        // relies on this to see that a file arrived whole and under the right name.
        offer(c.package);
        connectController();
        // What an earlier run left: the slave and kernel folders are emptied, the control folder is not.
        QDir(QStringLiteral("/tmp/tUpdate/control")).removeRecursively();
        // One old file in each folder. old.bin and old.tar.gz must be gone after the run, while
        // kept.txt must survive and is therefore added to the expected control files below.
        for (const char *stale : {"/tmp/tUpdate/slave/old.bin", "/tmp/tUpdate/kernel/old.tar.gz", "/tmp/tUpdate/control/kept.txt"})
            DeskTest::writeFile(stale, "old");
        choosePackage(c.package);
        service.clearRequests();
        clickUpgrade();
        ASSERT_TRUE(runEnded());
        EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
        QStringList slave = c.slave;
        slave.sort();
        EXPECT_EQ(controllerFiles("/tmp/tUpdate/slave"), slave);
        QStringList control = c.control2;
        control << "kept.txt";
        control.sort();
        QStringList seenControl;
        for (const QString &f : controllerFiles("/tmp/tUpdate/control"))
            seenControl << QFileInfo(f).fileName();
        seenControl.sort();
        EXPECT_EQ(seenControl, control);
        EXPECT_EQ(controllerFiles("/tmp/tUpdate/kernel"), c.kernel);
        // Each file arrives whole.
        for (const QString &f : c.slave)
            EXPECT_EQ(DeskTest::readFile("/tmp/tUpdate/slave/" + f), f.toUtf8()) << f;
        // The two rows that ask differ in the answer: "different" brings kernel0804.tar.gz into
        // the kernel folder, and "same" leaves that folder empty. The old archive must be gone
        // either way.
        const auto checks = requestsOf("/update/checkKernelVersion");
        if (c.kernelCheckBody.isEmpty()) {
            EXPECT_TRUE(checks.empty());
        } else {
            // Only the first question is compared, and as parsed JSON, so spacing and the order of
            // the keys do not matter.
            ASSERT_FALSE(checks.empty());
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(checks.front().body)),
                      QJsonDocument::fromJson(c.kernelCheckBody.toUtf8()));
        }
        EXPECT_EQ(count(kFwAndXml), 1);
    }
}

} // namespace

namespace {

// Each row breaks the run at another point between the click and the disk check. The window must
// end with the failed download row and a warning that names the cause, and neither the disk check
// nor the start may be asked for.
TEST_F(OneKeyFlow, FailuresBeforeTheStartPostNothing)
{
    // The warning is what the user reads first; the cause, if given, must occur somewhere in it as
    // well. It is kept apart because the tools put their own words between the two, which the test
    // does not fix.
    struct Case {
        const char *what;
        QStringList faults;
        Package package;
        const char *cabinet, *type, *control;
        std::function<void()> before;  // after the connect
        QString warning;               // the whole warning, or its start when the cause follows
        QString cause;                 // what the failed copy or command said, after the message
    } cases[] = {
        {"controller folders out of bounds", {protocolVersion("/tmp/tUpdate/../../etc/x/")}, tarn162Package(), "Tarn162", "Halm5",
         "3.5.6.0", [] {}, "控制器的升级目录不正确，无法升级", ""},
        {"the folder command fails", {}, tarn162Package(), "Tarn162", "Halm5", "3.5.6.0",
         [] {
             // The simulated controller works on this machine's own file system. A plain file in
             // the place of the folder therefore makes the command that creates the folders fail,
             // with the path in its error text.
             QDir(QStringLiteral("/tmp/tUpdate")).removeRecursively();
             DeskTest::writeFile(QStringLiteral("/tmp/tUpdate"), "a file where the folders go");
         },
         "固件导入控制柜失败！ 文件传输失败\nplink: ", "/tmp/tUpdate"},
        {"a copy fails",
         {},
         {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", withEveryBoard({}, "Tarn162"), "Halm_update_3.5.8.2", {"bin.tar.gz"}},
         "Tarn162", "Halm5", "3.5.6.0", [] {}, "固件导入控制柜失败！ 文件传输失败\n",
         " upgradeFiles/3.5/Halm3.5.8.2/Halm_update_3.5.8.2/src/afterUpdate.sh: No such file or directory"},
        // The service would write the boards before the feedback board and then stop.
        {"a board without its file",
         {},
         {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2",
          withEveryBoard({}, "Tarn162").filter(QRegularExpression(QStringLiteral("^(?!Halm_FeedBack)"))), "Halm_update_3.5.8.2",
          {"bin.tar.gz", "afterUpdate.sh"}},
         "Tarn162", "Halm5", "3.5.6.0", [] {},
         "<font color=\"#CE4949\">28679 升级包中没有匹配该板卡的文件</font><br/><font color=\"#2D3440\">解决方案: 确认升级包与机型匹配</font>",
         ""},
        {"no host key accepted", {}, tarn162Package(), "Tarn162", "Halm5", "3.5.6.0", [] { QSsh::HostKeys::setAccepted(QString()); },
         "固件导入控制柜失败！ 文件传输失败\nplink: no accepted host key of ", ""},
        {"nothing to stage", {}, {"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0", {}, "", {}}, "Tarn262", "Halm12A", "4.5.0.0",
         [] {}, "固件导入控制柜失败！ 升级包中没有需要导入的文件", ""},
        // Asked again before staging: a run may have begun while the package was on its way (idle
        // when connecting and at the start).
        {"an upgrade begun since the start", {toolStatus("idle", 2), toolStatus("allUpdate")}, tarn162Package(), "Tarn162",
         "Halm5", "3.5.6.0", [] {}, "控制器正在进行升级，请等待其结束后再进行一键升级", ""},
    };
    // before() runs once connected and before the package is chosen. The row without an accepted
    // host key depends on this: connecting must still succeed, and only the later copies may miss
    // the key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        // Takes away the plain file that the folder row leaves behind; without this the folders
        // could not be made again. When /tmp/tUpdate is a folder, the call fails without effect.
        QFile::remove(QStringLiteral("/tmp/tUpdate"));
        QDir(QStringLiteral("/tmp/tUpdate/slave")).removeRecursively();
        // A marker for what was there before the run. A run that stops before it touches the
        // controller must leave it as it is, with nothing beside it.
        DeskTest::writeFile(QStringLiteral("/tmp/tUpdate/slave/keep.bin"), "kept");
        QDir().mkpath(QStringLiteral("/tmp/tUpdate/control"));
        controllerOf(c.cabinet, c.type, c.control, "4.1.0.0");
        serve(c.faults);
        offer(c.package);
        // An ASSERT inside a helper leaves only that helper. The wrapper ends the test as well, so
        // that a failed connection is not reported later as a wrong warning.
        ASSERT_NO_FATAL_FAILURE(connectController());
        c.before();
        ASSERT_NO_FATAL_FAILURE(choosePackage(c.package));
        service.clearRequests();
        ASSERT_NO_FATAL_FAILURE(clickUpgrade());
        ASSERT_TRUE(runEnded()) << "window shown: " << oneKey()->isVisible() << ", messages: " << messages().join(" | ").toStdString();
        EXPECT_EQ(rowText("labelDownloadFirmware"), QStringLiteral("下载固件失败！"));
        const QString warning = rowText("labelWarningStatus");
        // The exact comparison is made only when the warning is complete. A text that ends in a
        // space, such as "plink: no accepted host key of ", is followed by a name that the test
        // does not fix, so there only the beginning counts.
        if (c.cause.isEmpty() && !c.warning.endsWith(QLatin1Char(' '))) {
            EXPECT_EQ(warning, c.warning);
        }
        EXPECT_TRUE(warning.startsWith(c.warning)) << warning;
        // An empty cause is contained in any text, so this holds by itself in the rows that name
        // none.
        EXPECT_TRUE(warning.contains(c.cause)) << warning;
        EXPECT_TRUE(shownIn(oneKey(), "btnExportLog"));
        EXPECT_EQ(count("/update/diskCheck"), 0);
        EXPECT_EQ(count(kFwAndXml), 0);
        // Only these three rows stop before the first command that changes the controller. A
        // failed copy, for example, comes later, when the slave folder may already have been
        // emptied, so the marker proves nothing there.
        if (QString(c.what) == "controller folders out of bounds" || QString(c.what) == "a board without its file"
            || QString(c.what) == "an upgrade begun since the start") {
            EXPECT_EQ(DeskTest::readFile(QStringLiteral("/tmp/tUpdate/slave/keep.bin")), QByteArray("kept")) << "nothing removed";
            EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), QStringList{QStringLiteral("keep.bin")}) << "nothing copied";
            // The last look at the service comes after the kernel's version was asked (a query).
            const bool kernelAsked = QString(c.what) == "an upgrade begun since the start";
            // The kernel's version is asked with a POST although it changes nothing, so it is
            // passed over in the one row that gets that far. Any other POST would mean that the
            // run had begun to act.
            for (const ctrlsim::Request &r : service.requests())
                if (!kernelAsked || r.path != "/update/checkKernelVersion") {
                    EXPECT_NE(r.method, "POST") << "nothing posted: " << r.path;
                }
        }
    }
    QFile::remove(QStringLiteral("/tmp/tUpdate"));
}

// A service that holds a finished slot has upgraded boards since it started, and its engine
// skips those: a new run is refused until the cabinet is restarted, before anything is staged or
// posted. A run still going on the controller (started by another PraxaDesk, or before this one
// was opened), with a slot at work or none yet, is what the refusal names then; so is a service
// that does not answer. A failed run's slots do not stop it.
TEST_F(OneKeyFlow, ANewRunNeedsAnIdleServiceThatFinishedNothingSinceItsStart)
{
    // The three refusals are kept apart because each asks something else of the user: restart the
    // cabinet, wait, or reconnect.
    const QString restart = QStringLiteral("控制柜升级后尚未重启，请先重启控制柜，再进行一键升级");
    const QString running = QStringLiteral("控制器正在进行升级，请等待其结束后再进行一键升级");
    const QString silent = QStringLiteral("连接控制器服务失败，请断开重连");
    // Twelve firmware slots and nine XML slots, none of them begun. In the rows below 1 is a slot
    // at work, 2 a finished one and -1 a failed one; with(all(0, 12), 1, 2), for example, sets the
    // slot at index 1 to finished.
    const QString fresh = status(all(0, 12), all(0, 9));
    // statusReads tells which question settled the matter. It is 0 when /tool/status already names
    // a run or gives no answer, and 1 when the slots had to be read. A slot at work outweighs
    // finished ones: with slot 0 at 2 and slot 7 at 1 the refusal speaks of a running upgrade, not
    // of a restart.
    const struct {
        const char *what;
        QStringList faults;
        QString message;  // empty: the run goes on
        int statusReads;
    } cases[] = {
        {"a firmware slot finished", {status(with(all(0, 12), 1, 2), all(0, 9))}, restart, 1},
        {"an XML slot finished after a failed run", {status(all(-1, 12), with(all(-1, 9), 8, 2))}, restart, 1},
        {"every slot finished", {status(all(2, 12), all(2, 9))}, restart, 1},
        {"a run at a joint after finished boards", {status(with(with(all(0, 12), 0, 2), 7, 1), with(all(2, 9), 8, 0))}, running, 1},
        {"a run at its first SII image", {status(all(0, 12), with(all(0, 9), 0, 1))}, running, 1},
        // Begun after this window connected (a run found on connecting is shown instead).
        {"a run begun, no board at work yet", {toolStatus("idle", 1), toolStatus("allUpdate"), fresh}, running, 0},
        {"a single upgrade runs", {toolStatus("idle", 1), toolStatus("singleUpdate"), fresh}, running, 0},
        {"the service does not say what it does", {drop("/tool/status", -1), fresh}, silent, 0},
        {"the service does not answer", {drop(kStatus)}, silent, 1},
        {"a failed run", {status(all(-1, 12), all(-1, 9))}, QString(), 1},
    };
    // The rows that answer "idle" once use it up while connecting, so the click is the first to
    // see the run that began in between.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        QDir(QStringLiteral("/tmp/tUpdate/slave")).removeRecursively();
        DeskTest::writeFile(QStringLiteral("/tmp/tUpdate/slave/keep.bin"), "kept");
        controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
        serve(c.faults, false);
        offer(tarn162Package());
        connectController();
        choosePackage(tarn162Package());
        service.clearRequests();
        clickUpgrade();
        // Failed slots are no reason to refuse, so this row goes through to the end and posts its
        // start. The checks below apply to refusals only.
        if (c.message.isEmpty()) {
            ASSERT_TRUE(runEnded());
            EXPECT_TRUE(shownIn(oneKey(), "btnOK"));
            EXPECT_EQ(count(kFwAndXml), 1);
            continue;
        }
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_FALSE(oneKey()->isVisible());
        EXPECT_EQ(count(kStatus), c.statusReads);
        // A refusal is shown at once, but a copy or a post begun by mistake would come later. The
        // pause gives it time to appear in the record and in the folder.
        QTest::qWait(1500);
        for (const ctrlsim::Request &r : service.requests())
            EXPECT_NE(r.method, "POST") << "nothing posted: " << r.path;
        EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), QStringList{QStringLiteral("keep.bin")}) << "nothing staged";
        closeMessages(window.get());
    }
}

// The steps after the copies: the disk check, the kernel update if one is needed, and the start.
// The three counts in each row show how far the run came, so a step that is skipped or repeated is
// noticed even when the final text is right.
TEST_F(OneKeyFlow, DiskKernelAndStartSteps)
{
    // Lacks the mainControl entry, which gives the version sent with the start. The next package
    // has that entry but no control-software folder. Both must end without a start.
    const Package noControlVersion{"3.5", "Halm3.5.8.2", "servoV4=4.1.3.3", withEveryBoard({}, "Tarn162"), "Halm_update_3.5.8.2",
                                   {"bin.tar.gz", "afterUpdate.sh"}};
    const Package noControlPackage{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", withEveryBoard({}, "Tarn162"), "", {}};
    const Package jet6{"4.5", "JetD64.5.1.0", "mainControl=V4.5.1.0\nJetD6ServoV2=2.2.0.0", withEveryBoard({}, "Orvik Jet6"), "Halm_x86_64_update_4.5.1.0",
                       {"update.tar.gz", "python_env.tar.gz"}};
    // row names the label that tells the end, as each step reports in its own. starts counts posts
    // and not successes: a refused start still counts 1, while a failed kernel update leaves it at
    // 0.
    struct Case {
        const char *what;
        QStringList faults;
        Package package;
        const char *cabinet, *type, *control;
        const char *row, *rowText;  // the row that tells the end
        QString warning;
        int diskChecks, kernelUpdates, starts;
        bool success;
    } cases[] = {
        {"the disk check fails", {reply("/update/diskCheck", R"({"result":"failed"})", -1)}, tarn162Package(), "Tarn162", "Halm5",
         "3.5.6.0", "labelDiskCheck", "扫描磁盘失败！", "", 1, 0, 0, false},
        {"no disk check on an Orvik Jet6", {}, jet6, "Orvik Jet6", "Orvik Jet6", "4.5.0.0", "labelDiskCheck", "扫描磁盘成功！",
         "升级完成，请按柜子后面的船型开关重启。", 0, 0, 1, true},
        {"the kernel differs and is updated", {reply("/update/checkKernelVersion", R"({"result":"different"})", -1)},
         tarn162Package(), "Tarn162", "Halm5", "3.5.6.0", "labelUpdateDiskStatus", "升级内核成功",
         "升级完成，请按柜子后面的船型开关重启。", 1, 1, 1, true},
        {"the kernel update fails",
         {reply("/update/checkKernelVersion", "", -1), reply("/update/kernel", R"({"result":"failed"})", -1)}, tarn162Package(),
         "Tarn162", "Halm5", "3.5.6.0", "labelUpdateDiskStatus", "升级内核失败", "", 1, 1, 0, false},
        {"a package without a control version", {}, noControlVersion, "Tarn162", "Halm5", "3.5.6.0", "labelDownloadFirmware",
         "下载固件失败！", "升级包中没有主控版本，无法升级", 1, 0, 0, false},
        {"a package without a control-software folder", {}, noControlPackage, "Tarn162", "Halm5", "3.5.6.0",
         "labelDownloadFirmware", "下载固件失败！", "升级包中没有主控升级文件，无法升级", 1, 0, 0, false},
        {"the start is refused", {reply(kFwAndXml, R"({"result":"the update thread is running."})", -1)}, tarn162Package(),
         "Tarn162", "Halm5", "3.5.6.0", "labelAllUpgradeStatus", "升级固件失败！", "the update thread is running.", 1, 0, 1, false},
        {"a start answered too late is followed by the poll", {stall(kFwAndXml, 7000)}, tarn162Package(), "Tarn162", "Halm5",
         "3.5.6.0", "labelAllUpgradeStatus", "升级固件成功！", "升级完成，请按柜子后面的船型开关重启。", 1, 0, 1, true},
    };
    // In the row with the late answer the service holds its reply for 7 seconds. The desk must not
    // post again, hence one start, and must learn from polling that the upgrade succeeded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        // The Orvik Jet6 package holds the servo images of version 2.
        controllerOf(c.cabinet, c.type, c.control, QLatin1String(c.cabinet) == QLatin1String("Orvik Jet6") ? "2.1.0.0" : "4.1.0.0");
        serve(c.faults);
        offer(c.package);
        connectController();
        choosePackage(c.package);
        service.clearRequests();
        clickUpgrade();
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(rowText(c.row), QString::fromUtf8(c.rowText));
        EXPECT_EQ(rowText("labelWarningStatus"), c.warning);
        EXPECT_EQ(shownIn(oneKey(), "btnOK"), c.success);
        EXPECT_EQ(count("/update/diskCheck"), c.diskChecks);
        EXPECT_EQ(count("/update/kernel"), c.kernelUpdates);
        EXPECT_EQ(count(kFwAndXml), c.starts);
        if (!c.success) {
            // Long enough for a poll to show up if one were still running after the stop. The one
            // status request allowed is the check made before the run.
            QTest::qWait(1500);
            EXPECT_EQ(count(kStatus), 1) << "the check before the run, no poll after a stop";
        }
        if (c.kernelUpdates) {
            // The update must name the cabinet version, as the kernel check does. The other rows
            // post no kernel update, so there is no body to read.
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(requestsOf("/update/kernel").front().body)).object(),
                      (QJsonObject{{"cabVersion", "V1"}}));
        }
    }
}

// Fixes the body of the start to the letter, as the service receives it, and checks the flag that
// a successful run leaves for the next connection.
TEST_F(OneKeyFlow, TheStartRequestItself)
{
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // unio and safeio have versions of their own and must be passed on unchanged, even the
    // three-part 2.3.1. servo7 and boost are reported by the controller but must not appear in the
    // request.
    controller(R"({"versions": {"unio": "2.3.1", "safeio": "2.4.0.0", "servo7": "9.9.9.9", "boost": "1.1"}})");
    serve();
    offer(tarn162Package());
    connectController();
    choosePackage(tarn162Package());
    service.clearRequests();
    clickUpgrade();
    ASSERT_TRUE(runEnded());
    const auto starts = requestsOf(kFwAndXml);
    ASSERT_EQ(starts.size(), 1u);
    QJsonObject current;
    for (const char *board : {"feedback", "terminal", "servo2", "servo3", "servo4", "servo5", "servo6"})
        current.insert(QLatin1String(board), QStringLiteral("2.5.0.0"));
    current.insert("unio", "2.3.1");
    current.insert("safeio", "2.4.0.0");
    current.insert("servo1", "4.1.0.0");
    current.insert("control", "3.5.6.0");
    const QJsonObject expected{{"operationType", "start"},
                               {"cabType", "big"},
                               {"cabVersion", "V1"},
                               {"currentVersion", current},
                               {"updateControlVersion", "V3.5.8.2"}};
    // Compared as text and not as parsed JSON, so the indented layout is tested too. The order of
    // the inserts above does not matter, since QJsonObject keeps its keys sorted.
    EXPECT_EQ(QString::fromStdString(starts.front().body), QString::fromUtf8(QJsonDocument(expected).toJson()))
        << "no J7 on a 6-axis arm, no boost without the boost board";
    EXPECT_TRUE(g_isRestartServer) << "the next connection starts the service again";
}

} // namespace

namespace {

// Interrupts a run while a file is on its way. The window must close at once, the copying process
// must end and not merely be forgotten, and the service must hear a stop although no start was
// ever sent.
TEST_F(OneKeyFlow, InterruptDuringTheCopiesKillsThemAndPostsOnlyTheStop)
{
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    serve();
    Package p = tarn162Package();
    offer(p);
    // A large image keeps pscp busy long enough (a sparse file: nothing to write).
    QFile big(PackageStore::packageDir(p.family, p.name) + QStringLiteral("/files/Halm_UniIO_ST_FOE_big.bin"));
    // The shift gives 2147483648 bytes, one more than a 32-bit int can hold, hence the qint64. The
    // file goes into the folder that offer() has just made, so it has to be created after that
    // call.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(2) << 30));
    big.close();
    connectController();
    choosePackage(p);
    service.clearRequests();
    clickUpgrade();
    // The controller's folder is on this machine, so the growing size of the target shows when the
    // copy has really begun. An earlier click would interrupt the run before there was anything to
    // kill.
    const QString arriving = QStringLiteral("/tmp/tUpdate/slave/Halm_UniIO_ST_FOE_big.bin");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(arriving).size() > 0; }, 120000)) << "the copy did not begin";
    child<QPushButton>(oneKey(), "btnInterrupt")->click();
    EXPECT_FALSE(oneKey()->isVisible());
    // -x asks for the exact process name, and pgrep exits with 0 when it finds one. It looks at
    // the whole machine, so a pscp of another test running at the same time would be taken for
    // this one.
    const auto pscpRunning = [] {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("pscp")});
        pgrep.waitForFinished(5000);
        return pgrep.exitCode() == 0;
    };
    EXPECT_TRUE(waitFor([&] { return !pscpRunning(); }, 30000)) << "the copies go on";
    // What the controller had received when the copy was killed is all it gets.
    QTest::qWait(3000);
    // Checked after a pause: if the copy had gone on somewhere, the file would have grown or the
    // process would show again. A size below the full 2 GiB means that it was really cut off.
    EXPECT_LT(QFileInfo(arriving).size(), qint64(2) << 30);
    EXPECT_FALSE(pscpRunning());
    EXPECT_EQ(count("/update/diskCheck"), 0);
    const auto posts = requestsOf(kFwAndXml);
    ASSERT_EQ(posts.size(), 1u) << "the stop, and no start";
    // A plain text search that depends on the space after the colon, as QJsonDocument writes it in
    // its indented form. A body in compact form would not be found.
    EXPECT_NE(posts.front().body.find("\"operationType\": \"stop\""), std::string::npos) << posts.front().body;
    // The partial image can be large, so it is not left in the folder that other tests use.
    QFile::remove(arriving);
}

} // namespace

namespace {

// The controller refuses a check while the requests of other computers keep it busy: the desk says
// so (not that it could not connect) and offers to try again. Tried again, the run goes on; given
// up, it stops before anything is staged or posted, saying why. A check refused because this
// address has too many requests waiting is said to be that.
TEST_F(OneKeyFlow, AControllerBusyWithOtherComputersIsSaidSoAndTriedAgain)
{
    // The two refusals differ in their busy field, "others" or "address", and the desk must choose
    // its own text by it. The English sentence in result is not what the user is shown.
    const QString busy = QStringLiteral(R"({"result":"the controller is busy with the requests of other computers: )"
                                        R"(nothing was done; try again in a few seconds.","busy":"others"})");
    const QString ofAddress = QStringLiteral(R"({"result":"too many requests of this address wait for their turn: )"
                                             R"(nothing was done; try again once they are answered.","busy":"address"})");
    const QString said = QStringLiteral("控制器正忙于处理其他电脑的请求，请稍后重试");
    const QString saidOfAddress = QStringLiteral("本电脑（或同一地址的其他电脑）在控制器上等待处理的请求过多，请在其处理完后重试");
    // Waits long because the second box appears only after the copies. The box is looked up anew
    // on each poll, since an answered one is deleted, and null is returned when none became
    // visible, so that the caller can name the step that failed.
    const auto busyBox = [&]() -> DlgMsgBox * {
        DlgMsgBox *box = nullptr;
        waitFor(
            [&] {
                box = window->findChild<DlgMsgBox *>(QStringLiteral("dlgControllerBusy"));
                return box && box->isVisible();
            },
            120000);
        return box && box->isVisible() ? box : nullptr;
    };
    // The label breaks its lines, so the breaks are removed before comparing. Destroying the
    // answered box at the end is needed because the next busyBox() searches by name and could
    // otherwise find this one again.
    const auto answer = [&](DlgMsgBox *box, const char *button, const QString &expected) {
        EXPECT_EQ(child<QLabel>(box, "labelInfo")->text().remove(QLatin1Char('\n')), expected);
        EXPECT_EQ(messages(), QStringList()) << "no failed connection is told";
        child<QPushButton>(box, button)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // The partition check before the start and the disk check after the copies, each tried again.
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // Each refusal is given once, so the request sent again after Yes succeeds. This is why each
    // of the two checks is counted twice below, while the start is posted once.
    serve({reply(kPartition, busy), reply("/update/diskCheck", ofAddress)});
    offer(tarn162Package());
    connectController();
    choosePackage(tarn162Package());
    service.clearRequests();
    clickUpgrade();
    DlgMsgBox *box = busyBox();
    ASSERT_NE(box, nullptr) << "the partition check";
    // The partition check comes before the run, so its box stands over the main window alone. The
    // second box appears during the run, and no start may have been posted by then.
    EXPECT_FALSE(oneKey()->isVisible());
    answer(box, "btnYes", said);
    box = busyBox();
    ASSERT_NE(box, nullptr) << "the disk check";
    EXPECT_EQ(count(kPartition), 2);
    EXPECT_EQ(count(kFwAndXml), 0);
    answer(box, "btnYes", saidOfAddress);
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << rowText("labelWarningStatus").toStdString();
    EXPECT_EQ(count("/update/diskCheck"), 2);
    EXPECT_EQ(count(kFwAndXml), 1);
    child<QPushButton>(oneKey(), "btnOK")->click();

    // The kernel check before the copies, given up.
    rebuild();
    QDir(QStringLiteral("/tmp/tUpdate/slave")).removeRecursively();
    DeskTest::writeFile(QStringLiteral("/tmp/tUpdate/slave/keep.bin"), "kept");
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // Refused without a limit, unlike the two above, so only giving up can end the wait. This
    // check comes before the copies, which is why the marker file must still be there afterwards.
    serve({reply("/update/checkKernelVersion", busy, -1)});
    offer(tarn162Package());
    connectController();
    choosePackage(tarn162Package());
    service.clearRequests();
    clickUpgrade();
    box = busyBox();
    ASSERT_NE(box, nullptr) << "the kernel check";
    answer(box, "btnNo", said);
    ASSERT_TRUE(runEnded());
    // The run ends as a stop that gives being busy as its reason, with the same sentence in the
    // warning as in the box, so the user can still read it once the box is gone.
    EXPECT_EQ(rowText("labelAllUpgradeStatus"), QStringLiteral("控制器正忙，升级没有开始"));
    EXPECT_EQ(rowText("labelWarningStatus"), said);
    EXPECT_TRUE(shownIn(oneKey(), "btnDownClose"));
    // One question only: No must not send the request again.
    EXPECT_EQ(count("/update/checkKernelVersion"), 1);
    EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), QStringList{QStringLiteral("keep.bin")}) << "nothing staged";
    // The refused kernel check is itself a POST and is left out. Beyond it, giving up must not
    // have posted anything.
    for (const ctrlsim::Request &r : service.requests()) {
        if (r.path != "/update/checkKernelVersion") {
            EXPECT_NE(r.method, "POST") << "nothing posted: " << r.path;
        }
    }
}

} // namespace
