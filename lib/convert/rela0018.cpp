/* Conversion rules of group 0018: acquisition attributes of the NM image, the elements of the NM
   information sequence items, and the date and time of a Secondary Capture. */
#include "relation.h"

#include <cstring>

#include "log.h"
#include "relhelp.h"

namespace {

/* The sum of "total counts" over every image of every energy window; false when it cannot be
   known: no image gives it, some image lacks it, a count is not a number, or the sum does not
   fit IS (the last two warned). */
bool counts_accumulated(S_AppData *App, INTERFILE *I, int64_t *sum)
{
    int64_t windows = 1;
    if (i2d_count(App, I, "number of energy windows", 0, 1, &windows) == I2D_BAD_NUMBER) return false;
    int64_t images = 0;
    for (int64_t e = 1; e <= windows; e++) {
        int64_t n = 1;
        if (i2d_count(App, I, "number of images/energy window", static_cast<int>(e), 1, &n) == I2D_BAD_NUMBER)
            return false;
        images += n;
    }
    *sum = 0;
    int64_t given = 0;
    for (int64_t i = 1; i <= images && i <= I2D_MAXCOUNT; i++) {
        int64_t counts = 0;
        int16_t r = i2d_int_value(App, I, "total counts", static_cast<int>(i), 0, INT64_MAX, &counts);
        if (r == I2D_BAD_NUMBER) return false;
        if (r == I2D_NO_VALUE) continue;
        given++;
        if (counts > INT32_MAX - *sum) {
            log_messagef(App->log, LL_Warning,
                         "Counts Accumulated (0018,0070) left empty: the \"total counts\" of the images add up to more "
                         "than 2147483647");
            return false;
        }
        *sum += counts;
    }
    if (given == 0) return false;
    if (given < images) {
        log_messagef(App->log, LL_Warning,
                     "Counts Accumulated (0018,0070) left empty: \"total counts\" is given for %lld of %lld images",
                     static_cast<long long>(given), static_cast<long long>(images));
        return false;
    }
    return true;
}

} // namespace

I2D_EMPTY_RULE(f_Body_Part_Examined_0018_0015)
I2D_EMPTY_RULE(f_Intervention_Drug_Information_Sequence_0018_0026)
I2D_EMPTY_RULE(f_Interventional_Drug_Stop_Time_0018_0027)
I2D_EMPTY_RULE(f_Interventional_Drug_Dose_0018_0028)
I2D_EMPTY_RULE(f_Intervention_Drug_Code_Sequence_0018_0029)
I2D_EMPTY_RULE(f_Radiopharmaceutical_0018_0031)
I2D_EMPTY_RULE(f_Intervention_Drug_Name_0018_0034)
I2D_EMPTY_RULE(f_Interventional_Drug_Start_Time_0018_0035)

/* "slice thickness (pixels)" times the row spacing "scaling factor (mm/pixel) [2]", in mm; an
   empty element without both. */
I2D_DEFINE_RULE(f_Slice_Thickness_0018_0050)
{
    double pixels = 0.0, spacing = 0.0;
    if (i2d_decimal_value(App, I, "slice thickness (pixels)", 0, &pixels) != I2D_NUMBER ||
        i2d_decimal_value(App, I, "scaling factor (mm/pixel) [2]", 0, &spacing) != I2D_NUMBER)
        return i2d_add_empty(App, O, kGroup, kElement);
    char text[I2D_DSSIZE];
    i2d_ds_text(pixels * spacing, text);
    return i2d_add_text(App, O, kGroup, kElement, text, nullptr);
}

/* Always added; a value only for an original static study whose counts are all known. */
I2D_DEFINE_RULE(f_Counts_Accumulated_0018_0070)
{
    int64_t sum = 0;
    if (strcmp(V->type1, "DERIVED") == 0 || strcmp(V->type2, "SECONDARY") == 0 || !i2d_is_kind(V, "STATIC") ||
        !counts_accumulated(App, I, &sum))
        return i2d_add_empty(App, O, kGroup, kElement);
    return i2d_add_is(App, O, kGroup, kElement, sum);
}

