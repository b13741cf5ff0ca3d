// Codec utilities: statistics line, PGM and raw frame files, Pixel Data queries, file masks,
// numbered temporary names and string lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "appdata.h"
#include "auxfn.h"
#include "codeckernel.h"
#include "dicomobj.h"
#include "nativecodec.h"
#include "common/files.h"
#include "common/pds.h"
#include "common/peer.h"

namespace fs = std::filesystem;

namespace {

using files::slurp;
using files::TempDir;

// Builds a descriptor for one frame of single-sample pixels. Tests that need more frames set
// NumberOfFrames afterwards, and decodedframesize stays right because it counts one frame only.
S_ImageDescriptor image(uint16_t rows, uint16_t cols, uint16_t bits)
{
    S_ImageDescriptor im{};
    im.SamplesPerPixel = 1;
    im.Rows = rows;
    im.Columns = cols;
    im.BitsAllocated = bits;
    im.BitsStored = bits;
    im.HighBit = static_cast<uint16_t>(bits - 1);
    im.NumberOfFrames = 1;
    // Bits are rounded up to whole bytes, so 12 bits would take 2 bytes a sample and image(2, 3,
    // 16) gives 2 * 3 * 2 = 12. The cast comes first so that the product is formed in 32 unsigned
    // bits rather than in int.
    im.decodedframesize = static_cast<uint32_t>(rows) * cols * ((bits + 7) / 8);
    return im;
}

// A frame over bytes (not owned), with payload from skip.
S_Frame frame_over(std::vector<uint8_t> &bytes, uint32_t skip = 0)
{
    // The frame points into the vector, so the vector must outlive it and must not grow while the
    // frame is in use. skip may not exceed the vector's size, or the unsigned datasize wraps
    // round.
    S_Frame f{};
    f.FrameNumber = 1;
    f.data = bytes.data();
    f.allocatedsize = static_cast<uint32_t>(bytes.size());
    f.datasize = static_cast<uint32_t>(bytes.size()) - skip;
    f.skip = skip;
    return f;
}

// ---- AuxStatistics ----

STATISTICS example()
{
    // The text fields are plain char pointers, hence the casts. They point at literals, so nothing
    // may write through them or free them. The two image sizes are not set here and keep the -1
    // from initStatistics.
    STATISTICS s;
    initStatistics(&s);
    s.inFile = const_cast<char *>("a.dcm");
    s.outFile = const_cast<char *>("b.dcm");
    s.inTS = const_cast<char *>("native");
    s.outTS = const_cast<char *>("png");
    s.inSize = 1000;
    s.outSize = 600;
    s.totalTime = 0.5f;
    s.compTime = 0.5f;
    s.rows = 64;
    s.cols = 64;
    s.bpp = 16;
    s.frames = 1;
    // The options text holds tabs of its own. It counts as the one last field of the line,
    // although a reader that splits on tabs sees four.
    s.comp_options = const_cast<char *>("m=0\tf=5\tc=9\ti=0");
    return s;
}

// The two -1 fields are the image sizes example() leaves unset. Times have two decimals and are
// padded to five characters, which is why 0.5 appears with a leading space.
TEST(AuxfnStatistics, LineHoldsFifteenTabSeparatedFields)
{
    STATISTICS s = example();
    EXPECT_STREQ(getStatisticsStr(&s),
                 "a.dcm\tb.dcm\tnative\tpng\t1000\t600\t-1\t-1\t 0.50\t 0.50\t64\t64\t16\t1\tm=0\tf=5\tc=9\ti=0\n");
    // The macro takes s.buffer by reference, so the comparison reads it after the second call has
    // run. It would hold even if that call moved the line to another block.
    EXPECT_EQ(s.buffer, getStatisticsStr(&s));  // a second call replaces the record's line
    freeStatistics(&s);
    EXPECT_EQ(s.buffer, nullptr);
    // A repeated free must be harmless, which the cleared buffer pointer makes possible.
    freeStatistics(&s);
}

// Stretches the fields together: a 3000-character name, the longest 32-bit number and a time wider
// than its padding. A null syntax or options text becomes an empty field, unlike a null file name,
// which is an error.
TEST(AuxfnStatistics, LineIsSizedToItsContent)
{
    STATISTICS s = example();
    std::string longName(3000, 'x');
    s.inFile = longName.data();
    s.totalTime = 123456.789f;
    s.inSize = INT32_MIN;
    s.comp_options = nullptr;
    s.inTS = nullptr;
    // The line belongs to the record, so it is copied into a string before freeStatistics releases
    // it.
    std::string line = getStatisticsStr(&s);
    EXPECT_EQ(line, longName + "\tb.dcm\t\tpng\t-2147483648\t600\t-1\t-1\t123456.79\t 0.50\t64\t64\t16\t1\t\n");
    freeStatistics(&s);
}

// A freshly initialised record has no file names and therefore gives the error text. One missing
// name is enough, as the later case with only outFile cleared shows.
TEST(AuxfnStatistics, MissingFileNamesGiveStatError)
{
    STATISTICS s;
    initStatistics(&s);
    EXPECT_STREQ(getStatisticsStr(&s), "STAT error");
    EXPECT_EQ(s.inSize, -1);
    EXPECT_EQ(s.outImgSize, -1);
    EXPECT_EQ(s.rows, -1);
    EXPECT_FLOAT_EQ(s.totalTime, -1.0f);
    s = example();
    s.outFile = nullptr;
    EXPECT_STREQ(getStatisticsStr(&s), "STAT error");
    // The error text is not stored in the record, so a failed call leaves no buffer to free.
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_STREQ(getStatisticsStr(nullptr), "STAT error");
}

// ---- PGM files ----

TEST(AuxfnPgm, EightBitFrameWritesRowsFirstAndReadsBack)
{
    TempDir d;
    S_ImageDescriptor im = image(2, 3, 8);
    std::vector<uint8_t> px{1, 2, 3, 4, 5, 250};
    S_Frame f = frame_over(px);
    std::string pgm = d.name("f.pgm");
    ASSERT_EQ(saveFrameInPGM(&im, &f, pgm.c_str(), nullptr, 0, 0), 0);
    EXPECT_EQ(slurp(pgm), std::string("P5\n2 3\n255\n") + std::string(px.begin(), px.end()));

    std::vector<uint8_t> back(6, 0);
    S_Frame g = frame_over(back);
    ASSERT_EQ(loadFrameFromPGMFile(&im, &g, pgm.c_str()), 0);
    EXPECT_EQ(back, px);
    // 3 x 2 holds the same six samples as 2 x 3, so only the comparison of rows and columns can
    // reject this file.
    S_ImageDescriptor turned = image(3, 2, 8);
    EXPECT_EQ(loadFrameFromPGMFile(&turned, &g, pgm.c_str()), -4);
}

TEST(AuxfnPgm, SixteenBitSamplesLeastSignificantByteFirst)
{
    TempDir d;
    S_ImageDescriptor im = image(1, 3, 16);
    // The values have unequal bytes, so a wrong byte order shows: 0x0102 must appear in the file
    // as 02 01.
    uint16_t samples[3] = {0x0102, 0xA0B0, 0xFFFF};
    std::vector<uint8_t> px(6);
    std::memcpy(px.data(), samples, 6);
    // The payload starts after two bytes the writer must not touch.
    std::vector<uint8_t> framed{0xEE, 0xEE};
    framed.insert(framed.end(), px.begin(), px.end());
    // With skip 2 the frame's datasize is 6, exactly three samples. If the writer ignored skip,
    // the EE bytes would turn up in the file.
    S_Frame f = frame_over(framed, 2);
    std::string pgm = d.name("f.pgm");
    std::vector<uint8_t> small(2);  // too small for a row: a buffer of the writer's own is used
    ASSERT_EQ(saveFrameInPGM(&im, &f, pgm.c_str(), small.data(), 2, 0), 0);
    // The length is 13 header bytes (3 + 4 + 6) plus 6 sample bytes.
    EXPECT_EQ(slurp(pgm), std::string("P5\n1 3\n65535\n\x02\x01\xB0\xA0\xFF\xFF", 19));
    std::vector<uint8_t> back(6);
    S_Frame g = frame_over(back);
    ASSERT_EQ(loadFrameFromPGMFile(&im, &g, pgm.c_str()), 0);
    EXPECT_EQ(back, px);
}

// The first two refusals must come before the output is created, so the test also checks that no
// file was left behind. -4 means the frame does not fit the format, -2 that the file could not be
// opened.
TEST(AuxfnPgm, SaveRefusesWhatItCannotWriteWholly)
{
    TempDir d;
    std::vector<uint8_t> px(5);
    S_Frame f = frame_over(px);
    S_ImageDescriptor im = image(2, 3, 8);
    std::string pgm = d.name("f.pgm");
    EXPECT_EQ(saveFrameInPGM(&im, &f, pgm.c_str(), nullptr, 0, 1), -4);  // 5 bytes for 6 samples
    EXPECT_FALSE(fs::exists(pgm));
    // 24 bytes are enough for six 32-bit samples, so the refusal here is due to the sample depth
    // and not to a short frame.
    std::vector<uint8_t> wide(24);
    S_Frame w = frame_over(wide);
    S_ImageDescriptor im32 = image(2, 3, 32);
    EXPECT_EQ(saveFrameInPGM(&im32, &w, pgm.c_str(), nullptr, 0, 1), -4);
    EXPECT_FALSE(fs::exists(pgm));
    std::vector<uint8_t> ok(6);
    S_Frame o = frame_over(ok);
    EXPECT_EQ(saveFrameInPGM(&im, &o, d.name("no/such/dir.pgm").c_str(), nullptr, 0, 1), -2);
}

// One file content with the descriptor it is loaded against. room is the frame's allocated size in
// bytes and result the return code expected from the loader.
struct PgmLoadCase {
    const char *name;
    std::string content;
    uint16_t rows, cols, bits;
    size_t room;
    int result;
    // Lets the test framework print the case by name instead of dumping the bytes of the
    // structure.
    friend std::ostream &operator<<(std::ostream &os, const PgmLoadCase &c) { return os << c.name; }
};

class AuxfnPgmLoad : public ::testing::TestWithParam<PgmLoadCase> {};

TEST_P(AuxfnPgmLoad, ChecksHeaderGeometryAndRoom)
{
    const PgmLoadCase &c = GetParam();
    TempDir d;
    std::string f = d.file("x.pgm", c.content);
    S_ImageDescriptor im = image(c.rows, c.cols, c.bits);
    // One guard byte past the room shows that nothing is written beyond it.
    std::vector<uint8_t> buf(c.room + 1, 0x5A);
    S_Frame fr{};
    fr.data = buf.data();
    fr.allocatedsize = static_cast<uint32_t>(c.room);
    // 7 matches none of the sizes involved, so the check at the end shows that the loader leaves
    // datasize alone, on success as well as on failure.
    fr.datasize = 7;
    EXPECT_EQ(loadFrameFromPGMFile(&im, &fr, f.c_str()), c.result);
    EXPECT_EQ(buf[c.room], 0x5A);
    EXPECT_EQ(fr.datasize, 7u);
}

// The codes follow the order of the file: -3 signature, -4 rows and columns, -5 maximum value, -6
// room in the frame, -7 samples. Each failing case is meant to pass the earlier checks. The 8-bit
// cases with too high a maximum therefore get 12 bytes of data and room, and frame_too_small
// offers 11 bytes where 2 * 3 * 2 = 12 are needed.
INSTANTIATE_TEST_SUITE_P(Files, AuxfnPgmLoad, ::testing::Values(
    PgmLoadCase{"plain", "P5\n2 3\n255\nabcdef", 2, 3, 8, 6, 0},
    PgmLoadCase{"comment_lines_skipped", "P5\n# made here\n#again\n2 3\n255\nabcdef", 2, 3, 8, 6, 0},
    PgmLoadCase{"not_p5", "P2\n2 3\n255\nabcdef", 2, 3, 8, 6, -3},
    PgmLoadCase{"empty_file", "", 2, 3, 8, 6, -3},
    PgmLoadCase{"numbers_differ", "P5\n3 2\n255\nabcdef", 2, 3, 8, 6, -4},
    PgmLoadCase{"numbers_missing", "P5\n2\n255\nabcdef", 2, 3, 8, 6, -4},
    PgmLoadCase{"max_65535_for_8_bit", "P5\n2 3\n65535\nabcdefabcdef", 2, 3, 8, 12, -5},
    PgmLoadCase{"max_256_for_8_bit", "P5\n2 3\n256\nabcdefabcdef", 2, 3, 8, 12, -5},
    PgmLoadCase{"max_zero", "P5\n2 3\n0\nabcdef", 2, 3, 8, 6, -5},
    PgmLoadCase{"max_beyond_two_bytes", "P5\n2 3\n70000\nabcdefabcdef", 2, 3, 16, 12, -5},
    PgmLoadCase{"max_65535_for_16_bit", "P5\n2 3\n65535\nabcdefabcdef", 2, 3, 16, 12, 0},
    PgmLoadCase{"frame_too_small", "P5\n2 3\n65535\nabcdefabcdef", 2, 3, 16, 11, -6},
    PgmLoadCase{"samples_cut_short", "P5\n2 3\n255\nabcde", 2, 3, 8, 6, -7}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AuxfnPgm, MissingFileCannotBeLoaded)
{
    S_ImageDescriptor im = image(2, 3, 8);
    std::vector<uint8_t> buf(6);
    S_Frame f = frame_over(buf);
    EXPECT_EQ(loadFrameFromPGMFile(&im, &f, "/nonexistent-dir/x.pgm"), -2);
}

// unique_ptr skips its deleter for a null pointer, so a tmpfile that failed to open never reaches
// fclose. Closing also removes the temporary file.
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The arguments after the streams are bytes per sample, the swap flag, rows, columns and a row
// buffer. Swapping on the way out and again on the way in must restore the original bytes.
TEST(AuxfnPgmStreams, RawToPgmAndBackWithSwappedSamples)
{
    std::vector<uint8_t> raw{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};  // 2 rows of 2 samples
    File in(tmpfile()), pgm(tmpfile()), out(tmpfile());
    ASSERT_TRUE(in && pgm && out);
    std::fwrite(raw.data(), 1, raw.size(), in.get());
    std::rewind(in.get());
    // One row is 2 samples of 2 bytes, so 4 bytes are the least the row buffer can have.
    std::vector<uint8_t> row(4);
    ASSERT_EQ(savePGM(in.get(), pgm.get(), 2, 1, 2, 2, row.data()), 0);
    // The same stream was just written. It must be repositioned before it is read, both to start
    // at the header and because C requires it between output and input.
    std::rewind(pgm.get());
    std::string text(64, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), pgm.get()));
    EXPECT_EQ(text, std::string("P5\n2 2\n65535\n\x02\x01\x04\x03\x06\x05\x08\x07", 21));
    std::rewind(pgm.get());
    ASSERT_EQ(loadPGM(pgm.get(), out.get(), 2, 1, 2, 2, row.data()), 0);
    std::rewind(out.get());
    // Twice the expected size, so that surplus output would lengthen the result and fail the
    // comparison.
    std::vector<uint8_t> back(16);
    back.resize(std::fread(back.data(), 1, back.size(), out.get()));
    EXPECT_EQ(back, raw);
}

