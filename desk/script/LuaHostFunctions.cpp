/*
 * Gives the update script its global functions: getters for version, type and connection data, and
 * blocking HTTP requests. A request passes from argument check to exchange, which waits in a
 * nested event loop, and comes back to the script as a code and a text. The requests share one
 * network manager and one default time-out. Bad arguments and network failures are ordinary
 * results; only a stopped run raises a Lua error.
 */
#include "LuaHostFunctions.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "Define.h"
#include "LuaRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <lua.hpp>

#include <climits>

// The Lua-facing functions below keep no object with a destructor alive across a call that
// may raise a Lua error; the Qt work happens in helpers that have returned by then.

namespace {

QNetworkAccessManager *g_network = nullptr;
int g_defaultTimeoutMs = 3000;

const char kStoppedMessage[] = "lua script has stopped";

// Runs as a post routine when the application object is destroyed. Resetting the pointer keeps
// luaNetworkManager from handing out the deleted manager.
void deleteNetworkManager()
{
    delete g_network;
    g_network = nullptr;
}

void pushText(lua_State *L, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Lua copies the bytes, so the temporary array may go afterwards; the explicit length keeps
    // embedded zero bytes.
    lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
}

// Expects the table on top of the stack. Pushing the value moves the table to -2, and lua_setfield
// pops the value, so calls can follow one another.
void setField(lua_State *L, const char *key, const QString &value)
{
    pushText(L, value);
    lua_setfield(L, -2, key);
}

void pushVersionTable(lua_State *L, const VelmoType::SettingsVersion &v)
{
    // Room for 16 named fields: the 15 set for every robot plus servo7.
    lua_createtable(L, 0, 16);
    setField(L, "algs", v.algs);
    setField(L, "codesys", v.codesys);
    setField(L, "control", v.control);
    setField(L, "feedback", v.feedback);
    setField(L, "safeio", v.safeio);
    setField(L, "servo1", v.servo1);
    setField(L, "servo2", v.servo2);
    setField(L, "servo3", v.servo3);
    setField(L, "servo4", v.servo4);
    setField(L, "servo5", v.servo5);
    setField(L, "servo6", v.servo6);
    setField(L, "system", v.system);
    setField(L, "terminal", v.terminal);
    setField(L, "unio", v.unio);
    setField(L, "boost", v.boost);
    // With any other axis count the key is absent, so the script reads nil rather than an empty
    // string.
    if (CommonData::getAxisCount() == 7)
        setField(L, "servo7", v.servo7);
}

int VelmoGetCurrentVersionInfo(lua_State *L)
{
    pushVersionTable(L, CommonData::getCurrentSettingsVersion());
    return 1;
}

int VelmoGetUpgradeVersionInfo(lua_State *L)
{
    pushVersionTable(L, CommonData::getUpgradeSettingsVersion());
    return 1;
}

int VelmoGetControllerTypeName(lua_State *L)
{
    pushText(L, CommonData::getControllerType().originName);
    return 1;
}

int VelmoGetControllerExtName(lua_State *L)
{
    pushText(L, CommonData::getControllerType().nameExt);
    return 1;
}

int VelmoGetCabinetTypeName(lua_State *L)
{
    pushText(L, CommonData::getStrPropertiesCabinetType().name);
    return 1;
}

int VelmoGetCabinetTypePower(lua_State *L)
{
    pushText(L, CommonData::getStrPropertiesCabinetType().power);
    return 1;
}

int VelmoGetConnectedIP(lua_State *L)
{
    pushText(L, g_strCurrentIP);
    return 1;
}

int VelmoLangIsEnglish(lua_State *L)
{
    lua_pushboolean(L, g_isEnglish);
    return 1;
}

// Returns two values to the script, the number first and then the version text.
int VelmoGetAppVersionId(lua_State *L)
{
    const QPair<long long, QString> id = luaAppVersionId();
    lua_pushinteger(L, lua_Integer(id.first));
    pushText(L, id.second);
    return 2;
}

// ---------------------------------------------------------------------------
// HTTP

struct HttpRequest {
    bool post = false;
    QByteArray url;
    QByteArray body;
    int timeoutMs = 0;
};

// Code 0 goes with the reply text, -1 with an error text. When stopped is set, neither reaches the
// script.
struct HttpOutcome {
    bool stopped = false;
    int code = -1;
    QString text;
};

// A time-out argument: absent (none or nil) gives 0; false when present and not an integer.
bool readTimeout(lua_State *L, int index, int *timeoutMs)
{
    *timeoutMs = 0;
    if (lua_isnoneornil(L, index))
        return true;
    // Floats and numeric strings are refused as well: 500 passes, 500.0 and "500" do not.
    if (!lua_isinteger(L, index))
        return false;
    // Clamped to the int range that QTimer takes: 3000000000 becomes INT_MAX, and -5 becomes 0,
    // which readHttpArgs then replaces with the default.
    const lua_Integer ms = lua_tointeger(L, index);
    *timeoutMs = ms > INT_MAX ? INT_MAX : ms < 0 ? 0 : int(ms);
    return true;
}

// Reads the arguments; on a bad one fills the message and returns false.
bool readHttpArgs(lua_State *L, bool post, HttpRequest *req, QString *message)
{
    const int top = lua_gettop(L);
    req->post = post;
    if (post && top < 1) {
        *message = QStringLiteral("the first/second parameter must be a string");
        return false;
    }
    // The type is compared directly because lua_isstring would also accept numbers.
    if (top < 1 || lua_type(L, 1) != LUA_TSTRING) {
        *message = QStringLiteral("the first parameter must be a string");
        return false;
    }
    size_t urlLength = 0;
    const char *url = lua_tolstring(L, 1, &urlLength);
    if (urlLength == 0) {
        *message = QStringLiteral("the first parameter must not be a empty string");
        return false;
    }
    req->url = QByteArray(url, int(urlLength));
    int timeoutIndex = 2;
    if (post) {
        if (top < 2) {
            *message = QStringLiteral("the first/second parameter must be a string");
            return false;
        }
        if (lua_type(L, 2) != LUA_TSTRING) {
            *message = QStringLiteral("the second parameter must be a string");
            return false;
        }
        // The body is sent up to its first zero byte.
        req->body = QByteArray(lua_tostring(L, 2));
        timeoutIndex = 3;
    }
    if (!readTimeout(L, timeoutIndex, &req->timeoutMs)) {
        *message = post ? QStringLiteral("the third parameter must be a integer and greater then 0")
                        : QStringLiteral("the second parameter must be a integer and greater then 0");
        return false;
    }
    if (req->timeoutMs <= 0)
        req->timeoutMs = g_defaultTimeoutMs;
    return true;
}

// Sends the request and waits for its reply, its time-out or the end of the run, while
// the GUI thread keeps processing events.
HttpOutcome exchange(lua_State *L, const HttpRequest &req)
{
    HttpOutcome out;
    QNetworkAccessManager *nam = luaNetworkManager();
    // Set before each request because the manager is shared and other users may have changed it;
    // the request then connects directly, past any system proxy.
    nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (nam->networkAccessible() != QNetworkAccessManager::Accessible)
        nam->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP

    QNetworkRequest request(QUrl(QString::fromUtf8(req.url), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nullptr;
    if (req.post) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, req.body.size());
        reply = nam->post(request, req.body);
    } else {
        reply = nam->get(request);
    }

    // The reply owns the timer, so the deleteLater below frees both.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(req.timeoutMs);
    QEventLoop loop;
    bool timedOut = false;
    bool done = false;
    QString error;
    QByteArray body;
    // Collects the result once, whether called by the finished signal or directly. It must read
    // the reply here, while the reply still exists.
    const auto finish = [&] {
        if (done)
            return;
        done = true;
        timer->stop();
        if (reply->error() != QNetworkReply::NoError)
            error = reply->errorString();
        else
            body = reply->readAll();
        loop.quit();
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, finish);
    QObject::connect(timer, &QTimer::timeout, &loop, [&] {
        // The flag is set before abort(), because abort() makes the reply emit finished and so
        // runs finish first. The time-out flag then outranks the cancel error stored there.
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    // The signal does not say which run ended, so each waiting request asks about its own
    // interpreter and keeps waiting if another run was stopped.
    QObject::connect(CLuaApi::getInstance(), &CLuaApi::signalLuaStopped, &loop, [&] {
        if (!luaRunStopped(L))
            return;
        out.stopped = true;
        reply->abort();
        loop.quit();
    });
    // A reply that has already finished may not signal again, and quit() has no effect on a loop
    // that is not running, so the wait is skipped altogether.
    if (reply->isFinished()) {
        finish();
    } else {
        timer->start();
        loop.exec();
    }
    // The handlers refer to locals of this call, while the reply lives on until the event loop
    // deletes it; cutting the connections keeps a late signal from reaching them.
    reply->disconnect(&loop);
    timer->disconnect(&loop);
    reply->deleteLater();

    // The stop is checked first, then the time-out, and only then the reply, since an aborted
    // request also leaves an error text behind.
    if (out.stopped)
        return out;
    if (timedOut) {
        out.text = req.post ? QStringLiteral("the http post request timeout") : QStringLiteral("the http get request timeout");
        return out;
    }
    // The text ends at the first zero byte of the body. Without text the code stays -1, and the
    // message is the network error, or empty if there was none.
    const QString text = QString::fromUtf8(body.constData());
    if (!text.isEmpty()) {
        out.code = 0;
        out.text = text;
        return out;
    }
    out.text = error;
    return out;
}

// Pushes the two results; false (with an error message pushed) when the run was stopped.
bool httpCall(lua_State *L, bool post)
{
    HttpRequest req;
    QString message;
    if (!readHttpArgs(L, post, &req, &message)) {
        lua_pushinteger(L, -1);
        pushText(L, message);
        return true;
    }
    // Checked before sending: a run stopped earlier has already emitted its signal, so exchange
    // would miss it and wait for the reply or time-out.
    if (luaRunStopped(L)) {
        lua_pushstring(L, kStoppedMessage);
        return false;
    }
    const HttpOutcome out = exchange(L, req);
    if (out.stopped) {
        lua_pushstring(L, kStoppedMessage);
        return false;
    }
    lua_pushinteger(L, out.code);
    pushText(L, out.text);
    return true;
}

int VelmoHttpGet(lua_State *L)
{
    // lua_error takes the message on top of the stack as the error value and does not return. It
    // is raised here, after httpCall has destroyed its Qt objects, because the jump may skip
    // destructors.
    if (!httpCall(L, false))
        return lua_error(L);
    return 2;
}

int VelmoHttpPost(lua_State *L)
{
    if (!httpCall(L, true))
        return lua_error(L);
    return 2;
}

} // namespace

// The names are what scripts call, so renaming one breaks them. The null entry ends the loop in
// luaRegisterHostFunctions and must stay last.
const luaL_Reg exportLib[] = {
    {"VelmoGetCurrentVersionInfo", VelmoGetCurrentVersionInfo},
    {"VelmoGetUpgradeVersionInfo", VelmoGetUpgradeVersionInfo},
    {"VelmoGetControllerTypeName", VelmoGetControllerTypeName},
    {"VelmoGetControllerExtName", VelmoGetControllerExtName},
    {"VelmoGetCabinetTypeName", VelmoGetCabinetTypeName},
    {"VelmoGetCabinetTypePower", VelmoGetCabinetTypePower},
    {"VelmoGetConnectedIP", VelmoGetConnectedIP},
    {"VelmoLangIsEnglish", VelmoLangIsEnglish},
    {"VelmoGetAppVersionId", VelmoGetAppVersionId},
    {"VelmoHttpGet", VelmoHttpGet},
    {"VelmoHttpPost", VelmoHttpPost},
    {nullptr, nullptr},
};

void luaRegisterHostFunctions(lua_State *L)
{
    for (const luaL_Reg *reg = exportLib; reg->name; ++reg)
        lua_register(L, reg->name, reg->func);
}

// Creates the manager on first use and keeps ownership; callers must not delete it.
QNetworkAccessManager *luaNetworkManager()
{
    if (!g_network) {
        g_network = new QNetworkAccessManager;
        qAddPostRoutine(deleteNetworkManager);
    }
    return g_network;
}

int luaHttpDefaultTimeoutMs() { return g_defaultTimeoutMs; }

// Applies to later requests that give no positive time-out of their own; one already waiting keeps
// its interval.
void setLuaHttpDefaultTimeoutMs(int ms) { g_defaultTimeoutMs = ms; }

// Turns the configured version into a number by multiplying by ten and adding each part:
// "V3.8.2-rc1" loses the V and the suffix, then goes 3, 38, 382. The text returned beside it stays
// whole apart from outer spaces. The relative path depends on the working directory.
QPair<long long, QString> luaAppVersionId()
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    const QString text = ini.value(QStringLiteral("Version/softVersion")).toString().trimmed();
    // Stands in for a version that is missing, malformed or zero, with the text as read.
    const QPair<long long, QString> unreadable(250, text);

    QString copy = text;
    if (copy.startsWith(QLatin1Char('V'), Qt::CaseInsensitive))
        copy.remove(0, 1);
    const int dash = copy.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        copy.truncate(dash);
    copy = copy.trimmed();
    if (copy.isEmpty())
        return unreadable;

    // Empty parts are kept so that "3..1" fails the number check instead of passing as 31.
    const QStringList parts = copy.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    long long value = 0;
    // Parts after the fourth are ignored, even if they are not numbers: "1.2.3.4.x" gives 1234.
    for (int i = 0; i < parts.size() && i < 4; ++i) {
        bool ok = false;
        const int part = parts[i].trimmed().toInt(&ok, 10);
        if (!ok || part < 0)
            return unreadable;
        value = value * 10 + part;
    }
    if (value == 0)
        return unreadable;
    return qMakePair(value, text);
}
