// The one-key run after its start request against a scripted service (a recorder on 22002,
// one scripted reply per request): the rows and the static store from each status reply, the
// budget of silent failures and announced retries (the start posted again a second later), the
// error code's texts, the version gate and the power-cycle pause, the user's retry, the
// interrupt during a waiting poll, the expected power cut of the Orvik Jet6, replies shorter
// than the arm needs, and the restart prompt after a long outage.
#include "OneKeyTestSupport.h"

#include "CommonData.h"
#include "DlgMsgBox.h"
#include "PowerOffRestartDialog.h"
#include "TextFit.h"
#include "Upgrade2Widget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace WindowTest;
using namespace OneKeyTest;

namespace {

const char kFwAndXml[] = "/update/Halm/fwAndXml";
const char kStatus[] = "/update/Halm/status";

Package tarn162Package()
{
    return {"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2\nservoV4=4.1.3.3", withEveryBoard({}, "Tarn162"), "Halm_update_3.5.8.2",
            {"bin.tar.gz", "afterUpdate.sh"}};
}

Package tarn262Package()
{
    return {"4.5", "HalmA4.5.1.0", "mainControl=V4.5.1.0", withEveryBoard({}, "Tarn262"), "Halm_x86_64_update_4.5.1.0",
            {"update.tar.gz"}};
}

Package jet6Package()
{
    return {"4.5", "JetD64.5.1.0", "mainControl=V4.5.1.0\nJetD6ServoV2=2.2.0.0", withEveryBoard({}, "Orvik Jet6"), "Halm_x86_64_update_4.5.1.0",
            {"update.tar.gz", "python_env.tar.gz"}};
}

class OneKeyPoll : public OneKeyFixture {
protected:
    // Connects to a controller of that cabinet and starts a run of the package; the service
    // answers with these replies first.
    void startRun(const char *cabinet, const char *type, const char *control, const Package &p, const QStringList &faults)
    {
        // The versions whose images the packages hold: J1 and terminal 6 on a Tarn262, J1 2 on an
        // Orvik Jet6.
        const QString cab = QLatin1String(cabinet);
        controllerOf(cabinet, type, control,
                     cab == QLatin1String("Tarn262") ? "6.1.0.0" : cab == QLatin1String("Orvik Jet6") ? "2.1.0.0" : "4.1.0.0");
        controller(cab == QLatin1String("Tarn262") ? R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0", "terminal": "6.1.0.0"}})"
                                                   : R"({"versions": {"safeio": "2.4.0.0", "unio": "2.3.0"}})");
        serve(faults);
        offer(p);
        connectController();
        choosePackage(p);
        service.clearRequests();
        clickUpgrade();
        ASSERT_TRUE(waitFor([&] { return count(kFwAndXml) >= 1; }, 120000)) << "no start request";
    }
    // Bounds for a busy machine: the run's retries and pauses take their time there.
    bool ended(int ms = 120000)
    {
        return waitFor([&] { return shownIn(oneKey(), "btnOK") || shownIn(oneKey(), "btnDownClose") || shownIn(oneKey(), "btnRestart"); },
                       ms);
    }
    // The status requests of the poll: those after the run's first start request (the one
    // before it is the check that the service has finished nothing since its start).
    std::vector<ctrlsim::Request> polls()
    {
        const auto starts = requestsOf(kFwAndXml);
        std::vector<ctrlsim::Request> out;
        for (const ctrlsim::Request &r : requestsOf(kStatus))
            if (!starts.empty() && r.atMs >= starts.front().atMs)
                out.push_back(r);
        return out;
    }
    // No status request for a while: the poll has stopped.
    void expectPollStopped()
    {
        const int before = count(kStatus);
        QTest::qWait(2500);
        EXPECT_EQ(count(kStatus), before) << "the poll goes on";
    }
};

TEST_F(OneKeyPoll, RowsAndStoreFollowEachReply)
{
    // terminal firmware done and its XML running, J1 running, the universal IO's XML failed once.
    const QList<int> fw = with(with(all(0, 12), 11, 2), 5, 1);
    const QList<int> xml = with(with(all(0, 9), 8, 1), 0, -1);
    startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(), {status(fw, xml, 0, 1), status(all(1, 12), all(2, 9), 0, 1)});
    ASSERT_TRUE(waitFor([&] { return rowText("labelTerminal") == QStringLiteral("末端IO固件升级中..."); }));
    EXPECT_EQ(rowText("labelServo"), QStringLiteral("伺服固件升级中..."));
    EXPECT_EQ(rowText("labelUnIO"), QStringLiteral("升级通用IO固件")) << "a failure passes in silence first";
    EXPECT_EQ(CommonData::getTerminalFOEStatus(), 2);
    EXPECT_EQ(CommonData::getTerminalXMLStatus(), 1);
    EXPECT_EQ(CommonData::getUniIOXMLStatus(), -1);
    EXPECT_EQ(CommonData::getServoJ1FOEStatus(), 1);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(shownIn(oneKey(), "btnOK"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("升级完成会断电，请按柜子船型开关重启一次。"));
    EXPECT_EQ(CommonData::getServoJ6XMLStatus(), 2);
    expectPollStopped();
    // OK records the success: the single-function page then stays closed.
    child<QPushButton>(oneKey(), "btnOK")->click();
    EXPECT_FALSE(oneKey()->isVisible());
    btn("btnSingleFunc")->click();
    EXPECT_NE(w<QStackedWidget>("stackedWidget")->currentIndex(), 5);
}

// A moment after this desk's run has ended the service may still say that a run goes on (the run
// lets go of the slaves first): the window, once closed, is not opened again for it.
TEST_F(OneKeyPoll, TheEndOfItsOwnRunIsNotTakenForAnothers)
{
    watchRuns = true;
    startRun("Tarn162", "Halm5", "3.5.8.2", tarn162Package(), {});
    ASSERT_TRUE(ended());
    ASSERT_TRUE(shownIn(oneKey(), "btnOK"));
    serve({toolStatus("allUpdate", -1)}, false);
    child<QPushButton>(oneKey(), "btnOK")->click();
    // Two questions of the watch for runs begun meanwhile, every 3 s.
    ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("/tool/status")) >= 2; }, 15000));
    EXPECT_FALSE(oneKey()->isVisible());
    EXPECT_EQ(count(kStatus), 0) << "the run was followed again";
}

