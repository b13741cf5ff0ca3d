// Option strings in the dash and the equals style: tables, result codes and the scan state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "opts.h"

namespace {

enum Style { Dash, Equals };

// Both setups give a positive result on success, which is what the tests assert before they use
// the record.
int init(OPTS *po, Style s, const char *letters)
{
    return s == Dash ? initOPTS_L1(po, letters) : initOPTS_L2(po, letters);
}

// "name=value" pairs joined by blanks.
std::string pairs(char **names, char **vals, int n)
{
    std::string out;
    // The blank is put before each pair but the first, and a letter without a value shows as "i=".
    for (int i = 0; i < n; i++)
        out += (i ? " " : "") + std::string(names[i]) + "=" + vals[i];
    return out;
}

} // namespace

struct TableCase {
    const char *name;
    Style style;
    const char *letters;
    const char *input;
    // The number of options stored, or 0 if the string holds none. Of the negative results, -12
    // stands for an unknown letter, -13 for a repeated one and -101 for an empty string in the
    // equals style.
    int result;
    const char *entries;
    friend std::ostream &operator<<(std::ostream &os, const TableCase &c) { return os << c.name; }
};

class OptsTable : public ::testing::TestWithParam<TableCase> {};

// Sets up a record in the wanted style, builds the tables once and checks the result together with
// the state left behind, both after success and after failure.
TEST_P(OptsTable, BuildsNamesAndValues)
{
    const TableCase &c = GetParam();
    OPTS o;
    ASSERT_GT(init(&o, c.style, c.letters), 0);
    char **names = nullptr, **vals = nullptr;
    int r = buildoptstable(&o, c.input, &names, &vals);
    EXPECT_EQ(r, c.result);
    // The pointers handed out are the record's own tables, not copies. They are released by
    // freeOPTS below and must not be used after it or freed by the caller.
    if (r > 0) {
        EXPECT_EQ(o.noptsstored, r);
        EXPECT_EQ(names, o.ppoptname);
        EXPECT_EQ(vals, o.ppoptval);
        EXPECT_EQ(pairs(names, vals, r), c.entries);
    } else {
        EXPECT_EQ(names, nullptr) << "nothing is handed out on failure";
        EXPECT_EQ(o.noptsstored, 0);
    }
    EXPECT_EQ(o.baseptr, nullptr) << "no scan is left in progress";
    EXPECT_EQ(freeOPTS(&o), 0);
    EXPECT_EQ(o.optstructinitialized, 0);
}

