// Pictures of the servo page on an X server, in both languages: the lock page, the page with
// its template, the three progress views and both result bubbles. shots.sh runs it on a
// private Xvfb inside a virtual controller and checks the pictures; PRAXA_SERVO_SHOTS names
// the folder they go to.
#include "ChallengeLock.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoParamBubbleTipWidget.h"
#include "ServoTestSupport.h"
#include "VelmoTableView.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace ServoTest;

namespace {

class ServoShots : public ServoWindow, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ServoWindow::SetUp();
        folder = qEnvironmentVariable("PRAXA_SERVO_SHOTS");
        ASSERT_FALSE(folder.isEmpty()) << "PRAXA_SERVO_SHOTS names no folder";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    // The whole screen, overlays and bubbles included.
    void shoot(const QString &name)
    {
        QTest::qWait(150);  // let the window paint
        const QString path = folder + QLatin1Char('/') + (GetParam() ? "en-" : "zh-") + name + QStringLiteral(".png");
        QFile::remove(path);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path;
    }
    void closeLowResolutionNotice()
    {
        for (QWidget *w : window->findChildren<QWidget *>(QStringLiteral("dlgLowResolution")))
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("btnYes")))
                ok->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString folder;
};

TEST_P(ServoShots, LockPageTemplateProgressAndBubbles)
{
    english = GetParam();
    ASSERT_TRUE(connectWindow());
    window->move(0, 0);
    closeLowResolutionNotice();
    takeMessages();

    WindowTest::writeConfig({QStringLiteral("[CFG]"), QStringLiteral("env=release"), QStringLiteral("[language]"),
                             GetParam() ? QStringLiteral("style=1") : QStringLiteral("style=0")});
    w<QToolButton>("btnServoParams")->click();
    w<QLineEdit>("lineServoParamPassword")->setText(QStringLiteral("1234"));
    shoot(QStringLiteral("lock"));
    const int challenge = label("labelRandomNum")->text().section(QLatin1Char(' '), -1).toInt();
    w<QLineEdit>("lineServoParamPassword")->setText(QString::number(ChallengeLock::expectedAnswer(challenge)));
    btn("btnServoParamPasswordConfirm")->click();
    ASSERT_TRUE(w("pageServoParams")->isVisible());
    tick({2, 3, 5, 8});
    shoot(QStringLiteral("page"));

    // The PID read waits 6 s: time enough for the busy view.
    QTimer::singleShot(1500, [this] { shoot(QStringLiteral("busy")); });
    btn("btnReadPID")->click();
    shoot(QStringLiteral("success"));
    closeProgress();

    sim.setState(R"({"servo": {"refuse": {"J1": ["addr200103", "addr200201"]}}})");
    tick({2, 3, 5, 6, 8});
    btn("btnReadAllServoParams")->click();
    shoot(QStringLiteral("failure-list"));
    closeProgress();

    pressRowButton(2, "btnRead");
    ASSERT_TRUE(WindowTest::waitFor([] { return visibleBubble() != nullptr; }));
    shoot(QStringLiteral("bubble-ok"));
    QTest::qWait(2500);
    pressRowButton(6, "btnRead");
    ASSERT_TRUE(WindowTest::waitFor([] { return visibleBubble() != nullptr; }));
    shoot(QStringLiteral("bubble-fail"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ServoShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "English" : "Chinese"; });

} // namespace
