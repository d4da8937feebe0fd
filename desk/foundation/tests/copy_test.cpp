// The folder copier on its worker thread: placement, progress, overwriting and failures that
// leave the target as it was.
#include "CopyFolderAFiles.h"
#include "DeskTestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace DeskTest;

namespace {

// ok counts only when finished is true; otherwise the time limit ended the wait. Each progress
// pair is the step and the total.
struct Outcome {
    bool finished;
    bool ok;
    QList<QPair<int, int>> progress;
};

// Asks the copier the way the package import does: by its request signal, from this thread,
// with the results arriving queued on this thread.
Outcome copy(CopyFolderAFiles &copier, const QString &from, const QString &to, bool cover)
{
    Outcome o{false, false, {}};
    // The context object of both connections. It dies with this call, which cuts them, so a copier
    // used for several copies never calls into the locals of an earlier one.
    QObject receiver;
    QEventLoop loop;
    QObject::connect(&copier, &CopyFolderAFiles::signal_copyFolderProgress, &receiver,
                     [&o](int progress, int total) { o.progress.append({progress, total}); });
    QObject::connect(&copier, &CopyFolderAFiles::signal_copyFolderFinished, &receiver, [&](bool ok) {
        o.finished = true;
        o.ok = ok;
        loop.quit();
    });
    // Ends the wait after 20 seconds if no finished signal comes, so the test fails on finished
    // instead of hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    emit copier.signal_copyFolder(from, to, cover);
    // A result that has already arrived would have called quit() on a loop that was not running,
    // and exec() would then wait for the full time limit.
    if (!o.finished)
        loop.exec();
    return o;
}

// Lists everything below root, hidden entries included, as relative paths with "/" after folders.
// Sorting makes two lists comparable whatever order the file system gives. A missing root gives an
// empty list.
QStringList tree(const QString &root)
{
    QStringList all;
    QDir base(root);
    const QFileInfoList list = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &fi : list) {
        all << base.relativeFilePath(fi.absoluteFilePath()) + (fi.isDir() ? "/" : "");
        if (fi.isDir())
            for (const QString &sub : tree(fi.absoluteFilePath()))
                all << base.relativeFilePath(fi.absoluteFilePath()) + "/" + sub;
    }
    all.sort();
    return all;
}

} // namespace

TEST(CopyFolder, CopiesTheFolderIntoTheTargetWithProgress)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("pkg/files/a.bin"), "a");
    writeFile(dir.filePath("pkg/files/b.bin"), "bb");
    writeFile(dir.filePath("pkg/files/c.bin"), "ccc");
    writeFile(dir.filePath("pkg/.hidden"), "not copied");
    CopyFolderAFiles copier;
    const Outcome o = copy(copier, dir.filePath("pkg"), dir.filePath("upgradeFiles/temporary"), true);
    ASSERT_TRUE(o.finished);
    EXPECT_TRUE(o.ok);
    // The total of 4 is the folder "files" and its three files; neither pkg itself nor the hidden
    // file is counted.
    EXPECT_EQ(o.progress, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(tree(dir.filePath("upgradeFiles/temporary")),
              (QStringList{"pkg/", "pkg/files/", "pkg/files/a.bin", "pkg/files/b.bin", "pkg/files/c.bin"}));
    EXPECT_EQ(readFile(dir.filePath("upgradeFiles/temporary/pkg/files/c.bin")), QByteArray("ccc"));
}

// An empty folder is a success that creates the target folder without any progress, while a
// missing source still reports its end, with false, and creates nothing.
TEST(CopyFolder, EmptyAndMissingSources)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("empty"));
    CopyFolderAFiles copier;
    Outcome o = copy(copier, dir.filePath("empty"), dir.filePath("t"), false);
    EXPECT_TRUE(o.finished && o.ok);
    EXPECT_TRUE(o.progress.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.filePath("t/empty")).isDir());

    o = copy(copier, dir.filePath("missing"), dir.filePath("t2"), false);
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.progress.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t2/missing")));
}

