/* Interfile-to-DICOM conversion driver: the rules of the NM Image and Secondary Capture Image
   objects, module by module in the order of their information object definitions (PS3.3 A.5,
   A.8), one rule per attribute. */
#include "i2dcomp.h"
#include "i2dcomp-internal.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fixpath.h"
#include "genuid.h"
#include "libzarnel-object.h"
#include "log.h"
#include "relation.h"
#include "relhelp.h"

namespace {

/* One module: its rules in call order. */
struct Module {
    // Points at the first entry of one of the static tables below and copies nothing, so a table
    // must outlive every Module made from it. The namespace-scope arrays do.
    const i2d_rule *rules;
    size_t count;
};

// Takes the table by reference to an array, so the compiler deduces N and the count follows the
// table when a rule is added or removed. A plain pointer would not compile here, which keeps a
// wrong length from slipping in.
template <size_t N>
constexpr Module module(const i2d_rule (&rules)[N])
{
    return Module{rules, N};
}

/* ---- The modules (rules marked "empty" in their groups have no Interfile source) ---- */

constexpr i2d_rule kPatient[] = {
    f_Patient_s_Name_0010_0010, f_Patient_ID_0010_0020, f_Patient_s_Birth_Date_0010_0030,
    f_Patient_s_Sex_0010_0040, f_Referenced_Patient_Sequence_0008_1120, f_Patient_s_Birth_Time_0010_0032,
    f_Other_Patient_ID_0010_1000, f_Other_Patient_Names_0010_1001, f_Ethnic_Group_0010_2160,
    f_Patient_Comments_0010_4000,
};

// The Study Instance UID is of level 1, root and stamp only, so unlike the series and SOP instance
// UIDs it does not depend on numbers that other rules put into O.
constexpr i2d_rule kGeneralStudy[] = {
    f_Study_Date_0008_0020, f_Study_Time_0008_0030, f_Referring_Physician_s_Name_0008_0090,
    f_Study_ID_0020_0010, f_Accession_Number_0008_0050, f_Study_Description_0008_1030,
    f_Name_of_Physician_s__Reading_Study_0008_1060, f_Referenced_Study_Sequence_0008_1110,
    f_Study_Instance_UID_0020_000D,
};

constexpr i2d_rule kPatientStudy[] = {
    f_Admitting_Diagnoses_Description_0008_1080, f_Patient_s_Age_0010_1010, f_Patient_s_Size_0010_1020,
    f_Patient_s_Weight_0010_1030, f_Occupation_0010_2180, f_Additional_Patient_s_History_0010_21B0,
};

/* Series Instance UID last: its UID carries the Series Number added before it. */
constexpr i2d_rule kGeneralSeries[] = {
    f_Modality_0008_0060, f_Series_Number_0020_0011, f_Laterality_0020_0060, f_Series_Date_0008_0021,
    f_Series_Time_0008_0031, f_Performing_Physicians__Name_0008_1050, f_Protocol_Name_0018_1030,
    f_Series_Description_0008_103E, f_Operators__Name_0008_1070,
    f_Referenced_Study_Component_Sequence_0008_1111, f_Body_Part_Examined_0018_0015,
    f_Patient_Position_0018_5100, f_Smallest_Pixel_Value_in_Series_0028_0108,
    f_Largest_Pixel_Value_in_Series_0028_0109, f_Series_Instance_UID_0020_000E,
};

// NM only: SC_compile leaves this module out.
constexpr i2d_rule kPatientOrientation[] = {
    f_Patient_Orientation_Code_Sequence_0054_0410, f_Patient_Gantry_Relationship_Code_Sequence_0054_0414,
};

constexpr i2d_rule kGeneralEquipment[] = {
    f_Manufacturer_0008_0070, f_Institution_Name_0008_0080, f_Institution_Address_0008_0081,
    f_Station_Name_0008_1010, f_Institutional_Department_Name_0008_1040,
    f_Manufacturer_s_Model_Name_0008_1090, f_Device_Serial_Number_0018_1000, f_Software_Versions_0018_1020,
    f_Spatial_Resolution_0018_1050, f_Date_of_Last_Calibration_0018_1200,
    f_Time_of_Last_Calibration_0018_1201, f_Pixel_Padding_Value_0028_0120,
};

// Modality is listed again because this module defines it too. It has then run three times for a
// secondary capture: in NUCLIFT_compile_flags, in kGeneralSeries and here. Each run derives the
// value from the same header keys, so the result cannot differ.
constexpr i2d_rule kSCEquipment[] = {
    f_Conversion_Type_0008_0064, f_Modality_0008_0060, f_Secondary_Capture_Device_ID_0018_1010,
    f_Secondary_Capture_Device_Manufacturer_0018_1016,
    f_Secondary_Capture_Device_Manufacturer_s_Model_Name_0018_1018,
    f_Secondary_Capture_Device_Software_Version_0018_1019, f_Video_Image_Format_Acquired_0018_1022,
    f_Digital_Image_Format_Acquired_0018_1023,
};

/* Image Number before Image Type: the SOP Instance UID made later carries the image number. */
constexpr i2d_rule kGeneralImage[] = {
    f_Image_Number_0020_0013, f_Patient_Orientation_0020_0020, f_Image_Date_0008_0023,
    f_Image_Time_0008_0033, f_Image_Type_0008_0008, f_Acquisition_Number_0020_0012,
    f_Acquisition_Date_0008_0022, f_Acquisition_Time_0008_0032, f_Referenced_Image_Sequence_0008_1140,
    f_Derivation_Description_0008_2111, f_Source_Image_Sequence_0008_2112,
    f_Images_in_Acquisition_0020_1002, f_Image_Comments_0020_4000,
};

/* Without Pixel Data, which runs last of all. */
constexpr i2d_rule kImagePixel[] = {
    f_Samples_per_Pixel_0028_0002, f_Photometric_Interpretation_0028_0004, f_Rows_0028_0010,
    f_Columns_0028_0011, f_Bits_Allocated_0028_0100, f_Bits_Stored_0028_0101, f_High_Bit_0028_0102,
    f_Pixel_Representation_0028_0103, f_Planar_Configuration_0028_0006, f_Pixel_Aspect_Ratio_0028_0034,
    f_Smallest_Image_Pixel_Value_0028_0106, f_Largest_Image_Pixel_Value_0028_0107,
    f_Red_Palette_Color_Lookup_Table_Descriptor_0028_1101,
    f_Green_Palette_Color_Lookup_Table_Descriptor_0028_1102,
    f_Blue_Palette_Color_Lookup_Table_Descriptor_0028_1103, f_Red_Palette_Color_Lookup_Table_Data_0028_1201,
    f_Green_Palette_Color_Lookup_Table_Data_0028_1202, f_Blue_Palette_Color_Lookup_Table_Data_0028_1203,
};

// Runs directly after kImagePixel and repeats five of its rules, adding only Pixel Spacing. Both
// tables name the same functions, so a change to one of those rules affects NM and Secondary
// Capture objects alike.
constexpr i2d_rule kNMImagePixel[] = {
    f_Samples_per_Pixel_0028_0002, f_Photometric_Interpretation_0028_0004, f_Bits_Allocated_0028_0100,
    f_Bits_Stored_0028_0101, f_High_Bit_0028_0102, f_Pixel_Spacing_0028_0030,
};

/* Multi-frame, then the Frame Increment Pointer of NM Multi-frame again (the second replaces the
   first); the counts of NM Multi-frame follow make_Vectors. */
constexpr i2d_rule kMultiFrame[] = {
    f_Number_of_Frames_0028_0008, f_Frame_Increment_Pointer_0028_0009, f_Frame_Increment_Pointer_0028_0009,
};

// Separate from kMultiFrame so that make_Vectors can run between the two.
constexpr i2d_rule kNMMultiFrameCounts[] = {
    f_Number_of_Energy_Windows_0054_0011, f_Number_of_Detectors_0054_0021, f_Number_of_Phases_0054_0031,
    f_Number_of_Rotations_0054_0051, f_Number_of_R_R_Intervals_0054_0061, f_Number_of_Time_Slots_0054_0071,
    f_Number_of_Slices_0054_0081,
};

// Image Type runs a second time here, after kGeneralImage. NM_compile does not split it again, so
// the study kind in V stays the one taken from the first run. Both runs read the same header and
// agree.
constexpr i2d_rule kNMImage[] = {
    f_Image_Type_0008_0008, f_Image_ID_0054_0400, f_Lossy_Image_Compression_0028_2110,
    f_Counts_Accumulated_0018_0070, f_Acquisition_Termination_Condition_0018_0071, f_Table_Height_0018_1130,
    f_Table_Traverse_0018_1131, f_Actual_Frame_Duration_STATIC_0018_1242, f_Count_Rate_0018_1243,
    f_Processing_Function_0018_5020, f_Corrected_Image_0028_0051, f_Whole_Body_Technique_0018_1301,
    f_Scan_Velocity_0018_1300, f_Scan_Length_0018_1302, f_Referenced_Overlay_Sequence_0008_1130,
    f_Referenced_Curve_Sequence_0008_1145, f_Trigger_Source_of_Type_0018_1061,
};

constexpr i2d_rule kNMIsotope[] = {
    f_Energy_Window_Information_Sequence_0054_0012, f_Radiopharmaceutical_Information_Sequence_0054_0016,
    f_Intervention_Drug_Information_Sequence_0018_0026,
};

constexpr i2d_rule kNMDetector[] = {f_Detector_Information_Sequence_0054_0022};

// Conditional: runs for the four kinds whose name contains TOMO, acquired or reconstructed.
constexpr i2d_rule kNMTomoAcquisition[] = {
    f_Rotation_Information_Sequence_0054_0052, f_Type_of_Detector_Motion_0054_0202,
};

// Conditional: runs for GATED, GATED TOMO and RECON GATED TOMO.
constexpr i2d_rule kNMMultiGatedAcquisition[] = {
    f_Beat_Rejection_Flag_0018_1080, f_PVC_Rejection_0018_1085, f_Skip_Beats_0018_1086,
    f_Heart_Rate_0018_1088, f_Gated_Information_Sequence_0054_0062,
};

// Conditional: runs for DYNAMIC alone.
constexpr i2d_rule kNMPhase[] = {f_Phase_Information_Sequence_0054_0032};

// Conditional: runs for the two RECON kinds, in addition to the tomographic module.
constexpr i2d_rule kNMReconstruction[] = {
    f_Spacing_Between_Slices_0018_0088, f_Reconstruction_Diameter_0018_1100, f_Convolution_Kernel_0018_1210,
    f_Slice_Thickness_0018_0050, f_Slice_Location_0020_1041,
};

constexpr i2d_rule kSCImage[] = {f_Date_of_Secondary_Capture_0018_1012, f_Time_of_Secondary_Capture_0018_1014};

constexpr i2d_rule kOverlay[] = {
    f_Rows_60xx_0010, f_Columns_60xx_0011, f_Overlay_Type_60xx_0040, f_Origin_60xx_0050,
    f_Bits_Allocated_60xx_0100, f_Bit_Position_60xx_0102, f_Overlay_Data_60xx_3000,
    f_Overlay_Description_60xx_0022, f_Overlay_Label_60xx_1500, f_ROI_Area_60xx_1301, f_ROI_Mean_60xx_1302,
    f_ROI_Standard_Deviation_60xx_1303, f_Overlay_Descriptor___Gray_60xx_1100,
    f_Overlay_Descriptor___Red_60xx_1101, f_Overlay_Descriptor___Green_60xx_1102,
    f_Overlay_Descriptor___Blue_60xx_1103, f_Overlays___Gray_60xx_1200, f_Overlays___Red_60xx_1201,
    f_Overlays___Green_60xx_1202, f_Overlays___Blue_60xx_1203, f_Number_of_Frames_in_Overlay_60xx_0015,
};

// Used for NM objects only. The overlay module, by contrast, is part of both objects.
constexpr i2d_rule kCurve[] = {
    f_Curve_Dimensions_50xx_0005, f_Number_of_Points_50xx_0010, f_Type_of_Data_50xx_0020,
    f_Data_Value_Representation_50xx_0103, f_Curve_Data_50xx_3000, f_Curve_Description_50xx_0022,
    f_Curve_Label_50xx_2500, f_Axis_Units_50xx_0030, f_Axis_Labels_50xx_0040,
    f_Minimum_Coordinate_Value_50xx_0104, f_Maximum_Coordinate_Value_50xx_0105, f_Curve_Range_50xx_0106,
    f_Curve_Data_Descriptor_50xx_0110, f_Coordinate_Start_Value_50xx_0112, f_Coordinate_Step_Value_50xx_0114,
    f_Referenced_Overlay_Sequence_50xx_2600,
};

// Used for Secondary Capture objects only; NM objects get the VOI LUT module without it.
constexpr i2d_rule kModalityLUT[] = {
    f_Modality_LUT_Sequence_0028_3000, f_Rescale_Intercept_0028_1052, f_Rescale_Slope_0028_1053,
    f_Rescale_Type_0028_1054,
};

constexpr i2d_rule kVOILUT[] = {
    f_VOI_LUT_Sequence_0028_3010, f_Window_Center_0028_1050, f_Window_Width_0028_1051,
    f_Window_Center___Width_Explanation_0028_1055,
};

/* SOP Instance UID after Image Number, whose number it carries. */
constexpr i2d_rule kSOPCommon[] = {
    f_SOP_Class_UID_0008_0016, f_SOP_Instance_UID_0008_0018, f_Specific_Character_Set_0008_0005,
    f_Instance_Creation_Date_0008_0012, f_Instance_Creation_Time_0008_0013, f_Instance_Creator_UID_0008_0014,
};

/* Pixel Data takes the image geometry from the group 0028 elements, so it runs after all of them. */
constexpr i2d_rule kPixelData[] = {f_Pixel_Data_7FE0_0010};

/* Runs the rules of the modules in order; -1 as soon as one returns -1. */
int16_t run(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V, std::initializer_list<Module> modules)
{
    // Only a negative result stops the run; zero and positive results go on to the next rule.
    // Elements added before the failure stay in O, which is why a caller must discard the object
    // after -1.
    for (const Module &m : modules)
        for (size_t r = 0; r < m.count; ++r)
            if (m.rules[r](App, O, I, V) < 0) return -1;
    return 0;
}

// Compares the whole third value of Image Type, so "TOMO" does not match "GATED TOMO" and every
// kind has to be listed by its full name. The blank that may pad Image Type falls on the fourth
// value and cannot disturb the match while four values are present.
bool kind_is(const S_i2dvars *V, std::initializer_list<const char *> kinds)
{
    for (const char *k : kinds)
        if (std::strcmp(V->type3, k) == 0) return true;
    return false;
}

/* Whether every vector of vec is a top-level element of O with one value per frame. */
bool vectors_in_object(DicomObject *O, const S_vectors *vec)
{
    // No frames means no vectors to look for, so the object passes.
    if (vec->number == 0) return true;
    // Walks the table of vector fields and tags. A field left null was not made for this study
    // kind and is skipped; each one that was made must be found.
    for (const zk_frame_vector &v : zk_frame_vectors) {
        if (vec->*v.field == nullptr) continue;
        // Follows next links only, so an element with the same tag inside a sequence item does not
        // count. Each value takes two bytes: a vector for 64 frames must have a ValueLength of
        // 128, and any other length fails.
        const DicomObjectElement *e = O->root->first;
        while (e && dobj_node_tag(e) != v.tag) e = e->next;
        if (!e || e->elem.ValueLength != 2u * vec->number || !e->elem.PValueField) return false;
    }
    return true;
}

} // namespace

