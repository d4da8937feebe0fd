#include "velmo_info.h"

std::atomic<uint32_t> g_ErrorCode{0};
std::string g_ToolVersion = "0.0.0.0";

VelmoInfo& VelmoInfo::instance()
{
    static VelmoInfo info;
    return info;
}
