/* The built-in "png" codec library: grey PNG streams through libpng with in-memory I/O, and its options. */
#include "pngcodec.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <vector>

#include "codeckernel-internal.h"
#include "codeckernel.h"
#include "codec.h"
#include "codec-internal.h"
#include "dicomobj.h"
#include "framepool-internal.h"
#include "opts.h"
#include "strtoup.h"
#include "pixwrite.h"

namespace {

/* libpng filter selections by option value f: the plain value 0 (no filtering), the masks of
   none, sub, up, average and Paeth, and all five (libpng then chooses per row). The value 0 is
   kept as it is, for the option text; set_compression hands libpng the mask of none for it. */
const int16_t PNG_FILTERS[] = {0, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                               PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
constexpr int PNG_NFILTERS = sizeof PNG_FILTERS / sizeof PNG_FILTERS[0];
static_assert(PNG_FILTER_NONE == 8 && PNG_FILTER_PAETH == 128 && PNG_ALL_FILTERS == 248);

constexpr S_pngLibraryPrivate LIBRARY_DEFAULTS = {0, 248, 0, -1, 0};
constexpr S_pngLibraryPrivate OPTION_DEFAULTS = {0, 128, 0, 4, 0};

/* The memory that libpng and zlib take for the frames of one coding job, kept from frame to frame:
   a frame's structures and zlib state are given back here when it is done and taken again by the
   next frame and by the strategy trial, so that coding a series costs no trip to the system
   allocator per frame.
   libpng and zlib see it through png_create_write_struct_2; it is used by one thread at a time. */
struct CodingMemory {
    struct Block {
        void *p;
        size_t size;
        bool used;
    };
    Block blocks[48];
    unsigned count;
};

/* Working record of one coder or decoder, for one Pixel Data value. */
struct S_pngPrivate {
    S_ImageDescriptor Image;
    S_pngLibraryPrivate settings;
    void *kernel_private;          /* the kernel of the coder or decoder */
    CodingMemory *memory;          /* the coder's kept memory; null: libpng's own allocation */
    uint8_t *stream;               /* the coder's PNG stream of the frame being written */
    uint32_t streamsize, streamcap;
    S_Frame *codedframe;           /* the decoder's coded frame, consumed by the read callback */
    char error[160];               /* libpng's text of the error that ended the last frame */
};

/* How a frame of the descriptor is laid out and which PNG depth codes it. */
struct Layout {
    uint32_t width;        /* samples per row (DO_rowSamples: Columns x SamplesPerPixel, or the
                              subsampled row of YBR_FULL_422) */
    uint32_t stride;       /* bytes per row in the frame */
    uint32_t rows;
    uint64_t framebytes;   /* stride x rows */
    int depth;             /* PNG bit depth */
    int bytes;             /* bytes per sample in the frame */
};

/* The layout of img, or false for a geometry that the codec cannot code losslessly. The PNG depth
   is the allocated sample size, 8 or 16, whatever Bits Stored and High Bit say: every bit of a
   sample is kept, also bits outside the stored ones and samples that a wrong Bits Stored would
   not cover (a narrower depth would drop them). */
bool frame_layout(const S_ImageDescriptor &img, Layout *l)
{
    if (img.BitsAllocated != 8 && img.BitsAllocated != 16)
        return false;
    if (img.BitsStored > img.BitsAllocated)
        return false;
    if (img.Rows == 0 || img.Columns == 0 || img.SamplesPerPixel == 0)
        return false;
    l->bytes = img.BitsAllocated / 8;
    uint64_t width = DO_rowSamples(&img);
    uint64_t stride = width * l->bytes;
    if (width > PNG_UINT_31_MAX || stride > UINT32_MAX)
        return false;
    l->width = uint32_t(width);
    l->stride = uint32_t(stride);
    l->rows = img.Rows;
    l->framebytes = stride * img.Rows;
    l->depth = img.BitsAllocated;
    return true;
}

S_pngPrivate *new_private(const S_ImageDescriptor *image, const void *librarypriv)
{
    auto *pp = static_cast<S_pngPrivate *>(std::calloc(1, sizeof(S_pngPrivate)));
    if (!pp)
        return nullptr;
    pp->Image = *image;
    pp->settings = librarypriv ? *static_cast<const S_pngLibraryPrivate *>(librarypriv) : LIBRARY_DEFAULTS;
    return pp;
}

/* ---- libpng callbacks. They leave through longjmp, so their locals stay trivially destructible. ---- */

/* The smallest free kept block that holds size bytes, else a new block (kept while there is room
   in the table); null when the system has no memory. */
png_voidp memory_take(png_structp png, png_alloc_size_t size)
{
    auto *m = static_cast<CodingMemory *>(png_get_mem_ptr(png));
    CodingMemory::Block *best = nullptr;
    for (unsigned i = 0; i < m->count; i++) {
        CodingMemory::Block &b = m->blocks[i];
        if (!b.used && b.size >= size && (!best || b.size < best->size))
            best = &b;
    }
    if (best) {
        best->used = true;
        return best->p;
    }
    void *p = std::malloc(size ? size : 1);
    if (p && m->count < sizeof m->blocks / sizeof m->blocks[0])
        m->blocks[m->count++] = {p, size, true};
    return p;
}

/* A kept block becomes free for the next taker; any other goes back to the system. */
void memory_give(png_structp png, png_voidp p)
{
    if (!p)
        return;
    auto *m = static_cast<CodingMemory *>(png_get_mem_ptr(png));
    for (unsigned i = 0; i < m->count; i++)
        if (m->blocks[i].p == p) {
            m->blocks[i].used = false;
            return;
        }
    std::free(p);
}

/* Returns every kept block to the system. */
void memory_release(CodingMemory *m)
{
    for (unsigned i = 0; i < m->count; i++)
        std::free(m->blocks[i].p);
    m->count = 0;
}


/* Keeps libpng's own text for the kernel's record of the failure, then leaves. */
[[noreturn]] void user_error(png_structp png, png_const_charp message)
{
    auto *pp = static_cast<S_pngPrivate *>(png_get_error_ptr(png));
    if (pp)
        std::snprintf(pp->error, sizeof pp->error, "%s", message ? message : "");
    png_longjmp(png, 1);
}

/* Why frame_layout refuses img, into text (size bytes). */
void refused_layout_text(const S_ImageDescriptor &img, char *text, size_t size)
{
    if (img.BitsAllocated != 8 && img.BitsAllocated != 16)
        std::snprintf(text, size, "PNG codes 8 or 16 bits allocated, not %u", unsigned{img.BitsAllocated});
    else if (img.BitsStored > img.BitsAllocated)
        std::snprintf(text, size, "Bits Stored %u exceeds Bits Allocated %u", unsigned{img.BitsStored},
                      unsigned{img.BitsAllocated});
    else
        std::snprintf(text, size, "PNG cannot code a frame of %u x %u x %u samples", unsigned{img.Rows},
                      unsigned{img.Columns}, unsigned{img.SamplesPerPixel});
}

/* The reason frame_layout refuses img, for the kernel's record of the failure. */
void note_refused_layout(void *kernel_private, const S_ImageDescriptor &img)
{
    char text[160];
    refused_layout_text(img, text, sizeof text);
    zk_kernel_note(kernel_private, "%s", text);
}

void user_warning(png_structp, png_const_charp)
{
}

/* Collects the frame's stream: it is handed to the kernel whole, as one fragment, once libpng
   has finished it. (Handing every write over as a fragment of its own made some 27 items of a
   256 x 256 frame, and the rows of a Pixel Data descriptor are counted in 16 bits: a long series
   could not have been read back.) */
void user_write_data(png_structp png, png_bytep data, png_size_t length)
{
    auto *pp = static_cast<S_pngPrivate *>(png_get_io_ptr(png));
    if (length > UINT32_MAX - 1 - pp->streamsize)
        png_error(png, "frame stream too large");
    uint32_t need = pp->streamsize + uint32_t(length);
    if (need > pp->streamcap) {
        uint64_t cap = std::max<uint64_t>(need, uint64_t(pp->streamcap) * 2 + 65536);
        if (cap > UINT32_MAX - 1)
            cap = UINT32_MAX - 1;
        auto *grown = static_cast<uint8_t *>(std::realloc(pp->stream, size_t(cap)));
        if (!grown)
            png_error(png, "out of memory");
        pp->stream = grown;
        pp->streamcap = uint32_t(cap);
    }
    std::memcpy(pp->stream + pp->streamsize, data, length);
    pp->streamsize = need;
}

void user_flush_data(png_structp)
{
}

void user_read_data(png_structp png, png_bytep data, png_size_t length)
{
    auto *pp = static_cast<S_pngPrivate *>(png_get_io_ptr(png));
    S_Frame *cf = pp->codedframe;
    if (length > cf->datasize)
        png_error(png, "stream ends early");
    std::memcpy(data, cf->data + cf->skip, length);
    cf->skip += uint32_t(length);
    cf->datasize -= uint32_t(length);
}

/* A write structure that takes its memory (and zlib's) from pp's kept memory when it has one. */
png_structp new_write_struct(S_pngPrivate *pp, void *error_ptr)
{
    if (!pp->memory)
        return png_create_write_struct(PNG_LIBPNG_VER_STRING, error_ptr, user_error, user_warning);
    return png_create_write_struct_2(PNG_LIBPNG_VER_STRING, error_ptr, user_error, user_warning, pp->memory,
                                     memory_take, memory_give);
}

/* Counts the bytes of a trial stream instead of keeping them. */
void count_data(png_structp png, png_bytep, png_size_t length)
{
    *static_cast<size_t *>(png_get_io_ptr(png)) += length;
}

/* The size of a PNG stream of a sample of the frame's rows (four bands spread over the frame, a
   sixteenth of its rows in all, a quarter at the levels 7 to 9 that put size first; at least one
   row a band) coded with the filters, level and zlib strategy given; SIZE_MAX when libpng fails.
   Uses setjmp: every local here is trivially destructible and none that is read after a longjmp
   is changed after setjmp. Takes its memory from pp's kept memory, when there is one. */
size_t trial_size(S_pngPrivate *pp, const uint8_t *pixels, const Layout *l, int filters, int level, int strategy)
{
    size_t size = 0;
    png_structp png = new_write_struct(pp, nullptr);
    if (!png)
        return SIZE_MAX;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return SIZE_MAX;
    }
    png_set_write_fn(png, &size, count_data, user_flush_data);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, strategy);
    const uint32_t bands = std::min<uint32_t>(4, l->rows);
    const uint32_t band = std::max<uint32_t>(1, l->rows / (level >= 7 ? 16 : 64));
    png_set_IHDR(png, info, l->width, band * bands, l->depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (l->depth == 16 && !bigendian())
        png_set_swap(png);
    for (uint32_t k = 0; k < bands; k++) {
        uint32_t first = std::min(uint32_t(uint64_t(l->rows) * (2 * k + 1) / (2 * bands)), l->rows - band);
        for (uint32_t y = first; y < first + band; y++)
            png_write_row(png, pixels + uint64_t(y) * l->stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return size;
}

/* True when at least half of the frame's samples are 0 (every byte of them). */
bool mostly_zero(const uint8_t *pixels, const Layout *l)
{
    const uint64_t samples = l->framebytes / uint32_t(l->bytes);
    uint64_t zeros = 0;
    if (l->bytes == 2) {
        for (uint64_t i = 0; i < samples; i++)
            zeros += (pixels[2 * i] | pixels[2 * i + 1]) == 0;
    } else {
        for (uint64_t i = 0; i < samples; i++)
            zeros += pixels[i] == 0;
    }
    return zeros * 2 >= samples;
}

/* The zlib strategy for one frame. Run-length matching (Z_RLE) finds the long runs of zero
   residuals that the filters leave of an empty background and of flat areas, at half the time of
   the general match search; the general search (libpng's own choice: Z_FILTERED after a filter,
   the default strategy without one) finds the repeats at a distance of smooth and textured
   pictures, which Z_RLE misses. A frame mostly of zeros (the background of a nuclear medicine
   view) at a level up to 4 takes Z_RLE at once; any other frame is decided by coding a sample of
   its rows both ways, the smaller winning (Z_RLE on a tie). The choice depends only on the frame
   and the settings, so the same input always gives the same bytes. */
int frame_strategy(S_pngPrivate *pp, const uint8_t *pixels, const Layout *l, int filters, int level)
{
    const int search = filters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    if (level == 0)
        return search;   /* stored blocks: no matching at all */
    if (level >= 1 && level <= 4 && mostly_zero(pixels, l))
        return Z_RLE;
    size_t rle = trial_size(pp, pixels, l, filters, level, Z_RLE);
    size_t other = trial_size(pp, pixels, l, filters, level, search);
    return rle <= other ? Z_RLE : search;
}

/* Sets libpng's row filters and zlib's settings for one frame. Reads nothing but its arguments
   and writes nothing but png and pp's kept memory (the strategy trial's): frames are coded on
   several threads at once, each job with a record of its own. */
void set_compression(png_structp png, S_pngPrivate *pp, const uint8_t *pixels, const Layout *l)
{
    const S_pngLibraryPrivate &settings = pp->settings;
    /* libpng reads a selection of 0 as "not set" and then filters adaptively, as for all five. */
    int filters = settings.pngFilterTypes == 0 ? PNG_FILTER_NONE : settings.pngFilterTypes;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_level(png, settings.pngCompressionLevel);
    png_set_compression_strategy(png, frame_strategy(pp, pixels, l, filters, settings.pngCompressionLevel));
}

/* Writes one frame as a PNG stream through user_write_data into pp->stream (streamsize bytes);
   on failure pp->error holds libpng's text ("" when libpng could not start). Reentrant: it touches
   only pp (with its kept memory) and its own libpng records, so frames with records of their own
   are coded at once on several threads. Uses setjmp: every local here is trivially destructible and none is changed
   after setjmp. */
int16_t write_frame(S_pngPrivate *pp, const uint8_t *pixels, const Layout *l)
{
    png_structp png = new_write_struct(pp, pp);
    if (!png)
        return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    pp->error[0] = '\0';
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    pp->streamsize = 0;
    png_set_write_fn(png, pp, user_write_data, user_flush_data);
    set_compression(png, pp, pixels, l);
    png_set_IHDR(png, info, l->width, l->rows, l->depth, PNG_COLOR_TYPE_GRAY,
                 pp->settings.pngInterlaceMethod ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (l->depth == 16 && !bigendian())
        png_set_swap(png);
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < l->rows; y++)
            png_write_row(png, pixels + uint64_t(y) * l->stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

/* Reads one PNG stream through user_read_data into pixels (l->framebytes bytes), after checking
   it against the layout; on failure pp->error holds libpng's text. Reentrant, as write_frame.
   Uses setjmp: every local here is trivially destructible and none that is read after a longjmp
   is changed after setjmp. */
int16_t read_frame(S_pngPrivate *pp, uint8_t *pixels, const Layout *l)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, pp, user_error, user_warning);
    if (!png)
        return -1;
    png_infop info = png_create_info_struct(png);
    png_infop endinfo = info ? png_create_info_struct(png) : nullptr;
    if (!endinfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return -1;
    }
    pp->error[0] = '\0';
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endinfo);
        return -1;
    }
    png_set_read_fn(png, pp, user_read_data);
    png_read_info(png, info);
    /* Streams of 8 bits allocated with a depth below 8 are unpacked to one sample a byte. */
    const int depth = png_get_bit_depth(png, info);
    if (png_get_image_width(png, info) != l->width || png_get_image_height(png, info) != l->rows ||
        !(depth == l->depth || (l->depth == 8 && depth < 8)) || png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY)
        png_error(png, "stream does not match the image descriptor");
    if (depth < 8)
        png_set_packing(png);
    /* An sBIT chunk only tells how many bits of each sample are significant; the stored samples are
       the frame, and shifting them by it would hand on other values than were coded. */
    if (l->depth == 16 && !bigendian())
        png_set_swap(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != l->stride)
        png_error(png, "row size does not match the image descriptor");
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < l->rows; y++)
            png_read_row(png, pixels + uint64_t(y) * l->stride, nullptr);
    png_read_end(png, endinfo);
    png_destroy_read_struct(&png, &info, &endinfo);
    return 0;
}

