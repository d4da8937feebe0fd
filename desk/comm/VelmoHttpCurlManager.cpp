#include "VelmoHttpCurlManager.h"

#include "CommSettings.h"
#include "CurlHttpClient.h"
#include "DeskLog.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QMutex>

#include <memory>

namespace {

// Shared by the waiting call and the response callback; lives as long as either holds it, so
// a callback that comes after the call has given up writes here and wakes nothing.
struct HandBack {
    QMutex mutex;
    bool arrived = false;
    QString reply;
    QEventLoop *loop = nullptr;
};

void handBack(const std::shared_ptr<HandBack> &state, Velmo::CurlHttpResponse *response)
{
    QString reply;
    if (response->IsSucceed()) {
        const std::vector<char> *body = response->GetResponseData();
        reply = QString::fromUtf8(body->data(), static_cast<int>(body->size()));
    }
    QMutexLocker lock(&state->mutex);
    state->reply = reply;
    state->arrived = true;
    if (state->loop) {
        QEventLoop *loop = state->loop;
        // Queued to the loop's thread; dropped with the loop should it be gone by then.
        QMetaObject::invokeMethod(loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
    }
}

void logResponse(const QString &url, Velmo::CurlHttpResponse *response)
{
    LOG_DEBUG() << " pResponse " << (response->IsSucceed() ? "true" : "false") << " http --> " << url
                << " errorMsg --> " << QString::fromUtf8(response->GetErrorMessage()) << " length--> "
                << static_cast<qulonglong>(response->GetResponseData()->size());
}

QByteArray perform(Velmo::CurlHttpRequest::Type type, const QString &url, const QByteArray &body,
                   const char *contentType, int timeout, Velmo::CurlHttpRequest::ResponseCallback (*makeCallback)(
                                                             const std::shared_ptr<HandBack> &, const QString &))
{
    auto state = std::make_shared<HandBack>();
    QEventLoop eventLoop;
    auto request = std::make_shared<Velmo::CurlHttpRequest>();
    request->SetRequestType(type);
    request->SetUrl(url.toUtf8().toStdString());
    if (type == Velmo::CurlHttpRequest::POST)
        request->SetRequestData(body.constData(), static_cast<unsigned>(body.size()));
    request->AddHeader("Content-Type", contentType);
    request->SetReadTimeout((timeout + 1000) / 1000);
    request->SetResponseCallback(makeCallback(state, url));
    Velmo::CurlHttpClient::GetInstance()->Send(request);
    request.reset();

    bool wait;
    {
        QMutexLocker lock(&state->mutex);
        wait = !state->arrived;
        if (wait)
            state->loop = &eventLoop;
    }
    if (wait)
        eventLoop.exec();
    QMutexLocker lock(&state->mutex);
    state->loop = nullptr;
    return state->arrived ? state->reply.toUtf8() : QByteArray();
}

Velmo::CurlHttpRequest::ResponseCallback getCallback(const std::shared_ptr<HandBack> &state, const QString &url)
{
    return [state, url](Velmo::CurlHttpClient *, Velmo::CurlHttpResponse *response) {
        const QString probeHost = CommSettings::internetProbeHost();
        if (probeHost.isEmpty() || !url.contains(probeHost))
            logResponse(url, response);
        handBack(state, response);
    };
}

Velmo::CurlHttpRequest::ResponseCallback postCallback(const std::shared_ptr<HandBack> &state, const QString &url)
{
    return [state, url](Velmo::CurlHttpClient *, Velmo::CurlHttpResponse *response) {
        logResponse(url, response);
        if (!response->IsSucceed())
            LOG_DEBUG() << " pResponse errmsg:" << QString::fromUtf8(response->GetErrorMessage());
        handBack(state, response);
    };
}

} // namespace

QByteArray VelmoHttpCurlManager::httpManagerGet(QString httpGet, int timeout)
{
    return perform(Velmo::CurlHttpRequest::GET, httpGet, QByteArray(), "application/json", timeout, getCallback);
}

QByteArray VelmoHttpCurlManager::httpManagerPost(QString httpPost, QString postData, int timeout)
{
    return perform(Velmo::CurlHttpRequest::POST, httpPost, postData.toUtf8(), "application/json;charset=utf-8",
                   timeout, postCallback);
}
