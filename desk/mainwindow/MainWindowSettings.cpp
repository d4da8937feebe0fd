/*
 * Reads the main window's settings from the ini file, each with a built-in fallback. The file is
 * opened anew for each value, so nothing is cached in this code and callers need no initialisation
 * step.
 */
#include "MainWindowSettings.h"

#include "CommSettings.h"

#include <QSettings>

namespace {

QVariant setting(const char *key, const QVariant &fallback)
{
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    return ini.value(QLatin1String(key), fallback);
}

// Guards values that make sense only above zero. Text that is not a number, 0 and negative numbers
// all give the fallback: "abc" or "-5" for the server start time-out yields 180 seconds.
int positiveSetting(const char *key, int fallback)
{
    bool ok = false;
    const int value = setting(key, fallback).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

// Taken from CommSettings, so its default and checks are decided there and not by
// positiveSetting().
int MainWindowSettings::sshConnectTimeoutSeconds() { return CommSettings::sshConnectTimeoutSeconds(); }

int MainWindowSettings::startServerTimeoutSeconds() { return positiveSetting("Network/startServerTimeoutSeconds", 180); }

QString MainWindowSettings::company() { return setting("About/company", QStringLiteral("Velmo Robotics")).toString(); }

QString MainWindowSettings::website()
{
    return setting("About/website", QStringLiteral("https://www.velmo-robotics.example")).toString();
}

QString MainWindowSettings::sourceRepository()
{
    return setting("About/sourceRepository", QStringLiteral("https://git.velmo-robotics.example/praxa")).toString();
}

QString MainWindowSettings::privacyPolicyHost()
{
    return setting("About/privacyPolicyHost", QStringLiteral("www.velmo-robotics.example")).toString();
}

QString MainWindowSettings::qtDownloadHost() { return setting("About/qtDownloadHost", QStringLiteral("www.qt.io")).toString(); }

QString MainWindowSettings::copyrightTemplate()
{
    return setting("About/copyright", QStringLiteral("Copyright &copy; %1 %2. All rights reserved.")).toString();
}
