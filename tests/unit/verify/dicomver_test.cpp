// The verification engine: the error word of one element per VR, the permitted-value test, the log
// lines of a finding, and the walks of an object by tags and by modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "appdata.h"
#include "deftab.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomver-internal.h"
#include "dicomver.h"
#include "log.h"
#include "common/files.h"
#include "common/tree.h"

namespace {

const std::string kDefs = std::string(ZARNEL_SOURCE_DIR) + "/defs";
const std::string kVerifyDefs = std::string(ZARNEL_TEST_DATA) + "/verify";

// The definition files the test finder (files::def_finder) sees.
std::map<std::string, std::string> &g_files = files::def_files();

// Host-order bytes of 16-bit values.
std::string u16s(std::initializer_list<uint16_t> values)
{
    std::string s;
    for (uint16_t v : values)
        s.append(reinterpret_cast<const char *>(&v), sizeof v);
    return s;
}

std::string bytes(size_t n)
{
    return std::string(n, '\x01');
}

// A node that owns nothing: verify_tag reads only its element.
struct Node {
    std::string value;
    DicomObjectElement oe{};
    Node(uint32_t tag, std::string v, bool buffer = true) : value(std::move(v))
    {
        oe.elem.Tag1 = static_cast<T_VR_US>(tag >> 16);
        oe.elem.Tag2 = static_cast<T_VR_US>(tag & 0xFFFFu);
        oe.elem.ValueLength = static_cast<T_VR_UL>(value.size());
        oe.elem.PValueField = buffer && !value.empty() ? reinterpret_cast<uint8_t *>(value.data()) : nullptr;
    }
};

// ---- The error word of one element ----

struct ValueCase {
    const char *name;
    const char *vr;          // VR text of the case's own dictionary row
    int vm;                  // its VM code
    const char *permitted;   // its permitted values
    const char *cs_type;     // its code-string type
    std::string value;
    uint16_t expected;
    uint32_t tag = 0;        // instead of an own row: a tag of the installed dictionary, or one it lacks
};

constexpr uint16_t L = DV_LENGTH, C = DV_CHARACTERS, F = DV_FORMAT, I = DV_IMPOSSIBLE, U = DV_VR_UNKNOWN,
                   M = DV_VM, P = DV_NOT_PERMITTED;

const std::string k64(64, 'a'), k65(65, 'a');

const ValueCase kValueCases[] = {
    // AE: 16 characters, no control characters
    {"AE_Clean", "AE", 1, "", "", "STORESCP", 0},
    {"AE_TooLong", "AE", 1, "", "", "ABCDEFGHIJKLMNOPQ ", L},
    {"AE_LineFeed", "AE", 1, "", "", "AB\nC", C},
    {"AE_TwoValuesForVM1", "AE", 1, "", "", "A\\B ", M},
    // AS: nnnD, nnnW, nnnM, nnnY; a pad blank dropped
    {"AS_Years", "AS", 1, "", "", "045Y", 0},
    {"AS_ThreeCharactersPadded", "AS", 1, "", "", "45Y ", L},
    {"AS_UnknownUnit", "AS", 1, "", "", "045X", C},
    {"AS_NoUnit", "AS", 1, "", "", "0450", C},
    {"AS_UnitFirst", "AS", 1, "", "", "Y045", C},
    // AT: 4 bytes a value
    {"AT_OneTag", "AT", 1, "", "", bytes(4), 0},
    {"AT_PartOfATag", "AT", 1, "", "", bytes(6), L},
    {"AT_TwoTagsForVM1", "AT", 1, "", "", bytes(8), M},
    // CS: 16 characters of A-Z a-z 0-9 blank _ . and enumerated values
    {"CS_Clean", "CS", 1, "", "", "ORIGINAL", 0},
    {"CS_LowerCaseAccepted", "CS", 1, "", "", "primary ", 0},
    {"CS_LowerCaseNotPermitted", "CS", 1, "PRIMARY, SECONDARY", "E", "primary ", P},
    {"CS_Hyphen", "CS", 1, "", "", "A-B ", C},
    {"CS_TooLong", "CS", 1, "", "", "ABCDEFGHIJKLMNOPQ ", L},
    {"CS_TwoValuesForVM1", "CS", 1, "", "", "A\\B ", M},
    {"CS_PadBlankDropped", "CS", 1, "M, F, O", "E", "M ", 0},
    {"CS_NotPermitted", "CS", 1, "M, F, O", "E", "X ", P},
    {"CS_EachValueCompared", "CS", -1, "M, F, O", "E", "M\\X ", P},
    {"CS_BlanksOnlyAreTheEmptyText", "CS", 1, "M, F, O", "E", "  ", P},
    {"CS_BlanksOnlyMatchAnEmptyItem", "CS", 1, "M, , F", "E", "  ", 0},
    {"CS_LeadingAndInnerBlanks", "CS", 1, "A B, C", "E", " A  B ", 0},
    {"CS_LineFeedInPermittedText", "CS", 1, "PRIMARY,\nSECONDARY", "E", "SECONDARY ", 0},
    {"CS_DigitsMatchNnn", "CS", 1, "NONE, nnn", "E", "123 ", 0},
    {"CS_NotOnlyDigitsForNnn", "CS", 1, "NONE, nnn", "E", "12A ", P},
    {"CS_CodeStringTypeNotE", "CS", 1, "M, F, O", "D", "X ", 0},
    {"CS_EmptyPermittedText", "CS", 1, "", "E", "X ", 0},
    {"CS_ImageTypeThirdValueFree", "", 0, "", "", "DERIVED\\SECONDARY\\OTHER ", 0, 0x00080008},
    {"CS_ImageTypeSecondValueCompared", "", 0, "", "", "DERIVED\\OTHER\\AXIAL ", P, 0x00080008},
    // DA: yyyymmdd or yyyy.mm.dd, ranges of month and day
    {"DA_LeapDay", "DA", 1, "", "", "20020229", 0},
    {"DA_February30", "DA", 1, "", "", "20020230", I},
    {"DA_April31", "DA", 1, "", "", "20020431", I},
    {"DA_Day0", "DA", 1, "", "", "20020100", I},
    {"DA_Month13", "DA", 1, "", "", "20021301", I},
    {"DA_OldForm", "DA", 1, "", "", "2002.02.28", 0},
    {"DA_OldFormMonth13", "DA", 1, "", "", "2002.13.01", I},
    {"DA_OldFormDotsMisplaced", "DA", 1, "", "", "20.02.2002", F},
    {"DA_Hyphens", "DA", 1, "", "", "2002-02-28", C},
    {"DA_SixCharacters", "DA", 1, "", "", "200202", L | C},
    {"DA_LettersForMonth", "DA", 1, "", "", "2002AB01", C | I},
    {"DA_PadBlankDropped", "DA", -1, "", "", "20020101\\20020102 ", 0},
    {"DA_TwoValuesForVM1", "DA", 1, "", "", "20020101\\20020102", M},
    // DS: 16 characters of a decimal number
    {"DS_Clean", "DS", 1, "", "", "-1.5E3", 0},
    {"DS_Comma", "DS", 1, "", "", "1,5 ", C},
    {"DS_TooLong", "DS", 1, "", "", "1.00000000000001 1", L},
    // DT: 26 characters; each value judged on its own
    {"DT_WithOffset", "DT", 1, "", "", "20020101120000.05+0100", 0},
    {"DT_OffsetAmongValues", "DT", -1, "", "", "20020101\\20020101120000.05+0100 ", 0},
    {"DT_PadBlankDropped", "DT", 1, "", "", "2002010112000 ", 0},
    {"DT_OneBadValue", "DT", -1, "", "", "2002\\2002X1", C},
    {"DT_Slashes", "DT", 1, "", "", "2002/01/01", C},
    {"DT_TooLong", "DT", 1, "", "", "20020101120000.000000+01000", L},
    // FL, FD
    {"FL_OneValue", "FL", 1, "", "", bytes(4), 0},
    {"FL_PartOfAValue", "FL", 1, "", "", bytes(6), L},
    {"FD_OneValue", "FD", 1, "", "", bytes(8), 0},
    {"FD_TwoValuesForVM1", "FD", 1, "", "", bytes(16), M},
    // IS: 12 characters of an integer
    {"IS_Clean", "IS", 1, "", "", "-12 ", 0},
    {"IS_Fraction", "IS", 1, "", "", "1.5 ", C},
    {"IS_TooLong", "IS", 1, "", "", "1234567890123 ", L},
    // LO: several values, 64 characters each
    {"LO_TwoValuesForVM1", "LO", 1, "", "", "A\\B ", M},
    {"LO_TwoValuesAllowed", "LO", -1, "", "", "A\\B ", 0},
    {"LO_TwoLongValues", "LO", -1, "", "", k64 + "\\" + k64 + " ", 0},
    {"LO_TooLong", "LO", 1, "", "", k65 + " ", L},
    // LT, ST: one value that may hold a backslash
    {"LT_Backslash", "LT", 1, "", "", "C:\\data ", 0},
    {"LT_TooLong", "LT", 1, "", "", std::string(10241, 'a') + " ", L},
    {"ST_Backslash", "ST", 1, "", "", "a\\b ", 0},
    {"ST_TooLong", "ST", 1, "", "", std::string(1025, 'a') + " ", L},
    {"ST_EnumeratedWholeValue", "ST", 1, "YES, NO", "E", "MAYBE ", P},
    // PN
    {"PN_Clean", "PN", 1, "", "", "Doe^John", 0},
    {"PN_CarriageReturn", "PN", 1, "", "", "Doe^John\r ", C},
    {"PN_PadBlankDropped", "PN", 1, "", "", k64 + " ", 0},
    {"PN_TwoValuesForVM1", "PN", 1, "", "", "A^B\\C^D ", M},
    // SH: several values, 16 characters each, enumerated values per value
    {"SH_TwoValuesAllowed", "SH", -1, "", "", "A\\B ", 0},
    {"SH_TooLong", "SH", 1, "", "", "ABCDEFGHIJKLMNOPQ ", L},
    {"SH_EachValuePermitted", "SH", -1, "A, B", "E", "A\\B ", 0},
    {"SH_OneValueNotPermitted", "SH", -1, "A, B", "E", "A\\C ", P},
    // SL, SS, UL
    {"SL_OneValue", "SL", 1, "", "", bytes(4), 0},
    {"SS_OddLength", "SS", 1, "", "", bytes(3), L},
    {"UL_TwoValuesForVM1", "UL", 1, "", "", bytes(8), M},
    // TM: hhmmss.ffffff or hh:mm:ss.ffffff
    {"TM_Seconds", "TM", 1, "", "", "235959", 0},
    {"TM_Minutes", "TM", 1, "", "", "1230", 0},
    {"TM_Hour", "TM", 1, "", "", "12", 0},
    {"TM_ColonsAndFraction", "TM", 1, "", "", "23:59:59.123456 ", 0},
    {"TM_Hour24", "TM", 1, "", "", "24", I},
    {"TM_Minute60", "TM", 1, "", "", "1260", I},
    {"TM_Second60", "TM", 1, "", "", "123060", I},
    {"TM_FractionAfterHour", "TM", 1, "", "", "12.5", 0},
    {"TM_FractionAfterHourNotASecond", "TM", 1, "", "", "12.567", 0},
    {"TM_FractionAfterOneDigit", "TM", 1, "", "", "1.5 ", F},
    {"TM_SecondFullStop", "TM", 1, "", "", "12.5.1", F},
    {"TM_SevenFractionDigits", "TM", 1, "", "", "120000.1234567 ", I},
    {"TM_ColonFormWithoutSeconds", "TM", 1, "", "", "12:30 ", F},
    {"TM_ColonAfterOneDigit", "TM", 1, "", "", "1:30:00 ", F},
    {"TM_ColonFormMinutes", "TM", 1, "", "", "12:30:00", 0},
    {"TM_ColonFormFractionOfMinute", "TM", 1, "", "", "12:30.5 ", 0},
    {"TM_ColonAfterHour", "TM", 1, "", "", "12: ", 0},
    {"TM_ColonFormMinute60", "TM", 1, "", "", "12:60:00", I},
    {"TM_ColonFormSecond60", "TM", 1, "", "", "12:30:60", I},
    {"TM_FractionAfterMinute", "TM", 1, "", "", "1230.5 ", 0},
    {"TM_PadBlank", "TM", 1, "", "", "1230 ", 0},
    {"TM_ExaminedUpToBlank", "TM", 1, "", "", "12 34 ", 0},
    {"TM_Letters", "TM", 1, "", "", "ab", C | I},
    {"TM_TooLong", "TM", 1, "", "", "120000.1234567890 ", L | I},
    // UI: 64 characters of digits and full stops, padded with a zero byte
    {"UI_Clean", "UI", 1, "", "", "1.2.840.10008.1.2", 0},
    {"UI_ZeroPadded", "UI", 1, "", "", std::string("1.2.3\0", 6), 0},
    {"UI_BlankPadded", "UI", 1, "", "", "1.2.3 ", C},
    {"UI_Letter", "UI", 1, "", "", "1.2.a ", C},
    {"UI_TooLong", "UI", 1, "", "", "1." + std::string(64, '2'), L},
    {"UI_TwoValuesForVM1", "UI", 1, "", "", std::string("1.2\\1.3\0", 8), M},
    // US: 2 bytes a value, enumerated values as four digits
    {"US_Permitted", "US", 1, "0000, 0001", "E", u16s({1}), 0},
    {"US_NotPermitted", "US", 1, "0000, 0001", "E", u16s({2}), P},
    {"US_BothValuesCompared", "US", -1, "0000, 0001", "E", u16s({1, 2}), P},
    {"US_BothValuesPermitted", "US", -1, "0000, 0001", "E", u16s({0, 1}), 0},
    {"US_10001IsNot0001", "US", 1, "0001", "E", u16s({10001}), P},
    {"US_65535IsNot5535", "US", 1, "5535", "E", u16s({65535}), P},
    {"US_FiveDigitsInFull", "US", 1, "12345", "E", u16s({12345}), 0},
    {"US_AnyNumberForNnn", "US", 1, "nnn", "E", u16s({40000}), 0},
    {"US_OddLength", "US", 1, "", "", bytes(3), L},
    // XS: US or SS; clean when either reading is
    {"XS_OddLengthBothReadings", "XS", 1, "", "", bytes(3), L},
    {"XS_NotPermittedButCleanAsSS", "XS", 1, "0001", "E", u16s({5}), 0},
    {"XS_TwoValuesForVM1", "XS", 1, "0001", "E", u16s({1, 1}), M},
    {"XS_TwoValuesNotPermitted", "XS", 1, "0001", "E", u16s({5, 1}), M | P},
    // XU: three values, 6 bytes
    {"XU_ThreeValues", "XU", 3, "", "", u16s({256, 0, 16}), 0},
    {"XU_TwoValues", "XU", 3, "", "", u16s({256, 0}), L | M},
    // VRs whose values are not judged
    {"OB_Bytes", "OB", 1, "", "", bytes(3), 0},
    {"OW_Words", "OW", 1, "", "", bytes(5), 0},
    {"OX_Bytes", "OX", 1, "", "", bytes(7), 0},
    {"UN_Bytes", "UN", 1, "", "", bytes(3), 0},
    {"UT_Backslash", "UT", 1, "", "", "a\\b ", 0},
    // VRs of later editions: UC several values of any length, SV and UV 8 bytes a value
    {"UC_TwoValuesForVM1", "UC", 1, "", "", "A\\B ", M},
    {"UC_Long", "UC", 1, "", "", std::string(100, 'a'), 0},
    {"SV_OneValue", "SV", 1, "", "", bytes(8), 0},
    {"UV_PartOfAValue", "UV", 1, "", "", bytes(12), L},
    // VM codes: n exactly, -n at most n, 0 and -1 no test; an empty value counts
    {"VM_3With2", "DS", 3, "", "", "1\\2 ", M},
    {"VM_3With3", "DS", 3, "", "", "1\\2\\3 ", 0},
    {"VM_AtMost2With3", "DS", -2, "", "", "1\\2\\3 ", M},
    {"VM_AtMost2With2", "DS", -2, "", "", "1\\2 ", 0},
    {"VM_0WithMany", "DS", 0, "", "", "1\\2\\3\\4 ", 0},
    {"VM_AnyWithMany", "DS", -1, "", "", "1\\2\\3\\4 ", 0},
    {"VM_EmptyValueCounts", "DS", 2, "", "", "1\\\\2 ", M},
    // VRs the dictionary does not know
    {"Unknown_QuestionMarks", "??", 1, "", "", "ABCD", U},
    {"Unknown_LowerCaseVR", "cs", 1, "", "", "ABCD", U},
    {"Unknown_TagNotInDictionary", "", 0, "", "", "ABCD", U, 0x0098FFF0},
    // group lengths that the dictionary lacks are UL
    {"GroupLength_UL", "", 0, "", "", bytes(4), 0, 0x00980000},
    {"GroupLength_OddLength", "", 0, "", "", bytes(3), L, 0x00980000},
};

void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string row_key(const ValueCase &c)
{
    return std::string(c.vr) + "|" + std::to_string(c.vm) + "|" + c.permitted + "|" + c.cs_type;
}

std::string word_text(int w)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(w & 0xFFFF));
    return w == -1 ? std::string("-1") : std::string(buf);
}

