// The threaded libcurl client against the control-service simulator in the virtual controller.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CurlHttpClient.h"
#include "ctrlsim_control.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Velmo::CurlHttpClient;
using Velmo::CurlHttpRequest;
using Velmo::CurlHttpResponse;
using Clock = std::chrono::steady_clock;

const std::string kSim = "http://127.0.0.1:22000";

// What a callback saw, copied out of the borrowed response.
struct Outcome {
    bool succeed = false;
    int status = 0;
    std::string body, header, error;
    std::thread::id thread;
    Clock::time_point at;
};

// Collects the outcomes of the requests it makes, in callback order.
class Collector {
public:
    // The callback captures this collector, so the collector must outlive the callbacks of the
    // requests it makes.
    std::shared_ptr<CurlHttpRequest> make(CurlHttpRequest::Type type, const std::string& target, int readTimeout = 5)
    {
        auto r = std::make_shared<CurlHttpRequest>();
        r->SetRequestType(type);
        r->SetUrl(target.rfind("http", 0) == 0 ? target : kSim + target);
        r->SetReadTimeout(readTimeout);
        r->SetResponseCallback([this](CurlHttpClient*, CurlHttpResponse* resp) {
            Outcome o;
            o.succeed = resp->IsSucceed();
            o.status = resp->GetResponseCode();
            o.body.assign(resp->GetResponseData()->begin(), resp->GetResponseData()->end());
            o.header.assign(resp->GetResponseHeader()->begin(), resp->GetResponseHeader()->end());
            o.error = resp->GetErrorMessage();
            o.thread = std::this_thread::get_id();
            // Taken inside the callback, so that a time measured from it does not include the
            // waiting test's wake-up.
            o.at = Clock::now();
            // Runs on a client thread while the test thread may be reading, hence the lock; the
            // copying above needs none.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outcomes.push_back(o);
            m_cond.notify_all();
        });
        return r;
    }
    // Here n counts the outcomes since the collector was made, not new ones. The predicate is
    // checked first, so callbacks that ran before the call count too. False means the time ran
    // out.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = 10000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] { return m_outcomes.size() >= n; });
    }
    std::vector<Outcome> outcomes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcomes;
    }
    // Sends one request and returns its outcome, found at the index that was the count before
    // sending. This holds only while no other request of this collector is pending. After a
    // time-out, at() throws instead of reading past the end.
    Outcome one(std::shared_ptr<CurlHttpRequest> r)
    {
        size_t before = outcomes().size();
        CurlHttpClient::GetInstance()->Send(std::move(r));
        EXPECT_TRUE(waitFor(before + 1));
        return outcomes().at(before);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Outcome> m_outcomes;
};

// Threads of this process whose name is one of names.
int threadsNamed(std::initializer_list<const char*> names)
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (e->d_name[0] == '.')
            continue;
        // A thread may end between the listing and this open. The read then fails, the name stays
        // empty and it matches nothing.
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        for (const char* wanted : names)
            n += name == wanted;
    }
    closedir(dir);
    return n;
}

// Linux keeps at most 15 characters of a thread name; both names fit, so they can be compared
// whole.
int clientThreads() { return threadsNamed({"curl-request", "curl-callback"}); }

class CurlClient : public ::testing::Test {
protected:
    // The tests compare absolute request counts, so each one depends on starting from a reset
    // simulator.
    void SetUp() override { ctl.reset(); }
    ctrlsim::Control ctl;
    // New for each test, as the fixture is, whereas the client is process-wide and carries over
    // from test to test.
    Collector got;
};

TEST_F(CurlClient, FirstSendStartsTwoThreadsAndNullIsIgnored)
{
    // A client of this test's own, whatever ran before.
    CurlHttpClient::DestroyInstance();
    // The old threads may still be ending when DestroyInstance returns. They must be gone first,
    // or they would be counted among the new client's two.
    ASSERT_TRUE(vc::waitUntil([] { return clientThreads() == 0; }, 10000ms));
    CurlHttpClient* client = CurlHttpClient::GetInstance();
    EXPECT_EQ(client, CurlHttpClient::GetInstance());
    // Fetching the instance alone must not start a thread.
    EXPECT_EQ(clientThreads(), 0);
    // Even a null request starts both threads. That it is never sent shows in the final count: two
    // requests, both from the calls to one().
    EXPECT_TRUE(client->Send(nullptr));
    EXPECT_TRUE(vc::waitUntil([] { return clientThreads() == 2; }, 10000ms));
    got.one(got.make(CurlHttpRequest::GET, "/properties/axis"));
    got.one(got.make(CurlHttpRequest::GET, "/properties/axis"));
    EXPECT_EQ(clientThreads(), 2);
    EXPECT_EQ(ctl.requests().size(), 2u);
}

