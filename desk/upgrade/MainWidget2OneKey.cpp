// The main window's one-key upgrade: the start with its eligibility rules and prompts, the
// staging of the package files on the controller, the disk and kernel steps, the start
// request, the status poll with its outage watch, the window's ends, retries and interrupt;
// also the log export after a failed run, the end of the SFTP project listing and the XML
// version viewer.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerIdle.h"
#include "ControllerRunner.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "DlgMsgBox.h"
#include "FormLookXmlVersion.h"
#include "LoadingUI.h"
#include "LogHolders.h"
#include "MessageWidget.h"
#include "OneKeyBoards.h"
#include "OneKeyRules.h"
#include "PackageStore.h"
#include "PlinkCmd.h"
#include "ServoPackageParams.h"
#include "TipWidget.h"
#include "Upgrade2Widget.h"
#include "UpgradePrompts.h"
#include "VelmoProtocol.h"
#include "WidgetSystemLogExport.h"
#include "WidgetToast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

// Properties of the runner that carry the staged lists to the copy step.
const char kProjectList[] = "projectList";
// Each list has a partner that names its folder on the controller. widget2StartServerFinish sets
// both on m_pFileTransfer and oneKeyCommandFinished reads them back, so the two must use the same
// keys.
const char kProjectListDest[] = "projectListDest";
const char kMainControlFiles[] = "mainControlFiles";
const char kMainControlFilesDest[] = "mainControlFilesDest";
const char kKernelFiles[] = "kernelFiles";
const char kKernelFilesDest[] = "kernelFilesDest";

// A request the service refused while the requests of other computers keep it busy.
const char kControllerBusy[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器正忙于处理其他电脑的请求，请稍后重试");
// One it refused because this address already has as many requests waiting as one may.
const char kAddressBusy[] =
    QT_TRANSLATE_NOOP("MainWidget2", "本电脑（或同一地址的其他电脑）在控制器上等待处理的请求过多，请在其处理完后重试");
// The headline when the user gives up after a busy refusal; the text from busyText goes with it as
// the cause.
const char kBusyNotStarted[] = QT_TRANSLATE_NOOP("MainWidget2", "控制器正忙，升级没有开始");

// Any value but Address gives the general text, None included, so callers must ask only after a
// refusal.
QString busyText(VelmoProtocol::BusyRefusal why)
{
    return MainWidget2::tr(why == VelmoProtocol::BusyRefusal::Address ? kAddressBusy : kControllerBusy);
}

// The SFTP job of the log export's project listing.
constexpr qint64 kProjectListingJob = 201;

QString appDir() { return QCoreApplication::applicationDirPath(); }

// A step that needs these facts builds them anew, so a later step of the run works with what
// CommonData holds by then.
OneKeyRules::Facts storeFacts()
{
    OneKeyRules::Facts f;
    f.current = CommonData::getCurrentSettingsVersion();
    f.package = CommonData::getUpgradeSettingsVersion();
    f.cabinet = CommonData::getStrPropertiesCabinetType().name;
    f.controller = CommonData::getControllerType().name;
    f.axes = CommonData::getAxisCount();
    return f;
}

// The type name only has to contain the Jet6 text. On such a cabinet the disk check is left out,
// and missing status replies are not timed as an outage.
bool isJet6() { return CommonData::getStrPropertiesCabinetType().name.contains(g_strPropertiesCabinetTypeOrvikJet6); }

// Says why the controller refused a request as busy (the requests of other computers, or too many
// of this address), and offers to try again: retry runs after "重试", giveUp after "取消".
void offerRetryWhenBusy(QWidget *parent, VelmoProtocol::BusyRefusal why, std::function<void()> retry,
                        std::function<void()> giveUp)
{
    // The box is shown without waiting for it: this function returns at once and the answer comes
    // later through one of the callbacks, so a caller has to return after the call and leave the
    // rest to retry or giveUp.
    auto *box = new DlgMsgBox(parent);
    box->setObjectName(QStringLiteral("dlgControllerBusy"));
    box->setTitle(MainWidget2::tr("控制器正忙"), DlgMsgBox::warn);
    box->setText(busyText(why), true);
    box->setOk(MainWidget2::tr("重试"), true);
    box->setCancel(MainWidget2::tr("取消"), true);
    // Once the box has closed: a retry may show another.
    QObject::connect(box, &DlgMsgBox::clickedOk, parent, [parent, retry] { QTimer::singleShot(0, parent, retry); });
    // With parent as the context, a callback still pending is dropped when parent is destroyed.
    QObject::connect(box, &DlgMsgBox::clickedCancel, parent, [parent, giveUp] { QTimer::singleShot(0, parent, giveUp); });
    box->raise();
    box->show();
}

// A step of a run that the controller refused as busy: tried again when the user wants, else the
// run stops there, saying why.
void offerRetryOfStep(QWidget *parent, Upgrade2Widget *window, const char *step, const QString &reply,
                      VelmoProtocol::BusyRefusal why, std::function<void()> retry)
{
    LOG_WARN() << step << " refused, the controller is busy: " << reply;
    // step is captured as a bare pointer and read after this function has returned, so it must be
    // a string literal or other text that lives as long as the box.
    offerRetryWhenBusy(parent, why, std::move(retry), [window, step, why] {
        LOG_WARN() << "one-key upgrade stopped by the user: " << step << " refused as busy";
        window->setRunStopped(MainWidget2::tr(kBusyNotStarted), busyText(why));
    });
}

// Entries of a folder in name order ignoring case ("." and ".." left out).
QStringList entriesOf(const QString &folder)
{
    // A folder that does not exist gives an empty list. Hidden entries are not listed, as the
    // filter does not ask for them.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name | QDir::IgnoreCase);
}

} // namespace

// The cast is not checked: it relies on initOneKeyUpgrade having stored an Upgrade2Widget in the
// member.
Upgrade2Widget *MainWidget2::oneKeyWindow() const { return static_cast<Upgrade2Widget *>(m_upgrade2Widget); }

// Parent version A and version B give upgradeFiles/A/B below the program's folder. The names are
// joined as they stand, so widget2UpgradeDevice tests both with isCatalogueName before it uses the
// folder.
QString MainWidget2::oneKeyPackageDir() const
{
    return appDir() + QStringLiteral("/upgradeFiles/") + m_upgradeParentVersion + QLatin1Char('/') + m_upgradeVersion;
}

