// The single-component upgrade of the main window against a scripted service (a recorder on
// 22002), the simulated control service and the controller's sshd: the page's rows per cabinet,
// the request bodies and the poll's ends, refused and unanswered requests, the alarm table's
// texts, all-joints series, the poll's limit, the checks that stop a run before anything is
// copied or posted, and the main-control upgrade.
#include "SingleTestSupport.h"
#include "SingleStatusNames.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "PackageStore.h"
#include "TextFit.h"
#include "Upgrade2Widget.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"
#include "WidgetSingleUpgrading.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace WindowTest;
using namespace OneKeyTest;
using namespace SingleTest;

namespace {

// Shown when a board whose status is already 2 is clicked again, for the slave boards and the main
// control alike. The upgrade dialog must then stay closed.
const char kRefused[] = "该板卡已升级成功，请选择升级失败的板卡。";
// Stands alone when a request, or the service's status asked before a run, goes unanswered. After
// a lost poll, lines naming the written and unconfirmed parts follow it.
const char kNoAnswer[] = "连接控制器服务失败，请断开重连";
// Only the fixed start of a transfer failure. The cause follows on a new line and comes from the
// copying tool, so the tests compare the start and look for the path in the rest.
const char kTransferFailed[] = "固件导入控制柜失败！ 文件传输失败";

// Comparing parsed objects makes key order and white space in the expected bodies irrelevant. A
// literal that does not parse gives an empty object, so a typing error here shows up as a body
// mismatch, not as a parse error.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }


// Scripts the service's answers on top of the shared fixture. connectTo() builds a new window for
// a cabinet, script() changes the answers under a window that is already connected, and run()
// sends files through the import path of the dialog. A test that varies the cabinet or the number
// of axes needs connectTo() for each case.
class SingleFlow : public SingleFixture {
protected:
    // A window connected to a controller of that cabinet, the service scripted with faults.
    void connectTo(const QString &cabinet, int axes = 6, const QStringList &faults = {},
                   const QString &servo1 = QStringLiteral("3.2.0.0"))
    {
        // The old window goes first, together with whatever it released through deleteLater. The
        // test body does not return to the event loop between cases, so those deletions have to be
        // delivered by hand or old objects would live on beside the new window.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The statuses are static and outlive the window. A 2 left by the case before would make
        // the board refuse its next upgrade.
        CommonData::resetAllUpgradeStatus(0);
        // A controller type the tool accepts on that cabinet.
        const QString type = cabinet.contains(QLatin1String("Jet6")) ? cabinet
                             : cabinet.contains(QLatin1String("Tarn26")) ? QStringLiteral("Halm12A") : QStringLiteral("Halm5");
        controllerOf(cabinet, type, QStringLiteral("4.5.0.0"), servo1, axes);
        // The answers must be in place before connecting, because connecting already uses some of
        // them: a case that lists one idle status followed by a busy one relies on the connection
        // taking the idle one.
        serve(faults);
        connectController();
        openPage();
    }
    // The service answers further requests this way only; what it got so far is forgotten.
    void script(const QStringList &faults)
    {
        // Faults and recorded requests are cleared together, so count(), bodies() and slaveIds()
        // afterwards cover only what happens under the new script.
        service.clearFaults();
        service.clearRequests();
        QStringList all = faults;
        // The defaults go last because earlier entries win: a case that brings its own tool
        // status, such as allUpdate or a dropped answer, is served that one and not this idle.
        all << protocolVersion() << toolStatus("idle");
        service.fault(("[" + all.join(',') + "]").toStdString());
    }
    // Creates the named files locally before importing them, so it cannot stand for a file that is
    // missing. Such a case has to call importFiles() with a path of its own.
    void run(const QString &key, const QStringList &names) { importFiles(key, localFiles(files, names)); }
};

// Each cabinet shows its own set of board rows, while the main control and the all-joints rows
// show on all three. The test then folds the joint rows out and in, and at the end checks that a
// finished one-key run keeps the page shut.
TEST_F(SingleFlow, RowsPerCabinetAndTheJointRows)
{
    struct Case {
        QString cabinet;
        int axes;
        QStringList shown;
    } cases[] = {
        {"Tarn162", 6, {"btnSingleSafeIO", "btnSingleFeedback", "btnSingleUniIO", "btnSingleTerminal"}},
        {"TarnBOX", 6, {"btnSingleIOFW", "btnSingleTerminal"}},
        {"Orvik Jet6", 7, {"btnSingleUniIO", "btnSingleTerminal"}},
    };
    // The visible buttons are gathered in this order and compared as a list, so the expected lists
    // above must keep the same order.
    const QStringList boards = {"btnSingleIOFW", "btnSingleSafeIO", "btnSingleFeedback", "btnSingleUniIO", "btnSingleTerminal"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        connectTo(c.cabinet, c.axes);
        QStringList shown;
        for (const QString &b : boards)
            if (btn(b.toLatin1().constData())->isVisible())
                shown << b;
        EXPECT_EQ(shown, c.shown);
        for (const char *always : {"btnSingleMainControl", "btnSingleServoUpgradeAllFW", "btnServoAll6J"})
            EXPECT_TRUE(btn(always)->isVisible()) << always;
        // The joint rows unfold with the expander; J7 only on a seven-axis arm.
        EXPECT_FALSE(btn("btnSingleServoJ1")->isVisible());
        // The same button toggles the joint rows: this click unfolds them and the second one below
        // folds them again, which leaves the page as it was found.
        btn("btnServoAll6J")->click();
        EXPECT_TRUE(btn("btnSingleServoJ6XML")->isVisible());
        EXPECT_EQ(btn("btnSingleServoJ7")->isVisible(), c.axes == 7);
        btn("btnServoAll6J")->click();
        EXPECT_FALSE(btn("btnSingleServoJ6")->isVisible());
    }
    // After a successful one-key run the page stays closed.
    btn("btnBackToUpgrade")->click();
    // The end of a one-key run is imitated by emitting its signal with the value 2, so no such run
    // has to take place. The page is left first so that the button below tries to open it anew.
    emit window->findChild<Upgrade2Widget *>()->signal_upgrade2WidgetFinishUpgrade(2);
    btn("btnSingleFunc")->click();
    EXPECT_EQ(messages(), QStringList{"如需使用高级功能，请重启后操作。"});
    // The message alone would not prove that the page stayed closed, so the stack's current page
    // is checked too.
    EXPECT_NE(w<QStackedWidget>("stackedWidget")->currentIndex(), 5);
}

// Takes one board per case through the whole path: files staged in the slave folder, one request
// with the exact body, polling up to the 2, and the status recorded. The cases cover both cabinet
// types, firmware and XML, and a board with two files.
TEST_F(SingleFlow, EachBoardIsStagedRequestedAndRecorded)
{
    // The slave position depends on the cabinet as well as on the board. Joint n sits at n + 2, so
    // J3 is slave 5. The safety board sends its A and B images in one request, as updateFile and
    // updateFile2, and records two statuses.
    struct Case {
        QString cabinet;
        QString key;
        QStringList files;
        QJsonObject body;
        QStringList recorded;  // statuses that are 2 afterwards
    } cases[] = {
        {"Tarn162", "ServoJ3", {"Halm_Servo_FOE_V3.bin"},
         json(R"({"operationType":"start","cabType":"big","cabVersion":"V1","updateType":"firmware",
                  "updateFile":"Halm_Servo_FOE_V3.bin","updateFile2":"","slaveId":5})"),
         {"ServoJ3FOE"}},
        {"Tarn262", "SafeIO", {"HalmV2_SCBA_ST_FOE.bin", "HalmV2_SCBB_ST_FOE.bin"},
         json(R"({"operationType":"start","cabType":"big","cabVersion":"V2","updateType":"firmware",
                  "updateFile":"HalmV2_SCBA_ST_FOE.bin","updateFile2":"HalmV2_SCBB_ST_FOE.bin","slaveId":1})"),
         {"SafeBFOE", "SafeIOFOE"}},
        {"TarnBOX", "TerminalXML", {"SVX_TerminalIO_XML.bin"},
         json(R"({"operationType":"start","cabType":"small","cabVersion":"V1","updateType":"xml",
                  "updateFile":"SVX_TerminalIO_XML.bin","updateFile2":"","slaveId":8})"),
         {"TerminalXML"}},
        {"Orvik Jet6", "UniIO", {"Tesk6_UniIO_RX_FOE.efw"},
         json(R"({"operationType":"start","cabType":"small","cabVersion":"V2","updateType":"firmware",
                  "updateFile":"Tesk6_UniIO_RX_FOE.efw","updateFile2":"","slaveId":1})"),
         {"UniIOFOE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " on " + c.cabinet.toStdString());
        // The last argument is how often an answer is given, with -1 for no end. The poll
        // therefore reads 1, 1 and 2, which makes the three status requests counted below. The
        // endless 2 would also answer a fourth poll, so a poll that failed to stop would be
        // counted.
        connectTo(c.cabinet, 6, {requestReply("success", -1), statusReply(1, 0, 2), statusReply(2, 0, -1)});
        // Left in the folder on purpose: staging has to empty the folder before it copies, or this
        // name would turn up in the listing below.
        DeskTest::writeFile(QStringLiteral("/tmp/tUpdate/slave/earlier.bin"), "from an earlier run");
        run(c.key, c.files);
        ASSERT_EQ(outcome(), 2);
        EXPECT_EQ(bodies(), QList<QJsonObject>{c.body});
        // This field belongs to the main-control request alone. It is searched for in the raw text
        // of the body.
        EXPECT_FALSE(requestsOf(kRequest).front().body.find("updateControlVersion") != std::string::npos);
        // Polled until the 2, then no more.
        EXPECT_EQ(count(kStatus), 3);
        // Long enough for a poll that was still running to send another request, which the
        // repeated count would show.
        QTest::qWait(1500);
        EXPECT_EQ(count(kStatus), 3);
        // The case lists its files in the order they are chosen, while the folder's listing is
        // compared in sorted order.
        QStringList sorted = c.files;
        sorted.sort();
        EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), sorted) << "the folder was emptied first";
        EXPECT_EQ(SingleStatusNames::at(2), c.recorded);
        closeNotice();
        // A board that is done refuses a second upgrade.
        clickKey(c.key);
        EXPECT_EQ(messages(), QStringList{kRefused});
        EXPECT_FALSE(dialog()->isVisible());
        closeMessages(window.get());
    }
}

