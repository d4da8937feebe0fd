// The HTTP server's open connections, apart from the work their requests ask for: admission and
// places, the count per peer address, each connection's phase, the clock of a request that is
// arriving, what is read ahead while a reply waits, and connections left without a reply.
//
// Guarantees:
// - At most kMaxConnections connections are counted at once, kMaxConnectionsPerPeer from one
//   address (every loopback address counts as one). A connection over the bound of its address
//   is closed (reset) before anything of it is read. At the bound of all, a newcomer takes the
//   place of another connection of an address holding more than the newcomer's address does, or
//   as many but idle since before the newcomer's address last asked something, else it is
//   closed: one being closed already or left unanswered first; then, whatever it waits for
//   (nothing, a part of its request, its request's turn, a client that does not read its reply
//   or reads it too slowly), the one whose idle time
//   (since it was accepted, its last request arrived, its work ended or its last reply went out)
//   times the square of what its address holds is greatest. So a recently active connection of
//   an address holding few is worth most, more than one of many waiting requests of an address
//   holding many: a client that asks now and then, with a connection or two, gets in whatever
//   the spread and the waiting work of the others, and keeps its connection while it asks at
//   least as often as newcomers from fresh addresses fill every place (512 places against 500
//   silent newcomers a second: an idle second or so); else a new connection of its gets in.
// - A connection whose request's work has begun (Phase::Handling) is never closed here. Nor is one
//   whose reply goes out (queued, or in its socket not yet acknowledged, its client having taken
//   some of it within the last kReplyStallSeconds, at most the idle bound) while its client takes
//   it at a useful rate and its address holds no more than its share of the places:
//   - a useful rate: at least kUsefulBytesPerSecond (4 KiB a second: the USB listing of some
//     128 KiB within the 30 s the desk waits for a reply), over the time since its client last
//     had taken all that was sent on it, or over the last kRateWindowSeconds to twice that (the
//     window moves on as places are looked for); not judged in the first second;
//   - its share: kMaxConnections divided among the addresses holding places, the newcomer's
//     counted, at least kLeastShare (the desk holds a few). While fewer than 128 addresses hold
//     every place, one of them holds more than its share.
//   So clients that take their replies slowly (512 pipelining ones reading 1 KiB every 4 s), or
//   hold more than their share, keep no newcomer out. The work's end counts as its latest
//   activity. A reply its client takes nothing of for kReplyStallSeconds is not going out (a
//   connection to be closed after its reply waits no longer).
// - Every connection is freed once, whatever ends it first (a bound or refusal of the table's or
//   the library's, its client, a newcomer, the server's end): always through the library's free,
//   whose close callback forgets it here with every event of the table's on it. A connection the
//   table takes from the library (left unanswered, or a body over the limit whose refusal 413 is
//   held back and never sent) keeps nothing the library armed on it: no read, write or time-out
//   of the library's ends it; the table alone does, when its client leaves or at its bound.
// - A connection whose request waits (Phase::Waiting) is handed to the forget hook when it ends,
//   whoever ends it: whoever stored its request forgets it there and never touches it again.
// - A request must arrive whole within the request bound from its first byte, else its
//   connection is closed; a connection left unanswered is closed when its client ends it, at
//   the latest the idle bound after it was left, whatever its client sends.
// - While a reply waits to be sent, at most kReadAheadWhileReplying more bytes are read, and the
//   socket holds at most kSendBufferBytes (doubled by the kernel) of replies its client has not
//   taken: a client that pipelines requests and does not read has a few hundred answered ahead
//   at most, not the megabytes a socket's own sizing would take.
// - A request whose head the standard refuses gets that refusal before the library reads the
//   line that shows it (or the head's end), and its connection is closed after it: nothing that
//   follows is read as a request. 400: a version not written as HTTP/DIGIT.DIGIT, a field name
//   that is not a token (a blank before the colon, DEL, an 8-bit byte, none), a field line folded
//   onto the one before, a NUL in a field's value, an HTTP/1.1 request without a Host field or
//   with two, a Content-Length that is not a number of bytes a signed 64-bit count holds or
//   Content-Length fields of different values, a chunk size that is no such hexadecimal number;
//   505: a version other than HTTP/1.0 and 1.1. A refusal waits for the reply that goes out
//   before it. A chunk extension (";" and what follows it on a chunk-size line) is taken out of
//   the line before the library reads it: it is read and ignored.
// - A request head holds at most kMaxHeadFields header lines (trailer lines of a chunked body
//   count with them) of at most kMaxFieldBytes each; a connection whose head goes beyond is
//   closed before the library has read the lines beyond (one whose reply goes out meanwhile once
//   its client has the reply). The requests being read hold at most kHeadBudget in all (as they
//   cost the library: its copies of the request line, a record per header): beyond, the
//   connection being read whose request holds most is closed. The request line itself is bounded
//   by the library (evhttp_set_max_headers_size), as is the whole head.
// - A client counts as gone (probeClientGone) once it has reset, broken or closed its whole connection,
//   never while it only ended its sending (half-closed): it is still answered. To tell the two
//   apart, an HTTP/1.1 client that ends its sending while its request waits is sent the interim
//   reply "100 Continue" once, which a closed one answers with a reset.
// - A connection's phase is written only through setPhase (the routes' marks go through it).
//
// Assumes: every call comes from the HTTP thread; start() before the library accepts anything;
// shutDown() before the library's connections are freed (evhttp_free), forgetAll() after.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <netinet/in.h>

