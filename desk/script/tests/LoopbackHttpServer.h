#pragma once
// A small HTTP/1.1 server on 127.0.0.1 in a thread of its own, the peer of the script's HTTP
// functions. Paths:
//   /ok       200 with the body "hello 世界"
//   /empty    200 with an empty body
//   /missing  404 with the body "nope"
//   /zero     200 with the body "ab", a zero byte and "cd"
//   /echo     200 with a JSON object: method, contentType, contentLength, body
//   /hold     answers 200 "released" only once release() is called
//   /silent   never answers
#include <QByteArray>
#include <QObject>
#include <QThread>

class LoopbackHttpServerWorker;

class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    QByteArray baseUrl() const;
    // Answers every request waiting on /hold.
    void release();

signals:
    // A complete request arrived (emitted in the server thread; connect queued).
    void requestArrived(QByteArray path);
    void releaseRequested();

private:
    QThread m_thread;
    LoopbackHttpServerWorker *m_worker = nullptr;
    quint16 m_port = 0;
};
