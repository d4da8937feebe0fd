/*
 * Puts questions to a Lua script by calling its global functions and turns the results into Qt
 * values. startLua() runs the script file, stopLua() drops the state, and in between each hook
 * method goes through CLuaApiPrivate::call(), which pushes the arguments, makes a protected call
 * and hands the results to a reader. A reader fills the optional answer when the results have the
 * expected types, so a script that lacks a function, fails or returns something else leaves the
 * answer empty. Most hooks share the reader factories, while those with stricter tables check them
 * in their own lambdas.
 */
#include "CLuaApi.h"

#include "CommonData.h"
#include "Define.h"
#include "LuaRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

// What one CLuaApi holds for its script. A null pLuaEnv means that there is no script to ask, and
// call() then returns false without touching Lua.
class CLuaApiPrivate {
public:
    CLuaApi *ptr = nullptr;
    lua_State *pLuaEnv = nullptr;
    // Both strings are members so that the c_str() pointers startLua() passes on stay valid after
    // it returns.
    std::string strLuaFile;
    std::string strExec;
    bool bIsRun = false;
    // Kept apart from the cached value because that value may itself be empty: "asked, no answer"
    // must differ from "not asked yet".
    bool bServoSpecialHandleCached = false;
    COptional<bool> servoSpecialHandleCache;

    using Pusher = std::function<void(lua_State *)>;
    // Reads the results: the index of the first one and their count.
    using Reader = std::function<void(lua_State *, int, int)>;

    // Calls the script's global `name` with `nargs` values pushed by `push`, asking for
    // `nresults` results (LUA_MULTRET: all). Calls `read` and returns true when the call
    // succeeded; false without a state, when the call failed or when the run was stopped
    // while it ran. The stack is restored afterwards.
    bool call(const char *name, int nargs, const Pusher &push, int nresults, const Reader &read);
};

namespace {

// Runs under lua_pcall with the name as its argument. Reading a global can raise an error, for
// instance from a metatable the script put on its globals, and outside a protected call that would
// end the program.
int getGlobalProtected(lua_State *L)
{
    lua_getglobal(L, lua_tostring(L, 1));
    return 1;
}

void pushText(lua_State *L, const QString &text)
{
    // The explicit length keeps text with embedded zero bytes whole. An empty QString becomes an
    // empty Lua string, not nil.
    const QByteArray utf8 = text.toUtf8();
    lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
}

void pushStringList(lua_State *L, const QStringList &list)
{
    lua_createtable(L, list.size(), 0);
    for (int i = 0; i < list.size(); ++i) {
        pushText(L, list[i]);
        // Lua sequences start at 1, so list[0] lands in t[1]. The text is on top with the table
        // below it at -2, and the call pops the text.
        lua_rawseti(L, -2, i + 1);
    }
}

// Builds a table of tables, so that the script reads ini[group][key]. At its deepest the stack
// holds the outer table, group name, inner table, key and value; each lua_rawset takes the top two
// and stores them in the table at -3.
void pushIniTable(lua_State *L, const QHash<QString, QHash<QString, QString>> &groups)
{
    lua_createtable(L, 0, groups.size());
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        pushText(L, g.key());
        lua_createtable(L, 0, g.value().size());
        for (auto kv = g.value().cbegin(); kv != g.value().cend(); ++kv) {
            pushText(L, kv.key());
            pushText(L, kv.value());
            lua_rawset(L, -3);
        }
        lua_rawset(L, -3);
    }
}

// Makes a sequence of small tables with the fields name (without its path) and isfile, in the
// order of the entries.
void pushFolderListing(lua_State *L, const QFileInfoList &entries)
{
    lua_createtable(L, entries.size(), 0);
    for (int i = 0; i < entries.size(); ++i) {
        lua_createtable(L, 0, 2);
        pushText(L, entries[i].fileName());
        lua_setfield(L, -2, "name");
        lua_pushboolean(L, entries[i].isFile());
        lua_setfield(L, -2, "isfile");
        lua_rawseti(L, -2, i + 1);
    }
}

bool isBoolean(lua_State *L, int index) { return lua_type(L, index) == LUA_TBOOLEAN; }

