// The connection road inside a whole virtual controller: the device search finds the
// simulated controller on its default addresses, the connect starts the real PraxaServer
// through the service package's starter over SSH, opens the SFTP connection and shows the
// controller's facts; connects that cannot go on end visibly; a lost controller sends the
// window back to searching; host keys are kept per controller identity.
#include "ConnectPrompts.h"
#include "CommonData.h"
#include "ConnectTestSupport.h"
#include "FormAbout.h"
#include "HostKeyDialog.h"
#include "HostKeys.h"
#include "vc_testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace WindowTest;

namespace {

class ConnectRoad : public ConnectFixture {
protected:
    // Answers the host-key dialog as soon as it shows, with keys or a click; records what it
    // showed and where its focus started.
    void answerHostKeyDialog(const QList<Qt::Key> &keys, const char *click = nullptr)
    {
        m_dialogText.clear();
        m_firstFocus.clear();
        window->activateWindow();
        auto *poll = new QTimer(window.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll, keys, click] {
            auto *dialog = window->findChild<HostKeyDialog *>();
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            m_dialogText = child<QLabel>(dialog, "labelDetails")->text();
            if (QWidget *f = QApplication::focusWidget())
                m_firstFocus = f->objectName();
            if (click)
                child<QPushButton>(dialog, click)->click();
            for (Qt::Key key : keys)
                QTest::keyClick(window->windowHandle(), key);
            // Keys that answer nothing leave the dialog: refused here, so that the test goes on.
            QTimer::singleShot(5000, window.get(), [this, dialog = QPointer<HostKeyDialog>(dialog)] {
                if (!dialog || !dialog->isVisible())
                    return;
                m_unanswered = true;
                child<QPushButton>(dialog, "btnRefuse")->click();
            });
        });
        poll->start();
    }
    QString m_dialogText;
    QString m_firstFocus;
    bool m_unanswered = false;
};

TEST_F(ConnectRoad, SearchListsTheControllerWithinOneCycle)
{
    build();
    sim.clearRequests();
    searchOnce();
    auto *box = w<QComboBox>("boxDevice");
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("192.168.5.1"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("192.168.200.1"));
    EXPECT_EQ(boxText(), QStringLiteral("192.168.5.1"));
    EXPECT_TRUE(btn("btnConnect")->isVisible());
    EXPECT_TRUE(btn("btnConnect")->isEnabled());
    EXPECT_TRUE(btn("btnManuallyAdd")->isHidden());
    EXPECT_EQ(sim.requests().size(), 2u); // one probe per default address
}

// The road of a healthy controller: the service is started through the starter, the SFTP
// connection opened, the facts shown, and no message at all.
TEST_F(ConnectRoad, ConnectStartsTheServiceAndShowsTheFacts)
{
    sim.setState(R"({"exchange": {"controlMode": "disable"}})");
    ASSERT_FALSE(serviceRuns());
    const int logins = acceptedLogins();
    ASSERT_TRUE(buildAndConnect()) << messages().join(QLatin1Char('|'));

    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|'));
    EXPECT_TRUE(serviceRuns());
    EXPECT_EQ(label("labelPraxaServerVersion")->text(), QStringLiteral("praxaserver: 2.1.0.7"));
    EXPECT_EQ(label("labelTopControlType")->text(), QStringLiteral("Halm5-Tarn162"));
    EXPECT_EQ(label("labelCurrentJ1Version")->text(), QStringLiteral("5.1.0"));
    EXPECT_EQ(label("labelCurrentSafeIOVersion")->text(), QStringLiteral("1.2.0"));
    // The cabinet's caption of the row, as the other rows have theirs (no colon).
    EXPECT_EQ(label("labelCurrentSafeIOTheme")->text(), QStringLiteral("安全IO固件"));
    EXPECT_EQ(btn("btnConnect")->text(), QStringLiteral("断开连接"));
    EXPECT_TRUE(btn("btnConnect")->isEnabled());
    EXPECT_TRUE(w("pageSystemTool")->isEnabled());
    // The starter and the SFTP connection each logged in once, with the key recorded for the
    // cabinet's serial number.
    EXPECT_TRUE(vc::waitUntil([&] { return acceptedLogins() == logins + 2; })) << acceptedLogins() - logins;
    EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CC2024000117")), hostKeyFingerprint());
    EXPECT_EQ(QSsh::HostKeys::accepted(), hostKeyFingerprint());
    // The controller folders of the service's reply.
    EXPECT_EQ(CommonData::getStructProtocolVersion().pathInfo.slave, QStringLiteral("/tmp/tUpdate/slave/"));
    EXPECT_TRUE(window->findChildren<ControllerWarn *>().isEmpty());
    EXPECT_FALSE(window->findChild<IsDisableControlWidget *>()->isVisible());
}

