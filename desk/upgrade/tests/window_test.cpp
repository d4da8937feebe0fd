// The update material through the main window, inside a virtual controller with the update
// server (updsrv on 22080, scripted over its control port), the control-service simulator on
// the controller's addresses and the real PraxaServer: start-up downloads, the catalogue menu,
// package download, import, release notes and the service package.
#include "CLuaApi.h"
#include "CMd5.h"
#include "CommonData.h"
#include "DlgMsgBox.h"
#include "DowloadTipWidget.h"
#include "FormMenuButton.h"
#include "FormPackageVersionDetail.h"
#include "PackageImport.h"
#include "PackageStore.h"
#include "ProgressDialog.h"
#include "MaterialWindow.h"
#include "StartupMaterial.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

using namespace WindowTest;
using namespace UpgradeTest;

namespace {

using Material = MaterialWindow;

// A window start fetches five files, each with its own finishing step, and the test waits for the
// visible result of each. It then restarts with other catalogues to see which of them reach the
// menu.
TEST_F(Material, StartFetchesTheFiveItemsAndTakesThemIntoUse)
{
    // Equal to the published version, so no download notice may appear further down.
    DeskTest::writeFile("config/softWareInfo.ini", "[software]\nversion=1.2.3\n");
    publish("softWareInfo.ini", "[software]\nversion=1.2.3\nurl=http://downloads.example/desk\n");
    publish("allVersion.ini", "[4.5]\nHalm4.5.3.0=1\nHalm4.5.2.0=1\n[3.5]\nHalm3.5.8.1=1\n");
    // The arguments are version and digest of the update script, then of the service package.
    // Version 0 with no digest announces neither, which is why the server sees five requests in
    // all.
    publish("updateconfig.json", updateConfig(0, QString(), 0, QString()));
    ASSERT_TRUE(packContent(fixture("servoTemplate"), serverRoot() + kRelease + "ServoTemplateJointConfig.zip"));
    ASSERT_TRUE(writeZip(serverRoot() + kRelease + "ControllerScriptFile.zip", {{"delete.bat", "del /q logs\r\n"}}));
    DeskTest::writeFile(templateDir() + "/stale-only-old.csv", "old");

    buildAndDownload();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(getControllerScriptDir() + "delete.bat"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(templateDir() + "/HalmContinueParam.json"); }, 10000));
    ASSERT_TRUE(waitFor([&] { return DeskTest::readFile(PackageStore::catalogueCopy()) == published("allVersion.ini"); }));
    // The downloaded client info is a passing file, deleted after use, unlike the catalogue, whose
    // copy stays for later menus.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(StartupMaterial::downloadedClientInfo()); }));
    for (const char *path : {"softWareInfo.ini", "allVersion.ini", "updateconfig.json", "ServoTemplateJointConfig.zip",
                             "ControllerScriptFile.zip"})
        EXPECT_EQ(requestsFor(path).size(), 1u) << path;
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(snapshot(templateDir()), snapshot(fixture("servoTemplate"))) << "exactly the archive's entries";
    EXPECT_FALSE(QFileInfo::exists(templateDir() + "_back"));
    EXPECT_EQ(DeskTest::readFile("config/softWareInfo.ini"), QByteArray("[software]\nversion=1.2.3\n"));
    EXPECT_FALSE(QFileInfo::exists(StartupMaterial::downloadedClientInfo()));
    EXPECT_EQ(window->findChildren<DowloadTipWidget *>().size(), 0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|');

    facts("Tarn262", "Halm12A", "7.0.1.9");
    window->searchMenuItems();
    EXPECT_EQ(titles(), QStringList{"4.5"});
    EXPECT_EQ(items("4.5"), (QStringList{"Halm4.5.2.0", "Halm4.5.3.0"}));

    // A new catalogue at the next start changes the menu; an empty one is discarded.
    rebuild();
    publish("allVersion.ini", "[4.6]\nHalm4.6.0.0=1\n");
    buildAndDownload();
    ASSERT_TRUE(waitFor([&] { return DeskTest::readFile(PackageStore::catalogueCopy()) == published("allVersion.ini"); }));
    window->searchMenuItems();
    EXPECT_EQ(titles(), QStringList{"4.6"});
    // Neither an empty file nor an error page served as a successful reply holds a usable family,
    // so the earlier copy and its menu must survive both.
    for (const QByteArray &body : {QByteArray(), QByteArray("<html><body>proxy error</body></html>")}) {
        rebuild();
        server.clearRequests();
        publish("allVersion.ini", body);
        buildAndDownload();
        ASSERT_TRUE(waitFor([&] { return requestsFor("allVersion.ini").size() == 1 && !QFileInfo::exists(PackageStore::catalogueDownload()); }));
        EXPECT_EQ(DeskTest::readFile(PackageStore::catalogueCopy()), QByteArray("[4.6]\nHalm4.6.0.0=1\n"));
        window->searchMenuItems();
        EXPECT_EQ(titles(), QStringList{"4.6"});
    }
}

// Failed downloads of the catalogue and the templates are retried without a word to the user, and
// the copies in use stay untouched meanwhile.
TEST_F(Material, AFailedCatalogueOrTemplateDownloadIsRetriedSilently)
{
    catalogue("[4.5]\nHalm4.5.3.0=1\n");
    DeskTest::writeFile(templateDir() + "/HalmContinueParam.json", "{}");
    const QMap<QString, QByteArray> templates = snapshot(templateDir());
    // Each fault answers two requests, and the test then looks for three, so a second failure must
    // not end the retrying.
    fault("allVersion.ini", R"("times": 2, "status": 503)");
    fault("ServoTemplateJointConfig.zip", R"("times": 2, "status": 404)");
    buildAndDownload();
    expectRetries("ServoTemplateJointConfig.zip", 3, 300);
    expectRetries("allVersion.ini", 3, 300);
    EXPECT_TRUE(messages().isEmpty());
    QMap<QString, QByteArray> now = snapshot(templateDir());
    now.remove("ServoTemplateJointConfig.zip"); // the next try's file, while it runs
    EXPECT_EQ(now, templates);
    EXPECT_EQ(DeskTest::readFile(PackageStore::catalogueCopy()), QByteArray("[4.5]\nHalm4.5.3.0=1\n"));
    EXPECT_GE(requestsFor("softWareInfo.ini").size(), 1u);
    QTest::qWait(700);
    EXPECT_EQ(requestsFor("softWareInfo.ini").size(), 1u) << "the client version info is not retried";
}

