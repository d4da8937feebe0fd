/*
 * Moves the joint number of a servo parameter into the group's high byte and back out again. Both
 * directions split the key, replace that byte and rebuild the key; when a check fails, both
 * arguments stay as they were.
 */
#include "ServoAddress.h"

#include "CommonData.h"

namespace ServoAddress {

bool splitServoAddrKey(const QString &key, QString &prefix, int &group, QString &suffix)
{
    // "addr" and the suffix take 6 characters, so a longer key has a group: addr200101 splits into
    // addr, 0x2001 and 01.
    if (!key.startsWith(QLatin1String("addr"), Qt::CaseInsensitive) || key.size() <= 6)
        return false;
    bool ok = false;
    const int value = key.mid(4, key.size() - 6).toInt(&ok, 16);
    if (!ok)
        return false;
    prefix = key.left(4);
    suffix = key.right(2);
    group = value;
    return true;
}

QString rebuildServoAddrKey(const QString &prefix, int group, const QString &suffix, bool upperHex)
{
    QString digits = QString::number(group, 16);
    if (upperHex)
        digits = digits.toUpper();
    return prefix + digits + suffix;
}

void applySpecialHandleForRequest(QString &servoNum, QString &key)
{
    const QString joint = servoNum.trimmed().toUpper();
    if (!joint.startsWith(QLatin1Char('J')) || joint.size() <= 1)
        return;
    bool ok = false;
    const int n = joint.mid(1).toInt(&ok, 10);
    if (!ok || n < 1 || n > CommonData::getAxisCount())
        return;
    QString prefix, suffix;
    int group = 0;
    if (!splitServoAddrKey(key, prefix, group, suffix))
        return;
    servoNum = QStringLiteral("J1");
    // J3 / addr200101: (3 + 31) << 8 is 0x2200, and the low byte 0x01 makes it J1 / addr220101.
    key = rebuildServoAddrKey(prefix, ((n + 31) << 8) | (group & 0xFF), suffix, true);
}

void applySpecialHandleForResult(QString &servoNum, QString &key)
{
    QString prefix, suffix;
    int group = 0;
    if (!splitServoAddrKey(key, prefix, group, suffix) || group <= 0x1FFF)
        return;
    // For 0x2201: 0x201 >> 8 is 2, plus 1 gives J3.
    const int joint = ((group - 0x2000) >> 8) + 1;
    if (joint > CommonData::getAxisCount())
        return;
    servoNum = QStringLiteral("J") + QString::number(joint);
    key = rebuildServoAddrKey(prefix.toLower(), 0x2000 + (group & 0xFF), suffix, false);
}

} // namespace ServoAddress