// The About page open while the connection is made shows the version of the service it started.
TEST_F(ConnectRoad, AboutPageOpenAtTheConnectShowsTheServiceVersion)
{
    build();
    searchOnce();
    ASSERT_FALSE(btn("btnConnect")->isHidden());
    btn("btnAboutMe")->click();
    auto *about = window->findChild<FormAbout *>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(child<QLabel>(about, "labelToolVersion")->text(), QStringLiteral("-"));
    clickConnect();
    ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(child<QLabel>(about, "labelToolVersion")->text(), QStringLiteral("2.1.0.7"));
}

// The controller reports an alarm and an enabled robot: both are shown, the prompt in front.
TEST_F(ConnectRoad, AlarmsAndTheEnabledControlModeAreShown)
{
    sim.setState(R"({"exchange": {"controlMode": "enable", "alarms": [[0, 8193]]}})");
    ASSERT_TRUE(buildAndConnect());
    const QList<ControllerWarn *> warns = window->findChildren<ControllerWarn *>();
    ASSERT_EQ(warns.size(), 1);
    EXPECT_TRUE(warns.first()->isVisible());
    EXPECT_EQ(warns.first()->geometry(), window->rect());
    EXPECT_EQ(child<QLabel>(warns.first(), "labelMessage")->text(), QStringLiteral("当前控制器有报警信息"));
    auto *prompt = window->findChild<IsDisableControlWidget *>();
    ASSERT_TRUE(prompt->isVisible());
    // In front of the alarm notice.
    const QObjectList order = window->children();
    EXPECT_GT(order.indexOf(prompt), order.indexOf(warns.first()));

    // "下使能" disables the robot and the prompt goes; closing the notice deletes it.
    child<QPushButton>(prompt, "btnDisableControlMode")->click();
    EXPECT_NE(sim.state().find("\"disable\""), std::string::npos) << sim.state();
    EXPECT_FALSE(prompt->isVisible());
    QPointer<ControllerWarn> warn = warns.first();
    child<QPushButton>(warn, "btnClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(warn.isNull());
    EXPECT_EQ(connectState(), 2);
}

// Every connect that cannot go on ends in a state the user sees, with a message.
TEST_F(ConnectRoad, ConnectsThatCannotGoOnEndVisibly)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
        QString message;
        int state; // "isConnected" afterwards
        bool factsShown;
    };
    QTcpServer silent; // takes connections on 22002 and never answers
    const Case cases[] = {
        {"refused arm and cabinet", [&] { sim.setState(R"({"cabinetType": {"name": "TarnBOX"}, "controllerType": {"name": "Halm20"}})"); },
         QStringLiteral("维护工具暂不适配该产品，或产品搭配有误。"), -1, false},
        {"unreadable versions",
         [&] { sim.fault(R"([{"path": "/settings/version", "status": 500, "body": "{}"}])"); },
         QStringLiteral("读取控制器版本失败，请检查网络后重新连接"), -1, false},
        {"silent maintenance service",
         [&] {
             ASSERT_TRUE(silent.listen(QHostAddress::Any, 22002));
             g_isRestartServer = false; // the service is not started: only the silent port answers
         },
         QStringLiteral("连接控制器服务失败，请断开重连"), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        stopService();
        build();
        c.setUp();
        searchOnce();
        ASSERT_FALSE(btn("btnConnect")->isHidden());
        clickConnect();
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_EQ(connectState(), c.state);
        EXPECT_EQ(btn("btnConnect")->text(), c.state == -1 ? QStringLiteral("连接") : QStringLiteral("断开连接"));
        EXPECT_EQ(label("labelCurrentJ1Version")->text() != QStringLiteral("-"), c.factsShown);
        if (c.state == -1) {
            EXPECT_TRUE(label("labelTopControlType")->isHidden());
            EXPECT_TRUE(btn("btnConnect")->isEnabled());
            EXPECT_FALSE(w("pageSystemTool")->isEnabled());
        } else {
            // Connected without its service: the next connect starts it again.
            EXPECT_TRUE(g_isRestartServer);
        }
        EXPECT_EQ(label("labelPraxaServerVersion")->text(), QStringLiteral("praxaserver: --"));
        closeMessages(window.get());
        window.reset();
        silent.close();
        g_isRestartServer = true;
    }
}

