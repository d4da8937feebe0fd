// The system-tool page's requests to the maintenance service byte for byte, and its reading of
// every kind of reply, against a recording peer on the service's port (22002).
#include "DlgMsgBox.h"
#include "FileToolDialogs.h"
#include "WidgetSystemLogExport.h"
#include "PowerOffPointParamsWidget.h"
#include "SystemToolTestSupport.h"
#include "WidgetFirmwareCheckItem.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemToolTip.h"
#include "ctrlsim_control.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimeZone>
#include <QToolButton>

#include <chrono>

using namespace SystemToolTest;

namespace {

// Builds the JSON rule that the peer's fault() takes. delayMs and close go in only when set, so a
// plain rule holds just path, body and status. The path "*" matches any request. For example,
// fault("*", kSuccess, 200, 300) holds back each success by 300 ms.
std::string fault(const std::string &path, const std::string &body, int status = 200, int delayMs = 0, bool close = false)
{
    QJsonObject f{{"path", QString::fromStdString(path)}, {"body", QString::fromStdString(body)}, {"status", status}};
    if (delayMs)
        f.insert("delayMs", delayMs);
    if (close)
        f.insert("close", true);
    return QJsonDocument(f).toJson(QJsonDocument::Compact).toStdString();
}

// A body as the protocol client writes it: indented JSON, members sorted.
QString jsonBody(std::initializer_list<QPair<QString, QString>> members)
{
    // The object sorts its keys, so callers may list the pairs in any order. toJson() without an
    // argument indents and ends with a newline. That newline is part of the comparison with the
    // recorded body.
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

int64_t nowMs()
{
    using namespace std::chrono;
    // A steady clock, so that setting the system time cannot disturb a measured gap. The result is
    // compared with the atMs of recorded requests, which works only while both count from the same
    // clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const std::string kSuccess = R"({"result":"success"})";
// The service's word that it runs no upgrade, which every write asks for first.
const std::string kIdle = fault("/tool/status", R"({"status":"idle"})");
// The space at the end belongs to it: seen() puts a space between path and body, and this request
// has an empty body.
const QString kAsked = QStringLiteral("GET /tool/status ");

// Fixture for a connected window with two control channels: sim sets the controller's state, peer
// scripts the service's replies and hands back what was asked. A test prepares sim and the address
// pool, calls connectToRecorder(), sets replies, clicks, and compares seen() with the expected
// requests.
class Recorded : public ConnectedWindow {
protected:
    void SetUp() override
    {
        // The base comes first, then both channels are emptied, so that no rule, request or state
        // of an earlier test counts in this one. The address pool goes too: a test that needs one
        // writes it itself.
        ConnectedWindow::SetUp();
        sim.reset();
        peer.reset();
        QFile::remove(QStringLiteral("config/macAddress.ini"));
    }
    void connectToRecorder()
    {
        peer.fault(fault("/protocol/version", R"({"toolVersion": "2.1.0.7", "pathInfo": {"slave": "/tmp/tUpdate/slave/",)"
                                              R"( "control": "/tmp/tUpdate/control/", "kernel": "/tmp/tUpdate/kernel/"}})"));
        connectController();
        // The requests of each tool are counted: the watch for runs begun meanwhile asks nothing.
        window->findChild<QTimer *>(QStringLiteral("runWatchTimer"))->stop();
        // Opens the tools page by emitting the signal. The rules and requests of the connect are
        // dropped only after this, so a test starts with an empty record and the idle reply as its
        // one rule.
        emit w<QToolButton>("btnSystemTool")->clicked(true);
        peer.clearFaults();
        peer.clearRequests();
        peer.fault(kIdle);
    }
    // The service answers every request so from now on (an idle one when asked whether it runs
    // an upgrade).
    void answerAll(const std::string &reply)
    {
        // Rules add up until they are cleared, so an earlier reply has to go first. The idle rule
        // is set ahead of the new one, so that a reply for "*" leaves the status question answered
        // with idle; otherwise a repair would not get as far as its own request.
        peer.clearFaults();
        peer.fault(kIdle);
        peer.fault(reply);
    }
    // Requests to the maintenance service: "METHOD path body".
    QStringList seen()
    {
        // Covers the requests since the last clearRequests(), in the order recorded. Tests compare
        // the whole list, so an extra request fails them as surely as an absent one.
        QStringList out;
        for (const ctrlsim::Request &r : peer.requests())
            out << QString::fromStdString(r.method + " " + r.path + " " + r.body);
        return out;
    }
    WidgetSystemToolTip *tip() { return window->findChild<WidgetSystemToolTip *>(); }
    // Clicks and records the popup's status while the request waits.
    int clickAndWatch(const char *button, QStringList *statuses = nullptr)
    {
        // The timer fires only while click() runs an event loop of its own, that is, while the
        // operation waits for its reply. A state is noted when it differs from the last one, so a
        // popup that stays at 1 for sixty ticks gives one "1". The return value is the status left
        // after the click is over.
        QStringList seenStatuses;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const QString s = tip()->isVisible() ? QString::number(tip()->repairStatus()) : QStringLiteral("hidden");
            if (seenStatuses.isEmpty() || seenStatuses.last() != s)
                seenStatuses << s;
        });
        // The interval must be short against the reply's delay: a state that lasts less than 5 ms
        // can fall between two ticks. The probe is stopped before the locals it refers to go away.
        probe.start(5);
        btn(button)->click();
        probe.stop();
        if (statuses)
            *statuses = seenStatuses;
        return tip()->repairStatus();
    }

    ctrlsim::Control sim{ctrlsim::kControlPort};
    ctrlsim::Control peer{22102};
};

// Clicks each tool in turn against a service that says success, and checks three things: the exact
// requests in order, the popup's state during the wait, and its state at the end.
TEST_F(Recorded, EachOperationSendsItsRequest)
{
    // The pool counts in hexadecimal. The current value supplies the last five digits of the
    // address, so 1000F becomes 00:0E:C6:91:00:0F, which the MAC case below expects in its
    // request.
    DeskTest::writeFile("config/macAddress.ini", "[pool]\nstart=10000\ncurrent=1000F\nend=10010\n");
    connectToRecorder();
    const QString control = QStringLiteral("2.1.0.7");
    struct Case {
        const char *button;
        QStringList requests;
        QString running; // the popup while the request waits; empty: no popup
        // 0 marks a check that brings up no popup. The loop then expects the popup to stay hidden
        // instead of comparing a status.
        int outcome;
    } cases[] = {
        {"btnDNSDetect", {"POST /fault/check " + jsonBody({{"control", control}, {"operationType", "dns"}})}, "", 0},
        {"btnMACDetect",
         {"POST /fault/check " + jsonBody({{"operationType", "mac"}}), "GET /control/networkCardMAC "}, "", 0},
        {"btnParameterRecovery", {kAsked, "POST /fault/repair " + jsonBody({{"control", control}, {"operationType", "configparam"}})},
         "33", 25},
        {"btnSystemDNSRepair", {kAsked, "POST /fault/repair " + jsonBody({{"control", control}, {"operationType", "dns"}})}, "1", 21},
        {"btnSystemOverTurnRepair",
         {kAsked, "POST /fault/repair " + jsonBody({{"control", control}, {"operationType", "overTurn"}})}, "1", 21},
        {"btnSystemMacRepair",
         {kAsked, "POST /fault/repair " + jsonBody({{"macAddress", "00:0E:C6:91:00:0F"}, {"operationType", "mac"}})}, "1",
         22},
        {"btnSystemSynTime", {kAsked, "POST /fault/repair "}, "1", 2},
    };
    // The delay keeps each operation waiting for about sixty probe ticks, so the running state is
    // sure to be seen. The status question is answered by the idle rule without delay.
    answerAll(fault("*", kSuccess, 200, 300));
    for (const Case &c : cases) {
        peer.clearRequests();
        QStringList statuses;
        clickAndWatch(c.button, &statuses);
        const QStringList got = seen();
        // The body holds the moment of the click, so it cannot be compared with a fixed text. Its
        // shape is checked here, its value in the clock test below.
        if (QLatin1String(c.button) == QLatin1String("btnSystemSynTime")) {
            ASSERT_EQ(got.size(), 2);
            EXPECT_EQ(got.first(), kAsked);
            // The anchored pattern has to match the whole request, so an additional member or
            // different indentation fails too.
            static const QRegularExpression synTime(QRegularExpression::anchoredPattern(
                "POST /fault/repair \\{\\n    \"date\": \"\\d{4}-\\d\\d-\\d\\d\",\\n    \"operationType\": \"synTime\",\\n"
                "    \"time\": \"\\d\\d:\\d\\d:\\d\\d\"\\n\\}\\n"));
            EXPECT_TRUE(synTime.match(got.last()).hasMatch()) << got.last();
        } else {
            EXPECT_EQ(got, c.requests) << c.button;
        }
        // The running state need only be among those seen, since the list can also hold the states
        // before and after it.
        if (c.outcome) {
            EXPECT_TRUE(statuses.contains(c.running)) << c.button << " " << statuses.join(',');
            EXPECT_EQ(tip()->repairStatus(), c.outcome) << c.button;
        } else {
            // One single "hidden" shows that the popup stayed away for the whole wait, and also
            // that the probe ran at all: without a tick the list would be empty.
            EXPECT_EQ(statuses, QStringList{"hidden"}) << c.button;
        }
        // Back to a neutral popup. The DNS and the overturn repair both end in 21, so a status
        // left over from the first could pass for the result of the second.
        tip()->setRepairStatus(0);
        tip()->hide();
    }

    // The default IP: the confirmation first, then half a second, then the request.
    peer.clearRequests();
    // This click returns with the confirmation open and nothing sent, not even the status
    // question. The requests follow from the confirming button.
    btn("btnSystemDefaultIpRepair")->click();
    EXPECT_TRUE(seen().isEmpty());
    // Taken before the confirming click, so the gap to the first request includes the whole pause.
    // Only the lower bound is checked, as a slow machine may add to it.
    const int64_t confirmedAt = nowMs();
    click(tip(), "btnWifiConfirm");
    const std::vector<ctrlsim::Request> ip = peer.requests();
    ASSERT_EQ(ip.size(), 2u);
    EXPECT_EQ(ip[0].path, "/tool/status");
    EXPECT_EQ(QString::fromStdString(ip[1].body), jsonBody({{"control", control}, {"operationType", "defaultIp"}}));
    EXPECT_GE(ip[0].atMs - confirmedAt, 500);
    EXPECT_EQ(tip()->repairStatus(), 4);
}

// The controller's zone is Asia/Shanghai, whatever the PC's: the clock sync sends the instant of
// the click as a clock there shows it, from a PC in any zone.
TEST_F(Recorded, ClockSyncSendsTheInstantInTheControllersZone)
{
    connectToRecorder();
    answerAll(fault("*", kSuccess));
    const QTimeZone shanghai("Asia/Shanghai");
    // Without zone data the zone object is invalid and the comparisons below would mean nothing,
    // so the test stops here.
    ASSERT_TRUE(shanghai.isValid()) << "no zone data (tzdata)";
    for (const char *pcZone : {"UTC", "America/New_York", "Asia/Kolkata", "Asia/Shanghai"}) {
        SCOPED_TRACE(pcZone);
        // Lives until the end of the loop body, so the window's code runs in this zone during the
        // click. The next check proves that the change took effect for local times.
        const PcZone zone(pcZone);
        ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), QTimeZone(pcZone).offsetFromUtc(QDateTime::currentDateTimeUtc()));
        peer.clearRequests();
        // Seconds since the epoch do not depend on the zone. The click returns after the reply, so
        // the instant sent must lie between the two readings, both ends included.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        btn("btnSystemSynTime")->click();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const std::vector<ctrlsim::Request> sent = peer.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].path, "/tool/status");
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[1].body)).object();
        EXPECT_EQ(body.keys(), (QStringList{"date", "operationType", "time"}));
        // Reads the sent clock as a time in Shanghai, which is eight hours ahead of UTC. At
        // 04:00:00 UTC the body must say 12:00:00. If it said 04:00:00, the PC's own clock, it
        // would be read as eight hours too early and fall below the first reading.
        const QDateTime clock(QDate::fromString(body["date"].toString(), QStringLiteral("yyyy-MM-dd")),
                              QTime::fromString(body["time"].toString(), QStringLiteral("hh:mm:ss")), shanghai);
        ASSERT_TRUE(clock.isValid()) << body["date"].toString().toStdString() << " " << body["time"].toString().toStdString();
        EXPECT_GE(clock.toSecsSinceEpoch(), before);
        EXPECT_LE(clock.toSecsSinceEpoch(), after);
        EXPECT_EQ(tip()->repairStatus(), 2);
        tip()->setRepairStatus(0);
        tip()->hide();
    }
}

