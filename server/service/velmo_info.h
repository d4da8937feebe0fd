// Process-wide state of the service shared by the HTTP thread and the update worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_record.h"

// One entry of the control-version to update-script map (supportRules.json).
typedef struct _RuleInfo {
    std::string shellName;
    std::string overTurnMode;
} RuleInfo;

// Product id and revision of a slave, read from its SII EEPROM.
typedef struct _XmlInfo {
    int productid;
    int version;
} XmlInfo;

// What the service is busy with.
enum _ToolStatus {
    kToolIdle = 1,
    kToolAllUpdate = 2,
    kToolSingleUpdate = 3,
};

// Value of every status slot.
enum UpdateStatus {
    kFailUpdate = -1,
    kReadyUpdate = 0,
    kIsUpdating = 1,
    kFinishUpdate = 2,
};

// Firmware slot numbers (1-based; stored at index number - 1). J7 of a 7-axis arm comes last.
enum FWUpdateOrderIndex {
    kFWUniioIndex = 1,
    kFWControlIndex,
    kFWFeedbackIndex,
    kFWSafeioBIndex,
    kFWSafeioAIndex,
    kFWServo1Index,
    kFWServo2Index,
    kFWServo3Index,
    kFWServo4Index,
    kFWServo5Index,
    kFWServo6Index,
    kFWTerminalioIndex,
    kFWServo7Index,
};

// XML slot numbers (1-based). J7 of a 7-axis arm comes last.
enum XMLUpdateOrderIndex {
    kXMLUniioIndex = 1,
    kXMLSafeioIndex,
    kXMLServo1Index,
    kXMLServo2Index,
    kXMLServo3Index,
    kXMLServo4Index,
    kXMLServo5Index,
    kXMLServo6Index,
    kXMLTerminalioIndex,
    kXMLServo7Index,
};

enum ExecuteState {
    kExecuteSuccess = 1,
};

constexpr int kFWSlotCount = kFWServo7Index;    // 12 and J7
constexpr int kXMLSlotCount = kXMLServo7Index;  // 9 and J7
constexpr int kSixAxisFWSlots = 12;
constexpr int kSixAxisXMLSlots = 9;
constexpr int kIdentitySlots = 9;

constexpr const char* kDoingUpdateFile = "/tmp/isDoingUpdate";

// The parameters of an update request, as the update routes store them. The worker copies
// them at its start (VelmoInfo::takeRequest), so nothing is read while a request writes.
struct UpdateRequest {
    std::string cabType;
    std::string cabVersion;
    std::string updateFile;
    std::string updateFile2;
    std::string updateFile3;
    std::string updateType;
    std::string updateControlVersion;
    int slaveid = 0;
    std::map<std::string, std::string> currentVersionMap;
    bool sevenAxis = false;
    // EtherCAT positions of the boards, set per cabinet when the worker is started.
    int mcuId = 1;
    int safeioId = 1;
    int uniioId = 2;
    int firstServoId = 3;
    int lastServoId = 8;
    int termiminalIoId = 9;
};

class VelmoInfo {
public:
    static VelmoInfo& instance();

    // Starts one update worker for the request already stored. 0 once it runs, -1 when it was
    // refused (startRefusal tells why) or no thread could be started. HTTP thread only.
    int createUpdateThd(bool isSingleUpdate);
    // Why the last createUpdateThd did not start a run; empty when it gave no reason.
    const std::string& startRefusal() const { return m_startRefusal; }
    // Ends the current run; on a registered worker it ends the calling thread.
    void exitUpdateThd();
    // Records a single update's status in the slot of the requested board.
    void synUpdataStatus(int status);
    // All firmware and XML slots.
    void setAllUpdateStatus(int value);
    // Slots of a failed component go back to ready; finished ones stay finished.
    void resetFailedSlots();

    // At start: a run that ended with an earlier service process is reported as failed with
    // kRunInterruptedCode; its frame recorder is ended and its control script, still running, is
    // waited for (on a thread of its own, as a worker) before the marker goes. A marker this
    // service did not write is logged and left alone.
    void recoverDeadRun();

    // Stores the operation of a request: "start" or "stop".
    void setOperationType(const std::string& operation);
    bool isStopRequested() const { return m_stopRequested.load(); }
    // A copy of the stored request, made by the worker at its start.
    UpdateRequest takeRequest();
    // Joins the previous worker when it has ended (or waits for it to end).
    void joinWorker();
    // The reply sizes of the status arrays: 12 and 9, or 13 and 10 after a 7-axis request.
    int fwSlotsShown() const { return m_sevenAxis ? kFWSlotCount : kSixAxisFWSlots; }
    int xmlSlotsShown() const { return m_sevenAxis ? kXMLSlotCount : kSixAxisXMLSlots; }

    // Request fields: written by the update routes, read by the worker through takeRequest.
    std::mutex m_requestMutex;
    std::string m_cabType;
    std::string m_armType;
    std::string m_cabVersion;
    std::string m_USBAddress;
    std::string m_updateFile;
    std::string m_updateFile2;
    std::string m_updateFile3;
    std::string m_operationType = "start";
    std::string m_updateType;
    std::string m_updateControlVersion;
    int m_slaveid = 0;
    bool m_isSingleUpdateSlave = false;
    std::map<std::string, std::string> m_currentVersionMap;
    int m_mcuId = 1;
    int m_safeioId = 1;
    int m_uniioId = 2;
    int m_firstServoId = 3;
    int m_lastServoId = 8;
    int m_termiminalIoId = 9;

    // Detected at start-up, read-only afterwards.
    std::string m_actulArmType;
    std::string m_actulArmName;
    std::string m_cpuType;
    std::map<std::string, RuleInfo> m_shellCorrespondenceMap;  // control version -> rule
    // Candidate firmware names per board key; never changed after construction.
    std::map<std::string, std::vector<std::string>> m_desiredFWNameKeyMap;

    // Written by the worker, read by the status routes.
    std::atomic<int> m_singleUpdateStatus{kReadyUpdate};
    std::atomic<int> m_fwUpdateStatus[kFWSlotCount]{};
    std::atomic<int> m_xmlUpdateStatus[kXMLSlotCount]{};
    std::atomic<int> m_statusIndex{-1};
    std::atomic<int> m_toolStatus{0};  // _ToolStatus; 0 until start-up
    std::atomic<bool> m_IsExistUpdateThread{false};
    std::atomic<bool> m_sevenAxis{false};
    bool m_IsExistDetachThread = false;
    std::thread m_thdUpdate;

    // Identities of the slaves, read on the HTTP thread (no worker runs meanwhile).
    XmlInfo m_xmlActualVersion[kIdentitySlots]{};
    std::atomic<int> m_actualSlaveCount{0};

private:
    VelmoInfo();
    VelmoInfo(const VelmoInfo&) = delete;
    VelmoInfo& operator=(const VelmoInfo&) = delete;

    void setPositions();
    void awaitDeadScript(RunRecord dead);
    std::atomic<bool> m_stopRequested{false};
    std::string m_startRefusal;
};

// Update error code of the last run; 0 means no error.
extern std::atomic<uint32_t> g_ErrorCode;

// Update error codes set outside the engine's own table (velmo_foe.h): a staged file that cannot
// be opened as a regular file, an image that is empty or larger than what has to take it, and a
// run that ended with the service (found at the next start).
constexpr uint32_t kReadFailureCode = 0x7002;
constexpr uint32_t kImageSizeCode = 0x7010;
constexpr uint32_t kRunInterruptedCode = 0x7012;

// The service's own version, read at start-up from /PraxaServer/control/version.json.
extern std::string g_ToolVersion;
