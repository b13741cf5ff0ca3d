// Codec kernel: codec lookup, coded frames and fragments read from the source, decoded frames,
// collected fragments.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "dicomobj.h"
#include "common/pixeldata.h"

using namespace pxt;

namespace {

// Codec libraries built apart from the library see these records through a C interface.
static_assert(std::is_standard_layout_v<S_Frame> && std::is_trivially_copyable_v<S_Frame>);
static_assert(std::is_standard_layout_v<S_CodedFragment> && std::is_trivially_copyable_v<S_CodedFragment>);
// These two records and the private one below are checked for layout alone; unlike a frame or a
// fragment, they are not required to be copyable byte by byte.
static_assert(std::is_standard_layout_v<S_CodedFrame> && std::is_standard_layout_v<S_CodedFrameSet>);
static_assert(std::is_standard_layout_v<S_KernelPrivate>);

// A descriptor over a source file with rows given by the test.
struct Source {
    // Members are destroyed in reverse order, so the descriptor goes first, then the path it was
    // made from, and the scratch directory with the file last.
    TempDir dir;
    std::string path;
    Pds pds;

    Source(const Bytes &bytes, E_TransferSyntax ts, uint16_t bits, const std::vector<S_EBOT> &rows,
           uint32_t framesize = 4, uint16_t frames = 1, const char *uid = "fake.src")
    {
        path = dir.write("src.bin", bytes);
        pds = make_pds(path.data(), ts, uid, frames, framesize, bits);
        // The rows sit in the same heap block as the record, behind its fixed part, so the block
        // is sized for the record plus one S_EBOT per row.
        size_t size = sizeof(S_PixelData) + rows.size() * sizeof(S_EBOT);
        // Ownership is released before the call because realloc may move the block and free the
        // old one; a smart pointer still holding the old address would free it a second time.
        S_PixelData *p = static_cast<S_PixelData *>(std::realloc(pds.release(), size));
        // The record carries its own block size, so it must follow every change of the allocation.
        p->allocsize = uint32_t(size);
        for (size_t i = 0; i < rows.size(); i++)
            p->EBOT[i] = rows[i];
        // This counts rows, not distinct fragment numbers: two rows that share a number count
        // twice, and an empty list gives 0.
        p->TotalNumberOfFragments = uint16_t(rows.size());
        // The descriptor takes back the block at its possibly new address.
        pds.reset(p);
    }
};

// Owns one kernel record for a test. The tests declare App and Source before it, so the destructor
// ends the record while the application data, the descriptor and the source file still exist.
// Starting kp at null lets the destructor run even if init was not reached or failed.
struct Kernel {
    S_KernelPrivate *kp = nullptr;
    // The pixel syntax named here selects the coder, while the one in the descriptor selects the
    // decoder; register_fake has to have registered both before init is called.
    DicomIOObject object = output_object(TS_ExplicitVRLittleEndian, "fake.out", nullptr);
    int16_t init(App &app, S_PixelData *pds) { return init_kernelprivate(&kp, &app.app, &object, pds); }
    ~Kernel() { done_kernelprivate(&kp); }
};

// The payload starts skip bytes into the buffer and datasize counts the payload alone, so the end
// is data + skip + datasize. A frame with datasize 0 gives an empty result.
Bytes frame_bytes(const S_Frame *f) { return Bytes(f->data + f->skip, f->data + f->skip + f->datasize); }

// A row reads as frame number, fragment number, offset and length. Frame 1 is therefore 3 bytes
// from offset 10, 5 from 20 and 4 from 30, although the row of its last fragment is listed first.
// The 12 joined bytes also exceed the descriptor's frame size of 4, which must not limit a coded
// frame.
TEST(CodecKernelCodedFrame, JoinsFragmentsInFragmentOrderWhateverTheRowOrder)
{
    App app;
    register_fake(&app.app);
    Bytes file = filler(40, 1);
    // Frame 1 lies in three pieces listed 2, 0, 1; frame 2 in one piece; frame 3 has no rows.
    Source src(file, TS_Encapsulated, 8, {{1, 2, 30, 4}, {2, 0, 0, 6}, {1, 0, 10, 3}, {1, 1, 20, 5}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));

    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 1));
    // The expected bytes follow the fragment numbers 0, 1, 2. Joining in row order would put the
    // piece from offset 30 in front.
    Bytes want = cat({Bytes(file.begin() + 10, file.begin() + 13), Bytes(file.begin() + 20, file.begin() + 25),
                      Bytes(file.begin() + 30, file.begin() + 34)});
    EXPECT_EQ(want, frame_bytes(f));
    EXPECT_EQ(1, f->FrameNumber);

    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 2));
    // Frame 2 has one row in the middle of frame 1's rows, so this also shows that the rows of
    // different frames are kept apart.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), frame_bytes(f));

    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 3)) << "a frame without rows is empty, not an error";
    EXPECT_EQ(0u, f->datasize);
}