TEST_F(Material, AServoTemplateArchiveThatDoesNotUnpackLeavesTheFolder)
{
    DeskTest::writeFile(templateDir() + "/HalmContinueParam.json", "{\"old\": 1}");
    const QMap<QString, QByteArray> before = snapshot(templateDir());
    // The transfer itself succeeds. The second entry, which leads out of the folder, makes the
    // unpack refuse the whole archive, so J1.csv must not appear either.
    ASSERT_TRUE(writeZip(serverRoot() + kRelease + "ServoTemplateJointConfig.zip", {{"J1.csv", "a"}, {"../escaped.csv", "x"}}));
    buildAndDownload();
    ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }, 10000));
    // One message box, naming the archive by its path, so that the user can find it and unpack it
    // by hand.
    EXPECT_EQ(messages(),
              QStringList{kUnpackHint + QDir::toNativeSeparators(getServoTemplateJointFileZIP())});
    QMap<QString, QByteArray> expected = before;
    expected.insert("ServoTemplateJointConfig.zip", published("ServoTemplateJointConfig.zip"));
    EXPECT_EQ(snapshot(templateDir()), expected);
    EXPECT_FALSE(QFileInfo::exists(PackageStore::upgradeFilesDir() + "/escaped.csv"));
    QTest::qWait(700);
    EXPECT_EQ(requestsFor("ServoTemplateJointConfig.zip").size(), 1u) << "a failed unpack is not downloaded again";
}

