// Fault check and repair routes: /fault/check and /fault/repair. Every program runs with an
// argument vector; request values are checked before anything runs, and the operations run in
// turn with the other routes' programs, off the HTTP thread.
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <event2/http.h>
#include <rapidjson/document.h>

#include "file_sync.h"
#include "general_tools.h"
#include "http_server.h"
#include "i2c_set.h"
#include "jungleLog.h"
#include "route_helpers.h"
#include "velmo_foe.h"
#include "velmo_info.h"

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
constexpr const char* kLoopbackLine = "nameserver 127.0.0.1\n";
// Public resolver that 4.x controllers use besides the local one.
constexpr const char* kPublicResolver = "114.114.114.114";
constexpr const char* kDefaultMac = "00:0E:C6:87:72:01";
constexpr const char* kMacFile = "/etc/mac";
constexpr const char* kCheckScript = "/PraxaServer/control/checkFiles.sh";
constexpr const char* kCheckResultFile = "/tmp/tUpdate/control/check_files_result.txt";
// The check script's exit status when it has no list of files for the control version: there is
// nothing to check against, which is no missing file.
constexpr int kNoFileList = 66;
constexpr const char* kNoFileListReply = "no list of files for this control version";
// checkFiles: the script is not one root may run (runnable), and is not run.
constexpr int kScriptRefused = -2;
constexpr const char* kOverTurnPos = "/PraxaServer/overTurn/SavePos.txt";
constexpr const char* kOverTurnAxes = "/PraxaServer/overTurn/SaveAxesValue.AxesValues.txtrecipe";
constexpr const char* kRecipePos = "/home/ftp/PlcLogic/Recipe/SavePos.txt";
constexpr const char* kRecipeAxes = "/home/ftp/PlcLogic/Recipe/SaveAxesValue.AxesValues.txtrecipe";
// Recipe files are small (SavePos.txt holds 48 bytes).
constexpr long long kMaxRecipeBytes = 1 << 20;
constexpr const char* kRedisCli = "/velmo/bin/bin/redis/redis-cli";
constexpr const char* kZeroJoints = "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000";
constexpr const char* kDefaultJsonTemplate = "/velmo/userdata/%s_sys_files/project/properties/default.json";
constexpr const char* kDefaultJson = "/velmo/userdata/user_project/properties/default.json";
constexpr const char* kSafeLimitTemplate = "/velmo/userdata/%s_sys_files/project/settings/function/safeLimit.json";
constexpr const char* kSafeLimitJson = "/velmo/userdata/user_project/settings/function/safeLimit.json";
constexpr const char* kStartScript = "/velmo/bin/velmo.sh";
constexpr const char* kTolvenConf = "/velmo/userdata/project/settings/tolven.conf";
constexpr const char* kEth2Conf = "/etc/eth2.conf";
constexpr const char* kLocalTime = "/etc/localtime";
constexpr const char* kZoneInfo = "/usr/share/zoneinfo/Asia/Shanghai";
constexpr size_t kMaxPath = 511;

using Argv = std::vector<std::string>;

bool exists(const char* path)
{
    struct stat st {};
    return lstat(path, &st) == 0;
}

// Arms whose DNS settings belong to their own software.
bool skipsDns(const std::string& armType)
{
    return armType == "HalmV" || armType == "Tesk6" || armType == "HalmC" || armType == "SelaLite";
}

// A 4.x control version: the text itself begins with "4." ("V4.5.0.0" is not one).
bool isVersion4(const std::string& control, size_t minLength)
{
    return control.size() >= minLength && control.compare(0, 2, "4.") == 0;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Runs a program and logs it as a command line; its exit status, or -1 when it did not run.
int run(const Argv& argv)
{
    std::string line;
    for (const std::string& arg : argv)
        line += (line.empty() ? "" : " ") + arg;
    int status = GeneralTools::runArgv(argv);
    if (status == 0)
        LOGI("run the cmd:%s successfully.", line.c_str());
    else
        LOGE("failed to run the cmd:%s, status %d.", line.c_str(), status);
    return status;
}

// Writes text to path as echo with > (or >> when append) would, never through a link.
bool writeText(const char* path, const std::string& text, bool append)
{
    if (writeFileNoFollow(path, text, append))
        return true;
    LOGE("failed to write %s: %s", path, strerror(errno));
    return false;
}

// "cp FROM TO" into the recipe folder, which belongs to the PLC runtime's user: FROM only when it
// is a regular file (not a link) of a recipe's size, TO a new file put in place of whatever lies
// there (a link is replaced, never written through; a file's owner and mode are kept). 0 when
// copied (synced false when the copy could not be synced), else -1.
int copyRecipe(const char* from, const char* to, bool& synced)
{
    std::string reason;
    const ReplaceResult result = copyFileNoFollow(from, to, 0644, true, kMaxRecipeBytes, reason);
    if (result == ReplaceResult::Done || result == ReplaceResult::SyncFailed) {
        LOGI("run the cmd:cp %s %s successfully.", from, to);
        synced = synced && result == ReplaceResult::Done;
        return 0;
    }
    LOGE("not copied: %s.", reason.c_str());
    return -1;
}

bool isHexPairList(const std::string& text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool ok = i % 3 == 2 ? text[i] == ':' : isxdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!ok)
            return false;
    }
    return true;
}

