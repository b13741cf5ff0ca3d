// Definition tree of an object: loading the SOP-class, information-object and module files, format
// errors, binding of elements, repeating groups and sequence items, and the row-based editing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "appdata.h"
#include "deftab.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "log.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMini = fs::path(ZARNEL_TEST_DATA) / "deftab" / "mini";
const fs::path kDefs = fs::path(ZARNEL_SOURCE_DIR) / "defs";

// The test finder: definition-file names mapped to paths; a name not in the map is not found.
std::map<std::string, std::string> g_files;

char *test_finder(const char *name, char *filename, int n)
{
    auto it = g_files.find(name);
    std::snprintf(filename, static_cast<size_t>(n), "%s", it != g_files.end() ? it->second.c_str() : "");
    return filename;
}

const char *const kDefNames[] = {"uid_tab.def", "uid2_tab.def", "ab_tab.def", "ab2_tab.def", "c_tab.def",
                                 "c2_tab.def"};

uint32_t tag_of(const DicomElement &e) { return (static_cast<uint32_t>(e.Tag1) << 16) | e.Tag2; }

std::string hex8(uint32_t tag)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", tag);
    return buf;
}

// An application record with the installed dictionary, a log file at level 3 (nothing on standard
// error) and one open object.
class DefTables : public ::testing::Test {
protected:
    S_AppData app{};
    DicomIOObject io{};
    fs::path dir;
    std::string logpath;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zarnel_deftab_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        g_files.clear();
        ASSERT_EQ(init_AppData(&app, "deftabtest", "2.3", nullptr), 0);
        app.getdeffile = test_finder;
        g_files["tag_tab.def"] = (kDefs / "tag_tab.def").string();
        ASSERT_EQ(InitTagDef(&app, 1), 0);
        g_files.clear();
        logpath = (dir / "log.txt").string();
        char arg0[] = "deftabtest";
        char *argv[] = {arg0, nullptr};
        app.log = log_start(&app, logpath.c_str(), "deftabtest 2.3", 0x03, 0, 1, argv);
        ASSERT_NE(app.log, nullptr);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
    }

    void TearDown() override
    {
        DO_closeObject(&io);
        DoneTagDef(&app);
        done_AppData(&app);
        fs::remove_all(dir);
    }

    DicomObject *obj() { return io.O; }

    // The definition files of a directory, as the finder sees them.
    void use_defs(const fs::path &d)
    {
        for (const char *n : kDefNames)
            if (fs::exists(d / n))
                g_files[n] = (d / n).string();
    }

    // The log lines written so far, without the start stamps.
    std::vector<std::string> log_lines()
    {
        std::fflush(app.log->f);
        std::ifstream in(logpath);
        std::vector<std::string> lines;
        std::string line;
        for (int i = 0; std::getline(in, line); i++)
            if (i >= 3)
                lines.push_back(line);
        return lines;
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> e;
        for (auto &l : log_lines())
            if (l.rfind("Error: ", 0) == 0)
                e.push_back(l.substr(7));
        return e;
    }

    // Adds an element at the insertion cursor: a text value (padded to even length with pad), or
    // for a sequence no value and undefined length.
    void add(uint16_t g, uint16_t e, std::string value = "", char pad = ' ')
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        DOU_defXVRTypeByTags(&app, g, e, &el.XVRType);
        if (value.size() % 2 != 0)
            value += pad;
        if (el.XVRType == EVR_SQ) {
            el.ValueLength = DO_UNDEFINED_LENGTH;
        } else {
            el.ValueLength = static_cast<T_VR_UL>(value.size());
            el.PValueField = value.empty() ? nullptr : reinterpret_cast<uint8_t *>(value.data());
        }
        ASSERT_EQ(DO_addElement(&app, obj(), &el), 0) << hex8((static_cast<uint32_t>(g) << 16) | e);
    }
    void item() { add_Item(&app, obj(), DO_UNDEFINED_LENGTH); }
    void end_item() { add_Item_Delimitation_Item(&app, obj()); }
    void end_seq() { add_Sequence_Delimitation_Item(&app, obj()); }
    void sop_class(const std::string &uid, char pad = '\0') { add(0x0008, 0x0016, uid, pad); }

    ABTableRow *module(const char *id)
    {
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next)
            if (std::strcmp(m->elem.CTableID, id) == 0)
                return m;
        return nullptr;
    }
    static CTableRow *row(CTableRow *first, uint32_t tag)
    {
        for (CTableRow *r = first; r != nullptr; r = r->next)
            if (r->elem.AttrTag == tag)
                return r;
        return nullptr;
    }
    CTableRow *row(const char *module_id, uint32_t tag)
    {
        ABTableRow *m = module(module_id);
        return m != nullptr ? row(m->first, tag) : nullptr;
    }
    DicomObjectElement *top(uint32_t tag)
    {
        for (DicomObjectElement *e = obj()->root->first; e != nullptr; e = e->next)
            if (tag_of(e->elem) == tag)
                return e;
        return nullptr;
    }
    static int count(const CTableRow *first)
    {
        int n = 0;
        for (; first != nullptr; first = first->next)
            n++;
        return n;
    }

    // Checks the structure of the tree: links, parents and Cparent at every level.
    void check_links()
    {
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next) {
            EXPECT_EQ(m->parent, obj()->AB);
            check_rows(m->first, m->last, m, 0);
        }
    }
    void check_rows(CTableRow *first, CTableRow *last, void *parent, int16_t cparent)
    {
        CTableRow *prev = nullptr;
        for (CTableRow *r = first; r != nullptr; prev = r, r = r->next) {
            EXPECT_EQ(r->prev, prev);
            EXPECT_EQ(r->parent, parent) << hex8(r->elem.AttrTag);
            EXPECT_EQ(r->Cparent, cparent) << hex8(r->elem.AttrTag);
            ASSERT_NE(r->elem.AttrName, nullptr);
            ASSERT_NE(r->elem.Description, nullptr);
            check_rows(r->first, r->last, r, 1);
        }
        EXPECT_EQ(last, prev);
    }
};