// Both rows are fragment 0 of frame 1, so ordering by fragment number leaves a tie that must keep
// the row order: bytes 8 and 9 come before bytes 2 and 3. An unstable sort, or one that breaks
// ties by offset, would turn them round.
TEST(CodecKernelCodedFrame, DuplicateFragmentNumbersFollowRowOrder)
{
    App app;
    register_fake(&app.app);
    Bytes file = filler(20, 1);
    Source src(file, TS_Encapsulated, 8, {{1, 0, 8, 2}, {1, 0, 2, 2}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 1));
    EXPECT_EQ(cat({Bytes(file.begin() + 8, file.begin() + 10), Bytes(file.begin() + 2, file.begin() + 4)}),
              frame_bytes(f));
}

// Two rows carry fragment number 1. A single-fragment read returns the first of them, 6 bytes from
// offset 10, whereas GetCodedFrame joins all rows of a frame, duplicates included.
TEST(CodecKernelCodedFragment, ReadsOneRowOrNothing)
{
    App app;
    register_fake(&app.app);
    Bytes file = filler(30, 1);
    Source src(file, TS_Encapsulated, 8, {{1, 0, 0, 4}, {1, 1, 10, 6}, {1, 1, 20, 2}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_CodedFragment *frag = nullptr;
    ASSERT_EQ(0, GetCodedFragment(k.kp, &frag, 1, 1));
    ASSERT_NE(nullptr, frag);
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 16),
              Bytes(frag->data + frag->skip, frag->data + frag->skip + frag->datasize))
        << "the first row with that number";
    EXPECT_EQ(1, frag->FrameNumber);
    EXPECT_EQ(1, frag->FragmentNumber);
    // A number that no row has is an error here, unlike a whole frame without rows, which succeeds
    // with no bytes. Both ways to miss are tried: an absent fragment of frame 1, then an absent
    // frame 2.
    EXPECT_EQ(-1, GetCodedFragment(k.kp, &frag, 1, 5));
    // The pointer still held the fragment read above, so null shows that a failed call clears it
    // and leaves no stale result with the caller.
    EXPECT_EQ(nullptr, frag);
    EXPECT_EQ(-1, GetCodedFragment(k.kp, &frag, 2, 0));
    EXPECT_EQ(nullptr, frag);
}

TEST(CodecKernelCodedFrame, FailsWhenTheSourceIsGoneOrShort)
{
    App app;
    register_fake(&app.app);
    // The file has 10 bytes. The row of frame 2 starts at 6 and claims 8, so it would end at 14;
    // the row of frame 1 lies wholly inside.
    Source src(filler(10, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}, {2, 0, 6, 8}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_Frame *f = nullptr;
    S_CodedFragment *frag = nullptr;
    EXPECT_EQ(-1, GetCodedFrame(k.kp, &f, 2)) << "row runs past the end of the file";
    EXPECT_EQ(-1, GetCodedFragment(k.kp, &frag, 2, 0));
    // The kernel keeps its source open once read; a source gone before any read fails.
    std::remove(src.path.c_str());
    Kernel fresh;
    // Setting up a kernel succeeds without the file, since the source is opened at the first read.
    // The failure therefore shows up in the two calls that follow.
    ASSERT_EQ(0, fresh.init(app, src.pds.get()));
    // Frame 1's row is within the file's former length, so the missing file is the one reason left
    // for this failure.
    EXPECT_EQ(-1, GetCodedFrame(fresh.kp, &f, 1));
    EXPECT_EQ(-1, GetCodedFragment(fresh.kp, &frag, 1, 0));
}

TEST(CodecKernelCodedFrame, SourceStaysReadableOnceOpened)
{
    App app;
    register_fake(&app.app);
    Bytes file = filler(8, 3);
    // The rows split the file into two halves, so frame 2 still has to be delivered after the
    // file's name is gone.
    Source src(file, TS_Encapsulated, 8, {{1, 0, 0, 4}, {2, 0, 4, 4}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 1));
    std::remove(src.path.c_str());  // e.g. replaced by a concurrent writer: the open file stays whole
    // Opening by name would fail by now. The read works because on POSIX systems a removed file
    // keeps its contents for as long as it is open.
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 2));
    EXPECT_EQ(Bytes(file.begin() + 4, file.end()), frame_bytes(f));
}

