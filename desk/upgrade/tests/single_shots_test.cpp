// Screenshots of the single-component upgrade at 1366 x 768, in Chinese and in English, written to
// $PRAXA_SHOTS_DIR as single-<language>-<state>.png (run by shots.sh on a private X server inside
// the virtual controller, with the scripted service): the page per cabinet (the J7 row on a
// seven-axis arm), the file dialog in select mode with filled labels and in import mode, the
// main-control dialog with a chosen version, the notice upgrading, at success, at failure with
// a two-line error text, at the failure of an all-joints series that lost the service and of a
// board whose write no answer confirmed, and the refusal while an upgrade runs on the controller.
#include "SingleTestSupport.h"

#include "DlgMsgBox.h"
#include "PackageStore.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using namespace WindowTest;
using namespace OneKeyTest;
using namespace SingleTest;

namespace {

// Takes the first package of the family in the menu of that button.
void chooseFirst(QPushButton *menuButton, const QString &family)
{
    for (QAction *f : menuButton->menu()->actions())
        if (f->menu() && f->menu()->title() == family)
            f->menu()->actions().first()->trigger();
}

class SingleScreens : public SingleFixture {
protected:
    void shot(const QString &language, const QString &state)
    {
        QTest::qWait(400);
        const QString dir = QString::fromLocal8Bit(qgetenv("PRAXA_SHOTS_DIR"));
        ASSERT_FALSE(dir.isEmpty()) << "PRAXA_SHOTS_DIR names the folder of the pictures";
        const QString file = QStringLiteral("%1/single-%2-%3.png").arg(dir, language, state);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) << file;
    }
    void connectTo(const QString &language, const QString &cabinet, const QString &type, int axes, const QStringList &faults)
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        writeConfig({"[language]", language == "zh" ? "style=0" : "style=1"});
        controllerOf(cabinet, type, QStringLiteral("4.5.0.0"), QStringLiteral("6.1.0.0"), axes);
        serve(faults);
        connectController();
        // The screen is below the recommended size: the question of the first turn goes on.
        if (auto *question = window->findChild<DlgMsgBox *>(QStringLiteral("dlgLowResolution")))
            child<QPushButton>(question, "btnYes")->click();
        window->move(0, 0);
        openPage();
    }
};

TEST_F(SingleScreens, SingleUpgradeInBothLanguages)
{
    const Package p{"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0",
                    {"HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin", "Halm_Servo_RX_FOE_V6_v6.2.bin"},
                    "Halm_x86_64_update_4.5.1.0", {"update.tar.gz"}};
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        offer(p);
        connectTo(language, "Tarn262", "Halm12A", 7,
                  {requestReply("success", -1), statusReply(1, 0, 4), statusReply(2), statusReply(-1, 32769, -1)});
        btn("btnServoAll6J")->click();
        shot(language, "page-7axis");

        // The file dialog: both safety images of the package in select mode, then import rows.
        clickKey(QStringLiteral("SafeIO"));
        chooseFirst(child<QPushButton>(dialog(), "btnSelectMenu"), p.family);
        shot(language, "dialog-select");
        child<QRadioButton>(dialog(), "btnRadioImport")->click();
        WidgetSingleUpgrade::setNextFile(files + QStringLiteral("/HalmV2_SCBA_ST_FOE_v2.1.bin"));
        child<QPushButton>(dialog(), "btnImportFile")->click();
        shot(language, "dialog-import");
        child<QPushButton>(dialog(), "btnClose")->click();

        // The main-control dialog with the package's version.
        clickKey(QString());
        chooseFirst(child<QPushButton>(mainDialog(), "btnSelectMenu"), p.family);
        shot(language, "maincontrol");
        child<QPushButton>(mainDialog(), "btnClose")->click();

        // The notice while J6 is upgraded, at its success, then a failure with its two lines.
        importFiles(QStringLiteral("ServoJ6"), localFiles(files, {"Halm_Servo_RX_FOE_V6_v6.2.bin"}));
        shot(language, "notice-upgrading");
        ASSERT_EQ(outcome(), 2);
        shot(language, "notice-success");
        closeNotice();
        importFiles(QStringLiteral("ServoJ5"), localFiles(files, {"Halm_Servo_RX_FOE_V6_v6.2.bin"}));
        ASSERT_EQ(outcome(), -1);
        shot(language, "notice-failure");
        closeNotice();

        // All joints, the service lost while J5 was written: the joints written are named.
        connectTo(language, "Tarn262", "Halm12A", 7,
                  {requestReply("success", 3), drop(kRequest, -1), statusReply(2, 0, 3), statusReply(1), drop(kStatus, -1)});
        importFiles(QStringLiteral("ServoJALL"), localFiles(files, {"Halm_Servo_RX_FOE_V6_v6.2.bin"}));
        ASSERT_EQ(outcome(60000), -1);
        shot(language, "notice-series-failure");
        closeNotice();

        // The safety boards' write that no answer confirmed; then a refusal while an upgrade runs.
        const QStringList safety = localFiles(files, {"HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin"});
        connectTo(language, "Tarn262", "Halm12A", 7,
                  {toolStatus("idle", 2), toolStatus("singleUpdate"), requestReply("success", -1), statusReply(1), drop(kStatus, -1)});
        importFiles(QStringLiteral("SafeIO"), safety);
        ASSERT_EQ(outcome(), -1);
        shot(language, "notice-unconfirmed");
        closeNotice();
        importFiles(QStringLiteral("SafeIO"), safety);
        ASSERT_EQ(messages().size(), 1);
        shot(language, "refused-upgrade-running");
        closeMessages(window.get());

        // The small cabinet's page.
        connectTo(language, "TarnBOX", "Halm5", 6, {});
        shot(language, "page-tarnbox");
    }
}

} // namespace
