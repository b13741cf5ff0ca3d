// Directory scan with a file mask and an extension to skip, and joining a directory with a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>
#include <unistd.h>

#include "dirproc.h"

namespace {

// Owns a fresh directory for one test and removes it with its contents when the object goes out of
// scope, also when a failed ASSERT leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/zarnel_dir_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // With an error code remove_all reports a failure there instead of throwing, and an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string &path() const { return dir_; }

private:
    std::string dir_;
};

} // namespace

// One directory content with the mask and the denied suffix to scan it by. Entries must not be
// empty, because the test looks at the last character of each.
struct ScanCase {
    const char *name;
    std::vector<std::string> entries;  // a trailing '/' makes a directory
    const char *mask;
    const char *deny;
    std::vector<std::string> expected; // sorted
    friend std::ostream &operator<<(std::ostream &os, const ScanCase &c) { return os << c.name; }
};

class DirProcScan : public ::testing::TestWithParam<ScanCase> {};

// Walks a scan the way a caller does: dir_open gives the first name, dir_next each further one,
// and null ends the loop, also when dir_open itself finds nothing acceptable.
TEST_P(DirProcScan, ReturnsTheAcceptableEntries)
{
    const ScanCase &c = GetParam();
    TempDir tmp;
    for (const auto &e : c.entries) {
        if (e.back() == '/')
            std::filesystem::create_directory(tmp.path() + "/" + e);
        else
            std::ofstream(tmp.path() + "/" + e) << "x";
    }
    std::vector<std::string> got;
    // Each name is copied before the next call, so the check does not depend on how long a
    // returned pointer stays valid.
    for (char *n = dir_open(tmp.path().c_str(), c.mask, c.deny, 0); n != nullptr; n = dir_next())
        got.emplace_back(n);
    EXPECT_EQ(dir_next(), nullptr) << "the end stays the end";
    dir_close();
    // The order in which a directory yields its entries is not fixed, so the names are sorted. The
    // order is by byte value, which puts ".hidden" before "a" in the expected lists.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected);
}

