// The serial-number tools and the Wi-Fi name against the simulated control service inside the
// virtual controller (a cabinet whose bound arm differs from the attached one: alarm 0x1010),
// with the real PraxaServer for the connect sequence.
#include "CLuaApi.h"
#include "CommonData.h"
#include "SNMatchFailedWidget.h"
#include "SNWriteConfirmWidget.h"
#include "SNWriteStatusWidget.h"
#include "SystemToolSNRepairWidget.h"
#include "SystemToolSNWriteWidget.h"
#include "SystemToolTestSupport.h"
#include "WidgetServoParamsPassword.h"
#include "WifiSettingsWidget.h"
#include "ChallengeLock.h"
#include "ctrlsim_control.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>

using namespace SystemToolTest;

namespace {

// Describes one altered reply of the simulator as JSON: the request it applies to, the body and
// the HTTP status. With the default 200 a body such as {"status": false} is a refusal in a normal
// reply, while 500 fails at the HTTP level.
std::string fault(const std::string &method, const std::string &path, const std::string &body, int status = 200,
                  bool close = false)
{
    QJsonObject f{{"method", QString::fromStdString(method)}, {"path", QString::fromStdString(path)},
                  {"body", QString::fromStdString(body)}, {"status", status}};
    if (close)
        f.insert("close", true); // the connection dropped without a reply
    return QJsonDocument(f).toJson(QJsonDocument::Compact).toStdString();
}

// Tests compare bodies as text. QJsonObject sorts its keys and toJson() indents by default, so the
// order of the keys in a test does not matter, but the tools must send the same indented form.
QString jsonBody(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); }

const QString kBoundArm = QStringLiteral("RA-Halm7A-0233");
const QString kAttachedArm = QStringLiteral("RA-Halm7A-0301");
const QString kCabinet = QStringLiteral("CC-2025-0117");