// A new script must match the digest in updateconfig.json before it replaces the old one, and the
// local record of version and digest changes together with the file.
TEST_F(Material, UpdateScriptReplacesTheOldOneOnlyWithItsDigest)
{
    const QByteArray oldScript = "-- old\nfunction getVersion() return 'old' end\n";
    const QByteArray newScript = "-- new\nfunction getVersion() return 'new' end\n";
    // md5 is what the published config claims, fault what happens to the transfer, and replaced
    // the expected result. The digest is compared with its case: the upper-case spelling of the
    // right digest is refused like a wrong one.
    struct Case {
        const char *what;
        QString md5;
        QString fault;
        bool replaced;
    } cases[] = {
        {"right digest", md5Of(newScript), QString(), true},
        {"upper-case digest", md5Of(newScript).toUpper(), QString(), false},
        {"other digest", md5Of(oldScript), QString(), false},
        {"cut transfer", md5Of(newScript), R"("truncateAt": 10)", false},
        {"not found", md5Of(newScript), R"("status": 404)", false},
        {"stalled transfer", md5Of(newScript), R"("stallAt": 4)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        server.reset();
        removeScript();
        // The local record says version 5 and the published one 6, so the script counts as newer
        // and is fetched in every case.
        DeskTest::writeFile(getUpdateConfigJsonFile(), updateConfig(5, md5Of(oldScript), 0, QString()));
        writeScript(oldScript);
        CLuaApi::getInstance()->startLua(); // as while a controller is connected
        publish("updateconfig.json", updateConfig(6, c.md5, 0, QString()));
        publish("material/updatefirmware.lua", newScript);
        if (!c.fault.isEmpty())
            fault("material/updatefirmware.lua", c.fault);
        buildAndDownload();
        if (c.replaced) {
            ASSERT_TRUE(waitFor([&] { return DeskTest::readFile(getUpdateFirmwareLuaFile()) == newScript; }));
            // The running interpreter still holds the old script, so the toast tells the user that
            // the new one takes effect after reconnecting.
            ASSERT_TRUE(waitFor([&] { return toasts().contains("脚本已更新，需要重新连接才生效"); }));
            UpdateConfigObject local;
            local.fromJsonFile(getUpdateConfigJsonFile());
            EXPECT_EQ(local.updatefirmware.version, 6);
            EXPECT_EQ(local.updatefirmware.filemd5, c.md5);
            EXPECT_NE(menu(), nullptr) << "the menu is rebuilt";
            QTest::qWait(700);
            EXPECT_EQ(requestsFor("material/updatefirmware.lua").size(), 1u);
        } else {
            // The old script and the old record stay together: with version 5 still on disk,
            // version 6 goes on counting as newer.
            expectRetries("material/updatefirmware.lua", 3, 300);
            EXPECT_EQ(DeskTest::readFile(getUpdateFirmwareLuaFile()), oldScript);
            UpdateConfigObject local;
            local.fromJsonFile(getUpdateConfigJsonFile());
            EXPECT_EQ(local.updatefirmware.version, 5);
            EXPECT_TRUE(toasts().isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(getStartServerZipFile() + ".down")) << "nothing published for the service";
        // The interpreter is shared by the whole process; left running, it would carry this case's
        // script into the next.
        CLuaApi::getInstance()->stopLua();
    }
}

// The digest guards the transfer and the unpack guards the content, and the two fail differently:
// a package with a wrong digest is fetched again and not recorded, while one that arrives as
// announced but does not unpack is recorded and kept for a later try.
TEST_F(Material, ServicePackageIsCheckedUnpackedWithBackupAndRecorded)
{
    const QString source = work.filePath("startServer");
    copyTree(fixture("startServer"), source);
    // version.txt holds 2 in the new package and 1 in the installed folder, so the snapshots can
    // tell which of the two is in place.
    DeskTest::writeFile(source + "/version.txt", "2");
    ASSERT_TRUE(packFolder(source, work.filePath("good.zip")));
    const QByteArray good = DeskTest::readFile(work.filePath("good.zip"));
    QByteArray damaged = good;
    ASSERT_TRUE(packFolder(source, work.filePath("damaged.zip")));
    corruptEntry(work.filePath("damaged.zip"), "startServer/kernel0804.tar.gz");
    damaged = DeskTest::readFile(work.filePath("damaged.zip"));
    const QString service = getStartServerZipFileDir() + "startServer";
    // connected stands for a running Lua script, replaced tells whether the new folder ends up in
    // use, and messages is the exact list of boxes in order. The damaged package is announced with
    // the digest of its own damaged bytes, so it passes the check and fails when unpacked.
    struct Case {
        const char *what;
        QByteArray package;
        QString md5;
        bool connected;
        bool replaced;
        QStringList messages;
    } cases[] = {
        {"good, not connected", good, md5Of(good), false, true, {}},
        {"good, connected", good, md5Of(good), true, true, {"工具配置下载完毕，需要断开并重新连接设备才生效"}},
        {"damaged", damaged, md5Of(damaged), false, false,
         {kUnpackHint + QDir::toNativeSeparators(getStartServerZipFile()), "工具配置下载完毕，需要手动重启维护工具软件才生效"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rebuild();
        server.reset();
        // Cleaning precedes the copy, because a folder, archive or local record left by the last
        // case would blur this one.
        cleanProgramFolder();
        copyTree(fixture("startServer"), service);
        DeskTest::writeFile(service + "/version.txt", "1");
        const QMap<QString, QByteArray> before = snapshot(service);
        DeskTest::writeFile(getUpdateConfigJsonFile(), updateConfig(0, QString(), 1, QStringLiteral("x")));
        if (c.connected) {
            writeScript("function getVersion() return 'x' end\n");
            CLuaApi::getInstance()->startLua();
        }
        publish("updateconfig.json", updateConfig(0, QString(), 2, c.md5));
        publish("material/startServer.zip", c.package);
        buildAndDownload();
        // Waits for the record in all three cases, the damaged one included: the bytes arrived as
        // announced, so version 2 is noted even though the old folder stays in use.
        ASSERT_TRUE(waitFor([&] {
            UpdateConfigObject local;
            local.fromJsonFile(getUpdateConfigJsonFile());
            return local.startServer.version == 2;
        }));
        if (c.replaced) {
            EXPECT_EQ(snapshot(service), snapshot(source));
            EXPECT_FALSE(QFileInfo::exists(getStartServerZipFile()));
        } else {
            EXPECT_EQ(snapshot(service), before);
            EXPECT_EQ(DeskTest::readFile(getStartServerZipFile()), c.package) << "kept for the next start";
        }
        EXPECT_FALSE(QFileInfo::exists(getStartServerZipFileDir() + "startServerbak"));
        QTest::qWait(100);
        EXPECT_EQ(messages(), c.messages);
        CLuaApi::getInstance()->stopLua();
    }

    // A wrong digest: fetched again and again, nothing replaced, nothing recorded.
    rebuild();
    server.reset();
    cleanProgramFolder();
    copyTree(fixture("startServer"), service);
    DeskTest::writeFile(getUpdateConfigJsonFile(), updateConfig(0, QString(), 1, QStringLiteral("x")));
    const QMap<QString, QByteArray> before = snapshot(service);
    publish("updateconfig.json", updateConfig(0, QString(), 3, md5Of(good).toUpper()));
    publish("material/startServer.zip", good);
    // The collector must exist before the download starts, or the log line about the digest could
    // be missed.
    DeskTest::MessageCollector log;
    buildAndDownload();
    expectRetries("material/startServer.zip", 3, 300);
    EXPECT_TRUE(log.contains("startServer.zip 下载失败，因为md5值校验不对"));
    EXPECT_EQ(snapshot(service), before);
    UpdateConfigObject local;
    local.fromJsonFile(getUpdateConfigJsonFile());
    EXPECT_EQ(local.startServer.version, 1);
    EXPECT_FALSE(QFileInfo::exists(getStartServerZipFile()));
}

TEST_F(Material, NewerClientIsAnnouncedWithItsAddress)
{
    // installed is the local version, or null for no local file at all. 1.10.2 is newer than 1.9.9
    // although it sorts lower as text, so the parts have to be compared as numbers. An equal or
    // older published version gives no notice, nor does a missing local file.
    struct Case {
        const char *installed, *published;
        bool notice;
    } cases[] = {
        {"1.9.9", "1.10.2", true}, {"1.2.3", "1.2.3", false}, {"1.2.4", "1.2.3", false}, {nullptr, "1.2.4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.published);
        rebuild();
        server.reset();
        QFile::remove("config/softWareInfo.ini");
        const QByteArray installed = c.installed ? QByteArray("[software]\nversion=") + c.installed + "\n" : QByteArray();
        if (c.installed)
            DeskTest::writeFile("config/softWareInfo.ini", installed);
        publish("softWareInfo.ini", QByteArray("[software]\nversion=") + c.published + "\nurl=https://downloads.example/PraxaDesk-" +
                                        c.published + ".exe\n");
        DeskTest::MessageCollector log;
        buildAndDownload();
        ASSERT_TRUE(waitFor([&] { return requestsFor("softWareInfo.ini").size() == 1 && !QFileInfo::exists(StartupMaterial::downloadedClientInfo()); }));
        QTest::qWait(50);
        const QList<DowloadTipWidget *> tips = window->findChildren<DowloadTipWidget *>();
        ASSERT_EQ(tips.size(), c.notice ? 1 : 0);
        if (c.notice) {
            EXPECT_TRUE(tips.first()->isVisible());
            EXPECT_EQ(tips.first()->geometry(), window->rect());
            EXPECT_EQ(child<QLineEdit>(tips.first(), "textDownloadURL")->text(),
                      QStringLiteral("https://downloads.example/PraxaDesk-1.10.2.exe"));
            EXPECT_EQ(child<QLineEdit>(tips.first(), "textDownloadURL")->cursorPosition(), 0) << "shown from its start";
            child<QPushButton>(tips.first(), "btnConfirm")->click();
            EXPECT_FALSE(tips.first()->isVisible());
            EXPECT_EQ(window->findChildren<DowloadTipWidget *>().size(), 1) << "hidden, not deleted";
        } else if (c.installed) {
            // With nothing newer to offer, this log line is the evidence that the comparison ran
            // at all.
            EXPECT_TRUE(log.contains("slot_downloadedSoftwareTime no url"));
        }
        EXPECT_EQ(DeskTest::readFile("config/softWareInfo.ini"), installed) << "the installed file is never rewritten";
    }
}

TEST_F(Material, CatalogueMenuOffersWhatSuitsTheController)
{
    // The catalogue mixes usable entries with ones that must drop out: a family name with two dots
    // in a row and a package name containing %20. The first is in none of the expected titles; the
    // second leaves its family 4.7 shown but empty.
    catalogue("[3.5]\nHalm3.5.0.0=1\nHalm3.5.8.1=1\nSela10V3.5.8.1=1\n"
              "[4.5]\nHalm4.5.3.0=1\nHalmA4.5.1.0=1\nJetD6_4.5.0.0=1\nHalm4.5.0.0=1\n"
              "[bad..family]\nHalm4.9=1\n[4.7]\nHalm%204.7=1\n");
    // Two catalogue packages exist locally as folders and the rest do not, which the icons show
    // later. The two imports are in no catalogue and come from the disk alone.
    makePackageFolder(PackageStore::familyDir("4.5"), "Halm4.5.0.0");
    makePackageFolder(PackageStore::familyDir("3.5"), "Halm3.5.8.1");
    makePackageFolder(PackageStore::familyDir(PackageStore::kImportFamily), "MyHalm4.5");
    makePackageFolder(PackageStore::familyDir(PackageStore::kImportFamily), "HalmA_mine");
    buildQuiet();
    struct Case {
        const char *cabinet, *controller, *servo1;
        QStringList titles, in35, in45, imported;
    } cases[] = {
        {"Tarn162", "Halm5", "4.1.3.3", {"3.5", "temporary"}, {"Halm3.5.0.0", "Halm3.5.8.1"}, {}, {"MyHalm4.5"}},
        {"Tarn262", "Halm12A", "4.1.3.3", {"4.5", "4.7", "temporary"}, {}, {"HalmA4.5.1.0"}, {"HalmA_mine"}},
        {"Tarn262", "Halm12A", "7.0.1.9", {"4.5", "4.7", "temporary"}, {}, {"Halm4.5.3.0", "HalmA4.5.1.0"}, {"HalmA_mine"}},
        {"Orvik Jet6", "Orvik Jet6", "3.0.3.3", {"4.5", "4.7", "temporary"}, {}, {"JetD6_4.5.0.0"}, {}},
        {"", "", "", {"4.5", "4.7", "temporary"}, {}, {"Halm4.5.0.0", "Halm4.5.3.0"}, {"MyHalm4.5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        facts(c.cabinet, c.controller, c.servo1);
        window->searchMenuItems();
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(items("3.5"), c.in35);
        EXPECT_EQ(items("4.5"), c.in45);
        EXPECT_EQ(items("4.7"), QStringList()) << "a shown family with every package hidden stays, empty";
        EXPECT_EQ(items("temporary"), c.imported);
    }
    facts("Tarn162", "Halm5", "4.1.3.3");
    window->searchMenuItems();
    // QIcon has no equality operator, so the icons are drawn at one size and compared as images.
    const QImage present = QIcon(":/image/images/menu_download.png").pixmap(30).toImage();
    const QImage absent = QIcon(":/image/images/menu_undownload.png").pixmap(30).toImage();
    ASSERT_NE(item("3.5", "Halm3.5.8.1"), nullptr);
    ASSERT_NE(item("3.5", "Halm3.5.0.0"), nullptr);
    EXPECT_EQ(item("3.5", "Halm3.5.8.1")->icon().pixmap(30).toImage(), present);
    EXPECT_TRUE(item("3.5", "Halm3.5.8.1")->property("hasPackage").toBool());
    EXPECT_EQ(item("3.5", "Halm3.5.0.0")->icon().pixmap(30).toImage(), absent);
    // An absent package has no hasPackage property at all; isValid tells that apart from a
    // property set to false.
    EXPECT_FALSE(item("3.5", "Halm3.5.0.0")->property("hasPackage").isValid());
    ASSERT_NE(item("temporary", "MyHalm4.5"), nullptr);
    EXPECT_EQ(item("temporary", "MyHalm4.5")->icon().pixmap(30).toImage(), present);

    // The update script decides first: families by their local entries, packages by name.
    writeScript("function isShowSearchMenuItems(family, entries)\n"
                "  for _, e in ipairs(entries) do if e.name == 'Halm3.5.8.1' and not e.isfile then return true end end\n"
                "  return false\n"
                "end\n"
                "function isShowSearchSubMenuItems(p) return p:find('0.0', 1, true) ~= nil or p == 'MyHalm4.5' end\n");
    CLuaApi::getInstance()->startLua();
    window->searchMenuItems();
    EXPECT_EQ(titles(), (QStringList{"3.5", "temporary"}));
    EXPECT_EQ(items("3.5"), QStringList{"Halm3.5.0.0"});
    EXPECT_EQ(items("temporary"), QStringList{"MyHalm4.5"});
}

TEST_F(Material, ChoosingAPackageShowsItsVersions)
{
    catalogue("[5.1]\nHalm5.1.0.0=1\nHalm5.0.9.9=1\n");
    makePackageFolder(PackageStore::familyDir(kFamily), kPackage);
    buildQuiet();
    struct Case {
        const char *cabinet, *controller, *servo1;
        int axes;
        const char *servo, *terminal, *io;
    } cases[] = {
        {"Tarn162", "Halm5", "4.1.0.0", 6, "4.1.3.3", "2.1.0.4", "3.2.0.0"},
        {"Tarn162", "Halm5", "3.0.0.0", 6, "3.3.1.3", "2.1.0.4", "3.2.0.0"},
        {"Tarn262", "Halm12A", "4.1.0.0", 7, "4.2.0.1", "2.2.0.1", "3.2.0.0"},
        {"Orvik Jet6", "Orvik Jet6", "3.0.0.0", 6, "3.1.0.0", "2.0.3.3", "3.2.0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        facts(c.cabinet, c.controller, c.servo1, c.axes);
        window->readUpgradeVersion(kFamily, kPackage);
        EXPECT_TRUE(btn("btnUpgrade")->isEnabled());
        EXPECT_EQ(label("labelUpgradeMainControlVersion")->text(), QStringLiteral("4.5.3.0"));
        EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QString::fromLatin1(c.servo));
        EXPECT_EQ(label("labelUpgradeJ6Version")->text(), QString::fromLatin1(c.servo));
        // A joint the arm lacks shows a dash and not the servo version.
        EXPECT_EQ(label("labelUpgradeJ7Version")->text(), c.axes == 7 ? QString::fromLatin1(c.servo) : QStringLiteral("-"));
        EXPECT_EQ(label("labelUpgradeTerminalVersion")->text(), QString::fromLatin1(c.terminal));
        EXPECT_EQ(label("labelUpgradeIOFirmwareVersion")->text(), QString::fromLatin1(c.io));
        EXPECT_EQ(label("labelUpgradeFeedbackVersion")->text(), QStringLiteral("1.0.0.6"));
        // The labels are for reading; the shared upgrade settings must hold the same choice.
        EXPECT_EQ(CommonData::getUpgradeSettingsVersion().servo1, QString::fromLatin1(c.servo));
    }
    // Chosen from the menu: present, with notes and the upgrade offered.
    facts("Tarn162", "Halm5", "4.1.0.0");
    window->searchMenuItems();
    choose(kFamily, kPackage);
    EXPECT_FALSE(btn("btnUpgrade")->isHidden());
    EXPECT_TRUE(btn("btnUpgrade")->isEnabled());
    EXPECT_FALSE(btn("btnVersionText")->isHidden());
    EXPECT_TRUE(btn("btnDownload")->isEnabled());
    EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QStringLiteral("4.1.3.3"));
    EXPECT_TRUE(toasts().isEmpty());
    // An absent package: the download is offered, the notes are not; no versions known.
    choose(kFamily, "Halm5.0.9.9");
    EXPECT_TRUE(btn("btnVersionText")->isHidden());
    EXPECT_TRUE(btn("btnDownload")->isEnabled());
    // The dashes also show that the versions of the package chosen before are cleared.
    EXPECT_EQ(label("labelUpgradeMainControlVersion")->text(), QStringLiteral("-"));
    EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QStringLiteral("-"));
    // Incomplete versions of the controller: the upgrade stays shown but disabled, with a warning.
    facts("Tarn162", "Halm5", "0.");
    choose(kFamily, kPackage);
    EXPECT_FALSE(btn("btnUpgrade")->isHidden());
    EXPECT_FALSE(btn("btnUpgrade")->isEnabled());
    EXPECT_TRUE(toasts().contains("当前固件版本信息获取不全，无法一键升级"));
    // A board the controller did not report (J7 of a 7-axis arm) disables it as well.
    for (QWidget *t : window->findChildren<QWidget *>(QStringLiteral("WidgetToast")))
        t->hide();
    facts("Tarn262", "Halm12A", "4.1.0.0", 7);
    // The settings are copied, changed in one field and stored back, so the report is complete
    // except for the seventh servo.
    VelmoType::SettingsVersion noJ7 = CommonData::getCurrentSettingsVersion();
    noJ7.servo7.clear();
    CommonData::setCurrentSettingsVersion(noJ7);
    choose(kFamily, kPackage);
    EXPECT_FALSE(btn("btnUpgrade")->isEnabled());
    EXPECT_TRUE(toasts().contains("当前固件版本信息获取不全，无法一键升级"));
}

TEST_F(Material, AnAbsentPackageIsDownloadedUnpackedAndTakenIntoUse)
{
    catalogue("[5.1]\nHalm5.1.0.0=1\n");
    const QString folder = makePackageFolder(work.path(), kPackage);
    // Large enough that the transfer reports progress in several pieces.
    DeskTest::writeFile(folder + "/files/big.bin", QByteArray(3 << 20, '\x5a'));
    ASSERT_TRUE(packFolder(folder, serverRoot() + kRelease + kFamily + "/" + kPackage + ".zip"));
    // The first request is answered with a redirect to the same archive, marked by ?again, and the
    // fault is then used up. One download thus makes two requests, the number checked below.
    fault(kFamily + "/" + kPackage + ".zip", R"("times": 1, "redirect": "/PraxaSuiteRelease/5.1/Halm5.1.0.0.zip?again")");
    facts("Tarn162", "Halm5", "4.1.0.0");
    buildQuiet();
    window->searchMenuItems();
    choose(kFamily, kPackage);
    EXPECT_FALSE(item(kFamily, kPackage)->property("hasPackage").isValid());
    window->slot_download();
    // The dialog has to be up and titled as soon as the slot returns, before the test lets the
    // event loop run.
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->geometry(), window->rect());
    EXPECT_EQ(dialogTitle(), QStringLiteral("下载中"));
    ASSERT_TRUE(waitFor([&] { return dialogTitle() == QStringLiteral("下载成功"); }, 20000)) << dialogTitle();
    const qint64 size = QFileInfo(serverRoot() + kRelease + kFamily + "/" + kPackage + ".zip").size();
    // The bar counts bytes: both its range and its final value equal the size of the archive on
    // the server.
    EXPECT_EQ(child<QProgressBar>(dialog(), "progressBar")->maximum(), size);
    EXPECT_EQ(child<QProgressBar>(dialog(), "progressBar")->value(), size);
    EXPECT_EQ(snapshot(PackageStore::packageDir(kFamily, kPackage)), snapshot(folder));
    EXPECT_FALSE(QFileInfo::exists(PackageStore::archiveFile(kFamily, kPackage)));
    // No searchMenuItems call stands between the download and this check, so the window must
    // refresh the menu by itself.
    EXPECT_TRUE(item(kFamily, kPackage)->property("hasPackage").toBool()) << "the menu shows it present";
    EXPECT_FALSE(btn("btnVersionText")->isHidden());
    EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QStringLiteral("4.1.3.3"));
    EXPECT_EQ(label("labelUpgradeMainControlVersion")->text(), QStringLiteral("4.5.3.0"));
    EXPECT_EQ(requestsFor(kFamily + "/" + kPackage + ".zip").size(), 2u) << "the redirect was followed";
    child<QPushButton>(dialog(), "btnConfirm")->click();
    EXPECT_TRUE(dialog()->isHidden());

    // No package chosen: a message, no download.
    window->textClear();
    server.clearRequests();
    window->slot_download();
    EXPECT_EQ(messages(), QStringList{"请先选择控制器版本"});
    EXPECT_TRUE(dialog()->isHidden());
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Material, FailedDownloadsKeepTheOlderPackageComplete)
{
    catalogue("[5.1]\nHalm5.1.0.0=1\n");
    const QString older = makePackageFolder(PackageStore::familyDir(kFamily), kPackage, "[old]\nmarker=1\n");
    const QMap<QString, QByteArray> before = snapshot(older);
    const QString folder = makePackageFolder(work.path(), kPackage);
    const QString good = work.filePath("good.zip");
    ASSERT_TRUE(packFolder(folder, good));
    const QString archive = PackageStore::archiveFile(kFamily, kPackage);
    const QString manual = kUnpackHint + QDir::toNativeSeparators(archive);
    // A null body serves the good archive. The outcomes fall into three groups: a failed transfer
    // leaves no archive; an archive that does not unpack is kept and named in a message for
    // unpacking by hand; and a library that is absent or lacks its function keeps the archive too,
    // but is reported in the dialog title alone.
    struct Case {
        const char *what;
        QString fault;
        std::function<QByteArray()> body;
        Library library;
        const char *title;
        QStringList messages;
        bool archiveKept;
    } cases[] = {
        {"not found", R"("status": 404)", nullptr, Library::Present, "下载失败", {}, false},
        {"dropped", R"("drop": true)", nullptr, Library::Present, "下载失败", {}, false},
        {"cut", R"("truncateAt": 3000)", nullptr, Library::Present, "下载失败", {}, false},
        {"stalled", R"("stallAt": 3000)", nullptr, Library::Present, "下载失败", {}, false},
        {"HTML page", QString(), [] { return QByteArray("<html>sign in first</html>"); }, Library::Present, "解压失败", {manual},
         true},
        {"damaged archive", QString(),
         [&] {
             const QString z = work.filePath("damaged.zip");
             packFolder(folder, z);
             corruptEntry(z, kPackage + "/files/Halm5_Servo_ST_FOE_v4.1.3.3.bin");
             return DeskTest::readFile(z);
         },
         Library::Present, "解压失败", {manual}, true},
        {"escaping entry", QString(),
         [&] {
             const QString z = work.filePath("evil.zip");
             writeZip(z, {{kPackage + "/a.txt", "a"}, {"../../../evil.txt", "x"}});
             return DeskTest::readFile(z);
         },
         Library::Present, "解压失败", {manual}, true},
        {"library missing", QString(), nullptr, Library::Missing, "解压失败，程序目录下缺少解压缩库文件", {}, true},
        {"library without its function", QString(), nullptr, Library::WithoutFunction, "解压失败，程序目录下缺少解压缩库文件", {}, true},
    };
    facts("Tarn162", "Halm5", "4.1.0.0");
    buildQuiet();
    window->searchMenuItems();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        closeMessages(window.get());
        QFile::remove(archive);
        const QByteArray served = c.body ? c.body() : DeskTest::readFile(good);
        DeskTest::writeFile(serverRoot() + kRelease + kFamily + "/" + kPackage + ".zip", served);
        if (!c.fault.isEmpty())
            fault(kFamily + "/" + kPackage + ".zip", c.fault);
        // The variant must be in place before the slot runs, since the unpack follows the download
        // without a pause for the test.
        placeZLibWrap(c.library);
        choose(kFamily, kPackage);
        window->slot_download();
        // Waits for the title to change at all, so that a wrong outcome is reported at the
        // comparison below and not as a timeout.
        ASSERT_TRUE(waitFor([&] { return dialogTitle() != QStringLiteral("下载中"); }, 15000));
        EXPECT_EQ(dialogTitle(), QString::fromUtf8(c.title));
        EXPECT_FALSE(child<QPushButton>(dialog(), "btnConfirm")->isHidden());
        QTest::qWait(50);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(snapshot(older), before) << "the older package is complete";
        EXPECT_EQ(QFileInfo::exists(archive), c.archiveKept);
        if (c.archiveKept && c.library == Library::Present) {
            EXPECT_EQ(DeskTest::readFile(archive), served);
        }
        EXPECT_FALSE(QFileInfo::exists(PackageStore::upgradeFilesDir() + "/evil.txt"));
        EXPECT_FALSE(QFileInfo::exists(appDir() + "/evil.txt"));
        child<QPushButton>(dialog(), "btnConfirm")->click();
    }
}

TEST_F(Material, ImportTakesACompleteFolderOnly)
{
    facts("Tarn162", "Halm5", "4.1.0.0");
    const QString name = QStringLiteral("Halm4.6.0.0");
    buildQuiet();
    QStringList toastsAtConfirm;
    // A good folder lands in temporary under its name and becomes the chosen package.
    const QString good = makePackageFolder(work.path(), name);
    // importFolder returns the title the dialog ends with, or an empty string if the import did
    // not start; the refused and cancelled folders below rely on this.
    ASSERT_EQ(importFolder(good), QStringLiteral("导入成功"));
    const QString target = PackageStore::packageDir(PackageStore::kImportFamily, name);
    EXPECT_EQ(snapshot(target), snapshot(good));
    // The import shows in the temporary menu without a further search, and its versions are filled
    // in as if it had been chosen there.
    EXPECT_EQ(items("temporary"), QStringList{name});
    EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QStringLiteral("4.1.3.3"));
    EXPECT_TRUE(btn("btnUpgrade")->isEnabled());
    EXPECT_FALSE(btn("btnVersionText")->isHidden());
    EXPECT_EQ(child<QProgressBar>(dialog(), "progressBar")->value(), child<QProgressBar>(dialog(), "progressBar")->maximum());

    // Refused folders: a message, nothing copied.
    const QString noIni = makePackageFolder(work.filePath("a"), "Halm4.7.0.0");
    QFile::remove(noIni + "/Halm4.7.0.0upgrade.ini");
    const QString noHalm = makePackageFolder(work.filePath("b"), "Halm4.7.0.0");
    QDir(noHalm + "/Halm_update_4.5.3.0").removeRecursively();
    // Three kinds of refusal: no upgrade INI, no main-control folder, and a folder that already
    // lies among the imports and would be copied onto itself.
    for (const QString &refused : {noIni, noHalm, target}) {
        closeMessages(window.get());
        EXPECT_EQ(importFolder(refused), QString());
        EXPECT_EQ(messages(), QStringList{"请导入正确的升级包！"}) << refused;
        EXPECT_TRUE(dialog()->isHidden());
        EXPECT_FALSE(QFileInfo::exists(PackageStore::packageDir(PackageStore::kImportFamily, "Halm4.7.0.0")));
    }
    EXPECT_EQ(snapshot(target), snapshot(good));
    closeMessages(window.get());
    // An empty path is what a Qt folder dialog returns when it is cancelled.
    EXPECT_EQ(importFolder(QString()), QString());
    EXPECT_TRUE(messages().isEmpty()) << "a cancelled dialog does nothing";

    // A copy that fails keeps the earlier import of that name.
    const QString broken = makePackageFolder(work.filePath("c"), name);
    // The layout is complete, so the folder passes the check and the failure comes during copying.
    // The new file would betray a copy that went straight into the existing import.
    DeskTest::writeFile(broken + "/files/zz-new.bin", "new");
    // A file that cannot be opened for reading, not even by root (a write-only kernel attribute).
    ASSERT_TRUE(QFile::link("/sys/bus/platform/uevent", broken + "/files/zz-unreadable.bin"));
    ASSERT_EQ(importFolder(broken), QStringLiteral("导入失败"));
    EXPECT_EQ(snapshot(target), snapshot(good));
    EXPECT_TRUE(QDir(PackageStore::upgradeFilesDir()).entryList(QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllEntries)
                    .filter(QRegExp("^\\.")).isEmpty());

    // An import without main-control version: no one-key upgrade, said once the dialog is gone.
    const QString noControl = makePackageFolder(work.filePath("d"), "Halm4.8.0.0");
    // The INI keeps its name, so the folder is still importable, but it now gives a servo version
    // and no main-control version.
    DeskTest::writeFile(noControl + "/Halm4.8.0.0upgrade.ini", "[version]\nservoV4=4.1.3.4\n");
    ASSERT_EQ(importFolder(noControl, &toastsAtConfirm), QStringLiteral("导入成功"));
    ASSERT_TRUE(waitFor([&] { return toasts().contains("当前固件版本信息获取不全，无法一键升级"); }));
    // The list was taken as the dialog was confirmed, so the warning must come after that moment.
    EXPECT_FALSE(toastsAtConfirm.contains("当前固件版本信息获取不全，无法一键升级"));
    EXPECT_FALSE(btn("btnUpgrade")->isEnabled());
    EXPECT_EQ(label("labelUpgradeJ1Version")->text(), QStringLiteral("4.1.3.4"));
}

// A controller that reported a board's version incompletely cannot be upgraded in one run: an
// import, whether it succeeds or fails, leaves btnUpgrade off, and a successful one says why.
TEST_F(Material, ImportChecksTheControllersVersions)
{
    facts("Tarn162", "Halm5", "4.1.0.0");
    VelmoType::SettingsVersion partial = CommonData::getCurrentSettingsVersion();
    // A value of 0. stands for a version that was not read in full. The other fields keep what
    // facts() set, so this one must be enough to bar the upgrade.
    partial.terminal = QStringLiteral("0.");
    CommonData::setCurrentSettingsVersion(partial);
    buildQuiet();
    QStringList toastsAtConfirm;
    const QString good = makePackageFolder(work.filePath("a"), "Halm4.6.0.0");
    ASSERT_EQ(importFolder(good, &toastsAtConfirm), QStringLiteral("导入成功"));
    ASSERT_TRUE(waitFor([&] { return toasts().contains("当前固件版本信息获取不全，无法一键升级"); }));
    EXPECT_FALSE(toastsAtConfirm.contains("当前固件版本信息获取不全，无法一键升级")) << "said once the dialog is gone";
    EXPECT_FALSE(btn("btnUpgrade")->isHidden());
    EXPECT_FALSE(btn("btnUpgrade")->isEnabled());

    // Switched on by hand, because the first import has already left it off. Without this the
    // check after the failed import would hold even if the failure path did nothing.
    btn("btnUpgrade")->setEnabled(true);
    const QString broken = makePackageFolder(work.filePath("b"), "Halm4.6.0.0");
    ASSERT_TRUE(QFile::link("/sys/bus/platform/uevent", broken + "/files/zz-unreadable.bin"));
    ASSERT_EQ(importFolder(broken), QStringLiteral("导入失败"));
    EXPECT_FALSE(btn("btnUpgrade")->isEnabled());
}

TEST_F(Material, ReleaseNotesInTheLanguageAsPlainText)
{
    catalogue("[5.1]\nHalm5.1.0.0=1\n");
    const QString folder = makePackageFolder(PackageStore::familyDir(kFamily), kPackage);
    // The explicit length keeps bytes behind the zero byte, which a plain C string would lose. The
    // shown notes must end at that byte, and the tags must appear as typed.
    DeskTest::writeFile(folder + "/" + kPackage + "detailEnglish.txt", QByteArray("Fixes <b>alarms</b> & more\nsecond line\0hidden", 44));
    facts("Tarn162", "Halm5", "4.1.0.0");
    buildQuiet();
    window->searchMenuItems();
    choose(kFamily, kPackage);
    // Without a parent the form goes by its own size: two thirds of 1280 by 960 in whole numbers
    // is 853 by 640.
    FormPackageVersionDetail alone(QStringLiteral("x"), nullptr);
    alone.resize(1280, 960);
    alone.show();
    EXPECT_EQ(child<QWidget>(&alone, "widget")->size(), QSize(853, 640));
    for (const bool english : {false, true}) {
        // The language is set before each click on the same window, so the notes must be picked
        // anew whenever the form opens.
        g_isEnglish = english;
        btn("btnVersionText")->click();
        QList<FormPackageVersionDetail *> shown = window->findChildren<FormPackageVersionDetail *>();
        ASSERT_EQ(shown.size(), 1);
        FormPackageVersionDetail *detail = shown.first();
        EXPECT_TRUE(detail->isVisible());
        EXPECT_EQ(detail->geometry(), window->rect());
        EXPECT_EQ(child<QWidget>(detail, "widget")->size(), QSize(2 * window->width() / 3, 2 * window->height() / 3));
        const QString text = child<QTextBrowser>(detail, "textBrowser")->toPlainText();
        EXPECT_EQ(text, english ? QStringLiteral("Fixes <b>alarms</b> & more\nsecond line")
                                : QString::fromUtf8(DeskTest::readFile(fixture("package/detailChinese.txt"))));
        child<QPushButton>(detail, "btnClose")->click();
        // Deferred deletions otherwise wait for the event loop; sending them here lets the test
        // see the form gone without returning to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window->findChildren<FormPackageVersionDetail *>().isEmpty()) << "deleted when closed";
    }
    // The loop has ended in English, so this removes the notes that would be shown next.
    QFile::remove(folder + "/" + kPackage + "detailEnglish.txt");
    window->slotClickVersionText();
    EXPECT_TRUE(window->findChildren<FormPackageVersionDetail *>().isEmpty()) << "no notes, nothing shown";
}

TEST_F(Material, ConnectingRunsTheNewServicePackagesStarter)
{
    // The service package of this start's download says the disk is full when it runs.
    const QString source = work.filePath("startServer");
    copyTree(fixture("startServer"), source);
    // The disk-full line in the starter's output has to lead to the message that is checked after
    // connecting.
    DeskTest::writeFile(source + "/starter.out", "copying PraxaServer\nidel-show:The disk is already full!\n");
    ASSERT_TRUE(packFolder(source, serverRoot() + kRelease + "material/startServer.zip"));
    DeskTest::writeFile(getUpdateConfigJsonFile(), updateConfig(0, QString(), 1, QStringLiteral("x")));
    publish("updateconfig.json", updateConfig(0, QString(), 2, md5Of(published("material/startServer.zip"))));
    catalogue("[3.5]\nHalm3.5.8.1=1\n[4.5]\nHalm4.5.3.0=1\n");
    sim.setState(R"({"cabinetType": {"name": "Tarn262"}, "controllerType": {"name": "Halm12A"},
                     "versions": {"servo1": "4.1.0.0", "control": "4.5.0.0"}})");
    DeskTest::MessageCollector log;
    build();
    answerLowResolution();
    // No service folder was installed beforehand, so this file proves that the download has been
    // unpacked. Connecting sooner could find no starter to run.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(getStartServerZipFileDir() + "startServer/starter.out"); }, 10000));
    connectController();
    EXPECT_TRUE(messages().contains("请联系FAE清理磁盘")) << messages().join('|');
    EXPECT_TRUE(log.contains("startToolServer 192.168.5.1")) << "the starter of the new package ran";
    // The simulator reports Tarn262, so of the two families in the catalogue 3.5 is dropped.
    EXPECT_EQ(titles(), QStringList{"4.5"}) << "the menu of the connected cabinet";
}

TEST_F(Material, DottedVersionsAsIntegers)
{
    buildQuiet();
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"4.5.3.0", 4530}, {"10.2.3.4", 10234}, {"3.12.0.1", 4201}, {"V4.5.3.0", 530}, {"", 0},
        {"1.2", 12},       {"1.2.3.4.5", 1234}, {"1..3", 103},      {"a.b", 0},        {"7", 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(window->stringVersionToIntVersion(QString::fromLatin1(c.text)), c.value) << c.text;
}

} // namespace
