// Hostile clients of the real PraxaServer: connections left unanswered and then reset or closed,
// bodies and headers far over the limit, and more connections than the service has descriptors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

// This test's own limit of open descriptors raised to the hard one: many clients at once.
rlimit raiseOwnDescriptorLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::keepsFreedMemory;
using routecheck::openDescriptors;
using routecheck::pushBytes;
using routecheck::residentKiB;
using routecheck::result;
using routecheck::serverPid;

// CPU time the process has used so far.
std::chrono::milliseconds cpuTime(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

// Watches the service for a while: it must not burn the CPU (its HTTP thread runs real-time).
void expectIdleService(int pid)
{
    const auto cpuBefore = cpuTime(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(1s);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT((cpuTime(pid) - cpuBefore).count(), wall.count() / 2) << "ms of CPU in " << wall.count() << " ms";
}

enum class End { Close, Reset, ShutdownWrite };

void endConnection(vc::Connection& conn, End how)
{
    switch (how) {
    case End::Close:
        conn.close();
        break;
    case End::Reset: {
        routecheck::resetOnClose(conn.fd());
        conn.close();
        break;
    }
    case End::ShutdownWrite:
        shutdown(conn.fd(), SHUT_WR);
        break;
    }
}

const std::string kV2 = R"({"cabVersion": "V2"})";

struct Unanswered {
    const char* name;
    std::string request;
    std::string logged;
};

std::vector<Unanswered> unansweredRequests()
{
    return {
        {"body over the limit", vc::buildRequest("POST", "/update/checkKernelVersion", std::string(8191, ' ')),
         "the size of the content is big than 8192."},
        {"chunked body over the limit",
         "POST /update/diskCheck HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" +
             std::string(0x2000, ' ') + "\r\n",
         "the size of the content is big than 8192."},
        {"sequence", vc::buildRequest("GET", "/getUpdateSequence/x"), "request : get /getUpdateSequence/x."},
        {"other model", vc::buildRequest("GET", "/update/Tesk400"), "request : get /update/Tesk400."},
        {"V2 kernel", vc::buildRequest("POST", "/update/kernel", kV2), "the key-cabVersion is V2."},
    };
}

TEST(HostileInput, UnansweredConnectionsEndWithTheirClient)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = openDescriptors(pid);
    for (End how : {End::Reset, End::Close, End::ShutdownWrite}) {
        for (const Unanswered& u : unansweredRequests()) {
            const std::string what = std::string(u.name) + " ended by " + std::to_string(static_cast<int>(how));
            vc::LogCursor cursor;
            vc::Connection conn;
            ASSERT_TRUE(conn.send(u.request)) << what;
            ASSERT_TRUE(cursor.waitFor(u.logged)) << what;
            EXPECT_EQ(cursor.count(u.logged), 1) << what;
            EXPECT_EQ(vc::get("/tool/status").status, 200) << what;
            EXPECT_TRUE(conn.silent()) << what;  // no reply, still open
            endConnection(conn, how);
            EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
                << what << ": " << openDescriptors(pid) << " open, " << baseline << " before";
        }
    }
    expectIdleService(pid);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
}

TEST(HostileInput, BodiesOverTheLimitAreNotRead)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = openDescriptors(pid);
    const long memoryBefore = residentKiB(pid);
    constexpr size_t kHuge = 64u << 20;
    const std::string heads[] = {
        "POST /update/diskCheck HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kHuge) + "\r\n\r\n",
        "POST /update/diskCheck HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4000000\r\n",
    };
    std::vector<std::unique_ptr<vc::Connection>> clients;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& head : heads) {
            vc::LogCursor cursor;
            clients.push_back(std::make_unique<vc::Connection>());
            vc::Connection& conn = *clients.back();
            ASSERT_TRUE(conn.send(head));
            // Loopback buffers take a few MiB; the rest waits for a reader that never comes.
            EXPECT_LT(pushBytes(conn, kHuge), kHuge / 2) << head;
            EXPECT_EQ(cursor.count("the size of the content is big than 8192."), 1) << head;
            EXPECT_TRUE(conn.silent()) << head;
        }
    }
    EXPECT_LT(residentKiB(pid) - memoryBefore, 8 * 1024);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    for (auto& conn : clients)
        endConnection(*conn, End::Reset);
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    expectIdleService(pid);
}

