// Unpacking and importing update material in the program folder: ZLibWrap on its own, a
// package, the service package and the servo templates through ZLibWrap and 7-Zip, with good,
// damaged and hostile archives; the import's layout check and its replacement of an earlier
// import. Runs from a fresh program folder (in-program-dir), nothing on the network.
#include "CLuaApi.h"
#include "Define.h"
#include "DeskTestSupport.h"
#include "MaterialUnpack.h"
#include "PackageImport.h"
#include "PackageStore.h"
#include "UpgradeTestSupport.h"
#include "ZipDiyManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest prints a QString in a failed assertion through this operator. It stands at global
// scope, beside QString itself, because argument-dependent lookup from the testing namespace would
// not find it in the unnamed namespace below.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

using namespace UpgradeTest;
using MaterialUnpack::Outcome;

namespace {

const QString kFamily = QStringLiteral("4.5");
const QString kPackage = QStringLiteral("Halm4.5.3.0");

// Finds dot-named leftovers of an unpack or import. entryList skips dot files on Unix unless
// QDir::Hidden is set, and the filter then drops the ordinary entries. A folder that does not
// exist gives an empty list as well.
QStringList hidden(const QString &dir) { return QDir(dir).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegExp("^\\.")); }

class Material : public ::testing::Test {
protected:
    void SetUp() override
    {
        cleanProgramFolder();
        placeZLibWrap(Library::Present);
        // A fatal assertion here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_FALSE(ZipDiyManager::findSevenZip(appDir()).isEmpty()) << "7-Zip is needed";
        ASSERT_TRUE(work.isValid());
    }
    void TearDown() override { cleanProgramFolder(); }

    // The fixture package packed as upgradeFiles/F/P.zip; returns the archive.
    QString packageArchive(const QByteArray &extraIni = {})
    {
        // The source folder stays in the temporary folder, where tests compare it with the
        // unpacked result. A second call with other extraIni text packs the same package again
        // with a different INI, which serves as its newer edition.
        const QString folder = makePackageFolder(work.path(), kPackage, extraIni);
        const QString zip = PackageStore::archiveFile(kFamily, kPackage);
        EXPECT_TRUE(packFolder(folder, zip));
        return zip;
    }

    QTemporaryDir work;
    ZipDiyManager zip;
};

// Calls the library's exported function directly, without MaterialUnpack in between, to pin its
// return codes: 0 for success, 1 for an archive that is not there, 2 for an entry name that leads
// out of the target, and some nonzero value for damaged data.
TEST_F(Material, LibraryUnpacksAndRefusesEscapingArchivesWhole)
{
    using Extract = int (*)(const char *, const char *);
    QLibrary library(ZLibWrap::libraryPath());
    ASSERT_TRUE(library.load()) << library.errorString();
    // resolve() returns a function pointer without the real signature, so the compiler checks
    // nothing here; the alias must match what the library exports.
    const auto extract = reinterpret_cast<Extract>(library.resolve("ZWZipExtract"));
    ASSERT_NE(extract, nullptr);

    const QString folder = makePackageFolder(work.path(), kPackage);
    const QString good = work.filePath("good.zip");
    ASSERT_TRUE(packFolder(folder, good));
    const QString out = work.filePath("out");
    EXPECT_EQ(extract(good.toUtf8().constData(), out.toUtf8().constData()), 0);
    EXPECT_EQ(snapshot(out + "/" + kPackage), snapshot(folder));
    EXPECT_TRUE(QFileInfo(out + "/" + kPackage + "/Halm_update_4.5.3.0/src/update.sh").isExecutable());

    // The names cover a parent step, an absolute path, a climb hidden behind a folder, a backslash
    // and a drive letter. The last two would be ordinary names on Linux, yet they have to be
    // refused too.
    for (const char *evil : {"../escaped.txt", "/tmp/escaped-absolute.txt", "a/../../escaped.txt", "..\\escaped.txt",
                             "C:/escaped.txt"}) {
        const QString archive = work.filePath("evil.zip");
        // The harmless entry comes first on purpose: a library that checked names while extracting
        // would have written first.txt before reaching the second entry. Its absence shows that
        // the refusal comes before the first write.
        ASSERT_TRUE(writeZip(archive, {{"first.txt", "written first?"}, {QString::fromUtf8(evil), "x"}}));
        // Two levels deep, so that ../escaped.txt would land in evil/ inside the temporary folder,
        // where the test can look for it. a/../../escaped.txt resolves to the same place.
        const QString target = work.filePath("evil/inner");
        EXPECT_EQ(extract(archive.toUtf8().constData(), target.toUtf8().constData()), 2) << evil;
        EXPECT_FALSE(QFileInfo::exists(target + "/first.txt")) << "nothing written: " << evil;
        EXPECT_FALSE(QFileInfo::exists(work.filePath("evil/escaped.txt")));
        EXPECT_FALSE(QFileInfo::exists(work.filePath("escaped.txt")));
        EXPECT_FALSE(QFileInfo::exists("/tmp/escaped-absolute.txt"));
    }
    const QString damaged = work.filePath("damaged.zip");
    ASSERT_TRUE(packFolder(folder, damaged));
    corruptEntry(damaged, kPackage + "/files/Halm5_Servo_ST_FOE_v4.1.3.3.bin");
    EXPECT_NE(extract(damaged.toUtf8().constData(), work.filePath("d").toUtf8().constData()), 0);
    EXPECT_EQ(extract(work.filePath("none.zip").toUtf8().constData(), work.filePath("n").toUtf8().constData()), 1);
    library.unload();
}

