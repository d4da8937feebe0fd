// Update routes: the whole and single start requests, the status polls, the slave identities
// and the USB listing.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <event2/http.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "route_helpers.h"
#include "velmo_foe.h"
#include "velmo_info.h"

namespace {

constexpr const char* kUsbFolderA = "/etc/usb/sda1/update";
constexpr const char* kUsbFolderB = "/etc/usb/sdb1/update";
// What one USB listing may cost: per stick at most this many names, this much of the reply and
// this many folder entries read (hidden ones too).
constexpr size_t kUsbNames = 1000;
constexpr size_t kUsbReplyBytes = 64 * 1024;
constexpr size_t kUsbEntriesRead = 10000;
// A request that needs the update machinery waits this long from its arrival: for a running
// worker, and a start for the routes' work kept apart from runs that runs. A start not begun by
// then is refused: the desk gives up on its reply after 6 s (16 s for a single start), and a run
// it no longer waits for must not begin.
constexpr std::chrono::seconds kUpdateWait(5);
constexpr const char* kRunningText = "the update thread is running.";
constexpr const char* kStoppedText = "a stop came before the update could begin: it was not started.";
constexpr const char* kBusyText = "the service was busy with other requests for 5 s: the update was not started.";

// Stop requests so far (HTTP thread only): a start that waits sees whether one came meanwhile.
unsigned int g_stopRequests = 0;

bool isGet(evhttp_request* request)
{
    return evhttp_request_get_command(request) == EVHTTP_REQ_GET;
}

// A missing or mistyped top-level key: logged, refused with 400, no URI line.
int refuseKey(evhttp_request* request, void* arg, const char* key)
{
    LOGE("the key - %s is error.", key);
    char text[128];
    snprintf(text, sizeof text, "request the key - %s is error.", key);
    std::string ret;
    HttpServer::packUpdateResult(text, ret);
    HttpServer::replyUpdateResult(request, arg, 400, ret);
    return 400;
}

// The same for a key inside "currentVersion".
int refuseVersionKey(evhttp_request* request, void* arg, const char* key)
{
    LOGE("the key - %s is error.", key);
    char text[128];
    snprintf(text, sizeof text, "the key - %s is error.", key);
    std::string ret;
    HttpServer::packUpdateResult(text, ret);
    HttpServer::replyUpdateResult(request, arg, 400, ret);
    return 400;
}

bool member(const rapidjson::Value& object, const char* key, std::string& value)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsString())
        return false;
    value.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// A file name of the slave folder: a string without NUL (the name is used as a C string, so
// only the part before a NUL would be).
bool fileMember(const rapidjson::Value& object, const char* key, std::string& value)
{
    return member(object, key, value) && value.find('\0') == std::string::npos;
}

bool hasVersionText(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Steps common to both start routes. Returns 0 when a start is to be checked further; any
// other value is the status of the reply already sent (the request is answered).
int beginUpdateRequest(evhttp_request* request, void* arg, rapidjson::Document& doc, bool single)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyResult(request, arg, 400, "bad request!");
    int rc = route::readJsonBody(request, arg, doc);
    if (rc != 0)
        return rc;
    if (!doc.IsObject())
        return route::replyResult(request, arg, 400, "bad request!");
    std::string operation;
    if (!member(doc, "operationType", operation))
        return refuseKey(request, arg, "operationType");
    if (single)
        LOGI("request update type is %s.", operation.c_str());
    else
        LOGI("request update status is %s.", operation.c_str());
    if (operation != "stop" && operation != "start")
        return route::replyResult(request, arg, 400, "the key-operation is error.");

    VelmoInfo& info = VelmoInfo::instance();
    if (operation == "stop") {
        // Every start still waiting is refused; none begins after this reply.
        ++g_stopRequests;
        info.setOperationType("stop");
        if (single) {
            std::lock_guard<std::mutex> lock(info.m_requestMutex);
            info.m_isSingleUpdateSlave = false;
        }
        HttpServer::requestBegins(request);
        return route::replyResult(request, arg, 200, "success");
    }
    return 0;
}

// How a wait for the update machinery ended.
enum class Waited { Ready, Left, Stopped, Busy, Running };

