/*
 * Reads the fingerprints recorded for a host from a known_hosts file, and checks a live server
 * against such a file by opening a session and closing it again. fingerprints works on the file
 * alone, while verify leaves the connection and the use of the file to Internal::openSession. The
 * mutex guards only the chosen default path, not the reading of the file.
 */
#include "KnownHosts.h"

#include "SshWorker.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

#include <libssh/libssh.h>

namespace QSsh {

namespace {

QMutex g_fileMutex;
QString g_file;

// How known_hosts names a host: plain on port 22, "[host]:port" otherwise.
QByteArray hostEntryName(const QString &host, quint16 port)
{
    // The name must match the form used in the file: host "plc" is looked up as "plc" on port 22
    // but as "[plc]:2222" on port 2222.
    if (port == 22)
        return host.toUtf8();
    return QStringLiteral("[%1]:%2").arg(host).arg(port).toUtf8();
}

// libssh allocates both the hash and the text, so each goes back through its own libssh release
// call, after the text has been copied into fp. An empty result means the key could not be hashed.
QString fingerprintOf(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t len = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
        return {};
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    const QString fp = QString::fromLatin1(text);
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
    return fp;
}

} // namespace

QString KnownHosts::defaultFile()
{
    QMutexLocker lock(&g_fileMutex);
    if (!g_file.isEmpty())
        return g_file;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/known_hosts");
}

void KnownHosts::setDefaultFile(const QString &file)
{
    QMutexLocker lock(&g_fileMutex);
    g_file = file;
}

QStringList KnownHosts::fingerprints(const QString &file, const QString &host, quint16 port)
{
    QFile in(file);
    QStringList result;
    if (!in.open(QIODevice::ReadOnly))
        return result;
    const QByteArray name = hostEntryName(host, port);
    while (!in.atEnd()) {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        ssh_knownhosts_entry *entry = nullptr;
        // A line that does not parse or belongs to another host is skipped, so it does not hide
        // later entries.
        if (ssh_known_hosts_parse_line(name.constData(), line.constData(), &entry) == SSH_OK && entry) {
            const QString fp = fingerprintOf(entry->publickey);
            // A key listed on two matching lines is returned once, at the place of its first line.
            if (!fp.isEmpty() && !result.contains(fp))
                result.append(fp);
        }
        ssh_knownhosts_entry_free(entry);
    }
    return result;
}

QString KnownHosts::verify(const QString &file, const QString &host, quint16 port, int timeoutSeconds,
                           QString *error)
{
    SshConnectionParameters params;
    params.host = host;
    params.port = port;
    params.timeout = timeoutSeconds;
    Internal::SocketGuard guard;
    Internal::Failure failure;
    QString fingerprint;
    ssh_session session = Internal::openSession(params, file, guard, false, &failure, &fingerprint);
    if (!session) {
        if (error)
            *error = failure.text;
        return {};
    }
    Internal::closeSession(session, guard);
    return fingerprint;
}

} // namespace QSsh