// A request line or headers far over the limit are not read on: the library refuses them and
// closes the connection. They cost the service little time and memory, and other requests are
// served meanwhile. Within the limit they are served.
TEST(HostileInput, HeadersOverTheLimitAreNotRead)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = openDescriptors(pid);
    const long memoryBefore = residentKiB(pid);
    const auto cpuBefore = cpuTime(pid);
    constexpr size_t kHuge = 64u << 20;
    std::string manyHeaders;
    while (manyHeaders.size() < 64 * 1024)
        manyHeaders += "X-A: b\r\n";
    struct Case {
        const char* name;
        std::string head, block;
    } cases[] = {
        {"a long header line", "GET /tool/status HTTP/1.1\r\nHost: x\r\nX-Long: ", std::string(64 * 1024, 'x')},
        {"many headers", "GET /tool/status HTTP/1.1\r\nHost: x\r\n", manyHeaders},
        {"a long target", "GET /tool/status?", std::string(64 * 1024, 'a')},
    };
    std::vector<std::unique_ptr<vc::Connection>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<vc::Connection>());
        vc::Connection& conn = *clients.back();
        ASSERT_TRUE(conn.send(c.head)) << c.name;
        EXPECT_LT(pushBytes(conn, kHuge, c.block), kHuge / 2) << c.name;
        EXPECT_EQ(vc::get("/tool/status").status, 200) << c.name;
    }
    // The service has let go of every one of them while their clients still hold them.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_LT((cpuTime(pid) - cpuBefore).count(), 2000);
    EXPECT_LT(residentKiB(pid) - memoryBefore, 8 * 1024);

    std::vector<std::string> headers;
    for (int i = 0; i < 60; ++i)
        headers.push_back("X-Header-" + std::to_string(i) + ": " + std::string(100, 'v'));
    vc::Connection fits;
    ASSERT_TRUE(fits.send(vc::buildRequest("GET", "/tool/status", {}, headers)));
    EXPECT_EQ(fits.read().body, R"({"status":"idle"})");
    expectIdleService(pid);
}

// A path of many pieces costs the service no more than another path as long: the routes look at
// its first pieces only, and what follows them is never taken apart.
TEST(HostileInput, PathsOfManyPiecesCostLittle)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const std::string pieces = "/update" + std::string(130000, '/'), query = "/tool/status?" + std::string(130000, 'a');
    auto cost = [&](const std::string& target, int count) {
        const auto before = cpuTime(pid);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(vc::get(target).status, 400) << target.substr(0, 20);
        return (cpuTime(pid) - before).count();
    };
    cost(query, 2);
    cost(pieces, 2);
    const long long ofQuery = cost(query, 20), ofPieces = cost(pieces, 20);
    EXPECT_LT(ofPieces, 3 * ofQuery + 150) << "ms of CPU for 20 paths of 130 000 pieces; " << ofQuery
                                            << " ms for 20 long queries";
    // The pieces the routes look at are those of the path, whatever follows them.
    vc::HttpReply r = vc::get("/update/Halm/status/" + std::string(2000, '/') + "x/y");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind(R"({"fwUpdateResult":)", 0), 0u) << r.body;
    EXPECT_EQ(vc::get("/update/Halm/statuses/x").body, result("bad request!"));
}

