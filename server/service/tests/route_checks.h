// Checks shared by the tests of the real PraxaServer's routes.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vc_testsupport.h"

namespace routecheck {

// The body {"result": text} as the service writes it.
inline std::string result(const std::string& text)
{
    return R"({"result":")" + text + R"("})";
}

// A refusal of a request's turn: {"result": text, "busy": why}.
inline std::string busy(const std::string& text, const std::string& why)
{
    return R"({"result":")" + text + R"(","busy":")" + why + R"("})";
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

// The client's socket is reset when it is closed: nothing of it stays behind.
inline void resetOnClose(int fd)
{
    const linger reset {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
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

// Connections of clients to the service's port that the service holds or may accept, as the
// kernel of this network namespace lists them (established, being set up, or ended by the client
// and not yet closed by the service).
inline int serviceConnections()
{
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            if (colon == std::string::npos ||
                std::stoi(local.substr(colon + 1), nullptr, 16) != vc::kServicePort)
                continue;
            // 01 established, 03 being set up, 08 ended by the client
            if (state == "01" || state == "03" || state == "08")
                ++count;
        }
    }
    return count;
}

// Descriptors the process has open once no client's connection is left (a client of an earlier
// test that vanished without a word is held up to the idle bound) and the count has stayed the
// same for a second: a baseline. A wait of more than a few seconds is said; after 90 s, or 30 s
// of a changing count, the count then.
inline int settledDescriptors(int pid)
{
    const auto start = std::chrono::steady_clock::now();
    const int held = serviceConnections();
    while (serviceConnections() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() >= 3)
        std::cout << "waited " << waited.count() << " s for the service to hold no connection (" << held
                  << " at first, " << serviceConnections() << " now)\n";
    int last = openDescriptors(pid);
    for (int same = 0, i = 0; same < 10 && i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = openDescriptors(pid);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// Resident memory of the process in KiB.
inline long residentKiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// AddressSanitizer's allocator holds freed memory back (its quarantine): resident memory then
// tells nothing of what the service keeps.
inline bool keepsFreedMemory(int pid)
{
    return vc::readFile("/proc/" + std::to_string(pid) + "/maps").find("libasan") != std::string::npos;
}

// Sends `total` bytes, `block` after block, without blocking until they are all out or the peer
// has taken nothing for a second.
inline size_t pushBytes(vc::Connection& conn, size_t total, const std::string& block = std::string(64 * 1024, 'x'))
{
    fcntl(conn.fd(), F_SETFL, fcntl(conn.fd(), F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < total) {
        ssize_t n = send(conn.fd(), block.data(), std::min(block.size(), total - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        pollfd p {conn.fd(), POLLOUT, 0};
        if (poll(&p, 1, 1000) == 0)
            break;  // the service does not read
    }
    return sent;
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
// runs for as long as a test needs one. Later runs of that script end at once. Without
// `start`, the test posts kControlStart itself.
class HeldControlRun {
public:
    static constexpr const char* kRelease = "/tmp/release-control-run";

    explicit HeldControlRun(bool start = true)
    {
        vc::run({"rm", "-f", kRelease});
        vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
        vc::writeFile("/PraxaServer/control/update_3.5.6.sh",
                      std::string("#!/bin/bash\necho held\nfor i in $(seq 600); do [ -e ") + kRelease +
                          " ] && exit 0; sleep 0.1; done\nexit 1\n",
                      0755);
        if (start)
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

// A process of the user nobody with that name (a copy of sleep), running until the test ends it;
// its pid, -1 when it did not start.
inline int othersProcess(const std::string& name)
{
    const std::string program = "/tmp/others-" + std::to_string(getpid()) + "/" + name;
    vc::run({"mkdir", "-p", program.substr(0, program.rfind('/'))});
    vc::run({"cp", "/bin/sleep", program});
    const std::string pid = vc::shell("setpriv --reuid=nobody --regid=nogroup --clear-groups -- " + program +
                                      " 600 </dev/null >/dev/null 2>&1 & echo $!")
                                .output;
    return pid.empty() ? -1 : std::stoi(pid);
}

// True while the process runs (not ended, nor a zombie).
inline bool running(int pid)
{
    const std::string stat = vc::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace routecheck