TEST_F(Material, PackageArrivesAndReplacesAnOlderCopyWhole)
{
    const QString target = PackageStore::packageDir(kFamily, kPackage);
    const QString zipFile = packageArchive();
    ASSERT_EQ(MaterialUnpack::unpackPackage(zip, kFamily, kPackage), Outcome::Unpacked);
    EXPECT_EQ(snapshot(target), snapshot(work.filePath(kPackage)));
    EXPECT_FALSE(QFileInfo::exists(zipFile)) << "the archive goes after a good unpack";
    EXPECT_TRUE(hidden(PackageStore::familyDir(kFamily)).isEmpty()) << hidden(PackageStore::familyDir(kFamily)).join(',');

    // Planted in the installed copy and absent from the next archive, so it would survive if the
    // unpack merged files instead of replacing the folder.
    DeskTest::writeFile(target + "/files/only-in-the-old-copy.bin", "old");
    packageArchive("[extra]\nnew=1\n");
    ASSERT_EQ(MaterialUnpack::unpackPackage(zip, kFamily, kPackage), Outcome::Unpacked);
    EXPECT_FALSE(QFileInfo::exists(target + "/files/only-in-the-old-copy.bin"));
    EXPECT_TRUE(DeskTest::readFile(target + "/" + kPackage + "upgrade.ini").contains("new=1"));
    EXPECT_EQ(PackageStore::localPackages().value(kFamily), QStringList{kPackage});
}

TEST_F(Material, FailedUnpacksKeepTheOlderPackageAndTheArchive)
{
    // spoil receives the path of a freshly packed good archive and damages or overwrites it;
    // library chooses which ZLibWrap is in place when the unpack runs. Unsuitable archives give
    // Failed, while a library that is absent or lacks ZWZipExtract gives LibraryMissing even with
    // a good archive.
    struct Case {
        const char *what;
        std::function<void(const QString &zip)> spoil;
        Library library;
        Outcome outcome;
    } cases[] = {
        {"damaged data", [](const QString &z) { corruptEntry(z, kPackage + "/files/Halm5_Servo_ST_FOE_v4.1.3.3.bin"); },
         Library::Present, Outcome::Failed},
        {"cut in half", [](const QString &z) { truncateHalf(z); }, Library::Present, Outcome::Failed},
        {"entry leaving the target", [](const QString &z) { writeZip(z, {{kPackage + "/a.txt", "a"}, {"../../../x.txt", "x"}}); },
         Library::Present, Outcome::Failed},
        {"absolute entry", [](const QString &z) { writeZip(z, {{kPackage + "/a.txt", "a"}, {"/tmp/praxa-abs.txt", "x"}}); },
         Library::Present, Outcome::Failed},
        {"no package folder", [](const QString &z) { writeZip(z, {{"Other/a.txt", "a"}}); }, Library::Present, Outcome::Failed},
        {"HTML instead of an archive", [](const QString &z) { DeskTest::writeFile(z, "<html>proxy</html>"); },
         Library::Present, Outcome::Failed},
        {"library missing", [](const QString &) {}, Library::Missing, Outcome::LibraryMissing},
        {"library without ZWZipExtract", [](const QString &) {}, Library::WithoutFunction, Outcome::LibraryMissing},
    };
    const QString target = PackageStore::packageDir(kFamily, kPackage);
    // The installed copy carries an [old] section that the archives lack, so a replacement by the
    // archive's content would show in the snapshot.
    makePackageFolder(PackageStore::familyDir(kFamily), kPackage, "[old]\nmarker=1\n");
    const QMap<QString, QByteArray> before = snapshot(target);
    for (const Case &c : cases) {
        const QString zipFile = packageArchive();
        c.spoil(zipFile);
        // Read after spoiling, because the archive has to survive in just that state.
        const QByteArray archiveBytes = DeskTest::readFile(zipFile);
        placeZLibWrap(c.library);
        EXPECT_EQ(MaterialUnpack::unpackPackage(zip, kFamily, kPackage), c.outcome) << c.what;
        EXPECT_EQ(snapshot(target), before) << c.what;
        EXPECT_EQ(DeskTest::readFile(zipFile), archiveBytes) << "archive kept for a manual unpack: " << c.what;
        EXPECT_TRUE(hidden(PackageStore::familyDir(kFamily)).isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(PackageStore::upgradeFilesDir() + "/x.txt"));
        EXPECT_FALSE(QFileInfo::exists("/tmp/praxa-abs.txt"));
    }
}

