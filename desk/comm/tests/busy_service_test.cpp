// The checks before a one-key upgrade, as PraxaDesk asks them, against the real PraxaServer while
// other computers (addresses of this machine) keep it busy: beside many addresses asking partition
// checks each check is answered within the desk's time-out, or refused at once as busy, whatever
// the number of busy addresses; beside a few addresses keeping long work waiting it is answered.
#include "CommTestSupport.h"
#include "vc_testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keep-alive connections, `each` from every address, that ask the same request again as soon as
// it is answered (a second after a refusal, as a client that tries again), and connect again when
// the service closes them.
class BusyPeers {
public:
    BusyPeers(const std::vector<std::string> &addresses, int each, std::string request) : m_request(std::move(request))
    {
        for (const std::string &a : addresses)
            for (int i = 0; i < each; ++i)
                m_peers.push_back(Peer{a, -1, false, {}, {}});
        m_thread = std::thread([this] { run(); });
    }
    ~BusyPeers()
    {
        m_stop = true;
        m_thread.join();
        for (Peer &p : m_peers)
            if (p.fd >= 0)
                ::close(p.fd);
    }
    BusyPeers(const BusyPeers &) = delete;
    BusyPeers &operator=(const BusyPeers &) = delete;
    long answered() const { return m_answered; }
    long refused() const { return m_refused; }

private:
    struct Peer {
        std::string address;
        int fd = -1;
        bool asking = false;
        Clock::time_point next{};
        std::string in;
    };

