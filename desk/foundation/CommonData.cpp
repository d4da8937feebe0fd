/*
 * Holds one set of values for the whole process behind free functions: setters overwrite a field
 * and getters return a copy, so changing a returned record has no effect until it is set again.
 * The upgrade statuses come from one macro list, which yields both the array index and the two
 * accessors of a component. Loading an alarm file builds a new code table and then replaces the
 * stored one as a whole.
 */
#include "CommonData.h"

#include "DeskLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <climits>
#include <cmath>

namespace {

#define PRAXA_STATUS_SLOT(Name) Name,
// Each listed name becomes an index into the status array, from 0 for SafeIOFOE to 24 for
// MainControl, and the closing enumerator, 25, is the array's size. A name added to the list
// therefore extends the enum, the array and the accessors together.
enum StatusSlot { PRAXA_UPGRADE_STATUS_LIST(PRAXA_STATUS_SLOT) StatusSlotCount };
#undef PRAXA_STATUS_SLOT

struct Store {
    VelmoType::SettingsVersion currentSettingVersion;
    VelmoType::SettingsVersion upgradeSettingVersion;
    VelmoType::CabinetType cabinetType;
    VelmoType::ControllerType controllerType;
    int axisCount = 6;
    VelmoType::StructProtocolVersion protocolVersion;
    VelmoType::SettingsProductInfoHardwareInfo hardwareInfo;
    QHash<int, VelmoType::StructErrorCode> errorCodes;
    int status[StatusSlotCount] = {};
};

Store &store()
{
    static Store s;
    return s;
}

} // namespace

namespace CommonData {

void setCurrentSettingsVersion(const VelmoType::SettingsVersion &v) { store().currentSettingVersion = v; }
VelmoType::SettingsVersion getCurrentSettingsVersion() { return store().currentSettingVersion; }
void setUpgradeSettingsVersion(const VelmoType::SettingsVersion &v) { store().upgradeSettingVersion = v; }
VelmoType::SettingsVersion getUpgradeSettingsVersion() { return store().upgradeSettingVersion; }

void setStrPropertiesCabinetType(VelmoType::CabinetType v) { store().cabinetType = std::move(v); }
VelmoType::CabinetType getStrPropertiesCabinetType() { return store().cabinetType; }

void setControllerType(VelmoType::ControllerType v) { store().controllerType = std::move(v); }
VelmoType::ControllerType getControllerType() { return store().controllerType; }

void setAxisCount(int count) { store().axisCount = (count == 6 || count == 7) ? count : 6; }
int getAxisCount() { return store().axisCount; }

void setStructProtocolVersion(VelmoType::StructProtocolVersion v) { store().protocolVersion = std::move(v); }
VelmoType::StructProtocolVersion getStructProtocolVersion() { return store().protocolVersion; }

void setSettingsProductInfoHardwareInfo(VelmoType::SettingsProductInfoHardwareInfo v) { store().hardwareInfo = std::move(v); }
VelmoType::SettingsProductInfoHardwareInfo getSettingsProductInfoHardwareInfo() { return store().hardwareInfo; }

#define PRAXA_UPGRADE_STATUS(Name) \
    int get##Name##Status() { return store().status[Name]; } \
    void set##Name##Status(int status) { store().status[Name] = status; }
PRAXA_UPGRADE_STATUS_LIST(PRAXA_UPGRADE_STATUS)
#undef PRAXA_UPGRADE_STATUS

void resetAllUpgradeStatus(int status)
{
    for (int &s : store().status)
        s = status;
}

void setErroCodes(QHash<int, VelmoType::StructErrorCode> codes) { store().errorCodes = std::move(codes); }
QHash<int, VelmoType::StructErrorCode> getErrorCodes() { return store().errorCodes; }

// No separator is added here, so the folder text has to end with its own slash.
QString toolAlarmsFile() { return getStartServerZipFileDir() + QStringLiteral("startServer/tool_alarms.json"); }

void readToolAlarms(const QString &path)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    LOG_DEBUG() << (opened ? "File open successfully!" : "File open failed!");
    // A failed open leaves the content empty, which the parser rejects, so both failures leave
    // through the return below.
    const QByteArray content = opened ? file.readAll() : QByteArray();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_DEBUG() << "parseJson:" << error.errorString();
        return;
    }
    // Valid JSON with an object as its root gives an empty array here, and the stored table is
    // then replaced by an empty one.
    const QJsonArray items = doc.array();
    LOG_DEBUG() << "object size:" << items.size();

    QHash<int, VelmoType::StructErrorCode> table;
    for (const QJsonValue &item : items) {
        const QJsonObject obj = item.toObject();
        VelmoType::StructErrorCode code;
        const QJsonValue id = obj.value(QLatin1String("id"));
        const double raw = id.toDouble();
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined. An id of 1001 is kept; 12.5, the text "12" or a missing id becomes 0.
        const bool integral = id.isDouble() && std::floor(raw) == raw && raw >= INT_MIN && raw <= INT_MAX;
        code.errorCode = integral ? static_cast<int>(raw) : 0;
        const QJsonObject en = obj.value(QLatin1String("en")).toObject();
        const QJsonObject zh = obj.value(QLatin1String("zh_CN")).toObject();
        code.enDescription = en.value(QLatin1String("description")).toString();
        code.enSolution = en.value(QLatin1String("solution")).toString();
        code.zhDescription = zh.value(QLatin1String("description")).toString();
        code.zhSolution = zh.value(QLatin1String("solution")).toString();
        LOG_DEBUG() << "errorCode.enDescription  " << code.enDescription;
        LOG_DEBUG() << "errorCode.zhDescription  " << code.zhDescription;
        LOG_DEBUG() << "errorCode.zhSolution  " << code.zhSolution;
        LOG_DEBUG() << "errorCode.enSolution  " << code.enSolution;
        // A repeated code keeps its last entry. Entries whose id became 0 share one key, so just
        // the last of them remains.
        table.insert(code.errorCode, code);
    }
    setErroCodes(table);
}

// For 1 to 999 the result has four digits: 7 gives 7000, 45 gives 4500 and 123 gives 1230; 0 stays
// 0.
int randomFromMilliseconds(int ms)
{
    if (ms <= 9)
        return ms * 1000;
    if (ms <= 99)
        return ms * 100;
    return ms * 10;
}

int getRandom() { return randomFromMilliseconds(QTime::currentTime().msec()); }

} // namespace CommonData
