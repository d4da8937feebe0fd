// The file downloader against a small HTTP server on loopback (inside the virtual controller's
// network): bodies, names, redirects, errors and stalls.
#include "DeskTestSupport.h"
#include "DownloadTool.h"
#include "SshTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using SshTest::waitUntil;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers by path: /files/NAME (a body of known bytes), /missing (404), /redirect?to=LOCATION
// (302), /loop (302 to itself), /stall (a promised body that never comes), /nolength (chunked: no size ahead),
// /trickle (16 pieces of 1000 bytes, 250 ms apart), /silent (no answer at all). Every request path is recorded.
class HttpServer : public QObject {
public:
    HttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

    static QByteArray body() { return SshTest::randomBytes(300000); }
    static QByteArray trickle() { return SshTest::randomBytes(16000); }

    QStringList paths;

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &pending = m_pending[s];
        pending += s->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray path = pending.left(pending.indexOf("\r\n")).split(' ').value(1);
        m_pending.remove(s);
        paths << QString::fromUtf8(path);
        auto reply = [s](const QByteArray &status, const QByteArray &headers, const QByteArray &content) {
            s->write("HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "Content-Length: " +
                     QByteArray::number(content.size()) + "\r\n\r\n" + content);
            s->disconnectFromHost();
        };
        if (path.startsWith("/files/") || path.endsWith('/')) {
            reply("200 OK", {}, body());
        } else if (path == "/missing") {
            reply("404 Not Found", {}, "not here");
        } else if (path.startsWith("/redirect?to=")) {
            reply("302 Found", "Location: " + QByteArray::fromPercentEncoding(path.mid(13)) + "\r\n", "moved away");
        } else if (path == "/stall") {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly this much");
        } else if (path == "/loop") {
            reply("302 Found", "Location: /loop\r\n", {});
        } else if (path == "/nolength") {
            // Chunked, the second chunk later: the size is known only at the end.
            s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nsome \r\n");
            QTimer::singleShot(200, s, [s] {
                s->write("5\r\nbytes\r\n0\r\n\r\n");
                s->disconnectFromHost();
            });
        } else if (path == "/trickle") {
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 16000\r\n\r\n");
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s, timer, sent = 0]() mutable {
                s->write(trickle().mid(sent, 1000));
                sent += 1000;
                if (sent >= trickle().size()) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
            timer->start(250);
        } // /silent: nothing
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// Serves one GET of a large body from a thread of its own, as fast as the client takes it, and
// counts what the client's side has taken (the kernel's buffers included). Block i of the body is
// a fixed random MiB that begins with i.
class BulkServer {
public:
    static constexpr int kBlock = 1 << 20;

    explicit BulkServer(int blocks) : m_blocks(blocks)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), len) == 0 && listen(m_listen, 1) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BulkServer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR); // wakes a wait for the client
        const int conn = m_conn.load();
        if (conn >= 0)
            shutdown(conn, SHUT_RDWR);
        m_thread.join();
        if (m_conn >= 0)
            close(m_conn);
        close(m_listen);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/bulk.bin").arg(m_port); }
    qint64 size() const { return qint64(m_blocks) * kBlock; }
    qint64 sent() const { return m_sent.load(); }

    static QByteArray block(int i)
    {
        static const QByteArray random = SshTest::randomBytes(kBlock);
        QByteArray b = random;
        qToLittleEndian<qint64>(i, b.data());
        return b;
    }

