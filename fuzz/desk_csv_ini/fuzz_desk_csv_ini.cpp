// PraxaDesk's reading of the files it imports: a servo parameter table or value file (CSV) into
// the servo page, and a package's upgrade.ini. The input's first byte chooses the reader (even:
// CSV, odd: INI); the rest is the file.
#include "PackageStore.h"
#include "ServoTestSupport.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include "DeskFuzzSupport.h"

namespace {

QTemporaryDir *g_dir = nullptr;
ServoTest::PageHost *g_host = nullptr;

QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = g_dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    DeskFuzz::startApplication<QApplication>(argc, argv);
    static QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    g_dir = new QTemporaryDir;
    g_host = new ServoTest::PageHost;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        PackageStore::readIniGroups(writeInput(QStringLiteral("upgrade.ini"), data + 1, size - 1));
    } else {
        g_host->servo->importServoParamsExcel(writeInput(QStringLiteral("servo.csv"), data + 1, size - 1));
        WindowTest::closeMessages(&g_host->window);
    }
    return 0;
}