// A string, or a number in its text form.
bool isText(lua_State *L, int index)
{
    const int t = lua_type(L, index);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// The text of a string or number, read from a copy so that the value itself stays as it is.
QString textAt(lua_State *L, int index)
{
    // lua_tostring turns a number into a string in place. Done to a key during forEachPair(), that
    // would make lua_next lose its position in the table.
    lua_pushvalue(L, index);
    const QString text = QString::fromUtf8(lua_tostring(L, -1));
    lua_pop(L, 1);
    return text;
}

// A table key as text: strings and numbers by their text, anything else empty.
QString keyText(lua_State *L, int index) { return isText(L, index) ? textAt(L, index) : QString(); }

bool integerAt(lua_State *L, int index, lua_Integer *value)
{
    // Accepts the integer subtype alone: 3 passes, while 3.0 and the string "3" do not.
    if (!lua_isinteger(L, index))
        return false;
    *value = lua_tointeger(L, index);
    return true;
}

bool fitsInt(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// A number, or a string the script language reads as a number, truncated toward zero;
// false when the value does not fit an int.
bool scriptNumber(lua_State *L, int index, int *out)
{
    const int t = lua_type(L, index);
    if (t != LUA_TNUMBER && t != LUA_TSTRING)
        return false;
    int isnum = 0;
    const lua_Integer i = lua_tointegerx(L, index, &isnum);
    // Integers, floats with a whole value and strings such as "10" are settled here. 3.0 gives 3,
    // and 1e10 is refused because 10000000000 does not fit an int.
    if (isnum) {
        if (!fitsInt(i))
            return false;
        *out = int(i);
        return true;
    }
    const lua_Number n = lua_tonumberx(L, index, &isnum);
    if (!isnum || !std::isfinite(n))
        return false;
    // What arrives here has no exact integer form: 3.7 gives 3 and -3.7 gives -3. Truncating
    // before the range check lets 2147483647.9 pass as 2147483647, while 1e30 is refused.
    const double truncated = std::trunc(n);
    if (truncated < INT_MIN || truncated > INT_MAX)
        return false;
    *out = int(truncated);
    return true;
}

// Removes a leading "0x" or "0X" from the text itself and tells whether there was one, which
// parameterNumber() needs to choose the base.
bool stripHexPrefix(QString *text)
{
    if (text->startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text->remove(0, 2);
        return true;
    }
    return false;
}

// Group number of a key parameter group: a number, or text the script language reads as one
// ("10" is 10, "0x1A" 26); any other text is hexadecimal ("1A" is 26).
bool groupNumber(lua_State *L, int index, int *out)
{
    // Lua's own reading comes first, so text that looks hexadecimal but is a Lua number counts as
    // that number: "1E2" is 100, not 0x1E2.
    if (lua_isnumber(L, index))
        return scriptNumber(L, index, out);
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    // The value is known to be a string here, so lua_tostring converts nothing in place, and a key
    // under lua_next stays intact.
    QString text = QString::fromUtf8(lua_tostring(L, index)).trimmed();
    stripHexPrefix(&text);
    bool ok = false;
    *out = text.toInt(&ok, 16);
    return ok;
}

// Parameter number inside a group: a script number, else hexadecimal after "0x" and
// decimal otherwise.
bool parameterNumber(lua_State *L, int index, int *out)
{
    if (lua_isnumber(L, index))
        return scriptNumber(L, index, out);
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    QString text = QString::fromUtf8(lua_tostring(L, index)).trimmed();
    // Unlike in groupNumber(), bare hexadecimal digits are no number here: "1A" is read in base 10
    // and fails, where a group key "1A" would be 26.
    const int base = stripHexPrefix(&text) ? 16 : 10;
    bool ok = false;
    *out = text.toInt(&ok, base);
    return ok;
}

// Visits the pairs of the table at `index` with the key at -2 and the value at -1.
void forEachPair(lua_State *L, int index, const std::function<void()> &visit)
{
    // The nil pushed next would shift a relative index, so it is made absolute first. This is what
    // lets getKeyParameterGroup() walk an inner table at -1 from within a visit.
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // The visitor must leave the stack as it found it and the key unchanged: the pop below
        // removes the value alone, and lua_next continues from the key that remains. A return
        // inside a visitor skips that pair, not the rest of the table.
        visit();
        lua_pop(L, 1);
    }
}

// Used by both time-out getters when the script gives no usable integer.
const int kDefaultServoParamTimeoutMs = 400;

} // namespace

