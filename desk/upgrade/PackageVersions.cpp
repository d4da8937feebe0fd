/*
 * Works out which component versions a package brings, as a record and as label texts, and whether
 * the upgrade may be offered. readPackageVersions collects the inputs: the INI groups, the
 * script's answer and the store's facts. packageVersions then takes all values either from the
 * script's map or from the built-in rules, without mixing the two, and fills the view from them.
 * The permission is judged separately and mainly from the installed versions, so a view can show
 * versions and still have the upgrade disabled.
 */
#include "PackageVersions.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskLog.h"

namespace {

// One servo value stands for all joints. tarnbox and unio stay apart here because the record and
// the labels use them differently.
struct Values {
    QString control, safeio, terminal, unio, tarnbox, feedback, boost, servo;
};

// The empty check must come first, since at(0) needs at least one character.
bool startsWith(const QString &text, char c) { return !text.isEmpty() && text.at(0) == QLatin1Char(c); }

Values fromHook(const QHash<QString, QString> &map)
{
    // The values are placed by position, so this order must match the fields of Values. A key the
    // script leaves out becomes an empty string and is not filled in from the built-in rules.
    return {map.value(QStringLiteral("control")),  map.value(QStringLiteral("safeio")),
            map.value(QStringLiteral("terminal")), map.value(QStringLiteral("unio")),
            map.value(QStringLiteral("tarnboxio")), map.value(QStringLiteral("feedback")),
            map.value(QStringLiteral("boost")),    map.value(QStringLiteral("servo"))};
}

// The built-in reading of the group "version"; later rules override earlier ones.
Values builtIn(const QHash<QString, QString> &v, const PackageFacts &facts)
{
    const auto key = [&v](const char *name) { return v.value(QLatin1String(name)); };
    // Also placed by position. The last value, servo, starts empty because its key depends on the
    // installed servo version.
    Values out{key("mainControl"), key("safeIO"), key("terminalIO"), key("uniIO"), key("TarnBOX"), key("feedback"),
               key("boost"),       QString()};
    const QString servo1 = facts.current.servo1;
    LOG_DEBUG() << " CommonData::getSettingsVersion().servo1 " << servo1;
    // An installed "4.1.2" selects servoV4. With another first character than 3 or 4, servo stays
    // empty unless a rule below sets it.
    if (startsWith(servo1, '3'))
        out.servo = key("servoV3");
    else if (startsWith(servo1, '4'))
        out.servo = key("servoV4");

    // A controller that is neither Sela nor Halm keeps the values chosen above. Where a rule does
    // apply, a key absent from the INI overwrites the earlier value with an empty one.
    if (facts.cabinet.contains(g_strPropertiesCabinetTypeTarnBOX)) {
        if (facts.controller.contains(QLatin1String("Sela"))) {
            out.servo = key("SVXServo");
            out.terminal = key("SVXTerminal");
        } else if (facts.controller.contains(QLatin1String("Halm"))) {
            out.servo = key("RXServo");
            out.terminal = key("RXTerminal");
        }
    }
    if (facts.cabinet.contains(g_strPropertiesCabinetTypeTarn26X)) {
        out.servo = key("RXServo");
        out.terminal = key("RXTerminal");
    }
    // Must follow the cabinet rules, because "Halm20A" also contains "Halm" and would otherwise
    // end with RXTerminal. Only the terminal changes; the servo chosen above stays.
    if (facts.controller.contains(QLatin1String("Halm20A")))
        out.terminal = key("Halm20Terminal").isEmpty() ? key("RXTerminal") : key("Halm20Terminal");
    // An installed "2.x" takes JetD6ServoV2 and "3.x" replaces servoV3, while "4.x" keeps servoV4.
    // The terminal is replaced for any non-empty servo version.
    if (facts.cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6) && !servo1.isEmpty()) {
        if (startsWith(servo1, '3'))
            out.servo = key("JetD6ServoV3");
        else if (startsWith(servo1, '2'))
            out.servo = key("JetD6ServoV2");
        out.terminal = key("JetD6Terminal");
    }
    return out;
}

