// The main window's single-component upgrade: the advanced page with its board rows and
// buttons, the file dialog, the staging of the chosen files on the controller and the request,
// the status poll, the main-control upgrade with its dialog, and the progress notice.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerIdle.h"
#include "ControllerRunner.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "OneKeyRules.h"
#include "PlinkCmd.h"
#include "SingleRules.h"
#include "VelmoProtocol.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"
#include "WidgetSingleUpgrading.h"
#include "WidgetToast.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools. The lookup happens when a
// message is built, so the context named here and the one used there must both stay "MainWidget2".
const char kTransferFailed[] = QT_TRANSLATE_NOOP("MainWidget2", "固件导入控制柜失败！ 文件传输失败");

// The transfer failure with what the runner could not do and why after it; logged in full.
QString transferFailure(const PlinkCmd *runner)
{
    LOG_WARN() << "固件导入控制柜失败！ 文件传输失败: " << runner->lastFailure();
    const QString cause = ControllerRunner::failureText(runner);
    // Without a known cause the message stays a single line, with no line break left at its end.
    return QCoreApplication::translate("MainWidget2", kTransferFailed) + (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause);
}
const char kNoAnswer[] = QT_TRANSLATE_NOOP("MainWidget2", "连接控制器服务失败，请断开重连");
const char kTimedOut[] = QT_TRANSLATE_NOOP("MainWidget2", "升级超时，请重启控制柜后重试");

// The failure of a status the service did not answer: what was being written is not known.
QString unconfirmed(const QString &what)
{
    return QCoreApplication::translate("MainWidget2", kNoAnswer) + QLatin1Char('\n') + SingleRules::notConfirmed(what);
}

// The wait between an accepted request and the first status poll.
int g_singleStartWaitMs = 10000;

// The cast is unchecked. It holds because initSingleUpgradeWidget stores a WidgetSingleUpgrading
// in the member that callers pass here.
WidgetSingleUpgrading *noticeOf(QWidget *w) { return static_cast<WidgetSingleUpgrading *>(w); }

// Runs f once; a call made while it runs (a timer served by one of its waits) is dropped.
class Guard {
public:
    // m_entered takes the flag's value before the body sets it. The first guard finds false and
    // enters; a nested one finds true and does not, and the flag stays true either way.
    explicit Guard(bool &busy) : m_busy(busy), m_entered(!busy) { m_busy = true; }
    ~Guard()
    {
        // A nested guard must leave the flag alone, or its end would let further calls in while
        // the outer one still runs.
        if (m_entered)
            m_busy = false;
    }
    bool entered() const { return m_entered; }

private:
    bool &m_busy;
    bool m_entered;
};

} // namespace

void MainWidget2::setSingleStartWaitMs(int ms) { g_singleStartWaitMs = ms; }

QString MainWidget2::singleRequestFailure(const QString &answer) const
{
    // An empty answer means that no reply came. Otherwise the service's own text is shown
    // unchanged. Callers have already ruled out g_strSuccess.
    return answer.isEmpty() ? tr(kNoAnswer) : answer;
}