// Digits everywhere except the separator at the given positions.
bool matchesPattern(const std::string& text, size_t length, char separator, std::initializer_list<size_t> at)
{
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        bool sep = false;
        for (size_t p : at)
            sep = sep || p == i;
        bool ok = sep ? text[i] == separator : isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!ok)
            return false;
    }
    return true;
}

bool anyText(const std::string&) { return true; }
bool isMac(const std::string& text) { return isHexPairList(text); }
bool isDate(const std::string& text) { return matchesPattern(text, 10, '-', {4, 7}); }
bool isTime(const std::string& text) { return matchesPattern(text, 8, ':', {2, 5}); }

// The request of /fault/check or /fault/repair: method, body, operation name.
class FaultRequest {
public:
    FaultRequest(evhttp_request* request, void* arg) : m_request(request), m_arg(arg) {}

    // 0 when the operation name is known; otherwise the request has been answered and its
    // status is returned.
    int read(int wrongMethodStatus)
    {
        if (evhttp_request_get_command(m_request) != EVHTTP_REQ_POST)
            return route::replyResult(m_request, m_arg, wrongMethodStatus, "bad request!");
        int replied = route::readJsonBody(m_request, m_arg, m_doc);
        if (replied)
            return replied;
        if (!m_doc.IsObject())
            return route::replyResult(m_request, m_arg, 400, "bad request!");
        if (!route::stringMember(m_doc, "operationType", m_operation))
            return keyError("operationType");
        return 0;
    }

    const std::string& operation() const { return m_operation; }

    // Takes a required string member that passes the check; otherwise answers 400 and
    // returns false.
    bool member(const char* name, std::string& value, bool (*valid)(const std::string&) = anyText)
    {
        if (route::stringMember(m_doc, name, value) && valid(value))
            return true;
        keyError(name);
        return false;
    }

    int reply(int status, const char* text) { return route::replyResult(m_request, m_arg, status, text); }
    // The operation runs in turn with the other routes' programs; its reply is sent from the loop.
    // A repair changes the controller: never under a run.
    int replyInTurn(const char* name, std::function<route::Reply()> work, bool repair = false)
    {
        return route::replyInTurn(m_request, m_arg, name, std::move(work), repair);
    }
    int badRequest() { return reply(400, "bad request!"); }

private:
    int keyError(const char* name)
    {
        LOGE("the key - %s is error.", name);
        char text[128];
        snprintf(text, sizeof text, "request the key - %s is error.", name);
        return reply(400, text);
    }

    evhttp_request* m_request;
    void* m_arg;
    rapidjson::Document m_doc;
    std::string m_operation;
};

std::string format(const char* pattern, int code)
{
    char text[128];
    snprintf(text, sizeof text, pattern, code);
    return text;
}

// "success" for 0; else the failure text with the code, which is also logged.
route::Reply repairReply(int rc, const char* pattern)
{
    if (rc == 0)
        return {200, "success"};
    std::string text = format(pattern, rc);
    LOGI("%s", text.c_str());
    return {200, text};
}

}  // namespace