    void connectTo(Peer &p)
    {
        p.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(vc::kServicePort);
        inet_pton(AF_INET, p.address.c_str(), &to.sin_addr);
        if (::connect(p.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(p.fd);
            p.fd = -1;
            p.next = Clock::now() + 100ms;
            return;
        }
        fcntl(p.fd, F_SETFL, O_NONBLOCK);
        p.in.clear();
        p.asking = false;
    }
    void ask(Peer &p)
    {
        if (p.fd < 0)
            connectTo(p);
        if (p.fd < 0)
            return;
        if (::send(p.fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_request.size())) {
            drop(p);
            return;
        }
        p.asking = true;
    }
    void drop(Peer &p)
    {
        ::close(p.fd);
        p.fd = -1;
        p.asking = false;
        p.next = Clock::now() + 100ms;
    }
    // Takes the whole replies from what was read.
    void takeReplies(Peer &p)
    {
        for (;;) {
            const size_t headEnd = p.in.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                return;
            std::string head = p.in.substr(0, headEnd);
            std::transform(head.begin(), head.end(), head.begin(), ::tolower);
            const size_t at = head.find("content-length:");
            const size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
            if (p.in.size() < headEnd + 4 + length)
                return;
            const std::string body = p.in.substr(headEnd + 4, length);
            p.in.erase(0, headEnd + 4 + length);
            if (head.compare(0, 12, "http/1.1 100") == 0)
                continue;
            p.asking = false;
            const bool refused = body.find("nothing was done") != std::string::npos;
            (refused ? m_refused : m_answered)++;
            p.next = Clock::now() + (refused ? 1000ms : 0ms);
        }
    }
    void run()
    {
        std::vector<pollfd> fds;
        while (!m_stop) {
            const auto now = Clock::now();
            fds.clear();
            for (Peer &p : m_peers) {
                if (!p.asking && p.next <= now)
                    ask(p);
                fds.push_back(pollfd{p.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            for (size_t i = 0; i < m_peers.size(); ++i) {
                Peer &p = m_peers[i];
                if (fds[i].fd < 0 || !fds[i].revents || p.fd != fds[i].fd)
                    continue;
                char buffer[4096];
                const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        drop(p);
                    continue;
                }
                p.in.append(buffer, static_cast<size_t>(n));
                takeReplies(p);
            }
        }
    }

    std::string m_request;
    std::vector<Peer> m_peers;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_answered{0}, m_refused{0};
    std::thread m_thread;
};

void raiseOwnDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// A question of the desk, what a quiet controller answers and the desk's time-out for it.
struct Check {
    const char *what;
    std::function<QString()> ask;
    QString expected;
    int limitMs;
};

// The checks the desk asks before an upgrade.
std::vector<Check> checksBeforeAnUpgrade(TestProtocol &protocol, const QString &deskIp)
{
    return {
        {"partition check", [&protocol, deskIp] { return protocol.getUpdateCheckPartitionOccupancy(deskIp); }, "idle", 10000},
        {"disk check", [&protocol, deskIp] { return protocol.postUpdateDiskCheck(deskIp); }, "success", 5000},
        {"kernel check", [&protocol, deskIp] { return protocol.postUpdateCheckKernelVersion(deskIp, "V1"); }, "different",
         5000},
    };
}

TEST(BusyService, ChecksBeforeAnUpgradeAreAnsweredOrRefusedInTime)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    TestProtocol protocol;
    // A partition check takes about a tenth of a second (with the programs it starts), as on a
    // controller.
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("sleep 0.05; echo idle > /tmp/ocp.txt");
    const std::string check = "GET /update/checkPartitionOccupancy HTTP/1.1\r\nHost: c\r\n\r\n";

    const struct {
        const char *what;
        int addresses, each;
    } scales[] = {
        {"8 addresses with 9 connections each", 8, 9},
        {"64 addresses with 4 connections each", 64, 4},
        {"500 addresses with one connection each", 500, 1},
    };
    for (const auto &scale : scales) {
        SCOPED_TRACE(scale.what);
        std::vector<std::string> addresses;
        for (int a = 0; a < scale.addresses; ++a)
            addresses.push_back("10.81." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250));
        // The desk, a computer of its own that has not asked before (it asks its checks minutes apart).
        const QString deskIp = QStringLiteral("10.82.0.%1").arg(1 + (&scale - scales));
        std::vector<std::string> all = addresses;
        all.push_back(deskIp.toStdString());
        vc::Addresses added(all);
        ASSERT_TRUE(added.added());
        BusyPeers peers(addresses, scale.each, check);
        // Every peer has asked at once, and the service has worked for them a while: those that
        // waited from the first have had their turns, those waiting now asked again for them.
        ASSERT_TRUE(vc::waitUntil([&] { return peers.answered() >= 16; }, 60s));

        for (const Check &c : checksBeforeAnUpgrade(protocol, deskIp)) {
            SCOPED_TRACE(c.what);
            const long servedBefore = peers.answered() + peers.refused();
            QString reply;
            const qint64 ms = elapsedMs([&] { reply = c.ask(); });
            std::printf("%s, %s: %lld ms, \"%s\"\n", scale.what, c.what, static_cast<long long>(ms), qPrintable(reply));
            std::fflush(stdout);
            EXPECT_TRUE(reply == c.expected || protocol.lastBusyRefusal() != VelmoProtocol::BusyRefusal::None)
                << reply << " after " << ms << " ms";
            EXPECT_LT(ms, c.limitMs);
            // The peers kept the service busy meanwhile (the reply of the work the check waited for
            // may be counted just after the check's own).
            EXPECT_TRUE(vc::waitUntil([&] { return peers.answered() + peers.refused() > servedBefore; }, 5s));
        }
    }
}

// Two or four computers keep log packings of seconds waiting, each connection asking again as soon
// as it is answered: the desk's checks are answered, not refused, within its time-outs (its short
// work goes before the long work of those that have worked), the status and version at once.
TEST(BusyService, ChecksBeforeAnUpgradeAreAnsweredBesideLongWork)
{
    ASSERT_NO_FATAL_FAILURE(raiseOwnDescriptorLimit());
    TestProtocol protocol;
    vc::Stub po("operatePO.sh", "/PraxaServer/control/operatePO.sh");
    po.script("sleep 0.05; echo idle > /tmp/ocp.txt");
    // The packing of a large log folder: seconds of work without loading the machine.
    vc::Stub tar("tar");
    const std::string packing = "POST /tool/compressLogs HTTP/1.1\r\nHost: c\r\nContent-Length: 0\r\n\r\n";

    const struct {
        const char *what;
        int addresses, each;
        const char *seconds;
    } scales[] = {
        // The desk waits for the packing that runs: half the bound of a wait behind others' work
        // and less leaves room for a loaded machine. Queued behind every address, it waited more.
        {"2 addresses keeping 8 packings of 1.5 s waiting", 2, 8, "1.5"},
        {"4 addresses keeping 4 packings of 1 s waiting", 4, 4, "1"},
    };
    for (const auto &scale : scales) {
        SCOPED_TRACE(scale.what);
        tar.script(std::string("sleep ") + scale.seconds);
        const int n = static_cast<int>(&scale - scales);
        std::vector<std::string> addresses;
        for (int a = 0; a < scale.addresses; ++a)
            addresses.push_back("10.83." + std::to_string(n) + "." + std::to_string(1 + a));
        const QString deskIp = QStringLiteral("10.84.0.%1").arg(1 + n);
        std::vector<std::string> all = addresses;
        all.push_back(deskIp.toStdString());
        vc::Addresses added(all);
        ASSERT_TRUE(added.added());
        BusyPeers peers(addresses, scale.each, packing);
        // Each address has had its work run once.
        ASSERT_TRUE(vc::waitUntil([&] { return peers.answered() >= scale.addresses; }, 60s));

        std::vector<Check> checks = checksBeforeAnUpgrade(protocol, deskIp);
        checks.push_back({"tool status", [&] { return protocol.getToolStatus(deskIp).value(); }, "idle", 5000});
        checks.push_back({"protocol version", [&] { return protocol.getProtocolVersion(deskIp).pathInfo.slave; },
                          "/tmp/tUpdate/slave/", 5000});
        const size_t packedBefore = tar.calls().size();
        for (const auto &c : checks) {
            SCOPED_TRACE(c.what);
            QString reply;
            const qint64 ms = elapsedMs([&] { reply = c.ask(); });
            std::printf("%s, %s: %lld ms, \"%s\"\n", scale.what, c.what, static_cast<long long>(ms), qPrintable(reply));
            std::fflush(stdout);
            EXPECT_EQ(reply, c.expected) << "after " << ms << " ms";
            EXPECT_LT(ms, c.limitMs);
        }
        // The long work went on meanwhile.
        EXPECT_GT(tar.calls().size(), packedBefore);
    }
}

} // namespace
