#pragma once
// The update script host: one interpreter per controller connection, running the downloaded
// updatefirmware.lua, and one method per question that the rest of PraxaDesk asks the
// script (a hook). A hook without a value means the script did not answer: the caller then
// applies its built-in rule. GUI thread only.
#include "COptional.h"

#include <QFileInfoList>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class CLuaApiPrivate;

class CLuaApi : public QObject {
    Q_OBJECT

public:
    static CLuaApi *getInstance();

    explicit CLuaApi(QObject *parent = nullptr);
    ~CLuaApi() override;

    // Loads the update script when its file exists and no run is active.
    void startLua();
    // Ends the run. A script call that is still waiting (inside an HTTP host function) is
    // aborted and answers without a value; its interpreter is closed when it has returned.
    void stopLua();
    bool isLuaRun();

    // Hooks, in the order of the script contract.
    COptional<bool> isShowSearchMenuItems(const QString &strGroupVersion, const QFileInfoList &fileInfos);
    COptional<bool> isShowSearchSubMenuItems(const QString &strPackageVersion);
    COptional<bool> isCanUseTool(QString &strReasonMsg);
    COptional<bool> isSupportFactoryCalibration();
    // Asked at most once per run; the answer (also no answer) is kept until stop or restart.
    COptional<bool> isServoIdAndIndexNeedSpecialHandle();
    COptional<bool> isCanUpgrade(QString &strReasonMsg);
    COptional<bool> isFileNeedCopyToController(const QString &strFileName);
    COptional<QPair<bool, QString>> isOnekeyServoFuncCanUse();
    COptional<QString> getServoUpgradeFolderName();
    COptional<QString> getServoParamArmTypeFile(const QString &strServoVersion);
    // Calls the script's getServoParamTemplateArmTypeFile.
    COptional<QString> getServoParamTemplateFile();
    COptional<QString> getServoJointTableFile();
    COptional<bool> isSNCodeCanUse(QString &strReasonMsg);
    COptional<bool> isNeedCheckSNCode();
    COptional<long long int> getSNCodeWriteType();
    COptional<QString> getCabVersion();
    COptional<QString> getCabType();
    COptional<QString> getCabVersionKernel();
    // Always answered: the script's integer, else 400.
    COptional<int> getServoParamReadTimeoutMs();
    COptional<int> getServoParamWriteTimeoutMs();
    COptional<int> getSingleUpdrageImportCount(const QString &strUpgradeType);
    QString getRobotArchitecture();
    QPair<bool, QString> execRecoveryFactory(const QString &strFile);
    COptional<QPair<bool, QString>> isCanOverWriteServoParam();
    COptional<QStringList> getControllerUpdateFiles();
    COptional<QPair<bool, QString>> isSingleUpdrageFilesValid(const QString &strUpgradeType, QStringList allUpdateFile);
    COptional<QHash<int, QSet<int>>> getKeyParameterGroup();
    COptional<QHash<QString, bool>> getShowUpdateProcessUI();
    COptional<QHash<QString, bool>> getShowFirmAdvanceUI();
    COptional<QHash<QString, int>> getHardwareSlaveId();
    COptional<QHash<QString, int>> getUpdateSequerence();
    COptional<QStringList> getSingleUpdrageFiles(const QString &strPackageVersion, const QStringList &lstFile,
                                                 const QString &strUpgradeType,
                                                 const QHash<QString, QHash<QString, QString>> &allLuaVal);
    COptional<QHash<QString, QString>> getUpgradeIniVersion(const QHash<QString, QHash<QString, QString>> &allLuaVal);
    COptional<bool> isCanImportPackage(const QString &strPackageVersion,
                                       const QHash<QString, QHash<QString, QString>> &allLuaVal);
    QString getVersion();

signals:
    // One piece of interpreter output: QtDebugMsg for ordinary output, QtCriticalMsg for errors.
    void signalLuaLog(QString strLog, QtMsgType type);
    // The run was stopped; waiting HTTP host functions of that run give up at once.
    void signalLuaStopped();

private:
    CLuaApiPrivate *m_ptr;
};
