// The routes' programs of many addresses against the real PraxaServer: how many wait in all, which
// waiting one gives way to a newcomer, how long one waits behind other addresses' work, and the
// turns of clients that left, dropped before a request is refused.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "route_checks.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using routecheck::resetOnClose;

const std::string kBusy = routecheck::busy(
    "the controller is busy with the requests of other computers: nothing was done; try again in a few seconds.",
    "others");
const std::string kListing = vc::buildRequest("GET", "/update/USBContent");
const std::string kListed = "request : get /update/USBContent.";

// A partition check that runs until the test lets it go (also when the test ends early), so that
// what is asked meanwhile waits for its turn.
class HeldCheck {
public:
    explicit HeldCheck(const std::string& address) : m_po("operatePO.sh", "/PraxaServer/control/operatePO.sh")
    {
        vc::run({"rm", "-f", kLetGo});
        m_po.script(std::string("while [ ! -e ") + kLetGo + " ]; do sleep 0.02; done; echo idle > /tmp/ocp.txt");
        m_conn = std::make_unique<vc::Connection>(vc::kServicePort, address);
        m_sent = m_conn->send(vc::buildRequest("GET", "/update/checkPartitionOccupancy"));
    }
    ~HeldCheck() { letGo(); }
    HeldCheck(const HeldCheck&) = delete;
    HeldCheck& operator=(const HeldCheck&) = delete;
    bool running() { return m_sent && vc::waitUntil([&] { return !m_po.calls().empty(); }, 60s); }
    void letGo() { vc::writeFile(kLetGo, ""); }
    vc::Connection& connection() { return *m_conn; }

private:
    static constexpr const char* kLetGo = "/tmp/let-go-held-check";
    vc::Stub m_po;
    std::unique_ptr<vc::Connection> m_conn;
    bool m_sent = false;
};

std::unique_ptr<vc::Connection> ask(const std::string& address, const std::string& request = kListing)
{
    auto conn = std::make_unique<vc::Connection>(vc::kServicePort, address);
    EXPECT_TRUE(conn->send(request)) << address;
    return conn;
}

// At most 16 requests wait in all. When all places are taken, a newcomer is refused at once unless
// it comes from an address that holds fewer: then the newest request of the address holding most
// gives way (refused, nothing of it runs), and between addresses holding as many, that of the one
// that has asked most lately. So the desk, asking now and then, gets in, and an address that asks
// again and again gets in by none of those waiting.
TEST(Turns, WaitingWorkIsBoundedInAll)
{
    const std::string holder = "10.77.11.200", bigger = "10.77.11.100", desk = "10.77.11.101", newcomer = "10.77.11.102";
    std::vector<std::string> small;
    for (int a = 1; a <= 14; ++a)
        small.push_back("10.77.11." + std::to_string(a));
    std::vector<std::string> all = small;
    all.insert(all.end(), {holder, bigger, desk, newcomer});
    vc::Addresses addresses(all);
    ASSERT_TRUE(addresses.added());
    vc::LogCursor cursor;
    HeldCheck held(holder);
    ASSERT_TRUE(held.running()) << "the first check did not run";

    // Two of one address and one of each of fourteen: all 16 places.
    std::vector<std::unique_ptr<vc::Connection>> ofBigger, ofSmall;
    ofBigger.push_back(ask(bigger));
    ofBigger.push_back(ask(bigger));
    for (const std::string& a : small)
        ofSmall.push_back(ask(a));
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 16; })) << cursor.count(kListed);
    // The first small address asks four times more: it holds as many as the others would with it
    // (the bigger one asks less), so it is refused at once each time.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(small[0])->read(10s).body, kBusy) << "#" << i;

    // The desk holds none: the bigger address gives way, though the first small one asks more.
    auto ofDesk = ask(desk);
    EXPECT_EQ(ofBigger[1]->read(10s).body, kBusy);
    EXPECT_TRUE(ofBigger[0]->silent());
    EXPECT_TRUE(ofSmall[0]->silent());
    // Another newcomer: all hold one now, and the one that asks most gives way, not the desk.
    auto ofNewcomer = ask(newcomer);
    EXPECT_EQ(ofSmall[0]->read(10s).body, kBusy);
    EXPECT_TRUE(ofDesk->silent());
    // It asks once more: it has asked more than any that waits, so it takes no place.
    EXPECT_EQ(ask(small[0])->read(10s).body, kBusy);
    EXPECT_TRUE(ofDesk->silent());
    EXPECT_TRUE(ofNewcomer->silent());

    held.letGo();
    EXPECT_EQ(held.connection().read(60s).body, routecheck::result("idle"));
    for (auto* conn : {ofDesk.get(), ofNewcomer.get(), ofBigger[0].get()}) {
        const vc::HttpReply reply = conn->read(60s);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.rfind("{\"USB_a\":", 0), 0u) << reply.body;
    }
    for (size_t i = 1; i < ofSmall.size(); ++i)
        EXPECT_EQ(ofSmall[i]->read(60s).body.rfind("{\"USB_a\":", 0), 0u) << small[i];
    // Those refused were never begun: 16 listings in all.
    EXPECT_EQ(cursor.count("read /etc/usb/sda1/update as follows:"), 16);
}

