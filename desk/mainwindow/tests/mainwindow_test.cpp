// The main window shell: registry, construction state, environment, system tool rows,
// window handling, the first event-loop turn, the event-pumping wait, the About pages and
// closing. Runs inside a virtual controller with nothing on the default addresses.
#include "CLuaApi.h"
#include "ChallengeLock.h"
#include "CommonData.h"
#include "DlgMsgBox.h"
#include "FormAbout.h"
#include "FormRestartApp.h"
#include "LuaDebugForm.h"
#include "MessageWidget.h"
#include "VelmoProtocol.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace WindowTest;

namespace {

// Drives real MainWidget2 objects with clicks, hand-made mouse events, keys and event-loop turns,
// then reads back their widgets and the program's globals. The environment tests write the
// configuration before building, because construction picks the server prefix, the tool rows and
// the alarm file from it. The server prefix, the restart flag and the alarm and cloud files
// outlive a window, so the tests that change them put them back. Tests that run the event loop arm
// a guard timer with an exit code of its own, so a quit that does not come fails the test instead
// of hanging it.
class Shell : public MainWindowFixture {
protected:
    // Sends the event straight to the window, so no child widget under the point can take it
    // first. On a release the set of held buttons is empty, as Qt reports it once the button is
    // up.
    void sendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF screen = QPointF(window->pos() + local);
        QMouseEvent e(type, local, local, screen, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &e);
    }
    // The local point is worked out from the window's present position, since a drag moves the
    // window between two calls. The left button is reported as held in every move, even after a
    // release, so a window that stays put does so by its own drag state and not by the event's
    // buttons.
    void moveMouseToScreen(QPoint screen)
    {
        const QPointF local = QPointF(screen - window->pos());
        QMouseEvent e(QEvent::MouseMove, local, local, QPointF(screen), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &e);
    }
    // Lists what the layout holds, in layout order and hidden widgets included; spacers have no
    // widget and are passed over. An unknown layout name is reported as a failure and gives an
    // empty list, so the caller does not crash.
    QList<QWidget *> rowWidgets(const char *layoutName)
    {
        QList<QWidget *> out;
        auto *row = window->findChild<QHBoxLayout *>(QString::fromLatin1(layoutName));
        EXPECT_NE(row, nullptr) << layoutName;
        for (int i = 0; row && i < row->count(); ++i)
            if (QWidget *w = row->itemAt(i)->widget())
                out.append(w);
        return out;
    }
    QStringList rowNames(const char *layoutName)
    {
        QStringList names;
        for (QWidget *w : rowWidgets(layoutName))
            names << w->objectName();
        return names;
    }
};

} // namespace

TEST_F(Shell, RegistryAndProtocolClient)
{
    // Holds only while no window made earlier in the process is still registered.
    EXPECT_EQ(PublicgGetMainWindow(), nullptr);
    MainWidget2 first;
    EXPECT_EQ(PublicgGetMainWindow(), &first);
    MainWidget2 second;
    // The first window keeps its place: neither the construction of a second one nor this explicit
    // call replaces it.
    PublicSetMainWindow(&second);
    EXPECT_EQ(PublicgGetMainWindow(), &first);
    ASSERT_NE(first.GetVelmoProtocol(), nullptr);
    // Without a parent the client is not deleted through Qt's object tree, so its lifetime has to
    // be managed by hand.
    EXPECT_EQ(first.GetVelmoProtocol()->parent(), nullptr);
    EXPECT_NE(first.GetVelmoProtocol(), second.GetVelmoProtocol());
}

