#include "http_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <event2/buffer.h>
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
// characters is still read); the library refuses more with its own 400 and closes. The number and
// length of header lines are bounded by the connection table, before the library reads them.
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

// A bound in seconds, shortened by the test setting `name` of the environment.
int boundSeconds(const char* name, int bound)
{
    const char* text = getenv(name);
    const int value = text ? atoi(text) : 0;
    return value > 0 && value < bound ? value : bound;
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

// The refusal of a request whose address has too many others waiting for their turn.
constexpr const char* kTooManyWaitingText =
    "too many requests of this address wait for their turn: nothing was done; try again once they are answered.";
// The refusal of a request that other addresses' work keeps from its turn.
constexpr const char* kBusyWithOthersText =
    "the controller is busy with the requests of other computers: nothing was done; try again in a few seconds.";

// A refused turn: {"result": text, "busy": why}, why being "address" (its own address holds its
// share of the waiting places) or "others" (the work of other addresses).
std::string busyRefusal(WorkQueue::Refusal why)
{
    const bool ofAddress = why == WorkQueue::Refusal::AddressFull;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.String(ofAddress ? kTooManyWaitingText : kBusyWithOthersText);
    writer.Key("busy");
    writer.String(ofAddress ? "address" : "others");
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

int replyBadRequest(evhttp_request* request, void* arg)
{
    std::string text = kBadRequestStatus;
    HttpServer::replyUpdateResult(request, arg, 400, text);
    return 400;
}

// The pieces of a request path the routes look at: the first four as split at each '/', the
// rest whole in a fifth (never looked at). A path of as many pieces as a request line holds
// would cost a string each, megabytes and tens of milliseconds of the HTTP thread.
constexpr size_t kRoutedPieces = 4;

std::vector<std::string> routePieces(const std::string& uri)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from < uri.size() && pieces.size() < kRoutedPieces) {
        const size_t slash = uri.find('/', from);
        if (slash == std::string::npos)
            break;
        pieces.push_back(uri.substr(from, slash - from));
        from = slash + 1;
    }
    // As a line is read: the text after the last '/' is a piece when it is not empty.
    if (from < uri.size())
        pieces.push_back(uri.substr(from));
    return pieces;
}

bool isStatusPoll(const std::vector<std::string>& vec)
{
    return (vec.size() > 3 && vec[1] == "update" && vec[2] == "Halm" && vec[3] == "status") ||
           (vec.size() > 2 && vec[1] == "update" && vec[2] == "singleStatus");
}

}  // namespace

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
    const int idleSeconds = boundSeconds("PRAXA_TEST_IDLE_SECONDS", kIdleSeconds);
    const int requestSeconds = boundSeconds("PRAXA_TEST_REQUEST_SECONDS", kRequestSeconds);
    evhttp_set_timeout(m_http, idleSeconds);
    m_connections.start(m_base, idleSeconds, requestSeconds,
                        [this](evhttp_connection* connection) { m_work.forget(connection); });
    m_work.start(
        m_base, [] { return VelmoInfo::instance().m_IsExistUpdateThread.load(); },
        [this](evhttp_request* request, WorkQueue::Refusal why) {
            std::string text = busyRefusal(why);
            replyUpdateResult(request, this, 200, text);
        },
        requestBegins);
    LOGI("idle connections are closed after %d s, a request must arrive whole within %d s; at most %zu "
         "connections, %d from one address, %zu of its requests waiting for their turn (%zu of all, each "
         "at most %d ms behind others' work).",
         idleSeconds, requestSeconds, ConnectionTable::kMaxConnections, ConnectionTable::kMaxConnectionsPerPeer,
         WorkQueue::kMaxQueuedPerPeer, WorkQueue::kMaxQueued, WorkQueue::kMaxWaitBehindOthersMs);
    // The library stops reading a body over the limit; its refusal is held back (no reply).
    evhttp_set_max_body_size(m_http, static_cast<ev_ssize_t>(kMaxPostBody));
    evhttp_set_max_headers_size(m_http, static_cast<ev_ssize_t>(kMaxHeaders));
    evhttp_set_bevcb(m_http, onNewConnection, this);
    m_listener = evhttp_bound_socket_get_listener(bound);
    evconnlistener_set_error_cb(m_listener, onAcceptError);
    m_acceptRetry = evtimer_new(m_base, onAcceptRetry, this);
    if (pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_stopEvent = event_new(m_base, m_stopPipe[0], EV_READ, onStopSignal, this);
        event_add(m_stopEvent, nullptr);
    }

    {
        // What the loop serves, peers cause: its lines are rationed as theirs.
        const LogScope peers(LogOrigin::fromPeer(0));
        event_base_dispatch(m_base);
    }

    // Work still running ends by its own bounds; its reply is not sent any more, and work
    // waiting for its turn does not run.
    m_work.shutDown();
    m_connections.shutDown();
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
    m_connections.forgetAll();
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

