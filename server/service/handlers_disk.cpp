// Disk check, partition occupancy and kernel update routes below /update/.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <event2/http.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "file_sync.h"
#include "general_tools.h"
#include "http_server.h"
#include "jungleLog.h"
#include "processes.h"
#include "route_helpers.h"
#include "run_record.h"
#include "velmo_info.h"

namespace {

constexpr const char* kOperatePO = "/PraxaServer/control/operatePO.sh";
constexpr const char* kLogPartition = "/velmo/log";
// Processes named in one reply; the others are counted.
constexpr size_t kNamedHolders = 8;
constexpr const char* kKernelArchiveName = "kernel0804.tar.gz";

// A route's failure text, with the reason when a script was refused.
std::string refusal(const char* text, const std::string& refused)
{
    return refused.empty() ? text : std::string(text) + " Not run: " + refused + ".";
}

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Where the check leaves the state of the partition.
constexpr const char* kStateFile = "/tmp/ocp.txt";

// A file of root's alone: the state of an earlier check, put away without a word.
bool ownState(const struct stat& st)
{
    return S_ISREG(st.st_mode) && notRootsAlone(st).empty();
}

// Before a check, a new empty file of root's takes the state's name, whatever lies there (any
// user may put anything at a name in /tmp: a folder the script's rename cannot replace, a state
// of their own): what lay there is removed or moved aside (logged). Nobody else may move root's
// file in sticky /tmp, so only the script's state takes its place, and a state of an earlier
// check is not read as this one's. False, with the reason, when it cannot be put there.
bool claimStateFile(std::string& reason)
{
    char temp[] = "/tmp/.ocp.txt.XXXXXX";
    const int fd = mkostemp(temp, O_CLOEXEC);
    bool made = fd >= 0 && fchmod(fd, 0644) == 0;
    made = fd >= 0 && close(fd) == 0 && made;
    if (made && runrecord::putOwnInPlace(temp, kStateFile, ownState))
        return true;
    reason = std::string(kStateFile) + " cannot be made anew (" + strerror(errno) + ")";
    if (fd >= 0)
        unlink(temp);
    return false;
}

// Runs operatePO.sh with one argument; 0 when it exited with status 0. A script root may not
// run (runnable) is not run, nor made executable: refused tells why (empty when it is absent).
int runOperatePO(const char* argument, bool prepare, std::string& refused)
{
    if (!runnable(kOperatePO, refused)) {
        const bool absent = errno == ENOENT;
        LOGE("%s %s is not run: %s.", kOperatePO, argument, refused.c_str());
        if (absent)
            refused.clear();
        return 1;
    }
    if (std::string(argument) == "check" && !claimStateFile(refused)) {
        LOGE("%s %s is not run: %s.", kOperatePO, argument, refused.c_str());
        return 1;
    }
    std::string cmd;
    if (prepare) {
        cmd = std::string("chmod +x ") + kOperatePO + " && dos2unix " + kOperatePO + " && " + kOperatePO + " " +
              argument;
    } else {
        cmd = std::string(kOperatePO) + " " + argument;
    }
    std::string out;
    return GeneralTools::runCmdAndReturnRet(cmd, out);
}

// What the check's result file says: "idle" when nothing uses the log partition, and whether
// the script's look over the processes ran out of its time (a line "unfinished"). It is read
// here, not by a shell, and believed only when root wrote it (any user may write in /tmp).
struct Occupancy {
    bool idle = false;
    bool lookUnfinished = false;
};

Occupancy partitionState()
{
    const char* path = kStateFile;
    LOGI("run the cmd:grep idle %s.", path);
    Occupancy state;
    std::string reason;
    int fd = GeneralTools::openRootFile(path, reason);
    if (fd < 0) {
        if (!reason.empty())
            LOGW("%s is not believed: %s.", path, reason.c_str());
        return state;
    }
    std::string text;
    char chunk[4096];
    ssize_t n;
    while (text.size() < (1u << 20) && ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    state.idle = text.find("idle") != std::string::npos;
    state.lookUnfinished = ("\n" + text).find("\nunfinished") != std::string::npos;
    return state;
}

// {"result": text, "holders": [...], "moreHolders": n, "lookUnfinished": true}: the processes
// that hold the log partition now, each with its pid and start time (together: that very
// process), its user and its command line, and its parent ("moreHolders": how many others were
// found beyond those named; "lookUnfinished": the script's look or this one ran out of time
// before it had seen every process, so what holds the partition may be unnamed; left out
// otherwise). With no process found and the looks finished the reply is {"result": text} alone.
// The service ends none of them: the desk names them to the engineer, who may end them.
route::Reply heldReply(const char* text, bool scriptLookUnfinished)
{
    const processes::Holders found = processes::holdersOf(kLogPartition, kNamedHolders);
    const std::vector<processes::Holder>& holders = found.named;
    const bool lookUnfinished = scriptLookUnfinished || found.ranOut;
    if (lookUnfinished)
        LOGW("the look over the processes for what holds %s did not finish: they were not all seen.", kLogPartition);
    if (holders.empty() && found.more == 0 && !lookUnfinished)
        return route::Reply{200, text};
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.String(text);
    writer.Key("holders");
    writer.StartArray();
    for (const processes::Holder& h : holders) {
        LOGW("%s is held by %d (started at %lld, user %s): %s.", kLogPartition, static_cast<int>(h.pid), h.start,
             h.user.c_str(), h.command.c_str());
        writer.StartObject();
        writer.Key("pid");
        writer.Int(h.pid);
        writer.Key("start");
        writer.Int64(h.start);
        writer.Key("uid");
        writer.Uint(h.uid);
        writer.Key("user");
        writer.String(h.user.c_str(), static_cast<rapidjson::SizeType>(h.user.size()));
        writer.Key("command");
        writer.String(h.command.c_str(), static_cast<rapidjson::SizeType>(h.command.size()));
        writer.Key("parent");
        writer.Int(h.parent);
        if (!h.parentCommand.empty()) {
            writer.Key("parentCommand");
            writer.String(h.parentCommand.c_str(), static_cast<rapidjson::SizeType>(h.parentCommand.size()));
        }
        writer.EndObject();
    }
    writer.EndArray();
    if (found.more > 0) {
        LOGW("%s is held by %zu more processes.", kLogPartition, found.more);
        writer.Key("moreHolders");
        writer.Uint64(found.more);
    }
    if (lookUnfinished) {
        writer.Key("lookUnfinished");
        writer.Bool(true);
    }
    writer.EndObject();
    return route::Reply{200, std::string(buffer.GetString(), buffer.GetSize()), true};
}

// The kernel package's steps; the reply text.
std::string updateKernel()
{
    const std::string folder = kKernelFolder;
    const std::string archive = folder + kKernelArchiveName;
    if (!exists(archive))
        return "the file kernel0804.tar.gz does not exist.";
    // What the package holds is run as root: it must be root's alone, as the desk's copy is.
    std::string why;
    if (!runnable(archive, why)) {
        LOGE("%s is not unpacked: %s.", archive.c_str(), why.c_str());
        return "the file kernel0804.tar.gz is not used: " + why + ".";
    }
    // Its files are root's, whoever the archive names as their owner.
    std::string out;
    if (GeneralTools::runCmdAndReturnRet(
            "tar -zxvf " + archive + " -C " + folder + " --strip-components=1 --no-same-owner", out) != 0)
        return "Failed to decompress kernel0804.tar.gz.";
    const std::string script = folder + "run.sh";
    if (!exists(script))
        return "can't find kernel0804 run.sh";

    // The package's script is made executable for its owner only: root's own file with one
    // name, never what a link leads to.
    const std::string chmodCmd = "chmod 700 " + script;
    struct stat st {};
    const int fd = GeneralTools::openRegularFile(script, &st);
    if (fd >= 0 && st.st_uid == 0 && st.st_nlink == 1 && fchmod(fd, 0700) == 0)
        LOGI("run the cmd:%s successfully.", chmodCmd.c_str());
    else
        LOGW("failed to run the cmd:%s .", chmodCmd.c_str());
    if (fd >= 0)
        close(fd);
    if (!runnable(script, why)) {
        LOGE("%s is not run: %s.", script.c_str(), why.c_str());
        return "can't run kernel0804 run.sh: " + why + ".";
    }
    const std::string dosCmd = "dos2unix " + script;
    if (GeneralTools::runArgv({"dos2unix", script}) == 0)
        LOGI("run the cmd:%s successfully.", dosCmd.c_str());
    else
        LOGW("failed to run the cmd:%s .", dosCmd.c_str());

    GeneralTools::renewRunResult();
    if (GeneralTools::runShell(script) != 0) {
        std::string last;
        GeneralTools::readLastLine(kRunResultFile, last);
        return last;
    }
    GeneralTools::runCmdAndReturnRet("rm -rf " + folder + "*", out);
    return "success";
}

}  // namespace

int RouteHandlers::updateFunc_diskCheck(evhttp_request* request, void* arg)
{
    LOGI("<-- enter this function.");
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyResult(request, arg, 405, "the request is error.");
    rapidjson::Document doc;
    int replied = route::readJsonBody(request, arg, doc);
    if (replied)
        return replied;
    std::string operation;
    if (!route::stringMember(doc, "operationType", operation))
        return route::replyResult(request, arg, 400, "the key operation is error.");
    if (operation != "checkP5")
        return route::replyResult(request, arg, 400, "the key comment is not P5.");

    // The arm facts are read where the configuration repair may refresh them.
    return route::replyInTurn(request, arg, "diskCheck", [] {
        const VelmoInfo& info = VelmoInfo::instance();
        const std::string& arm = info.m_actulArmType;
        if (arm == "HalmV" || arm == "Tesk6" || arm == "HalmC" || arm == "SelaLite" ||
            info.m_actulArmName.find("Halm30") != std::string::npos)
            return route::Reply{200, "success"};
        if (info.m_cpuType == "A40i" || info.m_cpuType == "J6412")
            return route::Reply{200, "success"};
        std::string out;
        if (GeneralTools::runCmdAndReturnRet("fdisk -l | grep \"dev/mmcblk3p5\"", out) == 0)
            return route::Reply{200, "success"};
        return route::Reply{200, "not find dev/mmcblk3p5"};
    });
}

int RouteHandlers::updateFunc_checkKernelVersion(evhttp_request* request, void* arg)
{
    LOGI("<-- enter this function.");
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyResult(request, arg, 405, "the request is error.");
    rapidjson::Document doc;
    int replied = route::readJsonBody(request, arg, doc);
    if (replied)
        return replied;
    std::string cabVersion;
    if (!route::stringMember(doc, "cabVersion", cabVersion))
        return route::replyResult(request, arg, 400, "the key cabVersion is error.");
    if (cabVersion != "V1" && cabVersion != "V2")
        return route::replyResult(request, arg, 400, "the key cabVersion is not V1 or V2.");
    if (cabVersion == "V2") {
        HttpServer::requestBegins(request);
        return route::replyResult(request, arg, 200, "different");
    }

    return route::replyInTurn(request, arg, "kernelCheck", [] {
        std::string cmd = std::string("uname -a | grep \"Linux ") + kKernelHostName + " " + kKernelIdent + "\"";
        std::string out;
        return route::Reply{200, GeneralTools::runCmdAndReturnRet(cmd, out) == 0 ? "same" : "different"};
    });
}

int RouteHandlers::updateFunc_updateKernel(evhttp_request* request, void* arg)
{
    LOGI("<-- enter this function.");
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyResult(request, arg, 405, "the request is error.");
    rapidjson::Document doc;
    int replied = route::readJsonBody(request, arg, doc);
    if (replied)
        return replied;
    std::string cabVersion;
    if (!route::stringMember(doc, "cabVersion", cabVersion))
        return route::replyResult(request, arg, 200, "the key cabVersion is error.");
    if (cabVersion != "V1" && cabVersion != "V2")
        return route::replyResult(request, arg, 200, "the key cabVersion is not V1 or V2.");
    LOGI("the key-cabVersion is %s.", cabVersion.c_str());
    if (cabVersion == "V2") {
        HttpServer::requestBegins(request);
        static_cast<HttpServer*>(arg)->leaveUnanswered(request);  // nothing to do on V2 cabinets
        return 0;
    }

    // A new kernel under a run is not what the run was started on.
    return route::replyInTurn(
        request, arg, "kernelUpdate", [] { return route::Reply{200, updateKernel()}; }, true);
}

int RouteHandlers::updateFunc_checkPartitionOccupancy(evhttp_request* request, void* arg)
{
    LOGI("<-- enter this function.");
    if (evhttp_request_get_command(request) != EVHTTP_REQ_GET)
        return route::replyResult(request, arg, 405, "the request is error.");
    return route::replyInTurn(request, arg, "partitionCheck", [] {
        std::string refused;
        if (runOperatePO("check", true, refused) != 0)
            return route::Reply{200, refusal("run operatePO.sh check errror.", refused)};
        const Occupancy state = partitionState();
        return state.idle ? route::Reply{200, "idle"} : heldReply("busy", state.lookUnfinished);
    });
}

int RouteHandlers::updateFunc_killAllProcess(evhttp_request* request, void* arg)
{
    LOGI("<-- enter this function.");
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST)
        return route::replyResult(request, arg, 405, "the request is error.");
    // It would end what a run has started there. The script ends root's processes alone; what
    // holds the partition after it is named.
    return route::replyInTurn(
        request, arg, "killAllProcess",
        [] {
            std::string refused;
            if (runOperatePO("killAll", false, refused) != 0)
                return route::Reply{200, refusal("run operatePO.sh killAll error.", refused)};
            if (runOperatePO("check", false, refused) != 0)
                return route::Reply{200, refusal("run operatePO.sh check errror.", refused)};
            const Occupancy state = partitionState();
            return state.idle ? route::Reply{200, "success"}
                              : heldReply("failed to kill all process", state.lookUnfinished);
        },
        true);
}
