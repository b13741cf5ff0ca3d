// Definition tree of an object: loading the SOP-class, information-object and module files, format
// errors, the tree built for the installed definition files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/deftables.h"

namespace {

// The tests build the definition tree of an object and compare it with small or installed
// definition files. A test names the files with use_defs, which fills the map g_files, gives the
// object its SOP Class UID and calls InitUABCDef. That call turns the UID into a table id,
// collects the modules of that table and then reads their attribute rows. On success the tree
// hangs from obj()->AB, with modules on top, attribute rows below them and item rows below
// sequences; on failure AB is null. One late test runs the steps singly, which shows the order
// they need.
class DefTab : public DefTables {};

// ---- Building the tree ----

TEST_F(DefTab, BuildsModulesAttributesAndItemRowsInFileOrder)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    // The last argument 0 lets the secondary files be read as well; 1 restricts the build to the
    // primary ones. ASSERT is used because the lines below follow the pointers of the finished
    // tree.
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ABTable *t = obj()->AB;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->TableID, "T.1");
    EXPECT_STREQ(t->TableName, "Test Image IOD");  // the first of the two T.1 records names the table

    // The number of rows covers the top level of a module only. C.8.4.10 has 2, the sequences
    // (0054,0012) and (0054,0016), though more rows hang below the items of both.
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
    // The list and the expected array are walked in step. A list that is too short stops at the
    // ASSERT inside the loop, and one that is too long leaves m non-null after it.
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
    // Each row becomes one text such as "00100010 2 Patient's Name", so a single comparison covers
    // order, number, tag, type and name. The Patient's Age row comes last because it stems from
    // the secondary module file.
    for (CTableRow *r = module("C.7.1.1")->first; r != nullptr; r = r->next)
        patient.push_back(hex8(r->elem.AttrTag) + " " + r->elem.Type + " " + r->elem.AttrName);
    EXPECT_EQ(patient, (std::vector<std::string>{"00100010 2 Patient's Name", "00100020 2 Patient ID",
                                                 "00081120 3 Referenced Patient Sequence",
                                                 "00101002 3 Other Patient IDs Sequence",
                                                 "00101010 3 Patient's Age"}));
    // The test gave the object nothing but its SOP Class UID, and no row of this module comes out
    // with a flag set.
    for (CTableRow *r = module("C.7.1.1")->first; r != nullptr; r = r->next)
        EXPECT_EQ(r->elem.flags, 0u);

    // Item rows: one per sequence row with an item record, nested as the records say.
    CTableRow *ewis = row("C.8.4.10", 0x00540012);
    ASSERT_NE(ewis, nullptr);
    ASSERT_EQ(count(ewis->first), 1);
    CTableRow *ewitem = ewis->first;
    // The item row has no line of its own in an attribute list. It gets a fixed tag, type, name
    // and an empty description, and serves as the parent of the rows of the item record.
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
    // A sequence row without an item record keeps a null first, so code that goes down the tree
    // has to test first before it follows it.
    EXPECT_EQ(row("C.7.1.1", 0x00101002)->first, nullptr);  // no item record
    check_links();
    EXPECT_TRUE(errors().empty());  // C.99.1, which no information object holds, is passed over
}

TEST_F(DefTab, OnlyPrimaryFilesGiveNoPrivateRowAndNoSecondaryRows)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 1), 0);
    // C.12.1 closes the list here because the private row is added only when the secondary object
    // file takes part in the build.
    EXPECT_STREQ(obj()->AB->last->elem.CTableID, "C.12.1");
    EXPECT_EQ(row("C.7.1.1", 0x00101010), nullptr);
    EXPECT_EQ(module("P.R.I.V.A.T.E"), nullptr);
}

TEST_F(DefTab, WithoutSecondaryFileNoPrivateRow)
{
    use_defs(kMini);
    // With its entry gone from the map the finder can't deliver the file. For a secondary file
    // that is no error: the build still returns 0 and merely leaves out what the file would have
    // added.
    g_files.erase("ab2_tab.def");
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->last->elem.CTableID, "C.12.1");
    EXPECT_NE(row("C.7.1.1", 0x00101010), nullptr);  // c2 is still read
}

TEST_F(DefTab, LogsTheLoadingOfModuleFilesOnly)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    // The whole log is compared, so the order counts and an additional line would fail. The UID
    // file is read first of all but leaves no line. The paths are those of g_files.
    std::vector<std::string> want = {
        "Info: Loading primary DICOM Object definition file " + g_files["ab_tab.def"],
        "Info: Loading secondary DICOM Object definition file " + g_files["ab2_tab.def"],
        "Info: Loading primary DICOM Module definition file " + g_files["c_tab.def"],
        "Info: Loading secondary DICOM Module definition file " + g_files["c2_tab.def"],
    };
    EXPECT_EQ(log_lines(), want);
}

