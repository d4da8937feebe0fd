#include "file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jungleLog.h"

namespace {

constexpr size_t kMaxFolderLength = 512;

int syncFd(const char* path, int flags)
{
    int fd = open(path, flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = fsync(fd);
    close(fd);
    return rc;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(const char* path, std::string& content)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace

int fsyncPath(const char* path)
{
    int rc = syncFd(path, 0);
    if (rc != 0)
        return rc;
    return fsyncParentDir(path);
}

int fsyncParentDir(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!slash || slash == path)
        return 0;
    size_t length = static_cast<size_t>(slash - path);
    if (length >= kMaxFolderLength)
        return -1;
    std::string folder(path, length);
    return syncFd(folder.c_str(), O_DIRECTORY);
}

int copyConfigFile(const char* source, const char* target)
{
    std::string content;
    if (!readAll(source, content) || content.empty())
        return -1;
    return replaceFileContent(target, content) == ReplaceResult::Done ? 0 : -1;
}

bool isValidArmName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

ReplaceResult replaceFileContent(const std::string& target, const std::string& data, std::string* tempPath)
{
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmpXXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (tempPath)
        *tempPath = name.data();
    if (fd < 0)
        return ReplaceResult::TempOpenFailed;

    // The new file keeps what the old one had; other programs read it as before. Only a file
    // gives its owner and mode: a link's are not those of anything the service wrote.
    struct stat old {};
    if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0)
            LOGW("failed to keep the owner of %s: %s", target.c_str(), strerror(errno));
        fchmod(fd, old.st_mode & 07777);
    } else {
        fchmod(fd, 0644);
    }

    if (!writeAll(fd, data.data(), data.size())) {
        close(fd);
        unlink(name.data());
        return ReplaceResult::TempWriteFailed;
    }
    // Content that may not have reached the disk must not replace the old file.
    if (fsync(fd) != 0) {
        LOGW("fsync %s failed: %s", name.data(), strerror(errno));
        close(fd);
        unlink(name.data());
        return ReplaceResult::TempWriteFailed;
    }
    if (close(fd) != 0) {
        unlink(name.data());
        return ReplaceResult::TempWriteFailed;
    }
    if (rename(name.data(), target.c_str()) != 0) {
        unlink(name.data());
        return ReplaceResult::RenameFailed;
    }
    return fsyncPath(target.c_str()) == 0 ? ReplaceResult::Done : ReplaceResult::SyncFailed;
}

bool writeFileNoFollow(const std::string& path, const std::string& data, bool append)
{
    // A file of its own is written in place; anything else there (a link, a second name of
    // another file, a pipe) is replaced, never written through.
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0));
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            bool ok = (append || ftruncate(fd, 0) == 0) && writeAll(fd, data.data(), data.size());
            const int err = errno;
            ok = close(fd) == 0 && ok;
            errno = ok ? 0 : err;
            return ok;
        }
        close(fd);
    } else if (errno != ENOENT && errno != ELOOP && errno != ENXIO) {
        return false;
    }
    return replaceFileContent(path, data) == ReplaceResult::Done;
}

int openNewFile(const std::string& path, mode_t mode)
{
    std::string temp = path + ".tmpXXXXXX";
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fchmod(fd, mode) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        errno = err;
        return -1;
    }
    return fd;
}
