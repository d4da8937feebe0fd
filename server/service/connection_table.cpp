#include "connection_table.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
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
// (of the methods the library reads a body of) or in chunks, the trailer of a chunked body. Says
// what the request being read costs, when its head breaks a bound, and when the standard refuses
// the request (status() and why()): a version not written as "HTTP/" DIGIT "." DIGIT (400) or
// other than 1.0 and 1.1 (505); a field name that is not a token, a line folded onto the one
// before, a NUL in a value; an HTTP/1.1 request without Host or with two; a Content-Length that
// is not a number of bytes a 64-bit count holds, or Content-Length fields of different values; a
// chunk size that is no hexadecimal number of that kind (all 400). A chunk-size line with an
// extension is reported once it has ended (ChunkExtension, extensionLine() bytes long), for the
// extension to be taken out before the library reads the line, which cannot. Each request the
// library hands over starts it anew.
class HeadMeter {
public:
    // RefusedLater: a request behind the one the library reads next is refused; it is found
    // again once that one has been handed over.
    enum class Verdict { Fine, TooManyFields, FieldTooLong, Refused, RefusedLater, ChunkExtension };

    // Reads the bytes up to a verdict other than Fine (ChunkExtension: right after its line's
    // end); `used` says how many it read.
    Verdict feed(const char* data, size_t size, size_t& used)
    {
        used = 0;
        while (used < size) {
            const char* at = data + used;
            const size_t left = size - used;
            if (m_state == State::Body || m_state == State::ChunkData) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(m_left, left));
                m_cost += take;
                m_left -= take;
                used += take;
                if (m_left == 0)
                    m_state = m_state == State::Body ? State::RequestLine : State::ChunkSize;
                continue;
            }
            const char* end = static_cast<const char*>(memchr(at, '\n', left));
            const size_t take = end ? static_cast<size_t>(end - at) + 1 : left;
            if (m_saved.size() < kSavedBytes)
                m_saved.append(at, std::min(take, kSavedBytes - m_saved.size()));
            m_tail.append(at, take);
            if (m_tail.size() > kTailBytes)
                m_tail.erase(0, m_tail.size() - kTailBytes);
            if (m_state == State::Fields || m_state == State::Trailer)
                scanField(at, end ? take - 1 : take, end != nullptr);
            m_lineBytes += take;
            m_cost += take * (m_state == State::RequestLine ? kRequestLineCopies : 1);
            used += take;
            if (m_state != State::RequestLine && m_lineBytes > ConnectionTable::kMaxFieldBytes)
                return Verdict::FieldTooLong;
            if (m_status)
                return refused();
            if (end) {
                const Verdict verdict = lineEnded();
                if (verdict != Verdict::Fine)
                    return verdict;
            }
        }
        return Verdict::Fine;
    }

    size_t cost() const { return m_cost; }
    int status() const { return m_status; }
    const char* why() const { return m_why; }
    size_t extensionLine() const { return m_extensionLine; }
    void reset() { *this = HeadMeter(); }