void MainWidget2::initSingleUpgradeWidget()
{
    // The three overlays are children of this window, which owns them, and start hidden. Their
    // geometry is set again each time they are shown, because the window may have been resized
    // since.
    auto *notice = new WidgetSingleUpgrading(this);
    notice->setGeometry(0, 0, width(), height());
    notice->hide();
    m_widgetSingleUpgrading = notice;

    auto *mainControl = new WidgetSingleUpgradeMainControl(this);
    mainControl->hide();
    mainControl->setGeometry(0, 0, width(), height());
    m_widgetSingleUpgradeMainControl = mainControl;
    connect(mainControl, &WidgetSingleUpgradeMainControl::signalUpgradeSingleMainControl, this,
            &MainWidget2::singleUpgradeMainControl);

    auto *dialog = new WidgetSingleUpgrade(this);
    dialog->setGeometry(0, 0, width(), height());
    dialog->hide();
    m_widgetSingleUpgrade = dialog;
    connect(dialog, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML, this, &MainWidget2::slot_upgradeSingleFwOrXML);

    // Status 2 means the main control is already upgraded. setSingleFuncUpgradeStatus then shows
    // the warning and the dialog stays closed.
    connect(ui->btnSingleMainControl, &QPushButton::clicked, this, [this] {
        if (setSingleFuncUpgradeStatus(CommonData::getMainControlStatus()) == 2)
            return;
        auto *mainControl = static_cast<WidgetSingleUpgradeMainControl *>(m_widgetSingleUpgradeMainControl);
        mainControl->setGeometry(0, 0, width(), height());
        mainControl->raise();
        mainControl->show();
        mainControl->searchMenuItems();
    });

    m_singleUpgradeTimer = new QTimer(this);
    m_singleUpgradeTimer->setObjectName(QStringLiteral("singleUpgradeTimer"));
    connect(m_singleUpgradeTimer, &QTimer::timeout, this, &MainWidget2::slot_singleUpgradeStatus);

    // One runner serves both the clearing of the folder and the upload. Only the end of an upload
    // is wired permanently, to singleCopyFinished; the clearing connects its own handler for as
    // long as it waits.
    m_pFileSingleTransfer = new PlinkCmd(this);
    connect(m_pFileSingleTransfer, &PlinkCmd::signalFinishedUploadFile, this, &MainWidget2::singleCopyFinished);

    // Ties each button to the key of its component. showSingleUpgradeWidget stores the key in
    // m_strLabelSingleFwAndXML, where the file check, the request and the status poll read it, so
    // a key spelled differently here fails in all of them.
    const QList<QPair<QPushButton *, const char *>> buttons = {
        {ui->btnSingleServoUpgradeAllFW, "ServoJALL"}, {ui->btnSingleServoUpgradeAllXML, "ServoJALLXML"},
        {ui->btnSingleIOFW, "TarnBOX"},                {ui->btnSingleIOFWXML, "TarnBOXXML"},
        {ui->btnSingleSafeIO, "SafeIO"},               {ui->btnSingleSafeIOXML, "SafeIOXML"},
        {ui->btnSingleFeedback, "FeedBack"},           {ui->btnSingleUniIO, "UniIO"},
        {ui->btnSingleUniIOXML, "UniIOXML"},           {ui->btnSingleServoJ1, "ServoJ1"},
        {ui->btnSingleServoJ2, "ServoJ2"},             {ui->btnSingleServoJ3, "ServoJ3"},
        {ui->btnSingleServoJ4, "ServoJ4"},             {ui->btnSingleServoJ5, "ServoJ5"},
        {ui->btnSingleServoJ6, "ServoJ6"},             {ui->btnSingleServoJ7, "ServoJ7"},
        {ui->btnSingleServoJ1XML, "ServoJ1XML"},       {ui->btnSingleServoJ2XML, "ServoJ2XML"},
        {ui->btnSingleServoJ3XML, "ServoJ3XML"},       {ui->btnSingleServoJ4XML, "ServoJ4XML"},
        {ui->btnSingleServoJ5XML, "ServoJ5XML"},       {ui->btnSingleServoJ6XML, "ServoJ6XML"},
        {ui->btnSingleServoJ7XML, "ServoJ7XML"},       {ui->btnSingleTerminal, "Terminal"},
        {ui->btnSingleTerminalXML, "TerminalXML"}};
    for (const auto &button : buttons) {
        const QString key = QLatin1String(button.second);
        connect(button.first, &QPushButton::clicked, this, [this, key] {
            // Asked at the click and not when connecting, so the cabinet type and axis count are
            // the current ones.
            const bool done = SingleRules::isDone(key, CommonData::getStrPropertiesCabinetType().name, CommonData::getAxisCount());
            if (setSingleFuncUpgradeStatus(done ? 2 : 0) != 2)
                showSingleUpgradeWidget(key);
        });
    }
}

// Hands the status back unchanged so that a caller can warn and test in one expression; only 2
// brings up the warning.
int MainWidget2::setSingleFuncUpgradeStatus(int status)
{
    if (status == 2)
        showWarn(tr("该板卡已升级成功，请选择升级失败的板卡。"));
    return status;
}

void MainWidget2::showSingleUpgradeWidget(QString key)
{
    auto *dialog = static_cast<WidgetSingleUpgrade *>(m_widgetSingleUpgrade);
    dialog->searchMenuItems();
    dialog->setSingleUpgradeFwOrXML(key);
    // The chosen component is remembered here for the rest of the run. The dialog's signal carries
    // only files, and the later steps take the key from this member.
    m_strLabelSingleFwAndXML = key;
    dialog->setGeometry(0, 0, width(), height());
    dialog->raise();
    dialog->show();
}

