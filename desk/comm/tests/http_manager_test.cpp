// The synchronous JSON layer over Qt's network access (VelmoHttpManager) against a small HTTP
// server on loopback in a thread of its own: what its two calls send, what they return, and the
// time-out that aborts a reply.
#include "DeskTestSupport.h"
#include "VelmoHttpManager.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Paths: /echo answers 200 with what it got as JSON (method, contentType, id: the m_mmmid
// header, body); /missing 404 and /fail 500, each with a body; /empty 204; /silent never answers.
class Peer : public QObject {
public:
    Peer()
    {
        // Functors invoked on m_worker run in the thread it lives in, so it has to move before
        // listen() is sent to it; otherwise the server would belong to the test's thread.
        m_worker.moveToThread(&m_thread);
        m_thread.start();
        // Blocks until listen() has run, so m_port is set before the constructor returns and url()
        // can read it from the test's thread without a lock.
        QMetaObject::invokeMethod(&m_worker, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~Peer() override
    {
        // The server has to be deleted in the thread that uses it, and while that thread's event
        // loop still runs: after quit() nobody would take the call and the blocking invoke would
        // never return. The accepted sockets are children of the server and go with it.
        QMetaObject::invokeMethod(&m_worker, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }
    // Connections of /silent that the client closed.
    int silentClosed() const { return m_silentClosed.loadAcquire(); }

private:
    void listen()
    {
        m_server = new QTcpServer;
        // No port is given, so the system picks a free one, which is read back on the next line.
        m_server->listen(QHostAddress::LocalHost);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            // One newConnection signal may stand for several waiting connections, hence the loop.
            // The socket is also the context of the connection, so its handler goes away with it.
            while (QTcpSocket *s = m_server->nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }
    void serve(QTcpSocket *s)
    {
        // A request may arrive in pieces: they are gathered per socket until head and body are
        // complete. This is a reference into the hash, valid only until the entry is removed
        // below.
        QByteArray &pending = m_pending[s];
        pending += s->readAll();
        const int headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = pending.left(headEnd).split('\n');
        QHash<QByteArray, QByteArray> headers;
        for (const QByteArray &line : lines.mid(1)) {
            const int colon = line.indexOf(':');
            // Header names are case-insensitive, so they are stored in lower case for the lookups
            // below. Trimming also drops the \r that splitting at \n leaves behind.
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const int length = headers.value("content-length").toInt();
        // The 4 is the blank line that ends the head. With a head of 120 bytes and the body "{}",
        // nothing is answered before 126 bytes are there. A GET without Content-Length counts as
        // length 0.
        if (pending.size() < headEnd + 4 + length)
            return;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray path = requestLine.value(1);
        const QByteArray body = pending.mid(headEnd + 4, length);
        // From here on pending dangles; path and body were copied out before.
        m_pending.remove(s);
        const auto answer = [s](const QByteArray &status, const QByteArray &content) {
            s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(content.size()) +
                     "\r\nConnection: close\r\n\r\n" + content);
            // Closes only after the written bytes have gone out, so the answer is not cut off.
            s->disconnectFromHost();
        };
        if (path == "/echo") {
            const QJsonObject o{{"method", QString::fromLatin1(requestLine.value(0))},
                                {"contentType", QString::fromLatin1(headers.value("content-type"))},
                                {"id", QString::fromLatin1(headers.value("m_mmmid"))},
                                {"body", QString::fromUtf8(body)}};
            answer("200 OK", QJsonDocument(o).toJson(QJsonDocument::Compact));
        } else if (path == "/missing") {
            answer("404 Not Found", "{\"result\": \"no such route\"}");
        } else if (path == "/fail") {
            answer("500 Internal Server Error", "{\"result\": \"failed\"}");
        } else if (path == "/empty") {
            s->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
        } else if (path == "/silent") {
            // Nothing is written, so the connection ends only when the client closes it. The
            // release here pairs with the acquire in silentClosed(), which the test's thread
            // calls.
            QObject::connect(s, &QTcpSocket::disconnected, s, [this] { m_silentClosed.fetchAndAddRelease(1); });
        }
    }

    QThread m_thread;
    QObject m_worker;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    // Touched only in the worker thread, through serve().
    QHash<QTcpSocket *, QByteArray> m_pending;
    QAtomicInt m_silentClosed;
};

// An empty or unreadable reply becomes an empty object, so the comparisons of its members fail
// instead of the test crashing.
QJsonObject echoed(const QByteArray &reply) { return QJsonDocument::fromJson(reply).object(); }

// Handles events until cond holds or timeoutMs have passed; whether it held.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // A short nested loop instead of a plain sleep: events of the calling thread, such as
        // those of the manager's own sockets, are still delivered between two checks.
        QEventLoop tick;
        QTimer::singleShot(10, &tick, &QEventLoop::quit);
        tick.exec();
    }
    return true;
}

TEST(VelmoHttpManagerTest, GetAndPostSendJsonAndReturnTheBody)
{
    Peer peer;
    VelmoHttpManager manager;
    const QJsonObject get = echoed(manager.httpManagerGet(peer.url("/echo"), 5000));
    EXPECT_EQ(get["method"].toString(), QStringLiteral("GET"));
    EXPECT_EQ(get["contentType"].toString(), QStringLiteral("application/json"));
    // The m_mmmid header numbers the calls of one manager from 1, GET and POST together, so the
    // POST below carries 2.
    EXPECT_EQ(get["id"].toString(), QStringLiteral("1"));
    EXPECT_EQ(get["body"].toString(), QString());

    // The name is not ASCII: each of its three characters takes three bytes in UTF-8, so a
    // Content-Length counted in characters would cut the body short and the echo would differ.
    const QString body = QStringLiteral("{\"operationType\": \"synTime\", \"name\": \"机器人\"}");
    const QJsonObject post = echoed(manager.httpManagerPost(peer.url("/echo"), body, 5000));
    EXPECT_EQ(post["method"].toString(), QStringLiteral("POST"));
    EXPECT_EQ(post["contentType"].toString(), QStringLiteral("application/json;charset=utf-8"));
    EXPECT_EQ(post["id"].toString(), QStringLiteral("2"));
    EXPECT_EQ(post["body"].toString(), body);
}

TEST(VelmoHttpManagerTest, ErrorsGiveEmptyBytes)
{
    Peer peer;
    // A port nothing listens on: one the peer had and gave back.
    QString refused;
    {
        // The inner scope ends this peer and closes its port before the first call is made.
        Peer gone;
        refused = gone.url("/echo");
    }
    VelmoHttpManager manager;
    EXPECT_TRUE(manager.httpManagerGet(peer.url("/missing"), 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerPost(peer.url("/missing"), QStringLiteral("{}"), 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerGet(peer.url("/fail"), 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerPost(peer.url("/fail"), QStringLiteral("{}"), 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerGet(peer.url("/empty"), 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerGet(refused, 5000).isEmpty());
    EXPECT_TRUE(manager.httpManagerPost(refused, QStringLiteral("{}"), 5000).isEmpty());
    // The manager serves the next call as before.
    EXPECT_EQ(echoed(manager.httpManagerGet(peer.url("/echo"), 5000))["id"].toString(), QStringLiteral("8"));
}

// A peer that never answers: the call gives up after its time-out with empty bytes, closes the
// connection, and the thread's events go on meanwhile.
TEST(VelmoHttpManagerTest, TimeOutAbortsTheReply)
{
    Peer peer;
    VelmoHttpManager manager;
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        bool ticked = false;
        QTimer::singleShot(100, [&ticked] { ticked = true; });
        QElapsedTimer clock;
        clock.start();
        const QByteArray reply = post ? manager.httpManagerPost(peer.url("/silent"), QStringLiteral("{}"), 400)
                                      : manager.httpManagerGet(peer.url("/silent"), 400);
        EXPECT_GE(clock.elapsed(), 400);
        EXPECT_TRUE(reply.isEmpty());
        EXPECT_TRUE(ticked);
        // The same peer serves both rounds and its count adds up: 1 after the GET, 2 after the
        // POST.
        const int closed = post ? 2 : 1;
        EXPECT_TRUE(waitUntil([&] { return peer.silentClosed() == closed; }, 20000))
            << "the peer still holds the connection";
    }
    // The two calls that ran out of time took numbers 1 and 2.
    EXPECT_EQ(echoed(manager.httpManagerGet(peer.url("/echo"), 5000))["id"].toString(), QStringLiteral("3"));
}

} // namespace
