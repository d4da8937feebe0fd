/*
 * Turns typed calls into blocking JSON requests to a controller's control and maintenance services
 * and its replies into plain structs. Requests to the controller pass through get() or post(),
 * which check the address, build the URL and hand over to an HTTP manager. Replies are read
 * leniently: a missing or wrongly typed field becomes a default, and a failed request gives empty
 * bytes. Servo parameters take two steps, a POST that orders the work and a polled GET that
 * collects its result. Waiting calls keep handling events, so other calls may run in between.
 */
#include "VelmoProtocol.h"

#include "CLuaApi.h"
#include "CommSettings.h"
#include "CommonData.h"
#include "DeskLog.h"
#include "ServoAddress.h"
#include "VelmoHttpCurlManager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kControlPort = 22000;
constexpr int kServicePort = 22002;
// Five tries with four waits between them: as a 5000 ms request may last 6 s, a fetch that gets no
// reply can take about 5 * 6 + 4 * 5 = 50 s.
constexpr int kServoPollTries = 5;
constexpr int kServoPollWaitMs = 5000;
// Waited once before the first fetch of the motor values, on top of the waits between tries.
constexpr int kServoMotorReadWaitMs = 6000;

QString bodyText(const QJsonObject &obj) { return QString::fromUtf8(QJsonDocument(obj).toJson()); }

