/* Interfile-to-DICOM conversion rules: the scratch record of one conversion and one rule per attribute. */
#ifndef ZARNEL_RELATION_H
#define ZARNEL_RELATION_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"
#include "interfil.h"
#include "genuid.h"

ZARNEL_BEGIN_C

/* Bytes of the identity of one conversion held in S_i2dvars.stamp: the 14-digit local time stamp
   (yyyymmddhhmmss), a '.', a decimal number of at most 20 digits without leading zero that tells
   conversions of the same second apart, and the terminator. */
#define I2D_STAMPSIZE GENUID_STAMPSIZE

/* Bytes of each of type1 to type4 (at most 39 characters and the terminator). */
#define I2D_TYPESIZE 40

/* The scratch record of one conversion. The driver zeroes it, makes the stamp and hands its
   address to every rule. The d_ text pointers carry values from a sequence rule to the element
   rules that it calls for one item; each points into the sequence rule's own buffer or to a
   constant text and is valid only during that call. */
typedef struct S_i2dvars {
    const char *d_Actual_Frame_Duration;
    const char *d_Angular_Step;
    const char *d_Center_of_Rotation_Offset;
    const char *d_Code_Meaning;
    const char *d_Code_Value;
    const char *d_Coding_Scheme_Designator;
    const char *d_Collimator_Type;
    const char *d_Collimator_grid_name;
    const char *d_Distance_Source_to_Detector;
    const char *d_Energy_Window_Lower_Limit;
    const char *d_Energy_Window_Name;
    const char *d_Energy_Window_Upper_Limit;
    const char *d_Field_of_View_Dimension_s_;
    const char *d_Field_of_View_Shape;
    const char *d_Focal_Distance;
    const char *d_Frame_Time;
    const char *d_Framing_Type;
    const char *d_Gantry_Detector_Tilt;
    const char *d_High_R_R_Value;
    const char *d_Image_Orientation__Patient;
    const char *d_Image_Position__Patient;
    const char *d_Intervals_Acquired;
    const char *d_Intervals_Rejected;
    const char *d_Intervention_Drug_Name;
    const char *d_Interventional_Drug_Dose;
    const char *d_Interventional_Drug_Start_Time;
    const char *d_Interventional_Drug_Stop_Time;
    const char *d_LUT_Explanation;
    const char *d_Low_R_R_Value;
    const char *d_Modality_LUT_Type;
    const char *d_Nominal_Interval;
    const char *d_Pause_Between_Frames;
    const char *d_Phase_Delay;
    const char *d_Radial_Position;
    const char *d_Radionuclide_Total_Dose;
    const char *d_Radiopharmaceutical;
    const char *d_Radiopharmaceutical_Route;
    const char *d_Radiopharmaceutical_Start_Time;
    const char *d_Radiopharmaceutical_Stop_Time;
    const char *d_Radiopharmaceutical_Volume;
    const char *d_Referenced_SOP_Class_UID;
    const char *d_Referenced_SOP_Instance_UID;
    const char *d_Residual_Syringe_Counts;
    const char *d_Rotation_Direction;
    const char *d_Scan_Arc;
    const char *d_Start_Angle;
    const char *d_Syringe_Counts;
    const char *d_Table_Height_TOMO;
    const char *d_Table_Traverse_TOMO;
    const char *d_Time_Slot_Time;
    const char *d_Trigger_Time;
    const char *d_Trigger_Vector;
    const char *d_X_Focus_Center;
    const char *d_Y_Focus_Center;
    const char *d_Zoom_Center;
    const char *d_Zoom_Factor;
    int16_t *d_LUT_Data;                    /* look-up table data for a LUT rule */
    int16_t d_LUT_Descriptor[3];
    uint32_t l_LUT_Data;                    /* number of values of d_LUT_Data */
    uint16_t d_Energy_Window_Number;
    uint16_t d_Number_of_Frames_in_Phase;
    uint16_t d_Number_of_Frames_in_Rotation;
    uint16_t d_Number_of_Triggers_in_Phase;
    uint16_t d_Referenced_Overlay_Group;
    int16_t i_Data_Information;             /* item numbers, from 1, of the items being built */
    int16_t i_Detector_Information;
    int16_t i_Energy_Window_Information;
    int16_t i_Gated_Information;
    int16_t i_Intervention_Drug_Information;
    int16_t i_Radiopharmaceutical_Information;
    uint16_t number_of_frames;              /* Number of Frames from "total number of images"; 0 without */
    char type1[I2D_TYPESIZE];               /* the first four values of Image Type as written */
    char type2[I2D_TYPESIZE];
    char type3[I2D_TYPESIZE];               /* the study kind: "STATIC", "DYNAMIC", ..., "RECON GATED TOMO" */
    char type4[I2D_TYPESIZE];
    char stamp[I2D_STAMPSIZE];              /* identity of the conversion in every UID it makes */
    uint32_t flags;                         /* the NUCLIFT_ flags of the conversion (i2dcomp.h) */
} S_i2dvars;

