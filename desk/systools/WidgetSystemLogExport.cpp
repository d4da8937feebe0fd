/*
 * Collects a project and a target folder and hands both on by a signal, without writing anything
 * itself. Project names pass a filter on their way into the box, and whatever leaves the box empty
 * is explained in the error line. On confirmation the archive's path is worked out first; if
 * something is already there, the signal waits for the user's consent, which is kept in
 * m_replaceable for the receiver.
 */
#include "WidgetSystemLogExport.h"
#include "ui_WidgetSystemLogExport.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "FileToolDialogs.h"
#include "FileToolRules.h"
#include "FolderChoice.h"
#include "Overlay.h"
#include "SystemFileTools.h"
#include "SystemToolUi.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QStyledItemDelegate>

WidgetSystemLogExport::WidgetSystemLogExport(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSystemLogExport)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    // A plain list and a styled delegate, so that the style sheet reaches every item alike.
    ui->comboBox->setView(new QListView(ui->comboBox));
    ui->comboBox->setItemDelegate(new QStyledItemDelegate(ui->comboBox));
    ui->labelError->clear();
    connect(ui->btnSelectExportDir, &QPushButton::clicked, this, &WidgetSystemLogExport::slot_selectExportDir);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnConfirm, &QPushButton::clicked, this, &WidgetSystemLogExport::slot_confirm);
    Overlay::setKeys(this, {ui->btnConfirm}, {ui->btnCancel});
}

WidgetSystemLogExport::~WidgetSystemLogExport() { delete ui; }

// The names are added to those already there, and a refused name is logged and left out of both
// the box and m_projectList. If all are refused, the dialog reports a missing project just as for
// an empty list.
void WidgetSystemLogExport::setProjectList(QStringList list)
{
    for (const QString &name : list) {
        if (!FileToolRules::isProjectName(name)) {
            LOG_WARN() << "project not offered for the log export: " << name;
            continue;
        }
        m_projectList.append(name);
        ui->comboBox->addItem(name);
    }
    if (m_projectList.isEmpty())
        ui->labelError->setText(missingProjectText());
}

// Works before or after setProjectList, since both write the error line from missingProjectText().
// When projects are on offer, the reason is stored but not shown.
void WidgetSystemLogExport::setListingFailure(const QString &why)
{
    m_listingFailure = why;
    if (m_projectList.isEmpty())
        ui->labelError->setText(missingProjectText());
}

QString WidgetSystemLogExport::missingProjectText() const
{
    if (!m_listingFailure.isEmpty())
        return tr("读取控制器的工程列表失败：%1").arg(m_listingFailure);
    return tr("控制器上没有可导出的工程");
}

void WidgetSystemLogExport::show()
{
    raise();
    QWidget::show();
}

void WidgetSystemLogExport::slot_selectExportDir()
{
    // A cancelled chooser empties the field.
    ui->lineExportDir->setText(FolderChoice::choose(QStringLiteral("/home")));
}

void WidgetSystemLogExport::slot_confirm()
{
    const QString project = ui->comboBox->currentText();
    const QString dir = ui->lineExportDir->text();
    if (project.isEmpty() || dir.isEmpty()) {
        LOG_DEBUG() << "导出文件夹路径或者工程文件不能为空 ";
        // No project to choose from: that is what is missing, not a choice.
        ui->labelError->setText(m_projectList.isEmpty() ? missingProjectText() : tr("导出文件夹路径或者工程文件不能为空"));
        return;
    }
    const QString archive = SystemFileTools::logArchivePath(dir, CommonData::getControllerType().name,
                                                            CommonData::getStrPropertiesCabinetType().name,
                                                            CommonData::getCurrentSettingsVersion().control, QDate::currentDate());
    const QFileInfo existing(archive);
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // notice a dangling link of that name.
    if (existing.exists() || existing.isSymLink()) {
        LOG_DEBUG() << "log archive exists: " << archive;
        ui->labelError->clear();
        askReplace(this, QStringLiteral("dlgLogArchiveExists"), tr("日志压缩包已存在"),
                   tr("%1\n已存在。替换：新的导出完成后覆盖它；保留：不写入任何文件。").arg(QDir::toNativeSeparators(archive)),
                   [this, project, dir, archive]() {
                       // Set before the signal, so that a directly connected receiver can read
                       // replaceableArchive(). The names are captured by value, because the answer
                       // may come after this slot has returned.
                       m_replaceable = archive;
                       emit signal_systemLogExport(project, dir);
                       close();
                   });
        // Nothing is emitted on this path; the export depends on the answer.
        return;
    }
    // Nothing has to be replaced, so the receiver finds no consent. The signal goes out before
    // close(), which ends the dialog.
    m_replaceable.clear();
    emit signal_systemLogExport(project, dir);
    close();
}
