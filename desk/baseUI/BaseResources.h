#pragma once

// Registers the kit's images and style sheets (they live in a static library,
// whose resource initialiser the linker would otherwise drop). Safe to call often.
void praxaInitBaseUiResources();
