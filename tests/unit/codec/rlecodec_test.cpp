// The RLE Lossless test codec (PS3.5 Annex G): byte-exact round trips, the segment header and
// PackBits layout, malformed values, and agreement with dcmtk, GDCM and pydicom.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "appdata.h"
#include "common/pds.h"
#include "common/peer.h"
#include "auxfn.h"
#include "codeckernel.h"
#include "pixwrite.h"
#include "pixindex.h"
#include "codecmap.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "nativecodec.h"

namespace fs = std::filesystem;

namespace {

using EncodeFn = int16_t (*)(const S_ImageDescriptor *, const uint8_t *, uint32_t, uint8_t **, uint32_t *);
using DecodeFn = int16_t (*)(const S_ImageDescriptor *, const uint8_t *, uint32_t, uint8_t *, uint32_t);

// Loads the codec library and looks up its two entry points. Both pointers stay null when the
// library or a symbol cannot be found, and RleCodec::SetUp turns that into a test failure. The
// destructor closes the handle, so the pointers may be called only while this object lives.
struct Rle {
    void *handle = nullptr;
    EncodeFn encode = nullptr;
    DecodeFn decode = nullptr;
    Rle()
    {
        // RTLD_NOW resolves the library's undefined functions here, so a missing dependency shows
        // as a null handle and not as a crash at the first call.
        handle = dlopen(ZARNEL_TEST_LIB_DIR "/rlecodec.so", RTLD_NOW);
        if (handle != nullptr) {
            encode = reinterpret_cast<EncodeFn>(dlsym(handle, "rle_EncodeFrame"));
            decode = reinterpret_cast<DecodeFn>(dlsym(handle, "rle_DecodeFrame"));
        }
    }
    ~Rle()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    // Encodes one frame and returns the coded bytes, or an empty vector when the encoder reports
    // an error. Callers must therefore check the size before they look into the result.
    std::vector<uint8_t> code(const S_ImageDescriptor &im, const std::vector<uint8_t> &px) const
    {
        uint8_t *out = nullptr;
        uint32_t n = 0;
        if (encode(&im, px.data(), static_cast<uint32_t>(px.size()), &out, &n) != 0)
            return {};
        // The encoder hands over a buffer that is given back with free(), so the bytes are copied
        // out before it is released.
        std::vector<uint8_t> v(out, out + n);
        std::free(out);
        return v;
    }
};

// Describes a frame whose samples use all their allocated bits. The other fields stay zero through
// the value initialisation.
S_ImageDescriptor image(uint16_t rows, uint16_t cols, uint16_t samples, uint16_t bits, uint16_t planar = 0)
{
    S_ImageDescriptor im{};
    im.SamplesPerPixel = samples;
    im.PlanarConfiguration = planar;
    im.Rows = rows;
    im.Columns = cols;
    im.BitsAllocated = bits;
    im.BitsStored = bits;
    im.HighBit = static_cast<uint16_t>(bits - 1);
    im.NumberOfFrames = 1;
    // The frame size is in bytes: 5 rows of 7 columns with 3 samples of 16 bits give 5 * 7 * 3 * 2
    // = 210. The division rounds down, so 12 bits count as one byte per sample.
    im.decodedframesize = static_cast<uint32_t>(rows) * cols * samples * (bits / 8);
    return im;
}

// Puts the value together with shifts, so the result does not depend on the byte order of the
// host. The four bytes from at must exist; the tests check for a full header of 64 bytes first.
uint32_t le32(const std::vector<uint8_t> &v, size_t at)
{
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

// Pixels with long runs, short runs and noise, so every kind of PackBits run occurs.
std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    // The output of mt19937 for a given seed is fixed by the C++ standard, so a failing case fails
    // again with the same bytes.
    std::mt19937 rnd(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        unsigned k = rnd() % 10;
        // Of ten draws, 0 to 4 repeat the previous byte, 5 and 6 give zero, and 7 to 9 give a new
        // random byte. The first byte has no predecessor, so there a draw below 5 falls through to
        // zero.
        v[i] = i > 0 && k < 5 ? v[i - 1] : k < 7 ? 0 : static_cast<uint8_t>(rnd());
    }
    return v;
}

class RleCodec : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise call
    // through a null pointer.
    void SetUp() override { ASSERT_TRUE(rle.encode != nullptr && rle.decode != nullptr) << dlerror(); }
    Rle rle;
};

// ---- Round trips ----

struct TripCase {
    const char *name;
    uint16_t rows, cols, samples, bits, planar;
    // gtest prints the parameter of a failing test with this operator; without it the message
    // would show the raw bytes of the struct.
    friend std::ostream &operator<<(std::ostream &os, const TripCase &c) { return os << c.name; }
};

class RleCodecRoundTrip : public RleCodec, public ::testing::WithParamInterface<TripCase> {};