// Holds the simulator and the helpers for the tests below. A typical test connects, sets the
// simulator and the stored facts, clears the request log, starts a UiScript and then triggers the
// flow; the trigger returns when the flow's dialogs are done, so the checks after it see the final
// state.
class Controller : public ConnectedWindow {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        // With this environment the tests expect the tools to open without the password lock,
        // which LockGuardsTheToolsOnce brings in by switching to release.
        WindowTest::writeConfig({"[CFG]", "env=debug"});
        sim.reset();
    }
    // Requests to the control service that are not the device search's, as "METHOD path body".
    QStringList seen()
    {
        // The search polls on its own timer; with its requests in the list, the exact comparisons
        // would depend on timing. A request without a body gets no trailing space.
        QStringList out;
        for (const ctrlsim::Request &r : sim.requests())
            if (r.path != "/connection/state")
                out << QString::fromStdString(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
        return out;
    }
    void clearSeen() { sim.clearRequests(); }
    QTimer *searchTimer() { return window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer")); }
    // Puts the model, the cabinet and the versions straight into CommonData, so a test can change
    // them while it stays connected. Call it after connectController(), since connecting may store
    // values of its own. The default control version is the lowest that the gate accepts for
    // Halm7A.
    void facts(const QString &controller, const QString &cabinet, const QString &control = "4.5.0.0",
               const QString &servo1 = "6.1.4.0")
    {
        VelmoType::ControllerType type;
        type.name = type.originName = controller;
        CommonData::setControllerType(type);
        VelmoType::CabinetType cab;
        cab.name = cabinet;
        CommonData::setStrPropertiesCabinetType(cab);
        VelmoType::SettingsVersion v = CommonData::getCurrentSettingsVersion();
        v.control = control;
        v.servo1 = servo1;
        CommonData::setCurrentSettingsVersion(v);
    }
    // The script host keeps the folder of the environment it started in: the script goes into both.
    void script(const QByteArray &lua)
    {
        CLuaApi::getInstance()->stopLua();
        for (const char *folder : {"releasetmp", "debugtmp"})
            DeskTest::writeFile(QStringLiteral("config/%1/updatefirmware.lua").arg(QLatin1String(folder)), lua);
        CLuaApi::getInstance()->startLua();
    }
    void TearDown() override
    {
        ConnectedWindow::TearDown();
        for (const char *folder : {"releasetmp", "debugtmp"})
            QFile::remove(QStringLiteral("config/%1/updatefirmware.lua").arg(QLatin1String(folder)));
    }
    // setText() also fills a hidden or disabled field and emits textChanged, which some tests use
    // on locked fields. The field must exist, since the pointer is not tested.
    static void type(QWidget *dialog, const char *field, const QString &value)
    {
        part<QLineEdit>(dialog, field)->setText(value);
    }

    ctrlsim::Control sim;
};

// ---------------------------------------------------------------- serial numbers
TEST_F(Controller, ConnectingShowsTheBubbleAndTheRepairButton)
{
    connectController();
    QWidget *bubble = window->findChild<QWidget *>(QStringLiteral("SNAlarmBubbleTipWidget"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->isVisible());
    // Centred for a width of 323, with the division rounding down: a window 1280 wide gives x =
    // 957 / 2 = 478. Vertically it starts 10 below the title.
    EXPECT_EQ(bubble->pos(), QPoint((window->width() - 323) / 2, w("titleWidget")->height() + 10));
    EXPECT_FALSE(btn("btnSystemSNRepair")->isHidden());
    EXPECT_TRUE(btn("btnSystemSNWrite")->isHidden());
    disconnectController();

    // The attached arm now reports the bound number and no alarm is set, so the second connect
    // must hide the bubble. It must also reuse the first bubble, as the count of one checks.
    sim.setState(R"({"productInfo": {"RealArmSNCode": "RA-Halm7A-0233"}, "exchange": {"alarms": [[0, 0]]}})");
    connectController();
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_EQ(window->findChildren<QWidget *>(QStringLiteral("SNAlarmBubbleTipWidget")).size(), 1);
}

// Runs one repair for each table row: repair dialog, confirmation, result. The rows show the
// sequence the flow must keep. Both numbers are sent even when the first is refused, then the
// alarms are cleared; a refused clear ends the sequence. The state is read next, and the hardware
// numbers are read back when the alarm is gone.
TEST_F(Controller, RepairRebindsTheAttachedArm)
{
    connectController();
    const QString armPost = "POST /settings/productInfo/robotArmSn " + jsonBody({{"RobotArmSNCode", kAttachedArm}});
    const QString cabinetPost = "POST /settings/productInfo/controllerSn " + jsonBody({{"ControllCabinetSNCode", kCabinet}});
    const QString clear = "POST /interface/clearAlarms";
    const QString state = "GET /protocol/exchange";
    const QString readBack = "GET /settings/productInfo/hardwareInfo";
    // result is the text in the status dialog and requests the exact list in order. In the
    // kept-alarm row 4112 is 0x1010 (4096 + 16), the mismatch alarm, which outlives the clearing,
    // so the write succeeds but asks for a restart. When both writes fail, equal causes appear
    // once (one HTTP 500 line) and different ones appear in the order arm, cabinet.
    struct Case {
        const char *what;
        std::string stateJson;
        std::vector<std::string> faults;
        QString result;
        bool success, bubbleAfter;
        QStringList requests;
    } cases[] = {
        {"alarm gone", "", {}, "写入成功！", true, false, {armPost, cabinetPost, clear, state, readBack}},
        {"alarm kept", R"({"exchange": {"stickyAlarms": [4112]}})", {}, "写入成功，需重启控制柜方可生效!", true, true,
         {armPost, cabinetPost, clear, state}},
        {"clear refused", "", {fault("POST", "/interface/clearAlarms", R"({"status": false})")},
         "写入成功，需重启控制柜方可生效!", true, true, {armPost, cabinetPost, clear}},
        {"state unanswered", "", {fault("GET", "/protocol/exchange", "", 500)}, "写入成功，需重启控制柜方可生效!", true, true,
         {armPost, cabinetPost, clear, state}},
        // A failed write says why on the next lines: the controller's reply, or that none came.
        {"arm refused", "", {fault("POST", "/settings/productInfo/robotArmSn", R"({"status": false})")},
         "机械臂SN码写入失败\n{\"status\": false}", false, true, {armPost, cabinetPost, clear, state}},
        {"cabinet refused", "", {fault("POST", "/settings/productInfo/controllerSn", R"({"status": false})")},
         "控制柜SN码写入失败\n{\"status\": false}", false, true, {armPost, cabinetPost, clear, state, readBack}},
        {"both refused", "",
         {fault("POST", "/settings/productInfo/robotArmSn", "", 500), fault("POST", "/settings/productInfo/controllerSn", "", 500)},
         "全部写入失败\nHTTP 500", false, true, {armPost, cabinetPost, clear, state}},
        {"arm unanswered, cabinet refused", "",
         {fault("POST", "/settings/productInfo/robotArmSn", "", 200, true),
          fault("POST", "/settings/productInfo/controllerSn", R"({"status": false})")},
         "全部写入失败\n连接控制器服务失败，请断开重连\n{\"status\": false}", false, true, {armPost, cabinetPost, clear, state}},
    };
    for (const Case &c : cases) {
        // Back to the simulator's defaults first, since setState() and fault() below change them
        // and a fault of the row before must not carry over.
        sim.reset();
        if (!c.stateJson.empty())
            sim.setState(c.stateJson);
        for (const std::string &f : c.faults)
            sim.fault(f);
        // The window stays connected across rows, and a good repair stores the new binding. So the
        // mismatch is put back by hand, and slotSNAlarmed(true) brings back the bubble.
        VelmoType::SettingsProductInfoHardwareInfo sn;
        sn.ControllCabinetSNCode = kCabinet;
        sn.RobotArmSNCode = kBoundArm;
        sn.RealArmSNCode = kAttachedArm;
        CommonData::setSettingsProductInfoHardwareInfo(sn);
        window->slotSNAlarmed(true);
        clearSeen();

        QString shownResult, bound;
        UiScript flow(window.get());
        flow.then("repair dialog", [&] { return shown<SystemToolSNRepairWidget>(window.get()); },
                  [&] {
                      auto *d = shown<SystemToolSNRepairWidget>(window.get());
                      bound = text(d, "labelControlRobotSN");
                      EXPECT_EQ(text(d, "lineRealRobotSN"), kAttachedArm);
                      click(d, "btnWirteABind");
                  })
            .then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
                  [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); })
            .then("result", [&] { return shown<SNWriteStatusWidget>(window.get()); },
                  [&] {
                      // Success and failure use different labels and buttons. btnConfirm ends the
                      // flow, while btnRestart leads back to the repair dialog, which the extra
                      // step below cancels so that the flow can return.
                      auto *r = shown<SNWriteStatusWidget>(window.get());
                      shownResult = text(r, c.success ? "labelSuccessMsg" : "labelFailedMsg");
                      click(r, c.success ? "btnConfirm" : "btnRestart");
                  });
        if (!c.success)
            flow.then("repair dialog again", [&] { return shown<SystemToolSNRepairWidget>(window.get()); },
                      [&] { click(shown<SystemToolSNRepairWidget>(window.get()), "btnCancel"); });
        flow.start();
        // Emitting the signal runs the flow whatever the state of the button. The call returns
        // after the last dialog has closed; until then the script works inside the dialogs' own
        // event loops.
        emit btn("btnSystemSNRepair")->clicked();
        EXPECT_TRUE(flow.finished()) << c.what << ": stuck at " << flow.pending();
        EXPECT_EQ(bound, kBoundArm) << c.what;
        EXPECT_EQ(shownResult, c.result) << c.what;
        EXPECT_EQ(seen(), c.requests) << c.what;
        EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("SNAlarmBubbleTipWidget"))->isVisible(), c.bubbleAfter)
            << c.what;
        EXPECT_TRUE(searchTimer()->isActive());
        EXPECT_EQ(searchTimer()->interval(), 9000) << c.what;
    }
    // The last good repair stored what the controller reported.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<SystemToolSNRepairWidget *>().isEmpty());
}

