// Test codec library "rlecodec": RLE Lossless (transfer syntax 1.2.840.10008.1.2.5, PS3.5 Annex G).
// Every frame is one fragment: the 64-byte RLE header and one PackBits segment per byte of each
// sample. For the tests it also exports the coding of one frame held in memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "testcodec.h"

#define RLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char *kLibrary = "rlecodec";
constexpr const char *kUID = "1.2.840.10008.1.2.5";
constexpr uint32_t kHeaderBytes = 64;  // PS3.5 G.5: 16 unsigned longs
constexpr uint32_t kMaxSegments = 15;

// Where the bytes of a decoded frame sit: samples of `bytes` bytes in host order, interleaved
// (PlanarConfiguration 0) or one plane per sample.
struct Layout {
    uint32_t samples = 0, bytes = 0, rows = 0, cols = 0;
    bool planar = false;
    bool bigEndianHost = false;
    size_t pixels() const { return static_cast<size_t>(rows) * cols; }
    size_t frameBytes() const { return pixels() * samples * bytes; }
    uint32_t segments() const { return samples * bytes; }
    // Offset in the frame of byte k (0 the most significant) of sample s of pixel p.
    size_t at(size_t p, uint32_t s, uint32_t k) const
    {
        size_t sample = planar ? s * pixels() + p : p * samples + s;
        return sample * bytes + (bigEndianHost ? k : bytes - 1 - k);
    }
};

bool layout_of(const S_ImageDescriptor *im, Layout &L)
{
    if (im == nullptr || im->BitsAllocated == 0 || im->BitsAllocated % 8 != 0 || im->SamplesPerPixel == 0)
        return false;
    L.samples = im->SamplesPerPixel;
    L.bytes = im->BitsAllocated / 8u;
    L.rows = im->Rows;
    L.cols = im->Columns;
    L.planar = im->SamplesPerPixel > 1 && im->PlanarConfiguration != 0;
    L.bigEndianHost = bigendian() != 0;
    // PS3.5 G.5: at most 15 segments.
    return L.segments() <= kMaxSegments && L.rows > 0 && L.cols > 0;
}

void put_le32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// PS3.5 G.3.1: one row in PackBits form. Runs of three or more equal bytes become replicate runs
// (-count + 1, byte); everything else goes into literal runs (count - 1, bytes); at most 128 each.
void pack_row(const uint8_t *src, size_t n, std::vector<uint8_t> &out)
{
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && src[i + run] == src[i])
            run++;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(src[i]);
            i += run;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 128) {
            if (j + 2 < n && src[j] == src[j + 1] && src[j] == src[j + 2])
                break;
            j++;
        }
        out.push_back(static_cast<uint8_t>(j - i - 1));
        out.insert(out.end(), src + i, src + j);
        i = j;
    }
}

// Codes one frame; false when the geometry cannot be coded or the result would not fit 32 bits.
bool encode(const Layout &L, const uint8_t *pixels, std::vector<uint8_t> &out)
{
    out.assign(kHeaderBytes, 0);
    put_le32(out, 0, L.segments());
    std::vector<uint8_t> row(L.cols);
    uint32_t seg = 0;
    for (uint32_t s = 0; s < L.samples; s++) {
        for (uint32_t k = 0; k < L.bytes; k++, seg++) {
            if (out.size() > UINT32_MAX)
                return false;
            put_le32(out, 4 + 4 * seg, static_cast<uint32_t>(out.size()));
            // PS3.5 G.3.1: each row is coded on its own, so no run crosses a row boundary.
            for (uint32_t r = 0; r < L.rows; r++) {
                for (uint32_t c = 0; c < L.cols; c++)
                    row[c] = pixels[L.at(static_cast<size_t>(r) * L.cols + c, s, k)];
                pack_row(row.data(), row.size(), out);
            }
            // PS3.5 G.5: every segment has an even length.
            if (out.size() % 2 != 0)
                out.push_back(0);
        }
    }
    return out.size() <= UINT32_MAX;
}

// PS3.5 G.3.2: unpacks one segment into plane (need bytes). False when the segment ends early or a
// run reaches past it; what was decoded stays in plane.
bool unpack(const uint8_t *p, const uint8_t *end, uint8_t *plane, size_t need)
{
    size_t got = 0;
    while (got < need && p < end) {
        int n = static_cast<int8_t>(*p++);
        if (n >= 0) {
            size_t count = static_cast<size_t>(n) + 1;
            if (count > static_cast<size_t>(end - p))
                return false;
            size_t take = count < need - got ? count : need - got;
            std::memcpy(plane + got, p, take);
            got += take;
            p += count;
        } else if (n != -128) {  // -128 is a no-operation
            if (p == end)
                return false;
            size_t count = static_cast<size_t>(1 - n);
            size_t take = count < need - got ? count : need - got;
            std::memset(plane + got, *p++, take);
            got += take;
        }
    }
    return got == need;
}

