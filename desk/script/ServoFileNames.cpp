/*
 * Turns the update script's answer, or else the connected controller's type name, into servo file
 * paths and series names. The joint table and series lookups ask CLuaApi first and match
 * substrings of the type name when it gives no answer. The template lookup has no such fallback
 * and then returns empty text. With an answer it walks down from the version folder through a
 * single subfolder to a single CSV, reporting how far it got through an optional out parameter.
 */
#include "ServoFileNames.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "Define.h"
#include "DeskLog.h"

#include <QDir>
#include <QFileInfo>

// The servo joint table folder, made when missing (paths module).
QString getServoJointTableFileDir();

namespace {

QString armName() { return CommonData::getControllerType().name; }

// A servo version comes from the controller: it may only name one folder.
bool isSingleFolderName(const QString &name)
{
    // An empty version would leave the search in the parent folder, and ".." or a separator would
    // move it elsewhere in the tree.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

QString getServoJointTableFile()
{
    QString result = getServoJointTableFileDir();
    const COptional<QString> hook = CLuaApi::getInstance()->getServoJointTableFile();
    if (hook) {
        result += hook.value();
    } else {
        const QString name = armName();
        // Matching is case-sensitive: "HalmV" takes HalmV_prefix.csv, while "HalmV2" fails that
        // test and ends at Halm_prefix.csv.
        if (name.contains(QLatin1String("Halm"))) {
            if (name.contains(QLatin1String("V")) && !name.contains(QLatin1String("V2")))
                result += QLatin1String("HalmV_prefix.csv");
            else if (name.contains(QLatin1String("A-IS")))
                result += QLatin1String("HalmA-IS_prefix.csv");
            else
                result += QLatin1String("Halm_prefix.csv");
        } else if (name.contains(QLatin1String("Sela"))) {
            result += QLatin1String("Sela_prefix.csv");
        } else if (name.contains(QLatin1String("Jet6"))) {
            result += QLatin1String("Jet6_prefix.csv");
        }
    }
    LOG_DEBUG() << "getServoJointTableFile is:" << result;
    return result;
}

QString getServoCSVSerialTypeName()
{
    const COptional<QString> hook = CLuaApi::getInstance()->getServoUpgradeFolderName();
    if (hook)
        return hook.value();
    const QString name = armName();
    if (name.contains(QLatin1String("Halm"))) {
        // The small "a" in "Halm" does not count, so "HalmV" passes on to the V tests. A name with
        // "A" is settled before V is looked at, unlike in getServoJointTableFile.
        const bool a = name.contains(QLatin1String("A"));
        const bool ais = name.contains(QLatin1String("A-IS"));
        if (a && !ais)
            return QStringLiteral("HalmA");
        if (a && ais)
            return QStringLiteral("HalmAIS");
        if (name.contains(QLatin1String("V")) && !name.contains(QLatin1String("V2")))
            return QStringLiteral("HalmV");
        if (name.contains(QLatin1String("V2")))
            return QStringLiteral("HalmV2");
        return QStringLiteral("Halm");
    }
    if (name.contains(QLatin1String("Sela")))
        return QStringLiteral("Sela");
    if (name.contains(QLatin1String("Jet6")))
        return QStringLiteral("Jet6");
    return QString();
}

QString getServoTemplateFile(const QString &strServoVersion, QString *strSearchPath)
{
    QString folder = getServoParamTemplateDir() + QStringLiteral("paramVersion/");
    const COptional<QString> hook = CLuaApi::getInstance()->getServoParamTemplateFile();
    if (!hook) {
        LOG_DEBUG() << "lua: getServoParamTemplateFile function didn't get the right result";
        return QString();
    }
    // With the answer "X" and version "12" the folder ends in paramVersion/X/12/. The search path
    // is set before the version check, so the caller gets it even when the version is refused.
    folder += hook.value() + QLatin1Char('/') + strServoVersion + QLatin1Char('/');
    if (strSearchPath)
        *strSearchPath = folder;
    if (!isSingleFolderName(strServoVersion)) {
        LOG_DEBUG() << "getServoTemplateFile servo version is not a folder name:" << strServoVersion;
        return QString();
    }

    const QFileInfoList subFolders =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // None or several subfolders leave no unique choice, so the result is empty while the search
    // path still names the version folder.
    if (subFolders.size() != 1) {
        LOG_DEBUG() << "getServoTemplateFile folder count invalid:" << folder << subFolders.size();
        return QString();
    }
    const QString subFolder = subFolders.first().absoluteFilePath();
    if (strSearchPath)
        *strSearchPath = subFolder;
    const QFileInfoList files = QDir(subFolder).entryInfoList(QDir::Files, QDir::Name);
    // The suffix may be "csv" or "CSV", but a second listed file of whatever type makes the result
    // empty.
    if (files.size() != 1 || files.first().suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0) {
        LOG_DEBUG() << "getServoTemplateFile file invalid:" << subFolder << files.size();
        return QString();
    }
    const QString file = files.first().absoluteFilePath();
    if (strSearchPath)
        *strSearchPath = file;
    LOG_DEBUG() << "getServoTemplateFile is:" << file;
    return file;
}

QString getServoTemplateFile(const QString &strServoVersion) { return getServoTemplateFile(strServoVersion, nullptr); }

QString getServoTemplateFile() { return getServoTemplateFile(CommonData::getCurrentSettingsVersion().servo1); }
