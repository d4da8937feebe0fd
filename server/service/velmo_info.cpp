#include "velmo_info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <unistd.h>

#include "ecat_frame_recorder.h"
#include "general_tools.h"
#include "jungleLog.h"
#include "velmo_foe.h"

std::atomic<uint32_t> g_ErrorCode{0};
std::string g_ToolVersion = "0.0.0.0";

namespace {

const std::vector<std::string> kServoNames = {
    "Halm5_Servo_ST_FOE", "SVX_Servo_RX_FOE",       "Halm_Servo_RX_FOE",
    "Tesk6_Servo_RX_FOE", "Tesk6_Servo_FOE",        "Svx_Servo_RX_FOE",
    "SELT_Servo_RX_FOE",  "VRAX_SELT_Servo_RX_FOE", "Halm_Servo_TI_FOE",
};

// A control script of a run that ended with the service is given this long to finish.
constexpr int kDeadScriptWaitMs = 30 * 60 * 1000;

}  // namespace

VelmoInfo::VelmoInfo()
{
    auto& names = m_desiredFWNameKeyMap;
    names["safeio"] = {"Halm_SafeIO_ST_FOE", "Halm5_SafeIO_FOE"};
    names["feedback"] = {"Halm_FeedBack_FOE", "HalmV2_FeedBack_FOE", "HalmV2_FeedBack_GD_FOE", "Halm5_FeedBack_FOE"};
    names["unio"] = {"Halm_UniIO_ST_FOE", "HalmV2_UniIO_RX_FOE", "Halm5_UniIO_FOE", "VRAX_UniIO_FOE"};
    names["terminal"] = {"Halm_TerminalIO_ST_FOE",  "Halm_TerminalIO_RX_FOE",   "SVX_TerminalIO_RX_FOE",
                         kSelaTerminalLegacyName,   "Tesk6_TerminalIO_RX_FOE",  "Halm5_TerminalIO_FOE",
                         "Tesk6_TerminalIO_FOE",    "Halm20_TerminalIO_RX_FOE", "VRAX_SELT_TerminalIO_FOE"};
    names["tarnbox"] = {"TarnBOX_IO_FOE", "Tesk6_UniIO_RX_FOE", "Tesk6_UniIO_FOE"};
    // J7 of a 7-axis arm takes the names of the other joints.
    for (int n = 1; n <= 7; ++n) {
        const std::string key = "servo" + std::to_string(n);
        names[key] = kServoNames;
        names[key + "cpu1"] = {"Halm_Servo_TI_FOE_CPU1", "HalmH_Servo_TI_FOE_CU1"};
        names[key + "cpu2"] = {"Halm_Servo_TI_FOE_CPU2", "HalmH_Servo_TI_FOE_CU2"};
        names[key + "cpu3"] = {"Halm_Servo_TI_FOE_F037", "HalmH_Servo_TI_FOE_037"};
    }
    names["servo1cpu1"].push_back("WEXA_Servo_GD_FOE_CPU1");
    names["servo1cpu2"].push_back("WEXA_Servo_GD_FOE_CPU2");
    names["servo1cpu3"].push_back("WEXA_Servo_GD_FOE_FPGA");
}

VelmoInfo& VelmoInfo::instance()
{
    static VelmoInfo info;
    return info;
}

void VelmoInfo::setOperationType(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_operationType = operation;
    m_stopRequested = operation == "stop";
}

UpdateRequest VelmoInfo::takeRequest()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    UpdateRequest r;
    r.cabType = m_cabType;
    r.cabVersion = m_cabVersion;
    r.updateFile = m_updateFile;
    r.updateFile2 = m_updateFile2;
    r.updateFile3 = m_updateFile3;
    r.updateType = m_updateType;
    r.updateControlVersion = m_updateControlVersion;
    r.slaveid = m_slaveid;
    r.currentVersionMap = m_currentVersionMap;
    r.sevenAxis = m_sevenAxis;
    r.mcuId = m_mcuId;
    r.safeioId = m_safeioId;
    r.uniioId = m_uniioId;
    r.firstServoId = m_firstServoId;
    r.lastServoId = m_lastServoId;
    r.termiminalIoId = m_termiminalIoId;
    return r;
}

