/*
 * Returns the folder picked in Qt's directory dialog, or the answer given in advance by setNext,
 * which serves a single call to choose and is then used up.
 */
#include "FolderChoice.h"

#include <QFileDialog>

namespace FolderChoice {

namespace {

bool g_hasNext = false;
QString g_next;

} // namespace

QString choose(const QString &start)
{
    if (g_hasNext) {
        g_hasNext = false;
        return g_next;
    }
    return QFileDialog::getExistingDirectory(nullptr, QString(), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void setNext(const QString &folder)
{
    g_hasNext = true;
    g_next = folder;
}

void clearNext()
{
    g_hasNext = false;
    g_next.clear();
}

} // namespace FolderChoice
