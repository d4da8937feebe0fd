/*
 * Holds the decisions behind upgrading a single component, keyed by component names such as
 * "ServoJ3XML". For a key it tells whether the step is done, checks the chosen files, works out
 * the slave ids and builds the request to send; recordSuccess and recordAllJoints then write the
 * statuses that isDone reads. Those statuses live in CommonData, and the value 2 marks a finished
 * step. Where a function takes a script answer, that answer replaces the built-in rule, though
 * some checks still apply to it.
 */
#include "SingleRules.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "OneKeyRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace SingleRules {

namespace {

using Getter = int (*)();
using Setter = void (*)(int);

// This table and the three below are indexed by joint number minus one, so their entries must stay
// in joint order.
const Getter kJointFoe[] = {CommonData::getServoJ1FOEStatus, CommonData::getServoJ2FOEStatus, CommonData::getServoJ3FOEStatus,
                            CommonData::getServoJ4FOEStatus, CommonData::getServoJ5FOEStatus, CommonData::getServoJ6FOEStatus,
                            CommonData::getServoJ7FOEStatus};
const Getter kJointXml[] = {CommonData::getServoJ1XMLStatus, CommonData::getServoJ2XMLStatus, CommonData::getServoJ3XMLStatus,
                            CommonData::getServoJ4XMLStatus, CommonData::getServoJ5XMLStatus, CommonData::getServoJ6XMLStatus,
                            CommonData::getServoJ7XMLStatus};
const Setter kSetJointFoe[] = {CommonData::setServoJ1FOEStatus, CommonData::setServoJ2FOEStatus,
                               CommonData::setServoJ3FOEStatus, CommonData::setServoJ4FOEStatus,
                               CommonData::setServoJ5FOEStatus, CommonData::setServoJ6FOEStatus,
                               CommonData::setServoJ7FOEStatus};
const Setter kSetJointXml[] = {CommonData::setServoJ1XMLStatus, CommonData::setServoJ2XMLStatus,
                               CommonData::setServoJ3XMLStatus, CommonData::setServoJ4XMLStatus,
                               CommonData::setServoJ5XMLStatus, CommonData::setServoJ6XMLStatus,
                               CommonData::setServoJ7XMLStatus};

// The boards whose status is one value: key, getter, setter.
struct Board {
    // SafeIO firmware is not in this table because it spans two statuses, and joints go through
    // the tables above.
    const char *key;
    Getter get;
    Setter set;
};
const Board kBoards[] = {
    {"TarnBOX", CommonData::getTarnBOXFOEStatus, CommonData::setTarnBOXFOEStatus},
    {"TarnBOXXML", CommonData::getTarnBOXXMLStatus, CommonData::setTarnBOXXMLStatus},
    {"SafeIOXML", CommonData::getSafeIOXMLStatus, CommonData::setSafeIOXMLStatus},
    {"FeedBack", CommonData::getFeedbackStatus, CommonData::setFeedbackStatus},
    {"UniIO", CommonData::getUniIOFOEStatus, CommonData::setUniIOFOEStatus},
    {"UniIOXML", CommonData::getUniIOXMLStatus, CommonData::setUniIOXMLStatus},
    {"Terminal", CommonData::getTerminalFOEStatus, CommonData::setTerminalFOEStatus},
    {"TerminalXML", CommonData::getTerminalXMLStatus, CommonData::setTerminalXMLStatus},
};

// These are source texts, translated only when shown. The context given here must equal the one in
// translated(), or the lookup finds nothing.
const char kCheckFirmware[] = QT_TRANSLATE_NOOP("MainWidget2", "请检查要升级的固件");
const char kCheckXml[] = QT_TRANSLATE_NOOP("MainWidget2", "请检查要升级的XML");
const char kJointsWritten[] = QT_TRANSLATE_NOOP("MainWidget2", "已写入的关节：%1");
const char kJointSeparator[] = QT_TRANSLATE_NOOP("MainWidget2", "、");
const char kJointInDoubt[] = QT_TRANSLATE_NOOP("MainWidget2", "未确认是否写入：%1");

// A substring test, so has(key, "UniIO") is also true for "UniIOXML". The key rules below rely on
// this to treat firmware and XML alike.
bool has(const QString &text, const char *part) { return text.contains(QLatin1String(part)); }
bool hasCabinet(const QString &cabinet, const QString &name) { return cabinet.contains(name); }
bool bigCabinet(const QString &cabinet)
{
    return hasCabinet(cabinet, g_strPropertiesCabinetTypeTarn162) || hasCabinet(cabinet, g_strPropertiesCabinetTypeTarn26X);
}
// The cabinets with one safety chip (or none).
bool singleSafetyChip(const QString &cabinet)
{
    for (const QString &name : {g_strPropertiesCabinetTypeTarnBOX, g_strPropertiesCabinetTypeTesk400,
                                g_strPropertiesCabinetTypeOrvikJet6, g_strPropertiesCabinetTypeTarn162})
        if (cabinet.contains(name))
            return true;
    return false;
}

// The joint number of a per-joint servo key ("ServoJ3", "ServoJ3XML"), else 0.
int jointOf(const QString &key)
{
    // The pattern covers the whole key: "ServoJ3XML" gives 3, while "ServoJALL" and "ServoJ8" give
    // 0, which callers take as not being a single joint.
    static const QRegularExpression joint(QStringLiteral("\\AServoJ([1-7])(XML)?\\z"));
    const QRegularExpressionMatch m = joint.match(key);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// An axis count other than 7 is treated as six joints, here and in the other joint loops.
bool allDone(const Getter *joints, int axes)
{
    for (int j = 0; j < (axes == 7 ? 7 : 6); ++j)
        if (joints[j]() != 2)
            return false;
    return true;
}

QString translated(const char *text) { return QCoreApplication::translate("MainWidget2", text); }

} // namespace

// The list is built on the first call and shared afterwards; callers get a reference to it.
const QStringList &componentKeys()
{
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("ServoJALL"), QStringLiteral("ServoJALLXML"), QStringLiteral("TarnBOX"),
                      QStringLiteral("TarnBOXXML"), QStringLiteral("SafeIO"),    QStringLiteral("SafeIOXML"),
                      QStringLiteral("FeedBack"),  QStringLiteral("UniIO"),      QStringLiteral("UniIOXML")};
        for (int j = 1; j <= 7; ++j)
            k << QStringLiteral("ServoJ%1").arg(j);
        for (int j = 1; j <= 7; ++j)
            k << QStringLiteral("ServoJ%1XML").arg(j);
        k << QStringLiteral("Terminal") << QStringLiteral("TerminalXML");
        return k;
    }();
    return keys;
}

