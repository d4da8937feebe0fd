// Screenshots of the connection road as a user sees it: PraxaDesk's window on a private X
// server of the size PRAXA_SCREEN names (for example 1366x768), inside a whole virtual
// controller. Each picture is written to PRAXA_SCREENS_DIR/<size>/ and must not be blank.
#include "ConnectPrompts.h"
#include "ConnectTestSupport.h"
#include "DlgMsgBox.h"
#include "HostKeyDialog.h"
#include "HostKeys.h"
#include "ManualIpWidget.h"
#include "PrivateDisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using namespace WindowTest;

namespace {

// Walks one window through a single connection story and saves a picture of the screen at each
// stop. The fixture checks for the X platform, loads the application's style sheet and makes the
// output directory; shoot() then lets the window paint, grabs the screen, checks and saves it. The
// steps form one chain: connection state, open page and language carry over from picture to
// picture, so moving a step changes what the later ones show.
PrivateDisplay g_display;

// An unset and an empty PRAXA_SCREEN both give 1366x768. In this code the result only names the
// output directory.
QString screenName() { return QString::fromLocal8Bit(qgetenv("PRAXA_SCREEN")).isEmpty() ? QStringLiteral("1366x768") : QString::fromLocal8Bit(qgetenv("PRAXA_SCREEN")); }

class Screens : public ConnectFixture {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp() because a failed ASSERT returns at once, so no fixture is
        // started without an X platform.
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb")) << "Xvfb did not start (scripts/deps.sh installs it)";
        ConnectFixture::SetUp();
        QFile qss(QStringLiteral(":/qss/myqss/mainwidget.qss"));
        ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        m_dir = QStringLiteral(PRAXA_SCREENS_DIR "/") + screenName();
        // QImage::save() does not create directories, so this one must exist before the first
        // picture.
        QDir().mkpath(m_dir);
    }
    void TearDown() override
    {
        ConnectFixture::TearDown();
        // The style sheet belongs to the application object, which outlives the test, so it would
        // otherwise stay in force for later tests.
        qApp->setStyleSheet(QString());
    }

    // The whole screen as it is now; fails when it is blank.
    void shoot(const QString &name)
    {
        // Let every pending paint reach the X server.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        // Window 0 means the whole screen, so separate top-level windows are in the picture too.
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        ASSERT_FALSE(image.isNull());
        // Every seventh pixel in both directions is enough: at 1366x768 that is 196 x 110 = 21560
        // samples. More than 20 different colours are required, so a plain background fails.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << name.toStdString() << " looks blank";
        const QString path = m_dir + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }

    // Answers the small-screen warning as the user would, with "continue".
    void passScreenWarning()
    {
        // Asks the window's own isLowResolution() whether a warning is due, so a large screen does
        // not wait the 60 seconds for a box that never comes.
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen && MainWidget2::isLowResolution(screen->geometry().size(), screen->devicePixelRatio())) {
            EXPECT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>() != nullptr; }, 60000)) << "no small-screen warning";
        }
        if (auto *box = window->findChild<DlgMsgBox *>()) {
            shoot(QStringLiteral("00-small-screen-warning"));
            child<QPushButton>(box, "btnYes")->click();
        }
    }

    QString m_dir;
};

