// Swapping a staged folder in for the copy in use on an overlay file system, where a folder of
// the lower layer cannot be renamed (EXDEV), as in a container or the virtual controller's /var.
// Runs in a mount namespace of its own (ctest starts it under unshare --mount).
#include "DeskTestSupport.h"
#include "FolderSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace DeskTest;

namespace {

QString linkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t n = readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return n < 0 ? QString() : QString::fromLocal8Bit(buffer, int(n));
}

// Every entry below root (hidden ones too), folders ending in "/", links as "name -> target",
// files as "name: content" with " (x)" for an executable one.
QStringList tree(const QString &root, const QString &prefix = QString())
{
    QStringList all;
    for (const QFileInfo &fi : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                       QDir::Name)) {
        const QString name = prefix + fi.fileName();
        if (fi.isSymLink()) {
            all << name + " -> " + linkTarget(fi.filePath());
        } else if (fi.isDir()) {
            all << name + "/";
            all << tree(fi.filePath(), name + "/");
        } else {
            all << name + ": " + QString::fromUtf8(readFile(fi.filePath()))
                       + (fi.permissions() & QFile::ExeOwner ? " (x)" : "");
        }
    }
    return all;
}

// The folder name/ and the entries of tree below it.
QStringList under(const QString &name, const QStringList &entries)
{
    QStringList all{name + "/"};
    for (const QString &e : entries)
        all << name + "/" + e;
    return all;
}

const QStringList kOld{".hidden: h", "bin/", "bin/startToolServer.exe: old starter (x)", "current -> bin",
                       "tool_alarms.json: old alarms"};
const QStringList kNew{"bin/", "bin/startToolServer.exe: new starter (x)", "tool_alarms.json: new alarms"};

class OverlaySwap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mounts must not reach the caller's namespace.
        char own[64] = {}, caller[64] = {};
        ASSERT_GT(readlink("/proc/self/ns/mnt", own, sizeof own - 1), 0);
        ASSERT_GT(readlink(QByteArray("/proc/" + QByteArray::number(getppid()) + "/ns/mnt").constData(), caller,
                           sizeof caller - 1),
                  0);
        ASSERT_STRNE(own, caller) << "run in a mount namespace of its own (unshare --mount --propagation private)";
        ASSERT_TRUE(m_base.isValid());
        for (const char *d : {"lower", "upper", "work", "merged"})
            ASSERT_TRUE(QDir().mkpath(m_base.filePath(d)));
        // The copy in use lies in the lower layer, as a program folder of a container's image.
        writeOld(m_base.filePath("lower/tool/startServer"));
        const QByteArray options = "lowerdir=" + QFile::encodeName(m_base.filePath("lower")) + ",upperdir="
                                   + QFile::encodeName(m_base.filePath("upper")) + ",workdir="
                                   + QFile::encodeName(m_base.filePath("work"));
        m_merged = m_base.filePath("merged");
        ASSERT_EQ(mount("overlay", QFile::encodeName(m_merged).constData(), "overlay", 0, options.constData()), 0)
            << "cannot mount an overlay: " << std::strerror(errno);
        m_mounted = true;
        // The fresh copy is made at run time, in the upper layer.
        writeNew(path("tool/.staging/startServer"));
    }

    void TearDown() override
    {
        if (m_mounted)
            umount2(QFile::encodeName(m_merged).constData(), MNT_DETACH);
    }

    static void writeOld(const QString &dir)
    {
        writeFile(dir + "/bin/startToolServer.exe", "old starter");
        QFile::setPermissions(dir + "/bin/startToolServer.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(dir + "/tool_alarms.json", "old alarms");
        writeFile(dir + "/.hidden", "h");
        ASSERT_EQ(symlink("bin", QFile::encodeName(dir + "/current").constData()), 0);
    }

    static void writeNew(const QString &dir)
    {
        writeFile(dir + "/bin/startToolServer.exe", "new starter");
        QFile::setPermissions(dir + "/bin/startToolServer.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(dir + "/tool_alarms.json", "new alarms");
    }

    QString path(const QString &relative) const { return m_merged + "/" + relative; }

    QTemporaryDir m_base;
    QString m_merged;
    bool m_mounted = false;
};

} // namespace

