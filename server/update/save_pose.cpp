/*
 * Connects over TCP to this machine's own eth2 address, collects one fixed-size packet and stores
 * the six joint values in it through savepos. SavePose runs the steps in order on a single socket,
 * which serves first for the interface query and then for the connection. A failed step ends the
 * call with -1, except the switch to non-blocking mode, which is only logged.
 */
#include "save_pose.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "jungleLog.h"
#include "save_pos.h"

namespace {

constexpr int kReadTries = 100;
// With no data arriving, 100 tries of 50 ms each give up after about 5 s.
constexpr useconds_t kReadPauseUs = 50000;

struct Socket {
    int fd;
    ~Socket()
    {
        // A failed socket() leaves -1 here, which must not be closed.
        if (fd >= 0)
            close(fd);
    }
};

// IPv4 address of the first interface named eth2, empty when there is none.
std::string eth2Address(int fd)
{
    char buffer[1024];
    struct ifconf conf {};
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (ioctl(fd, SIOCGIFCONF, &conf) < 0)
        return std::string();
    // The kernel has replaced ifc_len with the number of bytes it filled in, so this counts the
    // entries returned.
    const int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    const struct ifreq* entries = reinterpret_cast<const struct ifreq*>(buffer);
    for (int i = 0; i < count; ++i) {
        std::string name(entries[i].ifr_name, strnlen(entries[i].ifr_name, IFNAMSIZ));
        if (name != "eth2" || entries[i].ifr_addr.sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(&entries[i].ifr_addr);
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        LOGI("net name: %s.", name.c_str());
        LOGI("ip: %s .", text);
        return text;
    }
    return std::string();
}

double readDouble(const unsigned char* p)
{
    uint64_t bits = 0;
    // Starting at the highest byte puts p[0] lowest whatever the host's byte order: six 00 bytes,
    // then F0 3F, give 0x3FF0000000000000, which is 1.0.
    for (int b = 7; b >= 0; --b)
        bits = (bits << 8) | p[b];
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads one whole packet; a packet may come in pieces. False after the tries are used up.
bool readPacket(int fd, unsigned char* packet)
{
    int have = 0;
    for (int tryNo = 0; tryNo < kReadTries; ++tryNo) {
        // Asks only for the missing bytes: with 1000 of 1440 held, at most 440 are read, so the
        // buffer cannot overflow.
        ssize_t n = recv(fd, packet + have, static_cast<size_t>(kDataPacketBytes - have), 0);
        LOGI("date length:%d from port 30005.", static_cast<int>(n));
        if (n > 0) {
            have += static_cast<int>(n);
            if (have == kDataPacketBytes)
                return true;
            continue;
        }
        if (n == 0)
            return false;  // the port closed
        // Any recv error lands here, including no data yet on the non-blocking socket, and uses up
        // one try.
        usleep(kReadPauseUs);
    }
    return false;
}

}  // namespace

int SavePose()
{
    LOGI("create socket to save points.");
    Socket sock{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) {
        LOGE("failed to create socket, errno = %d.", errno);
        return -1;
    }
    const std::string address = eth2Address(sock.fd);
    LOGI("local addrIP:%s", address.c_str());
    struct sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kDataPort);
    if (address.empty() || inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1 ||
        connect(sock.fd, reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer) != 0) {
        // An empty address means connect never ran and errno is stale, so a fixed code is logged.
        LOGE("failed to connect, errno = %d.", address.empty() ? EADDRNOTAVAIL : errno);
        return -1;
    }
    LOGI("connect port 30005 success.");
    // Done after connect, so that connect itself still blocks until it has a result.
    int flags = fcntl(sock.fd, F_GETFL);
    if (flags < 0 || fcntl(sock.fd, F_SETFL, flags | O_NONBLOCK) < 0)
        LOGE("failed to fcntl, errno = %d.", errno);

    unsigned char packet[kDataPacketBytes];
    memset(packet, 0, sizeof packet);
    if (!readPacket(sock.fd, packet)) {
        LOGE("failed to read pose.");
        return -1;
    }
    savepos::Joints joints{};
    // The sixth value starts at 432 + 40 = 472 and ends well inside the packet.
    for (size_t i = 0; i < joints.size(); ++i)
        joints[i] = readDouble(packet + kDataJointOffset + 8 * i);
    LOGI("Joint1:%f,Joint2:%f,Joint3:%f,Joint4:%f,Joint5:%f,Joint6:%f.", joints[0], joints[1], joints[2], joints[3],
         joints[4], joints[5]);

    // The file is rewritten from its start: what follows the six values stays.
    if (!savepos::saveJointsToFile(joints, true)) {
        LOGE("file not exist!");
        return -1;
    }
    savepos::Joints saved{};
    if (!savepos::readJointsFromFile(saved)) {
        LOGE("file not exist!");
        return -1;
    }
    LOGI("SavePos data %f, %f, %f, %f, %f, %f.", saved[0], saved[1], saved[2], saved[3], saved[4], saved[5]);
    return 0;
}
