// The main window's system-tool page: its set-up and wiring, the check indicators, the checks
// and repairs that PraxaServer carries out, the MAC pool, the file check, the network-card view
// and the fault diagnosis.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CommonData.h"
#include "ControllerClock.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "FormMacDetail.h"
#include "MacAddressPool.h"
#include "VelmoProtocol.h"
#include "WidgetFirmwareCheckItem.h"
#include "WidgetSystemFileCheckTip.h"
#include "WidgetSystemToolTip.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QStyle>

namespace {

// Compared with the service's answer to both checks and repairs; any other text counts as a
// failure.
const char kSuccess[] = "success";
// The file check's answer when the service has no list of files for the control version.
const char kNoFileList[] = "no list of files for this control version";
// The colour hangs on the dynamic property "state", which setSystemToolIndicator sets to one of
// these two values.
const char kIndicatorStyle[] =
    "QLabel[state='ok'] {border:none;color: #3EB72A;text-align:right;font-size: 20px;border:none;}"
    "QLabel[state='fail'] {border:none;color: #CE4949;text-align:right;font-size: 20px;border:none;}";
const char kNoAnswer[] = QT_TRANSLATE_NOOP("MainWidget2", "连接控制器服务失败，请断开重连");
// The row titles also serve as keys: slot_firmwareCheckRepair compares the title it receives with
// this one to choose the repair.
const char kDnsTheme[] = "DNS";
const char kMacTheme[] = "Mac地址";

// Used for the messages only; the pool itself is reached through m_macAddressSetting.
const char kMacPoolFile[] = "config/macAddress.ini";

// Why the MAC pool handed out nothing.
QString macPoolCause(MacAddressPool::Failure failure)
{
    // The cases only mark their texts for translation; the lookup and the file name for %1 follow
    // in one place after the switch.
    const char *text = nullptr;
    switch (failure) {
    case MacAddressPool::NoPool:
        text = QT_TRANSLATE_NOOP("MainWidget2", "MAC地址池文件中没有地址池：%1");
        break;
    case MacAddressPool::NotAPoolValue:
        text = QT_TRANSLATE_NOOP("MainWidget2", "MAC地址池的当前值无效：%1");
        break;
    case MacAddressPool::UsedUp:
        text = QT_TRANSLATE_NOOP("MainWidget2", "MAC地址池已用完：%1");
        break;
    case MacAddressPool::NotWritten:
        text = QT_TRANSLATE_NOOP("MainWidget2", "MAC地址池文件无法写入：%1");
        break;
    case MacAddressPool::NoFailure:
        return QString();
    }
    return QCoreApplication::translate("MainWidget2", text).arg(QLatin1String(kMacPoolFile));
}

// Sent along with the dns, configparam, overTurn and defaultIp repairs; the mac and synTime
// repairs leave that field empty.
QString controlVersion() { return CommonData::getCurrentSettingsVersion().control; }

// The MAC of the first card named exactly "eth2", else of the first card; empty without cards.
QString controllerMac(const QList<QPair<QString, QString>> &cards)
{
    // An "eth2" without an address is passed over: from eth0 = "A" and eth2 = "" the result is
    // "A".
    for (const auto &card : cards)
        if (card.first == QLatin1String("eth2") && !card.second.isEmpty())
            return card.second;
    return cards.isEmpty() ? QString() : cards.first().second;
}

} // namespace

// A check that got no reply at all says so in a message (the indicator alone would blame the
// controller's setting).
void MainWidget2::reportUnanswered(bool ok, const QString &failure, bool showMessage, bool *answered)
{
    // A failed check with a failure text did reach the service; failed with an empty text means no
    // reply. The caller's flag is set even if no message is wanted, so that the diagnosis can join
    // two checks into one message. A null pointer is accepted.
    const bool reached = ok || !failure.isEmpty();
    if (answered)
        *answered = reached;
    if (showMessage && !reached)
        showWarn(tr(kNoAnswer));
}

// The cast relies on initSystemToolWidget having stored an object of exactly this class, so that
// function must run before any check or repair uses the popup.
WidgetSystemToolTip *MainWidget2::systemToolTip() const { return static_cast<WidgetSystemToolTip *>(m_widgetSystemToolTip); }