private:
    enum class State { RequestLine, Fields, Body, ChunkSize, ChunkData, Trailer };
    enum class Part { Start, Name, Value };  // of a field line
    // The request line is kept three times: as read, as the target and in its parts.
    static constexpr size_t kRequestLineCopies = 3;
    // What the library keeps per header beside its text (the record and two allocations).
    static constexpr size_t kFieldRecordBytes = 128;
    // Enough of a line for the method, and for the names and values that tell the framing.
    static constexpr size_t kSavedBytes = 64;
    // Enough of the end of a line for the version of a request line.
    static constexpr size_t kTailBytes = 16;

    static bool isTokenByte(unsigned char c)
    {
        return c < 0x80 && (isalnum(c) || (c != '\0' && strchr("!#$%&'*+-.^_`|~", c)));
    }

    Verdict refuse(int status, const char* why)
    {
        if (!m_status)
            m_status = status, m_why = why;
        return refused();
    }

    Verdict refused() const { return m_requests <= 1 ? Verdict::Refused : Verdict::RefusedLater; }

    // The bytes of a field line read so far, its line feed left out (a carriage return right
    // before it ends the line too).
    void scanField(const char* data, size_t size, bool lineEnds)
    {
        if (m_crPending) {
            m_crPending = false;
            if (!(lineEnds && size == 0))
                judge('\r');
        }
        for (size_t i = 0; i < size && !m_status; ++i) {
            if (data[i] == '\r' && i + 1 == size) {
                m_crPending = !lineEnds;
                break;
            }
            judge(static_cast<unsigned char>(data[i]));
        }
    }

    void judge(unsigned char c)
    {
        switch (m_part) {
        case Part::Start:
            if (c == ' ' || c == '\t') {
                refuse(400, "a field line is folded onto the one before it");
                return;
            }
            m_part = Part::Name;
            [[fallthrough]];
        case Part::Name:
            if (c == ':') {
                if (!m_named)
                    refuse(400, "a field has no name");
                m_part = Part::Value;
            } else if (!isTokenByte(c)) {
                refuse(400, "a field's name holds a byte no name may hold");
            }
            m_named = true;
            return;
        case Part::Value:
            if (c == '\0')
                refuse(400, "a field's value holds a NUL");
            return;
        }
    }

    Verdict lineEnded()
    {
        std::string line = m_saved;
        std::string tail = m_tail;
        const bool whole = m_lineBytes == m_saved.size();
        const size_t lineBytes = m_lineBytes;
        const Part part = m_part;
        m_saved.clear();
        m_tail.clear();
        m_lineBytes = 0;
        m_part = Part::Start;
        m_named = false;
        // A line ends with a line feed, after a carriage return or not.
        for (std::string* text : {&line, &tail}) {
            if ((text == &tail || whole) && !text->empty() && text->back() == '\n')
                text->pop_back();
            if ((text == &tail || whole) && !text->empty() && text->back() == '\r')
                text->pop_back();
        }
        switch (m_state) {
        case State::RequestLine:
            ++m_requests;
            m_fields = 0;
            m_hosts = 0;
            m_chunked = false;
            m_length = 0;
            m_lengthSeen = m_encodingSeen = false;
            m_mayHaveBody = line.rfind("POST ", 0) == 0 || line.rfind("PUT ", 0) == 0 || line.rfind("PATCH ", 0) == 0;
            m_state = State::Fields;
            return versionRead(tail);
        case State::Fields:
        case State::Trailer:
            if (line.empty() && whole) {
                if (m_state == State::Trailer)
                    m_state = State::RequestLine;
                else if (m_http11 && m_hosts == 0)
                    return refuse(400, "an HTTP/1.1 request has no Host field");
                else if (!m_mayHaveBody)
                    m_state = State::RequestLine;
                else if (m_chunked)
                    m_state = State::ChunkSize;
                else if (m_length > 0)
                    m_state = State::Body, m_left = m_length;
                else
                    m_state = State::RequestLine;
                return Verdict::Fine;
            }
            m_cost += kFieldRecordBytes;
            if (part != Part::Value)
                return refuse(400, "a field line has no colon");
            if (m_state == State::Fields) {
                const Verdict verdict = takeFraming(line, whole);
                if (verdict != Verdict::Fine)
                    return verdict;
            }
            return ++m_fields <= ConnectionTable::kMaxHeadFields ? Verdict::Fine : Verdict::TooManyFields;
        case State::ChunkSize:
            if (line.empty() && whole)
                return Verdict::Fine;  // the line end after a chunk's data
            return chunkSizeRead(line, whole, lineBytes);
        case State::Body:
        case State::ChunkData:
            break;
        }
        return Verdict::Fine;
    }

    // The version at the end of a request line, as the standard writes it.
    Verdict versionRead(const std::string& tail)
    {
        const size_t blank = tail.rfind(' ');
        const std::string version = blank == std::string::npos ? std::string() : tail.substr(blank + 1);
        if (version.size() != 8 || version.compare(0, 5, "HTTP/") != 0 || !isdigit(static_cast<unsigned char>(version[5])) ||
            version[6] != '.' || !isdigit(static_cast<unsigned char>(version[7])))
            return refuse(400, "its HTTP version is not written as the standard writes one");
        if (version[5] != '1' || version[7] > '1')
            return refuse(505, "its HTTP version is not 1.0 or 1.1");
        m_http11 = version[7] == '1';
        return Verdict::Fine;
    }

    // A number of bytes: decimal or hexadecimal digits alone, within a signed 64-bit count.
    static bool count(const std::string& text, int base, uint64_t& value)
    {
        const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
        if (text.empty() || strspn(text.c_str(), digits) != text.size())
            return false;
        errno = 0;
        const unsigned long long number = strtoull(text.c_str(), nullptr, base);
        if (errno != 0 || number > static_cast<unsigned long long>(INT64_MAX))
            return false;
        value = number;
        return true;
    }

    // Host, Content-Length and Transfer-Encoding (the first, as the library reads it).
    Verdict takeFraming(const std::string& line, bool whole)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return Verdict::Fine;  // a name longer than any of these
        const std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (strcasecmp(name.c_str(), "Host") == 0) {
            if (++m_hosts > 1)
                return refuse(400, "it has two Host fields");
        } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
            if (!m_encodingSeen)
                m_chunked = strcasecmp(value.c_str(), "chunked") == 0;
            m_encodingSeen = true;
        } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            uint64_t length = 0;
            if (!whole || !count(value, 10, length))
                return refuse(400, "its Content-Length is not a number of bytes");
            if (m_lengthSeen && length != m_length)
                return refuse(400, "its Content-Length fields differ");
            m_lengthSeen = true;
            m_length = length;
        }
        return Verdict::Fine;
    }

    // A chunk size, an extension after it (";" and what follows, blanks before it) ignored.
    Verdict chunkSizeRead(std::string line, bool whole, size_t lineBytes)
    {
        const size_t extension = line.find(';');
        if (extension != std::string::npos) {
            line.erase(extension);
            line.erase(line.find_last_not_of(" \t") + 1);
        }
        uint64_t size = 0;
        if ((!whole && extension == std::string::npos) || !count(line, 16, size))
            return refuse(400, "a chunk size is no hexadecimal number of bytes");
        if (size == 0)
            m_state = State::Trailer;
        else
            m_state = State::ChunkData, m_left = size;
        if (extension == std::string::npos)
            return Verdict::Fine;
        m_extensionLine = lineBytes;
        return Verdict::ChunkExtension;
    }

    State m_state = State::RequestLine;
    Part m_part = Part::Start;
    bool m_named = false;       // the name of the field line being read has begun
    bool m_crPending = false;   // the piece read last ended with a carriage return
    std::string m_saved;        // the start of the line being read
    std::string m_tail;         // its end
    size_t m_lineBytes = 0;     // of the line being read
    int m_requests = 0;         // whose request line has been read
    int m_fields = 0;           // header and trailer lines of the request
    int m_hosts = 0;
    bool m_http11 = false;
    bool m_mayHaveBody = false;
    bool m_chunked = false;
    bool m_lengthSeen = false;
    bool m_encodingSeen = false;
    uint64_t m_length = 0;
    uint64_t m_left = 0;  // of the body or chunk
    size_t m_cost = 0;
    size_t m_extensionLine = 0;
    int m_status = 0;  // of the refusal, with its reason
    const char* m_why = nullptr;
};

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
    int refusal = 0;                // the status its client is sent before it is closed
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
    size_t length = evbuffer_get_length(input);
    while (from < length && conn->broken == HeadMeter::Verdict::Fine) {
        evbuffer_ptr at;
        if (evbuffer_ptr_set(input, &at, from, EVBUFFER_PTR_SET) != 0)
            return;
        evbuffer_iovec pieces[8];
        const int needed = evbuffer_peek(input, static_cast<ev_ssize_t>(length - from), &at, pieces, 8);
        if (needed <= 0)
            return;
        bool changed = false;  // the buffer: its pieces are looked at again
        for (int i = 0; i < std::min(needed, 8) && from < length && !changed; ++i) {
            const char* data = static_cast<const char*>(pieces[i].iov_base);
            size_t left = std::min(pieces[i].iov_len, length - from);
            while (left > 0) {
                const size_t before = conn->meter.cost();
                size_t used = 0;
                conn->broken = conn->meter.feed(data, left, used);
                m_headBytes += conn->meter.cost() - before;
                from += used;
                data += used;
                left -= used;
                if (conn->broken == HeadMeter::Verdict::ChunkExtension) {
                    conn->broken = HeadMeter::Verdict::Fine;
                    from = dropChunkExtension(conn, input, from);
                    length = evbuffer_get_length(input);
                    changed = true;
                    break;
                }
                if (conn->broken != HeadMeter::Verdict::Fine)
                    return;
            }
        }
    }
}

