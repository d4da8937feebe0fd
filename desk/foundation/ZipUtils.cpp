/*
 * Writes ZIP archives, with minizip for the container and zlib for the compression. A handle comes
 * from CreateZip, passes through the add calls and ends in CloseZipZ, which frees it. Entries are
 * opened in raw mode: ZipAdd deflates the data itself and supplies size and CRC when it closes the
 * entry. Plain data streams straight into the archive, while data to be encrypted waits in a Spill
 * until its CRC is known and then passes through ZipCrypto. A handle has one open entry at a time,
 * so its calls must not overlap.
 */
#include "ZipUtils.h"

#include <zip.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct HZIP__ {
    uint32_t magic;
    zipFile zf;
    std::string password;
};

namespace {

const uint32_t kMagic = 0x5A495057;
const size_t kChunk = 256 * 1024;
// Compressed data of an encrypted entry is held in memory up to this size, then in a temporary file.
const size_t kMemoryLimit = 64u << 20;
// Made by Unix, ZIP 2.0: readers then take the Unix permissions from the external attributes.
const uLong kVersionMadeBy = (3u << 8) | 20u;
const uLong kFlagUtf8Names = 0x800;
const uLong kFlagEncrypted = 0x1;

// Built once, on first use. Each index is shifted eight times, with the reflected CRC-32
// polynomial mixed in whenever a 1 bit drops out: 128 reaches 1 after seven shifts, and the eighth
// gives 0xEDB88320.
const std::array<uint32_t, 256> &crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Traditional PKWARE encryption, as the ZIP application note describes it.
class ZipCrypto {
public:
    explicit ZipCrypto(const std::string &password)
    {
        for (unsigned char c : password)
            update(c);
    }
    // The keys advance with the plain byte, so it is saved before it is overwritten. They also
    // carry over from call to call: header and data of an entry must pass through one object, in
    // order and once. With 0x0100 in the low half of m_k2, t is 0x0102, 258 * 259 is 66822, and
    // bits 8 to 15 give the key byte 5.
    void encrypt(unsigned char *data, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t t = (m_k2 & 0xFFFF) | 2;
            const unsigned char key = static_cast<unsigned char>((t * (t ^ 1)) >> 8);
            const unsigned char plain = data[i];
            update(plain);
            data[i] = plain ^ key;
        }
    }

private:
    // The order matters: m_k1 uses the new m_k0, and m_k2 the top byte of the new m_k1.
    void update(unsigned char c)
    {
        const auto &table = crcTable();
        m_k0 = table[(m_k0 ^ c) & 0xFF] ^ (m_k0 >> 8);
        m_k1 = (m_k1 + (m_k0 & 0xFF)) * 134775813u + 1;
        m_k2 = table[(m_k2 ^ (m_k1 >> 24)) & 0xFF] ^ (m_k2 >> 8);
    }
    uint32_t m_k0 = 0x12345678, m_k1 = 0x23456789, m_k2 = 0x34567890;
};

// Compressed bytes of one entry: in memory, moved to an unlinked temporary file when large.
class Spill {
public:
    ~Spill()
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool append(const unsigned char *data, size_t n)
    {
        // Tested before the bytes are added, so memory holds at most kMemoryLimit. The chunk that
        // would pass the limit moves everything to the file, and later chunks follow it there.
        if (!m_file && m_memory.size() + n > kMemoryLimit) {
            m_file = std::tmpfile();
            if (!m_file || std::fwrite(m_memory.data(), 1, m_memory.size(), m_file) != m_memory.size())
                return false;
            m_memory.clear();
            // clear() alone keeps the capacity, which would leave the large buffer allocated
            // beside the file.
            m_memory.shrink_to_fit();
        }
        if (m_file)
            return std::fwrite(data, 1, n, m_file) == n;
        m_memory.insert(m_memory.end(), data, data + n);
        return true;
    }
    // Calls sink(chunk, size) for the bytes in order; false when the sink or a read fails.
    template <typename Sink>
    bool replay(Sink sink)
    {
        if (!m_file) {
            for (size_t at = 0; at < m_memory.size(); at += kChunk) {
                const size_t n = std::min(kChunk, m_memory.size() - at);
                if (!sink(m_memory.data() + at, n))
                    return false;
            }
            return true;
        }
        // A stream that was written to must be flushed or repositioned before it is read.
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0)
            return false;
        std::vector<unsigned char> chunk(kChunk);
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), m_file)) > 0)
            if (!sink(chunk.data(), n))
                return false;
        // fread returns 0 at the end and on an error alike; only ferror tells them apart.
        return !std::ferror(m_file);
    }