// To be called once: a second call would connect each button again, and one click would then start
// its action twice.
void MainWidget2::initSystemToolWidget()
{
    // Created first, because the wiring below connects to its signal and the actions behind the
    // buttons report through it.
    auto *tip = new WidgetSystemToolTip(this);
    tip->hide();
    m_widgetSystemToolTip = tip;
    for (QLabel *indicator : {ui->labelMACStatus, ui->labelDNSStatus}) {
        indicator->setStyleSheet(QString::fromLatin1(kIndicatorStyle));
        indicator->hide();
    }
    // The card's MAC address stays whole; the row's description wraps instead.
    ui->labelMACName->setStyleSheet(QStringLiteral("border: none;color: rgb(0,200,0);text-align: right;font-size: 16px;"));
    // Minimum makes the text's own width the lower limit, so the layout cannot squeeze the
    // address.
    ui->labelMACName->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    ui->label_54->setWordWrap(true);
    ui->label_54->setMaximumHeight(40);

    connect(ui->btnWifiSettings, &QPushButton::clicked, this, &MainWidget2::systemToolWifiSettings);
    connect(ui->btnPowerOffPointParamsImport, &QPushButton::clicked, this, &MainWidget2::slot_btnPowerOffPointParamsImport);
    connect(ui->btnPowerOffPointParamsExport, &QPushButton::clicked, this, &MainWidget2::slot_btnPowerOffPointParamsExport);
    connect(ui->btnParameterRecovery, &QPushButton::clicked, this, &MainWidget2::systemToolConfigParamRepair);
    // A click asks for messages with true; slot_startDiagnose calls the same check with false and
    // reports for both checks together.
    connect(ui->btnDNSDetect, &QPushButton::clicked, this, [this]() { systemToolDnsCheck(true); });
    connect(ui->btnMACDetect, &QPushButton::clicked, this, [this]() { systemToolMacCheck(true); });
    connect(ui->btnSystemMacView, &QPushButton::clicked, this, &MainWidget2::slot_btnSystemMacView);
    connect(ui->btnSystemSynTime, &QPushButton::clicked, this, &MainWidget2::systemToolSyncTime);
    connect(ui->btnSystemFileCheck, &QPushButton::clicked, this, &MainWidget2::systemToolFileCheck);
    connect(ui->btnSystemLaserCab, &QPushButton::clicked, this, &MainWidget2::slot_btnSystemLaserCab);
    connect(tip, &WidgetSystemToolTip::signal_widgetSystemToolWifiIpRevovery, this, &MainWidget2::systemToolDefaultIpRepair);
    connect(ui->btnSystemDNSRepair, &QPushButton::clicked, this, [this]() { systemToolDnsRepair(); });
    connect(ui->btnSystemMacRepair, &QPushButton::clicked, this, [this]() { systemToolMacRepair(); });
    connect(ui->btnSystemOverTurnRepair, &QPushButton::clicked, this, &MainWidget2::systemToolOverTurnRepair);
    // Only the confirmation: nothing is sent before "IP恢复".
    connect(ui->btnSystemDefaultIpRepair, &QPushButton::clicked, this, [this]() { showSystemToolTip(3); });
    connect(ui->btnSystemLogExport, &QPushButton::clicked, this, &MainWidget2::slot_btnSystemLogExport);
    connect(ui->btnDownloadRecovery, &QPushButton::clicked, this, &MainWidget2::slot_DownloadRecovery);
    connect(ui->btnRecoveryFactory, &QPushButton::clicked, this, &MainWidget2::slot_RecoveryFactory);
    connect(ui->btnFactoryZeroPreparation, &QPushButton::clicked, this, &MainWidget2::slot_btnFactoryZeroPreparation);

    // The serial-number tools open behind the challenge lock.
    connect(ui->btnSystemSNWrite, &QPushButton::clicked, this, [this]() { openSerialNumberTool([this]() { slotSystemSNWrite(true); }); });
    connect(ui->btnSystemSNRepair, &QPushButton::clicked, this, [this]() { openSerialNumberTool([this]() { slotSystemSNRepair(); }); });
    // The same write tool with false: no use gate and no match test, but still behind the lock and
    // the write guard.
    connect(ui->btnSpecialSNWrite, &QPushButton::clicked, this, [this]() { openSerialNumberTool([this]() { slotSystemSNWrite(false); }); });
}

// Opens the one shared popup with its first status; the flow later replaces it through
// setRepairStatus. The size is set at each opening because the window may have been resized since
// the last one.
void MainWidget2::showSystemToolTip(int status)
{
    WidgetSystemToolTip *tip = systemToolTip();
    tip->setGeometry(0, 0, width(), height());
    tip->show();
    tip->setRepairStatus(status);
}

