// The control-software script run (whole-run step and control-only run), the servo reset
// signal and the SDO writes of the engine.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ec_master.h"
#include "engine_clock.h"
#include "file_sync.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "run_record.h"
#include "velmo_foe.h"

namespace {

constexpr const char* kControlScriptFolder = "/PraxaServer/control/";
constexpr const char* kToolUtils = "/PraxaServer/control/toolUtils.sh";
constexpr const char* kStagedToolUtils = "/tmp/tUpdate/control/toolUtils.sh";
constexpr const char* kRunSh = "/tmp/tUpdate/control/run.sh";
constexpr const char* kRunLog = "/PraxaServer/controlRunProcess.log";
constexpr const char* kServoSignalFile = "/home/ftp/PlcLogic/Recipe/Update.txt";

// Runs a command and logs it as the control steps do; true on exit status 0.
bool runLogged(const std::string& cmd)
{
    std::string out;
    if (GeneralTools::runCmdAndReturnRet(cmd, out) == 0) {
        LOGI("run the cmd:%s successfully.", cmd.c_str());
        return true;
    }
    LOGW("failed to run the cmd:%s .", cmd.c_str());
    return false;
}

bool fileExists(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0;
}

// The script's name from the rules comes from the service's own configuration; it must stay
// inside the script folder.
std::string scriptPath(const std::string& shellName)
{
    if (shellName.find('/') != std::string::npos)
        return std::string();
    return std::string(kControlScriptFolder) + shellName;
}

// "cp FROM TO", done here: only a regular file is copied, and whatever lies at TO (a link
// included) is replaced, never written through.
bool copyLogged(const std::string& from, const std::string& to, mode_t mode)
{
    const std::string cmd = "cp " + from + " " + to;
    if (GeneralTools::copyRegularFile(from, to, mode)) {
        LOGI("run the cmd:%s successfully.", cmd.c_str());
        return true;
    }
    LOGW("failed to run the cmd:%s .", cmd.c_str());
    return false;
}

// "chmod +x FILE && dos2unix FILE" on a regular file of the staging folder.
bool makeRunnable(const char* path)
{
    int fd = GeneralTools::openRegularFile(path, nullptr);
    if (fd < 0)
        return false;
    const bool executable = fchmod(fd, 0755) == 0;
    close(fd);
    return executable && GeneralTools::runArgv({"dos2unix", "-q", path}) == 0;
}

}  // namespace

int VelmoFoe::resetSignalAndStopPlc()
{
    // echo "666" > Update.txt, without following a link in the recipe folder.
    if (!writeFileNoFollow(kServoSignalFile, "666\n"))
        LOGW("failed to send reset signal to servo.");
    engine::waitMs(3000);
    int stopped = GeneralTools::pkillCodesysControl();
    if (!writeFileNoFollow(kServoSignalFile, "777\n"))
        LOGW("failed to clear reseting signal.");
    return stopped == -1 ? -1 : 0;
}

int VelmoFoe::sendRSToServoByCodesys()
{
    std::string out;
    GeneralTools::runCmdAndReturnRet("sync", out);
    if (resetSignalAndStopPlc() == -1)
        return -1;
    engine::waitMs(6000);
    return 0;
}

int VelmoFoe::sendRSToServoBySDO(int slave)
{
    if (resetSignalAndStopPlc() == -1)
        return -1;
    if (ec_init("eth0") <= 0) {
        LOGE("failed to init.");
        return -2;
    }
    LOGI("eth0 init success.");
    if (ec_config_init(FALSE) <= 0) {
        LOGE("slaves config read failed.");
        ec_close();
        return -3;
    }
    LOGI("slaves config read done.");
    int32 value = 1;
    int wkc = ec_SDOwrite(static_cast<uint16>(slave), 0x5003, 7, FALSE, sizeof value, &value,
                          engine::timeoutUs(EC_TIMEOUTRXM));
    LOGI("wkc = %d, data = %d.", wkc, value);
    engine::waitMs(3000);
    ec_close();
    return 0;
}

int VelmoFoe::writeSDOData(int slave, int index, int subIndex, int data)
{
    const uint16 position = static_cast<uint16>(slave);
    ec_slave[position].state = EC_STATE_INIT;
    ec_writestate(position);
    engine::waitMs(50);
    uint16 state = ec_statecheck(position, EC_STATE_INIT, engine::timeoutUs(8000000));
    if ((state & 0x0F) == EC_STATE_INIT)
        printf("SDO: change to init successfully!\n");
    else
        printf("SDO: failed to change to init. state = %d\n", state);
    ec_slave[position].state = EC_STATE_PRE_OP;
    ec_writestate(position);
    engine::waitMs(50);
    state = ec_statecheck(position, EC_STATE_PRE_OP, engine::timeoutUs(8000000));
    if ((state & 0x0F) == EC_STATE_PRE_OP)
        printf("SDO: change pre-op successfully!\n");
    else
        printf("SDO: failed to change to pre-op. state = %d\n", state);
    int32 value = data;
    int wkc = ec_SDOwrite(position, static_cast<uint16>(index), static_cast<uint8>(subIndex), FALSE, sizeof value,
                          &value, engine::timeoutUs(EC_TIMEOUTRXM));
    printf("index = 0x%x, subIndex = 0x%x, wkc = %d, data = 0x%x.\n", index, subIndex, wkc, data);
    fflush(stdout);
    return wkc;
}

