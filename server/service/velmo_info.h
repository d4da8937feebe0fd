// Process-wide state of the service shared by the HTTP thread and the update worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// One entry of the control-version to update-script map (supportRules.json).
typedef struct _RuleInfo {
    std::string shellName;
    std::string overTurnMode;
} RuleInfo;

// What the service is busy with.
enum _ToolStatus {
    kToolIdle = 1,
    kToolAllUpdate = 2,
    kToolSingleUpdate = 3,
};

class VelmoInfo {
public:
    static VelmoInfo& instance();

    std::string m_actulArmType;  // detected at start-up
    std::string m_actulArmName;
    std::string m_cpuType;
    std::atomic<int> m_toolStatus{0};  // _ToolStatus; 0 until start-up
    std::map<std::string, RuleInfo> m_shellCorrespondenceMap;  // control version -> rule

private:
    VelmoInfo() = default;
    VelmoInfo(const VelmoInfo&) = delete;
    VelmoInfo& operator=(const VelmoInfo&) = delete;
};

// Update error code of the last run; 0 means no error.
extern std::atomic<uint32_t> g_ErrorCode;

// The service's own version, read at start-up from /PraxaServer/control/version.json.
extern std::string g_ToolVersion;
