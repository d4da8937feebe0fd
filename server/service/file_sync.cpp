#include "file_sync.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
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

constexpr int kMaxLinks = 16;

// One walk along a path: the links followed so far and, for a file to be run, why a folder on
// the way is unfit (each folder opened is looked at when `unfit` is given).
struct Walk {
    int links = 0;
    std::string* unfit = nullptr;
};

int openFolderAt(int at, const std::string& folder, const std::string& whole, Walk& walk);

// The path of an open folder, for messages.
std::string pathOf(int fd)
{
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("a folder");
}

// Why root must not run what the object holds or is; empty when it is root's alone.
std::string foreignHold(const struct stat& st)
{
    return notRootsAlone(st);
}

// The folder's fitness on a walk that looks at folders; false (EACCES) when unfit.
bool folderFit(int dir, Walk& walk)
{
    if (!walk.unfit)
        return true;
    struct stat st {};
    const std::string why = fstat(dir, &st) != 0 ? std::string("cannot be looked at: ") + strerror(errno)
                                                 : foreignHold(st);
    if (why.empty())
        return true;
    *walk.unfit = "the folder " + pathOf(dir) + " is " + why;
    errno = EACCES;
    return false;
}

// The folder a link in `dir` leads to, when the link is root's (or the service's own); another
// user's link is not followed (ELOOP). errno ENOTDIR when `part` is no link.
int followLink(int dir, const std::string& part, const std::string& whole, Walk& walk)
{
    const int err = errno;
    // The link itself, so that its owner and its text are those of one object.
    int link = openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (link < 0 || fstat(link, &st) != 0 || !S_ISLNK(st.st_mode)) {
        if (link >= 0)
            close(link);
        errno = err;
        return -1;
    }
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || ++walk.links > kMaxLinks) {
        if (st.st_uid != 0 && st.st_uid != geteuid()) {
            LOGW("%s of %s is a link of the user %u: not followed.", part.c_str(), whole.c_str(),
                 static_cast<unsigned>(st.st_uid));
            if (walk.unfit)
                *walk.unfit = part + " on the way to " + whole + " is a link of the user " +
                              std::to_string(st.st_uid) + " (not followed)";
        }
        close(link);
        errno = ELOOP;
        return -1;
    }
    char target[PATH_MAX];
    const ssize_t n = readlinkat(link, "", target, sizeof target);
    close(link);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
        errno = n < 0 ? errno : ENAMETOOLONG;
        return -1;
    }
    return openFolderAt(dir, std::string(target, static_cast<size_t>(n)), whole, walk);
}

// Opens folder (relative to `at` unless absolute) one part at a time, following only links of
// root's; `whole` names the path in messages.
int openFolderAt(int at, const std::string& folder, const std::string& whole, Walk& walk)
{
    int dir = !folder.empty() && folder[0] == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : at == AT_FDCWD                     ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                   : fcntl(at, F_DUPFD_CLOEXEC, 0);
    if (dir >= 0 && !folderFit(dir, walk)) {
        close(dir);
        return -1;
    }
    size_t pos = 0;
    while (dir >= 0 && pos < folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string::npos)
            end = folder.size();
        const std::string part = folder.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR))
            next = followLink(dir, part, whole, walk);
        if (next >= 0 && !folderFit(next, walk)) {
            close(next);
            next = -1;
        }
        const int err = errno;
        close(dir);
        errno = err;
        dir = next;
    }
    return dir;
}

// A name for a new file beside `name`: name.tmpXXXXXX.
std::string temporaryName(const std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        static unsigned counter = 0;
        unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (unsigned char& r : random)
            r = static_cast<unsigned char>(seed >>= 3);
    }
    std::string temp = name + ".tmp";
    for (unsigned char r : random)
        temp.push_back(letters[r % (sizeof letters - 1)]);
    return temp;
}

