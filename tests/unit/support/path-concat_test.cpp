// Joining a directory and a name with one slash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "path-concat.h"

// Runs path_concat over a table of directory and base pairs, checking the joined string and the
// reported position of base within it, then checks that a null directory or base gives null.
struct JoinCase {
    const char *name;
    const char *dir;
    const char *base;
    const char *expected;
    friend std::ostream &operator<<(std::ostream &os, const JoinCase &c) { return os << c.name; }
};

class PathConcat : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PathConcat, OneSlashAtTheJoint)
{
    const JoinCase &c = GetParam();
    char *base_at = nullptr;
    char *r = path_concat(c.dir, c.base, &base_at);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected);
    // base_in_result points at the copy of base, which ends the result.
    ASSERT_NE(base_at, nullptr);
    EXPECT_STREQ(base_at, c.base);
    // The offset counts back from the end, so a leading slash of base belongs to it: "dir" and
    // "/x.dcm" give 9 - 6 = 3, while an empty base gives 4 - 0 = 4, the terminator.
    EXPECT_EQ(base_at, r + (std::string(r).size() - std::string(c.base).size()));
    // The position is optional: passing null for it must not change the joined string.
    char *again = path_concat(c.dir, c.base, nullptr);
    EXPECT_STREQ(again, r);
    // Each call returns its own heap string, which the caller frees.
    std::free(again);
    std::free(r);
}

INSTANTIATE_TEST_SUITE_P(Joints, PathConcat,
    ::testing::Values(
        JoinCase{"neither", "dir", "x.dcm", "dir/x.dcm"},
        JoinCase{"dir_slash", "dir/", "x.dcm", "dir/x.dcm"},
        JoinCase{"base_slash", "dir", "/x.dcm", "dir/x.dcm"},
        JoinCase{"both_slashes", "dir/", "/x.dcm", "dir/x.dcm"},
        JoinCase{"root_dir", "/", "x.dcm", "/x.dcm"},
        JoinCase{"root_dir_base_slash", "/", "/x.dcm", "/x.dcm"},
        JoinCase{"empty_dir_stays_relative", "", "x.dcm", "x.dcm"},
        JoinCase{"empty_base", "dir", "", "dir/"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PathConcatNull, NullArgumentsGiveNull)
{
    EXPECT_EQ(path_concat(nullptr, "x", nullptr), nullptr);
    EXPECT_EQ(path_concat("d", nullptr, nullptr), nullptr);
}
