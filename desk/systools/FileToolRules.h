#pragma once
// Rules of the system tools that move files: which values may reach a command on the controller
// or a file name, how the archives and their parts are named, and which backup fits the
// connected controller.
#include "Define.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace FileToolRules {

// Four decimal numbers 0..255 separated by dots, nothing else.
bool isDottedIPv4(const QString &address);
// Not empty and made only of letters (any script), digits, spaces, '.', '_' and '-'.
bool isPlainName(const QString &name);
// A controller project the log export may name: a plain name other than "." and "..".
bool isProjectName(const QString &name);
// text without the characters a plain name may not hold (spaces kept).
QString plainPart(const QString &text);
// text without whitespace, then without the characters a plain name may not hold.
QString compactPart(const QString &text);
// A serial number that may lead a file name: not empty, not "NULL", only A-Z, a-z, 0-9, '-', '_'.
bool isNamePrefix(const QString &serial);

// [SN_]ct_cab_ctl_yyyyMMdd_Backup from the controller's facts (unsafe characters removed).
QString backupName(const QString &controllerType, const QString &cabinetType, const QString &control,
                   const QString &cabinetSerial, const QDate &date);
// The default name of a save-point export: [SN_]yyyyMMddHHmm_PowerOffPointParams.
QString savePointName(const QString &cabinetSerial, const QDateTime &now);

// Values a backup's path must name to be restored on this controller, in the order they are
// checked: control version, cabinet type, controller type (whitespace simplified).
QStringList recoveryValues(const QString &control, const QString &cabinetType, const QString &controllerType);
// Index of the first value that text does not contain (case-sensitive), or -1. An empty value
// is never contained.
int firstMissingValue(const QString &text, const QStringList &values);
// The upload name a backup archive's file name gives: its last "/" part without its last four
// characters, plus ".tar.gz".
QString uploadNameOf(const QString &archivePath);

// The version text file of a log export: heading and one line per component, by cabinet kind.
QStringList versionLines(const QString &cabinetType, const VelmoType::SettingsVersion &versions);

// The version folder of the factory default file: the first three parts of the control
// version (all of it with fewer parts); empty when that is not digits separated by dots.
QString factoryVersionPart(const QString &control);

// A text as a single-quoted word of the controller's shell.
QString shellQuoted(const QString &text);

} // namespace FileToolRules
