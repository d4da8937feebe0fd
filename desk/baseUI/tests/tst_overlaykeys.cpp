// The keyboard behind the kit's overlays: keys typed while an overlay covers a page or a window
// reach nothing behind it, the focus stays inside the overlay on top (Tab cycles there) and comes
// back to where it was when the overlay goes; Enter and Escape answer a box as a desktop dialog's.
// Keys come in through the window, as a keyboard's do.
#include "DlgMsgBox.h"
#include "LoadingUI.h"
#include "MessageWidget.h"
#include "Overlay.h"
#include "ProgressDialog.h"
#include "UIBaseWidget.h"
#include "WidgetTestMain.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

namespace {

// A window with a button above a page, the page with two buttons and a text field.
struct Host {
    QWidget window;
    QPushButton *outside;
    QWidget *page;
    QPushButton *behindA;
    QPushButton *behindB;
    QLineEdit *edit;
    int clicks = 0;

    Host()
    {
        window.resize(900, 640);
        outside = new QPushButton(QStringLiteral("outside"), &window);
        outside->setGeometry(10, 5, 120, 30);
        page = new QWidget(&window);
        page->setGeometry(0, 40, 900, 600);
        behindA = new QPushButton(QStringLiteral("A"), page);
        behindA->setGeometry(20, 20, 100, 30);
        behindB = new QPushButton(QStringLiteral("B"), page);
        behindB->setGeometry(140, 20, 100, 30);
        edit = new QLineEdit(page);
        edit->setGeometry(260, 20, 200, 30);
        for (QPushButton *b : {outside, behindA, behindB})
            QObject::connect(b, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        behindA->setFocus(Qt::OtherFocusReason);
    }
    bool ready() { return QTest::qWaitForWindowActive(&window) && behindA->hasFocus(); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    // What a user who tabs through the window types: Tab, then Space, a dozen times, then the
    // keys that confirm or cancel, and a letter.
    void typeEverything(const std::function<void()> &afterEachKey)
    {
        const QList<QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {Qt::Key_Tab, Qt::NoModifier},       {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Tab, Qt::ShiftModifier},
            {Qt::Key_Return, Qt::NoModifier},    {Qt::Key_Enter, Qt::KeypadModifier},
            {Qt::Key_Escape, Qt::NoModifier},    {Qt::Key_A, Qt::NoModifier}};
        for (int round = 0; round < 12; ++round) {
            press(Qt::Key_Tab);
            afterEachKey();
            press(Qt::Key_Space);
            afterEachKey();
        }
        for (const auto &k : keys) {
            press(k.first, k.second);
            afterEachKey();
        }
    }
};

bool inside(QWidget *w, QWidget *box) { return w && (w == box || box->isAncestorOf(w)); }

template <typename T>
T *child(QWidget *box, const char *name)
{
    T *w = box->findChild<T *>(QLatin1String(name));
    Q_ASSERT(w);
    return w;
}

} // namespace

class TestOverlayKeys : public QObject {
    Q_OBJECT
private slots:
    void keysReachNothingBehind_data();
    void keysReachNothingBehind();
    void tabCyclesWithinTheBox();
    void enterAndEscapeAnswerAsADesktopDialog_data();
    void enterAndEscapeAnswerAsADesktopDialog();
    void aFieldNamedFirstTakesTheTypingAndEnterConfirms();
    void theTopmostOverlayTakesTheKeys();
    void aSmallModalChildTakesNoKeys();
    void aFieldFocusedWhileItsBoxIsMadeKeepsTheFocus();
};

void TestOverlayKeys::keysReachNothingBehind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("overPage");
    QTest::newRow("busy panel over the window") << "busy" << false;
    QTest::newRow("progress over the window") << "progress" << false;
    QTest::newRow("box without buttons over the page") << "box" << true;
    QTest::newRow("busy panel over the page") << "busy" << true;
}

