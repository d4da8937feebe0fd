#pragma once
// The folder dialog of the upgrade pages (folders only, links not resolved), with the answer
// a test can give in advance.
#include <QString>

namespace FolderChoice {

// The folder the user chose, starting in start; empty when cancelled.
QString choose(const QString &start);
// Tests answer the next folder dialog with this folder instead (empty: cancelled).
void setNext(const QString &folder);
// Forgets an answer given in advance that no dialog took.
void clearNext();

} // namespace FolderChoice