TEST_F(OneKeyPoll, RetriesThenTheFailureWithTheErrorCode)
{
    // The boards this run finished stay finished in the service: its retries skip them.
    const QList<int> failing = with(all(2, 12), 11, -1);
    startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(), {status(failing, all(2, 9), 28675, -1)});
    ASSERT_TRUE(ended());
    // One start and three announced retries, each posted a second after the poll that asked.
    const auto starts = requestsOf(kFwAndXml);
    ASSERT_EQ(starts.size(), 4u);
    const auto polled = polls();
    int silent = 0;
    for (const auto &p : polled)
        silent += p.atMs < starts[1].atMs ? 1 : 0;
    EXPECT_EQ(silent, 7) << "six failures pass in silence, the seventh announces the first retry";
    for (size_t i = 1; i < starts.size(); ++i) {
        int64_t askedAt = 0;
        for (const auto &p : polled)
            if (p.atMs < starts[i].atMs)
                askedAt = p.atMs;
        EXPECT_GE(starts[i].atMs - askedAt, 1000) << "retry " << i;
        EXPECT_EQ(starts[i].body, starts[0].body);
    }
    EXPECT_EQ(rowText("labelTerminal"), QStringLiteral("升级末端IO固件失败！"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("<font color=\"#CE4949\">28675 从站固件写入失败</font><br/>"
                                                            "<font color=\"#2D3440\">解决方案: 重启控制柜后重试</font>"));
    EXPECT_TRUE(shownIn(oneKey(), "btnRestart") && shownIn(oneKey(), "btnInterrupt") && shownIn(oneKey(), "btnExportLog"));
    expectPollStopped();

    // The user's retry posts the start at once, however much the service finished, and polls again.
    serve({status(all(2, 12), all(2, 9), 0, -1)}, false);
    child<QPushButton>(oneKey(), "btnRestart")->click();
    EXPECT_EQ(count(kFwAndXml), 1);
    EXPECT_EQ(rowText("labelTerminal"), QStringLiteral("末端IO固件升级中..."));
    ASSERT_TRUE(waitFor([&] { return shownIn(oneKey(), "btnOK"); }, 120000));
}

