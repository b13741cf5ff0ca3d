// Test codec library "codec_min": a private identifier whose coder stores every decoded frame as one
// fragment and whose decoder copies the coded frame back. Its settings (priv) are a copy of the
// option text given to LibraryInit, so tests can see what reached it.
#include <cstdlib>
#include <cstring>

#include "testcodec.h"

namespace {

constexpr const char *kLibrary = "codec_min";
constexpr const char *kID = "1.2.826.0.1.3680043.10.1.1";

int16_t min_Done(void *priv)
{
    std::free(priv);
    return 0;
}

int16_t min_Coder(void *kp)
{
    return testcodec::copy_frames(kp, UINT16_MAX);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t LibraryInit(void *app_private, const char *cmdline)
{
    if (testcodec::register_coder_and_decoder(app_private, kLibrary, kID, testcodec::KeepImageCoderInit, min_Coder,
                                              nullptr, testcodec::CopyDecoder) != 0)
        return -1;
    S_CodecLibrary lib{};
    testcodec::set_id(lib.name, kLibrary);
    lib.priv = strdup(cmdline != nullptr ? cmdline : "");
    lib.done = min_Done;
    if (lib.priv == nullptr || RegisterCodecLibrary(app_private, &lib) != 0) {
        std::free(lib.priv);
        return -1;
    }
    return 0;
}
