// Conversion rules of group 0018: acquisition attributes, the elements of the sequence items and
// the Secondary Capture date and time.
#include <gtest/gtest.h>

#include "nm.h"

namespace {

using convert::kHead;
using nmtest::HandedRow;
using nmtest::KindRow;

// The subclass adds no members. It gives the tests their suite name and takes header(), kind(),
// run(), element() and expect_empty() from its base. GoogleTest builds a new fixture object for
// each test and each table row, so members changed by one of them do not reach the next.
class Rela0018 : public nmtest::NMRules {};

// Static studies in the project's definition: two energy windows of two images, with the total
// counts of each image (the lines after kHead).
std::string static_counts(const char *a, const char *b, const char *c, const char *d)
{
    // The four images announced here have to match the two windows of two images written below.
    // The line of the first energy window already stands in this opening text, which is why
    // window() writes only the studies that follow such a line.
    std::string s = "!GENERAL IMAGE DATA :=\n!type of data := Static\n!total number of images := 4\n"
                    "number of energy windows := 2\nenergy window [1] := Tc99m\n";
    // The lambda appends to s through a reference, so the order of the calls is the order of the
    // text. One call writes the study heading of a window and then one frame heading for each of
    // its two images.
    auto window = [&s](const char *x, const char *y) {
        s += "!STATIC STUDY (General) :=\nnumber of images/energy window := 2\n";
        for (const char *counts : {x, y}) {
            s += "!Static Study (each frame) :=\n";
            // An empty string leaves the key out altogether but keeps the frame heading, so the
            // image exists without a count. static_counts("1000", "", "30", "70") thus describes
            // four images of which three have counts. The pointer is dereferenced here, so null is
            // not a possible argument.
            if (*counts)
                s += std::string("total counts := ") + counts + "\n";
        }
    };
    // The studies of the first window have to be written before the line of window [2] is
    // appended. With the two steps swapped, the counts a and b would stand below the wrong energy
    // window.
    window(a, b);
    s += "energy window [2] := Tc99m scatter\n";
    window(c, d);
    return s;
}

// Common start of the warning for a "total counts" value that cannot be read, whether too large
// or, as in the row that uses it, no number at all. The upper limit is the largest signed 64-bit
// integer; the smaller limit of 2147483647 applies to the sum. The row wraps the array in
// std::string because two character arrays cannot be joined with a plus sign.
const char kTooMany[] = "Warning: Not an integer from 0 to 9223372036854775807 in Interfile key ";

// The text after the header lines lists what the rule adds: tag, equals sign and quoted value with
// its padding. Nothing after the equals sign means an empty element, and an empty text means that
// no element is added. For example, 40000 + 50000 + 60000 + 1000000 gives 1150000, seven digits
// and therefore a space, while 2000000000 twice plus 1 and 1 passes 2147483647 and leaves the
// element empty with a warning. A slice of 2 pixels at 3.2 mm gives 6.400000; only scaling factor
// [2] counts, so a header with just [1] gives no thickness.
NM_KIND_TABLE(
    Rela0018,
    // Counts Accumulated: the sum over all images of all energy windows, static studies only.
    KindRow{"CountsOfOneImage", f_Counts_Accumulated_0018_0070, "STATIC", "total counts := 3500\n",
            "0018,0070=\"3500\"", {}},
    KindRow{"CountsOfTwoWindowsOfTwoImages", f_Counts_Accumulated_0018_0070, "STATIC",
            static_counts("1000", "2500", "30", "70"), "0018,0070=\"3600\"", {}, false, true},
    KindRow{"CountsBeyond16BitsAdd", f_Counts_Accumulated_0018_0070, "STATIC",
            static_counts("40000", "50000", "60000", "1000000"), "0018,0070=\"1150000 \"", {}, false, true},
    KindRow{"CountsBeyondISEmpty", f_Counts_Accumulated_0018_0070, "STATIC",
            static_counts("2000000000", "2000000000", "1", "1"), "0018,0070=",
            {"Warning: Counts Accumulated (0018,0070) left empty: the \"total counts\" of the images add up to "
             "more than 2147483647"},
            false, true},
    KindRow{"CountsOfSomeImagesOnlyEmpty", f_Counts_Accumulated_0018_0070, "STATIC",
            static_counts("1000", "", "30", "70"), "0018,0070=",
            {"Warning: Counts Accumulated (0018,0070) left empty: \"total counts\" is given for 3 of 4 images"},
            false, true},
    KindRow{"CountsWithoutTotalCountsEmpty", f_Counts_Accumulated_0018_0070, "STATIC", "", "0018,0070=", {}},
    KindRow{"CountsNotANumberEmpty", f_Counts_Accumulated_0018_0070, "STATIC", "total counts := lots\n",
            "0018,0070=", {std::string(kTooMany) + "\"total counts [1]\": \"lots\""}},
    KindRow{"CountsOfDynamicEmpty", f_Counts_Accumulated_0018_0070, "DYNAMIC", "total counts := 3500\n",
            "0018,0070=", {}},
    // The duration of a static image in milliseconds, rounded.
    KindRow{"StaticDuration", f_Actual_Frame_Duration_STATIC_0018_1242, "STATIC", "image duration (sec) := 300\n",
            "0018,1242=\"300000\"", {}},
    KindRow{"StaticDurationOfAFraction", f_Actual_Frame_Duration_STATIC_0018_1242, "STATIC",
            "image duration (sec) := 12.5\n", "0018,1242=\"12500 \"", {}},
    KindRow{"StaticDurationWithoutValueAddsNothing", f_Actual_Frame_Duration_STATIC_0018_1242, "STATIC", "", "",
            {}},
    KindRow{"StaticDurationNotANumberAddsNothing", f_Actual_Frame_Duration_STATIC_0018_1242, "STATIC",
            "image duration (sec) := long\n", "",
            {"Warning: Not a number of seconds in Interfile key \"image duration (sec)\": \"long\""}},
    KindRow{"NoStaticDurationInGated", f_Actual_Frame_Duration_STATIC_0018_1242, "GATED",
            "image duration (sec) := 300\n", "", {}},
    // Slice Thickness: pixels times the row spacing.
    KindRow{"SliceThickness", f_Slice_Thickness_0018_0050, "RECON TOMO",
            "slice thickness (pixels) := 2\nscaling factor (mm/pixel) [2] := 3.2\n", "0018,0050=\"6.400000\"", {}},
    KindRow{"SliceThicknessPadded", f_Slice_Thickness_0018_0050, "RECON TOMO",
            "slice thickness (pixels) := 4\nscaling factor (mm/pixel) [2] := 4.5\n", "0018,0050=\"18.000000 \"", {}},
    KindRow{"SliceThicknessWithoutSpacingEmpty", f_Slice_Thickness_0018_0050, "RECON TOMO",
            "slice thickness (pixels) := 2\nscaling factor (mm/pixel) [1] := 3.2\n", "0018,0050=", {}},
    KindRow{"SpacingBetweenSlicesEmpty", f_Spacing_Between_Slices_0018_0088, "RECON TOMO", "", "0018,0088=", {}},
    // Secondary Capture date and time.
    KindRow{"DateOfCapture", f_Date_of_Secondary_Capture_0018_1012, "", "study date := 2002:08:15\n",
            "0018,1012=\"20020815\"", {}},
    KindRow{"DateOfCaptureWithoutValueEmpty", f_Date_of_Secondary_Capture_0018_1012, "", "", "0018,1012=", {}},
    KindRow{"TimeOfCapture", f_Time_of_Secondary_Capture_0018_1014, "", "study time := 14:16:04\n",
            "0018,1014=\"141604\"", {}},
    KindRow{"TimeOfCaptureWithoutValueEmpty", f_Time_of_Secondary_Capture_0018_1014, "", "", "0018,1014=", {}},
    // Whole body scans.
    KindRow{"ScanVelocityOfWholeBody", f_Scan_Velocity_0018_1300, "WHOLE BODY", "", "0018,1300=", {}},
    KindRow{"NoScanVelocityInStatic", f_Scan_Velocity_0018_1300, "STATIC", "", "", {}},
    KindRow{"ScanLengthOfWholeBody", f_Scan_Length_0018_1302, "WHOLE BODY", "", "0018,1302=", {}},
    KindRow{"NoScanLengthInStatic", f_Scan_Length_0018_1302, "STATIC", "", "", {}});

// These rules take their value from a field of S_i2dvars instead of a header key, so a row names
// the field by a member pointer and gives the text to put there. What an empty field does depends
// on the rule: Framing Type and Radial Position add nothing, whereas Rotation Direction, Scan Arc,
// Angular Step and the others tested with an empty field add an empty element. The value is padded
// like any other text, so "700" is stored with a space. Actual Frame Duration writes the same tag
// 0018,1242 as the STATIC rule in the table above.
NM_HANDED_TABLE(
    Rela0018,
    HandedRow{"FramingType", f_Framing_Type_0018_1064, &S_i2dvars::d_Framing_Type, "forward/backward",
              "0018,1064=\"forward/backward\""},
    HandedRow{"EmptyFramingTypeAddsNothing", f_Framing_Type_0018_1064, &S_i2dvars::d_Framing_Type, "", ""},
    HandedRow{"RotationDirection", f_Rotation_Direction_0018_1140, &S_i2dvars::d_Rotation_Direction, "CC",
              "0018,1140=\"CC\""},
    HandedRow{"EmptyRotationDirectionIsEmpty", f_Rotation_Direction_0018_1140, &S_i2dvars::d_Rotation_Direction,
              "", "0018,1140="},
    HandedRow{"ScanArc", f_Scan_Arc_0018_1143, &S_i2dvars::d_Scan_Arc, "360.000000", "0018,1143=\"360.000000\""},
    HandedRow{"EmptyScanArcIsEmpty", f_Scan_Arc_0018_1143, &S_i2dvars::d_Scan_Arc, "", "0018,1143="},
    HandedRow{"AngularStep", f_Angular_Step_0018_1144, &S_i2dvars::d_Angular_Step, "5.625000",
              "0018,1144=\"5.625000\""},
    HandedRow{"EmptyAngularStepIsEmpty", f_Angular_Step_0018_1144, &S_i2dvars::d_Angular_Step, "", "0018,1144="},
    HandedRow{"RadialPositionOfReconstruction", f_Radial_Position_0018_1142, &S_i2dvars::d_Radial_Position,
              "210.000000", "0018,1142=\"210.000000\"", {}, "RECON TOMO"},
    HandedRow{"RadialPositionInTomo", f_Radial_Position_0018_1142, &S_i2dvars::d_Radial_Position, "210.000000",
              "0018,1142=\"210.000000\"", {}, "TOMO"},
    HandedRow{"RadialPositionInGatedTomo", f_Radial_Position_0018_1142, &S_i2dvars::d_Radial_Position,
              "210.000000", "0018,1142=\"210.000000\"", {}, "GATED TOMO"},
    HandedRow{"EmptyRadialPositionAddsNothing", f_Radial_Position_0018_1142, &S_i2dvars::d_Radial_Position, "", "",
              {}, "RECON TOMO"},
    HandedRow{"EmptyDistanceSourceToDetectorIsEmpty", f_Distance_Source_to_Detector_0018_1110,
              &S_i2dvars::d_Distance_Source_to_Detector, "", "0018,1110="},
    HandedRow{"ActualFrameDuration", f_Actual_Frame_Duration_0018_1242, &S_i2dvars::d_Actual_Frame_Duration,
              "700", "0018,1242=\"700 \""},
    HandedRow{"EmptyActualFrameDurationIsEmpty", f_Actual_Frame_Duration_0018_1242,
              &S_i2dvars::d_Actual_Frame_Duration, "", "0018,1242="},
    HandedRow{"EmptyCollimatorTypeIsEmpty", f_Collimator_Type_0018_1181, &S_i2dvars::d_Collimator_Type, "",
              "0018,1181="},
    HandedRow{"EmptyFocalDistanceIsEmpty", f_Focal_Distance_0018_1182, &S_i2dvars::d_Focal_Distance, "",
              "0018,1182="});

// Patient Position may not stand beside the Patient Orientation Code Sequence of an NM image; a
// Secondary Capture image has it empty.
TEST_F(Rela0018, PatientPositionOnlyOutsideNM)
{
    // This type of data gives the modality OT and Static below gives NM, so the two halves differ
    // in the property that decides whether Patient Position is added.
    header(std::string(kHead) + "type of data := Other\n");
    // Modality runs ahead of Patient Position in both halves. ASSERT ends the test if it fails,
    // because the result for Patient Position would mean nothing without the modality it depends
    // on.
    ASSERT_EQ(run(f_Modality_0008_0060), 0);
    ASSERT_EQ(run(f_Patient_Position_0018_5100), 0);
    // An empty string means that the element exists without a value; a missing element would
    // compare equal to nullopt, as at the end of this test.
    EXPECT_EQ(element(0x0018, 0x5100), "");

    // The object used so far already holds 0018,5100 from the first half. The NM half therefore
    // opens the object anew, so that the absence checked at the end is not spoiled by the earlier
    // element.
    ASSERT_EQ(DO_openObject(&io), 0);
    header(std::string(kHead) + "type of data := Static\n");
    ASSERT_EQ(run(f_Modality_0008_0060), 0);
    ASSERT_EQ(run(f_Patient_Position_0018_5100), 0);
    EXPECT_EQ(element(0x0018, 0x5100), std::nullopt);
}

TEST_F(Rela0018, EmptyRulesTouchNothing)
{
    // Both keys are ones that other rules of this group turn into elements: Counts Accumulated and
    // the static frame duration. None of the rules listed below may react to them.
    header(std::string(kHead) + "total counts := 3\nimage duration (sec) := 5\n");
    // The kind is set to STATIC because the two rules that read these keys add a value for static
    // studies; any rule below that did the same would show up.
    kind("STATIC");
    // A rule belongs in this list only as long as it adds nothing. Once it gets a conversion of
    // its own it has to leave the list and get rows in one of the tables above. Table Height and
    // Table Traverse appear twice because each has a separate TOMO rule for the same tag.
    expect_empty({f_Body_Part_Examined_0018_0015, f_Intervention_Drug_Information_Sequence_0018_0026,
                  f_Interventional_Drug_Stop_Time_0018_0027, f_Interventional_Drug_Dose_0018_0028,
                  f_Intervention_Drug_Code_Sequence_0018_0029, f_Radiopharmaceutical_0018_0031,
                  f_Intervention_Drug_Name_0018_0034, f_Interventional_Drug_Start_Time_0018_0035,
                  f_Acquisition_Termination_Condition_0018_0071, f_Device_Serial_Number_0018_1000,
                  f_Secondary_Capture_Device_ID_0018_1010, f_Secondary_Capture_Device_Manufacturer_0018_1016,
                  f_Secondary_Capture_Device_Manufacturer_s_Model_Name_0018_1018,
                  f_Secondary_Capture_Device_Software_Version_0018_1019, f_Software_Versions_0018_1020,
                  f_Video_Image_Format_Acquired_0018_1022, f_Digital_Image_Format_Acquired_0018_1023,
                  f_Protocol_Name_0018_1030, f_Syringe_Counts_0018_1045, f_Spatial_Resolution_0018_1050,
                  f_Trigger_Time_0018_1060, f_Trigger_Source_of_Type_0018_1061, f_Nominal_Interval_0018_1062,
                  f_Frame_Time_0018_1063, f_Radiopharmaceutical_Route_0018_1070, f_Radiopharmaceutical_Volume_0018_1071,
                  f_Radiopharmaceutical_Start_Time_0018_1072, f_Radiopharmaceutical_Stop_Time_0018_1073,
                  f_Radionuclide_Total_Dose_0018_1074, f_Beat_Rejection_Flag_0018_1080, f_Low_R_R_Value_0018_1081,
                  f_High_R_R_Value_0018_1082, f_Intervals_Acquired_0018_1083, f_Intervals_Rejected_0018_1084,
                  f_PVC_Rejection_0018_1085, f_Skip_Beats_0018_1086, f_Heart_Rate_0018_1088,
                  f_Reconstruction_Diameter_0018_1100, f_Gantry_Detector_Tilt_0018_1120, f_Table_Height_0018_1130,
                  f_Table_Height_TOMO_0018_1130, f_Table_Traverse_0018_1131, f_Table_Traverse_TOMO_0018_1131,
                  f_Center_of_Rotation_Offset_0018_1145, f_Field_of_View_Shape_0018_1147,
                  f_Field_of_View_Dimension_s__0018_1149, f_Collimator_grid_name_0018_1180, f_X_Focus_Center_0018_1183,
                  f_Y_Focus_Center_0018_1184, f_Date_of_Last_Calibration_0018_1200,
                  f_Time_of_Last_Calibration_0018_1201, f_Convolution_Kernel_0018_1210, f_Count_Rate_0018_1243,
                  f_Whole_Body_Technique_0018_1301, f_Processing_Function_0018_5020});
}

}  // namespace