void MainWidget2::slot_singleFunc()
{
    // The advanced page stays closed while the servo parameters are being compared, and also once
    // m_isUpgradeSuccessStatus is 2, when a restart is asked for first.
    if (m_bIsCheckingServoParam) {
        WidgetToast::warn(tr("请等待伺服参数对比完成"), 2000);
        return;
    }
    LOG_DEBUG() << "m_isUpgradeSuccessStatus  " << m_isUpgradeSuccessStatus;
    if (m_isUpgradeSuccessStatus == 2) {
        showWarn(tr("如需使用高级功能，请重启后操作。"));
        return;
    }
    static_cast<WidgetSingleUpgrade *>(m_widgetSingleUpgrade)->searchMenuItems();
    ui->stackedWidget->setCurrentIndex(5);
}

void MainWidget2::widgetSingleFunc()
{
    // Each board's flag is paired with the widgets that make up its row. A widget added to a row
    // in the form must be added here too, or it stays visible when its row is hidden.
    const QList<QPair<int, QList<QWidget *>>> rows = {
        {SingleRules::RowSafeIO,
         {ui->labelSingleSafeIO, ui->textSingleSafeIO, ui->btnSingleSafeIO, ui->textSingleSafeIOXML, ui->btnSingleSafeIOXML,
          ui->lineSingleSafeIO}},
        {SingleRules::RowFeedback, {ui->labelSingleFeedback, ui->textSingleFeedback, ui->btnSingleFeedback, ui->lineSingleFeedback}},
        {SingleRules::RowUniIO,
         {ui->labelSingleUniIO, ui->textSingleUniIO, ui->btnSingleUniIO, ui->textSingleUniIOXML, ui->btnSingleUniIOXML,
          ui->lineSingleUniIO}},
        {SingleRules::RowTarnBox,
         {ui->labelSingleIOFW, ui->textSingleTarnBOX, ui->btnSingleIOFW, ui->textSingleTarnBOXXML, ui->btnSingleIOFWXML,
          ui->lineSingleIOFW}},
        {SingleRules::RowTerminal,
         {ui->labelSingleTerminal, ui->textSingleTerminal, ui->btnSingleTerminal, ui->textSingleTerminalXML,
          ui->btnSingleTerminalXML, ui->lineSingleTerminal}},
    };
    ui->btnServoAll6J->setChecked(false);
    // A bit mask of the rows this cabinet has. If it holds RowSafeIO and RowTerminal, the loop
    // shows those two rows and hides the other three.
    const int shown = SingleRules::builtinRows(CommonData::getStrPropertiesCabinetType().name);
    for (const auto &row : rows)
        for (QWidget *w : row.second)
            w->setVisible(shown & row.first);
    setHideServo6JWidget(true);
    // The seventh joint's labels appear only with exactly 7 axes.
    const bool j7 = CommonData::getAxisCount() == 7;
    for (QWidget *w : {ui->labelJ7Theme, ui->labelCurrentJ7Version, ui->labelUpgradeJ7Version})
        w->setVisible(j7);
}

bool MainWidget2::singleProjectStopped()
{
    // The state is asked of the controller at each call instead of being remembered. Anything but
    // "stopped" refuses the upgrade, an empty state included.
    const VelmoType::ProtocolExchangeResult state = m_httpProtocol->getProtocolExchange(g_strCurrentIP);
    if (state.prjState == QLatin1String("stopped"))
        return true;
    LOG_WARN() << "no single upgrade, project state: " << state.prjState;
    showWarn(tr("当前设备处于工程运行状态或报警\n不适合升级"));
    return false;
}

bool MainWidget2::singleFolderUsable(const QString &folder)
{
    // The board upgrade puts this folder into an "rm -rf" command, so the check has to pass before
    // anything is sent to the controller.
    if (OneKeyRules::isControllerFolder(folder))
        return true;
    LOG_WARN() << "the controller's update folder is refused: " << folder;
    showWarn(tr("控制器的升级目录不正确，无法升级"));
    return false;
}

bool MainWidget2::singleServiceIdle() { return m_writeGuard->allows(ControllerIdle::Action::Upgrade); }