/* The leading decimal number of text, as "%d" reads it; false when there is none. *outofrange is
   set for a number that does not fit an int. */
bool leading_int(const char *text, long *value, bool *outofrange)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    *outofrange = errno == ERANGE || v < INT_MIN || v > INT_MAX;
    *value = v;
    return true;
}

/* Applies one option; 0 or a PNGOPT_ code. */
int apply_option(S_pngLibraryPrivate *plp, char name, const char *text)
{
    long v = 0;
    bool outofrange = false;
    switch (name) {
    case 'm': case 'f': case 'c': case 'i':
        break;
    default:
        return PNGOPT_EUNKNOWN;
    }
    if (!leading_int(text, &v, &outofrange))
        return PNGOPT_ENOTNUMBER;
    switch (name) {
    case 'm':
        if (outofrange || v != 0)
            return PNGOPT_ERANGE;
        plp->pngFilterMethod = int16_t(v);
        break;
    case 'f':
        if (outofrange || v < 0 || v >= PNG_NFILTERS)
            return PNGOPT_ERANGE;
        plp->pngFilterTypes = PNG_FILTERS[v];
        break;
    case 'c':
        if (outofrange || v < 0 || v > 9)
            return PNGOPT_ERANGE;
        plp->pngCompressionLevel = int16_t(v);
        break;
    default:
        if (outofrange || v < 0 || v > 1)
            return PNGOPT_ERANGE;
        plp->pngInterlaceMethod = int16_t(v);
        break;
    }
    return 0;
}

