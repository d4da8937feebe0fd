/*
 * Holds the decisions of a one-key upgrade: whether it may run, which package files are staged,
 * what the start request says and how status replies are read. Version limits are checked on
 * stripped control words through fourParts and below, while cabinet rules look for shared
 * constants in the cabinet text. A hook answer, where given, replaces the built-in rule for staged
 * files, main control files and cabinet fields. Results depend on the arguments and those
 * constants; storeStatuses is the one function that writes shared state, passing polled values to
 * CommonData.
 */
#include "OneKeyRules.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "OneKeyIndex.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace OneKeyRules {

namespace {

bool startsWith(const QString &text, const char *prefix) { return text.startsWith(QLatin1String(prefix)); }

bool has(const QString &text, const char *part) { return text.contains(QLatin1String(part)); }

bool isCabinet(const QString &cabinet, const QString &constant) { return cabinet.contains(constant); }
bool tarn162(const QString &c) { return isCabinet(c, g_strPropertiesCabinetTypeTarn162); }
bool tarnBox(const QString &c) { return isCabinet(c, g_strPropertiesCabinetTypeTarnBOX); }
bool tarn26(const QString &c) { return isCabinet(c, g_strPropertiesCabinetTypeTarn26X); }
bool jet6(const QString &c) { return isCabinet(c, g_strPropertiesCabinetTypeOrvikJet6); }

// V3 or V4: contains "V3" or begins with "3".
bool isMajor(const QString &version, char major)
{
    return version.contains(QStringLiteral("V") + QLatin1Char(major)) || version.startsWith(QLatin1Char(major));
}

// The package control version of an imported package as the rules read it.
QString packageControlWord(const QString &control)
{
    return control.startsWith(QLatin1Char('V')) ? control.mid(1, 7) : control.left(7);
}

const char kProblem[] = QT_TRANSLATE_NOOP("MainWidget2", "当前升级版本有问题");
const char kBelow3524[] = QT_TRANSLATE_NOOP("MainWidget2", "V3.5.2.4以下不允许升级");

} // namespace

QString currentControlWord(const QString &control)
{
    QString word = control.section(QLatin1Char('-'), 0, 0);
    if (word.startsWith(QLatin1Char('V')) || word.startsWith(QLatin1Char('v')))
        word.remove(0, 1);
    return word;
}

QList<int> fourParts(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    QList<int> out;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Missing and non-numeric parts become 0, so the list has four entries for any input and
        // callers can index it without a check: 4.4 gives 4, 4, 0, 0. A fifth part is ignored.
        const int n = i < parts.size() ? parts.at(i).toInt(&ok, 10) : 0;
        out << (ok ? n : 0);
    }
    return out;
}

bool below(const QString &a, const QString &b)
{
    const QList<int> x = fourParts(a);
    const QList<int> y = fourParts(b);
    for (int i = 0; i < 4; ++i) {
        if (x.at(i) != y.at(i))
            return x.at(i) < y.at(i);
    }
    return false;
}

QString majorVersion(const QString &version)
{
    QString v = version;
    if (v.startsWith(QLatin1Char('V')) || v.startsWith(QLatin1Char('v')))
        v.remove(0, 1);
    return v.left(1);
}

const char *defaultRefusal() { return kBelow3524; }