bool isXmlKey(const QString &key) { return has(key, "XML"); }
bool isAllJointsKey(const QString &key) { return has(key, "ALL"); }

// A key that none of the branches knows counts as not done.
bool isDone(const QString &key, const QString &cabinet, int axes)
{
    if (key == QLatin1String("ServoJALL"))
        return allDone(kJointFoe, axes);
    if (key == QLatin1String("ServoJALLXML"))
        return allDone(kJointXml, axes);
    if (key == QLatin1String("SafeIO")) {
        // Only the Tarn26X cabinets need both safety boards finished; elsewhere the status of
        // board B is ignored.
        if (!hasCabinet(cabinet, g_strPropertiesCabinetTypeTarn26X))
            return CommonData::getSafeIOFOEStatus() == 2;
        LOG_DEBUG() << "SafeIO FOE status " << CommonData::getSafeIOFOEStatus() << ", safety board B FOE status "
                    << CommonData::getSafeBFOEStatus();
        return CommonData::getSafeIOFOEStatus() == 2 && CommonData::getSafeBFOEStatus() == 2;
    }
    if (const int joint = jointOf(key))
        return (isXmlKey(key) ? kJointXml : kJointFoe)[joint - 1]() == 2;
    for (const Board &b : kBoards)
        if (key == QLatin1String(b.key))
            return b.get() == 2;
    return false;
}

