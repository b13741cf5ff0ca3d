// The "interfile" decoder: raw Interfile frames reach the coder in host byte order, frame by frame,
// and a data file shorter than the header promises is reported, never read past.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "interfilecodec.h"
#include "common/pixeldata.h"

using namespace pxt;

namespace {

// Raw Interfile data of `frames` frames of `framesize` bytes, described as the converter does:
// the descriptor's transfer syntax carries the header's byte order.
struct RawStudy {
    TempDir dir;
    std::string path;
    Pds pds;

    // The descriptor is laid out from frames and framesize alone; bytes is never measured against
    // them, so a test can pass fewer bytes than the frames need.
    RawStudy(const Bytes &bytes, E_TransferSyntax ts, const char *id, uint16_t bits, uint16_t frames,
             uint32_t framesize)
    {
        // The path is kept as a member so that the pointer given to make_pds stays valid as long
        // as the study, and so that a test can remove the file later.
        path = dir.write("study.img", bytes);
        pds = make_pds(path.data(), ts, id, frames, framesize, bits);
        size_t size = sizeof(S_PixelData) + frames * sizeof(S_EBOT);
        // The block has to grow to hold one table entry per frame, and realloc may move it.
        // Ownership is therefore taken out of pds first and the resulting pointer is handed back
        // at the end.
        S_PixelData *p = static_cast<S_PixelData *>(std::realloc(pds.release(), size));
        p->allocsize = uint32_t(size);
        // Entries are numbered from 1, as GetDecodedFrame counts, while offsets start at 0: with
        // 8-byte frames the third entry is number 3 at offset 16.
        for (uint16_t f = 0; f < frames; f++)
            p->EBOT[f] = S_EBOT{uint16_t(f + 1), 0, f * framesize, framesize};
        p->TotalNumberOfFragments = frames;
        pds.reset(p);
    }
};

struct Decoding {
    App app;
    S_KernelPrivate *kp = nullptr;
    DicomIOObject object = output_object(TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1", nullptr);
    Decoding()
    {
        native_LibraryInit(&app.app, nullptr);
        interfile_LibraryInit(&app.app, nullptr);
    }
    // The destructor body runs before the members are destroyed, so kp is released while app and
    // object still exist.
    ~Decoding() { done_kernelprivate(&kp); }
};

Bytes frame_bytes(const S_Frame *f) { return Bytes(f->data + f->skip, f->data + f->skip + f->datasize); }

// Reverses every `unit`-byte group when the stored order differs from the host's.
Bytes host_order(Bytes b, int unit, bool stored_bigendian)
{
    // With unit 2 and big-endian data on a little-endian host, 01 02 03 04 becomes 02 01 04 03.
    // Single bytes have no order, and a trailing group shorter than unit stays as it is.
    if (unit > 1 && stored_bigendian != (bigendian() != 0))
        for (size_t i = 0; i + size_t(unit) <= b.size(); i += size_t(unit))
            std::reverse(b.begin() + long(i), b.begin() + long(i) + unit);
    return b;
}

}  // namespace

TEST(InterfileCodecLibrary, RegistersOneDecoderUnderBothIdentifiersAndTheLibrary)
{
    App app;
    ASSERT_EQ(0, interfile_LibraryInit(&app.app, "ignored"));
    for (const char *id : {"Interfile.Little.Endian", "Interfile.Big.Endian"}) {
        SCOPED_TRACE(id);
        S_Codec *d = get_codec_exact(&app.app.codecreg, id, 0);
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ("interfile", d->libraryname);
        EXPECT_STREQ("decoder", d->name);
        EXPECT_EQ(nullptr, get_codec_exact(&app.app.codecreg, id, 1)) << "no coder is offered";
    }
    EXPECT_NE(nullptr, get_codeclib_exact(&app.app.codeclibreg, "interfile"));
}

struct RawCase {
    const char *name;
    E_TransferSyntax ts;    // as the converter sets it from the header's byte order
    const char *id;
    uint16_t bits;
    // Must agree with ts and id, since the expected bytes are computed from this flag and not from
    // the descriptor.
    bool stored_bigendian;
    // Bytes per sample, bits / 8; it sets the size of the groups that host_order reverses.
    int unit;
    friend std::ostream &operator<<(std::ostream &os, const RawCase &c) { return os << c.name; }
};

class InterfileCodecDecoding : public ::testing::TestWithParam<RawCase> {};

TEST_P(InterfileCodecDecoding, EveryFrameArrivesInHostOrderFromItsOwnRun)
{
    const RawCase &c = GetParam();
    const uint32_t framesize = 8;
    const uint16_t frames = 3;
    Bytes raw = filler(framesize * frames, 3);
    // Declared before the Decoding so that it is destroyed after it: the descriptor and its file
    // outlast kp.
    RawStudy study(raw, c.ts, c.id, c.bits, frames, framesize);
    Decoding d;
    ASSERT_EQ(0, init_kernelprivate(&d.kp, &d.app.app, &d.object, study.pds.get()));
    for (uint16_t n = 1; n <= frames; n++) {
        SCOPED_TRACE(n);
        S_Frame *f = nullptr;
        ASSERT_EQ(0, GetDecodedFrame(d.kp, &f, n));
        Bytes run(raw.begin() + long((n - 1) * framesize), raw.begin() + long(n * framesize));
        EXPECT_EQ(host_order(run, c.unit, c.stored_bigendian), frame_bytes(f));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, InterfileCodecDecoding, ::testing::Values(
    RawCase{"little_8bit", TS_ExplicitVRLittleEndian, "Interfile.Little.Endian", 8, false, 1},
    RawCase{"big_8bit_byte_for_byte", TS_ExplicitVRBigEndian, "Interfile.Big.Endian", 8, true, 1},
    RawCase{"little_16bit", TS_ExplicitVRLittleEndian, "Interfile.Little.Endian", 16, false, 2},
    RawCase{"big_16bit_swapped_in_pairs", TS_ExplicitVRBigEndian, "Interfile.Big.Endian", 16, true, 2},
    RawCase{"big_32bit_swapped_in_fours", TS_ExplicitVRBigEndian, "Interfile.Big.Endian", 32, true, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InterfileCodecDecoding, ShortDataFileGivesZeroedFrameAndFailure)
{
    const uint32_t framesize = 8;
    Bytes raw = filler(framesize + 3, 9);  // the second frame lacks 5 bytes
    // Two frames of 8 bytes are promised, 16 in all, but the file holds 11.
    RawStudy study(raw, TS_ExplicitVRLittleEndian, "Interfile.Little.Endian", 8, 2, framesize);
    Decoding d;
    ASSERT_EQ(0, init_kernelprivate(&d.kp, &d.app.app, &d.object, study.pds.get()));
    S_Frame *f = nullptr;
    // The first frame is complete, so the shortage must not make it fail.
    ASSERT_EQ(0, GetDecodedFrame(d.kp, &f, 1));
    EXPECT_EQ(-1, GetDecodedFrame(d.kp, &f, 2));
    ASSERT_NE(nullptr, f);
    // All 8 bytes must be zero, including the 3 that the file could have supplied.
    EXPECT_EQ(Bytes(framesize, 0), frame_bytes(f)) << "a frame cut short must not reach the coder as data";
}

TEST(InterfileCodecDecoding, MissingDataFileIsReported)
{
    RawStudy study(filler(8, 1), TS_ExplicitVRLittleEndian, "Interfile.Little.Endian", 8, 1, 8);
    // Setup is still expected to succeed without the file; the failure shows only when a frame is
    // requested.
    std::filesystem::remove(study.path);
    Decoding d;
    ASSERT_EQ(0, init_kernelprivate(&d.kp, &d.app.app, &d.object, study.pds.get()));
    S_Frame *f = nullptr;
    EXPECT_NE(0, GetDecodedFrame(d.kp, &f, 1));
}
