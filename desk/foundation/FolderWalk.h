#pragma once
// Listing of folder trees as packing and copying use it: the toolkit's default listing
// (no hidden or system entries, names ignoring case), breadth-first.
#include <QFileInfoList>
#include <QString>

namespace FolderWalk {

// The entries of one folder, without "." and "..".
QFileInfoList listing(const QString &dir);

// The given entries followed by everything below those that are folders, breadth-first,
// each level in name order. A folder reached twice (through a link) is walked once; rootDir,
// when given, counts as walked already.
QFileInfoList breadthFirst(const QFileInfoList &start, const QString &rootDir = QString());

} // namespace FolderWalk