// Calls then on the HTTP thread (which serves other requests meanwhile) once no worker runs,
// and for a start once the routes' work kept apart from runs that runs (the identity read, a
// repair...) has ended too: what it changes must not meet a run. The routes' work that has not
// begun does not hold a start: it has changed nothing, and meets the run as work asked after the
// start would (work kept apart is refused at its turn). Sooner when the client has left or, for a
// start, a stop came; 5 s after the arrival when the worker or that work still runs.
void whenNoWorker(evhttp_request* request, void* arg, bool start, std::function<void(Waited)> then)
{
    HttpServer* server = static_cast<HttpServer*>(arg);
    const auto deadline = std::chrono::steady_clock::now() + kUpdateWait;
    const unsigned int stops = g_stopRequests;
    server->whenReady(request, [request, server, start, then, deadline, stops] {
        Waited waited = Waited::Ready;
        if (HttpServer::probeClientGone(request))
            waited = Waited::Left;
        else if (start && stops != g_stopRequests)
            waited = Waited::Stopped;
        else if (start && server->apartWorkRunning())
            waited = Waited::Busy;
        else if (VelmoInfo::instance().m_IsExistUpdateThread)
            waited = Waited::Running;
        if ((waited == Waited::Busy || waited == Waited::Running) && std::chrono::steady_clock::now() < deadline)
            return false;
        then(waited);
        return true;
    });
}

// A start goes on once no worker runs: `go` reads the rest of the request and starts the worker.
int startWhenIdle(evhttp_request* request, void* arg, std::function<void()> go)
{
    whenNoWorker(request, arg, true, [request, arg, go](Waited waited) {
        switch (waited) {
        case Waited::Ready:
            go();
            return;
        case Waited::Left:
            LOGW("the client of the start has left: the update is not started.");
            static_cast<HttpServer*>(arg)->leaveUnanswered(request);
            return;
        case Waited::Stopped:
            LOGI("a stop came while the start waited: the update is not started.");
            route::replyResult(request, arg, 200, kStoppedText);
            return;
        case Waited::Busy:
            LOGW("other requests' work that must not meet a run still runs: the update is not started.");
            route::replyResult(request, arg, 200, kBusyText);
            return;
        case Waited::Running:
            LOGI("the thread is runinng.");
            route::replyResult(request, arg, 200, kRunningText);
            return;
        }
    });
    return 200;
}

int startWorker(evhttp_request* request, void* arg, bool single)
{
    VelmoInfo& info = VelmoInfo::instance();
    if (info.createUpdateThd(single) == 0) {
        LOGI("success create update thread.");
        return route::replyResult(request, arg, 200, "success");
    }
    LOGI("failed to create update thread.");
    // A refusal for a reason of the machine or of the starter tells it.
    const std::string why = info.startRefusal();
    const std::string text = why.empty() ? "failed to create update thread." : "failed to create update thread: " + why + ".";
    return route::replyResult(request, arg, 200, text.c_str());
}

}  // namespace

int RouteHandlers::updateFunc_HalmAllFwAndXml(evhttp_request* request, void* arg)
{
    auto doc = std::make_shared<rapidjson::Document>();
    int rc = beginUpdateRequest(request, arg, *doc, false);
    if (rc != 0)
        return rc;
    return startWhenIdle(request, arg, [request, arg, doc] { startWholeUpdate(request, arg, *doc); });
}

