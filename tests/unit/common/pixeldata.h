// Helpers of the Pixel Data tests: byte builders for values, temporary files, descriptors, an
// application record, and a fake codec library whose behaviour each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appdata.h"
#include "codeckernel.h"
#include "pixindex.h"
#include "pixwrite.h"
#include "codec.h"
#include "nativecodec.h"

namespace pxt {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// n distinct-looking bytes, so that misplaced or reordered bytes show.
inline Bytes filler(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t(seed + 7 * i);
    return b;
}

// Item header (FFFE,E000) with the given length, little-endian (PS3.5 A.4).
inline Bytes item_header(uint32_t len) { return cat({le16(0xFFFE), le16(0xE000), le32(len)}); }
inline Bytes item(const Bytes &payload) { return cat({item_header(uint32_t(payload.size())), payload}); }
inline Bytes delimiter() { return cat({le16(0xFFFE), le16(0xE0DD), le32(0)}); }
inline Bytes offset_table(const std::vector<uint32_t> &entries)
{
    Bytes b = item_header(uint32_t(4 * entries.size()));
    for (uint32_t e : entries) {
        Bytes x = le32(e);
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}

// A directory of its own per test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zarnel_px_XXXXXX").string();
        char *d = mkdtemp(tmpl.data());
        if (d)
            path_ = d;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return (std::filesystem::path(path_) / name).string(); }
    std::string write(const std::string &name, const Bytes &bytes) const
    {
        std::string p = file(name);
        FILE *f = std::fopen(p.c_str(), "wb");
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }
    static Bytes read(const std::string &p)
    {
        Bytes b;
        FILE *f = std::fopen(p.c_str(), "rb");
        if (!f)
            return b;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            b.push_back(uint8_t(c));
        std::fclose(f);
        return b;
    }

private:
    std::string path_;
};

struct PdsFree {
    void operator()(S_PixelData *p) const { std::free(p); }
};
using Pds = std::unique_ptr<S_PixelData, PdsFree>;

// A descriptor as the reader makes it before indexing: one cleared row, no rows in use. The
// geometry is one row of framesize bytes of samples (whole samples; 1-bit: 8 per byte).
inline Pds make_pds(char *datafilename, E_TransferSyntax ts, const char *uid, uint16_t frames,
                    uint32_t framesize, uint16_t bitsallocated)
{
    auto *p = static_cast<S_PixelData *>(std::calloc(1, sizeof(S_PixelData)));
    p->allocsize = sizeof(S_PixelData);
    p->Image.SamplesPerPixel = 1;
    p->Image.Rows = 1;
    p->Image.Columns = uint16_t(bitsallocated >= 8 ? framesize / (bitsallocated / 8u) : framesize * 8u);
    p->Image.BitsAllocated = bitsallocated;
    p->Image.BitsStored = bitsallocated;
    p->Image.HighBit = uint16_t(bitsallocated ? bitsallocated - 1 : 0);
    p->Image.NumberOfFrames = frames;
    p->Image.decodedframesize = framesize;
    // A value holding exactly its frames, from the start of the file (the reader notes the length
    // it read; an encapsulated value has undefined length).
    p->datalength = ts == TS_Encapsulated ? 0xFFFFFFFFu : uint32_t(frames) * framesize;
    p->datafilename = datafilename;
    p->TransferSyntax = ts;
    std::strncpy(p->PixelTransferSyntax, uid, CODECID_CHARS);
    return Pds(p);
}

inline std::vector<S_EBOT> rows_of(const S_PixelData *p)
{
    return std::vector<S_EBOT>(p->EBOT, p->EBOT + p->TotalNumberOfFragments);
}

// The application record of one test, with its registries.
class App {
public:
    App() { init_AppData(&app, "pxtest", "1", nullptr); }
    ~App() { done_AppData(&app); }
    App(const App &) = delete;
    App &operator=(const App &) = delete;
    S_AppData app;
};

inline const char *uid_of(E_TransferSyntax ts)
{
    switch (ts) {
    case TS_ImplicitVRLittleEndian: return "1.2.840.10008.1.2";
    case TS_ExplicitVRLittleEndian: return "1.2.840.10008.1.2.1";
    case TS_ExplicitVRBigEndian: return "1.2.840.10008.1.2.2";
    default: return "";
    }
}

// An I/O object ready for write_pixeldata: output syntax, coder identifier, output stream.
inline DicomIOObject output_object(E_TransferSyntax ts, const char *coder_id, FILE *out)
{
    DicomIOObject o;
    std::memset(&o, 0, sizeof o);
    init_IOObject(&o);
    o.ObjectTransferSyntax = ts;
    std::strncpy(o.PixelTransferSyntax, coder_id, CODECID_CHARS);
    o.fileout = out;
    return o;
}