// Walks one installation through its states: nothing installed, a damaged package, an interrupted
// swap with a package waiting, and an interrupted swap without one. Each part builds on the folder
// the previous one left.
TEST_F(Material, ServicePackageSwapsInAndRestoresWhatAnInterruptedUnpackLeft)
{
    const QString dir = getStartServerZipFileDir();
    const QString service = dir + "startServer";
    const QString backup = dir + "startServerbak";
    const QString source = work.filePath("startServer");
    copyTree(fixture("startServer"), source);
    ASSERT_TRUE(packFolder(source, getStartServerZipFile()));

    EXPECT_EQ(MaterialUnpack::unpackServicePackage(zip), Outcome::Unpacked) << "first installation";
    EXPECT_EQ(snapshot(service), snapshot(source));
    EXPECT_TRUE(QFileInfo(service + "/startToolServer.exe").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(getStartServerZipFile()));
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_EQ(MaterialUnpack::unpackServicePackage(zip), Outcome::NoArchive);

    // A damaged package: the folder in use stays, the package stays for the next start.
    DeskTest::writeFile(service + "/only-old.txt", "old");
    const QMap<QString, QByteArray> inUse = snapshot(service);
    ASSERT_TRUE(packFolder(source, getStartServerZipFile()));
    corruptEntry(getStartServerZipFile(), "startServer/kernel0804.tar.gz");
    EXPECT_EQ(MaterialUnpack::unpackServicePackage(zip), Outcome::Failed);
    EXPECT_EQ(snapshot(service), inUse);
    EXPECT_TRUE(QFileInfo::exists(getStartServerZipFile()));
    EXPECT_FALSE(QFileInfo::exists(backup));

    // An unpack cut off between the renames left the backup beside a partial folder: the
    // backup comes back first, then the package replaces it.
    QDir().rename(service, backup);
    DeskTest::writeFile(service + "/partial.txt", "partial");
    ASSERT_TRUE(packFolder(source, getStartServerZipFile()));
    EXPECT_EQ(MaterialUnpack::unpackServicePackage(zip), Outcome::Unpacked);
    EXPECT_EQ(snapshot(service), snapshot(source));
    EXPECT_FALSE(QFileInfo::exists(backup));

    // This time there is neither a partial folder nor an archive. The restore must not depend on
    // having something to unpack, or the service folder would stay missing.
    QDir().rename(service, backup);
    EXPECT_EQ(MaterialUnpack::unpackServicePackage(zip), Outcome::NoArchive);
    EXPECT_EQ(snapshot(service), snapshot(source)) << "restored even without a package";
}

