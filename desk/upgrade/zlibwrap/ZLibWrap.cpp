// ZLibWrap: unpacks a ZIP archive into a folder, over minizip. Loaded at run time from the
// program folder by PraxaDesk, which calls its one function ZWZipExtract.
//
// An archive with an entry that would land outside the target (an absolute name, a drive
// letter, "..") is refused as a whole before anything is written. Symbolic-link entries are
// not made; files are written as regular files, never through a link. The folders are made
// first; the files are then written by up to four threads, each with its own view of the
// archive, the largest files first.
#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Result { Ok = 0, CannotOpen = 1, UnsafeEntry = 2, WriteFailed = 3, CorruptArchive = 4 };

bool safeEntry(std::string name)
{
    for (char &c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return false;
    int depth = 0;
    size_t at = 0;
    while (at <= name.size()) {
        size_t next = name.find('/', at);
        if (next == std::string::npos)
            next = name.size();
        const std::string part = name.substr(at, next - at);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = next + 1;
    }
    return true;
}

bool makeFolders(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string prefix = path.substr(0, at);
        struct stat st;
        if (lstat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

struct Entry {
    std::string name;
    bool folder = false;
    bool link = false;
    mode_t mode = 0644;
    unz64_file_pos pos{};
    unsigned long long size = 0;
};

bool readEntry(unzFile zip, Entry &entry)
{
    unz_file_info64 info;
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.name = name;
    entry.size = info.uncompressed_size;
    if (unzGetFilePos64(zip, &entry.pos) != UNZ_OK)
        return false;
    entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    if ((info.version >> 8) == 3) {  // made by Unix: the mode is in the high half
        const mode_t mode = static_cast<mode_t>(info.external_fa >> 16);
        entry.link = S_ISLNK(mode);
        if (mode & 0777)
            entry.mode = mode & 0755;
    }
    return true;
}

int writeEntry(unzFile zip, const Entry &entry, const std::string &target)
{
    const std::string path = target + "/" + entry.name;
    if (entry.folder)
        return makeFolders(path.substr(0, path.size() - 1)) ? Ok : WriteFailed;
    if (!makeFolders(path.substr(0, path.rfind('/'))))
        return WriteFailed;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return CorruptArchive;
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    int result = fd < 0 ? WriteFailed : Ok;
    std::vector<char> buffer(1 << 20);
    while (result == Ok) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            result = CorruptArchive;
        if (n <= 0)
            break;
        for (int done = 0; result == Ok && done < n;) {
            const ssize_t w = write(fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w <= 0)
                result = WriteFailed;
            else
                done += static_cast<int>(w);
        }
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK && result == Ok)
        result = CorruptArchive;  // CRC mismatch
    if (fd >= 0 && close(fd) != 0 && result == Ok)
        result = WriteFailed;
    return result;
}

// Writes the files of entries from next on (shared counter) until they are done or one fails.
int writeFiles(const char *zipPath, const std::vector<const Entry *> &files, const std::string &target,
               std::atomic<size_t> &next, std::atomic<int> &failure)
{
    unzFile zip = unzOpen64(zipPath);
    if (!zip)
        return CannotOpen;
    int result = Ok;
    for (size_t i = next++; result == Ok && failure == Ok && i < files.size(); i = next++) {
        unz64_file_pos pos = files[i]->pos;
        result = unzGoToFilePos64(zip, &pos) == UNZ_OK ? writeEntry(zip, *files[i], target) : CorruptArchive;
    }
    unzClose(zip);
    return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ZWZipExtract(const char *zipPath, const char *targetDir)
{
    if (!zipPath || !targetDir)
        return CannotOpen;
    unzFile zip = unzOpen64(zipPath);
    if (!zip)
        return CannotOpen;
    std::vector<Entry> entries;
    int result = Ok;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && result == Ok; rc = unzGoToNextFile(zip)) {
        Entry entry;
        if (!readEntry(zip, entry))
            result = CorruptArchive;
        else if (!safeEntry(entry.name))
            result = UnsafeEntry;
        entries.push_back(entry);
    }
    unzClose(zip);
    std::string target(targetDir);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    std::vector<const Entry *> files;
    for (size_t i = 0; result == Ok && i < entries.size(); ++i) {
        const Entry &e = entries[i];
        const std::string path = target + "/" + e.name;
        const std::string folder = e.folder ? path.substr(0, path.size() - 1) : path.substr(0, path.rfind('/'));
        if (!makeFolders(folder))
            result = WriteFailed;
        else if (!e.folder && !e.link)
            files.push_back(&e);
    }
    if (result == Ok && !makeFolders(target))
        result = WriteFailed;
    if (result != Ok)
        return result;
    std::stable_sort(files.begin(), files.end(), [](const Entry *a, const Entry *b) { return a->size > b->size; });

    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), files.size()});
    std::atomic<size_t> next{0};
    std::atomic<int> failure{Ok};
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back([&] {
            const int rc = writeFiles(zipPath, files, target, next, failure);
            if (rc != Ok)
                failure = rc;
        });
    const int own = writeFiles(zipPath, files, target, next, failure);
    if (own != Ok)
        failure = own;
    for (std::thread &w : workers)
        w.join();
    return failure;
}