/* Frees the working record of a coder or decoder and clears the kernel's pointer. */
void drop_private(void *kernel_private, bool coder)
{
    auto *old = static_cast<S_pngPrivate *>(coder ? GetCoderPrivate(kernel_private) : GetDecoderPrivate(kernel_private));
    if (old)
        std::free(old->stream);
    std::free(old);
    if (coder)
        SetCoderPrivate(kernel_private, nullptr);
    else
        SetDecoderPrivate(kernel_private, nullptr);
}

/* Decodes one PNG stream held in memory into frame, with the decoder's working record
   decoder_private (a codec_frame_decoder: it changes neither the record nor the stream). */
int16_t decode_in_memory(const void *decoder_private, const uint8_t *coded, uint32_t size, S_Frame *frame,
                         char *error, size_t errorsize)
{
    if (errorsize)
        error[0] = '\0';
    const auto *dp = static_cast<const S_pngPrivate *>(decoder_private);
    if (!dp || !frame)
        return -1;
    Layout l;
    if (!frame_layout(dp->Image, &l)) {
        refused_layout_text(dp->Image, error, errorsize);
        return -1;
    }
    if (!coded || !frame->data || frame->allocatedsize < l.framebytes)
        return -1;
    S_pngPrivate pp = *dp;
    pp.stream = nullptr;
    pp.streamsize = pp.streamcap = 0;
    S_Frame cf{};
    cf.data = const_cast<uint8_t *>(coded);  // read only, through user_read_data
    cf.datasize = cf.allocatedsize = size;
    pp.codedframe = &cf;
    frame->skip = 0;
    int16_t r = read_frame(&pp, frame->data, &l);
    if (r != 0 && pp.error[0] != '\0')
        std::snprintf(error, errorsize, "libpng: %s", pp.error);
    return r;
}