// A reconnect while the controller's SSH server is down cannot start the service: the window
// says so (the service of the earlier connect still answers, so the connect itself goes on).
TEST_F(ConnectRoad, AReconnectWithoutSshSaysTheServiceWasNotStarted)
{
    ASSERT_TRUE(buildAndConnect()) << messages().join(QLatin1Char('|'));
    ASSERT_TRUE(serviceRuns());
    clickConnect(); // disconnect: the next connect starts the service again
    ASSERT_TRUE(g_isRestartServer);
    stopSshd();
    struct Restart {
        ~Restart() { startSshd(); }
    } restart;
    searchOnce();
    clickConnect();
    EXPECT_EQ(connectState(), 2);
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|'));
    const QString text = QString(shown.first()).remove(QLatin1Char('\n'));
    EXPECT_TRUE(text.startsWith(QStringLiteral("工具服务启动失败："))) << text;
    EXPECT_GT(text.size(), QStringLiteral("工具服务启动失败：").size()) << "the cause follows";
}

// Unplugged in the middle of the connect and after it: the window goes back to searching and
// the old connect never marks itself connected.
TEST_F(ConnectRoad, ALostControllerSendsTheWindowBackToSearching)
{
    // Mid-sequence: the controller goes while the connect waits for the cabinet type.
    build();
    searchOnce();
    sim.fault(R"({"path": "/properties/cabinetType", "delayMs": 1500, "times": 1})");
    QTimer::singleShot(300, [] { unplug(); });
    clickConnect();
    EXPECT_NE(connectState(), 2);
    searchOnce();
    EXPECT_EQ(connectState(), -1);
    EXPECT_TRUE(btn("btnConnect")->isHidden());
    // The next cycle probes every candidate again and finds none.
    searchOnce();
    ASSERT_EQ(w<QComboBox>("boxDevice")->count(), 1);
    EXPECT_EQ(w<QComboBox>("boxDevice")->itemData(0).toString(), QStringLiteral("SearchDevices"));
    closeMessages(window.get());

    // After connecting: one cycle brings the searching look back.
    plugIn();
    searchOnce();
    clickConnect();
    ASSERT_EQ(connectState(), 2);
    unplug();
    searchOnce();
    EXPECT_EQ(connectState(), -1);
    EXPECT_TRUE(btn("btnConnect")->isHidden());
    EXPECT_TRUE(btn("btnManuallyAdd")->isVisible());
    EXPECT_EQ(label("labelPraxaServerVersion")->text(), QStringLiteral("praxaserver: --"));
    EXPECT_EQ(label("labelCurrentJ1Version")->text(), QStringLiteral("-"));
    auto *timer = window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"));
    EXPECT_EQ(timer->interval(), 2500);
    EXPECT_TRUE(g_isRestartServer);
}