// The installed dictionary and, as the secondary one, a row of group 0x0096 for each combination of
// VR, VM, permitted values and code-string type that the cases use.
class DicomverValue : public ::testing::TestWithParam<ValueCase> {
protected:
    static S_AppData app;
    static std::map<std::string, uint32_t> tags;
    static files::TempDir *dir;

    static void SetUpTestSuite()
    {
        dir = new files::TempDir;
        std::string rows;
        uint32_t next = 0x00961000;
        for (const ValueCase &c : kValueCases) {
            if (c.tag != 0 || tags.count(row_key(c)) != 0)
                continue;
            char line[256];
            std::snprintf(line, sizeof line, "{0x%08X, \"%s\", \"%s\", %d, \"%s\", \"%s\"},\n", next, c.name, c.vr,
                          c.vm, c.permitted, c.cs_type);
            rows += line;
            tags[row_key(c)] = next++;
        }
        g_files.clear();
        g_files["tag_tab.def"] = kDefs + "/tag_tab.def";
        g_files["tag2_tab.def"] = dir->file("tag2_tab.def", rows);
        ASSERT_EQ(init_AppData(&app, "dicomvertest", "2.3", nullptr), 0);
        app.getdeffile = files::def_finder;
        ASSERT_EQ(InitTagDef(&app, 0), 0);
    }
    static void TearDownTestSuite()
    {
        DoneTagDef(&app);
        done_AppData(&app);
        delete dir;
        dir = nullptr;
        tags.clear();
    }
};
S_AppData DicomverValue::app;
std::map<std::string, uint32_t> DicomverValue::tags;
files::TempDir *DicomverValue::dir = nullptr;