// ---- Building the tree ----

TEST_F(DefTables, BuildsModulesAttributesAndItemRowsInFileOrder)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ABTable *t = obj()->AB;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->TableID, "T.1");
    EXPECT_STREQ(t->TableName, "Test Image IOD");  // the first of the two T.1 records names the table

    struct ModuleRow {
        const char *id, *name, *usage, *explanation;
        int rows;
    };
    const ModuleRow expected[] = {
        {"C.7.1.1", "Patient", "M", "", 5},  // four primary rows and the one of the secondary file
        {"C.8.4.10", "NM Isotope", "M", "", 2},
        {"C.9.2", "Overlay Plane", "U", "", 5},
        {"C.9.3", "Multi-frame Overlay", "C", "Required if the overlay has frames", 1},
        {"C.10.2", "Curve", "U", "", 3},
        {"C.9.9", "Module without attributes", "U", "", 0},
        {"C.12.1", "SOP Common Module", "M", "name from the module file", 2},
        {"P.R.I.V.A.T.E", "Private Data", "U", "", 0},
    };
    ABTableRow *m = t->first;
    for (const ModuleRow &e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->elem.CTableID, e.id);
        EXPECT_STREQ(m->elem.CTableName, e.name);
        EXPECT_STREQ(m->elem.Usage, e.usage);
        EXPECT_STREQ(m->elem.Explanation, e.explanation);
        EXPECT_EQ(count(m->first), e.rows);
        m = m->next;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(module("C.99.1"), nullptr);

    // Attribute rows in file order, secondary rows after the primary ones.
    std::vector<std::string> patient;
    for (CTableRow *r = module("C.7.1.1")->first; r != nullptr; r = r->next)
        patient.push_back(hex8(r->elem.AttrTag) + " " + r->elem.Type + " " + r->elem.AttrName);
    EXPECT_EQ(patient, (std::vector<std::string>{"00100010 2 Patient's Name", "00100020 2 Patient ID",
                                                 "00081120 3 Referenced Patient Sequence",
                                                 "00101002 3 Other Patient IDs Sequence",
                                                 "00101010 3 Patient's Age"}));
    for (CTableRow *r = module("C.7.1.1")->first; r != nullptr; r = r->next)
        EXPECT_EQ(r->elem.flags, 0u);

    // Item rows: one per sequence row with an item record, nested as the records say.
    CTableRow *ewis = row("C.8.4.10", 0x00540012);
    ASSERT_NE(ewis, nullptr);
    ASSERT_EQ(count(ewis->first), 1);
    CTableRow *ewitem = ewis->first;
    EXPECT_EQ(ewitem->elem.AttrTag, ABC_ITEM_TAG);
    EXPECT_STREQ(ewitem->elem.Type, "3");
    EXPECT_STREQ(ewitem->elem.AttrName, "Item");
    EXPECT_STREQ(ewitem->elem.Description, "");
    CTableRow *range = row(ewitem->first, 0x00540013);
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->first, nullptr);
    EXPECT_NE(row(range->first->first, 0x00540014), nullptr);
    EXPECT_NE(row(range->first->first, 0x00540015), nullptr);
    CTableRow *radio = row("C.8.4.10", 0x00540016);
    ASSERT_NE(radio->first, nullptr);
    EXPECT_NE(row(radio->first->first, 0x00180031), nullptr);
    EXPECT_EQ(row("C.7.1.1", 0x00101002)->first, nullptr);  // no item record
    check_links();
    EXPECT_TRUE(errors().empty());  // C.99.1, which no information object holds, is passed over
}

TEST_F(DefTables, OnlyPrimaryFilesGiveNoPrivateRowAndNoSecondaryRows)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 1), 0);
    EXPECT_STREQ(obj()->AB->last->elem.CTableID, "C.12.1");
    EXPECT_EQ(row("C.7.1.1", 0x00101010), nullptr);
    EXPECT_EQ(module("P.R.I.V.A.T.E"), nullptr);
}

TEST_F(DefTables, WithoutSecondaryFileNoPrivateRow)
{
    use_defs(kMini);
    g_files.erase("ab2_tab.def");
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->last->elem.CTableID, "C.12.1");
    EXPECT_NE(row("C.7.1.1", 0x00101010), nullptr);  // c2 is still read
}

TEST_F(DefTables, LogsTheLoadingOfModuleFilesOnly)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    std::vector<std::string> want = {
        "Info: Loading primary DICOM Object definition file " + g_files["ab_tab.def"],
        "Info: Loading secondary DICOM Object definition file " + g_files["ab2_tab.def"],
        "Info: Loading primary DICOM Module definition file " + g_files["c_tab.def"],
        "Info: Loading secondary DICOM Module definition file " + g_files["c2_tab.def"],
    };
    EXPECT_EQ(log_lines(), want);
}

TEST_F(DefTables, SopClassUidPaddingIsIgnored)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1", ' ');
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableID, "T.1");
}