int RouteHandlers::startWholeUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc)
{
    // Nothing is stored before the whole request has been found good.
    std::string cabVersion, controlVersion, cabType;
    if (!member(doc, "cabVersion", cabVersion))
        return refuseKey(request, arg, "cabVersion");
    if (cabVersion != "V1" && cabVersion != "V2")
        return route::replyResult(request, arg, 400, "the key-cabVersion is error.");
    LOGI("request cabVersion is %s.", cabVersion.c_str());
    if (!member(doc, "updateControlVersion", controlVersion))
        return refuseKey(request, arg, "updateControlVersion");
    LOGI("request controlVersion is %s.", controlVersion.c_str());
    if (!member(doc, "cabType", cabType))
        return refuseKey(request, arg, "cabType");
    if (cabType != "small" && cabType != "big" && cabType != "vrax" && cabType != "YELT")
        return route::replyResult(request, arg, 400, "the key-cabType is error.");
    LOGI("request cabType is %s.", cabType.c_str());

    auto current = doc.FindMember("currentVersion");
    if (current == doc.MemberEnd() || !current->value.IsObject()) {
        std::string ret;
        HttpServer::packUpdateResult("the key-currentVersion is error.", ret);
        HttpServer::replyUpdateResult(request, arg, 400, ret);
        return 400;
    }
    const rapidjson::Value& versions = current->value;
    std::map<std::string, std::string> versionMap;
    auto take = [&](const char* key) { return member(versions, key, versionMap[key]); };
    if (cabType == "big") {
        for (const char* key : {"safeio", "feedback"}) {
            if (!take(key))
                return refuseVersionKey(request, arg, key);
        }
    }
    if (!take("unio"))
        return refuseVersionKey(request, arg, "unio");
    if (cabType == "small")
        versionMap["tarnbox"] = versionMap["unio"];
    if ((cabType == "vrax" || cabType == "YELT") && !take("safeio"))
        return refuseVersionKey(request, arg, "safeio");
    for (const char* key : {"servo1", "servo2", "servo3", "servo4", "servo5", "servo6", "terminal", "control"}) {
        if (!take(key))
            return refuseVersionKey(request, arg, key);
    }
    // A 7-axis arm: J7's version comes as "servo7". PraxaDesk may send the key for a 6-axis arm
    // too (empty, or not a text): only a version text makes the run a 7-axis one.
    std::string servo7;
    const bool sevenAxis = member(versions, "servo7", servo7) && hasVersionText(servo7);
    if (sevenAxis)
        versionMap["servo7"] = servo7;

    VelmoInfo& info = VelmoInfo::instance();
    {
        std::lock_guard<std::mutex> lock(info.m_requestMutex);
        info.m_cabVersion = cabVersion;
        info.m_updateControlVersion = controlVersion;
        info.m_cabType = cabType;
        info.m_currentVersionMap = versionMap;
        info.m_sevenAxis = sevenAxis;
    }
    info.setOperationType("start");
    return startWorker(request, arg, false);
}

int RouteHandlers::updateFunc_HalmSingleFwAndXml(evhttp_request* request, void* arg)
{
    auto doc = std::make_shared<rapidjson::Document>();
    int rc = beginUpdateRequest(request, arg, *doc, true);
    if (rc != 0)
        return rc;
    return startWhenIdle(request, arg, [request, arg, doc] { startSingleUpdate(request, arg, *doc); });
}

int RouteHandlers::startSingleUpdate(evhttp_request* request, void* arg, const rapidjson::Document& doc)
{
    auto slaveMember = doc.FindMember("slaveId");
    if (slaveMember == doc.MemberEnd() || !slaveMember->value.IsInt())
        return refuseKey(request, arg, "slaveId");
    const int slaveId = slaveMember->value.GetInt();
    if (slaveId < 0 || slaveId > 9)
        return route::replyResult(request, arg, 200, "Slave id must be between 0 and 9.");

    VelmoInfo& info = VelmoInfo::instance();
    if (slaveId == 0) {
        std::string controlVersion;
        if (!member(doc, "updateControlVersion", controlVersion))
            return refuseKey(request, arg, "updateControlVersion");
        {
            std::lock_guard<std::mutex> lock(info.m_requestMutex);
            info.m_slaveid = 0;
            info.m_updateControlVersion = controlVersion;
            info.m_isSingleUpdateSlave = true;
        }
        info.setOperationType("start");
        return startWorker(request, arg, true);
    }

    std::string cabType, cabVersion, file, file2, file3, updateType;
    if (!member(doc, "cabType", cabType))
        return refuseKey(request, arg, "cabType");
    if (!member(doc, "cabVersion", cabVersion))
        return refuseKey(request, arg, "cabVersion");
    if (!fileMember(doc, "updateFile", file))
        return refuseKey(request, arg, "updateFile");
    if (cabVersion != "V1" && cabVersion != "V2")
        return route::replyResult(request, arg, 400, "the key-cabVersion is error.");
    if (cabVersion == "V2") {
        if (!fileMember(doc, "updateFile2", file2))
            return refuseKey(request, arg, "updateFile2");
        if (doc.HasMember("updateFile3") && !fileMember(doc, "updateFile3", file3))
            return refuseKey(request, arg, "updateFile3");
    }
    if (!member(doc, "updateType", updateType))
        return refuseKey(request, arg, "updateType");
    if (updateType != "xml" && updateType != "firmware")
        return route::replyResult(request, arg, 400, "the key-updateType is error.");
    bool fits = false;
    if (updateType == "xml") {
        fits = contains(file, "XML");
    } else {
        for (const std::string* name : {&file, &file2, &file3})
            fits = fits || (!name->empty() && contains(*name, "FOE"));
        fits = fits || contains(file, "SelaLite_") || contains(file, "WB_");
    }
    if (!fits)
        return route::replyResult(request, arg, 400, "the type and the file does't match.");
    LOGI("type:%s,file1:%s,file2:%s,file3:%s.", updateType.c_str(), file.c_str(), file2.c_str(), file3.c_str());

    {
        std::lock_guard<std::mutex> lock(info.m_requestMutex);
        info.m_slaveid = slaveId;
        info.m_cabType = cabType;
        info.m_cabVersion = cabVersion;
        info.m_updateFile = file;
        info.m_updateFile2 = file2;
        info.m_updateFile3 = file3;
        info.m_updateType = updateType;
        info.m_isSingleUpdateSlave = true;
    }
    info.setOperationType("start");
    return startWorker(request, arg, true);
}