TEST_P(DicomverValue, ErrorWordOfTheValue)
{
    const ValueCase &c = GetParam();
    uint32_t tag = c.tag != 0 ? c.tag : tags.at(row_key(c));
    Node n(tag, c.value);
    EXPECT_EQ(word_text(verify_tag(&app, &n.oe)), word_text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(PerVR, DicomverValue, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase> &i) { return std::string(i.param.name); });

// Elements that are not examined give 0 whatever their value; the permitted-value test cuts the
// trailing blanks off the value it is given.
TEST_F(DicomverValue, ElementsNotExamined)
{
    struct Row {
        const char *name;
        uint32_t tag;
        std::string value;
        bool buffer;
        uint32_t length;   // 0: the value's own
    } rows[] = {
        {"odd group", 0x00091010, "\x01\x02\x03", true, 0},
        {"private creator", 0x00090010, std::string(80, '\n'), true, 0},
        {"empty value", 0x00100040, "", true, 0},
        {"no value buffer", 0x00100040, "XX", false, 0},
        {"undefined length", 0x00100040, "XX", true, DO_UNDEFINED_LENGTH},
        {"sequence in the dictionary", 0x00081115, "not a sequence", true, 0},
    };
    for (Row &r : rows) {
        Node n(r.tag, r.value, r.buffer);
        if (r.length != 0)
            n.oe.elem.ValueLength = r.length;
        EXPECT_EQ(verify_tag(&app, &n.oe), 0) << r.name;
    }
    EXPECT_EQ(verify_tag(&app, nullptr), 0);
}

TEST_F(DicomverValue, PermittedTestCutsTrailingBlanksOfItsValue)
{
    char sex[] = "M  ";
    EXPECT_EQ(checkPermitted(&app, 0x00100040, sex), 0);
    EXPECT_STREQ(sex, "M");
    char blanks[] = "   ";
    EXPECT_EQ(checkPermitted(&app, 0x00100040, blanks), DV_NOT_PERMITTED);
    EXPECT_STREQ(blanks, " ");   // never the first character
    char any[] = "X";
    EXPECT_EQ(checkPermitted(&app, 0x00100010, any), 0);   // Patient's Name has no enumerated values
}

// A check that cannot have its working copy gives -1; values that need no copy are still judged.
TEST_F(DicomverValue, OutOfMemoryGivesMinusOne)
{
    dv_set_allocator([](size_t) -> void * { return nullptr; });
    Node text(0x00100040, "X ");
    Node number(0x00280103, u16s({7}));
    int16_t textWord = verify_tag(&app, &text.oe);
    int16_t numberWord = verify_tag(&app, &number.oe);
    dv_set_allocator(nullptr);
    EXPECT_EQ(textWord, -1);
    EXPECT_EQ(numberWord, DV_NOT_PERMITTED);
    EXPECT_EQ(verify_tag(&app, &text.oe), DV_NOT_PERMITTED);
}

// ---- Log lines and walks ----

// An application record with the installed dictionary, the verifier's test definition files, a log
// file at a chosen verbosity and one open object.
class DicomverWalk : public ::testing::Test {
protected:
    S_AppData app{};
    DicomIOObject io{};
    files::TempDir dir;
    std::string logpath;

    void SetUp() override
    {
        g_files.clear();
        g_files["tag_tab.def"] = kDefs + "/tag_tab.def";
        for (const char *n : {"uid_tab.def", "ab_tab.def", "ab2_tab.def", "c_tab.def"})
            g_files[n] = kVerifyDefs + "/" + n;
        ASSERT_EQ(init_AppData(&app, "dicomvertest", "2.3", nullptr), 0);
        app.getdeffile = files::def_finder;
        ASSERT_EQ(InitTagDef(&app, 0), 0);
        logpath = dir.name("log.txt");
        start_log(0x03);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
    }
    void TearDown() override
    {
        dv_set_allocator(nullptr);
        DO_closeObject(&io);
        DoneTagDef(&app);
        log_end(&app.log, &app);
        done_AppData(&app);
    }

    // Starts the log afresh with the file level F (0 to 3).
    void start_log(int16_t level)
    {
        log_end(&app.log, &app);
        char arg0[] = "dicomvertest";
        char *argv[] = {arg0, nullptr};
        app.log = log_start(&app, logpath.c_str(), "dicomvertest 2.3", level, 0, 1, argv);
        ASSERT_NE(app.log, nullptr);
    }

    // The log lines written so far, without the three start lines.
    std::vector<std::string> log_lines()
    {
        std::fflush(app.log->f);
        std::vector<std::string> all = files::lines_of(files::slurp(logpath));
        return std::vector<std::string>(all.begin() + (all.size() < 3 ? all.size() : 3), all.end());
    }

    // The findings of the log, one "gggg,eeee level message" per finding line.
    std::vector<std::string> findings()
    {
        std::vector<std::string> out;
        std::string tag;
        for (const std::string &l : log_lines()) {
            if (l.rfind("\t(", 0) == 0 && l.size() > 13) {
                tag = l.substr(2, 4) + "," + l.substr(8, 4);
                continue;
            }
            for (const char *level : {"Error: \t\t", "Warning: \t\t"})
                if (l.rfind(level, 0) == 0)
                    out.push_back(tag + " " + (level[0] == 'E' ? "error " : "warning ") +
                                  l.substr(std::strlen(level)));
        }
        return out;
    }

    DicomObject *obj() { return io.O; }

    // Adds an element at the insertion cursor: a text value padded to even length with pad, raw
    // bytes, or for a sequence no value and undefined length (the cursor then moves into it).
    void add(uint16_t g, uint16_t e, const std::string &value = "", char pad = ' ')
    {
        ASSERT_EQ(treetest::add_padded(&app, obj(), g, e, value, pad), 0);
    }
    void item() { add_Item(&app, obj(), DO_UNDEFINED_LENGTH); }
    void end_item() { add_Item_Delimitation_Item(&app, obj()); }
    void end_seq() { add_Sequence_Delimitation_Item(&app, obj()); }
};

TEST_F(DicomverWalk, FindingIsTwoHeaderLinesAndOneLinePerBit)
{
    struct Row {
        const char *name;
        int word;
        int condition;
        int16_t level;   // the file level of the log
        std::vector<std::string> lines;
    } rows[] = {
        {"errors", DV_LENGTH | DV_NOT_PERMITTED, 0, 1,
         {"\t(0010, 0040) -- Patient's Sex", "\tValue:\t  X ",
          "Error: \t\tLength of element is less or greater than the permitted minimum/maximum.",
          "Error: \t\tElement contains nonpermitted value."}},
        {"conditional: warnings only", DV_TYPE1_MISSING, 1, 1, {}},
        {"conditional at level 2", DV_TYPE1_MISSING, 1, 2,
         {"\t(0010, 0040) -- Patient's Sex", "\tValue:\t  X ", "Warning: \t\tType 1 element is missing."}},
        {"unknown VR is a warning", DV_VR_UNKNOWN | DV_CHARACTERS, 0, 1,
         {"Error: \t\tElement contains extra characters."}},
        {"unknown VR at level 2", DV_VR_UNKNOWN | DV_CHARACTERS, 0, 2,
         {"\t(0010, 0040) -- Patient's Sex", "\tValue:\t  X ", "Error: \t\tElement contains extra characters.",
          "Warning: \t\tVR of element is unknown."}},
        {"bits of no check, low 16 bits only", 0x10000 | DV_TYPE1_EMPTY | DV_TYPE2_MISSING | 0x0400 | 0x8000, 0, 1,
         {"\t(0010, 0040) -- Patient's Sex", "\tValue:\t  X ", "Error: \t\tType 1 element has 0 length.",
          "Error: \t\tType 2 element is missing.", "Error: \t\tUnhandled error code.",
          "Error: \t\tUnhandled error code."}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        start_log(r.level);
        EXPECT_EQ(logCheckMessage(&app, 0x00100040, "Patient's Sex", "  X ", r.word, r.condition), 0);
        EXPECT_EQ(log_lines(), r.lines);
    }
}

// The walk by tags reports every element at every depth and counts all but an unknown VR.
TEST_F(DicomverWalk, ByTagsReportsEveryDepth)
{
    add(0x0008, 0x0020, "20020101");
    add(0x0008, 0x1110);
    item();
    add(0x0008, 0x1150, "1.2.3", '\0');
    add(0x0008, 0x1155, "1.2.X", '\0');
    end_item();
    end_seq();
    add(0x0009, 0x1001, "not examined\n");
    add(0x0010, 0x0040, "M");
    add(0x0098, 0x0010, "ZZ");
    EXPECT_EQ(VerifyObjectByTag(&app, obj()), 1);
    EXPECT_EQ(findings(), (std::vector<std::string>{"0008,1155 error Element contains extra characters.",
                                                    "0098,0010 warning VR of element is unknown."}));
}

TEST_F(DicomverWalk, ByTagsDoesNotCountUnknownVR)
{
    start_log(2);
    add(0x0010, 0x0040, "M");
    add(0x0098, 0x0010, "ZZ");
    EXPECT_EQ(VerifyObjectByTag(&app, obj()), 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"\t(0098, 0010) -- ", "\tValue:\t  5A5AH",
                                                     "Warning: \t\tVR of element is unknown."}));
    EXPECT_EQ(VerifyObjectByTag(&app, nullptr), 0);
}

