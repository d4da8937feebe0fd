/*
 * Builds the upgrade page's package menu and decides which entries belong on it. create() makes
 * the styled, empty menu, and fill() empties and refills it. For a catalogue entry, fill() first
 * checks the name, then asks the script, and falls back on the CatalogueRules functions only when
 * the script gives no answer. The chosen entries become actions whose parent submenu and
 * "hasPackage" property hold their state, which familyOf() and hasPackage() read back later.
 * Imported packages follow the same path, but with the cabinet rules alone.
 */
#include "CatalogueMenu.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskLog.h"
#include "FormMenuButton.h"
#include "PackageStore.h"
#include "WidgetToast.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QSettings>

#include <algorithm>

// The menu's icons live in this static library, whose resource initialiser the linker would
// otherwise drop.
static void initUpgradeResources()
{
    // The static local runs the registration once, however many menus are created. The function
    // stays outside the namespaces because Q_INIT_RESOURCE does not work inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(upgrade);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

const char kMenuStyle[] =
    "QMenu{background-color: #FAFDFF;font-size: 14px;font-weight: 350;color: rgba(45, 52, 64, 1);border: 0.5px solid "
    "#DFE3E5;border-radius: 4px;}QMenu::item {background-color: transparent;height:44px;padding-left: "
    "16px;}QMenu::item:selected {background-color: rgba(0, 71, 187, 0.1); color: #0047BB;}";
// Appended after kMenuStyle, this rule wins over the 16px padding there because the later of two
// equal selectors applies.
const char kSubMenuItem[] = "\r\nQMenu::item {padding-left:4px;}";
const char kHasPackage[] = "hasPackage";

// Packages named HalmA or JetD6 are tied to one cabinet type each: that cabinet shows nothing
// else, and the remaining cabinets show everything but these two kinds.
bool cabinetRulesHide(const QString &package, const QString &cabinet)
{
    if (cabinet.contains(g_strPropertiesCabinetTypeTarn26X))
        return !package.contains(QLatin1String("HalmA"));
    if (cabinet.contains(g_strPropertiesCabinetTypeOrvikJet6))
        return !package.contains(QLatin1String("JetD6"));
    return package.contains(QLatin1String("HalmA")) || package.contains(QLatin1String("JetD6"));
}

// The empty check comes first because at(0) requires a character; an empty servo version therefore
// matches no digit.
bool startsWith(const QString &text, char c) { return !text.isEmpty() && text.at(0) == QLatin1Char(c); }

QMenu *submenu(QMenu *menu, const QString &title, const QString &style)
{
    QMenu *sub = menu->addMenu(title);
    sub->setWindowFlag(Qt::NoDropShadowWindowHint);
    sub->setStyleSheet(style);
    return sub;
}

void addItem(QMenu *sub, const QString &package, bool present, CatalogueMenu::Offer offer)
{
    if (offer == CatalogueMenu::Offer::PresentOnly) {
        if (present)
            sub->addAction(package)->setParent(sub);
        return;
    }
    static const QIcon presentIcon(QStringLiteral(":/image/images/menu_download.png"));
    static const QIcon absentIcon(QStringLiteral(":/image/images/menu_undownload.png"));
    QAction *item = sub->addAction(present ? presentIcon : absentIcon, package);
    item->setParent(sub);
    // Setting an invalid QVariant leaves the property absent, which hasPackage() reads as false.
    // PresentOnly items return earlier without this mark, so hasPackage() is false for them too.
    item->setProperty(kHasPackage, present ? QVariant(true) : QVariant());
}

} // namespace

namespace CatalogueRules {

// Only the first character counts: a small cabinet loses the families starting with 4, the others
// those starting with 3. A family "5.1" would show on both.
bool showFamily(const QString &family, const QString &cabinet)
{
    const bool small = cabinet.contains(g_strPropertiesCabinetTypeTarn162) || cabinet.contains(g_strPropertiesCabinetTypeTarnBOX);
    return !startsWith(family, small ? '4' : '3');
}

bool showPackage(const QString &package, const QString &cabinet, const QString &controller, const QString &servo1)
{
    if (package.contains(QLatin1String("4.5.3.0")) && !servo1.isEmpty())
        return startsWith(servo1, '7');
    if (package.contains(QLatin1String("4.5.2.0")))
        return controller.contains(QLatin1String("Halm")) && controller.contains(QLatin1Char('A')) && startsWith(servo1, '7');
    const bool sela10V = package.contains(QLatin1String("Sela10V"), Qt::CaseInsensitive);
    const bool v3581 = package.contains(QLatin1String("3.5.8.1"));
    if (controller.contains(QLatin1String("Sela"), Qt::CaseInsensitive)) {
        if (startsWith(servo1, '2') && sela10V && v3581)
            return false;
        if (startsWith(servo1, '3') && !sela10V && v3581)
            return false;
    } else if (sela10V) {
        return false;
    }
    return !cabinetRulesHide(package, cabinet);
}

bool showImported(const QString &package, const QString &cabinet) { return !cabinetRulesHide(package, cabinet); }

} // namespace CatalogueRules

