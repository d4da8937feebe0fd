#pragma once
// Joint and address-key rewriting of servo parameters for arms whose drives are all reached
// through joint J1: the joint number travels in the high byte of the address group
// (J1 0x20xx, J2 0x21xx, ... J7 0x26xx). The axis count comes from the controller facts.
#include <QString>

namespace ServoAddress {

// "addr" (any case) + hexadecimal group + two-character index; false when it does not split.
bool splitServoAddrKey(const QString &key, QString &prefix, int &group, QString &suffix);
QString rebuildServoAddrKey(const QString &prefix, int group, const QString &suffix, bool upperHex);
// An item of a request: Jn / addr20xxYY becomes J1 / addr(1F+n)xxYY.
void applySpecialHandleForRequest(QString &servoNum, QString &key);
// An item of a result: J1 / addr(1F+n)xxYY becomes Jn / addr20xxyy.
void applySpecialHandleForResult(QString &servoNum, QString &key);

} // namespace ServoAddress