// A request head costs the service memory by its lines as much as by its bytes: heads of many
// short lines that never end, from as many connections as one address may hold, are given up at
// their hundredth line (long before the request bound), and the service's memory stays where it
// was. A head beyond 100 header lines (trailer lines of a chunked body count with them) or with
// a line over 8 KiB is not served; up to the bounds it is, whatever the body holds. Heads being
// read share a budget: many long request lines that never end are given up beyond it.
TEST(HostileInput, HeadsAreBoundedByTheirLines)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const rlimit limit = raiseOwnDescriptorLimit();
    ASSERT_EQ(limit.rlim_cur, limit.rlim_max);
    const int baseline = openDescriptors(pid);
    const long memoryBefore = residentKiB(pid);
    std::string shortLines;
    while (shortLines.size() < 130000)
        shortLines += "a:b\r\n";
    const auto start = Clock::now();
    std::vector<std::unique_ptr<vc::Connection>> heads;
    for (int i = 0; i < 64; ++i) {
        heads.push_back(std::make_unique<vc::Connection>());
        ASSERT_TRUE(heads.back()->send("GET /tool/status HTTP/1.1\r\nHost: x\r\n")) << i;
        pushBytes(*heads.back(), shortLines.size(), shortLines);
    }
    auto stillRead = [](std::vector<std::unique_ptr<vc::Connection>>& conns) {
        return std::count_if(conns.begin(), conns.end(), [](auto& conn) { return conn->silent(); });
    };
    EXPECT_TRUE(vc::waitUntil([&] { return stillRead(heads) == 0; }, 10s)) << stillRead(heads) << " still read";
    for (auto& head : heads)
        EXPECT_FALSE(head->read(100ms).replied);
    EXPECT_LT(Clock::now() - start, 20s);  // the request bound (30 s) did not close them
    EXPECT_LT(residentKiB(pid) - memoryBefore, 8 * 1024);
    heads.clear();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";

    auto fields = [](int count, size_t longest) {
        std::vector<std::string> lines{"X-Long: " + std::string(longest - 10, 'v')};
        while (static_cast<int>(lines.size()) < count - 2)  // Host and Connection come with the request
            lines.push_back("X-" + std::to_string(lines.size()) + ": y");
        return lines;
    };
    std::string prettyBody = "{\n";
    for (int i = 0; i < 300; ++i)
        prettyBody += "  \"k" + std::to_string(i) + "\": 1,\n";
    prettyBody += "  \"operationType\": \"checkP5\"\n}\n";
    std::string chunks;
    const std::string compact = R"({"operationType":"checkP5"})";
    for (char c : compact)
        chunks += std::string("1\r\n") + c + "\r\n";
    std::string trailer;
    for (int i = 0; i < 100; ++i)
        trailer += "T" + std::to_string(i) + ": z\r\n";
    const std::string chunkedHead =
        "POST /update/diskCheck HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        bool served;
    } cases[] = {
        {"100 header lines, one of 8 KiB", vc::buildRequest("GET", "/tool/status", {}, fields(100, 8190)), true},
        {"101 header lines", vc::buildRequest("GET", "/tool/status", {}, fields(101, 20)), false},
        {"a header line over 8 KiB", vc::buildRequest("GET", "/tool/status", {}, fields(3, 8200)), false},
        {"a body of 300 lines", vc::buildRequest("POST", "/update/diskCheck", prettyBody), true},
        {"a body in one-byte chunks", chunkedHead + chunks + "0\r\n\r\n", true},
        {"a trailer beyond 100 lines", chunkedHead + chunks + "0\r\n" + trailer + "\r\n", false},
    };
    for (const Case& c : cases) {
        vc::Connection conn;
        ASSERT_TRUE(conn.send(c.request)) << c.name;
        vc::HttpReply r = conn.read(10s);
        EXPECT_EQ(r.replied, c.served) << c.name;
        if (c.served) {
            EXPECT_EQ(r.status, 200) << c.name;
        } else {
            EXPECT_TRUE(r.closed) << c.name;
        }
    }

    // Long request lines that never end, each within the bounds of one request.
    std::vector<std::unique_ptr<vc::Connection>> lines;
    const std::string target(120 * 1024, 'a');
    for (int i = 0; i < 48; ++i) {
        lines.push_back(std::make_unique<vc::Connection>());
        ASSERT_TRUE(lines.back()->send("GET /tool/status?" + target)) << i;
    }
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_TRUE(vc::waitUntil([&] { return stillRead(lines) <= 36; }, 10s)) << stillRead(lines) << " still read";
    if (!keepsFreedMemory(pid)) {
        EXPECT_LT(residentKiB(pid) - memoryBefore, 8 * 1024);
    }
    lines.clear();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    expectIdleService(pid);
}

// A head closed over a bound of heads is logged with the client's address and the bound it broke
// (the log takes such a line once a second: the cases come a second apart). The client's address
// is its own: the log's ration of loopback may be spent by the tests before.
TEST(HostileInput, HeadsClosedOverABoundAreLogged)
{
    const std::string address = "10.83.0.1";
    vc::Addresses addresses({address});
    ASSERT_TRUE(addresses.added());
    std::vector<std::string> manyLines, longLine {"X-Long: " + std::string(8200, 'v')};
    for (int i = 0; i < 101; ++i)
        manyLines.push_back("X-" + std::to_string(i) + ": y");
    const struct {
        std::vector<std::string> fields;
        std::string why;
    } cases[] = {
        {manyLines, "its request has too many header lines"},
        {longLine, "a line of its request head is too long"},
    };
    for (const auto& c : cases) {
        std::this_thread::sleep_for(1100ms);
        vc::LogCursor cursor;
        vc::Connection conn(vc::kServicePort, address);
        ASSERT_TRUE(conn.send(vc::buildRequest("GET", "/tool/status", {}, c.fields))) << c.why;
        const vc::HttpReply r = conn.read(10s);
        EXPECT_FALSE(r.replied) << c.why;
        EXPECT_TRUE(r.closed) << c.why;
        EXPECT_TRUE(cursor.waitFor("closed a connection from " + address + ": " + c.why + " (")) << cursor.text();
    }
}

// What the service sends on a connection until it ends it, or `wait` has passed.
std::pair<std::string, bool> untilEnd(vc::Connection& conn, std::chrono::milliseconds wait)
{
    std::string bytes;
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd p {conn.fd(), POLLIN, 50};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(conn.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return {bytes, true};
    }
    return {bytes, false};
}

