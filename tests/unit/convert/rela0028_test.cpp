// Conversion rules of group 0028: the pixel description, the frames and the Frame Increment Pointer.
#include <gtest/gtest.h>

#include "nm.h"

namespace {

using convert::kHead;
using nmtest::KindRow;

// Serves the tests below directly and is also the base of Rela0028Frames, so a member added here
// reaches the parameterized tests too.
class Rela0028 : public nmtest::NMRules {};

// Start of the warning for a value that does not fit an unsigned 16-bit element; a row appends the
// key and the quoted value. Matrix size 65536 is one past the limit and leaves Rows at 0.
const char kNotACount[] = "Warning: Not an integer from 0 to 65535 in Interfile key ";

// Numeric elements are listed without quotes and text elements with them; a Frame Increment
// Pointer is a list of tags. High Bit is the number of bits less one: 2 bytes give 16 bits and bit
// 15. Pixel Aspect Ratio divides the row spacing by the column spacing, 3.5 to 2.5 giving 7\5, and
// equal spacings add nothing. In Corrected Image a lower-case "y" does not count for the flood
// correction, and an attenuation coefficient of 0.0 is no correction. The kind is compared with
// its case, so "static" gets an empty pointer.
NM_KIND_TABLE(
    Rela0028,
    KindRow{"SamplesPerPixel", f_Samples_per_Pixel_0028_0002, "STATIC", "", "0028,0002=1", {}},
    KindRow{"Monochrome2", f_Photometric_Interpretation_0028_0004, "STATIC", "", "0028,0004=\"MONOCHROME2 \"", {}},
    KindRow{"RowsAreTheSecondMatrixSize", f_Rows_0028_0010, "STATIC",
            "matrix size [1] := 128\nmatrix size [2] := 64\n", "0028,0010=64", {}},
    KindRow{"ColumnsAreTheFirstMatrixSize", f_Columns_0028_0011, "STATIC",
            "matrix size [1] := 128\nmatrix size [2] := 64\n", "0028,0011=128", {}},
    KindRow{"RowsWithoutValueZero", f_Rows_0028_0010, "STATIC", "", "0028,0010=0", {}},
    KindRow{"RowsBeyond16BitsZero", f_Rows_0028_0010, "STATIC", "matrix size [2] := 65536\n", "0028,0010=0",
            {std::string(kNotACount) + "\"matrix size [2]\": \"65536\""}},
    KindRow{"BitsAllocated16", f_Bits_Allocated_0028_0100, "STATIC", "number of bytes per pixel := 2\n",
            "0028,0100=16", {}},
    KindRow{"BitsAllocated32", f_Bits_Allocated_0028_0100, "STATIC", "number of bytes per pixel := 4\n",
            "0028,0100=32", {}},
    KindRow{"BitsAllocatedWithoutValueZero", f_Bits_Allocated_0028_0100, "STATIC", "", "0028,0100=0", {}},
    KindRow{"BitsStoredAsAllocated", f_Bits_Stored_0028_0101, "STATIC", "number of bytes per pixel := 1\n",
            "0028,0101=8", {}},
    KindRow{"HighBit15", f_High_Bit_0028_0102, "STATIC", "number of bytes per pixel := 2\n", "0028,0102=15", {}},
    // No bits: 0, never a wrap to 65535.
    KindRow{"HighBitOfZeroBytesZero", f_High_Bit_0028_0102, "STATIC", "number of bytes per pixel := 0\n",
            "0028,0102=0", {}},
    KindRow{"HighBitNotANumberZero", f_High_Bit_0028_0102, "STATIC", "number of bytes per pixel := two\n",
            "0028,0102=0", {}},
    KindRow{"SignedInteger", f_Pixel_Representation_0028_0103, "STATIC", "number format := signed integer\n",
            "0028,0103=1", {}},
    KindRow{"UnsignedIntegerAnyCase", f_Pixel_Representation_0028_0103, "STATIC",
            "number format := Unsigned Integer\n", "0028,0103=0", {}},
    KindRow{"BitIsUnsigned", f_Pixel_Representation_0028_0103, "STATIC", "number format := bit\n", "0028,0103=0",
            {}},
    KindRow{"NoNumberFormatSigned", f_Pixel_Representation_0028_0103, "STATIC", "", "0028,0103=1", {}},
    // Pixel Spacing: between rows ([2]) first, then between columns ([1]).
    KindRow{"PixelSpacing", f_Pixel_Spacing_0028_0030, "STATIC",
            "scaling factor (mm/pixel) [1] := 4.5\nscaling factor (mm/pixel) [2] := 4.5\n",
            "0028,0030=\"4.500000\\4.500000 \"", {}},
    KindRow{"PixelSpacingRowsFirst", f_Pixel_Spacing_0028_0030, "STATIC",
            "scaling factor (mm/pixel) [1] := 2.5\nscaling factor (mm/pixel) [2] := 3.5\n",
            "0028,0030=\"3.500000\\2.500000 \"", {}},
    KindRow{"PixelSpacingWithinDS", f_Pixel_Spacing_0028_0030, "STATIC",
            "scaling factor (mm/pixel) [1] := 123456789.25\nscaling factor (mm/pixel) [2] := 0.00012\n",
            "0028,0030=\"0.00012\\123456789.250000\"", {}},
    KindRow{"PixelSpacingWithoutColumnsEmpty", f_Pixel_Spacing_0028_0030, "STATIC",
            "scaling factor (mm/pixel) [2] := 4.5\n", "0028,0030=", {}},
    KindRow{"PixelSpacingNotANumberEmpty", f_Pixel_Spacing_0028_0030, "STATIC",
            "scaling factor (mm/pixel) [1] := wide\nscaling factor (mm/pixel) [2] := 4.5\n", "0028,0030=",
            {"Warning: Not a number in Interfile key \"scaling factor (mm/pixel) [1]\": \"wide\""}},
    // Pixel Aspect Ratio: the sizes of a pixel, never the matrix sizes.
    KindRow{"AspectOfOblongPixels", f_Pixel_Aspect_Ratio_0028_0034, "",
            "scaling factor (mm/pixel) [1] := 2.5\nscaling factor (mm/pixel) [2] := 3.5\n", "0028,0034=\"7\\5 \"",
            {}},
    KindRow{"SquarePixelsOfAnOblongMatrixHaveNoAspect", f_Pixel_Aspect_Ratio_0028_0034, "",
            "matrix size [1] := 128\nmatrix size [2] := 64\nscaling factor (mm/pixel) [1] := 2\n"
            "scaling factor (mm/pixel) [2] := 2\n",
            "", {}},
    KindRow{"UnknownPixelsHaveNoAspect", f_Pixel_Aspect_Ratio_0028_0034, "",
            "matrix size [1] := 128\nmatrix size [2] := 64\n", "", {}},
    // Corrected Image.
    KindRow{"AllCorrections", f_Corrected_Image_0028_0051, "RECON TOMO",
            "flood corrected := Y\ndecay corrected := Y\nattenuation correction coefficient/cm := 0.12\n"
            "scatter corrected := Y\n",
            "0028,0051=\"UNIF\\DECY\\ATTN\\SCAT \"", {}},
    KindRow{"DecayAndAttenuation", f_Corrected_Image_0028_0051, "RECON TOMO",
            "flood corrected := y\ndecay corrected := Y\nattenuation correction coefficient/cm := 0.12\n",
            "0028,0051=\"DECY\\ATTN \"", {}},
    KindRow{"NoCorrectionAddsNothing", f_Corrected_Image_0028_0051, "RECON TOMO",
            "flood corrected := N\nattenuation correction coefficient/cm := 0.0\n", "", {}},
    KindRow{"LossyOfJpeg", f_Lossy_Image_Compression_0028_2110, "STATIC", "data compression := jpeg\n",
            "0028,2110=\"01\"", {}},
    KindRow{"NotLossyOfNone", f_Lossy_Image_Compression_0028_2110, "STATIC", "data compression := none\n", "", {}},
    // The Frame Increment Pointer of each study kind.
    KindRow{"PointerOfStatic", f_Frame_Increment_Pointer_0028_0009, "STATIC", "",
            "0028,0009=0054,0010\\0054,0020", {}},
    KindRow{"PointerOfWholeBody", f_Frame_Increment_Pointer_0028_0009, "WHOLE BODY", "",
            "0028,0009=0054,0010\\0054,0020", {}},
    KindRow{"PointerOfDynamic", f_Frame_Increment_Pointer_0028_0009, "DYNAMIC", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0030\\0054,0100", {}},
    KindRow{"PointerOfGated", f_Frame_Increment_Pointer_0028_0009, "GATED", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070", {}},
    KindRow{"PointerOfTomo", f_Frame_Increment_Pointer_0028_0009, "TOMO", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090", {}},
    KindRow{"PointerOfGatedTomo", f_Frame_Increment_Pointer_0028_0009, "GATED TOMO", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0060\\0054,0070\\0054,0090", {}},
    KindRow{"PointerOfReconTomo", f_Frame_Increment_Pointer_0028_0009, "RECON TOMO", "", "0028,0009=0054,0080",
            {}},
    KindRow{"PointerOfReconGatedTomo", f_Frame_Increment_Pointer_0028_0009, "RECON GATED TOMO", "",
            "0028,0009=0054,0060\\0054,0070\\0054,0080", {}},
    KindRow{"PointerOfOtherKindsEmpty", f_Frame_Increment_Pointer_0028_0009, "static", "", "0028,0009=", {}});

// Number of Frames: its value sets number_of_frames; a value that the 16-bit frame counts cannot
// carry stops the conversion.
struct FramesCase {
    // Shown when a case fails and used to name the test, so it has to be unique among the cases
    // and consist of letters and digits, as GoogleTest demands of parameter names.
    const char *name;
    // Header lines placed after kHead; an empty text leaves the number of images out.
    std::string lines;
    // Return value of the rule: 0 to go on, -1 to stop the conversion.
    int16_t result;
    std::string added;
    // Value expected in V after the run, also when the rule fails: the stopping cases want 0, not
    // the value from before.
    uint16_t number_of_frames;
    std::vector<std::string> complaints;
    // GoogleTest uses this operator to print a parameter. Without it a failure would show the raw
    // bytes of the structure instead of the name of the case.
    friend std::ostream &operator<<(std::ostream &os, const FramesCase &c) { return os << c.name; }
};

// The fixture already descends from a plain GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Rela0028Frames : public Rela0028, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(Rela0028Frames, NumberOfFrames)
{
    const FramesCase &c = GetParam();
    header(std::string(kHead) + c.lines);
    // No case expects 99, so a rule that leaves the field untouched fails the check below. This
    // matters most for the cases that want 0, which a freshly zeroed field would pass by accident.
    V.number_of_frames = 99;
    EXPECT_EQ(run(f_Number_of_Frames_0028_0008), c.result);
    EXPECT_EQ(added(), c.added);
    EXPECT_EQ(V.number_of_frames, c.number_of_frames);
    EXPECT_EQ(complaints(), c.complaints);
}

// The cases sit on both sides of the limits: 65535 is accepted, 0 and 65536 stop. A missing value
// is not an error; it gives an empty element and a count of 0, whereas a written "0" fails. In the
// last case the literal is split after \x9b because a hexadecimal escape takes in every hex digit
// that follows and would swallow the "1".
INSTANTIATE_TEST_SUITE_P(
    Rela0028, Rela0028Frames,
    ::testing::Values(
        FramesCase{"Sixty", "total number of images := 60\n", 0, "0028,0008=\"60\"", 60, {}},
        FramesCase{"Largest", "total number of images := 65535\n", 0, "0028,0008=\"65535 \"", 65535, {}},
        FramesCase{"WithoutValueEmpty", "", 0, "0028,0008=", 0, {}},
        FramesCase{"ZeroStops", "total number of images := 0\n", -1, "", 0,
                   {"Error: Number of Frames (0028,0008): \"total number of images\" must be a number from 1 to "
                    "65535: \"0\""}},
        FramesCase{"Beyond16BitsStops", "total number of images := 65536\n", -1, "", 0,
                   {"Error: Number of Frames (0028,0008): \"total number of images\" must be a number from 1 to "
                    "65535: \"65536\""}},
        FramesCase{"NotANumberStops", "total number of images := many\n", -1, "", 0,
                   {"Error: Number of Frames (0028,0008): \"total number of images\" must be a number from 1 to "
                    "65535: \"many\""}},
        // A byte above 0x7F of the value (the C1 control CSI) is shown as \xNN.
        FramesCase{"ControlByteShownAsHex", "total number of images := \x9b" "1m\n", -1, "", 0,
                   {"Error: Number of Frames (0028,0008): \"total number of images\" must be a number from 1 to "
                    "65535: \"\\x9B1m\""}}),
    nmtest::named<FramesCase>);

// The rule depends on Samples per Pixel already in the object, so the test runs it in three
// states: without that element, with 1 and with 3.
TEST_F(Rela0028, PlanarConfigurationOnlyForSeveralSamples)
{
    header(kHead);
    ASSERT_EQ(run(f_Planar_Configuration_0028_0006), 0);
    ASSERT_EQ(run(f_Samples_per_Pixel_0028_0002), 0);
    ASSERT_EQ(run(f_Planar_Configuration_0028_0006), 0);
    // This one check covers both earlier runs of the rule: had either added Planar Configuration,
    // 0028,0006 would be in the list.
    EXPECT_EQ(added(), "0028,0002=1");
    // The rule for Samples per Pixel gives 1, so a value of 3 has to be put into the object
    // directly. It takes the place of the 1, as the single 0028,0002 in the last check shows.
    ASSERT_EQ(i2d_add_us(&app, io.O, 0x0028, 0x0002, 3), 0);
    ASSERT_EQ(run(f_Planar_Configuration_0028_0006), 0);
    EXPECT_EQ(added(), "0028,0002=3 0028,0006=0");
}

// An NM image has Pixel Spacing and no Pixel Aspect Ratio, whatever its pixels.
TEST_F(Rela0028, NoPixelAspectRatioInNM)
{
    // These are the spacings that give 7\5 in the AspectOfOblongPixels row, so the missing element
    // here is due to the modality and not to square pixels.
    header(std::string(kHead) + "type of data := Static\nscaling factor (mm/pixel) [1] := 2.5\n"
                                "scaling factor (mm/pixel) [2] := 3.5\n");
    // Modality has to run first, so that the object is known to be an NM image when the rule for
    // the aspect ratio decides.
    ASSERT_EQ(run(f_Modality_0008_0060), 0);
    ASSERT_EQ(run(f_Pixel_Aspect_Ratio_0028_0034), 0);
    EXPECT_EQ(element(0x0028, 0x0034), std::nullopt);
}

// Samples wider than 16 bits stay as they are; an NM image, which allows 8 or 16, says so once
// although the NM driver runs the rule twice. A Secondary Capture image allows them.
TEST_F(Rela0028, WideSamplesOfAnNMImageWarnOnce)
{
    const std::string warning = "Warning: Bits Allocated (0028,0100) is 32: an NM image allows 8 or 16 bits only "
                                "(PS3.3 C.8.4.7, NM Image Pixel module); the samples are kept as the data file "
                                "holds them";
    // Between them the rows change one condition at a time: 4 bytes in an NM image warn, 2 bytes
    // in an NM image do not, and 4 bytes in another kind of image do not either.
    const struct {
        const char *type, *bytes;
        std::string bits;
        std::vector<std::string> complaints;
    } rows[] = {
        {"Static", "4", "0028,0100=32", {warning}},
        {"Static", "2", "0028,0100=16", {}},
        {"Other", "4", "0028,0100=32", {}},
    };
    for (const auto &r : rows) {
        // Names the row in the message of a failed check, since the rows share the same lines of
        // code.
        SCOPED_TRACE(std::string(r.type) + " " + r.bytes);
        // Each row needs an empty object, because added() lists everything in it and would
        // otherwise still show the elements of the row before. Closing comes before
        // init_IOObject(), which sets up the structure anew for opening.
        DO_closeObject(&io);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
        header(std::string(kHead) + "type of data := " + r.type + "\nnumber of bytes per pixel := " + r.bytes + "\n");
        ASSERT_EQ(run(f_Modality_0008_0060), 0);
        // Complaints are kept from row to row, so the number present before the rule runs marks
        // where this row's own begin. After the first row there is already one warning, which the
        // second must not count as its own.
        size_t before = complaints().size();
        ASSERT_EQ(run(f_Bits_Allocated_0028_0100), 0);
        // The second run is the point of the test: a rule that warned each time would leave two
        // warnings in the first row.
        ASSERT_EQ(run(f_Bits_Allocated_0028_0100), 0);
        std::vector<std::string> c = complaints();
        // The cast turns the unsigned count into a signed offset, the type that iterator
        // arithmetic works with.
        EXPECT_EQ(std::vector<std::string>(c.begin() + static_cast<long>(before), c.end()), r.complaints);
        // Modality is part of the list because it was added to the same object. The type is
        // wrapped in std::string so that the comparison looks at the characters and not at two
        // pointers.
        EXPECT_EQ(added(), "0008,0060=\"" + std::string(std::string(r.type) == "Other" ? "OT" : "NM") + "\" " + r.bits);
    }
}

// The NM driver runs the pixel rules twice: the second run leaves one element of the same value.
TEST_F(Rela0028, RulesThatRunTwiceLeaveOneElement)
{
    header(std::string(kHead) + "number of bytes per pixel := 2\n");
    // The whole group runs through once and then again, so in the second pass a rule meets the
    // elements left by all the others as well as its own.
    for (int run_ = 0; run_ < 2; run_++)
        for (i2d_rule rule : {f_Samples_per_Pixel_0028_0002, f_Photometric_Interpretation_0028_0004,
                              f_Bits_Allocated_0028_0100, f_Bits_Stored_0028_0101, f_High_Bit_0028_0102})
            ASSERT_EQ(run(rule), 0);
    // With 2 bytes per pixel the values are 16, 16 and 15. A rule that appended instead of
    // replacing would make its tag appear twice in this text.
    EXPECT_EQ(added(), "0028,0002=1 0028,0004=\"MONOCHROME2 \" 0028,0100=16 0028,0101=16 0028,0102=15");
}

TEST_F(Rela0028, EmptyRulesTouchNothing)
{
    // Matrix size [1] is the key that gives Columns its value; none of the rules below may turn it
    // into an element.
    header(std::string(kHead) + "matrix size [1] := 4\n");
    kind("STATIC");
    // The list covers the window, rescale, palette and lookup table rules among others. A rule
    // that begins to add an element has to move from here to a row of the table above.
    expect_empty({f_Zoom_Factor_0028_0031, f_Zoom_Center_0028_0032, f_Smallest_Image_Pixel_Value_0028_0106,
                  f_Largest_Image_Pixel_Value_0028_0107, f_Smallest_Pixel_Value_in_Series_0028_0108,
                  f_Largest_Pixel_Value_in_Series_0028_0109, f_Pixel_Padding_Value_0028_0120, f_Window_Center_0028_1050,
                  f_Window_Width_0028_1051, f_Rescale_Intercept_0028_1052, f_Rescale_Slope_0028_1053,
                  f_Rescale_Type_0028_1054, f_Window_Center___Width_Explanation_0028_1055,
                  f_Red_Palette_Color_Lookup_Table_Descriptor_0028_1101,
                  f_Green_Palette_Color_Lookup_Table_Descriptor_0028_1102,
                  f_Blue_Palette_Color_Lookup_Table_Descriptor_0028_1103,
                  f_Red_Palette_Color_Lookup_Table_Data_0028_1201, f_Green_Palette_Color_Lookup_Table_Data_0028_1202,
                  f_Blue_Palette_Color_Lookup_Table_Data_0028_1203, f_Modality_LUT_Sequence_0028_3000,
                  f_LUT_Descriptor_0028_3002, f_LUT_Explanation_0028_3003, f_Modality_LUT_Type_0028_3004,
                  f_LUT_Data_0028_3006, f_VOI_LUT_Sequence_0028_3010});
}

}  // namespace
