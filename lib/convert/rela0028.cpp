/* Conversion rules of group 0028: the description of the pixels (Image Pixel, NM Image Pixel,
   Multi-frame and NM Image attributes). */
#include "relation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <new>
#include <string>
#include <strings.h>

#include "libzarnel.h"
#include "log.h"
#include "relhelp.h"

namespace {

/* Largest number of bytes per pixel whose bits a 16-bit Bits Allocated holds. */
const int64_t kMaxBytesPerPixel = 8191;

/* Bits of one sample, 8 x "number of bytes per pixel"; 0 without a value or with one that is not
   such a number. Read quietly: the Pixel Data rule reports a frame without bytes. */
uint16_t bits_allocated(S_AppData *App, INTERFILE *I)
{
    char value[I2D_VALUESIZE];
    int64_t bytes = 0;
    if (!i2d_value(App, I, "number of bytes per pixel", 0, value) ||
        i2d_parse_int(value, 0, kMaxBytesPerPixel, &bytes) != I2D_NUMBER)
        return 0;
    return static_cast<uint16_t>(bytes * 8);
}

/* A matrix size as Rows or Columns: 0 without a value or with one that is not a number from 0
   to 65535 (warned). */
int16_t add_matrix_size(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                        const char *key)
{
    int64_t n = 0;
    i2d_count(App, I, key, 0, 0, &n);
    return i2d_add_us(App, O, group, element, static_cast<uint16_t>(n));
}

bool is_value(INTERFILE *I, S_AppData *App, const char *key, const char *word)
{
    char value[I2D_VALUESIZE];
    return i2d_value(App, I, key, 0, value) && strcmp(value, word) == 0;
}

/* A scaling factor that can be a pixel spacing: a number above the header's "no value" mark
   -9999. */
bool spacing(S_AppData *App, INTERFILE *I, const char *key, double *mm)
{
    return i2d_decimal_value(App, I, key, 0, mm) == I2D_NUMBER && *mm > -9999.0;
}

} // namespace

I2D_DEFINE_RULE(f_Samples_per_Pixel_0028_0002) { return i2d_add_us(App, O, kGroup, kElement, 1); }

I2D_DEFINE_RULE(f_Photometric_Interpretation_0028_0004)
{
    return i2d_add_text(App, O, kGroup, kElement, "MONOCHROME2", nullptr);
}

/* Interleaved samples (0) for an image of more than one sample per pixel; nothing otherwise. */
I2D_DEFINE_RULE(f_Planar_Configuration_0028_0006)
{
    uint16_t samples = 0;
    if (!i2d_read_back_us(O, 0x0028, 0x0002, &samples) || samples <= 1) return 0;
    return i2d_add_us(App, O, kGroup, kElement, 0);
}

/* "total number of images"; an empty element without it. The frames are counted in 16 bits (the
   vectors, the descriptor's frame rows), so a number outside 1 to 65535 stops the conversion. */
I2D_DEFINE_RULE(f_Number_of_Frames_0028_0008)
{
    V->number_of_frames = 0;
    char value[I2D_VALUESIZE];
    if (!i2d_text(App, I, "total number of images", 0, value)) return i2d_add_empty(App, O, kGroup, kElement);
    int64_t frames = 0;
    if (i2d_parse_int(value, 1, I2D_MAXCOUNT, &frames) != I2D_NUMBER) {
        log_messagef(App->log, LL_Error,
                     "Number of Frames (0028,0008): \"total number of images\" must be a number from 1 to %d: \"%s\"",
                     I2D_MAXCOUNT, zk_shown(value).c_str());
        return -1;
    }
    V->number_of_frames = static_cast<uint16_t>(frames);
    return i2d_add_is(App, O, kGroup, kElement, frames);
}

/* The tags of the frame index vectors of the study kind (AT values in host byte order); an
   element without value for a kind without vectors. */
I2D_DEFINE_RULE(f_Frame_Increment_Pointer_0028_0009)
{
    T_VR_US tags[2 * 8];
    uint32_t n = 0;
    for (const T_VR_US *v = i2d_frame_vectors(V); *v; v++) {
        tags[n++] = 0x0054;
        tags[n++] = *v;
    }
    return i2d_add(App, O, kGroup, kElement, tags, n * sizeof tags[0]);
}