TEST_F(DefTab, SopClassUidPaddingIsIgnored)
{
    use_defs(kMini);
    // The UID has 9 characters, and DICOM values have an even length, so a trailing pad character
    // is normal in real objects. The comparison with the UID file must not count it as part of the
    // UID.
    sop_class("1.2.3.4.1", ' ');
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableID, "T.1");
}

TEST_F(DefTab, SecondInitReplacesTheTable)
{
    use_defs(kMini);
    sop_class("1.2.3.4.1");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    // The second build starts on an object that already has a table. The first one had a private
    // row and this one reads primary files only, so a missing private row proves that the tree was
    // made anew and not extended.
    ASSERT_EQ(InitUABCDef(&app, obj(), 1), 0);
    EXPECT_EQ(module("P.R.I.V.A.T.E"), nullptr);
    // A failing build leaves no table, not the earlier one.
    g_files.erase("uid_tab.def");
    EXPECT_EQ(InitUABCDef(&app, obj(), 0), -1);
    EXPECT_EQ(obj()->AB, nullptr);
    // This puts the erased UID file back into the map, so that the next build can succeed and
    // DoneABCDef has a table to release.
    use_defs(kMini);
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    DoneABCDef(obj());
    EXPECT_EQ(obj()->AB, nullptr);
    // Releasing twice and releasing without an object must both be harmless. There is no result to
    // check; the test passes when the calls return.
    DoneABCDef(obj());
    DoneABCDef(nullptr);
}

// ---- Failures: one file of the good set replaced (or removed), and what must follow ----

struct LoadCase {
    // The four pointers of a case are not owned. Literals live long enough by themselves, while a
    // text put together at run time has to go through keep, or the pointer would outlive its
    // string.
    const char *name;
    const char *file;      // the file replaced; null: none
    const char *content;   // its new content; null: the file is removed
    const char *uid;       // the object's SOP Class UID; null: none
    std::string message;   // the one error logged; "": none
    // Google Test prints the parameter of a failing case through this operator, so the report
    // shows the case name instead of the raw bytes of the structure.
    friend std::ostream &operator<<(std::ostream &os, const LoadCase &c) { return os << c.name; }
};

// One character more than the 64 that a UID may have, for the case UidLongerThan64.
const std::string k65(65, '9');

class DefTabLoadFailure : public DefTab, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(DefTabLoadFailure, FailsWithItsMessageAndLeavesNoTable)
{
    const LoadCase &c = GetParam();
    // Each case starts from a full copy of the good set in its own directory, so the one changed
    // file is the only possible cause of the failure. Names that have no file in kMini are passed
    // over.
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    if (c.file != nullptr) {
        fs::remove(dir / c.file);
        // A null content leaves the file removed, while an empty string would leave an empty file.
        // The stream is a temporary and closes at the end of the statement, so the content is
        // complete before the build reads it.
        if (c.content != nullptr)
            std::ofstream(dir / c.file, std::ios::binary) << c.content;
    }
    use_defs(dir);
    // A null uid leaves the object without the element, while an empty one sets it with no value.
    // Two cases of the table show that both end in the same message.
    if (c.uid != nullptr)
        sop_class(c.uid);
    EXPECT_EQ(InitUABCDef(&app, obj(), 0), -1);
    EXPECT_EQ(obj()->AB, nullptr);
    // The list holds either no message or one, so a second error reported on the way out would
    // fail the comparison too.
    std::vector<std::string> want;
    if (!c.message.empty())
        want.push_back(c.message);
    EXPECT_EQ(errors(), want);
}

// The module has two attributes but just one sequence. An index in a record id counts sequences
// and not rows: C.7.1.1_1 means (0008,1120), the second row, and C.7.1.1_2 is already beyond the
// end.
const std::string kPatientOK = R"({"C.7.1.1", "Patient Module", {{0x00100010, "Patient's Name", "2", ""}, {0x00081120, "Referenced Patient Sequence", "3", ""}}})";
const std::string kSeq1 = R"({"C.7.1.1_1", "Referenced Patient Sequence", {{0x00081150, "Referenced SOP Class UID", "1", ""}}})";
// The id has 210 characters, and its index 3 is too high for the module. The text before the id in
// the message takes 37 characters, so the cut at 127 keeps the first 90 characters of the id, and
// the final dot follows.
const std::string kLongId = "C.7.1.1_3" + std::string(200, '_') + "1";
// This opens the record and its module list but closes neither. A case that ends in three braces
// closes the module entry, the list and the record, in that order; the cases on early file ends
// leave some of them open.
const std::string kAbHead = R"({"T.1", "Test Image IOD", {)";