TEST_F(OneKeyPoll, GateInstructionAndPowerCyclePauseOnTarn162)
{
    // The universal IO board of a Tarn162 below 2.3.1: first upgraded alone.
    startRun("Tarn162", "Halm5", "3.5.6.0", tarn162Package(), {status(with(all(1, 12), 0, -1), all(1, 9), 0, -1)});
    ASSERT_TRUE(ended());
    EXPECT_EQ(rowText("labelUnIO"), QStringLiteral("升级通用IO固件失败！"));
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("请先重启控制柜，并将通用io固件单独升级为V2.3.1，再重启控制柜，重新进行一键升级"));

    // The feedback board with a safety IO of 2.4.0.0: the power-cycle pause.
    child<QPushButton>(oneKey(), "btnInterrupt")->click();
    serve({status(with(all(1, 12), 2, -1), all(1, 9), 0, -1)});
    service.clearRequests();
    clickUpgrade();
    ASSERT_TRUE(ended());
    auto *notice = oneKey()->findChild<PowerOffRestartDialog *>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(rowText("labelFeedback"), QStringLiteral("馈能板固件升级中..."));
    EXPECT_FALSE(shownIn(oneKey(), "label_2"));
    EXPECT_TRUE(shownIn(oneKey(), "labelPauseIcon"));
    expectPollStopped();
    // Its OK closes the notice and the window.
    child<QPushButton>(notice, "btnOK")->click();
    EXPECT_FALSE(oneKey()->isVisible());
}

TEST_F(OneKeyPoll, InterruptDuringAWaitingPollPostsStopAfterIt)
{
    const QString running = status(all(1, 12), all(1, 9), 0, 1);
    QString slow = running;
    slow.replace(QStringLiteral("\"times\":1"), QStringLiteral("\"times\":1,\"delayMs\":3000"));
    startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(), {slow});
    // The interrupt arrives while the poll waits (inside the poll's own wait: from a timer).
    qint64 interruptTook = -1;
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, [&] {
        if (polls().empty())
            return;
        interrupt.stop();
        QElapsedTimer t;
        t.start();
        child<QPushButton>(oneKey(), "btnInterrupt")->click();
        interruptTook = t.elapsed();
    });
    interrupt.start(50);
    ASSERT_TRUE(waitFor([&] { return interruptTook >= 0; }, 120000));
    EXPECT_GE(interruptTook, 2000) << "the stop waits for the poll before it";
    EXPECT_FALSE(oneKey()->isVisible());
    const auto stops = requestsOf(kFwAndXml);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_GE(stops[1].atMs - polls().front().atMs, 3000);
    const QJsonObject expected{{"operationType", "stop"},
                               {"cabType", ""},
                               {"cabVersion", ""},
                               {"currentVersion",
                                QJsonObject{{"unio", ""}, {"safeio", ""}, {"servo1", ""}, {"servo2", ""}, {"servo3", ""},
                                            {"servo4", ""}, {"servo5", ""}, {"servo6", ""}, {"terminal", ""}, {"feedback", ""},
                                            {"control", ""}}},
                               {"updateControlVersion", ""}};
    EXPECT_EQ(QString::fromStdString(stops[1].body), QString::fromUtf8(QJsonDocument(expected).toJson()));
    // The waiting poll still hands its reply over, and nothing more is asked.
    ASSERT_TRUE(waitFor([&] { return rowText("labelServo") == QStringLiteral("伺服固件升级中..."); }));
    expectPollStopped();
}

