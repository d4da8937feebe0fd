#include "TarGz.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace TarGz {

namespace {

constexpr int kBlock = 512;

struct GzCloser {
    void operator()(gzFile f) const { gzclose(f); }
};
using GzPtr = std::unique_ptr<gzFile_s, GzCloser>;

// A number field: octal text, or GNU's base-256 form (high bit of the first byte set).
bool number(const unsigned char *field, int len, qint64 *out)
{
    if (field[0] & 0x80) {
        qint64 v = field[0] & 0x7f;
        for (int i = 1; i < len; ++i) {
            if (v > (std::numeric_limits<qint64>::max() >> 8))
                return false;
            v = (v << 8) | field[i];
        }
        *out = v;
        return true;
    }
    qint64 v = 0;
    int i = 0;
    while (i < len && field[i] == ' ')
        ++i;
    bool digits = false;
    for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (std::numeric_limits<qint64>::max() >> 3))
            return false;
        v = v * 8 + (field[i] - '0');
        digits = true;
    }
    for (; i < len; ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    *out = digits ? v : 0;
    return true;
}

QString text(const unsigned char *field, int len)
{
    const auto *c = reinterpret_cast<const char *>(field);
    return QString::fromUtf8(c, int(strnlen(c, size_t(len))));
}

bool checksumMatches(const unsigned char *h)
{
    qint64 stored = 0;
    if (!number(h + 148, 8, &stored))
        return false;
    qint64 sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : h[i];
    return sum == stored;
}

bool allZero(const unsigned char *h)
{
    for (int i = 0; i < kBlock; ++i)
        if (h[i])
            return false;
    return true;
}

// Reads exactly n bytes; false at an early end or an error (a bad gzip check included).
bool readFull(gzFile f, unsigned char *buf, qint64 n)
{
    while (n > 0) {
        const int chunk = int(qMin<qint64>(n, 1 << 20));
        const int got = gzread(f, buf, unsigned(chunk));
        if (got <= 0)
            return false;
        buf += got;
        n -= got;
    }
    return true;
}

bool readData(gzFile f, qint64 size, QByteArray *keep)
{
    const qint64 padded = (size + kBlock - 1) / kBlock * kBlock;
    if (keep) {
        keep->resize(int(padded));
        if (!readFull(f, reinterpret_cast<unsigned char *>(keep->data()), padded))
            return false;
        keep->truncate(int(size));
        return true;
    }
    static thread_local std::vector<unsigned char> sink(1 << 20);
    for (qint64 left = padded; left > 0;) {
        const qint64 n = qMin<qint64>(left, qint64(sink.size()));
        if (!readFull(f, sink.data(), n))
            return false;
        left -= n;
    }
    return true;
}

// "NN key=value\n" records of a pax header.
void paxRecords(const QByteArray &data, QString *path, QString *linkPath)
{
    int at = 0;
    while (at < data.size()) {
        const int space = data.indexOf(' ', at);
        if (space < 0)
            return;
        bool ok = false;
        const int len = data.mid(at, space - at).toInt(&ok);
        if (!ok || len <= space - at || at + len > data.size())
            return;
        const QByteArray record = data.mid(space + 1, at + len - space - 2); // without the line feed
        const int eq = record.indexOf('=');
        if (eq > 0) {
            const QByteArray key = record.left(eq);
            const QString value = QString::fromUtf8(record.mid(eq + 1));
            if (key == "path")
                *path = value;
            else if (key == "linkpath")
                *linkPath = value;
        }
        at += len;
    }
}

// Whether a path relative to the folder stays below it.
bool staysInside(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

} // namespace