TEST_F(DefTables, SecondInitReplacesTheTable)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ASSERT_EQ(InitUABCDef(&app, obj(), 1), 0);
    EXPECT_EQ(module("P.R.I.V.A.T.E"), nullptr);
    // A failing build leaves no table, not the earlier one.
    g_files.erase("uid_tab.def");
    EXPECT_EQ(InitUABCDef(&app, obj(), 0), -1);
    EXPECT_EQ(obj()->AB, nullptr);
    use_defs(kMini);
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    DoneABCDef(obj());
    EXPECT_EQ(obj()->AB, nullptr);
    DoneABCDef(obj());
    DoneABCDef(nullptr);
}

// ---- Failures: one file of the good set replaced (or removed), and what must follow ----

struct LoadCase {
    const char *name;
    const char *file;      // the file replaced; null: none
    const char *content;   // its new content; null: the file is removed
    const char *uid;       // the object's SOP Class UID; null: none
    std::string message;   // the one error logged; "": none
    friend std::ostream &operator<<(std::ostream &os, const LoadCase &c) { return os << c.name; }
};

const char kGoodUID[] = "1.2.3.4.1";
const std::string k65(65, '9');

class LoadFailure : public DefTables, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFailure, FailsWithItsMessageAndLeavesNoTable)
{
    const LoadCase &c = GetParam();
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    if (c.file != nullptr) {
        fs::remove(dir / c.file);
        if (c.content != nullptr)
            std::ofstream(dir / c.file, std::ios::binary) << c.content;
    }
    use_defs(dir);
    if (c.uid != nullptr)
        sop_class(c.uid);
    EXPECT_EQ(InitUABCDef(&app, obj(), 0), -1);
    EXPECT_EQ(obj()->AB, nullptr);
    std::vector<std::string> want;
    if (!c.message.empty())
        want.push_back(c.message);
    EXPECT_EQ(errors(), want);
}

const std::string kPatientOK = R"({"C.7.1.1", "Patient Module", {{0x00100010, "Patient's Name", "2", ""}, {0x00081120, "Referenced Patient Sequence", "3", ""}}})";
const std::string kSeq1 = R"({"C.7.1.1_1", "Referenced Patient Sequence", {{0x00081150, "Referenced SOP Class UID", "1", ""}}})";
const std::string kLongId = "C.7.1.1_3" + std::string(200, '_') + "1";
const std::string kAbHead = R"({"T.1", "Test Image IOD", {)";

