// Indexing of Pixel Data values into descriptor rows: encapsulated and native, sound and damaged.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dicomobj.h"
#include "common/pixeldata.h"

using namespace pxt;

namespace {

// Checks how skip_pixeldata turns a Pixel Data value into descriptor rows and where it leaves the
// file position. The shared path is index_value: it writes the value to a temporary file behind a
// 13-byte prefix, makes a descriptor, runs the call and turns the rows' file offsets into offsets
// from the value's first byte. expect_rows then compares them with rows worked out by hand. The
// last part checks item tags in both byte orders and one-bit frames whose sizes come from a real
// object through fill_pds.
constexpr uint32_t kUndef = 0xFFFFFFFFu;

// A row expected relative to the first byte of the value.
struct Row {
    // Frames count from 1, fragments from 0 within their frame, so the first row of a value is {1,
    // 0}.
    uint16_t frame, fragment;
    // The offset is that of the fragment's data, after its 8-byte item header, and the size leaves
    // that header out.
    uint32_t offset, size;
};

// Holds what one call left behind, so that a test can check the result code, the rows and the file
// position separately.
struct Indexed {
    int16_t result;
    std::vector<Row> rows;
    long end;   // file position after the call, relative to the value
};

// Writes prefix + value + suffix to a file, indexes the value and reports rows relative to it.
Indexed index_value(const Bytes &value, E_TransferSyntax ts, uint32_t length, uint16_t frames,
                    uint32_t framesize, uint16_t bits = 8, const Bytes &suffix = {}, bool with_descriptor = true)
{
    // Each call works in a directory of its own, so the files of two calls in one test do not
    // meet.
    TempDir dir;
    const Bytes prefix = filler(13, 0x40);   // the value need not start at an aligned position
    std::string path = dir.write("v.bin", cat({prefix, value, suffix}));
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, f);
    // The call under test starts at the current file position, so the file must stand on the first
    // byte of the value, past the prefix.
    std::fseek(f, long(prefix.size()), SEEK_SET);
    Pds pds = make_pds(path.data(), ts, uid_of(ts), frames, framesize, bits);
    // The call takes the address of the pointer and may put another block in its place. The smart
    // pointer therefore lets go of the descriptor here and takes back whatever raw holds
    // afterwards.
    S_PixelData *raw = pds.release();
    Indexed out;
    // Without a descriptor the call gets a null pointer, and raw stays as make_pds left it; the
    // rows reported below are then those of the untouched descriptor.
    out.result = skip_pixeldata(f, with_descriptor ? &raw : nullptr, ts, length);
    out.end = std::ftell(f) - long(prefix.size());
    // Row offsets are positions in the whole file. With the 13-byte prefix, data at file position
    // 29 is reported as offset 16, the figure the tables of cases use.
    for (const S_EBOT &r : rows_of(raw))
        out.rows.push_back(Row{r.FrameNumber, r.FragmentNumber, uint32_t(r.Offset - prefix.size()), r.Size});
    // Checked on each run, failed ones included: a call that gives up must also bring allocsize
    // back in step with the number of rows.
    EXPECT_EQ(raw->allocsize, sizeof(S_PixelData) + raw->TotalNumberOfFragments * sizeof(S_EBOT))
        << "allocsize must be the record plus one row per row in use";
    // Ownership returns to the smart pointer only after the last use of raw; going by the old
    // address would be wrong if the block had moved.
    pds.reset(raw);
    std::fclose(f);
    return out;
}

// Compares field by field, so that a failure names the row and the member that differ.
void expect_rows(const std::vector<Row> &want, const std::vector<Row> &got)
{
    // A fatal check, because the loop indexes both vectors by the size of the first. It ends only
    // this helper; the calling test goes on to its own remaining checks.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].frame, got[i].frame) << "row " << i;
        EXPECT_EQ(want[i].fragment, got[i].fragment) << "row " << i;
        EXPECT_EQ(want[i].offset, got[i].offset) << "row " << i;
        EXPECT_EQ(want[i].size, got[i].size) << "row " << i;
    }
}

