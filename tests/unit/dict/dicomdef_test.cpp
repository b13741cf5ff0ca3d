// Attribute dictionary: VR table, loading "tag_tab.def" / "tag2_tab.def", format errors, lookups by tag.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "appdata.h"
#include "dicomdef.h"
#include "log.h"
#include "common/files.h"

namespace fs = std::filesystem;

namespace {

// The directory of the fixture files, fixed at build time by the macro ZARNEL_TEST_DATA. The
// counts in the tests depend on its contents: primary.def gives 11 rows and secondary.def gives 3.
const std::string kData = std::string(ZARNEL_TEST_DATA) + "/dict";

// The definition files the test finder (files::def_finder) sees.
std::map<std::string, std::string> &g_files = files::def_files();

// Returns the path as text so that a call can stand directly as an argument of load().
std::string write_file(const fs::path &p, const std::string &content)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the content is on disk before the path is handed to a reader. Binary mode keeps the bytes
    // as given, which the tests of exact line lengths need.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

// An application record whose log goes to a file at level 3 (nothing on standard error).
class DicomDefDictionary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map behind g_files outlives a single test, so it is emptied here; otherwise a path
        // registered by an earlier test would still be found. The finder is set after
        // init_AppData(), so nothing that call does to the record can replace it.
        dir = files::scratch_dir("zarnel_dict_");
        g_files.clear();
        ASSERT_EQ(init_AppData(&app, "dicttest", "2.3", nullptr), 0);
        app.getdeffile = files::def_finder;
        logpath = (dir / "log.txt").string();
        char arg0[] = "dicttest";
        char *argv[] = {arg0, nullptr};
        app.log = log_start(&app, logpath.c_str(), "dicttest 2.3", 0x03, 0, 1, argv);
        ASSERT_NE(app.log, nullptr);
    }
    // The dictionary is dropped while the application record still exists, and the scratch
    // directory goes last because the log file lies in it.
    void TearDown() override
    {
        DoneTagDef(&app);
        done_AppData(&app);
        fs::remove_all(dir);
    }
    // The log lines written so far, without the start stamps.
    std::vector<std::string> log_lines() { return files::log_lines(app.log->f, logpath); }
    // Registers the paths under the two names that the library asks its finder for, then loads. An
    // empty secondary registers nothing, but it does not remove an entry made by an earlier call
    // in the same test. Nor does load() empty the tables: without DoneTagDef() in between, a
    // second successful call appends its rows to those already there.
    int16_t load(const std::string &primary, const std::string &secondary = "", int16_t only_primary = 0)
    {
        g_files["tag_tab.def"] = primary;
        if (!secondary.empty())
            g_files["tag2_tab.def"] = secondary;
        return InitTagDef(&app, only_primary);
    }

    S_AppData app{};
    fs::path dir;
    std::string logpath;
};

TEST(DicomDefVRTable, NamesRoundTripOverEveryRow)
{
    const char *names[DIM_OF_VRTypes] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                         "LT", "OB", "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI",
                                         "UL", "US", "RE", "XS", "XU", "OX", "XX", "na", "??", "UN", "UT",
                                         "UC", "UR", "OF", "OD", "OL", "OV", "SV", "UV"};
    for (int i = 0; i < DIM_OF_VRTypes; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(static_cast<int>(changeVRnameToVR(names[i])), i);
        ASSERT_NE(changeVRToVRname(static_cast<EVR>(i)), nullptr);
        EXPECT_STREQ(changeVRToVRname(static_cast<EVR>(i)), names[i]);
    }
    // The match is exact in case and length: "A" is only the start of a name, "AEX" has a valid
    // name as its start, " AE" has a leading blank, and "NA" differs from the listed "na" only in
    // case.
    for (const char *bad : {"us", "Ae", "", "A", "AEX", "NA", " AE"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(changeVRnameToVR(bad), EVR_UNKNOWN);
    }
    EXPECT_EQ(changeVRnameToVR(nullptr), EVR_UNKNOWN);
    EXPECT_EQ(changeVRToVRname(EVR_UNKNOWN), nullptr);
    EXPECT_EQ(changeVRToVRname(static_cast<EVR>(DIM_OF_VRTypes)), nullptr);
}

TEST(DicomDefVRTable, LimitsTheWriterAndVerifierRelyOn)
{
    EXPECT_EQ(VRTypes[EVR_XX].VL, 0xFFFFFFFFu);
    EXPECT_EQ(VRTypes[EVR_XX].Li, ELi_fixed);
    EXPECT_EQ(VRTypes[EVR_OW].Li, ELi_wordString);
    EXPECT_EQ(VRTypes[EVR_SQ].Li, ELi_NULL);
    EXPECT_EQ(VRTypes[EVR_UI].VL, 64u);
    EXPECT_EQ(VRTypes[EVR_LT].VL, 10240u);
    EXPECT_EQ(VRTypes[EVR_US].VL, 2u);
    EXPECT_EQ(VRTypes[EVR_na].Li, ELi_NULL);
    EXPECT_EQ(VRTypes[EVR_SV].VL, 8u);
    EXPECT_EQ(VRTypes[EVR_UV].Li, ELi_fixed);
}

// The dictionary names these VRs for real attributes; an unknown VR would turn them into UN (or
// worse, flatten a sequence) when an implicit VR file is written in explicit VR.
TEST(DicomDefVRTable, KnowsTheLaterVRsOfTheStandard)
{
    struct { const char *name; EVR vr; } rows[] = {
        {"UN", EVR_UN}, {"UT", EVR_UT}, {"UC", EVR_UC}, {"UR", EVR_UR}, {"OF", EVR_OF},
        {"OD", EVR_OD}, {"OL", EVR_OL}, {"OV", EVR_OV}, {"SV", EVR_SV}, {"UV", EVR_UV}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(changeVRnameToVR(r.name), r.vr);
    }
    EXPECT_STREQ(changeVRToVRname(static_cast<EVR>(VRTypes_UNKNOWN_ROW)), "??");
}

