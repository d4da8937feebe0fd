// Access to i2c buses through the i2c-dev interface, behind a small interface so that the
// clock-chip write can run against a fake bus where the machine has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One opened i2c-dev device file. Failures return -1 and leave errno set.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    virtual int functionality(unsigned long& funcs) = 0;  // I2C_FUNC_* bits of the adapter
    virtual int setSlaveAddress(int address, bool force) = 0;
    virtual int setPec(bool on) = 0;
    // SMBus transfers; reads return the value (0..255 or 0..65535) or -1.
    virtual int readByteData(uint8_t reg) = 0;
    virtual int readWordData(uint8_t reg) = 0;
    virtual int writeByteData(uint8_t reg, uint8_t value) = 0;
    virtual int writeWordData(uint8_t reg, uint16_t value) = 0;
};

// Opens device files; the device is closed when the object goes.
class I2cAccess {
public:
    virtual ~I2cAccess() = default;
    virtual bool exists(const std::string& path) = 0;
    // Opens path for reading and writing; null with errno set on failure.
    virtual std::unique_ptr<I2cDevice> open(const std::string& path) = 0;

    // The machine's own /dev/i2c-N devices (libi2c's SMBus functions).
    static I2cAccess& system();
};
