#pragma once
// PraxaDesk's main window: a frameless top-level window with its own title bar, a left
// navigation and a page stack. It owns every object that talks to the controller or the
// update server, the overlays of the feature pages and the timers of the device search and
// the upgrade progress. GUI thread only.
#include "BaseWidget.h"
#include "Define.h"
#include "SftpChannel.h"
#include "UpdateConfigObject.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ControllerWriteGuard;
class CopyFolderAFiles;
class CSFtpClient;
class DownloadTool;
class FormAbout;
class IsCheckDelegate;
class MyCheckBoxHeader;
class PlinkCmd;
class PowerOffPointParamsWidget;
class ProgressDialog;
class QAction;
class QCloseEvent;
class QLabel;
class QListWidgetItem;
class QMenu;
class QMouseEvent;
class QProcess;
class QPushButton;
class QStandardItemModel;
class QTimer;
class QTranslator;
class ReadAWriteBtnDelegate;
class ServoPackageParams;
class ServoParamsPage;
class SNWriteStatusWidget;
class Ui_MainWidget2;
class Upgrade2Widget;
class VelmoProtocol;
class WidgetFirmwareCheckItem;
class WidgetSystemToolTip;
class ZipDiyManager;
namespace SystemFileTools {
struct Context;
}

// Timing of a communication outage during a one-key upgrade.
struct ExceptionOutage {
    bool bStart = false;
    QElapsedTimer timer;
    static constexpr qint64 deltaTime = 20000;
};

class MainWidget2 : public BaseWidget {
    Q_OBJECT

public:
    explicit MainWidget2(QWidget *parent = nullptr);
    ~MainWidget2() override;

    // The one protocol client of the program.
    VelmoProtocol *GetVelmoProtocol();

    // Loads the alarm table of the downloaded service package into CommonData.
    void readToolParamsToErrorCodes();

    // Runs the operation once the challenge lock is answered (at once when it was answered
    // before in this run, or in the debug environment).
    void runBehindChallengeLock(const std::function<void()> &operation) { openSerialNumberTool(operation); }

    // Controller facts display
    void textClear();
    void showFirmwareAdvanceUI();
    void cabinetTypeInfoShow();
    void showCurrentAndUpgradeFirmware(QLabel *labelTheme, QLabel *labelCurrent, QLabel *labelUpgrade, bool isShow);
    void setStackedWidgetDisable(bool isDisabled, bool is02ServerStarted);
    void setLabelToolTip(QLabel *label, QString text);
    void disableWidgetWhenConnected();

    // Device search
    void searchDeviceDisable(bool disable);

    // Language
    void initLanguage();
    void LangeuageFontChange(bool isEnglish);

    // Upgrade packages and one-key upgrade (entry points used by this window)
    void changeMenuButtonText(QString strText, bool bHasPackage);
    int stringVersionToIntVersion(QString version);
    void searchMenuItems();
    void upgradeAllFirmwareAndXMLs();
    void widget2UpgradeDevice();
    void widget2UpgradeFileCopyToControlFinish(bool ok);
    void readUpgradeVersion(QString parentVersion, QString version);
    void widget2StartServer();
    // One-key upgrade (desk/upgrade/MainWidget2OneKey.cpp)
    bool isCurrentVersionEnableUpgrade();
    void widget2UpgradeFirmwareDowloadFinish(bool ok);
    void widget2StartServerFinish(bool);
    void widget2UpdateDiskKernel();
    void Widget2MainControlUpgrade();
    int upgradeFwAndXmlStatusCheck(int upgradeFWStatus, int upgradeXMLStatus);

    // Single-component upgrade (desk/upgrade/MainWidget2Single.cpp)
    void initSingleUpgradeWidget();
    void setHideServo6JWidget(bool hide);
    void widgetSingleFunc();
    void wigdet2UpdateHalmSingleFwAndXML(QStringList allUpdateFile);
    // Opens the single firmware/XML dialog for a component key.
    void showSingleUpgradeWidget(QString key);
    // The wait between an accepted single request and its first status poll (10 s; tests shorten it).
    static void setSingleStartWaitMs(int ms);

