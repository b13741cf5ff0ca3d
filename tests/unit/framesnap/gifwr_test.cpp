// GIF writer: the file layout (signature, screen, colour map, comment, image, trailer), the
// de-duplicated colour map, the refusals, and LZW streams that a plain GIF decoder reads back to
// the picture, including the clear code once the 4096 codes are used up.
#include "gifwr.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gifread.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gifread::decode;
using gifread::Decoded;

// Runs WriteGIF into memory; the bytes written and the result.
struct Written {
    int result;
    Bytes bytes;
};

// Passes WriteGIF a copy of the picture with ptype 0, so the vector keeps its memory. An empty pic
// goes in as a null pointer, which is how a case asks for a missing picture.
Written write_gif(const Bytes &pic, int w, int h, const Bytes &r, const Bytes &g, const Bytes &b, int numcols,
                  int colorstyle = 1, const char *comment = nullptr)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    Bytes copy(pic);
    int result = WriteGIF(f, copy.empty() ? nullptr : copy.data(), 0, w, h, r.data(), g.data(), b.data(), numcols,
                          colorstyle, comment);
    // open_memstream brings buf and len up to date at a flush or close, so the stream is closed
    // before they are read. The buffer belongs to the caller and is freed once copied.
    fclose(f);
    Written out{result, Bytes(buf, buf + len)};
    free(buf);
    return out;
}

// Entry i has grey level i. All 256 colours differ, so none are merged and the decoded indices
// equal the pixel values.
Bytes grey_map()
{
    Bytes m(256);
    for (int i = 0; i < 256; i++)
        m[i] = static_cast<uint8_t>(i);
    return m;
}

// Colour style 1 keeps these levels, since the weights 11, 16 and 5 add up to 32: level i gives 32
// i / 32 = i.
Written write_grey(const Bytes &pic, int w, int h, const char *comment = nullptr)
{
    Bytes m = grey_map();
    return write_gif(pic, w, h, m, m, m, 256, 1, comment);
}

// The C++ standard fixes the sequence of mt19937 for a seed, so a picture is the same in each run.
// With colours at 3, the values are 0 to 2.
Bytes random_picture(size_t n, unsigned seed, int colours = 256)
{
    std::mt19937 rng(seed);
    Bytes pic(n);
    for (uint8_t &v : pic)
        v = static_cast<uint8_t>(rng() % colours);
    return pic;
}

TEST(GifwrLayout, GreyPictureIsGif87aWithFullGreyMapAndEightBitCodes)
{
    Bytes pic = random_picture(7 * 5, 1);
    Written w = write_grey(pic, 7, 5);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.signature, "GIF87a");
    EXPECT_EQ(d.width, 7u);
    EXPECT_EQ(d.height, 5u);
    // 0xF7 is 0x80 for a global colour map, 7 in bits 4 to 6 for 8 bits of colour resolution, and
    // 7 in the low bits for 2^8 entries.
    EXPECT_EQ(d.flags, 0xF7u);
    EXPECT_EQ(w.bytes[11], 0);   // background colour
    EXPECT_EQ(w.bytes[12], 0);   // aspect ratio
    ASSERT_EQ(d.colormap.size(), 768u);
    for (int i = 0; i < 256; i++)
        ASSERT_TRUE(d.colormap[3 * i] == i && d.colormap[3 * i + 1] == i && d.colormap[3 * i + 2] == i) << i;
    EXPECT_TRUE(d.comments.empty());
    EXPECT_EQ(d.left, 0u);
    EXPECT_EQ(d.top, 0u);
    EXPECT_EQ(d.imagewidth, 7u);
    EXPECT_EQ(d.imageheight, 5u);
    EXPECT_EQ(d.imageflags, 0u);
    EXPECT_EQ(d.codesize, 8);
    // The first code is the clear code 256 in 9 bits.
    size_t data = 13 + 768 + 10 + 1;
    // The byte at data is the length of the first sub-block. Codes are packed from the least
    // significant bit, so the low eight bits of 256 fill the next byte with 0 and its ninth bit is
    // bit 0 of the byte after that.
    EXPECT_EQ(w.bytes[data + 1], 0x00);
    EXPECT_EQ(w.bytes[data + 2] & 1, 1);
    EXPECT_TRUE(d.trailer);
    EXPECT_EQ(d.pixels, pic);
}