/* A conversion rule: reads the Interfile values it needs from I, converts them and adds at most
   its attribute's element at O's insertion cursor (a rule that runs again replaces the element).
   Returns 0, also when it adds an empty element or nothing; -1 when it cannot make the element and
   the object would be wrong without it (no UID root, a number of images that the frame counts
   cannot carry, pixel data that cannot be described): the driver then stops the conversion, and
   the rule has logged the cause. A sequence rule adds its sequence, items and delimitations and
   leaves the insertion cursor where it found it. Three rules end the process when the header does not say what kind of
   object it describes: Image Type, Modality and SOP Class UID log "Image type not specified" or
   "Modality not NM, OT or not specified" at error level through log_abort on App's log (status 1). */
typedef int16_t (*i2d_rule)(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V);

#define I2D_RULE(name) ZARNEL_API int16_t name(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V)

/* ---- Group 0008 ---- */
I2D_RULE(f_Specific_Character_Set_0008_0005);
I2D_RULE(f_Image_Type_0008_0008);
I2D_RULE(f_Instance_Creation_Date_0008_0012);
I2D_RULE(f_Instance_Creation_Time_0008_0013);
I2D_RULE(f_Instance_Creator_UID_0008_0014);
I2D_RULE(f_SOP_Class_UID_0008_0016);
I2D_RULE(f_SOP_Instance_UID_0008_0018);
I2D_RULE(f_Study_Date_0008_0020);
I2D_RULE(f_Series_Date_0008_0021);
I2D_RULE(f_Acquisition_Date_0008_0022);
I2D_RULE(f_Image_Date_0008_0023);
I2D_RULE(f_Study_Time_0008_0030);
I2D_RULE(f_Series_Time_0008_0031);
I2D_RULE(f_Acquisition_Time_0008_0032);
I2D_RULE(f_Image_Time_0008_0033);
I2D_RULE(f_Accession_Number_0008_0050);
I2D_RULE(f_Modality_0008_0060);
I2D_RULE(f_Conversion_Type_0008_0064);
I2D_RULE(f_Manufacturer_0008_0070);
I2D_RULE(f_Institution_Name_0008_0080);
I2D_RULE(f_Institution_Address_0008_0081);
I2D_RULE(f_Referring_Physician_s_Name_0008_0090);
I2D_RULE(f_Code_Value_0008_0100);
I2D_RULE(f_Coding_Scheme_Designator_0008_0102);
I2D_RULE(f_Code_Meaning_0008_0104);
I2D_RULE(f_Station_Name_0008_1010);
I2D_RULE(f_Study_Description_0008_1030);
I2D_RULE(f_Series_Description_0008_103E);
I2D_RULE(f_Institutional_Department_Name_0008_1040);
I2D_RULE(f_Performing_Physicians__Name_0008_1050);
I2D_RULE(f_Name_of_Physician_s__Reading_Study_0008_1060);
I2D_RULE(f_Operators__Name_0008_1070);
I2D_RULE(f_Admitting_Diagnoses_Description_0008_1080);
I2D_RULE(f_Manufacturer_s_Model_Name_0008_1090);
I2D_RULE(f_Referenced_Study_Sequence_0008_1110);
I2D_RULE(f_Referenced_Study_Component_Sequence_0008_1111);
I2D_RULE(f_Referenced_Patient_Sequence_0008_1120);
I2D_RULE(f_Referenced_Overlay_Sequence_0008_1130);
I2D_RULE(f_Referenced_Image_Sequence_0008_1140);
I2D_RULE(f_Referenced_Curve_Sequence_0008_1145);
I2D_RULE(f_Referenced_SOP_Class_UID_0008_1150);
I2D_RULE(f_Referenced_SOP_Instance_UID_0008_1155);
I2D_RULE(f_Derivation_Description_0008_2111);
I2D_RULE(f_Source_Image_Sequence_0008_2112);

