// Edit profiles of tagsmith: each action, values by VR, quoting and comments, the edit position
// across s, d, e and includes, the include depth limit and the line numbers in the messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "appdata.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "log.h"
#include "profile.h"
#include "common/files.h"
#include "common/tree.h"

namespace {

using files::TempDir;

char *real_dictionary(const char *deffilename, char *filename, int n)
{
    std::string path;
    if (std::strcmp(deffilename, "tag_tab.def") == 0)
        path = std::string(ZARNEL_SOURCE_DIR) + "/defs/tag_tab.def";
    std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    return filename;
}

template <typename T> std::string numbers(const DicomElement &e, const char *fmt)
{
    std::string s;
    for (size_t off = 0; off + sizeof(T) <= e.ValueLength; off += sizeof(T)) {
        T v;
        std::memcpy(&v, e.PValueField + off, sizeof(T));
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, v);
        s += (s.empty() ? "" : "\\") + std::string(buf);
    }
    return s;
}

// A value as the test reads it back: texts in brackets with a zero byte as "\0", numbers decoded
// in the width of their VR, tags as gggg,eeee; "-" for no value, "u/l" for undefined length.
std::string value_of(S_AppData *app, const DicomElement &e)
{
    if (e.ValueLength == 0xFFFFFFFFu)
        return "u/l";
    if (e.PValueField == nullptr || e.ValueLength == 0)
        return "-";
    EVR vr;
    DOU_defXVRTypeByTags(app, e.Tag1, e.Tag2, &vr);
    switch (vr) {
    case EVR_US: case EVR_XS: case EVR_XU: return numbers<uint16_t>(e, "%u");
    case EVR_SS: return numbers<int16_t>(e, "%d");
    case EVR_UL: return numbers<uint32_t>(e, "%" PRIu32);
    case EVR_SL: return numbers<int32_t>(e, "%" PRId32);
    case EVR_FL: return numbers<float>(e, "%g");
    case EVR_FD: return numbers<double>(e, "%g");
    case EVR_SV: return numbers<int64_t>(e, "%" PRId64);
    case EVR_UV: return numbers<uint64_t>(e, "%" PRIu64);
    case EVR_AT: {
        std::string s;
        for (size_t off = 0; off + 4 <= e.ValueLength; off += 4) {
            uint16_t g, el;
            std::memcpy(&g, e.PValueField + off, 2);
            std::memcpy(&el, e.PValueField + off + 2, 2);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04X,%04X", g, el);
            s += (s.empty() ? "" : "\\") + std::string(buf);
        }
        return s;
    }
    default: {
        std::string s = "[";
        for (size_t i = 0; i < e.ValueLength; i++)
            s += e.PValueField[i] == 0 ? std::string("\\0") : std::string(1, static_cast<char>(e.PValueField[i]));
        return s + "]";
    }
    }
}

// The children of parent as "tag=value" words, "{...}" around a node's children.
std::string render(S_AppData *app, const DicomObjectElement *parent)
{
    std::string s;
    for (const DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        if (!s.empty())
            s += ' ';
        s += treetest::tag_text(treetest::tag_of(c->elem));
        if (treetest::tag_of(c->elem) >> 16 != 0xFFFE)
            s += "=" + value_of(app, c->elem);
        if (c->first != nullptr)
            s += "{" + render(app, c) + "}";
    }
    return s;
}

// One profile run on a new object, with the real dictionary and a log at level 3 in a file.
class ProfileRunTest : public ::testing::Test {
protected:
    static S_AppData app;
    TempDir dir;
    DicomIOObject io{};
    S_ProfileRun run{};
    std::string logpath;
    int16_t result = 0;

    static void SetUpTestSuite()
    {
        ASSERT_EQ(0, init_AppData(&app, "profiletest", "1", nullptr));
        app.getdeffile = real_dictionary;
        ASSERT_EQ(0, InitTagDef(&app, 1));
    }
    static void TearDownTestSuite()
    {
        DoneTagDef(&app);
        done_AppData(&app);
    }

    void SetUp() override
    {
        init_IOObject(&io);
        ASSERT_EQ(0, DO_openObject(&io));
        run.App = &app;
        run.O = io.O;
        run.includedepth = -1;
        logpath = dir.name("run.log");
        setenv("ZARNEL_PREDEF_PATH", dir.path.c_str(), 1);
    }
    void TearDown() override
    {
        DO_closeObject(&io);
        unsetenv("ZARNEL_PREDEF_PATH");
    }

    // Runs the profile text (written as main.txt in the test's directory, further files beside
    // it) and returns the log lines (at level 3 unless told) without the directory's path.
    std::vector<std::string> run_text(const std::string &text,
                                      const std::vector<std::pair<std::string, std::string>> &more = {},
                                      int16_t level = 3)
    {
        std::string main = dir.file("main.txt", text);
        for (const auto &f : more)
            dir.file(f.first, f.second);
        log_session s{std::fopen(logpath.c_str(), "w"), level, nullptr};
        app.log = &s;
        result = run_profile(&run, main.c_str());
        app.log = nullptr;
        if (s.f != nullptr)
            std::fclose(s.f);
        EXPECT_EQ(run.includedepth, -1);
        std::vector<std::string> lines;
        for (std::string l : files::lines_of(files::slurp(logpath))) {
            for (size_t at; (at = l.find(dir.path.string() + "/")) != std::string::npos;)
                l.erase(at, dir.path.string().size() + 1);
            lines.push_back(l);
        }
        return lines;
    }

    std::string tree() { return render(&app, io.O->root); }

