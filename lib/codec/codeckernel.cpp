/* Codec kernel: finds the codecs of one Pixel Data value, reads coded frames, runs the decoder, collects coded fragments. */
#include "codeckernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cause-internal.h"
#include "codeckernel-internal.h"
#include "libzarnel.h"
#include "libzarnel-record.h"

namespace {

/* The kernel's bookkeeping behind S_KernelPrivate.internal. */
struct KernelInternal {
    /* Rows of the descriptor ordered by frame, then fragment number, then row order; built on
       the first read. framestart[n] .. framestart[n+1] are the rows of frame n, for n up to the
       highest frame number of the rows (higher frames have none). Sized by the rows, since a
       kernel record is made for every value and every single-frame read. */
    bool indexed = false;
    std::vector<uint32_t> order;
    std::vector<uint32_t> framestart;
    /* Frame number -> index into frameset->frames (0: none yet); grown to the highest frame
       number put so far. */
    std::vector<uint32_t> frameslot;
    /* Capacity of frameset->frames and of each frame's fragment array. */
    uint32_t framecap = 0;
    std::vector<uint32_t> fragcap;
    /* The descriptor's source: the descriptor that the object kept open when it read the file
       (so the bytes come from the file that was parsed), else the file opened by its name on the
       first read and kept open until the kernel record is freed (opening it for every frame of a
       long series cost a system call round each time). */
    int source = -1;
    bool ownsource = false;
    /* The words around a row that starts or ends inside one. */
    std::vector<uint8_t> scratch;
    /* Why the work failed: the first detail noted, the first failure recorded. */
    Cause detail;
    Cause cause;
    /* The frame GetDecodedFrame gave last. */
    uint16_t frame = 0;
    /* Where fragments go instead of the frame set, when set. */
    zk_fragment_sink sink = nullptr;
    void *sinkctx = nullptr;
    ~KernelInternal()
    {
        if (ownsource && source >= 0)
            close(source);
    }
};

KernelInternal *internal_of(S_KernelPrivate *p)
{
    return static_cast<KernelInternal *>(p->internal);
}

bool build_index(S_KernelPrivate *p)
{
    KernelInternal *in = internal_of(p);
    if (in->indexed)
        return true;
    try {
        const S_PixelData *pds = p->pds;
        uint32_t n = pds->TotalNumberOfFragments;
        in->order.resize(n);
        for (uint32_t i = 0; i < n; i++)
            in->order[i] = i;
        std::stable_sort(in->order.begin(), in->order.end(), [pds](uint32_t a, uint32_t b) {
            const S_EBOT &x = pds->EBOT[a], &y = pds->EBOT[b];
            if (x.FrameNumber != y.FrameNumber)
                return x.FrameNumber < y.FrameNumber;
            return x.FragmentNumber < y.FragmentNumber;
        });
        uint32_t top = 0;
        for (uint32_t i = 0; i < n; i++)
            top = std::max<uint32_t>(top, pds->EBOT[i].FrameNumber);
        in->framestart.assign(top + 2, 0);
        for (uint32_t i = 0; i < n; i++)
            in->framestart[pds->EBOT[i].FrameNumber + 1]++;
        for (uint32_t f = 1; f < top + 2; f++)
            in->framestart[f] += in->framestart[f - 1];
    } catch (...) {
        in->order.clear();
        in->framestart.clear();
        return false;
    }
    in->indexed = true;
    return true;
}

/* The positions in order of the rows of frame n (none beyond the highest frame of the rows). */
void frame_rows(const KernelInternal *in, uint16_t n, uint32_t *first, uint32_t *last)
{
    if (uint32_t(n) + 1 < in->framestart.size()) {
        *first = in->framestart[n];
        *last = in->framestart[n + 1];
    } else {
        *first = *last = 0;
    }
}

/* Grows a kernel buffer to at least need bytes; the old contents are not kept. */
bool ensure_buffer(uint8_t **data, uint32_t *allocatedsize, uint32_t need)
{
    if (*allocatedsize >= need && *data)
        return true;
    uint8_t *nd = static_cast<uint8_t *>(std::calloc(need ? need : 1, 1));
    if (!nd)
        return false;
    std::free(*data);
    *data = nd;
    *allocatedsize = need;
    return true;
}

/* Reads size bytes at offset of fd into dst; false on a short read or an error. */
bool read_at(int fd, uint32_t offset, uint32_t size, uint8_t *dst)
{
    uint64_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, dst + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;  // the file ends here
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

int open_source(S_KernelPrivate *p)
{
    KernelInternal *in = internal_of(p);
    if (in->source >= 0)
        return in->source;
    if (!p->pds->datafilename) {
        zk_kernel_note(p, "the Pixel Data descriptor names no source file");
        return -1;
    }
    if (p->Object && p->Object->O)
        in->source = DO_sourceFileDescriptor(p->Object->O, p->pds->datafilename);
    if (in->source < 0) {
        in->source = open(p->pds->datafilename, O_RDONLY | O_CLOEXEC);
        in->ownsource = in->source >= 0;
        if (in->source < 0)
            zk_kernel_note(p, "cannot open the source file %s: %s", p->pds->datafilename, std::strerror(errno));
    }
    return in->source;
}

bool native_source(const S_PixelData *pds)
{
    return zk_is_native_ts(pds->TransferSyntax) != 0;
}

/* A 1-bit frame of a native value starts at bit (n - 1) x frame bits of the value (PS3.5 8.1.1):
   its row begins at the byte holding that bit. Moves the frame's bits down to bit 0 of data[0]
   and clears the bits after it in its last byte; the payload becomes the frame's own bytes. */
void align_bit_frame(const S_PixelData *pds, uint16_t n, uint8_t *data, uint32_t *size)
{
    const uint64_t fb = DO_frameBits(&pds->Image);
    if (pds->Image.BitsAllocated != 1 || fb % 8 == 0 || n == 0)
        return;
    const unsigned shift = static_cast<unsigned>(((n - 1) * fb) % 8);
    const uint32_t framebytes = static_cast<uint32_t>((fb + 7) / 8);
    if (shift != 0)
        for (uint32_t i = 0; i < *size; i++)
            data[i] = static_cast<uint8_t>((data[i] >> shift) | (i + 1 < *size ? data[i + 1] << (8 - shift) : 0));
    if (*size >= framebytes) {
        *size = framebytes;
        data[framebytes - 1] &= static_cast<uint8_t>((1u << (fb % 8)) - 1);
    }
}

/* Out of memory for the collected fragments: noted for the coder's failure, and the value fails. */
int16_t out_of_memory(S_KernelPrivate *p)
{
    zk_kernel_note(p, "out of memory for the coded fragments");
    p->status = -1;
    return -1;
}

/* A read of the source that came short: the source ended early (err 0) or could not be read. */
void note_short_read(S_KernelPrivate *p, int err)
{
    const char *name = p->pds->datafilename;
    if (err != 0)
        zk_kernel_note(p, "cannot read the source file %s: %s", name, std::strerror(err));
    else
        zk_kernel_note(p, "the source file %s ends before the Pixel Data value does", name);
}

}  // namespace

/* ---- byte order ---- */

int zk_value_unit(const S_PixelData *pds)
{
    int unit = zk_sample_unit(pds->Image.BitsAllocated);
    return pds->ValueUnit > unit && pds->ValueUnit <= 8 ? pds->ValueUnit : unit;
}

/* Reads one row of the source into dst (row.Size bytes). Samples of a native source are stored in
   its syntax's byte order (PS3.5 7.3), in words of its VR or of the sample, whichever is larger:
   8-bit samples in OW are swapped in pairs like any OW value, 32-bit samples in OW in fours. They
   are handed out in host order, each word swapped where it lies in the value, so a row that starts
   or ends inside a word (8-bit frames of odd size in OW) gets the bytes that belong to it.
   Encapsulated streams are opaque bytes and are never swapped. */
static bool read_row(S_KernelPrivate *p, int fd, const S_EBOT &row, uint8_t *dst)
{
    const S_PixelData *pds = p->pds;
    const int unit = native_source(pds) ? zk_value_unit(pds) : 1;
    const bool swap = unit > 1 && (pds->TransferSyntax == TS_ExplicitVRBigEndian) != (bigendian() != 0);
    if (!swap) {
        if (read_at(fd, row.Offset, row.Size, dst))
            return true;
        note_short_read(p, errno);
        return false;
    }
    const uint64_t rel = row.Offset >= pds->dataoffset ? row.Offset - pds->dataoffset : 0;
    const uint32_t lead = static_cast<uint32_t>(rel % static_cast<uint64_t>(unit));
    uint64_t span = lead + uint64_t{row.Size};
    span += (unit - span % unit) % unit;
    const uint64_t start = row.Offset - lead;
    if (pds->datalength != 0xFFFFFFFFu) {
        /* A value whose length is not a whole number of words keeps its last bytes as they are. */
        const uint64_t valueend = uint64_t{pds->dataoffset} + pds->datalength;
        if (start + span > valueend && valueend >= uint64_t{row.Offset} + row.Size)
            span = valueend - start;
    }
    if (lead == 0 && span == row.Size) {
        if (!read_at(fd, row.Offset, row.Size, dst)) {
            note_short_read(p, errno);
            return false;
        }
        zk_swap_units(dst, row.Size, unit);
        return true;
    }
    std::vector<uint8_t> &words = internal_of(p)->scratch;
    try {
        words.resize(span);
    } catch (...) {
        zk_kernel_note(p, "out of memory for the words of a row of the source");
        return false;
    }
    if (!read_at(fd, static_cast<uint32_t>(start), static_cast<uint32_t>(span), words.data())) {
        note_short_read(p, errno);
        return false;
    }
    zk_swap_units(words.data(), span, unit);
    std::memcpy(dst, words.data() + lead, row.Size);
    return true;
}

/* ---- kernel ---- */

int16_t init_kernelprivate(S_KernelPrivate **kp, S_AppData *App, DicomIOObject *Object, S_PixelData *pds)
{
    if (!kp)
        return -1;
    *kp = nullptr;
    if (!App || !Object || !pds)
        return -1;
    /* Buffers are sized from the geometry: it must describe a frame, and frames are numbered in
       16 bits in the codec interface. */
    if (DO_checkPixelValue(pds, nullptr, 0) == -1 || pds->Image.NumberOfFrames > ZK_MAX_FRAMES)
        return -1;
    S_Codec *decoder = get_codec_exact(&App->codecreg, pds->PixelTransferSyntax, 0);
    S_CodecLibrary *decoderlib = decoder ? get_codeclib_exact(&App->codeclibreg, decoder->libraryname) : nullptr;
    S_Codec *coder = get_codec_exact(&App->codecreg, Object->PixelTransferSyntax, 1);
    S_CodecLibrary *coderlib = coder ? get_codeclib_exact(&App->codeclibreg, coder->libraryname) : nullptr;
    if (!decoder || !decoderlib || !coder || !coderlib)
        return -1;

    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(std::calloc(1, sizeof(S_KernelPrivate)));
    if (!p)
        return -1;
    p->Object = Object;
    p->pds = pds;
    p->coder = coder;
    p->decoder = decoder;
    p->coderlib = coderlib;
    p->decoderlib = decoderlib;

    uint32_t fs = pds->Image.decodedframesize;
    p->internal = new (std::nothrow) KernelInternal;
    p->frame = static_cast<S_Frame *>(std::calloc(1, sizeof(S_Frame)));
    p->codedframe = static_cast<S_Frame *>(std::calloc(1, sizeof(S_Frame)));
    p->fragment = static_cast<S_CodedFragment *>(std::calloc(1, sizeof(S_CodedFragment)));
    p->frameset = static_cast<S_CodedFrameSet *>(std::calloc(1, sizeof(S_CodedFrameSet)));
    if (p->frame)
        p->frame->data = static_cast<uint8_t *>(std::calloc(fs ? fs : 1, 1));
    if (p->frameset)
        p->frameset->frames = static_cast<S_CodedFrame **>(std::calloc(1, sizeof(S_CodedFrame *)));
    if (!p->internal || !p->frame || !p->frame->data || !p->codedframe || !p->fragment || !p->frameset ||
        !p->frameset->frames) {
        done_kernelprivate(&p);
        return -1;
    }
    p->frame->allocatedsize = fs;
    p->frame->datasize = fs;
    internal_of(p)->framecap = 1;
    *kp = p;
    return 0;
}

void done_kernelprivate(S_KernelPrivate **kp)
{
    if (!kp || !*kp)
        return;
    S_KernelPrivate *p = *kp;
    if (p->frameset) {
        if (p->frameset->frames) {
            for (uint32_t i = 1; i <= p->frameset->NumberOfFrames; i++) {
                S_CodedFrame *cf = p->frameset->frames[i];
                if (!cf)
                    continue;
                for (uint32_t j = 0; j < cf->NumberOfFragments; j++) {
                    if (cf->fragments[j]) {
                        std::free(cf->fragments[j]->data);
                        std::free(cf->fragments[j]);
                    }
                }
                std::free(cf->fragments);
                std::free(cf);
            }
            std::free(p->frameset->frames);
        }
        std::free(p->frameset);
    }
    std::free(p->sortedfragments);
    if (p->fragment) {
        std::free(p->fragment->data);
        std::free(p->fragment);
    }
    if (p->codedframe) {
        std::free(p->codedframe->data);
        std::free(p->codedframe);
    }
    if (p->frame) {
        std::free(p->frame->data);
        std::free(p->frame);
    }
    delete internal_of(p);
    std::free(p);
    *kp = nullptr;
}

/* ---- services ---- */

int16_t GetAttribute(void *kernel_private, DicomElement *Element)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p || !Element || !p->Object || !p->Object->O)
        return -1;
    return DO_searchForElement(p->Object->O, Element);
}

