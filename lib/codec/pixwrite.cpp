/* Pixel Data value of a file being written: the frames re-coded through the codecs, native or encapsulated. */
#include "pixwrite.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cause-internal.h"
#include "codec-internal.h"
#include "codeckernel.h"
#include "codeckernel-internal.h"
#include "framepool-internal.h"
#include "libzarnel-record.h"
#include "log.h"
#include "pixindex.h"

namespace {

bool file_is_bigendian(E_TransferSyntax ts)
{
    return ts == TS_ExplicitVRBigEndian;
}

/* The stream of the file being written, with the error of its first failed write. */
struct Out {
    FILE *f;
    int error = 0;

    bool failed(bool ok)
    {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
        return !ok;
    }
    bool put(const void *p, size_t n) { return !failed(n == 0 || std::fwrite(p, 1, n, f) == n); }
    bool item(uint16_t element, uint32_t length)
    {
        return !failed(write_itemtag(f, TS_ExplicitVRLittleEndian, ZK_ITEM_GROUP, element, length) == 0);
    }
};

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

/* Failure codes of the writing steps: the coded value cannot be represented, or a write failed. */
constexpr int16_t kUnrepresentable = -1;
constexpr int16_t kWriteError = -2;

int16_t write_encapsulated(S_KernelPrivate *p, Out &out)
{
    if (!fix_fragments(p))
        return kUnrepresentable;
    std::vector<uint32_t> bot;
    try {
        if (!create_bot(p, bot))
            return kUnrepresentable;
    } catch (...) {
        return kUnrepresentable;
    }
    if (bot.size() > (UINT32_MAX - 8) / 4)
        return kUnrepresentable;
    /* Encapsulated pixel data is always explicit VR little endian with VR OB (PS3.5 A.4). */
    uint8_t h[12] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!out.put(h, sizeof h) || !out.item(ZK_ITEM, static_cast<T_VR_UL>(4 * bot.size())))
        return kWriteError;
    for (uint32_t v : bot) {
        uint8_t b[4];
        zk_put32(b, v, false);
        if (!out.put(b, 4))
            return kWriteError;
    }
    for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
        const S_CodedFragment *f = p->sortedfragments[i];
        if (!out.item(ZK_ITEM, f->datasize) || !out.put(f->data + f->skip, f->datasize))
            return kWriteError;
    }
    if (!out.item(ZK_SEQUENCE_DELIMITATION, 0))
        return kWriteError;
    return 0;
}

/* An encapsulated value written item by item as the coder hands its frames over (a coder flagged
   CODEC_FRAMES_IN_ORDER), so that no more than the frames in flight is held: the element header and
   a Basic Offset Table of one zero entry per frame first, then each frame's item as it arrives,
   the sequence delimitation, and then the table is written over with the offsets. The bytes are
   those that collecting the fragments and writing them afterwards gives. */
struct Streamed {
    Out *out;
    std::vector<uint32_t> bot;   /* offset of each frame's item from the end of the table */
    uint32_t next = 1;           /* the frame due */
    uint64_t at = 0;             /* bytes of the items written so far */
};

int16_t put_streamed(void *ctx, S_KernelPrivate *p, const S_CodedFragment *f)
{
    auto *s = static_cast<Streamed *>(ctx);
    if (f->FrameNumber != s->next || f->FragmentNumber != 0 || s->next > s->bot.size()) {
        zk_kernel_note(p, "the coder handed fragment %u of frame %u where frame %u was due",
                       unsigned{f->FragmentNumber}, unsigned{f->FrameNumber}, s->next);
        return -1;
    }
    if (f->datasize == 0 || f->datasize >= ZK_UNDEFINED_LENGTH - 1) {
        zk_kernel_note(p, "coded frame %u of %u bytes cannot be an item", s->next, f->datasize);
        return -1;
    }
    if (s->at > UINT32_MAX) {
        zk_kernel_note(p, "frame %u would start %" PRIu64 " bytes into the value, beyond what the Basic Offset "
                       "Table can hold", s->next, s->at);
        return -1;
    }
    /* Items are of even length (PS3.5 A.4): a frame of odd length is followed by a 0 pad byte. */
    const uint32_t length = f->datasize + (f->datasize & 1u);
    const uint8_t zero = 0;
    if (!s->out->item(ZK_ITEM, length) || !s->out->put(f->data + f->skip, f->datasize) ||
        ((f->datasize & 1u) && !s->out->put(&zero, 1)))
        return -1;
    s->bot[s->next - 1] = static_cast<uint32_t>(s->at);
    s->at += 8 + uint64_t{length};
    s->next++;
    return 0;
}

