#pragma once
// Process-wide store of the connected controller's facts, the per-component upgrade
// statuses and the alarm table. GUI thread only, no lock.
#include "Define.h"

#include <QHash>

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

// Upgrade status of each component (AllUpgradeStatus values).
#define PRAXA_UPGRADE_STATUS(Name) \
    int get##Name##Status();       \
    void set##Name##Status(int status);
PRAXA_UPGRADE_STATUS(SafeIOFOE)
PRAXA_UPGRADE_STATUS(SafeIOXML)
PRAXA_UPGRADE_STATUS(SafeBFOE)
PRAXA_UPGRADE_STATUS(Feedback)
PRAXA_UPGRADE_STATUS(UniIOFOE)
PRAXA_UPGRADE_STATUS(UniIOXML)
PRAXA_UPGRADE_STATUS(ServoJ1XML)
PRAXA_UPGRADE_STATUS(ServoJ2XML)
PRAXA_UPGRADE_STATUS(ServoJ3XML)
PRAXA_UPGRADE_STATUS(ServoJ4XML)
PRAXA_UPGRADE_STATUS(ServoJ5XML)
PRAXA_UPGRADE_STATUS(ServoJ6XML)
PRAXA_UPGRADE_STATUS(ServoJ7XML)
PRAXA_UPGRADE_STATUS(ServoJ1FOE)
PRAXA_UPGRADE_STATUS(ServoJ2FOE)
PRAXA_UPGRADE_STATUS(ServoJ3FOE)
PRAXA_UPGRADE_STATUS(ServoJ4FOE)
PRAXA_UPGRADE_STATUS(ServoJ5FOE)
PRAXA_UPGRADE_STATUS(ServoJ6FOE)
PRAXA_UPGRADE_STATUS(ServoJ7FOE)
PRAXA_UPGRADE_STATUS(TerminalXML)
PRAXA_UPGRADE_STATUS(TerminalFOE)
PRAXA_UPGRADE_STATUS(TarnBOXFOE)
PRAXA_UPGRADE_STATUS(TarnBOXXML)
PRAXA_UPGRADE_STATUS(MainControl)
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
