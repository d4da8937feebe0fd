/*
 * Makes the package folders, archives and damaged files that the update tests work on.
 * makePackageFolder copies the fixture with copyTree, packFolder and packContent zip a folder
 * through packTree, and corruptEntry or truncateHalf damage a finished file in place. writeZip
 * takes its entries from memory instead. cleanProgramFolder and placeZLibWrap change the folder of
 * the running test program, so their effect lasts beyond one test.
 */
#include "UpgradeTestSupport.h"

#include "DeskTestSupport.h"
#include "FolderWalk.h"
#include "ZipUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace UpgradeTest {

QString appDir() { return QCoreApplication::applicationDirPath(); }

QString fixture(const QString &relative) { return QStringLiteral(UPGRADE_FIXTURES "/") + relative; }

void cleanProgramFolder()
{
    for (const char *dir : {"upgradeFiles", "tool", "config/releasetmp", "config/debugtmp"})
        QDir(appDir() + QLatin1Char('/') + QLatin1String(dir)).removeRecursively();
    QFile::remove(appDir() + QStringLiteral("/config/softWareInfo.ini"));
    QFile::remove(appDir() + QStringLiteral("/config/softWareInfo.ini.down"));
}

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &fi : FolderWalk::breadthFirst(FolderWalk::listing(from), from)) {
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(fi.absoluteFilePath());
        if (fi.isDir()) {
            QDir().mkpath(target);
        } else {
            // QFile::copy does not overwrite, so an older file goes first. Files in the target
            // that the source lacks stay.
            QFile::remove(target);
            QFile::copy(fi.absoluteFilePath(), target);
            QFile::setPermissions(target, fi.permissions());
        }
    }
}

QString makePackageFolder(const QString &parent, const QString &name, const QByteArray &extraIni)
{
    const QString folder = parent + QLatin1Char('/') + name;
    copyTree(fixture(QStringLiteral("package")), folder);
    // The name goes in front without a separator: P1 gives P1upgrade.ini. The folder has to be
    // new, since QFile::rename refuses an existing target and the earlier file would stay.
    for (const char *file : {"upgrade.ini", "detailChinese.txt", "detailEnglish.txt"})
        QFile::rename(folder + QLatin1Char('/') + QLatin1String(file), folder + QLatin1Char('/') + name + QLatin1String(file));
    if (!extraIni.isEmpty()) {
        QFile ini(folder + QLatin1Char('/') + name + QStringLiteral("upgrade.ini"));
        ini.open(QIODevice::Append);
        ini.write("\n" + extraIni);
    }
    return folder;
}

namespace {

bool packTree(const QString &folder, const QString &zip, const QString &prefix)
{
    QDir().mkpath(QFileInfo(zip).absolutePath());
    QFile::remove(zip);
    HZIP hz = CreateZip(QFile::encodeName(zip).constData(), nullptr);
    if (!hz)
        return false;
    const QDir base(folder);
    bool ok = prefix.isEmpty() || ZipAddFolder(hz, prefix.toUtf8().constData()) == ZR_OK;
    for (const QFileInfo &fi : FolderWalk::breadthFirst(FolderWalk::listing(folder), folder)) {
        if (!ok)
            break;
        const QString name = prefix + base.relativeFilePath(fi.absoluteFilePath());
        ok = (fi.isDir() ? ZipAddFolder(hz, (name + QLatin1Char('/')).toUtf8().constData())
                         : ZipAdd(hz, name.toUtf8().constData(), QFile::encodeName(fi.absoluteFilePath()).constData()))
             == ZR_OK;
    }
    // The close stands before ok so that the archive is closed even after a failed entry.
    return CloseZipZ(hz) == ZR_OK && ok;
}

} // namespace

bool packFolder(const QString &folder, const QString &zip) { return packTree(folder, zip, QDir(folder).dirName() + QLatin1Char('/')); }

bool packContent(const QString &folder, const QString &zip) { return packTree(folder, zip, QString()); }

bool writeZip(const QString &zip, const QList<QPair<QString, QByteArray>> &entries)
{
    const QString scratch = zip + QStringLiteral(".entry");
    QDir().mkpath(QFileInfo(zip).absolutePath());
    QFile::remove(zip);
    HZIP hz = CreateZip(QFile::encodeName(zip).constData(), nullptr);
    bool ok = hz != nullptr;
    for (const auto &entry : entries) {
        if (!ok)
            break;
        // A name with a slash at its end makes a folder entry; its bytes are ignored.
        if (entry.first.endsWith(QLatin1Char('/'))) {
            ok = ZipAddFolder(hz, entry.first.toUtf8().constData()) == ZR_OK;
            continue;
        }
        // ZipAdd is given a path on disk, so the content passes through a scratch file beside the
        // archive.
        DeskTest::writeFile(scratch, entry.second);
        ok = ZipAdd(hz, entry.first.toUtf8().constData(), QFile::encodeName(scratch).constData()) == ZR_OK;
    }
    QFile::remove(scratch);
    return hz && CloseZipZ(hz) == ZR_OK && ok;
}

void corruptEntry(const QString &zip, const QString &entry)
{
    QByteArray bytes = DeskTest::readFile(zip);
    // Takes the first place the name occurs, normally the entry's local header, which stands
    // before its data. With an 8-byte name at offset 30, bytes 238 to 301 are flipped. Unless 600
    // bytes follow the name, the file is left as it is, without a report.
    const int at = bytes.indexOf(entry.toUtf8());
    if (at < 0 || at + entry.toUtf8().size() + 600 > bytes.size())
        return;
    for (int i = 0; i < 64; ++i)
        bytes[at + entry.toUtf8().size() + 200 + i] = static_cast<char>(bytes[at + entry.toUtf8().size() + 200 + i] ^ 0x5A);
    QFile::remove(zip);
    DeskTest::writeFile(zip, bytes);
}

void truncateHalf(const QString &file)
{
    QFile f(file);
    // A ZIP loses its central directory this way, as that stands at the end. An odd size rounds
    // down, 5 to 2.
    f.resize(f.size() / 2);
}

QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> tree;
    const QDir base(dir);
    for (const QFileInfo &fi : FolderWalk::breadthFirst(FolderWalk::listing(dir), dir)) {
        const QString name = base.relativeFilePath(fi.absoluteFilePath());
        // The slash tells an empty folder from an empty file.
        if (fi.isDir())
            tree.insert(name + QLatin1Char('/'), QByteArray());
        else
            tree.insert(name, DeskTest::readFile(fi.absoluteFilePath()));
    }
    return tree;
}

void placeZLibWrap(Library kind)
{
    const QString target = appDir() + QStringLiteral("/libZLibWrap.so");
    // Done for all three kinds: Missing needs no more, and QFile::copy would not replace an
    // existing file.
    QFile::remove(target);
    if (kind == Library::Present)
        QFile::copy(QStringLiteral(ZLIBWRAP_LIBRARY), target);
    else if (kind == Library::WithoutFunction)
        QFile::copy(QStringLiteral(ZLIBWRAP_WITHOUT_FUNCTION), target);
}

} // namespace UpgradeTest
