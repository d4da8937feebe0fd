// The window's members that belong to the feature pages (upgrade packages, single-component
// upgrade, servo parameters, system tools). Where a feature is not part of the program yet,
// its member is the entry point only and does nothing more than log its call.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CatalogueMenu.h"
#include "CLuaApi.h"
#include "ChallengeLock.h"
#include "CommonData.h"
#include "CopyFolderAFiles.h"
#include "DeskLog.h"
#include "DowloadTipWidget.h"
#include "DownloadProgress.h"
#include "DownloadTool.h"
#include "FormMenuButton.h"
#include "FormPackageVersionDetail.h"
#include "FormServoParamButton.h"
#include "MaterialUnpack.h"
#include "MessageWidget.h"
#include "MyCheckBoxHeader.h"
#include "PackageImport.h"
#include "PackageStore.h"
#include "PackageVersions.h"
#include "ProgressDialog.h"
#include "ReadAWriteBtnDelegate.h"
#include "ServoFileNames.h"
#include "ServoPackageParams.h"
#include "ServoParamAddress.h"
#include "ServoParamsPage.h"
#include "StartupMaterial.h"
#include "TableModel.h"
#include "Upgrade2Widget.h"
#include "WidgetToast.h"
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include <utility>

// Carries a package from the catalogue menu to the version labels and the servo parameter
// comparison, keeps the downloaded material up to date, and switches between the feature pages. A
// choice, a download or an import ends in the same steps: m_upgradeParentVersion and
// m_upgradeVersion name the package, readUpgradeVersion fills the labels, and showServoParamLabel
// starts the comparison. While m_bIsCheckingServoParam is set, new downloads and imports are
// refused. Failed material downloads are started again by timers. initServoParamsWidget must run
// before the servo members, since they call through the objects it creates.
#define ENTRY_POINT() LOG_DEBUG() << __func__ << " is not available yet"