// Strings with a lifetime of the test program for the case table.
const char *keep(const std::string &s)
{
    // A list never moves its elements when it grows, so pointers handed out earlier stay valid. In
    // a vector a short string could move together with its characters, and the old pointers would
    // dangle.
    static std::list<std::string> texts;
    texts.push_back(s);
    return texts.back().c_str();
}

// The cases follow the order in which the files are read. A well-formed file without a matching
// record gives -1 and no message, as for the UID of 70 characters, which must not match by its
// beginning. AbErrorAfterTheMatchingRecord shows that reading goes on behind a match, since a
// table may have several records. A sequence index has to fit a signed 16-bit integer: 40000 and
// -1 fail as numbers, while 0 is a number but fails the test for 1 or more.
INSTANTIATE_TEST_SUITE_P(
    Files, DefTabLoadFailure,
    ::testing::Values(
        LoadCase{"NoSopClassUid", nullptr, nullptr, nullptr, "SOP Class UID (0008,0016) not defined."},
        LoadCase{"EmptySopClassUid", nullptr, nullptr, "", "SOP Class UID (0008,0016) not defined."},
        LoadCase{"UnknownSopClass", nullptr, nullptr, "1.2.3.4.77", ""},
        LoadCase{"SopClassLongerThanAnyUid", nullptr, nullptr, keep("1.2.3.4.1." + std::string(60, '1')), ""},
        LoadCase{"UidRecordWithoutCommaIsNotMatched", nullptr, nullptr, "1.2.3.4.9", ""},
        LoadCase{"UidFileMissing", "uid_tab.def", nullptr, kGoodUID,
                 "The definition file \"uid_tab.def\" was not found by the finder of the application record."},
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
        LoadCase{"AbFileMissing", "ab_tab.def", nullptr, kGoodUID,
                 "The definition file \"ab_tab.def\" was not found by the finder of the application record."},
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
        LoadCase{"CFileMissing", "c_tab.def", nullptr, kGoodUID,
                 "The definition file \"c_tab.def\" was not found by the finder of the application record."},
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

TEST_F(DefTab, SecondaryModuleFileOfAbsentModuleMayHoldAnyType)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    // The record with Type 1 belongs to a module that the table does not hold, so it is skipped
    // before the rule on Type 3 applies. It stands first to show that the reader carries on to the
    // record of C.7.1.1 behind it.
    std::ofstream(dir / "c2_tab.def") << R"({"C.77.7", "x", {{0x00101020, "Patient's Size", "1", ""}}}
{"C.7.1.1", "Patient Module", {{0x00101010, "Patient's Age", "3", ""}}})";
    use_defs(dir);
    sop_class(kGoodUID);
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_NE(row("C.7.1.1", 0x00101010), nullptr);
    EXPECT_TRUE(errors().empty());
}

TEST_F(DefTab, SecondaryUidFileIsSearchedAfterThePrimary)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    // The UID stands in this file alone and leads to T.1, whose modules come from the object files
    // as usual. The build therefore works only if the search goes on after the primary file gave
    // no match.
    std::ofstream(dir / "uid2_tab.def") << R"({"T.1", "1.2.3.4.55", "Second name of T.1"},)";
    use_defs(dir);
    sop_class("1.2.3.4.55");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableID, "T.1");
    EXPECT_EQ(InitUABCDef(&app, obj(), 1), -1);  // the secondary file is not read
}

TEST_F(DefTab, IdsAndUidsMayFillTheirFields)
{
    // Both texts have exactly the permitted length, the counterpart to the failing cases with 17
    // and 65 characters. The UID is "1." and ABC_UID_CHARS - 2 further digits.
    std::string id(ABC_TABLEID_CHARS, 'T');
    std::string uid = "1." + std::string(ABC_UID_CHARS - 2, '2');
    std::ofstream(dir / "uid_tab.def") << "{\"" << id << "\", \"" << uid << "\", \"\"},";
    // One entry in the map is enough, because InitUIDDef is called alone and reads no module or
    // object files.
    g_files["uid_tab.def"] = (dir / "uid_tab.def").string();
    // The constant counts characters without the terminator, so a buffer for the table id needs
    // one more.
    char tableid[ABC_TABLEID_CHARS + 1];
    EXPECT_EQ(InitUIDDef(&app, uid.c_str(), 0, tableid), 0);
    EXPECT_EQ(std::string(tableid), id);
    EXPECT_TRUE(errors().empty());
}