namespace CatalogueMenu {

QMenu *create(QWidget *parent)
{
    initUpgradeResources();
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("catalogueMenu"));
    // A widget does not own the style it is given; under a style sheet style() is the sheet's
    // wrapper, so the style is given its owner here.
    auto *style = new QMenuIconStyle;
    style->setParent(menu);
    menu->setStyle(style);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    return menu;
}

void fill(QMenu *menu, QSettings *catalogue, Offer offer)
{
    menu->clear();
    // clear() removes the actions but not the submenus, which are children of the menu and would
    // pile up with each refill. Deferred deletion lets a submenu still handling an event finish.
    for (QMenu *old : menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    // The narrow item padding leaves room for the icons; items without icons keep the menu's.
    QString style = menu->styleSheet();
    // Only this local copy is extended; the menu keeps its own sheet, so a later PresentOnly fill
    // starts again from the wide padding.
    if (offer == Offer::Catalogue && !style.contains(QLatin1String(kSubMenuItem)))
        style += QLatin1String(kSubMenuItem);

    const QHash<QString, QStringList> local = PackageStore::localPackages();
    const QString cabinet = CommonData::getStrPropertiesCabinetType().name;
    const QString controller = CommonData::getControllerType().name;
    const QString servo1 = CommonData::getCurrentSettingsVersion().servo1;
    CLuaApi *script = CLuaApi::getInstance();

    // Without a catalogue the loop is skipped, yet the imported packages below are still added.
    const QStringList families = catalogue ? catalogue->childGroups() : QStringList();
    for (const QString &family : families) {
        // The import family's name is reserved for the last submenu; a catalogue group of that
        // name would give two submenus that familyOf() cannot tell apart.
        if (!PackageStore::isCatalogueName(family) || family == PackageStore::kImportFamily) {
            LOG_WARN() << "catalogue family left out of the menu: " << family;
            continue;
        }
        const QFileInfoList entries =
            QDir(PackageStore::familyDir(family)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const COptional<bool> familyHook = script->isShowSearchMenuItems(family, entries);
        // An answer from the script replaces the built-in rule entirely, in both directions.
        if (!(familyHook ? familyHook.value() : CatalogueRules::showFamily(family, cabinet)))
            continue;
        LOG_DEBUG() << "CommonData::getStrPropertiesCabinetType().name ---> " << cabinet;
        // The submenu is added before its packages are judged, so it can end up empty.
        QMenu *sub = submenu(menu, family, style);
        // The package names are the keys of the family's group. The group is closed before the
        // next family, or its name would be looked up inside this one.
        catalogue->beginGroup(family);
        const QStringList packages = catalogue->childKeys();
        catalogue->endGroup();
        for (const QString &package : packages) {
            if (!PackageStore::isCatalogueName(package)) {
                LOG_WARN() << "catalogue package left out of the menu: " << package;
                continue;
            }
            const COptional<bool> packageHook = script->isShowSearchSubMenuItems(package);
            if (packageHook ? packageHook.value() : CatalogueRules::showPackage(package, cabinet, controller, servo1))
                addItem(sub, package, local.value(family).contains(package), offer);
        }
    }

    if (!local.contains(PackageStore::kImportFamily))
        return;
    QMenu *imported = submenu(menu, PackageStore::kImportFamily, style);
    QStringList importedPackages = local.value(PackageStore::kImportFamily);
    // Catalogue mode keeps the order in which the store lists them.
    if (offer == Offer::PresentOnly)
        std::sort(importedPackages.begin(), importedPackages.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &package : importedPackages) {
        if (!PackageStore::isCatalogueName(package)) {
            LOG_WARN() << "imported package left out of the menu: " << package;
            continue;
        }
        const COptional<bool> packageHook = script->isShowSearchSubMenuItems(package);
        if (packageHook ? packageHook.value() : CatalogueRules::showImported(package, cabinet))
            addItem(imported, package, true, offer);
    }
}

// The caller must not open the menu when this returns false.
bool gate(bool checkingServoParams)
{
    if (!checkingServoParams)
        return true;
    WidgetToast::warn(QCoreApplication::translate("MainWidget2", "请等待伺服参数对比完成"), 2000);
    return false;
}

// Relies on addItem() having made the submenu the item's parent; with another parent the result is
// empty. The item must not be null.
QString familyOf(const QAction *item)
{
    const QMenu *sub = qobject_cast<const QMenu *>(item->parent());
    return sub ? sub->title() : QString();
}

bool hasPackage(const QAction *item) { return item->property(kHasPackage).toBool(); }

} // namespace CatalogueMenu
