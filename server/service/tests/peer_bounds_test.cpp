// Peers on the controller's network against the real PraxaServer: requests that trickle in a byte
// at a time, a client that pipelines requests and never reads, and addresses that take every place.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

// Lets held programs go when the test ends, also when it ends early.
struct LetGoAtEnd {
    std::string path;
    ~LetGoAtEnd() { vc::writeFile(path, ""); }
};

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::keepsFreedMemory;
using routecheck::openDescriptors;
using routecheck::pushBytes;
using routecheck::resetOnClose;
using routecheck::residentKiB;
using routecheck::serverPid;
using routecheck::settledDescriptors;

// A request that keeps its connection open for the next one.
const std::string kKeptAliveStatus = "GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\n";

// A request must arrive whole within its bound from its first byte, whatever trickles in
// meanwhile: headers, a declared body; it is closed by then, well before the idle bound. A route
// left unanswered holds its connection for the idle bound at most, however its client keeps
// sending. The bound counts from a request's first
// byte: a connection silent for longer, or kept alive between requests, is served, and so is a
// request that takes a second to arrive.
TEST(Peers, RequestsMustArriveWholeInTime)
{
    vc::ServiceWith service("PRAXA_TEST_REQUEST_SECONDS=3 PRAXA_TEST_IDLE_SECONDS=10");
    ASSERT_TRUE(service.started());
    EXPECT_NE(vc::serviceLog().find("a request must arrive whole within 3 s"), std::string::npos);

    struct Trickle {
        const char* name;
        std::string start;
        Clock::duration bound;
        std::unique_ptr<vc::Connection> conn;
        Clock::time_point firstByte, closed;
    };
    Trickle trickles[] = {
        {"headers", "GET /tool/status HTTP/1.1\r\nHost: x\r\nX-Slow: ", 3s, nullptr, {}, {}},
        {"declared body", "POST /update/diskCheck HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\n{", 3s, nullptr,
         {}, {}},
        {"unanswered route", vc::buildRequest("GET", "/update/Tesk400"), 10s, nullptr, {}, {}},
    };
    const auto start = Clock::now();
    for (Trickle& t : trickles) {
        t.conn = std::make_unique<vc::Connection>();
        t.firstByte = Clock::now();
        ASSERT_TRUE(t.conn->send(t.start)) << t.name;
    }
    vc::Connection silentFirst, keptAlive;
    ASSERT_TRUE(keptAlive.send(kKeptAliveStatus));
    EXPECT_EQ(keptAlive.read().status, 200);

    bool laterRequestsSent = false;
    size_t open = std::size(trickles);
    for (int tick = 0; open > 0 && Clock::now() - start < 60s; ++tick) {
        std::this_thread::sleep_for(250ms);
        for (Trickle& t : trickles) {
            if (t.closed != Clock::time_point{})
                continue;
            if (!t.conn->silent()) {
                t.closed = Clock::now();
                --open;
                continue;
            }
            t.conn->send("a");
        }
        if (!laterRequestsSent && Clock::now() - start > 5s) {
            laterRequestsSent = true;
            const std::string request = vc::buildRequest("GET", "/tool/status");
            const size_t third = request.size() / 3;
            for (size_t at = 0; at < request.size(); at += third) {
                ASSERT_TRUE(silentFirst.send(request.substr(at, third)));
                std::this_thread::sleep_for(400ms);
            }
            EXPECT_EQ(silentFirst.read().status, 200) << "a request sent after a silence longer than its bound";
            ASSERT_TRUE(keptAlive.send(kKeptAliveStatus));
            EXPECT_EQ(keptAlive.read().status, 200) << "a second request after more than the bound";
        }
        if (tick % 4 == 0) {
            EXPECT_EQ(vc::get("/tool/status").status, 200);  // others are served meanwhile
        }
    }
    EXPECT_TRUE(laterRequestsSent);
    for (const Trickle& t : trickles) {
        ASSERT_NE(t.closed, Clock::time_point{}) << t.name << ": still open after a minute";
        // The service's clock counts in steps of a few milliseconds.
        EXPECT_GE(t.closed - t.firstByte, t.bound - 20ms) << t.name;
        // Closed by its bound, give or take what a loaded machine adds (the idle bound is 10 s).
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(t.closed - t.firstByte).count(),
                  std::chrono::duration_cast<std::chrono::milliseconds>(t.bound + 3500ms).count())
            << t.name;
    }
}

// One connection pipelines small requests and never reads a reply: once its replies wait, the
// service reads little more, so neither its memory nor what the client can push grows; other
// requests are served meanwhile, and nothing stays once the client has gone.
TEST(Peers, ClientThatNeverReadsCannotGrowTheService)
{
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    std::string requests;
    while (requests.size() < 64 * 1024)
        requests += "GET /update/singleStatus HTTP/1.1\r\nHost: x\r\n\r\n";
    auto pipeline = [&](size_t total) {
        vc::Connection conn;
        const size_t sent = pushBytes(conn, total, requests);
        EXPECT_EQ(vc::get("/tool/status").status, 200);
        resetOnClose(conn.fd());
        conn.close();
        EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
            << openDescriptors(pid) << " open, " << baseline << " before";
        return sent;
    };
    pipeline(8u << 20);  // warms the service up (code paths, buffers of the library that stay)
    const long memoryBefore = residentKiB(pid);

    vc::Connection client;
    constexpr size_t kPushed = 256u << 20;
    // Loopback buffers on both sides take some MiB of requests and replies; the rest must wait.
    EXPECT_LT(pushBytes(client, kPushed, requests), kPushed / 4);
    const bool measureMemory = !keepsFreedMemory(pid);
    if (measureMemory) {
        EXPECT_LT(residentKiB(pid) - memoryBefore, 4 * 1024);
    }
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    client.close();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    if (measureMemory) {
        EXPECT_LT(residentKiB(pid) - memoryBefore, 4 * 1024);
    }
}

// A client that pipelines polls and reads nothing has a few hundred of them answered ahead at
// most: the replies it has not taken wait in the service's buffer, which stops the reading of its
// requests, not in a socket that the kernel sizes up to megabytes (2.2 to 2.6 MB of replies, some
// 16 000 polls, were answered ahead).
TEST(Peers, RepliesAnsweredAheadAreBounded)
{
    std::string requests;
    while (requests.size() < 64 * 1024)
        requests += kKeptAliveStatus;
    vc::Connection client;
    pushBytes(client, 8u << 20, requests);
    sockaddr_in own {};
    socklen_t length = sizeof own;
    ASSERT_EQ(getsockname(client.fd(), reinterpret_cast<sockaddr*>(&own), &length), 0);
    // What the service's socket holds for the client: "Recv-Q Send-Q ..." of its end.
    const vc::RunResult ss = vc::run({"ss", "-tnH", "state", "established",
                                      "sport = :" + std::to_string(vc::kServicePort) +
                                          " and dport = :" + std::to_string(ntohs(own.sin_port))});
    ASSERT_EQ(ss.status, 0) << ss.output;
    std::istringstream columns(ss.output);
    long received = -1, held = -1;
    ASSERT_TRUE(columns >> received >> held) << ss.output;
    EXPECT_LT(held, 96 * 1024) << "bytes of replies answered ahead";
    EXPECT_EQ(vc::get("/tool/status").status, 200);
}

// A request on a connection kept open; its status, 0 without a reply.
int statusOn(vc::Connection& conn)
{
    if (!conn.send(kKeptAliveStatus))
        return 0;
    return conn.read().status;
}

// This process may open a connection to each of the service's places and more.
void raiseOwnDescriptorLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 1100u);
}

