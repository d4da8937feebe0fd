// The device search: every few seconds each candidate address is asked for the control
// service's connection state; answering addresses are listed in the device box. While a
// controller is connected only its address is watched, and when it stops answering the
// window goes back to its not-connected look.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "DeskLog.h"
#include "MainWindowSettings.h"
#include "ManualIpWidget.h"
#include "MyCheckBoxHeader.h"
#include "VelmoProtocol.h"

#include <QStandardItemModel>
#include <QTimer>

namespace {

const char kSearchPlaceholder[] = "SearchDevices";

bool isPlaceholder(const QComboBox *box, int index)
{
    return box->itemData(index).toString() == QLatin1String(kSearchPlaceholder);
}

} // namespace

void MainWidget2::searchDeviceDisable(bool disable)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->btnConnect), static_cast<QWidget *>(ui->btnDownload),
                       static_cast<QWidget *>(ui->btnImport), static_cast<QWidget *>(ui->btnMenu),
                       static_cast<QWidget *>(ui->btnUpgrade), static_cast<QWidget *>(ui->labelDeviceIcon)})
        w->setDisabled(disable);
}

void MainWidget2::slot_searchDevice()
{
    m_searchDeviceAndIsOnlineTimer->stop();
    // A newer cycle, a manual list, a connect or a disconnect ends this one while it waits: it
    // then changes nothing more and leaves the timer to them.
    const quint64 cycle = ++m_searchGeneration;
    int connectCount = 0;
    const QStringList candidates = m_ipList;
    for (const QString &ip : candidates) {
        if (!m_strCurrentIP.isEmpty() && m_strCurrentIP != ip)
            continue;
        const ConnectState state = m_httpProtocol->getConnectionState(ip);
        if (cycle != m_searchGeneration)
            return;
        if (state == connected || state == occupied) {
            ui->btnDownload->show();
            ui->btnImport->show();
            ui->labelDeviceIcon->setEnabled(true);
            ui->btnConnect->show();
            ui->btnConnect->setEnabled(true);
            ui->btnManuallyAdd->hide();
            ++connectCount;
            if (ui->boxDevice->count() > 0 && isPlaceholder(ui->boxDevice, 0)) {
                ui->boxDevice->clear();
                ui->boxDevice->addItem(ip);
            } else if (ui->boxDevice->findText(ip, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
                ui->boxDevice->addItem(ip);
            }
        } else {
            const int index = ui->boxDevice->findText(ip, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0)
                ui->boxDevice->removeItem(index);
        }
    }
    slot_isOnline();
    if (cycle != m_searchGeneration)
        return;
    if (connectCount > 0) {
        m_searchDeviceAndIsOnlineTimer->start();
        return;
    }
    searchReset();
}

// No candidate answered: back to the not-connected look, searching.
void MainWidget2::searchReset()
{
    const quint64 cycle = m_searchGeneration;
    // A connect still waiting for an answer of the lost controller ends here.
    ++m_connectGeneration;
    ui->labelTopControlType->hide();
    m_strCurrentIP = QString();
    textClear();
    LOG_DEBUG() << "  connectCount == 0  ======";
    const VelmoType::StructProtocolVersion service = m_httpProtocol->getProtocolVersion(g_strCurrentIP);
    if (cycle != m_searchGeneration)
        return;
    setStackedWidgetDisable(true, !service.toolVersion.isEmpty());
    ui->btnDownload->hide();
    ui->btnImport->hide();
    ui->btnUpgrade->hide();
    searchDeviceDisable(true);
    bool hasPlaceholder = false;
    for (int i = 0; i < ui->boxDevice->count() && !hasPlaceholder; ++i)
        hasPlaceholder = isPlaceholder(ui->boxDevice, i);
    if (!hasPlaceholder)
        ui->boxDevice->addItem(tr("搜索设备中..."), QString::fromLatin1(kSearchPlaceholder));
    ui->boxDevice->show();
    ui->btnManuallyAdd->show();
    ui->btnConnect->setProperty("isConnected", -1);
    ui->btnConnect->setText(tr("连接"));
    ui->labelPraxaServerVersion->setText(QStringLiteral("praxaserver: --"));
    g_isRestartServer = true;
    initFileRecoveryWidget();
    ui->btnConnect->hide();
    applyConnectLook();
    if (!ui->btnFirmwareUpgrade->isChecked())
        emit ui->btnFirmwareUpgrade->clicked(true);
    servoTableBackToPlain();
    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalDisconnectedMs);
    initSystemToolDectect();
}