// The new file `temp` at `name` when another user's folder lies there (made where others may
// write), which no rename of a file replaces: the two change places in one step, and the folder
// stays at the temporary name (logged). A folder of the service's own stays where it is. False,
// with errno, otherwise.
bool exchangeWithFolder(int dir, const std::string& temp, const std::string& name, const std::string& folder)
{
    const int err = errno;
    struct stat st {};
    if (err != EISDIR || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == geteuid() ||
        renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
        errno = err;
        return false;
    }
    const std::string what = fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? describeObject(st)
                                                                                      : "a directory";
    LOGW("moved what was at %s%s (%s) to %s%s.", folder.c_str(), name.c_str(), what.c_str(), folder.c_str(),
         temp.c_str());
    return true;
}

// putNewFile in an open folder.
ReplaceResult putNewFileAt(int dir, const std::string& name, const std::string& target, mode_t mode, bool keepOwner,
                           const std::function<bool(int)>& fill, std::string* tempPath, int* openFd)
{
    const std::string folder = target.substr(0, target.size() - name.size());
    std::string temp;
    int fd = -1;
    // O_EXCL: a new file, never anything that lies at the name.
    for (int i = 0; i < 100 && fd < 0; ++i) {
        temp = temporaryName(name);
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (tempPath)
        *tempPath = folder + temp;
    if (fd < 0)
        return ReplaceResult::TempOpenFailed;
    auto fail = [&](ReplaceResult result) {
        const int err = errno;
        close(fd);
        unlinkat(dir, temp.c_str(), 0);
        errno = err;
        return result;
    };
    // Content that may not have reached the disk must not replace the old file.
    if (fill && !fill(fd))
        return fail(ReplaceResult::TempWriteFailed);
    if (fill && fsync(fd) != 0) {
        LOGW("fsync %s%s failed: %s", folder.c_str(), temp.c_str(), strerror(errno));
        return fail(ReplaceResult::TempWriteFailed);
    }
    // The new file keeps what the old one had; other programs read it as before. Only a file
    // gives its owner and mode: a link's are not those of anything the service wrote.
    struct stat old {};
    if (keepOwner && fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0)
            LOGW("failed to keep the owner of %s: %s", target.c_str(), strerror(errno));
        fchmod(fd, old.st_mode & 07777);
    } else {
        fchmod(fd, mode);
    }
    if (!openFd && close(fd) != 0) {
        const int err = errno;
        unlinkat(dir, temp.c_str(), 0);
        errno = err;
        return ReplaceResult::TempWriteFailed;
    }
    if (renameat(dir, temp.c_str(), dir, name.c_str()) != 0 && !exchangeWithFolder(dir, temp, name, folder)) {
        if (openFd)
            return fail(ReplaceResult::RenameFailed);
        const int err = errno;
        unlinkat(dir, temp.c_str(), 0);
        errno = err;
        return ReplaceResult::RenameFailed;
    }
    if (openFd) {
        *openFd = fd;
        return ReplaceResult::Done;
    }
    return fsync(dir) == 0 ? ReplaceResult::Done : ReplaceResult::SyncFailed;
}

