#include "FolderSwap.h"

#include "DeskLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace FolderSwap {

namespace {

// In a backup that was copied: the target may be incomplete, the backup goes back over it.
const QString kMark = QStringLiteral(".restore-over-target");

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A hidden sibling of path: parent/.NAME + suffix.
QString sibling(const QString &path, const char *suffix)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
}

bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// 0, or the errno of a failed rename.
int renameFolder(const QString &from, const QString &to)
{
    return std::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

// Copies the tree from into the new folder to: files with their permissions, links as links,
// hidden entries too. Anything else (devices, pipes) fails the copy.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkdir(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString dest = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            char target[4096];
            const ssize_t n = readlink(native(entry.filePath()).constData(), target, sizeof target - 1);
            if (n < 0)
                return false;
            target[n] = '\0';
            if (symlink(target, native(dest).constData()) != 0)
                return false;
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), dest))
                return false;
        } else if (entry.isFile()) {
            if (!QFile::copy(entry.filePath(), dest)) {
                LOG_WARN() << "cannot copy " << entry.filePath() << " to " << dest;
                return false;
            }
        } else {
            LOG_WARN() << "cannot copy " << entry.filePath() << ": neither a file, a folder nor a link";
            return false;
        }
    }
    return QFile::setPermissions(to, QFileInfo(from).permissions());
}

bool writeMark(const QString &dir)
{
    QFile mark(dir + QLatin1Char('/') + kMark);
    return mark.open(QIODevice::WriteOnly);
}

// Removes a backup so that no part of it is ever left under its own name: renamed to a
// temporary name first (where that is refused, removed in place, its mark first).
bool discardTree(const QString &path)
{
    const QString trash = sibling(path, ".discard");
    removeTree(trash);
    if (renameFolder(path, trash) != 0)
        return removeTree(path);
    if (!removeTree(trash))
        LOG_WARN() << "cannot remove " << trash;
    return true;
}

// Puts backup back in place of whatever stands at target.
bool restore(const QString &target, const QString &backup)
{
    if (present(target) && !removeTree(target)) {
        LOG_WARN() << "cannot clear " << target << " for its backup";
        return false;
    }
    if (!moveFolder(backup, target)) {
        LOG_WARN() << "restore backup dir failed:" << backup;
        return false;
    }
    QFile::remove(target + QLatin1Char('/') + kMark);
    return true;
}

} // namespace

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (!present(path))
        return true;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    // The mark goes first: a removal that stops half-way never leaves a marked backup.
    QFile::remove(path + QLatin1Char('/') + kMark);
    return QDir(path).removeRecursively();
}

bool moveFolder(const QString &from, const QString &to)
{
    if (present(to))
        return false;
    const int error = renameFolder(from, to);
    if (error == 0)
        return true;
    if (error != EXDEV) {
        LOG_WARN() << "cannot rename " << from << " to " << to << ": " << std::strerror(error);
        return false;
    }
    LOG_INFO() << "the file system refuses to rename " << from << " (EXDEV): copying it to " << to;
    const QString moving = sibling(to, ".moving");
    removeTree(moving);
    if (!copyTree(from, moving) || renameFolder(moving, to) != 0) {
        LOG_WARN() << "cannot copy " << from << " to " << to;
        removeTree(moving);
        return false;
    }
    if (!removeTree(from))
        LOG_WARN() << "cannot remove " << from << " after copying it";
    return true;
}

Result swapIn(const QString &fresh, const QString &target, const QString &backup)
{
    if (!present(target))
        return moveFolder(fresh, target) ? Result::Swapped : Result::SwapFailed;
    QFile::remove(target + QLatin1Char('/') + kMark); // left by a restore that was cut off
    const int error = renameFolder(target, backup);
    if (error == EXDEV) {
        // The copy in use stays whole until its complete copy lies under the backup name.
        LOG_INFO() << "the file system refuses to rename " << target << " (EXDEV): copying it to " << backup;
        const QString copying = sibling(backup, ".copying");
        removeTree(copying);
        if (!copyTree(target, copying) || !writeMark(copying) || renameFolder(copying, backup) != 0) {
            removeTree(copying);
            return Result::BackupFailed;
        }
        if (!removeTree(target)) {
            LOG_WARN() << "cannot remove " << target << " to replace it";
            restore(target, backup);
            return Result::SwapFailed;
        }
    } else if (error != 0) {
        LOG_WARN() << "cannot rename " << target << " to " << backup << ": " << std::strerror(error);
        return Result::BackupFailed;
    }
    if (!moveFolder(fresh, target)) {
        restore(target, backup);
        return Result::SwapFailed;
    }
    if (!discardTree(backup))
        LOG_WARN() << "remove backup dir failed:" << backup;
    return Result::Swapped;
}

bool recoverLeftover(const QString &target, const QString &backup, bool restoreOverTarget)
{
    for (const QString &temporary : {sibling(backup, ".copying"), sibling(backup, ".discard"), sibling(target, ".moving")})
        removeTree(temporary);
    if (!QFileInfo(backup).isDir())
        return true;
    const bool marked = QFileInfo::exists(backup + QLatin1Char('/') + kMark);
    if (present(target) && !marked && !restoreOverTarget)
        return discardTree(backup);
    LOG_WARN() << "restoring the backup left by an interrupted unpack: " << backup;
    return restore(target, backup);
}

} // namespace FolderSwap
