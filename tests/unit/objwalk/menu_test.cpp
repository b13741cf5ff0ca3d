// The browser's menu: paging, selection, every command letter and the prompts, on memory streams.
#include "menu.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the menu and its prompts on streams in memory and checks return codes, the selected row and
// the printed text. MemTerm holds the typed input and collects the output; run_menu builds a list,
// calls select_menu once and records what came back. The paging tests feed that output to pages,
// which finds the start of each page by this title and reads the row indexes back. The other tests
// compare output or codes directly, and the last ones call the line reader, the number parser and
// the two questions without a menu.
constexpr const char *kTitle = "Rows of a test";

// A terminal in memory: what the user types, and what the menu printed.
struct MemTerm {
    // The input stream reads straight from this string's buffer, so the string has to live,
    // unchanged, as long as the stream.
    std::string typed;
    FILE *in;
    char *buf = nullptr;
    size_t len = 0;
    FILE *outFile;
    S_MenuIO io;
    // Empty input comes from /dev/null, which is at its end at once, because fmemopen may refuse a
    // buffer of size 0.
    explicit MemTerm(std::string input) : typed(std::move(input))
    {
        in = typed.empty() ? fopen("/dev/null", "r") : fmemopen(typed.data(), typed.size(), "r");
        // The stream allocates the buffer itself and brings buf and len up to date only on a flush
        // or a close.
        outFile = open_memstream(&buf, &len);
        io = S_MenuIO{in, outFile, "objwalk"};
    }
    // The buffer may be freed only after the output stream is closed, since closing still writes
    // to it and updates buf.
    ~MemTerm()
    {
        fclose(in);
        fclose(outFile);
        free(buf);
    }
    // A copy would close both streams and free the buffer a second time, and its input would still
    // read from the first object's string.
    MemTerm(const MemTerm &) = delete;
    MemTerm &operator=(const MemTerm &) = delete;
    std::string out()
    {
        // Without the flush, buf and len could be those of an earlier moment, or still null and 0.
        fflush(outFile);
        return std::string(buf, len);
    }
};

struct MenuRun {
    int16_t code = -99;
    int32_t select = -1;   // left alone unless a row was selected
    std::string out;
    // Set when select_menu has put null in the caller's pointer. With no title the pointer was
    // null from the start, so titleFreed then shows nothing.
    bool titleFreed = false, itemsFreed = false;
};

// Runs select_menu once over totaldisp rows "row <index>" with input as standard input.
MenuRun run_menu(const std::string &input, int totaldisp, int startdisp, int maxdisp, const char *title = kTitle,
                 std::vector<std::string> rowTexts = {})
{
    MenuRun r;
    MemTerm term(input);
    // Title, array and rows are separate heap blocks, because the menu takes them over and
    // releases them; a literal could not be passed here.
    char *t = title != nullptr ? strdup(title) : nullptr;
    // The extra entry gives an empty list a real array too, and leaves a null after the last row.
    char **items = static_cast<char **>(calloc(static_cast<size_t>(totaldisp) + 1, sizeof(char *)));
    for (int i = 0; i < totaldisp; ++i)
        items[i] = strdup(rowTexts.empty() ? ("row " + std::to_string(i)).c_str() : rowTexts[static_cast<size_t>(i)].c_str());
    r.code = select_menu(&term.io, &t, &items, totaldisp, startdisp, maxdisp, &r.select);
    r.titleFreed = t == nullptr;
    r.itemsFreed = items == nullptr;
    r.out = term.out();
    return r;
}

// The pages drawn, in order, each as the list indexes of its rows; numbering on the page from 1 is
// checked on the way.
std::vector<std::vector<int>> pages(const std::string &out)
{
    // A title line opens a page even if no row follows, so an empty list drawn three times gives
    // three empty pages.
    std::vector<std::vector<int>> result;
    std::istringstream lines(out);
    std::string line;
    // The row number takes two columns, padded on the left with a blank or filled by two digits:
    // both " 1.  row 0" and "10.  row 9" match.
    const std::regex row(R"(^([ \d]\d)\.  row (\d+)$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line == kTitle) {
            result.emplace_back();
        } else if (std::regex_match(line, m, row)) {
            EXPECT_FALSE(result.empty()) << "a row outside a page: " << line;
            // The check above reports the stray row but does not stop, and back() on an empty
            // result would be undefined.
            if (result.empty())
                continue;
            // The number must be one more than the rows already on the page; stoi skips the
            // leading blank of a one-digit number.
            EXPECT_EQ(std::stoi(m[1]), static_cast<int>(result.back().size()) + 1) << line;
            result.back().push_back(std::stoi(m[2]));
        }
    }
    return result;
}