// The cause is kept as the label's tooltip on a failure and cleared on success, so callers may
// pass it in both cases.
void MainWidget2::setSystemToolIndicator(QLabel *label, QPushButton *detect, bool ok, bool show, const QString &cause)
{
    label->setText(ok ? tr("正常") : tr("异常"));
    label->setToolTip(ok ? QString() : cause);
    // Qt matches property selectors when a widget is polished. Without unpolish and polish around
    // the change, the label would keep the colour of its former state.
    label->style()->unpolish(label);
    label->setProperty("state", ok ? "ok" : "fail");
    label->style()->polish(label);
    // A check puts the label in the place of its button. A repair passes false: text and colour
    // change, but which of the two is visible stays as it was.
    if (show) {
        label->show();
        detect->hide();
    }
}

// An empty failure text stands for no reply, so the user gets the connection message and not an
// empty cause.
QString MainWidget2::systemToolCause(const QString &failure) const
{
    return failure.isEmpty() ? tr(kNoAnswer) : failure;
}

// Fields that an operation does not use are passed empty: mac sends only the address, synTime only
// date and time. The cause is written on failure alone and its pointer must not be null; on
// success the caller's string stays as it was.
bool MainWidget2::sendSystemToolRepair(const QString &operation, const QString &macAddress, const QString &date,
                                       const QString &time, const QString &control, QString *cause)
{
    QString failure;
    const QString result =
        m_httpProtocol->postFaultRepair(g_strCurrentIP, operation, macAddress, date, time, control, &failure);
    LOG_DEBUG() << "repair " << operation << ": " << result;
    if (result == QLatin1String(kSuccess))
        return true;
    *cause = systemToolCause(failure);
    LOG_WARN() << "repair " << operation << " failed: " << *cause;
    return false;
}

// True means refused. The name only has to contain the type's text, so longer variants of it are
// refused as well. The check and the repair share this test so that they agree.
bool MainWidget2::systemToolDnsRefused(bool showMessage)
{
    if (!CommonData::getStrPropertiesCabinetType().name.contains(g_strPropertiesCabinetTypeOrvikJet6))
        return false;
    if (showMessage)
        showWarn(tr("该机型暂未开放此功能"));
    return true;
}

// Returns 1 for passed, -1 for failed and 0 when the check is not offered for this cabinet. With 0
// nothing is sent and *answered is not touched, so the caller must give it a start value.
int MainWidget2::systemToolDnsCheck(bool showMessages, bool *answered)
{
    if (systemToolDnsRefused(showMessages))
        return 0;
    QString failure;
    const bool ok =
        m_httpProtocol->postFaultCheck(g_strCurrentIP, QStringLiteral("dns"), &failure).result == QLatin1String(kSuccess);
    setSystemToolIndicator(ui->labelDNSStatus, ui->btnDNSDetect, ok, true, systemToolCause(failure));
    reportUnanswered(ok, failure, showMessages, answered);
    return ok ? 1 : -1;
}

// Both refusals come before the popup opens, so it does not start on a repair that will not run.
bool MainWidget2::systemToolDnsRepair()
{
    if (systemToolDnsRefused(true) || !m_writeGuard->allows())
        return false;
    showSystemToolTip(1);
    QString cause;
    const bool ok = sendSystemToolRepair(QStringLiteral("dns"), QString(), QString(), QString(), controlVersion(), &cause);
    systemToolTip()->setRepairStatus(ok ? 21 : -1, cause);
    // The repair's success is taken as the new state; no second check is sent.
    if (ok)
        setSystemToolIndicator(ui->labelDNSStatus, ui->btnDNSDetect, true, false);
    return ok;
}

// The old cards and the shown address are cleared before the request, so a failed check cannot
// leave an earlier controller's data on the page. Returns 1 or -1; unlike the DNS check it has no
// 0.
int MainWidget2::systemToolMacCheck(bool showMessages, bool *answered)
{
    m_allNetworkCardInfo.clear();
    ui->labelMACName->setText(QString());
    QString failure;
    const bool ok =
        m_httpProtocol->postFaultCheck(g_strCurrentIP, QStringLiteral("mac"), &failure).result == QLatin1String(kSuccess);
    setSystemToolIndicator(ui->labelMACStatus, ui->btnMACDetect, ok, true, systemToolCause(failure));
    reportUnanswered(ok, failure, showMessages, answered);
    if (ok) {
        // The cards are asked for only after a passed check. If that list comes back empty, the
        // check still counts as passed, and only the address and the view button are hidden.
        m_allNetworkCardInfo = m_httpProtocol->getNetworkCardMac(g_strCurrentIP);
        ui->labelMACName->setText(controllerMac(m_allNetworkCardInfo));
    }
    const bool cards = !m_allNetworkCardInfo.isEmpty();
    ui->labelMACName->setVisible(cards);
    ui->btnSystemMacView->setVisible(cards);
    return ok ? 1 : -1;
}

