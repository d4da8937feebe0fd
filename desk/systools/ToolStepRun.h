#pragma once
// The steps of a system tool that moves files, run one after another: shell commands on the
// controller (plink), copies from and to it (pscp), uploads of big files over SFTP, steps on the
// GUI thread and steps on a thread of the pool. A step that fails ends the run: the steps after it are skipped, except
// the clean-up steps, which run all the same. Every run ends with one finished signal. The first
// step that fails leaves its cause: what the step was doing and why it failed.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class PlinkCmd;

class ToolStepRun : public QObject {
    Q_OBJECT

public:
    // Normal steps run while nothing failed; Always steps run in any case (clean-up); OnFailure
    // steps only after a failure.
    enum class When { Normal, Always, OnFailure };

    // Talks to ip with the programs below the program folder (or on the PATH).
    ToolStepRun(const QString &ip, QObject *parent);
    ~ToolStepRun() override;

    void remote(const QString &command, When when = When::Normal);
    void download(const QString &remotePath, const QString &localPath, When when = When::Normal);
    void upload(const QString &localFile, const QString &remoteFolder, When when = When::Normal);
    // One file to remoteFile over an SFTP connection of the step's own, in large sequential
    // writes. pscp's many small writes in flight make the controller's OpenSSH copy its growing
    // input buffer at every one of them: a big file goes up tens of times slower than it comes
    // down.
    void sftpUpload(const QString &localFile, const QString &remoteFile, When when = When::Normal);
    // A step on the PC: false fails the run, with why set to a short cause for the user.
    using Work = std::function<bool(QString &why)>;
    // Runs on the GUI thread.
    void local(Work step, When when = When::Normal);
    // Runs on a thread of the global pool: it must touch no widget and nothing the GUI thread
    // changes meanwhile.
    void background(Work step, When when = When::Normal);
    // What the step added last does, for its failure: a translated text with %1 for the cause
    // ("The controller could not pack the project: %1").
    void describe(const QString &what);

    // Starts the first step; returns at once.
    void start();
    bool failed() const { return m_failed; }
    // The cause of the first failed step for the user, described by the step; empty while none
    // failed.
    QString failure() const { return m_failure; }
    // The runner of the programs (limits may be changed before start).
    PlinkCmd *programs() const { return m_programs; }

signals:
    // Each portion of a program's output.
    void output(const QString &text);
    void finished(bool ok);

private:
    enum class Kind { Remote, Download, Upload, SftpUpload, Local, Background };
    struct Step {
        Kind kind;
        When when;
        QString a, b;
        Work work;
        QString what;
    };
    void add(Step step);
    void next();
    void stepEnded(bool ok, const QString &why = QString());
    // Why the running program step failed, as the program said it.
    QString programFailure() const;
    void startSftpUpload(const Step &step);

    PlinkCmd *m_programs;
    QString m_ip;
    QList<Step> m_steps;
    int m_next = 0;
    int m_running = -1;
    bool m_failed = false;
    QString m_failure;
};