Listing list(const QString &path)
{
    Listing out;
    GzPtr f(gzopen(QFile::encodeName(path).constData(), "rb"));
    if (!f) {
        out.error = QStringLiteral("cannot open");
        return out;
    }
    gzbuffer(f.get(), 1 << 17);
    unsigned char h[kBlock];
    QString longName, longLink, paxPath, paxLink;
    bool ended = false;
    while (true) {
        if (!readFull(f.get(), h, kBlock)) {
            // GNU tar ends with two zero blocks; a stream that stops inside a member is cut.
            out.error = QStringLiteral("archive is cut or damaged");
            return out;
        }
        // zlib passes a file that is not gzip through as it is.
        if (gzdirect(f.get())) {
            out.error = QStringLiteral("not gzip-compressed");
            return out;
        }
        if (allZero(h)) {
            ended = true;
            break;
        }
        if (!checksumMatches(h)) {
            out.error = QStringLiteral("bad header checksum");
            return out;
        }
        qint64 size = 0;
        if (!number(h + 124, 12, &size) || size < 0) {
            out.error = QStringLiteral("bad member size");
            return out;
        }
        const char type = h[156] ? char(h[156]) : '0';
        if (type == 'L' || type == 'K' || type == 'x') {
            if (size > (16 << 20)) {
                out.error = QStringLiteral("oversized extended header");
                return out;
            }
            QByteArray data;
            if (!readData(f.get(), size, &data)) {
                out.error = QStringLiteral("archive is cut or damaged");
                return out;
            }
            if (type == 'L')
                longName = QString::fromUtf8(data.constData(), int(strnlen(data.constData(), size_t(data.size()))));
            else if (type == 'K')
                longLink = QString::fromUtf8(data.constData(), int(strnlen(data.constData(), size_t(data.size()))));
            else
                paxRecords(data, &paxPath, &paxLink);
            continue;
        }
        Member m;
        m.type = type;
        m.size = size;
        QString name = text(h, 100);
        if (!memcmp(h + 257, "ustar", 5)) {
            const QString prefix = text(h + 345, 155);
            if (!prefix.isEmpty())
                name = prefix + QLatin1Char('/') + name;
        }
        m.name = !paxPath.isEmpty() ? paxPath : !longName.isEmpty() ? longName : name;
        m.linkName = !paxLink.isEmpty() ? paxLink : !longLink.isEmpty() ? longLink : text(h + 157, 100);
        longName.clear();
        longLink.clear();
        paxPath.clear();
        paxLink.clear();
        if (type == 'g') { // global pax header: nothing of a member
            if (!readData(f.get(), size, nullptr)) {
                out.error = QStringLiteral("archive is cut or damaged");
                return out;
            }
            continue;
        }
        // Links, folders, devices and pipes carry no data; everything else its size.
        const bool hasData = type != '1' && type != '2' && type != '3' && type != '4' && type != '5' && type != '6';
        if (hasData && !readData(f.get(), size, nullptr)) {
            out.error = QStringLiteral("archive is cut or damaged");
            return out;
        }
        out.members.append(m);
    }
    // Whatever follows the end marker must still decompress cleanly to the end of the stream.
    static thread_local std::vector<unsigned char> rest(1 << 16);
    int got;
    while ((got = gzread(f.get(), rest.data(), unsigned(rest.size()))) > 0) {
    }
    int err = Z_OK;
    gzerror(f.get(), &err);
    // A stream cut short leaves Z_BUF_ERROR ("unexpected end of file"): its check was never read.
    if (got < 0 || err != Z_OK) {
        out.error = QStringLiteral("compressed stream damaged");
        return out;
    }
    out.ok = ended;
    return out;
}

QString memberLeavingFolder(const QList<Member> &members)
{
    for (const Member &m : members) {
        if (!staysInside(m.name))
            return m.name;
        if (m.type == '2') {
            // A symbolic link's target counts from the folder the link is in.
            const QString dir = m.name.contains(QLatin1Char('/')) ? m.name.section(QLatin1Char('/'), 0, -2) : QString();
            if (m.linkName.isEmpty() || !staysInside(dir.isEmpty() ? m.linkName : dir + QLatin1Char('/') + m.linkName))
                return m.name;
        } else if (m.type == '1' && !staysInside(m.linkName)) {
            // A hard link's target counts from the folder the archive is unpacked in.
            return m.name;
        }
    }
    return QString();
}

} // namespace TarGz