// What every one of the seven lookups must answer for one tag.
struct LookupCase {
    const char *name;
    uint32_t tag;
    int16_t found;  // 0 answered by a row, -1 by the fallback
    EVR vr;
    const char *vrtext;
    const char *attr;
    // The number in the row, which may be negative (-1 for Source Image IDs). A fallback answers
    // 0, so 0 together with found -1 means that no row was consulted.
    int16_t vm;
    const char *permitted;
    const char *cs_type;
    friend std::ostream &operator<<(std::ostream &os, const LookupCase &c) { return os << c.name; }
};

class DicomDefLookup : public DicomDefDictionary, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(DicomDefLookup, AllSevenLookupsAgree)
{
    const LookupCase &c = GetParam();
    ASSERT_EQ(load(kData + "/primary.def", kData + "/secondary.def"), 0);

    // The start values (EVR_na, null texts, 99) are expected by none of the cases, so a lookup
    // that returns the right code but leaves its output untouched still fails. They are set again
    // before a variable is reused for a further lookup.
    EVR vr = EVR_na;
    const char *vrtext = nullptr, *attr = nullptr, *permitted = nullptr, *cs = nullptr;
    int16_t vm = 99;
    EXPECT_EQ(getVR(&app, c.tag, &vr), c.found);
    EXPECT_EQ(vr, c.vr);
    vr = EVR_na;
    EXPECT_EQ(getVRtext(&app, c.tag, &vr, &vrtext), c.found);
    EXPECT_EQ(vr, c.vr);
    EXPECT_STREQ(vrtext, c.vrtext);
    EXPECT_EQ(getAttrName(&app, c.tag, &attr), c.found);
    EXPECT_STREQ(attr, c.attr);
    EXPECT_EQ(getVM(&app, c.tag, &vm), c.found);
    EXPECT_EQ(vm, c.vm);
    EXPECT_EQ(getPermitted(&app, c.tag, &permitted), c.found);
    EXPECT_STREQ(permitted, c.permitted);
    EXPECT_EQ(getCStype(&app, c.tag, &cs), c.found);
    EXPECT_STREQ(cs, c.cs_type);
    vr = EVR_na;
    vrtext = attr = nullptr;
    EXPECT_EQ(getVRandName(&app, c.tag, &vr, &vrtext, &attr), c.found);
    EXPECT_EQ(vr, c.vr);
    EXPECT_STREQ(vrtext, c.vrtext);
    EXPECT_STREQ(attr, c.attr);
}