void RouteHandlers::packUpdateStatus(std::string& retStr)
{
    VelmoInfo& info = VelmoInfo::instance();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("fwUpdateResult");
    writer.StartArray();
    for (int i = 0; i < info.fwSlotsShown(); ++i)
        writer.Int(info.m_fwUpdateStatus[i]);
    writer.EndArray();
    writer.Key("xmlUpdateResult");
    writer.StartArray();
    for (int i = 0; i < info.xmlSlotsShown(); ++i)
        writer.Int(info.m_xmlUpdateStatus[i]);
    writer.EndArray();
    writer.Key("errorCode");
    writer.Int(GeneralTools::getErrCode(static_cast<int>(g_ErrorCode.load())));
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
}

int RouteHandlers::updateFunc_HalmAllStatus(evhttp_request* request, void* arg)
{
    if (!isGet(request)) {
        std::string ret;
        HttpServer::packUpdateResult("bad request!", ret);
        HttpServer::replyUpdateResult(request, arg, 405, ret);
        return 405;
    }
    std::string ret;
    packUpdateStatus(ret);
    HttpServer::replyUpdateResult(request, arg, 200, ret);
    return 200;
}

int RouteHandlers::updateFunc_singleStatus(evhttp_request* request, void* arg)
{
    std::string ret;
    if (!isGet(request)) {
        HttpServer::packUpdateResult("bad request!", ret);
        HttpServer::replyUpdateResult(request, arg, 400, ret);
        return 400;
    }
    HttpServer::packSingleUpdateResult("result", VelmoInfo::instance().m_singleUpdateStatus, ret);
    HttpServer::replyUpdateResult(request, arg, 200, ret);
    return 200;
}

// Number as the identity texts show it: its first five lower-case hexadecimal digits, each
// followed by '.' but the fifth.
static std::string identityText(int value)
{
    char hex[16];
    snprintf(hex, sizeof hex, "%x", static_cast<unsigned int>(value));
    std::string text;
    for (size_t i = 0; i < 5 && hex[i]; ++i) {
        text.push_back(hex[i]);
        if (i < 4)
            text.push_back('.');
    }
    return text;
}

void RouteHandlers::packActualXmlVersion(std::string& retStr)
{
    VelmoInfo& info = VelmoInfo::instance();
    int count = std::min(info.m_actualSlaveCount.load(), kIdentitySlots);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("projectId");
    writer.StartArray();
    for (int i = 0; i < count; ++i)
        writer.String(identityText(info.m_xmlActualVersion[i].productid).c_str());
    writer.EndArray();
    writer.Key("version");
    writer.StartArray();
    for (int i = 0; i < count; ++i)
        writer.String(identityText(info.m_xmlActualVersion[i].version).c_str());
    writer.EndArray();
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
}