void SetCoderPrivate(void *kernel_private, void *priv)
{
    if (kernel_private)
        static_cast<S_KernelPrivate *>(kernel_private)->coder_private = priv;
}

void SetDecoderPrivate(void *kernel_private, void *priv)
{
    if (kernel_private)
        static_cast<S_KernelPrivate *>(kernel_private)->decoder_private = priv;
}

void *GetCoderPrivate(void *kernel_private)
{
    return kernel_private ? static_cast<S_KernelPrivate *>(kernel_private)->coder_private : nullptr;
}

void *GetDecoderPrivate(void *kernel_private)
{
    return kernel_private ? static_cast<S_KernelPrivate *>(kernel_private)->decoder_private : nullptr;
}

void *GetCoderLibraryPrivate(void *kernel_private)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    return p && p->coderlib ? p->coderlib->priv : nullptr;
}

void *GetDecoderLibraryPrivate(void *kernel_private)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    return p && p->decoderlib ? p->decoderlib->priv : nullptr;
}

int16_t GetCodedFrame(void *kernel_private, S_Frame **frame, int FrameNumber)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p || !frame)
        return -1;
    S_Frame *cf = p->codedframe;
    uint16_t n = static_cast<uint16_t>(FrameNumber);
    cf->FrameNumber = n;
    cf->datasize = 0;
    cf->skip = 0;
    if (!build_index(p))
        return -1;
    const KernelInternal *in = internal_of(p);
    const S_PixelData *pds = p->pds;
    uint32_t first, last;
    frame_rows(in, n, &first, &last);

    uint64_t total = 0;
    for (uint32_t i = first; i < last; i++)
        total += pds->EBOT[in->order[i]].Size;
    if (total > UINT32_MAX) {
        zk_kernel_note(p, "frame %u is larger than 4 GiB", unsigned{n});
        return -1;
    }
    int fd = open_source(p);
    if (fd < 0)
        return -1;
    if (!ensure_buffer(&cf->data, &cf->allocatedsize, static_cast<uint32_t>(total))) {
        zk_kernel_note(p, "out of memory for coded frame %u", unsigned{n});
        return -1;
    }
    uint64_t at = 0;
    for (uint32_t i = first; i < last; i++) {
        const S_EBOT &row = pds->EBOT[in->order[i]];
        if (!read_row(p, fd, row, cf->data + at)) {
            return -1;
        }
        at += row.Size;
    }
    cf->datasize = static_cast<uint32_t>(total);
    if (native_source(pds))
        align_bit_frame(pds, n, cf->data, &cf->datasize);
    *frame = cf;
    return 0;
}

