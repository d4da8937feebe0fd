/*
 * Turns controller facts into file names, version lists and shell words, and judges which texts
 * may go into them. The functions keep no state but constant patterns; a refusal shows as false,
 * an empty text or an index. One character filter serves both testing and cleaning: a name is
 * plain when filtering leaves it unchanged.
 */
#include "FileToolRules.h"

#include "VelmoProtocol.h"

#include <QDateTime>
#include <QRegularExpression>

namespace FileToolRules {

namespace {

// The letter and digit tests are Unicode ones, so Chinese characters pass; slashes, quotes and
// line breaks do not.
bool isPlainChar(QChar c, bool spaces)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')
        || (spaces && c == QLatin1Char(' '));
}

QString keepPlain(const QString &text, bool spaces)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (isPlainChar(c, spaces))
            out.append(c);
    return out;
}

} // namespace

bool isDottedIPv4(const QString &address) { return VelmoProtocol::isControllerAddress(address); }

bool isPlainName(const QString &name) { return !name.isEmpty() && keepPlain(name, true) == name; }

bool isProjectName(const QString &name)
{
    return isPlainName(name) && name != QLatin1String(".") && name != QLatin1String("..");
}

QString plainPart(const QString &text) { return keepPlain(text, true); }

QString compactPart(const QString &text)
{
    QString noSpace;
    for (const QChar c : text)
        if (!c.isSpace())
            noSpace.append(c);
    return keepPlain(noSpace, false);
}

bool isNamePrefix(const QString &serial)
{
    // The anchored pattern must match the whole text, so a trailing line break is refused too.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    return serial != QLatin1String("NULL") && re.match(serial).hasMatch();
}

// The types and the version are cleaned, but the serial is used whole or left out. "Tesk 400",
// "Cab/1", "3.8.1" and "SN7" on 6 May 2024 give "SN7_Tesk 400_Cab1_3.8.1_20240506_Backup"; with
// "SN/7" the name starts at "Tesk".
QString backupName(const QString &controllerType, const QString &cabinetType, const QString &control,
                   const QString &cabinetSerial, const QDate &date)
{
    QString name = plainPart(controllerType) + QLatin1Char('_') + plainPart(cabinetType) + QLatin1Char('_')
        + plainPart(control) + QLatin1Char('_') + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_Backup");
    if (isNamePrefix(cabinetSerial))
        name = cabinetSerial + QLatin1Char('_') + name;
    return name;
}

QString savePointName(const QString &cabinetSerial, const QDateTime &now)
{
    QString name = now.toString(QStringLiteral("yyyyMMddHHmm")) + QStringLiteral("_PowerOffPointParams");
    if (isNamePrefix(cabinetSerial))
        name = cabinetSerial + QLatin1Char('_') + name;
    return name;
}

// An index from firstMissingValue refers to this order, so a change here changes what it means.
QStringList recoveryValues(const QString &control, const QString &cabinetType, const QString &controllerType)
{
    return {control, cabinetType, controllerType.simplified()};
}

int firstMissingValue(const QString &text, const QStringList &values)
{
    // Every text contains the empty one, so without the first test an unread value would count as
    // found.
    for (int i = 0; i < values.size(); ++i)
        if (values.at(i).isEmpty() || !text.contains(values.at(i), Qt::CaseSensitive))
            return i;
    return -1;
}

QString uploadNameOf(const QString &archivePath)
{
    const QString last = archivePath.section(QLatin1Char('/'), -1);
    // "/home/a/X.zip" gives "X.tar.gz". left() returns the whole text for a negative length, so
    // qMax makes a part shorter than four characters give just ".tar.gz".
    return last.left(qMax(0, last.size() - 4)) + QStringLiteral(".tar.gz");
}

QStringList versionLines(const QString &cabinetType, const VelmoType::SettingsVersion &v)
{
    const QString control = QStringLiteral("控制器版本: ") + v.control;
    const QString system = QStringLiteral("系统版本:") + v.system;
    const QString servo = QStringLiteral("伺服:") + v.servo1;
    const QString terminal = QStringLiteral("末端IO:") + v.terminal;
    if (cabinetType.contains(g_strPropertiesCabinetTypeTesk400) || cabinetType.contains(g_strPropertiesCabinetTypeOrvikJet6))
        return {QStringLiteral("Jet6控制柜:"), control, system, servo, terminal, QStringLiteral("通用IO:") + v.unio};
    if (cabinetType.contains(g_strPropertiesCabinetTypeTarnBOX))
        return {QStringLiteral("小型控制柜:"), control, system, servo, terminal, QStringLiteral("TarnBOX:") + v.unio};
    // Any type not matched above lands here, an empty one included.
    return {QStringLiteral("大型控制柜:"), control, system, QStringLiteral("馈能板:") + v.feedback,
            QStringLiteral("安全IO:") + v.safeio, QStringLiteral("通用IO:") + v.unio, servo, terminal};
}

QString factoryVersionPart(const QString &control)
{
    const QStringList parts = control.split(QLatin1Char('.'));
    const QString part = parts.size() >= 3 ? QStringList(parts.mid(0, 3)).join(QLatin1Char('.')) : control;
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    return re.match(part).hasMatch() ? part : QString();
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // A single-quoted shell word has no escapes, so each quote closes the word, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace FileToolRules
