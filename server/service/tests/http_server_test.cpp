// The HTTP server in this process (port 22002 of the virtual controller), for what only shows
// inside: the update error code, tool status values, the reply builders.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "general_tools.h"
#include "http_server.h"
#include "velmo_info.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

// One server thread serves all tests of this suite. Because it runs in the same process, a test
// can set and read the server's globals directly, so each test puts back what it changed.
class HttpInProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // start() holds its thread until stop() is called, hence the separate thread.
        s_thread = new std::thread([] { HttpServer::instance().start("127.0.0.1", vc::kServicePort); });
        // The port opens some time after the thread begins; without this wait the first test could
        // connect too early and fail.
        ASSERT_TRUE(vc::waitUntil([] { return vc::Connection().connected(); }));
    }
    static void TearDownTestSuite()
    {
        // stop() has to come before join(), which would otherwise wait forever, and join() before
        // delete, since destroying a joinable std::thread terminates the process.
        HttpServer::instance().stop();
        s_thread->join();
        delete s_thread;
    }
    static std::thread* s_thread;
};
std::thread* HttpInProcess::s_thread = nullptr;

// A POST clears the code once it begins what it asks; one refused for its body, or accepted and
// never answered, leaves it.
TEST_F(HttpInProcess, PostsThatBeginResetTheUpdateErrorCode)
{
    // reset says whether the code must be 0 afterwards; replied says whether the client gets an
    // answer at all, which decides how the test learns that the handling is over.
    struct Case {
        std::string method, target, body;
        bool reset;
        bool replied;
    } cases[] = {
        {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V2"})", true, true},
        {"POST", "/update/Halm/fwAndXml", R"({"operationType": "stop"})", true, true},
        {"POST", "/update/diskCheck", "not json", false, true},
        {"POST", "/fault/check", "{}", false, true},
        {"POST", "/update/Tesk400/x", "{}", false, false},
        {"POST", "/getUpdateSequence/x", "", false, false},
        {"POST", "/tool/compressLogs", "", false, true},
        {"GET", "/protocol/version", "", false, true},
        {"GET", "/update/other", "", false, true},
        {"POST", "/update/diskCheck", std::string(8191, ' '), false, false},
    };
    for (const Case& c : cases) {
        // Planted afresh for each case, so that a code left alone (0x7005) can be told from a
        // cleared one (0), whatever the case before did.
        g_ErrorCode = 0x7005;
        vc::LogCursor cursor;
        vc::Connection conn;
        ASSERT_TRUE(conn.send(vc::buildRequest(c.method, c.target, c.body)));
        if (c.replied) {
            EXPECT_TRUE(conn.read().replied) << c.target;
        } else {
            // Once the request is logged it is being handled; a later request's reply means it
            // has been handled to its end.
            ASSERT_TRUE(cursor.waitFor(c.body.size() > 8190 ? "big than 8192" : "request : post " + c.target))
                << c.target;
            EXPECT_EQ(vc::get("/tool/status").status, 200);
            // Checked only after the later request was answered, so silence here means no reply
            // was made, not that it is still on its way.
            EXPECT_TRUE(conn.silent()) << c.target;
        }
        EXPECT_EQ(g_ErrorCode, c.reset ? 0u : 0x7005u) << c.method << " " << c.target;
    }
    g_ErrorCode = 0;
}

// The three known values 1 to 3 map to a status text; 0, 4 and -1 give an empty object, still with
// status 200.
TEST_F(HttpInProcess, ToolStatusValues)
{
    struct Case {
        int status;
        std::string body;
    } cases[] = {
        {0, "{}"},
        {1, R"({"status":"idle"})"},
        {2, R"({"status":"allUpdate"})"},
        {3, R"({"status":"singleUpdate"})"},
        {4, "{}"},
        {-1, "{}"},
    };
    for (const Case& c : cases) {
        // Set straight in the singleton the server reads. vc::get waits for the reply, so the
        // value is not changed while a request is using it.
        VelmoInfo::instance().m_toolStatus = c.status;
        vc::HttpReply reply = vc::get("/tool/status");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.body) << c.status;
    }
    VelmoInfo::instance().m_toolStatus = kToolIdle;
}

TEST_F(HttpInProcess, NetworkCardsThatCannotBeReadAreAnError)
{
    // A kept-alive connection, so that the failing request needs no new descriptor.
    vc::Connection conn;
    // HTTP/1.1 without a "Connection: close" header keeps the connection open, so the same bytes
    // can be sent twice on it.
    const std::string request = "GET /control/networkCardMAC HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(conn.send(request));
    // This first reply proves that the route works normally and that the server has already
    // accepted the connection before descriptors run out.
    EXPECT_EQ(conn.read().status, 200);
    vc::HttpReply reply;
    {
        // Server and test share one descriptor table, so using it up here makes the server's own
        // attempt fail. The reply is read inside the block, while the shortage still lasts.
        vc::NoFreeDescriptors none;
        ASSERT_TRUE(conn.send(request));
        reply = conn.read();
    }
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.reason, "OK");
    EXPECT_EQ(reply.body, R"({"result":"failed to read the network cards."})");
    // This needs a new connection, so it shows that the server accepts clients again once the
    // descriptors are back.
    EXPECT_EQ(vc::get("/tool/status").status, 200);
}

// What a client gets until the server ends its connection (within the time given).
struct Ending {
    std::string bytes;
    bool ended = false;
};
// Collects bytes until the peer closes or the timeout passes; ended stays false on a timeout,
// which lets the caller tell a connection left open from a closed one.
Ending readUntilEnd(vc::Connection& conn, std::chrono::milliseconds timeout)
{
    Ending e;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!e.ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p {conn.fd(), POLLIN, 0};
        // Waiting in slices of 50 ms brings the loop back to its deadline check even when nothing
        // arrives.
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(conn.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero bytes is an orderly close. An error such as a reset also counts as the end; only
        // EAGAIN and EINTR mean that the loop should try again.
        if (n > 0)
            e.bytes.append(buffer, static_cast<size_t>(n));
        else
            e.ended = n == 0 || (errno != EAGAIN && errno != EINTR);
    }
    return e;
}

// The server's end frees every connection once, whatever holds it: a body over the limit whose
// refusal is held back, a route left unanswered, a request being read, an idle connection, a
// program at work and requests waiting for their turn, replies never read. Each client learns
// the end, the bodies over the limit get nothing, and nothing is left behind (the leak check at
// exit). A second start serves again.
TEST(HttpStop, StopEndsEveryConnectionOnce)
{
    const std::string letGo = "/tmp/let-go-stop";
    // A file left from an earlier run would let the script finish at once, and no program would be
    // at work when the server stops.
    unlink(letGo.c_str());
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("while [ ! -e " + letGo + " ]; do sleep 0.05; done; echo idle > /tmp/ocp.txt");
    for (int round = 0; round < 2; ++round) {
        std::thread server([] { EXPECT_EQ(HttpServer::instance().start("127.0.0.1", vc::kServicePort), 0); });
        ASSERT_TRUE(vc::waitUntil([] { return vc::Connection().connected(); }));
        vc::LogCursor cursor;
        std::string unread;
        // Each request is 38 bytes, so the loop stops at 1725 of them, 65550 bytes, sent in one go
        // on a connection whose replies are not read before the stop.
        while (unread.size() < 64 * 1024)
            unread += "GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\n";
        // answered marks the kinds that may receive replies before the end; for the others even a
        // single byte is a failure.
        struct Kind {
            const char* what;
            std::string request;
            bool answered;
        } kinds[] = {
            {"a body over the limit", "POST /update/diskCheck HTTP/1.1\r\nHost: c\r\nContent-Length: 9000\r\n\r\n", false},
            {"a route left unanswered", vc::buildRequest("GET", "/update/Tesk400"), false},
            {"a request being read", "GET /tool/status HTTP/1.1\r\nX-Slow: ", false},
            {"an idle connection", "GET /tool/status HTTP/1.1\r\nHost: x\r\n\r\n", true},
            {"a program at work", vc::buildRequest("GET", "/update/checkPartitionOccupancy"), false},
            {"requests waiting for their turn", vc::buildRequest("GET", "/update/checkPartitionOccupancy"), false},
            {"replies never read", unread, true},
        };
        std::vector<std::pair<const Kind*, std::unique_ptr<vc::Connection>>> clients;
        for (const Kind& k : kinds) {
            for (int i = 0; i < 3; ++i) {
                // The vector keeps every client open until the end of the round. Its Kind pointers
                // refer to the array above, which outlives it.
                clients.emplace_back(&k, std::make_unique<vc::Connection>());
                ASSERT_TRUE(clients.back().second->send(k.request)) << k.what;
                if (std::string(k.what) == "a program at work") {
                    // Only one client of this kind is sent, and the break leaves the inner loop.
                    // With the three of the next kind, that makes four requests for the same
                    // check.
                    ASSERT_TRUE(vc::waitUntil([&] { return !po.calls().empty(); })) << "the check did not run";
                    break;
                }
            }
        }
        // stop() must find the requests already in the server, so their log lines are awaited
        // first: 3 bodies over the limit, 3 unanswered routes and 1 + 3 partition checks.
        ASSERT_TRUE(vc::waitUntil([&] {
            return cursor.count("the size of the content is big than 8192.") == 3 &&
                   cursor.count("request : get /update/Tesk400.") == 3 &&
                   cursor.count("request : get /update/checkPartitionOccupancy.") == 4;
        })) << cursor.text();
        HttpServer::instance().stop();
        vc::writeFile(letGo, "");  // the program at work ends: the server's end waits for it
        server.join();
        // Removed so that the script waits again in the second round.
        unlink(letGo.c_str());
        for (auto& client : clients) {
            // Read after the server thread has ended: replies already sent can still be in the
            // socket, so they are drained before the end shows.
            const Ending e = readUntilEnd(*client.second, 10s);
            EXPECT_TRUE(e.ended) << client.first->what;
            if (!client.first->answered) {
                EXPECT_EQ(e.bytes, "") << client.first->what;
            }
        }
        EXPECT_FALSE(vc::Connection().connected()) << "still listening";
    }
}

