// The log session: which stream prints what, the stamps, the owner rule of log_end and log_abort.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "log.h"
#include "common/files.h"

namespace {

using files::lines_of;
using files::slurp;
using files::TempDir;

// asctime's layout without its newline: "Thu Dec 17 04:10:05 2026".
const char *const kDate = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

} // namespace

struct MessageCase {
    const char *name;
    // Two stream levels in one number: the low four bits are for the log file and the next four
    // for standard error. With 0x31 the file has level 1 and standard error level 3. Higher bits
    // have no effect, so 0x100 acts like 0.
    int16_t mask;
    // The size of the number is the stream level needed to show the message. The values 1 to 3
    // also bring a prefix, while a negative value keeps the threshold and drops the prefix.
    int16_t level;
    const char *file;    // what the log file receives
    const char *stderr_; // what standard error receives
    friend std::ostream &operator<<(std::ostream &os, const MessageCase &c) { return os << c.name; }
};

class LogMessage : public ::testing::TestWithParam<MessageCase> {};

// Each message is sent once and then looked for in both streams. The session is built by hand
// instead of by log_start, so the file holds the message alone, without stamps.
TEST_P(LogMessage, PrintsWhereTheStreamLevelAllows)
{
    const MessageCase &c = GetParam();
    TempDir tmp;
    std::string path = tmp.name("m.log");
    // The members are the file, the mask and the owner, in that order. The file belongs to the
    // test here, which closes it itself.
    log_session s{std::fopen(path.c_str(), "w"), c.mask, nullptr};
    ASSERT_NE(s.f, nullptr);
    testing::internal::CaptureStderr();
    log_message(&s, "text", c.level);
    std::string err = testing::internal::GetCapturedStderr();
    // Whether a caller may leave the message unformatted: it must agree with what was printed.
    const int shows = log_shows(&s, c.level);
    // Closing before reading makes sure that buffered text has reached the disk.
    std::fclose(s.f);
    EXPECT_EQ(slurp(path), c.file);
    EXPECT_EQ(err, c.stderr_);
    // log_shows must give 1 as soon as one of the two streams prints, and 0 only if both are
    // silent.
    EXPECT_EQ(shows, *c.file != '\0' || *c.stderr_ != '\0' ? 1 : 0);
}