// Unlike the table test, this one puts nothing into CommonData itself. The numbers come from the
// connect sequence and from the read-back after the repair: the bound arm changes from 0233 to
// 0301, and the cabinet number stays.
TEST_F(Controller, StoreAfterARepairIsWhatTheControllerReports)
{
    connectController();
    UiScript flow(window.get());
    flow.then("repair dialog", [&] { return shown<SystemToolSNRepairWidget>(window.get()); },
              [&] { click(shown<SystemToolSNRepairWidget>(window.get()), "btnWirteABind"); })
        .then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
              [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); })
        .then("result", [&] { return shown<SNWriteStatusWidget>(window.get()); },
              [&] { click(shown<SNWriteStatusWidget>(window.get()), "btnConfirm"); });
    flow.start();
    emit btn("btnSystemSNRepair")->clicked();
    ASSERT_TRUE(flow.finished()) << flow.pending();
    const VelmoType::SettingsProductInfoHardwareInfo sn = CommonData::getSettingsProductInfoHardwareInfo();
    EXPECT_EQ(sn.RobotArmSNCode, kAttachedArm);
    EXPECT_EQ(sn.RealArmSNCode, kAttachedArm);
    EXPECT_EQ(sn.ControllCabinetSNCode, kCabinet);
}

// For this model the repair ends after the two writes: no clearing of alarms, no reading of the
// state and no read-back. It still reports success and hides the bubble.
TEST_F(Controller, OrvikJet6RepairClearsNoAlarms)
{
    connectController();
    facts("Orvik Jet6", "Orvik Jet6");
    clearSeen();
    const QString arm = QStringLiteral("RA-Orvik Jet6-0009");
    UiScript flow(window.get());
    flow.then("repair dialog", [&] { return shown<SystemToolSNRepairWidget>(window.get()); },
              [&] {
                  auto *d = shown<SystemToolSNRepairWidget>(window.get());
                  type(d, "lineRealRobotSN", arm);
                  click(d, "btnWirteABind");
              })
        .then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
              [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); })
        .then("result", [&] { return shown<SNWriteStatusWidget>(window.get()); },
              [&] {
                  EXPECT_EQ(text(shown<SNWriteStatusWidget>(window.get()), "labelSuccessMsg"), QStringLiteral("写入成功！"));
                  click(shown<SNWriteStatusWidget>(window.get()), "btnConfirm");
              });
    flow.start();
    emit btn("btnSystemSNRepair")->clicked();
    EXPECT_TRUE(flow.finished()) << flow.pending();
    EXPECT_EQ(seen(), (QStringList{"POST /settings/productInfo/robotArmSn " + jsonBody({{"RobotArmSNCode", arm}}),
                                   "POST /settings/productInfo/controllerSn " + jsonBody({{"ControllCabinetSNCode", kCabinet}})}));
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("SNAlarmBubbleTipWidget"))->isVisible());
}

