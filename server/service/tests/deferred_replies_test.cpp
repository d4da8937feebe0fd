// Requests of the real PraxaServer whose replies wait (a running update, the slave identity
// read, log packing, every route that runs a program): the HTTP thread serves everything else
// meanwhile, and each of them gets the reply it always got.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "plc_processes.h"
#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::HeldControlRun;
using routecheck::restartAs;
using routecheck::result;

// A wait of 5 s from a request's arrival ends by then, give or take what a loaded machine adds;
// a wait that ends much later (12 s, say) is a fault. In milliseconds.
constexpr long long kFiveSecondsAtMost = 10000;

long long msSince(Clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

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

// A stub program that waits until the test lets it go, then runs `after`.
class HeldProgram {
public:
    HeldProgram(const std::string& name, const std::string& at, const std::string& after)
        : m_stub(name, at), m_letGo("/tmp/let-go-" + name)
    {
        vc::run({"rm", "-f", m_letGo});
        m_stub.script("while [ ! -e " + m_letGo + " ]; do sleep 0.05; done\n" + after);
    }
    ~HeldProgram() { letGo(); }
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;

    bool waitCalled() { return vc::waitUntil([this] { return !m_stub.calls().empty(); }, 60s); }
    bool called() const { return !m_stub.calls().empty(); }
    void letGo() { vc::writeFile(m_letGo, ""); }

private:
    vc::Stub m_stub;
    std::string m_letGo;
};

std::string fault(const std::string& operation, const std::string& members)
{
    return R"({"operationType": ")" + operation + "\"" + (members.empty() ? "" : ", " + members) + "}";
}

const std::string kOperatePO = "/PraxaServer/control/operatePO.sh";
// The reply of work that must not meet an update run, asked during one.
const std::string kDuringRun = "an update is running: nothing was done; try again once it has ended.";

// Clients that each send their request again as soon as its reply came, until stopped: a few of
// them keep the routes' queue of programs from ever being empty.
class Feed {
public:
    Feed(int clients, const std::string& method, const std::string& target, const std::string& body)
    {
        for (int i = 0; i < clients; ++i)
            m_clients.emplace_back([this, method, target, body] {
                while (!m_stop) {
                    const std::string reply = vc::request(method, target, body, 60s).body;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_replies[reply];
                }
            });
    }
    ~Feed()
    {
        m_stop = true;
        for (std::thread& client : m_clients)
            client.join();
    }
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    int replies(const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_replies[body];
    }

private:
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    std::map<std::string, int> m_replies;
    std::vector<std::thread> m_clients;
};