    // Appends an element under parent as a reader keeps a file's order, without sorting or merging.
    static void append(DicomObjectElement *parent, uint16_t g, uint16_t e, const std::string &value)
    {
        auto *n = static_cast<DicomObjectElement *>(std::calloc(1, sizeof(DicomObjectElement)));
        ASSERT_NE(n, nullptr);
        n->elem.Tag1 = g;
        n->elem.Tag2 = e;
        DOU_defXVRTypeByTags(&app, g, e, &n->elem.XVRType);
        n->elem.ValueLength = static_cast<T_VR_UL>(value.size());
        n->elem.PValueField = static_cast<uint8_t *>(std::malloc(value.size()));
        std::memcpy(n->elem.PValueField, value.data(), value.size());
        n->parent = parent;
        n->prev = parent->last;
        (parent->last != nullptr ? parent->last->next : parent->first) = n;
        parent->last = n;
    }
    std::string cursor() { return treetest::path(io.O->DE_current); }
};

S_AppData ProfileRunTest::app{};

// The warning that follows a failed a, d, e or s line.
std::string warn(int line, const char *group, const char *element)
{
    return "Warning: In line " + std::to_string(line) + " group " + group + " element " + element +
           " is not in dictionary";
}

// The warning of an include line naming a profile open in the include chain.
std::string refused(int line, const char *profile, const char *included)
{
    return "Warning: In line " + std::to_string(line) + " of " + profile + " the profile " + included +
           " is open already and is not included again";
}

const std::string kOpened = "Info: Processing profile main.txt";

// The warnings of an a line whose value is not what the line reads, at level 1.
std::string dropped(int line, const std::string &value, const std::string &rest)
{
    return "Warning: In line " + std::to_string(line) + " of main.txt only the value \"" + value +
           "\" is stored; \"" + rest + "\" after it is not (a value with blanks belongs in double quotation marks)";
}

std::string eight_bit(int line, const char *group, const char *element)
{
    return "Warning: In line " + std::to_string(line) + " of main.txt the value of (" + group + "," + element +
           ") holds bytes above 0x7F, but no Specific Character Set (0008,0005) says how to read them";
}
const std::string kBadNumber = "Error: Bad number format in profile!";

struct LineCase {
    const char *name;
    std::string profile;
    std::string tree;                    // the object afterwards
    std::vector<std::string> messages;   // after "Processing profile main.txt"
    int result;                          // of the run: that of the last a, d, e, s or f line
    friend std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.name; }
};

