/*
 * Hands out the next value of a counter kept in a settings file. The file is read afresh, the
 * successor stored and the file written again before the caller gets the value, so one that could
 * not be recorded as used is not handed out.
 */
#include "MacAddressPool.h"

#include "DeskLog.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

namespace MacAddressPool {

bool isPoolValue(const QString &value)
{
    static const QRegularExpression fiveHex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{5}")));
    return fiveHex.match(value).hasMatch();
}

QString takeNext(QSettings &pool, Failure *failure)
{
    Failure none = NoFailure;
    // Without a failure pointer the reasons go to a local, so the code below can assign them
    // freely.
    Failure &why = failure ? *failure : none;
    why = NoFailure;
    // Another program may have changed the file since it was read.
    pool.sync();
    QStringList groups = pool.childGroups();
    if (groups.isEmpty()) {
        why = NoPool;
        return QString();
    }
    groups.sort();
    pool.beginGroup(groups.first());
    const QString current = pool.value(QStringLiteral("current")).toString();
    const QString end = pool.value(QStringLiteral("end")).toString();
    bool ok = false;
    const qulonglong intCurrent = current.toULongLong(&ok, 16);
    const qulonglong intEnd = end.toULongLong(nullptr, 16);
    LOG_DEBUG() << " intCurrentUse " << intCurrent;
    LOG_DEBUG() << " intEndAddress " << intEnd;
    QString currentUse;
    // Tested before the comparison, since a text that is no number converts to 0 and could pass as
    // within the range.
    if (!isPoolValue(current)) {
        LOG_WARN() << "the MAC pool's current value is no pool value: " << current;
        why = NotAPoolValue;
    } else if (intCurrent > intEnd) {
        LOG_WARN() << "the MAC pool is used up at " << end;
        why = UsedUp;
    } else {
        // The end itself is still handed out. With "1A2FF" the file gets "1A300" and the caller
        // "1A2FF".
        pool.setValue(QStringLiteral("current"), QString::number(intCurrent + 1, 16).toUpper());
        currentUse = current;
    }
    pool.endGroup();
    if (currentUse.isEmpty())
        return QString();
    pool.sync();
    if (pool.status() != QSettings::NoError) {
        LOG_WARN() << "the MAC pool could not be written: " << pool.fileName();
        why = NotWritten;
        return QString();
    }
    LOG_DEBUG() << "currentUse  " << currentUse;
    return currentUse;
}

} // namespace MacAddressPool
