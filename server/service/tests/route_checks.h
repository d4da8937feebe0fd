// Checks shared by the tests of the real PraxaServer's routes.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>

#include <string>
#include <vector>

#include "vc_testsupport.h"

namespace routecheck {

// The body {"result": text} as the service writes it.
inline std::string result(const std::string& text)
{
    return R"({"result":")" + text + R"("})";
}

struct Exchange {
    std::string method, target, body;
    int status;
    std::string reply;
};

// Sends each request and checks status, reason phrase and body.
inline void expectExchanges(const std::vector<Exchange>& cases)
{
    for (const Exchange& c : cases) {
        vc::HttpReply r = vc::request(c.method, c.target, c.body);
        ASSERT_TRUE(r.replied) << c.method << " " << c.target.substr(0, 80);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target.substr(0, 80) << " " << c.body;
        EXPECT_EQ(r.reason, "OK") << c.target.substr(0, 80);
        EXPECT_EQ(r.body, c.reply) << c.method << " " << c.target.substr(0, 80) << " " << c.body;
    }
}

// PID of the running service; -1 when it does not run.
inline int serverPid()
{
    std::string status = vc::ctl({"status", "server"}).output;  // "running PID"
    return status.rfind("running ", 0) == 0 ? std::stoi(status.substr(8)) : -1;
}

// Descriptors the process has open.
inline int openDescriptors(int pid)
{
    int n = 0;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    while (dir && readdir(dir))
        ++n;
    if (dir)
        closedir(dir);
    return n;
}

// Writes the controller's identity files and restarts the service to read them.
inline void restartAs(const std::string& armName, const std::string& cpuType = "J6412")
{
    vc::writeFile("/velmo/userdata/project/properties/controllerType.json", R"({"name": ")" + armName + R"("})");
    vc::writeFile("/etc/CPU_TYPE", cpuType + "\n");
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);
}

// A control-software run (slave id 0) of the default fixture's rules.
constexpr const char* kControlStart = R"({"operationType":"start","slaveId":0,"updateControlVersion":"3.5.6.1"})";

// A control-software run whose script waits until release() (a minute at most): a worker that
// runs for as long as a test needs one. Later runs of that script end at once.
class HeldControlRun {
public:
    static constexpr const char* kRelease = "/tmp/release-control-run";

    HeldControlRun()
    {
        vc::run({"rm", "-f", kRelease});
        vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
        vc::writeFile("/PraxaServer/control/update_3.5.6.sh",
                      std::string("#!/bin/bash\necho held\nfor i in $(seq 600); do [ -e ") + kRelease +
                          " ] && exit 0; sleep 0.1; done\nexit 1\n",
                      0755);
        m_started = vc::request("POST", "/update/Halm/singleFwAndXml", kControlStart, std::chrono::milliseconds(60000)).body == result("success");
    }
    ~HeldControlRun()
    {
        release();
        waitEnd();
    }
    HeldControlRun(const HeldControlRun&) = delete;
    HeldControlRun& operator=(const HeldControlRun&) = delete;

    bool started() const { return m_started; }
    void release() { vc::writeFile(kRelease, ""); }
    // True once the service is idle again.
    bool waitEnd()
    {
        return vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, std::chrono::milliseconds(60000));
    }

private:
    bool m_started = false;
};

}  // namespace routecheck
