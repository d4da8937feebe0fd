/*
 * Turns CSV rows of a parameter template and of joint files into keyed parameter data and into the
 * list of values to write to a joint. keyParameters() and keyParameterValues() serve comparison
 * and use lower-case keys, while writeTemplate() and writeEntries() share keys exactly as keyOf()
 * gives them. writeEntries() combines joint rows with the template map and a set of kept keys, and
 * gives up the whole joint at the first unusable value. In the row loops the first two rows are
 * not data.
 */
#include "ServoPackageFiles.h"

#include "DeskLog.h"
#include "ServoParamAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace ServoPackageFiles {

namespace {

QString keyOf(const QString &paramIndex) { return ServoParamAddress::keyOf(paramIndex); }

} // namespace

bool isCsvTrue(const QString &cell) { return cell.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0; }

// Finds the word anywhere in the cell, unlike isCsvTrue(), which needs the whole trimmed cell to
// match.
bool containsCsvBool(const QString &cell)
{
    return cell.contains(QLatin1String("TRUE"), Qt::CaseInsensitive) || cell.contains(QLatin1String("FALSE"), Qt::CaseInsensitive);
}

bool cellValue(const QString &cell, double *value)
{
    bool ok = false;
    *value = cell.section(QLatin1Char(':'), 0, 0).trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

// An unreadable cell counts as 0 here; writeEntries() calls cellValue() itself to tell the two
// apart.
double cellNumber(const QString &cell)
{
    double value = 0;
    return cellValue(cell, &value) ? value : 0.0;
}

// Takes whole decimal numbers only: " 3 " gives 3, while "3.0" and an empty cell give 0.
int bitsOf(const QString &cell)
{
    bool ok = false;
    const int bits = cell.trimmed().toInt(&ok, 10);
    return ok ? bits : 0;
}

bool isNeedCheckParamGroup(const QString &paramIndex, const QHash<int, QSet<int>> &groups)
{
    QString text = paramIndex;
    text.remove(QLatin1Char('H'), Qt::CaseInsensitive);
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    bool ok = false;
    // The group is hexadecimal but the number after the dot is decimal: "H0C.10" means group 12,
    // number 10.
    const int group = parts.at(0).toInt(&ok, 16);
    if (!ok || !groups.contains(group))
        return false;
    const int number = parts.at(1).toInt(&ok, 10);
    return ok && groups.value(group).contains(number);
}

long long comparable(double value)
{
    // Moves the value 0.0005 away from zero before cutting the fraction, which absorbs binary
    // rounding errors: 0.29 * 100 is slightly below 29 and still gives 29. It is no ordinary
    // rounding, as 2.9 stays 2.
    const double moved = std::trunc(value < 0 ? value - 0.0005 : value + 0.0005);
    // Just under the largest long long (about 9.22e18); casting a double beyond that range is
    // undefined, so such values are clamped.
    constexpr double limit = 9.0e18;
    // Written as a negation so that NaN, for which every comparison is false, ends here too and
    // gives the maximum.
    if (!(moved < limit))
        return value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    if (!(moved > -limit))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(moved);
}

bool isJointFileHeader(const QStringList &header)
{
    // Five fields also cover the highest column writeEntries() reads, index 4.
    return header.size() >= 5 && header.at(0) == QLatin1String("ParaIndStr");
}

KeyParameters keyParameters(const QList<QStringList> &templateRows, const QHash<int, QSet<int>> &groups)
{
    KeyParameters out;
    for (int i = 2; i < templateRows.size(); ++i) {
        const QStringList &row = templateRows.at(i);
        // Column 11 is the last one read, hence at least 12 fields; the size test has to come
        // first to protect the at() calls.
        if (row.size() < 12 || !containsCsvBool(row.at(0)) || !isNeedCheckParamGroup(row.at(3), groups))
            continue;
        // Lower case on both sides lets hexadecimal letters match whatever their case in the two
        // files.
        const QString key = keyOf(row.at(3)).toLower();
        out.bits.insert(key, bitsOf(row.at(11)));
        // The list keeps the order of the template, which a hash does not.
        out.keys.append(key);
    }
    return out;
}

QHash<QString, double> keyParameterValues(const QList<QStringList> &jointRows, const QHash<int, QSet<int>> &groups)
{
    QHash<QString, double> values;
    for (int i = 2; i < jointRows.size(); ++i) {
        const QStringList &row = jointRows.at(i);
        if (row.isEmpty() || !isNeedCheckParamGroup(row.at(0), groups))
            continue;
        if (row.size() < 4) {
            // i counts from 0, so i + 1 is the line as a person counts it, provided that each row
            // is one line.
            LOG_WARN() << "joint file line " << i + 1 << " has no value for " << row.at(0) << ", skipped";
            continue;
        }
        // A repeated parameter keeps the value of its last row.
        values.insert(keyOf(row.at(0)).toLower(), cellNumber(row.at(3)));
    }
    return values;
}

QHash<QString, TemplateParam> writeTemplate(const QList<QStringList> &templateRows)
{
    QHash<QString, TemplateParam> params;
    for (int i = 2; i < templateRows.size(); ++i) {
        const QStringList &row = templateRows.at(i);
        if (row.isEmpty() || !containsCsvBool(row.at(0)))
            continue;
        // Column 12 holds the read-only mark, so 13 fields are needed. The first-column test above
        // runs earlier, so rows that are not parameters are passed over without a warning.
        if (row.size() < 13) {
            LOG_WARN() << "template line " << i + 1 << " has " << row.size() << " fields, skipped";
            continue;
        }
        if (!ServoParamAddress::hasAddress(row.at(3))) {
            LOG_WARN() << "template line " << i + 1 << ": " << row.at(3) << " has no address, skipped";
            continue;
        }
        const QString key = keyOf(row.at(3));
        TemplateParam param;
        param.bits = bitsOf(row.at(11));
        param.readOnly = row.at(12);
        bool minimumOk = false, maximumOk = false;
        param.minimum = row.at(5).toDouble(&minimumOk);
        param.maximum = row.at(6).toDouble(&maximumOk);
        // Limits count only as a pair; if either cell is no number, writeEntries() checks against
        // no limits at all.
        param.limited = minimumOk && maximumOk;
        LOG_DEBUG() << "ok++++++++++++++++++++++address=" << key << ",dotDivided=" << param.bits << ",ReadOnly=" << param.readOnly;
        params.insert(key, param);
    }
    return params;
}

QString keptParamsFile() { return getServoParamTemplateDir() + QStringLiteral("HalmContinueParam.json"); }

KeptParams readKeptParams(const QString &path, const QString &controllerName)
{
    KeptParams kept;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link reports false. The extra test sends it on to be
    // reported as invalid instead of passing for a missing list.
    if (!info.exists() && !info.isSymLink())
        return kept;
    QFile file(path);
    QJsonParseError error{};
    QJsonDocument document;
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        document = QJsonDocument::fromJson(file.readAll(), &error);
    // Reached by a file that cannot be opened, by broken JSON and by JSON whose top level is not
    // an object. Callers can tell this from an empty list by the valid flag.
    if (!document.isObject()) {
        LOG_WARN() << "the list of kept servo parameters is no JSON object: " << path << " " << error.errorString();
        kept.valid = false;
        return kept;
    }
    const QJsonObject object = document.object();
    // The kept keys are the union of the entries for all controllers and those for this one.
    for (const QString &member : {QStringLiteral("ALL"), controllerName}) {
        if (member.isEmpty())
            continue;
        // A missing member or one that is no array gives an empty array, and entries that are no
        // strings read as empty and are dropped.
        for (const QJsonValue &key : object.value(member).toArray())
            if (!key.toString().isEmpty())
                kept.keys.insert(key.toString());
    }
    return kept;
}

QList<VelmoType::StructServoParam> writeEntries(int joint, const QList<QStringList> &jointRows,
                                                const QHash<QString, TemplateParam> &templateParams,
                                                const QSet<QString> &kept, BadRow *bad)
{
    QList<VelmoType::StructServoParam> entries;
    // The header is expected in the second row; without it the columns cannot be relied on, and
    // the empty result leaves *bad untouched.
    if (jointRows.size() < 2 || !isJointFileHeader(jointRows.at(1))) {
        LOG_WARN() << "J" << joint << ": the joint file has no ParaIndStr header, nothing to write";
        return entries;
    }
    for (int i = 2; i < jointRows.size(); ++i) {
        const QStringList &row = jointRows.at(i);
        const auto skip = [&](const char *why) {
            LOG_DEBUG() << "J" << joint << " line " << i + 1 << " " << row.value(0) << " not written: " << why;
        };
        if (row.size() < 5) {
            skip("fewer than 5 fields");
            continue;
        }
        if (!ServoParamAddress::hasAddress(row.at(0))) {
            skip("no address");
            continue;
        }
        const QString key = keyOf(row.at(0));
        const auto param = templateParams.constFind(key);
        // The kept list is tested first, so a kept parameter is skipped before its value is read,
        // and a bad value in it cannot stop the joint.
        if (kept.contains(key)) {
            skip("kept parameter");
        } else if (param == templateParams.constEnd()) {
            skip("not in the template");
        } else if (isCsvTrue(param->readOnly)) {
            skip("read-only in the template");
        } else if (isCsvTrue(row.at(4))) {
            skip("read-only in the joint file");
        } else {
            // A value nobody gave is not written as 0.
            double value = 0;
            if (!cellValue(row.at(3), &value)) {
                LOG_WARN() << "J" << joint << " line " << i + 1 << " " << row.at(0) << ": the value cell \""
                           << row.at(3) << "\" gives no number";
                *bad = {BadRow::NoValue, row.at(0)};
                // Drops the entries collected so far, so a joint is never returned half complete.
                // An empty list alone does not mean an error: only *bad does, so the caller must
                // pass a valid pointer to a value it has initialised.
                return {};
            }
            // Infinite bounds let one driveValue() call serve parameters with and without limits.
            constexpr double unlimited = std::numeric_limits<double>::infinity();
            VelmoType::StructServoParam entry;
            if (!ServoParamAddress::driveValue(value, param->bits, param->limited ? param->minimum : -unlimited,
                                               param->limited ? param->maximum : unlimited, &entry.value)) {
                LOG_WARN() << "J" << joint << " line " << i + 1 << " " << row.at(0) << ": " << value << " with "
                           << param->bits << " decimals is outside " << param->minimum << ".." << param->maximum
                           << " or has too many decimals";
                *bad = {BadRow::Unwritable, row.at(0)};
                return {};
            }
            // Joint 3 becomes "J3".
            entry.servoNum = QStringLiteral("J%1").arg(joint);
            entry.key = key;
            LOG_DEBUG() << QStringLiteral("adddress=%1, asrcValue=%2, newValue=%3").arg(key).arg(value).arg(entry.value);
            entries.append(entry);
        }
    }
    return entries;
}

} // namespace ServoPackageFiles