struct bufferevent;
struct event;
struct event_base;
struct evbuffer;
struct evbuffer_cb_info;
struct evhttp_connection;
struct evhttp_request;

class ConnectionTable {
public:
    // Open connections: the desk holds a few, so a peer gets this many and the newest beyond are
    // refused. At the bound of all, a newcomer may take the place of another connection.
    static constexpr size_t kMaxConnections = 512;
    static constexpr int kMaxConnectionsPerPeer = 64;
    // While a reply waits to be sent (its client does not read), a connection reads at most this
    // far ahead; the client's further requests wait in its own buffers.
    static constexpr size_t kReadAheadWhileReplying = 16 * 1024;
    // A request head: as web servers bound it, far more than any client of ours sends.
    static constexpr int kMaxHeadFields = 100;
    static constexpr size_t kMaxFieldBytes = 8 * 1024;
    // What the requests being read may hold in all: 512 desks' requests fit many times over.
    static constexpr size_t kHeadBudget = 4 * 1024 * 1024;
    // A reply its client has taken nothing of for this long (at most the idle bound) is not going
    // out any more: its place may be given up.
    static constexpr int kReplyStallSeconds = 10;
    // A reply going out keeps its place while its client takes at least this much of it a second
    // (judged over a window of one to two of these), and its address holds no more than its share
    // (at least kLeastShare places).
    static constexpr size_t kUsefulBytesPerSecond = 4 * 1024;
    static constexpr int kRateWindowSeconds = 5;
    static constexpr int kLeastShare = 4;
    // The send buffer of a connection's socket, as asked of the kernel (which doubles it).
    static constexpr int kSendBufferBytes = 16 * 1024;

    enum class Phase {
        Reading,     // a request (or nothing yet): its clock runs from its first byte
        Handling,    // with the routes, its work begun; never closed here meanwhile
        Waiting,     // with the routes, nothing of it begun: it waits for its turn or for a run
        Replying,    // the reply waits to be sent
        Unanswered,  // left without a reply
    };

    ConnectionTable() = default;
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // forget is called with every connection that ends while its request waits (see above).
    void start(event_base* base, int idleSeconds, int requestSeconds,
               std::function<void(evhttp_connection*)> forget);
    // Ends the admission of newcomers (the table's own event for them).
    void shutDown();
    // After the library has freed its connections: forgets every record left.
    void forgetAll();

    // The buffer of a new connection (for the library's evhttp_set_bevcb): the connection is
    // counted in the same turn of the loop, before anything can be read from it.
    bufferevent* newConnectionBuffer(event_base* base);
    // The library hands over a request that arrived whole: its clock stops, its work begins.
    void requestArrived(evhttp_request* request);

    // The request has not begun (it waits for its turn or in a wait), or has.
    void markWaiting(evhttp_request* request);
    void markBegun(evhttp_request* request);
    // The peer address a request counts against (every loopback address as one); 0 when unknown.
    uint32_t peerOf(evhttp_request* request) const;
    // Leaves a request without a reply; its connection is released once the client closes or
    // resets it.
    void leaveUnanswered(evhttp_request* request);
    // True when the client of a request waiting for its reply has reset, broken or closed its
    // connection; a client that only ended its sending (half-closed) is still there and reads.
    // Telling the two apart, a half-closed HTTP/1.1 client is sent the interim reply
    // "100 Continue" once (unless it was sent already, or a reply has begun).
    bool probeClientGone(evhttp_request* request);

