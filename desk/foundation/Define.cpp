/*
 * Defines the program's shared values and the helpers around them. Records are dumped to the log
 * or converted to and from JSON, with the text overloads passing through the object overloads. The
 * main-window part works in steps: windows are announced with their widget, one of them becomes
 * the registered window, and a look-up returns it or searches the top-level widgets for an
 * announced one. The wait at the end keeps the thread's events running while time passes.
 */
#include "Define.h"

#include "DeskLog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#ifndef PRAXA_UPDATE_SERVER
// Joined to the path literals below at compile time, so a build setting must be a quoted string
// and needs no slash at its end.
#define PRAXA_UPDATE_SERVER "http://127.0.0.1:22080"
#endif

QString g_strCurrentIP;
bool g_isEnglish = false;
bool g_isRestartServer = true;
bool g_bReStartApp = false;
QString g_controlModeEnable = QStringLiteral("enable");
QString g_controlModeDisable = QStringLiteral("disable");
QString g_strPropertiesCabinetTypeTarnBOX = QStringLiteral("TarnBOX");
QString g_strPropertiesCabinetTypeTarn162 = QStringLiteral("Tarn162");
QString g_strPropertiesCabinetTypeTarn262 = QStringLiteral("Tarn262");
// This text is also the beginning of Tarn262 and Tarn263, so a prefix test with it matches those
// cabinets too.
QString g_strPropertiesCabinetTypeTarn26X = QStringLiteral("Tarn26");
QString g_strPropertiesCabinetTypeTesk400 = QStringLiteral("Tesk400");
QString g_strPropertiesCabinetTypeOrvikJet6 = QStringLiteral("Orvik Jet6");
QString g_strPropertiesCabinetTypeTarn263 = QStringLiteral("Tarn263");
QString g_strSuccess = QStringLiteral("success");
QString g_strServoParamsColValueTrue = QStringLiteral("TRUE");
QString g_strServoParamsColValueFalse = QStringLiteral("FALSE");
QString g_strAllVersion = QStringLiteral("allVersion.ini");
QString g_strHttpVelmoPrefixRealse = QStringLiteral(PRAXA_UPDATE_SERVER "/PraxaSuiteRelease");
QString g_strHttpVelmoPrefixDebug = QStringLiteral(PRAXA_UPDATE_SERVER "/PraxaSuiteDebug");
// Copies the release prefix during initialisation, which runs from top to bottom within a source
// file, so it must stay below that definition.
QString g_strHttpVelmoPrefix = g_strHttpVelmoPrefixRealse;

// ---------------------------------------------------------------------------
void VelmoType::SettingsVersion::toString() const
{
    // One stream object gathers all the items into a single log message, sent when it is
    // destroyed. Values are quoted, so an empty version shows as "".
    QDebug d = LOG_DEBUG();
    auto item = [&d](const char *label, const QString &value) {
        d.noquote() << label;
        d.quote() << value;
    };
    item(" algs ", algs);
    item("\n codesys ", codesys);
    item("\n control ", control);
    item("\n feedback ", feedback);
    item("\n safeio ", safeio);
    item("\n servo1 ", servo1);
    item("\n servo2 ", servo2);
    item("\n servo3 ", servo3);
    item("\n servo4 ", servo4);
    item("\n servo5 ", servo5);
    item("\n servo6 ", servo6);
    item("\n servo7 ", servo7);
    item("\n system ", system);
    item("\n terminal ", terminal);
    item("\n unio ", unio);
    item("\n boost ", boost);
}

void VelmoType::StructHalmSingleFwAndXml::toString() const
{
    QDebug d = LOG_DEBUG();
    d << " operationType ";
    d.quote() << operationType;
    d.noquote() << "\n cabType ";
    d.quote() << cabType;
    d.noquote() << "\n cabVersion ";
    d.quote() << cabVersion;
    d.noquote() << "\n updateType ";
    d.quote() << updateType;
    d.noquote() << "\n allUpdateFile ";
    d.quote() << allUpdateFile;
    d.noquote() << "\n slaveId " << slaveId;
}

