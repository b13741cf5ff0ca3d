// Codec maps: file format, lookups, the order of the default and user maps, the working
// user maps' ownership rules, and the run-time loader's results against the test codec libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "appdata.h"
#include "auxfn.h"
#include "codeckernel.h"
#include "pixwrite.h"
#include "nativecodec.h"
#include "codec.h"
#include "codecmap.h"
#include "pngcodec.h"
#include "common/files.h"
#include "common/pds.h"

namespace fs = std::filesystem;

namespace {

// Set by the build: the directory with the small codec libraries (codec_min, codec_noinit,
// codec_initfail, codec_failcoder) that the loader tests open.
const std::string kLibDir = ZARNEL_TEST_LIB_DIR;

using files::TempDir;

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of the guard.
struct EnvGuard {
    std::string name;
    // Empty when the variable was not set at all, so that the destructor can tell that from a
    // variable set to an empty text.
    std::optional<std::string> old;
    EnvGuard(const char *n, std::optional<std::string> value) : name(n)
    {
        // The value is copied at once, because the text getenv returns may change or vanish with
        // the setenv or unsetenv that follows.
        if (const char *v = std::getenv(n))
            old = v;
        if (value)
            setenv(n, value->c_str(), 1);
        else
            unsetenv(n);
    }
    ~EnvGuard()
    {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Member initialisers run before the constructor's body, so old holds the directory from before
// the change. A guard should be declared after the TempDir it enters, so that the directory is
// left again before it is removed.
struct CwdGuard {
    fs::path old = fs::current_path();
    explicit CwdGuard(const fs::path &to) { fs::current_path(to); }
    ~CwdGuard() { fs::current_path(old); }
};

// The rows of a map as "UID name library comment", one per row.
std::vector<std::string> rows(const CodecMap &m)
{
    std::vector<std::string> r;
    // All four fields are read as C strings without a check. That also works for rows added with
    // null fields, which the map holds as empty texts.
    for (int i = 0; i < m.nCodecs; i++)
        r.push_back(std::string(m.list[i]->UID) + " " + m.list[i]->name + " " + m.list[i]->library + " " +
                    m.list[i]->comment);
    return r;
}

// A map whose warnings go to standard error (errors and warnings, no stamps).
struct MapGuard {
    CodecMap m;
    log_session *log = nullptr;
    MapGuard()
    {
        initCodecMap(&m);
        // The log belongs to this guard: the same address is passed when it is ended.
        log = log_start(this, nullptr, "", 0, 0, 0, nullptr);
        log_mask(log, 0x20);
        m.log = log;
    }
    ~MapGuard()
    {
        // The map goes first, since its log member still points at the session that is ended next.
        freeCodecMap(&m);
        log_mask(log, 0);
        log_end(&log, this);
    }
};

// A user map in a working directory of its own, named by ZARNEL_USER_CODEC_PATH "." with no
// ZARNEL_DEF_PATH, as the tests of working-directory libraries start from: load writes the map
// (mode 0644), enters the directory and loads it into g; its result is loadCodecMap's.
struct WorkDirMap {
    TempDir dir;
    // The guards are optional because they come into force in load, after the map has been
    // written. Declared after dir, they are undone before the directory goes away.
    std::optional<EnvGuard> noDefPath, userPath;
    std::optional<CwdGuard> cwd;
    MapGuard g;
    int load(const std::string &text)
    {
        dir.file("usrcodec.map", text);
        // The mode is set explicitly so that the user's umask has no say: with a umask of 002 the
        // file would be group writable and the map refused. The result -99 keeps a failed setup
        // apart from the results the tests expect.
        if (chmod((dir.path / "usrcodec.map").c_str(), 0644) != 0)
            return -99;
        noDefPath.emplace("ZARNEL_DEF_PATH", std::nullopt);
        userPath.emplace("ZARNEL_USER_CODEC_PATH", ".");
        cwd.emplace(dir.path);
        return loadCodecMap(&g.m);
    }
};

// ---- Map file format ----

struct FileCase {
    const char *name;
    // A std::string rather than a C string, so that a case can hold a zero byte.
    std::string content;
    int result;
    std::vector<std::string> rows;
    friend std::ostream &operator<<(std::ostream &os, const FileCase &c) { return os << c.name; }
};

const std::string kLong491(491, 'c');  // with "1.2 a b " a line of 499 characters

class CodecMapMapFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(CodecMapMapFile, ReadsRowsUpToTheFirstLineWithoutFourWords)
{
    const FileCase &c = GetParam();
    TempDir d;
    std::string f = d.file("m.map", c.content);
    MapGuard g;
    // This row is in the map beforehand and must still come first afterwards: loading a file
    // appends, also when the file yields nothing.
    ASSERT_EQ(addCodecToCodecMap(&g.m, "0.1", "kept", "builtin", "before"), 0);
    EXPECT_EQ(loadCodecMapFile(&g.m, f.c_str()), c.result);
    std::vector<std::string> want{"0.1 kept builtin before"};
    want.insert(want.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(rows(g.m), want);
}

// A file with nothing but comments, or nothing at all, gives -2. A first line that is empty ends
// the reading with 0 and no rows. In the short continuation case 499 characters make a full row,
// then "tail" is read as a line of one word and ends the file, so the 1.3 row is lost. The zero
// byte case needs its explicit length, or the string would stop there; the loader sees "1.3 d",
// two words, and stops.
INSTANTIATE_TEST_SUITE_P(Format, CodecMapMapFile, ::testing::Values(
    FileCase{"comment_entry_empty_line_entry", "# codecs\n1.2 a lib x\n\n1.3 b lib y\n", 0, {"1.2 a lib x"}},
    FileCase{"comments_only", "# one\n#two\n", -2, {}},
    FileCase{"empty_file", "", -2, {}},
    FileCase{"first_line_empty", "\n1.2 a b c\n", 0, {}},
    FileCase{"three_words_end_the_file", "1.2 a b c\n1.3 x y\n1.4 a b c\n", 0, {"1.2 a b c"}},
    FileCase{"comment_between_entries", "1.2 a b c\n# note\n1.3 d e f\n", 0, {"1.2 a b c", "1.3 d e f"}},
    // Only a '#' in the first column makes a comment.
    FileCase{"indented_hash_is_a_word", "  # x y z\n", 0, {"# x y z"}},
    FileCase{"words_after_the_fourth_ignored", "1.2 a b c d e\n", 0, {"1.2 a b c"}},
    FileCase{"tabs_and_crlf", "1.2\ta\t\tb c\r\n1.3 d e f\r\n", 0, {"1.2 a b c", "1.3 d e f"}},
    FileCase{"no_final_newline", "1.2 a b c", 0, {"1.2 a b c"}},
    // A line longer than 499 characters continues as the next line.
    FileCase{"continuation_is_a_line", "1.2 a b " + kLong491 + "1.3 d e f\n", 0,
             {"1.2 a b " + kLong491, "1.3 d e f"}},
    FileCase{"continuation_starting_with_hash_is_a_comment", "1.2 a b " + kLong491 + "#x y z w\n1.3 d e f\n", 0,
             {"1.2 a b " + kLong491, "1.3 d e f"}},
    FileCase{"short_continuation_ends_the_file", "1.2 a b " + kLong491 + "tail\n1.3 d e f\n", 0,
             {"1.2 a b " + kLong491}},
    // A line of exactly 499 characters is followed by the next line, not by an empty one.
    FileCase{"line_of_exactly_499", "1.2 a b " + kLong491 + "\n1.3 d e f\n", 0, {"1.2 a b " + kLong491, "1.3 d e f"}},
    // A word longer than 127 characters is kept whole, not split into the next word.
    FileCase{"long_word_kept_whole", "1.2 " + std::string(200, 'n') + " lib c\n", 0,
             {"1.2 " + std::string(200, 'n') + " lib c"}},
    FileCase{"zero_byte_cuts_the_line", std::string("1.2 a b c\n1.3 d\0 e f\n1.4 a b c\n", 27), 0, {"1.2 a b c"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodecMapMapFileErrors, MissingFileAddsNothing)
{
    MapGuard g;
    EXPECT_EQ(loadCodecMapFile(&g.m, "/nonexistent-dir/none.map"), -1);
    EXPECT_EQ(loadCodecMapFile(&g.m, nullptr), -1);
    EXPECT_EQ(g.m.nCodecs, 0);
    // A failed open leaves the list unallocated, as initCodecMap set it up.
    EXPECT_EQ(g.m.list, nullptr);
}

// The files that the loader opens for a row, as a check of what a run reads asks for them: a user
// map's library in the map's directory unless absolute, a default map's by its name as given, the
// retry in the user's library directory; nothing for "builtin", and "" for a path that does not fit.
TEST(CodecMapLibraryFiles, TheFilesTheLoaderOpens)
{
    // The size n applies to both buffers and includes the terminating zero. "/maps/mine.so" has 13
    // characters, so 13 is one too small and both names stay empty. With 14 the first fits, but
    // "/usr2/mine.so.dll" needs 18, so the call still fails while the first name is kept.
    struct Case {
        const char *name;
        const char *library;
        int16_t fromUserMap;
        const char *mapdir;
        const char *userlibdir;
        int n;
        int result;
        const char *first;
        const char *retry;
    } cases[] = {
        {"user map, relative name", "mine.so", 1, "/maps", nullptr, 64, 0, "/maps/mine.so", ""},
        {"user map without its directory", "mine.so", 1, nullptr, nullptr, 64, 0, "./mine.so", ""},
        {"user map, absolute name", "/lib/mine.so", 1, "/maps", nullptr, 64, 0, "/lib/mine.so", ""},
        {"default map, bare name", "libx.so", 0, nullptr, nullptr, 64, 0, "libx.so", ""},
        {"default map, path", "sub/libx.so", 0, nullptr, nullptr, 64, 0, "sub/libx.so", ""},
        {"retry in the user's directory", "libx.so", 0, nullptr, "/usr2", 64, 0, "libx.so", "/usr2/libx.so.dll"},
        {"builtin", "BuiltIn", 1, "/maps", "/usr2", 64, 0, "", ""},
        {"empty library", "", 0, nullptr, "/usr2", 64, 0, "", ""},
        {"paths that do not fit", "mine.so", 1, "/maps", "/usr2", 13, -1, "", ""},
        {"retry that does not fit", "mine.so", 1, "/maps", "/usr2", 14, -1, "/maps/mine.so", ""},
    };
    for (const Case &c : cases) {
        CodecDescr row{};
        // The row lives on the stack and is not passed to freeCodecMap, so its fields may point at
        // literals.
        row.library = const_cast<char *>(c.library);
        row.fromUserMap = c.fromUserMap;
        row.mapdir = const_cast<char *>(c.mapdir);
        char first[64], retry[64];
        // Filled with a non-zero byte, so that an empty result shows that the function wrote the
        // terminator itself.
        std::memset(first, 'x', sizeof first);
        std::memset(retry, 'x', sizeof retry);
        EXPECT_EQ(codecLibraryFiles(&row, c.userlibdir, first, c.n, retry, c.n), c.result) << c.name;
        EXPECT_STREQ(first, c.first) << c.name;
        EXPECT_STREQ(retry, c.retry) << c.name;
    }
}

TEST(CodecMapMapFileErrors, FreeLeavesAnEmptyMapAndAcceptsTwoCalls)
{
    CodecMap m;
    initCodecMap(&m);
    ASSERT_EQ(addCodecToCodecMap(&m, "1.2", "a", "b", "c"), 0);
    // Null fields are accepted and stored as empty texts, so the row prints as the three
    // separating blanks.
    ASSERT_EQ(addCodecToCodecMap(&m, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rows(m), (std::vector<std::string>{"1.2 a b c", "   "}));
    freeCodecMap(&m);
    EXPECT_EQ(m.nCodecs, 0);
    EXPECT_EQ(m.list, nullptr);
    // The first call reset the count and the list, which makes a second call harmless; a null map
    // is accepted too.
    freeCodecMap(&m);
    freeCodecMap(nullptr);
}

// ---- Lookups ----

struct LookupCase {
    const char *name;
    // The four lookups share one signature, so a single table covers them.
    const char *(*fn)(const CodecMap *, const char *);
    const char *key;
    const char *expected;  // null: no match
    friend std::ostream &operator<<(std::ostream &os, const LookupCase &c) { return os << c.name; }
};

class CodecMapLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CodecMapLookup, FirstRowMatchingWithoutRegardToCase)
{
    const LookupCase &c = GetParam();
    MapGuard g;
    // The rows are chosen so that order matters: one UID appears with two names, "native" has two
    // UIDs, and "RLE" in capitals comes after "rle". Looking for "Rle" must give the earlier row's
    // UID, not 9.9.
    ASSERT_EQ(addCodecToCodecMap(&g.m, "1.2.840.10008.1.2", "native", "builtin", "x"), 0);
    ASSERT_EQ(addCodecToCodecMap(&g.m, "Interfile.Little.Endian", "interfile", "builtin", "x"), 0);
    ASSERT_EQ(addCodecToCodecMap(&g.m, "1.2.840.10008.1.2.5", "rle", "rlecodec", "x"), 0);
    ASSERT_EQ(addCodecToCodecMap(&g.m, "1.2.840.10008.1.2.5", "rle2", "other", "x"), 0);
    ASSERT_EQ(addCodecToCodecMap(&g.m, "1.2.840.10008.1.2.1", "native", "builtin", "x"), 0);
    ASSERT_EQ(addCodecToCodecMap(&g.m, "9.9", "RLE", "third", "x"), 0);
    const char *got = c.fn(&g.m, c.key);
    if (c.expected == nullptr)
        EXPECT_EQ(got, nullptr);
    else
        EXPECT_STREQ(got, c.expected);
}

// Keys are compared as a whole: "1.2.840.10008.1" begins several of the UIDs but matches none. A
// UID given to a name lookup finds nothing, and neither does a null key.
INSTANTIATE_TEST_SUITE_P(Map, CodecMapLookup, ::testing::Values(
    LookupCase{"name_for_uid", getNameForUID, "1.2.840.10008.1.2.5", "rle"},
    LookupCase{"name_for_uid_other_case", getNameForUID, "INTERFILE.little.ENDIAN", "interfile"},
    LookupCase{"lib_for_uid_first_row", getLibForUID, "1.2.840.10008.1.2.5", "rlecodec"},
    LookupCase{"uid_for_name_first_row", getUIDForName, "native", "1.2.840.10008.1.2"},
    LookupCase{"uid_for_name_other_case", getUIDForName, "Rle", "1.2.840.10008.1.2.5"},
    LookupCase{"lib_for_name", getLibForName, "RLE2", "other"},
    LookupCase{"uid_is_not_a_name", getUIDForName, "1.2.840.10008.1.2", nullptr},
    LookupCase{"no_prefix_match", getNameForUID, "1.2.840.10008.1", nullptr},
    LookupCase{"null_key", getLibForName, nullptr, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodecMapLookupEmpty, EmptyOrNullMapFindsNothing)
{
    // A fresh map has no list at all, so the lookup must go by the count before it touches the
    // list.
    MapGuard g;
    EXPECT_EQ(getNameForUID(&g.m, "1.2"), nullptr);
    EXPECT_EQ(getUIDForName(nullptr, "png"), nullptr);
}

// ---- Default and user maps ----

class CodecMapMapFiles : public ::testing::Test {
protected:
    // The scratch directory outlives the map guard, as it is declared first.
    TempDir dir;
    MapGuard g;
};

TEST_F(CodecMapMapFiles, DefaultMapComesBeforeTheUserMap)
{
    dir.file("def/defcodec.map", "1.2.5 defname deflib a\n");
    // UID 1.2.5 is in both maps. Both rows are kept, but lookups return the first match, so a user
    // map can add codecs without replacing a default one.
    dir.file("usr/usrcodec.map", "1.2.5 usrname usrlib b\n1.2.6 only usrlib c\n");
    EnvGuard e1("ZARNEL_DEF_PATH", (dir.path / "def").string());
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", (dir.path / "usr").string());
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    EXPECT_EQ(rows(g.m), (std::vector<std::string>{"1.2.5 defname deflib a", "1.2.5 usrname usrlib b",
                                                   "1.2.6 only usrlib c"}));
    EXPECT_STREQ(getNameForUID(&g.m, "1.2.5"), "defname");
    EXPECT_STREQ(getLibForName(&g.m, "only"), "usrlib");
}

struct DefPathCase {
    const char *name;
    std::vector<std::string> path;   // elements of ZARNEL_DEF_PATH, relative to the scratch directory
    const char *found;               // the directory whose map is read, or null: none
    friend std::ostream &operator<<(std::ostream &os, const DefPathCase &c) { return os << c.name; }
};

// Takes the scratch directory and the map from the fixture above and adds the parameter.
class CodecMapDefPath : public CodecMapMapFiles, public ::testing::WithParamInterface<DefPathCase> {};

// The default map is looked up along the search path like a definition file: the first directory
// that holds one wins; directories without one are passed over.
TEST_P(CodecMapDefPath, FirstDirectoryHoldingTheMapIsRead)
{
    const DefPathCase &c = GetParam();
    for (const char *d : {"a", "b"})
        dir.file(std::string(d) + "/defcodec.map", std::string("1.2.5 from_") + d + " lib x\n");
    fs::create_directories(dir.path / "empty");
    std::string value;
    // Joins the elements with colons and keeps empty ones empty. {"", "empty", "", "b", ""}
    // becomes a leading colon, the path of "empty", two colons, the path of "b" and a closing
    // colon.
    for (size_t i = 0; i < c.path.size(); i++)
        value += (i ? ":" : "") + (c.path[i].empty() ? std::string() : (dir.path / c.path[i]).string());
    EnvGuard e1("ZARNEL_DEF_PATH", value);
    // This directory is not created, so every row found comes from the default map.
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", (dir.path / "usr").string());
    // Directory "a" has a map of its own. If an empty element of the path were taken as the
    // working directory, the cases with empty elements would find "from_a".
    CwdGuard cwd(dir.path / "a");   // a map in the working directory is not a default map
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    if (c.found == nullptr) {
        EXPECT_EQ(g.m.nCodecs, 0);
        return;
    }
    ASSERT_EQ(g.m.nCodecs, 1);
    EXPECT_EQ(std::string(getNameForUID(&g.m, "1.2.5")), std::string("from_") + c.found);
}

INSTANTIATE_TEST_SUITE_P(Lookup, CodecMapDefPath, ::testing::Values(
    DefPathCase{"single_directory", {"b"}, "b"},
    DefPathCase{"first_of_two", {"a", "b"}, "a"},
    DefPathCase{"second_when_first_has_none", {"empty", "b"}, "b"},
    DefPathCase{"missing_directory_passed_over", {"none", "b"}, "b"},
    DefPathCase{"empty_elements_passed_over", {"", "empty", "", "b", ""}, "b"},
    DefPathCase{"none_anywhere", {"empty", "none"}, nullptr},
    DefPathCase{"empty_value", {""}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CodecMapMapFiles, MissingMapsAddNothingAndStillSucceed)
{
    EnvGuard e1("ZARNEL_DEF_PATH", std::nullopt);
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", (dir.path / "none").string());
    // Having no map at all is a normal state: the result is 0, not an error.
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    EXPECT_EQ(g.m.nCodecs, 0);
}

TEST_F(CodecMapMapFiles, InstalledDefaultMap)
{
    EnvGuard e1("ZARNEL_DEF_PATH", ZARNEL_SOURCE_DIR "/defs");
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", (dir.path / "none").string());
    ASSERT_EQ(loadCodecMap(&g.m), 0);
    // Three native syntaxes, two Interfile byte orders and png make six rows. A codec added to the
    // installed map needs this number changed.
    EXPECT_EQ(rows(g.m).size(), 6u);
    ASSERT_GT(g.m.nCodecs, 0);
    EXPECT_STREQ(g.m.list[0]->UID, "1.2.840.10008.1.2");
    // Three UIDs share the name "native" and a lookup by name gives the first row, so the order of
    // the rows in the installed file is part of what is checked.
    EXPECT_STREQ(getUIDForName(&g.m, "native"), "1.2.840.10008.1.2");
    EXPECT_STREQ(getUIDForName(&g.m, "png"), "4.4.4.4.4.4.4.4.4.1");
    for (const char *uid : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"})
        EXPECT_STREQ(getNameForUID(&g.m, uid), "native") << uid;
    EXPECT_STREQ(getNameForUID(&g.m, "interfile.big.endian"), "interfile");
    EXPECT_STREQ(getNameForUID(&g.m, "Interfile.Little.Endian"), "interfile");
    for (int i = 0; i < g.m.nCodecs; i++)
        EXPECT_STREQ(g.m.list[i]->library, "builtin") << g.m.list[i]->UID;
}

// ---- User maps, in the working directory or in ZARNEL_USER_CODEC_PATH: ownership ----

constexpr uid_t kMe = static_cast<uid_t>(-1);
// Stands for some other user. Giving a file away needs root, so the cases that use it are skipped
// in an ordinary run.
constexpr uid_t kOther = 65534;

// Where a user map is read from: the working directory (ZARNEL_USER_CODEC_PATH "."), or the
// directory ZARNEL_USER_CODEC_PATH names. Either way the map and every directory above it are
// checked alike.
enum class Where { WorkDir, CodecPath };

std::string where_name(Where w) { return w == Where::WorkDir ? "workdir" : "codecpath"; }

// A map file "usrcodec.map" in the directory holder of a scratch directory, as a program finds it
// from where; the working directory and ZARNEL_USER_CODEC_PATH are restored afterwards.
struct UserMapPlace {
    TempDir dir;
    // The map is one level below the scratch directory, so the mode and owner of the directory
    // holding it can be varied without touching the scratch directory itself.
    fs::path holder;
    std::optional<EnvGuard> def, usr;
    std::optional<CwdGuard> cwd;
    explicit UserMapPlace(Where w) : holder(dir.path / "maps")
    {
        fs::create_directories(holder);
        def.emplace("ZARNEL_DEF_PATH", std::nullopt);
        // With "." the program has to stand in the holder. In the other branch it stands one level
        // up, so the map can be reached through the variable alone.
        if (w == Where::WorkDir) {
            usr.emplace("ZARNEL_USER_CODEC_PATH", ".");
            cwd.emplace(holder);
        } else {
            usr.emplace("ZARNEL_USER_CODEC_PATH", holder.string());
            cwd.emplace(dir.path);
        }
    }
    // The map's name as the warnings give it.
    std::string map_name(Where w) const { return w == Where::WorkDir ? "usrcodec.map" : (holder / "usrcodec.map").string(); }
};

// One state of the map file and of its directory, and whether the map is then used.
struct OwnerCase {
    const char *name;
    mode_t mode;         // of usrcodec.map
    uid_t owner;         // of usrcodec.map; kMe: the running user
    bool directory;      // usrcodec.map is a directory
    mode_t holdermode;   // of the directory holding the map
    uid_t holderowner;   // of that directory
    bool used;
    const char *why;     // in the warning; null: no warning
    friend std::ostream &operator<<(std::ostream &os, const OwnerCase &c) { return os << c.name; }
};

class CodecMapUserMap : public ::testing::TestWithParam<std::tuple<OwnerCase, Where>> {};

TEST_P(CodecMapUserMap, UsedOnlyWhenItAndTheDirectoriesAboveAreTheUsersAndNotWritableByOthers)
{
    // Each state is tried from both places, since the rules do not depend on how the map was
    // found.
    const auto &[c, where] = GetParam();
    UserMapPlace place(where);
    std::string f;
    if (c.directory) {
        f = (place.holder / "usrcodec.map").string();
        ASSERT_TRUE(fs::create_directory(f));
    } else {
        f = place.dir.file("maps/usrcodec.map", "1.2.7 wd wdlib c\n");
    }
    // Modes are set by chmod after creation, so the umask cannot change what is tested.
    ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
    ASSERT_EQ(chmod(place.holder.c_str(), c.holdermode), 0);
    // Done after the chmods: once a file has another owner, just that owner or root may change its
    // mode. A chown that is not permitted skips the test rather than failing it.
    if ((c.owner != kMe && chown(f.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) ||
        (c.holderowner != kMe && chown(place.holder.c_str(), c.holderowner, static_cast<gid_t>(-1)) != 0))
        GTEST_SKIP() << "cannot give the map or its directory another owner without root";
    MapGuard g;
    testing::internal::CaptureStderr();
    // A refused map is no error for the caller: the result stays 0, no rows are added and the
    // warning tells why.
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.used) {
        ASSERT_EQ(g.m.nCodecs, 1);
        // The row remembers that it came from a user map, which later decides how its library is
        // looked up and checked.
        EXPECT_EQ(g.m.list[0]->fromUserMap, 1);
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(g.m.nCodecs, 0);
        EXPECT_NE(err.find("Warning: codec map " + place.map_name(where) + " ignored: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
}

// Write permission for others than the owner is what refuses a map: 0664 has it for the group,
// 0646 for everyone else, and the same goes for the directory with 0775 and 0757. Mode 01777 is as
// open as can be, but its sticky bit keeps others from replacing the file, so that map is used
// without a warning.
INSTANTIATE_TEST_SUITE_P(Ownership, CodecMapUserMap, ::testing::Combine(::testing::Values(
    OwnerCase{"own_read_only_for_others", 0644, kMe, false, 0755, kMe, true, nullptr},
    OwnerCase{"own_private", 0600, kMe, false, 0700, kMe, true, nullptr},
    OwnerCase{"group_writable", 0664, kMe, false, 0755, kMe, false, "writable by group or others"},
    OwnerCase{"world_writable", 0646, kMe, false, 0755, kMe, false, "writable by group or others"},
    OwnerCase{"owned_by_another_user", 0644, kOther, false, 0755, kMe, false, "not owned by the user running the program"},
    OwnerCase{"a_directory", 0755, kMe, true, 0755, kMe, false, "not a regular file"},
    // The directories on the way: another user could put another map in its place.
    OwnerCase{"in_group_writable_directory", 0644, kMe, false, 0775, kMe, false,
              "the directory /tmp/zarnel-test-"},
    OwnerCase{"in_world_writable_directory", 0644, kMe, false, 0757, kMe, false, "it is writable by group or others"},
    OwnerCase{"in_directory_of_another_user", 0644, kMe, false, 0755, kOther, false,
              "it is not owned by the user running the program"},
    // Sticky, as /tmp: only the owner of an entry may remove or rename it.
    OwnerCase{"in_sticky_world_writable_directory", 0644, kMe, false, 01777, kMe, true, nullptr}),
    ::testing::Values(Where::WorkDir, Where::CodecPath)),
    [](const auto &info) {
        // The place is added to the name because every state runs twice and test names must be
        // unique.
        return std::string(std::get<0>(info.param).name) + "_" + where_name(std::get<1>(info.param));
    });

// A map in the working directory names libraries to load: without ZARNEL_USER_CODEC_PATH (or
// with it empty) it is not read, however trusted it looks, and nothing it names is loaded.
TEST(CodecMapWorkDirMap, NotReadWithoutTheVariable)
{
    TempDir dir;
    // The map and the library it names would both be accepted, so the variable alone decides the
    // outcome.
    dir.file("usrcodec.map", "9.1 wd " + kLibDir + "/codec_min.so c\n");
    ASSERT_EQ(chmod((dir.path / "usrcodec.map").c_str(), 0644), 0);
    EnvGuard e1("ZARNEL_DEF_PATH", std::nullopt);
    CwdGuard cwd(dir.path);
    // Unset and empty are different states of the environment, but must have the same effect.
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EnvGuard e2("ZARNEL_USER_CODEC_PATH", value);
        MapGuard g;
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadCodecMap(&g.m), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(g.m.nCodecs, 0) << (value ? "empty" : "unset");
    }
    // The counter-check: the same file in the same directory is read once the variable says so, so
    // the zero counts above are not due to a map that was refused.
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", ".");
    MapGuard g;
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    EXPECT_EQ(g.m.nCodecs, 1) << "with \".\" the working directory's map is read";
}

TEST(CodecMapWorkDirMapAbsent, NoMapNoWarning)
{
    TempDir dir;
    EnvGuard e1("ZARNEL_DEF_PATH", std::nullopt);
    EnvGuard e2("ZARNEL_USER_CODEC_PATH", std::nullopt);
    CwdGuard cwd(dir.path);
    MapGuard g;
    testing::internal::CaptureStderr();
    // Neither variable names a directory, and the working directory is empty, so there is nothing
    // to warn about.
    EXPECT_EQ(loadCodecMap(&g.m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g.m.nCodecs, 0);
}

// ---- Loading codec libraries ----

class CodecMapLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
        // Most libraries are listed twice: by full path, which loads directly, and by bare name,
        // which can be found just through the retry directory. The "BuiltIn" spelling checks that
        // this word is recognised in any case.
        add("1.2.840.10008.1.2", "native", "builtin");
        add("4.4.4.4.4.4.4.4.4.1", "png", "BuiltIn");
        add("9.1", "min", kLibDir + "/codec_min.so");
        add("9.2", "noinit", kLibDir + "/codec_noinit.so");
        add("9.3", "initfail", kLibDir + "/codec_initfail.so");
        add("9.4", "missing", "/nonexistent-dir/none.so");
        add("9.5", "viadir", "codec_min");
        add("9.6", "noinitdir", "codec_noinit");
        add("9.7", "initfaildir", "codec_initfail");
        // The retry directory: each test library under the name "<library>.dll".
        for (const char *lib : {"codec_min", "codec_noinit", "codec_initfail"})
            fs::create_symlink(kLibDir + "/" + lib + ".so", dll.path / (std::string(lib) + ".dll"));
    }
    void TearDown() override
    {
        done_AppData(&app);
        freeCodecMap(&map);
    }
    void add(const char *uid, const char *name, const std::string &lib)
    {
        // ASSERT_EQ returns from the function it stands in, so it needs a void one. A failure here
        // leaves add and is recorded, but does not stop the caller.
        ASSERT_EQ(addCodecToCodecMap(&map, uid, name, lib.c_str(), "test"), 0);
    }
    int load(std::vector<const char *> names, std::vector<const char *> options = {}, const char *dir = nullptr)
    {
        // Padded with nulls to the number of names, because the loader pairs names and options by
        // index.
        options.resize(names.size(), nullptr);
        return init_DynamicCodecLibraries(&app, &map, names.data(), options.data(), static_cast<int>(names.size()),
                                          dir);
    }
    int codecs() const
    {
        int n = 0;
        // Slots may be empty after a codec was unregistered, so the filled ones are counted rather
        // than the slots.
        for (int i = 0; i < app.codecreg.NumberOfEntries; i++)
            n += app.codecreg.entries[i] != nullptr;
        return n;
    }
    S_AppData app{};
    CodecMap map{};
    TempDir dll;
};

struct LoadCase {
    const char *name;
    std::vector<const char *> names;
    bool withDir;
    // The index of the failing name plus a thousand for the kind of failure: 1000 a name not in
    // the map, 2000 a library that did not load or whose LibraryInit failed, 3000 the same in the
    // retry, 4000 no LibraryInit. So 2002 is the third name failing to load. A null name gives its
    // index alone.
    int code;
    const char *registered;  // a library registered afterwards, or null: none at all
    friend std::ostream &operator<<(std::ostream &os, const LoadCase &c) { return os << c.name; }
};

class CodecMapLoaderCodes : public CodecMapLoader, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CodecMapLoaderCodes, ResultNamesTheFailureAndItsIndex)
{
    const LoadCase &c = GetParam();
    EXPECT_EQ(load(c.names, {}, c.withDir ? dll.path.c_str() : nullptr), c.code);
    if (c.registered == nullptr) {
        EXPECT_EQ(codecs(), 0);
        // This matters most for the case that names "min" after an unknown name: loading stops at
        // the first failure, so the good library behind it is not reached.
        EXPECT_EQ(isLibraryLoaded(&app, "codec_min"), 0);
    } else {
        EXPECT_NE(isLibraryLoaded(&app, c.registered), 0);
        // A loaded library must also have registered its codec, not just its own name.
        EXPECT_NE(get_codec(&app.codecreg, "1.2.826.0.1.3680043.10.1.1", 1), nullptr);
    }
}

// A retry is made when a directory is given, and the result depends on how far it got. The failing
// LibraryInit of a library given by full path stays 2002, as the retry finds no file, while the
// same failure inside a retried file gives 3000. Without LibraryInit the result is in the 4000s
// either way. The last case asks for "CODEC_MIN" to show that library names are compared without
// regard to case.
INSTANTIATE_TEST_SUITE_P(Codes, CodecMapLoaderCodes, ::testing::Values(
    LoadCase{"builtin_loads_nothing", {"native", "NATIVE"}, false, 0, nullptr},
    LoadCase{"null_name", {"native", nullptr}, false, 1, nullptr},
    LoadCase{"unknown_name", {"native", "nosuch"}, false, 1001, nullptr},
    LoadCase{"stops_at_first_failure", {"nosuch", "min"}, false, 1000, nullptr},
    LoadCase{"shared_object_missing", {"missing"}, false, 2000, nullptr},
    LoadCase{"shared_object_missing_retry_fails", {"missing"}, true, 3000, nullptr},
    LoadCase{"no_library_init", {"native", "noinit"}, false, 4001, nullptr},
    LoadCase{"no_library_init_retry_fails", {"native", "noinit"}, true, 4001, nullptr},
    LoadCase{"retry_finds_no_library_init", {"noinitdir"}, true, 4000, nullptr},
    LoadCase{"library_init_fails", {"native", "native", "initfail"}, false, 2002, nullptr},
    LoadCase{"library_init_fails_retry_finds_nothing", {"native", "native", "initfail"}, true, 2002, nullptr},
    LoadCase{"library_init_fails_in_retry", {"initfaildir"}, true, 3000, nullptr},
    LoadCase{"bare_name_without_retry", {"viadir"}, false, 2000, nullptr},
    LoadCase{"loaded_by_path", {"native", "min"}, false, 0, "codec_min"},
    LoadCase{"loaded_by_retry", {"viadir"}, true, 0, "CODEC_MIN"}),
    [](const auto &info) { return std::string(info.param.name); });

// A library that does not load is named in the map's log with what went wrong: the dynamic
// loader's own text, or the value its LibraryInit returned.
TEST_F(CodecMapLoader, FailureNamesTheLibraryAndTheLoadersText)
{
    const struct {
        const char *name;
        int code;
        std::string line;
    } rows[] = {
        {"missing", 2000, "Error: Cannot load codec library /nonexistent-dir/none.so: cannot open shared object "
                          "file: No such file or directory\n"},
        {"noinit", 4000, "Error: Cannot load codec library " + kLibDir + "/codec_noinit.so: undefined symbol: "
                         "LibraryInit\n"},
        {"initfail", 2000, "Error: Cannot load codec library " + kLibDir + "/codec_initfail.so: its LibraryInit "
                           "returned -1\n"},
    };
    for (const auto &r : rows) {
        // Each round has a session of its own, ended before the captured text is taken, so that
        // one library's message cannot turn up in another's round.
        map.log = log_start(this, nullptr, "", 0x10, 0, 0, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load({r.name}), r.code) << r.name;
        log_end(&map.log, this);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.line), std::string::npos) << r.name << ": " << err;
    }
}

// A library's name comes from a map file: its control bytes are shown as \xNN, in the loader's
// failure as in the refusal of a user map's name that climbs out of its directory.
TEST_F(CodecMapLoader, NamesFromTheMapShowTheirControlBytesAsHex)
{
    // The name holds an escape byte and a bell, which a terminal would act on if they were printed
    // raw.
    add("9.8", "ctl", "/nonexistent-dir/a\x1b[31m\a.so");
    map.log = log_start(this, nullptr, "", 0x10, 0, 0, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load({"ctl"}), 2000);
    log_end(&map.log, this);
    std::string err = testing::internal::GetCapturedStderr();
    // The two control bytes become \x1B and \x07, with capital digits, while the printable
    // characters between them stay as they are.
    EXPECT_NE(err.find("Error: Cannot load codec library /nonexistent-dir/a\\x1B[31m\\x07.so: "), std::string::npos)
        << err;
    EXPECT_EQ(err.find_first_of("\x1b\a"), std::string::npos) << "raw bytes of the map: " << err;

    WorkDirMap w;
    // The name starts with "..", so the loader refuses it before any file is opened; the escape
    // byte in it must come out as hex in this warning too.
    ASSERT_EQ(w.load("9.1 wd ../a\x1b[2J.so c\n"), 0);
    // A second set of application data, so the fixture's registries play no part in the refusal.
    S_AppData user{};
    ASSERT_EQ(init_AppData(&user, "t", "1", nullptr), 0);
    const char *names[] = {"wd"};
    testing::internal::CaptureStderr();
    // A user map's library that is refused gives 3000 plus its index, the same range as a failed
    // retry.
    EXPECT_EQ(init_DynamicCodecLibraries(&user, &w.g.m, names, nullptr, 1, nullptr), 3000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning: codec library ../a\\x1B[2J.so named in usrcodec.map ignored: its name climbs out"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "raw bytes of the map: " << err;
    done_AppData(&user);
}

TEST_F(CodecMapLoader, OptionTextOfItsIndexReachesLibraryInit)
{
    // The first text belongs to "native" at index 0. If the loader counted just the libraries it
    // really opens, "min" would be given "not-this".
    ASSERT_EQ(load({"native", "min"}, {"not-this", "opt=1"}), 0);
    S_CodecLibrary *lib = get_codeclib(&app.codeclibreg, "codec_min");
    ASSERT_NE(lib, nullptr);
    // codec_min keeps the option text it was given as its private pointer, which is how the test
    // can see it.
    EXPECT_STREQ(static_cast<const char *>(lib->priv), "opt=1");
    EXPECT_NE(get_codec(&app.codecreg, "1.2.826.0.1.3680043.10.1.1", 1), nullptr);
    EXPECT_NE(get_codec(&app.codecreg, "1.2.826.0.1.3680043.10.1.1", 0), nullptr);
}

TEST_F(CodecMapLoader, NullOptionListGivesNullOptionText)
{
    const char *names[] = {"min"};
    // Calls the loader directly because load() always passes an array. A null list must be
    // accepted and not indexed.
    ASSERT_EQ(init_DynamicCodecLibraries(&app, &map, names, nullptr, 1, nullptr), 0);
    S_CodecLibrary *lib = get_codeclib(&app.codeclibreg, "codec_min");
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(static_cast<const char *>(lib->priv), "");
}

TEST_F(CodecMapLoader, LibraryRegisteredUnderItsMapNameIsNotLoadedAgain)
{
    ASSERT_EQ(load({"viadir"}, {}, dll.path.c_str()), 0);
    int before = codecs();
    ASSERT_EQ(before, 2);
    // Without the retry directory a new load would fail: success shows that nothing was loaded.
    EXPECT_EQ(load({"viadir", "VIADIR"}), 0);
    EXPECT_EQ(codecs(), before);
}

TEST_F(CodecMapLoader, LibraryRegisteredInOtherCaseIsNotLoaded)
{
    S_CodecLibrary lib{};
    std::strcpy(lib.name, "CODEC_Min");
    ASSERT_EQ(RegisterCodecLibrary(&app, &lib), 0);
    // Only a record of that name is registered, with no codecs. The loader takes the library as
    // present and opens nothing, so the count below stays 0.
    EXPECT_EQ(load({"viadir"}), 0);
    EXPECT_EQ(codecs(), 0);
}

TEST_F(CodecMapLoader, PngReceivesItsOptionText)
{
    // png is built in, so the loader opens no file for it, but a registered png library still has
    // to get the option text of its index.
    ASSERT_EQ(png_LibraryInit(&app, nullptr), 0);
    ASSERT_EQ(load({"native", "png"}, {nullptr, "f=5,c=9"}), 0);
    S_CodecLibrary *lib = get_codeclib(&app.codeclibreg, "png");
    ASSERT_NE(lib, nullptr);
    auto *s = static_cast<S_pngLibraryPrivate *>(lib->priv);
    // The filter number 5 is stored in translated form as 128, while the compression level is
    // stored as given. The interlace method was not mentioned and is 0.
    EXPECT_EQ(s->pngFilterTypes, 128);
    EXPECT_EQ(s->pngCompressionLevel, 9);
    EXPECT_EQ(s->pngInterlaceMethod, 0);
    EXPECT_EQ(codecs(), 2);  // png's own coder and decoder, nothing loaded
}

TEST_F(CodecMapLoader, PngWithoutItsLibraryIsNoFailure)
{
    // The option text has no registered library to go to; for a builtin row that is passed over
    // and not reported.
    EXPECT_EQ(load({"png"}, {"f=5"}), 0);
    EXPECT_EQ(codecs(), 0);
}

// The loaded libraries' coders work through the codec kernel: codec_min codes every frame,
// codec_failcoder fails at frame 2 and nothing of the value is written.
TEST_F(CodecMapLoader, LoadedCodersRunThroughTheKernel)
{
    add("1.2.826.0.1.3680043.10.1.2", "fail", kLibDir + "/codec_failcoder.so");
    // The source below is native, so the kernel needs the native decoder besides the loaded
    // coders.
    ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
    ASSERT_EQ(load({"min", "fail"}), 0);

    S_ImageDescriptor im{};
    im.SamplesPerPixel = 1;
    im.Rows = 2;
    im.Columns = 3;
    im.BitsAllocated = 8;
    im.BitsStored = 8;
    im.HighBit = 7;
    im.NumberOfFrames = 2;
    // 2 rows of 3 pixels with 8 bits make 6 bytes a frame, so the 12 letters written below are the
    // frames "abcdef" and "ghijkl".
    im.decodedframesize = 6;
    std::string raw = (dll.path / "src.raw").string();
    // The stream is a temporary, so the file is closed and complete at the end of this statement.
    std::ofstream(raw, std::ios::binary) << "abcdefghijkl";
    S_PixelData *pds = pdstest::new_descriptor(im, raw.c_str(), TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1");
    ASSERT_NE(pds, nullptr);
    ASSERT_EQ(pdstest::index_native(&pds, 12), 0);

    for (const char *id : {"1.2.826.0.1.3680043.10.1.1", "1.2.826.0.1.3680043.10.1.2"}) {
        bool fails = std::strcmp(id, "1.2.826.0.1.3680043.10.1.2") == 0;
        std::string out = (dll.path / (std::string(id) + ".bin")).string();
        DicomIOObject io{};
        init_IOObject(&io);
        std::strcpy(io.PixelTransferSyntax, id);
        io.ObjectTransferSyntax = TS_Encapsulated;
        io.fileout = std::fopen(out.c_str(), "wb");
        ASSERT_NE(io.fileout, nullptr);
        int16_t r = write_pixeldata(&app, &io, pds);
        // Closed before the file is read back, so that no bytes are still waiting in the buffer.
        std::fclose(io.fileout);
        EXPECT_EQ(r, fails ? -1 : 0) << id;
        std::string written((std::istreambuf_iterator<char>(std::ifstream(out, std::ios::binary).rdbuf())),
                            std::istreambuf_iterator<char>());
        // Frame 1 was coded without trouble before frame 2 failed, so an empty file shows that
        // output waits until all frames are there.
        if (fails)
            EXPECT_EQ(written, "") << id;
        else
            EXPECT_NE(written.find("ghijkl"), std::string::npos) << id;
    }
    std::free(pds);
}

// ---- The libraries that a user map names: where they are and who owns them ----

struct LibCase {
    // One library named by a user map: how it is named, where the file is, its mode and owner, and
    // what the loader makes of it.
    const char *name;
    const char *named;     // the library column; "@" stands for the holder's absolute path
    const char *file;      // where codec_min.so is put, relative to the map's directory's parent
    mode_t mode;
    uid_t owner;
    mode_t filedirmode;    // of the directory holding the file
    int code;
    const char *why;       // in the warning; null: no warning
    friend std::ostream &operator<<(std::ostream &os, const LibCase &c) { return os << c.name; }
};

class CodecMapUserLibrary : public ::testing::TestWithParam<std::tuple<LibCase, Where>> {};

TEST_P(CodecMapUserLibrary, IsTheCheckedFileOfTheMapsDirectory)
{
    const auto &[c, where] = GetParam();
    UserMapPlace place(where);
    fs::path so = place.dir.path / c.file;
    fs::create_directories(so.parent_path());
    fs::copy_file(kLibDir + "/codec_min.so", so);
    ASSERT_EQ(chmod(so.c_str(), c.mode), 0);
    // The directory's mode is changed just where the library lies outside the holder. The holder
    // itself must stay acceptable, or the map would be refused before its library was looked at.
    if (so.parent_path() != place.holder) {
        ASSERT_EQ(chmod(so.parent_path().c_str(), c.filedirmode), 0);
    }
    if (c.owner != kMe && chown(so.c_str(), c.owner, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give the library another owner without root";
    // A decoy of the same name where the working directory would resolve it, for the map that
    // lives elsewhere: it must not be the one loaded.
    if (where == Where::CodecPath)
        fs::copy_file(kLibDir + "/codec_failcoder.so", place.dir.path / "mine.so");
    std::string named = c.named;
    // rfind with position 0 tests for a leading "@". The real path is known just at run time, so
    // "@/lib/mine.so" becomes the holder's path followed by "/lib/mine.so".
    if (named.rfind("@", 0) == 0)
        named = place.holder.string() + named.substr(1);
    place.dir.file("maps/usrcodec.map", "9.1 wd " + named + " c\n");
    // The map itself must pass its checks, which leaves the library as the one thing that can be
    // refused.
    ASSERT_EQ(chmod((place.holder / "usrcodec.map").c_str(), 0644), 0);
    MapGuard g;
    ASSERT_EQ(loadCodecMap(&g.m), 0);
    ASSERT_EQ(g.m.nCodecs, 1);
    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    const char *names[] = {"wd"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_DynamicCodecLibraries(&app, &g.m, names, nullptr, 1, nullptr), c.code);
    std::string err = testing::internal::GetCapturedStderr();
    // The registry must agree with the result: loaded if the code is 0, and not otherwise.
    EXPECT_EQ(isLibraryLoaded(&app, "codec_min") != 0, c.code == 0);
    EXPECT_EQ(isLibraryLoaded(&app, "codec_failcoder"), 0) << "the working directory's file was loaded";
    if (c.why == nullptr) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_NE(err.find("Warning: codec library "), std::string::npos) << err;
        // The warning has the map's bare name here for both places, unlike the warnings about a
        // refused map, which give its path.
        EXPECT_NE(err.find(" named in usrcodec.map ignored: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    done_AppData(&app);
}

// The climbing cases use a file with good owner and mode, so the name alone refuses them.
// "lib/../mine.so" would even end up beside the map, but ".." in the name is enough. The last case
// has a good file in a directory that others may write to, where it could be exchanged.
INSTANTIATE_TEST_SUITE_P(Ownership, CodecMapUserLibrary, ::testing::Combine(::testing::Values(
    LibCase{"relative_name_beside_the_map", "mine.so", "maps/mine.so", 0755, kMe, 0755, 0, nullptr},
    LibCase{"dot_slash_name_beside_the_map", "./mine.so", "maps/mine.so", 0755, kMe, 0755, 0, nullptr},
    LibCase{"name_in_a_subdirectory", "lib/mine.so", "maps/lib/mine.so", 0755, kMe, 0755, 0, nullptr},
    LibCase{"absolute_name", "@/lib/mine.so", "maps/lib/mine.so", 0755, kMe, 0755, 0, nullptr},
    LibCase{"name_climbing_out_of_the_map_directory", "../far/mine.so", "far/mine.so", 0755, kMe, 0755, 3000,
            "climbs out of the map's directory"},
    LibCase{"name_climbing_and_coming_back", "lib/../mine.so", "maps/mine.so", 0755, kMe, 0755, 3000,
            "climbs out of the map's directory"},
    LibCase{"group_writable", "mine.so", "maps/mine.so", 0775, kMe, 0755, 3000, "writable by group or others"},
    LibCase{"world_writable", "mine.so", "maps/mine.so", 0757, kMe, 0755, 3000, "writable by group or others"},
    LibCase{"owned_by_another_user", "mine.so", "maps/mine.so", 0755, kOther, 0755, 3000,
            "not owned by the user running the program"},
    LibCase{"in_group_writable_directory", "lib/mine.so", "maps/lib/mine.so", 0755, kMe, 0775, 3000,
            "/maps/lib holding it: it is writable by group or others"}),
    ::testing::Values(Where::WorkDir, Where::CodecPath)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + where_name(std::get<1>(info.param));
    });

TEST(CodecMapWorkDirLibraries, EachCheckedLibraryIsTheOneLoaded)
{
    WorkDirMap w;
    fs::path a = w.dir.path / "a.so", b = w.dir.path / "b.so";
    fs::copy_file(kLibDir + "/codec_min.so", a);
    // Two different libraries under new file names. Each registers itself under its built-in name,
    // so the registry shows which one was really opened.
    fs::copy_file(kLibDir + "/codec_failcoder.so", b);
    ASSERT_EQ(w.load("9.1 wd1 " + a.string() + " c\n9.2 wd2 " + b.string() + " c\n"), 0);
    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    // One call per library, so that the second could be given the first one's descriptor number.
    const char *first[] = {"wd1"}, *second[] = {"wd2"};
    EXPECT_EQ(init_DynamicCodecLibraries(&app, &w.g.m, first, nullptr, 1, nullptr), 0);
    EXPECT_EQ(init_DynamicCodecLibraries(&app, &w.g.m, second, nullptr, 1, nullptr), 0);
    EXPECT_NE(isLibraryLoaded(&app, "codec_min"), 0);
    // If the second call were handed the first library again, this name would be missing although
    // both calls returned 0.
    EXPECT_NE(isLibraryLoaded(&app, "codec_failcoder"), 0);
    done_AppData(&app);
}

// ---- Registry queries ----

TEST(CodecMapLibraryQueries, IsLibraryLoadedGivesSlotPlusOnePassingEmptySlots)
{
    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    EXPECT_EQ(isLibraryLoaded(&app, "native"), 0);
    S_CodecLibrary lib{};
    // The same record is used for all three and renamed in between, yet the earlier names are
    // found below, so registering copies the record.
    for (const char *n : {"gone", "native", "Png"}) {
        std::strcpy(lib.name, n);
        ASSERT_EQ(RegisterCodecLibrary(&app, &lib), 0);
    }
    std::strcpy(lib.name, "gone");
    // Unregistering goes by name and leaves the first slot empty. The other two do not move up, so
    // their numbers stay the same.
    ASSERT_EQ(UnregisterCodecLibrary(&app, &lib), 0);
    // "native" is in slot 1 counted from 0, which gives 2, and "Png" in slot 2 gives 3. The added
    // one keeps 0 free to mean not loaded.
    EXPECT_EQ(isLibraryLoaded(&app, "NATIVE"), 2);
    EXPECT_EQ(isLibraryLoaded(&app, "png"), 3);
    EXPECT_EQ(isLibraryLoaded(&app, "gone"), 0);
    EXPECT_EQ(isLibraryLoaded(&app, nullptr), 0);
    EXPECT_EQ(isLibraryLoaded(nullptr, "png"), 0);
    done_AppData(&app);
}

TEST(CodecMapLibraryQueries, PassCmdlineParameters)
{
    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    // Without a codec name there is nothing to pass on, which counts as success.
    EXPECT_EQ(passCmdlineParametersToCodec(&app, nullptr, "x"), 0);
    EXPECT_EQ(passCmdlineParametersToCodec(&app, "png", "c=9"), -1);  // empty registry
    ASSERT_EQ(png_LibraryInit(&app, nullptr), 0);
    // A zeroed record has no private settings, so there is nowhere to put the text and the call
    // fails, just as for a name that is not registered.
    S_CodecLibrary plain{};
    std::strcpy(plain.name, "plain");
    ASSERT_EQ(RegisterCodecLibrary(&app, &plain), 0);
    EXPECT_EQ(passCmdlineParametersToCodec(&app, "plain", "x"), -1);  // no settings
    EXPECT_EQ(passCmdlineParametersToCodec(&app, "none", "x"), -1);
    // The registered name is matched without regard to case, as in isLibraryLoaded.
    EXPECT_EQ(passCmdlineParametersToCodec(&app, "PNG", "f=5,c=9"), 0);
    auto *s = static_cast<S_pngLibraryPrivate *>(get_codeclib(&app.codeclibreg, "png")->priv);
    EXPECT_EQ(s->pngFilterTypes, 128);
    EXPECT_EQ(s->pngCompressionLevel, 9);
    // A rejected option text leaves what setPNGPrivate leaves; the call still succeeds.
    EXPECT_EQ(passCmdlineParametersToCodec(&app, "png", "c=10"), 0);
    done_AppData(&app);
}

}  // namespace
