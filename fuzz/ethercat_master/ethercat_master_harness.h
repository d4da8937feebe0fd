// The EtherCAT master against an in-process segment whose answers are mangled as the input
// says (records of 12 bytes: the answer's number from the start of the run, what to do, its
// parameters): an answer it names is lost, replaced by an older one, cut short, held up, or
// changed in one place (frame header, datagram data, working counter, one field of a mailbox
// message, where a shorter length leaves any bytes behind it). Each change is one a master can
// tell from a true answer, so a call that reports success must be right. The harness runs the
// calls of a firmware update (bus configuration, state changes, SDO writes, EEPROM access, FoE
// writes) and checks that every call ends within its time-out and that no success is false:
// an SDO write reported done was taken by the slave, a refused one is never reported done, and
// an FoE write reported done left the exact file in the slave. EEPROM writes are left out of
// that check: only a read-back proves them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ecfuzz {

// Runs one input; returns "" or a description of what went wrong.
std::string run_case(const uint8_t *data, size_t size);

}  // namespace ecfuzz
