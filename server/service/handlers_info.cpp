// Protocol version, tool status, log packing and network-card routes.
#include <map>
#include <memory>
#include <sched.h>
#include <string>

#include <event2/http.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "route_helpers.h"
#include "velmo_info.h"

namespace {

constexpr const char* kLogArchive = "/PraxaServer/PraxaServerLogs.tar.gz";

// The version reply never changes once start-up has read the version.
std::string buildVersionReply()
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("toolVersion");
    writer.String(g_ToolVersion.c_str(), static_cast<rapidjson::SizeType>(g_ToolVersion.size()));
    writer.Key("pathInfo");
    writer.StartObject();
    writer.Key("slave");
    writer.String(kSlaveFolder);
    writer.Key("control");
    writer.String(kControlFolder);
    writer.Key("kernel");
    writer.String(kKernelFolder);
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Packs the service folder into the archive (on a thread of its own) and returns the reply text.
std::string packLogs()
{
    std::string out;
    GeneralTools::runCmdAndReturnRet(std::string("rm ") + kLogArchive + " -rf", out);
    out.clear();
    // The archive lies in the folder it packs: it leaves itself out, and tar's status 1 (a file,
    // such as the log, changed while it was read) still means a complete archive.
    const std::string cmd = std::string("tar -czvf ") + kLogArchive + " --exclude=./PraxaServerLogs.tar.gz -C " +
                            kServiceFolder + " .";
    int status = -1;
    int rc = GeneralTools::runCmdAndReturnRet(cmd, out, &status);
    if (rc == 0 || status == 1) {
        if (rc != 0)
            LOGW("files changed while they were packed; the archive is complete.");
        return "success";
    }
    return out;
}

}  // namespace

int HttpServer::protocolFunc_getVersion(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_GET)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    static const std::string reply = buildVersionReply();
    route::replyText(request, arg, 200, reply);
    static unsigned int calls = 0;
    if (calls++ % 100 == 0)
        LOGI("get version is %s.", reply.c_str());
    return 200;
}

int HttpServer::toolFunc_getStatus(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_GET)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    const char* reply = "{}";
    switch (VelmoInfo::instance().m_toolStatus.load()) {
    case kToolIdle: reply = "{\"status\":\"idle\"}"; break;
    case kToolAllUpdate: reply = "{\"status\":\"allUpdate\"}"; break;
    case kToolSingleUpdate: reply = "{\"status\":\"singleUpdate\"}"; break;
    default: break;
    }
    route::replyText(request, arg, 200, reply);
    LOGI("get status is %s.", reply);
    return 200;
}

int HttpServer::toolFunc_compressLogs(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    // Packing takes seconds: it runs on a thread of its own with normal scheduling, one archive
    // at a time in the order asked.
    static bool s_packing = false;
    HttpServer* server = static_cast<HttpServer*>(arg);
    server->whenReady([request, arg, server] {
        if (s_packing)
            return false;
        s_packing = true;
        auto reply = std::make_shared<std::string>();
        server->runInBackground(
            "compressLogs", SCHED_OTHER, 0, [reply] { *reply = packLogs(); },
            [request, arg, reply] {
                s_packing = false;
                route::replyResult(request, arg, 200, reply->c_str());
            });
        return true;
    });
    return 200;
}

int HttpServer::controlFunc_NetworkCardMAC(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_GET)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    std::map<std::string, std::string> macs;
    if (GeneralTools::getAllMAC(macs) != 0)
        return route::replyResult(request, arg, 500, "failed to read the network cards.");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const auto& entry : macs) {
        writer.StartObject();
        writer.Key("Name");
        writer.String(entry.first.c_str());
        writer.Key("MAC");
        writer.String(entry.second.c_str());
        writer.EndObject();
    }
    writer.EndArray();
    std::string reply(buffer.GetString(), buffer.GetSize());
    route::replyText(request, arg, 200, reply);
    LOGI("get mac is %s.", reply.c_str());
    return 200;
}