// One native or encapsulated value and the swap expected for it. The kernel is given ts, bits and
// valueunit; stored_bigendian and unit feed the expectation alone, so a wrong rule in the kernel
// cannot hide in the test.
struct OrderCase {
    const char *name;
    E_TransferSyntax ts;
    uint16_t bits;
    bool stored_bigendian;   // samples of the source are in big-endian order
    int unit;                // bytes swapped together: the larger of the VR's word and the sample
    uint16_t valueunit = 0;  // the VR's word (1 OB, 2 OW), 0 not known
    // Makes the test framework print the case's name instead of a dump of its bytes; the other
    // case types below do the same.
    friend std::ostream &operator<<(std::ostream &os, const OrderCase &c) { return os << c.name; }
};

class CodecKernelCodedFrameByteOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CodecKernelCodedFrameByteOrder, NativeSamplesArriveInHostOrder)
{
    const OrderCase &c = GetParam();
    App app;
    register_fake(&app.app);
    Bytes file = filler(16, 1);
    // One row of 16 bytes is the whole frame. 16 is a multiple of 2 and of 4, so no swap unit is
    // cut at the end.
    Source src(file, c.ts, c.bits, {{1, 0, 0, 16}}, 16);
    src.pds->ValueUnit = c.valueunit;
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    Bytes want = file;
    // A swap is expected when the stored order differs from the host's. On a little-endian host,
    // bytes a b c d of a big-endian value become b a d c with unit 2 and d c b a with unit 4; on a
    // big-endian host the little-endian cases are the ones that change. Unit 1 leaves the bytes
    // alone on both.
    if (c.unit > 1 && c.stored_bigendian != (bigendian() != 0))
        for (size_t i = 0; i < want.size(); i += size_t(c.unit))
            std::reverse(want.begin() + long(i), want.begin() + long(i) + c.unit);
    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 1));
    EXPECT_EQ(want, frame_bytes(f));
    // A read by fragment has to convert the bytes in the same way as a read by frame.
    S_CodedFragment *frag = nullptr;
    ASSERT_EQ(0, GetCodedFragment(k.kp, &frag, 1, 0));
    EXPECT_EQ(want, Bytes(frag->data + frag->skip, frag->data + frag->skip + frag->datasize));
}