// The stream functions have codes of their own: -1 for a missing stream, -2 for a missing row
// buffer, -4 for differing geometry and also for missing samples, where the frame loader gives -7.
TEST(AuxfnPgmStreams, Failures)
{
    File in(tmpfile()), pgm(tmpfile());
    ASSERT_TRUE(in && pgm);
    std::vector<uint8_t> row(8);
    EXPECT_EQ(savePGM(nullptr, pgm.get(), 1, 0, 1, 1, row.data()), -1);
    EXPECT_EQ(savePGM(in.get(), pgm.get(), 1, 0, 1, 1, nullptr), -2);
    EXPECT_EQ(savePGM(in.get(), pgm.get(), 1, 0, 1, 4, row.data()), -4);  // empty input
    std::fputs("P5\n1 4\n65535\n", in.get());
    std::rewind(in.get());
    // One byte a sample cannot hold a maximum of 65535. Geometry matches here, so the maximum is
    // what fails. The stream is rewound before each further call because a load consumes the
    // header.
    EXPECT_EQ(loadPGM(in.get(), pgm.get(), 1, 0, 1, 4, row.data()), -5);
    std::rewind(in.get());
    EXPECT_EQ(loadPGM(in.get(), pgm.get(), 2, 0, 4, 1, row.data()), -4);
    std::rewind(in.get());
    EXPECT_EQ(loadPGM(in.get(), pgm.get(), 2, 0, 1, 4, row.data()), -4);  // no samples follow
    EXPECT_EQ(loadPGM(in.get(), nullptr, 2, 0, 1, 4, row.data()), -1);
}

