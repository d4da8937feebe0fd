#pragma once
// An SSH connection with password login over libssh. Every call returns at once; the outcome
// arrives as a signal on the connection's thread. The server must show the one host key the
// parameters name; any other key, or none named, refuses the connection before the password
// is sent.
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace QSsh {

class SftpChannel;
namespace Internal {
class SshWorker;
}

enum SshError {
    SshNoError,
    SshSocketError,
    SshTimeoutError,
    SshProtocolError,
    SshHostKeyError,
    SshAuthenticationError,
    SshClosedByServerError,
    SshInternalError,
};

class SshConnectionParameters {
public:
    enum AuthenticationType { AuthenticationTypePassword };

    QString host;
    quint16 port = 22;
    QString userName;
    QString password;
    // Seconds; bounds connecting and every wait for the server (values not above 0: 10 s).
    int timeout = 10;
    AuthenticationType authenticationType = AuthenticationTypePassword;
    // SHA256 fingerprint of the accepted host key ("SHA256:...").
    QString hostKeyFingerprint;
};

class SshConnection : public QObject {
    Q_OBJECT

public:
    enum State { Unconnected, Connecting, Connected };

    explicit SshConnection(const SshConnectionParameters &params, QObject *parent = nullptr);
    ~SshConnection() override;

    // Unconnected -> Connecting; then connected() or error().
    void connectToHost();
    // Ends the connection at once: jobs in flight end with an error, channels close, and
    // disconnected() follows when the connection was up.
    void disconnectFromHost();

    State state() const { return m_state; }
    SshError errorState() const { return m_error; }
    QString errorString() const { return m_errorString; }
    const SshConnectionParameters &connectionParameters() const { return m_params; }

    // A channel on this connection; initialise it once connected.
    QSharedPointer<SftpChannel> createSftpChannel();

signals:
    void connected();
    void disconnected();
    void error(QSsh::SshError error);

private:
    friend class SftpChannel;
    // For the channels: runs task on the session's thread; false when not connected.
    bool runOnWorker(std::function<void(Internal::SshWorker &)> task);
    void forgetChannel(int key);
    SftpChannel *channel(int key) const;
    void lose(SshError error, const QString &text);
    void closeChannels(const QString &reason);
    void checkStall();

    SshConnectionParameters m_params;
    State m_state = Unconnected;
    SshError m_error = SshNoError;
    QString m_errorString;
    std::unique_ptr<Internal::SshWorker> m_worker;
    std::vector<std::unique_ptr<Internal::SshWorker>> m_retired;
    QHash<int, QPointer<SftpChannel>> m_channels;
    int m_nextChannelKey = 1;
    QTimer m_watchdog;
};

} // namespace QSsh

Q_DECLARE_METATYPE(QSsh::SshError)