// Positions per cabinet: a 7-axis arm has J7 after J6, before the terminal board.
void VelmoInfo::setPositions()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    const int extra = m_sevenAxis ? 1 : 0;
    m_mcuId = 1;
    if (m_cabType == "small" || m_cabType == "vrax") {
        m_safeioId = 1;
        m_uniioId = 2;
        m_firstServoId = 2;
        m_lastServoId = 7 + extra;
        m_termiminalIoId = 8 + extra;
    } else if (m_cabType == "YELT") {
        m_safeioId = 1;
        m_uniioId = 2;
        m_firstServoId = 3;
        m_lastServoId = 3;
        m_termiminalIoId = 4;
    } else {
        m_safeioId = 1;
        m_uniioId = 2;
        m_firstServoId = 3;
        m_lastServoId = 8 + extra;
        m_termiminalIoId = 9 + extra;
    }
}

void VelmoInfo::joinWorker()
{
    if (m_thdUpdate.joinable())
        m_thdUpdate.join();
}

int VelmoInfo::createUpdateThd(bool isSingleUpdate)
{
    LOGI("<--- enter this function");
    joinWorker();
    m_startRefusal.clear();
    auto refuse = [this](const std::string& why) {
        LOGW("the start is refused: %s.", why.c_str());
        m_startRefusal = why;
        return -1;
    };
    // The service's starter holds this lock while it checks for a run and replaces the service:
    // a run taken meanwhile would be cut short. Held until the run is recorded.
    runrecord::StartLock lock;
    if (!lock.held())
        return refuse(lock.reason());
    LOGI("ready to create update thread");
    setPositions();

    int slaveid = 0;
    bool xml = false;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        slaveid = m_slaveid;
        xml = m_updateType == "xml";
    }
    // The run is announced before the reply leaves: a second start is refused at once, and no
    // poll reads the previous run's outcome as this run's.
    m_IsExistUpdateThread = true;
    g_ErrorCode = 0;
    if (isSingleUpdate) {
        m_toolStatus = kToolSingleUpdate;
        m_singleUpdateStatus = kReadyUpdate;
        synUpdataStatus(kReadyUpdate);
    } else {
        m_toolStatus = kToolAllUpdate;
        resetFailedSlots();
    }
    // The marker tells what runs, for the starter and for a later start of the service: a run
    // that cannot be recorded does not start.
    const std::string kind = !isSingleUpdate ? "whole" : slaveid == 0 ? "control" : "single";
    const int xmlSlot = isSingleUpdate && slaveid != 0 && xml ? slaveid : 0;
    const int fwSlot = isSingleUpdate && !xmlSlot ? std::max(m_statusIndex.load(), 0) : 0;
    std::string why;
    bool recorded = runrecord::begin(kind, fwSlot, xmlSlot, why);
    if (recorded && !lock.stillHeld()) {
        // A starter that found the lock file unfit replaced it and holds the new one: it finds
        // this record or, once it is gone, replaces the service. The run does not start.
        runrecord::withdraw();
        why = runrecord::kStarterBusy;
        recorded = false;
    }
    if (!recorded) {
        m_IsExistUpdateThread = false;
        m_toolStatus = kToolIdle;
        return refuse(why);
    }
    // From here on the lines are the run's, kept in the runs' log.
    const LogScope runLines(LogOrigin::run());
    LOGI("create %s, firmware updating.", kDoingUpdateFile);

    const char* name = "updateAll";
    void (VelmoFoe::*body)() = &VelmoFoe::allUpdateThdFunc;
    if (isSingleUpdate && slaveid != 0) {
        name = "updateslave";
        body = &VelmoFoe::singleUpdateThdFunc;
    } else if (isSingleUpdate) {
        name = "updatecontrol";
        body = &VelmoFoe::singleUpdateControlThdFunc;
    }
    try {
        m_thdUpdate = std::thread([body] {
            const LogScope runLines(LogOrigin::run());
            (VelmoFoe::instance().*body)();
        });
    } catch (const std::system_error& e) {
        LOGE("failed to start the thread %s: %s", name, e.what());
        m_startRefusal = std::string("no thread can be started (") + e.what() + ")";
        m_IsExistUpdateThread = false;
        m_toolStatus = kToolIdle;
        runrecord::withdraw();
        return -1;
    }
    GeneralTools::setSchedPolicy(m_thdUpdate, name, SCHED_FIFO, 10);

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(2, &cpus);
    if (pthread_setaffinity_np(m_thdUpdate.native_handle(), sizeof cpus, &cpus) != 0)
        LOGE("failed to set affinity.");
    else
        LOGI("setting thread affinity successfully.");
    return 0;
}

