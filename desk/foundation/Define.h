#pragma once
// Shared records, enumerations, global values and free helpers of PraxaDesk.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QFile;
class QWidget;
class MainWidget2;

// ---------------------------------------------------------------------------
// Records of the controller protocol
namespace VelmoType {

struct SettingsVersion {
    QString algs;
    QString codesys;
    QString control;
    QString feedback;
    QString safeio;
    QString servo1;
    QString servo2;
    QString servo3;
    QString servo4;
    QString servo5;
    QString servo6;
    QString servo7;
    QString system;
    QString terminal;
    QString unio;
    QString boost;

    void toString() const;
};

struct ControllerType {
    int version = 0;
    QString name;
    QString originName;
    QString nameExt;
};

struct CabinetType {
    QString name;
    QString power;
};

struct CurrentVersion {
    QString unio;
    QString safeio;
    QString servo1;
    QString servo2;
    QString servo3;
    QString servo4;
    QString servo5;
    QString servo6;
    QString servo7;
    QString system;
    QString terminal;
    QString feedback;
    QString control;
    QString boost;
};

struct UpdateFirmware {
    CurrentVersion currentVersion;
    QString operation;
    QString cabType;
    QString cabVersion;
    QString updateControlVersion;
};

struct StructHalmSingleFwAndXml {
    QString operationType;
    QString cabType;
    QString cabVersion;
    QString updateType;
    QStringList allUpdateFile;
    QString updateControlVersion;
    int seqId = -1;
    int slaveId = 0;

    void toString() const;
};

struct StructGetHalmSingleStatus {
    int result = 0;
    int errorCode = 0;
    // No reply came: result and errorCode hold the defaults of a finished upgrade (2, 0).
    bool bIsOutage = false;
};

struct StructKestaProSingleFwAndXml {
    QString operationType;
    QString updateType;
    QString updateFile;
    int slaveId = 0;
};

struct StructTesk400SingleFwAndXml {
    QString operationType;
    QString updateType;
    QString updateFile;
    int slaveId = 0;
};

struct StrutctBackupInfo {
    bool status = false;
    QString path;
};

struct UpdateStatus {
    bool bIsOutage = false;
    QList<int> FWUpdateResult;
    QList<int> XMLUpdateResult;
    int errorCode = 0;
    StrutctBackupInfo backupInfo;
};

struct StructPathInfo {
    QString slave;
    QString control;
    QString kernel;
    QString v4restoreBackup;
};

struct StructProtocolVersion {
    QString toolVersion;
    StructPathInfo pathInfo;
};

struct StructServoParam {
    QString servoNum;
    QString key;
    double value = 0.0;
    bool status = false;
};

struct StructSettingsServoParams {
    QString src;
    QList<StructServoParam> servoParams;
};

struct StructSettingsServoParamsResult {
    bool status = false;
    QList<StructServoParam> servoParams;
};

struct StructServoValue {
    int jointId = 0;
    int dianji = 0;
    int changjia = 0;
};

struct StructFaultCheck {
    QString result;
    QStringList missFiles;
};

struct ProtocolExchangeResult {
    QString controlMode;
    QString dragMode;
    bool dragPlayback = false;
    QString powerState;
    QString coordinate;
    int isSafeSuspend = 0;
    QList<QList<int>> alarms;
    QString jogMode;
    QString prjState;
    bool isAlarm = false;
};

struct SettingsProductInfoHardwareInfo {
    QString RobotArmSNCode;
    QString ControllCabinetSNCode;
    QString RealArmSNCode;
};

struct StructErrorCode {
    int errorCode = 0;
    QString zhDescription;
    QString zhSolution;
    QString enDescription;
    QString enSolution;
};

struct WifiConfig {
    bool valid = false;
    QString ssid;
    QString passWd;
    bool enable = false;
    bool busy = false;
    bool hasEnable = false;
};

// A process that holds the controller's log partition, as PraxaServer names it: its working
// folder, its root or one of its open files lies there.
struct PartitionHolder {
    int pid = 0;
    qint64 start = 0; // clock ticks after the controller's boot: with pid, this very process
    QString user;
    QString command;
    int parent = 0; // 0: not named
    QString parentCommand;
};

// The log partition check: "idle", "busy" or the service's failure text (empty when no reply
// came), and while busy the processes that hold it.
struct PartitionOccupancy {
    QString result;
    QList<PartitionHolder> holders;
    int moreHolders = 0; // found beyond those named
    bool lookUnfinished = false; // the service's look over the processes ran out of time: not all were seen
};

} // namespace VelmoType

// ---------------------------------------------------------------------------
// JSON records that write and read themselves
class ControllerSnData {
public:
    QString ControllCabinetSNCode;

    QJsonObject toJsonObject() const;
    QString toJsonString() const;
    void fromJson(const QJsonObject &obj);
    void fromJson(const QString &text);
};

class V3ControllerSnData {
public:
    QString SNcode;

    QJsonObject toJsonObject() const;
    QString toJsonString() const;
    void fromJson(const QJsonObject &obj);
    void fromJson(const QString &text);
};

class RobotArmSnData {
public:
    QString RobotArmSNCode;

    QJsonObject toJsonObject() const;
    QString toJsonString() const;
    void fromJson(const QJsonObject &obj);
    void fromJson(const QString &text);
};

class FaultCheckData {
public:
    QString operationType;
    QString control;

