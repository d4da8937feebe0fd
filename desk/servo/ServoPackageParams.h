#pragma once
// The servo parameters of the chosen upgrade package on the upgrade page: the check of the
// drives' key parameters against the package's joint files (automatic when a package is
// chosen, and behind the card's check button), and the overwrite of every writable parameter
// with the package's values. GUI thread only; every wait keeps the event loop running in
// slices of at most 100 ms and ends when the chosen package changes (the connection ended).
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>

class FormServoParamButton;
class FormServoUpdateComfirm;
class QWidget;
class VelmoProtocol;

class ServoPackageParams : public QObject {
    Q_OBJECT

public:
    // The chosen package as (family, version); empty when none is chosen.
    using ChosenPackage = std::function<QPair<QString, QString>()>;

    // checking and servoParameterPath are the window's busy mark and the package's servo CSV
    // folder; both outlive this object.
    ServoPackageParams(QWidget *window, VelmoProtocol *protocol, FormServoParamButton *card, ChosenPackage chosen,
                       bool &checking, QString &servoParameterPath, QObject *parent = nullptr);

    // The key-parameter check. True when every joint was read and compared; bNeedUpdate is set
    // and the differing joints appended when a joint differs. arrJointCSVFile (7 entries)
    // receives the joint files found. bShowTips: failures about the package, the script and
    // the controller are shown too (file content failures always).
    bool check(bool &bNeedUpdate, QList<int> &bJointNotEqual, QString *arrJointCSVFile, bool bShowTips);
    // The automatic check after a package was chosen (hasPackage) or the page was reset.
    void automaticCheck(bool hasPackage);
    // The card's check button.
    void manualCheck();
    // Whether the desk shows or follows an upgrade run on the controller: no check starts then,
    // and a check that reads ends at its next step once one shows (the card says why).
    void setRunShown(std::function<bool()> runShown) { m_runShown = std::move(runShown); }
    // Ends a check that reads at its next step, saying that an upgrade starts; the caller goes on
    // once the busy mark (checking) is false.
    void stopCheckForRun();
    // The card's overwrite button: the servo version gate, then the confirmation.
    void overwrite();
    // Writes every writable parameter of the joint files (names in arrJointCSVFile) to the
    // drives with its own progress dialog; true when the controller accepted every one. It stops
    // before its next batch once an upgrade shows or the service names one (or does not answer),
    // saying what was written.
    bool allWrite(const QString *arrJointCSVFile);

    // "机器本体的J2、J5伺服参数与升级包的不一致" for the joints 2 and 5.
    static QString jointListText(const QList<int> &joints);
    // Overwrites that began writing and did not end with every parameter accepted, by controller
    // (kept beside the program across runs).
    static QString unfinishedOverwritesFile();
    static QString unfinishedText();
    // The question of the confirmation.
    static QString overwriteQuestion(const QString &controllerName, const QString &packageControl,
                                     const QString &packageServo);
    // What the card says of a check that an upgrade ended, and of one not begun during a run.
    static QString stoppedForRunText();
    static QString notDuringRunText();
    // What an overwrite that stopped for a run wrote: the joints whose every parameter was
    // written; of joint (0: none) jointWritten parameters written and jointLeft, from firstLeft
    // on, not; the joints not written; the parameters the controller refused.
    static QString stoppedWriteText(const QStringList &written, int joint, int jointWritten, int jointLeft,
                                    const QString &firstLeft, const QStringList &notWritten, const QString &refused);
    // What a check that lost the control service while it read joint lostAt (of axes) tells:
    // the joints read, those that differ (joints) and those that agree, then the joints not read.
    static QString lostCheckText(int lostAt, int axes, const QList<int> &joints);

private:
    // How the last check ended.
    enum class CheckEnd { Compared, NoPackage, Failed, ServiceLost, RunGoesOn, StoppedForRun };

    // package: the one the question named.
    void confirmed(FormServoUpdateComfirm *dialog, const QPair<QString, QString> &package);
    // The card after a check that did not compare every joint: idle when no package was chosen
    // (nothing was read) or none is chosen any more, what was read when the control service was
    // lost, else the failure.
    void showCheckFailed(bool needUpdate, const QList<int> &joints);
    // A partly written drive differs from the package where the key parameters cannot show it:
    // the connected controller's last overwrite that did not complete is remembered until one does.
    bool overwriteUnfinished() const;
    void setOverwriteUnfinished(bool unfinished);
    // The outcome of a completed check: an unfinished overwrite needs the update too.
    QString checkMessage(bool &needUpdate, const QList<int> &joints) const;
    void warn(const QString &text) const;
    // Waits ms in slices of at most 100 ms; false when the package was no longer chosen, or with
    // untilARun when the check is to end for a run.
    bool waitWhileChosen(int ms, const QPair<QString, QString> &package, bool untilARun = false) const;
    // A check that reads is to end: an upgrade shows or is about to start.
    bool runBegins() const;

    QWidget *m_window;
    VelmoProtocol *m_protocol;
    FormServoParamButton *m_card;
    ChosenPackage m_chosen;
    bool &m_checking;
    QString &m_servoParameterPath;
    bool m_writing = false;
    std::function<bool()> m_runShown;
    bool m_stopForRun = false;
    CheckEnd m_checkEnd = CheckEnd::Compared;
    // The lost control service's text of the last check (lostCheckText).
    QString m_lostCheckText;
    // The same record in memory, for when the file cannot be written.
    QSet<QString> m_unfinished;
};
