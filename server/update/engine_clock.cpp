/*
 * Keeps one process-wide scale that shortens the engine's waits and time-outs, and adds up the
 * scaled waits in an atomic total until it is reset.
 */
#include "engine_clock.h"

#include <algorithm>
#include <atomic>

#include "ec_master.h"

namespace engine {

namespace {
std::atomic<double> s_scale{1.0};
std::atomic<int64_t> s_waited{0};
constexpr int kTimeoutFloorUs = 250000;
}  // namespace

void setWaitScale(double scale)
{
    if (scale > 0 && scale <= 1)
        s_scale = scale;
}

double waitScale()
{
    return s_scale.load();
}

void waitUs(int64_t us)
{
    int64_t scaled = static_cast<int64_t>(static_cast<double>(us) * s_scale.load());
    if (scaled > 0) {
        s_waited += scaled;
        osal_usleep(static_cast<uint32>(scaled));
    }
}

int64_t waitedUs()
{
    return s_waited.load();
}

void resetWaited()
{
    s_waited = 0;
}

int timeoutUs(int us)
{
    int scaled = static_cast<int>(static_cast<double>(us) * s_scale.load());
    // At scale 0.01, 2000000 us scales to 20000 and is raised to 250000, while 100000 us stays
    // 100000.
    return std::max(scaled, std::min(us, kTimeoutFloorUs));
}

}  // namespace engine
