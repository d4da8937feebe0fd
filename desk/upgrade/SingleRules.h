#pragma once
// The decisions of the single-component upgrade that depend only on the component key, the
// controller's facts, the chosen files and the update script's answers: which boards are done,
// what a finished run records, which file names pass, the slave positions, the request records,
// the error text of a failed run, the main-control files and version, the page's rows and the
// dialog's rows. No widget, no request.
#include "COptional.h"
#include "Define.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace SingleRules {

// The 25 component keys, in the order of the page's buttons from "ServoJALL" to "TerminalXML".
const QStringList &componentKeys();

// The key names an XML image ("XML") or all joints ("ALL").
bool isXmlKey(const QString &key);
bool isAllJointsKey(const QString &key);

// Whether the board of key counts as already upgraded (its status, or all of them, is 2).
bool isDone(const QString &key, const QString &cabinet, int axes);
// Records the success of a single board, by the key compared whole.
void recordSuccess(const QString &key);
// Records the success of an all-joints run: every joint's XML or firmware status.
void recordAllJoints(bool xml, int axes);

// A bare file name: not empty, no "/", "\", ".." and no control character.
bool isBareName(const QString &name);
// The built-in check of the chosen file names; nullptr when they pass, else the source text of
// the message (context "MainWidget2").
const char *builtinFileCheck(const QString &key, const QStringList &files);
// The file check: names that are not bare never pass (the script is not asked); then the
// script's verdict when it answers (its text, or the firmware message when it gives none), else
// the built-in one. Empty: passed.
QString fileCheck(const QString &key, const QStringList &files,
                  const std::function<COptional<QPair<bool, QString>>()> &hook);

// The slave position of the board and, for all joints, the positions of the joints still to do
// after the first, highest first.
struct SlaveIds {
    int first = 0;
    QList<int> rest;
};
SlaveIds slaveIds(const QString &key, const QString &cabinet, int axes, const COptional<QHash<QString, int>> &hook);

// Cabinet version of the single requests: the script's answer, else "V1" for the cabinets
// named exactly "Tarn162" or "TarnBOX", "V2" otherwise.
QString cabVersion(const COptional<QString> &hook, const QString &cabinet);

// The request of one board's image files.
VelmoType::StructHalmSingleFwAndXml boardRequest(const QString &key, const QStringList &files, int slaveId,
                                                 const QString &cabinet, const COptional<QString> &hookCabType,
                                                 const COptional<QString> &hookCabVersion);
// The request of the control software (slave position from the script's "control", else 0).
VelmoType::StructHalmSingleFwAndXml controlRequest(const QString &version, const QString &cabinet,
                                                   const COptional<QString> &hookCabType,
                                                   const COptional<QString> &hookCabVersion,
                                                   const COptional<QHash<QString, int>> &hookSlaveIds);

// The failure text of an error code: "code description\nsolution" from the alarm table (code 0
// and empty texts when the table lacks it), the solution after "Solution: " or "解决方案: ".
QString errorMessage(int errorCode, const QHash<int, VelmoType::StructErrorCode> &table, bool english);

// A result the poll knows: -1, 0, 1 or 2.
bool isKnownResult(int result);

// Flashing the board of key cuts the controller's power, so a service that stops answering is
// the expected end of its upgrade: the small cabinet's IO board, and the universal IO board of
// the "Orvik Jet6" and "Tarn26" cabinets. Nothing else goes silent when it is written.
bool cutsControllerPower(const QString &key, const QString &cabinet);

// The line that names what was being written when no answer confirmed the write.
QString notConfirmed(const QString &what);

// What the failure of an all-joints run adds to its text: the first `written` joints of the run
// (highest first), which now run the new image beside the old ones of the others, and, when
// nextInDoubt, the joint after them, whose write no answer of the service confirmed. Empty when
// there is neither.
QString jointsWritten(int axes, int written, bool nextInDoubt);

// ---------------------------------------------------------------- main control
// The control version named by a main-control folder: its last part, behind the update-package
// prefix when it has one, up to the first "-".
QString controlVersionOf(const QString &folder);
// A version text: digits in two to four dot-separated parts, one leading "V" or "v" allowed.
bool isVersionText(const QString &version);
// The files a main-control upgrade copies, below folder/src. missing is the first required
// file that is not there (then files is empty); absent optional files are left out.
struct ControlFiles {
    QStringList files;
    QString missing;
    QStringList leftOut;
};
ControlFiles controlFiles(const QString &folder, const COptional<QStringList> &hook, const QString &cabinet);

// ---------------------------------------------------------------- page and dialog
// The board rows the page shows on a cabinet when the script does not decide.
enum Row { RowTarnBox = 1, RowSafeIO = 2, RowFeedback = 4, RowUniIO = 8, RowTerminal = 16 };
int builtinRows(const QString &cabinet);

// The file pattern and XML flag of a key: "Servo" for every servo key, else the key without
// its trailing "XML".
QString filePattern(const QString &key, bool *isXml);
// Import rows of a key: the script's count (1..6) when it answers with at least 1; else two
// for a safety board's firmware on the cabinets with two safety chips, one otherwise.
int importRows(const QString &key, const QString &cabinet, const COptional<int> &hook);
// File labels of select mode: two for a safety board key on the cabinets with two safety chips.
int selectLabels(const QString &key, const QString &cabinet);

// Longest wait of a single upgrade's status poll while the service reports 0 or 1
// (config.ini Upgrade/singlePollLimitMinutes, 30 minutes when absent or not a positive number).
int pollLimitMs();

} // namespace SingleRules