// Draws on the same pool as systemToolMacRepair, but gives the caller no reason when nothing
// comes.
QString MainWidget2::getCurrentUseAddress() { return MacAddressPool::takeNext(m_macAddressSetting); }

bool MainWidget2::systemToolMacRepair()
{
    // Asked before an address of the pool is handed out.
    if (!m_writeGuard->allows())
        return false;
    showSystemToolTip(1);
    // The returned value decides whether to go on; the failure only supplies the words for the
    // popup. The popup is already running, so each exit below has to give it a final status.
    MacAddressPool::Failure poolFailure = MacAddressPool::NoFailure;
    const QString value = MacAddressPool::takeNext(m_macAddressSetting, &poolFailure);
    if (!MacAddressPool::isPoolValue(value)) {
        LOG_WARN() << "no MAC address left to hand out";
        systemToolTip()->setRepairStatus(-1, macPoolCause(poolFailure));
        return false;
    }
    QString cause;
    // The pool's own form of the address is sent, and poolMacAddress makes the form shown to the
    // user. If the send fails, the next attempt asks the pool again.
    if (!sendSystemToolRepair(QStringLiteral("mac"), value, QString(), QString(), QString(), &cause)) {
        systemToolTip()->setRepairStatus(-1, cause);
        return false;
    }
    // The controller takes the new address at its next start: show the one sent.
    systemToolTip()->setMacAddress(VelmoProtocol::poolMacAddress(value));
    // This repair has its own success code; the DNS and overTurn repairs end with 21.
    systemToolTip()->setRepairStatus(22);
    setSystemToolIndicator(ui->labelMACStatus, ui->btnMACDetect, true, false);
    return true;
}

void MainWidget2::systemToolFileCheck()
{
    // The request lets events run while it waits, so the user can close the popup in the meantime.
    // The guarded pointer then turns null, and the answer is dropped instead of being written to a
    // deleted widget.
    QPointer<WidgetSystemFileCheckTip> popup = new WidgetSystemFileCheckTip(this);
    popup->setGeometry(0, 0, width(), height());
    popup->setMessage(FileCheck_DOING);
    popup->show();
    QString failure;
    const VelmoType::StructFaultCheck check = m_httpProtocol->postFaultCheck(g_strCurrentIP, QStringLiteral("files"), &failure);
    if (!popup)
        return;
    // The known answers are tested before the list of missing files. An unknown answer with
    // missing files shows the list; without any, it shows the service's text or the connection
    // message.
    if (check.result == QLatin1String(kSuccess))
        popup->setMessage(FileCheck_SUCCESS);
    else if (check.result == QLatin1String(VelmoProtocol::kFaultCheckNotSupported))
        popup->setMessage(FileCheck_VEVRSION_FAIL);
    else if (check.result == QLatin1String(kNoFileList))
        popup->setMessage(WidgetSystemFileCheckTip::kNoFileList);
    else if (!check.missFiles.isEmpty())
        popup->setMessage(FileCheck_FAIL, check.missFiles);
    else
        popup->setMessage(FileCheck_FAIL, check.missFiles, systemToolCause(failure));
}

void MainWidget2::systemToolConfigParamRepair()
{
    if (!m_writeGuard->allows())
        return;
    // This repair has its own codes: 33 while running, then 25 or 52.
    showSystemToolTip(33);
    QString cause;
    const bool ok =
        sendSystemToolRepair(QStringLiteral("configparam"), QString(), QString(), QString(), controlVersion(), &cause);
    systemToolTip()->setRepairStatus(ok ? 25 : 52, cause);
}

void MainWidget2::systemToolOverTurnRepair()
{
    if (!m_writeGuard->allows())
        return;
    showSystemToolTip(1);
    QString cause;
    const bool ok =
        sendSystemToolRepair(QStringLiteral("overTurn"), QString(), QString(), QString(), controlVersion(), &cause);
    systemToolTip()->setRepairStatus(ok ? 21 : -1, cause);
}

