#include "LuaRunner.h"

#include "CLuaApi.h"
#include "DeskLog.h"
#include "LuaHostFunctions.h"
#include "ScriptResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <lua.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Functions below that call into the interpreter may be left by a Lua error (a long jump):
// they keep no object with a destructor alive across such a call.

LuaPrintHook g_pfnPrint = nullptr;

namespace {

// Written in front of error reports; pmain sets it to the program's path.
std::string progname;

// Bookkeeping of one interpreter, kept in the state's extra space (coroutines inherit it).
struct RunRecord {
    int depth = 0;
    bool stopped = false;
};

RunRecord *record(lua_State *L) { return *static_cast<RunRecord **>(lua_getextraspace(L)); }

void closeState(lua_State *L)
{
    RunRecord *run = record(L);
    lua_close(L);
    delete run;
}

void hostWritef(int type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&text[0], text.size() + 1, fmt, ap);
    va_end(ap);
    luaHostWrite(type, text.c_str(), text.size());
}

// Error report: "<prefix>: " then "<message>\n", both as error output.
void reportMessage(const char *message)
{
    if (!progname.empty())
        hostWritef(1, "%s: ", progname.c_str());
    hostWritef(1, "%s\n", message);
}

int report(lua_State *L, int status)
{
    if (status != LUA_OK) {
        const char *msg = lua_tostring(L, -1);
        reportMessage(msg ? msg : "(error object is not a string)");
        lua_pop(L, 1);
    }
    return status;
}

// ---------------------------------------------------------------------------
// Output functions of the interpreter

int hostPrint(lua_State *L)
{
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        size_t len = 0;
        const char *s = luaL_tolstring(L, i, &len);
        if (i > 1)
            luaHostWrite(0, "\t", 1);
        luaHostWrite(0, s, len);
        lua_pop(L, 1);
    }
    luaHostWrite(0, "\n", 1);
    return 0;
}

int hostPanic(lua_State *L)
{
    const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
    hostWritef(1, "PANIC: unprotected error in call to Lua API (%s)\n", msg);
    return 0;
}

void warnOff(void *ud, const char *message, int tocont);
void warnOn(void *ud, const char *message, int tocont);
void warnCont(void *ud, const char *message, int tocont);

// "@on" and "@off" switch warnings; other messages starting with "@" are ignored.
bool warnControl(lua_State *L, const char *message, int tocont)
{
    if (tocont || *message != '@')
        return false;
    if (std::strcmp(message + 1, "off") == 0)
        lua_setwarnf(L, warnOff, L);
    else if (std::strcmp(message + 1, "on") == 0)
        lua_setwarnf(L, warnOn, L);
    return true;
}

void warnOff(void *ud, const char *message, int tocont) { warnControl(static_cast<lua_State *>(ud), message, tocont); }

void warnCont(void *ud, const char *message, int tocont)
{
    lua_State *L = static_cast<lua_State *>(ud);
    luaHostWrite(1, message, std::strlen(message));
    if (tocont) {
        lua_setwarnf(L, warnCont, L);
    } else {
        luaHostWrite(1, "\n", 1);
        lua_setwarnf(L, warnOn, L);
    }
}

void warnOn(void *ud, const char *message, int tocont)
{
    if (warnControl(static_cast<lua_State *>(ud), message, tocont))
        return;
    luaHostWrite(1, "Lua warning: ", 13);
    warnCont(ud, message, tocont);
}