// Sets both safety statuses whatever the cabinet, so isDone holds for SafeIO on each of them. The
// all-joints keys match nothing here and change no status; recordAllJoints serves them because it
// needs the axis count.
void recordSuccess(const QString &key)
{
    if (key == QLatin1String("SafeIO")) {
        CommonData::setSafeIOFOEStatus(2);
        CommonData::setSafeBFOEStatus(2);
        return;
    }
    if (const int joint = jointOf(key)) {
        (isXmlKey(key) ? kSetJointXml : kSetJointFoe)[joint - 1](2);
        return;
    }
    for (const Board &b : kBoards)
        if (key == QLatin1String(b.key))
            b.set(2);
}

void recordAllJoints(bool xml, int axes)
{
    for (int j = 0; j < (axes == 7 ? 7 : 6); ++j)
        (xml ? kSetJointXml : kSetJointFoe)[j](2);
}

// Refuses path separators of both styles, control characters and ".." anywhere, so even "a..b"
// fails. Spaces and non-Latin letters pass.
bool isBareName(const QString &name)
{
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1String("..")) && !name.contains(control);
}

// Returns the untranslated refusal for the first file that fails, or null when none does, which
// includes an empty list. Firmware names must contain "FOE" and XML names "XML".
const char *builtinFileCheck(const QString &key, const QStringList &files)
{
    const bool xml = isXmlKey(key);
    for (const QString &file : files) {
        if (!xml && !has(file, "FOE"))
            return kCheckFirmware;
        if (xml && !has(file, "XML"))
            return kCheckXml;
    }
    return nullptr;
}

QString fileCheck(const QString &key, const QStringList &files,
                  const std::function<COptional<QPair<bool, QString>>()> &hook)
{
    const char *refusal = isXmlKey(key) ? kCheckXml : kCheckFirmware;
    // The empty list and the bare-name test come before the script is asked, so its approval
    // cannot override them.
    if (files.isEmpty())
        return translated(refusal);
    for (const QString &file : files) {
        if (!isBareName(file)) {
            LOG_WARN() << "not a bare file name: " << file;
            return translated(refusal);
        }
    }
    // An unset hook counts as no answer, which leads to the built-in check.
    const COptional<QPair<bool, QString>> answer = hook ? hook() : COptional<QPair<bool, QString>>();
    if (answer) {
        // An approval skips the built-in name check altogether. A refusal without a text of its
        // own gets the firmware message.
        if (answer.value().first)
            return QString();
        return answer.value().second.isEmpty() ? translated(kCheckFirmware) : answer.value().second;
    }
    const char *builtin = builtinFileCheck(key, files);
    return builtin ? translated(builtin) : QString();
}