// The cases fix the order of a lookup: fold the tag, search the primary rows, then the secondary
// rows, then fall back. Tag (0019,0010) lies in the private creator range, yet it returns 0
// because a secondary row names it. Tag (0028,0010) also returns 0 although its VR is unknown: the
// code tells whether a row was found, not whether its VR is usable. The groups 5001, 5020 and 6020
// and the element 3200 stand just outside the folded ranges.
INSTANTIATE_TEST_SUITE_P(Tags, DicomDefLookup, ::testing::Values(
    LookupCase{"plain_row", 0x00280002, 0, EVR_US, "US", "Samples per Pixel", 1, "1", "E"},
    LookupCase{"first_duplicate_wins", 0x00080060, 0, EVR_CS, "CS", "Modality", 1, "NM\\OT", "E"},
    LookupCase{"primary_before_secondary", 0x00100010, 0, EVR_PN, "PN", "Patient's Name", 1, "", ""},
    LookupCase{"secondary_only", 0x00291010, 0, EVR_OB, "OB", "Secondary Private Attribute", 1, "", ""},
    LookupCase{"secondary_row_beats_private_creator_fallback", 0x00190010, 0, EVR_LO, "LO",
               "Private Creator Named Here", 1, "", ""},
    LookupCase{"lower_case_vr_is_unknown", 0x00280010, 0, EVR_UNKNOWN, "??", "Rows", 1, "", ""},
    LookupCase{"negative_vm", 0x00203100, 0, EVR_CS, "CS", "Source Image IDs", -1, "", ""},
    LookupCase{"group_5002_folds_to_5000", 0x50023000, 0, EVR_OX, "OX", "Curve Data", 1, "", ""},
    LookupCase{"group_501E_folds_to_5000", 0x501E3000, 0, EVR_OX, "OX", "Curve Data", 1, "", ""},
    LookupCase{"group_5001_odd_not_folded", 0x50013000, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"group_5020_not_folded", 0x50203000, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"group_6010_folds_to_6000", 0x60103000, 0, EVR_OW, "OW", "Overlay Data", 1, "", ""},
    LookupCase{"group_601E_folds_to_6000", 0x601E3000, 0, EVR_OW, "OW", "Overlay Data", 1, "", ""},
    LookupCase{"group_6020_not_folded", 0x60203000, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"element_3105_folds_to_3100", 0x00203105, 0, EVR_CS, "CS", "Source Image IDs", -1, "", ""},
    LookupCase{"element_31FF_folds_to_3100", 0x002031FF, 0, EVR_CS, "CS", "Source Image IDs", -1, "", ""},
    LookupCase{"element_3200_not_folded", 0x00203200, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"group_0022_31xx_not_folded", 0x00223105, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"group_length_fallback", 0x00280000, -1, EVR_UL, "UL", "Group Length", 0, "", ""},
    LookupCase{"odd_group_length_fallback", 0x00090000, -1, EVR_UL, "UL", "Group Length", 0, "", ""},
    LookupCase{"private_creator_fallback", 0x00090010, -1, EVR_LO, "LO", "Private Data Creator", 0, "", ""},
    LookupCase{"private_creator_last_slot", 0x000900FF, -1, EVR_LO, "LO", "Private Data Creator", 0, "", ""},
    LookupCase{"private_element_unknown", 0x00091010, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"even_group_0010_not_creator", 0x00080010, -1, EVR_UNKNOWN, "??", "", 0, "", ""},
    LookupCase{"item_tag_xx", 0xFFFEE000, 0, EVR_XX, "XX", "Item", 1, "", ""},
    LookupCase{"text_over_two_lines", 0x0019ABCD, 0, EVR_LT, "LT", "Text over\ntwo lines", 1, "", ""},
    LookupCase{"last_record_without_comma_taken", 0x7FE00010, 0, EVR_OX, "OX", "Pixel Data", 1, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The lookups as a plain scan: fold the repeating groups, the first equal row of the primary and
// then of the secondary table, else the fallback of the tag.
struct Answer {
    int16_t found;
    EVR vr;
    std::string vrtext, name, permitted, cs_type;
    int16_t vm;
    const char *name_text;  // the text handed out: the row's own, or a static fallback text
    // The defaulted comparison compares the strings by content but name_text by address. Two rows
    // with equal texts are therefore still told apart, and a lookup that answers from the wrong
    // duplicate is noticed.
    bool operator==(const Answer &) const = default;
    friend std::ostream &operator<<(std::ostream &os, const Answer &a)
    {
        return os << a.found << " " << a.vrtext << " \"" << a.name << "\" vm " << a.vm << " \"" << a.permitted
                  << "\" \"" << a.cs_type << "\" at " << static_cast<const void *>(a.name_text);
    }
};

// Serves as the reference for library_lookup(): it reads the loaded tables directly and calls none
// of the lookups under test. A change to the folding or the fallbacks in the library has to be
// repeated here by hand.
Answer linear_lookup(const S_AppData &app, uint32_t tag)
{
    uint32_t group = tag >> 16, element = tag & 0xFFFF;
    // Clearing the low five bits maps the even groups 5000 to 501E to 5000, and 6000 to 601E to
    // 6000; for example 0x501E & 0xFFE0 is 0x5000. Odd groups are private and keep their number,
    // so 5001 is not folded.
    if (group % 2 == 0 && ((group >= 0x5000 && group <= 0x501F) || (group >= 0x6000 && group <= 0x601F)))
        group &= 0xFFE0;
    else if (group == 0x0020 && element >= 0x3100 && element <= 0x31FF)
        element = 0x3100;
    tag = group << 16 | element;
    const S_TagVR *row = nullptr;
    // The test for a null row ends the scan at the first match, which is what lets the first of
    // several equal tags win. The same test skips the secondary scan when the primary table has
    // already answered.
    for (int i = 0; i < app.DIM_OF_TagVR && row == nullptr; i++)
        if (app.TagVR[i].tag == tag)
            row = &app.TagVR[i];
    for (int i = 0; i < app.DIM_OF_TagVR2 && row == nullptr; i++)
        if (app.TagVR2[i].tag == tag)
            row = &app.TagVR2[i];
    if (row != nullptr) {
        const char *vrtext = row->VR == EVR_UNKNOWN ? "??" : VRTypes[row->VR].name;
        return {0, row->VR, vrtext, row->name, row->permitted, row->cs_type, row->VM, row->name};
    }
    // Reached only when neither table has the tag. Element 0 counts as a group length in even and
    // odd groups alike; private creators are the elements 0010 to 00FF of odd groups, so
    // (0009,0010) is one while (0008,0010) and (0009,1010) are unknown.
    if (element == 0)
        return {-1, EVR_UL, "UL", "Group Length", "", "", 0, _AttrName_GroupLength};
    if (group % 2 == 1 && element >= 0x10 && element <= 0xFF)
        return {-1, EVR_LO, "LO", "Private Data Creator", "", "", 0, _AttrName_PrivateDataCreator};
    // For an unknown tag the name is only known to be an empty text, not where that text is
    // stored. The address is left null here, and library_lookup() does the same on its side.
    return {-1, EVR_UNKNOWN, "??", "", "", "", 0, nullptr};
}

// What the library's seven lookups answer (they must agree with each other).
Answer library_lookup(S_AppData &app, uint32_t tag)
{
    // Takes the answer of getVRandName() as the reference and checks the other lookups against it.
    // The checks do not end the function, so one tag can report several differences. The texts are
    // copied into strings afterwards, which requires that each lookup has set its pointer, even
    // when it answers -1.
    Answer a{};
    EVR vr = EVR_na, vr2 = EVR_na, vr3 = EVR_na;
    const char *vrtext = nullptr, *vrtext2 = nullptr, *name = nullptr, *name2 = nullptr, *permitted = nullptr,
               *cs = nullptr;
    a.found = getVRandName(&app, tag, &vr, &vrtext, &name);
    int16_t results[] = {getVR(&app, tag, &vr2), getVRtext(&app, tag, &vr3, &vrtext2), getAttrName(&app, tag, &name2),
                         getVM(&app, tag, &a.vm), getPermitted(&app, tag, &permitted), getCStype(&app, tag, &cs)};
    for (int16_t r : results)
        EXPECT_EQ(r, a.found) << std::hex << tag;
    // The texts are compared by address, not by content: the lookups must hand out the very same
    // stored text.
    EXPECT_TRUE(vr2 == vr && vr3 == vr && vrtext2 == vrtext && name2 == name) << std::hex << tag;
    a.vr = vr;
    a.vrtext = vrtext;
    a.name = name;
    a.permitted = permitted;
    a.cs_type = cs;
    a.name_text = a.found == 0 || a.vr != EVR_UNKNOWN ? name : nullptr;
    return a;
}

// The installed dictionary as the primary file and a secondary file that repeats some of its tags
// (the primary rows answer), repeats its own (the first answers) and adds others: every tag of
// both, the tags next to them, their repeating-group and private-creator relatives, group lengths
// and unknown tags get the same answer, with the same texts, as a scan of the tables.
TEST_F(DicomDefDictionary, LookupsAnswerAsAScanOverTheInstalledDictionary)
{
    // The first row repeats a tag of the primary file and must stay hidden. The two rows for
    // (0029,1010) test that the first one answers, and (0029,0010) that a row comes before the
    // creator fallback. (5000,3001) is reached through the probe 0x50103001, which folds to it.
    // The last two rows sit at both ends of the tag range, where a search could run past its
    // bounds.
    std::string secondary =
        "{0x00100010, \"Patient Name Again\", \"LO\", 3, \"x\", \"y\"},\n"
        "{0x00291010, \"Private One\", \"OB\", 1, \"\", \"\"},\n"
        "{0x00291010, \"Private One Again\", \"SQ\", 2, \"\", \"\"},\n"
        "{0x00290010, \"Creator Named\", \"LO\", 1, \"\", \"\"},\n"
        "{0x50003001, \"Curve Extra\", \"US\", 1, \"\", \"\"},\n"
        "{0x00000000, \"Zero\", \"UL\", 1, \"\", \"\"},\n"
        "{0xFFFFFFFF, \"Last\", \"na\", 1, \"\", \"\"},\n";
    ASSERT_EQ(load(std::string(ZARNEL_SOURCE_DIR) + "/defs/tag_tab.def", write_file(dir / "second.def", secondary)), 0);
    // Guards against a dictionary that loads without an error but incompletely. The seven
    // secondary rows are all counted, because repeated tags are stored and only passed over by the
    // lookup.
    ASSERT_GT(app.DIM_OF_TagVR, 5000);
    ASSERT_EQ(app.DIM_OF_TagVR2, 7);

    std::vector<uint32_t> probes = {0x00000000, 0xFFFFFFFF, 0x00090000, 0x00090010, 0x000900FF, 0x00090100,
                                    0x00280000, 0x50023000, 0x501E3000, 0x50013000, 0x50203000, 0x60103000,
                                    0x601F3000, 0x00203105, 0x002031FF, 0x00203200, 0x50103001, 0x7FE00010};
    // Adds the tag, its neighbours, its group length, the creator and the same element in the odd
    // group, and two groups further on. For (5000,3000) the last two are 5002 and 501E, which fold
    // back to 5000. The arithmetic is unsigned, so tag 0 minus 1 wraps to 0xFFFFFFFF and gives one
    // more valid probe instead of undefined behaviour.
    auto add_relatives = [&probes](uint32_t tag) {
        uint32_t group = tag >> 16, element = tag & 0xFFFF;
        for (uint32_t t : {tag, tag - 1, tag + 1, group << 16, (group | 1) << 16 | 0x0010,
                           (group | 1) << 16 | element, (group + 2) << 16 | element, (group + 0x1E) << 16 | element})
            probes.push_back(t);
    };
    for (int i = 0; i < app.DIM_OF_TagVR; i++)
        add_relatives(app.TagVR[i].tag);
    for (int i = 0; i < app.DIM_OF_TagVR2; i++)
        add_relatives(app.TagVR2[i].tag);

    size_t found = 0;
    for (uint32_t tag : probes) {
        Answer want = linear_lookup(app, tag);
        // Stops at the first difference, since a fault in the search would otherwise repeat itself
        // over many thousands of probes.
        ASSERT_EQ(library_lookup(app, tag), want) << "tag " << std::hex << tag;
        // Counts the probes answered by a row, so that the test cannot pass with little more than
        // fallbacks compared.
        found += want.found == 0;
    }
    EXPECT_GT(found, static_cast<size_t>(app.DIM_OF_TagVR)) << "the probes reach rows beyond the listed tags";
}

TEST_F(DicomDefDictionary, LoadsBothFilesAndLogsEachAtLevelThree)
{
    ASSERT_EQ(load(kData + "/primary.def", kData + "/secondary.def"), 0);
    EXPECT_EQ(app.DIM_OF_TagVR, 11);
    EXPECT_EQ(app.DIM_OF_TagVR2, 3);
    // Room is made in steps of 20 rows, so both 11 and 3 rows take one step.
    EXPECT_EQ(app.Alloc_DIM_OF_TagVR, 20);
    EXPECT_EQ(app.Alloc_DIM_OF_TagVR2, 20);
    ASSERT_NE(app.TagDSB, nullptr);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
        "Info: Loading primary DICOM Attribute Tag definition file " + kData + "/primary.def",
        "Info: Loading secondary DICOM Attribute Tag definition file " + kData + "/secondary.def"}));
    // A field written as "" in the file must become an empty text, not a null pointer, since the
    // lookups hand these pointers on to callers.
    for (int i = 0; i < app.DIM_OF_TagVR; i++) {
        EXPECT_NE(app.TagVR[i].name, nullptr);
        EXPECT_NE(app.TagVR[i].permitted, nullptr);
        EXPECT_NE(app.TagVR[i].cs_type, nullptr);
    }
}