/* Whether out can be streamed into, patched and, when the value fails, cut back: a regular file
   written at its end, not opened for appending (every write would land at the end). */
bool seekable(FILE *f, off_t *at)
{
    struct stat st;
    const int fd = fileno(f);
    if (fd < 0 || std::fflush(f) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_APPEND) != 0)
        return false;
    *at = ftello(f);
    return *at >= 0 && *at == st.st_size;
}

/* A value that failed leaves nothing in the file: it is cut back to where the value began. */
int16_t cut_back(Out &out, off_t start, int16_t r)
{
    errno = 0;
    if (std::fflush(out.f) == 0 && ftruncate(fileno(out.f), start) == 0 && fseeko(out.f, start, SEEK_SET) == 0)
        return r;
    out.failed(false);
    return kWriteError;
}

void run_codecs(S_KernelPrivate *p);

int16_t write_streamed(S_KernelPrivate *p, Out &out, off_t start);

/* Writes the value while the codecs run; 1 when out cannot be patched afterwards (nothing is
   written then, the caller collects the fragments instead). On failure the file is cut back to
   where the value began. */
int16_t stream_encapsulated(S_KernelPrivate *p, Out &out)
{
    off_t start = 0;
    if (!seekable(out.f, &start))
        return 1;
    const int16_t r = write_streamed(p, out, start);
    return r == 0 ? 0 : cut_back(out, start, r);
}

int16_t write_streamed(S_KernelPrivate *p, Out &out, off_t start)
{
    const uint32_t frames = p->pds->Image.NumberOfFrames;
    Streamed s;
    s.out = &out;
    std::vector<uint8_t> table;
    try {
        s.bot.assign(frames, 0);
        table.assign(4u * size_t{frames}, 0);
    } catch (...) {
        return kUnrepresentable;
    }
    /* Encapsulated pixel data is always explicit VR little endian with VR OB (PS3.5 A.4). */
    const uint8_t h[12] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!out.put(h, sizeof h) || !out.item(ZK_ITEM, static_cast<T_VR_UL>(table.size())) ||
        !out.put(table.data(), table.size()))
        return kWriteError;
    zk_kernel_set_sink(p, put_streamed, &s);
    run_codecs(p);
    zk_kernel_set_sink(p, nullptr, nullptr);
    if (out.error != 0)
        return kWriteError;
    if (p->status == 0 && s.next != frames + 1)
        zk_kernel_fail(p, "the coder (library %s) handed %u of the %u frames", p->coderlib->name, s.next - 1, frames);
    if (p->status != 0)
        return kUnrepresentable;
    if (!out.item(ZK_SEQUENCE_DELIMITATION, 0))
        return kWriteError;
    for (uint32_t i = 0; i < frames; i++)
        zk_put32(table.data() + 4u * i, s.bot[i], false);
    /* The table's values start after the element header (12 bytes) and the item header (8). */
    off_t end = -1;
    if (out.failed(std::fflush(out.f) == 0) || out.failed((end = ftello(out.f)) >= 0) ||
        out.failed(fseeko(out.f, start + 20, SEEK_SET) == 0) || !out.put(table.data(), table.size()) ||
        out.failed(std::fflush(out.f) == 0) || out.failed(fseeko(out.f, end, SEEK_SET) == 0))
        return kWriteError;
    return 0;
}

/* Element header of a native Pixel Data value of the given length: OB up to 8 bits allocated,
   else OW (PS3.5 8.2); implicit VR has no VR field. */
