// The main window's factory functions of the system-tool page: the download of the factory
// default file and the factory default recovery through the update script, the factory
// zero-calibration mode, and the clearing of the controller's scripts and logs.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerScriptRun.h"
#include "ControllerWriteGuard.h"
#include "DeskLog.h"
#include "DeskSettings.h"
#include "DlgMsgBox.h"
#include "DownloadTool.h"
#include "FileToolRules.h"
#include "HostKeys.h"
#include "LoadingUI.h"
#include "MessageWidget.h"
#include "PackageStore.h"
#include "VelmoProtocol.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSharedPointer>

namespace {

const int kCalibrationTimeoutMs = 5000;

QString redBigText(const QString &text)
{
    return QStringLiteral("<html><head/><body><font color=\"red\">%1</font></body></html>").arg(text);
}

void message(QWidget *parent, const char *type, const QString &text)
{
    auto *box = new MessageWidget(parent);
    box->setMessage(QLatin1String(type), text);
    box->show();
}

} // namespace

void MainWidget2::slot_DownloadRecovery()
{
    const QString file = getFactoryRecoveryFile();
    QFile::remove(file);
    // The failure and, on a line of its own, why.
    const auto failed = [this](const QString &why) { message(this, "warn", tr("下载失败") + QLatin1Char('\n') + why); };
    const QString control = CommonData::getCurrentSettingsVersion().control;
    const QString version = FileToolRules::factoryVersionPart(control);
    if (version.isEmpty()) {
        LOG_WARN() << "no factory default file for the control version " << control;
        failed(control.isEmpty() ? tr("未读到控制器的控制版本") : tr("控制版本%1不是有效的版本号").arg(control));
        return;
    }
    const QString url = QStringLiteral("%1/%2/backdefault.json").arg(g_strHttpVelmoPrefix, version);
    auto *busy = new LoadingUI(this);
    busy->setGeometry(rect());
    busy->setBigText(redBigText(tr("正在下载云端配置文件")));
    busy->show();
    auto *loop = new QEventLoop(busy);
    auto *download = new DownloadTool(busy);
    connect(download, &DownloadTool::sigDownloadFinished, loop, [loop](bool ok) {
        LOG_DEBUG() << "tmpfactoryrecovery.json download ------------------>" << (ok ? "true" : "false");
        loop->setProperty("downloadok", ok);
        loop->quit();
    });
    // The file gets its name only when it is complete.
    const QString partial = file + QStringLiteral(".down");
    download->startDownloadFile(url, partial);
    loop->exec();
    const bool downloaded = loop->property("downloadok").toBool();
    const bool ok = downloaded && PackageStore::replaceFile(partial, file);
    const QString why = !downloaded ? download->failure() : tr("无法保存文件：\n%1").arg(QDir::toNativeSeparators(file));
    QFile::remove(partial);
    busy->hide();
    busy->deleteLater();
    if (ok)
        message(this, "ok", tr("下载成功"));
    else
        failed(why);
}

void MainWidget2::slot_RecoveryFactory()
{
    QEventLoop loop;
    auto *box = new DlgMsgBox(this);
    box->setTitle(tr("是否确认恢复出厂默认标准？"), DlgMsgBox::none);
    box->setOk(tr("是"), true);
    box->setCancel(tr("否"), true);
    box->setDefaultButton(QMessageBox::Cancel);
    bool confirmed = false;
    connect(box, &DlgMsgBox::clickedOk, &loop, [&confirmed] { confirmed = true; });
    connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box->show();
    loop.exec();
    if (!confirmed || !m_writeGuard->allows())
        return;

    auto *busy = new LoadingUI(this);
    busy->setGeometry(rect());
    busy->setBigText(redBigText(tr("正在进行恢复出厂默认标准，此过程中请勿关机")));
    busy->show();
    const QPair<bool, QString> result = CLuaApi::getInstance()->execRecoveryFactory(getFactoryRecoveryFile());
    busy->hide();
    busy->deleteLater();
    const QString text = !result.second.isEmpty() ? result.second
                         : result.first          ? tr("恢复出厂默认标准成功")
                                                 : tr("恢复出厂默认标准失败");
    message(this, result.first ? "ok" : "warn", text);
}

