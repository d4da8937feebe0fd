/*
 * Turns a list of in-memory entries into an archive, either a ZIP file on disk or a
 * gzip-compressed tar in a string. Both writers first pass the list through withFolders(), so
 * folders come before their contents. Times and owners are fixed, so equal entries give equal
 * archives. Entry paths must not be empty, because their last character decides between file and
 * folder.
 */
#include "archive.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace material {

namespace {

// Made by Unix, ZIP 2.0: readers take the permissions from the external attributes.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
constexpr uLong kFlagUtf8Names = 0x800;
// A fixed time (2024-01-02 03:04:05) keeps the archives the same from build to build.
constexpr unsigned long kTime = 1704164645;

// The Unix mode goes in the upper 16 bits, the DOS folder bit 0x10 in the lower ones: an
// executable gives 0x81ED0000, a folder 0x41ED0010.
uLong unixAttributes(const Entry &e)
{
    const bool folder = !e.path.empty() && e.path.back() == '/';
    const uLong mode = folder ? 040755 : e.executable ? 0100755 : 0100644;
    return (mode << 16) | (folder ? 0x10 : 0);
}

// The folders above each entry, once, before it.
std::vector<Entry> withFolders(const std::vector<Entry> &entries)
{
    std::vector<Entry> out;
    std::set<std::string> seen;
    for (const Entry &e : entries) {
        // "a/b/c.txt" yields "a/" and "a/b/". The size test skips a trailing slash, so an entry
        // that is a folder itself is left to the check below.
        for (size_t cut = e.path.find('/'); cut != std::string::npos && cut + 1 < e.path.size();
             cut = e.path.find('/', cut + 1)) {
            const std::string folder = e.path.substr(0, cut + 1);
            if (seen.insert(folder).second)
                out.push_back({folder, {}, false});
        }
        if (e.path.back() != '/' || seen.insert(e.path).second)
            out.push_back(e);
    }
    return out;
}

// Zero-padded octal with a closing NUL: 0755 in a field of 8 becomes "0000755".
void octal(char *field, size_t width, unsigned long value)
{
    std::snprintf(field, width, "%0*lo", int(width - 1), value);
}

} // namespace

bool writeZip(const std::string &file, const std::vector<Entry> &entries)
{
    std::remove(file.c_str());
    zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const Entry &e : withFolders(entries)) {
        zip_fileinfo zi{};
        // Second, minute, hour, day, month counted from 0, year: the same moment as kTime.
        zi.tmz_date = {5, 4, 3, 2, 0, 2024};
        zi.external_fa = unixAttributes(e);
        const bool folder = e.path.back() == '/';
        ok = zipOpenNewFileInZip4_64(zf, e.path.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, folder ? 0 : Z_DEFLATED,
                                     folder ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                     0, kVersionMadeBy, kFlagUtf8Names, 0)
                 == ZIP_OK;
        if (ok && !e.bytes.empty())
            ok = zipWriteInFileInZip(zf, e.bytes.data(), unsigned(e.bytes.size())) == ZIP_OK;
        if (zipCloseFileInZip(zf) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    // Closed after a failure too, to release the handle before the partial file is removed.
    if (zipClose(zf, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        std::remove(file.c_str());
    return ok;
}

std::string tarGz(const std::vector<Entry> &entries)
{
    std::string tar;
    for (const Entry &e : withFolders(entries)) {
        char h[512] = {};
        const bool folder = e.path.back() == '/';
        std::strncpy(h, e.path.c_str(), 99);
        octal(h + 100, 8, folder || e.executable ? 0755 : 0644);
        octal(h + 108, 8, 0);
        octal(h + 116, 8, 0);
        octal(h + 124, 12, folder ? 0 : e.bytes.size());
        octal(h + 136, 12, kTime);
        std::memset(h + 148, ' ', 8);
        h[156] = folder ? '5' : '0';
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        std::strcpy(h + 265, "root");
        std::strcpy(h + 297, "root");
        unsigned sum = 0;
        for (unsigned char c : h)
            sum += c;
        // The sum is taken with its own field full of spaces. Six digits and a NUL then leave the
        // last space standing.
        std::snprintf(h + 148, 8, "%06o", sum);
        tar.append(h, sizeof h);
        if (!folder) {
            tar += e.bytes;
            // Fills the last 512-byte block: 1000 bytes get 24 more, 1024 get none.
            tar.append((512 - e.bytes.size() % 512) % 512, '\0');
        }
    }
    tar.append(1024, '\0');

    z_stream z{};
    // Adding 16 to the window bits selects a gzip wrapper.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so a single Z_FINISH call can take the whole input.
    std::string out(deflateBound(&z, uLong(tar.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(tar.data());
    z.avail_in = uInt(tar.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace material