// ---------------------------------------------------------------- one board's images
void MainWidget2::slot_upgradeSingleFwOrXML(QStringList allUpdateFilePath, QStringList allUpdateFile)
{
    // Everything that can refuse is checked first, while nothing on the controller has changed.
    // After that the notice is shown, the slave folder is emptied and the upload started. The
    // method returns with the upload still running, and singleCopyFinished carries on from there.
    const QString key = m_strLabelSingleFwAndXML;
    QString refusal = SingleRules::fileCheck(key, allUpdateFile, [&] {
        return CLuaApi::getInstance()->isSingleUpdrageFilesValid(key, allUpdateFile);
    });
    // What is copied is exactly the files named.
    bool filesThere = allUpdateFilePath.size() == allUpdateFile.size();
    // Path and name are compared by position: a path ending in a.bin beside the name b.bin fails.
    // The sizes were compared first, so at(i) stays in range, and the loop stops at the first
    // mismatch.
    for (int i = 0; filesThere && i < allUpdateFilePath.size(); ++i) {
        const QFileInfo info(allUpdateFilePath.at(i));
        filesThere = info.isFile() && info.fileName() == allUpdateFile.at(i);
    }
    // A refusal from fileCheck takes precedence; the missing-file text is used only when the rules
    // had no objection.
    if (refusal.isEmpty() && !filesThere) {
        LOG_WARN() << "chosen files not found: " << allUpdateFilePath.join(QLatin1Char(','));
        refusal = SingleRules::isXmlKey(key) ? tr("请检查要升级的XML") : tr("请检查要升级的固件");
    }
    if (!refusal.isEmpty()) {
        showWarn(refusal);
        return;
    }
    // Repeats the whole slot, checks included. The lists are captured by value because the call
    // may come after this one has returned.
    const auto again = [this, allUpdateFilePath, allUpdateFile] { slot_upgradeSingleFwOrXML(allUpdateFilePath, allUpdateFile); };
    if (runWaitsForServoCheck(again))
        return;
    const QString slave = m_strProtocolVersionSlaveFiles;
    // Evaluation stops at the first refusal, so the project's state is not requested when the
    // folder is already unusable.
    if (!singleFolderUsable(slave) || !singleProjectStopped() || !singleServiceIdle())
        return;

    WidgetSingleUpgrading *notice = noticeOf(m_widgetSingleUpgrading);
    notice->setGeometry(0, 0, width(), height());
    // Status 1 puts the notice into its running state. From here on its visibility also tells
    // whether the run is still wanted: the later steps give up once it is hidden.
    notice->setSingleUpgradeStatus(1, QString());
    notice->show();
    // Kept for singleCopyFinished, because the upload's signal reports only success or failure.
    m_allUpdateFile = allUpdateFile;

    ControllerRunner::setUp(m_pFileSingleTransfer);
    bool cleared = false;
    {
        // The nested loop waits for the command while the window goes on handling events, so the
        // notice may be hidden by the time the loop ends.
        QEventLoop loop;
        const QMetaObject::Connection done =
            connect(m_pFileSingleTransfer, &PlinkCmd::signalFinishedCmd, &loop, [&](bool ok) {
                cleared = ok;
                loop.quit();
            });
        const QString quoted = OneKeyRules::shellQuoted(slave);
        // With X for the quoted folder this sends "rm -rf X;mkdir X". A shell reports the status
        // of the last command, and mkdir without -p fails on an existing folder, so a folder that
        // could not be removed makes the whole line fail.
        m_pFileSingleTransfer->execCmd(QStringLiteral("rm -rf %1;mkdir %1").arg(quoted));
        loop.exec();
        // The handler writes to locals of this method and the runner is used again for the upload,
        // so the connection ends with this block.
        disconnect(done);
    }
    LOG_DEBUG() << "slave folder cleared: " << (cleared ? "true" : "false");
    // Tested before the result, so that a run given up during the wait shows no failure and starts
    // no upload.
    if (notice->isHidden())
        return;
    if (!cleared) {
        notice->setSingleUpgradeStatus(-1, transferFailure(m_pFileSingleTransfer));
        return;
    }
    m_pFileSingleTransfer->execUploadFile({qMakePair(allUpdateFilePath, slave)});
}

void MainWidget2::singleCopyFinished(bool ok)
{
    LOG_DEBUG() << "single copy finished: " << (ok ? "true" : "false") << ", " << m_allUpdateFile.join(QLatin1Char(','));
    // Left to the controller by a disconnect meanwhile: nothing more is asked of it.
    if (m_widgetSingleUpgrading->isHidden())
        return;
    if (!ok) {
        noticeOf(m_widgetSingleUpgrading)->setSingleUpgradeStatus(-1, transferFailure(m_pFileSingleTransfer));
        return;
    }
    wigdet2UpdateHalmSingleFwAndXML(m_allUpdateFile);
}

