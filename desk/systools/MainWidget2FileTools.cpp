// The main window's tools that move files: the backup page (backup and recovery of the
// controller's projects), the controller log export of the system-tool page, and the export of
// the tool logs (the service's folder and the desk's own logs) into a chosen folder.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLogger.h"
#include "ControllerIdle.h"
#include "ControllerWriteGuard.h"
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
#include <QTemporaryDir>
#include <QtConcurrent>

#include <memory>

namespace {

// The service's folder that an earlier tool-log export left in the chosen folder.
const char kServiceExists[] = QT_TRANSLATE_NOOP("SystemFileTools", "服务日志已存在");
const char kServiceQuestion[] =
    QT_TRANSLATE_NOOP("SystemFileTools", "%1\n已存在。替换：控制器上的文件覆盖其中的同名文件；保留：不写入任何文件。");
const char kServiceKept[] = QT_TRANSLATE_NOOP("SystemFileTools", "%1 已存在，未被替换");
const char kServiceUnnamed[] = QT_TRANSLATE_NOOP("SystemFileTools", "无法命名 %1");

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
                    // The backup packs the project into an archive on the controller.
                    if (m_writeGuard->allows())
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
        const QString refusal = m_writeGuard->refusal(ControllerIdle::Action::Write);
        if (!refusal.isEmpty()) {
            if (prompt)
                prompt->close();
            showWarn(refusal);
            return;
        }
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
    const QString replaceable = dialog ? dialog->replaceableArchive() : QString();
    // The export packs the logs into an archive on the controller (the closed dialog may be gone
    // after the question's wait).
    if (!m_writeGuard->allows())
        return;
    SystemFileTools::exportLogs(fileToolContext(), projectName, dstExportDir, replaceable);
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
    QWidget *main = PublicgGetMainWindow() ? static_cast<QWidget *>(PublicgGetMainWindow()) : this;
    const QString service = dest + QStringLiteral("PraxaServer");
    // Without a controller only the desk's own logs go.
    const bool connected = ui->btnConnect->property("isConnected").toInt() == 2;

    // replace: the user agreed that the controller's files go over those of their names in the
    // service folder of an earlier export there.
    const auto exportLogs = [this, iType, dest, main, service, connected](bool replace) {
        if (iType == 1 && m_upgrade2Widget)
            m_upgrade2Widget->hide();
        auto *busy = new LoadingUI(main);
        busy->setGeometry(main->rect());
        busy->show();

        // The service's folder first, then the desk's logs on a thread of the pool. Without the
        // consent the folder arrives beside and takes its name only where nothing is.
        std::unique_ptr<QTemporaryDir> stage;
        if (connected && !replace)
            stage.reset(new QTemporaryDir(dest + QStringLiteral(".PraxaServer-XXXXXX")));
        const QString into = !connected ? QString() : replace ? dest : stage->isValid() ? stage->path() : QString();
        auto *copier = new PlinkCmd(busy);
        copier->m_strIp = g_strCurrentIP;
        copier->m_strPscp = PlinkCmd::findPscp(QCoreApplication::applicationDirPath());
        QEventLoop wait;
        QFutureWatcher<QStringList> copies;
        connect(&copies, &QFutureWatcher<QStringList>::finished, &wait, &QEventLoop::quit);
        const auto copyClient = [&copies, dest] { copies.setFuture(QtConcurrent::run(copyClientLogs, dest)); };
        bool fetched = false;
        connect(copier, &PlinkCmd::signalFinishedDownloadFile, &wait, [&fetched, copyClient](bool ok) {
            fetched = ok;
            copyClient();
        });
        if (!into.isEmpty())
            copier->execDownloadFile({{QStringLiteral("/PraxaServer"), into}});
        else
            copyClient();
        wait.exec();
        busy->hide();
        busy->deleteLater();

        QStringList failed = copies.result();
        const bool deskLogsCopied = failed.isEmpty();
        const QString arrived = into + QStringLiteral("/PraxaServer");
        bool existed = false;
        if (stage && !into.isEmpty() && QFileInfo::exists(arrived) && !SystemFileTools::nameNew(arrived, service, existed)) {
            LOG_WARN() << "the service folder " << service << (existed ? " appeared meanwhile; kept" : " cannot be named");
            failed.prepend(QCoreApplication::translate("SystemFileTools", existed ? kServiceKept : kServiceUnnamed)
                               .arg(QDir::toNativeSeparators(service)));
        }
        if (connected && !fetched) { // the folder and why pscp failed
            const QString why = into.isEmpty() ? QStringLiteral("/PraxaServer: ") + stage->errorString() : copier->lastFailure();
            failed.prepend(why.isEmpty() ? QStringLiteral("/PraxaServer") : why);
        }
        auto *box = new DlgMsgBox(main);
        box->setObjectName(QStringLiteral("dlgLogExported"));
        connect(box, &QObject::destroyed, this, [this, iType]() {
            if (iType != 1 || !m_upgrade2Widget)
                return;
            m_upgrade2Widget->setGeometry(rect());
            m_upgrade2Widget->raise();
            m_upgrade2Widget->show();
        });
        QStringList lines;
        if (failed.isEmpty()) {
            box->setTitle(tr("导出完成"), DlgMsgBox::ok);
            if (!connected)
                lines << tr("已导出维护工具的日志。");
        } else {
            LOG_WARN() << "tool logs not exported: " << failed.join(QStringLiteral(", "));
            box->setTitle(tr("导出失败"), DlgMsgBox::warn);
            // What did arrive is said too: only the controller's part may have failed.
            if (deskLogsCopied)
                lines << tr("已导出维护工具的日志。");
            lines << tr("以下内容未能导出：") << failed;
        }
        if (!connected) {
            LOG_INFO() << "tool logs exported without a controller: the desk's logs only";
            lines << tr("控制器的日志需要连接控制器后才能导出。");
        }
        if (!lines.isEmpty())
            box->setText(lines.join(QLatin1Char('\n')), true);
        box->setOk(tr("好的"), true);
        box->show();
    };

    const QFileInfo existing(service);
    if (connected && (existing.exists() || existing.isSymLink())) {
        LOG_DEBUG() << "service folder exists: " << service;
        askReplace(main, QStringLiteral("dlgServiceLogsExist"), QCoreApplication::translate("SystemFileTools", kServiceExists),
                   QCoreApplication::translate("SystemFileTools", kServiceQuestion).arg(QDir::toNativeSeparators(service)),
                   [exportLogs]() { exportLogs(true); });
        return;
    }
    exportLogs(false);
}
