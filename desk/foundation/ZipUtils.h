#pragma once
// A small ZIP writing kit over minizip: create an archive (optionally with a password),
// add files and folder entries, close it. Entries are deflated; with a password every file
// entry carries the traditional PKWARE encryption. Paths and entry names are UTF-8; entry
// names are marked as UTF-8 in the archive.
#include <cstdint>

struct HZIP__;
typedef HZIP__ *HZIP;
typedef unsigned long ZRESULT;

constexpr ZRESULT ZR_OK = 0;
constexpr ZRESULT ZR_NOFILE = 0x200;    // a source file could not be opened
constexpr ZRESULT ZR_READ = 0x800;      // a source file could not be read
constexpr ZRESULT ZR_WRITE = 0x400;     // the archive could not be written
constexpr ZRESULT ZR_ARGS = 0x10000;    // a null handle or name
constexpr ZRESULT ZR_FAILED = 0x40000;  // compression failed

// Creates (or replaces) the archive; an empty or null password gives unencrypted entries.
// Returns null when the file cannot be created.
HZIP CreateZip(const char *path, const char *password);
// Adds the file fn under the entry name dstzn.
ZRESULT ZipAdd(HZIP hz, const char *dstzn, const char *fn);
// Adds a folder entry; dstzn ends in "/".
ZRESULT ZipAddFolder(HZIP hz, const char *dstzn);
// Writes the central directory and closes the archive; the handle is freed in every case.
ZRESULT CloseZipZ(HZIP hz);
// True for a handle of an archive being written.
bool IsZipHandleZ(HZIP hz);
