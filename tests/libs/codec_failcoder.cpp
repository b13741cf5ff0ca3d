// Test codec library "codec_failcoder": its coder stores frame 1 as one fragment and fails at
// frame 2, so writers must not leave a half-coded Pixel Data value behind. Its decoder copies the
// coded frame back.
#include "testcodec.h"

namespace {

constexpr const char *kLibrary = "codec_failcoder";
constexpr const char *kID = "1.2.826.0.1.3680043.10.1.2";

int16_t fail_Coder(void *kp)
{
    return testcodec::copy_frames(kp, 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t LibraryInit(void *app_private, const char *)
{
    if (testcodec::register_coder_and_decoder(app_private, kLibrary, kID, testcodec::KeepImageCoderInit, fail_Coder,
                                              nullptr, testcodec::CopyDecoder) != 0)
        return -1;
    S_CodecLibrary lib{};
    testcodec::set_id(lib.name, kLibrary);
    return RegisterCodecLibrary(app_private, &lib) != 0 ? -1 : 0;
}
