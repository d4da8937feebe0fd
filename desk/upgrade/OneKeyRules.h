#pragma once
// The decisions of the one-key upgrade that depend only on the controller's facts, the chosen
// package and the update script's answers: whether a run may start, which package files go to
// the controller, the kernel and start requests, the controller folders, and how a status
// reply becomes the rows of the one-key window. No widget, no request.
#include "COptional.h"
#include "Define.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace OneKeyRules {

// The connected controller and the chosen package.
struct Facts {
    VelmoType::SettingsVersion current;  // installed versions
    VelmoType::SettingsVersion package;  // versions of the chosen package
    QString cabinet;                     // cabinet type name
    QString controller;                  // controller type name
    int axes = 6;
};

// ---------------------------------------------------------------- start and eligibility
enum class Verdict { Go, Refuse, SkinPrompt };
struct Eligibility {
    Verdict verdict = Verdict::Go;
    const char *message = nullptr;  // source text of a refusal (context "MainWidget2")
};
// The built-in rules, in their order, for a package from the catalogue or an imported one;
// packageJ1Label is the text shown for the package's J1 servo version.
Eligibility builtinEligibility(const Facts &facts, bool imported, const QString &packageJ1Label);
// The refusal shown when the update script says no without a reason.
const char *defaultRefusal();

// The current control version cut at its first "-", one leading "V" or "v" removed.
QString currentControlWord(const QString &control);
// Four integers of a dotted version; a part that is no number and a missing part count 0.
QList<int> fourParts(const QString &version);
// a < b on four integers, lexicographically.
bool below(const QString &a, const QString &b);
// The first character after one leading "V" or "v" (empty for an empty text).
QString majorVersion(const QString &version);

// Every version the one-key run reports is known (none empty, none "0."); J7 only on a
// 7-axis arm, the safety and feedback boards not on a TarnBOX cabinet.
bool currentVersionsComplete(const VelmoType::SettingsVersion &current, const QString &cabinet, int axes);

// ---------------------------------------------------------------- staging
struct StagingFacts {
    Facts facts;
    QString currentJ1Label;  // the controller's J1 servo version as the upgrade page shows it
    bool boostShown = false; // the script shows the boost board
};
// Whether a servo firmware image (a name with "Servo" and without "XML") belongs to the
// controller's joints: the one rule of the one-key staging and the single servo upgrade.
// currentJ1Label is the controller's J1 servo version as the upgrade page shows it.
bool isJointFirmware(const QString &name, const QString &cabinet, const QString &servo1, const QString &currentJ1Label);

// The package's files (names in the files folder, "." and ".." left out) that go to the
// controller's slave folder, each once, in the order given. The hook (the update script's
// isFileNeedCopyToController) decides a file when it answers; otherwise the name rules do.
QStringList projectFiles(const QStringList &names, const StagingFacts &staging,
                         const std::function<COptional<bool>(const QString &)> &hook);

// The first entry (in the order given) named like a control-software package, or empty.
QString controlPackageEntry(const QStringList &entries);
// Paths below the package folder of the control-software files: the script's list when it
// answers, else by cabinet.
QStringList mainControlFiles(const QString &entry, const COptional<QStringList> &hook, const QString &cabinet);

// The cabinet words of the requests: the script's answer, else by cabinet.
QString cabType(const COptional<QString> &hook, const QString &cabinet);
QString cabVersion(const COptional<QString> &hook, const QString &cabinet);
QString kernelUpdateCabVersion(const COptional<QString> &hook, const QString &cabinet);
// Staging asks the kernel check unless the installed control software is a version 4.
bool stagingAsksKernel(const QString &currentControl);
// The disk and kernel step asks the kernel check when both control versions are version 3.
bool diskStepAsksKernel(const QString &currentControl, const QString &packageControl);
// A kernel-check reply that is not "same" (an empty one included) means the kernel differs.
bool kernelDiffers(const QString &reply);

// A folder of the protocol-version reply that staging may empty: strictly below
// /tmp/tUpdate/, no "..", no control character.
bool isControllerFolder(const QString &folder);
// The folder command of staging: both folders emptied and made again, each quoted for the
// controller's shell.
QString folderCommand(const QString &slaveFolder, const QString &kernelFolder);
QString shellQuoted(const QString &text);

// ---------------------------------------------------------------- start request
// The control version asked for: empty when the installed one contains the package's.
QString updateControlVersion(const QString &currentControl, const QString &packageControl);
VelmoType::UpdateFirmware startRequest(const Facts &facts, const COptional<QString> &hookCabType,
                                       const COptional<QString> &hookCabVersion);
// The stop request: operation "stop", every other field empty.
VelmoType::UpdateFirmware stopRequest();

// ---------------------------------------------------------------- status poll
// Firmware and XML status of one component as one row value.
int foldStatus(int firmware, int xml);
// Entries a status reply needs for the arm: 12 firmware and 9 XML values, 13 and 10 with J7.
int firmwareEntriesNeeded(int axes);
int xmlEntriesNeeded(int axes);
// Positions of a component in the firmware and XML lists (-1: none).
struct Slot {
    int firmware;
    int xml;
};
// The folded rows: the firmware list with the folded value at each row that has an XML image.
// Only for a reply with the entries the arm needs.
QList<int> statusRows(const QList<int> &firmware, const QList<int> &xml, int axes);
// The per-component upgrade statuses of the static store, from a complete reply.
void storeStatuses(const QList<int> &firmware, const QList<int> &xml, int axes);
// A slot of a status reply holds 2. The service keeps a finished slot until it restarts and its
// engine skips those boards, so a new run would write nothing to them.
bool hasFinishedSlot(const QList<int> &firmware, const QList<int> &xml);
// A slot of a status reply holds 1: the service is upgrading that board now.
bool hasRunningSlot(const QList<int> &firmware, const QList<int> &xml);

// ---------------------------------------------------------------- window gates
// a*1000 + b*100 + c*10 + d of a dotted version (no carry; missing parts count 0).
int gateNumber(const QString &version);

} // namespace OneKeyRules