// A request that the service refuses or leaves unanswered ends the run without a single poll. A
// refusal is shown in the service's own words, and an unanswered request gives the fixed
// connection text.
TEST_F(SingleFlow, RefusedOrUnansweredRequestsEndAtOnce)
{
    struct Case {
        const char *what;
        QString fault;
        QString text;
    } cases[] = {
        {"refused", requestReply("the update thread is running."), "the update thread is running."},
        {"no answer", drop(kRequest), kNoAnswer},
    };
    connectTo(QStringLiteral("Tarn162"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A stale 2 of an earlier run is there to be read: it never is.
        script({c.fault, statusReply(2, 0, -1)});
        run(QStringLiteral("ServoJ3"), {"Halm_Servo_FOE_V3.bin"});
        ASSERT_EQ(outcome(), -1);
        EXPECT_EQ(failureText(), c.text);
        // Exactly one request: after a refusal or a missing answer the request is not sent again.
        EXPECT_EQ(count(kRequest), 1);
        QTest::qWait(1500);
        EXPECT_EQ(count(kStatus), 0);
        EXPECT_TRUE(SingleStatusNames::at(2).isEmpty());
        closeNotice();
    }
}

// Covers the ways a poll can end without success. With -1 the code is looked up in the alarm
// table, any value outside the known ones is shown as it is, and a lost answer names the write it
// leaves unconfirmed. The value 0 keeps the poll going, as the fourth case shows by reaching the 5
// behind it.
TEST_F(SingleFlow, StatusEndsShowTheAlarmTableOrTheValue)
{
    // The code 0x8003 is 32771, which the table lacks. The expected text then carries 0 and an
    // empty solution, not the code that was received.
    struct Case {
        const char *what;
        QStringList statuses;
        bool english;
        int outcome;
        QString text;
    } cases[] = {
        {"a code of the table", {statusReply(1), statusReply(-1, 32769, -1)}, false, -1,
         "32769 从站拒绝固件文件\n解决方案: 检查升级包中的伺服固件"},
        {"in English", {statusReply(-1, 32769, -1)}, true, -1,
         "32769 The slave refused the firmware file\nSolution: Check the servo firmware of the package"},
        {"a code the table lacks", {statusReply(-1, 0x8003, -1)}, false, -1, "0 \n解决方案: "},
        {"a value the poll does not know", {statusReply(0), statusReply(5, 0, -1)}, false, -1, "5"},
        // A servo drive cuts no power: a service that stops answering confirms nothing.
        {"no answer", {statusReply(1), drop(kStatus, -1)}, false, -1, QString::fromUtf8(kNoAnswer) + "\n未确认是否写入：J3伺服固件"},
    };
    connectTo(QStringLiteral("Tarn162"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommonData::resetAllUpgradeStatus(0);
        // Switched while the window is connected: the table's text follows the flag's value in
        // this run, with no new window needed.
        g_isEnglish = c.english;
        script(QStringList{requestReply("success", -1)} + c.statuses);
        run(QStringLiteral("ServoJ3"), {"Halm_Servo_FOE_V3.bin"});
        ASSERT_EQ(outcome(), c.outcome);
        // The notice breaks its text to fit its width, so both sides go through joined() before
        // they are compared.
        EXPECT_EQ(joined(failureText()), joined(c.text)) << failureText();
        EXPECT_EQ(SingleStatusNames::at(2), c.outcome == 2 ? QStringList{"ServoJ3FOE"} : QStringList());
        closeNotice();
    }
    // The flag is global, so it has to go back for the tests that run after this one in the same
    // process.
    g_isEnglish = false;
}

// Flashing the small cabinet's IO board, and the universal IO board of the Orvik Jet6 and Tarn26
// cabinets, cuts the controller's power: a service that stops answering is the end of that
// upgrade. Any other board's write counts only when the service reports its end.
TEST_F(SingleFlow, SilenceEndsOnlyTheUpgradeOfABoardThatCutsThePower)
{
    const QString lost = QString::fromUtf8(kNoAnswer) + "\n未确认是否写入：";
    // The same universal IO file ends as a success on Tarn262 and as a failure on Tarn162, so the
    // cabinet and the board decide together. On Tarn262 itself the safety board still fails, which
    // shows that the cabinet alone does not decide either.
    struct Case {
        QString cabinet;
        QString key;
        QStringList files;
        QString text;  // the failure's, empty: a success
        QStringList recorded;
    } cases[] = {
        {"TarnBOX", "TarnBOX", {"TarnBOX_IO_FOE.bin"}, "", {"TarnBOXFOE"}},
        {"TarnBOX", "TarnBOXXML", {"TarnBOX_IO_XML.bin"}, "", {"TarnBOXXML"}},
        {"Tarn262", "UniIO", {"Halm_UniIO_FOE.bin"}, "", {"UniIOFOE"}},
        {"Orvik Jet6", "UniIOXML", {"Tesk6_UniIO_XML.bin"}, "", {"UniIOXML"}},
        {"Tarn162", "UniIO", {"Halm_UniIO_FOE.bin"}, lost + "通用IO板固件", {}},
        {"Tarn262", "SafeIO", {"HalmV2_SCBA_ST_FOE.bin", "HalmV2_SCBB_ST_FOE.bin"}, lost + "安全IO板固件", {}},
        {"Orvik Jet6", "TerminalXML", {"Tesk6_TerminalIO_XML.bin"}, lost + "末端IO XML", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " on " + c.cabinet.toStdString());
        // The request is accepted and one poll reads 1, so the write is known to be running when
        // the service falls silent. Each later poll is dropped.
        connectTo(c.cabinet, 6, {requestReply("success", -1), statusReply(1), drop(kStatus, -1)});
        run(c.key, c.files);
        // An empty text stands for a success, and the failure text must then be empty as well.
        ASSERT_EQ(outcome(), c.text.isEmpty() ? 2 : -1);
        EXPECT_EQ(joined(failureText()), joined(c.text)) << failureText();
        EXPECT_EQ(SingleStatusNames::at(2), c.recorded);
        EXPECT_EQ(TextFit::problems(notice()), QStringList());
        closeNotice();
    }
}

// An all-joints upgrade sends one image to each joint in turn, with a request and a poll of its
// own, from the highest slave down to 3. The statuses are set together at the end. The second part
// checks how a refusal stops the series and that a new series does not resume where the last one
// stopped.
TEST_F(SingleFlow, AllJointsOneRequestPerJointHighestFirst)
{
    struct Case {
        QString key;
        int axes;
        QList<int> ids;
        QStringList recorded;
    } cases[] = {
        {"ServoJALL", 6, {8, 7, 6, 5, 4, 3}, {"ServoJ1FOE", "ServoJ2FOE", "ServoJ3FOE", "ServoJ4FOE", "ServoJ5FOE", "ServoJ6FOE"}},
        {"ServoJALLXML", 7, {9, 8, 7, 6, 5, 4, 3},
         {"ServoJ1XML", "ServoJ2XML", "ServoJ3XML", "ServoJ4XML", "ServoJ5XML", "ServoJ6XML", "ServoJ7XML"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        connectTo(QStringLiteral("Tarn162"), c.axes, {requestReply("success", -1), statusReply(2, 0, -1)});
        run(c.key, {c.key.endsWith("XML") ? "Halm_Servo_XML_V3.bin" : "Halm_Servo_FOE_V3.bin"});
        // The joints are recorded only at the end of the series.
        bool early = false;
        // Samples every 50 ms whether a status is already 2 while the notice still hides its OK
        // button, that is, before the series has ended. The timer is declared after the flag, so
        // it is destroyed first and its lambda never writes to a flag that is gone.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            early = early || (!SingleStatusNames::at(2).isEmpty() && child<QWidget>(notice(), "widgetOk")->isHidden());
        });
        watch.start(50);
        // The longer limit allows for six or seven joints that are upgraded one after another.
        ASSERT_EQ(outcome(60000), 2);
        EXPECT_FALSE(early);
        EXPECT_EQ(slaveIds(), c.ids);
        EXPECT_EQ(SingleStatusNames::at(2), c.recorded);
        for (const QJsonObject &body : bodies())
            EXPECT_EQ(body.value("updateType").toString(), c.key.endsWith("XML") ? "xml" : "firmware");
        closeNotice();
    }

    // A refused next joint ends the series; the next series starts again with the highest joint.
    connectTo(QStringLiteral("Tarn162"), 6, {requestReply("success", 2), requestReply("busy"), requestReply("success", -1),
                                            statusReply(2, 0, -1)});
    // Two requests are accepted, for slaves 8 and 7, and the third gets busy. J6 and J5 are
    // therefore named as written, slave 6 is the last one asked, and J3 to J1 are never requested.
    run(QStringLiteral("ServoJALL"), {"Halm_Servo_FOE_V3.bin"});
    ASSERT_EQ(outcome(60000), -1);
    EXPECT_EQ(joined(failureText()), joined(QStringLiteral("busy\n已写入的关节：J6、J5"))) << failureText();
    EXPECT_EQ(slaveIds(), QList<int>({8, 7, 6}));
    EXPECT_TRUE(SingleStatusNames::at(2).isEmpty()) << "no joint is recorded";
    closeNotice();
    script({requestReply("success", -1), statusReply(2, 0, -1)});
    // The same window is used again, so a series that kept its place would start at slave 6 here.
    // The ids must begin with 8.
    run(QStringLiteral("ServoJALL"), {"Halm_Servo_FOE_V3.bin"});
    ASSERT_EQ(outcome(60000), 2);
    EXPECT_EQ(slaveIds(), QList<int>({8, 7, 6, 5, 4, 3}));
}

// A series that fails part way has left the joints it wrote on the new image beside the others
// on the old one: its failure names them, and the joint whose write no answer confirmed (a
// status the service did not answer, or the request of the next joint). Nothing is requested
// after an unanswered status, and no joint is recorded.
TEST_F(SingleFlow, AFailedSeriesNamesTheJointsItWrote)
{
    const QString lost = QString::fromUtf8(kNoAnswer);
    // The number of 2s in the scripts follows from how a series reads them. One 2 ends the first
    // joint, but for a later joint a 2 that comes as the first answer does not count, since it
    // could still be the end of the joint before. That joint needs a 1 before the 2, or a second
    // 2. Five finished joints thus use 1 + 4 x 2 = 9, and six use 11.
    struct Case {
        const char *what;
        QString key;
        int axes;
        QStringList faults;
        QString text;
        QList<int> ids;
    } cases[] = {
        {"the service lost during J5", "ServoJALL", 6,
         {requestReply("success", 2), drop(kRequest, -1), statusReply(1), statusReply(2), statusReply(1), drop(kStatus, -1)},
         lost + "\n已写入的关节：J6\n未确认是否写入：J5", {8, 7}},
        {"the service lost during the first joint", "ServoJALLXML", 7,
         {requestReply("success"), drop(kRequest, -1), statusReply(1), drop(kStatus, -1)}, lost + "\n未确认是否写入：J7", {9}},
        {"the service lost during the last joint", "ServoJALL", 6,
         {requestReply("success", -1), statusReply(2, 0, 9), statusReply(1), drop(kStatus, -1)},
         lost + "\n已写入的关节：J6、J5、J4、J3、J2\n未确认是否写入：J1", {8, 7, 6, 5, 4, 3}},
        {"J6 ended, J5's request unanswered", "ServoJALL", 6, {requestReply("success"), drop(kRequest, -1), statusReply(2, 0, -1)},
         lost + "\n已写入的关节：J6\n未确认是否写入：J5", {8, 7}},
        {"J4 fails with a code", "ServoJALL", 6,
         {requestReply("success", -1), statusReply(2), statusReply(1), statusReply(2), statusReply(-1, 32769, -1)},
         "32769 从站拒绝固件文件\n解决方案: 检查升级包中的伺服固件\n已写入的关节：J6、J5", {8, 7, 6}},
        {"the last joint fails", "ServoJALLXML", 7, {requestReply("success", -1), statusReply(2, 0, 11), statusReply(-1, 32769, -1)},
         "32769 从站拒绝固件文件\n解决方案: 检查升级包中的伺服固件\n已写入的关节：J7、J6、J5、J4、J3、J2", {9, 8, 7, 6, 5, 4, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        connectTo(QStringLiteral("Tarn162"), c.axes, c.faults);
        run(c.key, {c.key.endsWith("XML") ? "Halm_Servo_XML_V3.bin" : "Halm_Servo_FOE_V3.bin"});
        ASSERT_EQ(outcome(60000), -1);
        EXPECT_EQ(joined(failureText()), joined(c.text)) << failureText();
        // An unanswered request is listed too, because the service recorded it before dropping it.
        // That is why J5's slave 7 appears although its request got no answer.
        EXPECT_EQ(slaveIds(), c.ids);
        EXPECT_TRUE(SingleStatusNames::at(2).isEmpty()) << "no joint is recorded";
        EXPECT_EQ(TextFit::problems(notice()), QStringList());
        closeNotice();
    }
}

// The same failure in English, at 1366 x 768.
TEST_F(SingleFlow, AFailedSeriesNamesItsJointsInEnglish)
{
    // The old window is gone before the language is written, so the window that connectTo() builds
    // starts with the new setting.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    writeConfig({"[language]", "style=1"});
    // The three 2s finish two joints, one for J6 and two for J5. J4 then reads a 1 and loses the
    // service, so it is the unconfirmed one.
    connectTo(QStringLiteral("Tarn162"), 6,
              {requestReply("success", 3), drop(kRequest, -1), statusReply(2, 0, 3), statusReply(1), drop(kStatus, -1)});
    run(QStringLiteral("ServoJALL"), {"Halm_Servo_FOE_V3.bin"});
    ASSERT_EQ(outcome(60000), -1);
    EXPECT_EQ(joined(failureText()),
              joined(QStringLiteral("Could not reach the controller service; please disconnect and connect again\n"
                                    "Joints already written: J6, J5\nWrite not confirmed: J4")))
        << failureText();
    // The English lines are longer than the Chinese ones, so the fit is checked again in this
    // language.
    EXPECT_EQ(TextFit::problems(notice()), QStringList());
}

// A service that reports 1 for ever must not hold the notice open: the poll gives up at the
// configured limit, shows its own text and records nothing.
TEST_F(SingleFlow, ThePollEndsAfterItsLimit)
{
    // 0.02 minutes are 1.2 seconds, the 1200 ms expected below. The setting is written before the
    // window is built.
    writeConfig({QStringLiteral("[Upgrade]"), QStringLiteral("singlePollLimitMinutes=0.02")});
    connectTo(QStringLiteral("Tarn162"), 6, {requestReply("success", -1), statusReply(1, 0, -1)});
    QElapsedTimer clock;
    // Started before the files are chosen, so the time measured includes staging and the request.
    // It can therefore serve as a lower bound only.
    clock.start();
    run(QStringLiteral("ServoJ3"), {"Halm_Servo_FOE_V3.bin"});
    ASSERT_EQ(outcome(), -1);
    EXPECT_GE(clock.elapsed(), 1200);
    EXPECT_EQ(failureText(), "升级超时，请重启控制柜后重试");
    EXPECT_TRUE(SingleStatusNames::at(2).isEmpty());
    // How many polls fit into the limit depends on timing, so the count is taken after the end and
    // compared with itself later, not with a fixed number.
    const int polls = count(kStatus);
    QTest::qWait(1500);
    EXPECT_EQ(count(kStatus), polls) << "the poll has stopped";
}

// Runs one failing condition per case and expects neither a request nor a poll. Most conditions
// are found before the notice opens and give a message box. A folder that cannot be made and a
// board without a position end in the notice.
TEST_F(SingleFlow, NothingIsCopiedOrPostedAfterAFailedCheck)
{
    // Exactly one of message and failure is filled in, and it selects the branch below. The path
    // /tmp/tUpdate/none/slave/ lies below the permitted folder and so passes that check, but then
    // fails when the files are copied. /etc/ is turned down by the check itself.
    struct Case {
        const char *what;
        QString key;
        QStringList files;
        QStringList faults;     // before connecting
        QString prjState;
        QByteArray lua;
        QString message;        // a message box
        QString failure;        // or the notice's failure
    } cases[] = {
        {"a file without FOE", "ServoJ3", {"Halm_Servo_V3.bin"}, {}, "stopped", "", "请检查要升级的固件", ""},
        {"the script refuses the files", "ServoJ3", {"Halm_Servo_FOE_V3.bin"}, {}, "stopped",
         "function isSingleUpdrageFilesValid(key, files) return false, 'not these' end\n", "not these", ""},
        {"a project runs", "ServoJ3", {"Halm_Servo_FOE_V3.bin"}, {}, "running", "", "当前设备处于工程运行状态或报警不适合升级", ""},
        {"the slave folder is not below /tmp/tUpdate", "ServoJ3", {"Halm_Servo_FOE_V3.bin"}, {protocolVersion("/etc/")},
         "stopped", "", "控制器的升级目录不正确，无法升级", ""},
        {"the slave folder cannot be made", "ServoJ3", {"Halm_Servo_FOE_V3.bin"}, {protocolVersion("/tmp/tUpdate/none/slave/")},
         "stopped", "", "", QString::fromUtf8(kTransferFailed) + QStringLiteral("\nplink: ")},
        // Staging clears the slave folder that a running upgrade reads.
        // Begun after the window connected (a run found on connecting is shown instead).
        {"an upgrade runs on the controller", "ServoJ3", {"Halm_Servo_FOE_V3.bin"},
         {toolStatus("idle", 1), toolStatus("allUpdate")}, "stopped", "", "控制器正在进行升级，请等待其结束后再升级", ""},
        {"a single upgrade runs on the controller", "UniIOXML", {"Halm_UniIO_XML.bin"},
         {toolStatus("idle", 1), toolStatus("singleUpdate")}, "stopped", "", "控制器正在进行升级，请等待其结束后再升级", ""},
        {"the service does not say what it does", "ServoJALL", {"Halm_Servo_FOE_V3.bin"}, {drop("/tool/status", -1)}, "stopped",
         "", kNoAnswer, ""},
        {"the script names no position", "UniIO", {"Halm_UniIO_FOE.bin"}, {}, "stopped",
         "function getHardwareSlaveId() return {control = 0, feedback = 1, safeio = 1, tarnboxio = 1, unio = 0,"
         " j1 = 3, j2 = 4, j3 = 5, j4 = 6, j5 = 7, j6 = 8, terminal = 9} end\n",
         "", "未找到该板卡的从站地址"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The Lua instance is shared by all windows. It is stopped before the script file changes,
        // so that the functions of the case before do not carry over.
        CLuaApi::getInstance()->stopLua();
        if (c.lua.isEmpty())
            removeScript();
        else
            writeScript(c.lua);
        // The service would accept the request and report success at once. A check that let the
        // run through would therefore show up in the counts, not be hidden by a second failure.
        connectTo(QStringLiteral("Tarn162"), 6, c.faults + QStringList{requestReply("success", -1), statusReply(2, 0, -1)});
        // Set after connecting, so the window connects normally and meets the project state as a
        // change.
        controller(QStringLiteral(R"({"exchange": {"prjState": "%1"}})").arg(c.prjState));
        DeskTest::writeFile(QStringLiteral("/tmp/tUpdate/slave/earlier.bin"), "kept");
        run(c.key, c.files);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages(), QStringList{c.message});
            EXPECT_FALSE(notice()->isVisible());
            // Staging empties this folder first, so the old file still being there, alone, shows
            // that staging never began.
            EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), QStringList{"earlier.bin"});
        } else {
            // The text at the notice's width; a cause follows the transfer failure.
            ASSERT_EQ(outcome(), -1);
            EXPECT_TRUE(joined(failureText()).startsWith(joined(c.failure))) << failureText();
            if (c.failure.startsWith(QString::fromUtf8(kTransferFailed))) {
                EXPECT_TRUE(joined(failureText()).contains(QStringLiteral("/tmp/tUpdate/none/slave/"))) << failureText();
            }
        }
        EXPECT_EQ(count(kRequest), 0);
        EXPECT_EQ(count(kStatus), 0);
    }
    // A chosen file that is gone when "升级" is pressed: refused, nothing copied.
    closeNotice();
    // What the folder holds depends on the last case of the loop, so its listing is taken now and
    // compared after the refusal.
    const QStringList staged = controllerFiles(QStringLiteral("/tmp/tUpdate/slave"));
    // Calls importFiles() directly because run() would create the file. The name itself would pass
    // the check, so it is the missing file that is refused.
    importFiles(QStringLiteral("ServoJ3"), {files + QStringLiteral("/gone/Halm_Servo_FOE_V3.bin")});
    EXPECT_EQ(messages(), QStringList{"请检查要升级的固件"});
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/slave")), staged);
    EXPECT_EQ(count(kRequest), 0);
}

// The main control takes a path of its own: the control files go to the control folder, the
// request has slave 0 and no file names, and the version is sent with it. After a success from a
// package, the failing cases and a lost service are run by importing the entry's folder.
TEST_F(SingleFlow, MainControlCopiesRequestsAndPolls)
{
    const Package p{"3.5", "Halm3.5.8.2", "mainControl=V3.5.8.2", {}, "Halm_update_4.5.1.0-r2",
                    {"bin.tar.gz", "afterUpdate.sh", "notes.txt"}};
    offer(p);
    connectTo(QStringLiteral("Tarn162"), 6, {requestReply("success", -1), statusReply(1), statusReply(2, 0, -1)});
    chooseMainControl(p.family, p.name);
    ASSERT_EQ(outcome(), 2);
    EXPECT_EQ(bodies(), QList<QJsonObject>{json(R"({"operationType":"start","cabType":"big","cabVersion":"V1",
        "updateType":"firmware","updateFile":"","updateFile2":"","slaveId":0,"updateControlVersion":"4.5.1.0"})")});
    // notes.txt is in the entry as well but must not be copied.
    EXPECT_EQ(controllerFiles(QStringLiteral("/tmp/tUpdate/control")), QStringList({"afterUpdate.sh", "bin.tar.gz"}));
    EXPECT_EQ(count(kStatus), 2);
    EXPECT_EQ(CommonData::getMainControlStatus(), 2);
    closeNotice();
    clickKey(QString());
    EXPECT_EQ(messages(), QStringList{kRefused});
    EXPECT_FALSE(mainDialog()->isVisible());
    closeMessages(window.get());

    const QString folder = PackageStore::packageDir(p.family, p.name) + QLatin1Char('/') + p.controlEntry;
    // With a message the run stops before the notice, and outcome and text are not looked at. A -1
    // without a code leaves the notice's text empty, while code 3 brings the text of the alarm
    // table.
    struct Case {
        const char *what;
        QStringList faults;
        QString folder;
        QString message;  // a message box
        int outcome;      // else the notice's end
        QString text;
        int requests, polls;
    } cases[] = {
        {"the service fails without a code", {requestReply("success", -1), statusReply(-1, 0, -1)}, folder, "", -1, "", 1, 1},
        {"the service fails with a code", {requestReply("success", -1), statusReply(-1, 3, -1)}, folder, "", -1,
         "3 主控升级包校验失败\n解决方案: 重新下载升级包", 1, 1},
        {"refused", {requestReply("no rule for it", -1), statusReply(2, 0, -1)}, folder, "", -1, "no rule for it", 1, 0},
        {"an upgrade runs on the controller", {toolStatus("allUpdate")}, folder, "控制器正在进行升级，请等待其结束后再升级", 0, "", 0, 0},
        {"the service does not say what it does", {drop("/tool/status", -1)}, folder, kNoAnswer, 0, "", 0, 0},
        {"the required archive is missing", {}, files + "/Halm_update_4.5.1.0", "缺失文件" + files + "/Halm_update_4.5.1.0/src/bin.tar.gz:", 0,
         "", 0, 0},
        {"the name holds no version", {}, files + "/control", "当前升级版本有问题", 0, "", 0, 0},
    };
    // Each of these two folders breaks one rule only: this one has the archive but no version in
    // its name, and the next has a version but an empty src folder.
    localFiles(files + "/control/src", {"bin.tar.gz"});
    QDir().mkpath(files + "/Halm_update_4.5.1.0/src");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The upgrade from the package above left a 2, which would have the main control refused
        // before any of these conditions is reached.
        CommonData::resetAllUpgradeStatus(0);
        script(c.faults);
        importMainControl(c.folder);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages(), QStringList{c.message});
            closeMessages(window.get());
            // The message box leaves the dialog open behind it, so it is hidden before the next
            // case opens it again.
            mainDialog()->hide();
        } else {
            ASSERT_EQ(outcome(), c.outcome);
            EXPECT_EQ(failureText(), c.text);
            closeNotice();
        }
        EXPECT_EQ(count(kRequest), c.requests);
        EXPECT_EQ(count(kStatus), c.polls);
        EXPECT_EQ(CommonData::getMainControlStatus(), 0);
    }

    // The control software's install may restart the controller: a service that stops answering
    // ends it as installed.
    CommonData::resetAllUpgradeStatus(0);
    // One poll reads 1 before the service falls silent, so the install had been reported as
    // running when the answers stopped.
    script({requestReply("success", -1), statusReply(1), drop(kStatus, -1)});
    importMainControl(folder);
    ASSERT_EQ(outcome(), 2);
    EXPECT_EQ(CommonData::getMainControlStatus(), 2);
    closeNotice();

    // A copy that fails (the control folder is not there): the transfer failure, nothing posted.
    connectTo(QStringLiteral("Tarn162"), 6,
              {protocolVersion(QStringLiteral("/tmp/tUpdate/slave/"), QStringLiteral("/tmp/tUpdate/none/control/")),
               requestReply("success", -1), statusReply(2, 0, -1)});
    // The folder to be copied is the valid one that just succeeded, so the controller's missing
    // control folder is the only reason for this failure.
    importMainControl(folder);
    ASSERT_EQ(outcome(), -1);
    EXPECT_TRUE(joined(failureText()).startsWith(joined(QString::fromUtf8(kTransferFailed) + QLatin1Char('\n'))))
        << failureText();
    EXPECT_TRUE(joined(failureText()).contains(QStringLiteral("/tmp/tUpdate/none/control/"))) << failureText();
    EXPECT_EQ(count(kRequest), 0);
    EXPECT_EQ(count(kStatus), 0);
    EXPECT_EQ(CommonData::getMainControlStatus(), 0);
}

} // namespace
