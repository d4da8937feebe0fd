/*
 * Collects a path, plus a file name for an export, and passes them on by signal; the dialog itself
 * neither reads nor writes a save-point file. The mode given to the constructor decides the texts,
 * the button that Enter presses and the signal that start() emits. browse() fills the path field,
 * and start() checks the fields before it emits and closes. An export whose target already exists
 * goes through a question first, and the answer is kept in m_replaceable for whoever handles the
 * signal.
 */
#include "PowerOffPointParamsWidget.h"
#include "ui_PowerOffPointParamsWidget.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "FileChooser.h"
#include "FileToolDialogs.h"
#include "FileToolRules.h"
#include "FolderChoice.h"
#include "Overlay.h"
#include "SystemToolUi.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const char kStartFolder[] = "/home";

} // namespace

PowerOffPointParamsWidget::PowerOffPointParamsWidget(Mode mode, QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_PowerOffPointParamsWidget)
    , m_mode(mode)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    // Both init methods write into the form's widgets, so setupUi() has to run before them.
    if (m_mode == ExportMode)
        initExportMode();
    else
        initImportMode();
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnBrowse, &QPushButton::clicked, this, &PowerOffPointParamsWidget::browse);
    connect(ui->btnStart, &QPushButton::clicked, this, &PowerOffPointParamsWidget::start);
    // An import replaces the controller's positions: Enter keeps them.
    if (m_mode == ExportMode)
        Overlay::setKeys(this, {ui->btnStart}, {ui->btnClose});
    else
        Overlay::setKeys(this, {ui->btnClose}, {ui->btnClose});
}

// The form object is no QObject child and needs its own delete; the widgets it points to belong to
// the dialog.
PowerOffPointParamsWidget::~PowerOffPointParamsWidget() { delete ui; }

// For dir "/home/a", the name "p1" gives "/home/a/p1.json", while "p1.JSON" keeps its ending. The
// name is taken by value, so appending leaves the caller's string alone.
QString PowerOffPointParamsWidget::exportFile(const QString &dir, QString name)
{
    if (!name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        name += QStringLiteral(".json");
    return QDir(dir).filePath(name);
}

void PowerOffPointParamsWidget::initExportMode()
{
    ui->labelTitle->setText(tr("掉电存点参数导出"));
    ui->labelPath->setText(tr("导出位置："));
    ui->labelName->setText(tr("导出名称："));
    ui->labelWarning->setText(tr("提示：请选择掉电存点参数导出位置。"));
    ui->btnStart->setText(tr("开始导出"));
    // The default name is built once, from the cabinet serial number held in CommonData and the
    // time of opening. start() reads the field again, so an edited name is the one used.
    ui->lineFileName->setText(FileToolRules::savePointName(
        CommonData::getSettingsProductInfoHardwareInfo().ControllCabinetSNCode, QDateTime::currentDateTime()));
}

void PowerOffPointParamsWidget::initImportMode()
{
    ui->labelTitle->setText(tr("掉电存点参数导入"));
    ui->labelPath->setText(tr("导入文件："));
    ui->labelWarning->setText(tr("提示：导入掉电存点参数前请确认文件与当前机器匹配。"));
    ui->btnStart->setText(tr("开始导入"));
    // start() reads the name field in export mode only, so an import can do without it.
    ui->labelName->hide();
    ui->lineFileName->hide();
}

void PowerOffPointParamsWidget::browse()
{
    const QString start = QString::fromLatin1(kStartFolder);
    const QString path = m_mode == ExportMode ? FolderChoice::choose(start)
                                              : FileChooser::openFile(start, tr("JSON (*.json);;All Files (*.*)"));
    // An empty result leaves the earlier path in place.
    if (!path.isEmpty())
        ui->linePath->setText(path);
}

void PowerOffPointParamsWidget::start()
{
    const QString path = ui->linePath->text();
    if (path.isEmpty()) {
        LOG_DEBUG() << "掉电存点参数未选择文件或目录";
        return;
    }
    if (m_mode == ExportMode) {
        const QString name = ui->lineFileName->text();
        if (name.isEmpty()) {
            LOG_DEBUG() << "掉电存点参数导出文件名称为空";
            return;
        }
        const QString file = exportFile(path, name);
        const QFileInfo existing(file);
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that case, so such a link also leads to the question.
        if (existing.exists() || existing.isSymLink()) {
            LOG_DEBUG() << "save-point file exists: " << file;
            // The callback holds its own copies of path, name and file, so it stays valid after
            // start() has returned.
            askReplace(this, QStringLiteral("dlgSavePointExists"), tr("掉电存点参数文件已存在"),
                       tr("%1\n已存在。替换：新的导出完成后覆盖它；保留：不写入任何文件。").arg(QDir::toNativeSeparators(file)),
                       [this, path, name, file]() {
                           // Set before the signal, so that a directly connected slot already sees
                           // the agreed file in replaceableFile(). Closing comes last because it
                           // leads to the dialog's deletion.
                           m_replaceable = file;
                           emit signalPowerOffPointParamsExport(path, name);
                           close();
                       });
            return;
        }
        // Nothing stood at the target when it was checked, so the export goes out without any
        // consent to replace.
        m_replaceable.clear();
        emit signalPowerOffPointParamsExport(path, name);
    } else {
        emit signalPowerOffPointParamsImport(path);
    }
    close();
}
