// ZIP packing through our kit, checked with the real 7z and unzip, and unpacking through 7-Zip.
#include "DeskTestSupport.h"
#include "ZipDiyManager.h"
#include "ZipUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DeskTest;

namespace {

struct Result {
    int code;
    QString out;
};

Result run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {-1, QString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// A folder "logs" with files on two levels, a hidden file and a non-ASCII name.
QString makeLogs(const QTemporaryDir &dir)
{
    const QString logs = dir.filePath("logs");
    QByteArray big(300000, '\0');
    QRandomGenerator rng(7);
    for (char &c : big)
        c = static_cast<char>(rng.bounded(256));
    writeFile(logs + "/c.txt", "charlie\n");
    writeFile(logs + "/B.txt", QByteArray(5000, 'b'));
    writeFile(logs + "/a/b.txt", "nested\n");
    writeFile(logs + "/a/deep/z.bin", big);
    writeFile(logs + "/日志/记录.log", "中文内容\n");
    writeFile(logs + "/.hidden", "not packed\n");
    QDir().mkpath(logs + "/empty");
    return logs;
}

QStringList entryNames(const QString &zip)
{
    const Result r = run("unzip", {"-Z1", zip});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    return r.out.split('\n', Qt::SkipEmptyParts);
}

bool sameTree(const QString &a, const QString &b)
{
    return run("diff", {"-r", a, b}).code == 0;
}

} // namespace

TEST(ZipPack, EntriesBreadthFirstNamedAfterTheFolder)
{
    QTemporaryDir dir;
    const QString logs = makeLogs(dir);
    ZipDiyManager zip;
    const QString archive = dir.filePath("plain.zip");
    ASSERT_TRUE(zip.zipDiyCompress(logs, archive, QString()));
    EXPECT_EQ(entryNames(archive),
              (QStringList{"logs/a/", "logs/B.txt", "logs/c.txt", "logs/empty/", "logs/日志/", "logs/a/b.txt",
                           "logs/a/deep/", "logs/日志/记录.log", "logs/a/deep/z.bin"}));
    const Result listing = run("7z", {"l", "-slt", archive});
    EXPECT_FALSE(listing.out.contains("Encrypted = +"));
    EXPECT_TRUE(listing.out.contains("Method = Deflate"));

    const QString out = dir.filePath("out");
    ASSERT_EQ(run("unzip", {"-q", archive, "-d", out}).code, 0);
    QFile::remove(logs + "/.hidden");
    EXPECT_TRUE(sameTree(logs, out + "/logs"));
}

TEST(ZipPack, PasswordEncryptsEveryFile)
{
    QTemporaryDir dir;
    const QString logs = makeLogs(dir);
    QFile::remove(logs + "/.hidden");
    ZipDiyManager zip;
    const QString archive = dir.filePath("secret.zip");
    const QString password = QStringLiteral("quill586");
    ASSERT_TRUE(zip.zipDiyCompress(logs, archive, password));

    const Result listing = run("7z", {"l", "-slt", archive});
    EXPECT_EQ(listing.out.count("Encrypted = +"), 5) << listing.out.toStdString(); // the files, not the folders

    struct Opener {
        const char *name;
        QString program;
        QStringList args;
        bool opens;
    } openers[] = {
        {"unzip right", "unzip", {"-q", "-P", password, archive, "-d", dir.filePath("u1")}, true},
        {"7z right", "7z", {"x", "-p" + password, archive, "-o" + dir.filePath("s1"), "-y"}, true},
        {"unzip wrong", "unzip", {"-q", "-P", "wrong", archive, "-d", dir.filePath("u2")}, false},
        {"7z none", "7z", {"x", "-p", archive, "-o" + dir.filePath("s2"), "-y"}, false},
    };
    for (const Opener &o : openers) {
        const Result r = run(o.program, o.args);
        EXPECT_EQ(r.code == 0, o.opens) << o.name << "\n" << r.out.toStdString();
    }
    EXPECT_TRUE(sameTree(logs, dir.filePath("u1/logs")));
    EXPECT_TRUE(sameTree(logs, dir.filePath("s1/logs")));
}

TEST(ZipPack, NothingToPackOrNowhereToWrite)
{
    QTemporaryDir dir;
    ZipDiyManager zip;
    writeFile(dir.filePath("hidden-only/.secret"), "x");
    QDir().mkpath(dir.filePath("empty"));
    struct Case {
        const char *src;
        const char *dst;
    } cases[] = {
        {"empty", "a.zip"},
        {"hidden-only", "b.zip"},
        {"missing", "c.zip"},
        {"hidden-only", "no/such/folder/d.zip"},
    };
    writeFile(dir.filePath("full/f.txt"), "data");
    for (const Case &c : cases) {
        EXPECT_FALSE(zip.zipDiyCompress(dir.filePath(c.src), dir.filePath(c.dst), "pw")) << c.src;
        EXPECT_FALSE(QFile::exists(dir.filePath(c.dst))) << c.dst;
    }
    EXPECT_FALSE(zip.zipDiyCompress(dir.filePath("full"), dir.filePath("no/such/folder/e.zip"), ""));
}

TEST(ZipPack, FailedAddRemovesThePartialArchive)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("src/a.txt"), "first");
    // listed like a file, but nothing that can be packed
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("src/b-device")));
    writeFile(dir.filePath("src/c.txt"), "last");
    ZipDiyManager zip;
    EXPECT_FALSE(zip.zipDiyCompress(dir.filePath("src"), dir.filePath("out.zip"), ""));
    EXPECT_FALSE(QFile::exists(dir.filePath("out.zip")));
    EXPECT_TRUE(QFile::exists(dir.filePath("src/a.txt")));

    HZIP hz = CreateZip(dir.filePath("kit.zip").toUtf8().constData(), "");
    ASSERT_TRUE(IsZipHandleZ(hz));
    EXPECT_EQ(ZipAdd(hz, "x", dir.filePath("missing").toUtf8().constData()), ZR_NOFILE);
    EXPECT_EQ(ZipAdd(nullptr, "x", "y"), ZR_ARGS);
    EXPECT_EQ(ZipAdd(hz, "ok.txt", dir.filePath("src/a.txt").toUtf8().constData()), ZR_OK);
    EXPECT_EQ(CloseZipZ(hz), ZR_OK);
    EXPECT_EQ(entryNames(dir.filePath("kit.zip")), QStringList{"ok.txt"});
    EXPECT_EQ(CreateZip(dir.filePath("no/dir/kit.zip").toUtf8().constData(), "pw"), nullptr);
}