std::vector<std::string> numberedAddresses(const std::string& prefix, int count = 8)
{
    std::vector<std::string> addresses;
    for (int a = 1; a <= count; ++a)
        addresses.push_back(prefix + std::to_string(a));
    return addresses;
}

// Connections held per address; those the service has closed, as (address, connection).
using HeldConnections = std::vector<std::vector<std::unique_ptr<vc::Connection>>>;
std::vector<std::pair<size_t, size_t>> closedOnes(HeldConnections& held)
{
    std::vector<std::pair<size_t, size_t>> closed;
    for (size_t a = 0; a < held.size(); ++a)
        for (size_t i = 0; i < held[a].size(); ++i)
            if (!held[a][i]->silent())
                closed.emplace_back(a, i);
    return closed;
}

// Eight addresses holding 64 connections each take all 512 places. A newcomer from an address
// holding fewer then takes a place: the connection left unanswered first, then the one idle
// longest of an address holding more. The desk, a ninth address and loopback get in and are
// served, the service never holds more than 512, and the eight reconnecting take places from
// each other only.
TEST(Peers, PlacesGoToAddressesHoldingFew)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    const std::vector<std::string> peers = numberedAddresses("10.77.1.");
    const std::string deskAddress = "10.77.2.1", ninthAddress = "10.77.3.1";
    std::vector<std::string> all = peers;
    all.push_back(deskAddress);
    all.push_back(ninthAddress);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());

    // The oldest of the first address waits on a route left unanswered, that of the second is
    // inside a request; all others have sent nothing.
    HeldConnections held(peers.size());
    for (size_t a = 0; a < peers.size(); ++a) {
        for (int i = 0; i < 64; ++i) {
            held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, peers[a]));
            ASSERT_TRUE(held[a].back()->connected()) << peers[a] << " #" << i;
            if (i > 0 || a > 1)
                continue;
            vc::LogCursor cursor;
            ASSERT_TRUE(held[a][0]->send(a == 0 ? vc::buildRequest("GET", "/update/Tesk400") : "GET /tool/sta"));
            if (a == 0) {
                ASSERT_TRUE(cursor.waitFor("request : get /update/Tesk400."));
            }
        }
    }
    ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) >= baseline + 512; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_TRUE(closedOnes(held).empty());

    vc::LogCursor cursor;
    vc::Connection desk(vc::kServicePort, deskAddress);
    EXPECT_EQ(statusOn(desk), 200) << "the desk did not get in";
    EXPECT_TRUE(vc::waitUntil([&] { return closedOnes(held).size() == 1; })) << closedOnes(held).size() << " closed";
    EXPECT_EQ(closedOnes(held), (std::vector<std::pair<size_t, size_t>>{{0, 0}})) << "not the one left unanswered";
    vc::Connection ninth(vc::kServicePort, ninthAddress), local;
    EXPECT_EQ(statusOn(ninth), 200) << "a ninth address did not get in";
    EXPECT_EQ(statusOn(local), 200) << "loopback did not get in";
    EXPECT_TRUE(vc::waitUntil([&] { return closedOnes(held).size() == 3; })) << closedOnes(held).size() << " closed";
    // A connection given up is shut down at once; its descriptor is closed when the loop next turns.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + 512; }))
        << openDescriptors(pid) << " descriptors open";
    EXPECT_GE(cursor.count("to let one from " + deskAddress + " in."), 1);

    // The eight reconnect: each newcomer gets in only by a place of an address holding more.
    HeldConnections retries(peers.size());
    for (int i = 0; i < 4; ++i) {
        for (size_t a = 0; a < peers.size(); ++a) {
            retries[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, peers[a]));
            statusOn(*retries[a].back());
        }
    }
    EXPECT_EQ(statusOn(desk), 200);
    EXPECT_EQ(statusOn(ninth), 200);
    EXPECT_EQ(statusOn(local), 200);
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + 512; }))
        << openDescriptors(pid) << " descriptors open";
    // Every place but those three is the eight's.
    int inAll = 0;
    for (HeldConnections* conns : {&held, &retries})
        for (auto& fromAddress : *conns)
            for (auto& conn : fromAddress)
                inAll += conn->silent() ? 1 : 0;
    EXPECT_EQ(inAll, 509);

    retries.clear();
    held.clear();
    desk.close();
    ninth.close();
    local.close();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
}

// Two addresses keep 8 programs each waiting (16 in all, as many as may wait) behind one that runs
// (held), and every other place is taken by an address holding one connection that has asked
// since the desk did. A request that has not begun gives up its place as an idle connection
// would: the desk's second connection gets in and is served, the connection given up was the
// one waiting longest and got no reply, and its turn is dropped.
TEST(Peers, RequestsNotBegunGiveUpTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    const std::vector<std::string> waiting = numberedAddresses("10.77.4.", 2);
    const std::string deskAddress = "10.77.5.1", runnerAddress = "10.77.5.2";
    std::vector<std::string> fillers;
    for (int a = 0; a < 494; ++a)
        fillers.push_back("10.78." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
    std::vector<std::string> all = waiting;
    all.insert(all.end(), fillers.begin(), fillers.end());
    all.push_back(deskAddress);
    all.push_back(runnerAddress);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    const std::string letGo = "/tmp/let-go-checks";
    vc::run({"rm", "-f", letGo});
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("while [ ! -e " + letGo + " ]; do sleep 0.05; done; echo idle > /tmp/ocp.txt");
    const LetGoAtEnd letGoAtEnd {letGo};

    vc::Connection desk(vc::kServicePort, deskAddress);
    ASSERT_EQ(statusOn(desk), 200);
    HeldConnections held(fillers.size());
    for (size_t a = 0; a < fillers.size(); ++a) {
        held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, fillers[a]));
        ASSERT_EQ(statusOn(*held[a].back()), 200) << fillers[a];
    }
    vc::LogCursor cursor;
    const std::string check = vc::buildRequest("GET", "/update/checkPartitionOccupancy");
    vc::Connection runner(vc::kServicePort, runnerAddress);
    ASSERT_TRUE(runner.send(check));
    ASSERT_TRUE(vc::waitUntil([&] { return !po.calls().empty(); }, 60s)) << "the first check did not run";
    HeldConnections waiters(waiting.size());
    for (size_t a = 0; a < waiting.size(); ++a) {
        for (int i = 0; i < 8; ++i) {
            waiters[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, waiting[a]));
            ASSERT_TRUE(waiters[a].back()->connected()) << waiting[a] << " #" << i;
            ASSERT_TRUE(waiters[a].back()->send(check));
        }
    }
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : get /update/checkPartitionOccupancy.") == 17; }, 60s))
        << cursor.count("request : get /update/checkPartitionOccupancy.") << " checks asked";
    ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) >= baseline + 512; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_TRUE(closedOnes(waiters).empty());

    // The log takes one line of a place given up a second: none of a test before may hide this one.
    std::this_thread::sleep_for(1100ms);
    vc::Connection second(vc::kServicePort, deskAddress);
    EXPECT_EQ(statusOn(second), 200) << "the desk did not get in";
    ASSERT_TRUE(vc::waitUntil([&] { return closedOnes(waiters).size() == 1; })) << closedOnes(waiters).size() << " closed";
    EXPECT_EQ(closedOnes(waiters)[0], std::make_pair(size_t {0}, size_t {0}));
    EXPECT_FALSE(waiters[0][0]->read(1000ms).replied);
    EXPECT_TRUE(closedOnes(held).empty()) << "an address holding as many as the desk, active since, gave a place";
    EXPECT_EQ(cursor.count("its request had not begun: dropped"), 1);

    // The others leave while they wait; the check that runs ends. The turns of those left are
    // dropped, the one given up had none any more.
    waiters.clear();
    vc::writeFile(letGo, "");
    EXPECT_EQ(runner.read(60s).body, routecheck::result("idle"));
    EXPECT_TRUE(vc::waitUntil([&] { return cursor.count("before its turn: the work is dropped.") == 15; }, 60s))
        << cursor.count("before its turn: the work is dropped.") << " dropped";
    EXPECT_EQ(po.calls().size(), 1u);
    // The desk's two, the fillers'.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + 2 + static_cast<int>(fillers.size()); }))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_EQ(statusOn(desk), 200);
    EXPECT_EQ(statusOn(second), 200);
    held.clear();
    desk.close();
    second.close();
    runner.close();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
}