// Strings with a lifetime of the test program for the case table.
const char *keep(const std::string &s)
{
    static std::list<std::string> texts;
    texts.push_back(s);
    return texts.back().c_str();
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailure,
    ::testing::Values(
        LoadCase{"NoSopClassUid", nullptr, nullptr, nullptr, "SOP Class UID (0008,0016) not defined."},
        LoadCase{"EmptySopClassUid", nullptr, nullptr, "", "SOP Class UID (0008,0016) not defined."},
        LoadCase{"UnknownSopClass", nullptr, nullptr, "1.2.3.4.77", ""},
        LoadCase{"SopClassLongerThanAnyUid", nullptr, nullptr, keep("1.2.3.4.1." + std::string(60, '1')), ""},
        LoadCase{"UidRecordWithoutCommaIsNotMatched", nullptr, nullptr, "1.2.3.4.9", ""},
        LoadCase{"UidFileMissing", "uid_tab.def", nullptr, kGoodUID, ""},
        LoadCase{"UidNoLeftBrace", "uid_tab.def", R"("T.1", "1.2.3.4.1", "x"},)", kGoodUID,
                 "'{' (left brace) expected."},
        LoadCase{"UidIdNotQuoted", "uid_tab.def", R"({T.1, "1.2.3.4.1", "x"},)", kGoodUID,
                 "character string between \"s (double quote) expected."},
        LoadCase{"UidNoComma", "uid_tab.def", R"({"T.1" "1.2.3.4.1", "x"},)", kGoodUID, "',' (comma) expected."},
        LoadCase{"UidNoRightBrace", "uid_tab.def", R"({"T.1", "1.2.3.4.1", "x",)", kGoodUID,
                 "'}' (right brace) expected."},
        LoadCase{"UidRecordsWithoutSeparator", "uid_tab.def", R"({"T.2", "1.2.3.4.2", "x"} {"T.1", "1.2.3.4.1", "x"},)",
                 kGoodUID, "',' (comma) expected."},
        LoadCase{"UidTableIdLongerThan16", "uid_tab.def", keep("{\"" + std::string(17, 'T') + "\", \"1.2.3.4.1\", \"x\"},"), kGoodUID,
                 "table id of at most 16 characters expected."},
        LoadCase{"UidLongerThan64", "uid_tab.def", keep("{\"T.1\", \"" + k65 + "\", \"x\"},"), kGoodUID,
                 "SOP Class UID of at most 64 characters expected."},
        LoadCase{"UidTruncatedInRecord", "uid_tab.def", R"({"T.1", "1.2.3.4.1")", kGoodUID, "',' (comma) expected."},
        LoadCase{"TableIdInNoInformationObject", nullptr, nullptr, "1.2.3.4.3", ""},
        LoadCase{"AbFileMissing", "ab_tab.def", nullptr, kGoodUID, ""},
        LoadCase{"AbEndOfFileInModuleList", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", 'M', ""},)"),
                 kGoodUID, "unexpected end of file."},
        LoadCase{"AbEndOfFileInModuleEntry", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient")"), kGoodUID,
                 "unexpected end of file."},
        LoadCase{"AbUsageWithoutApostrophes", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", M, ""}}})"),
                 kGoodUID, "''' (apostrophe) expected."},
        LoadCase{"AbUsageNotClosed", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", 'MM', ""}}})"),
                 kGoodUID, "''' (apostrophe) expected."},
        LoadCase{"AbUsageBlank", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", ' ', ""}}})"), kGoodUID,
                 "character value expected."},
        LoadCase{"AbUsageEmpty", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", '', ""}}})"), kGoodUID,
                 "character value expected."},
        LoadCase{"AbEntriesWithoutComma", "ab_tab.def",
                 keep(kAbHead + R"({"C.7.1.1", "Patient", 'M', ""} {"C.12.1", "SOP", 'M', ""}}})"), kGoodUID,
                 "'}' (right brace) expected."},
        LoadCase{"AbRecordNotClosed", "ab_tab.def", keep(kAbHead + R"({"C.7.1.1", "Patient", 'M', ""}} {)"),
                 kGoodUID, "'}' (right brace) expected."},
        LoadCase{"AbModuleListNotOpened", "ab_tab.def", R"({"T.1", "Test Image IOD", "C.7.1.1"})", kGoodUID,
                 "'{' (left brace) expected."},
        LoadCase{"AbErrorAfterTheMatchingRecord", "ab_tab.def",
                 keep(kAbHead + R"({"C.7.1.1", "Patient", 'M', ""}}} {"T.2" "x", {}})"), kGoodUID,
                 "',' (comma) expected."},
        LoadCase{"Ab2FormatError", "ab2_tab.def", R"({"T.1", "x", {{"C.1", "y", 'U' ""}}})", kGoodUID,
                 "',' (comma) expected."},
        LoadCase{"CFileMissing", "c_tab.def", nullptr, kGoodUID, ""},
        LoadCase{"CTagWithoutPrefix", "c_tab.def", R"({"C.7.1.1", "Patient Module", {{00100010, "Patient's Name", "2", ""}}})",
                 kGoodUID, "hexadecimal value with 0x prefix expected."},
        LoadCase{"CTagUpperCasePrefix", "c_tab.def", R"({"C.7.1.1", "Patient Module", {{0X00100010, "Patient's Name", "2", ""}}})",
                 kGoodUID, "hexadecimal value with 0x prefix expected."},
        LoadCase{"CTypeLongerThan2", "c_tab.def", R"({"C.7.1.1", "Patient Module", {{0x00100010, "Patient's Name", "1CC", ""}}})",
                 kGoodUID, "Type of at most 2 characters expected."},
        LoadCase{"CEndOfFileInAttributeList", "c_tab.def", R"({"C.7.1.1", "Patient Module", {{0x00100010, "Patient's Name", "2", ""},)",
                 kGoodUID, "unexpected end of file."},
        LoadCase{"CIndexBeyondTheSequences", "c_tab.def",
                 keep(kPatientOK + R"({"C.7.1.1_2", "x", {{0x00081150, "Referenced SOP Class UID", "1", ""}}})"), kGoodUID,
                 "less SQ Attribute than referenced in C.7.1.1_2."},
        LoadCase{"CLongModuleIdIsCutInTheMessage", "c_tab.def",
                 keep(kPatientOK + "{\"" + kLongId + "\", \"x\", {}}"), kGoodUID,
                 keep(("less SQ Attribute than referenced in " + kLongId).substr(0, 127) + ".")},
        LoadCase{"CIndexZero", "c_tab.def", keep(kPatientOK + R"({"C.7.1.1_0", "x", {}})"), kGoodUID,
                 "SQ Attribute index of 1 or more expected."},
        LoadCase{"CIndexNegative", "c_tab.def", keep(kPatientOK + R"({"C.7.1.1_-1", "x", {}})"), kGoodUID,
                 "short integer value expected (SQ Attribute index)."},
        LoadCase{"CIndexNotANumber", "c_tab.def", keep(kPatientOK + R"({"C.7.1.1_x", "x", {}})"), kGoodUID,
                 "short integer value expected (SQ Attribute index)."},
        LoadCase{"CIndexBeyond16Bits", "c_tab.def", keep(kPatientOK + R"({"C.7.1.1_40000", "x", {}})"), kGoodUID,
                 "short integer value expected (SQ Attribute index)."},
        LoadCase{"CIndexSeparatorMissing", "c_tab.def", keep(kPatientOK + kSeq1 + R"({"C.7.1.1_1x", "x", {}})"),
                 kGoodUID, "'_' (underscore) expected (SQ Attribute index separator)."},
        LoadCase{"CSequencePathInEmptyModule", "c_tab.def", R"({"C.9.9_1", "x", {}})", kGoodUID, "empty SQ Element."},
        LoadCase{"CSequencePathIntoEmptyItem", "c_tab.def", keep(kPatientOK + R"({"C.7.1.1_1_1", "x", {}})"),
                 kGoodUID, "empty SQ Element."},
        LoadCase{"C2TypeOtherThan3", "c2_tab.def", R"({"C.7.1.1", "Patient Module", {{0x00101010, "Patient's Age", "1", ""}}})",
                 kGoodUID, "only Type 3 attributes are allowed in secondary definition file."},
        LoadCase{"C2FormatError", "c2_tab.def", R"({"C.7.1.1", "Patient Module", {{0x00101010, "Patient's Age", "3", ""}})",
                 kGoodUID, "'}' (right brace) expected."}),
    [](const ::testing::TestParamInfo<LoadCase> &i) { return std::string(i.param.name); });

TEST_F(DefTables, SecondaryModuleFileOfAbsentModuleMayHoldAnyType)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    std::ofstream(dir / "c2_tab.def") << R"({"C.77.7", "x", {{0x00101020, "Patient's Size", "1", ""}}}
{"C.7.1.1", "Patient Module", {{0x00101010, "Patient's Age", "3", ""}}})";
    use_defs(dir);
    sop_class(kGoodUID);
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_NE(row("C.7.1.1", 0x00101010), nullptr);
    EXPECT_TRUE(errors().empty());
}