TEST_P(RleCodecRoundTrip, DecodesToTheSameBytesWithAValidHeader)
{
    const TripCase &c = GetParam();
    S_ImageDescriptor im = image(c.rows, c.cols, c.samples, c.bits, c.planar);
    // The seed depends on the geometry, so 5 x 7 uses 5 * 131 + 7 = 662 and other shapes get other
    // data.
    std::vector<uint8_t> px = pattern(im.decodedframesize, c.rows * 131u + c.cols);
    std::vector<uint8_t> coded = rle.code(im, px);
    // Catches a failed encode too, as code() then returns an empty vector, and it has to stop the
    // test because the header reads below need these 64 bytes.
    ASSERT_GE(coded.size(), 64u);
    EXPECT_EQ(coded.size() % 2, 0u);

    // PS3.5 G.5: number of segments, then their offsets; unused offsets are zero.
    uint32_t nseg = le32(coded, 0);
    // There is one segment for each byte of each sample: 3 samples of 16 bits give 6, and the
    // largest case here, 3 samples of 32 bits, gives 12 of the 15 possible.
    EXPECT_EQ(nseg, static_cast<uint32_t>(c.samples) * (c.bits / 8));
    EXPECT_EQ(le32(coded, 4), 64u);
    for (uint32_t s = 0; s < 15; s++) {
        // Offset s lies at byte 4 + 4 * s, so the last one, s = 14, fills bytes 60 to 63 and ends
        // the header.
        uint32_t off = le32(coded, 4 + 4 * s);
        if (s >= nseg) {
            EXPECT_EQ(off, 0u) << "offset " << s;
            continue;
        }
        // A segment reaches to the offset of the next one, and the last reaches to the end of the
        // coded data. The checks below thus also require ascending offsets and segments that are
        // not empty.
        uint32_t end = s + 1 < nseg ? le32(coded, 8 + 4 * s) : static_cast<uint32_t>(coded.size());
        EXPECT_LT(off, end) << "segment " << s;
        EXPECT_EQ((end - off) % 2, 0u) << "segment " << s << " has odd length";
    }

    // The filler makes pixels that the decoder leaves unwritten differ from the source, which a
    // buffer of zeros would often hide because the pattern holds many zeros.
    std::vector<uint8_t> back(px.size(), 0xCD);
    ASSERT_EQ(rle.decode(&im, coded.data(), static_cast<uint32_t>(coded.size()), back.data(),
                         static_cast<uint32_t>(back.size())),
              0);
    EXPECT_EQ(back, px);
}

// The widths matter because rows are coded one by one: a single column leaves no run to find
// inside a row, and 301 columns exceed the 128 bytes that one PackBits run can cover.
INSTANTIATE_TEST_SUITE_P(Geometry, RleCodecRoundTrip, ::testing::Values(
    TripCase{"grey_8bit", 16, 16, 1, 8, 0},
    TripCase{"grey_8bit_odd_width", 5, 7, 1, 8, 0},
    TripCase{"grey_8bit_one_column", 9, 1, 1, 8, 0},
    TripCase{"grey_8bit_wide_rows", 3, 301, 1, 8, 0},
    TripCase{"grey_16bit", 16, 16, 1, 16, 0},
    TripCase{"grey_16bit_odd_width", 3, 5, 1, 16, 0},
    TripCase{"grey_32bit", 4, 6, 1, 32, 0},
    TripCase{"rgb_8bit", 8, 8, 3, 8, 0},
    TripCase{"rgb_8bit_odd_width_by_plane", 5, 3, 3, 8, 1},
    TripCase{"rgb_16bit", 4, 9, 3, 16, 0},
    TripCase{"rgb_32bit_by_plane", 2, 3, 3, 32, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Exact layout ----

struct LayoutCase {
    const char *name;
    S_ImageDescriptor im;
    std::vector<uint8_t> pixels;      // host byte order
    std::vector<uint32_t> offsets;    // of the segments
    std::vector<uint8_t> segments;    // everything after the header
    friend std::ostream &operator<<(std::ostream &os, const LayoutCase &c) { return os << c.name; }
};

// Copies the values as they lie in memory, so 0x0102 becomes 02 01 on a little endian host and 01
// 02 on a big endian one. The expected segments are the same on both.
std::vector<uint8_t> host16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> v(values.size() * 2);
    std::memcpy(v.data(), std::data(values), v.size());
    return v;
}

class RleCodecLayout : public RleCodec, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RleCodecLayout, SegmentsHoldPackBitsRunsInTheStandardOrder)
{
    const LayoutCase &c = GetParam();
    std::vector<uint8_t> coded = rle.code(c.im, c.pixels);
    // Must stop the test on failure, since the iterators below step 64 bytes into the data.
    ASSERT_GE(coded.size(), 64u);
    // Builds the whole expected header, so the comparison also covers the zero bytes after the
    // last offset in use. The segment count fits in byte 0 because it is at most 15.
    std::vector<uint8_t> header(64, 0);
    header[0] = static_cast<uint8_t>(c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); i++)
        for (int b = 0; b < 4; b++)
            header[4 + 4 * i + b] = static_cast<uint8_t>(c.offsets[i] >> (8 * b));
    EXPECT_EQ(std::vector<uint8_t>(coded.begin(), coded.begin() + 64), header);
    EXPECT_EQ(std::vector<uint8_t>(coded.begin() + 64, coded.end()), c.segments);
}