int RouteHandlers::faultFunc_check(evhttp_request* request, void* arg)
{
    FaultRequest req(request, arg);
    if (int replied = req.read(400))
        return replied;
    const std::string& op = req.operation();
    std::string control;
    if (op == "dns") {
        if (!req.member("control", control))
            return 400;
        return req.replyInTurn("dnsCheck", [control] {
            return route::Reply{200, checkDNS(control) == 0 ? "success" : "/etc/resolv.conf is error."};
        });
    }
    if (op == "mac") {
        return req.replyInTurn("macCheck", [] {
            switch (checkMAC("eth2")) {
            case 0: return route::Reply{200, "success"};
            case -1: return route::Reply{200, "default mac and actual mac is same."};
            default: return route::Reply{200, "failed to get actual mac."};
            }
        });
    }
    if (op == "files") {
        if (!req.member("control", control))
            return 400;
        GeneralTools::getControlVersion(control);
        if (GeneralTools::getShellName(VelmoInfo::instance().m_shellCorrespondenceMap, control).empty())
            return req.reply(400, "this version don't support.");
        LOGI("start to check files, the control version is %s", control.c_str());
        return req.replyInTurn("filesCheck", [control] {
            // The script leaves its result in the staging folder, which must be the service's
            // own (a folder of another user's there is replaced; one replaced is fit then).
            std::string why;
            if (!prepareUpdateFolders(why) && !prepareUpdateFolders(why))
                return route::Reply{200, "failed to check files: " + why};
            std::string refused;
            const int status = checkFiles(control, &refused);
            if (status == kScriptRefused)
                return route::Reply{200, "failed to check files: " + refused};
            if (status == 0)
                return route::Reply{200, "success"};
            if (status == kNoFileList) {
                LOGW("no list of files for the control version %s.", control.c_str());
                return route::Reply{200, kNoFileListReply};
            }
            std::string body;
            if (HttpServer::packCheckFilesResult(body) != 0)
                return route::Reply{200, "failed to open the result file."};
            return route::Reply{200, body, true};
        });
    }
    return req.badRequest();
}

int RouteHandlers::faultFunc_repair(evhttp_request* request, void* arg)
{
    FaultRequest req(request, arg);
    if (int replied = req.read(405))
        return replied;
    const std::string& op = req.operation();
    std::string control;
    if (op == "dns") {
        if (!req.member("control", control))
            return 400;
        return req.replyInTurn("dnsRepair", [control] {
            return repairReply(repairDNS(control), "failed to repair dns, error code = %d.");
        }, true);
    }
    if (op == "mac") {
        std::string mac;
        if (!req.member("macAddress", mac, isMac))
            return 400;
        return req.replyInTurn("macRepair", [mac] {
            return repairReply(repairMAC(mac), "failed to repair mac, error code = %d.");
        }, true);
    }
    if (op == "overTurn") {
        if (!req.member("control", control))
            return 400;
        GeneralTools::getControlVersion(control);
        std::string mode = GeneralTools::getOverTurnMode(VelmoInfo::instance().m_shellCorrespondenceMap, control);
        return req.replyInTurn("overTurnRepair", [mode] {
            std::string refused;
            int rc = repairOverTurn(mode, &refused);
            if (rc == 0)
                return route::Reply{200, "success"};
            LOGI("failed to overcoil recovery, error code = %d.", rc);
            if (!refused.empty())
                return route::Reply{200, "failed to overcoil recovery: " + refused + "."};
            return route::Reply{200, "failed to overcoil recovery."};
        }, true);
    }
    if (op == "defaultIp") {
        if (!req.member("control", control))
            return 400;
        return req.replyInTurn("defaultIpRepair", [control] {
            int rc = repairDefaultIp(control);
            return route::Reply{200, rc == 0 ? "success" : format("error number is %d.", rc)};
        }, true);
    }
    if (op == "synTime") {
        std::string date, time;
        if (!req.member("date", date, isDate) || !req.member("time", time, isTime))
            return 400;
        return req.replyInTurn("timeRepair", [date, time] {
            static const char* const texts[] = {
                "success",
                "failed to rm /etc/localtime.",
                "failed to create soft link.",
                "failed to date -s date.",
                "failed to date -s time.",
                "failed to write time to hardware.",
                "failed to set i2c.",
            };
            int rc = syncTime(date, time);
            return route::Reply{200, texts[rc <= 0 && rc >= -6 ? -rc : 6]};
        }, true);
    }
    if (op == "configparam") {
        return req.replyInTurn("configRepair", [] {
            static const char* const texts[] = {
                "success",
                "failed to get arm name.",
                "source default.json not exist.",
                "failed to copy default.json.",
                "source safeLimit.json not exist.",
                "failed to copy safeLimit.json.",
            };
            int rc = repairConfigParam();
            return route::Reply{200, texts[rc <= 0 && rc >= -5 ? -rc : 1]};
        }, true);
    }
    return req.badRequest();
}

