/* The built-in "native" codec library: uncompressed pixel data, copied frame by frame. */
#include "nativecodec.h"

#include <algorithm>
#include <cstring>

#include "codec-internal.h"
#include "codeckernel.h"
#include "libzarnel-record.h"
#include "pixwrite.h"

/* The kernel delivers coded frames in host byte order and puts the output's byte order on them
   when it writes, so both directions are plain copies. */

namespace {

const char *const kNativeSyntaxes[] = {ZK_UID_IMPLICIT_LE, ZK_UID_EXPLICIT_LE, ZK_UID_EXPLICIT_BE};

void copy_id(CodecID dst, const char *src)
{
    std::strncpy(dst, src, CODECID_CHARS);
    dst[CODECID_CHARS] = 0;
}

}  // namespace

int16_t native_LibraryInit(void *app_private, const char * /*cmdline*/)
{
    plug_pixeldata_writer(app_private);
    for (int coder = 1; coder >= 0; coder--) {
        for (const char *uid : kNativeSyntaxes) {
            S_Codec c;
            std::memset(&c, 0, sizeof c);
            copy_id(c.libraryname, "native");
            copy_id(c.name, coder ? "coder" : "decoder");
            copy_id(c.ID, uid);
            c.isCoder = static_cast<int16_t>(coder);
            if (coder) {
                c.init = native_CoderInit;
                c.done = native_CoderDone;
                c.codec.coder = native_Coder;
            } else {
                c.init = native_DecoderInit;
                c.done = native_DecoderDone;
                c.codec.decoder = native_Decoder;
            }
            if (codec_register_flagged(app_private, &c, CODEC_PLAIN_COPY) != 0)
                return -1;
        }
    }
    S_CodecLibrary lib;
    std::memset(&lib, 0, sizeof lib);
    copy_id(lib.name, "native");
    lib.priv = nullptr;
    lib.done = native_LibraryDone;
    return RegisterCodecLibrary(app_private, &lib) == 0 ? 0 : -1;
}

int16_t native_LibraryDone(void * /*priv*/)
{
    return 0;
}

int16_t native_CoderInit(void *kernel_private, S_ImageDescriptor *image)
{
    SetCoderPrivate(kernel_private, image);
    return 0;
}

int16_t native_DecoderInit(void *kernel_private, S_ImageDescriptor *image)
{
    SetDecoderPrivate(kernel_private, image);
    return 0;
}

int16_t native_CoderDone(void * /*kernel_private*/)
{
    return 0;
}

int16_t native_DecoderDone(void * /*kernel_private*/)
{
    return 0;
}

int16_t native_Coder(void *kernel_private)
{
    const S_NativePrivate *image = static_cast<const S_NativePrivate *>(GetCoderPrivate(kernel_private));
    if (!image)
        return -1;
    /* The fragment points into the decoded frame: PutCodedFragment copies the bytes. */
    S_CodedFragment fragment;
    std::memset(&fragment, 0, sizeof fragment);
    for (uint32_t n = 1; n <= image->NumberOfFrames; n++) {
        S_Frame *frame = nullptr;
        if (GetDecodedFrame(kernel_private, &frame, static_cast<int>(n)) != 0 || !frame)
            return -1;
        fragment.FrameNumber = static_cast<uint16_t>(n);
        fragment.FragmentNumber = 0;
        fragment.data = frame->data + frame->skip;
        fragment.skip = 0;
        fragment.datasize = std::min(image->decodedframesize, frame->datasize);
        fragment.allocatedsize = fragment.datasize;
        if (PutCodedFragment(kernel_private, &fragment) != 0)
            return -1;
    }
    return 0;
}

int16_t native_Decoder(void *kernel_private, S_Frame *frame)
{
    if (!frame)
        return -1;
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kernel_private, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    uint32_t room = frame->allocatedsize - std::min(frame->skip, frame->allocatedsize);
    uint32_t want = std::min(frame->datasize, room);
    uint32_t n = std::min(want, coded->datasize);
    uint8_t *dst = frame->data + frame->skip;
    if (n)
        std::memcpy(dst, coded->data + coded->skip, n);
    /* A coded frame shorter than the frame (a value cut short) is no frame: what it lacks is
       zero, and the decoding fails rather than hand on pixels that were never there. */
    if (want > n) {
        std::memset(dst + n, 0, want - n);
        return -1;
    }
    return 0;
}
