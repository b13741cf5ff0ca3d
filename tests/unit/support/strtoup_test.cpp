// In-place case conversion of a given number of bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "strtoup.h"

TEST(StrToUpCaseConversion, ConvertsExactlyLenBytesPastTerminators)
{
    char buf[8] = {'a', 'B', '\0', 'c', 'd', 'e', '1', '\0'};
    strtoupper(buf, 5);
    EXPECT_EQ(0, std::memcmp(buf, "AB\0CDe1", 8));
    strtolower(buf, 7);
    EXPECT_EQ(0, std::memcmp(buf, "ab\0cde1", 8));
}

TEST(StrToUpCaseConversion, LeavesNonLettersAndHighBytesAlone)
{
    char buf[] = "x-9_\xe9z";
    strtoupper(buf, static_cast<int32_t>(sizeof buf - 1));
    EXPECT_STREQ(buf, "X-9_\xe9Z");
}
