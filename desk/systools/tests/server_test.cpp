// The system-tool page against the real PraxaServer and the simulated control service inside the
// virtual controller: the checks set their indicators, the repairs end in their popup states and
// change the controller, the MAC pool hands out each address once, the file check and the
// diagnosis. The controller's utilities that would touch the machine are recording stubs.
#include "FormMacDetail.h"
#include "SystemToolTestSupport.h"
#include "VelmoProtocol.h"
#include "WidgetFirmwareCheckItem.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemToolTip.h"
#include "ctrlsim_control.h"
#include "vc_testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QListWidget>
#include <QSettings>
#include <QTextEdit>
#include <QTimeZone>
#include <QToolButton>

using namespace SystemToolTest;

namespace {

// Drives the window's buttons by object name and reads the outcome from three places: the widgets,
// the files and network card of the machine the tests run on, and the calls recorded by stubbed
// commands. The Page fixture removes what would leak from one test to the next, since eth2,
// /etc/mac and the pool file outlive a test. A test first arranges files and stubs, then connects,
// clicks, and checks. Several tests walk a table of cases in which a later case builds on the
// state left by an earlier one, so the order of the rows matters.
const std::string kLoopbackResolver = "nameserver 127.0.0.1\n";

class Page : public ConnectedWindow {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        sim.reset();
        // Without this a leftover eth2 would spoil the "no eth2" cases. Missing items do no harm:
        // the error output is dropped and rm has -f.
        vc::shell("ip link del eth2 2>/dev/null; rm -f /etc/mac");
        // No pool is the starting state; a test that needs one writes it with pool(). The path is
        // relative, so it depends on the working directory.
        QFile::remove(QStringLiteral("config/macAddress.ini"));
    }
    void TearDown() override
    {
        ConnectedWindow::TearDown();
        // A veth pair belongs to the kernel and would outlive the test program; deleting one end
        // removes its peer vcpeer too.
        vc::shell("ip link del eth2 2>/dev/null");
    }
    // An eth2 with that MAC address (the controller's own network card), up with an address.
    static void eth2(const char *mac)
    {
        // The pair is created only when eth2 is absent; a later call just changes the address.
        // Both ends must be up for the link to have a carrier. A failed ASSERT here leaves this
        // helper only, not the calling test.
        ASSERT_EQ(vc::shell(std::string("ip link show eth2 >/dev/null 2>&1 || { ip link add eth2 type veth peer name vcpeer"
                                        " && ip addr add 192.168.77.2/24 dev eth2 && ip link set vcpeer up; } && "
                                        "ip link set eth2 address ") + mac + " && ip link set eth2 up").status, 0);
    }
    // Emits the signal directly, so the connected slots run whatever state the button itself is
    // in.
    void showPage(const char *navigation) { emit w<QToolButton>(navigation)->clicked(true); }
    static void pool(const QByteArray &ini) { DeskTest::writeFile(QStringLiteral("config/macAddress.ini"), ini); }
    static QString poolCurrent()
    {
        QSettings ini(QStringLiteral("config/macAddress.ini"), QSettings::IniFormat);
        // Read as a string, so the case of the hex digits can be compared exactly as stored.
        return ini.value(QStringLiteral("pool/current")).toString();
    }
    // Looked up at each call; null when the window has no such child.
    WidgetSystemToolTip *tip() { return window->findChild<WidgetSystemToolTip *>(); }
    // The popup's state after a flow: its status and the texts of its shown panel.
    QString popupText(const char *name) { return text(tip(), name); }

    ctrlsim::Control sim;
};

