// Fuzz target of the verifier. An input whose first byte is even is one value: the second byte chooses
// a tag (one of each VR, enumerated ones among them) and the rest is the value, judged by the value
// checks. An input whose first byte is odd is a DICOM file (the rest), read and walked by tags and,
// with the installed definition files, by modules. Logging is off; everything is freed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "appdata.h"
#include "deftab.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomver-internal.h"
#include "dicomver.h"
#include "fuzz_common.h"

namespace {

// One tag of each VR of the dictionary, the enumerated attributes, Image Type, a group length, a
// private element and a tag the dictionary lacks.
const uint32_t kTags[] = {
    0x00020016, 0x00101010, 0x00205000, 0x00041130, 0x00080012, 0x00082130, 0x00080015, 0x00089459,
    0x00020038, 0x00081160, 0x00080041, 0x00080108, 0x00020001, 0x00143050, 0x00080090, 0x00020013,
    0x00186020, 0x00189219, 0x00080081, 0x00080013, 0x00020002, 0x00020000, 0x00041212, 0x00189810,
    0x00281101, 0x50003000, 0x0072006D, 0x0008030E, 0x00080119, 0x00020026, 0x00181638, 0x00660022,
    0x00660040, 0x00720081, 0x00720082, 0x00720083, 0x00080008, 0x00100040, 0x00181140, 0x00280006,
    0x00280103, 0x00280301, 0x00282110, 0x00280000, 0x00091001, 0x0098FFF0,
};

void check_value(FuzzDicomFile &state, const uint8_t *data, size_t size)
{
    uint32_t tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
    std::vector<uint8_t> value(data + 1, data + size);
    DicomObjectElement oe;
    std::memset(&oe, 0, sizeof oe);
    oe.elem.Tag1 = static_cast<T_VR_US>(tag >> 16);
    oe.elem.Tag2 = static_cast<T_VR_US>(tag & 0xFFFFu);
    oe.elem.ValueLength = static_cast<T_VR_UL>(value.size());
    oe.elem.PValueField = value.empty() ? nullptr : value.data();
    verify_tag(&state.app, &oe);
    std::string text(value.begin(), value.end());
    checkPermitted(&state.app, tag, text.data());
}

void check_file(FuzzDicomFile &state, const uint8_t *data, size_t size)
{
    if (!fuzz_write_file(state.path, data, size))
        return;
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    if (DO_importObjectFromFile(&state.app, state.path.c_str(), &io) == 0) {
        VerifyObjectByTag(&state.app, io.O);
        if (InitUABCDef(&state.app, io.O, 0) == 0)
            VerifyObjectByModule(&state.app, io.O);
    }
    DO_closeObject(&io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzDicomFile state("dicomver_fuzz");
    if (size < 2 || size > (1u << 20))
        return 0;
    if (data[0] % 2 == 0)
        check_value(state, data + 1, size - 1);
    else
        check_file(state, data + 1, size - 1);
    return 0;
}