int RouteHandlers::checkDNS(const std::string& control)
{
    LOGI("start check DNS.");
    if (skipsDns(VelmoInfo::instance().m_actulArmType)) {
        printf("Returns a false result\n");
        fflush(stdout);
        return 0;
    }
    // The expected file is written into a private folder and compared with the real one.
    char folder[] = "/tmp/resolvcheck.XXXXXX";
    if (!mkdtemp(folder)) {
        LOGE("failed to make a temporary folder: %s", strerror(errno));
        return -1;
    }
    const std::string expected = std::string(folder) + "/resolv.conf.tmp";
    int rc = 0;
    if (!writeText(expected.c_str(), kLoopbackLine, false))
        rc = -1;
    else if (isVersion4(control, 2) && !writeText(expected.c_str(), std::string("nameserver ") + kPublicResolver + "\n", true))
        rc = -2;
    else if (run({"diff", kResolvConf, expected}) != 0)
        rc = -3;
    unlink(expected.c_str());
    rmdir(folder);
    return rc;
}

int RouteHandlers::repairDNS(const std::string& control)
{
    LOGI("<--- enter this function.");
    if (skipsDns(VelmoInfo::instance().m_actulArmType)) {
        printf("Returns a false result\n");
        fflush(stdout);
        return 0;
    }
    if (!exists(kResolvConf) && run({"touch", kResolvConf}) != 0)
        return -1;
    if (run({"chattr", "-i", kResolvConf}) != 0)
        return -2;
    // Readable by everyone, writable by root only.
    if (run({"chmod", "644", kResolvConf}) != 0)
        return -3;
    if (!writeText(kResolvConf, kLoopbackLine, false))
        return -4;
    if (isVersion4(control, 2)) {
        if (!writeText(kResolvConf, std::string("nameserver ") + kPublicResolver + "\n", true))
            return -5;
        return 0;
    }
    if (run({"chmod", "444", kResolvConf}) != 0)
        return -6;
    if (run({"chattr", "+i", kResolvConf}) != 0)
        return -7;
    return 0;
}

int RouteHandlers::checkMAC(const char* ethName)
{
    LOGI("<--- enter this function.");
    std::string mac;
    if (HttpServer::getMAC(ethName, mac) != 0) {
        LOGE("failed to get actual mac.");
        return -2;
    }
    if (mac == kDefaultMac) {
        LOGW("default mac and actual mac is same.");
        return -1;
    }
    LOGI("deafult mac : %s, actual mac : %s.", kDefaultMac, mac.c_str());
    return 0;
}

int RouteHandlers::repairMAC(const std::string& macAddress)
{
    if (!writeText(kMacFile, macAddress + "\n", false)) {
        LOGE("failed to echo mac address.");
        return -1;
    }
    if (run({"dos2unix", kMacFile}) != 0) {
        LOGE("failed to dos2unix mac file.");
        return -2;
    }
    return 0;
}

int RouteHandlers::checkFiles(const std::string& control, std::string* refused)
{
    std::string lower = control;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string variant;
    if (lower.find("weld") != std::string::npos) {
        variant = "weld";
        LOGI("Found 'weld' in the string.");
    } else if (lower.find("pal") != std::string::npos) {
        variant = "pal";
        LOGI("Found 'pal' in the string.");
    } else {
        variant = "normal";
        LOGI("Neither 'weld' nor 'pal' found in the string.");
    }
    const std::string& armType = VelmoInfo::instance().m_actulArmType;
    LOGI("run the cmd:chmod +x %s && dos2unix %s && sh %s %s %s %s", kCheckScript, kCheckScript, kCheckScript,
         control.c_str(), armType.c_str(), variant.c_str());
    // A result file of an earlier run must not be taken for this run's.
    unlink(kCheckResultFile);
    // chmod +x on the script itself, and only on one root may run (never through a link).
    std::string why;
    const int script = openRunnable(kCheckScript, why);
    if (script < 0) {
        const bool absent = errno == ENOENT;
        LOGE("failed to run the cmd:chmod +x %s: %s.", kCheckScript, why.c_str());
        if (refused)
            *refused = why;
        return absent ? 1 : kScriptRefused;
    }
    struct stat st {};
    const bool executable = fstat(script, &st) == 0 && fchmod(script, st.st_mode | 0111) == 0;
    close(script);
    if (!executable) {
        LOGE("failed to run the cmd:chmod +x %s.", kCheckScript);
        return 1;
    }
    for (const Argv& argv : {Argv{"dos2unix", kCheckScript}, Argv{"sh", kCheckScript, control, armType, variant}}) {
        int status = run(argv);
        if (status != 0)
            return status;
    }
    return 0;
}

