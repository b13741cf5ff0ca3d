// PNG codec: lossless round trips through the kernel, what peers read from our streams, damaged and
// mismatching streams, geometries the coder refuses, and the option string.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "appdata.h"
#include "codeckernel-internal.h"
#include "codeckernel.h"
#include "pixwrite.h"
#include "pixindex.h"
#include "codec.h"
#include "dicomobj.h"
#include "nativecodec.h"
#include "pngcodec.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const char *const NATIVE_LE = "1.2.840.10008.1.2.1";

struct Geometry {
    uint16_t rows, cols, spp, allocated, stored, frames;
};

S_ImageDescriptor descriptor(const Geometry &g)
{
    S_ImageDescriptor d{};
    d.SamplesPerPixel = g.spp;
    std::strcpy(d.PhotometricInterpretation, g.spp == 3 ? "RGB" : "MONOCHROME2");
    d.Rows = g.rows;
    d.Columns = g.cols;
    d.BitsAllocated = g.allocated;
    d.BitsStored = g.stored;
    d.HighBit = g.stored ? g.stored - 1 : 0;
    d.NumberOfFrames = g.frames;
    d.decodedframesize = uint32_t(g.rows) * g.cols * g.spp * (g.allocated / 8);
    return d;
}

// Frame n of a geometry: samples that use every stored bit, vary between neighbours (so that the
// filters have work) and between frames. Host byte order, as the kernel hands frames to coders.
Bytes make_frame(const Geometry &g, int n)
{
    size_t samples = size_t(g.rows) * g.cols * g.spp;
    uint32_t mask = g.stored >= 32 ? 0xFFFFFFFFu : (1u << g.stored) - 1;
    Bytes out(samples * (g.allocated / 8));
    uint32_t x = 0x9E3779B9u * uint32_t(n + 1);
    for (size_t i = 0; i < samples; i++) {
        x = x * 1103515245u + 12345u;
        uint32_t v = (i % 5 == 0) ? uint32_t(i * 7 + n) : (x >> 8);
        v &= mask;
        if (g.allocated == 16) {
            uint16_t s = uint16_t(v);
            std::memcpy(&out[i * 2], &s, 2);
        } else {
            out[i] = uint8_t(v);
        }
    }
    return out;
}

struct PdsFree {
    void operator()(S_PixelData *p) const { std::free(p); }
};
using PdsPtr = std::unique_ptr<S_PixelData, PdsFree>;

struct Row {
    uint16_t frame, fragment;
    uint32_t offset, size;
};

PdsPtr make_pds(const S_ImageDescriptor &img, const char *file, E_TransferSyntax ts, const char *uid,
                const std::vector<Row> &rows)
{
    size_t n = rows.empty() ? 1 : rows.size();
    size_t size = sizeof(S_PixelData) + n * sizeof(S_EBOT);
    auto *p = static_cast<S_PixelData *>(std::calloc(1, size));
    p->allocsize = uint32_t(size);
    p->Image = img;
    p->datafilename = const_cast<char *>(file);
    p->TransferSyntax = ts;
    std::strcpy(p->PixelTransferSyntax, uid);
    p->TotalNumberOfFragments = uint16_t(rows.size());
    for (size_t i = 0; i < rows.size(); i++)
        p->EBOT[i] = S_EBOT{rows[i].frame, rows[i].fragment, rows[i].offset, rows[i].size};
    // A native value from the start of the file up to the end of its last row; encapsulated ones
    // have undefined length.
    p->datalength = ts == TS_Encapsulated ? 0xFFFFFFFFu : 0;
    for (const Row &r : rows)
        if (ts != TS_Encapsulated)
            p->datalength = std::max(p->datalength, r.offset + r.size);
    return PdsPtr(p);
}

void write_file(const fs::path &p, const Bytes &b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One coded frame as the coder handed it over: its fragments in order of arrival.
struct CodedFrame {
    uint16_t number = 0;
    std::vector<uint16_t> fragmentnumbers;
    Bytes stream;   // the fragments joined
};

// The application record with the built-in native and PNG libraries, and a scratch directory.
class PngCodec : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(init_AppData(&app, "pngcodec_test", "1", nullptr), 0);
        ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
        ASSERT_EQ(png_LibraryInit(&app, nullptr), 0);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        dir = fs::temp_directory_path() / ("zarnel_png_" + std::to_string(::getpid()) + "_" + name);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        done_AppData(&app);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    S_pngLibraryPrivate *settings()
    {
        S_CodecLibrary *lib = get_codeclib(&app.codeclibreg, "png");
        return lib ? static_cast<S_pngLibraryPrivate *>(lib->priv) : nullptr;
    }

    // Codes the frames with png_Coder, the source being a native little-endian value written to a
    // file (so the frames reach the coder in host order on a little-endian host). Returns the
    // coder's result; the coded frames go to *out.
    // When the coder fails, *why gets the kernel's record of it, as the Pixel Data writer reports it.
    int16_t code(const Geometry &g, const std::vector<Bytes> &frames, std::vector<CodedFrame> *out,
                 const S_ImageDescriptor *override_image = nullptr, std::string *why = nullptr)
    {
        S_ImageDescriptor img = override_image ? *override_image : descriptor(g);
        Bytes raw;
        std::vector<Row> rows;
        for (size_t i = 0; i < frames.size(); i++) {
            rows.push_back({uint16_t(i + 1), 0, uint32_t(raw.size()), uint32_t(frames[i].size())});
            raw.insert(raw.end(), frames[i].begin(), frames[i].end());
        }
        fs::path src = dir / "source.raw";
        write_file(src, raw);
        std::string name = src.string();
        // The kernel serves frames of the geometry; the coder is given the image to code, which a
        // test may make one that the kernel itself would refuse, to reach the coder's own checks.
        PdsPtr pds = make_pds(descriptor(g), name.c_str(), TS_ExplicitVRLittleEndian, NATIVE_LE, rows);
        DicomIOObject obj{};
        std::strcpy(obj.PixelTransferSyntax, PNG_CODEC_TRANSFER_SYNTAX);
        obj.ObjectTransferSyntax = TS_Encapsulated;
        S_KernelPrivate *kp = nullptr;
        if (init_kernelprivate(&kp, &app, &obj, pds.get()) != 0) {
            ADD_FAILURE() << "no kernel";
            return -99;
        }
        EXPECT_EQ(native_DecoderInit(kp, &pds->Image), 0);
        int16_t r = png_CoderInit(kp, &img);
        EXPECT_EQ(r, 0);
        if (r == 0)
            r = png_Coder(kp);
        if (r != 0 && why) {
            zk_kernel_fail(kp, "coder failed");
            *why = zk_kernel_cause(kp);
        }
        png_CoderDone(kp);
        EXPECT_EQ(GetCoderPrivate(kp), nullptr);
        native_DecoderDone(kp);
        out->clear();
        for (uint32_t f = 1; f <= kp->frameset->NumberOfFrames; f++) {
            const S_CodedFrame *cf = kp->frameset->frames[f];
            CodedFrame c;
            c.number = cf->FrameNumber;
            for (uint32_t k = 0; k < cf->NumberOfFragments; k++) {
                const S_CodedFragment *fr = cf->fragments[k];
                EXPECT_EQ(fr->FrameNumber, cf->FrameNumber);
                c.fragmentnumbers.push_back(fr->FragmentNumber);
                c.stream.insert(c.stream.end(), fr->data + fr->skip, fr->data + fr->skip + fr->datasize);
            }
            out->push_back(std::move(c));
        }
        done_kernelprivate(&kp);
        return r;
    }

    // Decodes frame number n of the streams (each frame cut into pieces of `piece` bytes, rows
    // listed in reverse so the kernel has to order them) with png_Decoder against img. Returns
    // GetDecodedFrame's result (the kernel's record of the decoder's result); *pixels gets the frame.
    int16_t decode(const S_ImageDescriptor &img, const std::vector<Bytes> &streams, int n, Bytes *pixels,
                   size_t piece = 0)
    {
        Bytes file;
        std::vector<Row> rows;
        for (size_t i = 0; i < streams.size(); i++) {
            size_t step = piece ? piece : std::max<size_t>(streams[i].size(), 1);
            uint16_t k = 0;
            for (size_t at = 0; at < streams[i].size(); at += step, k++) {
                size_t len = std::min(step, streams[i].size() - at);
                rows.push_back({uint16_t(i + 1), k, uint32_t(file.size()), uint32_t(len)});
                file.insert(file.end(), streams[i].begin() + long(at), streams[i].begin() + long(at + len));
            }
        }
        std::reverse(rows.begin(), rows.end());
        fs::path src = dir / "coded.bin";
        write_file(src, file);
        std::string name = src.string();
        PdsPtr pds = make_pds(img, name.c_str(), TS_Encapsulated, PNG_CODEC_TRANSFER_SYNTAX, rows);
        DicomIOObject obj{};
        std::strcpy(obj.PixelTransferSyntax, NATIVE_LE);
        S_KernelPrivate *kp = nullptr;
        if (init_kernelprivate(&kp, &app, &obj, pds.get()) != 0) {
            ADD_FAILURE() << "no kernel";
            return -99;
        }
        EXPECT_EQ(png_DecoderInit(kp, &pds->Image), 0);
        S_Frame *frame = nullptr;
        int16_t r = GetDecodedFrame(kp, &frame, n);
        if (frame && frame->data)
            pixels->assign(frame->data + frame->skip, frame->data + frame->skip + frame->datasize);
        png_DecoderDone(kp);
        EXPECT_EQ(GetDecoderPrivate(kp), nullptr);
        done_kernelprivate(&kp);
        return r;
    }

    S_AppData app{};
    fs::path dir;
};