/* ---- Group 0010 ---- */
I2D_RULE(f_Patient_s_Name_0010_0010);
I2D_RULE(f_Patient_ID_0010_0020);
I2D_RULE(f_Patient_s_Birth_Date_0010_0030);
I2D_RULE(f_Patient_s_Birth_Time_0010_0032);
I2D_RULE(f_Patient_s_Sex_0010_0040);
I2D_RULE(f_Other_Patient_ID_0010_1000);
I2D_RULE(f_Other_Patient_Names_0010_1001);
I2D_RULE(f_Patient_s_Age_0010_1010);
I2D_RULE(f_Patient_s_Size_0010_1020);
I2D_RULE(f_Patient_s_Weight_0010_1030);
I2D_RULE(f_Ethnic_Group_0010_2160);
I2D_RULE(f_Occupation_0010_2180);
I2D_RULE(f_Additional_Patient_s_History_0010_21B0);
I2D_RULE(f_Patient_Comments_0010_4000);

/* ---- Group 0020 ---- */
I2D_RULE(f_Study_Instance_UID_0020_000D);
I2D_RULE(f_Series_Instance_UID_0020_000E);
I2D_RULE(f_Study_ID_0020_0010);
I2D_RULE(f_Series_Number_0020_0011);
I2D_RULE(f_Acquisition_Number_0020_0012);
I2D_RULE(f_Image_Number_0020_0013);
I2D_RULE(f_Patient_Orientation_0020_0020);
I2D_RULE(f_Image_Position__Patient__0020_0032);
I2D_RULE(f_Image_Orientation__Patient__0020_0037);
I2D_RULE(f_Frame_of_Reference_UID_0020_0052);
I2D_RULE(f_Laterality_0020_0060);
I2D_RULE(f_Images_in_Acquisition_0020_1002);
I2D_RULE(f_Position_Reference_Indicator_0020_1040);
I2D_RULE(f_Slice_Location_0020_1041);
I2D_RULE(f_Image_Comments_0020_4000);

