// The switch parser: grouping, arguments, the end of the switches, complaints and argument files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "getopt2.h"

namespace {

// Owns one fresh directory for as long as the object lives. The destructor removes it with
// everything inside, so a path from write() is good only while its TempDir is in scope.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/zarnel_getopt_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // The error_code overload reports a failed removal through ec instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string write(const std::string &name, const std::string &content) const
    {
        std::string p = dir_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. Binary mode keeps bytes such as "\r\n" as given.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::string dir_;
};

// Replaces every "{x}" of a word by the path of the argument file x.
std::string expand(std::string word, const std::vector<std::pair<std::string, std::string>> &paths)
{
    // With the pair ("a", "/tmp/d/a") the word "@{a}" becomes "@/tmp/d/a". A word without a key in
    // braces comes back unchanged.
    for (const auto &[name, path] : paths) {
        std::string key = "{" + name + "}";
        // The search starts from the front after each replacement, so repeated keys are all
        // replaced. A path must not contain its own key in braces, or this loop would not end.
        for (size_t at; (at = word.find(key)) != std::string::npos;)
            word.replace(at, key.size(), path);
    }
    return word;
}

// Runs the parser to its end; each call gives "c" or "c=arg", joined by blanks.
struct ParseRun {
    std::string events;
    // Copied from optind1 after the last call: the index of the first command line word the parser
    // has not consumed. A whole argument file counts as the single "@" word that named it.
    int optind = 0;
    int argc = 0;
    std::string err;
    std::vector<std::string> argfiles;  // the argument files the record names, as the keys x of "{x}"
};

// Writes the argument files, puts their paths into the words, then calls getopt1 until it gives
// -1. What the parser leaves in its record is checked and copied before donegetopt1 clears it, so
// the result holds no pointer into the parser or into the temporary directory.
ParseRun parse(const std::vector<std::string> &words, const char *opts,
          const std::vector<std::pair<std::string, std::string>> &files, int opterr = 1)
{
    // Declared first so that the files still exist while getopt1 runs, since it opens them during
    // the scan.
    TempDir tmp;
    std::vector<std::pair<std::string, std::string>> paths;
    for (const auto &[name, content] : files)
        paths.emplace_back(name, tmp.write(name, content));
    // All words are stored before any pointer is taken below. A later push_back could move the
    // strings and leave argv pointing at freed memory.
    std::vector<std::string> storage;
    for (const auto &w : words)
        storage.push_back(expand(w, paths));
    std::vector<char *> argv;
    for (auto &w : storage)
        argv.push_back(w.data());
    // The closing null follows the convention of main's argv. It is not part of the count, because
    // argc is taken from storage.
    argv.push_back(nullptr);

    ParseRun r;
    r.argc = static_cast<int>(storage.size());
    getopt1s g;
    initgetopt1(&g);
    // This has to come after initgetopt1, which sets opterr1 to 1 itself.
    g.opterr1 = opterr;
    testing::internal::CaptureStderr();
    // The bound turns a parser that never gives -1 into a failed comparison instead of a test that
    // hangs.
    for (int guard = 0; guard < 100; guard++) {
        int c = getopt1(&g, r.argc, argv.data(), opts);
        if (c == -1)
            break;
        if (!r.events.empty())
            r.events += ' ';
        // A complaint comes back as '?', the same value as the legal switch "-?". In the events
        // the two look alike, and only the captured text tells them apart.
        r.events += static_cast<char>(c);
        // Null means that the switch has no argument, while an empty argument is a valid pointer
        // to "". So a bare l gives "l" and an empty argument gives "l=".
        if (g.optarg1 != nullptr)
            r.events += std::string("=") + g.optarg1;
    }
    r.err = testing::internal::GetCapturedStderr();
    r.optind = g.optind1;
    // These three checks run before donegetopt1 on purpose: the word table must already be gone
    // when getopt1 gives -1, while the list of file names has to last longer.
    EXPECT_EQ(g.opt2, 0) << "the argument file is released when the switches end";
    EXPECT_EQ(g.argv2, nullptr);
    EXPECT_EQ(g.argv2buf, nullptr);
    // The names are copied as strings here because donegetopt1 below drops the list.
    for (int i = 0; i < g.nargfiles; i++) {
        std::string name = g.argfiles[i];
        // Turns the temporary path back into its short key, so that a table can expect "a"
        // although the directory differs from run to run. A name without a matching path is kept
        // as it is.
        for (const auto &[key, path] : paths)
            if (path == name)
                name = key;
        r.argfiles.push_back(name);
    }
    donegetopt1(&g);
    EXPECT_EQ(g.argfiles, nullptr);
    EXPECT_EQ(g.nargfiles, 0);
    return r;
}

} // namespace