bool write_native_header(Out &out, E_TransferSyntax ts, uint16_t bits, uint32_t length)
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
    return out.put(h, hn);
}

/* Writes n bytes of host-order samples in the output's byte order (swapping them in place). */
bool write_samples(Out &out, uint8_t *data, uint32_t n, int unit, bool swap)
{
    if (swap)
        zk_swap_units(data, n, unit);
    return out.put(data, n);
}

/* 1-bit frames follow one another bit for bit (PS3.5 8.1.1): a frame whose bits do not fill its
   last byte shares that byte with the next frame. Frames are put in turn; the bits of an unfinished
   byte wait for the next frame or for finish(). */
struct BitPacker {
    explicit BitPacker(uint64_t bits) : framebits(bits) {}
    uint64_t framebits;   /* 0: whole bytes, frames written as they are */
    unsigned carrybits = 0;
    uint8_t carry = 0;
    std::vector<uint8_t> buf;

    bool put(Out &out, const uint8_t *frame, uint32_t framebytes)
    {
        if (framebits == 0 || framebits % 8 == 0)
            return out.put(frame, framebytes);
        const uint64_t bits = framebits;
        try {
            buf.assign((carrybits + bits) / 8, 0);
        } catch (...) {
            return false;
        }
        /* The frame's bits, shifted up by the bits already waiting, after them. */
        uint64_t nb = 0;
        uint16_t acc = carry;
        unsigned accbits = carrybits;
        for (uint32_t i = 0; i < framebytes; i++) {
            unsigned take = static_cast<unsigned>(std::min<uint64_t>(8, bits - 8ull * i));
            uint8_t v = static_cast<uint8_t>(frame[i] & ((1u << take) - 1));
            acc = static_cast<uint16_t>(acc | (v << accbits));
            accbits += take;
            if (accbits >= 8) {
                buf[nb++] = static_cast<uint8_t>(acc);
                acc = static_cast<uint16_t>(acc >> 8);
                accbits -= 8;
            }
        }
        carry = static_cast<uint8_t>(acc);
        carrybits = accbits;
        return out.put(buf.data(), nb);
    }
    bool finish(Out &out)
    {
        if (carrybits == 0)
            return true;
        carrybits = 0;
        return out.put(&carry, 1);
    }
};

/* Bytes of a native value of the given frames: their bits, packed, rounded up (PS3.5 8.1.1). */
uint64_t native_bytes(const S_ImageDescriptor *image, uint64_t frames)
{
    uint64_t fb = DO_frameBits(image);
    return fb % 8 == 0 ? frames * (fb / 8) : (frames * fb + 7) / 8;
}

int16_t write_native(S_KernelPrivate *p, Out &out)
{
    E_TransferSyntax ts = p->Object->ObjectTransferSyntax;
    uint16_t bits = p->pds->Image.BitsAllocated;
    uint64_t total = 0;
    for (int32_t i = 0; i < p->totalnumberoffragments; i++)
        total += p->sortedfragments[i]->datasize;
    /* The coder handed over every frame whole: they are written back to back, as many as there
       are; 1-bit frames packed. */
    const uint32_t fs = p->pds->Image.decodedframesize;
    BitPacker packer(bits == 1 ? DO_frameBits(&p->pds->Image) : 0);
    if (packer.framebits % 8 != 0) {
        if (fs == 0 || total % fs != 0)
            return kUnrepresentable;
        total = native_bytes(&p->pds->Image, total / fs);
    }
    uint64_t length = total + (total & 1);
    if (length >= ZK_UNDEFINED_LENGTH)
        return kUnrepresentable;
    if (!write_native_header(out, ts, bits, static_cast<uint32_t>(length)))
        return kWriteError;

    /* Fragments hold samples in host order; the output syntax decides their order on disk. */
    int unit = zk_sample_unit(bits);
    bool swap = unit > 1 && file_is_bigendian(ts) != (bigendian() != 0);
    if (packer.framebits % 8 != 0) {
        /* Fragments of whole frames (the native coder hands one per frame). */
        for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
            S_CodedFragment *f = p->sortedfragments[i];
            for (uint32_t at = 0; at + fs <= f->datasize; at += fs)
                if (!packer.put(out, f->data + f->skip + at, fs))
                    return kWriteError;
        }
        if (!packer.finish(out))
            return kWriteError;
    } else {
        for (int32_t i = 0; i < p->totalnumberoffragments; i++) {
            S_CodedFragment *f = p->sortedfragments[i];
            if (!write_samples(out, f->data + f->skip, f->datasize, unit, swap))
                return kWriteError;
        }
    }
    if (total & 1) {
        uint8_t zero = 0;
        if (!out.put(&zero, 1))
            return kWriteError;
    }
    return 0;
}