// The template archive lies inside the folder it refreshes, so a success must clear it away with
// the old files and a failure must leave it there among them.
TEST_F(Material, ServoTemplatesBecomeExactlyTheArchivesEntries)
{
    // cleanPath drops a trailing slash. With one left, appending _back would name a child of the
    // template folder and not its sibling.
    const QString templates = QDir::cleanPath(getServoParamTemplateDir());
    const QString backup = templates + "_back";
    DeskTest::writeFile(templates + "/HalmContinueParam.json", "{\"only\": \"old\"}");
    DeskTest::writeFile(templates + "/stale-old.csv", "old");
    DeskTest::writeFile(backup + "/left-over.txt", "from an earlier run");
    ASSERT_TRUE(packContent(fixture("servoTemplate"), getServoTemplateJointFileZIP()));

    QString shown;
    ASSERT_EQ(MaterialUnpack::refreshServoTemplates(zip, &shown), Outcome::Unpacked);
    EXPECT_EQ(snapshot(templates), snapshot(fixture("servoTemplate"))) << "no archive, no old file";
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_TRUE(hidden(PackageStore::upgradeFilesDir()).isEmpty());

    for (const char *spoil : {"damaged", "escaping"}) {
        const QMap<QString, QByteArray> before = snapshot(templates);
        if (QLatin1String(spoil) == QLatin1String("damaged")) {
            ASSERT_TRUE(packContent(fixture("servoTemplate"), getServoTemplateJointFileZIP()));
            truncateHalf(getServoTemplateJointFileZIP());
        } else {
            ASSERT_TRUE(writeZip(getServoTemplateJointFileZIP(), {{"HalmContinueParam.json", "{}"}, {"../../escaped.txt", "x"}}));
        }
        // The snapshot was taken before the archive was put there and lacks it; adding its bytes
        // gives the exact folder that a failed refresh should leave.
        QMap<QString, QByteArray> expected = before;
        expected.insert("ServoTemplateJointConfig.zip", DeskTest::readFile(getServoTemplateJointFileZIP()));
        EXPECT_EQ(MaterialUnpack::refreshServoTemplates(zip, &shown), Outcome::Failed) << spoil;
        EXPECT_EQ(snapshot(templates), expected) << "old content with the archive inside: " << spoil;
        EXPECT_EQ(shown, getServoTemplateJointFileZIP()) << spoil;
        EXPECT_FALSE(QFileInfo::exists(backup)) << spoil;
        EXPECT_FALSE(QFileInfo::exists(appDir() + "/escaped.txt"));
        QFile::remove(getServoTemplateJointFileZIP());
    }
}

TEST_F(Material, RemovalsNeverLeaveTheMaterialFolders)
{
    const QString outside = work.filePath("keep");
    DeskTest::writeFile(outside + "/file.txt", "keep");
    QDir().mkpath(PackageStore::upgradeFilesDir());
    QDir().mkpath(appDir() + "/tool");
    ASSERT_TRUE(QFile::link(outside, PackageStore::upgradeFilesDir() + "/link"));
    // The last path ends in /. and so means the folder behind the link, not the link itself;
    // removing it would empty the outside folder.
    for (const QString &path : {outside, PackageStore::upgradeFilesDir(), appDir() + "/tool", appDir(),
                                PackageStore::upgradeFilesDir() + "/../..", PackageStore::upgradeFilesDir() + "/link/."})
        EXPECT_FALSE(PackageStore::removeTree(path)) << path;
    EXPECT_TRUE(QFileInfo::exists(outside + "/file.txt"));
    EXPECT_TRUE(PackageStore::removeTree(PackageStore::upgradeFilesDir() + "/link")) << "a link goes, not its target";
    EXPECT_TRUE(QFileInfo::exists(outside + "/file.txt"));
    // An absent path counts as removed, so callers need no existence check first.
    EXPECT_TRUE(PackageStore::removeTree(PackageStore::upgradeFilesDir() + "/not-there"));
}

// CLuaApi is one shared instance, and isImportable asks the script when it is running. The script
// is therefore stopped and deleted after each test, before the base class cleans the folder;
// otherwise one test's refusal could decide the next.
class Import : public Material {
protected:
    void TearDown() override
    {
        CLuaApi::getInstance()->stopLua();
        QFile::remove(getUpdateFirmwareLuaFile());
        Material::TearDown();
    }
};

TEST_F(Import, LayoutOfAPackageFolder)
{
    const QString name = QStringLiteral("Halm4.6.0.0");
    struct Case {
        const char *what;
        std::function<void(const QString &folder)> spoil;
    } cases[] = {
        {"Chinese notes", [&](const QString &f) { QFile::remove(f + "/" + name + "detailChinese.txt"); }},
        {"English notes", [&](const QString &f) { QFile::remove(f + "/" + name + "detailEnglish.txt"); }},
        {"upgrade INI", [&](const QString &f) { QFile::remove(f + "/" + name + "upgrade.ini"); }},
        {"files folder", [](const QString &f) { QDir(f + "/files").removeRecursively(); }},
        {"servoCSV folder", [](const QString &f) { QDir(f + "/servoCSV").removeRecursively(); }},
        {"main-control folder", [](const QString &f) { QDir(f + "/Halm_update_4.5.3.0").removeRecursively(); }},
        {"notes as a folder", [&](const QString &f) {
             // A folder of the right name exists but is no file, so a mere existence check would
             // let it pass.
             QFile::remove(f + "/" + name + "detailEnglish.txt");
             QDir().mkpath(f + "/" + name + "detailEnglish.txt");
         }},
        {"files of another name",
         [&](const QString &f) {
             // All three files are present but carry another package's prefix; the prefix has to
             // equal the folder name.
             for (const char *file : {"upgrade.ini", "detailChinese.txt", "detailEnglish.txt"})
                 QFile::rename(f + "/" + name + file, f + "/Halm4.5.0.0" + file);
         }},
    };
    EXPECT_TRUE(PackageImport::isImportable(makePackageFolder(work.path(), name)));
    const QString x86 = makePackageFolder(work.filePath("x86"), name);
    // The main-control folder is accepted under either of two names, with or without x86_64.
    QDir().rename(x86 + "/Halm_update_4.5.3.0", x86 + "/Halm_x86_64_update_4.5.3.0");
    EXPECT_TRUE(PackageImport::isImportable(x86));
    for (const Case &c : cases) {
        const QString folder = makePackageFolder(work.filePath(c.what), name);
        c.spoil(folder);
        EXPECT_FALSE(PackageImport::isImportable(folder)) << c.what;
    }
    EXPECT_FALSE(PackageImport::isImportable(makePackageFolder(work.path(), "Halm 4.6"))) << "no package name";
    const QString imported = makePackageFolder(PackageStore::familyDir(PackageStore::kImportFamily), name);
    EXPECT_FALSE(PackageImport::isImportable(imported)) << "a folder of the import family itself";
}

