#pragma once
// Host keys of the controllers. Every controller ships at the same address, so a key is
// recorded per controller identity (its cabinet serial number, or the address when none is
// known). A new identity is trusted on first contact; a changed key for a known identity is
// for the user to accept or refuse. Connections and the SSH/SCP programs are only ever made
// against one accepted key, given as its SHA256 fingerprint ("SHA256:...", as ssh-keygen -l
// -E sha256 prints it).
#include <QString>

namespace QSsh {

class HostKeys {
public:
    // config/host_keys.ini beside the program, unless setDefaultFile chose another file.
    static QString defaultFile();
    static void setDefaultFile(const QString &file);

    // The fingerprint recorded for identity; empty when none is.
    static QString recorded(const QString &identity, const QString &file = defaultFile());
    // Records (or replaces) the fingerprint of identity; false when the file cannot be written.
    static bool record(const QString &identity, const QString &fingerprint, const QString &file = defaultFile());

    // What the record says of a key just seen for identity.
    enum Verdict { New, Same, Changed };
    static Verdict judge(const QString &identity, const QString &fingerprint, QString *recordedFingerprint = nullptr,
                         const QString &file = defaultFile());

    // Connects to host:port without logging in and returns the fingerprint of the key the
    // server shows first to PuTTY's programs too; empty with *error on failure. Blocks for at
    // most about timeoutSeconds. Records nothing.
    static QString probe(const QString &host, quint16 port, int timeoutSeconds, QString *error);

    // The key accepted for the controller now connected (set by the connect sequence); the
    // SFTP connection and the SSH/SCP programs use it unless told another.
    static QString accepted();
    static void setAccepted(const QString &fingerprint);
};

} // namespace QSsh