    // Servo parameters
    void showUpgradeServoParamAllWriteUI(bool show);
    void initServoParamsWidget();
    void showServoParamLabel(bool show);
    // Compares the drives' key servo parameters with the chosen package (ServoPackageParams).
    bool checkSveroParameters(bool &bNeedUpdate, QList<int> &bJointNotEqual, QString *arrJointCSVFile, const bool bShowTips);
    void readServoJointTable();
    // Fills the servo page's table from the template of the connected drives' servo version;
    // says where it looked when there is none.
    void loadServoTemplate();
    // Loads a servo table or value file into the servo page's table; true when something loaded.
    bool importServoParamsExcel(QString path);
    // Shows the servo page (behind its lock) and marks its tile.
    void showServoParamWidget();
    // Servo parameter addressing and scaling (ServoParamAddress).
    static QString paramIndex2Address(QString strParaIndStr);
    static QString address2ParamIndex(QString address);
    static double dotDividedBitsValue(bool isReadMode, int dotDividedBits, double value);

    // System tools
    void initFirmwareCheckWidget();
    void initFileRecoveryWidget();
    void initSystemToolWidget();
    void initSystemToolDectect();
    void initBackupToolWidget(bool isBackup);
    // The recovery's prompt for the chosen backup archive.
    void widget2FileRecoveryTip(const QString &strSelectedBackupFileName);