// A check without memory is logged as an error and counts, in both walks and in any module.
TEST_F(DicomverWalk, CheckWithoutMemoryCounts)
{
    add(0x0008, 0x0016, "1.2.3.5.1", '\0');
    add(0x0010, 0x0010, "Doe^John");
    add(0x0018, 0x1041, "5");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    start_log(3);
    dv_set_allocator([](size_t) -> void * { return nullptr; });
    EXPECT_EQ(VerifyObjectByTag(&app, obj()), 1);
    const std::string lost = "error Element could not be checked for lack of memory.";
    EXPECT_EQ(findings(), (std::vector<std::string>{"0008,0016 " + lost, "0010,0010 " + lost, "0018,1041 " + lost}));
    EXPECT_EQ(log_lines()[1], "\tValue:\t  1.2.3.5.1");

    start_log(1);
    EXPECT_EQ(VerifyObjectByModule(&app, obj()), 1);
    std::vector<std::string> f = findings();
    EXPECT_NE(std::find(f.begin(), f.end(), "0010,0010 " + lost), f.end());
    EXPECT_NE(std::find(f.begin(), f.end(), "0018,1041 " + lost), f.end());   // in the conditional module
}

// ---- The walk by modules ----

struct ObjectShape {
    bool name = true;
    std::string nameValue = "Doe^John";
    bool id = true;
    std::string idValue = "ID1";
    std::string sex = "M";
    std::string studyDate = "20020101";
    int studyItems = 1;
    bool lastStudyItemLacksInstance = false;
    bool seriesSequence = false;          // the Type 3 sequence, with one item lacking its Type 1 UID
    int radioItems = 1;
    bool radioItemEmpty = false;
    bool manufacturer = true, model = true;
    std::string contrastVolume;           // present when not empty
    std::string modality;                 // present when not empty: an element no module lists
};

