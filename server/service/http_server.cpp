#include "http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "general_tools.h"
#include "jungleLog.h"
#include "velmo_info.h"

namespace {

constexpr size_t kMaxPostBody = 8190;  // a longer body is never served
// The request line, and the header lines together, each at most this long (a target of 100 000
// characters is still read); the library refuses more with its own 400 and closes. It also
// bounds the number of headers (each takes at least a few bytes).
constexpr size_t kMaxHeaders = 128 * 1024;
constexpr int kAcceptRetryFirstMs = 10;
constexpr int kAcceptRetryMaxMs = 1000;
// A connection without traffic is closed after this long: longer than the desk's longest call
// (30 s). PRAXA_TEST_IDLE_SECONDS shortens it for tests; the controller never sets it.
constexpr int kIdleSeconds = 60;
// A request must arrive whole (headers and body) within this long from its first byte, whatever
// trickles in meanwhile. The desk gives up on every call within 30 s, so no request it still
// waits for is cut; a slow network needs a few seconds for the largest (8 KiB).
// PRAXA_TEST_REQUEST_SECONDS shortens it for tests; the controller never sets it.
constexpr int kRequestSeconds = 30;
// Open connections: the desk holds a few, so a peer gets this many and the newest beyond are
// refused; every loopback address counts as one peer (this controller's own users). At the
// bound of all, a connection from an address holding few takes the place of another.
constexpr size_t kMaxConnections = 512;
constexpr int kMaxConnectionsPerPeer = 64;
// While a reply waits to be sent (its client does not read), a connection reads at most this
// far ahead; the client's further requests wait in its own buffers.
constexpr size_t kReadAheadWhileReplying = 16 * 1024;
// After this many connections at once, their memory is given back once they are gone.
constexpr size_t kTrimAfterConnections = 64;
constexpr int kWaitTickMs = 100;

// A bound in seconds, shortened by the test setting `name` of the environment.
int boundSeconds(const char* name, int bound)
{
    const char* text = getenv(name);
    const int value = text ? atoi(text) : 0;
    return value > 0 && value < bound ? value : bound;
}

// True at most once a second per stamp: for log lines a peer can cause at will.
bool logNow(std::chrono::steady_clock::time_point& last)
{
    const auto now = std::chrono::steady_clock::now();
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

// The soft limit of open descriptors raised to the hard one: more clients before accept fails.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            LOGE("failed to raise the limit of open files: %s.", strerror(errno));
    }
}