// Fields follow OrderCase, and an omitted last one leaves the VR's word unknown (0). Then the
// sample size decides, so 8-bit data stays as it is, while the same data known to be OW is swapped
// in pairs. A 32-bit sample in OW is reversed over 4 bytes, not 2. An encapsulated stream is left
// alone whatever the sample size.
INSTANTIATE_TEST_SUITE_P(Syntaxes, CodecKernelCodedFrameByteOrder, ::testing::Values(
    OrderCase{"big_endian_16bit", TS_ExplicitVRBigEndian, 16, true, 2},
    OrderCase{"big_endian_8bit_in_ow_swapped_in_pairs", TS_ExplicitVRBigEndian, 8, true, 2, 2},
    OrderCase{"big_endian_16bit_in_ob_swapped_as_samples", TS_ExplicitVRBigEndian, 16, true, 2, 1},
    OrderCase{"big_endian_32bit_in_ow_swapped_as_samples", TS_ExplicitVRBigEndian, 32, true, 4, 2},
    OrderCase{"little_endian_8bit_in_ow_unchanged", TS_ExplicitVRLittleEndian, 8, false, 2, 2},
    OrderCase{"big_endian_32bit", TS_ExplicitVRBigEndian, 32, true, 4},
    OrderCase{"big_endian_8bit_never_swapped", TS_ExplicitVRBigEndian, 8, true, 1},
    OrderCase{"implicit_little_16bit", TS_ImplicitVRLittleEndian, 16, false, 2},
    OrderCase{"explicit_little_32bit", TS_ExplicitVRLittleEndian, 32, false, 4},
    OrderCase{"encapsulated_16bit_never_swapped", TS_Encapsulated, 16, false, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodecKernelCollectedFragments, GroupByFrameInOrderOfArrivalAndCopyThePayload)
{
    App app;
    register_fake(&app.app);
    Source src(filler(4, 1), TS_Encapsulated, 8, {});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));

    Bytes a = filler(5, 10), b = filler(3, 20), c = filler(6, 30);
    Bytes buf = cat({Bytes(2, 0xEE), c});
    S_CodedFragment frag;
    // Zeroing sets the fields not assigned below, such as the fragment number and skip of the
    // first two fragments, to 0.
    std::memset(&frag, 0, sizeof frag);
    frag.FrameNumber = 2;
    frag.data = a.data();
    frag.datasize = 5;
    ASSERT_EQ(0, PutCodedFragment(k.kp, &frag));
    // Frame 1 arrives after frame 2 on purpose, to tell order of arrival from order of frame
    // number.
    frag.FrameNumber = 1;
    frag.data = b.data();
    frag.datasize = 3;
    ASSERT_EQ(0, PutCodedFragment(k.kp, &frag));
    frag.FrameNumber = 2;
    frag.FragmentNumber = 1;
    frag.data = buf.data();
    frag.skip = 2;   // the payload starts after two bytes of the coder's own
    frag.datasize = 6;
    ASSERT_EQ(0, PutCodedFragment(k.kp, &frag));
    // Had the kernel kept the caller's pointer, the comparison with filler(5, 10) below would now
    // read zeros.
    a.assign(a.size(), 0);   // the kernel holds copies

    const S_CodedFrameSet *fs = k.kp->frameset;
    ASSERT_EQ(2u, fs->NumberOfFrames);
    // The frames array counts from 1 in order of arrival, so frame number 2, put first, is at
    // index 1. The fragments array inside a frame counts from 0.
    ASSERT_EQ(2, fs->frames[1]->FrameNumber);
    ASSERT_EQ(1, fs->frames[2]->FrameNumber);
    ASSERT_EQ(2u, fs->frames[1]->NumberOfFragments);
    ASSERT_EQ(1u, fs->frames[2]->NumberOfFragments);
    const S_CodedFragment *first = fs->frames[1]->fragments[0], *second = fs->frames[1]->fragments[1];
    EXPECT_EQ(filler(5, 10), Bytes(first->data + first->skip, first->data + first->skip + first->datasize));
    // The two 0xEE bytes in front of the payload must not be part of it, whether or not the copy
    // itself has a skip.
    EXPECT_EQ(c, Bytes(second->data + second->skip, second->data + second->skip + second->datasize));
    EXPECT_EQ(1, second->FragmentNumber);
    // Five bytes of payload make an allocation of six, so an odd length can be padded to an even
    // one in place.
    EXPECT_EQ(first->datasize + 1, first->allocatedsize) << "room for one pad byte";

    // The datasize of 6 from the last fragment is still set, which is what makes the null pointer
    // an error.
    frag.data = nullptr;
    EXPECT_EQ(-1, PutCodedFragment(k.kp, &frag)) << "bytes claimed without a buffer";
    EXPECT_EQ(-1, k.kp->status) << "the failure is kept for the writer";
}

// Puts 300 frames of 9 fragments, 2700 in all, so both lists have to grow, and the frame count
// passes what one byte can hold.
TEST(CodecKernelCollectedFragments, ManyFramesAndFragmentsAllKept)
{
    App app;
    register_fake(&app.app);
    Source src(filler(4, 1), TS_Encapsulated, 8, {});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    uint8_t byte = 0;
    S_CodedFragment frag;
    std::memset(&frag, 0, sizeof frag);
    frag.data = &byte;
    frag.datasize = 1;
    for (int f = 1; f <= 300; f++)
        for (int g = 0; g < 9; g++) {
            frag.FrameNumber = uint16_t(f);
            frag.FragmentNumber = uint16_t(g);
            // The same variable is overwritten for every fragment, so the values survive only if
            // each put copies its byte. The sum wraps: frame 300 with fragment 8 gives 308, stored
            // as 52.
            byte = uint8_t(f + g);
            ASSERT_EQ(0, PutCodedFragment(k.kp, &frag));
        }
    const S_CodedFrameSet *fs = k.kp->frameset;
    ASSERT_EQ(300u, fs->NumberOfFrames);
    for (uint32_t i = 1; i <= 300; i++) {
        // Index and frame number agree here because the frames arrive in rising order from 1.
        ASSERT_EQ(i, fs->frames[i]->FrameNumber);
        ASSERT_EQ(9u, fs->frames[i]->NumberOfFragments);
        // Looks at the last of the nine fragments, the one most likely to be lost when a list
        // grows.
        EXPECT_EQ(uint8_t(i + 8), fs->frames[i]->fragments[8]->data[0]);
    }
}