// Looks up the function, calls it and lets `read` see the results, all on the state as it was at
// entry. The readers run outside the protected call, so they should test types before converting
// and not run script code.
bool CLuaApiPrivate::call(const char *name, int nargs, const Pusher &push, int nresults, const Reader &read)
{
    lua_State *L = pLuaEnv;
    if (!L)
        return false;
    LuaStateUse use(L);
    // The extra 8 slots cover the function and what the pushers need above the arguments. For
    // getSingleUpdrageFiles that is the function, three arguments and the five values of
    // pushIniTable() at its deepest: 9 slots, within 4 + 8.
    if (!lua_checkstack(L, nargs + 8))
        return false;
    lua_pushcfunction(L, getGlobalProtected);
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        return false;
    // The index just below the function. lua_pcall removes the function and its arguments and puts
    // the results in their place, so the first one is at base + 1.
    const int base = lua_gettop(L) - 1;
    if (push)
        push(L);
    // A global the script does not define is nil here, and calling nil fails like any other script
    // error. The stop is checked before the results are read, so those of a stopped run are
    // dropped.
    if (lua_pcall(L, nargs, nresults, 0) != LUA_OK || use.stopped())
        return false;
    // Room for the readers' copies and table walks above the results.
    if (!lua_checkstack(L, 8))
        return false;
    read(L, base + 1, lua_gettop(L) - base);
    return true;
}

// ---------------------------------------------------------------------------

CLuaApi *CLuaApi::getInstance()
{
    // Made at the first call and destroyed at process exit.
    static CLuaApi instance;
    return &instance;
}

CLuaApi::CLuaApi(QObject *parent)
    : QObject(parent), m_ptr(new CLuaApiPrivate)
{
    m_ptr->ptr = this;
    // applicationFilePath() needs a QCoreApplication, so the first getInstance() must come after
    // the application object exists.
    m_ptr->strExec = QCoreApplication::applicationFilePath().toUtf8().toStdString();
    // The path is settled once, here; startLua() reads it back as UTF-8, matching the encoding
    // used now.
    m_ptr->strLuaFile = QDir::toNativeSeparators(getUpdateFirmwareLuaFile()).toUtf8().toStdString();
}

CLuaApi::~CLuaApi()
{
    // At process exit the log is gone: what the script's finalisers print goes to stdout.
    if (this == getInstance())
        g_pfnPrint = nullptr;
    luaDiscardState(m_ptr->pLuaEnv);
    delete m_ptr;
}

void CLuaApi::startLua()
{
    // The cache is dropped before the checks below, so even a call that starts nothing makes the
    // next question go to the script again.
    m_ptr->bServoSpecialHandleCached = false;
    m_ptr->servoSpecialHandleCache = COptional<bool>();
    if (!QFileInfo::exists(QString::fromStdString(m_ptr->strLuaFile)))
        return;
    if (m_ptr->bIsRun)
        return;
    // Set before the script runs, so that a startLua() made meanwhile returns at the check above.
    // It stays set after luaRunner() returns, until stopLua() clears it.
    m_ptr->bIsRun = true;
    // Laid out like the argv of main(): program, script, then a null pointer that the count of 2
    // leaves out.
    const char *argv[] = {m_ptr->strExec.c_str(), m_ptr->strLuaFile.c_str(), nullptr};
    luaRunner(2, argv, m_ptr->pLuaEnv);
}

// Once pLuaEnv is null, hooks get no answer until a script is started again. The signal comes
// last, so a directly connected slot already sees isLuaRun() as false and may call startLua(). It
// is sent even when nothing was running.
void CLuaApi::stopLua()
{
    luaStopper(m_ptr->pLuaEnv);
    m_ptr->pLuaEnv = nullptr;
    m_ptr->bIsRun = false;
    m_ptr->bServoSpecialHandleCached = false;
    m_ptr->servoSpecialHandleCache = COptional<bool>();
    emit signalLuaStopped();
}

