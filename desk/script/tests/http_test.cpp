// The script's HTTP functions against a server on the loopback interface: arguments,
// answers, time-outs, and a disconnect or another hook call during the wait.
#include "CLuaApi.h"
#include "DeskTestSupport.h"
#include "LoopbackHttpServer.h"
#include "LuaHostFunctions.h"
#include "ScriptTestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

// A script whose getVersion hook runs `body` (Lua code using BASE) and returns code|text.
QByteArray callScript(const QByteArray &base, const QByteArray &body)
{
    // BASE is a Lua global, so a body can build its URL with BASE .. '/path'. The answer has the
    // form "integer 0|text"; the number type is part of it, so a float code would show.
    return "BASE = '" + base + "'\n"
           "function getVersion()\n  local code, text = " + body + "\n"
           "  return math.type(code) .. ' ' .. code .. '|' .. text\nend\n";
}

class Http : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The default time-out belongs to the process, not to the fixture. Without this reset the
        // 150 ms set by the TimeOuts test would also hold for the tests after it.
        setLuaHttpDefaultTimeoutMs(3000);
        host()->stopLua();
        removeScript();
    }

    // Runs `body` through the getVersion hook; `ms` receives the time it took.
    QString run(const QByteArray &body, qint64 *ms = nullptr)
    {
        // The script is loaded before the clock starts, so the measured time covers the hook call
        // and not the start of the run.
        restartWith(callScript(server.baseUrl(), body));
        QElapsedTimer t;
        t.start();
        const QString answer = host()->getVersion();
        if (ms)
            *ms = t.elapsed();
        return answer;
    }

    // GoogleTest builds a new fixture for each test, so each test has its own server and base URL.
    // TearDown stops the script before this member is destroyed.
    LoopbackHttpServer server;
};

} // namespace