// Saving the manual addresses while a cycle waits ends that cycle: the next one lists the
// controller at once, and the old one neither probes the internet nor restarts the timer.
TEST_F(ConnectRoad, SavingAddressesMidCycleStartsOneCleanCycle)
{
    writeConfig({"[Network]", "internetProbeUrl=http://127.0.0.1:22000/online"});
    build();
    sim.clearRequests();
    sim.fault(R"({"path": "/connection/state", "delayMs": 4000, "times": 1})");
    QTimer::singleShot(300, window.get(), [this] { window->slot_saveIpsFromManual({QStringLiteral("192.168.5.1")}); });
    searchOnce();
    // The cycle that ran inside the wait listed the controller.
    EXPECT_TRUE(waitFor([&] { return btn("btnConnect")->isVisible(); }, 10000));
    EXPECT_EQ(boxText(), QStringLiteral("192.168.5.1"));
    int onlineProbes = 0;
    for (const ctrlsim::Request &r : sim.requests())
        onlineProbes += r.path == "/online";
    // One finished cycle, one internet probe: the cycle that was ended made none.
    EXPECT_EQ(onlineProbes, 1);
    auto *timer = window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2500);
}

// Two controllers at one address: each identity keeps its key; a changed key for a known
// identity is asked about, refused and then accepted.
TEST_F(ConnectRoad, HostKeysBelongToTheControllerNotItsAddress)
{
    sim.setState(R"({"exchange": {"controlMode": "disable"}, "productInfo": {"ControllCabinetSNCode": "CAB-A"}})");
    ASSERT_TRUE(buildAndConnect());
    const QString keyA = hostKeyFingerprint();
    EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CAB-A")), keyA);
    clickConnect(); // disconnect
    ASSERT_EQ(connectState(), -1);

    // Another controller, at the same address, with its own key: trusted on first contact.
    newHostKey();
    const QString keyB = hostKeyFingerprint();
    ASSERT_NE(keyA, keyB);
    sim.setState(R"({"productInfo": {"ControllCabinetSNCode": "CAB-B"}})");
    searchOnce();
    clickConnect();
    ASSERT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
    EXPECT_TRUE(window->findChildren<HostKeyDialog *>().isEmpty());
    EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CAB-B")), keyB);
    EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CAB-A")), keyA);
    clickConnect();

    // Controller A now shows B's key: the dialog names the serial and both fingerprints.
    sim.setState(R"({"productInfo": {"ControllCabinetSNCode": "CAB-A"}})");
    const int logins = acceptedLogins();
    searchOnce();
    // Refused by Enter, by Escape and by a click: the focus starts on refusing, and the window
    // says that nothing was connected.
    const QString refused = QStringLiteral("未连接控制器：已拒绝其新的主机密钥。若控制器确已更换，请重新连接并接受新密钥。");
    const struct {
        const char *how;
        QList<Qt::Key> keys;
        const char *click;
    } refusals[] = {{"Enter", {Qt::Key_Return}, nullptr}, {"Escape", {Qt::Key_Escape}, nullptr}, {"a click", {}, "btnRefuse"}};
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.how);
        closeMessages(window.get());
        searchOnce();
        answerHostKeyDialog(r.keys, r.click);
        clickConnect();
        EXPECT_FALSE(m_unanswered);
        EXPECT_TRUE(m_dialogText.contains(QStringLiteral("CAB-A")));
        EXPECT_TRUE(m_dialogText.contains(keyA));
        EXPECT_TRUE(m_dialogText.contains(keyB));
        EXPECT_EQ(m_firstFocus, QStringLiteral("btnRefuse"));
        EXPECT_EQ(connectState(), -1);
        EXPECT_EQ(messages().join(QLatin1Char('|')).remove(QLatin1Char('\n')), refused);
        EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CAB-A")), keyA);
        EXPECT_TRUE(QSsh::HostKeys::accepted().isEmpty());
        EXPECT_EQ(acceptedLogins(), logins); // nothing logged in to the refused controller
    }

    // Accepted (Enter after Tab): the record is replaced and the connect goes on.
    closeMessages(window.get());
    searchOnce();
    answerHostKeyDialog({Qt::Key_Tab, Qt::Key_Return});
    clickConnect();
    ASSERT_FALSE(m_unanswered);
    EXPECT_EQ(connectState(), 2) << messages().join(QLatin1Char('|'));
    EXPECT_EQ(QSsh::HostKeys::recorded(QStringLiteral("CAB-A")), keyB);
    EXPECT_EQ(QSsh::HostKeys::accepted(), keyB);
    EXPECT_TRUE(serviceRuns());
}

} // namespace
