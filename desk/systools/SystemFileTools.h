#pragma once
// The system tools that move project files and logs between the controller and the PC: the
// project backup, its recovery and the controller log export. Each runs its steps through the
// SSH and SCP programs (ToolStepRun) below the tool's own folder in the program folder, shows
// its course in a progress dialog over the window and returns as soon as its steps started.
// Archives are written under a temporary name, on a thread of the pool, and get their name only
// when complete; a failed step ends the run with "fail" after the controller was cleaned up.
#include "Define.h"
#include "Widget2ProgressDialog.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>

class VelmoProtocol;
class Widget2FileRecoveryTip;
class ZipDiyManager;

namespace SystemFileTools {

struct Context {
    QWidget *window = nullptr;     // parent and rectangle of the dialogs, owner of the runs
    VelmoProtocol *protocol = nullptr;
    ZipDiyManager *zip = nullptr;  // unpacking of backups
    QString archivePassword;
};

// The controller's project folder and the tools' folders below the program folder.
extern const char kProjectFolder[];
QString backupToolDir();
QString recoveryToolDir();
QString logExportToolDir();

// Backs /velmo/userdata/project up into folder/name.zip; an archive of that name there is
// replaced only with replaceExisting (the user's consent), and only by a complete one.
QPointer<Widget2ProgressDialog> backup(const Context &c, const QString &folder, const QString &name,
                                       bool replaceExisting = false);

// Puts the backup archive back on the controller after the prompt's confirmation; a backup of
// another controller turns the prompt into its failure view.
void recover(const Context &c, const QString &archive, QPointer<Widget2FileRecoveryTip> prompt);

// The log export's archive in folder: folder/ct_cab_ctl_yyyyMMdd_IL.rar, from the controller type,
// cabinet type and control version (whitespace and unsafe characters removed) and the day.
QString logArchivePath(const QString &folder, const QString &controllerType, const QString &cabinetType,
                       const QString &control, const QDate &date);

// Packs the controller's logs and one project into folder/ct_cab_ctl_date_IL.rar, named from the
// controller facts read when it begins (the day from its end); a fact never read is said beside
// the result. An archive of that name there is replaced only when it is replaceable (the one the
// user agreed to replace), and only by a complete one.
QPointer<Widget2ProgressDialog> exportLogs(const Context &c, const QString &project, const QString &folder,
                                           const QString &replaceable = QString());

// The temporary files the tools make in the controller's project folder: a run cut by a lost
// connection leaves them there until they are removed at the next connection (or the next run).
QStringList controllerLeftovers();

// Renames from to to unless something is there already (existed then set): the check and the
// rename are one step where the file system offers it. Files and folders alike.
bool nameNew(const QString &from, const QString &to, bool &existed);

// Zips srcDir into dstZip under a temporary name in dstZip's folder, renamed when complete;
// with tarball set, only when that gzip-compressed tar archive reads through (checked beside
// the zipping). An existing dstZip is replaced only with replace set. On failure dstZip is left
// as it was and nothing else remains, and why (when given) says what went wrong for the user.
// Any thread.
bool sealArchive(const QString &srcDir, const QString &dstZip, const QString &password, const QString &tarball,
                 bool replace, QString *why = nullptr);

} // namespace SystemFileTools
