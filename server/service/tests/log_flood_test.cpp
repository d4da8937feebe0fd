// The service log of the real PraxaServer under floods of requests: the lines of an update run
// outlive them, the previous file is kept and packed, and what peers make the log write stays
// within their rations, per address and in all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "jungleLog.h"
#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::result;

const std::string kPreviousLog = std::string(vc::kServiceLog) + ".1";
const std::string kRunLog = kRunLogFilePath;

off_t fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Pipelined GETs of a 1,000-byte path (each logged as a request and its reply) on `perAddress`
// connections from each address, replies read and dropped, until `howLong` has passed. Returns
// the replies that came.
long flood(const std::vector<std::string>& addresses, int perAddress, Clock::duration howLong)
{
    std::string batch;
    for (int i = 0; i < 64; ++i)
        batch += "GET /tool/status/" + std::string(988, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::atomic<long> replies {0};
    const auto end = Clock::now() + howLong;
    auto client = [&](const std::string& address) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(vc::kServicePort);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        size_t sent = 0;
        std::string tail;
        while (Clock::now() < end) {
            pollfd p {fd, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
                break;
            if (p.revents & POLLIN) {
                char bytes[65536];
                const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
                if (n <= 0)
                    break;
                std::string data = tail + std::string(bytes, static_cast<size_t>(n));
                for (size_t at = data.find("HTTP/1.1 "); at != std::string::npos; at = data.find("HTTP/1.1 ", at + 1))
                    ++replies;
                tail = data.substr(data.size() - std::min<size_t>(data.size(), 8));
            }
            if (p.revents & POLLOUT) {
                const ssize_t n = send(fd, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
                if (n > 0)
                    sent = (sent + static_cast<size_t>(n)) % batch.size();
            }
        }
        close(fd);
    };
    std::vector<std::thread> clients;
    for (const std::string& address : addresses)
        for (int i = 0; i < perAddress; ++i)
            clients.emplace_back(client, address);
    for (std::thread& t : clients)
        t.join();
    return replies;
}

// The log's bytes that peers may cause in `seconds`, per the header's statement: a burst and a
// rate, the line that spends the ration, and at most five count lines a second.
double rationBytes(double burst, double perSecond, double seconds)
{
    return burst + perSecond * seconds + 1200 + 1024 * (seconds + 1);
}

// A control-software run with a script that ends at once, to its end; its lines in the runs' log.
std::string controlRun()
{
    vc::writeFile("/PraxaServer/control/toolUtils.sh", "#!/bin/bash\n", 0755);
    vc::writeFile("/PraxaServer/control/update_3.5.6.sh", "#!/bin/bash\necho installed\nexit 0\n", 0755);
    vc::writeFile("/tmp/tUpdate/control/notes.txt", "notes\n");
    if (vc::post("/update/Halm/singleFwAndXml", routecheck::kControlStart).body != result("success"))
        return "not started";
    // Polled slowly: each poll is a line of the small log, which must still hold the run after it.
    const bool ended = vc::waitUntil(
        [] {
            if (vc::get("/tool/status").body == R"({"status":"idle"})")
                return true;
            std::this_thread::sleep_for(250ms);
            return false;
        },
        60s);
    if (!ended)
        return "not ended";
    return vc::readFile(kRunLog);
}

// After a control-software run, floods from one address and from many start the log again
// several times (a small bound here): the run's lines stay in the runs' log, which no line of a
// request reaches, the previous file is kept, and both are in the log archive.
TEST(ServiceLogFloods, RunLinesOutliveFloods)
{
    constexpr int kBound = 16384;
    vc::ServiceWith service("PRAXA_TEST_LOG_BYTES=" + std::to_string(kBound));
    ASSERT_TRUE(service.started());
    std::vector<std::string> many;
    for (int a = 1; a <= 16; ++a)
        many.push_back("10.81.0." + std::to_string(a));
    vc::Addresses addresses(many);
    ASSERT_TRUE(addresses.added());

    const std::string runLines = controlRun();
    for (const char* part : {"create /tmp/isDoingUpdate, firmware updating.", "singleUpdateControlThdFunc()",
                             "shellName:update_3.5.6.sh.", "end update pthread."})
        EXPECT_NE(runLines.find(part), std::string::npos) << part << " not in the runs' log:\n" << runLines;
    EXPECT_EQ(runLines.find("request :"), std::string::npos) << runLines;
    ASSERT_NE((vc::readFile(kPreviousLog) + vc::serviceLog()).find("shellName:update_3.5.6.sh."), std::string::npos);

    struct Flood {
        const char* name;
        std::vector<std::string> from;
        int perAddress;
    } floods[] = {
        {"one address", {"127.0.0.1"}, 4},
        {"16 addresses", many, 1},
    };
    for (const Flood& f : floods) {
        EXPECT_GT(flood(f.from, f.perAddress, 1500ms), 200) << f.name;
        EXPECT_EQ(vc::readFile(kRunLog), runLines) << f.name;
        // The log started again at least twice: the run is in neither file any more.
        const std::string log = vc::serviceLog(), previous = vc::readFile(kPreviousLog);
        EXPECT_EQ(log.find("shellName:"), std::string::npos) << f.name;
        EXPECT_EQ(previous.find("shellName:"), std::string::npos) << f.name;
        EXPECT_NE(previous.find("request : get /tool/status/aaa"), std::string::npos) << f.name;
        EXPECT_LE(previous.size(), static_cast<size_t>(kBound) + 1200) << f.name;
        EXPECT_LE(log.size(), static_cast<size_t>(kBound) + 1200) << f.name;
    }

    // The log archive holds the runs' log and the previous file.
    ASSERT_EQ(vc::post("/tool/compressLogs", "{}").body, result("success"));
    const std::string members = vc::run({"tar", "-tzf", "/PraxaServer/PraxaServerLogs.tar.gz"}).output;
    for (const char* member : {"./PraxaServer.log\n", "./PraxaServer.log.1\n", "./PraxaServerRuns.log\n"})
        EXPECT_NE(members.find(member), std::string::npos) << member << " not in\n" << members;
}

// What one address makes the log write stays within its ration, and another address's lines are
// still written meanwhile; then how many lines were left out is told. Many addresses together
// stay within the ration of all.
TEST(ServiceLogFloods, PeersWriteWithinTheirRations)
{
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);  // rations full
    const std::string desk = "10.81.1.1";
    std::vector<std::string> many;
    for (int a = 1; a <= 16; ++a)
        many.push_back("10.81.2." + std::to_string(a));
    std::vector<std::string> all = many;
    all.push_back(desk);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    auto deskAsks = [&] {
        vc::Connection conn(vc::kServicePort, desk);
        conn.send(vc::buildRequest("GET", "/tool/status"));
        return conn.read().status;
    };

    vc::LogCursor cursor;
    off_t before = fileSize(vc::kServiceLog);
    auto start = Clock::now();
    std::thread deskDuringFlood([&] {
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(deskAsks(), 200);
    });
    const long oneAddress = flood({"127.0.0.1"}, 4, 2s);
    deskDuringFlood.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const off_t byOne = fileSize(vc::kServiceLog) - before;
    EXPECT_GT(oneAddress, 200);
    // The desk's own lines (two short ones) come on top of the flood's ration.
    EXPECT_LE(byOne, rationBytes(kPeerBurstBytes, kPeerBytesPerSecond, seconds) + 512)
        << oneAddress << " requests in " << seconds << " s";
    EXPECT_EQ(cursor.count("request : get /tool/status."), 1) << "the desk's request during the flood";
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(deskAsks(), 200);
    const std::string told = cursor.text();
    const std::string counted = " lines caused by 127.0.0.0/8 were left out of the log.\n";
    long leftOut = 0;
    for (size_t at = told.find(counted); at != std::string::npos; at = told.find(counted, at + 1))
        leftOut += std::stol(told.substr(told.rfind(']', at) + 1));
    EXPECT_GT(leftOut, oneAddress / 2) << oneAddress << " requests; " << told.substr(told.size() - std::min<size_t>(told.size(), 2000));

    before = fileSize(vc::kServiceLog);
    start = Clock::now();
    const long manyAddresses = flood(many, 1, 2s);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const off_t byMany = fileSize(vc::kServiceLog) - before;
    EXPECT_GT(manyAddresses, 200);
    EXPECT_LE(byMany, rationBytes(kPeersBurstBytes, kPeersBytesPerSecond, seconds))
        << manyAddresses << " requests in " << seconds << " s";
    // Beyond what one address may write: the ration of all, not of each, held them.
    EXPECT_GT(byMany, kPeerBurstBytes);
}

// How many lines were left out is told within about a second of a flood's end, also when nothing
// is logged after it: a line of another address a while later finds nothing left to tell.
TEST(ServiceLogFloods, LeftOutLinesAreToldWithoutALaterLine)
{
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);  // rations full
    const std::string desk = "10.81.3.1";
    vc::Addresses addresses({desk});
    ASSERT_TRUE(addresses.added());
    EXPECT_GT(flood({"127.0.0.1"}, 4, 1500ms), 200);
    const auto end = Clock::now();
    vc::LogCursor after;
    const bool told = after.waitFor(" lines caused by 127.0.0.0/8 were left out of the log.\n", 5s);
    const double late = std::chrono::duration<double>(Clock::now() - end).count();
    EXPECT_TRUE(told) << "nothing told " << late << " s after the flood";

    std::this_thread::sleep_for(1500ms);
    vc::LogCursor quiet;
    vc::Connection conn(vc::kServicePort, desk);
    conn.send(vc::buildRequest("GET", "/tool/status"));
    EXPECT_EQ(conn.read().status, 200);
    EXPECT_TRUE(quiet.waitFor("request : get /tool/status.\n"));
    EXPECT_EQ(quiet.count("left out"), 0) << quiet.text();
}

}  // namespace