bool CLuaApi::isLuaRun() { return m_ptr->bIsRun; }

// ---------------------------------------------------------------------------
// Hooks answered by one boolean

namespace {

// The reader keeps a pointer to the caller's local answer, which is fine because call() runs it
// before returning. A returned false is an answer; nil, 0 or "true" leave it empty.
CLuaApiPrivate::Reader oneBoolean(COptional<bool> *answer)
{
    return [answer](lua_State *L, int first, int) {
        if (isBoolean(L, first))
            *answer = COptional<bool>(lua_toboolean(L, first) != 0);
    };
}

CLuaApiPrivate::Reader oneText(COptional<QString> *answer)
{
    return [answer](lua_State *L, int first, int) {
        if (isText(L, first))
            *answer = COptional<QString>(textAt(L, first));
    };
}

// A boolean and a reason: the reason is written whenever it is a text.
CLuaApiPrivate::Reader booleanAndReason(COptional<bool> *answer, QString *reason)
{
    return [answer, reason](lua_State *L, int first, int) {
        // Relies on the call asking for exactly two results, which Lua fills up with nil, so that
        // first + 1 exists. The reason is stored even when the first result is no boolean; without
        // a text the caller's string keeps its old content.
        if (isText(L, first + 1))
            *reason = textAt(L, first + 1);
        if (isBoolean(L, first))
            *answer = COptional<bool>(lua_toboolean(L, first) != 0);
    };
}

// A lone boolean, or a boolean followed by a text.
CLuaApiPrivate::Reader booleanWithOptionalReason(COptional<QPair<bool, QString>> *answer)
{
    return [answer](lua_State *L, int first, int count) {
        // Must be used with LUA_MULTRET, as the count decides. "return true" gives (true, ""),
        // "return true, 'x'" gives (true, "x"), but "return true, nil" counts as two results and
        // gives no answer.
        if (count == 1 && isBoolean(L, first))
            *answer = COptional<QPair<bool, QString>>(qMakePair(lua_toboolean(L, first) != 0, QString()));
        else if (count == 2 && isBoolean(L, first) && isText(L, first + 1))
            *answer = COptional<QPair<bool, QString>>(qMakePair(lua_toboolean(L, first) != 0, textAt(L, first + 1)));
    };
}

// Every text result, from the last to the first.
CLuaApiPrivate::Reader textList(COptional<QStringList> *answer)
{
    return [answer](lua_State *L, int first, int count) {
        QStringList list;
        // The script's order is reversed: "return 'a', nil, 'c'" gives the list c, a, with the nil
        // left out.
        for (int i = first + count - 1; i >= first; --i)
            if (isText(L, i))
                list.append(textAt(L, i));
        // An answer therefore holds at least one text; a script that returns none gives no answer
        // instead of an empty list.
        if (!list.isEmpty())
            *answer = COptional<QStringList>(list);
    };
}

CLuaApiPrivate::Reader positiveInt(COptional<int> *answer)
{
    return [answer](lua_State *L, int first, int) {
        lua_Integer v = 0;
        // 0, -1, 3.0, "3" and 3000000000 all leave the answer empty.
        if (integerAt(L, first, &v) && v > 0 && fitsInt(v))
            *answer = COptional<int>(int(v));
    };
}

CLuaApiPrivate::Reader booleanTable(COptional<QHash<QString, bool>> *answer)
{
    return [answer](lua_State *L, int first, int) {
        if (!lua_istable(L, first))
            return;
        QHash<QString, bool> hash;
        // Pairs whose value is no boolean are skipped. Keys that are neither string nor number
        // share the empty key, so of several such pairs one remains. An empty table still counts
        // as an answer, with an empty hash.
        forEachPair(L, first, [&] {
            if (isBoolean(L, -1))
                hash.insert(keyText(L, -2), lua_toboolean(L, -1) != 0);
        });
        *answer = COptional<QHash<QString, bool>>(hash);
    };
}

} // namespace

