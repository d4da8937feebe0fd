#pragma once
// Client of the controller's two HTTP/JSON services: the control service (port 22000) and
// the maintenance service PraxaServer (port 22002). One blocking method per endpoint; the
// first argument is the controller's IPv4 address in dotted form. A method never throws: when
// no reply comes (refused, error status, empty body, time-out) it returns its default.
// GUI thread only; while a call waits, the thread keeps handling its events.
#include "COptional.h"
#include "Define.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class VelmoHttpCurlManager;

class VelmoProtocol : public QObject {
    Q_OBJECT

public:
    VelmoProtocol();
    ~VelmoProtocol() override;

    // Waits while the event loop keeps running (in slices of at most 100 ms).
    void sleep(int milliseconds);
    // True when the internet probe site (a setting) answers with a non-empty body.
    bool getIsOnline();
    void setCurrentIp(QString ip);
    QString getCurrentIp();

    // The address a value of the MAC pool stands for: 00:0E:C6:9 followed by the value's five
    // hexadecimal digits, colon-separated in pairs.
    static QString poolMacAddress(const QString &poolValue);
    // Four decimal numbers 0..255 separated by dots, nothing else: the only addresses requested.
    static bool isControllerAddress(const QString &ip);
    // The result of a file check that the service has no check for.
    static constexpr const char *kFaultCheckNotSupported = "this version don't support.";
    // The service's refusal of a request that it did not take up (nothing was done; asking again
    // later may be answered), told by the reply's "busy": "others" when the requests of other
    // computers keep it from its turn, "address" when this address (other programs of this
    // computer, or computers behind the same address) has as many requests waiting as one may.
    enum class BusyRefusal { None, Others, Address };
    // Of the last call that returned a "result" text of the maintenance service (the disk,
    // kernel and partition checks, the kernel update): None when it was no such refusal.
    BusyRefusal lastBusyRefusal() const { return m_lastBusyRefusal; }

    // --- Maintenance service, port 22002 ---
    QString postUpdateDiskCheck(QString ip);
    QString postUpdateCheckKernelVersion(QString ip, QString cabVersion);
    QString getUpdateCheckPartitionOccupancy(QString ip);
    // The same check with the processes the service names while the partition is busy (a
    // holder without a usable pid and start time is left out).
    VelmoType::PartitionOccupancy getPartitionOccupancy(QString ip);
    QString postUpdateKernel(QString ip, QString cabVersion);
    // failure as for postFaultRepair.
    QString postFileSavePos(QString ip, QString postData, QString *failure = nullptr);
    QByteArray getFileSavePos(QString ip);
    // failure, when given, receives why the reply is not "success": the service's "result" text
    // (with the HTTP status before it when that was an error; the body itself when it has no
    // "result"), empty when nothing came back.
    QString postFaultRepair(QString ip, QString postData, QString macAddress, QString date, QString time,
                            QString control, QString *failure = nullptr);
    VelmoType::StructFaultCheck postFaultCheck(QString ip, QString postData, QString *failure = nullptr);
    FaultCheckResult postFaultCheck(QString const &strIP, FaultCheckData const &data, int iTimeoutMilliseconds);
    QList<QPair<QString, QString>> getNetworkCardMac(QString ip);
    VelmoType::StructProtocolVersion getProtocolVersion(QString ip);
    QString postUpdateHalmFwAndXml(QString ip, VelmoType::UpdateFirmware updateFirmware);
    VelmoType::UpdateStatus getUpdateHalmStatus(QString ip);
    QString postUpdateHalmSingleFwAndXml(QString ip, VelmoType::StructHalmSingleFwAndXml singleHalmFwAndXml);
    VelmoType::StructGetHalmSingleStatus getUpdateSingleStatus(QString ip);
    // What the service is busy with: "idle", "allUpdate", "singleUpdate" (empty when the reply
    // names nothing); no value when no reply came.
    COptional<QString> getToolStatus(QString ip);
    QString postUpdateKestaProSingleFwAndXml(QString ip, VelmoType::StructKestaProSingleFwAndXml singleKestaProFwAndXml);
    QString postUpdateTesk400SingleFwAndXml(QString ip, VelmoType::StructTesk400SingleFwAndXml singleTesk400FwAndXml);
    QString postUpdateContinue(QString ip);
    QStringList getXmlVersion(QString ip);