// ---------------------------------------------------------------------------
namespace {

QString indentedJson(const QJsonObject &obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

// Invalid JSON, or a root that is not an object, gives an empty object. Reading a record from such
// text therefore sets its plain text fields to empty instead of keeping the old ones.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A member that is missing or holds no string reads as empty text.
QString textOf(const QJsonObject &obj, const char *key)
{
    return obj.value(QLatin1String(key)).toString();
}

} // namespace

// The key must be the same text as in fromJson below, since a key that is not found reads as empty
// text without any error.
QJsonObject ControllerSnData::toJsonObject() const
{
    return {{QStringLiteral("ControllCabinetSNCode"), ControllCabinetSNCode}};
}
QString ControllerSnData::toJsonString() const { return indentedJson(toJsonObject()); }
void ControllerSnData::fromJson(const QJsonObject &obj) { ControllCabinetSNCode = textOf(obj, "ControllCabinetSNCode"); }
void ControllerSnData::fromJson(const QString &text) { fromJson(parseObject(text)); }

QJsonObject V3ControllerSnData::toJsonObject() const { return {{QStringLiteral("SNcode"), SNcode}}; }
QString V3ControllerSnData::toJsonString() const { return indentedJson(toJsonObject()); }
void V3ControllerSnData::fromJson(const QJsonObject &obj) { SNcode = textOf(obj, "SNcode"); }
void V3ControllerSnData::fromJson(const QString &text) { fromJson(parseObject(text)); }

QJsonObject RobotArmSnData::toJsonObject() const { return {{QStringLiteral("RobotArmSNCode"), RobotArmSNCode}}; }
QString RobotArmSnData::toJsonString() const { return indentedJson(toJsonObject()); }
void RobotArmSnData::fromJson(const QJsonObject &obj) { RobotArmSNCode = textOf(obj, "RobotArmSNCode"); }
void RobotArmSnData::fromJson(const QString &text) { fromJson(parseObject(text)); }

QJsonObject FaultCheckData::toJsonObject() const
{
    return {{QStringLiteral("operationType"), operationType}, {QStringLiteral("control"), control}};
}
QString FaultCheckData::toJsonString() const { return indentedJson(toJsonObject()); }
void FaultCheckData::fromJson(const QJsonObject &obj)
{
    operationType = textOf(obj, "operationType");
    control = textOf(obj, "control");
}
void FaultCheckData::fromJson(const QString &text) { fromJson(parseObject(text)); }

QJsonObject FaultCheckResult::toJsonObject() const
{
    return {{QStringLiteral("result"), result},
            {QStringLiteral("missingFiles"), QJsonArray::fromStringList(missingFiles)}};
}
QString FaultCheckResult::toJsonString() const { return indentedJson(toJsonObject()); }
void FaultCheckResult::fromJson(const QJsonObject &obj)
{
    result = textOf(obj, "result");
    // A missing member, or one that is no array, adds nothing. An array element that is not a
    // string is added as empty text, so the number of entries is kept.
    const QJsonArray files = obj.value(QLatin1String("missingFiles")).toArray();
    for (const QJsonValue &v : files)
        missingFiles.append(v.toString());
}
void FaultCheckResult::fromJson(const QString &text) { fromJson(parseObject(text)); }

// ---------------------------------------------------------------------------
// Main-window registry. Main windows announce themselves while they are built; the registry
// keeps them by their widget so that it never needs the class itself.
namespace {

// The window pointer cannot tell when its object is gone, so the QPointer beside it does: it turns
// null when the widget is destroyed. The map holds every announced window that still exists,
// registered or not.
struct Registry {
    QHash<const QObject *, MainWidget2 *> known;
    QPointer<QWidget> registeredWidget;
    MainWidget2 *registered = nullptr;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Searches the map by value, since its key is the widget. A window that was never announced gives
// null. The cast back to QWidget is valid because announceMainWindow inserts nothing but widgets
// as keys.
QWidget *widgetOf(MainWidget2 *window)
{
    const Registry &r = registry();
    for (auto it = r.known.constBegin(); it != r.known.constEnd(); ++it)
        if (it.value() == window)
            return const_cast<QWidget *>(static_cast<const QWidget *>(it.key()));
    return nullptr;
}

// Both parts are needed: a window registered without an announcement has no widget, counts as not
// live, and can be replaced by the next registration.
bool hasLiveRegistration()
{
    Registry &r = registry();
    return r.registered && r.registeredWidget;
}

} // namespace

// The caller passes the same window as two pointers because MainWidget2 is only declared here, so
// the compiler cannot convert one into the other.
void DefineDetail::announceMainWindow(QWidget *widget, MainWidget2 *window)
{
    if (!widget || !window)
        return;
    registry().known.insert(widget, window);
    // When destroyed is emitted the widget part no longer exists, so the lambda uses the pointer
    // only as a key. The QPointer is already null by then if this was the registered window; if
    // another window dies, the registration stays.
    QObject::connect(widget, &QObject::destroyed, [widget]() {
        Registry &r = registry();
        r.known.remove(widget);
        if (r.registeredWidget.isNull())
            r.registered = nullptr;
    });
}

// The map of announced windows is left alone, so the next look-up can find and register a window
// that is still alive.
void DefineDetail::resetMainWindowRegistry()
{
    registry().registered = nullptr;
    registry().registeredWidget.clear();
}

void PublicSetMainWindow(MainWidget2 *p)
{
    // The first live registration wins; later calls change nothing until that window's widget is
    // destroyed.
    if (!p || hasLiveRegistration())
        return;
    Registry &r = registry();
    r.registered = p;
    r.registeredWidget = widgetOf(p);
}

MainWidget2 *PublicgGetMainWindow()
{
    if (hasLiveRegistration())
        return registry().registered;
    // Top-level widgets exist only under a QApplication. With no application object, or a console
    // one, the cast gives null and the search is skipped.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        // Dialogs and other widgets that were not announced have no entry and are passed over. A
        // window that is found gets registered, so later calls return it without a search.
        MainWidget2 *window = registry().known.value(w, nullptr);
        if (window) {
            PublicSetMainWindow(window);
            return window;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
void PublicSleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!QAbstractEventDispatcher::instance()) {
        // A thread without an event loop has nothing to process.
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    qint64 left;
    // The remaining time is measured anew for each slice: 250 ms runs as about 100, 100 and 50,
    // and time spent in event handlers is subtracted rather than added. A handler that outlasts
    // the rest delays the return. Since handlers run during the wait, callers must expect their
    // state to have changed afterwards.
    while ((left = milliseconds - clock.elapsed()) > 0) {
        QEventLoop loop;
        QTimer slice;
        slice.setSingleShot(true);
        slice.setTimerType(Qt::PreciseTimer);
        QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The timer belongs to this slice's loop and is what ends it; the cap of 100 also keeps
        // the value within an int.
        slice.start(static_cast<int>(qMin<qint64>(left, 100)));
        loop.exec();
    }
}