// debug.debug: reads commands from the standard input until "cont" or its end.
int hostDebug(lua_State *L)
{
    for (;;) {
        char buffer[250];
        luaHostWrite(1, "lua_debug> ", 11);
        if (std::fgets(buffer, sizeof buffer, stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0)
            return 0;
        if (luaL_loadbuffer(L, buffer, std::strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0))
            hostWritef(1, "%s\n", luaL_tolstring(L, -1, nullptr));
        lua_settop(L, 0);
    }
}

// ---------------------------------------------------------------------------
// Chunk names in the host's reports. The packaged library names a chunk in its messages by at
// most LUA_IDSIZE - 1 bytes; the host's reports name it by up to kHostIdSize - 1, in the same
// form.

constexpr size_t kHostIdSize = 300;
// Registry table whose keys are the sources of the files require found: a file that does not
// load is on no stack when its error is reported.
const char kLoadedSources[] = "praxa.loadedSources";

// What the library's chunk naming makes of a source for a buffer of size bytes: a file name
// ("@name") whole or as "..." and its end, a literal ("=text") cut, a source text as
// [string "first line..."].
void chunkId(char *out, size_t size, const char *source, size_t srclen)
{
    static const char kDots[] = "...";
    static const char kPre[] = "[string \"";
    static const char kPost[] = "\"]";
    size_t room = size;
    if (*source == '=') {
        if (srclen <= room) {
            std::memcpy(out, source + 1, srclen);
        } else {
            std::memcpy(out, source + 1, room - 1);
            out[room - 1] = '\0';
        }
    } else if (*source == '@') {
        if (srclen <= room) {
            std::memcpy(out, source + 1, srclen);
        } else {
            std::memcpy(out, kDots, 3);
            room -= 3;
            std::memcpy(out + 3, source + 1 + srclen - room, room);
        }
    } else {
        const char *newline = std::strchr(source, '\n');
        size_t n = sizeof kPre - 1;
        std::memcpy(out, kPre, n);
        room -= (sizeof kPre - 1) + (sizeof kDots - 1) + (sizeof kPost - 1) + 1;
        if (srclen < room && newline == nullptr) {
            std::memcpy(out + n, source, srclen);
            n += srclen;
        } else {
            if (newline != nullptr)
                srclen = size_t(newline - source);
            if (srclen > room)
                srclen = room;
            std::memcpy(out + n, source, srclen);
            n += srclen;
            std::memcpy(out + n, kDots, 3);
            n += 3;
        }
        std::memcpy(out + n, kPost, sizeof kPost);
    }
}

// Puts the host's name of source in place of the library's in the text on the stack's top.
void widenChunkId(lua_State *L, const char *source, size_t srclen)
{
    char cut[LUA_IDSIZE];
    char whole[kHostIdSize];
    chunkId(cut, sizeof cut, source, srclen);
    chunkId(whole, sizeof whole, source, srclen);
    if (std::strcmp(cut, whole) == 0)
        return;
    luaL_gsub(L, lua_tostring(L, -1), cut, whole);
    lua_remove(L, -2);
}

// The text on the stack's top with the host's names of the chunks running now and of the
// files loaded by name.
void widenChunkIds(lua_State *L)
{
    if (!lua_checkstack(L, 8))
        return;
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "S", &ar) && ar.source)
            widenChunkId(L, ar.source, ar.srclen);
    }
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLoadedSources) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            size_t len = 0;
            const char *source = lua_tolstring(L, -1, &len);
            lua_pushvalue(L, -3);
            widenChunkId(L, source, len);
            lua_replace(L, -4);
        }
    }
    lua_pop(L, 1);
}

