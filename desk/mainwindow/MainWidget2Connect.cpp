// The connect button: connecting reads the controller's facts, starts the update script and,
// when asked for, the maintenance service on the controller, shows the versions and decides
// which tools are offered; disconnecting puts the window back into its not-connected look.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CSFtpClient.h"
#include "CommonData.h"
#include "ConnectPrompts.h"
#include "DeskLog.h"
#include "DeskSettings.h"
#include "FormAbout.h"
#include "HostKeyDialog.h"
#include "HostKeys.h"
#include "MainWindowSettings.h"
#include "MyCheckBoxHeader.h"
#include "PlinkCmd.h"
#include "ReadAWriteBtnDelegate.h"
#include "SerialNumberRules.h"
#include "ServoFileNames.h"
#include "VelmoProtocol.h"

#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>
#include <QFileInfo>
#include <QProcess>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

namespace {

// Shared by connectSequence and disconnectSequence, so the entry one of them adds to comboServo is
// found by exact, case-sensitive text when it has to go again.
const QString kJ7 = QStringLiteral("J7");

// ((a*10+b)*10+c)*10+d over at most the first four dot-separated parts.
// Probes wait up to a connection time-out each: threads of their own, not the shared pool's.
QThreadPool &hostKeyProbePool()
{
    // Built on the first call and kept until the program ends, so a probe that outlasts one
    // connect still has its pool.
    static QThreadPool pool;
    return pool;
}

int foldVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    int value = 0;
    for (int i = 0; i < parts.size() && i < 4; ++i)
        value = value * 10 + parts.at(i).toInt();
    return value;
}

int versionWithoutV(QString version)
{
    version.remove(QLatin1Char('V'), Qt::CaseInsensitive);
    return foldVersion(version);
}

// Writes one version into each label that shows it. An empty version, one the controller did not
// report, leaves the labels with what they already show.
void setTexts(const QString &text, std::initializer_list<QLabel *> labels)
{
    if (text.isEmpty())
        return;
    for (QLabel *label : labels)
        label->setText(text);
}

} // namespace

int MainWidget2::stringVersionToIntVersion(QString version) { return foldVersion(version); }

bool MainWidget2::builtinServoAllWriteRule(const QString &controllerName, const QString &control, const QString &servo1)
{
    const int intVersion = versionWithoutV(control);
    const int intServoVersion = versionWithoutV(servo1);
    LOG_DEBUG() << "btnUpgradeServoParamAllWriteHidden intVersion " << intVersion << ",intServoVersion " << intServoVersion;
    // The servo range is closed at both ends, 4133 to 6999. This name test is case-sensitive,
    // unlike the two below.
    if (controllerName.contains(QStringLiteral("Halm")))
        return intVersion > 3559 && intServoVersion >= 4133 && intServoVersion <= 6999;
    if (controllerName.contains(QStringLiteral("Sela"), Qt::CaseInsensitive))
        return intVersion > 3579 && intServoVersion > 2210;
    if (controllerName.contains(QStringLiteral("Jet6"), Qt::CaseInsensitive))
        return intVersion > 3999 && intServoVersion > 3033;
    return false;
}

// Says whether cabinet and arm belong together, for the case that the script gives no answer. Each
// test can only accept; a pair that fails one goes on to the next, and a pair that matches none is
// refused.
bool MainWidget2::builtinToolUseRule(const QString &cabinetName, const QString &controllerName)
{
    // Compared as whole names, not as parts: "Halm10" is in the list, while "Halm10A" is not and
    // so fails with the TarnBOX cabinet.
    static const QStringList smallArms = {QStringLiteral("Halm3"), QStringLiteral("Halm5"), QStringLiteral("Halm7"),
                                          QStringLiteral("Halm10"), QStringLiteral("Halm12"), QStringLiteral("Halm16")};
    const bool halm = controllerName.contains(QStringLiteral("Halm"));
    // A capital A anywhere in the name counts. It divides the Halm arms between two cabinets:
    // names without it go with Tarn162, names with it with Tarn262.
    const bool withA = controllerName.contains(QLatin1Char('A'));
    if (cabinetName.contains(g_strPropertiesCabinetTypeTarnBOX)
        && (controllerName.contains(QStringLiteral("Sela")) || smallArms.contains(controllerName)))
        return true;
    if (cabinetName.contains(g_strPropertiesCabinetTypeOrvikJet6) && controllerName.contains(g_strPropertiesCabinetTypeOrvikJet6))
        return true;
    if (cabinetName.contains(g_strPropertiesCabinetTypeTarn162) && halm && !withA)
        return true;
    if (cabinetName.contains(g_strPropertiesCabinetTypeTarn262) && halm && withA)
        return true;
    if (cabinetName.contains(g_strPropertiesCabinetTypeTarn263) && controllerName.contains(QStringLiteral("Halm20A")))
        return true;
    return false;
}

