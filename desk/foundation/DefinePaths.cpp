/*
 * Builds the local paths and download URLs of update, template and script files, and keeps the
 * switch between debug and release folders. Folder getters go through made(), so asking for a path
 * also creates its folder. Unless the caller passes the environment, paths that depend on it read
 * the switch at each call, so a path kept across change2Debug() or change2Release() still points
 * into the earlier folder.
 */
#include "Define.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Relative, so it is looked up from the working directory, while the folders below hang on the
// program's own directory.
const char kConfigIni[] = "config/config.ini";
const char kEnvKey[] = "CFG/env";

QString appDir() { return QCoreApplication::applicationDirPath(); }

QString envFolder(bool debug) { return debug ? QStringLiteral("debugtmp/") : QStringLiteral("releasetmp/"); }
QString envFolder() { return envFolder(EnvDebugConfig::isDebugEnv()); }

// Creates the folder when it is not there; a failure shows when the caller uses the path.
QString made(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        QDir().mkpath(dir);
    return dir;
}

QString servoTemplateDir() { return appDir() + QStringLiteral("/upgradeFiles/servoParamTemplate/"); }

bool writeEnv(const char *value)
{
    QSettings ini(QString::fromLatin1(kConfigIni), QSettings::IniFormat);
    ini.setValue(QLatin1String(kEnvKey), QString::fromLatin1(value));
    // sync() writes the value out now, so that status() can report a failed write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace

bool EnvDebugConfig::isDebugEnv()
{
    QSettings ini(QString::fromLatin1(kConfigIni), QSettings::IniFormat);
    // Only the exact text debug selects debug; a missing file or key gives an empty string and so
    // means release.
    return ini.value(QLatin1String(kEnvKey)).toString() == QLatin1String("debug");
}

bool EnvDebugConfig::change2Release() { return writeEnv("release"); }
bool EnvDebugConfig::change2Debug() { return writeEnv("debug"); }

QString getUpdateConfigJsonFile() { return getUpdateConfigJsonFile(EnvDebugConfig::isDebugEnv()); }

QString getUpdateConfigJsonFile(bool debugEnv)
{
    return made(appDir() + QStringLiteral("/config/") + envFolder(debugEnv)) + QStringLiteral("updateconfig.json");
}

QString getUpdateConfigJsonFileUrl() { return g_strHttpVelmoPrefix + QStringLiteral("/updateconfig.json"); }

QString getUpdateFirmwareLuaFile()
{
    return made(appDir() + QStringLiteral("/config/") + envFolder()) + QStringLiteral("updatefirmware.lua");
}

QString getStartServerZipFile() { return getStartServerZipFileDir() + QStringLiteral("startServer.zip"); }

QString getStartServerZipFileDir() { return made(appDir() + QStringLiteral("/tool/") + envFolder()); }

QString getServoParamTemplateDir() { return made(servoTemplateDir()); }

QString getServoTemplateJointFileZIP() { return getServoParamTemplateDir() + QStringLiteral("ServoTemplateJointConfig.zip"); }

QString getServoTemplateJointFileUrl() { return g_strHttpVelmoPrefixRealse + QStringLiteral("/ServoTemplateJointConfig.zip"); }

QString getServoJointTableFileDir() { return made(servoTemplateDir() + QStringLiteral("ServoJointConfig/")); }

QString getControllerScriptDir() { return made(appDir() + QStringLiteral("/tool/robotfile/")); }

QString getControllerScriptFileZIP() { return getControllerScriptDir() + QStringLiteral("ControllerScriptFile.zip"); }

QString getControllerScriptFileUrl() { return g_strHttpVelmoPrefixRealse + QStringLiteral("/ControllerScriptFile.zip"); }

QString getFactoryRecoveryDir() { return made(appDir() + QStringLiteral("/tool/tmpfiles/")); }

QString getFactoryRecoveryFile() { return getFactoryRecoveryDir() + QStringLiteral("tmpfactoryrecovery.json"); }

// Finds where an update prefix sits in the name: pkg_Halm_update_7 gives index 4 and length 12.
// The prefixes are tried in list order, so the first one found wins even if the other stands
// earlier in the name.
HalmUpdateInfo getMatchHalmUpdateInfo(QString strHalmUpdateName)
{
    HalmUpdateInfo info;
    for (const QString &prefix : {QStringLiteral("Halm_update_"), QStringLiteral("Halm_x86_64_update_")}) {
        const int at = strHalmUpdateName.indexOf(prefix);
        if (at >= 0) {
            info.valid = true;
            info.index = at;
            info.length = prefix.size();
            return info;
        }
    }
    return info;
}

// A program bundled under appDir wins; otherwise the system's search path is asked, and the result
// is empty when that has none either.
QString findToolProgram(const QString &appDir, const QString &folder, const QString &name)
{
    const QString bundled = appDir + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    return QStandardPaths::findExecutable(name);
}