// ---- The fake codec library "fake": decoder "fake.src", coder "fake.out" ----

struct ScriptedFragment {
    uint16_t frame;
    uint16_t fragment;
    Bytes bytes;
    uint32_t skip = 0;   // payload offset inside the handed-over buffer
};

struct FakeScript {
    int16_t decoder_result = 0;     // what the decoder returns
    int16_t coder_init_result = 0;
    int16_t coder_result = 0;       // what the coder returns after putting its fragments
    bool coder_decodes = true;      // the coder asks for every decoded frame first
    std::vector<ScriptedFragment> fragments;
    // observations
    int decoder_inits = 0, decoder_dones = 0, coder_inits = 0, coder_dones = 0;
    std::vector<int16_t> decoded_results;
    std::vector<Bytes> decoded;     // every decoded frame the coder saw
};

inline FakeScript &script()
{
    static FakeScript s;
    return s;
}

inline int16_t fake_decoder(void *kp, S_Frame *frame)
{
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kp, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    uint32_t n = std::min(frame->datasize, coded->datasize);
    std::memcpy(frame->data, coded->data + coded->skip, n);
    return script().decoder_result;
}

inline int16_t fake_coder(void *kp)
{
    FakeScript &s = script();
    const auto *image = static_cast<const S_ImageDescriptor *>(GetCoderPrivate(kp));
    if (s.coder_decodes && image) {
        for (uint32_t n = 1; n <= image->NumberOfFrames; n++) {
            S_Frame *f = nullptr;
            s.decoded_results.push_back(GetDecodedFrame(kp, &f, int(n)));
            s.decoded.emplace_back(f->data + f->skip, f->data + f->skip + f->datasize);
        }
    }
    for (const ScriptedFragment &sf : s.fragments) {
        Bytes buf(sf.skip, 0xEE);
        buf.insert(buf.end(), sf.bytes.begin(), sf.bytes.end());
        S_CodedFragment frag;
        std::memset(&frag, 0, sizeof frag);
        frag.FrameNumber = sf.frame;
        frag.FragmentNumber = sf.fragment;
        frag.data = buf.data();
        frag.skip = sf.skip;
        frag.datasize = uint32_t(sf.bytes.size());
        frag.allocatedsize = uint32_t(buf.size());
        PutCodedFragment(kp, &frag);
    }
    return s.coder_result;
}

inline int16_t fake_decoder_init(void *kp, S_ImageDescriptor *image)
{
    script().decoder_inits++;
    SetDecoderPrivate(kp, image);
    return 0;
}
inline int16_t fake_decoder_done(void *) { script().decoder_dones++; return 0; }
inline int16_t fake_coder_init(void *kp, S_ImageDescriptor *image)
{
    script().coder_inits++;
    SetCoderPrivate(kp, image);
    return script().coder_init_result;
}
inline int16_t fake_coder_done(void *) { script().coder_dones++; return 0; }

// Registers the codecs of "fake" (decoder of decoder_id, coder of coder_id), and the library
// itself unless told not to, and resets the script.
inline void register_fake(S_AppData *app, const char *decoder_id = "fake.src", const char *coder_id = "fake.out",
                          const char *libname = "fake", bool with_library = true)
{
    script() = FakeScript{};
    S_Codec d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.libraryname, libname, CODECID_CHARS);
    std::strncpy(d.name, "decoder", CODECID_CHARS);
    std::strncpy(d.ID, decoder_id, CODECID_CHARS);
    d.isCoder = 0;
    d.init = fake_decoder_init;
    d.done = fake_decoder_done;
    d.codec.decoder = fake_decoder;
    S_Codec c = d;
    std::strncpy(c.name, "coder", CODECID_CHARS);
    std::strncpy(c.ID, coder_id, CODECID_CHARS);
    c.isCoder = 1;
    c.init = fake_coder_init;
    c.done = fake_coder_done;
    c.codec.coder = fake_coder;
    S_CodecLibrary lib;
    std::memset(&lib, 0, sizeof lib);
    std::strncpy(lib.name, libname, CODECID_CHARS);
    ASSERT_EQ(0, RegisterCodec(app, &d));
    ASSERT_EQ(0, RegisterCodec(app, &c));
    if (with_library) {
        ASSERT_EQ(0, RegisterCodecLibrary(app, &lib));
    }
}

}  // namespace pxt