size_t ConnectionTable::dropChunkExtension(Connection* conn, evbuffer* input, size_t lineEnd)
{
    // The line is whole and not yet read by the library, which reads a chunk size's line whole.
    const size_t lineBytes = conn->meter.extensionLine();
    const size_t start = lineEnd - lineBytes;
    std::string line(lineBytes, '\0');
    evbuffer_ptr at;
    evbuffer* front = evbuffer_new();
    if (!front || evbuffer_ptr_set(input, &at, start, EVBUFFER_PTR_SET) != 0 ||
        evbuffer_copyout_from(input, &at, &line[0], lineBytes) != static_cast<ev_ssize_t>(lineBytes) ||
        line.find(';') == std::string::npos) {
        if (front)
            evbuffer_free(front);
        conn->broken = HeadMeter::Verdict::FieldTooLong;  // given up: the library cannot read it
        return lineEnd;
    }
    line.erase(line.find(';'));
    line.erase(line.find_last_not_of(" \t") + 1);
    line += "\r\n";
    // Put together again in front of the rest, which the table has read already.
    evbuffer_cb_clear_flags(input, conn->inputWatch, EVBUFFER_CB_ENABLED);
    const bool whole = evbuffer_remove_buffer(input, front, start) == static_cast<int>(start) &&
                       evbuffer_drain(input, lineBytes) == 0 && evbuffer_prepend(input, line.data(), line.size()) == 0 &&
                       evbuffer_prepend_buffer(input, front) == 0;
    evbuffer_cb_set_flags(input, conn->inputWatch, EVBUFFER_CB_ENABLED);
    evbuffer_free(front);
    if (!whole)
        conn->broken = HeadMeter::Verdict::FieldTooLong;  // what the library would read is cut: given up
    return start + line.size();
}

