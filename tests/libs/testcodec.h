// Pieces shared by the test codec libraries: identifier copying, the copying coder and decoder, and
// the registration of one coder and one decoder.
#pragma once

#include <cstdint>
#include <cstring>

#include "codeckernel.h"

namespace testcodec {

inline void set_id(CodecID dst, const char *src)
{
    std::strncpy(dst, src, CODECID_CHARS);
    dst[CODECID_CHARS] = '\0';
}

// Keeps the image descriptor as the coder's private data. The descriptor belongs to the kernel's
// caller and outlives the coder's work.
inline int16_t KeepImageCoderInit(void *kp, S_ImageDescriptor *image)
{
    SetCoderPrivate(kp, image);
    return 0;
}

// Stores each decoded frame unchanged as one fragment. -1 on the first frame past lastFrame, or when
// the kernel refuses a frame or a fragment. Needs KeepImageCoderInit as the coder's init.
inline int16_t copy_frames(void *kp, uint32_t lastFrame)
{
    auto *image = static_cast<const S_ImageDescriptor *>(GetCoderPrivate(kp));
    if (image == nullptr)
        return -1;
    for (uint16_t n = 1; n <= image->NumberOfFrames; n++) {
        if (n > lastFrame)
            return -1;
        S_Frame *f = nullptr;
        if (GetDecodedFrame(kp, &f, n) != 0 || f == nullptr)
            return -1;
        S_CodedFragment frag{};
        frag.FrameNumber = n;
        frag.datasize = f->datasize;
        frag.data = f->data + f->skip;
        if (PutCodedFragment(kp, &frag) != 0)
            return -1;
    }
    return 0;
}

// Copies the coded frame back, as far as both buffers reach.
inline int16_t CopyDecoder(void *kp, S_Frame *frame)
{
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kp, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    uint32_t n = coded->datasize < frame->datasize ? coded->datasize : frame->datasize;
    std::memcpy(frame->data + frame->skip, coded->data + coded->skip, n);
    return 0;
}

// Registers the coder "coder" and the decoder "decoder" of identifier id in library `library`.
// 0; -1 when the registry refuses either.
inline int16_t register_coder_and_decoder(void *app_private, const char *library, const char *id,
                                          codecinit_func coderInit, coder_func coder,
                                          codecinit_func decoderInit, decoder_func decoder)
{
    S_Codec c{};
    set_id(c.libraryname, library);
    set_id(c.ID, id);
    set_id(c.name, "coder");
    c.isCoder = 1;
    c.init = coderInit;
    c.codec.coder = coder;
    if (RegisterCodec(app_private, &c) != 0)
        return -1;
    set_id(c.name, "decoder");
    c.isCoder = 0;
    c.init = decoderInit;
    c.codec.decoder = decoder;
    if (RegisterCodec(app_private, &c) != 0)
        return -1;
    return 0;
}

}  // namespace testcodec