// A request that has waited 3 s while other addresses' work ran is refused then, saying the
// controller is busy, each by its own clock from its arrival; the waits behind its own address's
// work do not count.
TEST(Turns, AWaitBehindOthersIsBounded)
{
    const std::string holder = "10.77.12.200", first = "10.77.12.1", later = "10.77.12.2";
    vc::Addresses addresses({holder, first, later});
    ASSERT_TRUE(addresses.added());
    vc::LogCursor cursor;
    HeldCheck held(holder);
    ASSERT_TRUE(held.running()) << "the first check did not run";

    auto ofHolder = ask(holder);
    const auto firstAsked = Clock::now();
    auto ofFirst = ask(first);
    std::this_thread::sleep_for(1500ms);
    const auto laterAsked = Clock::now();
    auto ofLater = ask(later);
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 3; })) << cursor.count(kListed);

    EXPECT_EQ(ofFirst->read(20s).body, kBusy);
    const auto firstRefused = Clock::now();
    EXPECT_EQ(ofLater->read(20s).body, kBusy);
    const auto laterRefused = Clock::now();
    // The service's clock counts in steps of a few milliseconds; a loaded machine adds to the end.
    EXPECT_GE(firstRefused - firstAsked, 3000ms - 20ms);
    EXPECT_LT(firstRefused - firstAsked, 8000ms);
    EXPECT_GE(laterRefused - laterAsked, 3000ms - 20ms);
    EXPECT_LT(laterRefused - laterAsked, 8000ms);
    EXPECT_GE(laterRefused - firstRefused, 1000ms);
    EXPECT_TRUE(ofHolder->silent()) << "it waits behind its own address's work";

    held.letGo();
    EXPECT_EQ(held.connection().read(60s).body, routecheck::result("idle"));
    EXPECT_EQ(ofHolder->read(60s).body.rfind("{\"USB_a\":", 0), 0u);
    EXPECT_EQ(cursor.count("read /etc/usb/sda1/update as follows:"), 1);
}

// The turns of clients that reset their connections before their turn are dropped before a request
// is refused: a ninth request of an address whose clients left is taken, and so is a newcomer when
// all 16 places seem taken, without any waiting request giving way to it.
TEST(Turns, TurnsOfClientsThatLeftAreDroppedBeforeARefusal)
{
    const std::string holder = "10.77.13.200", ninth = "10.77.13.1", bigger = "10.77.13.2", leaving = "10.77.13.3",
                      newcomer = "10.77.13.4";
    vc::Addresses addresses({holder, ninth, bigger, leaving, newcomer});
    ASSERT_TRUE(addresses.added());
    vc::LogCursor cursor;
    HeldCheck held(holder);
    ASSERT_TRUE(held.running()) << "the first check did not run";

    std::vector<std::unique_ptr<vc::Connection>> ofNinth;
    for (int i = 0; i < 8; ++i)
        ofNinth.push_back(ask(ninth));
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 8; })) << cursor.count(kListed);
    for (int i = 0; i < 3; ++i) {
        resetOnClose(ofNinth[i]->fd());
        ofNinth[i]->close();
    }
    ofNinth.push_back(ask(ninth));
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 9; })) << cursor.count(kListed);
    EXPECT_EQ(cursor.count("before its turn: the work is dropped."), 3);

    // 6 of the ninth's, 8 of the bigger's and 2 whose clients leave: 16.
    std::vector<std::unique_ptr<vc::Connection>> ofBigger, ofLeaving;
    for (int i = 0; i < 8; ++i)
        ofBigger.push_back(ask(bigger));
    for (int i = 0; i < 2; ++i)
        ofLeaving.push_back(ask(leaving));
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 19; })) << cursor.count(kListed);
    for (auto& conn : ofLeaving) {
        resetOnClose(conn->fd());
        conn->close();
    }
    auto ofNewcomer = ask(newcomer);
    ASSERT_TRUE(vc::waitUntil([&] { return cursor.count(kListed) == 20; })) << cursor.count(kListed);
    EXPECT_EQ(cursor.count("before its turn: the work is dropped."), 5);
    std::this_thread::sleep_for(200ms);
    for (auto& conn : ofBigger)
        EXPECT_TRUE(conn->silent()) << "a waiting request gave way";

    held.letGo();
    EXPECT_EQ(held.connection().read(60s).body, routecheck::result("idle"));
    for (size_t i = 3; i < ofNinth.size(); ++i)
        EXPECT_EQ(ofNinth[i]->read(60s).body.rfind("{\"USB_a\":", 0), 0u) << "#" << i;
    for (auto& conn : ofBigger)
        EXPECT_EQ(conn->read(60s).body.rfind("{\"USB_a\":", 0), 0u);
    EXPECT_EQ(ofNewcomer->read(60s).body.rfind("{\"USB_a\":", 0), 0u);
    EXPECT_EQ(cursor.count("read /etc/usb/sda1/update as follows:"), 15);
}

}  // namespace