// Second half of the IP repair: the button only opens the popup with status 3, and the popup's
// confirmation signal leads here. The popup is therefore already open and only its status changes,
// to 4 on success.
void MainWidget2::systemToolDefaultIpRepair()
{
    sleep(500);
    // The popup already runs: the refusal is its failure.
    const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::Write);
    if (!refusal.isEmpty()) {
        systemToolTip()->setRepairStatus(-1, refusal);
        return;
    }
    QString cause;
    const bool ok =
        sendSystemToolRepair(QStringLiteral("defaultIp"), QString(), QString(), QString(), controlVersion(), &cause);
    systemToolTip()->setRepairStatus(ok ? 4 : -1, cause);
}

void MainWidget2::systemToolSyncTime()
{
    // Asked first: the time sent is read at the send, not before the service's answer.
    if (!m_writeGuard->allows())
        return;
    // The controller's clock runs in the zone the service sets, not in the PC's.
    const ControllerClock::Fields now = ControllerClock::now();
    LOG_DEBUG() << "btnSystemSynTime date " << now.date;
    LOG_DEBUG() << "btnSystemSynTime time" << now.time;
    showSystemToolTip(1);
    QString cause;
    // The controller gets the date and time as two separate fields taken from the one reading
    // above, so they cannot fall on different sides of midnight.
    const bool ok = sendSystemToolRepair(QStringLiteral("synTime"), QString(), now.date, now.time, QString(), &cause);
    systemToolTip()->setRepairStatus(ok ? 2 : -1, cause);
}

// Shows the cards of the last MAC check without a new request. That check shows the button only
// when there are cards.
void MainWidget2::slot_btnSystemMacView()
{
    auto *view = new FormMacDetail(this, m_allNetworkCardInfo);
    view->show();
}

// ---------------------------------------------------------------- fault diagnosis
void MainWidget2::initFirmwareCheckWidget()
{
    // The rows go into the list with the first diagnosis; until then the list holds their widgets.
    m_item0 = new QListWidgetItem;
    // The list is the parent of the three row widgets from the start, while the items stay outside
    // it until slot_startDiagnose adds them.
    m_firmwareCheckItem0 = new WidgetFirmwareCheckItem(ui->listWidgetFirmwareCheck);
    m_firmwareCheckItem0->setBigFont();
    m_item0->setSizeHint(QSize(100, 80));
    m_itemDns = new QListWidgetItem;
    m_firmwareCheckItemDns = new WidgetFirmwareCheckItem(ui->listWidgetFirmwareCheck);
    m_itemDns->setSizeHint(QSize(100, 50));
    m_itemMacAddress = new QListWidgetItem;
    m_firmwareCheckItemMacAddress = new WidgetFirmwareCheckItem(ui->listWidgetFirmwareCheck);
    m_itemMacAddress->setSizeHint(QSize(100, 50));
    for (QWidget *row : {m_firmwareCheckItem0, m_firmwareCheckItemDns, m_firmwareCheckItemMacAddress})
        row->hide();
    // Only the two check rows offer a repair; the heading row has none to connect.
    for (WidgetFirmwareCheckItem *row : {m_firmwareCheckItemDns, m_firmwareCheckItemMacAddress})
        connect(row, &WidgetFirmwareCheckItem::signal_firmwareCheckRepair, this, &MainWidget2::slot_firmwareCheckRepair);
    m_firmwareCheckItem0->setTheme(QStringLiteral("诊断"));
    m_firmwareCheckItemDns->setTheme(QString::fromUtf8(kDnsTheme));
    m_firmwareCheckItemMacAddress->setTheme(QString::fromUtf8(kMacTheme));
    ui->btnRestartDiagnose->hide();
    ui->btnAllRepair->hide();
    connect(ui->btnAllRepair, &QPushButton::clicked, this, &MainWidget2::slot_allRepair);
}