// Walks through the lock in order: closing it opens no tool, a wrong answer keeps it open, the
// right answer opens the tool over it, and from then on another tool opens without asking again.
TEST_F(Controller, LockGuardsTheToolsOnce)
{
    build();
    // Rows of the debug environment, then the environment switched while the program runs.
    WindowTest::writeConfig({"[CFG]", "env=release"});
    connectController();

    btn("btnSystemSNRepair")->click();
    // The lock does not block, so click() has returned with it open and no script is needed yet.
    // The QPointer turns null on deletion, which is how the test sees that the lock is gone.
    QPointer<WidgetServoParamsPassword> lock = shown<WidgetServoParamsPassword>(window.get());
    ASSERT_FALSE(lock.isNull());
    EXPECT_EQ(lock->geometry(), window->rect());
    click(lock, "btnClose");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull());
    EXPECT_EQ(shown<SystemToolSNRepairWidget>(window.get()), nullptr);

    btn("btnSystemSNRepair")->click();
    lock = shown<WidgetServoParamsPassword>(window.get());
    ASSERT_FALSE(lock.isNull());
    type(lock, "linePassword", QStringLiteral("12ab"));
    click(lock, "btnConfirm");
    EXPECT_EQ(text(lock, "labelConfirmStatus"), QStringLiteral("密码错误，请重新输入"));
    EXPECT_EQ(shown<SystemToolSNRepairWidget>(window.get()), nullptr);

    // Started before the right answer is confirmed, because that click opens the repair dialog and
    // returns after it is closed.
    UiScript flow(window.get());
    flow.then("repair dialog over the lock", [&] { return shown<SystemToolSNRepairWidget>(window.get()); },
              [&] {
                  EXPECT_TRUE(lock && lock->isVisible());
                  click(shown<SystemToolSNRepairWidget>(window.get()), "btnCancel");
              });
    flow.start();
    // The challenge is read here, after the wrong attempt, so the answer fits the one the lock
    // holds at this moment.
    type(lock, "linePassword", QString::number(ChallengeLock::expectedAnswer(lock->currentChallenge())));
    click(lock, "btnConfirm");
    EXPECT_TRUE(flow.finished()) << flow.pending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lock.isNull());

    // Passed once: the other buttons open at once.
    UiScript again(window.get());
    again.then("write dialog", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
               [&] { click(shown<SystemToolSNWriteWidget>(window.get()), "btnClose"); });
    again.start();
    btn("btnSpecialSNWrite")->click();
    EXPECT_TRUE(again.finished()) << again.pending();
    EXPECT_EQ(shown<WidgetServoParamsPassword>(window.get()), nullptr);
}

