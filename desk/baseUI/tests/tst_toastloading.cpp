/*
 * Checks the short notices raised through WidgetToast and the busy panel LoadingUI by reading
 * their child widgets, geometry and painted pixels. Before each test, init() builds and registers
 * a new main window, and cleanup() destroys it. The toast tests raise a notice through the static
 * functions and then look for it among the window's children. The panel tests build LoadingUI on a
 * page of their own and do not use the main window.
 */
#include "Define.h"
#include "KitHostWindow.h"
#include "LoadingUI.h"
#include "MainWidget2.h"
#include "WidgetTestMain.h"
#include "WidgetToast.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QPointer>

namespace {

// Toasts delete themselves, so the list holds QPointers: one that has gone reads as null instead
// of dangling.
QList<QPointer<WidgetToast>> toastsOf(QWidget *window)
{
    QList<QPointer<WidgetToast>> out;
    for (WidgetToast *t : window->findChildren<WidgetToast *>())
        out << t;
    return out;
}

qreal opacityOf(WidgetToast *toast)
{
    // A toast without an opacity effect counts as fully opaque. The pointer itself is not checked,
    // so callers must rule out a deleted toast first.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(toast->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

class TestToastLoading : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void toastKinds_data();
    void toastKinds();
    void toastSitsAtTopCentre_data();
    void toastSitsAtTopCentre();
    void toastsFadeOnTheirOwnSchedule();
    void noMainWindowNoToast();
    void namedHostTakesTheToast();

    void busyPanelStartsWithAnimationOnly();
    void busyPanelTextsShowWhenSet();

private:
    // Owned by the fixture and replaced for each test. A test may empty it early, because
    // resetting an empty pointer in cleanup() does nothing.
    QScopedPointer<MainWidget2> m_window;
};

void TestToastLoading::init()
{
    DefineDetail::resetMainWindowRegistry();
    m_window.reset(new MainWidget2);
    PublicSetMainWindow(m_window.data());
    m_window->resize(1280, 960);
    m_window->show();
    // Shown before any toast: on a busy machine the wait for the window (and the device search
    // it runs meanwhile) can outlast a toast's few seconds, after which the toast deletes itself.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data(), 120000));
}

void TestToastLoading::cleanup()
{
    m_window.reset();
}

void TestToastLoading::toastKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");
    QTest::newRow("ok") << 1 << "ok" << QColor("#F0FCEF") << QColor("#3EB72A");
    QTest::newRow("fail") << 2 << "fail" << QColor("#FFE0E0") << QColor("#CE4949");
    QTest::newRow("warn") << 3 << "warn" << QColor("#FFF6D4") << QColor("#EEC01C");
}

void TestToastLoading::toastKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, state);
    QFETCH(QColor, background);
    QFETCH(QColor, border);
    // The three functions share one signature, so a single pointer serves all rows: 1 picks ok, 2
    // picks fail and anything else, here 3, picks warn.
    void (*raise)(const QString &, int) = kind == 1 ? &WidgetToast::ok : kind == 2 ? &WidgetToast::fail : &WidgetToast::warn;
    // Up long enough to be looked at however slow the machine; its fading has a test of its own.
    raise("Servo parameters saved", 600000);
    const auto toasts = toastsOf(m_window.data());
    QCOMPARE(toasts.size(), 1);
    QPointer<WidgetToast> toast = toasts.first();
    QVERIFY(toast->isVisible());
    // The toast has to be a child drawn inside the main window, not a top-level window of its own.
    QVERIFY(!toast->isWindow());
    QVERIFY(toast->testAttribute(Qt::WA_DeleteOnClose));
    auto *icon = toast->findChild<QLabel *>("labelIcon");
    QCOMPARE(icon->property("state").toString(), state);
    QVERIFY(icon->text().isEmpty());
    QCOMPARE(toast->findChild<QLabel *>("labelInfo")->text(), QString("Servo parameters saved"));

    // Both samples are taken at mid-height near the right edge, clear of the icon and text. In an
    // image 200 wide and 40 high they are (196, 20) for the background and (199, 20), the last
    // column, for the border.
    const QImage image = toast->grab().toImage();
    QCOMPARE(image.pixelColor(image.width() - 4, image.height() / 2), background);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), border);
    // the kind's icon fills the 24 x 24 icon label
    const QImage iconImage = icon->grab().toImage();
    QCOMPARE(icon->size(), QSize(24, 24));
    QCOMPARE(iconImage.pixelColor(12, 4), border);
}

void TestToastLoading::toastSitsAtTopCentre_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QString>("text");
    QTest::newRow("short text") << 1280 << "Download finished";
    // The sentence has 38 characters, so three copies give 114, far more than fits in 300 pixels.
    QTest::newRow("text wider than the window") << 300 << QString("Package V3.2.1 could not be unpacked: ").repeated(3);
}

void TestToastLoading::toastSitsAtTopCentre()
{
    QFETCH(int, windowWidth);
    QFETCH(QString, text);
    m_window->setFixedSize(windowWidth, 960); // the main window has a fixed size of its own
    WidgetToast::warn(text, 2000);
    WidgetToast *toast = toastsOf(m_window.data()).first();
    const QSize hint = toast->layout()->sizeHint();
    // The toast takes its layout's size hint, centred and 10 pixels from the top. A hint 200 wide
    // in a 1280 window gives x = 540; a hint 700 wide in a 300 window gives x = -200, so the toast
    // sticks out equally on both sides.
    QCOMPARE(toast->geometry(), QRect((windowWidth - hint.width()) / 2, 10, hint.width(), hint.height()));
    auto *info = toast->findChild<QLabel *>("labelInfo");
    QVERIFY(info->width() >= QFontMetrics(info->font()).horizontalAdvance(text)); // never cut
    if (hint.width() > windowWidth)
        QVERIFY(toast->x() < 0);
}

