// A peer that never answers: each mapped time-out ends its call with the call's default.
#include "CommTestSupport.h"

#include <functional>

namespace {

using TimeoutTest = CommTest;

TEST_F(TimeoutTest, SilentPeersEndEachCallAtItsMappedTimeOut)
{
    ctrlsim::Control peer(22102);
    peer.reset();
    sim.fault(R"({"delayMs": 40000})");
    peer.fault(R"({"delayMs": 40000})");
    TestProtocol protocol;
    struct Case {
        const char *name;
        qint64 seconds;  // (milliseconds + 1000) / 1000
        std::function<bool()> isDefault;
    } cases[] = {
        {"getConnectionState 2000 ms", 3, [&] { return protocol.getConnectionState(kIp) == unconnected; }},
        {"getPropertiesAxis 5000 ms", 6, [&] { return protocol.getPropertiesAxis(kIp) == 6; }},
        {"getUpdateCheckPartitionOccupancy 10000 ms", 11,
         [&] { return protocol.getUpdateCheckPartitionOccupancy(kIp).isEmpty(); }},
        {"postUpdateHalmSingleFwAndXml 15000 ms", 16,
         [&] { return protocol.postUpdateHalmSingleFwAndXml(kIp, VelmoType::StructHalmSingleFwAndXml()).isEmpty(); }},
        {"getUpdateHalmStatus 30000 ms", 31, [&] { return protocol.getUpdateHalmStatus(kIp).bIsOutage; }},
    };
    for (const Case &c : cases) {
        bool isDefault = false;
        const qint64 took = elapsedMs([&] { isDefault = c.isDefault(); });
        EXPECT_TRUE(isDefault) << c.name;
        EXPECT_GE(took, c.seconds * 1000 - 100) << c.name;
        // Room for a loaded machine, still short of the next longer mapping.
        EXPECT_LT(took, c.seconds * 1000 + 2900) << c.name;
    }
}

} // namespace
