// What goes with the one-key upgrade besides the run, against the controller's sshd and the
// simulated control service: the XML version viewer (the slave log over SSH), the log export
// after a failed run, the end of the SFTP project listing, and the prompts of the connect
// sequence (disable the robot, the controller's alarms).
#include "OneKeyTestSupport.h"

#include "CLogger.h"
#include "ConnectPrompts.h"
#include "DeskTestSupport.h"
#include "DlgMsgBox.h"
#include "FolderChoice.h"
#include "FormLookXmlVersion.h"
#include "HostKeys.h"
#include "Upgrade2Widget.h"
#include "WidgetSystemLogExport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

// Drives a connected main window through the steps around a one-key run and checks the outcome in
// its widgets, in files on disk and in the simulated controller's state. Each test sets the
// controller's versions and the service's replies before connectController(), since connecting is
// what reads them and raises the prompts. Viewers, dialogs and prompts are created on demand and
// looked up again from the window, and their deletion is deferred, so a test flushes
// DeferredDelete events before it expects one to be gone. The viewer's kept text and the accepted
// host key are process-wide and outlive a single widget.
const char kSlaveLog[] = "/velmo/userdata/SlaveLog";

class OneKeyTools : public OneKeyFixture {
protected:
    // Null while no viewer is open, which the tests use to see that a closed one was deleted.
    FormLookXmlVersion *viewer() { return window->findChild<FormLookXmlVersion *>(); }
    // The view's text without the line break after the file's last line.
    QString viewerText() { return child<QTextBrowser>(viewer(), "textBrowser")->toPlainText().trimmed(); }
    QList<WidgetSystemLogExport *> exportDialogs() { return window->findChildren<WidgetSystemLogExport *>(); }
};