TEST_F(Http, ArgumentChecks)
{
    // A rejected call answers -1 and a message, which is compared word for word. The time-out must
    // be a Lua integer: 1500.0 and '1500' are refused although Lua could convert both. A post with
    // its second argument missing gets the combined first/second message, while one of the wrong
    // type is named by its position.
    struct Case {
        const char *call;
        const char *message;
    } cases[] = {
        {"VelmoHttpGet()", "the first parameter must be a string"},
        {"VelmoHttpGet(123)", "the first parameter must be a string"},
        {"VelmoHttpGet('')", "the first parameter must not be a empty string"},
        {"VelmoHttpGet(BASE .. '/ok', 1500.0)", "the second parameter must be a integer and greater then 0"},
        {"VelmoHttpGet(BASE .. '/ok', '1500')", "the second parameter must be a integer and greater then 0"},
        {"VelmoHttpGet(BASE .. '/ok', {})", "the second parameter must be a integer and greater then 0"},
        {"VelmoHttpPost()", "the first/second parameter must be a string"},
        {"VelmoHttpPost(1, '{}')", "the first parameter must be a string"},
        {"VelmoHttpPost('', '{}')", "the first parameter must not be a empty string"},
        {"VelmoHttpPost(BASE .. '/echo')", "the first/second parameter must be a string"},
        {"VelmoHttpPost(BASE .. '/echo', 5)", "the second parameter must be a string"},
        {"VelmoHttpPost(BASE .. '/echo', '{}', 2.5)", "the third parameter must be a integer and greater then 0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.call), QString("integer -1|") + c.message) << c.call;
}

TEST_F(Http, AnswersOfTheServer)
{
    // Listening on port 0 makes the system choose a free port. Closing the socket at once leaves a
    // port number on which nobody listens, so a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QByteArray refusedUrl = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/ok";
    closed.close();

    // An empty answer counts as a failure, with -1 and no text, for get and post alike. The text
    // for a missing page contains the URL with its changing port, so only its beginning is
    // compared here and its end is checked after the loop.
    struct Case {
        QByteArray call;
        const char *expected;
        bool prefixOnly;
    } cases[] = {
        {"VelmoHttpGet(BASE .. '/ok')", "integer 0|hello 世界", false},
        {"VelmoHttpGet(BASE .. '/ok', 2000, 'ignored')", "integer 0|hello 世界", false},
        {"VelmoHttpGet(BASE .. '/zero')", "integer 0|ab", false},
        {"VelmoHttpGet(BASE .. '/empty')", "integer -1|", false},
        {"VelmoHttpPost(BASE .. '/empty', 'x')", "integer -1|", false},
        {"VelmoHttpGet(BASE .. '/missing')", "integer -1|Error transferring", true},
        {"VelmoHttpGet('" + refusedUrl + "')", "integer -1|Connection refused", false},
    };
    for (const Case &c : cases) {
        const QString answer = run(c.call);
        if (c.prefixOnly)
            EXPECT_TRUE(answer.startsWith(QString::fromUtf8(c.expected))) << c.call.constData() << ": " << answer.toStdString();
        else
            EXPECT_EQ(answer, QString::fromUtf8(c.expected)) << c.call.constData();
    }
    EXPECT_TRUE(run("VelmoHttpGet(BASE .. '/missing')").contains("Not Found"));
}

TEST_F(Http, RequestsCarryJsonHeadersAndTheBody)
{
    // The server echoes what it received as JSON, so these rows check the request itself. The JSON
    // content type is expected on the get as well, although it has no body.
    struct Case {
        const char *call;
        const char *method;
        const char *body;
    } cases[] = {
        {"VelmoHttpPost(BASE .. '/echo', '{\"a\":\"値\"}')", "POST", "{\"a\":\"値\"}"},
        {"VelmoHttpPost(BASE .. '/echo', 'ab\\0cd', 2000)", "POST", "ab"}, // sent up to the zero byte
        {"VelmoHttpGet(BASE .. '/echo')", "GET", ""},
    };
    for (const Case &c : cases) {
        const QString answer = run(c.call);
        ASSERT_TRUE(answer.startsWith("integer 0|")) << c.call << ": " << answer.toStdString();
        // The prefix "integer 0|" is ten characters long, so mid(10) leaves the JSON text.
        const QJsonObject echo = QJsonDocument::fromJson(answer.mid(10).toUtf8()).object();
        EXPECT_EQ(echo.value("method").toString(), c.method) << c.call;
        EXPECT_EQ(echo.value("contentType").toString(), "application/json") << c.call;
        EXPECT_EQ(echo.value("body").toString(), QString::fromUtf8(c.body)) << c.call;
        // The length counts bytes, not characters: {"a":"値"} has 9 characters but 11 bytes, as 値
        // takes three in UTF-8. For the body with a zero byte it is 2.
        EXPECT_EQ(echo.value("contentLength").toInt(), QByteArray(c.body).size()) << c.call;
    }
}

TEST_F(Http, TimeOuts)
{
    // A short default keeps the rows that rely on it quick, and sets them apart from the rows that
    // pass 300 ms themselves.
    setLuaHttpDefaultTimeoutMs(150);
    struct Case {
        const char *call;
        const char *expected;
        // The bound lies 10 ms below the time-out, as a timer may fire slightly early.
        qint64 atLeast;
    } cases[] = {
        {"VelmoHttpGet(BASE .. '/silent', 300)", "integer -1|the http get request timeout", 290},
        {"VelmoHttpPost(BASE .. '/silent', '{}', 300)", "integer -1|the http post request timeout", 290},
        // none, 0 or a negative time-out: the default
        {"VelmoHttpGet(BASE .. '/silent')", "integer -1|the http get request timeout", 140},
        {"VelmoHttpGet(BASE .. '/silent', 0)", "integer -1|the http get request timeout", 140},
        {"VelmoHttpGet(BASE .. '/silent', -5)", "integer -1|the http get request timeout", 140},
        {"VelmoHttpPost(BASE .. '/silent', '{}', nil)", "integer -1|the http post request timeout", 140},
    };
    for (const Case &c : cases) {
        qint64 ms = 0;
        EXPECT_EQ(run(c.call, &ms), c.expected) << c.call;
        EXPECT_GE(ms, c.atLeast) << c.call;
        EXPECT_LT(ms, 20000) << c.call; // it ends; a loaded machine may be slow to come back
    }
}

TEST_F(Http, DefaultTimeOutIsThreeSeconds)
{
    // The value is read before the request, so a default left changed by another test shows up
    // here and not merely as a wrong waiting time.
    EXPECT_EQ(luaHttpDefaultTimeoutMs(), 3000);
    qint64 ms = 0;
    EXPECT_EQ(run("VelmoHttpGet(BASE .. '/silent')", &ms), "integer -1|the http get request timeout");
    EXPECT_GE(ms, 2990);
    EXPECT_LT(ms, 20000);
}

TEST_F(Http, AnotherHookRunsDuringTheWait)
{
    restartWith(callScript(server.baseUrl(), "VelmoHttpGet(BASE .. '/hold', 10000)")
                + "function getCabType() return 'nested' end\n");
    // The slot below writes to this variable by reference. The context object is declared later
    // and so destroyed first, which cuts the connection before the variable goes away.
    QString nested;
    QObject context;
    // The queued connection runs the slot from the event loop of this thread. While getVersion is
    // on the stack, that can happen only if the waiting HTTP call processes events, which is what
    // the test is after.
    QObject::connect(&server, &LoopbackHttpServer::requestArrived, &context, [&](const QByteArray &) {
        // The nested hook has to be called before release(), since the release lets the server
        // answer and ends the wait.
        nested = host()->getCabType().value();
        server.release();
    }, Qt::QueuedConnection);
    // The outer call still gets its own answer, so the nested call has not disturbed its Lua
    // stack. The last check shows that hooks work as usual afterwards.
    EXPECT_EQ(host()->getVersion(), "integer 0|released");
    EXPECT_EQ(nested, "nested");
    EXPECT_EQ(host()->getCabType().value(), "nested");
}

TEST_F(Http, DisconnectDuringTheWait)
{
    // The state is closed only when the waiting call has returned; that call gives no answer,
    // also when the script catches the abort; a run started meanwhile is unaffected.
    const QByteArray script =
        "sentinel = setmetatable({}, {__gc = function() print('state closed') end})\n"
        "function getVersion() local ok = pcall(VelmoHttpGet, BASE .. '/silent', 20000) return 'caught' end\n"
        "function getCabType() return 'still here' end\n";
    // The second round starts a new run inside the slot, while the old call is still waiting in
    // its own state.
    for (bool reconnect : {false, true}) {
        restartWith("BASE = '" + server.baseUrl() + "'\n" + script);
        Output out;
        // It starts as true so that the test fails if the slot is not run at all.
        bool closedDuringWait = true;
        QString newRun;
        QObject context;
        QObject::connect(&server, &LoopbackHttpServer::requestArrived, &context, [&](const QByteArray &) {
            // stopLua returns while the old state is still in use by the waiting call. The
            // sentinel's __gc prints when that state is closed, and its text must not be there yet
            // when the slot ends.
            host()->stopLua();
            if (reconnect) {
                host()->startLua();
                newRun = host()->getCabType().value();
            }
            closedDuringWait = out.text().contains("state closed");
        }, Qt::QueuedConnection);
        QElapsedTimer t;
        t.start();
        // The script itself returns 'caught' after its pcall, but an answer from a stopped run is
        // dropped.
        EXPECT_EQ(host()->getVersion(), "") << reconnect;
        EXPECT_LT(t.elapsed(), 15000); // the disconnect ended the 20 s wait
        EXPECT_FALSE(closedDuringWait);
        // Exactly one closing is expected in both rounds. After a reconnect the new state has a
        // sentinel too, but it lives on beyond this check.
        EXPECT_EQ(out.text().count("state closed"), 1) << out.text().toStdString();
        EXPECT_EQ(host()->isLuaRun(), reconnect);
        EXPECT_EQ(newRun, reconnect ? "still here" : "");
        EXPECT_EQ(host()->getCabType().value(), reconnect ? "still here" : "");
    }
}

TEST_F(Http, DisconnectWhileTheScriptLoads)
{
    // The output and the connection must exist before restartWith, because the request is sent by
    // the script's top-level code and the stop happens inside that call.
    Output out;
    QObject context;
    QObject::connect(&server, &LoopbackHttpServer::requestArrived, &context, [&](const QByteArray &) { host()->stopLua(); },
                     Qt::QueuedConnection);
    restartWith("BASE = '" + server.baseUrl() + "'\n"
                "sentinel = setmetatable({}, {__gc = function() print('state closed') end})\n"
                "VelmoHttpGet(BASE .. '/silent', 20000)\n"
                "function getCabType() return 'defined late' end\n");
    EXPECT_FALSE(host()->isLuaRun());
    EXPECT_EQ(out.text().count("state closed"), 1);
    // The abort surfaces as an error in the script's top-level code, so it is reported on the
    // error output.
    EXPECT_TRUE(out.text(QtCriticalMsg).contains("lua script has stopped"));
    // The abort ends the chunk at the request, so the function defined below it does not come into
    // being.
    EXPECT_FALSE(host()->getCabType().hasValue());
}