/* ---- the coder's frames in flight ---- */

/* One frame in flight: its pixels and a working record of its own (stream and error text), so
   that write_frame codes it beside the others. */
struct CoderJob {
    S_pngPrivate coder;
    CodingMemory memory;     /* libpng's and zlib's memory, kept from frame to frame */
    const uint8_t *pixels;   /* the frame: the job's own copy, or the kernel's buffer when serial */
    uint8_t *copy;
    int16_t result;
};

/* The frames of one Pixel Data value on their way through zk_run_ordered: made (decoded by the
   kernel) and taken (handed to the kernel) on the calling thread, coded on the workers. */
struct CoderRun {
    void *kernel_private = nullptr;
    Layout l{};
    std::vector<CoderJob> jobs;

    /* One job per thread, each a copy of pp; with several, each with a frame buffer of its own,
       since the kernel's decoded frame is overwritten by the next decoding. Fewer jobs when
       memory runs short; false when there is not even one. */
    bool start(const S_pngPrivate *pp, unsigned threads)
    {
        CoderJob fresh{};
        fresh.coder = *pp;
        fresh.coder.stream = nullptr;
        fresh.coder.streamsize = fresh.coder.streamcap = 0;
        try {
            jobs.reserve(threads);
            for (unsigned i = 0; i < threads; i++) {
                CoderJob j = fresh;
                if (threads > 1 && !(j.copy = static_cast<uint8_t *>(std::malloc(size_t(l.framebytes ? l.framebytes : 1)))))
                    break;
                jobs.push_back(j);
            }
            if (jobs.empty())
                jobs.push_back(fresh);  // no memory for a copy: one frame at a time from the kernel's buffer
        } catch (...) {
        }
        if (jobs.size() == 1 && jobs[0].copy) {
            std::free(jobs[0].copy);  // one job codes from the kernel's buffer
            jobs[0].copy = nullptr;
        }
        for (CoderJob &j : jobs)  // the vector no longer moves
            j.coder.memory = &j.memory;
        return !jobs.empty();
    }
    ~CoderRun()
    {
        for (CoderJob &j : jobs) {
            std::free(j.coder.stream);
            std::free(j.copy);
            memory_release(&j.memory);
        }
    }
};

