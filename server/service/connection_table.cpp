#include "connection_table.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/http_struct.h>
#include <event2/keyvalq_struct.h>

#include "jungleLog.h"

namespace {

// How often a connection closed after its reply looks whether its socket has sent it all.
constexpr int kSentCheckMs = 100;
// After this many connections at once, their memory is given back once they are gone.
constexpr size_t kTrimAfterConnections = 64;
// The library refuses a body over its limit with 413; the service never answers so itself.
constexpr int kBodyBufferSize = 8192;

using Clock = std::chrono::steady_clock;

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

enum class PeerState { Open, HalfClosed, Gone };

// A half-closed client (it sent its end, as `nc -N` does) may still read; a reset or broken
// connection is gone. A client that closed its whole socket looks half-closed until something is
// sent to it: it answers that with a reset.
PeerState peerState(int fd)
{
    pollfd p {fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0)
        return PeerState::Open;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return PeerState::Gone;
    return p.revents & POLLRDHUP ? PeerState::HalfClosed : PeerState::Open;
}

// True when the client has closed its side, reset or broken the connection.
bool clientGone(int fd) { return peerState(fd) != PeerState::Open; }

// What an HTTP/1.1 server may send ahead of any reply (a client must read and skip it).
constexpr char kInterimReply[] = "HTTP/1.1 100 Continue\r\n\r\n";

int socketOf(evhttp_connection* connection)
{
    bufferevent* bev = connection ? evhttp_connection_get_bufferevent(connection) : nullptr;
    return bev ? bufferevent_getfd(bev) : -1;
}

// Follows the requests of a connection as their bytes arrive, before the library reads them, as
// the library will read them: the request line, the header lines, a body of Content-Length bytes
// or in chunks, the trailer of a chunked body. Says what the request being read costs, and when
// its head breaks a bound. A body the library may not read (Content-Length on a GET) is taken as
// one; a chunk size it cannot read (over 64 bytes) makes it count the lines after as header
// lines. Each request the library hands over starts it anew.
class HeadMeter {
public:
    enum class Verdict { Fine, TooManyFields, FieldTooLong };

    Verdict feed(const char* data, size_t size)
    {
        while (size > 0) {
            if (m_state == State::Body || m_state == State::ChunkData) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(m_left, size));
                m_cost += take;
                m_left -= take;
                data += take;
                size -= take;
                if (m_left == 0)
                    m_state = m_state == State::Body ? State::RequestLine : State::ChunkSize;
                continue;
            }
            const char* end = static_cast<const char*>(memchr(data, '\n', size));
            const size_t take = end ? static_cast<size_t>(end - data) + 1 : size;
            if (m_saved.size() < kSavedBytes)
                m_saved.append(data, std::min(take, kSavedBytes - m_saved.size()));
            m_lineBytes += take;
            m_cost += take * (m_state == State::RequestLine ? kRequestLineCopies : 1);
            data += take;
            size -= take;
            if (m_state != State::RequestLine && m_lineBytes > ConnectionTable::kMaxFieldBytes)
                return Verdict::FieldTooLong;
            if (end && !lineEnded())
                return Verdict::TooManyFields;
        }
        return Verdict::Fine;
    }

    size_t cost() const { return m_cost; }
    void reset() { *this = HeadMeter(); }

