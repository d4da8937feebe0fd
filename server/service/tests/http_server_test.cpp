// The HTTP server in this process (port 22002 of the virtual controller), for what only shows
// inside: the update error code, tool status values, the reply builders.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "general_tools.h"
#include "http_server.h"
#include "velmo_info.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

class HttpInProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_thread = new std::thread([] { HttpServer::instance().start("127.0.0.1", vc::kServicePort); });
        ASSERT_TRUE(vc::waitUntil([] { return vc::Connection().connected(); }));
    }
    static void TearDownTestSuite()
    {
        HttpServer::instance().stop();
        s_thread->join();
        delete s_thread;
    }
    static std::thread* s_thread;
};
std::thread* HttpInProcess::s_thread = nullptr;

TEST_F(HttpInProcess, PostsResetTheUpdateErrorCode)
{
    struct Case {
        std::string method, target, body;
        bool reset;
        bool replied;
    } cases[] = {
        {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V2"})", true, true},
        {"POST", "/update/diskCheck", "not json", true, true},
        {"POST", "/fault/check", "{}", true, true},
        {"POST", "/update/Tesk400/x", "{}", true, false},
        {"POST", "/getUpdateSequence/x", "", true, false},
        {"POST", "/tool/compressLogs", "", false, true},
        {"GET", "/protocol/version", "", false, true},
        {"GET", "/update/other", "", false, true},
        {"POST", "/update/diskCheck", std::string(8191, ' '), false, false},
    };
    for (const Case& c : cases) {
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
            EXPECT_TRUE(conn.silent()) << c.target;
        }
        EXPECT_EQ(g_ErrorCode, c.reset ? 0u : 0x7005u) << c.method << " " << c.target;
    }
    g_ErrorCode = 0;
}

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
    const std::string request = "GET /control/networkCardMAC HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(conn.send(request));
    EXPECT_EQ(conn.read().status, 200);
    vc::HttpReply reply;
    {
        vc::NoFreeDescriptors none;
        ASSERT_TRUE(conn.send(request));
        reply = conn.read();
    }
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.reason, "OK");
    EXPECT_EQ(reply.body, R"({"result":"failed to read the network cards."})");
    EXPECT_EQ(vc::get("/tool/status").status, 200);
}

TEST(ReplyBuilders, ResultAndStatusTexts)
{
    std::string out = "old";
    HttpServer::packUpdateResult("a \"quoted\"\ttext\n", out);
    EXPECT_EQ(out, R"({"result":"a \"quoted\"\ttext\n"})");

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
    unlink(path.c_str());
    EXPECT_EQ(HttpServer::packCheckFilesResult(out), -1);
    EXPECT_EQ(out, "unchanged");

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
    EXPECT_EQ(HttpServer::getMAC("lo", mac), 0);
    EXPECT_EQ(mac, "00:00:00:00:00:00");
    for (const char* name : {static_cast<const char*>(nullptr), "nosuch0", "lo-but-much-longer-than-16"}) {
        mac = "unchanged";
        EXPECT_EQ(HttpServer::getMAC(name, mac), -1);
        EXPECT_EQ(mac, "unchanged");
    }
}

}  // namespace
