// Indexes the Pixel Data value of a file and prints its rows and frames, for comparison with a peer.
//   pixindex FILE OFFSET SYNTAX LENGTH FRAMES ROWS COLUMNS SAMPLES BITS UID
// SYNTAX is implicit, explicit, big or encapsulated. Prints "result R", one "row OFFSET SIZE" per
// row and one "frame N HEX" per frame: the decoded samples in host byte order for the native
// syntaxes, the joined fragments for an encapsulated value.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appdata.h"
#include "codeckernel.h"
#include "pixindex.h"
#include "codec.h"
#include "nativecodec.h"

namespace {

// A decoder for the encapsulated syntax so that the kernel can be opened; the tool reads the
// coded frames itself and never runs it.
int16_t passthrough_decoder(void *, S_Frame *)
{
    return -1;
}

void register_passthrough(S_AppData *app, const char *uid)
{
    S_Codec c;
    std::memset(&c, 0, sizeof c);
    std::strcpy(c.libraryname, "passthrough");
    std::strcpy(c.name, "decoder");
    std::strncpy(c.ID, uid, CODECID_CHARS);
    c.codec.decoder = passthrough_decoder;
    RegisterCodec(app, &c);
    S_CodecLibrary lib;
    std::memset(&lib, 0, sizeof lib);
    std::strcpy(lib.name, "passthrough");
    RegisterCodecLibrary(app, &lib);
}

void print_hex(const char *label, int n, const uint8_t *p, uint32_t size)
{
    std::printf("%s %d ", label, n);
    for (uint32_t i = 0; i < size; i++)
        std::printf("%02x", p[i]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 11) {
        std::fprintf(stderr, "usage: pixindex FILE OFFSET SYNTAX LENGTH FRAMES ROWS COLUMNS SAMPLES BITS UID\n");
        return 2;
    }
    std::string file = argv[1];
    long offset = std::strtol(argv[2], nullptr, 10);
    std::string syntax = argv[3];
    E_TransferSyntax ts = syntax == "implicit" ? TS_ImplicitVRLittleEndian
                          : syntax == "explicit" ? TS_ExplicitVRLittleEndian
                          : syntax == "big" ? TS_ExplicitVRBigEndian
                                            : TS_Encapsulated;
    uint32_t length = uint32_t(std::strtoul(argv[4], nullptr, 10));
    uint16_t frames = uint16_t(std::strtoul(argv[5], nullptr, 10));
    uint16_t rows = uint16_t(std::strtoul(argv[6], nullptr, 10));
    uint16_t cols = uint16_t(std::strtoul(argv[7], nullptr, 10));
    uint16_t samples = uint16_t(std::strtoul(argv[8], nullptr, 10));
    uint16_t bits = uint16_t(std::strtoul(argv[9], nullptr, 10));
    const char *uid = argv[10];

    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f || std::fseek(f, offset, SEEK_SET) != 0)
        return 2;
    auto *pds = static_cast<S_PixelData *>(std::calloc(1, sizeof(S_PixelData)));
    pds->allocsize = sizeof(S_PixelData);
    pds->Image.SamplesPerPixel = samples;
    pds->Image.Rows = rows;
    pds->Image.Columns = cols;
    pds->Image.BitsAllocated = bits;
    pds->Image.NumberOfFrames = frames;
    pds->Image.decodedframesize = uint32_t((uint64_t(rows) * cols * samples * bits + 7) / 8);
    pds->datafilename = file.data();
    pds->dataoffset = uint32_t(offset);
    pds->datalength = length;
    pds->TransferSyntax = ts;
    std::strncpy(pds->PixelTransferSyntax, uid, CODECID_CHARS);
    int16_t r = skip_pixeldata(f, &pds, ts, length);
    std::fclose(f);
    std::printf("result %d\n", r);
    for (uint32_t i = 0; i < pds->TotalNumberOfFragments; i++)
        std::printf("row %u %u\n", pds->EBOT[i].Offset, pds->EBOT[i].Size);

    S_AppData app;
    init_AppData(&app, "pixindex", "1", nullptr);
    native_LibraryInit(&app, nullptr);
    if (ts == TS_Encapsulated)
        register_passthrough(&app, uid);
    DicomIOObject object;
    std::memset(&object, 0, sizeof object);
    init_IOObject(&object);
    S_KernelPrivate *kp = nullptr;
    int status = 0;
    if (init_kernelprivate(&kp, &app, &object, pds) != 0) {
        std::printf("no kernel\n");
        status = 1;
    } else {
        if (kp->decoder->init)
            kp->decoder->init(kp, &pds->Image);
        for (int n = 1; n <= frames; n++) {
            S_Frame *fr = nullptr;
            if (ts == TS_Encapsulated) {
                if (GetCodedFrame(kp, &fr, n) != 0) {
                    status = 1;
                    break;
                }
            } else if (GetDecodedFrame(kp, &fr, n) != 0) {
                status = 1;
                break;
            }
            print_hex("frame", n, fr->data + fr->skip, fr->datasize);
        }
        if (kp->decoder->done)
            kp->decoder->done(kp);
        done_kernelprivate(&kp);
    }
    done_AppData(&app);
    std::free(pds);
    return status;
}