// ---- Raw frame files ----

TEST(AuxfnFrameFiles, CodedFrameRoundTrip)
{
    TempDir d;
    std::vector<uint8_t> bytes{9, 8, 7, 6, 5};
    S_Frame f = frame_over(bytes, 2);
    // frame_over set 3 for the part after skip. All 5 bytes are asked for instead, which is within
    // the buffer only when writing starts at data itself.
    f.datasize = 5;  // written from data, skip not applied
    std::string name = d.name("frame.raw");
    ASSERT_EQ(saveCodedFrameInFile(&f, name.c_str()), 0);
    EXPECT_EQ(get_file_length(name.c_str()), 5);

    S_CodedFragment frag{};
    // Must come from malloc, since the loader releases it with the C heap. The stale skip of 1 is
    // there to show that a load resets it.
    frag.data = static_cast<uint8_t *>(std::malloc(3));  // replaced and freed
    frag.skip = 1;
    ASSERT_EQ(loadCodedFragmentFromFile(nullptr, name.c_str(), &frag), 0);
    ASSERT_NE(frag.data, nullptr);
    EXPECT_EQ(frag.datasize, 5u);
    EXPECT_EQ(frag.allocatedsize, 5u);
    EXPECT_EQ(frag.skip, 0u);
    EXPECT_EQ(std::vector<uint8_t>(frag.data, frag.data + 5), bytes);

    // An empty file and a missing file release the fragment's data.
    std::string empty = d.file("empty.raw", "");
    // The fragment still owns the five bytes of the successful load, and this failing call is what
    // frees them. The next case needs a new block for the same reason.
    EXPECT_EQ(loadCodedFragmentFromFile(nullptr, empty.c_str(), &frag), -3);
    EXPECT_EQ(frag.data, nullptr);
    EXPECT_EQ(frag.datasize, 0u);
    frag.data = static_cast<uint8_t *>(std::malloc(3));
    frag.datasize = 3;
    EXPECT_EQ(loadCodedFragmentFromFile(nullptr, d.name("none.raw").c_str(), &frag), -2);
    EXPECT_EQ(frag.data, nullptr);
    EXPECT_EQ(frag.datasize, 0u);

    EXPECT_EQ(saveCodedFrameInFile(&f, d.name("no/dir/x.raw").c_str()), -2);
    EXPECT_EQ(get_file_length(d.name("none.raw").c_str()), -1);
    // Length 0 for an empty file differs from -1 for a missing one, so callers can tell the two
    // apart.
    EXPECT_EQ(get_file_length(empty.c_str()), 0);
}