// Heads as strict as the standard: Content-Length fields of different values or a length that is
// not a number of bytes, a field name that is not a token, a folded line, a NUL in a value, an
// HTTP/1.1 request without Host or with two, a version not written as the standard writes one, get
// 400 and the connection closed, so that nothing after the head is read as a request of its own;
// a version other than HTTP/1.0 and HTTP/1.1 gets 505 on a status line of the service's own
// version. Each within a few seconds, whatever the length says; behind a request that is answered
// first. The same length twice, a chunk extension and HTTP/1.0 without Host are served.
TEST(HostileInput, HeadsAreAsStrictAsTheStandard)
{
    const std::string smuggled = "GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
    const std::string post = "POST /update/checkKernelVersion HTTP/1.1\r\nHost: x\r\n";
    const std::string body = kV2;
    const std::string ownLength = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        std::string statusLine;  // of the one reply
    } cases[] = {
        {"lengths 0 and more", post + "Content-Length: 0\r\n" + length + "\r\n" + smuggled, "HTTP/1.1 400 "},
        {"lengths more and 0", post + length + "Content-Length: 0\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"a blank before the colon of Transfer-Encoding",
         post + "Transfer-Encoding : chunked\r\n" + length + "\r\n" + smuggled, "HTTP/1.1 400 "},
        {"a tab before a colon", "GET /tool/status HTTP/1.1\r\nHost\t: x\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"HTTP/1.99999999999", "GET /tool/status HTTP/1.99999999999\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/1.2", "GET /tool/status HTTP/1.2\r\nHost: x\r\n\r\n", "HTTP/1.1 505 "},
        {"HTTP/0.9", "GET /tool/status HTTP/0.9\r\nHost: x\r\n\r\n", "HTTP/1.1 505 "},
        {"HTTP/2.0", "GET /tool/status HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505 "},
        {"HTTP/01.1", "GET /tool/status HTTP/01.1\r\nHost: x\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"a length with a sign", post + "Content-Length: +" + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
         "HTTP/1.1 400 "},
        {"a length beyond 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n" + smuggled,
         "HTTP/1.1 400 "},
        {"a chunk size beyond 64 bits", post + "Transfer-Encoding: chunked\r\n\r\n10000000000000000;a=b\r\n",
         "HTTP/1.1 400 "},
        {"DEL in a name", "GET /tool/status HTTP/1.1\r\nHost: x\r\nX\x7fY: a\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"an 8-bit byte in a name", "GET /tool/status HTTP/1.1\r\nHost: x\r\nX\xe9: a\r\n\r\n" + smuggled,
         "HTTP/1.1 400 "},
        {"an empty name", "GET /tool/status HTTP/1.1\r\nHost: x\r\n: b\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"a NUL in a value", std::string("GET /tool/status HTTP/1.1\r\nHost: x\r\nX: a\0b\r\n\r\n", 46) + smuggled,
         "HTTP/1.1 400 "},
        {"no Host", "GET /tool/status HTTP/1.1\r\nX: a\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"two Host fields", "GET /tool/status HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
        {"a folded line", "GET /tool/status HTTP/1.1\r\nHost: x\r\nX: a\r\n b\r\n\r\n" + smuggled, "HTTP/1.1 400 "},
    };
    for (const Case& c : cases) {
        vc::LogCursor cursor;
        vc::Connection conn;
        ASSERT_TRUE(conn.send(c.request)) << c.what;
        const auto [bytes, ended] = untilEnd(conn, 10s);
        EXPECT_TRUE(ended) << c.what << ": the connection stayed open";
        EXPECT_EQ(bytes.rfind(c.statusLine, 0), 0u) << c.what << ": " << bytes.substr(0, 200);
        EXPECT_EQ(bytes.find("HTTP/1.", 1), std::string::npos) << c.what << ": a second reply: " << bytes;
        EXPECT_EQ(cursor.count("request : "), 0) << c.what << ": it was served";
    }
    // The same length twice, and the versions of the standard, are served.
    vc::Connection conn;
    ASSERT_TRUE(conn.send(post + ownLength + ownLength + "\r\n" + body));
    const vc::HttpReply twice = conn.read(10s);
    EXPECT_EQ(twice.status, 200);
    EXPECT_EQ(twice.body, result("different"));
    EXPECT_TRUE(conn.silent());
    vc::Connection old;
    ASSERT_TRUE(old.send("GET /tool/status HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(old.read(10s).status, 200);

    // A chunk extension is read and ignored, also one that arrives in pieces.
    char size[16];
    snprintf(size, sizeof size, "%zx", body.size());
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    for (const std::string& line : {std::string(size) + ";a=b", std::string(size) + " ; a=\"x;y\" ;b"}) {
        vc::Connection conn;
        const std::string request = chunked + line + "\r\n" + body + "\r\n0;z\r\n\r\n";
        for (size_t at = 0; at < request.size(); at += 7) {
            ASSERT_TRUE(conn.send(request.substr(at, 7))) << line;
            std::this_thread::sleep_for(2ms);
        }
        const vc::HttpReply r = conn.read(10s);
        EXPECT_EQ(r.status, 200) << line;
        EXPECT_EQ(r.body, result("different")) << line;
    }

    // A refusal behind a request: the request is answered first.
    vc::Connection behind;
    ASSERT_TRUE(behind.send("GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\nGET /tool/status HTTP/2.0\r\nHost: x\r\n\r\n"));
    const auto [bytes, ended] = untilEnd(behind, 10s);
    EXPECT_TRUE(ended) << bytes;
    EXPECT_EQ(bytes.rfind("HTTP/1.1 200 ", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("HTTP/1.1 505 "), std::string::npos) << bytes;
}

// Minor faults of the children the process has waited for: it grows with every program the
// service runs and waits for.
long childFaults(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 11 && fields >> field; ++i) {
        if (i == 11)
            return std::stol(field);
    }
    return -1;
}

// With the service folder full every log line fails: the service still answers, starts no
// program for its log, and looks into the failure (a note in jungle.log, the log opened again)
// at most once a second. With room again, it logs again.
TEST(HostileInput, FullServiceFolder)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const std::string used = vc::shell("df --output=used -k /PraxaServer | tail -n 1").output;
    ASSERT_EQ(vc::run({"mount", "-o", "remount,size=" + std::to_string(std::stol(used) + 256) + "k", "/PraxaServer"}).status,
              0);
    vc::shell("dd if=/dev/zero of=/PraxaServer/fill bs=4k 2>/dev/null");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/PraxaServer", IN_CLOSE_WRITE), 0);
    const long faultsBefore = childFaults(pid);

    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(vc::get("/tool/status").status, 200);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int notes = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char* p = events; p < events + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len && std::string(e->name) == "jungle.log")
                ++notes;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    EXPECT_EQ(childFaults(pid), faultsBefore) << "the service ran a program";
    EXPECT_GE(notes, 3);
    EXPECT_LE(notes, 3 * (static_cast<int>(seconds) + 1)) << "in " << seconds << " s";

    unlink("/PraxaServer/fill");
    ASSERT_EQ(vc::run({"mount", "-o", "remount,size=0", "/PraxaServer"}).status, 0);
    vc::LogCursor cursor;
    EXPECT_TRUE(vc::waitUntil([&] {
        vc::get("/tool/status");
        return cursor.count("request : get /tool/status.") > 0;
    }));
}

TEST(HostileInput, NoFreeDescriptorIsLoggedSparinglyAndRetried)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    rlimit limit {};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);  // raised at start

    // Leave the service a few free descriptors only, then hold more idle connections than that.
    const rlimit small {static_cast<rlim_t>(openDescriptors(pid) + 8), limit.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &small, nullptr), 0);
    vc::LogCursor cursor;
    std::vector<std::unique_ptr<vc::Connection>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(std::make_unique<vc::Connection>());
    ASSERT_TRUE(cursor.waitFor("failed to accept a connection: Too many open files"));
    const auto start = Clock::now();
    expectIdleService(pid);
    std::this_thread::sleep_for(1s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(cursor.count("failed to accept a connection: Too many open files"), seconds + 2) << cursor.text();

    idle.clear();
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").status == 200; }));
}

