// Fuzz target of the DICOM file reader: the input is written to a file, read with logging off,
// and the tree is sorted, checked and measured as the writer does before writing; everything is freed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appdata.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "fuzz_common.h"

namespace {

struct State {
    S_AppData app{};
    std::string path;
    State()
    {
        init_AppData(&app, "fuzz", "2.3", nullptr);
        app.getdeffile = fuzz_find_dictionary;
        if (InitTagDef(&app, 1) != 0) {
            std::fprintf(stderr, "dicomrd_fuzz: cannot load tag_tab.def\n");
            std::abort();
        }
        char tmpl[] = "/tmp/zarnel_dicomrd_fuzz_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            std::abort();
        close(fd);
        path = tmpl;
    }
    ~State()
    {
        std::remove(path.c_str());
        DoneTagDef(&app);
        done_AppData(&app);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static State state;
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