// ---------------------------------------------------------------- upgrade packages
namespace {

// Names of dynamic properties: the first two travel on the package downloader, the third on the
// import's copy handler, so that each finish slot learns what its job was started for.
const char kFamily[] = "family";
const char kPackage[] = "package";
const char kStaging[] = "staging";

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

// The text decides whether a download is possible, and the package flag whether there are notes to
// open. A chosen version that is not yet on disk therefore gets an enabled download button and no
// version text.
void MainWidget2::changeMenuButtonText(QString strText, bool bHasPackage)
{
    ui->btnDownload->setEnabled(!strText.isEmpty());
    ui->btnVersionText->setVisible(!strText.isEmpty() && bHasPackage);
    ui->btnMenu->changeMenuButtonText(strText, bHasPackage);
}

// May be called as often as the catalogue or the packages on disk change: the menu and its
// connection are made on the first call, and later calls only fill it again.
void MainWidget2::searchMenuItems()
{
    if (!m_pMenu) {
        m_pMenu = CatalogueMenu::create(this);
        connect(m_pMenu, &QMenu::triggered, this, &MainWidget2::slot_menuClicked);
        ui->btnMenu->setMenu(m_pMenu);
        // The lambda reads the checking flag when it is called, not now, so the gate sees a
        // comparison that started after the menu was built.
        ui->btnMenu->setOnEventBeforeShowMenu([this]() { return CatalogueMenu::gate(m_bIsCheckingServoParam); });
    }
    CatalogueMenu::fill(m_pMenu, m_pAllVersionSetting);
}

// Takes over the menu choice. The family comes from the action's catalogue data and the version
// from its text, so the visible text must stay the exact package name.
void MainWidget2::slot_menuClicked(QAction *action)
{
    if (!action)
        return;
    m_upgradeParentVersion = CatalogueMenu::familyOf(action);
    m_upgradeVersion = action->text();
    const bool hasPackage = CatalogueMenu::hasPackage(action);
    changeMenuButtonText(m_upgradeVersion, hasPackage);
    ui->btnUpgrade->show();
    ui->btnUpgrade->setEnabled(true);
    // readUpgradeVersion sets the upgrade button from the package's record, and the check after it
    // compares with the current state. The button is therefore asked for its result only after
    // both calls.
    readUpgradeVersion(m_upgradeParentVersion, m_upgradeVersion);
    isCurrentVersionEnableUpgrade();
    if (!ui->btnUpgrade->isEnabled())
        WidgetToast::warn(tr("当前固件版本信息获取不全，无法一键升级"), 3000);
    LOG_DEBUG() << "点击菜单选择升级包后，准备开始进行伺服参数校验对比.....";
    showServoParamLabel(hasPackage);
}

// Loads one package's record, shares it through CommonData and shows it in the labels. The upgrade
// button follows the record here, so a caller that sets the button itself must do so after this
// call.
void MainWidget2::readUpgradeVersion(QString parentVersion, QString version)
{
    const PackageVersionView view = readPackageVersions(parentVersion, version);
    CommonData::setUpgradeSettingsVersion(view.record);
    ui->btnUpgrade->setEnabled(view.upgradeEnabled);
    // The joints are counted from zero in the view and from one in the labels: joints[0] is J1 and
    // joints[6] is J7.
    const QList<QPair<QLabel *, QString>> labels = {
        {ui->labelUpgradeMainControlVersion, view.mainControl}, {ui->labelUpgradeIOFirmwareVersion, view.ioFirmware},
        {ui->labelUpgradeFeedbackVersion, view.feedback},       {ui->labelUpgradeBoostVersion, view.boost},
        {ui->labelUpgradeSafeIOVersion, view.safeIO},           {ui->labelUpgradeUnIOVersion, view.unIO},
        {ui->labelUpgradeTerminalVersion, view.terminal},       {ui->labelUpgradeJ1Version, view.joints[0]},
        {ui->labelUpgradeJ2Version, view.joints[1]},            {ui->labelUpgradeJ3Version, view.joints[2]},
        {ui->labelUpgradeJ4Version, view.joints[3]},            {ui->labelUpgradeJ5Version, view.joints[4]},
        {ui->labelUpgradeJ6Version, view.joints[5]},            {ui->labelUpgradeJ7Version, view.joints[6]}};
    for (const auto &label : labels)
        label.first->setText(label.second);
}

// Opens the notes of the chosen package over the whole window. With no valid choice or no readable
// file, nothing happens and no message is shown.
void MainWidget2::slotClickVersionText()
{
    // Both names become parts of a file path, so they are checked before the path is built.
    if (!PackageStore::isCatalogueName(m_upgradeParentVersion) || !PackageStore::isCatalogueName(m_upgradeVersion))
        return;
    QFile file(PackageStore::notesFile(m_upgradeParentVersion, m_upgradeVersion, g_isEnglish));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The text ends at the first zero byte: from the bytes a, b, 0, c only "ab" is shown.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    file.close();
    auto *detail = new FormPackageVersionDetail(QString::fromUtf8(bytes), this);
    detail->setGeometry(rect());
    detail->raise();
    detail->show();
}

// Starts fetching the chosen package and returns at once; slot_downloadProgress and
// slot_downloadFinished carry the work on. Nothing is started during a servo comparison, without a
// choice, or with names that are not catalogue names.
void MainWidget2::slot_download()
{
    if (m_bIsCheckingServoParam) {
        WidgetToast::warn(tr("请等待伺服参数对比完成"), 2000);
        return;
    }
    LOG_DEBUG() << " slot_download **** ";
    if (m_upgradeVersion.isEmpty()) {
        showWarn(tr("请先选择控制器版本"));
        return;
    }
    if (!PackageStore::isCatalogueName(m_upgradeParentVersion) || !PackageStore::isCatalogueName(m_upgradeVersion)) {
        LOG_WARN() << "no package of that name is downloaded: " << m_upgradeParentVersion << '/' << m_upgradeVersion;
        return;
    }
    m_diyProgressDialog->setGeometry(rect());
    m_diyProgressDialog->setHeadLabel(QStringLiteral("downloading..."));
    m_diyProgressDialog->setTitle(tr("下载中"));
    m_diyProgressDialog->setInitProgressValue(0);
    // During a one-key run the dialog stays hidden, because that window shows the progress itself.
    // slot_downloadFinished later uses the same visibility to decide where to report.
    if (!(m_upgrade2Widget && m_upgrade2Widget->isVisible())) {
        m_diyProgressDialog->raise();
        m_diyProgressDialog->show();
    }
    LOG_DEBUG() << "m_download QCoreApplication::applicationDirPath()" << QCoreApplication::applicationDirPath();
    // The downloader is made once and kept, so its signals are connected once and a second
    // download does not call the slots twice.
    if (!m_upgradeFileZipDownload) {
        m_upgradeFileZipDownload = StartupMaterial::makeDownloader(this);
        connect(m_upgradeFileZipDownload, &DownloadTool::sigProgress, this, &MainWidget2::slot_downloadProgress);
        connect(m_upgradeFileZipDownload, &DownloadTool::sigDownloadFinished, this, &MainWidget2::slot_downloadFinished);
    }
    // The package is taken by the names it was asked for, whatever is chosen when it arrives.
    m_upgradeFileZipDownload->setProperty(kFamily, m_upgradeParentVersion);
    m_upgradeFileZipDownload->setProperty(kPackage, m_upgradeVersion);
    // The pacer is restarted before the download so that progress left from an earlier one is not
    // carried into this one.
    ProgressPacer::of(m_diyProgressDialog)->restart();
    m_upgradeFileZipDownload->startDownload(PackageStore::archiveUrl(m_upgradeParentVersion, m_upgradeVersion),
                                            PackageStore::familyDir(m_upgradeParentVersion));
}

// Passes the raw byte counts through the pacer, which decides when the dialog is updated. The
// third argument is not used.
void MainWidget2::slot_downloadProgress(qint64 bytesRead, qint64 totalBytes, double)
{
    LOG_DEBUG() << " bytesRead " << bytesRead << " totalBytes " << totalBytes;
    ProgressPacer::of(m_diyProgressDialog)->feed(bytesRead, totalBytes, [this](qint64 done, qint64 total) {
        // Range and value come from one scaling of the same pair, so they must be set together to
        // keep their ratio.
        const ScaledProgress scaled = scaleProgress(done, total);
        m_diyProgressDialog->setProgressRange(scaled.range);
        m_diyProgressDialog->setProgressValue(scaled.value);
        // A one-key run shows no dialog: its ring follows the download.
        if (m_upgrade2Widget && m_upgrade2Widget->isVisible())
            oneKeyWindow()->setDownloadProgress(done, total);
    });
}

// Ends a package download: unpack, refresh the menu, then show the package if it is still the
// chosen one. The one-key run, if there is one, must hear of the end on each path, or it would go
// on waiting.
void MainWidget2::slot_downloadFinished(bool ok)
{
    LOG_DEBUG() << "=============slot_downloadFinished>>>>>>>" << (ok ? "true" : "false");
    ProgressPacer::of(m_diyProgressDialog)->restart();
    // Read from the downloader and not from the members, which may name another package by now.
    const QString family = m_upgradeFileZipDownload->property(kFamily).toString();
    const QString package = m_upgradeFileZipDownload->property(kPackage).toString();
    // Taken before the work below, so the dialog is written to only if it was on screen when the
    // download ended.
    const bool dialogShown = !m_diyProgressDialog->isHidden();
    // A one-key run waits for this download: it goes on or ends with it.
    const bool oneKeyRun = m_upgrade2Widget && m_upgrade2Widget->isVisible();
    // Tells the one-key run first and the dialog second. The early return for a hidden dialog must
    // stay behind the first step, since a one-key run usually has no dialog.
    const auto failed = [&](const QString &title) {
        if (oneKeyRun)
            widget2UpgradeFirmwareDowloadFinish(false);
        if (!dialogShown)
            return;
        m_diyProgressDialog->setTitle(title);
        m_diyProgressDialog->setHeadLabel(QStringLiteral("failed!"));
    };
    if (!ok) {
        failed(tr("下载失败"));
        LOG_DEBUG() << "slot_downloadFinished failed";
        return;
    }
    const QString archive = PackageStore::archiveFile(family, package);
    const MaterialUnpack::Outcome outcome = MaterialUnpack::unpackPackage(*m_zipDiyManager, family, package);
    if (outcome == MaterialUnpack::Outcome::LibraryMissing) {
        failed(tr("解压失败，程序目录下缺少解压缩库文件"));
        return;
    }
    // Any outcome but Unpacked counts as a failure here. The user is given the archive's path,
    // because the file itself has arrived and can be unpacked by hand.
    if (outcome != MaterialUnpack::Outcome::Unpacked) {
        failed(tr("解压失败"));
        showWarn(tr("解压失败，请尝试手动解压以下压缩包：%1").arg(native(archive)));
        return;
    }
    if (dialogShown) {
        m_diyProgressDialog->setTitle(tr("下载成功"));
        m_diyProgressDialog->setHeadLabel(QStringLiteral("success!"));
    }
    // The menu is refreshed before the choice is compared, so a package that is no longer chosen
    // still appears as downloaded.
    searchMenuItems();
    // Suppose A/one was asked for and the user has since picked A/two. The menu now knows A/one,
    // but the labels and the button text stay with A/two, and a one-key run ends as failed.
    if (family != m_upgradeParentVersion || package != m_upgradeVersion) {
        // No package chosen any more: the controller went while the package came (losing it
        // clears the choice). The package stays for the next connection.
        if (oneKeyRun && m_upgradeVersion.isEmpty())
            oneKeyWindow()->setControllerLost();
        else if (oneKeyRun)
            widget2UpgradeFirmwareDowloadFinish(false);
        return;
    }
    ui->btnUpgrade->show();
    // Must come before the one-key run is told of success: it puts the new package's record into
    // CommonData, where the following steps can find it.
    readUpgradeVersion(family, package);
    if (oneKeyRun)
        widget2UpgradeFirmwareDowloadFinish(true);
    changeMenuButtonText(m_upgradeVersion, true);
    LOG_DEBUG() << "下载完升级包后，准备开始进行伺服参数校验对比....." << archive;
    showServoParamLabel(true);
}

// Checks the chosen folder and starts copying it; slot_importFinishedTempVersion completes the
// import. A cancelled folder dialog ends it without a message, and a folder that is no package
// ends it with a warning.
void MainWidget2::slot_importTempVersion()
{
    if (m_bIsCheckingServoParam) {
        WidgetToast::warn(tr("请等待伺服参数对比完成"), 2000);
        return;
    }
    const QString folder = PackageImport::chooseFolder();
    if (folder.isEmpty())
        return;
    if (!PackageImport::isImportable(folder)) {
        showWarn(tr("请导入正确的升级包！"));
        return;
    }
    const QString staging = PackageImport::makeStaging();
    if (staging.isEmpty()) {
        LOG_WARN() << "no staging folder for the import";
        return;
    }
    m_diyProgressDialog->setGeometry(rect());
    m_diyProgressDialog->raise();
    m_diyProgressDialog->show();
    m_diyProgressDialog->setTitle(tr("导入中..."));
    m_diyProgressDialog->setHeadLabel(QStringLiteral("importing"));
    // Only the last part of the path is kept: a folder /data/packs/demo gives "demo". It becomes
    // the imported package's version name once the copy is done.
    m_strImportDirName = QDir(folder).dirName();
    LOG_DEBUG() << " dir.dirName() " << m_strImportDirName;
    // The copy goes to a staging folder; it replaces an earlier import only when complete.
    m_importTempVersionHandler->setProperty(kStaging, staging);
    emit m_importTempVersionHandler->signal_copyFolder(folder, staging, true);
    sleep(500);
}

void MainWidget2::slot_importTempVersionProgress(int progress, int total)
{
    m_diyProgressDialog->setInitProgressValue(progress);
    m_diyProgressDialog->setProgressRange(total);
}

// Turns a finished copy into a chosen package. The import replaces an older one of the same name
// only through commit; after a failed copy the staging folder is discarded instead.
void MainWidget2::slot_importFinishedTempVersion(bool ok)
{
    const QString staging = m_importTempVersionHandler->property(kStaging).toString();
    // Cleared as soon as it is read, so a later finish cannot act on this staging folder again.
    m_importTempVersionHandler->setProperty(kStaging, QVariant());
    if (ok)
        ok = PackageImport::commit(staging, m_strImportDirName);
    else
        PackageImport::discard(staging);
    // On failure the two name members are left alone, so the earlier choice still stands and only
    // its upgrade button is worked out again.
    if (!ok) {
        m_diyProgressDialog->setTitle(tr("导入失败"));
        m_diyProgressDialog->setHeadLabel(QStringLiteral("failed!"));
        isCurrentVersionEnableUpgrade();
        return;
    }
    m_diyProgressDialog->setTitle(tr("导入成功"));
    LOG_DEBUG() << "m_diyProgressDialog->progressRange()  " << m_diyProgressDialog->progressRange();
    // A range of zero offers no end for the value to reach, so the value is set outright.
    if (m_diyProgressDialog->progressRange() == 0)
        m_diyProgressDialog->setInitProgressValue(100);
    m_diyProgressDialog->setHeadLabel(QStringLiteral("success!"));

    // The menu is filled before the names change, so that it already lists the import when it
    // becomes the choice.
    searchMenuItems();
    m_upgradeParentVersion = PackageStore::kImportFamily;
    m_upgradeVersion = m_strImportDirName;
    ui->btnUpgrade->show();
    readUpgradeVersion(m_upgradeParentVersion, m_upgradeVersion);
    isCurrentVersionEnableUpgrade();
    // Holds the rest back until the dialog is gone. The toast, the button text and the servo
    // comparison therefore come only after the user has seen the result.
    while (m_diyProgressDialog->isVisible())
        sleep(100);
    if (!ui->btnUpgrade->isEnabled())
        WidgetToast::warn(tr("当前固件版本信息获取不全，无法一键升级"), 3000);
    changeMenuButtonText(m_strImportDirName, true);
    LOG_DEBUG() << "导入升级包后，准备开始进行伺服参数校验对比.....";
    showServoParamLabel(true);
}

// Unpacks the service package and answers true only when that worked. Callers cannot tell a
// missing library from a failed unpack by the answer; only the latter shows the hint to unpack by
// hand.
bool MainWidget2::uncompressStartserverToolZip()
{
    ZipDiyManager own;
    // The local object stands in when the window has no unpacker yet, so this can also be called
    // early in the window's setup.
    const MaterialUnpack::Outcome outcome = MaterialUnpack::unpackServicePackage(m_zipDiyManager ? *m_zipDiyManager : own);
    if (outcome == MaterialUnpack::Outcome::Failed)
        showWarn(tr("解压失败，请尝试手动解压以下压缩包：%1").arg(native(getStartServerZipFile())));
    return outcome == MaterialUnpack::Outcome::Unpacked;
}

// Compares the downloaded client information with the installed one and shows a tip only when it
// is newer. A failed download is dropped without a retry.
void MainWidget2::slot_downloadedSoftwareTime(bool ok)
{
    if (!ok)
        return;
    const QString downloaded = StartupMaterial::downloadedClientInfo();
    const StartupMaterial::ClientNotice notice =
        StartupMaterial::checkClientVersion(StartupMaterial::installedClientInfo(), downloaded);
    // The file is needed only for the comparison above, so it goes whatever the result; removing
    // it earlier would leave nothing to compare.
    QFile::remove(downloaded);
    if (!notice.newer) {
        LOG_DEBUG() << "slot_downloadedSoftwareTime no url";
        return;
    }
    auto *tip = new DowloadTipWidget(this);
    tip->setGeometry(rect());
    tip->setMessage(notice.url);
    tip->raise();
    tip->show();
}

// Replaces the local catalogue only with a usable download. Until then, and after any failure, the
// program goes on with the copy it has.
void MainWidget2::slot_downloadAllVersionIniFinished(bool ok)
{
    LOG_DEBUG() << "allVersion.ini download ----------------------------------------------> " << (ok ? "true" : "false");
    if (!ok) {
        // The window is the timer's context, so a pending retry is dropped if the window is
        // destroyed first.
        QTimer::singleShot(StartupMaterial::catalogueRetryMs(), Qt::PreciseTimer, this, [this]() {
            m_upgradeAllVersionIniDownload->startDownload(g_strHttpVelmoPrefix + QLatin1Char('/') + g_strAllVersion,
                                                          PackageStore::upgradeFilesDir());
        });
        return;
    }
    const QString download = PackageStore::catalogueDownload();
    // The order matters: the local copy is replaced only after the download has passed the check,
    // since the second call is skipped when the first one fails.
    if (!StartupMaterial::isUsableCatalogue(download) || !PackageStore::replaceFile(download, PackageStore::catalogueCopy())) {
        LOG_WARN() << "the downloaded catalogue is empty or unreadable; the local copy stays";
        QFile::remove(download);
        return;
    }
    m_pAllVersionSetting->deleteLater();
    // The settings object is made anew on the replaced file, and the pointer must be changed
    // before the menu is filled from it.
    m_pAllVersionSetting = new QSettings(PackageStore::catalogueCopy(), QSettings::IniFormat);
    // Without this test, searchMenuItems would create the menu here. If it does not exist yet, its
    // first fill will read the new catalogue anyway.
    if (m_pMenu)
        searchMenuItems();
}

// Compares the local and the downloaded configuration and fetches the script and the service
// package where the remote entry is newer. The download lies beside the local file under the
// ending .down, so the old entries are still there to compare with.
void MainWidget2::slot_downloadUpdateConfigJsonFinished(bool ok)
{
    LOG_DEBUG() << "updateconfig.json download ---------------------------------------------->" << (ok ? "true" : "false");
    const QString down = getUpdateConfigJsonFile() + QStringLiteral(".down");
    if (!ok) {
        QTimer::singleShot(StartupMaterial::updateConfigRetryMs(), Qt::PreciseTimer, this, [this, down]() {
            m_updateConfigJsonDownload->startDownloadFile(getUpdateConfigJsonFileUrl(), down);
        });
        return;
    }
    m_localUpdateConfig.fromJsonFile(getUpdateConfigJsonFile());
    m_remoteUpdateConfig.fromJsonFile(down);
    const auto fetch = [this](DownloadTool *&tool, void (MainWidget2::*done)(bool), const UpdateConfigBean &local,
                              const UpdateConfigBean &remote, const QString &target) {
        // A tool that already exists has its download running or finished, and its own slot does
        // the retrying, so a second one is not started. The pointer is taken by reference, so the
        // member itself is set for that slot.
        if (tool || !StartupMaterial::isNewerEntry(local, remote))
            return;
        tool = StartupMaterial::makeDownloader(this);
        connect(tool, &DownloadTool::sigDownloadFinished, this, done);
        tool->startDownloadFile(remote.url, target);
    };
    fetch(m_downloadUpdatefirmLua, &MainWidget2::slot_downloadUpdatefirmLuaFinished, m_localUpdateConfig.updatefirmware,
          m_remoteUpdateConfig.updatefirmware, getUpdateFirmwareLuaFile() + QStringLiteral(".down"));
    fetch(m_downloadStarserverTool, &MainWidget2::slot_downloadStartserverToolFinished, m_localUpdateConfig.startServer,
          m_remoteUpdateConfig.startServer, getStartServerZipFile() + QStringLiteral(".down"));
}

// Puts a new update script in place. The local configuration changes only after the file has been
// replaced, so a failure in between leaves the entry marked as old and a later comparison can
// fetch it again.
void MainWidget2::slot_downloadUpdatefirmLuaFinished(bool ok)
{
    LOG_DEBUG() << "updatefirmware.lua download ---------------------------------------------->" << (ok ? "true" : "false");
    const UpdateConfigBean remote = m_remoteUpdateConfig.updatefirmware;
    const QString script = getUpdateFirmwareLuaFile();
    const QString down = script + QStringLiteral(".down");
    // A complete file with the wrong checksum is handled like a failed download: it is removed and
    // fetched again after a delay. Only this case is logged, because the checksum is not worked
    // out when the download itself failed.
    if (!ok || !StartupMaterial::md5Matches(down, remote.filemd5)) {
        if (ok)
            LOG_WARN() << "updatefirmware.lua 下载失败，因为md5值校验不对";
        QFile::remove(down);
        QTimer::singleShot(StartupMaterial::materialRetryMs(), Qt::PreciseTimer, this,
                           [this, remote, down]() { m_downloadUpdatefirmLua->startDownloadFile(remote.url, down); });
        return;
    }
    if (!PackageStore::replaceFile(down, script)) {
        LOG_WARN() << "updatefirmware.lua could not replace the old script";
        return;
    }
    m_localUpdateConfig.updatefirmware = remote;
    if (!StartupMaterial::writeLocalConfig(m_localUpdateConfig))
        LOG_WARN() << "cannot write " << getUpdateConfigJsonFile();
    // A script that is already running keeps its old code, so the user is told to reconnect. With
    // none running, the next start reads the new file and no message is needed.
    if (CLuaApi::getInstance()->isLuaRun())
        WidgetToast::ok(tr("脚本已更新，需要重新连接才生效"), 3000);
    searchMenuItems();
}

// Same path as for the update script, with an unpacking step added. The checksum covers the
// archive and not its unpacked files.
void MainWidget2::slot_downloadStartserverToolFinished(bool ok)
{
    LOG_DEBUG() << "startServer.zip download ---------------------------------------------->" << (ok ? "true" : "false");
    const UpdateConfigBean remote = m_remoteUpdateConfig.startServer;
    const QString down = getStartServerZipFile() + QStringLiteral(".down");
    if (!ok || !StartupMaterial::md5Matches(down, remote.filemd5)) {
        if (ok)
            LOG_WARN() << "startServer.zip 下载失败，因为md5值校验不对";
        QFile::remove(down);
        QTimer::singleShot(StartupMaterial::materialRetryMs(), Qt::PreciseTimer, this,
                           [this, remote, down]() { m_downloadStarserverTool->startDownloadFile(remote.url, down); });
        return;
    }
    // The new version is recorded only once its package is in place.
    if (!PackageStore::replaceFile(down, getStartServerZipFile())) {
        LOG_WARN() << "startServer.zip could not be put in place";
        return;
    }
    const bool unpacked = uncompressStartserverToolZip();
    // Recorded whether or not the unpacking worked: the archive is in place, so it need not be
    // downloaded again and can still be unpacked by hand.
    m_localUpdateConfig.startServer = remote;
    if (!StartupMaterial::writeLocalConfig(m_localUpdateConfig))
        LOG_WARN() << "cannot write " << getUpdateConfigJsonFile();
    // Nothing needs saying when the files are unpacked and no connection uses the old ones.
    // Otherwise the text depends on the unpacking: a reconnect is enough after success, while a
    // failure asks for a restart of the program.
    if (unpacked && !CLuaApi::getInstance()->isLuaRun())
        return;
    auto *box = new MessageWidget(this);
    box->setMessage(QStringLiteral("ok"), unpacked ? tr("工具配置下载完毕，需要断开并重新连接设备才生效")
                                                   : tr("工具配置下载完毕，需要手动重启维护工具软件才生效"));
    box->setBtnText(tr("好的"));
    box->show();
}

// A failed download is tried again after a delay. A failed unpack is not; it leaves the archive on
// disk and gives the user its path.
void MainWidget2::slot_downloadControllerScriptFinished(bool ok)
{
    LOG_DEBUG() << "ControllerScriptFile.zip download ---------------------------------------------->" << (ok ? "true" : "false");
    if (!ok) {
        QTimer::singleShot(StartupMaterial::controllerScriptRetryMs(), Qt::PreciseTimer, this, [this]() {
            m_downloadControllerScript->startDownloadFile(getControllerScriptFileUrl(), getControllerScriptFileZIP());
        });
        return;
    }
    // This download writes straight to its final name and has no checksum step, so a damaged
    // archive shows itself here at the earliest.
    if (!m_zipDiyManager->zipUnCompress(getControllerScriptFileZIP(), getControllerScriptDir(), QString())) {
        LOG_WARN() << "ControllerScriptFile.zip uncompress faile!";
        showWarn(tr("解压失败，请尝试手动解压以下压缩包：%1").arg(native(getControllerScriptFileZIP())));
    }
}

// ---------------------------------------------------------------- single-component upgrade
// The page, its dialogs and flows live in desk/upgrade/MainWidget2Single.cpp.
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
    // The row index is one below the joint number, so index 6 is J7. With hide false on a six-axis
    // arm, indexes 0 to 5 are shown, and index 6 fails both tests and is hidden.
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
    // An empty QVariant removes the dynamic property instead of setting it to false. The style is
    // then applied again, because a change of property alone does not make style sheet rules that
    // test it take effect.
    ui->scrollAreaUpgrade->setProperty("showServer", show ? QVariant(true) : QVariant());
    ui->scrollAreaUpgrade->style()->unpolish(ui->scrollAreaUpgrade);
    ui->scrollAreaUpgrade->style()->polish(ui->scrollAreaUpgrade);
}

