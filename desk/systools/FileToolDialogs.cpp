/*
 * Builds three overlay dialogs on generated forms, and the question asked before a file is
 * replaced. The choices leave by signal, and the file work is left to the receivers. Each
 * constructor sets up its form first, because the overlay, the connections and the keys need its
 * widgets. A backup start either emits and closes at once or, when the archive's name is taken,
 * leaves both steps to the question's callback.
 */
#include "FileToolDialogs.h"
#include "ui_FileBackupWidget.h"
#include "ui_FileRecoveryWidget.h"
#include "ui_Widget2FileRecoveryTip.h"

#include "CommonData.h"
#include "DeskLog.h"
#include "DlgMsgBox.h"
#include "FileChooser.h"
#include "FileToolRules.h"
#include "FolderChoice.h"
#include "MessageWidget.h"
#include "Overlay.h"
#include "SystemToolUi.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace {

const char kStartFolder[] = "/home";

} // namespace

// Returns while the question is still open, so whatever depends on the answer belongs in replace.
// With over as the context of both connections, replace is not called once that dialog is gone,
// and may therefore use it.
DlgMsgBox *askReplace(QWidget *over, const QString &objectName, const QString &title, const QString &text,
                      const std::function<void()> &replace)
{
    auto *question = new DlgMsgBox(over);
    question->setObjectName(objectName);
    question->setTitle(title, DlgMsgBox::warn);
    question->setText(text, true);
    question->setCancel(QCoreApplication::translate("ReplaceQuestion", "保留"), true);
    question->setOk(QCoreApplication::translate("ReplaceQuestion", "替换"), true);
    // The default is the answer that keeps the file.
    question->setDefaultButton(QMessageBox::Cancel);
    // Both values are captured by copy, since the references end with this function and the click
    // comes later.
    QObject::connect(question, &DlgMsgBox::clickedOk, over, [objectName, replace]() {
        LOG_DEBUG() << objectName << ": the user replaces the file";
        replace();
    });
    QObject::connect(question, &DlgMsgBox::clickedCancel, over,
                     [objectName]() { LOG_DEBUG() << objectName << ": the user keeps the file"; });
    question->show();
    return question;
}

// ---------------------------------------------------------------- backup
FileBackupWidget::FileBackupWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FileBackupWidget)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    // The date is taken here, so a dialog left open past midnight keeps the name of the day it was
    // opened.
    const QString name = FileToolRules::backupName(
        CommonData::getControllerType().name, CommonData::getStrPropertiesCabinetType().name,
        CommonData::getCurrentSettingsVersion().control,
        CommonData::getSettingsProductInfoHardwareInfo().ControllCabinetSNCode, QDate::currentDate());
    // A long name shows from its start; the whole of it in the tool tip.
    ui->lineBackupFileName->setText(name);
    ui->lineBackupFileName->setCursorPosition(0);
    ui->lineBackupFileName->setToolTip(name);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnBakupSelectDir, &QPushButton::clicked, this, &FileBackupWidget::selectDir);
    connect(ui->btnStartBackup, &QPushButton::clicked, this, &FileBackupWidget::start);
    Overlay::setKeys(this, {ui->btnStartBackup}, {ui->btnClose});
}

// Frees only the form's struct of pointers; the widgets it names are children of this dialog and
// go with the base class.
FileBackupWidget::~FileBackupWidget() { delete ui; }

void FileBackupWidget::selectDir()
{
    const QString dir = FolderChoice::choose(QString::fromLatin1(kStartFolder));
    // Cancelling keeps the folder chosen before.
    if (dir.isEmpty())
        return;
    ui->lineSelectedBackupDir->setText(dir);
    ui->lineSelectedBackupDir->setToolTip(dir);
}

