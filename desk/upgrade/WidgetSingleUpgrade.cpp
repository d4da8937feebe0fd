/*
 * Lets the user pick up to six image files for one component and hands them on in a single signal.
 * A menu click gives a package folder; the update script, or else a picker for the cabinet, names
 * files in it, which land in the labels. In import mode the paths come from file dialogs and sit
 * in the line edits. These widgets are the state: confirm() reads the choice back from them. The
 * component key must be set before setUpgradeStatus() or a menu click, since both go by it.
 */
#include "WidgetSingleUpgrade.h"
#include "ui_WidgetSingleUpgrade.h"

#include "Overlay.h"

#include "CLuaApi.h"
#include "CatalogueMenu.h"
#include "CommonData.h"
#include "DeskLog.h"
#include "MessageWidget.h"
#include "PackageStore.h"
#include "SinglePickers.h"
#include "SingleResources.h"
#include "SingleRules.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {

// Tells that a path is waiting for the next file dialog. The flag is separate because an empty
// g_nextFile is itself an answer, a cancelled dialog.
bool g_hasNextFile = false;
QString g_nextFile;

} // namespace

// Calls itself for each action that opens a submenu, so the width reaches menus at every depth; a
// null menu is ignored.
void setAllSubMenuFixWidth(QMenu *pMenu, int iWidth)
{
    if (!pMenu)
        return;
    pMenu->setFixedWidth(iWidth);
    for (QAction *action : pMenu->actions())
        if (action->menu())
            setAllSubMenuFixWidth(action->menu(), iWidth);
}

WidgetSingleUpgrade::WidgetSingleUpgrade(QWidget *parent)
    : UIBaseWidget(parent)
    , ui(new Ui_WidgetSingleUpgrade)
{
    SingleResources::init();
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The flags hold no Qt::Window, so with a parent the dialog stays a child widget laid over it,
    // not a window of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
    move_point = QPoint(0, 0);

    m_allLabel = {ui->textSelectedUpgrade,  ui->textSelectedUpgrade2, ui->textSelectedUpgrade3,
                  ui->textSelectedUpgrade4, ui->textSelectedUpgrade5, ui->textSelectedUpgrade6};
    m_allLine = {qMakePair(ui->lineImportedFile, ui->btnImportFile),   qMakePair(ui->lineImportedFile2, ui->btnImportFile2),
                 qMakePair(ui->lineImportedFile3, ui->btnImportFile3), qMakePair(ui->lineImportedFile4, ui->btnImportFile4),
                 qMakePair(ui->lineImportedFile5, ui->btnImportFile5), qMakePair(ui->lineImportedFile6, ui->btnImportFile6)};

    connect(ui->btnClose, &QPushButton::clicked, this, &WidgetSingleUpgrade::cancel);

    // Without a parent: the dimming style of the dialog must not reach the menu.
    m_singleMenu = CatalogueMenu::create(nullptr);
    m_singleMenu->setObjectName(QStringLiteral("singleUpgradeMenu"));
    connect(m_singleMenu, &QMenu::triggered, this, &WidgetSingleUpgrade::slot_menuClicked);
    ui->btnSelectMenu->setMenu(m_singleMenu);
    searchMenuItems();

    connect(ui->btnRadioSelect, &QRadioButton::clicked, this, [this] { setUpgradeStatus(0); });
    connect(ui->btnRadioImport, &QRadioButton::clicked, this, [this] { setUpgradeStatus(1); });
    for (const auto &row : m_allLine) {
        QLineEdit *line = row.first;
        connect(row.second, &QPushButton::clicked, this, [this, line] { slot_clickSelectFile(line); });
    }
    connect(ui->btnSingleUpgrade, &QPushButton::clicked, this, &WidgetSingleUpgrade::confirm);
    Overlay::setKeys(this, {ui->btnSingleUpgrade}, {ui->btnClose});
    // setChecked() does not emit clicked(), the signal connected above, so the mode has to be laid
    // out by the call that follows.
    ui->btnRadioSelect->setChecked(true);
    setUpgradeStatus(0);
    m_built = true;
}

WidgetSingleUpgrade::~WidgetSingleUpgrade()
{
    // The menu has no parent and a button's setMenu() does not take ownership, so it is deleted by
    // hand.
    delete m_singleMenu;
    delete ui;
}

void WidgetSingleUpgrade::setSingleUpgradeFwOrXML(QString fwOrXML) { m_singleUpgradeFwOrXML = fwOrXML; }

// Hides every label but the first, so that rows of a larger earlier choice disappear; take() shows
// again those it fills.
void WidgetSingleUpgrade::clearLabels()
{
    for (QLabel *label : m_allLabel) {
        label->clear();
        label->setVisible(label == m_allLabel.first());
    }
}