/* The frames of a native value decoded on several threads by a decoder that decodes frames held
   in memory (a codec_frame_decoder): read from the source (made) and written (taken) in frame order
   on the calling thread, decoded on the workers, each into buffers of its own. */
struct NativeFrames {
    struct Job {
        std::vector<uint8_t> coded, decoded;
        S_Frame frame{};
        int16_t result = -1;
        char error[200] = "";
    };
    S_KernelPrivate *p;
    Out &out;
    BitPacker &packer;
    int unit;
    bool swap;
    codec_frame_decoder decode;
    const void *decoder_private;
    uint32_t fs;
    std::vector<Job> jobs;
    bool started = false;
    bool write_failed = false;

    NativeFrames(S_KernelPrivate *k, Out &o, BitPacker &b, int u, bool s, codec_frame_decoder d)
        : p(k), out(o), packer(b), unit(u), swap(s), decode(d), decoder_private(GetDecoderPrivate(k)),
          fs(k->pds->Image.decodedframesize)
    {
    }
    /* A job per thread with its decoded-frame buffer; false (and the frames are decoded one at
       a time) when memory runs short. */
    bool start(unsigned threads)
    {
        try {
            jobs.resize(threads);
            for (Job &j : jobs)
                j.decoded.resize(fs ? fs : 1);
        } catch (...) {
            jobs.clear();
            return false;
        }
        started = true;
        return true;
    }
};

int native_make(void *ctx, unsigned slot, uint32_t n)
{
    auto *run = static_cast<NativeFrames *>(ctx);
    NativeFrames::Job &j = run->jobs[slot];
    S_Frame *cf = nullptr;
    if (GetCodedFrame(run->p, &cf, static_cast<int>(n)) != 0 || !cf) {
        zk_kernel_fail(run->p, "the decoder (library %s) failed on frame %u", run->p->decoderlib->name, n);
        return -1;
    }
    try {
        j.coded.assign(cf->data + cf->skip, cf->data + cf->skip + cf->datasize);
    } catch (...) {
        zk_kernel_note(run->p, "out of memory for coded frame %u", n);
        zk_kernel_fail(run->p, "the decoder (library %s) failed on frame %u", run->p->decoderlib->name, n);
        return -1;
    }
    return 0;
}

/* As GetDecodedFrame: a cleared buffer of the decoded frame's size, the payload kept inside it. */
int native_work(void *ctx, unsigned slot, uint32_t n)
{
    auto *run = static_cast<NativeFrames *>(ctx);
    NativeFrames::Job &j = run->jobs[slot];
    if (run->fs)
        std::memset(j.decoded.data(), 0, run->fs);
    j.frame = S_Frame{};
    j.frame.FrameNumber = static_cast<uint16_t>(n);
    j.frame.allocatedsize = j.frame.datasize = run->fs;
    j.frame.data = j.decoded.data();
    j.error[0] = '\0';
    j.result = run->decode(run->decoder_private, j.coded.empty() ? nullptr : j.coded.data(),
                           static_cast<uint32_t>(j.coded.size()), &j.frame, j.error, sizeof j.error);
    if (j.result == 0 && (j.frame.skip > j.frame.allocatedsize || j.frame.datasize > j.frame.allocatedsize - j.frame.skip)) {
        std::snprintf(j.error, sizeof j.error, "the decoded frame lies outside its buffer");
        j.result = -1;
    }
    return 0;
}

