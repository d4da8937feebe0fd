// The main window's tools that move files: the backup page (backup and recovery of the
// controller's projects), the controller log export of the system-tool page, and the export of
// the tool logs (the service's folder and the desk's own logs) into a chosen folder.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLogger.h"
#include "CSFtpClient.h"
#include "DeskLog.h"
#include "DlgMsgBox.h"
#include "FolderChoice.h"
#include "FileToolDialogs.h"
#include "LoadingUI.h"
#include "PlinkCmd.h"
#include "SystemFileTools.h"
#include "WidgetSystemLogExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

// Copies the desk's debug logs into dest (ending in a separator); an existing file is kept.
// The names that were not copied, each with the reason.
QStringList copyClientLogs(const QString &dest)
{
    const QDir logs(CLogger::getInstance()->getLogDir());
    QStringList failed;
    for (const QFileInfo &fi : logs.entryInfoList({QStringLiteral("*-dbg.log")}, QDir::Files, QDir::Name)) {
        QFile source(fi.absoluteFilePath());
        const bool ok = source.copy(dest + fi.fileName());
        LOG_DEBUG() << fi.fileName() << " " << (ok ? "true" : "false");
        if (!ok)
            failed << fi.fileName() + QStringLiteral(": ") + source.errorString();
    }
    LOG_DEBUG() << "维护工具日志文件复制完毕";
    return failed;
}

} // namespace

SystemFileTools::Context MainWidget2::fileToolContext()
{
    SystemFileTools::Context c;
    c.window = this;
    c.protocol = m_httpProtocol;
    c.zip = m_zipDiyManager;
    c.archivePassword = m_zipLogExportPassword;
    return c;
}

void MainWidget2::removeToolLeftovers()
{
    for (const QString &path : SystemFileTools::controllerLeftovers()) {
        SFtpOptFile job;
        job.strRemotePath = path;
        job.opt = OPT_REMOVEFILE;
        job.id = ToolLeftovers_OPT_REMOVEFILE;
        m_csFtpClient->ssh(job);
    }
}

// ---------------------------------------------------------------- backup page
void MainWidget2::initBackupToolWidget(bool)
{
    connect(ui->btnFileBackup, &QPushButton::clicked, this, [this]() {
        auto *dialog = new FileBackupWidget(this);
        dialog->setGeometry(rect());
        dialog->raise();
        dialog->show();
        connect(dialog, &FileBackupWidget::signalFileBackupStart, this,
                [this](QString folder, QString name, bool replace) {
                    SystemFileTools::backup(fileToolContext(), folder, name, replace);
                },
                Qt::UniqueConnection);
    });
    connect(ui->btnFileRecovery, &QPushButton::clicked, this, [this]() {
        auto *dialog = new FileRecoveryWidget(this);
        connect(dialog, &FileRecoveryWidget::signalFileRecoveryStart, this, &MainWidget2::widget2FileRecoveryTip);
        dialog->setGeometry(rect());
        dialog->raise();
        dialog->show();
    });
}

void MainWidget2::widget2FileRecoveryTip(const QString &strSelectedBackupFileName)
{
    QPointer<Widget2FileRecoveryTip> prompt = new Widget2FileRecoveryTip(this);
    prompt->setGeometry(rect());
    prompt->raise();
    prompt->show();
    connect(prompt, &Widget2FileRecoveryTip::signalsFileRecoveryStart, this, [this, prompt, strSelectedBackupFileName]() {
        SystemFileTools::recover(fileToolContext(), strSelectedBackupFileName, prompt);
    });
}

// ---------------------------------------------------------------- controller log export
void MainWidget2::slot_btnSystemLogExport()
{
    // The dialog opens when the listing of the projects ends (slot_cSFtpClientFinishedJob).
    SFtpOptFile job;
    job.strRemotePath = QLatin1String(SystemFileTools::kProjectFolder) + QStringLiteral("/project");
    job.opt = OPT_LISTDIR;
    job.id = SystemLogExport_OPT_LISTDIR;
    m_csFtpClient->ssh(job);
}

void MainWidget2::slot_SystemLogExport(QString projectName, QString dstExportDir)
{
    // The dialog that asked for the export holds the user's consent to replace an archive.
    const auto *dialog = qobject_cast<const WidgetSystemLogExport *>(sender());
    SystemFileTools::exportLogs(fileToolContext(), projectName, dstExportDir, dialog ? dialog->replaceableArchive() : QString());
}

// ---------------------------------------------------------------- tool logs
void MainWidget2::slot_btnLogExport() { slot_ExportLogWhenError(0); }

void MainWidget2::slot_ExportLogWhenError(int iType)
{
    QString dest = FolderChoice::choose(QDir::homePath());
    if (dest.isEmpty())
        return;
    if (!dest.endsWith(QLatin1Char('/')) && !dest.endsWith(QLatin1Char('\\')))
        dest += QDir::separator();
    if (iType == 1 && m_upgrade2Widget)
        m_upgrade2Widget->hide();
    QWidget *main = PublicgGetMainWindow() ? static_cast<QWidget *>(PublicgGetMainWindow()) : this;
    auto *busy = new LoadingUI(main);
    busy->setGeometry(main->rect());
    busy->show();

    // The service's folder first, then the desk's logs on a thread of the pool.
    auto *copier = new PlinkCmd(busy);
    copier->m_strIp = g_strCurrentIP;
    copier->m_strPscp = PlinkCmd::findPscp(QCoreApplication::applicationDirPath());
    QEventLoop wait;
    QFutureWatcher<QStringList> copies;
    connect(&copies, &QFutureWatcher<QStringList>::finished, &wait, &QEventLoop::quit);
    bool fetched = false;
    connect(copier, &PlinkCmd::signalFinishedDownloadFile, &wait, [&fetched, &copies, dest](bool ok) {
        fetched = ok;
        copies.setFuture(QtConcurrent::run(copyClientLogs, dest));
    });
    copier->execDownloadFile({{QStringLiteral("/PraxaServer"), dest}});
    wait.exec();
    busy->hide();
    busy->deleteLater();

    QStringList failed = copies.result();
    if (!fetched) // the folder and why pscp failed
        failed.prepend(copier->lastFailure().isEmpty() ? QStringLiteral("/PraxaServer") : copier->lastFailure());
    auto *box = new DlgMsgBox(main);
    box->setObjectName(QStringLiteral("dlgLogExported"));
    connect(box, &QObject::destroyed, this, [this, iType]() {
        if (iType != 1 || !m_upgrade2Widget)
            return;
        m_upgrade2Widget->setGeometry(rect());
        m_upgrade2Widget->raise();
        m_upgrade2Widget->show();
    });
    if (failed.isEmpty()) {
        box->setTitle(tr("导出完成"), DlgMsgBox::ok);
    } else {
        LOG_WARN() << "tool logs not exported: " << failed.join(QStringLiteral(", "));
        box->setTitle(tr("导出失败"), DlgMsgBox::warn);
        box->setText(tr("以下内容未能导出：") + QLatin1Char('\n') + failed.join(QLatin1Char('\n')), true);
    }
    box->setOk(tr("好的"), true);
    box->show();
}