COptional<bool> CLuaApi::isShowSearchMenuItems(const QString &strGroupVersion, const QFileInfoList &fileInfos)
{
    COptional<bool> answer;
    // The count given must equal the number of values the lambda pushes, since lua_pcall looks for
    // the function that far below the top. Their order is the order of the script function's
    // parameters.
    m_ptr->call("isShowSearchMenuItems", 2, [&](lua_State *L) {
        pushText(L, strGroupVersion);
        pushFolderListing(L, fileInfos);
    }, 1, oneBoolean(&answer));
    return answer;
}

COptional<bool> CLuaApi::isShowSearchSubMenuItems(const QString &strPackageVersion)
{
    COptional<bool> answer;
    m_ptr->call("isShowSearchSubMenuItems", 1, [&](lua_State *L) { pushText(L, strPackageVersion); }, 1,
                oneBoolean(&answer));
    return answer;
}

COptional<bool> CLuaApi::isCanUseTool(QString &strReasonMsg)
{
    COptional<bool> answer;
    m_ptr->call("isCanUseTool", 0, nullptr, 2, booleanAndReason(&answer, &strReasonMsg));
    return answer;
}

COptional<bool> CLuaApi::isSupportFactoryCalibration()
{
    COptional<bool> answer;
    m_ptr->call("isSupportFactoryCalibration", 0, nullptr, 1, oneBoolean(&answer));
    return answer;
}

COptional<bool> CLuaApi::isServoIdAndIndexNeedSpecialHandle()
{
    if (m_ptr->bServoSpecialHandleCached)
        return m_ptr->servoSpecialHandleCache;
    // Returns without caching, so that a script started later is still asked.
    if (!m_ptr->pLuaEnv)
        return COptional<bool>();
    // Remembers which state gets the question, because the run may end while the call is under way
    // and stopLua() then clears pLuaEnv and the cache.
    lua_State *const asked = m_ptr->pLuaEnv;
    COptional<bool> answer;
    m_ptr->call("isServoIdAndIndexNeedSpecialHandle", 0, nullptr, 1, oneBoolean(&answer));
    // A run that was stopped (or replaced) meanwhile keeps its cache to itself.
    if (m_ptr->pLuaEnv != asked)
        return COptional<bool>();
    m_ptr->servoSpecialHandleCache = answer;
    // An empty answer is cached too: a script without this function is asked once, then not again
    // until startLua() or stopLua() resets the flag.
    m_ptr->bServoSpecialHandleCached = true;
    return answer;
}

COptional<bool> CLuaApi::isCanUpgrade(QString &strReasonMsg)
{
    COptional<bool> answer;
    m_ptr->call("isCanUpgrade", 0, nullptr, 2, booleanAndReason(&answer, &strReasonMsg));
    return answer;
}

COptional<bool> CLuaApi::isFileNeedCopyToController(const QString &strFileName)
{
    COptional<bool> answer;
    m_ptr->call("isFileNeedCopyToController", 1, [&](lua_State *L) { pushText(L, strFileName); }, 1,
                oneBoolean(&answer));
    return answer;
}

COptional<QPair<bool, QString>> CLuaApi::isOnekeyServoFuncCanUse()
{
    COptional<QPair<bool, QString>> answer;
    m_ptr->call("isOnekeyServoFuncCanUse", 0, nullptr, LUA_MULTRET, booleanWithOptionalReason(&answer));
    return answer;
}

COptional<QString> CLuaApi::getServoUpgradeFolderName()
{
    COptional<QString> answer;
    m_ptr->call("getServoUpgradeFolderName", 0, nullptr, 1, oneText(&answer));
    return answer;
}

COptional<QString> CLuaApi::getServoParamArmTypeFile(const QString &strServoVersion)
{
    COptional<QString> answer;
    m_ptr->call("getServoParamArmTypeFile", 1, [&](lua_State *L) { pushText(L, strServoVersion); }, 1,
                oneText(&answer));
    return answer;
}

COptional<QString> CLuaApi::getServoParamTemplateFile()
{
    COptional<QString> answer;
    // The script's function is named differently from this method, and scripts must define it
    // under the name given here.
    m_ptr->call("getServoParamTemplateArmTypeFile", 0, nullptr, 1, oneText(&answer));
    return answer;
}