TEST_F(DefTables, SecondaryUidFileIsSearchedAfterThePrimary)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    std::ofstream(dir / "uid2_tab.def") << R"({"T.1", "1.2.3.4.55", "Second name of T.1"},)";
    use_defs(dir);
    sop_class("1.2.3.4.55");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableID, "T.1");
    EXPECT_EQ(InitUABCDef(&app, obj(), 1), -1);  // the secondary file is not read
}

TEST_F(DefTables, IdsAndUidsMayFillTheirFields)
{
    std::string id(ABC_TABLEID_CHARS, 'T');
    std::string uid = "1." + std::string(ABC_UID_CHARS - 2, '2');
    std::ofstream(dir / "uid_tab.def") << "{\"" << id << "\", \"" << uid << "\", \"\"},";
    g_files["uid_tab.def"] = (dir / "uid_tab.def").string();
    char tableid[ABC_TABLEID_CHARS + 1];
    EXPECT_EQ(InitUIDDef(&app, uid.c_str(), 0, tableid), 0);
    EXPECT_EQ(std::string(tableid), id);
    EXPECT_TRUE(errors().empty());
}

TEST_F(DefTables, StepsCheckTheirArguments)
{
    char tableid[ABC_TABLEID_CHARS + 1] = "x";
    use_defs(kMini);
    EXPECT_EQ(InitUIDDef(&app, "1.2.3.4.2", 0, tableid), 0);
    EXPECT_STREQ(tableid, "T.2");
    EXPECT_EQ(InitUIDDef(&app, "1.2.3.4.77", 0, tableid), -1);
    EXPECT_STREQ(tableid, "");
    EXPECT_EQ(InitCDef(&app, obj(), 0), -1);  // no table yet
    EXPECT_EQ(InitABDef(&app, obj(), 0, "T.2"), 0);
    EXPECT_EQ(InitCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableName, "Other IOD");
    EXPECT_EQ(InitUABCDef(nullptr, obj(), 0), -1);
    EXPECT_EQ(InitUABCDef(&app, nullptr, 0), -1);
    EXPECT_EQ(BindABCDef(&app, nullptr), 0);
}

// ---- Binding ----

TEST_F(DefTables, BindsListedPrivateAndLeavesGroupLengthsAlone)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x0000, std::string("\x08\0\0\0", 4));
    add(0x0009, 0x0010, "MAKER");
    add(0x0009, 0x1001, "private value");
    add(0x0010, 0x0010, "Doe^John");
    add(0x0002, 0x0013, "META");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);

    CTableRow *name = row("C.7.1.1", 0x00100010);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value, top(0x00100010));
    EXPECT_EQ(row("C.12.1", 0x00080016)->value, top(0x00080016));
    EXPECT_EQ(row("C.7.1.1", 0x00100020)->value, nullptr);

    ABTableRow *priv = module("P.R.I.V.A.T.E");
    ASSERT_NE(priv, nullptr);
    std::vector<std::string> rows;
    for (CTableRow *r = priv->first; r != nullptr; r = r->next) {
        rows.push_back(hex8(r->elem.AttrTag) + " " + r->elem.Type + " " + r->elem.AttrName);
        EXPECT_EQ(r->elem.flags & 1u, 1u);
        EXPECT_EQ(r->value, top(r->elem.AttrTag));
        EXPECT_EQ(r->Cparent, 0);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"00090010 3 Private Data Creator", "00091001 3 "}));

    struct Mark {
        uint32_t tag;
        bool bound;
    };
    for (Mark m : {Mark{0x00080016, true}, Mark{0x00090000, false}, Mark{0x00090010, true}, Mark{0x00091001, true},
                   Mark{0x00100010, true}, Mark{0x00020013, false}}) {
        SCOPED_TRACE(hex8(m.tag));
        EXPECT_EQ((top(m.tag)->elem.flags & 1u) != 0, m.bound);
    }
    check_links();
}

TEST_F(DefTables, RebindingWithoutChangeReusesTheRowsItMade)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x0010, "MAKER");
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ABTableRow *priv = module("P.R.I.V.A.T.E");
    ASSERT_EQ(count(priv->first), 2);
    CTableRow *first = priv->first;
    ASSERT_EQ(RebindABCDef(&app, obj()), 0);
    ASSERT_EQ(count(priv->first), 2);
    EXPECT_EQ(priv->first, first);
    EXPECT_EQ(first->value, top(0x00090010));
    EXPECT_EQ(first->elem.flags & 1u, 0u);  // from now on it counts as a definition row
    EXPECT_EQ(top(0x00091001)->elem.flags & 1u, 1u);
}

// Repeating groups: which rows the binding makes in the curve and overlay modules.
struct GroupCase {
    const char *name;
    std::vector<uint32_t> elements;            // besides the SOP Class UID
    const char *module;
    std::vector<std::string> rows;             // the module's rows afterwards: tag and '*' when bound
    friend std::ostream &operator<<(std::ostream &os, const GroupCase &c) { return os << c.name; }
};