// Builds the two helpers behind the servo members: one for the servo page and one for comparing
// and writing a package's parameters. Call it once and before textClear, a menu choice or a
// download, as these reach m_servoPackageParams without a null check.
void MainWidget2::initServoParamsWidget()
{
    ui->comboServo->setView(new QListView(ui->comboServo));
    connect(ui->btnServoParamPasswordConfirm, &QPushButton::clicked, this, &MainWidget2::checkServoParamPassword);
    ServoParamsPage::Widgets widgets;
    widgets.window = this;
    widgets.page = ui->pageServoParams;
    widgets.comboServo = ui->comboServo;
    widgets.view = ui->tableServoParamView;
    widgets.btnReadAll = ui->btnReadAllServoParams;
    widgets.btnWriteAll = ui->btnWriteAllServoParams;
    widgets.btnReadPID = ui->btnReadPID;
    widgets.btnExport = ui->btnExportExcel;
    widgets.btnImport = ui->btnImportExcel;
    widgets.connectButton = ui->btnConnect;
    // The page gets a function for the lock and not its present value, so it sees each later
    // change by setStackedWidgetDisable.
    m_servoParamsPage = new ServoParamsPage(widgets, m_httpProtocol, [this]() { return m_bIsStackedWidgetDisable; }, this);
    // These members are only further pointers to objects the page hands out; the page must be
    // created before they are read.
    mServoParamsTableModel = m_servoParamsPage->model();
    m_myCheckBoxHeader = m_servoParamsPage->header();
    m_singleReadAWriteDelegate = m_servoParamsPage->readWriteDelegate();
    m_singleIsCheckDelegate = m_servoParamsPage->isCheckDelegate();

    m_servoPackageParams = new ServoPackageParams(
        this, m_httpProtocol, ui->btnUpgradeWidgetServoParamAllWrite,
        [this]() { return qMakePair(m_upgradeParentVersion, m_upgradeVersion); }, m_bIsCheckingServoParam,
        m_strServoParameterPath, this);
    m_servoPackageParams->setRunShown([this]() { return runShown() != RunShown::None; });
    connect(ui->btnUpgradeWidgetServoParamAllWrite, &FormServoParamButton::signalUpdateServoParam, m_servoPackageParams,
            &ServoPackageParams::overwrite);
}

