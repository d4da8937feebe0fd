// Helpers of the update engine's tests against the real PraxaServer in the virtual controller,
// with the simulated EtherCAT segment behind eth0.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "vc_testsupport.h"

namespace updatecheck {

using namespace std::chrono_literals;

constexpr const char* kSlaveFolder = "/tmp/tUpdate/slave/";
constexpr const char* kControlFolder = "/tmp/tUpdate/control/";
constexpr const char* kMarker = "/tmp/isDoingUpdate";

inline std::string result(const std::string& text)
{
    return R"({"result":")" + text + R"("})";
}

// Bytes that differ from file to file.
inline std::string pattern(size_t n, uint32_t seed)
{
    std::string bytes(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline void stage(const std::string& name, const std::string& bytes)
{
    vc::writeFile(kSlaveFolder + name, bytes);
}

inline void clearFolder(const std::string& folder)
{
    vc::shell("rm -rf " + folder + "* " + folder + ".[!.]*");
}

// What the simulated slave at position `slave` received under `name` (empty when nothing).
inline std::string received(int slave, const std::string& name, int board = 0)
{
    std::string path = vc::scratch() + "/ecsim/slave" + std::to_string(slave);
    if (board)
        path += "/board" + std::to_string(board);
    return vc::readFile(path + "/" + name);
}

// Forgets what the simulated segment received.
inline void clearReceived()
{
    vc::shell("rm -rf \"$VC_SCRATCH\"/ecsim/*");
}

inline rapidjson::Document json(const vc::HttpReply& reply)
{
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    return doc;
}

struct Single {
    int result = -100;
    int errorCode = -100;
};

inline Single singleStatus()
{
    vc::HttpReply r = vc::get("/update/singleStatus");
    rapidjson::Document doc = json(r);
    Single s;
    if (doc.IsObject() && doc.HasMember("result") && doc["result"].IsInt() && doc.HasMember("errorCode") &&
        doc["errorCode"].IsInt()) {
        s.result = doc["result"].GetInt();
        s.errorCode = doc["errorCode"].GetInt();
    }
    return s;
}

struct All {
    std::vector<int> fw, xml;
    int errorCode = -100;
};

inline All allStatus()
{
    rapidjson::Document doc = json(vc::get("/update/Halm/status"));
    All a;
    if (!doc.IsObject())
        return a;
    for (const auto& v : doc["fwUpdateResult"].GetArray())
        a.fw.push_back(v.GetInt());
    for (const auto& v : doc["xmlUpdateResult"].GetArray())
        a.xml.push_back(v.GetInt());
    a.errorCode = doc["errorCode"].GetInt();
    return a;
}

inline bool idle()
{
    return vc::get("/tool/status").body == R"({"status":"idle"})" && !vc::fileExists(kMarker);
}

// Calls cond every 50 ms until it holds (a poll is a request and a connection left in
// TIME_WAIT: polling faster fills the socket tables); false when the time runs out.
inline bool poll(const std::function<bool()>& cond, vc::Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Waits until the run has ended: the service idle again and the marker gone.
inline bool waitRunEnd(vc::Millis timeout = 60000ms)
{
    return poll(idle, timeout);
}

inline std::string singleBody(int slaveId, const std::string& file, const std::string& type = "firmware",
                              const std::string& cabVersion = "V1", const std::string& file2 = "",
                              const std::string& file3 = "", const std::string& cabType = "big")
{
    std::string body = R"({"operationType":"start","slaveId":)" + std::to_string(slaveId) + R"(,"cabType":")" +
                       cabType + R"(","cabVersion":")" + cabVersion + R"(","updateFile":")" + file +
                       R"(","updateType":")" + type + "\"";
    if (cabVersion == "V2")
        body += R"(,"updateFile2":")" + file2 + R"(","updateFile3":")" + file3 + "\"";
    return body + "}";
}

inline std::string controlBody(const std::string& version)
{
    return R"({"operationType":"start","slaveId":0,"updateControlVersion":")" + version + R"("})";
}

// Posts a single start, expects it accepted and waits for the run's end.
inline Single runSingle(const std::string& body, vc::Millis timeout = 60000ms)
{
    vc::HttpReply r = vc::post("/update/Halm/singleFwAndXml", body);
    EXPECT_EQ(r.body, result("success")) << body;
    EXPECT_TRUE(waitRunEnd(timeout)) << body;
    return singleStatus();
}

// The control script of the rule 4.5.4. (update_hold.sh) runs until the test releases it.
class HeldScript {
public:
    static constexpr const char* kVersion = "4.5.4.0";
    HeldScript() { vc::run({"rm", "-f", "/tmp/holding", "/tmp/release-hold"}); }
    ~HeldScript() { release(); }
    // True once the script runs; its pid in pid().
    bool waitHolding(vc::Millis timeout = 60000ms)
    {
        return poll([] { return !vc::readFile("/tmp/holding").empty(); }, timeout);
    }
    int pid() const { return std::atoi(vc::readFile("/tmp/holding").c_str()); }
    void release() { vc::writeFile("/tmp/release-hold", ""); }
};

// The disk sync after the redis save, early in every bring-up, waits while the gate is closed: a
// run held at its start, the HTTP thread free.
class BringUpGate {
public:
    BringUpGate() : m_stub("sync")
    {
        vc::writeFile(m_closed, "");
        vc::run({"rm", "-f", m_reached});
        m_stub.script("touch '" + m_reached + "'; while [ -e '" + m_closed + "' ]; do sleep 0.05; done");
    }
    ~BringUpGate() { open(); }
    bool waitReached(vc::Millis timeout = 30000ms)
    {
        return poll([this] { return vc::fileExists(m_reached); }, timeout);
    }
    void open() { vc::run({"rm", "-f", m_closed}); }

private:
    std::string m_closed = vc::scratch() + "/gate-closed";
    std::string m_reached = vc::scratch() + "/gate-reached";
    vc::Stub m_stub;
};

// Processes whose command line holds `text`, found with pgrep -f (this test's own excluded).
inline std::vector<int> processesWith(const std::string& text)
{
    std::vector<int> pids;
    std::istringstream in(vc::run({"pgrep", "-f", text}).output);
    for (int pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// Restarts the service with the waits of the update engine scaled (1: production waits).
inline void restartServer(double scale)
{
    std::string env = scale == 1 ? "env -u PRAXA_TEST_WAIT_SCALE" : "env PRAXA_TEST_WAIT_SCALE=" + std::to_string(scale);
    ASSERT_EQ(vc::shell(env + " vc-ctl restart server").status, 0);
}

}  // namespace updatecheck