// The setting is kept in seconds, while the QTimer in widget2StartServer takes milliseconds.
int MainWidget2::startServerTimeoutMs() { return MainWindowSettings::startServerTimeoutSeconds() * 1000; }

void MainWidget2::applyConnectLook()
{
    ui->btnConnect->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-radius:4px;background-color:#30CF58;color:rgb(255,255,255);}\n"
        "QPushButton:disabled{background-color:#C7C7C7;}"));
}

void MainWidget2::applyConnectedLook()
{
    ui->btnConnect->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;border-radius:4px;background-color:rgba(255,255,255,20);color:rgb(255,255,255);}\n"
        "QPushButton:disabled{background-color:#C7C7C7;}"));
}

// One button serves both directions, and its isConnected property holds the state: -1 is not
// connected, 1 is connecting, 2 is connected. Anything but -1 leads to disconnectSequence, so a
// click during a connect ends it. The property has to be -1 beforehand for a connect, because an
// unset one reads as 0.
void MainWidget2::slot_connectClicked()
{
    if (ui->btnConnect->property("isConnected").toInt() != -1 && runShown() == RunShown::GoesOn) {
        // Nothing is changed before the user agrees. The callback then gives up following the run
        // and enters this slot a second time, which now has to find that runShown no longer
        // reports a run going on.
        askBeforeLeavingRun(true, [this] {
            // Still connected when the user agreed (the search may have lost the controller meanwhile).
            if (ui->btnConnect->property("isConnected").toInt() == -1)
                return;
            leaveRunToController();
            slot_connectClicked();
        });
        return;
    }
    // The sequences wait in nested event loops, so clicks would still arrive while they run.
    // connectFailed and disconnectSequence enable the button again.
    ui->btnConnect->setEnabled(false);
    ui->stackedWidget->setEnabled(false);
    // Stopped so that no search starts in the middle of a change of state. Whichever path follows
    // has to start it again: connectSequence after the versions are shown, connectFailed and
    // disconnectSequence at the interval for the disconnected state.
    m_searchDeviceAndIsOnlineTimer->stop();
    // A search cycle waiting for an answer ends here; the timer is this sequence's to restart.
    ++m_searchGeneration;
    if (ui->btnConnect->property("isConnected").toInt() == -1)
        connectSequence();
    else
        disconnectSequence();
}

// Checks a folder name that the controller's service reported before this program uses it. A
// folder below the root comes back unchanged, trailing slash included; anything else becomes an
// empty string, which callers must take as no folder.
QString MainWidget2::controllerFolder(const QString &folder)
{
    static const QString root = QStringLiteral("/tmp/tUpdate/");
    // cleanPath drops a trailing slash, so one is added back for the comparison with the root.
    // "/tmp/tUpdate/" itself therefore passes, while "/tmp/tUpdate" fails the first test and
    // "/tmp/tUpdate/a/../b" fails on its ".." part although it would clean to a folder below the
    // root.
    const QString clean = QDir::cleanPath(folder);
    if (!folder.startsWith(root) || folder.split(QLatin1Char('/')).contains(QStringLiteral(".."))
        || !(clean + QLatin1Char('/')).startsWith(root) || folder.contains(QLatin1Char('\0'))) {
        LOG_WARN() << "controller folder refused (not below " << root << "): " << folder;
        return QString();
    }
    return folder;
}

// Undoes what connectSequence has done up to the reading of the versions. The script is not
// started at that point, so unlike disconnectSequence this has no Lua to stop.
void MainWidget2::connectFailed(const QString &text)
{
    QPushButton *btn = ui->btnConnect;
    LOG_DEBUG() << "connect failed: " << text;
    textClear();
    ui->labelTopControlType->clear();
    ui->labelTopControlType->hide();
    btn->setProperty("isConnected", -1);
    btn->setText(tr("连接"));
    btn->setEnabled(true);
    applyConnectLook();
    // Makes the next connect go through the host key check and the service start again.
    g_isRestartServer = true;
    showWarn(text);
    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalDisconnectedMs);
}

