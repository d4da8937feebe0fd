#pragma once
// Placeholder of the update script host: only the two questions the controller communication
// asks, both answered "not handled" so that the callers' built-in rules apply. The script host
// replaces this file.
#include "COptional.h"

#include <QHash>
#include <QString>

class CLuaApi {
public:
    static CLuaApi *getInstance();

    COptional<bool> isServoIdAndIndexNeedSpecialHandle();
    COptional<QHash<QString, bool>> getShowFirmAdvanceUI();
};
