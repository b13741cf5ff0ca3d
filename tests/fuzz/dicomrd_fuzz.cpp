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

namespace {

// The dictionary: ZARNEL_DEF_PATH when set, else defs/ of the source tree this file belongs to.
char *find_dictionary(const char *deffilename, char *filename, int n)
{
    getDICOMdeffilefromenvpath(deffilename, filename, n);
    if (filename[0] == '\0') {
        std::string here = __FILE__;
        std::string path = here.substr(0, here.rfind('/')) + "/../../defs/" + deffilename;
        if (access(path.c_str(), R_OK) == 0)
            std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    }
    return filename;
}

struct State {
    S_AppData app{};
    std::string path;
    State()
    {
        init_AppData(&app, "fuzz", "2.3", nullptr);
        app.getdeffile = find_dictionary;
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
    std::FILE *f = std::fopen(state.path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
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
