/*
 * Moves project and log archives between the controller and this computer in three jobs: backup,
 * recovery and log export. Each job shows a progress dialog, checks what goes into its remote
 * commands, prepares a local folder and queues steps on a ToolStepRun; a failure of the
 * preparation is shown in the same dialog by failEarly(). Backup and export fetch a tarball,
 * rename it and let sealArchive() pack it with a password, while recovery unpacks such an archive,
 * checks the tarball in it and uploads that. The bar position of each job lives in a static
 * counter that endRun() sets back.
 */
#include "SystemFileTools.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "FileToolDialogs.h"
#include "FileToolRules.h"
#include "MessageWidget.h"
#include "PackageStore.h"
#include "TarGz.h"
#include "ToolStepRun.h"
#include "VelmoProtocol.h"
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace SystemFileTools {

const char kProjectFolder[] = "/velmo/userdata/project";

namespace {

// These three names are fixed so that files left in the project folder can be found again:
// controllerLeftovers() lists them, and a new temporary name on the controller has to be added
// there too.
const char kBackupTemp[] = "velmofilebackupname.tar.gz";
const char kLogExportTemp[] = "velmologexportname.tar.gz";
const char kRecoveryUpload[] = "velmomaintenanceproject.tar.gz";

QString appDir() { return QCoreApplication::applicationDirPath(); }

QString tr(const char *text) { return QCoreApplication::translate("SystemFileTools", text); }

// What a failed step was doing; %1 is its cause.
const char kUnusable[] = QT_TRANSLATE_NOOP("SystemFileTools", "控制器地址或名称不可用：%1");
const char kNoToolFolder[] = QT_TRANSLATE_NOOP("SystemFileTools", "程序的工具文件夹不存在：%1");
const char kNoWorkFolder[] = QT_TRANSLATE_NOOP("SystemFileTools", "无法清空工作文件夹：%1");
const char kPackProject[] = QT_TRANSLATE_NOOP("SystemFileTools", "控制器打包工程失败：%1");
const char kPackLogs[] = QT_TRANSLATE_NOOP("SystemFileTools", "控制器打包日志失败：%1");
const char kFetch[] = QT_TRANSLATE_NOOP("SystemFileTools", "从控制器取回文件失败：%1");
const char kRename[] = QT_TRANSLATE_NOOP("SystemFileTools", "取回的文件无法改名：%1");
const char kUnpack[] = QT_TRANSLATE_NOOP("SystemFileTools", "备份无法解压：%1");
const char kProjectUnusable[] = QT_TRANSLATE_NOOP("SystemFileTools", "备份中的工程无法使用：%1");
const char kUpload[] = QT_TRANSLATE_NOOP("SystemFileTools", "上传工程到控制器失败：%1");
const char kUnpackOnController[] = QT_TRANSLATE_NOOP("SystemFileTools", "控制器解包工程失败：%1");
// The facts a log export's name is made of that were not read from the controller; %1 names them.
const char kNameUnread[] = QT_TRANSLATE_NOOP("SystemFileTools", "未能从控制器读到%1，导出文件的名称中没有它");

// Ends a run that failed before its steps: red bar, the cause below.
void failEarly(const QPointer<Widget2ProgressDialog> &dialog, const QString &cause)
{
    // The callers return or clean up themselves after this; nothing here ends a ToolStepRun or
    // resets a progress counter.
    LOG_WARN() << "tool run failed: " << cause;
    if (dialog) {
        dialog->setHeadLabel(QStringLiteral("fail"));
        dialog->setCause(cause);
    }
}

// Renames a fetched file; why says what stopped it.
bool renameFetched(const QString &from, const QString &to, QString &why)
{
    LOG_DEBUG() << "begin rename file...";
    QFile file(from);
    // QFile::rename() does not overwrite, so a file already standing under the new name makes the
    // step fail. The jobs empty their work folder before the fetch for this reason too.
    if (file.rename(to))
        return true;
    why = QFileInfo(from).fileName() + QStringLiteral(": ") + file.errorString();
    return false;
}

// Both values are put in with one arg() call, so a percent sign inside the commands is not taken
// for a placeholder. The && keeps the commands from running in another folder when the cd fails.
QString inProject(const QString &commands) { return QStringLiteral("cd %1 && %2").arg(QLatin1String(kProjectFolder), commands); }

QPointer<Widget2ProgressDialog> newProgress(QWidget *window)
{
    // A QPointer turns null when the dialog is deleted, which can happen while steps are still
    // running. The callbacks that hold a copy therefore test it before each use.
    QPointer<Widget2ProgressDialog> dialog = new Widget2ProgressDialog(window);
    if (window)
        dialog->setGeometry(window->rect());
    return dialog;
}

// A tool folder of the program that must exist: without it the run cannot set up its files.
bool toolDirReady(const QString &dir, const char *what)
{
    if (QFileInfo(dir).isDir())
        return true;
    LOG_DEBUG() << dir;
    LOG_DEBUG() << "open/create " << what << " file error:" << "the folder does not exist";
    return false;
}

// Deletes a folder with its content and makes it again, empty.
bool freshFolder(const QString &dir)
{
    QDir(dir).removeRecursively();
    // When the removal did not get rid of the folder itself, it still counts as fresh if nothing
    // is left in it, hidden and system entries included. Any entry left over makes the result
    // false, as it would otherwise be packed with the new files.
    return !QFileInfo::exists(dir) ? QDir().mkpath(dir) : QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Removes a folder of unencrypted copies that a run made. What cannot be removed is logged; the
// run's outcome does not rest on it.
bool removeStaging(const QString &dir)
{
    if (!QDir(dir).removeRecursively())
        LOG_WARN() << "could not remove the staging folder " << dir;
    return true;
}

// Each portion of the programs' output: logged and one step of the bar.
void countOutput(ToolStepRun *run, QPointer<Widget2ProgressDialog> dialog, int *counter, const char *prefix, bool before)
{
    // The counter is used through a pointer after the calling job has returned, so it must point
    // to a static. With before set, a counter of 1 shows 2 at the first output; without it, the
    // first output shows 1 and the counter then becomes 2.
    QObject::connect(run, &ToolStepRun::output, run, [dialog, counter, prefix, before](const QString &text) {
        LOG_DEBUG() << prefix << text;
        if (before)
            ++*counter;
        if (dialog)
            dialog->setProgressValue(*counter);
        if (!before)
            ++*counter;
    });
}

void endRun(ToolStepRun *run, QPointer<Widget2ProgressDialog> dialog, int *counter, bool fullBarOnFailure)
{
    // The counter goes back to 0 whatever the outcome, so that the next job of this kind does not
    // start where this one stopped. On failure the bar fills only if fullBarOnFailure is set;
    // otherwise it stays at the last step reached. The run is deleted through deleteLater()
    // because it is still sending its signal here.
    QObject::connect(run, &ToolStepRun::finished, run, [run, dialog, counter, fullBarOnFailure](bool ok) {
        LOG_DEBUG() << "tool run finished: " << (ok ? QStringLiteral("success") : QStringLiteral("fail: ") + run->failure());
        *counter = 0;
        if (dialog) {
            if (ok || fullBarOnFailure)
                dialog->setProgressValue(dialog->progressRange());
            dialog->setHeadLabel(ok ? QStringLiteral("success") : QStringLiteral("fail"));
            if (!ok)
                dialog->setCause(run->failure());
        }
        run->deleteLater();
    });
}

// The members of a fetched or unpacked tarball, read through on a thread of the pool.
bool tarballReads(const QString &tarball, bool refuseLeaving, QString &why)
{
    const QString name = QFileInfo(tarball).fileName();
    // A symbolic link is turned away even if it leads to a readable tarball, because isFile()
    // alone follows links.
    if (!QFileInfo(tarball).isFile() || QFileInfo(tarball).isSymLink()) {
        LOG_WARN() << "no tarball " << tarball;
        why = tr("找不到文件 %1").arg(name);
        return false;
    }
    const TarGz::Listing listing = TarGz::list(tarball);
    if (!listing.ok) {
        LOG_WARN() << "the tarball does not read through: " << tarball << ": " << listing.error;
        why = tr("文件 %1 不完整或已损坏：%2").arg(name, listing.error);
        return false;
    }
    // Recovery sets this because the controller will unpack the tarball inside the project folder,
    // where a member such as ../x would land outside it. The sealing of fetched files does not set
    // it, as the tarball is only read through there and not unpacked.
    if (refuseLeaving) {
        const QString leaving = TarGz::memberLeavingFolder(listing.members);
        if (!leaving.isEmpty()) {
            LOG_WARN() << "the tarball has a member leaving its folder: " << leaving;
            why = tr("%1 位于工程文件夹之外").arg(leaving);
            return false;
        }
    }
    return true;
}

} // namespace

QStringList controllerLeftovers()
{
    QStringList paths;
    for (const char *name : {kBackupTemp, kLogExportTemp, kRecoveryUpload})
        paths << QLatin1String(kProjectFolder) + QLatin1Char('/') + QLatin1String(name);
    return paths;
}

bool nameNew(const QString &from, const QString &to, bool &existed)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    existed = false;
    // RENAME_NOREPLACE lets the kernel test for the target and rename in one step, so a file that
    // appears at the last moment is kept and reported through existed.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS, which mean that the kernel or file system does not offer the flag,
    // lead on to the plain rename. Any other error is final, and existed tells a taken name from
    // the rest.
    if (errno != EINVAL && errno != ENOSYS) {
        existed = errno == EEXIST;
        return false;
    }
    const QFileInfo there(to);
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested as well; std::rename() would replace it.
    if (there.exists() || there.isSymLink()) {
        existed = true;
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}

QString backupToolDir() { return appDir() + QStringLiteral("/tool/fileBackup"); }
QString recoveryToolDir() { return appDir() + QStringLiteral("/tool/fileRecovery"); }
QString logExportToolDir() { return appDir() + QStringLiteral("/tool/logExport"); }

bool sealArchive(const QString &srcDir, const QString &dstZip, const QString &password, const QString &tarball, bool replace,
                 QString *why)
{
    QString fetched;
    QFuture<bool> checked;
    // The read-through runs on a pool thread while this thread zips, and both only read the
    // tarball. The lambda writes into the local variable fetched, so this function must not
    // return, nor look at fetched, before checked.result() has waited for the thread.
    if (!tarball.isEmpty())
        checked = QtConcurrent::run([tarball, &fetched] { return tarballReads(tarball, false, fetched); });
    QString cause;
    const QFileInfo dst(dstZip);
    // The temporary file lies in the target's own folder so that the final step is a rename within
    // one file system and the archive appears under its name only when complete. If a step fails,
    // the destructor removes the file.
    QTemporaryFile temp(dst.absolutePath() + QStringLiteral("/.") + dst.fileName() + QStringLiteral(".XXXXXX"));
    bool ok = temp.open();
    if (!ok) {
        LOG_WARN() << "cannot write in " << dst.absolutePath() << ": " << temp.errorString();
        cause = tr("无法在文件夹 %1 中写入：%2").arg(QDir::toNativeSeparators(dst.absolutePath()), temp.errorString());
    }
    if (ok) {
        temp.close();
        ZipDiyManager zip;
        ok = zip.zipDiyCompress(srcDir, temp.fileName(), password);
        if (!ok) {
            LOG_WARN() << "cannot zip " << srcDir << " into " << dstZip;
            cause = tr("无法写入压缩包 %1").arg(QDir::toNativeSeparators(dstZip));
        }
    }
    // This wait stands outside the ok branches on purpose: it is reached even when the temporary
    // file could not be opened or the zip failed. A bad tarball discards an archive that was
    // zipped without error.
    if (!tarball.isEmpty() && !checked.result()) {
        // The fetched file is the first thing wrong.
        cause = fetched;
        ok = false;
    }
    if (ok) {
        // QTemporaryFile creates its file readable by the owner alone; the finished archive gets
        // the usual rights of a document, with reading allowed to group and others.
        QFile::setPermissions(temp.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther);
        bool existed = false;
        // existed can only become true on the nameNew() path, so the message about a kept archive
        // appears only when replacing was not asked for.
        ok = replace ? PackageStore::replaceFile(temp.fileName(), dstZip) : nameNew(temp.fileName(), dstZip, existed);
        if (!ok && existed) {
            LOG_WARN() << "the archive " << dstZip << " appeared meanwhile; kept";
            cause = tr("压缩包 %1 已存在，未被替换").arg(QDir::toNativeSeparators(dstZip));
        } else if (!ok) {
            LOG_WARN() << "cannot name the archive " << dstZip;
            cause = tr("无法命名压缩包 %1").arg(QDir::toNativeSeparators(dstZip));
        }
    }
    // The caller may pass no pointer. After a success the text is empty.
    if (why)
        *why = cause;
    return ok;
}

// ---------------------------------------------------------------- backup
QPointer<Widget2ProgressDialog> backup(const Context &c, const QString &folder, const QString &name, bool replaceExisting)
{
    static int fileBackupProgressValue = 1;
    QPointer<Widget2ProgressDialog> dialog = newProgress(c.window);
    dialog->setTitle(QCoreApplication::translate("SystemFileTools", "文件备份"));
    dialog->setHeadLabel(QStringLiteral("backup"));
    dialog->setProgressRange(320);
    dialog->show();

    // The address is copied once, so all steps of this run go to the same controller even if the
    // global changes meanwhile.
    const QString ip = g_strCurrentIP;
    if (!FileToolRules::isDottedIPv4(ip) || !FileToolRules::isPlainName(name)) {
        LOG_WARN() << "backup refused: address " << ip << " or name " << name << " unusable";
        // The message names the address if that is what failed, otherwise the name; with both
        // unusable only the address is shown.
        failEarly(dialog, tr(kUnusable).arg(FileToolRules::isDottedIPv4(ip) ? name : ip));
        return dialog;
    }
    const QString tool = backupToolDir();
    const QString work = tool + QStringLiteral("/backup/project");
    if (!toolDirReady(tool, "velmoFileBackup.bat")) {
        failEarly(dialog, tr(kNoToolFolder).arg(QDir::toNativeSeparators(tool)));
        return dialog;
    }
    // The parent folder is emptied and project made anew inside it, because everything found under
    // project goes into the archive.
    if (!freshFolder(tool + QStringLiteral("/backup")) || !QDir().mkpath(work)) {
        failEarly(dialog, tr(kNoWorkFolder).arg(QDir::toNativeSeparators(work)));
        return dialog;
    }
    LOG_DEBUG() << " backupFileName ---> " << name;

    // For the name cell, the fetched velmofilebackupname.tar.gz becomes cell.tar.gz in the work
    // folder and ends up inside cell.zip in the chosen folder.
    const QString fetched = work + QLatin1Char('/') + QLatin1String(kBackupTemp);
    const QString tarball = work + QLatin1Char('/') + name + QStringLiteral(".tar.gz");
    const QString archive = folder + QLatin1Char('/') + name + QStringLiteral(".zip");
    // The steps hold copies of what they need instead of the reference c, since they can run after
    // this function has returned.
    const QString password = c.archivePassword;
    auto *run = new ToolStepRun(ip, c.window);
    // "--": a project file named like an option stays a file to pack.
    run->remote(inProject(QStringLiteral("rm -rf %1 && tar czvf %1 --exclude=logs -- *").arg(QLatin1String(kBackupTemp))));
    run->describe(tr(kPackProject));
    run->download(QLatin1String(kProjectFolder) + QLatin1Char('/') + QLatin1String(kBackupTemp), work);
    run->describe(tr(kFetch));
    // Runs even if packing or fetching failed, so that a partial archive does not stay in the
    // project folder. It has to follow the download, which still needs the file.
    run->remote(inProject(QStringLiteral("rm -rf %1").arg(QLatin1String(kBackupTemp))), ToolStepRun::When::Always);
    run->local([fetched, tarball](QString &why) { return renameFetched(fetched, tarball, why); });
    run->describe(tr(kRename));
    run->background([work, archive, password, tarball, replaceExisting](QString &why) {
        return sealArchive(work, archive, password, tarball, replaceExisting, &why);
    });
    // The packed project stays only in the password-protected archive.
    const QString staging = tool + QStringLiteral("/backup");
    // Queued behind the sealing, which reads this folder, and run after a failure as well.
    run->background([staging](QString &) { return removeStaging(staging); }, ToolStepRun::When::Always);
    countOutput(run, dialog, &fileBackupProgressValue, "FileBackup-->", false);
    endRun(run, dialog, &fileBackupProgressValue, false);
    run->start();
    return dialog;
}

// ---------------------------------------------------------------- recovery
namespace {

struct RecoveryValue {
    const char *log;
    const char *prompt;
};
// The rows stand in the order in which recover() hands over its values: control version, cabinet
// type, controller type. The index from firstMissingValue() picks the row, so 1 gives the
// cabinet's texts; a new value needs a row at the same place.
const RecoveryValue kRecoveryValues[] = {
    {"pFileRecoverTip  控制柜版本不同", QT_TRANSLATE_NOOP("SystemFileTools", "控制器版本")},
    {"pFileRecoverTip  控制柜型号不同", QT_TRANSLATE_NOOP("SystemFileTools", "控制柜型号")},
    {"pFileRecoverTip  机器本体不同", QT_TRANSLATE_NOOP("SystemFileTools", "机器本体")},
};

// Empties the unpack folder: the folder goes, and whatever it left is removed entry by entry.
void clearUnpackFolder(const QString &dir)
{
    QDir d(dir);
    if (d.exists())
        d.removeRecursively();
    LOG_DEBUG() << "dir.path() ==  " << dir;
    if (!d.exists())
        return;
    // Reached only if removeRecursively() left something behind. The folder itself is not among
    // the iterator's results and stays, possibly empty.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList folders;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        // A folder is met before its content, so prepending puts the deepest first: a, then a/b
        // gives the order a/b, a, and each folder is empty when its turn comes. A link to a folder
        // is removed as a file, leaving its target alone.
        if (fi.isDir() && !fi.isSymLink())
            folders.prepend(path);
        else if (!QFile::remove(path))
            LOG_DEBUG() << "Failed to remove file: " << path;
    }
    for (const QString &folder : folders)
        if (!QDir().rmdir(folder))
            LOG_DEBUG() << "Failed to remove directory: " << folder;
}

} // namespace

void recover(const Context &c, const QString &archive, QPointer<Widget2FileRecoveryTip> prompt)
{
    static int widget2FileRecoveryTipProcessValue = 0;
    int &counter = widget2FileRecoveryTipProcessValue;
    const QString ip = g_strCurrentIP;
    const VelmoType::ControllerType type = c.protocol->getControllerType(ip);
    const QStringList values = FileToolRules::recoveryValues(CommonData::getCurrentSettingsVersion().control,
                                                             CommonData::getStrPropertiesCabinetType().name, type.name);
    const int missing = FileToolRules::firstMissingValue(archive, values);
    // An archive that does not fit the connected controller ends here with the reason in the
    // prompt, which stays open; no folder has been touched and no progress dialog made yet.
    if (missing >= 0) {
        LOG_DEBUG() << kRecoveryValues[missing].log;
        if (prompt)
            prompt->setWidgetStatus(false, QCoreApplication::translate("SystemFileTools", kRecoveryValues[missing].prompt));
        return;
    }
    if (prompt)
        prompt->close();
    const QString base = recoveryToolDir();
    const QString project = base + QStringLiteral("/project");
    // What stays in this folder from an earlier recovery could be picked up by the search for the
    // project file below, so it is emptied before unpacking.
    clearUnpackFolder(project);

    QPointer<Widget2ProgressDialog> dialog = newProgress(c.window);
    dialog->setHeadLabel(QStringLiteral("fileRecovery"));
    dialog->setTitle(QCoreApplication::translate("SystemFileTools", "文件恢复"));
    dialog->setWarnMessage(QCoreApplication::translate("SystemFileTools", "提示：需重启控制柜完成文件恢复。"));
    dialog->setProgressRange(260);
    dialog->setProgressValue(++counter);
    dialog->show();

    const bool made = QDir().mkpath(base);
    // The archive is unpacked into base, but the search below looks in base/project, so the
    // archive has to bring a project folder with it. If base cannot be made, unpacking is not
    // tried and the cause names the folder instead of the zip error.
    if (!made || !c.zip->zipUnCompress(archive, base + QLatin1Char('/'), c.archivePassword)) {
        LOG_DEBUG() << "ptFileRecoveryDlg zipUnCompress  failed";
        removeStaging(project);
        failEarly(dialog, made ? tr(kUnpack).arg(c.zip->lastError()) : tr(kNoWorkFolder).arg(QDir::toNativeSeparators(base)));
        auto *box = new MessageWidget(c.window);
        box->setMessage(QStringLiteral("warn"), QCoreApplication::translate("SystemFileTools", "解压失败，请尝试手动解压以下压缩包：%1")
                                                    .arg(QDir::toNativeSeparators(archive)));
        box->show();
        return;
    }
    if (dialog)
        dialog->setProgressValue(++counter);

    QString upload = FileToolRules::uploadNameOf(archive);
    LOG_DEBUG() << " tarFileName --> " << upload;
    const QString uploadPath = project + QLatin1Char('/') + QLatin1String(kRecoveryUpload);
    for (const QFileInfo &fi : QDir(project).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // The first file in name order whose path lacks none of the three values takes the fixed
        // upload name. If there is none, or the rename fails, the name derived from the archive
        // stays, and the tarball check reports it if no such file exists.
        if (FileToolRules::firstMissingValue(fi.absoluteFilePath(), values) < 0 && QFile::rename(fi.absoluteFilePath(), uploadPath)) {
            upload = QLatin1String(kRecoveryUpload);
            LOG_DEBUG() << " tarFileName new name--> " << upload;
            break;
        }
    }
    if (!FileToolRules::isDottedIPv4(ip) || !FileToolRules::isPlainName(upload)) {
        LOG_WARN() << "recovery refused: address " << ip << " or upload name " << upload << " unusable";
        removeStaging(project);
        failEarly(dialog, tr(kUnusable).arg(FileToolRules::isDottedIPv4(ip) ? upload : ip));
        return;
    }

    // Only a tarball whose members all stay in the project folder goes to the controller.
    const QString tarball = project + QLatin1Char('/') + upload;
    const QString remoteName = FileToolRules::shellQuoted(upload);
    auto *run = new ToolStepRun(ip, c.window);
    // Two runs are used so that nothing reaches the controller before the tarball has been read
    // through: run is fully prepared below but started only from the finished signal of check.
    auto *check = new ToolStepRun(ip, c.window);
    check->background([tarball](QString &why) { return tarballReads(tarball, true, why); });
    check->describe(tr(kProjectUnusable));
    QObject::connect(check, &ToolStepRun::finished, run, [check, run, dialog, project](bool ok) {
        check->deleteLater();
        if (ok) {
            run->start();
            return;
        }
        // Since run was never started, its own cleanup step and the endRun() handler will not
        // fire. The folder, the counter and the run object are therefore dealt with here.
        removeStaging(project);
        counter = 0;
        failEarly(dialog, check->failure());
        run->deleteLater();
    });
    run->sftpUpload(tarball, QLatin1String(kProjectFolder) + QLatin1Char('/') + upload);
    run->describe(tr(kUpload));
    run->remote(inProject(QStringLiteral("tar -xvf %1 && rm -rf %1").arg(remoteName)));
    run->describe(tr(kUnpackOnController));
    // After a successful unpacking the command above has already deleted the upload, so this is
    // needed only when the upload or the unpacking failed.
    run->remote(inProject(QStringLiteral("rm -rf %1").arg(remoteName)), ToolStepRun::When::OnFailure);
    // The unpacked project stays only in the password-protected archive.
    run->background([project](QString &) { return removeStaging(project); }, ToolStepRun::When::Always);
    countOutput(run, dialog, &counter, "FileRecovery-->", false);
    endRun(run, dialog, &counter, false);
    check->start();
}

// ---------------------------------------------------------------- controller log export
QString logArchivePath(const QString &folder, const QString &controllerType, const QString &cabinetType,
                       const QString &control, const QDate &date)
{
    // Parts that compact to T, C and V give T_C_V_, then the date as eight digits, then _IL.rar. A
    // part that compacts to nothing leaves two underscores side by side, as in T__V_.
    return folder + QLatin1Char('/') + FileToolRules::compactPart(controllerType) + QLatin1Char('_')
        + FileToolRules::compactPart(cabinetType) + QLatin1Char('_') + FileToolRules::compactPart(control) + QLatin1Char('_')
        + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_IL.rar");
}

QPointer<Widget2ProgressDialog> exportLogs(const Context &c, const QString &project, const QString &folder,
                                           const QString &replaceable)
{
    static int progressValue = 1;
    QPointer<Widget2ProgressDialog> dialog = newProgress(c.window);
    dialog->setWarnMessage(QString());
    dialog->setTitle(QCoreApplication::translate("SystemFileTools", "日志导出"));
    dialog->setHeadLabel(QStringLiteral("export"));
    dialog->setProgressRange(300);
    dialog->show();
    dialog->setProgressValue(1);

    const QString ip = g_strCurrentIP;
    // The project name is placed between double quotes in a shell command below, so it is checked
    // before any command is built.
    if (!FileToolRules::isProjectName(project) || !FileToolRules::isDottedIPv4(ip)) {
        LOG_WARN() << "log export refused: project " << project << " or address " << ip << " unusable";
        failEarly(dialog, tr(kUnusable).arg(FileToolRules::isDottedIPv4(ip) ? project : ip));
        return dialog;
    }
    // The names come from the facts read when the export begins: a controller lost meanwhile
    // changes nothing in them. A fact that was never read is said beside the result.
    const QString type = CommonData::getControllerType().name;
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    const VelmoType::SettingsVersion versions = CommonData::getCurrentSettingsVersion();
    const QString control = versions.control;
    const QString stem = FileToolRules::compactPart(type) + QLatin1Char('_') + FileToolRules::compactPart(cabinet) + QLatin1Char('_')
        + FileToolRules::compactPart(control);
    QStringList unread;
    if (FileToolRules::compactPart(type).isEmpty())
        unread << tr("控制器类型");
    if (FileToolRules::compactPart(cabinet).isEmpty())
        unread << tr("控制柜类型");
    if (FileToolRules::compactPart(control).isEmpty())
        unread << tr("控制软件版本");
    const QString note = unread.isEmpty() ? QString() : tr(kNameUnread).arg(unread.join(QCoreApplication::translate("MainWidget2", "、")));
    const QString tool = logExportToolDir();
    const QString cache = tool + QStringLiteral("/cache");
    if (!toolDirReady(tool, "velmoLogExport.bat")) {
        failEarly(dialog, tr(kNoToolFolder).arg(QDir::toNativeSeparators(tool)));
        return dialog;
    }
    if (!freshFolder(cache)) {
        failEarly(dialog, tr(kNoWorkFolder).arg(QDir::toNativeSeparators(cache)));
        return dialog;
    }

    const QString fetched = cache + QLatin1Char('/') + QLatin1String(kLogExportTemp);
    const QString tarball = cache + QLatin1Char('/') + stem + QStringLiteral("_project.tar.gz");
    const QString password = c.archivePassword;
    // The archive's name is settled only in the local step, while the sealing step is built now.
    // Both lambdas share this string, so the local step must be queued before the sealing.
    const QSharedPointer<QString> archive(new QString);
    auto *run = new ToolStepRun(ip, c.window);
    run->remote(inProject(QStringLiteral("rm -rf %1 && tar czvf %1 logs/ \"project/%2/\"").arg(QLatin1String(kLogExportTemp), project)));
    run->describe(tr(kPackLogs));
    run->download(QLatin1String(kProjectFolder) + QLatin1Char('/') + QLatin1String(kLogExportTemp), cache);
    run->describe(tr(kFetch));
    run->remote(inProject(QStringLiteral("rm -rf %1").arg(QLatin1String(kLogExportTemp))), ToolStepRun::When::Always);
    run->local([=](QString &why) {
        // This step has no describe() text; it puts the rename failure into words itself, because
        // the rest of its work does not fail the run.
        if (!renameFetched(fetched, tarball, why)) {
            why = tr(kRename).arg(why);
            return false;
        }
        const QDate today = QDate::currentDate();
        const QString date = today.toString(QStringLiteral("yyyyMMdd"));
        QFile text(cache + QLatin1Char('/') + FileToolRules::plainPart(type) + QLatin1Char('_') + date + QStringLiteral("_VN.txt"));
        const QStringList lines = FileToolRules::versionLines(cabinet, versions);
        // The version list is an extra in the archive: if it cannot be written, that is logged and
        // the export goes on without it.
        if (text.open(QIODevice::ReadWrite | QIODevice::Truncate)
            && text.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) >= 0 && text.flush())
            LOG_DEBUG() << "completed.";
        else
            LOG_DEBUG() << "failed to create a new file!";
        *archive = logArchivePath(folder, type, cabinet, control, today);
        LOG_DEBUG() << "srcDir " << cache;
        LOG_DEBUG() << "dstZip " << *archive;
        if (!replaceable.isEmpty() && *archive != replaceable)
            LOG_DEBUG() << "the archive is named otherwise than " << replaceable << ", which the user agreed to replace";
        return true;
    });
    run->background([cache, archive, password, tarball, replaceable](QString &why) {
        // The agreement to replace holds for one exact path. If the date changes between the
        // question and this step, the new name differs from replaceable, and a file already
        // standing there is kept and the export fails.
        return sealArchive(cache, *archive, password, tarball, !replaceable.isEmpty() && *archive == replaceable, &why);
    });
    run->background([cache](QString &) { return removeStaging(cache); }, ToolStepRun::When::Always);
    countOutput(run, dialog, &progressValue, "logExport-->", true);
    endRun(run, dialog, &progressValue, true);
    if (!note.isEmpty()) {
        LOG_WARN() << "log export named without what was not read: " << note;
        // Connected after endRun(), so it runs second and adds the note to a dialog already marked
        // as successful. After a failure the cause set by endRun() is left in place.
        QObject::connect(run, &ToolStepRun::finished, run, [dialog, note](bool ok) {
            if (ok && dialog)
                dialog->setCause(note);
        });
    }
    run->start();
    return dialog;
}

} // namespace SystemFileTools
