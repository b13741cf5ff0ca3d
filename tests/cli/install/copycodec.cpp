// A run-time codec library as its maker builds it against an installed zarnel: the private
// transfer syntax 1.2.826.0.1.3680043.10.1.4 keeps every frame, unchanged, as one fragment.
#include <cstring>
#include <initializer_list>
#include <zarnel/zarnel.h>

namespace {

const char kLibrary[] = "copycodec";
const char kID[] = "1.2.826.0.1.3680043.10.1.4";

void set_id(CodecID id, const char *text)
{
    std::strncpy(id, text, CODECID_CHARS);
    id[CODECID_CHARS] = '\0';
}

int16_t CoderInit(void *kp, S_ImageDescriptor *image)
{
    SetCoderPrivate(kp, image);
    return 0;
}

int16_t Coder(void *kp)
{
    auto *image = static_cast<const S_ImageDescriptor *>(GetCoderPrivate(kp));
    for (uint32_t n = 1; n <= image->NumberOfFrames; n++) {
        S_Frame *frame = nullptr;
        if (GetDecodedFrame(kp, &frame, static_cast<int>(n)) != 0)
            return -1;
        S_CodedFragment fragment{};
        fragment.FrameNumber = static_cast<uint16_t>(n);
        fragment.datasize = frame->datasize;
        fragment.data = frame->data + frame->skip;
        if (PutCodedFragment(kp, &fragment) != 0)
            return -1;
    }
    return 0;
}

int16_t Decoder(void *kp, S_Frame *frame)
{
    S_Frame *coded = nullptr;
    if (GetCodedFrame(kp, &coded, frame->FrameNumber) != 0 || coded->datasize != frame->datasize)
        return -1;
    std::memcpy(frame->data + frame->skip, coded->data + coded->skip, coded->datasize);
    return 0;
}

}  // namespace

// Registers the coder and the decoder of kID, then the library itself. 0; -1 when the registry
// refuses one of them.
extern "C" int16_t LibraryInit(void *app_private, const char *)
{
    S_Codec coder{}, decoder{};
    for (S_Codec *codec : {&coder, &decoder}) {
        set_id(codec->libraryname, kLibrary);
        set_id(codec->ID, kID);
    }
    set_id(coder.name, "coder");
    coder.isCoder = 1;
    coder.init = CoderInit;
    coder.codec.coder = Coder;
    set_id(decoder.name, "decoder");
    decoder.codec.decoder = Decoder;
    S_CodecLibrary library{};
    set_id(library.name, kLibrary);
    bool registered = RegisterCodec(app_private, &coder) == 0 && RegisterCodec(app_private, &decoder) == 0 &&
                      RegisterCodecLibrary(app_private, &library) == 0;
    return registered ? 0 : -1;
}