// Checks which writes each kind sends. With a script, getSNCodeWriteType() decides: 1 writes the
// cabinet number, 2 writes it in the SNcode form and reads it back from the same path, 3 writes
// arm and cabinet, and 4 opens no dialog and sends nothing. Without a script the model and cabinet
// decide: Halm7A with Tarn262 writes both numbers, yet with a script returning 1 it writes the
// cabinet alone.
TEST_F(Controller, WriteKindsSendTheirBodies)
{
    connectController();
    const QString newCabinet = QStringLiteral("CC-NEW-1");
    const QString cabinetBody = "POST /settings/productInfo/controllerSn " + jsonBody({{"ControllCabinetSNCode", newCabinet}});
    const QString v3Body = "POST /settings/productInfo/controllerSn " + jsonBody({{"SNcode", newCabinet}});
    const QString armBody = "POST /settings/productInfo/robotArmSn " + jsonBody({{"RobotArmSNCode", kAttachedArm}});
    struct Case {
        const char *controller, *cabinet;
        QByteArray lua;
        bool dialog, arm;
        QStringList requests;
    } cases[] = {
        {"Orvik Jet6", "Orvik Jet6", "", true, false, {cabinetBody, "GET /settings/productInfo/hardwareInfo"}},
        {"Halm5", "Tarn162", "", true, false, {v3Body, "GET /settings/productInfo/controllerSn"}},
        {"Halm7A", "Tarn262", "", true, true,
         {armBody, cabinetBody, "POST /interface/clearAlarms", "GET /protocol/exchange",
          "GET /settings/productInfo/hardwareInfo"}},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 1 end", true, false,
         {cabinetBody, "GET /settings/productInfo/hardwareInfo"}},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 2 end", true, false,
         {v3Body, "GET /settings/productInfo/controllerSn"}},
        {"Halm7A", "Tarn162", "function getSNCodeWriteType() return 3 end", true, true,
         {armBody, cabinetBody, "POST /interface/clearAlarms", "GET /protocol/exchange",
          "GET /settings/productInfo/hardwareInfo"}},
        {"Halm7A", "Tarn262", "function getSNCodeWriteType() return 4 end", false, false, {}},
    };
    for (const Case &c : cases) {
        sim.reset();
        // The bound arm is the attached one: the write leaves no alarm behind.
        sim.setState(R"({"productInfo": {"RobotArmSNCode": "RA-Halm7A-0301"}, "exchange": {"alarms": [[0, 0]]}})");
        // Rows without a script run with the host stopped, so no function of an earlier row can
        // answer.
        CLuaApi::getInstance()->stopLua();
        if (!c.lua.isEmpty())
            script(c.lua);
        facts(c.controller, c.cabinet);
        clearSeen();
        // Stopped here, so that the check after the flow proves that the flow itself started the
        // search.
        searchTimer()->stop();
        bool armShown = false;
        UiScript flow(window.get());
        flow.then("write dialog", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                  [&] {
                      auto *d = shown<SystemToolSNWriteWidget>(window.get());
                      armShown = part(d, "lineEditRobotArmSN")->isVisible();
                      type(d, "lineEditControllCabinetSN", newCabinet);
                      // Typed even when the field is hidden: for those rows the request list shows
                      // that the arm number is not sent.
                      type(d, "lineEditRobotArmSN", kAttachedArm);
                      click(d, "btnWirteABind");
                  });
        if (c.arm)
            flow.then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
                      [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); });
        flow.then("result", [&] { return shown<SNWriteStatusWidget>(window.get()); },
                  [&] {
                      EXPECT_EQ(text(shown<SNWriteStatusWidget>(window.get()), "labelSuccessMsg"), QStringLiteral("写入成功！"));
                      click(shown<SNWriteStatusWidget>(window.get()), "btnConfirm");
                  });
        flow.start();
        emit btn("btnSystemSNWrite")->clicked();
        const QString what = QString::fromLatin1(c.controller) + "/" + c.cabinet + " " + c.lua;
        EXPECT_EQ(flow.finished(), c.dialog) << what << " " << flow.pending();
        EXPECT_EQ(armShown, c.arm) << what;
        EXPECT_EQ(seen(), c.requests) << what;
        EXPECT_TRUE(searchTimer()->isActive()) << what;
        EXPECT_EQ(searchTimer()->interval(), 9000) << what;
        // Rows that also write the arm are left out. Testing dialog first keeps requests.last()
        // from an empty list.
        if (c.dialog && !c.arm) {
            const VelmoType::SettingsProductInfoHardwareInfo sn = CommonData::getSettingsProductInfoHardwareInfo();
            EXPECT_EQ(sn.ControllCabinetSNCode, newCabinet) << what;
            // The SNcode form reads back from the controllerSn path, and the arm number is empty
            // after it; the other form takes the arm number from the hardware info.
            const bool older = c.requests.last().endsWith(QLatin1String("controllerSn"));
            EXPECT_EQ(sn.RobotArmSNCode, older ? QString() : QStringLiteral("RA-Halm7A-0301")) << what;
        }
    }
}

