// Fuzz target: the conversion rules of the NM object (frame vectors, counts, sequences, pixel
// description, Pixel Data, texts and their character set) over Interfile headers read against
// defs/interfil.def, for every study kind. Whatever the counts say, make_Vectors either fails or
// gives one value per frame, each from 1 within its dimension; nothing may crash, hang or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "relation.h"
#include "relhelp.h"

namespace {

// Both records are filled once in LLVMFuzzerInitialize and serve every input: g_app goes to the
// conversion rules, g_iapp to the reading of headers.
S_AppData g_app;
S_IAppData g_iapp;

void ignore_fault(const char *) {}

// Each of these becomes type3 of a conversion, so one parsed header is converted once per kind.
const char *const kKinds[] = {"STATIC", "WHOLE BODY", "DYNAMIC", "GATED", "TOMO", "GATED TOMO", "RECON TOMO",
                              "RECON GATED TOMO", "OTHER"};

// convert_as runs these in the order listed. The rules for Number of Frames and Frame Increment
// Pointer are not here because it calls them itself, ahead of make_Vectors.
const i2d_rule kRules[] = {
    f_Samples_per_Pixel_0028_0002, f_Photometric_Interpretation_0028_0004, f_Rows_0028_0010, f_Columns_0028_0011,
    f_Bits_Allocated_0028_0100, f_Bits_Stored_0028_0101, f_High_Bit_0028_0102, f_Pixel_Representation_0028_0103,
    f_Planar_Configuration_0028_0006, f_Pixel_Aspect_Ratio_0028_0034, f_Pixel_Spacing_0028_0030,
    f_Number_of_Energy_Windows_0054_0011, f_Number_of_Detectors_0054_0021, f_Number_of_Phases_0054_0031,
    f_Number_of_Rotations_0054_0051, f_Number_of_R_R_Intervals_0054_0061, f_Number_of_Time_Slots_0054_0071,
    f_Number_of_Slices_0054_0081, f_Counts_Accumulated_0018_0070, f_Actual_Frame_Duration_STATIC_0018_1242,
    f_Corrected_Image_0028_0051, f_Lossy_Image_Compression_0028_2110, f_Slice_Thickness_0018_0050,
    f_Energy_Window_Information_Sequence_0054_0012, f_Detector_Information_Sequence_0054_0022,
    f_Rotation_Information_Sequence_0054_0052, f_Type_of_Detector_Motion_0054_0202,
    f_Gated_Information_Sequence_0054_0062, f_Phase_Information_Sequence_0054_0032,
    f_Time_Slot_Information_Sequence_0054_0072, f_Energy_Window_Vector_0054_0010, f_Detector_Vector_0054_0020,
    f_Phase_Vector_0054_0030, f_R_R_Interval_Vector_0054_0060, f_Slice_Vector_0054_0080, f_Pixel_Data_7FE0_0010,
    f_Patient_s_Name_0010_0010, f_Patient_ID_0010_0020, f_Manufacturer_0008_0070, f_Specific_Character_Set_0008_0005,
};

void convert_as(INTERFILE *I, const char *kind)
{
    DicomIOObject io{};
    init_IOObject(&io);
    if (DO_openObject(&io) != 0)
        return;
    S_i2dvars V{};
    std::snprintf(V.type1, sizeof V.type1, "ORIGINAL");
    std::snprintf(V.type2, sizeof V.type2, "PRIMARY");
    std::snprintf(V.type3, sizeof V.type3, "%s", kind);
    std::snprintf(V.type4, sizeof V.type4, "EMISSION");
    f_Number_of_Frames_0028_0008(&g_app, io.O, I, &V);
    f_Frame_Increment_Pointer_0028_0009(&g_app, io.O, I, &V);
    S_vectors vec{};
    if (make_Vectors(&g_app, I, &vec, &V) == 0) {
        if (vec.number != V.number_of_frames)
            std::abort();
        // The vectors are indexed from 1: with 3 frames, entries 1, 2 and 3 are checked and entry
        // 0 is passed over. A null array is skipped, since not every dimension has to be present.
        for (uint16_t *array : {vec.ewindow, vec.detector, vec.phase, vec.rotation, vec.rr, vec.tslot, vec.slice,
                                vec.aview, vec.tslice})
            for (uint32_t n = 1; array && n <= vec.number; n++)
                if (array[n] == 0)
                    std::abort();
    } else if (vec.ewindow || vec.detector || vec.phase || vec.rotation || vec.rr || vec.tslot || vec.slice ||
               vec.aview || vec.tslice) {
        // vec was zeroed before the call, so a pointer set here means that a failed make_Vectors
        // left an array behind.
        std::abort();
    }
    // The rules run even when make_Vectors failed, and what one returns does not stop the next.
    for (i2d_rule rule : kRules)
        rule(&g_app, io.O, I, &V);
    // After a failure this gets a vec with all arrays null. It has to come before done_Vectors,
    // which ends the use of the arrays.
    put_Vectors(&g_app, io.O, &vec);
    done_Vectors(&vec);
    DO_closeObject(&io);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    // Must be in place before the first parse, which is the loading of interfil.def below.
    set_interfile_fault_handler(ignore_fault);
    init_AppData(&g_app, "nmrules_fuzz", "2.3", nullptr);
    g_app.getdeffile = fuzz_find_dictionary;
    init_IAppData(&g_iapp, "nmrules_fuzz", "2.3", nullptr);
    g_iapp.getdeffile = fuzz_find_dictionary;
    // Ends the process instead of returning, so that a missing definition is noticed rather than
    // every input running without it.
    if (InitTagDef(&g_app, 1) != 0 || InitINTERFILEdef(&g_iapp) != 0) {
        std::fprintf(stderr, "nmrules_fuzz: tag_tab.def or interfil.def not loaded\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The limits of the header target: tokens within the scanner's buffer, no index that only
    // costs time by copying thousands of groups.
    if (size > 4096)
        return 0;
    // Three digits right after the bracket are refused: "[99]" passes, "[100]" does not. Writing i
    // + 4 < size, not i < size - 4, keeps the unsigned size from wrapping on inputs shorter than
    // four bytes.
    for (size_t i = 0; i + 4 < size; i++)
        if (data[i] == '[' && data[i + 1] >= '0' && data[i + 1] <= '9' && data[i + 2] >= '0' &&
            data[i + 2] <= '9' && data[i + 3] >= '0' && data[i + 3] <= '9')
            return 0;
    // The process id keeps fuzzers running side by side from overwriting each other's header.
    std::string path = "/tmp/zarnel_nmrules_fuzz_" + std::to_string(getpid()) + ".h33";
    if (!fuzz_write_file(path, data, size))
        return 0;
    INTERFILE *I = nullptr;
    // A failed read has already released its record, so doneinterfile belongs to the success
    // branch alone.
    if (readinterfileheader(&g_iapp, &I, path.c_str()) == 0) {
        i2d_check_numbers(&g_app, I);
        for (const char *kind : kKinds)
            convert_as(I, kind);
        doneinterfile(&I);
    }
    std::remove(path.c_str());
    return 0;
}
