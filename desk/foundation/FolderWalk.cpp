/*
 * Lists folders and flattens whole trees into one list, using that list as its own work queue.
 */
#include "FolderWalk.h"

#include <QDir>
#include <QSet>

QFileInfoList FolderWalk::listing(const QString &dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

QFileInfoList FolderWalk::breadthFirst(const QFileInfoList &start, const QString &rootDir)
{
    QFileInfoList result = start;
    QSet<QString> walked;
    if (!rootDir.isEmpty())
        walked.insert(QFileInfo(rootDir).canonicalFilePath());
    // The list grows while it is walked, so size() is read anew each round.
    for (int i = 0; i < result.size(); ++i) {
        const QFileInfo fi = result.at(i);
        if (!fi.isDir())
            continue;
        const QString canonical = fi.canonicalFilePath();
        // The canonical path is empty for an entry that no longer exists; comparing canonical
        // paths also stops links that form a loop.
        if (canonical.isEmpty() || walked.contains(canonical))
            continue;
        walked.insert(canonical);
        result += listing(fi.absoluteFilePath());
    }
    return result;
}
