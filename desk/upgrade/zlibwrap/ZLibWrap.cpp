// ZLibWrap: unpacks a ZIP archive into a folder, over minizip. Loaded at run time from the
// program folder by PraxaDesk, which calls its one function ZWZipExtract.
//
// An archive with an entry that would land outside the target (an absolute name, a drive
// letter, "..") is refused as a whole before anything is written. Symbolic-link entries are
// not made; files are written as regular files, never through a link.
#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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
};

bool readEntry(unzFile zip, Entry &entry)
{
    unz_file_info64 info;
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.name = name;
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
    std::string target(targetDir);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    if (result == Ok && !makeFolders(target))
        result = WriteFailed;
    size_t i = 0;
    for (int rc = unzGoToFirstFile(zip); result == Ok && rc == UNZ_OK && i < entries.size(); rc = unzGoToNextFile(zip), ++i)
        if (!entries[i].link)
            result = writeEntry(zip, entries[i], target);
    unzClose(zip);
    return result;
}
