// Test codec library "codec_faildecoder": its coder stores every frame unchanged as one fragment;
// its decoder copies the coded frame back but fails at frame 5, so a source in its syntax breaks
// in the middle of a long run (with several frames of the run already in flight).
#include "testcodec.h"

namespace {

constexpr const char *kLibrary = "codec_faildecoder";
constexpr const char *kID = "1.2.826.0.1.3680043.10.1.3";
constexpr uint16_t kFailingFrame = 5;

int16_t copy_all_frames(void *kp)
{
    return testcodec::copy_frames(kp, UINT32_MAX);
}

int16_t fail_Decoder(void *kp, S_Frame *frame)
{
    if (frame->FrameNumber == kFailingFrame)
        return -1;
    return testcodec::CopyDecoder(kp, frame);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t LibraryInit(void *app_private, const char *)
{
    if (testcodec::register_coder_and_decoder(app_private, kLibrary, kID, testcodec::KeepImageCoderInit,
                                              copy_all_frames, nullptr, fail_Decoder) != 0)
        return -1;
    S_CodecLibrary lib{};
    testcodec::set_id(lib.name, kLibrary);
    return RegisterCodecLibrary(app_private, &lib) != 0 ? -1 : 0;
}