// One request from another address of this machine (added to lo), as from another computer.
int statusFrom(const char* address)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(vc::kServicePort);
    inet_pton(AF_INET, address, &to.sin_addr);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const std::string request = vc::buildRequest("GET", "/tool/status");
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval wait {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char reply[512] = {};
    ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
    close(fd);
    return n > 12 && std::string(reply, 9) == "HTTP/1.1 " ? std::atoi(reply + 9) : -1;
}

// Opens `count` connections to the service at once; those beyond its bound may already fail to
// connect (closed while connecting).
std::vector<std::unique_ptr<vc::Connection>> connectMany(int count)
{
    std::vector<std::unique_ptr<vc::Connection>> conns;
    for (int i = 0; i < count; ++i)
        conns.push_back(std::make_unique<vc::Connection>());
    return conns;
}

// A peer that opens a thousand connections and sends nothing keeps 64 of them; the newest are
// refused at once. Others, the desk from its own address, are served meanwhile, and the memory
// comes back once they are gone.
TEST(HostileInput, ConnectionsFromOnePeerAreBounded)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const rlimit limit = raiseOwnDescriptorLimit();
    ASSERT_EQ(limit.rlim_cur, limit.rlim_max);
    ASSERT_GE(limit.rlim_cur, 1100u);
    const int baseline = openDescriptors(pid);
    vc::LogCursor cursor;
    // A first round warms the service up (code paths, buffers of the library that stay).
    connectMany(200).clear();
    ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }));
    const long memoryBefore = residentKiB(pid);

    std::vector<std::unique_ptr<vc::Connection>> idle = connectMany(1000);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(idle[i]->connected()) << i;
    auto open = [&] {
        std::vector<size_t> held;
        for (size_t i = 0; i < idle.size(); ++i)
            if (idle[i]->silent())
                held.push_back(i);
        return held;
    };
    ASSERT_TRUE(vc::waitUntil([&] { return open().size() <= 64; }, 60s)) << open().size() << " open";
    const std::vector<size_t> held = open();
    ASSERT_EQ(held.size(), 64u);
    EXPECT_EQ(held.back(), 63u) << "the oldest ones are kept";
    // A refused connection is shut down at once and its descriptor closed when the loop next turns.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + 64; }, 60s))
        << openDescriptors(pid) << " descriptors open, " << baseline << " before";
    const bool measureMemory = !keepsFreedMemory(pid);
    if (measureMemory) {
        EXPECT_LT(residentKiB(pid) - memoryBefore, 2 * 1024);
    }
    EXPECT_GE(cursor.count("refused a connection from 127.0.0.1: 64 open from there"), 1);

    ASSERT_EQ(vc::run({"ip", "addr", "add", "10.77.0.1/32", "dev", "lo"}).status, 0);
    EXPECT_EQ(statusFrom("10.77.0.1"), 200);
    vc::run({"ip", "addr", "del", "10.77.0.1/32", "dev", "lo"});

    idle.clear();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    // What stays is what the allocator keeps of the most connections at once: it does not grow
    // from one round to the next.
    const long memoryAfter = residentKiB(pid);
    connectMany(1000).clear();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }));
    if (measureMemory) {
        EXPECT_LT(memoryAfter - memoryBefore, 2 * 1024);
        EXPECT_LT(residentKiB(pid) - memoryAfter, 256);
    }
    expectIdleService(pid);
}