TEST_F(OverlaySwap, AFolderOfTheLowerLayerIsReplacedWholeThoughItCannotBeRenamed)
{
    // What goes wrong without the copy: the plain rename is refused.
    ASSERT_NE(std::rename(QFile::encodeName(path("tool/startServer")).constData(),
                          QFile::encodeName(path("tool/startServerbak")).constData()),
              0);
    ASSERT_EQ(errno, EXDEV);

    EXPECT_EQ(FolderSwap::swapIn(path("tool/.staging/startServer"), path("tool/startServer"), path("tool/startServerbak")),
              FolderSwap::Result::Swapped);
    EXPECT_EQ(tree(path("tool/startServer")), kNew);
    // Nothing else is left: no backup, no temporary copy.
    EXPECT_EQ(tree(path("tool")), QStringList{".staging/"} + under("startServer", kNew));

    // The copy in place is the upper layer's now: the next swap renames.
    writeOld(path("tool/.staging/again"));
    EXPECT_EQ(FolderSwap::swapIn(path("tool/.staging/again"), path("tool/startServer"), path("tool/startServerbak")),
              FolderSwap::Result::Swapped);
    EXPECT_EQ(tree(path("tool/startServer")), kOld);
}

TEST_F(OverlaySwap, AFolderOfTheLowerLayerMovesWithItsLinksHiddenFilesAndModes)
{
    EXPECT_FALSE(FolderSwap::moveFolder(path("tool/startServer"), path("moved/startServer")))
        << "the parent of the new place is missing";
    ASSERT_TRUE(QDir().mkpath(path("moved")));
    EXPECT_TRUE(FolderSwap::moveFolder(path("tool/startServer"), path("moved/startServer")));
    EXPECT_EQ(tree(path("moved/startServer")), kOld);
    EXPECT_FALSE(QFileInfo::exists(path("tool/startServer")));
    EXPECT_EQ(tree(path("moved")), under("startServer", kOld));
    // A place that is taken is not touched.
    EXPECT_FALSE(FolderSwap::moveFolder(path("tool/.staging/startServer"), path("moved/startServer")));
    EXPECT_EQ(tree(path("moved/startServer")), kOld);
}

TEST_F(OverlaySwap, ACopyInUseThatCouldNotBeRemovedComesBackWhole)
{
    // A folder inside the copy in use that cannot be removed (a mount point) stops its removal
    // half-way: the swap fails and the copy in use is whole again, from its backup.
    const QString blocker = path("tool/startServer/bin");
    ASSERT_EQ(mount("tmpfs", QFile::encodeName(blocker).constData(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    writeFile(blocker + "/startToolServer.exe", "old starter");
    QFile::setPermissions(blocker + "/startToolServer.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(FolderSwap::swapIn(path("tool/.staging/startServer"), path("tool/startServer"), path("tool/startServerbak")),
              FolderSwap::Result::SwapFailed);
    // The restore could not clear the place either: the backup waits for the next recovery.
    EXPECT_EQ(tree(path("tool/startServerbak")).filter("alarms"), QStringList{"tool_alarms.json: old alarms"});

    ASSERT_EQ(umount2(QFile::encodeName(blocker).constData(), MNT_DETACH), 0);
    // The target is incomplete (some of it removed), so its backup goes back over it even where
    // a backup beside a target is otherwise thrown away.
    EXPECT_TRUE(FolderSwap::recoverLeftover(path("tool/startServer"), path("tool/startServerbak"), false));
    EXPECT_EQ(tree(path("tool/startServer")), kOld);
    EXPECT_EQ(tree(path("tool")), under(".staging", under("startServer", kNew)) + under("startServer", kOld));
}

TEST_F(OverlaySwap, AFreshCopyThatCannotBeMovedLeavesTheCopyInUseWhole)
{
    EXPECT_EQ(FolderSwap::swapIn(path("tool/.staging/missing"), path("tool/startServer"), path("tool/startServerbak")),
              FolderSwap::Result::SwapFailed);
    EXPECT_EQ(tree(path("tool/startServer")), kOld);
    EXPECT_FALSE(QFileInfo::exists(path("tool/startServerbak")));
}