// A client that asks as the desk does gets in and is answered, whatever the spread of the peers
// that hold every place: each poll on its connection (a new one when the service has closed it,
// as the desk's HTTP client does) and a second connection of it, as for a start. Each peer has
// asked once, some again since, and a newcomer from yet another address got in after them.
TEST(Peers, PlacesLetTheDeskInWhateverTheSpread)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    struct Spread {
        const char* what;
        int addresses, each;
        bool deskFirst;  // the desk holds two places first, as many as each peer: tied for most
    } spreads[] = {
        {"512 addresses holding one each", 512, 1, false},
        {"256 addresses holding two each", 256, 2, false},
        {"255 addresses holding two each, the desk tied with them", 255, 2, true},
    };
    const std::string deskAddress = "10.77.9.1", newcomerAddress = "10.77.9.2";
    for (const Spread& spread : spreads) {
        std::vector<std::string> peers;
        for (int a = 0; a < spread.addresses; ++a)
            peers.push_back("10.78." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
        std::vector<std::string> all = peers;
        all.push_back(deskAddress);
        all.push_back(newcomerAddress);
        vc::Addresses addresses(all);
        ASSERT_TRUE(addresses.added()) << spread.what;

        std::unique_ptr<vc::Connection> desk, second;
        int answered = 0, polls = 0;
        // A poll as the desk's client makes it: on its connection, again on a new one when the
        // service had closed it meanwhile.
        auto poll = [&](std::unique_ptr<vc::Connection>& conn) {
            ++polls;
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (!conn || !conn->silent())
                    conn = std::make_unique<vc::Connection>(vc::kServicePort, deskAddress);
                if (statusOn(*conn) == 200) {
                    ++answered;
                    return;
                }
                conn.reset();
            }
        };
        if (spread.deskFirst) {
            poll(desk);
            poll(second);
        }
        HeldConnections held(peers.size());
        for (size_t a = 0; a < peers.size(); ++a) {
            for (int i = 0; i < spread.each; ++i) {
                held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, peers[a]));
                ASSERT_EQ(statusOn(*held[a].back()), 200) << spread.what << ": " << peers[a] << " #" << i;
            }
        }
        vc::Connection newcomer(vc::kServicePort, newcomerAddress);
        EXPECT_EQ(statusOn(newcomer), 200) << spread.what;
        for (int round = 0; round < 5; ++round) {
            poll(desk);
            // Peers ask now and then too: the first ones again.
            for (size_t a = 0; a < 16; ++a)
                for (auto& conn : held[a])
                    if (conn->silent())
                        statusOn(*conn);
        }
        poll(second);
        poll(desk);
        EXPECT_EQ(answered, polls) << spread.what;
        EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + 512; }))
            << spread.what << ": " << openDescriptors(pid) << " descriptors open";
        held.clear();
        desk.reset();
        second.reset();
        newcomer.close();
        EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
            << spread.what << ": " << openDescriptors(pid) << " open, " << baseline << " before";
    }
}

// What the service has sent on a connection so far, and whether it has ended it.
struct Seen {
    std::string bytes;
    bool ended = false;
};

