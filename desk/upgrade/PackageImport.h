#pragma once
// Importing a package folder the user chose: the layout check, the update script's veto, and
// the copy's staging folder that replaces an earlier import of that name only when complete.
#include <QString>

namespace PackageImport {

// The folder dialog of the import (no parent, starting in /home, folders only, links not
// resolved); empty when cancelled.
QString chooseFolder();
// Tests answer the next folder dialog with this folder instead (empty: cancelled).
void setNextChosenFolder(const QString &folder);

// The six entries of a package folder named N: NdetailChinese.txt, NdetailEnglish.txt and
// Nupgrade.ini as files, files/ and servoCSV/ as folders, a folder matching "*Halm_*update_*".
bool hasPackageLayout(const QString &folder);
// Layout, a name usable as a folder of the store, not a folder of the import family itself,
// and the update script's isCanImportPackage when it answers.
bool isImportable(const QString &folder);

// A fresh staging folder for the copy, hidden below upgradeFiles.
QString makeStaging();
// Puts staging/name in place of upgradeFiles/temporary/name and removes the staging folder;
// false (earlier import kept) when that fails.
bool commit(const QString &staging, const QString &name);
void discard(const QString &staging);

} // namespace PackageImport