// True when the client has closed, reset or broken the connection.
bool clientGone(int fd)
{
    pollfd p {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

int replyBadRequest(evhttp_request* request, void* arg)
{
    std::string text = kBadRequestStatus;
    HttpServer::replyUpdateResult(request, arg, 400, text);
    return 400;
}

bool isStatusPoll(const std::vector<std::string>& vec)
{
    return (vec.size() > 3 && vec[1] == "update" && vec[2] == "Halm" && vec[3] == "status") ||
           (vec.size() > 2 && vec[1] == "update" && vec[2] == "singleStatus");
}

}  // namespace

struct HttpServer::Job {
    std::function<void()> work;
    std::function<void()> done;
    std::thread thread;
};

struct HttpServer::PendingWatch {
    HttpServer* server;
    evhttp_connection* connection;
    event* ev;
    int ownFd;  // the socket taken from the connection, closed here; -1: the connection closes it
    std::chrono::steady_clock::time_point deadline;
};

struct HttpServer::OpenConnection {
    enum Phase {
        Reading,     // a request (or nothing yet): its clock runs from its first byte
        Handling,    // with the routes, its work begun; never closed by us meanwhile
        Waiting,     // with the routes, nothing of it begun: it waits for its turn or for a run
        Replying,    // the reply waits to be sent
        Unanswered,  // left without a reply (PendingWatch)
    };
    HttpServer* server;
    evhttp_connection* evcon;
    bufferevent* bev;
    uint32_t peer;
    char address[INET_ADDRSTRLEN];
    Phase phase = Reading;
    std::chrono::steady_clock::time_point since;  // accepted, or its last reply sent
    event* requestTimer = nullptr;
    evbuffer_cb_entry* inputWatch = nullptr;
    evbuffer_cb_entry* outputWatch = nullptr;
    PendingWatch* watch = nullptr;

    ~OpenConnection()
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

HttpServer::HttpServer()
{
    memset(m_reqType, 0, sizeof m_reqType);
    memset(m_reqContent, 0, sizeof m_reqContent);
}

HttpServer::~HttpServer()
{
    LOGE("evhttp has an error!\n");
}

HttpServer& HttpServer::instance()
{
    static HttpServer server;
    return server;
}

int HttpServer::start(const char* ip, int port)
{
    LOGI("<--- enter this function.");
    raiseDescriptorLimit();
    // The changelist folds the event changes of one loop turn into fewer epoll calls: half of
    // them per request, which pays for the log lines of the busiest routes.
    if (event_config* config = event_config_new()) {
        event_config_set_flag(config, EVENT_BASE_FLAG_EPOLL_USE_CHANGELIST);
        m_base = event_base_new_with_config(config);
        event_config_free(config);
    }
    if (!m_base) {
        LOGE("create event_base failed!");
        return -1;
    }
    m_http = evhttp_new(m_base);
    if (!m_http) {
        LOGE("create evhttp failed!");
        event_base_free(m_base);
        m_base = nullptr;
        return -1;
    }
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(m_http, ip, static_cast<uint16_t>(port));
    if (!bound) {
        LOGE("failed to bind socket, error code :%d, ip:%s, port:%d.", 1, ip, port);
        evhttp_free(m_http);
        event_base_free(m_base);
        m_http = nullptr;
        m_base = nullptr;
        return -1;
    }
    evhttp_set_gencb(m_http, onRequest, this);
    m_idleSeconds = boundSeconds("PRAXA_TEST_IDLE_SECONDS", kIdleSeconds);
    m_requestSeconds = boundSeconds("PRAXA_TEST_REQUEST_SECONDS", kRequestSeconds);
    evhttp_set_timeout(m_http, m_idleSeconds);
    m_admitEvent = event_new(m_base, -1, 0, onAdmit, this);
    m_waitTimer = evtimer_new(m_base, onWaitTimer, this);
    if (pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeEvent = event_new(m_base, m_wakePipe[0], EV_READ | EV_PERSIST, onWake, this);
        event_add(m_wakeEvent, nullptr);
    }
    LOGI("idle connections are closed after %d s, a request must arrive whole within %d s; at most %zu "
         "connections, %d from one address.",
         m_idleSeconds, m_requestSeconds, kMaxConnections, kMaxConnectionsPerPeer);
    // The library stops reading a body over the limit; its refusal is held back (no reply).
    evhttp_set_max_body_size(m_http, static_cast<ev_ssize_t>(kMaxPostBody));
    evhttp_set_max_headers_size(m_http, static_cast<ev_ssize_t>(kMaxHeaders));
    evhttp_set_bevcb(m_http, makeConnectionBuffer, this);
    m_listener = evhttp_bound_socket_get_listener(bound);
    evconnlistener_set_error_cb(m_listener, onAcceptError);
    m_acceptRetry = evtimer_new(m_base, onAcceptRetry, this);
    if (pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_stopEvent = event_new(m_base, m_stopPipe[0], EV_READ, onStopSignal, this);
        event_add(m_stopEvent, nullptr);
    }

    event_base_dispatch(m_base);

    // Work still running ends by its own bounds; its reply is not sent any more, and work
    // waiting for its turn does not run.
    m_waiters.clear();
    m_turns.clear();
    m_turnRunning = false;
    for (Job* job : m_jobs) {
        job->thread.join();
        delete job;
    }
    m_jobs.clear();
    m_finished.clear();
    for (event** ev : {&m_admitEvent, &m_waitTimer, &m_wakeEvent}) {
        if (*ev)
            event_free(*ev);
        *ev = nullptr;
    }
    for (int& fd : m_wakePipe) {
        if (fd != -1)
            close(fd);
        fd = -1;
    }
    m_arrived.clear();

    std::vector<int> takenSockets;
    for (PendingWatch* watch : m_pending) {
        event_free(watch->ev);
        if (watch->ownFd != -1)
            takenSockets.push_back(watch->ownFd);
        delete watch;
    }
    m_pending.clear();
    if (m_stopEvent) {
        event_free(m_stopEvent);
        m_stopEvent = nullptr;
    }
    for (int& fd : m_stopPipe) {
        if (fd != -1)
            close(fd);
        fd = -1;
    }
    if (m_acceptRetry) {
        event_free(m_acceptRetry);
        m_acceptRetry = nullptr;
    }
    m_listener = nullptr;
    evhttp_free(m_http);  // its connections are closed: their own state goes with them
    for (auto& entry : m_open) {
        entry.second->inputWatch = entry.second->outputWatch = nullptr;  // their buffers are gone
        delete entry.second;
    }
    m_open.clear();
    m_openPerPeer.clear();
    for (int fd : takenSockets)
        close(fd);
    event_base_free(m_base);
    m_http = nullptr;
    m_base = nullptr;
    return 0;
}

void HttpServer::stop()
{
    if (m_stopPipe[1] != -1) {
        char byte = 1;
        ssize_t n = write(m_stopPipe[1], &byte, 1);
        (void)n;
    }
}

void HttpServer::onStopSignal(int, short, void* arg)
{
    event_base_loopbreak(static_cast<HttpServer*>(arg)->m_base);
}

bufferevent* HttpServer::makeConnectionBuffer(event_base* base, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    self->m_acceptDelayMs = 0;  // accepting works again
    bufferevent* bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (bev) {
        // The library gives the buffer its socket after this call; it is counted in the same
        // turn of the loop, before anything can be read from it.
        self->m_arrived.push_back(bev);
        if (self->m_admitEvent)
            event_active(self->m_admitEvent, EV_TIMEOUT, 0);
    }
    return bev;
}

void HttpServer::onAdmit(int, short, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    std::vector<bufferevent*> arrived;
    arrived.swap(self->m_arrived);
    for (bufferevent* bev : arrived)
        self->admit(bev);
}

void HttpServer::admit(bufferevent* bev)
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
    OpenConnection* conn = new OpenConnection{this, evcon, bev, peer, {}, OpenConnection::Reading,
                                              std::chrono::steady_clock::now()};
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
bool HttpServer::makeRoom(int heldByPeer, const char* address)
{
    int most = 0;
    for (const auto& fromPeer : m_openPerPeer)
        most = std::max(most, fromPeer.second);
    if (heldByPeer + 1 >= most)
        return false;
    OpenConnection* oldest = nullptr;
    for (const auto& entry : m_open) {
        OpenConnection* conn = entry.second;
        if (conn->phase != OpenConnection::Handling && m_openPerPeer.at(conn->peer) == most &&
            (!oldest || conn->since < oldest->since))
            oldest = conn;
    }
    if (!oldest)
        return false;
    const bool waiting = oldest->phase == OpenConnection::Waiting;
    if (logNow(m_lastEvictionLog)) {
        const auto idle = std::chrono::steady_clock::now() - oldest->since;
        LOGW("closed the connection from %s longest without a reply (%lld s; %d open from there%s) to let one from "
             "%s in.",
             oldest->address, static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(idle).count()),
             most, waiting ? "; its request had not begun: dropped" : "", address);
    }
    if (waiting)
        forgetWaitingRequest(oldest->evcon);
    if (PendingWatch* watch = oldest->watch) {
        resetOnClose(watch->ownFd != -1 ? watch->ownFd : bufferevent_getfd(oldest->bev));
        release(watch);
    } else {
        resetOnClose(bufferevent_getfd(oldest->bev));
        evhttp_connection_free(oldest->evcon);
    }
    return true;
}

void HttpServer::onConnectionClosed(evhttp_connection* connection, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    auto it = self->m_open.find(connection);
    if (it == self->m_open.end())
        return;
    OpenConnection* conn = it->second;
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

// The library hands over a request that arrived whole: its clock stops.
void HttpServer::onRequest(evhttp_request* request, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    auto it = self->m_open.find(evhttp_request_get_connection(request));
    if (it != self->m_open.end()) {
        it->second->phase = OpenConnection::Handling;
        evtimer_del(it->second->requestTimer);
    }
    httpCallback(request, arg);
}

void HttpServer::onRequestBytes(evbuffer*, const evbuffer_cb_info* info, void* arg)
{
    OpenConnection* conn = static_cast<OpenConnection*>(arg);
    if (info->n_added && conn->phase == OpenConnection::Reading && !evtimer_pending(conn->requestTimer, nullptr)) {
        const timeval bound {conn->server->m_requestSeconds, 0};
        evtimer_add(conn->requestTimer, &bound);
    }
}

void HttpServer::onRequestTooSlow(int, short, void* arg)
{
    OpenConnection* conn = static_cast<OpenConnection*>(arg);
    HttpServer* self = conn->server;
    if (conn->phase != OpenConnection::Reading)
        return;
    if (logNow(self->m_lastSlowRequestLog))
        LOGW("closed a connection from %s: its request did not arrive whole within %d s.", conn->address,
             self->m_requestSeconds);
    evhttp_connection_free(conn->evcon);
}

void HttpServer::onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg)
{
    OpenConnection* conn = static_cast<OpenConnection*>(arg);
    const size_t left = info->orig_size + info->n_added - info->n_deleted;
    if (info->orig_size == 0 && left > 0) {
        // A reply starts in an empty buffer with its status line; the service never answers 413
        // itself, the library does for a body over the limit.
        char head[13];
        if (info->n_added >= sizeof head &&
            evbuffer_copyout(output, head, sizeof head) == static_cast<ev_ssize_t>(sizeof head) &&
            memcmp(head, "HTTP/1.", 7) == 0 && memcmp(head + 8, " 413 ", 5) == 0) {
            conn->server->suppressRefusal(conn);
            return;
        }
        // Until it is out, the client's next requests wait in its own buffers, not in ours.
        bufferevent_setwatermark(conn->bev, EV_READ, 0, kReadAheadWhileReplying);
        if (conn->phase == OpenConnection::Handling || conn->phase == OpenConnection::Waiting)
            conn->phase = OpenConnection::Replying;
    } else if (info->orig_size > 0 && left == 0) {
        bufferevent_setwatermark(conn->bev, EV_READ, 0, 0);
        if (conn->phase != OpenConnection::Replying)
            return;
        // The next request's clock starts with its first byte, which may be here already.
        conn->phase = OpenConnection::Reading;
        conn->since = std::chrono::steady_clock::now();
        if (evbuffer_get_length(bufferevent_get_input(conn->bev)) > 0) {
            const timeval bound {conn->server->m_requestSeconds, 0};
            evtimer_add(conn->requestTimer, &bound);
        }
    }
}

void HttpServer::suppressRefusal(OpenConnection* conn)
{
    const evutil_socket_t fd = bufferevent_getfd(conn->bev);
    if (fd < 0)
        return;
    LOGE("the size of the content is big than %d.", static_cast<int>(sizeof m_reqContent));
    // Without its socket the connection neither sends the refusal nor reads any further.
    bufferevent_setfd(conn->bev, -1);
    watchUntilClientLeaves(conn->evcon, fd, true);
}

void HttpServer::leaveUnanswered(evhttp_request* request)
{
    // libevent stops reading a connection while its request waits for a reply, so it would
    // never see the client leave and the connection would stay open for good.
    evhttp_connection* connection = evhttp_request_get_connection(request);
    if (!m_base || !connection)
        return;
    watchUntilClientLeaves(connection, bufferevent_getfd(evhttp_connection_get_bufferevent(connection)), false);
}

bool HttpServer::clientLeft(evhttp_request* request)
{
    evhttp_connection* connection = evhttp_request_get_connection(request);
    bufferevent* bev = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
    const evutil_socket_t fd = bev ? bufferevent_getfd(bev) : -1;
    return fd < 0 || clientGone(fd);
}

void HttpServer::watchUntilClientLeaves(evhttp_connection* connection, int fd, bool ownsFd)
{
    PendingWatch* watch = new PendingWatch{this, connection, nullptr, ownsFd ? fd : -1,
                                           std::chrono::steady_clock::now() + std::chrono::seconds(m_idleSeconds)};
    m_pending.insert(watch);
    auto open = m_open.find(connection);
    if (open != m_open.end()) {
        open->second->phase = OpenConnection::Unanswered;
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

void HttpServer::onClientActivity(int fd, short what, void* arg)
{
    PendingWatch* watch = static_cast<PendingWatch*>(arg);
    const auto left = watch->deadline - std::chrono::steady_clock::now();
    if ((what & (EV_CLOSED | EV_TIMEOUT)) || clientGone(fd) || left <= std::chrono::steady_clock::duration::zero()) {
        watch->server->release(watch);
        return;
    }
    // Traffic does not put the bound off.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    const timeval rest {static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    event_add(watch->ev, &rest);
}

void HttpServer::release(PendingWatch* watch)
{
    m_pending.erase(watch);
    if (watch->ev)
        event_free(watch->ev);
    evhttp_connection_free(watch->connection);
    if (watch->ownFd != -1)
        close(watch->ownFd);
    delete watch;
}

void HttpServer::onAcceptError(evconnlistener* listener, void*)
{
    const int err = EVUTIL_SOCKET_ERROR();
    HttpServer& self = instance();
    self.m_acceptDelayMs =
        self.m_acceptDelayMs ? std::min(self.m_acceptDelayMs * 2, kAcceptRetryMaxMs) : kAcceptRetryFirstMs;
    const auto now = std::chrono::steady_clock::now();
    if (now - self.m_lastAcceptLog >= std::chrono::seconds(1)) {
        self.m_lastAcceptLog = now;
        LOGE("failed to accept a connection: %s; trying again in %d ms.", strerror(err), self.m_acceptDelayMs);
    }
    if (!self.m_acceptRetry)
        return;
    // The waiting connection keeps the listener readable: stop listening until the retry.
    evconnlistener_disable(listener);
    const timeval delay {self.m_acceptDelayMs / 1000, (self.m_acceptDelayMs % 1000) * 1000};
    evtimer_add(self.m_acceptRetry, &delay);
}

void HttpServer::onAcceptRetry(int, short, void* arg)
{
    evconnlistener_enable(static_cast<HttpServer*>(arg)->m_listener);
}

void HttpServer::runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                                 std::function<void()> done)
{
    if (!m_base || m_wakePipe[1] == -1) {
        work();
        done();
        return;
    }
    Job* job = new Job{std::move(work), std::move(done), {}};
    const std::string threadName = name;
    try {
        job->thread = std::thread([this, job, threadName, policy, priority] {
            // Set here, before the work starts anything that would inherit the HTTP thread's.
            pthread_setname_np(pthread_self(), threadName.c_str());
            sched_param param {};
            param.sched_priority = priority;
            if (int rc = pthread_setschedparam(pthread_self(), policy, &param))
                LOGE("Failed to set Thread scheduling : %s.", strerror(rc));
            job->work();
            {
                std::lock_guard<std::mutex> lock(m_finishedMutex);
                m_finished.push_back(job);
            }
            const char byte = 1;
            ssize_t n = write(m_wakePipe[1], &byte, 1);  // a full pipe wakes the loop as well
            (void)n;
        });
    } catch (const std::system_error& e) {
        LOGE("failed to start the thread %s: %s", name, e.what());
        job->work();
        job->done();
        delete job;
        return;
    }
    m_jobs.insert(job);
}

void HttpServer::runInTurn(evhttp_request* request, const char* name, int policy, int priority,
                           std::function<void()> work, std::function<void()> done, std::function<void()> duringRun)
{
    m_turns.push_back(Turn{request, name, policy, priority, std::move(work), std::move(done), std::move(duringRun)});
    markBegun(request, false);
    if (!m_turnRunning)
        startNextTurn();
}

void HttpServer::startNextTurn()
{
    bool waitersAsked = false;
    for (;;) {
        // Nobody waits for the work of a client that has left: it is not begun.
        while (!m_turns.empty() && m_turns.front().request && clientLeft(m_turns.front().request)) {
            LOGW("the client of %s has left before its turn: the work is dropped.", m_turns.front().name.c_str());
            leaveUnanswered(m_turns.front().request);
            m_turns.pop_front();
        }
        if (m_turns.empty())
            return;
        if (m_turns.front().duringRun && !waitersAsked) {
            // A start that waits goes before work kept apart from runs that has not begun.
            waitersAsked = true;
            runWaiters();
            if (m_turnRunning)
                return;  // begun meanwhile
            continue;
        }
        Turn turn = std::move(m_turns.front());
        m_turns.pop_front();
        markBegun(turn.request, true);
        if (turn.duringRun && VelmoInfo::instance().m_IsExistUpdateThread) {
            // A start went before it: it is not begun while the run goes on.
            LOGW("an update is running: %s is not begun.", turn.name.c_str());
            turn.duringRun();
            continue;
        }
        m_turnRunning = true;
        m_runningApart = static_cast<bool>(turn.duringRun);
        std::function<void()> done = std::move(turn.done);
        runInBackground(turn.name.c_str(), turn.policy, turn.priority, std::move(turn.work), [this, done] {
            done();
            m_turnRunning = false;
            m_runningApart = false;
            // A start that waited goes before the work that has not begun.
            runWaiters();
            if (!m_turnRunning)
                startNextTurn();
        });
        return;
    }
}

void HttpServer::markBegun(evhttp_request* request, bool begun)
{
    evhttp_connection* connection = request ? evhttp_request_get_connection(request) : nullptr;
    auto open = connection ? m_open.find(connection) : m_open.end();
    if (open == m_open.end())
        return;
    OpenConnection* conn = open->second;
    if (begun && conn->phase == OpenConnection::Waiting)
        conn->phase = OpenConnection::Handling;
    else if (!begun && conn->phase == OpenConnection::Handling)
        conn->phase = OpenConnection::Waiting;
}

void HttpServer::forgetWaitingRequest(evhttp_connection* connection)
{
    auto of = [connection](evhttp_request* request) {
        return request && evhttp_request_get_connection(request) == connection;
    };
    for (auto it = m_turns.begin(); it != m_turns.end();)
        it = of(it->request) ? m_turns.erase(it) : it + 1;
    for (auto it = m_waiters.begin(); it != m_waiters.end();)
        it = of(it->request) ? m_waiters.erase(it) : it + 1;
}

void HttpServer::onWake(int fd, short, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    std::vector<Job*> finished;
    {
        std::lock_guard<std::mutex> lock(self->m_finishedMutex);
        finished.swap(self->m_finished);
    }
    for (Job* job : finished) {
        job->thread.join();  // it has done its work
        self->m_jobs.erase(job);
        job->done();
        delete job;
    }
    self->runWaiters();
}

void HttpServer::whenReady(evhttp_request* request, std::function<bool()> ready)
{
    if (!m_base || !m_waitTimer) {
        while (!ready())
            usleep(kWaitTickMs * 1000);
        return;
    }
    // Those that wait already come first.
    m_waiters.push_back(Waiter{request, std::move(ready)});
    markBegun(request, false);
    if (m_waiters.size() == 1 && !m_runningWaiters)
        runWaiters();
    if (!m_waiters.empty() && !evtimer_pending(m_waitTimer, nullptr)) {
        const timeval tick {0, kWaitTickMs * 1000};
        evtimer_add(m_waitTimer, &tick);
    }
}

void HttpServer::onWaitTimer(int, short, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    self->runWaiters();
    if (!self->m_waiters.empty()) {
        const timeval tick {0, kWaitTickMs * 1000};
        evtimer_add(self->m_waitTimer, &tick);
    }
}

void HttpServer::runWaiters()
{
    if (m_runningWaiters)
        return;
    m_runningWaiters = true;
    std::vector<Waiter> waiting;
    waiting.swap(m_waiters);
    std::vector<Waiter> kept;
    for (Waiter& waiter : waiting) {
        // What it does once ready (a reply, a start, a turn) has begun.
        markBegun(waiter.request, true);
        if (!waiter.ready()) {
            markBegun(waiter.request, false);
            kept.push_back(std::move(waiter));
        }
    }
    // Those that came meanwhile wait behind the older ones.
    for (Waiter& waiter : m_waiters)
        kept.push_back(std::move(waiter));
    m_waiters.swap(kept);
    m_runningWaiters = false;
}

void HttpServer::httpCallback(evhttp_request* request, void* arg)
{
    if (!arg) {
        LOGE("server is nullptr.");
        return;
    }
    HttpServer* self = static_cast<HttpServer*>(arg);
    const char* uri = evhttp_request_get_uri(request);
    std::vector<std::string> vec = GeneralTools::split(uri ? uri : "", '/');
    if (vec.size() <= 2) {
        LOGI("uri size is samll than 2.");
        replyBadRequest(request, arg);
        return;
    }

    memset(self->m_reqType, 0, sizeof self->m_reqType);
    const evhttp_cmd_type method = evhttp_request_get_command(request);
    if (method == EVHTTP_REQ_GET) {
        strcpy(self->m_reqType, "get");
    } else if (method == EVHTTP_REQ_POST) {
        strcpy(self->m_reqType, "post");
        evbuffer* input = evhttp_request_get_input_buffer(request);
        size_t length = evbuffer_get_length(input);
        if (length > kMaxPostBody) {
            LOGE("the size of the content is big than %d.", static_cast<int>(sizeof self->m_reqContent));
            self->leaveUnanswered(request);
            return;
        }
        evbuffer_copyout(input, self->m_reqContent, length);
        self->m_reqContent[length] = '\0';
        LOGI("the content of post is \n%s", self->m_reqContent);
    } else {
        replyBadRequest(request, arg);
        return;
    }

    // Status polls come every second during an update: log only every 60th of them.
    static unsigned int count = 0;
    if (isStatusPoll(vec)) {
        if (count % 60 == 0)
            LOGI("request : %s %s.", self->m_reqType, uri);
        ++count;
    } else {
        LOGI("request : %s %s.", self->m_reqType, uri);
    }

    const std::string& group = vec[1];
    const bool post = method == EVHTTP_REQ_POST;
    // A run's code stays while its worker exists; starting a worker resets it.
    if (post && !(group == "tool" && vec[2] == "compressLogs") && !VelmoInfo::instance().m_IsExistUpdateThread)
        g_ErrorCode = 0;

    if (group == "update")
        updateFunc(request, arg, vec);
    else if (group == "fault")
        faultFunc(request, arg, vec);
    else if (group == "protocol")
        protocolFunc(request, arg, vec);
    else if (group == "tool")
        toolFunc(request, arg, vec);
    else if (group == "control")
        controlFunc(request, arg, vec);
    else if (group == "file")
        fileFunc(request, arg, vec);
    else if (group == "getUpdateSequence")
        self->leaveUnanswered(request);  // accepted, never answered
    else
        replyBadRequest(request, arg);
}

int HttpServer::updateFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    const std::string& name = vec[2];
    if (name == "diskCheck")
        return updateFunc_diskCheck(request, arg);
    if (name == "checkKernelVersion")
        return updateFunc_checkKernelVersion(request, arg);
    if (name == "checkPartitionOccupancy")
        return updateFunc_checkPartitionOccupancy(request, arg);
    if (name == "killAllProcess")
        return updateFunc_killAllProcess(request, arg);
    if (name == "kernel")
        return updateFunc_updateKernel(request, arg);
    if (name == "Halm" && vec.size() > 3) {
        if (vec[3] == "fwAndXml")
            return updateFunc_HalmAllFwAndXml(request, arg);
        if (vec[3] == "singleFwAndXml")
            return updateFunc_HalmSingleFwAndXml(request, arg);
        if (vec[3] == "status")
            return updateFunc_HalmAllStatus(request, arg);
    }
    if (name == "Tesk400" || name == "KestaPro") {
        static_cast<HttpServer*>(arg)->leaveUnanswered(request);  // accepted, never answered
        return 0;
    }
    if (name == "singleStatus")
        return updateFunc_singleStatus(request, arg);
    if (name == "xmlVersion")
        return readSlaveIdentities(request, arg);
    if (name == "USBContent")
        return updateFunc_getUSBContent(request, arg);
    // Anything else, /update/Halm with a missing or unknown piece 3 included.
    std::string ret;
    packUpdateResult("bad request!", ret);
    replyUpdateResult(request, arg, 400, ret);
    return 400;
}

int HttpServer::faultFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    LOGI("<--- enter this function.");
    LOGI("vec[2] is %s.", vec[2].c_str());
    if (vec[2] == "check")
        return faultFunc_check(request, arg);
    if (vec[2] == "repair")
        return faultFunc_repair(request, arg);
    LOGE("bad request: %s\n", evhttp_request_get_uri(request));
    return replyBadRequest(request, arg);
}

