// The script console under the offscreen platform, and the corner gesture that opens it.
#include "CLuaApi.h"
#include "DeskTestSupport.h"
#include "LuaConsoleOpener.h"
#include "LuaDebugForm.h"
#include "ScriptTestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

QTextBrowser *view(LuaDebugForm *console) { return console->findChild<QTextBrowser *>("textBrowser"); }

// Each run of text in the view with its colour name.
QStringList coloured(LuaDebugForm *console)
{
    // Neighbouring pieces with the same format can merge into one fragment, so a run is not always
    // one log piece.
    QStringList runs;
    for (QTextBlock block = view(console)->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs << it.fragment().text() + "@" + it.fragment().charFormat().foreground().color().name();
    return runs;
}

void destroy(QPointer<LuaDebugForm> &console)
{
    // With WA_DeleteOnClose, close() only schedules the deletion. Sending the deferred deletes at
    // once clears the QPointer before this returns. The form must be on the heap.
    console->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(Console, Form)
{
    // This form may live on the stack because it is not closed here, so its delete-on-close
    // attribute has no effect.
    LuaDebugForm console;
    EXPECT_EQ(console.objectName(), "LuaDebugForm");
    EXPECT_EQ(console.windowTitle(), "lua debug");
    EXPECT_EQ(console.size(), QSize(723, 429));
    EXPECT_TRUE(console.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(view(&console)->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_TRUE(view(&console)->isReadOnly());
    auto *clear = console.findChild<QPushButton *>("btnClear");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear");
}

TEST(Console, ShowsScriptOutputErrorsInRed)
{
    // Sent before the form exists, so it must not show up in the view later.
    emit host()->signalLuaLog("before the console", QtDebugMsg);
    QPointer<LuaDebugForm> console = new LuaDebugForm;
    console->show();
    restartWith("print('hello')\nerror('bad')\n");
    // The run is stopped before the text is read, so that the stop message is already the last
    // output.
    host()->stopLua();
    removeScript();
    const QString text = view(console)->toPlainText();
    EXPECT_FALSE(text.contains("before the console"));
    EXPECT_TRUE(text.startsWith("lua script is running....\nhello\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("lua script has stop\n\n"));
    const QStringList runs = coloured(console);
    EXPECT_TRUE(runs.contains("hello@#000000"));
    // The interpreter may put a position in front of the message, so the check looks for a red run
    // that contains "bad".
    bool redError = false;
    for (const QString &run : runs)
        redError = redError || (run.contains("bad") && run.endsWith("@#ff0000"));
    EXPECT_TRUE(redError) << runs.join('|').toStdString();
    destroy(console);
}

TEST(Console, AppendsAtTheEndDropsTheSelectionAndClears)
{
    QPointer<LuaDebugForm> console = new LuaDebugForm;
    emit host()->signalLuaLog("first ", QtCriticalMsg);
    emit host()->signalLuaLog("second", QtInfoMsg);
    // The pieces join without a line break, and only the critical one is red.
    EXPECT_EQ(coloured(console), QStringList({"first @#ff0000", "second@#000000"}));

    QTextCursor cursor = view(console)->textCursor();
    // Selects "fir". Output inserted at the user's cursor would replace those letters; the
    // expected text shows it goes to the end instead.
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    view(console)->setTextCursor(cursor);
    emit host()->signalLuaLog(" third", QtDebugMsg);
    EXPECT_EQ(view(console)->toPlainText(), "first second third");
    EXPECT_FALSE(view(console)->textCursor().hasSelection());

    QTest::mouseClick(console->findChild<QPushButton *>("btnClear"), Qt::LeftButton);
    EXPECT_EQ(view(console)->toPlainText(), "");
    emit host()->signalLuaLog("again", QtDebugMsg);
    EXPECT_EQ(view(console)->toPlainText(), "again");
    destroy(console);
    EXPECT_TRUE(console.isNull());
}

TEST(ConsoleGesture, TenCornerReleasesWithinFiveSeconds)
{
    QWidget window;
    window.setGeometry(100, 80, 400, 300);
    window.show();
    // The opener reads this variable as its clock, so the test sets the time without waiting.
    qint64 now = 0;
    auto *opener = new LuaConsoleOpener(&window);
    opener->setClock([&] { return now; });
    // The window is 300 high, so y 296 lies within its lowest 20 pixels, and x 3 within the
    // leftmost 20.
    const QPoint corner(3, 296);
    auto release = [&](int count, QPoint at, qint64 step) {
        for (int i = 0; i < count; ++i) {
            QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
            // Time moves after the release, so the last step of a call counts towards the next
            // one.
            now += step;
        }
    };

    // The first release is at 0 and eight follow at 5000. The two outside the corner are at 5000
    // and 5010, so the tenth corner release comes at 5020.
    release(1, corner, 5000);
    release(8, corner, 0);
    release(1, QPoint(25, 296), 10); // outside the 20 x 20 square
    release(1, QPoint(3, 270), 10);
    EXPECT_EQ(opener->console(), nullptr);
    // The tenth release 5000 ms after the first: too slow, the count starts again.
    release(1, corner, 10);
    EXPECT_EQ(opener->console(), nullptr);

    // Ten releases within 3600 ms.
    release(9, corner, 400);
    // Still nothing after nine more, so the late release did not count as the first of the new
    // round.
    EXPECT_EQ(opener->console(), nullptr);

    // The nine came at 5030 to 8230 and this one comes at 8630, which is 3600 after the first of
    // them.
    release(1, corner, 0);
    QPointer<LuaDebugForm> console = opener->console();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->parentWidget(), nullptr);
    EXPECT_EQ(console->frameGeometry().bottomLeft(), window.frameGeometry().bottomLeft());

    // While it is open no other console is made; after it closed, a fresh one.
    release(10, corner, 1);
    EXPECT_EQ(opener->console(), console.data());
    // This goes to the first console; the empty text checked below shows that the next one does
    // not inherit it.
    emit host()->signalLuaLog("old output", QtDebugMsg);
    destroy(console);
    EXPECT_EQ(opener->console(), nullptr);
    release(10, corner, 1);
    ASSERT_NE(opener->console(), nullptr);
    EXPECT_EQ(view(opener->console())->toPlainText(), "");
    QPointer<LuaDebugForm> second = opener->console();
    destroy(second);
}
