// The service starter of the service package, run against the controller's SSH server: it
// replaces and starts PraxaServer, but leaves a service that is running an update alone, so
// that a reconnect never cuts a run short.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

const std::string kStarter = PRAXA_SERVICE_PACKAGE "/releasetmp/startServer/startToolServer.exe";

vc::RunResult runStarter()
{
    const std::string fingerprint = vc::readFile(vc::scratch() + "/sshd/host_key.sha256");
    return vc::shell("printf 'kelpa\\n%s\\n' '" + fingerprint.substr(0, fingerprint.find('\n')) + "' | '" + kStarter +
                     "' 127.0.0.1");
}

// The PraxaServer processes running (pids).
std::string services()
{
    return vc::run({"pgrep", "-x", "PraxaServer"}).output;
}

bool idleAfterSuccess()
{
    return vc::get("/update/singleStatus").body == R"({"result":2,"errorCode":0})" &&
           !vc::fileExists("/tmp/isDoingUpdate");
}

TEST(Starter, LeavesAServiceThatIsUpdatingAlone)
{
    // A control-software run whose script waits until the test lets it go on.
    vc::writeFile("/PraxaServer/control/supportRules.json",
                  R"({"rules": [{"version": "4.5.4.", "shell": "hold.sh", "overTurnMode": "file"}]})");
    vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
    vc::writeFile("/PraxaServer/control/hold.sh",
                  "#!/bin/bash\ntouch /tmp/holding\nfor ((i = 0; i < 1200; i++)); do [ -e /tmp/release-hold ] && break; "
                  "sleep 0.1; done\necho 0 >/PraxaServer/updateRunResult.log\n",
                  0755);
    ASSERT_EQ(vc::shell("env PRAXA_TEST_WAIT_SCALE=0.01 vc-ctl start server").status, 0);
    const std::string running = services();
    ASSERT_FALSE(running.empty());
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml",
                       R"({"operationType":"start","slaveId":0,"updateControlVersion":"4.5.4.0"})")
                  .body,
              R"({"result":"success"})");
    ASSERT_TRUE(vc::waitUntil([] { return vc::fileExists("/tmp/holding"); }, 60000ms));

    vc::RunResult r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("an update is running on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_EQ(services(), running) << "the updating service still runs";
    EXPECT_FALSE(vc::fileExists("/PraxaServer/PraxaServer")) << "nothing copied over it";

    // The run ends on the controller as it would have.
    vc::writeFile("/tmp/release-hold", "");
    EXPECT_TRUE(vc::waitUntil(idleAfterSuccess, 60000ms));

    // Idle, the service is replaced and started again; a marker left behind by a service that
    // has ended does not keep it from that.
    vc::writeFile("/tmp/isDoingUpdate", "");
    r = runStarter();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PraxaServer started on 127.0.0.1"), std::string::npos) << r.output;
    EXPECT_TRUE(vc::fileExists("/PraxaServer/PraxaServer"));
    const std::string now = services();
    EXPECT_FALSE(now.empty());
    EXPECT_NE(now, running);
}

}  // namespace
