#pragma once
// The images of the single-upgrade dialogs and notice, linked into this static library.

namespace SingleResources {

// Registers them once (the linker would otherwise drop the resource initialiser).
void init();

} // namespace SingleResources