class RepeatingGroups : public DefTables, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(RepeatingGroups, RowsFollowTheGroupsPresent)
{
    const GroupCase &c = GetParam();
    use_defs(kMini);
    sop_class(kGoodUID);
    for (uint32_t t : c.elements)
        add(static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t), "12");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    std::vector<std::string> rows;
    for (CTableRow *r = module(c.module)->first; r != nullptr; r = r->next) {
        rows.push_back(hex8(r->elem.AttrTag) + (r->value != nullptr ? "*" : ""));
        if (r->value != nullptr) {
            EXPECT_EQ(tag_of(r->value->elem), r->elem.AttrTag);
        }
    }
    EXPECT_EQ(rows, c.rows);
    for (uint32_t t : c.elements)
        EXPECT_EQ(top(t)->elem.flags & 1u, 1u) << hex8(t);
    EXPECT_EQ(module("P.R.I.V.A.T.E")->first, nullptr);
    // A second binding of the same object finds the same rows.
    ASSERT_EQ(BindABCDef(&app, obj()), 0);
    std::vector<std::string> again;
    for (CTableRow *r = module(c.module)->first; r != nullptr; r = r->next)
        again.push_back(hex8(r->elem.AttrTag) + (r->value != nullptr ? "*" : ""));
    EXPECT_EQ(again, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Binding, RepeatingGroups,
    ::testing::Values(
        GroupCase{"TwoOverlaysCopyTheTemplate", {0x60003000, 0x60023000}, "C.9.2",
                  {"60000010", "60000011", "60000040", "60000050", "60003000*", "60020010", "60020011", "60020040",
                   "60020050", "60023000*"}},
        GroupCase{"OneOverlayRelabelsTheTemplate", {0x60020010, 0x60023000}, "C.9.2",
                  {"60020010*", "60020011", "60020040", "60020050", "60023000*"}},
        GroupCase{"FramesInOverlayGoToMultiFrameOverlay", {0x60020010, 0x60020015}, "C.9.3", {"60020015*"}},
        GroupCase{"OverlayRowsStayInOverlayPlane", {0x60020010, 0x60020015}, "C.9.2",
                  {"60020010*", "60020011", "60020040", "60020050", "60023000"}},
        GroupCase{"CurveGroup", {0x50020005, 0x50023000}, "C.10.2", {"50020005*", "50020010", "50023000*"}},
        GroupCase{"ThreeOverlays", {0x60000010, 0x60020010, 0x60040010}, "C.9.2",
                  {"60000010*", "60000011", "60000040", "60000050", "60003000", "60020010*", "60020011", "60020040",
                   "60020050", "60023000", "60040010*", "60040011", "60040040", "60040050", "60043000"}}),
    [](const ::testing::TestParamInfo<GroupCase> &i) { return std::string(i.param.name); });

TEST_F(DefTables, OddAndOutOfRangeGroupsAreNotRepeatingGroups)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x5001, 0x3000, "12");
    add(0x6020, 0x3000, "12");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_EQ(count(module("C.10.2")->first), 3);
    EXPECT_EQ(row("C.9.2", 0x60003000)->value, nullptr);
    EXPECT_NE(row("P.R.I.V.A.T.E", 0x50013000), nullptr);
    EXPECT_NE(row("P.R.I.V.A.T.E", 0x60203000), nullptr);
}

// A sequence of three items in the Energy Window Information Sequence, each with a name, a range
// sequence of one item and, in the second item, an element that no definition lists.
class SequenceBinding : public DefTables {
protected:
    void build()
    {
        use_defs(kMini);
        sop_class(kGoodUID);
        add(0x0054, 0x0012);
        for (int i = 1; i <= 3; i++) {
            item();
            add(0x0054, 0x0013);
            item();
            add(0x0054, 0x0014, std::to_string(100 * i));
            end_item();
            end_seq();
            add(0x0054, 0x0018, "WINDOW" + std::to_string(i));
            if (i == 2)
                add(0x0054, 0x0020, "1");
            end_item();
        }
        end_seq();
        ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    }
    CTableRow *sq() { return row("C.8.4.10", 0x00540012); }
    // The items of the sequence element, in order.
    std::vector<DicomObjectElement *> items()
    {
        std::vector<DicomObjectElement *> v;
        for (DicomObjectElement *i = top(0x00540012)->first; i != nullptr; i = i->next)
            if (tag_of(i->elem) == ABC_ITEM_TAG)
                v.push_back(i);
        return v;
    }
    // Every item row is bound to its own item, and its rows to that item's elements.
    void check_items()
    {
        std::vector<DicomObjectElement *> its = items();
        ASSERT_EQ(count(sq()->first), static_cast<int>(its.size()));
        CTableRow *ir = sq()->first;
        for (DicomObjectElement *it : its) {
            EXPECT_EQ(ir->value, it);
            EXPECT_EQ(it->elem.flags & 1u, 1u);
            CTableRow *name = row(ir->first, 0x00540018);
            ASSERT_NE(name, nullptr);
            ASSERT_NE(name->value, nullptr);
            EXPECT_EQ(name->value->parent, it);
            CTableRow *range = row(ir->first, 0x00540013);
            ASSERT_NE(range, nullptr);
            ASSERT_NE(range->value, nullptr);
            ASSERT_EQ(count(range->first), 1);
            CTableRow *lower = row(range->first->first, 0x00540014);
            ASSERT_NE(lower, nullptr);
            ASSERT_NE(lower->value, nullptr);
            EXPECT_EQ(lower->value->parent, range->value->first);
            EXPECT_EQ(lower->value->elem.flags & 1u, 1u);
            ir = ir->next;
        }
        check_links();
    }
};