bool MainWidget2::importServoParamsExcel(QString path) { return m_servoParamsPage->importServoParamsExcel(path); }

QString MainWidget2::paramIndex2Address(QString strParaIndStr) { return ServoParamAddress::paramIndex2Address(strParaIndStr); }

QString MainWidget2::address2ParamIndex(QString address) { return ServoParamAddress::address2ParamIndex(address); }

double MainWidget2::dotDividedBitsValue(bool isReadMode, int dotDividedBits, double value)
{
    return ServoParamAddress::dotDividedBitsValue(isReadMode, dotDividedBits, value);
}

// Opens page 6 and marks the servo card. It clears the other four cards itself, because
// checkServoParamPassword also calls it without passing through slot_onPanelBoxChanged.
void MainWidget2::showServoParamWidget()
{
    ui->stackedWidget->setCurrentIndex(6);
    ui->stackedWidget->repaint();
    for (auto *tile : {ui->widgetFirmwareUpgrade, ui->widgetFirmwareCheck, ui->widgetSystemTool, ui->widgetBackup})
        tile->setStyleSheet(QStringLiteral("border:none;"));
    for (QToolButton *b : {ui->btnFirmwareUpgrade, ui->btnFirmwareCheck, ui->btnSystemTool, ui->btnBackup})
        b->setChecked(false);
    ui->widgetServoParams->setStyleSheet(QStringLiteral("background-color: rgb(250, 253, 255);\nborder-radius: 8px 8px 8px 8px;"));
    ui->btnServoParams->setChecked(true);
    ui->widgetFuncSelection->repaint();
}

