// roundtrip IN OUT SYNTAX [-vN]: reads a DICOM file and writes it again, the data set in implicit VR
// little endian (i), explicit VR little endian (e), explicit VR big endian (b) or as read (n).
// Exit status 0 on success, 1 on any failure; -vN logs at verbosity N on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "appdata.h"
#include "codeckernel.h"
#include "codec.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "log.h"
#include "nativecodec.h"

namespace {

// An encapsulated value written back in its own transfer syntax needs no codec of that syntax:
// this coder hands every source fragment on unchanged, so the fragments stay byte-identical.
int16_t copy_coder(void *kernel_private)
{
    auto *kp = static_cast<S_KernelPrivate *>(kernel_private);
    for (uint32_t i = 0; i < kp->pds->TotalNumberOfFragments; i++) {
        const S_EBOT &row = kp->pds->EBOT[i];
        S_CodedFragment *frag = nullptr;
        if (GetCodedFragment(kp, &frag, row.FrameNumber, row.FragmentNumber) != 0 || frag == nullptr)
            return -1;
        if (PutCodedFragment(kp, frag) != 0)
            return -1;
    }
    return 0;
}

int16_t copy_decoder(void *, S_Frame *)
{
    return 0;
}

int16_t register_copy_codec(S_AppData *app, const char *uid)
{
    S_Codec c{};
    std::snprintf(c.libraryname, sizeof c.libraryname, "%s", "copy");
    std::snprintf(c.ID, sizeof c.ID, "%s", uid);
    std::snprintf(c.name, sizeof c.name, "%s", "coder");
    c.isCoder = 1;
    c.codec.coder = copy_coder;
    if (RegisterCodec(app, &c) != 0)
        return -1;
    std::snprintf(c.name, sizeof c.name, "%s", "decoder");
    c.isCoder = 0;
    c.codec.decoder = copy_decoder;
    if (RegisterCodec(app, &c) != 0)
        return -1;
    S_CodecLibrary lib{};
    std::snprintf(lib.name, sizeof lib.name, "%s", "copy");
    return RegisterCodecLibrary(app, &lib);
}

bool native_uid(const char *uid)
{
    return std::strcmp(uid, "1.2.840.10008.1.2") == 0 || std::strcmp(uid, "1.2.840.10008.1.2.1") == 0 ||
           std::strcmp(uid, "1.2.840.10008.1.2.2") == 0;
}

int run(S_AppData *app, const char *in, const char *out, char syntax)
{
    if (InitTagDef(app, 0) != 0) {
        std::fprintf(stderr, "roundtrip: cannot load the attribute dictionary (tag_tab.def)\n");
        return 1;
    }
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    io.MetaHeaderTransferSyntax = TS_Default;
    io.ObjectTransferSyntax = TS_Default;
    int status = 1;
    if (DO_importObjectFromFile(app, in, &io) == 0) {
        switch (syntax) {
        case 'i': io.ObjectTransferSyntax = TS_ImplicitVRLittleEndian; break;
        case 'e': io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian; break;
        case 'b': io.ObjectTransferSyntax = TS_ExplicitVRBigEndian; break;
        default: break;
        }
        if (syntax != 'n') {
            io.WithMetaHeader = 1;
            io.MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
        }
        bool ok = native_LibraryInit(app, nullptr) == 0;
        if (ok && syntax == 'n' && io.ObjectTransferSyntax == TS_Encapsulated && !native_uid(io.PixelTransferSyntax))
            ok = register_copy_codec(app, io.PixelTransferSyntax) == 0;
        if (ok && DO_copyObjectToFile(app, &io, out) == 0)
            status = 0;
    }
    DO_closeObject(&io);
    DoneTagDef(app);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5 || std::strlen(argv[3]) != 1 || std::strchr("iebn", argv[3][0]) == nullptr ||
        (argc == 5 && (std::strncmp(argv[4], "-v", 2) != 0 || argv[4][2] < '0' || argv[4][2] > '3'))) {
        std::fprintf(stderr, "usage: roundtrip IN OUT i|e|b|n [-v0..3]\n");
        return 1;
    }
    S_AppData app;
    std::memset(&app, 0, sizeof app);
    if (init_AppData(&app, "roundtrip", "2.3", nullptr) != 0)
        return 1;
    if (argc == 5) {
        char version[80];
        std::snprintf(version, sizeof version, "%s %s", app.title, app.version);
        app.log = log_start(&app, nullptr, version, static_cast<int16_t>((argv[4][2] - '0') << 4), 0, argc, argv);
    }
    int status = run(&app, argv[1], argv[2], argv[3][0]);
    done_AppData(&app);
    return status;
}
