// Helpers of the conversion rules: checked numbers without wrap-around, milliseconds rounded,
// bounded Interfile values, texts cut to their VR's limit, the tag in a rule's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "convert.h"
#include "relhelp.h"

namespace {

using convert::kHead;

struct IntRow {
    const char *text;
    int64_t min, max;
    int16_t result;
    int64_t value;
};

class RelhelpIntegers : public ::testing::TestWithParam<IntRow> {};

TEST_P(RelhelpIntegers, AreReadWithinTheirRange)
{
    const IntRow &r = GetParam();
    int64_t v = -777;
    EXPECT_EQ(i2d_parse_int(r.text, r.min, r.max, &v), r.result);
    EXPECT_EQ(v, r.result == I2D_NUMBER ? r.value : -777);
}

INSTANTIATE_TEST_SUITE_P(
    Relhelp, RelhelpIntegers,
    ::testing::Values(IntRow{"7", INT16_MIN, INT16_MAX, I2D_NUMBER, 7},
                      IntRow{"007", INT16_MIN, INT16_MAX, I2D_NUMBER, 7},
                      IntRow{" -3", INT16_MIN, INT16_MAX, I2D_NUMBER, -3},
                      IntRow{"+4", INT16_MIN, INT16_MAX, I2D_NUMBER, 4},
                      IntRow{"12abc", INT16_MIN, INT16_MAX, I2D_NUMBER, 12},  // as "%hd" reads it
                      IntRow{"7.9", INT16_MIN, INT16_MAX, I2D_NUMBER, 7},
                      IntRow{"32767", INT16_MIN, INT16_MAX, I2D_NUMBER, 32767},
                      IntRow{"32768", INT16_MIN, INT16_MAX, I2D_BAD_NUMBER, 0},  // "%hd" would give -32768
                      IntRow{"65536", 0, UINT16_MAX, I2D_BAD_NUMBER, 0},          // "%hu" would give 0
                      IntRow{"-1", 0, UINT16_MAX, I2D_BAD_NUMBER, 0},
                      IntRow{"-9223372036854775808", INT64_MIN, INT64_MAX, I2D_NUMBER, INT64_MIN},
                      IntRow{"9223372036854775808", INT64_MIN, INT64_MAX, I2D_BAD_NUMBER, 0},
                      IntRow{"99999999999999999999999", INT64_MIN, INT64_MAX, I2D_BAD_NUMBER, 0},
                      IntRow{"abc", INT16_MIN, INT16_MAX, I2D_BAD_NUMBER, 0},
                      IntRow{"-", INT16_MIN, INT16_MAX, I2D_BAD_NUMBER, 0},
                      IntRow{"", INT16_MIN, INT16_MAX, I2D_NO_VALUE, 0},
                      IntRow{"  ", INT16_MIN, INT16_MAX, I2D_NO_VALUE, 0}),
    [](const ::testing::TestParamInfo<IntRow> &info) { return "row" + std::to_string(info.index); });

struct DecimalRow {
    const char *text;
    int16_t result;
    double value;
    int64_t ms;  // milliseconds of the text read as seconds, when it is a number within IS
};

class RelhelpDecimals : public ::testing::TestWithParam<DecimalRow> {};

TEST_P(RelhelpDecimals, AreReadAndRoundedToMilliseconds)
{
    const DecimalRow &r = GetParam();
    double v = -7.0;
    EXPECT_EQ(i2d_parse_decimal(r.text, &v), r.result);
    if (r.result == I2D_NUMBER) {
        EXPECT_DOUBLE_EQ(v, r.value);
    }
    int64_t ms = -7;
    int16_t m = i2d_milliseconds(r.text, &ms);
    if (r.result == I2D_NUMBER && r.ms != INT64_MIN) {
        EXPECT_EQ(m, I2D_NUMBER);
        EXPECT_EQ(ms, r.ms);
    } else {
        EXPECT_EQ(m, r.result == I2D_NO_VALUE ? I2D_NO_VALUE : I2D_BAD_NUMBER);
        EXPECT_EQ(ms, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Relhelp, RelhelpDecimals,
    ::testing::Values(DecimalRow{"12.5", I2D_NUMBER, 12.5, 12500}, DecimalRow{"0.7", I2D_NUMBER, 0.7, 700},
                      DecimalRow{"2.3", I2D_NUMBER, 2.3, 2300}, DecimalRow{"-0.5", I2D_NUMBER, -0.5, -500},
                      DecimalRow{"0.0015", I2D_NUMBER, 0.0015, 2}, DecimalRow{"20", I2D_NUMBER, 20.0, 20000},
                      DecimalRow{"+1.270000e+02", I2D_NUMBER, 127.0, 127000}, DecimalRow{".5", I2D_NUMBER, 0.5, 500},
                      DecimalRow{"3.5 sec", I2D_NUMBER, 3.5, 3500}, DecimalRow{"1e", I2D_NUMBER, 1.0, 1000},
                      DecimalRow{"2147483.647", I2D_NUMBER, 2147483.647, 2147483647},
                      DecimalRow{"2147483.648", I2D_NUMBER, 2147483.648, INT64_MIN},  // beyond IS
                      DecimalRow{"1e400", I2D_BAD_NUMBER, 0, 0}, DecimalRow{"inf", I2D_BAD_NUMBER, 0, 0},
                      DecimalRow{"nan", I2D_BAD_NUMBER, 0, 0}, DecimalRow{"0x10", I2D_NUMBER, 0.0, 0},
                      DecimalRow{"-", I2D_BAD_NUMBER, 0, 0}, DecimalRow{".", I2D_BAD_NUMBER, 0, 0},
                      DecimalRow{"seconds", I2D_BAD_NUMBER, 0, 0}, DecimalRow{" ", I2D_NO_VALUE, 0, 0}),
    [](const ::testing::TestParamInfo<DecimalRow> &info) { return "row" + std::to_string(info.index); });

class Relhelp : public convert::Rules {};

// Values reach the rules whole up to 255 characters; a longer one is cut, and the log says so.
TEST_F(Relhelp, ValuesAreBoundedTo255Characters)
{
    header(std::string(kHead) + "patient name := " + std::string(300, 'p') + "\nstudy ID := s\n");
    char value[I2D_VALUESIZE];
    value[I2D_VALUESIZE - 1] = 'x';
    EXPECT_EQ(i2d_value(&app, I, "patient name", 0, value), 1);
    EXPECT_EQ(std::string(value), std::string(255, 'p'));
    EXPECT_EQ(i2d_value(&app, I, "study ID", 1, value), 1);
    EXPECT_STREQ(value, "s");
    EXPECT_EQ(i2d_value(&app, I, "patient ID", 0, value), 0);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(i2d_value(&app, I, "no such key", 0, value), 0);
    EXPECT_EQ(complaints(),
              std::vector<std::string>{"Warning: Value of Interfile key \"patient name\" cut from 300 to 255 characters"});
}

TEST_F(Relhelp, NumbersOfKeysWarnNamingTheKey)
{
    header(std::string(kHead) + "image number := x7\ntotal number of images := 70000\nstudy ID := 2.5\n");
    int64_t n = 0;
    double d = 0;
    EXPECT_EQ(i2d_int_value(&app, I, "image number", 0, INT16_MIN, INT16_MAX, &n), I2D_BAD_NUMBER);
    EXPECT_EQ(i2d_int_value(&app, I, "total number of images", 1, 0, UINT16_MAX, &n), I2D_BAD_NUMBER);
    EXPECT_EQ(i2d_int_value(&app, I, "number of projections", 0, 0, UINT16_MAX, &n), I2D_NO_VALUE);
    EXPECT_EQ(i2d_decimal_value(&app, I, "study ID", 0, &d), I2D_NUMBER);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(i2d_decimal_value(&app, I, "image number", 0, &d), I2D_BAD_NUMBER);
    EXPECT_EQ(complaints(), (std::vector<std::string>{
                                "Warning: Not an integer from -32768 to 32767 in Interfile key \"image number\": \"x7\"",
                                "Warning: Not an integer from 0 to 65535 in Interfile key \"total number of images "
                                "[1]\": \"70000\"",
                                "Warning: Not a number in Interfile key \"image number\": \"x7\""}));
}

// Header values quoted in the warnings of the helpers show every byte outside printable ASCII as
// \xNN: no control byte of a damaged header reaches the log or a terminal.
TEST_F(Relhelp, WarningsShowTheBytesOfValuesEscaped)
{
    header(std::string(kHead) + "image number := N\xba 7\nstudy date := 2024:03:1\xb5\n");
    int64_t n = 0;
    EXPECT_EQ(i2d_int_value(&app, I, "image number", 0, INT16_MIN, INT16_MAX, &n), I2D_BAD_NUMBER);
    EXPECT_EQ(i2d_add_date(&app, io.O, I, 0x0008, 0x0020, "study date", 1), 0);
    EXPECT_EQ(complaints(),
              (std::vector<std::string>{
                  "Warning: Not an integer from -32768 to 32767 in Interfile key \"image number\": \"N\\xBA 7\"",
                  "Warning: Study Date (0008,0020) left empty: \"2024:03:1\\xB5\" of Interfile key \"study date\" is "
                  "not a valid date"}));
}

// Numbers of the header that the rules would read only in part: one that places or sizes the
// pixel data stops the conversion naming key and line ("1e3" was read as 1, the frames taken from
// the wrong bytes); any other numeric key is warned about once, naming its first line, and read
// as before.
struct NumberRow {
    const char *name;
    std::string lines;  // after the head of a static study of three frames, from line 5
    int16_t result;
    std::vector<std::string> messages;
};

void PrintTo(const NumberRow &r, std::ostream *os) { *os << r.name; }

class RelhelpNumbers : public convert::Rules, public ::testing::WithParamInterface<NumberRow> {};

TEST_P(RelhelpNumbers, AreWholeWhereThePixelsNeedIt)
{
    const NumberRow &r = GetParam();
    header(std::string(kHead) + "!type of data := Static\n!total number of images := 3\n" + r.lines, true);
    EXPECT_EQ(i2d_check_numbers(&app, I), r.result);
    EXPECT_EQ(complaints(), r.messages);
}

const std::string kFrame = "!Static Study (each frame) :=\n!matrix size [1] := 4\n!matrix size [2] := 3\n";

INSTANTIATE_TEST_SUITE_P(
    Relhelp, RelhelpNumbers,
    ::testing::Values(
        NumberRow{"WholeNumbersAndDecimalsPass",
                  "!data offset in bytes := 512\n" + kFrame + "image duration (sec) := 2.5\ntotal counts := +12\n", 0,
                  {}},
        NumberRow{"OffsetInExponentForm", "!data offset in bytes := 1e3\n", -1,
                  {"Error: Interfile key \"data offset in bytes\" on line 5 must be a whole number, not \"1e3\""}},
        NumberRow{"StartingBlockWithAFraction", "!data starting block := 2.5\n", -1,
                  {"Error: Interfile key \"data starting block\" on line 5 must be a whole number, not \"2.5\""}},
        NumberRow{"MatrixSizeOfTheThirdFrame", kFrame + kFrame + "!Static Study (each frame) :=\n!matrix size [1] := 4 px\n",
                  -1, {"Error: Interfile key \"matrix size[1]\" on line 12 must be a whole number, not \"4 px\""}},
        NumberRow{"BytesPerPixelAsDecimal", kFrame + "!number of bytes per pixel := 2.0\n", -1,
                  {"Error: Interfile key \"number of bytes per pixel\" on line 8 must be a whole number, not \"2.0\""}},
        NumberRow{"ImagesPerWindow", "!STATIC STUDY (General) :=\nnumber of images/energy window := three\n", -1,
                  {"Error: Interfile key \"number of images/energy window\" on line 6 must be a whole number, not "
                   "\"three\""}},
        NumberRow{"TotalCountsInExponentForm", kFrame + "total counts := 1.5e6\n", 0,
                  {"Warning: Interfile key \"total counts\" on line 8 is not wholly a number: \"1.5e6\" is read as 1"}},
        NumberRow{"DurationWithItsUnitInEveryFrame",
                  kFrame + "image duration (sec) := 20 s\n" + kFrame + "image duration (sec) := 20 s\n" + kFrame +
                      "image duration (sec) := 20\xb5s\n",
                  0,
                  {"Warning: Interfile key \"image duration (sec)\" on line 8 is not wholly a number: \"20 s\" is read "
                   "as 20 (and 2 more of its values are read in part)"}},
        // No number at all: the header check reports it, not this one.
        NumberRow{"NoNumberInAnotherKey", kFrame + "image duration (sec) := long\n", 0, {}}),
    [](const ::testing::TestParamInfo<NumberRow> &info) { return std::string(info.param.name); });

// Texts are cut per value to their VR's limit and padded to even length; texts of VRs without a
// per-value limit are left whole.
TEST_F(Relhelp, TextsAreCutPerValueAndPadded)
{
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0008, 0x0008, "ORIGINAL\\PRIMARY\\A23456789012345678\\EMISSION", nullptr),
              0);
    EXPECT_EQ(element(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\A234567890123456\\EMISSION");
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0010, 0x4000, std::string(2000, 'c').c_str(), "comment"), 0);  // LT
    EXPECT_EQ(element(0x0010, 0x4000), std::string(2000, 'c'));
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0020, 0x4000, "a\\b", nullptr), 0);  // LT: one value
    EXPECT_EQ(element(0x0020, 0x4000), "a\\b ");
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0008, 0x0060, "", nullptr), 0);
    EXPECT_EQ(element(0x0008, 0x0060), "");
    EXPECT_EQ(i2d_add_us(&app, io.O, 0x0028, 0x0010, 0x0102), 0);
    uint16_t rows = 0x0102;
    EXPECT_EQ(element(0x0028, 0x0010), std::string(reinterpret_cast<const char *>(&rows), 2));
    EXPECT_EQ(i2d_add_is(&app, io.O, 0x0020, 0x0013, -2147483647 - 1), 0);
    EXPECT_EQ(element(0x0020, 0x0013), "-2147483648 ");
    EXPECT_EQ(complaints(), std::vector<std::string>{"Warning: Image Type (0008,0008) cut to 16 characters from 18"});
}