// Creates the run's window, the prompt for a busy log partition and the retry timer, and connects
// them. It needs m_pFileTransfer to exist and must run once: a second call would connect the
// transfer's signals again and every step after them would run twice.
void MainWidget2::initOneKeyUpgrade()
{
    auto *window = new Upgrade2Widget(this);
    window->setGeometry(0, 0, width(), height());
    window->hide();
    m_upgrade2Widget = window;
    connect(window, &Upgrade2Widget::signal_ExportLogWhenError, this, &MainWidget2::slot_ExportLogWhenError);
    connect(window, &Upgrade2Widget::singal_upgradeSingle2Count, this, &MainWidget2::slot_upgradeWidgetUpgradeSingle2Count);
    connect(window, &Upgrade2Widget::signal_interruptUpgradeUpgrade2Widget, this, [this](bool) { oneKeyInterrupted(); });
    connect(window, &Upgrade2Widget::signal_upgrade2WidgetFinishUpgrade, this, [this](int code) { oneKeyFinished(code); });

    auto *logBusy = new IsControlLogBusyWidget(this);
    logBusy->setGeometry(0, 0, width(), height());
    logBusy->hide();
    m_isControlLogBusyWidget = logBusy;
    connect(logBusy, &IsControlLogBusyWidget::signal_isContinueUpgrade, this, [this](bool go) { oneKeyLogBusyAnswer(go); });
    connect(logBusy, &IsControlLogBusyWidget::signal_endHolders, this, &MainWidget2::oneKeyEndLogHolders);

    // One runner serves both halves of the staging: the end of its folder command starts the
    // upload, and the end of the upload starts the disk and kernel steps.
    connect(m_pFileTransfer, &PlinkCmd::signalFinishedCmd, this, [this](bool ok) { oneKeyCommandFinished(ok); });
    connect(m_pFileTransfer, &PlinkCmd::signalFinishedUploadFile, this, [this](bool ok) { oneKeyUploadFinished(ok); });

    m_oneKeyRetryTimer = new QTimer(this);
    m_oneKeyRetryTimer->setObjectName(QStringLiteral("oneKeyRetryTimer"));
    m_oneKeyRetryTimer->setSingleShot(true);
    m_oneKeyRetryTimer->setTimerType(Qt::PreciseTimer); // never before its second is over
    m_oneKeyRetryTimer->setInterval(1000);
    connect(m_oneKeyRetryTimer, &QTimer::timeout, this, &MainWidget2::upgradeAllFirmwareAndXMLs);
    initRunWatch();
}

// Returns true when the start has been put off; the caller must then return, because start is
// called from here later. The check is asked to stop and its flag is looked at every 50 ms, each
// wait arming the next. A start that asks this function again, as widget2UpgradeDevice does, finds
// the flag down, gets false and goes on.
bool MainWidget2::runWaitsForServoCheck(const std::function<void()> &start)
{
    if (!m_bIsCheckingServoParam)
        return false;
    // The start may come from inside one of the check's waits: it can end only once this returns.
    LOG_INFO() << "the upgrade starts once the key servo parameter check has ended";
    if (m_servoPackageParams)
        m_servoPackageParams->stopCheckForRun();
    // Remembers the connection on which the start was asked for. If connectEnded reports that one
    // as ended after the wait, the start is dropped, so that it does not run for a connection made
    // in between.
    const quint64 generation = m_connectGeneration;
    QTimer::singleShot(50, this, [this, start, generation] {
        if (connectEnded(generation))
            return;
        if (!runWaitsForServoCheck(start))
            start();
    });
    return true;
}

// ---------------------------------------------------------------- start and eligibility
bool MainWidget2::isCurrentVersionEnableUpgrade()
{
    // The button is only ever switched off here; complete versions leave it as it is.
    if (OneKeyRules::currentVersionsComplete(CommonData::getCurrentSettingsVersion(),
                                             CommonData::getStrPropertiesCabinetType().name, CommonData::getAxisCount()))
        return true;
    ui->btnUpgrade->setEnabled(false);
    return false;
}

// Decides step by step whether a run may begin: no parameter comparison under way, then the
// eligibility rules, last the log partition. Each refusal tells the user and ends here. When the
// partition is busy, the way on leads through the prompt and its two signals, to
// oneKeyLogBusyAnswer or oneKeyEndLogHolders.
void MainWidget2::slot_upgradeDevice()
{
    if (m_bIsCheckingServoParam) {
        WidgetToast::warn(tr("请等待伺服参数对比完成"), 2000);
        return;
    }
    QString reason;
    // There are three outcomes: false refuses with the given reason, or with the default text if
    // that is empty; true skips the built-in rules altogether; no value leaves the decision to
    // builtinEligibility.
    const COptional<bool> allowed = CLuaApi::getInstance()->isCanUpgrade(reason);
    if (allowed) {
        if (!allowed.value()) {
            showWarn(reason.isEmpty() ? tr(OneKeyRules::defaultRefusal()) : reason);
            return;
        }
    } else {
        const OneKeyRules::Eligibility verdict = OneKeyRules::builtinEligibility(
            storeFacts(), m_upgradeParentVersion == PackageStore::kImportFamily, ui->labelUpgradeJ1Version->text());
        if (verdict.verdict == OneKeyRules::Verdict::Refuse) {
            showWarn(tr(verdict.message));
            return;
        }
        if (verdict.verdict == OneKeyRules::Verdict::SkinPrompt) {
            auto *prompt = new UpgradeIsOldElectronicSkinWidget(this);
            prompt->setGeometry(0, 0, width(), height());
            connect(prompt, &UpgradeIsOldElectronicSkinWidget::signal_toUpgradeDevice, this, &MainWidget2::widget2UpgradeDevice);
            prompt->raise();
            prompt->show();
            return;
        }
    }
    // Idle starts the run and Busy opens the prompt, which the check has already filled with the
    // holders. Failed needs nothing more, as the check has shown its own message by then.
    const PartitionCheck partition = oneKeyPartitionCheck();
    if (partition == PartitionCheck::Idle) {
        m_exceptionOutage.bStart = false;
        widget2UpgradeDevice();
        return;
    }
    if (partition == PartitionCheck::Failed)
        return;
    m_isControlLogBusyWidget->setGeometry(0, 0, width(), height());
    static_cast<IsControlLogBusyWidget *>(m_isControlLogBusyWidget)->show();
}