void WidgetSingleUpgrade::searchMenuItems()
{
    QSettings catalogue(PackageStore::catalogueCopy(), QSettings::IniFormat);
    clearLabels();
    LOG_DEBUG() << "  searchMenuItems  ";
    // Not while the main window is being built: a program folder starts without it, and a
    // modal box there would serve events of the unfinished window. Over the main window: a
    // child of this overlay would take its dimming style sheet.
    if (m_built && !QDir(PackageStore::upgradeFilesDir()).exists())
        QMessageBox::warning(window(), QStringLiteral("waring"), QStringLiteral("固件文件夹被删除！"));
    CatalogueMenu::fill(m_singleMenu, &catalogue, CatalogueMenu::Offer::PresentOnly);
    ui->btnSelectMenu->setMenu(m_singleMenu);
    // The button's width is read when the timer fires, not now, so a layout pass in between
    // counts. With this as context the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(100, this, [this] { setAllSubMenuFixWidth(m_singleMenu, ui->btnSelectMenu->width()); });
}

// The dialog is shown first because the click leads to adjustWidgetSize(), which counts rows with
// isVisible(), and that is false inside a hidden dialog. click() emits clicked() even when the
// button is already checked, so select mode is laid out afresh.
void WidgetSingleUpgrade::show()
{
    UIBaseWidget::show();
    ui->btnRadioSelect->click();
}

void WidgetSingleUpgrade::take(int label, const QString &name)
{
    if (name.isEmpty())
        return;
    m_allLabel.at(label)->setText(name);
    m_allLabel.at(label)->show();
    LOG_DEBUG() << "picked " << m_singleUpgradeFileDir + QLatin1Char('/') + name;
}

// Either name may be empty. With an empty first and a filled second, label 0 stays blank and label
// 1 appears; confirm() skips the blank one and sends one file.
void WidgetSingleUpgrade::takePicked(const QString &first, const QString &second)
{
    take(0, first);
    take(1, second);
}

// Turns the chosen package into file names in the labels. The directory is stored before a label
// is filled, because take() logs it and confirm() builds the paths from it. The button keeps the
// package name even when no file fits, so that confirm() can name it in its warning.
void WidgetSingleUpgrade::slot_menuClicked(QAction *action)
{
    clearLabels();
    if (!action)
        return;
    const QString family = CatalogueMenu::familyOf(action);
    const QString package = action->text();
    LOG_DEBUG() << "menuParent->title();  " << family;
    ui->btnSelectMenu->setText(package);
    if (!PackageStore::isCatalogueName(family) || !PackageStore::isCatalogueName(package)) {
        LOG_WARN() << "not a package of the menu: " << family << '/' << package;
        return;
    }
    const QString filesDir = PackageStore::packageDir(family, package) + QStringLiteral("/files");
    m_singleUpgradeFileDir = QDir(filesDir).absolutePath();
    const QFileInfoList fileInfoList = QDir(filesDir).entryInfoList();

    bool isXML = false;
    const QString upgradeFW = SingleRules::filePattern(m_singleUpgradeFwOrXML, &isXML);
    const PackageStore::IniGroups ini = PackageStore::readIniGroups(PackageStore::upgradeIniFile(family, package));
    // The script gets the names of files alone; the pickers further down get the whole listing,
    // directories included.
    QStringList plainFiles;
    for (const QFileInfo &info : fileInfoList)
        if (info.isFile())
            plainFiles << info.fileName();

    const COptional<QStringList> answer =
        CLuaApi::getInstance()->getSingleUpdrageFiles(package, plainFiles, m_singleUpgradeFwOrXML, ini);
    // An answer with an empty list is still an answer: the labels stay empty and no cabinet picker
    // is tried. Names beyond the sixth are dropped.
    if (answer) {
        const QStringList &names = answer.value();
        for (int i = 0; i < names.size() && i < m_allLabel.size(); ++i)
            take(i, names.at(i));
    } else {
        // Without an answer the cabinet type decides: the first match in this order wins, and a
        // type matching none leaves the labels empty.
        const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
        if (cabinet.contains(g_strPropertiesCabinetTypeTarn26X))
            showTarn262(fileInfoList, upgradeFW, isXML, family);
        else if (cabinet.contains(g_strPropertiesCabinetTypeTarn162))
            showTarn162(fileInfoList, upgradeFW, isXML);
        else if (cabinet.contains(g_strPropertiesCabinetTypeTarnBOX))
            showTarnBox(fileInfoList, upgradeFW, isXML);
        else if (cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6))
            showJet6(fileInfoList, upgradeFW, isXML);
    }
    ui->btnSelectMenu->setText(package);
    adjustWidgetSize();
}

