// UIDs of converted objects: the UID root file, the identity of a conversion, the forms of the
// three UIDs, their length limit and their uniqueness.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "convert.h"
#include "relhelp.h"

namespace {

using convert::g_baseuid;

// Points the finder at a UID root file, puts series, acquisition and image numbers into the open
// object, and compares the UIDs built from them with exact texts. Each test sets g_baseuid before
// it asks for a UID, because the root is looked up through the finder unless the caller passes a
// prefix. Numbers stored in the object stay there for later UIDs of the same test. Errors collect
// in one log per test, so a check of complaints() covers all calls made up to then.
class Genuid : public convert::Rules {
protected:
    std::string uid(int level, const char *stamp)
    {
        char out[GENUID_SIZE];
        std::memset(out, '#', sizeof out);
        // The buffer's content is appended on failure, so an expected "failed:" with nothing after
        // it also proves that genUID left an empty string and not the '#' fill.
        if (genUID(&app, io.O, level, out, stamp) != 0)
            return "failed:" + std::string(out);
        return out;
    }
    void number(uint16_t element, const char *value)
    {
        // A second call for the same element replaces its value, which lets a test step through
        // several numbers on one object.
        ASSERT_EQ(i2d_add_text(&app, io.O, 0x0020, element, value, nullptr), 0);
    }
};

// One root file and its outcome: either a root and no error, or a null root and one logged error.
struct RootRow {
    const char *name;
    std::optional<std::string> content;  // nullopt: no file
    const char *root;                    // null: no root
    std::string error;                   // the logged error, "" for none; "%s" is the file's path
};

class GenuidRoots : public Genuid, public ::testing::WithParamInterface<RootRow> {};

TEST_P(GenuidRoots, AreReadFromTheFirstLineThatIsNoComment)
{
    const RootRow &r = GetParam();
    // SetUp has already written a valid base.uid into the directory. A row without content leaves
    // that file in place and only makes the finder return an empty path.
    g_baseuid = r.content ? dir.file("base.uid", *r.content) : "";
    // Starts with text so that a failed read is seen to clear the buffer.
    char root[GENUID_SIZE] = "junk";
    EXPECT_EQ(read_uid_root(&app, root), r.root ? 0 : -1);
    EXPECT_STREQ(root, r.root ? r.root : "");
    std::vector<std::string> errors;
    if (!r.error.empty()) {
        std::string e = "Error: " + r.error;
        // The temporary directory is known only at run time, so the path is filled in here.
        size_t at = e.find("%s");
        if (at != std::string::npos)
            e.replace(at, 2, dir.name("base.uid"));
        errors.push_back(e);
    }
    EXPECT_EQ(complaints(), errors);
}

// The longest root accepted. A row keeps a pointer into this string, so it must outlive the tests.
const std::string k64(64, '1');

// One trailing dot is removed before the check, so "1.2.." is reported as "1.2.". A line that is
// far too long is quoted by its first 66 characters and "...". The NulByte row gives its length of
// 7 explicitly, since a plain C string would end at the NUL and leave the valid root "1.2".
INSTANTIATE_TEST_SUITE_P(
    Genuid, GenuidRoots,
    ::testing::Values(
        RootRow{"OneTrailingDotRemoved", "1.2.3.4.\n", "1.2.3.4", ""},
        RootRow{"NoNewline", "1.2.3.4", "1.2.3.4", ""},
        RootRow{"CommentsAndBlankLinesSkipped", "# root of\n\n   \t\n  # the site\n  1.2.840.99  \r\n2.2\n",
                "1.2.840.99", ""},
        RootRow{"LongCommentSkippedWhole", "#" + std::string(5000, 'c') + "\n1.2.5\n", "1.2.5", ""},
        RootRow{"ZeroComponent", "1.0.3\n", "1.0.3", ""},
        RootRow{"SixtyFourCharacters", k64 + "\n", k64.c_str(), ""},
        RootRow{"SixtyFiveCharacters", k64 + "1\n", nullptr,
                "UID root file %s: \"" + k64 + "1\" is not a valid UID root"},
        RootRow{"FarTooLong", std::string(5000, '1') + "\n", nullptr,
                "UID root file %s: \"" + k64 + "11...\" is not a valid UID root"},
        RootRow{"Missing", std::nullopt, nullptr,
                "The UID root file \"base.uid\" was not found by the finder of the application record."},
        RootRow{"Empty", "", nullptr, "UID root file %s holds no UID root"},
        RootRow{"OnlyComments", "# 1.2.3\n   \n#\n", nullptr, "UID root file %s holds no UID root"},
        RootRow{"LeadingZero", "1.02.3\n", nullptr, "UID root file %s: \"1.02.3\" is not a valid UID root"},
        RootRow{"EmptyComponent", "1..2\n", nullptr, "UID root file %s: \"1..2\" is not a valid UID root"},
        RootRow{"Letters", "1.2.a\n", nullptr, "UID root file %s: \"1.2.a\" is not a valid UID root"},
        RootRow{"InnerBlank", "1.2 .3\n", nullptr, "UID root file %s: \"1.2 .3\" is not a valid UID root"},
        RootRow{"LeadingDot", ".1.2\n", nullptr, "UID root file %s: \".1.2\" is not a valid UID root"},
        RootRow{"TwoTrailingDots", "1.2..\n", nullptr, "UID root file %s: \"1.2.\" is not a valid UID root"},
        RootRow{"NulByte", std::string("1.2\0.3\n", 7), nullptr,
                "UID root file %s: \"1.2\" is not a valid UID root"},
        // The file's bytes never reach the terminal raw: control bytes and bytes above 0x7E as \xNN.
        RootRow{"ControlBytes", "1.2\x1b[31m.3\a\xff\n", nullptr,
                "UID root file %s: \"1.2\\x1B[31m.3\\x07\\xFF\" is not a valid UID root"}),
    [](const ::testing::TestParamInfo<RootRow> &info) { return std::string(info.param.name); });

// The forms of the converter's UIDs, with a stamp of the time alone and with the unique number.
TEST_F(Genuid, LevelsAddSeriesAcquisitionAndImageNumbers)
{
    g_baseuid = dir.file("base.uid", "1.2.3.4.\n");
    EXPECT_EQ(uid(1, "20020808141604"), "1.2.3.4.20020808141604");
    // The object holds no series or acquisition number yet, and each counts as 1. The levels act
    // as bits: 2 adds these two numbers and 4 the image number, while the stamp goes in at any
    // level.
    EXPECT_EQ(uid(3, "20020808141604"), "1.2.3.4.20020808141604.1.1");
    EXPECT_EQ(uid(7, "20020808141604"), "1.2.3.4.20020808141604.1.1.1");
    number(0x0011, "");
    number(0x0013, "7");
    EXPECT_EQ(uid(7, "20020808141604"), "1.2.3.4.20020808141604.1.1.7");
    EXPECT_EQ(uid(7, "20020808141604.98765"), "1.2.3.4.20020808141604.98765.1.1.7");
    // An empty or null stamp is left out together with its dot.
    EXPECT_EQ(uid(1, ""), "1.2.3.4");
    EXPECT_EQ(uid(1, nullptr), "1.2.3.4");
    // The leading blank is skipped and the number ends at the next one, so this counts as 12.
    number(0x0011, " 12 3");
    number(0x0012, "4");
    EXPECT_EQ(uid(3, "20020808141604"), "1.2.3.4.20020808141604.12.4");
    EXPECT_TRUE(complaints().empty());
}

// Only a number in canonical form goes into a UID; anything else counts as 1.
TEST_F(Genuid, ImageNumbersThatAreNoUIDComponentCountAsOne)
{
    g_baseuid = dir.file("base.uid", "1.2\n");
    struct {
        const char *value, *part;
    } rows[] = {{"12", "12"}, {" 12 ", "12"}, {"0", "0"}, {"007", "1"}, {"-5", "1"},
                {"+5", "1"},  {"1.5", "1"},   {"x", "1"}, {"", "1"},     {"2147483647", "2147483647"}};
    for (const auto &r : rows) {
        number(0x0013, r.value);
        // Level 4 without 2 puts the image number directly after the stamp.
        EXPECT_EQ(uid(4, "20020808141604"), std::string("1.2.20020808141604.") + r.part) << r.value;
    }
}

// The unique number is cut as far as the UID needs, never the time, the root or the numbers; a
// root that leaves it fewer than six digits is an error.
TEST_F(Genuid, UniqueNumberIsCutToFitAndNothingElse)
{
    // The roots are 31 and 36 characters long. With 31, the dots and the 14 time digits bring the
    // length to 47, which leaves 17 digits of the unique number for the study, 13 after ".1.1" and
    // 8 after ".1.1.1234". With 36, the last UID has a suffix of 15 characters and no room at all,
    // so it fails.
    const std::string r31 = "1.2.826.0.1.3680043.9.12345.678", r36 = r31 + ".9012";
    struct {
        std::string root;
        const char *image;
        std::string study, series, sop;
    } rows[] = {
        {r31, "1234", r31 + ".20240101120000.12345678901234567", r31 + ".20240101120000.1234567890123.1.1",
         r31 + ".20240101120000.12345678.1.1.1234"},
        {r36, "2147483647", r36 + ".20240101120000.123456789012", r36 + ".20240101120000.12345678.1.1", "failed:"},
    };
    for (const auto &r : rows) {
        g_baseuid = dir.file("base.uid", r.root + "\n");
        number(0x0013, r.image);
        const char *stamp = "20240101120000.1234567890123456789";
        EXPECT_EQ(uid(1, stamp), r.study);
        EXPECT_EQ(uid(3, stamp), r.series);
        EXPECT_EQ(uid(7, stamp), r.sop);
    }
    // The study and series UIDs of the longer root still fit, so just one error is logged.
    EXPECT_EQ(complaints(), std::vector<std::string>{"Error: UID root " + r36 +
                                                     " leaves no room in a UID of 64 characters for a unique number "
                                                     "of 6 digits"});
}

TEST_F(Genuid, StampThatIsNoTimeAndNumberIsAnError)
{
    g_baseuid = dir.file("base.uid", "1.2\n");
    // A stamp is digits, optionally followed by one dot and a number without a leading zero. These
    // break that by a letter, an empty number, a second dot, a missing time and a leading zero.
    for (const char *stamp : {"2002x", "20020808141604.", "20020808141604.12.3", ".5", "20020808141604.0123"})
        EXPECT_EQ(uid(1, stamp), "failed:") << stamp;
}

// Two conversions in the same second get different UIDs: the stamp carries a random number.
TEST_F(Genuid, ConversionsInOneSecondGetDifferentUIDs)
{
    g_baseuid = dir.file("base.uid", "1.2.3\n");
    std::set<std::string> stamps, uids;
    time_t before = time(nullptr);
    for (int i = 0; i < 50; i++) {
        char stamp[GENUID_STAMPSIZE];
        EXPECT_EQ(gen_stamp(&app, io.O, stamp), 0);
        // The random number has 19 digits and does not start with 0, as a UID component may not.
        EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{14}\\.[1-9][0-9]{18}"))) << stamp;
        stamps.insert(std::string(stamp, 14));
        // With this short root the UID has 40 characters, so the random number goes in uncut.
        uids.insert(uid(1, stamp));
    }
    time_t after = time(nullptr);
    EXPECT_EQ(uids.size(), 50u);
    // Bounds the distinct times by the seconds that passed, so the 50 different UIDs cannot come
    // from the clock alone.
    EXPECT_LE(stamps.size(), static_cast<size_t>(after - before + 1));  // the same second, mostly
    char now[16];
    struct tm lt {};
    localtime_r(&before, &lt);
    strftime(now, sizeof now, "%Y%m%d%H%M%S", &lt);
    // Both texts are 14 digits of local time, so string order is time order and the set's first
    // entry is the earliest stamp.
    EXPECT_GE(*stamps.begin(), std::string(now));
}

TEST_F(Genuid, PartsGivenByTheCaller)
{
    g_baseuid = "";  // a prefix given: the file is not read
    char out[GENUID_SIZE];
    EXPECT_EQ(genUID2(&app, io.O, 7, out, "20020808141604", "1.2.3.", "5", "9", "8", "7"), 0);
    EXPECT_STREQ(out, "1.2.3.20020808141604.5.9.8.7");
    EXPECT_EQ(genUID2(&app, io.O, 1, out, "20020808141604.44", "1.2.3", "5", nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "1.2.3.20020808141604.44.5");
    // Level 6 takes no study part. The null series counts as 1, and the null image number is taken
    // from the object, here 6.
    number(0x0013, "6");
    EXPECT_EQ(genUID2(&app, io.O, 6, out, "", "1.2.3", nullptr, nullptr, "3", nullptr), 0);
    EXPECT_STREQ(out, "1.2.3.1.3.6");
    EXPECT_EQ(genUID2(&app, io.O, 1, out, "", "1.2.03", nullptr, nullptr, nullptr, nullptr), -1);
    // A bad part from the caller is an error, unlike a bad number in the object, which counts as
    // 1.
    EXPECT_EQ(genUID2(&app, io.O, 4, out, "", "1.2.3", nullptr, nullptr, nullptr, "7a"), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(genUID2(&app, io.O, 1, out, "", "1.2\x1b[2J", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(genUID2(&app, io.O, 4, out, "", "1.2.3", nullptr, nullptr, nullptr, "7\a"), -1);
    // A null prefix falls back to the root file, which the finder does not find here.
    EXPECT_EQ(genUID2(&app, io.O, 1, out, "", nullptr, nullptr, nullptr, nullptr, nullptr), -1);  // no file
    EXPECT_EQ(complaints(), (std::vector<std::string>{
                                "Error: \"1.2.03\" is not a valid UID root",
                                "Error: Cannot make a UID: \"7a\" is not made of UID components",
                                "Error: \"1.2\\x1B[2J\" is not a valid UID root",
                                "Error: Cannot make a UID: \"7\\x07\" is not made of UID components",
                                "Error: The UID root file \"base.uid\" was not found by the finder of the "
                                "application record."}));
}

// The root that the toolkit ships is valid and leaves every UID room for a unique number.
TEST_F(Genuid, ShippedRootLeavesRoomForEveryUID)
{
    g_baseuid = convert::kProjectDefs + "/base.uid";
    char root[GENUID_SIZE];
    ASSERT_EQ(read_uid_root(&app, root), 0);
    EXPECT_EQ(std::string(root).rfind("2.25.", 0), 0u) << root;
    // The largest 32-bit image number gives the longest suffix, the worst case for the room left.
    number(0x0013, "2147483647");
    char stamp[GENUID_STAMPSIZE];
    gen_stamp(&app, io.O, stamp);
    std::string sop = uid(7, stamp);
    ASSERT_NE(sop.rfind("failed", 0), 0u);
    // Takes off the root and its dot, the 14 time digits with their dot, and the suffix; the rest
    // is the length of the unique number. Twelve digits remain as long as the root has at most 21
    // characters: 64 - 21 - 1 - 15 - 15 = 12.
    size_t unique = sop.size() - std::strlen(root) - 1 - 15 - std::strlen(".1.1.2147483647");
    EXPECT_GE(unique, 12u) << sop;
}

}  // namespace
