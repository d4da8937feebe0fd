/*
 * Makes a blocking call out of an asynchronous HTTP client. perform() sends the request with a
 * callback, looks for the reply for a short while and then waits in a local event loop; the
 * callback stores the reply in a shared HandBack and ends that loop. The HandBack's mutex guards
 * the reply, the arrived flag and the loop pointer. As the event loop handles the caller's other
 * events, further calls may start and finish inside a waiting one.
 */
#include "VelmoHttpCurlManager.h"

#include "CommSettings.h"
#include "CurlHttpClient.h"
#include "DeskLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <memory>

namespace {

// Half a millisecond; the calling thread handles no events during this time.
constexpr qint64 kSpinNs = 500000;

// Shared by the waiting call and the response callback; lives as long as either holds it, so
// a callback that comes after the call has given up writes here and wakes nothing.
struct HandBack {
    QMutex mutex;
    bool arrived = false;
    QString reply;
    int status = 0;
    QByteArray errorBody;
    QEventLoop *loop = nullptr;
};

// What a blocking call hands back to its caller.
struct Outcome {
    QByteArray body;
    int status = 0;
    QByteArray errorBody;
};

// Fills either reply or errorBody, never both, so a body that came with a failure cannot pass for
// a result. A response code that is not positive is stored as status 0, meaning that no HTTP
// status came.
void handBack(const std::shared_ptr<HandBack> &state, Velmo::CurlHttpResponse *response)
{
    QString reply;
    QByteArray errorBody;
    const std::vector<char> *body = response->GetResponseData();
    if (response->IsSucceed())
        reply = QString::fromUtf8(body->data(), static_cast<int>(body->size()));
    else
        errorBody = QByteArray(body->data(), static_cast<int>(body->size()));
    QMutexLocker lock(&state->mutex);
    state->reply = reply;
    state->status = response->GetResponseCode() > 0 ? response->GetResponseCode() : 0;
    state->errorBody = errorBody;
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

// makeCallback only decides what is logged; both callbacks end in handBack().
Outcome perform(Velmo::CurlHttpRequest::Type type, const QString &url, const QByteArray &body,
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
    // Milliseconds become whole seconds, at least 1 for a timeout from 0 up: 500 gives 1, 5000
    // gives 6.
    request->SetReadTimeout((timeout + 1000) / 1000);
    request->SetResponseCallback(makeCallback(state, url));
    Velmo::CurlHttpClient::GetInstance()->Send(request);
    request.reset();

    // A reply on a near link is back within a fraction of a millisecond: look for it a little
    // while before the event loop, whose wake-up would cost more than the call itself.
    QElapsedTimer spin;
    spin.start();
    while (spin.nsecsElapsed() < kSpinNs) {
        {
            QMutexLocker lock(&state->mutex);
            if (state->arrived)
                break;
        }
        QThread::yieldCurrentThread();
    }
    bool wait;
    {
        QMutexLocker lock(&state->mutex);
        // The check and the publishing of the loop share one lock. A reply is therefore either
        // seen as arrived or finds the loop to end; between two separate locks it could slip
        // through and leave exec() waiting.
        wait = !state->arrived;
        if (wait)
            state->loop = &eventLoop;
    }
    if (wait)
        eventLoop.exec();
    QMutexLocker lock(&state->mutex);
    state->loop = nullptr;
    Outcome outcome;
    // The loop can also end without a reply, when the application quits; the outcome then stays
    // empty with status 0.
    if (state->arrived) {
        outcome.body = state->reply.toUtf8();
        outcome.status = state->status;
        outcome.errorBody = state->errorBody;
    }
    return outcome;
}

Velmo::CurlHttpRequest::ResponseCallback getCallback(const std::shared_ptr<HandBack> &state, const QString &url)
{
    return [state, url](Velmo::CurlHttpClient *, Velmo::CurlHttpResponse *response) {
        const QString probeHost = CommSettings::internetProbeHost();
        // The empty check is needed because every text contains the empty one, which would keep
        // all GET replies out of the log.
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
    return perform(Velmo::CurlHttpRequest::GET, httpGet, QByteArray(), "application/json", timeout, getCallback).body;
}

QByteArray VelmoHttpCurlManager::httpManagerPost(QString httpPost, QString postData, int timeout)
{
    return httpManagerPost(httpPost, postData, timeout, nullptr, nullptr);
}

QByteArray VelmoHttpCurlManager::httpManagerPost(QString httpPost, QString postData, int timeout, int *status,
                                                 QByteArray *errorBody)
{
    const Outcome outcome = perform(Velmo::CurlHttpRequest::POST, httpPost, postData.toUtf8(),
                                    "application/json;charset=utf-8", timeout, postCallback);
    // Both outputs are optional; the shorter overload passes null for them.
    if (status)
        *status = outcome.status;
    if (errorBody)
        *errorBody = outcome.errorBody;
    return outcome.body;
}