// With mask 0x31 a warning, level 2, goes to standard error because 3 is at least 2, but not to
// the file, whose level is 1. Level 0 is shown even with mask 0, since 0 is not above any stream
// level.
INSTANTIATE_TEST_SUITE_P(MaskByLevel, LogMessage,
    ::testing::Values(
        MessageCase{"mask0_error_nowhere", 0x00, 1, "", ""},
        MessageCase{"mask11_error_both", 0x11, 1, "Error: text\n", "Error: text\n"},
        MessageCase{"mask11_warning_nowhere", 0x11, 2, "", ""},
        MessageCase{"mask22_warning_both", 0x22, 2, "Warning: text\n", "Warning: text\n"},
        MessageCase{"mask22_info_nowhere", 0x22, 3, "", ""},
        MessageCase{"mask30_info_stderr_only", 0x30, 3, "", "Info: text\n"},
        MessageCase{"mask03_info_file_only", 0x03, 3, "Info: text\n", ""},
        MessageCase{"mask31_error_both", 0x31, 1, "Error: text\n", "Error: text\n"},
        MessageCase{"mask31_warning_stderr_only", 0x31, 2, "", "Warning: text\n"},
        MessageCase{"negative3_no_prefix_at_level3", 0x33, -3, "text\n", "text\n"},
        MessageCase{"negative3_silent_at_level2", 0x22, -3, "", ""},
        MessageCase{"negative1_no_prefix", 0x10, -1, "", "text\n"},
        MessageCase{"level0_threshold_zero", 0x00, 0, "text\n", "text\n"},
        MessageCase{"level4_no_prefix_needs_4", 0x44, 4, "text\n", "text\n"},
        MessageCase{"level4_silent_at_3", 0x33, 4, "", ""},
        MessageCase{"high_bits_ignored", 0x100, 1, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct NamedLevelCase {
    const char *name;
    E_LogLevel level;
    const char *prefix;
    int16_t from;   // the lowest stream level that shows it
    friend std::ostream &operator<<(std::ostream &os, const NamedLevelCase &c) { return os << c.name; }
};

class LogNamedLevel : public ::testing::TestWithParam<NamedLevelCase> {};

// Tries stream levels 0 to 3 for each named level, so both the silent side and the printing side
// of the threshold are covered.
TEST_P(LogNamedLevel, ShowsWithItsPrefixFromItsStreamLevel)
{
    const NamedLevelCase &c = GetParam();
    for (int16_t stream = 0; stream <= 3; stream++) {
        TempDir tmp;
        std::string path = tmp.name("m.log");
        // The level goes into both halves of the mask, for example 2 gives 0x22. The cast is
        // needed because the shift gives an int, which braces do not narrow silently.
        log_session s{std::fopen(path.c_str(), "w"), static_cast<int16_t>(stream << 4 | stream), nullptr};
        ASSERT_NE(s.f, nullptr);
        testing::internal::CaptureStderr();
        log_messagef(&s, c.level, "%s", "text");
        std::string err = testing::internal::GetCapturedStderr();
        std::fclose(s.f);
        // For a warning, from is 2: stream levels 0 and 1 expect nothing, 2 and 3 expect "Warning:
        // text" and a newline.
        std::string want = stream >= c.from ? std::string(c.prefix) + "text\n" : "";
        EXPECT_EQ(slurp(path), want) << "stream level " << stream;
        EXPECT_EQ(err, want) << "stream level " << stream;
    }
}

// The plain names share the thresholds of their prefixed partners and differ only in printing no
// prefix.
INSTANTIATE_TEST_SUITE_P(Names, LogNamedLevel,
    ::testing::Values(
        NamedLevelCase{"error", LL_Error, "Error: ", 1},
        NamedLevelCase{"warning", LL_Warning, "Warning: ", 2},
        NamedLevelCase{"info", LL_Info, "Info: ", 3},
        NamedLevelCase{"plain_at_errors", LL_PlainAtErrors, "", 1},
        NamedLevelCase{"plain_at_warnings", LL_PlainAtWarnings, "", 2},
        NamedLevelCase{"plain_at_info", LL_PlainAtInfo, "", 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogMessageEdges, WithoutSessionOrFileIsSafe)
{
    testing::internal::CaptureStderr();
    log_message(nullptr, "x", 1);
    EXPECT_EQ(log_shows(nullptr, 0), 0);
    // Both levels are 3 but there is no file, so only standard error can receive anything.
    log_session s{nullptr, 0x33, nullptr};
    // A null text is printed as an empty one: the prefix and the newline still appear.
    log_message(&s, nullptr, 1);
    log_message(&s, "only stderr", 2);
    EXPECT_EQ(log_shows(&s, 3), 1);
    // Now only the file half asks for output, and as there is no file, log_shows must give 0
    // although the level would allow the message.
    s.mask = 0x03;
    EXPECT_EQ(log_shows(&s, 3), 0);  // no file to write to
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: \nWarning: only stderr\n");
    log_mask(nullptr, 3);
    log_mask(&s, 0x10);
    // log_mask replaces the whole mask. Joining the old 0x03 with the new 0x10 would have given
    // 0x13.
    EXPECT_EQ(s.mask, 0x10);
}

// The formatted entry points print what log_message prints for the formed text, whole however
// long, and the position helper ends it with the offset in hexadecimal and decimal.
TEST(LogMessagef, FormsTheTextAndAppendsTheOffset)
{
    log_session s{nullptr, 0x30, nullptr};
    // Far longer than a usual line buffer, so that a formatter with a fixed size would be caught
    // cutting the text.
    const std::string longword(5000, 'w');
    testing::internal::CaptureStderr();
    log_messagef(&s, 2, "element (%04hx,%04hx) has %d values", static_cast<unsigned short>(0x10),
                 static_cast<unsigned short>(0x20), 3);
    log_messagef(&s, 1, "%s", longword.c_str());
    // The offset comes before the format and is added after the formed text, as hexadecimal and
    // then decimal: 0x1234 is 4660.
    log_messagef_at(&s, 1, 0x1234u, "Length of element (%04hx,%04hx) is odd.", static_cast<unsigned short>(8),
                    static_cast<unsigned short>(0x16));
    // The offset needs 33 bits, so it would come out as 0 if it passed through a 32-bit type on
    // the way.
    log_messagef_at(&s, 3, 0x100000000ull, "beyond 4 GiB");
    log_messagef(nullptr, 1, "no session");
    log_messagef_at(nullptr, 1, 1, "no session");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: element (0010,0020) has 3 values\n"
              "Error: " + longword + "\n"
              "Error: Length of element (0008,0016) is odd. offset=0x1234(4660)\n"
              "Info: beyond 4 GiB offset=0x100000000(4294967296)\n");
}

TEST(LogStamps, StartAndEndStampsInTheFile)
{
    TempDir tmp;
    std::string path = tmp.name("run.log");
    // Only the address of this variable serves as the owner's mark; its value plays no part in the
    // test.
    int owner = 0;
    char w0[] = "nuclift", w1[] = "-v", w2[] = "03", w3[] = "-l", w4[] = "run.log";
    char *argv[] = {w0, w1, w2, w3, w4, nullptr};
    testing::internal::CaptureStderr();
    // After the owner, path and identification come the mask, the append flag, the word count and
    // the words. Mask 0x03 keeps standard error silent, which is checked after log_end.
    log_session *s = log_start(&owner, path.c_str(), "nuclift 2.3", 0x03, 0, 5, argv);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner, &owner);
    // Read while the session is still open, so the start stamps must have been flushed by the time
    // log_start returns.
    std::string started = slurp(path);
    // Takes the address of the pointer so that it can set it to null, which the next line checks.
    log_end(&s, &owner);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "stderr level is 0";

    std::vector<std::string> first = lines_of(started);
    ASSERT_EQ(first.size(), 3u) << started;
    EXPECT_TRUE(std::regex_match(first[0], std::regex(std::string("\\*\\*\\* Log start: ") + kDate)))
        << first[0];
    EXPECT_EQ(first[1], "nuclift 2.3");
    EXPECT_EQ(first[2], "nuclift -v 03 -l run.log");
    // The last stamp line ends in "run.log", so "g" and one newline at the end prove that no
    // second newline follows.
    EXPECT_EQ(started.substr(started.size() - 2), "g\n") << "no empty line after the start stamps";

    std::string all = slurp(path);
    std::vector<std::string> lines = lines_of(all);
    // Three start lines, the end stamp and one empty line. The two blanks after "end" in the stamp
    // line up its colon with that of "start".
    ASSERT_EQ(lines.size(), 5u) << all;
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(std::string("\\*\\*\\* Log end  : ") + kDate)))
        << lines[3];
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(all.substr(all.size() - 2), "\n\n") << "the end stamp is followed by an empty line";
}

TEST(LogStamps, LongCommandLineIsNotCut)
{
    std::vector<std::string> words{"prog"};
    // The words are "word1000" to "word1119", eight characters and a blank each, so with "prog"
    // the line has 4 + 120 * 9 = 1084 characters.
    for (int i = 0; i < 120; i++)
        words.push_back("word" + std::to_string(1000 + i));
    std::vector<char *> argv;
    std::string expected;
    for (auto &w : words) {
        // The pointers stay good because words is not changed any more. No null is added at the
        // end here, so log_start has to go by the count it is given.
        argv.push_back(w.data());
        expected += (expected.empty() ? "" : " ") + w;
    }
    ASSERT_GT(expected.size(), 600u);
    std::string ident(700, 'i');
    testing::internal::CaptureStderr();
    // Without a path and with mask 0x10 the stamps go to standard error only, which is why the
    // captured text can be checked as a whole.
    log_session *s = log_start(nullptr, nullptr, ident.c_str(), 0x10, 0,
                               static_cast<int>(argv.size()), argv.data());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->f, nullptr);
    log_end(&s, nullptr);
    std::vector<std::string> lines = lines_of(err);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], ident);
    EXPECT_EQ(lines[2], expected);
}