struct LookupCase {
    const char *name;
    const char *decoder_asked;   // the descriptor's pixel syntax
    const char *coder_asked;     // the object's pixel syntax
    // When false, the codecs are registered but the library they name is not.
    bool register_library;
    int16_t result;
    friend std::ostream &operator<<(std::ostream &os, const LookupCase &c) { return os << c.name; }
};

class CodecKernelLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CodecKernelLookup, NeedsDecoderCoderAndTheirLibraries)
{
    const LookupCase &c = GetParam();
    App app;
    register_fake(&app.app, "fake.src", "fake.out", "fake", c.register_library);
    Source src(filler(4, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}}, 4, 1, c.decoder_asked);
    DicomIOObject o = output_object(TS_ExplicitVRLittleEndian, c.coder_asked, nullptr);
    // Starting from a non-null value shows that a failed init sets the pointer to null. Otherwise
    // done_kernelprivate below would take the address of an I/O object for a kernel record.
    S_KernelPrivate *kp = reinterpret_cast<S_KernelPrivate *>(&o);   // anything but null
    EXPECT_EQ(c.result, init_kernelprivate(&kp, &app.app, &o, src.pds.get()));
    if (c.result == 0) {
        ASSERT_NE(nullptr, kp);
        EXPECT_STREQ("fake.src", kp->decoder->ID);
        EXPECT_STREQ("fake.out", kp->coder->ID);
        // The buffer for a decoded frame exists as soon as init returns, in the size the
        // descriptor gives.
        EXPECT_EQ(src.pds->Image.decodedframesize, kp->frame->allocatedsize);
    } else {
        EXPECT_EQ(nullptr, kp);
    }
    // Ending the record must work after a failed init too, and leaves null behind, so a second
    // call does no harm.
    done_kernelprivate(&kp);
    EXPECT_EQ(nullptr, kp);
}

