#pragma once
// Reading the servo files of an upgrade package for the key-parameter check and the all-write:
// the joint files J1.csv .. J7.csv, the servo template table of the package's servo version,
// the key-parameter groups of the update script and the list of parameters that are kept.
// Pure functions of their inputs.
#include "Define.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ServoPackageFiles {

constexpr int kMaxJoints = 7;

// "TRUE" (trimmed, any case).
bool isCsvTrue(const QString &cell);
// "TRUE" or "FALSE" anywhere (any case): the marker of a template parameter line.
bool containsCsvBool(const QString &cell);
// The number before the first ":" of a value cell; false when the cell gives none (empty, or
// no finite number).
bool cellValue(const QString &cell, double *value);
// The same, 0 when the cell gives none.
double cellNumber(const QString &cell);
// A decimal integer; 0 when it is none.
int bitsOf(const QString &cell);
// Whether a parameter index text (H0C.05) names a key parameter of the groups.
bool isNeedCheckParamGroup(const QString &paramIndex, const QHash<int, QSet<int>> &groups);
// A value made comparable: moved 0.0005 away from zero, then truncated toward zero.
long long comparable(double value);
// Line 2 of a joint file: at least 5 fields, the first exactly "ParaIndStr".
bool isJointFileHeader(const QStringList &header);

// The key parameters of a template table (lines from the third on, at least 12 fields, marked):
// their lower-case keys in file order (a key on two lines twice) and their dot-divided bits.
struct KeyParameters {
    QStringList keys;
    QHash<QString, int> bits;
};
KeyParameters keyParameters(const QList<QStringList> &templateRows, const QHash<int, QSet<int>> &groups);
// The package values of a joint file's key parameters, by lower-case key (a later line wins).
QHash<QString, double> keyParameterValues(const QList<QStringList> &jointRows, const QHash<int, QSet<int>> &groups);

// A template parameter for writing: its dot-divided bits, read-only flag text and, when both
// limit cells hold numbers, its write limits in display units.
struct TemplateParam {
    int bits = 0;
    QString readOnly;
    bool limited = false;
    double minimum = 0;
    double maximum = 0;
};
// Lines from the third on with the marker and at least 13 fields, by key (a later line wins).
QHash<QString, TemplateParam> writeTemplate(const QList<QStringList> &templateRows);

// The continue-parameter list: "ALL" and the controller type's member of the JSON object.
// A missing file keeps nothing; a file that is there but no JSON object is not valid.
struct KeptParams {
    bool valid = true;
    QSet<QString> keys;
};
QString keptParamsFile();
KeptParams readKeptParams(const QString &path, const QString &controllerName);

// The first row to write that stops the whole write: its value cell gives no number, or its
// value cannot be written (outside the template's limits, or more decimals than the bits give).
struct BadRow {
    enum Kind { None, NoValue, Unwritable } kind = None;
    QString paramIndex;
};

// The parameters of a joint file to write to joint n, in file order, with their values scaled
// for the drive: only keys the template lists without its read-only flag, whose row is not
// read-only and that are not kept. Every other row is logged and skipped. A row to write whose
// value is bad gives no entries at all and is told in *bad.
QList<VelmoType::StructServoParam> writeEntries(int joint, const QList<QStringList> &jointRows,
                                                const QHash<QString, TemplateParam> &templateParams,
                                                const QSet<QString> &kept, BadRow *bad);

} // namespace ServoPackageFiles
