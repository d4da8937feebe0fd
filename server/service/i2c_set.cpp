/*
 * Checks a textual argument list, then writes one byte or word to a chip register and reads it
 * back. Arguments are parsed and range-checked before a bus is opened, and the adapter's abilities
 * and the slave address are settled before the user is asked. With a mask, the old register value
 * is read and merged first, which brings a second question. Each failing step returns its own
 * negative code, and the device handle closes the bus on whichever path is taken.
 */
#include "i2c_set.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <linux/i2c.h>
}

#include "jungleLog.h"

namespace {

constexpr const char* kVersion = "3.0.0";

// The whole text must be a number; the base follows from its prefix.
bool toNumber(const char* text, long& value)
{
    // An empty cell is refused here because strtol would return 0 with end at the terminator,
    // which passes the test below.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    value = strtol(text, &end, 0);
    // "0x50" gives 80 and "010" gives 8, while "12z" fails because end stops at the z.
    return *end == '\0' && errno != ERANGE;
}

// Reads one answer line; a first character y/Y is yes, n/N no, anything else the default.
// End of input answers no.
bool confirm(FILE* input, bool defaultYes)
{
    char line[128];
    if (!input || !fgets(line, sizeof line, input))
        return false;
    if (line[0] == 'y' || line[0] == 'Y')
        return true;
    if (line[0] == 'n' || line[0] == 'N')
        return false;
    return defaultYes;
}

}  // namespace

int I2cSet(int argc, char argv[][kI2cArgSize])
{
    return I2cSet(argc, argv, I2cAccess::system(), stdin);
}