TEST_F(Shell, ConstructionLeavesTheDisconnectedLook)
{
    build();
    // Qt sets the Window bit itself on a widget without a parent, so it is masked out; the other
    // flags must match exactly, and one hint more or less fails.
    EXPECT_EQ(int(window->windowFlags() & ~Qt::Window), 0xE800);
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWidget2"));
    // The bare form opens on page 2, so it is the window's construction that brings the upgrade
    // page to the front.
    EXPECT_EQ(w<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    EXPECT_TRUE(w<QToolButton>("btnFirmwareUpgrade")->isChecked());
    EXPECT_TRUE(w("widgetFirmwareUpgrade")->styleSheet().contains("rgb(250, 253, 255)"));
    EXPECT_EQ(w("widgetFirmwareCheck")->styleSheet(), QStringLiteral("border:none;"));

    EXPECT_EQ(connectState(), -1);
    EXPECT_TRUE(btn("btnConnect")->isHidden());
    auto *box = w<QComboBox>("boxDevice");
    EXPECT_FALSE(box->isEnabled());
    ASSERT_EQ(box->count(), 1);
    // The item's data marks the placeholder whatever the language, while its text below is a
    // translated one.
    EXPECT_EQ(box->itemData(0).toString(), QStringLiteral("SearchDevices"));
    EXPECT_EQ(box->itemText(0), QStringLiteral("搜索设备中..."));
    EXPECT_EQ(label("labelPraxaServerVersion")->text(), QStringLiteral("praxaserver: --"));
    EXPECT_EQ(label("labelCurrentJ3Version")->text(), QStringLiteral("-"));
    EXPECT_EQ(label("labelUpgradeBoostVersion")->text(), QStringLiteral("-"));
    EXPECT_TRUE(btn("btnMax")->isHidden());
    EXPECT_TRUE(btn("btnUpgrade")->isHidden());
    EXPECT_TRUE(btn("btnDownload")->isHidden());
    EXPECT_FALSE(btn("btnSingleFunc")->isEnabled());
    EXPECT_FALSE(w("btnMenu")->isEnabled());
    EXPECT_FALSE(w("labelDeviceIcon")->isEnabled());
    for (const char *page : {"pageSystemTool", "pageFileBackup", "pageFileRecovery", "pageServoParams"})
        EXPECT_FALSE(w(page)->isEnabled()) << page;
    // The upgrade page stays usable without a controller, unlike the four pages above.
    EXPECT_TRUE(w("pageUpgrade")->isEnabled());
    EXPECT_TRUE(w("btnUpgradeWidgetServoParamAllWrite")->isHidden());
    // An invalid value means that the property was never set, which is not the same as a stored
    // false.
    EXPECT_FALSE(w("scrollAreaUpgrade")->property("showServer").isValid());
    EXPECT_TRUE(w("widgetFirmwareCheck")->isHidden());
    EXPECT_TRUE(w("labelSingleServoJ1")->isHidden());
    EXPECT_TRUE(w("labelDNSStatus")->isHidden());
    EXPECT_FALSE(w("btnDNSDetect")->isHidden());

    auto *timer = window->findChild<QTimer *>("searchDeviceTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2500);
}

// The window lies wholly inside the screen's available area, shrunk to it on a small screen
// (the offscreen screen is 800 x 600): the title bar with close, language and About stays on it.
TEST_F(Shell, TheWindowLiesWhollyInsideTheScreen)
{
    build();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << area.width() << "x" << area.height();
    // On an 800 x 600 screen 1280 x 839 becomes 800 x 600. That is below the form's minimum size,
    // which would stop the resize if construction left it in place.
    EXPECT_EQ(window->size(), QSize(1280, 839).boundedTo(area.size()));
    EXPECT_TRUE(area.contains(btn("btnClose")->mapToGlobal(btn("btnClose")->rect().center())));
}

TEST_F(Shell, EnvironmentDecidesDebugWidgetsAndToolRows)
{
    const char *debugOnly[] = {"widgetWifiSettings", "widgetFactoryZeroPreparation", "btnLookXmlVersion", "widgetServoParams",
                               "widgetPowerOffPointParams", "widgetParameterRecovery", "widgetSystemSN", "widgetSpecialSN",
                               "widgetSystemLaserCab", "widgetRecoveryFactory", "labelTitle"};
    // Index i here belongs to entry i of both lists of expected names below, so a row added or
    // moved must be changed in all three.
    const char *rows[] = {"horizontalLayout_29", "horizontalLayout_6",  "horizontalLayout_7",  "horizontalLayout_9",
                          "horizontalLayout_10", "horizontalLayout_11", "horizontalLayout_19", "horizontalLayoutWifiLast"};

    writeConfig({"[CFG]", "env=release"});
    build();
    EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixRealse);
    for (const char *name : debugOnly)
        EXPECT_TRUE(w(name)->isHidden()) << name;
    // Seven cards packed two to a row from the top: three full rows, one card in the fourth and
    // nothing in the rest. The names come from the layouts, so the debug cards must be taken out
    // of them and not merely hidden.
    const QList<QStringList> release = {{"widgetSystemDNS", "widgetSystemLogExport"},
                                        {"widgetSystemOverTurn", "widgetSystemIpRepair"},
                                        {"widgetSystemMAC", "widgetSystemFileCheck"},
                                        {"widgetSystemSynTime"},
                                        {}, {}, {}, {}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rowNames(rows[i]), release.at(i)) << rows[i];
    // The window goes before the configuration changes, so that the next one reads the new
    // environment while it is constructed.
    window.reset();

    writeConfig({"[CFG]", "env=debug"});
    build();
    EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixDebug);
    for (const char *name : debugOnly)
        EXPECT_FALSE(w(name)->isHidden()) << name;
    // All fifteen cards: seven full rows and one card in the eighth. The DNS card that led the
    // first row in release now leads the third, so a card's row depends on the environment.
    const QList<QStringList> debug = {{"widgetWifiSettings", "widgetFactoryZeroPreparation"},
                                      {"widgetPowerOffPointParams", "widgetParameterRecovery"},
                                      {"widgetSystemDNS", "widgetSystemLogExport"},
                                      {"widgetSystemOverTurn", "widgetSystemIpRepair"},
                                      {"widgetSystemMAC", "widgetSystemFileCheck"},
                                      {"widgetSystemSynTime", "widgetSystemSN"},
                                      {"widgetSpecialSN", "widgetSystemLaserCab"},
                                      {"widgetRecoveryFactory"}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rowNames(rows[i]), debug.at(i)) << rows[i];
    // Cards keep their size whatever the rows hold, and what they hold keeps off their border
    // (a label reaching it paints its background over the frame).
    EXPECT_EQ(w("widgetSystemDNS")->minimumSize(), QSize(480, 120));
    // Pages that are not in front may not have been laid out yet, so this one is shown and the
    // events are run before positions are measured.
    w<QStackedWidget>("stackedWidget")->setCurrentWidget(w("pageSystemTool"));
    QCoreApplication::processEvents();
    for (int i = 0; i < 8; ++i)
        for (QWidget *card : rowWidgets(rows[i])) {
            // Carries out a pending layout now; otherwise the positions read below could be out of
            // date.
            card->layout()->activate();
            // geometry() is relative to the direct parent, so only direct children can be compared
            // with the card's own rectangle.
            for (QWidget *inside : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (inside->isVisibleTo(card)) {
                    // One pixel stays free on each side: in a card of 480 x 120 the children must
                    // fit into 478 x 118 starting at (1, 1).
                    EXPECT_TRUE(card->rect().adjusted(1, 1, -1, -1).contains(inside->geometry()))
                        << card->objectName().toStdString() << " " << inside->objectName().toStdString();
                }
        }
    // The debug window left the global prefix on the debug server; later tests expect the release
    // one.
    g_strHttpVelmoPrefix = g_strHttpVelmoPrefixRealse;
}

// While the tool pages are locked (no usable connection) their tiles warn and mark the upgrade
// card; the page in front stays what it was.
TEST_F(Shell, LockedPagesWarnAndKeepThePageInFront)
{
    build();
    auto *pages = w<QStackedWidget>("stackedWidget");
    pages->setCurrentIndex(2);  // the system tools, left in front when the connection went
    for (const char *tile : {"btnFirmwareCheck", "btnSystemTool", "btnBackup", "btnServoParams"}) {
        w<QToolButton>(tile)->click();
        EXPECT_EQ(shownMessages(window.get()), QStringList{QStringLiteral("当前22000端口服务断开")}) << tile;
        // Cleared so that the next tile is judged by its own message alone.
        closeMessages(window.get());
        EXPECT_EQ(pages->currentIndex(), 2) << tile;
        // Page and highlight differ here on purpose of the check: page 2 stays in front while the
        // upgrade tile is the one marked.
        EXPECT_TRUE(w<QToolButton>("btnFirmwareUpgrade")->isChecked()) << tile;
        EXPECT_FALSE(w<QToolButton>(tile)->isChecked()) << tile;
        EXPECT_TRUE(w("widgetFirmwareUpgrade")->styleSheet().contains("rgb(250, 253, 255)")) << tile;
    }
    // The upgrade tile is not locked, so it changes the page and gives no message.
    w<QToolButton>("btnFirmwareUpgrade")->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(shownMessages(window.get()).isEmpty());
}

TEST_F(Shell, InstalledClientVersionFromSoftwareInfo)
{
    struct Case {
        const char *ini;
        const char *logged;
    };
    // The expected number is the version with its dots removed, 3.5.2 giving 352. With a leading V
    // the result is 0, and without a version entry nothing is logged.
    const Case cases[] = {{"[software]\nversion=3.5.2\n", "m_currentSoftwareTime  352"},
                          {"[software]\nversion=2.1.0\n", "m_currentSoftwareTime  210"},
                          {"[software]\nversion=V3.5\n", "m_currentSoftwareTime  0"},
                          {"[software]\nother=1\n", nullptr}};
    for (const Case &c : cases) {
        DeskTest::writeFile("config/softWareInfo.ini", c.ini);
        // Must exist before the window, since the line it waits for is logged during construction.
        DeskTest::MessageCollector log;
        MainWidget2 window;
        const bool any = log.messages().filter("m_currentSoftwareTime").size() > 0;
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << c.ini;
        else
            EXPECT_FALSE(any) << c.ini;
    }
    // The file would otherwise give later windows in this process a version too.
    QFile::remove("config/softWareInfo.ini");
}

TEST_F(Shell, DraggingMovesOutsideTheBandOnly)
{
    build();
    window->move(200, 150);
    ASSERT_EQ(window->pos(), QPoint(200, 150));
    sendMouse(QEvent::MouseButtonPress, QPoint(100, 40));
    EXPECT_EQ(window->cursor().shape(), Qt::ClosedHandCursor);

    // A refused step expects the position of the step before it, so the steps depend on their
    // order. Both coordinates of the target must be at least 8 away from zero, on either side:
    // (-8, 7) is refused and (-8, 8) is taken.
    struct Step {
        QPoint screen;
        QPoint expected;
    };
    // The grab point is (100, 40): the target is the cursor minus that point.
    const Step steps[] = {
        {{400, 300}, {300, 260}}, // moved
        {{105, 300}, {300, 260}}, // x would be 5: stays
        {{92, 47}, {300, 260}},   // (-8, 7): stays
        {{92, 48}, {-8, 8}},      // both at least 8 away from the origin
        {{600, 500}, {500, 460}},
    };
    for (const Step &s : steps) {
        moveMouseToScreen(s.screen);
        EXPECT_EQ(window->pos(), s.expected) << s.screen.x() << "," << s.screen.y();
    }
    sendMouse(QEvent::MouseButtonRelease, QPoint(100, 40));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    // After the release the window must stay, although this move still reports the left button as
    // held.
    moveMouseToScreen({900, 700});
    EXPECT_EQ(window->pos(), QPoint(500, 460));
    // A right-button press starts no drag.
    sendMouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    // Had the right-button press started a drag from (10, 10), the window would now be at (890,
    // 690).
    moveMouseToScreen({900, 700});
    EXPECT_EQ(window->pos(), QPoint(500, 460));
}

TEST_F(Shell, MaximiseMinimiseAndBack)
{
    build();
    window->slot_maxWindow(true);
    EXPECT_TRUE(btn("btnMax")->styleSheet().contains("icon_main_max_after.png"));
    window->slot_maxWindow(false);
    EXPECT_EQ(btn("btnMax")->styleSheet(), QStringLiteral("image: url(:/image/images2/icon_main_max.png);border:none;"));
    btn("btnMini")->click();
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);
    // Page 5 is a page other than the upgrade page, so the return to 0 below shows a real change.
    w<QStackedWidget>("stackedWidget")->setCurrentIndex(5);
    window->slot_backToUpgrade();
    EXPECT_EQ(w<QStackedWidget>("stackedWidget")->currentIndex(), 0);
}