TEST(CopyFolder, OverwritingRules)
{
    QTemporaryDir dir;
    // a.txt exists on both sides, sub/b.txt only in the source and keep.txt only in the target, so
    // the trees show conflict, addition and survival separately.
    writeFile(dir.filePath("pkg/a.txt"), "new a");
    writeFile(dir.filePath("pkg/sub/b.txt"), "new b");
    writeFile(dir.filePath("t/pkg/a.txt"), "old a");
    writeFile(dir.filePath("t/pkg/keep.txt"), "kept");
    CopyFolderAFiles copier;

    // Without overwriting, an existing file fails the copy and nothing in the target changes.
    Outcome o = copy(copier, dir.filePath("pkg"), dir.filePath("t"), false);
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.ok);
    // sub/b.txt has no conflict, yet it must be absent too: the refusal covers the whole copy, not
    // just the one file.
    EXPECT_EQ(tree(dir.filePath("t")), (QStringList{"pkg/", "pkg/a.txt", "pkg/keep.txt"}));
    EXPECT_EQ(readFile(dir.filePath("t/pkg/a.txt")), QByteArray("old a"));

    o = copy(copier, dir.filePath("pkg"), dir.filePath("t"), true);
    EXPECT_TRUE(o.finished && o.ok);
    EXPECT_EQ(readFile(dir.filePath("t/pkg/a.txt")), QByteArray("new a"));
    EXPECT_EQ(readFile(dir.filePath("t/pkg/sub/b.txt")), QByteArray("new b"));
    EXPECT_EQ(readFile(dir.filePath("t/pkg/keep.txt")), QByteArray("kept"));
    EXPECT_EQ(tree(dir.filePath("t")), (QStringList{"pkg/", "pkg/a.txt", "pkg/keep.txt", "pkg/sub/", "pkg/sub/b.txt"}));
}

TEST(CopyFolder, FailedFileLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("t/pkg/keep.txt"), "kept");
    CopyFolderAFiles copier;
    // The last file vanishes after the first one was copied.
    QObject::connect(&copier, &CopyFolderAFiles::signal_copyFolderProgress, &copier, [&dir](int progress) {
        // The direct connection runs this on the emitting thread before the copier goes on, so
        // c.txt is gone in time. A queued call could come after it was copied.
        if (progress == 1)
            QFile::remove(dir.filePath("pkg/c.txt"));
    }, Qt::DirectConnection);

    // "t" already holds a pkg folder, while "fresh" does not exist and so starts with an empty
    // tree. The sources are written anew in each round because the previous one removed c.txt.
    for (const char *target : {"t", "fresh"}) {
        writeFile(dir.filePath("pkg/a.txt"), "a");
        writeFile(dir.filePath("pkg/b.txt"), "b");
        writeFile(dir.filePath("pkg/c.txt"), "c");
        const QStringList before = tree(dir.filePath(target));
        const Outcome o = copy(copier, dir.filePath("pkg"), dir.filePath(target), true);
        EXPECT_TRUE(o.finished) << target;
        EXPECT_FALSE(o.ok) << target;
        // a.txt and b.txt are reported, and the copy fails at c.txt before a third step.
        EXPECT_EQ(o.progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}})) << target;
        // what was there stays, nothing half-copied and no staging folder remains
        EXPECT_EQ(tree(dir.filePath(target)), before) << target;
    }
}

TEST(CopyFolder, RunsOnItsOwnThreadAndDeletesFolders)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("pkg/a.txt"), "a");
    CopyFolderAFiles copier;
    QThread *worker = nullptr;
    // With a direct connection the lambda runs where the signal is emitted, so it records the
    // copier's working thread.
    QObject::connect(&copier, &CopyFolderAFiles::signal_copyFolderProgress, &copier,
                     [&worker]() { worker = QThread::currentThread(); }, Qt::DirectConnection);
    EXPECT_TRUE(copy(copier, dir.filePath("pkg"), dir.filePath("t"), false).ok);
    // Needed beside the next check, which a worker that was never set would pass as well.
    EXPECT_NE(worker, nullptr);
    EXPECT_NE(worker, QThread::currentThread());

    EXPECT_TRUE(copier.deleteFolder(dir.filePath("t")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("t")));
    // Deleting a folder that is already gone counts as success.
    EXPECT_TRUE(copier.deleteFolder(dir.filePath("t")));
}