/* ---- Group 0018 ---- */
I2D_RULE(f_Body_Part_Examined_0018_0015);
I2D_RULE(f_Intervention_Drug_Information_Sequence_0018_0026);
I2D_RULE(f_Interventional_Drug_Stop_Time_0018_0027);
I2D_RULE(f_Interventional_Drug_Dose_0018_0028);
I2D_RULE(f_Intervention_Drug_Code_Sequence_0018_0029);
I2D_RULE(f_Radiopharmaceutical_0018_0031);
I2D_RULE(f_Intervention_Drug_Name_0018_0034);
I2D_RULE(f_Interventional_Drug_Start_Time_0018_0035);
I2D_RULE(f_Slice_Thickness_0018_0050);
I2D_RULE(f_Counts_Accumulated_0018_0070);
I2D_RULE(f_Acquisition_Termination_Condition_0018_0071);
I2D_RULE(f_Spacing_Between_Slices_0018_0088);
I2D_RULE(f_Device_Serial_Number_0018_1000);
I2D_RULE(f_Secondary_Capture_Device_ID_0018_1010);
I2D_RULE(f_Date_of_Secondary_Capture_0018_1012);
I2D_RULE(f_Time_of_Secondary_Capture_0018_1014);
I2D_RULE(f_Secondary_Capture_Device_Manufacturer_0018_1016);
I2D_RULE(f_Secondary_Capture_Device_Manufacturer_s_Model_Name_0018_1018);
I2D_RULE(f_Secondary_Capture_Device_Software_Version_0018_1019);
I2D_RULE(f_Software_Versions_0018_1020);
I2D_RULE(f_Video_Image_Format_Acquired_0018_1022);
I2D_RULE(f_Digital_Image_Format_Acquired_0018_1023);
I2D_RULE(f_Protocol_Name_0018_1030);
I2D_RULE(f_Syringe_Counts_0018_1045);
I2D_RULE(f_Spatial_Resolution_0018_1050);
I2D_RULE(f_Trigger_Time_0018_1060);
I2D_RULE(f_Trigger_Source_of_Type_0018_1061);
I2D_RULE(f_Nominal_Interval_0018_1062);
I2D_RULE(f_Frame_Time_0018_1063);
I2D_RULE(f_Framing_Type_0018_1064);
I2D_RULE(f_Radiopharmaceutical_Route_0018_1070);
I2D_RULE(f_Radiopharmaceutical_Volume_0018_1071);
I2D_RULE(f_Radiopharmaceutical_Start_Time_0018_1072);
I2D_RULE(f_Radiopharmaceutical_Stop_Time_0018_1073);
I2D_RULE(f_Radionuclide_Total_Dose_0018_1074);
I2D_RULE(f_Beat_Rejection_Flag_0018_1080);
I2D_RULE(f_Low_R_R_Value_0018_1081);
I2D_RULE(f_High_R_R_Value_0018_1082);
I2D_RULE(f_Intervals_Acquired_0018_1083);
I2D_RULE(f_Intervals_Rejected_0018_1084);
I2D_RULE(f_PVC_Rejection_0018_1085);
I2D_RULE(f_Skip_Beats_0018_1086);
I2D_RULE(f_Heart_Rate_0018_1088);
I2D_RULE(f_Reconstruction_Diameter_0018_1100);
I2D_RULE(f_Distance_Source_to_Detector_0018_1110);
I2D_RULE(f_Gantry_Detector_Tilt_0018_1120);
I2D_RULE(f_Table_Height_0018_1130);
I2D_RULE(f_Table_Height_TOMO_0018_1130);
I2D_RULE(f_Table_Traverse_0018_1131);
I2D_RULE(f_Table_Traverse_TOMO_0018_1131);
I2D_RULE(f_Rotation_Direction_0018_1140);
I2D_RULE(f_Radial_Position_0018_1142);
I2D_RULE(f_Scan_Arc_0018_1143);
I2D_RULE(f_Angular_Step_0018_1144);
I2D_RULE(f_Center_of_Rotation_Offset_0018_1145);
I2D_RULE(f_Field_of_View_Shape_0018_1147);
I2D_RULE(f_Field_of_View_Dimension_s__0018_1149);
I2D_RULE(f_Collimator_grid_name_0018_1180);
I2D_RULE(f_Collimator_Type_0018_1181);
I2D_RULE(f_Focal_Distance_0018_1182);
I2D_RULE(f_X_Focus_Center_0018_1183);
I2D_RULE(f_Y_Focus_Center_0018_1184);
I2D_RULE(f_Date_of_Last_Calibration_0018_1200);
I2D_RULE(f_Time_of_Last_Calibration_0018_1201);
I2D_RULE(f_Convolution_Kernel_0018_1210);
I2D_RULE(f_Actual_Frame_Duration_0018_1242);
I2D_RULE(f_Actual_Frame_Duration_STATIC_0018_1242);
I2D_RULE(f_Count_Rate_0018_1243);
I2D_RULE(f_Scan_Velocity_0018_1300);
I2D_RULE(f_Whole_Body_Technique_0018_1301);
I2D_RULE(f_Scan_Length_0018_1302);
I2D_RULE(f_Processing_Function_0018_5020);
I2D_RULE(f_Patient_Position_0018_5100);