// Reads what has arrived, without waiting.
void look(vc::Connection& conn, Seen& seen)
{
    while (!seen.ended) {
        char buffer[4096];
        const ssize_t n = recv(conn.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            seen.bytes.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            seen.ended = true;
        else
            break;
    }
}

// Sends what the socket takes at once.
void pushWhatFits(vc::Connection& conn, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(conn.fd(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

// Whatever ends a connection (a bound of the service's or of its HTTP library's, a refusal, its
// client, a newcomer that needs its place), it ends once. Every place is taken: idle connections
// of other addresses, and from loopback connections of every kind the service takes from the
// library or leaves to it (bodies over the limit, whose refusal is held back; routes left
// unanswered; refusals of the library and of the service; heads over a bound; requests that
// trickle in; replies never read; idle ones). Newcomers take the places of those left without a
// reply longest, the rest are held past every bound: the service lives on and answers, a body
// over the limit gets no reply, every connection ends and no descriptor stays.
TEST(Peers, EveryConnectionEndsOnceWhateverEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    vc::ServiceWith service("PRAXA_TEST_IDLE_SECONDS=6 PRAXA_TEST_REQUEST_SECONDS=2");
    ASSERT_TRUE(service.started());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    const std::vector<std::string> others = numberedAddresses("10.80.1.", 8);
    const std::vector<std::string> newcomers = numberedAddresses("10.80.2.", 6);
    std::vector<std::string> all = others;
    all.insert(all.end(), newcomers.begin(), newcomers.end());
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());

    const std::string overLimit = "POST /update/diskCheck HTTP/1.1\r\nHost: c\r\nContent-Length: 9000\r\n\r\n";
    const std::string megabyte = "POST /update/diskCheck HTTP/1.1\r\nHost: c\r\nContent-Length: 1048576\r\n\r\n";
    const std::string bigChunk = "POST /update/diskCheck HTTP/1.1\r\nHost: c\r\nTransfer-Encoding: chunked\r\n\r\n4000000\r\n";
    std::string manyLines = "GET /tool/status HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 101; ++i)
        manyLines += "a:b\r\n";
    std::string unread;
    while (unread.size() < 64 * 1024)
        unread += kKeptAliveStatus;
    enum class Then { Nothing, Trickle, Close, Reset, Unread };
    struct Kind {
        const char* what;
        std::string start;
        std::string logged;  // what tells that the service has it
        Then then;
        int group;     // 0 ended before the places are taken, 1 in the last places, 2 after the newcomers
        bool replies;  // may get bytes
        int count = 2;
    } kinds[] = {
        // Ended at once: by its client, by the library's refusal, by the bound of head lines.
        {"a body over the limit, its client resetting", overLimit, "the size of the content is big than 8192.",
         Then::Reset, 0, false},
        {"a request line the library refuses", "GET /tool/status?" + std::string(130 * 1024, 'a'), "", Then::Nothing,
         0, true},
        {"a head of too many lines", manyLines, "", Then::Nothing, 0, false},
        // Left without a reply, oldest first: the newcomers take these places.
        {"a body over the limit, then silence", overLimit, "the size of the content is big than 8192.", Then::Nothing,
         1, false},
        {"a body over the limit in chunks", bigChunk, "the size of the content is big than 8192.", Then::Nothing, 1,
         false},
        {"a route left unanswered", vc::buildRequest("GET", "/update/Tesk400"), "request : get /update/Tesk400.",
         Then::Trickle, 1, false},
        // Held past their bounds.
        {"a megabyte body, its client closing", megabyte, "the size of the content is big than 8192.", Then::Close, 1,
         false},
        {"a sequence left unanswered", vc::buildRequest("GET", "/getUpdateSequence/x"),
         "request : get /getUpdateSequence/x.", Then::Trickle, 1, false},
        // Its refusal and the end of its place fall due at the same time: many, so that both orders come.
        {"a body over the limit, past the bound", overLimit, "the size of the content is big than 8192.",
         Then::Nothing, 1, false, 12},
        // Its replies wait in the sockets; its end cannot reach a client that does not read.
        {"replies never read", unread, "", Then::Unread, 1, true},
        {"a refusal of the service, kept alive", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "", Then::Nothing, 1, true},
        {"an idle connection", kKeptAliveStatus, "request : get /tool/status.", Then::Nothing, 1, true},
        // Its bound is shorter than the time the places take.
        {"a request that trickles in", "GET /tool/status HTTP/1.1\r\nX-Slow: ", "", Then::Trickle, 2, false},
    };
    constexpr int kPlaces = 512, kTakenByNewcomers = 6;
    struct Held {
        const Kind* kind;
        std::unique_ptr<vc::Connection> conn;
        Seen seen;
    };
    std::vector<Held> local;
    auto openKinds = [&](int group) {
        for (const Kind& k : kinds) {
            if (k.group != group)
                continue;
            for (int i = 0; i < k.count; ++i) {
                vc::LogCursor cursor;
                local.push_back(Held {&k, std::make_unique<vc::Connection>(), {}});
                Held& h = local.back();
                ASSERT_TRUE(h.conn->connected()) << k.what;
                pushWhatFits(*h.conn, k.start);
                if (k.start == megabyte)
                    pushWhatFits(*h.conn, std::string(1 << 20, 'x'));
                // One after the other: the service has each before the next comes.
                if (!k.logged.empty()) {
                    ASSERT_TRUE(cursor.waitFor(k.logged)) << k.what;
                }
                if (k.then == Then::Reset)
                    resetOnClose(h.conn->fd());
                if (k.then == Then::Reset || k.then == Then::Close)
                    h.conn->close();
            }
        }
    };
    auto ended = [&](Held& h) {
        if (h.conn->connected() && h.kind->then != Then::Unread)
            look(*h.conn, h.seen);
        return h.seen.ended;
    };
    ASSERT_NO_FATAL_FAILURE(openKinds(0));
    for (Held& h : local) {
        if (h.conn->connected()) {
            EXPECT_TRUE(vc::waitUntil([&] { return ended(h); })) << h.kind->what;
        }
    }
    const size_t endedAtOnce = local.size();
    // The others' places: they send nothing. Then those of loopback, to the last place.
    int lastPlaces = 0;
    for (const Kind& k : kinds)
        lastPlaces += k.group == 1 ? k.count : 0;
    HeldConnections held(others.size());
    for (int n = 0; n < kPlaces - lastPlaces; ++n) {
        const size_t a = static_cast<size_t>(n) % others.size();
        held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, others[a]));
        ASSERT_TRUE(held[a].back()->connected()) << others[a] << " #" << held[a].size();
    }
    ASSERT_NO_FATAL_FAILURE(openKinds(1));
    std::vector<std::unique_ptr<vc::Connection>> arrived;
    for (const std::string& address : newcomers) {
        arrived.push_back(std::make_unique<vc::Connection>(vc::kServicePort, address));
        EXPECT_EQ(statusOn(*arrived.back()), 200) << address;
    }
    // The oldest left without a reply gave their places, the others' idle ones kept theirs.
    for (size_t i = endedAtOnce; i < endedAtOnce + kTakenByNewcomers; ++i) {
        EXPECT_TRUE(vc::waitUntil([&] { return ended(local[i]); }, 5s)) << local[i].kind->what;
        EXPECT_EQ(local[i].seen.bytes, "") << local[i].kind->what;
    }
    EXPECT_TRUE(closedOnes(held).empty()) << closedOnes(held).size() << " idle ones of the others closed";
    ASSERT_NO_FATAL_FAILURE(openKinds(2));

    // Past every bound: everything from loopback has ended, the service lives on.
    const auto deadline = Clock::now() + 40s;
    auto lastTrickle = Clock::now();
    for (bool open = true; open && Clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
        const bool trickle = Clock::now() - lastTrickle > 250ms;
        if (trickle)
            lastTrickle = Clock::now();
        open = false;
        for (Held& h : local) {
            if (!h.conn->connected() || h.seen.ended || h.kind->then == Then::Unread)
                continue;
            if (ended(h))
                continue;
            open = true;
            if (trickle && h.kind->then == Then::Trickle)
                h.conn->send("a");
        }
    }
    for (Held& h : local) {
        if (!h.conn->connected() || h.kind->then == Then::Unread)
            continue;
        EXPECT_TRUE(h.seen.ended) << h.kind->what << ": still open";
        if (!h.kind->replies) {
            EXPECT_EQ(h.seen.bytes, "") << h.kind->what;
        }
    }
    // Every connection has reached a bound, the others' and the newcomers' too: the service has
    // let go of all while their clients still hold them.
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }, 30s))
        << openDescriptors(pid) << " open, " << baseline << " before";
    EXPECT_EQ(serverPid(), pid);
    EXPECT_EQ(vc::get("/tool/status").status, 200);
    held.clear();
    arrived.clear();
    local.clear();
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
}

// The whole reply on a connection, read a little at a time: its body once it is all there.
class SlowReader {
public:
    explicit SlowReader(vc::Connection& conn) : m_conn(conn) {}
    // Reads at most `most` bytes of what has arrived; false once the connection has ended.
    bool readSome(size_t most)
    {
        std::string buffer(most, '\0');
        const ssize_t n = recv(m_conn.fd(), buffer.data(), most, MSG_DONTWAIT);
        if (n > 0)
            m_text.append(buffer.data(), static_cast<size_t>(n));
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }
    bool whole() const
    {
        const size_t end = m_text.find("\r\n\r\n");
        const size_t at = m_text.find("Content-Length: ");
        if (end == std::string::npos || at == std::string::npos || at > end)
            return false;
        return m_text.size() - end - 4 >= std::stoul(m_text.substr(at + 16));
    }
    std::string body() const { return m_text.substr(std::min(m_text.size(), m_text.find("\r\n\r\n") + 4)); }
    size_t size() const { return m_text.size(); }

private:
    vc::Connection& m_conn;
    std::string m_text;
};

// Two USB sticks of long names, while the object lives: 64 KiB of the listing each.
class UsbSticks {
public:
    UsbSticks()
        : m_made(vc::shell("for s in sda1 sdb1; do mkdir -p /etc/usb/$s/update && cd /etc/usb/$s/update && "
                           "seq 100 499 | sed 's/$/" + std::string(197, 'x') + "/' | xargs touch || exit 1; done")
                     .status == 0)
    {
    }
    ~UsbSticks() { vc::run({"rm", "-rf", "/etc/usb"}); }
    UsbSticks(const UsbSticks&) = delete;
    UsbSticks& operator=(const UsbSticks&) = delete;
    bool made() const { return m_made; }

private:
    bool m_made;
};

// Reads a reply `chunk` bytes every 50 ms to its end; false when the connection ended first.
bool readSlowly(SlowReader& reader, size_t chunk)
{
    const auto deadline = Clock::now() + 60s;
    while (!reader.whole() && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        if (!reader.readSome(chunk))
            return false;
    }
    return reader.whole();
}