TEST_F(Controller, GateRefusesWithItsReason)
{
    connectController();
    struct Case {
        QByteArray lua;
        const char *controller;
        const char *control;
        QString message; // empty: the tools open
    } cases[] = {
        {"function isSNCodeCanUse() return false, '请先升级控制器' end", "Halm7A", "4.5.0.0", "请先升级控制器"},
        {"function isSNCodeCanUse() return false end", "Halm7A", "4.5.0.0", "当前机型无法使用此功能"},
        {"function isSNCodeCanUse() return true end", "Tesk6", "1.0.0.0", ""},
        {"function isSNCodeCanUse() return 'yes' end", "Halm7A", "4.4.0.0", "Halm7A仅支持控制器V4.5.0及以上版本使用此功能"},
        {"", "Tesk6", "9.0.0.0", "当前机型无法使用此功能"},
    };
    for (const Case &c : cases) {
        CLuaApi::getInstance()->stopLua();
        if (!c.lua.isEmpty())
            script(c.lua);
        facts(c.controller, "Tarn262", c.control);
        clearSeen();
        // Running before the flow, so the check below shows that neither a refusal nor a closed
        // dialog leaves the search stopped.
        searchTimer()->start(9000);
        UiScript flow(window.get());
        flow.then("write dialog", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                  [&] { click(shown<SystemToolSNWriteWidget>(window.get()), "btnClose"); });
        flow.start();
        emit btn("btnSystemSNWrite")->clicked();
        // On a refusal the script still waits for a write dialog, and the special write below
        // opens the same kind. Stopping leaves finished() as it was.
        flow.stop();
        EXPECT_EQ(flow.finished(), c.message.isEmpty()) << c.lua.constData();
        EXPECT_EQ(takeMessages(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.lua.constData();
        EXPECT_TRUE(seen().isEmpty());
        EXPECT_TRUE(searchTimer()->isActive());

        // The special write asks no gate.
        if (!c.message.isEmpty()) {
            UiScript special(window.get());
            special.then("write dialog", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                         [&] { click(shown<SystemToolSNWriteWidget>(window.get()), "btnClose"); });
            special.start();
            emit btn("btnSpecialSNWrite")->clicked();
            EXPECT_TRUE(special.finished()) << c.lua.constData();
            EXPECT_TRUE(takeMessages().isEmpty());
        }
    }
}

// The arm number names another model than the connected one. The normal write answers with the
// mismatch dialog and returns to the input, while the special write goes on to the confirmation
// and sends the number.
TEST_F(Controller, ArmOfAnotherTypeIsRefusedUnlessTheWriteIsSpecial)
{
    connectController();
    sim.setState(R"({"exchange": {"alarms": [[0, 0]]}})");
    const QString otherArm = QStringLiteral("RA-Sela5-0001");
    struct Case {
        const char *button;
        bool written;
    } cases[] = {{"btnSystemSNWrite", false}, {"btnSpecialSNWrite", true}};
    for (const Case &c : cases) {
        clearSeen();
        int mismatches = 0;
        UiScript flow(window.get());
        flow.then("write dialog", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                  [&] {
                      auto *d = shown<SystemToolSNWriteWidget>(window.get());
                      type(d, "lineEditRobotArmSN", otherArm);
                      click(d, "btnWirteABind");
                  });
        // The steps differ by path. The refused one goes on to a corrected number and a cancelled
        // confirmation, so it also proves that cancelling sends nothing.
        if (c.written) {
            flow.then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
                      [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnWrite"); })
                .then("result", [&] { return shown<SNWriteStatusWidget>(window.get()); },
                      [&] { click(shown<SNWriteStatusWidget>(window.get()), "btnConfirm"); });
        } else {
            flow.then("mismatch", [&] { return shown<SNMatchFailedWidget>(window.get()); },
                      [&] {
                          ++mismatches;
                          click(shown<SNMatchFailedWidget>(window.get()), "btnConfirm");
                      })
                .then("write dialog again", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                      [&] {
                          // Still what was typed; a cancelled confirmation comes back here too.
                          auto *d = shown<SystemToolSNWriteWidget>(window.get());
                          EXPECT_EQ(text(d, "lineEditRobotArmSN"), otherArm);
                          type(d, "lineEditRobotArmSN", kAttachedArm);
                          click(d, "btnWirteABind");
                      })
                .then("confirmation", [&] { return shown<SNWriteConfirmWidget>(window.get()); },
                      [&] { click(shown<SNWriteConfirmWidget>(window.get()), "btnCancel"); })
                .then("write dialog once more", [&] { return shown<SystemToolSNWriteWidget>(window.get()); },
                      [&] { click(shown<SystemToolSNWriteWidget>(window.get()), "btnClose"); });
        }
        flow.start();
        emit btn(c.button)->clicked();
        EXPECT_TRUE(flow.finished()) << c.button << " " << flow.pending();
        const QStringList requests = seen();
        // The arm is written first, so its number must be in the first request; for an empty list
        // the expression stops at false before first() is reached.
        EXPECT_EQ(!requests.isEmpty() && requests.first().contains(otherArm), c.written) << requests.join('|');
        if (!c.written) {
            EXPECT_TRUE(requests.isEmpty());
            EXPECT_EQ(mismatches, 1);
        }
    }
}

// ---------------------------------------------------------------- Wi-Fi name
class Wifi : public Controller {
protected:
    // The dialog does not block, so it is found right after the click. Null means that it did not
    // open, for example because reading the settings failed.
    WifiSettingsWidget *openDialog()
    {
        btn("btnWifiSettings")->click();
        return shown<WifiSettingsWidget>(window.get());
    }
    QStringList setApPosts()
    {
        QStringList out;
        for (const ctrlsim::Request &r : sim.requests())
            if (r.method == "POST" && r.path == "/interface/setAP")
                out << QString::fromStdString(r.body);
        return out;
    }
};

// Follows a save to the end: the counter, the request, the simulator's state and the closing of
// the dialog. The password that was read goes back unchanged and must not show up in the log.
TEST_F(Wifi, SavesTheNameWithThePasswordAsRead)
{
    connectController();
    DeskTest::MessageCollector log;
    WifiSettingsWidget *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->geometry(), window->rect());
    EXPECT_EQ(text(dialog, "lineCurrentSsid"), QStringLiteral("VELMO-117"));
    EXPECT_EQ(text(dialog, "linePrefix"), QStringLiteral("Velmo"));
    EXPECT_FALSE(part(dialog, "linePrefix")->isEnabled());
    EXPECT_EQ(text(dialog, "labelSsidCount"), QStringLiteral("5/22"));
    EXPECT_TRUE(waitFor([&] { return part(dialog, "lineCustom")->hasFocus(); }));
    // 5 characters of prefix and 17 of suffix reach the limit of 22 exactly.
    type(dialog, "lineCustom", QString(17, QLatin1Char('7')));
    EXPECT_EQ(text(dialog, "lineNewSsid"), QStringLiteral("Velmo") + QString(17, QLatin1Char('7')));
    EXPECT_EQ(text(dialog, "labelSsidCount"), QStringLiteral("22/22"));
    // The dialog closes on success and is deleted on close; the QPointer shows that this has
    // happened once the deferred deletions are delivered.
    QPointer<WifiSettingsWidget> guard = dialog;
    click(dialog, "btnSave");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(toast(), QStringLiteral("修改成功"));
    const QString ssid = QStringLiteral("Velmo") + QString(17, QLatin1Char('7'));
    EXPECT_EQ(setApPosts(), QStringList{jsonBody({{"enable", true}, {"passWd", "velmo1234"}, {"ssid", ssid}})});
    EXPECT_NE(sim.state().find("\"ssid\":\"" + ssid.toStdString() + "\""), std::string::npos);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("velmo1234")).isEmpty()) << log.messages().filter("velmo1234").join('\n');
}

