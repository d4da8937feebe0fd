/*
 * Lets the user choose one main-control folder and emits its path. A menu click looks for the
 * folder inside the package, keeps its path in m_mainControlFilePath and shows the rest of its
 * name as the version; import mode takes a browsed folder from the line edit. confirm() goes by
 * the checked radio button and treats an empty text as no choice, so the version text has to be
 * cleared whenever the stored path is no longer meant.
 */
#include "WidgetSingleUpgradeMainControl.h"
#include "ui_WidgetSingleUpgradeMainControl.h"

#include "Overlay.h"

#include "CatalogueMenu.h"
#include "Define.h"
#include "DeskLog.h"
#include "FolderChoice.h"
#include "PackageStore.h"
#include "SingleResources.h"
#include "WidgetSingleUpgrade.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

// Does not call searchMenuItems(), so its box about a missing folder cannot appear during
// construction; the owner has to call it to fill the menu with versions.
WidgetSingleUpgradeMainControl::WidgetSingleUpgradeMainControl(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSingleUpgradeMainControl)
{
    SingleResources::init();
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));

    connect(ui->btnRadioSelect, &QRadioButton::clicked, this, [this] { setUpgradeStatus(0); });
    connect(ui->btnRadioImport, &QRadioButton::clicked, this, [this] { setUpgradeStatus(1); });
    connect(ui->btnImportDir, &QPushButton::clicked, this, [this] {
        const QString folder = FolderChoice::choose(QStringLiteral("/home"));
        // An empty result leaves the folder chosen earlier in the line.
        if (!folder.isEmpty())
            ui->lineImportedFile->setText(folder);
    });
    connect(ui->btnClose, &QPushButton::clicked, this, [this] {
        ui->textSelectedUpgrade->clear();
        ui->btnSelectMenu->setText(QString());
        ui->lineImportedFile->clear();
        setUpgradeStatus(0);
        close();
    });
    connect(ui->btnSingleUpgrade, &QPushButton::clicked, this, &WidgetSingleUpgradeMainControl::confirm);
    Overlay::setKeys(this, {ui->btnSingleUpgrade}, {ui->btnClose});

    // Without a parent: the dimming style of the dialog must not reach the menu.
    m_singleMenu = CatalogueMenu::create(nullptr);
    m_singleMenu->setObjectName(QStringLiteral("singleMainControlMenu"));
    connect(m_singleMenu, &QMenu::triggered, this, &WidgetSingleUpgradeMainControl::slot_menuClicked);
    ui->btnSelectMenu->setMenu(m_singleMenu);
    setUpgradeStatus(0);
    ui->btnRadioSelect->setChecked(true);
}

WidgetSingleUpgradeMainControl::~WidgetSingleUpgradeMainControl()
{
    // The menu was made without a parent, so no other object deletes it.
    delete m_singleMenu;
    delete ui;
}

void WidgetSingleUpgradeMainControl::searchMenuItems()
{
    QSettings catalogue(PackageStore::catalogueCopy(), QSettings::IniFormat);
    // Over the main window: a child of this overlay would take its dimming style sheet.
    if (!QDir(PackageStore::upgradeFilesDir()).exists())
        QMessageBox::warning(window(), QStringLiteral("waring"), QStringLiteral("固件文件夹被删除！"));
    CatalogueMenu::fill(m_singleMenu, &catalogue, CatalogueMenu::Offer::PresentOnly);
    ui->btnSelectMenu->setMenu(m_singleMenu);
    // Uses the button's width as it is at this moment, so a later resize of the button needs
    // another call.
    setAllSubMenuFixWidth(m_singleMenu, ui->btnSelectMenu->width());
}

// Leaves the import line and m_mainControlFilePath alone. The old path may stay, because confirm()
// reads it only when the version text, emptied here, has been filled again.
void WidgetSingleUpgradeMainControl::setUpgradeStatus(int status)
{
    if (status == 0)
        ui->btnSelectMenu->setEnabled(true);
    else if (status == 1)
        ui->btnSelectMenu->setEnabled(false);
    ui->btnSelectMenu->setText(QString());
    ui->textSelectedUpgrade->clear();
}

// Searches the package folder for the main-control directory. If none is found the version text
// stays empty while the button still shows the package, and from this pair confirm() tells that
// the package lacks a main control.
void WidgetSingleUpgradeMainControl::slot_menuClicked(QAction *action)
{
    ui->textSelectedUpgrade->clear();
    if (!action)
        return;
    const QString family = CatalogueMenu::familyOf(action);
    const QString package = action->text();
    if (PackageStore::isCatalogueName(family) && PackageStore::isCatalogueName(package)) {
        const QString folder = PackageStore::packageDir(family, package);
        // Sorted by name without regard to case, so if several directories match, the first in
        // that order is taken.
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &entry : entries) {
            const HalmUpdateInfo prefix = getMatchHalmUpdateInfo(entry.fileName());
            if (!prefix.valid || !entry.isDir())
                continue;
            m_mainControlFilePath = entry.absoluteFilePath();
            // Keeps what follows the matched part: with index 0 and length 4, abc_2.8.1 is shown
            // as 2.8.1. Characters ahead of the match are dropped too.
            ui->textSelectedUpgrade->setText(entry.fileName().mid(prefix.index + prefix.length));
            break;
        }
    }
    ui->btnSelectMenu->setText(package);
}

// Empties the fields of the mode not in use first, then checks its own. A missing choice gives a
// warning and leaves the dialog open, without a signal. An imported path is passed on as it stands
// in the line; whether the folder exists is not checked here.
void WidgetSingleUpgradeMainControl::confirm()
{
    if (ui->btnRadioSelect->isChecked()) {
        ui->lineImportedFile->clear();
        if (ui->textSelectedUpgrade->text().isEmpty()) {
            LOG_DEBUG() << "ui->textSelectedUpgrade 为空 ";
            const QString package = ui->btnSelectMenu->text();
            WidgetSingleUpgrade::warn(this, package.isEmpty() ? tr("请先选择升级包") : tr("升级包%1中没有主控版本").arg(package));
            return;
        }
        emit signalUpgradeSingleMainControl(m_mainControlFilePath);
        ui->textSelectedUpgrade->clear();
        ui->btnSelectMenu->setText(QString());
    } else {
        ui->textSelectedUpgrade->clear();
        ui->btnSelectMenu->setText(QString());
        const QString path = ui->lineImportedFile->text();
        if (path.isEmpty()) {
            LOG_DEBUG() << "ui->lineImportedFile 为空 ";
            WidgetSingleUpgrade::warn(this, tr("请点击“浏览”选择要升级的主控文件夹"));
            return;
        }
        LOG_DEBUG() << "filePath import mainControl " << path;
        LOG_DEBUG() << "fileName import  mainControl " << path.section(QLatin1Char('/'), -1);
        emit signalUpgradeSingleMainControl(path);
        ui->lineImportedFile->clear();
    }
    setUpgradeStatus(0);
    close();
}

bool WidgetSingleUpgradeMainControl::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // retranslateUi() may put the form's own texts back. Button and version text count as the
        // user's choice in confirm(), so both are emptied and the package has to be picked again.
        ui->btnSelectMenu->setText(QString());
        ui->textSelectedUpgrade->clear();
        return true;
    }
    return UIBaseWidget::event(event);
}
