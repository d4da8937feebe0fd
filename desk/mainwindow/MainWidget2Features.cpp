// The window's members that belong to the feature pages (upgrade packages, single-component
// upgrade, servo parameters, system tools). Where a feature is not part of the program yet,
// its member is the entry point only and does nothing more than log its call.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "FormMenuButton.h"
#include "FormServoParamButton.h"
#include "MessageWidget.h"
#include "MyCheckBoxHeader.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoFileNames.h"

#include <QStandardItemModel>
#include <QStyle>

#define ENTRY_POINT() LOG_DEBUG() << __func__ << " is not available yet"

// ---------------------------------------------------------------- upgrade packages
void MainWidget2::changeMenuButtonText(QString strText, bool bHasPackage)
{
    ui->btnMenu->changeMenuButtonText(strText, bHasPackage);
}

void MainWidget2::searchMenuItems() { ENTRY_POINT(); }
void MainWidget2::upgradeAllFirmwareAndXMLs() { ENTRY_POINT(); }
void MainWidget2::widget2UpgradeDevice() { ENTRY_POINT(); }
void MainWidget2::widget2UpgradeFileCopyToControlFinish(bool) { ENTRY_POINT(); }
void MainWidget2::readUpgradeVersion(QString, QString) { ENTRY_POINT(); }
void MainWidget2::uncompressStartserverToolZip() { ENTRY_POINT(); }
void MainWidget2::slotClickVersionText() { ENTRY_POINT(); }
void MainWidget2::slot_menuClicked(QAction *) { ENTRY_POINT(); }
void MainWidget2::slot_download() { ENTRY_POINT(); }
void MainWidget2::slot_downloadProgress(qint64, qint64, double) { ENTRY_POINT(); }
void MainWidget2::slot_downloadFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_importTempVersion() { ENTRY_POINT(); }
void MainWidget2::slot_importFinishedTempVersion(bool) { ENTRY_POINT(); }
void MainWidget2::slot_upgradeDevice() { ENTRY_POINT(); }
void MainWidget2::slot_importTempVersionProgress(int, int) { ENTRY_POINT(); }
void MainWidget2::slot_upgradeProgress() { ENTRY_POINT(); }
void MainWidget2::slot_downloadedSoftwareTime(bool) { ENTRY_POINT(); }
void MainWidget2::slot_downloadAllVersionIniFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_downloadUpdateConfigJsonFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_downloadUpdatefirmLuaFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_downloadStartserverToolFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_downloadControllerScriptFinished(bool) { ENTRY_POINT(); }
void MainWidget2::slot_upgradeWidgetUpgradeSingle2Count() { ENTRY_POINT(); }

// ---------------------------------------------------------------- single-component upgrade
void MainWidget2::initSingleUpgradeWidget() { ENTRY_POINT(); }
void MainWidget2::widgetSingleFunc() { ENTRY_POINT(); }
void MainWidget2::wigdet2UpdateHalmSingleFwAndXML(QStringList) { ENTRY_POINT(); }
void MainWidget2::slot_upgradeSingleFwOrXML(QStringList, QStringList) { ENTRY_POINT(); }
void MainWidget2::setSingleFuncUpgradeStatus(int) { ENTRY_POINT(); }

void MainWidget2::slot_singleFunc()
{
    if (m_bIsCheckingServoParam || m_isUpgradeSuccessStatus == 2)
        return;
    ui->stackedWidget->setCurrentIndex(5);
}