// Rules run from R1 to R11 and the first that applies gives the answer, so moving one changes
// which answer comes back. A default Eligibility means that no rule objected.
Eligibility builtinEligibility(const Facts &facts, bool imported, const QString &packageJ1Label)
{
    const auto refuse = [](const char *text) { return Eligibility{Verdict::Refuse, text}; };
    // R1: the Sela controllers have no built-in rule.
    if (facts.controller.contains(QLatin1String("Sela"), Qt::CaseInsensitive))
        return {};
    // R2, R3
    const QString cur = currentControlWord(facts.current.control);
    if (cur.startsWith(QLatin1Char('3')) && below(cur, QStringLiteral("3.5.2.4")))
        return refuse(kBelow3524);
    const QString pkg = facts.package.control;
    // R4
    if (imported) {
        if (pkg.size() < 7)
            return refuse(kProblem);
        const QString word = packageControlWord(pkg);
        const int parts = word.split(QLatin1Char('.')).size();
        // These two cabinets have a lower limit for V3 packages, the others for V4 packages. A V4
        // package for one of these two passes this block and is left to R8.
        if (tarn162(facts.cabinet) || tarnBox(facts.cabinet)) {
            if (word.startsWith(QLatin1Char('3'))) {
                // Length alone does not prove four parts: 3.5.400 has seven characters but three
                // parts, so the parts are counted too.
                if (parts < 4)
                    return refuse(kProblem);
                if (below(word, QStringLiteral("3.5.4.0")))
                    return refuse(QT_TRANSLATE_NOOP("MainWidget2", "机器人维护工具仅支持升级/回退至控制器版本3.5.4.0及以上"));
            }
        } else if (word.startsWith(QLatin1Char('4'))) {
            if (parts < 4)
                return refuse(kProblem);
            if (below(word, QStringLiteral("4.4.0.0")))
                return refuse(QT_TRANSLATE_NOOP("MainWidget2", "机器人维护工具仅支持升级/回退至控制器版本4.4.0.0及以上"));
        }
    }
    // R5
    if (tarn26(facts.cabinet) && isMajor(pkg, '3'))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "二代控制柜不允许回退V3"));
    // R6
    if (facts.current.servo1.startsWith(QLatin1String("3.1")))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "该控制柜版本不支持一键升级请联系技术支持"));
    // R7: an old electronic skin stops working after the upgrade.
    if (cur.startsWith(QLatin1Char('3')) && below(cur, QStringLiteral("3.5.3.0")))
        return {Verdict::SkinPrompt, nullptr};
    // R8
    if ((tarnBox(facts.cabinet) || tarn162(facts.cabinet)) && pkg.startsWith(QLatin1Char('4')))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "一代柜不允许升级V4"));
    // R9, R10
    if (isMajor(facts.current.control, '4') && isMajor(pkg, '3'))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "V4禁止回退至V3"));
    if (isMajor(facts.current.control, '3') && isMajor(pkg, '4'))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "禁止V3升级至V4"));
    // R11
    if (jet6(facts.cabinet) && facts.current.servo1.startsWith(QLatin1Char('2')) && packageJ1Label.contains(QLatin1Char('-')))
        return refuse(QT_TRANSLATE_NOOP("MainWidget2", "该伺服版本禁止升级，请联系FAE"));
    return {};
}