// Nothing a keyboard does reaches the widgets behind, nor one that code gives the focus to; a
// click on what the overlay leaves free works, but the keys stay with the overlay. When the
// overlay goes (hidden, closed or deleted, as its owner ends it) the focus is back where it was.
void TestOverlayKeys::keysReachNothingBehind()
{
    QFETCH(QString, kind);
    QFETCH(bool, overPage);
    Host host;
    QVERIFY(host.ready());
    QWidget *covered = overPage ? host.page : &host.window;
    QPointer<QWidget> overlay;
    if (kind == QLatin1String("busy")) {
        overlay = new LoadingUI(covered);
    } else if (kind == QLatin1String("progress")) {
        auto *progress = new ProgressDialog(covered);
        progress->setHeadLabel(QStringLiteral("downloading..."));
        progress->setProgressRange(100);
        overlay = progress;
    } else {
        auto *box = new DlgMsgBox(covered);
        box->setTitle(QStringLiteral("请稍候"), DlgMsgBox::none);
        overlay = box;
    }
    overlay->setGeometry(covered->rect());
    overlay->raise();
    if (auto *box = qobject_cast<DlgMsgBox *>(overlay))
        box->show();
    else
        overlay->show();
    QVERIFY(inside(QApplication::focusWidget(), overlay));

    host.typeEverything([&] {
        QVERIFY2(inside(QApplication::focusWidget(), overlay),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none")));
    });
    QCOMPARE(host.clicks, 0);
    QVERIFY(host.edit->text().isEmpty());
    QVERIFY(overlay->isVisible());

    // Code that focuses a covered widget, and keys sent to one all the same.
    host.behindB->setFocus(Qt::OtherFocusReason);
    QVERIFY(inside(QApplication::focusWidget(), overlay));
    QTest::keyClick(host.behindB, Qt::Key_Space);
    QTest::keyClicks(host.edit, QStringLiteral("abc"));
    QCOMPARE(host.clicks, 0);
    QVERIFY(host.edit->text().isEmpty());

    if (overPage) {
        QTest::mouseClick(host.outside, Qt::LeftButton);
        QCOMPARE(host.clicks, 1);
        QVERIFY(inside(QApplication::focusWidget(), overlay));
        host.press(Qt::Key_Space);
        QCOMPARE(host.clicks, 1);
    }

    if (kind == QLatin1String("busy"))
        delete overlay;
    else if (kind == QLatin1String("progress"))
        overlay->hide();
    else
        overlay->close();
    QTRY_COMPARE(QApplication::focusWidget(), host.behindA);
    const int before = host.clicks;
    host.press(Qt::Key_Space);
    QCOMPARE(host.clicks, before + 1);
    delete overlay;
}

// A question card takes the focus on its default button. Tab and Backtab go round its buttons
// only; Space answers with the button Tab chose, and the focus goes back to where it was.
void TestOverlayKeys::tabCyclesWithinTheBox()
{
    Host host;
    QVERIFY(host.ready());
    auto *box = new DlgMsgBox(host.page);
    box->setTitle(QStringLiteral("确定吗？"), DlgMsgBox::warn);
    box->setText(QStringLiteral("说明"), true);
    box->setOk(QStringLiteral("确定"), true);
    box->setCancel(QStringLiteral("取消"), true);
    QSignalSpy ok(box, &DlgMsgBox::clickedOk);
    QSignalSpy cancel(box, &DlgMsgBox::clickedCancel);
    box->show();
    QPointer<DlgMsgBox> alive(box);
    auto *yes = child<QPushButton>(box, "btnYes");
    auto *no = child<QPushButton>(box, "btnNo");
    QCOMPARE(QApplication::focusWidget(), yes);

    const QList<QPair<Qt::KeyboardModifiers, QPushButton *>> steps = {
        {Qt::NoModifier, no}, {Qt::NoModifier, yes}, {Qt::NoModifier, no}, {Qt::ShiftModifier, yes}, {Qt::ShiftModifier, no},
        {Qt::ShiftModifier, yes}, {Qt::ShiftModifier, no}};
    for (const auto &step : steps) {
        host.press(Qt::Key_Tab, step.first);
        QCOMPARE(QApplication::focusWidget(), step.second);
    }
    QVERIFY(alive && box->isVisible());
    QCOMPARE(ok.count() + cancel.count(), 0);

    host.press(Qt::Key_Space);
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(ok.count(), 0);
    QTRY_VERIFY(!alive);
    QCOMPARE(QApplication::focusWidget(), host.behindA);
    QCOMPARE(host.clicks, 0);
}

void TestOverlayKeys::enterAndEscapeAnswerAsADesktopDialog_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("firstFocus");
    QTest::addColumn<QString>("answer");
    const QList<int> enter = {Qt::Key_Return};
    const QList<int> escape = {Qt::Key_Escape};
    const QList<int> tabEnter = {Qt::Key_Tab, Qt::Key_Return};
    QTest::newRow("Enter presses the default OK") << "question" << enter << "btnYes" << "ok";
    QTest::newRow("the keypad's Enter too") << "question" << QList<int>{Qt::Key_Enter} << "btnYes" << "ok";
    QTest::newRow("Escape cancels") << "question" << escape << "btnYes" << "cancel";
    QTest::newRow("Enter after Tab presses Cancel") << "question" << tabEnter << "btnYes" << "cancel";
    QTest::newRow("Cancel the default: Enter cancels") << "safe question" << enter << "btnNo" << "cancel";
    QTest::newRow("Cancel the default: Escape cancels") << "safe question" << escape << "btnNo" << "cancel";
    QTest::newRow("Cancel the default: Enter after Tab presses OK") << "safe question" << tabEnter << "btnNo" << "ok";
    QTest::newRow("one button OK: Escape presses it") << "ok only" << escape << "btnYes" << "ok";
    QTest::newRow("one button Cancel: Enter presses it") << "cancel only" << enter << "btnNo" << "cancel";
    QTest::newRow("message: Enter closes it") << "message" << enter << "btnConfirm" << "closed";
    QTest::newRow("message: Escape closes it") << "message" << escape << "btnConfirm" << "closed";
}

