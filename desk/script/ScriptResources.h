#pragma once

// Registers the JSON support script ":/luaJson.lua" (it lives in a static library, whose
// resource initialiser the linker would otherwise drop). Safe to call often.
void praxaInitScriptResources();