int native_take(void *ctx, unsigned slot, uint32_t n)
{
    auto *run = static_cast<NativeFrames *>(ctx);
    NativeFrames::Job &j = run->jobs[slot];
    S_KernelPrivate *p = run->p;
    if (j.result != 0) {
        if (j.error[0] != '\0')
            zk_kernel_note(p, "%s", j.error);
        zk_kernel_fail(p, "the decoder (library %s) failed on frame %u", p->decoderlib->name, n);
        return -1;
    }
    if (j.frame.datasize != run->fs) {
        zk_kernel_fail(p, "the decoder (library %s) gave %u bytes for frame %u of %u bytes", p->decoderlib->name,
                       j.frame.datasize, n, run->fs);
        return -1;
    }
    uint8_t *data = j.frame.data + j.frame.skip;
    bool ok = run->packer.framebits % 8 != 0 ? run->packer.put(run->out, data, run->fs)
                                             : write_samples(run->out, data, run->fs, run->unit, run->swap);
    if (!ok) {
        run->write_failed = true;
        return -1;
    }
    return 0;
}

/* A coder flagged as a plain copy (CODEC_PLAIN_COPY) hands every decoded frame over unchanged, so
   the value's length is known before any frame is decoded: the frames go to the file one at a
   time, as they are decoded, instead of being collected first (a large multi-frame series would
   otherwise be held whole in memory and copied once more). The result is the same bytes as
   collecting and writing. */
int16_t stream_native(S_KernelPrivate *p, Out &out)
{
    S_ImageDescriptor *image = &p->pds->Image;
    E_TransferSyntax ts = p->Object->ObjectTransferSyntax;
    uint64_t total = native_bytes(image, image->NumberOfFrames);
    uint64_t length = total + (total & 1);
    BitPacker packer(image->BitsAllocated == 1 ? DO_frameBits(image) : 0);
    if (length >= ZK_UNDEFINED_LENGTH)
        return kUnrepresentable;
    int16_t r = 0;
    bool decoder_started = false;
    if (p->decoder->init) {
        decoder_started = true;
        if (p->decoder->init(p, image) != 0)
            zk_kernel_fail(p, "the decoder (library %s) could not start", p->decoderlib->name);
    }
    if (p->status == 0 && !write_native_header(out, ts, image->BitsAllocated, static_cast<uint32_t>(length)))
        r = kWriteError;
    int unit = zk_sample_unit(image->BitsAllocated);
    bool swap = unit > 1 && file_is_bigendian(ts) != (bigendian() != 0);
    /* A plain-copy decoder only copies the coded frame (already in host order) into the decoded
       one: with it, the coded frame is written as it is, saving a clear and a copy of every frame.
       A frame that the value lacks fails the write. */
    bool passthrough = (codec_flags(p->decoder) & CODEC_PLAIN_COPY) != 0;
    const uint32_t fs = image->decodedframesize;
    const codec_frame_decoder decode = codec_frame_decoder_of(p->decoder);
    const unsigned threads = std::min<unsigned>(zk_threads(), image->NumberOfFrames);
    bool decoded = false;
    if (r == 0 && p->status == 0 && !passthrough && decode && threads > 1) {
        NativeFrames run(p, out, packer, unit, swap, decode);
        if (run.start(threads)) {
            int16_t rr = zk_run_ordered(image->NumberOfFrames, unsigned(run.jobs.size()), &run, native_make,
                                        native_work, native_take) == 0 ? 0 : -1;
            if (rr != 0 && run.write_failed)
                r = kWriteError;
            else if (rr != 0 && p->status == 0)
                zk_kernel_fail(p, "the decoder (library %s) could not decode the frames", p->decoderlib->name);
        }
        decoded = run.started;
    }
    for (uint32_t n = 1; !decoded && r == 0 && p->status == 0 && n <= image->NumberOfFrames; n++) {
        S_Frame *frame = nullptr;
        if (passthrough) {
            if (GetCodedFrame(p, &frame, static_cast<int>(n)) != 0 || !frame) {
                zk_kernel_fail(p, "the decoder (library %s) failed on frame %u", p->decoderlib->name, n);
                break;
            }
            if (frame->datasize < fs) {
                zk_kernel_fail(p, "the value holds %u of the %u bytes of frame %u", frame->datasize, fs, n);
                break;
            }
        } else if (GetDecodedFrame(p, &frame, static_cast<int>(n)) != 0 || !frame) {
            break;  // the kernel has recorded the decoder's failure
        } else if (frame->datasize != fs) {
            zk_kernel_fail(p, "the decoder (library %s) gave %u bytes for frame %u of %u bytes",
                           p->decoderlib->name, frame->datasize, n, fs);
            break;
        }
        if (r != 0)
            break;
        uint8_t *data = frame->data + frame->skip;
        if (packer.framebits % 8 != 0 ? !packer.put(out, data, fs) : !write_samples(out, data, fs, unit, swap))
            r = kWriteError;
    }
    if (r == 0 && p->status == 0 && !packer.finish(out))
        r = kWriteError;
    if (r == 0 && p->status == 0 && (total & 1)) {
        uint8_t zero = 0;
        if (!out.put(&zero, 1))
            r = kWriteError;
    }
    if (decoder_started && p->decoder->done)
        p->decoder->done(p);
    if (r == 0 && p->status != 0)
        r = kUnrepresentable;
    return r;
}