private:
    enum class State { RequestLine, Fields, Body, ChunkSize, ChunkData, Trailer };
    // The request line is kept three times: as read, as the target and in its parts.
    static constexpr size_t kRequestLineCopies = 3;
    // What the library keeps per header beside its text (the record and two allocations).
    static constexpr size_t kFieldRecordBytes = 128;
    // Enough of a line for the names and values that tell the body's framing.
    static constexpr size_t kSavedBytes = 64;

    // A whole line is in m_saved (its start); false when it breaks the bound of fields.
    bool lineEnded()
    {
        std::string line = m_saved;
        const bool whole = m_lineBytes == m_saved.size();
        m_saved.clear();
        m_lineBytes = 0;
        // A line ends with a line feed, after a carriage return or not.
        if (whole && !line.empty() && line.back() == '\n')
            line.pop_back();
        if (whole && !line.empty() && line.back() == '\r')
            line.pop_back();
        switch (m_state) {
        case State::RequestLine:
            m_fields = 0;
            m_chunked = false;
            m_length = 0;
            m_lengthSeen = m_encodingSeen = false;
            m_state = State::Fields;
            return true;
        case State::Fields:
        case State::Trailer:
            if (line.empty() && whole) {
                if (m_state == State::Trailer)
                    m_state = State::RequestLine;
                else if (m_chunked)
                    m_state = State::ChunkSize;
                else if (m_length > 0)
                    m_state = State::Body, m_left = m_length;
                else
                    m_state = State::RequestLine;
                return true;
            }
            m_cost += kFieldRecordBytes;
            if (m_state == State::Fields && whole)
                takeFraming(line);
            return ++m_fields <= ConnectionTable::kMaxHeadFields;
        case State::ChunkSize:
            if (line.empty() && whole)
                return true;  // the line end after a chunk's data
            {
                char* stop = nullptr;
                const long long size = whole ? strtoll(line.c_str(), &stop, 16) : -1;
                if (size < 0 || stop == line.c_str() || (*stop != '\0' && *stop != ' '))
                    m_state = State::RequestLine;  // the library gives the connection up
                else if (size == 0)
                    m_state = State::Trailer;
                else
                    m_state = State::ChunkData, m_left = static_cast<uint64_t>(size);
            }
            return true;
        case State::Body:
        case State::ChunkData:
            break;
        }
        return true;
    }

    // Content-Length and Transfer-Encoding, the first of each, as the library reads them.
    void takeFraming(const std::string& line)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line[0] == ' ' || line[0] == '\t')
            return;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(" \t") + 1);
        const std::string name = line.substr(0, colon);
        if (!m_encodingSeen && strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
            m_encodingSeen = true;
            m_chunked = strcasecmp(value.c_str(), "chunked") == 0;
        } else if (!m_lengthSeen && strcasecmp(name.c_str(), "Content-Length") == 0) {
            m_lengthSeen = true;
            char* stop = nullptr;
            const long long length = strtoll(value.c_str(), &stop, 10);
            m_length = length > 0 && stop && *stop == '\0' ? static_cast<uint64_t>(length) : 0;
        }
    }

    State m_state = State::RequestLine;
    std::string m_saved;     // the start of the line being read
    size_t m_lineBytes = 0;  // of the line being read
    int m_fields = 0;        // header and trailer lines of the request
    bool m_chunked = false;
    bool m_lengthSeen = false;
    bool m_encodingSeen = false;
    uint64_t m_length = 0;
    uint64_t m_left = 0;  // of the body or chunk
    size_t m_cost = 0;
};

// The same length: the same text, or the same number written otherwise ("27" and "027").
bool sameLength(const char* a, const char* b)
{
    if (strcmp(a, b) == 0)
        return true;
    auto number = [](const char* text, unsigned long long& value) {
        if (!*text || strspn(text, "0123456789") != strlen(text))
            return false;
        errno = 0;
        value = strtoull(text, nullptr, 10);
        return errno == 0;
    };
    unsigned long long x = 0, y = 0;
    return number(a, x) && number(b, y) && x == y;
}

// Why the standard refuses a request's head (its status then in `status`); null when it does not.
// The library takes a blank before a field's colon into the field's name, and the first of
// several Content-Length fields.
const char* headFault(const evhttp_request* request, int& status)
{
    if (request->major != 1 || (request->minor != 0 && request->minor != 1)) {
        status = 505;
        return "its HTTP version is not 1.0 or 1.1";
    }
    status = 400;
    const char* length = nullptr;
    const evkeyvalq* headers = request->input_headers;
    for (const evkeyval* field = headers ? headers->tqh_first : nullptr; field; field = field->next.tqe_next) {
        if (strpbrk(field->key, " \t"))
            return "a blank stands between a field's name and its colon";
        if (strcasecmp(field->key, "Content-Length") != 0)
            continue;
        if (length && !sameLength(length, field->value))
            return "its Content-Length fields differ";
        length = field->value;
    }
    return nullptr;
}

}  // namespace

