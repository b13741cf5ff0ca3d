// In-place case conversion of a given number of bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "strtoup.h"

// Checks byte conversions on fixed data: the two case functions edit a buffer in place, bounded by
// their length argument alone, while shownchar maps a single byte to its displayed form.
TEST(StrToUpCaseConversion, ConvertsExactlyLenBytesPastTerminators)
{
    char buf[8] = {'a', 'B', '\0', 'c', 'd', 'e', '1', '\0'};
    strtoupper(buf, 5);
    // Comparing all 8 bytes looks past the zero at index 2, where a string comparison would end.
    // Length 5 reaches index 4, so d is raised and e stays.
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

struct ShownCase {
    unsigned char c;
    char plain;      // shown with keep_newlines 0
    char kept;       // shown with keep_newlines 1
};

TEST(StrToUpShownChar, ControlCharactersBecomeBlanksOrDots)
{
    // Only the newline row depends on the flag; 0x9F still gives a dot, 0xA0 is kept.
    const ShownCase cases[] = {
        {0x00, '.', '.'},  {0x07, '.', '.'},  {'\t', ' ', ' '},  {'\n', ' ', '\n'}, {'\v', ' ', ' '},
        {'\f', ' ', ' '},  {'\r', ' ', ' '},  {0x1B, '.', '.'},  {0x1F, '.', '.'},  {' ', ' ', ' '},
        {'A', 'A', 'A'},   {'~', '~', '~'},   {0x7F, '.', '.'},  {0x80, '.', '.'},  {0x9B, '.', '.'},
        {0x9F, '.', '.'},  {0xA0, '\xA0', '\xA0'}, {0xE9, '\xE9', '\xE9'}, {0xFF, '\xFF', '\xFF'},
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(shownchar(c.c, 0), c.plain);
        EXPECT_EQ(shownchar(c.c, 1), c.kept);
    }
}
