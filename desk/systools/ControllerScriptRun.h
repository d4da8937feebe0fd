#pragma once
// Runs a script of the controller script archive with /bin/sh, in the script's folder, as a
// child process bounded in time, and tells once whether it ran to a clean end (exit code 0,
// not ended by the limit).
#include <QObject>
#include <QProcess>
#include <QStringList>

class QTimer;

// A child that leads a process group of its own, so that its children can be ended with it.
class GroupLeaderProcess : public QProcess {
public:
    using QProcess::QProcess;
    // Ends the child and every process of its group.
    void killGroup();

protected:
    void setupChildProcess() override;
};

class ControllerScriptRun : public QObject {
    Q_OBJECT

public:
    // script: a regular file; args follow its name on the command line.
    ControllerScriptRun(const QString &script, const QStringList &args, QObject *parent);
    ~ControllerScriptRun() override;

    // Written to the script's standard input when it starts, which then sees its end.
    void setInput(const QByteArray &input) { m_input = input; }
    void start();
    // The last line the script wrote (output or errors); a failed script says there why.
    QString lastLine() const { return m_lastLine; }

    // Longest run of a script before it is ended (10 minutes; tests shorten it).
    static int timeLimitMs();
    static void setTimeLimitMs(int ms);

signals:
    void finished(bool ok);

private:
    void end(bool ok);

    GroupLeaderProcess m_process;
    QByteArray m_input;
    QString m_lastLine;
    QTimer *m_limit;
    bool m_limitHit = false;
    bool m_ended = false;
};
