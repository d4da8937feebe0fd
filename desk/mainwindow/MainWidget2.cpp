// The main window shell: construction and wiring, window handling, the first event-loop
// turn and the two overlay-opening slots.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "ControllerWriteGuard.h"
#include "CSFtpClient.h"
#include "ConnectPrompts.h"
#include "CommonData.h"
#include "CopyFolderAFiles.h"
#include "DeskLog.h"
#include "DeskSettings.h"
#include "DlgMsgBox.h"
#include "DownloadTool.h"
#include "FormAbout.h"
#include "FormMenuButton.h"
#include "FormServoParamButton.h"
#include "LuaConsoleOpener.h"
#include "MainWindowSettings.h"
#include "MessageWidget.h"
#include "PlinkCmd.h"
#include "PackageStore.h"
#include "ProgressDialog.h"
#include "StartupMaterial.h"
#include "Upgrade2Widget.h"
#include "VelmoProtocol.h"
#include "WidgetSingleUpgrading.h"
#include "ZipDiyManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cmath>

// The window's images and the application style sheet live in this static library, whose
// resource initialiser the linker would otherwise drop.
static void initMainWindowResources()
{
    // The static variable makes the registration run once, however often the function is called.
    // It stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    static const bool done = []() {
        Q_INIT_RESOURCE(mainwindow);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QString appDir() { return QCoreApplication::applicationDirPath(); }

// Reads "software/version" of config/softWareInfo.ini: 2.1.0 gives 210, no number gives 0.
int installedSoftwareVersion()
{
    QSettings ini(QStringLiteral("config/softWareInfo.ini"), QSettings::IniFormat);
    const QString version = ini.value(QStringLiteral("software/version")).toString();
    if (version.isEmpty())
        return 0;
    bool ok = false;
    // The dots are dropped and the digits read as one number: "2.1.0" becomes "210" and then 210.
    // A part that is not numeric, as in "2.1.0b", makes the conversion fail and gives 0.
    const int number = version.split(QLatin1Char('.')).join(QString()).toInt(&ok, 10);
    LOG_DEBUG() << "m_currentSoftwareTime  " << (ok ? number : 0);
    return ok ? number : 0;
}

} // namespace

