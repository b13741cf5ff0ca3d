// The native codec through the kernel and the Pixel Data writer: byte order between the three
// uncompressed syntaxes, element header, padding, short values, failures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dicomobj.h"
#include "common/pixeldata.h"

using namespace pxt;

namespace {

// Host-order samples as stored in a syntax of the given byte order.
Bytes stored(const Bytes &host, int unit, bool big)
{
    Bytes b = host;
    if (unit > 1 && big != (bigendian() != 0))
        for (size_t i = 0; i + size_t(unit) <= b.size(); i += size_t(unit))
            std::reverse(b.begin() + long(i), b.begin() + long(i) + unit);
    return b;
}

bool is_big(E_TransferSyntax ts) { return ts == TS_ExplicitVRBigEndian; }

// The element header that a native value of length len gets in ts.
Bytes native_header(E_TransferSyntax ts, uint16_t bits, uint32_t len)
{
    bool big = is_big(ts);
    Bytes h = cat({big ? be16(0x7FE0) : le16(0x7FE0), big ? be16(0x0010) : le16(0x0010)});
    if (ts != TS_ImplicitVRLittleEndian)
        h = cat({h, Bytes{'O', uint8_t(bits < 9 ? 'B' : 'W'), 0, 0}});
    return cat({h, big ? be32(len) : le32(len)});
}

// A native source value written to a file and indexed as the reader does.
struct NativeSource {
    TempDir dir;
    std::string path;
    Pds pds;
    NativeSource(const Bytes &value, E_TransferSyntax ts, uint16_t bits, uint16_t frames, uint32_t framesize)
    {
        path = dir.write("src.bin", value);
        pds = make_pds(path.data(), ts, uid_of(ts), frames, framesize, bits);
        pds->datalength = uint32_t(value.size());
        S_PixelData *raw = pds.release();
        FILE *f = std::fopen(path.c_str(), "rb");
        int16_t r = skip_pixeldata(f, &raw, ts, uint32_t(value.size()));
        std::fclose(f);
        pds.reset(raw);
        EXPECT_EQ(0, r);
    }
};

Bytes write_value(App &app, S_PixelData *pds, E_TransferSyntax ts, int16_t *result)
{
    TempDir dir;
    std::string path = dir.file("out.bin");
    FILE *out = std::fopen(path.c_str(), "w+b");
    DicomIOObject o = output_object(ts, uid_of(ts), out);
    *result = write_pixeldata(&app.app, &o, pds);
    std::fclose(out);
    return TempDir::read(path);
}

struct RoundTrip {
    const char *name;
    E_TransferSyntax from, to;
    uint16_t bits;
    uint16_t frames;
    uint32_t framesize;
    friend std::ostream &operator<<(std::ostream &os, const RoundTrip &c) { return os << c.name; }
};

class NativeCodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(NativeCodecRoundTrip, SamplesKeepTheirValuesInEveryByteOrder)
{
    const RoundTrip &c = GetParam();
    const int unit = c.bits <= 8 ? 1 : c.bits <= 16 ? 2 : 4;
    const Bytes host = filler(size_t(c.frames) * c.framesize, 0x11);
    App app;
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    NativeSource src(stored(host, unit, is_big(c.from)), c.from, c.bits, c.frames, c.framesize);

    int16_t r = -2;
    Bytes out = write_value(app, src.pds.get(), c.to, &r);
    ASSERT_EQ(0, r);
    Bytes data = stored(host, unit, is_big(c.to));
    uint32_t len = uint32_t(data.size() + (data.size() & 1));
    if (data.size() & 1)
        data.push_back(0);
    EXPECT_EQ(cat({native_header(c.to, c.bits, len), data}), out);

