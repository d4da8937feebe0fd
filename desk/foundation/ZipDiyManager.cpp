/*
 * Packs folders into ZIP archives through ZipUtils and unpacks archives by running 7-Zip as a
 * child process. Packing first turns the folder walk into a list of entries, then adds them one
 * after the other and removes the archive if a step fails. Unpacking runs 7-Zip twice: a listing
 * whose entry names and attributes are checked, then the extraction, which starts only when that
 * check passed. Both runs block the caller in a local event loop. Failures of unpacking end up in
 * m_lastError, while packing reports only its bool.
 */
#include "ZipDiyManager.h"

#include "Define.h"
#include "DeskLog.h"
#include "FolderWalk.h"
#include "ZipUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

QByteArray utf8Path(const QString &path) { return QDir::toNativeSeparators(path).toUtf8(); }

// With base /var/logs and the file /var/logs/a/b.txt this gives "logs/a/b.txt": the folder's own
// name, then the path below it.
QString entryName(const QDir &base, const QFileInfo &fi)
{
    return base.dirName() + QLatin1Char('/') + base.relativeFilePath(fi.absoluteFilePath());
}

ZipFileInfo zipInfo(const QDir &base, const QFileInfo &fi)
{
    ZipFileInfo info;
    info.dstFilePath = entryName(base, fi);
    info.fileInfo = fi;
    info.srcFilePath = fi.absoluteFilePath();
    info.isDir = fi.isDir();
    return info;
}

// Taking start apart from base lets a caller drop top-level entries while the names stay relative
// to the whole folder.
QList<ZipFileInfo> collect(const QDir &base, const QFileInfoList &start)
{
    QList<ZipFileInfo> infos;
    for (const QFileInfo &fi : FolderWalk::breadthFirst(start, base.absolutePath())) {
        infos.append(zipInfo(base, fi));
        LOG_DEBUG() << "dstFilePath  " << infos.last().dstFilePath;
    }
    return infos;
}

// Adds the entries in order; on the first failure the partial archive is closed and removed.
bool writeArchive(const QString &strDstZip, const QString &password, const QList<ZipFileInfo> &infos)
{
    // A null handle needs no check here: the first add then returns ZR_ARGS and takes the failure
    // path, and with no entries the handle test after the loop catches it.
    HZIP hz = CreateZip(utf8Path(strDstZip).constData(), password.toUtf8().constData());
    int files = 0, dirs = 0;
    for (const ZipFileInfo &info : infos) {
        ZRESULT rc;
        if (info.isDir) {
            // The trailing slash marks the entry as a folder. Folders get entries of their own, so
            // empty ones are kept as well.
            rc = ZipAddFolder(hz, (info.dstFilePath + QLatin1Char('/')).toUtf8().constData());
            ++dirs;
        } else {
            rc = ZipAdd(hz, info.dstFilePath.toUtf8().constData(), utf8Path(info.srcFilePath).constData());
            ++files;
        }
        if (rc != ZR_OK) {
            LOG_DEBUG() << "zip add failed: " << info.srcFilePath << " code " << rc;
            if (IsZipHandleZ(hz))
                CloseZipZ(hz);
            QFile::remove(strDstZip);
            return false;
        }
    }
    LOG_DEBUG() << "fileCount" << files;
    LOG_DEBUG() << "dirCount" << dirs;
    // Closing writes the central directory, without which the archive cannot be read, so a failed
    // close counts as a failed archive. The handle test comes first to keep a null handle away
    // from CloseZipZ.
    if (!IsZipHandleZ(hz) || CloseZipZ(hz) != ZR_OK) {
        QFile::remove(strDstZip);
        return false;
    }
    return true;
}

bool isEmptyFolder(const QString &dir) { return FolderWalk::listing(dir).isEmpty(); }

} // namespace

ZipDiyManager::ZipDiyManager()
    : QObject(nullptr)
{
}

bool ZipDiyManager::zipDiyCompress(const QString &strSrcDir, const QString &strDstZip, const QString &password)
{
    // Tested before the archive is created, so an existing file at strDstZip stays untouched when
    // there is nothing to pack.
    if (isEmptyFolder(strSrcDir))
        return false;
    const QDir base(strSrcDir);
    return writeArchive(strDstZip, password, collect(base, FolderWalk::listing(strSrcDir)));
}