void MainWidget2::slot_startDiagnose()
{
    // The checks wait for their replies while events run: one diagnosis at a time.
    if (m_bDiagnosing)
        return;
    // Set before the first request and reset on the last line. The code between has no return; an
    // early one added there would block each later diagnosis unless it reset the flag.
    m_bDiagnosing = true;
    ui->btnDiagnose->hide();
    ui->btnAllRepair->hide();
    const QList<QPair<QListWidgetItem *, WidgetFirmwareCheckItem *>> rows = {
        {m_item0, m_firmwareCheckItem0}, {m_itemDns, m_firmwareCheckItemDns}, {m_itemMacAddress, m_firmwareCheckItemMacAddress}};
    for (const auto &row : rows) {
        // row() is negative for an item that is not in the list, so a repeated diagnosis does not
        // add the rows twice. The item must be added before its widget, since the list can only
        // place a widget on an item it holds.
        if (ui->listWidgetFirmwareCheck->row(row.first) < 0) {
            ui->listWidgetFirmwareCheck->addItem(row.first);
            ui->listWidgetFirmwareCheck->setItemWidget(row.first, row.second);
            row.second->show();
        }
    }
    m_firmwareCheckItem0->setMainThemeStatus(1);
    for (WidgetFirmwareCheckItem *row : {m_firmwareCheckItemDns, m_firmwareCheckItemMacAddress}) {
        // The label's codes drive the repairs later: 0 nothing to do, 10 a repair is due, 1 repair
        // running, 2 repaired, -1 repair failed.
        row->setLabelStatus(0);
        row->setThemeStatus(1);
    }

    // Maps a check's result to the row: 1 becomes theme status 2, 0 and -1 pass unchanged. A
    // failure also sets the label to 10, which slot_allRepair looks for.
    const auto show = [](WidgetFirmwareCheckItem *row, int outcome) {
        // 0: the check is not offered for this controller; the row keeps its subject.
        row->setThemeStatus(outcome > 0 ? 2 : outcome);
        if (outcome < 0)
            row->setLabelStatus(10);
    };
    // Start as answered because a DNS check that is not offered leaves its flag untouched; with
    // false the user would be told of a lost connection.
    bool dnsAnswered = true;
    bool macAnswered = true;
    const int dns = systemToolDnsCheck(false, &dnsAnswered);
    show(m_firmwareCheckItemDns, dns);
    const int mac = systemToolMacCheck(false, &macAnswered);
    show(m_firmwareCheckItemMacAddress, mac);
    // One message for both checks.
    if (!dnsAnswered || !macAnswered)
        showWarn(tr(kNoAnswer));
    // A check that is not offered does not count as a fault: dns 0 with mac 1 keeps the button
    // hidden, dns 0 with mac -1 shows it.
    ui->btnAllRepair->setVisible(dns < 0 || mac < 0);

    ui->btnRestartDiagnose->show();
    m_firmwareCheckItem0->setMainThemeStatus(2);
    m_bDiagnosing = false;
}

void MainWidget2::slot_firmwareCheckRepair(QString theme)
{
    // The row is found through sender(), so this works only as a slot of a row's signal; otherwise
    // it returns without a repair.
    auto *row = qobject_cast<WidgetFirmwareCheckItem *>(sender());
    if (!row)
        return;
    // Each title other than the DNS one leads to the MAC repair, so a third repairable row would
    // need a branch of its own here.
    const bool ok = theme == QLatin1String(kDnsTheme) ? systemToolDnsRepair() : systemToolMacRepair();
    row->setLabelStatus(ok ? 2 : -1);
    // A failed repair leaves -1 and not 10, so it no longer keeps the button visible. With DNS at
    // -1 and MAC at 10 the button stays; with DNS at 2 and MAC at -1 it goes until a new diagnosis
    // finds a fault.
    ui->btnAllRepair->setVisible(m_firmwareCheckItemDns->labelStatus() == 10
                                 || m_firmwareCheckItemMacAddress->labelStatus() == 10);
}

void MainWidget2::slot_allRepair()
{
    // Asked before the button is hidden and the rows change, so a refusal leaves the page as it
    // was. Each repair below asks the guard again for itself.
    if (!m_writeGuard->allows())
        return;
    ui->btnAllRepair->hide();
    for (WidgetFirmwareCheckItem *row : {m_firmwareCheckItemDns, m_firmwareCheckItemMacAddress}) {
        // Only rows whose check failed are repaired: with DNS at 0 and MAC at 10, just the MAC
        // repair is sent.
        if (row->labelStatus() != 10)
            continue;
        row->setLabelStatus(1);
        const bool ok = row == m_firmwareCheckItemDns ? systemToolDnsRepair() : systemToolMacRepair();
        // A failed DNS repair is recorded in its row and does not stop the MAC repair after it.
        row->setLabelStatus(ok ? 2 : -1);
    }
}
