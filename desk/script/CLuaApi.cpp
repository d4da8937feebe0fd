#include "CLuaApi.h"

CLuaApi *CLuaApi::getInstance()
{
    static CLuaApi api;
    return &api;
}

COptional<bool> CLuaApi::isServoIdAndIndexNeedSpecialHandle() { return COptional<bool>(); }

COptional<QHash<QString, bool>> CLuaApi::getShowFirmAdvanceUI() { return COptional<QHash<QString, bool>>(); }
