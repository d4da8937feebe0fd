#pragma once
// The serial-number tools' rules: whether the tools may be used on the connected controller,
// how its serial numbers are written, and whether an arm serial number fits its type.
#include "Define.h"

#include <QString>

namespace SerialNumberRules {

// How a cabinet serial number is written: 1 cabinet only, 2 the older cabinets' form, 3 cabinet
// and arm together; 0 none (the update script named another kind).
enum WriteKind { NoWrite = 0, CabinetOnly = 1, OlderCabinet = 2, CabinetAndArm = 3 };

// The controller type "Orvik Jet6" (the whole name).
bool isOrvikJet6(const QString &controllerTypeName);

// The built-in use rule on the controller type's name and the installed control and servo1
// versions: an empty text allows, otherwise the refusal message (translated).
QString builtinUseRefusal(const QString &controllerTypeName, const QString &control, const QString &servo1);

// The write kind of the connected controller: the update script's answer when it gives one,
// else the built-in choice by the controller type and cabinet names.
WriteKind writeKind();
WriteKind builtinWriteKind(const QString &controllerTypeName, const QString &cabinetName);

// Whether the serial-number row offers "写入" (true) rather than "修复" on a controller without the
// mismatch alarm: never with an empty control version; always with control software below
// 4.5.0.0 or joint-1 servo firmware below 6.1.4.0; otherwise when no serial number is stored.
bool offersWrite(const VelmoType::SettingsVersion &versions, const VelmoType::SettingsProductInfoHardwareInfo &stored);

// Whether an arm serial number belongs to the controller type (it contains the type's own
// name, case-sensitively). An unknown type matches nothing.
bool armMatchesType(const QString &armSN, const QString &controllerOriginName);

} // namespace SerialNumberRules

// Set by every serial-number write to its bNeedCheckValid argument; read by the cabinet-and-arm
// write.
extern bool g_bNeedTarn26XCheckValid;