void MainWidget2::wigdet2UpdateHalmSingleFwAndXML(QStringList allUpdateFile)
{
    const QString key = m_strLabelSingleFwAndXML;
    LOG_DEBUG() << "single upgrade of " << key;
    CLuaApi *script = CLuaApi::getInstance();
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    // Joints left over from an earlier series must not be taken up by this run, even if it ends at
    // one of the returns below.
    m_jallServoId.clear();
    // The first position goes into the request sent here. The rest are the joints that the status
    // poll requests later, one at a time.
    const SingleRules::SlaveIds ids = SingleRules::slaveIds(key, cabinet, CommonData::getAxisCount(), script->getHardwareSlaveId());
    WidgetSingleUpgrading *notice = noticeOf(m_widgetSingleUpgrading);
    // Position 0 would ask for the control software.
    if (ids.first < 1) {
        LOG_WARN() << "no slave position for " << key << ": " << ids.first;
        notice->setSingleUpgradeStatus(-1, tr("未找到该板卡的从站地址"));
        return;
    }
    const VelmoType::StructHalmSingleFwAndXml record =
        SingleRules::boardRequest(key, allUpdateFile, ids.first, cabinet, script->getCabType(), script->getCabVersion());
    m_jallServoId = ids.rest;
    record.toString();
    LOG_DEBUG() << "slave id " << record.slaveId;
    // Kept as the template for a series: for each following joint the poll changes only slaveId
    // and sends the same record again.
    m_singleHalmFwAndXml = record;
    // Counts the joints requested so far, the running one included. It starts at 1 because the
    // request below is for the first.
    m_singleServoCount = 1;
    runShownOf(QStringLiteral("singleUpdate"));
    const QString answer = m_httpProtocol->postUpdateHalmSingleFwAndXml(g_strCurrentIP, record);
    if (answer != g_strSuccess) {
        LOG_WARN() << "single request refused: " << answer;
        notice->setSingleUpgradeStatus(-1, singleRequestFailure(answer));
        return;
    }
    sleep(g_singleStartWaitMs);
    // The notice can be hidden during the wait; the poll is then not started.
    if (m_widgetSingleUpgrading->isHidden())
        return;
    // Started after the wait, so the start delay does not count towards the time limit of the
    // poll.
    m_singlePollClock.restart();
    m_singleUpgradeTimer->start(1000);
}