// Decoders and coders are looked up separately, so fake.out, known as a coder, is not found as a
// decoder. Pixel syntaxes are compared with regard to case. A codec whose library is not
// registered counts as a failure.
INSTANTIATE_TEST_SUITE_P(Registries, CodecKernelLookup, ::testing::Values(
    LookupCase{"both_found", "fake.src", "fake.out", true, 0},
    LookupCase{"no_decoder", "other.src", "fake.out", true, -1},
    LookupCase{"no_coder", "fake.src", "other.out", true, -1},
    LookupCase{"coder_asked_as_decoder", "fake.out", "fake.out", true, -1},
    LookupCase{"case_differs", "FAKE.SRC", "fake.out", true, -1},
    LookupCase{"library_not_registered", "fake.src", "fake.out", false, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CodecKernelLookup, MostRecentRegistrationWins)
{
    App app;
    // Both registrations use the same two pixel syntaxes and differ in the library's name, which
    // is how the checks below tell whose codec was chosen.
    register_fake(&app.app, "fake.src", "fake.out", "first");
    register_fake(&app.app, "fake.src", "fake.out", "second");
    Source src(filler(4, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    EXPECT_STREQ("second", k.kp->decoder->libraryname);
    EXPECT_STREQ("second", k.kp->decoderlib->name);
    EXPECT_STREQ("second", k.kp->coderlib->name);
}

TEST(CodecKernelLookup, NullArgumentsFail)
{
    App app;
    register_fake(&app.app);
    Source src(filler(4, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}});
    DicomIOObject o = output_object(TS_ExplicitVRLittleEndian, "fake.out", nullptr);
    S_KernelPrivate *kp = nullptr;
    // Each call leaves out one argument, so each check is reached on its own.
    EXPECT_EQ(-1, init_kernelprivate(&kp, nullptr, &o, src.pds.get()));
    EXPECT_EQ(-1, init_kernelprivate(&kp, &app.app, nullptr, src.pds.get()));
    EXPECT_EQ(-1, init_kernelprivate(&kp, &app.app, &o, nullptr));
    EXPECT_EQ(nullptr, kp);
    done_kernelprivate(&kp);
    // Ending a record accepts both a pointer to null, as above, and null itself.
    done_kernelprivate(nullptr);
}

TEST(CodecKernelDecodedFrame, DecoderFailureIsReportedAndKept)
{
    App app;
    register_fake(&app.app);
    Source src(filler(8, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}, {2, 0, 4, 4}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_Frame *f = nullptr;
    // Frame 2 is decoded first, so a decode does not depend on the frames before it.
    ASSERT_EQ(0, GetDecodedFrame(k.kp, &f, 2));
    // The filler gives the same bytes for the same arguments, so this repeats what the source file
    // holds.
    const Bytes file = filler(8, 1);
    EXPECT_EQ(Bytes(file.begin() + 4, file.end()), frame_bytes(f));
    EXPECT_EQ(0, k.kp->status);
    // From here on the fake decoder reports failure. Its result has to reach the caller and also
    // stay in the record's status, which was still 0 after the good frame.
    script().decoder_result = -1;
    EXPECT_EQ(-1, GetDecodedFrame(k.kp, &f, 1));
    EXPECT_EQ(-1, k.kp->status);
}

TEST(CodecKernelDecodedFrame, BufferIsClearedBeforeEachDecode)
{
    App app;
    register_fake(&app.app);
    // Frame 2 has only two bytes: what the decoder does not write stays zero, not frame 1's.
    Source src(filler(8, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}, {2, 0, 4, 2}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetDecodedFrame(k.kp, &f, 1));
    ASSERT_EQ(0, GetDecodedFrame(k.kp, &f, 2));
    Bytes file = filler(8, 1);
    // The decoded frame keeps its full size of 4 although just 2 coded bytes were there; without
    // clearing, the last two would be file[2] and file[3] of frame 1.
    EXPECT_EQ((Bytes{file[4], file[5], 0, 0}), frame_bytes(f));
}

TEST(CodecKernelPrivates, ServicesStoreAndHandOut)
{
    App app;
    register_fake(&app.app);
    int settings = 7;
    // One library serves as both coder and decoder library here, so the two library getters return
    // the same pointer, while the coder's and the decoder's own pointers are held separately.
    get_codeclib_exact(&app.app.codeclibreg, "fake")->priv = &settings;
    Source src(filler(4, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}});
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    int a = 0, b = 0;
    SetCoderPrivate(k.kp, &a);
    SetDecoderPrivate(k.kp, &b);
    EXPECT_EQ(&a, GetCoderPrivate(k.kp));
    EXPECT_EQ(&b, GetDecoderPrivate(k.kp));
    EXPECT_EQ(&settings, GetCoderLibraryPrivate(k.kp));
    EXPECT_EQ(&settings, GetDecoderLibraryPrivate(k.kp));
    // The registry holds the address of a local that goes out of scope before app does, so it is
    // taken out again first.
    get_codeclib_exact(&app.app.codeclibreg, "fake")->priv = nullptr;
}

}  // namespace

namespace {

TEST(CodecKernelAttribute, CopiesATopLevelElementOfTheObjectBeingWritten)
{
    App app;
    register_fake(&app.app);
    Source src(filler(4, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}});
    Kernel k;
    // The object must be open before an element can be added to it. It is the kernel's own object
    // member, the one init hands to the kernel.
    ASSERT_EQ(0, DO_openObject(&k.object));
    uint16_t rows = 64;
    DicomElement e{reinterpret_cast<uint8_t *>(&rows), 0x0028, 0x0010, 2, EVR_US, 0};
    ASSERT_EQ(0, DO_addElement(&app.app, k.object.O, &e));
    ASSERT_EQ(0, k.init(app, src.pds.get()));

    // The caller names the element by group and element number; GetAttribute fills in the length
    // and the value.
    DicomElement got{nullptr, 0x0028, 0x0010, 0, EVR_US, 0};
    ASSERT_EQ(0, GetAttribute(k.kp, &got));
    ASSERT_EQ(2u, got.ValueLength);
    ASSERT_NE(nullptr, got.PValueField);
    EXPECT_NE(reinterpret_cast<uint8_t *>(&rows), got.PValueField) << "a copy, the caller's to free";
    uint16_t v;
    // The value is a plain byte buffer, so it is copied into a uint16_t rather than read through a
    // cast pointer.
    std::memcpy(&v, got.PValueField, 2);
    EXPECT_EQ(64, v);
    D_Free(&got);

    // A neighbouring element that was not added: absence is reported as -1, not as an empty value.
    DicomElement absent{nullptr, 0x0028, 0x0011, 0, EVR_US, 0};
    EXPECT_EQ(-1, GetAttribute(k.kp, &absent));
    // Closed by hand, since Kernel's destructor ends the kernel record and does not close the
    // object.
    DO_closeObject(&k.object);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();   // the sanitizer's allocator
#else
#include <malloc.h>
#endif

namespace {

// Bytes of heap in use now, from whichever allocator serves this build.
size_t heap_in_use()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are served by mmap and counted in hblkhd, not in uordblks. Leaving them out
    // would miss exactly the big table this measurement is meant to find.
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}

TEST(CodecKernelBookkeeping, GrowsWithTheFramesNotWithTheRangeOfFrameNumbers)
{
    // A kernel record lives for every Pixel Data value and every single-frame read: its index of
    // rows and of collected frames must cost in proportion to the frames of the value, not a
    // table over every possible 16-bit frame number, cleared for each record.
    App app;
    register_fake(&app.app);
    Source src(filler(8, 1), TS_Encapsulated, 8, {{1, 0, 0, 4}, {2, 0, 4, 4}}, 4, 2);
    // Taken after the application data and the descriptor exist, so the difference is what the
    // kernel record adds.
    const size_t before = heap_in_use();
    Kernel k;
    ASSERT_EQ(0, k.init(app, src.pds.get()));
    // A read by frame, a read by fragment and a put follow before the second measurement, so that
    // anything allocated at first use is counted as well.
    S_Frame *f = nullptr;
    ASSERT_EQ(0, GetCodedFrame(k.kp, &f, 2));
    S_CodedFragment *frag = nullptr;
    ASSERT_EQ(0, GetCodedFragment(k.kp, &frag, 1, 0));
    uint8_t byte = 7;
    S_CodedFragment out;
    std::memset(&out, 0, sizeof out);
    out.FrameNumber = 2;
    out.data = &byte;
    out.datasize = 1;
    ASSERT_EQ(0, PutCodedFragment(k.kp, &out));
    const size_t during = heap_in_use();
    // Even a single byte for each of the 65536 possible 16-bit numbers would take four times this
    // limit.
    EXPECT_LT(during - before, size_t(16384)) << "heap held by a kernel record of a two-frame value";

    // Frame numbers at the top of the 16-bit range still work.
    EXPECT_EQ(0, GetCodedFrame(k.kp, &f, 65535));
    EXPECT_EQ(0u, f->datasize);
    EXPECT_EQ(-1, GetCodedFragment(k.kp, &frag, 65535, 0));
    out.FrameNumber = 65535;
    ASSERT_EQ(0, PutCodedFragment(k.kp, &out));
    // Frames 2 and 65535 make two entries, and the second is at index 2: the place in the list
    // does not depend on the frame number.
    ASSERT_EQ(2u, k.kp->frameset->NumberOfFrames);
    EXPECT_EQ(65535, k.kp->frameset->frames[2]->FrameNumber);
}

}  // namespace

namespace {

// Frames of a native value that do not start on a boundary of the value's words: 1-bit frames
// packed bit after bit (PS3.5 8.1.1), 8-bit frames of odd size in an OW value of big endian
// (PS3.5 7.3: OW is swapped in pairs whatever the samples). Each frame arrives whole, in host order,
// from its first bit.
struct PackedCase {
    const char *name;
    E_TransferSyntax ts;
    uint16_t valueunit;   // the file's VR: 1 OB, 2 OW
    uint16_t rows, cols, bits;
    uint16_t frames;
    friend std::ostream &operator<<(std::ostream &os, const PackedCase &c) { return os << c.name; }
};

class CodecKernelPackedFrames : public ::testing::TestWithParam<PackedCase> {};

// Bit k of the little-endian twin's value.
int twin_bit(const Bytes &twin, uint64_t k) { return (twin[k / 8] >> (k % 8)) & 1; }

TEST_P(CodecKernelPackedFrames, EachFrameArrivesFromItsFirstBit)
{
    const PackedCase &c = GetParam();
    App app;
    // The real native codecs are registered here instead of the fakes.
    ASSERT_EQ(0, native_LibraryInit(&app.app, nullptr));
    const uint64_t framebits = uint64_t(c.rows) * c.cols * c.bits;
    // Rounded up to whole bytes: three frames of 15 bits are 45 bits, so 6 bytes. Three frames of
    // 9 bytes make 27, and the twin below gets one more byte so that the value has an even length.
    const uint64_t bytes = (framebits * c.frames + 7) / 8;
    // The little-endian twin's bytes, and the value as the file holds them.
    Bytes twin = filler(bytes + (bytes & 1), 0x35);
    // The file differs from the twin just for OW in big endian, where each pair of bytes is
    // swapped. OB has no byte order, so a big-endian OB value is stored as it is.
    Bytes stored = twin;
    if (c.ts == TS_ExplicitVRBigEndian && c.valueunit == 2)
        for (size_t i = 0; i + 1 < stored.size(); i += 2)
            std::swap(stored[i], stored[i + 1]);
    TempDir dir;
    std::string path = dir.write("v.bin", stored);
    // The size of one frame is rounded up by itself: 15 bits take 2 bytes, though the packed
    // frames share bytes in the file.
    Pds pds = make_pds(path.data(), c.ts, uid_of(c.ts), c.frames, uint32_t((framebits + 7) / 8), c.bits);
    pds->Image.Rows = c.rows;
    pds->Image.Columns = c.cols;
    pds->ValueUnit = c.valueunit;
    pds->datalength = uint32_t(stored.size());
    // skip_pixeldata takes the address of the pointer and may replace the block, so the smart
    // pointer lets go before the call and takes the result afterwards.
    S_PixelData *raw = pds.release();
    FILE *f = std::fopen(path.c_str(), "rb");
    // Unlike Source, the test lists no rows itself and leaves them to this pass over the value,
    // which starts at the beginning of the file.
    ASSERT_EQ(0, skip_pixeldata(f, &raw, c.ts, uint32_t(stored.size())));
    std::fclose(f);
    pds.reset(raw);

    DicomIOObject o = output_object(TS_ExplicitVRLittleEndian, uid_of(TS_ExplicitVRLittleEndian), nullptr);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(0, init_kernelprivate(&kp, &app.app, &o, pds.get()));
    for (uint16_t n = 1; n <= c.frames; n++) {
        // Starts as zeros, so the bits behind the last pixel are expected to be 0. In a 15-bit
        // frame that is bit 7 of the second byte, where the file has the first bit of the next
        // frame.
        Bytes want((framebits + 7) / 8, 0);
        // Bit k of frame n is bit (n - 1) * framebits + k of the value. Frame 2 of the 15-bit case
        // starts at bit 15, the top bit of byte 1, and must arrive as bit 0 of byte 0.
        for (uint64_t k = 0; k < framebits; k++)
            want[k / 8] = uint8_t(want[k / 8] | twin_bit(twin, (n - 1) * framebits + k) << (k % 8));
        S_Frame *fr = nullptr;
        ASSERT_EQ(0, GetCodedFrame(kp, &fr, n));
        EXPECT_EQ(want, frame_bytes(fr)) << "frame " << n;
    }
    done_kernelprivate(&kp);
}

// The numbers are the VR's word, rows, columns, bits and frames. In the odd big-endian OW case
// frame 2 starts at byte 9 of the twin, which the file holds at offset 8, while offset 9 has the
// last byte of frame 1, so a read from offset 9 would be wrong. The 4 by 4 case has frames of
// exactly 2 bytes and needs no shifting.
INSTANTIATE_TEST_SUITE_P(Values, CodecKernelPackedFrames, ::testing::Values(
    PackedCase{"one_bit_15_pixel_frames", TS_ExplicitVRLittleEndian, 1, 3, 5, 1, 3},
    PackedCase{"one_bit_frames_in_ow_big_endian", TS_ExplicitVRBigEndian, 2, 3, 5, 1, 4},
    PackedCase{"one_bit_byte_aligned_frames", TS_ExplicitVRLittleEndian, 1, 4, 4, 1, 3},
    PackedCase{"eight_bit_odd_frames_in_ow_big_endian", TS_ExplicitVRBigEndian, 2, 3, 3, 8, 3},
    PackedCase{"eight_bit_odd_frames_in_ob_big_endian", TS_ExplicitVRBigEndian, 1, 3, 3, 8, 3},
    PackedCase{"eight_bit_odd_frames_implicit", TS_ImplicitVRLittleEndian, 2, 3, 3, 8, 3}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