// The delays are chosen so that order shows: run side by side, the replies would come as "bca" (0,
// 100 and 300 ms), not "abc".
TEST_F(CurlClient, RequestsRunOneAtATimeInOrder)
{
    ctl.fault(R"({"path": "/a", "delayMs": 300, "status": 200, "body": "a"})");
    ctl.fault(R"({"path": "/b", "status": 200, "body": "b"})");
    ctl.fault(R"({"path": "/c", "delayMs": 100, "status": 200, "body": "c"})");
    for (const char* p : {"/a", "/b", "/c"})
        CurlHttpClient::GetInstance()->Send(got.make(CurlHttpRequest::GET, p));
    ASSERT_TRUE(got.waitFor(3));
    std::vector<Outcome> o = got.outcomes();
    EXPECT_EQ(o[0].body + o[1].body + o[2].body, "abc");
    EXPECT_EQ(o[0].thread, o[1].thread);
    EXPECT_EQ(o[1].thread, o[2].thread);
    EXPECT_NE(o[0].thread, std::this_thread::get_id());
    // A request reaches the peer only once the one before it has been answered.
    std::vector<ctrlsim::Request> seen = ctl.requests();
    ASSERT_EQ(seen.size(), 3u);
    // The second request may arrive only after the 300 ms the first reply was held back. The next
    // check asks for order alone, since "/b" has no delay.
    EXPECT_GE(seen[1].atMs - seen[0].atMs, 300);
    EXPECT_GE(seen[2].atMs, seen[1].atMs);
}

// Runs one request per kind of reply. Success means a status from 200 to 299, with 299 as the
// upper edge; a 302 to a POST counts as failure, and a dropped connection gives -1.
TEST_F(CurlClient, StatusBodyAndErrorOfEachKindOfReply)
{
    struct Case {
        std::string fault;
        CurlHttpRequest::Type type;
        bool succeed;
        int status;
        std::string body;
    } cases[] = {
        {R"({"status": 204})", CurlHttpRequest::GET, true, 204, ""},
        {R"({"status": 200, "body": "{}"})", CurlHttpRequest::POST, true, 200, "{}"},
        {R"({"status": 404, "body": "missing"})", CurlHttpRequest::GET, false, 404, "missing"},
        {R"({"status": 500, "body": "{\"result\":\"x\"}"})", CurlHttpRequest::POST, false, 500, "{\"result\":\"x\"}"},
        {R"({"status": 299, "body": "edge"})", CurlHttpRequest::PUT, true, 299, "edge"},
        {R"({"status": 302, "headers": {"Location": "/elsewhere"}})", CurlHttpRequest::POST, false, 302, ""},
        {R"({"close": true})", CurlHttpRequest::GET, false, -1, ""},
    };
    for (const Case& c : cases) {
        // Removes the previous case's reply, so that only this case's can answer. The record of
        // requests stays, as the count of seven after the loop needs it.
        ctl.clearFaults();
        ctl.fault(c.fault);
        Outcome o = got.one(got.make(c.type, "/x"));
        EXPECT_EQ(o.succeed, c.succeed) << c.fault;
        EXPECT_EQ(o.status, c.status) << c.fault;
        EXPECT_EQ(o.body, c.body) << c.fault;
        // libcurl's reason only when the transfer itself failed.
        EXPECT_EQ(o.error.empty(), c.status != -1) << c.fault << " " << o.error;
    }
    std::vector<ctrlsim::Request> seen = ctl.requests();
    // One request per case: the 302 was not followed and the closed connection not tried again.
    // Index 4 is the PUT case.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[4].method, "PUT");
}

TEST_F(CurlClient, GetFollowsRedirectsPostDoesNot)
{
    ctl.fault(R"({"path": "/old", "status": 302, "headers": {"Location": "/properties/axis"}})");
    Outcome o = got.one(got.make(CurlHttpRequest::GET, "/old"));
    EXPECT_TRUE(o.succeed);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, R"({"axis":6})");
    // The header buffer collects the headers of every hop: the 302 block starts at position 0, and
    // the 200 block follows its blank line.
    EXPECT_EQ(o.header.find("HTTP/1.1 302"), 0u) << o.header;
    EXPECT_NE(o.header.find("\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << o.header;
    EXPECT_EQ(ctl.requests().size(), 2u);
}

TEST_F(CurlClient, FailedTransfersStillCallBack)
{
    // A closed port, and a request type the client does not know.
    Outcome refused = got.one(got.make(CurlHttpRequest::GET, "http://127.0.0.1:22999/x"));
    EXPECT_FALSE(refused.succeed);
    EXPECT_EQ(refused.status, -1);
    EXPECT_FALSE(refused.error.empty());

    Outcome unknown = got.one(got.make(CurlHttpRequest::UNKNOWN, "/properties/axis"));
    EXPECT_FALSE(unknown.succeed);
    EXPECT_EQ(unknown.status, -1);
    // The refused request went to another port and the unknown type was never sent, so the
    // simulator has seen neither.
    EXPECT_TRUE(ctl.requests().empty());
}

TEST_F(CurlClient, BodiesAndHeaderLinesAreSentAsGiven)
{
    // Without SetRequestData a POST must still announce its empty body with a Content-Length of 0.
    auto empty = got.make(CurlHttpRequest::POST, "/settings/version");
    got.one(empty);
    auto withBody = got.make(CurlHttpRequest::POST, "/settings/controlMode");
    // The line breaks and the final newline must arrive unchanged, which the body and length
    // checks below confirm.
    const std::string body = "{\n    \"controlMode\": \"disable\"\n}\n";
    withBody->SetRequestData(body.data(), static_cast<unsigned>(body.size()));
    withBody->AddHeader("Content-Type", "application/json;charset=utf-8");
    withBody->AddHeader(std::vector<std::string>{"X-One:1", "X-Two:2"});
    EXPECT_EQ(withBody->GetHeaders().size(), 3u);
    got.one(withBody);

    std::vector<ctrlsim::Request> seen = ctl.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].header("Content-Length"), "0");
    EXPECT_EQ(seen[1].body, body);
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(seen[1].header("X-Two"), "2");
    EXPECT_EQ(seen[1].header("Content-Length"), std::to_string(body.size()));
}

