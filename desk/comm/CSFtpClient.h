#pragma once
// The SFTP client of PraxaDesk: one SSH connection to the controller with one SFTP channel,
// carrying out queued file jobs strictly one at a time, in queue order. Callers tell their jobs
// apart by their own job id, which every signal about a job carries. Every job ends with
// signalFinishedJob, also when the connection fails, breaks or closes or the channel fails:
// then the running job and every waiting one end with bOk false.
#include "SftpChannel.h"
#include "SshConnection.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

class QTimer;

struct SFtpConnectParam {
    QString strHost;
    quint16 iPort = 22;
    QString strUserName;
    QString strPwd;
    int iTimeoutSeconds = 10;
    // SHA256 fingerprint of the accepted host key; empty: QSsh::HostKeys::accepted().
    QString strHostKey;
};
Q_DECLARE_METATYPE(SFtpConnectParam)

enum SFtpOption {
    OPT_UPLOAD = 0,
    OPT_DOWNLOAD = 1,
    OPT_UPLOADDIR = 2,
    OPT_REMOVEFILE = 3,
    OPT_LISTDIR = 4,
};

struct SFtpOptFile {
    QString strLocalPath;  // upload, download and folder upload
    QString strRemotePath; // remote file, target file, target parent folder, file to remove, folder to list
    SFtpOption opt = OPT_UPLOAD;
    qint64 id = 0;         // the caller's, passed back unchanged
};

class CSFtpClient : public QObject {
    Q_OBJECT

public:
    explicit CSFtpClient(QObject *parent = nullptr);
    ~CSFtpClient() override;

    // May be called from any thread; the work happens on the client's thread.
    void connectHost(const SFtpConnectParam &prm);
    void disconnectHost();
    // Queues a job and returns at once; jobs queued before the connection is up wait for it.
    // Without a connection that is up or coming up (none asked for, or it failed or closed)
    // the job ends at once (bOk false, the reason the connection is down).
    void ssh(SFtpOptFile opt);

signals:
    void signalConnectHost(SFtpConnectParam prm);
    void signalDisConnectHost();
    // One batch of entries of a running listing (job 0 when the job is unknown).
    void signalOnChannelFileInfoAvailableFinish(qint64 job, const QList<QSsh::SftpFileInfo> &fileInfoList);
    // A job ended or could not be started; for listings, every entry gathered.
    void signalFinishedJob(qint64 id, const QList<QSsh::SftpFileInfo> &fileInfoList, bool bOk, QString strErrMsg);
    void signalConnected();
    void signalDisconnected();
    void signalConnectError(QString strErr);
    void signalBeginJob(qint64 id);

private slots:
    void slotConnectHost(SFtpConnectParam prm);
    void slotDisConnectHost();
    void onConnected();
    void onDisConnected();
    void onConnectionError(QSsh::SshError error);
    void onChannelInitialized();
    void onChannelError(const QString &strErrMsg);
    void onChannelFinished(QSsh::SftpJobId job, const QString &err);
    void onChannelClosed();
    void slotOnChannelFileInfoAvailable(QSsh::SftpJobId job, const QList<QSsh::SftpFileInfo> &fileInfoList);
    void slotSSH();

private:
    // Ends every waiting job with a failure.
    void failQueued(const QString &reason);
    void setDownReason(const QString &reason);

    QPointer<QSsh::SshConnection> m_pSshConnection;
    QSharedPointer<QSsh::SftpChannel> m_channel;
    QList<SFtpOptFile> m_ftpFileOperate;
    QTimer *m_pTimer = nullptr;
    bool m_bIsBusy = false;
    QHash<QSsh::SftpJobId, qint64> m_cacheJobId;
    QMutex m_mtx;
    QList<QSsh::SftpFileInfo> m_fileInfoList;
    bool m_bConnectionUp = false;
    // Why no connection is up or coming; empty while one is (guarded by m_mtx).
    QString m_strDownReason = QStringLiteral("no SSH connection");
};