int I2cSet(int argc, char argv[][kI2cArgSize], I2cAccess& access, FILE* input)
{
    LOGI("<--- enter this function.");
    bool force = false, yes = false, version = false;
    int index = 1;
    // Only the character after the dash is looked at, so each flag needs a cell of its own. A lone
    // "-" ends in the default case.
    for (; index < argc && argv[index][0] == '-'; ++index) {
        switch (argv[index][1]) {
        case 'f': force = true; break;
        case 'y': yes = true; break;
        case 'V': version = true; break;
        default:
            LOGE("Warning: Unsupported flag \"-%c\"!\n", argv[index][1]);
            return -1;
        }
    }
    if (version) {
        LOGE("i2cset version %s\n", kVersion);
        return -2;
    }
    if (argc - index < 4)
        return -3;

    long bus = 0, chip = 0, reg = 0, value = 0, mask = 0;
    if (!toNumber(argv[index], bus) || bus < 0 || bus > 63) {
        LOGE("Error: I2CBUS argument invalid!\n");
        return -4;
    }
    // Chip addresses have 7 bits, hence 0..127.
    if (!toNumber(argv[index + 1], chip) || chip < 0 || chip > 127) {
        LOGE("Error: Chip address invalid!\n");
        return -5;
    }
    // The register number must fit one byte, so the later cast to uint8_t loses nothing.
    if (!toNumber(argv[index + 2], reg) || reg < 0 || reg > 255) {
        LOGE("Error: Data address invalid!\n");
        return -6;
    }
    // Only the syntax is checked here; the upper bound depends on the mode, which is read next.
    if (!toNumber(argv[index + 3], value)) {
        LOGE("Error: Data value invalid!\n");
        return -7;
    }

    bool word = false, pec = false;
    if (argc > index + 4) {
        const char* mode = argv[index + 4];
        if (mode[0] != 'b' && mode[0] != 'w') {
            LOGE("Error: Invalid mode!\n");
            return -8;
        }
        word = mode[0] == 'w';
        // A p as second letter asks for packet error checking: "wp" is a word write with PEC, "b"
        // a byte write without it.
        pec = mode[1] == 'p';
    } else {
        LOGI("No size specified (using byte-data access)\n");
    }
    bool masked = false;
    if (argc > index + 5) {
        // A zero mask would select no bit and merely write the old value back.
        if (!toNumber(argv[index + 5], mask) || mask == 0) {
            LOGE("Error: Data value mask invalid!\n");
            return -9;
        }
        masked = true;
    }
    // 0x100 is refused in byte mode but accepted in word mode.
    const long top = word ? 0xFFFF : 0xFF;
    if (value < 0 || value > top) {
        LOGE("Error: Data value out of range!\n");
        return -10;
    }

    std::string path = "/dev/i2c/" + std::to_string(bus);
    // The folder form is preferred when it exists. If neither form does, open fails with ENOENT
    // and the message names both.
    if (!access.exists(path))
        path = "/dev/i2c-" + std::to_string(bus);
    std::unique_ptr<I2cDevice> device = access.open(path);
    if (!device) {
        // Kept in a local because the log calls below may change errno before it is compared with
        // EACCES.
        int err = errno;
        if (err == ENOENT) {
            LOGE("Error: Could not open file `/dev/i2c-%ld' or `/dev/i2c/%ld': %s\n", bus, bus, strerror(err));
        } else {
            LOGE("Error: Could not open file `%s': %s\n", path.c_str(), strerror(err));
            if (err == EACCES)
                LOGE("Run as root?\n");
        }
        return -11;
    }

    // Also consulted further down, for the PEC warning.
    unsigned long funcs = 0;
    if (device->functionality(funcs) != 0) {
        LOGE("Error: Could not get the adapter functionality matrix: %s\n", strerror(errno));
        return -12;
    }
    if (!word && !(funcs & I2C_FUNC_SMBUS_WRITE_BYTE_DATA)) {
        LOGE("Error: Adapter for i2c bus %ld does not have byte write capability\n", bus);
        return -13;
    }
    if (word && !(funcs & I2C_FUNC_SMBUS_WRITE_WORD_DATA)) {
        LOGE("Error: Adapter for i2c bus %ld does not have word write capability\n", bus);
        return -14;
    }
    if (device->setSlaveAddress(static_cast<int>(chip), force) != 0) {
        LOGE("Error: Could not set address to 0x%02lx: %s\n", chip, strerror(errno));
        return -15;
    }

    if (!yes) {
        LOGI("WARNING! This program can confuse your I2C bus, cause data loss and worse!\n");
        bool defaultYes = true;
        if (chip >= 0x50 && chip <= 0x57) {
            LOGI("DANGEROUS! Writing to a serial EEPROM on a memory DIMM\nmay render your memory USELESS and make "
                 "your system UNBOOTABLE!\n");
            // For these addresses a bare Enter declines; elsewhere it accepts.
            defaultYes = false;
        }
        LOGI("I will write to device file %s, chip address 0x%02lx, data address\n0x%02lx, data 0x%02lx%s, mode "
             "%s.",
             path.c_str(), chip, reg, value, masked ? " (masked)" : "", word ? "word" : "byte");
        if (pec)
            LOGI("PEC checking enabled.");
        LOGI("Continue? [%s] ", defaultYes ? "Y/n" : "y/N");
        // No transfer to the chip has taken place yet, so declining leaves it untouched.
        if (!confirm(input, defaultYes)) {
            LOGE("Aborting on user request.");
            return -16;
        }
    }

    // Hex digits for the log lines: two for a byte, four for a word.
    const int width = word ? 4 : 2;
    const uint8_t registerNo = static_cast<uint8_t>(reg);
    if (masked) {
        int old = word ? device->readWordData(registerNo) : device->readByteData(registerNo);
        if (old < 0) {
            LOGE("Error: Failed to read old value\n");
            return -17;
        }
        // Mask bits come from the new value, the others from the chip: value 0x05, mask 0x0F and
        // old 0xA3 give 0xA5. Both inputs lie within the mode's range, so the result does too.
        value = (value & mask) | (old & ~mask);
        // Asked again because the final value is known only after the read; here a bare Enter
        // accepts.
        if (!yes) {
            LOGI("Old value 0x%0*x, write mask 0x%0*lx: Will write 0x%0*lx to register 0x%02lx\n", width, old, width,
                 mask, width, value, reg);
            LOGI("Continue? [Y/n] ");
            if (!confirm(input, true)) {
                LOGE("Aborting on user request.");
                return -18;
            }
        }
    }

    if (pec) {
        // Plain I2C ability counts as well, since the kernel can add the PEC byte when it emulates
        // SMBus. Lacking both only warns.
        if (!(funcs & (I2C_FUNC_SMBUS_PEC | I2C_FUNC_I2C)))
            LOGE("Warning: Adapter for i2c bus %ld does not seem to actually support PEC", bus);
        if (device->setPec(true) != 0) {
            LOGE("Error: Could not set PEC: %s", strerror(errno));
            return -19;
        }
    }

    int rc = word ? device->writeWordData(registerNo, static_cast<uint16_t>(value))
                  : device->writeByteData(registerNo, static_cast<uint8_t>(value));
    if (rc < 0)
        LOGE("Warning - write failed");

    // Switched off even after a failed write, so the read-back runs without PEC. A failure here
    // returns -20 whatever the write gave.
    if (pec && device->setPec(false) != 0) {
        LOGE("Error: Could not clear PEC: %s\n", strerror(errno));
        return -20;
    }

    // Tried after a failed write too; its outcome is logged and does not alter the return code.
    int readBack = word ? device->readWordData(registerNo) : device->readByteData(registerNo);
    // Closes the bus before the result is logged; readBack is already a copy.
    device.reset();
    if (readBack < 0)
        LOGE("Warning - readback failed");
    else if (readBack != value)
        LOGE("Warning - data mismatch - wrote 0x%0*lx, read back 0x%0*x\n", width, value, width, readBack);
    else
        LOGI("Value 0x%0*lx written, readback matched", width, value);
    // A write the chip did not take is no repair of it.
    return rc < 0 ? -21 : 0;
}
