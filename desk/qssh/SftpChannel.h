#pragma once
// An SFTP session on an SshConnection. Jobs run one after the other in the order given; each
// ends with finished(job, error text), an empty text meaning success.
#include <QFileDevice>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace QSsh {

class SshConnection;

typedef quint32 SftpJobId;
constexpr SftpJobId SftpInvalidJob = 0;

enum SftpOverwriteMode {
    SftpOverwriteExisting, // replace an existing target
    SftpSkipExisting,      // fail when the target exists
};

enum SftpFileType { FileTypeRegular, FileTypeDirectory, FileTypeOther, FileTypeUnknown };

class SftpFileInfo {
public:
    QString name;
    SftpFileType type = FileTypeUnknown;
    quint64 size = 0;
    QFileDevice::Permissions permissions;
    bool sizeValid = false;
    bool permissionsValid = false;
};

class SftpChannel : public QObject {
    Q_OBJECT

public:
    enum State { Uninitialized, Initializing, Initialized, Closing, Closed };

    ~SftpChannel() override;

    State state() const { return m_state; }

    // Uninitialized -> Initializing; then initialized() or channelError().
    void initialize();
    // Jobs given before still run; closed() follows.
    void closeChannel();

    // Each returns the job's id, or SftpInvalidJob when the channel is not initialised or the
    // local side is unusable (missing file or folder, target folder missing).
    SftpJobId uploadFile(const QString &localFilePath, const QString &remoteFilePath, SftpOverwriteMode mode);
    // The local file is replaced only when the whole file has arrived.
    SftpJobId downloadFile(const QString &remoteFilePath, const QString &localFilePath, SftpOverwriteMode mode);
    // Copies the folder localDirPath into remoteParentDirPath (as remoteParentDirPath/NAME);
    // folders that exist already are used as they are.
    SftpJobId uploadDir(const QString &localDirPath, const QString &remoteParentDirPath);
    SftpJobId removeFile(const QString &filePath);
    // The entries ("." and ".." left out) arrive in fileInfoAvailable batches before finished.
    SftpJobId listDirectory(const QString &dirPath);

signals:
    void initialized();
    void channelError(const QString &reason);
    void closed();
    void finished(QSsh::SftpJobId job, const QString &error = QString());
    void fileInfoAvailable(QSsh::SftpJobId job, const QList<QSsh::SftpFileInfo> &fileInfoList);

private:
    friend class SshConnection;
    SftpChannel(SshConnection *connection, int key);
    SftpJobId startJob(int kind, const QString &localPath, const QString &remotePath, SftpOverwriteMode mode);
    void jobDone(SftpJobId job, const QString &error);
    void batch(SftpJobId job, const QList<SftpFileInfo> &entries);
    // The connection ended: every job still running fails with reason, then closed().
    void connectionClosed(const QString &reason);
    void postChannelError(const QString &reason);
    void detach();

    QPointer<SshConnection> m_connection;
    int m_key;
    State m_state = Uninitialized;
    SftpJobId m_nextJob = 1;
    QList<SftpJobId> m_pending; // in start order
};

} // namespace QSsh

Q_DECLARE_METATYPE(QSsh::SftpFileInfo)