int RouteHandlers::repairOverTurn(const std::string& mode, std::string* refused)
{
    // The positions are written as the robot's: a source another user had a hand in (its owner,
    // its write bits, a folder on its way) is not copied, and nothing is changed.
    for (const char* source : {kOverTurnPos, kOverTurnAxes}) {
        std::string why;
        const int fd = openRunnable(source, why);
        if (fd >= 0) {
            close(fd);
        } else if (errno != ENOENT) {
            LOGE("%s is not copied: %s.", source, why.c_str());
            if (refused)
                *refused = why;
            return -4;
        }
    }
    if (GeneralTools::pkillCodesysControl() != 0)
        return -1;
    bool synced = true;
    int ret = copyRecipe(kOverTurnPos, kRecipePos, synced);
    if (ret != 0)
        LOGE("failed to copy SavePos.txt, ret = %d.", ret);
    int ret2 = copyRecipe(kOverTurnAxes, kRecipeAxes, synced);
    if (ret2 != 0)
        LOGE("failed to copy SaveAxesValue.AxesValues.txtrecipe, ret2 = %d.", ret2);
    if (ret != 0 && ret2 != 0)
        return -3;
    if (mode == "redis") {
        // Root's position keeper only, never another user's process that took the name.
        if (run({"pkill", "-9", "-U", "0", "pos_monitor"}) != 0) {
            LOGE("terminating pos_monitor process failed.");
            return -1;
        }
        if (run({kRedisCli, "-n", "12", "SET", "joint", kZeroJoints}) != 0) {
            LOGE("redis database data reset failed.");
            return -1;
        }
        if (run({kRedisCli, "BGSAVE"}) != 0) {
            LOGE("redis database data save failed.");
            return -1;
        }
    }
    if (!synced) {
        LOGE("failed to sync.");
        return -2;
    }
    LOGI("repair over turn success.");
    return 0;
}

namespace {

struct SedStep {
    const char* expression;
    const char* message;  // logged when the step fails
};

// Runs sed -i with each expression on file, in order; 0, or -2 for the first step that failed,
// -3 for the second and so on.
template <size_t N>
int runSedSteps(const SedStep (&steps)[N], const char* file)
{
    int code = -2;
    for (const SedStep& step : steps) {
        if (run({"sed", "-i", step.expression, file}) != 0) {
            LOGE("%s", step.message);
            return code;
        }
        --code;
    }
    return 0;
}

}  // namespace

int RouteHandlers::repairDefaultIp(const std::string& control)
{
    if (control.find("3.5.1.19") != std::string::npos || control.find("3.5.2") != std::string::npos ||
        control.find("3.5.3") != std::string::npos) {
        // These versions start the DHCP client from the start script: comment it out.
        if (run({"sed", "-i", "s/udhcpc -b/#udhcpc -b/g", kStartScript}) != 0) {
            LOGE("failed to sed udhcpc.");
            return -1;
        }
        return 0;
    }
    if (control.size() > 2 && (startsWith(control, "3.") || startsWith(control, "V3."))) {
        if (run({"grep", "dhcpflag", kStartScript}) != 0) {
            LOGW("no found dhcpflag.");
            return -1;
        }
        static const SedStep steps[] = {
            {"s/eth2_dhcp=true/eth2_dhcp=false/g", "failed to sed eth2_dhcp.\n"},
            {"s/eth2_ip=.*/eth2_ip=192.168.5.1/g", "failed to sed eth2_ip.\n"},
            {"s/eth2_gw=.*/eth2_gw=192.168.5.1/g", "failed to sed eth2_gw.\n"},
            {"s/eth2_mask=.*/eth2_mask=255.255.255.0/g", "failed to sed eth2_mask.\n"},
        };
        int rc = runSedSteps(steps, kTolvenConf);
        if (rc == 0)
            LOGI("recovery eth2 static ip succeeded.\n");
        return rc;
    }
    if (isVersion4(control, 3)) {
        if (!exists(kEth2Conf)) {
            LOGE("failed to find /etc/eth2.conf.");
            return -1;
        }
        static const SedStep steps[] = {
            {"s/is_dhcp_server=.*/is_dhcp_server=0/g", "failed to sed is_dhcp_server."},
            {"s/is_dhcp_client=.*/is_dhcp_client=0/g", "failed to sed is_dhcp_client."},
            {"s/is_static_ip=.*/is_static_ip=1/g", "failed to sed is_static_i."},
            {"s/^ip=.*/ip=192.168.5.1/g", "failed to sed ip."},
            {"s/mask=.*/mask=255.255.255.0/g", "failed to sed mask."},
            {"s/gateway=.*/gateway=192.168.5.1/g", "failed to sed gateway."},
            {"s/dns=.*/dns=192.168.5.1/g", "failed to sed dns."},
            {"s/broadcast=.*/broadcast=192.168.5.255/g", "failed to sed broadcast."},
            {"s/dhcp_server_ip_start=.*/dhcp_server_ip_start=192.168.5.100/g", "failed to sed dhcp_server_ip_start."},
            {"s/dhcp_server_ip_end=.*/dhcp_server_ip_end=192.168.5.250/g", "failed to sed dhcp_server_ip_end."},
        };
        return runSedSteps(steps, kEth2Conf);
    }
    return 0;
}

