/*
 * Returns a file path from the system dialog, or once an answer stored beforehand, whose separate
 * flag lets an empty answer count as well.
 */
#include "FileChooser.h"

#include <QFileDialog>

namespace FileChooser {

namespace {

bool g_hasAnswer = false;
QString g_answer;

} // namespace

QString openFile(const QString &start, const QString &filter)
{
    if (g_hasAnswer) {
        g_hasAnswer = false;
        return g_answer;
    }
    return QFileDialog::getOpenFileName(nullptr, QString(), start, filter);
}

void answerNext(const QString &choice)
{
    g_hasAnswer = true;
    g_answer = choice;
}

} // namespace FileChooser