// Success needs HTTP 200 and a "result" that is exactly "success". Other case, a trailing space,
// another key, a bare word, an empty body or an error status each count as failure.
TEST_F(Recorded, OnlySuccessIsSuccess)
{
    connectToRecorder();
    struct Case {
        int status;
        std::string body;
        int delayMs;
        bool ok;
    } cases[] = {
        {200, kSuccess, 0, true},
        {200, R"({"result":"SUCCESS"})", 0, false},
        {200, R"({"result":"success "})", 0, false},
        {200, R"({"status":"success"})", 0, false},
        {200, "success", 0, false},
        {200, "", 0, false},
        {500, kSuccess, 0, false},
        {404, kSuccess, 0, false},
        // Later than the client waits.
        {200, kSuccess, 7500, false},
    };
    for (const Case &c : cases) {
        answerAll(fault("*", c.body, c.status, c.delayMs));
        btn("btnDNSDetect")->click();
        EXPECT_EQ(label("labelDNSStatus")->text(), c.ok ? QStringLiteral("正常") : QStringLiteral("异常")) << c.body;
        // The late reply is tried on one check only, because each further operation would have to
        // sit out the client's wait again.
        if (c.delayMs)
            continue;
        // The two repairs fail with different codes: the overturn repair with -1, the parameter
        // recovery with 52. The success text and the failure title are also separate labels, so
        // the label to read depends on the outcome.
        EXPECT_EQ(clickAndWatch("btnSystemOverTurnRepair"), c.ok ? 21 : -1) << c.body;
        EXPECT_EQ(text(tip(), c.ok ? "labelMessage" : "labelVersionFail"),
                  c.ok ? QStringLiteral("请重启下控制柜") : QStringLiteral("修复失败"));
        EXPECT_EQ(clickAndWatch("btnParameterRecovery"), c.ok ? 25 : 52) << c.body;
        tip()->hide();
    }
}