TEST_F(SequenceBinding, EachItemGetsItsOwnItemRow)
{
    build();
    check_items();
    // The unlisted element of the second item got a Type 3 row of its own there.
    CTableRow *second = sq()->first->next;
    CTableRow *extra = row(second->first, 0x00540020);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->elem.flags & 1u, 1u);
    EXPECT_STREQ(extra->elem.Type, "3");
    EXPECT_EQ(extra->Cparent, 1);
    EXPECT_EQ(row(sq()->first->first, 0x00540020), nullptr);
    EXPECT_EQ(module("P.R.I.V.A.T.E")->first, nullptr);
    // The definition's own item row is the first; the copies repeat its rows.
    EXPECT_EQ(count(sq()->first->next->next->first), 2);
}

TEST_F(SequenceBinding, DeletingAnItemAndRebindingLeavesTwoItemRows)
{
    build();
    ASSERT_EQ(count(sq()->first), 3);
    CTableRow *second = sq()->first->next;
    DicomObjectElement *deleted = second->value;
    ASSERT_EQ(DEF_delete(&app, obj(), second), 0);
    EXPECT_EQ(items().size(), 2u);
    EXPECT_NE(items()[1], deleted);
    check_items();
    // A row the first binding made in the deleted item's copy is gone with it.
    for (CTableRow *ir = sq()->first; ir != nullptr; ir = ir->next)
        EXPECT_EQ(row(ir->first, 0x00540020), nullptr);
}

TEST_F(SequenceBinding, NewItemBySearchGetsAnItemRow)
{
    build();
    CTableRow *seqrow = sq();
    ASSERT_EQ(DEF_search(&app, obj(), seqrow, 0x0054, 0x0012, -1), 0);
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(obj()->DE_current, items()[3]);  // the binding leaves the cursor on the new item
    ASSERT_EQ(count(seqrow->first), 4);
    EXPECT_EQ(seqrow->last->value, items()[3]);
    EXPECT_EQ(seqrow->last->first->value, nullptr);
}

TEST_F(SequenceBinding, ElementAddedAtAnItemRowIsBound)
{
    build();
    CTableRow *third = sq()->first->next->next;
    DicomElement el{};
    el.Tag1 = 0x0054;
    el.Tag2 = 0x0018;
    std::string v = "NEWNAME ";
    el.PValueField = reinterpret_cast<uint8_t *>(v.data());
    el.ValueLength = static_cast<T_VR_UL>(v.size());
    DOU_defXVRTypeByTags(&app, el.Tag1, el.Tag2, &el.XVRType);
    ASSERT_EQ(DEF_add(&app, obj(), third, &el), 0);
    // Re-binding rebuilds the copied item rows: the third is found again.
    third = sq()->first->next->next;
    CTableRow *name = row(third->first, 0x00540018);
    ASSERT_NE(name->value, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name->value->elem.PValueField), name->value->elem.ValueLength), v);
    check_items();
}

TEST_F(SequenceBinding, EditingFailuresAreReported)
{
    build();
    EXPECT_EQ(DEF_search(&app, obj(), nullptr, 0x0054, 0x0012, 0), 0);
    EXPECT_EQ(obj()->DE_current, top(0x00540012));
    EXPECT_EQ(DEF_search(&app, obj(), nullptr, 0x0054, 0x0099, 0), -1);
    EXPECT_EQ(DEF_search(&app, obj(), sq(), 0x0054, 0x0012, 9), -1);
    EXPECT_EQ(DEF_delete(&app, obj(), nullptr), 0);
    EXPECT_EQ(DEF_delete(&app, obj(), row("C.7.1.1", 0x00100010)), 0);  // unbound: nothing to delete
    EXPECT_EQ(DEF_add(&app, obj(), nullptr, nullptr), -1);
    EXPECT_EQ(items().size(), 3u);
    check_items();
}

TEST_F(SequenceBinding, DeletingASequenceUnbindsItsRows)
{
    build();
    ASSERT_EQ(DEF_delete(&app, obj(), sq()), 0);
    EXPECT_EQ(top(0x00540012), nullptr);
    EXPECT_EQ(sq()->value, nullptr);
    ASSERT_EQ(count(sq()->first), 1);
    EXPECT_EQ(sq()->first->value, nullptr);
    for (CTableRow *r = sq()->first->first; r != nullptr; r = r->next)
        EXPECT_EQ(r->value, nullptr);
}

TEST_F(DefTables, SequencesWithoutItemRecordsGetAnItemRow)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0010, 0x1002);  // listed, no item record
    item();
    add(0x0010, 0x0020, "ID1");
    end_item();
    item();
    end_item();
    end_seq();
    add(0x0040, 0x0275);  // listed nowhere
    item();
    add(0x0040, 0x1001, "REQ");
    end_item();
    end_seq();
    add(0x0054, 0x0016);  // empty sequence
    end_seq();
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);

    CTableRow *ids = row("C.7.1.1", 0x00101002);
    ASSERT_EQ(count(ids->first), 2);
    EXPECT_STREQ(ids->first->elem.Type, "3");
    EXPECT_EQ(ids->first->elem.AttrTag, ABC_ITEM_TAG);
    CTableRow *id = row(ids->first->first, 0x00100020);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->elem.flags & 1u, 1u);
    EXPECT_EQ(ids->first->next->first, nullptr);

    CTableRow *req = row("P.R.I.V.A.T.E", 0x00400275);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(count(req->first), 1);
    EXPECT_EQ(req->first->value, top(0x00400275)->first);
    CTableRow *reqid = row(req->first->first, 0x00401001);
    ASSERT_NE(reqid, nullptr);
    EXPECT_EQ(reqid->value, top(0x00400275)->first->first);

    CTableRow *radio = row("C.8.4.10", 0x00540016);
    EXPECT_EQ(radio->value, top(0x00540016));
    ASSERT_EQ(count(radio->first), 1);
    EXPECT_EQ(radio->first->value, nullptr);
    check_links();
}

