// Conversion rules of group 0008: each rule's bytes, empty element against nothing added, the
// stopping rules, the clock rules and the UID rule of the SOP instance.
#include <gtest/gtest.h>

#include <regex>

#include "convert.h"

namespace {

using convert::kHead;
using convert::RuleRow;
using std::nullopt;

// Expected value of an element that is added with zero length. It differs from nullopt, which
// expects no element at all: without a study date, Study Date is added empty while Series Date is
// not added.
const std::string kEmpty;
// Six characters over the 64 that the Manufacturer and Institution Name rows allow, so the value
// is cut to 64 and the complaint still reports the original length of 70.
const std::string k70(70, 'x');

// Adds nothing to the shared fixture; it gives the tests of this group a suite name of their own.
class Rela0008 : public convert::Rules {};

// Each row gives a name, the rule, the header lines, the tag, the expected bytes and the expected
// complaints. Values are stored with even length, so pads are part of the expectation: DYNAMIC
// makes 33 characters and gets a space, STATIC makes 32 and gets none. A UID is padded with a zero
// byte instead, and its row passes the length 26 because a plain literal would end at that byte.
// Short date and time parts are filled up: 2002:8:5 becomes 20020805 and 9:05 becomes 090500. An
// invalid date is added empty with a warning, even by the Series Date rule, which adds nothing
// when the value is missing.
CONVERT_RULE_TABLE(
    Rela0008,
    // Image Type: the study kind from "type of data" and, for tomography, "process status".
    RuleRow{"ImageTypeStatic", f_Image_Type_0008_0008, "type of data := static\n", 0x0008, 0x0008,
            "ORIGINAL\\PRIMARY\\STATIC\\EMISSION", {}},
    RuleRow{"ImageTypeDynamicPadded", f_Image_Type_0008_0008, "type of data := Dynamic\n", 0x0008, 0x0008,
            "ORIGINAL\\PRIMARY\\DYNAMIC\\EMISSION ", {}},
    RuleRow{"ImageTypeGatedPadded", f_Image_Type_0008_0008, "type of data := GATED\n", 0x0008, 0x0008,
            "ORIGINAL\\PRIMARY\\GATED\\EMISSION ", {}},
    RuleRow{"ImageTypeTomo", f_Image_Type_0008_0008, "type of data := Tomographic\nprocess status := acquired\n",
            0x0008, 0x0008, "ORIGINAL\\PRIMARY\\TOMO\\EMISSION", {}},
    RuleRow{"ImageTypeReconTomo", f_Image_Type_0008_0008,
            "type of data := Tomographic\nprocess status := Reconstructed\n", 0x0008, 0x0008,
            "ORIGINAL\\PRIMARY\\RECON TOMO\\EMISSION", {}},
    RuleRow{"ImageTypeGatedTomo", f_Image_Type_0008_0008, "type of data := GSPECT\nprocess status := Acquired\n",
            0x0008, 0x0008, "ORIGINAL\\PRIMARY\\GATED TOMO\\EMISSION", {}},
    RuleRow{"ImageTypeReconGatedTomoNotCut", f_Image_Type_0008_0008,
            "type of data := gspect\nprocess status := RECONSTRUCTED\n", 0x0008, 0x0008,
            "ORIGINAL\\PRIMARY\\RECON GATED TOMO\\EMISSION", {}},
    RuleRow{"ImageTypeOther", f_Image_Type_0008_0008, "type of data := OTHER\n", 0x0008, 0x0008,
            "DERIVED\\SECONDARY\\\\CAPTURED ", {}},
    // Modality and SOP Class UID: "Other" makes a Secondary Capture object.
    RuleRow{"ModalityNM", f_Modality_0008_0060, "type of data := Static\n", 0x0008, 0x0060, "NM", {}},
    RuleRow{"ModalityOT", f_Modality_0008_0060, "type of data := other\n", 0x0008, 0x0060, "OT", {}},
    RuleRow{"ModalityOthersIsNotOther", f_Modality_0008_0060, "type of data := Others\n", 0x0008, 0x0060, "NM",
            {}},
    RuleRow{"ModalityWithoutTypeOfData", f_Modality_0008_0060, "", 0x0008, 0x0060, "NM", {}},
    RuleRow{"SOPClassNM", f_SOP_Class_UID_0008_0016, "type of data := Static\n", 0x0008, 0x0016,
            "1.2.840.10008.5.1.4.1.1.20", {}},
    RuleRow{"SOPClassSCZeroPadded", f_SOP_Class_UID_0008_0016, "type of data := Other\n", 0x0008, 0x0016,
            std::string("1.2.840.10008.5.1.4.1.1.7\0", 26), {}},
    // Dates and times from "study date" and "study time".
    RuleRow{"StudyDate", f_Study_Date_0008_0020, "study date := 2002:08:15\n", 0x0008, 0x0020, "20020815", {}},
    RuleRow{"SeriesDate", f_Series_Date_0008_0021, "study date := 2002:08:15\n", 0x0008, 0x0021, "20020815", {}},
    RuleRow{"AcquisitionDate", f_Acquisition_Date_0008_0022, "study date := 2002:8:5\n", 0x0008, 0x0022,
            "20020805", {}},
    RuleRow{"ImageDate", f_Image_Date_0008_0023, "study date := 1950:2:28\n", 0x0008, 0x0023, "19500228", {}},
    RuleRow{"StudyDateAlwaysAdded", f_Study_Date_0008_0020, "", 0x0008, 0x0020, kEmpty, {}},
    RuleRow{"ImageDateAlwaysAdded", f_Image_Date_0008_0023, "study date :=\n", 0x0008, 0x0023, kEmpty, {}},
    RuleRow{"SeriesDateOnlyWithAValue", f_Series_Date_0008_0021, "", 0x0008, 0x0021, nullopt, {}},
    RuleRow{"AcquisitionDateOnlyWithAValue", f_Acquisition_Date_0008_0022, "study date :=\n", 0x0008, 0x0022,
            nullopt, {}},
    RuleRow{"InvalidStudyDateIsEmptyNeverToday", f_Study_Date_0008_0020, "study date := 1950:02:30\n", 0x0008,
            0x0020, kEmpty,
            {"Warning: Study Date (0008,0020) left empty: \"1950:02:30\" of Interfile key \"study date\" is not "
             "a valid date"}},
    RuleRow{"InvalidSeriesDateIsEmpty", f_Series_Date_0008_0021, "study date := 2002:13:01\n", 0x0008, 0x0021,
            kEmpty,
            {"Warning: Series Date (0008,0021) left empty: \"2002:13:01\" of Interfile key \"study date\" is not "
             "a valid date"}},
    RuleRow{"StudyTime", f_Study_Time_0008_0030, "study time := 14:16:04\n", 0x0008, 0x0030, "141604", {}},
    RuleRow{"SeriesTimeWithoutSeconds", f_Series_Time_0008_0031, "study time := 12:30\n", 0x0008, 0x0031,
            "123000", {}},
    RuleRow{"AcquisitionTime", f_Acquisition_Time_0008_0032, "study time := 9:05\n", 0x0008, 0x0032, "090500",
            {}},
    RuleRow{"ImageTimeAlwaysAdded", f_Image_Time_0008_0033, "", 0x0008, 0x0033, kEmpty, {}},
    RuleRow{"SeriesTimeOnlyWithAValue", f_Series_Time_0008_0031, "", 0x0008, 0x0031, nullopt, {}},
    RuleRow{"InvalidTimeNeverHoldsAColon", f_Study_Time_0008_0030, "study time := 25:00:00\n", 0x0008, 0x0030,
            kEmpty,
            {"Warning: Study Time (0008,0030) left empty: \"25:00:00\" of Interfile key \"study time\" is not a "
             "valid time"}},
    // Equipment and fixed texts.
    RuleRow{"ConversionType", f_Conversion_Type_0008_0064, "", 0x0008, 0x0064, "WSD ", {}},
    RuleRow{"Manufacturer", f_Manufacturer_0008_0070, "originating system := ACME\n", 0x0008, 0x0070, "ACME", {}},
    RuleRow{"ManufacturerEvenNotPadded", f_Manufacturer_0008_0070, "originating system := ACME 7\n", 0x0008, 0x0070,
            "ACME 7", {}},
    RuleRow{"ManufacturerOddPadded", f_Manufacturer_0008_0070, "originating system := ACME1\n", 0x0008, 0x0070,
            "ACME1 ", {}},
    RuleRow{"ManufacturerWithoutValueIsEmpty", f_Manufacturer_0008_0070, "", 0x0008, 0x0070, kEmpty, {}},
    RuleRow{"ManufacturerEmptyValueIsEmpty", f_Manufacturer_0008_0070, "originating system :=\n", 0x0008,
            0x0070, kEmpty, {}},
    RuleRow{"ManufacturerCutToLO", f_Manufacturer_0008_0070, "originating system := " + k70 + "\n",
            0x0008, 0x0070, std::string(64, 'x'),
            {"Warning: Manufacturer (0008,0070) cut to 64 characters: the value of Interfile key \"originating "
             "system\" has 70"}},
    RuleRow{"InstitutionName", f_Institution_Name_0008_0080, "original institution := General\n", 0x0008,
            0x0080, "General ", {}},
    RuleRow{"InstitutionNameEmptyValueAddsNothing", f_Institution_Name_0008_0080, "original institution :=\n",
            0x0008, 0x0080, nullopt, {}},
    RuleRow{"InstitutionNameWithoutValueAddsNothing", f_Institution_Name_0008_0080, "", 0x0008, 0x0080, nullopt,
            {}},
    RuleRow{"InstitutionNameCutToLO", f_Institution_Name_0008_0080,
            "original institution := " + k70 + "\n", 0x0008, 0x0080, std::string(64, 'x'),
            {"Warning: Institution Name (0008,0080) cut to 64 characters: the value of Interfile key \"original "
             "institution\" has 70"}},
    RuleRow{"AccessionNumberEmpty", f_Accession_Number_0008_0050, "", 0x0008, 0x0050, kEmpty, {}},
    RuleRow{"ReferringPhysicianEmpty", f_Referring_Physician_s_Name_0008_0090, "", 0x0008, 0x0090, kEmpty, {}},
    // A rule that prepares an empty value and adds nothing.
    RuleRow{"InstanceCreatorUIDAddsNothing", f_Instance_Creator_UID_0008_0014, "", 0x0008, 0x0014, nullopt, {}});

// Specific Character Set follows the texts already in the object, in sequence items too: none
// for ASCII, ISO_IR 192 when all texts with other characters are UTF-8, else ISO_IR 100. Bytes
// outside ASCII in a value that the character set does not govern (a UID here) do not count.
TEST_F(Rela0008, SpecificCharacterSetFollowsTheTexts)
{
    // One header serves all rows, since the answer depends on the object's texts; only the object
    // is rebuilt for each row.
    header(kHead);
    const struct {
        const char *name;
        std::vector<std::pair<uint16_t, std::string>> texts;  // (0010,eeee) texts, then an energy window name
        // Text placed inside a sequence item; when empty, the row builds no sequence.
        std::string window;
        // Expected value of (0008,0005); nullopt means that the rule must not add the element.
        std::optional<std::string> set;
    } rows[] = {
        {"ascii", {{0x0010, "Doe^Jane"}, {0x0020, "12345"}}, "Tc99m", nullopt},
        {"none", {}, "", nullopt},
        {"utf8", {{0x0010, "M\xC3\xBCller^J\xC3\xBCrgen"}, {0x0020, "12345"}}, "Tc99m", "ISO_IR 192"},
        {"latin1", {{0x0010, "M\xFCller^J\xFCrgen"}}, "", "ISO_IR 100"},
        {"utf8 in an item", {{0x0010, "Doe^Jane"}}, "Tc99m \xE2\x80\x93 main", "ISO_IR 192"},
        {"utf8 and latin1", {{0x0010, "M\xC3\xBCller"}, {0x0020, "J\xFCrgen"}}, "", "ISO_IR 100"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Every row needs a fresh object, because the rule judges the texts it finds there. With
        // the name of the "latin1" row left over, the "utf8 in an item" row would hold both
        // encodings and give ISO_IR 100 instead of ISO_IR 192.
        DO_closeObject(&io);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
        for (const auto &t : r.texts)
            ASSERT_EQ(i2d_add_text(&app, io.O, 0x0010, t.first, t.second.c_str(), nullptr), 0);
        // The byte FC is neither ASCII nor valid UTF-8 here. It is in the object of every row, so
        // a rule that counted UIDs would fail the "ascii" and "none" rows, which expect no
        // element, and the "utf8" row, which expects ISO_IR 192.
        i2d_add_uid(&app, io.O, 0x0008, 0x0016, "1.2\xFC");
        if (!r.window.empty()) {
            // Sequence and item both have undefined length, so each is ended by its own
            // delimitation: first the item, then the sequence. The text has to be added between
            // the start of the item and its delimitation to lie inside it, which makes the rule
            // descend to find it.
            ASSERT_EQ(i2d_add(&app, io.O, 0x0054, 0x0012, nullptr, DO_UNDEFINED_LENGTH), 0);
            add_Item(&app, io.O, DO_UNDEFINED_LENGTH);
            ASSERT_EQ(i2d_add_text(&app, io.O, 0x0054, 0x0018, r.window.c_str(), nullptr), 0);
            add_Item_Delimitation_Item(&app, io.O);
            add_Sequence_Delimitation_Item(&app, io.O);
        }
        // The rule has to run after all texts are added, since it looks only at what the object
        // already holds.
        EXPECT_EQ(run(f_Specific_Character_Set_0008_0005), 0);
        EXPECT_EQ(element(0x0008, 0x0005), r.set);
    }
}

// The code item rules copy what their caller hands over; no driver calls them.
TEST_F(Rela0008, CodeItemRulesCopyWhatTheCallerHands)
{
    header(kHead);
    // Seven characters, so the stored value gets one space to reach even length.
    V.d_Code_Value = "T-D3000";
    // Eighteen characters: the first 16 are kept, which drops the final "RE", and one complaint
    // reports the cut.
    V.d_Coding_Scheme_Designator = "SNOMED-RT-AND-MORE";
    V.d_Code_Meaning = "";
    EXPECT_EQ(run(f_Code_Value_0008_0100), 0);
    EXPECT_EQ(run(f_Coding_Scheme_Designator_0008_0102), 0);
    EXPECT_EQ(run(f_Code_Meaning_0008_0104), 0);
    EXPECT_EQ(element(0x0008, 0x0100), "T-D3000 ");
    EXPECT_EQ(element(0x0008, 0x0102), "SNOMED-RT-AND-MO");  // cut to SH
    EXPECT_EQ(element(0x0008, 0x0104), std::nullopt);        // nothing for an empty meaning
    // The second round swaps the cases: the value is now empty and the meaning filled. The empty
    // Code Value must replace the earlier "T-D3000 ", whereas the empty meaning of the first round
    // left no element.
    V.d_Code_Value = "";
    V.d_Code_Meaning = "Chest";
    EXPECT_EQ(run(f_Code_Value_0008_0100), 0);
    EXPECT_EQ(run(f_Code_Meaning_0008_0104), 0);
    EXPECT_EQ(element(0x0008, 0x0100), "");  // empty, but added
    EXPECT_EQ(element(0x0008, 0x0104), "Chest ");
    // Exactly one complaint is expected: the scheme rule ran once, and neither the empty value nor
    // the empty meaning is reported.
    EXPECT_EQ(complaints(), std::vector<std::string>{"Warning: Coding Scheme Designator (0008,0102) cut to 16 "
                                                     "characters from 18"});
}

TEST_F(Rela0008, InstanceCreationReadsTheClock)
{
    header(kHead);
    // The two clock readings enclose both rules, so the moment the rules read lies between them.
    time_t before = time(nullptr);
    EXPECT_EQ(run(f_Instance_Creation_Date_0008_0012), 0);
    EXPECT_EQ(run(f_Instance_Creation_Time_0008_0013), 0);
    time_t after = time(nullptr);
    // If the element is missing, "none" fails the pattern below and shows up in the failure
    // message, where reading an empty optional would throw.
    std::string date = element(0x0008, 0x0012).value_or("none");
    // From here on the local string hides the function time(), so both clock readings have to be
    // taken above this line.
    std::string time = element(0x0008, 0x0013).value_or("none");
    EXPECT_TRUE(std::regex_match(date, std::regex("[0-9]{8}"))) << date;
    // Six digits and ".00" make nine characters, hence the space at the end. The time is checked
    // for its form only, not against the clock.
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-9]{6}\\.00 "))) << time;
    char expect[2][16];
    for (int i = 0; i < 2; i++) {
        // The first pass formats the reading from before the rules, the second the one from after,
        // both in local time.
        time_t t = i ? after : before;
        struct tm lt {};
        localtime_r(&t, &lt);
        strftime(expect[i], sizeof expect[i], "%Y%m%d", &lt);
    }
    // Either date is accepted, because midnight may pass between the two readings.
    EXPECT_TRUE(date == expect[0] || date == expect[1]) << date;
}

TEST_F(Rela0008, SOPInstanceUIDEndsWithTheImageNumber)
{
    header(kHead);
    // Both elements must be in the object before the rule runs; the text "7" of (0020,0013)
    // returns as the last component of the UID.
    i2d_add_text(&app, io.O, 0x0020, 0x0011, "", nullptr);
    i2d_add_text(&app, io.O, 0x0020, 0x0013, "7", nullptr);
    EXPECT_EQ(run(f_SOP_Instance_UID_0008_0018), 0);
    std::string uid = "1.2.3.4.20020808141604.123456789012345678.1.1.7";  // 47 characters
    // 47 characters are odd, so one zero byte is expected as pad. It is built with a count because
    // appending the literal "\0" would add nothing.
    EXPECT_EQ(element(0x0008, 0x0018), uid + std::string(1, '\0'));
}

TEST_F(Rela0008, RulesThatRunAgainReplaceTheirElement)
{
    header(std::string(kHead) + "type of data := Static\noriginating system := ACME\nstudy date := 2002:08:15\n");
    // Each rule runs twice in a row; a rule that appended without replacing would leave its tag in
    // the list twice.
    for (i2d_rule rule : {f_Modality_0008_0060, f_Image_Type_0008_0008, f_Manufacturer_0008_0070,
                          f_Study_Date_0008_0020, f_Accession_Number_0008_0050}) {
        EXPECT_EQ(run(rule), 0);
        EXPECT_EQ(run(rule), 0);
    }
    // Five tags after ten runs, in the order in which the rules ran, not in tag order.
    EXPECT_EQ(tags(), (std::vector<std::string>{"0008,0060", "0008,0008", "0008,0070", "0008,0020", "0008,0050"}));
    // A new header leaves the elements of the object in place. Modality therefore changes from NM
    // to OT in an object that still has five elements.
    header(std::string(kHead) + "type of data := Other\n");
    EXPECT_EQ(run(f_Modality_0008_0060), 0);
    EXPECT_EQ(element(0x0008, 0x0060), "OT");
    EXPECT_EQ(tags().size(), 5u);
}

// Empty rules touch neither the object nor the scratch record.
TEST_F(Rela0008, EmptyRulesTouchNothing)
{
    header(std::string(kHead) + "type of data := Static\n");
    // Copy of the scratch record taken after the header is read, so that only changes made by the
    // rules count.
    S_i2dvars before = V;
    for (i2d_rule rule :
         {f_Institution_Address_0008_0081, f_Station_Name_0008_1010, f_Study_Description_0008_1030,
          f_Series_Description_0008_103E, f_Institutional_Department_Name_0008_1040,
          f_Performing_Physicians__Name_0008_1050, f_Name_of_Physician_s__Reading_Study_0008_1060,
          f_Operators__Name_0008_1070, f_Admitting_Diagnoses_Description_0008_1080,
          f_Manufacturer_s_Model_Name_0008_1090, f_Referenced_Study_Sequence_0008_1110,
          f_Referenced_Study_Component_Sequence_0008_1111, f_Referenced_Patient_Sequence_0008_1120,
          f_Referenced_Overlay_Sequence_0008_1130, f_Referenced_Image_Sequence_0008_1140,
          f_Referenced_Curve_Sequence_0008_1145, f_Referenced_SOP_Class_UID_0008_1150,
          f_Referenced_SOP_Instance_UID_0008_1155, f_Derivation_Description_0008_2111,
          f_Source_Image_Sequence_0008_2112})
        EXPECT_EQ(run(rule), 0);
    EXPECT_TRUE(tags().empty());
    // Compares the whole record byte by byte, so a field added later is covered too. Text pointers
    // are compared as addresses, not by the text they point to.
    EXPECT_EQ(std::memcmp(&before, &V, sizeof V), 0);
}

// A header that must end the run. There is no expected element, because the process exits before
// one could be checked.
struct StopRow {
    const char *name;
    i2d_rule rule;
    // Lines placed directly after "!INTERFILE :=", so a row has to bring its own imaging modality
    // if the rule needs one.
    const char *lines;
    // Text after "Error: ". It is used as a regular expression, so special characters in a new
    // message need escaping.
    const char *message;
};

// A separate fixture, because these tests take their rows through GetParam().
class Rela0008Stops : public convert::Rules, public ::testing::WithParamInterface<StopRow> {};

// The rules that find no kind of object end the run: the message at error level, status 1.
TEST_P(Rela0008Stops, EndTheRunWithTheirMessage)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // exit, instead of continuing from a fork of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const StopRow &r = GetParam();
    // kHead is left out on purpose: with it the Modality rule passes without any further modality
    // line, so the ModalityMissing row could not stop.
    header(std::string("!INTERFILE :=\n") + r.lines);
    // The rule ends only the child process. The test passes if the exit status is 1 and the error
    // output contains the message.
    EXPECT_EXIT(run(r.rule), ::testing::ExitedWithCode(1), std::string("Error: ") + r.message);
}

