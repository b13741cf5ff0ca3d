// Conversion rule of group 7FE0: Pixel Data as a descriptor of the frames in the Interfile data
// file, the search for that file, the checks that stop a conversion, and whole objects written
// through the Interfile decoder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dicomwr.h"
#include "interfilecodec.h"
#include "nativecodec.h"
#include "nm.h"

namespace {

using convert::kHead;

const char kNotValid[] = "Error: The name of the data file is not valid.";
const char kNotConverted[] = "Error: Didn't convert the pixel data";

// The geometry lines of frames of 4 columns, 2 rows and the given bytes per sample.
std::string geometry(int bytes)
{
    return "matrix size [1] := 4\nmatrix size [2] := 2\nnumber of bytes per pixel := " + std::to_string(bytes) +
           "\nnumber format := unsigned integer\n";
}

// Bytes 0, 1, 2, ... of a data file.
std::string counting(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

class Rela7FE0 : public nmtest::NMRules {
protected:
    // Reads a header written at path (relative to the test directory) against the small definition.
    void header_at(const std::string &path, const std::string &lines)
    {
        doneinterfile(&I);
        if (!iapp.Idef) {
            ASSERT_EQ(InitINTERFILEdef(&iapp), 0);
        }
        ASSERT_EQ(readinterfileheader(&iapp, &I, dir.file(path, std::string(kHead) + lines).c_str()), 0);
    }
    // The group 0028 rules of the NM object (Number of Frames included unless sc).
    void pixel_rules(bool sc = false)
    {
        for (i2d_rule rule : {f_Samples_per_Pixel_0028_0002, f_Photometric_Interpretation_0028_0004, f_Rows_0028_0010,
                              f_Columns_0028_0011, f_Bits_Allocated_0028_0100, f_Bits_Stored_0028_0101,
                              f_High_Bit_0028_0102, f_Pixel_Representation_0028_0103})
            ASSERT_EQ(run(rule), 0);
        if (!sc) {
            ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
        }
    }
    // The descriptor that the rule added, with its rows; empty when there is no Pixel Data.
    std::vector<uint8_t> descriptor()
    {
        std::optional<std::string> v = element(0x7FE0, 0x0010);
        return v ? std::vector<uint8_t>(v->begin(), v->end()) : std::vector<uint8_t>();
    }
    std::vector<std::string> rows(const S_PixelData *pds)
    {
        std::vector<std::string> out;
        for (uint16_t i = 0; i < pds->TotalNumberOfFragments; i++) {
            const S_EBOT &r = pds->EBOT[i];
            out.push_back(std::to_string(r.FrameNumber) + "," + std::to_string(r.FragmentNumber) + "," +
                          std::to_string(r.Offset) + "," + std::to_string(r.Size));
        }
        return out;
    }
};

// Descriptors of headers that the rule accepts.
struct DescriptorCase {
    const char *name;
    std::string lines;      // after kHead, "name of data file := d.i33" added
    size_t filesize;        // bytes of d.i33
    bool sc;                // without Number of Frames, as in a Secondary Capture object
    std::vector<std::string> rows;   // frame, fragment, offset, size
    uint32_t offset;
    bool little;
    friend std::ostream &operator<<(std::ostream &os, const DescriptorCase &c) { return os << c.name; }
};

class Rela7FE0Descriptors : public Rela7FE0, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(Rela7FE0Descriptors, RowsOffsetAndByteOrder)
{
    const DescriptorCase &c = GetParam();
    dir.file("d.i33", counting(c.filesize));
    header(std::string(kHead) + "name of data file := d.i33\n" + c.lines);
    pixel_rules(c.sc);
    ASSERT_EQ(run(f_Pixel_Data_7FE0_0010), 0) << ::testing::PrintToString(complaints());
    std::vector<uint8_t> bytes = descriptor();
    ASSERT_GE(bytes.size(), sizeof(S_PixelData));
    auto *pds = reinterpret_cast<const S_PixelData *>(bytes.data());
    EXPECT_EQ(pds->allocsize, bytes.size());
    EXPECT_EQ(pds->allocsize, sizeof(S_PixelData) + c.rows.size() * sizeof(S_EBOT));
    EXPECT_EQ(rows(pds), c.rows);
    EXPECT_EQ(pds->dataoffset, c.offset);
    EXPECT_EQ(pds->datalength, c.rows.size() * pds->Image.decodedframesize);
    EXPECT_EQ(pds->Image.NumberOfFrames, c.rows.size());
    EXPECT_STREQ(pds->datafilename, dir.name("d.i33").c_str());
    EXPECT_EQ(pds->TransferSyntax, c.little ? TS_ExplicitVRLittleEndian : TS_ExplicitVRBigEndian);
    EXPECT_STREQ(pds->PixelTransferSyntax, c.little ? "Interfile.Little.Endian" : "Interfile.Big.Endian");
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

const std::string kOneImage = "total number of images := 1\n";

INSTANTIATE_TEST_SUITE_P(
    Rela7FE0, Rela7FE0Descriptors,
    ::testing::Values(
        DescriptorCase{"ThreeFramesOf64x64x16",
                       "matrix size [1] := 64\nmatrix size [2] := 64\nnumber of bytes per pixel := 2\n"
                       "total number of images := 3\nimagedata byte order := LITTLEENDIAN\n",
                       3 * 8192, false, {"1,0,0,8192", "2,0,8192,8192", "3,0,16384,8192"}, 0, true},
        DescriptorCase{"StartingBlocksOf2048", geometry(2) + "total number of images := 2\ndata starting block := 3\n",
                       6144 + 32, false, {"1,0,6144,16", "2,0,6160,16"}, 6144, false},
        DescriptorCase{"OffsetInBytesBeforeStartingBlock",
                       geometry(2) + kOneImage + "data starting block := 3\ndata offset in bytes := 512\n", 512 + 16,
                       false, {"1,0,512,16"}, 512, false},
        DescriptorCase{"LittleEndianInAnyCase", geometry(1) + kOneImage + "imagedata byte order := littleEndian\n", 8,
                       false, {"1,0,0,8"}, 0, true},
        DescriptorCase{"BigEndianOfOtherWords", geometry(2) + kOneImage + "imagedata byte order := PDP\n", 16, false,
                       {"1,0,0,16"}, 0, false},
        DescriptorCase{"FileLongerThanTheFrames", geometry(4) + kOneImage, 100, false, {"1,0,0,32"}, 0, false},
        // A Secondary Capture image: one frame, also without "total number of images".
        DescriptorCase{"SecondaryCaptureWithoutImageCount", geometry(1), 8, true, {"1,0,0,8"}, 0, false},
        DescriptorCase{"SecondaryCaptureOfOneImage", geometry(1) + kOneImage, 8, true, {"1,0,0,8"}, 0, false}),
    nmtest::named<DescriptorCase>);

// Where the data file is looked for: beside the header, as written, in lower and in upper case.
TEST_F(Rela7FE0, DataFileBesideTheHeaderInAnyCase)
{
    // A name longer than the 255 characters of a value buffer is used whole.
    const std::string longer = std::string(200, 'd') + "/" + std::string(90, 'f') + ".i33";
    struct {
        std::string header, name, file;
    } cases[] = {
        {"study/scan.hdr", "SCAN.IMG", "study/scan.img"},
        {"study/scan.hdr", "scan.img", "study/SCAN.IMG"},
        {"study/scan.hdr", "data\\scan.img", "study/data/scan.img"},
        {"deep/er/h.hdr", "Scan.img", "deep/er/Scan.img"},
        {"long/h.hdr", longer, "long/" + longer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DO_openObject(&io), 0);
        dir.file(c.file, counting(8));
        header_at(c.header, geometry(1) + "total number of images := 1\nname of data file := " + c.name + "\n");
        pixel_rules();
        ASSERT_EQ(run(f_Pixel_Data_7FE0_0010), 0) << ::testing::PrintToString(complaints());
        std::vector<uint8_t> bytes = descriptor();
        ASSERT_GE(bytes.size(), sizeof(S_PixelData));
        EXPECT_STREQ(reinterpret_cast<const S_PixelData *>(bytes.data())->datafilename, dir.name(c.file).c_str());
        std::filesystem::remove(dir.name(c.file));
    }
}

TEST_F(Rela7FE0, AbsoluteNameIsTestedToo)
{
    std::string data = dir.file("elsewhere/abs.i33", counting(8));
    header(std::string(kHead) + geometry(1) + "total number of images := 1\nname of data file := " + data + "\n");
    pixel_rules();
    ASSERT_EQ(run(f_Pixel_Data_7FE0_0010), 0);
    std::vector<uint8_t> bytes = descriptor();
    ASSERT_GE(bytes.size(), sizeof(S_PixelData));
    EXPECT_STREQ(reinterpret_cast<const S_PixelData *>(bytes.data())->datafilename, data.c_str());

    ASSERT_EQ(DO_openObject(&io), 0);
    header(std::string(kHead) + geometry(1) + "total number of images := 1\nname of data file := " + data + "x\n");
    pixel_rules();
    EXPECT_EQ(run(f_Pixel_Data_7FE0_0010), -1);
    EXPECT_EQ(element(0x7FE0, 0x0010), std::nullopt);
    std::vector<std::string> said = complaints();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[1], kNotValid);
    EXPECT_EQ(said[2], kNotConverted);
}

// A header named without a directory finds its data file in the working directory.
TEST_F(Rela7FE0, HeaderWithoutDirectoryLooksInTheWorkingDirectory)
{
    dir.file("plain.i33", counting(8));
    dir.file("plain.h33", std::string(kHead) + geometry(1) + kOneImage + "name of data file := plain.i33\n");
    std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(InitINTERFILEdef(&iapp), 0);
    int16_t read = readinterfileheader(&iapp, &I, "plain.h33");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_EQ(read, 0);
    pixel_rules();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    int16_t r = run(f_Pixel_Data_7FE0_0010);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_EQ(r, 0);
    std::vector<uint8_t> bytes = descriptor();
    ASSERT_GE(bytes.size(), sizeof(S_PixelData));
    EXPECT_STREQ(reinterpret_cast<const S_PixelData *>(bytes.data())->datafilename, "./plain.i33");
}

// Headers whose pixels cannot be converted: the rule fails, adds nothing, and its last words are
// the fixed error.
struct RefusedCase {
    const char *name;
    std::string lines;      // after kHead
    size_t filesize;        // bytes of d.i33
    bool sc;
    std::vector<std::string> before;   // what is logged before kNotConverted
    friend std::ostream &operator<<(std::ostream &os, const RefusedCase &c) { return os << c.name; }
};

class Rela7FE0Refused : public Rela7FE0, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Rela7FE0Refused, StopTheConversion)
{
    const RefusedCase &c = GetParam();
    dir.file("d.i33", counting(c.filesize));
    header(std::string(kHead) + c.lines);
    pixel_rules(c.sc);
    EXPECT_EQ(run(f_Pixel_Data_7FE0_0010), -1);
    EXPECT_EQ(element(0x7FE0, 0x0010), std::nullopt);
    std::vector<std::string> want = c.before;
    for (std::string &line : want) {
        for (size_t at = line.find("$DIR"); at != std::string::npos; at = line.find("$DIR"))
            line.replace(at, 4, dir.path.string());
    }
    want.push_back(kNotConverted);
    EXPECT_EQ(complaints(), want);
}

const std::string kOne = "name of data file := d.i33\ntotal number of images := 1\n";

INSTANTIATE_TEST_SUITE_P(
    Rela7FE0, Rela7FE0Refused,
    ::testing::Values(
        RefusedCase{"NoDataFileName", geometry(1) + kOneImage, 8, false, {kNotValid}},
        RefusedCase{"NoDataFile", geometry(1) + kOneImage + "name of data file := Gone.i33\n", 8, false,
                    {"Warning: No data file \"Gone.i33\" found: $DIR/Gone.i33, $DIR/gone.i33, $DIR/GONE.I33",
                     kNotValid}},
        RefusedCase{"DataFileShorterThanTheFrames",
                    geometry(2) + "name of data file := d.i33\ntotal number of images := 3\n"
                                  "data offset in bytes := 10\n",
                    10 + 3 * 16 - 1, false,
                    {"Error: The data file $DIR/d.i33 holds 57 bytes, fewer than the 58 that 3 frames of 16 bytes "
                     "from offset 10 need"}},
        RefusedCase{"DataBeyond4GiB", geometry(2) + kOne + "data offset in bytes := 4294967290\n", 16, false,
                    {"Error: The pixel data of $DIR/d.i33 end at byte 4294967306, beyond the 4 GiB that a "
                     "descriptor addresses"}},
        RefusedCase{"OffsetNotANumber", geometry(1) + kOne + "data offset in bytes := -1\n", 8, false,
                    {"Warning: Not an integer from 0 to 4294967295 in Interfile key \"data offset in bytes\": \"-1\""}},
        RefusedCase{"FrameWithoutBytes", kOne + "number of bytes per pixel := 2\n", 8, false,
                    {"Error: Pixel data: a frame of 0 rows, 0 columns, 16 bits allocated and 1 samples per pixel "
                     "holds no bytes"}},
        RefusedCase{"FloatSamples",
                    kOne + "matrix size [1] := 4\nmatrix size [2] := 2\nnumber of bytes per pixel := 4\n"
                           "number format := short float\n",
                    32, false,
                    {"Error: Pixel data of number format \"short float\" cannot be converted: the image holds integer "
                     "samples only"}},
        RefusedCase{"BitSamples",
                    kOne + "matrix size [1] := 8\nmatrix size [2] := 1\nnumber of bytes per pixel := 1\n"
                           "number format := BIT\n",
                    8, false,
                    {"Error: Pixel data of number format \"BIT\" cannot be converted: the image holds integer samples "
                     "only"}},
        RefusedCase{"CompressedData", geometry(1) + kOne + "data compression := JPEG\n", 8, false,
                    {"Error: Pixel data with \"data compression\" \"JPEG\" cannot be converted: only raw samples can"}},
        RefusedCase{"EncodedData", geometry(1) + kOne + "data encode := uuencode\n", 8, false,
                    {"Error: Pixel data with \"data encode\" \"uuencode\" cannot be converted: only raw samples can"}},
        // Bytes above 0x7F of a value (here the C1 control CSI, alone and UTF-8 coded) are shown as \xNN.
        RefusedCase{"CompressionWithAControlByte", geometry(1) + kOne + "data compression := J\x9b" "31m\n", 8, false,
                    {"Error: Pixel data with \"data compression\" \"J\\x9B31m\" cannot be converted: only raw "
                     "samples can"}},
        RefusedCase{"DataFileNameWithAControlByte", geometry(1) + kOneImage + "name of data file := G\xc2\x9b" "1m\n", 8,
                    false,
                    {"Warning: No data file \"G\\xC2\\x9B1m\" found: $DIR/G\\xC2\\x9B1m, $DIR/g\\xC2\\x9B1m, "
                     "$DIR/G\\xC2\\x9B1M",
                     kNotValid}},
        // A Secondary Capture image holds one frame: more images would be lost.
        RefusedCase{"SecondaryCaptureOfThreeImages",
                    geometry(1) + "name of data file := d.i33\ntotal number of images := 3\n", 24, true,
                    {"Error: The image holds one frame, \"total number of images\" is 3"}}),
    nmtest::named<RefusedCase>);

// Something that is not a regular file is never opened: a FIFO would block the conversion.
TEST_F(Rela7FE0, OnlyRegularFilesAreDataFiles)
{
    ASSERT_EQ(mkfifo(dir.name("fifo.i33").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.name("folder.i33"));
    for (const char *name : {"fifo.i33", "folder.i33"}) {
        SCOPED_TRACE(name);
        header(std::string(kHead) + geometry(1) + "total number of images := 1\nname of data file := " + name + "\n");
        pixel_rules();
        EXPECT_EQ(run(f_Pixel_Data_7FE0_0010), -1);
        std::vector<std::string> said = complaints();
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said[said.size() - 2], kNotValid);
    }
}

// Every image of a study must have the geometry that the object states once.
TEST_F(Rela7FE0, ImagesOfDifferentMatrixSizesStop)
{
    std::string frame = "!Dynamic Study (each frame group) :=\n!number of bytes per pixel := 1\n"
                        "!number of images this frame group := 1\nmatrix size [2] := 2\n";
    dir.file("d.i33", counting(40));
    header(std::string(kHead) + "!GENERAL DATA :=\nname of data file := d.i33\n!GENERAL IMAGE DATA :=\n"
                                "!type of data := Dynamic\n!total number of images := 2\n"
                                "!DYNAMIC STUDY (general) :=\nnumber of frame groups := 2\n" +
               frame + "matrix size [1] := 4\n" + frame + "matrix size [1] := 8\n",
           true);
    pixel_rules();
    EXPECT_EQ(run(f_Pixel_Data_7FE0_0010), -1);
    EXPECT_EQ(complaints(),
              (std::vector<std::string>{
                  "Error: The images of the study differ in \"matrix size [1]\" (\"4\" and \"8\"): one object holds "
                  "frames of one kind only",
                  kNotConverted}));
}

// The whole way: the descriptor written through the Interfile decoder and the native coder gives
// the samples of the data file, in little-endian order whatever the header's order.
struct WrittenCase {
    const char *name;
    int bytes;          // per sample
    const char *order;  // "imagedata byte order"
    int swap;           // unit of the byte swap from the data file to the output, 1 for none
    friend std::ostream &operator<<(std::ostream &os, const WrittenCase &c) { return os << c.name; }
};

class Rela7FE0Written : public Rela7FE0, public ::testing::WithParamInterface<WrittenCase> {};

TEST_P(Rela7FE0Written, SamplesReachTheFile)
{
    const WrittenCase &c = GetParam();
    const size_t frame = 4 * 2 * static_cast<size_t>(c.bytes), offset = 6;
    std::string data = counting(offset + 3 * frame + 5);
    dir.file("d.i33", data);
    header(std::string(kHead) + geometry(c.bytes) + "name of data file := d.i33\ntotal number of images := 3\n" +
           "data offset in bytes := 6\nimagedata byte order := " + c.order + "\n");
    pixel_rules();
    ASSERT_EQ(i2d_add_uid(&app, io.O, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.20"), 0);
    ASSERT_EQ(i2d_add_uid(&app, io.O, 0x0008, 0x0018, "1.2.3.4.5"), 0);
    ASSERT_EQ(run(f_Pixel_Data_7FE0_0010), 0);

    ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
    ASSERT_EQ(interfile_LibraryInit(&app, nullptr), 0);
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    io.CopyPixelData = 1;
    std::string out = dir.name("out.dcm");
    ASSERT_EQ(DO_copyObjectToFile(&app, &io, out.c_str()), 0) << ::testing::PrintToString(complaints());

    std::string want = data.substr(offset, 3 * frame);
    for (size_t i = 0; c.swap > 1 && i < want.size(); i += static_cast<size_t>(c.swap))
        std::reverse(want.begin() + static_cast<long>(i), want.begin() + static_cast<long>(i) + c.swap);
    std::string written = files::slurp(out);
    ASSERT_GT(written.size(), want.size() + 4);
    EXPECT_EQ(written.substr(written.size() - want.size()), want) << "Pixel Data ends the file";
    uint32_t length;
    std::memcpy(&length, written.data() + written.size() - want.size() - 4, 4);
    EXPECT_EQ(length, want.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rela7FE0, Rela7FE0Written,
    ::testing::Values(WrittenCase{"Little8", 1, "LITTLEENDIAN", 1}, WrittenCase{"Big8", 1, "BIGENDIAN", 1},
                      WrittenCase{"Little16", 2, "LITTLEENDIAN", 1},
                      WrittenCase{"Big16SwappedInPairs", 2, "BIGENDIAN", 2},
                      WrittenCase{"Little32", 4, "LITTLEENDIAN", 1},
                      WrittenCase{"Big32SwappedInFours", 4, "BIGENDIAN", 4}),
    nmtest::named<WrittenCase>);

}  // namespace
