#pragma once
// The three forms of a servo parameter's address and the scaling between table and drive units:
// parameter index text H0C.05 (hexadecimal group, decimal index from 00), address text 200C06
// (group + 0x2000 in upper-case hexadecimal, index + 1) and key addr200C06.
#include <QString>

namespace ServoParamAddress {

// H0C.05 -> 200C06. Letters H are dropped; a part that is no number counts as 0.
QString paramIndex2Address(QString strParaIndStr);
// addr200C06 -> H0C.05 (group upper-cased); any text that is not "addr20" + 4 characters comes back as it is.
QString address2ParamIndex(QString address);
// Implied decimal places -> factor: 1 -> 10, 2 -> 100, 3 -> 1000, anything else -> 1.
int scaleFactor(int dotDividedBits);
// Drive units -> display units (isReadMode) or display units -> drive units.
double dotDividedBitsValue(bool isReadMode, int dotDividedBits, double value);
// The drive value of a display value, into *drive. False when the value cannot be written: no
// finite number, outside minimum..maximum (display units, as the table shows them), or more
// decimals than the bits give (12.34 with one: 123.4 on the drive).
bool driveValue(double value, int dotDividedBits, double minimum, double maximum, double *drive);

// Only an index text with a "." has an address.
bool hasAddress(const QString &paramIndex);
// "addr" + address text; the key of a table row as sent to the controller.
QString keyOf(const QString &paramIndex);
// The PID parameters H08.00 .. H08.05: address text read as a decimal number in 200801..200806.
bool isPidAddress(const QString &address);
bool isPidParamIndex(const QString &paramIndex);

} // namespace ServoParamAddress