TEST_F(DicomDefDictionary, OnlyPrimarySkipsTheSecondaryFile)
{
    ASSERT_EQ(load(kData + "/primary.def", kData + "/secondary.def", 1), 0);
    // The secondary path is registered with the finder, so an empty and unallocated second table
    // shows that the flag kept it from being read, not that the file could not be found.
    EXPECT_EQ(app.DIM_OF_TagVR, 11);
    EXPECT_EQ(app.DIM_OF_TagVR2, 0);
    EXPECT_EQ(app.TagVR2, nullptr);
}

TEST_F(DicomDefDictionary, MissingPrimaryFailsMissingSecondaryIsFine)
{
    EXPECT_EQ(InitTagDef(&app, 0), -1) << "the finder knows no file";
    // This time the finder does return a path, but no file is there. The log checked next holds a
    // single line for both calls: only the name unknown to the finder is reported, and the failed
    // opening adds no line.
    EXPECT_EQ(load((dir / "absent.def").string()), -1) << "found but not readable";
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Error: The definition file \"tag_tab.def\" was not found by "
                                                    "the finder of the application record."});
    EXPECT_EQ(load(dir.string()), -1) << "a directory is no dictionary";
    EXPECT_EQ(app.DIM_OF_TagVR, 0);
    g_files.clear();
    EXPECT_EQ(load(kData + "/primary.def", (dir / "absent2.def").string()), 0);
    EXPECT_EQ(app.DIM_OF_TagVR, 11);
    EXPECT_EQ(app.DIM_OF_TagVR2, 0);
    // The tables were not emptied since the last load, so the primary rows are appended a second
    // time; only the count of the secondary table is of interest here.
    EXPECT_EQ(load(kData + "/primary.def", dir.string()), 0) << "an unreadable secondary file is skipped";
    EXPECT_EQ(app.DIM_OF_TagVR2, 0);
}