/* ---- Group 0028 ---- */
I2D_RULE(f_Samples_per_Pixel_0028_0002);
I2D_RULE(f_Photometric_Interpretation_0028_0004);
I2D_RULE(f_Planar_Configuration_0028_0006);
I2D_RULE(f_Number_of_Frames_0028_0008);
I2D_RULE(f_Frame_Increment_Pointer_0028_0009);
I2D_RULE(f_Rows_0028_0010);
I2D_RULE(f_Columns_0028_0011);
I2D_RULE(f_Pixel_Spacing_0028_0030);
I2D_RULE(f_Zoom_Factor_0028_0031);
I2D_RULE(f_Zoom_Center_0028_0032);
I2D_RULE(f_Pixel_Aspect_Ratio_0028_0034);
I2D_RULE(f_Corrected_Image_0028_0051);
I2D_RULE(f_Bits_Allocated_0028_0100);
I2D_RULE(f_Bits_Stored_0028_0101);
I2D_RULE(f_High_Bit_0028_0102);
I2D_RULE(f_Pixel_Representation_0028_0103);
I2D_RULE(f_Smallest_Image_Pixel_Value_0028_0106);
I2D_RULE(f_Largest_Image_Pixel_Value_0028_0107);
I2D_RULE(f_Smallest_Pixel_Value_in_Series_0028_0108);
I2D_RULE(f_Largest_Pixel_Value_in_Series_0028_0109);
I2D_RULE(f_Pixel_Padding_Value_0028_0120);
I2D_RULE(f_Window_Center_0028_1050);
I2D_RULE(f_Window_Width_0028_1051);
I2D_RULE(f_Rescale_Intercept_0028_1052);
I2D_RULE(f_Rescale_Slope_0028_1053);
I2D_RULE(f_Rescale_Type_0028_1054);
I2D_RULE(f_Window_Center___Width_Explanation_0028_1055);
I2D_RULE(f_Red_Palette_Color_Lookup_Table_Descriptor_0028_1101);
I2D_RULE(f_Green_Palette_Color_Lookup_Table_Descriptor_0028_1102);
I2D_RULE(f_Blue_Palette_Color_Lookup_Table_Descriptor_0028_1103);
I2D_RULE(f_Red_Palette_Color_Lookup_Table_Data_0028_1201);
I2D_RULE(f_Green_Palette_Color_Lookup_Table_Data_0028_1202);
I2D_RULE(f_Blue_Palette_Color_Lookup_Table_Data_0028_1203);
I2D_RULE(f_Lossy_Image_Compression_0028_2110);
I2D_RULE(f_Modality_LUT_Sequence_0028_3000);
I2D_RULE(f_LUT_Descriptor_0028_3002);
I2D_RULE(f_LUT_Explanation_0028_3003);
I2D_RULE(f_Modality_LUT_Type_0028_3004);
I2D_RULE(f_LUT_Data_0028_3006);
I2D_RULE(f_VOI_LUT_Sequence_0028_3010);