TEST_F(Page, ChecksSetTheIndicatorsAndADisconnectResetsThem)
{
    connectController();
    showPage("btnSystemTool");
    auto *dnsStatus = label("labelDNSStatus");
    auto *macStatus = label("labelMACStatus");
    EXPECT_TRUE(dnsStatus->isHidden());
    EXPECT_TRUE(macStatus->isHidden());

    struct Dns {
        const char *resolv;
        QString text, state;
    } dnsCases[] = {{"nameserver 127.0.0.1\n", "正常", "ok"}, {"nameserver 8.8.8.8\n", "异常", "fail"}};
    for (const Dns &c : dnsCases) {
        vc::writeFile("/etc/resolv.conf", c.resolv);
        // From the second round on the button is hidden, because the result has taken its place;
        // the emitted signal starts the check all the same.
        emit btn("btnDNSDetect")->clicked();
        EXPECT_EQ(dnsStatus->text(), c.text) << c.resolv;
        EXPECT_EQ(dnsStatus->property("state").toString(), c.state);
        EXPECT_TRUE(dnsStatus->isVisible());
        EXPECT_TRUE(btn("btnDNSDetect")->isHidden());
    }
    EXPECT_EQ(dnsStatus->palette().color(QPalette::WindowText), QColor(QStringLiteral("#CE4949")));

    // No eth2, the factory address, an address of its own.
    struct Mac {
        const char *address; // null: no eth2
        QString text;
    } macCases[] = {{nullptr, "异常"}, {"00:0e:c6:87:72:01", "异常"}, {"00:0e:c6:91:00:07", "正常"}};
    // The null row has to come first. Nothing in the loop removes eth2, so once a row has created
    // it, "no eth2" can no longer be tested.
    for (const Mac &c : macCases) {
        if (c.address)
            eth2(c.address);
        emit btn("btnMACDetect")->clicked();
        EXPECT_EQ(macStatus->text(), c.text) << (c.address ? c.address : "none");
        EXPECT_TRUE(macStatus->isVisible());
        EXPECT_TRUE(btn("btnMACDetect")->isHidden());
    }
    EXPECT_EQ(macStatus->palette().color(QPalette::WindowText), QColor(QStringLiteral("#3EB72A")));
    // The card was given 00:0e:c6:91:00:07; the page shows the address in upper case.
    EXPECT_EQ(label("labelMACName")->text(), QStringLiteral("00:0E:C6:91:00:07"));
    EXPECT_TRUE(label("labelMACName")->isVisible());
    ASSERT_TRUE(btn("btnSystemMacView")->isVisible());

    // The view lists the cards as the service reports them.
    VelmoProtocol direct;
    // A second client asks the service over loopback, so the expected rows follow the machine's
    // real cards instead of a fixed list.
    const QList<QPair<QString, QString>> cards = direct.getNetworkCardMac(QStringLiteral("127.0.0.1"));
    // Requires at least two cards, so that the loop below also proves the order of the rows.
    ASSERT_GE(cards.size(), 2);
    btn("btnSystemMacView")->click();
    auto *view = shown<FormMacDetail>(window.get());
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < cards.size(); ++i) {
        // The labels count from 1: card 0 is in labelName1 and labelMac1.
        EXPECT_EQ(text(view, QStringLiteral("labelName%1").arg(i + 1).toLatin1()), cards.at(i).first);
        EXPECT_EQ(text(view, QStringLiteral("labelMac%1").arg(i + 1).toLatin1()), cards.at(i).second);
    }
    // The popup grows by 45 pixels a card: two cards give 358, three give 403.
    EXPECT_EQ(part(view, "widgetMacCard")->height(), 268 + 45 * cards.size());
    click(view, "btnClose");

    disconnectController();
    for (const char *hidden : {"labelDNSStatus", "labelMACStatus", "labelMACName", "btnSystemMacView"})
        EXPECT_TRUE(w(hidden)->isHidden()) << hidden;
    // isHidden() reports only explicit hiding, so the result does not depend on whether the
    // surrounding page is on screen.
    for (const char *detect : {"btnDNSDetect", "btnMACDetect"})
        EXPECT_FALSE(w(detect)->isHidden()) << detect;
}

