/*
 * Runs the resource initialiser once, guarded by a function-local static.
 */
#include "BaseResources.h"

#include <QtGlobal>

static void initBaseUiQrc()
{
    Q_INIT_RESOURCE(baseui);
}

void praxaInitBaseUiResources()
{
    static const bool done = (initBaseUiQrc(), true);
    Q_UNUSED(done);
}