// Asks the service whether the log partition is in use, with a loading cover over the window
// meanwhile. The result is only part of its work: Busy also fills the prompt but leaves showing it
// to the caller, and Failed means that a warning or a retry box is already up. It is used before
// the start, after the user's answer and after the holders were ended.
MainWidget2::PartitionCheck MainWidget2::oneKeyPartitionCheck()
{
    auto *busy = new LoadingUI(this);
    busy->setGeometry(0, 0, width(), height());
    busy->raise();
    busy->show();
    const VelmoType::PartitionOccupancy occupancy = m_httpProtocol->getPartitionOccupancy(g_strCurrentIP);
    const QString &reply = occupancy.result;
    busy->hide();
    busy->deleteLater();
    if (reply == QLatin1String("idle"))
        return PartitionCheck::Idle;
    if (reply == QLatin1String("busy")) {
        if (occupancy.lookUnfinished)
            LOG_WARN() << "the service's look over the controller's processes did not finish in time: "
                       << occupancy.holders.size() << " holders of the log partition named, maybe not all";
        auto *prompt = static_cast<IsControlLogBusyWidget *>(m_isControlLogBusyWidget);
        prompt->setHolders(occupancy.holders, occupancy.moreHolders, occupancy.lookUnfinished);
        // With no holder named the prompt has nothing to end, since oneKeyEndLogHolders returns on
        // an empty list; the note tells this case apart.
        prompt->setNote(occupancy.holders.isEmpty() ? IsControlLogBusyWidget::Note::NoneNamed
                                                    : IsControlLogBusyWidget::Note::None);
        return PartitionCheck::Busy;
    }
    // Not the same as the reply "busy" above: that one says the partition is in use, this one that
    // the service did not take the request. A retry goes through slot_upgradeDevice, so every rule
    // is asked again; giving up needs no action, as no run has begun.
    if (m_httpProtocol->lastBusyRefusal() != VelmoProtocol::BusyRefusal::None) {
        LOG_WARN() << "partition check refused, the controller is busy: " << reply;
        offerRetryWhenBusy(this, m_httpProtocol->lastBusyRefusal(), [this] { slot_upgradeDevice(); }, [] {});
        return PartitionCheck::Failed;
    }
    // Not a busy log: asking to close it would ask forever.
    if (reply.isEmpty())
        showWarn(tr("连接控制器服务失败，请断开重连"));
    else
        showWarn(tr("无法检查控制器的日志分区：%1").arg(reply));
    return PartitionCheck::Failed;
}

// The user's word that the log is closed is checked and not taken as it is. Still busy leaves the
// prompt open with the new holders, idle closes it and starts the run, and a failed check closes
// it because its own message takes over.
void MainWidget2::oneKeyLogBusyAnswer(bool isContinue)
{
    if (!isContinue)
        return;
    const PartitionCheck partition = oneKeyPartitionCheck();
    if (partition == PartitionCheck::Busy)
        return;
    m_isControlLogBusyWidget->hide();
    if (partition == PartitionCheck::Idle)
        widget2UpgradeDevice();
}

// Ends the holders listed in the prompt by a command over SSH and then asks the service about the
// partition again. That second check decides, not the command's report: the run starts only when
// the partition is idle. When the command cannot be run or does not finish, the prompt stays open
// with a note that says why.
void MainWidget2::oneKeyEndLogHolders()
{
    using Note = IsControlLogBusyWidget::Note;
    auto *prompt = static_cast<IsControlLogBusyWidget *>(m_isControlLogBusyWidget);
    // A copy, so the processes named in the log and sent to the controller are the ones the user
    // agreed to, even if the prompt is filled again during the waits below.
    const QList<VelmoType::PartitionHolder> holders = prompt->holders();
    if (holders.isEmpty())
        return;
    // Nothing is ended on a controller that runs an upgrade, nor when the service cannot say.
    const COptional<QString> status = m_httpProtocol->getToolStatus(g_strCurrentIP);
    if (!status) {
        prompt->setNote(Note::NotEnded, ControllerIdle::noAnswerText());
        return;
    }
    if (status.value() != QLatin1String("idle")) {
        LOG_WARN() << "the log partition's processes are not ended: the service is busy (" << status.value() << ")";
        prompt->setNote(Note::RunGoingOn);
        return;
    }
    QStringList named;
    for (const VelmoType::PartitionHolder &h : holders)
        named << QStringLiteral("%1 (%2, started at %3: %4)").arg(h.pid).arg(h.user).arg(h.start).arg(h.command);
    LOG_INFO() << "ending the processes that hold the log partition, as the user agreed: " << named.join(QStringLiteral("; "));
    prompt->setNote(Note::Ending);

    bool ended = false, finished = false;
    QString output, failure;
    {
        PlinkCmd runner;
        ControllerRunner::setUp(&runner);
        // The command ends within about 6 s.
        runner.m_iIdleTimeoutMs = 20000;
        // The script waits at most 30 and then 20 rounds of 0.1 s, so 5 s, plus the time its
        // checks take. Its "ended" and "left" lines come only after these waits, so the idle limit
        // has to outlast them too.
        runner.m_iTotalTimeoutMs = 30000;
        // Declared after the runner and therefore destroyed before it. As the loop is the context
        // of both connections, nothing the runner emits while it is destroyed can reach the
        // lambdas.
        QEventLoop loop;
        connect(&runner, &PlinkCmd::signalRead, &loop, [&](const QString &text) { output += text; });
        connect(&runner, &PlinkCmd::signalFinishedCmd, &loop, [&](bool ok) {
            ended = ok;
            finished = true;
            loop.quit();
        });
        runner.execCmd(LogHolders::endCommand(holders));
        // A start that failed at once has finished already: no loop to wait in.
        if (!finished)
            loop.exec();
        // Asked for inside this block, because the cause is read from the runner, which is gone
        // after it.
        if (!ended)
            failure = ControllerRunner::failureText(&runner);
    }
    LOG_INFO() << "end of the log partition's processes: " << output.trimmed();
    if (!ended) {
        LOG_WARN() << "the log partition's processes were not ended: " << failure;
        prompt->setNote(Note::NotEnded, failure.isEmpty() ? tr("控制器上的命令未能完成") : failure);
        return;
    }
    // The report serves the log only. A process that is left, or one that was already gone, does
    // not decide here whether the run may start.
    const LogHolders::Outcome outcome = LogHolders::outcomeOf(output);
    if (!outcome.left.isEmpty())
        LOG_WARN() << "still there after KILL: " << outcome.left;

    const PartitionCheck partition = oneKeyPartitionCheck();
    if (partition == PartitionCheck::Busy) {
        // If the partition is busy but no holder is named, the check has just set the note
        // NoneNamed, which must not be overwritten.
        if (!prompt->holders().isEmpty())
            prompt->setNote(Note::StillHeld);
        return;
    }
    prompt->setNote(Note::None);
    m_isControlLogBusyWidget->hide();
    if (partition == PartitionCheck::Idle)
        widget2UpgradeDevice();
}