private:
    void serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1)
            return;
        const int conn = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            return;
        m_conn = conn;
        QByteArray request;
        char buf[4096];
        while (!m_stop && !request.contains("\r\n\r\n") && request.size() < 65536) {
            const ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, int(n));
        }
        bool ok = send(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(size()) +
                                 "\r\n\r\n");
        for (int i = 0; ok && i < m_blocks && !m_stop; ++i) {
            ok = send(conn, block(i));
            if (ok)
                m_sent += kBlock;
        }
        shutdown(conn, SHUT_WR); // the end of the body
    }
    bool send(int fd, const QByteArray &data) const
    {
        for (qint64 done = 0; done < data.size();) {
            const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0 || m_stop)
                return false;
            done += n;
        }
        return true;
    }

    const int m_blocks;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<int> m_conn{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

// What a downloader said about one download.
struct Outcome {
    QList<bool> finished;
    QList<qreal> ratios;
    QList<qint64> totals;
    QByteArray fileAtFinish; // the target's content when the finished signal came
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Runs one download and waits for its end (or times out).
    Outcome download(const std::function<void(DownloadTool &)> &start, const QString &target, int timeoutMs = 25000)
    {
        Outcome o;
        QObject::connect(&m_tool, &DownloadTool::sigDownloadFinished, &m_ctx, [&, target](bool ok) {
            o.finished << ok;
            o.fileAtFinish = readAll(target);
        });
        QObject::connect(&m_tool, &DownloadTool::sigProgress, &m_ctx, [&](qint64, qint64 total, qreal ratio) {
            o.totals << total;
            o.ratios << ratio;
        });
        start(m_tool);
        EXPECT_TRUE(o.finished.isEmpty()); // never told before the call returned
        EXPECT_TRUE(waitUntil([&] { return !o.finished.isEmpty(); }, timeoutMs));
        QCoreApplication::processEvents(); // a second signal would show here
        m_ctx.disconnect();
        m_tool.disconnect(&m_ctx);
        return o;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    HttpServer m_http;
    DownloadTool m_tool;
    QObject m_ctx;
};

TEST_F(DownloadTest, TheWholeBodyIsInTheClosedFileWhenTheEndIsTold)
{
    const QString target = path(QStringLiteral("out/deep/data.bin"));
    const Outcome o = download([&](DownloadTool &t) { t.startDownloadFile(m_http.url(QStringLiteral("/files/data.bin")), target); },
                               target);
    EXPECT_EQ(o.finished, QList<bool>{true});
    EXPECT_EQ(o.fileAtFinish, HttpServer::body());
    ASSERT_FALSE(o.ratios.isEmpty());
    EXPECT_DOUBLE_EQ(o.ratios.last(), 1.0);
    EXPECT_EQ(o.totals.last(), HttpServer::body().size());

    // The same downloader serves the next download, replacing an existing file.
    const Outcome again = download(
        [&](DownloadTool &t) { t.startDownloadFile(m_http.url(QStringLiteral("/files/other")), target); }, target);
    EXPECT_EQ(again.finished, QList<bool>{true});
    EXPECT_EQ(again.fileAtFinish, HttpServer::body());

    // A receiver that moves the file on at once (as the package unpacker does): the log still tells what came.
    const DeskTest::MessageCollector log;
    const Outcome moved = download(
        [&](DownloadTool &t) {
            QObject::connect(&t, &DownloadTool::sigDownloadFinished, &m_ctx,
                             [&] { QFile::rename(target, target + QStringLiteral(".kept")); });
            t.startDownloadFile(m_http.url(QStringLiteral("/files/data.bin")), target);
        },
        target);
    EXPECT_EQ(moved.finished, QList<bool>{true});
    EXPECT_TRUE(log.contains(QStringLiteral("Downloaded %1 bytes to data.bin in ").arg(HttpServer::body().size())))
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

// The pages this process holds in memory.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A GUI thread that is held up while a large body comes does not gather it in memory: the
// transfer waits for it, then goes on, and the file is whole.
TEST_F(DownloadTest, AHeldUpWindowSlowsTheTransferInsteadOfGatheringTheBody)
{
    BulkServer server(96);
    const QString target = path(QStringLiteral("bulk.bin"));
    qint64 gathered = -1;
    const Outcome o = download(
        [&](DownloadTool &t) {
            QObject::connect(&t, &DownloadTool::sigProgress, &m_ctx, [&] {
                if (gathered >= 0)
                    return;
                // Held until the server has sent the whole body, or nothing more went for 2 s.
                const qint64 before = residentBytes();
                qint64 seen = server.sent();
                QElapsedTimer still;
                still.start();
                while (server.sent() < server.size() && still.elapsed() < 2000) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (server.sent() != seen) {
                        seen = server.sent();
                        still.restart();
                    }
                }
                gathered = residentBytes() - before;
            });
            t.startDownloadFile(server.url(), target);
        },
        target, 110000);
    EXPECT_GE(gathered, 0);
    // Half the body: a body gathered whole is 96 MiB; what stays below counts the read buffer and
    // the allocator's own keeping (the sanitizer's quarantine of freed blocks grows with the time
    // the network thread spends on a busy machine).
    EXPECT_LT(gathered, 48 << 20) << "MiB taken into memory while the window could not write them: " << (gathered >> 20);
    EXPECT_EQ(o.finished, QList<bool>{true});
    ASSERT_EQ(o.fileAtFinish.size(), server.size());
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(o.fileAtFinish.mid(i * BulkServer::kBlock, BulkServer::kBlock), BulkServer::block(i)) << "block " << i;
}

TEST_F(DownloadTest, FileNamesComeFromTheDecodedUrl)
{
    struct Case {
        QString url;
        QString savePath; // relative to the test folder
        QString expected;
        QString requested;
    };
    const Case cases[] = {
        {QStringLiteral("/files/pkg%20v2.zip"), QStringLiteral("a"), QStringLiteral("a/pkg v2.zip"), QStringLiteral("/files/pkg%20v2.zip")},
        // Decoded once before parsing: the escaped slash becomes a real one.
        {QStringLiteral("/files/sub%2Finner.bin"), QStringLiteral("b"), QStringLiteral("b/inner.bin"), QStringLiteral("/files/sub/inner.bin")},
        {QStringLiteral("/files/folder/"), QStringLiteral("c/new"), QStringLiteral("c/new/tmp"), QStringLiteral("/files/folder/")},
        // Escaped twice: the name still never leaves the folder.
        {QStringLiteral("/files/x%252F..%252F..%252Fescape"), QStringLiteral("d"), QStringLiteral("d/escape"),
         QStringLiteral("/files/x%2F..%2F..%2Fescape")},
        {QStringLiteral("/files/a%255Cb.bin"), QStringLiteral("e"), QStringLiteral("e/b.bin"), QStringLiteral("/files/a%5Cb.bin")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        m_http.paths.clear();
        const Outcome o = download([&](DownloadTool &t) { t.startDownload(m_http.url(c.url), path(c.savePath)); },
                                   path(c.expected));
        EXPECT_EQ(o.finished, QList<bool>{true});
        EXPECT_EQ(o.fileAtFinish, HttpServer::body());
        EXPECT_EQ(m_http.paths, QStringList{c.requested});
    }

    // No folder given: "tmp" below the program's folder.
    const QString appTmp = QCoreApplication::applicationDirPath() + QStringLiteral("/tmp");
    const QString expected = appTmp + QStringLiteral("/dl-test-%1.bin").arg(QCoreApplication::applicationPid());
    const Outcome o = download(
        [&](DownloadTool &t) { t.startDownload(m_http.url(QStringLiteral("/files/") + QFileInfo(expected).fileName()), QString()); },
        expected);
    EXPECT_EQ(o.fileAtFinish, HttpServer::body());
    QFile::remove(expected);

    // A name that is no plain file name: nothing is requested or written, and the end is told.
    for (const QString &bad : {QStringLiteral("/files/%252E%252E"), QStringLiteral("/files/a%252F.."),
                               QStringLiteral("/files/a%2509b")}) {
        SCOPED_TRACE(bad.toStdString());
        m_http.paths.clear();
        const QString folder = path(QStringLiteral("f"));
        const Outcome refused = download([&](DownloadTool &t) { t.startDownload(m_http.url(bad), folder); }, folder);
        EXPECT_EQ(refused.finished, QList<bool>{false});
        EXPECT_TRUE(m_http.paths.isEmpty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
    EXPECT_TRUE(QDir(m_dir.path()).entryList({QStringLiteral("escape")}).isEmpty());
}

TEST(DownloadRules, RedirectsKeepToHttpAndNeverDropHttps)
{
    const struct {
        const char *from;
        const char *to;
        bool followed;
    } cases[] = {
        {"http://a/x", "http://b/y", true},    {"http://a/x", "https://b/y", true},
        {"https://a/x", "https://b/y", true},  {"https://a/x", "http://a/x", false},
        {"HTTPS://a/x", "Http://a/x", false},  {"http://a/x", "file:///etc/hostname", false},
        {"http://a/x", "ftp://a/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadTool::refusedRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))).isEmpty(),
                  c.followed)
            << c.from << " -> " << c.to;
}

TEST_F(DownloadTest, RedirectsAreFollowedAndOnlyTheFinalBodyIsKept)
{
    const QString target = path(QStringLiteral("r.bin"));
    const QString twice = QStringLiteral("/redirect?to=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/redirect?to=files/final.bin")));
    const Outcome o = download([&](DownloadTool &t) { t.startDownloadFile(m_http.url(twice), target); }, target);
    EXPECT_EQ(o.finished, QList<bool>{true});
    EXPECT_EQ(o.fileAtFinish, HttpServer::body());
    // The relative location was resolved against the redirected request's URL.
    EXPECT_EQ(m_http.paths.last(), QStringLiteral("/files/final.bin"));
    EXPECT_EQ(m_http.paths.size(), 3);
}

// Every way a download can fail ends with one sigDownloadFinished(false) and no file at all,
// also where a file was before; the downloader tells why in words for the user.
TEST_F(DownloadTest, FailuresEndWithFalseAndLeaveNoFile)
{
    struct Case {
        const char *name;
        QString url;
        std::function<void(DownloadTool &)> setUp;
        const char *logged; // the log line that tells why
        QString told;       // what the user is told
    };
    const auto stallAt300 = [](DownloadTool &t) { t.m_iStallTimeoutMs = 300; };
    const Case cases[] = {
        {"not found", m_http.url(QStringLiteral("/missing")), [](DownloadTool &) {}, "Download failed: Error transferring",
         QStringLiteral("服务器答复HTTP 404 Not Found：\n") + m_http.url(QStringLiteral("/missing"))},
        {"endless redirects", m_http.url(QStringLiteral("/loop")), [](DownloadTool &) {},
         "Download failed: more than 10 redirects.", QStringLiteral("服务器的转向未被跟随：more than 10 redirects")},
        {"redirect to a local file", m_http.url(QStringLiteral("/redirect?to=file:///etc/hostname")),
         [](DownloadTool &) {}, "Download failed: redirect to file:///etc/hostname refused.",
         QStringLiteral("服务器的转向未被跟随：redirect to file:///etc/hostname refused")},
        {"stalled body", m_http.url(QStringLiteral("/stall")), stallAt300, "Download failed: no data came for 300 ms.",
         QStringLiteral("服务器0.3秒没有发送数据：\n") + m_http.url(QStringLiteral("/stall"))},
        {"silent server", m_http.url(QStringLiteral("/silent")), stallAt300, "Download failed: no data came for 300 ms.",
         QStringLiteral("服务器0.3秒没有发送数据：\n") + m_http.url(QStringLiteral("/silent"))},
        {"nothing listens", QStringLiteral("http://127.0.0.1:1/x"), [](DownloadTool &) {},
         "Download failed: Connection refused.", QStringLiteral("无法连接服务器127.0.0.1:1：Connection refused")},
        {"invalid URL", QString(), [](DownloadTool &) {}, "Invalid URL: ", QStringLiteral("下载地址无效：\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DeskTest::MessageCollector log;
        const QString target = path(QStringLiteral("fail.bin"));
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older download");
        old.close();
        const DownloadTool defaults;
        m_tool.m_iMaxRedirects = defaults.m_iMaxRedirects;
        m_tool.m_iStallTimeoutMs = defaults.m_iStallTimeoutMs;
        c.setUp(m_tool);
        QElapsedTimer t;
        t.start();
        const Outcome o = download([&](DownloadTool &tool) { tool.startDownloadFile(c.url, target); }, target);
        // Far below the default stall limit of 30 s: the ends came from the failures themselves.
        EXPECT_LT(t.elapsed(), 20000);
        EXPECT_EQ(o.finished, QList<bool>{false});
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(m_tool.failure(), c.told);
        if (QLatin1String(c.name) == QLatin1String("endless redirects")) {
            EXPECT_EQ(m_http.paths.count(QStringLiteral("/loop")), 11); // the first request and ten redirects
        }
        if (QLatin1String(c.name) == QLatin1String("invalid URL")) {
            EXPECT_TRUE(QFileInfo::exists(target)); // nothing touched
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
    }
    // A download that succeeds tells of no failure.
    const QString target = path(QStringLiteral("after.bin"));
    const Outcome o = download([&](DownloadTool &t) { t.startDownloadFile(m_http.url(QStringLiteral("/files/x")), target); },
                               target);
    EXPECT_EQ(o.finished, QList<bool>{true});
    EXPECT_EQ(m_tool.failure(), QString());
}

// The stall limit counts from the last byte: a slow, steady body longer than the limit completes.
TEST_F(DownloadTest, ASteadySlowBodyOutlastsTheStallLimit)
{
    const QString target = path(QStringLiteral("slow.bin"));
    m_tool.m_iStallTimeoutMs = 3000;
    QElapsedTimer t;
    t.start();
    const Outcome o = download(
        [&](DownloadTool &tool) { tool.startDownloadFile(m_http.url(QStringLiteral("/trickle")), target); }, target, 60000);
    EXPECT_GT(t.elapsed(), 3000);
    EXPECT_EQ(o.finished, QList<bool>{true});
    EXPECT_EQ(o.fileAtFinish, HttpServer::trickle());
}

// A reply that takes no notice of its abort: it neither finishes nor says anything until told.
class DeafReply : public QNetworkReply {
public:
    DeafReply(const QNetworkRequest &request, int *aborts) : m_aborts(aborts)
    {
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly);
    }
    void abort() override { ++*m_aborts; }
    void finishLate()
    {
        setError(OperationCanceledError, QStringLiteral("late"));
        setFinished(true);
        emit finished();
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    int *m_aborts;
};

class DeafDownloader : public DownloadTool {
public:
    QPointer<DeafReply> last;
    int aborts = 0;

protected:
    QNetworkReply *sendGet(const QNetworkRequest &request) override
    {
        last = new DeafReply(request, &aborts);
        last->setParent(this);
        return last;
    }
};

// A stalled transfer whose abort does not finish it still ends the download, once, without its file.
TEST(DownloadStall, AReplyThatIgnoresItsAbortStillEndsTheDownloadOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("deaf.bin"));
    DeafDownloader tool;
    tool.m_iStallTimeoutMs = 300;
    const DeskTest::MessageCollector log;
    QList<bool> ends;
    QObject::connect(&tool, &DownloadTool::sigDownloadFinished, [&](bool ok) {
        ends << ok;
        if (tool.last)
            tool.last->finishLate(); // the left reply's own end comes after all
    });
    QElapsedTimer t;
    t.start();
    tool.startDownloadFile(QStringLiteral("http://127.0.0.1:9/deaf.bin"), target);
    ASSERT_TRUE(QFileInfo::exists(target));
    ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }, 30000)) << "the download never ended";
    EXPECT_GE(t.elapsed(), 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, QList<bool>{false});
    EXPECT_EQ(tool.aborts, 1);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(log.contains(QStringLiteral("Download failed: no data came for 300 ms.")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.last.isNull()) << "the left reply is freed";
}

TEST_F(DownloadTest, ATargetThatCannotBeWrittenEndsWithFalse)
{
    const QString target = path(QStringLiteral("a-folder"));
    QDir().mkpath(target + QStringLiteral("/inside"));
    const Outcome o = download([&](DownloadTool &t) { t.startDownloadFile(m_http.url(QStringLiteral("/files/x")), target); },
                               target);
    EXPECT_EQ(o.finished, QList<bool>{false});
    EXPECT_TRUE(m_http.paths.isEmpty()); // no request was sent
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(m_tool.failure(), QStringLiteral("无法写入文件：\n") + QDir::toNativeSeparators(target));
}

TEST_F(DownloadTest, AnUnknownSizeGivesANegativeRatio)
{
    const QString target = path(QStringLiteral("n.bin"));
    const Outcome o = download([&](DownloadTool &t) { t.startDownloadFile(m_http.url(QStringLiteral("/nolength")), target); },
                               target);
    EXPECT_EQ(o.finished, QList<bool>{true});
    EXPECT_EQ(o.fileAtFinish, QByteArray("some bytes"));
    ASSERT_FALSE(o.totals.isEmpty());
    EXPECT_EQ(o.totals.first(), -1);
    EXPECT_LT(o.ratios.first(), 0);
}

} // namespace
