#pragma once
// Downloads one file over HTTP into a local file, writing the body as it arrives, following
// redirects, reporting progress, and ending with one sigDownloadFinished that says whether the
// file is complete. One download at a time per downloader.
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

class DownloadTool : public QObject {
    Q_OBJECT

public:
    explicit DownloadTool(QObject *parent = nullptr);
    ~DownloadTool() override;

    // Into the folder savePath (the program folder's "tmp" when empty) under the URL's file name.
    void startDownload(const QString &downloadUrl, QString savePath);
    // Into the file strSaveFile.
    void startDownloadFile(const QString &downloadUrl, QString strSaveFile);
    // Stops the download in flight; the file keeps what arrived and no signal follows.
    void cancelDownload();
    // Why the last download failed, in words for the user (translated); empty while one runs
    // and after one that succeeded.
    QString failure() const { return m_failure; }

    // A transfer that receives nothing for this long fails (0: no limit). Read at each request.
    int m_iStallTimeoutMs = 30000;
    // Redirects followed for one download at most.
    int m_iMaxRedirects = 10;

    // Sets glibc's allocator where it settles by itself only once a large block has been freed:
    // until then it gives the heap's free top back to the system from 128 KiB on and maps every
    // larger block afresh, so the first large download of a process faults its pages in again
    // and again (tens of microseconds each in a virtual machine). Called once at start-up.
    static void settleProcessMemory();

    // Why a redirect from `from` to `to` is not followed (empty: it is): only http and https,
    // never from https down to http.
    static QString refusedRedirect(const QUrl &from, const QUrl &to);
    // The file name a URL gives: the last part of its decoded path, cut after its last "/" or
    // "\"; empty for "." and "..", a name with control characters, or no name at all.
    static QString plainFileName(const QUrl &url);

signals:
    void sigProgress(qint64 bytesRead, qint64 totalBytes, qreal progress);
    void sigDownloadFinished(bool ok);

protected:
    // Sends the GET of one request of the download.
    virtual QNetworkReply *sendGet(const QNetworkRequest &request);

private slots:
    void httpFinished();
    void httpReadyRead();
    void networkReplyProgress(qint64 bytesRead, qint64 totalBytes);
    void transferStalled();

private:
    void startRequest(const QUrl &requestedUrl);
    std::unique_ptr<QFile> openFileForWrite(const QString &fileName);
    QUrl prepareUrl(const QString &downloadUrl);
    void startInto(const QUrl &url, const QString &target);
    // A download that cannot start or go on still ends with sigDownloadFinished(false); told is
    // what the user is told.
    void failLater(const QString &told);
    // Ends the download in flight as failed: the file is removed, the reason logged.
    void fail(const QString &why, const QString &told);
    // Why the transfer in flight ended: our own write failure or stall limit, else the transport's text.
    QString endReason(const QString &transportError) const;
    // The same for the user, from the ended reply (none: the transfer was left without one).
    QString endText(const QNetworkReply *ended) const;

    const QString defaultFileName = QStringLiteral("tmp");
    QUrl url;
    QNetworkAccessManager qnam;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QFile> file;
    bool httpRequestAborted = false;
    bool m_bWriteFailed = false;
    // Restarted by every byte that arrives; ends a transfer that stalls.
    QTimer m_stallTimer;
    bool m_bStalled = false;
    int m_iRedirects = 0;
    QString m_target;
    QString m_failure;
    // What the network thread may hold for this downloader, and the piece it is taken in.
    static constexpr qint64 kReadBufferBytes = 4 << 20;
    static constexpr int kPieceBytes = 256 << 10;
    QByteArray m_piece;
};