    // The written value, read back as a source, decodes to the same host-order frames.
    size_t header = native_header(c.to, c.bits, len).size();
    NativeSource back(Bytes(out.begin() + long(header), out.end()), c.to, c.bits, c.frames, c.framesize);
    DicomIOObject o = output_object(TS_ImplicitVRLittleEndian, uid_of(TS_ImplicitVRLittleEndian), nullptr);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(0, init_kernelprivate(&kp, &app.app, &o, back.pds.get()));
    kp->decoder->init(kp, &back.pds->Image);
    for (int n = 1; n <= c.frames; n++) {
        S_Frame *f = nullptr;
        ASSERT_EQ(0, GetDecodedFrame(kp, &f, n));
        EXPECT_EQ(Bytes(host.begin() + long((n - 1) * c.framesize), host.begin() + long(n * c.framesize)),
                  Bytes(f->data + f->skip, f->data + f->skip + f->datasize))
            << "frame " << n;
    }
    done_kernelprivate(&kp);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, NativeCodecRoundTrip, ::testing::Values(
    RoundTrip{"little_to_big_16bit", TS_ExplicitVRLittleEndian, TS_ExplicitVRBigEndian, 16, 2, 8},
    RoundTrip{"big_to_implicit_little_16bit_two_frames", TS_ExplicitVRBigEndian, TS_ImplicitVRLittleEndian, 16, 2, 8},
    RoundTrip{"implicit_to_explicit_little_16bit", TS_ImplicitVRLittleEndian, TS_ExplicitVRLittleEndian, 16, 1, 12},
    RoundTrip{"big_to_big_16bit", TS_ExplicitVRBigEndian, TS_ExplicitVRBigEndian, 16, 3, 4},
    RoundTrip{"little_to_big_32bit", TS_ExplicitVRLittleEndian, TS_ExplicitVRBigEndian, 32, 2, 8},
    RoundTrip{"big_to_little_32bit", TS_ExplicitVRBigEndian, TS_ExplicitVRLittleEndian, 32, 1, 16},
    RoundTrip{"big_to_little_8bit_unchanged", TS_ExplicitVRBigEndian, TS_ExplicitVRLittleEndian, 8, 2, 6},
    RoundTrip{"two_8bit_frames_of_9_bytes_no_gap", TS_ExplicitVRLittleEndian, TS_ImplicitVRLittleEndian, 8, 2, 9},
    RoundTrip{"one_8bit_frame_of_9_bytes_padded", TS_ExplicitVRLittleEndian, TS_ExplicitVRBigEndian, 8, 1, 9},
    RoundTrip{"one_bit_frames", TS_ExplicitVRLittleEndian, TS_ExplicitVRBigEndian, 1, 3, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// A value that does not hold the frames that the image attributes describe (three frames of 4
// bytes in a value of 10; two frames of 4 in 10): copied into a native value it keeps its bytes,
// neither cut nor padded to the frames; coded frame by frame it fails, before a frame is written.
struct ShortCase {
    const char *name;
    uint16_t frames;
    uint32_t value;
    friend std::ostream &operator<<(std::ostream &os, const ShortCase &c) { return os << c.name; }
};

class NativeCodecValueMismatch : public ::testing::TestWithParam<ShortCase> {};

TEST_P(NativeCodecValueMismatch, CopiedAsItIsAndNeverSplitIntoFrames)
{
    const ShortCase &c = GetParam();
    App app;
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    register_fake(&app.app);
    script().coder_decodes = true;
    Bytes value = filler(c.value, 0x21);
    NativeSource src(value, TS_ExplicitVRBigEndian, 8, c.frames, 4);
    for (E_TransferSyntax to : {TS_ExplicitVRLittleEndian, TS_ImplicitVRLittleEndian, TS_ExplicitVRBigEndian}) {
        int16_t r = -2;
        Bytes out = write_value(app, src.pds.get(), to, &r);
        ASSERT_EQ(0, r);
        EXPECT_EQ(cat({native_header(to, 8, uint32_t(value.size())), value}), out) << to;
    }
    TempDir dir;
    std::string path = dir.file("coded.bin");
    FILE *out = std::fopen(path.c_str(), "w+b");
    DicomIOObject o = output_object(TS_Encapsulated, "fake.out", out);
    EXPECT_EQ(-1, write_pixeldata(&app.app, &o, src.pds.get()));
    std::fclose(out);
    EXPECT_TRUE(TempDir::read(path).empty());
    EXPECT_TRUE(script().decoded.empty()) << "no frame was decoded";
}

INSTANTIATE_TEST_SUITE_P(Values, NativeCodecValueMismatch, ::testing::Values(
    ShortCase{"value_short_of_its_frames", 3, 10},
    ShortCase{"value_longer_than_its_frames", 2, 10},
    ShortCase{"value_of_half_a_frame", 1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// Native values stream to the output frame by frame, so a failure part-way leaves a value cut
// short in the output stream (the file writer then removes its temporary file): what matters here
// is that the failure is reported and no frame after it is written.
TEST(NativeCodec, DecoderFailureMakesTheWriteFailBeforeAnyFrame)
{
    App app;
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    register_fake(&app.app);
    script().decoder_result = -1;
    TempDir dir;
    std::string path = dir.write("src.bin", filler(8, 1));
    Pds pds = make_pds(path.data(), TS_Encapsulated, "fake.src", 2, 4, 8);
    S_PixelData *raw = pds.release();
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(0, skip_pixeldata(f, &raw, TS_ExplicitVRLittleEndian, 8));
    std::fclose(f);
    pds.reset(raw);
    int16_t r = 0;
    Bytes out = write_value(app, pds.get(), TS_ExplicitVRLittleEndian, &r);
    EXPECT_EQ(-1, r);
    EXPECT_LE(out.size(), 12u) << "no pixel byte may follow a failed decode";
}

TEST(NativeCodec, SourceGoneMakesTheWriteFail)
{
    App app;
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    NativeSource src(filler(8, 1), TS_ExplicitVRLittleEndian, 8, 2, 4);
    std::remove(src.path.c_str());
    int16_t r = 0;
    Bytes out = write_value(app, src.pds.get(), TS_ExplicitVRBigEndian, &r);
    EXPECT_EQ(-1, r);
    EXPECT_LE(out.size(), 12u) << "no pixel byte may be written from a missing source";
}

TEST(NativeCodec, CoderPutsOneFragmentPerFrameInHostOrder)
{
    // Native values normally stream to the output; the coder itself is reached when a native
    // pixel syntax is encapsulated. Each frame becomes one fragment, numbered 0, of that frame.
    for (uint16_t frames : {1, 3}) {
        SCOPED_TRACE(frames);
        App app;
        ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
        const Bytes host = filler(size_t(frames) * 6, 0x31);
        NativeSource src(stored(host, 2, true), TS_ExplicitVRBigEndian, 16, frames, 6);
        DicomIOObject o = output_object(TS_Encapsulated, uid_of(TS_ExplicitVRLittleEndian), nullptr);
        S_KernelPrivate *kp = nullptr;
        ASSERT_EQ(0, init_kernelprivate(&kp, &app.app, &o, src.pds.get()));
        ASSERT_EQ(0, kp->decoder->init(kp, &src.pds->Image));
        ASSERT_EQ(0, kp->coder->init(kp, &src.pds->Image));
        EXPECT_EQ(0, kp->coder->codec.coder(kp));
        ASSERT_EQ(uint32_t(frames), kp->frameset->NumberOfFrames);
        for (uint32_t n = 1; n <= frames; n++) {
            const S_CodedFrame *cf = kp->frameset->frames[n];
            EXPECT_EQ(n, cf->FrameNumber);
            ASSERT_EQ(1u, cf->NumberOfFragments);
            const S_CodedFragment *fr = cf->fragments[0];
            EXPECT_EQ(0, fr->FragmentNumber);
            EXPECT_EQ(Bytes(host.begin() + long((n - 1) * 6), host.begin() + long(n * 6)),
                      Bytes(fr->data + fr->skip, fr->data + fr->skip + fr->datasize));
        }
        EXPECT_EQ(0, kp->status);
        done_kernelprivate(&kp);
    }
}

TEST(NativeCodec, RegistersSixCodecsAndReplacesItselfWhenCalledAgain)
{
    App app;
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    ASSERT_EQ(6, app.app.codecreg.NumberOfEntries);
    const char *uids[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"};
    for (int i = 0; i < 6; i++) {
        const S_Codec *c = app.app.codecreg.entries[i];
        EXPECT_STREQ("native", c->libraryname);
        EXPECT_STREQ(i < 3 ? "coder" : "decoder", c->name);
        EXPECT_STREQ(uids[i % 3], c->ID);
        EXPECT_EQ(i < 3 ? 1 : 0, c->isCoder);
    }
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    EXPECT_EQ(12, app.app.codecreg.NumberOfEntries);
    int libraries = 0;
    for (int i = 0; i < app.app.codeclibreg.NumberOfEntries; i++)
        libraries += app.app.codeclibreg.entries[i] != nullptr;
    EXPECT_EQ(1, libraries);
    EXPECT_EQ(app.app.codecreg.entries[6], get_codec_exact(&app.app.codecreg, uids[0], 1));
    EXPECT_EQ(app.app.codecreg.entries[11], get_codec_exact(&app.app.codecreg, uids[2], 0));
}

}  // namespace