// The folder of target and target's name, for putNewFile; -1 (errno) when it cannot be opened.
int folderFor(const std::string& target, std::string& name)
{
    int dir = openFolderOf(target, name);
    if (dir >= 0 && (name.empty() || name == "." || name == "..")) {
        close(dir);
        errno = EISDIR;
        return -1;
    }
    return dir;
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


int openFolderOf(const std::string& path, std::string& name)
{
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Walk walk;
    return openFolderAt(AT_FDCWD, folder, path, walk);
}

int openRunnable(const std::string& path, std::string& reason)
{
    reason.clear();
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Walk walk;
    walk.unfit = &reason;
    const int dir = openFolderAt(AT_FDCWD, folder, path, walk);
    if (dir < 0) {
        const int err = errno;
        if (reason.empty())
            reason = err == ENOENT ? path + " does not exist" : "the folder of " + path + ": " + strerror(err);
        errno = err;
        return -1;
    }
    // Its own name is never followed, and a pipe there does not hold us.
    int fd = name.empty() || name == "." || name == ".."
                 ? (errno = EISDIR, -1)
                 : openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int err = errno;
    close(dir);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) != 0) {
        err = errno;
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        reason = path + (err == ENOENT ? " does not exist"
                         : err == ELOOP ? " is a link (not followed)"
                                        : std::string(": ") + strerror(err));
        errno = err;
        return -1;
    }
    std::string why = foreignHold(st);
    if (!S_ISREG(st.st_mode))
        why = "no regular file";
    if (!why.empty()) {
        close(fd);
        reason = path + " is " + why;
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool runnable(const std::string& path, std::string& reason)
{
    const int fd = openRunnable(path, reason);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

int openRegularNoFollow(const std::string& path, struct stat* st)
{
    std::string name;
    const int dir = openFolderOf(path, name);
    if (dir < 0)
        return -1;
    // Without blocking: a pipe or a device in its place must not hold the caller.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int err = errno;
    close(dir);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    struct stat own {};
    struct stat* info = st ? st : &own;
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

ReplaceResult putNewFile(const std::string& target, mode_t mode, bool keepOwner, const std::function<bool(int)>& fill,
                         std::string* tempPath, int* openFd)
{
    std::string name;
    const int dir = folderFor(target, name);
    if (dir < 0) {
        if (tempPath)
            *tempPath = target + ".tmp";
        return ReplaceResult::TempOpenFailed;
    }
    const ReplaceResult result = putNewFileAt(dir, name, target, mode, keepOwner, fill, tempPath, openFd);
    const int err = errno;
    close(dir);
    errno = err;
    return result;
}

ReplaceResult replaceFileContent(const std::string& target, const std::string& data, std::string* tempPath)
{
    return putNewFile(target, 0644, true, [&](int fd) { return writeAll(fd, data.data(), data.size()); }, tempPath);
}

ReplaceResult copyFileNoFollow(const std::string& from, const std::string& to, mode_t mode, bool keepOwner,
                               long long maxBytes, std::string& reason)
{
    reason.clear();
    struct stat st {};
    const int in = openRegularNoFollow(from, &st);
    if (in < 0 || st.st_size > maxBytes) {
        if (in >= 0) {
            close(in);
            errno = EFBIG;
            reason = from + " has more than " + std::to_string(maxBytes) + " bytes";
        } else if (errno == ELOOP) {
            reason = from + " is a link";
        } else if (errno == EINVAL) {
            reason = from + " is no regular file";
        } else {
            reason = from + ": " + strerror(errno);
        }
        return ReplaceResult::SourceUnfit;
    }
    bool sourceFailed = false;
    const ReplaceResult result = putNewFile(to, mode, keepOwner, [&](int out) {
        char chunk[65536];
        long long total = 0;
        for (;;) {
            ssize_t n = read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return true;
            // A file that grew past the bound since it was looked at is not copied in part.
            if (n < 0 || (total += n) > maxBytes) {
                sourceFailed = true;
                if (n > 0)
                    errno = EFBIG;
                return false;
            }
            if (!writeAll(out, chunk, static_cast<size_t>(n)))
                return false;
        }
    });
    const int err = errno;
    close(in);
    errno = err;
    if (result == ReplaceResult::Done)
        return result;
    if (sourceFailed) {
        reason = "reading " + from + " failed: " + strerror(err);
        return ReplaceResult::SourceUnfit;
    }
    reason = std::string(result == ReplaceResult::TempOpenFailed ? "no new file can be made beside "
                         : result == ReplaceResult::TempWriteFailed ? "writing failed beside "
                         : result == ReplaceResult::RenameFailed ? "the copy cannot take the place of "
                                                                 : "syncing failed after the copy to ") +
             to + ": " + strerror(err);
    return result;
}

bool writeFileNoFollow(const std::string& path, const std::string& data, bool append)
{
    std::string name;
    const int dir = folderFor(path, name);
    if (dir < 0)
        return false;
    // A file of its own is written in place; anything else there (a link, a file of another
    // user's, a second name of another file, a pipe) is replaced, never written through.
    int fd = openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0));
    if (fd >= 0) {
        struct stat st {};
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && st.st_nlink == 1 && st.st_uid == geteuid()) {
            bool ok = (append || ftruncate(fd, 0) == 0) && writeAll(fd, data.data(), data.size());
            const int err = errno;
            ok = close(fd) == 0 && ok;
            close(dir);
            errno = ok ? 0 : err;
            return ok;
        }
        close(fd);
        if (append && regular) {
            close(dir);
            errno = EPERM;
            return false;
        }
    } else if (errno != ENOENT && errno != ELOOP && errno != ENXIO && errno != EISDIR) {
        const int err = errno;
        close(dir);
        errno = err;
        return false;
    }
    const ReplaceResult result = putNewFileAt(dir, name, path, 0644, true,
                                              [&](int out) { return writeAll(out, data.data(), data.size()); },
                                              nullptr, nullptr);
    const int err = errno;
    close(dir);
    errno = err;
    return result == ReplaceResult::Done;
}