int16_t write_codedpixeldata(S_KernelPrivate *p, Out &out)
{
    if (!sort_fragments(p))
        return kUnrepresentable;
    return p->Object->ObjectTransferSyntax == TS_Encapsulated ? write_encapsulated(p, out) : write_native(p, out);
}

/* Runs the codecs over every frame. Each init that ran is matched by its done. A failure is
   recorded in the kernel record with the codec and the frame it stopped at. */
void run_codecs(S_KernelPrivate *p)
{
    S_ImageDescriptor *image = &p->pds->Image;
    bool decoder_started = false, coder_started = false;
    if (p->decoder->init) {
        decoder_started = true;
        if (p->decoder->init(p, image) != 0)
            zk_kernel_fail(p, "the decoder (library %s) could not start", p->decoderlib->name);
    }
    if (p->status == 0 && p->coder->init) {
        coder_started = true;
        if (p->coder->init(p, image) != 0)
            zk_kernel_fail(p, "the coder (library %s) could not start", p->coderlib->name);
    }
    if (p->status == 0) {
        if (!p->coder->codec.coder) {
            zk_kernel_fail(p, "the coder of library %s has no coding function", p->coderlib->name);
        } else if (p->coder->codec.coder(p) != 0 || p->status != 0) {
            uint16_t n = zk_kernel_frame(p);
            if (n == 0)
                zk_kernel_fail(p, "the coder (library %s) failed before its first frame", p->coderlib->name);
            else
                zk_kernel_fail(p, "the coder (library %s) failed on frame %u", p->coderlib->name, unsigned{n});
        }
    }
    if (decoder_started && p->decoder->done)
        p->decoder->done(p);
    if (coder_started && p->coder->done)
        p->coder->done(p);
}

/* Why init_kernelprivate found no codecs for pds and Object. */
void say_missing_codec(S_AppData *App, DicomIOObject *Object, S_PixelData *pds, Cause &why)
{
    const char *from = pds->PixelTransferSyntax, *to = Object->PixelTransferSyntax;
    S_Codec *decoder = get_codec_exact(&App->codecreg, from, 0);
    S_Codec *coder = get_codec_exact(&App->codecreg, to, 1);
    if (decoder == nullptr)
        why.tell("no decoder is registered for transfer syntax %s", from);
    else if (get_codeclib_exact(&App->codeclibreg, decoder->libraryname) == nullptr)
        why.tell("the library %s of the decoder for %s is not registered", decoder->libraryname, from);
    else if (coder == nullptr)
        why.tell("no coder is registered for transfer syntax %s", to);
    else if (get_codeclib_exact(&App->codeclibreg, coder->libraryname) == nullptr)
        why.tell("the library %s of the coder for %s is not registered", coder->libraryname, to);
    else
        why.tell("out of memory for the codec kernel");
}