namespace {

// Servo version, controller and cabinet are read at each call, not kept in the dialog, so a change
// between two menu clicks is taken up.
SinglePickers::Want want(const QString &key, const QString &upgradeFW, bool isXML, const QString &family = QString())
{
    SinglePickers::Want w;
    w.key = key;
    w.pattern = upgradeFW;
    w.xml = isXML;
    w.servo1 = CommonData::getCurrentSettingsVersion().servo1;
    w.controller = CommonData::getControllerType().name;
    w.cabinet = CommonData::getStrPropertiesCabinetType().name;
    w.family = family;
    return w;
}

QStringList namesOf(const QList<QFileInfo> &infos)
{
    QStringList names;
    for (const QFileInfo &info : infos)
        names << info.fileName();
    return names;
}

} // namespace

// Passes the package's family along; the other three pickers get it empty.
void WidgetSingleUpgrade::showTarn262(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML, QString fileParentDir)
{
    const SinglePickers::Picked p =
        SinglePickers::tarn262(namesOf(fileInfoList), want(m_singleUpgradeFwOrXML, upgradeFW, isXML, fileParentDir));
    takePicked(p.first, p.second);
}

void WidgetSingleUpgrade::showTarn162(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML)
{
    const SinglePickers::Picked p = SinglePickers::tarn162(namesOf(fileInfoList), want(m_singleUpgradeFwOrXML, upgradeFW, isXML));
    takePicked(p.first, p.second);
}

void WidgetSingleUpgrade::showTarnBox(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML)
{
    const SinglePickers::Picked p = SinglePickers::tarnBox(namesOf(fileInfoList), want(m_singleUpgradeFwOrXML, upgradeFW, isXML));
    takePicked(p.first, p.second);
}

void WidgetSingleUpgrade::showJet6(QList<QFileInfo> const &fileInfoList, QString upgradeFW, bool isXML)
{
    const SinglePickers::Picked p = SinglePickers::jet6(namesOf(fileInfoList), want(m_singleUpgradeFwOrXML, upgradeFW, isXML));
    takePicked(p.first, p.second);
}

// Gathers two lists of equal length in which entry i of both belongs to the same file. With
// nothing to send it warns and returns, leaving the dialog open and its fields as they were;
// otherwise it empties the choice, emits the lists and closes.
void WidgetSingleUpgrade::confirm()
{
    QStringList paths;
    QStringList files;
    if (ui->btnRadioSelect->isChecked()) {
        for (int i = 0; i < m_allLabel.size(); ++i) {
            const QLabel *label = m_allLabel.at(i);
            const QString text = label->text();
            // isHidden() looks at the label's own flag, so the test does not depend on whether the
            // dialog around it is on screen.
            if (label->isHidden() || text.isEmpty())
                continue;
            const QString path = m_singleUpgradeFileDir + QLatin1Char('/') + text;
            LOG_DEBUG() << QStringLiteral("ui->textSelectedUpgrade(%1):").arg(i) << path;
            paths << path;
            files << text;
        }
        if (paths.isEmpty()) {
            LOG_DEBUG() << "no files selected.....";
            const QString package = ui->btnSelectMenu->text();
            if (package.isEmpty())
                warn(this, tr("请先选择升级包"));
            else
                warn(this, tr("升级包%1中没有适用于本控制器的%2").arg(package, componentText(m_singleUpgradeFwOrXML)));
            return;
        }
        clearLabels();
    } else {
        for (int i = 0; i < m_allLine.size(); ++i) {
            const QLineEdit *line = m_allLine.at(i).first;
            const QString text = line->text();
            if (line->isHidden() || text.isEmpty())
                continue;
            // Takes what follows the last slash: /home/user/axis.bin gives axis.bin, while
            // /home/user/ gives an empty name and the row is skipped.
            const QString name = text.section(QLatin1Char('/'), -1);
            LOG_DEBUG() << QStringLiteral("filePath import(%1):").arg(i) << text;
            if (name.isEmpty())
                continue;
            paths << text;
            files << name;
        }
        if (paths.isEmpty()) {
            LOG_DEBUG() << "no files import.....";
            warn(this, tr("请点击“浏览”选择要升级的固件文件"));
            return;
        }
        for (const auto &row : m_allLine)
            row.first->clear();
    }
    ui->btnSelectMenu->setText(QString());
    emit signal_upgradeSingleFwOrXML(paths, files);
    setUpgradeStatus(0);
    close();
}

