// Durable file writes: fsync of a file and its folder, and whole-file replacement through a
// temporary file in the same folder, so a reader sees either the old or the new content.
#pragma once

#include <string>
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

// Outcome of replaceFileContent, by the step that failed.
enum class ReplaceResult {
    Done,
    TempOpenFailed,   // no temporary file could be made beside the target
    TempWriteFailed,  // writing or flushing the temporary file failed; it was removed
    RenameFailed,     // the temporary file could not replace the target; it was removed
    SyncFailed,       // the new content is in place, but syncing it failed
};

// Writes data to a new temporary file beside target (mode and owner of the old target, else
// 0644), syncs it and renames it over target, then syncs target and its folder. tempPath
// gets the temporary file's name (for messages).
ReplaceResult replaceFileContent(const std::string& target, const std::string& data, std::string* tempPath = nullptr);

// Writes data to path as "echo > path" (">>" when append) would, without following a link: a
// regular file with no other name is written in place; whatever else is there is replaced by a
// new file holding data (replaceFileContent). False (errno set) on failure.
bool writeFileNoFollow(const std::string& path, const std::string& data, bool append = false);

// A new empty file put in path's place (made beside it and renamed over it, so that a link
// there is replaced), open for writing; -1 (errno set) on failure.
int openNewFile(const std::string& path, mode_t mode);