TEST_F(OneKeyPoll, OrvikJet6PowerCutAndShortReplies)
{
    // Replies shorter than the arm needs are no power cut; the cut itself ends the run as done.
    startRun("Orvik Jet6", "Orvik Jet6", "4.5.0.0", jet6Package(),
             {status(all(1, 11), all(1, 9), 0, 2), drop(kStatus, -1)});
    ASSERT_TRUE(ended());
    EXPECT_GE(polls().size(), 3u);
    EXPECT_EQ(rowText("labelWarningStatus"), QStringLiteral("通用IO固件升级完成会自动断电，需重启控制柜确认固件是否升级成功"));
    EXPECT_TRUE(shownIn(oneKey(), "btnDownClose"));
    EXPECT_EQ(window->findChild<DlgMsgBox *>(QStringLiteral("dlgRestartCabinet")), nullptr);
    expectPollStopped();
}

TEST_F(OneKeyPoll, ShortRepliesAreNoReplyElsewhere)
{
    startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(),
             {status(all(-1, 12), all(-1, 8), 0, 3), status(all(2, 12), all(2, 9), 0, -1)});
    ASSERT_TRUE(ended());
    EXPECT_TRUE(shownIn(oneKey(), "btnOK")) << "nothing read from the short lists";
    EXPECT_EQ(count(kFwAndXml), 1) << "no failure counted";
}

TEST_F(OneKeyPoll, RestartPromptAtTheSecondTimeout)
{
    startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(), {stall(kStatus, 31000, -1)});
    QElapsedTimer t;
    t.start();
    qint64 promptAt = -1;
    QTimer answer;
    answerRestartBox(answer, [&](DlgMsgBox *box) {
        promptAt = t.elapsed();
        EXPECT_EQ(child<QLabel>(box, "labelTitle")->text(), QStringLiteral("请重启控制柜"));
    });
    ASSERT_TRUE(waitFor([&] { return promptAt >= 0; }, 90000));
    EXPECT_GE(promptAt, 58000) << "after the second time-out, not the first";
    EXPECT_EQ(polls().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return !oneKey()->isVisible(); }));
    expectPollStopped();
}

// The box after the status stopped coming says what that means, in full, in both languages, under
// the warning icon of failures.
TEST_F(OneKeyPoll, RestartBoxSaysTheStatusStoppedComing)
{
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        writeConfig({"[language]", language == QLatin1String("zh") ? "style=0" : "style=1"});
        startRun("Tarn262", "Halm12A", "4.5.0.0", tarn262Package(), {drop(kStatus, -1)});
        QString title, line, look;
        QStringList cut{QStringLiteral("not seen")};
        QTimer answer;
        answerRestartBox(answer, [&](DlgMsgBox *box) {
            title = child<QLabel>(box, "labelTitle")->text();
            look = child<QLabel>(box, "labelTitle")->property("state").toString();
            // Lines broken at the card's width, without their trailing blanks.
            line = child<QLabel>(box, "labelInfo")->text().remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
            cut = TextFit::problems(box);
        });
        ASSERT_TRUE(waitFor([&] { return !answer.isActive(); }, 90000)) << "no restart box";
        EXPECT_EQ(title, QCoreApplication::translate("MainWidget2", "请重启控制柜"));
        EXPECT_EQ(look, QStringLiteral("warn"));
        EXPECT_EQ(line, QCoreApplication::translate("MainWidget2", "升级过程中控制器不再回复升级状态，板卡可能没有全部写入。")
                            .remove(QLatin1Char(' ')))
            << "the line in full";
        EXPECT_EQ(cut, QStringList());
        ASSERT_TRUE(waitFor([&] { return !oneKey()->isVisible(); }));
    }
}

} // namespace