// Gets the controller's SSH host key and decides whether to go on with it. *fingerprint is written
// only together with Accepted, and *problem only when the probe brought no key. Unavailable is
// also the answer when the connect ended during a wait, so the caller has to test connectEnded
// before it reads the outcome as a network failure.
MainWidget2::HostKeyOutcome MainWidget2::acceptHostKey(const QString &ip, const QString &identity, quint64 generation,
                                                       QString *fingerprint, QString *problem)
{
    // The key the controller shows, read on a thread of its own while events go on.
    QString error;
    QString seen;
    {
        // Connecting the signal before setFuture matters: a probe that ends at once would
        // otherwise finish with nobody listening.
        QEventLoop loop;
        QFutureWatcher<QString> watcher;
        connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
        const int seconds = MainWindowSettings::sshConnectTimeoutSeconds();
        // The address and the time limit are copied into the thread, but error is taken by
        // reference. That holds because this function does not go on before the probe has
        // returned.
        watcher.setFuture(QtConcurrent::run(&hostKeyProbePool(), [ip, seconds, &error] {
            return QSsh::HostKeys::probe(ip, 22, seconds, &error);
        }));
        // A quit that comes before exec has no effect, so the loop is entered only while the probe
        // is still going. result() would block without events if the loop were left early.
        if (!watcher.isFinished())
            loop.exec();
        seen = watcher.result();
    }
    // Events ran during the probe, and the user may have disconnected or begun another connect.
    if (connectEnded(generation))
        return HostKeyOutcome::Unavailable;
    if (seen.isEmpty()) {
        LOG_WARN() << "no host key of " << ip << ": " << error;
        *problem = error;
        return HostKeyOutcome::Unavailable;
    }
    QString recorded;
    // A known key and a first contact go on without a question; only a key that differs from the
    // recorded one leaves the switch and reaches the dialog.
    switch (QSsh::HostKeys::judge(identity, seen, &recorded)) {
    case QSsh::HostKeys::Same:
        *fingerprint = seen;
        return HostKeyOutcome::Accepted;
    case QSsh::HostKeys::New:
        LOG_INFO() << "host key of " << identity << " recorded on first contact: " << seen;
        // A failed write does not stop the connect. The key just seen is still used for this
        // session.
        if (!QSsh::HostKeys::record(identity, seen))
            LOG_WARN() << "the host key record cannot be written: " << QSsh::HostKeys::defaultFile();
        *fingerprint = seen;
        return HostKeyOutcome::Accepted;
    case QSsh::HostKeys::Changed:
        break;
    }
    LOG_WARN() << "host key of " << identity << " changed: recorded " << recorded << ", now " << seen;
    auto *dialog = new HostKeyDialog(this);
    // Without a serial number the identity is the address itself, and an empty first argument
    // keeps the dialog from getting the same text twice.
    dialog->setKeys(identity == ip ? QString() : identity, ip, recorded, seen);
    dialog->setGeometry(0, 0, width(), height());
    const bool accepted = dialog->ask();
    // The dialog may stay open for any length of time, so the connect is checked again before the
    // answer is used or recorded.
    if (connectEnded(generation))
        return HostKeyOutcome::Unavailable;
    // Leaves the old record in place, so the same changed key leads to the question again on the
    // next connect.
    if (!accepted) {
        LOG_WARN() << "the changed host key of " << identity << " was refused";
        return HostKeyOutcome::Refused;
    }
    if (!QSsh::HostKeys::record(identity, seen))
        LOG_WARN() << "the host key record cannot be written: " << QSsh::HostKeys::defaultFile();
    LOG_INFO() << "the changed host key of " << identity << " was accepted: " << seen;
    *fingerprint = seen;
    return HostKeyOutcome::Accepted;
}

