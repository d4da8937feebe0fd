// The service's HTTP/JSON server: one libevent loop on the HTTP thread, requests routed by the
// pieces of their path, every reply sent through replyUpdateResult.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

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
    static int updateFunc_HalmAllStatus(evhttp_request* request, void* arg);
    static int updateFunc_singleStatus(evhttp_request* request, void* arg);
    static int updateFunc_getActualXmlVersion(evhttp_request* request, void* arg);
    static int updateFunc_getUSBContent(evhttp_request* request, void* arg);
    // The slave identities are read first; a refusal or failure is answered here. True when
    // the handler is to answer.
    static bool readSlaveIdentities(evhttp_request* request, void* arg);

    // Reply builders
    static void packUpdateResult(const char* result, std::string& retStr);
    static void packSingleUpdateResult(const char* key, int value, std::string& retStr);
    static int packCheckFilesResult(std::string& retStr);
    static void packUpdateStatus(std::string& retStr);
    static void packActualXmlVersion(std::string& retStr);
    static void packUSBContent(std::string& retStr);
    static int getMAC(const char* ethName, std::string& ethMac);
    static int replyUpdateResult(evhttp_request* request, void* arg, int httpRetValue, std::string& httpRetContent);

    // Reads the POST body into m_reqContent; returns its length (0 for an empty body).
    size_t readPostBody(evhttp_request* request);
    // Leaves a request without a reply; its connection is released once the client closes or
    // resets it.
    void leaveUnanswered(evhttp_request* request);

    char m_reqType[8];
    char m_reqContent[8192];

private:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    static void onStopSignal(int fd, short what, void* arg);

    // Connections: each gets a socket buffer of ours; a refusal of an over-long body by the
    // library is held back and its connection left unanswered.
    static bufferevent* makeConnectionBuffer(event_base* base, void* arg);
    static void onReplyQueued(evbuffer* output, const evbuffer_cb_info* info, void* arg);
    void suppressRefusal(bufferevent* bev);

    // Unanswered connections stay until the client ends them (close, reset or error).
    struct PendingWatch;
    void watchUntilClientLeaves(evhttp_connection* connection, int fd, bool ownsFd);
    static void onClientActivity(int fd, short what, void* arg);
    void release(PendingWatch* watch);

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
};

// Fixed text of the refusals by the entry and the group dispatchers.
constexpr const char* kBadRequestStatus = "{\"status\": \"bad request!\"}";
// Expected kernel identification of a V1 cabinet; the host name is the controller's.
constexpr const char* kKernelHostName = "velmo";
constexpr const char* kKernelIdent =
    "4.1.15-rt18 #7 SMP PREEMPT RT Sat Jul 16 11:46:31 HKT 2022 armv7l GNU/Linux";
