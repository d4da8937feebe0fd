// Files the service writes as root, also in folders that other users own or may write (the PLC
// runtime's recipe folder below /home/ftp, /tmp): whole-file replacement through a new file made
// beside the target and renamed over it, fsync of files and folders, and reads that follow no
// link. A path is opened from "/" one part at a time: a link of root's on the way is followed, a
// link of another user's is not (ELOOP); the file's own name is never followed.
#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// fsync of the file, then of the folder that holds it. 0 on success.
int fsyncPath(const char* path);
// fsync of the folder that holds path; 0 when there is nothing to sync.
int fsyncParentDir(const char* path);

// Replaces target with the content of source. An empty or unreadable source leaves target
// untouched. 0 on success, -1 on failure.
int copyConfigFile(const char* source, const char* target);

// Non-empty, ASCII letters, digits and '_' only.
bool isValidArmName(const std::string& name);

// The folder that holds path, opened for reading (see above), and path's last part in name.
// -1 with errno on failure.
int openFolderOf(const std::string& path, std::string& name);

// A regular file opened for reading, neither through a link nor blocking on a pipe; st, when
// given, gets its status. -1 with errno: ELOOP for a link, EINVAL for what is no regular file.
int openRegularNoFollow(const std::string& path, struct stat* st = nullptr);

// A file the service may run as root (start it, source it, hand it to a shell): a regular file
// that is root's alone (notRootsAlone: the one rule for what root runs and reads as its own),
// reached from "/" through folders that are root's alone. Opened one part at a time on descriptors as above, its own name
// never followed. Returns it open for reading; -1 otherwise, with errno (ENOENT when nothing
// lies there) and in reason why, naming the path ("/PraxaServer/control/x.sh is owned by the
// user 65534"). path is absolute.
int openRunnable(const std::string& path, std::string& reason);
// openRunnable without the descriptor.
bool runnable(const std::string& path, std::string& reason);

// Outcome of a replacement, by the step that failed.
enum class ReplaceResult {
    Done,
    SourceUnfit,      // the file to copy is a link, no regular file, too large or unreadable
    TempOpenFailed,   // no temporary file could be made beside the target
    TempWriteFailed,  // writing or syncing the temporary file failed; it was removed
    RenameFailed,     // the temporary file could not replace the target; it was removed
    SyncFailed,       // the new content is in place, but syncing its folder failed
};

// Puts a new file in target's place: made in target's folder under a temporary name (nothing
// that lies there is opened), filled by `fill`, synced, renamed over target and the folder
// synced, so that whatever lay at target (a link, a file of another user's) is replaced, never
// written through; another user's folder there changes places with the new file and keeps the
// temporary name (logged). The new file gets `mode`, or with keepOwner the owner and mode of the regular
// file it replaces. With openFd and no fill, nothing is written or synced and the file stays
// open for writing in *openFd. tempPath gets the temporary file's path (for messages).
ReplaceResult putNewFile(const std::string& target, mode_t mode, bool keepOwner, const std::function<bool(int)>& fill,
                         std::string* tempPath = nullptr, int* openFd = nullptr);

// putNewFile with data, keeping the owner and mode of the old file (else 0644).
ReplaceResult replaceFileContent(const std::string& target, const std::string& data, std::string* tempPath = nullptr);

// Copies a regular file of at most maxBytes, not through a link, to a new file in to's place
// (putNewFile). reason tells what failed.
ReplaceResult copyFileNoFollow(const std::string& from, const std::string& to, mode_t mode, bool keepOwner,
                               long long maxBytes, std::string& reason);

// Writes data to path as "echo > path" (">>" when append) would, without following a link: a
// regular file of the service's own with no other name is written in place; whatever else is
// there (a link, a file or folder of another user's) is replaced by a new file holding data,
// except that data is not appended to another user's file (EPERM). False (errno set) on failure.
bool writeFileNoFollow(const std::string& path, const std::string& data, bool append = false);

// A new empty file put in path's place (putNewFile), open for writing; -1 (errno set) on failure.
int openNewFile(const std::string& path, mode_t mode);

// What others left in the service's folder (and below): whatever is not root's alone
// (notRootsAlone; a link of root's counts as root's) is moved aside into this run's folder of
// what others left (moveForeignAside), and each is named in the log; a folder of root's that
// others may write is made root's alone and looked into. At start-up, once the folder itself is
// root's alone.
void setAsideForeign(const char* folder);