struct EncapsulatedCase {
    const char *name;
    Bytes value;
    // The frame count matters when the offset table is empty or ignored: as many items as frames
    // gives one frame per item, while any other count puts all items in frame 1. Three items with
    // 3 frames become frames 1, 2, 3; with 2 frames they become fragments 0, 1, 2 of frame 1.
    uint16_t frames;
    int16_t result;
    // Table entries count from the first item header after the table. For entries {0, 24} the
    // table takes 16 bytes, so frame 2 starts at the item header at 16 + 24 = 40 and its data at
    // 48. The items before it, with data at 24 and 38, are both frame 1.
    std::vector<Row> rows;
    long end;   // -1: the end of the file
    friend std::ostream &operator<<(std::ostream &os, const EncapsulatedCase &c) { return os << c.name; }
};

class PixIndexEncapsulated : public ::testing::TestWithParam<EncapsulatedCase> {};

// Runs each value with an undefined length, so the walk has to find the end from the items and the
// delimiter alone.
TEST_P(PixIndexEncapsulated, MakesOneRowPerFragmentItem)
{
    const EncapsulatedCase &c = GetParam();
    // On success the file must stop before these four bytes.
    const Bytes suffix = {0x08, 0x00, 0x10, 0x00};   // something after the value
    Indexed got = index_value(c.value, TS_Encapsulated, kUndef, c.frames, 0, 8, suffix);
    EXPECT_EQ(c.result, got.result);
    expect_rows(c.rows, got.rows);
    // For a damaged value the expected end includes the suffix: item_past_end_of_file has 8 + 12 +
    // 8 + 10 = 38 bytes, so the position must be 42.
    long end = c.end >= 0 ? c.end : long(c.value.size() + suffix.size());
    EXPECT_EQ(end, got.end);
}