int coder_make(void *ctx, unsigned slot, uint32_t n)
{
    auto *run = static_cast<CoderRun *>(ctx);
    CoderJob &j = run->jobs[slot];
    S_Frame *frame = nullptr;
    if (GetDecodedFrame(run->kernel_private, &frame, int(n)) != 0 || !frame || !frame->data ||
        frame->datasize < run->l.framebytes || frame->skip > frame->allocatedsize ||
        frame->datasize > frame->allocatedsize - frame->skip)
        return -1;
    j.pixels = frame->data + frame->skip;
    if (j.copy) {
        std::memcpy(j.copy, j.pixels, size_t(run->l.framebytes));
        j.pixels = j.copy;
    }
    j.coder.error[0] = '\0';
    j.result = -1;
    return 0;
}

int coder_work(void *ctx, unsigned slot, uint32_t)
{
    auto *run = static_cast<CoderRun *>(ctx);
    CoderJob &j = run->jobs[slot];
    j.result = write_frame(&j.coder, j.pixels, &run->l);
    return 0;
}

/* Hands the frame's stream to the kernel as one fragment; a frame that failed fails the value,
   with libpng's text. */
int coder_take(void *ctx, unsigned slot, uint32_t n)
{
    auto *run = static_cast<CoderRun *>(ctx);
    CoderJob &j = run->jobs[slot];
    auto *kp = static_cast<S_KernelPrivate *>(run->kernel_private);
    int16_t r = j.result;
    if (r == 0) {
        S_CodedFragment fr{};
        fr.FrameNumber = uint16_t(n);
        fr.data = j.coder.stream;
        fr.datasize = j.coder.streamsize;
        fr.allocatedsize = j.coder.streamcap;
        r = PutCodedFragment(kp, &fr);
    } else if (j.coder.error[0] != '\0') {
        zk_kernel_note(kp, "libpng: %s", j.coder.error);
    }
    if (r != 0)
        zk_kernel_fail(kp, "the coder (library %s) failed on frame %u", kp->coderlib->name, unsigned(n));
    return r;
}

} // namespace