// ---- Single frames ----

TEST(AuxfnGetFrame, CallerReceivesItsOwnCopyOfTheFrame)
{
    TempDir d;
    S_ImageDescriptor im = image(2, 3, 16);
    im.NumberOfFrames = 3;
    std::string bytes;
    // Sample i has low byte i and high byte 0x10 + i, so every sample is unique and tells its
    // position. 18 samples make three frames of 6.
    for (int i = 0; i < 18; i++)
        bytes += {static_cast<char>(i), static_cast<char>(0x10 + i)};
    std::string raw = d.file("px.raw", bytes);
    S_PixelData *pds = pdstest::new_descriptor(im, raw.c_str(), TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1");
    ASSERT_NE(pds, nullptr);
    // 36 bytes are three frames of 2 * 3 * 2 = 12 bytes.
    ASSERT_EQ(pdstest::index_native(&pds, 36), 0);

    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    DicomIOObject io{};
    init_IOObject(&io);
    // An address that is never dereferenced. It only shows that a failed call leaves the caller's
    // pointer as it was.
    void *px = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(getFrame(&app, &io, pds, 2, &px), -1);  // no decoder registered yet
    EXPECT_EQ(px, reinterpret_cast<void *>(0x1));
    ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
    px = nullptr;
    ASSERT_EQ(getFrame(&app, &io, pds, 2, &px), 0);
    ASSERT_NE(px, nullptr);
    uint16_t want[6];
    // Frame 2 starts at sample 6, so the first value wanted is 0x1606 in host byte order.
    for (int i = 0; i < 6; i++)
        want[i] = static_cast<uint16_t>((0x10 + 6 + i) << 8 | (6 + i));
    EXPECT_EQ(std::memcmp(px, want, 12), 0);
    // The frame is the caller's own malloc block and is released apart from the descriptor, which
    // the test frees at the end.
    std::free(px);
    // Frames are numbered from 1, so with three frames both 0 and 4 lie just outside the range.
    for (int bad : {0, 4, -1}) {
        px = nullptr;
        EXPECT_EQ(getFrame(&app, &io, pds, bad, &px), -1) << bad;
        EXPECT_EQ(px, nullptr);
    }
    done_AppData(&app);
    std::free(pds);
}

// ---- Pixel Data queries ----

class AuxfnPixelDataQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
    }
    void TearDown() override
    {
        DO_closeObject(&io);
        done_AppData(&app);
    }
    // Adds a descriptor with n rows as the Pixel Data value.
    void add_descriptor(uint16_t n)
    {
        // The fragment rows follow the descriptor in the same block. allocsize and the element's
        // ValueLength must both state this full size.
        size_t size = sizeof(S_PixelData) + n * sizeof(S_EBOT);
        std::vector<uint8_t> bytes(size, 0);
        auto *pds = reinterpret_cast<S_PixelData *>(bytes.data());
        pds->allocsize = static_cast<uint32_t>(size);
        pds->Image = image(4, 4, 8);
        pds->TotalNumberOfFragments = n;
        // Points at the fixture's array and not at a local, because the pointer is still read
        // after this function has returned.
        pds->datafilename = name;
        std::strcpy(pds->PixelTransferSyntax, "1.2.840.10008.1.2.5");
        // Rows lie 16 bytes apart from offset 100, one 4 x 4 8-bit frame each. The third row is
        // therefore frame 3 at 100 + 2 * 16 = 132.
        for (uint16_t i = 0; i < n; i++)
            pds->EBOT[i] = S_EBOT{static_cast<uint16_t>(i + 1), 0, 100u + 16u * i, 16};
        DicomElement e{};
        e.Tag1 = 0x7FE0;
        e.Tag2 = 0x0010;
        e.XVRType = EVR_OB;
        e.ValueLength = static_cast<T_VR_UL>(size);
        e.PValueField = bytes.data();
        // The bytes are local and vanish on return, so the tests depend on the object keeping a
        // copy. A failed assertion here leaves only this helper, not the calling test.
        ASSERT_EQ(DO_addElement(&app, io.O, &e), 0);
    }
    S_AppData app{};
    DicomIOObject io{};
    char name[8] = "src.dcm";
};