TEST(DeferredReplies, RoutesThatRunProgramsDoNotHoldPolls)
{
    // A controller whose disk is looked at, with the files the routes' steps need.
    restartAs("Halm5", "imx6");
    vc::writeFile("/tmp/tUpdate/kernel/kernel0804.tar.gz", "not unpacked here");
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    struct Case {
        std::string method, target, body;
        std::string program, at, after;  // the program held, and what it does when let go
        int status;
        std::string reply;
    } cases[] = {
        {"POST", "/update/diskCheck", R"({"operationType": "checkP5"})", "fdisk", "", "echo /dev/mmcblk3p5", 200,
         result("success")},
        {"POST", "/update/checkKernelVersion", R"({"cabVersion": "V1"})", "uname", "", "echo Linux other", 200,
         result("different")},
        {"POST", "/update/kernel", R"({"cabVersion": "V1"})", "tar", "", "exit 2", 200,
         result("Failed to decompress kernel0804.tar.gz.")},
        {"GET", "/update/checkPartitionOccupancy", "", "operatePO.sh", kOperatePO, "echo idle > /tmp/ocp.txt", 200,
         result("idle")},
        {"POST", "/update/killAllProcess", "", "operatePO.sh", kOperatePO, "echo busy > /tmp/ocp.txt", 200,
         result("failed to kill all process")},
        {"POST", "/fault/check", fault("dns", R"("control": "3.5.6.0")"), "diff", "", "exit 1", 200,
         result("/etc/resolv.conf is error.")},
        {"POST", "/fault/check", fault("files", R"("control": "3.5.6.1")"), "checkFiles.sh",
         "/PraxaServer/control/checkFiles.sh", "exit 0", 200, result("success")},
        {"POST", "/fault/repair", fault("dns", R"("control": "3.5.6.0")"), "chattr", "", "exit 1", 200,
         result("failed to repair dns, error code = -2.")},
        {"POST", "/fault/repair", fault("mac", R"("macAddress": "00:0E:C6:87:72:02")"), "dos2unix", "", "exit 3",
         200, result("failed to repair mac, error code = -2.")},
        {"POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")"), "sync", "", "exit 0", 200,
         result("success")},
        {"POST", "/fault/repair", fault("defaultIp", R"("control": "3.5.2.0")"), "sed", "", "exit 0", 200,
         result("success")},
        {"POST", "/fault/repair", fault("synTime", R"("date": "2024-05-06", "time": "12:00:00")"), "date", "",
         "exit 1", 200, result("failed to date -s date.")},
        {"POST", "/file/savepos", R"({"redis": {"data": []}, "savePos": {"data": []}})", "pkill", "", "exit 1", 200,
         result("success")},
    };
    for (const Case& c : cases) {
        const std::string what = c.target + " " + c.body;
        HeldProgram held(c.program, c.at, c.after);
        std::vector<Pending> pending;
        pending.push_back(send(c.method, c.target, c.body));
        ASSERT_TRUE(held.waitCalled()) << what << ": " << c.program << " was not run";
        expectPollWhilePending(pending, what.c_str());
        held.letGo();
        vc::HttpReply r = pending[0].conn->read(60s);
        ASSERT_TRUE(r.replied) << what;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.reason, "OK") << what;
        EXPECT_EQ(r.body, c.reply) << what;
    }
    restartAs("Halm5");
}

// The routes' programs run one at a time in the order asked. A start waits for the work that
// must not meet a run while it runs (here a repair), then goes before the programs that have not
// begun: they meet the run as programs asked after the start would (the checks run, the identity
// read and a repair are not begun).
TEST(DeferredReplies, AStartGoesBeforeTheProgramsNotBegun)
{
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    HeldControlRun run(false);
    vc::Stub po("operatePO.sh", kOperatePO), uname("uname"), chattr("chattr");
    po.script("echo idle > /tmp/ocp.txt");
    uname.answer(0, "Linux other\n");
    HeldProgram plcStop("sync", "", "exit 0");  // the repair's first step
    vc::LogCursor cursor;

    std::vector<Pending> pending;
    pending.push_back(send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")")));
    ASSERT_TRUE(plcStop.waitCalled());
    pending.push_back(send("GET", "/update/checkPartitionOccupancy"));
    pending.push_back(send("GET", "/update/xmlVersion"));
    pending.push_back(send("POST", "/fault/repair", fault("dns", R"("control": "3.5.6.0")")));
    pending.push_back(send("POST", "/update/checkKernelVersion", R"({"cabVersion": "V1"})"));
    pending.push_back(send("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart));
    expectPollWhilePending(pending, "programs in turn");
    EXPECT_TRUE(po.calls().empty());
    EXPECT_TRUE(uname.calls().empty());

    plcStop.letGo();
    const std::string replies[] = {result("success"),   result("idle"),      result("failed to read all xml."),
                                   result(kDuringRun), result("different"), result("success")};
    for (size_t i = 0; i < pending.size(); ++i)
        EXPECT_EQ(pending[i].conn->read(60s).body, replies[i]) << i;
    const std::string log = cursor.text();
    const size_t repaired = log.find("repair over turn success.");
    const size_t started = log.find("success create update thread.");
    const size_t checked = log.find("run the cmd:chmod +x " + kOperatePO);
    const size_t kernel = log.find("run the cmd:uname -a");
    EXPECT_LT(repaired, started);
    EXPECT_LT(started, checked);
    EXPECT_LT(checked, kernel);
    EXPECT_NE(kernel, std::string::npos);
    EXPECT_EQ(cursor.count("No socket connection on eth0"), 0) << "the identity read met the run";
    EXPECT_TRUE(chattr.calls().empty()) << "the repair met the run";
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"singleUpdate"})");
    run.release();
    EXPECT_TRUE(run.waitEnd());
}