int16_t png_LibraryInit(void *app_private, const char *)
{
    if (!app_private)
        return -1;
    plug_pixeldata_writer(app_private);
    auto *settings = static_cast<S_pngLibraryPrivate *>(std::malloc(sizeof(S_pngLibraryPrivate)));
    if (!settings)
        return -1;
    *settings = LIBRARY_DEFAULTS;

    S_Codec c{};
    std::strcpy(c.libraryname, "png");
    std::strcpy(c.ID, PNG_CODEC_TRANSFER_SYNTAX);
    std::strcpy(c.name, "coder");
    c.isCoder = 1;
    c.init = png_CoderInit;
    c.done = png_CoderDone;
    c.codec.coder = png_Coder;
    /* Every frame whole, in frame order: the writer streams them out as they come. */
    int16_t r = codec_register_flagged(app_private, &c, CODEC_FRAMES_IN_ORDER);

    std::strcpy(c.name, "decoder");
    c.isCoder = 0;
    c.init = png_DecoderInit;
    c.done = png_DecoderDone;
    c.codec.decoder = png_Decoder;
    /* Frames held in memory are decoded on several threads at once. */
    if (r == 0)
        r = codec_register_frame_decoder(app_private, &c, 0, decode_in_memory);

    S_CodecLibrary lib{};
    std::strcpy(lib.name, "png");
    lib.priv = settings;
    lib.done = png_LibraryDone;
    if (r == 0)
        r = RegisterCodecLibrary(app_private, &lib);
    if (r != 0) {
        std::free(settings);
        return -1;
    }
    return 0;
}

int16_t png_LibraryDone(void *priv)
{
    std::free(priv);
    return 0;
}

