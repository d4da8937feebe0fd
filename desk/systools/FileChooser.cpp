#include "FileChooser.h"

#include <QFileDialog>
#include <QStringList>

namespace FileChooser {

namespace {

QStringList g_answers;
QString g_lastStart;

bool takeAnswer(QString *choice)
{
    if (g_answers.isEmpty())
        return false;
    *choice = g_answers.takeFirst();
    return true;
}

} // namespace

QString folder(const QString &start)
{
    g_lastStart = start;
    QString choice;
    if (takeAnswer(&choice))
        return choice;
    return QFileDialog::getExistingDirectory(nullptr, QString(), start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString openFile(const QString &start, const QString &filter)
{
    g_lastStart = start;
    QString choice;
    if (takeAnswer(&choice))
        return choice;
    return QFileDialog::getOpenFileName(nullptr, QString(), start, filter);
}

void answerNext(const QString &choice) { g_answers.append(choice); }

QString lastStart() { return g_lastStart; }

} // namespace FileChooser