// Begins a new run. It resets the window and the flags of an earlier run, then asks in turn for a
// stopped project, the write guard's consent and a service with no running or finished slot. A
// refusal returns before the window is shown. After that the package is taken from the disk or
// downloaded.
void MainWidget2::widget2UpgradeDevice()
{
    if (runWaitsForServoCheck([this] { widget2UpgradeDevice(); }))
        return;
    Upgrade2Widget *window = oneKeyWindow();
    window->initStatus();
    // A status tick of a followed run that is still waiting for its reply sees this flag cleared
    // and drops the reply, so it cannot write into the window of the new run.
    m_oneKeyWatched = false;
    // oneKeyInterrupted leaves this flag up. Without the reset every later step would return at
    // its first test.
    m_isInterruptUpgrade = false;
    // An outage timed in an earlier run says nothing about this one.
    m_exceptionOutage.bStart = false;
    const VelmoType::ProtocolExchangeResult state = m_httpProtocol->getProtocolExchange(g_strCurrentIP);
    if (state.prjState != QLatin1String("stopped")) {
        showWarn(tr("当前设备处于工程运行状态或报警\n不适合升级"));
        return;
    }
    const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::OneKeyUpgrade);
    if (!refusal.isEmpty()) {
        showWarn(refusal);
        return;
    }
    // A finished slot is the service's memory of a run since its start; the engine skips those
    // boards, so a new run would write nothing to them and end as a success. A retry of a run
    // (same window) does not come here and still skips what that run finished.
    const VelmoType::UpdateStatus before = m_httpProtocol->getUpdateHalmStatus(g_strCurrentIP);
    // Without an answer nobody can tell whether slots are running or finished, so the start is
    // refused.
    if (before.bIsOutage) {
        showWarn(tr("连接控制器服务失败，请断开重连"));
        return;
    }
    const bool running = OneKeyRules::hasRunningSlot(before.FWUpdateResult, before.XMLUpdateResult);
    // running is worked out first and chooses the message, because one run can have finished slots
    // and running ones at the same time. The user is then told of the run and not asked to restart
    // the cabinet in the middle of it.
    if (running || OneKeyRules::hasFinishedSlot(before.FWUpdateResult, before.XMLUpdateResult)) {
        const auto text = [](const QList<int> &values) {
            QStringList out;
            for (int v : values)
                out << QString::number(v);
            return out.join(QLatin1Char(','));
        };
        LOG_WARN() << "one-key upgrade refused: the service " << (running ? "runs an upgrade" : "finished slots in an upgrade")
                   << " since its start (firmware " << text(before.FWUpdateResult) << "; XML " << text(before.XMLUpdateResult)
                   << ")" << (running ? "" : "; the cabinet is to be restarted first");
        showWarn(running ? ControllerIdle::runningText(ControllerIdle::Action::OneKeyUpgrade)
                         : tr("控制柜升级后尚未重启，请先重启控制柜，再进行一键升级"));
        return;
    }
    window->setGeometry(0, 0, width(), height());
    window->raise();
    window->show();
    const bool named = PackageStore::isCatalogueName(m_upgradeParentVersion) && PackageStore::isCatalogueName(m_upgradeVersion);
    // An existing folder counts as a package that is already there; what it holds is judged only
    // during the staging. Without the folder the package is downloaded when online. With an unfit
    // name or no connection, the step is marked as failed and the tip is shown.
    if (named && QDir(oneKeyPackageDir()).exists()) {
        widget2UpgradeFirmwareDowloadFinish(true);
    } else if (named && isOnline) {
        window->setDownloadFirmwareStatus(1, QString());
        slot_download();
    } else {
        window->setDownloadFirmwareStatus(-1, QString());
        auto *tip = new TipWidget(this);
        tip->setGeometry(0, 0, width(), height());
        tip->raise();
        tip->show();
    }
}

void MainWidget2::widget2UpgradeFirmwareDowloadFinish(bool ok)
{
    if (!ok) {
        oneKeyWindow()->setDownloadFirmwareStatus(-1, QString());
        return;
    }
    // In the window's status calls 1 goes with a step under way, 2 with a finished one, -1 with a
    // failed one and 0 with one put back to not done.
    oneKeyWindow()->setDownloadFirmwareStatus(2, QString());
    widget2StartServerFinish(true);
}

