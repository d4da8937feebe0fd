/*
 * Reaches real i2c buses through ioctl calls and the SMBus helpers. The access object opens a
 * device file and hands its descriptor to a device object, which closes it when destroyed. A slave
 * address must be set on the device before a transfer, as the kernel directs transfers to the
 * address last set.
 */
#include "i2c_dev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
}

namespace {

class LinuxI2cDevice : public I2cDevice {
public:
    explicit LinuxI2cDevice(int fd) : m_fd(fd) {}
    ~LinuxI2cDevice() override { close(m_fd); }

    int functionality(unsigned long& funcs) override { return ioctl(m_fd, I2C_FUNCS, &funcs) < 0 ? -1 : 0; }
    int setSlaveAddress(int address, bool force) override
    {
        // I2C_SLAVE fails with EBUSY while a kernel driver holds the address; the force variant
        // sets it anyway.
        return ioctl(m_fd, force ? I2C_SLAVE_FORCE : I2C_SLAVE, address) < 0 ? -1 : 0;
    }
    int setPec(bool on) override { return ioctl(m_fd, I2C_PEC, on ? 1 : 0) < 0 ? -1 : 0; }
    int readByteData(uint8_t reg) override { return normalise(i2c_smbus_read_byte_data(m_fd, reg)); }
    int readWordData(uint8_t reg) override { return normalise(i2c_smbus_read_word_data(m_fd, reg)); }
    int writeByteData(uint8_t reg, uint8_t value) override
    {
        return i2c_smbus_write_byte_data(m_fd, reg, value) < 0 ? -1 : 0;
    }
    int writeWordData(uint8_t reg, uint16_t value) override
    {
        return i2c_smbus_write_word_data(m_fd, reg, value) < 0 ? -1 : 0;
    }

private:
    // A negative result becomes -1, which no register value can equal.
    static int normalise(int32_t value) { return value < 0 ? -1 : value; }
    int m_fd;
};

class LinuxI2cAccess : public I2cAccess {
public:
    bool exists(const std::string& path) override
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
    std::unique_ptr<I2cDevice> open(const std::string& path) override
    {
        // O_CLOEXEC keeps programs started by this process from inheriting the bus.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        return std::make_unique<LinuxI2cDevice>(fd);
    }
};

}  // namespace

I2cAccess& I2cAccess::system()
{
    static LinuxI2cAccess access;
    return access;
}