TEST(GifwrLayout, TwoColoursGiveOneBitPixelsAndCodeSizeTwo)
{
    Bytes r = {0, 255}, g = {0, 255}, b = {0, 255};
    Bytes pic = random_picture(40 * 3, 2, 2);
    Written w = write_gif(pic, 40, 3, r, g, b, 2);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    // The low three bits are 0, a map of 2^1 entries; the colour resolution stays at 7.
    EXPECT_EQ(d.flags, 0xF0u);
    EXPECT_EQ(d.colormap, (Bytes{0, 0, 0, 255, 255, 255}));
    // GIF has no LZW code size below 2, so one-bit pixels are coded with 2 as well.
    EXPECT_EQ(d.codesize, 2);
    EXPECT_EQ(d.pixels, pic);
}

TEST(GifwrLayout, RepeatedColoursShareTheirFirstIndexAndTheMapIsPaddedWithBlack)
{
    // Entries 0 and 2 are one colour, so are 1 and 4: three colours, a map of four.
    Bytes r = {10, 20, 10, 30, 20}, g = {11, 21, 11, 31, 21}, b = {12, 22, 12, 32, 22};
    Bytes pic = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
    Written w = write_gif(pic, 5, 2, r, g, b, 5, 0);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.flags, 0xF1u);
    EXPECT_EQ(d.colormap, (Bytes{10, 11, 12, 20, 21, 22, 30, 31, 32, 0, 0, 0}));
    // The five input indices 0, 1, 2, 3, 4 become 0, 1, 0, 2, 1, so the picture is rewritten along
    // with the map.
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 0, 2, 1, 1, 2, 0, 1, 0}));
}

TEST(GifwrLayout, ColourStyleOneWritesTheGreyLevelOfEachColour)
{
    Bytes r = {255, 0}, g = {0, 255}, b = {0, 0};
    Written w = write_gif(Bytes{0, 1}, 2, 1, r, g, b, 2, 1);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    // (11 r + 16 g + 5 b) / 32
    EXPECT_EQ(d.colormap, (Bytes{87, 87, 87, 127, 127, 127}));
}

TEST(GifwrLayout, CommentMakesGif89aWithSubBlocksOf255AndTheRest)
{
    // 300 characters need two sub-blocks, 255 + 45. The different first and last letters show a
    // text that is shifted or cut at either end.
    std::string comment(300, 'c');
    comment[0] = 'A';
    comment[299] = 'Z';
    Written w = write_grey(Bytes{1, 2, 3, 4}, 2, 2, comment.c_str());
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.signature, "GIF89a");
    ASSERT_EQ(d.comments.size(), 1u);
    EXPECT_EQ(d.comments[0], comment);
    size_t ext = 13 + 768;
    EXPECT_EQ(w.bytes[ext], 0x21);
    EXPECT_EQ(w.bytes[ext + 1], 0xFE);
    EXPECT_EQ(w.bytes[ext + 2], 255);
    // The text starts at ext + 3, so 255 bytes later comes the length of the second sub-block, and
    // 45 bytes after that the zero that ends the extension.
    EXPECT_EQ(w.bytes[ext + 3 + 255], 45);
    EXPECT_EQ(w.bytes[ext + 3 + 255 + 1 + 45], 0);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4}));
    Bytes none = write_grey(Bytes{1}, 1, 1, "").bytes;   // an empty comment is none
    EXPECT_EQ(std::string(none.begin(), none.begin() + 6), "GIF87a");
}

// A missing stream has its own result, 1, while refused arguments and stream errors give -1.
TEST(GifwrRefuses, NullStreamGivesOneAndWritesNothing)
{
    Bytes m = grey_map();
    Bytes pic = {1};
    EXPECT_EQ(WriteGIF(nullptr, pic.data(), 0, 1, 1, m.data(), m.data(), m.data(), 256, 1, nullptr), 1);
    EXPECT_STREQ(WriteGIF_message(), "WriteGIF: file not open for writing");
    // Handed over with ptype 1, the picture is released even so (the leak check would see it).
    byte *owned = static_cast<byte *>(malloc(1));
    EXPECT_EQ(WriteGIF(nullptr, owned, 1, 1, 1, m.data(), m.data(), m.data(), 256, 1, nullptr), 1);
}

struct RefusedCase {
    const char *name;
    int w, h, numcols;
    Bytes pic;
};

class GifwrRefusesArguments : public ::testing::TestWithParam<RefusedCase> {};

// The arguments must be checked before the signature goes out: the stream has to stay empty, not
// merely end early.
TEST_P(GifwrRefusesArguments, NothingIsWritten)
{
    const RefusedCase &c = GetParam();
    Bytes m = grey_map();
    Written w = write_gif(c.pic, c.w, c.h, m, m, m, c.numcols);
    EXPECT_EQ(w.result, -1);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_STRNE(WriteGIF_message(), "");
}

