/*
 * Runs folder copies in a worker thread that the object itself lives in. Emitting
 * signal_copyFolder from another thread queues copyFolder there, and its result comes back through
 * signal_copyFolderFinished. The work goes from checks that write no files, through filling a
 * temporary folder, to one final step: a single move for a new destination, or a merge into an
 * existing one.
 */
#include "CopyFolderAFiles.h"

#include "CMSExceptionHandler.h"
#include "DeskLog.h"
#include "FolderSwap.h"
#include "FolderWalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Moves the staged tree into an existing destination, entry by entry.
bool mergeInto(const QString &staging, const QString &dstRoot)
{
    const QDir stage(staging);
    // A file can be renamed only into a folder that exists, so the list has to name each folder
    // before its contents.
    for (const QFileInfo &fi : FolderWalk::breadthFirst(FolderWalk::listing(staging), staging)) {
        const QString target = dstRoot + QLatin1Char('/') + stage.relativeFilePath(fi.absoluteFilePath());
        if (fi.isDir()) {
            if (!QFileInfo(target).isDir() && !QDir().mkpath(target))
                return false;
            continue;
        }
        // QFile::rename does not overwrite, so an existing target file has to go first.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return false;
        if (!QFile::rename(fi.absoluteFilePath(), target))
            return false;
    }
    return true;
}

} // namespace

CopyFolderAFiles::CopyFolderAFiles()
    : QObject(nullptr)
    , m_thread(new QThread)
{
    // The connection type is chosen at each emit by comparing threads, so connecting before the
    // move is fine. A direct call of copyFolder bypasses this and copies in the caller's thread.
    connect(this, &CopyFolderAFiles::signal_copyFolder, this, &CopyFolderAFiles::copyFolder);
    moveToThread(m_thread);
    // Without a context object the lambda runs in the thread that emits started, the new one, so
    // the alternate signal stack goes to the worker.
    connect(m_thread, &QThread::started, []() { CMSExceptionHandler::prepareThread(); });
    m_thread->start();
}

CopyFolderAFiles::~CopyFolderAFiles()
{
    // The event loop ends only after the running slot returns, so wait() can last as long as a
    // copy. Deleting a QThread that still runs would abort the program.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool CopyFolderAFiles::copyFolder(const QString &fromDir, const QString &toDir, bool coverFileIfExist)
{
    const bool ok = copyFolderHandle(fromDir, toDir, coverFileIfExist);
    emit signal_copyFolderFinished(ok);
    return ok;
}

bool CopyFolderAFiles::deleteFolder(const QString &dirPath) { return QDir(dirPath).removeRecursively(); }

bool CopyFolderAFiles::copyFolderHandle(const QString &fromDir, const QString &toDir, bool coverFileIfExist)
{
    const QFileInfo source(fromDir);
    const QString name = QDir(fromDir).dirName();
    LOG_DEBUG() << "srcDirName --- " << name;
    if (!source.isDir()) {
        LOG_DEBUG() << " fail source folder missing: " << fromDir;
        return false;
    }
    if (!QFileInfo(toDir).isDir() && !QDir().mkpath(toDir))
        return false;

    // Listed before the staging folder is created, so that folder cannot become part of its own
    // copy when the target lies inside the source.
    const QFileInfoList entries = FolderWalk::breadthFirst(FolderWalk::listing(fromDir), fromDir);
    const QDir sourceDir(fromDir);
    const QString dstRoot = QDir(toDir).absolutePath() + QLatin1Char('/') + name;
    LOG_DEBUG() << "dstFilePath " << dstRoot;
    const bool dstExists = QFileInfo::exists(dstRoot);

    // Without overwriting, a file already in place ends the copy before anything is written.
    if (dstExists && !coverFileIfExist)
        for (const QFileInfo &fi : entries)
            if (!fi.isDir() && QFileInfo::exists(dstRoot + QLatin1Char('/') + sourceDir.relativeFilePath(fi.absoluteFilePath()))) {
                LOG_DEBUG() << " fail " << fi.absoluteFilePath() << "  " << dstRoot << " exists";
                return false;
            }

    QTemporaryDir staging(QDir(toDir).absolutePath() + QStringLiteral("/.") + name + QStringLiteral(".copying-XXXXXX"));
    if (!staging.isValid())
        return false;
    const int total = entries.size();
    int count = 0;
    for (const QFileInfo &fi : entries) {
        // Folders count as well as files: 2 folders and 3 files end with progress 5 of 5. An empty
        // source reports no progress but still creates its folder.
        ++count;
        const QString target = staging.path() + QLatin1Char('/') + sourceDir.relativeFilePath(fi.absoluteFilePath());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (fi.isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(fi.absoluteFilePath(), target)) {
            LOG_DEBUG() << " fail " << fi.absoluteFilePath() << "  " << dstRoot;
            return false; // the staging folder goes with everything in it
        }
        emit signal_copyFolderProgress(count, total);
    }

    // An existing destination is merged rather than replaced, because it may hold files that the
    // source lacks and these stay.
    if (!dstExists) {
        if (FolderSwap::moveFolder(staging.path(), dstRoot))
            return true;
        LOG_DEBUG() << " fail moving the copy to " << dstRoot;
        return false;
    }
    if (!mergeInto(staging.path(), dstRoot)) {
        LOG_DEBUG() << " fail moving the copy into " << dstRoot;
        return false;
    }
    return true;
}