// Without a Pixel Data element both queries give null. Afterwards the descriptor is a copy that
// the test frees, while the syntax text is only read and not freed.
TEST_F(AuxfnPixelDataQueries, CopyOfTheDescriptorAndItsSyntax)
{
    EXPECT_EQ(get_ppds(&app, io.O), nullptr);
    EXPECT_EQ(GetPixelTransferSyntax(&app, io.O), nullptr);
    add_descriptor(3);
    S_PixelData *pds = get_ppds(&app, io.O);
    ASSERT_NE(pds, nullptr);
    EXPECT_EQ(pds->TotalNumberOfFragments, 3);
    EXPECT_EQ(pds->EBOT[2].FrameNumber, 3);
    EXPECT_EQ(pds->EBOT[2].Offset, 132u);
    EXPECT_STREQ(pds->datafilename, "src.dcm");
    EXPECT_STREQ(GetPixelTransferSyntax(&app, io.O), "1.2.840.10008.1.2.5");
    std::free(pds);
}

// Four bytes are shorter than any descriptor, so both queries must reject the value instead of
// reading it as one.
TEST_F(AuxfnPixelDataQueries, PixelDataThatIsNoDescriptorIsNone)
{
    DicomElement e{};
    e.Tag1 = 0x7FE0;
    e.Tag2 = 0x0010;
    e.XVRType = EVR_OB;
    uint8_t bytes[4] = {1, 2, 3, 4};
    e.ValueLength = 4;
    e.PValueField = bytes;
    ASSERT_EQ(DO_addElement(&app, io.O, &e), 0);
    EXPECT_EQ(get_ppds(&app, io.O), nullptr);
    EXPECT_EQ(GetPixelTransferSyntax(&app, io.O), nullptr);
}