// Of the package's values only control is looked at; the other tests read what the controller
// reports as installed.
bool upgradeAllowed(const Values &values, const PackageFacts &facts)
{
    const VelmoType::SettingsVersion &c = facts.current;
    const QString unknown = QStringLiteral("0.0.0.0");
    const bool tarn26 = facts.cabinet.contains(g_strPropertiesCabinetTypeTarn26X);
    const bool jet6 = facts.cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6);
    if (c.servo1 == QLatin1String("0.") || c.terminal == QLatin1String("0."))
        return false;
    if ((tarn26 || jet6) && (c.servo1 == unknown || c.terminal == unknown || c.unio == unknown))
        return false;
    if (tarn26 && (c.safeio == unknown || c.feedback == unknown))
        return false;
    return !(values.control.isEmpty() && facts.family.contains(PackageStore::kImportFamily));
}

QString shown(const QString &value) { return value.isEmpty() ? QStringLiteral("-") : value; }

} // namespace

PackageFacts PackageFacts::fromStore(const QString &family)
{
    return {CommonData::getStrPropertiesCabinetType().name, CommonData::getControllerType().name,
            CommonData::getCurrentSettingsVersion(), CommonData::getAxisCount(), family};
}

PackageVersionView packageVersions(const PackageStore::IniGroups &groups, const COptional<QHash<QString, QString>> &hook,
                                   const PackageFacts &facts)
{
    // The presence of an answer decides, not its content: an empty map from the script still
    // bypasses the built-in rules.
    const Values values = hook ? fromHook(hook.value()) : builtIn(groups.value(QStringLiteral("version")), facts);
    LOG_DEBUG() << "upgradeSettingServo  " << values.servo;

    PackageVersionView view;
    VelmoType::SettingsVersion &r = view.record;
    r.control = values.control;
    r.safeio = values.safeio;
    r.terminal = values.terminal;
    // On a TarnBOX cabinet the record's unio carries the tarnbox value, whereas the unIO label
    // below still shows values.unio.
    r.unio = facts.cabinet.contains(g_strPropertiesCabinetTypeTarnBOX) ? values.tarnbox : values.unio;
    r.boost = values.boost;
    for (QString *servo : {&r.servo1, &r.servo2, &r.servo3, &r.servo4, &r.servo5, &r.servo6})
        *servo = values.servo;
    // Without exactly seven axes, servo7 keeps its default, and the seventh joint label below
    // becomes "-".
    if (facts.axisCount == 7)
        r.servo7 = values.servo;

    view.upgradeEnabled = upgradeAllowed(values, facts);
    view.mainControl = shown(values.control);
    view.ioFirmware = shown(values.tarnbox);
    view.feedback = shown(values.feedback);
    view.boost = shown(values.boost);
    view.safeIO = shown(values.safeio);
    view.unIO = shown(values.unio);
    view.terminal = shown(values.terminal);
    for (int j = 0; j < 7; ++j)
        view.joints[j] = shown(j < 6 || facts.axisCount == 7 ? values.servo : QString());
    return view;
}

PackageVersionView readPackageVersions(const QString &family, const QString &package)
{
    // Both names must be catalogue names before anything is read from the path. Otherwise the
    // groups are empty, but the script is still asked and the rules still run, so the caller gets
    // a view in either case.
    const bool named = PackageStore::isCatalogueName(family) && PackageStore::isCatalogueName(package);
    const QString path = PackageStore::upgradeIniFile(family, package);
    LOG_DEBUG() << "upgradeInfoPath  --- " << path;
    const PackageStore::IniGroups groups = named ? PackageStore::readIniGroups(path) : PackageStore::IniGroups();
    const COptional<QHash<QString, QString>> hook = CLuaApi::getInstance()->getUpgradeIniVersion(groups);
    if (!hook)
        LOG_DEBUG() << "upgrade INI groups: " << QStringList(groups.keys()).join(QLatin1Char(','));
    return packageVersions(groups, hook, PackageFacts::fromStore(family));
}