int16_t GetCodedFragment(void *kernel_private, S_CodedFragment **fragment, int FrameNumber, int FragmentNumber)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p || !fragment)
        return -1;
    *fragment = nullptr;
    S_CodedFragment *fr = p->fragment;
    uint16_t n = static_cast<uint16_t>(FrameNumber), m = static_cast<uint16_t>(FragmentNumber);
    fr->FrameNumber = n;
    fr->FragmentNumber = m;
    fr->datasize = 0;
    fr->skip = 0;
    if (!build_index(p))
        return -1;
    const KernelInternal *in = internal_of(p);
    const S_PixelData *pds = p->pds;
    const S_EBOT *row = nullptr;
    uint32_t first, last;
    frame_rows(in, n, &first, &last);
    for (uint32_t i = first; i < last; i++) {
        if (pds->EBOT[in->order[i]].FragmentNumber == m) {
            row = &pds->EBOT[in->order[i]];
            break;
        }
    }
    if (!row)
        return -1;
    int fd = open_source(p);
    if (fd < 0)
        return -1;
    if (!ensure_buffer(&fr->data, &fr->allocatedsize, row->Size)) {
        zk_kernel_note(p, "out of memory for a coded fragment of frame %u", unsigned{n});
        return -1;
    }
    if (!read_row(p, fd, *row, fr->data)) {
        return -1;
    }
    fr->datasize = row->Size;
    if (native_source(pds))
        align_bit_frame(pds, n, fr->data, &fr->datasize);
    *fragment = fr;
    return 0;
}