// Peers that keep the routes' queue of programs full hold no start. With a feed of checks the
// start goes at once and the checks go on during the run; with a feed of repairs it goes once the
// repair that runs has ended, and no repair begins during the run (each is refused, saying why).
TEST(DeferredReplies, AFeedOfProgramsHoldsNoStart)
{
    // chattr: a step of the DNS repair alone, not of runs
    vc::Stub po("operatePO.sh", kOperatePO), chattr("chattr");
    po.script("sleep 0.3; echo idle > /tmp/ocp.txt");
    chattr.script("sleep 0.3");
    struct Case {
        const char* what;
        std::string method, target, body;
        vc::Stub& program;
        bool keptFromRuns;
    } cases[] = {
        {"checks", "GET", "/update/checkPartitionOccupancy", "", po, false},
        {"repairs", "POST", "/fault/repair", fault("dns", R"("control": "3.5.6.0")"), chattr, true},
    };
    for (const Case& c : cases) {
        Feed feed(3, c.method, c.target, c.body);
        ASSERT_TRUE(vc::waitUntil([&] { return c.program.calls().size() >= 4; }, 60s)) << c.what;
        HeldControlRun run;
        ASSERT_TRUE(run.started()) << c.what << ": the start was refused";
        const size_t ranBefore = c.program.calls().size();
        if (c.keptFromRuns) {
            EXPECT_TRUE(vc::waitUntil([&] { return feed.replies(result(kDuringRun)) >= 6; }, 60s)) << c.what;
            EXPECT_EQ(c.program.calls().size(), ranBefore) << c.what << ": a repair began during the run";
        } else {
            EXPECT_TRUE(vc::waitUntil([&] { return c.program.calls().size() >= ranBefore + 4; }, 60s)) << c.what;
        }
        EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"singleUpdate"})") << c.what;
        run.release();
        EXPECT_TRUE(run.waitEnd()) << c.what;
    }
}

// Work that must not meet a run, asked during one, is refused at once and runs no program:
// the kernel update, the end of the log partition's processes, the repairs, the save point's
// import. The checks run as they do at any time.
TEST(DeferredReplies, WorkThatMustNotMeetARunIsRefusedDuringOne)
{
    vc::writeFile("/tmp/tUpdate/kernel/kernel0804.tar.gz", "not unpacked here");
    HeldControlRun run;
    ASSERT_TRUE(run.started());
    struct Case {
        std::string method, target, body;
        std::string program, at;  // what the work would run first
        std::string reply;
    } cases[] = {
        {"POST", "/update/kernel", R"({"cabVersion": "V1"})", "tar", "", result(kDuringRun)},
        {"POST", "/update/killAllProcess", "", "operatePO.sh", kOperatePO, result(kDuringRun)},
        {"POST", "/fault/repair", fault("dns", R"("control": "3.5.6.0")"), "chattr", "", result(kDuringRun)},
        {"POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")"), "sync", "", result(kDuringRun)},
        {"POST", "/file/savepos", R"({"redis": {"data": []}, "savePos": {"data": []}})", "pkill", "",
         result(kDuringRun)},
        {"GET", "/update/checkPartitionOccupancy", "", "operatePO.sh", kOperatePO, result("idle")},
    };
    for (const Case& c : cases) {
        vc::Stub program(c.program, c.at);
        program.script("echo idle > /tmp/ocp.txt");
        vc::HttpReply r = vc::request(c.method, c.target, c.body);
        EXPECT_EQ(r.status, 200) << c.target << " " << c.body;
        EXPECT_EQ(r.body, c.reply) << c.target << " " << c.body;
        EXPECT_EQ(program.calls().empty(), c.reply == result(kDuringRun)) << c.target << " " << c.body;
    }
    EXPECT_EQ(vc::get("/tool/status").body, R"({"status":"singleUpdate"})");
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
        EXPECT_LT(msSince(p.sent), kFiveSecondsAtMost);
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
        EXPECT_LT(msSince(reads[0].sent), kFiveSecondsAtMost);
    }

    // A PLC runtime that is slow to stop holds the read (here until the test lets it go), and one
    // that comes back each time it is ended fails it; a start sent meanwhile waits for the read, not
    // the other way round, and stops what is left of the runtime.
    plccheck::Sessions sessions;
    ASSERT_GT(plccheck::comingBack(sessions, 12), 0) << "no runtime that comes back";
    std::vector<Pending> reads;
    std::vector<Pending> starts;
    vc::LogCursor cursor;
    {
        HeldProgram plcStop("sync", "", "exit 0");
        reads.push_back(send("GET", "/update/xmlVersion"));
        ASSERT_TRUE(plcStop.waitCalled());
        expectPollWhilePending(reads, "identity read");
        starts.push_back(send("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart));
        expectPollWhilePending(starts, "start during the identity read");
    }
    EXPECT_EQ(reads[0].conn->read(60s).body, result("failed to read all xml."));
    EXPECT_EQ(starts[0].conn->read(60s).body, result("success"));
    const std::string log = cursor.text();
    EXPECT_LT(log.find("failed to kill -9 codesyscontrol"), log.find("success create update thread."));
    EXPECT_TRUE(vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 60s));
    vc::ctl({"start", "codesyscontrol"});
}