void rememberSource(lua_State *L, int nameIndex)
{
    nameIndex = lua_absindex(L, nameIndex);
    if (lua_type(L, nameIndex) != LUA_TSTRING)
        return;
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLoadedSources) == LUA_TTABLE) {
        lua_pushliteral(L, "@");
        lua_pushvalue(L, nameIndex);
        lua_concat(L, 2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// The file searcher of require, as the library's (package.path, the same messages), which also
// remembers the file it loads. Upvalues: the package table and the library's searchpath.
int searchFile(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    if (lua_getfield(L, lua_upvalueindex(1), "path") != LUA_TSTRING)
        return luaL_error(L, "'package.path' must be a string");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // not found: the list of the files tried
    lua_pop(L, 1);
    const char *filename = lua_tostring(L, -1);
    rememberSource(L, -1);
    if (luaL_loadfilex(L, filename, nullptr) == LUA_OK) {
        lua_pushvalue(L, -2);
        return 2;
    }
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, filename, lua_tostring(L, -1));
}

void wrapFileSearcher(lua_State *L)
{
    const int top = lua_gettop(L);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kLoadedSources);
    if (lua_getglobal(L, LUA_LOADLIBNAME) == LUA_TTABLE && lua_getfield(L, -1, "searchers") == LUA_TTABLE) {
        lua_pushvalue(L, -2);
        if (lua_getfield(L, -1, "searchpath") == LUA_TFUNCTION) {
            lua_pushcclosure(L, searchFile, 2);
            lua_rawseti(L, -2, 2);
        }
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------------------
// The protected main function

int messageHandler(lua_State *L)
{
    const char *msg = lua_tostring(L, 1);
    if (msg == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    widenChunkIds(L);
    return 1;
}

int docall(lua_State *L, int narg, int nres)
{
    const int base = lua_gettop(L) - narg;
    lua_pushcfunction(L, messageHandler);
    lua_insert(L, base);
    const int status = lua_pcall(L, narg, nres, base);
    lua_remove(L, base);
    return status;
}

void createArgTable(lua_State *L, const char **argv, int argc)
{
    const int script = argc > 1 ? 1 : 0;
    lua_createtable(L, argc - (script + 1), script + 1);
    for (int i = 0; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - script);
    }
    lua_setglobal(L, "arg");
}

void pushBootChunk(lua_State *L, const char *scriptPath)
{
    praxaInitScriptResources();
    QByteArray json;
    QFile resource(QStringLiteral(":/luaJson.lua"));
    if (resource.open(QIODevice::ReadOnly))
        json = resource.readAll();
    const QByteArray chunk = luaBootChunk(json, QString::fromUtf8(scriptPath));
    lua_pushlstring(L, chunk.constData(), size_t(chunk.size()));
}

int pushScriptArgs(lua_State *L)
{
    if (lua_getglobal(L, "arg") != LUA_TTABLE)
        luaL_error(L, "'arg' is not a table");
    const int n = int(luaL_len(L, -1));
    luaL_checkstack(L, n + 3, "too many arguments to script");
    int i = 1;
    for (; i <= n; ++i)
        lua_rawgeti(L, -i, i);
    lua_remove(L, -i);
    return n;
}

int pmain(lua_State *L)
{
    const int argc = int(lua_tointeger(L, 1));
    const char **argv = static_cast<const char **>(lua_touserdata(L, 2));
    luaL_checkversion(L);
    if (argv[0] && argv[0][0])
        progname = argv[0];
    luaL_openlibs(L);
    wrapFileSearcher(L);
    luaInstallHostOutput(L);
    luaRegisterHostFunctions(L);
    createArgTable(L, argv, argc);
    lua_gc(L, LUA_GCGEN, 0, 0);

    pushBootChunk(L, argc > 1 ? argv[1] : "");
    size_t len = 0;
    const char *chunk = lua_tolstring(L, -1, &len);
    if (report(L, luaL_loadbufferx(L, chunk, len, nullptr, "t")) != LUA_OK)
        return 0;
    lua_remove(L, -2);
    const int n = pushScriptArgs(L);
    if (report(L, docall(L, n, LUA_MULTRET)) != LUA_OK)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// Escapes a text for a double-quoted chunk literal.
QByteArray quoted(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

void luaHostWrite(int type, const char *text, size_t length)
{
    if (g_pfnPrint) {
        g_pfnPrint(text, int(length), type);
        return;
    }
    std::fwrite(text, 1, length, type == 0 ? stdout : stderr);
    std::fflush(type == 0 ? stdout : stderr);
}

lua_State *luaNewHostState()
{
    lua_State *L = luaL_newstate();
    if (!L)
        return nullptr;
    *static_cast<RunRecord **>(lua_getextraspace(L)) = new RunRecord;
    lua_atpanic(L, hostPanic);
    lua_setwarnf(L, warnOff, L);
    return L;
}

void luaInstallHostOutput(lua_State *L)
{
    lua_pushcfunction(L, hostPrint);
    lua_setglobal(L, "print");
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_pushcfunction(L, hostDebug);
        lua_setfield(L, -2, "debug");
    }
    lua_pop(L, 1);
}

QByteArray luaBootChunk(const QByteArray &jsonSupport, const QString &scriptPath)
{
    const QFileInfo script(scriptPath);
    const QString folder = QDir::fromNativeSeparators(script.absolutePath());
    const QString baseName = script.fileName().section(QLatin1Char('.'), 0, 0);
    QByteArray chunk = jsonSupport;
    chunk += "\r\n";
    chunk += "package.path=" + quoted(folder.toUtf8() + "/?.lua;") + "..package.path\r\n";
    chunk += "require(" + quoted(baseName.toUtf8()) + ")\r\n";
    return chunk;
}

int luaRunner(int argc, const char **argv, lua_State *&pL)
{
    printLog("lua script is running....\n", 26, 0);
    g_pfnPrint = printLog;
    lua_State *L = luaNewHostState();
    pL = L;
    if (!L) {
        progname = argv[0] ? argv[0] : "";
        reportMessage("cannot create state: not enough memory");
        return 0;
    }
    // pL may be cleared or reused by a stop while the script waits; L stays ours.
    LuaStateUse use(L);
    lua_pushcfunction(L, pmain);
    lua_pushinteger(L, argc);
    lua_pushlightuserdata(L, const_cast<char **>(argv));
    report(L, lua_pcall(L, 2, 1, 0));
    return 1;
}

void luaDiscardState(lua_State *&pL)
{
    if (pL) {
        RunRecord *run = record(pL);
        run->stopped = true;
        if (run->depth == 0)
            closeState(pL);
    }
    pL = nullptr;
}

void luaStopper(lua_State *&pL)
{
    luaDiscardState(pL);
    printLog("lua script has stop\n\n", 21, 0);
}

void printLog(const char *pszLog, int iLength, int itype)
{
    Q_UNUSED(iLength);
    const QString piece = QString::fromUtf8(pszLog);
    if (itype == 0)
        LOG_INFO() << "lua print:" << piece;
    else
        LOG_ERROR() << "lua print error:" << piece;
    emit CLuaApi::getInstance()->signalLuaLog(piece, itype == 0 ? QtDebugMsg : QtCriticalMsg);
}

LuaStateUse::LuaStateUse(lua_State *L)
    : m_L(L), m_top(lua_gettop(L))
{
    ++record(L)->depth;
}

LuaStateUse::~LuaStateUse()
{
    RunRecord *run = record(m_L);
    if (--run->depth == 0 && run->stopped) {
        closeState(m_L);
        return;
    }
    lua_settop(m_L, m_top);
}

bool LuaStateUse::stopped() const { return record(m_L)->stopped; }

bool luaRunStopped(lua_State *L) { return record(L)->stopped; }
