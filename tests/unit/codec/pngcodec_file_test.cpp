// PNG codec inside whole files: a native object written with PNG-coded pixel data and back, and a
// libpng failure while writing, which must leave the destination as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec.h"
#include "nativecodec.h"
#include "pngcodec.h"
#include "common/bytes.h"
#include "common/dicomio.h"

namespace {

using namespace bytes;

const char *const SOP_CLASS = "1.2.840.10008.5.1.4.1.1.20";
const char *const SOP_INST = "1.2.826.0.1.3680043.2.1125.1.42";

// Two frames of 7 x 5 samples, 12 of 16 bits stored, little-endian.
std::string pixels()
{
    std::string px;
    for (int i = 0; i < 2 * 35; i++)
        px += u16(static_cast<uint16_t>((i * 397 + 5) & 0x0FFF));
    return px;
}

std::string native_file()
{
    return preamble_meta("1.2.840.10008.1.2.1") + expl(0x0008, 0x0016, "UI", uid(SOP_CLASS)) +
           expl(0x0008, 0x0018, "UI", uid(SOP_INST)) + expl(0x0028, 0x0002, "US", u16(1)) +
           expl(0x0028, 0x0004, "CS", "MONOCHROME2 ") + expl(0x0028, 0x0008, "IS", "2 ") +
           expl(0x0028, 0x0010, "US", u16(5)) + expl(0x0028, 0x0011, "US", u16(7)) +
           expl(0x0028, 0x0100, "US", u16(16)) + expl(0x0028, 0x0101, "US", u16(12)) +
           expl(0x0028, 0x0102, "US", u16(11)) + expl(0x0028, 0x0103, "US", u16(0)) +
           expl(0x7FE0, 0x0010, "OW", pixels());
}

class PngCodecFile : public dicomio::ScratchDirFixture {
protected:
    void SetUp() override
    {
        dicomio::ScratchDirFixture::SetUp();
        ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
        ASSERT_EQ(png_LibraryInit(&app, nullptr), 0);
    }
    // Reads path into a fresh I/O object.
    int16_t load(const std::string &path)
    {
        DO_closeObject(&io);
        init_IOObject(&io);
        return DO_importObjectFromFile(&app, path.c_str(), &io);
    }
    int16_t save_png(const std::string &path)
    {
        io.ObjectTransferSyntax = TS_Encapsulated;
        std::strcpy(io.PixelTransferSyntax, PNG_CODEC_TRANSFER_SYNTAX);
        return DO_copyObjectToFile(&app, &io, path.c_str());
    }
    S_pngLibraryPrivate *settings()
    {
        return static_cast<S_pngLibraryPrivate *>(get_codeclib(&app.codeclibreg, "png")->priv);
    }

};

TEST_F(PngCodecFile, NativeToPngAndBackKeepsEverySample)
{
    TempFile src(native_file());
    ASSERT_EQ(load(src.path()), 0) << logtext();
    std::string png = dir + "/png.dcm";
    ASSERT_EQ(save_png(png), 0) << logtext();
    std::string coded = read_file(png);
    EXPECT_NE(coded.find(uid(PNG_CODEC_TRANSFER_SYNTAX)), std::string::npos);
    EXPECT_NE(coded.find("\x89PNG\r\n\x1a\n"), std::string::npos);
    EXPECT_EQ(coded.find(pixels()), std::string::npos) << "the samples are coded, not copied";

    ASSERT_EQ(load(png), 0) << logtext();
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string back = dir + "/back.dcm";
    ASSERT_EQ(DO_copyObjectToFile(&app, &io, back.c_str()), 0) << logtext();
    std::string out = read_file(back);
    EXPECT_NE(out.find(expl(0x7FE0, 0x0010, "OW", pixels())), std::string::npos);
}

TEST_F(PngCodecFile, LibpngFailureKeepsTheDestination)
{
    // zlib refuses the level: libpng reports an error while the first frame is written. The
    // process goes on, the writer reports the object as not saved and removes its temporary file.
    std::string dest = dir + "/out.dcm";
    {
        TempFile keep("old contents");
        ASSERT_EQ(std::rename(keep.path(), dest.c_str()), 0);
    }
    TempFile src(native_file());
    ASSERT_EQ(load(src.path()), 0) << logtext();
    settings()->pngCompressionLevel = 42;
    EXPECT_EQ(save_png(dest), -1);
    EXPECT_EQ(read_file(dest), "old contents");
    EXPECT_EQ(files(), std::vector<std::string>{"out.dcm"});
    // The fixed message, then libpng's own text on the next line, once: the cause reaches the log.
    const std::string log = logtext();
    const std::string fixed = "Error: DICOM object " + dest + " not fully saved\n";
    const std::string cause = "Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax "
                              "1.2.840.10008.1.2.1 to 4.4.4.4.4.4.4.4.4.1: the coder (library png) failed on frame 1: "
                              "libpng: ";
    size_t at = log.find(fixed + cause);
    ASSERT_NE(at, std::string::npos) << log;
    size_t text = at + fixed.size() + cause.size();
    EXPECT_NE(log[text], '\n') << "libpng's text is empty: " << log;
    EXPECT_EQ(log.find("libpng: ", text), std::string::npos) << "the cause is said twice: " << log;
}

TEST_F(PngCodecFile, DamagedPngFrameFailsTheCopy)
{
    // A PNG-coded file whose second frame's image data chunk has a wrong length (the byte before
    // the chunk type, in the same item): copying it to a native file fails instead of writing
    // whatever the decoder left.
    TempFile src(native_file());
    ASSERT_EQ(load(src.path()), 0) << logtext();
    std::string png = dir + "/png.dcm";
    ASSERT_EQ(save_png(png), 0) << logtext();
    std::string coded = read_file(png);
    size_t second = coded.find("IDAT", coded.find("IDAT") + 4);
    ASSERT_NE(second, std::string::npos);
    coded[second - 1] = static_cast<char>(coded[second - 1] ^ 0x01);
    {
        std::FILE *f = std::fopen(png.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(coded.data(), 1, coded.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(load(png), 0) << logtext();
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string back = dir + "/back.dcm";
    EXPECT_EQ(DO_copyObjectToFile(&app, &io, back.c_str()), -1);
    EXPECT_EQ(files(), std::vector<std::string>{"png.dcm"});
    // libpng's complaint about the chunk reaches the log after the fixed message, naming frame 2.
    EXPECT_NE(logtext().find("Error: DICOM object " + back + " not fully saved\n"
                             "Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax "
                             "4.4.4.4.4.4.4.4.4.1 to 1.2.840.10008.1.2.1: the decoder (library png) failed on frame 2: "
                             "libpng: "),
              std::string::npos)
        << logtext();
}

TEST_F(PngCodecFile, SourceCutShortAfterReadingNamesTheCause)
{
    // The file is cut after it was read: its last frame is no longer there when the copy reads
    // it from the open file. The copy fails and says why, with the file's name.
    TempFile src(native_file());
    ASSERT_EQ(load(src.path()), 0) << logtext();
    std::string png = dir + "/png.dcm";
    ASSERT_EQ(save_png(png), 0) << logtext();
    ASSERT_EQ(load(png), 0) << logtext();
    const std::string coded = read_file(png);
    ASSERT_EQ(truncate(png.c_str(), static_cast<off_t>(coded.size() - 16)), 0);
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string back = dir + "/back.dcm";
    EXPECT_EQ(DO_copyObjectToFile(&app, &io, back.c_str()), -1);
    EXPECT_EQ(files(), std::vector<std::string>{"png.dcm"});
    EXPECT_NE(logtext().find("Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax "
                             "4.4.4.4.4.4.4.4.4.1 to 1.2.840.10008.1.2.1: the decoder (library png) failed on frame "),
              std::string::npos)
        << logtext();
    EXPECT_NE(logtext().find("the source file " + png + " ends before the Pixel Data value does"), std::string::npos)
        << logtext();
}

}  // namespace