I2D_DEFINE_RULE(f_Rows_0028_0010) { return add_matrix_size(App, O, I, kGroup, kElement, "matrix size [2]"); }
I2D_DEFINE_RULE(f_Columns_0028_0011) { return add_matrix_size(App, O, I, kGroup, kElement, "matrix size [1]"); }

/* The spacing between rows, "scaling factor (mm/pixel) [2]", then between columns, "[1]"
   (PS3.3 10.7.1.3); an empty element without both. */
I2D_DEFINE_RULE(f_Pixel_Spacing_0028_0030)
{
    double rows = 0.0, columns = 0.0;
    if (!spacing(App, I, "scaling factor (mm/pixel) [2]", &rows) ||
        !spacing(App, I, "scaling factor (mm/pixel) [1]", &columns))
        return i2d_add_empty(App, O, kGroup, kElement);
    char r[I2D_DSSIZE], c[I2D_DSSIZE], text[2 * I2D_DSSIZE];
    i2d_ds_text(rows, r);
    i2d_ds_text(columns, c);
    snprintf(text, sizeof text, "%s\\%s", r, c);
    return i2d_add_text(App, O, kGroup, kElement, text, nullptr);
}

I2D_EMPTY_RULE(f_Zoom_Factor_0028_0031)
I2D_EMPTY_RULE(f_Zoom_Center_0028_0032)

/* The ratio of the vertical to the horizontal size of a pixel (PS3.3 C.7.6.3.1.7), as two
   integers: the scaling factors [2] and [1] to the micrometre, reduced. Only where it says
   something: not in an NM image, which has Pixel Spacing, not for square or unknown pixels. */
I2D_DEFINE_RULE(f_Pixel_Aspect_Ratio_0028_0034)
{
    char modality[8];
    if (i2d_read_back(O, 0x0008, 0x0060, modality, sizeof modality) && strcmp(modality, "NM") == 0) return 0;
    double rows = 0.0, columns = 0.0;
    if (!spacing(App, I, "scaling factor (mm/pixel) [2]", &rows) ||
        !spacing(App, I, "scaling factor (mm/pixel) [1]", &columns) || !(rows > 0.0) || !(columns > 0.0) ||
        rows > 1e6 || columns > 1e6)
        return 0;
    int64_t vertical = static_cast<int64_t>(rows * 1000.0 + 0.5);
    int64_t horizontal = static_cast<int64_t>(columns * 1000.0 + 0.5);
    if (vertical == 0 || horizontal == 0 || vertical == horizontal) return 0;
    int64_t g = std::gcd(vertical, horizontal);
    char text[48];
    snprintf(text, sizeof text, "%lld\\%lld", static_cast<long long>(vertical / g),
             static_cast<long long>(horizontal / g));
    return i2d_add_text(App, O, kGroup, kElement, text, nullptr);
}

/* The corrections the header names (PS3.3 C.8.4.9.1.3): flood (UNIF), decay (DECY), attenuation
   (ATTN) and scatter (SCAT); nothing without any. */
I2D_DEFINE_RULE(f_Corrected_Image_0028_0051)
{
    std::string text;
    auto term = [&text](bool applies, const char *word) {
        if (!applies) return;
        if (!text.empty()) text += '\\';
        text += word;
    };
    double attenuation = 0.0;
    term(is_value(I, App, "flood corrected", "Y"), "UNIF");
    term(is_value(I, App, "decay corrected", "Y"), "DECY");
    term(i2d_decimal_value(App, I, "attenuation correction coefficient/cm", 0, &attenuation) == I2D_NUMBER &&
             attenuation != 0.0,
         "ATTN");
    term(is_value(I, App, "scatter corrected", "Y"), "SCAT");
    if (text.empty()) return 0;
    return i2d_add_text(App, O, kGroup, kElement, text.c_str(), nullptr);
}

/* 8 x "number of bytes per pixel". The NM Image Pixel module allows 8 and 16 bits only; wider
   samples are kept as the data file holds them, since narrowing them would change the pixels, and
   the object says so once (the NM order runs this rule twice). */
