// The clock-chip write: argument checks, confirmations and the SMBus transfers, against a fake
// bus that records every transfer; and the machine's own buses, where there is none.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include <linux/i2c.h>

#include "i2c_set.h"
#include "vc_testsupport.h"

namespace {

using Strings = std::vector<std::string>;

// A fake bus with one register file; every call is recorded in ops.
class FakeBus : public I2cAccess {
public:
    // Paths that exists() reports as there; a test adds the folder form to see which of the two is
    // preferred.
    std::set<std::string> present{"/dev/i2c-2"};
    int openError = 0;  // errno of a failing open
    unsigned long funcs = I2C_FUNC_SMBUS_WRITE_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_WORD_DATA | I2C_FUNC_SMBUS_PEC;
    std::set<std::string> failing;  // names of the calls that fail: funcs, slave, pec on, pec off, read, write
    int readBackXor = 0;            // the chip keeps other bits than it was given
    // Byte and word transfers share these 16-bit cells, indexed by register number.
    uint16_t regs[256] = {};
    Strings ops;

    // Not recorded in ops, so the expected lists begin with the open and do not depend on how
    // often a path is looked up.
    bool exists(const std::string& path) override { return present.count(path) > 0; }
    // Defined further down, because it creates a FakeDevice and needs that class complete.
    std::unique_ptr<I2cDevice> open(const std::string& path) override;