    // --- Control service, port 22000 ---
    ConnectState getConnectionState(QString ip);
    VelmoType::SettingsVersion getSettingsVersion(QString ip);
    VelmoType::SettingsVersion postSettingsVersion(QString ip, QString postData);
    int getPropertiesAxis(QString ip);
    VelmoType::ControllerType getControllerType(QString ip);
    VelmoType::CabinetType getPropertiesCabinetType(QString ip);
    bool postSettingsControlMode(QString ip, QString controlMode);
    QString getSettingsControlMode(QString ip);
    VelmoType::SettingsProductInfoHardwareInfo getSettingsProductInfoHardwareInfo(QString ip);
    QString getSettingsProductInfoControllerSn(const QString &strIP, int iTimeoutMilliseconds);
    // The serial-number writes: failure, when given, as for postFaultRepair.
    bool postSettingsProductInfoControllerSn(const QString &strIP, const ControllerSnData &controlSNData,
                                             int iTimeoutMilliseconds, QString *failure = nullptr);
    bool postV3SettingsProductInfoControllerSn(const QString &strIP, const V3ControllerSnData &controlSNData,
                                               int iTimeoutMilliseconds, QString *failure = nullptr);
    bool postSettingsProductInfoRobotArmSn(const QString &strIP, const RobotArmSnData &robotArmSNData,
                                           int iTimeoutMilliseconds, QString *failure = nullptr);
    bool postInterfaceClearAlarms(const QString &strIP, int iTimeoutMilliseconds);
    VelmoType::WifiConfig getInterfaceWifiConfig(const QString &strIP, int iTimeoutMilliseconds);
    bool postInterfaceWifiConfig(const QString &strIP, const VelmoType::WifiConfig &config, int iTimeoutMilliseconds);
    bool postFactoryCalibrationMode(const QString &strIP, int value, int iTimeoutMilliseconds);
    VelmoType::ProtocolExchangeResult getProtocolExchange(QString ip);

    // --- Servo parameters (control service): post a request, then fetch its outcome ---
    bool postSettingsReadServoParams(QString ip, VelmoType::StructSettingsServoParams settingsServoParams);
    VelmoType::StructSettingsServoParamsResult getSettingsReadServoParams(QString ip);
    bool postSettingsModifyServoParams(QString ip, VelmoType::StructSettingsServoParams settingsServoParams);
    VelmoType::StructSettingsServoParamsResult getSettingsModifyServoParams(QString ip);
    // A servo result fetch asks giveUp(true) after a try without reply, and giveUp(false) every
    // 100 ms of its wait for the next try: true ends the fetch as unanswered (its caller knows
    // that the control service is gone). Unset: every try is made, each wait taken whole.
    void setServoPollGiveUp(std::function<bool(bool afterTry)> giveUp);
    QMap<QString, VelmoType::StructServoValue> getReadServoValueDianjixinghao(QString ip);

protected:
    // The update script's answers (CLuaApi); tests answer them directly.
    virtual COptional<QHash<QString, bool>> showFirmAdvanceUI();
    virtual COptional<bool> servoIdAndIndexNeedSpecialHandle();
    // The wait between two servo result polls (and before the first one of the motor read).
    virtual void servoPollWait(int milliseconds);

private:
    QByteArray get(VelmoHttpCurlManager *manager, const QString &ip, int port, const char *path, int ms);
    QByteArray post(VelmoHttpCurlManager *manager, const QString &ip, int port, const char *path,
                    const QString &body, int ms, int *status = nullptr, QByteArray *errorBody = nullptr);
    // POST to the control service answered by {"status": flag}; false on an empty reply.
    bool postForStatus(const QString &ip, const char *path, const QString &body, int ms, const char *logText,
                       QString *failure = nullptr);
    // POST to the maintenance service answered by {"result": text}; empty on an empty reply.
    QString postForResult(const QString &ip, const char *path, const QString &body, int ms, const char *logText);
    bool needServoSpecialHandle();
    bool postServoRequest(const QString &ip, const char *path, const VelmoType::StructSettingsServoParams &params,
                          bool write);
    QByteArray pollServoResult(const QString &ip, const char *path, const char *logText);
    VelmoType::StructSettingsServoParamsResult fetchServoResult(const QString &ip, const char *path, bool read);

    int m_id;
    BusyRefusal m_lastBusyRefusal = BusyRefusal::None;
    std::function<bool(bool)> m_servoPollGiveUp;
    VelmoHttpCurlManager *m_httpManager;
    VelmoHttpCurlManager *m_getHalmStatusHttpManager;
    VelmoHttpCurlManager *m_getConnectionStateHttpManager;
};