bool ZipDiyManager::zipCompressFilterDir(const QString &strSrcDir, const QString &strDstZip, const QString &password,
                                         const QStringList &filteredDirList, const QString &strSelectedDir)
{
    // The test looks at the unfiltered folder: one whose entries are all filtered out still goes
    // on to writeArchive.
    if (isEmptyFolder(strSrcDir))
        return false;
    const QDir base(strSrcDir);
    QFileInfoList top = FolderWalk::listing(strSrcDir);
    // Runs backwards so that removeAt does not shift entries still to be visited: removing index 2
    // of 5 moves only 3 and 4, which are done. Names are resolved against strSrcDir, so "cache"
    // matches a top-level entry and "cache/tmp" matches none. After a removal the inner loop must
    // stop, because index i now means another entry.
    for (int i = top.size() - 1; i >= 0; --i)
        for (const QString &name : filteredDirList)
            if (top.at(i).absoluteFilePath() == base.absoluteFilePath(name)) {
                top.removeAt(i);
                break;
            }
    QList<ZipFileInfo> infos = collect(base, top);
    // The selected folder keeps its own name as prefix: /data/logs plus /tmp/pick gives "logs/..."
    // and "pick/..." side by side in one archive.
    if (!strSelectedDir.isEmpty()) {
        const QDir selected(strSelectedDir);
        infos += collect(selected, FolderWalk::listing(strSelectedDir));
    }
    LOG_DEBUG() << "allZipFileInfoQueue.count()  " << infos.size();
    return writeArchive(strDstZip, password, infos);
}

QString ZipDiyManager::findSevenZip(const QString &appDir)
{
    return findToolProgram(appDir, QStringLiteral("tool/7-Zip"), QStringLiteral("7z"));
}

void ZipDiyManager::setSevenZipProgram(const QString &program) { m_sevenZipProgram = program; }

// Backslashes become slashes first, so both spellings meet the same tests. "/etc/x" and "C:x" are
// refused at once. The rest is judged after cleanPath: "a/../b" becomes "b" and passes,
// "a/../../b" becomes "../b" and is refused, and a name such as "..b" passes because no slash
// follows the dots.
bool ZipDiyManager::isSafeEntryPath(const QString &entry)
{
    QString path = entry;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')))
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

// Blocks until 7-Zip has ended, but the local event loop keeps delivering events, so other slots
// of this thread can run in the meantime. If the program is not found or does not start, started
// stays false and exitCode stays -1.
ZipDiyManager::SevenZipRun ZipDiyManager::runSevenZip(const QStringList &arguments, const QString &password)
{
    SevenZipRun run;
    const QString program =
        m_sevenZipProgram.isEmpty() ? findSevenZip(QCoreApplication::applicationDirPath()) : m_sevenZipProgram;
    if (program.isEmpty()) {
        LOG_DEBUG() << "zipuncompress fail:" << "7-Zip not found";
        return run;
    }
    QProcess process;
    QEventLoop loop;
    // Only its end ends the wait: a write error (7-Zip closed its input before it read the
    // password) comes while it still runs, and its exit code is not known yet.
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError) {
        LOG_DEBUG() << "zipuncompress fail:" << process.errorString();
        if (process.state() == QProcess::NotRunning)
            loop.quit();
    });
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
            [&](int, QProcess::ExitStatus status) {
                LOG_DEBUG() << "zipuncompress finished:" << status;
                loop.quit();
            });
    process.start(program, arguments);
    if (process.waitForStarted(-1)) {
        run.started = true;
        // 7-Zip asks for a password it was not given on its command line; with the input
        // closed it cannot wait for more.
        if (!password.isEmpty())
            process.write(password.toUtf8() + '\n');
        process.closeWriteChannel();
        // A quit() sent before exec() has no effect, so entering the loop for a process that has
        // already ended would wait forever.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        // The exit code means something only after a normal end; a crash is mapped to -1 so that a
        // test for 0 fails.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    const int nul = run.output.indexOf('\0');
    if (nul >= 0)
        run.output.truncate(nul);
    return run;
}

