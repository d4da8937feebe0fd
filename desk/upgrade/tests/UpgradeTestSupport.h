#pragma once
// Shared pieces of the update material tests: package folders and archives made from the
// fixtures (with the ZIP kit, also with hostile entry names), damaged archives, snapshots of
// folder trees, the ZLibWrap library put beside the program or taken away.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace UpgradeTest {

QString appDir();
QString fixture(const QString &relative);

// Removes upgradeFiles/, tool/ and the update cache folders below the program folder.
void cleanProgramFolder();

// The fixture package as parent/name, its three files named with the package name first;
// extraIni is appended to its upgrade INI. Returns the folder.
QString makePackageFolder(const QString &parent, const QString &name, const QByteArray &extraIni = {});
void copyTree(const QString &from, const QString &to);

// An archive of the folder with entries named after it ("name/..."); content only: the
// entries are the folder's content.
bool packFolder(const QString &folder, const QString &zip);
bool packContent(const QString &folder, const QString &zip);
// An archive with exactly these entries (names are written as given, "../x" included).
bool writeZip(const QString &zip, const QList<QPair<QString, QByteArray>> &entries);
// Flips bytes inside the stored data of the entry named entry: its CRC no longer matches.
void corruptEntry(const QString &zip, const QString &entry);
// Keeps the first half of the file.
void truncateHalf(const QString &file);

// Relative path -> content of every file below dir (folders as "path/" -> empty).
QMap<QString, QByteArray> snapshot(const QString &dir);

enum class Library { Present, WithoutFunction, Missing };
void placeZLibWrap(Library kind);

} // namespace UpgradeTest
