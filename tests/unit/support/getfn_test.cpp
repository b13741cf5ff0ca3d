// Finding a file along a search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "getfn.h"

namespace {

// d1 holds nothing, d2 and the long-named directory hold "x.def"; both names are absolute.
class GetFnSearchPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zarnel_getfn_XXXXXX";
        root = mkdtemp(tmpl);
        d1 = root + "/d1";
        d2 = root + "/d2";
        dlong = root + "/a_directory_with_a_rather_long_name";
        for (const auto &d : {d1, d2, dlong})
            std::filesystem::create_directory(d);
        std::ofstream(d2 + "/x.def") << "x";
        std::ofstream(dlong + "/x.def") << "x";
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldcwd = cwd;
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldcwd.c_str()), 0);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Replaces D1, D2 and DL in a path text by the directories.
    // One pass over the template: a directory name that itself holds "D1", "D2" or "DL" (mkdtemp
    // picks random letters) is never substituted again.
    std::string fill(const std::string &s) const
    {
        const std::pair<std::string, const std::string *> keys[] = {{"DL", &dlong}, {"D1", &d1}, {"D2", &d2}};
        std::string out;
        for (size_t at = 0; at < s.size();) {
            bool replaced = false;
            for (const auto &[key, val] : keys) {
                if (s.compare(at, key.size(), key) == 0) {
                    out += *val;
                    at += key.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out += s[at++];
        }
        return out;
    }
    std::string root, d1, d2, dlong, oldcwd;
};

struct FindCase {
    const char *name;
    const char *path;      // null: no search path
    const char *file;
    int extra;             // buffer size: the expected length + 1 + extra; 512 when expected is ""
    const char *expected;  // "" when not found
    friend std::ostream &operator<<(std::ostream &os, const FindCase &c) { return os << c.name; }
};

class GetFnFindFile : public GetFnSearchPath, public ::testing::WithParamInterface<FindCase> {};

TEST_P(GetFnFindFile, FindsTheFirstExistingPath)
{
    const FindCase &c = GetParam();
    std::string expected = fill(c.expected);
    int n = expected.empty() ? 512 : static_cast<int>(expected.size()) + 1 + c.extra;
    std::string path = c.path != nullptr ? fill(c.path) : "";
    std::string file = fill(c.file);
    std::string buf(static_cast<size_t>(n) + 8, '#');
    char *r = getfilefrompath(c.path != nullptr ? path.c_str() : nullptr, file.c_str(), buf.data(), n);
    EXPECT_EQ(r, buf.data());
    EXPECT_EQ(std::string(buf.c_str()), expected);
    EXPECT_EQ(buf.substr(static_cast<size_t>(n)), std::string(8, '#')) << "nothing beyond n bytes";
}

INSTANTIATE_TEST_SUITE_P(Paths, GetFnFindFile,
    ::testing::Values(
        FindCase{"second_of_two_directories", "D1:D2", "x.def", 0, "D2/x.def"},
        FindCase{"trailing_slash_in_element", "D1/:D2/", "x.def", 0, "D2/x.def"},
        FindCase{"name_itself_first", "D2", "d2/x.def", 0, "d2/x.def"},
        FindCase{"absolute_name_itself", nullptr, "D2/x.def", 5, "D2/x.def"},
        FindCase{"no_path_only_the_name", nullptr, "x.def", 0, ""},
        FindCase{"not_found_anywhere", "D1:D2", "y.def", 0, ""},
        FindCase{"empty_element_is_working_directory", ":D1", "d2/x.def", 0, "d2/x.def"},
        FindCase{"empty_element_is_not_the_root", "D1::", "etc/passwd", 0, ""},
        FindCase{"exact_fit", "D2", "x.def", 0, "D2/x.def"},
        FindCase{"directory_is_no_file", nullptr, "d2", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Only a regular file is found: a FIFO (whose reader would wait for a writer for ever), a device
// or a directory of the name is passed over as a missing file is, and the search goes on.
TEST_F(GetFnSearchPath, FifoDeviceAndDirectoryArePassedOver)
{
    ASSERT_EQ(mkfifo((d1 + "/x.def").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo("x.def", 0644), 0);
    std::filesystem::create_directory(dlong + "/y.def");
    std::string path = d1 + ":" + dlong + ":" + d2;
    char buf[512];
    getfilefrompath(path.c_str(), "x.def", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), dlong + "/x.def");
    getfilefrompath(path.c_str(), "y.def", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    getfilefrompath("/dev", "null", buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST_F(GetFnSearchPath, BackslashesInAnElementBecomeSlashes)
{
    std::string element = d2;
    for (char &ch : element)
        if (ch == '/')
            ch = '\\';
    std::string path = d1 + ":" + element;
    char buf[512];
    getfilefrompath(path.c_str(), "x.def", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), d2 + "/x.def");
    EXPECT_NE(path.find('\\'), std::string::npos) << "the caller's path is not changed";
}

// A path that does not fit is not found; a cut path could name another file.
TEST_F(GetFnSearchPath, PathLongerThanTheBufferCountsAsNotFound)
{
    std::string path = dlong + ":" + d2;
    std::string in_long = dlong + "/x.def";
    std::string in_d2 = d2 + "/x.def";
    ASSERT_GT(in_long.size(), in_d2.size());
    char buf[512];
    getfilefrompath(path.c_str(), "x.def", buf, static_cast<int>(in_d2.size()) + 1);
    EXPECT_EQ(std::string(buf), in_d2) << "the long candidate is skipped, the next one fits";
    getfilefrompath(path.c_str(), "x.def", buf, static_cast<int>(in_d2.size()));
    EXPECT_STREQ(buf, "");
    getfilefrompath(path.c_str(), "x.def", buf, 1);
    EXPECT_STREQ(buf, "");
    std::memcpy(buf, "keep", 5);
    EXPECT_EQ(getfilefrompath(path.c_str(), "x.def", buf, 0), buf);
    EXPECT_STREQ(buf, "keep") << "no room even for the terminator: nothing written";
}

TEST_F(GetFnSearchPath, EnvironmentVariableIsTheSearchPath)
{
    std::string value = d1 + ":" + d2;
    ASSERT_EQ(setenv("ZARNEL_TEST_SEARCH", value.c_str(), 1), 0);
    const char *before = getenv("ZARNEL_TEST_SEARCH");
    char buf[512];
    getfilefromenvpath("ZARNEL_TEST_SEARCH", "x.def", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), d2 + "/x.def");
    EXPECT_EQ(std::string(getenv("ZARNEL_TEST_SEARCH")), value);
    EXPECT_EQ(getenv("ZARNEL_TEST_SEARCH"), before);

    ASSERT_EQ(unsetenv("ZARNEL_TEST_SEARCH"), 0);
    getfilefromenvpath("ZARNEL_TEST_SEARCH", "x.def", buf, sizeof buf);
    EXPECT_STREQ(buf, "") << "unset: only the name itself";
    getfilefromenvpath("ZARNEL_TEST_SEARCH", "d2/x.def", buf, sizeof buf);
    EXPECT_STREQ(buf, "d2/x.def");

    std::memcpy(buf, "keep", 5);
    EXPECT_EQ(getfilefromenvpath(nullptr, "x.def", buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "keep");
}

} // namespace

namespace {

// The places the finder looks at, as a check of what a run reads asks for them: every place in
// the finder's order whether a file is there or not, the element that gave each, and an end as soon
// as the callback asks for it.
TEST(GetFnPlaces, EveryPlaceTheFinderLooksAtInItsOrder)
{
    struct Seen {
        std::vector<std::string> places;
        size_t stopAt = 0;
    };
    auto record = [](const char *candidate, const char *dir, void *ctx) -> int {
        auto *seen = static_cast<Seen *>(ctx);
        seen->places.push_back(std::string(candidate) + " <" + (dir != nullptr ? dir : "null") + ">");
        return seen->places.size() == seen->stopAt ? 7 : 0;
    };
    Seen all;
    EXPECT_EQ(getfileplaces("/no\\such:::/d2/", "x.def", record, &all), 0);
    const std::vector<std::string> want{"x.def <null>", "/no/such/x.def </no/such>", "x.def <>", "x.def <>",
                                        "/d2/x.def </d2/>"};
    EXPECT_EQ(all.places, want);

    Seen stopped;
    stopped.stopAt = 2;
    EXPECT_EQ(getfileplaces("/a:/b", "x.def", record, &stopped), 7);
    EXPECT_EQ(stopped.places, (std::vector<std::string>{"x.def <null>", "/a/x.def </a>"}));

    Seen none;
    EXPECT_EQ(getfileplaces("/a", "", record, &none), 0);
    EXPECT_EQ(getfileplaces(nullptr, "x.def", record, &none), 0);
    EXPECT_EQ(none.places, (std::vector<std::string>{"x.def <null>"}));
}

}  // namespace
