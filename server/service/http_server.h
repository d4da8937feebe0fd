// The service's HTTP/JSON server: one libevent loop on the HTTP thread, requests routed by the
// pieces of their path, every reply sent through replyUpdateResult.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

struct evhttp_request;
struct evhttp;
struct evhttp_connection;
struct event_base;
struct event;
struct evbuffer;
struct evbuffer_cb_info;
struct bufferevent;
struct evconnlistener;

class HttpServer {
public:
    static HttpServer& instance();

    // Sets up the server and runs its loop on the calling thread: 0 after the loop ended,
    // -1 when set-up failed.
    int start(const char* ip, int port);
    // Ends the loop of start() from any thread (used by tests).
    void stop();

    static void httpCallback(evhttp_request* request, void* arg);

    // Group dispatchers
    static int updateFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int faultFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int protocolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int toolFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int controlFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);
    static int fileFunc(evhttp_request* request, void* arg, std::vector<std::string> vec);

    // Disk, partition and kernel
    static int updateFunc_diskCheck(evhttp_request* request, void* arg);
    static int updateFunc_checkKernelVersion(evhttp_request* request, void* arg);
    static int updateFunc_updateKernel(evhttp_request* request, void* arg);
    static int updateFunc_checkPartitionOccupancy(evhttp_request* request, void* arg);
    static int updateFunc_killAllProcess(evhttp_request* request, void* arg);

    // Version, tool status, log packing, network cards
    static int protocolFunc_getVersion(evhttp_request* request, void* arg);
    static int toolFunc_getStatus(evhttp_request* request, void* arg);
    static int toolFunc_compressLogs(evhttp_request* request, void* arg);
    static int controlFunc_NetworkCardMAC(evhttp_request* request, void* arg);

    // Fault check and repair
    static int faultFunc_check(evhttp_request* request, void* arg);
    static int faultFunc_repair(evhttp_request* request, void* arg);
    static int checkDNS(const std::string& control);
    static int checkMAC(const char* ethName);
    static int checkFiles(const std::string& control);
    static int repairDNS(const std::string& control);
    static int repairMAC(const std::string& macAddress);
    static int repairOverTurn(const std::string& mode);
    static int repairDefaultIp(const std::string& control);
    static int syncTime(const std::string& date, const std::string& time);
    static int repairConfigParam();

    // Saved joint positions
    static int fileFunc_savePos(evhttp_request* request, void* arg);

    // Update requests, status and information
    static int updateFunc_HalmAllFwAndXml(evhttp_request* request, void* arg);
    static int updateFunc_HalmSingleFwAndXml(evhttp_request* request, void* arg);
    // The rest of a start request, once no worker runs: its keys checked, the worker started.
    static int startWholeUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc);
    static int startSingleUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc);
    static int updateFunc_HalmAllStatus(evhttp_request* request, void* arg);
    static int updateFunc_singleStatus(evhttp_request* request, void* arg);
    static int updateFunc_getActualXmlVersion(evhttp_request* request, void* arg);
    static int updateFunc_getUSBContent(evhttp_request* request, void* arg);
    // The slave identities are read first, off the HTTP thread, once no update runs; a refusal or
    // failure is answered there, else the handler answers.
    static int readSlaveIdentities(evhttp_request* request, void* arg);

    // Reply builders
    static void packUpdateResult(const char* result, std::string& retStr);
    static void packSingleUpdateResult(const char* key, int value, std::string& retStr);
    static int packCheckFilesResult(std::string& retStr);
    static void packUpdateStatus(std::string& retStr);
    static void packActualXmlVersion(std::string& retStr);
    static void packUSBContent(std::string& retStr);
    static int getMAC(const char* ethName, std::string& ethMac);
    static int replyUpdateResult(evhttp_request* request, void* arg, int httpRetValue, std::string& httpRetContent);

    // Replies that must wait are sent later from the loop; the HTTP thread never waits.
    // work runs on a thread of its own (name, scheduling policy and priority given), then done
    // on the HTTP thread, where it sends the reply. Without a running loop both run here.
    void runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                         std::function<void()> done);
    // Work that runs programs or may wait long (the routes' commands and scripts, the slave
    // identity read, the USB listing) runs in turn: one at a time, in the order asked, each
    // through runInBackground. Work for a request whose client has left before its turn is
    // dropped (neither work nor done runs; the request is left unanswered).
    // Work given duringRun is kept apart from update runs (it changes what a run uses, or a run
    // changes what it works on): when a run goes on at its turn, duringRun is called instead (on
    // the HTTP thread) and the work is not begun.
    void runInTurn(evhttp_request* request, const char* name, int policy, int priority,
                   std::function<void()> work, std::function<void()> done,
                   std::function<void()> duringRun = nullptr);
    // True while work kept apart from update runs runs: a start waits for it, not for the work
    // that has not begun.
    bool apartWorkRunning() const { return m_turnRunning && m_runningApart; }
    // ready is called on the HTTP thread until it returns true: at once, then every 100 ms, after
    // each end of background work and before work kept apart from runs begins. Without a running
    // loop it is called here, every 100 ms. Meanwhile the request has not begun: at the bound of
    // connections its connection may be given up, and ready is not called any more.
    void whenReady(evhttp_request* request, std::function<bool()> ready);

    // Reads the POST body into m_reqContent; returns its length (0 for an empty body).
    size_t readPostBody(evhttp_request* request);
    // Leaves a request without a reply; its connection is released once the client closes or
    // resets it.
    void leaveUnanswered(evhttp_request* request);
    // True when the client of a request waiting for its reply has closed, reset or broken its
    // connection.
    static bool clientLeft(evhttp_request* request);

    char m_reqType[8];
    char m_reqContent[8192];

private:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    static void onStopSignal(int fd, short what, void* arg);

    // Connections: each gets a socket buffer of ours; a refusal of an over-long body by the
    // library is held back and its connection left unanswered. New connections are counted
    // before anything of them is read; one over the bounds is closed at once, or at the bound
    // of all takes the place of one from the address holding most. A request must arrive
    // whole within a bound from its first byte; while a reply waits to be sent, little more
    // is read.
    struct OpenConnection;
    static bufferevent* makeConnectionBuffer(event_base* base, void* arg);
    static void onAdmit(int fd, short what, void* arg);
    static void onConnectionClosed(evhttp_connection* connection, void* arg);
    void admit(bufferevent* bev);
    bool makeRoom(int heldByPeer, const char* address);
    static void onRequest(evhttp_request* request, void* arg);
    static void onRequestBytes(evbuffer* input, const evbuffer_cb_info* info, void* arg);
    static void onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg);
    static void onRequestTooSlow(int fd, short what, void* arg);
    void suppressRefusal(OpenConnection* conn);

    // Unanswered connections stay until the client ends them (close, reset or error), at most
    // the idle bound from the request whatever the client sends.
    struct PendingWatch;
    void watchUntilClientLeaves(evhttp_connection* connection, int fd, bool ownsFd);
    static void onClientActivity(int fd, short what, void* arg);
    void release(PendingWatch* watch);

    struct Job;
    struct Turn {
        evhttp_request* request;  // whose reply done sends; null for none
        std::string name;
        int policy;
        int priority;
        std::function<void()> work;
        std::function<void()> done;
        std::function<void()> duringRun;
    };
    struct Waiter {
        evhttp_request* request;
        std::function<bool()> ready;
    };
    void startNextTurn();
    // The connection's request has not begun (it waits for its turn or in whenReady), or has.
    void markBegun(evhttp_request* request, bool begun);
    // Forgets the turn and the wait of a connection given up before its request began.
    void forgetWaitingRequest(evhttp_connection* connection);
    static void onWake(int fd, short what, void* arg);
    static void onWaitTimer(int fd, short what, void* arg);
    void runWaiters();

    // Accept errors (no free descriptor): logged at most once a second, retried with back-off.
    static void onAcceptError(evconnlistener* listener, void* arg);
    static void onAcceptRetry(int fd, short what, void* arg);

    event_base* m_base = nullptr;
    evhttp* m_http = nullptr;
    event* m_stopEvent = nullptr;
    int m_stopPipe[2] = {-1, -1};
    std::set<PendingWatch*> m_pending;
    evconnlistener* m_listener = nullptr;
    event* m_acceptRetry = nullptr;
    int m_acceptDelayMs = 0;
    std::chrono::steady_clock::time_point m_lastAcceptLog{};

    int m_idleSeconds = 60;
    int m_requestSeconds = 30;
    event* m_admitEvent = nullptr;
    std::vector<bufferevent*> m_arrived;                  // accepted, not yet counted
    std::map<evhttp_connection*, OpenConnection*> m_open;  // counted connections
    std::map<uint32_t, int> m_openPerPeer;
    std::chrono::steady_clock::time_point m_lastRefusalLog{};
    std::chrono::steady_clock::time_point m_lastEvictionLog{};
    std::chrono::steady_clock::time_point m_lastSlowRequestLog{};
    size_t m_peakOpen = 0;                             // since memory was last given back

    std::vector<Waiter> m_waiters;
    bool m_runningWaiters = false;
    event* m_waitTimer = nullptr;
    std::set<Job*> m_jobs;
    std::deque<Turn> m_turns;  // waiting for the one that runs
    bool m_turnRunning = false;
    bool m_runningApart = false;  // the turn that runs is kept apart from update runs
    std::mutex m_finishedMutex;
    std::vector<Job*> m_finished;
    int m_wakePipe[2] = {-1, -1};
    event* m_wakeEvent = nullptr;
};

// Fixed text of the refusals by the entry and the group dispatchers.
constexpr const char* kBadRequestStatus = "{\"status\": \"bad request!\"}";
// Expected kernel identification of a V1 cabinet; the host name is the controller's.
constexpr const char* kKernelHostName = "velmo";
constexpr const char* kKernelIdent =
    "4.1.15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux";