// Runs the whole connect in one function, from facts through versions, service and tools to the
// final overlays. Requests that wait let events through, so after them connectEnded compares the
// generation taken at the start. When it has moved on, the function just returns: whoever ended
// the connect has already set up the window, and further writes would spoil that state. A new
// request added here needs the same check.
void MainWidget2::connectSequence()
{
    // Taking a new number also ends an earlier connect that is still waiting somewhere up the call
    // stack.
    const quint64 generation = ++m_connectGeneration;
    QPushButton *btn = ui->btnConnect;
    // Qt does not re-evaluate style sheet rules when a dynamic property changes, hence the
    // unpolish and polish around it.
    btn->style()->unpolish(btn);
    btn->setProperty("isConnected", 1);
    btn->style()->polish(btn);
    btn->setText(tr("连接中"));
    ui->labelPraxaServerVersion->setText(QStringLiteral("praxaserver: --"));

    m_strCurrentIP = ui->boxDevice->currentText();
    g_strCurrentIP = m_strCurrentIP;
    // A copy that stays the same through all the waits, even if the global address is changed
    // meanwhile.
    const QString ip = g_strCurrentIP;

    CommonData::resetAllUpgradeStatus(AllUpgradeStatus_INIT);
    m_isUpgradeSuccessStatus = 0;

    ui->labelTopControlType->show();
    ui->stackedWidget->setEnabled(true);
    setStackedWidgetDisable(true, false);
    ui->widgetFuncSelection->setEnabled(true);
    ui->btnAboutMe->setEnabled(true);

    // Facts; every request answers its default when it fails.
    CommonData::setSettingsProductInfoHardwareInfo(m_httpProtocol->getSettingsProductInfoHardwareInfo(ip));
    if (connectEnded(generation))
        return;
    CommonData::setStrPropertiesCabinetType(m_httpProtocol->getPropertiesCabinetType(ip));
    if (connectEnded(generation))
        return;
    const VelmoType::ControllerType controllerType = m_httpProtocol->getControllerType(ip);
    // The type is held in a local until this check, so an ended connect cannot overwrite the
    // stored one.
    if (connectEnded(generation))
        return;
    CommonData::setControllerType(controllerType);
    CommonData::setAxisCount(m_httpProtocol->getPropertiesAxis(ip));
    if (connectEnded(generation))
        return;
    // findText gives -1 when the entry is absent. Adding only then, and removing only when
    // present, keeps repeated connects from piling up J7 entries.
    const int j7 = ui->comboServo->findText(kJ7, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (CommonData::getAxisCount() == 7 && j7 < 0)
        ui->comboServo->addItem(kJ7);
    else if (CommonData::getAxisCount() != 7 && j7 >= 0)
        ui->comboServo->removeItem(j7);
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    LOG_DEBUG() << "=====>cabType=" << cabinet << ",collerType=" << controllerType.name << ",extName=" << controllerType.nameExt;

    VelmoType::SettingsVersion versions = m_httpProtocol->postSettingsVersion(ip, QString());
    if (connectEnded(generation))
        return;
    // The control version is the sign that the controller answered: without it the second kind of
    // request is tried, and without it again the connect fails.
    if (versions.control.isEmpty()) {
        versions = m_httpProtocol->getSettingsVersion(ip);
        if (connectEnded(generation))
            return;
    }
    if (versions.control.isEmpty()) {
        LOG_DEBUG() << "get SettingsVersion failed,  Please check the network cable plugging and unplugging ";
        connectFailed(tr("读取控制器版本失败，请检查网络后重新连接"));
        return;
    }
    CommonData::setCurrentSettingsVersion(versions);

    // Has to come before the steps that ask the script: the architecture for the service start,
    // the servo offer and the permission to use the tool.
    CLuaApi::getInstance()->startLua();

    // What runs of the tool cut by a lost connection left on the controller: removed below, once
    // the service says that no run goes on there.
    bool leftovers = false;
    // A one-time request to start the service. It is cleared on entry and set again by a failed
    // connect, a refused key, a silent service or a disconnect.
    if (g_isRestartServer) {
        g_isRestartServer = false;
        // The controller's identity keys its host key: every controller ships at one address.
        const QString serial = CommonData::getSettingsProductInfoHardwareInfo().ControllCabinetSNCode;
        // With the serial number as identity, two controllers at the same address keep separate
        // key records. Without one, the address has to do.
        const QString identity = serial.isEmpty() ? ip : serial;
        QString hostKey;
        QString problem;
        const HostKeyOutcome outcome = acceptHostKey(ip, identity, generation, &hostKey, &problem);
        // Comes before the outcome is looked at, since an ended connect also answers Unavailable
        // and would otherwise raise a false warning.
        if (connectEnded(generation))
            return;
        if (outcome == HostKeyOutcome::Unavailable) {
            // No SSH: the service is not started; what runs there may be an older one.
            if (problem.isEmpty())
                problem = QStringLiteral("no SSH host key of ") + ip;
            LOG_WARN() << "the tool service is not started on " << ip << ": " << problem;
            showWarn(tr("工具服务启动失败：%1").arg(problem));
        }
        // hostKey is filled only on acceptance, so after any other outcome this replaces the key
        // accepted for the previous controller. It also has to precede widget2StartServer, which
        // passes the accepted key on.
        QSsh::HostKeys::setAccepted(hostKey);
        if (outcome == HostKeyOutcome::Refused) {
            // A changed key the user refused: nothing more is asked of that controller.
            g_isRestartServer = true;
            // Moves the generation on and resets the window first, so the warning appears over a
            // window already in its disconnected state.
            disconnectSequence();
            showWarn(tr("未连接控制器：已拒绝其新的主机密钥。若控制器确已更换，请重新连接并接受新密钥。"));
            return;
        }
        if (outcome == HostKeyOutcome::Accepted) {
            SFtpConnectParam prm;
            prm.strHost = ip;
            prm.iPort = 22;
            prm.strUserName = QStringLiteral("root");
            prm.strPwd = DeskSettings::controllerRootPassword();
            prm.iTimeoutSeconds = MainWindowSettings::sshConnectTimeoutSeconds();
            // The key accepted above goes along with the login data, so the file client and the
            // starter are given the same one.
            prm.strHostKey = hostKey;
            m_csFtpClient->connectHost(prm);
            leftovers = true;
            // Waits in an event loop of its own for up to the start time-out, so the connect may
            // have ended when it returns. Its own failures are shown there and do not stop the
            // sequence.
            widget2StartServer();
            if (connectEnded(generation))
                return;
        }
    }

    readServoJointTable();
    showUpgradeServoParamAllWriteUI(false);
    // An answer from the script decides, even when it is no; the built-in rule is consulted only
    // when there is no answer at all. The offer was hidden just before, so a controller that does
    // not qualify never inherits it from the last one.
    const COptional<QPair<bool, QString>> servoOffer = CLuaApi::getInstance()->isOnekeyServoFuncCanUse();
    if (servoOffer) {
        m_strServoFuncCanUseTips = servoOffer.value().second;
        if (servoOffer.value().first)
            showUpgradeServoParamAllWriteUI(true);
    } else {
        m_strServoFuncCanUseTips = QString();
        if (builtinServoAllWriteRule(CommonData::getControllerType().name, versions.control, versions.servo1))
            showUpgradeServoParamAllWriteUI(true);
    }

    if (cabinet == g_strPropertiesCabinetTypeTarnBOX) {
        LOG_DEBUG() << "小型控制柜(TarnBOX) ";
    } else if (cabinet == g_strPropertiesCabinetTypeTarn162) {
        ui->labelCurrentSafeIOTheme->setText(tr("安全IO固件"));
        LOG_DEBUG() << "标准控制柜(Tarn162) ";
    } else if (cabinet == g_strPropertiesCabinetTypeTarn262) {
        ui->labelCurrentSafeIOTheme->setText(tr("安全IO板A"));
        LOG_DEBUG() << "标准控制柜(Tarn262) ";
    } else {
        ui->labelCurrentSafeIOTheme->setText(tr("安全IO固件"));
        LOG_DEBUG() << "标准控制柜";
    }
    // A Jet6 cabinet is shown by its name alone; other pairs read as arm name, hyphen, cabinet
    // name.
    ui->labelTopControlType->setText(cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6)
                                         ? cabinet
                                         : CommonData::getControllerType().name + QLatin1Char('-') + cabinet);

    // The attribute lets the tool tip appear even while the window is inactive. The version cannot
    // be empty here, as the connect would have failed above.
    for (QLabel *label : {ui->labelCurrentMainControlVersion, ui->textSingleMainControl}) {
        label->setAttribute(Qt::WA_AlwaysShowToolTips);
        setLabelToolTip(label, versions.control);
    }
    setTexts(versions.safeio, {ui->textSingleSafeIO, ui->labelCurrentSafeIOVersion});
    setTexts(versions.feedback, {ui->textSingleFeedback, ui->labelCurrentFeedbackVersion});
    setTexts(versions.unio, {ui->textSingleTarnBOX, ui->textSingleUniIO, ui->labelCurrentUnIOVersion,
                             ui->labelCurrentIOFirmwareVersion});
    // The version of joint 1 also stands for the entry that covers all joints.
    setTexts(versions.servo1, {ui->textSingleServoJAll, ui->textSingleServoJ1, ui->labelCurrentJ1Version});
    setTexts(versions.servo2, {ui->textSingleServoJ2, ui->labelCurrentJ2Version});
    setTexts(versions.servo3, {ui->textSingleServoJ3, ui->labelCurrentJ3Version});
    setTexts(versions.servo4, {ui->textSingleServoJ4, ui->labelCurrentJ4Version});
    setTexts(versions.servo5, {ui->textSingleServoJ5, ui->labelCurrentJ5Version});
    setTexts(versions.servo6, {ui->textSingleServoJ6, ui->labelCurrentJ6Version});
    if (CommonData::getAxisCount() == 7)
        setTexts(versions.servo7, {ui->textSingleServoJ7, ui->labelCurrentJ7Version});
    setTexts(versions.terminal, {ui->textSingleTerminal, ui->labelCurrentTerminalVersion});
    setTexts(versions.boost, {ui->labelCurrentBoostVersion});

    applyConnectedLook();
    sleep(1000);
    if (connectEnded(generation))
        return;
    // Started before the service is asked, so the controller is already watched during the
    // attempts below.
    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalConnectedMs);
    LOG_DEBUG() << " ---------------******** ";

    QString reply;
    // Up to three attempts; the first one with a tool version ends them. If all stay empty, reply
    // remains empty and the later steps treat the service as silent.
    for (int attempt = 0; attempt < 3 && reply.isEmpty(); ++attempt) {
        VelmoType::StructProtocolVersion service = m_httpProtocol->getProtocolVersion(g_strCurrentIP);
        if (connectEnded(generation))
            return;
        reply = service.toolVersion;
        if (reply.isEmpty())
            continue;
        // The checked folders replace the reported ones before anything is stored, so the shared
        // structure and this window's members hold the same values, a refused folder being empty
        // in both.
        service.pathInfo.slave = controllerFolder(service.pathInfo.slave);
        service.pathInfo.control = controllerFolder(service.pathInfo.control);
        service.pathInfo.kernel = controllerFolder(service.pathInfo.kernel);
        CommonData::setStructProtocolVersion(service);
        m_strProtocolVersionSlaveFiles = service.pathInfo.slave;
        m_strProtocolVersionControl = service.pathInfo.control;
        m_strProtocolVersionKernel = service.pathInfo.kernel;
        ui->labelPraxaServerVersion->setText(QStringLiteral("praxaserver: %1").arg(reply));
        // The About page open meanwhile shows the service's version too.
        if (m_pFormAbout && m_pFormAbout->isVisible())
            m_pFormAbout->initUI();
    }

    // A run on the controller (begun by another desk, or by this program before it was closed)
    // is shown once the tool may be used; nothing is written to the controller while it goes on.
    QString activity;
    if (!reply.isEmpty()) {
        const COptional<QString> status = m_httpProtocol->getToolStatus(g_strCurrentIP);
        if (connectEnded(generation))
            return;
        // Empty means unknown, either because the service is silent or because it gave no status.
        // It is not the same as "idle".
        activity = status ? status.value() : QString();
    }
    // Removal needs a clear "idle": with a run going on, or with no answer, the files might still
    // be in use. leftovers is set only when this connect logged in to the controller.
    if (leftovers && activity == QLatin1String("idle"))
        removeToolLeftovers();
    else if (leftovers)
        LOG_WARN() << "what earlier tool runs left on the controller stays: the service is "
                   << (activity.isEmpty() ? QStringLiteral("not answering") : activity);

    // Serial-number tools
    const VelmoType::SettingsVersion current = CommonData::getCurrentSettingsVersion();
    // For these versions the serial number is asked for separately, and the stored facts are
    // replaced as a whole by a structure in which nothing but that number is filled in.
    if (current.control.startsWith(QLatin1Char('3'))) {
        VelmoType::SettingsProductInfoHardwareInfo sn;
        sn.ControllCabinetSNCode = m_httpProtocol->getSettingsProductInfoControllerSn(ip, 5000);
        if (connectEnded(generation))
            return;
        CommonData::setSettingsProductInfoHardwareInfo(sn);
    }
    // Evaluated after the serial number has been refreshed, since the decision depends on it.
    const bool isSNEmpty = SerialNumberRules::offersWrite(current, CommonData::getSettingsProductInfoHardwareInfo());
    const VelmoType::ProtocolExchangeResult state = m_httpProtocol->getProtocolExchange(ip);
    if (connectEnded(generation))
        return;
    // Only the first alarm entry is looked at, and the empty test must stay in front because
    // first() on an empty list is not allowed. With this alarm the writing of a serial number is
    // not offered, whatever isSNEmpty says.
    if (!state.alarms.isEmpty() && state.alarms.first().contains(0x1010)) {
        slotSNAlarmed(true);
        slotFromTitleBarToSN(false);
    } else {
        slotSNAlarmed(false);
        slotFromTitleBarToSN(isSNEmpty);
    }

    if (reply.isEmpty()) {
        // Lets the next connect start the service afresh. The sequence itself goes on without it.
        g_isRestartServer = true;
        showWarn(tr("连接控制器服务失败，请断开重连"));
        setStackedWidgetDisable(true, false);
    } else {
        searchDeviceDisable(false);
    }

    // Rows, header tick and delegate state belong to the controller connected before and must not
    // be taken for values of this one.
    if (mServoParamsTableModel)
        mServoParamsTableModel->removeRows(0, mServoParamsTableModel->rowCount());
    if (m_myCheckBoxHeader)
        m_myCheckBoxHeader->setIsChecked(false);
    if (m_singleReadAWriteDelegate)
        m_singleReadAWriteDelegate->clear();
    // Cleared before the call, because loadServoTemplate may set it again.
    m_servoTemplateAwaited = false;
    loadServoTemplate();

    searchMenuItems();
    if (connectEnded(generation))
        return;

    btn->setText(tr("断开连接"));
    btn->style()->unpolish(btn);
    // Has to be 2 before the permission is judged: a refusal goes through the button, whose slot
    // takes the disconnect path for anything but -1.
    btn->setProperty("isConnected", 2);
    btn->style()->polish(btn);
    btn->repaint();

    // Handed to the script call for its reason; if it is still empty after a refusal, a general
    // text is shown instead.
    QString strReason;
    const COptional<bool> canUse = CLuaApi::getInstance()->isCanUseTool(strReason);
    const bool allowed = canUse ? canUse.value()
                                : builtinToolUseRule(CommonData::getStrPropertiesCabinetType().name,
                                                     CommonData::getControllerType().name);
    if (!allowed) {
        if (strReason.isEmpty())
            strReason = tr("维护工具暂不适配该产品，或产品搭配有误。");
        showWarn(strReason);
        // A signal emitted directly goes out even if the button is disabled, whereas click() would
        // do nothing then.
        emit btn->clicked(false);
        return;
    }

    // The run found earlier is taken up only now, after the tool has been allowed; a refused
    // controller never gets this far.
    watchControllerRun(activity);
    setStackedWidgetDisable(false, true);
    disableWidgetWhenConnected();
    LOG_DEBUG() << " ---------------******** ";
    LOG_INFO() << "connected to " << ip << ": " << CommonData::getControllerType().name << "-"
               << CommonData::getStrPropertiesCabinetType().name << ", control " << current.control << ", praxaserver "
               << (reply.isEmpty() ? QStringLiteral("not answering") : reply);

    // Asked a second time because the first answer was taken before several waits, and the alarm
    // and the control mode may have changed since.
    const VelmoType::ProtocolExchangeResult again = m_httpProtocol->getProtocolExchange(ip);
    if (connectEnded(generation))
        return;
    if (again.isAlarm) {
        // Owned by this window as its parent, and sized to cover it.
        auto *warn = new ControllerWarn(this);
        warn->setGeometry(0, 0, width(), height());
        warn->show();
        warn->raise();
    }
    if (again.controlMode == g_controlModeEnable && m_isDisableControlWidget) {
        m_isDisableControlWidget->show();
        m_isDisableControlWidget->raise();
    }
    showFirmwareAdvanceUI();
    // Comes last, after the overlays above have been raised, so they do not end up over it.
    raiseWatchedRun();
}

