// The service's HTTP/JSON server: one libevent loop on the HTTP thread, requests routed by the
// pieces of their path to the group dispatchers and the route handlers (route_handlers.h), every
// reply sent through replyUpdateResult.
//
// Guarantees:
// - start() sets up the server on the address and port and runs its loop on the calling thread
//   until stop(); it returns 0 then, -1 when set-up failed (logged); it may be called again after.
// - Every request that arrives whole is routed by the first pieces of its path (httpCallback)
//   and answered once (by its handler or a dispatcher's refusal) or left unanswered, never
//   twice. A POST body over 8190 bytes is never served nor answered (the library's 413 is held
//   back by the connection table).
// - The update error code is cleared by a POST only when it begins what it asks, in one place
//   (requestBegins), unless it packs the logs or an update worker exists: when its turn's work
//   begins (runInTurn, every route that runs a program or a repair), or when a route does at once
//   what it was asked (a stop, a V2 cabinet's kernel check or update) and says so. A start clears
//   it when its run begins (the worker's start). A POST no route takes, refused for its method or body, accepted and never
//   answered, or whose turn is refused, dropped or still waits, leaves the code as it is.
// - The HTTP thread never waits: work that runs programs or may wait long runs on threads of its
//   own, in turn (runInTurn, whenReady); its reply is sent later from the loop.
// - Connections are admitted, placed, bounded and freed as connection_table.h says (idle and
//   request bounds from PRAXA_TEST_IDLE_SECONDS and PRAXA_TEST_REQUEST_SECONDS when shorter); the
//   work of requests is served as work_queue.h says.
// - Failing accepts (no free descriptor) are logged at most once a second and retried with a
//   back-off of up to a second; the limit of open descriptors is raised to the hard one at start.
// - When the loop ends, the work still running is joined (it ends by its own bounds) and its
//   reply is not sent; work not begun does not run; every connection is freed once.
//
// Assumes: one server (instance()); start() on one thread at a time, and every call but stop()
// from that thread while its loop runs (work given to runInBackground and runInTurn runs on its
// own threads and touches no request); a handler answers only through replyUpdateResult or
// leaves the request unanswered, and a request handed to runInTurn or whenReady is answered only
// by what those call. m_reqType and m_reqContent hold the request being routed and are
// overwritten by the next.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "connection_table.h"
#include "route_handlers.h"
#include "work_queue.h"

struct evhttp_request;
struct evhttp;
struct event_base;
struct event;
struct bufferevent;
struct evconnlistener;

class HttpServer : public RouteHandlers {
public:
    static HttpServer& instance();

    // Sets up the server and runs its loop on the calling thread: 0 after the loop ended,
    // -1 when set-up failed.
    int start(const char* ip, int port);
    // Ends the loop of start() from any thread (the service itself never ends it; tests do).
    void stop();

    static void httpCallback(evhttp_request* request, void* arg);

    // Group dispatchers
    static int updateFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int faultFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int protocolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int toolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int controlFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int fileFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);

    // Reply builders shared by the routes
    static void packUpdateResult(const char* result, std::string& retStr);
    static void packSingleUpdateResult(const char* key, int value, std::string& retStr);
    static int packCheckFilesResult(std::string& retStr);
    static int getMAC(const char* ethName, std::string& ethMac);
    static int replyUpdateResult(evhttp_request* request, void* arg, int httpRetValue, std::string& httpRetContent);

    // Replies that must wait are sent later from the loop; the HTTP thread never waits. These
    // hand over to the work queue and the connection table (work_queue.h, connection_table.h).
    // work runs on a thread of its own (name, scheduling policy and priority given), then done
    // on the HTTP thread, where it sends the reply. Without a running loop both run here.
    void runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                         std::function<void()> done);
    // Work that runs programs or may wait long (the routes' commands and scripts, the slave
    // identity read, the USB listing) runs in turn, one at a time, each through runInBackground:
    // each address's work in the order it asked, the addresses taking turns; a request beyond
    // what an address may keep waiting is refused at once (work_queue.h). Work for a request whose
    // client has left before its turn is dropped (neither work nor done runs; the request is left
    // unanswered); telling that may send a half-closed client "100 Continue".
    // Work given duringRun is kept apart from update runs (it changes what a run uses, or a run
    // changes what it works on): when a run goes on at its turn, duringRun is called instead (on
    // the HTTP thread) and the work is not begun.
    void runInTurn(evhttp_request* request, const char* name, int policy, int priority,
                   std::function<void()> work, std::function<void()> done,
                   std::function<void()> duringRun = nullptr);
    // True while work kept apart from update runs runs: a start waits for it, not for the work
    // that has not begun.
    bool apartWorkRunning() const { return m_work.apartWorkRunning(); }
    // ready is called on the HTTP thread until it returns true: at once, then every 100 ms, after
    // each end of background work and before work kept apart from runs begins. Without a running
    // loop it is called here, every 100 ms. Meanwhile the request has not begun: at the bound of
    // connections its connection may be given up, and ready is not called any more.
    void whenReady(evhttp_request* request, std::function<bool()> ready);

    // The request begins what it asks (the work queue calls it as a turn's work begins; a route
    // that does what it was asked at once calls it before its reply): a POST other than the log
    // packing clears the update error code, unless an update worker exists.
    static void requestBegins(evhttp_request* request);

    // Reads the POST body into m_reqContent; returns its length (0 for an empty body).
    size_t readPostBody(evhttp_request* request);
    // Leaves a request without a reply: the connection table takes its connection from the
    // library and ends it once its client closes or resets it, at the latest the idle bound after.
    void leaveUnanswered(evhttp_request* request);
    // True when the client of a request waiting for its reply has closed, reset or broken its
    // connection, not when it only ended its sending; a half-closed HTTP/1.1 client may be sent
    // the interim reply "100 Continue" to tell (ConnectionTable::probeClientGone).
    static bool probeClientGone(evhttp_request* request);

    char m_reqType[8];
    char m_reqContent[8192];

private:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    static void onStopSignal(int fd, short what, void* arg);
    static bufferevent* onNewConnection(event_base* base, void* arg);
    // The library hands over a request that arrived whole.
    static void onRequest(evhttp_request* request, void* arg);

    // Accept errors (no free descriptor): logged at most once a second, retried with back-off.
    static void onAcceptError(evconnlistener* listener, void* arg);
    static void onAcceptRetry(int fd, short what, void* arg);

    event_base* m_base = nullptr;
    evhttp* m_http = nullptr;
    event* m_stopEvent = nullptr;
    int m_stopPipe[2] = {-1, -1};
    evconnlistener* m_listener = nullptr;
    event* m_acceptRetry = nullptr;
    int m_acceptDelayMs = 0;
    std::chrono::steady_clock::time_point m_lastAcceptLog{};

    ConnectionTable m_connections;
    WorkQueue m_work{m_connections};
};

// Fixed text of the refusals by the entry and the group dispatchers.
constexpr const char* kBadRequestStatus = "{\"status\": \"bad request!\"}";