// The servo page's lock: the answer is the shown challenge with the mask's bits set.
void MainWidget2::checkServoParamPassword()
{
    // A wrong answer changes neither the shown number nor the page, so the user can try again with
    // the same challenge.
    if (!ChallengeLock::isRightAnswer(m_currentPasswordRandom, ui->lineServoParamPassword->text())) {
        showWarn(tr("密码错误，请重新输入"));
        return;
    }
    // From here on, slot_onPanelBoxChanged opens the servo page without asking again.
    m_isPasswordConfirm = true;
    ui->lineServoParamPassword->clear();
    showServoParamWidget();
}

// Reads the joint table from its file. The first row is a header, and rows with fewer than two
// columns are skipped.
void MainWidget2::readServoJointTable()
{
    const QList<QStringList> rows = parseCSVFile(getServoJointTableFile());
    // With no data rows the old table is kept, so a missing or empty file does not wipe what was
    // read before; the clearing must stay below this test.
    if (rows.size() <= 1)
        return;
    m_servoJointTable.clear();
    for (int i = 1; i < rows.size(); ++i)
        if (rows.at(i).size() >= 2)
            m_servoJointTable.insert(rows.at(i).at(0), rows.at(i).at(1));
}

void MainWidget2::showServoParamLabel(bool bHasPack) { m_servoPackageParams->automaticCheck(bHasPack); }

