/*
 * Turns downloaded zip archives into live folders: each is unpacked into a staging folder, the
 * outcome is checked and the result is handed to FolderSwap. The three entry points share that
 * path but differ in how they treat a failed recovery of a leftover backup and in which folder
 * they swap in. Recovery comes before staging is filled, and a filled staging folder is removed
 * whether or not the swap went through.
 */
#include "MaterialUnpack.h"

#include "Define.h"
#include "DeskLog.h"
#include "PackageStore.h"
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

namespace ZLibWrap {

QString libraryPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/libZLibWrap.so"); }

bool extract(const QString &archive, const QString &target)
{
    const QString path = libraryPath();
    if (!QFileInfo(path).isFile())
        return false;
    QLibrary library(path);
    if (!library.load()) {
        LOG_WARN() << "ZLibWrap: " << library.errorString();
        return false;
    }
    using ExtractFunction = int (*)(const char *zipPath, const char *targetDir);
    const auto function = reinterpret_cast<ExtractFunction>(library.resolve("ZWZipExtract"));
    // The temporary byte arrays live until the end of this full expression, so both pointers stay
    // valid for the whole call; keeping constData() in variables first would leave them dangling.
    if (function)
        function(QDir::toNativeSeparators(archive).toUtf8().constData(), QDir::toNativeSeparators(target).toUtf8().constData());
    library.unload();
    return function != nullptr;
}

} // namespace ZLibWrap

namespace MaterialUnpack {

namespace {

// A fresh staging folder, left-overs of an earlier run removed first.
bool freshFolder(const QString &dir)
{
    // mkpath also succeeds on a folder that already exists, so the removal has to succeed first or
    // old files would mix with new ones.
    return PackageStore::removeTree(dir) && QDir().mkpath(dir);
}

bool sevenZip(ZipDiyManager &zip, const QString &archive, const QString &dir)
{
    return zip.zipUnCompress(archive, dir + QLatin1Char('/'), QString());
}

} // namespace

Outcome unpackPackage(ZipDiyManager &zip, const QString &family, const QString &package)
{
    const QString archive = PackageStore::archiveFile(family, package);
    const QString familyDir = PackageStore::familyDir(family);
    const QString target = PackageStore::packageDir(family, package);
    const QString staging = familyDir + QStringLiteral("/.") + package + QStringLiteral(".unpacking");
    const QString backup = familyDir + QStringLiteral("/.") + package + QStringLiteral(".previous");
    LOG_DEBUG() << "  QCoreApplication::applicationDirPath() " << QCoreApplication::applicationDirPath();

    if (!QFileInfo(archive).isFile())
        return Outcome::NoArchive;
    FolderSwap::recoverLeftover(target, backup, false);
    if (!freshFolder(staging))
        return Outcome::Failed;
    // False here means the library or its function could not be used, not that the archive is bad;
    // that shows in the 7-Zip pass below, which unpacks into the same staging folder.
    if (!ZLibWrap::extract(archive, staging)) {
        LOG_WARN() << "程序目录下缺少压缩库文件";
        PackageStore::removeTree(staging);
        return Outcome::LibraryMissing;
    }
    bool ok = sevenZip(zip, archive, staging);
    // The swap below moves this inner folder, so an archive with another top folder must stop
    // here. For package P, staging/P becomes the target.
    if (ok && !QFileInfo(staging + QLatin1Char('/') + package).isDir()) {
        LOG_WARN() << "the archive holds no folder " << package;
        ok = false;
    }
    if (ok)
        ok = FolderSwap::swapIn(staging + QLatin1Char('/') + package, target, backup) == FolderSwap::Result::Swapped;
    PackageStore::removeTree(staging);
    if (!ok)
        return Outcome::Failed;
    LOG_DEBUG() << "file.remove()   " << QFile::remove(archive);
    return Outcome::Unpacked;
}

Outcome unpackServicePackage(ZipDiyManager &zip)
{
    const QString dir = getStartServerZipFileDir();
    const QString archive = getStartServerZipFile();
    const QString target = dir + QStringLiteral("startServer");
    const QString backup = dir + QStringLiteral("startServerbak");
    const QString staging = dir + QStringLiteral(".startServer.unpacking");

    // Runs before the archive check, so a swap that was cut short is dealt with even when no new
    // package has arrived.
    if (!FolderSwap::recoverLeftover(target, backup, true))
        LOG_WARN() << "cannot restore " << backup;
    if (!QFileInfo(archive).isFile())
        return Outcome::NoArchive;
    LOG_DEBUG() << "begin uncompress start server tool zip file:" << archive;
    if (!freshFolder(staging) || !sevenZip(zip, archive, staging) || !QFileInfo(staging + QStringLiteral("/startServer")).isDir()) {
        PackageStore::removeTree(staging);
        LOG_WARN() << "begin uncompress start server tool zip file fail";
        return Outcome::Failed;
    }
    const FolderSwap::Result swapped = FolderSwap::swapIn(staging + QStringLiteral("/startServer"), target, backup);
    PackageStore::removeTree(staging);
    if (swapped != FolderSwap::Result::Swapped) {
        LOG_WARN() << "begin uncompress start server tool zip file fail,because rename fail";
        return Outcome::NotReplaced;
    }
    QFile::remove(archive);
    return Outcome::Unpacked;
}

Outcome refreshServoTemplates(ZipDiyManager &zip, QString *shownArchive)
{
    // cleanPath drops a trailing slash, so the suffix extends the folder name: /a/t/ gives
    // /a/t_back, where the raw text would give /a/t/_back inside the folder.
    const QString templateDir = QDir::cleanPath(getServoParamTemplateDir());
    const QString archive = getServoTemplateJointFileZIP();
    const QString backup = templateDir + QStringLiteral("_back");
    const QString staging = QFileInfo(templateDir).absolutePath() + QStringLiteral("/.servoParamTemplate.unpacking");
    const QString backupArchive = backup + QLatin1Char('/') + QFileInfo(archive).fileName();

    Outcome outcome = Outcome::Failed;
    if (!FolderSwap::recoverLeftover(templateDir, backup, false)) {
        LOG_WARN() << "remove servo param template backup dir failed:" << backup;
        LOG_WARN() << "backup servo param template dir failed:" << templateDir;
    } else if (freshFolder(staging) && sevenZip(zip, archive, staging)) {
        // Staging itself is swapped in, since the archive's entries are the folder's content
        // without a top folder of their own.
        switch (FolderSwap::swapIn(staging, templateDir, backup)) {
        case FolderSwap::Result::Swapped:
            outcome = Outcome::Unpacked;
            break;
        case FolderSwap::Result::BackupFailed:
            LOG_WARN() << "backup servo param template dir failed:" << templateDir;
            break;
        case FolderSwap::Result::SwapFailed:
            LOG_WARN() << "restore servo param template backup dir failed:" << backup;
            break;
        }
    }
    PackageStore::removeTree(staging);
    if (outcome == Outcome::Unpacked)
        return outcome;
    LOG_WARN() << "ServoTemplateJointConfig.zip uncompress faile!";
    // An archive absent from its usual path is taken to lie in the old folder, now under the
    // backup name; that second path is not checked. A null shownArchive is allowed.
    if (shownArchive)
        *shownArchive = QFileInfo(archive).isFile() ? archive : backupArchive;
    return outcome;
}

} // namespace MaterialUnpack
