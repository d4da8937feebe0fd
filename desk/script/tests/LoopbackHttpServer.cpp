/*
 * Answers HTTP requests on a loopback port picked by the system, with a canned reply chosen by
 * path. The public object stays in the thread that created it and owns the server thread; a worker
 * moved into that thread holds the sockets, their buffers and the held requests. The constructor
 * waits until the worker listens, so the port is known when it returns. Later the two sides meet
 * through signals: release calls go to the worker, and complete requests are announced on the
 * owner.
 */
#include "LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackHttpServerWorker : public QObject {
public:
    explicit LoopbackHttpServerWorker(LoopbackHttpServer *owner) : m_owner(owner) {}

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
        });
        return m_server->serverPort();
    }

    void releaseHeld()
    {
        // The pointer turns null when a held socket is destroyed before the release.
        for (const QPointer<QTcpSocket> &s : m_held)
            if (s)
                answer(s, 200, "released");
        m_held.clear();
    }

private:
    void readFrom(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const int headEnd = buf.indexOf("\r\n\r\n");
        // A request may arrive in pieces; they gather in the buffer until the blank line ending
        // the head is there.
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QByteArray contentType;
        int contentLength = 0;
        for (const QByteArray &line : lines.mid(1)) {
            const int colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type")
                contentType = value;
            else if (name == "content-length")
                contentLength = value.toInt();
        }
        // The 4 is the blank line's length: a head of 100 bytes with a 5 byte body needs 109.
        if (buf.size() < headEnd + 4 + contentLength)
            return;
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        const QByteArray body = buf.mid(headEnd + 4, contentLength);
        // This invalidates buf, so method, path and body are copied out before.
        m_buffers.remove(s);
        emit m_owner->requestArrived(path);

        if (path == "/ok") {
            answer(s, 200, "hello 世界");
        } else if (path == "/empty") {
            answer(s, 200, QByteArray());
        } else if (path == "/missing") {
            answer(s, 404, "nope");
        } else if (path == "/zero") {
            // The explicit length keeps the bytes after the zero, where a plain literal would end.
            answer(s, 200, QByteArray("ab\0cd", 5));
        } else if (path == "/echo") {
            QJsonObject o;
            o["method"] = QString::fromLatin1(method);
            o["contentType"] = QString::fromLatin1(contentType);
            o["contentLength"] = contentLength;
            o["body"] = QString::fromUtf8(body);
            answer(s, 200, QJsonDocument(o).toJson(QJsonDocument::Compact));
        } else if (path == "/hold") {
            m_held.append(s);
        } else if (path != "/silent") {
            answer(s, 404, "unknown");
        }
    }

    void answer(QTcpSocket *s, int status, const QByteArray &body)
    {
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        s->write(reply);
        s->disconnectFromHost();
    }

    LoopbackHttpServer *m_owner;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
};

LoopbackHttpServer::LoopbackHttpServer()
{
    m_worker = new LoopbackHttpServerWorker(this);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &LoopbackHttpServer::releaseRequested, m_worker, [this] { m_worker->releaseHeld(); });
    m_thread.start();
    // The thread must already run, or this call would wait forever. The worker's thread writes
    // m_port while this one is blocked.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Leaving the event loop emits finished, which deletes the worker; wait() keeps m_thread alive
    // until its thread has ended.
    m_thread.quit();
    m_thread.wait();
}

QByteArray LoopbackHttpServer::baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

void LoopbackHttpServer::release() { emit releaseRequested(); }