struct ModuleCase {
    const char *name;
    ObjectShape shape;
    int16_t result;
    std::vector<std::string> findings;    // besides the two warnings of the absent conditional module
};

void PrintTo(const ModuleCase &c, std::ostream *os)
{
    *os << c.name;
}

ObjectShape with(void (*edit)(ObjectShape &))
{
    ObjectShape s;
    edit(s);
    return s;
}

const std::vector<std::string> kContrastAbsent = {"0018,0010 warning Type 2 element is missing.",
                                                  "0018,1041 warning Type 1 element is missing."};

const ModuleCase kModuleCases[] = {
    {"Clean", {}, 0, {}},
    {"Type1Missing", with([](ObjectShape &s) { s.name = false; }), 1,
     {"0010,0010 error Type 1 element is missing."}},
    {"Type1Empty", with([](ObjectShape &s) { s.nameValue = ""; }), 1,
     {"0010,0010 error Type 1 element has 0 length."}},
    {"Type2Missing", with([](ObjectShape &s) { s.id = false; }), 1, {"0010,0020 error Type 2 element is missing."}},
    {"Type2Empty", with([](ObjectShape &s) { s.idValue = ""; }), 0, {}},
    {"EnumeratedValueNotPermitted", with([](ObjectShape &s) { s.sex = "X"; }), 1,
     {"0010,0040 error Element contains nonpermitted value."}},
    {"Type3WithImpossibleDate", with([](ObjectShape &s) { s.studyDate = "20021301"; }), 1,
     {"0008,0020 error Element contains impossible value."}},
    {"Type1SequenceWithoutItems", with([](ObjectShape &s) { s.studyItems = 0; }), 1,
     {"0008,1110 error Type 1 element has 0 length."}},
    {"Type1MissingInAnItem", with([](ObjectShape &s) { s.lastStudyItemLacksInstance = true; }), 1,
     {"0008,1155 error Type 1 element is missing."}},
    {"Type1MissingInTheSecondItem",
     with([](ObjectShape &s) {
         s.studyItems = 2;
         s.lastStudyItemLacksInstance = true;
     }),
     1, {"0008,1155 error Type 1 element is missing."}},
    {"Type3SequenceItemExamined", with([](ObjectShape &s) { s.seriesSequence = true; }), 1,
     {"0020,000E error Type 1 element is missing."}},
    {"Type2SequenceWithoutItems", with([](ObjectShape &s) { s.radioItems = 0; }), 0, {}},
    {"Type2SequenceItemLacksType1", with([](ObjectShape &s) { s.radioItemEmpty = true; }), 1,
     {"0018,0031 error Type 1 element is missing."}},
    {"OptionModulePartlyPresent", with([](ObjectShape &s) { s.model = false; }), 1,
     {"0008,1090 error Type 1 element is missing."}},
    {"OptionModuleByItsOtherAttribute", with([](ObjectShape &s) { s.manufacturer = false; }), 1,
     {"0008,0070 error Type 2 element is missing."}},
    {"OptionModuleAbsent",
     with([](ObjectShape &s) {
         s.manufacturer = false;
         s.model = false;
     }),
     0, {}},
    {"ConditionalModuleFindingsAreWarnings", with([](ObjectShape &s) { s.contrastVolume = "5,5"; }), 0,
     {"0018,0010 warning Type 2 element is missing.", "0018,1041 warning Element contains extra characters."}},
    {"ElementOfNoModuleNotExamined", with([](ObjectShape &s) { s.modality = "a-b"; }), 0, {}},
};