TEST_F(DefTables, TableWithoutModulesLeavesElementsUnbound)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    std::ofstream(dir / "ab_tab.def") << R"({"T.1", "Empty IOD", {}})";
    use_defs(dir);
    g_files.erase("ab2_tab.def");
    sop_class(kGoodUID);
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_EQ(obj()->AB->first, nullptr);
    EXPECT_EQ(top(0x00091001)->elem.flags & 1u, 0u);
}

TEST_F(DefTables, ClosingTheObjectReleasesTheTable)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ASSERT_NE(obj()->AB, nullptr);
    // The leak checker of the sanitizer build proves the release.
    EXPECT_EQ(DO_closeObject(&io), 0);
    EXPECT_EQ(io.O, nullptr);
}

// ---- The installed definition files ----

class InstalledDefinitions : public DefTables {
protected:
    void SetUp() override
    {
        DefTables::SetUp();
        for (const char *n : {"uid_tab.def", "ab_tab.def", "c_tab.def"})
            if (!fs::exists(kDefs / n))
                GTEST_SKIP() << n << " is not installed";
        use_defs(kDefs);
    }
    std::vector<std::string> modules()
    {
        std::vector<std::string> v;
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next)
            v.push_back(std::string(m->elem.CTableID) + " " + m->elem.Usage);
        return v;
    }
};

TEST_F(InstalledDefinitions, NuclearMedicineImageFollowsPS33TableA51)
{
    sop_class("1.2.840.10008.5.1.4.1.1.20");
    add(0x0009, 0x1001, "private value");
    add(0x0054, 0x0012);
    item();
    add(0x0054, 0x0013);
    item();
    add(0x0054, 0x0014, "100");
    end_item();
    end_seq();
    end_item();
    end_seq();
    add(0x6000, 0x3000, "12");
    add(0x6002, 0x3000, "12");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    // PS3.3 A.5-1: modules in the table's order with their usage
    std::vector<std::string> want = {
        "C.7.1.1 M",  "C.7.1.3 U",  "C.7.2.1 M",  "C.7.2.2 U",  "C.7.2.3 U",  "C.7.3.1 M",  "C.7.3.2 U",
        "C.8.4.6 M",  "C.7.4.1 U",  "C.7.5.1 M",  "C.7.6.1 M",  "C.7.6.3 M",  "C.7.6.14 U", "C.7.6.12 U",
        "C.8.4.7 M",  "C.7.6.6 M",  "C.8.4.8 M",  "C.8.4.9 M",  "C.8.4.10 M", "C.8.4.11 M", "C.8.4.12 C",
        "C.8.4.13 C", "C.8.4.14 C", "C.8.4.15 C", "C.9.2 U",    "C.9.3 U",    "C.11.2 U",   "C.12.1 M"};
    bool secondary = fs::exists(kDefs / "ab2_tab.def");
    if (secondary)
        want.push_back("P.R.I.V.A.T.E U");
    EXPECT_EQ(modules(), want);
    EXPECT_STREQ(row("C.8.4.9", 0x00080008)->elem.Type, "1");      // Image Type
    EXPECT_STREQ(row("C.12.1", 0x00080016)->elem.Type, "1");       // SOP Class UID
    EXPECT_EQ(row("C.12.1", 0x00080016)->value, top(0x00080016));
    CTableRow *ewis = row("C.8.4.10", 0x00540012);
    ASSERT_NE(ewis, nullptr);
    EXPECT_STREQ(ewis->elem.Type, "2");
    ASSERT_NE(ewis->first, nullptr);
    EXPECT_EQ(ewis->first->value, top(0x00540012)->first);
    CTableRow *range = row(ewis->first->first, 0x00540013);
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->first, nullptr);
    CTableRow *lower = row(range->first->first, 0x00540014);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower->value, nullptr);
    if (secondary) {
        EXPECT_NE(row("P.R.I.V.A.T.E", 0x00091001), nullptr);
    }
    ASSERT_NE(row("C.9.2", 0x60003000), nullptr);
    EXPECT_EQ(row("C.9.2", 0x60003000)->value, top(0x60003000));
    ASSERT_NE(row("C.9.2", 0x60023000), nullptr);
    EXPECT_EQ(row("C.9.2", 0x60023000)->value, top(0x60023000));
    EXPECT_TRUE(errors().empty());
    check_links();
}

TEST_F(InstalledDefinitions, SecondaryCaptureImageFollowsPS33TableA81)
{
    sop_class("1.2.840.10008.5.1.4.1.1.7");
    add(0x0008, 0x0064, "WSD");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    // PS3.3 A.8-1
    std::vector<std::string> want = {"C.7.1.1 M", "C.7.1.3 U", "C.7.2.1 M",  "C.7.2.2 U", "C.7.2.3 U", "C.7.3.1 M",
                                     "C.7.3.2 U", "C.7.5.1 U", "C.8.6.1 M",  "C.7.6.1 M", "C.7.6.3 M", "C.7.6.12 U",
                                     "C.8.6.2 M", "C.9.2 U",   "C.11.1 U",   "C.11.2 U",  "C.12.1 M"};
    if (fs::exists(kDefs / "ab2_tab.def"))
        want.push_back("P.R.I.V.A.T.E U");
    EXPECT_EQ(modules(), want);
    CTableRow *conv = row("C.8.6.1", 0x00080064);  // Conversion Type
    ASSERT_NE(conv, nullptr);
    EXPECT_STREQ(conv->elem.Type, "1");
    EXPECT_EQ(conv->value, top(0x00080064));
    EXPECT_TRUE(errors().empty());
}

}  // namespace
