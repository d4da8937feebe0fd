#pragma once
// The local pool of MAC addresses (config/macAddress.ini): the first group, in the sorted order
// of group names, holds "start", "current" and "end", each the last five hexadecimal digits of
// an address under 00:0E:C6:9.
#include <QString>

class QSettings;

namespace MacAddressPool {

// Exactly five hexadecimal digits.
bool isPoolValue(const QString &value);

// Why takeNext handed out nothing.
enum Failure { NoFailure, NoPool, NotAPoolValue, UsedUp, NotWritten };

// Takes the next value: "current" as written, with "current" stored as its successor in
// upper-case hexadecimal and the file written before the value is returned. Empty, with the
// file unchanged, when the file has no group, "current" is no pool value, the pool has passed
// its "end", or the file cannot be written; failure, when given, receives which.
QString takeNext(QSettings &pool, Failure *failure = nullptr);

} // namespace MacAddressPool
