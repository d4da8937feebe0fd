/*
 * Takes a chosen folder into the package store in steps. isImportable judges the folder,
 * makeStaging creates a temporary place, and commit expects a copy there under the package's name,
 * which it swaps into the import family. The staging path is handed from step to step by the
 * caller; commit ends by discarding it, whatever the outcome.
 */
#include "PackageImport.h"

#include "CLuaApi.h"
#include "DeskLog.h"
#include "FolderChoice.h"
#include "MaterialUnpack.h"
#include "PackageStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace PackageImport {

QString chooseFolder() { return FolderChoice::choose(QStringLiteral("/home")); }

void setNextChosenFolder(const QString &folder) { FolderChoice::setNext(folder); }

bool hasPackageLayout(const QString &folder)
{
    const QDir dir(folder);
    // The folder's own name is the prefix of its three files: a folder P1 needs P1upgrade.ini, so
    // a renamed folder no longer passes.
    const QString name = dir.dirName();
    for (const char *file : {"detailChinese.txt", "detailEnglish.txt", "upgrade.ini"})
        if (!QFileInfo(dir.filePath(name + QLatin1String(file))).isFile())
            return false;
    for (const char *sub : {"files", "servoCSV"})
        if (!QFileInfo(dir.filePath(QLatin1String(sub))).isDir())
            return false;
    return !dir.entryList({QStringLiteral("*Halm_*update_*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

bool isImportable(const QString &folder)
{
    const QString name = QDir(folder).dirName();
    const QString imports = PackageStore::familyDir(PackageStore::kImportFamily);
    // isBelow is strict and says no for the family folder itself, hence the second comparison. A
    // source inside the family could be the very folder that commit replaces.
    if (PackageStore::isBelow(imports, folder) || QDir(folder).canonicalPath() == QDir(imports).canonicalPath()) {
        LOG_WARN() << "import refused: the folder lies in the import family: " << folder;
        return false;
    }
    if (!PackageStore::isCatalogueName(name)) {
        LOG_WARN() << "import refused: the name cannot be a package name: " << name;
        return false;
    }
    if (!hasPackageLayout(folder))
        return false;
    const PackageStore::IniGroups groups =
        PackageStore::readIniGroups(QDir(folder).filePath(name + QStringLiteral("upgrade.ini")));
    const COptional<bool> verdict = CLuaApi::getInstance()->isCanImportPackage(name, groups);
    // Only an explicit false from the script refuses; no answer counts as consent.
    return verdict ? verdict.value() : true;
}

QString makeStaging()
{
    // QTemporaryDir creates just the last folder of its path, so the parent must exist first.
    QDir().mkpath(PackageStore::upgradeFilesDir());
    QTemporaryDir staging(PackageStore::upgradeFilesDir() + QStringLiteral("/.importing-XXXXXX"));
    // Otherwise the destructor would delete the folder on return and the caller would get a path
    // to nothing.
    staging.setAutoRemove(false);
    return staging.isValid() ? staging.path() : QString();
}

bool commit(const QString &staging, const QString &name)
{
    const QString family = PackageStore::familyDir(PackageStore::kImportFamily);
    const QString target = family + QLatin1Char('/') + name;
    // For P1 this is temporary/.P1.previous; the leading dot keeps it out of
    // PackageStore::localPackages.
    const QString backup = family + QStringLiteral("/.") + name + QStringLiteral(".previous");
    // The chain stops at the first failure, so the swap is not tried unless the family folder
    // exists and the leftover step succeeded.
    bool ok = QDir().mkpath(family) && FolderSwap::recoverLeftover(target, backup, false)
              && FolderSwap::swapIn(staging + QLatin1Char('/') + name, target, backup) == FolderSwap::Result::Swapped;
    if (!ok)
        LOG_WARN() << "the imported copy could not replace " << target;
    discard(staging);
    return ok;
}

void discard(const QString &staging)
{
    // An empty path is makeStaging's failure value and is ignored here.
    if (!staging.isEmpty())
        PackageStore::removeTree(staging);
}

} // namespace PackageImport