int HttpServer::protocolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    if (vec[2] == "version")
        return protocolFunc_getVersion(request, arg);
    return replyBadRequest(request, arg);
}

int HttpServer::toolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    if (vec[2] == "status")
        return toolFunc_getStatus(request, arg);
    if (vec[2] == "compressLogs")
        return toolFunc_compressLogs(request, arg);
    return replyBadRequest(request, arg);
}

int HttpServer::controlFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    if (vec[2] == "networkCardMAC")
        return controlFunc_NetworkCardMAC(request, arg);
    return replyBadRequest(request, arg);
}

int HttpServer::fileFunc(evhttp_request* request, void* arg, std::vector<std::string> vec)
{
    LOGI("<--- enter this function.");
    if (vec[2] == "savepos")
        return fileFunc_savePos(request, arg);
    return replyBadRequest(request, arg);
}

size_t HttpServer::readPostBody(evhttp_request* request)
{
    memset(m_reqContent, 0, sizeof m_reqContent);
    int n = evbuffer_remove(evhttp_request_get_input_buffer(request), m_reqContent, sizeof m_reqContent - 1);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void HttpServer::packUpdateResult(const char* result, std::string& retStr)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.String(result ? result : "");
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
}

void HttpServer::packSingleUpdateResult(const char* key, int value, std::string& retStr)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key(key);
    writer.Int(value);
    writer.Key("errorCode");
    writer.Int(GeneralTools::getErrCode(static_cast<int>(g_ErrorCode.load())));
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
}

