// Writing the Pixel Data element from the fragments a coder hands back: encapsulated layout,
// Basic Offset Table, even items, and failures that must leave nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "codec-internal.h"
#include "common/pixeldata.h"
#include "log.h"
#include "pixwrite.h"

using namespace pxt;

namespace {

// Pairs the return code with the bytes that reached the output, so that one check can tell a clean
// failure (nonzero and empty) from a value cut short.
struct Written {
    int16_t result;
    Bytes out;
};

// Runs write_pixeldata on pds into a fresh file and returns what the file holds.
Written write_value(App &app, S_PixelData *pds, E_TransferSyntax ts, const char *coder_id)
{
    TempDir dir;
    std::string path = dir.file("out.bin");
    FILE *out = std::fopen(path.c_str(), "w+b");
    EXPECT_NE(nullptr, out);
    DicomIOObject o = output_object(ts, coder_id, out);
    Written w;
    w.result = write_pixeldata(&app.app, &o, pds);
    // Closing comes before the read: until then bytes may still sit in the stream's buffer and the
    // file would look shorter than what was written.
    std::fclose(out);
    w.out = TempDir::read(path);
    return w;
}

// A one-frame source that the fake decoder can read.
struct FakeSource {
    // The directory is declared first and so destroyed last; the file and the path that pds was
    // built from last as long as the source does.
    TempDir dir;
    std::string path;
    Pds pds;
    explicit FakeSource(uint16_t bits = 8, uint16_t frames = 1)
    {
        path = dir.write("src.bin", filler(4u * frames, 1));
        pds = make_pds(path.data(), TS_Encapsulated, "fake.src", frames, 4, bits);
        // skip_pixeldata takes the address of the pointer, so ownership leaves pds for the call
        // and whatever pointer comes back is put under it again.
        S_PixelData *raw = pds.release();
        FILE *f = std::fopen(path.c_str(), "rb");
        skip_pixeldata(f, &raw, TS_ExplicitVRLittleEndian, 4u * frames);   // one row per frame
        std::fclose(f);
        // The file holds plain bytes without items, so it was indexed as a native value of known
        // length; only afterwards is the source marked encapsulated again, to go with its
        // "fake.src" syntax.
        raw->TransferSyntax = TS_Encapsulated;
        pds.reset(raw);
    }
};

// Twelve bytes, little endian: tag (7FE0,0010), VR OB, two reserved zero bytes, and the length
// FFFFFFFF for undefined, which is why the value has to end in a delimiter.
Bytes encapsulated_header() { return {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; }

// There is no bounds check: from + n must not exceed the size of b.
Bytes slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

// The lengths 5, 3, 4 and 7 are chosen for their parity: C fills an item as it is, while A, B and
// D need a byte borrowed from the next fragment or a zero byte.
const Bytes A = filler(5, 0x10), B = filler(3, 0x30), C = filler(4, 0x50), D = filler(7, 0x70);

struct LayoutCase {
    const char *name;
    uint16_t bits;
    // In the order the fake coder hands them over, which need not be frame order. Each is frame,
    // fragment number, payload and, optionally, the bytes to skip before the payload.
    std::vector<ScriptedFragment> fragments;
    Bytes value;   // everything after the element header
    friend std::ostream &operator<<(std::ostream &os, const LayoutCase &c) { return os << c.name; }
};

class PixWriteEncapsulated : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PixWriteEncapsulated, WritesTableItemsAndDelimiter)
{
    const LayoutCase &c = GetParam();
    App app;
    register_fake(&app.app);
    script().coder_decodes = false;
    script().fragments = c.fragments;
    FakeSource src(c.bits);
    Written w = write_value(app, src.pds.get(), TS_Encapsulated, "fake.out");
    ASSERT_EQ(0, w.result);
    EXPECT_EQ(cat({encapsulated_header(), c.value}), w.out);
}

// Table offsets count from the first item after the table, and each item adds 8 bytes of header.
// In the first case A takes one byte of B and makes an item of 8 + 6 = 14, the rest of B one of 8
// + 2 = 10, so frame 2 starts at 24. Borrowing stays within a frame: D has no successor in its
// frame and gets a zero byte instead. Where B takes the only byte of the next fragment, nothing is
// left of that one, and no item is written for it.
INSTANTIATE_TEST_SUITE_P(Layouts, PixWriteEncapsulated, ::testing::Values(
    LayoutCase{"odd_fragment_borrows_first_byte_of_next_in_frame", 8,
        {{1, 0, A}, {1, 1, B}, {2, 0, C}},
        cat({offset_table({0, 24}), item(cat({A, slice(B, 0, 1)})), item(slice(B, 1, 2)), item(C), delimiter()})},
    LayoutCase{"odd_frame_ends_in_a_zero_byte", 8,
        {{1, 0, D}},
        cat({offset_table({0}), item(cat({D, Bytes{0}})), delimiter()})},
    LayoutCase{"no_fragment_gives_an_empty_table", 8,
        {},
        cat({offset_table({}), delimiter()})},
    LayoutCase{"sorted_by_frame_then_fragment", 8,
        {{2, 0, C}, {1, 1, slice(A, 0, 2)}, {1, 0, slice(B, 0, 2)}},
        cat({offset_table({0, 20}), item(slice(B, 0, 2)), item(slice(A, 0, 2)), item(C), delimiter()})},
    LayoutCase{"empty_fragment_dropped", 8,
        {{1, 0, C}, {1, 1, {}}, {2, 0, slice(A, 0, 2)}},
        cat({offset_table({0, 12}), item(C), item(slice(A, 0, 2)), delimiter()})},
    LayoutCase{"fragment_that_gave_its_only_byte_is_dropped", 8,
        {{1, 0, B}, {1, 1, slice(A, 0, 1)}, {1, 2, slice(C, 0, 2)}},
        cat({offset_table({0}), item(cat({B, slice(A, 0, 1)})), item(slice(C, 0, 2)), delimiter()})},
    LayoutCase{"payload_taken_after_skip", 8,
        {{1, 0, C, 3}},
        cat({offset_table({0}), item(C), delimiter()})},
    LayoutCase{"sixteen_bit_data_still_ob", 16,
        {{1, 0, C}},
        cat({offset_table({0}), item(C), delimiter()})}),
    [](const auto &info) { return std::string(info.param.name); });

// A plain test can share the suite name, since the parameterised ones are registered under the
// Layouts prefix.
TEST(PixWriteEncapsulated, ReadsBackAsTheFramesTheCoderMade)
{
    // Write, index the written value as a reader would, and fetch each frame's stream again.
    App app;
    register_fake(&app.app);
    script().coder_decodes = false;
    script().fragments = {{1, 0, A}, {1, 1, B}, {1, 2, D}, {2, 0, C}, {3, 0, D}, {3, 1, A}};
    // The source has one frame while the script hands over three: in a collected value the frames
    // come from the coder's fragments, not from the source's frame count.
    FakeSource src;
    Written w = write_value(app, src.pds.get(), TS_Encapsulated, "fake.out");
    ASSERT_EQ(0, w.result);

    TempDir dir;
    std::string path = dir.write("written.bin", w.out);
    FILE *f = std::fopen(path.c_str(), "rb");
    // Skips the 12-byte element header, so that indexing starts at the offset table's item.
    std::fseek(f, 12, SEEK_SET);
    Pds back = make_pds(path.data(), TS_Encapsulated, "fake.src", 3, 4, 8);
    S_PixelData *raw = back.release();
    ASSERT_EQ(0, skip_pixeldata(f, &raw, TS_Encapsulated, 0xFFFFFFFF));
    back.reset(raw);
    // With an undefined length the end is found only by walking the items; standing at the end of
    // the file shows that the delimiter was consumed too.
    EXPECT_EQ(long(w.out.size()), std::ftell(f));
    std::fclose(f);

    // No output stream is needed, as only source frames are fetched. The file was closed above, so
    // the fetch has to go by the path in the source.
    DicomIOObject o = output_object(TS_Encapsulated, "fake.out", nullptr);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(0, init_kernelprivate(&kp, &app.app, &o, back.get()));
    // Frame 1 is 5 + 3 + 7 = 15 bytes and keeps its padding zero as a 16th, because the reader
    // cannot tell it from data. Frame 3 is 7 + 5 = 12, where borrowing only moved a byte between
    // items, so it comes back exactly.
    const Bytes want[] = {cat({A, B, D, Bytes{0}}), C, cat({D, A})};
    for (int n = 1; n <= 3; n++) {
        S_Frame *fr = nullptr;
        ASSERT_EQ(0, GetCodedFrame(kp, &fr, n));
        EXPECT_EQ(want[n - 1], Bytes(fr->data + fr->skip, fr->data + fr->skip + fr->datasize)) << "frame " << n;
    }
    done_kernelprivate(&kp);
}

struct FailureCase {
    const char *name;
    int16_t decoder_result;
    int16_t coder_init_result;
    int16_t coder_result;
    int coder_dones;   // the coder's done runs once its init ran
    friend std::ostream &operator<<(std::ostream &os, const FailureCase &c) { return os << c.name; }
};

class PixWriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PixWriteFailure, ReachesTheWriterAndWritesNothing)
{
    const FailureCase &c = GetParam();
    // The same expectations hold for both kinds of output: not even the element header may be
    // there after a failure.
    for (E_TransferSyntax ts : {TS_Encapsulated, TS_ExplicitVRLittleEndian}) {
        App app;
        register_fake(&app.app);
        // The script is shared state, so it is filled in after App and register_fake have run for
        // this pass; the counts of 1 below hold only if each pass starts afresh.
        script().decoder_result = c.decoder_result;
        script().coder_init_result = c.coder_init_result;
        script().coder_result = c.coder_result;
        script().fragments = {{1, 0, C}};
        FakeSource src(8, 2);
        Written w = write_value(app, src.pds.get(), ts, "fake.out");
        // The coder's own code is not passed on: a coder result of 3 also comes out as -1.
        EXPECT_EQ(-1, w.result) << "syntax " << ts;
        EXPECT_TRUE(w.out.empty()) << "syntax " << ts;
        EXPECT_EQ(1, script().decoder_inits);
        EXPECT_EQ(1, script().decoder_dones) << "every init that ran is matched by its done";
        EXPECT_EQ(c.coder_dones, script().coder_dones);
    }
}