// The builders are static and are called directly, with no server running; their inputs are the
// arguments, g_ErrorCode and the result file.
TEST(ReplyBuilders, ResultAndStatusTexts)
{
    // The old text must be gone afterwards: the builder replaces its output and does not append to
    // it.
    std::string out = "old";
    HttpServer::packUpdateResult("a \"quoted\"\ttext\n", out);
    EXPECT_EQ(out, R"({"result":"a \"quoted\"\ttext\n"})");

    // Ordinary codes are printed in decimal, 0x7002 as 28674. With 0xFFFF the number comes from
    // the result file instead, here -3 from its second line, or 0 when there is no file.
    struct Case {
        uint32_t code;
        const char* resultFile;  // null: none
        std::string json;
    } cases[] = {
        {0, nullptr, R"({"result":2,"errorCode":0})"},
        {0x7002, nullptr, R"({"result":2,"errorCode":28674})"},
        {0xFFFF, "started\n-3\n", R"({"result":2,"errorCode":-3})"},
        {0xFFFF, nullptr, R"({"result":2,"errorCode":0})"},
    };
    for (const Case& c : cases) {
        // The file is removed for a null entry, otherwise the last case would still find the -3
        // written by the one before it.
        if (c.resultFile)
            vc::writeFile(kRunResultFile, c.resultFile);
        else
            unlink(kRunResultFile);
        g_ErrorCode = c.code;
        HttpServer::packSingleUpdateResult("result", 2, out);
        EXPECT_EQ(out, c.json);
    }
    g_ErrorCode = 0;
    unlink(kRunResultFile);
}

TEST(ReplyBuilders, CheckFilesResult)
{
    const std::string path = "/tmp/tUpdate/control/check_files_result.txt";
    std::string out = "unchanged";
    // Without the file the builder returns -1 and must not touch its output.
    unlink(path.c_str());
    EXPECT_EQ(HttpServer::packCheckFilesResult(out), -1);
    EXPECT_EQ(out, "unchanged");

    // Each line becomes one element, and an empty line in the middle stays as "". A final line
    // feed adds no element, and a last line without one still counts. An empty file is still
    // reported as an error, with an empty list.
    struct Case {
        std::string content, json;
    } cases[] = {
        {"a.so\n\nbin/b\n", R"({"result":"error","missingFiles":["a.so","","bin/b"]})"},
        {"last without line feed", R"({"result":"error","missingFiles":["last without line feed"]})"},
        {"", R"({"result":"error","missingFiles":[]})"},
    };
    for (const Case& c : cases) {
        vc::writeFile(path, c.content);
        EXPECT_EQ(HttpServer::packCheckFilesResult(out), 0);
        EXPECT_EQ(out, c.json);
    }
}

TEST(ReplyBuilders, MacOfOneInterface)
{
    std::string mac = "unchanged";
    // The loopback interface has no hardware address of its own and reports six zero bytes, which
    // makes the result the same on every Linux machine.
    EXPECT_EQ(HttpServer::getMAC("lo", mac), 0);
    EXPECT_EQ(mac, "00:00:00:00:00:00");
    // The cast gives the list one element type, which a bare nullptr beside string literals would
    // not. The last name exceeds the 16 bytes Linux allows for an interface name, terminator
    // included.
    for (const char* name : {static_cast<const char*>(nullptr), "nosuch0", "lo-but-much-longer-than-16"}) {
        mac = "unchanged";
        EXPECT_EQ(HttpServer::getMAC(name, mac), -1);
        EXPECT_EQ(mac, "unchanged");
    }
}

}  // namespace
