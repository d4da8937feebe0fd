/*
 * Turns index text into address text and back with plain string and integer arithmetic, and scales
 * values by powers of ten. keyOf and the PID tests build on paramIndex2Address, and driveValue
 * builds on dotDividedBitsValue, so a change to either conversion reaches them as well. The
 * functions keep no state between calls.
 */
#include "ServoParamAddress.h"

#include "DeskLog.h"

#include <QStringList>

#include <cmath>

namespace ServoParamAddress {

QString paramIndex2Address(QString strParaIndStr)
{
    strParaIndStr.remove(QLatin1Char('H'), Qt::CaseInsensitive);
    const QStringList parts = strParaIndStr.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    bool ok = false;
    // For H08.00, "08" reads as 8, 8 + 0x2000 prints as 2008, and index 0 becomes 01, giving
    // 200801.
    int group = parts.value(0).toInt(&ok, 16);
    if (!ok)
        group = 0;
    int index = parts.value(1).toInt(&ok, 10);
    if (!ok)
        index = 0;
    return QString::asprintf("%X", group + 0x2000) + QString::asprintf("%02d", index + 1);
}

QString address2ParamIndex(QString address)
{
    if (!address.startsWith(QLatin1String("addr20")) || address.size() != 10)
        return address;
    const QString group = address.mid(6, 2).toUpper();
    bool ok = false;
    int index = address.mid(8, 2).toInt(&ok, 10);
    if (!ok)
        index = 0;
    return QLatin1Char('H') + group + QLatin1Char('.') + QString::asprintf("%02d", index - 1);
}

int scaleFactor(int dotDividedBits)
{
    switch (dotDividedBits) {
    case 1: return 10;
    case 2: return 100;
    case 3: return 1000;
    default: return 1;
    }
}

double dotDividedBitsValue(bool isReadMode, int dotDividedBits, double value)
{
    LOG_DEBUG() << " dotDividedBits " << dotDividedBits;
    if (dotDividedBits == 0)
        return value;
    const int factor = scaleFactor(dotDividedBits);
    if (isReadMode)
        return value / factor;
    // 0.29 * 100 is 28.999999999999996 in binary: drive units are whole numbers, so a
    // product within rounding noise of one is that number.
    const double scaled = value * factor;
    // The tolerance grows with the value above 1; 12.34 with one decimal place stays 123.4, which
    // driveValue then refuses.
    const double whole = std::round(scaled);
    return std::fabs(scaled - whole) <= 1e-9 * std::fmax(1.0, std::fabs(scaled)) ? whole : scaled;
}

bool driveValue(double value, int dotDividedBits, double minimum, double maximum, double *drive)
{
    // NaN passes both range comparisons, so it needs the separate finite test.
    if (!std::isfinite(value) || value < minimum || value > maximum)
        return false;
    const double scaled = dotDividedBitsValue(false, dotDividedBits, value);
    if (!std::isfinite(scaled) || scaled != std::round(scaled))
        return false;
    *drive = scaled;
    return true;
}

bool hasAddress(const QString &paramIndex) { return paramIndex.contains(QLatin1Char('.')); }

QString keyOf(const QString &paramIndex) { return QStringLiteral("addr") + paramIndex2Address(paramIndex); }

bool isPidAddress(const QString &address)
{
    bool ok = false;
    // An address with a hexadecimal letter, such as 200C06, fails the decimal parse and is no PID
    // address.
    const qlonglong n = address.toLongLong(&ok, 10);
    return ok && n >= 200801 && n <= 200806;
}

bool isPidParamIndex(const QString &paramIndex)
{
    // Without the "." test, H08 would convert to 200801 and pass as a PID parameter.
    return hasAddress(paramIndex) && isPidAddress(paramIndex2Address(paramIndex));
}

} // namespace ServoParamAddress