// ---------------------------------------------------------------- staging
void MainWidget2::widget2StartServerFinish(bool)
{
    // Collects three lists, project files, main control files and the kernel archive, each with
    // its folder on the controller, and ends by starting the folder command. No file is sent from
    // here: the upload follows in oneKeyCommandFinished. Each return before the end leaves the
    // controller's folders as they were.
    Upgrade2Widget *window = oneKeyWindow();
    const QString slave = m_strProtocolVersionSlaveFiles;
    const QString control = m_strProtocolVersionControl;
    const QString kernel = m_strProtocolVersionKernel;
    LOG_DEBUG() << "controller folders: slave " << slave << ", control " << control << ", kernel " << kernel;
    // The slave and kernel folders go into a shell command and all three are targets of the
    // upload, so each must pass before any of them is used.
    if (!OneKeyRules::isControllerFolder(slave) || !OneKeyRules::isControllerFolder(control)
        || !OneKeyRules::isControllerFolder(kernel)) {
        LOG_WARN() << "the controller's update folders are refused; nothing is staged";
        window->setDownloadFirmwareStatus(-1, tr("控制器的升级目录不正确，无法升级"));
        return;
    }
    const OneKeyRules::Facts facts = storeFacts();
    const QString packageDir = oneKeyPackageDir();

    // Only what lies in the package goes to the controller.
    const auto inPackage = [&packageDir](const QString &path) {
        // A path that fails is left out with a warning and the others go on. The test of the
        // boards below then sees only what is left, so a needed image dropped here is reported as
        // missing.
        if (PackageStore::isBelow(packageDir, path))
            return true;
        LOG_WARN() << "not staged, it leads out of the package: " << path;
        return false;
    };
    QStringList projectList;
    const QString filesDir = packageDir + QStringLiteral("/files");
    if (!QDir(filesDir).exists()) {
        LOG_DEBUG() << "固件升级文件夹不存在 " << filesDir;
    } else {
        OneKeyRules::StagingFacts staging;
        staging.facts = facts;
        staging.currentJ1Label = ui->labelCurrentJ1Version->text();
        staging.boostShown = isShowBoostBoard();
        // Gets bare names, chosen by the rules together with the answer of CLuaApi for a name; the
        // folder is put in front of them in the loop below.
        const QStringList names = OneKeyRules::projectFiles(
            entriesOf(filesDir), staging, [](const QString &name) { return CLuaApi::getInstance()->isFileNeedCopyToController(name); });
        for (const QString &name : names) {
            const QString path = filesDir + QLatin1Char('/') + name;
            if (inPackage(path))
                projectList << path;
        }
    }

    QStringList mainControlFiles;
    // An empty entry does not end the staging by itself; Widget2MainControlUpgrade looks again and
    // refuses it before the start request.
    const QString entry = OneKeyRules::controlPackageEntry(entriesOf(packageDir));
    for (const QString &relative :
         OneKeyRules::mainControlFiles(entry, CLuaApi::getInstance()->getControllerUpdateFiles(), facts.cabinet)) {
        const QString path = packageDir + QLatin1Char('/') + relative;
        if (inPackage(path))
            mainControlFiles << path;
    }
    // A package with nothing at all for the controller is told as such below.
    if ((!projectList.isEmpty() || !mainControlFiles.isEmpty()) && !oneKeyPackageServesEveryBoard(projectList))
        return;

    QStringList kernelFiles;
    if (OneKeyRules::stagingAsksKernel(facts.current.control)) {
        const QString cabVersion = OneKeyRules::cabVersion(CLuaApi::getInstance()->getCabVersion(), facts.cabinet);
        const QString reply = m_httpProtocol->postUpdateCheckKernelVersion(g_strCurrentIP, cabVersion);
        if (const auto why = m_httpProtocol->lastBusyRefusal(); why != VelmoProtocol::BusyRefusal::None) {
            // A retry does the whole staging again, since the lists are locals of this call and
            // are lost when it returns.
            offerRetryOfStep(this, window, "kernel check", reply, why, [this] { widget2StartServerFinish(true); });
            return;
        }
        // This archive does not come from the package, so it is not put through inPackage. With an
        // equal kernel the list stays empty and the upload carries an empty entry for it.
        if (OneKeyRules::kernelDiffers(reply))
            kernelFiles << getStartServerZipFileDir() + QStringLiteral("startServer/kernel0804.tar.gz");
    }
    // The user may have interrupted the run during the question above. This has to be seen before
    // the transfer starts, because the kill in oneKeyInterrupted came too early to stop it.
    if (m_isInterruptUpgrade)
        return;
    if (projectList.isEmpty() && mainControlFiles.isEmpty() && kernelFiles.isEmpty()) {
        LOG_WARN() << "nothing of the package is to be staged";
        window->setDownloadFirmwareStatus(-1, tr("固件导入控制柜失败！ 升级包中没有需要导入的文件"));
        return;
    }
    // Asked again: a download may have taken minutes since the start.
    const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::OneKeyUpgrade);
    if (!refusal.isEmpty()) {
        window->setDownloadFirmwareStatus(-1, refusal);
        return;
    }
    LOG_DEBUG() << "staged: project " << projectList.join(QLatin1Char(',')) << "; control "
                << mainControlFiles.join(QLatin1Char(',')) << "; kernel " << kernelFiles.join(QLatin1Char(','));

    ControllerRunner::setUp(m_pFileTransfer);
    // The end signal of the command carries only a bool, so the lists travel as properties of the
    // runner. They are set before execCmd, because a command that fails to start can report its
    // end at once.
    m_pFileTransfer->setProperty(kProjectList, projectList);
    m_pFileTransfer->setProperty(kProjectListDest, slave);
    m_pFileTransfer->setProperty(kMainControlFiles, mainControlFiles);
    m_pFileTransfer->setProperty(kMainControlFilesDest, control);
    m_pFileTransfer->setProperty(kKernelFiles, kernelFiles);
    m_pFileTransfer->setProperty(kKernelFilesDest, kernel);
    m_pFileTransfer->execCmd(OneKeyRules::folderCommand(slave, kernel));
}

// Tests by file name alone whether the files chosen for staging hold an image for every board this
// robot needs. The first gap is logged, shown through the error code kNoFileCode and answered with
// false, upon which the caller stages nothing.
bool MainWidget2::oneKeyPackageServesEveryBoard(const QStringList &projectList)
{
    const OneKeyRules::Facts facts = storeFacts();
    OneKeyBoards::Robot robot;
    robot.controller = facts.controller;
    robot.cabType = OneKeyRules::cabType(CLuaApi::getInstance()->getCabType(), facts.cabinet);
    robot.cabVersion = OneKeyRules::cabVersion(CLuaApi::getInstance()->getCabVersion(), facts.cabinet);
    const QList<OneKeyBoards::Image> images = OneKeyBoards::neededImages(robot);
    QStringList names;
    // Only the last part of a path is compared, so /package/files/a.bin counts as a.bin and the
    // folder's own name cannot match a board.
    for (const QString &path : projectList)
        names << QFileInfo(path).fileName();
    const int missing = OneKeyBoards::firstMissing(images, names);
    // The result is an index into images, so 0 is a gap too, at the first image; only a negative
    // value means that nothing is missing.
    if (missing < 0)
        return true;
    const OneKeyBoards::Image &image = images.at(missing);
    LOG_WARN() << "the package holds no " << (image.xml ? "SII image" : "firmware") << " for the " << image.board
               << " of this robot (" << robot.controller << ", " << robot.cabType << " " << robot.cabVersion
               << "): no file name holds " << image.words.join(QStringLiteral(" or ")) << "; nothing is staged";
    Upgrade2Widget *window = oneKeyWindow();
    window->setErrorCode(OneKeyBoards::kNoFileCode);
    window->setDownloadFirmwareStatus(-1, QString());
    return false;
}

