// The update engine's fixed waits and time-outs. They run on the EtherCAT master's clock, so
// tests in this process can move time on at once; the service may scale them for tests.
#pragma once

#include <cstdint>

namespace engine {

// Scale of every wait and time-out below: 1 in production; tests start the service with a
// smaller one (PRAXA_TEST_WAIT_SCALE). Values outside (0, 1] are ignored.
void setWaitScale(double scale);
double waitScale();

// A fixed wait of the engine.
void waitUs(int64_t us);
inline void waitMs(int64_t ms) { waitUs(ms * 1000); }

// The fixed waits since the last reset, as asked for (scaled), for the run's record.
int64_t waitedUs();
void resetWaited();

// A time-out of the engine, scaled like the waits but never below a quarter second (or its own
// length when that is shorter): a slave on a busy machine still gets the time to answer.
int timeoutUs(int us);

}  // namespace engine