TEST_F(DicomDefDictionary, SecondCallAppendsAndDoneEmptiesTwice)
{
    ASSERT_EQ(load(kData + "/primary.def"), 0);
    ASSERT_EQ(InitTagDef(&app, 1), 0);
    // Two loads of 11 rows make 22, which needs a second step of 20, hence room for 40. Each tag
    // now stands twice in the table, and the lookup below must still work on the enlarged one.
    EXPECT_EQ(app.DIM_OF_TagVR, 22);
    EXPECT_EQ(app.Alloc_DIM_OF_TagVR, 40);
    const char *name = nullptr;
    getAttrName(&app, 0x00080060, &name);
    EXPECT_STREQ(name, "Modality");
    DoneTagDef(&app);
    EXPECT_EQ(app.TagVR, nullptr);
    EXPECT_EQ(app.TagVR2, nullptr);
    EXPECT_EQ(app.TagDSB, nullptr);
    EXPECT_EQ(app.DIM_OF_TagVR + app.DIM_OF_TagVR2 + app.Alloc_DIM_OF_TagVR + app.Alloc_DIM_OF_TagVR2, 0);
    // A second call on an already emptied record must do nothing. TearDown() depends on this too,
    // as it calls DoneTagDef() once more after the test.
    DoneTagDef(&app);
    EVR vr = EVR_na;
    // The fixture has a row for this tag whose VR is itself unknown, so the VR would be the same
    // with the row still loaded. Only the result -1 shows that the table is empty.
    EXPECT_EQ(getVR(&app, 0x00280010, &vr), -1);
    EXPECT_EQ(vr, EVR_UNKNOWN) << "an empty dictionary answers with the fallbacks";
}

TEST_F(DicomDefDictionary, TablesGrowByTwentyRowsAndKeepFileOrder)
{
    std::ostringstream text;
    // The element is written in hexadecimal with four digits, then the stream returns to decimal
    // for the name and the VM: i = 10 gives 0x0011100a, "Row 10" and VM 10. Since tag and VM both
    // follow from i, a row that is lost or misplaced while the table grows shows up in the loop
    // below.
    for (int i = 0; i < 45; i++)
        text << "{0x0011" << std::hex << std::setw(4) << std::setfill('0') << (0x1000 + i) << std::dec
             << ", \"Row " << i << "\", \"US\", " << i << ", \"\", \"\"},\n";
    ASSERT_EQ(load(write_file(dir / "many.def", text.str())), 0);
    EXPECT_EQ(app.DIM_OF_TagVR, 45);
    // 45 rows need three steps of 20.
    EXPECT_EQ(app.Alloc_DIM_OF_TagVR, 60);
    for (int i = 0; i < 45; i++) {
        EXPECT_EQ(app.TagVR[i].tag, 0x00111000u + static_cast<uint32_t>(i));
        EXPECT_EQ(app.TagVR[i].VM, i);
    }
}

TEST_F(DicomDefDictionary, RecordsAtTheLineLimitOf256Characters)
{
    // Each record line is exactly 256 characters before its newline; in the second the piece
    // boundary falls right after the closing brace, so the comma arrives with the next piece.
    std::string a = "{0x00101010, \"Age\", \"AS\", 1, \"\", \"\"},";
    std::string b = "{0x00101020, \"Size\", \"DS\", 1, \"\", \"\"}";
    // The blanks go between the last text and the closing brace, where they do not change the
    // record. In the first line "}," takes the characters 255 and 256; in the second the brace is
    // character 256 and its comma stands alone on the next line.
    a.insert(a.size() - 2, 256 - a.size(), ' ');
    b.insert(b.size() - 1, 256 - b.size(), ' ');
    ASSERT_EQ(a.size(), 256u);
    ASSERT_EQ(b.size(), 256u);
    ASSERT_EQ(load(write_file(dir / "limit.def", a + "\n" + b + "\n,\n")), 0);
    ASSERT_EQ(app.DIM_OF_TagVR, 2);
    EXPECT_EQ(app.TagVR[1].VR, EVR_DS);
    EXPECT_STREQ(app.TagVR[1].name, "Size");
}