// The command line names files, which may hold any byte: the stamps show its control bytes (and
// bytes above 0x7E) as \xNN, on standard error and in the log file alike.
TEST(LogStamps, CommandLineControlBytesAreShown)
{
    TempDir tmp;
    std::string path = tmp.name("run.log");
    // The literal is split after \x9b because a hexadecimal escape takes as many digits as follow,
    // and the "1" would become part of it.
    char w0[] = "setclone", w1[] = "-i", w2[] = "a\x1b[2J\a.dcm", w3[] = "-o", w4[] = "\x9b" "1m\xff.dcm";
    char *argv[] = {w0, w1, w2, w3, w4, nullptr};
    testing::internal::CaptureStderr();
    log_session *s = log_start(nullptr, path.c_str(), "setclone 2.3", 0x11, 0, 5, argv);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    log_end(&s, nullptr);
    const std::string shown = "setclone -i a\\x1B[2J\\x07.dcm -o \\x9B1m\\xFF.dcm";
    for (const std::string &text : {err, slurp(path)}) {
        std::vector<std::string> lines = lines_of(text);
        ASSERT_GE(lines.size(), 3u) << text;
        EXPECT_EQ(lines[2], shown);
    }
}

struct StartCase {
    const char *name;
    int16_t mask;
    bool stamps_in_file;
    bool stamps_on_stderr;
    friend std::ostream &operator<<(std::ostream &os, const StartCase &c) { return os << c.name; }
};

