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
} S_i2dvars;

/* A conversion rule: reads the Interfile values it needs from I, converts them and adds at most
   its attribute's element at O's insertion cursor (a rule that runs again replaces the element).
   Returns 0, also when it adds an empty element or nothing; -1 when it cannot make the element and
   the object would be wrong without it (no UID root): the driver then stops the conversion, and the
   rule has logged the cause. Three rules end the process when the header does not say what kind of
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

ZARNEL_END_C

#endif
