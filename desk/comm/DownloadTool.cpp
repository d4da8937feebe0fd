#include "DownloadTool.h"

#include "DeskLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <malloc.h>

void DownloadTool::settleProcessMemory()
{
    // A block of the network thread (at most the read buffer) comes from the heap, and the heap
    // keeps what a download holds at once.
    mallopt(M_MMAP_THRESHOLD, int(2 * kReadBufferBytes));
    mallopt(M_TRIM_THRESHOLD, int(4 * kReadBufferBytes));
}

DownloadTool::DownloadTool(QObject *parent) : QObject(parent)
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setTimerType(Qt::PreciseTimer); // never early: a limit is a lower bound
    connect(&m_stallTimer, &QTimer::timeout, this, &DownloadTool::transferStalled);
}

DownloadTool::~DownloadTool()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

QUrl DownloadTool::prepareUrl(const QString &downloadUrl)
{
    const QString text = QUrl::fromPercentEncoding(downloadUrl.toUtf8());
    const QUrl parsed = QUrl::fromUserInput(text);
    if (!parsed.isValid())
        LOG_DEBUG() << QStringLiteral("Invalid URL: %1: %2").arg(downloadUrl, parsed.errorString());
    return parsed;
}

QString DownloadTool::plainFileName(const QUrl &url)
{
    QString name = url.fileName(QUrl::FullyDecoded);
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    for (const QChar c : qAsConst(name))
        if (c.category() == QChar::Other_Control)
            return {};
    return name;
}

QString DownloadTool::refusedRedirect(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("redirect to %1 refused").arg(to.toString());
    if (from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"))
        return QStringLiteral("redirect from https to %1 refused").arg(to.toString());
    return {};
}

void DownloadTool::failLater(const QString &told)
{
    m_failure = told;
    QTimer::singleShot(0, this, [this] { emit sigDownloadFinished(false); });
}

void DownloadTool::startDownload(const QString &downloadUrl, QString savePath)
{
    m_failure.clear();
    const QUrl newUrl = prepareUrl(downloadUrl);
    if (!newUrl.isValid()) {
        failLater(tr("下载地址无效：\n%1").arg(downloadUrl));
        return;
    }
    QString fileName = newUrl.fileName(QUrl::FullyDecoded);
    if (!fileName.isEmpty()) {
        fileName = plainFileName(newUrl);
        if (fileName.isEmpty()) {
            LOG_DEBUG() << QStringLiteral("Download failed: no usable file name in %1.").arg(downloadUrl);
            failLater(tr("下载地址中没有可用的文件名：\n%1").arg(downloadUrl));
            return;
        }
    } else {
        fileName = defaultFileName;
    }
    if (savePath.isEmpty())
        savePath = QCoreApplication::applicationDirPath() + QStringLiteral("/tmp");
    if (!QFileInfo(savePath).isDir())
        QDir().mkpath(savePath);
    startInto(newUrl, savePath + QLatin1Char('/') + fileName);
}

void DownloadTool::startDownloadFile(const QString &downloadUrl, QString strSaveFile)
{
    m_failure.clear();
    const QUrl newUrl = prepareUrl(downloadUrl);
    if (!newUrl.isValid()) {
        failLater(tr("下载地址无效：\n%1").arg(downloadUrl));
        return;
    }
    const QString dir = QFileInfo(strSaveFile).absolutePath();
    if (!QFileInfo(dir).isDir())
        QDir().mkpath(dir);
    startInto(newUrl, strSaveFile);
}

void DownloadTool::startInto(const QUrl &newUrl, const QString &target)
{
    // A download still in flight would write into the new file: it is dropped silently.
    if (reply && reply->isRunning()) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (QFileInfo::exists(target))
        QFile::remove(target);
    m_target = target;
    file = openFileForWrite(target);
    if (!file) {
        failLater(tr("无法写入文件：\n%1").arg(QDir::toNativeSeparators(target)));
        return;
    }
    m_iRedirects = 0;
    startRequest(newUrl);
}

std::unique_ptr<QFile> DownloadTool::openFileForWrite(const QString &fileName)
{
    std::unique_ptr<QFile> f(new QFile(fileName));
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOG_DEBUG() << QStringLiteral("Unable to save the file %1: %2.")
                           .arg(QDir::toNativeSeparators(fileName), f->errorString());
        return nullptr;
    }
    return f;
}

