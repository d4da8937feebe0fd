// Addressing and scaling of servo parameters.
#include "MainWidget2.h"
#include "ServoParamAddress.h"
#include "DeskTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the conversions between a servo parameter's index text, its address and key, and its
// value in table and drive units. Each test walks a table of cases and prints the input of a
// failing one. Conversions that both ServoParamAddress and MainWidget2 offer are called through
// both, so a change to one side alone shows up here. Nothing needs a window or a drive.
TEST(ServoAddress, IndexTextToAddressText)
{
    // The group is hexadecimal and added to 0x2000, the part after the dot is decimal and raised
    // by one: H100.00 gives 0x2100 and 01, H0C.99 gives 200C and 100. Text that is no number
    // counts as 0, so HXY.05 becomes 200006.
    const struct {
        const char *index, *address;
    } cases[] = {
        {"H0C.05", "200C06"}, {"h0c.05", "200C06"}, {"H08.00", "200801"}, {"H08.05", "200806"},
        {"H08.06", "200807"}, {"H100.00", "210001"}, {"H0C.99", "200C100"}, {"HXY.05", "200006"},
        {"H0C.ab", "200C01"}, {"H1F.10", "201F11"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ServoParamAddress::paramIndex2Address(c.index), QString(c.address)) << c.index;
        EXPECT_EQ(MainWidget2::paramIndex2Address(c.index), QString(c.address)) << c.index;
        EXPECT_EQ(ServoParamAddress::keyOf(c.index), QStringLiteral("addr") + c.address) << c.index;
    }
}

TEST(ServoAddress, KeyToIndexText)
{
    // The way back lowers the last part by one, so 00 or unreadable digits give -1. A key comes
    // back unchanged when its prefix is in capitals, it is too short or its group lies above FF.
    const struct {
        const char *key, *index;
    } cases[] = {
        {"addr200C06", "H0C.05"}, {"addr200c06", "H0C.05"}, {"addr200801", "H08.00"}, {"ADDR200C06", "ADDR200C06"},
        {"addr20C06", "addr20C06"}, {"addr200C00", "H0C.-1"}, {"addr210C06", "addr210C06"}, {"addr200Cxx", "H0C.-1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ServoParamAddress::address2ParamIndex(c.key), QString(c.index)) << c.key;
        EXPECT_EQ(MainWidget2::address2ParamIndex(c.key), QString(c.index)) << c.key;
    }
}

TEST(ServoAddress, PidRowsAndRowsWithoutAddress)
{
    // The dot alone decides whether a row has an address. The PID test compares numbers, not text,
    // so h8.3 counts as H08.03.
    const struct {
        const char *index;
        bool address, pid;
    } cases[] = {
        {"H08.00", true, true}, {"H08.05", true, true}, {"h8.3", true, true},  {"H08.06", true, false},
        {"H07.05", true, false}, {"H0800", false, false}, {"", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ServoParamAddress::hasAddress(c.index), c.address) << c.index;
        EXPECT_EQ(ServoParamAddress::isPidParamIndex(c.index), c.pid) << c.index;
    }
}

TEST(ServoAddress, ScalingBetweenTableAndDrive)
{
    // Only 1 to 3 bits scale, by 10, 100 or 1000; 0, 4 and -1 leave the value alone. In plain
    // doubles 0.29 * 100 is 28.999999999999996, yet exactly 29 is expected.
    const struct {
        bool read;
        int bits;
        double value, expected;
    } cases[] = {
        {false, 2, 12.34, 1234}, {true, 2, 1234, 12.34}, {false, 1, 0.5, 5},     {true, 3, 1500, 1.5},
        {false, 0, 12.5, 12.5},  {true, 0, 7, 7},         {false, 4, 12.34, 12.34}, {true, 4, 1234, 1234},
        {false, -1, 3.5, 3.5},   {true, -1, 3.5, 3.5},    {false, 2, 0.29, 29},  {false, 3, 1.005, 1005},
        {false, 2, -0.07, -7},   {false, 1, 0.25, 2.5},
    };
    // Set up before the loop, because it has to be listening while the conversions log.
    DeskTest::MessageCollector log;
    for (const auto &c : cases) {
        const double got = ServoParamAddress::dotDividedBitsValue(c.read, c.bits, c.value);
        // Exact: drive units are sent as written, so no binary noise may remain.
        EXPECT_EQ(got, c.expected) << (c.read ? "read " : "write ") << c.bits << " " << c.value;
        EXPECT_EQ(MainWidget2::dotDividedBitsValue(c.read, c.bits, c.value), got);
    }
    EXPECT_TRUE(log.contains(QStringLiteral(" dotDividedBits 2")));
}

// The limits are in display units, as the value; a value with more decimals than its bits give
// has no drive value.
TEST(ServoAddress, DriveValueWithinTheLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int bits;
        double minimum, maximum;
        bool ok;
        double drive;
    } cases[] = {
        {50, 2, 0, 100, true, 5000},    {100, 2, 0, 100, true, 10000},  {100.01, 2, 0, 100, false, 0},
        {50.001, 2, 0, 100, false, 0},  {12.34, 1, 0, 65535, false, 0}, {13.5, 1, 0, 6553.5, true, 135},
        {6553.6, 1, 0, 6553.5, false, 0}, {65535, 1, 0, 6553.5, false, 0}, {65535, 0, 0, 65535, true, 65535},
        {0.29, 2, 0, 100, true, 29},    {-0.1, 3, -0.1, 0, true, -100}, {-1.001, 3, -1, 0, false, 0},
        {1.5, 0, -inf, inf, false, 0},  {2.5, 4, -inf, inf, false, 0},  {7, 0, 0, 0, false, 0},
        {0, 0, 0, 0, true, 0},          {inf, 0, -inf, inf, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, -inf, inf, false, 0},
    };
    for (const auto &c : cases) {
        // The start value of -1 shows that a refused value leaves the output untouched.
        double drive = -1;
        EXPECT_EQ(ServoParamAddress::driveValue(c.value, c.bits, c.minimum, c.maximum, &drive), c.ok)
            << c.value << " bits " << c.bits;
        EXPECT_EQ(drive, c.ok ? c.drive : -1) << c.value << " bits " << c.bits;
    }
}

} // namespace