class ProfileLines : public ProfileRunTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ProfileLines, EditTheObjectAsWritten)
{
    const LineCase &c = GetParam();
    std::vector<std::string> log = run_text(c.profile);
    std::vector<std::string> want{kOpened};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(tree(), c.tree);
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Values, ProfileLines, ::testing::Values(
    // Texts: quoting, word ends, padding to even length (PS3.5 6.2).
    LineCase{"QuotedTextKeepsBlanks", "a 0010 0010 \"Doe^John Q\"\n", "0010,0010=[Doe^John Q]", {}, 0},
    LineCase{"OddTextPaddedWithBlank", "a 0010 0010 Doe\n", "0010,0010=[Doe ]", {}, 0},
    LineCase{"OddUidPaddedWithZero", "a 0020 000D 1.2.3\n", "0020,000D=[1.2.3\\0]", {}, 0},
    LineCase{"UnquotedValueEndsAtBlank", "a 0010 0010 Doe John\n", "0010,0010=[Doe ]", {dropped(1, "Doe", "John")}, 0},
    // What the profile holds reaches a terminal only as text: control bytes as \xNN.
    LineCase{"ControlBytesOfWarningShownEscaped", "a 0010 0020 A\x1b[2J\x07 B\x1b]7\x07\n", "0010,0020=[A\x1b[2J\x07]",
             {dropped(1, "A\\x1B[2J\\x07", "B\\x1B]7\\x07")}, 0},
    LineCase{"TabBelongsToUnquotedValue", "a 0010 0020 A\tB\n", "0010,0020=[A\tB ]", {}, 0},
    LineCase{"QuoteWithoutEndRunsToLineEnd", "a 0010 0010 \"Doe John\n", "0010,0010=[Doe John]", {}, 0},
    LineCase{"NoBlankAfterLetterOrInTag", "a00100010 X\n", "0010,0010=[X ]", {}, 0},
    LineCase{"EmptyValue", "a 0010 0010\n", "0010,0010=-", {}, 0},
    LineCase{"SecondAddReplaces", "a 0010 0010 A\na 0010 0010 BB\n", "0010,0010=[BB]", {}, 0},
    LineCase{"AddsInTagOrder", "a 0010 0020 P\na 0008 0060 NM\na 0010 0010 N\n",
             "0008,0060=[NM] 0010,0010=[N ] 0010,0020=[P ]", {}, 0},
    LineCase{"CarriageReturnOfCrLf", "a 0010 0010 Doe\r\n", "0010,0010=[Doe ]", {}, 0},
    // Values stored otherwise than their line reads are warned of: words after the value, bytes
    // above 0x7F where no Specific Character Set says how to read them (here or around the item).
    LineCase{"TextAfterQuotedValue", "a 0010 0010 \"Doe\"John Q\n", "0010,0010=[Doe ]",
             {dropped(1, "Doe", "John Q")}, 0},
    LineCase{"NumbersAfterTheValue", "a 0028 0010 64 128\n", "0028,0010=64", {dropped(1, "64", "128")}, 0},
    LineCase{"WordsAfterIgnoredText", "a 0014 3050 a b\na 0008 1140 a b\n", "0008,1140=u/l 0014,3050=-", {}, 0},
    LineCase{"EightBitTextWithoutCharacterSet", "a 0010 0010 M\xfcller\na 0020 000D 1.\xb2\n",
             "0010,0010=[M\xfcller] 0020,000D=[1.\xb2\\0]", {eight_bit(1, "0010", "0010"), eight_bit(2, "0020", "000d")}, 0},
    LineCase{"EightBitTextAfterCharacterSet", "a 0008 0005 \"ISO_IR 100\"\na 0010 0010 M\xfcller\n",
             "0008,0005=[ISO_IR 100] 0010,0010=[M\xfcller]", {}, 0},
    LineCase{"EmptyCharacterSetNamesNone", "a 0008 0005\na 0010 0010 M\xfcller\n",
             "0008,0005=- 0010,0010=[M\xfcller]", {eight_bit(2, "0010", "0010")}, 0},
    LineCase{"EightBitCharacterSetItself", "a 0008 0005 \xff\n", "0008,0005=[\xff ]", {}, 0},
    LineCase{"CharacterSetAroundTheItem",
             "a 0008 0005 \"ISO_IR 192\"\na 0008 1140\ns 0008 1140 -1\na 0008 1150 \xe9\n",
             "0008,0005=[ISO_IR 192] 0008,1140=u/l{item{0008,1150=[\xe9\\0]}}", {}, 0},
    LineCase{"CharacterSetOfAnotherItem",
             "a 0008 1140\ns 0008 1140 -1\na 0008 0005 \"ISO_IR 100\"\ns\ns 0008 1140 -1\na 0008 1150 \xe9\n",
             "0008,1140=u/l{item{0008,0005=[ISO_IR 100]} item{0008,1150=[\xe9\\0]}}", {eight_bit(6, "0008", "1150")}, 0},
    // Comments.
    LineCase{"CommentCutsValue", "a 0010 0010 Doe;note\n", "0010,0010=[Doe ]", {}, 0},
    LineCase{"SemicolonInQuotesIsValue", "a 0010 0010 \"A;B\" ; note\n", "0010,0010=[A;B ]", {}, 0},
    LineCase{"CommentAndBlankLinesIgnored", "; note\n\n   a 0010 0010 X\n\tignored\n", "", {}, 0},
    // Numbers in the width of their VR.
    LineCase{"UsOne", "a 0028 0010 512\n", "0028,0010=512", {}, 0},
    LineCase{"UsFour", "a 0018 1310 1\\2\\3\\65535\n", "0018,1310=1\\2\\3\\65535", {}, 0},
    LineCase{"SsNegative", "a 0018 9219 -32768\n", "0018,9219=-32768", {}, 0},
    LineCase{"SlBounds", "a 0018 6020 \"-2147483648\\2147483647\"\n", "0018,6020=-2147483648\\2147483647", {}, 0},
    LineCase{"UlTop", "a 0004 1200 4294967295\n", "0004,1200=4294967295", {}, 0},
    LineCase{"FlList", "a 0010 9431 1.5\\-2\n", "0010,9431=1.5\\-2", {}, 0},
    LineCase{"FdPair", "a 0008 1163 \"1e300\\ 0.25\"\n", "0008,1163=1e+300\\0.25", {}, 0},
    LineCase{"SvAndUv", "a 0072 0082 -9223372036854775808\na 0072 0083 18446744073709551615\n",
             "0072,0082=-9223372036854775808 0072,0083=18446744073709551615", {}, 0},
    LineCase{"XsBothReadings", "a 0028 0106 -1\na 0028 0107 65535\n", "0028,0106=65535 0028,0107=65535", {}, 0},
    LineCase{"XuThreeNumbers", "a 0028 1101 256\\0\\16\n", "0028,1101=256\\0\\16", {}, 0},
    LineCase{"AtTwoTags", "a 0020 5000 00180010\\0020000D\n", "0020,5000=0018,0010\\0020,000D", {}, 0},
    LineCase{"NumberWithoutTextIsEmpty", "a 0028 0010\n", "0028,0010=-", {}, 0},
    // Numbers that do not read or do not fit fail their line; nothing is stored.
    LineCase{"UsTooBig", "a 0028 0010 65536\n", "", {kBadNumber, warn(1, "0028", "0010")}, -1},
    LineCase{"UsNegativeNotWrapped", "a 0028 0010 -1\n", "", {kBadNumber, warn(1, "0028", "0010")}, -1},
    LineCase{"UsTrailingLetters", "a 0028 0010 12abc\n", "", {kBadNumber, warn(1, "0028", "0010")}, -1},
    LineCase{"UsEmptyPiece", "a 0018 1310 1\\\\2\n", "", {kBadNumber, warn(1, "0018", "1310")}, -1},
    LineCase{"SsTooBig", "a 0018 9219 32768\n", "", {kBadNumber, warn(1, "0018", "9219")}, -1},
    LineCase{"SlTooSmall", "a 0018 6020 -2147483649\n", "", {kBadNumber, warn(1, "0018", "6020")}, -1},
    LineCase{"UlTooBig", "a 0004 1200 4294967296\n", "", {kBadNumber, warn(1, "0004", "1200")}, -1},
    LineCase{"FlOverflow", "a 0010 9431 1e39\n", "", {kBadNumber, warn(1, "0010", "9431")}, -1},
    LineCase{"FdOverflow", "a 0008 1163 1e309\n", "", {kBadNumber, warn(1, "0008", "1163")}, -1},
    LineCase{"XsBelowRange", "a 0028 0106 -32769\n", "", {kBadNumber, warn(1, "0028", "0106")}, -1},
    LineCase{"XsAboveRange", "a 0028 0106 65536\n", "", {kBadNumber, warn(1, "0028", "0106")}, -1},
    LineCase{"AtShortPiece", "a 0020 5000 0018001\n", "", {kBadNumber, warn(1, "0020", "5000")}, -1},
    LineCase{"AtNotHex", "a 0020 5000 0018001G\n", "", {kBadNumber, warn(1, "0020", "5000")}, -1},
    LineCase{"NumberPieceOver127Characters", "a 0028 0010 " + std::string(128, '0') + "1\n", "",
             {kBadNumber, warn(1, "0028", "0010")}, -1},
    // Values that a text cannot give: binary VRs and Pixel Data are added empty, a sequence empty.
    LineCase{"OwIgnoresText", "a 0014 3050 abc\n", "0014,3050=-", {}, 0},
    LineCase{"PixelDataNeverText", "a 7FE0 0010 abc\n", "7FE0,0010=-", {}, 0},
    LineCase{"SequenceAddedEmpty", "a 0008 1140 abc\n", "0008,1140=u/l", {}, 0},
    // Tags: four hexadecimal digits each; unknown tags and item tags fail.
    LineCase{"UnknownTagFails", "a 0009 1001 x\n", "", {warn(1, "0009", "1001")}, -1},
    LineCase{"ShortGroupFails", "a 10 0010 x\n", "", {warn(1, "0000", "0000")}, -1},
    LineCase{"LongElementFails", "a 0010 00100 x\n", "", {warn(1, "0010", "0000")}, -1},
    LineCase{"MissingElementFails", "a 0010\n", "", {warn(1, "0010", "0000")}, -1},
    LineCase{"ItemTagNotAdded", "a FFFE E000\ne FFFE E0DD\n", "", {warn(1, "fffe", "e000"), warn(2, "fffe", "e0dd")}, -1},
    // d and e.
    LineCase{"DeleteRemoves", "a 0010 0010 A\na 0010 0020 B\nd 0010 0010\n", "0010,0020=[B ]", {}, 0},
    LineCase{"DeleteMissingWarns", "a 0010 0010 A\nd 0010 0020\n", "0010,0010=[A ]", {warn(2, "0010", "0020")}, -1},
    LineCase{"BareDeleteDeletesNothing", "a 0010 0010 A\nd\nd 0010\n", "0010,0010=[A ]",
             {warn(2, "0000", "0000"), warn(3, "0010", "0000")}, -1},
    LineCase{"DeleteOfResetTagDeletesNothing", "a 0010 0010 A\nd FFFF FFFF\n", "0010,0010=[A ]",
             {warn(2, "ffff", "ffff")}, -1},
    LineCase{"EmptyPresentAndMissing", "a 0010 0010 A\ne 0010 0010\ne 0010 0020\ne 0008 1140\n",
             "0008,1140=u/l 0010,0010=- 0010,0020=-", {}, 0},
    LineCase{"EmptyUnknownFails", "e 0009 1001\n", "", {warn(1, "0009", "1001")}, -1},
    // Line numbers count every line read; an unknown action warns and does not change the result.
    LineCase{"LineNumbersCountIgnoredLines", "; a\n\n a 0010 0010 X\nd 0010 0010\n",
             "", {warn(4, "0010", "0010")}, -1},
    LineCase{"UnknownActions", "A 0010 0010 X\nx\na 0010 0010 Y\n#\n", "0010,0010=[Y ]",
             {"Warning: Unknown action defined in line 1", "Warning: Unknown action defined in line 2",
              "Warning: Unknown action defined in line 4"}, 0}
), [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProfileRunTest, LongLineIsOneLine)
{
    // Past 254 characters the same line goes on: its tail is part of the value's line, never a
    // line of its own (here it would delete Patient ID).
    std::string value(300, 'X');
    std::string line = "a 0018 1030 \"" + value + "\" " + std::string(300, ' ') + "d 0010 0020\n";
    std::vector<std::string> log = run_text("a 0010 0020 ID\n" + line);
    EXPECT_EQ(log, (std::vector<std::string>{kOpened, dropped(2, value, "d 0010 0020")}));
    EXPECT_EQ(tree(), "0010,0020=[ID] 0018,1030=[" + value + "]");
}

TEST_F(ProfileRunTest, NestingStopsAtTheReadersLimit)
{
    std::string text;
    for (int i = 0; i < DO_MAX_SEQUENCE_LEVELS; i++)
        text += "a 0008 1140\ns 0008 1140 -1\n";
    text += "a 0008 1140\na 0008 1150 1.2\n";
    std::vector<std::string> log = run_text(text);
    int line = 2 * DO_MAX_SEQUENCE_LEVELS + 1;
    EXPECT_EQ(log, (std::vector<std::string>{kOpened, warn(line, "0008", "1140")}));
    int depth = 0;
    const DicomObjectElement *n = io.O->root;
    while (n->first != nullptr && treetest::tag_of(n->first->elem) == 0x00081140u) {
        depth++;
        ASSERT_NE(n->first->first, nullptr);
        n = n->first->first;   // its item
    }
    EXPECT_EQ(depth, DO_MAX_SEQUENCE_LEVELS);
    EXPECT_EQ(render(&app, n), "0008,1150=[1.2\\0]");
}

TEST_F(ProfileRunTest, LinesMayHoldZeroBytes)
{
    std::string text = std::string("a 0010 0010 AB\0CD\n", 18) + "a 0010 0020 E\n";
    std::vector<std::string> log = run_text(text);
    EXPECT_EQ(log, std::vector<std::string>{kOpened});
    EXPECT_EQ(tree(), "0010,0010=[AB] 0010,0020=[E ]");
}

// The edit position: where the next lines edit, and where it is after the profile.
struct PositionCase {
    const char *name;
    std::string profile;
    std::string tree;
    std::string cursor;                  // path of the edit position afterwards ("none": top level)
    std::vector<std::string> messages;
    friend std::ostream &operator<<(std::ostream &os, const PositionCase &c) { return os << c.name; }
};

class ProfilePosition : public ProfileRunTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(ProfilePosition, FollowsTheLines)
{
    const PositionCase &c = GetParam();
    std::vector<std::string> log = run_text(c.profile);
    std::vector<std::string> want{kOpened};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(tree(), c.tree);
    EXPECT_EQ(cursor(), c.cursor);
}

// A Referenced Image Sequence with two items, built by the profile language itself.
const std::string kTwoItems =
    "a 0008 1140\n"
    "s 0008 1140 -1\n"
    "a 0008 1155 1.1\n"
    "s\n"
    "s 0008 1140 -1\n"
    "a 0008 1155 2.2\n"
    "s\n";
const std::string kTwoItemsTree = "0008,1140=u/l{item{0008,1155=[1.1\\0]} item{0008,1155=[2.2\\0]}}";

// Radiopharmaceutical Information Sequence, item 1 holding a Radionuclide Code Sequence, item 1.
const std::string kNested =
    "a 0054 0016\n"
    "s 0054 0016 -1\n"
    "a 0018 1071 5\n"
    "a 0054 0300\n"
    "s 0054 0300 -1\n"
    "a 0008 0100 C-111A1\n"
    "s\n";

INSTANTIATE_TEST_SUITE_P(Lines, ProfilePosition, ::testing::Values(
    PositionCase{"NewItemThenElementInside", "a 0008 1140\ns 0008 1140 -1\na 0008 1150 1.2\n",
                 "0008,1140=u/l{item{0008,1150=[1.2\\0]}}", "0008,1140/item1", {}},
    PositionCase{"ResetReturnsToTopLevel", kTwoItems + "a 0010 0010 X\n",
                 kTwoItemsTree + " 0010,0010=[X ]", "0008,1140", {}},
    PositionCase{"ResetOnEmptyObjectIsNoFailure", "s\n", "", "none", {}},
    PositionCase{"ItemNumberSelectsItem", kTwoItems + "s 0008 1140 2\na 0008 1150 9\n",
                 "0008,1140=u/l{item{0008,1155=[1.1\\0]} item{0008,1150=[9\\0] 0008,1155=[2.2\\0]}}",
                 "0008,1140/item2", {}},
    PositionCase{"PathIntoNestedItem", kNested + "s 0054 0016 1 0054 0300 1\na 0008 0104 Tc\n",
                 "0054,0016=u/l{item{0018,1071=[5 ] 0054,0300=u/l{item{0008,0100=[C-111A1 ] "
                 "0008,0104=[Tc]}}}}",
                 "0054,0016/item1/0054,0300/item1", {}},
    PositionCase{"ItemZeroIsTheSequence", kTwoItems + "s 0008 1140 0\n", kTwoItemsTree, "0008,1140", {}},
    PositionCase{"NonSequenceWordPassedOver", "a 0010 0010 X\ns 0010 0010 7\n", "0010,0010=[X ]",
                 "0010,0010", {}},
    PositionCase{"DeleteMovesToFollowingElement",
                 "a 0008 1140\ns 0008 1140 -1\na 0008 1150 1\na 0008 1155 2\ns\ns 0008 1140 1\n"
                 "d 0008 1150\na 0008 1160 3\n",
                 "0008,1140=u/l{item{0008,1155=[2\\0] 0008,1160=[3 ]}}", "0008,1140/item1/0008,1155", {}},
    PositionCase{"DeleteOfLastElementStaysInItem",
                 "a 0008 1140\ns 0008 1140 -1\na 0008 1155 2\nd 0008 1155\na 0008 1150 1\n",
                 "0008,1140=u/l{item{0008,1150=[1\\0]}}", "0008,1140/item1", {}},
    PositionCase{"EmptySequenceInPlace",
                 // The inner sequence loses its item where it stands; later lines still edit the
                 // outer item, and nothing moves to the top level.
                 kNested + "s 0054 0016 1\ne 0054 0300\na 0018 1072 0800\n",
                 "0054,0016=u/l{item{0018,1071=[5 ] 0018,1072=[0800] 0054,0300=u/l}}", "0054,0016/item1", {}},
    PositionCase{"EmptyAddsToTheListOfThePosition", kTwoItems + "s 0008 1140 1\ne 0008 1140\n",
                 "0008,1140=u/l{item{0008,1140=u/l 0008,1155=[1.1\\0]} item{0008,1155=[2.2\\0]}}",
                 "0008,1140/item1", {}},
    PositionCase{"AddOnSequenceKeepsItems", kTwoItems + "a 0008 1140 x\n", kTwoItemsTree, "0008,1140", {}}
), [](const auto &info) { return std::string(info.param.name); });

// Includes: by name or along ZARNEL_PREDEF_PATH, the edit position carried in and out, the
// including profile resumed where it stopped.
struct IncludeCase {
    const char *name;
    std::string profile;
    std::vector<std::pair<std::string, std::string>> files;
    std::string tree;
    std::vector<std::string> messages;   // after "Processing profile main.txt"
    int result;
    friend std::ostream &operator<<(std::ostream &os, const IncludeCase &c) { return os << c.name; }
};

class ProfileIncludes : public ProfileRunTest, public ::testing::WithParamInterface<IncludeCase> {};

TEST_P(ProfileIncludes, RunAtTheirLine)
{
    const IncludeCase &c = GetParam();
    std::vector<std::string> log = run_text(c.profile, c.files);
    std::vector<std::string> want{kOpened};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(tree(), c.tree);
    EXPECT_EQ(result, c.result);
}

const std::string kCont = "Info: Processing profile main.txt (cont.)";

// A chain of profiles c1 ... c11, each adding its number to Referenced Frame Number (an IS text)
// before and after including the next.
std::vector<std::pair<std::string, std::string>> chain()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 11; i++)
        files.push_back({"c" + std::to_string(i) + ".txt",
                         "s 0008 1140 -1\na 0008 1160 " + std::to_string(i) + "\ns\nf c" + std::to_string(i + 1) +
                             ".txt\ns 0008 1140 -1\na 0008 1160 " + std::to_string(i) + "b\ns\n"});
    return files;
}