// The dotted 23-character name (5 + 17 + 1) breaks both rules and must get the length message,
// since length is checked first. The "Shop." row shows that the prefix is held to the same
// characters as the suffix, and two empty fields are refused as well.
TEST_F(Wifi, RefusesNamesItCannotSave)
{
    connectController();
    WifiSettingsWidget *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        QString prefix, custom, toast;
    } cases[] = {
        {"Velmo", QString(18, QLatin1Char('x')), "字数超过限制，请检查"},
        {"Velmo", QString(17, QLatin1Char('.')) + "x", "字数超过限制，请检查"},
        {"Velmo", "a b", "输入的SSID不合法，请检查"},
        {"Velmo", "a.b", "输入的SSID不合法，请检查"},
        {"", "", "输入的SSID不合法，请检查"},
        {"Shop.", "1", "输入的SSID不合法，请检查"},
    };
    for (const Case &c : cases) {
        // The prefix field is still locked; setText() fills it all the same, and textChanged
        // updates the full name that save() checks.
        type(dialog, "linePrefix", c.prefix);
        type(dialog, "lineCustom", c.custom);
        click(dialog, "btnSave");
        EXPECT_EQ(toast(), c.toast) << c.prefix << c.custom;
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(setApPosts().isEmpty());
}

// Four ways in which no dialog opens: the access point is busy, an HTTP error, an ssid that is a
// number instead of text, and a body that is not JSON. Busy has its own message, the others share
// one.
TEST_F(Wifi, ReadFailuresAndABusyAccessPointOpenNoDialog)
{
    connectController();
    struct Case {
        std::string stateJson, faultJson;
        QString message;
    } cases[] = {
        {R"({"wifi": {"busy": true}})", "", "WiFi正在设置中，请稍后重试"},
        {"", fault("GET", "/interface/setAP", "", 500), "获取WiFi设置失败，请检查控制器连接"},
        {"", fault("GET", "/interface/setAP", R"({"ssid": 5, "passWd": "x"})"), "获取WiFi设置失败，请检查控制器连接"},
        {"", fault("GET", "/interface/setAP", "not json"), "获取WiFi设置失败，请检查控制器连接"},
    };
    for (const Case &c : cases) {
        sim.reset();
        if (!c.stateJson.empty())
            sim.setState(c.stateJson);
        if (!c.faultJson.empty())
            sim.fault(c.faultJson);
        EXPECT_EQ(openDialog(), nullptr);
        EXPECT_EQ(takeMessages(), QStringList{c.message});
        EXPECT_TRUE(window->findChildren<WifiSettingsWidget *>().isEmpty());
    }
}

