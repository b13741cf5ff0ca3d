// Test codec library "codec_failcoder": its coder stores frame 1 as one fragment and fails at
// frame 2, so writers must not leave a half-coded Pixel Data value behind. Its decoder copies the
// coded frame back.
#include <cstring>

#include "codec-kernel.h"

namespace {

constexpr const char *kLibrary = "codec_failcoder";
constexpr const char *kID = "1.2.826.0.1.3680043.10.1.2";

// The image descriptor belongs to the kernel's caller and outlives the coder's work.
int16_t fail_CoderInit(void *kp, S_ImageDescriptor *image)
{
    SetCoderPrivate(kp, image);
    return 0;
}

int16_t fail_Coder(void *kp)
{
    auto *image = static_cast<const S_ImageDescriptor *>(GetCoderPrivate(kp));
    if (image == nullptr)
        return -1;
    for (uint16_t n = 1; n <= image->NumberOfFrames; n++) {
        if (n > 1)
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

int16_t fail_Decoder(void *kp, S_Frame *frame)
{
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kp, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    uint32_t n = coded->datasize < frame->datasize ? coded->datasize : frame->datasize;
    std::memcpy(frame->data + frame->skip, coded->data + coded->skip, n);
    return 0;
}

void set_id(CodecID dst, const char *src)
{
    std::strncpy(dst, src, CODECID_CHARS);
    dst[CODECID_CHARS] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t LibraryInit(void *app_private, const char *)
{
    S_Codec c{};
    set_id(c.libraryname, kLibrary);
    set_id(c.ID, kID);
    set_id(c.name, "coder");
    c.isCoder = 1;
    c.init = fail_CoderInit;
    c.codec.coder = fail_Coder;
    if (RegisterCodec(app_private, &c) != 0)
        return -1;
    set_id(c.name, "decoder");
    c.isCoder = 0;
    c.init = nullptr;
    c.codec.decoder = fail_Decoder;
    if (RegisterCodec(app_private, &c) != 0)
        return -1;
    S_CodecLibrary lib{};
    set_id(lib.name, kLibrary);
    return RegisterCodecLibrary(app_private, &lib) != 0 ? -1 : 0;
}