struct SwitchCase {
    const char *name;
    // The first word stands for the program name and is not parsed, which is why optind is 1 when
    // nothing was consumed.
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> files;
    const char *events;
    int optind;  // where the caller's leftover check looks; < argc means a usage error
    // Compared as a whole with standard error. The texts begin with ": " and have no newline at
    // the end, so a change in either breaks the rows that expect a complaint.
    const char *err;
    // Lets GoogleTest show the case by its name in messages; without it the raw bytes of the
    // struct would be printed.
    friend std::ostream &operator<<(std::ostream &os, const SwitchCase &c) { return os << c.name; }
};

class GetOpt2Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(GetOpt2Switches, ParseAsACallerSeesThem)
{
    const SwitchCase &c = GetParam();
    // A letter followed by ':' takes an argument, the others take none. The leading '?' makes "-?"
    // a legal switch, and the colons themselves are not legal letters, as the row colon_is_illegal
    // shows.
    ParseRun r = parse(c.argv, "?hVi:v:l:n:", c.files);
    EXPECT_EQ(r.events, c.events);
    EXPECT_EQ(r.optind, c.optind);
    EXPECT_EQ(r.err, c.err);
}

// In "-hv31 -i a.dcm" h stands alone, v takes the rest of its word, "31", and i takes the next
// word, so optind reaches 4, which is argc. A lone "-" stays unconsumed and optind points at it,
// while "--" is stepped over. The row names become test names and so must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLine, GetOpt2Switches,
    ::testing::Values(
        SwitchCase{"argument_attached", {"p", "-v31"}, {}, "v=31", 2, ""},
        SwitchCase{"argument_next_word", {"p", "-v", "31"}, {}, "v=31", 3, ""},
        SwitchCase{"grouped_letters", {"p", "-hV"}, {}, "h V", 2, ""},
        SwitchCase{"group_ending_in_argument", {"p", "-hv31", "-i", "a.dcm"}, {}, "h v=31 i=a.dcm", 4, ""},
        // After an attached argument the next word starts at its first letter again.
        SwitchCase{"attached_argument_then_attached_argument", {"p", "-hv31", "-ia.dcm"}, {},
                   "h v=31 i=a.dcm", 3, ""},
        SwitchCase{"empty_word_as_argument", {"p", "-l", "", "-v31"}, {}, "l= v=31", 4, ""},
        SwitchCase{"next_word_taken_even_with_dash", {"p", "-l", "-h"}, {}, "l=-h", 3, ""},
        SwitchCase{"at_word_as_argument_not_expanded", {"p", "-i", "@x"}, {}, "i=@x", 3, ""},
        SwitchCase{"dash_alone_ends_unconsumed", {"p", "-h", "-", "-V"}, {}, "h", 2, ""},
        SwitchCase{"double_dash_ends_consumed", {"p", "-h", "--", "-V"}, {}, "h", 3, ""},
        SwitchCase{"plain_word_ends", {"p", "x.dcm", "-h"}, {}, "", 1, ""},
        SwitchCase{"no_words", {"p"}, {}, "", 1, ""},
        SwitchCase{"unknown_letter", {"p", "-x"}, {}, "?", 2, ": illegal option -- x"},
        SwitchCase{"unknown_inside_group", {"p", "-hxV"}, {}, "h ? V", 2, ": illegal option -- x"},
        SwitchCase{"colon_is_illegal", {"p", "-:"}, {}, "?", 2, ": illegal option -- :"},
        // A complaint never passes a control byte to the terminal.
        SwitchCase{"control_byte_letter", {"p", "-\a"}, {}, "?", 2, ": illegal option -- \\x07"},
        SwitchCase{"question_mark_is_a_letter", {"p", "-?"}, {}, "?", 2, ""},
        SwitchCase{"missing_argument", {"p", "-h", "-v"}, {}, "h ?", 3,
                   ": option requires an argument -- v"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that is used up moves optind one step past its "@" word: with "@{a} @{b} x" it ends at 3,
// on "x". A file that cannot be opened leaves optind on the "@" word. A switch that ends a file
// does not take its argument from the command line, so after "-v" in the file the word "31" is
// left over.
INSTANTIATE_TEST_SUITE_P(ArgumentFiles, GetOpt2Switches,
    ::testing::Values(
        SwitchCase{"quoted_name_with_blank", {"p", "@{a}"}, {{"a", "-i 'my file.dcm'\n"}},
                   "i=my file.dcm", 2, ""},
        SwitchCase{"double_quotes_keep_tab", {"p", "@{a}"}, {{"a", "-l\n\"x\ty.log\""}}, "l=x\ty.log", 2, ""},
        SwitchCase{"grouped_in_file", {"p", "@{a}"}, {{"a", "-hV"}}, "h V", 2, ""},
        SwitchCase{"file_then_command_line", {"p", "@{a}", "-V"}, {{"a", "-v 3"}}, "v=3 V", 3, ""},
        SwitchCase{"two_files_in_a_row", {"p", "@{a}", "@{b}", "x"}, {{"a", "-h"}, {"b", "-v\r\n21"}},
                   "h v=21", 3, ""},
        SwitchCase{"empty_file_changes_nothing", {"p", "@{a}", "-h"}, {{"a", ""}}, "h", 3, ""},
        SwitchCase{"blank_file_changes_nothing", {"p", "@{a}", "-h"}, {{"a", " \t\n\v\f\r "}}, "h", 3, ""},
        // An empty pair of marks is an empty word: as an argument it stays one, and it never lets
        // the next word slip into its place.
        SwitchCase{"empty_quotes_are_an_empty_argument", {"p", "@{a}"}, {{"a", "-l \"\" -v31"}}, "l= v=31", 2, ""},
        SwitchCase{"empty_apostrophes_are_an_empty_argument", {"p", "@{a}"}, {{"a", "-i '' -h"}}, "i= h", 2, ""},
        SwitchCase{"empty_quotes_as_a_word_end_the_switches", {"p", "@{a}"}, {{"a", "-h \"\" -V"}}, "h", 1, ""},
        SwitchCase{"unterminated_quote_runs_to_end", {"p", "@{a}"}, {{"a", "-i \"a b\nc"}}, "i=a b\nc", 2, ""},
        SwitchCase{"text_after_closing_mark_is_new_word", {"p", "@{a}"}, {{"a", "'-h'-V"}}, "h V", 2, ""},
        SwitchCase{"mark_inside_word_is_ordinary", {"p", "@{a}"}, {{"a", "-ia'b"}}, "i=a'b", 2, ""},
        SwitchCase{"no_argument_across_end_of_file", {"p", "@{a}", "31"}, {{"a", "-v"}}, "?", 2,
                   ": option requires an argument -- v"},
        SwitchCase{"unknown_letter_in_file", {"p", "@{a}"}, {{"a", "-z"}}, "?", 2, ": illegal option -- z"},
        SwitchCase{"control_byte_letter_in_file", {"p", "@{a}"}, {{"a", "-\x1b"}}, "?", 2,
                   ": illegal option -- \\x1B"},
        SwitchCase{"double_dash_last_in_file", {"p", "@{a}", "x"}, {{"a", "-h --"}}, "h", 2, ""},
        SwitchCase{"missing_file", {"p", "-h", "@/nonexistent-dir/args"}, {}, "h", 2,
                   ": could not open command list file -- /nonexistent-dir/args"},
        SwitchCase{"at_alone", {"p", "@"}, {}, "", 1, ": could not open command list file -- "},
        SwitchCase{"missing_file_with_control_bytes", {"p", "@/nonexistent-dir/a\x1b[2Jb"}, {}, "", 1,
                   ": could not open command list file -- /nonexistent-dir/a\\x1B[2Jb"}),
    [](const auto &info) { return std::string(info.param.name); });

// Words left in an argument file after the switches end are reported: optind1 stays at the "@"
// word, below argc, so the program gives its usage error.
INSTANTIATE_TEST_SUITE_P(LeftoverInFile, GetOpt2Switches,
    ::testing::Values(
        SwitchCase{"stray_word", {"p", "@{a}"}, {{"a", "-h stray"}}, "h", 1, ""},
        SwitchCase{"nested_at_word", {"p", "@{a}"}, {{"a", "-h @{b}"}, {"b", "-V"}}, "h", 1, ""},
        SwitchCase{"dash_alone_in_file", {"p", "-V", "@{a}"}, {{"a", "-h - -V"}}, "V h", 2, ""},
        SwitchCase{"words_after_double_dash", {"p", "@{a}"}, {{"a", "-- x"}}, "", 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Every argument file the parser read is named in the record, so that a program's log can be kept
// off it; an "@" word that is a switch argument, a plain word or a word inside a file is no
// argument file, and one that could not be read was not read.
struct ArgFilesCase {
    const char *name;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> files;
    // The expected keys in the order in which the parser read the files.
    std::vector<std::string> read;
    friend std::ostream &operator<<(std::ostream &os, const ArgFilesCase &c) { return os << c.name; }
};

class GetOpt2ArgumentFilesRead : public ::testing::TestWithParam<ArgFilesCase> {};

TEST_P(GetOpt2ArgumentFilesRead, NamedInTheRecord)
{
    const ArgFilesCase &c = GetParam();
    // Complaints are switched off because only the record of files matters here; parse still
    // captures standard error but this test does not look at it.
    ParseRun r = parse(c.argv, "?hVi:v:l:n:", c.files, 0);
    EXPECT_EQ(r.argfiles, c.read);
}

// In the row inside_a_file both files exist, yet only "a" is expected: the word "@{b}" found in
// "a" ends the switches and is not opened. In switch_argument the "@" word belongs to -i and is
// passed on as plain text.
INSTANTIATE_TEST_SUITE_P(Words, GetOpt2ArgumentFilesRead,
    ::testing::Values(
        ArgFilesCase{"none", {"p", "-h", "-i", "a.dcm"}, {}, {}},
        ArgFilesCase{"one", {"p", "@{a}"}, {{"a", "-h"}}, {"a"}},
        ArgFilesCase{"two_in_a_row", {"p", "@{a}", "@{b}"}, {{"a", "-h"}, {"b", "-V"}}, {"a", "b"}},
        ArgFilesCase{"empty_file", {"p", "@{a}", "-h"}, {{"a", ""}}, {"a"}},
        ArgFilesCase{"after_switches", {"p", "-h", "@{a}"}, {{"a", "-l x.log"}}, {"a"}},
        ArgFilesCase{"switch_argument", {"p", "-i", "@{a}"}, {{"a", "-h"}}, {}},
        ArgFilesCase{"inside_a_file", {"p", "@{a}"}, {{"a", "-h @{b}"}, {"b", "-V"}}, {"a"}},
        ArgFilesCase{"missing", {"p", "@/nonexistent-dir/args"}, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GetOpt2SwitchParser, SilentWhenOptErrIsOff)
{
    // Both kinds of complaint are tried: x is not in the option string, and v is the last word and
    // lacks its argument. Each still gives '?', so a caller can react without any text being
    // printed.
    ParseRun r = parse({"p", "-x", "-v"}, "v:", {}, 0);
    EXPECT_EQ(r.events, "? ?");
    EXPECT_EQ(r.err, "");
}

TEST(GetOpt2SwitchParser, EmptyOptionStringAcceptsEveryLetter)
{
    // Without an option string the rest of a word becomes the argument of its first letter, so
    // "-abc" gives a with "bc". A following word is not taken: "-d" has no argument and optind
    // stops at 3, on "x".
    ParseRun r = parse({"p", "-abc", "-d", "x"}, "", {});
    EXPECT_EQ(r.events, "a=bc d");
    EXPECT_EQ(r.optind, 3);
}

TEST(GetOpt2SwitchParser, InitialState)
{
    getopt1s g;
    // The filler makes a field that initgetopt1 forgets show up as a wrong value. With a zeroed
    // record the checks for 0 and null could pass by chance.
    std::memset(&g, 0x5a, sizeof g);
    initgetopt1(&g);
    EXPECT_EQ(g.opterr1, 1);
    EXPECT_EQ(g.optind1, 1);
    EXPECT_EQ(g.optopt1, 1);
    EXPECT_EQ(g.sp, 1);
    EXPECT_EQ(g.optarg1, nullptr);
    EXPECT_EQ(g.opt2, 0);
    EXPECT_EQ(g.optind2, 0);
    EXPECT_EQ(g.argc2, 0);
    EXPECT_EQ(g.argv2buf, nullptr);
    EXPECT_EQ(g.argv2, nullptr);
    EXPECT_EQ(g.argfiles, nullptr);
    EXPECT_EQ(g.nargfiles, 0);
}

// The word table of an argument file as the parser sees it.
struct SplitCase {
    const char *name;
    // A std::string and not a char pointer, because one row has a zero byte in the middle of its
    // content.
    std::string content;
    std::vector<std::string> words;
    friend std::ostream &operator<<(std::ostream &os, const SplitCase &c) { return os << c.name; }
};

class GetOpt2ArgumentFileWords : public ::testing::TestWithParam<SplitCase> {};

// Calls _getoptfile directly, so the words are seen before any switch is looked for in them. The
// test then has to release the table itself.
TEST_P(GetOpt2ArgumentFileWords, SplitIntoWords)
{
    const SplitCase &c = GetParam();
    TempDir tmp;
    std::string path = tmp.write("f", c.content);
    getopt1s g;
    initgetopt1(&g);
    // An assertion that stops the test, since the loop below relies on the table that a successful
    // load sets up.
    ASSERT_EQ(_getoptfile(&g, path.c_str()), 0);
    std::vector<std::string> got;
    for (int i = 0; i < g.argc2; i++)
        got.emplace_back(g.argv2[i]);
    EXPECT_EQ(got, c.words);
    // The table ends with a null pointer after its last word. This holds for an empty file too,
    // where argc2 is 0 and the null is the only entry.
    EXPECT_EQ(g.argv2[g.argc2], nullptr);
    // The table and the text buffer are two separate allocations, and both need to be freed.
    free(g.argv2);
    free(g.argv2buf);
}

// A closing mark ends the word at once, so 'a''b'"c" gives three words, and a mark inside a word
// is ordinary text. A lone mark at the end opens an empty word. The zero byte does not separate
// words: the first one runs up to the blank, but read as a C string it shows only "ab", and "ef"
// follows.
INSTANTIATE_TEST_SUITE_P(Files, GetOpt2ArgumentFileWords,
    ::testing::Values(
        SplitCase{"empty", "", {}},
        SplitCase{"all_white_space_kinds", "a\tb\nc\vd\fe\rf g", {"a", "b", "c", "d", "e", "f", "g"}},
        SplitCase{"apostrophes", "'a b' c", {"a b", "c"}},
        SplitCase{"other_mark_inside_quotes", "\"it's\" 'say \"x\"'", {"it's", "say \"x\""}},
        SplitCase{"leading_blank_in_quotes_kept", "' a'", {" a"}},
        SplitCase{"adjacent_quoted_words", "'a''b'\"c\"", {"a", "b", "c"}},
        SplitCase{"mark_inside_word", "ab\"c d", {"ab\"c", "d"}},
        SplitCase{"unterminated", "'abc", {"abc"}},
        SplitCase{"lone_mark_at_end", "x '", {"x", ""}},
        SplitCase{"empty_quoted_words", "-o \"\" '' -v31", {"-o", "", "", "-v31"}},
        SplitCase{"embedded_nul_ends_word_text", std::string("ab\0cd ef", 8), {"ab", "ef"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GetOpt2ArgumentFileLoad, UnreadableNamesComplain)
{
    getopt1s g;
    initgetopt1(&g);
    testing::internal::CaptureStderr();
    // A null name is refused with the same complaint and nothing after the dashes. As no newline
    // is printed, the two complaints run together in the expected text.
    EXPECT_EQ(_getoptfile(&g, nullptr), -1);
    EXPECT_EQ(_getoptfile(&g, "/nonexistent-dir/f"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ": could not open command list file -- "
              ": could not open command list file -- /nonexistent-dir/f");
    // A failed load leaves the table as initgetopt1 set it, so there is nothing to free here.
    EXPECT_EQ(g.argv2, nullptr);
    EXPECT_EQ(g.argc2, 0);
}
