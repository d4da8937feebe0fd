#pragma once
// The runner of the update script: creates the interpreter with the host's output, panic
// and warning functions, loads the JSON support and the script as a module, and keeps track
// of the calls that are running in each interpreter so that it is never closed under one.
#include <QByteArray>
#include <QString>

struct lua_State;

// Receives every piece of interpreter output: type 0 ordinary output, type 1 errors.
using LuaPrintHook = void (*)(const char *text, int length, int type);

// Null until the first start, then printLog for the rest of the process. Without a hook
// output goes to the standard output and error streams.
extern LuaPrintHook g_pfnPrint;

// Creates a state, stores it in pL and runs the script named by argv[1] (argv[0] is the
// program's path). 1 when a state was created, whatever the script did; 0 when none was.
int luaRunner(int argc, const char **argv, lua_State *&pL);
// Ends a run: closes the state (at once, or when its outermost running call returns),
// writes the end of the run, and sets pL to null.
void luaStopper(lua_State *&pL);
// Ends a run without writing anything (the host object's end at process exit).
void luaDiscardState(lua_State *&pL);
// The print hook: logs the piece (up to its first zero byte) and hands it to the console.
void printLog(const char *pszLog, int iLength, int itype);

// Writes one piece through the hook (or to stdout / stderr without one).
void luaHostWrite(int type, const char *text, size_t length);

// A new state with the host's panic and warning functions; null when out of memory.
lua_State *luaNewHostState();
// Replaces print and debug.debug by the host's versions (after the libraries are open).
void luaInstallHostOutput(lua_State *L);

// The chunk that defines the JSON support, puts the script's folder in front of the module
// search path and requires the script by its base name (its file name up to the first dot).
QByteArray luaBootChunk(const QByteArray &jsonSupport, const QString &scriptPath);

// Marks a call into a state. While one is active the state stays open; when the run was
// stopped meanwhile the last call to leave closes it.
class LuaStateUse {
public:
    explicit LuaStateUse(lua_State *L);
    ~LuaStateUse();
    LuaStateUse(const LuaStateUse &) = delete;
    LuaStateUse &operator=(const LuaStateUse &) = delete;

    // The run of this state was stopped after the call began.
    bool stopped() const;

private:
    lua_State *m_L;
    int m_top;
};

// True when the run of the state (or of the coroutine's state) has been stopped.
bool luaRunStopped(lua_State *L);