// ---- Pixel Data length of a file ----

class AuxfnImageDataLength : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before the skip, because TearDown also runs for a skipped test and needs
        // initialised application data.
        ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
        if (!peer::have_pydicom())
            GTEST_SKIP() << "pydicom for /usr/bin/python3 is not installed";
    }
    void TearDown() override { done_AppData(&app); }
    // Gives an empty string when the sample is not installed, which lets each test skip or go on
    // without it.
    std::string pydicom_file(const char *name)
    {
        std::string f = peer::kPydicomFiles + "/" + name;
        return fs::exists(f) ? f : std::string();
    }
    S_AppData app{};
    peer::TempDir dir;
};

// The expected length is not written down here but taken from the file the helper script extracts,
// so the result is checked against an independent reader.
TEST_F(AuxfnImageDataLength, NativeValueIsTheSumOfItsFrames)
{
    std::string f = pydicom_file("rtdose.dcm");  // 15 frames of 10 x 10 32-bit samples
    if (f.empty())
        GTEST_SKIP() << "rtdose.dcm of pydicom is not installed";
    fs::path raw = dir.path / "px.raw";
    ASSERT_TRUE(peer::run(std::string(peer::kPython) + " " + peer::shq(peer::kHelper) + " pixels " + peer::shq(f) +
                          " " + peer::shq(raw)));
    EXPECT_EQ(getDCMFileImageDataLength(&app, f.c_str()), static_cast<int32_t>(fs::file_size(raw)));
}