void MainWidget2::slotCheckServoParam() { m_servoPackageParams->manualCheck(); }

bool MainWidget2::checkSveroParameters(bool &bNeedUpdate, QList<int> &bJointNotEqual, QString *arrJointCSVFile, const bool bShowTips)
{
    return m_servoPackageParams->check(bNeedUpdate, bJointNotEqual, arrJointCSVFile, bShowTips);
}

// Unpacks the servo templates and then serves a connection that has been waiting for them. A
// failed download is tried again after a delay; a failed unpack only gives the archive's path.
void MainWidget2::slot_downloadServoJointTableFinished(bool ok)
{
    LOG_DEBUG() << "ServoJointConfig.csv download ---------------------------------------------->" << (ok ? "true" : "false");
    if (!ok) {
        QTimer::singleShot(StartupMaterial::templateRetryMs(), Qt::PreciseTimer, this, [this]() {
            m_downloadServoJointTable->startDownloadFile(getServoTemplateJointFileUrl(), getServoTemplateJointFileZIP());
        });
    } else {
        QString archive;
        if (MaterialUnpack::refreshServoTemplates(*m_zipDiyManager, &archive) == MaterialUnpack::Outcome::Unpacked)
            readServoJointTable();
        else
            showWarn(tr("解压失败，请尝试手动解压以下压缩包：%1").arg(native(archive)));
    }
    // A connection made while the first try was on its way gets its table now, or the warning
    // when that try failed (and the table once a later try brings the archive).
    const bool firstTry = std::exchange(m_servoTemplatesArriving, false);
    // There is nothing to do unless a connection still waits: it must be open, the model must
    // exist, and its table must be empty, so rows already loaded are not replaced.
    if (!m_servoTemplateAwaited || ui->btnConnect->property("isConnected").toInt() == -1 || !mServoParamsTableModel ||
        mServoParamsTableModel->rowCount() != 0)
        return;
    // Cleared only on success. If the first try fails, the second fails and the third succeeds,
    // loadServoTemplate runs after the first and the third: once for the warning and once for the
    // table.
    if (ok)
        m_servoTemplateAwaited = false;
    if (ok || firstTry)
        loadServoTemplate();
}
bool MainWidget2::servoParamsAllWrite(QString arrJointCSVFile[7]) { return m_servoPackageParams->allWrite(arrJointCSVFile); }