void TestToastLoading::toastsFadeOnTheirOwnSchedule()
{
    // Started before either toast is raised, so the clock reads at least the age of each toast.
    // That makes the lower bounds below valid, and a reading under a toast's duration proves that
    // it cannot be due to fade yet.
    QElapsedTimer clock;
    clock.start();
    WidgetToast::ok("first", 100);
    WidgetToast::fail("second", 1200);
    const auto toasts = toastsOf(m_window.data());
    QCOMPARE(toasts.size(), 2);
    QPointer<WidgetToast> first = toasts[0], second = toasts[1];
    // Both share the same top position: a second toast is not stacked below the first.
    QCOMPARE(first->y(), 10);
    QCOMPARE(second->y(), 10);

    // unchanged for its duration, then fading during the next second, then gone. Only this
    // thread's event loop changes the toasts, so a state seen before a deadline on the clock held
    // then; a loaded machine may come back too late to look at the second toast's early states.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull() || opacityOf(first) < 1.0, 15000);
    QVERIFY(clock.elapsed() >= 100);
    // Checked only while the clock proves the second toast is within its 1200 ms. On a slow run
    // the check is skipped rather than failing wrongly.
    if (clock.elapsed() < 1200)
        QCOMPARE(opacityOf(second), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 15000);
    // The toast goes only after its duration plus the whole fade, so the earliest end is 100 ms
    // plus kFadeMilliseconds.
    QVERIFY(clock.elapsed() >= 100 + WidgetToast::kFadeMilliseconds);
    if (clock.elapsed() < 1200 + WidgetToast::kFadeMilliseconds)
        QVERIFY(!second.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 15000);
    QVERIFY(clock.elapsed() >= 1200 + WidgetToast::kFadeMilliseconds);
}

void TestToastLoading::noMainWindowNoToast()
{
    m_window.reset();
    DefineDetail::resetMainWindowRegistry();
    // The expected warning must be announced before the call that logs it. QTest also fails the
    // test if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "no main window for the notice: Saved");
    WidgetToast::ok("Saved", 2000);
    // Searches every widget of the application, since a toast made without a host would not be
    // found through a parent.
    for (QWidget *w : QApplication::allWidgets())
        QVERIFY(!qobject_cast<WidgetToast *>(w));
}

void TestToastLoading::namedHostTakesTheToast()
{
    QWidget host;
    host.resize(400, 100);
    setKitHostWindow(&host);
    WidgetToast::ok("Saved", 2000);
    // The host is withdrawn before the local widget goes out of scope, so no pointer to it stays
    // registered, and the next toast must go to the main window again.
    setKitHostWindow(nullptr);
    QCOMPARE(host.findChildren<WidgetToast *>().size(), 1);
    QVERIFY(toastsOf(m_window.data()).isEmpty());
    WidgetToast::ok("Saved", 2000); // back to the main window
    QCOMPARE(toastsOf(m_window.data()).size(), 1);
}

void TestToastLoading::busyPanelStartsWithAnimationOnly()
{
    QWidget page;
    page.resize(800, 600);
    // Declared after page and therefore destroyed before it. The panel then leaves its parent's
    // child list, and page does not delete it a second time.
    QScopedPointer<LoadingUI> panel(new LoadingUI(&page));
    panel->setGeometry(0, 0, page.width(), page.height());
    page.show();
    QVERIFY(!panel->isWindow());
    QVERIFY(panel->styleSheet().contains(".LoadingUI"));
    auto *doing = panel->findChild<QLabel *>("labelDoing");
    QVERIFY(doing->movie());
    QCOMPARE(doing->movie()->state(), QMovie::Running);
    QVERIFY(doing->movie()->frameCount() > 1);
    QCOMPARE(doing->size(), QSize(80, 80));
    // isVisible() is true only when all ancestors are shown too, so page.show() has to come before
    // these checks.
    QVERIFY(doing->isVisible());
    QVERIFY(!panel->findChild<QLabel *>("labelBig")->isVisible());
    QVERIFY(!panel->findChild<QLabel *>("label")->isVisible());
    // A changed frame number proves that the animation really advances. QTRY_VERIFY runs the event
    // loop the movie's timer needs, and the frame count above 1 checked earlier makes a change
    // possible.
    const int frame = doing->movie()->currentFrameNumber();
    QTRY_VERIFY(doing->movie()->currentFrameNumber() != frame);
}

void TestToastLoading::busyPanelTextsShowWhenSet()
{
    QWidget page;
    LoadingUI *panel = new LoadingUI(&page);
    page.show();
    auto *small = panel->findChild<QLabel *>("label");
    auto *big = panel->findChild<QLabel *>("labelBig");
    panel->setBigText("Comparing packages");
    panel->setText("<font color='red'>V3.2.1 differs</font>");
    QVERIFY(big->isVisible());
    QVERIFY(small->isVisible());
    // With AutoText, Qt decides from the string whether it is rich text, so the font tag is
    // rendered while plain strings still work.
    QCOMPARE(small->textFormat(), Qt::AutoText);
    // An empty text hides its label and a later non-empty one brings it back; each label follows
    // its own text.
    panel->setText(QString());
    QVERIFY(!small->isVisible());
    panel->setText("again");
    QVERIFY(small->isVisible());
    panel->setBigText(QString());
    QVERIFY(!big->isVisible());
}

PRAXA_WIDGET_TEST_MAIN(TestToastLoading)
#include "tst_toastloading.moc"