int VelmoFoe::runControlScript(int index, bool wholeRun)
{
    VelmoInfo& info = VelmoInfo::instance();
    // The whole run records its control slot; the control-only run its single status too.
    auto setStatus = [&](int status) {
        if (wholeRun) {
            info.m_fwUpdateStatus[index - 1] = status;
        } else {
            info.m_singleUpdateStatus = status;
            info.synUpdataStatus(status);
        }
    };
    std::string version = m_req.updateControlVersion;
    GeneralTools::getControlVersion(version);
    const std::string shellName = GeneralTools::getShellName(info.m_shellCorrespondenceMap, version);
    LOGI("shellName:%s.", shellName.c_str());
    const std::string script = shellName.empty() ? std::string() : scriptPath(shellName);
    if (script.empty()) {
        g_ErrorCode = kErrNoScript;
        LOGE("this version is not support.g_ErrorCode=0x%x", g_ErrorCode.load());
        setStatus(kFailUpdate);
        return -1;
    }
    // Only what root may run is run: the rule's script and toolUtils.sh before they are copied,
    // the copies before the run (an absent one fails as before).
    auto refused = [&](const char* path) {
        std::string why;
        if (runnable(path, why) || errno == ENOENT)
            return false;
        g_ErrorCode = kErrRunFailed;
        LOGE("%s is not run: %s.g_ErrorCode=0x%x", path, why.c_str(), g_ErrorCode.load());
        setStatus(kFailUpdate);
        return true;
    };
    if (refused(script.c_str()) || refused(kToolUtils))
        return -1;
    copyLogged(script, kRunSh, 0644);
    setStatus(kIsUpdating);
    if (!wholeRun)
        sendRSToServoByCodesys();

    char cmd[256];
    snprintf(cmd, sizeof cmd, "cp %s %s && chmod +x %s && dos2unix %s", kToolUtils, kStagedToolUtils,
             kStagedToolUtils, kStagedToolUtils);
    if (!wholeRun)
        LOGI("run the cmd:%s.", cmd);
    if (!GeneralTools::copyRegularFile(kToolUtils, kStagedToolUtils, 0755) || !makeRunnable(kStagedToolUtils)) {
        g_ErrorCode = kErrToolUtils;
        if (wholeRun)
            LOGE("failed to find control run.sh.g_ErrorCode=%d", g_ErrorCode.load());
        else
            LOGI("failed to find control run.sh.g_ErrorCode=%d", g_ErrorCode.load());
        setStatus(kFailUpdate);
        return -1;
    }
    snprintf(cmd, sizeof cmd, "chmod +x %s && dos2unix %s", kRunSh, kRunSh);
    if (makeRunnable(kRunSh))
        LOGI("run the cmd:%s successfully.", cmd);
    else
        LOGW("failed to run the cmd:%s .", cmd);
    if (refused(kStagedToolUtils) || refused(kRunSh))
        return -1;
    snprintf(cmd, sizeof cmd, wholeRun ? "%s 2>&1 > %s" : "%s 2>&1 >%s", kRunSh, kRunLog);
    LOGI("run the cmd:%s.", cmd);
    // Under a keeper named in the marker: the run lasts until everything the script started
    // has ended, and a later start of the service finds it if the service ends meanwhile. Its
    // output goes to a new file put in the log's place (a link there is replaced, never
    // written through).
    std::string why;
    GeneralTools::renewRunResult();
    const int output = openNewFile(kRunLog, 0644);
    if (output < 0)
        why = std::string("cannot create ") + kRunLog + ": " + strerror(errno);
    const int status = output < 0 ? -1 : runrecord::runScript(kRunSh, output, why);
    if (output >= 0)
        close(output);
    if (status < 0) {
        LOGE("failed to run the cmd:%s: %s", cmd, why.c_str());
        g_ErrorCode = kErrRunFailed;
        setStatus(kFailUpdate);
        return -1;
    }
    if (status != 0) {
        LOGE("failed to run the cmd:%s", cmd);
        if (!fileExists(kRunSh)) {
            g_ErrorCode = kErrRunShMissing;
            LOGE("failed to find tmp-control run.sh.g_ErrorCode=%d", g_ErrorCode.load());
        } else {
            g_ErrorCode = kErrScriptFailed;
            LOGE("g_ErrorCode=0x%x.", g_ErrorCode.load());
        }
        setStatus(kFailUpdate);
        return -1;
    }
    runLogged(std::string("rm ") + kControlFolder + "*");
    setStatus(kFinishUpdate);
    return 0;
}

int VelmoFoe::updateControl(int index)
{
    VelmoInfo& info = VelmoInfo::instance();
    std::atomic<int>& slot = info.m_fwUpdateStatus[index - 1];
    LOGI("<--- enter this function");
    LOGW("current status:%d", slot.load());
    LOGW("update version:%s", m_req.updateControlVersion.c_str());
    if (slot == kFinishUpdate || m_req.updateControlVersion.empty()) {
        LOGW("This slave has been updated successfully");
        slot = kFinishUpdate;
        return 1;
    }
    slot = kReadyUpdate;
    if (runControlScript(index, true) != 0)
        endRun();
    init();
    return 1;
}

void VelmoFoe::singleUpdateControlThdFunc()
{
    LOGI("<--- enter this function");
    VelmoInfo& info = VelmoInfo::instance();
    const bool ready = beginRun(kToolSingleUpdate);
    info.m_singleUpdateStatus = kReadyUpdate;
    info.synUpdataStatus(kReadyUpdate);
    if (!ready) {
        info.m_singleUpdateStatus = kFailUpdate;
        info.synUpdataStatus(kFailUpdate);
        endRun();
    }
    runControlScript(kFWControlIndex, false);
    endRun();
}