int16_t GetDecodedFrame(void *kernel_private, S_Frame **frame, int FrameNumber)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p || !frame)
        return -1;
    S_Frame *fr = p->frame;
    uint32_t fs = p->pds->Image.decodedframesize;
    fr->FrameNumber = static_cast<uint16_t>(FrameNumber);
    internal_of(p)->frame = fr->FrameNumber;
    fr->allocatedsize = fs;
    fr->datasize = fs;
    fr->skip = 0;
    /* A decoder that writes less than a frame must not leave the previous frame's pixels behind. */
    if (fs)
        std::memset(fr->data, 0, fs);
    *frame = fr;
    if (!p->decoder || !p->decoder->codec.decoder) {
        zk_kernel_fail(p, "the decoder of library %s has no decoding function", p->decoderlib->name);
        return -1;
    }
    int16_t r = p->decoder->codec.decoder(kernel_private, fr);
    /* A decoder may move the payload, but not outside its buffer. */
    if (r == 0 && (fr->skip > fr->allocatedsize || fr->datasize > fr->allocatedsize - fr->skip)) {
        zk_kernel_note(p, "the decoded frame lies outside its buffer");
        r = -1;
    }
    if (r != 0) {
        zk_kernel_fail(p, "the decoder (library %s) failed on frame %u", p->decoderlib->name, unsigned{fr->FrameNumber});
        return -1;
    }
    return 0;
}