std::vector<uint8_t> repeat(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// A replicate run of n bytes has the control byte 257 - n, and a literal run has n - 1. In
// long_run_split 300 is 128 + 128 + 44, which gives 0x81, 0x81 and 0xD5. In msb_segment_first the
// high bytes 01 03 need one control byte and a pad byte, 4 in all, so the second segment starts at
// 64 + 4 = 68.
INSTANTIATE_TEST_SUITE_P(Bytes, RleCodecLayout, ::testing::Values(
    // A run of three becomes a replicate run (-2, byte), the single byte a literal (0, byte).
    LayoutCase{"replicate_then_literal", image(1, 4, 1, 8), {5, 5, 5, 7}, {64}, {0xFE, 5, 0x00, 7}},
    // The most significant bytes form the first segment; odd segments get a pad byte.
    LayoutCase{"msb_segment_first", image(1, 2, 1, 16), host16({0x0102, 0x0304}), {64, 68},
               {0x01, 0x01, 0x03, 0x00, 0x01, 0x02, 0x04, 0x00}},
    // Each row is coded on its own (PS3.5 G.3.1): two runs of three, not one of six.
    LayoutCase{"rows_coded_separately", image(2, 3, 1, 8), repeat(6, 9), {64}, {0xFE, 9, 0xFE, 9}},
    // Runs longer than 128 are split.
    LayoutCase{"long_run_split", image(1, 300, 1, 8), repeat(300, 4), {64}, {0x81, 4, 0x81, 4, 0xD5, 4}},
    // Three samples: the red, green and blue planes in that order.
    LayoutCase{"rgb_planes_in_order", image(1, 3, 3, 8), {1, 2, 3, 1, 2, 3, 1, 2, 3}, {64, 66, 68},
               {0xFE, 1, 0xFE, 2, 0xFE, 3}},
    LayoutCase{"rgb_by_plane_input", image(1, 3, 3, 8, 1), {1, 1, 1, 2, 2, 2, 3, 3, 3}, {64, 66, 68},
               {0xFE, 1, 0xFE, 2, 0xFE, 3}},
    // Two equal bytes stay in a literal run.
    LayoutCase{"pair_is_literal", image(1, 3, 1, 8), {6, 6, 2}, {64}, {0x02, 6, 6, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RleCodec, RefusesWhatRleCannotHold)
{
    // These 64 bytes are more than the first two descriptors ask for (frame sizes 4 and 16), so
    // those refusals come from the sample format and not from a short input.
    std::vector<uint8_t> px(64);
    uint8_t *out = nullptr;
    uint32_t n = 0;
    S_ImageDescriptor twelve = image(2, 2, 1, 12);
    EXPECT_EQ(rle.encode(&twelve, px.data(), 64, &out, &n), -1);
    // One byte plane per segment makes 16 segments, one more than the header has offsets for.
    S_ImageDescriptor sixteen_segments = image(1, 1, 4, 32);  // 4 samples x 4 bytes
    EXPECT_EQ(rle.encode(&sixteen_segments, px.data(), 64, &out, &n), -1);
    S_ImageDescriptor big = image(4, 4, 1, 8);
    EXPECT_EQ(rle.encode(&big, px.data(), 15, &out, &n), -1);  // fewer pixels than the frame
    // A refused call must not leave a buffer behind, since the caller would not know to free it.
    EXPECT_EQ(out, nullptr);
}

// ---- Malformed values ----

struct BadCase {
    const char *name;
    std::vector<uint8_t> coded;
    friend std::ostream &operator<<(std::ostream &os, const BadCase &c) { return os << c.name; }
};

// Builds a coded frame from parts that need not agree: nseg is written as given and not taken from
// the number of offsets, so a header can lie about its content. At most 15 offsets may be passed,
// because v holds only the 64 header bytes while they are written.
std::vector<uint8_t> with_header(std::vector<uint32_t> offsets, uint32_t nseg, std::vector<uint8_t> body)
{
    std::vector<uint8_t> v(64, 0);
    for (int b = 0; b < 4; b++)
        v[b] = static_cast<uint8_t>(nseg >> (8 * b));
    for (size_t i = 0; i < offsets.size(); i++)
        for (int b = 0; b < 4; b++)
            v[4 + 4 * i + b] = static_cast<uint8_t>(offsets[i] >> (8 * b));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

class RleCodecMalformed : public RleCodec, public ::testing::WithParamInterface<BadCase> {};

TEST_P(RleCodecMalformed, FailsWithoutReadingOrWritingOutOfBounds)
{
    const BadCase &c = GetParam();
    S_ImageDescriptor im = image(2, 2, 1, 8);
    std::vector<uint8_t> px(4, 0xCD);
    // A copy of exactly the given size, so that a read beyond it is caught by the sanitizers.
    auto *exact = static_cast<uint8_t *>(std::malloc(c.coded.size() > 0 ? c.coded.size() : 1));
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a
    // length of zero. The decoder still gets a valid pointer in that case, from the one byte
    // allocated above.
    if (!c.coded.empty())
        std::memcpy(exact, c.coded.data(), c.coded.size());
    // The image has 2 x 2 pixels of one byte, hence the output size of 4. An exact -1 is expected,
    // not just any error.
    EXPECT_EQ(rle.decode(&im, exact, static_cast<uint32_t>(c.coded.size()), px.data(), 4), -1);
    std::free(exact);
}

// The body 03 1 2 3 4 is a literal run of exactly the four pixels needed, so in the cases that use
// it only the header is wrong. The last three have a good header and a bad body: 0x05 asks for 6
// bytes where 3 follow, 0xFE has no byte to repeat, and 0x01 yields 2 of the 4 pixels.
INSTANTIATE_TEST_SUITE_P(Values, RleCodecMalformed, ::testing::Values(
    BadCase{"empty", {}},
    BadCase{"header_cut", std::vector<uint8_t>(63, 0)},
    BadCase{"no_segments", with_header({}, 0, {0x03, 1, 2, 3, 4})},
    BadCase{"sixteen_segments", with_header({64}, 16, {0x03, 1, 2, 3, 4})},
    BadCase{"offset_inside_header", with_header({8}, 1, {0x03, 1, 2, 3, 4})},
    BadCase{"offset_past_the_end", with_header({200}, 1, {0x03, 1, 2, 3, 4})},
    BadCase{"literal_past_the_end", with_header({64}, 1, {0x05, 1, 2, 3})},
    BadCase{"replicate_without_byte", with_header({64}, 1, {0x01, 1, 2, 0xFE})},
    BadCase{"too_few_pixels", with_header({64}, 1, {0x01, 1, 2})}),
    [](const auto &info) { return std::string(info.param.name); });

// Traced through the data: 0x80 does nothing, 0x01 copies 7 and 8, 0x80 again does nothing, and
// 0xFF (-1) repeats 9 twice. That makes the four pixels, so the final 0x00 must not be taken as
// the start of another run.
TEST_F(RleCodec, NoOperationBytesAndTrailingPadAreSkipped)
{
    S_ImageDescriptor im = image(1, 4, 1, 8);
    // -128 is a no-operation (PS3.5 G.3.2); what follows the last pixel (a pad byte) is ignored.
    std::vector<uint8_t> coded = with_header({64}, 1, {0x80, 0x01, 7, 8, 0x80, 0xFF, 9, 0x00});
    std::vector<uint8_t> px(4);
    ASSERT_EQ(rle.decode(&im, coded.data(), static_cast<uint32_t>(coded.size()), px.data(), 4), 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{7, 8, 9, 9}));
}

// ---- Peers ----

using peer::kHelper;
using peer::kPydicomFiles;
using peer::kPython;
using peer::run;
using peer::shq;
using peer::slurp;
using peer::TempDir;

// Adds to the codec what the comparisons with other tools need: a scratch directory and a way to
// read pixels that does not use our own reader. Without pydicom the tests are skipped and not
// failed.
class RlePeer : public RleCodec {
protected:
    void SetUp() override
    {
        RleCodec::SetUp();
        if (!peer::have_pydicom())
            GTEST_SKIP() << "pydicom for /usr/bin/python3 is not installed";
    }
    void need(const char *tool)
    {
        if (!peer::have_tool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    // The native pixel bytes of a file and its Planar Configuration, through pydicom.
    bool pixels(const fs::path &file, std::vector<uint8_t> &px, uint16_t &planar)
    {
        std::string out;
        // The raw file is named after its source, so files of different names can be read in one
        // test without overwriting each other's bytes.
        fs::path raw = dir.path / (file.filename().string() + ".raw");
        if (!run(std::string(kPython) + " " + shq(kHelper) + " pixels " + shq(file) + " " + shq(raw), &out))
            return false;
        px = slurp(raw);
        // The helper prints the Planar Configuration on its standard output while the pixels go to
        // the raw file. atoi stops at the line end, and gives 0 for text without a number.
        planar = static_cast<uint16_t>(std::atoi(out.c_str()));
        return true;
    }
    // gtest builds a new fixture object for every test, so each test works with a TempDir of its
    // own.
    TempDir dir;
};

class RleCodecPeerDecode : public RlePeer, public ::testing::WithParamInterface<const char *> {};

// Every frame of an RLE file coded elsewhere decodes to what dcmdrle makes of it.
TEST_P(RleCodecPeerDecode, FramesEqualDcmdrleOutput)
{
    need("dcmdrle");
    fs::path src = fs::path(kPydicomFiles) / GetParam();
    if (!fs::exists(src))
        GTEST_SKIP() << src << " is not installed";
    ASSERT_TRUE(run(std::string(kPython) + " " + shq(kHelper) + " frames " + shq(src) + " " + shq(dir.path)));
    // The helper's frames command leaves the geometry as six integers in info.txt and the coded
    // frames as frame1.rle, frame2.rle and so on beside it.
    std::ifstream info(dir.path / "info.txt");
    int rows = 0, cols = 0, samples = 0, bits = 0, planar = 0, frames = 0;
    ASSERT_TRUE(info >> rows >> cols >> samples >> bits >> planar >> frames);

    fs::path native = dir.path / "dcmdrle.dcm";
    ASSERT_TRUE(run("dcmdrle +te " + shq(src) + " " + shq(native)));
    std::vector<uint8_t> expected;
    uint16_t outPlanar = 0;
    ASSERT_TRUE(pixels(native, expected, outPlanar));

    // Uses the planar configuration of the file dcmdrle wrote, not the one of the RLE source,
    // because our decoder must lay out the samples like the data it is compared with.
    S_ImageDescriptor im = image(static_cast<uint16_t>(rows), static_cast<uint16_t>(cols),
                                 static_cast<uint16_t>(samples), static_cast<uint16_t>(bits), outPlanar);
    // The native value may be longer than the frames, as DICOM pads an odd length to an even one.
    // It must not be shorter, or the comparison below would run past its end.
    ASSERT_GE(expected.size(), static_cast<size_t>(frames) * im.decodedframesize);
    for (int n = 1; n <= frames; n++) {
        std::vector<uint8_t> coded = slurp(dir.path / ("frame" + std::to_string(n) + ".rle"));
        std::vector<uint8_t> px(im.decodedframesize);
        ASSERT_EQ(rle.decode(&im, coded.data(), static_cast<uint32_t>(coded.size()), px.data(),
                             static_cast<uint32_t>(px.size())),
                  0)
            << "frame " << n;
        // Frames are counted from 1 in the file names, so frame n starts at (n - 1) times the
        // frame size.
        auto from = expected.begin() + static_cast<std::ptrdiff_t>((n - 1) * im.decodedframesize);
        EXPECT_TRUE(std::equal(px.begin(), px.end(), from)) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RleCodecPeerDecode,
    ::testing::Values("rtdose_rle.dcm", "MR_small_RLE.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit_2frame.dcm",
                      "SC_rgb_rle_32bit_2frame.dcm"),
    [](const auto &info) {
        // gtest accepts only letters, digits and underscores in a parameter name, so
        // MR_small_RLE.dcm becomes MR_small_RLE_dcm.
        std::string n = info.param;
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// ---- What we code, peers decode ----

struct CodeCase {
    const char *name;
    const char *file;   // a pydicom test file, or null: a synthetic object of the geometry below
    // For a pydicom file these numbers must match its real geometry, because the descriptor given
    // to the encoder is built from them and not read from the file.
    int rows, cols, samples, bits, frames, planar;
    friend std::ostream &operator<<(std::ostream &os, const CodeCase &c) { return os << c.name; }
};

class RleCodecPeerCode : public RlePeer, public ::testing::WithParamInterface<CodeCase> {};

// Takes the native pixels out of the source, encodes each frame with our codec, and lets the
// helper wrap the results into a DICOM file based on the source. Each available peer then turns
// that file back into native pixels, which must equal the original ones.
TEST_P(RleCodecPeerCode, DcmdrleAndGdcmconvRestoreTheOriginal)
{
    const CodeCase &c = GetParam();
    fs::path src;
    if (c.file != nullptr) {
        src = fs::path(kPydicomFiles) / c.file;
        if (!fs::exists(src))
            GTEST_SKIP() << src << " is not installed";
    } else {
        src = dir.path / "synth.dcm";
        std::ostringstream cmd;
        cmd << kPython << " " << shq(kHelper) << " synth " << shq(src) << " " << c.rows << " " << c.cols << " "
            << c.samples << " " << c.bits << " " << c.frames << " " << c.planar;
        ASSERT_TRUE(run(cmd.str()));
    }
    std::vector<uint8_t> original;
    uint16_t planar = 0;
    ASSERT_TRUE(pixels(src, original, planar));
    S_ImageDescriptor im = image(static_cast<uint16_t>(c.rows), static_cast<uint16_t>(c.cols),
                                 static_cast<uint16_t>(c.samples), static_cast<uint16_t>(c.bits), planar);
    ASSERT_GE(original.size(), static_cast<size_t>(c.frames) * im.decodedframesize);

    std::string frameFiles;
    for (int n = 0; n < c.frames; n++) {
        // Here n counts from 0, unlike in the decode test, so no 1 is subtracted. Only the file
        // names count from 1.
        auto from = original.begin() + static_cast<std::ptrdiff_t>(n * im.decodedframesize);
        std::vector<uint8_t> coded = rle.code(im, std::vector<uint8_t>(from, from + im.decodedframesize));
        ASSERT_FALSE(coded.empty());
        fs::path f = dir.path / ("ours" + std::to_string(n + 1) + ".rle");
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char *>(coded.data()),
                                                 static_cast<std::streamsize>(coded.size()));
        // The names are collected in frame order, which is the order the helper receives them in.
        frameFiles += " " + shq(f);
    }
    fs::path ours = dir.path / "ours.dcm";
    ASSERT_TRUE(run(std::string(kPython) + " " + shq(kHelper) + " wrap " + shq(src) + " " + shq(ours) +
                    frameFiles));

    // gdcm 3.0.21 decodes pydicom's own SC_rgb_rle_16bit.dcm otherwise than dcmdrle does (it orders
    // the byte segments of multi-byte colour samples its own way), so it judges only the others.
    bool gdcmJudges = c.samples == 1 || c.bits == 8;
    // Both commands are prepared in advance, and the loop leaves out a peer that is not installed
    // or may not judge this case. The output names by_<tool>.dcm must match the name the loop puts
    // together for reading.
    struct Peer {
        const char *tool;
        bool judges;
        std::string cmd;
    } peers[] = {{"dcmdrle", true, "dcmdrle +te " + shq(ours) + " " + shq(dir.path / "by_dcmdrle.dcm")},
                 {"gdcmconv", gdcmJudges, "gdcmconv --raw " + shq(ours) + " " + shq(dir.path / "by_gdcmconv.dcm")}};
    int ran = 0;
    for (const Peer &p : peers) {
        if (!p.judges || !peer::have_tool(p.tool))
            continue;
        ran++;
        ASSERT_TRUE(run(p.cmd)) << p.tool;
        std::vector<uint8_t> back;
        uint16_t backPlanar = 0;
        ASSERT_TRUE(pixels(dir.path / (std::string("by_") + p.tool + ".dcm"), back, backPlanar)) << p.tool;
        EXPECT_EQ(backPlanar, planar) << p.tool;
        // Cuts off what a peer may have added beyond the original, such as a pad byte. When back
        // is shorter it stays so, and the size check in the next statement then fails it; without
        // that check an empty result would count as equal.
        back.resize(std::min(back.size(), original.size()));
        EXPECT_TRUE(back == std::vector<uint8_t>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(back.size())) &&
                    back.size() >= static_cast<size_t>(c.frames) * im.decodedframesize)
            << p.tool << " decoded other pixels";
    }
    // With no peer run nothing has been compared, so the test reports a skip and not a pass.
    if (ran == 0)
        GTEST_SKIP() << "neither dcmdrle nor gdcmconv is installed";
}

// Odd sizes with two frames are deliberate: 5 x 7 pixels of one byte give frames of 35 bytes, so
// the second frame starts at an odd offset. Only dcmdrle judges rgb_16bit, by the rule in the
// test.
INSTANTIATE_TEST_SUITE_P(Objects, RleCodecPeerCode, ::testing::Values(
    CodeCase{"ct_16bit_signed", "CT_small.dcm", 128, 128, 1, 16, 1, 0},
    CodeCase{"rtdose_32bit_15_frames", "rtdose.dcm", 10, 10, 1, 32, 15, 0},
    CodeCase{"grey_8bit_odd_width", nullptr, 5, 7, 1, 8, 2, 0},
    CodeCase{"grey_16bit_odd_width", nullptr, 9, 3, 1, 16, 1, 0},
    CodeCase{"rgb_8bit_odd_width", nullptr, 4, 5, 3, 8, 2, 0},
    CodeCase{"rgb_16bit", nullptr, 6, 6, 3, 16, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Through the codec kernel, loaded as a codec library ----

constexpr const char *kRleUID = "1.2.840.10008.1.2.5";

// unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no check here.
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct PdsFree {
    void operator()(S_PixelData *p) const { std::free(p); }
};
using Pds = std::unique_ptr<S_PixelData, PdsFree>;

// A descriptor of image for the data in datafile (no rows yet).
Pds descriptor(const S_ImageDescriptor &im, const char *datafile, E_TransferSyntax ts, const char *uid)
{
    return Pds(pdstest::new_descriptor(im, datafile, ts, uid));
}

// Indexes the encapsulated Pixel Data value whose element header (explicit VR little endian,
// undefined length) is the first such byte sequence of the file.
bool index_encapsulated(const std::string &file, Pds &pds)
{
    std::vector<uint8_t> bytes = slurp(file);
    // rtdose_rle.dcm gives its encapsulated value the VR OW: accept either.
    auto at = bytes.end();
    for (const char *vr : {"OB", "OW"}) {
        // The twelve bytes are the tag (7FE0,0010) in little endian, the two letters of the VR,
        // two reserved zero bytes and the undefined length FFFFFFFF.
        const uint8_t head[] = {0xE0, 0x7F, 0x10, 0x00, static_cast<uint8_t>(vr[0]), static_cast<uint8_t>(vr[1]),
                                0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        // search returns the end when nothing is found, so min keeps the earlier of the two hits
        // and stays at the end if neither VR occurs.
        at = std::min(at, std::search(bytes.begin(), bytes.end(), std::begin(head), std::end(head)));
    }
    if (at == bytes.end())
        return false;
    File f(std::fopen(file.c_str(), "rb"));
    // Moves past the 12 header bytes, so that indexing begins at the first item of the
    // encapsulated value.
    if (!f || std::fseek(f.get(), static_cast<long>(at - bytes.begin()) + 12, SEEK_SET) != 0)
        return false;
    // skip_pixeldata takes the address of the pointer and may change it, so ownership is given up
    // for the call. The pointer is taken back before the result is looked at, so pds owns the
    // descriptor on failure too.
    S_PixelData *p = pds.release();
    int16_t r = skip_pixeldata(f.get(), &p, TS_Encapsulated, 0xFFFFFFFFu);
    pds.reset(p);
    return r == 0;
}

// Drives the codec through the kernel's own calls and not through the function pointers of Rle.
// The library is registered under the RLE transfer syntax UID, and getFrame and write_pixeldata
// then have to find it there.
class RleCodecKernel : public RlePeer {
protected:
    void SetUp() override
    {
        // Calls the SetUp of RleCodec and passes over that of RlePeer, so tests in this fixture
        // that need no pydicom still run without it. Those that do need it check for themselves.
        RleCodec::SetUp();
        ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
        ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
        // The codec library comes in the way the programs load it: named by a codec map.
        CodecMap map;
        initCodecMap(&map);
        ASSERT_EQ(addCodecToCodecMap(&map, kRleUID, "rle", ZARNEL_TEST_LIB_DIR "/rlecodec.so", "RLE"), 0);
        const char *names[] = {"rle"};
        int r = init_DynamicCodecLibraries(&app, &map, names, nullptr, 1, nullptr);
        // The map is freed before the result is checked, because a failing ASSERT_EQ leaves the
        // function at once. The registered codec is used after this point, so it must not depend
        // on the map.
        freeCodecMap(&map);
        ASSERT_EQ(r, 0);
        ASSERT_NE(get_codec(&app.codecreg, kRleUID, 0), nullptr);
        init_IOObject(&io);  // pixel syntax 1.2.840.10008.1.2: the native coder serves getFrame
    }
    // gtest calls TearDown even when SetUp failed, which is one reason why app starts out zeroed.
    void TearDown() override { done_AppData(&app); }
    S_AppData app{};
    DicomIOObject io{};
};

TEST_F(RleCodecKernel, DecoderGivesTheFramesOfRtdoseRleThatDcmdrleGives)
{
    if (!peer::have_pydicom())
        GTEST_SKIP() << "pydicom for /usr/bin/python3 is not installed";
    need("dcmdrle");
    std::string src = kPydicomFiles + "/rtdose_rle.dcm";
    if (!fs::exists(src))
        GTEST_SKIP() << src << " is not installed";
    S_ImageDescriptor im = image(10, 10, 1, 32);
    im.NumberOfFrames = 15;
    Pds pds = descriptor(im, src.c_str(), TS_Encapsulated, kRleUID);
    ASSERT_TRUE(index_encapsulated(src, pds));
    // One fragment per frame is expected, which lets the loop below ask for the frames 1 to 15 one
    // after the other.
    ASSERT_EQ(pds->TotalNumberOfFragments, 15);

    fs::path native = dir.path / "dcmdrle.dcm";
    ASSERT_TRUE(run("dcmdrle +te " + shq(src) + " " + shq(native)));
    std::vector<uint8_t> expected;
    uint16_t planar = 0;
    ASSERT_TRUE(pixels(native, expected, planar));
    ASSERT_EQ(expected.size(), 15u * im.decodedframesize);

    for (int n = 1; n <= 15; n++) {
        // getFrame delivers the frame in a buffer that the caller has to free, and it counts
        // frames from 1. A frame here has 10 * 10 * 4 = 400 bytes.
        void *px = nullptr;
        ASSERT_EQ(getFrame(&app, &io, pds.get(), n, &px), 0) << "frame " << n;
        auto from = expected.begin() + static_cast<std::ptrdiff_t>((n - 1) * im.decodedframesize);
        EXPECT_TRUE(std::equal(from, from + im.decodedframesize, static_cast<uint8_t *>(px))) << "frame " << n;
        std::free(px);
    }
}

// Writes native frames through the kernel's coder into a file, indexes that file again and decodes
// it through the kernel. No other tool takes part, so this runs on machines without the peers.
TEST_F(RleCodecKernel, CoderOutputDecodesToTheSourceFrames)
{
    // Three frames of 16-bit samples, odd width, in a native source file.
    S_ImageDescriptor im = image(5, 7, 1, 16);
    im.NumberOfFrames = 3;
    // 5 x 7 samples of two bytes make 70 bytes per frame and 210 in the source file.
    std::vector<uint8_t> frames = pattern(3u * im.decodedframesize, 77);
    fs::path raw = dir.path / "source.raw";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char *>(frames.data()),
                                               static_cast<std::streamsize>(frames.size()));
    std::string rawName = raw.string();
    // Little endian on disk; the kernel hands host-order samples to the coder.
    Pds src = descriptor(im, rawName.c_str(), TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1");
    // As in index_encapsulated, the pointer is released for a call that may change it and handed
    // back afterwards.
    S_PixelData *p = src.release();
    ASSERT_EQ(pdstest::index_native(&p, static_cast<uint32_t>(frames.size())), 0);
    src.reset(p);
    ASSERT_EQ(src->TotalNumberOfFragments, 3);

    std::string outName = (dir.path / "rle.bin").string();
    DicomIOObject out{};
    init_IOObject(&out);
    // The pixel syntax UID picks the codec, while the object syntax below makes the writer produce
    // an encapsulated value.
    std::strcpy(out.PixelTransferSyntax, kRleUID);
    out.ObjectTransferSyntax = TS_Encapsulated;
    out.fileout = std::fopen(outName.c_str(), "wb");
    ASSERT_NE(out.fileout, nullptr);
    int16_t w = write_pixeldata(&app, &out, src.get());
    // The file is closed before the result is checked, so it is closed on failure too, and its
    // buffered bytes are on disk before it is indexed.
    std::fclose(out.fileout);
    ASSERT_EQ(w, 0);

    Pds coded = descriptor(im, outName.c_str(), TS_Encapsulated, kRleUID);
    // The output holds Pixel Data without a whole DICOM file around it. That is enough here,
    // because the search looks for the element header and does not parse what precedes it.
    ASSERT_TRUE(index_encapsulated(outName, coded));
    ASSERT_EQ(coded->TotalNumberOfFragments, 3);  // one fragment per frame
    std::vector<uint8_t> file = slurp(outName);
    for (int n = 1; n <= 3; n++) {
        const S_EBOT &row = coded->EBOT[n - 1];
        EXPECT_EQ(row.FrameNumber, n);
        EXPECT_EQ(row.Size % 2, 0u);
        ASSERT_GE(row.Size, 64u);
        // The segment count is stored in little endian, so its low byte comes first. The size
        // check above makes sure that the row is long enough to hold a header.
        EXPECT_EQ(file[row.Offset], 2);  // two segments: high and low bytes
        void *px = nullptr;
        ASSERT_EQ(getFrame(&app, &io, coded.get(), n, &px), 0) << "frame " << n;
        auto from = frames.begin() + static_cast<std::ptrdiff_t>((n - 1) * im.decodedframesize);
        // The source bytes are little endian as on disk, but getFrame returns samples in host
        // order. On a big endian host the expected bytes are therefore swapped in pairs before the
        // comparison.
        std::vector<uint8_t> want(from, from + im.decodedframesize);
        if (bigendian())
            for (size_t i = 0; i + 1 < want.size(); i += 2)
                std::swap(want[i], want[i + 1]);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), static_cast<uint8_t *>(px))) << "frame " << n;
        std::free(px);
    }
}

// ---- Whole files: our reader and writer with the RLE library, against dcmdrle and gdcmconv ----

struct FileCase {
    const char *name;
    const char *file;           // a pydicom test file, or null: a synthetic object of this geometry
    // The geometry shapes the synthetic object, and samples and bits decide whether gdcmconv takes
    // part. The numbers given for a pydicom file are not checked against it.
    int rows, cols, samples, bits, frames;
    bool toRle;                 // true: we code the native file; false: we decode the RLE file
    friend std::ostream &operator<<(std::ostream &os, const FileCase &c) { return os << c.name; }
};

// Adds the tag definitions that reading and writing whole files need, taken from the source tree
// through ZARNEL_DEF_PATH. The variable belongs to the whole process, so it has to be put back for
// the tests that follow.
class RleCodecFiles : public RleCodecKernel, public ::testing::WithParamInterface<FileCase> {
protected:
    void SetUp() override
    {
        RleCodecKernel::SetUp();
        if (!peer::have_pydicom())
            GTEST_SKIP() << "pydicom for /usr/bin/python3 is not installed";
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char *old = std::getenv("ZARNEL_DEF_PATH"))
            oldDefPath = old;
        setenv("ZARNEL_DEF_PATH", ZARNEL_SOURCE_DIR "/defs", 1);
        ASSERT_EQ(InitTagDef(&app, 1), 0);
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: the tag definitions go first, as DoneTagDef still needs
        // app, and the base class then releases app itself.
        DoneTagDef(&app);
        if (oldDefPath.empty())
            unsetenv("ZARNEL_DEF_PATH");
        else
            setenv("ZARNEL_DEF_PATH", oldDefPath.c_str(), 1);
        RleCodecKernel::TearDown();
    }
    std::string oldDefPath;
    // Reads src with our reader and writes it to out with the given data set and pixel syntax.
    bool copy(const std::string &src, const std::string &out, E_TransferSyntax ts, const char *pixelUID)
    {
        DicomIOObject obj{};
        init_IOObject(&obj);
        obj.MetaHeaderTransferSyntax = TS_Default;
        obj.ObjectTransferSyntax = TS_Default;
        bool ok = DO_importObjectFromFile(&app, src.c_str(), &obj) == 0;
        if (ok) {
            // The same two fields serve the import and the export, so they may be switched to the
            // output syntax only after the file has been read.
            obj.MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
            obj.ObjectTransferSyntax = ts;
            // With a null pixelUID the pixel syntax in obj is left alone, which the decoding cases
            // use to get native pixels.
            if (pixelUID != nullptr)
                std::strcpy(obj.PixelTransferSyntax, pixelUID);
            ok = DO_copyObjectToFile(&app, &obj, out.c_str()) == 0;
        }
        // Closes the object on both paths, also after a failed import or export, so ok is only
        // returned and never acted on before this.
        DO_closeObject(&obj);
        return ok;
    }
};

// Each case goes one way. Coding cases write an RLE file with our writer and have the peers decode
// it; decoding cases read an RLE file with our reader and compare with what dcmdrle makes of the
// same file. pydicom reads the pixels in both.
TEST_P(RleCodecFiles, PixelsAgreeWithThePeers)
{
    const FileCase &c = GetParam();
    need("dcmdrle");
    std::string src;
    if (c.file != nullptr) {
        src = kPydicomFiles + "/" + c.file;
        if (!fs::exists(src))
            GTEST_SKIP() << src << " is not installed";
    } else {
        src = (dir.path / "synth.dcm").string();
        std::ostringstream cmd;
        cmd << kPython << " " << shq(kHelper) << " synth " << shq(src) << " " << c.rows << " " << c.cols << " "
            << c.samples << " " << c.bits << " " << c.frames << " 0";
        ASSERT_TRUE(run(cmd.str()));
    }
    std::string ours = (dir.path / "ours.dcm").string();
    std::vector<uint8_t> want, got;
    uint16_t planar = 0;
    if (c.toRle) {
        ASSERT_TRUE(copy(src, ours, TS_Encapsulated, kRleUID));
        // The reference is the native source itself as pydicom sees it, so a mistake made equally
        // by our coder and our decoder cannot go unnoticed.
        ASSERT_TRUE(pixels(src, want, planar));
        // gdcm 3.0.21 orders multi-byte colour samples its own way (see RlePeerCode).
        bool gdcmJudges = c.samples == 1 || c.bits == 8;
        for (const char *tool : {"dcmdrle", "gdcmconv"}) {
            if ((std::string(tool) == "gdcmconv" && !gdcmJudges) || !peer::have_tool(tool))
                continue;
            std::string back = (dir.path / (std::string("by_") + tool + ".dcm")).string();
            std::string cmd = std::string(tool) == "dcmdrle" ? "dcmdrle +te " + shq(ours) + " " + shq(back)
                                                             : "gdcmconv --raw " + shq(ours) + " " + shq(back);
            ASSERT_TRUE(run(cmd)) << tool << " cannot decode our file";
            uint16_t backPlanar = 0;
            ASSERT_TRUE(pixels(back, got, backPlanar)) << tool;
            EXPECT_EQ(got, want) << tool << " decodes other pixels from our file";
        }
    } else {
        ASSERT_TRUE(copy(src, ours, TS_ExplicitVRLittleEndian, nullptr));
        std::string byDcmdrle = (dir.path / "dcmdrle.dcm").string();
        ASSERT_TRUE(run("dcmdrle +te " + shq(src) + " " + shq(byDcmdrle)));
        // pydicom only reads a file that dcmdrle has already decoded, so the reference does not
        // rest on an RLE decoder of its own.
        ASSERT_TRUE(pixels(byDcmdrle, want, planar));
        uint16_t ourPlanar = 0;
        ASSERT_TRUE(pixels(ours, got, ourPlanar));
        // Checked along with the bytes, because the same colour image laid out by plane and by
        // pixel gives different byte sequences; a mismatch here explains one in the pixels.
        EXPECT_EQ(ourPlanar, planar);
        EXPECT_EQ(got, want) << "we decode other pixels than dcmdrle";
    }
}

// The last value of a case sets the direction and agrees with the prefix code or decode of its
// name. The synthetic colour case has 3 * 5 * 3 = 45 bytes per frame, so its frames have an odd
// length.
INSTANTIATE_TEST_SUITE_P(Files, RleCodecFiles, ::testing::Values(
    FileCase{"code_ct_16bit_signed", "CT_small.dcm", 128, 128, 1, 16, 1, true},
    FileCase{"code_rtdose_32bit_15_frames", "rtdose.dcm", 10, 10, 1, 32, 15, true},
    FileCase{"code_grey_8bit_odd_width", nullptr, 5, 7, 1, 8, 2, true},
    FileCase{"code_rgb_8bit_odd_width", nullptr, 3, 5, 3, 8, 2, true},
    FileCase{"code_rgb_16bit", nullptr, 4, 4, 3, 16, 1, true},
    FileCase{"decode_rtdose_rle", "rtdose_rle.dcm", 10, 10, 1, 32, 15, false},
    FileCase{"decode_mr_small_rle", "MR_small_RLE.dcm", 64, 64, 1, 16, 1, false},
    FileCase{"decode_rgb_16bit_2_frames", "SC_rgb_rle_16bit_2frame.dcm", 100, 100, 3, 16, 2, false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
