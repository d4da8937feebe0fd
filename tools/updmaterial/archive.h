#pragma once
// The archive formats of the update material: ZIP (as the update server hands out packages and
// bundles) and gzip-compressed tar (the control software and the kernel package).
#include <string>
#include <vector>

namespace material {

// One entry: a path relative to the archive's top ("a/b.txt"; a trailing "/" makes a folder).
struct Entry {
    std::string path;
    std::string bytes;
    bool executable = false;
};

// Writes a ZIP file (deflated entries, Unix permissions); false when the file cannot be written.
bool writeZip(const std::string &file, const std::vector<Entry> &entries);
// The bytes of a gzip-compressed POSIX tar archive of the entries (fixed times, owner root).
std::string tarGz(const std::vector<Entry> &entries);

} // namespace material
