/*
 * Registers the embedded script resource once, through a function-local static's initialiser.
 */
#include "ScriptResources.h"

#include <QtGlobal>

static void initLuaJsonQrc()
{
    Q_INIT_RESOURCE(luajson);
}

void praxaInitScriptResources()
{
    static const bool done = (initLuaJsonQrc(), true);
    Q_UNUSED(done);
}