void DownloadTool::startRequest(const QUrl &requestedUrl)
{
    url = requestedUrl;
    httpRequestAborted = false;
    m_bWriteFailed = false;
    m_bStalled = false;
    QNetworkRequest request(url);
    // Redirects are followed here, one request at a time, so that each is bounded and checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = sendGet(request);
    // The network thread holds at most about this much for us: a GUI thread that falls behind
    // slows the transfer down instead of gathering the body in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    // A silent transfer is bounded by a timer of our own on this thread, restarted by every byte.
    if (m_iStallTimeoutMs > 0)
        m_stallTimer.start(m_iStallTimeoutMs);
    else
        m_stallTimer.stop();
    connect(reply, &QNetworkReply::finished, this, &DownloadTool::httpFinished);
    connect(reply, &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
    LOG_DEBUG() << tr("Downloading %1...").arg(url.toString()) + QStringLiteral(" (stall limit %1 ms)").arg(m_iStallTimeoutMs);
}

QNetworkReply *DownloadTool::sendGet(const QNetworkRequest &request) { return qnam.get(request); }

void DownloadTool::cancelDownload()
{
    m_stallTimer.stop();
    httpRequestAborted = true;
    if (reply)
        reply->abort();
}

void DownloadTool::transferStalled()
{
    if (!reply || !reply->isRunning()) {
        LOG_DEBUG() << "stall limit reached after the transfer had ended";
        return;
    }
    LOG_DEBUG() << QStringLiteral("no data for %1 ms: the transfer is ended").arg(m_iStallTimeoutMs);
    m_bStalled = true;
    QNetworkReply *stalled = reply;
    stalled->abort();
    if (reply != stalled)
        return; // the abort finished it: httpFinished has told the end
    // The reply did not finish on its abort: the download ends here all the same, and the
    // reply can no longer reach this downloader.
    LOG_DEBUG() << "the ended transfer did not finish; the download is failed without it";
    stalled->disconnect(this);
    stalled->deleteLater();
    reply = nullptr;
    fail(endReason(QString()), endText(nullptr));
}

QString DownloadTool::endReason(const QString &transportError) const
{
    if (m_bWriteFailed)
        return QStringLiteral("the file could not be written");
    if (m_bStalled)
        return QStringLiteral("no data came for %1 ms").arg(m_iStallTimeoutMs);
    return transportError;
}

QString DownloadTool::endText(const QNetworkReply *ended) const
{
    if (m_bWriteFailed)
        return tr("无法写入文件：\n%1").arg(QDir::toNativeSeparators(m_target));
    if (m_bStalled)
        return tr("服务器%1秒没有发送数据：\n%2").arg(QString::number(m_iStallTimeoutMs / 1000.0, 'g', 3), url.toString());
    if (!ended)
        return QString();
    const QVariant status = ended->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400)
        return tr("服务器答复HTTP %1 %2：\n%3")
            .arg(status.toInt())
            .arg(ended->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), url.toString());
    switch (ended->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return tr("无法连接服务器%1：%2").arg(url.authority(), ended->errorString());
    default:
        return tr("下载中断：%1").arg(ended->errorString());
    }
}

void DownloadTool::fail(const QString &why, const QString &told)
{
    m_failure = told;
    if (file) {
        const QString name = file->fileName();
        file->close();
        file.reset();
        QFile::remove(name);
    }
    LOG_DEBUG() << QStringLiteral("Download failed: %1.").arg(why);
    emit sigDownloadFinished(false);
}

void DownloadTool::httpReadyRead()
{
    if (m_stallTimer.isActive())
        m_stallTimer.start();
    if (m_bWriteFailed || !reply)
        return;
    if (!file) {
        LOG_DEBUG() << "fail (((((((((((((";
        return;
    }
    // In pieces through one buffer: what waits costs the same per byte however much it is and
    // needs no new memory, so a download that fell behind catches up; each piece taken lets the
    // network thread go on.
    if (m_piece.isEmpty())
        m_piece.resize(kPieceBytes);
    for (;;) {
        const qint64 n = reply->read(m_piece.data(), m_piece.size());
        if (n <= 0)
            return;
        if (file->write(m_piece.constData(), n) != n) {
            // A short file must never pass for a whole one.
            m_bWriteFailed = true;
            LOG_DEBUG() << "Download failed: " << file->errorString() << ".";
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
    }
}

void DownloadTool::networkReplyProgress(qint64 bytesRead, qint64 totalBytes)
{
    const qreal progress = qreal(bytesRead) / qreal(totalBytes);
    emit sigProgress(bytesRead, totalBytes, progress);
    LOG_DEBUG() << QString::number(progress * 100, 'f', 2) << "%    " << bytesRead / (1024 * 1024) << "MB"
                << "/" << totalBytes / (1024 * 1024) << "MB";
}

void DownloadTool::httpFinished()
{
    QNetworkReply *finished = qobject_cast<QNetworkReply *>(sender());
    if (!finished)
        return;
    // Finished replies are freed at once: a downloader retried for hours keeps none.
    finished->deleteLater();
    if (finished != reply)
        return; // one this downloader has left already
    reply = nullptr;
    m_stallTimer.stop();
    QFileInfo fi;
    if (file) {
        fi.setFile(file->fileName());
        file->close();
        file.reset();
    }
    if (httpRequestAborted)
        return;

    if (finished->error() != QNetworkReply::NoError || m_bWriteFailed) {
        QFile::remove(fi.absoluteFilePath());
        fail(endReason(finished->errorString()), endText(finished));
        return;
    }

    const QVariant redirectionTarget = finished->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (redirectionTarget.isNull()) {
        const qint64 size = fi.size(); // the receiver may move the file on at once
        emit sigDownloadFinished(true);
        LOG_DEBUG() << tr("Downloaded %1 bytes to %2 in %3")
                           .arg(size)
                           .arg(fi.fileName(), QDir::toNativeSeparators(fi.absolutePath()));
        LOG_DEBUG() << "Finished";
        return;
    }

    const QUrl redirectedUrl = url.resolved(redirectionTarget.toUrl());
    QString refused;
    if (++m_iRedirects > m_iMaxRedirects)
        refused = QStringLiteral("more than %1 redirects").arg(m_iMaxRedirects);
    else
        refused = refusedRedirect(url, redirectedUrl);
    if (refused.isEmpty()) {
        file = openFileForWrite(fi.absoluteFilePath());
        if (file) {
            startRequest(redirectedUrl);
            return;
        }
        refused = QStringLiteral("cannot reopen the target");
    }
    QFile::remove(fi.absoluteFilePath());
    LOG_DEBUG() << QStringLiteral("Download failed: %1.").arg(refused);
    m_failure = tr("服务器的转向未被跟随：%1").arg(refused);
    emit sigDownloadFinished(false);
}
