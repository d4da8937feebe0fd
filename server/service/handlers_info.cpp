// Protocol version, tool status, log packing and network-card routes.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <event2/http.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "route_helpers.h"
#include "velmo_foe.h"
#include "velmo_info.h"

namespace {

constexpr const char* kLogArchive = "/PraxaServer/PraxaServerLogs.tar.gz";
constexpr const char* kLogArchiveName = "PraxaServerLogs.tar.gz";
constexpr const char* kLogArchiveTemp = "/PraxaServer/.PraxaServerLogs.tar.gz.XXXXXX";
// Frame captures go into the archive as the recorder keeps them: the newest, then the next
// newest while together they fit this bound.
constexpr long long kPackedCaptureBytes = 100LL << 20;
// Left free beside the archive for the service's log and run records.
constexpr long long kArchiveReserveBytes = 16LL << 20;
constexpr int kPackTimeoutMs = 15 * 60 * 1000;

bool isCapture(const std::string& name)
{
    return name.size() > 12 && name.compare(0, 7, "result_") == 0 && name.compare(name.size() - 5, 5, ".pcap") == 0;
}

// Bytes of the files below path (links not followed), as tar reads them.
long long treeBytes(const std::string& path, int depth = 0)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    long long bytes = 512;  // the entry's header
    if (S_ISREG(st.st_mode))
        return bytes + st.st_size;
    if (!S_ISDIR(st.st_mode) || depth > 32)
        return bytes;
    if (DIR* dir = opendir(path.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                bytes += treeBytes(path + "/" + e->d_name, depth + 1);
        }
        closedir(dir);
    }
    return bytes;
}

// Packs the service folder into the archive (on a thread of its own) and returns the reply
// text. Old captures beyond what the recorder keeps are left out; the archive is written under
// a temporary name, only where it leaves room for the service, and renamed when complete.
std::string packLogs()
{
    std::string out;
    GeneralTools::runCmdAndReturnRet(std::string("rm ") + kLogArchive + " -rf", out);

    struct Capture {
        std::string name;
        struct timespec mtime;
        long long bytes;
    };
    std::vector<std::string> members;
    std::vector<Capture> captures;
    long long bytes = 1024;
    if (DIR* dir = opendir(kServiceFolder)) {
        while (struct dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // What others left in the folder is not packed as the service's.
            if (name == "." || name == ".." || name == kLogArchiveName || name.rfind(".PraxaServerLogs.", 0) == 0 ||
                name.rfind(kForeignFolderPrefix, 0) == 0)
                continue;
            struct stat st {};
            if (isCapture(name) && lstat((kServiceFolder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                captures.push_back({name, st.st_mtim, static_cast<long long>(st.st_size)});
                continue;
            }
            members.push_back("./" + name);
            bytes += treeBytes(kServiceFolder + name);
        }
        closedir(dir);
    }
    std::sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec)
            return a.mtime.tv_sec > b.mtime.tv_sec;
        return a.mtime.tv_nsec != b.mtime.tv_nsec ? a.mtime.tv_nsec > b.mtime.tv_nsec : a.name > b.name;
    });
    long long captureBytes = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
        captureBytes += captures[i].bytes;
        if (i > 0 && captureBytes > kPackedCaptureBytes) {
            LOGI("the capture %s is left out of the log archive.", captures[i].name.c_str());
            continue;
        }
        members.push_back("./" + captures[i].name);
        bytes += 512 + captures[i].bytes;
    }

    // Compressed, the archive is at most a little larger than what it holds.
    const long long needed = bytes + bytes / 1000 + (64 << 10);
    struct statvfs fs {};
    long long room = 0;
    if (statvfs(kServiceFolder, &fs) == 0)
        room = fs.f_blocks == 0 ? LLONG_MAX / 2  // a file system without a size (tmpfs size=0)
                                : static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize) -
                                      kArchiveReserveBytes;
    char text[160];
    if (room < needed) {
        snprintf(text, sizeof text, "no room for the log archive: %lld MiB needed, %lld MiB free.", (needed >> 20) + 1,
                 std::max(0LL, room + kArchiveReserveBytes) >> 20);
        LOGE("%s", text);
        return text;
    }

    char temp[64];
    snprintf(temp, sizeof temp, "%s", kLogArchiveTemp);
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        snprintf(text, sizeof text, "failed to create the log archive: %s.", strerror(errno));
        LOGE("%s", text);
        return text;
    }
    fchmod(fd, 0644);
    std::vector<std::string> argv = {"tar", "-czvf", "-", "-C", kServiceFolder};
    argv.insert(argv.end(), members.begin(), members.end());
    LOGI("run the cmd:tar -czvf %s -C %s with %zu entries.", kLogArchive, kServiceFolder, members.size());
    std::string errorLine;
    const int status = GeneralTools::runToFile(argv, fd, room, kPackTimeoutMs, errorLine);
    const bool closed = close(fd) == 0;
    // Status 1: a file (the log, say) changed while it was read; the archive is complete.
    if ((status == 0 || status == 1) && closed && rename(temp, kLogArchive) == 0) {
        if (status == 1)
            LOGW("files changed while they were packed; the archive is complete.");
        return "success";
    }
    unlink(temp);
    if (status == GeneralTools::kOutputOverLimit)
        snprintf(text, sizeof text, "no room for the log archive: it grew over %lld MiB.", room >> 20);
    else if (status == GeneralTools::kTimedOut)
        snprintf(text, sizeof text, "packing the logs took longer than %d s.", kPackTimeoutMs / 1000);
    else
        return errorLine;
    LOGE("%s", text);
    return text;
}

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

}  // namespace

int RouteHandlers::protocolFunc_getVersion(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_GET)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    static const std::string reply = buildVersionReply();
    // The desk asks on each connect, before it stages files into the folders named here: what
    // another user put in their place is moved aside first (at most once a second, as any peer
    // may ask as often as it likes).
    static std::chrono::steady_clock::time_point prepared{};
    const auto now = std::chrono::steady_clock::now();
    if (now - prepared >= std::chrono::seconds(1)) {
        prepared = now;
        std::string why;
        prepareUpdateFolders(why);
    }
    route::replyText(request, arg, 200, reply);
    static unsigned int calls = 0;
    if (calls++ % 100 == 0)
        LOGI("get version is %s.", reply.c_str());
    return 200;
}

int RouteHandlers::toolFunc_getStatus(evhttp_request* request, void* arg)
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

int RouteHandlers::toolFunc_compressLogs(evhttp_request* request, void* arg)
{
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyText(request, arg, 400, kBadRequestStatus);
    // Packing takes seconds: it runs in turn with the other routes' programs.
    return route::replyInTurn(request, arg, "compressLogs", [] { return route::Reply{200, packLogs()}; });
}

int RouteHandlers::controlFunc_NetworkCardMAC(evhttp_request* request, void* arg)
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
