// Screenshots of the update material on the upgrade page, in Chinese and in English, written to
// $PRAXA_SHOTS_DIR as upgrade-<language>-<state>.png (run by shots.sh on a private X server
// inside the virtual controller): the newer-client notice, the catalogue menu open with present
// and absent packages, the download in progress, failed with the manual-unpack message and
// succeeded, the release notes and a finished import.
#include "MaterialWindow.h"
#include "PackageImport.h"
#include "PackageStore.h"
#include "ProgressDialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace WindowTest;
using namespace UpgradeTest;

namespace {

class Screens : public MaterialWindow {
protected:
    void shot(const QString &language, const QString &state)
    {
        QTest::qWait(400);
        const QString dir = QString::fromLocal8Bit(qgetenv("PRAXA_SHOTS_DIR"));
        ASSERT_FALSE(dir.isEmpty()) << "PRAXA_SHOTS_DIR names the folder of the pictures";
        const QString file = QStringLiteral("%1/upgrade-%2-%3.png").arg(dir, language, state);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) << file;
    }
};

TEST_F(Screens, UpgradePageInBothLanguages)
{
    const QString absent = QStringLiteral("Halm3.5.9.0");
    const QString folder = makePackageFolder(work.path(), absent);
    QByteArray noise(4 << 20, '\0'); // does not compress
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    DeskTest::writeFile(folder + "/files/big.bin", noise);
    const QString good = work.filePath("good.zip");
    ASSERT_TRUE(packFolder(folder, good));
    const QString damaged = work.filePath("damaged.zip");
    ASSERT_TRUE(packFolder(folder, damaged));
    corruptEntry(damaged, absent + "/files/Halm5_Servo_ST_FOE_v4.1.3.3.bin");
    const QString served = serverRoot() + kRelease + "3.5/" + absent + ".zip";

    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        rebuild();
        cleanProgramFolder();
        server.reset();
        writeConfig({"[language]", language == "zh" ? "style=0" : "style=1", "[Upgrade]", "stallTimeoutMs=12000"});
        placeZLibWrap(Library::Present);
        copyTree(fixture("startServer"), getStartServerZipFileDir() + "startServer");
        catalogue("[3.5]\nHalm3.5.8.1=1\nHalm3.5.9.0=1\nHalm3.5.7.2=1\n[4.5]\nHalm4.5.0.0=1\n");
        makePackageFolder(PackageStore::familyDir("3.5"), "Halm3.5.8.1");
        DeskTest::writeFile("config/softWareInfo.ini", "[software]\nversion=1.2.3\n");
        publish("softWareInfo.ini", "[software]\nversion=1.3.0\nurl=https://downloads.velmo-robotics.example/PraxaDesk-1.3.0-setup.exe\n");

        build();
        ASSERT_TRUE(waitFor([&] { return window->findChild<QWidget *>("DowloadTipWidget") != nullptr; }, 10000));
        shot(language, "newer-client");
        child<QPushButton>(window->findChild<QWidget *>("DowloadTipWidget"), "btnConfirm")->click();

        connectController();
        closeMessages(window.get());

        // The menu open with its family submenu: one package present, two absent.
        QWidget *picker = w("btnMenu");
        QMenu *family = menu()->actions().first()->menu();
        menu()->setFixedWidth(picker->width());
        family->setFixedWidth(picker->width());
        menu()->popup(picker->mapToGlobal(QPoint(0, picker->height() + 2)));
        family->popup(menu()->geometry().topRight() + QPoint(2, 0));
        shot(language, "menu");
        family->hide();
        menu()->hide();

        // The download: stalled at a third, then damaged, then good. The shot of it downloading
        // comes well before the stall limit ends it, however slowly a loaded machine draws it.
        choose("3.5", absent);
        DeskTest::writeFile(served, DeskTest::readFile(good));
        const qint64 third = QFileInfo(good).size() / 3;
        fault("3.5/" + absent + ".zip", QStringLiteral(R"("times": 1, "rateKiBps": 512, "stallAt": %1)").arg(third));
        window->slot_download();
        ASSERT_TRUE(waitFor([&] { return child<QProgressBar>(dialog(), "progressBar")->value() >= third * 2 / 3; }, 10000));
        shot(language, "downloading");
        EXPECT_EQ(dialogTitle(), QCoreApplication::translate("MainWidget2", "下载中"));
        ASSERT_TRUE(waitFor([&] { return !child<QPushButton>(dialog(), "btnConfirm")->isHidden(); }, 60000));
        child<QPushButton>(dialog(), "btnConfirm")->click();

        DeskTest::writeFile(served, DeskTest::readFile(damaged));
        window->slot_download();
        ASSERT_TRUE(waitFor([&] { return !messages().isEmpty(); }, 10000));
        shot(language, "download-failed");
        closeMessages(window.get());
        child<QPushButton>(dialog(), "btnConfirm")->click();

        DeskTest::writeFile(served, DeskTest::readFile(good));
        window->slot_download();
        ASSERT_TRUE(waitFor([&] { return PackageStore::localPackages().value("3.5").contains(absent); }, 10000));
        shot(language, "downloaded");
        child<QPushButton>(dialog(), "btnConfirm")->click();

        btn("btnVersionText")->click();
        shot(language, "release-notes");
        child<QPushButton>(window->findChild<QWidget *>("FormPackageVersionDetail"), "btnClose")->click();

        // An import, shown when it has finished and waits for the confirmation.
        bool taken = false;
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            QPushButton *ok = child<QPushButton>(dialog(), "btnConfirm");
            if (taken || !dialog()->isVisible() || ok->isHidden())
                return;
            taken = true;
            shot(language, "imported");
            ok->click();
        });
        clicker.start(50);
        PackageImport::setNextChosenFolder(makePackageFolder(work.filePath(language), "Halm3.6.0.0"));
        window->slot_importTempVersion();
        ASSERT_TRUE(waitFor([&] { return taken; }, 10000));
        clicker.stop();
        shot(language, "import-chosen");
    }
}

} // namespace