    QJsonObject toJsonObject() const;
    QString toJsonString() const;
    void fromJson(const QJsonObject &obj);
    void fromJson(const QString &text);
};

class FaultCheckResult {
public:
    QString result;
    QStringList missingFiles;

    QJsonObject toJsonObject() const;
    QString toJsonString() const;
    // Appends to missingFiles: reading twice gives every entry twice.
    void fromJson(const QJsonObject &obj);
    void fromJson(const QString &text);
};

// Where a main-control update package prefix stands in a file name.
struct HalmUpdateInfo {
    bool valid = false;
    int index = -1;
    int length = 0;
};

// ---------------------------------------------------------------------------
// Enumerations and constants
enum AllUpgradeStatus : int {
    AllUpgradeStatus_INIT = 0,
    AllUpgradeStatus_DOING = 1,
    AllUpgradeStatus_SUCCESS = 2,
    AllUpgradeStatus_FWFAIILED = -1,
    AllUpgradeStatus_FAIILED = -1,
    AllUpgradeStatus_XMLFAIILED = -2,
};

enum ConnectState : int {
    unconnected = -1,
    connected = 0,
    occupied = 1,
};

enum SystemFileCheckTipStatus : int {
    FileCheck_VEVRSION_FAIL = -2,
    FileCheck_FAIL = -1,
    FileCheck_INIT = 0,
    FileCheck_DOING = 1,
    FileCheck_SUCCESS = 2,
};

enum SFtpFileAction : unsigned {
    SystemLogExport_OPT_LISTDIR = 201,
    ToolLeftovers_OPT_REMOVEFILE = 202,
};

// Columns and size of the servo parameter table
constexpr int colReadAWirte = 0;
constexpr int colIsCheck = 1;
constexpr int colGroupCatogary = 2;
constexpr int colSaftyLevel = 3;
constexpr int colParaIndex = 4;
constexpr int colValue = 5;
constexpr int colMinValue = 6;
constexpr int colMaxValue = 7;
constexpr int colParaName = 10;
constexpr int colParaMapIndex = 11;
constexpr int colDotDividedBits = 12;
constexpr int colIsReadOnly = 13;
constexpr int modelRowMax = 300;
constexpr int modelColMax = 30;

// ---------------------------------------------------------------------------
// Global values (GUI thread only)
extern QString g_strCurrentIP;
extern bool g_isEnglish;
extern bool g_isRestartServer;
extern bool g_bReStartApp;
extern QString g_controlModeEnable;
extern QString g_controlModeDisable;
extern QString g_strPropertiesCabinetTypeTarnBOX;
extern QString g_strPropertiesCabinetTypeTarn162;
extern QString g_strPropertiesCabinetTypeTarn262;
extern QString g_strPropertiesCabinetTypeTarn26X;
extern QString g_strPropertiesCabinetTypeTesk400;
extern QString g_strPropertiesCabinetTypeOrvikJet6;
extern QString g_strPropertiesCabinetTypeTarn263;
extern QString g_strSuccess;
extern QString g_strServoParamsColValueTrue;
extern QString g_strServoParamsColValueFalse;
extern QString g_strAllVersion;
extern QString g_strHttpVelmoPrefixRealse;
extern QString g_strHttpVelmoPrefixDebug;
extern QString g_strHttpVelmoPrefix;

// ---------------------------------------------------------------------------
// Main-window registry and the event-pumping wait
void PublicSetMainWindow(MainWidget2 *p);
MainWidget2 *PublicgGetMainWindow();
void PublicSleep(int milliseconds);

namespace DefineDetail {
// Called by every main window while it is built, so that the registry can tell a main
// window among the top-level widgets without knowing the class.
void announceMainWindow(QWidget *widget, MainWidget2 *window);
// Forgets the registered window (tests only).
void resetMainWindowRegistry();
} // namespace DefineDetail

// ---------------------------------------------------------------------------
// Local paths and update-server addresses
QString getUpdateConfigJsonFile();
// The update configuration of the given environment (the other one's too, after a switch).
QString getUpdateConfigJsonFile(bool debugEnv);
QString getUpdateConfigJsonFileUrl();
QString getUpdateFirmwareLuaFile();
QString getStartServerZipFile();
QString getStartServerZipFileDir();
QString getServoParamTemplateDir();
QString getServoTemplateJointFileZIP();
QString getServoTemplateJointFileUrl();
QString getControllerScriptDir();
QString getControllerScriptFileZIP();
QString getControllerScriptFileUrl();
QString getFactoryRecoveryFile();

HalmUpdateInfo getMatchHalmUpdateInfo(QString strHalmUpdateName);

// A program shipped in a folder below the program folder (appDir/folder/name), else the one
// of that name on the PATH; empty when there is none.
QString findToolProgram(const QString &appDir, const QString &folder, const QString &name);

// The release or debug environment, kept in config/config.ini (relative to the working
// directory) under CFG/env.
class EnvDebugConfig {
public:
    static bool isDebugEnv();
    // Write the environment and flush the file; false when it could not be written.
    static bool change2Release();
    static bool change2Debug();
};

// ---------------------------------------------------------------------------
// Texts written by other programs
QString checkFileTextCode(QFile *pFile);
int CompareVersion(const QString &strV1, const QString &strV2);
bool isCurrentFWLargerTargetFWVersion(QString currentFW, QString targertFW);
bool isCurrentControlLagerTargetControl(QString currentControl, QString targetControl);
QList<QStringList> parseCSVFile(const QString &strFile);