// The source's offset table is empty, yet the expected length counts a table with a 4-byte entry
// for each of the 15 frames.
TEST_F(AuxfnImageDataLength, EncapsulatedValueWithAFullOffsetTable)
{
    std::string f = pydicom_file("rtdose_rle.dcm");  // one fragment per frame, empty offset table
    if (f.empty())
        GTEST_SKIP() << "rtdose_rle.dcm of pydicom is not installed";
    ASSERT_TRUE(peer::run(std::string(peer::kPython) + " " + peer::shq(peer::kHelper) + " frames " + peer::shq(f) +
                          " " + peer::shq(dir.path)));
    // Offset table item with one offset per frame, each fragment item, sequence delimitation.
    int64_t want = 8 + 4 * 15 + 8;
    // Table and delimiter already make 8 + 60 + 8 = 76 bytes. Each fragment adds its 8-byte item
    // header and its data.
    for (int n = 1; n <= 15; n++)
        want += 8 + static_cast<int64_t>(fs::file_size(dir.path / ("frame" + std::to_string(n) + ".rle")));
    EXPECT_EQ(getDCMFileImageDataLength(&app, f.c_str()), want);
}

// A readable file without Pixel Data has length 0, and -1 is kept for files that are missing or
// not DICOM. Only the first part depends on the pydicom sample.
TEST_F(AuxfnImageDataLength, NoPixelDataAndUnreadableFiles)
{
    std::string f = pydicom_file("rtplan.dcm");
    if (!f.empty()) {
        EXPECT_EQ(getDCMFileImageDataLength(&app, f.c_str()), 0);
    }
    EXPECT_EQ(getDCMFileImageDataLength(&app, (dir.path / "none.dcm").c_str()), -1);
    std::string junk = (dir.path / "junk.dcm").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is read.
    std::ofstream(junk) << "not a DICOM file at all";
    EXPECT_EQ(getDCMFileImageDataLength(&app, junk.c_str()), -1);
}

// ---- File masks ----

struct MaskCase {
    // part goes before the dot and each item of list after it. masks holds the results expected in
    // order, and is empty when the first call should already report the end.
    const char *name;
    const char *part;
    const char *list;  // null: no list
    int sep;
    std::vector<std::string> masks;
    friend std::ostream &operator<<(std::ostream &os, const MaskCase &c) { return os << c.name; }
};

class AuxfnFileMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AuxfnFileMask, GivesEachMaskThenTwo)
{
    const MaskCase &c = GetParam();
    // nextfilemask takes the list as a modifiable pointer that carries the position between calls,
    // so it gets a writable copy that lives as long as the loop.
    std::string storage = c.list != nullptr ? c.list : "";
    char *list = c.list != nullptr ? storage.data() : nullptr;
    char *mask = nullptr;
    std::vector<std::string> got;
    int r = 0;
    // The guard stops a function that never reports its end from looping for ever. The same mask
    // pointer is passed each time and freed once after the last call.
    for (int guard = 0; guard < 20 && (r = nextfilemask(&mask, c.part, &list, c.sep)) == 0; guard++)
        got.push_back(mask);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(got, c.masks);
    // Once the list is used up, a further call must report the end again and not start over.
    EXPECT_EQ(nextfilemask(&mask, c.part, &list, c.sep), 2);
    std::free(mask);
}

