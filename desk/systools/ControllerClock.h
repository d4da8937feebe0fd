#pragma once
// The controller's clock. The service's time fix sets the controller's zone to Asia/Shanghai
// before it sets the date and time it is sent, so they are the current instant expressed in
// that zone, whatever the PC's own zone is.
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
// The date and time on the controller's clock now.
Fields now();

} // namespace ControllerClock
