/*
 * Tests the button that opens a version menu: when it may open, where and how wide the menu
 * appears, and what the button's labels show. An open menu blocks the mouse press that opened it,
 * so the tests go through Fixture::press, where a timer inspects and closes the menu from inside
 * that blocked call. The label tests set a version text and read the child labels by name, also
 * across language changes. The last test measures the icon size that the menu style yields.
 */
#include "FormMenuButton.h"
#include "TestTranslator.h"
#include "WidgetTestMain.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace {

// A shown window with the button on it, and a menu holding one submenu and one action. The menu is
// not attached to the button here; tests do that themselves, so the state without a menu can be
// tested too.
struct Fixture
{
    QWidget window;
    FormMenuButton *button;
    QMenu menu;
    QMenu *submenu;
    int gateCalls = 0;
    bool gateAnswer = true;

    Fixture()
    {
        window.resize(600, 400);
        button = new FormMenuButton(&window);
        button->move(20, 20);
        submenu = menu.addMenu("V3.x");
        submenu->addAction("V3.2.1");
        menu.addAction("V2.9.0");
        window.show();
    }
    void setGate()
    {
        // The answer is read when the gate is called, so a test may change gateAnswer after
        // setGate(). The callback holds this pointer, so the fixture must stay in place while the
        // button is used.
        button->setOnEventBeforeShowMenu([this] {
            ++gateCalls;
            return gateAnswer;
        });
    }
    QLabel *label(const char *name) { return button->findChild<QLabel *>(name); }

    // Presses the button; whileOpen runs once the menu is up, then the menu is closed.
    // Returns whether the menu opened. Never hangs: a timer closes any menu it finds.
    bool press(const std::function<void()> &whileOpen = {})
    {
        bool opened = false;
        QTimer poll;
        // Runs inside the menu's own event loop while mousePress below has not returned yet.
        // Whatever whileOpen wants to see has to be read here, since the menu is closed right
        // after it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!menu.isVisible())
                return;
            opened = true;
            if (whileOpen)
                whileOpen();
            menu.close();
        });
        poll.start(10);
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // a menu that opens blocks the press until closed; give a refused one a moment to show wrongly
        if (!opened)
            QTest::qWait(50);
        poll.stop();
        // Covers a menu that came up too late for the timer: it is closed, but not reported as
        // opened.
        if (menu.isVisible())
            menu.close();
        return opened;
    }
};

} // namespace

class TestMenuButton : public QObject
{
    Q_OBJECT
private slots:
    void pressWithoutActionsAsksNoGate();
    void gateDecides_data();
    void gateDecides();
    void openMenuIsButtonWideBelowButton();
    void changeText_data();
    void changeText();
    void languageChangeKeepsChosenVersion();
    void menuIconStyleDrawsThirtyPixelIcons();
};

// Neither a missing menu nor one without actions may open anything, and in both cases the gate
// must not even be asked.
void TestMenuButton::pressWithoutActionsAsksNoGate()
{
    Fixture f;
    f.setGate();
    QVERIFY(!f.press()); // no menu set yet
    QMenu empty;
    f.button->setMenu(&empty);
    // Pressed directly because press() watches only the fixture's own menu.
    QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(!empty.isVisible());
    QCOMPARE(f.gateCalls, 0);
}

void TestMenuButton::gateDecides_data()
{
    QTest::addColumn<bool>("withGate");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("gate allows") << true << true << true;
    QTest::newRow("gate refuses") << true << false << false;
    // Without a gate the button refuses, so installing one is a precondition for opening the menu
    // at all.
    QTest::newRow("no gate set") << false << true << false;
}

void TestMenuButton::gateDecides()
{
    QFETCH(bool, withGate);
    QFETCH(bool, answer);
    QFETCH(bool, opens);
    Fixture f;
    f.button->setMenu(&f.menu);
    if (withGate)
        f.setGate();
    f.gateAnswer = answer;
    // A start value that the property never has here, so a callback that did not run cannot be
    // mistaken for an empty property.
    QString arrowWhileOpen = "not opened";
    const bool opened = f.press([&] {
        arrowWhileOpen = f.label("menuRightIcon")->property("drop-down").toString();
    });
    QCOMPARE(opened, opens);
    QCOMPARE(f.gateCalls, withGate ? 1 : 0);
    if (opens)
        QCOMPARE(arrowWhileOpen, QString("on"));
    // afterwards (or untouched when refused) the arrow points down again
    QVERIFY(!f.button->property("drop-down").isValid());
    QCOMPARE(f.label("menuRightIcon")->property("drop-down").toString(), QString());
}