// Offsets of data in the values below: BOT header 8 (+4 per entry), then 8 per item header.
INSTANTIATE_TEST_SUITE_P(Values, PixIndexEncapsulated, ::testing::Values(
    EncapsulatedCase{"empty_table_three_fragments_one_frame",
        cat({item_header(0), item(filler(4, 1)), item(filler(6, 2)), item(filler(2, 3)), delimiter()}), 1,
        0, {{1, 0, 16, 4}, {1, 1, 28, 6}, {1, 2, 42, 2}}, 8 + 12 + 14 + 10 + 8},
    EncapsulatedCase{"table_0_24_splits_frames",
        cat({offset_table({0, 24}), item(filler(6, 1)), item(filler(2, 2)), item(filler(4, 3)), delimiter()}), 2,
        0, {{1, 0, 24, 6}, {1, 1, 38, 2}, {2, 0, 48, 4}}, 16 + 14 + 10 + 12 + 8},
    EncapsulatedCase{"table_several_fragments_per_frame",
        cat({offset_table({0, 20, 30}), item(filler(2, 1)), item(filler(2, 2)), item(filler(2, 3)),
             item(filler(4, 4)), item(filler(2, 5)), delimiter()}), 3,
        0, {{1, 0, 28, 2}, {1, 1, 38, 2}, {2, 0, 48, 2}, {3, 0, 58, 4}, {3, 1, 70, 2}}, 20 + 10 * 3 + 12 + 10 + 8},
    EncapsulatedCase{"empty_table_one_item_per_frame_is_one_frame_each",
        cat({item_header(0), item(filler(4, 1)), item(filler(4, 2)), item(filler(4, 3)), delimiter()}), 3,
        0, {{1, 0, 16, 4}, {2, 0, 28, 4}, {3, 0, 40, 4}}, 8 + 36 + 8},
    EncapsulatedCase{"empty_table_more_items_than_frames_all_frame_1",
        cat({item_header(0), item(filler(4, 1)), item(filler(4, 2)), item(filler(4, 3)), delimiter()}), 2,
        0, {{1, 0, 16, 4}, {1, 1, 28, 4}, {1, 2, 40, 4}}, 8 + 36 + 8},
    EncapsulatedCase{"undefined_table_length_is_empty_table",
        cat({item_header(kUndef), item(filler(4, 1)), item(filler(4, 2)), delimiter()}), 1,
        0, {{1, 0, 16, 4}, {1, 1, 28, 4}}, 8 + 24 + 8},
    EncapsulatedCase{"zero_length_item_makes_no_row_and_keeps_counter",
        cat({item_header(0), item(filler(4, 1)), item_header(0), item(filler(2, 2)), delimiter()}), 1,
        0, {{1, 0, 16, 4}, {1, 1, 36, 2}}, 8 + 12 + 8 + 10 + 8},
    EncapsulatedCase{"odd_fragments_indexed_as_they_are",
        cat({offset_table({0, 24}), item(filler(5, 1)), item(filler(3, 2)), item(filler(7, 3)), delimiter()}), 2,
        0, {{1, 0, 24, 5}, {1, 1, 37, 3}, {2, 0, 48, 7}}, 16 + 13 + 11 + 15 + 8},
    EncapsulatedCase{"table_of_wrong_length_is_ignored",
        cat({offset_table({0, 12, 24}), item(filler(4, 1)), item(filler(4, 2)), delimiter()}), 2,
        0, {{1, 0, 28, 4}, {2, 0, 40, 4}}, 20 + 24 + 8},
    EncapsulatedCase{"table_not_starting_at_0_is_ignored",
        cat({offset_table({4, 12}), item(filler(4, 1)), item(filler(4, 2)), item(filler(4, 3)), delimiter()}), 2,
        0, {{1, 0, 24, 4}, {1, 1, 36, 4}, {1, 2, 48, 4}}, 16 + 36 + 8},
    EncapsulatedCase{"table_not_ascending_is_ignored",
        cat({offset_table({0, 0}), item(filler(4, 1)), item(filler(4, 2)), item(filler(4, 3)), delimiter()}), 2,
        0, {{1, 0, 24, 4}, {1, 1, 36, 4}, {1, 2, 48, 4}}, 16 + 36 + 8},
    EncapsulatedCase{"only_a_delimiter",
        cat({delimiter()}), 1, 0, {}, 8},
    EncapsulatedCase{"empty_table_and_no_fragment",
        cat({item_header(0), delimiter()}), 1, 0, {}, 16},
    EncapsulatedCase{"undefined_length_item_skips_nothing",
        cat({item_header(0), item_header(kUndef), item(filler(2, 1)), delimiter()}), 1,
        0, {{1, 0, 24, 2}}, 8 + 8 + 10 + 8},
    // Damaged values: a failure leaves no rows and the file at its end (the value's end is unknown).
    EncapsulatedCase{"item_past_end_of_file",
        cat({item_header(0), item(filler(4, 1)), item_header(4000), filler(10, 2)}), 1, -1, {}, -1},
    EncapsulatedCase{"table_past_end_of_file",
        cat({item_header(400), filler(10, 2)}), 100, -1, {}, -1},
    EncapsulatedCase{"tag_that_is_not_an_item",
        cat({item_header(0), item(filler(4, 1)), le16(0x0008), le16(0x0010), le32(2), filler(2, 3), delimiter()}), 1,
        -1, {}, -1},
    EncapsulatedCase{"item_delimitation_inside_pixel_data",
        cat({item_header(0), le16(0xFFFE), le16(0xE00D), le32(0), delimiter()}), 1, -1, {}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// The file ends exactly where the next item header would begin, after 8 + 12 + 10 = 30 bytes. That
// counts as the end of the value, not as damage.
TEST(PixIndexEncapsulated, MissingDelimiterAtEndOfFileKeepsTheRows)
{
    Bytes value = cat({item_header(0), item(filler(4, 1)), item(filler(2, 2))});
    Indexed got = index_value(value, TS_Encapsulated, kUndef, 1, 0);
    EXPECT_EQ(0, got.result);
    expect_rows({{1, 0, 16, 4}, {1, 1, 28, 2}}, got.rows);
    EXPECT_EQ(long(value.size()), got.end);
}

// Three bytes of an 8-byte item header remain. Unlike a file that ends between items, this is a
// failure, and the row already found for the first item must be dropped.
TEST(PixIndexEncapsulated, TruncatedItemHeaderAtEndOfFileFails)
{
    Bytes value = cat({item_header(0), item(filler(4, 1)), Bytes{0xFE, 0xFF, 0x00}});
    Indexed got = index_value(value, TS_Encapsulated, kUndef, 1, 0);
    EXPECT_EQ(-1, got.result);
    EXPECT_TRUE(got.rows.empty());
    EXPECT_EQ(long(value.size()), got.end);
}

TEST(PixIndexEncapsulated, DefinedLengthValueIsWalkedWithinItsLength)
{
    // A defined length bounds the walk: the value ends there even without a delimiter, and an
    // item that crosses the end of the value is damage.
    Bytes value = cat({item_header(0), item(filler(4, 1)), item(filler(2, 2))});
    // The header of a following element, so that a walk past the end of the value would find bytes
    // to read instead of the end of the file.
    Bytes after = cat({le16(0x0008), le16(0x0010), le32(0)});
    Indexed ok = index_value(value, TS_Encapsulated, uint32_t(value.size()), 1, 0, 8, after);
    EXPECT_EQ(0, ok.result);
    expect_rows({{1, 0, 16, 4}, {1, 1, 28, 2}}, ok.rows);
    EXPECT_EQ(long(value.size()), ok.end);

    // One byte less than the 30 the items need: the last item's data covers bytes 28 and 29 and so
    // crosses the end at 29.
    Indexed bad = index_value(value, TS_Encapsulated, uint32_t(value.size() - 1), 1, 0, 8, after);
    EXPECT_EQ(-1, bad.result);
    EXPECT_TRUE(bad.rows.empty());
    EXPECT_EQ(long(value.size() - 1), bad.end) << "a value of known length is left at its end";
}

// With no descriptor the items must still be walked, since an undefined length gives no other way
// to find the end. The position expected is 12 + 14 + 8 = 34, before the six filler bytes.
TEST(PixIndexEncapsulated, WithoutDescriptorSkipsToAfterTheDelimiter)
{
    Bytes value = cat({offset_table({0}), item(filler(6, 1)), delimiter()});
    Indexed got = index_value(value, TS_Encapsulated, kUndef, 1, 0, 8, filler(6, 9), false);
    EXPECT_EQ(0, got.result);
    EXPECT_EQ(long(value.size()), got.end);

    // The item claims 50 bytes and 6 are there, so the call fails and the file is left at its end,
    // position 22.
    Bytes cut = cat({item_header(0), item_header(50), filler(6, 1)});
    Indexed bad = index_value(cut, TS_Encapsulated, kUndef, 1, 0, 8, {}, false);
    EXPECT_EQ(-1, bad.result);
    EXPECT_EQ(long(cut.size()), bad.end);
}

TEST(PixIndexEncapsulated, WithoutDescriptorDefinedLengthSkipsExactlyTheLength)
{
    // A defined length says where the value ends, whatever its items say: the reader goes on
    // from there, with or without a descriptor to fill.
    Bytes value = cat({item_header(0), item(filler(4, 1)), delimiter(), filler(4, 5)});
    Bytes after = cat({le16(0x0008), le16(0x0010), le32(0)});
    // The delimiter ends at byte 28 of 32. Both runs must end at 32, which shows that the length
    // wins over the delimiter.
    for (bool with_descriptor : {true, false}) {
        SCOPED_TRACE(with_descriptor ? "descriptor" : "no descriptor");
        Indexed got = index_value(value, TS_Encapsulated, uint32_t(value.size()), 1, 0, 8, after, with_descriptor);
        EXPECT_EQ(0, got.result);
        EXPECT_EQ(long(value.size()), got.end);
    }
    // Without a descriptor nothing inside the value is looked at.
    Bytes opaque = filler(10, 0x61);
    // These ten bytes hold no item tag at all, so a walk through them would fail; result 0 shows
    // that they were passed over.
    Indexed got = index_value(opaque, TS_Encapsulated, uint32_t(opaque.size()), 1, 0, 8, after, false);
    EXPECT_EQ(0, got.result);
    EXPECT_EQ(long(opaque.size()), got.end);
}

TEST(PixIndexEncapsulated, RefusesMoreRowsThanTheDescriptorCounts)
{
    // TotalNumberOfFragments is 16-bit: 65536 fragments cannot be indexed.
    Bytes value = item_header(0);
    Bytes one = item(Bytes{1, 2});
    // Each item takes 10 bytes, so the value grows to about 655 thousand bytes; reserving them
    // once avoids repeated copying in the loop.
    value.reserve(value.size() + 65536 * one.size() + 8);
    for (int i = 0; i < 65536; i++)
        value.insert(value.end(), one.begin(), one.end());
    Bytes d = delimiter();
    value.insert(value.end(), d.begin(), d.end());
    Indexed got = index_value(value, TS_Encapsulated, kUndef, 1, 0);
    // A 16-bit count would wrap from 65535 to 0 at the last fragment and look like an empty value.
    // The result code is what tells the refusal from that.
    EXPECT_EQ(-1, got.result);
    EXPECT_TRUE(got.rows.empty());
}

struct NativeCase {
    const char *name;
    uint16_t frames;
    // Bytes of one decoded frame. The frame of 15 one-bit pixels is given as 2 bytes here, with no
    // rows or columns, and its rows are expected at whole bytes: 0, 2, 4.
    uint32_t framesize;
    uint16_t bits;
    uint32_t length;      // value length
    size_t filesize;      // bytes of the value present in the file
    int16_t result;
    std::vector<Row> rows;
    long end;
    friend std::ostream &operator<<(std::ostream &os, const NativeCase &c) { return os << c.name; }
};

class PixIndexNative : public ::testing::TestWithParam<NativeCase> {};

TEST_P(PixIndexNative, MakesOneRowPerFrameBackToBack)
{
    const NativeCase &c = GetParam();
    // No suffix is passed: a case that wants bytes after the value sets filesize above length, and
    // one that wants a cut file sets it below.
    Indexed got = index_value(filler(c.filesize, 3), TS_ExplicitVRLittleEndian, c.length, c.frames, c.framesize, c.bits);
    EXPECT_EQ(c.result, got.result);
    expect_rows(c.rows, got.rows);
    EXPECT_EQ(c.end, got.end);
}

// Too short a value is no failure as long as the file holds it: 3 frames of 4 bytes in 10 give
// sizes 4, 4 and 2, and 4 such frames in 8 give two rows. A length of 16 with 10 bytes present
// fails, with no rows and the file at its end.
INSTANTIATE_TEST_SUITE_P(Values, PixIndexNative, ::testing::Values(
    NativeCase{"one_8bit_frame_of_9_bytes_padded_to_10", 1, 9, 8, 10, 10, 0, {{1, 0, 0, 9}}, 10},
    NativeCase{"two_16bit_frames", 2, 8, 16, 16, 20, 0, {{1, 0, 0, 8}, {2, 0, 8, 8}}, 16},
    NativeCase{"three_1bit_frames_of_15_pixels", 3, 2, 1, 6, 6, 0, {{1, 0, 0, 2}, {2, 0, 2, 2}, {3, 0, 4, 2}}, 6},
    NativeCase{"value_shorter_than_the_frames", 3, 4, 8, 10, 10, 0, {{1, 0, 0, 4}, {2, 0, 4, 4}, {3, 0, 8, 2}}, 10},
    NativeCase{"frames_beyond_the_value_get_no_row", 4, 4, 8, 8, 12, 0, {{1, 0, 0, 4}, {2, 0, 4, 4}}, 8},
    NativeCase{"value_past_end_of_file", 1, 8, 8, 16, 10, -1, {}, 10}),
    [](const auto &info) { return std::string(info.param.name); });

// Items belong to encapsulated values, so a native one is refused; the file still moves past the
// delimiter, to byte 28, from where reading can go on.
TEST(PixIndexNative, UndefinedLengthIsRefusedAfterSkippingTheItems)
{
    Bytes value = cat({item_header(0), item(filler(4, 1)), delimiter()});
    Indexed got = index_value(value, TS_ImplicitVRLittleEndian, kUndef, 1, 4, 8, filler(4, 2));
    EXPECT_EQ(-1, got.result);
    EXPECT_TRUE(got.rows.empty());
    EXPECT_EQ(long(value.size()), got.end);
}

TEST(PixIndexNative, WithoutDescriptorSkipsTheLength)
{
    Indexed got = index_value(filler(10, 1), TS_ExplicitVRBigEndian, 10, 1, 10, 8, filler(4, 2), false);
    EXPECT_EQ(0, got.result);
    EXPECT_EQ(10, got.end);
}

TEST(PixIndexSkipPixelData, NullFileOrZeroLengthReadsNothing)
{
    TempDir dir;
    std::string path = dir.write("v.bin", filler(8, 1));
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // Starting at 2 makes a move to the beginning or by any number of bytes visible in the
    // position checked below.
    std::fseek(f, 2, SEEK_SET);
    Pds pds = make_pds(path.data(), TS_ExplicitVRLittleEndian, uid_of(TS_ExplicitVRLittleEndian), 1, 4, 8);
    S_PixelData *raw = pds.release();
    EXPECT_EQ(-1, skip_pixeldata(f, &raw, TS_ExplicitVRLittleEndian, 0));
    EXPECT_EQ(2, std::ftell(f));
    EXPECT_EQ(0, raw->TotalNumberOfFragments);
    EXPECT_EQ(-1, skip_pixeldata(nullptr, &raw, TS_ExplicitVRLittleEndian, 4));
    pds.reset(raw);
    std::fclose(f);
}

TEST(PixIndexItemTags, ReadBackWhatWasWrittenInEitherByteOrder)
{
    TempDir dir;
    std::string path = dir.file("t.bin");
    FILE *f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(0, write_itemtag(f, TS_ExplicitVRLittleEndian, 0xFFFE, 0xE000, 0x01020304));
    ASSERT_EQ(0, write_itemtag(f, TS_ExplicitVRBigEndian, 0xFFFE, 0xE0DD, 0x0A0B0C0D));
    // The bytes are read back through the path while f is still open, so they must have left the
    // stream's buffer first.
    std::fflush(f);
    EXPECT_EQ(cat({Bytes{0xFE, 0xFF, 0x00, 0xE0, 0x04, 0x03, 0x02, 0x01},
                   Bytes{0xFF, 0xFE, 0xE0, 0xDD, 0x0A, 0x0B, 0x0C, 0x0D}}),
              TempDir::read(path));
    std::rewind(f);
    T_VR_US g = 0, e = 0;
    T_VR_UL len = 0;
    // Written as explicit and read as implicit little endian: an item tag carries no VR, so only
    // the byte order counts.
    ASSERT_EQ(0, read_itemtag(f, TS_ImplicitVRLittleEndian, &g, &e, &len));
    EXPECT_EQ(0xFFFE, g);
    EXPECT_EQ(0xE000, e);
    EXPECT_EQ(0x01020304u, len);
    ASSERT_EQ(0, read_itemtag(f, TS_ExplicitVRBigEndian, &g, &e, &len));
    EXPECT_EQ(0xE0DD, e);
    EXPECT_EQ(0x0A0B0C0Du, len);
    EXPECT_EQ(-1, read_itemtag(f, TS_ExplicitVRLittleEndian, &g, &e, &len)) << "nothing left to read";
    std::fclose(f);
}

}  // namespace

namespace {

// Adds a two-byte US element of group 0028 from the host's own bytes of v. The check inside is
// fatal for this helper only and does not stop the calling test.
void add_us(S_AppData *app, DicomObject *o, uint16_t element, uint16_t v)
{
    DicomElement e{reinterpret_cast<uint8_t *>(&v), 0x0028, element, 2, EVR_US, 0};
    ASSERT_EQ(0, DO_addElement(app, o, &e));
}

TEST(PixIndexNative, OneBitFramesFollowEachOtherBitForBit)
{
    // 3 x 5 one-bit pixels: 15 bits a frame, frames packed without gaps (PS3.5 8.1.1): three frames
    // are 45 bits, 6 bytes. Frame 2 starts at bit 15 (byte 1), frame 3 at bit 30 (byte 3); each
    // row takes the bytes its bits touch.
    App app;
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    ASSERT_EQ(0, DO_openObject(&io));
    // The blank pads the number to an even length, as DICOM asks of element values.
    char frames[] = "3 ";
    DicomElement nf{reinterpret_cast<uint8_t *>(frames), 0x0028, 0x0008, 2, EVR_IS, 0};
    ASSERT_EQ(0, DO_addElement(&app.app, io.O, &nf));
    add_us(&app.app, io.O, 0x0010, 3);
    add_us(&app.app, io.O, 0x0011, 5);
    add_us(&app.app, io.O, 0x0100, 1);
    add_us(&app.app, io.O, 0x0101, 1);
    add_us(&app.app, io.O, 0x0102, 0);

    TempDir dir;
    std::string path = dir.write("v.bin", filler(6, 1));
    // The descriptor starts with one frame of size 0, so the 3 frames and the size of 2 bytes
    // checked below can only come from fill_pds.
    Pds pds = make_pds(path.data(), TS_ExplicitVRLittleEndian, uid_of(TS_ExplicitVRLittleEndian), 1, 0, 8);
    ASSERT_EQ(0, fill_pds(&app.app, io.O, pds.get()));
    EXPECT_EQ(2u, pds->Image.decodedframesize);
    EXPECT_EQ(3, pds->Image.NumberOfFrames);
    DO_closeObject(&io);

    FILE *f = std::fopen(path.c_str(), "rb");
    S_PixelData *raw = pds.release();
    EXPECT_EQ(0, skip_pixeldata(f, &raw, TS_ExplicitVRLittleEndian, 6));
    pds.reset(raw);
    std::fclose(f);
    const std::vector<S_EBOT> rows = rows_of(pds.get());
    // Frame 1 has bits 0 to 14, bytes 0 and 1; frame 2 bits 15 to 29, bytes 1 to 3; frame 3 bits
    // 30 to 44, bytes 3 to 5. Neighbours share bytes 1 and 3, so the sizes add up to 8 although
    // the value has 6 bytes. There is no prefix in this file, so offsets need no correction.
    const uint32_t offsets[] = {0, 1, 3}, sizes[] = {2, 3, 3};
    ASSERT_EQ(3u, rows.size());
    for (uint16_t i = 0; i < 3; i++) {
        EXPECT_EQ(i + 1, rows[i].FrameNumber);
        EXPECT_EQ(offsets[i], rows[i].Offset) << "frame " << i + 1;
        EXPECT_EQ(sizes[i], rows[i].Size) << "frame " << i + 1;
    }
}

}  // namespace