// Returns the id to start with in first and, for an all-joints key, the remaining joints in rest.
// Single components leave rest empty.
SlaveIds slaveIds(const QString &key, const QString &cabinet, int axes, const COptional<QHash<QString, int>> &hook)
{
    const bool seven = axes == 7;
    const int count = seven ? 7 : 6;
    SlaveIds ids;
    QList<int> joints;
    if (hook) {
        const QHash<QString, int> &word = hook.value();
        const auto id = [&](const char *w) { return word.value(QLatin1String(w), 0); };
        // An id of 0 means the script gave none. The seventh joint then follows the sixth: with j6
        // at 7, j7 becomes 8.
        const int j7 = id("j7") ? id("j7") : id("j6") + 1;
        int chosen = 0;
        if (has(key, "UniIO"))
            chosen = id("unio");
        if (has(key, "FeedBack"))
            chosen = id("feedback");
        if (has(key, "TarnBOX"))
            chosen = id("tarnboxio");
        if (has(key, "SafeIO"))
            chosen = id("safeio");
        for (int j = 1; j <= 6; ++j)
            if (key.contains(QStringLiteral("ServoJ%1").arg(j)))
                chosen = id(QStringLiteral("j%1").arg(j).toLatin1().constData());
        if (seven && has(key, "ServoJ7"))
            chosen = j7;
        if (has(key, "Terminal"))
            chosen = id("terminal");
        // Joints are listed from the highest down, the order that jointsWritten assumes when it
        // names them.
        if (has(key, "Servo") && has(key, "JALL")) {
            if (seven)
                joints << j7;
            for (int j = 6; j >= 1; --j)
                joints << id(QStringLiteral("j%1").arg(j).toLatin1().constData());
            chosen = joints.first();
        }
        ids.first = chosen;
    } else {
        // Without a script the ids are counted from fixed positions, which shift with the cabinet
        // and the number of axes.
        int chosen = 0;
        if (has(key, "SafeIO") || has(key, "FeedBack"))
            chosen = 1;
        if (has(key, "TarnBOX"))
            chosen = 1;
        if (has(key, "UniIO"))
            chosen = hasCabinet(cabinet, g_strPropertiesCabinetTypeOrvikJet6) ? 1 : 2;
        // The terminal comes after the last joint: 8 on a six-axis small cabinet, 10 on a
        // seven-axis Tarn162.
        if (has(key, "Terminal"))
            chosen = 8 + (bigCabinet(cabinet) ? 1 : 0) + (seven ? 1 : 0);
        // Joint n sits at n + 1, so J3 is 4, and a big cabinet moves it up by one to 5.
        if (has(key, "Servo")) {
            for (int j = 1; j <= 6; ++j)
                if (key.contains(QStringLiteral("J%1").arg(j)))
                    chosen = j + 1;
            if (seven && has(key, "J7"))
                chosen = 8;
            // Starts from the highest joint. Seven axes on a big cabinet give 8 + 1 = 9, and the
            // loop below lists 9 down to 3; six axes on a small one give 7 down to 2.
            if (has(key, "JALL"))
                chosen = seven ? 8 : 7;
            if (bigCabinet(cabinet))
                chosen += 1;
        }
        ids.first = chosen;
        if (has(key, "Servo") && has(key, "JALL"))
            for (int i = 0; i < count; ++i)
                joints << chosen - i;
    }
    // Moves the first joint out of the list, so it does not appear again in rest.
    if (!joints.isEmpty()) {
        ids.first = joints.takeFirst();
        ids.rest = joints;
    }
    return ids;
}

QString cabVersion(const COptional<QString> &hook, const QString &cabinet)
{
    // Any answer from the script is taken, even an empty one. The built-in rule compares the whole
    // cabinet name, unlike the substring tests used elsewhere here.
    if (hook)
        return hook.value();
    return cabinet == g_strPropertiesCabinetTypeTarn162 || cabinet == g_strPropertiesCabinetTypeTarnBOX ? QStringLiteral("V1")
                                                                                                          : QStringLiteral("V2");
}

VelmoType::StructHalmSingleFwAndXml boardRequest(const QString &key, const QStringList &files, int slaveId,
                                                 const QString &cabinet, const COptional<QString> &hookCabType,
                                                 const COptional<QString> &hookCabVersion)
{
    VelmoType::StructHalmSingleFwAndXml r;
    r.seqId = -1;
    r.operationType = QStringLiteral("start");
    r.cabType = OneKeyRules::cabType(hookCabType, cabinet);
    r.cabVersion = cabVersion(hookCabVersion, cabinet);
    // An empty key, as controlRequest passes, yields "firmware".
    r.updateType = isXmlKey(key) ? QStringLiteral("xml") : QStringLiteral("firmware");
    r.allUpdateFile = files;
    r.slaveId = slaveId;
    return r;
}

VelmoType::StructHalmSingleFwAndXml controlRequest(const QString &version, const QString &cabinet,
                                                   const COptional<QString> &hookCabType,
                                                   const COptional<QString> &hookCabVersion,
                                                   const COptional<QHash<QString, int>> &hookSlaveIds)
{
    // Reuses the board request for its common fields. The main control is identified by a version
    // instead of a file list, and its slave id stays 0 unless the script names one under
    // "control".
    VelmoType::StructHalmSingleFwAndXml r =
        boardRequest(QString(), QStringList(), 0, cabinet, hookCabType, hookCabVersion);
    r.updateControlVersion = version;
    if (hookSlaveIds)
        r.slaveId = hookSlaveIds.value().value(QStringLiteral("control"), 0);
    return r;
}

