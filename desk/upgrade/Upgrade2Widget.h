#pragma once
// The one-key upgrade window: an overlay over the whole main window with a progress ring, an
// overall status line, one row per stage or component, a warning line and five buttons. The
// start steps report the download, disk-check and kernel stages to it; the status poll hands
// it each status list, from which it decides rows, retries, the version gates and the end,
// and it reports the end and the retries by its signals. GUI thread only.
#include "UIBaseWidget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class PowerOffRestartDialog;
class QLabel;
class RoundProgressBar;
class Ui_Upgrade2Widget;

// The boost board's row is in use: the update script shows the boost board.
bool isShowBoostBoard();

class Upgrade2Widget : public UIBaseWidget {
    Q_OBJECT

public:
    explicit Upgrade2Widget(QWidget *parent);
    ~Upgrade2Widget() override;

    // A new run: rows in their order and visibility, titles, ring, counters and buttons reset.
    void initStatus();
    void setCabinetType();
    void setErrorCode(int code);
    // One poll result: the folded status list, or the outage of a poll without reply.
    void setUpgradeStatus(QList<int> list, bool bIsOutage);

    // Row setters: status 0 title, 1 running, 2 done, < 0 failed; each returns the status.
    void setDownloadFirmwareStatus(int status, QString text);
    void setDiskCheckStatus(int status, QString text);
    int setTerminalStatus(int status, QString text);
    int setServoStatus(int status, QString text);
    int setSafeIOStatus(int status, QString text);
    int setMainControlStatus(int status, QString text);
    int setIOFirmwareStatus(int status, QString text);
    int setBoostStatus(int status, QString text);
    int setFeedbackStatus(int status, QString text);
    int setUnIOStatus(int status, QString text);
    // The kernel line under the ring.
    void setDiskUpdateStatus(int status, QString text);
    // A run the client ended before the controller worked on it (kernel update failed, start
    // refused): failed ring and overall line, the reason in the warning line, close and export.
    void setRunStopped(const QString &overall, const QString &reason);
    // The package download's bytes so far: the ring's first step fills with them while the
    // download row runs.
    void setDownloadProgress(qint64 done, qint64 total);
    // The package came whole but the controller was lost meanwhile: the download row done,
    // the run stopped with the package kept for the next connection.
    void setControllerLost();
    // A run this desk did not start (found on connecting): its package was staged and its disk
    // checked before; the rows follow it and its end, but nothing is asked of the service for
    // it. No retry is announced, and a failed row offers close and the log export only.
    // initStatus ends the mode.
    void watchRun();
    bool isWatching() const { return m_watching; }
    // While watching: whether the service still runs the run. A failure it reports is passed
    // over while the run goes on and ends the window's run once it has ended.
    void setRunGoesOn(bool goesOn) { m_runGoesOn = goesOn; }

    void setIconStatus(QLabel *label, int status);
    void setRoundBarStatus(int status);
    void setRoundBarPauseStatus();
    void setLabelWarningText(QString text);

    int handleServoStatus(QList<int> list);
    bool isCanSingleUpgradeIdx(int idx);
    void initSingleUpgradeIdx(int idx);
    PowerOffRestartDialog *showPowerOffRestartDialog();

    int getIdxFWUniIO() const;
    int getIdxFWMainCtrl() const;
    int getIdxFWFeedback() const;
    int getIdxFWSafeIOB() const;
    int getIdxFWSafeIO() const;
    int getIdxFWJ1() const;
    int getIdxFWJ2() const;
    int getIdxFWJ3() const;
    int getIdxFWJ4() const;
    int getIdxFWJ5() const;
    int getIdxFWJ6() const;
    int getIdxFWJ7() const;
    int getIdxFWTerminal() const;
    int getIdxXMLUniIO() const;
    int getIdxXMLSafeIO() const;
    int getIdxXMLJ1() const;
    int getIdxXMLJ2() const;
    int getIdxXMLJ3() const;
    int getIdxXMLJ4() const;
    int getIdxXMLJ5() const;
    int getIdxXMLJ6() const;
    int getIdxXMLJ7() const;
    int getIdxXMLTerminal() const;

    bool isUpgradeSuccess() const { return m_isUprgadeSuccess; }
    // Shown over the main window with a run that has not ended (no success, failure or stop yet).
    bool isRunGoingOn() const;
    // The event-pumping wait after the universal IO board and after success on TarnBOX
    // (10000 ms; tests shorten it).
    static void setSettleWaitMs(int ms);
    static int settleWaitMs();

signals:
    void signal_interruptUpgradeUpgrade2Widget(bool isInterrupt);
    void signal_upgrade2WidgetFinishUpgrade(int status);
    void singal_upgradeSingle2Count();
    void signal_ExportLogWhenError(int iType);

public slots:
    void onExportLog();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Row;
    // The generic row setter; the named setters differ in texts and in these flags.
    int applyRow(const Row &row, int status, const QString &text);
    void sleep(int ms);
    void applyStatusList(const QList<int> &list);
    // After a whole list: the overall line tells the stage the run is at (a board at work), not
    // the row applied last, so that a window opened mid-run says what one open from its start says.
    void showRunningStage(const QList<int> &list);
    // One component's step: false when the run ended (failure used up its budget).
    bool componentStep(int idx, int (Upgrade2Widget::*setter)(int, QString));
    void allRowsTo(int status);
    void restartByUser();
    void setCardHeight(int extra);
    void showFailureButtons();
    // A run that ended in failure leaves no row running: those still running go back to their
    // title (not upgraded).
    void stopRunningRows();
    // The end of a failed run: no row left running, the main window told.
    void endFailed();

    Ui_Upgrade2Widget *ui;
    bool m_isUprgadeSuccess = false;
    RoundProgressBar *m_roundProgressBar = nullptr;
    QLabel *m_labelPauseIcon = nullptr;
    int m_errorCode = 0;
    QList<int> m_intUpgradeStatusList;
    QHash<int, int> m_checkUpdateFailTimes;
    int m_retryUpdateTimes = 0;
    bool m_applying = false;  // a status list is being applied
    bool m_watching = false;  // a run this desk did not start
    bool m_runGoesOn = true;  // while watching: the service still runs it
    int m_cardMinHeight = 0;  // the card's height in the form
    // The rows that show running, by icon: their text label and title.
    QHash<QLabel *, QPair<QLabel *, const char *>> m_runningRows;
    // The row (by icon) whose state the overall line tells; none after a reset or a stop.
    QLabel *m_captionRow = nullptr;
};