// The answer by a click or by the keyboard: Enter goes on (the focus starts there), Escape quits,
// Enter after Tab presses the quit button.
TEST_F(Shell, SmallScreenAsksBeforeTheDownloads)
{
    // The offscreen screen is 800 x 600: the first turn asks.
    QApplication::setQuitOnLastWindowClosed(false);
    const struct {
        const char *answer;
        QList<Qt::Key> keys;
        const char *button;
        bool continueChosen;
    } answers[] = {
        {"a click on continue", {}, "btnYes", true},
        {"a click on quit", {}, "btnNo", false},
        {"Enter", {Qt::Key_Return}, nullptr, true},
        {"Escape", {Qt::Key_Escape}, nullptr, true},
        {"Tab, then Enter", {Qt::Key_Tab, Qt::Key_Return}, nullptr, false},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.answer);
        const bool continueChosen = a.continueChosen;
        DeskTest::MessageCollector log;
        build();
        // The question comes up in a later turn of the event loop and not during construction, so
        // the test has to wait for it.
        ASSERT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>("dlgLowResolution") != nullptr; }));
        auto *box = window->findChild<DlgMsgBox *>("dlgLowResolution");
        // The downloads have to wait for the answer; they must not start behind the open question.
        EXPECT_FALSE(log.contains("start-up downloads"));
        EXPECT_TRUE(log.contains("screen resolution width=800,height=600"));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(box, "btnYes"));
        bool quit = false;
        // Queued so that the answer is given inside exec() below: a quit asked for before the loop
        // runs would have no effect.
        QTimer::singleShot(0, [&] {
            if (a.button)
                child<QPushButton>(box, a.button)->click();
            for (Qt::Key key : a.keys)
                QTest::keyClick(window->windowHandle(), key);
            // Going on does not end the loop, so the test ends it itself with 7, after 50 ms in
            // which the downloads can be logged. That keeps three outcomes apart: 0 is the box's
            // own quit, 7 is going on and 99 is the guard.
            if (continueChosen)
                QTimer::singleShot(50, [] { QCoreApplication::exit(7); });
        });
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        const int rc = QApplication::exec();
        quit = rc == 0;
        EXPECT_EQ(quit, !continueChosen);
        EXPECT_EQ(rc, continueChosen ? 7 : 0);
        EXPECT_EQ(log.contains("start-up downloads"), continueChosen);
        // Each answer needs a window of its own, because the question belongs to the first turns
        // after construction.
        window.reset();
    }
}

