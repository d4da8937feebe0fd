#pragma once
// The version catalogue menu of the upgrade page: one submenu per version family of the
// catalogue that suits the connected controller, with its packages marked present or absent,
// and a last submenu "temporary" with the imported packages. The update script decides first;
// without its answer the built-in rules of cabinet, controller and servo version do.
#include <QString>

class QAction;
class QMenu;
class QSettings;
class QWidget;

namespace CatalogueRules {

// Whether a version family is offered on this cabinet.
bool showFamily(const QString &family, const QString &cabinet);
// Whether a package of a catalogue family is offered.
bool showPackage(const QString &package, const QString &cabinet, const QString &controller, const QString &servo1);
// Whether an imported package is offered (the cabinet rules only).
bool showImported(const QString &package, const QString &cabinet);

} // namespace CatalogueRules

namespace CatalogueMenu {

// The empty menu with its looks.
QMenu *create(QWidget *parent);
// What a menu offers: every package of the catalogue, present or absent (marked by its icon and
// "hasPackage"), or only the packages present on the PC, without icons, the imported ones in
// name order ignoring case (the single-upgrade dialogs).
enum class Offer { Catalogue, PresentOnly };
// Empties the menu and fills it from the catalogue copy and the packages present on the PC.
void fill(QMenu *menu, QSettings *catalogue, Offer offer = Offer::Catalogue);
// Before the menu opens: refused, with a toast, while the servo parameters are being compared.
bool gate(bool checkingServoParams);

// The family (title of the item's submenu) and whether the package is present.
QString familyOf(const QAction *item);
bool hasPackage(const QAction *item);

} // namespace CatalogueMenu