int RouteHandlers::syncTime(const std::string& date, const std::string& time)
{
    LOGI("<--- enter this function.");
    if (exists(kLocalTime) && run({"rm", kLocalTime}) != 0) {
        LOGE("failed to rm localtime.");
        return -1;
    }
    if (run({"ln", "-s", kZoneInfo, kLocalTime}) != 0) {
        LOGE("failed to create soft link.");
        return -2;
    }
    if (run({"date", "-s", date}) != 0) {
        LOGE("failed to set date.");
        return -3;
    }
    if (run({"date", "-s", time}) != 0) {
        LOGE("failed to set time.");
        return -4;
    }
    if (run({"hwclock", "-w", "-u"}) != 0) {
        LOGE("failed to write time to hardware.");
        return -5;
    }
    if (VelmoInfo::instance().m_actulArmType == "Tesk6")
        return 0;
    // The clock chip: bus 2, chip 0x51, register 0x01, value 0x07, forced, no questions.
    char args[8][kI2cArgSize] = {"", "-f", "-y", "2", "0x51", "0x01", "0x7", "b"};
    int rc = I2cSet(8, args);
    if (rc != 0) {
        LOGE("failed to set i2c. ret = %d.", rc);
        return -6;
    }
    return 0;
}

int RouteHandlers::repairConfigParam()
{
    VelmoInfo& info = VelmoInfo::instance();
    GeneralTools::getActulArmType(info.m_actulArmType, info.m_actulArmName);
    const std::string arm = info.m_actulArmName;
    if (arm.empty()) {
        LOGE("failed to get arm name.");
        return -1;
    }
    // The name becomes part of a path: letters, digits and '_' only.
    if (!isValidArmName(arm) || arm.size() + strlen(kSafeLimitTemplate) > kMaxPath) {
        LOGE("invalid arm name: %s", arm.c_str());
        return -1;
    }
    struct File {
        const char* source;
        const char* target;
        const char* logFormat;
        const char* missingFormat;
        const char* copyFormat;
        int missingCode;
    } files[] = {
        {kDefaultJsonTemplate, kDefaultJson, "repair configparam, arm=%s, src=%s, dst=%s",
         "source default.json not exist: %s", "failed to copy default.json from %s to %s.", -2},
        {kSafeLimitTemplate, kSafeLimitJson, "repair configparam safeLimit, arm=%s, src=%s, dst=%s",
         "source safeLimit.json not exist: %s", "failed to copy safeLimit.json from %s to %s.", -4},
    };
    for (const File& file : files) {
        char source[kMaxPath + 1];
        snprintf(source, sizeof source, file.source, arm.c_str());
        writeLog(LOG_LEVEL_INFO, __FILE__, __FUNCTION__, __LINE__, file.logFormat, arm.c_str(), source, file.target);
        if (!exists(source)) {
            writeLog(LOG_LEVEL_ERROR, __FILE__, __FUNCTION__, __LINE__, file.missingFormat, source);
            return file.missingCode;
        }
        if (copyConfigFile(source, file.target) != 0) {
            writeLog(LOG_LEVEL_ERROR, __FILE__, __FUNCTION__, __LINE__, file.copyFormat, source, file.target);
            return file.missingCode - 1;
        }
    }
    LOGI("repair configparam success.");
    return 0;
}