// A bad dictionary file: the level-1 message, -1, and the rows read before the error stay loaded.
struct BadCase {
    const char *name;
    std::string content;
    const char *message;
    // Counts complete records only: one that breaks off in the middle adds no row, even when its
    // tag and name were already read.
    int16_t rows_kept;
    friend std::ostream &operator<<(std::ostream &os, const BadCase &c) { return os << c.name; }
};

class DicomDefBadFile : public DicomDefDictionary, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DicomDefBadFile, LogsTheMessageAndKeepsEarlierRows)
{
    const BadCase &c = GetParam();
    // A content of "@name" is the fixture tests/data/dict/name.
    std::string file = c.content[0] == '@' ? kData + "/" + c.content.substr(1) : write_file(dir / "bad.def", c.content);
    // A readable secondary file is registered as well, so that its empty table afterwards proves
    // that loading ended at the primary one.
    ASSERT_EQ(load(file, kData + "/secondary.def"), -1);
    EXPECT_EQ(app.DIM_OF_TagVR, c.rows_kept);
    EXPECT_EQ(app.DIM_OF_TagVR2, 0) << "the secondary file is not read after a failure";
    auto lines = log_lines();
    // The first line is the notice that the primary file is being loaded, the second the error.
    // More lines would mean that the reader went on after the first error.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("Error: ") + c.message);
}

// A valid record put in front of a bad one. The cases that use it expect one row kept, which shows
// that the reader got past it and failed at the second record.
const std::string kGood = "{0x00100010, \"Name\", \"PN\", 1, \"\", \"\"},\n";
const char kBrace[] = "'{' (left brace) expected.";
const char kHex[] = "hexadecimal value with 0x prefix expected.";
const char kComma[] = "',' (comma) expected.";
const char kText[] = "character string between \"s (double quote) expected.";
const char kShort[] = "short integer value expected.";
const char kClose[] = "'}' (right brace) expected.";

