#pragma once
// The controller's clock. The service's time fix sets the controller's zone to Asia/Shanghai
// before it sets the date and time it is sent, so they are the current instant expressed in
// that zone, whatever the PC's own zone is.
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace ControllerClock {

// Asia/Shanghai; a fixed UTC+8 where the PC has no zone data (the zone has had no daylight
// saving since 1991).
QTimeZone zone();

struct Fields {
    QString date; // yyyy-MM-dd
    QString time; // hh:mm:ss
};
// The date and time of instant on the controller's clock.
Fields at(const QDateTime &instant);
// The date and time to send now.
Fields now();

} // namespace ControllerClock