// A request head after a request, over a bound of heads: its connection is closed, but only once
// the reply to the request before it is out (its client reads it slowly); it gets no other reply.
TEST(Peers, AHeadOverABoundWaitsForTheReplyBeforeIt)
{
    const UsbSticks sticks;
    ASSERT_TRUE(sticks.made());
    std::string next = "GET /tool/status HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 101; ++i)
        next += "a:b\r\n";
    vc::LogCursor cursor;
    vc::Connection conn;
    const int small = 4096;
    setsockopt(conn.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(conn.send("GET /update/USBContent HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(cursor.waitFor("request : get /update/USBContent."));
    ASSERT_TRUE(conn.send(next));
    SlowReader listing(conn);
    EXPECT_TRUE(readSlowly(listing, 8192)) << "reset after " << listing.size() << " bytes";
    EXPECT_GT(listing.body().size(), 128u * 1024);
    Seen after;
    EXPECT_TRUE(vc::waitUntil([&] {
        look(conn, after);
        return after.ended;
    }));
    EXPECT_EQ(after.bytes, "");
    // Whether the close is logged is not asked here: the listing's own lines spend the log's
    // ration of the address (the hostile input test asserts the line).
}

// Every place is taken by requests waiting for their turn (63 addresses keep 8 each), newcomers
// from fresh addresses keep coming, each taking a place. Meanwhile the USB listing's reply of
// some 131 KiB goes out to a client that reads 4 KiB every 50 ms, and the desk polls every 100 ms
// on its connection kept alive: neither is given up. The reply arrives whole, and every poll is answered
// on the desk's one connection; the waiting requests of those holding many give their places.
TEST(Peers, RepliesGoingOutAndTheDeskKeepTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const std::vector<std::string> busy = numberedAddresses("10.81.1.", 63);
    const std::vector<std::string> newcomers = numberedAddresses("10.81.4.", 30);
    const std::string readerAddress = "10.81.2.1", deskAddress = "10.81.3.1";
    std::vector<std::string> all = busy;
    all.insert(all.end(), newcomers.begin(), newcomers.end());
    all.push_back(readerAddress);
    all.push_back(deskAddress);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    const UsbSticks sticks;
    ASSERT_TRUE(sticks.made());
    const std::string letGo = "/tmp/let-go-places";
    vc::run({"rm", "-f", letGo});
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("while [ ! -e " + letGo + " ]; do sleep 0.05; done; echo idle > /tmp/ocp.txt");
    const LetGoAtEnd letGoAtEnd {letGo};

    vc::LogCursor cursor;
    vc::Connection reader(vc::kServicePort, readerAddress);
    const int small = 4096;  // its socket takes little of the reply: the rest waits in the service's
    setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(reader.send("GET /update/USBContent HTTP/1.1\r\nHost: x\r\n\r\n"));  // kept alive, as the desk's
    ASSERT_TRUE(cursor.waitFor("request : get /update/USBContent."));
    vc::Connection desk(vc::kServicePort, deskAddress);
    ASSERT_EQ(statusOn(desk), 200);

    const std::string check = vc::buildRequest("GET", "/update/checkPartitionOccupancy");
    HeldConnections held(busy.size());
    for (size_t a = 0; a < busy.size(); ++a) {
        for (int i = 0; i < 8; ++i) {
            held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, busy[a]));
            ASSERT_TRUE(held[a].back()->send(check)) << busy[a] << " #" << i;
        }
    }
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : get /update/checkPartitionOccupancy.") == 504; }, 60s))
        << cursor.count("request : get /update/checkPartitionOccupancy.") << " checks asked";

    SlowReader listing(reader);
    std::vector<std::unique_ptr<vc::Connection>> arrived;
    int polls = 0, deskAnswered = 0;
    bool readerOpen = true;
    const auto deadline = Clock::now() + 60s;
    for (int tick = 0; Clock::now() < deadline &&
                       ((readerOpen && !listing.whole()) || polls < 16 || arrived.size() < newcomers.size());
         ++tick) {
        std::this_thread::sleep_for(50ms);
        if (readerOpen && !listing.whole())
            readerOpen = listing.readSome(4096);
        if (arrived.size() < newcomers.size()) {
            arrived.push_back(std::make_unique<vc::Connection>(vc::kServicePort, newcomers[arrived.size()]));
            EXPECT_TRUE(arrived.back()->send(check)) << newcomers[arrived.size() - 1];
        }
        if (tick % 2 == 0 && polls < 16) {
            ++polls;
            deskAnswered += desk.silent() && statusOn(desk) == 200;
        }
    }
    EXPECT_TRUE(readerOpen) << "the listing's client was reset after " << listing.size() << " bytes";
    ASSERT_TRUE(listing.whole()) << listing.size() << " bytes";
    rapidjson::Document doc;
    doc.Parse(listing.body().c_str(), listing.body().size());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("USB_a") && doc.HasMember("USB_b")) << listing.body().substr(0, 200);
    EXPECT_GT(listing.body().size(), 128u * 1024);
    EXPECT_EQ(deskAnswered, 16) << "the desk's connection was given up " << 16 - deskAnswered << " times";
    // Every newcomer got its place: the waiting requests of those holding many gave theirs.
    for (size_t i = 0; i < arrived.size(); ++i) {
        Seen seen;
        look(*arrived[i], seen);
        // Open, or closed after a whole reply (told at its turn that the controller is busy).
        EXPECT_TRUE(!seen.ended || seen.bytes.rfind("HTTP/1.1 200 OK\r\n", 0) == 0)
            << newcomers[i] << " after " << seen.bytes.size() << " bytes: " << seen.bytes.substr(0, 300);
    }
}

// At the bound of all, the connection that has been idle longest for what its address holds
// goes: one of an address holding two that asked before all others goes before the recently
// active ones of an address holding four (a rule by the hold alone would take those).
TEST(Peers, PlacesWeighIdleTimeWithTheHold)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    std::vector<std::string> others;
    for (int a = 0; a < 253; ++a)
        others.push_back("10.82." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
    const std::string smallHolder = "10.82.9.1", biggerHolder = "10.82.9.2", newcomerAddress = "10.82.9.3";
    std::vector<std::string> all = others;
    all.insert(all.end(), {smallHolder, biggerHolder, newcomerAddress});
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());

    auto holding = [](const std::string& address, int count) {
        std::vector<std::unique_ptr<vc::Connection>> conns;
        for (int i = 0; i < count; ++i) {
            conns.push_back(std::make_unique<vc::Connection>(vc::kServicePort, address));
            EXPECT_EQ(statusOn(*conns.back()), 200) << address << " #" << i;
        }
        return conns;
    };
    // Idle since before all the others asked.
    auto small = holding(smallHolder, 2);
    HeldConnections held;
    for (const std::string& address : others)
        held.push_back(holding(address, 2));
    auto bigger = holding(biggerHolder, 4);

    vc::Connection newcomer(vc::kServicePort, newcomerAddress);
    EXPECT_EQ(statusOn(newcomer), 200);
    EXPECT_TRUE(vc::waitUntil([&] { return !small[0]->silent(); })) << "the small holder's oldest kept its place";
    EXPECT_TRUE(small[1]->silent());
    for (size_t i = 0; i < bigger.size(); ++i)
        EXPECT_TRUE(bigger[i]->silent()) << "the bigger holder's #" << i << " was given up";
    EXPECT_TRUE(closedOnes(held).empty());
}

// The median time a newcomer from a fresh address takes to get its poll answered, `count` one
// after another, each kept open in `kept` (a place the next may take).
double newcomerMedianMs(const std::vector<std::string>& fresh, size_t& next, int count,
                        std::vector<std::unique_ptr<vc::Connection>>& kept)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        kept.push_back(std::make_unique<vc::Connection>(vc::kServicePort, fresh[next++ % fresh.size()]));
        EXPECT_EQ(statusOn(*kept.back()), 200) << "newcomer #" << i;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Processor time the process has used, in clock ticks.
long long cpuTicks(int pid)
{
    const std::string stat = vc::readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stoll(field);
    return ticks;
}

// Until the service has done what it was asked: it used (almost) no processor for 300 ms.
bool waitForQuiet(int pid)
{
    return vc::waitUntil(
        [&] {
            const long long before = cpuTicks(pid);
            std::this_thread::sleep_for(300ms);
            return cpuTicks(pid) - before <= 2;
        },
        60s);
}