void MainWidget2::setHideServo6JWidget(bool hide)
{
    const QList<QList<QWidget *>> rows = {
        {ui->labelSingleServoJ1, ui->textSingleServoJ1, ui->btnSingleServoJ1, ui->textSingleServoJ1XML, ui->btnSingleServoJ1XML},
        {ui->labelSingleServoJ2, ui->textSingleServoJ2, ui->btnSingleServoJ2, ui->textSingleServoJ2XML, ui->btnSingleServoJ2XML},
        {ui->labelSingleServoJ3, ui->textSingleServoJ3, ui->btnSingleServoJ3, ui->textSingleServoJ3XML, ui->btnSingleServoJ3XML},
        {ui->labelSingleServoJ4, ui->textSingleServoJ4, ui->btnSingleServoJ4, ui->textSingleServoJ4XML, ui->btnSingleServoJ4XML},
        {ui->labelSingleServoJ5, ui->textSingleServoJ5, ui->btnSingleServoJ5, ui->textSingleServoJ5XML, ui->btnSingleServoJ5XML},
        {ui->labelSingleServoJ6, ui->textSingleServoJ6, ui->btnSingleServoJ6, ui->textSingleServoJ6XML, ui->btnSingleServoJ6XML},
        {ui->labelSingleServoJ7, ui->textSingleServoJ7, ui->btnSingleServoJ7, ui->textSingleServoJ7XML, ui->btnSingleServoJ7XML},
    };
    for (int joint = 0; joint < rows.size(); ++joint) {
        const bool show = !hide && (joint < 6 || CommonData::getAxisCount() == 7);
        for (QWidget *w : rows.at(joint))
            w->setVisible(show);
    }
}

// ---------------------------------------------------------------- servo parameters
void MainWidget2::showUpgradeServoParamAllWriteUI(bool show)
{
    ui->btnUpgradeWidgetServoParamAllWrite->setVisible(show);
    ui->scrollAreaUpgrade->setProperty("showServer", show ? QVariant(true) : QVariant());
    ui->scrollAreaUpgrade->style()->unpolish(ui->scrollAreaUpgrade);
    ui->scrollAreaUpgrade->style()->polish(ui->scrollAreaUpgrade);
}

void MainWidget2::initServoParamsWidget()
{
    mServoParamsTableModel = new QStandardItemModel(this);
    m_myCheckBoxHeader = new MyCheckBoxHeader(colIsCheck, ui->tableServoParamView);
    m_myCheckBoxHeader->setSectionsMovable(true);
    ui->tableServoParamView->setHorizontalHeader(m_myCheckBoxHeader);
    ui->tableServoParamView->setModel(mServoParamsTableModel);
    m_singleReadAWriteDelegate = new ReadAWriteBtnDelegate(this);
    ui->tableServoParamView->setItemDelegateForColumn(colReadAWirte, m_singleReadAWriteDelegate);
    connect(m_myCheckBoxHeader, &MyCheckBoxHeader::checkBoxClicked, this, [this](bool checked) {
        for (int row = 0; row < mServoParamsTableModel->rowCount(); ++row)
            if (QStandardItem *item = mServoParamsTableModel->item(row, colIsCheck))
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    });
}

void MainWidget2::readServoJointTable()
{
    const QList<QStringList> rows = parseCSVFile(getServoJointTableFile());
    if (rows.size() <= 1)
        return;
    m_servoJointTable.clear();
    for (int i = 1; i < rows.size(); ++i)
        if (rows.at(i).size() >= 2)
            m_servoJointTable.insert(rows.at(i).at(0), rows.at(i).at(1));
}

void MainWidget2::showServoParamLabel(bool) { ENTRY_POINT(); }
void MainWidget2::importServoParamsExcel(QString) { ENTRY_POINT(); }
void MainWidget2::slotCheckServoParam() { ENTRY_POINT(); }
void MainWidget2::slot_downloadServoJointTableFinished(bool) { ENTRY_POINT(); }
void MainWidget2::servoParamsAllWrite(QString[7]) { ENTRY_POINT(); }

