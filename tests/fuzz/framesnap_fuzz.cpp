// Fuzz target of framesnap's picture path: the first 6 bytes choose the switches (window, sampling,
// frame, format), the rest is a DICOM file, which is read, its image attributes and Image Number
// parsed, and one frame written as a picture through the native and PNG decoders, with logging off.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "greypic.h"
#include "zarnel.h"

namespace {

constexpr size_t kPrefix = 6;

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

S_PictureSettings settings(const uint8_t *p)
{
    S_PictureSettings s;
    init_PictureSettings(&s);
    const int a = p[2], b = p[3];
    switch (p[0] % 6) {
    case 1: s.MSB_flag = 1, s.MSB = static_cast<int16_t>(a % 20); break;
    case 2: s.wcenter_flag = s.wwidth_flag = 1, s.wcenter = static_cast<int8_t>(a) * 16.5, s.wwidth = b * 8; break;
    case 3: s.minmax_flag = s.minimum_flag = s.maximum_flag = 1, s.minimum = static_cast<int8_t>(a) * 16, s.maximum = b * 16; break;
    case 4: s.minmax_flag = s.minimum_flag = 1, s.minimum = static_cast<int8_t>(a) * 16; break;
    case 5: s.minmax_flag = s.maximum_flag = 1, s.maximum = b * 16; break;
    default: break;
    }
    switch (p[1] % 7) {
    case 1: s.xsize_flag = 1, s.xsize = a % 64 + 1; break;
    case 2: s.ysize_flag = 1, s.ysize = b % 64 + 1; break;
    case 3: s.xsize_flag = s.ysize_flag = 1, s.xsize = a % 64 + 1, s.ysize = b % 64 + 1; break;
    case 4: s.xsub_flag = 1, s.xsub = a % 8 + 1; break;
    case 5: s.ysub_flag = 1, s.ysub = b % 8 + 1; break;
    case 6: s.xsub_flag = s.ysub_flag = 1, s.xsub = a % 8 + 1, s.ysub = b % 8 + 1; break;
    default: break;
    }
    s.framenumber = p[4] == 255 ? -1 : p[4] % 4;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static State state;
    if (size < kPrefix || size > (1u << 16))
        return 0;
    if (!fuzz_write_file(state.input, data + kPrefix, size - kPrefix))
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
            S_PictureSettings s = settings(data);
            S_ImageFields fields;
            E_GraphicsFormat format = data[5] & 1 ? GF_PNG : GF_GIF;
            exportPixelData(&state.app, &io, state.input.c_str(), state.picture.c_str(), &s, &fields, format);
        }
    }
    DO_closeObject(&io);
    std::remove(state.picture.c_str());
    return 0;
}
