/*
 * Compares the key servo parameters held by the drives with those of the chosen upgrade package
 * and, once the user agrees, writes the package's values to the drives. The automatic check, the
 * manual check and a confirmed overwrite share one routine, check(), which also fills in the joint
 * file paths and the parameter folder that allWrite() needs, so a check has to come before a
 * write. Waiting takes place in short slices, and the chosen package and running upgrades are
 * looked at again after the waits, since both may change meanwhile. An overwrite that did not
 * complete is recorded per controller in a settings file, and a later check asks for the overwrite
 * again even where the compared values agree.
 */
#include "ServoPackageParams.h"

#include "CLuaApi.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
#include "CommonData.h"
#include "Define.h"
#include "DeskLog.h"
#include "FormServoParamButton.h"
#include "LoadingUI.h"
#include "MessageWidget.h"
#include "ServoDialogs.h"
#include "ServoFileNames.h"
#include "ServoPackageFiles.h"
#include "ServoParamAddress.h"
#include "ServoParamsPage.h"
#include "VelmoProtocol.h"
#include "WidgetToast.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QUrl>

using namespace ServoPackageFiles;
using VelmoType::StructServoParam;

namespace {

// The most parameters allWrite() puts into one request; whether an upgrade has begun is asked only
// between such batches, so the size also bounds how much is still written after one starts.
constexpr int kBatchSize = 20;
// The longest single sleep of waitWhileChosen(), and so roughly how late a lost connection or a
// starting upgrade is noticed during a wait.
constexpr int kSliceMs = 100;
// Milliseconds per parameter when the update script gives no time: a read of 30 parameters then
// waits 30 * 400 = 12000 ms before its result is fetched.
constexpr int kDefaultEntryWaitMs = 400;

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// "%1:" and the path on a line of its own (kept whole there) is no text of its own: only its
// parts are translated.
QString framed(const QString &text, const QString &path) { return QStringLiteral("%1:\n%2").arg(text, path); }

// The template a search looked for: the folder or file searched last, or, when the update
// script named no template folder, the servo version whose template it is.
QString templateLookedFor(const QString &searched, const QString &servoVersion)
{
    // The path searched is the more exact hint, so the servo version is named only when no path
    // was tried.
    if (!searched.isEmpty())
        return native(searched);
    return QCoreApplication::translate("MainWidget2", "伺服版本%1的模板（更新脚本没有给出模板目录）").arg(servoVersion);
}

// The controller whose drives are written: its cabinet serial number, else its address.
QString controllerIdentity()
{
    // Read anew at each call, so the unfinished record asked for or changed belongs to the
    // controller connected at that moment.
    const QString serial = CommonData::getSettingsProductInfoHardwareInfo().ControllCabinetSNCode;
    return serial.isEmpty() ? g_strCurrentIP : serial;
}

// QSettings takes "/" in a key as a group separator, so the identity is percent-encoded: "A/1"
// becomes "unfinished/A%2F1" and stays one key. The encoded text is plain ASCII, so fromLatin1
// loses nothing.
QString unfinishedKey(const QString &identity)
{
    return QStringLiteral("unfinished/") + QString::fromLatin1(QUrl::toPercentEncoding(identity));
}

QString busyText() { return QCoreApplication::translate("MainWidget2", "请等待伺服参数对比完成"); }

// Only a missing answer is replaced by the default. An answered 0 is kept, and waitWhileChosen()
// then does not sleep at all.
int entryWaitMs(const COptional<int> &answer) { return answer ? answer.value() : kDefaultEntryWaitMs; }

// Sets a flag for the life of a scope.
class Busy {
public:
    // Keeps a reference, so the flag must outlive this object. The flag is cleared on every way
    // out of the scope, early returns included; it is set to false and not to its former value, so
    // a caller that must not nest has to test the flag first.
    explicit Busy(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Busy() { m_flag = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    bool &m_flag;
};

// For the life of a scope the protocol's servo result polls end early: once the connection
// ended, or when after a poll without reply the service no longer answers (lost asks it).
class PollGiveUp {
public:
    // The protocol keeps the callbacks until the destructor runs. The lambdas passed in capture
    // local variables by reference, so an instance has to be declared after those variables and
    // die before them.
    PollGiveUp(VelmoProtocol *protocol, std::function<bool()> ended, std::function<bool()> lost) : m_protocol(protocol)
    {
        // The order matters: ended() costs no request, while lost() may put a question to the
        // service and is therefore reached only after a poll that brought no reply.
        m_protocol->setServoPollGiveUp([ended, lost](bool afterTry) { return ended() || (afterTry && lost()); });
    }
    // Removes the rule instead of restoring an earlier one, so two instances must not overlap on
    // the same protocol.
    ~PollGiveUp() { m_protocol->setServoPollGiveUp(nullptr); }
    PollGiveUp(const PollGiveUp &) = delete;
    PollGiveUp &operator=(const PollGiveUp &) = delete;

private:
    VelmoProtocol *m_protocol;
};

// Whether the control service stopped answering, asked when a request failed or the connection
// ended; once it did not answer, it is not asked again.
class ServiceWatch {
public:
    explicit ServiceWatch(VelmoProtocol *protocol) : m_protocol(protocol) {}
    bool lost()
    {
        // Only the bad answer is remembered. While the service still answers, the next failure
        // asks it again; after the first silence each later call returns true at once, without
        // waiting for another request to fail.
        if (!m_lost)
            m_lost = !ServoParamsPage::controlServiceAnswers(m_protocol);
        return m_lost;
    }

private:
    VelmoProtocol *m_protocol;
    bool m_lost = false;
};

// What an overwrite that lost the control service wrote: the joints whose every parameter was
// answered for, then the joint it was writing.
QString lostWriteText(const QStringList &written, int joint, const QString &refused)
{
    // These texts are stored under the translation context MainWidget2, so the context is named
    // here; this class's own tr() would look under another one.
    const auto upgradeText = [](const char *text) { return QCoreApplication::translate("MainWidget2", text); };
    QStringList lines;
    if (!written.isEmpty())
        lines << upgradeText("已写入的关节：%1").arg(written.join(upgradeText("、")));
    // The joint is named as a whole: earlier batches of it may have been answered for, but the
    // last request was not, so nothing firm can be said about the joint.
    lines << upgradeText("未确认是否写入：%1").arg(QStringLiteral("J%1").arg(joint));
    // The refused parameters come one to a line, each ended by a line break; trimming removes the
    // last break so that no empty line follows.
    if (!refused.isEmpty())
        lines << QCoreApplication::translate("Widget2ServoParamsProgress", "失败地址：") << refused.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// The window owns the widget and deletes it if it goes first, so callers hold the result in a
// QPointer and test it before they call deleteLater().
LoadingUI *showLoading(QWidget *window)
{
    auto *loading = new LoadingUI(window);
    loading->setGeometry(window->rect());
    loading->setText(QStringLiteral("<font color='red'>") + ServoPackageParams::tr("对比过程中请勿断开机器或者关闭窗口")
                     + QStringLiteral("</font>"));
    loading->setBigText(ServoPackageParams::tr("伺服参数对比"));
    loading->raise();
    loading->show();
    return loading;
}

} // namespace

// chosen is a callable, not a snapshot: it is asked again after waits to see whether the package
// changed. An empty second part of its answer means that no package is chosen. The protocol and
// the card are used without a null test, so both must be given.
ServoPackageParams::ServoPackageParams(QWidget *window, VelmoProtocol *protocol, FormServoParamButton *card,
                                       ChosenPackage chosen, bool &checking, QString &servoParameterPath, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_protocol(protocol)
    , m_card(card)
    , m_chosen(std::move(chosen))
    , m_checking(checking)
    , m_servoParameterPath(servoParameterPath)
{
}

QString ServoPackageParams::jointListText(const QList<int> &joints)
{
    QStringList list;
    for (int joint : joints)
        list << QStringLiteral("J%1").arg(joint);
    return tr("机器本体的%1伺服参数与升级包的不一致").arg(list.join(QCoreApplication::translate("MainWidget2", "、")));
}

QString ServoPackageParams::unfinishedOverwritesFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/servoOverwrite.ini");
}

// The set in memory still answers when the file could not be written; the file answers after the
// program was restarted.
bool ServoPackageParams::overwriteUnfinished() const
{
    const QString identity = controllerIdentity();
    return m_unfinished.contains(identity)
           || QSettings(unfinishedOverwritesFile(), QSettings::IniFormat).contains(unfinishedKey(identity));
}

// allWrite() sets the record before its first batch and clears it only after a write without
// refusals. The stored value is the package version, but overwriteUnfinished() looks only at
// whether the key is there.
void ServoPackageParams::setOverwriteUnfinished(bool unfinished)
{
    const QString identity = controllerIdentity();
    QSettings record(unfinishedOverwritesFile(), QSettings::IniFormat);
    if (unfinished) {
        m_unfinished.insert(identity);
        record.setValue(unfinishedKey(identity), m_chosen().second);
    } else {
        m_unfinished.remove(identity);
        record.remove(unfinishedKey(identity));
    }
    // Writes the file at once instead of at some later time, so the record is on disk before the
    // first drive is changed. The status is read afterwards because it is sync() that reports a
    // failed write.
    record.sync();
    if (record.status() != QSettings::NoError)
        LOG_WARN() << "the record of unfinished servo overwrites cannot be written: " << unfinishedOverwritesFile();
}

// To be called after a check that returned true. needUpdate goes in and out: with no differing
// joint but an unfinished record it is raised from false to true, so callers must read it after
// this call. Differing joints take precedence over the unfinished notice, and an empty text means
// there is nothing to tell.
QString ServoPackageParams::checkMessage(bool &needUpdate, const QList<int> &joints) const
{
    if (!joints.isEmpty())
        return jointListText(joints);
    if (!needUpdate && overwriteUnfinished()) {
        LOG_DEBUG() << "the last servo overwrite of " << controllerIdentity() << " did not complete";
        needUpdate = true;
        return unfinishedText();
    }
    return QString();
}

QString ServoPackageParams::unfinishedText() { return tr("上次覆盖伺服参数未完成，请再次点击覆盖最新参数"); }

QString ServoPackageParams::overwriteQuestion(const QString &controllerName, const QString &packageControl,
                                              const QString &packageServo)
{
    // Only the part of the control version before the first "-" is shown: "1.2.3-45" gives
    // "1.2.3", and a version without "-" stays whole.
    return tr("是否向%1写入，控制器%2版本相对应的%3伺服固件版本的伺服参数？")
        .arg(controllerName, packageControl.section(QLatin1Char('-'), 0, 0), packageServo);
}

void ServoPackageParams::warn(const QString &text) const
{
    auto *box = new MessageWidget(m_window);
    box->setMessage(QStringLiteral("warn"), text);
    box->show();
}

// Returns true when the whole time passed with the same package chosen and, if untilARun is set,
// no upgrade begun. False does not say which of the two happened; the caller finds out by
// comparing m_chosen() once more. With ms = 250 it sleeps about 100, 100 and 50 ms and tests after
// each.
bool ServoPackageParams::waitWhileChosen(int ms, const QPair<QString, QString> &package, bool untilARun) const
{
    const auto goesOn = [&] { return m_chosen() == package && !(untilARun && runBegins()); };
    QElapsedTimer clock;
    clock.start();
    qint64 left;
    // The rest is taken from the clock and not from a count of slices, so a sleep that lasts
    // longer than asked shortens what follows instead of adding to the total.
    while ((left = ms - clock.elapsed()) > 0) {
        PublicSleep(int(qMin<qint64>(left, kSliceMs)));
        if (!goesOn())
            return false;
    }
    // For a time of 0 or less the loop does not run, and this is the only test made.
    return goesOn();
}

// Two sources count: the flag, set by stopCheckForRun() or by check() when the service names a
// run, and the optional callable m_runShown. Without the callable only the flag decides.
bool ServoPackageParams::runBegins() const { return m_stopForRun || (m_runShown && m_runShown()); }

void ServoPackageParams::stopCheckForRun()
{
    // Only leaves a request: the running check sees it through runBegins() at its next test, while
    // waiting after one slice at the latest. Without a running check it is dropped, so it cannot
    // stop a later one.
    if (m_checking)
        m_stopForRun = true;
}

QString ServoPackageParams::stoppedForRunText() { return tr("升级开始，关键伺服参数检查已停止"); }

QString ServoPackageParams::notDuringRunText() { return tr("控制器正在升级，请在升级结束后检查关键伺服参数"); }

// Returns true when every joint was compared, whether or not values differ. bNeedUpdate and
// bJointNotEqual are only added to, so the caller passes false and an empty list. arrJointCSVFile
// needs room for kMaxJoints paths, of which as many as there are axes get set. After false,
// m_checkEnd holds the reason, and the list may already name joints found different before the
// failure.
bool ServoPackageParams::check(bool &bNeedUpdate, QList<int> &bJointNotEqual, QString *arrJointCSVFile, bool bShowTips)
{
    if (m_checking) {
        LOG_WARN() << "a key servo parameter check is running already";
        return false;
    }
    const Busy busy(m_checking);
    // The state of the previous check goes first: a stop request left over from it would end this
    // check at once.
    m_stopForRun = false;
    // The result for every return below that sets nothing more exact.
    m_checkEnd = CheckEnd::Failed;
    m_lostCheckText.clear();
    // Silent for the automatic check. The failures below that call warn() directly are shown there
    // too.
    const auto tip = [this, bShowTips](const QString &text) {
        if (bShowTips)
            warn(text);
    };
    // No drive is read while an upgrade runs: one this desk shows, or one the service names.
    const COptional<QString> activity = runBegins() ? COptional<QString>() : m_protocol->getToolStatus(g_strCurrentIP);
    // runBegins() is asked a second time because an upgrade may begin while the status request is
    // under way. No answer about the status does not stop the check; only a named activity other
    // than "idle" does.
    if (runBegins() || (activity && activity.value() != QLatin1String("idle"))) {
        LOG_WARN() << "no key servo parameter check: an upgrade runs on the controller";
        m_checkEnd = CheckEnd::RunGoesOn;
        tip(notDuringRunText());
        return false;
    }
    // The snapshot every later test compares with: once m_chosen() differs from it, the connection
    // is taken as ended.
    const QPair<QString, QString> package = m_chosen();
    if (package.second.isEmpty()) {
        LOG_DEBUG() << "伺服参数校验对比失败，请选择升级包";
        m_checkEnd = CheckEnd::NoPackage;
        tip(tr("请选择升级包"));
        return false;
    }
    LOG_DEBUG() << "准备进行伺服参数校验对比...checkSveroParameters,ParentVersion=" << package.first
                << ",m_upgradeVersion=" << package.second;

    const VelmoType::SettingsVersion versions = CommonData::getUpgradeSettingsVersion();
    QString searched;
    const QString templateFile = getServoTemplateFile(versions.servo1, &searched);
    // An empty path is no file either, so a search without result ends here as well.
    if (!QFileInfo(templateFile).isFile()) {
        LOG_DEBUG() << "没有找到模板表格 file not exist:" << templateFile;
        tip(framed(QCoreApplication::translate("MainWidget2", "没有找到模板表格"), templateLookedFor(searched, versions.servo1)));
        return false;
    }

    const QString series = getServoCSVSerialTypeName();
    // Ends in "/" with or without a series, so the arm type folder can be appended directly.
    // allWrite() builds its paths from this member and relies on the check before it to have set
    // it.
    m_servoParameterPath = QCoreApplication::applicationDirPath() + QStringLiteral("/upgradeFiles/") + package.first
                           + QLatin1Char('/') + package.second + QStringLiteral("/servoCSV/")
                           + (series.isEmpty() ? QString() : series + QLatin1Char('/'));
    const COptional<QString> armType = CLuaApi::getInstance()->getServoParamArmTypeFile(versions.servo1);
    if (!armType || armType.value().isEmpty()) {
        LOG_DEBUG() << "getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录";
        tip(tr("getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录"));
        return false;
    }
    const int axes = CommonData::getAxisCount();
    // The count is used as an index bound for arrays of kMaxJoints entries, here and at the
    // caller, so a larger one would reach past their end.
    if (axes < 1 || axes > kMaxJoints) {
        LOG_WARN() << "axis count " << axes << " is not 1 to 7: the servo parameters are not compared";
        return false;
    }
    const QString folder = m_servoParameterPath + armType.value() + QLatin1Char('/');
    // All files must be there before any of them is read; joint n is stored at index n - 1.
    for (int n = 1; n <= axes; ++n) {
        const QString name = QStringLiteral("J%1.csv").arg(n);
        const QString path = folder + name;
        LOG_DEBUG() << "伺服关节参数文件：" << path;
        if (!QFileInfo(path).isFile()) {
            LOG_DEBUG() << "该升级包中，没有找到伺服关节参数文件：" << path;
            tip(tr("%1版本升级包中未找到%2的伺服参数文件%3，请重新下载该版本升级包").arg(versions.control, armType.value(), name));
            return false;
        }
        arrJointCSVFile[n - 1] = path;
    }

    const QList<QStringList> templateRows = parseCSVFile(templateFile);
    const COptional<QHash<int, QSet<int>>> groupsAnswer = CLuaApi::getInstance()->getKeyParameterGroup();
    // A missing answer and an empty one are treated alike: without groups no parameter counts as a
    // key parameter, and an empty comparison would look like agreement.
    const QHash<int, QSet<int>> groups = groupsAnswer ? groupsAnswer.value() : QHash<int, QSet<int>>();
    if (groups.isEmpty()) {
        LOG_DEBUG() << "getKeyParameterGroup返回为空，无法对比伺服参数";
        warn(tr("伺服参数检测组为空，无法对比伺服参数"));
        return false;
    }
    QList<QStringList> csvJ[kMaxJoints];
    for (int i = 0; i < axes; ++i)
        csvJ[i] = parseCSVFile(arrJointCSVFile[i]);

    const KeyParameters keyParams = keyParameters(templateRows, groups);
    // The first two lines hold no parameters, so a table of fewer than 3 has none. The second test
    // covers a longer table in which no line names a key parameter of the groups.
    if (templateRows.size() < 3 || keyParams.keys.isEmpty()) {
        LOG_DEBUG() << "文件缺少数据，无法对比伺服参数," << templateFile;
        warn(framed(tr("文件缺少数据，无法对比伺服参数"), native(templateFile)));
        return false;
    }
    // A check that meets a run ends where it is, saying so.
    const auto stopped = [this] {
        LOG_WARN() << "the key servo parameter check ends: an upgrade starts";
        m_checkEnd = CheckEnd::StoppedForRun;
        WidgetToast::warn(stoppedForRunText(), 3000);
        return false;
    };
    // Asked once, so all joints of one check use the same time per parameter.
    const int waitPerEntry = entryWaitMs(CLuaApi::getInstance()->getServoParamReadTimeoutMs());
    // A failed request of joint n is shown as refused (with tips), or, wherever the check was
    // started, as lost with the joints read and not read when the service no longer answers.
    ServiceWatch service(m_protocol);
    const auto requestFailed = [&](int n, const QString &refused) {
        if (service.lost()) {
            m_checkEnd = CheckEnd::ServiceLost;
            m_lostCheckText = lostCheckText(n, axes, bJointNotEqual);
            LOG_WARN() << "the control service stopped answering while J" << n << " was read";
            warn(m_lostCheckText);
        } else {
            tip(refused);
        }
    };

    // Every joint file is looked at before the first drive is asked.
    for (int i = 0; i < axes; ++i) {
        // At least one line must follow the two leading ones; this also makes reading the row at
        // index 1 below valid.
        if (csvJ[i].size() < 3) {
            LOG_DEBUG() << "关节csv文件缺少数据，无法对比伺服参数";
            warn(framed(tr("文件缺少数据，无法对比伺服参数"), native(arrJointCSVFile[i])));
            return false;
        }
        if (!isJointFileHeader(csvJ[i].at(1))) {
            LOG_DEBUG() << "关节csv文件格式不符合规范，无法对比伺服参数";
            warn(framed(tr("关节csv文件格式错误，无法对比伺服参数"), native(arrJointCSVFile[i])));
            return false;
        }
    }

    // One request per joint with all key parameters: ask for the read, wait, fetch the result,
    // verify that it is complete, then compare. A failure at one joint ends the check, while a
    // difference does not.
    for (int i = 0; i < axes; ++i) {
        const int n = i + 1;
        const QString joint = QStringLiteral("J%1").arg(n);
        const QHash<QString, double> packageValues = keyParameterValues(csvJ[i], groups);

        VelmoType::StructSettingsServoParams request;
        // A key listed twice in keyParams is requested twice, and its waiting time counts twice as
        // well.
        for (const QString &key : keyParams.keys) {
            StructServoParam entry;
            entry.servoNum = joint;
            entry.key = key;
            request.servoParams.append(entry);
        }
        // A run another computer began meanwhile: asked for before each further joint (the
        // window's watch for such runs looks only every few seconds).
        if (i > 0 && !runBegins()) {
            const COptional<QString> activity = m_protocol->getToolStatus(g_strCurrentIP);
            if (activity && activity.value() != QLatin1String("idle")) {
                LOG_WARN() << "the service runs an upgrade (" << activity.value() << ") before J" << n << " is read";
                // Uses the same flag as stopCheckForRun(), so the runBegins() test just below ends
                // the check the ordinary way.
                m_stopForRun = true;
            }
        }
        if (runBegins())
            return stopped();
        if (!m_protocol->postSettingsReadServoParams(g_strCurrentIP, request)) {
            // Tested before the failure is reported: a request that fails because an upgrade has
            // begun is shown as stopped for the upgrade and not as a read error.
            if (runBegins())
                return stopped();
            LOG_DEBUG() << " http post接口请求读伺服参数数据失败:J" << n;
            requestFailed(n, tr("请求读伺服参数数据失败"));
            return false;
        }
        // The connection ended: by the user, or because the control service stopped answering.
        const auto ended = [&] {
            LOG_DEBUG() << "读伺服参数数据失败，可能是因为断开了连接";
            requestFailed(n, tr("读伺服参数数据失败，可能是因为断开了连接"));
            return false;
        };
        // The wait grows with the number of requested entries. It is cut short for two reasons: if
        // the package is still the same, an upgrade began, otherwise the connection ended.
        if (!waitWhileChosen(waitPerEntry * request.servoParams.size(), package, true))
            return m_chosen() == package ? stopped() : ended();
        VelmoType::StructSettingsServoParamsResult result;
        {
            // A result without reply is not asked for again once the connection ended, an upgrade
            // began or the service stopped answering.
            const PollGiveUp giveUp(
                m_protocol, [&] { return m_chosen() != package || runBegins(); }, [&] { return service.lost(); });
            // The surrounding braces end the give-up rule as soon as the result is in.
            result = m_protocol->getSettingsReadServoParams(g_strCurrentIP);
        }
        // Both reasons for giving up are looked at before the result, because a poll that ended
        // early brought no usable answer. The ended connection is tested first.
        if (m_chosen() != package)
            return ended();
        if (runBegins())
            return stopped();

        // Every requested key must come back for this joint, read.
        QSet<QString> read;
        // Bad entries clear this flag without leaving the loops, so the log names each of them and
        // not just the first.
        bool usable = result.status;
        for (const StructServoParam &entry : result.servoParams) {
            const QString key = entry.key.toLower();
            if (entry.servoNum != joint) {
                // An entry of another joint spoils the whole result, since its values cannot be
                // set against this joint's file.
                LOG_WARN() << "read result of " << joint << " holds an entry of " << entry.servoNum << ": " << entry.key;
                usable = false;
            } else if (entry.status) {
                read.insert(key);
            } else if (keyParams.bits.contains(key)) {
                // A refused entry matters only if its key was asked for; other refused entries are
                // passed over.
                LOG_WARN() << "the drive of " << joint << " refused to read " << entry.key;
                usable = false;
            }
        }
        for (const QString &key : keyParams.keys) {
            // Finds keys that came back with no entry at all, which the loop above cannot see.
            // Without this test a missing parameter would pass as equal.
            if (!read.contains(key)) {
                LOG_WARN() << "no read value of " << key << " for " << joint;
                usable = false;
            }
        }
        if (!usable) {
            LOG_DEBUG() << " http get接口请求读伺服参数数据失败:J" << n;
            // With a good status the service did answer, only incompletely, so it is not asked
            // whether it is still there. With a bad status that question decides which message is
            // shown.
            if (result.status)
                tip(tr("获取伺服参数数据失败"));
            else
                requestFailed(n, tr("获取伺服参数数据失败"));
            return false;
        }

        for (const StructServoParam &entry : result.servoParams) {
            const QString key = entry.key.toLower();
            if (!keyParams.bits.contains(key)) {
                LOG_DEBUG() << "read result entry " << entry.key << " was not asked for";
                continue;
            }
            // Such a key counts neither as equal nor as different; the other keys of the joint
            // still decide.
            if (!packageValues.contains(key)) {
                LOG_WARN() << joint << ": the joint file has no value of " << key << ", not compared";
                continue;
            }
            const int bits = keyParams.bits.value(key);
            const double csvValue = packageValues.value(key);
            // The file's value is first scaled with the template's bits, the drive's value is
            // taken as it comes. comparable() then absorbs small rounding errors: 249.9998 becomes
            // 250.0003 and is cut to 250, equal to a package value of 250. A drive value of 250.4
            // is cut to 250 too, so digits after the point make no difference.
            const long long packageValue = comparable(ServoParamAddress::dotDividedBitsValue(false, bits, csvValue));
            const long long driveValue = comparable(entry.value);
            LOG_DEBUG() << QStringLiteral("read adddress=%1, asrcValue=%2, csvValue=%3, servoParamsCSVValue=%4 ")
                               .arg(key)
                               .arg(entry.value)
                               .arg(csvValue)
                               .arg(packageValue);
            if (driveValue != packageValue) {
                LOG_DEBUG() << "伺服参数对比不同:J" << n << ":  intServoParamValue  --- " << driveValue
                            << " servoParamsCSVValue ---   " << packageValue;
                bNeedUpdate = true;
                if (!bJointNotEqual.contains(n))
                    bJointNotEqual.append(n);
                // Leaves only the loop over the entries: one difference is enough for this joint,
                // but the next joints are still read so that the list names every differing one.
                break;
            }
        }
    }
    LOG_DEBUG() << "伺服校验对比成功了.....";
    // Set only after the last joint, so a check that ends earlier is never taken for a complete
    // one.
    m_checkEnd = CheckEnd::Compared;
    return true;
}

// Builds up to four parts, each left out when it has nothing to say. joint is 0 when no joint was
// left half written, which drops the line with the counts.
QString ServoPackageParams::stoppedWriteText(const QStringList &written, int joint, int jointWritten, int jointLeft,
                                             const QString &firstLeft, const QStringList &notWritten, const QString &refused)
{
    const auto upgradeText = [](const char *text) { return QCoreApplication::translate("MainWidget2", text); };
    QStringList lines;
    if (!written.isEmpty())
        lines << upgradeText("已写入的关节：%1").arg(written.join(upgradeText("、")));
    // All values go into one arg() call, which replaces the places together, so a "%" followed by
    // a digit inside a value is not taken for a place. That is why the numbers are turned into
    // strings first.
    if (joint > 0)
        lines << tr("%1：已写入%2个参数，自%3起的%4个参数未写入")
                     .arg(QStringLiteral("J%1").arg(joint), QString::number(jointWritten), firstLeft, QString::number(jointLeft));
    if (!notWritten.isEmpty())
        lines << tr("未写入的关节：%1").arg(notWritten.join(upgradeText("、")));
    if (!refused.isEmpty())
        lines << QCoreApplication::translate("Widget2ServoParamsProgress", "失败地址：") << refused.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// The joint at which the service was lost counts as not read. With lostAt = 3, axes = 6 and joints
// = {1}: J1 differs, J2 agrees, and J3 to J6 were not read.
QString ServoPackageParams::lostCheckText(int lostAt, int axes, const QList<int> &joints)
{
    QStringList differ, agree, notRead;
    for (int n = 1; n <= axes; ++n) {
        const QString joint = QStringLiteral("J%1").arg(n);
        if (n >= lostAt)
            notRead << joint;
        else if (joints.contains(n))
            differ << joint;
        else
            agree << joint;
    }
    const QString separator = QCoreApplication::translate("MainWidget2", "、");
    QStringList lines{ServoParamsPage::stoppedAnsweringText(false)};
    if (!differ.isEmpty())
        lines << tr("与升级包不一致的关节：%1").arg(differ.join(separator));
    if (!agree.isEmpty())
        lines << tr("与升级包一致的关节：%1").arg(agree.join(separator));
    if (!notRead.isEmpty())
        lines << tr("未读取的关节：%1").arg(notRead.join(separator));
    return lines.join(QLatin1Char('\n'));
}

void ServoPackageParams::showCheckFailed(bool needUpdate, const QList<int> &joints)
{
    // A page reset meanwhile (the connection ended) leaves the card idle for the next connection.
    if (m_chosen().second.isEmpty()) {
        // The empty QVariant tells the card that there is no result, unlike false, which is passed
        // when the parameters are up to date.
        m_card->showServoParamLabel(false, QVariant(), false, QString());
        return;
    }
    // Describes the latest check, so this has to be called right after the check that failed.
    switch (m_checkEnd) {
    case CheckEnd::NoPackage:
        m_card->showServoParamLabel(false, QVariant(), false, QString());
        break;
    case CheckEnd::RunGoesOn:
        m_card->showServoParamLabel(false, QVariant(), true, notDuringRunText());
        break;
    case CheckEnd::StoppedForRun:
        m_card->showServoParamLabel(false, QVariant(), true, stoppedForRunText());
        break;
    case CheckEnd::ServiceLost:
        m_card->showServoParamLabel(false, QVariant(), true, m_lostCheckText);
        break;
    default:
        // needUpdate can be true although the check failed: if J2 differed and J4 could not be
        // read, the text names J2.
        m_card->showServoParamLabel(false, QVariant(), true, needUpdate ? jointListText(joints) : QString());
        break;
    }
}

// Without a package it only puts the card back to idle, and it does so even while a check or a
// write goes on.
void ServoPackageParams::automaticCheck(bool hasPackage)
{
    // Tested before the card is touched, so that the display of the running check or write is not
    // wiped.
    if (hasPackage && (m_checking || m_writing)) {
        LOG_WARN() << "servo parameters are being compared or written: no second check";
        return;
    }
    m_card->showServoParamLabel(false, QVariant(), false, QString());
    if (m_card->isHidden() || !hasPackage)
        return;
    m_card->showServoParamLabel(true, QVariant(), false, QString());
    const QPair<QString, QString> package = m_chosen();
    LOG_DEBUG() << "准备开始伺服参数校验对比.checkSveroParameters:" << package.first << ",m_upgradeVersion=" << package.second;
    bool needUpdate = false;
    QList<int> joints;
    QString files[kMaxJoints];
    if (check(needUpdate, joints, files, false)) {
        // A statement of its own, because the call may raise needUpdate and C++ does not fix the
        // order in which the arguments of one call are evaluated.
        const QString message = checkMessage(needUpdate, joints);
        m_card->showServoParamLabel(false, needUpdate, false, message);
    } else {
        showCheckFailed(needUpdate, joints);
    }
}

void ServoPackageParams::manualCheck()
{
    if (m_checking) {
        WidgetToast::warn(busyText(), 2000);
        return;
    }
    // Created before the check and held in a QPointer: the check waits for a long time, and the
    // widget may be gone when it returns.
    QPointer<LoadingUI> loading = showLoading(m_window);
    m_card->showServoParamLabel(false, QVariant(), false, QString());
    LOG_DEBUG() << "手动点击伺服参数校验对比.......slotCheckServoParam";
    bool needUpdate = false;
    QList<int> joints;
    QString files[kMaxJoints];
    const bool done = check(needUpdate, joints, files, true);
    if (!done) {
        showCheckFailed(needUpdate, joints);
    } else {
        const QString message = checkMessage(needUpdate, joints);
        m_card->showServoParamLabel(false, needUpdate, false, message);
        auto *tips = new FormServoTips(m_window);
        const QString outdated = tr("伺服参数非最新版本，请更新！");
        if (needUpdate)
            tips->setText(message.isEmpty() ? outdated : tr("%1。\n%2").arg(message, outdated));
        else
            tips->setText(tr("伺服参数为最新版本，无需更新！"));
        tips->show();
    }
    if (loading)
        loading->deleteLater();
}

// Only tests the conditions and puts the question; the dialog's signal then leads to confirmed(),
// which checks and writes. Each condition that fails ends it with its own message.
void ServoPackageParams::overwrite()
{
    if (m_checking) {
        WidgetToast::warn(busyText(), 2000);
        return;
    }
    // Nothing is written while the controller upgrades, whatever else would stop the overwrite.
    if (!ControllerIdle::allows(m_protocol, g_strCurrentIP, [this](const QString &why) { warn(why); }))
        return;
    // The question names the package's versions: a package first, one that gives them.
    const QPair<QString, QString> chosen = m_chosen();
    if (chosen.second.isEmpty()) {
        LOG_DEBUG() << "servo overwrite: no upgrade package chosen";
        warn(tr("请选择升级包"));
        return;
    }
    const VelmoType::SettingsVersion package = CommonData::getUpgradeSettingsVersion();
    // Both versions appear in the question, and the servo version later selects the template, so
    // neither may be missing.
    if (package.control.isEmpty() || package.servo1.isEmpty()) {
        LOG_WARN() << "servo overwrite: the package " << chosen.second << " gives control version '" << package.control
                   << "' and servo version '" << package.servo1 << "'";
        warn(tr("升级包%1中没有控制器版本或伺服固件版本，请重新下载该版本升级包").arg(chosen.second));
        return;
    }
    const COptional<QPair<bool, QString>> allowed = CLuaApi::getInstance()->isCanOverWriteServoParam();
    if (!allowed) {
        const QString installed = CommonData::getCurrentSettingsVersion().servo1;
        if (CompareVersion(installed, QStringLiteral("7.0.1.9")) != 1) {
            LOG_DEBUG() << "installed servo version " << installed << " is not above 7.0.1.9";
            warn(tr("请先升级伺服固件版本为7.0.1.9以上"));
            return;
        }
    } else if (!allowed.value().first) {
        warn(allowed.value().second);
        return;
    }
    auto *dialog = new FormServoUpdateComfirm(m_window);
    dialog->setGeometry(m_window->rect());
    dialog->setText(overwriteQuestion(CommonData::getControllerType().name, package.control, package.servo1));
    dialog->raise();
    dialog->show();
    // The package is captured by value, so confirmed() can tell whether the one named in the
    // question is still chosen. With this object as the context the connection ends when the
    // object is destroyed.
    connect(dialog, &FormServoUpdateComfirm::signalOk, this, [this, dialog, chosen] { confirmed(dialog, chosen); });
}

// Runs a complete check first, even if one was made just before: it supplies the file paths and
// the folder for allWrite(), and it decides whether a write is needed at all.
void ServoPackageParams::confirmed(FormServoUpdateComfirm *dialog, const QPair<QString, QString> &package)
{
    dialog->close();
    if (m_checking) {
        WidgetToast::warn(busyText(), 2000);
        return;
    }
    // The page was reset (the connection ended) while the question was open.
    if (m_chosen() != package) {
        // Also reached when another package was chosen meanwhile, because the question named the
        // versions of the earlier one.
        LOG_WARN() << "servo overwrite: the package " << package.second << " is no longer chosen";
        warn(tr("请选择升级包"));
        return;
    }
    bool needUpdate = false;
    QList<int> joints;
    QString files[kMaxJoints];
    for (QString &name : files)
        name = QStringLiteral("J1.csv");
    QPointer<LoadingUI> loading = showLoading(m_window);
    m_card->showServoParamLabel(false, QVariant(), false, QString());
    LOG_DEBUG() << "手动点击伺服参数覆盖写入前的伺服参数校验对比............checkSveroParameters";
    const bool done = check(needUpdate, joints, files, true);
    // An overwrite that did not complete is finished even where the key parameters agree.
    if (done)
        checkMessage(needUpdate, joints);
    // If the drives agree and no unfinished overwrite is recorded, nothing is written and the next
    // branch reports the parameters as up to date.
    if (done && needUpdate) {
        if (loading)
            loading->hide();
        LOG_DEBUG() << "手动点击了伺服参数覆盖写入............";
        const bool written = allWrite(files);
        // After a failed write the card still asks for an update. The unfinished text is added
        // only if a record exists; a write that stopped before its first batch does not create
        // one.
        m_card->showServoParamLabel(false, !written, false,
                                    !written && overwriteUnfinished() ? unfinishedText() : QString());
    } else if (done) {
        if (loading)
            loading->hide();
        m_card->showServoParamLabel(false, false, false, QString());
        auto *tips = new FormServoTips(m_window);
        tips->setText(tr("伺服参数为最新版本，无需更新！"));
        tips->show();
    } else {
        showCheckFailed(needUpdate, joints);
    }
    if (loading)
        loading->deleteLater();
}

// Works in two phases. First the template, the list of kept parameters and the files of all joints
// are read and tested, and a failure there leaves the drives untouched. Then the parameters go out
// joint by joint in batches, each answered for before the next. Returns true only if no parameter
// was refused or left without an answer.
bool ServoPackageParams::allWrite(const QString *arrJointCSVFile)
{
    LOG_DEBUG() << "伺服参数覆盖准备写入............";
    // Asked again although overwrite() did so, because the question to the user and a whole check
    // lie in between.
    if (!ControllerIdle::allows(m_protocol, g_strCurrentIP, [this](const QString &why) { warn(why); }))
        return false;
    // Keeps automaticCheck() from starting a comparison while the drives are being changed.
    const Busy writing(m_writing);
    // The window can disappear during the long waits, so each later use tests the pointer; the
    // write itself does not depend on it.
    QPointer<FormServoWriteProgress> progress = new FormServoWriteProgress(m_window);
    progress->setUpgrading(0);
    progress->setGeometry(m_window->rect());
    progress->raise();
    progress->show();
    // Failures before anything is written: the warning, and the progress goes away.
    const auto stopBeforeWriting = [&](const QString &text) {
        warn(text);
        if (progress)
            progress->close();
        return false;
    };

    const VelmoType::SettingsVersion versions = CommonData::getUpgradeSettingsVersion();
    QString searched;
    const QString templateFile = getServoTemplateFile(versions.servo1, &searched);
    LOG_DEBUG() << "伺服参数覆盖准备写入 servoParameterTemplateFile   " << templateFile;
    if (!QFileInfo(templateFile).isFile()) {
        LOG_DEBUG() << "没有找到模板表格:" << templateFile;
        return stopBeforeWriting(
            framed(QCoreApplication::translate("MainWidget2", "没有找到模板表格"), templateLookedFor(searched, versions.servo1)));
    }
    const QHash<QString, TemplateParam> templateParams = writeTemplate(parseCSVFile(templateFile));
    if (templateParams.isEmpty()) {
        LOG_DEBUG() << "文件缺少数据，无法对比伺服参数," << templateFile;
        return stopBeforeWriting(framed(tr("文件缺少数据，无法对比伺服参数"), native(templateFile)));
    }
    const KeptParams kept = readKeptParams(keptParamsFile(), CommonData::getControllerType().name);
    // A list that cannot be read must stop the write: going on without it would overwrite
    // parameters that are meant to be kept.
    if (!kept.valid)
        return stopBeforeWriting(framed(tr("伺服保留参数列表文件格式错误，无法写入伺服参数"), native(keptParamsFile())));
    const COptional<QString> armType = CLuaApi::getInstance()->getServoParamArmTypeFile(versions.servo1);
    if (!armType || armType.value().isEmpty()) {
        LOG_DEBUG() << "getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录";
        return stopBeforeWriting(tr("getServoParamArmTypeFile未返回有效的伺服参数机械臂型号目录"));
    }
    const int axes = CommonData::getAxisCount();
    if (axes < 1 || axes > kMaxJoints) {
        LOG_WARN() << "axis count " << axes << " is not 1 to 7: nothing is written";
        if (progress)
            progress->close();
        return false;
    }

    QList<StructServoParam> servoParamsList[kMaxJoints];
    int iServoParamCounts = 0;
    for (int i = 1; i <= axes; ++i) {
        // The check names the files by their whole path; the name is taken below the package.
        const QString name = QFileInfo(arrJointCSVFile[i - 1]).fileName();
        const QString path = m_servoParameterPath + armType.value() + QLatin1Char('/') + name;
        LOG_DEBUG() << "伺服参数覆盖准备写入,关节 csv file:" << path;
        if (!QFileInfo(path).isFile())
            return stopBeforeWriting(
                tr("%1版本升级包中未找到%2的伺服参数文件%3，请重新下载该版本升级包").arg(versions.control, armType.value(), name));
        const QList<QStringList> rows = parseCSVFile(path);
        if (rows.size() < 3) {
            LOG_DEBUG() << "文件缺少数据，无法对比伺服参数," << path;
            return stopBeforeWriting(framed(tr("文件缺少数据，无法对比伺服参数"), name));
        }
        BadRow bad;
        servoParamsList[i - 1] = writeEntries(i, rows, templateParams, kept.keys, &bad);
        // One bad row in any joint file stops everything: a bad value for J6 is found before the
        // first parameter of J1 is sent.
        if (bad.kind == BadRow::NoValue)
            return stopBeforeWriting(
                framed(tr("%1的伺服参数文件中%2的参数值为空或不是数字，未写入任何伺服参数").arg(QStringLiteral("J%1").arg(i), bad.paramIndex),
                       native(path)));
        if (bad.kind == BadRow::Unwritable)
            return stopBeforeWriting(QCoreApplication::translate("ServoParamsPage", "ParaIndex:%1\n").arg(bad.paramIndex)
                                     + QCoreApplication::translate("ServoParamsPage", "配置参数超过限制!") + QLatin1Char('\n')
                                     + framed(tr("在%1的伺服参数文件中，未写入任何伺服参数").arg(QStringLiteral("J%1").arg(i)),
                                              native(path)));
        // The total over all joints, used for the percentage and to tell whether there is anything
        // to write.
        iServoParamCounts += servoParamsList[i - 1].size();
    }
    const int waitPerEntry = entryWaitMs(CLuaApi::getInstance()->getServoParamWriteTimeoutMs());
    const QPair<QString, QString> package = m_chosen();
    // From the first write on the drives may hold a part of the package.
    if (iServoParamCounts > 0)
        setOverwriteUnfinished(true);

    QString errorParamsAddress;
    int iServoCurrentCounts = 0;
    // Joints whose every parameter was answered for.
    QStringList written;
    ServiceWatch service(m_protocol);
    // Used when the service still answers. The refused parameters gathered so far are shown, and
    // the unfinished record stays.
    const auto failed = [&] {
        if (progress)
            progress->showFail(errorParamsAddress);
        return false;
    };
    // A request of joint i went out and no answer tells what became of it.
    const auto lost = [&](int i) {
        LOG_WARN() << "the control service stopped answering while J" << i << " was written; written before: "
                   << written.join(QLatin1Char(','));
        if (progress)
            progress->showFail(lostWriteText(written, i, errorParamsAddress), ServoParamsPage::stoppedAnsweringText(true));
        return false;
    };
    const auto ended = [&](int i) {
        // Decides between two reports: a silent service gives the list of written joints and the
        // unconfirmed one, a connection that merely ended gives the plain failure.
        if (service.lost())
            return lost(i);
        LOG_WARN() << "the connection ended while servo parameters were written";
        return failed();
    };
    // An upgrade begun meanwhile (by another computer) stops the write before its next batch; the
    // batch that went out is answered for first.
    SteppedWriteGuard guard(m_protocol, m_runShown);
    bool posted = false;
    const auto stopped = [&](SteppedWriteGuard::Stop stop, int i, const QList<StructServoParam> &left) {
        // left still holds the batch that was about to go out, so the difference is what earlier
        // batches sent: 45 parameters with 25 left means 20 were sent.
        const int done = servoParamsList[i - 1].size() - left.size();
        QStringList notWritten;
        // A joint already begun has its own line with counts, so the list of unwritten joints
        // starts after it; if nothing of joint i went out, it starts with i itself. Joints without
        // parameters to write are not named.
        for (int n = done > 0 ? i + 1 : i; n <= axes; ++n)
            if (!servoParamsList[n - 1].isEmpty())
                notWritten << QStringLiteral("J%1").arg(n);
        // left.first() is valid because a stop is reported only from inside the loop that runs
        // while the list is not empty.
        const QString text = stoppedWriteText(written, done > 0 ? i : 0, done, left.size(),
                                              ServoParamAddress::address2ParamIndex(left.first().key), notWritten,
                                              errorParamsAddress);
        LOG_WARN() << "servo overwrite stopped before J" << i << " (" << done << " of its parameters written): "
                   << text.simplified();
        if (progress)
            progress->showFail(text, SteppedWriteGuard::stoppedText(stop));
        return false;
    };
    // A result without reply is not asked for again once the connection ended or the service
    // stopped answering.
    const PollGiveUp giveUp(m_protocol, [&] { return m_chosen() != package; }, [&] { return service.lost(); });
    for (int i = 1; i <= axes; ++i) {
        const QString joint = QStringLiteral("J%1").arg(i);
        // A copy that shrinks batch by batch; the full list stays in servoParamsList, where
        // stopped() needs its size.
        QList<StructServoParam> list = servoParamsList[i - 1];
        LOG_DEBUG() << "伺服参数覆盖准备写入 ##servoParamsList.size=" << list.size();
        if (list.isEmpty()) {
            LOG_DEBUG() << "伺服参数覆盖准备写入 ##servoParamsList data is empyt, do not update";
            // Such a joint is not added to the written ones either, as nothing was sent to it.
            continue;
        }
        bool jointBegun = false;
        while (!list.isEmpty()) {
            // The argument is true only for the first batch of a joint that follows an earlier
            // write: false for the first batch of all, false for further batches of the same
            // joint, true when J2 begins after J1.
            const SteppedWriteGuard::Stop stop = guard.beforeStep(posted && !jointBegun);
            if (stop != SteppedWriteGuard::Stop::None)
                return stopped(stop, i, list);
            posted = jointBegun = true;
            VelmoType::StructSettingsServoParams request;
            request.src = QStringLiteral("httpClient");
            // mid() returns fewer entries when fewer are left: 45 parameters go out as 20, 20 and
            // 5.
            request.servoParams = list.mid(0, kBatchSize);
            list = list.mid(request.servoParams.size());
            if (!m_protocol->postSettingsModifyServoParams(g_strCurrentIP, request)) {
                LOG_DEBUG() << "伺服参数覆盖准备写入，发送请求写入数据过程失败servoParamsAllWrite-postSettingsModifyServoParams返回fail:J"
                            << i;
                return service.lost() ? lost(i) : failed();
            }
            // Waits parameter by parameter instead of once for the batch, so the progress moves on
            // steadily. With the default time a full batch takes 20 * 400 = 8000 ms.
            for (int k = 0; k < request.servoParams.size(); ++k) {
                if (!waitWhileChosen(waitPerEntry, package))
                    return ended(i);
                // Counts time waited and not confirmed writes, as the result is fetched only after
                // the batch. Of 45 parameters, 20 waited for show 44 percent. The divisor cannot
                // be 0 here, since this batch's entries are part of the total.
                ++iServoCurrentCounts;
                if (progress)
                    progress->setUpgrading(int(iServoCurrentCounts * 100.0 / iServoParamCounts));
            }
            const VelmoType::StructSettingsServoParamsResult result = m_protocol->getSettingsModifyServoParams(g_strCurrentIP);
            // Looked at before the status: polling given up because the connection ended also
            // leaves no good result, and it should be reported as the ended connection.
            if (m_chosen() != package)
                return ended(i);
            if (!result.status) {
                LOG_DEBUG() << "伺服参数覆盖准备写入，获取写入结果失败servoParamsAllWrite-getSettingsModifyServoParams return status=fail:J"
                            << i;
                return service.lost() ? lost(i) : failed();
            }
            // A refusal does not stop the write. It is only noted, the remaining parameters still
            // go out, and the collected text decides the result at the end.
            const auto refused = [&](const QString &key) {
                errorParamsAddress += QStringLiteral("J%1 : ").arg(i) + ServoParamAddress::address2ParamIndex(key) + QLatin1Char('\n');
            };
            QSet<QString> answered;
            for (const StructServoParam &entry : result.servoParams) {
                // Only entries of this joint count as answers, compared in lower case because the
                // spelling of a returned key may differ in case.
                if (entry.servoNum == joint)
                    answered.insert(entry.key.toLower());
                if (!entry.status)
                    refused(entry.key);
            }
            // A parameter the controller did not report on is not taken as written.
            for (const StructServoParam &entry : qAsConst(request.servoParams)) {
                // A parameter refused in the loop above is among the answered ones, so it is not
                // listed twice.
                if (!answered.contains(entry.key.toLower())) {
                    LOG_WARN() << "no write result of " << entry.key << " for " << joint;
                    refused(entry.key);
                }
            }
        }
        // Reached once the last batch of the joint was answered for; refused parameters do not
        // keep the joint off this list but are named separately.
        written << joint;
    }
    if (errorParamsAddress.isEmpty()) {
        // The only place that clears the record. After a refusal, a lost service, an ended
        // connection or a stop for an upgrade it remains, and the next complete check asks for the
        // overwrite again.
        setOverwriteUnfinished(false);
        if (progress)
            progress->showSuccess();
        return true;
    }
    return failed();
}
