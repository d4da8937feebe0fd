// The controller's clock chip on i2c bus 2 as programs inside use it (libi2c's SMBus calls on
// /dev/i2c-2, as PraxaServer makes them), the service's clock sync with it, and the chip and the
// bus failing on purpose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
#include <i2c/smbus.h>
#include <linux/i2c-dev.h>
}

#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

std::string registerFile() { return vc::scratch() + "/clockchip/registers"; }

// Register N of the chip as the harness keeps it.
int chipRegister(int n)
{
    const std::string bytes = vc::readFile(registerFile());
    return n < int(bytes.size()) ? static_cast<unsigned char>(bytes[n]) : -1;
}

// The time repair; its shell steps may wait long for the processors of a busy machine.
vc::HttpReply syncTime(const std::string& body) { return vc::request("POST", "/fault/repair", body, 120000ms); }

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

class ClockChip : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vc::ctl({"clockchip", "repair"}).status, 0);
        vc::writeFile(registerFile(), std::string(17, '\0'));
    }
    void TearDown() override { vc::ctl({"clockchip", "repair"}); }

    // errno of the last failed call, or 0 when it succeeded.
    static int failure(int rc) { return rc < 0 ? errno : 0; }
};

TEST_F(ClockChip, TheBusAndTheChipAnswerAsOnAController)
{
    // The device file is a null device: nothing of the host's i2c is reachable through it.
    struct stat st {};
    ASSERT_EQ(stat("/dev/i2c-2", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));

    int fd = open("/dev/i2c-2", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    unsigned long funcs = 0;
    ASSERT_EQ(ioctl(fd, I2C_FUNCS, &funcs), 0);
    EXPECT_TRUE(funcs & I2C_FUNC_SMBUS_WRITE_BYTE_DATA);
    EXPECT_TRUE(funcs & I2C_FUNC_SMBUS_READ_WORD_DATA);
    EXPECT_FALSE(funcs & I2C_FUNC_I2C);

    // Without an address nothing answers; the chip's driver holds 0x51 unless forced.
    EXPECT_EQ(failure(i2c_smbus_read_byte_data(fd, 0x01)), ENXIO);
    EXPECT_EQ(failure(ioctl(fd, I2C_SLAVE, 0x51)), EBUSY);
    ASSERT_EQ(ioctl(fd, I2C_SLAVE_FORCE, 0x51), 0);

    // The service's write and read-back; the chip keeps it.
    EXPECT_EQ(i2c_smbus_write_byte_data(fd, 0x01, 0x07), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x01), 0x07);
    EXPECT_EQ(chipRegister(0x01), 0x07);
    // Sixteen registers: a word at the last one wraps to the first, and so does the pointer.
    EXPECT_EQ(i2c_smbus_write_word_data(fd, 0x0f, 0xbeef), 0);
    EXPECT_EQ(chipRegister(0x0f), 0xef);
    EXPECT_EQ(chipRegister(0x00), 0xbe);
    EXPECT_EQ(i2c_smbus_read_word_data(fd, 0x0f), 0xbeef);
    EXPECT_EQ(i2c_smbus_write_byte(fd, 0x0f), 0);
    EXPECT_EQ(i2c_smbus_read_byte(fd), 0xef);
    EXPECT_EQ(i2c_smbus_read_byte(fd), 0xbe);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x11), 0x07);

    // One chip for every descriptor, each with its own address; nothing else on the bus.
    int other = open("/dev/i2c-2", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(failure(i2c_smbus_read_byte_data(other, 0x01)), ENXIO);
    ASSERT_EQ(ioctl(other, I2C_SLAVE_FORCE, 0x51), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(other, 0x01), 0x07);
    ASSERT_EQ(ioctl(other, I2C_SLAVE, 0x50), 0);
    EXPECT_EQ(failure(i2c_smbus_read_byte_data(other, 0x01)), ENXIO);
    close(other);
    // A descriptor that comes back under the same number starts without an address.
    other = open("/dev/i2c-2", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(failure(i2c_smbus_read_byte_data(other, 0x01)), ENXIO);
    close(other);

    // A dead chip acknowledges nothing; repaired, it holds what it held.
    ASSERT_EQ(vc::ctl({"clockchip", "fail", "nack"}).status, 0);
    EXPECT_EQ(failure(i2c_smbus_write_byte_data(fd, 0x01, 0x55)), ENXIO);
    EXPECT_EQ(failure(i2c_smbus_read_byte_data(fd, 0x01)), ENXIO);
    EXPECT_EQ(trimmed(vc::ctl({"clockchip", "show"}).output), "nack\nbe 07 00 00 00 00 00 00 00 00 00 00 00 00 00 ef");
    ASSERT_EQ(vc::ctl({"clockchip", "repair"}).status, 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x01), 0x07);
    close(fd);

    // A bus without its device file cannot be opened.
    ASSERT_EQ(vc::ctl({"clockchip", "fail", "absent"}).status, 0);
    EXPECT_EQ(failure(open("/dev/i2c-2", O_RDWR | O_CLOEXEC)), ENOENT);
    EXPECT_EQ(trimmed(vc::ctl({"clockchip", "show"}).output).substr(0, 7), "absent\n");
    ASSERT_EQ(vc::ctl({"clockchip", "repair"}).status, 0);
    EXPECT_TRUE(vc::fileExists("/dev/i2c-2"));

    // Other files are left to the kernel.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_EQ(failure(ioctl(null, I2C_FUNCS, &funcs)), ENOTTY);
    close(null);
}

// The time repair as PraxaDesk asks for it: every step runs, the chip's register takes the value.
TEST_F(ClockChip, ServiceClockSyncWritesTheChip)
{
    const std::string day = trimmed(vc::run({"env", "TZ=Asia/Shanghai", "date", "+%Y-%m-%d"}).output);
    const std::string time = trimmed(vc::run({"env", "TZ=Asia/Shanghai", "date", "+%H:%M:%S"}).output);
    const std::string body = R"({"operationType": "synTime", "date": ")" + day + R"(", "time": ")" + time + R"("})";
    vc::LogCursor log;
    vc::HttpReply reply = syncTime(body);
    ASSERT_TRUE(reply.replied);
    EXPECT_EQ(reply.body, R"({"result":"success"})") << log.text();
    EXPECT_EQ(chipRegister(0x01), 0x07);
    EXPECT_EQ(log.count("Value 0x07 written, readback matched"), 1) << log.text();

    // A chip that takes nothing fails the repair.
    ASSERT_EQ(vc::ctl({"clockchip", "fail", "nack"}).status, 0);
    vc::writeFile(registerFile(), std::string(17, '\0'));
    vc::LogCursor nack;
    reply = syncTime(body);
    EXPECT_EQ(reply.body, R"({"result":"failed to set i2c."})");
    EXPECT_EQ(nack.count("Warning - write failed"), 1) << nack.text();
    EXPECT_EQ(chipRegister(0x01), 0x00);

    // A bus that cannot be opened fails the repair with the service's reason.
    ASSERT_EQ(vc::ctl({"clockchip", "repair"}).status, 0);
    ASSERT_EQ(vc::ctl({"clockchip", "fail", "absent"}).status, 0);
    vc::LogCursor absent;
    reply = syncTime(body);
    EXPECT_EQ(reply.body, R"({"result":"failed to set i2c."})");
    EXPECT_EQ(absent.count("Could not open file `/dev/i2c-2' or `/dev/i2c/2'"), 1) << absent.text();
}

}  // namespace
