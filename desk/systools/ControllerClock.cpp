#include "ControllerClock.h"

namespace ControllerClock {

QTimeZone zone()
{
    const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
    return shanghai.isValid() ? shanghai : QTimeZone(8 * 3600);
}

Fields at(const QDateTime &instant)
{
    const QDateTime there = instant.toTimeZone(zone());
    return {there.toString(QStringLiteral("yyyy-MM-dd")), there.toString(QStringLiteral("hh:mm:ss"))};
}

Fields now() { return at(QDateTime::currentDateTimeUtc()); }

} // namespace ControllerClock