// A connection whose client takes little of what comes (a small receive buffer from the start).
int smallReader(const std::string& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 2048;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in from {}, to {};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &from.sin_addr);
    to.sin_port = htons(vc::kServicePort);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Finding a place costs the same whether the connections first in line to give theirs up are idle
// or have replies going out (those are passed over): with every place taken by connections of
// addresses holding many whose clients do not take their replies, a newcomer from a fresh address
// is let in about as fast as when those connections are idle.
TEST(Peers, PlacesAreFoundAsFastWhileRepliesGoOut)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const std::vector<std::string> hogs = numberedAddresses("10.76.1.", 8);
    std::vector<std::string> fresh;
    for (int a = 0; a < 300; ++a)
        fresh.push_back("10.76." + std::to_string(2 + a / 250) + "." + std::to_string(1 + a % 250));
    std::vector<std::string> all = hogs;
    all.insert(all.end(), fresh.begin(), fresh.end());
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    size_t next = 0;

    double idleMs = 0, goingOutMs = 0;
    {
        // 8 addresses hold 62 places each, idle after a poll.
        HeldConnections held(hogs.size());
        for (size_t a = 0; a < hogs.size(); ++a) {
            for (int i = 0; i < 62; ++i) {
                held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, hogs[a]));
                ASSERT_EQ(statusOn(*held[a].back()), 200) << hogs[a] << " #" << i;
            }
        }
        std::vector<std::unique_ptr<vc::Connection>> newcomers;
        newcomerMedianMs(fresh, next, 16, newcomers);  // every place taken
        ASSERT_TRUE(waitForQuiet(pid));
        idleMs = newcomerMedianMs(fresh, next, 15, newcomers);
    }
    std::vector<int> readers;
    for (const std::string& address : hogs) {
        // As many, each with the replies of 40 polls that its client does not take.
        std::string polls;
        for (int k = 0; k < 40; ++k)
            polls += kKeptAliveStatus;
        for (int i = 0; i < 62; ++i) {
            readers.push_back(smallReader(address));
            ASSERT_GE(readers.back(), 0) << address << " #" << i;
            ASSERT_EQ(send(readers.back(), polls.data(), polls.size(), MSG_NOSIGNAL), static_cast<ssize_t>(polls.size()));
        }
    }
    std::vector<std::unique_ptr<vc::Connection>> newcomers;
    newcomerMedianMs(fresh, next, 16, newcomers);
    EXPECT_TRUE(waitForQuiet(pid));
    goingOutMs = newcomerMedianMs(fresh, next, 15, newcomers);
    for (int fd : readers)
        close(fd);
    EXPECT_LT(goingOutMs, 10 * std::max(idleMs, 2.0)) << "idle: " << idleMs << " ms";
}

// Connections from many addresses, each opened again as soon as the service closes it: every
// place is taken, and newcomers keep arriving.
class Churn {
public:
    Churn(std::vector<std::string> addresses, size_t parallel)
        : m_addresses(std::move(addresses)), m_parallel(parallel), m_thread([this] { run(); })
    {
    }
    ~Churn()
    {
        m_stop = true;
        m_thread.join();
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;
    long closedByService() const { return m_closed; }

private:
    int open(size_t n)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(vc::kServicePort);
        inet_pton(AF_INET, m_addresses[n % m_addresses.size()].c_str(), &to.sin_addr);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return fd;
    }
    void run()
    {
        std::vector<pollfd> fds;
        for (size_t n = 0; n < m_parallel; ++n)
            fds.push_back(pollfd {open(n), POLLIN, 0});
        size_t next = m_parallel;
        while (!m_stop) {
            if (poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            for (pollfd& p : fds) {
                if (!p.revents)
                    continue;
                char byte;
                if (recv(p.fd, &byte, 1, MSG_DONTWAIT) > 0)
                    continue;
                close(p.fd);
                p = pollfd {open(next++), POLLIN, 0};
                ++m_closed;
            }
        }
        // Many are still in their handshake, which the service's full backlog may hold: a reset
        // ends them there, where a closing segment could be dropped and never sent again once the
        // test's addresses are gone (the service would hold them up to its idle bound).
        for (pollfd& p : fds) {
            resetOnClose(p.fd);
            close(p.fd);
        }
    }

    std::vector<std::string> m_addresses;
    size_t m_parallel;
    std::atomic<bool> m_stop {false};
    std::atomic<long> m_closed {0};
    std::thread m_thread;
};

// A connection whose request is at work is never given up, nor when its work ends: while
// newcomers from addresses holding fewer keep taking places, the reply of a check that ran half
// a second reaches its client.
TEST(Peers, WorkThatEndsKeepsItsPlaceForItsReply)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    std::vector<std::string> peers;
    for (int a = 0; a < 512; ++a)
        peers.push_back("10.79." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
    const std::string clientAddress = "10.79.9.1";
    std::vector<std::string> all = peers;
    all.push_back(clientAddress);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("sleep 0.5; echo idle > /tmp/ocp.txt");

    Churn churn(peers, 1024);
    ASSERT_TRUE(vc::waitUntil([&] { return churn.closedByService() > 2000; }, 60s)) << "no places were taken";
    for (int round = 0; round < 4; ++round) {
        // A connection whose request has not arrived yet may be given up: then it is asked again.
        vc::HttpReply reply;
        bool begun = false;
        for (int attempt = 0; attempt < 20 && !begun; ++attempt) {
            const size_t before = po.calls().size();
            vc::Connection conn(vc::kServicePort, clientAddress);
            ASSERT_TRUE(conn.send(vc::buildRequest("GET", "/update/checkPartitionOccupancy")));
            ASSERT_TRUE(vc::waitUntil([&] { return po.calls().size() > before || !conn.silent(); }, 60s));
            begun = po.calls().size() > before;
            if (begun)
                reply = conn.read(60s);
        }
        ASSERT_TRUE(begun) << "round " << round << ": the check never began";
        EXPECT_EQ(reply.body, routecheck::result("idle")) << "round " << round;
    }
    EXPECT_GT(churn.closedByService(), 2000);
}

// Addresses that keep the routes' programs queued hold the desk back by one program each at most:
// the addresses take turns. One address keeps at most 8 requests waiting; the next is refused at
// once, saying why, and nothing of it runs. Two such addresses take all 16 places of waiting
// work: the desk's request takes the place of the newest of one of them, which is refused.
TEST(Peers, WorkIsServedInTurnPerAddress)
{
    const std::vector<std::string> busy = {"10.77.6.1", "10.77.6.2"};
    const std::string holder = "10.77.6.9", deskAddress = "10.77.7.1";
    std::vector<std::string> all = busy;
    all.push_back(holder);
    all.push_back(deskAddress);
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    const std::string letGo = "/tmp/let-go-turns", order = "/tmp/turn-order";
    vc::run({"rm", "-f", letGo, order, "/tmp/first-check"});
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh"), uname("uname");
    po.script("if mkdir /tmp/first-check 2>/dev/null; then while [ ! -e " + letGo +
              " ]; do sleep 0.05; done; fi; echo check >> " + order + "; echo idle > /tmp/ocp.txt");
    uname.script("echo desk >> " + order + "; echo Linux other");
    const LetGoAtEnd letGoAtEnd {letGo};

    vc::LogCursor cursor;
    const std::string check = vc::buildRequest("GET", "/update/checkPartitionOccupancy");
    vc::Connection first(vc::kServicePort, holder);
    ASSERT_TRUE(first.send(check));
    ASSERT_TRUE(vc::waitUntil([&] { return !po.calls().empty(); }, 60s)) << "the first check did not run";
    HeldConnections held(busy.size());
    for (size_t a = 0; a < busy.size(); ++a) {
        for (int i = 0; i < 8; ++i) {
            held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, busy[a]));
            ASSERT_TRUE(held[a].back()->send(check));
        }
    }
    const std::string asked = "request : get /update/checkPartitionOccupancy.";
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(asked) == 17; })) << cursor.count(asked);
    for (size_t a = 0; a < busy.size(); ++a) {
        vc::Connection over(vc::kServicePort, busy[a]);
        ASSERT_TRUE(over.send(check));
        EXPECT_EQ(over.read(10s).body, routecheck::busy("too many requests of this address wait for their turn: "
                                                        "nothing was done; try again once they are answered.",
                                                        "address"))
            << busy[a];
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(held[a][i]->silent()) << busy[a] << " #" << i;
    }
    vc::Connection desk(vc::kServicePort, deskAddress);
    ASSERT_TRUE(desk.send(vc::buildRequest("POST", "/update/checkKernelVersion", R"({"cabVersion": "V1"})")));
    ASSERT_TRUE(cursor.waitFor("request : post /update/checkKernelVersion."));
    // The newest check of one busy address gave way to the desk's.
    int gaveWay = 0;
    EXPECT_TRUE(vc::waitUntil([&] { return !held[0].back()->silent() || !held[1].back()->silent(); }));
    for (auto& fromAddress : held) {
        if (fromAddress.back()->silent())
            continue;
        EXPECT_EQ(fromAddress.back()->read(10s).body,
                  routecheck::busy("the controller is busy with the requests of other computers: nothing was done; "
                                   "try again in a few seconds.",
                                   "others"));
        ++gaveWay;
    }
    EXPECT_EQ(gaveWay, 1);

    vc::writeFile(letGo, "");
    EXPECT_EQ(desk.read(60s).body, routecheck::result("different"));
    EXPECT_EQ(first.read(60s).body, routecheck::result("idle"));
    EXPECT_EQ(held[0][0]->read(60s).body, routecheck::result("idle"));
    // The held check first, then one of each busy address, then the desk's.
    const std::string ran = vc::readFile(order);
    const size_t deskAt = ran.find("desk");
    ASSERT_NE(deskAt, std::string::npos) << ran;
    EXPECT_LE(ran.substr(0, deskAt).size() / std::string("check\n").size(), 1 + busy.size()) << ran;
    // The rest are not waited for: their clients leave (reset), their turns are dropped.
    for (auto& fromAddress : held) {
        for (auto& conn : fromAddress)
            resetOnClose(conn->fd());
    }
    held.clear();
    EXPECT_TRUE(vc::waitUntil([&] {
        return po.calls().size() + cursor.count("before its turn: the work is dropped.") + gaveWay == 1 + 8 * busy.size();
    })) << po.calls().size() << " run";
}

