/*
 * Registers the embedded resource collection "single" on the first init() call; later calls do
 * nothing.
 */
#include "SingleResources.h"

#include <QtGlobal>

// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initSingleResources() { Q_INIT_RESOURCE(single); }

namespace SingleResources {

void init()
{
    static const bool done = [] {
        initSingleResources();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace SingleResources