TEST(DeferredReplies, LogPackingDoesNotHoldPolls)
{
    const std::string runs = "/tmp/tar-runs";
    vc::run({"rm", "-f", runs});
    vc::Stub tar("tar");
    tar.script("echo begin >>" + runs + "; sleep 5; /usr/bin/tar \"$@\"; status=$?; echo end >>" + runs +
               "; exit $status");
    std::vector<Pending> packs;
    packs.push_back(send("POST", "/tool/compressLogs"));
    packs.push_back(send("POST", "/tool/compressLogs"));
    expectPollWhilePending(packs, "log packing");
    for (Pending& p : packs)
        EXPECT_EQ(p.conn->read(60s).body, result("success"));
    // One archive at a time: a pack ends before the next begins.
    EXPECT_EQ(vc::readFile(runs), "begin\nend\nbegin\nend\n");
    EXPECT_EQ(vc::run({"tar", "-tzf", "/PraxaServer/PraxaServerLogs.tar.gz"}).status, 0);
}

const std::string kStopped = result("a stop came before the update could begin: it was not started.");
const std::string kStop = R"({"operationType":"stop"})";

bool idle()
{
    return vc::waitUntil([] { return vc::get("/tool/status").body == R"({"status":"idle"})"; }, 60s);
}

// A stop refuses every start still waiting, behind a repair or for the run before it to end, and
// says so; no run begins after the stop's reply, also when what held the starts ends
// right after it.
TEST(DeferredReplies, AStopRefusesEveryStartStillWaiting)
{
    for (bool behindRun : {false, true}) {
        const char* what = behindRun ? "behind a run" : "behind a repair";
        std::unique_ptr<HeldControlRun> run;
        std::unique_ptr<HeldProgram> repair;
        std::vector<Pending> repairs;
        if (behindRun) {
            run = std::make_unique<HeldControlRun>();
            ASSERT_TRUE(run->started());
        } else {
            vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
            repair = std::make_unique<HeldProgram>("sync", "", "exit 0");
            repairs.push_back(send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")")));
            ASSERT_TRUE(repair->waitCalled());
        }
        vc::LogCursor cursor;
        std::vector<Pending> starts;
        starts.push_back(send("POST", "/update/Halm/fwAndXml", kWholeStart));
        starts.push_back(send("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart));
        expectPollWhilePending(starts, what);
        EXPECT_EQ(vc::post("/update/Halm/fwAndXml", kStop).body, result("success")) << what;
        if (run)
            run->release();
        else
            repair->letGo();
        for (Pending& p : starts)
            EXPECT_EQ(p.conn->read(60s).body, kStopped) << what;
        for (Pending& p : repairs)
            EXPECT_EQ(p.conn->read(60s).body, result("success")) << what;
        EXPECT_TRUE(idle()) << what;
        EXPECT_EQ(cursor.count("success create update thread."), 0) << what;
    }
}