void VelmoInfo::exitUpdateThd()
{
    const bool worker = m_IsExistUpdateThread;
    // The capture ends first: idle and a missing marker mean that nothing of the run is left.
    if (worker) {
        int ret = EcatFrameRecorder::stopIfRecording();
        if (ret != 0)
            LOGE("endRecordEcatFrame fail, ret=%d", ret);
    }
    switch (runrecord::withdraw()) {
    case runrecord::Withdrawn::Removed:
        LOGI("remove %s.", kDoingUpdateFile);
        break;
    case runrecord::Withdrawn::Failed:
        LOGW("failed to remove %s, errno=%d.", kDoingUpdateFile, errno);
        break;
    case runrecord::Withdrawn::Absent:
    case runrecord::Withdrawn::Kept:
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_cabVersion.clear();
        m_updateFile2.clear();
        m_USBAddress.clear();
        m_updateControlVersion.clear();
        m_isSingleUpdateSlave = false;
        m_currentVersionMap.clear();
    }
    // No run is left once the status says idle: a write that a client sends on seeing idle is
    // not refused as one during a run. A start meanwhile joins this thread before it begins.
    if (worker) {
        LOGI("end update pthread.");
        m_IsExistUpdateThread = false;
    }
    m_toolStatus = kToolIdle;
    usleep(500);
    if (!worker)
        return;
    pthread_exit(nullptr);
}

void VelmoInfo::synUpdataStatus(int status)
{
    m_statusIndex = -1;
    int slot = -1;
    bool xml = false;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        const std::string& file = m_updateFile;
        auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
        if (m_slaveid == 0) {
            slot = kFWControlIndex;
        } else if (m_operationType != "start") {
            return;
        } else if (m_updateType == "xml") {
            xml = true;
            slot = m_slaveid;
        } else if (m_updateType == "firmware") {
            if (has(file, "TerminalIO"))
                slot = kFWTerminalioIndex;
            else if (has(file, "Servo"))
                slot = m_cabType == "big" ? m_slaveid + 3 : m_cabType == "small" ? m_slaveid + 4 : -1;
            else if (has(file, "FeedBack"))
                slot = kFWFeedbackIndex;
            else if (has(file, "TarnBOX") || has(file, "UniIO") || has(file, "UnilIO"))
                slot = kFWUniioIndex;
            else if (m_cabVersion == "V1" && has(file, "SafeIO"))
                slot = kFWSafeioAIndex;
            else if (m_cabVersion == "V2") {
                if (has(file, "SCBA"))
                    slot = kFWSafeioAIndex;
                if (has(m_updateFile2, "SCBB"))
                    slot = kFWSafeioBIndex;
            }
        }
    }
    if (xml) {
        if (slot >= 1 && slot <= kXMLSlotCount)
            m_xmlUpdateStatus[slot - 1] = status;
        return;
    }
    if (slot < 1 || slot > kFWSlotCount)
        return;
    m_statusIndex = slot;
    m_fwUpdateStatus[slot - 1] = status;
}

void VelmoInfo::resetFailedSlots()
{
    auto reset = [](std::atomic<int>& slot) {
        int failed = kFailUpdate;
        slot.compare_exchange_strong(failed, kReadyUpdate);
    };
    for (auto& slot : m_fwUpdateStatus)
        reset(slot);
    for (auto& slot : m_xmlUpdateStatus)
        reset(slot);
}

