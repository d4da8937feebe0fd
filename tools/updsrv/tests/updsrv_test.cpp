// The update server spoken to over raw HTTP inside the virtual controller (--with updsrv).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ctrlsim_control.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

// Service and control port have to be those the running server was started with.
constexpr uint16_t kPort = 22080;
constexpr uint16_t kControlPort = 22180;

// The folder the tests fill and expect the server to serve; the symlink test puts its outside file
// one level above it.
std::string root() { return vc::scratch() + "/updsrv"; }

vc::HttpReply get(const std::string& target, const std::string& method = "GET")
{
    return vc::request(method, target, {}, 5000ms, kPort);
}

// Everything the server sends for one request until it closes or stays silent for quietMs.
struct Raw {
    std::string bytes;
    // True once the connection has ended, by a close or an error; false when the server merely
    // fell silent.
    bool closed = false;
    std::string body() const { return bytes.substr(bytes.find("\r\n\r\n") + 4); }
};

// quietMs counts anew from each piece received, so it limits the silence and not the whole
// transfer. A failed connect or send gives no bytes and closed false.
Raw raw(const std::string& target, int quietMs)
{
    Raw out;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return out;
    }
    const std::string req = vc::buildRequest("GET", target);
    if (send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) {
        close(fd);
        return out;
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Silence for quietMs ends the reading with closed still false, which is how a stall is
        // told from a cut.
        if (poll(&p, 1, quietMs) <= 0)
            break;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            out.closed = true;
            break;
        }
        out.bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// Starts 7, 138, 13 and repeats after 256 bytes, so a piece that is missing or shifted by anything
// but a multiple of 256 shows in a comparison.
std::string blob(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// Each test starts with no faults and no recorded requests, and with the package file written
// anew.
class UpdSrv : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctl.reset();
        vc::writeFile(root() + "/PraxaSuiteRelease/pkg/P.zip", content);
    }
    ctrlsim::Control ctl{kControlPort};
    // Longer than every cut and stall position used below, and more than two steps of the 1000
    // KiB/s fault.
    const std::string content = blob(300000);
};

TEST_F(UpdSrv, ServesFilesBelowItsFolderOnly)
{
    vc::HttpReply r = get("/PraxaSuiteRelease/pkg/P.zip");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, content);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(content.size()));
    // The query is no part of the file name.
    EXPECT_EQ(get("/PraxaSuiteRelease/pkg/P.zip?x=1").body, content);
    EXPECT_EQ(get("/PraxaSuiteRelease/pkg/P.zip", "HEAD").header("Content-Length"), std::to_string(content.size()));

    vc::writeFile(vc::scratch() + "/secret.txt", "secret");
    // The link lies inside the served folder but leads out of it; -f and -n replace one left by an
    // earlier run.
    ASSERT_EQ(vc::shell("ln -sfn " + vc::scratch() + "/secret.txt " + root() + "/PraxaSuiteRelease/link").status, 0);
    // In order: a missing file, a folder, a plain and a percent-encoded way up, the link leading
    // out, and a NUL byte that would end the name at P.zip in a C call.
    for (const char* target : {"/PraxaSuiteRelease/none.zip", "/PraxaSuiteRelease/pkg", "/../secret.txt",
                               "/PraxaSuiteRelease/%2e%2e/%2e%2e/secret.txt", "/PraxaSuiteRelease/link",
                               "/PraxaSuiteRelease/pkg/P.zip%00"}) {
        vc::HttpReply miss = get(target);
        EXPECT_EQ(miss.status, 404) << target;
        EXPECT_EQ(miss.body.find("secret"), std::string::npos) << target;
    }
    // The service port takes GET and HEAD; libevent itself answers other methods with 501.
    EXPECT_EQ(vc::request("POST", "/PraxaSuiteRelease/pkg/P.zip", "x", 5000ms, kPort).status, 501);
}