// Second half of the staging: once the folder command has succeeded, the lists are read back from
// the runner and uploaded. An interrupted run returns first, because the kill may itself end the
// command and must not be shown as a failed copy.
void MainWidget2::oneKeyCommandFinished(bool ok)
{
    LOG_DEBUG() << "pFileTransfer signalFinishedCmd:isInterruptUpgrade=" << (m_isInterruptUpgrade ? "true" : "false");
    if (m_isInterruptUpgrade)
        return;
    if (!ok) {
        widget2UpgradeFileCopyToControlFinish(false);
        return;
    }
    const auto pair = [this](const char *list, const char *dest) {
        return qMakePair(m_pFileTransfer->property(list).toStringList(), m_pFileTransfer->property(dest).toString());
    };
    // All three pairs go into one upload, so a single end signal covers them. Some of the lists
    // may be empty, but not all: that case was refused before the folder command.
    m_pFileTransfer->execUploadFile({pair(kProjectList, kProjectListDest), pair(kMainControlFiles, kMainControlFilesDest),
                                     pair(kKernelFiles, kKernelFilesDest)});
}

void MainWidget2::oneKeyUploadFinished(bool ok)
{
    LOG_DEBUG() << "pFileTransfer signalFinishedUploadFile:isInterruptUpgrade=" << (m_isInterruptUpgrade ? "true" : "false");
    // As with the command, a transfer ended by an interrupt is not reported as a failure.
    if (m_isInterruptUpgrade)
        return;
    widget2UpgradeFileCopyToControlFinish(ok);
}

// ---------------------------------------------------------------- disk, kernel, start
void MainWidget2::widget2UpgradeFileCopyToControlFinish(bool ok)
{
    // Goes through the steps between the upload and the start: disk check, kernel question and, if
    // the kernel differs, its update. It is also the way back in after a busy refusal, called with
    // true while the files are already on the controller, so nothing in it may rely on running
    // once per upload.
    Upgrade2Widget *window = oneKeyWindow();
    if (!ok) {
        // What could not be copied and why, after the message.
        LOG_WARN() << "固件导入控制柜失败！ 文件传输失败: " << m_pFileTransfer->lastFailure();
        const QString cause = ControllerRunner::failureText(m_pFileTransfer);
        window->setDownloadFirmwareStatus(-1, tr("固件导入控制柜失败！ 文件传输失败")
                                                  + (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause));
        return;
    }
    sleep(1000);
    // Tested again because an interrupt may have come during the pause.
    if (m_isInterruptUpgrade)
        return;
    if (!isJet6()) {
        const QString reply = m_httpProtocol->postUpdateDiskCheck(g_strCurrentIP);
        if (const auto why = m_httpProtocol->lastBusyRefusal(); why != VelmoProtocol::BusyRefusal::None) {
            offerRetryOfStep(this, window, "disk check", reply, why, [this] { widget2UpgradeFileCopyToControlFinish(true); });
            return;
        }
        // Only g_strSuccess passes. The start request is more lenient: there an empty reply is let
        // through and the poll finds out.
        if (reply != g_strSuccess) {
            LOG_WARN() << "disk check: " << reply;
            window->setDiskCheckStatus(-1, QString());
            return;
        }
    }
    window->setDiskCheckStatus(2, QString());
    const OneKeyRules::Facts facts = storeFacts();
    // Tested here because diskStepAsksKernel decides by both control versions, the current one and
    // the package's.
    if (facts.package.control.isEmpty()) {
        LOG_WARN() << "no upgrade control";
        window->setDownloadFirmwareStatus(-1, tr("升级包中没有主控版本，无法升级"));
        return;
    }
    if (OneKeyRules::diskStepAsksKernel(facts.current.control, facts.package.control)) {
        const QString cabVersion = OneKeyRules::cabVersion(CLuaApi::getInstance()->getCabVersion(), facts.cabinet);
        const QString reply = m_httpProtocol->postUpdateCheckKernelVersion(g_strCurrentIP, cabVersion);
        if (const auto why = m_httpProtocol->lastBusyRefusal(); why != VelmoProtocol::BusyRefusal::None) {
            // The disk is checked again with it.
            offerRetryOfStep(this, window, "kernel check", reply, why,
                             [this] { widget2UpgradeFileCopyToControlFinish(true); });
            return;
        }
        if (OneKeyRules::kernelDiffers(reply)) {
            widget2UpdateDiskKernel();
            return;
        }
    }
    Widget2MainControlUpgrade();
}

// Updates the kernel and then goes on to the control package. The cabinet version it sends comes
// from kernelUpdateCabVersion, not from the rule used for the kernel question. After a busy
// refusal only this step is tried again, without a new disk check; any other failure stops the run
// before the start request.
void MainWidget2::widget2UpdateDiskKernel()
{
    Upgrade2Widget *window = oneKeyWindow();
    if (m_isInterruptUpgrade)
        return;
    window->setDiskUpdateStatus(1, tr("升级内核中"));
    const QString cabVersion = OneKeyRules::kernelUpdateCabVersion(CLuaApi::getInstance()->getCabVersionKernel(),
                                                                   CommonData::getStrPropertiesCabinetType().name);
    const QString reply = m_httpProtocol->postUpdateKernel(g_strCurrentIP, cabVersion);
    if (const auto why = m_httpProtocol->lastBusyRefusal(); why != VelmoProtocol::BusyRefusal::None) {
        window->setDiskUpdateStatus(0, QString());  // nothing was done
        offerRetryOfStep(this, window, "kernel update", reply, why, [this] { widget2UpdateDiskKernel(); });
        return;
    }
    if (reply != g_strSuccess) {
        window->setDiskUpdateStatus(-1, tr("升级内核失败"));
        window->setRunStopped(tr("升级内核失败"), QString());
        return;
    }
    window->setDiskUpdateStatus(2, tr("升级内核成功"));
    Widget2MainControlUpgrade();
}

// The last test before the start: the package folder is read again and must still hold a control
// package. Its name is kept in m_A9UpdatePath; without one the start request is not sent.
void MainWidget2::Widget2MainControlUpgrade()
{
    if (m_isInterruptUpgrade)
        return;
    const QString entry = OneKeyRules::controlPackageEntry(entriesOf(oneKeyPackageDir()));
    if (entry.isEmpty()) {
        LOG_WARN() << "A9UpdatePath is empyt";
        oneKeyWindow()->setDownloadFirmwareStatus(-1, tr("升级包中没有主控升级文件，无法升级"));
        return;
    }
    m_A9UpdatePath = entry;
    LOG_DEBUG() << "control package: " << entry;
    upgradeAllFirmwareAndXMLs();
}