// The include line of c10 (depth 10) is refused, and the run stops there: none of the lines after
// the includes runs.
std::vector<std::string> chain_messages()
{
    std::vector<std::string> m;
    for (int i = 1; i <= 10; i++)
        m.push_back("Info: Processing profile c" + std::to_string(i) + ".txt");
    m.push_back("Error: In line 4 of c10.txt too deeply nested profile includes. Max depth is 10; the profile stops");
    return m;
}

std::string chain_tree()
{
    std::string items;
    for (int i = 1; i <= 10; i++)
        items += std::string(i > 1 ? " " : "") + "item{0008,1160=[" + std::to_string(i) + (i < 10 ? " " : "") + "]}";
    return "0008,1140=u/l{" + items + "}";
}

INSTANTIATE_TEST_SUITE_P(Lines, ProfileIncludes, ::testing::Values(
    IncludeCase{"PositionCarriedIntoAndOut",
                "a 0008 1140\ns 0008 1140 -1\nf inc.txt\na 0008 1155 3.3\n",
                {{"inc.txt", "a 0008 1150 1.2\n"}},
                "0008,1140=u/l{item{0008,1150=[1.2\\0] 0008,1155=[3.3\\0]}}",
                {"Info: Processing profile inc.txt", kCont}, 0},
    IncludeCase{"QuotedAndBracketedNames",
                "f \"in c.txt\"\nf <x.txt>\nf <x.txt\n",
                {{"in c.txt", "a 0010 0010 A\n"}, {"x.txt", "a 0010 0020 B\n"}},
                "0010,0010=[A ] 0010,0020=[B ]",
                {"Info: Processing profile in c.txt", kCont, "Info: Processing profile x.txt", kCont,
                 "Info: Processing profile x.txt", kCont}, 0},
    IncludeCase{"LineNumbersGoOnAfterInclude",
                "f inc.txt\n\nd 0010 0010\n", {{"inc.txt", "\n\n\nd 0010 0020\n"}},
                "", {"Info: Processing profile inc.txt", warn(4, "0010", "0020"), kCont, warn(3, "0010", "0010")}, -1},
    // A profile open in the include chain is not run again (a few such lines multiplied without end).
    IncludeCase{"SelfIncludeRefused",
                "a 0010 0010 A\nf main.txt\nf ./main.txt\na 0010 0020 B\n", {},
                "0010,0010=[A ] 0010,0020=[B ]",
                {refused(2, "main.txt", "main.txt"), refused(3, "main.txt", "./main.txt")}, 0},
    IncludeCase{"IncludeBackRefused",
                "f inc.txt\n", {{"inc.txt", "a 0010 0010 A\nf main.txt\n"}},
                "0010,0010=[A ]",
                {"Info: Processing profile inc.txt", refused(2, "inc.txt", "main.txt"), kCont}, 0},
    IncludeCase{"RefusedIncludeIsTheLastResult",
                "f main.txt\n", {}, "", {refused(1, "main.txt", "main.txt")}, -1},
    IncludeCase{"ControlBytesOfANameShownEscaped", "f \"in\x1b[2Jc.txt\"\n", {{"in\x1b[2Jc.txt", ""}}, "",
                {"Info: Processing profile in\\x1B[2Jc.txt", kCont}, 0},
    IncludeCase{"SameProfileAgainAfterItEnded",
                "f inc.txt\nf inc.txt\n", {{"inc.txt", "a 0010 0010 A\n"}},
                "0010,0010=[A ]",
                {"Info: Processing profile inc.txt", kCont, "Info: Processing profile inc.txt", kCont}, 0}
), [](const auto &info) { return std::string(info.param.name); });