// Moves between the pages according to the button that sent the signal, so it must be reached
// through a connection: sender() is null in a direct call. The cards are all cleared first, and
// each path then marks the one that fits.
void MainWidget2::slot_onPanelBoxChanged(bool)
{
    QObject *from = sender();
    // The order is part of the logic: entries 0 to 3 have the same index as their page in the
    // stacked widget. Servo comes last because its pages are 6 and 7, not 4.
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

    // While the pages are locked, only the upgrade button gets through; the others give the
    // warning.
    if (m_bIsStackedWidgetDisable && from != ui->btnFirmwareUpgrade) {
        // The upgrade card is marked; the page in front stays.
        warn(tr("当前22000端口服务断开"));
        select(0);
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
    // isHidden asks for the button's own flag. isVisible would also be false whenever the upgrade
    // page is not in front, and the servo page could then not be opened from elsewhere.
    if (ui->btnUpgradeWidgetServoParamAllWrite->isHidden()) {
        warn(m_strServoFuncCanUseTips.isEmpty() ? tr("固件版本较低，不可使用此功能，请升级固件版本！")
                                                 : m_strServoFuncCanUseTips);
        // The page in front stays; its card keeps the selected look.
        const int current = ui->stackedWidget->currentIndex();
        // The limit keeps select within the list: page 6 or 7 can be in front, but the list has
        // only five entries.
        if (current >= 0 && current < 4)
            select(current);
        return;
    }
    if (m_isPasswordConfirm || EnvDebugConfig::isDebugEnv()) {
        showServoParamWidget();
        return;
    }
    select(4);
    ui->widgetFuncSelection->repaint();
    ui->stackedWidget->setCurrentIndex(7);
    // A new number is drawn each time the lock page opens, so an answer belongs to the number
    // shown last. checkServoParamPassword compares with this member, so label and member must be
    // set together.
    m_currentPasswordRandom = CommonData::getRandom();
    ui->labelRandomNum->setText(tr("随机码:  ") + QString::number(m_currentPasswordRandom));
}

// ---------------------------------------------------------------- system tools
// The page, its checks and repairs, the diagnosis, the serial numbers, the Wi-Fi name and the
// tools that move files live in desk/systools.
void MainWidget2::initFileRecoveryWidget() { ui->lineFileRecoveryDir->clear(); }

// Puts the detection results back to their starting state: the status labels and the MAC view are
// hidden, and the two detect buttons are offered again.
void MainWidget2::initSystemToolDectect()
{
    ui->labelDNSStatus->hide();
    ui->labelMACStatus->hide();
    ui->labelMACName->hide();
    ui->btnSystemMacView->hide();
    ui->btnDNSDetect->show();
    ui->btnMACDetect->show();
}

// Exactly one of the two buttons is shown: writing is offered when there is no serial number yet,
// and repair when there is one.
void MainWidget2::slotFromTitleBarToSN(bool isSNEmpty)
{
    ui->btnSystemSNWrite->setVisible(isSNEmpty);
    ui->btnSystemSNRepair->setVisible(!isSNEmpty);
}

