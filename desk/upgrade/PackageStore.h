#pragma once
// The local store of update material below the program folder: where packages, catalogue and
// archives live, which names may become paths, the list of present packages, the upgrade INI
// read as groups, and file operations that never leave upgradeFiles/ or tool/.
#include <QHash>
#include <QString>
#include <QStringList>

namespace PackageStore {

using IniGroups = QHash<QString, QHash<QString, QString>>;

// The family of imported packages.
extern const QString kImportFamily;

QString upgradeFilesDir();
QString familyDir(const QString &family);
QString packageDir(const QString &family, const QString &package);
// P/P + "upgrade.ini"
QString upgradeIniFile(const QString &family, const QString &package);
// P/P + "detailEnglish.txt" or "detailChinese.txt"
QString notesFile(const QString &family, const QString &package, bool english);
// The downloaded archive upgradeFiles/F/P.zip and its address on the update server.
QString archiveFile(const QString &family, const QString &package);
QString archiveUrl(const QString &family, const QString &package);
QString catalogueCopy();      // upgradeFiles/allVersion.ini.cfg
QString catalogueDownload();  // upgradeFiles/allVersion.ini

// A family or package name that may become part of a URL or a folder: [A-Za-z0-9._-]+,
// neither "." nor containing "..".
bool isCatalogueName(const QString &name);

// Each folder of the first level below upgradeFiles with the names of the folders inside it
// (hidden ones left out); creates upgradeFiles when missing.
QHash<QString, QStringList> localPackages();

// Every group of an INI file with its keys and values as text; empty for a missing file.
IniGroups readIniGroups(const QString &path);

// True when path, with symbolic links resolved as far as it exists, lies strictly below root.
bool isBelow(const QString &root, const QString &path);
// Removes a folder tree, but only one below upgradeFiles/ or tool/ of the program folder;
// true when nothing is left of it.
bool removeTree(const QString &path);
// Moves from onto to in one rename (an existing to is replaced); false when from is missing
// or the rename fails.
bool replaceFile(const QString &from, const QString &to);

} // namespace PackageStore