int RouteHandlers::readSlaveIdentities(evhttp_request* request, void* arg)
{
    // A wrong method is answered by the handler before anything is touched.
    if (!isGet(request))
        return updateFunc_getActualXmlVersion(request, arg);
    // The worker owns the EtherCAT master while it runs. The read takes seconds (the PLC runtime
    // is stopped first) and runs in turn with the routes' programs; no worker starts meanwhile.
    HttpServer* server = static_cast<HttpServer*>(arg);
    auto duringRun = [request, arg] {
        LOGW("an update is running, the slave identities are not read.");
        route::replyResult(request, arg, 200, "failed to read all xml.");
    };
    // Once no worker runs it takes its turn behind the programs asked for before it; a start
    // waits for it once it has begun, and a start that went first keeps it from beginning.
    whenNoWorker(request, arg, false, [request, arg, server, duringRun](Waited waited) {
        if (waited == Waited::Left) {
            LOGW("the client of the slave identity read has left: they are not read.");
            server->leaveUnanswered(request);
            return;
        }
        if (waited != Waited::Ready) {
            duringRun();
            return;
        }
        auto rc = std::make_shared<int>(-1);
        server->runInTurn(
            request, "identityRead", SCHED_FIFO, 10, [rc] { *rc = VelmoFoe::instance().readXmlFromEEProm("eth0"); },
            [request, arg, rc] {
                if (*rc != 0)
                    route::replyResult(request, arg, 200, "failed to read all xml.");
                else
                    updateFunc_getActualXmlVersion(request, arg);
            },
            duringRun);
    });
    return 200;
}

int RouteHandlers::updateFunc_getActualXmlVersion(evhttp_request* request, void* arg)
{
    LOGI("<--- enter this function.");
    if (!isGet(request))
        return route::replyResult(request, arg, 405, "bad request-1!");
    std::string ret;
    packActualXmlVersion(ret);
    HttpServer::replyUpdateResult(request, arg, 200, ret);
    return 200;
}

// Adds the names of folder's entries (not those beginning with ".") to the writer's open array,
// in the order the directory yields them, within the bounds of one USB listing.
static void writeUsbNames(const char* folder, rapidjson::Writer<rapidjson::StringBuffer>& writer,
                          const rapidjson::StringBuffer& buffer)
{
    LOGI("read %s as follows:", folder);
    struct stat st {};
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    DIR* dir = opendir(folder);
    if (!dir) {
        LOGE("failed to open the folder %s: %s", folder, strerror(errno));
        return;
    }
    const size_t start = buffer.GetSize();
    size_t names = 0, read = 0;
    bool whole = true;
    while (struct dirent* entry = readdir(dir)) {
        if (++read > kUsbEntriesRead || names == kUsbNames || buffer.GetSize() - start >= kUsbReplyBytes) {
            whole = false;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        LOGI("exist file:  %s.", entry->d_name);
        writer.String(entry->d_name, static_cast<rapidjson::SizeType>(strlen(entry->d_name)));
        ++names;
    }
    closedir(dir);
    if (!whole)
        LOGW("%s holds more than one listing takes: %zu names are listed.", folder, names);
}

void RouteHandlers::packUSBContent(std::string& retStr)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (auto folder : {std::make_pair("USB_a", kUsbFolderA), std::make_pair("USB_b", kUsbFolderB)}) {
        writer.Key(folder.first);
        writer.StartArray();
        writeUsbNames(folder.second, writer, buffer);
        writer.EndArray();
    }
    writer.EndObject();
    retStr.assign(buffer.GetString(), buffer.GetSize());
}

int RouteHandlers::updateFunc_getUSBContent(evhttp_request* request, void* arg)
{
    LOGI("<--- enter this function.");
    if (!isGet(request))
        return route::replyResult(request, arg, 405, "bad request-1!");
    // A stick may hold many entries: listed in turn, off the HTTP thread.
    return route::replyInTurn(request, arg, "usbListing", [] {
        route::Reply reply {200, std::string(), true};
        packUSBContent(reply.text);
        return reply;
    });
}