// Ends the following of a run without ending the run: the timers stop, the watch flags are
// cleared, the file transfer is killed and both progress views are hidden. slot_connectClicked
// calls it after the user has agreed and then disconnects.
void MainWidget2::leaveRunToController()
{
    LOG_WARN() << "disconnected during an upgrade: the controller goes on with it, this window no longer follows it";
    m_isInterruptUpgrade = true;
    m_upgradeProgressTimer->stop();
    m_oneKeyRetryTimer->stop();
    m_oneKeyWatched = false;
    m_exceptionOutage.bStart = false;
    m_pFileTransfer->kill();
    // A single upgrade's staging runs to its end; its hidden notice keeps its request back.
    m_singleUpgradeTimer->stop();
    m_singleWatched = false;
    m_upgrade2Widget->hide();
    m_widgetSingleUpgrading->hide();
}

// Reached by the button and by a refused host key in the middle of a connect. In the second case
// the caller has to return right after it, as its own generation is out of date from the first
// line on.
void MainWidget2::disconnectSequence()
{
    // A connect still waiting for an answer ends here.
    ++m_connectGeneration;
    g_isRestartServer = true;
    CLuaApi::getInstance()->stopLua();
    // Back to six axes, so nothing of a seven-axis arm is assumed before the next connect has read
    // the count. The J7 entry and labels go for the same reason.
    CommonData::setAxisCount(6);

    const int j7 = ui->comboServo->findText(kJ7, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (j7 >= 0)
        ui->comboServo->removeItem(j7);
    // Labels and buttons have different types, and the braced list needs one common element type,
    // hence the casts.
    for (QWidget *w : {static_cast<QWidget *>(ui->labelJ7Theme), static_cast<QWidget *>(ui->labelCurrentJ7Version),
                       static_cast<QWidget *>(ui->labelUpgradeJ7Version), static_cast<QWidget *>(ui->labelCurrentBoostTheme),
                       static_cast<QWidget *>(ui->labelCurrentBoostVersion), static_cast<QWidget *>(ui->labelUpgradeBoostVersion),
                       static_cast<QWidget *>(ui->labelSingleServoJ7), static_cast<QWidget *>(ui->textSingleServoJ7),
                       static_cast<QWidget *>(ui->textSingleServoJ7XML), static_cast<QWidget *>(ui->btnSingleServoJ7),
                       static_cast<QWidget *>(ui->btnSingleServoJ7XML)})
        w->hide();

    ui->stackedWidget->setEnabled(true);
    setStackedWidgetDisable(true, true);
    ui->labelTopControlType->hide();

    ui->btnDownload->show();
    ui->btnImport->show();
    ui->btnMenu->show();
    ui->btnUpgrade->show();
    textClear();
    searchDeviceDisable(true);
    ui->btnConnect->setEnabled(true);
    ui->labelDeviceIcon->setEnabled(true);

    ui->btnConnect->setText(tr("连接"));
    // From here on a click means connect again, and callbacks that test for -1 see that the
    // connection is gone.
    ui->btnConnect->setProperty("isConnected", -1);
    ui->labelPraxaServerVersion->setText(QStringLiteral("praxaserver: --"));

    servoTableBackToPlain();
    applyConnectLook();

    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalDisconnectedMs);
    initSystemToolDectect();
    initFileRecoveryWidget();
}