// Clients that pipeline requests and take their replies at a set pace, each connection with a
// small receive buffer (smallReader): `first` requests at once, then `chunk` bytes read every
// `period` and `more` requests again for every `per` bytes read. A connection the service
// closes is counted and, with `reopen`, opened again at once, as by a peer that wants places.
class PacedReaders {
public:
    struct Pace {
        std::string request;
        int first;
        size_t chunk;
        Clock::duration period;
        int more;
        size_t per;
        bool reopen;
    };
    // A connection from each of `addresses`.
    PacedReaders(const std::vector<std::string>& addresses, Pace pace) : m_pace(std::move(pace))
    {
        for (const std::string& address : addresses) {
            m_conns.emplace_back();
            m_conns.back().address = address;
            open(m_conns.back());
            m_allOpened = m_allOpened && m_conns.back().fd >= 0;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~PacedReaders()
    {
        m_stop = true;
        m_thread.join();
        for (Conn& c : m_conns)
            if (c.fd >= 0) {
                resetOnClose(c.fd);
                close(c.fd);
            }
    }
    PacedReaders(const PacedReaders&) = delete;
    PacedReaders& operator=(const PacedReaders&) = delete;
    bool allOpened() const { return m_allOpened; }
    long closedByService() const { return m_closed; }
    // What connection i has read (its first, when it was opened again), and whether the service
    // closed it.
    std::pair<std::string, bool> seen(size_t i)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return {m_conns[i].received, m_conns[i].closed};
    }
    // The connections the service has answered: something read or waiting to be read.
    size_t answered()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<pollfd> fds;
        size_t count = 0;
        for (const Conn& c : m_conns) {
            if (!c.received.empty())
                ++count;
            else if (c.fd >= 0)
                fds.push_back(pollfd {c.fd, POLLIN, 0});
        }
        if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0)
            count += static_cast<size_t>(std::count_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents; }));
        return count;
    }

private:
    struct Conn {
        std::string address;
        int fd = -1;
        std::string out;       // requests not sent yet
        size_t unanswered = 0;  // bytes read since requests were last sent for them
        std::string received;
        bool closed = false;
    };
    void open(Conn& c)
    {
        c.fd = smallReader(c.address);
        for (int k = 0; k < m_pace.first; ++k)
            c.out += m_pace.request;
        push(c);
    }
    static void push(Conn& c)
    {
        while (c.fd >= 0 && !c.out.empty()) {
            const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                return;
            c.out.erase(0, static_cast<size_t>(n));
        }
    }
    void take(Conn& c)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (c.fd < 0) {
            if (m_pace.reopen)
                open(c);
            return;
        }
        std::string buffer(m_pace.chunk, '\0');
        const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            if (!c.closed)
                c.received.append(buffer.data(), static_cast<size_t>(n));
            for (c.unanswered += static_cast<size_t>(n); c.unanswered >= m_pace.per; c.unanswered -= m_pace.per)
                for (int k = 0; k < m_pace.more; ++k)
                    c.out += m_pace.request;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ++m_closed;
            close(c.fd);
            c.fd = -1;
            c.out.clear();
            c.unanswered = 0;
            c.closed = true;
            if (m_pace.reopen)
                open(c);
            return;
        }
        push(c);
    }
    void run()
    {
        // Each connection once a period, the connections spread over it in ticks of 50 ms at most.
        const Clock::duration tick = std::min<Clock::duration>(m_pace.period, 50ms);
        const size_t slices = std::max<size_t>(1, static_cast<size_t>(m_pace.period / tick));
        const size_t each = (m_conns.size() + slices - 1) / slices;
        size_t next = 0;
        auto due = Clock::now();
        while (!m_stop) {
            due = std::max(due + tick, Clock::now() - tick);
            std::this_thread::sleep_until(due);
            for (size_t k = 0; k < each && !m_conns.empty(); ++k)
                take(m_conns[next++ % m_conns.size()]);
        }
    }

    Pace m_pace;
    std::vector<Conn> m_conns;
    bool m_allOpened = true;
    std::mutex m_mutex;
    std::atomic<bool> m_stop {false};
    std::atomic<long> m_closed {0};
    std::thread m_thread;
};

