// Conversion rules of group 0020: identification numbers, the three generated UIDs, position.
#include <gtest/gtest.h>

#include "convert.h"

namespace {

using convert::kHead;
using convert::RuleRow;
using std::nullopt;

// Expected value of an element that is present but has no value. Rows that want no element at all
// use nullopt, so exchanging the two changes what a row tests.
const std::string kEmpty;

class Rela0020 : public convert::Rules {};

// Image Number is read as a number and written again, so 007 becomes "7" plus a space. 40000 would
// turn negative in a signed 16-bit variable and 4294967296, which is 2 to the power of 32, would
// become 0 in a 32-bit one; the first has to survive and the second to leave the element empty
// with a warning. For Images in Acquisition, a reconstructed GSPECT study counts its 64
// projections and not its 16 images, while an acquired one counts all 512 images. Without a usable
// type, status or count that element is not added.
CONVERT_RULE_TABLE(
    Rela0020,
    RuleRow{"StudyIDOf15Padded", f_Study_ID_0020_0010, "study ID := ABCDEFGHIJKLMNO\n", 0x0020, 0x0010,
            "ABCDEFGHIJKLMNO ", {}},
    RuleRow{"StudyIDOf20Cut", f_Study_ID_0020_0010, "study ID := ABCDEFGHIJKLMNOPQRST\n", 0x0020, 0x0010,
            "ABCDEFGHIJKLMNOP",
            {"Warning: Study ID (0020,0010) cut to 16 characters: the value of Interfile key \"study ID\" has "
             "20"}},
    RuleRow{"StudyIDWithoutValueIsEmpty", f_Study_ID_0020_0010, "", 0x0020, 0x0010, kEmpty, {}},
    RuleRow{"SeriesNumberEmpty", f_Series_Number_0020_0011, "", 0x0020, 0x0011, kEmpty, {}},
    RuleRow{"AcquisitionNumberAddsNothing", f_Acquisition_Number_0020_0012, "", 0x0020, 0x0012, nullopt, {}},
    RuleRow{"ImageNumber7", f_Image_Number_0020_0013, "image number := 7\n", 0x0020, 0x0013, "7 ", {}},
    RuleRow{"ImageNumber42", f_Image_Number_0020_0013, "image number := 42\n", 0x0020, 0x0013, "42", {}},
    RuleRow{"ImageNumberLeadingZeros", f_Image_Number_0020_0013, "image number := 007\n", 0x0020, 0x0013, "7 ",
            {}},
    RuleRow{"ImageNumberBeyond16BitsDoesNotWrap", f_Image_Number_0020_0013, "image number := 40000\n", 0x0020,
            0x0013, "40000 ", {}},
    RuleRow{"ImageNumberBeyondISIsEmpty", f_Image_Number_0020_0013, "image number := 4294967296\n", 0x0020,
            0x0013, kEmpty,
            {"Warning: Not an integer from -2147483648 to 2147483647 in Interfile key \"image number\": "
             "\"4294967296\""}},
    RuleRow{"ImageNumberNotANumberIsEmpty", f_Image_Number_0020_0013, "image number := first\n", 0x0020, 0x0013,
            kEmpty,
            {"Warning: Not an integer from -2147483648 to 2147483647 in Interfile key \"image number\": "
             "\"first\""}},
    RuleRow{"ImageNumberWithoutValueIsEmpty", f_Image_Number_0020_0013, "", 0x0020, 0x0013, kEmpty, {}},
    RuleRow{"PatientOrientationEmpty", f_Patient_Orientation_0020_0020, "", 0x0020, 0x0020, kEmpty, {}},
    RuleRow{"LateralityEmpty", f_Laterality_0020_0060, "", 0x0020, 0x0060, kEmpty, {}},
    RuleRow{"PositionReferenceIndicatorEmpty", f_Position_Reference_Indicator_0020_1040, "", 0x0020, 0x1040,
            kEmpty, {}},
    // Images in Acquisition: the count key depends on the study kind.
    RuleRow{"ImagesStatic", f_Images_in_Acquisition_0020_1002,
            "type of data := Static\ntotal number of images := 5\n", 0x0020, 0x1002, "5 ", {}},
    RuleRow{"ImagesGspectReconstructedAreProjections", f_Images_in_Acquisition_0020_1002,
            "type of data := GSPECT\nprocess status := Reconstructed\nnumber of projections := 64\n"
            "total number of images := 16\n",
            0x0020, 0x1002, "64", {}},
    RuleRow{"ImagesGspectAcquiredAreAllImages", f_Images_in_Acquisition_0020_1002,
            "type of data := gspect\nprocess status := Acquired\nnumber of projections := 64\n"
            "total number of images := 512\n",
            0x0020, 0x1002, "512 ", {}},
    RuleRow{"ImagesTomoWithoutStatusAddsNothing", f_Images_in_Acquisition_0020_1002,
            "type of data := Tomographic\ntotal number of images := 8\n", 0x0020, 0x1002, nullopt, {}},
    RuleRow{"ImagesWithoutTypeOfDataAddsNothing", f_Images_in_Acquisition_0020_1002,
            "total number of images := 8\n", 0x0020, 0x1002, nullopt, {}},
    RuleRow{"ImagesWithoutCountAddsNothing", f_Images_in_Acquisition_0020_1002, "type of data := Dynamic\n",
            0x0020, 0x1002, nullopt, {}},
    RuleRow{"ImagesNegativeCountAddsNothing", f_Images_in_Acquisition_0020_1002,
            "type of data := Dynamic\ntotal number of images := -3\n", 0x0020, 0x1002, nullopt,
            {"Warning: Not an integer from 0 to 2147483647 in Interfile key \"total number of images\": "
             "\"-3\""}});

// Study, Series and SOP Instance UID: root, the conversion's stamp, then ".1.1" for the series and
// the image number for the instance (Series Number is empty, Acquisition Number absent).
TEST_F(Rela0020, UIDsFollowTheRootAndTheStamp)
{
    header(std::string(kHead) + "image number := 7\n");
    // The text is 41 characters long: 7 for the root, 14 and 18 for the two parts of the stamp,
    // and 2 dots. Comparing with fixed text works only while root and stamp are the same in every
    // run.
    const std::string base = "1.2.3.4.20020808141604.123456789012345678";
    EXPECT_EQ(run(f_Study_Instance_UID_0020_000D), 0);
    EXPECT_EQ(run(f_Series_Number_0020_0011), 0);
    EXPECT_EQ(run(f_Series_Instance_UID_0020_000E), 0);
    // Image Number runs before the SOP Instance UID, whose last component is that number, here 7.
    EXPECT_EQ(run(f_Image_Number_0020_0013), 0);
    EXPECT_EQ(run(f_SOP_Instance_UID_0008_0018), 0);
    // UIDs are padded to an even length with a zero byte, not with the space used for other text.
    // The byte is built with std::string(1, '\0') because a literal "\0" would end at once and add
    // nothing.
    EXPECT_EQ(element(0x0020, 0x000D), base + std::string(1, '\0'));  // 41 characters: zero-padded
    EXPECT_EQ(element(0x0020, 0x000E), base + ".1.1" + std::string(1, '\0'));
    // The two appended parts bring the lengths to 45 and 47, both odd, so these UIDs need the zero
    // byte as well.
    EXPECT_EQ(element(0x0008, 0x0018), base + ".1.1.7" + std::string(1, '\0'));
    EXPECT_TRUE(complaints().empty());
}

// Without a UID root the conversion must stop: the rule fails, adds nothing and says why.
TEST_F(Rela0020, UIDRulesFailWithoutARoot)
{
    header(kHead);
    convert::g_baseuid = "";
    EXPECT_EQ(run(f_Study_Instance_UID_0020_000D), -1);
    // The file exists but holds only a comment line and an empty line, neither of which counts as
    // a root.
    convert::g_baseuid = dir.file("base.uid", "# no root here\n\n");
    EXPECT_EQ(run(f_Series_Instance_UID_0020_000E), -1);
    // A UID component may not start with a zero unless it is the single digit 0, so the "03" makes
    // this root invalid. The file name is the same as before; only the content changes.
    convert::g_baseuid = dir.file("base.uid", "1.2.03\n");
    EXPECT_EQ(run(f_SOP_Instance_UID_0008_0018), -1);
    EXPECT_TRUE(tags().empty());
    // The complaints pile up over the three runs, so their order is that of the runs: file not
    // found, no root in it, root not valid. The parentheses around the vector keep the
    // preprocessor from splitting the macro argument at the commas inside the braces.
    EXPECT_EQ(complaints(), (std::vector<std::string>{
                                "Error: The UID root file \"base.uid\" was not found by the finder of the "
                                "application record.",
                                "Error: UID root file " + dir.name("base.uid") + " holds no UID root",
                                "Error: UID root file " + dir.name("base.uid") + ": \"1.2.03\" is not a valid UID root",
                            }));
}

TEST_F(Rela0020, PositionAndOrientationReplacePatientOrientation)
{
    header(kHead);
    for (i2d_rule rule : {f_Image_Position__Patient__0020_0032, f_Image_Orientation__Patient__0020_0037}) {
        // Patient Orientation is run before each of the two rules. Run only once ahead of the
        // loop, it would be gone after the first pass and the second rule could pass without
        // having removed anything.
        EXPECT_EQ(run(f_Patient_Orientation_0020_0020), 0);
        EXPECT_EQ(run(rule), 0);
        EXPECT_EQ(element(0x0020, 0x0020), std::nullopt);
    }
    // Comparing the whole list also shows that Position, added in the first pass, is still there
    // after Orientation was added in the second.
    EXPECT_EQ(tags(), (std::vector<std::string>{"0020,0032", "0020,0037"}));
    EXPECT_EQ(element(0x0020, 0x0032), "");
    EXPECT_EQ(element(0x0020, 0x0037), "");
}

TEST_F(Rela0020, EmptyRulesTouchNothing)
{
    header(std::string(kHead) + "image number := 3\n");
    // V is saved so that the test can tell whether a rule changed a variable that later rules may
    // read, even when it added no element.
    S_i2dvars before = V;
    for (i2d_rule rule : {f_Frame_of_Reference_UID_0020_0052, f_Slice_Location_0020_1041, f_Image_Comments_0020_4000})
        EXPECT_EQ(run(rule), 0);
    EXPECT_TRUE(tags().empty());
    EXPECT_EQ(std::memcmp(&before, &V, sizeof V), 0);
}

// The general rules against the project's definition and a real test study: the values that the
// converter takes from a header written as a site writes it.
TEST_F(Rela0020, RulesReadAStudyThroughTheProjectDefinition)
{
    // Unlike the tests above, which write their header lines themselves, this one loads a stored
    // study by name and then checks the rules of several groups on one object.
    study("tomo_acq_2heads_repeated");
    for (i2d_rule rule : {f_Patient_s_Name_0010_0010, f_Patient_ID_0010_0020, f_Patient_s_Birth_Date_0010_0030,
                          f_Patient_s_Sex_0010_0040, f_Study_ID_0020_0010, f_Manufacturer_0008_0070,
                          f_Institution_Name_0008_0080, f_Image_Type_0008_0008, f_Modality_0008_0060,
                          f_Images_in_Acquisition_0020_1002, f_Study_Date_0008_0020})
        EXPECT_EQ(run(rule), 0);
    EXPECT_EQ(element(0x0010, 0x0010), "Doe^Jane");
    EXPECT_EQ(element(0x0010, 0x0020), "12345 ");
    EXPECT_EQ(element(0x0010, 0x0030), "19500131");
    EXPECT_EQ(element(0x0010, 0x0040), "F ");
    // The cut happens at a fixed length, so the value ends in the underscore of the longer name;
    // with 16 characters it needs no padding.
    EXPECT_EQ(element(0x0020, 0x0010), "tomo_acq_2heads_");  // 24 characters cut to 16
    EXPECT_EQ(element(0x0008, 0x0070), "zarnel test studies ");
    EXPECT_EQ(element(0x0008, 0x0080), "Test Hospital ");
    // The backslashes separate the four values of a single element. Together they take 30
    // characters, an even number, so no space follows.
    EXPECT_EQ(element(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\TOMO\\EMISSION");
    EXPECT_EQ(element(0x0008, 0x0060), "NM");
    EXPECT_EQ(element(0x0020, 0x1002), "7 ");
    // The element has to be present without a value; nullopt would be the result for a missing
    // one.
    EXPECT_EQ(element(0x0008, 0x0020), "");
}

}  // namespace