// Apart from the refused argument the cases are kept valid where they can be: the picture 65536
// wide has all its pixels. In ValueBeyondTheMap four colours allow the values 0 to 3, so 4 is the
// first one refused.
INSTANTIATE_TEST_SUITE_P(
    Table, GifwrRefusesArguments,
    ::testing::Values(RefusedCase{"ZeroWidth", 0, 1, 256, Bytes(1)}, RefusedCase{"ZeroHeight", 1, 0, 256, Bytes(1)},
                      RefusedCase{"WidthBeyond16Bits", 65536, 1, 256, Bytes(65536)},
                      RefusedCase{"NegativeHeight", 1, -3, 256, Bytes(1)},
                      RefusedCase{"NoColours", 1, 1, 0, Bytes(1)},
                      RefusedCase{"MoreThan256Colours", 1, 1, 257, Bytes(1)},
                      RefusedCase{"ValueBeyondTheMap", 2, 1, 4, Bytes{3, 4}},
                      RefusedCase{"NoPicture", 1, 1, 256, Bytes{}}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

TEST(GifwrRefuses, StreamErrorGivesMinusOne)
{
    // /dev/full opens normally and fails writes for lack of space. The 90000 random pixels hardly
    // compress, so the output outgrows a stdio buffer of usual size.
    FILE *full = fopen("/dev/full", "wb");
    if (full == nullptr)
        GTEST_SKIP() << "/dev/full is missing";
    Bytes m = grey_map();
    Bytes pic = random_picture(300 * 300, 3);
    EXPECT_EQ(WriteGIF(full, pic.data(), 0, 300, 300, m.data(), m.data(), m.data(), 256, 1, nullptr), -1);
    EXPECT_STREQ(WriteGIF_message(), "unable to write GIF file");
    fclose(full);
}

struct RoundTrip {
    const char *name;
    int w, h;
    Bytes pic;
};

// Neighbouring rows repeat the same runs shifted by two, so strings recur and grow, unlike in
// random pictures. The values wrap at 256.
Bytes gradient(int w, int h)
{
    Bytes pic(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pic[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x + 2 * y) & 0xFF);
    return pic;
}

class GifwrRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(GifwrRoundTrip, DecoderReadsThePictureBack)
{
    const RoundTrip &c = GetParam();
    Written w = write_grey(c.pic, c.w, c.h);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_TRUE(d.trailer);
    EXPECT_EQ(d.width, static_cast<unsigned>(c.w));
    EXPECT_EQ(d.height, static_cast<unsigned>(c.h));
    ASSERT_EQ(d.pixels.size(), c.pic.size());
    EXPECT_TRUE(d.pixels == c.pic);
    // All sub-blocks but the last must be full at 254 bytes. Writing i + 1 < size keeps an empty
    // list from wrapping around, as size - 1 would.
    for (size_t i = 0; i + 1 < d.blocksizes.size(); i++)
        ASSERT_EQ(d.blocksizes[i], 254u) << "sub-block " << i;
}

// The sizes cover single rows and columns and widths above 255, which need both bytes of the size
// fields. OneGrey gives ever longer runs whose codes reach the reader before it has defined them;
// Random256 overfills the code table.
INSTANTIATE_TEST_SUITE_P(
    Table, GifwrRoundTrip,
    ::testing::Values(RoundTrip{"OnePixel", 1, 1, Bytes{200}}, RoundTrip{"OneRow", 300, 1, random_picture(300, 4)},
                      RoundTrip{"OneColumn", 1, 300, random_picture(300, 5)},
                      RoundTrip{"WideAndFlat", 257, 3, random_picture(257 * 3, 6)},
                      RoundTrip{"Random256", 256, 256, random_picture(256 * 256, 7)},
                      RoundTrip{"Gradient512", 512, 512, gradient(512, 512)},
                      RoundTrip{"OneGrey", 100, 100, Bytes(100 * 100, 77)},
                      RoundTrip{"FewGreys", 97, 61, random_picture(97 * 61, 8, 3)}),
    [](const ::testing::TestParamInfo<RoundTrip> &i) { return std::string(i.param.name); });

TEST(GifwrTableReset, FullTableIsFollowedByClearCodeAndNineBitCodes)
{
    // 65536 random values make far more than the 3838 strings that codes 258 to 4095 can hold.
    Bytes pic = random_picture(256 * 256, 9);
    Written w = write_grey(pic, 256, 256);
    ASSERT_EQ(w.result, 0);
    Decoded d = decode(w.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_GE(d.clears, 1);
    EXPECT_EQ(d.widestcode, 12);
    // The reader goes back to 9 bits at a clear code by itself. If the writer stayed at 12 bits,
    // the codes would no longer line up and the picture would differ.
    EXPECT_EQ(d.firstwidthafterclear, 9);
    EXPECT_TRUE(d.pixels == pic);
}

}  // namespace
