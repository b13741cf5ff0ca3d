// Byte-order reversal of one value.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "swapbyte.h"

// Each row is swapped twice in place on a copy of its input: the first call must give the expected
// bytes, the second must restore the input.
struct SwapCase {
    const char *name;
    std::string in;
    int16_t n;
    std::string out;
    // Lets GoogleTest print a failing row by its name.
    friend std::ostream &operator<<(std::ostream &os, const SwapCase &c) { return os << c.name; }
};

class SwapBytes : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwapBytes, ReversesExactlyNBytes)
{
    const SwapCase &c = GetParam();
    std::string buf = c.in;
    swapbytes(buf.data(), c.n);
    EXPECT_EQ(buf, c.out);
    swapbytes(buf.data(), c.n);
    EXPECT_EQ(buf, c.in) << "swapping twice must give the original";
}

INSTANTIATE_TEST_SUITE_P(Units, SwapBytes,
    ::testing::Values(
        SwapCase{"one_byte_unchanged", "\x01\x02", 1, "\x01\x02"},
        SwapCase{"zero_unchanged", "\x01\x02", 0, "\x01\x02"},
        SwapCase{"negative_unchanged", "\x01\x02", -4, "\x01\x02"},
        SwapCase{"two", "\x01\x02\x03", 2, "\x02\x01\x03"},
        SwapCase{"four", "\x01\x02\x03\x04", 4, "\x04\x03\x02\x01"},
        SwapCase{"eight", "12345678x", 8, "87654321x"}),
    [](const auto &info) { return std::string(info.param.name); });
