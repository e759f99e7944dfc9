// The UTC calendar time of a seconds count.
#include "time_from_seconds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "case_name.h"

namespace {

// One table row: the count handed to TimeFromSeconds and the calendar fields it must give.
struct TimeCase {
    std::string name;
    std::uint32_t seconds;
    std::uint16_t year, month, day, hour, minute, second;
};

// gtest finds this overload by argument-dependent lookup and prints the row's name instead of its
// raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeFromSecondsTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeFromSecondsTest, FillsEveryField) {
    const TimeCase& c = GetParam();
    // The filler matches no expected value, so a field left unwritten fails its check; with zeros,
    // Epoch would pass with hour, minute and second untouched.
    tTime time{0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEEEEEE};
    streamanalyze::TimeFromSeconds(time, c.seconds);
    EXPECT_EQ(time.usYear, c.year);
    EXPECT_EQ(time.usMonth, c.month);
    EXPECT_EQ(time.usDay, c.day);
    EXPECT_EQ(time.usHour, c.hour);
    EXPECT_EQ(time.usMinute, c.minute);
    EXPECT_EQ(time.usSecond, c.second);
    EXPECT_EQ(time.uiTime, c.seconds);
}

// LastSigned and TopBitOnly are one second apart, 03:14:07 and 03:14:08, so a count taken as
// signed breaks at the second. NoLeapDay2100 lies 31 + 28 = 59 days after 1 January, which is 1
// March only if February has no 29th.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeFromSecondsTest,
    testing::Values(TimeCase{"Epoch", 0, 1970, 1, 1, 0, 0, 0},
                    TimeCase{"OneHour", 3600, 1970, 1, 1, 1, 0, 0},
                    TimeCase{"LastSigned", 0x7FFFFFFFu, 2038, 1, 19, 3, 14, 7},
                    TimeCase{"TopBitOnly", 0x80000000u, 2038, 1, 19, 3, 14, 8},
                    TimeCase{"AllBits", 0xFFFFFFFFu, 2106, 2, 7, 6, 28, 15},
                    TimeCase{"LeapDay2000", 951827696u, 2000, 2, 29, 12, 34, 56},
                    TimeCase{"LeapDay2024End", 1709251199u, 2024, 2, 29, 23, 59, 59},
                    TimeCase{"EndOf1999", 946684799u, 1999, 12, 31, 23, 59, 59},
                    TimeCase{"StartOf2000", 946684800u, 2000, 1, 1, 0, 0, 0},
                    TimeCase{"NoLeapDay2100", 4107542400u, 2100, 3, 1, 0, 0, 0},
                    TimeCase{"EndOf2105", 4291747199u, 2105, 12, 31, 23, 59, 59}),
    fstest::CaseName{});

}  // namespace
