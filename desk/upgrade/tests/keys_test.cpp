// The keyboard during an upgrade: a user who tabs through the window while a run is shown over it
// (a one-key run of this desk, or a one-key or single-board run found on connecting) reaches
// nothing behind the run, and nothing but the run's status questions goes to the controller;
// closing the window or disconnecting asks first and says that the controller goes on with the
// run. Against the scripted service (a recorder on 22002), the simulated control service (its
// request record shows any read of the servo parameters) and the controller's sshd.
#include "OneKeyTestSupport.h"
#include "SingleTestSupport.h"

#include "DlgMsgBox.h"
#include "Upgrade2Widget.h"
#include "WidgetSingleUpgrading.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

const QList<int> kRunning = with(with(all(0, 12), 11, 2), 5, 1);
const QList<int> kXmlDone = all(2, 9);

const char kCloseQuestion[] = "控制器会继续进行已开始的升级直到结束，但关闭后本软件不再显示升级的进度和结果。确定要关闭吗？";
const char kDisconnectQuestion[] =
    "控制器会继续进行已开始的升级直到结束，但断开连接后本软件不再显示升级的进度和结果。确定要断开连接吗？";

Package tarn162Package()
{
    return {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3", withEveryBoard({}, "Tarn162"), "Halm_update_3.5.8.2",
            {"bin.tar.gz", "afterUpdate.sh"}};
}

enum class Shown { OwnOneKey, FollowedOneKey, FollowedSingle };

struct Case {
    const char *what;
    Shown run;
};

const Case kCases[] = {
    {"a one-key run of this desk", Shown::OwnOneKey},
    {"a one-key run found on connecting", Shown::FollowedOneKey},
    {"a single-board run found on connecting", Shown::FollowedSingle},
};

class RunKeys : public OneKeyFixture {
protected:
    // The window connected with the run shown over it; the requests so far forgotten.
    QWidget *startRun(Shown run)
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        controllerOf("Tarn162", "Halm5", "3.5.8.2", "4.1.3.0");
        controller(R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}})");
        QWidget *shown = nullptr;
        if (run == Shown::OwnOneKey) {
            serve({status(kRunning, kXmlDone, 0, -1)});
            offer(tarn162Package());
            connectController();
            choosePackage(tarn162Package());
            clickUpgrade();
            EXPECT_TRUE(waitFor([&] { return count(QStringLiteral("/update/Halm/status")) >= 3; }, 120000)) << "no run";
            shown = oneKey();
        } else {
            const bool oneKeyRun = run == Shown::FollowedOneKey;
            serve({toolStatus(oneKeyRun ? "allUpdate" : "singleUpdate", -1), status(kRunning, kXmlDone, 0, -1)}, false);
            connectController();
            shown = oneKeyRun ? static_cast<QWidget *>(oneKey()) : window->findChild<WidgetSingleUpgrading *>();
        }
        EXPECT_TRUE(shown && shown->isVisible()) << "the run is not shown";
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        service.clearRequests();
        sim.clearRequests();
        return shown;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        // About the pace of a user: the poll runs in between.
        QTest::qWait(50);
    }
    // What the service got other than the questions of a poll.
    QStringList notPolls()
    {
        QStringList out;
        for (const ctrlsim::Request &r : service.requests()) {
            const QString path = QString::fromStdString(r.path);
            if (r.method != "GET"
                || !(path == QLatin1String("/update/Halm/status") || path == QLatin1String("/tool/status")
                     || path == QLatin1String("/update/singleStatus")))
                out << QString::fromStdString(r.method + " ") + path;
        }
        return out;
    }
    QStringList toControlService()
    {
        QStringList out;
        for (const ctrlsim::Request &r : sim.requests())
            out << QString::fromStdString(r.method + " " + r.path);
        return out;
    }
    DlgMsgBox *question()
    {
        for (DlgMsgBox *box : window->findChildren<DlgMsgBox *>(QStringLiteral("dlgRunGoesOn")))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    QString questionText() { return question() ? child<QLabel>(question(), "labelInfo")->text().remove(QLatin1Char('\n')) : QString(); }
    void answer(bool yes)
    {
        child<QPushButton>(question(), yes ? "btnYes" : "btnNo")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int polls() { return static_cast<int>(service.requests().size()); }
    bool pollGoesOn()
    {
        const int before = polls();
        return waitFor([&] { return polls() > before; }, 10000);
    }
};

// Runs act in an event loop of the test's: true when it ended the program's event loops.
bool quits(const std::function<void()> &act)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, act);
    QTimer::singleShot(30000, &loop, [&loop] { loop.exit(1); });
    const int code = loop.exec();
    // A quit marks every later loop of the thread to end at once; the application's own loop,
    // run for a moment, clears the mark.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return code == 0;
}

} // namespace