void MainWidget2::slot_singleUpgradeStatus()
{
    // The wait between two joints can let the next timer tick in. Without the guard that tick
    // would take another position from m_jallServoId and send a second request in the middle of
    // the first.
    const Guard guard(m_bSinglePollBusy);
    if (!guard.entered())
        return;
    // The timer is shared. This flag separates a run found on connecting from one started at this
    // desk.
    if (m_singleWatched) {
        singleWatchTick();
        return;
    }
    const QString key = m_strLabelSingleFwAndXML;
    const bool allJoints = SingleRules::isAllJointsKey(key);
    const int axes = CommonData::getAxisCount();
    // The single way out of a poll: the timer stops before the notice gets its final state, and a
    // series sets its counter back to 1.
    const auto finish = [&](int status, const QString &text) {
        m_singleUpgradeTimer->stop();
        if (allJoints)
            m_singleServoCount = 1;
        noticeOf(m_widgetSingleUpgrading)->setSingleUpgradeStatus(status, text);
    };
    const auto failure = [](int errorCode) { return SingleRules::errorMessage(errorCode, CommonData::getErrorCodes(), g_isEnglish); };
    // A failed series names the joints it wrote: they run the new image beside the old ones.
    // Every joint before the last one requested reported its end; that one's is told by the case.
    const auto seriesFailed = [&](const QString &text, bool lastWritten, bool lastInDoubt) {
        if (!allJoints) {
            finish(-1, text);
            return;
        }
        // With three joints requested, a failure of the third gives 3 - 1 = 2 written. If the
        // third has finished and the request for the fourth is refused, lastWritten makes it 3.
        const int written = m_singleServoCount - 1 + (lastWritten ? 1 : 0);
        LOG_WARN() << "all-joints run failed after " << written << " joints" << (lastInDoubt ? ", the next unconfirmed" : "");
        QStringList lines{text, SingleRules::jointsWritten(axes, written, lastInDoubt)};
        // Drops empty parts, so a failure without a text of its own shows only the line about the
        // joints.
        lines.removeAll(QString());
        finish(-1, lines.join(QLatin1Char('\n')));
    };

    // A service that stops answering has ended the upgrade only where the board cuts the
    // controller's power; anywhere else nothing confirms the write.
    const bool silenceIsEnd = SingleRules::cutsControllerPower(key, CommonData::getStrPropertiesCabinetType().name);
    const auto lost = [&](const VelmoType::StructGetHalmSingleStatus &s) {
        // When the silence is the expected end, the status is not treated as lost and the rest of
        // the tick goes by its result.
        if (!s.bIsOutage || silenceIsEnd)
            return false;
        LOG_WARN() << "the service did not answer the status of " << key;
        if (allJoints)
            seriesFailed(tr(kNoAnswer), false, true);
        else
            finish(-1, unconfirmed(WidgetSingleUpgrade::componentText(key)));
        return true;
    };

    VelmoType::StructGetHalmSingleStatus status = m_httpProtocol->getUpdateSingleStatus(g_strCurrentIP);
    LOG_DEBUG() << "m_singleUpgradeTimer  status " << status.result;
    // Comes before any look at the result, since without an answer from the service the result
    // says nothing about the board.
    if (lost(status))
        return;
    if (status.result == -1) {
        const QString message = failure(status.errorCode);
        LOG_DEBUG() << "structErrorCode.errorCode +description ---- " << message;
        seriesFailed(message, false, false);
        return;
    }
    // One joint has finished and more are due. With 6 axes this branch sends the requests for
    // joints 2 to 6; the sixth joint's end is handled further down, where the counter equals the
    // axis count.
    if (allJoints && status.result == 2 && m_singleServoCount < axes) {
        LOG_DEBUG() << "servoCount conitue ************  " << m_singleServoCount;
        // The positions ran out before every axis was served. The last requested joint did finish,
        // so it counts as written.
        if (m_jallServoId.isEmpty()) {
            seriesFailed(QString(), true, false);
            return;
        }
        // Taking the position out of the list ensures that a later tick moves on to the next
        // joint.
        m_singleHalmFwAndXml.slaveId = m_jallServoId.takeFirst();
        runShownOf(QStringLiteral("singleUpdate"));
        const QString answer = m_httpProtocol->postUpdateHalmSingleFwAndXml(g_strCurrentIP, m_singleHalmFwAndXml);
        sleep(1000);
        // The status is read again after the new request, and the rest of this tick works with
        // that later reading.
        status = m_httpProtocol->getUpdateSingleStatus(g_strCurrentIP);
        if (answer != g_strSuccess) {
            LOG_WARN() << "next joint refused: " << answer;
            // The last joint's end was the service's own; the next one may have begun when its
            // request went unanswered.
            seriesFailed(singleRequestFailure(answer), true, answer.isEmpty());
            return;
        }
        // Raised only after the request is accepted. The checks below then count the new joint as
        // the running one, and the restarted clock gives it the full time limit for itself.
        ++m_singleServoCount;
        LOG_DEBUG() << "servoCount++  " << m_singleServoCount;
        m_singlePollClock.restart();
        if (lost(status))
            return;
    }
    if (!SingleRules::isKnownResult(status.result)) {
        LOG_WARN() << "unknown single status " << status.result;
        // A result outside the known set is shown as its bare number, and the joint being written
        // is reported as unconfirmed.
        seriesFailed(QString::number(status.result), false, true);
        return;
    }
    // The last joint decides the series. A -1 can still arrive here although it was handled above:
    // with 6 axes, when the sixth joint has just been requested and the second reading already
    // reports failure.
    if (allJoints && m_singleServoCount == axes && (status.result == -1 || status.result == 2)) {
        LOG_DEBUG() << "servoCount = 1  " << 1;
        if (status.result == -1) {
            seriesFailed(failure(status.errorCode), false, false);
            return;
        }
        // Recorded for all joints together and only at this point, so a series that breaks off
        // records nothing here.
        SingleRules::recordAllJoints(SingleRules::isXmlKey(key), axes);
        finish(2, QString());
        return;
    }
    LOG_DEBUG() << "servoCount  end $$$$$$$$$$$  " << m_singleServoCount;
    // Results 0 and 1 both mean that the upgrade is still going on, so polling continues until the
    // limit is passed.
    if (status.result == 0 || status.result == 1) {
        if (m_singlePollClock.elapsed() > SingleRules::pollLimitMs()) {
            LOG_WARN() << "single upgrade timed out";
            seriesFailed(tr(kTimedOut), false, true);
        }
        return;
    }
    // A series gets here when the second reading after a new request already shows an end while
    // further joints are due. The next tick deals with it.
    if (allJoints)
        return;
    if (status.result == 2)
        SingleRules::recordSuccess(key);
    finish(status.result, QString());
}

