#pragma once
// Runs PuTTY's plink (one shell command on the controller) and pscp (copies to and from the
// controller) as child processes and turns their output and their ends into signals. Every
// call returns at once and ends with exactly one finished signal that says whether it
// succeeded: every program of the call ran and exited 0, none was ended by a limit. The
// password reaches the programs in a file readable only by us, never on a command line; the
// programs accept only the controller's accepted host key; every program is ended when it
// shows no sign of life (no output, no byte moved on its connection) for m_iIdleTimeoutMs or
// runs longer than m_iTotalTimeoutMs.
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class PlinkCmd : public QObject {
    Q_OBJECT

public:
    explicit PlinkCmd(QObject *parent = nullptr);
    ~PlinkCmd() override;

    // Runs cmd with the controller's shell (one plink program).
    void execCmd(QString cmd);
    // For each pair with files: one pscp program copying them (folders recursively) into the
    // remote folder.
    void execUploadFile(QList<QPair<QStringList, QString>> allFiles);
    // For each pair (remote path, local path) with both set: one pscp program copying the
    // remote file or folder (recursively) to the local path.
    void execDownloadFile(QList<QPair<QString, QString>> allFiles);
    // Ends every running program at once; the calls they belong to tell nothing more.
    void kill();

    // The programs shipped in tool/plink below appDir, else those on the PATH.
    static QString findPlink(const QString &appDir);
    static QString findPscp(const QString &appDir);

    // Programs started and not yet ended or killed.
    int processCount() const { return m_lstProcess.size(); }
    // What the latest program that failed was doing and why it failed, as its own last error
    // line tells (a copy names its files unless that line does): "kernel0804.tar.gz ->
    // /tmp/tUpdate/kernel/: FATAL ERROR: Connection refused". Empty when none failed yet.
    QString lastFailure() const { return m_strLastFailure; }

    // Read by each call when it starts.
    QString m_strUser;
    QString m_strPwd;
    QString m_strIp;
    QString m_strPlink;
    QString m_strPscp;
    // SHA256 fingerprint of the controller's accepted host key; empty: QSsh::HostKeys::accepted()
    // when the call starts. A call without a key fails.
    QString m_strHostKey;
    // A program with no output on either channel and no byte moved on its connection for this
    // long is ended (the call fails).
    int m_iIdleTimeoutMs = 60000;
    // A program running longer than this is ended (the call fails).
    int m_iTotalTimeoutMs;

signals:
    void signalRead(QString str);
    void signalFinishedCmd(bool bOk);
    void signalFinishedUploadFile(bool bOk);
    void signalFinishedDownloadFile(bool bOk);
    void signalDownloadFileProgress(QString strText);

private:
    enum class Kind { Cmd, Upload, Download };
    struct Call;
    using CallPtr = QSharedPointer<Call>;

    CallPtr newCall(Kind kind);
    // Creates and starts the call's programs (one per argument tail).
    void launch(const CallPtr &call, const QList<QStringList> &tails);
    void start(const CallPtr &call, QProcess *process);
    void ended(const CallPtr &call, QProcess *process, int exitCode, QProcess::ExitStatus exitStatus, bool ok);
    void readOutput(const CallPtr &call, QProcess *process);
    // The idle limit starts again from now; trafficMoved tells whether bytes moved since.
    static void restartIdle(QProcess *process);
    static bool trafficMoved(QProcess *process);
    static const char *callName(Kind kind);

    QSet<QProcess *> m_lstProcess;
    QString m_strLastFailure;
};