I2D_EMPTY_RULE(f_Acquisition_Termination_Condition_0018_0071)

I2D_DEFINE_RULE(f_Spacing_Between_Slices_0018_0088) { return i2d_add_empty(App, O, kGroup, kElement); }

I2D_EMPTY_RULE(f_Device_Serial_Number_0018_1000)
I2D_EMPTY_RULE(f_Secondary_Capture_Device_ID_0018_1010)

I2D_DEFINE_RULE(f_Date_of_Secondary_Capture_0018_1012)
{
    return i2d_add_date(App, O, I, kGroup, kElement, "study date", 1);
}
I2D_DEFINE_RULE(f_Time_of_Secondary_Capture_0018_1014)
{
    return i2d_add_time(App, O, I, kGroup, kElement, "study time", 1);
}

I2D_EMPTY_RULE(f_Secondary_Capture_Device_Manufacturer_0018_1016)
I2D_EMPTY_RULE(f_Secondary_Capture_Device_Manufacturer_s_Model_Name_0018_1018)
I2D_EMPTY_RULE(f_Secondary_Capture_Device_Software_Version_0018_1019)
I2D_EMPTY_RULE(f_Software_Versions_0018_1020)
I2D_EMPTY_RULE(f_Video_Image_Format_Acquired_0018_1022)
I2D_EMPTY_RULE(f_Digital_Image_Format_Acquired_0018_1023)
I2D_EMPTY_RULE(f_Protocol_Name_0018_1030)
I2D_EMPTY_RULE(f_Syringe_Counts_0018_1045)
I2D_EMPTY_RULE(f_Spatial_Resolution_0018_1050)
I2D_EMPTY_RULE(f_Trigger_Time_0018_1060)
I2D_EMPTY_RULE(f_Trigger_Source_of_Type_0018_1061)
I2D_EMPTY_RULE(f_Nominal_Interval_0018_1062)
I2D_EMPTY_RULE(f_Frame_Time_0018_1063)

I2D_DEFINE_RULE(f_Framing_Type_0018_1064) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Framing_Type, 0); }

I2D_EMPTY_RULE(f_Radiopharmaceutical_Route_0018_1070)
I2D_EMPTY_RULE(f_Radiopharmaceutical_Volume_0018_1071)
I2D_EMPTY_RULE(f_Radiopharmaceutical_Start_Time_0018_1072)
I2D_EMPTY_RULE(f_Radiopharmaceutical_Stop_Time_0018_1073)
I2D_EMPTY_RULE(f_Radionuclide_Total_Dose_0018_1074)
I2D_EMPTY_RULE(f_Beat_Rejection_Flag_0018_1080)
I2D_EMPTY_RULE(f_Low_R_R_Value_0018_1081)
I2D_EMPTY_RULE(f_High_R_R_Value_0018_1082)
I2D_EMPTY_RULE(f_Intervals_Acquired_0018_1083)
I2D_EMPTY_RULE(f_Intervals_Rejected_0018_1084)
I2D_EMPTY_RULE(f_PVC_Rejection_0018_1085)
I2D_EMPTY_RULE(f_Skip_Beats_0018_1086)
I2D_EMPTY_RULE(f_Heart_Rate_0018_1088)
I2D_EMPTY_RULE(f_Reconstruction_Diameter_0018_1100)

I2D_DEFINE_RULE(f_Distance_Source_to_Detector_0018_1110)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Distance_Source_to_Detector, 1);
}

I2D_EMPTY_RULE(f_Gantry_Detector_Tilt_0018_1120)
I2D_EMPTY_RULE(f_Table_Height_0018_1130)
I2D_EMPTY_RULE(f_Table_Height_TOMO_0018_1130)
I2D_EMPTY_RULE(f_Table_Traverse_0018_1131)
I2D_EMPTY_RULE(f_Table_Traverse_TOMO_0018_1131)

I2D_DEFINE_RULE(f_Rotation_Direction_0018_1140)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Rotation_Direction, 1);
}