void VelmoInfo::recoverDeadRun()
{
    RunRecord dead;
    std::string why;
    switch (runrecord::read(dead, why)) {
    case runrecord::Found::None:
        return;
    case runrecord::Found::Foreign:
        LOGW("%s was not written by this service (%s): ignored.", kDoingUpdateFile, why.c_str());
        return;
    case runrecord::Found::Ours:
        break;
    }
    if (runrecord::alive(dead, dead.service)) {
        LOGW("%s belongs to the running service %d: left as it is.", kDoingUpdateFile,
             static_cast<int>(dead.service.pid));
        return;
    }
    const LogScope runLines(LogOrigin::run());
    LOGE("the %s run of the service %d ended with it; it is reported as failed.",
         dead.kind.empty() ? "unknown" : dead.kind.c_str(), static_cast<int>(dead.service.pid));
    if (runrecord::alive(dead, dead.recorder)) {
        LOGI("ending the frame recorder %d of that run.", static_cast<int>(dead.recorder.pid));
        if (!runrecord::endProcess(dead, dead.recorder, 2000))
            LOGE("failed to end the frame recorder %d.", static_cast<int>(dead.recorder.pid));
    }
    g_ErrorCode = kRunInterruptedCode;
    if (dead.kind == "single" || dead.kind == "control") {
        m_singleUpdateStatus = kFailUpdate;
        if (dead.fwSlot >= 1 && dead.fwSlot <= kFWSlotCount)
            m_fwUpdateStatus[dead.fwSlot - 1] = kFailUpdate;
        if (dead.xmlSlot >= 1 && dead.xmlSlot <= kXMLSlotCount)
            m_xmlUpdateStatus[dead.xmlSlot - 1] = kFailUpdate;
    } else {
        setAllUpdateStatus(kFailUpdate);
    }
    if (runrecord::alive(dead, dead.script)) {
        // Two installs at once must not be: the old script and all it started end first, as a
        // run of its own. The marker names this service from now on.
        LOGW("the control script (kept by %d) of that run still runs: waiting for its end.",
             static_cast<int>(dead.script.pid));
        if (!runrecord::adopt(dead, why))
            LOGE("failed to take over %s: %s.", kDoingUpdateFile, why.c_str());
        m_IsExistUpdateThread = true;
        m_toolStatus = dead.kind == "whole" ? kToolAllUpdate : kToolSingleUpdate;
        try {
            m_thdUpdate = std::thread([this, dead] {
                const LogScope runLines(LogOrigin::run());
                awaitDeadScript(dead);
            });
            GeneralTools::setSchedPolicy(m_thdUpdate, "updaterecover", SCHED_OTHER, 0);
            return;
        } catch (const std::system_error& e) {
            LOGE("failed to start the thread updaterecover: %s", e.what());
            m_IsExistUpdateThread = false;
            runrecord::endProcess(dead, dead.script, 10000);
            runrecord::end();
        }
    }
    if (unlink(kDoingUpdateFile) == 0)
        LOGI("remove %s.", kDoingUpdateFile);
    m_toolStatus = kToolIdle;
}

void VelmoInfo::awaitDeadScript(RunRecord dead)
{
    int waited = 0;
    while (runrecord::alive(dead, dead.script) && waited < kDeadScriptWaitMs) {
        usleep(200000);
        waited += 200;
    }
    // Ended, it ends everything the script started.
    if (!runrecord::endProcess(dead, dead.script, 10000))
        LOGE("failed to end the control script (kept by %d).", static_cast<int>(dead.script.pid));
    else
        LOGI("the control script of the earlier run has ended.");
    runrecord::end();
    if (unlink(kDoingUpdateFile) == 0)
        LOGI("remove %s.", kDoingUpdateFile);
    m_toolStatus = kToolIdle;
    m_IsExistUpdateThread = false;
}

void VelmoInfo::setAllUpdateStatus(int value)
{
    for (auto& slot : m_fwUpdateStatus)
        slot = value;
    for (auto& slot : m_xmlUpdateStatus)
        slot = value;
}