QString ZipDiyManager::failureOf(const SevenZipRun &run)
{
    if (!run.started)
        return QStringLiteral("7-Zip could not be started");
    const QStringList lines = QString::fromUtf8(run.errors + '\n' + run.output).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    // The line naming the reason first; a bare "ERROR: file" line only names the file.
    for (const char *reason : {"Wrong password", "Can not open", "Cannot open", "Data Error", "CRC Failed", "Unexpected end"})
        for (const QString &line : lines)
            if (line.contains(QLatin1String(reason), Qt::CaseInsensitive))
                return line.trimmed();
    for (const QString &line : lines)
        if (line.contains(QLatin1String("ERROR"), Qt::CaseInsensitive))
            return line.trimmed();
    return QStringLiteral("7-Zip exit code %1").arg(run.exitCode);
}

// Lists the archive with one "Name = value" line per property and refuses it at the first bad
// entry. A listing that fails also refuses the archive, because its entries could not be checked.
bool ZipDiyManager::entriesAreSafe(const QString &archive, const QString &password)
{
    QStringList args{QStringLiteral("l"), QStringLiteral("-slt"), archive};
    if (password.isEmpty())
        args << QStringLiteral("-p");
    const SevenZipRun run = runSevenZip(args, password);
    if (!run.started || run.exitCode != 0) {
        m_lastError = failureOf(run);
        LOG_DEBUG() << "zipuncompress fail:" << "cannot list " << archive << ": " << m_lastError;
        return false;
    }
    const QString listing = QString::fromUtf8(run.output);
    // Entries follow the separator line; the lines before it describe the archive itself.
    const int entries = listing.indexOf(QLatin1String("\n----------"));
    // The archive's own "Path = " line holds the absolute path passed in and would be refused like
    // an absolute entry, so the check starts at the separator. Without a separator the whole
    // output is checked.
    const QStringList lines = listing.mid(entries < 0 ? 0 : entries).split(QLatin1Char('\n'));
    // A symbolic link could lead a later entry, or the files' readers, out of the target.
    static const QRegularExpression symbolicLink(QStringLiteral("(^|\\s)l[r-][w-][xsS-][r-][w-][xsS-][r-][w-][xtT-]"));
    QString entry;
    // 7 and 13 are the lengths of "Path = " and "Attributes = ". An entry's path is remembered
    // until its attributes line, so that a refused link can be named. Attributes with "lrwxrwxrwx"
    // match the pattern, those with "-rw-r--r--" do not.
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Path = "))) {
            entry = line.mid(7);
            if (!isSafeEntryPath(entry)) {
                LOG_WARN() << "zipuncompress refused: entry outside the target folder: " << entry;
                m_lastError = QStringLiteral("entry outside the target folder: ") + entry;
                return false;
            }
        } else if (line.startsWith(QLatin1String("Attributes = ")) && symbolicLink.match(line.mid(13)).hasMatch()) {
            LOG_WARN() << "zipuncompress refused: symbolic link: " << entry;
            m_lastError = QStringLiteral("symbolic link: ") + entry;
            return false;
        }
    }
    return true;
}

bool ZipDiyManager::zipUnCompress(const QString &strSrcZip, const QString &strDstPath, const QString &password)
{
    m_lastError.clear();
    if (!QFileInfo::exists(strSrcZip)) {
        LOG_DEBUG() << "压缩包不存在";
        m_lastError = QStringLiteral("no such file: ") + strSrcZip;
        return false;
    }
    // An absolute path can never be read as an option.
    const QString archive = QFileInfo(strSrcZip).absoluteFilePath();
    if (!entriesAreSafe(archive, password))
        return false;
    // 7-Zip expects the folder in the same argument as -o, with no space between them.
    QStringList args{QStringLiteral("x"), archive, QStringLiteral("-o") + strDstPath};
    if (password.isEmpty())
        args << QStringLiteral("-p");
    // Answers yes to questions such as whether to overwrite a file, which could get no reply on
    // the closed input.
    args << QStringLiteral("-y");
    const SevenZipRun run = runSevenZip(args, password);
    const QString info = QString::fromUtf8(run.output);
    LOG_DEBUG() << "strInfo-------------------> " << info;
    // Success is read from the text, not from the exit code: a run that ends with 0 but does not
    // print this line counts as failed.
    if (info.contains(QLatin1String("Everything is Ok")))
        return true;
    m_lastError = failureOf(run);
    LOG_DEBUG() << "zipuncompress fail: " << m_lastError;
    return false;
}
