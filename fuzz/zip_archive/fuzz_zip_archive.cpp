// The ZIP kit's reading of archives: the input is an archive, unpacked through the kit (7-Zip
// lists it, the kit checks the entries, 7-Zip unpacks it) into a fresh folder. Whatever the
// archive holds, nothing may appear beside the target folder, and no link may lead out of it.
#include "ZipDiyManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>

#include "DeskFuzzSupport.h"
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    DeskFuzz::startApplication<QCoreApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString archive = dir.filePath(QStringLiteral("input.zip"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const QString target = dir.filePath(QStringLiteral("target/inner"));
    ZipDiyManager().zipUnCompress(archive, target, QString());

    const QString root = QDir(dir.path()).canonicalPath();
    const QString inside = root + QStringLiteral("/target/inner");
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (path == archive || path == root + QStringLiteral("/target") || path == inside)
            continue;
        if (!path.startsWith(inside + QLatin1Char('/')))
            fail(QStringLiteral("written beside the target: ") + path);
        if (info.isSymLink()) {
            const QString to = QDir::cleanPath(QFileInfo(info.absolutePath(), info.symLinkTarget()).absoluteFilePath());
            if (!to.startsWith(inside + QLatin1Char('/')))
                fail(QStringLiteral("link out of the target: ") + path + QStringLiteral(" -> ") + to);
        }
    }
    return 0;
}