struct ConnectionTable::Connection {
    ConnectionTable* table = nullptr;
    evhttp_connection* evcon = nullptr;
    bufferevent* bev = nullptr;
    uint32_t peer = 0;
    char address[INET_ADDRSTRLEN] = {};
    Phase phase = Phase::Reading;
    Clock::time_point lastActive;  // accepted, its last request arrived, its work ended or its last reply sent
    Clock::time_point lastSent;    // a byte of its reply last went out (to its socket or from there)
    int queued = 0;                // the bytes its socket held for its client when last looked at
    size_t written = 0;            // the bytes handed to its socket for its client
    // The rate its client takes what is sent at, judged from rateFrom (what it had taken then) on;
    // rateNext starts the next window.
    Clock::time_point rateFrom, rateNext;
    size_t takenAtFrom = 0, takenAtNext = 0;
    event* requestTimer = nullptr;
    event* closeEvent = nullptr;  // made active to close it from the loop
    event* takeEvent = nullptr;   // made active to take it from the library once the library has returned
    event* endWatch = nullptr;    // while its request waits: the client's end of sending
    event* leftWatch = nullptr;   // left unanswered: its client's end, and the bound of that
    Clock::time_point leftDeadline;
    bool http11 = false;          // its request is HTTP/1.1 or later
    bool asked = false;           // the interim reply has gone to it
    bool closeWhenSent = false;   // given up while a reply went out: closed after that reply
    const char* closing = nullptr;  // why it is being closed
    HeadMeter meter;
    HeadMeter::Verdict broken = HeadMeter::Verdict::Fine;  // a bound its request head broke
    evbuffer_cb_entry* inputWatch = nullptr;
    evbuffer_cb_entry* outputWatch = nullptr;