int openNewFile(const std::string& path, mode_t mode)
{
    int fd = -1;
    return putNewFile(path, mode, false, nullptr, nullptr, &fd) == ReplaceResult::Done ? fd : -1;
}

namespace {

constexpr int kMaxSweepDepth = 16;
constexpr size_t kMaxSweepEntries = 200000;
constexpr int kSweepNamesLogged = 2000;

struct Sweep {
    size_t entries = 0;
    int moved = 0;
    int failed = 0;
};

// A folder of what others left that an earlier run made: root's alone, left as it is.
bool asideFolder(const std::string& name, const struct stat& st)
{
    return name.compare(0, strlen(kForeignFolderPrefix), kForeignFolderPrefix) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == 0 && (st.st_mode & 077) == 0;
}

void sweepFolder(int dir, const std::string& path, int depth, Sweep& sweep)
{
    std::vector<std::string> names;
    const int listed = dup(dir);
    DIR* d = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0)
            close(listed);
        LOGE("%s cannot be looked into: %s.", path.c_str(), strerror(errno));
        return;
    }
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && ++sweep.entries <= kMaxSweepEntries)
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : names) {
        const std::string full = path + "/" + name;
        struct stat st {};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || (depth == 0 && asideFolder(name, st)))
            continue;
        std::string why = notRootsAlone(st);
        // A folder of root's that others may write holds nothing of theirs once looked through:
        // it is made root's alone first, so that nothing new comes in meanwhile.
        if (!why.empty() && S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid())) {
            const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat now {};
            if (sub >= 0 && fstat(sub, &now) == 0 && now.st_ino == st.st_ino &&
                fchmod(sub, now.st_mode & 07777 & ~static_cast<mode_t>(S_IWOTH | (now.st_gid != 0 ? S_IWGRP : 0))) == 0) {
                LOGW("made %s root's alone (it was %s).", full.c_str(), describeObject(st).c_str());
                why.clear();
            } else {
                LOGE("%s cannot be made root's alone (it is %s): %s.", full.c_str(), describeObject(st).c_str(),
                     strerror(errno));
            }
            if (sub >= 0)
                close(sub);
            if (!why.empty())
                continue;
        }
        if (why.empty()) {
            if (S_ISDIR(st.st_mode) && depth < kMaxSweepDepth) {
                const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    sweepFolder(sub, full, depth + 1, sweep);
                    close(sub);
                }
            }
            continue;
        }
        std::string aside;
        if (moveForeignAside(dir, full, aside)) {
            if (++sweep.moved <= kSweepNamesLogged)
                LOGW("moved %s (%s) aside to %s: it is %s, not the service's own.", full.c_str(),
                     describeObject(st).c_str(), aside.c_str(), why.c_str());
        } else {
            ++sweep.failed;
            LOGE("cannot move %s (%s) aside: %s.", full.c_str(), describeObject(st).c_str(), strerror(errno));
        }
    }
}

}  // namespace

void setAsideForeign(const char* folder)
{
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        LOGE("%s cannot be looked into: %s.", folder, strerror(errno));
        return;
    }
    Sweep sweep;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    sweepFolder(dir, path, 0, sweep);
    close(dir);
    if (sweep.moved > kSweepNamesLogged)
        LOGW("moved %d more objects of %s aside.", sweep.moved - kSweepNamesLogged, path.c_str());
    if (sweep.entries > kMaxSweepEntries)
        LOGE("%s holds more than %zu entries: those beyond were not looked at.", path.c_str(), kMaxSweepEntries);
}