// A start is begun within 5 s of its arrival or refused: the desk waits 6 s for the reply of a
// whole start. Here a repair still runs by then; once it has ended no run begins.
TEST(DeferredReplies, AStartNotBegunWithinItsWaitIsRefused)
{
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    HeldProgram repair("sync", "", "exit 0");
    std::vector<Pending> repairs;
    repairs.push_back(send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")")));
    ASSERT_TRUE(repair.waitCalled());
    vc::LogCursor cursor;
    Pending start = send("POST", "/update/Halm/fwAndXml", kWholeStart);
    vc::HttpReply r = start.conn->read(60s);
    EXPECT_EQ(r.body, result("the service was busy with other requests for 5 s: the update was not started."));
    EXPECT_GE(Clock::now() - start.sent, 5s);
    EXPECT_LT(msSince(start.sent), kFiveSecondsAtMost);
    repair.letGo();
    EXPECT_EQ(repairs[0].conn->read(60s).body, result("success"));
    EXPECT_TRUE(idle());
    EXPECT_EQ(cursor.count("success create update thread."), 0);
}

// Requests whose clients leave (close or reset) while they wait for their turn, here behind a
// held repair, are dropped: none of their programs runs, the start among them begins no run, and
// the request of a client still there is served next.
TEST(DeferredReplies, WorkOfClientsThatLeftIsDropped)
{
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    vc::Stub po("operatePO.sh", kOperatePO), uname("uname");
    po.script("echo idle > /tmp/ocp.txt");
    uname.answer(0, "Linux other\n");
    const int pid = routecheck::serverPid();
    ASSERT_GT(pid, 0);
    const int baseline = routecheck::openDescriptors(pid);
    HeldProgram plcStop("sync", "", "exit 0");  // the repair's first step
    vc::LogCursor cursor;
    Pending repair = send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")"));
    ASSERT_TRUE(plcStop.waitCalled());

    std::vector<Pending> left;
    for (int i = 0; i < 3; ++i) {
        left.push_back(send("GET", "/update/checkPartitionOccupancy"));
        left.push_back(send("POST", "/update/checkKernelVersion", R"({"cabVersion": "V1"})"));
    }
    left.push_back(send("GET", "/update/xmlVersion"));
    left.push_back(send("POST", "/update/Halm/fwAndXml", kWholeStart));
    ASSERT_TRUE(vc::waitUntil([&] {
        return cursor.count("request : get /update/checkPartitionOccupancy.") == 3 &&
               cursor.count("request : post /update/checkKernelVersion.") == 3 &&
               cursor.count("request : get /update/xmlVersion.") == 1 &&
               cursor.count("request : post /update/Halm/fwAndXml.") == 1;
    }));
    expectPollWhilePending(left, "requests about to be left");
    for (size_t i = 0; i < left.size(); ++i) {
        if (i % 2)
            routecheck::resetOnClose(left[i].conn->fd());
        left[i].conn->close();
    }
    Pending stays = send("GET", "/update/checkPartitionOccupancy");
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : get /update/checkPartitionOccupancy.") == 4; }));
    // The start, left while it waited, is dropped before the programs end.
    EXPECT_TRUE(cursor.waitFor("the client of the start has left: the update is not started."));

    plcStop.letGo();
    EXPECT_EQ(repair.conn->read(60s).body, result("success"));
    EXPECT_EQ(stays.conn->read(60s).body, result("idle"));
    EXPECT_EQ(po.calls().size(), 1u);
    EXPECT_TRUE(uname.calls().empty());
    EXPECT_EQ(cursor.count("No socket connection on eth0"), 0) << "the identity read ran";
    EXPECT_EQ(cursor.count("success create update thread."), 0);
    EXPECT_EQ(cursor.count("before its turn: the work is dropped."), 7);
    EXPECT_TRUE(vc::waitUntil([&] { return routecheck::openDescriptors(pid) <= baseline; }))
        << routecheck::openDescriptors(pid) << " open, " << baseline << " before";
}

