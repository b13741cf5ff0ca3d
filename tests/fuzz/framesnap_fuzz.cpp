// Fuzz target of framesnap's picture path: the first 6 bytes choose the switches (window, sampling,
// frame, format), the rest is a DICOM file, which is read, its image attributes and Image Number
// parsed, and one frame written as a picture through the native and PNG decoders, with logging off.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framesnap_switches.h"
#include "fuzz_common.h"
#include "greypic.h"
#include "zarnel.h"

namespace {

struct State {
    S_AppData app{};
    std::string dir, input, picture;
    State()
    {
        init_AppData(&app, "fuzz", "2.3", nullptr);
        app.getdeffile = fuzz_find_dictionary;
        if (InitTagDef(&app, 1) != 0) {
            std::fprintf(stderr, "framesnap_fuzz: cannot load tag_tab.def\n");
            std::abort();
        }
        native_LibraryInit(&app, nullptr);
        png_LibraryInit(&app, nullptr);
        char tmpl[] = "/tmp/zarnel_framesnap_fuzz_XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        dir = tmpl;
        input = dir + "/in.dcm";
        picture = dir + "/out.pic";
    }
    ~State()
    {
        std::remove(input.c_str());
        std::remove(picture.c_str());
        rmdir(dir.c_str());
        DoneTagDef(&app);
        done_AppData(&app);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static State state;
    if (size < kFramesnapSwitchBytes || size > (1u << 16))
        return 0;
    if (!fuzz_write_file(state.input, data + kFramesnapSwitchBytes, size - kFramesnapSwitchBytes))
        return 0;
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    if (DO_importObjectFromFile(&state.app, state.input.c_str(), &io) == 0) {
        uint64_t number = 0;
        getImageNumber(io.O, &number);
        // The kernel sizes its frame buffer from the header alone; what a lying header costs there
        // belongs to the kernel, so large frames are left out here.
        S_PixelData *pds = get_ppds(&state.app, io.O);
        bool small = pds != nullptr && pds->Image.decodedframesize <= (16u << 20);
        std::free(pds);
        if (small) {
            std::snprintf(io.PixelTransferSyntax, sizeof io.PixelTransferSyntax, "%s", "1.2.840.10008.1.2");
            S_PictureSettings s = framesnap_fuzz_settings(data);
            S_ImageFields fields;
            E_GraphicsFormat format = framesnap_fuzz_format(data);
            exportPixelData(&state.app, &io, state.input.c_str(), state.picture.c_str(), &s, &fields, format);
        }
    }
    DO_closeObject(&io);
    std::remove(state.picture.c_str());
    return 0;
}