int16_t PutCodedFragment(void *kernel_private, S_CodedFragment *fragment)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p)
        return -1;
    if (!fragment || (fragment->datasize && !fragment->data)) {
        zk_kernel_note(p, "a coded fragment claims bytes without a buffer");
        p->status = -1;
        return -1;
    }
    KernelInternal *in = internal_of(p);
    if (in->sink) {
        if (in->sink(in->sinkctx, p, fragment) == 0)
            return 0;
        p->status = -1;
        return -1;
    }
    S_CodedFrameSet *fs = p->frameset;
    try {
        if (fragment->FrameNumber >= in->frameslot.size())
            in->frameslot.resize(size_t(fragment->FrameNumber) + 1, 0);
    } catch (...) {
        return out_of_memory(p);
    }
    uint32_t slot = in->frameslot[fragment->FrameNumber];
    if (slot == 0) {
        /* frames[] holds slot 0 unused plus NumberOfFrames frames. */
        if (fs->NumberOfFrames + 1 >= in->framecap) {
            uint32_t ncap = in->framecap * 2;
            auto nf = static_cast<S_CodedFrame **>(std::realloc(fs->frames, ncap * sizeof(S_CodedFrame *)));
            if (!nf)
                return out_of_memory(p);
            fs->frames = nf;
            in->framecap = ncap;
        }
        auto cf = static_cast<S_CodedFrame *>(std::calloc(1, sizeof(S_CodedFrame)));
        if (!cf) {
            return out_of_memory(p);
        }
        try {
            in->fragcap.push_back(0);
        } catch (...) {
            std::free(cf);
            return out_of_memory(p);
        }
        cf->FrameNumber = fragment->FrameNumber;
        slot = fs->NumberOfFrames + 1;
        fs->frames[slot] = cf;
        fs->NumberOfFrames = slot;
        in->frameslot[fragment->FrameNumber] = slot;
    }
    S_CodedFrame *cf = fs->frames[slot];
    uint32_t &cap = in->fragcap[slot - 1];
    if (cf->NumberOfFragments >= cap) {
        uint32_t ncap = cap ? cap * 2 : 4;
        auto na = static_cast<S_CodedFragment **>(std::realloc(cf->fragments, ncap * sizeof(S_CodedFragment *)));
        if (!na) {
            return out_of_memory(p);
        }
        cf->fragments = na;
        cap = ncap;
    }
    auto copy = static_cast<S_CodedFragment *>(std::malloc(sizeof(S_CodedFragment)));
    /* One byte of room beyond the payload for the even-length padding of the written item. */
    uint64_t room = static_cast<uint64_t>(fragment->datasize) + 1;
    uint8_t *data = room <= UINT32_MAX ? static_cast<uint8_t *>(std::malloc(room)) : nullptr;
    if (!copy || !data) {
        std::free(copy);
        std::free(data);
        return out_of_memory(p);
    }
    *copy = *fragment;
    if (fragment->datasize)
        std::memcpy(data, fragment->data + fragment->skip, fragment->datasize);
    data[fragment->datasize] = 0;
    copy->data = data;
    copy->skip = 0;
    copy->allocatedsize = static_cast<uint32_t>(room);
    cf->fragments[cf->NumberOfFragments++] = copy;
    return 0;
}

