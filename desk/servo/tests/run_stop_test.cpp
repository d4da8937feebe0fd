// Servo writes that take seconds meet an upgrade another computer begins meanwhile: the overwrite
// with the package's values and the page's write of the ticked rows ask the service again between
// joints and batches (about once a second at most) and write nothing after it names a run, or
// once the window shows one, or when it does not answer. Against a scripted service (a recorder
// on 22002) and the simulated control service, whose request record tells what was written.
#include "CommonData.h"
#include "FormServoParamButton.h"
#include "ServoDialogs.h"
#include "ServoPackageParams.h"
#include "ServoParamAddress.h"
#include "ServoTestSupport.h"
#include "TableModel.h"
#include "Upgrade2Widget.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

using namespace ServoTest;

namespace {

const char kModify[] = "/settings/modifyServoParams";
const char kRead[] = "/settings/readServoParams";
const QString kNeedsUpdate = QStringLiteral("需要升级");
const QString kUnfinished = QStringLiteral("上次覆盖伺服参数未完成，请再次点击覆盖最新参数");
const QString kRunBegun = QStringLiteral("控制器开始升级，写入已停止");
const QString kNoAnswer = QStringLiteral("控制器服务未应答，无法确认控制器是否开始升级，写入已停止");

QString reply(const QString &path, const QJsonObject &body)
{
    const QJsonObject fault{{"path", path}, {"status", 200}, {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))},
                            {"times", -1}};
    return QString::fromUtf8(QJsonDocument(fault).toJson(QJsonDocument::Compact));
}

// How the controller changes while the write goes on.
enum class Turn { RunNamed, RunShown, NoAnswer };

class ServoRunStop : public PackageWindow {
protected:
    void SetUp() override
    {
        PackageWindow::SetUp();
        service.reset();
        serviceSays(QStringLiteral("idle"));
    }
    // The scripted service's protocol version and its word on what it is busy with (empty: it
    // drops that question unanswered).
    void serviceSays(const QString &activity)
    {
        service.clearFaults();
        const QString version = reply(QStringLiteral("/protocol/version"),
                                      {{"toolVersion", "2.1.0.7"},
                                       {"pathInfo", QJsonObject{{"slave", "/tmp/tUpdate/slave/"},
                                                                {"control", "/tmp/tUpdate/control/"},
                                                                {"kernel", "/tmp/tUpdate/kernel/"}}}});
        const QString status = activity.isEmpty()
                                   ? QStringLiteral(R"({"path": "/tool/status", "close": true, "times": -1})")
                                   : reply(QStringLiteral("/tool/status"), {{"status", activity}});
        service.fault(QStringLiteral("[%1, %2]").arg(version, status).toStdString());
    }
    bool connectQuietly(int entryWaitMs)
    {
        updateScript = script(packageScript() + keyGroupsScript()
                              + QStringList{QStringLiteral("function getServoParamWriteTimeoutMs() return %1 end").arg(entryWaitMs)});
        if (!connectWithPackage(6))
            return false;
        // The write asks the service itself: the watch for runs begun while connected would show
        // the run over the window first.
        window->findChild<QTimer *>(QStringLiteral("runWatchTimer"))->stop();
        return true;
    }
    size_t posts() { return requests("POST", kModify).size(); }
    int statusQuestions()
    {
        int n = 0;
        for (const ctrlsim::Request &r : service.requests())
            n += r.method == "GET" && r.path == "/tool/status";
        return n;
    }
    // Once the control service has taken `after` writes, the controller turns: the service names a
    // run, the window shows one (as when the run watch found it), or the service stops answering.
    // postsAtTurn: the writes it had taken then (0: it has not turned).
    void turnAfter(size_t after, Turn turn)
    {
        delete m_turn;
        postsAtTurn = 0;
        m_turn = new QTimer(window.get());
        QObject::connect(m_turn, &QTimer::timeout, [this, after, turn] {
            const size_t n = posts();
            if (n < after)
                return;
            m_turn->stop();
            postsAtTurn = n;
            if (turn == Turn::RunNamed)
                serviceSays(QStringLiteral("allUpdate"));
            else if (turn == Turn::NoAnswer)
                serviceSays(QString());
            else
                window->findChild<Upgrade2Widget *>()->show();
        });
        m_turn->start(10);
    }
    ctrlsim::Control service{22102};
    size_t postsAtTurn = 0;

private:
    QPointer<QTimer> m_turn;
};