// The message names what the reader wanted next, not what it found, so a file that ends early
// reports the item missing at that point: after "{" the tag, after the name a comma, after the
// last text the closing brace. The tag 0x100100010 needs 33 bits. A name of 1024 characters is
// refused, while one of 1023 is accepted in the test after this list.
INSTANTIATE_TEST_SUITE_P(Messages, DicomDefBadFile, ::testing::Values(
    // Something other than a record where one may start.
    BadCase{"brace_expected", "@bad_square_bracket.def", kBrace, 1},
    // The tag lacks its prefix, has it in upper case, or does not fit 32 bits.
    BadCase{"tag_without_prefix", "@bad_tag_prefix.def", kHex, 1},
    BadCase{"tag_upper_case_prefix", kGood + "{0X00100020, \"N\", \"PN\", 1, \"\", \"\"},", kHex, 1},
    BadCase{"tag_overflow", "{0x100100010, \"N\", \"PN\", 1, \"\", \"\"},", kHex, 0},
    BadCase{"end_of_file_after_brace", kGood + "{ # nothing follows\n", kHex, 1},
    // Separators missing between the fields and between records.
    BadCase{"comma_after_tag", "{0x00100010 \"N\", \"PN\", 1, \"\", \"\"},", kComma, 0},
    BadCase{"comma_after_name", "{0x00100010, \"N\" \"PN\", 1, \"\", \"\"},", kComma, 0},
    BadCase{"comma_after_vm", "{0x00100010, \"N\", \"PN\", 1 \"\", \"\"},", kComma, 0},
    BadCase{"comma_between_records", "@bad_missing_comma.def", kComma, 2},
    BadCase{"end_of_file_mid_record", kGood + "{0x00100020, \"I\"", kComma, 1},
    // Texts: unquoted, unterminated at the end of the file, too long for a pool chunk.
    BadCase{"name_unquoted", "@bad_unquoted_name.def", kText, 0},
    BadCase{"vr_unquoted", "{0x00100010, \"N\", PN, 1, \"\", \"\"},", kText, 0},
    BadCase{"permitted_missing", "{0x00100010, \"N\", \"PN\", 1, , \"\"},", kText, 0},
    BadCase{"cs_type_missing", "{0x00100010, \"N\", \"PN\", 1, \"\", },", kText, 0},
    BadCase{"text_runs_to_end_of_file", kGood + "{0x00100020, \"I\", \"LO\", 1, \"never closed}", kText, 1},
    BadCase{"text_over_pool_chunk", "{0x00100010, \"" + std::string(1024, 'n') + "\", \"PN\", 1, \"\", \"\"},",
            kText, 0},
    BadCase{"text_over_reader_buffer", "{0x00100010, \"" + std::string(3000, 'n') + "\", \"PN\", 1, \"\", \"\"},",
            kText, 0},
    // The VM is not a decimal number or does not fit 16 bits.
    BadCase{"vm_quoted", "{0x00100010, \"N\", \"PN\", \"1\", \"\", \"\"},", kShort, 0},
    BadCase{"vm_overflow", "@bad_vm_overflow.def", kShort, 1},
    // The record does not close after the code-string type.
    BadCase{"brace_close_expected", "@bad_extra_field.def", kClose, 0},
    BadCase{"end_of_file_before_close", "{0x00100010, \"N\", \"PN\", 1, \"\", \"\"", kClose, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DicomDefDictionary, TextOfExactlyOnePoolChunkIsTaken)
{
    // With its terminating zero the name fills 1024 bytes. One character more is the refused case
    // "text_over_pool_chunk", so the two together fix the limit from both sides.
    std::string name(1023, 'n');
    ASSERT_EQ(load(write_file(dir / "long.def", "{0x00100010, \"" + name + "\", \"PN\", 1, \"\", \"\"},")), 0);
    const char *got = nullptr;
    getAttrName(&app, 0x00100010, &got);
    EXPECT_EQ(std::string(got), name);
}

TEST_F(DicomDefDictionary, RefusesMoreRowsThanATableHolds)
{
    // Each record is valid and repeated tags are allowed, so the number of rows is the only reason
    // to refuse the file. The file has one record more than the limit of 32760, and the rows up to
    // the limit stay loaded.
    std::string rec = "{0x00100010,\"\",\"\",0,\"\",\"\"},\n";
    std::string text;
    text.reserve(rec.size() * (MAX_DIM_OF_TagVR + 1));
    for (int i = 0; i < MAX_DIM_OF_TagVR + 1; i++)
        text += rec;
    ASSERT_EQ(load(write_file(dir / "huge.def", text)), -1);
    EXPECT_EQ(app.DIM_OF_TagVR, MAX_DIM_OF_TagVR);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Error: more than 32760 DICOM Attribute Tag definitions in one file.");
}

TEST_F(DicomDefDictionary, DefaultFinderSearchesNameThenDefPath)
{
    // Only "second" is created; "first" is named in the search path but does not exist, so the
    // finder has to pass over it. The plain name is tried before the path, so the test needs a
    // working directory without a tag_tab.def.
    fs::path second = dir / "second";
    fs::create_directories(second);
    write_file(second / "tag_tab.def", kGood);
    // The old value is copied because setenv() may invalidate the pointer from getenv(). The flag
    // separates an unset variable from an empty one, as they have to be restored differently.
    std::string old = std::getenv("ZARNEL_DEF_PATH") ? std::getenv("ZARNEL_DEF_PATH") : "";
    bool had = std::getenv("ZARNEL_DEF_PATH") != nullptr;
    ::setenv("ZARNEL_DEF_PATH", ((dir / "first").string() + ":" + second.string()).c_str(), 1);
    char path[512] = "x";
    getDICOMdeffilefromenvpath("tag_tab.def", path, sizeof path);
    EXPECT_EQ(std::string(path), (second / "tag_tab.def").string());
    // The buffer still holds the path found before, so the empty text shows that the finder clears
    // it when it finds nothing.
    getDICOMdeffilefromenvpath("tag2_tab.def", path, sizeof path);
    EXPECT_EQ(std::string(path), "");
    app.getdeffile = getDICOMdeffilefromenvpath;
    EXPECT_EQ(InitTagDef(&app, 0), 0);
    EXPECT_EQ(app.DIM_OF_TagVR, 1);
    // The environment belongs to the whole process, so later tests would see a changed value. The
    // checks above are all EXPECT, since an ASSERT would leave the function before this point.
    if (had)
        ::setenv("ZARNEL_DEF_PATH", old.c_str(), 1);
    else
        ::unsetenv("ZARNEL_DEF_PATH");
}

// A dictionary that is not found is named in one error line with where it was looked for: the name
// itself, then each directory of ZARNEL_DEF_PATH (an empty element, the working directory again,
// not repeated), or that the variable is not set or names no directory; of a finder of the
// caller's own it is said only that it found none. A secondary dictionary that is not found is
// not missed.
TEST_F(DicomDefDictionary, MissingDictionaryIsNamedWithWhereItWasLookedFor)
{
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    fs::create_directories(a);
    fs::create_directories(b);
    const std::string head = "Error: The definition file \"tag_tab.def\" was not found";
    const std::string here = head + ": looked for as \"tag_tab.def\" (the working directory)";
    struct Row {
        const char *defpath;  // null: unset
        bool own_finder;
        std::string line;
    };
    // Two details in one value: the empty element between the colons must not appear in the
    // message, and the slash at the end of b must not be doubled, so the expected text has b +
    // "/tag_tab.def". The string has to outlive the rows, which keep a pointer into it.
    const std::string two = a + "::" + b + "/";
    const Row rows[] = {
        {nullptr, false, here + " only; ZARNEL_DEF_PATH is not set."},
        {"", false, here + " only; ZARNEL_DEF_PATH names no directory."},
        {two.c_str(), false,
         here + " and along ZARNEL_DEF_PATH as \"" + a + "/tag_tab.def\", \"" + b + "/tag_tab.def\"."},
        {nullptr, true, head + " by the finder of the application record."},
    };
    const char *old = std::getenv("ZARNEL_DEF_PATH");
    const std::string saved = old != nullptr ? old : "";
    for (const Row &r : rows) {
        if (r.defpath != nullptr)
            ::setenv("ZARNEL_DEF_PATH", r.defpath, 1);
        else
            ::unsetenv("ZARNEL_DEF_PATH");
        app.getdeffile = r.own_finder ? files::def_finder : getDICOMdeffilefromenvpath;
        // The log grows over all rows of the loop, so only the lines added by this call are
        // compared. Each call must add exactly one.
        size_t before = log_lines().size();
        EXPECT_EQ(InitTagDef(&app, 0), -1) << r.line;
        std::vector<std::string> lines = log_lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
                  std::vector<std::string>{r.line});
    }
    ::setenv("ZARNEL_DEF_PATH", two.c_str(), 1);
    app.getdeffile = getDICOMdeffilefromenvpath;
    // The dictionary is now put into the last directory of the path. The primary file is found
    // there while tag2_tab.def is still missing, so any "was not found" line would have to come
    // from the secondary file.
    write_file(fs::path(b) / "tag_tab.def", kGood);
    size_t before = log_lines().size();
    EXPECT_EQ(InitTagDef(&app, 0), 0);
    for (size_t i = before; i < log_lines().size(); ++i)
        EXPECT_EQ(log_lines()[i].find("was not found"), std::string::npos) << log_lines()[i];
    if (old != nullptr)
        ::setenv("ZARNEL_DEF_PATH", saved.c_str(), 1);
    else
        ::unsetenv("ZARNEL_DEF_PATH");
}

}  // namespace