TEST_F(CurlClient, ReadTimeoutEndsTheWholeTransfer)
{
    // The reply is held back for 30 s against a read timeout of 1 s, so only the timeout can end
    // this within the limits below.
    ctl.fault(R"({"path": "/slow", "delayMs": 30000})");
    const Clock::time_point start = Clock::now();
    Outcome o = got.one(got.make(CurlHttpRequest::GET, "/slow", 1));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(o.at - start).count();
    EXPECT_FALSE(o.succeed);
    EXPECT_EQ(o.status, -1);
    // A little under the full 1000 ms, to leave room for timer rounding.
    EXPECT_GE(took, 900);
    // Ended by the time-out, long before the reply would have come.
    EXPECT_LT(took, 10000);
}

TEST_F(CurlClient, EmptyProxySettingSendsDirectly)
{
    // libcurl takes a proxy from the environment unless one is set on the transfer, where an empty
    // string means none. If that were missing, the request would go to port 22998 and fail.
    setenv("http_proxy", "http://127.0.0.1:22998", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:22998", 1);
    Outcome o = got.one(got.make(CurlHttpRequest::GET, "/properties/axis"));
    // The transfer is over by now, so this cannot affect it, and later tests do not inherit the
    // proxy.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_TRUE(o.succeed) << o.error;
}

TEST_F(CurlClient, ImmediateSendRunsBesideTheQueue)
{
    ctl.fault(R"({"path": "/queued", "delayMs": 5000})");
    CurlHttpClient::GetInstance()->Send(got.make(CurlHttpRequest::GET, "/queued"));
    // Makes sure the request thread is busy with the 5 s reply before the immediate request is
    // sent; otherwise the overtaking would prove nothing.
    ASSERT_TRUE(ctl.waitForRequests(1));
    CurlHttpClient::GetInstance()->SendImmediate(got.make(CurlHttpRequest::GET, "/properties/axis"));
    ASSERT_TRUE(got.waitFor(2));
    std::vector<Outcome> o = got.outcomes();
    EXPECT_EQ(o[0].body, R"({"axis":6})");  // overtook the queued one
    // The immediate request's callback does not run on the dispatch thread that serves the queue.
    EXPECT_NE(o[0].thread, o[1].thread);
}

// Last: tears the client down.
TEST_F(CurlClient, DestroyDropsQueuedRequestsWithoutCallbacks)
{
    ctl.fault(R"({"path": "/slow", "delayMs": 500})");
    CurlHttpClient* old = CurlHttpClient::GetInstance();
    auto first = got.make(CurlHttpRequest::GET, "/slow");
    auto second = got.make(CurlHttpRequest::GET, "/properties/axis");
    // Both shared pointers are moved into Send, so these weak ones expire as soon as the client
    // lets go of the requests.
    std::weak_ptr<CurlHttpRequest> w1 = first, w2 = second;
    old->Send(std::move(first));
    old->Send(std::move(second));
    // At this point the first request is in transfer and the second still queued, so both
    // situations are covered.
    ASSERT_TRUE(ctl.waitForRequests(1));
    CurlHttpClient::DestroyInstance();
    // Both are released once the threads have ended; neither got a callback.
    EXPECT_TRUE(vc::waitUntil([&] { return w1.expired() && w2.expired(); }, 5000ms));
    EXPECT_TRUE(got.outcomes().empty());
    EXPECT_EQ(ctl.requests().size(), 1u);

    // The new client may get the old one's address, so the test checks that it works, not that the
    // pointer differs.
    CurlHttpClient* fresh = CurlHttpClient::GetInstance();
    Outcome o = got.one(got.make(CurlHttpRequest::GET, "/properties/axis"));
    EXPECT_TRUE(o.succeed);
    (void)fresh;
}

}  // namespace