// Everything the service sends on a connection until it closes it.
std::string readToEnd(vc::Connection& conn, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p {conn.fd(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(conn.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A client that half-closes its connection after its whole request (as `nc -N` and HTTP/1.0
// scripts do) still reads: it is answered also when its request waited for its turn, or its start
// for work kept apart from runs. Only a client that resets or closes its whole connection has
// left (WorkOfClientsThatLeftIsDropped).
TEST(DeferredReplies, AClientThatHalfClosesIsAnswered)
{
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    vc::Stub po("operatePO.sh", kOperatePO);
    po.script("echo idle > /tmp/ocp.txt");
    HeldControlRun run(false);
    HeldProgram plcStop("sync", "", "exit 0");  // the repair's first step
    Pending repair = send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")"));
    ASSERT_TRUE(plcStop.waitCalled());
    struct Case {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"a check", vc::buildRequest("GET", "/update/checkPartitionOccupancy"), result("idle")},
        {"a check of HTTP/1.0", "GET /update/checkPartitionOccupancy HTTP/1.0\r\n\r\n", result("idle")},
        {"a start", vc::buildRequest("POST", "/update/Halm/singleFwAndXml", routecheck::kControlStart),
         result("success")},
    };
    vc::LogCursor cursor;
    std::vector<std::unique_ptr<vc::Connection>> clients;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<vc::Connection>());
        ASSERT_TRUE(clients.back()->send(c.request)) << c.what;
        ASSERT_EQ(shutdown(clients.back()->fd(), SHUT_WR), 0) << c.what;
    }
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : ") == 3; })) << cursor.count("request : ");
    plcStop.letGo();
    EXPECT_EQ(repair.conn->read(60s).body, result("success"));
    for (size_t i = 0; i < clients.size(); ++i) {
        const std::string text = readToEnd(*clients[i], 60s);
        EXPECT_NE(text.find(" 200 OK\r\n"), std::string::npos) << cases[i].what << ": " << text;
        EXPECT_EQ(text.size() >= cases[i].reply.size() ? text.substr(text.size() - cases[i].reply.size()) : text,
                  cases[i].reply)
            << cases[i].what;
    }
    run.release();
    EXPECT_TRUE(run.waitEnd());
}

// A computer on the controller's network a wire's length away: a network namespace of its own,
// joined to the controller's through a third one that passes each frame on after `delay` (both
// ways), as a network with that latency does; its kernel answers as a client's does (a reset for
// what comes to a closed socket, one round trip later).
class DelayedPeer {
public:
    static constexpr const char* kControllerAddress = "10.83.0.1";

    explicit DelayedPeer(std::chrono::milliseconds delay) : m_delay(delay)
    {
        m_made = vc::shell("ip netns add vcwire && ip netns add vcpeer && "
                           "ip link add vcs0 type veth peer name vcw0 netns vcwire && "
                           "ip -n vcwire link add vcw1 type veth peer name vcp0 netns vcpeer && "
                           "for l in vcs0; do ip link set $l addrgenmode none; done && "
                           "ip -n vcpeer link set vcp0 addrgenmode none && "
                           "ip -n vcwire link set vcw0 addrgenmode none && ip -n vcwire link set vcw1 addrgenmode none && "
                           "ip addr add " + std::string(kControllerAddress) + "/24 dev vcs0 && ip link set vcs0 up && "
                           "ip -n vcwire link set vcw0 up promisc on && ip -n vcwire link set vcw1 up promisc on && "
                           "ip -n vcpeer addr add 10.83.0.2/24 dev vcp0 && ip -n vcpeer link set vcp0 up && "
                           "ip -n vcpeer link set lo up")
                     .status == 0;
        // The frames cross a wire whole: with their checksums (a device hands partial ones to the
        // next when it may, which the far end of the relay would drop).
        m_made = m_made && checksumsInFrames("vcs0") && inPeer([] { return checksumsInFrames("vcp0"); });
        if (m_made)
            m_relay = std::thread([this] { relay(); });
    }
    ~DelayedPeer()
    {
        m_stop = true;
        if (m_relay.joinable())
            m_relay.join();
        vc::shell("ip netns del vcpeer; ip netns del vcwire; ip link del vcs0");
    }
    DelayedPeer(const DelayedPeer&) = delete;
    DelayedPeer& operator=(const DelayedPeer&) = delete;

    bool ready() const
    {
        return m_made && vc::waitUntil([this] { return m_relaying.load() || m_failed.load(); }) && m_relaying;
    }

    // A connection from the peer to the service's port; -1 when none came.
    int connect()
    {
        int fd = -1;
        inPeer([&fd] {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(vc::kServicePort);
            inet_pton(AF_INET, kControllerAddress, &to.sin_addr);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                close(fd);
                fd = -1;
            }
            return fd >= 0;
        });
        return fd;
    }