// The rows mark the borders of the accepted values. "Others" stops Image Type although Modality
// takes it as NM. Tomographic and GSPECT data also need a process status of acquired or
// reconstructed, so a missing one or "Filtered" stops. "nucme" is one letter short of "nucmed".
// The row names become parts of test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rela0008, Rela0008Stops,
    ::testing::Values(
        StopRow{"ImageTypeWithoutTypeOfData", f_Image_Type_0008_0008, "imaging modality := nucmed\n",
                "Image type not specified"},
        StopRow{"ImageTypeOthers", f_Image_Type_0008_0008, "type of data := Others\n", "Image type not specified"},
        StopRow{"ImageTypeCurve", f_Image_Type_0008_0008, "type of data := Curve\n", "Image type not specified"},
        StopRow{"ImageTypeTomoWithoutProcessStatus", f_Image_Type_0008_0008, "type of data := Tomographic\n",
                "Image type not specified"},
        StopRow{"ImageTypeGspectWithOtherStatus", f_Image_Type_0008_0008,
                "type of data := GSPECT\nprocess status := Filtered\n", "Image type not specified"},
        StopRow{"ModalityNotNucmed", f_Modality_0008_0060,
                "imaging modality := nuclear medicine\ntype of data := Static\n",
                "Modality not NM, OT or not specified"},
        StopRow{"ModalityMissing", f_Modality_0008_0060, "type of data := Static\n",
                "Modality not NM, OT or not specified"},
        StopRow{"SOPClassRepeatsTheCheck", f_SOP_Class_UID_0008_0016, "imaging modality := nucme\n",
                "Modality not NM, OT or not specified"}),
    [](const ::testing::TestParamInfo<StopRow> &info) { return std::string(info.param.name); });

TEST_F(Rela0008, ModalityPassesNucmedInAnyCase)
{
    // The last value shows that a longer word beginning with "nucmed" passes as well, while
    // "nuclear medicine" in the stopping rows does not.
    for (const char *modality : {"NUCMED", "NucMed", "nucmedicine"}) {
        header(std::string("!INTERFILE :=\nimaging modality := ") + modality + "\ntype of data := Static\n");
        EXPECT_EQ(run(f_Modality_0008_0060), 0) << modality;
        EXPECT_EQ(element(0x0008, 0x0060), "NM") << modality;
    }
}

}  // namespace