int16_t png_CoderInit(void *kernel_private, S_ImageDescriptor *image)
{
    if (!kernel_private || !image)
        return -1;
    S_pngPrivate *pp = new_private(image, GetCoderLibraryPrivate(kernel_private));
    if (!pp)
        return -1;
    pp->kernel_private = kernel_private;
    drop_private(kernel_private, true);
    SetCoderPrivate(kernel_private, pp);
    return 0;
}

int16_t png_DecoderInit(void *kernel_private, S_ImageDescriptor *image)
{
    if (!kernel_private || !image)
        return -1;
    S_pngPrivate *pp = new_private(image, GetDecoderLibraryPrivate(kernel_private));
    if (!pp)
        return -1;
    pp->kernel_private = kernel_private;
    drop_private(kernel_private, false);
    SetDecoderPrivate(kernel_private, pp);
    return 0;
}

int16_t png_CoderDone(void *kernel_private)
{
    if (kernel_private)
        drop_private(kernel_private, true);
    return 0;
}

int16_t png_DecoderDone(void *kernel_private)
{
    if (kernel_private)
        drop_private(kernel_private, false);
    return 0;
}

int16_t png_Coder(void *kernel_private)
{
    if (!kernel_private)
        return -1;
    auto *pp = static_cast<S_pngPrivate *>(GetCoderPrivate(kernel_private));
    if (!pp)
        return -1;
    CoderRun run;
    run.kernel_private = kernel_private;
    if (!frame_layout(pp->Image, &run.l)) {
        note_refused_layout(kernel_private, pp->Image);
        return -1;
    }
    const uint32_t frames = pp->Image.NumberOfFrames;
    unsigned threads = std::min<unsigned>(zk_threads(), frames ? frames : 1);
    if (!run.start(pp, threads))
        return -1;
    int r = zk_run_ordered(frames, unsigned(run.jobs.size()), &run, coder_make, coder_work, coder_take);
    return r == 0 ? 0 : -1;
}

int16_t png_Decoder(void *kernel_private, S_Frame *frame)
{
    if (!kernel_private || !frame)
        return -1;
    auto *pp = static_cast<S_pngPrivate *>(GetDecoderPrivate(kernel_private));
    if (!pp)
        return -1;
    S_Frame *cf = nullptr;
    int16_t r = GetCodedFrame(kernel_private, &cf, frame->FrameNumber);
    if (r != 0)
        return r;
    if (!cf)
        return -1;
    char error[200];
    r = decode_in_memory(pp, cf->data + cf->skip, cf->datasize, frame, error, sizeof error);
    if (r != 0 && error[0] != '\0')
        zk_kernel_note(kernel_private, "%s", error);
    return r;
}

int setPNGPrivate(S_pngLibraryPrivate *plp, const char *cmdline)
{
    if (!plp)
        return -1;
    *plp = OPTION_DEFAULTS;
    if (!cmdline || !*cmdline)
        return 0;
    OPTS o;
    if (initOPTS_L2(&o, "mfci") < 0)
        return -1;
    char **names = nullptr, **vals = nullptr;
    int n = buildoptstable(&o, cmdline, &names, &vals);
    int r = n < 0 ? n : 0;
    for (int i = 0; i < n && r == 0; i++) {
        char name = names[i][0];
        strtolower(&name, 1);
        r = apply_option(plp, name, vals[i]);
    }
    freeOPTS(&o);
    return r;
}

char *getPNGOptStr(const S_pngLibraryPrivate *plp, const char *, const char *)
{
    if (!plp)
        return nullptr;
    int f = 8;
    for (int i = 0; i < PNG_NFILTERS; i++)
        if (PNG_FILTERS[i] == plp->pngFilterTypes) {
            f = i;
            break;
        }
    const char *fmt = "m=%d\tf=%d\tc=%d\ti=%d";
    int len = std::snprintf(nullptr, 0, fmt, plp->pngFilterMethod, f, plp->pngCompressionLevel,
                            plp->pngInterlaceMethod);
    if (len < 0)
        return nullptr;
    auto *s = static_cast<char *>(std::malloc(size_t(len) + 1));
    if (!s)
        return nullptr;
    std::snprintf(s, size_t(len) + 1, fmt, plp->pngFilterMethod, f, plp->pngCompressionLevel,
                  plp->pngInterlaceMethod);
    return s;
}
