/*
 * Decides from type names, version texts and stored numbers what the serial-number tools may do.
 * The use rule and the built-in write kind are chains of tests in which the first match wins, so
 * the order of their branches is part of the result. The update script's answer, when there is
 * one, comes before the built-in write kind.
 */
#include "SerialNumberRules.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskLog.h"

#include <QCoreApplication>

bool g_bNeedTarn26XCheckValid = false;

namespace SerialNumberRules {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("SerialNumberRules", text); }

} // namespace

bool isOrvikJet6(const QString &controllerTypeName) { return controllerTypeName == g_strPropertiesCabinetTypeOrvikJet6; }

QString builtinUseRefusal(const QString &name, const QString &control, const QString &servo1)
{
    const bool halm = name.contains(QLatin1String("Halm"));
    const bool withA = name.contains(QLatin1Char('A'));
    // Sela is matched in any letter case and ahead of the other tests, so a name holding Sela,
    // Halm and A takes this rule and not the one with the servo check. The A may stand anywhere in
    // the name but must be a capital.
    if ((halm && !withA) || name.contains(QLatin1String("Sela"), Qt::CaseInsensitive)) {
        if (isCurrentControlLagerTargetControl(control, QStringLiteral("3.5.7.0")))
            return QString();
        return tr("%1仅支持控制器V3.5.7及以上版本使用此功能").arg(name);
    }
    if (isOrvikJet6(name)) {
        if (isCurrentControlLagerTargetControl(control, QStringLiteral("4.5.0.0")))
            return QString();
        return tr("%1仅支持控制器V4.5.0及以上版本使用此功能").arg(name);
    }
    if (halm && withA) {
        const bool controlOk = isCurrentControlLagerTargetControl(control, QStringLiteral("4.5.0.0"));
        const bool servoOk = isCurrentFWLargerTargetFWVersion(servo1, QStringLiteral("6.1.4.0"));
        if (controlOk && servoOk)
            return QString();
        if (!controlOk && servoOk)
            return tr("%1仅支持控制器V4.5.0及以上版本使用此功能").arg(name);
        if (controlOk)
            return tr("%1仅支持伺服6.1.4.0及以上版本使用此功能").arg(name);
        return tr("%1仅支持控制器V4.5.0及以上版本,伺服6.1.4.0及以上版本使用此功能").arg(name);
    }
    return tr("当前机型无法使用此功能");
}

bool offersWrite(const VelmoType::SettingsVersion &versions, const VelmoType::SettingsProductInfoHardwareInfo &stored)
{
    if (versions.control.isEmpty())
        return false;
    if (!isCurrentControlLagerTargetControl(versions.control, QStringLiteral("4.5.0.0"))
        || !isCurrentFWLargerTargetFWVersion(versions.servo1, QStringLiteral("6.1.4.0")))
        return true;
    // One stored number of the three is enough to turn the offer from write to repair.
    return stored.ControllCabinetSNCode.isEmpty() && stored.RealArmSNCode.isEmpty() && stored.RobotArmSNCode.isEmpty();
}

WriteKind builtinWriteKind(const QString &controllerTypeName, const QString &cabinetName)
{
    if (isOrvikJet6(controllerTypeName))
        return CabinetOnly;
    if (cabinetName.contains(g_strPropertiesCabinetTypeTarn162) || cabinetName.contains(g_strPropertiesCabinetTypeTarnBOX))
        return OlderCabinet;
    return CabinetAndArm;
}

WriteKind writeKind()
{
    const COptional<long long> answer = CLuaApi::getInstance()->getSNCodeWriteType();
    if (answer) {
        LOG_DEBUG() << "getSNCodeWriteType " << answer.value();
        switch (answer.value()) {
        case CabinetOnly: return CabinetOnly;
        case OlderCabinet: return OlderCabinet;
        case CabinetAndArm: return CabinetAndArm;
        // An answer outside 1 to 3, such as 0 or 7, means no write; the built-in choice below
        // serves only when there is no answer at all.
        default: return NoWrite;
        }
    }
    return builtinWriteKind(CommonData::getControllerType().name, CommonData::getStrPropertiesCabinetType().name);
}

bool armMatchesType(const QString &armSN, const QString &controllerOriginName)
{
    // Every string contains the empty string, so without the first test an unknown type would
    // match each serial number.
    return !controllerOriginName.isEmpty() && armSN.contains(controllerOriginName, Qt::CaseSensitive);
}

} // namespace SerialNumberRules
