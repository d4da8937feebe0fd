// Requests of the real PraxaServer whose replies wait (a running update, the slave identity
// read, log packing): the HTTP thread serves everything else meanwhile, and each of them gets
// the reply it always got.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::HeldControlRun;
using routecheck::result;

const std::string kStatusPath = "/update/Halm/status";
const std::string kWholeStart =
    R"({"operationType":"start","cabVersion":"V1","updateControlVersion":"3.5.6.1","cabType":"small",)"
    R"("currentVersion":{"unio":"1","servo1":"1","servo2":"1","servo3":"1","servo4":"1","servo5":"1",)"
    R"("servo6":"1","terminal":"1","control":"1"}})";

// Requests sent at once, each on a connection of its own, read later.
struct Pending {
    std::unique_ptr<vc::Connection> conn;
    Clock::time_point sent;
};

Pending send(const std::string& method, const std::string& target, const std::string& body = {})
{
    Pending p {std::make_unique<vc::Connection>(), Clock::now()};
    EXPECT_TRUE(p.conn->send(vc::buildRequest(method, target, body))) << target;
    return p;
}

// A status poll, answered while every one of `pending` still waits for its reply.
void expectPollWhilePending(std::vector<Pending>& pending, const char* what)
{
    const auto start = Clock::now();
    vc::HttpReply poll = vc::get(kStatusPath);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_TRUE(poll.replied) << what;
    EXPECT_EQ(poll.status, 200) << what;
    for (size_t i = 0; i < pending.size(); ++i)
        EXPECT_TRUE(pending[i].conn->silent()) << what << ": request " << i << " answered before the poll";
    // The poll's time is kept in the test's record (milliseconds; it is well under 100 here).
    std::string key = std::string("poll_ms_") + what;
    for (char& c : key)
        c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
    ::testing::Test::RecordProperty(key, static_cast<int>(took.count()));
}

TEST(DeferredReplies, StartsDuringARunWaitWithoutHoldingPolls)
{
    HeldControlRun run;
    ASSERT_TRUE(run.started());
    std::vector<Pending> starts;
    for (int i = 0; i < 30; ++i)
        starts.push_back(send("POST", "/update/Halm/fwAndXml", kWholeStart));
    // Each start waits up to 5 s for the run; polls are answered meanwhile.
    expectPollWhilePending(starts, "30 starts");
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"singleUpdate"})");
    for (Pending& p : starts) {
        vc::HttpReply r = p.conn->read(60s);
        ASSERT_TRUE(r.replied);
        EXPECT_EQ(r.body, result("the update thread is running."));
        EXPECT_GE(Clock::now() - p.sent, 5s);
    }

    // A start that waits while the run ends goes on and starts the next run.
    std::vector<Pending> waiting;
    waiting.push_back(send("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart));
    expectPollWhilePending(waiting, "start at the run's end");
    run.release();
    vc::HttpReply r = waiting[0].conn->read(60s);
    EXPECT_EQ(r.body, result("success"));
    EXPECT_TRUE(run.waitEnd());
}

TEST(DeferredReplies, SlaveIdentitiesAreReadOffTheHttpThread)
{
    // During a run the read waits 5 s for its end, then is refused.
    {
        HeldControlRun run;
        ASSERT_TRUE(run.started());
        std::vector<Pending> reads;
        reads.push_back(send("GET", "/update/xmlVersion"));
        expectPollWhilePending(reads, "identities during a run");
        vc::HttpReply r = reads[0].conn->read(60s);
        EXPECT_EQ(r.body, result("failed to read all xml."));
        EXPECT_GE(Clock::now() - reads[0].sent, 5s);
    }

    // A PLC runtime that is slow to tell whether it runs holds the read (here until the test lets
    // it go); a start sent meanwhile waits for the read, not the other way round.
    vc::Stub pstree("pstree");
    const std::string letGo = "/tmp/release-pstree";
    vc::run({"rm", "-f", letGo});
    pstree.script("while [ ! -e " + letGo + " ]; do sleep 0.05; done; echo init---codesyscontrol");
    std::vector<Pending> reads;
    reads.push_back(send("GET", "/update/xmlVersion"));
    ASSERT_TRUE(vc::waitUntil([&] { return !pstree.calls().empty(); }, 60s));
    expectPollWhilePending(reads, "identity read");
    std::vector<Pending> starts;
    starts.push_back(send("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart));
    expectPollWhilePending(starts, "start during the identity read");
    vc::LogCursor cursor;
    vc::writeFile(letGo, "");
    EXPECT_EQ(reads[0].conn->read(60s).body, result("failed to read all xml."));
    pstree.answer(1);
    EXPECT_EQ(starts[0].conn->read(60s).body, result("success"));
    const std::string log = cursor.text();
    EXPECT_LT(log.find("failed to kill -9 codesyscontrol"), log.find("success create update thread."));
    EXPECT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 60s));
    vc::ctl({"start", "codesyscontrol"});
}

TEST(DeferredReplies, LogPackingDoesNotHoldPolls)
{
    vc::Stub tar("tar");
    tar.script("sleep 5; exec /usr/bin/tar \"$@\"");
    std::vector<Pending> packs;
    packs.push_back(send("POST", "/tool/compressLogs"));
    packs.push_back(send("POST", "/tool/compressLogs"));
    expectPollWhilePending(packs, "log packing");
    for (Pending& p : packs)
        EXPECT_EQ(p.conn->read(60s).body, result("success"));
    // One archive at a time.
    EXPECT_EQ(tar.calls().size(), 2u);
    EXPECT_EQ(vc::run({"tar", "-tzf", "/PraxaServer/PraxaServerLogs.tar.gz"}).status, 0);
}

}  // namespace
