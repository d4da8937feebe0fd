/*
 * Remembers one key fingerprint per controller identity in an INI file and tells whether a key
 * just seen is new, unchanged or different. Callers join the steps themselves: probe fetches a
 * server's fingerprint, judge compares it with the stored one through recorded, record stores one,
 * and setAccepted holds one in memory only. A single non-recursive mutex covers the file choice,
 * the accepted fingerprint and the INI access.
 */
#include "HostKeys.h"

#include "SshWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace QSsh {

namespace {

QMutex g_mutex;
QString g_file;
QString g_accepted;

// Identities are serial numbers or addresses: kept as values, so that no character of theirs
// has a meaning in the file.
const QString kGroup = QStringLiteral("keys");

// Hex of the UTF-8 bytes: "A/1" becomes "412f31", so the slash cannot be read by QSettings as a
// subgroup separator.
QString keyOf(const QString &identity)
{
    return QString::fromLatin1(identity.toUtf8().toHex());
}

} // namespace

QString HostKeys::defaultFile()
{
    QMutexLocker lock(&g_mutex);
    if (!g_file.isEmpty())
        return g_file;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/host_keys.ini");
}

void HostKeys::setDefaultFile(const QString &file)
{
    QMutexLocker lock(&g_mutex);
    g_file = file;
}

QString HostKeys::recorded(const QString &identity, const QString &file)
{
    if (identity.isEmpty())
        return {};
    QMutexLocker lock(&g_mutex);
    QSettings ini(file, QSettings::IniFormat);
    return ini.value(kGroup + QLatin1Char('/') + keyOf(identity)).toString();
}

bool HostKeys::record(const QString &identity, const QString &fingerprint, const QString &file)
{
    if (identity.isEmpty() || fingerprint.isEmpty())
        return false;
    QMutexLocker lock(&g_mutex);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(kGroup + QLatin1Char('/') + keyOf(identity), fingerprint);
    // setValue alone changes only the copy in memory; sync writes it out, so the status read next
    // covers the write itself.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// Takes no lock here, because recorded locks g_mutex and one thread cannot lock a QMutex twice. An
// empty identity yields New, since recorded returns an empty string for it.
HostKeys::Verdict HostKeys::judge(const QString &identity, const QString &fingerprint, QString *recordedFingerprint,
                                  const QString &file)
{
    const QString known = recorded(identity, file);
    if (recordedFingerprint)
        *recordedFingerprint = known;
    if (known.isEmpty())
        return New;
    return known == fingerprint ? Same : Changed;
}

QString HostKeys::probe(const QString &host, quint16 port, int timeoutSeconds, QString *error)
{
    SshConnectionParameters params;
    params.host = host;
    params.port = port;
    params.timeout = timeoutSeconds;
    Internal::SocketGuard guard;
    Internal::Failure failure;
    QString fingerprint;
    ssh_session_struct *session = Internal::openSession(params, guard, false, &failure, &fingerprint);
    if (!session) {
        if (error)
            *error = failure.text;
        return {};
    }
    Internal::closeSession(session, guard);
    return fingerprint;
}

QString HostKeys::accepted()
{
    QMutexLocker lock(&g_mutex);
    return g_accepted;
}

void HostKeys::setAccepted(const QString &fingerprint)
{
    QMutexLocker lock(&g_mutex);
    g_accepted = fingerprint;
}

} // namespace QSsh
