/*
 * Reads the communication settings from config/config.ini, relative to the working directory, on
 * each call, so an edited file takes effect without a restart. Only the probe's host name is kept
 * in memory, guarded by a mutex.
 */
#include "CommSettings.h"

#include <QMutex>
#include <QSettings>
#include <QUrl>

namespace {

const char *const kDefaultProbeUrl = "http://www.example.com/";

// Never destroyed: the HTTP client's callback thread may still ask while the program exits.
QMutex &g_hostMutex = *new QMutex;
// Separate from g_host because an empty host is a valid result and must not cause another read.
bool g_hostRead = false;
QString &g_host = *new QString;

} // namespace

QString CommSettings::internetProbeUrl()
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    const QString url =
        ini.value(QStringLiteral("Network/internetProbeUrl"), QString::fromLatin1(kDefaultProbeUrl)).toString();
    QMutexLocker lock(&g_hostMutex);
    g_host = QUrl(url).host();
    g_hostRead = true;
    return url;
}

QString CommSettings::internetProbeHost()
{
    {
        // The lock ends with this block, because internetProbeUrl() takes the same non-recursive
        // mutex.
        QMutexLocker lock(&g_hostMutex);
        if (g_hostRead)
            return g_host;
    }
    internetProbeUrl();
    QMutexLocker lock(&g_hostMutex);
    return g_host;
}

int CommSettings::plinkTimeoutSeconds()
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    bool ok = false;
    const int seconds = ini.value(QStringLiteral("Network/plinkTimeoutSeconds"), 1800).toInt(&ok);
    // Text that is not a number, 0 and negative values all fall back to 1800.
    return ok && seconds > 0 ? seconds : 1800;
}

int CommSettings::sshConnectTimeoutSeconds()
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    bool ok = false;
    const int seconds = ini.value(QStringLiteral("Network/sshConnectTimeoutSeconds"), 10).toInt(&ok);
    return ok && seconds > 0 ? seconds : 10;
}