    // Built-in rules of the connect sequence, used when the update script does not answer.
    // Servo all-write offer by controller type name and the control and servo1 versions.
    static bool builtinServoAllWriteRule(const QString &controllerName, const QString &control, const QString &servo1);
    // Whether the tool may be used with this cabinet and controller type.
    static bool builtinToolUseRule(const QString &cabinetName, const QString &controllerName);
    // Physical screen size below 1280 x 960 (logical size times device pixel ratio, rounded).
    static bool isLowResolution(const QSize &logicalSize, qreal devicePixelRatio);
    // Time the service starter program may run before it is ended (milliseconds).
    static int startServerTimeoutMs();

public slots:
    void slotCheckServoParam();
    void slotClickVersionText();
    void slot_btnAboutMe();
    void slot_btnLogExport();
    void slot_btnSystemMacView();
    void slot_btnLookXmlVersion();
    void slot_ExportLogWhenError(int iType);
    void slot_menuClicked(QAction *action);
    void slot_connectClicked();
    void slot_searchDevice();
    void sleep(int milliseconds);
    void slot_openManuallyIPWidget();
    void slot_saveIpsFromManual(QStringList ipList);
    void slot_download();
    void slot_downloadProgress(qint64 bytesRead, qint64 totalBytes, double progress);
    void slot_downloadFinished(bool ok);
    void slot_importTempVersion();
    void slot_importFinishedTempVersion(bool ok);
    void slot_upgradeDevice();
    void slot_importTempVersionProgress(int progress, int total);
    void slot_closeWindow();
    void slot_miniWindow();
    void slot_maxWindow(bool ok);
    void slot_onPanelBoxChanged(bool checked);
    void slot_isOnline();
    void slot_btnLanguageChange(bool isZh);
    void slot_upgradeProgress();
    void slot_downloadedSoftwareTime(bool ok);
    void slot_downloadAllVersionIniFinished(bool ok);
    void slot_downloadUpdateConfigJsonFinished(bool ok);
    void slot_downloadUpdatefirmLuaFinished(bool ok);
    void slot_downloadStartserverToolFinished(bool ok);
    void slot_downloadServoJointTableFinished(bool ok);
    void slot_downloadControllerScriptFinished(bool ok);
    void slot_startDiagnose();
    void slot_cSFtpClientFinishedJob(qint64 id, const QList<QSsh::SftpFileInfo> &fileInfoList, bool bOk, QString strErrMsg);
    void slot_csFtpClientOnChannelFileInfoAvailableFinish(qint64 id, const QList<QSsh::SftpFileInfo> &fileInfoList);
    void slot_singleFunc();
    void slot_backToUpgrade();
    void slot_upgradeSingleFwOrXML(QStringList allUpdateFilePath, QStringList allUpdateFile);
    void slot_upgradeWidgetUpgradeSingle2Count();
    int setSingleFuncUpgradeStatus(int status);
    void slot_SystemLogExport(QString projectName, QString dstExportDir);
    void slot_DownloadRecovery();
    void slot_RecoveryFactory();
    bool uncompressStartserverToolZip();
    bool isCanUseSN();
    void slotSNAlarmed(bool isAlarm);
    void slotFromTitleBarToSN(bool isSNEmpty);
    void slotSystemSNWrite(bool bNeedCheckValid = true);
    void slotSystemSNRepair();
    void writeJet6SN();
    void writeTarn162OrTarnBOXSN();
    void writeTarn26XSN();
    bool servoParamsAllWrite(QString arrJointCSVFile[7]);
    // System tools: the next value of the MAC pool, the clock sync.
    QString getCurrentUseAddress();
    void systemToolSyncTime();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initUpgradeWidget();
    // What this desk shows of a run, its own (from the window's start to its close) or one it
    // follows: GoesOn while it runs (closing or disconnecting asks first), Shown once its end is on
    // screen or between its steps (no new run is looked for, nothing is written meanwhile).
    enum class RunShown { None, GoesOn, Shown };
    RunShown runShown() const;
    // A click on the title bar's close or connect button, which a run's window lies over: asked
    // as the button itself asks.
    bool titleButtonUnderRun(QMouseEvent *event);
    // The close button and the system's close: asked first while a run goes on.
    void closeAsked();
    // Says that the controller goes on with the run and asks whether to close (or disconnect);
    // leave runs after yes.
    void askBeforeLeavingRun(bool disconnecting, const std::function<void()> &leave);
    // A disconnect the user confirmed during a run: the window no longer follows the run, and
    // nothing more of it is staged or posted; the controller goes on with what it has begun.
    void leaveRunToController();
    // One-key upgrade: its window, prompts and runner signals; the steps' helpers.
    void initOneKeyUpgrade();
    Upgrade2Widget *oneKeyWindow() const;
    // "idle" goes on; "busy" asks to close the log (the prompt names the processes that hold
    // it); no answer or the service's failure is shown.
    enum class PartitionCheck { Idle, Busy, Failed };
    PartitionCheck oneKeyPartitionCheck();
    void oneKeyLogBusyAnswer(bool isContinue);
    // Ends the processes the prompt names, as root over SSH, then checks again and goes on
    // once the partition is idle.
    void oneKeyEndLogHolders();
    // The staged files serve every image the service will write for this robot; else the run
    // ends before anything is copied or posted.
    bool oneKeyPackageServesEveryBoard(const QStringList &projectList);
    void oneKeyCommandFinished(bool ok);
    void oneKeyUploadFinished(bool ok);
    void oneKeyFinished(int code);
    void oneKeyInterrupted();
    QString oneKeyPackageDir() const;
    // A run found on connecting (the service's activity): a one-key run is shown in the one-key
    // window, a single-board run in the single upgrade's notice, each followed to its end over
    // the whole window, so that nothing that writes is offered meanwhile.
    void watchControllerRun(const QString &activity);
    void watchOneKeyRun();
    void watchSingleRun();
    // The watched run stays above what the connect showed after it.
    void raiseWatchedRun();
    // While connected the service is asked every few seconds whether a run goes on that this
    // desk neither started nor follows; one found is shown as one found on connecting.
    void initRunWatch();
    void runWatchTick();
    // This desk posted the start of a run of that kind ("allUpdate", "singleUpdate"), or follows one.
    void runShownOf(const QString &kind);
    // A run starts only once no key-parameter check reads: true when one does; it is told to end
    // and start runs after it has (unless the connection ended meanwhile).
    bool runWaitsForServoCheck(const std::function<void()> &start);
    void singleWatchTick();
    // Single-component upgrade: the poll's tick, the copy's end, the main-control flow, checks.
    void slot_singleUpgradeStatus();
    void singleCopyFinished(bool ok);
    void singleUpgradeMainControl(QString folder);
    bool singleProjectStopped();
    bool singleFolderUsable(const QString &folder);
    bool singleServiceIdle();
    QString singleRequestFailure(const QString &answer) const;
    void layoutSystemToolRows();
    void setDiyPos();
    void firstEventLoopTurn();
    void startStartupDownloads();
    void applyConnectLook();
    void applyConnectedLook();
    void showWarn(const QString &text);
    void servoTableBackToPlain();
    void checkServoParamPassword();
    void connectSequence();
    void disconnectSequence();
    void searchReset();
    // The connect that failed at its versions: says so and clears what it showed.
    void connectFailed(const QString &text);
    // The controller's host key for identity: trusted on first contact, the same one passed, a
    // changed one only when the user accepts it (*fingerprint then holds it).
    enum class HostKeyOutcome { Accepted, Unavailable, Refused };
    // Unavailable: *problem says why no key could be read.
    HostKeyOutcome acceptHostKey(const QString &ip, const QString &identity, quint64 generation, QString *fingerprint,
                                 QString *problem);
    // Whether the connect of that generation was ended by a reset, a disconnect or another connect.
    bool connectEnded(quint64 generation) const { return generation != m_connectGeneration; }
    // Folders from the service's protocol-version reply, used only below /tmp/tUpdate/.
    static QString controllerFolder(const QString &folder);