// When the controller's enable is null, the write leaves the key out instead of choosing a value
// for it.
TEST_F(Wifi, AnAccessPointWithoutEnableGetsNone)
{
    sim.setState(R"({"wifi": {"enable": null}})");
    connectController();
    WifiSettingsWidget *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, "lineCustom", QStringLiteral("-7"));
    click(dialog, "btnSave");
    EXPECT_EQ(setApPosts(), QStringList{jsonBody({{"passWd", "velmo1234"}, {"ssid", "Velmo-7"}})});
}

TEST_F(Wifi, PrefixIsKept)
{
    connectController();
    // Opens the file anew for each call. The path is relative, while the dialog builds its own
    // from the program's folder, so both agree when the test runs with that folder as its working
    // directory.
    auto stored = [] {
        QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
        return ini.value(QStringLiteral("WifiSettings/prefix")).toString();
    };
    WifiSettingsWidget *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog, "btnEditPrefix");
    EXPECT_EQ(text(dialog, "btnEditPrefix"), QStringLiteral("保存"));
    EXPECT_TRUE(part(dialog, "linePrefix")->isEnabled());
    EXPECT_TRUE(waitFor([&] { return part(dialog, "linePrefix")->hasFocus(); }));
    type(dialog, "linePrefix", QStringLiteral("Shop_"));
    // A language change keeps the fields and the editing state.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(dialog, &change);
    EXPECT_EQ(text(dialog, "linePrefix"), QStringLiteral("Shop_"));
    EXPECT_EQ(text(dialog, "lineCurrentSsid"), QStringLiteral("VELMO-117"));
    EXPECT_EQ(text(dialog, "btnEditPrefix"), QStringLiteral("保存"));
    EXPECT_EQ(text(dialog, "labelSsidCount"), QStringLiteral("5/22"));
    click(dialog, "btnEditPrefix");
    EXPECT_EQ(text(dialog, "btnEditPrefix"), QStringLiteral("修改"));
    EXPECT_EQ(stored(), QStringLiteral("Shop_"));

    // Cancelling while editing keeps the stored prefix.
    click(dialog, "btnEditPrefix");
    // Typing changes the field alone; the file is written when editing ends or on a save, and
    // closing does neither.
    type(dialog, "linePrefix", QStringLiteral("Other_"));
    click(dialog, "btnCancel");
    EXPECT_EQ(stored(), QStringLiteral("Shop_"));

    // Saving while editing stores the prefix first, also when the controller refuses.
    sim.fault(fault("POST", "/interface/setAP", R"({"status": false})"));
    // The cancelled dialog is closed, and shown() skips hidden widgets, so this finds the new one,
    // which has read the prefix from the file.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "linePrefix"), QStringLiteral("Shop_"));
    click(dialog, "btnEditPrefix");
    type(dialog, "linePrefix", QStringLiteral("Plant_"));
    type(dialog, "lineCustom", QStringLiteral("9"));
    // save() ends the editing, and so stores the prefix, before it emits the request that the
    // controller refuses.
    click(dialog, "btnSave");
    EXPECT_EQ(stored(), QStringLiteral("Plant_"));
    EXPECT_EQ(toast(), QStringLiteral("WiFi设置保存失败，请检查控制器连接"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(setApPosts().size(), 1);
}

} // namespace
