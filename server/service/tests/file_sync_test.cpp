// Durable file replacement: what is kept of the old file, what is left behind on failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "file_sync.h"
#include "vc_testsupport.h"

namespace {

class FileSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        vc::run({"rm", "-rf", m_dir});
        vc::run({"mkdir", "-p", m_dir});
    }
    std::string entries() const { return vc::run({"ls", "-A", m_dir}).output; }
    const std::string m_dir = "/tmp/file-sync";
};

TEST_F(FileSync, SyncPaths)
{
    vc::writeFile(m_dir + "/f", "x");
    struct Case {
        std::string path;
        int parent;  // fsyncParentDir
        int path_;   // fsyncPath
    } cases[] = {
        {m_dir + "/f", 0, 0},
        {m_dir + "/missing", 0, -1},
        {"/nonexistent-folder/f", -1, -1},
        {"relative-without-folder", 0, -1},
        {"/", 0, 0},
        {"/" + std::string(511, 'a') + "/f", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fsyncParentDir(c.path.c_str()), c.parent) << c.path.substr(0, 40);
        EXPECT_EQ(fsyncPath(c.path.c_str()), c.path_) << c.path.substr(0, 40);
    }
}

TEST_F(FileSync, ArmNames)
{
    for (const char* good : {"Halm5", "Tesk6_2", "A", "_"})
        EXPECT_TRUE(isValidArmName(good)) << good;
    for (const char* bad : {"", "Halm-5", "Halm 5", "../x", "a/b", "Halm5\n", "H\xc3\xa4lm"})
        EXPECT_FALSE(isValidArmName(bad)) << bad;
}

