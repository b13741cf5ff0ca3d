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

namespace {

using Bytes = std::vector<uint8_t>;

// Runs WriteGIF into memory; the bytes written and the result.
struct Written {
    int result;
    Bytes bytes;
};

Written write_gif(const Bytes &pic, int w, int h, const Bytes &r, const Bytes &g, const Bytes &b, int numcols,
                  int colorstyle = 1, const char *comment = nullptr)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    Bytes copy(pic);
    int result = WriteGIF(f, copy.empty() ? nullptr : copy.data(), 0, w, h, r.data(), g.data(), b.data(), numcols,
                          colorstyle, comment);
    fclose(f);
    Written out{result, Bytes(buf, buf + len)};
    free(buf);
    return out;
}

Bytes grey_map()
{
    Bytes m(256);
    for (int i = 0; i < 256; i++)
        m[i] = static_cast<uint8_t>(i);
    return m;
}

Written write_grey(const Bytes &pic, int w, int h, const char *comment = nullptr)
{
    Bytes m = grey_map();
    return write_gif(pic, w, h, m, m, m, 256, 1, comment);
}

unsigned word(const Bytes &b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

// A plain GIF reader for one image: what the file says and the colour indices its LZW codes give.
struct Decoded {
    std::string signature;
    unsigned width = 0, height = 0, flags = 0;
    Bytes colormap;                  // 3 bytes per entry
    std::vector<std::string> comments;
    unsigned left = 0, top = 0, imagewidth = 0, imageheight = 0, imageflags = 0;
    int codesize = 0;
    Bytes pixels;
    int clears = 0;                  // clear codes after the first
    int widestcode = 0;              // bits of the widest code read
    int firstwidthafterclear = 0;    // bits of the code read right after the first later clear
    std::vector<size_t> blocksizes;  // lengths of the image data sub-blocks
    bool trailer = false;
    std::string error;
};

Decoded decode(const Bytes &b)
{
    Decoded d;
    size_t p = 0;
    auto need = [&](size_t n) {
        if (p + n > b.size()) {
            d.error = "cut short";
            return false;
        }
        return true;
    };
    if (!need(13))
        return d;
    d.signature.assign(b.begin(), b.begin() + 6);
    d.width = word(b, 6);
    d.height = word(b, 8);
    d.flags = b[10];
    p = 13;
    if (d.flags & 0x80) {
        size_t n = 3u << ((d.flags & 7) + 1);
        if (!need(n))
            return d;
        d.colormap.assign(b.begin() + p, b.begin() + p + n);
        p += n;
    }
    while (need(1) && b[p] == 0x21) {
        if (!need(2))
            return d;
        uint8_t label = b[p + 1];
        p += 2;
        std::string text;
        while (need(1) && b[p] != 0) {
            size_t n = b[p];
            if (!need(1 + n))
                return d;
            text.append(b.begin() + p + 1, b.begin() + p + 1 + n);
            p += 1 + n;
        }
        p++;
        if (label == 0xFE)
            d.comments.push_back(text);
    }
    if (!need(11) || b[p] != 0x2C) {
        d.error = "no image descriptor";
        return d;
    }
    d.left = word(b, p + 1);
    d.top = word(b, p + 3);
    d.imagewidth = word(b, p + 5);
    d.imageheight = word(b, p + 7);
    d.imageflags = b[p + 9];
    d.codesize = b[p + 10];
    p += 11;
    Bytes data;
    while (need(1) && b[p] != 0) {
        size_t n = b[p];
        if (!need(1 + n))
            return d;
        d.blocksizes.push_back(n);
        data.insert(data.end(), b.begin() + p + 1, b.begin() + p + 1 + n);
        p += 1 + n;
    }
    p++;
    d.trailer = p < b.size() && b[p] == 0x3B && p + 1 == b.size();

    // LZW with variable-length codes, least significant bit first (GIF89a, Appendix F).
    const int clear = 1 << d.codesize, eoi = clear + 1;
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> suffix(4096), first(4096);
    std::vector<int> length(4096, 0);
    for (int i = 0; i < clear; i++) {
        suffix[i] = first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    int width = d.codesize + 1, next = clear + 2, prev = -1;
    size_t bit = 0;
    bool afterclear = false, seenclear = false;
    for (;;) {
        if (bit + width > data.size() * 8) {
            d.error = "no end-of-information code";
            return d;
        }
        int code = 0;
        for (int i = 0; i < width; i++, bit++)
            code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        d.widestcode = std::max(d.widestcode, width);
        if (afterclear) {
            d.firstwidthafterclear = width;
            afterclear = false;
        }
        if (code == clear) {
            if (seenclear && d.clears++ == 0)
                afterclear = true;
            seenclear = true;
            width = d.codesize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi)
            break;
        int entry;
        if (code < next && (code < clear || length[code] > 0)) {
            entry = code;
        } else if (code == next && prev >= 0) {
            entry = -1;
        } else {
            d.error = "code " + std::to_string(code) + " not in the table";
            return d;
        }
        if (prev >= 0 && next < 4096) {
            prefix[next] = prev;
            suffix[next] = entry >= 0 ? first[entry] : first[prev];
            first[next] = first[prev];
            length[next] = length[prev] + 1;
            if (entry < 0)
                entry = next;
            next++;
            if (next == (1 << width) && width < 12)
                width++;
        }
        size_t at = d.pixels.size();
        d.pixels.resize(at + length[entry]);
        for (int c = entry, i = length[entry] - 1; c >= 0; c = prefix[c], i--)
            d.pixels[at + i] = suffix[c];
        prev = entry;
    }
    return d;
}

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
    EXPECT_EQ(d.flags, 0xF0u);
    EXPECT_EQ(d.colormap, (Bytes{0, 0, 0, 255, 255, 255}));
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
    EXPECT_EQ(w.bytes[ext + 3 + 255], 45);
    EXPECT_EQ(w.bytes[ext + 3 + 255 + 1 + 45], 0);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4}));
    Bytes none = write_grey(Bytes{1}, 1, 1, "").bytes;   // an empty comment is none
    EXPECT_EQ(std::string(none.begin(), none.begin() + 6), "GIF87a");
}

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

TEST_P(GifwrRefusesArguments, NothingIsWritten)
{
    const RefusedCase &c = GetParam();
    Bytes m = grey_map();
    Written w = write_gif(c.pic, c.w, c.h, m, m, m, c.numcols);
    EXPECT_EQ(w.result, -1);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_STRNE(WriteGIF_message(), "");
}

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
    for (size_t i = 0; i + 1 < d.blocksizes.size(); i++)
        ASSERT_EQ(d.blocksizes[i], 254u) << "sub-block " << i;
}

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
    EXPECT_EQ(d.firstwidthafterclear, 9);
    EXPECT_TRUE(d.pixels == pic);
}

}  // namespace
