#pragma once
// Decisions of the start-up downloads: is the published client newer, is an update
// configuration entry worth fetching, does a download carry the published MD5, may a
// downloaded catalogue replace the local copy; and where each item lands.
#include "UpdateConfigObject.h"

#include <QString>

class DownloadTool;

namespace StartupMaterial {

// config/softWareInfo.ini (installed, relative to the working folder as the window reads it)
// and the download beside it (program folder).
QString installedClientInfo();
QString downloadedClientInfo();

struct ClientNotice {
    bool newer = false;
    QString url;
};
// Compares "software/version" of both files as texts (1.10.2 is newer than 1.9.9); never
// newer when the installed file names no version.
ClientNotice checkClientVersion(const QString &installedIni, const QString &downloadedIni);

// The remote entry is newer than the local one, its address valid and its MD5 given.
bool isNewerEntry(const UpdateConfigBean &local, const UpdateConfigBean &remote);
// The file's MD5 equals md5 exactly (32 lower-case hexadecimal digits are published).
bool md5Matches(const QString &file, const QString &md5);
// Writes the local update configuration in one replacement.
bool writeLocalConfig(const UpdateConfigObject &config);

// A downloaded catalogue is taken only when it is not empty and reads as an INI file with at
// least one family.
bool isUsableCatalogue(const QString &file);

// Retry intervals of the downloads, and the longest silence of a transfer, in milliseconds.
// Section Upgrade of config/config.ini may shorten them (for tests): catalogueRetryMs (2000),
// updateConfigRetryMs (3000), templateRetryMs (3000), controllerScriptRetryMs (600000),
// materialRetryMs (2000, update script and service package), stallTimeoutMs (30000).
int catalogueRetryMs();
int updateConfigRetryMs();
int templateRetryMs();
int controllerScriptRetryMs();
int materialRetryMs();
int stallTimeoutMs();

// A downloader of the update material: no parent, the stall limit above.
DownloadTool *makeDownloader(QObject *parent = nullptr);

} // namespace StartupMaterial
