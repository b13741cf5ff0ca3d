// Interfile dates and times as DA and TM: formatted from the numbers read, checked against the
// calendar and the clock, never anything but digits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dtconv.h"

namespace {

// Runs a table of texts through the date or time converter, picked by each row's flag. The
// converter writes into a buffer filled with '#', and the test compares the return code, the
// digits and the bytes behind them. A null expectation means the call must return -1 and leave the
// buffer as it was.
struct DtRow {
    bool date;         // DateFormat_to_DA, else TimeFormat_to_TM
    const char *from;
    const char *to;    // null: invalid
};

class DtconvValues : public ::testing::TestWithParam<DtRow> {};

TEST_P(DtconvValues, AreFormattedFromTheirNumbers)
{
    const DtRow &r = GetParam();
    // A date fills 8 of the 12 bytes and a time 6, so 4 or 6 bytes stay behind as guards.
    const size_t n = r.date ? 8 : 6;
    char to[12];
    // The converters write no terminating NUL: one at to[n] would replace a '#' and fail the last
    // check. This is why the strings below are built with explicit lengths.
    std::memset(to, '#', sizeof to);
    int16_t rc = r.date ? DateFormat_to_DA(r.from, to) : TimeFormat_to_TM(r.from, to);
    EXPECT_EQ(rc, r.to ? 0 : -1);
    EXPECT_EQ(std::string(to, n), r.to ? r.to : std::string(n, '#'));  // untouched when invalid
    EXPECT_EQ(std::string(to + n, sizeof to - n), std::string(sizeof to - n, '#'));  // nothing more written
}

// One-digit parts are padded ("1950:2:28" gives 19500228) and missing seconds become 00. February
// 29 passes in 2000 but not in 1900, and second 60 passes where 61 does not.
INSTANTIATE_TEST_SUITE_P(
    Dtconv, DtconvValues,
    ::testing::Values(
        DtRow{true, "2002:08:15", "20020815"}, DtRow{true, "1950:2:28", "19500228"}, DtRow{true, "2002:8:5", "20020805"},
        DtRow{true, "2000:02:29", "20000229"}, DtRow{true, " 2024:12:31 ", "20241231"},
        DtRow{true, "2024: 1: 9", "20240109"}, DtRow{true, "1950:02:30", nullptr}, DtRow{true, "1900:02:29", nullptr},
        DtRow{true, "2002:13:01", nullptr}, DtRow{true, "2002:00:10", nullptr}, DtRow{true, "2002:04:31", nullptr},
        DtRow{true, "0000:00:00", nullptr}, DtRow{true, "02:08:15", nullptr}, DtRow{true, "20020:08:15", nullptr},
        DtRow{true, "2002:008:15", nullptr}, DtRow{true, "2002:08:15x", nullptr}, DtRow{true, "2002-08-15", nullptr},
        DtRow{true, "2002:08", nullptr}, DtRow{true, "2002:+8:15", nullptr}, DtRow{true, "", nullptr},
        DtRow{true, "today", nullptr}, DtRow{true, nullptr, nullptr},
        DtRow{false, "14:16:04", "141604"}, DtRow{false, " 9:05:00", "090500"}, DtRow{false, "9:05", "090500"},
        DtRow{false, "12:30", "123000"}, DtRow{false, "1:2:3", "010203"}, DtRow{false, "00:00:00", "000000"},
        DtRow{false, "23:59:60", "235960"}, DtRow{false, "24:00:00", nullptr}, DtRow{false, "12:60", nullptr},
        DtRow{false, "12:30:61", nullptr}, DtRow{false, "12", nullptr}, DtRow{false, "12:30:", nullptr},
        DtRow{false, "12:30:00.5", nullptr}, DtRow{false, "123:00", nullptr}, DtRow{false, "-1:00", nullptr},
        DtRow{false, "12.30", nullptr}, DtRow{false, "", nullptr}, DtRow{false, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DtRow> &info) {
        // The index runs on over both kinds and keeps the names unique: the first time row is
        // "time22_valid".
        return std::string(info.param.date ? "date" : "time") + std::to_string(info.index) +
               (info.param.to ? "_valid" : "_invalid");
    });

}  // namespace
