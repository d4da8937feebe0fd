#pragma once
// Unpacking downloaded material without losing the copy in use: every archive is unpacked into
// a fresh staging folder beside its destination and swapped in (FolderSwap) only when it
// unpacked completely; the old folder is kept under a backup name until the swap succeeded.
#include "FolderSwap.h"

#include <QString>

class ZipDiyManager;

namespace ZLibWrap {

// The library beside the program (never looked up anywhere else).
QString libraryPath();
// Loads it, calls ZWZipExtract(archive, target) with UTF-8 paths in native separators (its
// result is not used) and unloads it; false when the file, the library or the function is
// missing.
bool extract(const QString &archive, const QString &target);

} // namespace ZLibWrap

namespace MaterialUnpack {

// NotReplaced: unpacked, but the folder in use could not be moved aside (it stays in use).
enum class Outcome { Unpacked, LibraryMissing, Failed, NoArchive, NotReplaced };

// The package archive upgradeFiles/F/P.zip (holding the folder P at its top): unpacked with
// ZLibWrap's ZWZipExtract and then 7-Zip, whose report decides, into a staging folder, and
// swapped in for upgradeFiles/F/P. The archive is removed only after success.
Outcome unpackPackage(ZipDiyManager &zip, const QString &family, const QString &package);

// The service package tool/{env}/startServer.zip (holding startServer/) in place of
// tool/{env}/startServer/, its backup named startServerbak/. A backup left beside the folder is
// restored first. NoArchive when there is no package; the package is removed only after success.
Outcome unpackServicePackage(ZipDiyManager &zip);

// The servo template archive inside the template folder: its entries become the folder's whole
// content; the old folder is kept as servoParamTemplate_back until the swap succeeded. On
// failure *shownArchive names where the archive lies now.
Outcome refreshServoTemplates(ZipDiyManager &zip, QString *shownArchive);

} // namespace MaterialUnpack