/* The radius handed by the Rotation Information Sequence, which leaves it empty where the heads of
   an acquired study differ; nothing without one. */
I2D_DEFINE_RULE(f_Radial_Position_0018_1142)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Radial_Position, 0);
}

I2D_DEFINE_RULE(f_Scan_Arc_0018_1143) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Scan_Arc, 1); }
I2D_DEFINE_RULE(f_Angular_Step_0018_1144) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Angular_Step, 1); }

I2D_EMPTY_RULE(f_Center_of_Rotation_Offset_0018_1145)
I2D_EMPTY_RULE(f_Field_of_View_Shape_0018_1147)
I2D_EMPTY_RULE(f_Field_of_View_Dimension_s__0018_1149)
I2D_EMPTY_RULE(f_Collimator_grid_name_0018_1180)

I2D_DEFINE_RULE(f_Collimator_Type_0018_1181)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Collimator_Type, 1);
}
I2D_DEFINE_RULE(f_Focal_Distance_0018_1182) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Focal_Distance, 1); }

I2D_EMPTY_RULE(f_X_Focus_Center_0018_1183)
I2D_EMPTY_RULE(f_Y_Focus_Center_0018_1184)
I2D_EMPTY_RULE(f_Date_of_Last_Calibration_0018_1200)
I2D_EMPTY_RULE(f_Time_of_Last_Calibration_0018_1201)
I2D_EMPTY_RULE(f_Convolution_Kernel_0018_1210)

I2D_DEFINE_RULE(f_Actual_Frame_Duration_0018_1242)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Actual_Frame_Duration, 1);
}

/* The duration of a static image, "image duration (sec)" of the first image, in milliseconds;
   nothing for other study kinds and without a duration. */
I2D_DEFINE_RULE(f_Actual_Frame_Duration_STATIC_0018_1242)
{
    if (!i2d_is_kind(V, "STATIC") && !i2d_is_kind(V, "WHOLE BODY")) return 0;
    int64_t ms = 0;
    if (i2d_ms_value(App, I, "image duration (sec)", 0, &ms) != I2D_NUMBER) return 0;
    /* The element holds one duration for every frame: a later image that lasted otherwise would
       be misdescribed without a word. */
    const int32_t images = getinteroccurrences(I, findinterkey(I, "image duration (sec)"));
    for (int32_t index = 2; index <= images; index++) {
        int64_t other = 0;
        if (i2d_ms_value(App, I, "image duration (sec)", index, &other) != I2D_NUMBER || other == ms) continue;
        log_messagef(App->log, LL_PlainAtErrors,
                     "Warning: Actual Frame Duration (0018,1242) holds one duration for all frames: \"image duration "
                     "(sec)\" gives %lld ms for image 1 but %lld ms for image %d; the first image's is written",
                     static_cast<long long>(ms), static_cast<long long>(other), static_cast<int>(index));
        break;
    }
    return i2d_add_is(App, O, kGroup, kElement, ms);
}

I2D_EMPTY_RULE(f_Count_Rate_0018_1243)

I2D_DEFINE_RULE(f_Scan_Velocity_0018_1300)
{
    return i2d_is_kind(V, "WHOLE BODY") ? i2d_add_empty(App, O, kGroup, kElement) : 0;
}

I2D_EMPTY_RULE(f_Whole_Body_Technique_0018_1301)

I2D_DEFINE_RULE(f_Scan_Length_0018_1302)
{
    return i2d_is_kind(V, "WHOLE BODY") ? i2d_add_empty(App, O, kGroup, kElement) : 0;
}

I2D_EMPTY_RULE(f_Processing_Function_0018_5020)

/* Patient Position (General Series) may not stand beside the Patient Orientation Code Sequence
   of an NM image (PS3.3 C.7.3.1.1.2): empty in a Secondary Capture object only. */
I2D_DEFINE_RULE(f_Patient_Position_0018_5100)
{
    char modality[8];
    if (i2d_read_back(O, 0x0008, 0x0060, modality, sizeof modality) && strcmp(modality, "NM") == 0) return 0;
    return i2d_add_empty(App, O, kGroup, kElement);
}