/* ---- Group 0054 ---- */
I2D_RULE(f_Number_of_Energy_Windows_0054_0011);
I2D_RULE(f_Energy_Window_Information_Sequence_0054_0012);
I2D_RULE(f_Energy_Window_Range_Sequence_0054_0013);
I2D_RULE(f_Energy_Window_Lower_Limit_0054_0014);
I2D_RULE(f_Energy_Window_Upper_Limit_0054_0015);
I2D_RULE(f_Radiopharmaceutical_Information_Sequence_0054_0016);
I2D_RULE(f_Residual_Syringe_Counts_0054_0017);
I2D_RULE(f_Energy_Window_Name_0054_0018);
I2D_RULE(f_Number_of_Detectors_0054_0021);
I2D_RULE(f_Detector_Information_Sequence_0054_0022);
I2D_RULE(f_Number_of_Phases_0054_0031);
I2D_RULE(f_Phase_Information_Sequence_0054_0032);
I2D_RULE(f_Number_of_Frames_in_Phase_0054_0033);
I2D_RULE(f_Phase_Delay_0054_0036);
I2D_RULE(f_Pause_Between_Frames_0054_0038);
I2D_RULE(f_Number_of_Rotations_0054_0051);
I2D_RULE(f_Rotation_Information_Sequence_0054_0052);
I2D_RULE(f_Number_of_Frames_in_Rotation_0054_0053);
I2D_RULE(f_Number_of_R_R_Intervals_0054_0061);
I2D_RULE(f_Gated_Information_Sequence_0054_0062);
I2D_RULE(f_Data_Information_Sequence_0054_0063);
I2D_RULE(f_Number_of_Time_Slots_0054_0071);
I2D_RULE(f_Time_Slot_Information_Sequence_0054_0072);
I2D_RULE(f_Time_Slot_Time_0054_0073);
I2D_RULE(f_Number_of_Slices_0054_0081);
I2D_RULE(f_Start_Angle_0054_0200);
I2D_RULE(f_Start_Angle_DETECTOR_0054_0200);
I2D_RULE(f_Type_of_Detector_Motion_0054_0202);
I2D_RULE(f_Trigger_Vector_0054_0210);
I2D_RULE(f_Number_of_Triggers_in_Phase_0054_0211);
I2D_RULE(f_View_Code_Sequence_0054_0220);
I2D_RULE(f_View_Angulation_Modifier_Sequence_0054_0222);
I2D_RULE(f_Radionuclide_Code_Sequence_0054_0300);
I2D_RULE(f_Administration_Route_Code_Sequence_0054_0302);
I2D_RULE(f_Radiopharmaceutical_Code_Sequence_0054_0304);
I2D_RULE(f_Calibration_Data_Sequence_0054_0306);
I2D_RULE(f_Energy_Window_Number_0054_0308);
I2D_RULE(f_Image_ID_0054_0400);
I2D_RULE(f_Patient_Orientation_Code_Sequence_0054_0410);
I2D_RULE(f_Patient_Orientation_Modifier_Code_Sequence_0054_0412);
I2D_RULE(f_Patient_Gantry_Relationship_Code_Sequence_0054_0414);

/* The vector rules: each adds the frame index vector of its tag, when the Frame Increment Pointer
   lists it, with number_of_frames values running 1, 2, ..., c and again from 1 (c from the header,
   a count below 1 counting as 1); -1 when the value cannot be allocated. No driver calls them:
   a conversion builds its vectors with make_Vectors. */
I2D_RULE(f_Energy_Window_Vector_0054_0010);
I2D_RULE(f_Detector_Vector_0054_0020);
I2D_RULE(f_Phase_Vector_0054_0030);
I2D_RULE(f_Rotation_Vector_0054_0050);
I2D_RULE(f_R_R_Interval_Vector_0054_0060);
I2D_RULE(f_Time_Slot_Vector_0054_0070);
I2D_RULE(f_Slice_Vector_0054_0080);
I2D_RULE(f_Angular_View_Vector_0054_0090);
I2D_RULE(f_Time_Slice_Vector_0054_0100);

/* Fills vec (zeroed by the caller) with the frame index vectors of the study kind V->type3, one
   value per frame, from the Interfile counts; number becomes V->number_of_frames. The study kinds
   and their vectors are those of the Frame Increment Pointer rule; an other kind gets none. The
   values of each vector run within their own count (Number of Detectors, Phases, R-R Intervals,
   Time Slots, Slices as the count rules write them, and the projections of a head), restarting per
   energy window. 0; -1 with an error logged when a count is not a number from 0 to 65535, when the
   counts describe more or fewer frames than number_of_frames, when a value would exceed its count,
   or when memory runs out; vec then holds no array. */