// A null list gives the bare part once, while an empty list gives nothing. An item's own leading
// dot is not doubled, an empty item in the middle still gives "*.", and a trailing separator adds
// no item. The long part has 130 letters, to show that the mask is not cut.
INSTANTIATE_TEST_SUITE_P(AuxLists, AuxfnFileMask, ::testing::Values(
    MaskCase{"no_list", "*", nullptr, ',', {"*"}},
    MaskCase{"two_extensions", "*", "dcm,.inf", ',', {"*.dcm", "*.inf"}},
    MaskCase{"empty_item", "*", "dcm,,inf", ',', {"*.dcm", "*.", "*.inf"}},
    MaskCase{"trailing_separator", "*", "dcm,", ',', {"*.dcm"}},
    MaskCase{"empty_list", "*", "", ',', {}},
    MaskCase{"other_separator", "img", "a;b", ';', {"img.a", "img.b"}},
    MaskCase{"long_part", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
                          "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "dcm", ',',
             {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
              "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.dcm"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Any missing argument gives 1, distinct from the 2 that ends a list, and the mask stays
// unallocated.
TEST(AuxfnFileMaskErrors, NullArgumentsGiveOne)
{
    char *list = nullptr;
    EXPECT_EQ(nextfilemask(nullptr, "*", &list, ','), 1);
    char *mask = nullptr;
    EXPECT_EQ(nextfilemask(&mask, "*", nullptr, ','), 1);
    EXPECT_EQ(nextfilemask(&mask, nullptr, &list, ','), 1);
    EXPECT_EQ(mask, nullptr);
}

// ---- Numbered temporary names ----

TEST(AuxfnTempNames, NumberedFromZero)
{
    char *b = MTN_Init(3);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(MTN_GetEntryN(b, 0), "~~0000~~.tmp");
    EXPECT_STREQ(MTN_GetEntryN(b, 1), "~~0001~~.tmp");
    EXPECT_STREQ(MTN_GetEntryN(b, 2), "~~0002~~.tmp");
    // "~~0001~~.tmp" is 12 characters and a terminator. Entries lie back to back in one block, so
    // they are valid until MTN_Free and are not freed singly.
    EXPECT_EQ(MTN_GetEntryN(b, 1), b + 13);  // thirteen bytes an entry below 10000
    EXPECT_EQ(MTN_GetEntryN(b, 3), nullptr);
    EXPECT_EQ(MTN_GetEntryN(b, -1), nullptr);
    MTN_Free(b);
    MTN_Free(nullptr);
    EXPECT_EQ(MTN_Init(-1), nullptr);
}

// From 10000 on a name has five digits and needs 14 bytes, so the 13-byte spacing no longer holds
// there. The entries on both sides of the change are checked for cut or overlapping text.
TEST(AuxfnTempNames, NamesFrom10000KeepTheirExtension)
{
    char *b = MTN_Init(10002);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(MTN_GetEntryN(b, 9999), "~~9999~~.tmp");
    EXPECT_STREQ(MTN_GetEntryN(b, 10000), "~~10000~~.tmp");
    EXPECT_STREQ(MTN_GetEntryN(b, 10001), "~~10001~~.tmp");
    MTN_Free(b);
}

// ---- AuxLists ----

TEST(AuxfnLists, DynLibListKeepsPairsWithNulls)
{
    // Names and option texts share an index. A library without options keeps a null in its place,
    // so that later pairs stay aligned.
    DynLibList l;
    initDynLibList(&l);
    ASSERT_EQ(addDynLibToList(&l, "rle", nullptr), 0);
    std::string opt = "f=5";
    ASSERT_EQ(addDynLibToList(&l, "png", opt.c_str()), 0);
    opt[0] = 'x';  // copies, not the caller's text
    ASSERT_EQ(l.nLibs, 2);
    EXPECT_STREQ(l.libNames[0], "rle");
    EXPECT_EQ(l.libInitStrings[0], nullptr);
    EXPECT_STREQ(l.libInitStrings[1], "f=5");
    freeDynLibList(&l);
    EXPECT_EQ(l.nLibs, 0);
    EXPECT_EQ(l.libNames, nullptr);
    EXPECT_EQ(l.libInitStrings, nullptr);
    // The first call reset the list to empty, so freeing it again has nothing to release.
    freeDynLibList(&l);
}

TEST(AuxfnLists, StringListAppendsCopies)
{
    StringList s;
    initStringList(&s);
    for (const char *t : {"a", "bb", "ccc"})
        ASSERT_EQ(addStringToList(&s, t), 0);
    // A null is stored as an entry and counted, which brings the list to four. A null list, in
    // contrast, is refused with -2.
    ASSERT_EQ(addStringToList(&s, nullptr), 0);
    ASSERT_EQ(s.nStrings, 4);
    EXPECT_STREQ(s.pStrings[2], "ccc");
    EXPECT_EQ(s.pStrings[3], nullptr);
    freeStringList(&s);
    EXPECT_EQ(s.nStrings, 0);
    EXPECT_EQ(s.pStrings, nullptr);
    EXPECT_EQ(addStringToList(nullptr, "a"), -2);
}

// The function takes the address of the pointer so that it can clear it. That makes the second
// call harmless, and a null address is accepted too.
TEST(AuxfnLists, DFree0ClearsThePointer)
{
    void *p = std::malloc(4);
    D_Free_0(&p);
    EXPECT_EQ(p, nullptr);
    D_Free_0(&p);
    D_Free_0(nullptr);
}

}  // namespace