    // Runs in the library's close callback, before the library empties and frees the buffers: no
    // callback or event of ours can see the connection after it.
    ~Connection()
    {
        if (inputWatch)
            evbuffer_remove_cb_entry(bufferevent_get_input(bev), inputWatch);
        if (outputWatch)
            evbuffer_remove_cb_entry(bufferevent_get_output(bev), outputWatch);
        for (event* ev : {requestTimer, closeEvent, takeEvent, endWatch, leftWatch})
            if (ev)
                event_free(ev);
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
}

void ConnectionTable::forgetAll()
{
    // The library's close callback has forgotten every connection it freed; a record left here
    // would be one it never told of: its buffers are gone, only its own events are freed.
    for (auto& entry : m_open) {
        entry.second->inputWatch = entry.second->outputWatch = nullptr;
        delete entry.second;
    }
    m_open.clear();
    m_openPerPeer.clear();
    m_peerActive.clear();
    m_headBytes = 0;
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
    const LogScope origin(LogOrigin::fromPeer(peer));  // also for the place taken for it
    auto fromPeer = m_openPerPeer.find(peer);
    const int open = fromPeer == m_openPerPeer.end() ? 0 : fromPeer->second;
    if (open >= kMaxConnectionsPerPeer || (m_open.size() >= kMaxConnections && !makeRoom(peer, open, address))) {
        if (logNow(m_lastRefusalLog))
            LOGW("refused a connection from %s: %d open from there, %zu in all.", address, open, m_open.size());
        resetOnClose(fd);
        evhttp_connection_free(evcon);
        return;
    }
    Connection* conn = new Connection;
    conn->table = this;
    conn->evcon = evcon;
    conn->bev = bev;
    conn->peer = peer;
    memcpy(conn->address, address, sizeof address);
    conn->lastActive = Clock::now();
    conn->requestTimer = evtimer_new(m_base, onRequestTooSlow, conn);
    conn->closeEvent = event_new(m_base, -1, 0, onCloseDue, conn);
    conn->takeEvent = event_new(m_base, -1, 0, onTakeDue, conn);
    conn->inputWatch = evbuffer_add_cb(bufferevent_get_input(bev), onRequestBytes, conn);
    conn->outputWatch = evbuffer_add_cb(bufferevent_get_output(bev), onReplyQueued, conn);
    if (!conn->requestTimer || !conn->closeEvent || !conn->takeEvent || !conn->inputWatch || !conn->outputWatch) {
        LOGE("no memory for a connection from %s.", address);
        delete conn;
        resetOnClose(fd);
        evhttp_connection_free(evcon);
        return;
    }
    // Replies its client has not taken wait in the library's buffer, which stops the reading of
    // requests behind them, not in a socket that the kernel sizes up to megabytes of replies.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    m_openPerPeer[peer] = open + 1;
    m_open[evcon] = conn;
    m_peakOpen = std::max(m_peakOpen, m_open.size());
    evhttp_connection_set_closecb(evcon, onConnectionClosed, this);
}

bool ConnectionTable::makeRoom(uint32_t peer, int heldByPeer, const char* address)
{
    const auto now = Clock::now();
    // Places go from addresses holding more to those holding fewer; between addresses holding as
    // many, from a connection idle since before the newcomer's address last asked.
    const auto active = m_peerActive.find(peer);
    auto mayGo = [&](const Connection* conn) {
        const int held = m_openPerPeer.at(conn->peer);
        return held > heldByPeer ||
               (held == heldByPeer && active != m_peerActive.end() && conn->lastActive < active->second);
    };
    // One being closed already or left unanswered goes first: nobody waits for it. Then, whatever
    // it waits for (nothing, its request's turn, a client that does not read its reply), the one
    // idle longest for what its address holds; the hold counts twice, so that one of the many
    // connections of an address holding many goes before that of an address holding one or two
    // which asked a few seconds ago. Never one at work, nor one whose reply goes out at a useful
    // rate from an address holding no more than its share: the places divided among the
    // addresses holding them, the newcomer's counted (when fewer than 128 addresses hold them
    // all, one holds more).
    auto weight = [&](const Connection* conn) {
        const long long idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - conn->lastActive).count();
        const long long held = m_openPerPeer.at(conn->peer);
        return (idle + 1) * held * held;
    };
    auto firstToGo = [](const Connection* conn) {
        return (conn->closing && !conn->closeWhenSent) || conn->phase == Phase::Unanswered;
    };
    // Ranked once, best to go first; then the first that is not sending its reply goes. (Looking
    // over all of them again after each one found sending costs the square of the places: with
    // every place taken and many replies going out, newcomers then kept the loop from accepting.)
    struct Candidate {
        Connection* conn;
        bool first;
        long long weight;
    };
    const size_t holding = m_openPerPeer.size() + (heldByPeer == 0 ? 1 : 0);
    const int share = std::max(static_cast<int>(kMaxConnections / std::max<size_t>(holding, 1)), kLeastShare);
    std::vector<Candidate> candidates;
    candidates.reserve(m_open.size());
    for (const auto& entry : m_open) {
        Connection* conn = entry.second;
        if (conn->phase == Phase::Handling || !mayGo(conn))
            continue;
        candidates.push_back({conn, firstToGo(conn), weight(conn)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.first != b.first)
            return a.first;
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.conn->lastActive < b.conn->lastActive;
    });
    Connection* victim = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.first || !keepsPlace(candidate.conn, now, share)) {
            victim = candidate.conn;
            break;
        }
    }
    if (!victim)
        return false;
    if (logNow(m_lastEvictionLog)) {
        const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - victim->lastActive).count();
        const int held = m_openPerPeer.at(victim->peer);
        const char* what = "";
        if (victim->phase == Phase::Waiting)
            what = "; its request had not begun: dropped";
        else if (!victim->closing && victim->phase != Phase::Unanswered && replyGoingOut(victim, now))
            what = held > share ? "; its reply went out, its address holding more than its share"
                                : "; its reply went out too slowly";
        LOGW("closed the connection from %s idle longest for what its address holds (%lld s; %d open from there%s) "
             "to let one from %s in.",
             victim->address, static_cast<long long>(idle), held, what, address);
    }
    end(victim, true);
    return true;
}

bool ConnectionTable::replyGoingOut(Connection* conn, Clock::time_point now)
{
    // What its socket still holds for its client (not yet sent, or not yet acknowledged) is part
    // of a reply as well: a reset would throw it away.
    int queued = 0;
    if (conn->phase == Phase::Reading && ioctl(bufferevent_getfd(conn->bev), SIOCOUTQ, &queued) == 0 &&
        queued != conn->queued) {
        if (queued < conn->queued)
            conn->lastSent = now;  // its client took some of it
        conn->queued = queued;
    }
    const bool sending = conn->phase == Phase::Replying || (conn->phase == Phase::Reading && conn->queued > 0);
    // A reply its client has taken nothing of for so long is not going out: its client does not read.
    return sending && now - conn->lastSent < std::chrono::seconds(stallSeconds());
}

