/*
 * Converts the current UTC instant to the controller's zone and formats date and time from that
 * single reading, so they cannot straddle midnight.
 */
#include "ControllerClock.h"

#include <QDateTime>

namespace ControllerClock {

QTimeZone zone()
{
    const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
    return shanghai.isValid() ? shanghai : QTimeZone(8 * 3600);
}

Fields now()
{
    const QDateTime there = QDateTime::currentDateTimeUtc().toTimeZone(zone());
    return {there.toString(QStringLiteral("yyyy-MM-dd")), there.toString(QStringLiteral("hh:mm:ss"))};
}

} // namespace ControllerClock
