/* Pixel Data value of a file being written: the frames re-coded through the codecs, native or encapsulated. */
#include "pixwrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "codeckernel.h"
#include "libzarnel.h"
#include "nativecodec.h"
#include "pixindex.h"

namespace {

bool file_is_bigendian(E_TransferSyntax ts)
{
    return ts == TS_ExplicitVRBigEndian;
}

bool write_bytes(FILE *f, const void *p, size_t n)
{
    return n == 0 || std::fwrite(p, 1, n, f) == n;
}

int fragment_compare_function(const void *item1, const void *item2)
{
    const S_CodedFragment *a = *static_cast<const S_CodedFragment *const *>(item1);
    const S_CodedFragment *b = *static_cast<const S_CodedFragment *const *>(item2);
    if (a->FrameNumber != b->FrameNumber)
        return a->FrameNumber < b->FrameNumber ? -1 : 1;
    if (a->FragmentNumber != b->FragmentNumber)
        return a->FragmentNumber < b->FragmentNumber ? -1 : 1;
    return 0;
}

/* Every collected fragment, sorted by frame and fragment number (equal ones in order of arrival),
   becomes p->sortedfragments. */
bool sort_fragments(S_KernelPrivate *p)
{
    std::free(p->sortedfragments);
    p->sortedfragments = nullptr;
    p->totalnumberoffragments = 0;
    const S_CodedFrameSet *fs = p->frameset;
    uint64_t n = 0;
    for (uint32_t i = 1; i <= fs->NumberOfFrames; i++)
        n += fs->frames[i]->NumberOfFragments;
    if (n > INT32_MAX)
        return false;
    auto s = static_cast<S_CodedFragment **>(std::malloc((n ? n : 1) * sizeof(S_CodedFragment *)));
    if (!s)
        return false;
    size_t at = 0;
    for (uint32_t i = 1; i <= fs->NumberOfFrames; i++)
        for (uint32_t j = 0; j < fs->frames[i]->NumberOfFragments; j++)
            s[at++] = fs->frames[i]->fragments[j];
    std::stable_sort(s, s + n, [](const S_CodedFragment *a, const S_CodedFragment *b) {
        return fragment_compare_function(&a, &b) < 0;
    });
    p->sortedfragments = s;
    p->totalnumberoffragments = static_cast<int32_t>(n);
    return true;
}

/* Makes every item even (PS3.5 A.4) without changing the bytes of a frame's stream: an odd
   fragment takes the first byte of the next fragment of its frame, or a 0 pad byte at the end of
   the frame. Empty fragments are dropped. The pad room is the byte PutCodedFragment reserved. */
bool fix_fragments(S_KernelPrivate *p)
{
    S_CodedFragment **s = p->sortedfragments;
    int32_t n = 0;
    for (int32_t i = 0; i < p->totalnumberoffragments; i++)
        if (s[i]->datasize)
            s[n++] = s[i];
    for (int32_t i = 0; i < n; i++) {
        S_CodedFragment *a = s[i];
        if (a->datasize == 0 || (a->datasize & 1) == 0)
            continue;
        if (static_cast<uint64_t>(a->skip) + a->datasize >= a->allocatedsize)
            return false;
        uint8_t pad = 0;
        S_CodedFragment *b = i + 1 < n ? s[i + 1] : nullptr;
        if (b && b->FrameNumber == a->FrameNumber && b->datasize) {
            pad = b->data[b->skip];
            b->skip++;
            b->datasize--;
        }
        a->data[a->skip + a->datasize] = pad;
        a->datasize++;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i++)
        if (s[i]->datasize)
            s[kept++] = s[i];
    p->totalnumberoffragments = kept;
    return true;
}

/* The Basic Offset Table of the sorted fragments: for each frame the offset of its first item
   header from the first byte after the table item. */
bool create_bot(S_KernelPrivate *p, std::vector<uint32_t> &bot)
{
    bot.clear();
    uint64_t sum = 0;
    for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
        const S_CodedFragment *f = p->sortedfragments[i];
        if (i == 0 || f->FrameNumber != p->sortedfragments[i - 1]->FrameNumber) {
            if (sum > UINT32_MAX)
                return false;
            bot.push_back(static_cast<uint32_t>(sum));
        }
        sum += 8 + static_cast<uint64_t>(f->datasize);
    }
    return true;
}