TEST_F(Import, TheUpdateScriptMayRefuse)
{
    const QString folder = makePackageFolder(work.path(), "Halm4.6.0.0");
    // The script is given the package name and the INI as a table of sections. The closing "and
    // false" makes its answer no even for matching arguments, so a folder with a good layout is
    // refused.
    DeskTest::writeFile(getUpdateFirmwareLuaFile(),
                        "function isCanImportPackage(name, ini)\n"
                        "  return name == 'Halm4.6.0.0' and ini.version.mainControl == '4.5.3.0' and ini.files ~= nil and false\n"
                        "end\n");
    CLuaApi::getInstance()->startLua();
    ASSERT_TRUE(CLuaApi::getInstance()->isLuaRun());
    EXPECT_FALSE(PackageImport::isImportable(folder));
    CLuaApi::getInstance()->stopLua();
    // Answers yes when mainControl under [version] reaches the script as the string 4.5.3.0. The
    // interpreter is stopped before the file changes and started after, so the new text is the one
    // that runs.
    DeskTest::writeFile(getUpdateFirmwareLuaFile(), "function isCanImportPackage(name, ini) return ini.version.mainControl == '4.5.3.0' end\n");
    CLuaApi::getInstance()->startLua();
    EXPECT_TRUE(PackageImport::isImportable(folder));
    QDir(folder + "/servoCSV").removeRecursively();
    EXPECT_FALSE(PackageImport::isImportable(folder)) << "the layout is checked before the script is asked";
}

// An import is first copied into a staging folder and then committed, so a copy that stops
// half-way does not touch the earlier import.
TEST_F(Import, ACompleteCopyReplacesAnEarlierImportWhole)
{
    const QString name = QStringLiteral("Halm4.6.0.0");
    const QString target = PackageStore::packageDir(PackageStore::kImportFamily, name);
    makePackageFolder(PackageStore::familyDir(PackageStore::kImportFamily), name);
    DeskTest::writeFile(target + "/files/only-in-the-earlier-import.bin", "old");
    const QMap<QString, QByteArray> earlier = snapshot(target);

    QString staging = PackageImport::makeStaging();
    ASSERT_FALSE(staging.isEmpty());
    // The staging folder must not be listed as an import, or the menu could offer an unfinished
    // copy.
    EXPECT_FALSE(PackageStore::localPackages().value(PackageStore::kImportFamily).contains(QFileInfo(staging).fileName()));
    // The staging holds no folder of that name, so commit refuses. It still removes the staging,
    // which is why the second attempt asks for a new one.
    EXPECT_FALSE(PackageImport::commit(staging, name)) << "nothing copied";
    EXPECT_EQ(snapshot(target), earlier);
    EXPECT_FALSE(QFileInfo::exists(staging));

    staging = PackageImport::makeStaging();
    // The copy goes into a subfolder named after the package, next to nothing else, and commit is
    // told that name.
    makePackageFolder(staging, name);
    ASSERT_TRUE(PackageImport::commit(staging, name));
    EXPECT_EQ(snapshot(target), snapshot(makePackageFolder(work.path(), name)));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(hidden(PackageStore::familyDir(PackageStore::kImportFamily)).isEmpty());
    EXPECT_TRUE(hidden(PackageStore::upgradeFilesDir()).isEmpty());
}

} // namespace