QString errorMessage(int errorCode, const QHash<int, VelmoType::StructErrorCode> &table, bool english)
{
    const VelmoType::StructErrorCode entry = table.value(errorCode);
    const QString description = english ? entry.enDescription : entry.zhDescription;
    const QString solution = english ? QStringLiteral("Solution: ") + entry.enSolution
                                     : QStringLiteral("解决方案: ") + entry.zhSolution;
    return QString::number(entry.errorCode) + QLatin1Char(' ') + description + QLatin1Char('\n') + solution;
}

bool isKnownResult(int result) { return result >= -1 && result <= 2; }

// Matches the XML keys as well as the firmware ones. UniIO counts only on the Jet6 and Tarn26X
// cabinets, so on a Tarn162 the answer is false.
bool cutsControllerPower(const QString &key, const QString &cabinet)
{
    if (has(key, "TarnBOX"))
        return true;
    return has(key, "UniIO")
        && (hasCabinet(cabinet, g_strPropertiesCabinetTypeOrvikJet6) || hasCabinet(cabinet, g_strPropertiesCabinetTypeTarn26X));
}

QString notConfirmed(const QString &what) { return translated(kJointInDoubt).arg(what); }

// With seven axes, two written and the next in doubt, the first line names J7 and J6 and the
// second J5. The result is empty when there is nothing to report.
QString jointsWritten(int axes, int written, bool nextInDoubt)
{
    const int count = axes == 7 ? 7 : 6;
    // The clamp keeps the names within J1 and the highest joint, whatever count comes in.
    written = qBound(0, written, count);
    // The run goes from the highest joint down.
    const auto joint = [count](int i) { return QStringLiteral("J%1").arg(count - i); };
    QStringList names;
    for (int i = 0; i < written; ++i)
        names << joint(i);
    QStringList lines;
    if (!names.isEmpty())
        lines << translated(kJointsWritten).arg(names.join(translated(kJointSeparator)));
    // Once all joints are written there is no next one that could be in doubt.
    if (nextInDoubt && written < count)
        lines << notConfirmed(joint(written));
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- main control
QString controlVersionOf(const QString &folder)
{
    // cleanPath drops a trailing separator, which would otherwise make the last part empty.
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(folder));
    QString name = native.split(QDir::separator()).last();
    const HalmUpdateInfo prefix = getMatchHalmUpdateInfo(name);
    if (prefix.valid)
        name = name.mid(prefix.index + prefix.length);
    // Keeps what stands before the first hyphen: a folder "V4.5.1-rc" without a recognised prefix
    // gives "V4.5.1".
    return name.section(QLatin1Char('-'), 0, 0);
}

bool isVersionText(const QString &version)
{
    static const QRegularExpression text(QStringLiteral("\\A[Vv]?[0-9]+(\\.[0-9]+){1,3}\\z"));
    return text.match(version).hasMatch();
}