TEST_F(UpdSrv, RepliesAsAFaultScripts)
{
    const std::string path = "/PraxaSuiteRelease/pkg/P.zip";
    // The fault's own members and the reply they should give; an empty header name means that no
    // header is compared.
    struct Case {
        std::string fault;
        int status;
        std::string body, header, headerValue;
    } cases[] = {
        {R"({"status":404})", 404, "", "", ""},
        {R"({"empty":true})", 200, "", "Content-Length", "0"},
        {R"({"body":"<html>proxy</html>"})", 200, "<html>proxy</html>", "", ""},
        {R"({"status":503,"body":"busy","headers":{"Retry-After":"1"}})", 503, "busy", "Retry-After", "1"},
        {R"({"redirect":"/PraxaSuiteDebug/P.zip"})", 302, "", "Location", "/PraxaSuiteDebug/P.zip"},
    };
    for (const Case& c : cases) {
        ctl.reset();
        // Puts path and times in front of the case's members by cutting its opening brace:
        // {"status":404} becomes {"path":"...","times":1,"status":404}.
        ctl.fault(R"({"path":")" + path + R"(","times":1,)" + c.fault.substr(1));
        vc::HttpReply r = get(path);
        EXPECT_EQ(r.status, c.status) << c.fault;
        EXPECT_EQ(r.body, c.body) << c.fault;
        if (!c.header.empty()) {
            EXPECT_EQ(r.header(c.header), c.headerValue) << c.fault;
        }
        EXPECT_EQ(get(path).body, content) << "a fault for one request serves once: " << c.fault;
    }
    // Faults match their path only.
    ctl.reset();
    ctl.fault(R"({"path":"/PraxaSuiteRelease/other.ini","status":500})");
    EXPECT_EQ(get(path).status, 200);
}

TEST_F(UpdSrv, DropsTruncatesStallsAndDelays)
{
    const std::string path = "/PraxaSuiteRelease/pkg/P.zip";
    // Four faults for the same path, each good for one request, so the requests below use them up
    // in this order.
    ctl.fault(R"([{"path":")" + path + R"(","times":1,"drop":true},)"
              R"({"path":")" + path + R"(","times":1,"truncateAt":1000},)"
              R"({"path":")" + path + R"(","times":1,"stallAt":4096},)"
              R"({"path":")" + path + R"(","times":1,"delayMs":300}])");
    Raw dropped = raw(path, 3000);
    EXPECT_TRUE(dropped.closed);
    EXPECT_TRUE(dropped.bytes.empty());

    Raw cut = raw(path, 3000);
    EXPECT_TRUE(cut.closed);
    EXPECT_NE(cut.bytes.find("Content-Length: " + std::to_string(content.size())), std::string::npos);
    // The whole length was announced, yet the body ends after 1000 bytes: what a client sees of a
    // broken download.
    EXPECT_EQ(cut.body(), content.substr(0, 1000));

    // The 400 ms of silence have to pass in full here, as the server keeps the connection open.
    Raw stalled = raw(path, 400);
    EXPECT_FALSE(stalled.closed);
    EXPECT_NE(stalled.bytes.find("Content-Length: " + std::to_string(content.size())), std::string::npos);
    EXPECT_EQ(stalled.body(), content.substr(0, 4096));

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(path).body, content);
    // Below the scripted 300 ms, to leave room for the server's timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    // 300000 bytes at 1000 KiB/s: three steps of 102400 bytes about 100 ms apart (the
    // server's timers run on its loop's cached clock, a little early at times).
    ctl.fault(R"({"path":")" + path + R"(","times":1,"rateKiBps":1000})");
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(path).body, content);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // Two steps, 102400 and 47600 bytes, then silence. The 600 ms allowed below are well above the
    // 100 ms between steps, so the reading does not end too early.
    ctl.fault(R"({"path":")" + path + R"(","times":1,"rateKiBps":1000,"stallAt":150000})");
    Raw slowStall = raw(path, 600);
    EXPECT_FALSE(slowStall.closed);
    EXPECT_EQ(slowStall.body(), content.substr(0, 150000));

    const std::vector<ctrlsim::Request> seen = ctl.requests();
    ASSERT_EQ(seen.size(), 6u);
    // The last request had both a rate and a stall; the record names the stall.
    const char* kinds[] = {"drop", "truncate", "stall", "delay", "rate", "stall"};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "GET");
        EXPECT_EQ(seen[i].path, path);
        EXPECT_EQ(seen[i].fault, kinds[i]);
    }
    EXPECT_LE(seen[0].atMs, seen[5].atMs);
}

TEST_F(UpdSrv, ControlRefusesBadFaults)
{
    // Broken JSON, an unknown member, a count of zero, a wrong type and a negative position.
    for (const char* bad : {"[", R"({"nope":1})", R"({"times":0})", R"({"status":"x"})", R"({"stallAt":-1})"})
        EXPECT_EQ(vc::request("POST", "/faults", bad, 5000ms, kControlPort).status, 400) << bad;
    EXPECT_EQ(vc::request("GET", "/nothing", {}, 5000ms, kControlPort).status, 404);
    get("/PraxaSuiteRelease/pkg/P.zip");
    // The request just made gives the list something to lose, so the check for an empty list means
    // something.
    ctl.clearRequests();
    EXPECT_TRUE(ctl.requests().empty());
}

}  // namespace
