#pragma once
// The versions a package brings, read from its upgrade INI by the update script or by the
// built-in rules of cabinet, controller and installed servo version, and whether the one-key
// upgrade may be offered for them.
#include "COptional.h"
#include "Define.h"
#include "PackageStore.h"

#include <QHash>
#include <QString>

// What the reading depends on besides the INI file.
struct PackageFacts {
    QString cabinet;     // cabinet type name
    QString controller;  // controller type name
    VelmoType::SettingsVersion current;
    int axisCount = 6;
    QString family;      // family of the chosen package ("temporary" for an import)

    // The connected controller's facts from the store.
    static PackageFacts fromStore(const QString &family);
};

struct PackageVersionView {
    VelmoType::SettingsVersion record;  // the package versions record
    // Label texts; "-" for an empty value.
    QString mainControl, ioFirmware, feedback, boost, safeIO, unIO, terminal;
    QString joints[7];
    bool upgradeEnabled = true;
};

// hook: the update script's answer to getUpgradeIniVersion for these groups.
PackageVersionView packageVersions(const PackageStore::IniGroups &groups,
                                   const COptional<QHash<QString, QString>> &hook, const PackageFacts &facts);

// Reads the chosen package's upgrade INI, asks the update script and applies the rules.
PackageVersionView readPackageVersions(const QString &family, const QString &package);