// The low-resolution question over the window and a message over a page take the keyboard: Tab,
// arrows and letters move nothing behind them (page, language, connect button, device box), Tab
// goes round their own buttons only, and Space presses theirs alone.
TEST_F(Shell, KeysStayInTheBoxOverTheWindowOrAPage)
{
    build();
    ASSERT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>("dlgLowResolution") != nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Keys go to the window's handle, so Qt hands them to whichever widget has the focus, as with
    // real typing. Sent to the box directly, they would prove nothing about where the focus is.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    };
    // No focus at all counts as outside, which also lets the loop below read the focused widget's
    // name without a null check.
    const auto in = [](QWidget *box) {
        QWidget *f = QApplication::focusWidget();
        return f && (f == box || box->isAncestorOf(f));
    };
    const int page = w<QStackedWidget>("stackedWidget")->currentIndex();
    const bool chinese = btn("btnLanguage")->isChecked();
    const QString device = w<QComboBox>("boxDevice")->currentText();
    const auto nothingBehindMoved = [&](int expectedPage) {
        EXPECT_EQ(w<QStackedWidget>("stackedWidget")->currentIndex(), expectedPage);
        EXPECT_EQ(btn("btnLanguage")->isChecked(), chinese);
        EXPECT_EQ(connectState(), -1);
        EXPECT_EQ(w<QComboBox>("boxDevice")->currentText(), device);
    };
    auto *lowResolution = window->findChild<DlgMsgBox *>("dlgLowResolution");
    QStringList reached;
    // Twelve rounds of three keys go round two buttons several times, so a way out at either end
    // of the tab order would be met.
    for (int i = 0; i < 12; ++i) {
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Down, Qt::Key_A}) {
            press(key);
            ASSERT_TRUE(in(lowResolution)) << "after key " << key;
            reached << QApplication::focusWidget()->objectName();
        }
    }
    // The order in which the buttons are reached does not matter, so the 36 recorded names are
    // reduced to a sorted set.
    reached.removeDuplicates();
    reached.sort();
    EXPECT_EQ(reached, (QStringList{"btnNo", "btnYes"}));
    EXPECT_TRUE(lowResolution->isVisible());
    nothingBehindMoved(page);
    // Closed first: while this box is open it holds the keyboard, and the message below could not
    // be tried alone.
    child<QPushButton>(lowResolution, "btnYes")->click();

    // Gives the focus a known place before the message takes it; closing the message must bring it
    // back here.
    btn("btnLanguage")->setFocus();
    auto *message = new MessageWidget(w("pageUpgrade"));
    message->setMessage(QStringLiteral("warn"), QStringLiteral("出错了"));
    message->show();
    QPointer<MessageWidget> alive(message);
    for (int i = 0; i < 12; ++i) {
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Down}) {
            press(key);
            ASSERT_TRUE(in(message)) << "after key " << key;
        }
    }
    nothingBehindMoved(page);
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    // deleteLater() is normally carried out by a running event loop. None runs here, so the
    // deletion is forced before the pointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_EQ(QApplication::focusWidget(), btn("btnLanguage"));
    nothingBehindMoved(page);
}

