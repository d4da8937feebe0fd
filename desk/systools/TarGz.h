#pragma once
// Reading of gzip-compressed tar archives as the controller's tar writes them (ustar, GNU long
// names, pax headers): the whole stream is read and checked (gzip CRC and length, header
// checksums, member sizes), and the members are listed. Safe to call from any thread.
#include <QList>
#include <QString>

namespace TarGz {

struct Member {
    QString name;
    char type = '0';  // tar type flag: '0' file, '1' hard link, '2' symbolic link, '5' folder...
    QString linkName; // target of a link
    qint64 size = 0;
};

struct Listing {
    bool ok = false;
    QString error; // why the archive does not read through
    QList<Member> members;
};

Listing list(const QString &path);

// The first member that would land outside the folder it is unpacked in (an absolute path, a
// ".." leading out, a link whose target leads out), or empty.
QString memberLeavingFolder(const QList<Member> &members);

} // namespace TarGz