COptional<QString> CLuaApi::getServoJointTableFile()
{
    COptional<QString> answer;
    m_ptr->call("getServoJointTableFile", 0, nullptr, 1, oneText(&answer));
    return answer;
}

COptional<bool> CLuaApi::isSNCodeCanUse(QString &strReasonMsg)
{
    COptional<bool> answer;
    m_ptr->call("isSNCodeCanUse", 0, nullptr, 2, booleanAndReason(&answer, &strReasonMsg));
    return answer;
}

COptional<bool> CLuaApi::isNeedCheckSNCode()
{
    COptional<bool> answer;
    m_ptr->call("isNeedCheckSNCode", 0, nullptr, 1, oneBoolean(&answer));
    return answer;
}

COptional<long long int> CLuaApi::getSNCodeWriteType()
{
    COptional<long long int> answer;
    m_ptr->call("getSNCodeWriteType", 0, nullptr, 1, [&](lua_State *L, int first, int) {
        lua_Integer v = 0;
        // The full lua_Integer range is passed on, so there is no fitsInt() check as in the int
        // hooks.
        if (integerAt(L, first, &v))
            answer = COptional<long long int>(v);
    });
    return answer;
}

COptional<QString> CLuaApi::getCabVersion()
{
    COptional<QString> answer;
    m_ptr->call("getCabVersion", 0, nullptr, 1, oneText(&answer));
    return answer;
}

COptional<QString> CLuaApi::getCabType()
{
    COptional<QString> answer;
    m_ptr->call("getCabType", 0, nullptr, 1, oneText(&answer));
    return answer;
}

COptional<QString> CLuaApi::getCabVersionKernel()
{
    COptional<QString> answer;
    m_ptr->call("getCabVersionKernel", 0, nullptr, 1, oneText(&answer));
    return answer;
}

namespace {
// Gives a value in any case, unlike the other optional hooks. A script's 250 is returned as 250;
// "250", 2.5, a failed call or no script give the default. Zero and negative integers are handed
// on as they are.
COptional<int> timeoutAnswer(CLuaApiPrivate *d, const char *name)
{
    int ms = kDefaultServoParamTimeoutMs;
    d->call(name, 0, nullptr, 1, [&](lua_State *L, int first, int) {
        lua_Integer v = 0;
        if (integerAt(L, first, &v) && fitsInt(v))
            ms = int(v);
    });
    return COptional<int>(ms);
}
} // namespace

COptional<int> CLuaApi::getServoParamReadTimeoutMs() { return timeoutAnswer(m_ptr, "getServoParamReadTimeoutMs"); }

COptional<int> CLuaApi::getServoParamWriteTimeoutMs() { return timeoutAnswer(m_ptr, "getServoParamWriteTimeoutMs"); }

COptional<int> CLuaApi::getSingleUpdrageImportCount(const QString &strUpgradeType)
{
    COptional<int> answer;
    m_ptr->call("getSingleUpdrageImportCount", 1, [&](lua_State *L) { pushText(L, strUpgradeType); }, 1,
                positiveInt(&answer));
    return answer;
}

QString CLuaApi::getRobotArchitecture()
{
    COptional<QString> answer;
    m_ptr->call("getRobotArchitecture", 0, nullptr, 1, oneText(&answer));
    return answer.value();
}

QPair<bool, QString> CLuaApi::execRecoveryFactory(const QString &strFile)
{
    COptional<QPair<bool, QString>> answer;
    m_ptr->call("execRecoveryFactory", 1, [&](lua_State *L) { pushText(L, strFile); }, LUA_MULTRET,
                booleanWithOptionalReason(&answer));
    // No usable answer becomes (false, ""), which callers cannot tell from a script that returned
    // a plain false.
    return answer.hasValue() ? answer.value() : qMakePair(false, QString());
}