// Tab then Space a dozen times, Enter and Escape: the focus stays in the run's window, no page,
// language, connection or tool behind it changes, and the controller is asked nothing but the
// run's status.
TEST_F(RunKeys, KeysReachNothingBehindARun)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        QWidget *shown = startRun(c.run);
        ASSERT_TRUE(shown);
        const int page = w<QStackedWidget>("stackedWidget")->currentIndex();
        const bool chinese = btn("btnLanguage")->isChecked();
        const auto inRun = [&] {
            QWidget *f = QApplication::focusWidget();
            return f && (f == shown || shown->isAncestorOf(f));
        };
        EXPECT_TRUE(inRun());
        for (int i = 0; i < 12; ++i) {
            press(Qt::Key_Tab);
            EXPECT_TRUE(inRun()) << "after Tab " << i + 1;
            press(Qt::Key_Space);
        }
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Backtab, Qt::Key_Space}) {
            press(key);
            EXPECT_TRUE(inRun());
        }
        EXPECT_TRUE(shown->isVisible()) << "the run's window went";
        EXPECT_EQ(w<QStackedWidget>("stackedWidget")->currentIndex(), page);
        EXPECT_EQ(btn("btnLanguage")->isChecked(), chinese);
        EXPECT_EQ(connectState(), 2);
        EXPECT_EQ(question(), nullptr);
        EXPECT_EQ(messages(), QStringList());
        EXPECT_TRUE(pollGoesOn());
        EXPECT_EQ(notPolls(), QStringList());
        EXPECT_EQ(toControlService(), QStringList());
    }
}

// Closing the window or disconnecting asks first; "no" leaves the run shown and followed. A yes to
// the disconnect leaves the run to the controller: nothing is posted to stop it, the window no
// longer shows or polls it and is disconnected.
TEST_F(RunKeys, LeavingARunAsksFirst)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        QWidget *shown = startRun(c.run);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(window->close()) << "closed with no question";
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(questionText(), QString::fromUtf8(kCloseQuestion));
        // Asked again meanwhile: still the one question.
        window->close();
        EXPECT_EQ(window->findChildren<DlgMsgBox *>(QStringLiteral("dlgRunGoesOn")).size(), 1);
        answer(false);
        EXPECT_EQ(question(), nullptr);
        EXPECT_TRUE(shown->isVisible());

        btn("btnConnect")->click();
        ASSERT_NE(question(), nullptr) << "disconnected with no question";
        EXPECT_EQ(questionText(), QString::fromUtf8(kDisconnectQuestion));
        EXPECT_EQ(child<QPushButton>(question(), "btnYes")->text(), QStringLiteral("断开连接"));
        answer(false);
        EXPECT_EQ(connectState(), 2);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(pollGoesOn());

        btn("btnConnect")->click();
        answer(true);
        EXPECT_TRUE(waitFor([&] { return connectState() == -1; }));
        EXPECT_FALSE(shown->isVisible());
        const int after = polls();
        QTest::qWait(2500);
        EXPECT_EQ(polls(), after) << "the run is still polled";
        EXPECT_EQ(notPolls(), QStringList()) << "the run was stopped";
    }
}

// The title bar's close and connect buttons, which the run's window lies over, ask as the
// system's close does when clicked. The question starts on its Cancel: Enter and Escape keep the
// run; Enter after Tab leaves it.
TEST_F(RunKeys, TheTitleBarButtonsUnderARunAskAndEnterKeepsTheRun)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        QWidget *shown = startRun(c.run);
        ASSERT_TRUE(shown);
        const auto clickOn = [&](const char *name) {
            QPushButton *b = btn(name);
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, b->mapTo(window.get(), b->rect().center()));
        };
        clickOn("btnClose");
        ASSERT_NE(question(), nullptr) << "the close button asked nothing";
        EXPECT_EQ(questionText(), QString::fromUtf8(kCloseQuestion));
        EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(question(), "btnNo"));
        press(Qt::Key_Return);
        EXPECT_EQ(question(), nullptr);
        EXPECT_TRUE(shown->isVisible());

        clickOn("btnConnect");
        ASSERT_NE(question(), nullptr) << "the connect button asked nothing";
        EXPECT_EQ(questionText(), QString::fromUtf8(kDisconnectQuestion));
        press(Qt::Key_Escape);
        EXPECT_EQ(question(), nullptr);
        EXPECT_EQ(connectState(), 2);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(pollGoesOn());

        clickOn("btnConnect");
        ASSERT_NE(question(), nullptr);
        press(Qt::Key_Tab);
        press(Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return connectState() == -1; }));
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(notPolls(), QStringList()) << "the run was stopped";
    }
}