// ---------------------------------------------------------------- a run found on connecting
void MainWidget2::watchSingleRun()
{
    // This desk's own single upgrade is shown already.
    if (m_singleUpgradeTimer->isActive())
        return;
    LOG_INFO() << "a single-board upgrade runs on " << g_strCurrentIP << ": shown until its end";
    // Set before the timer starts, so that the very first tick already goes to singleWatchTick.
    m_singleWatched = true;
    WidgetSingleUpgrading *notice = noticeOf(m_widgetSingleUpgrading);
    notice->setGeometry(0, 0, width(), height());
    notice->setSingleUpgradeStatus(1, QString());
    notice->show();
    // Two clocks run: this one measures the whole time followed, the other the time since the
    // service last reported being busy.
    m_singlePollClock.restart();
    m_singleWatchSilence.restart();
    m_singleUpgradeTimer->start(1000);
}

// Which board runs is not known here: the run's end is the service's (it goes idle), its outcome
// the single status it then reports.
void MainWidget2::singleWatchTick()
{
    const auto finish = [this](int status, const QString &text) {
        m_singleUpgradeTimer->stop();
        // Cleared so that the shared timer serves this desk's own upgrades again afterwards.
        m_singleWatched = false;
        LOG_INFO() << "the followed single-board upgrade ended: " << status << (text.isEmpty() ? QString() : QStringLiteral(", ") + text);
        noticeOf(m_widgetSingleUpgrading)->setSingleUpgradeStatus(status, text);
    };
    const COptional<QString> activity = m_httpProtocol->getToolStatus(g_strCurrentIP);
    // Read again after each request to the service, because the watch may have ended while the
    // answer was awaited.
    if (!m_singleWatched)
        return;
    // Any activity other than "idle" counts as the run still going on. It resets the silence clock
    // but not the overall one, so a service that stays busy still reaches the time limit.
    if (activity && activity.value() != QLatin1String("idle")) {
        m_singleWatchSilence.restart();
        if (m_singlePollClock.elapsed() > SingleRules::pollLimitMs()) {
            LOG_WARN() << "the followed single-board upgrade timed out";
            finish(-1, tr(kTimedOut));
        }
        return;
    }
    if (activity) {
        const VelmoType::StructGetHalmSingleStatus status = m_httpProtocol->getUpdateSingleStatus(g_strCurrentIP);
        if (!m_singleWatched)
            return;
        // If the service is idle but its last result is 1, the run ended without saying how: it is
        // shown as failed with no text. An unknown result is shown as its number.
        if (!status.bIsOutage) {
            if (status.result == 2)
                finish(2, QString());
            else if (status.result == -1)
                finish(-1, SingleRules::errorMessage(status.errorCode, CommonData::getErrorCodes(), g_isEnglish));
            else // ended without its end told
                finish(-1, SingleRules::isKnownResult(status.result) ? QString() : QString::number(status.result));
            return;
        }
    }
    // Reached when the activity or the status got no answer. One missed answer is tolerated; the
    // run is given up only after the silence has lasted longer than deltaTime.
    if (m_singleWatchSilence.elapsed() > ExceptionOutage::deltaTime) {
        LOG_WARN() << "the service stopped answering while a single-board upgrade was followed";
        finish(-1, tr(kNoAnswer));
    }
}