// Replies taken slowly keep no newcomer out, whatever the spread of the addresses they go to:
// 512 connections pipeline polls, each reading 1 KiB of the replies every 4 s through a receive
// buffer of 2 KiB and asking 20 more for every 2 KiB read, and each one closed is opened again
// at once. A desk that polls as the desk does, every 2 s on a new connection, is answered within
// seconds of every place being taken, and every time after. (Every place was held, from 8, 64 or
// 500 addresses: the desk was refused 28 times of 30.)
TEST(Peers, SlowReadersKeepNoNewcomerOut)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    const std::string deskAddress = "10.83.9.1";
    const PacedReaders::Pace slowly {kKeptAliveStatus, 30, 1024, 4s, 20, 2048, true};
    // The desk's poll on a new connection: answered, or refused (reset).
    auto deskPolls = [&] {
        vc::Connection desk(vc::kServicePort, deskAddress);
        return desk.send(vc::buildRequest("GET", "/protocol/version")) && desk.read(5s).status == 200;
    };
    for (const int spread : {8, 64, 500}) {
        std::vector<std::string> peers, places;
        for (int a = 0; a < spread; ++a)
            peers.push_back("10.83." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
        for (size_t n = 0; n < 512; ++n)
            places.push_back(peers[n % peers.size()]);
        std::vector<std::string> all = peers;
        all.push_back(deskAddress);
        vc::Addresses addresses(all);
        ASSERT_TRUE(addresses.added()) << spread;
        {
            PacedReaders readers(places, slowly);
            ASSERT_TRUE(readers.allOpened()) << spread;
            ASSERT_TRUE(vc::waitUntil([&] { return readers.answered() == places.size(); }, 60s))
                << spread << ": " << readers.answered() << " answered";
            // A reader closed by the service opens again at once.
            ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) >= baseline + 512; }))
                << spread << ": " << openDescriptors(pid) << " open, " << baseline << " before";
            const auto taken = Clock::now();
            long firstMs = -1;
            int polls = 0;
            while (firstMs < 0 && Clock::now() - taken < 20s) {
                const auto next = Clock::now() + 2s;
                ++polls;
                if (deskPolls())
                    firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - taken).count();
                else
                    std::this_thread::sleep_until(next);
            }
            EXPECT_GE(firstMs, 0) << spread << " addresses: the desk was refused " << polls << " times in 20 s";
            EXPECT_LT(firstMs, 10000) << spread << " addresses";
            int answered = 0;
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(2s);
                answered += deskPolls() ? 1 : 0;
            }
            EXPECT_EQ(answered, 3) << spread << " addresses";
            std::cout << spread << " addresses: the desk answered " << firstMs << " ms after every place was taken ("
                      << polls << " polls), then " << answered << " of 3; " << readers.closedByService()
                      << " readers' connections closed\n";
        }
        EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
            << spread << ": " << openDescriptors(pid) << " open, " << baseline << " before";
    }
}

// Complete replies at the start of `bytes`.
int wholeReplies(const std::string& bytes)
{
    int count = 0;
    for (size_t at = 0;;) {
        const size_t end = bytes.find("\r\n\r\n", at);
        const size_t length = bytes.find("Content-Length: ", at);
        if (end == std::string::npos || length == std::string::npos || length > end)
            return count;
        const size_t next = end + 4 + std::stoul(bytes.substr(length + 16));
        if (next > bytes.size())
            return count;
        ++count;
        at = next;
    }
}

// A reply going out at a useful rate keeps its place while its address holds no more than its
// share of the places (at least 4), whatever the weighting says; beyond its share it gives way.
// Every place is taken: the newcomer's address holds one, 500 and more others one each, all asked
// since the newcomer's did (so none of theirs may go), and one address holds the rest. Within its
// share (4): the newcomer gets in, the connection whose client takes a USB listing at 20 KiB/s,
// idle longest of the four, keeps its place and the listing arrives whole. Beyond (12 connections
// whose clients take the replies of pipelined polls at 20 KiB/s): one of them gives way.
TEST(Peers, RepliesGoingOutKeepTheirPlacesWithinTheirShare)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    const int pid = serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = settledDescriptors(pid);
    const UsbSticks sticks;
    ASSERT_TRUE(sticks.made());
    const std::string holder = "10.84.9.1", newcomerAddress = "10.84.9.2";
    const PacedReaders::Pace listing {"GET /update/USBContent HTTP/1.1\r\nHost: x\r\n\r\n", 1, 1024, 50ms, 0,
                                      SIZE_MAX, false};
    const PacedReaders::Pace polls {"GET /protocol/version HTTP/1.1\r\nHost: x\r\n\r\n", 100, 1024, 50ms, 5, 1024,
                                    false};
    struct Case {
        const char* what;
        int held, taking;  // connections of the holder, those taking replies
        const PacedReaders::Pace& pace;
        bool replyKept;
    } cases[] = {
        {"within its share", 4, 1, listing, true},
        {"beyond its share", 12, 12, polls, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
            << c.what << ": " << openDescriptors(pid) << " open, " << baseline << " before";
        std::vector<std::string> others;
        for (int a = 0; a < 512 - 1 - c.held; ++a)
            others.push_back("10.84." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
        std::vector<std::string> all = others;
        all.insert(all.end(), {holder, newcomerAddress});
        vc::Addresses addresses(all);
        ASSERT_TRUE(addresses.added()) << c.what;

        vc::Connection first(vc::kServicePort, newcomerAddress);
        ASSERT_EQ(statusOn(first), 200) << c.what;
        HeldConnections held(others.size());
        for (size_t a = 0; a < others.size(); ++a) {
            held[a].push_back(std::make_unique<vc::Connection>(vc::kServicePort, others[a]));
            ASSERT_EQ(statusOn(*held[a].back()), 200) << c.what << ": " << others[a];
        }
        PacedReaders taking(std::vector<std::string>(static_cast<size_t>(c.taking), holder), c.pace);
        ASSERT_TRUE(taking.allOpened()) << c.what;
        ASSERT_TRUE(vc::waitUntil([&] {
            for (int i = 0; i < c.taking; ++i)
                if (taking.seen(static_cast<size_t>(i)).first.empty())
                    return false;
            return true;
        })) << c.what << ": the replies did not begin";
        // The holder's others asked after the replies began: those taking them are idle longest.
        std::vector<std::unique_ptr<vc::Connection>> idle;
        for (int i = c.taking; i < c.held; ++i) {
            idle.push_back(std::make_unique<vc::Connection>(vc::kServicePort, holder));
            ASSERT_EQ(statusOn(*idle.back()), 200) << c.what;
        }
        ASSERT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) >= baseline + 512; }))
            << c.what << ": " << openDescriptors(pid) << " open, " << baseline << " before";
        std::this_thread::sleep_for(1200ms);  // past the first second of the replies, which is not judged

        vc::Connection newcomer(vc::kServicePort, newcomerAddress);
        EXPECT_EQ(statusOn(newcomer), 200) << c.what << ": the newcomer did not get in";
        EXPECT_TRUE(closedOnes(held).empty()) << c.what;
        if (c.replyKept) {
            EXPECT_TRUE(vc::waitUntil(
                [&] {
                    const auto [bytes, closed] = taking.seen(0);
                    return closed || wholeReplies(bytes) == 1;
                },
                60s));
            const auto [bytes, closed] = taking.seen(0);
            EXPECT_FALSE(closed) << c.what << ": the listing's connection was closed after " << bytes.size() << " bytes";
            EXPECT_EQ(wholeReplies(bytes), 1) << c.what;
            int idleClosed = 0;
            for (auto& conn : idle)
                idleClosed += conn->silent() ? 0 : 1;
            EXPECT_EQ(idleClosed, 1) << c.what;
        } else {
            EXPECT_TRUE(vc::waitUntil([&] { return taking.closedByService() == 1; }))
                << c.what << ": " << taking.closedByService() << " closed";
        }
        EXPECT_TRUE(first.silent()) << c.what;
        newcomer.close();
        first.close();
        idle.clear();
        held.clear();
        EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline + c.taking; }))
            << c.what << ": " << openDescriptors(pid) << " open, " << baseline << " before";
    }
    EXPECT_TRUE(vc::waitUntil([&] { return openDescriptors(pid) <= baseline; }))
        << openDescriptors(pid) << " open, " << baseline << " before";
}

}  // namespace