class DicomverModules : public DicomverWalk, public ::testing::WithParamInterface<ModuleCase> {
protected:
    void build(const ObjectShape &s)
    {
        add(0x0008, 0x0016, "1.2.3.5.1", '\0');
        add(0x0008, 0x0020, s.studyDate);
        if (!s.modality.empty())
            add(0x0008, 0x0060, s.modality);
        if (s.manufacturer)
            add(0x0008, 0x0070, "ACME");
        if (s.model)
            add(0x0008, 0x1090, "M1");
        add(0x0008, 0x1110);
        for (int i = 1; i <= s.studyItems; i++) {
            item();
            add(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.20", '\0');
            if (!(s.lastStudyItemLacksInstance && i == s.studyItems))
                add(0x0008, 0x1155, "1.2.3." + std::to_string(i), '\0');
            end_item();
        }
        end_seq();
        if (s.seriesSequence) {
            add(0x0008, 0x1115);
            item();
            add(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.20", '\0');
            end_item();
            end_seq();
        }
        add(0x0009, 0x0010, "ACME");
        add(0x0009, 0x1001, "a private value\n");
        if (s.name)
            add(0x0010, 0x0010, s.nameValue);
        if (s.id)
            add(0x0010, 0x0020, s.idValue);
        add(0x0010, 0x0040, s.sex);
        if (!s.contrastVolume.empty())
            add(0x0018, 0x1041, s.contrastVolume);
        add(0x0054, 0x0016);
        for (int i = 1; i <= s.radioItems; i++) {
            item();
            if (!s.radioItemEmpty)
                add(0x0018, 0x0031, "Tc99m");
            end_item();
        }
        end_seq();
        add(0x0098, 0x0010, "bound, VR unknown");
        ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    }
};

TEST_P(DicomverModules, FindingsAndResult)
{
    const ModuleCase &c = GetParam();
    build(c.shape);
    start_log(2);
    EXPECT_EQ(VerifyObjectByModule(&app, obj()), c.result);
    std::vector<std::string> expected = c.findings;
    if (c.shape.contrastVolume.empty())
        expected.insert(expected.end(), kContrastAbsent.begin(), kContrastAbsent.end());
    std::vector<std::string> got = findings();
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, DicomverModules, ::testing::ValuesIn(kModuleCases),
                         [](const ::testing::TestParamInfo<ModuleCase> &i) { return std::string(i.param.name); });

// The log of the walk by modules: the information object's name, an empty line (at level 3) and a
// heading for every module, the private and the absent option modules passed over.
TEST_F(DicomverModules, LogLayoutAtEachLevel)
{
    ObjectShape s;
    s.name = false;
    build(s);
    const std::vector<std::string> level3 = {
        "Verifier Test IOD",
        "",
        "Checking Mandatory Module",
        "\t(0010, 0010) -- Patient's Name",
        "\tValue:\t",
        "Error: \t\tType 1 element is missing.",
        "",
        "Checking Conditional Module -- Type = C",
        "\t(0018, 0010) -- Contrast/Bolus Agent",
        "\tValue:\t",
        "Warning: \t\tType 2 element is missing.",
        "\t(0018, 1041) -- Contrast/Bolus Volume",
        "\tValue:\t",
        "Warning: \t\tType 1 element is missing.",
        "",
        "Checking Absent Option Module",
        "",
        "Checking Present Option Module",
        "",
        "Checking Private Data Module",
    };
    for (int16_t level : {3, 2, 1}) {
        SCOPED_TRACE(level);
        start_log(level);
        EXPECT_EQ(VerifyObjectByModule(&app, obj()), 1);
        std::vector<std::string> expected;
        bool warningHeader = false;
        for (const std::string &l : level3) {
            if (l.rfind("\t(", 0) == 0)
                warningHeader = l.find("Contrast") != std::string::npos;
            bool shown = l.empty() ? level >= 3
                         : l.rfind("Warning", 0) == 0 || (warningHeader && l[0] == '\t') ? level >= 2
                                                                                        : true;
            if (shown)
                expected.push_back(l);
        }
        EXPECT_EQ(log_lines(), expected);
    }
}

TEST_F(DicomverModules, WithoutDefinitionTree)
{
    ObjectShape s;
    build(s);
    DoneABCDef(obj());
    start_log(3);
    EXPECT_EQ(VerifyObjectByModule(&app, obj()), 2);
    EXPECT_TRUE(log_lines().empty());
}

// The walk binds each item of a sequence to the sequence row's one item row in turn and leaves the
// last one bound: a second walk of the same table starts again at the first item and finds the
// same, in the same order.
TEST_F(DicomverModules, SecondWalkFindsTheSameInTheSameOrder)
{
    ObjectShape s;
    s.studyItems = 3;
    s.lastStudyItemLacksInstance = true;
    s.name = false;
    build(s);
    start_log(2);
    ASSERT_EQ(VerifyObjectByModule(&app, obj()), 1);
    std::vector<std::string> first = findings();
    start_log(2);
    ASSERT_EQ(VerifyObjectByModule(&app, obj()), 1);
    EXPECT_EQ(findings(), first);
    std::vector<std::string> expected = {"0010,0010 error Type 1 element is missing.",
                                         "0008,1155 error Type 1 element is missing."};
    expected.insert(expected.end(), kContrastAbsent.begin(), kContrastAbsent.end());
    std::sort(first.begin(), first.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(first, expected);
}

TEST_F(DicomverModules, SequenceRowEmptiness)
{
    ObjectShape s;
    s.radioItemEmpty = true;
    build(s);
    ABTableRow *m = obj()->AB->first;
    auto row = [&](uint32_t tag) {
        for (CTableRow *r = m->first; r != nullptr; r = r->next)
            if (r->elem.AttrTag == tag)
                return r;
        return static_cast<CTableRow *>(nullptr);
    };
    EXPECT_EQ(isSQEmpty(row(0x00081110)), 0);   // items with bound elements
    EXPECT_EQ(isSQEmpty(row(0x00081115)), 1);   // absent
    EXPECT_EQ(isSQEmpty(row(0x00540016)), 1);   // one item without elements
    EXPECT_EQ(isSQEmpty(row(0x00100010)), 1);   // no item rows
    EXPECT_EQ(isSQEmpty(nullptr), 1);
}

}  // namespace