namespace {

// The installed dictionary defs/tag_tab.def, found through ZARNEL_DEF_PATH like the programs find it.
class DicomDefInstalled : public DicomDefDictionary {
protected:
    // The base class runs first, since it builds the record whose finder is then replaced by the
    // one that reads ZARNEL_DEF_PATH. The variable is only saved here; each test sets it as it
    // needs.
    void SetUp() override
    {
        DicomDefDictionary::SetUp();
        const char *old = std::getenv("ZARNEL_DEF_PATH");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        app.getdeffile = getDICOMdeffilefromenvpath;
        defs_ = std::string(ZARNEL_SOURCE_DIR) + "/defs";
    }
    // Runs even when an ASSERT ends the test early, so the tests of this class may use ASSERT
    // after changing the variable.
    void TearDown() override
    {
        if (had_)
            ::setenv("ZARNEL_DEF_PATH", old_.c_str(), 1);
        else
            ::unsetenv("ZARNEL_DEF_PATH");
        DicomDefDictionary::TearDown();
    }
    // Counts the lines that begin with a brace as an independent check on the loader. This holds
    // only while each record of the installed file starts in the first column of its own line, and
    // no text continued on a new line begins with a brace.
    int records_in(const std::string &path)
    {
        std::ifstream in(path);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += !line.empty() && line[0] == '{';
        return n;
    }
    std::string defs_;

private:
    bool had_ = false;
    std::string old_;
};

TEST_F(DicomDefInstalled, LoadsWithoutFormatErrorAndLogsAtLevelThree)
{
    std::string file = defs_ + "/tag_tab.def";
    ASSERT_TRUE(fs::exists(file));
    ::setenv("ZARNEL_DEF_PATH", (dir.string() + ":" + defs_).c_str(), 1);
    ASSERT_EQ(InitTagDef(&app, 0), 0);
    // The scratch directory comes first in the path but holds no dictionary, so the file must come
    // from the second directory; the log line checked below confirms the full path.
    EXPECT_EQ(app.DIM_OF_TagVR, records_in(file));
    EXPECT_EQ(app.DIM_OF_TagVR2, 0);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Info: Loading primary DICOM Attribute Tag definition file " + file});

    // The item tags that the writer needs, with the VR "XX".
    for (uint32_t tag : {0xFFFEE000u, 0xFFFEE00Du, 0xFFFEE0DDu}) {
        EVR vr = EVR_UNKNOWN;
        EXPECT_EQ(getVR(&app, tag, &vr), 0) << std::hex << tag;
        EXPECT_EQ(vr, EVR_XX) << std::hex << tag;
    }
    const char *name = nullptr, *vrtext = nullptr;
    EVR vr = EVR_UNKNOWN;
    // The tag is in group 6002, so the name comes from the row of group 6000 after folding.
    EXPECT_EQ(getVRandName(&app, 0x60023000, &vr, &vrtext, &name), 0);
    EXPECT_STREQ(name, "Overlay Data");
    EXPECT_STREQ(vrtext, "OW");
}

TEST_F(DicomDefInstalled, SecondaryFileExtendsIt)
{
    write_file(dir / "tag2_tab.def",
               "# site additions\n{0x00091010, \"Site Private Value\", \"DS\", 1, \"\", \"\"},\n"
               "{0x00100010, \"Not Used: primary wins\", \"LO\", 1, \"\", \"\"},\n");
    ::setenv("ZARNEL_DEF_PATH", (defs_ + ":" + dir.string()).c_str(), 1);
    // The two names are searched separately along the same path: tag_tab.def is found in the first
    // directory and tag2_tab.def only in the second.
    ASSERT_EQ(InitTagDef(&app, 0), 0);
    EXPECT_EQ(app.DIM_OF_TagVR2, 2);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
        "Info: Loading primary DICOM Attribute Tag definition file " + defs_ + "/tag_tab.def",
        "Info: Loading secondary DICOM Attribute Tag definition file " + (dir / "tag2_tab.def").string()}));
    EVR vr = EVR_UNKNOWN;
    const char *name = nullptr;
    // The VR text is not wanted here, and a null pointer in its place is accepted.
    EXPECT_EQ(getVRandName(&app, 0x00091010, &vr, nullptr, &name), 0);
    EXPECT_EQ(vr, EVR_DS);
    EXPECT_STREQ(name, "Site Private Value");
    EXPECT_EQ(getAttrName(&app, 0x00100010, &name), 0);
    // The secondary row for this tag is loaded, as the count of 2 shows, but it never answers. The
    // check is only that its name is not returned, so the wording in the installed dictionary may
    // change.
    EXPECT_STRNE(name, "Not Used: primary wins");
}

}  // namespace
