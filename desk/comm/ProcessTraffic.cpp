/*
 * Adds up the bytes that a process's TCP connections have moved by matching two kernel views. The
 * open files under /proc give the inodes of the process's sockets; a sock_diag dump then lists the
 * TCP sockets of one address family, and those with a matching inode add their counters. tcpBytes
 * runs the dump for IPv4 and then for IPv6 over one netlink socket. The sum is a snapshot: the
 * bytes of a closed connection drop out, so it can fall between two calls.
 */
#include "ProcessTraffic.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ProcessTraffic {

namespace {

// Inodes of the sockets among the process's open files.
bool socketInodes(qint64 pid, QSet<quint64> *inodes)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    QDir dir(fdDir);
    if (!dir.exists())
        return false;
    // QDir::System asks for entries that are neither files nor folders, as sockets and pipes are.
    const QStringList fds = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        // The link of a socket reads "socket:[INODE]".
        char target[64];
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        // A descriptor closed since the listing fails here and is skipped. readlink writes no
        // terminator, so the call above kept one byte free for it.
        if (n <= 0)
            continue;
        target[n] = '\0';
        unsigned long long inode = 0;
        char close = 0;
        // Both conversions must succeed: "pipe:[77]" already fails at its first letter, and a
        // number without its closing bracket is not taken.
        if (std::sscanf(target, "socket:[%llu%c", &inode, &close) == 2 && close == ']')
            inodes->insert(inode);
    }
    return true;
}

class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Adds the moved bytes of every TCP socket of one address family whose inode is listed.
bool addFamily(int fd, quint8 family, const QSet<quint64> &inodes, qint64 *sum)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // This bit asks for tcp_info with each socket; without it the dump carries no byte counters.
    message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int left = static_cast<int>(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // The dump may span several receives; only this message tells that it is complete.
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *diag = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            if (!inodes.contains(diag->idiag_inode))
                continue;
            int attrLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            for (auto *a = reinterpret_cast<const rtattr *>(diag + 1); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                if (a->rta_type != INET_DIAG_INFO)
                    continue;
                tcp_info info;
                std::memset(&info, 0, sizeof info);
                // The kernel's tcp_info may be shorter or longer than the one compiled in: missing
                // fields stay 0, extra ones are cut off.
                std::memcpy(&info, RTA_DATA(a), qMin<size_t>(RTA_PAYLOAD(a), sizeof info));
                *sum += static_cast<qint64>(info.tcpi_bytes_acked + info.tcpi_bytes_received);
            }
        }
    }
}

} // namespace

qint64 tcpBytes(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QSet<quint64> inodes;
    if (!socketInodes(pid, &inodes))
        return -1;
    if (inodes.isEmpty())
        return 0;
    NetlinkSocket netlink;
    if (netlink.fd() < 0)
        return -1;
    qint64 sum = 0;
    if (!addFamily(netlink.fd(), AF_INET, inodes, &sum))
        return -1;
    // A machine without IPv6 has no such connections to count.
    qint64 v6 = 0;
    // A dump that breaks off may already have added to v6, so its count is taken only on success.
    if (addFamily(netlink.fd(), AF_INET6, inodes, &v6))
        sum += v6;
    return sum;
}

} // namespace ProcessTraffic
