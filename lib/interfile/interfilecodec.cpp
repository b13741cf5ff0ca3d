/* The built-in "interfile" codec library: the pass-through decoder of raw Interfile image data. */
#include "interfilecodec.h"

#include <algorithm>
#include <cstring>

#include "codeckernel.h"
#include "pixwrite.h"

/* Raw Interfile data is uncompressed. The converter describes it with the byte order of the
   Interfile header as the descriptor's transfer syntax, so the kernel hands every coded frame over
   in host order already (in units of the allocated sample size) and one decoder serves both
   identifiers. */

namespace {

void copy_id(CodecID dst, const char *src)
{
    std::strncpy(dst, src, CODECID_CHARS);
    dst[CODECID_CHARS] = 0;
}

}  // namespace

int16_t interfile_LibraryInit(void *app_private, const char * /*cmdline*/)
{
    plug_pixeldata_writer(app_private);
    S_Codec c;
    std::memset(&c, 0, sizeof c);
    copy_id(c.libraryname, "interfile");
    copy_id(c.name, "decoder");
    c.isCoder = 0;
    c.init = interfile_DecoderInit;
    c.done = interfile_DecoderDone;
    c.codec.decoder = interfile_Decoder;
    copy_id(c.ID, "Interfile.Little.Endian");
    RegisterCodec(app_private, &c);
    copy_id(c.ID, "Interfile.Big.Endian");
    RegisterCodec(app_private, &c);

    S_CodecLibrary lib;
    std::memset(&lib, 0, sizeof lib);
    copy_id(lib.name, "interfile");
    lib.priv = nullptr;
    lib.done = interfile_LibraryDone;
    RegisterCodecLibrary(app_private, &lib);
    return 0;
}

int16_t interfile_LibraryDone(void * /*app_private*/)
{
    return 0;
}

int16_t interfile_DecoderInit(void *kernel_private, S_ImageDescriptor *image)
{
    SetDecoderPrivate(kernel_private, image);
    return 0;
}

int16_t interfile_DecoderDone(void * /*kernel_private*/)
{
    return 0;
}

int16_t interfile_Decoder(void *kernel_private, S_Frame *frame)
{
    if (frame == nullptr)
        return -1;
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kernel_private, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    uint32_t room = frame->allocatedsize - std::min(frame->skip, frame->allocatedsize);
    uint32_t want = std::min(frame->datasize, room);
    uint32_t have = std::min(want, coded->datasize);
    uint8_t *dst = frame->data + frame->skip;
    if (have != 0)
        std::memcpy(dst, coded->data + coded->skip, have);
    if (want > have) {
        // A raw data file shorter than its header promises: never read past it, and say so.
        std::memset(dst + have, 0, want - have);
        return -1;
    }
    return 0;
}