TEST_F(Page, MacRepairHandsOutThePoolOnce)
{
    // Pool values are hexadecimal and the end is inclusive, so two addresses remain: 1000F and
    // 10010. The five digits close the address: 1000F after 00:0E:C6:9 gives 00:0E:C6:91:00:0F.
    pool("[pool]\nstart=10000\ncurrent=1000F\nend=10010\n");
    vc::Stub dos2unix("dos2unix");
    // The stub records the call and then runs the real program, so /etc/mac is still converted.
    dos2unix.script("exec /usr/bin/dos2unix \"$@\"");
    connectController();
    // After 10010 is handed out, current becomes 10011, which lies past the end. The third round
    // therefore fails, and current stays at 10011.
    struct Round {
        QString sent;   // empty: the pool is used up
        QString current;
    } rounds[] = {{"00:0E:C6:91:00:0F", "10010"}, {"00:0E:C6:91:00:10", "10011"}, {"", "10011"}};
    for (const Round &r : rounds) {
        // Removed in each round, so that a file found afterwards can only come from this repair.
        vc::run({"rm", "-f", "/etc/mac"});
        btn("btnSystemMacRepair")->click();
        EXPECT_TRUE(tip()->isVisible());
        if (r.sent.isEmpty()) {
            EXPECT_EQ(tip()->repairStatus(), -1);
            EXPECT_FALSE(vc::fileExists("/etc/mac"));
        } else {
            EXPECT_EQ(tip()->repairStatus(), 22);
            EXPECT_EQ(vc::readFile("/etc/mac"), r.sent.toStdString() + "\n");
            EXPECT_EQ(popupText("labelMessage"), QStringLiteral("请重启下控制柜\nMAC:") + r.sent);
        }
        EXPECT_EQ(poolCurrent(), r.current);
        // Failure and success have different buttons; the popup is dismissed before the next round
        // checks that it is visible.
        click(tip(), r.sent.isEmpty() ? "btnFail" : "btnConfirm");
    }
    // A repair before any check sets the hidden indicator without showing it.
    EXPECT_TRUE(label("labelMACStatus")->isHidden());
    // The last round failed for want of an address, yet the text of the earlier successful repairs
    // is expected to stay.
    EXPECT_EQ(label("labelMACStatus")->text(), QStringLiteral("正常"));
    EXPECT_EQ(label("labelMACStatus")->property("state").toString(), QStringLiteral("ok"));

    // A lower-case pool value goes out as written.
    pool("[pool]\nstart=10000\ncurrent=1000a\nend=10010\n");
    btn("btnSystemMacRepair")->click();
    EXPECT_EQ(vc::readFile("/etc/mac"), "00:0E:C6:91:00:0a\n");
    // Only the next value is written in upper case: 1000a plus one is stored as 1000B.
    EXPECT_EQ(poolCurrent(), QStringLiteral("1000B"));
    // Three calls for four repairs: the round with the used-up pool wrote no file and so had
    // nothing to convert.
    EXPECT_EQ(dos2unix.calls(), (std::vector<std::string>{"/etc/mac", "/etc/mac", "/etc/mac"}));
}

