// Fuzz target of the DICOM file reader: the input is written to a file, read with logging off,
// and the tree is sorted, checked and measured as the writer does before writing; everything is freed.
#include <cstdint>
#include <cstring>

#include "appdata.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzDicomFile state("dicomrd_fuzz");
    if (size > (1u << 20))
        return 0;
    if (!fuzz_write_file(state.path, data, size))
        return 0;
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    if (DO_importObjectFromFile(&state.app, state.path.c_str(), &io) == 0) {
        io.ObjectTransferSyntax = TS_ExplicitVRBigEndian;
        DO_checkObject(&state.app, io.O);
        DO_calcElementsLength(&state.app, &io);
    }
    DO_closeObject(&io);
    return 0;
}
