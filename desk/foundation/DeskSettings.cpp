#include "DeskSettings.h"

#include <QSettings>

namespace {

QString setting(const char *key, const char *fallback)
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    return ini.value(QLatin1String(key), QString::fromLatin1(fallback)).toString();
}

} // namespace

QString DeskSettings::controllerRootPassword() { return setting("Security/controllerRootPassword", "kelpa"); }

QString DeskSettings::archivePassword() { return setting("Security/archivePassword", "quill586"); }