ZARNEL_API int16_t make_Vectors(S_AppData *App, INTERFILE *I, S_vectors *vec, S_i2dvars *V);

/* Frees the arrays of vec and zeroes it; nothing for null. */
ZARNEL_API void done_Vectors(S_vectors *vec);

/* ---- Group 50xx (curves) and 60xx (overlays): a converted object has neither ---- */
I2D_RULE(f_Curve_Dimensions_50xx_0005);
I2D_RULE(f_Number_of_Points_50xx_0010);
I2D_RULE(f_Type_of_Data_50xx_0020);
I2D_RULE(f_Curve_Description_50xx_0022);
I2D_RULE(f_Axis_Units_50xx_0030);
I2D_RULE(f_Axis_Labels_50xx_0040);
I2D_RULE(f_Data_Value_Representation_50xx_0103);
I2D_RULE(f_Minimum_Coordinate_Value_50xx_0104);
I2D_RULE(f_Maximum_Coordinate_Value_50xx_0105);
I2D_RULE(f_Curve_Range_50xx_0106);
I2D_RULE(f_Curve_Data_Descriptor_50xx_0110);
I2D_RULE(f_Coordinate_Start_Value_50xx_0112);
I2D_RULE(f_Coordinate_Step_Value_50xx_0114);
I2D_RULE(f_Curve_Label_50xx_2500);
I2D_RULE(f_Referenced_Overlay_Sequence_50xx_2600);
I2D_RULE(f_Referenced_Overlay_Group_50xx_2610);
I2D_RULE(f_Curve_Data_50xx_3000);
I2D_RULE(f_Rows_60xx_0010);
I2D_RULE(f_Columns_60xx_0011);
I2D_RULE(f_Number_of_Frames_in_Overlay_60xx_0015);
I2D_RULE(f_Overlay_Description_60xx_0022);
I2D_RULE(f_Overlay_Type_60xx_0040);
I2D_RULE(f_Origin_60xx_0050);
I2D_RULE(f_Bits_Allocated_60xx_0100);
I2D_RULE(f_Bit_Position_60xx_0102);
I2D_RULE(f_Overlay_Descriptor___Gray_60xx_1100);
I2D_RULE(f_Overlay_Descriptor___Red_60xx_1101);
I2D_RULE(f_Overlay_Descriptor___Green_60xx_1102);
I2D_RULE(f_Overlay_Descriptor___Blue_60xx_1103);
I2D_RULE(f_Overlays___Gray_60xx_1200);
I2D_RULE(f_Overlays___Red_60xx_1201);
I2D_RULE(f_Overlays___Green_60xx_1202);
I2D_RULE(f_Overlays___Blue_60xx_1203);
I2D_RULE(f_ROI_Area_60xx_1301);
I2D_RULE(f_ROI_Mean_60xx_1302);
I2D_RULE(f_ROI_Standard_Deviation_60xx_1303);
I2D_RULE(f_Overlay_Label_60xx_1500);
I2D_RULE(f_Overlay_Data_60xx_3000);

/* ---- Group 7FE0 ---- */
/* Adds Pixel Data (7FE0,0010) as a descriptor of the frames in the Interfile data file (codec
   identifier "Interfile.Little.Endian" or "Interfile.Big.Endian"), from the group 0028 elements of
   O and the data file's name, offset and byte order. -1, nothing added, with errors logged (the
   last "Didn't convert the pixel data"), when the data file is not named or not found, holds fewer
   bytes than offset + frames x frame size, lies beyond the 32-bit offsets of a descriptor, or when
   the samples are no integers that the object can hold (a number format of floats, bits or ASCII,
   compressed or encoded data) or a frame has no bytes. */
I2D_RULE(f_Pixel_Data_7FE0_0010);

ZARNEL_END_C

#endif