// Enter presses the default button, or the one Tab chose; Escape the Cancel, or the one button
// of a box without Cancel; the focus starts on the default. Nothing behind is reached.
void TestOverlayKeys::enterAndEscapeAnswerAsADesktopDialog()
{
    QFETCH(QString, box);
    QFETCH(QList<int>, keys);
    QFETCH(QString, firstFocus);
    QFETCH(QString, answer);
    Host host;
    QVERIFY(host.ready());
    QPointer<QWidget> shown;
    QStringList answers;
    if (box == QLatin1String("message")) {
        auto *message = new MessageWidget(host.page);
        message->setMessage(QStringLiteral("ok"), QStringLiteral("完成"));
        message->show();
        shown = message;
    } else {
        auto *question = new DlgMsgBox(host.page);
        question->setTitle(QStringLiteral("确定吗？"), DlgMsgBox::warn);
        question->setOk(QStringLiteral("确定"), box != QLatin1String("cancel only"));
        question->setCancel(QStringLiteral("取消"), box != QLatin1String("ok only"));
        if (box == QLatin1String("safe question"))
            question->setDefaultButton(QMessageBox::Cancel);
        connect(question, &DlgMsgBox::clickedOk, [&answers] { answers << QStringLiteral("ok"); });
        connect(question, &DlgMsgBox::clickedCancel, [&answers] { answers << QStringLiteral("cancel"); });
        question->show();
        shown = question;
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), firstFocus);

    // A key held down (its repeats) answers nothing.
    QKeyEvent held(QEvent::KeyPress, keys.last(), Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &held);
    QVERIFY(shown && shown->isVisible());
    QVERIFY(answers.isEmpty());

    for (int key : keys)
        host.press(Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (answer != QLatin1String("closed"))
        QCOMPARE(answers, QStringList{answer});
    QTRY_VERIFY(!shown);
    QCOMPARE(QApplication::focusWidget(), host.behindA);
    QCOMPARE(host.clicks, 0);
}

// A box whose keys are named: the focus starts in the field named first, each time it shows;
// Enter in the field presses the default, Escape the Cancel; a hidden default takes no key.
void TestOverlayKeys::aFieldNamedFirstTakesTheTypingAndEnterConfirms()
{
    Host host;
    QVERIFY(host.ready());
    auto *box = new UIBaseWidget(&host.window);
    Overlay::applyOverlayFlags(box);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *field = new QLineEdit(box);
    field->setGeometry(100, 100, 200, 30);
    auto *ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setGeometry(100, 140, 90, 30);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), box);
    cancel->setGeometry(200, 140, 90, 30);
    int oks = 0;
    int cancels = 0;
    connect(ok, &QPushButton::clicked, [&oks] { ++oks; });
    connect(cancel, &QPushButton::clicked, [&cancels, box] {
        ++cancels;
        box->hide();
    });
    Overlay::setKeys(box, {ok}, {cancel}, field);
    box->setGeometry(host.window.rect());
    box->show();
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("12"));
    QCOMPARE(field->text(), QStringLiteral("12"));
    host.press(Qt::Key_Return);
    QCOMPARE(oks, 1);
    host.press(Qt::Key_Tab);
    host.press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cancel);
    host.press(Qt::Key_Escape);
    QCOMPARE(cancels, 1);
    QVERIFY(box->isHidden());
    QTRY_COMPARE(QApplication::focusWidget(), host.behindA);

    box->show();
    QCOMPARE(QApplication::focusWidget(), field);
    ok->hide();
    host.press(Qt::Key_Return);
    QCOMPARE(oks, 1);
    QVERIFY(box->isVisible());
    QCOMPARE(host.clicks, 0);
    delete box;
}