// The denied text is compared with the end of the name: "b.gif.gif" is dropped, while "agif" lacks
// the dot and "b.gifx" goes on after it. The mask must match the whole name, so "dcm" fails
// "*.dcm". The star also takes hidden files and directories, but the entries "." and ".." must not
// appear.
INSTANTIATE_TEST_SUITE_P(Entries, DirProcScan,
    ::testing::Values(
        ScanCase{"deny_extension", {"a.dcm", "a.gif", "b.gif.gif"}, "*", ".gif", {"a.dcm"}},
        ScanCase{"deny_is_a_suffix_not_a_word", {"agif", "b.gifx"}, "*", ".gif", {"agif", "b.gifx"}},
        ScanCase{"empty_directory", {}, "*", nullptr, {}},
        ScanCase{"star_takes_everything", {"a", ".hidden", "sub/"}, "*", nullptr, {".hidden", "a", "sub"}},
        ScanCase{"null_mask_takes_everything", {"a", "b.dcm"}, nullptr, nullptr, {"a", "b.dcm"}},
        ScanCase{"mask_selects", {"a.dcm", "b.dcm", "c.txt", "dcm"}, "*.dcm", nullptr, {"a.dcm", "b.dcm"}},
        ScanCase{"mask_with_class", {"im1", "im2", "im3", "imx"}, "im[12]", nullptr, {"im1", "im2"}},
        ScanCase{"mask_and_deny", {"a.dcm", "a.gif", "b.dcm"}, "a*", ".gif", {"a.dcm"}},
        ScanCase{"only_denied_entries", {"x.gif"}, "*", ".gif", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The scan is state shared by the three functions, as dir_next and dir_close take no argument.
// Calling them with no scan open, after a failed open or twice in a row must therefore be
// harmless.
TEST(DirProcScanState, OpenFailuresAndCloseAreSafe)
{
    EXPECT_EQ(dir_next(), nullptr) << "no scan open";
    dir_close();
    EXPECT_EQ(dir_open("/nonexistent-dir/x", "*", ".gif", 0), nullptr);
    EXPECT_EQ(dir_next(), nullptr);
    dir_close();
    dir_close();
    EXPECT_EQ(dir_open(nullptr, "*", nullptr, 0), nullptr);
    dir_close();
}

// The two directories hold different names, so the result tells which one is being read. The null
// after "two" shows that nothing of the first scan is left over.
TEST(DirProcScanState, NewOpenReplacesAnOpenScan)
{
    TempDir a, b;
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the scan begins.
    std::ofstream(a.path() + "/one") << "x";
    std::ofstream(b.path() + "/two") << "x";
    ASSERT_NE(dir_open(a.path().c_str(), "*", nullptr, 0), nullptr);
    char *n = dir_open(b.path().c_str(), "*", nullptr, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "two");
    EXPECT_EQ(dir_next(), nullptr);
    dir_close();
}

TEST(DirProcScanState, CallerDirectoryTextIsUnchanged)
{
    TempDir a;
    std::ofstream(a.path() + "/one") << "x";
    // The trailing slash matters: dir_concat removes one in place from its first argument, and
    // dir_open must not do that to its caller's text.
    std::string dir = a.path() + "/";
    std::string copy = dir;
    EXPECT_NE(dir_open(dir.c_str(), "*", nullptr, 0), nullptr);
    dir_close();
    EXPECT_EQ(dir, copy);
}

// A join and its side effect: path1_after is what the first argument holds once the call has
// returned.
struct ConcatCase {
    const char *name;
    const char *path1;
    const char *path2;
    const char *expected;
    const char *path1_after;
    friend std::ostream &operator<<(std::ostream &os, const ConcatCase &c) { return os << c.name; }
};

class DirProcConcat : public ::testing::TestWithParam<ConcatCase> {};

TEST_P(DirProcConcat, JoinsWithOneSlash)
{
    const ConcatCase &c = GetParam();
    // dir_concat may write to its first argument, so it gets a writable copy; the case itself
    // points to a string literal, which must not be modified.
    std::string p1 = c.path1;
    char *r = dir_concat(p1.data(), c.path2);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, c.expected);
    EXPECT_STREQ(p1.c_str(), c.path1_after);
    // The joined path is a heap block that belongs to the caller and is released with free.
    std::free(r);
}

// The root keeps its slash. Were it cut to an empty text, the join would follow the empty_first
// rule and give the relative "x" instead of "/x".
INSTANTIATE_TEST_SUITE_P(Joins, DirProcConcat,
    ::testing::Values(ConcatCase{"plain", "dir", "x", "dir/x", "dir"},
                      ConcatCase{"trailing_slash_removed_in_place", "dir/", "x", "dir/x", "dir"},
                      ConcatCase{"empty_first", "", "x", "x", ""},
                      ConcatCase{"root", "/", "x", "/x", "/"},
                      ConcatCase{"absolute", "/data/in/", "a.dcm", "/data/in/a.dcm", "/data/in"},
                      ConcatCase{"mask", "dir", "*", "dir/*", "dir"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DirProcConcatNull, NullGivesNull)
{
    char d[] = "dir";
    EXPECT_EQ(dir_concat(nullptr, "x"), nullptr);
    EXPECT_EQ(dir_concat(d, nullptr), nullptr);
}

struct ExtCase {
    const char *s1;
    const char *s2;
    int expected;
};

// A name equal to the suffix counts as having it, the comparison respects case, and an empty
// suffix gives 0 although every string formally ends with it. Null on either side gives 0 too.
TEST(DirProcDoesHaveExt, EndsWithNonEmptySuffix)
{
    const ExtCase cases[] = {{"a.gif", ".gif", 1}, {"b.gif.gif", ".gif", 1}, {"a.dcm", ".gif", 0},
                             {".gif", ".gif", 1},   {"gif", ".gif", 0},        {"a.gif", "", 0},
                             {"a.GIF", ".gif", 0},  {nullptr, ".gif", 0},      {"a.gif", nullptr, 0}};
    // All cases share one assertion, so the message prints the pair to show which one failed.
    for (const auto &c : cases)
        EXPECT_EQ(doeshaveext(c.s1, c.s2), c.expected)
            << (c.s1 ? c.s1 : "(null)") << " / " << (c.s2 ? c.s2 : "(null)");
}