// Exactly one separator is skipped between options: in "m=0, f=3" the comma is skipped and the
// blank is then read as a letter, which gives -12. Only the first '=' after a letter is dropped,
// so "f==3" has the value "=3", and in "m0" the value follows the letter directly.
INSTANTIATE_TEST_SUITE_P(EqualsStyle, OptsTable,
    ::testing::Values(
        TableCase{"comma", Equals, "mfci", "m=0,f=3", 2, "m=0 f=3"},
        TableCase{"blank", Equals, "mfci", "m=0 f=3", 2, "m=0 f=3"},
        TableCase{"comma_and_blank_is_unknown_letter", Equals, "mfci", "m=0, f=3", -12, ""},
        TableCase{"repeated_letter", Equals, "mfci", "m=0,m=1", -13, ""},
        TableCase{"unknown_letter", Equals, "mfci", "x=1", -12, ""},
        TableCase{"letters_are_case_sensitive", Equals, "mfci", "M=1", -12, ""},
        TableCase{"trailing_separator_ends_list", Equals, "mfci", "c=9,", 1, "c=9"},
        TableCase{"letter_alone_empty_value", Equals, "mfci", "i", 1, "i="},
        TableCase{"suffix_is_optional", Equals, "mfci", "m0,f=12", 2, "m=0 f=12"},
        TableCase{"value_keeps_later_equals", Equals, "mfci", "f==3", 1, "f==3"},
        TableCase{"empty_string", Equals, "mfci", "", -101, ""},
        TableCase{"leading_separator_is_unknown_letter", Equals, "mfci", ",m=0", -12, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A value ends at white space, and the next option starts at a dash that follows white space. So
// "junk" in "-a:1 junk -b:2" is skipped, while the dash in "x-y" stays in the value. A dash with
// no letter after it ends the list without an error.
INSTANTIATE_TEST_SUITE_P(DashStyle, OptsTable,
    ::testing::Values(
        TableCase{"two_options", Dash, "abc", "-a:1 -b:2", 2, "a=1 b=2"},
        TableCase{"tab_and_many_blanks", Dash, "abc", "-a:1\t  \t-c:x", 2, "a=1 c=x"},
        TableCase{"any_text_before_next_dash", Dash, "abc", "-a:1 junk -b:2", 2, "a=1 b=2"},
        TableCase{"value_with_dash_inside", Dash, "abc", "-a:x-y -b:2", 2, "a=x-y b=2"},
        TableCase{"letter_alone", Dash, "abc", "-a", 1, "a="},
        TableCase{"no_dash_no_option", Dash, "abc", "a:1", 0, ""},
        TableCase{"repeated_letter", Dash, "abc", "-a:1 -a:2", -13, ""},
        TableCase{"unknown_letter", Dash, "abc", "-d:1", -12, ""},
        TableCase{"dash_at_end", Dash, "abc", "-a:1 -", 1, "a=1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OptsStrings, RepetitionAllowedWhenConfigured)
{
    OPTS o;
    // The 1 before the '@' allows a letter to come twice. With the setup of the equals style the
    // same kind of string gives -13.
    ASSERT_GT(initOPTS(&o, "ab", 0, '=', ",", 1, '@'), 0);
    char **names = nullptr, **vals = nullptr;
    EXPECT_EQ(buildoptstable(&o, "a=1,a=2", &names, &vals), 2);
    EXPECT_EQ(pairs(names, vals, 2), "a=1 a=2");
    freeOPTS(&o);
}

TEST(OptsStrings, InitLimitsAndTerminators)
{
    OPTS o;
    std::string letters(100, 'a');
    // Runs through the 94 printable characters from '!' to '~' and then starts again, so the last
    // six repeat '!' to '&'. Repeats in the list of letters are therefore accepted.
    for (int i = 0; i < 100; i++)
        letters[i] = static_cast<char>(' ' + 1 + i % 94);
    // The largest sizes allowed: 100 letters and 10 separators. The zero bytes checked below, at
    // index 100 and 10, show that the arrays have room for the terminator on top of that.
    EXPECT_GT(initOPTS(&o, letters.c_str(), 0, '=', "0123456789", 0, '@'), 0);
    EXPECT_EQ(o.noptchars, 100);
    EXPECT_EQ(o.noptws, 10);
    EXPECT_EQ(o.optchars[100], '\0');
    EXPECT_EQ(o.optws[10], '\0');
    EXPECT_EQ(std::strlen(o.optchars), 100u);
    EXPECT_EQ(std::string(o.optws), "0123456789");
    EXPECT_EQ(o.optfilechar, '@');
    freeOPTS(&o);

    // One separator too many gives -11 and one letter too many gives -12. The scanning functions
    // use the same numbers with other meanings, so a code can be read only together with the
    // function that gave it.
    EXPECT_EQ(initOPTS(&o, "ab", 0, '=', "0123456789A", 0, '@'), -11);
    EXPECT_EQ(initOPTS(&o, (letters + "z").c_str(), 0, '=', ",", 0, '@'), -12);
    EXPECT_EQ(initOPTS(nullptr, "ab", 0, '=', ",", 0, '@'), -1);
}

TEST(OptsStrings, NullAndUninitialisedAreRefused)
{
    OPTS o;
    // A zeroed record counts as not set up and gives -2, whereas a null record gives -1. Without
    // the memset the record would hold random bytes and the check could not be relied on.
    std::memset(&o, 0, sizeof o);
    char c;
    const char *pos = nullptr;
    char buf[8];
    EXPECT_EQ(reinitOPTS(&o), -2);
    EXPECT_EQ(getnextopt(&o, "m=1", &c, &pos), -2);
    EXPECT_EQ(vallen(&o, "1", &pos), -2);
    EXPECT_EQ(copyval(&o, "1", buf, 7, &pos), -2);
    EXPECT_EQ(noptsfound(&o, "m=1"), -2);
    EXPECT_EQ(buildoptstable(&o, "m=1", nullptr, nullptr), -2);
    EXPECT_EQ(freeOPTStable(&o), -2);
    EXPECT_EQ(freeOPTS(&o), -2);
    EXPECT_EQ(reinitOPTS(nullptr), -1);
    EXPECT_EQ(getnextopt(nullptr, "m=1", &c, &pos), -1);
    EXPECT_EQ(vallen(nullptr, "1", &pos), -1);
    EXPECT_EQ(noptsfound(nullptr, "m=1"), -1);
    EXPECT_EQ(buildoptstable(nullptr, "m=1", nullptr, nullptr), -1);
    EXPECT_EQ(freeOPTS(nullptr), -1);
}

TEST(OptsStrings, StepByStepScan)
{
    OPTS o;
    ASSERT_GT(initOPTS_L2(&o, "mfci"), 0);
    const char *s = "m=0,f=3";
    char letter = 0;
    const char *pos = nullptr;
    // The result is the index of the letter in "mfci", so 0 is a success here and only negative
    // numbers mean an end or an error. The position points past the '=' to the value.
    EXPECT_EQ(getnextopt(&o, s, &letter, &pos), 0);
    EXPECT_EQ(letter, 'm');
    EXPECT_EQ(pos, s + 2);
    EXPECT_EQ(o.baseptr, s);
    EXPECT_EQ(o.optstrlength, 7);
    const char *end = nullptr;
    EXPECT_EQ(vallen(&o, pos, &end), 1);
    EXPECT_EQ(end, s + 3);
    // Passing the position from the last call continues the scan: it steps over the value "0" and
    // the comma, finds f at s + 4 and its value at s + 6.
    EXPECT_EQ(getnextopt(&o, pos, &letter, &pos), 1);
    EXPECT_EQ(letter, 'f');
    EXPECT_EQ(o.currentopt, 1);
    EXPECT_EQ(pos, s + 6);
    // Here -11 means that the string has no further option.
    EXPECT_EQ(getnextopt(&o, pos, &letter, &pos), -11);
    EXPECT_EQ(reinitOPTS(&o), 0);
    EXPECT_EQ(o.currentopt, -1);
    EXPECT_EQ(o.optfound, -1);
    // After the reset a new string may start and the marks of letters already seen are gone. The
    // position may be null if the caller does not want it.
    EXPECT_EQ(getnextopt(&o, "f=1", &letter, nullptr), 1) << "marks cleared: f may come again";
    freeOPTS(&o);
}

// Every exit of noptsfound leaves a fresh scan, so the next string is not taken as a continuation.
TEST(OptsStrings, CountingResetsTheScanOnEveryExit)
{
    OPTS o;
    ASSERT_GT(initOPTS_L2(&o, "mfci"), 0);
    // One good string, one with a repeated letter and one with an unknown letter, so that both the
    // normal and the failing exits are taken.
    for (const char *s : {"m=0,f=3", "m=0,m=1", "m=0,x=1"}) {
        SCOPED_TRACE(s);
        // The count does not matter here; only the state that the call leaves behind is checked.
        noptsfound(&o, s);
        EXPECT_EQ(o.baseptr, nullptr);
        EXPECT_EQ(o.currentopt, -1);
        const char *t = "f=7";
        const char *pos = nullptr;
        char letter = 0;
        EXPECT_EQ(getnextopt(&o, t, &letter, &pos), 1);
        EXPECT_EQ(pos, t + 2);
        reinitOPTS(&o);
    }
    EXPECT_EQ(noptsfound(&o, "m=0,f=3,c=1"), 3);
    EXPECT_EQ(noptsfound(&o, "m=0,m=1"), -13);
    EXPECT_EQ(noptsfound(&o, "m=0;f"), 1) << "';' is part of the value";
    freeOPTS(&o);
}

TEST(OptsStrings, CopyValueRespectsTheLimit)
{
    OPTS o;
    ASSERT_GT(initOPTS_L1(&o, "ab"), 0);
    const char *v = "hello -b:x";
    char buf[16];
    const char *stop = nullptr;
    // The limit does not include the terminator, so 15 fits a buffer of 16. The value ends at the
    // blank before "-b", after 5 characters.
    EXPECT_EQ(copyval(&o, v, buf, 15, &stop), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(stop, v + 5);
    // The limit cuts the value, and the stop position then lies inside it, at the first character
    // that was not copied.
    EXPECT_EQ(copyval(&o, v, buf, 3, &stop), 3);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(stop, v + 3);
    freeOPTS(&o);
}

TEST(OptsStrings, FailedBuildKeepsEarlierTablesAndRebuildReplacesThem)
{
    OPTS o;
    ASSERT_GT(initOPTS_L2(&o, "mfci"), 0);
    char **names = nullptr, **vals = nullptr;
    ASSERT_EQ(buildoptstable(&o, "m=1,f=2,c=3", &names, &vals), 3);
    // The tables must be replaced only after the whole string has been read without error. The two
    // nulls show that a caller need not ask for the pointers.
    EXPECT_EQ(buildoptstable(&o, "m=1,m=2", nullptr, nullptr), -13);
    EXPECT_EQ(o.noptsstored, 3);
    EXPECT_EQ(pairs(o.ppoptname, o.ppoptval, 3), "m=1 f=2 c=3");
    // A success releases the earlier tables, so names and vals have to be taken again, as this
    // call does.
    ASSERT_EQ(buildoptstable(&o, "i=long c", &names, &vals), 2);
    EXPECT_EQ(pairs(names, vals, 2), "i=long c=");
    freeOPTS(&o);
    EXPECT_EQ(o.ppoptname, nullptr);
    EXPECT_EQ(o.noptsstored, 0);
}

struct TabbedCase {
    const char *name;
    int n;
    const char *equal;
    const char *sep;
    const char *expected;  // null: no text
    friend std::ostream &operator<<(std::ostream &os, const TabbedCase &c) { return os << c.name; }
};

class OptsTabbed : public ::testing::TestWithParam<TabbedCase> {};

TEST_P(OptsTabbed, JoinsPairs)
{
    const TabbedCase &c = GetParam();
    // Writable arrays, because the function takes lists of char pointers that are not const.
    char m[] = "m", f[] = "f", v0[] = "0", v3[] = "3";
    char *names[] = {m, f};
    char *vals[] = {v0, v3};
    char *s = gettabbedoptsstr(names, vals, c.n, c.equal, c.sep);
    if (c.expected == nullptr) {
        EXPECT_EQ(s, nullptr);
    } else {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.expected);
    }
    // The caller owns the text. In the case with no pairs the pointer is null, and free accepts
    // that.
    std::free(s);
}

// A null for the equal sign or the separator selects "=" and a tab. The separator stands only
// between pairs, so one pair has none, and zero pairs give null instead of an empty text.
INSTANTIATE_TEST_SUITE_P(Joins, OptsTabbed,
    ::testing::Values(TabbedCase{"defaults", 2, nullptr, nullptr, "m=0\tf=3"},
                      TabbedCase{"custom", 2, ":", ",", "m:0,f:3"},
                      TabbedCase{"one_pair_no_separator", 1, nullptr, nullptr, "m=0"},
                      TabbedCase{"none", 0, nullptr, nullptr, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });
