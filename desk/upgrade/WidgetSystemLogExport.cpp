/*
 * Lets the user pick a project and a target folder and hands both out through
 * signal_systemLogExport, then closes; nothing is written here. Project names and folder can
 * arrive in either order, so both setProjectList() and the folder choice work out anew whether the
 * export button is enabled: it takes an entry in the project choice and a text in the folder line.
 */
#include "WidgetSystemLogExport.h"
#include "ui_WidgetSystemLogExport.h"

#include "FolderChoice.h"
#include "Overlay.h"

#include <QDir>

WidgetSystemLogExport::WidgetSystemLogExport(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSystemLogExport)
{
    ui->setupUi(this);
    Overlay::applyOverlayLook(this);
    ui->btnExport->setEnabled(false);
    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnSelectDir, &QPushButton::clicked, this, [this] {
        const QString folder = FolderChoice::choose(QDir::homePath());
        if (folder.isEmpty())
            return;
        ui->lineDir->setText(QDir::toNativeSeparators(folder));
        ui->btnExport->setEnabled(ui->comboProject->count() > 0);
    });
    connect(ui->btnExport, &QPushButton::clicked, this, [this] {
        const QString project = ui->comboProject->currentText();
        // The line shows the platform's own separators; the signal carries forward slashes again,
        // as Qt's file classes use them.
        const QString folder = QDir::fromNativeSeparators(ui->lineDir->text());
        if (project.isEmpty() || folder.isEmpty())
            return;
        emit signal_systemLogExport(project, folder);
        close();
    });
}

WidgetSystemLogExport::~WidgetSystemLogExport() { delete ui; }

void WidgetSystemLogExport::setProjectList(QStringList list)
{
    m_projects += list;
    ui->comboProject->addItems(list);
    ui->btnExport->setEnabled(ui->comboProject->count() > 0 && !ui->lineDir->text().isEmpty());
}

void WidgetSystemLogExport::show()
{
    raise();
    UIBaseWidget::show();
}
