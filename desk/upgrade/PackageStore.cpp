/*
 * Builds the paths of the update material from the program folder, lists and reads what is stored
 * there, and removes or replaces files. The path functions stack on one another, from
 * upgradeFilesDir through familyDir to packageDir, so a change of layout in one moves everything
 * built on it. Nothing is cached: each call looks at the disk again. Deletion is guarded by
 * comparing resolved paths, so a link cannot make an outside folder look like one of the store.
 */
#include "PackageStore.h"

#include "Define.h"
#include "DeskLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>

namespace PackageStore {

const QString kImportFamily = QStringLiteral("temporary");

namespace {

QString appDir() { return QCoreApplication::applicationDirPath(); }

// The path with symbolic links resolved for the part that exists; the rest appended as written.
QString resolved(const QString &path)
{
    // Walks up from the full path until something exists, moving each missing part into rest. With
    // only upgradeFiles present, upgradeFiles/F/P ends with rest "/F/P", which is put back behind
    // the canonical path.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // No existing folder was found below the root, so there is no link to resolve and the path
        // is only cleaned.
        if (slash <= 0)
            return QDir::cleanPath(path);
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

// Both arguments must already be resolved, since this compares text only. The added slash keeps
// /a/tool2 from counting as below /a/tool, and the length test demands at least one character
// after it, so the base itself does not count.
bool startsBelow(const QString &base, const QString &target)
{
    return target.size() > base.size() + 1 && target.startsWith(base + QLatin1Char('/'));
}

} // namespace

QString upgradeFilesDir() { return appDir() + QStringLiteral("/upgradeFiles"); }

QString familyDir(const QString &family) { return upgradeFilesDir() + QLatin1Char('/') + family; }

QString packageDir(const QString &family, const QString &package) { return familyDir(family) + QLatin1Char('/') + package; }

QString upgradeIniFile(const QString &family, const QString &package)
{
    return packageDir(family, package) + QLatin1Char('/') + package + QStringLiteral("upgrade.ini");
}

QString notesFile(const QString &family, const QString &package, bool english)
{
    return packageDir(family, package) + QLatin1Char('/') + package
           + (english ? QStringLiteral("detailEnglish.txt") : QStringLiteral("detailChinese.txt"));
}

// The archive lies beside the package folder, not in it, so removing that folder leaves the
// archive alone.
QString archiveFile(const QString &family, const QString &package) { return packageDir(family, package) + QStringLiteral(".zip"); }

QString archiveUrl(const QString &family, const QString &package)
{
    return g_strHttpVelmoPrefix + QLatin1Char('/') + family + QLatin1Char('/') + package + QStringLiteral(".zip");
}

QString catalogueCopy() { return catalogueDownload() + QStringLiteral(".cfg"); }

QString catalogueDownload() { return upgradeFilesDir() + QLatin1Char('/') + g_strAllVersion; }

bool isCatalogueName(const QString &name)
{
    // Without a slash a name stays a single path component. The tests after the match refuse "."
    // and names such as "a..b", which the pattern alone would let through.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return allowed.match(name).hasMatch() && name != QLatin1String(".") && !name.contains(QLatin1String(".."));
}

QHash<QString, QStringList> localPackages()
{
    const QString root = upgradeFilesDir();
    if (!QFileInfo(root).isDir())
        QDir().mkpath(root);
    QHash<QString, QStringList> list;
    const QDir store(root);
    // Without QDir::Hidden in the filter, dot folders such as the import staging and its backups
    // are not taken for families or packages. A family without packages still gets an entry, with
    // an empty list.
    for (const QString &family : store.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        list.insert(family, QDir(store.filePath(family)).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    return list;
}

IniGroups readIniGroups(const QString &path)
{
    IniGroups groups;
    if (!QFileInfo(path).isFile())
        return groups;
    QSettings ini(path, QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        ini.beginGroup(group);
        QHash<QString, QString> values;
        for (const QString &key : ini.childKeys())
            values.insert(key, ini.value(key).toString());
        // Must close the group before the next pass, or the next beginGroup would nest inside this
        // one and find no keys.
        ini.endGroup();
        groups.insert(group, values);
    }
    return groups;
}

bool isBelow(const QString &root, const QString &path)
{
    return startsBelow(resolved(root), resolved(path));
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test is needed to have
    // such a link removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link goes by its own place, never by where it points.
    const QString place = info.isSymLink() ? resolved(info.absolutePath()) + QLatin1Char('/') + info.fileName() : resolved(path);
    // Both roots are resolved like the place itself, or a program folder reached through a link
    // would never match. Being strict, the test also refuses upgradeFiles and tool themselves.
    if (!startsBelow(resolved(upgradeFilesDir()), place) && !startsBelow(resolved(appDir() + QStringLiteral("/tool")), place)) {
        LOG_WARN() << "refused to remove a folder outside the program's material: " << path;
        return false;
    }
    // For a link this deletes the link and leaves its target; plain files take the same way.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

bool replaceFile(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isFile())
        return false;
    // A rename does not work across file systems, so both paths must lie on the same one. The
    // encoded names are temporaries that live until the end of this statement, which is why their
    // pointers are not stored.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace PackageStore