// NM_compile calls this once the General Image module has put Image Type into O. Until then the
// four types are the empty strings left by the zeroing of V, so rules that run earlier cannot
// depend on the study kind.
void split_0008_0008(S_AppData *App, DicomObject *O, S_i2dvars *V)
{
    (void)App;
    char *types[] = {V->type1, V->type2, V->type3, V->type4};
    // Clears all four first, so the early return below leaves empty strings and not the values of
    // an earlier call.
    for (char *t : types) *t = '\0';
    // Zeroed so that D_Free gets defined fields even when the search finds nothing.
    DicomElement e{};
    e.Tag1 = 0x0008;
    e.Tag2 = 0x0008;
    // An undefined length is not a byte count; used as one, it would put end far beyond the value.
    if (DO_searchForElement(O, &e) != 0 || !e.PValueField || e.ValueLength == 0 ||
        e.ValueLength == DO_UNDEFINED_LENGTH) {
        D_Free(&e);
        return;
    }
    const char *p = reinterpret_cast<const char *>(e.PValueField);
    const char *end = p + e.ValueLength;
    // Example: "DERIVED\SECONDARY\\CAPTURED" gives type1 "DERIVED", type2 "SECONDARY", type3 ""
    // and type4 "CAPTURED" plus the padding blank, as its 27 characters are odd. Once p reaches
    // end, the remaining types get "". A fifth value would be ignored.
    for (char *t : types) {
        size_t n = 0;
        while (p < end && *p != '\\') {
            // Characters beyond the buffer are dropped, but p still advances, so the tail of a
            // long value does not spill into the next type. The cast to unsigned char is needed
            // because toupper is undefined for negative values.
            if (n < I2D_TYPESIZE - 1) t[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            ++p;
        }
        t[n] = '\0';
        if (p < end) ++p;   /* the backslash */
    }
    D_Free(&e);
}

int16_t NM_compile(S_AppData *App, DicomObject *O, INTERFILE *I, S_vectors *vec, S_i2dvars *V)
{
    // These modules do not depend on the study kind. They must include General Image, since
    // split_0008_0008 reads the Image Type it adds.
    if (run(App, O, I, V,
            {module(kPatient), module(kGeneralStudy), module(kPatientStudy), module(kGeneralSeries),
             module(kPatientOrientation), module(kGeneralEquipment), module(kGeneralImage), module(kImagePixel),
             module(kNMImagePixel)}) < 0)
        return -1;
    /* The study kind, the third value of Image Type, chooses the frame vectors, the counts and
       the conditional modules. */
    split_0008_0008(App, O, V);
    if (run(App, O, I, V, {module(kMultiFrame)}) < 0) return -1;
    // Uses the kind just split into V. A failure may leave vec partly filled; it is not released
    // here, because NUCLIFT_compile_flags does that on every path.
    if (make_Vectors(App, I, vec, V) < 0) return -1;
    if (run(App, O, I, V, {module(kNMMultiFrameCounts), module(kNMImage), module(kNMIsotope), module(kNMDetector)}) <
        0)
        return -1;
    // The flags overlap on purpose. RECON GATED TOMO sets tomo, gated and recon and so runs three
    // conditional modules, GATED TOMO runs two, and STATIC runs none.
    const bool tomo = kind_is(V, {"TOMO", "GATED TOMO", "RECON TOMO", "RECON GATED TOMO"});
    const bool gated = kind_is(V, {"GATED", "GATED TOMO", "RECON GATED TOMO"});
    const bool dynamic = kind_is(V, {"DYNAMIC"});
    const bool recon = kind_is(V, {"RECON TOMO", "RECON GATED TOMO"});
    if (tomo && run(App, O, I, V, {module(kNMTomoAcquisition)}) < 0) return -1;
    if (gated && run(App, O, I, V, {module(kNMMultiGatedAcquisition)}) < 0) return -1;
    if (dynamic && run(App, O, I, V, {module(kNMPhase)}) < 0) return -1;
    if (recon && run(App, O, I, V, {module(kNMReconstruction)}) < 0) return -1;
    // SOP Common follows the overlay, curve and VOI LUT modules because its Specific Character Set
    // rule scans the texts already in O. A text rule moved behind it could add characters that the
    // declared set does not cover.
    if (run(App, O, I, V, {module(kOverlay), module(kCurve), module(kVOILUT), module(kSOPCommon), module(kPixelData)}) <
        0)
        return -1;
    /* The vectors come last, after the Frame Increment Pointer that names them. */
    put_Vectors(App, O, vec);
    // The result of adding the vectors is judged by looking into O, since put_Vectors is called
    // without using a return value. Without this check the Frame Increment Pointer could name an
    // element that is absent.
    if (!vectors_in_object(O, vec)) {
        log_message(App->log, "The frame index vectors could not be added to the object.", LL_Error);
        return -1;
    }
    return 0;
}

int16_t SC_compile(S_AppData *App, DicomObject *O, INTERFILE *I, S_vectors *vec, S_i2dvars *V)
{
    (void)vec;
    // Image Type is not split on this path, so V->type1 to V->type4 remain empty for every rule.
    // vec also stays as the caller initialised it.
    return run(App, O, I, V,
               {module(kPatient), module(kGeneralStudy), module(kPatientStudy), module(kGeneralSeries),
                module(kGeneralEquipment), module(kSCEquipment), module(kGeneralImage), module(kImagePixel),
                module(kSCImage), module(kOverlay), module(kModalityLUT), module(kVOILUT), module(kSOPCommon),
                module(kPixelData)});
}

int16_t NUCLIFT_compile(S_AppData *App, DicomObject *O, INTERFILE *I)
{
    return NUCLIFT_compile_flags(App, O, I, 0);
}

int16_t NUCLIFT_compile_flags(S_AppData *App, DicomObject *O, INTERFILE *I, uint32_t flags)
{
    // Checked before anything else, as the steps below use all three pointers.
    if (!App || !O || !I) return -1;
    S_i2dvars V;
    // The zeroing must precede the assignment of flags and the stamp, which it would wipe out. It
    // also makes the type strings empty and the code item pointers null.
    std::memset(&V, 0, sizeof V);
    V.flags = flags;
    S_vectors vec{};
    /* One identity for every UID of this object. */
    gen_stamp(App, O, V.stamp);
    // Modality comes before the choice of object because that choice is read back from O. This is
    // also the first rule to check "imaging modality", so an unsuitable header ends the process
    // before other elements are built.
    if (f_Modality_0008_0060(App, O, I, &V) < 0) return -1;
    /* A number that places the pixel data must be whole before any rule reads one. */
    if (i2d_check_numbers(App, I) < 0) return -1;
    char modality[I2D_VALUESIZE];
    // Only the first two characters are compared, so text after "NM" does not matter. Every other
    // value, "OT" included, leads to the Secondary Capture rules.
    i2d_read_back(O, 0x0008, 0x0060, modality, sizeof modality);
    int16_t result = std::strncmp(modality, "NM", 2) == 0 ? NM_compile(App, O, I, &vec, &V)
                                                            : SC_compile(App, O, I, &vec, &V);
    // Runs after success and failure alike. For a secondary capture vec is still in its zeroed
    // state.
    done_Vectors(&vec);
    return result;
}

char *NUCLIFT_dataFilePath(INTERFILE *I, int16_t form)
{
    // Refused before the header is looked at, so a caller may count form upwards until it gets
    // null.
    if (form < 0 || form > 2) return nullptr;
    /* The whole name: one cut to a buffer could name another file. */
    const char *given = getintervaluedeftext(I, findinterkey(I, "name of data file"), 0);
    std::string name = given ? given : "";
    // For a name of blanks only, find_first_not_of returns npos and the whole string is erased. In
    // the next line npos + 1 wraps to 0, which is harmless on the empty string, and the test for
    // an empty name then returns null.
    name.erase(0, name.find_first_not_of(" \t\r\n"));
    name.erase(name.find_last_not_of(" \t\r\n") + 1);
    const char *header = getInterfileName(I);
    if (name.empty() || !header) return nullptr;
    // Has to come before the test for a leading slash, so that a name starting with a backslash
    // counts as absolute.
    fixpath(name.data());
    // Changes the whole name from the header, its directories included, but not the directory of
    // the header file, which is added afterwards in its own case.
    if (form > 0)
        for (char &c : name)
            c = static_cast<char>(form == 1 ? tolower(static_cast<unsigned char>(c)) : toupper(static_cast<unsigned char>(c)));
    std::string dir;
    // Example: header "/data/a.hdr" and name "Sub\B.IMG" with form 1 give "/data/sub/b.img". A
    // header without a slash gives "./sub/b.img". For "/a.hdr" the slash is at 0, so dir is empty
    // before the '/' is added, and the path starts at the root.
    if (name[0] != '/') {
        std::string h(header);
        size_t slash = h.rfind('/');
        dir = slash == std::string::npos ? "." : h.substr(0, slash);
        dir += '/';
    }
    return strdup((dir + name).c_str());
}