TEST_F(Screens, TheConnectionRoad)
{
    sim.setState(R"({"exchange": {"controlMode": "disable"}})");
    unplug();
    build();
    passScreenWarning();
    searchOnce();
    shoot(QStringLiteral("01-searching"));

    window->slot_openManuallyIPWidget();
    auto *dialog = window->findChild<ManualIpWidget *>();
    ASSERT_NE(dialog, nullptr);
    dialog->slot_addIP();
    dialog->slot_addIP();
    shoot(QStringLiteral("02-manual-addresses"));
    dialog->close();

    plugIn();
    searchOnce();
    clickConnect();
    // An ASSERT here, since the following pictures need the connection.
    ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
    shoot(QStringLiteral("03-connected-zh"));

    // This button toggles, so the -zh and -en suffixes below are right only while the number of
    // clicks before each picture stays the same.
    btn("btnLanguage")->click(); // English
    ASSERT_TRUE(g_isEnglish);
    shoot(QStringLiteral("04-connected-en"));
    w<QToolButton>("btnSystemTool")->click();
    shoot(QStringLiteral("05-system-tools-en"));
    btn("btnLanguage")->click();
    shoot(QStringLiteral("05-system-tools-zh"));
    w<QToolButton>("btnBackup")->click();
    shoot(QStringLiteral("05-backup-zh"));
    btn("btnLanguage")->click();
    shoot(QStringLiteral("05-backup-en"));
    w<QToolButton>("btnFirmwareUpgrade")->click();
    btn("btnSingleFunc")->click();
    shoot(QStringLiteral("05-advanced-en"));
    btn("btnLanguage")->click();
    shoot(QStringLiteral("05-advanced-zh"));
    btn("btnLanguage")->click();
    w<QToolButton>("btnFirmwareUpgrade")->click();

    btn("btnAboutMe")->click();
    shoot(QStringLiteral("06-about-en"));
    btn("btnLanguage")->click(); // Chinese again
    shoot(QStringLiteral("07-about-zh"));
    child<QPushButton>(window->findChild<QWidget *>(QStringLiteral("FormAbout")), "btnGoBack")->click();

    auto *hostKey = new HostKeyDialog(window.get());
    hostKey->setKeys(QStringLiteral("CC2024000117"), QStringLiteral("192.168.5.1"), QSsh::HostKeys::accepted(),
                     QStringLiteral("SHA256:Zmx1ZmZ5IGtleSBvZiBhIHJlcGxhY2VkIGNvbnRyb2xsZXI"));
    hostKey->setGeometry(0, 0, window->width(), window->height());
    hostKey->show();
    shoot(QStringLiteral("08-host-key-zh"));
    btn("btnLanguage")->click();
    hostKey->close();
    // A second dialog is built after the language switch, this time with an empty first text, so
    // both forms of the message are pictured.
    hostKey = new HostKeyDialog(window.get());
    hostKey->setKeys(QString(), QStringLiteral("192.168.5.1"), QSsh::HostKeys::accepted(),
                     QStringLiteral("SHA256:Zmx1ZmZ5IGtleSBvZiBhIHJlcGxhY2VkIGNvbnRyb2xsZXI"));
    hostKey->setGeometry(0, 0, window->width(), window->height());
    hostKey->show();
    shoot(QStringLiteral("08-host-key-en"));
    hostKey->close();
    btn("btnLanguage")->click();

    // Alarms and an enabled robot at the next connect.
    clickConnect();
    // Set between the two clicks of the connect button, so that the new state is what the next
    // connect reads.
    sim.setState(R"({"exchange": {"controlMode": "enable", "alarms": [[0, 8193]]}})");
    searchOnce();
    clickConnect();
    ASSERT_EQ(connectState(), 2);
    shoot(QStringLiteral("09-alarm-and-disable-prompt-zh"));
    // Hidden so that the next picture shows the alarm notice without the prompt.
    window->findChild<IsDisableControlWidget *>()->hide();
    shoot(QStringLiteral("10-alarm-zh"));
    for (ControllerWarn *warn : window->findChildren<ControllerWarn *>())
        warn->close();
    // The same in English: the notices are made in the language of their connect.
    btn("btnLanguage")->click();
    clickConnect();
    searchOnce();
    clickConnect();
    shoot(QStringLiteral("10-alarm-and-disable-prompt-en"));
    window->findChild<IsDisableControlWidget *>()->hide();
    for (ControllerWarn *warn : window->findChildren<ControllerWarn *>())
        warn->close();
    btn("btnLanguage")->click();

    // A connect that fails, in English.
    btn("btnLanguage")->click();
    clickConnect();
    // Put in place before the search, so that the version request of the next connect is answered
    // with status 500.
    sim.fault(R"({"path": "/settings/version", "status": 500, "body": "{}"})");
    searchOnce();
    clickConnect();
    shoot(QStringLiteral("11-versions-unreadable-en"));
}

} // namespace