// Sends the start request and switches the status poll on. It is reached from the first start,
// from oneKeyFinished with code 1 and from the retry timer, and it builds the request anew each
// time, so a further round goes by the versions stored at that moment.
void MainWidget2::upgradeAllFirmwareAndXMLs()
{
    if (m_isInterruptUpgrade) {
        LOG_DEBUG() << "upgradeAllFirmwareAndXMLs: the run was interrupted";
        return;
    }
    const VelmoType::UpdateFirmware request = OneKeyRules::startRequest(storeFacts(), CLuaApi::getInstance()->getCabType(),
                                                                         CLuaApi::getInstance()->getCabVersion());
    // This ends nothing: the request still goes out, with the control version left empty.
    if (request.updateControlVersion.isEmpty())
        LOG_DEBUG() << "版本一样 跳过升级";
    if (m_isInterruptUpgrade)
        return;
    g_isRestartServer = true;
    // Stopped while the request is under way; a tick in that time would read statuses from before
    // this round and could take them for its result.
    m_upgradeProgressTimer->stop();
    runShownOf(QStringLiteral("allUpdate"));
    const QString reply = m_httpProtocol->postUpdateHalmFwAndXml(g_strCurrentIP, request);
    // An empty reply may be a start the service accepted late: the poll tells.
    if (!reply.isEmpty() && reply != g_strSuccess) {
        LOG_WARN() << "the start request was refused: " << reply;
        oneKeyWindow()->setRunStopped(tr("升级固件失败！"), reply);
        return;
    }
    m_upgradeProgressTimer->start(1000);
}

// ---------------------------------------------------------------- status poll and ends
int MainWidget2::upgradeFwAndXmlStatusCheck(int upgradeFWStatus, int upgradeXMLStatus)
{
    return OneKeyRules::foldStatus(upgradeFWStatus, upgradeXMLStatus);
}

// One tick of the status poll. Its requests wait while the timer goes on, so two flags turn away
// ticks that come in meanwhile. A missing reply, or outside Jet6 one that is too short, counts
// towards an outage; a full reply is stored and shown. For a followed run the tick also finds out
// whether the service has ended it.
void MainWidget2::slot_upgradeProgress()
{
    if (m_bGetUpdateHalmStatus || m_oneKeyWatchBusy)
        return;
    // A watched run: its end is the service's, told by what it is busy with (asked before the
    // statuses, so that a run found ended has its last statuses read). A tick lasts until its
    // list was applied: the window's waits let the next ticks in.
    const bool watched = m_oneKeyWatched;
    bool runGoesOn = true;
    // Clears the flag on every way out of the tick, but only for a tick that set it. An unwatched
    // tick must leave it alone, as a watched one may have begun during its waits and still hold
    // it.
    struct Busy {
        bool &flag;
        bool set;
        ~Busy()
        {
            if (set)
                flag = false;
        }
    } busy{m_oneKeyWatchBusy, watched};
    if (watched) {
        m_oneKeyWatchBusy = true;
        const COptional<QString> activity = m_httpProtocol->getToolStatus(g_strCurrentIP);
        // No answer counts as still running. Only a clear "idle" ends the followed run, so one
        // lost reply cannot declare it over.
        runGoesOn = !activity || activity.value() != QLatin1String("idle");
        oneKeyWindow()->setRunGoesOn(runGoesOn);
        // The watch may have ended during the request, for instance because a new run was started;
        // this tick then has no run left to report on. The same is asked after the status request
        // below.
        if (!m_oneKeyWatched)
            return;
    }
    m_bGetUpdateHalmStatus = true;
    const VelmoType::UpdateStatus status = m_httpProtocol->getUpdateHalmStatus(g_strCurrentIP);
    m_bGetUpdateHalmStatus = false;
    if (watched && !m_oneKeyWatched)
        return;
    Upgrade2Widget *window = oneKeyWindow();
    const int axes = CommonData::getAxisCount();
    bool outage = status.bIsOutage;
    // The rules below work through the lists by the number of axes, so they are given only lists
    // long enough for this arm.
    if (!outage && (status.FWUpdateResult.size() < OneKeyRules::firmwareEntriesNeeded(axes)
                    || status.XMLUpdateResult.size() < OneKeyRules::xmlEntriesNeeded(axes))) {
        LOG_WARN() << "status reply shorter than the arm needs (" << status.FWUpdateResult.size() << " firmware, "
                   << status.XMLUpdateResult.size() << " XML values): taken as no reply";
        // No power cut either: the poll goes on.
        if (isJet6())
            return;
        outage = true;
    }
    if (outage) {
        // The values of a reply that was too short are withheld and an empty list is passed; for
        // an outage found by the protocol its own list is handed on.
        window->setUpgradeStatus(status.bIsOutage ? status.FWUpdateResult : QList<int>(), true);
        if (isJet6())
            return;
        // The first missing reply only starts the clock and later ones are measured against it. A
        // full reply in between clears bStart further down, so the replies must stay away without
        // a break for longer than deltaTime before the run is given up.
        if (!m_exceptionOutage.bStart) {
            m_exceptionOutage.bStart = true;
            m_exceptionOutage.timer.restart();
            return;
        }
        if (m_exceptionOutage.timer.elapsed() <= ExceptionOutage::deltaTime)
            return;
        // Both timers stop before the box opens: its loop goes on handling events, and another
        // tick or a retry would otherwise run behind it.
        m_upgradeProgressTimer->stop();
        m_oneKeyRetryTimer->stop();
        m_oneKeyWatched = false;
        LOG_WARN() << "one-key upgrade ended: no status for " << ExceptionOutage::deltaTime << " ms, the cabinet is to be restarted";
        auto *box = new DlgMsgBox(this);
        box->setObjectName(QStringLiteral("dlgRestartCabinet"));
        box->setTitle(tr("请重启控制柜"), DlgMsgBox::warn);
        box->setText(tr("升级过程中控制器不再回复升级状态，板卡可能没有全部写入。"), true);
        box->setOk(tr("好的"), true);
        box->show();
        QEventLoop loop;
        // Waits for the box to be destroyed, not merely hidden. Until then the run's window stays
        // as it is; afterwards the outage clock and the window are reset for the next run.
        connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        m_exceptionOutage.bStart = false;
        window->initStatus();
        window->hide();
        return;
    }
    m_exceptionOutage.bStart = false;
    OneKeyRules::storeStatuses(status.FWUpdateResult, status.XMLUpdateResult, axes);
    window->setErrorCode(status.errorCode);
    // The window may find the run done or failed from these rows and call oneKeyFinished from
    // inside this call. That clears m_oneKeyWatched, which is why the flag is read once more
    // below: an end already reported is not reported again.
    window->setUpgradeStatus(OneKeyRules::statusRows(status.FWUpdateResult, status.XMLUpdateResult, axes), false);
    // Ended, neither done nor failed: stopped (by another desk) or cut short.
    if (watched && m_oneKeyWatched && !runGoesOn) {
        LOG_WARN() << "the followed one-key upgrade ended before every board was upgraded";
        window->setRunStopped(tr("升级固件失败！"), tr("控制器上的升级已结束，但并非所有板卡都已升级"));
        oneKeyFinished(-1);
    }
}