private:
    std::vector<unsigned char> m_memory;
    std::FILE *m_file = nullptr;
};

// CloseZipZ clears magic and frees the handle, so a closed handle must not be passed here: even
// this test would read freed memory.
bool validHandle(HZIP hz) { return hz && hz->magic == kMagic && hz->zf; }

zip_fileinfo fileInfo(time_t modified, uLong externalAttributes)
{
    zip_fileinfo zi{};
    tm local{};
    localtime_r(&modified, &local);
    zi.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    zi.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    zi.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    zi.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    zi.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // tm counts years from 1900 and minizip gets the full year: 124 becomes 2024. Months count
    // from 0 in both.
    zi.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    zi.external_fa = externalAttributes;
    return zi;
}

// Raw mode (the 1 after the level) makes minizip store the bytes as given, so it gets no password
// and only the flag tells readers of the encryption. The negative window size stands for deflate
// data without a zlib header.
int openEntry(HZIP hz, const char *name, const zip_fileinfo &zi, int method, bool encrypted, bool zip64)
{
    return zipOpenNewFileInZip4_64(hz->zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, method,
                                   method ? Z_DEFAULT_COMPRESSION : 0, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, kVersionMadeBy, kFlagUtf8Names | (encrypted ? kFlagEncrypted : 0),
                                   zip64 ? 1 : 0);
}

bool writeEntry(HZIP hz, const unsigned char *data, size_t n)
{
    return zipWriteInFileInZip(hz->zf, data, static_cast<unsigned>(n)) == ZIP_OK;
}

