// The synchronous JSON layer and the protocol client's frame, against the simulator.
#include "CommTestSupport.h"
#include "VelmoHttpCurlManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <string>

namespace {

const QString kSimUrl = QStringLiteral("http://127.0.0.1:22000");

using FrameTest = CommTest;

// The response line is written on the dispatch thread while the waiting call goes on: wait for it.
bool waitForLine(const DeskTest::MessageCollector &log, const QString &text, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!log.contains(text)) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The transfer may take the time-out rounded up to whole seconds plus one: a reply that comes
// after 1.7 s is too late for a time-out under 1000 ms, one after 1.3 s is in time for 1000 ms.
// The replies tell the durations apart, so a busy machine cannot make the test fail by being slow.
TEST_F(FrameTest, TimeOutBecomesWholeSecondsOfTransfer)
{
    VelmoHttpCurlManager manager;
    struct Case {
        int timeout;
        int delayMs;
        QByteArray reply;
        qint64 min;
    } cases[] = {{0, 1700, "", 900}, {999, 1700, "", 900}, {1000, 1300, "late", 1200}};
    for (const Case &c : cases) {
        sim.clearFaults();
        sim.fault(R"({"path": "/slow", "body": "late", "delayMs": )" + std::to_string(c.delayMs) + "}");
        QByteArray reply;
        const qint64 took = elapsedMs([&] { reply = manager.httpManagerGet(kSimUrl + "/slow", c.timeout); });
        EXPECT_EQ(reply, c.reply) << c.timeout;
        EXPECT_GE(took, c.min) << c.timeout;
    }
}

TEST_F(FrameTest, RepliesBodiesAndDebugMessages)
{
    struct Case {
        const char *fault;
        bool post;
        QByteArray reply;
        QString message;  // a debug message written for it
    } cases[] = {
        {R"({"status": 200, "body": "{}"})", false, "{}",
         " pResponse true http --> http://127.0.0.1:22000/x errorMsg -->  length--> 2"},
        {R"({"status": 200})", true, "", " pResponse true http --> http://127.0.0.1:22000/x errorMsg -->  length--> 0"},
        {R"({"status": 500, "body": "{\"result\": \"success\"}"})", false, "",
         " pResponse false http --> http://127.0.0.1:22000/x errorMsg -->  length--> 21"},
        {R"({"status": 500, "body": "{\"result\": \"success\"}"})", true, "", " pResponse errmsg:"},
        {"{\"status\": 200, \"body\": \"\xff{}\"}", false, QString(QChar(0xFFFD)).toUtf8() + "{}", QString()},
    };
    VelmoHttpCurlManager manager;
    for (const Case &c : cases) {
        sim.clearFaults();
        sim.fault(c.fault);
        DeskTest::MessageCollector log;
        const QByteArray reply = c.post ? manager.httpManagerPost(kSimUrl + "/x", "{}", 5000)
                                        : manager.httpManagerGet(kSimUrl + "/x", 5000);
        EXPECT_EQ(reply, c.reply) << c.fault;
        EXPECT_TRUE(waitForLine(log, QStringLiteral(" pResponse "))) << c.fault;
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(waitForLine(log, c.message)) << c.fault << "\n"
                                                            << log.messages().join('\n').toStdString();
        }
    }
    const std::vector<ctrlsim::Request> seen = sim.requests();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(seen[1].body, "{}");
}

TEST_F(FrameTest, RefusedConnectionReturnsAtOnce)
{
    VelmoHttpCurlManager manager;
    DeskTest::MessageCollector log;
    QByteArray reply;
    // Well within the call's 5 s time-out (generous for a busy machine).
    EXPECT_LT(elapsedMs([&] { reply = manager.httpManagerGet("http://127.0.0.1:22999/x", 5000); }), 2500);
    EXPECT_TRUE(reply.isEmpty());
    ASSERT_TRUE(waitForLine(log, QStringLiteral(" pResponse ")));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(" pResponse false http --> http://127.0.0.1:22999/x errorMsg --> "));
    EXPECT_FALSE(log.messages().first().contains("errorMsg -->  length")) << log.messages().first().toStdString();
}