// Connections without traffic are closed after the idle bound (60 s; here shortened for the
// test): one that never sent anything, one inside a request, one after a reply, one left
// unanswered.
TEST(HostileInput, IdleConnectionsAreClosed)
{
    EXPECT_NE(vc::serviceLog().find("idle connections are closed after 60 s"), std::string::npos);
    ASSERT_EQ(vc::shell("env PRAXA_TEST_IDLE_SECONDS=2 vc-ctl restart server").status, 0);
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = openDescriptors(pid);
    const auto start = Clock::now();
    std::vector<std::unique_ptr<vc::Connection>> conns;
    for (const std::string& bytes :
         {std::string(), std::string("GET /tool/sta"), std::string("GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\n"),
          vc::buildRequest("GET", "/update/Tesk400")}) {
        conns.push_back(std::make_unique<vc::Connection>());
        if (!bytes.empty()) {
            ASSERT_TRUE(conns.back()->send(bytes));
        }
    }
    EXPECT_EQ(conns[2]->read().body, R"({"status":"idle"})");  // kept open for the next request
    for (size_t i = 0; i < conns.size(); ++i) {
        EXPECT_TRUE(vc::waitUntil([&] { return !conns[i]->silent(); }, 30s)) << "connection " << i << " still open";
    }
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    ASSERT_EQ(vc::ctl({"restart", "server"}).status, 0);
}

// A value that holds control characters (here a file name read from a folder, and a POST body)
// cannot start a log line of its own.
TEST(HostileInput, ControlCharactersInLoggedValuesAreEscaped)
{
    const std::string forged = "[2030-01-01 00:00:00][ERROR][forged.cpp@forged()#1]";
    const std::string name = "a\n" + forged + "one\n" + forged + "two\rx\x1b[2J\t";
    vc::writeFile("/etc/usb/sda1/update/" + name, "");
    vc::LogCursor cursor;
    EXPECT_EQ(vc::get("/update/USBContent").status, 200);
    vc::post("/update/diskCheck", "{\"operationType\":\n\"checkP5\"}\n" + forged + "three\n");
    vc::post("/update/diskCheck", forged + "four");
    vc::run({"rm", "-rf", "/etc/usb"});
    for (const std::string& line : cursor.lines()) {
        EXPECT_NE(line.rfind("[2030-", 0), 0u) << "forged line: " << line;
    }
    const std::string log = cursor.text();
    EXPECT_NE(log.find("exist file:  a\\n" + forged + "one\\n" + forged + "two\\rx\\x1b[2J\\t."), std::string::npos)
        << log;
    EXPECT_NE(log.find("the content of post is \n    {\"operationType\":\\n\"checkP5\"}\\n" + forged + "three\\n\n"),
              std::string::npos)
        << log;
    // A body that begins like a line of the log's own stands indented below its heading.
    EXPECT_NE(log.find("the content of post is \n    " + forged + "four\n"), std::string::npos) << log;
}