// Closes the descriptor on every return path of ZipAdd. O_CLOEXEC keeps it out of programs started
// meanwhile.
class SourceFile {
public:
    explicit SourceFile(const char *path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~SourceFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

HZIP CreateZip(const char *path, const char *password)
{
    if (!path)
        return nullptr;
    zipFile zf = zipOpen64(path, APPEND_STATUS_CREATE);
    if (!zf)
        return nullptr;
    return new HZIP__{kMagic, zf, password ? std::string(password) : std::string()};
}

bool IsZipHandleZ(HZIP hz) { return validHandle(hz); }

ZRESULT ZipAddFolder(HZIP hz, const char *dstzn)
{
    if (!validHandle(hz) || !dstzn)
        return ZR_ARGS;
    // The upper 16 bits hold the Unix mode, a folder with rwxr-xr-x, and 0x10 is the DOS folder
    // attribute. The entry gets the current time, and it stays unencrypted even when the archive
    // has a password.
    const zip_fileinfo zi = fileInfo(time(nullptr), (040755u << 16) | 0x10u);
    if (openEntry(hz, dstzn, zi, 0, false, false) != ZIP_OK)
        return ZR_WRITE;
    return zipCloseFileInZipRaw64(hz->zf, 0, 0) == ZIP_OK ? ZR_OK : ZR_WRITE;
}

ZRESULT ZipAdd(HZIP hz, const char *dstzn, const char *fn)
{
    if (!validHandle(hz) || !dstzn || !fn)
        return ZR_ARGS;
    SourceFile src(fn);
    struct stat st {};
    // fstat asks the open descriptor, so type, size, mode and time belong to the very file that is
    // read.
    if (src.fd() < 0 || fstat(src.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return ZR_NOFILE;
    const bool encrypted = !hz->password.empty();
    // Must be settled before the data is written. A 32-bit size field reserves 0xFFFFFFFF as the
    // Zip64 marker, so files from that size on need the larger fields.
    const bool zip64 = static_cast<unsigned long long>(st.st_size) >= 0xFFFFFFFFull;
    const zip_fileinfo zi = fileInfo(st.st_mtime, (static_cast<uLong>(st.st_mode) & 0xFFFFu) << 16);

    // Without a password the deflated bytes go straight into the archive; with one they wait
    // until the CRC, which the encryption header needs, is known.
    if (!encrypted && openEntry(hz, dstzn, zi, Z_DEFLATED, false, zip64) != ZIP_OK)
        return ZR_WRITE;
    Spill spill;
    bool entryOpen = !encrypted;
    ZRESULT result = ZR_OK;
    auto sink = [&](const unsigned char *data, size_t n) {
        return encrypted ? spill.append(data, n) : writeEntry(hz, data, n);
    };

    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        if (entryOpen)
            zipCloseFileInZipRaw64(hz->zf, 0, 0);
        return ZR_FAILED;
    }
    std::vector<unsigned char> in(kChunk), out(kChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned long long total = 0;
    for (bool done = false; !done && result == ZR_OK;) {
        ssize_t n;
        do {
            n = ::read(src.fd(), in.data(), in.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            result = ZR_READ;
            break;
        }
        // The end of the file still goes through deflate, with Z_FINISH, so an empty file also
        // gets a complete deflate stream.
        done = n == 0;
        crc = crc32(crc, in.data(), static_cast<uInt>(n));
        total += static_cast<unsigned long long>(n);
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        // A full output buffer may mean that more is pending, so deflate is called until it leaves
        // room. Z_BUF_ERROR only says that there was nothing left to do and is not treated as a
        // failure.
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&zs, done ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) {
                result = ZR_FAILED;
                break;
            }
            const size_t produced = out.size() - zs.avail_out;
            if (produced && !sink(out.data(), produced)) {
                result = encrypted ? ZR_FAILED : ZR_WRITE;
                break;
            }
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);

    if (result == ZR_OK && encrypted) {
        if (openEntry(hz, dstzn, zi, Z_DEFLATED, true, zip64) != ZIP_OK)
            return ZR_WRITE;
        entryOpen = true;
        ZipCrypto crypto(hz->password);
        // Ten random bytes, then the top two bytes of the CRC, by which a reader can notice a
        // wrong password early: 0x12345678 gives 0x34 and 0x12.
        unsigned char header[12];
        std::random_device random;
        for (int i = 0; i < 10; ++i)
            header[i] = static_cast<unsigned char>(random() & 0xFF);
        header[10] = static_cast<unsigned char>((crc >> 16) & 0xFF);
        header[11] = static_cast<unsigned char>((crc >> 24) & 0xFF);
        crypto.encrypt(header, sizeof header);
        std::vector<unsigned char> buffer;
        const bool ok = writeEntry(hz, header, sizeof header) && spill.replay([&](const unsigned char *data, size_t n) {
            buffer.assign(data, data + n);
            crypto.encrypt(buffer.data(), n);
            return writeEntry(hz, buffer.data(), n);
        });
        if (!ok)
            result = ZR_WRITE;
    }
    // An open entry is closed after a failure too, with zeros, and the first error is kept. The
    // broken entry stays in the archive, so the caller has to discard the file.
    if (entryOpen && zipCloseFileInZipRaw64(hz->zf, result == ZR_OK ? total : 0, result == ZR_OK ? crc : 0) != ZIP_OK
        && result == ZR_OK)
        result = ZR_WRITE;
    return result;
}

ZRESULT CloseZipZ(HZIP hz)
{
    if (!validHandle(hz))
        return ZR_ARGS;
    const int rc = zipClose(hz->zf, nullptr);
    // The handle goes even when zipClose failed, so a failed close cannot be repeated.
    hz->magic = 0;
    delete hz;
    return rc == ZIP_OK ? ZR_OK : ZR_WRITE;
}
