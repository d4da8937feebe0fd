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

    // The new file keeps what the old one had; other programs read it as before.
    struct stat old {};
    if (stat(target.c_str(), &old) == 0) {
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