TEST_F(Page, FileCheckShowsTheMissingFilesOrThatTheVersionHasNone)
{
    vc::Stub script("checkFiles.sh", "/PraxaServer/control/checkFiles.sh");
    // 2.1.0.7 has no file check in the service's rules.
    connectController();
    btn("btnSystemFileCheck")->click();
    auto *popup = shown<WidgetSystemFileCheckTip>(window.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(part(popup, "widgetFail")->isVisible());
    EXPECT_EQ(text(popup, "labelVersionFail"), QStringLiteral("当前版本暂不支持该功能"));
    // An unsupported version must be turned down before the script is started.
    EXPECT_TRUE(script.calls().empty());
    click(popup, "btnFail");
    disconnectController();

    // Changed while disconnected; the connection that follows is made with the new version in
    // place.
    sim.setState(R"({"versions": {"control": "3.5.6.0"}})");
    connectController();
    // Imitates a check that found missing files: the list goes into the result file and the exit
    // status is 1. One path contains a blank, to show that entries are split by line and not by
    // word.
    script.script("mkdir -p /tmp/tUpdate/control; printf '/velmo/bin/a\\n/velmo/lib/b c\\n' > "
                  "/tmp/tUpdate/control/check_files_result.txt; exit 1");
    btn("btnSystemFileCheck")->click();
    popup = shown<WidgetSystemFileCheckTip>(window.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(part(popup, "widgetFailMsg")->isVisible());
    EXPECT_EQ(part<QTextEdit>(popup, "txtErrMsg")->toPlainText(), QStringLiteral("/velmo/bin/a\n/velmo/lib/b c\n"));
    // Counts from the start of the test, so it also confirms that the unsupported version ran
    // nothing.
    EXPECT_EQ(script.calls().size(), 1u);
    click(popup, "btnCancel");

    // The test changes only the script's behaviour: exit status 0, with no list written, must lead
    // to the OK panel.
    script.script("exit 0");
    btn("btnSystemFileCheck")->click();
    popup = shown<WidgetSystemFileCheckTip>(window.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(part(popup, "widgetOk")->isVisible());
    click(popup, "btnOk");

    // The shipped script finds no list of files for the version: no file is said to be missing.
    vc::run({"rm", "-rf", "/PraxaServer/control/fileLists"});
    // The stub now hands over to the real script with the same arguments. The panel is the one
    // used for an unsupported version, so the text is what tells the two apart.
    script.script("exec sh " CHECK_FILES_SCRIPT " \"$@\"");
    btn("btnSystemFileCheck")->click();
    popup = shown<WidgetSystemFileCheckTip>(window.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(part(popup, "widgetFail")->isVisible());
    EXPECT_EQ(text(popup, "labelVersionFail"), QStringLiteral("当前控制版本没有文件清单，无法检测文件缺失"));
    click(popup, "btnFail");
}

TEST_F(Page, RepairsEndInTheirStatuses)
{
    WindowTest::writeConfig({"[CFG]", "env=debug"});
    const std::string templates = "/velmo/userdata/Halm5_sys_files/project/";
    // With the templates and the saved positions gone, the first attempt at either repair has to
    // fail.
    vc::run({"rm", "-rf", "/velmo/userdata/Halm5_sys_files", "/velmo/userdata/user_project",
             "/PraxaServer/overTurn"});
    // The old content makes it visible that the recovery overwrites an existing file.
    vc::writeFile("/velmo/userdata/user_project/properties/default.json", "old");
    vc::writeFile("/velmo/userdata/user_project/settings/function/safeLimit.json", "old");
    // Keeps the machine's clock untouched and records the arguments, which are examined after the
    // loop.
    vc::Stub date("date"), hwclock("hwclock");
    connectController();

    // A PC far from the controller's zone.
    const PcZone zone("America/New_York");
    // The time case sets before just ahead of its click, while after is overwritten in every
    // round. That case must stay last for the two to enclose its click.
    qint64 before = 0, after = 0;
    // Where a button appears twice, the first row fails for lack of source files and the second
    // supplies them. For btnParameterRecovery the popup status goes from 52 to 25.
    struct Case {
        const char *button;
        std::function<void()> prepare;
        int outcome;
        QString cause; // of a failure: the service's words
    } cases[] = {
        {"btnParameterRecovery", [] {}, 52, "source default.json not exist."},
        {"btnParameterRecovery",
         [&] {
             vc::writeFile(templates + "properties/default.json", "{\"default\": 1}");
             vc::writeFile(templates + "settings/function/safeLimit.json", "{\"limit\": 1}");
         },
         25, {}},
        {"btnSystemOverTurnRepair", [] {}, -1, "failed to overcoil recovery."},
        {"btnSystemOverTurnRepair",
         [] {
             vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "1,2,3,4,5,6");
             vc::writeFile("/PraxaServer/overTurn/SaveAxesValue.AxesValues.txtrecipe", "axes");
         },
         21, {}},
        // No clock chip on this machine.
        {"btnSystemSynTime", [&] { before = QDateTime::currentSecsSinceEpoch(); }, -1, "failed to set i2c."},
    };
    for (const Case &c : cases) {
        c.prepare();
        btn(c.button)->click();
        after = QDateTime::currentSecsSinceEpoch();
        EXPECT_TRUE(tip()->isVisible()) << c.button;
        EXPECT_EQ(tip()->repairStatus(), c.outcome) << c.button;
        // The cause line shows on failure only, and its text must be empty after a success, so no
        // earlier cause may linger.
        EXPECT_EQ(part(tip(), "labelCause")->isVisible(), !c.cause.isEmpty()) << c.button;
        EXPECT_EQ(popupText("labelCause"), c.cause) << c.button;
        // Cleared by hand, so that the next case cannot pass on the status or the visibility left
        // by this one.
        tip()->setRepairStatus(0);
        tip()->hide();
    }
    EXPECT_EQ(vc::readFile("/velmo/userdata/user_project/properties/default.json"), "{\"default\": 1}");
    EXPECT_EQ(vc::readFile("/home/ftp/PlcLogic/Recipe/SavePos.txt"), "1,2,3,4,5,6");

    // The clock, in the zone the service gave it, is set to the instant of the click.
    const std::vector<std::string> calls = date.calls();
    // Date and time are set by two separate calls; the size is asserted because both are indexed
    // next.
    ASSERT_EQ(calls.size(), 2u);
    // Dropping three characters removes an option such as "-s ": "-s 2024-12-14" and "-s 10:11:12"
    // join to "2024-12-14 10:11:12".
    QDateTime sent = QDateTime::fromString(QString::fromStdString(calls[0].substr(3) + " " + calls[1].substr(3)),
                                           QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ASSERT_TRUE(sent.isValid()) << calls[0] << " " << calls[1];
    EXPECT_EQ(vc::shell("readlink /etc/localtime").output, "/usr/share/zoneinfo/Asia/Shanghai\n");
    // Keeps the clock reading and changes only the zone it is read in: 10:00 now means 02:00 UTC.
    // Without it the text would count as the PC's local time.
    sent.setTimeZone(QTimeZone("Asia/Shanghai"));
    // Both limits are whole seconds, so equality must be allowed.
    EXPECT_GE(sent.toSecsSinceEpoch(), before);
    EXPECT_LE(sent.toSecsSinceEpoch(), after);
    // The hardware clock was still written, in UTC, although the repair as a whole ended in -1.
    EXPECT_EQ(hwclock.calls(), std::vector<std::string>{"-w -u"});
}

TEST_F(Page, DefaultIpAsksFirstAndWaits)
{
    // Keeps the repair from editing real files through sed.
    vc::Stub sed("sed");
    connectController();
    // Taken before the first click, so the same cursor shows no request after the cancel and
    // exactly one after the confirmation.
    vc::LogCursor cursor;
    btn("btnSystemDefaultIpRepair")->click();
    ASSERT_TRUE(tip()->isVisible());
    // Status 3 is the question; confirming it leads to 4.
    EXPECT_EQ(tip()->repairStatus(), 3);
    EXPECT_TRUE(part(tip(), "widgetWifi")->isVisible());
    click(tip(), "btnWifiCancel");
    EXPECT_FALSE(tip()->isVisible());
    EXPECT_EQ(cursor.count("defaultIp"), 0) << cursor.text();

    btn("btnSystemDefaultIpRepair")->click();
    QElapsedTimer clock;
    clock.start();
    click(tip(), "btnWifiConfirm");
    // The click returns only after the wait, so the time is measured around it.
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(tip()->repairStatus(), 4);
    EXPECT_EQ(cursor.count("defaultIp"), 1) << cursor.text();
}

TEST_F(Page, DiagnosisRunsTheChecksAndRepairsWhatFailed)
{
    // Makes the DNS check fail; the MAC check fails because the fixture has removed eth2.
    vc::writeFile("/etc/resolv.conf", "nameserver 8.8.8.8\n");
    pool("[pool]\nstart=10000\ncurrent=10001\nend=10010\n");
    vc::Stub chattr("chattr");
    connectController();
    showPage("btnFirmwareCheck");
    auto *list = w<QListWidget>("listWidgetFirmwareCheck");
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(btn("btnRestartDiagnose")->isHidden());
    btn("btnDiagnose")->click();

    // Fetches the rows anew at each use, since a restarted diagnosis may replace the widgets.
    auto rows = [&] {
        QList<WidgetFirmwareCheckItem *> out;
        for (int i = 0; i < list->count(); ++i)
            out << qobject_cast<WidgetFirmwareCheckItem *>(list->itemWidget(list->item(i)));
        return out;
    };
    // Row 0 is the summary, row 1 DNS and row 2 MAC; the assertion guards the indexing below.
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows()[0]->theme(), QStringLiteral("诊断完成"));
    EXPECT_EQ(rows()[1]->theme(), QStringLiteral("DNS异常"));
    EXPECT_EQ(rows()[2]->theme(), QStringLiteral("Mac地址异常"));
    // A row's status is 10 after a failed check, 2 once repaired, 0 when the check was normal and
    // -1 when the repair failed.
    EXPECT_EQ(rows()[1]->labelStatus(), 10);
    EXPECT_EQ(rows()[2]->labelStatus(), 10);
    EXPECT_TRUE(btn("btnDiagnose")->isHidden());
    EXPECT_TRUE(btn("btnRestartDiagnose")->isVisible());
    ASSERT_TRUE(btn("btnAllRepair")->isVisible());
    // The page's indicators show the same checks.
    EXPECT_EQ(label("labelDNSStatus")->text(), QStringLiteral("异常"));

    btn("btnAllRepair")->click();
    EXPECT_EQ(rows()[1]->labelStatus(), 2);
    EXPECT_EQ(rows()[2]->labelStatus(), 2);
    EXPECT_TRUE(part(rows()[2], "labelMessage")->isVisible());
    EXPECT_FALSE(part(rows()[1], "labelMessage")->isVisible());
    EXPECT_TRUE(btn("btnAllRepair")->isHidden());
    EXPECT_EQ(vc::readFile("/etc/resolv.conf"), kLoopbackResolver);
    // Pool value 10001 becomes the address ending in 91:00:01.
    EXPECT_EQ(vc::readFile("/etc/mac"), "00:0E:C6:91:00:01\n");
    click(tip(), "btnConfirm");

    // Again: the same three rows, DNS now normal; the MAC row's repair fails without a pool.
    QFile::remove(QStringLiteral("config/macAddress.ini"));
    // Run twice to show that a restart replaces the rows: appending would leave more than three.
    for (int i = 0; i < 2; ++i)
        btn("btnRestartDiagnose")->click();
    ASSERT_EQ(rows().size(), 3);
    EXPECT_EQ(rows()[1]->theme(), QStringLiteral("DNS正常"));
    EXPECT_EQ(rows()[1]->labelStatus(), 0);
    // The repair wrote /etc/mac, but there is still no eth2, so the check fails again.
    EXPECT_EQ(rows()[2]->theme(), QStringLiteral("Mac地址异常"));
    click(rows()[2], "btnRepair");
    EXPECT_EQ(rows()[2]->labelStatus(), -1);
    EXPECT_EQ(tip()->repairStatus(), -1);
    EXPECT_EQ(popupText("labelCause"), QStringLiteral("MAC地址池文件中没有地址池：config/macAddress.ini"));
    EXPECT_TRUE(btn("btnAllRepair")->isHidden());
}

} // namespace