void ConnectionTable::enforceHeadBounds(Connection* conn)
{
    // Only what is being read or whose reply goes out is closed (that once its reply is out); a
    // request's work is not.
    auto closable = [](const Connection* c) {
        return !c->closing && (c->phase == Phase::Reading || c->phase == Phase::Replying);
    };
    if (conn->broken != HeadMeter::Verdict::Fine && closable(conn)) {
        switch (conn->broken) {
        case HeadMeter::Verdict::TooManyFields:
            giveUpHead(conn, "its request has too many header lines");
            break;
        case HeadMeter::Verdict::Refused:
            giveUpHead(conn, conn->meter.why(), conn->meter.status());
            break;
        case HeadMeter::Verdict::FieldTooLong:
            giveUpHead(conn, "a line of its request head is too long");
            break;
        default:
            break;
        }
    }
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

void ConnectionTable::giveUpHead(Connection* conn, const char* why, int status)
{
    const LogScope origin(LogOrigin::fromPeer(conn->peer));
    if (status && logNow(m_lastRefusedHeadLog))
        LOGW("refused a request from %s with %d: %s.", conn->address, status, why);
    else if (!status && logNow(m_lastHeadLog))
        LOGW("closed a connection from %s: %s (%zu bytes of it held).", conn->address, why, conn->meter.cost());
    conn->closing = why;
    conn->refusal = status;
    forgetHead(conn);
    evtimer_del(conn->requestTimer);
    // The library never reads what is left of it (what comes later is drained as it comes).
    evbuffer* input = bufferevent_get_input(conn->bev);
    evbuffer_drain(input, evbuffer_get_length(input));
    if (conn->phase == Phase::Replying || status || replyGoingOut(conn, Clock::now())) {
        // A reply goes out before it (the refusal is one): the connection ends after that reply.
        conn->closeWhenSent = true;
        if (status)
            bufferevent_disable(conn->bev, EV_READ);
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
    const int fd = bufferevent_getfd(conn->bev);
    if (conn->refusal)
        sendRefusal(conn, fd);
    // Its end follows the reply in its socket; it is closed once its client has the reply (or has
    // taken nothing of it for the stall bound).
    shutdown(fd, SHUT_WR);
    const timeval tick {0, kSentCheckMs * 1000};
    evtimer_add(conn->closeEvent, &tick);
}

void ConnectionTable::sendRefusal(Connection* conn, int fd)
{
    const int status = conn->refusal;
    conn->refusal = 0;
    const char* reason = status == 505 ? "HTTP Version Not Supported" : "Bad Request";
    char body[160];
    const int bodyBytes = snprintf(body, sizeof body, "<HTML><HEAD>\n<TITLE>%d %s</TITLE>\n</HEAD><BODY>\n<H1>%s</H1>\n</BODY></HTML>\n",
                                   status, reason, reason);
    char reply[400];
    const int bytes = snprintf(reply, sizeof reply,
                               "HTTP/1.1 %d %s\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s",
                               status, reason, bodyBytes, body);
    // Sent behind what its socket holds; the library's buffer holds nothing of it by now.
    const ssize_t sent = send(fd, reply, static_cast<size_t>(bytes), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        conn->written += static_cast<size_t>(sent);
        conn->lastSent = Clock::now();
    }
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
