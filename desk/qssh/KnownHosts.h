#pragma once
// The record of controller host keys (OpenSSH known_hosts format), shared by the SFTP
// connections and the SSH/SCP programs. A controller is trusted the first time it is seen;
// afterwards a different key is refused until its line is removed from the file (for a
// controller that was really replaced).
#include <QString>
#include <QStringList>

namespace QSsh {

class KnownHosts {
public:
    // config/known_hosts beside the program, unless setDefaultFile chose another file.
    static QString defaultFile();
    static void setDefaultFile(const QString &file);

    // SHA256 fingerprints ("SHA256:...", as ssh-keygen -l -E sha256 prints them) of the keys
    // recorded for host and port; empty when none is.
    static QStringList fingerprints(const QString &file, const QString &host, quint16 port = 22);

    // Connects (without logging in), checks the server's key against the record, recording a
    // host seen for the first time, and returns the key's fingerprint; empty with *error on
    // failure (unreachable, time-out, changed key). Blocks for at most about timeoutSeconds.
    static QString verify(const QString &file, const QString &host, quint16 port, int timeoutSeconds,
                          QString *error);
};

} // namespace QSsh