MainWidget2::MainWidget2(QWidget *parent)
    : BaseWidget(parent)
    , ui(new Ui_MainWidget2)
    , m_macAddressSetting(appDir() + QStringLiteral("/config/macAddress.ini"), QSettings::IniFormat)
{
    // Comes before setupUi(), so that the images and styles are registered when the form's widgets
    // ask for them.
    initMainWindowResources();
    DefineDetail::announceMainWindow(this, this);
    // The base's own form names the widget after the base class; the window's style rules
    // are keyed to this name.
    setObjectName(QStringLiteral("MainWidget2"));
    ui->setupUi(this);
    m_pAllVersionSetting = new QSettings(appDir() + QStringLiteral("/upgradeFiles/") + g_strAllVersion + QStringLiteral(".cfg"),
                                         QSettings::IniFormat);
    // Without a native frame the window has to supply its own close and minimise buttons, and the
    // mouse handlers below move it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    m_Trans = new QTranslator(this);
    m_qtTrans = new QTranslator(this);

    const bool debugEnv = EnvDebugConfig::isDebugEnv();
    const QString updateServer = DeskSettings::updateServer();
    g_strHttpVelmoPrefixRealse = updateServer + QStringLiteral("/PraxaSuiteRelease");
    g_strHttpVelmoPrefixDebug = updateServer + QStringLiteral("/PraxaSuiteDebug");
    g_strHttpVelmoPrefix = debugEnv ? g_strHttpVelmoPrefixDebug : g_strHttpVelmoPrefixRealse;
    // These widgets show in the debug environment only. The casts give the list one element type,
    // since it mixes plain widgets with a button and a label.
    for (QWidget *w : {ui->widgetWifiSettings, ui->widgetFactoryZeroPreparation, static_cast<QWidget *>(ui->btnLookXmlVersion),
                       ui->widgetServoParams, ui->widgetPowerOffPointParams, ui->widgetParameterRecovery, ui->widgetSystemSN,
                       ui->widgetSpecialSN, ui->widgetSystemLaserCab, ui->widgetRecoveryFactory,
                       static_cast<QWidget *>(ui->labelTitle)})
        w->setVisible(debugEnv);
    // Has to follow the loop above, because the rows are filled only with panels that are not
    // hidden at this moment.
    layoutSystemToolRows();

    uncompressStartserverToolZip();
    connect(ui->btnLookXmlVersion, &QPushButton::clicked, this, &MainWidget2::slot_btnLookXmlVersion);
    ui->widgetFirmwareCheck->hide();
    ui->labelPraxaServerVersion->setText(QStringLiteral("praxaserver: --"));
    readToolParamsToErrorCodes();
    connect(ui->btnLanguage, &QPushButton::clicked, this, &MainWidget2::slot_btnLanguageChange);

    m_httpProtocol = new VelmoProtocol();
    // The guard is given the protocol object, so that has to be created first. Its callback shows
    // the reason for a refusal as a warning box.
    m_writeGuard.reset(new ControllerWriteGuard(m_httpProtocol, [this](const QString &why) { showWarn(why); }));
    m_zipLogExportPassword = DeskSettings::archivePassword();
    m_zipDiyManager = new ZipDiyManager();

    m_csFtpClient = new CSFtpClient();
    connect(m_csFtpClient, &CSFtpClient::signalConnectError, this,
            [](const QString &text) { LOG_DEBUG() << "  signalConnectError -------- " << text; });
    connect(m_csFtpClient, &CSFtpClient::signalOnChannelFileInfoAvailableFinish, this,
            &MainWidget2::slot_csFtpClientOnChannelFileInfoAvailableFinish);
    connect(m_csFtpClient, &CSFtpClient::signalFinishedJob, this, &MainWidget2::slot_cSFtpClientFinishedJob);
    m_pFileTransfer = new PlinkCmd();

    connect(ui->btnClose, &QPushButton::clicked, this, &MainWidget2::closeAsked);
    connect(ui->btnMini, &QPushButton::clicked, this, &MainWidget2::slot_miniWindow);
    ui->btnMax->hide();
    connect(ui->btnBackToUpgrade, &QPushButton::clicked, this, &MainWidget2::slot_backToUpgrade);
    connect(ui->btnSingleFunc, &QPushButton::clicked, this, &MainWidget2::slot_singleFunc);

    searchDeviceDisable(true);
    m_currentSoftwareVersion = installedSoftwareVersion();

    for (QToolButton *b : {ui->btnFirmwareUpgrade, ui->btnFirmwareCheck, ui->btnSystemTool, ui->btnBackup, ui->btnServoParams})
        connect(b, &QToolButton::clicked, this, &MainWidget2::slot_onPanelBoxChanged);

    initUpgradeWidget();
    initSingleUpgradeWidget();

    // UniqueConnection makes a repeated connect of the same signal and slot fail, so one click
    // cannot start the diagnosis twice.
    connect(ui->btnDiagnose, &QPushButton::clicked, this, &MainWidget2::slot_startDiagnose, Qt::UniqueConnection);
    connect(ui->btnRestartDiagnose, &QPushButton::clicked, this, [this]() {
        ui->btnAllRepair->hide();
        slot_startDiagnose();
    });

    initFirmwareCheckWidget();
    initSystemToolWidget();
    initBackupToolWidget(false);

    connect(ui->btnFileRevoverySelectDir, &QPushButton::clicked, this, [this]() {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QStringLiteral("/home"), QStringLiteral("Zip (*.zip)"));
        // Cancelling the file dialog gives an empty path, and the earlier choice is then kept.
        if (!path.isEmpty())
            ui->lineFileRecoveryDir->setText(path);
    });
    connect(ui->btnAboutMe, &QPushButton::clicked, this, &MainWidget2::slot_btnAboutMe);

    initLanguage();
    initServoParamsWidget();
    initSystemToolDectect();
    setDiyPos();

    // Sends the click by hand so that the first panel opens through the same slot as a user's
    // click, with the button as sender(). It needs the connection made above and comes after the
    // panels are initialised.
    emit ui->btnFirmwareUpgrade->clicked(true);
    setStackedWidgetDisable(true, false);
    textClear();
    connect(ui->btnVersionText, &QPushButton::clicked, this, &MainWidget2::slotClickVersionText);

    new LuaConsoleOpener(this);
    // Waits until the event loop runs, when construction is finished, so the resolution notice and
    // the downloads do not start inside the constructor.
    QTimer::singleShot(0, this, &MainWidget2::firstEventLoopTurn);
}