private:
    // Runs what on a thread in the peer's network namespace (its sockets stay the peer's).
    static bool inPeer(const std::function<bool()>& what)
    {
        bool done = false;
        std::thread([&] {
            const int ns = open("/run/netns/vcpeer", O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0)
                done = what();
            if (ns >= 0)
                close(ns);
        }).join();
        return done;
    }

    // Turns the device's sending of partial checksums off (as `ethtool -K NAME tx off`).
    static bool checksumsInFrames(const char* name)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ethtool_value off {ETHTOOL_STXCSUM, 0};
        ifreq request {};
        snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name);
        request.ifr_data = reinterpret_cast<char*>(&off);
        const bool done = fd >= 0 && ioctl(fd, SIOCETHTOOL, &request) == 0;
        if (fd >= 0)
            close(fd);
        return done;
    }

    static int packetSocket(const char* name)
    {
        const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
        const int one = 1;
        sockaddr_ll at {};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex(name));
        if (fd < 0 || setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }

    void relay()
    {
        const int ns = open("/run/netns/vcwire", O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
            m_failed = true;
            return;
        }
        close(ns);
        const int ends[2] = {packetSocket("vcw0"), packetSocket("vcw1")};
        if (ends[0] < 0 || ends[1] < 0) {
            m_failed = true;
            return;
        }
        struct Frame {
            Clock::time_point due;
            int to;
            std::string bytes;
        };
        std::deque<Frame> wire;  // in the order sent: each is due `delay` after it came
        m_relaying = true;
        while (!m_stop) {
            const auto now = Clock::now();
            const int wait = wire.empty() ? 20
                                          : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 wire.front().due - now)
                                                                 .count());
            pollfd p[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
            poll(p, 2, std::max(0, std::min(wait, 20)));
            for (int i = 0; i < 2; ++i) {
                char frame[65536];
                ssize_t n;
                while ((n = recv(ends[i], frame, sizeof frame, 0)) > 0)
                    wire.push_back(Frame {Clock::now() + m_delay, ends[1 - i], std::string(frame, static_cast<size_t>(n))});
            }
            while (!wire.empty() && wire.front().due <= Clock::now()) {
                ::send(wire.front().to, wire.front().bytes.data(), wire.front().bytes.size(), 0);
                wire.pop_front();
            }
        }
        close(ends[0]);
        close(ends[1]);
    }

    std::chrono::milliseconds m_delay;
    bool m_made = false;
    std::atomic<bool> m_stop {false}, m_relaying {false}, m_failed {false};
    std::thread m_relay;
};