QString turnName(Turn turn)
{
    return turn == Turn::RunNamed ? QStringLiteral("the service names a run")
           : turn == Turn::RunShown ? QStringLiteral("the window shows a run")
                                    : QStringLiteral("the service stops answering");
}

} // namespace

// The overwrite writes J1 in batches of 20, 1 s of waits each. A turn after J1's second batch
// stops it before the third: nothing more reaches the drives, the batch sent is answered for, the
// dialog says why and what was written, and the overwrite is offered again.
TEST_F(ServoRunStop, TheOverwriteStopsBeforeItsNextBatch)
{
    ASSERT_TRUE(connectQuietly(50));
    for (const Turn turn : {Turn::RunNamed, Turn::RunShown, Turn::NoAnswer}) {
        SCOPED_TRACE(turnName(turn).toStdString());
        serviceSays(QStringLiteral("idle"));
        setDrive(2, QStringLiteral("addr200c07"), 1);
        choosePackage();
        ASSERT_EQ(cardState(), kNeedsUpdate);
        VelmoType::SettingsVersion installed = CommonData::getCurrentSettingsVersion();
        installed.servo1 = QStringLiteral("7.0.2.0");
        CommonData::setCurrentSettingsVersion(installed);
        sim.clearRequests();
        turnAfter(2, turn);
        cardButton("btnUpdateServoParam")->click();
        ASSERT_NE(confirmation(), nullptr) << takeMessages().join('|').toStdString();
        confirmation()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();

        ASSERT_EQ(postsAtTurn, 2u) << "the controller did not turn after J1's second batch";
        EXPECT_EQ(posts(), 2u) << "written after the turn";
        EXPECT_EQ(requests("GET", kModify).size(), 2u) << "the batch sent was not answered for";
        const auto sent = requests("POST", kModify);
        QStringList keys = entryKeys(sent[0]) + entryKeys(sent[1]);
        EXPECT_EQ(keys.size(), 40);
        ASSERT_NE(writeProgress(), nullptr);
        EXPECT_EQ(writeProgress()->findChild<QLabel *>(QStringLiteral("labelErrorTitle"))->text(),
                  turn == Turn::NoAnswer ? kNoAnswer : kRunBegun);
        EXPECT_EQ(writeProgress()->findChild<QTextEdit *>(QStringLiteral("txtErrMsg"))->toPlainText(),
                  QStringLiteral("J1：已写入40个参数，自H09.03起的4个参数未写入\n未写入的关节：J2、J3、J4、J5、J6"));
        EXPECT_EQ(cardState(), kNeedsUpdate);
        EXPECT_EQ(cardInfo(), kUnfinished);
        EXPECT_EQ(takeMessages(), QStringList());
        for (FormServoWriteProgress *d : window->findChildren<FormServoWriteProgress *>())
            d->close();
        window->findChild<Upgrade2Widget *>()->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Between two joints the service is asked whatever the time: a run named before J2 stops the
    // write with J1 whole.
    serviceSays(QStringLiteral("idle"));
    setDrive(2, QStringLiteral("addr200c07"), 1);
    choosePackage();
    sim.clearRequests();
    turnAfter(3, Turn::RunNamed);
    cardButton("btnUpdateServoParam")->click();
    ASSERT_NE(confirmation(), nullptr);
    confirmation()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(postsAtTurn, 3u);
    EXPECT_EQ(posts(), 3u);
    ASSERT_NE(writeProgress(), nullptr);
    EXPECT_EQ(writeProgress()->findChild<QTextEdit *>(QStringLiteral("txtErrMsg"))->toPlainText(),
              QStringLiteral("已写入的关节：J1\n未写入的关节：J2、J3、J4、J5、J6"));
}

// Without a run the overwrite writes everything and asks about once a second, and once per joint.
TEST_F(ServoRunStop, TheOverwriteAsksCheaply)
{
    ASSERT_TRUE(connectQuietly(5));
    setDrive(2, QStringLiteral("addr200c07"), 1);
    choosePackage();
    VelmoType::SettingsVersion installed = CommonData::getCurrentSettingsVersion();
    installed.servo1 = QStringLiteral("7.0.2.0");
    CommonData::setCurrentSettingsVersion(installed);
    service.clearRequests();
    sim.clearRequests();
    QElapsedTimer took;
    took.start();
    cardButton("btnUpdateServoParam")->click();
    ASSERT_NE(confirmation(), nullptr);
    confirmation()->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    const qint64 ms = took.elapsed();
    ASSERT_NE(writeProgress(), nullptr);
    EXPECT_EQ(writeProgress()->findChild<QWidget *>(QStringLiteral("widgetOk"))->isVisible(), true);
    EXPECT_EQ(posts(), 18u);
    // The overwrite's own question and the check's, each one per joint after the first, the
    // write's one a second.
    EXPECT_LE(statusQuestions(), 2 + 5 + 5 + int(ms / 1000) + 1) << ms << " ms";
    EXPECT_GE(statusQuestions(), 2 + 5 + 5);
}

// The automatic check of the key parameters that choosing the package starts reads no joint
// after the service names a run another computer began (the window's watch for such runs is
// stopped here): it ends there, saying so.
TEST_F(ServoRunStop, TheCheckReadsNoJointAfterTheServiceNamesARun)
{
    ASSERT_TRUE(connectQuietly(50));
    setDrive(2, QStringLiteral("addr200c07"), 1);
    sim.clearRequests();
    size_t readsAtTurn = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const size_t n = requests("POST", kRead).size();
        if (n < 2 || readsAtTurn)
            return;
        readsAtTurn = n;
        serviceSays(QStringLiteral("allUpdate"));
    });
    turn.start(5);
    choosePackage();
    turn.stop();
    ASSERT_EQ(readsAtTurn, 2u) << "the service did not name a run once J2 was asked for";
    EXPECT_FALSE(cardChecking());
    EXPECT_EQ(requests("POST", kRead).size(), 2u) << "a joint was read after the service named a run";
    EXPECT_EQ(cardInfo(), QStringLiteral("升级开始，关键伺服参数检查已停止"));
}