void TestMenuButton::openMenuIsButtonWideBelowButton()
{
    Fixture f;
    f.button->setMenu(&f.menu);
    f.setGate();
    // The same menu is opened at two widths, so a width that is fixed at the first opening would
    // fail in the second round.
    for (int width : {287, 350}) {
        f.button->resize(width, 57);
        int menuWidth = 0, submenuWidth = 0;
        QPoint menuPos;
        QString buttonState;
        QVERIFY(f.press([&] {
            menuWidth = f.menu.width();
            submenuWidth = f.submenu->width();
            menuPos = f.menu.pos();
            buttonState = f.button->property("drop-down").toString();
        }));
        QCOMPARE(menuWidth, width);
        QCOMPARE(submenuWidth, width);
        QCOMPARE(buttonState, QString("on"));
        // The menu starts two pixels below the button's lower left corner; 57 is the height set
        // above.
        QCOMPARE(menuPos, f.button->mapToGlobal(QPoint(0, 57)) + QPoint(0, 2));
    }
}

void TestMenuButton::changeText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("hasPackage");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("iconShown");
    QTest::addColumn<QVariant>("download");
    // An empty version shows the prompt and hides the icon even though the package flag is true.
    QTest::newRow("prompt") << "" << true << "请选择将要升级的版本" << false << QVariant();
    QTest::newRow("downloaded") << "V3.2.1" << true << "V3.2.1" << true << QVariant("ok");
    QTest::newRow("not downloaded") << "V3.2.1" << false << "V3.2.1" << true << QVariant();
}

void TestMenuButton::changeText()
{
    QFETCH(QString, version);
    QFETCH(bool, hasPackage);
    QFETCH(QString, shown);
    QFETCH(bool, iconShown);
    QFETCH(QVariant, download);
    Fixture f;
    // Leaves the icon shown and its download property at "ok", so the rows below also prove that
    // old state is cleared: "not downloaded" must end without the property.
    f.button->changeMenuButtonText("V1.0.0", true); // from a previous choice
    f.button->changeMenuButtonText(version, hasPackage);
    QCOMPARE(f.label("menuText")->text(), shown);
    // isVisible() is true only if the parents are shown as well, which the fixture sees to.
    QCOMPARE(f.label("menuLeftIcon")->isVisible(), iconShown);
    if (iconShown)
        QCOMPARE(f.label("menuLeftIcon")->property("download"), download);
    else
        QCOMPARE(f.label("menuText")->palette().color(QPalette::WindowText), QColor("#A6AEBA"));
}

void TestMenuButton::languageChangeKeepsChosenVersion()
{
    Fixture f;
    TableTranslator translator;
    // The key is the class name as context plus the Chinese source text; a text that is not in the
    // table falls back to its source.
    translator.add("FormMenuButton", "请选择将要升级的版本", "Please choose the version");
    QCoreApplication::installTranslator(&translator);
    QTRY_COMPARE(f.label("menuText")->text(), QString("Please choose the version"));

    f.button->changeMenuButtonText("V3.2.1", true);
    QCoreApplication::removeTranslator(&translator);
    // First the change posted by removing the translator is handled, then another one is sent
    // directly. The check below therefore cannot pass just because no language change had arrived
    // yet.
    QCoreApplication::processEvents();
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(f.button, &change);
    QCOMPARE(f.label("menuText")->text(), QString("V3.2.1"));

    // Clearing the version makes the prompt the current text again, and the next language change
    // must keep it.
    f.button->changeMenuButtonText(QString(), false);
    QVERIFY(QCoreApplication::sendEvent(f.button, &change));
    QCOMPARE(f.label("menuText")->text(), QString("请选择将要升级的版本"));
}

void TestMenuButton::menuIconStyleDrawsThirtyPixelIcons()
{
    // Declared before the menu so that it is destroyed after it: setStyle() does not take
    // ownership.
    QMenuIconStyle style;
    QCOMPARE(style.pixelMetric(QStyle::PM_SmallIconSize), 30);
    // Metrics other than the icon size are expected to match the application's style.
    QCOMPARE(style.pixelMetric(QStyle::PM_ButtonMargin), QApplication::style()->pixelMetric(QStyle::PM_ButtonMargin));

    // Larger than 30 pixels on purpose: QIcon scales pixmaps down but not up, so a smaller source
    // could not show the requested size.
    QPixmap red(64, 64);
    red.fill(Qt::red);
    QMenu menu;
    menu.setStyle(&style);
    menu.addAction(QIcon(red), "V3.2.1");
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    const QImage image = menu.grab().toImage();
    menu.close();
    // Grows to the bounding rectangle of the pure red pixels. It starts null, and uniting a null
    // rectangle with another yields the other one.
    QRect redArea;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red))
                redArea |= QRect(x, y, 1, 1);
    QCOMPARE(redArea.size(), QSize(30, 30));
}

PRAXA_WIDGET_TEST_MAIN(TestMenuButton)
#include "tst_menubutton.moc"