bool currentVersionsComplete(const VelmoType::SettingsVersion &c, const QString &cabinet, int axes)
{
    // Holds pointers into c, not copies, so it must not outlive this call. The boost version is
    // not part of the test, and servo7 counts for 7-axis arms alone.
    QList<const QString *> order;
    if (!tarnBox(cabinet))
        order << &c.safeio << &c.feedback;
    order << &c.control << &c.unio << &c.servo1 << &c.servo2 << &c.servo3 << &c.servo4 << &c.servo5 << &c.servo6;
    if (axes == 7)
        order << &c.servo7;
    order << &c.terminal;
    for (const QString *v : order) {
        if (v->isEmpty() || *v == QLatin1String("0."))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- staging
bool isJointFirmware(const QString &name, const QString &cab, const QString &servo1, const QString &currentJ1Label)
{
    // One match is enough. The two label tests come first and ignore the cabinet; the later ones
    // each need a matching cabinet.
    if (currentJ1Label.startsWith(QLatin1Char('4')) && has(name, "V4"))
        return true;
    if (currentJ1Label.startsWith(QLatin1Char('3')) && has(name, "V3"))
        return true;
    if (tarn26(cab) && has(name, "Halm") && has(name, "RX") && (startsWith(servo1, "6") || startsWith(servo1, "7")))
        return true;
    if (tarnBox(cab) && name.contains(QLatin1String("SVX"), Qt::CaseInsensitive))
        return true;
    if (jet6(cab) && has(name, "V2") && startsWith(servo1, "2"))
        return true;
    return jet6(cab) && has(name, "V3") && startsWith(servo1, "3");
}

namespace {

// The name rules of one file; *halm20Terminal is set when it is taken as the Halm20A terminal.
bool takenByName(const QString &name, const StagingFacts &s, bool *halm20Terminal)
{
    const Facts &f = s.facts;
    const QString &cab = f.cabinet;
    const QString &servo1 = f.current.servo1;
    const bool terminal6 = f.current.terminal.startsWith(QLatin1Char('6'));
    // With the boost board shown, its files are settled here: firmware must name the package's
    // boost version, XML is taken regardless, and an empty version takes them all. Otherwise the
    // file goes on to the rules below.
    if (s.boostShown && has(name, "PWM_Output")) {
        const QString boost = f.package.boost;
        return boost.isEmpty() || name.contains(boost) || has(name, "XML");
    }
    const bool servo = has(name, "Servo");
    const bool terminal = has(name, "TerminalIO");
    // Files that are neither servo nor terminal images are not filtered by robot and are taken as
    // they are.
    if (!servo && !terminal)
        return true;
    if (terminal && !servo) {
        bool taken = false;
        if (jet6(cab) && has(name, "RX") && has(name, "Tesk6"))
            taken = true;
        if (tarnBox(cab) && has(name, "SVX") && terminal6)
            taken = true;
        if (tarn26(cab) && !f.controller.contains(QLatin1String("Halm20A")) && has(name, "RX") && !has(name, "Halm20") && terminal6)
            taken = true;
        // Setting the flag here keeps projectFiles from adding the plain RX terminal as a
        // substitute.
        if (tarn26(cab) && f.controller.contains(QLatin1String("Halm20A")) && has(name, "RX") && has(name, "Halm20") && terminal6) {
            taken = true;
            *halm20Terminal = true;
        }
        if (tarn162(cab) && has(name, "ST") && has(name, "Halm"))
            taken = true;
        return taken;
    }
    if (!has(name, "XML"))
        return isJointFirmware(name, cab, servo1, s.currentJ1Label);
    LOG_DEBUG() << "servo XML file: " << name;
    bool taken = false;
    if (tarn26(cab) && has(name, "V2") && (startsWith(servo1, "6") || startsWith(servo1, "2") || startsWith(servo1, "7")))
        taken = true;
    if (tarn162(cab) && has(name, "3.0.0") && !startsWith(servo1, "6") && !startsWith(servo1, "2"))
        taken = true;
    if (tarnBox(cab) && has(name, "V2") && has(name, "SVX"))
        taken = true;
    if (jet6(cab) && has(name, "V2") && has(name, "Tesk6") && startsWith(servo1, "2"))
        taken = true;
    if (jet6(cab) && has(name, "V3") && has(name, "Tesk6") && startsWith(servo1, "3"))
        taken = true;
    return taken;
}

} // namespace

// Makes one pass in which a hook answer outranks the name rules, then a second for the Halm20A
// terminal. Input order is kept and a repeated name is taken once; names added by the second pass
// go at the end.
QStringList projectFiles(const QStringList &names, const StagingFacts &staging,
                         const std::function<COptional<bool>(const QString &)> &hook)
{
    QStringList taken;
    QSet<QString> seen;
    QStringList byRules;  // names the rules decided
    bool halm20Terminal = false;
    const auto take = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            taken << name;
        }
    };
    for (const QString &name : names) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // An empty answer means undecided and falls to the rules. An answer of false drops the
        // file for good, as it never enters byRules.
        const COptional<bool> answer = hook ? hook(name) : COptional<bool>();
        if (answer) {
            if (answer.value())
                take(name);
            continue;
        }
        // Recorded before the verdict, because the second pass looks again at names the rules have
        // turned down.
        byRules << name;
        if (takenByName(name, staging, &halm20Terminal))
            take(name);
    }
    // A Halm20A controller without a Halm20 terminal image takes the plain RX terminal (never
    // one the script has turned down).
    if (staging.facts.controller.contains(QLatin1String("Halm20A")) && !halm20Terminal
        && staging.facts.current.terminal.startsWith(QLatin1Char('6'))) {
        // With controller Halm20A, terminal 6.1 and cabinet Tarn26X, Halm_TerminalIO_RX_FOE is
        // turned down in the first pass, then taken here if no Halm20 image was.
        for (const QString &name : byRules)
            if (has(name, "TerminalIO") && has(name, "RX") && !has(name, "Halm20"))
                take(name);
    }
    return taken;
}

QString controlPackageEntry(const QStringList &entries)
{
    for (const QString &entry : entries) {
        // The first entry that parses wins, so the order of entries matters; an empty result makes
        // mainControlFiles return no files.
        if (getMatchHalmUpdateInfo(entry).valid)
            return entry;
        LOG_DEBUG() << " mainControl File not exist ............... " << entry;
    }
    return QString();
}

QStringList mainControlFiles(const QString &entry, const COptional<QStringList> &hook, const QString &cabinet)
{
    if (entry.isEmpty())
        return {};
    QStringList out;
    // A hook list replaces the built-in one even if it is empty. Its names are relative to the
    // entry's src folder.
    if (hook) {
        for (const QString &s : hook.value())
            out << entry + QStringLiteral("/src/") + s;
        return out;
    }
    if (tarn162(cabinet) || tarnBox(cabinet))
        return {entry + QStringLiteral("/src/bin.tar.gz"), entry + QStringLiteral("/src/afterUpdate.sh")};
    out << entry + QStringLiteral("/src/update.tar.gz");
    if (jet6(cabinet))
        out << entry + QStringLiteral("/src/python_env.tar.gz");
    return out;
}