// Decodes one frame into pixels (frameBytes of L). 0; -1 for a malformed value (the pixels then
// hold what could be decoded, zeros elsewhere).
int16_t decode(const Layout &L, const uint8_t *coded, uint32_t size, uint8_t *pixels)
{
    std::memset(pixels, 0, L.frameBytes());
    if (coded == nullptr || size < kHeaderBytes)
        return -1;
    uint32_t nseg = get_le32(coded);
    if (nseg < L.segments() || nseg > kMaxSegments)
        return -1;
    std::vector<uint8_t> plane(L.pixels());
    int16_t status = 0;
    uint32_t seg = 0;
    for (uint32_t s = 0; s < L.samples; s++) {
        for (uint32_t k = 0; k < L.bytes; k++, seg++) {
            uint32_t off = get_le32(coded + 4 + 4 * seg);
            uint32_t end = size;
            if (seg + 1 < nseg) {
                uint32_t next = get_le32(coded + 8 + 4 * seg);
                if (next > off && next < size)
                    end = next;
            }
            if (off < kHeaderBytes || off >= size)
                return -1;
            std::fill(plane.begin(), plane.end(), 0);
            if (!unpack(coded + off, coded + end, plane.data(), plane.size()))
                status = -1;
            for (size_t p = 0; p < L.pixels(); p++)
                pixels[L.at(p, s, k)] = plane[p];
        }
    }
    return status;
}

int16_t rle_DecoderInit(void *kp, S_ImageDescriptor *image)
{
    SetDecoderPrivate(kp, image);
    return 0;
}

int16_t rle_Coder(void *kp)
{
    auto *image = static_cast<const S_ImageDescriptor *>(GetCoderPrivate(kp));
    Layout L;
    if (!layout_of(image, L))
        return -1;
    std::vector<uint8_t> out;
    for (uint16_t n = 1; n <= image->NumberOfFrames; n++) {
        S_Frame *f = nullptr;
        if (GetDecodedFrame(kp, &f, n) != 0 || f == nullptr || f->datasize < L.frameBytes())
            return -1;
        if (!encode(L, f->data + f->skip, out))
            return -1;
        S_CodedFragment frag{};
        frag.FrameNumber = n;
        frag.FragmentNumber = 0;  // PS3.5 A.4.2: one fragment per frame
        frag.datasize = static_cast<uint32_t>(out.size());
        frag.allocatedsize = frag.datasize;
        frag.data = out.data();
        if (PutCodedFragment(kp, &frag) != 0)
            return -1;
    }
    return 0;
}

int16_t rle_Decoder(void *kp, S_Frame *frame)
{
    auto *image = static_cast<const S_ImageDescriptor *>(GetDecoderPrivate(kp));
    Layout L;
    if (!layout_of(image, L) || frame->datasize < L.frameBytes())
        return -1;
    S_Frame *coded = nullptr;
    int16_t r = GetCodedFrame(kp, &coded, frame->FrameNumber);
    if (r != 0)
        return r;
    return decode(L, coded->data + coded->skip, coded->datasize, frame->data + frame->skip);
}

}  // namespace

RLE_EXPORT int16_t LibraryInit(void *app_private, const char *)
{
    if (testcodec::register_coder_and_decoder(app_private, kLibrary, kUID, testcodec::KeepImageCoderInit, rle_Coder,
                                              rle_DecoderInit, rle_Decoder) != 0)
        return -1;
    S_CodecLibrary lib{};
    testcodec::set_id(lib.name, kLibrary);
    return RegisterCodecLibrary(app_private, &lib) != 0 ? -1 : 0;
}

// Codes one frame of image (pixelsize bytes, host order) into a new buffer *coded of *codedsize
// bytes, freed by the caller with free(). 0; -1 for a geometry that RLE cannot code, too few
// pixels, or no memory.
RLE_EXPORT int16_t rle_EncodeFrame(const S_ImageDescriptor *image, const uint8_t *pixels, uint32_t pixelsize,
                                   uint8_t **coded, uint32_t *codedsize)
{
    Layout L;
    if (coded == nullptr || codedsize == nullptr || pixels == nullptr || !layout_of(image, L) ||
        pixelsize < L.frameBytes())
        return -1;
    std::vector<uint8_t> out;
    if (!encode(L, pixels, out))
        return -1;
    *coded = static_cast<uint8_t *>(std::malloc(out.size()));
    if (*coded == nullptr)
        return -1;
    std::memcpy(*coded, out.data(), out.size());
    *codedsize = static_cast<uint32_t>(out.size());
    return 0;
}

// Decodes one coded frame into pixels (pixelsize bytes, host order). 0; -1 for a malformed value or
// a geometry that RLE cannot hold.
RLE_EXPORT int16_t rle_DecodeFrame(const S_ImageDescriptor *image, const uint8_t *coded, uint32_t codedsize,
                                   uint8_t *pixels, uint32_t pixelsize)
{
    Layout L;
    if (pixels == nullptr || !layout_of(image, L) || pixelsize < L.frameBytes())
        return -1;
    return decode(L, coded, codedsize, pixels);
}