bool ConnectionTable::keepsPlace(Connection* conn, Clock::time_point now, int share)
{
    return m_openPerPeer.at(conn->peer) <= share && replyGoingOut(conn, now) && takesUsefully(conn, now);
}

bool ConnectionTable::takesUsefully(Connection* conn, Clock::time_point now)
{
    const size_t taken = takenBy(conn);
    if (now - conn->rateNext >= std::chrono::seconds(kRateWindowSeconds)) {
        conn->rateFrom = conn->rateNext;
        conn->takenAtFrom = conn->takenAtNext;
        conn->rateNext = now;
        conn->takenAtNext = taken;
    }
    // Its first second is not judged: its client has had no time to take much.
    const long long judged = std::chrono::duration_cast<std::chrono::milliseconds>(now - conn->rateFrom).count();
    if (judged < 1000)
        return true;
    const unsigned long long since = taken - std::min(taken, conn->takenAtFrom);
    return since * 1000 >= kUsefulBytesPerSecond * static_cast<unsigned long long>(judged);
}

size_t ConnectionTable::takenBy(const Connection* conn)
{
    int queued = 0;
    if (ioctl(bufferevent_getfd(conn->bev), SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return conn->written - std::min(conn->written, static_cast<size_t>(queued));
}

int ConnectionTable::stallSeconds() const
{
    return std::min(kReplyStallSeconds, m_idleSeconds);
}

void ConnectionTable::end(Connection* conn, bool reset)
{
    if (reset)
        resetOnClose(bufferevent_getfd(conn->bev));
    evhttp_connection_free(conn->evcon);  // its close callback forgets it
}

void ConnectionTable::onConnectionClosed(evhttp_connection* connection, void* arg)
{
    ConnectionTable* self = static_cast<ConnectionTable*>(arg);
    auto it = self->m_open.find(connection);
    if (it == self->m_open.end())
        return;
    Connection* conn = it->second;
    // Whoever ends it (the table, the library's own bounds or refusals, the client, the server's
    // end), its request is forgotten where it was stored before the library frees it.
    if (conn->phase == Phase::Waiting && self->m_forget)
        self->m_forget(connection);
    self->forgetHead(conn);
    auto fromPeer = self->m_openPerPeer.find(conn->peer);
    if (fromPeer != self->m_openPerPeer.end() && --fromPeer->second <= 0) {
        self->m_openPerPeer.erase(fromPeer);
        self->m_peerActive.erase(conn->peer);
    }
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

void ConnectionTable::markActive(Connection* conn)
{
    conn->lastActive = Clock::now();
    m_peerActive[conn->peer] = conn->lastActive;
}

uint32_t ConnectionTable::peerOf(evhttp_request* request) const
{
    const Connection* conn = find(request);
    return conn ? conn->peer : 0;
}

void ConnectionTable::setPhase(Connection* conn, Phase phase)
{
    const Phase was = conn->phase;
    conn->phase = phase;
    // While its request waits, a client that ends its sending is asked at once whether it is still
    // there: the answer (a reset) has come by the time its turn does.
    const int features = m_base ? event_base_get_features(m_base) : 0;
    if (phase == Phase::Waiting && was != Phase::Waiting && conn->http11 && !conn->asked &&
        (features & EV_FEATURE_EARLY_CLOSE)) {
        if (!conn->endWatch)
            conn->endWatch = event_new(m_base, bufferevent_getfd(conn->bev), EV_CLOSED, onClientEnded, conn);
        if (conn->endWatch)
            event_add(conn->endWatch, nullptr);
    } else if (was == Phase::Waiting && phase != Phase::Waiting && conn->endWatch) {
        event_del(conn->endWatch);
    }
}

void ConnectionTable::onClientEnded(int fd, short, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    if (conn->phase == Phase::Waiting && peerState(fd) == PeerState::HalfClosed)
        conn->table->askIfThere(conn, fd);
}

bool ConnectionTable::askIfThere(Connection* conn, int fd)
{
    if (conn->asked || !conn->http11 || evbuffer_get_length(bufferevent_get_output(conn->bev)) > 0)
        return false;
    conn->asked = true;
    const ssize_t sent = send(fd, kInterimReply, sizeof kInterimReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0)
        conn->written += static_cast<size_t>(sent);
    return sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void ConnectionTable::requestArrived(evhttp_request* request)
{
    Connection* conn = find(request);
    if (!conn)
        return;
    conn->http11 = request->major > 1 || (request->major == 1 && request->minor >= 1);
    setPhase(conn, Phase::Handling);
    markActive(conn);
    evtimer_del(conn->requestTimer);
    // What is read already belongs to the next request; it is looked at once this one is answered.
    forgetHead(conn);
    conn->broken = HeadMeter::Verdict::Fine;
    measure(conn, bufferevent_get_input(conn->bev), 0);
    enforceHeadBounds(conn);
}

bool ConnectionTable::refuseHead(evhttp_request* request)
{
    int status = 0;
    const char* why = headFault(request, status);
    if (!why)
        return false;
    const Connection* conn = find(request);
    const LogScope origin(LogOrigin::fromPeer(conn ? conn->peer : 0));
    if (logNow(m_lastRefusedHeadLog))
        LOGW("refused a request from %s with %d: %s.", conn ? conn->address : "?", status, why);
    if (status == 505)
        request->major = 1, request->minor = 1;  // the reply's own version
    // With its connection closed after it: what follows the head is never read as a request.
    evhttp_send_error(request, status, nullptr);
    return true;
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

void ConnectionTable::onRequestBytes(evbuffer* input, const evbuffer_cb_info* info, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    if (!info->n_added)
        return;
    if (conn->closing || conn->phase == Phase::Unanswered) {
        evbuffer_drain(input, evbuffer_get_length(input));  // never read by the library
        return;
    }
    if (conn->phase == Phase::Reading && !evtimer_pending(conn->requestTimer, nullptr))
        self->startRequestClock(conn);
    const size_t length = evbuffer_get_length(input);
    self->measure(conn, input, length - std::min(length, info->n_added));
    self->enforceHeadBounds(conn);
}

void ConnectionTable::measure(Connection* conn, evbuffer* input, size_t from)
{
    const size_t length = evbuffer_get_length(input);
    while (from < length && conn->broken == HeadMeter::Verdict::Fine) {
        evbuffer_ptr at;
        if (evbuffer_ptr_set(input, &at, from, EVBUFFER_PTR_SET) != 0)
            return;
        evbuffer_iovec pieces[8];
        const int needed = evbuffer_peek(input, static_cast<ev_ssize_t>(length - from), &at, pieces, 8);
        if (needed <= 0)
            return;
        for (int i = 0; i < std::min(needed, 8) && from < length; ++i) {
            const size_t take = std::min(pieces[i].iov_len, length - from);
            const size_t before = conn->meter.cost();
            conn->broken = conn->meter.feed(static_cast<const char*>(pieces[i].iov_base), take);
            m_headBytes += conn->meter.cost() - before;
            from += take;
            if (conn->broken != HeadMeter::Verdict::Fine)
                return;
        }
    }
}

void ConnectionTable::enforceHeadBounds(Connection* conn)
{
    // Only what is being read or whose reply goes out is closed (that once its reply is out); a
    // request's work is not.
    auto closable = [](const Connection* c) {
        return !c->closing && (c->phase == Phase::Reading || c->phase == Phase::Replying);
    };
    if (conn->broken != HeadMeter::Verdict::Fine && closable(conn))
        giveUpHead(conn, conn->broken == HeadMeter::Verdict::TooManyFields ? "its request has too many header lines"
                                                                            : "a line of its request head is too long");
    while (m_headBytes > kHeadBudget) {
        Connection* costliest = nullptr;
        for (const auto& entry : m_open) {
            Connection* c = entry.second;
            if (closable(c) && c->meter.cost() > 0 && (!costliest || c->meter.cost() > costliest->meter.cost()))
                costliest = c;
        }
        if (!costliest)
            break;
        giveUpHead(costliest, "the requests being read hold too much in all, and its request most");
    }
}

void ConnectionTable::forgetHead(Connection* conn)
{
    m_headBytes -= std::min(m_headBytes, conn->meter.cost());
    conn->meter.reset();
}

void ConnectionTable::giveUpHead(Connection* conn, const char* why)
{
    const LogScope origin(LogOrigin::fromPeer(conn->peer));
    if (logNow(m_lastHeadLog))
        LOGW("closed a connection from %s: %s (%zu bytes of it held).", conn->address, why, conn->meter.cost());
    conn->closing = why;
    forgetHead(conn);
    evtimer_del(conn->requestTimer);
    // The library never reads what is left of it (what comes later is drained as it comes).
    evbuffer* input = bufferevent_get_input(conn->bev);
    evbuffer_drain(input, evbuffer_get_length(input));
    if (conn->phase == Phase::Replying || replyGoingOut(conn, Clock::now())) {
        // A reply goes out before it: the connection ends after that reply.
        conn->closeWhenSent = true;
        if (conn->phase != Phase::Replying)
            closeOnceSent(conn);
        return;
    }
    // On the loop's next round.
    bufferevent_disable(conn->bev, EV_READ);
    event_active(conn->closeEvent, EV_TIMEOUT, 0);
}

void ConnectionTable::closeOnceSent(Connection* conn)
{
    // Its end follows the reply in its socket; it is closed once its client has the reply (or has
    // taken nothing of it for the stall bound).
    shutdown(bufferevent_getfd(conn->bev), SHUT_WR);
    const timeval tick {0, kSentCheckMs * 1000};
    evtimer_add(conn->closeEvent, &tick);
}

void ConnectionTable::onCloseDue(int, short, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    if (conn->closeWhenSent && self->replyGoingOut(conn, Clock::now())) {
        const timeval tick {0, kSentCheckMs * 1000};
        evtimer_add(conn->closeEvent, &tick);
        return;
    }
    self->end(conn, true);
}

void ConnectionTable::onRequestTooSlow(int, short, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    if (conn->phase != Phase::Reading)
        return;
    const LogScope origin(LogOrigin::fromPeer(conn->peer));
    if (logNow(self->m_lastSlowRequestLog))
        LOGW("closed a connection from %s: its request did not arrive whole within %d s.", conn->address,
             self->m_requestSeconds);
    self->end(conn, false);
}

void ConnectionTable::onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    ConnectionTable* self = conn->table;
    if (conn->phase == Phase::Unanswered)
        return;  // what the library queued is never sent
    const size_t left = info->orig_size + info->n_added - info->n_deleted;
    if (info->n_deleted > 0) {
        conn->lastSent = Clock::now();
        conn->written += info->n_deleted;
    }
    if (info->orig_size == 0 && left > 0) {
        // A reply starts in an empty buffer with its status line; the service never answers 413
        // itself, the library does for a body over the limit.
        char head[13];
        if (info->n_added >= sizeof head &&
            evbuffer_copyout(output, head, sizeof head) == static_cast<ev_ssize_t>(sizeof head) &&
            memcmp(head, "HTTP/1.", 7) == 0 && memcmp(head + 8, " 413 ", 5) == 0) {
            const LogScope origin(LogOrigin::fromPeer(conn->peer));
            LOGE("the size of the content is big than %d.", kBodyBufferSize);
            self->holdUnanswered(conn);
            return;
        }
        // Until it is out, the client's next requests wait in its own buffers, not in ours.
        bufferevent_setwatermark(conn->bev, EV_READ, 0, kReadAheadWhileReplying);
        if (takenBy(conn) == conn->written) {
            // Its client has taken all that went before: its rate is judged from now on.
            conn->rateFrom = conn->rateNext = Clock::now();
            conn->takenAtFrom = conn->takenAtNext = conn->written;
        }
        if (conn->phase == Phase::Handling || conn->phase == Phase::Waiting) {
            // Its work has just ended: the time it took is no idle time of its client.
            self->markActive(conn);
            conn->lastSent = conn->lastActive;
            self->setPhase(conn, Phase::Replying);
            self->enforceHeadBounds(conn);
        }
    } else if (info->orig_size > 0 && left == 0) {
        bufferevent_setwatermark(conn->bev, EV_READ, 0, 0);
        if (conn->phase != Phase::Replying)
            return;
        // The next request's clock starts with its first byte, which may be here already.
        self->setPhase(conn, Phase::Reading);
        self->markActive(conn);
        conn->queued = 0;
        if (conn->closeWhenSent) {
            self->closeOnceSent(conn);  // a request after it was given up
            return;
        }
        if (evbuffer_get_length(bufferevent_get_input(conn->bev)) > 0)
            self->startRequestClock(conn);
        self->enforceHeadBounds(conn);
    }
}

void ConnectionTable::leaveUnanswered(evhttp_request* request)
{
    if (Connection* conn = m_base ? find(request) : nullptr)
        holdUnanswered(conn);
}

bool ConnectionTable::probeClientGone(evhttp_request* request)
{
    const int fd = socketOf(evhttp_request_get_connection(request));
    if (fd < 0)
        return true;
    const PeerState state = peerState(fd);
    if (state != PeerState::HalfClosed)
        return state == PeerState::Gone;
    // Half-closed or closed: an HTTP/1.1 client is asked; one that has closed answers with a reset
    // (at once over loopback, else by its turn when asked as it ended). An HTTP/1.0 client cannot be
    // asked: its reply goes out and finds it, or not.
    Connection* conn = find(request);
    return conn && (askIfThere(conn, fd) || peerState(fd) == PeerState::Gone);
}

void ConnectionTable::holdUnanswered(Connection* conn)
{
    if (conn->phase == Phase::Unanswered || conn->closing)
        return;
    forgetHead(conn);
    evtimer_del(conn->requestTimer);
    setPhase(conn, Phase::Unanswered);
    conn->leftDeadline = Clock::now() + std::chrono::seconds(m_idleSeconds);
    // Edge-triggered: what the client still sends stays unread without waking the loop again;
    // a reset is reported as readiness, not as a close, so every wake looks at the socket.
    // It is closed after the idle bound, whatever the client sends meanwhile.
    const int features = event_base_get_features(m_base);
    if ((features & EV_FEATURE_EARLY_CLOSE) && (features & EV_FEATURE_ET))
        conn->leftWatch = event_new(m_base, bufferevent_getfd(conn->bev), EV_READ | EV_CLOSED | EV_ET | EV_PERSIST,
                                    onClientActivity, conn);
    else
        conn->leftWatch = evtimer_new(m_base, onClientActivity, conn);  // its bound alone
    const timeval idle {m_idleSeconds, 0};
    if (!conn->leftWatch || event_add(conn->leftWatch, &idle) != 0) {
        LOGE("cannot watch a connection from %s left unanswered: it is closed.", conn->address);
        conn->closing = "it cannot be watched";
        event_active(conn->closeEvent, EV_TIMEOUT, 0);
        return;
    }
    // Called from within the library's handling of this connection: it is taken from the library
    // once that has returned, on this turn of the loop.
    event_active(conn->takeEvent, EV_TIMEOUT, 0);
}

void ConnectionTable::onTakeDue(int, short, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    // Nothing the library armed on it stays: no read or write of its own, no time-out that ends it
    // (its write time-out would free it under the table's watch). Only the table ends it now.
    bufferevent_disable(conn->bev, EV_READ | EV_WRITE);
    bufferevent_set_timeouts(conn->bev, nullptr, nullptr);
    evbuffer* output = bufferevent_get_output(conn->bev);
    evbuffer_drain(output, evbuffer_get_length(output));  // a refusal held back is never sent
    if (clientGone(bufferevent_getfd(conn->bev)))
        conn->table->end(conn, false);
}

void ConnectionTable::onClientActivity(int, short what, void* arg)
{
    Connection* conn = static_cast<Connection*>(arg);
    const auto left = conn->leftDeadline - Clock::now();
    if ((what & (EV_CLOSED | EV_TIMEOUT)) || clientGone(bufferevent_getfd(conn->bev)) ||
        left <= Clock::duration::zero()) {
        conn->table->end(conn, false);
        return;
    }
    // Traffic does not put the bound off.
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    const timeval rest {static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
    event_add(conn->leftWatch, &rest);
}