MainWidget2::~MainWidget2()
{
    // The parentless helpers live as long as the window (one window per program run).
    delete m_pFileTransfer;
    delete m_csFtpClient;
    delete m_importTempVersionHandler;
    delete m_zipDiyManager;
    delete m_httpProtocol;
    delete m_pAllVersionSetting;
    // Diagnosis rows that the list has not taken yet (no diagnosis ran) belong to the window.
    for (QListWidgetItem *item : {m_item0, m_itemDns, m_itemMacAddress}) {
        // An item that sits in a list widget is deleted by that widget, so deleting it here as
        // well would free it twice. Only items without a list are the window's to delete.
        if (item && !item->listWidget())
            delete item;
    }
    // Frees only the structure of pointers; the widgets are children of the window and go with its
    // QWidget base.
    delete ui;
}

VelmoProtocol *MainWidget2::GetVelmoProtocol() { return m_httpProtocol; }

void MainWidget2::readToolParamsToErrorCodes() { CommonData::readToolAlarms(CommonData::toolAlarmsFile()); }

// Prepares the connect and upgrade page: the disable prompt, the progress dialog, the import
// helper, the buttons and the two timers. The controls for download, import, connect and upgrade
// start hidden and the device box starts disabled, since no device has been found yet.
void MainWidget2::initUpgradeWidget()
{
    auto *disablePrompt = new IsDisableControlWidget(this);
    disablePrompt->setGeometry(0, 0, width(), height());
    disablePrompt->hide();
    m_isDisableControlWidget = disablePrompt;
    connect(disablePrompt, &IsDisableControlWidget::signalDiableControlMode, this, [this, disablePrompt] {
        // The guard is asked first, so a refusal sends nothing to the controller. The prompt is
        // hidden only when the request also succeeds; otherwise it stays and the user can try
        // again or disconnect.
        if (m_writeGuard->allows() && m_httpProtocol->postSettingsControlMode(g_strCurrentIP, g_controlModeDisable))
            disablePrompt->hide();
    });
    // Re-sends the click of the connect button, so disconnecting from the prompt takes the same
    // path as the button, slot_connectClicked().
    connect(disablePrompt, &IsDisableControlWidget::signalDisconnect, this, [this] { emit ui->btnConnect->clicked(false); });

    showUpgradeServoParamAllWriteUI(false);
    ui->btnDownload->hide();
    ui->btnImport->hide();
    ui->btnConnect->hide();

    m_upgradeProgressTimer = new QTimer(this);
    m_upgradeProgressTimer->setObjectName(QStringLiteral("upgradeProgressTimer"));
    connect(m_upgradeProgressTimer, &QTimer::timeout, this, &MainWidget2::slot_upgradeProgress);

    ui->labelTopControlType->hide();
    ui->btnUpgrade->hide();
    searchDeviceDisable(true);

    m_diyProgressDialog = new ProgressDialog(this);
    m_diyProgressDialog->setGeometry(0, 0, width(), height());
    m_diyProgressDialog->hide();
    initOneKeyUpgrade();

    setHideServo6JWidget(true);
    // The argument is inverted because the method hides: a checked button passes false and the
    // six-joint widget appears.
    connect(ui->btnServoAll6J, &QPushButton::clicked, this, [this](bool checked) { setHideServo6JWidget(!checked); });
    connect(ui->btnUpgradeWidgetServoParamAllWrite, &FormServoParamButton::signalCheckServoParam, this,
            &MainWidget2::slotCheckServoParam);

    ui->btnDownload->setCursor(Qt::PointingHandCursor);
    connect(ui->btnDownload, &QPushButton::clicked, this, &MainWidget2::slot_download);

    m_importTempVersionHandler = new CopyFolderAFiles();
    connect(m_importTempVersionHandler, &CopyFolderAFiles::signal_copyFolderFinished, this,
            &MainWidget2::slot_importFinishedTempVersion);
    connect(m_importTempVersionHandler, &CopyFolderAFiles::signal_copyFolderProgress, this,
            &MainWidget2::slot_importTempVersionProgress);

    ui->btnImport->setCursor(Qt::PointingHandCursor);
    connect(ui->btnImport, &QPushButton::clicked, this, &MainWidget2::slot_importTempVersion);
    connect(ui->btnUpgrade, &QPushButton::clicked, this, &MainWidget2::slot_upgradeDevice);
    connect(ui->btnManuallyAdd, &QPushButton::clicked, this, &MainWidget2::slot_openManuallyIPWidget);

    m_ipList << QStringLiteral("192.168.5.1") << QStringLiteral("192.168.200.1");

    ui->boxDevice->setEnabled(false);
    // The placeholder carries an untranslated data string, so it can be recognised whatever
    // language its text is in.
    ui->boxDevice->addItem(tr("搜索设备中..."), QStringLiteral("SearchDevices"));

    ui->btnConnect->setProperty("isConnected", -1);
    connect(ui->btnConnect, &QPushButton::clicked, this, &MainWidget2::slot_connectClicked);

    m_searchDeviceAndIsOnlineTimer = new QTimer(this);
    m_searchDeviceAndIsOnlineTimer->setObjectName(QStringLiteral("searchDeviceTimer"));
    connect(m_searchDeviceAndIsOnlineTimer, &QTimer::timeout, this, &MainWidget2::slot_searchDevice);
    // A started timer first fires after a full interval, so the first search does not run during
    // construction.
    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalDisconnectedMs);
}

