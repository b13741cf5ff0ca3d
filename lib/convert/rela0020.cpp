/* Conversion rules of group 0020: study, series and image identification and position. */
#include "relation.h"

#include <cstdint>
#include <strings.h>

#include "relhelp.h"

I2D_DEFINE_RULE(f_Study_Instance_UID_0020_000D) { return i2d_add_generated_uid(App, O, kGroup, kElement, 1, V->stamp); }
I2D_DEFINE_RULE(f_Series_Instance_UID_0020_000E)
{
    return i2d_add_generated_uid(App, O, kGroup, kElement, 3, V->stamp);
}

I2D_DEFINE_RULE(f_Study_ID_0020_0010) { return i2d_add_key_text(App, O, I, kGroup, kElement, "study ID"); }

I2D_DEFINE_RULE(f_Series_Number_0020_0011) { return i2d_add_empty(App, O, kGroup, kElement); }

/* No value is written: an Interfile study is one acquisition. */
I2D_EMPTY_RULE(f_Acquisition_Number_0020_0012)

/* The number as an integer string (IS, 32-bit signed); no value, or one that is not such a
   number (warned), gives an empty element. */
I2D_DEFINE_RULE(f_Image_Number_0020_0013)
{
    int64_t n = 0;
    if (i2d_int_value(App, I, "image number", 0, INT32_MIN, INT32_MAX, &n) != I2D_NUMBER)
        return i2d_add_empty(App, O, kGroup, kElement);
    return i2d_add_is(App, O, kGroup, kElement, n);
}

I2D_DEFINE_RULE(f_Patient_Orientation_0020_0020) { return i2d_add_empty(App, O, kGroup, kElement); }

namespace {

/* Image Position and Image Orientation replace Patient Orientation: an empty element of theirs
   takes its place. */
int16_t replace_patient_orientation(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element)
{
    DicomElement orientation{};
    orientation.Tag1 = 0x0020;
    orientation.Tag2 = 0x0020;
    DO_deleteElement(App, O, &orientation);
    return i2d_add_empty(App, O, group, element);
}

} // namespace

/* No driver calls these two. */
I2D_DEFINE_RULE(f_Image_Position__Patient__0020_0032) { return replace_patient_orientation(App, O, kGroup, kElement); }
I2D_DEFINE_RULE(f_Image_Orientation__Patient__0020_0037)
{
    return replace_patient_orientation(App, O, kGroup, kElement);
}

I2D_EMPTY_RULE(f_Frame_of_Reference_UID_0020_0052)

I2D_DEFINE_RULE(f_Laterality_0020_0060) { return i2d_add_empty(App, O, kGroup, kElement); }

/* The number of images: "number of projections" for reconstructed tomographic studies, else
   "total number of images"; nothing without "type of data", "process status" (tomographic kinds)
   or a count that is a number from 0 to the IS maximum. */
I2D_DEFINE_RULE(f_Images_in_Acquisition_0020_1002)
{
    char type[I2D_VALUESIZE], status[I2D_VALUESIZE];
    if (!i2d_value(App, I, "type of data", 0, type)) return 0;
    const char *count = "total number of images";
    if (strcasecmp(type, "Tomographic") == 0 || strcasecmp(type, "GSPECT") == 0) {
        if (!i2d_value(App, I, "process status", 0, status)) return 0;
        if (strcasecmp(status, "Reconstructed") == 0) count = "number of projections";
    }
    int64_t n = 0;
    if (i2d_int_value(App, I, count, 0, 0, INT32_MAX, &n) != I2D_NUMBER) return 0;
    return i2d_add_is(App, O, kGroup, kElement, n);
}

I2D_DEFINE_RULE(f_Position_Reference_Indicator_0020_1040) { return i2d_add_empty(App, O, kGroup, kElement); }

I2D_EMPTY_RULE(f_Slice_Location_0020_1041)
I2D_EMPTY_RULE(f_Image_Comments_0020_4000)