// The servo table's value column back to plain text colour and every row unchecked.
void MainWidget2::servoTableBackToPlain()
{
    if (mServoParamsTableModel) {
        for (int row = 0; row < mServoParamsTableModel->rowCount(); ++row)
            if (QStandardItem *item = mServoParamsTableModel->item(row, colValue))
                item->setForeground(QColor(QStringLiteral("#2D3440")));
    }
    if (m_myCheckBoxHeader) {
        m_myCheckBoxHeader->setIsChecked(false);
        emit m_myCheckBoxHeader->checkBoxClicked(false);
    }
}

void MainWidget2::initRunWatch()
{
    m_runWatchTimer = new QTimer(this);
    m_runWatchTimer->setObjectName(QStringLiteral("runWatchTimer"));
    connect(m_runWatchTimer, &QTimer::timeout, this, &MainWidget2::runWatchTick);
    m_runWatchTimer->start(MainWindowSettings::kRunWatchIntervalMs);
}

void MainWidget2::runShownOf(const QString &kind)
{
    m_shownRunKind = kind;
    m_shownRunClock.restart();
}

// Asked only on a connected controller whose pages are open, and never while this desk shows a
// run: its own is polled already, a followed one too.
void MainWidget2::runWatchTick()
{
    if (m_runWatchBusy || ui->btnConnect->property("isConnected").toInt() != 2 || m_bIsStackedWidgetDisable)
        return;
    if (runShown() != RunShown::None) {
        m_shownRunClock.restart();
        return;
    }
    const quint64 generation = m_connectGeneration;
    m_runWatchBusy = true;
    const COptional<QString> status = m_httpProtocol->getToolStatus(g_strCurrentIP);
    m_runWatchBusy = false;
    if (connectEnded(generation) || !status || runShown() != RunShown::None)
        return;
    const QString &activity = status.value();
    if (activity == QLatin1String("idle")) {
        m_shownRunKind.clear();
        return;
    }
    // The end of the run this desk showed and closed a moment ago.
    if (activity == m_shownRunKind && m_shownRunClock.isValid() && m_shownRunClock.elapsed() < MainWindowSettings::kShownRunTailMs)
        return;
    m_shownRunKind.clear();
    LOG_INFO() << "the service on " << g_strCurrentIP << " runs an upgrade this desk did not start: " << activity;
    watchControllerRun(activity);
}

void MainWidget2::slot_isOnline()
{
    if (m_httpProtocol->getIsOnline()) {
        isOnline = true;
        ui->btnUpgrade->setText(tr("下载并升级"));
    } else {
        LOG_DEBUG() << "当前网络未连接";
        isOnline = false;
        ui->btnUpgrade->setText(tr("升级"));
    }
}

void MainWidget2::slot_openManuallyIPWidget()
{
    auto *dialog = new ManualIpWidget(this);
    connect(dialog, &ManualIpWidget::signal_saveIpsToMainWindow, this, &MainWidget2::slot_saveIpsFromManual);
    dialog->setGeometry(0, 0, width(), height());
    dialog->show();
}

void MainWidget2::slot_saveIpsFromManual(QStringList ipList)
{
    m_searchDeviceAndIsOnlineTimer->stop();
    // A cycle waiting for an answer ends: the next one probes the new list.
    ++m_searchGeneration;
    m_ipList.clear();
    m_ipList << QStringLiteral("192.168.5.1") << QStringLiteral("192.168.200.1");
    for (const QString &ip : qAsConst(ipList))
        if (!m_ipList.contains(ip))
            m_ipList.append(ip);
    m_searchDeviceAndIsOnlineTimer->start(MainWindowSettings::kSearchIntervalDisconnectedMs);
}