// Files the service writes in folders others may write to, or where a link was put: the link is
// replaced by the file, what it points to stays as it was.
TEST(HostileInput, NoFileIsWrittenThroughALink)
{
    const std::string precious = "precious\n";
    struct Link {
        std::string path, victim;
    } links[] = {
        {"/home/ftp/PlcLogic/Recipe/Update.txt", "/tmp/victim-signal"},
        {"/PraxaServer/controlRunProcess.log", "/tmp/victim-output"},
        {"/PraxaServer/updateRunResult.log", "/tmp/victim-result"},
        {"/PraxaServer/control-installed.txt", "/tmp/victim-installed"},
        {"/etc/mac", "/tmp/victim-mac"},
    };
    for (const Link& l : links) {
        vc::writeFile(l.victim, precious);
        vc::run({"rm", "-f", l.path});
        ASSERT_EQ(symlink(l.victim.c_str(), l.path.c_str()), 0) << l.path;
    }
    // A control-only run with the service package's control script.
    const std::string scripts = PRAXA_CONTROL_SCRIPTS;
    vc::writeFile("/PraxaServer/control/update_3.5.6.sh", vc::readFile(scripts + "/update_control.sh"), 0755);
    vc::writeFile("/PraxaServer/control/toolUtils.sh", vc::readFile(scripts + "/toolUtils.sh"), 0755);
    vc::writeFile("/tmp/tUpdate/control/notes.txt", "notes\n");
    ASSERT_EQ(vc::post("/update/Halm/singleFwAndXml", routecheck::kControlStart).body, result("success"));
    ASSERT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 120s));
    EXPECT_EQ(vc::get("/update/singleStatus").body, R"({"result":2,"errorCode":0})");
    // Sent at once on seeing idle, as the desk does: it is not taken for a write during the run.
    EXPECT_EQ(vc::post("/fault/repair", R"({"operationType": "mac", "macAddress": "00:0E:C6:87:72:02"})").body,
              result("success"));

    for (const Link& l : links) {
        EXPECT_EQ(vc::readFile(l.victim), precious) << l.path;
        struct stat st {};
        ASSERT_EQ(lstat(l.path.c_str(), &st), 0) << l.path;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << l.path;
    }
    EXPECT_EQ(vc::readFile("/home/ftp/PlcLogic/Recipe/Update.txt"), "777\n");
    EXPECT_NE(vc::readFile("/PraxaServer/controlRunProcess.log").find("update: installing notes.txt"), std::string::npos);
    EXPECT_EQ(vc::readFile("/PraxaServer/updateRunResult.log"), "0\n");
    EXPECT_NE(vc::readFile("/PraxaServer/control-installed.txt").find("notes.txt\n"), std::string::npos);
    EXPECT_EQ(vc::readFile("/etc/mac"), "00:0E:C6:87:72:02\n");

    // The service log itself, found as a link at start.
    ASSERT_EQ(vc::ctl({"stop", "server"}).status, 0);
    vc::writeFile("/tmp/victim-log", precious);
    vc::run({"rm", "-f", vc::kServiceLog});
    ASSERT_EQ(symlink("/tmp/victim-log", vc::kServiceLog), 0);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    EXPECT_EQ(vc::readFile("/tmp/victim-log"), precious);
    struct stat st {};
    ASSERT_EQ(lstat(vc::kServiceLog, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(vc::serviceLog().find("request : get /tool/status."), std::string::npos);
}

// /tmp/ocp.txt, where the partition script leaves the state of the log partition, is open to
// every user: a link there is never written through, and a state not written by root alone, or
// by root for an earlier check, is not believed (the partition counts as busy).
TEST(HostileInput, PartitionStateOfOtherUsersIsNeitherWrittenNorBelieved)
{
    const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    const std::string state = "/tmp/ocp.txt", script = "/PraxaServer/control/operatePO.sh";
    const std::string victim = "/PraxaServer/precious.txt", precious = "precious\n";
    const std::string check = "/update/checkPartitionOccupancy", killAll = "/update/killAllProcess";
    vc::writeFile(victim, precious);
    vc::writeFile("/tmp/root-idle", "idle\n");
    // A process at work in the log partition: the shipped script finds it busy.
    ASSERT_EQ(vc::shell("mkdir -p /velmo/log && cd /velmo/log && "
                        "{ setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >/tmp/log-user; }")
                  .status,
              0);
    struct Case {
        const char* what;
        bool shipped;       // the shipped script; else one that writes nothing
        std::string plant;  // run before the request
        std::string method, target, reply;
    } cases[] = {
        {"a link of nobody to a file of root", true, nobody + "ln -s " + victim + " " + state, "GET", check, "busy"},
        {"a file of nobody saying idle", true, nobody + "sh -c 'echo idle >" + state + "; chmod 666 " + state + "'",
         "GET", check, "busy"},
        {"a file of nobody saying idle, not replaced", false, nobody + "sh -c 'echo idle >" + state + "'", "GET", check,
         "busy"},
        {"a file of nobody saying idle, after the kill", false, nobody + "sh -c 'echo idle >" + state + "'", "POST",
         killAll, "failed to kill all process"},
        {"a file of root that anyone may write", false, "echo idle >" + state + "; chmod 666 " + state, "GET", check,
         "busy"},
        {"a link of nobody to root's file saying idle", false, nobody + "ln -s /tmp/root-idle " + state, "GET", check,
         "busy"},
        {"root's own file of an earlier check", false, "echo idle >" + state + "; chmod 644 " + state, "GET", check,
         "busy"},
    };
    const std::string shipped = vc::readFile(std::string(PRAXA_CONTROL_SCRIPTS) + "/operatePO.sh");
    for (const Case& c : cases) {
        vc::run({"rm", "-f", state});
        vc::writeFile(script, c.shipped ? shipped : "#!/bin/sh\nexit 0\n", 0755);
        ASSERT_EQ(vc::shell(c.plant).status, 0) << c.what;
        vc::HttpReply r = vc::request(c.method, c.target);
        EXPECT_EQ(r.status, 200) << c.what;
        // Beside the result, a busy partition's reply names the process at work there.
        const std::string said = result(c.reply);
        EXPECT_EQ(r.body.substr(0, said.size() - 1), said.substr(0, said.size() - 1)) << c.what << ": " << r.body;
        EXPECT_TRUE(r.body.size() == said.size() || c.reply != "idle") << c.what << ": " << r.body;
        EXPECT_EQ(vc::readFile(victim), precious) << c.what;
        if (!c.shipped)
            continue;
        // The script's own file took the name's place.
        struct stat st {};
        ASSERT_EQ(lstat(state.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, 0u) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << c.what;
        EXPECT_EQ(vc::readFile(state), "busy\n") << c.what;
    }
    EXPECT_EQ(vc::shell("ls -A /tmp | grep '^\\.ocp\\.'").output, "");  // no temporary file left
    vc::shell("kill $(cat /tmp/log-user)");
}

// The log archive holds the captures the recorder keeps (the newest within 100 MiB), and it is
// only written where it leaves the service room: refused with the reason, never left half done.
TEST(HostileInput, LogArchiveIsBoundedAndLeavesRoom)
{
    const std::string archive = "/PraxaServer/PraxaServerLogs.tar.gz";
    for (int i = 0; i < 12; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/PraxaServer/result_2024010112%02d00.pcap", i);
        ASSERT_EQ(vc::run({"truncate", "-s", "10M", name}).status, 0);
        char stamp[32];
        snprintf(stamp, sizeof stamp, "2024-01-01 12:%02d:00", i);
        ASSERT_EQ(vc::run({"touch", "-d", stamp, name}).status, 0);
    }
    ASSERT_EQ(vc::post("/tool/compressLogs", "").body, result("success"));
    const std::string listed = vc::run({"tar", "-tzf", archive}).output;
    for (int i = 0; i < 12; ++i) {
        char name[64];
        snprintf(name, sizeof name, "./result_2024010112%02d00.pcap\n", i);
        EXPECT_EQ(listed.find(name) != std::string::npos, i >= 2) << name;
    }
    EXPECT_NE(listed.find("./PraxaServer.log\n"), std::string::npos);
    vc::shell("rm -f /PraxaServer/result_*.pcap");

    auto leftovers = [] { return vc::shell("ls -a /PraxaServer | grep PraxaServerLogs").output; };
    // The service on a small service folder of its own.
    ASSERT_EQ(vc::ctl({"stop", "server"}).status, 0);
    ASSERT_EQ(vc::shell("cp -a /PraxaServer/control /tmp/control-saved && "
                        "mount -t tmpfs -o size=12m,mode=755 tmpfs /PraxaServer && cp -a /tmp/control-saved /PraxaServer/control")
                  .status,
              0);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
    // Less room than what the service needs beside the archive.
    std::string reply = vc::post("/tool/compressLogs", "").body;
    EXPECT_EQ(reply.rfind(R"({"result":"no room for the log archive: )", 0), 0u) << reply;
    EXPECT_EQ(leftovers(), "");

    // An archive that grows beyond the room it was given is ended and removed.
    ASSERT_EQ(vc::run({"mount", "-o", "remount,size=40m", "/PraxaServer"}).status, 0);
    {
        vc::Stub tar("tar");
        tar.script("head -c 67108864 /dev/zero");
        reply = vc::post("/tool/compressLogs", "").body;
    }
    EXPECT_EQ(reply.rfind(R"({"result":"no room for the log archive: it grew over )", 0), 0u) << reply;
    EXPECT_EQ(leftovers(), "");
    const std::string freeKiB = vc::shell("df --output=avail -k /PraxaServer | tail -n 1").output;
    EXPECT_GE(std::stol(freeKiB), 16 * 1024);
    EXPECT_EQ(vc::post("/tool/compressLogs", "").body, result("success"));

    ASSERT_EQ(vc::ctl({"stop", "server"}).status, 0);
    ASSERT_EQ(vc::run({"umount", "/PraxaServer"}).status, 0);
    ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
}

}  // namespace