I2D_DEFINE_RULE(f_Bits_Allocated_0028_0100)
{
    uint16_t bits = bits_allocated(App, I);
    char modality[8];
    uint16_t before = 0;
    if (bits > 16 && i2d_read_back(O, 0x0008, 0x0060, modality, sizeof modality) && strcmp(modality, "NM") == 0 &&
        !i2d_read_back_us(O, kGroup, kElement, &before))
        log_messagef(App->log, LL_PlainAtErrors,
                     "Warning: Bits Allocated (0028,0100) is %u: an NM image allows 8 or 16 bits only (PS3.3 "
                     "C.8.4.7, NM Image Pixel module); the samples are kept as the data file holds them",
                     static_cast<unsigned>(bits));
    return i2d_add_us(App, O, kGroup, kElement, bits);
}
I2D_DEFINE_RULE(f_Bits_Stored_0028_0101) { return i2d_add_us(App, O, kGroup, kElement, bits_allocated(App, I)); }

/* The sample's highest bit; 0 when the header gives no bits. */
I2D_DEFINE_RULE(f_High_Bit_0028_0102)
{
    uint16_t bits = bits_allocated(App, I);
    return i2d_add_us(App, O, kGroup, kElement, bits ? static_cast<uint16_t>(bits - 1) : 0);
}

/* Unsigned (0) for "unsigned integer" and "bit", else signed (1), also without a value. */
I2D_DEFINE_RULE(f_Pixel_Representation_0028_0103)
{
    char format[I2D_VALUESIZE];
    bool is_unsigned = i2d_value(App, I, "number format", 0, format) &&
                       (strcasecmp(format, "unsigned integer") == 0 || strcasecmp(format, "bit") == 0);
    return i2d_add_us(App, O, kGroup, kElement, is_unsigned ? 0 : 1);
}

I2D_EMPTY_RULE(f_Smallest_Image_Pixel_Value_0028_0106)
I2D_EMPTY_RULE(f_Largest_Image_Pixel_Value_0028_0107)
I2D_EMPTY_RULE(f_Smallest_Pixel_Value_in_Series_0028_0108)
I2D_EMPTY_RULE(f_Largest_Pixel_Value_in_Series_0028_0109)
I2D_EMPTY_RULE(f_Pixel_Padding_Value_0028_0120)
I2D_EMPTY_RULE(f_Window_Center_0028_1050)
I2D_EMPTY_RULE(f_Window_Width_0028_1051)
I2D_EMPTY_RULE(f_Rescale_Intercept_0028_1052)
I2D_EMPTY_RULE(f_Rescale_Slope_0028_1053)
I2D_EMPTY_RULE(f_Rescale_Type_0028_1054)
I2D_EMPTY_RULE(f_Window_Center___Width_Explanation_0028_1055)
I2D_EMPTY_RULE(f_Red_Palette_Color_Lookup_Table_Descriptor_0028_1101)
I2D_EMPTY_RULE(f_Green_Palette_Color_Lookup_Table_Descriptor_0028_1102)
I2D_EMPTY_RULE(f_Blue_Palette_Color_Lookup_Table_Descriptor_0028_1103)
I2D_EMPTY_RULE(f_Red_Palette_Color_Lookup_Table_Data_0028_1201)
I2D_EMPTY_RULE(f_Green_Palette_Color_Lookup_Table_Data_0028_1202)
I2D_EMPTY_RULE(f_Blue_Palette_Color_Lookup_Table_Data_0028_1203)

I2D_DEFINE_RULE(f_Lossy_Image_Compression_0028_2110)
{
    char compression[I2D_VALUESIZE];
    if (!i2d_value(App, I, "data compression", 0, compression) || strcasecmp(compression, "JPEG") != 0) return 0;
    return i2d_add_text(App, O, kGroup, kElement, "01", nullptr);
}

I2D_EMPTY_RULE(f_Modality_LUT_Sequence_0028_3000)
I2D_EMPTY_RULE(f_LUT_Descriptor_0028_3002)
I2D_EMPTY_RULE(f_LUT_Explanation_0028_3003)
I2D_EMPTY_RULE(f_Modality_LUT_Type_0028_3004)
I2D_EMPTY_RULE(f_LUT_Data_0028_3006)
I2D_EMPTY_RULE(f_VOI_LUT_Sequence_0028_3010)
