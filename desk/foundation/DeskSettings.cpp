/*
 * Reads the passwords and the update server address from the configuration file at each call, and
 * replaces a server address of the wrong form with the build's default.
 */
#include "DeskSettings.h"

#include "DeskLog.h"

#include <QSettings>
#include <QUrl>

#ifndef PRAXA_UPDATE_SERVER
#define PRAXA_UPDATE_SERVER "http://127.0.0.1:22080"
#endif

namespace {

QString setting(const char *key, const char *fallback)
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    // The fallback applies only when the key is absent; a key that is present but empty gives an
    // empty string.
    return ini.value(QLatin1String(key), QString::fromLatin1(fallback)).toString();
}

} // namespace

QString DeskSettings::controllerRootPassword() { return setting("Security/controllerRootPassword", "kelpa"); }

QString DeskSettings::archivePassword() { return setting("Security/archivePassword", "quill586"); }

QString DeskSettings::updateServer()
{
    QString server = setting("Network/updateServer", PRAXA_UPDATE_SERVER).trimmed();
    // Goes before the path check below, which would take a single trailing slash for a path and
    // reject the address.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    const QUrl url(server, QUrl::StrictMode);
    const bool plain = url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                       && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment()
                       && url.userInfo().isEmpty();
    if (plain)
        return server;
    // The value itself is not logged: it may carry a password.
    LOG_WARN() << "Network/updateServer is not the address of an http or https server; using " << PRAXA_UPDATE_SERVER;
    return QStringLiteral(PRAXA_UPDATE_SERVER);
}