// Deals the visible system tool panels out over the rows, two to a row, in the order of the list.
// The fifteen panels fill at most the eight rows given here (index 14 / 2 = 7); with more than
// sixteen visible panels rows.at() would run past the end.
void MainWidget2::layoutSystemToolRows()
{
    const QList<QWidget *> panels = {
        ui->widgetWifiSettings, ui->widgetFactoryZeroPreparation, ui->widgetPowerOffPointParams, ui->widgetParameterRecovery,
        ui->widgetSystemDNS,    ui->widgetSystemLogExport,        ui->widgetSystemOverTurn,      ui->widgetSystemIpRepair,
        ui->widgetSystemMAC,    ui->widgetSystemFileCheck,        ui->widgetSystemSynTime,       ui->widgetSystemSN,
        ui->widgetSpecialSN,    ui->widgetSystemLaserCab,         ui->widgetRecoveryFactory};
    const QList<QHBoxLayout *> rows = {ui->horizontalLayout_29, ui->horizontalLayout_6,  ui->horizontalLayout_7,
                                       ui->horizontalLayout_9,  ui->horizontalLayout_10, ui->horizontalLayout_11,
                                       ui->horizontalLayout_19, ui->horizontalLayoutWifiLast};
    // Empties the rows the form has filled. Deleting a layout item leaves its widget alive, so the
    // panels can be added again below.
    for (QHBoxLayout *row : rows)
        while (QLayoutItem *item = row->takeAt(0))
            delete item;
    int k = 0;
    for (QWidget *panel : panels) {
        // isHidden() tells whether the panel itself was hidden. isVisible() would be false for
        // every panel here, as the window is not on screen yet. A skipped panel does not advance
        // k, so no gap is left.
        if (panel->isHidden())
            continue;
        // Two panels share a row: k = 0 and 1 go to row 0, k = 2 and 3 to row 1. The odd one gets
        // the spacing before it.
        QHBoxLayout *row = rows.at(k / 2);
        if (k % 2 == 1)
            row->addSpacing(40);
        row->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
        ++k;
    }
    for (QHBoxLayout *row : rows)
        row->addStretch();
}