class LogStart : public ::testing::TestWithParam<StartCase> {};

// The file is created whatever the mask; the stamps appear where level 1 prints.
TEST_P(LogStart, StampsFollowTheMask)
{
    const StartCase &c = GetParam();
    TempDir tmp;
    std::string path = tmp.name("v.log");
    char w0[] = "prog";
    char *argv[] = {w0, nullptr};
    testing::internal::CaptureStderr();
    log_session *s = log_start(nullptr, path.c_str(), "prog 2.3", c.mask, 0, 1, argv);
    // An error has level 1, the level of the stamps, so it must appear in exactly the streams
    // where they do.
    log_message(s, "failed", 1);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the log file exists";
    std::string file = slurp(path);
    // A result of 0 means that the text begins with the stamp. For a silent stream find gives
    // npos, which is not 0, and the flag is expected to be false.
    EXPECT_EQ(file.find("*** Log start: ") == 0, c.stamps_in_file) << file;
    EXPECT_EQ(err.find("*** Log start: ") == 0, c.stamps_on_stderr) << err;
    EXPECT_EQ(file.find("Error: failed\n") != std::string::npos, c.stamps_in_file);
    EXPECT_EQ(err.find("Error: failed\n") != std::string::npos, c.stamps_on_stderr);
    if (!c.stamps_in_file) {
        EXPECT_EQ(file, "");
    }
    // The end stamp may go to standard error as well; the capture keeps it out of the test output
    // and its text is dropped.
    testing::internal::CaptureStderr();
    log_end(&s, nullptr);
    testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Masks, LogStart,
    ::testing::Values(StartCase{"mask0_silent_file_empty", 0x00, false, false},
                      StartCase{"mask11_both", 0x11, true, true},
                      StartCase{"mask30_stderr_only", 0x30, false, true},
                      StartCase{"mask01_file_only", 0x01, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogStartFile, AppendKeepsAndWriteReplacesEarlierContent)
{
    TempDir tmp;
    std::string path = tmp.name("a.log");
    std::ofstream(path) << "earlier\n";
    // The 1 asks for appending. A word count of 0 with a null word list is accepted, as the stamps
    // do not depend on having a command line.
    log_session *s = log_start(nullptr, path.c_str(), "x", 0x01, 1, 0, nullptr);
    log_end(&s, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests that the old
    // line is kept and that the stamp follows it directly.
    EXPECT_EQ(slurp(path).rfind("earlier\n*** Log start: ", 0), 0u);
    s = log_start(nullptr, path.c_str(), "x", 0x01, 0, 0, nullptr);
    log_end(&s, nullptr);
    EXPECT_EQ(slurp(path).find("earlier"), std::string::npos);
}

TEST(LogStartFile, UnopenableFileLeavesStderrOnly)
{
    testing::internal::CaptureStderr();
    // A file that cannot be opened is no failure of log_start: the caller still gets a session,
    // with a null file, and the stamps reach standard error.
    log_session *s = log_start(nullptr, "/nonexistent-dir/x.log", "id", 0x11, 0, 0, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->f, nullptr);
    EXPECT_EQ(err.find("*** Log start: "), 0u);
    EXPECT_EQ(err.find("nonexistent"), std::string::npos) << "no message about the file";
    testing::internal::CaptureStderr();
    log_end(&s, nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(LogEnd, OnlyTheOwnerEndsTheSessionOnce)
{
    TempDir tmp;
    std::string path = tmp.name("o.log");
    int owner = 0, other = 0;
    log_session *s = log_start(&owner, path.c_str(), "id", 0x01, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    log_session *before = s;
    std::string started = slurp(path);

    log_end(&s, &other);
    EXPECT_EQ(s, before) << "another owner changes nothing";
    // A null owner is not a master key: it ends only a session that was started with a null owner.
    log_end(&s, nullptr);
    EXPECT_EQ(s, before);
    EXPECT_EQ(slurp(path), started) << "no end stamp for another owner";
    log_message(s, "still open", 1);
    // The session is still open here, so this also relies on the message being flushed to the file
    // when it is logged.
    EXPECT_NE(slurp(path).find("Error: still open\n"), std::string::npos);

    log_end(&s, &owner);
    EXPECT_EQ(s, nullptr);
    std::string ended = slurp(path);
    EXPECT_NE(ended.find("*** Log end  : "), std::string::npos);
    // The pointer is null by now, and the next line passes no pointer at all. Both calls must
    // return without touching the file.
    log_end(&s, &owner);
    log_end(nullptr, &owner);
    EXPECT_EQ(slurp(path), ended) << "a second log_end writes nothing";
}

using LogAbortDeathTest = ::testing::Test;

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
// pattern is matched against the child's standard error, and "^$" asks for no output.
TEST_F(LogAbortDeathTest, WithoutSessionExitsOneSilently)
{
    EXPECT_EXIT(log_abort(nullptr, "never shown"), ::testing::ExitedWithCode(1), "^$");
}

TEST_F(LogAbortDeathTest, SilentSessionStillExitsOne)
{
    log_session *s = log_start(nullptr, nullptr, "id", 0x00, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EXIT(log_abort(s, "hidden"), ::testing::ExitedWithCode(1), "^$");
    // Only the child's copy of the session was ended by log_abort; the one in this process is
    // still open and has to be closed here.
    log_end(&s, nullptr);
}

TEST_F(LogAbortDeathTest, LogsTheErrorAndEndsTheSessionWhateverItsOwner)
{
    TempDir tmp;
    std::string path = tmp.name("abort.log");
    int owner = 0;
    testing::internal::CaptureStderr();
    log_session *s = log_start(&owner, path.c_str(), "id", 0x11, 0, 0, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    // The pattern may match anywhere in the output. It shows that the error comes first and the
    // end stamp right after it, although log_abort was given no owner.
    EXPECT_EXIT(log_abort(s, "cannot go on"), ::testing::ExitedWithCode(1),
                "Error: cannot go on\n\\*\\*\\* Log end  : ");
    // The child wrote to the same file on disk, so its lines can be read here. This must happen
    // before the log_end below, which adds an end stamp of its own.
    std::string file = slurp(path);
    size_t err = file.find("Error: cannot go on\n*** Log end  : ");
    EXPECT_NE(err, std::string::npos) << file;
    EXPECT_EQ(file.substr(file.size() - 2), "\n\n");
    testing::internal::CaptureStderr();
    log_end(&s, &owner);
    testing::internal::GetCapturedStderr();
}

// A file opened for reading that is the log file (by any name: device and inode) ends the run
// through log_abort; any other file, or a session without a file, lets the reader go on.
TEST_F(LogAbortDeathTest, ReadingTheLogFileEndsTheRun)
{
    TempDir tmp;
    std::string path = tmp.name("run.log");
    std::string other = tmp.name("other.txt");
    std::ofstream(other) << "x\n";
    // The link is made before the log file exists and points nowhere until log_start creates it.
    // It gives the same file a second name that no comparison of paths would recognise.
    ASSERT_EQ(symlink(path.c_str(), tmp.name("link.txt").c_str()), 0);
    int owner = 0;
    testing::internal::CaptureStderr();
    log_session *s = log_start(&owner, path.c_str(), "id", 0x11, 0, 0, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    log_session none{nullptr, 0x11, nullptr};
    // Opened through the link and only after log_start, because opening for reading needs the
    // target to exist.
    std::FILE *log_again = std::fopen(tmp.name("link.txt").c_str(), "r");
    std::FILE *elsewhere = std::fopen(other.c_str(), "r");
    ASSERT_NE(log_again, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(log_is_file(s, fileno(log_again)), 1);
    EXPECT_EQ(log_is_file(s, fileno(elsewhere)), 0);
    EXPECT_EQ(log_is_file(&none, fileno(log_again)), 0);
    EXPECT_EQ(log_is_file(nullptr, fileno(log_again)), 0);
    // These two calls must simply return. If one of them ended the run, the whole test program
    // would exit here, outside a child process.
    log_refuse_reading(s, fileno(elsewhere), "profile", other.c_str());
    log_refuse_reading(&none, fileno(log_again), "profile", "link.txt");
    // The message uses the name given by the caller, with its control byte shown as \x1B. The four
    // backslashes in the pattern stand for the single one that is printed.
    EXPECT_EXIT(log_refuse_reading(s, fileno(log_again), "profile", "li\x1bnk.txt"), ::testing::ExitedWithCode(1),
                "Error: The profile \"li\\\\x1Bnk.txt\" is the log file: it is not read\\.\n\\*\\*\\* Log end  : ");
    std::fclose(log_again);
    std::fclose(elsewhere);
    testing::internal::CaptureStderr();
    log_end(&s, &owner);
    testing::internal::GetCapturedStderr();
}
