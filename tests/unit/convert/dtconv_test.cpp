// Interfile dates and times as DA and TM: formatted from the numbers read, checked against the
// calendar and the clock, never anything but digits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dtconv.h"

namespace {

struct DateRow {
    const char *from;
    const char *da;  // null: invalid
};

class DtconvDates : public ::testing::TestWithParam<DateRow> {};

TEST_P(DtconvDates, AreFormattedFromTheirNumbers)
{
    const DateRow &r = GetParam();
    char to[12];
    std::memset(to, '#', sizeof to);
    int16_t rc = DateFormat_to_DA(r.from, to);
    if (r.da) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::string(to, 8), r.da);
    } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::string(to, 8), "########");  // untouched
    }
    EXPECT_EQ(std::string(to + 8, 4), "####");  // no terminator, nothing beyond
}

INSTANTIATE_TEST_SUITE_P(
    Dtconv, DtconvDates,
    ::testing::Values(DateRow{"2002:08:15", "20020815"}, DateRow{"1950:2:28", "19500228"},
                      DateRow{"2002:8:5", "20020805"}, DateRow{"2000:02:29", "20000229"},
                      DateRow{" 2024:12:31 ", "20241231"}, DateRow{"2024: 1: 9", "20240109"},
                      DateRow{"1950:02:30", nullptr}, DateRow{"1900:02:29", nullptr}, DateRow{"2002:13:01", nullptr},
                      DateRow{"2002:00:10", nullptr}, DateRow{"2002:04:31", nullptr}, DateRow{"0000:00:00", nullptr},
                      DateRow{"02:08:15", nullptr}, DateRow{"20020:08:15", nullptr}, DateRow{"2002:008:15", nullptr},
                      DateRow{"2002:08:15x", nullptr}, DateRow{"2002-08-15", nullptr}, DateRow{"2002:08", nullptr},
                      DateRow{"2002:+8:15", nullptr}, DateRow{"", nullptr}, DateRow{"today", nullptr}),
    [](const ::testing::TestParamInfo<DateRow> &info) {
        return "row" + std::to_string(info.index) + (info.param.da ? "_valid" : "_invalid");
    });

struct TimeRow {
    const char *from;
    const char *tm;  // null: invalid
};

class DtconvTimes : public ::testing::TestWithParam<TimeRow> {};

TEST_P(DtconvTimes, AreFormattedFromTheirNumbers)
{
    const TimeRow &r = GetParam();
    char to[10];
    std::memset(to, '#', sizeof to);
    int16_t rc = TimeFormat_to_TM(r.from, to);
    if (r.tm) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::string(to, 6), r.tm);
    } else {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::string(to, 6), "######");
    }
    EXPECT_EQ(std::string(to + 6, 4), "####");
}

INSTANTIATE_TEST_SUITE_P(
    Dtconv, DtconvTimes,
    ::testing::Values(TimeRow{"14:16:04", "141604"}, TimeRow{" 9:05:00", "090500"}, TimeRow{"9:05", "090500"},
                      TimeRow{"12:30", "123000"}, TimeRow{"1:2:3", "010203"}, TimeRow{"00:00:00", "000000"},
                      TimeRow{"23:59:60", "235960"}, TimeRow{"24:00:00", nullptr}, TimeRow{"12:60", nullptr},
                      TimeRow{"12:30:61", nullptr}, TimeRow{"12", nullptr}, TimeRow{"12:30:", nullptr},
                      TimeRow{"12:30:00.5", nullptr}, TimeRow{"123:00", nullptr}, TimeRow{"-1:00", nullptr},
                      TimeRow{"12.30", nullptr}, TimeRow{"", nullptr}),
    [](const ::testing::TestParamInfo<TimeRow> &info) {
        return "row" + std::to_string(info.index) + (info.param.tm ? "_valid" : "_invalid");
    });

TEST(Dtconv, NullTextsAreInvalid)
{
    char to[8];
    EXPECT_EQ(DateFormat_to_DA(nullptr, to), -1);
    EXPECT_EQ(TimeFormat_to_TM(nullptr, to), -1);
}

}  // namespace