// A check or repair that fails says why: the service's own words, or, when no reply came, that the
// service could not be reached. The failure's title and hint stay.
TEST_F(Recorded, FailuresSayWhy)
{
    // From 10000 to 100FF there are 256 addresses, enough for one MAC repair per reply even if
    // each of them uses one up. With a short pool, a later round would show the pool's complaint
    // instead of the service's.
    DeskTest::writeFile("config/macAddress.ini", "[pool]\nstart=10000\ncurrent=10000\nend=100FF\n");
    connectToRecorder();
    const QString noAnswer = QStringLiteral("连接控制器服务失败，请断开重连");
    // How the cause is made up: with HTTP 200 it is the "result" as it stands, or the whole body
    // if there is none. Another status puts "HTTP 400: " before the result, or stands alone when
    // the body is empty. An empty body with 200 and a dropped connection both count as no answer.
    const struct {
        int status;
        std::string body;
        bool close; // the connection dropped without a reply
        QString cause;
    } replies[] = {
        {200, R"({"result":"failed to set i2c."})", false, "failed to set i2c."},
        {200, R"({"result":"SUCCESS"})", false, "SUCCESS"},
        {400, R"({"result":"request the key - date is error."})", false, "HTTP 400: request the key - date is error."},
        {500, kSuccess, false, "HTTP 500: success"},
        {404, "", false, "HTTP 404"},
        {200, R"({"status":"success"})", false, R"({"status":"success"})"},
        {200, "", false, noAnswer},
        {200, kSuccess, true, noAnswer},
    };
    // Each repair with the status and title of its failure. Only the parameter recovery has its
    // own pair; the hint below the title is the same for all six.
    const struct {
        const char *button;
        int status;
        const char *title;
    } repairs[] = {
        {"btnSystemDNSRepair", -1, "修复失败"},         {"btnSystemOverTurnRepair", -1, "修复失败"},
        {"btnSystemMacRepair", -1, "修复失败"},         {"btnSystemSynTime", -1, "修复失败"},
        {"btnSystemDefaultIpRepair", -1, "修复失败"},  {"btnParameterRecovery", 52, "参数恢复失败"},
    };
    for (const auto &r : replies) {
        const std::string what = std::to_string(r.status) + " " + r.body + (r.close ? " (dropped)" : "");
        answerAll(fault("*", r.body, r.status, 0, r.close));
        for (const auto &c : repairs) {
            btn(c.button)->click();
            // This repair asks first, so its request, and with it the failure, comes only after
            // the confirming click.
            if (QLatin1String(c.button) == QLatin1String("btnSystemDefaultIpRepair"))
                click(tip(), "btnWifiConfirm");
            EXPECT_EQ(tip()->repairStatus(), c.status) << c.button << " " << what;
            EXPECT_TRUE(part(tip(), "widgetFail")->isVisible()) << c.button << " " << what;
            EXPECT_EQ(text(tip(), "labelVersionFail"), QString::fromUtf8(c.title)) << c.button;
            EXPECT_EQ(text(tip(), "labelHelp"), QStringLiteral("请重试或联系FAE解决")) << c.button;
            EXPECT_TRUE(part(tip(), "labelCause")->isVisible()) << c.button << " " << what;
            EXPECT_EQ(text(tip(), "labelCause"), r.cause) << c.button << " " << what;
            // Closes the failure before the next repair. If that is not possible the test ends
            // here, since the following checks would read the old popup.
            ASSERT_TRUE(click(tip(), "btnFail"));
        }

        // The checks: the indicator says 异常 with the cause over it; no reply is said in a message.
        const QStringList unanswered = r.cause == noAnswer ? QStringList{noAnswer} : QStringList();
        for (const char *check : {"btnDNSDetect", "btnMACDetect"}) {
            btn(check)->click();
            // Made a std::string so that the texts are compared; comparing two char pointers would
            // compare addresses.
            QLabel *indicator = label(check == std::string("btnDNSDetect") ? "labelDNSStatus" : "labelMACStatus");
            EXPECT_EQ(indicator->text(), QStringLiteral("异常")) << check << " " << what;
            EXPECT_EQ(indicator->toolTip(), r.cause) << check << " " << what;
            EXPECT_EQ(takeMessages(), unanswered) << check << " " << what;
        }
        // The diagnosis runs both checks: one message.
        emit w<QToolButton>("btnFirmwareCheck")->clicked(true);
        // The diagnosis sits on another page, so the page is switched before it and back
        // afterwards for the file check and the next round. Both checks fail inside this one
        // click, yet an unreachable service may be reported only once.
        btn("btnDiagnose")->click();
        EXPECT_EQ(takeMessages(), unanswered) << what;
        emit w<QToolButton>("btnSystemTool")->clicked(true);

        // The file check without a list of missing files shows no empty list.
        btn("btnSystemFileCheck")->click();
        auto *popup = shown<WidgetSystemFileCheckTip>(window.get());
        ASSERT_NE(popup, nullptr) << what;
        EXPECT_TRUE(part(popup, "widgetFailMsg")->isVisible()) << what;
        EXPECT_EQ(text(popup, "labelErrorTitle"), QStringLiteral("缺失文件："));
        EXPECT_EQ(text(popup, "labelCause"), r.cause) << what;
        EXPECT_FALSE(part(popup, "txtErrMsg")->isVisible()) << what;
        // Carries out at once any deletion that closing has posted. Without it the old popup could
        // still be there when the next round looks for a new one.
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A success shows no cause, and a repair's cause goes with its failure.
    answerAll(fault("*", kSuccess));
    // After eight rounds of failures the same popup and the same indicator must come back clean:
    // no cause on the popup, an empty tooltip on the DNS indicator.
    EXPECT_EQ(clickAndWatch("btnSystemOverTurnRepair"), 21);
    EXPECT_FALSE(part(tip(), "labelCause")->isVisible());
    click(tip(), "btnConfirm");
    btn("btnDNSDetect")->click();
    EXPECT_EQ(label("labelDNSStatus")->toolTip(), QString());
}

TEST_F(Recorded, FileCheckTellsTheRepliesApart)
{
    connectToRecorder();
    // Used twice below with different statuses. With 400 it means that the version lacks the
    // function; with 500 the same words are an ordinary failure with a cause.
    const std::string notSupported = R"({"result":"this version don't support."})";
    struct Case {
        int status;
        std::string body;
        const char *panel;
        QString files; // of widgetFailMsg; widgetFail: its words
    } cases[] = {
        {400, notSupported, "widgetFail", "当前版本暂不支持该功能"},
        {200, R"({"result":"no list of files for this control version"})", "widgetFail",
         "当前控制版本没有文件清单，无法检测文件缺失"},
        {400, R"({"result":"bad request!"})", "widgetFailMsg", ""},
        {500, notSupported, "widgetFailMsg", ""},
        {200, R"({"result":"error","missingFiles":["/velmo/bin/a","/velmo/lib/b"]})", "widgetFailMsg",
         "/velmo/bin/a\n/velmo/lib/b\n"},
        {200, R"({"result":"failed to open the result file."})", "widgetFailMsg", ""},
        {200, kSuccess, "widgetOk", ""},
        {200, "not json", "widgetFailMsg", ""},
    };
    for (const Case &c : cases) {
        // Clears the previous case's rule first, so that each case is judged by its own reply.
        peer.clearFaults();
        peer.fault(fault("/fault/check", c.body, c.status));
        btn("btnSystemFileCheck")->click();
        auto *popup = shown<WidgetSystemFileCheckTip>(window.get());
        ASSERT_NE(popup, nullptr) << c.body;
        EXPECT_TRUE(part(popup, c.panel)->isVisible()) << c.body;
        if (QLatin1String(c.panel) == QLatin1String("widgetFail")) {
            EXPECT_EQ(text(popup, "labelVersionFail"), c.files) << c.body;
        } else if (QLatin1String(c.panel) == QLatin1String("widgetFailMsg")) {
            // The box shows one path per line with a newline after each, so two files give two
            // lines and a final line end. With no files it must be empty as well as hidden.
            EXPECT_EQ(part<QTextEdit>(popup, "txtErrMsg")->toPlainText(), c.files) << c.body;
            // A list of missing files is the finding itself; anything else says why the check failed.
            EXPECT_EQ(part(popup, "labelCause")->isVisible(), c.files.isEmpty()) << c.body;
            EXPECT_EQ(part(popup, "txtErrMsg")->isVisible(), !c.files.isEmpty()) << c.body;
        }
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Recorded, OrvikJet6CabinetGetsNoDnsRequest)
{
    // Set before the connect, so that the window knows the type from the start and has the DNS
    // tools switched off when the page opens.
    sim.setState(R"({"controllerType": {"name": "Orvik Jet6"}, "cabinetType": {"name": "Orvik Jet6"}})");
    connectToRecorder();
    EXPECT_FALSE(btn("btnDNSDetect")->isEnabled());
    EXPECT_FALSE(btn("btnSystemDNSRepair")->isEnabled());
    // click() does nothing on a disabled button, so the signal is emitted directly. This shows
    // that the handler refuses as well and does not rely on the button being disabled.
    emit btn("btnDNSDetect")->clicked();
    EXPECT_EQ(takeMessages(), QStringList{"该机型暂未开放此功能"});
    emit btn("btnSystemDNSRepair")->clicked();
    EXPECT_EQ(takeMessages(), QStringList{"该机型暂未开放此功能"});
    EXPECT_FALSE(tip()->isVisible());
    EXPECT_TRUE(label("labelDNSStatus")->isHidden());

    // The diagnosis leaves the DNS row as it is and checks the MAC address.
    peer.fault(fault("/fault/check", kSuccess));
    // Here and in the MAC repair test, the address that counts is the one of eth2.
    peer.fault(fault("/control/networkCardMAC", R"([{"Name": "eth2", "MAC": "00:0E:C6:91:00:07"}])"));
    emit w<QToolButton>("btnFirmwareCheck")->clicked(true);
    btn("btnDiagnose")->click();
    auto *list = w<QListWidget>("listWidgetFirmwareCheck");
    ASSERT_EQ(list->count(), 3);
    // The rows have fixed places: DNS is item 1, the MAC address item 2. The DNS row must keep its
    // plain title and status 0, as neither a pass nor a failure was found.
    auto *dnsRow = qobject_cast<WidgetFirmwareCheckItem *>(list->itemWidget(list->item(1)));
    auto *macRow = qobject_cast<WidgetFirmwareCheckItem *>(list->itemWidget(list->item(2)));
    EXPECT_EQ(dnsRow->theme(), QStringLiteral("DNS"));
    EXPECT_EQ(dnsRow->labelStatus(), 0);
    EXPECT_EQ(macRow->theme(), QStringLiteral("Mac地址正常"));
    EXPECT_TRUE(btn("btnAllRepair")->isHidden());
    EXPECT_TRUE(takeMessages().isEmpty());
    // The complete record: the MAC check and its query for the cards. Neither the refused DNS
    // buttons nor the diagnosis sent a DNS request.
    EXPECT_EQ(seen(), (QStringList{"POST /fault/check " + jsonBody({{"operationType", "mac"}}), "GET /control/networkCardMAC "}));
}

TEST_F(Recorded, MacRepairShowsTheAddressSentAndAnEmptyPoolSendsNothing)
{
    // The current value equals the end, so there is exactly one address left: 10010, which becomes
    // 00:0E:C6:91:00:10. The repair below uses it, and the first pool case depends on that.
    DeskTest::writeFile("config/macAddress.ini", "[pool]\nstart=10000\ncurrent=10010\nend=10010\n");
    connectToRecorder();
    peer.fault(fault("/fault/check", kSuccess));
    peer.fault(fault("/control/networkCardMAC",
                     R"([{"Name": "eth0", "MAC": "02:00:00:00:00:01"}, {"Name": "eth2", "MAC": "00:0E:C6:87:72:01"}])"));
    peer.fault(fault("/fault/repair", kSuccess));
    btn("btnMACDetect")->click();
    // Two cards were reported; the address shown is that of eth2, not of eth0, which comes first
    // in the list.
    EXPECT_EQ(label("labelMACName")->text(), QStringLiteral("00:0E:C6:87:72:01"));
    peer.clearRequests();
    EXPECT_EQ(clickAndWatch("btnSystemMacRepair"), 22);
    EXPECT_EQ(text(tip(), "labelMessage"), QStringLiteral("请重启下控制柜\nMAC:00:0E:C6:91:00:10"));
    EXPECT_EQ(seen(), (QStringList{kAsked, "POST /fault/repair "
                                               + jsonBody({{"macAddress", "00:0E:C6:91:00:10"}, {"operationType", "mac"}})}));
    tip()->hide();

    // A pool that gives nothing says why; nothing is sent.
    peer.clearRequests();
    const struct {
        const char *ini; // null: no file
        QString cause;
    } pools[] = {
        {nullptr, QStringLiteral("MAC地址池已用完：config/macAddress.ini")}, // the one above, used up
        {"[pool]\nstart=10000\ncurrent=1000G\nend=10010\n", QStringLiteral("MAC地址池的当前值无效：config/macAddress.ini")},
        {"", QStringLiteral("MAC地址池文件中没有地址池：config/macAddress.ini")},
    };
    // The order matters for the first case, which writes no file and finds the pool just used up.
    // The others replace the file. In each the status question goes out before the pool is read,
    // so it is the one request seen.
    for (const auto &p : pools) {
        if (p.ini)
            DeskTest::writeFile("config/macAddress.ini", p.ini);
        EXPECT_EQ(clickAndWatch("btnSystemMacRepair"), -1) << p.cause;
        EXPECT_EQ(text(tip(), "labelCause"), p.cause);
        EXPECT_EQ(seen(), QStringList{kAsked});
        peer.clearRequests();
    }
    // An absent file gives the same cause as an empty one.
    QFile::remove("config/macAddress.ini");
    EXPECT_EQ(clickAndWatch("btnSystemMacRepair"), -1);
    EXPECT_EQ(text(tip(), "labelCause"), QStringLiteral("MAC地址池文件中没有地址池：config/macAddress.ini"));
    EXPECT_EQ(seen(), QStringList{kAsked});
}

// Closes the save-point dialog shown; whether it was there in that mode.
bool closeSavePointDialog(QWidget *window, PowerOffPointParamsWidget::Mode mode)
{
    // The dialog is closed even when its mode is wrong, so it cannot cover the next button's flow.
    // The mode is read after close(), which relies on the object outliving that call.
    auto *d = shown<PowerOffPointParamsWidget>(window);
    if (!d)
        return false;
    d->close();
    return d->mode() == mode;
}

// Each button of the tools that move files opens its flow; none of them asks the service
// anything before its user has chosen.
TEST_F(Recorded, FileToolButtonsOpenTheirFlows)
{
    // Written before the window connects, so that it runs in the debug environment, where the
    // tools clicked below are offered.
    WindowTest::writeConfig({"[CFG]", "env=debug"});
    connectToRecorder();
    // Closes the boxes that the connect itself brought up. Otherwise takeMessages() would return
    // them along with a tool's own message.
    for (DlgMsgBox *box : window->findChildren<DlgMsgBox *>())
        box->close();
    struct {
        const char *button;
        std::function<bool()> opened; // checks what the button showed and closes it
    } flows[] = {
        {"btnPowerOffPointParamsImport", [this] { return closeSavePointDialog(window.get(), PowerOffPointParamsWidget::ImportMode); }},
        {"btnPowerOffPointParamsExport", [this] { return closeSavePointDialog(window.get(), PowerOffPointParamsWidget::ExportMode); }},
        // Without a script archive, without the script's yes, without an update server.
        {"btnSystemLaserCab", [this] { return takeMessages() == QStringList{QStringLiteral("清空脚本及日志失败，没有找到批处理文件")}; }},
        {"btnFactoryZeroPreparation", [this] { return takeMessages() == QStringList{QStringLiteral("当前控制器版本不支持该功能")}; }},
        {"btnDownloadRecovery", [this] {
             // Fetched once into a variable, since taking the messages also closes them. Only the
             // beginning is compared, because details of the failure may follow.
             const QStringList shown = takeMessages();
             return shown.size() == 1 && shown.first().startsWith(QStringLiteral("下载失败无法连接服务器"));
         }},
    };
    for (const auto &f : flows) {
        ASSERT_TRUE(click(window.get(), f.button)) << f.button;
        EXPECT_TRUE(f.opened()) << f.button;
    }
    // The recovery asks first; "否" ends it.
    UiScript answer(window.get());
    // The step is set up and started before the click, because that click returns only after the
    // question has been answered. Started later, the script would never get its turn.
    answer.then(QStringLiteral("confirmation"), [this] { return shown<DlgMsgBox>(window.get()) != nullptr; },
                [this] { click(shown<DlgMsgBox>(window.get()), "btnNo"); });
    answer.start();
    ASSERT_TRUE(click(window.get(), "btnRecoveryFactory"));
    EXPECT_TRUE(answer.finished()) << answer.pending();
    EXPECT_TRUE(takeMessages().isEmpty());
    // The log export lists the projects first: its job waits for the SFTP connection.
    ASSERT_TRUE(click(window.get(), "btnSystemLogExport"));
    // The dialog must not be open yet, as no listing has arrived. The empty record after it covers
    // the whole test: none of the clicks above reached the service.
    EXPECT_EQ(shown<WidgetSystemLogExport>(window.get()), nullptr);
    EXPECT_TRUE(seen().isEmpty());
}

} // namespace