/* A native value copied into a native value: its bytes as they are, frames or not, only their
   byte order turned from the source's words into the output's (PS3.5 7.3), and an even-length pad
   byte where the value lacks one. Read from the source through the object's open descriptor. */
int16_t copy_native_value(DicomIOObject *Object, const S_PixelData *pds, Out &out, Cause &why)
{
    const uint32_t length = pds->datalength;
    const uint64_t written = uint64_t{length} + (length & 1u);
    if (length == 0xFFFFFFFFu || written >= ZK_UNDEFINED_LENGTH) {
        why.tell("the value of %u bytes does not fit a native Pixel Data element", length);
        return kUnrepresentable;
    }
    const uint16_t bits = pds->Image.BitsAllocated;
    const bool host_be = bigendian() != 0;
    const int in_unit = zk_value_unit(pds);
    const bool in_swap = in_unit > 1 && file_is_bigendian(pds->TransferSyntax) != host_be;
    /* Written as OB up to 8 bits allocated, else OW: words of the sample. */
    const int out_unit = zk_sample_unit(bits);
    const bool out_swap = out_unit > 1 && file_is_bigendian(Object->ObjectTransferSyntax) != host_be;

    const char *source = pds->datafilename ? pds->datafilename : "";
    int fd = DO_sourceFileDescriptor(Object->O, pds->datafilename);
    int owned = -1;
    if (fd < 0 && pds->datafilename != nullptr)
        fd = owned = open(pds->datafilename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why.tell("cannot open %s to read its value: %s", source, std::strerror(errno));
        return kUnrepresentable;
    }
    /* Chunks of whole words (a multiple of 8 bytes), so that no word is split. */
    const uint32_t chunk = std::min<uint32_t>(1u << 20, (length + 7u) & ~7u);
    std::vector<uint8_t> buf;
    int16_t r = 0;
    try {
        buf.resize(chunk);
    } catch (...) {
        why.tell("out of memory for a copy of the value");
        r = kUnrepresentable;
    }
    if (r == 0 && !write_native_header(out, Object->ObjectTransferSyntax, bits, static_cast<uint32_t>(written)))
        r = kWriteError;
    for (uint64_t at = 0; r == 0 && at < length; at += chunk) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, length - at));
        uint64_t got = 0;
        int readerr = 0;
        while (got < n) {
            ssize_t k = pread(fd, buf.data() + got, n - got, static_cast<off_t>(pds->dataoffset + at + got));
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0)
                readerr = errno;
            if (k <= 0)
                break;
            got += static_cast<uint64_t>(k);
        }
        if (got != n) {
            why.tell("cannot read the value of %s (%u bytes at offset %u): %s", source, length,
                     pds->dataoffset, readerr != 0 ? std::strerror(readerr) : "the file ends before it");
            r = kUnrepresentable;
            break;
        }
        if (in_swap)
            zk_swap_units(buf.data(), n, in_unit);
        if (out_swap)
            zk_swap_units(buf.data(), n, out_unit);
        if (!out.put(buf.data(), n))
            r = kWriteError;
    }
    if (r == 0 && (length & 1u) != 0) {
        uint8_t zero = 0;
        if (!out.put(&zero, 1))
            r = kWriteError;
    }
    if (owned >= 0)
        close(owned);
    return r;
}

}  // namespace

int16_t write_pixeldata(void *app_private, DicomIOObject *Object, S_PixelData *pds)
{
    return write_pixeldata_why(app_private, Object, pds, nullptr, 0) == 0 ? 0 : -1;
}