void zk_kernel_set_sink(S_KernelPrivate *p, zk_fragment_sink sink, void *ctx)
{
    if (!p || !p->internal)
        return;
    internal_of(p)->sink = sink;
    internal_of(p)->sinkctx = ctx;
}

/* ---- failure causes ---- */

void zk_kernel_note(void *kernel_private, const char *fmt, ...)
{
    S_KernelPrivate *p = static_cast<S_KernelPrivate *>(kernel_private);
    if (!p || !p->internal)
        return;
    // A detail that finds no memory for its text is dropped: the failure itself is still recorded
    // by its owner.
    va_list ap;
    va_start(ap, fmt);
    internal_of(p)->detail.vtell(fmt, ap);
    va_end(ap);
}

void zk_kernel_fail(S_KernelPrivate *p, const char *fmt, ...)
{
    if (!p)
        return;
    p->status = -1;
    KernelInternal *in = internal_of(p);
    if (!in || !in->cause.empty())
        return;
    va_list ap;
    va_start(ap, fmt);
    try {
        std::string text = zk_vformat(fmt, ap);
        if (!in->detail.empty())
            text = text + ": " + in->detail.text();
        in->cause.tell("%s", text.c_str());
    } catch (...) {
        // Out of memory for the text: the status says the work failed, without a cause.
    }
    va_end(ap);
}

const char *zk_kernel_cause(const S_KernelPrivate *p)
{
    const KernelInternal *in = p ? static_cast<const KernelInternal *>(p->internal) : nullptr;
    return in ? in->cause.text() : "";
}

uint16_t zk_kernel_frame(const S_KernelPrivate *p)
{
    const KernelInternal *in = p ? static_cast<const KernelInternal *>(p->internal) : nullptr;
    return in ? in->frame : 0;
}