TEST_F(FrameTest, InternetProbeIsASettingAndItsGetIsNotLogged)
{
    TestProtocol protocol;
    sim.fault(R"([{"path": "/probe", "empty": true, "times": 1}, {"path": "/probe", "body": "<html/>", "times": 1}])");
    DeskTest::MessageCollector log;
    EXPECT_FALSE(protocol.getIsOnline());
    EXPECT_TRUE(protocol.getIsOnline());
    EXPECT_FALSE(log.contains(" pResponse ")) << log.messages().join('\n').toStdString();
    // The same host in a POST is logged.
    VelmoHttpCurlManager().httpManagerPost("http://localhost:22000/probe", "{}", 500);
    EXPECT_TRUE(waitForLine(log, QStringLiteral(" pResponse false http --> http://localhost:22000/probe")));
    const std::vector<ctrlsim::Request> seen = sim.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method + " " + seen[0].uri, "GET /probe");
}

TEST_F(FrameTest, NestedCallFromATimerRunsAfterAndReturnsFirst)
{
    sim.fault(R"({"path": "/outer", "delayMs": 800, "body": "outer"})");
    sim.fault(R"({"path": "/inner", "body": "inner"})");
    VelmoHttpCurlManager outerManager, innerManager;
    QStringList events;
    QTimer::singleShot(100, [&] {
        events << "handler starts";
        events << QString::fromUtf8(innerManager.httpManagerGet(kSimUrl + "/inner", 5000));
        events << "handler ends";
    });
    events << QString::fromUtf8(outerManager.httpManagerGet(kSimUrl + "/outer", 5000));
    EXPECT_EQ(events, (QStringList{"handler starts", "inner", "handler ends", "outer"}));
    const std::vector<ctrlsim::Request> seen = sim.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/inner");
    EXPECT_GE(seen[1].atMs - seen[0].atMs, 800);  // sent only after the outer one was answered
}

TEST_F(FrameTest, SleepKeepsEventsRunning)
{
    TestProtocol protocol;
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    protocol.sleep(0);
    protocol.sleep(-5);
    EXPECT_FALSE(fired);
    QTimer::singleShot(50, [&] { fired = true; });
    const qint64 took = elapsedMs([&] { protocol.sleep(300); });
    EXPECT_TRUE(fired);
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 3000);  // not stuck (generous for a busy machine)
}

TEST_F(FrameTest, OnlyDottedIPv4AddressesAreRequested)
{
    TestProtocol protocol;
    const QStringList bad{"127.0.0.1:22002",   "127.0.0.1/evil?", "localhost",       "1.2.3",  "256.1.1.1",
                          " 127.0.0.1",        "127.0.0.01",      "127.0.0.1\n",     "",       "::1",
                          "127.0.0.1@evil.io", "1.2.3.4.5",       "127.0.0.1#frag"};
    for (const QString &ip : bad) {
        DeskTest::MessageCollector log;
        EXPECT_EQ(protocol.getPropertiesAxis(ip), 6) << ip;
        EXPECT_EQ(protocol.getConnectionState(ip), unconnected) << ip;
        EXPECT_TRUE(protocol.postUpdateDiskCheck(ip).isEmpty()) << ip;
        EXPECT_TRUE(log.contains("not an IPv4 address, request not sent: " + ip)) << ip;
    }
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(protocol.getPropertiesAxis(kIp), 6);
    EXPECT_EQ(sim.requests().size(), 1u);

    protocol.setCurrentIp(kIp);
    EXPECT_TRUE(protocol.getCurrentIp().isEmpty());
}

// Quits the application's event loops, and brings them back for whatever runs next.
TEST_F(FrameTest, QuittingTheApplicationEndsAWaitingCall)
{
    sim.fault(R"({"path": "/slow", "delayMs": 3000, "body": "late"})");
    VelmoHttpCurlManager manager;
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QByteArray reply;
    EXPECT_LT(elapsedMs([&] { reply = manager.httpManagerGet(kSimUrl + "/slow", 5000); }), 2500);
    EXPECT_TRUE(reply.isEmpty());  // ended before the reply came
    // Back to normal: the late reply finds its hand-back state; the next call queues behind it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(manager.httpManagerGet(kSimUrl + "/properties/axis", 5000), QByteArray(R"({"axis":6})"));
}

} // namespace