TEST_F(DefTab, StepsCheckTheirArguments)
{
    char tableid[ABC_TABLEID_CHARS + 1] = "x";
    use_defs(kMini);
    EXPECT_EQ(InitUIDDef(&app, "1.2.3.4.2", 0, tableid), 0);
    EXPECT_STREQ(tableid, "T.2");
    // A failed lookup empties the buffer, which still held T.2 from the call before, so a caller
    // can't go on with an old id.
    EXPECT_EQ(InitUIDDef(&app, "1.2.3.4.77", 0, tableid), -1);
    EXPECT_STREQ(tableid, "");
    // InitCDef fills the modules of an existing table, so InitABDef has to run first. That step
    // takes the table id directly, which is why this test gets by without a SOP Class UID in the
    // object.
    EXPECT_EQ(InitCDef(&app, obj(), 0), -1);  // no table yet
    EXPECT_EQ(InitABDef(&app, obj(), 0, "T.2"), 0);
    EXPECT_EQ(InitCDef(&app, obj(), 0), 0);
    EXPECT_STREQ(obj()->AB->TableName, "Other IOD");
    EXPECT_EQ(InitUABCDef(nullptr, obj(), 0), -1);
    EXPECT_EQ(InitUABCDef(&app, nullptr, 0), -1);
    // Binding without an object counts as nothing to do and returns 0, unlike the builds above,
    // which fail.
    EXPECT_EQ(BindABCDef(&app, nullptr), 0);
}

// ---- The installed definition files ----

class DefTabInstalled : public DefTab {
protected:
    void SetUp() override
    {
        DefTables::SetUp();
        // Only the primary files are required; the tests adapt to missing secondary ones.
        // GTEST_SKIP returns from SetUp at once, and the test body does not run.
        for (const char *n : {"uid_tab.def", "ab_tab.def", "c_tab.def"})
            if (!fs::exists(kDefs / n))
                GTEST_SKIP() << n << " is not installed";
        use_defs(kDefs);
    }
    // Gives each module as its id and usage, for instance "C.7.1.1 M", in list order. It follows
    // AB without a test, so it may be called only after a successful build.
    std::vector<std::string> modules()
    {
        std::vector<std::string> v;
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next)
            v.push_back(std::string(m->elem.CTableID) + " " + m->elem.Usage);
        return v;
    }
};

TEST_F(DefTabInstalled, NuclearMedicineImageFollowsPS33TableA51)
{
    sop_class("1.2.840.10008.5.1.4.1.1.20");
    // An odd group number marks a private element. It is there to be picked up by the private row
    // when the secondary files are installed.
    add(0x0009, 0x1001, "private value");
    add(0x0054, 0x0012);
    // The calls build (0054,0012), item, (0054,0013), item, (0054,0014). Each end call closes the
    // innermost open level, so items and sequences must be closed in reverse order.
    item();
    add(0x0054, 0x0013);
    item();
    add(0x0054, 0x0014, "100");
    end_item();
    end_seq();
    end_item();
    end_seq();
    // Overlay groups repeat in steps of two from 6000. Two of them are added so that the test can
    // tell one row for each group from a single row for the first.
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
    // Pointers are compared here: the row refers to the element of the object itself, and an equal
    // value elsewhere would not do.
    EXPECT_EQ(row("C.12.1", 0x00080016)->value, top(0x00080016));
    CTableRow *ewis = row("C.8.4.10", 0x00540012);
    ASSERT_NE(ewis, nullptr);
    EXPECT_STREQ(ewis->elem.Type, "2");
    ASSERT_NE(ewis->first, nullptr);
    // Binding works on every level of this path. The item row refers to the item node in the
    // object, and the rows below it to the elements inside that item.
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
    // The second overlay group has its own row, bound to its own element and not to that of group
    // 6000.
    ASSERT_NE(row("C.9.2", 0x60023000), nullptr);
    EXPECT_EQ(row("C.9.2", 0x60023000)->value, top(0x60023000));
    EXPECT_TRUE(errors().empty());
    check_links();
}

TEST_F(DefTabInstalled, SecondaryCaptureImageFollowsPS33TableA81)
{
    sop_class("1.2.840.10008.5.1.4.1.1.7");
    // The one element added besides the UID. Its row in C.8.6.1 is checked below for type and
    // binding.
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
