// Fuzz target: one PNG-coded frame, handed to the PNG decoder through the codec kernel as the single
// fragment of frame 1, against a small fixed descriptor of the bit depth that the stream's header
// names (another one when that depth is not one the codec writes, so mismatches are reached too).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appdata.h"
#include "codeckernel.h"
#include "nativecodec.h"
#include "fuzz_common.h"
#include "pngcodec.h"

namespace {

struct Shape {
    uint16_t allocated, stored;
    uint8_t depth;   // PNG bit depth that the codec writes for it
};

// 7 columns by 5 rows; the seeds in corpus/pngframe are frames of this size.
const Shape kShapes[] = {{8, 8, 8}, {16, 12, 16}, {8, 4, 4}, {8, 2, 2}, {8, 1, 1}};
constexpr size_t kNShapes = sizeof kShapes / sizeof kShapes[0];

// The bit depth sits at byte 24 of a stream: signature (8), IHDR length and type (8), width and
// height (8).
const Shape &shape_for(const uint8_t *data, size_t size)
{
    for (const Shape &s : kShapes)
        if (size > 24 && data[24] == s.depth)
            return s;
    return kShapes[size % kNShapes];
}

// A file of this process that receives each input; removed at exit.
std::string g_path;

void remove_input_file()
{
    if (!g_path.empty())
        std::remove(g_path.c_str());
}

bool input_file()
{
    if (!g_path.empty())
        return true;
    char name[] = "/tmp/zarnel_pngframe_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0)
        return false;
    ::close(fd);
    g_path = name;
    std::atexit(remove_input_file);
    return true;
}

void decode_as(S_AppData *app, const Shape &s, uint32_t size)
{
    size_t bytes = sizeof(S_PixelData) + sizeof(S_EBOT);
    auto *pds = static_cast<S_PixelData *>(std::calloc(1, bytes));
    if (!pds)
        return;
    pds->allocsize = uint32_t(bytes);
    pds->Image.SamplesPerPixel = 1;
    std::strcpy(pds->Image.PhotometricInterpretation, "MONOCHROME2");
    pds->Image.Rows = 5;
    pds->Image.Columns = 7;
    pds->Image.BitsAllocated = s.allocated;
    pds->Image.BitsStored = s.stored;
    pds->Image.HighBit = uint16_t(s.stored - 1);
    pds->Image.NumberOfFrames = 1;
    pds->Image.decodedframesize = 5u * 7u * (s.allocated / 8u);
    pds->datafilename = const_cast<char *>(g_path.c_str());
    pds->TransferSyntax = TS_Encapsulated;
    std::strcpy(pds->PixelTransferSyntax, PNG_CODEC_TRANSFER_SYNTAX);
    pds->TotalNumberOfFragments = 1;
    pds->EBOT[0] = S_EBOT{1, 0, 0, size};

    DicomIOObject obj{};
    std::strcpy(obj.PixelTransferSyntax, "1.2.840.10008.1.2.1");
    S_KernelPrivate *kp = nullptr;
    if (init_kernelprivate(&kp, app, &obj, pds) == 0) {
        if (png_DecoderInit(kp, &pds->Image) == 0) {
            S_Frame *frame = nullptr;
            GetDecodedFrame(kp, &frame, 1);
            png_DecoderDone(kp);
        }
        done_kernelprivate(&kp);
    }
    std::free(pds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536 || !input_file())
        return 0;
    if (!fuzz_write_file(g_path, data, size))
        return 0;
    S_AppData app{};
    if (init_AppData(&app, "pngframe_fuzz", "1", nullptr) != 0)
        return 0;
    if (native_LibraryInit(&app, nullptr) == 0 && png_LibraryInit(&app, nullptr) == 0)
        decode_as(&app, shape_for(data, size), uint32_t(size));
    done_AppData(&app);
    return 0;
}