// An overlay shown over another takes the keys from it (the focus on its button); when it goes,
// the focus is back on the widget of the one below that had it, and when that one goes, back on
// the page.
void TestOverlayKeys::theTopmostOverlayTakesTheKeys()
{
    Host host;
    QVERIFY(host.ready());
    auto *question = new DlgMsgBox(&host.window);
    question->setTitle(QStringLiteral("确定吗？"), DlgMsgBox::warn);
    question->setOk(QStringLiteral("确定"), true);
    question->setCancel(QStringLiteral("取消"), true);
    QSignalSpy ok(question, &DlgMsgBox::clickedOk);
    question->show();
    host.press(Qt::Key_Tab);
    host.press(Qt::Key_Tab);
    auto *yes = child<QPushButton>(question, "btnYes");
    QCOMPARE(QApplication::focusWidget(), yes);

    auto *message = new MessageWidget(&host.window);
    message->setMessage(QStringLiteral("warn"), QStringLiteral("出错了"));
    message->show();
    QPointer<MessageWidget> messageAlive(message);
    auto *confirm = child<QPushButton>(message, "btnConfirm");
    QCOMPARE(QApplication::focusWidget(), confirm);
    for (int i = 0; i < 3; ++i) {
        host.press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), confirm);
    }
    host.press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), confirm);
    QCOMPARE(ok.count(), 0);

    host.press(Qt::Key_Space);
    QTRY_VERIFY(!messageAlive);
    QCOMPARE(QApplication::focusWidget(), yes);
    QCOMPARE(ok.count(), 0);
    host.press(Qt::Key_Space);
    QCOMPARE(ok.count(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), host.behindA);
    QCOMPARE(host.clicks, 0);
}

// A modal child that covers only part of its parent (a toast's kind) leaves the keyboard alone.
void TestOverlayKeys::aSmallModalChildTakesNoKeys()
{
    Host host;
    QVERIFY(host.ready());
    auto *toast = new UIBaseWidget(&host.window);
    Overlay::applyOverlayFlags(toast);
    toast->setGeometry(300, 5, 200, 30);
    toast->show();
    QCOMPARE(QApplication::focusWidget(), host.behindA);
    host.press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), host.behindB);
    host.press(Qt::Key_Space);
    QCOMPARE(host.clicks, 1);
    toast->close();
    QCOMPARE(QApplication::focusWidget(), host.behindB);
}

// A box that gives its field the focus while it is made (before it shows), over another overlay:
// the field has the focus once the box shows, and takes what is typed.
void TestOverlayKeys::aFieldFocusedWhileItsBoxIsMadeKeepsTheFocus()
{
    Host host;
    QVERIFY(host.ready());
    auto *busy = new LoadingUI(&host.window);
    busy->setGeometry(host.window.rect());
    busy->show();
    auto *box = new UIBaseWidget(&host.window);
    Overlay::applyOverlayFlags(box);
    auto *field = new QLineEdit(box);
    field->setGeometry(100, 100, 200, 30);
    field->setFocus();
    box->setGeometry(host.window.rect());
    box->show();
    QCOMPARE(QApplication::focusWidget(), field);
    host.press(Qt::Key_A);
    QCOMPARE(field->text(), QStringLiteral("a"));
    box->close();
    QCOMPARE(QApplication::focusWidget(), busy);
    delete busy;
    QTRY_COMPARE(QApplication::focusWidget(), host.behindA);
}

PRAXA_WIDGET_TEST_MAIN(TestOverlayKeys)
#include "tst_overlaykeys.moc"
