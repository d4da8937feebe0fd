#include "connection_table.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>

#include "jungleLog.h"

namespace {

// After this many connections at once, their memory is given back once they are gone.
constexpr size_t kTrimAfterConnections = 64;
// The library refuses a body over its limit with 413; the service never answers so itself.
constexpr int kBodyBufferSize = 8192;

using Clock = std::chrono::steady_clock;

// True at most once a second per stamp: for log lines a peer can cause at will.
bool logNow(Clock::time_point& last)
{
    const auto now = Clock::now();
    if (now - last < std::chrono::seconds(1))
        return false;
    last = now;
    return true;
}

void resetOnClose(int fd)
{
    const linger reset {1, 0};  // closed with a reset: nothing of it stays behind
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// The peer a connection counts against: its IPv4 address, all of 127/8 as one.
uint32_t peerKey(int fd, char* text, size_t size)
{
    sockaddr_in peer {};
    socklen_t length = sizeof peer;
    snprintf(text, size, "?");
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return 0;
    inet_ntop(AF_INET, &peer.sin_addr, text, static_cast<socklen_t>(size));
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    return (address >> 24) == 127 ? 0x7f000000u : address;
}

// True when the client has closed, reset or broken the connection.
bool clientGone(int fd)
{
    pollfd p {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

int socketOf(evhttp_connection* connection)
{
    bufferevent* bev = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
    return bev ? bufferevent_getfd(bev) : -1;
}

}  // namespace

struct ConnectionTable::Watch {
    ConnectionTable* table;
    evhttp_connection* connection;
    event* ev;
    int ownFd;  // the socket taken from the connection, closed here; -1: the connection closes it
    Clock::time_point deadline;
};

struct ConnectionTable::Connection {
    ConnectionTable* table;
    evhttp_connection* evcon;
    bufferevent* bev;
    uint32_t peer;
    char address[INET_ADDRSTRLEN];
    Phase phase = Phase::Reading;
    Clock::time_point since;  // accepted, or its last reply sent
    event* requestTimer = nullptr;
    evbuffer_cb_entry* inputWatch = nullptr;
    evbuffer_cb_entry* outputWatch = nullptr;
    Watch* watch = nullptr;

    ~Connection()
    {
        // The library empties the buffers after its close callback: no callback of ours may
        // see that.
        if (inputWatch)
            evbuffer_remove_cb_entry(bufferevent_get_input(bev), inputWatch);
        if (outputWatch)
            evbuffer_remove_cb_entry(bufferevent_get_output(bev), outputWatch);
        if (requestTimer)
            event_free(requestTimer);
    }
};

void ConnectionTable::start(event_base* base, int idleSeconds, int requestSeconds,
                            std::function<void(evhttp_connection*)> forget)
{
    m_base = base;
    m_idleSeconds = idleSeconds;
    m_requestSeconds = requestSeconds;
    m_forget = std::move(forget);
    m_admitEvent = event_new(m_base, -1, 0, onAdmit, this);
}

void ConnectionTable::shutDown()
{
    if (m_admitEvent)
        event_free(m_admitEvent);
    m_admitEvent = nullptr;
    m_arrived.clear();
    for (Watch* watch : m_watches) {
        if (watch->ev)
            event_free(watch->ev);
        watch->ev = nullptr;
    }
}

void ConnectionTable::forgetAll()
{
    for (Watch* watch : m_watches) {
        if (watch->ownFd != -1)
            close(watch->ownFd);
        delete watch;
    }
    m_watches.clear();
    for (auto& entry : m_open) {
        entry.second->inputWatch = entry.second->outputWatch = nullptr;  // their buffers are gone
        delete entry.second;
    }
    m_open.clear();
    m_openPerPeer.clear();
    m_base = nullptr;
}

bufferevent* ConnectionTable::newConnectionBuffer(event_base* base)
{
    bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (bev) {
        // The library gives the buffer its socket after this call.
        m_arrived.push_back(bev);
        if (m_admitEvent)
            event_active(m_admitEvent, EV_TIMEOUT, 0);
    }
    return bev;
}

void ConnectionTable::onAdmit(int, short, void* arg)
{
    ConnectionTable* self = static_cast<ConnectionTable*>(arg);
    std::vector<bufferevent*> arrived;
    arrived.swap(self->m_arrived);
    for (bufferevent* bev : arrived)
        self->admit(bev);
}

void ConnectionTable::admit(bufferevent* bev)
{
    const evutil_socket_t fd = bufferevent_getfd(bev);
    void* connection = nullptr;
    bufferevent_getcb(bev, nullptr, nullptr, nullptr, &connection);
    if (fd < 0 || !connection)
        return;
    evhttp_connection* evcon = static_cast<evhttp_connection*>(connection);
    char address[INET_ADDRSTRLEN];
    const uint32_t peer = peerKey(fd, address, sizeof address);
    auto fromPeer = m_openPerPeer.find(peer);
    const int open = fromPeer == m_openPerPeer.end() ? 0 : fromPeer->second;
    if (open >= kMaxConnectionsPerPeer || (m_open.size() >= kMaxConnections && !makeRoom(open, address))) {
        if (logNow(m_lastRefusalLog))
            LOGW("refused a connection from %s: %d open from there, %zu in all.", address, open, m_open.size());
        resetOnClose(fd);
        evhttp_connection_free(evcon);
        return;
    }
    Connection* conn = new Connection{this, evcon, bev, peer, {}, Phase::Reading, Clock::now()};
    memcpy(conn->address, address, sizeof address);
    conn->requestTimer = evtimer_new(m_base, onRequestTooSlow, conn);
    conn->inputWatch = evbuffer_add_cb(bufferevent_get_input(bev), onRequestBytes, conn);
    conn->outputWatch = evbuffer_add_cb(bufferevent_get_output(bev), onReplyQueued, conn);
    if (!conn->requestTimer || !conn->inputWatch || !conn->outputWatch) {
        LOGE("no memory for a connection from %s.", address);
        delete conn;
        resetOnClose(fd);
        evhttp_connection_free(evcon);
        return;
    }
    m_openPerPeer[peer] = open + 1;
    m_open[evcon] = conn;
    m_peakOpen = std::max(m_peakOpen, m_open.size());
    evhttp_connection_set_closecb(evcon, onConnectionClosed, this);
}

// At the bound of all connections, one from an address holding few takes the place of the one
// longest without a reply (idle, slow, or its request not begun) of the address holding most;
// between addresses holding about as many, the newcomer is refused. Connections whose request's
// work has begun are never closed here.
bool ConnectionTable::makeRoom(int heldByPeer, const char* address)
{
    int most = 0;
    for (const auto& fromPeer : m_openPerPeer)
        most = std::max(most, fromPeer.second);
    if (heldByPeer + 1 >= most)
        return false;
    Connection* oldest = nullptr;
    for (const auto& entry : m_open) {
        Connection* conn = entry.second;
        if (conn->phase != Phase::Handling && m_openPerPeer.at(conn->peer) == most &&
            (!oldest || conn->since < oldest->since))
            oldest = conn;
    }
    if (!oldest)
        return false;
    const bool waiting = oldest->phase == Phase::Waiting;
    if (logNow(m_lastEvictionLog)) {
        const auto idle = Clock::now() - oldest->since;
        LOGW("closed the connection from %s longest without a reply (%lld s; %d open from there%s) to let one from "
             "%s in.",
             oldest->address, static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(idle).count()),
             most, waiting ? "; its request had not begun: dropped" : "", address);
    }
    if (waiting && m_forget)
        m_forget(oldest->evcon);
    if (Watch* watch = oldest->watch) {
        resetOnClose(watch->ownFd != -1 ? watch->ownFd : bufferevent_getfd(oldest->bev));
        release(watch);
    } else {
        resetOnClose(bufferevent_getfd(oldest->bev));
        evhttp_connection_free(oldest->evcon);
    }
    return true;
}

void ConnectionTable::onConnectionClosed(evhttp_connection* connection, void* arg)
{
    ConnectionTable* self = static_cast<ConnectionTable*>(arg);
    auto it = self->m_open.find(connection);
    if (it == self->m_open.end())
        return;
    Connection* conn = it->second;
    auto fromPeer = self->m_openPerPeer.find(conn->peer);
    if (fromPeer != self->m_openPerPeer.end() && --fromPeer->second <= 0)
        self->m_openPerPeer.erase(fromPeer);
    self->m_open.erase(it);
    delete conn;
    // Many connections leave freed memory behind in the allocator: given back once they are gone.
    if (self->m_open.empty() && self->m_peakOpen >= kTrimAfterConnections) {
        self->m_peakOpen = 0;
        malloc_trim(0);
    }
}

ConnectionTable::Connection* ConnectionTable::find(evhttp_request* request) const
{
    evhttp_connection* connection = request ? evhttp_request_get_connection(request) : nullptr;
    auto it = connection ? m_open.find(connection) : m_open.end();
    return it == m_open.end() ? nullptr : it->second;
}

void ConnectionTable::setPhase(Connection* conn, Phase phase)
{
    conn->phase = phase;
}

void ConnectionTable::requestArrived(evhttp_request* request)
{
    if (Connection* conn = find(request)) {
        setPhase(conn, Phase::Handling);
        evtimer_del(conn->requestTimer);
    }
}

void ConnectionTable::markWaiting(evhttp_request* request)
{
    Connection* conn = find(request);
    if (conn && conn->phase == Phase::Handling)
        setPhase(conn, Phase::Waiting);
}

void ConnectionTable::markBegun(evhttp_request* request)
{
    Connection* conn = find(request);
    if (conn && conn->phase == Phase::Waiting)
        setPhase(conn, Phase::Handling);
}

void ConnectionTable::startRequestClock(Connection* conn)
{
    const timeval bound {m_requestSeconds, 0};
    evtimer_add(conn->requestTimer, &bound);
}

void ConnectionTable::onRequestBytes(evbuffer*, const evbuffer_cb_info* info, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    if (info->n_added && conn->phase == Phase::Reading && !evtimer_pending(conn->requestTimer, nullptr))
        conn->table->startRequestClock(conn);
}

void ConnectionTable::onRequestTooSlow(int, short, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    if (conn->phase != Phase::Reading)
        return;
    if (logNow(self->m_lastSlowRequestLog))
        LOGW("closed a connection from %s: its request did not arrive whole within %d s.", conn->address,
             self->m_requestSeconds);
    evhttp_connection_free(conn->evcon);
}

void ConnectionTable::onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    const size_t left = info->orig_size + info->n_added - info->n_deleted;
    if (info->orig_size == 0 && left > 0) {
        // A reply starts in an empty buffer with its status line; the service never answers 413
        // itself, the library does for a body over the limit.
        char head[13];
        if (info->n_added >= sizeof head &&
            evbuffer_copyout(output, head, sizeof head) == static_cast<ev_ssize_t>(sizeof head) &&
            memcmp(head, "HTTP/1.", 7) == 0 && memcmp(head + 8, " 413 ", 5) == 0) {
            self->suppressRefusal(conn);
            return;
        }
        // Until it is out, the client's next requests wait in its own buffers, not in ours.
        bufferevent_setwatermark(conn->bev, EV_READ, 0, kReadAheadWhileReplying);
        if (conn->phase == Phase::Handling || conn->phase == Phase::Waiting)
            self->setPhase(conn, Phase::Replying);
    } else if (info->orig_size > 0 && left == 0) {
        bufferevent_setwatermark(conn->bev, EV_READ, 0, 0);
        if (conn->phase != Phase::Replying)
            return;
        // The next request's clock starts with its first byte, which may be here already.
        self->setPhase(conn, Phase::Reading);
        conn->since = Clock::now();
        if (evbuffer_get_length(bufferevent_get_input(conn->bev)) > 0)
            self->startRequestClock(conn);
    }
}

void ConnectionTable::suppressRefusal(Connection* conn)
{
    const evutil_socket_t fd = bufferevent_getfd(conn->bev);
    if (fd < 0)
        return;
    LOGE("the size of the content is big than %d.", kBodyBufferSize);
    // Without its socket the connection neither sends the refusal nor reads any further.
    bufferevent_setfd(conn->bev, -1);
    watchUntilClientLeaves(conn->evcon, fd, true);
}

void ConnectionTable::leaveUnanswered(evhttp_request* request)
{
    // libevent stops reading a connection while its request waits for a reply, so it would
    // never see the client leave and the connection would stay open for good.
    evhttp_connection* connection = evhttp_request_get_connection(request);
    if (!m_base || !connection)
        return;
    watchUntilClientLeaves(connection, socketOf(connection), false);
}

bool ConnectionTable::clientLeft(evhttp_request* request)
{
    const int fd = socketOf(evhttp_request_get_connection(request));
    return fd < 0 || clientGone(fd);
}

void ConnectionTable::watchUntilClientLeaves(evhttp_connection* connection, int fd, bool ownsFd)
{
    Watch* watch = new Watch{this, connection, nullptr, ownsFd ? fd : -1,
                             Clock::now() + std::chrono::seconds(m_idleSeconds)};
    m_watches.insert(watch);
    auto open = m_open.find(connection);
    if (open != m_open.end()) {
        setPhase(open->second, Phase::Unanswered);
        open->second->watch = watch;
        evtimer_del(open->second->requestTimer);
    }
    // Edge-triggered: what the client still sends stays unread without waking the loop again;
    // a reset is reported as readiness, not as a close, so every wake looks at the socket.
    // It is closed after the idle bound, whatever the client sends meanwhile.
    const int features = event_base_get_features(m_base);
    if ((features & EV_FEATURE_EARLY_CLOSE) && (features & EV_FEATURE_ET))
        watch->ev = event_new(m_base, fd, EV_READ | EV_CLOSED | EV_ET | EV_PERSIST, onClientActivity, watch);
    const timeval idle {m_idleSeconds, 0};
    if (!watch->ev || event_add(watch->ev, &idle) != 0)
        return;  // not watched: released when the server ends
    // Called from within the library's handling of this connection: a client already gone is
    // released on the next turn of the loop, never right here.
    if (clientGone(fd))
        event_active(watch->ev, EV_READ, 0);
}

void ConnectionTable::onClientActivity(int fd, short what, void* arg)
{
    Watch* watch = static_cast<Watch*>(arg);
    const auto left = watch->deadline - Clock::now();
    if ((what & (EV_CLOSED | EV_TIMEOUT)) || clientGone(fd) || left <= Clock::duration::zero()) {
        watch->table->release(watch);
        return;
    }
    // Traffic does not put the bound off.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    const timeval rest {static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    event_add(watch->ev, &rest);
}

void ConnectionTable::release(Watch* watch)
{
    m_watches.erase(watch);
    if (watch->ev)
        event_free(watch->ev);
    evhttp_connection_free(watch->connection);
    if (watch->ownFd != -1)
        close(watch->ownFd);
    delete watch;
}