void MainWidget2::setDiyPos()
{
    // Centred in the screen's available area and wholly inside it: on a screen smaller than the
    // window the window shrinks to the area, so that its title bar (close, language, About)
    // and its edges stay reachable.
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the window's own size at the origin serves as the area, so nothing shrinks
    // and the window moves to (0, 0).
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    const QSize fitting = size().boundedTo(area.size());
    if (fitting != size())
        setFixedSize(fitting);
    // Half of the free space goes on each side: a 1280x800 window in a 1920x1040 area at (0, 0)
    // lands at (320, 120). The area's own origin is added so that a panel at the top or left edge
    // of the screen is respected.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

// Compares physical pixels, hence the multiplication by the pixel ratio. A logical 1280x720 at
// ratio 1.5 is 1920x1080 and passes; 1366x768 at ratio 1 fails on the height. Being too small in
// one direction is enough.
bool MainWidget2::isLowResolution(const QSize &logicalSize, qreal devicePixelRatio)
{
    const long width = std::lround(logicalSize.width() * devicePixelRatio);
    const long height = std::lround(logicalSize.height() * devicePixelRatio);
    LOG_DEBUG() << "screen resolution width=" << width << ",height=" << height;
    return width < 1280 || height < 960;
}

void MainWidget2::firstEventLoopTurn()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && isLowResolution(screen->geometry().size(), screen->devicePixelRatio())) {
        auto *box = new DlgMsgBox(this);
        box->setObjectName(QStringLiteral("dlgLowResolution"));
        box->setTitle(tr("屏幕分辨率低"), DlgMsgBox::warn);
        box->setText(tr("当前屏幕分辨率低于推荐最低分辨率（1280×960），界面可能显示不完整或出现遮挡，建议调整屏幕分辨率后使用。"), true);
        box->setOk(tr("继续"), true);
        box->setCancel(tr("退出"), true);
        // Escape puts the notice away, as it does any notice; only 退出 quits.
        box->setEscapeButton(QMessageBox::Ok);
        // On a small screen the downloads wait for this answer, so choosing to quit starts none of
        // them.
        connect(box, &DlgMsgBox::clickedOk, this, &MainWidget2::startStartupDownloads);
        connect(box, &DlgMsgBox::clickedCancel, this, []() { QCoreApplication::quit(); });
        box->show();
        return;
    }
    startStartupDownloads();
}

// Starts five downloads without waiting for any of them; each reports to its own finish slot.
void MainWidget2::startStartupDownloads()
{
    LOG_DEBUG() << "start-up downloads";
    // Takes the member pointer by reference, so a tool is created and connected on first use and
    // stored in the member. A later call reuses it, which keeps its finish slot from being
    // connected twice.
    const auto downloader = [this](DownloadTool *&tool, void (MainWidget2::*done)(bool)) {
        if (!tool) {
            tool = StartupMaterial::makeDownloader(this);
            connect(tool, &DownloadTool::sigDownloadFinished, this, done);
        }
        return tool;
    };
    downloader(m_softwareDownload, &MainWidget2::slot_downloadedSoftwareTime)
        ->startDownloadFile(g_strHttpVelmoPrefix + QStringLiteral("/softWareInfo.ini"), StartupMaterial::downloadedClientInfo());
    downloader(m_upgradeAllVersionIniDownload, &MainWidget2::slot_downloadAllVersionIniFinished)
        ->startDownload(g_strHttpVelmoPrefix + QLatin1Char('/') + g_strAllVersion, PackageStore::upgradeFilesDir());
    // Saved under an added ".down" ending, so the transfer does not overwrite the configuration
    // file in use.
    downloader(m_updateConfigJsonDownload, &MainWidget2::slot_downloadUpdateConfigJsonFinished)
        ->startDownloadFile(getUpdateConfigJsonFileUrl(), getUpdateConfigJsonFile() + QStringLiteral(".down"));
    // Set before the transfer starts, so the flag already holds however soon the finish signal
    // comes.
    m_servoTemplatesArriving = true;
    downloader(m_downloadServoJointTable, &MainWidget2::slot_downloadServoJointTableFinished)
        ->startDownloadFile(getServoTemplateJointFileUrl(), getServoTemplateJointFileZIP());
    downloader(m_downloadControllerScript, &MainWidget2::slot_downloadControllerScriptFinished)
        ->startDownloadFile(getControllerScriptFileUrl(), getControllerScriptFileZIP());
}

// Leaves without any question; closeEvent() and closeAsked() decide beforehand whether to ask. The
// Lua script is stopped before the event loop is told to end.
void MainWidget2::slot_closeWindow()
{
    m_upgradeVersion.clear();
    m_upgradeParentVersion.clear();
    CLuaApi::getInstance()->stopLua();
    QCoreApplication::quit();
}