// UTF-8 as RFC 3629 has it: the byte sequences of one character, no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short.
TEST(RelhelpUtf8, TellsValidUtf8FromOtherBytes)
{
    const struct {
        std::string text;
        int16_t valid;
        size_t first;  // bytes of the first character
    } rows[] = {
        {"", 1, 0},
        {"Doe^Jane", 1, 1},
        {"M\xC3\xBCller", 1, 1},
        {"\xC3\xBC", 1, 2},
        {"\xE2\x82\xAC", 1, 3},          // U+20AC
        {"\xF0\x9F\x98\x80", 1, 4},      // U+1F600
        {"\xF4\x8F\xBF\xBF", 1, 4},      // U+10FFFF
        {"M\xFCller", 0, 1},              // Latin-1
        {"\xFC", 0, 0},
        {"\xC3", 0, 0},                   // cut short
        {"\xC3(", 0, 0},
        {"\xC0\xAF", 0, 0},               // overlong "/"
        {"\xE0\x80\xAF", 0, 0},
        {"\xED\xA0\x80", 0, 0},           // U+D800, a surrogate
        {"\xF4\x90\x80\x80", 0, 0},       // U+110000
        {"\xF8\x88\x80\x80\x80", 0, 0},
        {"\xBC", 0, 0},                   // a continuation byte alone
    };
    for (const auto &r : rows) {
        EXPECT_EQ(i2d_utf8(r.text.data(), r.text.size()), r.valid) << ::testing::PrintToString(r.text);
        EXPECT_EQ(i2d_utf8_char(r.text.data(), r.text.size()), r.first) << ::testing::PrintToString(r.text);
    }
}

// A cut keeps the characters of a UTF-8 text whole within the limit in bytes; a text that is not
// UTF-8 is cut at the limit.
TEST_F(Relhelp, CutsKeepUtf8CharactersWhole)
{
    // SH holds 16 bytes: "Tc99m Schr\xC3\xA4g 1" is 15 and the "\xC3\xB6" after it would end at 17.
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0054, 0x0018, "Tc99m Schr\xC3\xA4g 1\xC3\xB6" "2", nullptr), 0);
    EXPECT_EQ(element(0x0054, 0x0018), "Tc99m Schr\xC3\xA4g 1 ");
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0054, 0x0018, "Tc99m Schr\xE4g 1\xF6" "23", nullptr), 0);
    EXPECT_EQ(element(0x0054, 0x0018), "Tc99m Schr\xE4g 1\xF6" "2");
    EXPECT_EQ(complaints(), (std::vector<std::string>{
                                "Warning: Energy Window Name (0054,0018) cut to 16 characters from 18",
                                "Warning: Energy Window Name (0054,0018) cut to 16 characters from 17"}));
}

TEST_F(Relhelp, ReadBackTrimsTheFirstValue)
{
    EXPECT_EQ(i2d_add_text(&app, io.O, 0x0008, 0x0060, " NM", nullptr), 0);
    char text[8];
    EXPECT_EQ(i2d_read_back(io.O, 0x0008, 0x0060, text, sizeof text), 1);
    EXPECT_STREQ(text, "NM");
    EXPECT_EQ(i2d_read_back(io.O, 0x0008, 0x0070, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(i2d_add_uid(&app, io.O, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7"), 0);
    EXPECT_EQ(i2d_read_back(io.O, 0x0008, 0x0016, text, sizeof text), 1);
    EXPECT_STREQ(text, "1.2.840");  // cut to the buffer
}

// I2D_DEFINE_RULE takes the tag of the element a rule adds from the rule's name; a name that does not
// end in its tag as _gggg_eeee in upper-case hexadecimal digits gives none, and does not compile.
TEST(RelhelpRuleNames, GiveTheTagAtTheirEnd)
{
    EXPECT_EQ(i2d_tag_of_name("f_Study_Time_0008_0030"), 0x00080030u);
    EXPECT_EQ(i2d_tag_of_name("f_Series_Description_0008_103E"), 0x0008103Eu);
    EXPECT_EQ(i2d_tag_of_name("f_Table_Height_TOMO_0018_1130"), 0x00181130u);
    EXPECT_EQ(i2d_tag_of_name("f_Pixel_Data_7FE0_0010"), 0x7FE00010u);
    EXPECT_EQ(i2d_tag_of_name("f_Curve_Data_50xx_3000"), UINT32_MAX);  // a repeating group: an empty rule
    EXPECT_EQ(i2d_tag_of_name("f_Series_Description_0008_103e"), UINT32_MAX);
    EXPECT_EQ(i2d_tag_of_name("f_Study_Time_00080030"), UINT32_MAX);
    EXPECT_EQ(i2d_tag_of_name("f_Study_Time_0008_030"), UINT32_MAX);
    EXPECT_EQ(i2d_tag_of_name("0008_0030"), UINT32_MAX);
}

}  // namespace