TEST_F(OneKeyTools, XmlVersionViewerReadsTheSlaveLog)
{
    // The kept text is static, so an earlier test in this process could have filled it; cleared,
    // the first viewer must start empty.
    FormLookXmlVersion::m_strXmlVersionOld.clear();
    const QString marker = QString::fromLatin1(FormLookXmlVersion::kMarker);
    // The marker stands before each record in the file and is absent from the expected text, so
    // this also checks that the viewer strips it.
    DeskTest::writeFile(kSlaveLog, (marker + "slave 1 product 0x1001 revision 3\n" + marker + "slave 2 product 0x2001\n").toUtf8());
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    serve();
    connectController();

    window->slot_btnLookXmlVersion();
    ASSERT_NE(viewer(), nullptr);
    // Checked before events are processed: the slot opens the viewer at once and the file's text
    // arrives later, hence the wait below.
    EXPECT_EQ(viewerText(), QString()) << "nothing read yet in this run";
    const QString first = QStringLiteral("slave 1 product 0x1001 revision 3\nslave 2 product 0x2001\n");
    ASSERT_TRUE(waitFor([&] { return viewerText() == first.trimmed(); }, 10000)) << viewerText();
    // Two thirds of the viewer, whatever its size.
    viewer()->resize(900, 600);
    EXPECT_EQ(child<QWidget>(viewer(), "widget")->size(), QSize(600, 400));
    child<QPushButton>(viewer(), "btnClose")->click();
    // Closing only schedules the deletion. Without this flush findChild() would still return the
    // closed viewer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(viewer(), nullptr);

    // The next viewer shows the last text at once, then the new one.
    DeskTest::writeFile(kSlaveLog, "slave 1 product 0x1001 revision 4\n");
    window->slot_btnLookXmlVersion();
    // Again no event processing in between, or the new revision 4 text could already have replaced
    // the kept one.
    EXPECT_EQ(viewerText(), first.trimmed());
    ASSERT_TRUE(waitFor([&] { return viewerText() == QStringLiteral("slave 1 product 0x1001 revision 4"); }, 10000));
    child<QPushButton>(viewer(), "btnClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // No file: the view and the kept text are emptied.
    QFile::remove(kSlaveLog);
    window->slot_btnLookXmlVersion();
    // Waits on the static text because it still holds revision 4 here; its becoming empty shows
    // that the failed read was handled.
    ASSERT_TRUE(waitFor([&] { return FormLookXmlVersion::m_strXmlVersionOld.isEmpty(); }, 10000));
    EXPECT_EQ(viewerText(), QString());
}

TEST_F(OneKeyTools, LogExportAfterAFailedRun)
{
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // A failed disk check ends the run before any board is touched, which is a short way to the
    // state that offers the log export.
    serve({reply("/update/diskCheck", R"({"result":"failed"})", -1)});
    const Package p{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", withEveryBoard({}, "Tarn162"), "Halm_update_3.5.8.2",
                    {"bin.tar.gz", "afterUpdate.sh"}};
    offer(p);
    connectController();
    choosePackage(p);
    clickUpgrade();
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnExportLog"); }, 20000));
    // Known content placed just before the exports, so that the exported copy can be compared byte
    // for byte.
    DeskTest::writeFile(QStringLiteral("/PraxaServer/PraxaServer.log"), "[2026-01-01 00:00:00][ERROR] disk check failed\n");
    const QString logDir = QDir::cleanPath(CLogger::getInstance()->getLogDir());
    DeskTest::writeFile(logDir + QStringLiteral("/export-probe-dbg.log"), "client line\n");

    struct Case {
        const char *what;
        bool keyAccepted;
        const char *title;
    } cases[] = {{"exported", true, "导出完成"}, {"the controller refuses the copy", false, "导出失败"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir target;
        ASSERT_TRUE(target.isValid());
        // Kept so that the second case can take the accepted key away and put it back. It is
        // restored straight after the click, before an ASSERT could leave the test and pass the
        // empty key on to later tests.
        const QString fingerprint = QSsh::HostKeys::accepted();
        if (!c.keyAccepted)
            QSsh::HostKeys::setAccepted(QString());
        // Supplies the folder the export would otherwise ask the user for; it is set again for
        // each case because each has its own temporary folder.
        FolderChoice::setNext(target.path());
        child<QPushButton>(oneKey(), "btnExportLog")->click();
        QSsh::HostKeys::setAccepted(fingerprint);
        auto *box = window->findChild<DlgMsgBox *>(QStringLiteral("dlgLogExported"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(child<QLabel>(box, "labelTitle")->text(), QString::fromUtf8(c.title));
        if (!c.keyAccepted) { // what failed, and why
            // The label may break the message over lines, so breaks become spaces and the match
            // does not depend on where they fall.
            const QString info = child<QLabel>(box, "labelInfo")->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
            EXPECT_TRUE(info.contains(QStringLiteral("/PraxaServer: no accepted host key of "))) << info;
            EXPECT_TRUE(child<QLabel>(box, "labelInfo")->isVisible());
        }
        EXPECT_FALSE(oneKey()->isVisible()) << "hidden while the box is up";
        if (c.keyAccepted) {
            EXPECT_EQ(DeskTest::readFile(target.path() + "/PraxaServer/PraxaServer.log"),
                      QByteArray("[2026-01-01 00:00:00][ERROR] disk check failed\n"));
            // A file two levels down shows that the copy goes into subfolders. The controller's
            // files land under PraxaServer, the client's own log directly in the chosen folder.
            EXPECT_TRUE(QFileInfo(target.path() + "/PraxaServer/control/version.json").isFile());
            EXPECT_EQ(DeskTest::readFile(target.path() + "/export-probe-dbg.log"),
                      QByteArray("client line\n"));
        }
        child<QPushButton>(box, "btnYes")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(oneKey()->isVisible()) << "shown again over the whole window";
        EXPECT_EQ(oneKey()->geometry(), window->rect());
    }
    // No folder chosen: nothing happens.
    FolderChoice::setNext(QString());
    child<QPushButton>(oneKey(), "btnExportLog")->click();
    EXPECT_EQ(window->findChild<DlgMsgBox *>(QStringLiteral("dlgLogExported")), nullptr);
    EXPECT_TRUE(oneKey()->isVisible());
}

TEST_F(OneKeyTools, ProjectListingEndOpensTheLogExportDialog)
{
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    serve();
    connectController();
    const auto entry = [](const char *name, QSsh::SftpFileType type) {
        QSsh::SftpFileInfo info;
        info.name = QString::fromLatin1(name);
        info.type = type;
        return info;
    };
    // Holds what has to be filtered out, the two dot entries and a regular file, between the two
    // folders that count as projects.
    const QList<QSsh::SftpFileInfo> listing{entry(".", QSsh::FileTypeDirectory), entry("..", QSsh::FileTypeDirectory),
                                            entry("weld", QSsh::FileTypeDirectory), entry("notes.txt", QSsh::FileTypeRegular),
                                            entry("palletize", QSsh::FileTypeDirectory)};
    // The job number decides: 7 is ignored even with a good listing, while 201 opens the dialog.
    window->slot_cSFtpClientFinishedJob(7, listing, true, QString());
    EXPECT_TRUE(exportDialogs().isEmpty()) << "only the project listing opens it";
    window->slot_cSFtpClientFinishedJob(201, listing, true, QString());
    ASSERT_EQ(exportDialogs().size(), 1);
    EXPECT_EQ(exportDialogs().first()->projectList(), (QStringList{"weld", "palletize"}));
    auto *combo = child<QComboBox>(exportDialogs().first(), "comboBox");
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(exportDialogs().first()->isVisible());
    // A listing that failed to start still opens it, empty; each listing its own dialog.
    EXPECT_EQ(child<QLabel>(exportDialogs().first(), "labelError")->text(), QString());
    // last() is the newest dialog, since a new child is appended to the window's children.
    window->slot_cSFtpClientFinishedJob(201, {}, false, QStringLiteral("starting job error"));
    ASSERT_EQ(exportDialogs().size(), 2);
    EXPECT_TRUE(exportDialogs().last()->projectList().isEmpty());
    // It says why there is nothing to choose: the listing failed, or there is no project.
    EXPECT_EQ(child<QLabel>(exportDialogs().last(), "labelError")->text(),
              QStringLiteral("读取控制器的工程列表失败：starting job error"));
    // The first two entries are "." and "..", so a successful listing leaves no project and gives
    // a different text from the failed one.
    window->slot_cSFtpClientFinishedJob(201, listing.mid(0, 2), true, QString());
    ASSERT_EQ(exportDialogs().size(), 3);
    EXPECT_EQ(child<QLabel>(exportDialogs().last(), "labelError")->text(), QStringLiteral("控制器上没有可导出的工程"));
    // Confirming with nothing to choose must leave the dialog and its explanation in place.
    child<QPushButton>(exportDialogs().last(), "btnConfirm")->click();
    EXPECT_EQ(child<QLabel>(exportDialogs().last(), "labelError")->text(), QStringLiteral("控制器上没有可导出的工程"));
    for (WidgetSystemLogExport *d : exportDialogs())
        child<QPushButton>(d, "btnCancel")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(exportDialogs().isEmpty());
}

TEST_F(OneKeyTools, ConnectPromptsAreAnswered)
{
    controllerOf("Tarn162", "Halm5", "3.5.6.0", "4.1.0.0");
    // Both conditions at once: an enabled robot raises the disable prompt and the non-zero alarm
    // 4120 raises the alarm notice.
    controller(R"({"exchange": {"controlMode": "enable", "alarms": [[0, 4120]]}})");
    serve();
    connectController();
    auto *warn = window->findChild<ControllerWarn *>();
    auto *disable = window->findChild<IsDisableControlWidget *>();
    ASSERT_NE(warn, nullptr);
    ASSERT_NE(disable, nullptr);
    EXPECT_TRUE(warn->isVisible());
    EXPECT_TRUE(disable->isVisible());
    // A refused disable leaves the prompt; an accepted one takes it away.
    sim.fault(R"({"method": "POST", "path": "/settings/controlMode", "status": 500, "body": "", "times": 1})");
    child<QPushButton>(disable, "btnDisableControlMode")->click();
    EXPECT_TRUE(disable->isVisible());
    child<QPushButton>(disable, "btnDisableControlMode")->click();
    EXPECT_FALSE(disable->isVisible());
    // Read from the simulated controller, so the prompt did not merely close but had its write
    // accepted.
    EXPECT_NE(sim.state().find("\"controlMode\":\"disable\""), std::string::npos);
    // Closing the alarm notice changes nothing else.
    child<QPushButton>(warn, "btnClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<ControllerWarn *>(), nullptr);
    EXPECT_EQ(connectState(), 2);
}

} // namespace
