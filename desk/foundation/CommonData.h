#pragma once
// Process-wide store of the connected controller's facts, the per-component upgrade
// statuses and the alarm table. GUI thread only, no lock.
#include "Define.h"

#include <QHash>

// The 25 components with an upgrade status (AllUpgradeStatus values): getXStatus and setXStatus.
#define PRAXA_UPGRADE_STATUS_LIST(X) \
    X(SafeIOFOE) \
    X(SafeIOXML) \
    X(SafeBFOE) \
    X(Feedback) \
    X(UniIOFOE) \
    X(UniIOXML) \
    X(ServoJ1XML) \
    X(ServoJ2XML) \
    X(ServoJ3XML) \
    X(ServoJ4XML) \
    X(ServoJ5XML) \
    X(ServoJ6XML) \
    X(ServoJ7XML) \
    X(ServoJ1FOE) \
    X(ServoJ2FOE) \
    X(ServoJ3FOE) \
    X(ServoJ4FOE) \
    X(ServoJ5FOE) \
    X(ServoJ6FOE) \
    X(ServoJ7FOE) \
    X(TerminalXML) \
    X(TerminalFOE) \
    X(TarnBOXFOE) \
    X(TarnBOXXML) \
    X(MainControl)

namespace CommonData {

void setCurrentSettingsVersion(const VelmoType::SettingsVersion &v);
VelmoType::SettingsVersion getCurrentSettingsVersion();
void setUpgradeSettingsVersion(const VelmoType::SettingsVersion &v);
VelmoType::SettingsVersion getUpgradeSettingsVersion();

void setStrPropertiesCabinetType(VelmoType::CabinetType v);
VelmoType::CabinetType getStrPropertiesCabinetType();

void setControllerType(VelmoType::ControllerType v);
VelmoType::ControllerType getControllerType();

// Stores 6 or 7 as given and 6 for every other value.
void setAxisCount(int count);
int getAxisCount();

void setStructProtocolVersion(VelmoType::StructProtocolVersion v);
VelmoType::StructProtocolVersion getStructProtocolVersion();

void setSettingsProductInfoHardwareInfo(VelmoType::SettingsProductInfoHardwareInfo v);
VelmoType::SettingsProductInfoHardwareInfo getSettingsProductInfoHardwareInfo();

#define PRAXA_UPGRADE_STATUS(Name) \
    int get##Name##Status();       \
    void set##Name##Status(int status);
PRAXA_UPGRADE_STATUS_LIST(PRAXA_UPGRADE_STATUS)
#undef PRAXA_UPGRADE_STATUS

// Sets all 25 upgrade statuses to the given value (0 on every connect).
void resetAllUpgradeStatus(int status = AllUpgradeStatus_INIT);

void setErroCodes(QHash<int, VelmoType::StructErrorCode> codes);
QHash<int, VelmoType::StructErrorCode> getErrorCodes();

// The alarm file of the downloaded service package.
QString toolAlarmsFile();
// Loads an alarm file into the table; a file that does not open or holds no valid JSON
// leaves the table as it was.
void readToolAlarms(const QString &path);

// Challenge number of the servo page lock, made from the milliseconds of the time of day.
int getRandom();
int randomFromMilliseconds(int ms);

} // namespace CommonData