TEST_F(FileSync, ReplaceKeepsOwnerAndMode)
{
    const std::string target = m_dir + "/target";
    vc::writeFile(target, "old", 0640);
    ASSERT_EQ(chown(target.c_str(), 1234, 5678), 0);
    std::string temp;
    EXPECT_EQ(replaceFileContent(target, "new content", &temp), ReplaceResult::Done);
    EXPECT_EQ(temp.rfind(target + ".tmp", 0), 0u) << temp;
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(vc::readFile(target), "new content");

    // A new file is readable by everyone.
    EXPECT_EQ(replaceFileContent(m_dir + "/fresh", ""), ReplaceResult::Done);
    ASSERT_EQ(stat((m_dir + "/fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(entries(), "fresh\ntarget\n");
}

// The folders on the way to a file root is to run: a sticky one may be open to all, a root's link
// is followed and where it leads is looked at too.
TEST_F(FileSync, FoldersOnTheWayToAFileToRun)
{
    const std::string d = m_dir + "/";
    ASSERT_EQ(vc::shell("cd " + d + " && mkdir open sticky theirs fit && chmod 777 open && chmod 1777 sticky && "
                        "chown nobody theirs && ln -s theirs via && ln -s fit viafit && ln -s fit viatheirs && "
                        "chown -h nobody viatheirs && mkfifo fit/fifo && "
                        "for f in open/x sticky/x sticky/y theirs/x fit/x; do echo : >$f; chmod 755 $f; done && "
                        "chown nobody sticky/y")
                  .status,
              0);
    struct Case {
        std::string path, reason;  // empty: fit
        int err;
    } cases[] = {
        {d + "sticky/x", "", 0},
        {d + "viafit/x", "", 0},
        {d + "open/x", "the folder " + d + "open is writable by others (mode 777)", EACCES},
        {d + "sticky/y", d + "sticky/y is owned by the user 65534", EACCES},
        {d + "via/x", "the folder " + d + "theirs is owned by the user 65534", EACCES},
        {d + "viatheirs/x", "viatheirs on the way to " + d + "viatheirs/x is a link of the user 65534 (not followed)",
         ELOOP},
        {d + "fit/fifo", d + "fit/fifo is no regular file", EACCES},
        {d + "fit/none", d + "fit/none does not exist", ENOENT},
    };
    for (const Case& c : cases) {
        std::string reason = "unchanged";
        const int fd = openRunnable(c.path, reason);
        EXPECT_EQ(fd >= 0, c.reason.empty()) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        if (fd >= 0)
            close(fd);
        else
            EXPECT_EQ(errno, c.err) << c.path;
    }
}

TEST_F(FileSync, FailuresLeaveTheOldContentAndNoTemporaryFile)
{
    EXPECT_EQ(replaceFileContent(m_dir + "/no/such/folder", "x"), ReplaceResult::TempOpenFailed);

    vc::writeFile(m_dir + "/dir/inside", "x");  // a non-empty folder of root's in the target's place
    EXPECT_EQ(replaceFileContent(m_dir + "/dir", "x"), ReplaceResult::RenameFailed);
    EXPECT_FALSE(writeFileNoFollow(m_dir + "/dir", "x"));
    EXPECT_EQ(entries(), "dir\n");

    vc::writeFile(m_dir + "/target", "old");
    vc::writeFile(m_dir + "/template", "new");
    vc::writeFile(m_dir + "/empty", "");
    const std::string target = m_dir + "/target";
    EXPECT_EQ(copyConfigFile((m_dir + "/empty").c_str(), target.c_str()), -1);
    EXPECT_EQ(copyConfigFile((m_dir + "/missing").c_str(), target.c_str()), -1);
    EXPECT_EQ(vc::readFile(target), "old");
    EXPECT_EQ(copyConfigFile((m_dir + "/template").c_str(), target.c_str()), 0);
    EXPECT_EQ(vc::readFile(target), "new");
    EXPECT_EQ(entries(), "dir\nempty\ntarget\ntemplate\n");
}

// Another user's folder in the target's place, which no rename of a file replaces, changes places
// with the new file: it is kept, whole, under the temporary name.
TEST_F(FileSync, AnotherUsersFolderAtTheTargetIsMovedAside)
{
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "writeFileNoFollow" : "replaceFileContent");
        const std::string target = m_dir + "/target";
        vc::run({"rm", "-rf", target});
        vc::writeFile(target + "/inside", "theirs");
        ASSERT_EQ(vc::run({"chown", "-R", "65534", target}).status, 0);
        std::string temp;
        if (write) {
            EXPECT_TRUE(writeFileNoFollow(target, "new")) << strerror(errno);
        } else {
            EXPECT_EQ(replaceFileContent(target, "new", &temp), ReplaceResult::Done);
        }
        EXPECT_EQ(vc::readFile(target), "new");
        const std::string aside = vc::run({"sh", "-c", "ls -d " + target + ".tmp*"}).output;
        EXPECT_EQ(vc::readFile(aside.substr(0, aside.size() - 1) + "/inside"), "theirs") << aside;
        if (!write) {
            EXPECT_EQ(temp + "\n", aside);
        }
        vc::run({"sh", "-c", "rm -rf " + target + ".tmp*"});
    }
}

// On the way to a file, a link of root's is followed and one of another user's is not; a file of
// another user's is replaced, never written into.
TEST_F(FileSync, OtherUsersLinksAndFiles)
{
    const std::string real = m_dir + "/real", theirs = m_dir + "/theirs";
    vc::writeFile(real + "/f", "old");
    ASSERT_EQ(symlink("real", (m_dir + "/roots").c_str()), 0);
    ASSERT_EQ(vc::run({"mkdir", "-m", "755", theirs}).status, 0);
    ASSERT_EQ(vc::run({"chown", "nobody:nogroup", theirs}).status, 0);
    ASSERT_EQ(vc::shell("setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c 'ln -s ../real " + theirs +
                        "/link && echo theirs >" + theirs + "/file'")
                  .status,
              0);

    EXPECT_EQ(replaceFileContent(m_dir + "/roots/f", "new"), ReplaceResult::Done);
    EXPECT_EQ(vc::readFile(real + "/f"), "new");
    EXPECT_EQ(replaceFileContent(theirs + "/link/f", "x"), ReplaceResult::TempOpenFailed);
    EXPECT_FALSE(writeFileNoFollow(theirs + "/link/f", "x"));
    EXPECT_EQ(openRegularNoFollow(theirs + "/link/f"), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(vc::readFile(real + "/f"), "new");

    struct stat before {}, after {};
    ASSERT_EQ(stat((theirs + "/file").c_str(), &before), 0);
    EXPECT_FALSE(writeFileNoFollow(theirs + "/file", "more\n", true));
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(writeFileNoFollow(theirs + "/file", "mine\n"));
    EXPECT_EQ(vc::readFile(theirs + "/file"), "mine\n");
    ASSERT_EQ(stat((theirs + "/file").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "their file was written into";
    EXPECT_EQ(after.st_uid, 65534u);  // kept
}

// A folder on a small file system of its own (in this private mount namespace), filled up after
// the target was written: on a tmpfs the write fails; on an ext4 image whose backing file lies on
// a full tmpfs the write only reaches the page cache and the sync fails.
class FullDisk : public FileSync, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FileSync::SetUp();
        const bool ext4 = GetParam();
        ASSERT_EQ(vc::run({"mkdir", "-p", m_back, m_mnt}).status, 0);
        ASSERT_EQ(vc::run({"mount", "-t", "tmpfs", "-o", ext4 ? "size=2m" : "size=64k", "tmpfs", m_back}).status, 0);
        if (ext4) {
            const std::string image = m_back + "/disk.img";
            ASSERT_EQ(vc::run({"truncate", "-s", "16M", image}).status, 0);
            vc::RunResult mkfs =
                vc::run({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-E", "lazy_itable_init=1,nodiscard", image});
            ASSERT_EQ(mkfs.status, 0) << mkfs.output;
            // A loop mount detaches its device when it goes, also with this namespace.
            vc::RunResult mount = vc::run({"mount", "-o", "loop", image, m_mnt});
            ASSERT_EQ(mount.status, 0) << mount.output;
            m_target = m_mnt + "/target";
        } else {
            m_target = m_back + "/target";
        }
        vc::writeFile(m_target, "old");
        ASSERT_EQ(fsyncPath(m_target.c_str()), 0);
        vc::run({"dd", "if=/dev/zero", "of=" + m_back + "/filler", "bs=4k"});  // until the disk is full
    }
    void TearDown() override
    {
        vc::run({"umount", m_mnt});
        vc::run({"umount", m_back});
    }
    std::string folderOf(const std::string& path) const { return vc::run({"ls", "-A", path}).output; }

    const std::string m_back = m_dir + "/back";
    const std::string m_mnt = m_dir + "/mnt";
    std::string m_target;
};

TEST_P(FullDisk, FailedWriteOrSyncKeepsTheOldContent)
{
    const std::string folder = m_target.substr(0, m_target.rfind('/'));
    std::string temp;
    EXPECT_EQ(replaceFileContent(m_target, std::string(256 * 1024, 'n'), &temp), ReplaceResult::TempWriteFailed);
    EXPECT_EQ(temp.rfind(m_target + ".tmp", 0), 0u) << temp;
    EXPECT_EQ(vc::readFile(m_target), "old");
    EXPECT_EQ(folderOf(folder).find(".tmp"), std::string::npos) << folderOf(folder);  // no temporary file left
    // Large enough not to fit in what the disk image already has room for (blocks of 1 KiB
    // share pages of the backing file).
    const std::string source = m_dir + "/source";
    vc::writeFile(source, std::string(256 * 1024, 's'));
    EXPECT_EQ(copyConfigFile(source.c_str(), m_target.c_str()), -1);
    EXPECT_EQ(vc::readFile(m_target), "old");

    // With room again the next replacement goes through.
    ASSERT_EQ(unlink((m_back + "/filler").c_str()), 0);
    EXPECT_EQ(replaceFileContent(m_target, "new"), ReplaceResult::Done);
    EXPECT_EQ(vc::readFile(m_target), "new");
    EXPECT_EQ(folderOf(folder).find(".tmp"), std::string::npos) << folderOf(folder);
}

INSTANTIATE_TEST_SUITE_P(WriteAndSync, FullDisk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SyncFailsOnExt4OverFullTmpfs" : "WriteFailsOnFullTmpfs";
                         });

}  // namespace