TEST_F(Shell, SleepPumpsEventsForTheWholeTime)
{
    build();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // A wait of zero returns without running events, so the timer queued above has not fired yet.
    window->sleep(0);
    EXPECT_FALSE(ran);
    QElapsedTimer t;
    t.start();
    // The same timer is still queued and fires inside this wait, which must also last its full 250
    // ms.
    window->sleep(250);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_TRUE(ran);
}

TEST_F(Shell, AboutPageIsReusedAndShowsCurrentValues)
{
    writeConfig({"[Version]", "softVersion=2.3.1", "manualVersion=M7"});
    DeskTest::writeFile(getUpdateConfigJsonFile(),
                        R"({"updatefirmware": {"version": 12, "filemd5": "", "url": ""}, "startServer": {"version": 3}})");
    build();
    btn("btnAboutMe")->click();
    auto *about = window->findChild<FormAbout *>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // The page starts 80 pixels down and so leaves the title bar free.
    EXPECT_EQ(about->geometry(), QRect(0, 80, window->width(), window->height() - 80));
    EXPECT_EQ(child<QLabel>(about, "labelAppVersion")->text(), QStringLiteral("2.3.1"));
    EXPECT_EQ(child<QLabel>(about, "labelManualVersion")->text(), QStringLiteral("M7"));
    // A cloud version of 12 is shown as V12; the version 0 written further down counts as none and
    // shows a dash.
    EXPECT_EQ(child<QLabel>(about, "labelCfgVersion")->text(), QStringLiteral("V12"));
    EXPECT_EQ(child<QLabel>(about, "labelToolVersion")->text(), QStringLiteral("-")); // not connected yet

    child<QPushButton>(about, "btnGoBack")->click();
    EXPECT_FALSE(about->isVisible());
    // The file and the service version change while the page is hidden, so the values seen next
    // must have been read again on opening.
    DeskTest::writeFile(getUpdateConfigJsonFile(), R"({"updatefirmware": {"version": 0}})");
    VelmoType::StructProtocolVersion service;
    service.toolVersion = "2.1.0.7";
    CommonData::setStructProtocolVersion(service);
    btn("btnAboutMe")->click();
    // Going back hides the page and opening it shows the same object, so the pointer taken above
    // stays good.
    EXPECT_EQ(window->findChildren<FormAbout *>().size(), 1);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(child<QLabel>(about, "labelCfgVersion")->text(), QStringLiteral("-"));
    EXPECT_EQ(child<QLabel>(about, "labelToolVersion")->text(), QStringLiteral("2.1.0.7"));
    QFile::remove(getUpdateConfigJsonFile());

    // No version configured (no client info came): the program's own.
    child<QPushButton>(about, "btnGoBack")->click();
    // Without version entries the application version stands in for the software version, while
    // the manual version has no substitute and becomes a dash.
    writeConfig();
    QCoreApplication::setApplicationVersion(QStringLiteral("5.12.11"));
    btn("btnAboutMe")->click();
    EXPECT_EQ(child<QLabel>(about, "labelAppVersion")->text(), QStringLiteral("5.12.11"));
    EXPECT_EQ(child<QLabel>(about, "labelManualVersion")->text(), QStringLiteral("-"));
}