TEST(ZipPack, FilterDropsTopLevelNamesAndAddsASelectedFolder)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("project/keep/a.txt"), "a");
    writeFile(dir.filePath("project/cache/b.txt"), "b");
    writeFile(dir.filePath("project/keep/cache/c.txt"), "c"); // only the top level is filtered
    writeFile(dir.filePath("extra/e.txt"), "e");
    ZipDiyManager zip;
    const QString archive = dir.filePath("f.zip");
    ASSERT_TRUE(zip.zipCompressFilterDir(dir.filePath("project"), archive, "pw", {"cache"}, dir.filePath("extra")));
    EXPECT_EQ(entryNames(archive), (QStringList{"project/keep/", "project/keep/a.txt", "project/keep/cache/",
                                                "project/keep/cache/c.txt", "extra/e.txt"}));
}

TEST(ZipUnpack, RoundTripWithSevenZip)
{
    QTemporaryDir dir;
    const QString logs = makeLogs(dir);
    QFile::remove(logs + "/.hidden");
    ZipDiyManager zip;
    const QString archive = dir.filePath("backup.zip");
    ASSERT_TRUE(zip.zipDiyCompress(logs, archive, "quill586"));

    EXPECT_TRUE(zip.zipUnCompress(archive, dir.filePath("right"), "quill586"));
    EXPECT_TRUE(sameTree(logs, dir.filePath("right/logs")));
    EXPECT_FALSE(zip.zipUnCompress(archive, dir.filePath("wrong"), "other"));
    EXPECT_FALSE(zip.zipUnCompress(archive, dir.filePath("none"), ""));

    const QString plain = dir.filePath("plain.zip");
    ASSERT_TRUE(zip.zipDiyCompress(logs, plain, ""));
    EXPECT_TRUE(zip.zipUnCompress(plain, dir.filePath("plain"), ""));
    EXPECT_TRUE(sameTree(logs, dir.filePath("plain/logs")));

    {
        MessageCollector log;
        EXPECT_FALSE(zip.zipUnCompress(dir.filePath("missing.zip"), dir.filePath("m"), ""));
        EXPECT_TRUE(log.contains("压缩包不存在"));
    }
    writeFile(dir.filePath("broken.zip"), "PK\x03\x04 this is not an archive");
    EXPECT_FALSE(zip.zipUnCompress(dir.filePath("broken.zip"), dir.filePath("b"), ""));

    zip.setSevenZipProgram(dir.filePath("no-such-7z"));
    EXPECT_FALSE(zip.zipUnCompress(plain, dir.filePath("p2"), ""));
}