// Lines after which the object must not be written stop the run at once, in an included profile
// too: the error names the line, and no later line of any profile runs.
struct StopCase {
    const char *name;
    std::string profile;
    std::vector<std::pair<std::string, std::string>> files;
    bool encapsulated;
    std::string tree;
    std::vector<std::string> messages;   // after "Processing profile main.txt"
    friend std::ostream &operator<<(std::ostream &os, const StopCase &c) { return os << c.name; }
};

class ProfileStops : public ProfileRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ProfileStops, AtTheLine)
{
    const StopCase &c = GetParam();
    run.encapsulated = c.encapsulated;
    std::vector<std::string> log = run_text(c.profile, c.files);
    std::vector<std::string> want{kOpened};
    want.insert(want.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(log, want);
    EXPECT_EQ(tree(), c.tree);
    EXPECT_EQ(result, PROFILE_STOPPED);
}

std::string unreached(int line, const char *profile, const char *group, const char *element)
{
    return "Error: In line " + std::to_string(line) + " of " + profile + " the edit position group " + group +
           " element " + element + " cannot be reached; the profile stops";
}

std::string encapsulated(int line)
{
    return "Error: In line " + std::to_string(line) +
           " of main.txt Pixel Data (7fe0,0010) of an object in an encapsulated transfer syntax cannot be "
           "emptied or replaced; the profile stops";
}

INSTANTIATE_TEST_SUITE_P(Lines, ProfileStops, ::testing::Values(
    StopCase{"MissingItem", kTwoItems + "s 0008 1140 3\na 0010 0010 X\n", {}, false, kTwoItemsTree,
             {unreached(8, "main.txt", "0008", "1140")}},
    StopCase{"MissingSecondStep",
             // Once the first step failed the second was looked for at the top level, where this
             // profile had put a (0054,0300).
             kNested + "a 0054 0300\ns 0054 0300 -1\ns\ns 0054 0016 2 0054 0300 1\nd 0054 0300\n", {}, false,
             "0054,0016=u/l{item{0018,1071=[5 ] 0054,0300=u/l{item{0008,0100=[C-111A1 ]}}}} "
             "0054,0300=u/l{item}",
             {unreached(11, "main.txt", "0054", "0016")}},
    StopCase{"MissingElement", "a 0010 0010 A\ns 0008 1140 1\nd 0010 0010\n", {}, false, "0010,0010=[A ]",
             {unreached(2, "main.txt", "0008", "1140")}},
    StopCase{"SequenceWithoutItemNumber", kTwoItems + "s 0008 1140\n", {}, false, kTwoItemsTree,
             {unreached(8, "main.txt", "0008", "1140")}},
    StopCase{"ItemNumberNotANumber", kTwoItems + "s 0008 1140 1x\n", {}, false, kTwoItemsTree,
             {kBadNumber, unreached(8, "main.txt", "0008", "1140")}},
    StopCase{"ItemNumberOutOfRange", kTwoItems + "s 0008 1140 32768\n", {}, false, kTwoItemsTree,
             {kBadNumber, unreached(8, "main.txt", "0008", "1140")}},
    StopCase{"UnknownTagInPath", kNested + "s 0054 0016 1 0009 1001 1\n", {}, false,
             "0054,0016=u/l{item{0018,1071=[5 ] 0054,0300=u/l{item{0008,0100=[C-111A1 ]}}}}",
             {unreached(8, "main.txt", "0009", "1001")}},
    StopCase{"InIncludeStopsTheIncluding",
             "f inc.txt\na 0010 0020 B\n", {{"inc.txt", "a 0010 0010 A\n\ns 0008 1140 1\na 0010 0030 19700101\n"}},
             false, "0010,0010=[A ]",
             {"Info: Processing profile inc.txt", unreached(3, "inc.txt", "0008", "1140")}},
    StopCase{"EncapsulatedPixelDataEmptied", "a 0010 0010 A\ne 7FE0 0010\n", {}, true, "0010,0010=[A ]",
             {encapsulated(2)}},
    StopCase{"EncapsulatedPixelDataAdded", "a 7FE0 0010 x\n", {}, true, "", {encapsulated(1)}},
    // An include that does not run whole would leave its lines and those after it unapplied.
    StopCase{"MissingInclude", "f missing.txt\na 0010 0010 A\n", {}, false, "",
             {"Error: Cannot open profile: missing.txt (included in line 1 of main.txt); the profile stops"}},
    StopCase{"DirectoryIsNoProfile", "f sub\na 0010 0010 A\n", {{"sub/file", ""}}, false, "",
             {"Error: Cannot open profile: sub (included in line 1 of main.txt); the profile stops"}},
    StopCase{"MissingIncludeOfAnInclude", "f inc.txt\na 0010 0020 B\n", {{"inc.txt", "a 0010 0010 A\nf nosuch.txt\n"}},
             false, "0010,0010=[A ]",
             {"Info: Processing profile inc.txt",
              "Error: Cannot open profile: nosuch.txt (included in line 2 of inc.txt); the profile stops"}},
    StopCase{"NameMissing", "a 0010 0010 A\n; comment\nf\na 0010 0020 B\n", {}, false, "0010,0010=[A ]",
             {"Error: In line 3 of main.txt file name missing; the profile stops"}},
    StopCase{"NameEmptyInQuotes", "f \"\"\na 0010 0020 B\n", {}, false, "",
             {"Error: In line 1 of main.txt file name missing; the profile stops"}},
    StopCase{"NameEmptyInBrackets", "f <>\na 0010 0020 B\n", {}, false, "",
             {"Error: In line 1 of main.txt file name missing; the profile stops"}},
    StopCase{"NameMissingInAnInclude", "f inc.txt\na 0010 0020 B\n", {{"inc.txt", "f\t\n"}}, false, "",
             {"Info: Processing profile inc.txt", "Error: In line 1 of inc.txt file name missing; the profile stops"}},
    StopCase{"ElevenDeepStopsAtDepthTen",
             "a 0008 1140\nf c1.txt\ns 0008 1140 -1\na 0008 1160 0b\n", chain(), false, chain_tree(),
             chain_messages()}
), [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProfileRunTest, EncapsulatedPixelDataOfAnItemIsNative)
{
    // PS3.5 A.4: only the top-level Pixel Data is encapsulated; an icon image's may be emptied.
    run.encapsulated = 1;
    std::vector<std::string> log = run_text("a 0088 0200\ns 0088 0200 -1\ne 7FE0 0010\nd 7FE0 0010\n");
    EXPECT_EQ(log, std::vector<std::string>{kOpened});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(tree(), "0088,0200=u/l{item}");
}

TEST_F(ProfileRunTest, LinesOfTheRunAreCountedAcrossIncludes)
{
    // 1000 lines that include a profile of 1000 lines (no profile includes one that is open): the
    // 1 000 001st line of the run, the last include line, stops it.
    std::string includes, lines;
    for (int k = 0; k < 1000; k++) {
        includes += "f w2.txt\n";
        lines += k < 999 ? ";\n" : "a 0010 0010 A\n";
    }
    std::vector<std::string> log = run_text("f w1.txt\n", {{"w1.txt", includes}, {"w2.txt", lines}}, 2);
    EXPECT_EQ(result, PROFILE_STOPPED);
    EXPECT_EQ(run.lines, PROFILE_MAX_LINES + 1);
    EXPECT_EQ(log, std::vector<std::string>{"Error: More than 1000000 profile lines: the profile stops in line 1000 of w1.txt"});
    EXPECT_EQ(tree(), "0010,0010=[A ]");
}

TEST_F(ProfileRunTest, MainProfileNotARegularFileIsNotRun)
{
    for (const char *name : {"absent.txt", "sub"}) {
        dir.file("sub/file", "");
        std::string path = dir.name(name);
        log_session s{std::fopen(logpath.c_str(), "w"), 0x03, nullptr};
        app.log = &s;
        EXPECT_EQ(PROFILE_NOT_OPENED, run_profile(&run, path.c_str())) << name;
        app.log = nullptr;
        std::fclose(s.f);
        EXPECT_EQ(files::slurp(logpath), "") << name;
    }
}

TEST_F(ProfileRunTest, MainProfileFoundAlongPredefPath)
{
    std::string other = dir.name("defs");
    dir.file("defs/p.txt", "a 0010 0010 A\n");
    std::string path = std::string(dir.path.string()) + "/nowhere:" + other;
    setenv("ZARNEL_PREDEF_PATH", path.c_str(), 1);
    EXPECT_EQ(0, run_profile(&run, "p.txt"));
    EXPECT_EQ(tree(), "0010,0010=[A ]");
}

TEST_F(ProfileRunTest, UnsortedListIsEditedWhereTheTagStands)
{
    // A file's elements out of order: the new value must replace the old one, not be lost to it
    // when the writer sorts (of two equal tags the later survives).
    append(io.O->root, 0x0010, 0x0020, "ID");
    append(io.O->root, 0x0008, 0x0060, "NM");
    append(io.O->root, 0x0010, 0x0010, "Old ");
    run_text("a 0010 0010 New\nd 0008 0060\n");
    ASSERT_EQ(0, DO_checkObject(&app, io.O));
    EXPECT_EQ(tree(), "0010,0010=[New ] 0010,0020=[ID]");
}

TEST_F(ProfileRunTest, NoItemIntoASequenceStoredAsBytes)
{
    // A file may store an element that the dictionary calls a sequence as a value (UN bytes):
    // a new item below that value would be written after it.
    for (const char *line : {"s 0008 1140 -1\n", "s 0008 1140 1\n"}) {
        append(io.O->root, 0x0008, 0x1140, "bytes!");
        std::vector<std::string> log = run_text(line);
        EXPECT_EQ(log, (std::vector<std::string>{kOpened, unreached(1, "main.txt", "0008", "1140")})) << line;
        EXPECT_EQ(io.O->root->first->first, nullptr) << line;
        DO_closeObject(&io);
        ASSERT_EQ(0, DO_openObject(&io));
        run.O = io.O;
    }
}

TEST(ProfileCutComment, CutsAtFirstSemicolonOutsideQuotes)
{
    struct {
        const char *in, *out;
    } rows[] = {
        {"a 0010 0010 X ; c", "a 0010 0010 X "},
        {"a 0010 0010 \"X;Y\";c", "a 0010 0010 \"X;Y\""},
        {"a 0010 0010 \"X;Y", "a 0010 0010 \"X;Y"},
        {"x \"a\" \";\" ;c", "x \"a\" \";\" "},
        {";", ""},
        {"", ""},
    };
    for (const auto &r : rows) {
        std::string s = r.in;
        cut_comment(s.data());
        EXPECT_EQ(std::string(s.c_str()), r.out) << r.in;
    }
}

TEST(ProfileSplit2File, TakesTheNameInItsForm)
{
    struct {
        const char *line;
        int rc;
        const char *name;
    } rows[] = {
        {"f name.txt more", 0, "name.txt"},
        {"fname.txt", 0, "name.txt"},
        {"f \t\"a b.txt\" x", 0, "a b.txt"},
        {"f \"a b.txt", 0, "a b.txt"},
        {"f <dir/a b.txt> x", 0, "dir/a b.txt"},
        {"f <a.txt", 0, "a.txt"},
        {"f name\tmore", 0, "name"},
        {"f", -1, nullptr},
        {"f   ", -1, nullptr},
        {"f \"\"", -1, nullptr},
        {"f <>", -1, nullptr},
    };
    for (const auto &r : rows) {
        char *name = reinterpret_cast<char *>(1);
        EXPECT_EQ(r.rc, split2file(r.line, &name)) << r.line;
        if (r.name != nullptr && name != nullptr)
            EXPECT_STREQ(name, r.name) << r.line;
        else
            EXPECT_EQ(name, nullptr) << r.line;
        std::free(name);
    }
}

} // namespace