int16_t write_encapsulated(S_KernelPrivate *p, FILE *out)
{
    if (!fix_fragments(p))
        return -1;
    std::vector<uint32_t> bot;
    try {
        if (!create_bot(p, bot))
            return -1;
    } catch (...) {
        return -1;
    }
    if (bot.size() > (UINT32_MAX - 8) / 4)
        return -1;
    /* Encapsulated pixel data is always explicit VR little endian with VR OB (PS3.5 A.4). */
    uint8_t h[12] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!write_bytes(out, h, sizeof h) ||
        write_itemtag(out, TS_ExplicitVRLittleEndian, ZK_ITEM_GROUP, ZK_ITEM, static_cast<T_VR_UL>(4 * bot.size())) != 0)
        return -1;
    for (uint32_t v : bot) {
        uint8_t b[4];
        zk_put32(b, v, false);
        if (!write_bytes(out, b, 4))
            return -1;
    }
    for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
        const S_CodedFragment *f = p->sortedfragments[i];
        if (write_itemtag(out, TS_ExplicitVRLittleEndian, ZK_ITEM_GROUP, ZK_ITEM, f->datasize) != 0 ||
            !write_bytes(out, f->data + f->skip, f->datasize))
            return -1;
    }
    if (write_itemtag(out, TS_ExplicitVRLittleEndian, ZK_ITEM_GROUP, ZK_SEQUENCE_DELIMITATION, 0) != 0)
        return -1;
    return 0;
}

/* Element header of a native Pixel Data value of the given length: OB up to 8 bits allocated,
   else OW (PS3.5 8.2); implicit VR has no VR field. */
bool write_native_header(FILE *out, E_TransferSyntax ts, uint16_t bits, uint32_t length)
{
    bool be = file_is_bigendian(ts);
    uint8_t h[12];
    size_t hn = 0;
    zk_put16(h, 0x7FE0, be);
    zk_put16(h + 2, 0x0010, be);
    hn = 4;
    if (ts != TS_ImplicitVRLittleEndian) {
        h[4] = 'O';
        h[5] = bits < 9 ? 'B' : 'W';
        h[6] = h[7] = 0;
        hn = 8;
    }
    zk_put32(h + hn, length, be);
    hn += 4;
    return write_bytes(out, h, hn);
}

/* Writes n bytes of host-order samples in the output's byte order (swapping them in place). */
bool write_samples(FILE *out, uint8_t *data, uint32_t n, int unit, bool swap)
{
    if (swap)
        zk_swap_units(data, n, unit);
    return write_bytes(out, data, n);
}

bool write_zeros(FILE *out, uint32_t n)
{
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        uint32_t k = std::min<uint32_t>(n, sizeof zeros);
        if (!write_bytes(out, zeros, k))
            return false;
        n -= k;
    }
    return true;
}

int16_t write_native(S_KernelPrivate *p, FILE *out)
{
    E_TransferSyntax ts = p->Object->ObjectTransferSyntax;
    uint16_t bits = p->pds->Image.BitsAllocated;
    uint64_t total = 0;
    for (int32_t i = 0; i < p->totalnumberoffragments; i++)
        total += p->sortedfragments[i]->datasize;
    uint64_t length = total + (total & 1);
    if (length >= ZK_UNDEFINED_LENGTH)
        return -1;
    if (!write_native_header(out, ts, bits, static_cast<uint32_t>(length)))
        return -1;

    /* Fragments hold samples in host order; the output syntax decides their order on disk. */
    int unit = zk_sample_unit(bits);
    bool swap = unit > 1 && file_is_bigendian(ts) != (bigendian() != 0);
    for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
        S_CodedFragment *f = p->sortedfragments[i];
        if (!write_samples(out, f->data + f->skip, f->datasize, unit, swap))
            return -1;
    }
    if (total & 1) {
        uint8_t zero = 0;
        if (!write_bytes(out, &zero, 1))
            return -1;
    }
    return 0;
}

/* The built-in native coder hands every decoded frame over unchanged, so the value's length is
   known before any frame is decoded: the frames go to the file one at a time, as they are decoded,
   instead of being collected first (a large multi-frame series would otherwise be held whole in
   memory and copied once more). The result is the same bytes as collecting and writing. */