TEST(ZipUnpack, RefusesEntriesOutsideTheTarget)
{
    struct Case {
        const char *entry;
        bool safe;
    } cases[] = {
        {"a/b.txt", true},       {"a/../b.txt", true},   {"./x", true},        {"..a/b", true},
        {"../evil.txt", false},  {"a/../../e", false},   {"/abs/e", false},    {"..\\win.txt", false},
        {"C:\\Windows\\x", false}, {"..", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZipDiyManager::isSafeEntryPath(QString::fromLatin1(c.entry)), c.safe) << c.entry;

    QTemporaryDir abs;
    const QByteArray absEntry = abs.filePath("evil.txt").toUtf8();
    for (const char *evil : {"../evil.txt", absEntry.constData(), "a/../../evil.txt", "..\\evil.txt"}) {
        QTemporaryDir dir;
        writeFile(dir.filePath("payload"), "payload");
        const QString archive = dir.filePath("evil.zip");
        HZIP hz = CreateZip(archive.toUtf8().constData(), "");
        ASSERT_EQ(ZipAdd(hz, "fine.txt", dir.filePath("payload").toUtf8().constData()), ZR_OK);
        ASSERT_EQ(ZipAdd(hz, evil, dir.filePath("payload").toUtf8().constData()), ZR_OK);
        ASSERT_EQ(CloseZipZ(hz), ZR_OK);
        ZipDiyManager zip;
        EXPECT_FALSE(zip.zipUnCompress(archive, dir.filePath("target/inner"), "")) << evil;
        EXPECT_EQ(QDir(dir.filePath("target")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList()) << evil; // nothing unpacked, nothing beside the target
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"evil.zip", "payload"})) << evil;
    }
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(absEntry)));
}

TEST(ZipUnpack, RefusesSymbolicLinks)
{
    // Made by zip --symlinks: links that point out of the target (absolute and relative), one
    // that stays inside, and a file that would be written through the first link.
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    const QString src = dir.filePath("src");
    QDir().mkpath(src);
    ASSERT_TRUE(QFile::link(outside, src + "/abs"));
    ASSERT_TRUE(QFile::link("../../outside", src + "/rel"));
    ASSERT_TRUE(QFile::link("inside.txt", src + "/near"));
    writeFile(dir.filePath("stage/abs/pwned"), "pwned");
    struct Case {
        const char *name;
        QStringList links;
        const char *password;
    } cases[] = {
        {"absolute", {"abs"}, ""},
        {"relative", {"rel"}, ""},
        {"inside", {"near"}, ""},
        {"encrypted", {"abs"}, "quill586"},
    };
    for (const Case &c : cases) {
        const QString archive = dir.filePath(QStringLiteral("%1.zip").arg(c.name));
        QStringList args{"-q", "--symlinks"};
        if (*c.password)
            args << "-P" << c.password;
        QProcess zip;
        zip.setWorkingDirectory(src);
        zip.start("zip", args + QStringList{archive} + c.links);
        ASSERT_TRUE(zip.waitForFinished(30000));
        ASSERT_EQ(zip.exitCode(), 0) << c.name;
        zip.setWorkingDirectory(dir.filePath("stage"));
        zip.start("zip", QStringList{"-q"} + (*c.password ? QStringList{"-P", c.password} : QStringList()) +
                             QStringList{archive, "abs/pwned"});
        ASSERT_TRUE(zip.waitForFinished(30000));
        ASSERT_EQ(zip.exitCode(), 0) << c.name;

        ZipDiyManager kit;
        const QString target = dir.filePath(QStringLiteral("target-%1/inner").arg(c.name));
        EXPECT_FALSE(kit.zipUnCompress(archive, target, c.password)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList()) << c.name;
    }
}

