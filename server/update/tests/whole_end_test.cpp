// Ends of whole one-key runs on the simulated big cabinet: the outcome a run ends with, the end
// shown only once the run has let go of everything, and a service that ends during a run.
#include <gtest/gtest.h>

#include "whole_checks.h"

namespace {

using namespace wholecheck;

// The first candidate of a board cannot be read (a pipe, refused at once); the second one is
// written. The board is done, and the code of the failed try goes with it: no poll of the run
// shows it.
TEST(WholeRunEnd, AFailedTryMadeGoodLeavesNoCode)
{
    Model m = bigCabinetHalmV1();
    routecheck::restartAs(m.arm);
    stageModel(m);
    const std::string first = std::string(kSlaveFolder) + "Halm_TerminalIO_ST_FOE_v2.0.1.bin";
    vc::run({"rm", first});
    ASSERT_EQ(vc::run({"mkfifo", first}).status, 0);
    stage("Halm_TerminalIO_RX_FOE_v2.0.1.efw", firmware("Halm_TerminalIO_RX_FOE_v2.0.1.efw"));
    clearReceived();
    vc::LogCursor cursor;
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1")).body, result("success"));
    // No poll of the run shows the failed try's code: the desk would show it beside the success.
    std::vector<int> codes;
    EXPECT_TRUE(poll(
        [&] {
            const int code = allStatus().errorCode;
            if (code != 0)
                codes.push_back(code);
            return idle();
        },
        120000ms));
    EXPECT_EQ(codes, std::vector<int>{});
    All a = allStatus();
    EXPECT_EQ(a.fw, all(2, 12));
    EXPECT_EQ(a.xml, all(2, 9));
    EXPECT_EQ(a.errorCode, 0);
    EXPECT_EQ(received(9, "Halm_TerminalIO_RX_FOE_v2.0.1.efw"), firmware("Halm_TerminalIO_RX_FOE_v2.0.1.efw"));
    EXPECT_EQ(cursor.count("the code 0x7002 of a failed try is kept back while other names are tried."), 1);
}

// The end of a run shows only once the run has let go of everything: when every slot shows
// finished, the slaves' identities can be read at once; when the service says idle, the run's
// capture has ended.
TEST(WholeRunEnd, TheEndShowsOnceTheRunHasLetGo)
{
    const Model m = bigCabinetHalmV1();
    routecheck::restartAs(m.arm);
    stageModel(m);
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1")).body, result("success"));
    ASSERT_TRUE(poll(
        [] {
            All a = allStatus();
            return a.fw == all(2, 12) && a.xml == all(2, 9);
        },
        120000ms));
    vc::HttpReply r = vc::get("/update/xmlVersion");
    rapidjson::Document doc = json(r);
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("projectId")) << r.body;
    EXPECT_EQ(doc["projectId"].Size(), 9u);
    EXPECT_EQ(doc["projectId"][0].GetString(), std::string("1.0.0.1."));

    stageModel(m);
    ASSERT_EQ(vc::post("/update/Halm/fwAndXml", wholeBody("big", "V1")).body, result("success"));
    ASSERT_TRUE(poll([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 120000ms));
    EXPECT_TRUE(processesWith("/PraxaServer/result_").empty());
    EXPECT_TRUE(waitRunEnd());
}

// A service that ends during a run (killed here) leaves the run's marker and processes; the
// next start ends the run's capture, waits for its control script (a second install never runs
// beside it) and reports the run as failed with its code until the next run.
TEST(WholeRunEnd, ServiceEndingDuringARun)
{
    struct Case {
        std::string name;
        std::string target, body;
        size_t captures;  // the run's frame recorders
        std::vector<int> fw, xml;
        int single;
        std::string busy;
    } cases[] = {
        {"whole run", "/update/Halm/fwAndXml", wholeBody("big", "V1", HeldScript::kVersion), 1, all(-1, 12),
         all(-1, 9), 0, R"({"status":"allUpdate"})"},
        {"control software", "/update/Halm/singleFwAndXml", controlBody(HeldScript::kVersion), 0,
         {0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all(0, 9), -1, R"({"status":"singleUpdate"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Model m = bigCabinetHalmV1();
        routecheck::restartAs(m.arm);
        stageModel(m);
        HeldScript held;
        ASSERT_EQ(vc::post(c.target, c.body).body, result("success"));
        ASSERT_TRUE(held.waitHolding());
        EXPECT_EQ(processesWith("/PraxaServer/result_").size(), c.captures);
        const int pid = routecheck::serverPid();
        ASSERT_EQ(vc::run({"kill", "-9", std::to_string(pid)}).status, 0);
        ASSERT_TRUE(vc::waitUntil([] { return routecheck::serverPid() == -1; }));
        ASSERT_TRUE(vc::fileExists(kMarker));

        ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
        EXPECT_TRUE(processesWith("/PraxaServer/result_").empty()) << "the old capture has ended";
        EXPECT_EQ(vc::run({"kill", "-0", std::to_string(held.pid())}).status, 0) << "the old script runs on";
        All a = allStatus();
        EXPECT_EQ(a.fw, c.fw);
        EXPECT_EQ(a.xml, c.xml);
        EXPECT_EQ(a.errorCode, 0x7012);
        EXPECT_EQ(singleStatus().result, c.single);
        EXPECT_EQ(vc::get("/tool/status").body, c.busy);
        EXPECT_TRUE(vc::fileExists(kMarker));
        vc::HttpReply r = vc::request("POST", "/update/Halm/fwAndXml", wholeBody("big", "V1"), 10000ms);
        EXPECT_EQ(r.body, result("the update thread is running."));

        held.release();
        EXPECT_TRUE(waitRunEnd());
        a = allStatus();
        EXPECT_EQ(a.fw, c.fw);
        EXPECT_EQ(a.errorCode, 0x7012) << "until the next run";
    }
    // The next run starts afresh.
    stageModel(bigCabinetHalmV1());
    All a = runWhole(wholeBody("big", "V1"));
    EXPECT_EQ(a.fw, all(2, 12));
    EXPECT_EQ(a.errorCode, 0);
}

}  // namespace