// Gives an empty list if to is less than from.
std::vector<int> range(int from, int to)   // from..to inclusive
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

// ---- Paging ----

struct PagingCase {
    const char *name;
    int total, start, max;
    std::string input;   // commands; the run ends with "q!" unless the rows say otherwise
    std::vector<std::vector<int>> drawn;
};

class MenuPaging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(MenuPaging, DrawsThePagesInTurn)
{
    const PagingCase &c = GetParam();
    // The added command leaves without a question, so each run ends in MENU_QUIT and draws no
    // further page.
    MenuRun r = run_menu(c.input + "q!\n", c.total, c.start, c.max);
    EXPECT_EQ(r.code, MENU_QUIT);
    EXPECT_EQ(pages(r.out), c.drawn) << r.out;
}

// Only the first letter of "np" or "pp" pages, and only once: from row 30 by tens, "pp" and "P"
// show 20 and then 10. A start that is negative or past the end falls back to 0, but one inside
// the list is kept as it is: start 4 with 3 a page shows 4 to 6, then 7 to 9.
INSTANTIATE_TEST_SUITE_P(
    Pages, MenuPaging,
    ::testing::Values(
        // 20 rows, 15 a page: n shows rows 16-20 as 1-5, p goes back by the 5 rows shown (11-20),
        // n from there starts past the end and wraps to the first page.
        PagingCase{"TwentyRowsForwardBackForward", 20, 0, 15, "n\np\nn\n",
                   {range(0, 14), range(15, 19), range(10, 19), range(0, 14)}},
        PagingCase{"NextAfterLastPageWraps", 20, 0, 15, "n\nn\n", {range(0, 14), range(15, 19), range(0, 14)}},
        PagingCase{"PreviousBeforeFirstPageStaysFirst", 20, 0, 15, "p\n", {range(0, 14), range(0, 14)}},
        PagingCase{"SpaceNpAndUpperCaseN", 40, 0, 10, " \nnp\nN\n",
                   {range(0, 9), range(10, 19), range(20, 29), range(30, 39)}},
        PagingCase{"PpAndUpperCaseP", 40, 30, 10, "pp\nP\n", {range(30, 39), range(20, 29), range(10, 19)}},
        PagingCase{"StartPastTheEndShowsFirstPage", 5, 9, 3, "", {range(0, 2)}},
        PagingCase{"NegativeStartShowsFirstPage", 5, -4, 3, "", {range(0, 2)}},
        PagingCase{"StartInsideAPage", 10, 4, 3, "n\n", {range(4, 6), range(7, 9)}},
        PagingCase{"OneRowPages", 3, 0, 1, "n\nn\nn\n", {{0}, {1}, {2}, {0}}},
        PagingCase{"ShortListOnePage", 4, 0, 15, "n\np\n", {range(0, 3), range(0, 3), range(0, 3)}},
        PagingCase{"EmptyListPages", 0, 0, 15, "n\np\n", {{}, {}, {}}}),
    [](const ::testing::TestParamInfo<PagingCase> &info) { return std::string(info.param.name); });

// ---- Commands that leave the menu ----

struct CommandCase {
    const char *name;
    // The index of a selected row is the start of the page shown plus the number typed minus 1.
    int total, start, max;
    std::string input;
    int16_t code;
    int32_t select;   // -1: nothing selected
};

class MenuCommands : public ::testing::TestWithParam<CommandCase> {};

// Whatever way the menu is left, the title and the rows must be given up, so a caller builds them
// anew for another call.
TEST_P(MenuCommands, ReturnTheirCode)
{
    const CommandCase &c = GetParam();
    MenuRun r = run_menu(c.input, c.total, c.start, c.max);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.select, c.select) << r.out;
    EXPECT_TRUE(r.titleFreed);
    EXPECT_TRUE(r.itemsFreed);
}