void MainWidget2::closeEvent(QCloseEvent *event)
{
    // While an upgrade runs, the close request is refused and the question is shown instead. A
    // confirmed answer goes straight to slot_closeWindow(), so the question is not asked a second
    // time.
    if (runShown() == RunShown::GoesOn) {
        event->ignore();
        closeAsked();
        return;
    }
    slot_closeWindow();
    event->accept();
}

void MainWidget2::closeAsked()
{
    if (runShown() == RunShown::GoesOn)
        askBeforeLeavingRun(false, [this] { slot_closeWindow(); });
    else
        slot_closeWindow();
}

// Sorts the state into three: an upgrade that is going on, one whose window, watch or timers are
// still there, and none. Only the first makes closing ask a question. The stronger state is tested
// first, because a running upgrade would usually meet the second test too. Windows and timers not
// created yet count as inactive.
MainWidget2::RunShown MainWidget2::runShown() const
{
    const auto *oneKey = static_cast<const Upgrade2Widget *>(m_upgrade2Widget);
    const auto *single = static_cast<const WidgetSingleUpgrading *>(m_widgetSingleUpgrading);
    if ((oneKey && oneKey->isRunGoingOn()) || (single && single->isUpgrading()))
        return RunShown::GoesOn;
    const auto active = [](const QTimer *t) { return t && t->isActive(); };
    // isHidden() looks at the widget's own state, so the result does not change when one of its
    // parents is hidden.
    const auto shown = [](const QWidget *w) { return w && !w->isHidden(); };
    if (m_oneKeyWatched || m_singleWatched || active(m_upgradeProgressTimer) || active(m_singleUpgradeTimer)
        || active(m_oneKeyRetryTimer) || shown(m_upgrade2Widget) || shown(m_widgetSingleUpgrading))
        return RunShown::Shown;
    return RunShown::None;
}