// In the third case the coder returns 0 although decoding failed, so the failure has to reach the
// result by another way than the coder's return value. In the last one, done is expected even
// though init itself failed.
INSTANTIATE_TEST_SUITE_P(Codecs, PixWriteFailure, ::testing::Values(
    FailureCase{"coder_fails", 0, 0, -1, 1},
    FailureCase{"coder_fails_with_other_code", 0, 0, 3, 1},
    FailureCase{"decoder_fails_though_coder_goes_on", -1, 0, 0, 1},
    FailureCase{"coder_init_fails", 0, -1, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- A coder that hands whole frames in frame order: the value is written as they come ----

// The fake coder registered again with the flag of such a coder.
void flag_fake_coder(App &app)
{
    // A failed ASSERT leaves only this helper; the calling test runs on.
    S_Codec *c = get_codec_exact(&app.app.codecreg, "fake.out", 1);
    ASSERT_NE(nullptr, c);
    // c points at the registry's entry, so its fields are copied before that entry is
    // unregistered.
    S_Codec copy = *c;
    UnregisterCodec(&app.app, &copy);
    ASSERT_EQ(0, codec_register_flagged(&app.app, &copy, CODEC_FRAMES_IN_ORDER));
}

// write_pixeldata_why into a stream that cannot be patched (the value is then collected first).
Written write_unseekable(App &app, S_PixelData *pds)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    EXPECT_NE(nullptr, out);
    DicomIOObject o = output_object(TS_Encapsulated, "fake.out", out);
    Written w;
    w.result = write_pixeldata(&app.app, &o, pds);
    // The buffer and size of a memory stream are only settled by a flush or close, so they are
    // read after this; the buffer is then the caller's to free.
    std::fclose(out);
    w.out.assign(buf, buf + size);
    std::free(buf);
    return w;
}

TEST(PixWriteStreamed, WritesTheBytesOfTheCollectedValue)
{
    App app;
    register_fake(&app.app);
    flag_fake_coder(app);
    script().coder_decodes = false;
    script().fragments = {{1, 0, A}, {2, 0, C, 2}, {3, 0, D}};
    FakeSource src(8, 3);
    // A is padded to 6 bytes and makes an item of 14, C one of 12, which puts the frames at 0, 14
    // and 26. C is scripted with a skip of 2 that must not show in the output.
    const Bytes want = cat({encapsulated_header(), offset_table({0, 14, 26}), item(cat({A, Bytes{0}})), item(C),
                            item(cat({D, Bytes{0}})), delimiter()});
    // Written after what the file already holds, the table patched in place, the file's position
    // left at the end of the value.
    TempDir dir;
    std::string path = dir.file("out.bin");
    FILE *out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(nullptr, out);
    // With four bytes ahead of the value, patching the table at a position counted from the start
    // of the file would hit the wrong place. The offsets in the table stay the same, since they
    // are relative to the first item.
    std::fputs("head", out);
    DicomIOObject o = output_object(TS_Encapsulated, "fake.out", out);
    ASSERT_EQ(0, write_pixeldata(&app.app, &o, src.pds.get()));
    std::fputs("tail", out);
    std::fclose(out);
    EXPECT_EQ(cat({Bytes{'h', 'e', 'a', 'd'}, want, Bytes{'t', 'a', 'i', 'l'}}), TempDir::read(path));
    // Where the file cannot be patched, the collected value is the same.
    script().coder_inits = 0;
    Written collected = write_unseekable(app, src.pds.get());
    EXPECT_EQ(0, collected.result);
    EXPECT_EQ(want, collected.out);
    // The counter was cleared before this write, so 1 means that the coder was started once, not
    // once for streaming and again for collecting.
    EXPECT_EQ(1, script().coder_inits);
    // A file opened for appending puts every write at its end: it is not patched either.
    std::string appended = dir.file("appended.bin");
    out = std::fopen(appended.c_str(), "ab");
    ASSERT_NE(nullptr, out);
    std::fputs("head", out);
    o = output_object(TS_Encapsulated, "fake.out", out);
    EXPECT_EQ(0, write_pixeldata(&app.app, &o, src.pds.get()));
    std::fclose(out);
    EXPECT_EQ(cat({Bytes{'h', 'e', 'a', 'd'}, want}), TempDir::read(appended));
}

struct BrokenOrderCase {
    const char *name;
    std::vector<ScriptedFragment> fragments;
    // A part of the expected message, looked up with strstr, so the text around it may change.
    const char *cause;
    friend std::ostream &operator<<(std::ostream &os, const BrokenOrderCase &c) { return os << c.name; }
};

class PixWriteStreamedOrder : public ::testing::TestWithParam<BrokenOrderCase> {};

TEST_P(PixWriteStreamedOrder, BrokenPromiseFailsAndLeavesNothing)
{
    // A coder that does not keep the order it promised fails the value: nothing of it stays in the
    // file, and the cause says what came where.
    const BrokenOrderCase &c = GetParam();
    App app;
    register_fake(&app.app);
    flag_fake_coder(app);
    script().coder_decodes = false;
    script().fragments = c.fragments;
    // The source's three frames set how many the streamed value has to hold.
    FakeSource src(8, 3);
    TempDir dir;
    std::string path = dir.file("out.bin");
    FILE *out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(nullptr, out);
    std::fputs("head", out);
    DicomIOObject o = output_object(TS_Encapsulated, "fake.out", out);
    char why[512] = "";
    EXPECT_EQ(-1, write_pixeldata_why(&app.app, &o, src.pds.get(), why, sizeof why));
    std::fputs("tail", out);
    std::fclose(out);
    EXPECT_NE(nullptr, std::strstr(why, c.cause)) << why;
    // "tail" directly after "head" shows both that the bytes already written were cut off and that
    // the file position went back to where the value began.
    EXPECT_EQ((Bytes{'h', 'e', 'a', 'd', 't', 'a', 'i', 'l'}), TempDir::read(path));
    EXPECT_EQ(1, script().coder_dones);
}

// The frame due is one more than the number accepted so far. A second fragment of frame 1 is
// therefore refused, as frame 2 is due, and a fourth frame is refused for exceeding the count
// although its number matches. A missing frame shows only once the coder has finished. An empty
// frame is an error here, whereas a collected value just drops an empty fragment.
INSTANTIATE_TEST_SUITE_P(Cases, PixWriteStreamedOrder, ::testing::Values(
    BrokenOrderCase{"frames_swapped", {{2, 0, C}, {1, 0, A}, {3, 0, D}},
                    "the coder handed fragment 0 of frame 2 where frame 1 was due"},
    BrokenOrderCase{"second_fragment", {{1, 0, A}, {1, 1, B}, {2, 0, C}, {3, 0, D}},
                    "the coder handed fragment 1 of frame 1 where frame 2 was due"},
    BrokenOrderCase{"frame_past_the_last", {{1, 0, A}, {2, 0, C}, {3, 0, D}, {4, 0, A}},
                    "the coder handed fragment 0 of frame 4 where frame 4 was due"},
    BrokenOrderCase{"frame_missing", {{1, 0, A}, {2, 0, C}},
                    "the coder (library fake) handed 2 of the 3 frames"},
    BrokenOrderCase{"empty_frame", {{1, 0, A}, {2, 0, {}}, {3, 0, D}},
                    "coded frame 2 of 0 bytes cannot be an item"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PixWriteFailure, NoCodecForTheSyntaxesWritesNothing)
{
    App app;
    register_fake(&app.app);
    FakeSource src;
    Written w = write_value(app, src.pds.get(), TS_Encapsulated, "no.such.coder");
    EXPECT_EQ(-1, w.result);
    EXPECT_TRUE(w.out.empty());
    // Zero inits: the missing coder is noticed before the decoder, which does exist, is started.
    EXPECT_EQ(0, script().decoder_inits);
}

TEST(PixWriteFailure, WriteErrorIsReported)
{
    App app;
    register_fake(&app.app);
    script().fragments = {{1, 0, C}};
    FakeSource src;
    FILE *readonly = std::fopen(src.path.c_str(), "rb");   // writing to it fails
    ASSERT_NE(nullptr, readonly);
    for (E_TransferSyntax ts : {TS_Encapsulated, TS_ExplicitVRBigEndian}) {
        DicomIOObject o = output_object(ts, "fake.out", readonly);
        EXPECT_EQ(-1, write_pixeldata(&app.app, &o, src.pds.get())) << "syntax " << ts;
    }
    std::fclose(readonly);
}

// A native value that does not hold its frames is copied as it is, with a warning that names its
// file: the whole name, however long the line grows.
TEST(PixWriteNativeCopy, WarningNamesALongSourceWhole)
{
    App app;
    TempDir dir;
    std::string sub;
    // Six directories of 200 letters and a slash make 1206 characters, past the 1024 asserted
    // below, while each single name stays within the usual limit of 255.
    for (char c : {'a', 'b', 'c', 'd', 'e', 'f'})
        sub += std::string(200, c) + "/";
    std::filesystem::create_directories(dir.file(sub));
    std::string source = dir.write(sub + "src.bin", filler(6, 1));
    ASSERT_GT(source.size(), 1024u);
    const char *uid = uid_of(TS_ExplicitVRLittleEndian);
    Pds pds = make_pds(source.data(), TS_ExplicitVRLittleEndian, uid, 1, 1, 8);
    // At 1 byte per frame this describes 70000 bytes against a value of 6, the mismatch that the
    // warning reports.
    pds->Image.NumberOfFrames = 70000;   // more than the codecs number: copied without them
    pds->datalength = 6;

    std::string logname = dir.file("warn.log");
    log_session s{std::fopen(logname.c_str(), "w"), 0x02, nullptr};
    ASSERT_NE(nullptr, s.f);
    app.app.log = &s;
    Written w = write_value(app, pds.get(), TS_ExplicitVRLittleEndian, uid);
    // s is declared after app and so destroyed before it; clearing the pointer keeps app from
    // holding a dead session.
    app.app.log = nullptr;
    std::fclose(s.f);

    EXPECT_EQ(0, w.result);
    // The header carries the 6 bytes really copied, not the 70000 described, and an even length
    // needs no padding.
    EXPECT_EQ(cat({le16(0x7FE0), le16(0x0010), {'O', 'B', 0, 0}, le32(6), filler(6, 1)}), w.out);
    std::ostringstream log;
    log << std::ifstream(logname).rdbuf();
    // Comparing the whole log also proves that the warning is given once and that nothing else is
    // logged.
    EXPECT_EQ("Warning: Pixel Data (7fe0,0010) of " + source +
                  ": the Pixel Data value of 6 bytes does not hold the 70000 frames of 1 byte (70000 bytes) that the "
                  "image attributes describe; the value is copied as it is.\n",
              log.str());
}

}  // namespace