int16_t write_pixeldata_why(void *app_private, DicomIOObject *Object, S_PixelData *pds, char *why, size_t whysize)
{
    S_AppData *App = static_cast<S_AppData *>(app_private);
    Cause cause(why, whysize);
    if (!App || !Object || !pds || !Object->fileout) {
        cause.tell("nothing to write it to");
        return -1;
    }
    char check[256];
    const int16_t value = DO_checkPixelValue(pds, check, sizeof check);
    const bool native_out = Object->ObjectTransferSyntax != TS_Encapsulated;
    if (value == -1) {
        cause.tell("cannot be coded: %s", check);
        return -1;
    }
    if (pds->Image.NumberOfFrames > ZK_MAX_FRAMES && !(native_out && zk_is_native_ts(pds->TransferSyntax))) {
        cause.tell("holds %u frames; at most %u frames can be coded", pds->Image.NumberOfFrames, ZK_MAX_FRAMES);
        return -1;
    }
    if (value == -2 && !(native_out && zk_is_native_ts(pds->TransferSyntax))) {
        /* Coding splits the value into frames: a value that does not hold them would be cut or
           padded. Refused before the kernel sizes any buffer by the declared geometry. */
        cause.tell("cannot be coded: %s", check);
        return -1;
    }
    /* Both codecs found, the same checks as for any other value. */
    const bool kernel = pds->Image.NumberOfFrames <= ZK_MAX_FRAMES;
    S_KernelPrivate *p = nullptr;
    if (kernel && init_kernelprivate(&p, App, Object, pds) != 0) {
        say_missing_codec(App, Object, pds, cause);
        return -1;
    }
    const bool native_copy = native_out && zk_is_native_ts(pds->TransferSyntax) &&
                             (!kernel || ((codec_flags(p->decoder) & CODEC_PLAIN_COPY) != 0 &&
                                          (codec_flags(p->coder) & CODEC_PLAIN_COPY) != 0));
    Out out{Object->fileout};
    int16_t r;
    if (native_copy) {
        if (value == -2)
            log_messagef(App->log, LL_Warning, "Pixel Data (7fe0,0010) of %s: %s; the value is copied as it is.",
                         pds->datafilename ? pds->datafilename : "", check);
        r = copy_native_value(Object, pds, out, cause);
        if (r == kUnrepresentable) {
            done_kernelprivate(&p);
            return -1;
        }
    } else if (value == -2) {
        /* Coding splits the value into frames: a value that does not hold them would be cut or
           padded. */
        cause.tell("cannot be coded: %s", check);
        done_kernelprivate(&p);
        return -1;
    } else if (native_out && (codec_flags(p->coder) & CODEC_PLAIN_COPY) != 0) {
        r = stream_native(p, out);
    } else {
        r = 1;
        if (!native_out && (codec_flags(p->coder) & CODEC_FRAMES_IN_ORDER) != 0)
            r = stream_encapsulated(p, out);
        if (r == 1) {
            run_codecs(p);
            r = p->status == 0 ? write_codedpixeldata(p, out) : kUnrepresentable;
        }
    }
    if (r == 0 && std::ferror(out.f) && out.failed(false))
        r = kWriteError;
    if (r == kWriteError)
        cause.tell("%s", std::strerror(out.error));
    else if (r != 0 && p != nullptr && *zk_kernel_cause(p) != '\0')
        cause.tell("could not be coded from transfer syntax %s to %s: %s", pds->PixelTransferSyntax,
                   Object->PixelTransferSyntax, zk_kernel_cause(p));
    else if (r != 0)
        cause.tell("could not be coded from transfer syntax %s to %s: the coded value does not fit "
                   "a Pixel Data element, or memory ran out", pds->PixelTransferSyntax, Object->PixelTransferSyntax);
    done_kernelprivate(&p);
    if (r == kWriteError)
        errno = out.error;  // the caller reports the write error with the name of its file
    return r == 0 ? 0 : r == kWriteError ? -2 : -1;
}

void plug_pixeldata_writer(void *app_private)
{
    if (app_private != nullptr)
        static_cast<S_AppData *>(app_private)->writepixeldata = write_pixeldata_why;
}