// Lets the close and connect buttons work although a run's window lies over them. Mouse events
// that the covering window ignores travel up to the main window, where the button is found by its
// position. Returns true when the event has been used up, so that mousePressEvent() does not start
// a drag.
bool MainWidget2::titleButtonUnderRun(QMouseEvent *event)
{
    // Only where a run's window is what the click met: another box over it keeps its clicks.
    const QPoint at = event->localPos().toPoint();
    QWidget *top = childAt(at);
    const auto under = [top](QWidget *run) { return run && top && (top == run || run->isAncestorOf(top)); };
    QWidget *button = nullptr;
    if (under(m_upgrade2Widget) || under(m_widgetSingleUpgrading)) {
        for (QPushButton *b : {ui->btnClose, ui->btnConnect}) {
            // A covered button still counts as visible in Qt, so this test rules out only buttons
            // that are really hidden. The position is mapped into the button's own coordinates
            // first.
            if (b->isVisible() && b->isEnabled() && b->rect().contains(b->mapFrom(this, at)))
                button = b;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // Only a left press is remembered, yet a press with another mouse button on the same spot
        // is used up as well and starts no drag.
        m_titleButtonPressed = event->button() == Qt::LeftButton ? button : nullptr;
        return button != nullptr;
    }
    // A click counts only if press and release meet the same button, so sliding off before the
    // release cancels it, as with an ordinary button.
    const bool clicked = button && button == m_titleButtonPressed && event->button() == Qt::LeftButton;
    m_titleButtonPressed = nullptr;
    if (!clicked)
        return false;
    LOG_INFO() << button->objectName() << " clicked under the run's window";
    if (button == ui->btnClose)
        closeAsked();
    else
        slot_connectClicked();
    return true;
}

void MainWidget2::askBeforeLeavingRun(bool disconnecting, const std::function<void()> &leave)
{
    // One question at a time.
    for (DlgMsgBox *shown : findChildren<DlgMsgBox *>(QStringLiteral("dlgRunGoesOn"), Qt::FindDirectChildrenOnly)) {
        // Boxes already closed may still be children of the window and are passed over. If a
        // question is on screen it is brought forward and the new request is dropped, even when
        // the open one asks about the other action.
        if (shown->isVisible()) {
            shown->raise();
            return;
        }
    }
    auto *box = new DlgMsgBox(this);
    box->setObjectName(QStringLiteral("dlgRunGoesOn"));
    box->setTitle(tr("升级正在进行"), DlgMsgBox::warn);
    box->setText(disconnecting ? tr("控制器会继续进行已开始的升级直到结束，但断开连接后本软件不再显示升级的进度和结果。确定要断开连接吗？")
                               : tr("控制器会继续进行已开始的升级直到结束，但关闭后本软件不再显示升级的进度和结果。确定要关闭吗？"),
                 true);
    box->setOk(disconnecting ? tr("断开连接") : tr("关闭"), true);
    box->setCancel(tr("取消"), true);
    // Leaving loses the run's view: Enter and Escape keep it.
    box->setDefaultButton(QMessageBox::Cancel);
    // Once the box has closed.
    connect(box, &DlgMsgBox::clickedOk, this, [this, leave] { QTimer::singleShot(0, this, leave); });
    box->raise();
    box->show();
}

void MainWidget2::slot_miniWindow() { showMinimized(); }

void MainWidget2::slot_maxWindow(bool ok)
{
    if (ok) {
        showMaximized();
        ui->btnMax->setStyleSheet(
            QStringLiteral("QPushButton{border-image: url(:/image/images2/icon_main_max_after.png);color: gray;}"));
    } else {
        showNormal();
        ui->btnMax->setStyleSheet(QStringLiteral("image: url(:/image/images2/icon_main_max.png);border:none;"));
    }
}

void MainWidget2::slot_backToUpgrade() { ui->stackedWidget->setCurrentIndex(0); }

void MainWidget2::slot_btnAboutMe()
{
    // The page is created on first use and kept. Its place is set at every opening, directly below
    // the title bar, so the window's own buttons stay reachable.
    if (!m_pFormAbout) {
        m_pFormAbout = new FormAbout(this);
        connect(m_pFormAbout, &FormAbout::emitLogExport, this, &MainWidget2::slot_btnLogExport);
    }
    const int top = ui->titleWidget->height();
    m_pFormAbout->setGeometry(0, top, width(), height() - top);
    m_pFormAbout->raise();
    m_pFormAbout->show();
}

void MainWidget2::sleep(int milliseconds) { PublicSleep(milliseconds); }

void MainWidget2::mousePressEvent(QMouseEvent *event)
{
    // Has to come first: a press on a covered title button would otherwise begin to move the
    // window.
    if (titleButtonUnderRun(event))
        return;
    const QPoint at = event->localPos().toPoint();
    if (event->button() == Qt::LeftButton && at.x() <= width() - 1 && at.y() <= height() - 1 && at.x() >= 0
        && at.y() >= 0) {
        setCursor(Qt::ClosedHandCursor);
        mouse_press = true;
    }
    // Keeps the distance from the window's corner to the cursor. A press at (500, 300) with the
    // window at (400, 250) stores (100, 50), and mouseMoveEvent() subtracts it.
    move_point = event->screenPos().toPoint() - pos();
}

void MainWidget2::mouseMoveEvent(QMouseEvent *event)
{
    if (!mouse_press)
        return;
    const QPoint target = event->screenPos().toPoint() - move_point;
    // With the offset (100, 50), a cursor at (520, 330) gives the target (420, 280) and the window
    // moves. A target within 7 pixels of zero in either direction, such as (5, 200), is skipped
    // and the window stays where the last move left it.
    if (qAbs(target.x()) >= 8 && qAbs(target.y()) >= 8)
        move(target);
}

void MainWidget2::mouseReleaseEvent(QMouseEvent *event)
{
    // The drag ends with every release, before the title buttons are looked at, because a click on
    // one may bring up a question box.
    mouse_press = false;
    setCursor(Qt::ArrowCursor);
    titleButtonUnderRun(event);
    // The script console gesture is watched by the LuaConsoleOpener on this window.
}

// Returns as soon as the box is shown, without waiting for the user, so callers carry on at once.
void MainWidget2::showWarn(const QString &text)
{
    auto *box = new MessageWidget(this);
    box->setMessage(QStringLiteral("warn"), text);
    box->show();
}