void MainWidget2::slot_btnFactoryZeroPreparation()
{
    ui->btnFactoryZeroPreparation->setEnabled(false);
    const COptional<bool> supported = CLuaApi::getInstance()->isSupportFactoryCalibration();
    if (!supported || !supported.value()) {
        ui->btnFactoryZeroPreparation->setEnabled(true);
        message(this, "warn", tr("当前控制器版本不支持该功能"));
        return;
    }
    if (!m_writeGuard->allows()) {
        ui->btnFactoryZeroPreparation->setEnabled(true);
        return;
    }
    const bool entered = m_httpProtocol->postFactoryCalibrationMode(g_strCurrentIP, 1, kCalibrationTimeoutMs);
    ui->btnFactoryZeroPreparation->setEnabled(true);
    if (!entered) {
        message(this, "warn", tr("进入工厂标零模式失败，请检查后重试"));
        return;
    }
    showZeroCalibrationBox();
}

void MainWidget2::showZeroCalibrationBox()
{
    auto *box = new DlgMsgBox(this);
    box->setTitle(tr("已进入工厂标零模式"), DlgMsgBox::none);
    box->setText(tr("请切换至Quenlo Pro执行零点标零。\n完成标定后，请返回维护工具退出工厂标零模式。"), true);
    box->setOk(QString(), false);
    box->setCancel(tr("退出模式"), true);
    const QSharedPointer<bool> leaving(new bool(false));
    connect(box, &DlgMsgBox::clickedCancel, this, [this, leaving] {
        // One request at a time: the box waits for its answer.
        if (*leaving)
            return;
        *leaving = true;
        if (m_httpProtocol->postFactoryCalibrationMode(g_strCurrentIP, 0, kCalibrationTimeoutMs))
            return;
        // The box closes all the same (a controller that is away would keep it open for good);
        // entering the mode again brings it back.
        LOG_WARN() << "the factory zero-calibration mode could not be left on " << g_strCurrentIP;
        message(this, "warn", tr("退出工厂标零模式失败，请检查后重试"));
    });
    box->show();
}

void MainWidget2::slot_btnSystemLaserCab()
{
    QWidget *main = PublicgGetMainWindow() ? static_cast<QWidget *>(PublicgGetMainWindow()) : this;
    const QFileInfo script(getControllerScriptDir() + QStringLiteral("delete.sh"));
    if (!script.isFile() || script.isSymLink()) {
        message(main, "warn", tr("清空脚本及日志失败，没有找到批处理文件"));
        return;
    }
    const QString ip = g_strCurrentIP;
    if (!FileToolRules::isDottedIPv4(ip)) {
        LOG_WARN() << "clearing refused: address " << ip;
        message(main, "warn", tr("清空脚本及日志失败"));
        return;
    }
    if (!m_writeGuard->allows())
        return;
    auto *busy = new LoadingUI(this);
    busy->setGeometry(rect());
    busy->show();
    auto *run = new ControllerScriptRun(script.absoluteFilePath(), {ip}, this);
    // The script reaches the controller as root as the tool's own programs do: with the root
    // password and the accepted host key, handed on its input (never on a command line).
    run->setInput(DeskSettings::controllerRootPassword().toUtf8() + '\n' + QSsh::HostKeys::accepted().toLatin1() + '\n');
    connect(run, &ControllerScriptRun::finished, this, [this, run, busy](bool ok) {
        busy->deleteLater();
        run->deleteLater();
        QWidget *main = PublicgGetMainWindow() ? static_cast<QWidget *>(PublicgGetMainWindow()) : this;
        if (ok) {
            message(main, "ok", tr("清空脚本及日志成功"));
        } else {
            // The script's own last line tells why, when it wrote one.
            const QString why = run->lastLine();
            message(main, "warn", why.isEmpty() ? tr("清空脚本及日志失败") : tr("清空脚本及日志失败") + QLatin1Char('\n') + why);
        }
    });
    run->start();
}
