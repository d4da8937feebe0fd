/*
 * Sends a GET or POST through Qt and waits for it in a local event loop. Three things can end the
 * wait: the reply finishes, the timer aborts it, or the application quits. The first two run the
 * same finished handler, which takes the body, releases the reply and ends the loop. Other calls
 * on this object may begin while one waits, so the per-call state lives in locals and only the
 * counters are shared.
 */
#include "VelmoHttpManager.h"

#include "DeskLog.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

VelmoHttpManager::VelmoHttpManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
}

QByteArray VelmoHttpManager::httpManagerGet(QString httpGet, int timeout) { return call(Method::Get, httpGet, QString(), timeout); }

QByteArray VelmoHttpManager::httpManagerPost(QString httpPost, QString postData, int timeout)
{
    return call(Method::Post, httpPost, postData, timeout);
}

QByteArray VelmoHttpManager::call(Method method, const QString &url, const QString &postData, int timeout)
{
    const bool post = method == Method::Post;
    ++m_count;
    const int id = ++m_id;
    // Qt fails new requests while the manager is marked not accessible, so the mark is reset
    // before each one.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (networkAccessible() != QNetworkAccessManager::Accessible)
        setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      post ? QByteArrayLiteral("application/json;charset=utf-8") : QByteArrayLiteral("application/json"));
    // The number also appears in the log lines, which tells overlapping requests apart.
    request.setRawHeader(QByteArrayLiteral("m_mmmid"), QByteArray::number(id));
    QNetworkReply *reply = post ? QNetworkAccessManager::post(request, postData.toUtf8()) : QNetworkAccessManager::get(request);

    // Every connection below has the loop as its context: none outlives the call.
    QEventLoop loop;
    QByteArray result;
    bool finished = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse one may end the wait early
    timer.setProperty("ttt", id);
    LOG_DEBUG() << (post ? " httpPost " : " httpGet ") << url << "  --->" << id << &timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&]() {
        LOG_DEBUG() << url << " timeout  " << timeout << " idd " << id << "====" << timer.property("ttt").toInt()
                    << (post ? " postReply->readAll()  " : " getReply->readAll()  ") << QString::fromUtf8(reply->readAll());
        // Aborting emits finished with an error, so the handler below ends the loop and the result
        // stays empty even if part of the body had come.
        reply->abort();
    });
    if (post) {
        QObject::connect(reply, &QNetworkReply::errorOccurred, &loop, [reply](QNetworkReply::NetworkError code) {
            LOG_DEBUG() << "NetworkError code " << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
            LOG_DEBUG() << reply->errorString();
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&]() {
        finished = true;
        --m_count;
        LOG_DEBUG() << " --------------- +++++++++++++++++ " << m_count;
        timer.stop();
        if (reply->error() != QNetworkReply::NoError) {
            if (post)
                LOG_DEBUG() << url << "httpPost data-> " << postData << " QNetworkReply  Error";
            else
                LOG_DEBUG() << url << " QNetworkReply  Error" << reply->errorString();
            // Drops the kept connections, so the next request opens a new one.
            clearConnectionCache();
        } else {
            result = reply->readAll();
        }
        // The reply is still emitting its signal here, so it may not be deleted directly.
        reply->deleteLater();
        loop.quit();
    }, Qt::DirectConnection);
    // A negative timeout counts as 0 and fires as soon as the loop runs.
    timer.start(qMax(timeout, 0));
    loop.exec();
    // Left by an application that quits: the reply goes, and with it this call's share.
    if (!finished) {
        // abort() normally runs the finished handler at once, which does the release and the
        // count; the second check covers the case where it did not.
        reply->abort();
        if (!finished) {
            reply->deleteLater();
            --m_count;
        }
    }
    return result;
}