uint32_t be32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Chunk {
    std::string type;
    size_t at;       // offset of the length field
    uint32_t length;
};

// The chunks of a PNG stream; fails the test on a stream that is not a sequence of whole chunks.
std::vector<Chunk> chunks(const Bytes &s)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> out;
    if (s.size() < 8 || std::memcmp(s.data(), sig, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return out;
    }
    size_t at = 8;
    while (at + 12 <= s.size()) {
        uint32_t len = be32(s, at);
        if (at + 12 + len > s.size())
            break;
        out.push_back({std::string(reinterpret_cast<const char *>(&s[at + 4]), 4), at, len});
        at += 12 + len;
    }
    EXPECT_EQ(at, s.size()) << "bytes that are not a whole chunk";
    return out;
}

// Recomputes the CRC of the chunk whose length field is at `at`.
void fix_crc(Bytes &s, size_t at)
{
    uint32_t len = be32(s, at);
    uLong crc = crc32(0L, &s[at + 4], uInt(len + 4));
    for (int i = 0; i < 4; i++)
        s[at + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// Runs a shell command; its standard output, or nullopt-like empty with ok false.
bool run(const std::string &cmd, std::string *out)
{
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    return ::pclose(p) == 0;
}

bool have(const char *tool)
{
    std::string out;
    return run(std::string("command -v ") + tool + " >/dev/null 2>&1", &out);
}

// ---------------------------------------------------------------------------------------------
// Round trips

struct TripCase {
    const char *name;
    Geometry g;
    const char *options;   // for setPNGPrivate; null keeps png_LibraryInit's settings
    int depth;             // expected PNG bit depth
    int interlace;         // expected interlace method in IHDR
};

void PrintTo(const TripCase &c, std::ostream *os) { *os << c.name; }

class PngCodecRoundTrip : public PngCodec, public ::testing::WithParamInterface<TripCase> {};

TEST_P(PngCodecRoundTrip, CodesAndDecodesByteExact)
{
    const TripCase &c = GetParam();
    if (c.options) {
        ASSERT_EQ(setPNGPrivate(settings(), c.options), 0);
    }
    std::vector<Bytes> frames;
    for (int n = 1; n <= c.g.frames; n++)
        frames.push_back(make_frame(c.g, n));

    std::vector<CodedFrame> coded;
    ASSERT_EQ(code(c.g, frames, &coded), 0);
    ASSERT_EQ(coded.size(), frames.size());

    std::vector<Bytes> streams;
    for (size_t i = 0; i < coded.size(); i++) {
        const CodedFrame &cf = coded[i];
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(cf.number, i + 1);
        // One fragment per frame, however large: a descriptor counts its rows in 16 bits, so a
        // frame split into many items would make a long series unreadable.
        EXPECT_EQ(cf.fragmentnumbers, std::vector<uint16_t>{0}) << "each frame is one fragment";
        std::vector<Chunk> ch = chunks(cf.stream);
        ASSERT_GE(ch.size(), 3u);
        EXPECT_EQ(ch.front().type, "IHDR");
        // Nothing follows IEND: the stream ends with the frame.
        EXPECT_EQ(ch.back().type, "IEND");
        const Bytes &s = cf.stream;
        size_t ih = ch.front().at + 8;
        EXPECT_EQ(be32(s, ih), uint32_t(c.g.cols) * c.g.spp);
        EXPECT_EQ(be32(s, ih + 4), c.g.rows);
        EXPECT_EQ(s[ih + 8], c.depth);
        EXPECT_EQ(s[ih + 9], 0) << "grey";
        EXPECT_EQ(s[ih + 12], c.interlace);
        streams.push_back(cf.stream);
    }

    S_ImageDescriptor img = descriptor(c.g);
    for (int n = 1; n <= c.g.frames; n++) {
        Bytes pixels;
        ASSERT_EQ(decode(img, streams, n, &pixels), 0) << "frame " << n;
        EXPECT_EQ(pixels, frames[size_t(n - 1)]) << "frame " << n;
    }
    // The same streams cut into odd pieces, as fragments of an encapsulated value are.
    Bytes pixels;
    ASSERT_EQ(decode(img, streams, c.g.frames, &pixels, 7), 0);
    EXPECT_EQ(pixels, frames.back());
}

// The frames as .png files: pngcheck accepts them and ImageMagick reads the samples we meant.
TEST_P(PngCodecRoundTrip, PeersReadOurStreams)
{
    const TripCase &c = GetParam();
    bool check = have("pngcheck"), magick = have("convert");
    if (!check && !magick)
        GTEST_SKIP() << "neither pngcheck nor ImageMagick's convert is installed";
    if (c.options) {
        ASSERT_EQ(setPNGPrivate(settings(), c.options), 0);
    }
    Bytes frame = make_frame(c.g, 1);
    Geometry one = c.g;
    one.frames = 1;
    std::vector<CodedFrame> coded;
    ASSERT_EQ(code(one, {frame}, &coded), 0);
    ASSERT_EQ(coded.size(), 1u);
    fs::path png = dir / "frame.png";
    write_file(png, coded[0].stream);

    std::string out;
    if (check) {
        EXPECT_TRUE(run("pngcheck -q " + png.string() + " 2>&1", &out)) << out;
    }
    if (!magick) {
        std::cout << "[  SKIPPED ] ImageMagick's convert is not installed\n";
        return;
    }
    // Samples as ImageMagick gives them: 16-bit big-endian for depth 16, else 8-bit scaled up
    // from the PNG depth (4-bit 15 reads as 255).
    bool wide = c.depth == 16;
    fs::path raw = dir / "frame.gray";
    ASSERT_TRUE(run("convert " + png.string() + (wide ? " -depth 16 -endian MSB" : " -depth 8") +
                    " gray:" + raw.string() + " 2>&1", &out)) << out;
    Bytes got = read_file(raw);
    size_t samples = size_t(c.g.rows) * c.g.cols * c.g.spp;
    ASSERT_EQ(got.size(), samples * (wide ? 2 : 1));
    for (size_t i = 0; i < samples; i++) {
        uint32_t want, have_v;
        if (wide) {
            uint16_t s;
            std::memcpy(&s, &frame[i * 2], 2);
            want = s;
            have_v = uint32_t(got[i * 2]) << 8 | got[i * 2 + 1];
        } else {
            want = frame[i] * (255u / ((1u << c.depth) - 1));
            have_v = got[i];
        }
        ASSERT_EQ(have_v, want) << "sample " << i;
    }
}

const TripCase kTrips[] = {
    {"Gray8_3x2", {2, 3, 1, 8, 8, 1}, nullptr, 8, 0},
    {"Stored12Of16", {4, 5, 1, 16, 12, 1}, nullptr, 16, 0},
    {"Stored16Of16", {6, 9, 1, 16, 16, 1}, nullptr, 16, 0},
    {"Stored8Of16KeepsEveryBit", {3, 4, 1, 16, 8, 1}, nullptr, 16, 0},
    {"Stored4Of8KeepsEveryBit", {3, 5, 1, 8, 4, 1}, nullptr, 8, 0},
    {"Stored3Of8", {3, 5, 1, 8, 3, 1}, nullptr, 8, 0},
    {"Stored2Of8", {3, 7, 1, 8, 2, 1}, nullptr, 8, 0},
    {"Stored1Of8", {5, 9, 1, 8, 1, 1}, nullptr, 8, 0},
    {"Stored6Of8", {3, 5, 1, 8, 6, 1}, nullptr, 8, 0},
    {"ThreeSamplesPerPixel", {4, 3, 3, 8, 8, 1}, nullptr, 8, 0},
    {"ThreeSamples16", {4, 3, 3, 16, 16, 1}, nullptr, 16, 0},
    {"Interlaced8", {13, 11, 1, 8, 8, 1}, "i=1", 8, 1},
    {"Interlaced16", {13, 11, 1, 16, 12, 1}, "i=1,f=6", 16, 1},
    {"Interlaced4", {9, 10, 1, 8, 4, 1}, "i=1", 8, 1},
    {"InterlacedOnePixel", {1, 1, 1, 8, 8, 1}, "i=1", 8, 1},
    {"FilterValueNone", {16, 17, 1, 16, 16, 1}, "f=0", 16, 0},
    {"FilterNone", {16, 17, 1, 8, 8, 1}, "f=1,c=0", 8, 0},
    {"FilterSub", {16, 17, 1, 16, 12, 1}, "f=2", 16, 0},
    {"FilterUp", {16, 17, 1, 8, 8, 1}, "f=3,c=1", 8, 0},
    {"FilterAverage", {16, 17, 1, 16, 16, 1}, "f=4", 16, 0},
    {"FilterPaeth", {16, 17, 1, 8, 8, 1}, "f=5,c=9", 8, 0},
    {"AllFiltersDefaultLevel", {16, 17, 1, 16, 12, 1}, nullptr, 16, 0},
    {"OptionDefaults", {16, 17, 1, 16, 12, 1}, "", 16, 0},
    {"ThreeFrames16", {8, 6, 1, 16, 14, 3}, "c=6", 16, 0},
    {"FourFrames4Bit", {5, 6, 1, 8, 4, 4}, nullptr, 8, 0},
    {"LargeFrameManyIdatChunks", {256, 256, 1, 16, 16, 2}, "c=0", 16, 0},
};

INSTANTIATE_TEST_SUITE_P(Trips, PngCodecRoundTrip, ::testing::ValuesIn(kTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Row filters as the streams hold them

// The filter type byte of every row of a stream without interlacing, rowbytes bytes a row: the
// IDAT chunks joined and inflated. Fails the test on data that does not inflate to whole rows.
std::vector<int> row_filters(const Bytes &stream, size_t rowbytes)
{
    Bytes z;
    for (const Chunk &c : chunks(stream))
        if (c.type == "IDAT")
            z.insert(z.end(), stream.begin() + long(c.at + 8), stream.begin() + long(c.at + 8 + c.length));
    Bytes raw(1 << 20);
    uLongf rawsize = uLongf(raw.size());
    std::vector<int> out;
    if (uncompress(raw.data(), &rawsize, z.data(), uLong(z.size())) != Z_OK) {
        ADD_FAILURE() << "the IDAT data does not inflate";
        return out;
    }
    EXPECT_EQ(rawsize % (rowbytes + 1), 0u) << "inflated data that is not whole rows";
    for (size_t at = 0; at + rowbytes + 1 <= rawsize; at += rowbytes + 1)
        out.push_back(raw[at]);
    return out;
}

struct FilterCase {
    const char *options;
    std::vector<int> want;   // one entry per row of the fixture below
};

void PrintTo(const FilterCase &c, std::ostream *os) { *os << c.options; }

class PngCodecRowFilters : public PngCodec, public ::testing::WithParamInterface<FilterCase> {};

// A frame of 6 rows: a ramp, two copies of it, the ramp raised by 5, and two rows of noise. f
// picks one filter for every row (f=0 and f=1 none at all); f=6 chooses per row, so the rows
// that repeat the one above are coded as Up and the first row, with nothing above, as Sub.
TEST_P(PngCodecRowFilters, EveryRowCarriesTheChosenFilter)
{
    const FilterCase &c = GetParam();
    ASSERT_EQ(setPNGPrivate(settings(), c.options), 0);
    for (uint16_t allocated : {uint16_t(8), uint16_t(16)}) {
        SCOPED_TRACE("allocated " + std::to_string(allocated));
        Geometry g{6, 40, 1, allocated, allocated, 1};
        Bytes noise = make_frame(g, 3);
        size_t stride = size_t(g.cols) * (allocated / 8);
        Bytes frame(stride * g.rows);
        for (uint16_t y = 0; y < g.rows; y++)
            for (uint16_t x = 0; x < g.cols; x++) {
                uint16_t v = uint16_t(y < 3 ? x * 3 : y == 3 ? x * 3 + 5 : 0);
                size_t i = size_t(y) * g.cols + x;
                if (allocated == 8)
                    frame[i] = y < 4 ? uint8_t(v) : noise[i];
                else if (y < 4)
                    std::memcpy(&frame[2 * i], &v, 2);
                else
                    std::memcpy(&frame[2 * i], &noise[2 * i], 2);
            }
        std::vector<CodedFrame> coded;
        ASSERT_EQ(code(g, {frame}, &coded), 0);
        ASSERT_EQ(coded.size(), 1u);
        std::vector<int> got = row_filters(coded[0].stream, stride);
        if (c.want.size() == 1)
            EXPECT_EQ(got, std::vector<int>(g.rows, c.want[0]));
        else
            EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), c.want);
        Bytes pixels;
        ASSERT_EQ(decode(descriptor(g), {coded[0].stream}, 1, &pixels), 0);
        EXPECT_EQ(pixels, frame);
    }
}

const FilterCase kFilterCases[] = {
    {"f=0", {0}}, {"f=1", {0}}, {"f=2", {1}}, {"f=3", {2}}, {"f=4", {3}}, {"f=5", {4}}, {"", {4}},
    {"f=5,c=9", {4}}, {"f=0,c=1", {0}}, {"f=6", {1, 2, 2}},
};

INSTANTIATE_TEST_SUITE_P(Options, PngCodecRowFilters, ::testing::ValuesIn(kFilterCases),
                         [](const auto &info) {
                             std::string n = info.param.options[0] ? info.param.options : "defaults";
                             for (char &ch : n)
                                 if (ch == '=' || ch == ',')
                                     ch = '_';
                             return n;
                         });

// ---------------------------------------------------------------------------------------------
// zlib's matching, chosen frame by frame

// The compression level class (FLEVEL, RFC 1950 2.2) of the stream's zlib header: 0 for the
// levels 0 and 1 and for run-length matching at any level, 1 for 2 to 5, 2 for 6, 3 for 7 to 9.
int zlib_level_class(const Bytes &stream)
{
    for (const Chunk &c : chunks(stream))
        if (c.type == "IDAT" && c.length >= 2)
            return stream[c.at + 9] >> 6;
    ADD_FAILURE() << "no IDAT data";
    return -1;
}

// A 16-bit frame of 64 x 64: counts on an empty background (a disc of low counts that vary from
// sample to sample), or a picture without zeros whose every row repeats a pattern of 13 samples
// (a texture: what run-length matching cannot find and the general match search can).
Bytes strategy_frame(bool background)
{
    Bytes out(64 * 64 * 2);
    uint32_t x = 12345;
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            x = x * 1103515245u + 12345u;
            uint16_t v;
            if (background)
                v = (r - 32) * (r - 32) + (c - 32) * (c - 32) < 400 ? uint16_t(5 + (x >> 16) % 40) : 0;
            else
                v = uint16_t(700 + ((c % 13) * 7919 + r / 8) % 512);
            std::memcpy(&out[size_t(r * 64 + c) * 2], &v, 2);
        }
    return out;
}

Bytes background_frame() { return strategy_frame(true); }
Bytes texture_frame() { return strategy_frame(false); }
// Six samples without zeros or repeats: too short for either way of matching to find anything, so
// both code it to the same size.
Bytes ramp_frame() { return {1, 2, 3, 4, 5, 6}; }

struct StrategyCase {
    const char *name;
    const char *options;
    Geometry g;
    Bytes (*frame)();
    int level_class;
};

void PrintTo(const StrategyCase &c, std::ostream *os) { *os << c.name; }

class PngCodecStrategy : public PngCodec, public ::testing::WithParamInterface<StrategyCase> {};

// Run-length matching codes an empty background in half the time and smaller, and takes a tie; a
// texture keeps zlib's match search at the level asked for. Either way the frame comes back
// byte-exact.
TEST_P(PngCodecStrategy, MatchingSuitsTheFrame)
{
    const StrategyCase &c = GetParam();
    ASSERT_EQ(setPNGPrivate(settings(), c.options), 0);
    Bytes frame = c.frame();
    std::vector<CodedFrame> coded;
    ASSERT_EQ(code(c.g, {frame}, &coded), 0);
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(zlib_level_class(coded[0].stream), c.level_class);
    Bytes pixels;
    ASSERT_EQ(decode(descriptor(c.g), {coded[0].stream}, 1, &pixels), 0);
    EXPECT_EQ(pixels, frame);
}

const Geometry kStrategyGeometry{64, 64, 1, 16, 16, 1};

const StrategyCase kStrategies[] = {
    {"BackgroundDefaults", "", kStrategyGeometry, background_frame, 0},
    {"BackgroundAllFilters", "f=6,c=3", kStrategyGeometry, background_frame, 0},
    {"TextureDefaults", "", kStrategyGeometry, texture_frame, 1},
    {"TextureLevel6", "c=6", kStrategyGeometry, texture_frame, 2},
    {"TextureLevel9", "c=9", kStrategyGeometry, texture_frame, 3},
    {"TextureNoFilter", "f=1", kStrategyGeometry, texture_frame, 1},
    {"TextureAllFilters", "f=6", kStrategyGeometry, texture_frame, 1},
    {"TieLevel6", "c=6", {2, 3, 1, 8, 8, 1}, ramp_frame, 0},
};

INSTANTIATE_TEST_SUITE_P(Frames, PngCodecStrategy, ::testing::ValuesIn(kStrategies),
                         [](const auto &info) { return std::string(info.param.name); });

// Lossless by construction: the stream's depth is the allocated sample size whatever Bits Stored
// and High Bit say, so every combination of them gives back every sample, bits outside the stored
// ones and samples no Bits Stored would cover included (Bits Stored absent reads as 1; Bits Stored
// 4 with High Bit 7 holds its values in the upper half of the byte).
TEST_F(PngCodec, EveryBitsStoredAndHighBitKeepsEverySample)
{
    for (uint16_t allocated : {uint16_t(8), uint16_t(16)}) {
        // 16 x 16 samples: every 8-bit value, or 16-bit values that set every bit somewhere.
        Geometry g{16, 16, 1, allocated, allocated, 1};
        Bytes frame(256u * (allocated / 8));
        for (size_t i = 0; i < 256; i++) {
            if (allocated == 8) {
                frame[i] = uint8_t(i);
            } else {
                uint16_t v = uint16_t(i * 0x0101u ^ (i << 4) ^ 0x8001u);
                std::memcpy(&frame[2 * i], &v, 2);
            }
        }
        for (uint16_t stored = 1; stored <= allocated; stored++) {
            for (uint16_t high = 0; high < allocated; high++) {
                SCOPED_TRACE("allocated " + std::to_string(allocated) + ", stored " + std::to_string(stored) +
                             ", high bit " + std::to_string(high));
                S_ImageDescriptor img = descriptor(g);
                img.BitsStored = stored;
                img.HighBit = high;
                std::vector<CodedFrame> coded;
                ASSERT_EQ(code(g, {frame}, &coded, &img), 0);
                ASSERT_EQ(coded.size(), 1u);
                std::vector<Chunk> ch = chunks(coded[0].stream);
                ASSERT_FALSE(ch.empty());
                EXPECT_EQ(coded[0].stream[ch.front().at + 16], allocated) << "depth";
                Bytes pixels;
                ASSERT_EQ(decode(img, {coded[0].stream}, 1, &pixels), 0);
                ASSERT_EQ(pixels, frame);
            }
        }
    }
}

// A grey stream of the given depth below 8, written as libpng packs it: what earlier versions of
// the coder made for 8 bits allocated with few bits stored.
Bytes packed_stream(uint32_t width, uint32_t height, int depth, const Bytes &samples)
{
    struct Out {
        static void write(png_structp png, png_bytep data, png_size_t n)
        {
            auto *b = static_cast<Bytes *>(png_get_io_ptr(png));
            b->insert(b->end(), data, data + n);
        }
        static void flush(png_structp) {}
    };
    Bytes stream;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &stream, Out::write, Out::flush);
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_packing(png);
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, samples.data() + size_t(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return stream;
}

TEST_F(PngCodec, StreamsOfDepthBelowEightAreStillRead)
{
    for (int depth : {1, 2, 4}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Geometry g{3, 5, 1, 8, uint16_t(depth), 1};
        Bytes samples(15);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = uint8_t((i * 7 + 3) % (1u << depth));
        Bytes stream = packed_stream(5, 3, depth, samples);
        ASSERT_FALSE(stream.empty());
        Bytes pixels;
        ASSERT_EQ(decode(descriptor(g), {stream}, 1, &pixels), 0);
        EXPECT_EQ(pixels, samples);
    }
}

// ---------------------------------------------------------------------------------------------
// Geometries the coder refuses instead of reading past a row or dropping bits

struct RefuseCase {
    const char *name;
    Geometry g;              // what the coder is told
    Geometry served;         // the frame the kernel serves: of the told size where that is codable,
                             // so that nothing but the defect named refuses it
    long framesize_delta;    // decodedframesize relative to the geometry's
    const char *why;         // the reason the coder notes; null where it notes none
};

void PrintTo(const RefuseCase &c, std::ostream *os) { *os << c.name; }

class PngCodecCoderRefuses : public PngCodec, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(PngCodecCoderRefuses, ReturnsMinusOneAndPutsNothing)
{
    const RefuseCase &c = GetParam();
    S_ImageDescriptor img = descriptor(c.g);
    if (c.g.allocated != 8 && c.g.allocated != 16)
        img.decodedframesize = uint32_t(c.g.rows) * c.g.cols * c.g.spp * ((c.g.allocated + 7) / 8);
    img.decodedframesize = uint32_t(long(img.decodedframesize) + c.framesize_delta);
    std::vector<CodedFrame> coded;
    std::string why;
    EXPECT_EQ(code(c.served, {make_frame(c.served, 1)}, &coded, &img, &why), -1);
    EXPECT_TRUE(coded.empty());
    if (c.why != nullptr) {
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

const Geometry kServed8{2, 3, 1, 8, 8, 1};

const RefuseCase kRefusals[] = {
    {"Allocated12", {2, 3, 1, 12, 12, 1}, kServed8, 0, "PNG codes 8 or 16 bits allocated, not 12"},
    {"Allocated32", {2, 3, 1, 32, 32, 1}, kServed8, 0, "PNG codes 8 or 16 bits allocated, not 32"},
    {"Allocated1", {2, 8, 1, 1, 1, 1}, kServed8, 0, "PNG codes 8 or 16 bits allocated, not 1"},
    {"StoredAboveAllocated8", {2, 3, 1, 8, 9, 1}, kServed8, 0, "Bits Stored 9 exceeds Bits Allocated 8"},
    {"StoredAboveAllocated16", {2, 3, 1, 16, 17, 1}, {2, 3, 1, 16, 16, 1}, 0, "Bits Stored 17 exceeds Bits Allocated 16"},
    {"NoRows", {0, 3, 1, 8, 8, 1}, kServed8, 0, "PNG cannot code a frame of 0 x 3 x 1 samples"},
    {"NoColumns", {2, 0, 1, 8, 8, 1}, kServed8, 0, "PNG cannot code a frame of 2 x 0 x 1 samples"},
    {"NoSamples", {2, 3, 0, 8, 8, 1}, kServed8, 0, "PNG cannot code a frame of 2 x 3 x 0 samples"},
    {"FrameShorterThanItsRows", {2, 3, 1, 16, 12, 1}, kServed8, -1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Geometries, PngCodecCoderRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PngCodec, LibpngErrorWhileCodingGivesMinusOne)
{
    // A level that zlib refuses makes libpng report an error from png_write_info; the coder must
    // come back with -1 rather than end the process.
    settings()->pngCompressionLevel = 42;
    Geometry g{4, 4, 1, 8, 8, 2};
    std::vector<CodedFrame> coded;
    EXPECT_EQ(code(g, {make_frame(g, 1), make_frame(g, 2)}, &coded), -1);
    // The first frame stops the loop: the second is never coded.
    for (const CodedFrame &c : coded)
        EXPECT_EQ(c.number, 1);
}

TEST_F(PngCodec, CoderAndDecoderWithoutInitFail)
{
    Geometry g{2, 3, 1, 8, 8, 1};
    S_ImageDescriptor img = descriptor(g);
    PdsPtr pds = make_pds(img, "/nonexistent", TS_ExplicitVRLittleEndian, NATIVE_LE, {});
    DicomIOObject obj{};
    std::strcpy(obj.PixelTransferSyntax, PNG_CODEC_TRANSFER_SYNTAX);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(init_kernelprivate(&kp, &app, &obj, pds.get()), 0);
    EXPECT_EQ(png_Coder(kp), -1);
    S_Frame frame{};
    EXPECT_EQ(png_Decoder(kp, &frame), -1);
    EXPECT_EQ(png_CoderDone(kp), 0);
    EXPECT_EQ(png_DecoderDone(kp), 0);
    EXPECT_EQ(png_CoderInit(kp, nullptr), -1);
    EXPECT_EQ(GetCoderPrivate(kp), nullptr);
    // A second init replaces the first record (the sanitizer run sees a leak otherwise).
    EXPECT_EQ(png_CoderInit(kp, &img), 0);
    EXPECT_EQ(png_CoderInit(kp, &img), 0);
    png_CoderDone(kp);
    done_kernelprivate(&kp);
}

// ---------------------------------------------------------------------------------------------
// Damaged streams and streams that do not match the descriptor

struct BadStreamCase {
    const char *name;
    Geometry coded_as;                      // geometry of the stream
    Geometry decoded_as;                    // descriptor of the decoder
    std::function<void(Bytes &)> damage;    // applied to the stream
};

void PrintTo(const BadStreamCase &c, std::ostream *os) { *os << c.name; }

class PngCodecDecoderRejects : public PngCodec, public ::testing::WithParamInterface<BadStreamCase> {};

TEST_P(PngCodecDecoderRejects, ReturnsMinusOne)
{
    const BadStreamCase &c = GetParam();
    std::vector<CodedFrame> coded;
    ASSERT_EQ(code(c.coded_as, {make_frame(c.coded_as, 1)}, &coded), 0);
    ASSERT_EQ(coded.size(), 1u);
    Bytes s = coded[0].stream;
    if (c.damage)
        c.damage(s);
    Bytes pixels;
    EXPECT_EQ(decode(descriptor(c.decoded_as), {s}, 1, &pixels), -1);
}

size_t chunk_at(const Bytes &s, const char *type)
{
    for (const Chunk &c : chunks(s))
        if (c.type == type)
            return c.at;
    ADD_FAILURE() << "no " << type;
    return 0;
}

const Geometry G8{6, 7, 1, 8, 8, 1};
const Geometry G16{6, 7, 1, 16, 12, 1};

const BadStreamCase kBadStreams[] = {
    {"Empty", G8, G8, [](Bytes &s) { s.clear(); }},
    {"CutInSignature", G8, G8, [](Bytes &s) { s.resize(5); }},
    {"CutAfterSignature", G8, G8, [](Bytes &s) { s.resize(8); }},
    {"CutInHeader", G8, G8, [](Bytes &s) { s.resize(20); }},
    {"CutInImageData", G8, G8, [](Bytes &s) { s.resize(chunk_at(s, "IDAT") + 14); }},
    {"CutBeforeEnd", G8, G8, [](Bytes &s) { s.resize(chunk_at(s, "IEND")); }},
    {"CutInEndChunk", G16, G16, [](Bytes &s) { s.resize(s.size() - 2); }},
    {"BadSignature", G8, G8, [](Bytes &s) { s[1] = 'Q'; }},
    {"ImageDataCrcWrong", G8, G8, [](Bytes &s) { s[chunk_at(s, "IDAT") + 9] ^= 0x40; }},
    {"ImageDataDeflateBroken", G8, G8,
     [](Bytes &s) {
         size_t at = chunk_at(s, "IDAT");
         for (uint32_t i = 2; i < be32(s, at); i++)
             s[at + 8 + i] = 0xFF;
         fix_crc(s, at);
     }},
    {"HeaderCrcWrong", G8, G8, [](Bytes &s) { s[20] ^= 1; }},
    {"WidthDiffers", Geometry{6, 7, 1, 8, 8, 1}, Geometry{6, 8, 1, 8, 8, 1}, nullptr},
    {"HeightDiffers", Geometry{7, 6, 1, 8, 8, 1}, Geometry{6, 6, 1, 8, 8, 1}, nullptr},
    {"SameSizeOtherShape", Geometry{2, 3, 1, 8, 8, 1}, Geometry{3, 2, 1, 8, 8, 1}, nullptr},

    {"SixteenBitStreamForEightBitFrame", Geometry{6, 7, 1, 16, 12, 1}, Geometry{6, 14, 1, 8, 8, 1}, nullptr},
    {"EightBitStreamForSixteenBitFrame", Geometry{6, 14, 1, 8, 8, 1}, Geometry{6, 7, 1, 16, 16, 1}, nullptr},
    {"SamplesPerPixelDiffers", Geometry{6, 7, 1, 8, 8, 1}, Geometry{6, 7, 3, 8, 8, 1}, nullptr},
    {"ColourStream", G8, G8,
     [](Bytes &s) {
         s[8 + 8 + 9] = 2;  // colour type RGB: three samples where the frame has one
         fix_crc(s, 8);
     }},
    {"DescriptorCannotBeCoded", G8, Geometry{6, 7, 1, 8, 9, 1}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Streams, PngCodecDecoderRejects, ::testing::ValuesIn(kBadStreams),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PngCodec, BytesAfterTheEndChunkAreIgnored)
{
    std::vector<CodedFrame> coded;
    Bytes frame = make_frame(G8, 1);
    ASSERT_EQ(code(G8, {frame}, &coded), 0);
    Bytes s = coded[0].stream;
    s.push_back(0);  // the pad byte that an odd encapsulated item gets
    Bytes pixels;
    ASSERT_EQ(decode(descriptor(G8), {s}, 1, &pixels), 0);
    EXPECT_EQ(pixels, frame);
}

// 16-bit samples in host byte order, as the kernel hands frames over.
Bytes host16(std::initializer_list<uint16_t> values)
{
    Bytes out(values.size() * 2);
    size_t i = 0;
    for (uint16_t v : values)
        std::memcpy(&out[2 * i++], &v, 2);
    return out;
}

// Inserts an sBIT chunk of the significant bits of a grey stream after IHDR, with its CRC.
Bytes with_significant_bits(Bytes s, uint8_t bits)
{
    const size_t after_ihdr = 8 + 12 + 13;
    const Bytes sbit = {0, 0, 0, 1, 's', 'B', 'I', 'T', bits, 0, 0, 0, 0};
    s.insert(s.begin() + long(after_ihdr), sbit.begin(), sbit.end());
    fix_crc(s, after_ihdr);
    return s;
}

TEST_F(PngCodec, SignificantBitsLeaveTheStoredSamplesAsTheyAre)
{
    // An sBIT chunk tells how many bits of a sample are significant; the samples stored are the
    // frame all the same, at every depth the codec reads. Samples above the significant bits are
    // kept too (55746 under 12 significant bits of 16).
    struct SbitRow {
        const char *name;
        Geometry g;
        Bytes frame;
        uint8_t bits;
    };
    const SbitRow rows[] = {
        {"Depth8Bits4", {2, 3, 1, 8, 8, 1}, {0x10, 0x20, 0x30, 0xA0, 0xF0, 0x0F}, 4},
        {"Depth8Bits8", {2, 3, 1, 8, 8, 1}, {0x10, 0x20, 0x30, 0xA0, 0xF0, 0x0F}, 8},
        {"Depth16Bits12", {2, 2, 1, 16, 16, 1}, host16({55746, 4095, 0x8001, 0xFFFF}), 12},
        {"Depth16Bits1", {2, 2, 1, 16, 12, 1}, host16({0x0ABC, 0x0FFF, 1, 0x0800}), 1},
        {"Depth4Bits2", {2, 3, 1, 8, 4, 1}, {0x1, 0x2, 0x3, 0xA, 0xF, 0x0}, 2},
    };
    for (const SbitRow &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<CodedFrame> coded;
        ASSERT_EQ(code(r.g, {r.frame}, &coded), 0);
        Bytes pixels;
        ASSERT_EQ(decode(descriptor(r.g), {with_significant_bits(coded[0].stream, r.bits)}, 1, &pixels), 0);
        EXPECT_EQ(pixels, r.frame);
    }
}

TEST_F(PngCodec, MissingCodedFrameGivesTheKernelsFailure)
{
    // The descriptor names a file that does not exist: GetCodedFrame fails and so does the decoder.
    Geometry g{2, 3, 1, 8, 8, 1};
    S_ImageDescriptor img = descriptor(g);
    PdsPtr pds = make_pds(img, "/nonexistent/zarnel.png", TS_Encapsulated, PNG_CODEC_TRANSFER_SYNTAX,
                          {{1, 0, 0, 10}});
    DicomIOObject obj{};
    std::strcpy(obj.PixelTransferSyntax, NATIVE_LE);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(init_kernelprivate(&kp, &app, &obj, pds.get()), 0);
    ASSERT_EQ(png_DecoderInit(kp, &pds->Image), 0);
    S_Frame *frame = nullptr;
    EXPECT_EQ(GetDecodedFrame(kp, &frame, 1), -1);
    png_DecoderDone(kp);
    done_kernelprivate(&kp);
}

TEST_F(PngCodec, FuzzSeedsReachTheDecoder)
{
    // The seeds of the pngframe fuzz target are 7 x 5 frames: the valid ones decode against the
    // descriptor of their depth, the cut ones fail.
    struct Seed {
        const char *file;
        Geometry g;
        int16_t result;
    };
    const Seed seeds[] = {
        {"valid_8bit.png", {5, 7, 1, 8, 8, 1}, 0},
        {"valid_16bit_stored12.png", {5, 7, 1, 16, 12, 1}, 0},
        {"valid_16bit_interlaced.png", {5, 7, 1, 16, 12, 1}, 0},
        {"valid_16bit_sbit12.png", {5, 7, 1, 16, 12, 1}, 0},
        {"valid_4bit_interlaced.png", {5, 7, 1, 8, 4, 1}, 0},
        {"valid_1bit.png", {5, 7, 1, 8, 1, 1}, 0},
        {"cut_8bit_in_header.png", {5, 7, 1, 8, 8, 1}, -1},
        {"cut_8bit_in_image_data.png", {5, 7, 1, 8, 8, 1}, -1},
        {"cut_16bit_before_end.png", {5, 7, 1, 16, 12, 1}, -1},
        {"cut_4bit_in_end_chunk.png", {5, 7, 1, 8, 4, 1}, -1},
    };
    fs::path corpus = fs::path(ZARNEL_SOURCE_DIR) / "tests/fuzz/corpus/pngframe";
    for (const Seed &s : seeds) {
        SCOPED_TRACE(s.file);
        Bytes stream = read_file(corpus / s.file);
        ASSERT_FALSE(stream.empty());
        Bytes pixels;
        EXPECT_EQ(decode(descriptor(s.g), {stream}, 1, &pixels), s.result);
    }
    // The sBIT seed is the 12-bit seed with an sBIT chunk of 12 added: the same samples.
    Bytes plain, marked;
    ASSERT_EQ(decode(descriptor({5, 7, 1, 16, 12, 1}), {read_file(corpus / "valid_16bit_stored12.png")}, 1, &plain), 0);
    ASSERT_EQ(decode(descriptor({5, 7, 1, 16, 12, 1}), {read_file(corpus / "valid_16bit_sbit12.png")}, 1, &marked), 0);
    EXPECT_EQ(marked, plain);
}

// ---------------------------------------------------------------------------------------------
// Through the Pixel Data value: coded by write_pixeldata, indexed by skip_pixeldata, decoded again

class PngCodecPixelValue : public PngCodec {
protected:
    // Writes the Pixel Data element of the frames, coded with the PNG coder, into `out`; returns
    // write_pixeldata's result.
    int16_t write_value(const S_ImageDescriptor &img, const std::vector<Bytes> &frames, const fs::path &out,
                        std::string *why = nullptr)
    {
        Bytes raw;
        std::vector<Row> rows;
        for (size_t i = 0; i < frames.size(); i++) {
            rows.push_back({uint16_t(i + 1), 0, uint32_t(raw.size()), uint32_t(frames[i].size())});
            raw.insert(raw.end(), frames[i].begin(), frames[i].end());
        }
        fs::path src = dir / "source.raw";
        write_file(src, raw);
        std::string name = src.string();
        PdsPtr pds = make_pds(img, name.c_str(), TS_ExplicitVRLittleEndian, NATIVE_LE, rows);
        DicomIOObject obj{};
        std::strcpy(obj.PixelTransferSyntax, PNG_CODEC_TRANSFER_SYNTAX);
        obj.ObjectTransferSyntax = TS_Encapsulated;
        obj.fileout = std::fopen(out.c_str(), "wb");
        if (!obj.fileout) {
            ADD_FAILURE() << "cannot create " << out;
            return -99;
        }
        char text[512] = "";
        int16_t r = write_pixeldata_why(&app, &obj, pds.get(), text, sizeof text);
        if (why)
            *why = text;
        std::fclose(obj.fileout);
        return r;
    }
};

TEST_F(PngCodecPixelValue, FramesSurviveTheEncapsulatedValue)
{
    // Odd-sized libpng writes are evened out between items by moving bytes: the joined items of
    // each frame must still be its stream.
    Geometry g{9, 11, 1, 16, 12, 3};
    S_ImageDescriptor img = descriptor(g);
    std::vector<Bytes> frames;
    for (int n = 1; n <= g.frames; n++)
        frames.push_back(make_frame(g, n));
    fs::path value = dir / "value.bin";
    ASSERT_EQ(write_value(img, frames, value), 0);

    FILE *f = std::fopen(value.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 12, SEEK_SET), 0);  // tag, VR, reserved bytes and undefined length
    std::string name = value.string();
    S_PixelData *pds = make_pds(img, name.c_str(), TS_Encapsulated, PNG_CODEC_TRANSFER_SYNTAX, {}).release();
    int16_t indexed = skip_pixeldata(f, &pds, TS_Encapsulated, 0xFFFFFFFFu);
    std::fclose(f);
    PdsPtr owner(pds);
    ASSERT_EQ(indexed, 0);
    ASSERT_GT(pds->TotalNumberOfFragments, 0);

    DicomIOObject obj{};
    std::strcpy(obj.PixelTransferSyntax, NATIVE_LE);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(init_kernelprivate(&kp, &app, &obj, pds), 0);
    ASSERT_EQ(png_DecoderInit(kp, &pds->Image), 0);
    for (int n = 1; n <= g.frames; n++) {
        S_Frame *frame = nullptr;
        ASSERT_EQ(GetDecodedFrame(kp, &frame, n), 0) << "frame " << n;
        EXPECT_EQ(Bytes(frame->data + frame->skip, frame->data + frame->skip + frame->datasize),
                  frames[size_t(n - 1)]) << "frame " << n;
    }
    png_DecoderDone(kp);
    done_kernelprivate(&kp);
}

TEST_F(PngCodecPixelValue, FailedCodingWritesNothing)
{
    // Bits Stored above Bits Allocated: the coder refuses, and no part of the value is written.
    Geometry g{4, 4, 1, 8, 8, 2};
    S_ImageDescriptor img = descriptor(g);
    img.BitsStored = 10;
    fs::path value = dir / "value.bin";
    EXPECT_EQ(write_value(img, {make_frame(g, 1), make_frame(g, 2)}, value), -1);
    EXPECT_EQ(fs::file_size(value), 0u);
    // A libpng error while coding ends the same way.
    settings()->pngCompressionLevel = 42;
    EXPECT_EQ(write_value(descriptor(g), {make_frame(g, 1), make_frame(g, 2)}, value), -1);
    EXPECT_EQ(fs::file_size(value), 0u);
}

// The items of an encapsulated value written by write_value: the offset table's entries and the
// offset of each item after it (from the first byte after the table), checked for even lengths
// and a closing delimitation at the end of the file.
struct ValueItems {
    std::vector<uint32_t> table, items;
};

ValueItems value_items(const Bytes &v)
{
    ValueItems r;
    auto u16 = [&v](size_t at) { return uint32_t(v[at] | v[at + 1] << 8); };
    auto u32 = [&v](size_t at) { return uint32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24); };
    EXPECT_GE(v.size(), 20u);
    if (v.size() < 20 || u16(12) != 0xFFFE || u16(14) != 0xE000 || u32(16) % 4 != 0) {
        ADD_FAILURE() << "no offset table";
        return r;
    }
    const size_t first = 20 + u32(16);
    for (size_t at = 20; at < first && at + 4 <= v.size(); at += 4)
        r.table.push_back(u32(at));
    size_t at = first;
    while (at + 8 <= v.size() && u16(at) == 0xFFFE && u16(at + 2) == 0xE000) {
        EXPECT_EQ(u32(at + 4) % 2, 0u) << "item at " << at << " of odd length";
        r.items.push_back(uint32_t(at - first));
        at += 8 + size_t(u32(at + 4));
    }
    EXPECT_EQ(at + 8, v.size()) << "the delimitation does not end the value";
    if (at + 8 <= v.size()) {
        EXPECT_EQ(u16(at), 0xFFFEu);
        EXPECT_EQ(u16(at + 2), 0xE0DDu);
    }
    return r;
}

// Sets ZARNEL_THREADS for the scope of a test and restores it after.
struct ThreadsSetting {
    std::string saved;
    bool had;
    ThreadsSetting() : had(std::getenv("ZARNEL_THREADS") != nullptr)
    {
        if (had)
            saved = std::getenv("ZARNEL_THREADS");
    }
    void set(const char *v) { setenv("ZARNEL_THREADS", v, 1); }
    ~ThreadsSetting()
    {
        if (had)
            setenv("ZARNEL_THREADS", saved.c_str(), 1);
        else
            unsetenv("ZARNEL_THREADS");
    }
};

TEST_F(PngCodecPixelValue, ThreadsWriteTheBytesOfOneThreadWithAnEntryPerFrame)
{
    // More frames than threads, frames of odd size: one thread, a few, and more than frames
    // write the same file, whose offset table points at each frame's item in turn.
    ThreadsSetting threads;
    for (Geometry g : {Geometry{7, 5, 1, 8, 8, 11}, Geometry{3, 9, 1, 16, 12, 10}, Geometry{1, 1, 1, 8, 8, 1}}) {
        S_ImageDescriptor img = descriptor(g);
        std::vector<Bytes> frames;
        for (int n = 1; n <= g.frames; n++)
            frames.push_back(make_frame(g, n));
        fs::path value = dir / "value.bin";
        threads.set("1");
        ASSERT_EQ(write_value(img, frames, value), 0);
        const Bytes serial = read_file(value);
        ValueItems items = value_items(serial);
        EXPECT_EQ(items.table.size(), size_t(g.frames));
        EXPECT_EQ(items.table, items.items) << g.rows << " x " << g.cols << " frames";
        for (const char *t : {"2", "3", "16"}) {
            threads.set(t);
            ASSERT_EQ(write_value(img, frames, value), 0) << t << " threads";
            EXPECT_TRUE(read_file(value) == serial) << t << " threads, " << g.rows << " x " << g.cols << " frames";
        }
    }
}

TEST_F(PngCodecPixelValue, FailingFrameOfAThreadedRunIsNamed)
{
    // libpng refuses every frame: with several frames in flight the failure reported is the first
    // frame's, as in a serial run, and the file holds nothing.
    ThreadsSetting threads;
    Geometry g{4, 4, 1, 8, 8, 9};
    std::vector<Bytes> frames;
    for (int n = 1; n <= g.frames; n++)
        frames.push_back(make_frame(g, n));
    settings()->pngCompressionLevel = 42;
    fs::path value = dir / "value.bin";
    for (const char *t : {"1", "4"}) {
        threads.set(t);
        std::string why;
        EXPECT_EQ(write_value(descriptor(g), frames, value, &why), -1);
        EXPECT_EQ(why.rfind("could not be coded from transfer syntax 1.2.840.10008.1.2.1 to 4.4.4.4.4.4.4.4.4.1: "
                            "the coder (library png) failed on frame 1: libpng: ", 0), 0u)
            << t << " threads: " << why;
        EXPECT_EQ(fs::file_size(value), 0u) << t << " threads";
    }
}

// ---------------------------------------------------------------------------------------------
// Library registration

TEST_F(PngCodec, RegistersCoderDecoderAndSettings)
{
    S_Codec *coder = get_codec_exact(&app.codecreg, PNG_CODEC_TRANSFER_SYNTAX, 1);
    S_Codec *decoder = get_codec_exact(&app.codecreg, PNG_CODEC_TRANSFER_SYNTAX, 0);
    ASSERT_NE(coder, nullptr);
    ASSERT_NE(decoder, nullptr);
    EXPECT_STREQ(coder->libraryname, "png");
    EXPECT_STREQ(coder->name, "coder");
    EXPECT_EQ(coder->codec.coder, png_Coder);
    EXPECT_EQ(coder->init, png_CoderInit);
    EXPECT_STREQ(decoder->name, "decoder");
    EXPECT_EQ(decoder->codec.decoder, png_Decoder);
    EXPECT_EQ(decoder->done, png_DecoderDone);
    S_CodecLibrary *lib = get_codeclib_exact(&app.codeclibreg, "png");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->done, png_LibraryDone);
    const S_pngLibraryPrivate *p = settings();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pngFilterMethod, 0);
    EXPECT_EQ(p->pngFilterTypes, 248);
    EXPECT_EQ(p->pngCompressionMethod, 0);
    EXPECT_EQ(p->pngCompressionLevel, -1);
    EXPECT_EQ(p->pngInterlaceMethod, 0);
    // Registering again replaces the library (the old settings are released by its done: the
    // sanitizer run sees a leak otherwise) and starts from the defaults again.
    settings()->pngCompressionLevel = 9;
    ASSERT_EQ(png_LibraryInit(&app, nullptr), 0);
    EXPECT_EQ(settings()->pngCompressionLevel, -1);
    EXPECT_EQ(png_LibraryInit(nullptr, nullptr), -1);
}

TEST_F(PngCodec, CoderUsesTheLibrarySettingsOfItsInit)
{
    // Settings changed after init do not reach the value being coded.
    ASSERT_EQ(setPNGPrivate(settings(), "i=1"), 0);
    Geometry g{8, 8, 1, 8, 8, 1};
    Bytes frame = make_frame(g, 1);
    std::vector<CodedFrame> coded;
    ASSERT_EQ(code(g, {frame}, &coded), 0);
    EXPECT_EQ(coded[0].stream[8 + 8 + 12], 1) << "interlaced as the library said";
}

// ---------------------------------------------------------------------------------------------
// Option strings

struct OptCase {
    const char *name;
    const char *cmdline;
    int result;
    S_pngLibraryPrivate after;   // filter method, filter types, compression method, level, interlace
    const char *text;            // getPNGOptStr afterwards
};

void PrintTo(const OptCase &c, std::ostream *os) { *os << c.name; }

class PngCodecOptions : public ::testing::TestWithParam<OptCase> {};

TEST_P(PngCodecOptions, ResultSettingsAndText)
{
    const OptCase &c = GetParam();
    // Start from settings that differ from every default, so the reset shows.
    S_pngLibraryPrivate p{7, 16, 7, 1, 1};
    EXPECT_EQ(setPNGPrivate(&p, c.cmdline), c.result);
    EXPECT_EQ(p.pngFilterMethod, c.after.pngFilterMethod);
    EXPECT_EQ(p.pngFilterTypes, c.after.pngFilterTypes);
    EXPECT_EQ(p.pngCompressionMethod, c.after.pngCompressionMethod);
    EXPECT_EQ(p.pngCompressionLevel, c.after.pngCompressionLevel);
    EXPECT_EQ(p.pngInterlaceMethod, c.after.pngInterlaceMethod);
    char *t = getPNGOptStr(&p, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
    std::free(t);
}

const OptCase kOptions[] = {
    {"Null", nullptr, 0, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"Empty", "", 0, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"PaethLevel9", "f=5,c=9", 0, {0, 128, 0, 9, 0}, "m=0\tf=5\tc=9\ti=0"},
    {"AllFour", "m=0,f=2,c=0,i=1", 0, {0, 16, 0, 0, 1}, "m=0\tf=2\tc=0\ti=1"},
    {"BlankSeparated", "i=1 f=6", 0, {0, 248, 0, 4, 1}, "m=0\tf=6\tc=4\ti=1"},
    {"FilterValueNone", "f=0", 0, {0, 0, 0, 4, 0}, "m=0\tf=0\tc=4\ti=0"},
    {"FilterNone", "f=1", 0, {0, 8, 0, 4, 0}, "m=0\tf=1\tc=4\ti=0"},
    {"FilterUp", "f=3", 0, {0, 32, 0, 4, 0}, "m=0\tf=3\tc=4\ti=0"},
    {"FilterAverage", "f=4", 0, {0, 64, 0, 4, 0}, "m=0\tf=4\tc=4\ti=0"},
    {"TrailingSeparatorEndsList", "c=2,", 0, {0, 128, 0, 2, 0}, "m=0\tf=5\tc=2\ti=0"},
    {"LeadingNumberOfValue", "c=3x", 0, {0, 128, 0, 3, 0}, "m=0\tf=5\tc=3\ti=0"},
    {"ValueWithoutEquals", "c7", 0, {0, 128, 0, 7, 0}, "m=0\tf=5\tc=7\ti=0"},
    // Bad values: -3 out of range, -2 not a number; earlier options stay, the bad one and later
    // ones are not applied.
    {"LevelTen", "c=10", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"LevelNegative", "c=-1", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"LevelHuge", "c=99999999999999999999", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"FilterSeven", "f=7", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"FilterMethodOne", "m=1", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"InterlaceTwo", "i=2", -3, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"FilterNotNumber", "f=x", -2, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"EmptyValue", "f=", -2, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"LetterAlone", "i", -2, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"FirstFailureEndsParsing", "c=1,f=9,i=1", -3, {0, 128, 0, 1, 0}, "m=0\tf=5\tc=1\ti=0"},
    // Texts that the tokenizer rejects: its error, nothing applied.
    {"UnknownLetter", "x=1", -12, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"UpperCaseLetter", "F=1", -12, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"CommaAndBlank", "c=1, f=2", -12, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"RepeatedLetter", "c=1,c=2", -13, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
    {"RepeatedAfterGoodOne", "f=2,i=1,f=3", -13, {0, 128, 0, 4, 0}, "m=0\tf=5\tc=4\ti=0"},
};

INSTANTIATE_TEST_SUITE_P(Strings, PngCodecOptions, ::testing::ValuesIn(kOptions),
                         [](const auto &info) { return std::string(info.param.name); });

struct OptTextCase {
    const char *name;
    S_pngLibraryPrivate p;
    const char *text;
};

void PrintTo(const OptTextCase &c, std::ostream *os) { *os << c.name; }

class PngCodecOptText : public ::testing::TestWithParam<OptTextCase> {};

TEST_P(PngCodecOptText, PrintsSettings)
{
    const OptTextCase &c = GetParam();
    char *t = getPNGOptStr(&c.p, "=", ",");   // equal and separator are not used
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
    std::free(t);
}

const OptTextCase kOptTexts[] = {
    {"LibraryDefaults", {0, 248, 0, -1, 0}, "m=0\tf=6\tc=-1\ti=0"},
    {"FilterValueNone", {0, 0, 0, 4, 0}, "m=0\tf=0\tc=4\ti=0"},
    {"FilterSub", {0, 16, 0, 4, 1}, "m=0\tf=2\tc=4\ti=1"},
    {"FilterNotInTable", {0, 24, 0, 4, 0}, "m=0\tf=8\tc=4\ti=0"},
    {"FilterNegative", {0, -1, 0, 4, 0}, "m=0\tf=8\tc=4\ti=0"},
    {"ValuesCarriedAsStored", {3, 128, 5, 9, 1}, "m=3\tf=5\tc=9\ti=1"},
};

INSTANTIATE_TEST_SUITE_P(Texts, PngCodecOptText, ::testing::ValuesIn(kOptTexts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PngCodecOptionsNull, NullRecord)
{
    EXPECT_EQ(setPNGPrivate(nullptr, "c=1"), -1);
    EXPECT_EQ(getPNGOptStr(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PngCodec, LibraryInitSettingsPrintAsDefaults)
{
    char *t = getPNGOptStr(settings(), nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "m=0\tf=6\tc=-1\ti=0");
    std::free(t);
}

} // namespace