COptional<QPair<bool, QString>> CLuaApi::isCanOverWriteServoParam()
{
    COptional<QPair<bool, QString>> answer;
    m_ptr->call("isCanOverWriteServoParam", 0, nullptr, 2, [&](lua_State *L, int first, int) {
        // Both parts are required here: "return true" alone is filled up with nil and gives no
        // answer, whereas isOnekeyServoFuncCanUse() would accept it.
        if (isBoolean(L, first) && isText(L, first + 1))
            answer = COptional<QPair<bool, QString>>(qMakePair(lua_toboolean(L, first) != 0, textAt(L, first + 1)));
    });
    return answer;
}

COptional<QStringList> CLuaApi::getControllerUpdateFiles()
{
    COptional<QStringList> answer;
    m_ptr->call("getControllerUpdateFiles", 0, nullptr, LUA_MULTRET, textList(&answer));
    return answer;
}

COptional<QPair<bool, QString>> CLuaApi::isSingleUpdrageFilesValid(const QString &strUpgradeType, QStringList allUpdateFile)
{
    // The script function gets at least two file arguments: a single file "a.bin" is passed as
    // type, "a.bin", "". The list is a copy, so the caller's stays as it was.
    while (allUpdateFile.size() < 2)
        allUpdateFile.append(QString());
    COptional<QPair<bool, QString>> answer;
    m_ptr->call("isSingleUpdrageFilesValid", 1 + allUpdateFile.size(), [&](lua_State *L) {
        pushText(L, strUpgradeType);
        for (const QString &file : allUpdateFile)
            pushText(L, file);
    }, LUA_MULTRET, booleanWithOptionalReason(&answer));
    return answer;
}

COptional<QHash<int, QSet<int>>> CLuaApi::getKeyParameterGroup()
{
    COptional<QHash<int, QSet<int>>> answer;
    m_ptr->call("getKeyParameterGroup", 0, nullptr, 1, [&](lua_State *L, int first, int) {
        if (!lua_istable(L, first))
            return;
        QHash<int, QSet<int>> groups;
        // For example {["1A"] = {10, "0x0B"}} gives group 26 with the members 10 and 11. Entries
        // whose key is no group number or whose value is no table are skipped.
        forEachPair(L, first, [&] {
            int group = 0;
            if (!groupNumber(L, -2, &group) || !lua_istable(L, -1))
                return;
            QSet<int> members;
            // The values are the parameter numbers, and the inner keys play no part. Values that
            // cannot be read are left out, and repeated ones collapse in the set.
            forEachPair(L, -1, [&] {
                int number = 0;
                if (parameterNumber(L, -1, &number))
                    members.insert(number);
            });
            // A group stays even when it has no readable members. Keys that mean the same number,
            // such as 26 and "1A", replace each other instead of merging.
            groups.insert(group, members);
        });
        if (!groups.isEmpty())
            answer = COptional<QHash<int, QSet<int>>>(groups);
    });
    return answer;
}

COptional<QHash<QString, bool>> CLuaApi::getShowUpdateProcessUI()
{
    COptional<QHash<QString, bool>> answer;
    m_ptr->call("getShowUpdateProcessUI", 0, nullptr, 1, booleanTable(&answer));
    return answer;
}

COptional<QHash<QString, bool>> CLuaApi::getShowFirmAdvanceUI()
{
    COptional<QHash<QString, bool>> answer;
    m_ptr->call("getShowFirmAdvanceUI", 0, nullptr, 1, booleanTable(&answer));
    return answer;
}

COptional<QHash<QString, int>> CLuaApi::getHardwareSlaveId()
{
    COptional<QHash<QString, int>> answer;
    m_ptr->call("getHardwareSlaveId", 0, nullptr, 1, [&](lua_State *L, int first, int) {
        if (!lua_istable(L, first))
            return;
        QHash<QString, int> ids;
        forEachPair(L, first, [&] {
            lua_Integer v = 0;
            // A value that is no integer, or too large for an int, drops its name, so a required
            // name with such a value counts as missing below.
            if (integerAt(L, -1, &v) && fitsInt(v))
                ids.insert(keyText(L, -2), int(v));
        });
        static const char *const required[] = {"control", "feedback", "safeio", "tarnboxio", "unio", "j1",
                                               "j2", "j3", "j4", "j5", "j6", "terminal"};
        for (const char *name : required)
            if (!ids.contains(QLatin1String(name)))
                return;
        const bool sevenAxes = CommonData::getAxisCount() == 7;
        // With the 12 required names present, comparing sizes rules out extras. j7 raises the
        // limit to 13 on seven axes, where it may also be absent; with another axis count a table
        // holding j7 has 13 entries against 12 and is refused.
        const int allowed = 12 + (sevenAxes && ids.contains(QStringLiteral("j7")) ? 1 : 0);
        if (ids.size() != allowed)
            return;
        answer = COptional<QHash<QString, int>>(ids);
    });
    return answer;
}

