// Writes one register of an i2c chip, with the argument list and the checks of the i2cset
// command: [-f] [-y] [-V] BUS CHIP REGISTER VALUE [MODE] [MASK]. Messages go to the service log.
#pragma once

#include <cstdio>

#include "i2c_dev.h"

constexpr int kI2cArgSize = 8;  // one argument cell, terminator included

// 0 when the chip took the write (a read-back that differs is only logged: a register may hold
// flags of the chip's own), a negative code per failure; -21 when the chip did not take it.
// Element 0 of argv is not read. Confirmations are read from standard input.
int I2cSet(int argc, char argv[][kI2cArgSize]);
// The same on the given buses, with confirmations read from input.
int I2cSet(int argc, char argv[][kI2cArgSize], I2cAccess& access, FILE* input);