QString cabType(const COptional<QString> &hook, const QString &cabinet)
{
    if (hook)
        return hook.value();
    // Together with cabVersion the built-in answers are: Tarn162 big V1, Tarn26X big V2, TarnBOX
    // small V1, Jet6 small V2. A cabinet matching none of them counts as small V2.
    return tarn26(cabinet) || tarn162(cabinet) ? QStringLiteral("big") : QStringLiteral("small");
}

QString cabVersion(const COptional<QString> &hook, const QString &cabinet)
{
    if (hook)
        return hook.value();
    return tarn162(cabinet) || tarnBox(cabinet) ? QStringLiteral("V1") : QStringLiteral("V2");
}

QString kernelUpdateCabVersion(const COptional<QString> &hook, const QString &cabinet)
{
    if (hook)
        return hook.value();
    // Not the same split as cabVersion: Jet6 is V2 there and V1 here, so one cannot replace the
    // other.
    return tarn26(cabinet) ? QStringLiteral("V2") : QStringLiteral("V1");
}

// An empty version asks as well, since major 4 is the one exemption; diskStepAsksKernel instead
// needs major 3 on both sides.
bool stagingAsksKernel(const QString &currentControl) { return majorVersion(currentControl) != QLatin1String("4"); }

bool diskStepAsksKernel(const QString &currentControl, const QString &packageControl)
{
    return majorVersion(currentControl) == QLatin1String("3") && majorVersion(packageControl) == QLatin1String("3");
}

// Anything but the exact word counts as different, an empty reply included.
bool kernelDiffers(const QString &reply) { return reply != QLatin1String("same"); }