// ---------------------------------------------------------------- main control
void MainWidget2::singleUpgradeMainControl(QString folder)
{
    if (runWaitsForServoCheck([this, folder] { singleUpgradeMainControl(folder); }))
        return;
    if (folder.isEmpty()) {
        showWarn(tr("未选择升级的主控板"));
        return;
    }
    CLuaApi *script = CLuaApi::getInstance();
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    const SingleRules::ControlFiles files = SingleRules::controlFiles(folder, script->getControllerUpdateFiles(), cabinet);
    // A missing file stops the upgrade before anything is sent, whereas the files in leftOut are
    // only logged and the copy goes on without them.
    if (!files.missing.isEmpty()) {
        LOG_WARN() << "missing main-control file " << files.missing;
        showWarn(tr("缺失文件%1: ").arg(files.missing));
        return;
    }
    for (const QString &absent : files.leftOut)
        LOG_DEBUG() << "not in the package, left out of the copy: " << absent;
    // The version is taken from the chosen folder and goes into the request later, so a folder
    // that yields no proper version text is refused here.
    m_singleUpgradeMainControl = SingleRules::controlVersionOf(folder);
    LOG_DEBUG() << "main-control version " << m_singleUpgradeMainControl;
    if (!SingleRules::isVersionText(m_singleUpgradeMainControl)) {
        showWarn(tr("当前升级版本有问题"));
        return;
    }
    const QString control = m_strProtocolVersionControl;
    if (!singleFolderUsable(control) || !singleProjectStopped() || !singleServiceIdle())
        return;

    // Hidden only once every check has passed, so after a refusal the dialog is still open for
    // another choice.
    m_widgetSingleUpgradeMainControl->hide();
    WidgetSingleUpgrading *notice = noticeOf(m_widgetSingleUpgrading);
    notice->setGeometry(0, 0, width(), height());
    notice->setSingleUpgradeStatus(1, QString());
    notice->show();

    bool copied = false;
    // Kept outside the block because the runner is destroyed at its end; the failure text has to
    // be read while the runner still exists.
    QString failure;
    {
        // A runner of its own, because the end of an upload on m_pFileSingleTransfer would call
        // singleCopyFinished, which sends a request for a single board.
        PlinkCmd runner;
        ControllerRunner::setUp(&runner);
        // Declared after the runner and therefore destroyed before it. Qt drops the connections
        // that have the loop as their context, so no handler runs once the loop is gone.
        QEventLoop loop;
        connect(&runner, &PlinkCmd::signalRead, &loop,
                [](const QString &text) { LOG_DEBUG() << "SingleUpgradeMainControl-->" << text; });
        connect(&runner, &PlinkCmd::signalFinishedUploadFile, &loop, [&](bool ok) {
            copied = ok;
            loop.quit();
        });
        runner.execUploadFile({qMakePair(files.files, control)});
        loop.exec();
        if (!copied)
            failure = transferFailure(&runner);
    }
    if (notice->isHidden())
        return;
    if (!copied) {
        notice->setSingleUpgradeStatus(-1, failure);
        return;
    }
    const VelmoType::StructHalmSingleFwAndXml record = SingleRules::controlRequest(
        m_singleUpgradeMainControl, cabinet, script->getCabType(), script->getCabVersion(), script->getHardwareSlaveId());
    record.toString();
    runShownOf(QStringLiteral("singleUpdate"));
    const QString answer = m_httpProtocol->postUpdateHalmSingleFwAndXml(g_strCurrentIP, record);
    if (answer != g_strSuccess) {
        LOG_WARN() << "main-control request refused: " << answer;
        notice->setSingleUpgradeStatus(-1, singleRequestFailure(answer));
        return;
    }

    LOG_DEBUG() << "开始实时获取主控板升级状态 signalUpgradeSingleMainControl......";
    // The main control is polled inside this method, which returns only when the upgrade has ended
    // or its notice was hidden. The handler can therefore capture the locals by reference.
    QEventLoop loop;
    QTimer timer;
    // Single shot and restarted only after an answer, so a slow answer delays the next poll and
    // requests do not pile up.
    timer.setSingleShot(true);
    QElapsedTimer clock;
    clock.start();
    const int limitMs = SingleRules::pollLimitMs();
    connect(&timer, &QTimer::timeout, &loop, [&] {
        // The timer has already fired and is not started again here, so a run whose notice was
        // hidden ends without a further request or message.
        if (notice->isHidden()) {
            loop.quit();
            return;
        }
        const VelmoType::StructGetHalmSingleStatus status = m_httpProtocol->getUpdateSingleStatus(g_strCurrentIP);
        // Started before the result is judged, so the branch for a running upgrade can simply
        // return. Every branch that ends the run reaches the stop below.
        timer.start(1000);
        if (status.result == 0 || status.result == 1) {
            if (clock.elapsed() <= limitMs)
                return;
            LOG_WARN() << "main-control upgrade timed out";
            notice->setSingleUpgradeStatus(-1, tr(kTimedOut));
        } else if (status.result == -1 && status.errorCode != 0) {
            notice->setSingleUpgradeStatus(-1, SingleRules::errorMessage(status.errorCode, CommonData::getErrorCodes(), g_isEnglish));
        } else if (status.result == 2) {
            // The main-control button reads this status; with 2 it shows the warning instead of
            // opening the dialog again.
            CommonData::setMainControlStatus(2);
            notice->setSingleUpgradeStatus(2, QString());
        } else {
            // A -1 gets this far only with error code 0, for which no text is shown. Any other
            // result is shown as its number.
            notice->setSingleUpgradeStatus(-1, status.result == -1 ? QString() : QString::number(status.result));
        }
        LOG_DEBUG() << "main-control upgrade ended: " << status.result;
        timer.stop();
        loop.quit();
    });
    timer.start(1000);
    loop.exec();
}