    // op is the full text to record, name the short key looked up in failing. The call is recorded
    // before it fails, so a failed call also shows in ops; EIO gives the "Input/output error" the
    // tests look for in the log.
    int call(const std::string& op, const std::string& name)
    {
        ops.push_back(op);
        if (failing.count(name)) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
};

// Keeps no state of its own: registers, failures and the record live in the FakeBus, which must
// outlive the device.
class FakeDevice : public I2cDevice {
public:
    explicit FakeDevice(FakeBus& bus) : m_bus(bus) {}
    // Recording the close in the destructor lets each expected list prove that the device was
    // released, on the failing paths too.
    ~FakeDevice() override { m_bus.ops.push_back("close"); }
    int functionality(unsigned long& funcs) override
    {
        funcs = m_bus.funcs;
        return m_bus.call("funcs", "funcs");
    }
    int setSlaveAddress(int address, bool force) override
    {
        return m_bus.call("slave " + hex(address) + (force ? " force" : ""), "slave");
    }
    // The two directions have separate keys, so a test can let PEC be switched on and fail only
    // when it is switched off.
    int setPec(bool on) override { return m_bus.call(on ? "pec on" : "pec off", on ? "pec on" : "pec off"); }
    int readByteData(uint8_t reg) override { return read("b", reg, 0xFF); }
    int readWordData(uint8_t reg) override { return read("w", reg, 0xFFFF); }
    int writeByteData(uint8_t reg, uint8_t value) override { return write("b", reg, value); }
    int writeWordData(uint8_t reg, uint16_t value) override { return write("w", reg, value); }

private:
    // At least two digits, more when needed: 7 gives 0x07, 0x100 stays 0x100. The expected ops
    // rely on this form.
    static std::string hex(int value)
    {
        char text[16];
        snprintf(text, sizeof text, "0x%02x", value);
        return text;
    }
    // Returns the value or -1. The mask cuts it to the transfer's size, so a good read is not
    // negative. With readBackXor 0x80, a stored 0x07 reads back as 0x87.
    int read(const char* size, uint8_t reg, int mask)
    {
        if (m_bus.call(std::string("read ") + size + " " + hex(reg), "read") != 0)
            return -1;
        return (m_bus.regs[reg] ^ m_bus.readBackXor) & mask;
    }
    // A failed write leaves the register as it was, so a test can see from regs whether anything
    // was stored.
    int write(const char* size, uint8_t reg, uint16_t value)
    {
        if (m_bus.call(std::string("write ") + size + " " + hex(reg) + " " + hex(value), "write") != 0)
            return -1;
        m_bus.regs[reg] = value;
        return 0;
    }
    FakeBus& m_bus;
};

std::unique_ptr<I2cDevice> FakeBus::open(const std::string& path)
{
    // Recorded before the failure check: a failed open appears in ops, but without a "close", as
    // no device was made.
    ops.push_back("open " + path);
    if (openError) {
        errno = openError;
        return nullptr;
    }
    return std::make_unique<FakeDevice>(*this);
}

// Runs I2cSet with args after an empty element 0 and input as standard input (null: none).
int runI2cSet(FakeBus* bus, const Strings& args, const char* input = nullptr)
{
    // I2cSet takes its arguments as an array of fixed-size cells, not as pointers. One zeroed
    // block holds them all, with cell 0 left empty, so the arguments start at index 1.
    std::vector<char> cells((args.size() + 1) * kI2cArgSize, '\0');
    // Copying at most kI2cArgSize - 1 characters keeps the last byte of each cell zero, so even a
    // cut argument stays terminated.
    for (size_t i = 0; i < args.size(); ++i)
        strncpy(&cells[(i + 1) * kI2cArgSize], args[i].c_str(), kI2cArgSize - 1);
    auto argv = reinterpret_cast<char(*)[kI2cArgSize]>(cells.data());
    int argc = static_cast<int>(args.size() + 1);
    // Without a fake bus the two-argument form runs on the machine's own buses, and input is not
    // used.
    if (!bus)
        return I2cSet(argc, argv);
    // A temporary file plays standard input; left empty, it is at its end on the first read.
    FILE* in = tmpfile();
    if (input)
        fputs(input, in);
    // Moves back to the start after writing; C also requires a repositioning or flush between
    // writing to a stream and reading from it.
    rewind(in);
    int rc = I2cSet(argc, argv, *bus, in);
    fclose(in);
    return rc;
}

// -y skips the questions and -f shows up as "force" when the address is set: 0x7 goes as a byte to
// register 0x01 of chip 0x51 on bus 2.
const Strings kServiceArgs{"-f", "-y", "2", "0x51", "0x01", "0x7", "b"};
// The steps that come before any transfer when the address is forced; a call without -f has to
// spell out its own list.
const Strings kPrepared{"open /dev/i2c-2", "funcs", "slave 0x51 force"};

Strings prepared(std::initializer_list<std::string> more)
{
    Strings ops = kPrepared;
    ops.insert(ops.end(), more);
    return ops;
}

TEST(I2cSet, TheServiceCallWritesTheClockChipRegister)
{
    FakeBus bus;
    vc::LogCursor cursor;
    EXPECT_EQ(runI2cSet(&bus, kServiceArgs), 0);
    EXPECT_EQ(bus.ops, prepared({"write b 0x01 0x07", "read b 0x01", "close"}));
    EXPECT_EQ(bus.regs[1], 0x07);
    EXPECT_EQ(cursor.count("<--- enter this function."), 1);
    EXPECT_EQ(cursor.count("Value 0x07 written, readback matched"), 1);

    // The folder form of the device name comes first when it exists.
    bus.present.insert("/dev/i2c/2");
    // Drops the first run's record, so that front() is the open of the second run.
    bus.ops.clear();
    EXPECT_EQ(runI2cSet(&bus, kServiceArgs), 0);
    EXPECT_EQ(bus.ops.front(), "open /dev/i2c/2");
}

// Each check has its own return code, so a case proves which one refused the call.
TEST(I2cSet, ArgumentChecks)
{
    // Without a mode the value is limited to a byte, so 0x100 is refused with -10 just as with
    // "b"; with "w" the limit moves and 0x10000 is the first value too large. "-1" in the value's
    // place is read as a number out of range, not as a flag.
    struct Case {
        Strings args;
        int rc;
        std::string logged;  // empty: nothing in particular
    } cases[] = {
        {{"-f", "-x", "2", "0x51", "1", "7"}, -1, "Warning: Unsupported flag \"-x\"!"},
        {{"-V", "2", "0x51", "1", "7"}, -2, "i2cset version 3.0.0"},
        {{"-y", "2", "0x51", "1"}, -3, ""},
        {{"-y", "64", "0x51", "1", "7"}, -4, "Error: I2CBUS argument invalid!"},
        {{"-y", "2x", "0x51", "1", "7"}, -4, "Error: I2CBUS argument invalid!"},
        {{"-y", "2", "0x80", "1", "7"}, -5, "Error: Chip address invalid!"},
        {{"-y", "2", "0x51", "256", "7"}, -6, "Error: Data address invalid!"},
        {{"-y", "2", "0x51", "1", "7x"}, -7, "Error: Data value invalid!"},
        {{"-y", "2", "0x51", "1", ""}, -7, "Error: Data value invalid!"},
        {{"-y", "2", "0x51", "1", "7", "p"}, -8, "Error: Invalid mode!"},
        {{"-y", "2", "0x51", "1", "7", "b", "0"}, -9, "Error: Data value mask invalid!"},
        {{"-y", "2", "0x51", "1", "0x100"}, -10, "Error: Data value out of range!"},
        {{"-y", "2", "0x51", "1", "0x100", "b"}, -10, "Error: Data value out of range!"},
        {{"-y", "2", "0x51", "1", "0x10000", "w"}, -10, "Error: Data value out of range!"},
        {{"-y", "2", "0x51", "1", "-1"}, -10, "Error: Data value out of range!"},
    };
    for (const Case& c : cases) {
        FakeBus bus;
        vc::LogCursor cursor;
        EXPECT_EQ(runI2cSet(&bus, c.args), c.rc) << c.args[1];
        EXPECT_TRUE(bus.ops.empty()) << c.rc;  // nothing opened
        // A case with a text must log exactly one error line, and the version request counts among
        // them; the call with too few arguments must log none.
        EXPECT_EQ(cursor.count("[ERROR]"), c.logged.empty() ? 0 : 1) << c.rc;
        if (!c.logged.empty()) {
            EXPECT_EQ(cursor.count(c.logged), 1) << c.rc;
        }
    }
}

TEST(I2cSet, ModesMasksAndPec)
{
    // With a mask the old value is read first and merged: 0xA5 with mask 0x0F keeps 0xA0 and takes
    // 0x07, giving 0xA7; 0xABCD with mask 0xFF00 keeps 0xCD and takes 0x12, giving 0x12CD. PEC is
    // on only around the write, not for the reads before and after it.
    struct Case {
        Strings args;
        uint8_t reg;
        uint16_t old;
        Strings ops;
        uint16_t stored;
    } cases[] = {
        // Without a mode: byte data.
        {{"-f", "-y", "2", "0x51", "0x10", "255"}, 0x10, 0, prepared({"write b 0x10 0xff", "read b 0x10", "close"}),
         0xFF},
        {{"-f", "-y", "2", "0x51", "0x10", "0x100", "w"}, 0x10, 0,
         prepared({"write w 0x10 0x100", "read w 0x10", "close"}), 0x100},
        // Octal and decimal numbers; without -f the address is set plainly.
        {{"-y", "2", "0121", "16", "010"}, 0x10, 0,
         {"open /dev/i2c-2", "funcs", "slave 0x51", "write b 0x10 0x08", "read b 0x10", "close"}, 0x08},
        // Only the bits of the mask change.
        {{"-f", "-y", "2", "0x51", "1", "0x07", "b", "0x0F"}, 1, 0xA5,
         prepared({"read b 0x01", "write b 0x01 0xa7", "read b 0x01", "close"}), 0xA7},
        {{"-f", "-y", "2", "0x51", "1", "0x1234", "wp", "0xFF00"}, 1, 0xABCD,
         prepared({"read w 0x01", "pec on", "write w 0x01 0x12cd", "pec off", "read w 0x01", "close"}), 0x12CD},
    };
    for (const Case& c : cases) {
        FakeBus bus;
        // Preloaded so that the masked cases have bits to keep.
        bus.regs[c.reg] = c.old;
        // The first three ops are the preparation, so the fourth is the first that tells the cases
        // apart in a failure message.
        EXPECT_EQ(runI2cSet(&bus, c.args), 0) << c.ops[3];
        EXPECT_EQ(bus.ops, c.ops) << c.ops[3];
        EXPECT_EQ(bus.regs[c.reg], c.stored) << c.ops[3];
    }
}

TEST(I2cSet, DeviceFailures)
{
    // setUp breaks one thing on a fresh bus, and ops shows where the call stopped. The same
    // failing read is fatal (-17) when a mask needs the old value, but only a warning when it is
    // the read-back. Missing PEC support is likewise only a warning.
    struct Case {
        std::function<void(FakeBus&)> setUp;
        Strings args;
        int rc;
        Strings ops;
        std::string logged;
    } cases[] = {
        {[](FakeBus& b) { b.openError = ENOENT; }, kServiceArgs, -11, {"open /dev/i2c-2"},
         "Error: Could not open file `/dev/i2c-2' or `/dev/i2c/2': No such file or directory"},
        {[](FakeBus& b) { b.openError = EACCES; }, kServiceArgs, -11, {"open /dev/i2c-2"},
         "Error: Could not open file `/dev/i2c-2': Permission denied"},
        {[](FakeBus& b) { b.failing = {"funcs"}; }, kServiceArgs, -12, {"open /dev/i2c-2", "funcs", "close"},
         "Error: Could not get the adapter functionality matrix: Input/output error"},
        {[](FakeBus& b) { b.funcs = I2C_FUNC_SMBUS_WRITE_WORD_DATA; }, kServiceArgs, -13,
         {"open /dev/i2c-2", "funcs", "close"}, "Error: Adapter for i2c bus 2 does not have byte write capability"},
        {[](FakeBus& b) { b.funcs = I2C_FUNC_SMBUS_WRITE_BYTE_DATA; }, {"-f", "-y", "2", "0x51", "1", "7", "w"}, -14,
         {"open /dev/i2c-2", "funcs", "close"}, "Error: Adapter for i2c bus 2 does not have word write capability"},
        {[](FakeBus& b) { b.failing = {"slave"}; }, kServiceArgs, -15, prepared({"close"}),
         "Error: Could not set address to 0x51: Input/output error"},
        {[](FakeBus& b) { b.failing = {"read"}; }, {"-f", "-y", "2", "0x51", "1", "7", "b", "0xF"}, -17,
         prepared({"read b 0x01", "close"}), "Error: Failed to read old value"},
        {[](FakeBus& b) { b.failing = {"pec on"}; }, {"-f", "-y", "2", "0x51", "1", "7", "bp"}, -19,
         prepared({"pec on", "close"}), "Error: Could not set PEC: Input/output error"},
        {[](FakeBus& b) { b.failing = {"pec off"}; }, {"-f", "-y", "2", "0x51", "1", "7", "bp"}, -20,
         prepared({"pec on", "write b 0x01 0x07", "pec off", "close"}), "Error: Could not clear PEC: Input/output error"},
        {[](FakeBus& b) { b.funcs = I2C_FUNC_SMBUS_WRITE_BYTE_DATA; }, {"-f", "-y", "2", "0x51", "1", "7", "bp"}, 0,
         prepared({"pec on", "write b 0x01 0x07", "pec off", "read b 0x01", "close"}),
         "Warning: Adapter for i2c bus 2 does not seem to actually support PEC"},
        // A write the chip did not take fails; a read-back alone only shows in the log.
        {[](FakeBus& b) { b.failing = {"write"}; }, kServiceArgs, -21,
         prepared({"write b 0x01 0x07", "read b 0x01", "close"}), "Warning - write failed"},
        {[](FakeBus& b) { b.readBackXor = 0x80; }, kServiceArgs, 0,
         prepared({"write b 0x01 0x07", "read b 0x01", "close"}), "Warning - data mismatch - wrote 0x07, read back 0x87"},
        {[](FakeBus& b) { b.failing = {"read"}; }, kServiceArgs, 0,
         prepared({"write b 0x01 0x07", "read b 0x01", "close"}), "Warning - readback failed"},
    };
    for (const Case& c : cases) {
        FakeBus bus;
        c.setUp(bus);
        vc::LogCursor cursor;
        EXPECT_EQ(runI2cSet(&bus, c.args), c.rc) << c.logged;
        EXPECT_EQ(bus.ops, c.ops) << c.logged;
        EXPECT_EQ(cursor.count(c.logged), 1) << c.logged;
    }
    // A refused open logs a second hint besides the error checked in the table, so this case is
    // run once more with its own cursor.
    FakeBus bus;
    bus.openError = EACCES;
    vc::LogCursor cursor;
    runI2cSet(&bus, kServiceArgs);
    EXPECT_EQ(cursor.count("Run as root?"), 1);
}

TEST(I2cSet, Confirmations)
{
    // Without -y the call asks before writing. Refusing the first question gives -16; a mask
    // brings a second one after the old value is read, and refusing that gives -18. Input at its
    // end counts as a no, even where an empty line means yes.
    struct Case {
        Strings args;
        const char* input;  // null: standard input at its end
        int rc;
        bool written;
    } cases[] = {
        {{"-f", "2", "0x68", "1", "7"}, nullptr, -16, false},
        {{"-f", "2", "0x68", "1", "7"}, "\n", 0, true},  // yes by default
        {{"-f", "2", "0x68", "1", "7"}, "n\n", -16, false},
        {{"-f", "2", "0x68", "1", "7"}, "Yes\n", 0, true},
        {{"-f", "2", "0x68", "1", "7"}, "x\n", 0, true},
        {{"-f", "2", "0x50", "1", "7"}, "\n", -16, false},  // no by default on the EEPROM addresses
        {{"-f", "2", "0x51", "1", "7"}, "x\n", -16, false},
        {{"-f", "2", "0x57", "1", "7"}, "y\n", 0, true},
        {{"-f", "2", "0x68", "1", "7", "b", "0xF"}, "y\n", -18, false},  // the second question at its end
        {{"-f", "2", "0x68", "1", "7", "b", "0xF"}, "y\nN\n", -18, false},
        {{"-f", "2", "0x68", "1", "7", "b", "0xF"}, "y\n\n", 0, true},
    };
    for (const Case& c : cases) {
        FakeBus bus;
        vc::LogCursor cursor;
        EXPECT_EQ(runI2cSet(&bus, c.args, c.input), c.rc) << c.args[2] << " " << (c.input ? c.input : "EOF");
        // Registers start at 0 and 7 fits within the mask 0x0F, so register 1 holds 7 exactly when
        // the write took place.
        EXPECT_EQ(bus.regs[1] == 7, c.written) << c.args[2] << " " << (c.input ? c.input : "EOF");
        EXPECT_EQ(cursor.count("WARNING! This program can confuse your I2C bus"), 1);
        const bool eeprom = c.args[2] == "0x50" || c.args[2] == "0x51" || c.args[2] == "0x57";
        EXPECT_EQ(cursor.count("DANGEROUS!"), eeprom ? 1 : 0);
        // Seven arguments mean that a mode and a mask were given, against five without them.
        const bool masked = c.args.size() == 7;  // a second question after a yes
        // The capital letter in the prompt shows the default, which depends on the chip address.
        // The prompt appears twice only if a mask was given and the first question was not
        // refused.
        EXPECT_EQ(cursor.count(eeprom ? "Continue? [y/N] " : "Continue? [Y/n] "), masked && c.rc != -16 ? 2 : 1);
        EXPECT_EQ(cursor.count("Aborting on user request."), c.rc < 0 ? 1 : 0);
    }
    vc::LogCursor cursor;
    FakeBus bus;
    runI2cSet(&bus, {"-f", "2", "0x68", "0x1", "0x7", "bp", "0xF"}, "y\ny\n");
    // The text holds a line feed in the middle of the sentence, so the match runs over two lines
    // of the log. The arguments 0x1 and 0x7 come out with two digits.
    EXPECT_EQ(cursor.count("I will write to device file /dev/i2c-2, chip address 0x68, data address\n0x01, data "
                           "0x07 (masked), mode byte."),
              1);
    EXPECT_EQ(cursor.count("PEC checking enabled."), 1);
    EXPECT_EQ(cursor.count("Continue? [Y/n] "), 2);
    // The old value is 0x00, so the merge under mask 0x0f gives just the new bits, 0x07.
    EXPECT_EQ(cursor.count("Old value 0x00, write mask 0x0f: Will write 0x07 to register 0x01"), 1);
}

// Needs a machine with neither form of the bus 2 device file: the null bus sends this forced,
// unconfirmed write to the real device names.
TEST(I2cSet, MachineWithoutBus2)
{
    vc::LogCursor cursor;
    EXPECT_EQ(runI2cSet(nullptr, kServiceArgs), -11);
    EXPECT_EQ(cursor.count("Error: Could not open file `/dev/i2c-2' or `/dev/i2c/2': No such file or directory"), 1);
}

}  // namespace