    // System tools (desk/systools)
    WidgetSystemToolTip *systemToolTip() const;
    void showSystemToolTip(int status);
    // True when the service answered "success"; otherwise cause receives why (systemToolCause).
    bool sendSystemToolRepair(const QString &operation, const QString &macAddress, const QString &date,
                              const QString &time, const QString &control, QString *cause);
    // Why a check or repair failed, from the protocol's failure text: the service's own words,
    // or, when it said nothing, that it could not be reached.
    QString systemToolCause(const QString &failure) const;
    // cause (shown over the indicator) matters only when not ok.
    void setSystemToolIndicator(QLabel *label, QPushButton *detect, bool ok, bool show, const QString &cause = QString());
    bool systemToolDnsRefused(bool showMessage);
    // 1 passed, -1 failed, 0 refused. With showMessages a refusal and a service that could not be
    // reached are said in a message; answered, when given, receives whether the service answered.
    int systemToolDnsCheck(bool showMessages, bool *answered = nullptr);
    int systemToolMacCheck(bool showMessages, bool *answered = nullptr);
    void reportUnanswered(bool ok, const QString &failure, bool showMessage, bool *answered);
    bool systemToolDnsRepair();
    bool systemToolMacRepair();
    void systemToolFileCheck();
    void systemToolConfigParamRepair();
    void systemToolOverTurnRepair();
    void systemToolDefaultIpRepair();
    void slot_firmwareCheckRepair(QString theme);
    void slot_allRepair();
    void openSerialNumberTool(const std::function<void()> &operation);
    void writeCabinetSerialNumber(bool olderCabinet);
    void resumeDeviceSearch();
    // Asked again right before a serial-number write (a run may have begun while the numbers were
    // typed): true when refused, the refusal shown as the write's result.
    bool serialNumberWriteRefused(SNWriteStatusWidget *result);
    void systemToolWifiSettings();
    // The file-moving system tools.
    SystemFileTools::Context fileToolContext();
    // Queues the removal of what tool runs cut by a lost connection left on the controller.
    void removeToolLeftovers();
    void slot_btnPowerOffPointParamsImport();
    void slot_btnPowerOffPointParamsExport();
    PowerOffPointParamsWidget *openSavePointDialog(int mode);
    void exportSavePoint(const QString &dir, const QString &fileName);
    void importSavePoint(const QString &filePath);
    void slot_btnSystemLogExport();
    void slot_btnSystemLaserCab();
    void slot_btnFactoryZeroPreparation();
    void showZeroCalibrationBox();

