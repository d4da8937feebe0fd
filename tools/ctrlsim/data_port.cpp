/*
 * Streams packets with the model's joint positions to every connected TCP client, driven by
 * libevent. Accepting a connection only adds it to the client list; a repeating timer then reads
 * the sending mode from the model's state, gives each client its turn and drops those whose socket
 * failed. Each client holds the unsent rest of its own packet, so clients progress independently.
 * Everything runs in callbacks of the one event loop, and the object must be destroyed before that
 * loop's base.
 */
#include "data_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <event2/event.h>
#include <event2/listener.h>
#include <rapidjson/document.h>

namespace ctrlsim {

namespace {
constexpr int kTickUs = 4000;  // the port sends a packet every 4 ms

// Steady clock, so a change of the system time does not disturb the spacing of the pieces.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

DataPort::DataPort(Model& model) : m_model(model) {}

DataPort::~DataPort()
{
    for (Client& c : m_clients)
        close(c.fd);
    if (m_tick)
        event_free(m_tick);
    if (m_listener)
        evconnlistener_free(m_listener);
}

bool DataPort::listen(event_base* base, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // CLOSE_ON_FREE hands the listening socket to the listener, so the destructor closes just the
    // client sockets itself.
    m_listener = evconnlistener_new_bind(base, onAccept, this, LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, 16,
                                         reinterpret_cast<::sockaddr*>(&address), sizeof address);
    if (!m_listener) {
        std::fprintf(stderr, "ctrlsim: cannot listen on the data port %u\n", port);
        return false;
    }
    m_tick = event_new(base, -1, EV_PERSIST, onTick, this);
    timeval every{0, kTickUs};
    return m_tick && event_add(m_tick, &every) == 0;
}

void DataPort::onAccept(evconnlistener*, int fd, ::sockaddr*, int, void* arg)
{
    int one = 1;
    // Without this the kernel may join small writes into one segment, and the reader would not see
    // separate pieces.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that stops reading must not block the loop that serves the others.
    evutil_make_socket_nonblocking(fd);
    static_cast<DataPort*>(arg)->m_clients.push_back(Client{fd, std::string(), 0});
}

std::string DataPort::packet() const
{
    std::string bytes(kPacketBytes, '\0');
    for (int i = 0; i < kPacketBytes; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);  // filler the reader must skip
    rapidjson::Document state;
    state.Parse(m_model.stateJson().c_str());
    auto joints = state.IsObject() ? state.FindMember("joints") : state.MemberEnd();
    for (int j = 0; j < 6; ++j) {
        // A joint that is missing or no number is sent as 0.
        double value = 0;
        if (joints != state.MemberEnd() && joints->value.IsArray() && joints->value.Size() > static_cast<unsigned>(j) &&
            joints->value[j].IsNumber())
            value = joints->value[j].GetDouble();
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Shifting the bits out makes the order little-endian on any host: 1.0 goes out as six
        // zero bytes, then F0 3F. The sixth joint starts at 432 + 8 * 5 = 472 and ends at byte
        // 479.
        for (int b = 0; b < 8; ++b)
            bytes[kJointOffset + 8 * j + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    return bytes;
}

void DataPort::sendTo(Client& client, int pieces, int pieceMs)
{
    const int64_t now = nowMs();
    // Checked once per tick, so the gap is rounded up to ticks: 10 ms becomes about 12.
    if (now - client.lastMs < pieceMs)
        return;
    client.lastMs = now;
    if (client.pending.empty()) {
        client.pending = packet();
        // Rounded up so the count is not exceeded: 7 pieces of 1440 bytes give 206 each, the last
        // one 204. Size and joint values are fixed here, so a change of state shows from the next
        // packet on.
        client.piece = (kPacketBytes + pieces - 1) / pieces;
    }
    size_t length = std::min(client.pending.size(), static_cast<size_t>(client.piece));
    ssize_t n = send(client.fd, client.pending.data(), length, MSG_NOSIGNAL);
    // After a short write or a full socket buffer the rest stays pending for a later tick, so
    // packet boundaries in the stream hold.
    if (n > 0)
        client.pending.erase(0, static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        close(client.fd);
        // Marks the client for removal; onTick is still iterating over the list, so it must not be
        // erased here.
        client.fd = -1;
    }
}

void DataPort::onTick(int, short, void* arg)
{
    DataPort* self = static_cast<DataPort*>(arg);
    rapidjson::Document state;
    state.Parse(self->m_model.stateJson().c_str());
    bool silent = false;
    int pieces = 1;
    int pieceMs = 0;
    auto mode = state.IsObject() ? state.FindMember("dataPort") : state.MemberEnd();
    if (mode != state.MemberEnd() && mode->value.IsObject()) {
        auto s = mode->value.FindMember("silent");
        silent = s != mode->value.MemberEnd() && s->value.IsBool() && s->value.GetBool();
        auto p = mode->value.FindMember("pieces");
        if (p != mode->value.MemberEnd() && p->value.IsInt() && p->value.GetInt() >= 1)
            pieces = std::min(p->value.GetInt(), kPacketBytes);
        auto m = mode->value.FindMember("pieceMs");
        if (m != mode->value.MemberEnd() && m->value.IsInt() && m->value.GetInt() >= 0)
            pieceMs = m->value.GetInt();
    }
    for (Client& c : self->m_clients) {
        // A packet cut off by silence stays pending and goes on where it stopped.
        if (!silent)
            self->sendTo(c, pieces, pieceMs);
    }
    std::vector<Client> open;
    for (Client& c : self->m_clients) {
        if (c.fd >= 0)
            open.push_back(c);
    }
    self->m_clients.swap(open);
}

}  // namespace ctrlsim