QString text(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

// Broken JSON, an array and empty bytes all give an empty object, so the readers below find no
// field and return their defaults. A caller that must tell "no reply" from "empty reply" has to
// look at the bytes first.
QJsonObject objectOf(const QByteArray &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// JSON numbers arrive as doubles. 3 and 3.0 pass; 3.5, 1e10 and the text "3" do not. The range
// check also keeps the cast to int in intOf() defined.
bool isWhole(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && d >= INT_MIN && d <= INT_MAX;
}

// Nothing is converted: a number or a bool gives the fallback, not its text. An empty string is a
// string and is returned as it is.
QString textOf(const QJsonValue &v, const QString &fallback = QString())
{
    return v.isString() ? v.toString() : fallback;
}

QString textOf(const QJsonObject &o, const char *key, const QString &fallback = QString())
{
    return textOf(o.value(QLatin1String(key)), fallback);
}

// Why a maintenance-service reply is not "success", as the service put it; empty when no reply
// came (refused, timed out, an empty body).
QString replyFailure(const QByteArray &reply, int status, const QByteArray &errorBody)
{
    // Status 0 means that no HTTP status came, which is not treated as an error status; both
    // bodies are then normally empty and so is the text returned.
    const bool error = status != 0 && (status < 200 || status > 299);
    const QByteArray &body = error ? errorBody : reply;
    // The service's "result" text is preferred; a body without one, such as plain text or HTML, is
    // taken whole with its white space collapsed to one line.
    QString said = textOf(objectOf(body), "result");
    if (said.isEmpty())
        said = text(body).simplified();
    // A 2xx reply gives its text even when it reports success: {"result":"success"} gives
    // "success", and {"status":true} gives the JSON itself. Callers must therefore judge success
    // by the returned value and not by an empty failure text.
    if (!error)
        return said;
    // Status 400 with {"result":"no space"} gives "HTTP 400: no space", and 502 with an empty body
    // gives "HTTP 502". The service's text is put in last, so a "%1" inside it is not replaced.
    return said.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1: %2").arg(status).arg(said);
}

int intOf(const QJsonValue &v, int fallback = 0) { return isWhole(v) ? static_cast<int>(v.toDouble()) : fallback; }

int intOf(const QJsonObject &o, const char *key, int fallback = 0) { return intOf(o.value(QLatin1String(key)), fallback); }

// Only the JSON value true counts; 1, "true" and a missing field are all false.
bool flagOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// An entry that is not a whole number becomes 0 instead of being left out, so the other entries
// keep their positions. A missing or wrongly typed field gives an empty list.
QList<int> intList(const QJsonObject &o, const char *key)
{
    QList<int> out;
    for (const QJsonValue &v : o.value(QLatin1String(key)).toArray())
        out.append(intOf(v));
    return out;
}

// A missing field and a text not listed here both count as no refusal.
VelmoProtocol::BusyRefusal busyRefusalOf(const QJsonObject &o)
{
    const QString busy = textOf(o, "busy");
    if (busy == QLatin1String("others"))
        return VelmoProtocol::BusyRefusal::Others;
    if (busy == QLatin1String("address"))
        return VelmoProtocol::BusyRefusal::Address;
    return VelmoProtocol::BusyRefusal::None;
}

// As in intList(), an unusable entry keeps its place, here as an empty text.
QStringList textList(const QJsonObject &o, const char *key)
{
    QStringList out;
    for (const QJsonValue &v : o.value(QLatin1String(key)).toArray())
        out.append(textOf(v));
    return out;
}

// "000EC69" + the tail, with colons at 2, 5, 8, 11 and 14: 1A2B3 gives 00:0E:C6:91:A2:B3.
} // namespace

VelmoProtocol::VelmoProtocol()
    : m_id(0), m_httpManager(new VelmoHttpCurlManager), m_getHalmStatusHttpManager(new VelmoHttpCurlManager),
      m_getConnectionStateHttpManager(new VelmoHttpCurlManager)
{
}

// The three managers are created in the constructor and owned by this object; a request still
// waiting in one of them must have returned before this runs.
VelmoProtocol::~VelmoProtocol()
{
    delete m_httpManager;
    delete m_getHalmStatusHttpManager;
    delete m_getConnectionStateHttpManager;
}

void VelmoProtocol::sleep(int milliseconds) { PublicSleep(milliseconds); }

// Online means that the probe address returned a 2xx reply with a body; a reply without a body
// counts as offline. The 500 ms become a limit of 1 s in the HTTP manager.
bool VelmoProtocol::getIsOnline()
{
    return !m_httpManager->httpManagerGet(CommSettings::internetProbeUrl(), 500).isEmpty();
}

void VelmoProtocol::setCurrentIp(QString) {}

QString VelmoProtocol::getCurrentIp() { return QString(); }

// Only a dotted IPv4 literal reaches a URL, so that no address text can change what is requested.
bool VelmoProtocol::isControllerAddress(const QString &ip)
{
    // Anchored as a whole: "$" alone would also accept a trailing line break.
    static const QRegularExpression dotted(QRegularExpression::anchoredPattern(
        QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}")));
    return dotted.match(ip).hasMatch();
}

QString VelmoProtocol::poolMacAddress(const QString &poolValue)
{
    QString mac = QStringLiteral("000EC69") + poolValue;
    // The order matters because each position already counts the colons put in before it: after 2
    // the text is 00:0EC69..., after 5 it is 00:0E:C69... . The tail must have five characters to
    // make a full address.
    for (int pos : {2, 5, 8, 11, 14})
        mac.insert(pos, QLatin1Char(':'));
    return mac;
}

// A refused address gives the same empty bytes as a controller that does not answer, so callers
// handle both in one way; only the log tells them apart.
QByteArray VelmoProtocol::get(VelmoHttpCurlManager *manager, const QString &ip, int port, const char *path, int ms)
{
    if (!isControllerAddress(ip)) {
        LOG_WARN() << "not an IPv4 address, request not sent: " << ip << " " << path;
        return QByteArray();
    }
    const QString url = QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(port) + QLatin1String(path);
    return manager->httpManagerGet(url, ms);
}

// When the address is refused, status and errorBody are not written. Callers that pass them start
// with 0 and an empty array, so a refused request reads as "no reply came".
QByteArray VelmoProtocol::post(VelmoHttpCurlManager *manager, const QString &ip, int port, const char *path,
                               const QString &body, int ms, int *status, QByteArray *errorBody)
{
    if (!isControllerAddress(ip)) {
        LOG_WARN() << "not an IPv4 address, request not sent: " << ip << " " << path;
        return QByteArray();
    }
    const QString url = QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(port) + QLatin1String(path);
    return manager->httpManagerPost(url, body, ms, status, errorBody);
}

// For control-service calls that answer {"status": true}. False covers a request that failed, a
// reply without that flag and a refusal by the service; failure, when given, receives the text
// that tells these apart. It is also written on success.
bool VelmoProtocol::postForStatus(const QString &ip, const char *path, const QString &body, int ms,
                                  const char *logText, QString *failure)
{
    int status = 0;
    QByteArray errorBody;
    const QByteArray reply = post(m_httpManager, ip, kControlPort, path, body, ms, &status, &errorBody);
    LOG_DEBUG() << logText << text(reply);
    if (failure)
        *failure = replyFailure(reply, status, errorBody);
    return !reply.isEmpty() && flagOf(objectOf(reply), "status");
}

QString VelmoProtocol::postForResult(const QString &ip, const char *path, const QString &body, int ms,
                                     const char *logText)
{
    // Cleared before sending, so that a request that fails does not leave the refusal of an
    // earlier call behind. It is set again only after the reply is back and describes the latest
    // call alone, so it must be read before the next one.
    m_lastBusyRefusal = BusyRefusal::None;
    const QByteArray reply = post(m_httpManager, ip, kServicePort, path, body, ms);
    LOG_DEBUG() << logText << text(reply);
    // An empty result means either no usable reply or a reply without a "result" text. Bodies of
    // replies outside 2xx are not looked at here.
    if (reply.isEmpty())
        return QString();
    const QJsonObject o = objectOf(reply);
    m_lastBusyRefusal = busyRefusalOf(o);
    return textOf(o, "result");
}

COptional<QHash<QString, bool>> VelmoProtocol::showFirmAdvanceUI() { return CLuaApi::getInstance()->getShowFirmAdvanceUI(); }

COptional<bool> VelmoProtocol::servoIdAndIndexNeedSpecialHandle()
{
    return CLuaApi::getInstance()->isServoIdAndIndexNeedSpecialHandle();
}

void VelmoProtocol::servoPollWait(int milliseconds) { sleep(milliseconds); }

// ---------------------------------------------------------------------------
// Maintenance service, port 22002

QString VelmoProtocol::postUpdateDiskCheck(QString ip)
{
    const QString body = bodyText({{QStringLiteral("operationType"), QStringLiteral("checkP5")}});
    return postForResult(ip, "/update/diskCheck", body, 5000, "postReply  /update/diskCheck ");
}

QString VelmoProtocol::postUpdateCheckKernelVersion(QString ip, QString cabVersion)
{
    const QString body = bodyText({{QStringLiteral("cabVersion"), cabVersion}});
    return postForResult(ip, "/update/checkKernelVersion", body, 5000, "postReply  postUpdateCheckKernelVersion ");
}

// Makes the same request as getPartitionOccupancy() and drops the holders; m_lastBusyRefusal is
// updated as well.
QString VelmoProtocol::getUpdateCheckPartitionOccupancy(QString ip) { return getPartitionOccupancy(ip).result; }

VelmoType::PartitionOccupancy VelmoProtocol::getPartitionOccupancy(QString ip)
{
    VelmoType::PartitionOccupancy occupancy;
    m_lastBusyRefusal = BusyRefusal::None;
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/update/checkPartitionOccupancy", 10000);
    LOG_DEBUG() << "getReply  /update/checkPartitionOccupancy " << text(reply);
    // Without a reply the default occupancy is returned: no result text and no holders read from
    // the service. An empty list alone therefore does not show that the partition is free.
    if (reply.isEmpty())
        return occupancy;
    const QJsonObject o = objectOf(reply);
    m_lastBusyRefusal = busyRefusalOf(o);
    occupancy.result = textOf(o, "result");
    for (const QJsonValue &v : o.value(QLatin1String("holders")).toArray()) {
        // An entry that is not an object gives an empty one; its pid is then 0 and it is counted
        // below instead of listed.
        const QJsonObject h = v.toObject();
        VelmoType::PartitionHolder holder;
        holder.pid = intOf(h, "pid");
        const QJsonValue start = h.value(QLatin1String("start"));
        // Ticks after boot outgrow an int after 248 days; a double holds them whole.
        if (start.isDouble() && std::floor(start.toDouble()) == start.toDouble() && start.toDouble() > 0 &&
            start.toDouble() < 9e15)
            holder.start = static_cast<qint64>(start.toDouble());
        holder.user = textOf(h, "user");
        holder.command = textOf(h, "command");
        holder.parent = intOf(h, "parent");
        holder.parentCommand = textOf(h, "parentCommand");
        // Only a process told by pid and start time can be ended as the one named.
        if (holder.pid > 1 && holder.start > 0)
            occupancy.holders << holder;
        else
            ++occupancy.moreHolders;
    }
    // Holders that could not be identified are added to those the service itself left out. Of
    // three entries with one lacking its start time and a moreHolders of 4, two are listed and 5
    // are counted. A negative number from the service must not lower the count.
    occupancy.moreHolders += std::max(0, intOf(o, "moreHolders"));
    occupancy.lookUnfinished = o.value(QLatin1String("lookUnfinished")).toBool();
    return occupancy;
}

QString VelmoProtocol::postUpdateKernel(QString ip, QString cabVersion)
{
    const QString body = bodyText({{QStringLiteral("cabVersion"), cabVersion}});
    return postForResult(ip, "/update/kernel", body, 10000, "postReply  postUpdateKernel ");
}

QString VelmoProtocol::postFileSavePos(QString ip, QString postData, QString *failure)
{
    int status = 0;
    QByteArray errorBody;
    const QByteArray reply = post(m_httpManager, ip, kServicePort, "/file/savepos", postData, 5000, &status, &errorBody);
    LOG_DEBUG() << "postFileSavePos /file/savepos postData " << postData << " result-->" << text(reply);
    // Written after any outcome: a stored position gives "success" or whatever text the service
    // used, so it explains a failure only when the returned result shows one.
    if (failure)
        *failure = replyFailure(reply, status, errorBody);
    return reply.isEmpty() ? QString() : textOf(objectOf(reply), "result");
}

// Returns the body unparsed for the caller to read; empty bytes mean that the request failed or
// brought no body.
QByteArray VelmoProtocol::getFileSavePos(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/file/savepos", 5000);
    LOG_DEBUG() << "getFileSavePos /file/savepos result-->" << text(reply);
    return reply;
}

// The empty arguments among macAddress, date, time and control are left out of the body rather
// than sent as empty texts. macAddress holds only the last five characters: 1A2B3 is sent as
// 00:0E:C6:91:A2:B3.
QString VelmoProtocol::postFaultRepair(QString ip, QString postData, QString macAddress, QString date, QString time,
                                       QString control, QString *failure)
{
    QJsonObject obj{{QStringLiteral("operationType"), postData}};
    QString mac;
    if (!macAddress.isEmpty()) {
        mac = poolMacAddress(macAddress);
        obj.insert(QStringLiteral("macAddress"), mac);
    }
    if (!date.isEmpty())
        obj.insert(QStringLiteral("date"), date);
    if (!time.isEmpty())
        obj.insert(QStringLiteral("time"), time);
    if (!control.isEmpty())
        obj.insert(QStringLiteral("control"), control);
    const QString body = bodyText(obj);
    LOG_DEBUG() << "macAddress ---" << mac;
    int status = 0;
    QByteArray errorBody;
    const QByteArray reply = post(m_httpManager, ip, kServicePort, "/fault/repair", body, 5000, &status, &errorBody);
    LOG_DEBUG() << "postFaultRepair postData " << body << "  result-->" << text(reply);
    if (failure)
        *failure = replyFailure(reply, status, errorBody);
    return reply.isEmpty() ? QString() : textOf(objectOf(reply), "result");
}

VelmoType::StructFaultCheck VelmoProtocol::postFaultCheck(QString ip, QString postData, QString *failure)
{
    QJsonObject obj{{QStringLiteral("operationType"), postData}};
    // Only these two checks send the control version, which comes from CommonData and is not asked
    // from the controller here; it has to be known there before the call.
    if (postData == QLatin1String("files") || postData == QLatin1String("dns"))
        obj.insert(QStringLiteral("control"), CommonData::getCurrentSettingsVersion().control);
    const QString body = bodyText(obj);
    LOG_DEBUG() << "/fault/check postFaultCheck " << body;
    int status = 0;
    QByteArray errorBody;
    const QByteArray reply = post(m_httpManager, ip, kServicePort, "/fault/check", body, 5000, &status, &errorBody);
    LOG_DEBUG() << "/fault/check  postReply " << text(reply);
    if (failure)
        *failure = replyFailure(reply, status, errorBody);
    VelmoType::StructFaultCheck result;
    if (reply.isEmpty()) {
        // A service without a file check for this control version says so in a 400 reply.
        if (status == 400 && textOf(objectOf(errorBody), "result") == QLatin1String(kFaultCheckNotSupported))
            result.result = QString::fromLatin1(kFaultCheckNotSupported);
        // After any other failure the result text stays empty and failure alone tells the reason.
        // missFiles is empty in both cases, so it must not be read as "no files missing" without
        // looking at result.
        return result;
    }
    const QJsonObject o = objectOf(reply);
    result.result = textOf(o, "result");
    result.missFiles = textList(o, "missingFiles");
    return result;
}

FaultCheckResult VelmoProtocol::postFaultCheck(QString const &strIP, FaultCheckData const &data,
                                               int iTimeoutMilliseconds)
{
    const QByteArray reply =
        post(m_httpManager, strIP, kServicePort, "/fault/check", data.toJsonString(), iTimeoutMilliseconds);
    LOG_DEBUG() << "postReply  postFaultCheck " << text(reply);
    // Without a reply the result stays as constructed. Unlike the other overload, this one does
    // not look at the body of an error reply, so an unsupported check looks like a failed request.
    FaultCheckResult result;
    if (!reply.isEmpty())
        result.fromJson(text(reply));
    return result;
}

QList<QPair<QString, QString>> VelmoProtocol::getNetworkCardMac(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/control/networkCardMAC", 5000);
    LOG_DEBUG() << "getReply /control/networkCardMAC: " << text(reply);
    QList<QPair<QString, QString>> cards;
    if (reply.isEmpty())
        return cards;
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    // The reply is a bare array here, not an object. A reply of another shape is read as an empty
    // list, and an entry with neither name nor MAC is dropped, while one with only one of the two
    // is kept.
    for (const QJsonValue &v : doc.isArray() ? doc.array() : QJsonArray()) {
        const QJsonObject card = v.toObject();
        const QString name = textOf(card, "Name");
        const QString mac = textOf(card, "MAC");
        if (!name.isEmpty() || !mac.isEmpty())
            cards.append(qMakePair(name, mac));
    }
    return cards;
}

VelmoType::StructProtocolVersion VelmoProtocol::getProtocolVersion(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/protocol/version", 5000);
    LOG_DEBUG() << "VelmoProtocol::getProtocolVersion-->  " << text(reply);
    VelmoType::StructProtocolVersion version;
    if (reply.isEmpty())
        return version;
    const QJsonObject o = objectOf(reply);
    version.toolVersion = textOf(o, "toolVersion");
    // A reply without "pathInfo" gives an empty object here, so the tool version is still returned
    // and the four paths are empty.
    const QJsonObject paths = o.value(QLatin1String("pathInfo")).toObject();
    version.pathInfo.slave = textOf(paths, "slave");
    version.pathInfo.control = textOf(paths, "control");
    version.pathInfo.kernel = textOf(paths, "kernel");
    version.pathInfo.v4restoreBackup = textOf(paths, "v4restoreBackup");
    return version;
}

QString VelmoProtocol::postUpdateHalmFwAndXml(QString ip, VelmoType::UpdateFirmware updateFirmware)
{
    const VelmoType::CurrentVersion &v = updateFirmware.currentVersion;
    QJsonObject current{{QStringLiteral("unio"), v.unio},         {QStringLiteral("safeio"), v.safeio},
                        {QStringLiteral("servo1"), v.servo1},     {QStringLiteral("servo2"), v.servo2},
                        {QStringLiteral("servo3"), v.servo3},     {QStringLiteral("servo4"), v.servo4},
                        {QStringLiteral("servo5"), v.servo5},     {QStringLiteral("servo6"), v.servo6},
                        {QStringLiteral("terminal"), v.terminal}, {QStringLiteral("feedback"), v.feedback},
                        {QStringLiteral("control"), v.control}};
    // The seventh servo is named only for a seven-axis arm, so the axis count in CommonData must
    // be set for the connected arm before this call.
    if (CommonData::getAxisCount() == 7)
        current.insert(QStringLiteral("servo7"), v.servo7);
    const COptional<QHash<QString, bool>> advance = showFirmAdvanceUI();
    // Sent only when the setting exists and switches "boost" on; no answer and a missing entry
    // both leave it out.
    if (advance.hasValue() && advance.value().value(QStringLiteral("boost"), false))
        current.insert(QStringLiteral("boost"), v.boost);
    const QJsonObject obj{{QStringLiteral("operationType"), updateFirmware.operation},
                          {QStringLiteral("cabType"), updateFirmware.cabType},
                          {QStringLiteral("cabVersion"), updateFirmware.cabVersion},
                          {QStringLiteral("currentVersion"), current},
                          {QStringLiteral("updateControlVersion"), updateFirmware.updateControlVersion}};
    const QString body = bodyText(obj);
    LOG_DEBUG() << "/update/Halm/fwAndXml   " << body;
    return postForResult(ip, "/update/Halm/fwAndXml", body, 5000, "/update/Halm/fwAndXml postReply  ");
}

// Reads the progress of an update through a manager of its own. The limit of 30 s is far longer
// than that of the other requests, so a caller may wait up to 31 s for one answer.
VelmoType::UpdateStatus VelmoProtocol::getUpdateHalmStatus(QString ip)
{
    ++m_id;
    const QByteArray reply = get(m_getHalmStatusHttpManager, ip, kServicePort, "/update/Halm/status", 30000);
    LOG_DEBUG() << "/update/Halm/status getReply  " << text(reply);
    VelmoType::UpdateStatus status;
    // Tells a lost connection from a reply whose lists are still empty: only the first sets
    // bIsOutage. Any failed request ends here, a refused address included.
    if (reply.isEmpty()) {
        status.bIsOutage = true;
        return status;
    }
    const QJsonObject o = objectOf(reply);
    status.bIsOutage = false;
    // The position in these lists carries meaning for the caller, which is why intList() keeps a 0
    // for an unusable entry.
    status.FWUpdateResult = intList(o, "fwUpdateResult");
    status.XMLUpdateResult = intList(o, "xmlUpdateResult");
    status.errorCode = intOf(o, "errorCode");
    const QJsonObject backup = o.value(QLatin1String("backupInfo")).toObject();
    status.backupInfo.path = textOf(backup, "path");
    status.backupInfo.status = flagOf(backup, "status");
    return status;
}

QString VelmoProtocol::postUpdateHalmSingleFwAndXml(QString ip, VelmoType::StructHalmSingleFwAndXml single)
{
    QJsonObject obj;
    // A seqId of -1 stands for a full order with type, files and slave. Any other value sends the
    // number in place of all those fields, so what the struct holds in them is then ignored.
    if (single.seqId == -1) {
        obj.insert(QStringLiteral("operationType"), single.operationType);
        obj.insert(QStringLiteral("cabType"), single.cabType);
        obj.insert(QStringLiteral("cabVersion"), single.cabVersion);
        obj.insert(QStringLiteral("updateType"), single.updateType);
        QStringList files = single.allUpdateFile;
        // Pads to two entries, so that updateFile and updateFile2 are both in the body. Files a, b
        // and c give updateFile a, updateFile2 b and updateFile3 c; an empty list gives the first
        // two as empty texts. It also makes first() valid.
        while (files.size() < 2)
            files.append(QString());
        obj.insert(QStringLiteral("updateFile"), files.first());
        for (int n = 2; n <= files.size(); ++n)
            obj.insert(QStringLiteral("updateFile") + QString::number(n), files.at(n - 1));
        obj.insert(QStringLiteral("slaveId"), single.slaveId);
    } else {
        obj.insert(QStringLiteral("seqId"), single.seqId);
    }
    // Applies to both forms of the body: a request by seqId carries the version as well when
    // slaveId is 0.
    if (single.slaveId == 0)
        obj.insert(QStringLiteral("updateControlVersion"), single.updateControlVersion);
    const QString body = bodyText(obj);
    LOG_DEBUG() << "/update/Halm/singleFwAndXml    " << body;
    return postForResult(ip, "/update/Halm/singleFwAndXml", body, 15000, "/update/Halm/singleFwAndXml  postReply   ");
}

VelmoType::StructGetHalmSingleStatus VelmoProtocol::getUpdateSingleStatus(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/update/singleStatus", 5000);
    LOG_DEBUG() << "/update/singleStatus getReply  " << text(reply);
    VelmoType::StructGetHalmSingleStatus status;
    // No reply counts as success, result 2: as the log text below says, updating some IO boards
    // cuts the power, so the connection is expected to go. Any other failed request looks the
    // same, which is why bIsOutage is set for the caller to tell an assumed success from a
    // reported one.
    if (reply.isEmpty()) {
        status.result = 2;
        status.errorCode = 0;
        status.bIsOutage = true;
        LOG_DEBUG() << "getUpdateSingleStatus get no data 如果 TarnBOX Tesk6UniIO Tarn26X UniIO 会断电 所以默认成功 ";
        return status;
    }
    const QJsonObject o = objectOf(reply);
    // A reply without a whole "result" number gives 0, which is distinct from the assumed success
    // above.
    status.result = intOf(o, "result");
    status.errorCode = intOf(o, "errorCode");
    return status;
}

COptional<QString> VelmoProtocol::getToolStatus(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/tool/status", 5000);
    LOG_DEBUG() << "/tool/status getReply  " << text(reply);
    // No value means that no reply came; an empty text means that the service answered without a
    // status.
    if (reply.isEmpty())
        return {};
    return textOf(objectOf(reply), "status");
}

namespace {

// The common body of the two single-board updates below, which differ only in path and log text.
// The field names are part of the service's interface, so a change here affects both.
QJsonObject singleBoardBody(const QString &operationType, const QString &updateType, const QString &updateFile,
                            int slaveId)
{
    return {{QStringLiteral("operationType"), operationType},
            {QStringLiteral("updateType"), updateType},
            {QStringLiteral("updateFile"), updateFile},
            {QStringLiteral("slaveId"), slaveId}};
}

} // namespace

QString VelmoProtocol::postUpdateKestaProSingleFwAndXml(QString ip, VelmoType::StructKestaProSingleFwAndXml single)
{
    const QString body =
        bodyText(singleBoardBody(single.operationType, single.updateType, single.updateFile, single.slaveId));
    LOG_DEBUG() << "/update/KestaPro/singleFwAndXml  " << body;
    return postForResult(ip, "/update/KestaPro/singleFwAndXml", body, 5000, "/update/KestaPro/singleFwAndXml  postReply ");
}

QString VelmoProtocol::postUpdateTesk400SingleFwAndXml(QString ip, VelmoType::StructTesk400SingleFwAndXml single)
{
    const QString body =
        bodyText(singleBoardBody(single.operationType, single.updateType, single.updateFile, single.slaveId));
    LOG_DEBUG() << "/update/Tesk400/singleFwAndXml   " << body;
    return postForResult(ip, "/update/Tesk400/singleFwAndXml", body, 5000, "/update/Tesk400/singleFwAndXml  postReply  ");
}

QString VelmoProtocol::postUpdateContinue(QString ip)
{
    return postForResult(ip, "/update/continue", QString(), 5000, "postReply  postUpdateContinue ");
}

QStringList VelmoProtocol::getXmlVersion(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kServicePort, "/update/xmlVersion", 5000);
    LOG_DEBUG() << "getReply  /update/xmlVersion " << text(reply);
    if (reply.isEmpty())
        return QStringList();
    // Entries that are not texts stay in the list as empty ones, so the versions keep their
    // positions.
    return textList(objectOf(reply), "version");
}

// ---------------------------------------------------------------------------
// Control service, port 22000

ConnectState VelmoProtocol::getConnectionState(QString ip)
{
    // Uses its own manager and a short limit: 2000 ms become 3 s in the HTTP manager, so a
    // controller that is gone is noticed sooner than with the 5000 ms of most other requests.
    const QByteArray reply = get(m_getConnectionStateHttpManager, ip, kControlPort, "/connection/state", 2000);
    if (reply.isEmpty())
        return unconnected;
    const QString value = textOf(objectOf(reply), "value");
    if (value == QLatin1String("connected"))
        return connected;
    if (value == QLatin1String("occupied")) {
        LOG_DEBUG() << ip << " occupied  ";
        return occupied;
    }
    // A reply with an unknown or missing value is treated like no reply at all.
    return unconnected;
}

namespace {

// Shared by the GET and the POST of /settings/version, which return the same fields. A part that
// the controller does not name has an empty version, and without a reply all of them are empty.
VelmoType::SettingsVersion readVersions(const QByteArray &reply)
{
    VelmoType::SettingsVersion v;
    if (reply.isEmpty())
        return v;
    const QJsonObject o = objectOf(reply);
    v.algs = textOf(o, "algs");
    v.codesys = textOf(o, "codesys");
    v.control = textOf(o, "control");
    v.feedback = textOf(o, "feedback");
    v.safeio = textOf(o, "safeio");
    v.servo1 = textOf(o, "servo1");
    v.servo2 = textOf(o, "servo2");
    v.servo3 = textOf(o, "servo3");
    v.servo4 = textOf(o, "servo4");
    v.servo5 = textOf(o, "servo5");
    v.servo6 = textOf(o, "servo6");
    v.servo7 = textOf(o, "servo7");
    v.system = textOf(o, "system");
    v.terminal = textOf(o, "terminal");
    v.unio = textOf(o, "unio");
    v.boost = textOf(o, "boost");
    return v;
}

} // namespace

VelmoType::SettingsVersion VelmoProtocol::getSettingsVersion(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/settings/version", 5000);
    LOG_DEBUG() << "/settings/version  getReply  " << text(reply);
    const VelmoType::SettingsVersion v = readVersions(reply);
    if (!reply.isEmpty()) {
        LOG_DEBUG() << "settingsVersion  ";
        v.toString();
    }
    return v;
}

// Sends postData unchanged to the path that getSettingsVersion() reads and takes the versions from
// the reply in the same way.
VelmoType::SettingsVersion VelmoProtocol::postSettingsVersion(QString ip, QString postData)
{
    const QByteArray reply = post(m_httpManager, ip, kControlPort, "/settings/version", postData, 5000);
    LOG_DEBUG() << "/settings/version  postReply  " << text(reply);
    const VelmoType::SettingsVersion v = readVersions(reply);
    if (!reply.isEmpty()) {
        LOG_DEBUG() << "settingsVersion  ";
        v.toString();
    }
    return v;
}

// The result is 6 or 7 and nothing else: no reply, a missing field and any other number all give
// 6. A 6 is therefore no proof that the controller answered.
int VelmoProtocol::getPropertiesAxis(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/properties/axis", 5000);
    LOG_DEBUG() << "/properties/axis getReply  " << text(reply);
    if (reply.isEmpty())
        return 6;
    const int axis = intOf(objectOf(reply), "axis", 6);
    return axis == 7 ? 7 : 6;
}

VelmoType::ControllerType VelmoProtocol::getControllerType(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/properties/controllerType", 5000);
    LOG_DEBUG() << "/properties/controllerType getReply  " << text(reply);
    VelmoType::ControllerType type;
    if (reply.isEmpty())
        return type;
    const QJsonObject o = objectOf(reply);
    type.name = textOf(o, "name");
    type.nameExt = textOf(o, "controllerTypeExt");
    type.version = intOf(o, "version");
    // Keeps the name as the controller reported it, because the next step may replace it.
    type.originName = type.name;
    // Only an extended name that starts with "Halm" and ends with "A-IS" takes the place of the
    // name: "Halm10A-IS" would, "Halm10A" would not. Code that needs the unreplaced name has to
    // read originName.
    if (!type.nameExt.isEmpty() && type.nameExt.startsWith(QLatin1String("Halm")) &&
        type.nameExt.endsWith(QLatin1String("A-IS"))) {
        type.name = type.nameExt;
        LOG_DEBUG() << "controllerTypeExt不是空,且是HalmxxxA-IS系列的，所以name要被替换为controllerTypeExt";
    }
    return type;
}

VelmoType::CabinetType VelmoProtocol::getPropertiesCabinetType(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/properties/cabinetType", 5000);
    LOG_DEBUG() << "/properties/cabinetType getReply  " << text(reply);
    VelmoType::CabinetType cabinet;
    // The same default stands for no reply and for a reply whose name is missing or no text; power
    // stays empty when it is not reported. A name sent as an empty text is kept empty.
    cabinet.name = QStringLiteral("Tarn162");
    if (reply.isEmpty())
        return cabinet;
    const QJsonObject o = objectOf(reply);
    cabinet.name = textOf(o, "name", QStringLiteral("Tarn162"));
    cabinet.power = textOf(o, "power");
    return cabinet;
}

bool VelmoProtocol::postSettingsControlMode(QString ip, QString controlMode)
{
    const QString body = bodyText({{QStringLiteral("controlMode"), controlMode}});
    return postForStatus(ip, "/settings/controlMode", body, 5000, "postReply  postSettingsControlMode ");
}

QString VelmoProtocol::getSettingsControlMode(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/settings/controlMode", 5000);
    LOG_DEBUG() << "getReply  /settings/controlMode " << text(reply);
    return reply.isEmpty() ? QString() : textOf(objectOf(reply), "controlMode");
}

VelmoType::SettingsProductInfoHardwareInfo VelmoProtocol::getSettingsProductInfoHardwareInfo(QString ip)
{
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/settings/productInfo/hardwareInfo", 5000);
    LOG_DEBUG() << "VelmoProtocol::getSettingsProductInfoHardwareInfo-->  " << text(reply);
    VelmoType::SettingsProductInfoHardwareInfo info;
    if (reply.isEmpty())
        return info;
    const QJsonObject o = objectOf(reply);
    info.ControllCabinetSNCode = textOf(o, "ControllCabinetSNCode");
    info.RobotArmSNCode = textOf(o, "RobotArmSNCode");
    info.RealArmSNCode = textOf(o, "RealArmSNCode");
    return info;
}

QString VelmoProtocol::getSettingsProductInfoControllerSn(const QString &strIP, int iTimeoutMilliseconds)
{
    const QByteArray reply =
        get(m_httpManager, strIP, kControlPort, "/settings/productInfo/controllerSn", iTimeoutMilliseconds);
    LOG_DEBUG() << "VelmoProtocol::getSettingsProductInfoControllerSn-->  " << text(reply);
    return reply.isEmpty() ? QString() : textOf(objectOf(reply), "SNcode");
}

bool VelmoProtocol::postSettingsProductInfoControllerSn(const QString &strIP, const ControllerSnData &controlSNData,
                                                        int iTimeoutMilliseconds, QString *failure)
{
    return postForStatus(strIP, "/settings/productInfo/controllerSn", controlSNData.toJsonString(), iTimeoutMilliseconds,
                         "postReply  postSettingsProductInfoControllerSn ", failure);
}

// Goes to the same path as postSettingsProductInfoControllerSn(); only the layout of the data
// differs, so the caller has to pick the one that fits its controller.
bool VelmoProtocol::postV3SettingsProductInfoControllerSn(const QString &strIP, const V3ControllerSnData &controlSNData,
                                                          int iTimeoutMilliseconds, QString *failure)
{
    return postForStatus(strIP, "/settings/productInfo/controllerSn", controlSNData.toJsonString(), iTimeoutMilliseconds,
                         "postReply  postV3SettingsProductInfoControllerSn ", failure);
}

bool VelmoProtocol::postSettingsProductInfoRobotArmSn(const QString &strIP, const RobotArmSnData &robotArmSNData,
                                                      int iTimeoutMilliseconds, QString *failure)
{
    return postForStatus(strIP, "/settings/productInfo/robotArmSn", robotArmSNData.toJsonString(), iTimeoutMilliseconds,
                         "postReply  postSettingsProductInfoRobotArmSn ", failure);
}

bool VelmoProtocol::postInterfaceClearAlarms(const QString &strIP, int iTimeoutMilliseconds)
{
    return postForStatus(strIP, "/interface/clearAlarms", QString(), iTimeoutMilliseconds, "postReply  postInterfaceClearAlarms ");
}

VelmoType::WifiConfig VelmoProtocol::getInterfaceWifiConfig(const QString &strIP, int iTimeoutMilliseconds)
{
    VelmoType::WifiConfig config;
    // These values hold for every early return below: a config with valid false must not be shown
    // or sent back as the controller's setting.
    config.valid = false;
    config.enable = true;
    config.busy = false;
    config.hasEnable = false;
    // The reply carries the Wi-Fi password, so it must stay out of the log.
    const QByteArray reply = get(m_httpManager, strIP, kControlPort, "/interface/setAP", iTimeoutMilliseconds);
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return config;
    const QJsonObject o = doc.object();
    const QJsonValue ssid = o.value(QLatin1String("ssid"));
    const QJsonValue pass = o.value(QLatin1String("passWd"));
    // Both texts are required, though either may be empty; otherwise nothing is taken over and
    // valid stays false.
    if (!ssid.isString() || !pass.isString())
        return config;
    config.ssid = ssid.toString();
    config.passWd = pass.toString();
    const QJsonValue enable = o.value(QLatin1String("enable"));
    // A controller that does not report the switch leaves hasEnable false and enable at its
    // default true, so enable alone does not tell whether it was reported.
    config.hasEnable = enable.isBool();
    if (config.hasEnable)
        config.enable = enable.toBool();
    config.busy = flagOf(o, "busy");
    config.valid = true;
    return config;
}

bool VelmoProtocol::postInterfaceWifiConfig(const QString &strIP, const VelmoType::WifiConfig &config,
                                            int iTimeoutMilliseconds)
{
    QJsonObject obj{{QStringLiteral("ssid"), config.ssid}, {QStringLiteral("passWd"), config.passWd}};
    // The switch is sent only if it was reported, so that a config read from a controller without
    // it goes back in the form that controller uses.
    if (config.hasEnable)
        obj.insert(QStringLiteral("enable"), config.enable);
    // Calls post() directly, because postForStatus() would write the reply to the log. True needs
    // a JSON object whose "status" is true.
    const QByteArray reply =
        post(m_httpManager, strIP, kControlPort, "/interface/setAP", bodyText(obj), iTimeoutMilliseconds);
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    return doc.isObject() && flagOf(doc.object(), "status");
}

bool VelmoProtocol::postFactoryCalibrationMode(const QString &strIP, int value, int iTimeoutMilliseconds)
{
    const QString body = bodyText({{QStringLiteral("value"), value}});
    return postForStatus(strIP, "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", body, iTimeoutMilliseconds, "postReply postFactoryCalibrationMode ");
}

VelmoType::ProtocolExchangeResult VelmoProtocol::getProtocolExchange(QString ip)
{
    VelmoType::ProtocolExchangeResult result;
    const QByteArray reply = get(m_httpManager, ip, kControlPort, "/protocol/exchange", 5000);
    if (reply.isEmpty())
        return result;
    const QJsonObject o = objectOf(reply);
    result.prjState = textOf(o, "prjState");
    result.controlMode = textOf(o, "controlMode");
    result.dragMode = textOf(o, "dragMode");
    result.dragPlayback = flagOf(o, "dragPlayback");
    result.powerState = textOf(o, "powerState");
    result.coordinate = textOf(o, "coordinate");
    result.isSafeSuspend = intOf(o, "isSafeSuspend");
    // "alarms" is a list of lists, and each inner list is kept, even an empty one. With
    // [[0,0],[12,null]] the result is [[0,0],[12]] and isAlarm is true, because one code differs
    // from 0.
    for (const QJsonValue &list : o.value(QLatin1String("alarms")).toArray()) {
        QList<int> codes;
        for (const QJsonValue &code : list.toArray()) {
            if (code.isNull())
                continue;
            // A code that is not a whole number is kept as 0 and so raises no alarm.
            const int value = intOf(code);
            codes.append(value);
            if (value != 0)
                result.isAlarm = true;
        }
        result.alarms.append(codes);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Servo parameters

bool VelmoProtocol::needServoSpecialHandle()
{
    // No answer from the setting counts as no: joints and keys then go out and come back
    // unchanged.
    const COptional<bool> answer = servoIdAndIndexNeedSpecialHandle();
    return answer.hasValue() && answer.value();
}

// Orders the reading or writing of servo parameters. True says only that the service accepted the
// order; the outcome is collected later by fetchServoResult() from the same path.
bool VelmoProtocol::postServoRequest(const QString &ip, const char *path,
                                     const VelmoType::StructSettingsServoParams &params, bool write)
{
    // Asked once, so that all items of one request follow the same scheme.
    const bool rewrite = needServoSpecialHandle();
    QJsonArray items;
    for (const VelmoType::StructServoParam &p : params.servoParams) {
        // Copies, because the rewriting changes both in place while params stays as the caller
        // gave it. With rewriting on, J3 / addr200101 is sent as J1 / addr220101.
        QString servoNum = p.servoNum;
        QString key = p.key;
        if (rewrite)
            ServoAddress::applySpecialHandleForRequest(servoNum, key);
        QJsonObject item{{QStringLiteral("servoNum"), servoNum}, {QStringLiteral("key"), key}};
        // A read order carries neither the values nor src; the items are otherwise the same.
        if (write)
            item.insert(QStringLiteral("value"), p.value);
        items.append(item);
    }
    QJsonObject obj{{QStringLiteral("body"), items}};
    if (write)
        obj.insert(QStringLiteral("src"), params.src);
    const QString body = bodyText(obj);
    if (write) {
        LOG_DEBUG() << "/settings/modifyServoParams  " << body;
    } else {
        LOG_DEBUG() << "http://" << ip << ":22000" << path;
        LOG_DEBUG() << "postSettingsReadServoParams post -->  " << body;
    }
    const QByteArray reply = post(m_httpManager, ip, kControlPort, path, body, 5000);
    if (write)
        LOG_DEBUG() << "/settings/modifyServoParams  postReply  " << text(reply);
    else
        LOG_DEBUG() << "/settings/readServoParams  postReply   " << text(reply);
    return !reply.isEmpty() && flagOf(objectOf(reply), "status");
}

QByteArray VelmoProtocol::pollServoResult(const QString &ip, const char *path, const char *logText)
{
    // A wait between two tries, none after the last; with a caller that may give up, taken in
    // slices between its questions. The question is the one set when the fetch began.
    const std::function<bool(bool)> giveUp = m_servoPollGiveUp;
    const auto waitOrGiveUp = [&] {
        // Without a question to ask, the whole wait is taken in one piece and the tries always run
        // to the end.
        if (!giveUp) {
            servoPollWait(kServoPollWaitMs);
            return false;
        }
        // The argument is true for the first question of a wait and false for the later ones, so
        // the callback can tell where a new wait begins.
        bool up = giveUp(true);
        QElapsedTimer waited;
        waited.start();
        qint64 left;
        // The time is measured, not summed from the slices, so time spent in giveUp() counts
        // towards the 5000 ms. With 4950 ms gone the last slice is 50 ms; usually a slice is 100
        // ms, which bounds how late a yes is noticed.
        while (!up && (left = kServoPollWaitMs - waited.elapsed()) > 0) {
            servoPollWait(int(qMin<qint64>(left, 100)));
            up = giveUp(false);
        }
        if (up)
            LOG_WARN() << logText << ": no more tries, the control service is gone";
        return up;
    };
    for (int attempt = 0; attempt < kServoPollTries; ++attempt) {
        // The first try goes out at once. Giving up returns the same empty bytes as five failed
        // tries, so callers cannot tell the two apart.
        if (attempt > 0 && waitOrGiveUp())
            break;
        const QByteArray reply = get(m_httpManager, ip, kControlPort, path, 5000);
        LOG_DEBUG() << logText << text(reply);
        // Any body ends the polling, even one that reports a failure; judging it is left to the
        // caller.
        if (!reply.isEmpty())
            return reply;
    }
    return QByteArray();
}

// An empty function turns the question off again. A fetch already under way keeps the one it
// copied at its start.
void VelmoProtocol::setServoPollGiveUp(std::function<bool(bool)> giveUp) { m_servoPollGiveUp = std::move(giveUp); }

VelmoType::StructSettingsServoParamsResult VelmoProtocol::fetchServoResult(const QString &ip, const char *path,
                                                                           bool read)
{
    VelmoType::StructSettingsServoParamsResult result;
    const QByteArray reply =
        pollServoResult(ip, path, read ? "/settings/readServoParams getReply" : "/settings/modifyServoParams getReply");
    // The result stays as constructed, without items, when no try brought a reply.
    if (reply.isEmpty())
        return result;
    // Must follow the same setting as the request did, or the joints and keys returned would not
    // match those the caller asked for.
    const bool rewrite = needServoSpecialHandle();
    const QJsonObject o = objectOf(reply);
    for (const QJsonValue &v : o.value(QLatin1String("body")).toArray()) {
        const QJsonObject item = v.toObject();
        VelmoType::StructServoParam p;
        p.key = textOf(item, "key");
        p.servoNum = textOf(item, "servoNum");
        p.status = flagOf(item, "status");
        const QJsonValue value = item.value(QLatin1String("value"));
        // Values are taken only from a read, and one that is not a number becomes 0.0. Check the
        // item's status before using its value, since 0 may also be a real one.
        p.value = read && value.isDouble() ? value.toDouble() : 0.0;
        if (rewrite)
            ServoAddress::applySpecialHandleForResult(p.servoNum, p.key);
        result.servoParams.append(p);
    }
    // The status of the whole reply, independent of the items: a caller interested in one
    // parameter has to look at that item's own status.
    result.status = flagOf(o, "status");
    return result;
}

// First of two steps: once this returns true, getSettingsReadServoParams() collects the values.
// The reply to the order itself holds none.
bool VelmoProtocol::postSettingsReadServoParams(QString ip, VelmoType::StructSettingsServoParams settingsServoParams)
{
    return postServoRequest(ip, "/settings/readServoParams", settingsServoParams, false);
}

VelmoType::StructSettingsServoParamsResult VelmoProtocol::getSettingsReadServoParams(QString ip)
{
    return fetchServoResult(ip, "/settings/readServoParams", true);
}

// Works like the read pair: getSettingsModifyServoParams() tells afterwards, item by item, whether
// the value was written.
bool VelmoProtocol::postSettingsModifyServoParams(QString ip, VelmoType::StructSettingsServoParams settingsServoParams)
{
    return postServoRequest(ip, "/settings/modifyServoParams", settingsServoParams, true);
}

VelmoType::StructSettingsServoParamsResult VelmoProtocol::getSettingsModifyServoParams(QString ip)
{
    return fetchServoResult(ip, "/settings/modifyServoParams", false);
}

// Runs both steps in one call, ordering two parameters per joint and collecting them into one
// entry per joint. The map is empty when the order is refused, no reply comes or the reply's
// status is not true. A joint is missing when neither of its parameters came back.
QMap<QString, VelmoType::StructServoValue> VelmoProtocol::getReadServoValueDianjixinghao(QString ip)
{
    QMap<QString, VelmoType::StructServoValue> values;
    const int axes = CommonData::getAxisCount();
    const bool rewriteRequest = needServoSpecialHandle();
    QJsonArray items;
    for (int n = 1; n <= axes; ++n) {
        // Two items per joint, so 12 for six axes. With rewriting on, those of J2 go out as J1 /
        // addr210101 and J1 / addr210102.
        for (const char *address : {"addr200101", "addr200102"}) {
            QString servoNum = QStringLiteral("J") + QString::number(n);
            QString key = QLatin1String(address);
            if (rewriteRequest)
                ServoAddress::applySpecialHandleForRequest(servoNum, key);
            items.append(QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("servoNum"), servoNum}});
        }
    }
    const QString body = bodyText({{QStringLiteral("body"), items}});
    LOG_DEBUG() << "getReadServoValueDianjixinghao send -->  " << body;
    const QByteArray ack = post(m_httpManager, ip, kControlPort, "/settings/readServoParams", body, 5000);
    LOG_DEBUG() << "getReadServoValueDianjixinghao  recv   " << text(ack);
    // Without an accepted order there is nothing to wait for, which saves the fixed wait and the
    // polling.
    if (ack.isEmpty() || !flagOf(objectOf(ack), "status"))
        return values;

    // Gives the controller time to read the drives. This wait is taken in full, since the give-up
    // question is asked only between the tries that follow.
    servoPollWait(kServoMotorReadWaitMs);
    const QByteArray reply =
        pollServoResult(ip, "/settings/readServoParams", "getReadServoValueDianjixinghao getReply");
    if (reply.isEmpty())
        return values;
    const QJsonObject o = objectOf(reply);
    if (!flagOf(o, "status"))
        return values;
    const bool rewriteResult = needServoSpecialHandle();
    for (const QJsonValue &v : o.value(QLatin1String("body")).toArray()) {
        const QJsonObject item = v.toObject();
        // A missing or fractional value becomes 0 and is stored like any other; the item's own
        // status is not looked at.
        const int value = intOf(item.value(QLatin1String("value")));
        QString servoNum = textOf(item, "servoNum");
        QString key = textOf(item, "key");
        // Has to come before the comparisons below, which know only the unrewritten form: J1 /
        // addr220102 becomes J3 / addr200102 and is then recognised. The key is compared exactly,
        // upper and lower case included.
        if (rewriteResult)
            ServoAddress::applySpecialHandleForResult(servoNum, key);
        const bool manufacturer = key == QLatin1String("addr200101");
        if (!manufacturer && key != QLatin1String("addr200102"))
            continue;
        int joint = 0;
        for (int n = 1; n <= axes; ++n)
            if (servoNum == QStringLiteral("J") + QString::number(n))
                joint = n;
        // Items for a joint outside J1 to Jn, or with a name written differently, are dropped.
        if (joint == 0)
            continue;
        // The two parameters of a joint arrive as separate items in either order: the first
        // creates the entry and the second completes it. If only one arrives, the other field
        // keeps the value it was constructed with.
        auto it = values.find(servoNum);
        if (it == values.end()) {
            VelmoType::StructServoValue fresh;
            fresh.jointId = joint;
            it = values.insert(servoNum, fresh);
        }
        if (manufacturer)
            it->changjia = value;
        else
            it->dianji = value;
    }
    return values;
}