    int idleSeconds() const { return m_idleSeconds; }
    int requestSeconds() const { return m_requestSeconds; }

private:
    struct Connection;

    static void onAdmit(int fd, short what, void* arg);
    static void onConnectionClosed(evhttp_connection* connection, void* arg);
    static void onRequestBytes(evbuffer* input, const evbuffer_cb_info* info, void* arg);
    static void onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg);
    static void onRequestTooSlow(int fd, short what, void* arg);
    static void onCloseDue(int fd, short what, void* arg);
    static void onTakeDue(int fd, short what, void* arg);
    static void onClientActivity(int fd, short what, void* arg);
    static void onClientEnded(int fd, short what, void* arg);

    void admit(bufferevent* bev);
    bool makeRoom(uint32_t peer, int heldByPeer, const char* address);
    // True while a reply of the connection goes out: in its buffer or its socket, its client taking
    // some of it within the last stallSeconds().
    bool replyGoingOut(Connection* conn, std::chrono::steady_clock::time_point now);
    // True while its reply goes out, its client takes it at a useful rate and its address holds no
    // more than `share` places: then it keeps its place.
    bool keepsPlace(Connection* conn, std::chrono::steady_clock::time_point now, int share);
    bool takesUsefully(Connection* conn, std::chrono::steady_clock::time_point now);
    // What its client has acknowledged of all that was sent on it.
    static size_t takenBy(const Connection* conn);
    int stallSeconds() const;
    // The one way the table ends a connection: the library frees it, and its close callback
    // (onConnectionClosed) forgets it, as when the library ends it itself. Never called while the
    // library handles that connection (from its callbacks): closeEvent ends it from the loop then.
    void end(Connection* conn, bool reset);
    // Its request arrived, or its reply went out.
    void markActive(Connection* conn);
    Connection* find(evhttp_request* request) const;
    void setPhase(Connection* conn, Phase phase);
    void startRequestClock(Connection* conn);
    // The bytes a connection has read, as its requests will cost; closes what breaks a bound.
    void measure(Connection* conn, evbuffer* input, size_t from);
    void enforceHeadBounds(Connection* conn);
    void forgetHead(Connection* conn);
    // Closes a connection whose request head broke a bound or was refused (status: sent to its
    // client first); one whose reply goes out meanwhile once its client has the reply.
    void giveUpHead(Connection* conn, const char* why, int status = 0);
    void closeOnceSent(Connection* conn);
    void sendRefusal(Connection* conn, int fd);
    // Takes the extension out of the chunk-size line that ends at lineEnd in input; returns where
    // the line now ends.
    size_t dropChunkExtension(Connection* conn, evbuffer* input, size_t lineEnd);
    // Takes the connection from the library: nothing of it is read or sent any more, and it is
    // ended once its client leaves, at the latest the idle bound after.
    void holdUnanswered(Connection* conn);
    // Sends the interim reply to a client that ended its sending; true when it has left.
    bool askIfThere(Connection* conn, int fd);

    event_base* m_base = nullptr;
    int m_idleSeconds = 60;
    int m_requestSeconds = 30;
    std::function<void(evhttp_connection*)> m_forget;
    event* m_admitEvent = nullptr;
    std::vector<bufferevent*> m_arrived;                // accepted, not yet counted
    std::map<evhttp_connection*, Connection*> m_open;  // counted connections
    std::map<uint32_t, int> m_openPerPeer;
    std::map<uint32_t, std::chrono::steady_clock::time_point> m_peerActive;  // its last request or reply
    size_t m_peakOpen = 0;                             // since memory was last given back
    size_t m_headBytes = 0;                            // what the requests being read cost
    std::chrono::steady_clock::time_point m_lastRefusalLog{};
    std::chrono::steady_clock::time_point m_lastEvictionLog{};
    std::chrono::steady_clock::time_point m_lastSlowRequestLog{};
    std::chrono::steady_clock::time_point m_lastHeadLog{};
    std::chrono::steady_clock::time_point m_lastRefusedHeadLog{};
};