bufferevent* HttpServer::onNewConnection(event_base* base, void* arg)
{
    HttpServer* self = static_cast<HttpServer*>(arg);
    self->m_acceptDelayMs = 0;  // accepting works again
    return self->m_connections.newConnectionBuffer(base);
}

void HttpServer::onRequest(evhttp_request* request, void* arg)
{
    static_cast<HttpServer*>(arg)->m_connections.requestArrived(request);
    httpCallback(request, arg);
}

void HttpServer::leaveUnanswered(evhttp_request* request)
{
    m_connections.leaveUnanswered(request);
}

bool HttpServer::probeClientGone(evhttp_request* request)
{
    return instance().m_connections.probeClientGone(request);
}

void HttpServer::onAcceptError(evconnlistener* listener, void*)
{
    const int err = EVUTIL_SOCKET_ERROR();
    HttpServer& self = instance();
    self.m_acceptDelayMs =
        self.m_acceptDelayMs ? std::min(self.m_acceptDelayMs * 2, kAcceptRetryMaxMs) : kAcceptRetryFirstMs;
    if (logNow(self.m_lastAcceptLog))
        LOGE("failed to accept a connection: %s; trying again in %d ms.", strerror(err), self.m_acceptDelayMs);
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

// The work a request starts logs as that request's peer, wherever and whenever it runs.
void HttpServer::runInBackground(const char* name, int policy, int priority, std::function<void()> work,
                                 std::function<void()> done)
{
    m_work.runInBackground(name, policy, priority, keepLogOrigin(std::move(work)), keepLogOrigin(std::move(done)));
}

void HttpServer::runInTurn(evhttp_request* request, const char* name, int policy, int priority,
                           std::function<void()> work, std::function<void()> done, std::function<void()> duringRun)
{
    m_work.runInTurn(request, name, policy, priority, keepLogOrigin(std::move(work)), keepLogOrigin(std::move(done)),
                     keepLogOrigin(std::move(duringRun)));
}

void HttpServer::whenReady(evhttp_request* request, std::function<bool()> ready)
{
    m_work.whenReady(request, keepLogOrigin(std::move(ready)));
}

void HttpServer::requestBegins(evhttp_request* request)
{
    if (!request || evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return;
    const char* uri = evhttp_request_get_uri(request);
    const std::vector<std::string> vec = routePieces(uri ? uri : "");
    if (vec.size() > 2 && vec[1] == "tool" && vec[2] == "compressLogs")
        return;
    // A run's code stays while its worker exists; the start of a worker clears it.
    if (!VelmoInfo::instance().m_IsExistUpdateThread)
        g_ErrorCode = 0;
}

void HttpServer::httpCallback(evhttp_request* request, void* arg)
{
    if (!arg) {
        LOGE("server is nullptr.");
        return;
    }
    HttpServer* self = static_cast<HttpServer*>(arg);
    // Every line of this request, and of the work it starts, is its peer's.
    const LogScope origin(LogOrigin::fromPeer(self->m_connections.peerOf(request)));
    const char* uri = evhttp_request_get_uri(request);
    std::vector<std::string> vec = routePieces(uri ? uri : "");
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
        // Indented: a body cannot pass for a line of the log's own (its line breaks are escaped).
        LOGI("the content of post is \n    %s", self->m_reqContent);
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

    // The update error code is cleared by a POST only once it begins what it asks (requestBegins).
    const std::string& group = vec[1];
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
        self->leaveUnanswered(request);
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
        static_cast<HttpServer*>(arg)->leaveUnanswered(request);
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