TEST_F(Shell, AboutCardCoversTheWindowAndGoesAwayWhenClosed)
{
    // The ampersand, like the angle brackets in the application name below, has a meaning in the
    // labels' rich text; both must show up escaped.
    writeConfig({"[About]", "company=Test & Co", "website=https://maker.example"});
    build();
    btn("btnAboutMe")->click();
    auto *about = window->findChild<FormAbout *>();
    ASSERT_NE(about, nullptr);
    // Set after the page is open but before the card is made, so the card has to read the name and
    // version when it is created.
    QCoreApplication::setApplicationName(QStringLiteral("Tool <A>"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.12.11"));
    child<QPushButton>(about, "btnAbout")->click();
    QList<FormAboutDialog *> cards = window->findChildren<FormAboutDialog *>();
    ASSERT_EQ(cards.size(), 1);
    QPointer<FormAboutDialog> card = cards.first();
    // Unlike the About page, the card covers the title bar as well.
    EXPECT_EQ(card->geometry(), QRect(0, 0, window->width(), window->height()));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(child<QLabel>(card, "labelTitle")->text(),
              QStringLiteral("<span style='font-size:18pt; font-weight:600;'>Tool &lt;A&gt;</span>"));
    const QString content = child<QLabel>(card, "labelContent")->text();
    EXPECT_TRUE(content.contains(":</b> 5.12.11<br>")) << content; // no version configured: the program's own
    EXPECT_TRUE(content.contains("Test &amp; Co")) << content;
    EXPECT_TRUE(content.contains("<a href='https://maker.example'>https://maker.example</a>")) << content;
    EXPECT_TRUE(content.contains("LGPL v3"));
    EXPECT_TRUE(content.contains(QString::number(QDate::currentDate().year())));
    // Cards are not reused: a second click makes a second one, and closing the first deletes it.
    child<QPushButton>(about, "btnAbout")->click();
    EXPECT_EQ(window->findChildren<FormAboutDialog *>().size(), 2);
    child<QPushButton>(card, "btnClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card.isNull());
    EXPECT_EQ(FormAbout::privacyPolicyUrl().toString(), QStringLiteral("https://www.velmo-robotics.example/privacy-policy"));
}

TEST_F(Shell, TenCornerReleasesOpenTheScriptConsole)
{
    build();
    for (int i = 0; i < 10; ++i) {
        // A point 5 pixels in from the left and bottom edges; the height is read anew since the
        // window's size depends on the screen.
        sendMouse(QEvent::MouseButtonPress, QPoint(5, window->height() - 5));
        sendMouse(QEvent::MouseButtonRelease, QPoint(5, window->height() - 5));
    }
    QList<LuaDebugForm *> consoles;
    // The console is a window of its own, so it is looked for among the application's top-level
    // widgets.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *c = qobject_cast<LuaDebugForm *>(top))
            consoles << c;
    ASSERT_EQ(consoles.size(), 1);
    // Left alive, the console would still be among the top-level widgets in later tests.
    delete consoles.first();
}

TEST_F(Shell, ConstructionAppliesEnvironmentAndAlarms)
{
    // The path is kept because the alarm file's folder depends on the environment; the removal
    // after the debug window must hit the file written here.
    const QString alarms = CommonData::toolAlarmsFile();
    DeskTest::writeFile(alarms, R"([{"id": 28680, "en": {"description": "E", "solution": "S"}}])");
    writeConfig({"[CFG]", "env=debug"});
    {
        MainWidget2 w;
        EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixDebug);
    }
    // the debug environment reads the debug folder's alarm file
    EXPECT_FALSE(CommonData::getErrorCodes().contains(28680));
    QFile::remove(alarms);

    writeConfig({"[CFG]", "env=release"});
    // Has to be in place before the window is made, because construction loads the alarm texts.
    DeskTest::writeFile(CommonData::toolAlarmsFile(), R"([{"id": 28681, "en": {"description": "E", "solution": "S"}}])");
    MainWidget2 w;
    EXPECT_EQ(g_strHttpVelmoPrefix, g_strHttpVelmoPrefixRealse);
    EXPECT_EQ(CommonData::getErrorCodes().value(28681).enDescription, QStringLiteral("E"));
    QFile::remove(CommonData::toolAlarmsFile());
}

TEST_F(Shell, CloseEndsTheEventLoopOnly)
{
    // Otherwise Qt itself would end the loop once the last visible window is closed, and the end
    // could not be put down to the main window's own close.
    QApplication::setQuitOnLastWindowClosed(false);
    build();
    QWidget dialog;
    dialog.show();
    // Hiding the window or closing another window does not end the loop; the window's own
    // close does.
    QTimer::singleShot(0, [&]() {
        dialog.close();
        window->hide();
        // Closing comes 20 ms later, in a turn of its own after the other two. With the window as
        // context the call is dropped if the window is already gone.
        QTimer::singleShot(20, window.get(), &MainWidget2::close);
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    // Sets a flag besides the exit code, so that a timeout shows as such in the failure.
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

// OK on a restart notice asks for the restart and ends the event loop; an information notice,
// or Cancel, only closes.
TEST_F(Shell, TheRestartNoticeIsTheOnlyWayToARestart)
{
    build();
    // The flag is global and may still hold an earlier answer, so it starts from a known value.
    g_bReStartApp = false;
    // The second argument picks the kind: false gives the information notice, true the one that
    // offers the restart.
    QPointer<FormRestartApp> info = new FormRestartApp(window.get(), false, QStringLiteral("i"));
    info->show();
    child<QPushButton>(info, "btnOk")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(info.isNull());
    EXPECT_FALSE(g_bReStartApp);

    QPointer<FormRestartApp> cancelled = new FormRestartApp(window.get(), true, QStringLiteral("r"));
    cancelled->show();
    child<QPushButton>(cancelled, "btnCancel")->click();
    EXPECT_FALSE(g_bReStartApp);

    auto *restart = new FormRestartApp(window.get(), true, QStringLiteral("r"));
    restart->show();
    // The click has to happen while exec() runs, since its effect is to end that loop.
    QTimer::singleShot(0, [restart] { child<QPushButton>(restart, "btnOk")->click(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(g_bReStartApp);
    // Reset because the request for a restart would otherwise still stand in the tests that
    // follow.
    g_bReStartApp = false;
}

// The About page switches the environment: into the debug one behind the challenge lock, back
// at once; each switch offers the restart, whose OK ends the loop with the restart asked for.
// The restarted window shows the debug-only rows.
TEST_F(Shell, AboutSwitchesTheEnvironmentAndOffersTheRestart)
{
    // Reads the configuration file, so it gives the environment saved for the next start, which
    // can differ from the one the program is running with.
    const auto env = [] { return QSettings("config/config.ini", QSettings::IniFormat).value("CFG/env").toString(); };
    const auto about = [this] {
        btn("btnAboutMe")->click();
        return window->findChild<FormAbout *>();
    };
    // Looks in the window of the moment, so after the rebuild further down it finds the new
    // window's notice.
    const auto notice = [this] { return window->findChild<FormRestartApp *>(); };
    writeConfig({"[CFG]", "env=release"});
    // Each environment's cloud configuration: the page shows the one the program runs with.
    DeskTest::writeFile(getUpdateConfigJsonFile(false), R"({"updatefirmware": {"version": 12}})");
    // Different numbers make the source visible: V12 on the page means the release file was read,
    // V4 the debug file.
    DeskTest::writeFile(getUpdateConfigJsonFile(true), R"({"updatefirmware": {"version": 4}})");
    build();
    g_bReStartApp = false;
    FormAbout *page = about();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(page, "labelCfgVersion")->text(), QStringLiteral("V12"));
    EXPECT_EQ(child<QLabel>(page, "labelEnvironment")->text(), QStringLiteral("运行环境：发布"));
    EXPECT_EQ(child<QPushButton>(page, "btnSwitchEnvironment")->text(), QStringLiteral("切换到调试环境"));

    // Into debug: the lock first; cancelled, nothing changes.
    child<QPushButton>(page, "btnSwitchEnvironment")->click();
    QWidget *lock = window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword"));
    ASSERT_NE(lock, nullptr);
    child<QPushButton>(lock, "btnClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(env(), QStringLiteral("release"));
    // A cancelled lock must neither save the new environment nor offer a restart.
    EXPECT_EQ(notice(), nullptr);

    child<QPushButton>(page, "btnSwitchEnvironment")->click();
    lock = window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword"));
    ASSERT_NE(lock, nullptr);
    // The label ends with the challenge after a full-width colon; the last section is taken, so a
    // text ending in "：1234" gives 1234.
    const int challenge = child<QLabel>(lock, "labelRandomNum")->text().section(QChar(0xFF1A), -1).toInt();
    child<QLineEdit>(lock, "linePassword")->setText(QString::number(ChallengeLock::expectedAnswer(challenge)));
    child<QPushButton>(lock, "btnConfirm")->click();
    // A closed lock would still be found by name until its deletion is carried out, and the check
    // below would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword")), nullptr);
    // The new environment is saved as soon as the lock is passed, before the restart notice is
    // answered.
    EXPECT_EQ(env(), QStringLiteral("debug"));
    EXPECT_EQ(child<QLabel>(page, "labelEnvironment")->text(), QStringLiteral("运行环境：调试"));
    EXPECT_EQ(child<QPushButton>(page, "btnSwitchEnvironment")->text(), QStringLiteral("切换到发布环境"));
    // Until the restart the program runs with the release configuration.
    EXPECT_EQ(child<QLabel>(page, "labelCfgVersion")->text(), QStringLiteral("V12"));
    FormRestartApp *restart = notice();
    ASSERT_NE(restart, nullptr);
    EXPECT_TRUE(restart->isVisible());
    EXPECT_EQ(restart->geometry(), window->rect());
    QTimer::singleShot(0, [restart] { child<QPushButton>(restart, "btnOk")->click(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(g_bReStartApp);
    g_bReStartApp = false;

    // The restarted program: the debug-only rows are there; back to release without a lock.
    window.reset();
    build();
    EXPECT_FALSE(w("widgetSystemSN")->isHidden());
    EXPECT_FALSE(w("widgetWifiSettings")->isHidden());
    // The earlier page was deleted with its window, so the pointer has to be fetched again.
    page = about();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child<QLabel>(page, "labelCfgVersion")->text(), QStringLiteral("V4"));
    child<QPushButton>(page, "btnSwitchEnvironment")->click();
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("WidgetServoParamsPassword")), nullptr);
    EXPECT_EQ(env(), QStringLiteral("release"));
    // The saved environment is already release, yet the running program keeps the debug
    // configuration it started with.
    EXPECT_EQ(child<QLabel>(page, "labelCfgVersion")->text(), QStringLiteral("V4"));
    restart = notice();
    ASSERT_NE(restart, nullptr);
    // Cancel turns down the restart only: the flag stays false.
    child<QPushButton>(restart, "btnCancel")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(notice(), nullptr);
    EXPECT_FALSE(g_bReStartApp);
    // The rebuilt window ran in debug and left the global prefix there.
    g_strHttpVelmoPrefix = g_strHttpVelmoPrefixRealse;
    QFile::remove(getUpdateConfigJsonFile(false));
    QFile::remove(getUpdateConfigJsonFile(true));
}

TEST_F(Shell, CloseStopsTheScriptHost)
{
    writeScript("function getVersion() return '1' end\n");
    // The script host is shared by the whole process and is started before the window exists, so
    // the window has to stop a host it did not start.
    CLuaApi::getInstance()->startLua();
    ASSERT_TRUE(CLuaApi::getInstance()->isLuaRun());
    build();
    // Called directly with no event loop running, so the host must have stopped by the time the
    // call returns.
    window->slot_closeWindow();
    EXPECT_FALSE(CLuaApi::getInstance()->isLuaRun());
}