// The page's write of the ticked rows (42 rows: batches of 20, 20 and 2, 1 s of waits for 20)
// stops before its second batch once a run is named; the dialog lists the rows not written.
TEST_F(ServoRunStop, TheTickedRowsStopBeforeTheNextBatch)
{
    ASSERT_TRUE(connectQuietly(50));
    openServoPage();
    QList<int> writable;
    for (int r = 0; r < standardRows().size(); ++r)
        if (ServoParamAddress::hasAddress(standardRows().at(r).index) && r != 0 && r != 1 && r != 41)
            writable << r;
    ASSERT_EQ(writable.size(), 42);
    for (const Turn turn : {Turn::RunNamed, Turn::NoAnswer}) {
        SCOPED_TRACE(turnName(turn).toStdString());
        serviceSays(QStringLiteral("idle"));
        tick(writable);
        sim.clearRequests();
        turnAfter(1, turn);
        btn("btnWriteAllServoParams")->click();
        EXPECT_EQ(postsAtTurn, 1u);
        EXPECT_EQ(posts(), 1u) << "written after the turn";
        EXPECT_EQ(requests("GET", kModify).size(), 1u);
        QStringList list;
        bool ok = true;
        EXPECT_EQ(outcome(&ok, &list), turn == Turn::NoAnswer ? kNoAnswer : kRunBegun);
        EXPECT_FALSE(ok);
        EXPECT_EQ(progress()->findChild<QLabel *>(QStringLiteral("labelFailAddr"))->text(),
                  QStringLiteral("已写入20个参数，以下22个参数未写入："));
        QStringList notWritten;
        for (int r : writable.mid(20))
            notWritten << standardRows().at(r).index;
        EXPECT_EQ(list, notWritten);
        EXPECT_EQ(takeMessages(), QStringList());
        closeProgress();
    }
}