// Takes the window's end code. 1 sends the start request again for another round and keeps a watch
// going; 2 and -1 are kept in m_isUpgradeSuccessStatus; each code other than 1 also ends the watch
// and a pending retry. The poll stops in every case, and for 1 it comes back with the new request.
void MainWidget2::oneKeyFinished(int code)
{
    LOG_DEBUG() << "one-key upgrade finished: " << code;
    m_upgradeProgressTimer->stop();
    if (code != 1) {
        m_oneKeyRetryTimer->stop();
        m_oneKeyWatched = false;
    }
    if (code == 2)
        m_isUpgradeSuccessStatus = 2;
    else if (code == -1)
        m_isUpgradeSuccessStatus = -1;
    else if (code == 1)
        upgradeAllFirmwareAndXMLs();
}

// Opens the window that fits what the service is busy with. An activity other than these two does
// nothing, so a caller may pass on whatever the service says.
void MainWidget2::watchControllerRun(const QString &activity)
{
    if (activity == QLatin1String("allUpdate") || activity == QLatin1String("singleUpdate"))
        runShownOf(activity);
    if (activity == QLatin1String("allUpdate"))
        watchOneKeyRun();
    else if (activity == QLatin1String("singleUpdate"))
        watchSingleRun();
}

void MainWidget2::watchOneKeyRun()
{
    Upgrade2Widget *window = oneKeyWindow();
    // This desk's own run is shown already.
    if (m_upgradeProgressTimer->isActive() && !window->isHidden())
        return;
    LOG_INFO() << "a one-key upgrade runs on " << g_strCurrentIP << ": shown until its end";
    // A retry left over from a run of this desk would send a start request into the run that is
    // now only followed.
    m_oneKeyRetryTimer->stop();
    window->initStatus();
    window->watchRun();
    // Set before the poll starts, so the very first tick already asks what the service is busy
    // with.
    m_oneKeyWatched = true;
    m_exceptionOutage.bStart = false;
    window->setGeometry(0, 0, width(), height());
    window->raise();
    window->show();
    m_upgradeProgressTimer->start(1000);
    // The rows at once, not a second later.
    QTimer::singleShot(0, this, [this] {
        // Asked when the call is due, since the watch may have ended by then.
        if (m_oneKeyWatched)
            slot_upgradeProgress();
    });
}

// Lifts the windows of followed runs above whatever was raised after them and leaves hidden ones
// hidden. If both are open, the single upgrade ends on top, as it is raised last.
void MainWidget2::raiseWatchedRun()
{
    if (m_oneKeyWatched && m_upgrade2Widget && !m_upgrade2Widget->isHidden())
        m_upgrade2Widget->raise();
    if (m_singleWatched && m_widgetSingleUpgrading && !m_widgetSingleUpgrading->isHidden())
        m_widgetSingleUpgrading->raise();
}

void MainWidget2::slot_upgradeWidgetUpgradeSingle2Count()
{
    // The poll pauses and the start request goes out again after 1000 ms. A further signal within
    // that time restarts the timer, so several of them still lead to one request.
    m_upgradeProgressTimer->stop();
    m_oneKeyRetryTimer->start();
}

void MainWidget2::oneKeyInterrupted()
{
    // The flag goes up first: the kill and the request below may let handlers of pending steps
    // run, and these return when they see it. The stop travels by the same call as a start, only
    // with a different request, and its reply is not looked at.
    m_isInterruptUpgrade = true;
    m_upgradeProgressTimer->stop();
    m_oneKeyRetryTimer->stop();
    m_pFileTransfer->kill();
    m_httpProtocol->postUpdateHalmFwAndXml(g_strCurrentIP, OneKeyRules::stopRequest());
    // Stopped once more in case something handled during the wait for the reply, such as
    // watchOneKeyRun, has switched the poll on again.
    m_upgradeProgressTimer->stop();
}

// ---------------------------------------------------------------- SFTP job ends
void MainWidget2::slot_cSFtpClientFinishedJob(qint64 id, const QList<QSsh::SftpFileInfo> &fileInfoList, bool bOk, QString strErrMsg)
{
    LOG_DEBUG() << "=========================================================slot_cSFtpClientFinishedJob:" << id;
    if (!bOk)
        LOG_DEBUG() << " slot_cSFtpClientFinishedJob " << strErrMsg;
    if (id != kProjectListingJob)
        return;
    QStringList projects;
    for (const QSsh::SftpFileInfo &info : fileInfoList) {
        // An SFTP listing also carries "." and ".." as folders, which are no projects; plain files
        // are passed over.
        if (info.type == QSsh::FileTypeDirectory && info.name != QLatin1String(".") && info.name != QLatin1String(".."))
            projects << info.name;
    }
    auto *dialog = new WidgetSystemLogExport(this);
    dialog->setGeometry(0, 0, width(), height());
    connect(dialog, &WidgetSystemLogExport::signal_systemLogExport, this, &MainWidget2::slot_SystemLogExport);
    dialog->setProjectList(projects);
    // A failed listing still opens the export dialog, with the projects received so far, if there
    // are any, and the cause. An empty cause is replaced by "SFTP", so the dialog is never given a
    // blank one.
    if (!bOk)
        dialog->setListingFailure(strErrMsg.isEmpty() ? QStringLiteral("SFTP") : strErrMsg);
    dialog->show();
}

void MainWidget2::slot_csFtpClientOnChannelFileInfoAvailableFinish(qint64 id, const QList<QSsh::SftpFileInfo> &)
{
    // Nothing but a log entry: the listing is taken from the finished job above.
    LOG_DEBUG() << "=========================================================slot_csFtpClientOnChannelFileInfoAvailableFinish:"
                << id;
}

// ---------------------------------------------------------------- XML versions
void MainWidget2::slot_btnLookXmlVersion()
{
    // The viewer's constructor has already started the reading, so it only has to be placed over
    // the window and shown.
    auto *viewer = new FormLookXmlVersion(this);
    viewer->setGeometry(0, 0, width(), height());
    viewer->raise();
    viewer->show();
}