void MainWidget2::slot_onPanelBoxChanged(bool)
{
    QObject *from = sender();
    const QList<QPair<QToolButton *, QWidget *>> nav = {
        {ui->btnFirmwareUpgrade, ui->widgetFirmwareUpgrade}, {ui->btnFirmwareCheck, ui->widgetFirmwareCheck},
        {ui->btnSystemTool, ui->widgetSystemTool},           {ui->btnBackup, ui->widgetBackup},
        {ui->btnServoParams, ui->widgetServoParams}};
    for (const auto &entry : nav) {
        entry.second->setStyleSheet(QStringLiteral("border:none;"));
        entry.first->setChecked(false);
    }
    const auto select = [&](int index) {
        const auto &entry = nav.at(index);
        entry.second->setStyleSheet(QStringLiteral("background-color: rgb(250, 253, 255);\nborder-radius: 8px 8px 8px 8px;"));
        entry.first->setChecked(true);
    };
    const auto warn = [this](const QString &text) {
        auto *box = new MessageWidget(this);
        box->setMessage(QStringLiteral("warn"), text);
        box->show();
    };

    if (m_bIsStackedWidgetDisable && from != ui->btnFirmwareUpgrade) {
        warn(tr("当前22000端口服务断开"));
        select(0);
        ui->stackedWidget->setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (from == nav.at(i).first) {
            select(i);
            ui->stackedWidget->setCurrentIndex(i);
            return;
        }
    }
    if (from != ui->btnServoParams)
        return;
    if (ui->btnUpgradeWidgetServoParamAllWrite->isHidden()) {
        warn(m_strServoFuncCanUseTips.isEmpty() ? tr("固件版本较低，不可使用此功能，请升级固件版本！")
                                                 : m_strServoFuncCanUseTips);
        // The page in front stays; its card keeps the selected look.
        const int current = ui->stackedWidget->currentIndex();
        if (current >= 0 && current < 4)
            select(current);
        return;
    }
    select(4);
    if (m_isPasswordConfirm || EnvDebugConfig::isDebugEnv()) {
        ui->stackedWidget->setCurrentIndex(6);
    } else {
        m_currentPasswordRandom = CommonData::getRandom();
        ui->labelRandomNum->setText(tr("随机码:  ") + QString::number(m_currentPasswordRandom));
        ui->stackedWidget->setCurrentIndex(7);
    }
}

// ---------------------------------------------------------------- system tools
// The page, its checks and repairs, the diagnosis, the serial numbers and the Wi-Fi name live in
// desk/systools; the tools that move files come later.
void MainWidget2::initBackupToolWidget(bool) { ENTRY_POINT(); }

void MainWidget2::initFileRecoveryWidget() { ui->lineFileRecoveryDir->clear(); }

void MainWidget2::initSystemToolDectect()
{
    ui->labelDNSStatus->hide();
    ui->labelMACStatus->hide();
    ui->labelMACName->hide();
    ui->btnSystemMacView->hide();
    ui->btnDNSDetect->show();
    ui->btnMACDetect->show();
}

void MainWidget2::slotFromTitleBarToSN(bool isSNEmpty)
{
    ui->btnSystemSNWrite->setVisible(isSNEmpty);
    ui->btnSystemSNRepair->setVisible(!isSNEmpty);
}

void MainWidget2::slot_btnLogExport() { ENTRY_POINT(); }
void MainWidget2::slot_ExportLogWhenError(int) { ENTRY_POINT(); }
void MainWidget2::slot_SystemLogExport(QString, QString) { ENTRY_POINT(); }
void MainWidget2::slot_DownloadRecovery() { ENTRY_POINT(); }
void MainWidget2::slot_RecoveryFactory() { ENTRY_POINT(); }
void MainWidget2::slot_btnPowerOffPointParamsImport() { ENTRY_POINT(); }
void MainWidget2::slot_btnPowerOffPointParamsExport() { ENTRY_POINT(); }
void MainWidget2::slot_btnSystemLogExport() { ENTRY_POINT(); }
void MainWidget2::slot_btnSystemLaserCab() { ENTRY_POINT(); }
void MainWidget2::slot_btnFactoryZeroPreparation() { ENTRY_POINT(); }
