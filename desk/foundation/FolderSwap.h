#pragma once
// Putting a staged folder in the place of the copy in use, also where a folder cannot be
// renamed: an overlay file system (as in containers) refuses with EXDEV to rename a folder its
// lower layer holds. Such a folder is copied whole under a temporary name beside its new place,
// the copy renamed into place, and the original removed.
//
// The copy in use is never left half replaced. A backup under its backup name is always
// complete: it is made by a rename, or copied under a temporary name first; it goes by a rename
// to a temporary name before it is removed. A backup that had to be copied carries a mark while
// the target may be incomplete; such a backup is put back over the target when a swap is cut
// off. The temporary names are hidden siblings of the folders they stand for.
#include <QString>

namespace FolderSwap {

enum class Result { Swapped, BackupFailed, SwapFailed };

// Moves the folder from to the free place to: one rename, else (EXDEV) a copy and the removal
// of from. True when to holds the whole folder; from is then gone, or, when only its removal
// failed, what is left of it stays (logged). False: to is not made, from is as it was.
bool moveFolder(const QString &from, const QString &to);

// Puts the folder fresh in the place of target (siblings): target is kept as backup, fresh
// takes its place, then backup is removed. BackupFailed: target was not touched. SwapFailed:
// the backup is back in place of target (or, when even that failed, kept for recoverLeftover).
Result swapIn(const QString &fresh, const QString &target, const QString &backup);

// Clears what a swap that was cut off left (temporary copies) and decides on a backup under the
// backup name. Without a target the backup is the last complete copy and is put back; a backup
// with the mark is put back over the target; beside a target another backup is put back over
// it when restoreOverTarget, otherwise removed. False when that failed.
bool recoverLeftover(const QString &target, const QString &backup, bool restoreOverTarget);

// Removes a folder tree; a link is removed itself, never what it points to. True when nothing
// is left of it.
bool removeTree(const QString &path);

} // namespace FolderSwap