int HttpServer::packCheckFilesResult(std::string& retStr)
{
    const char* path = "/tmp/tUpdate/control/check_files_result.txt";
    std::ifstream in(path);
    if (!in.is_open()) {
        LOGE("failed to open the file:%s", path);
        return -1;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.String("error");
    writer.Key("missingFiles");
    writer.StartArray();
    std::string line;
    while (std::getline(in, line))
        writer.String(line.c_str(), static_cast<rapidjson::SizeType>(line.size()));
    writer.EndArray();
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
    LOGD("<---exit this function.%s", retStr.c_str());
    return 0;
}

int HttpServer::getMAC(const char* ethName, std::string& ethMac)
{
    if (!ethName) {
        LOGE("can't found %s.", "(null)");
        return -1;
    }
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        LOGE("failed to create socket.");
        perror("error sock");
        return -1;
    }
    struct ifreq req {};
    const bool fits = strlen(ethName) < IFNAMSIZ;
    if (fits)
        memcpy(req.ifr_name, ethName, strlen(ethName));
    if (!fits || ioctl(sock, SIOCGIFHWADDR, &req) < 0) {
        LOGE("failed to execute ioctl function.");
        perror("error ioctl");
        close(sock);
        return -1;
    }
    close(sock);
    const unsigned char* hw = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
    char mac[18];
    snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", hw[0], hw[1], hw[2], hw[3], hw[4], hw[5]);
    LOGI("get %s mac : %s.", ethName, mac);
    ethMac = mac;
    return 0;
}

int HttpServer::replyUpdateResult(evhttp_request* request, void* arg, int httpRetValue, std::string& httpRetContent)
{
    evbuffer* buffer = evbuffer_new();
    if (!buffer) {
        LOGE("create evbuffer failed!\n");
        return 500;
    }
    evbuffer_add(buffer, httpRetContent.data(), httpRetContent.size());
    evhttp_send_reply(request, httpRetValue, "OK", buffer);
    evbuffer_free(buffer);
    return 0;
}