void FileBackupWidget::start()
{
    const QString dir = ui->lineSelectedBackupDir->text();
    const QString name = ui->lineBackupFileName->text();
    // What is missing is said over the dialog, which stays open.
    const auto missing = [this](const QString &text) {
        auto *box = new MessageWidget(this);
        box->setMessage(QStringLiteral("warn"), text);
        box->show();
    };
    if (dir.isEmpty()) {
        LOG_DEBUG() << " 未选择相应的备份位置";
        missing(tr("未选择相应的备份位置"));
        return;
    }
    if (name.isEmpty()) {
        LOG_DEBUG() << " 备份包的压缩包名称为空";
        missing(tr("备份包的压缩包名称为空"));
        return;
    }
    // The folder /home/a and the name X are checked as /home/a/X.zip, while the signal carries the
    // two apart and without the suffix.
    const QString archive = dir + QLatin1Char('/') + name + QStringLiteral(".zip");
    const QFileInfo existing(archive);
    // exists() follows a link and is false when its target is gone; isSymLink() catches that case,
    // as the name is taken all the same.
    if (existing.exists() || existing.isSymLink()) {
        LOG_DEBUG() << "backup archive exists: " << archive;
        askReplace(this, QStringLiteral("dlgBackupExists"), tr("备份文件已存在"),
                   tr("%1\n已存在。替换：新的备份完成后覆盖它；保留：不写入任何文件。").arg(QDir::toNativeSeparators(archive)),
                   [this, dir, name]() {
                       // Runs after start() has returned, with the folder and name that were
                       // checked, whatever the fields show by then.
                       emit signalFileBackupStart(dir, name, true);
                       close();
                   });
        return;
    }
    // Emitted before close(), since the dialog deletes itself once closed.
    emit signalFileBackupStart(dir, name, false);
    close();
}

// ---------------------------------------------------------------- recovery
FileRecoveryWidget::FileRecoveryWidget(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_FileRecoveryWidget)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnFileRevoverySelectDir, &QPushButton::clicked, this, [this]() {
        const QString path = FileChooser::openFile(QString::fromLatin1(kStartFolder), QStringLiteral("Zip (*.zip)"));
        if (path.isEmpty())
            return;
        ui->lineFileRecoveryDir->setText(path);
        ui->lineFileRecoveryDir->setToolTip(path);
    });
    connect(ui->btnFileRecoveryStart, &QPushButton::clicked, this, [this]() {
        // The field's text goes out as it stands; a receiver must be ready for an empty one.
        emit signalFileRecoveryStart(ui->lineFileRecoveryDir->text());
        close();
    });
    Overlay::setKeys(this, {ui->btnFileRecoveryStart}, {ui->btnClose});
}

FileRecoveryWidget::~FileRecoveryWidget() { delete ui; }

Widget2FileRecoveryTip::Widget2FileRecoveryTip(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_Widget2FileRecoveryTip)
{
    SystemToolUi::initResources();
    ui->setupUi(this);
    SystemToolUi::makeOverlay(this);
    // The form holds both views; the confirmation shows first and setWidgetStatus swaps them.
    ui->widgetFail->hide();
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnRecoveryFailConfirm, &QPushButton::clicked, this, &QWidget::close);
    // Passes the click on without closing, so the dialog is still there if setWidgetStatus has to
    // show a failure.
    connect(ui->btnRecoveryConfirmStart, &QPushButton::clicked, this, &Widget2FileRecoveryTip::signalsFileRecoveryStart);
    // The recovery replaces the controller's project: Enter keeps it.
    Overlay::setKeys(this, {ui->btnCancel, ui->btnRecoveryFailConfirm}, {ui->btnCancel, ui->btnRecoveryFailConfirm});
}

Widget2FileRecoveryTip::~Widget2FileRecoveryTip() { delete ui; }

// A true isFinish or an empty msg changes nothing and does not close the dialog either. Otherwise
// msg is put before the fixed failure text. The swap goes one way: nothing here brings the
// confirmation back.
void Widget2FileRecoveryTip::setWidgetStatus(bool isFinish, QString msg)
{
    if (isFinish || msg.isEmpty())
        return;
    ui->labelRecoveryFail->setText(msg + tr("不相同，恢复失败"));
    ui->widget->hide();
    ui->widgetFail->show();
}