// What a socket receives until the service ends the connection or the time is up.
std::string receiveToEnd(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// From a computer on the network (100 ms there and back), not over loopback, where a closed
// socket's reset comes back at once: a client that half-closes after its request while it waits
// for its turn is sent "100 Continue" (HTTP/1.1) and then answered, one of HTTP/1.0 is answered,
// and the turn of one that closed its whole connection is dropped, its work not run: asked as it
// ended, its reset is back by its turn (a service that asked only at the turn would run it).
TEST(DeferredReplies, AHalfClosedPeerAcrossTheNetworkIsAnswered)
{
    DelayedPeer peer(50ms);
    ASSERT_TRUE(peer.ready());
    vc::writeFile("/PraxaServer/overTurn/SavePos.txt", "pos");
    vc::Stub po("operatePO.sh", kOperatePO);
    po.script("echo idle > /tmp/ocp.txt");
    HeldProgram plcStop("sync", "", "exit 0");  // the repair's first step
    Pending repair = send("POST", "/fault/repair", fault("overTurn", R"("control": "3.5.6.0")"));
    ASSERT_TRUE(plcStop.waitCalled());

    struct Case {
        const char* what;
        std::string request;
        int end;  // SHUT_WR, or -1: closed whole
        std::string replyStart;
    } cases[] = {
        {"HTTP/1.1, half-closed", vc::buildRequest("GET", "/update/checkPartitionOccupancy"), SHUT_WR,
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
        {"HTTP/1.0, half-closed", "GET /update/checkPartitionOccupancy HTTP/1.0\r\n\r\n", SHUT_WR, "HTTP/1.0 200 OK\r\n"},
        {"HTTP/1.1, closed", vc::buildRequest("GET", "/update/checkPartitionOccupancy"), -1, ""},
    };
    vc::LogCursor cursor;
    std::vector<int> clients;
    for (const Case& c : cases) {
        clients.push_back(peer.connect());
        ASSERT_GE(clients.back(), 0) << c.what;
        ASSERT_EQ(::send(clients.back(), c.request.data(), c.request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.request.size()))
            << c.what;
        ASSERT_TRUE(vc::waitUntil([&] { return cursor.count("request : get /update/checkPartitionOccupancy.") ==
                                               static_cast<int>(clients.size()); }))
            << c.what;
        if (c.end == SHUT_WR) {
            shutdown(clients.back(), SHUT_WR);
        } else {
            close(clients.back());
            clients.back() = -1;
        }
    }
    // The ends, the interim replies asked at once and the closed one's reset have crossed the wire
    // (100 ms there and back) well before the turns: a service that asked only at a turn would
    // not know then. (75 ms, with the reset still on its way, left the drop to how long the two
    // turns before took: on two busy processors the third began first.)
    std::this_thread::sleep_for(400ms);
    plcStop.letGo();
    EXPECT_EQ(repair.conn->read(60s).body, result("success"));
    for (size_t i = 0; i < clients.size(); ++i) {
        if (clients[i] < 0)
            continue;
        const std::string text = receiveToEnd(clients[i], 20s);
        close(clients[i]);
        EXPECT_EQ(text.substr(0, cases[i].replyStart.size()), cases[i].replyStart) << cases[i].what << ": " << text;
        EXPECT_EQ(text.size() >= result("idle").size() ? text.substr(text.size() - result("idle").size()) : text,
                  result("idle"))
            << cases[i].what;
    }
    EXPECT_TRUE(cursor.waitFor("before its turn: the work is dropped."));
    EXPECT_EQ(po.calls().size(), 2u) << "the work of the client that closed ran";
}

// The USB listing takes its turn off the HTTP thread, and a stick with very many entries costs a
// listing no more than its bounds: per stick the first 1000 names and 64 KiB of the reply.
TEST(DeferredReplies, UsbListingTakesItsTurnWithinBounds)
{
    const std::string a = "/etc/usb/sda1/update", b = "/etc/usb/sdb1/update";
    ASSERT_EQ(vc::shell("mkdir -p " + a + " " + b + " && cd " + a + " && seq -f 'f%05g.bin' 5000 | xargs touch && cd " +
                        b + " && seq 100 499 | sed 's/$/" + std::string(197, 'x') + "/' | xargs touch")
                  .status,
              0);
    HeldProgram check("operatePO.sh", kOperatePO, "echo idle > /tmp/ocp.txt");
    std::vector<Pending> pending;
    pending.push_back(send("GET", "/update/checkPartitionOccupancy"));
    ASSERT_TRUE(check.waitCalled());
    pending.push_back(send("GET", "/update/USBContent"));
    expectPollWhilePending(pending, "USB listing");
    check.letGo();
    EXPECT_EQ(pending[0].conn->read(60s).body, result("idle"));
    vc::HttpReply r = pending[1].conn->read(60s);
    vc::run({"rm", "-rf", "/etc/usb"});
    ASSERT_EQ(r.status, 200);

    rapidjson::Document doc;
    doc.Parse(r.body.c_str(), r.body.size());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("USB_a") && doc["USB_a"].IsArray() && doc.HasMember("USB_b") &&
                doc["USB_b"].IsArray())
        << r.body.substr(0, 200);
    std::set<std::string> names;
    for (const auto& name : doc["USB_a"].GetArray()) {
        const std::string text = name.GetString();
        EXPECT_TRUE(text.size() == 10 && text[0] == 'f' && text.compare(6, 4, ".bin") == 0) << text;
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 1000u);
    // 400 names of 200 bytes are more than 64 KiB: those that fit are listed.
    const auto& longNames = doc["USB_b"].GetArray();
    EXPECT_GE(longNames.Size(), 64u * 1024 / 203);
    EXPECT_LE(longNames.Size(), 64u * 1024 / 203 + 1);
    for (const auto& name : longNames)
        EXPECT_EQ(std::string(name.GetString()).size(), 200u);
}

}  // namespace