COptional<QHash<QString, int>> CLuaApi::getUpdateSequerence()
{
    COptional<QHash<QString, int>> answer;
    m_ptr->call("getUpdateSequerence", 0, nullptr, 1, [&](lua_State *L, int first, int) {
        if (!lua_istable(L, first))
            return;
        QHash<QString, int> order;
        forEachPair(L, first, [&] {
            if (!lua_isnumber(L, -1))
                return;
            int isnum = 0;
            const lua_Integer v = lua_tointegerx(L, -1, &isnum);
            // A numeric value that is no whole int, such as 2.5, becomes 0 and keeps its name,
            // while a value that is no number at all was skipped above. "3" is taken as 3.
            order.insert(keyText(L, -2), isnum && fitsInt(v) ? int(v) : 0);
        });
        static const char *const names[] = {"unio", "control", "feedback", "safeio", "servo", "terminal"};
        // Six entries plus the presence of all six names means exactly these names. One skipped
        // pair or one extra name leaves the answer empty.
        if (order.size() != 6)
            return;
        for (const char *name : names)
            if (!order.contains(QLatin1String(name)))
                return;
        answer = COptional<QHash<QString, int>>(order);
    });
    return answer;
}

COptional<QStringList> CLuaApi::getSingleUpdrageFiles(const QString &strPackageVersion, const QStringList &lstFile,
                                                      const QString &strUpgradeType,
                                                      const QHash<QString, QHash<QString, QString>> &allLuaVal)
{
    COptional<QStringList> answer;
    // Four values for four parameters, the last one a table of groups. textList() reverses the
    // results, so a script must return the file meant to come first as its last result.
    m_ptr->call("getSingleUpdrageFiles", 4, [&](lua_State *L) {
        pushText(L, strPackageVersion);
        pushStringList(L, lstFile);
        pushText(L, strUpgradeType);
        pushIniTable(L, allLuaVal);
    }, LUA_MULTRET, textList(&answer));
    return answer;
}

COptional<QHash<QString, QString>> CLuaApi::getUpgradeIniVersion(const QHash<QString, QHash<QString, QString>> &allLuaVal)
{
    COptional<QHash<QString, QString>> answer;
    m_ptr->call("getUpgradeIniVersion", 1, [&](lua_State *L) { pushIniTable(L, allLuaVal); }, 1,
                [&](lua_State *L, int first, int) {
                    if (!lua_istable(L, first))
                        return;
                    QHash<QString, QString> versions;
                    forEachPair(L, first, [&] {
                        // Numbers are accepted and stored as text, so 12 becomes "12"; pairs with
                        // other values are left out.
                        if (isText(L, -1))
                            versions.insert(keyText(L, -2), textAt(L, -1));
                    });
                    // Any table is an answer, even one without usable pairs; an empty optional
                    // means that the call failed or returned no table.
                    answer = COptional<QHash<QString, QString>>(versions);
                });
    return answer;
}

COptional<bool> CLuaApi::isCanImportPackage(const QString &strPackageVersion,
                                            const QHash<QString, QHash<QString, QString>> &allLuaVal)
{
    COptional<bool> answer;
    m_ptr->call("isCanImportPackage", 2, [&](lua_State *L) {
        pushText(L, strPackageVersion);
        pushIniTable(L, allLuaVal);
    }, 1, oneBoolean(&answer));
    return answer;
}

QString CLuaApi::getVersion()
{
    COptional<QString> answer;
    // oneText() takes numbers as well, so a script may return 2.1 and the version reads "2.1".
    m_ptr->call("getVersion", 0, nullptr, 1, oneText(&answer));
    return answer.value();
}
