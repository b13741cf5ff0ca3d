// A plain GIF reader for the tests of pictures: what the file says about its one image and the
// colour indices its LZW codes give.
#ifndef ZARNEL_TESTS_FRAMESNAP_GIFREAD_H
#define ZARNEL_TESTS_FRAMESNAP_GIFREAD_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gifread {

// Combines two bytes in little-endian order, low byte first, as GIF stores its sizes. The caller
// must have checked that at + 1 lies inside b. The bytes 2C 01 give 0x2C | 0x01 << 8 = 300.
inline unsigned word(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

// A plain GIF reader for one image: what the file says and the colour indices its LZW codes give.
struct Decoded {
    std::string signature;
    unsigned width = 0, height = 0, flags = 0;
    std::vector<uint8_t> colormap;                  // 3 bytes per entry
    std::vector<std::string> comments;
    unsigned left = 0, top = 0, imagewidth = 0, imageheight = 0, imageflags = 0;
    int codesize = 0;
    std::vector<uint8_t> pixels;
    int clears = 0;                  // clear codes after the first
    int widestcode = 0;              // bits of the widest code read
    int firstwidthafterclear = 0;    // bits of the code read right after the first later clear
    std::vector<size_t> blocksizes;  // lengths of the image data sub-blocks
    bool trailer = false;
    std::string error;
};

// Walks the blocks in file order with p as the read position, then expands the LZW codes. A
// failure returns the fields read so far with error set, so a caller looks at error before it uses
// the pixels.
inline Decoded decode(const std::vector<uint8_t> &b)
{
    Decoded d;
    size_t p = 0;
    // Compares n more bytes after p with the end of the data and records the error if they are
    // missing. Used as a loop condition, it also ends the loop at the end of the data.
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
        // The low three bits k of the flags stand for 2^(k+1) entries of 3 bytes: 7 gives 3 << 8 =
        // 768, 0 gives 3 << 1 = 6.
        size_t n = 3u << ((d.flags & 7) + 1);
        if (!need(n))
            return d;
        d.colormap.assign(b.begin() + p, b.begin() + p + n);
        p += n;
    }
    // Extensions of different kinds are walked alike, because their sub-blocks end with a zero
    // length byte. Only the text under label 0xFE is kept.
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
    // A code may straddle two sub-blocks, so their contents are joined before the first code is
    // read.
    std::vector<uint8_t> data;
    while (need(1) && b[p] != 0) {
        size_t n = b[p];
        if (!need(1 + n))
            return d;
        d.blocksizes.push_back(n);
        data.insert(data.end(), b.begin() + p + 1, b.begin() + p + 1 + n);
        p += 1 + n;
    }
    p++;
    // True only if 0x3B is the very last byte; anything after it counts as no trailer.
    d.trailer = p < b.size() && b[p] == 0x3B && p + 1 == b.size();

    // LZW with variable-length codes, least significant bit first (GIF89a, Appendix F).
    const int clear = 1 << d.codesize, eoi = clear + 1;
    // A string is kept as the code of its prefix plus its last byte. The prefix -1 of the
    // single-byte strings ends the walk back; first and length spare that walk when an entry is
    // added or sized.
    std::vector<int> prefix(4096, -1);
    std::vector<uint8_t> suffix(4096), first(4096);
    std::vector<int> length(4096, 0);
    for (int i = 0; i < clear; i++) {
        suffix[i] = first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    // The clear and end codes take the two numbers after the roots. With codesize 8 they are 256
    // and 257, so the first free code is 258 and codes start 9 bits wide.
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
            // The clear code that opens the stream is not counted, and only the first later one
            // arms the width record.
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
            // The code is the one about to be defined: the previous string followed by its own
            // first byte. After root 5, the code next means 5 5.
            entry = -1;
        } else {
            d.error = "code " + std::to_string(code) + " not in the table";
            return d;
        }
        // Right after a clear code there is no previous string, and at 4096 entries the table is
        // full; in both cases nothing is added.
        if (prev >= 0 && next < 4096) {
            prefix[next] = prev;
            suffix[next] = entry >= 0 ? first[entry] : first[prev];
            first[next] = first[prev];
            length[next] = length[prev] + 1;
            if (entry < 0)
                entry = next;
            next++;
            // Once next reaches 512 at width 9, the coming codes need 10 bits. The width stops at
            // 12.
            if (next == (1 << width) && width < 12)
                width++;
        }
        size_t at = d.pixels.size();
        d.pixels.resize(at + length[entry]);
        // The chain yields the bytes from last to first, so the string is filled in from its end.
        for (int c = entry, i = length[entry] - 1; c >= 0; c = prefix[c], i--)
            d.pixels[at + i] = suffix[c];
        prev = entry;
    }
    return d;
}

}  // namespace gifread

#endif