// Lists full paths below the folder's src directory. If a required file is absent, missing names
// it and files is empty, so callers must look at missing before using the list.
ControlFiles controlFiles(const QString &folder, const COptional<QStringList> &hook, const QString &cabinet)
{
    const QString src = folder + QStringLiteral("/src/");
    ControlFiles out;
    const auto isFile = [](const QString &path) { return QFileInfo(path).isFile(); };
    if (hook) {
        for (const QString &name : hook.value()) {
            // Separators are allowed in script names, so files in subfolders can be listed. A
            // single bad or absent name discards the whole list instead of leaving a partial one.
            const QString path = src + name;
            // Names stay below src: no absolute path, no step up.
            const bool inside = !name.isEmpty() && !QDir::isAbsolutePath(name)
                && !QDir::fromNativeSeparators(name).split(QLatin1Char('/')).contains(QStringLiteral(".."));
            if (!inside || !isFile(path)) {
                out.missing = path;
                out.files.clear();
                return out;
            }
            out.files << path;
        }
        return out;
    }
    const bool v1 = hasCabinet(cabinet, g_strPropertiesCabinetTypeTarn162) || hasCabinet(cabinet, g_strPropertiesCabinetTypeTarnBOX);
    const QString archive = src + (v1 ? QStringLiteral("bin.tar.gz") : QStringLiteral("update.tar.gz"));
    // The archive is the one required file of the built-in list; its name depends on the cabinet.
    if (!isFile(archive)) {
        out.missing = archive;
        return out;
    }
    out.files << archive;
    // These scripts are added if present and passed over silently if not.
    for (const char *optional : {"afterUpdate.sh", "velmo.sh"})
        if (isFile(src + QLatin1String(optional)))
            out.files << src + QLatin1String(optional);
    if (hasCabinet(cabinet, g_strPropertiesCabinetTypeOrvikJet6)) {
        // An absent environment archive does not stop the upgrade; it goes to leftOut, so the
        // caller can tell.
        const QString env = src + QStringLiteral("python_env.tar.gz");
        (isFile(env) ? out.files : out.leftOut) << env;
    }
    return out;
}

// ---------------------------------------------------------------- page and dialog
int builtinRows(const QString &cabinet)
{
    // Tested before the general "Tarn" rule, so a TarnBOX cabinet keeps its shorter set of rows
    // even though its name may match both.
    if (cabinet.contains(g_strPropertiesCabinetTypeTarnBOX))
        return RowTarnBox | RowTerminal;
    if (cabinet.contains(QLatin1String("Tarn")))
        return RowSafeIO | RowFeedback | RowUniIO | RowTerminal;
    // A Jet6 name that also contains Tesk400 or KestaPro gets no rows, like an unknown cabinet.
    if (cabinet.contains(QLatin1String("Jet6")) && !cabinet.contains(QLatin1String("Tesk400"))
        && !cabinet.contains(QLatin1String("KestaPro")))
        return RowUniIO | RowTerminal;
    return 0;
}

// Writes through isXml without a check, so it must not be null. "TerminalXML" gives "Terminal",
// and "ServoJ3XML" gives "Servo", because joints share their images.
QString filePattern(const QString &key, bool *isXml)
{
    *isXml = isXmlKey(key);
    // Cutting three characters relies on "XML" being at the end of the key, as it is in
    // componentKeys().
    QString pattern = *isXml ? key.left(key.size() - 3) : key;
    if (*isXml)
        LOG_DEBUG() << "XML " << pattern;
    if (has(key, "Servo")) {
        pattern = key.left(5);
        LOG_DEBUG() << "Servo " << pattern;
    }
    return pattern;
}

int importRows(const QString &key, const QString &cabinet, const COptional<int> &hook)
{
    // A script value below 1 is ignored, and one above 6 is cut to 6.
    if (hook && hook.value() >= 1)
        return qMin(hook.value(), 6);
    // Two rows are needed only for SafeIO firmware on cabinets with two safety chips. selectLabels
    // differs in that it also gives two for the XML key.
    return !singleSafetyChip(cabinet) && has(key, "SafeIO") && !isXmlKey(key) ? 2 : 1;
}

int selectLabels(const QString &key, const QString &cabinet) { return !singleSafetyChip(cabinet) && has(key, "SafeIO") ? 2 : 1; }

int pollLimitMs()
{
    constexpr int kDefault = 30 * 60 * 1000;
    // The relative path is resolved against the working directory of the process.
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    bool ok = false;
    const double minutes = ini.value(QStringLiteral("Upgrade/singlePollLimitMinutes")).toDouble(&ok);
    // A missing, non-numeric, zero, negative or non-finite setting falls back to 30 minutes. The
    // negated comparison also catches NaN.
    if (!ok || !(minutes > 0) || !std::isfinite(minutes))
        return kDefault;
    // Fractions work: 0.5 gives 30000 ms. The cap of 24 hours, 86400000 ms, is applied before the
    // cast, so the value always fits an int.
    return static_cast<int>(qMin(minutes * 60000.0, 24.0 * 3600 * 1000));
}

} // namespace SingleRules