// Goes by parts of the key, the first hit winning. ServoJ3XML contains XML and starts with ServoJ,
// so position 6 gives joint 3 and the servo XML text. JALL is tested earlier, since position 6 of
// ServoJALL would give A as the joint. An unknown key comes back unchanged.
QString WidgetSingleUpgrade::componentText(const QString &key)
{
    const bool xml = key.contains(QLatin1String("XML"));
    if (key.contains(QLatin1String("JALL")))
        return xml ? tr("所有关节伺服XML") : tr("所有关节伺服固件");
    if (key.startsWith(QLatin1String("ServoJ"))) {
        const QString joint = key.mid(6, 1);
        return (xml ? tr("J%1伺服XML") : tr("J%1伺服固件")).arg(joint);
    }
    const struct {
        const char *board, *firmware, *image;
    } boards[] = {
        {"TarnBOX", QT_TR_NOOP("IO板固件"), QT_TR_NOOP("IO板XML")},
        {"SafeIO", QT_TR_NOOP("安全IO板固件"), QT_TR_NOOP("安全IO板XML")},
        {"FeedBack", QT_TR_NOOP("馈能板固件"), QT_TR_NOOP("馈能板XML")},
        {"UniIO", QT_TR_NOOP("通用IO板固件"), QT_TR_NOOP("通用IO板XML")},
        {"Terminal", QT_TR_NOOP("末端IO固件"), QT_TR_NOOP("末端IO XML")},
    };
    for (const auto &b : boards)
        if (key.contains(QLatin1String(b.board)))
            return tr(xml ? b.image : b.firmware);
    return key;
}

void WidgetSingleUpgrade::warn(QWidget *dialog, const QString &text)
{
    LOG_WARN() << text;
    auto *box = new MessageWidget(dialog->window());
    box->setMessage(QStringLiteral("warn"), text);
    box->raise();
    box->show();
}

// Drops the choice without emitting the signal. The radio buttons keep their state here; show()
// brings them back in step with the mode.
void WidgetSingleUpgrade::cancel()
{
    ui->btnSelectMenu->setText(QString());
    for (QLabel *label : m_allLabel)
        label->clear();
    for (const auto &row : m_allLine)
        row.first->clear();
    setUpgradeStatus(0);
    close();
}

void WidgetSingleUpgrade::setNextFile(const QString &path)
{
    g_hasNextFile = true;
    g_nextFile = path;
}

// A waiting test path is used up by one call, so the next click opens the real dialog. Cancelling
// leaves the row's former path in place.
void WidgetSingleUpgrade::slot_clickSelectFile(QLineEdit *p)
{
    QString path;
    if (g_hasNextFile) {
        g_hasNextFile = false;
        path = g_nextFile;
    } else {
        // Over the main window: a child of this overlay would take its dimming style sheet.
        path = QFileDialog::getOpenFileName(window(), tr("Open File"), QStringLiteral("/home"), tr("BIN (*.bin *.efw)"));
    }
    if (!path.isEmpty())
        p->setText(path);
}

// Brings both modes to the same base, one empty label and one empty import row, then shows the
// further rows that the key and the cabinet call for.
void WidgetSingleUpgrade::setUpgradeStatus(int status)
{
    clearLabels();
    for (const auto &row : m_allLine) {
        row.first->clear();
        const bool first = row.first == m_allLine.first().first;
        row.first->setVisible(first);
        row.second->setVisible(first);
    }
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    const QString key = m_singleUpgradeFwOrXML;
    if (status != 0) {
        ui->btnSelectMenu->setEnabled(false);
        // The result must not exceed the six rows of m_allLine, because the loop reads them with
        // at().
        const int rows = SingleRules::importRows(key, cabinet, CLuaApi::getInstance()->getSingleUpdrageImportCount(key));
        for (int i = 0; i < rows; ++i) {
            m_allLine.at(i).first->show();
            m_allLine.at(i).second->show();
        }
    } else {
        ui->btnSelectMenu->setEnabled(true);
        for (int i = 0; i < SingleRules::selectLabels(key, cabinet); ++i)
            m_allLabel.at(i)->show();
    }
    ui->btnSelectMenu->setText(QString());
    adjustWidgetSize();
}

// Adds the four fixed parts, the visible rows and a constant 100. Four parts of 40, two labels of
// 30 and one import row of 30 give 160 + 60 + 30 + 100 = 350. While the dialog is hidden
// isVisible() is false for its rows, so they add nothing.
void WidgetSingleUpgrade::adjustWidgetSize()
{
    int h = ui->btnSelectMenu->height() + ui->labelSelectedUpgrade->height() + ui->labelTitle->height()
        + ui->btnSingleUpgrade->height();
    for (const QLabel *label : m_allLabel)
        if (label->isVisible())
            h += label->height();
    for (const auto &row : m_allLine)
        if (row.first->isVisible())
            h += row.first->height();
    h += 100;
    ui->widget->setFixedHeight(h);
    ui->widget->resize(ui->widget->width(), h);
}

// Returning true ends the handling of a language change here: neither the base class nor
// changeEvent() gets it.
bool WidgetSingleUpgrade::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return true;
    }
    return UIBaseWidget::event(event);
}