// Runs the starter program and waits for it while events go on. The wait ends when the program
// finishes, when it reports that it could not start, or at the time limit. The outcome is shown to
// the user but not returned, so connectSequence learns from the later version request whether the
// service answers.
void MainWidget2::widget2StartServer()
{
    const QString program = getStartServerZipFileDir() + QStringLiteral("startServer/startToolServer.exe");
    if (!QFileInfo(program).isFile()) {
        showWarn(tr("缺失文件%1: ").arg(QDir::toNativeSeparators(program)));
        return;
    }
    // The architecture comes from the script, which therefore must already be started.
    const QStringList arguments = {g_strCurrentIP, CLuaApi::getInstance()->getRobotArchitecture()};
    LOG_DEBUG() << "start server: " << program << ' ' << arguments.join(QLatin1Char(' '));

    QProcess process;
    // Being declared after the process, the loop is destroyed first, and with it the connections
    // that use it as receiver. A late signal from the process then finds no lambda with dangling
    // references.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, [&loop](int, QProcess::ExitStatus status) {
        LOG_DEBUG() << " widget2StartServer finished! " << (status == QProcess::NormalExit ? "NormalExit" : "CrashExit");
        loop.quit();
    });
    // Other errors do not end the wait: a crash is followed by finished, and the time limit covers
    // the rest.
    connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        LOG_WARN() << " widget2StartServer slot_ errorOccurred!" << int(error);
        // A program that never ran reports no end.
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    connect(&limit, &QTimer::timeout, &loop, [&]() {
        timedOut = true;
        process.kill();
        loop.quit();
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    // The password and the accepted host key go in on standard input, never on a command line.
    process.write(DeskSettings::controllerRootPassword().toUtf8() + '\n' + QSsh::HostKeys::accepted().toLatin1() + '\n');
    // The channel closes once the buffered lines are written, so the starter sees the end of its
    // input instead of waiting for more.
    process.closeWriteChannel();
    limit.start(startServerTimeoutMs());
    loop.exec();
    limit.stop();
    // kill() only asks for the end. Waiting briefly lets the process go before its output and
    // state are read and the object is destroyed.
    if (timedOut)
        process.waitForFinished(3000);

    QByteArray bytes = process.readAllStandardOutput();
    // Text after the first NUL is dropped, so the searches below work on what precedes it.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString output = QString::fromLatin1(bytes);
    LOG_DEBUG() << "cmdResult " << output.trimmed();
    // Why the starter failed: its own last line, else how it ended.
    QString problem;
    // The order matters: a program killed at the time limit also counts as a crash, so the
    // time-out has to be tested before the exit status.
    if (process.error() == QProcess::FailedToStart)
        problem = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(program), process.errorString());
    else if (timedOut)
        problem = QStringLiteral("%1 did not end within %2 s").arg(QFileInfo(program).fileName()).arg(startServerTimeoutMs() / 1000);
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Trimming first removes the final line break, without which the last section would be
        // empty: "login\nno route\n" gives "no route".
        problem = output.trimmed().section(QLatin1Char('\n'), -1).trimmed();
        if (problem.isEmpty())
            problem = QStringLiteral("%1 ended with exit code %2").arg(QFileInfo(program).fileName()).arg(process.exitCode());
    }
    if (!problem.isEmpty())
        LOG_WARN() << "the tool service could not be started: " << problem;
    // Looked for even when the starter ended normally, and it takes the place of the general
    // message so that the user sees one warning, not two. The match is literal, odd spelling
    // included.
    if (output.contains(QStringLiteral("idel-show:The disk is already full!")))
        showWarn(tr("请联系FAE清理磁盘"));
    else if (!problem.isEmpty())
        showWarn(tr("工具服务启动失败：%1").arg(problem));
}