// A yes to the close question ends the program; nothing is posted to stop the run.
TEST_F(RunKeys, ClosingDuringARunEndsTheProgramWhenTheUserAgrees)
{
    startRun(Shown::FollowedOneKey);
    EXPECT_FALSE(window->close());
    ASSERT_NE(question(), nullptr);
    EXPECT_TRUE(quits([&] { answer(true); }));
    EXPECT_EQ(notPolls(), QStringList());
}

// A run that has ended asks nothing: the window closes and disconnects at once.
TEST_F(RunKeys, AnEndedRunAsksNothing)
{
    controllerOf("Tarn162", "Halm5", "3.5.8.2", "4.1.3.0");
    controller(R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}})");
    serve({toolStatus("allUpdate", 3), status(kRunning, kXmlDone, 0, 1)}, false);
    connectController();
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK"); }, 30000));
    btn("btnConnect")->click();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(connectState(), -1);
    EXPECT_TRUE(quits([&] { window->close(); }));
}

// ---------------------------------------------------------------- single upgrades of this desk
namespace {

class SingleRunLeft : public SingleFixture {
protected:
    void SetUp() override
    {
        SingleFixture::SetUp();
        // A poll that is not stopped ends after 12 s.
        writeConfig({QStringLiteral("[Upgrade]"), QStringLiteral("singlePollLimitMinutes=0.2")});
        controllerOf("Tarn162", "Halm5", "4.5.0.0", "3.2.0.0");
        serve({SingleTest::requestReply("success", -1), SingleTest::statusReply(1, 0, -1)});
        connectController();
        openPage();
    }
    // Once the service got a request of path, the user disconnects and agrees to leave the run.
    void disconnectOnce(QTimer &timer, const char *path)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &timer, path] {
            if (count(QLatin1String(path)) < 1)
                return;
            timer.stop();
            btn("btnConnect")->click();
            auto *box = window->findChild<DlgMsgBox *>(QStringLiteral("dlgRunGoesOn"));
            ASSERT_NE(box, nullptr) << "disconnected with no question";
            child<QPushButton>(box, "btnYes")->click();
        });
        timer.start(50);
    }
};

} // namespace

// A board's upgrade left while its request waits for the first poll, and a main-control upgrade
// left while it is polled: no status question follows the disconnect, the notice is gone.
TEST_F(SingleRunLeft, NothingMoreIsAskedOfARunLeftToTheController)
{
    MainWidget2::setSingleStartWaitMs(3000);
    QTimer timer;
    disconnectOnce(timer, SingleTest::kRequest);
    importFiles(QStringLiteral("ServoJ3"), SingleTest::localFiles(files, {QStringLiteral("Halm_Servo_FOE_V3.bin")}));
    ASSERT_TRUE(waitFor([&] { return connectState() == -1; }, 30000));
    QTest::qWait(3500);
    EXPECT_EQ(count(QLatin1String(SingleTest::kStatus)), 0) << "the board's run was polled";
    EXPECT_FALSE(notice()->isVisible());
}

TEST_F(SingleRunLeft, AMainControlRunLeftIsPolledNoMore)
{
    const Package p{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", {}, "Halm_update_4.5.1.0-r2", {"bin.tar.gz", "afterUpdate.sh"}};
    offer(p);
    window->searchMenuItems();
    QTimer timer;
    disconnectOnce(timer, SingleTest::kStatus);
    chooseMainControl(p.family, p.name);
    EXPECT_EQ(connectState(), -1);
    // Polled once a second until its limit otherwise.
    const int polls = count(QLatin1String(SingleTest::kStatus));
    EXPECT_LT(polls, 4);
    QTest::qWait(2500);
    EXPECT_EQ(count(QLatin1String(SingleTest::kStatus)), polls);
    EXPECT_FALSE(notice()->isVisible());
}