    Ui_MainWidget2 *ui = nullptr;
    DownloadTool *m_upgradeFileZipDownload = nullptr;
    DownloadTool *m_upgradeAllVersionIniDownload = nullptr;
    DownloadTool *m_softwareDownload = nullptr;
    DownloadTool *m_updateConfigJsonDownload = nullptr;
    DownloadTool *m_downloadUpdatefirmLua = nullptr;
    DownloadTool *m_downloadStarserverTool = nullptr;
    DownloadTool *m_downloadServoJointTable = nullptr;
    // The start-up download of the servo templates has not ended yet: a connection that finds no
    // template meanwhile leaves the table to its end.
    bool m_servoTemplatesArriving = false;
    bool m_servoTemplateAwaited = false;
    DownloadTool *m_downloadControllerScript = nullptr;
    UpdateConfigObject m_localUpdateConfig;
    UpdateConfigObject m_remoteUpdateConfig;
    VelmoProtocol *m_httpProtocol = nullptr;
    CopyFolderAFiles *m_importTempVersionHandler = nullptr;
    ProgressDialog *m_diyProgressDialog = nullptr;
    QTimer *m_searchDeviceAndIsOnlineTimer = nullptr;
    QTimer *m_upgradeProgressTimer = nullptr;
    QTimer *m_singleUpgradeTimer = nullptr;
    bool m_isPasswordConfirm = false;
    bool mouse_press = false;
    QStringList m_ipList;
    QMenu *m_pMenu = nullptr;
    VelmoType::StructHalmSingleFwAndXml m_singleHalmFwAndXml;
    QList<int> m_jallServoId;
    QString m_strImportDirName;
    QString m_upgradeVersion;
    QString m_upgradeParentVersion;
    QSettings *m_pAllVersionSetting = nullptr;
    QSettings m_macAddressSetting;
    QWidget *m_widgetSingleUpgrade = nullptr; // WidgetSingleUpgrade
    QTranslator *m_Trans = nullptr;
    QTranslator *m_qtTrans = nullptr; // Qt's own texts (file dialogs, standard buttons) in Chinese
    QPoint move_point;
    QPointer<QWidget> m_titleButtonPressed; // under a run's window
    bool isOnline = false;
    int m_currentSoftwareVersion = 0;
    QWidget *m_upgrade2Widget = nullptr; // Upgrade2Widget
    bool m_isInterruptUpgrade = false;
    QString m_strServoParameterPath;
    int m_isUpgradeSuccessStatus = 0;
    QListWidgetItem *m_item0 = nullptr;
    WidgetFirmwareCheckItem *m_firmwareCheckItem0 = nullptr;
    QListWidgetItem *m_itemDns = nullptr;
    WidgetFirmwareCheckItem *m_firmwareCheckItemDns = nullptr;
    QListWidgetItem *m_itemMacAddress = nullptr;
    WidgetFirmwareCheckItem *m_firmwareCheckItemMacAddress = nullptr;
    QWidget *m_pSNAlarmBubbleTipWidget = nullptr; // SNAlarmBubbleTipWidget
    QWidget *m_widgetSingleUpgrading = nullptr; // WidgetSingleUpgrading
    CSFtpClient *m_csFtpClient = nullptr;
    QStringList m_controllServoList;
    QWidget *m_widgetSingleUpgradeMainControl = nullptr; // WidgetSingleUpgradeMainControl
    QString m_singleUpgradeMainControl;
    QString m_A9UpdatePath;
    QList<QPair<QString, QString>> m_allNetworkCardInfo;
    QWidget *m_widgetSystemToolTip = nullptr; // WidgetSystemToolTip
    FormAbout *m_pFormAbout = nullptr;
    ZipDiyManager *m_zipDiyManager = nullptr;
    QString m_zipLogExportPassword;
    MyCheckBoxHeader *m_myCheckBoxHeader = nullptr;
    QStandardItemModel *mServoParamsTableModel = nullptr;
    ReadAWriteBtnDelegate *m_singleReadAWriteDelegate = nullptr;
    IsCheckDelegate *m_singleIsCheckDelegate = nullptr;
    ServoParamsPage *m_servoParamsPage = nullptr;
    ServoPackageParams *m_servoPackageParams = nullptr;
    QString m_strProtocolVersionSlaveFiles;
    QString m_strProtocolVersionControl;
    QString m_strProtocolVersionKernel;
    QString m_strProtocolVersionV4RestoreBackup;
    PlinkCmd *m_pFileTransfer = nullptr;
    PlinkCmd *m_pFileSingleTransfer = nullptr;
    QString m_strLabelSingleFwAndXML;
    QStringList m_allUpdateFile;
    int m_singleServoCount = 1;      // joints of an all-joints run whose request went out
    bool m_bSinglePollBusy = false;  // a single status tick is running
    QElapsedTimer m_singlePollClock; // since the last single request was accepted
    QWidget *m_isControlLogBusyWidget = nullptr; // IsControlLogBusyWidget
    QWidget *m_isDisableControlWidget = nullptr; // IsDisableControlWidget
    int m_currentPasswordRandom = 0;
    QString m_strCurrentIP;
    bool m_bIsCheckingServoParam = false;
    bool m_bIsStackedWidgetDisable = false;
    QHash<QString, QString> m_servoJointTable;
    ExceptionOutage m_exceptionOutage;
    QString m_strServoFuncCanUseTips;
    bool m_bGetUpdateHalmStatus = false;
    bool m_oneKeyWatched = false;    // the one-key window follows a run this desk did not start
    bool m_oneKeyWatchBusy = false;  // a poll of that run is under way
    bool m_singleWatched = false;    // the single notice follows a run this desk did not start
    QElapsedTimer m_singleWatchSilence; // since the service last answered that run's poll
    QTimer *m_oneKeyRetryTimer = nullptr;  // the whole-run retry, posted 1000 ms after it was asked
    QTimer *m_runWatchTimer = nullptr;     // runs another computer begins while connected
    bool m_runWatchBusy = false;           // its question is under way
    QString m_shownRunKind;                // the last run this desk showed, until the service is idle
    QElapsedTimer m_shownRunClock;         // since this desk last showed a run
    bool m_bDiagnosing = false;
    // Each connect and each search cycle carries a generation; a newer one ends the older.
    quint64 m_connectGeneration = 0;
    quint64 m_searchGeneration = 0;
    // Every action that writes to the controller asks it first (its refusal shown as a warning).
    std::unique_ptr<ControllerWriteGuard> m_writeGuard;
};
