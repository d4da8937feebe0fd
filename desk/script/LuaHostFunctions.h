#pragma once
// The functions that the update script finds as globals: the connected controller's facts,
// the client's language and version, and HTTP GET and POST.
#include <QPair>
#include <QString>

struct lua_State;
struct luaL_Reg;
class QNetworkAccessManager;

// {global name, function} pairs, ended by a pair of nulls.
extern const luaL_Reg exportLib[];

// Registers every exportLib pair as a global of the state.
void luaRegisterHostFunctions(lua_State *L);

// The network access of the HTTP functions, made on first use on the GUI thread and
// destroyed with the application object.
QNetworkAccessManager *luaNetworkManager();

// Time-out of the HTTP functions when the script gives none, 0 or a negative one (3000 ms).
int luaHttpDefaultTimeoutMs();
void setLuaHttpDefaultTimeoutMs(int ms);

// The client's version id and text from Version/softVersion of config/config.ini (relative
// to the working directory): a.b.c.d gives ((a*10+b)*10+c)*10+d, 250 when it cannot be read.
QPair<long long, QString> luaAppVersionId();