// After "n" the page starts at 15, so 7 selects 15 + 7 - 1 = 21 and an empty line selects 15. In
// the long list 32760 + 9 - 1 = 32768 no longer fits 16 signed bits and must come back unchanged.
// The end of input counts as quit wherever it comes, at the prompt, at the question or on the help
// page; otherwise the menu would go on prompting with nothing left to read.
INSTANTIATE_TEST_SUITE_P(
    Letters, MenuCommands,
    ::testing::Values(
        CommandCase{"NumberSelectsRowOfFirstPage", 20, 0, 15, "3\n", MENU_SELECT, 2},
        CommandCase{"SevenOnSecondPageIsIndex21", 40, 0, 15, "n\n7\n", MENU_SELECT, 21},
        CommandCase{"LastRowOfShortLastPage", 20, 15, 15, "5\n", MENU_SELECT, 19},
        CommandCase{"LeadingZerosAndTrailingBlanks", 20, 0, 15, "07  \n", MENU_SELECT, 6},
        CommandCase{"EmptyLineSelectsFirstRowOfPage", 40, 0, 15, "n\n\n", MENU_SELECT, 15},
        CommandCase{"CarriageReturnLineEnd", 20, 0, 15, "2\r\n", MENU_SELECT, 1},
        CommandCase{"NextItem", 20, 0, 15, "ni\n", MENU_NEXTITEM, -1},
        CommandCase{"NextItemUpperCase", 20, 0, 15, "NI\n", MENU_NEXTITEM, -1},
        CommandCase{"NextItemWithMore", 20, 0, 15, "nix\n", MENU_NEXTITEM, -1},
        CommandCase{"PreviousItem", 20, 0, 15, "pi\n", MENU_PREVITEM, -1},
        CommandCase{"PreviousItemMixedCase", 20, 0, 15, "pI\n", MENU_PREVITEM, -1},
        CommandCase{"BackB", 20, 0, 15, "b\n", MENU_BACK, -1},
        CommandCase{"BackUpperU", 20, 0, 15, "U\n", MENU_BACK, -1},
        CommandCase{"BackBackQuote", 20, 0, 15, "`\n", MENU_BACK, -1},
        CommandCase{"BackEscape", 20, 0, 15, "\x1b\n", MENU_BACK, -1},
        CommandCase{"BackArrowKeyEscapeSequence", 20, 0, 15, "\x1b[A\n", MENU_BACK, -1},
        CommandCase{"QuitWithoutAsking", 20, 0, 15, "q!\n", MENU_QUIT, -1},
        CommandCase{"QuitWithoutAskingUpperCase", 20, 0, 15, "Q!\n", MENU_QUIT, -1},
        CommandCase{"QuitAnsweredY", 20, 0, 15, "q\ny\n", MENU_QUIT, -1},
        CommandCase{"QuitAnsweredYes", 20, 0, 15, "quit\nYes\n", MENU_QUIT, -1},
        CommandCase{"QuitAnsweredN", 20, 0, 15, "q\nn\n", MENU_NOTHING, -1},
        CommandCase{"QuitAnsweredEmpty", 20, 0, 15, "Q\n\n", MENU_NOTHING, -1},
        CommandCase{"QuitAnswerEndsInput", 20, 0, 15, "q\n", MENU_QUIT, -1},
        CommandCase{"EndOfInputAtPrompt", 20, 0, 15, "", MENU_QUIT, -1},
        CommandCase{"LastLineWithoutLineEnd", 20, 0, 15, "4", MENU_SELECT, 3},
        CommandCase{"EndOfInputAfterPaging", 20, 0, 15, "n\np\n", MENU_QUIT, -1},
        CommandCase{"EndOfInputOnHelpPage", 20, 0, 15, "h\n", MENU_QUIT, -1},
        CommandCase{"HelpThenSelect", 20, 0, 15, "?\n\n2\n", MENU_SELECT, 1},
        // A long line is one command: its "n" pages once, its other characters are not commands.
        CommandCase{"LongLineIsOneCommand", 40, 0, 15, "n" + std::string(300, 'q') + "\n\n", MENU_SELECT, 15},
        CommandCase{"LineLongerThanKeptIsOneCommand", 40, 0, 15, "n" + std::string(MENU_LINE_KEPT, 'q') + "\n\n",
                    MENU_SELECT, 15},
        // A number is read from the whole line: one of the kept length selects its row; one
        // character longer, the line is no number (its kept part would name row 1), so its first
        // character, a digit, is an unknown command.
        CommandCase{"NumberOfKeptLength", 20, 0, 15, std::string(MENU_LINE_KEPT - 2, '0') + "15\n", MENU_SELECT, 14},
        CommandCase{"NumberLongerThanKeptSelectsNothing", 20, 0, 15,
                    std::string(MENU_LINE_KEPT - 1, '0') + "15\nb\n", MENU_BACK, -1},
        // Selecting in an empty list selects nothing and redraws; back still leaves.
        CommandCase{"EmptyLineInEmptyList", 0, 0, 15, "\n1\nb\n", MENU_BACK, -1},
        CommandCase{"UnknownThenBack", 20, 0, 15, "x\n0\n16\nb\n", MENU_BACK, -1},
        // Every row of a long list is selected as itself, past 16 bits too: never wrapped, never
        // another row in its place.
        CommandCase{"LastSixteenBitIndex", 40000, 32760, 15, "8\n", MENU_SELECT, 32767},
        CommandCase{"PastSixteenBitIndex", 40000, 32760, 15, "9\n", MENU_SELECT, 32768},
        CommandCase{"EnterPastSixteenBitIndex", 40000, 32775, 15, "\n", MENU_SELECT, 32775},
        CommandCase{"LastRowOfLongList", 70000, 69990, 15, "10\n", MENU_SELECT, 69999}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

// ---- Unknown commands ----

struct UnknownCase {
    const char *name;
    // A std::string rather than a C string, since some lines hold a NUL byte that must reach the
    // menu.
    std::string line;
    // The first character as echoed: a tab comes out as a blank, other control characters as a
    // dot.
    char shown;
};

class MenuUnknown : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(MenuUnknown, EchoTheFirstCharacterAndPromptAgainWithoutRedrawing)
{
    const UnknownCase &c = GetParam();
    // Starting at 15 of 20 leaves five rows on the page, so 6 is a number with no row, although a
    // page could hold 15.
    MenuRun r = run_menu(c.line + "\nb\n", 20, 15, 15);
    EXPECT_EQ(r.code, MENU_BACK);
    std::string expected = std::string("\nobjwalk> Unknown command: ") + c.shown +
                           "\nType h for help on valid commands.\n\nobjwalk> ";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    // Only one title may appear: the prompt comes back without the list being drawn again.
    EXPECT_EQ(pages(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.out.size(), r.out.find(expected) + expected.size()) << "nothing after the second prompt";
}

// The blank-filled lines try the cut. A 3, MENU_LINE_KEPT - 2 blanks and an x fill the kept length
// exactly; with one blank more the x is cut off, and the kept part alone would select row 3. The
// same holds if a carriage return is the last kept character. The C1 string is split because the
// digit 2 would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, MenuUnknown,
    ::testing::Values(UnknownCase{"Zero", "0", '0'}, UnknownCase{"PastRowsShown", "6", '6'},
                      UnknownCase{"NumberWithLetters", "3x", '3'}, UnknownCase{"Letter", "x", 'x'},
                      UnknownCase{"UpperCase", "Z", 'Z'}, UnknownCase{"Tab", "\tb", ' '},
                      UnknownCase{"ControlCharacter", "\x01q", '.'}, UnknownCase{"Delete", "\x7f", '.'},
                      UnknownCase{"C1Control", "\x9b" "2J", '.'}, UnknownCase{"Huge", "99999999999999999999", '9'},
                      // The whole line counts, never a part of it: a NUL byte, the cut of a line
                      // longer than what is kept, or a carriage return there, ends no line.
                      UnknownCase{"NulFirst", std::string("\0", 1), '.'},
                      UnknownCase{"NumberNulLetter", std::string("3\0x", 3), '3'},
                      UnknownCase{"NumberBlanksLetterOfKeptLength", "3" + std::string(MENU_LINE_KEPT - 2, ' ') + "x", '3'},
                      UnknownCase{"NumberBlanksLetterLongerThanKept", "3" + std::string(MENU_LINE_KEPT - 1, ' ') + "x", '3'},
                      UnknownCase{"NumberBlanksCarriageReturnAtTheCut",
                                  "3" + std::string(MENU_LINE_KEPT - 2, ' ') + "\rx", '3'}),
    [](const ::testing::TestParamInfo<UnknownCase> &info) { return std::string(info.param.name); });

// ---- Screens ----

TEST(MenuScreen, PageTitleRowsAndPromptExactly)
{
    // The title's own line breaks are printed as they are, between the menu's leading and closing
    // ones. With 2 rows a page, the third row must not show.
    MenuRun r = run_menu("q!\n", 3, 0, 2, "\nTable  Name\n", {"first", "second", "third"});
    EXPECT_EQ(r.out, "\n\nTable  Name\n\n 1.  first\n 2.  second\n\nobjwalk> ");
}

TEST(MenuScreen, TwoDigitRowNumbers)
{
    // Numbers line up on the right, so 9 gets a leading blank and 10 none.
    MenuRun r = run_menu("q!\n", 12, 0, 12);
    EXPECT_NE(r.out.find("\n 9.  row 8\n10.  row 9\n11.  row 10\n12.  row 11\n"), std::string::npos) << r.out;
}

TEST(MenuScreen, NoTitle)
{
    // The menu gets the address of a null title here; FreesNullRowsAndNullArray covers a null
    // address.
    MenuRun r = run_menu("q!\n", 1, 0, 15, nullptr);
    EXPECT_EQ(r.out, "\nno title\n 1.  row 0\n\nobjwalk> ");
}

TEST(MenuScreen, ControlCharactersNeverReachTheTerminal)
{
    // A line break stays in a title but becomes a blank in a row, as do tab and carriage return,
    // so that one row remains one line. Escape, BEL, DEL and the byte 9B become dots, while the
    // two bytes of an accented letter pass through.
    MenuRun r = run_menu("q!\n", 1, 0, 15, "T\x1b]0;x\x07\nU", {"a\nb\tc\rd\x1b[2Je\x9b" "f\x7fg\xc3\xa9"});
    EXPECT_EQ(r.out, "\nT.]0;x.\nU\n 1.  a b c d.[2Je.f.g\xc3\xa9\n\nobjwalk> ");
}

// Each byte at the edges of the control ranges (C0 with DEL, and C1 0x80-0x9F, which a terminal
// may take as ESC and a letter), as a row shows it.
struct ByteCase {
    const char *name;
    // NUL is not among the cases, because a row is a C string and would end there.
    unsigned char byte;
    char shown;
};

// GoogleTest finds this function by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ByteCase &c, std::ostream *os) { *os << c.name; }

class MenuScreenByte : public ::testing::TestWithParam<ByteCase> {};

TEST_P(MenuScreenByte, ShownAsItselfOrAsADot)
{
    const ByteCase &c = GetParam();
    // The byte stands between two letters, so that a blank or a dropped byte shows in the
    // comparison.
    MenuRun r = run_menu("q!\n", 1, 0, 15, "T", {std::string("a") + static_cast<char>(c.byte) + "b"});
    EXPECT_EQ(r.out, std::string("\nT\n 1.  a") + c.shown + "b\n\nobjwalk> ");
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MenuScreenByte,
    ::testing::Values(ByteCase{"First", 0x01, '.'}, ByteCase{"Escape", 0x1B, '.'}, ByteCase{"UnitSeparator", 0x1F, '.'},
                      ByteCase{"Blank", 0x20, ' '}, ByteCase{"Tilde", 0x7E, '~'}, ByteCase{"Delete", 0x7F, '.'},
                      ByteCase{"FirstC1", 0x80, '.'}, ByteCase{"ControlSequenceIntroducer", 0x9B, '.'},
                      ByteCase{"LastC1", 0x9F, '.'}, ByteCase{"NoBreakSpace", 0xA0, '\xA0'},
                      ByteCase{"Last", 0xFF, '\xFF'}),
    [](const ::testing::TestParamInfo<ByteCase> &info) { return std::string(info.param.name); });

// One empty line leaves the help page, after which the same page is drawn again and "b" is read at
// its prompt.
TEST(MenuScreen, HelpPageThenRedraw)
{
    MenuRun r = run_menu("H\n\nb\n", 2, 0, 15);
    EXPECT_EQ(r.code, MENU_BACK);
    // Opened as binary, so that the text is compared byte for byte with what the menu printed.
    std::ifstream file(ZARNEL_TEST_DATA "/objwalk/help_page.txt", std::ios::binary);
    ASSERT_TRUE(file) << "tests/data/objwalk/help_page.txt";
    const std::string help((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string page = "\nRows of a test\n 1.  row 0\n 2.  row 1\n\nobjwalk> ";
    EXPECT_EQ(r.out, page + help + page);
}

// Only the first letter of "never" counts. The menu does not redraw after a no: it returns, and
// the question is the last thing printed.
TEST(MenuScreen, QuitQuestionAnsweredNoLeavesWithNothing)
{
    MenuRun r = run_menu("q\nnever\n", 2, 0, 15);
    EXPECT_EQ(r.code, MENU_NOTHING);
    // The expected ending has 38 characters: 10 for the line break and the prompt, 28 for the
    // question.
    EXPECT_EQ(r.out.substr(r.out.size() - 38), "\nobjwalk> Do you really want to quit? ");
}

TEST(MenuScreen, FreesNullRowsAndNullArray)
{
    MemTerm term("b\n");
    char *title = strdup("t");
    // Three rows are announced but each pointer is null, so both drawing and releasing the list
    // must cope with missing texts.
    char **items = static_cast<char **>(calloc(3, sizeof(char *)));
    int32_t select = -1;
    EXPECT_EQ(select_menu(&term.io, &title, &items, 3, 0, 15, &select), MENU_BACK);
    EXPECT_EQ(items, nullptr);
    char **none = nullptr;
    // The first call has used up the input; going back to its start lets the second one read the
    // same "b".
    fseek(term.in, 0, SEEK_SET);
    EXPECT_EQ(select_menu(&term.io, nullptr, &none, 0, 0, 15, &select), MENU_BACK);
}

// ---- Prompts outside the menu ----

struct LineCase {
    const char *name;
    std::string input;
    std::vector<std::optional<std::string>> lines;   // nullopt: end of input
    // With -1 no index matches, so each line that is read must return 0.
    int cut = -1;   // the index of the line read as longer than what is kept
};

class MenuReadLine : public ::testing::TestWithParam<LineCase> {};

// Reads until the expected end of input. Several cases have a short line after a long one, which
// shows that the cut-off rest is consumed and does not turn up as the next line.
TEST_P(MenuReadLine, OneLineHoweverLong)
{
    const LineCase &c = GetParam();
    MemTerm term(c.input);
    for (size_t i = 0; i < c.lines.size(); ++i) {
        const std::optional<std::string> &expected = c.lines[i];
        // An address that no call could leave by accident, so the null check below proves that the
        // function sets the pointer at the end of input.
        char *line = reinterpret_cast<char *>(1);
        int16_t rc = menu_read_line(&term.io, &line);
        if (expected) {
            // A line longer than MENU_LINE_KEPT is still delivered, up to that length, and only
            // the return code says that something is missing. The check is fatal because the text
            // is read next.
            ASSERT_EQ(rc, static_cast<int>(i) == c.cut ? MENU_LINE_CUT : 0) << "line " << i;
            EXPECT_EQ(std::string(line), *expected);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(line, nullptr);
        }
        // Each line returned belongs to the caller; at the end of input the pointer is null, and
        // free does nothing with it.
        free(line);
    }
}

// Only a carriage return directly before the line break is dropped, and it does not count towards
// the length: MENU_LINE_KEPT characters and "\r\n" make an uncut line. One inside a line stays. A
// NUL byte is handed on as the character 1, so that the C string does not end early and the text
// after it is still seen.
INSTANTIATE_TEST_SUITE_P(
    Lines, MenuReadLine,
    ::testing::Values(LineCase{"Empty", "", {std::nullopt, std::nullopt}},
                      LineCase{"TwoLines", "a\n\nb\n", {"a", "", "b", std::nullopt}},
                      LineCase{"NoFinalLineEnd", "abc", {"abc", std::nullopt}},
                      LineCase{"CarriageReturns", "a\r\n\r\nb\rc\n", {"a", "", "b\rc", std::nullopt}},
                      LineCase{"LongLine", std::string(5000, 'x') + "\ny\n", {std::string(5000, 'x'), "y", std::nullopt}},
                      LineCase{"LineOfKeptLength", std::string(MENU_LINE_KEPT, 'x') + "\r\ny\n",
                               {std::string(MENU_LINE_KEPT, 'x'), "y", std::nullopt}},
                      LineCase{"LineOneLongerThanKept", std::string(MENU_LINE_KEPT + 1, 'x') + "\r\ny\n",
                               {std::string(MENU_LINE_KEPT, 'x'), "y", std::nullopt}, 0},
                      LineCase{"LineLongerThanKept", std::string(MENU_LINE_KEPT + 9, 'x') + "\ny\n",
                               {std::string(MENU_LINE_KEPT, 'x'), "y", std::nullopt}, 0},
                      // A carriage return at the cut is no line end: the line goes on after it.
                      LineCase{"CarriageReturnAtTheCut", std::string(MENU_LINE_KEPT - 1, 'x') + "\rx\ny\n",
                               {std::string(MENU_LINE_KEPT - 1, 'x') + "\r", "y", std::nullopt}, 0},
                      LineCase{"NulInside", std::string("a\0b\n\0\n", 6), {"a\x01" "b", "\x01", std::nullopt}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// A return of -1 means that the line is no number, while 0 is a number that names no row. Values
// too large stop at INT_MAX instead of wrapping, so a huge number cannot turn into a valid row.
// Blanks may follow the digits but not precede them, a sign is refused, and leading zeros do not
// count: "0000000000001100" is 1100.
TEST(MenuRowNumber, DigitsAndBlanksOnly)
{
    const struct {
        const char *line;
        int n;
    } rows[] = {{"1", 1}, {"15", 15}, {"007", 7}, {"3 \t", 3}, {"0", 0}, {"1001", 1001}, {"1200", 1200}, {"2147483647", INT_MAX},
                {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX}, {"0000000000001100", 1100},
                {"", -1}, {" 3", -1}, {"3x", -1}, {"-3", -1}, {"+3", -1}, {"x", -1}};
    for (const auto &r : rows)
        EXPECT_EQ(menu_row_number(r.line), r.n) << '"' << r.line << '"';
}

struct QuestionCase {
    const char *name;
    std::string input;
    int16_t quit;     // menu_ask_quit
    int16_t enter;    // menu_wait_enter
};

class MenuQuestions : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(MenuQuestions, AnswerOrEndOfInput)
{
    const QuestionCase &c = GetParam();
    // Each question gets a new terminal, so both read the same input from its first byte.
    for (int which = 0; which < 2; ++which) {
        MemTerm term(c.input);
        int16_t got = which == 0 ? menu_ask_quit(&term.io) : menu_wait_enter(&term.io);
        EXPECT_EQ(got, which == 0 ? c.quit : c.enter);
        // The text is printed before reading, so it is expected even if the input is already at
        // its end.
        EXPECT_EQ(term.out(), which == 0 ? "Do you really want to quit? " : "\nPress <Enter> key to continue\n");
    }
}

// The first character alone decides: "Yep" quits, while " y" does not, nor does a NUL byte before
// the y. For the wait, any line goes on and only the end of input quits. A "y" on a line longer
// than what is kept still counts.
INSTANTIATE_TEST_SUITE_P(
    Answers, MenuQuestions,
    ::testing::Values(QuestionCase{"LowerY", "y\n", MENU_QUIT, MENU_NOTHING},
                      QuestionCase{"UpperYWithMore", "Yep\n", MENU_QUIT, MENU_NOTHING},
                      QuestionCase{"No", "n\n", MENU_NOTHING, MENU_NOTHING},
                      QuestionCase{"BlankThenY", " y\n", MENU_NOTHING, MENU_NOTHING},
                      QuestionCase{"EmptyLine", "\n", MENU_NOTHING, MENU_NOTHING},
                      QuestionCase{"NulThenY", std::string("\0y\n", 3), MENU_NOTHING, MENU_NOTHING},
                      QuestionCase{"YLongerThanKept", "y" + std::string(MENU_LINE_KEPT, 'n') + "\n", MENU_QUIT, MENU_NOTHING},
                      QuestionCase{"EndOfInput", "", MENU_QUIT, MENU_QUIT}),
    [](const ::testing::TestParamInfo<QuestionCase> &info) { return std::string(info.param.name); });

}  // namespace