// Fills the servo table from the template that matches the installed version of servo 1. It needs
// the stored versions and the running script, so connectSequence calls it after both.
void MainWidget2::loadServoTemplate()
{
    // Template of the installed servo firmware (the update script names the arm's template
    // folder; without its answer nothing is searched and the folder stays empty).
    QString servoTemplateSearchPath;
    const QString servoParameterTemplateCSV =
        getServoTemplateFile(CommonData::getCurrentSettingsVersion().servo1, &servoTemplateSearchPath);
    LOG_DEBUG() << " servoParameterTemplateCSV ---- >" << servoParameterTemplateCSV;
    if (!servoParameterTemplateCSV.isEmpty() && QFileInfo(servoParameterTemplateCSV).isFile()) {
        importServoParamsExcel(servoParameterTemplateCSV);
    } else if (m_servoTemplatesArriving) {
        // Not a failure yet: the flag records that the table still waits for its template. The
        // warning is kept for the case that no download is under way.
        LOG_DEBUG() << "servo templates still downloading: the table follows their arrival";
        m_servoTemplateAwaited = true;
    } else {
        // Shows the folder that was searched, so the user can see where the template was expected.
        showWarn(QStringLiteral("%1:\n%2").arg(tr("没有找到模板表格"), QDir::toNativeSeparators(servoTemplateSearchPath)));
    }
}
