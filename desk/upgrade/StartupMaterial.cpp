/*
 * Answers the yes-or-no questions of the start-up downloads from local files and settings, and
 * supplies their retry intervals and downloader. The functions keep no state and need no order of
 * calls; settings are read afresh each time, so an edited config.ini counts from the next call on.
 * A missing version, setting or hash ends in false or the built-in interval.
 */
#include "StartupMaterial.h"

#include "CMd5.h"
#include "Define.h"
#include "DeskLog.h"
#include "DownloadTool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

namespace StartupMaterial {

namespace {

const char kVersionKey[] = "software/version";

// A setting of section Upgrade that may only shorten the interval.
int shortened(const char *key, int fallback)
{
    // Only a number above 0 and below the fallback is taken: with a fallback of 2000, "500" gives
    // 500, while "5000", "0", "abc" or no entry gives 2000.
    QSettings ini(QStringLiteral("config/config.ini"), QSettings::IniFormat);
    bool ok = false;
    const int value = ini.value(QStringLiteral("Upgrade/") + QLatin1String(key)).toInt(&ok);
    return ok && value > 0 && value < fallback ? value : fallback;
}

} // namespace

QString installedClientInfo() { return QStringLiteral("config/softWareInfo.ini"); }

QString downloadedClientInfo() { return QCoreApplication::applicationDirPath() + QStringLiteral("/config/softWareInfo.ini.down"); }

ClientNotice checkClientVersion(const QString &installedIni, const QString &downloadedIni)
{
    const QString installed = QSettings(installedIni, QSettings::IniFormat).value(QLatin1String(kVersionKey)).toString();
    const QSettings published(downloadedIni, QSettings::IniFormat);
    const QString offered = published.value(QLatin1String(kVersionKey)).toString();
    ClientNotice notice;
    // A result below 0 puts the installed version before the offered one. Without a version on
    // either side there is no notice.
    notice.newer = !installed.isEmpty() && !offered.isEmpty() && CompareVersion(installed, offered) < 0;
    notice.url = published.value(QStringLiteral("software/url")).toString();
    LOG_DEBUG() << "installed client " << installed << ", published " << offered;
    return notice;
}

bool isNewerEntry(const UpdateConfigBean &local, const UpdateConfigBean &remote)
{
    return local.version < remote.version && QUrl(remote.url).isValid() && !remote.url.isEmpty() && !remote.filemd5.isEmpty();
}

bool md5Matches(const QString &file, const QString &md5)
{
    // The check for an empty hash keeps a file that gave none from matching an empty md5.
    const QString actual = CMd5().GetFileMd5(file);
    return !actual.isEmpty() && actual == md5;
}

bool writeLocalConfig(const UpdateConfigObject &config)
{
    // The text goes to a temporary file that commit() renames over the old one; after a failed
    // write commit() returns false and the old configuration stays whole.
    QSaveFile file(getUpdateConfigJsonFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(config.toJson().toUtf8());
    return file.commit();
}

bool isUsableCatalogue(const QString &file)
{
    // A missing file has size 0 too and is refused here, before QSettings is asked.
    if (QFileInfo(file).size() <= 0)
        return false;
    const QSettings ini(file, QSettings::IniFormat);
    return ini.status() == QSettings::NoError && !ini.childGroups().isEmpty();
}

int catalogueRetryMs() { return shortened("catalogueRetryMs", 2000); }
int updateConfigRetryMs() { return shortened("updateConfigRetryMs", 3000); }
int templateRetryMs() { return shortened("templateRetryMs", 3000); }
int controllerScriptRetryMs() { return shortened("controllerScriptRetryMs", 600000); }
int materialRetryMs() { return shortened("materialRetryMs", 2000); }
int stallTimeoutMs() { return shortened("stallTimeoutMs", 30000); }

DownloadTool *makeDownloader(QObject *parent)
{
    auto *tool = new DownloadTool(parent);
    tool->m_iStallTimeoutMs = stallTimeoutMs();
    return tool;
}

} // namespace StartupMaterial