int16_t stream_native(S_KernelPrivate *p, FILE *out)
{
    S_ImageDescriptor *image = &p->pds->Image;
    E_TransferSyntax ts = p->Object->ObjectTransferSyntax;
    uint64_t total = static_cast<uint64_t>(image->NumberOfFrames) * image->decodedframesize;
    uint64_t length = total + (total & 1);
    if (length >= ZK_UNDEFINED_LENGTH)
        return -1;
    int16_t r = 0;
    bool decoder_started = false;
    if (p->decoder->init) {
        decoder_started = true;
        if (p->decoder->init(p, image) != 0)
            r = -1;
    }
    if (r == 0 && !write_native_header(out, ts, image->BitsAllocated, static_cast<uint32_t>(length)))
        r = -1;
    int unit = zk_sample_unit(image->BitsAllocated);
    bool swap = unit > 1 && file_is_bigendian(ts) != (bigendian() != 0);
    /* The built-in native decoder only copies the coded frame (already in host order) into the
       decoded one and zero-fills what a short value lacks: with it, the coded frame is written
       as it is, saving a clear and a copy of every frame. */
    bool passthrough = p->decoder->codec.decoder == native_Decoder;
    const uint32_t fs = image->decodedframesize;
    for (uint32_t n = 1; r == 0 && n <= image->NumberOfFrames; n++) {
        S_Frame *frame = nullptr;
        if (passthrough) {
            if (GetCodedFrame(p, &frame, static_cast<int>(n)) != 0 || !frame) {
                r = -1;
                break;
            }
            uint32_t have = std::min(frame->datasize, fs);
            if (!write_samples(out, frame->data + frame->skip, have, unit, swap) ||
                !write_zeros(out, fs - have))
                r = -1;
        } else if (GetDecodedFrame(p, &frame, static_cast<int>(n)) != 0 || !frame ||
                   frame->datasize != fs ||
                   !write_samples(out, frame->data + frame->skip, frame->datasize, unit, swap)) {
            r = -1;
        }
    }
    if (r == 0 && (total & 1)) {
        uint8_t zero = 0;
        if (!write_bytes(out, &zero, 1))
            r = -1;
    }
    if (decoder_started && p->decoder->done)
        p->decoder->done(p);
    if (p->status != 0 || std::ferror(out))
        r = -1;
    return r;
}

int16_t write_codedpixeldata(S_KernelPrivate *p)
{
    FILE *out = p->Object->fileout;
    if (!out || !sort_fragments(p))
        return -1;
    int16_t r = p->Object->ObjectTransferSyntax == TS_Encapsulated ? write_encapsulated(p, out) : write_native(p, out);
    if (r == 0 && std::ferror(out))
        r = -1;
    return r;
}

/* Runs the codecs over every frame. Each init that ran is matched by its done. */
int16_t run_codecs(S_KernelPrivate *p)
{
    S_ImageDescriptor *image = &p->pds->Image;
    int16_t r = 0;
    bool decoder_started = false, coder_started = false;
    if (p->decoder->init) {
        decoder_started = true;
        if (p->decoder->init(p, image) != 0)
            r = -1;
    }
    if (r == 0 && p->coder->init) {
        coder_started = true;
        if (p->coder->init(p, image) != 0)
            r = -1;
    }
    if (r == 0 && (!p->coder->codec.coder || p->coder->codec.coder(p) != 0))
        r = -1;
    if (decoder_started && p->decoder->done)
        p->decoder->done(p);
    if (coder_started && p->coder->done)
        p->coder->done(p);
    if (p->status != 0)
        r = -1;
    return r;
}

}  // namespace

int16_t write_pixeldata(void *app_private, DicomIOObject *Object, S_PixelData *pds)
{
    S_AppData *App = static_cast<S_AppData *>(app_private);
    if (!Object || !pds || !Object->fileout)
        return -1;
    S_KernelPrivate *p = nullptr;
    if (init_kernelprivate(&p, App, Object, pds) != 0)
        return -1;
    int16_t r;
    if (Object->ObjectTransferSyntax != TS_Encapsulated && p->coder->codec.coder == native_Coder)
        r = stream_native(p, Object->fileout);
    else if ((r = run_codecs(p)) == 0)
        r = write_codedpixeldata(p);
    done_kernelprivate(&p);
    return r;
}

void plug_pixeldata_writer(void *app_private)
{
    if (app_private != nullptr)
        static_cast<S_AppData *>(app_private)->writepixeldata = write_pixeldata;
}