bool isControllerFolder(const QString &folder)
{
    static const QString root = QStringLiteral("/tmp/tUpdate/");
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    // The root alone is refused too, since something must follow it. The later .. test works on
    // whole path parts: /tmp/tUpdate/a/../b fails, /tmp/tUpdate/a..b passes.
    if (!folder.startsWith(root) || folder.size() <= root.size() || folder.contains(control))
        return false;
    return !folder.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // Within single quotes the shell expands nothing, so the quote itself is the one character to
    // handle: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString folderCommand(const QString &slaveFolder, const QString &kernelFolder)
{
    // Both removals come before both creations, so a folder nested in the other is not deleted
    // after being made. The two-argument arg fills the places in one pass, leaving a %2 inside a
    // folder name untouched.
    return QStringLiteral("rm -rf %1 && rm -rf %2 && mkdir -p %1 && mkdir -p %2")
        .arg(shellQuoted(slaveFolder), shellQuoted(kernelFolder));
}

// ---------------------------------------------------------------- start request
QString updateControlVersion(const QString &currentControl, const QString &packageControl)
{
    if (currentControl.contains(packageControl))
        return QString();
    return packageControl.section(QLatin1Char('-'), 0, 0);
}

VelmoType::UpdateFirmware startRequest(const Facts &facts, const COptional<QString> &hookCabType,
                                       const COptional<QString> &hookCabVersion)
{
    VelmoType::UpdateFirmware r;
    r.operation = QStringLiteral("start");
    r.cabType = cabType(hookCabType, facts.cabinet);
    r.cabVersion = cabVersion(hookCabVersion, facts.cabinet);
    const VelmoType::SettingsVersion &c = facts.current;
    VelmoType::CurrentVersion &v = r.currentVersion;
    v.unio = c.unio;
    v.safeio = c.safeio;
    v.servo1 = c.servo1;
    v.servo2 = c.servo2;
    v.servo3 = c.servo3;
    v.servo4 = c.servo4;
    v.servo5 = c.servo5;
    v.servo6 = c.servo6;
    v.servo7 = facts.axes == 7 ? c.servo7 : QString();
    v.terminal = c.terminal;
    v.feedback = c.feedback;
    v.control = c.control;
    v.boost = c.boost;
    r.updateControlVersion = updateControlVersion(c.control, facts.package.control);
    return r;
}

VelmoType::UpdateFirmware stopRequest()
{
    VelmoType::UpdateFirmware r;
    r.operation = QStringLiteral("stop");
    return r;
}

// ---------------------------------------------------------------- status poll
int foldStatus(int firmware, int xml)
{
    // Failures are tested first, so they win over the other image's progress: firmware 2 with XML
    // -1 gives -2. A result of 2 needs both at 2; 2 with 0 gives 1.
    if (firmware == -1)
        return -1;
    if (xml == -1)
        return -2;
    if (firmware == 2 && xml == 2)
        return 2;
    if (firmware != 0 || xml != 0)
        return 1;
    return 0;
}

// Highest slot read plus one: the terminal is 11 and J7 is 12, hence 12 or 13. The boost slot, 13,
// is not required.
int firmwareEntriesNeeded(int axes) { return axes == 7 ? 13 : 12; }
int xmlEntriesNeeded(int axes) { return axes == 7 ? 10 : 9; }

namespace {

// Components with an XML image: the universal IO board, the safety board, the joints, the
// terminal board.
QList<Slot> foldedSlots(int axes)
{
    using namespace OneKeyIndex;
    QList<Slot> out{{kFWUniIO, kXMLUniIO}, {kFWSafeIO, kXMLSafeIO}};
    for (int j = 0; j < 6; ++j)
        out << Slot{kFWJ1 + j, kXMLJ1 + j};
    if (axes == 7)
        out << Slot{kFWJ7, kXMLJ7};
    out << Slot{kFWTerminal, kXMLTerminal};
    return out;
}

} // namespace

QList<int> statusRows(const QList<int> &firmware, const QList<int> &xml, int axes)
{
    // Slots without an XML image, such as main control and feedback, keep the raw firmware value.
    // If either list is too short no slot is folded, which keeps the reads below in range.
    QList<int> rows = firmware;
    if (firmware.size() < firmwareEntriesNeeded(axes) || xml.size() < xmlEntriesNeeded(axes))
        return rows;
    for (const Slot &s : foldedSlots(axes))
        rows[s.firmware] = foldStatus(firmware.at(s.firmware), xml.at(s.xml));
    return rows;
}

void storeStatuses(const QList<int> &fw, const QList<int> &xml, int axes)
{
    using namespace OneKeyIndex;
    // All or nothing: a short reply leaves the values stored earlier as they were.
    if (fw.size() < firmwareEntriesNeeded(axes) || xml.size() < xmlEntriesNeeded(axes))
        return;
    // Slot 0 stands for the universal IO board or the small cabinet's IO board, so both setters
    // get the same value.
    CommonData::setUniIOFOEStatus(fw.at(kFWUniIO));
    CommonData::setTarnBOXFOEStatus(fw.at(kFWUniIO));
    CommonData::setUniIOXMLStatus(xml.at(kXMLUniIO));
    CommonData::setTarnBOXXMLStatus(xml.at(kXMLUniIO));
    CommonData::setMainControlStatus(fw.at(kFWMainCtrl));
    CommonData::setFeedbackStatus(fw.at(kFWFeedback));
    CommonData::setSafeBFOEStatus(fw.at(kFWSafeIOB));
    CommonData::setSafeIOFOEStatus(fw.at(kFWSafeIO));
    CommonData::setSafeIOXMLStatus(xml.at(kXMLSafeIO));
    // The table order must be J1 to J6, because j selects both the setter and the list index.
    void (*const foe[])(int) = {CommonData::setServoJ1FOEStatus, CommonData::setServoJ2FOEStatus,
                                CommonData::setServoJ3FOEStatus, CommonData::setServoJ4FOEStatus,
                                CommonData::setServoJ5FOEStatus, CommonData::setServoJ6FOEStatus};
    void (*const xmlSet[])(int) = {CommonData::setServoJ1XMLStatus, CommonData::setServoJ2XMLStatus,
                                   CommonData::setServoJ3XMLStatus, CommonData::setServoJ4XMLStatus,
                                   CommonData::setServoJ5XMLStatus, CommonData::setServoJ6XMLStatus};
    for (int j = 0; j < 6; ++j) {
        foe[j](fw.at(kFWJ1 + j));
        xmlSet[j](xml.at(kXMLJ1 + j));
    }
    if (axes == 7) {
        CommonData::setServoJ7FOEStatus(fw.at(kFWJ7));
        CommonData::setServoJ7XMLStatus(xml.at(kXMLJ7));
    }
    CommonData::setTerminalFOEStatus(fw.at(kFWTerminal));
    CommonData::setTerminalXMLStatus(xml.at(kXMLTerminal));
}

bool hasFinishedSlot(const QList<int> &firmware, const QList<int> &xml)
{
    return firmware.contains(2) || xml.contains(2);
}

bool hasRunningSlot(const QList<int> &firmware, const QList<int> &xml)
{
    // Works on the raw lists: a slot at 2 and 0 folds to 1 in statusRows, yet holds no raw 1 and
    // so does not count as running here.
    return firmware.contains(1) || xml.contains(1);
}

// ---------------------------------------------------------------- window gates
int gateNumber(const QString &version)
{
    const QList<int> p = fourParts(version);
    return p.at(0) * 1000 + p.at(1) * 100 + p.at(2) * 10 + p.at(3);
}

} // namespace OneKeyRules