// 7-Zip refuses a file that is no archive before it reads its input: the password written to it
// fails while it still runs; its end and its reason count, not the failed write.
TEST(ZipUnpack, RefusalBeforeThePasswordIsReadKeepsItsReason)
{
    QTemporaryDir dir;
    const QString fake = dir.filePath("7z");
    writeFile(fake, QByteArray("#!/bin/sh\n"
                               "sleep 0.2\n"
                               "exec 0<&-\n"
                               "sleep 1\n"
                               "echo 'ERROR: Can not open the file as archive' >&2\n"
                               "exit 2\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(dir.filePath("a.zip"), "no zip");
    ZipDiyManager zip;
    zip.setSevenZipProgram(fake);
    // More than a pipe holds: the rest of the write meets the closed input.
    const QString password(200000, QLatin1Char('p'));
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(zip.zipUnCompress(dir.filePath("a.zip"), dir.filePath("out"), password));
        EXPECT_EQ(zip.lastError(), QStringLiteral("ERROR: Can not open the file as archive"));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

TEST(ZipUnpack, PasswordTravelsOnStandardInput)
{
    QTemporaryDir dir;
    // A stand-in for 7-Zip that records its arguments and input and claims success while
    // failing: the success text decides, not the exit code.
    const QString fake = dir.filePath("tool/7-Zip/7z");
    writeFile(fake, QByteArray("#!/bin/sh\n"
                               "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/args\"\n"
                               "cat >> \"$(dirname \"$0\")/stdin\"\n"
                               "echo 'Everything is Ok'\n"
                               "exit 2\n"));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ZipDiyManager::findSevenZip(dir.path()), fake);
    EXPECT_EQ(ZipDiyManager::findSevenZip(dir.filePath("elsewhere")), QStandardPaths::findExecutable("7z"));

    writeFile(dir.filePath("a.zip"), "zip");
    ZipDiyManager zip;
    zip.setSevenZipProgram(fake);
    // The listing of the stand-in fails (exit 2): nothing is unpacked.
    EXPECT_FALSE(zip.zipUnCompress(dir.filePath("a.zip"), dir.filePath("out"), "s3cr3t"));
    const QString args = QString::fromUtf8(readFile(dir.filePath("tool/7-Zip/args")));
    EXPECT_FALSE(args.contains("s3cr3t"));
    // No password switch (the folder's random name may hold "-p" itself).
    for (const QString &arg : args.split('\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(arg.startsWith("-p")) << arg.toStdString();
    EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath("tool/7-Zip/stdin"))), QStringLiteral("s3cr3t\n"));

    // A stand-in whose listing works: the extraction's output decides.
    writeFile(fake, QByteArray("#!/bin/sh\n"
                               "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                               "cat > \"$(dirname \"$0\")/stdin\"\n"
                               "if [ \"$1\" = l ]; then echo '----------'; echo 'Path = ok.txt'; exit 0; fi\n"
                               "echo 'Everything is Ok'\n"
                               "exit 2\n"));
    EXPECT_TRUE(zip.zipUnCompress(dir.filePath("a.zip"), dir.filePath("out"), ""));
    const QStringList lastArgs = QString::fromUtf8(readFile(dir.filePath("tool/7-Zip/args"))).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lastArgs, (QStringList{"x", dir.filePath("a.zip"), "-o" + dir.filePath("out"), "-p", "-y"}));
    EXPECT_TRUE(readFile(dir.filePath("tool/7-Zip/stdin")).isEmpty());
}
