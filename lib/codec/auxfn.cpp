// Codec utilities: statistics line, raw and PGM frame files, single frames, Pixel Data queries,
// file masks, numbered temporary names and small string lists.
#include "auxfn.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dicomrd.h"
#include "libzarnel.h"

namespace {

// A literal outside the record, so getStatisticsStr can return it even when no memory is left;
// freeStatistics never has to deal with it.
constexpr const char *kStatError = "STAT error";

// Null gives null, and so does a failed malloc. Callers that accept null texts, such as
// addDynLibToList, must compare the result with their input to tell the two apart.
char *dup_or_null(const char *s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto *c = static_cast<char *>(std::malloc(n));
    if (c != nullptr)
        std::memcpy(c, s, n);
    return c;
}

// Passing null for %s is undefined in printf, so the optional texts of the report line go through
// here.
const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

// Bytes of one sample as the PGM files here hold it.
size_t bytes_per_sample(uint16_t bitsAllocated)
{
    // Rounds up to whole bytes: 8 gives 1, 12 gives (12 + 7) / 8 = 2, and 17 gives 3, which
    // saveFrameInPGM refuses.
    return bitsAllocated == 0 ? 1 : (static_cast<size_t>(bitsAllocated) + 7) / 8;
}

// PGM samples of two bytes are stored least significant byte first: swap on a big-endian host.
bool host_needs_swap() { return bigendian() != 0; }

bool write_pgm_header(FILE *f, long rows, long cols, size_t bps)
{
    // The maximum follows from the storage width, not from the bits in use: 12-bit samples in two
    // bytes get 65535. loadFrameFromPGMFile derives the sample width back from this number, so the
    // two must agree.
    long maxval = bps == 1 ? 255L : 65535L;
    return std::fprintf(f, "P5\n%ld %ld\n%ld\n", rows, cols, maxval) > 0;
}

// Reads one header line (without its newline) of at most 255 characters; false at end of file.
bool read_header_line(FILE *f, std::string &line)
{
    line.clear();
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c = 0;
    // Tells an empty line (true, line empty) from the end of the file (false). A last line without
    // a newline still counts as read.
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Characters beyond the limit are still consumed, only not stored, so the next call starts
        // at the next line and not in the middle of this one.
        if (line.size() < 255)
            line.push_back(static_cast<char>(c));
    }
    return any;
}

// One value for each stage at which reading the header can stop; header_status turns them into the
// loaders' return codes.
enum class Header { Ok, NoP5, Numbers, MaxVal };

// Header of a PGM file as written here: "P5", comment lines, "rows columns", maximum value.
Header read_pgm_header(FILE *f, long &rows, long &cols, long &maxval)
{
    std::string line;
    // A line shorter than two characters compares unequal, so "P" or an empty line is refused as
    // well. Text after "P5" on the same line is ignored.
    if (!read_header_line(f, line) || line.compare(0, 2, "P5") != 0)
        return Header::NoP5;
    // Comment lines are accepted only here, between "P5" and the size. An empty line ends the loop
    // too and then fails the sscanf below, giving Numbers.
    do {
        if (!read_header_line(f, line))
            return Header::Numbers;
    } while (!line.empty() && line[0] == '#');
    if (std::sscanf(line.c_str(), "%ld%ld", &rows, &cols) != 2)
        return Header::Numbers;
    // Reading this line consumes its newline, which leaves the stream on the first sample byte.
    // The callers start reading pixels right there without seeking.
    if (!read_header_line(f, line) || std::sscanf(line.c_str(), "%ld", &maxval) != 1)
        return Header::MaxVal;
    return Header::Ok;
}

// The status both PGM loaders return for a header that read_pgm_header refused: -3 no "P5", -4 no
// size, -5 no maximum value; 0 for a header read.
int header_status(Header h)
{
    switch (h) {
    case Header::NoP5:
        return -3;
    case Header::Numbers:
        return -4;
    case Header::MaxVal:
        return -5;
    case Header::Ok:
        break;
    }
    return 0;
}

// Copies rows of rowBytes bytes from in to out through row, swapping byte pairs when asked.
// 0; -4 when in ends early, -3 when out takes less than a row (the PGM copiers' statuses).
int copy_rows(FILE *in, FILE *out, uint8_t *row, int rows, size_t rowBytes, bool swap)
{
    // row must hold rowBytes bytes and is reused for each row, so memory use doesn't grow with the
    // image. Rows already written stay in out when a later one fails.
    for (int r = 0; r < rows; r++) {
        if (std::fread(row, 1, rowBytes, in) != rowBytes)
            return -4;
        if (swap)
            zk_swap_units(row, rowBytes, 2);
        if (std::fwrite(row, 1, rowBytes, out) != rowBytes)
            return -3;
    }
    return 0;
}

void remove_file(const char *name) { std::remove(name); }

}  // namespace

// ---- Statistics ----

void initStatistics(STATISTICS *pStat)
{
    if (pStat == nullptr)
        return;
    // The pointers are overwritten, not freed. A record that already owns a report line has to go
    // through freeStatistics first, or that line leaks.
    pStat->inFile = pStat->outFile = pStat->inTS = pStat->outTS = nullptr;
    pStat->inSize = pStat->outSize = pStat->inImgSize = pStat->outImgSize = -1;
    pStat->totalTime = pStat->compTime = -1.0f;
    pStat->rows = pStat->cols = pStat->bpp = pStat->frames = -1;
    pStat->comp_options = nullptr;
    pStat->buffer = nullptr;
}

void freeStatistics(STATISTICS *pStat)
{
    if (pStat == nullptr)
        return;
    std::free(pStat->buffer);
    pStat->buffer = nullptr;
}

const char *getStatisticsStr(STATISTICS *pStat)
{
    if (pStat == nullptr || pStat->inFile == nullptr || pStat->outFile == nullptr)
        return kStatError;
    // From here on the text returned by the previous call is invalid. The check above returns
    // earlier and leaves that text in place.
    std::free(pStat->buffer);
    pStat->buffer = nullptr;
    const char *fmt = "%s\t%s\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%5.2f\t%5.2f\t%d\t%d\t%d\t%d\t%s\n";
    // One lambda serves both the measuring and the writing pass, so the format and its arguments
    // can't drift apart between them.
    auto print = [&](char *buf, size_t size) {
        return std::snprintf(buf, size, fmt, pStat->inFile, pStat->outFile, or_empty(pStat->inTS),
                             or_empty(pStat->outTS), static_cast<long>(pStat->inSize),
                             static_cast<long>(pStat->outSize), static_cast<long>(pStat->inImgSize),
                             static_cast<long>(pStat->outImgSize), static_cast<double>(pStat->totalTime),
                             static_cast<double>(pStat->compTime), pStat->rows, pStat->cols, pStat->bpp,
                             pStat->frames, or_empty(pStat->comp_options));
    };
    // With a null buffer and size 0, snprintf writes nothing and returns the length without the
    // terminator, hence the n + 1 below.
    int n = print(nullptr, 0);
    if (n < 0)
        return kStatError;
    auto *buf = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (buf == nullptr)
        return kStatError;
    print(buf, static_cast<size_t>(n) + 1);
    pStat->buffer = buf;
    return buf;
}

// ---- Frame files ----

int saveCodedFrameInFile(const S_Frame *pframe, const char *fname)
{
    // Null data is accepted when datasize is 0; the result is then an empty file.
    if (pframe == nullptr || fname == nullptr || (pframe->datasize > 0 && pframe->data == nullptr))
        return -2;
    FILE *f = std::fopen(fname, "wb");
    if (f == nullptr)
        return -2;
    bool ok = std::fwrite(pframe->data, 1, pframe->datasize, f) == pframe->datasize;
    // fclose stands first so that it runs even after a failed write. Its result matters because
    // buffered bytes may reach the disk only at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        remove_file(fname);
        return -2;
    }
    return 0;
}

int loadCodedFragmentFromFile(void *, const char *fname, S_CodedFragment *pfrag)
{
    if (pfrag == nullptr)
        return -1;
    // Empties the fragment for the failures that return -2 or -3. The -1 paths don't call it and
    // so keep the earlier data.
    auto release = [pfrag] {
        std::free(pfrag->data);
        pfrag->data = nullptr;
        pfrag->datasize = pfrag->allocatedsize = 0;
    };
    // A null name leaves f empty and so ends in the same -2 as a file that can't be opened.
    zk_file f(fname != nullptr ? std::fopen(fname, "rb") : nullptr);
    if (!f) {
        release();
        return -2;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return -1;
    long size = std::ftell(f.get());
    // datasize and allocatedsize hold 32 bits, so a larger file is refused before the cast below
    // could cut its size. The seek back is needed because measuring left the position at the end.
    if (size < 0 || static_cast<unsigned long>(size) > UINT32_MAX || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return -1;
    if (size == 0) {
        release();
        return -3;
    }
    // The new buffer is separate from pfrag->data, so running out of memory leaves the fragment as
    // it was.
    auto *data = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (data == nullptr)
        return -1;
    if (std::fread(data, 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size)) {
        std::free(data);
        release();
        return -3;
    }
    std::free(pfrag->data);
    pfrag->data = data;
    pfrag->datasize = pfrag->allocatedsize = static_cast<uint32_t>(size);
    pfrag->skip = 0;
    return 0;
}

int saveFrameInPGM(const S_ImageDescriptor *pimage, const S_Frame *pframe, const char *pgmfname, void *pbuf,
                   int32_t pbufsize, int)
{
    if (pimage == nullptr || pframe == nullptr || pgmfname == nullptr)
        return -2;
    // For 512 x 512 samples of 16 bits, bps is 2, rowBytes 1024 and need 524288.
    size_t bps = bytes_per_sample(pimage->BitsAllocated);
    size_t rowBytes = static_cast<size_t>(pimage->Columns) * bps;
    size_t need = rowBytes * pimage->Rows;
    // Check what the frame holds before anything is written, so no partial file is made.
    if (bps > 2 || (need > 0 && (pframe->data == nullptr || pframe->datasize < need)))
        return -4;
    zk_owned<uint8_t> own;
    auto *work = static_cast<uint8_t *>(pbuf);
    // The caller's buffer is used only when a whole row fits. The sign is tested before the cast,
    // since a negative size would turn into a huge size_t and pass.
    if (work == nullptr || pbufsize < 0 || static_cast<size_t>(pbufsize) < rowBytes) {
        // The floor of 1024 also covers an image with zero columns: malloc(0) may return null,
        // which would look like a lack of memory.
        own.reset(static_cast<uint8_t *>(std::malloc(rowBytes > 1024 ? rowBytes : 1024)));
        if (!own)
            return -1;
        work = own.get();
    }
    FILE *f = std::fopen(pgmfname, "wb");
    if (f == nullptr)
        return -2;
    bool ok = write_pgm_header(f, pimage->Rows, pimage->Columns, bps);
    const uint8_t *src = pframe->data + pframe->skip;
    for (uint16_t r = 0; ok && r < pimage->Rows; r++) {
        // Rows pass through the work buffer, so the frame itself is never swapped.
        std::memcpy(work, src + r * rowBytes, rowBytes);
        if (bps == 2 && host_needs_swap())
            zk_swap_units(work, rowBytes, 2);
        ok = std::fwrite(work, 1, rowBytes, f) == rowBytes;
    }
    // Closing comes before removal, as some platforms refuse to delete an open file, and a failed
    // close counts as a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        remove_file(pgmfname);
        return -4;
    }
    return 0;
}

int loadFrameFromPGMFile(const S_ImageDescriptor *pimage, S_Frame *pframe, const char *pgmfname)
{
    if (pimage == nullptr || pframe == nullptr || pgmfname == nullptr)
        return -2;
    zk_file f(std::fopen(pgmfname, "rb"));
    if (!f)
        return -2;
    long rows = 0, cols = 0, maxval = 0;
    if (int st = header_status(read_pgm_header(f.get(), rows, cols, maxval)); st != 0)
        return st;
    if (rows != pimage->Rows || cols != pimage->Columns)
        return -4;
    // Limits the maximum to what one or two bytes can express, and keeps two-byte samples out of a
    // frame described as 8 bits or less.
    if (maxval < 1 || maxval > 65535 || (maxval >= 256 && pimage->BitsAllocated <= 8))
        return -5;
    // A maximum of 255 means one byte per sample, 4095 means two. This width, not BitsAllocated,
    // decides how many bytes are read.
    size_t size = maxval < 256 ? 1 : 2;
    size_t need = static_cast<size_t>(rows) * static_cast<size_t>(cols) * size;
    if (need > 0 && (pframe->data == nullptr || pframe->allocatedsize < need))
        return -6;
    // Reads straight into the frame, so after -7 its data may already be partly overwritten.
    if (std::fread(pframe->data, 1, need, f.get()) != need)
        return -7;
    if (size == 2 && host_needs_swap())
        zk_swap_units(pframe->data, need, 2);
    return 0;
}

int savePGM(FILE *infp, FILE *pgmfp, int bytepp, int swapbytes, int rows, int cols, void *buffer)
{
    // Negative sizes must be stopped here because the casts to size_t below would make them
    // enormous.
    if (infp == nullptr || pgmfp == nullptr || (bytepp != 1 && bytepp != 2) || rows < 0 || cols < 0)
        return -1;
    if (buffer == nullptr)
        return -2;
    size_t rowBytes = static_cast<size_t>(cols) * static_cast<size_t>(bytepp);
    if (!write_pgm_header(pgmfp, rows, cols, static_cast<size_t>(bytepp)))
        return -3;
    // swapbytes is honoured only for two-byte samples, and it is the caller's choice: unlike
    // saveFrameInPGM, the host's byte order isn't consulted here.
    return copy_rows(infp, pgmfp, static_cast<uint8_t *>(buffer), rows, rowBytes, bytepp == 2 && swapbytes != 0);
}

int loadPGM(FILE *pgmfp, FILE *outfp, int bytepp, int swapbytes, int rows, int cols, void *buffer)
{
    if (pgmfp == nullptr || outfp == nullptr || (bytepp != 1 && bytepp != 2) || rows < 0 || cols < 0)
        return -1;
    if (buffer == nullptr)
        return -2;
    long r0 = 0, c0 = 0, maxval = 0;
    if (int st = header_status(read_pgm_header(pgmfp, r0, c0, maxval)); st != 0)
        return st;
    if (r0 != rows || c0 != cols)
        return -4;
    if (maxval < 1 || maxval > 65535 || (maxval >= 256 && bytepp == 1))
        return -5;
    size_t rowBytes = static_cast<size_t>(cols) * static_cast<size_t>(bytepp);
    // The header check has moved pgmfp to the first sample, so the copy begins there. Nothing
    // reaches outfp until the header has been accepted.
    return copy_rows(pgmfp, outfp, static_cast<uint8_t *>(buffer), rows, rowBytes, bytepp == 2 && swapbytes != 0);
}

// ---- Objects and frames ----

int16_t getFrame(void *app_private, DicomIOObject *Object, S_PixelData *pds, int frameno, void **pbuffer)
{
    // The test for frameno below 1 comes before the cast to unsigned, and frame numbers run from 1
    // up to and including NumberOfFrames.
    if (app_private == nullptr || Object == nullptr || pds == nullptr || pbuffer == nullptr || frameno < 1 ||
        static_cast<uint32_t>(frameno) > pds->Image.NumberOfFrames)
        return -1;
    S_KernelPrivate *kp = nullptr;
    if (init_kernelprivate(&kp, static_cast<S_AppData *>(app_private), Object, pds) != 0 || kp == nullptr)
        return -1;
    S_Codec *decoder = kp->decoder;
    // The init and done hooks are optional, hence the null tests. init must come before
    // GetDecodedFrame, and done follows it even when decoding failed.
    if (decoder->init != nullptr)
        decoder->init(kp, &pds->Image);
    S_Frame *frame = nullptr;
    int16_t r = GetDecodedFrame(kp, &frame, frameno);
    if (decoder->done != nullptr)
        decoder->done(kp);
    void *copy = nullptr;
    if (r == 0 && frame != nullptr && frame->data != nullptr) {
        // The kernel's buffer goes with the kernel: hand the caller its own copy.
        uint32_t n = pds->Image.decodedframesize;
        // Checked by subtraction because skip + n could wrap around; the first comparison keeps
        // the subtraction from going below zero. With allocatedsize 1000 and skip 8, an n of 992
        // fits and 993 doesn't. Allocating at least one byte lets a null copy always mean failure.
        if (frame->skip <= frame->allocatedsize && n <= frame->allocatedsize - frame->skip)
            copy = std::malloc(n > 0 ? n : 1);
        if (copy != nullptr)
            std::memcpy(copy, frame->data + frame->skip, n);
    }
    // Must come after the memcpy, since the frame's data goes away with the kernel.
    done_kernelprivate(&kp);
    if (copy == nullptr)
        return -1;
    *pbuffer = copy;
    return 0;
}

namespace {

// The element's value is read as an S_PixelData whose EBOT rows run on past the struct. Both
// get_ppds and GetPixelTransferSyntax rely on this test before they reinterpret the bytes.
bool holds_descriptor(const DicomElement &e)
{
    // The length must cover the fixed struct before TotalNumberOfFragments may be read from it.
    if (e.PValueField == nullptr || e.ValueLength == DO_UNDEFINED_LENGTH || e.ValueLength < sizeof(S_PixelData))
        return false;
    const auto *pds = reinterpret_cast<const S_PixelData *>(e.PValueField);
    size_t rows = pds->TotalNumberOfFragments;
    // Rows are counted from where EBOT starts inside the struct, not from its end: three fragments
    // need offsetof(EBOT) plus three times sizeof(S_EBOT).
    return offsetof(S_PixelData, EBOT) + rows * sizeof(S_EBOT) <= e.ValueLength;
}

}  // namespace

S_PixelData *get_ppds(S_AppData *, DicomObject *O)
{
    if (O == nullptr)
        return nullptr;
    DicomElement e{};
    e.Tag1 = 0x7FE0;
    e.Tag2 = 0x0010;
    if (DO_searchForElement(O, &e) != 0)
        return nullptr;
    S_PixelData *copy = nullptr;
    if (holds_descriptor(e)) {
        // Copies the full ValueLength rather than sizeof(S_PixelData), so that the offset rows
        // behind the struct come along.
        copy = static_cast<S_PixelData *>(std::malloc(e.ValueLength));
        if (copy != nullptr)
            std::memcpy(copy, e.PValueField, e.ValueLength);
    }
    D_Free(&e);
    return copy;
}

const char *GetPixelTransferSyntax(S_AppData *, DicomObject *O)
{
    if (O == nullptr || O->root == nullptr)
        return nullptr;
    // Walks the object's own list because the returned text has to live on in the object;
    // get_ppds, by contrast, frees the element that its search filled. Only the top level is
    // visited, and the first match decides.
    for (DicomObjectElement *n = O->root->first; n != nullptr; n = n->next)
        if (n->elem.Tag1 == 0x7FE0 && n->elem.Tag2 == 0x0010)
            return holds_descriptor(n->elem) ? reinterpret_cast<S_PixelData *>(n->elem.PValueField)->PixelTransferSyntax
                                             : nullptr;
    return nullptr;
}

int32_t getDCMFileImageDataLength(S_AppData *pApp, const char *file)
{
    if (pApp == nullptr || file == nullptr)
        return -1;
    DicomIOObject io{};
    init_IOObject(&io);
    io.MetaHeaderTransferSyntax = TS_Default;
    io.ObjectTransferSyntax = TS_Default;
    io.WithMetaHeader = 1;
    if (DO_importObjectFromFile(pApp, file, &io) != 0) {
        DO_closeObject(&io);
        return -1;
    }
    // The copy stays usable after the object is closed for its numbers and offset rows. Its
    // datafilename points into the object and must not be used after the next line.
    zk_owned<S_PixelData> pds(get_ppds(pApp, io.O));
    DO_closeObject(&io);
    if (!pds || pds->TotalNumberOfFragments == 0)
        return 0;
    // 64 bits wide, so that adding up many 32-bit sizes can't overflow before the range check at
    // the end.
    int64_t length = 0;
    const S_EBOT *rows = pds->EBOT;
    uint16_t n = pds->TotalNumberOfFragments;
    // Example for the encapsulated branch: two frames in rows with Offset 0, Size 100 and Offset
    // 108, Size 50 give 108 + 50 - 0 + 4 * 2 + 24 = 190. The 24 covers three 8-byte headers: the
    // table's, the last item's and the delimiter's.
    if (pds->TransferSyntax != TS_Encapsulated) {
        for (uint16_t i = 0; i < n; i++)
            length += rows[i].Size;
    } else {
        // The whole encapsulated value with a full offset table: the table's item header and one
        // offset per frame, every item with its header, the sequence delimitation (PS3.5 A.4).
        length = static_cast<int64_t>(rows[n - 1].Offset) + rows[n - 1].Size - rows[0].Offset +
                 4 * static_cast<int64_t>(pds->Image.NumberOfFrames) + 24;
    }
    return length < 0 || length > INT32_MAX ? -1 : static_cast<int32_t>(length);
}

int32_t get_file_length(const char *fname)
{
    if (fname == nullptr)
        return -1;
    zk_file f(std::fopen(fname, "rb"));
    if (!f)
        return -1;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return -2;
    long size = std::ftell(f.get());
    // ftell reports failure as a negative value, which shares the -2 with a size too large for the
    // return type.
    if (size < 0 || size > INT32_MAX)
        return -2;
    return static_cast<int32_t>(size);
}

// ---- Names and lists ----

int nextfilemask(char **mask, const char *maskpart1, char **maskpart2list, int listsepchar)
{
    // The empty list that ends a run without extensions; nothing is ever written into it.
    static char noList[1] = "";
    if (mask == nullptr || maskpart1 == nullptr || maskpart2list == nullptr)
        return 1;
    char *list = *maskpart2list;
    // An empty remainder marks the end. Returning before *mask is touched leaves the last mask
    // with the caller, who still has to free it.
    if (list != nullptr && *list == '\0')
        return 2;
    std::string m = maskpart1;
    if (list == nullptr) {
        *maskpart2list = noList;
    } else {
        // With "img", the list "dcm;.raw" and ';', successive calls give "img.dcm", "img.raw" and
        // then 2. The list must be writable. For a separator of '\0', strchr finds the terminator
        // itself, and the second test keeps the list pointer from stepping past it.
        char *sep = std::strchr(list, listsepchar);
        if (sep != nullptr && listsepchar != '\0') {
            *sep = '\0';
            *maskpart2list = sep + 1;
        } else {
            *maskpart2list = list + std::strlen(list);
        }
        if (list[0] != '.')
            m += '.';
        m += list;
    }
    char *made = dup_or_null(m.c_str());
    if (made == nullptr)
        return 1;
    // Freed only once the new text exists, so a failed allocation leaves the caller's mask intact.
    std::free(*mask);
    *mask = made;
    return 0;
}

namespace {

// A block of numbered names: this header, then count entries of width bytes each.
struct MTNHeader {
    size_t count;
    size_t width;
};
// Rounds the header size up to the strictest alignment: a 16-byte header with alignment 16 gives
// (16 + 15) / 16 * 16 = 16. MTN_Init, mtn_header and MTN_Free must use the same distance.
constexpr size_t kMTNHeader = (sizeof(MTNHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t);

// Valid only for the pointer that MTN_Init returned. An entry further into the block would lead to
// bytes that aren't a header.
MTNHeader *mtn_header(char *namebuffer) { return reinterpret_cast<MTNHeader *>(namebuffer - kMTNHeader); }

}  // namespace

char *MTN_Init(int nentries)
{
    if (nentries < 0)
        return nullptr;
    // Every entry is as wide as the name of the highest number needs (13 bytes below 10000).
    int widest = std::snprintf(nullptr, 0, "~~%04d~~.tmp", nentries > 0 ? nentries - 1 : 0);
    // The added byte is for the terminator. With 10001 entries the highest number is 10000, its
    // name takes 13 characters and each entry is 14 bytes wide.
    size_t width = static_cast<size_t>(widest) + 1;
    size_t count = static_cast<size_t>(nentries);
    // Header and names share one allocation, so a single free releases both. Zero entries still
    // give a non-null block, for which MTN_GetEntryN returns null at every index.
    auto *block = static_cast<char *>(std::calloc(1, kMTNHeader + count * width));
    if (block == nullptr)
        return nullptr;
    auto *h = reinterpret_cast<MTNHeader *>(block);
    h->count = count;
    h->width = width;
    char *names = block + kMTNHeader;
    for (size_t i = 0; i < count; i++)
        std::snprintf(names + i * width, width, "~~%04d~~.tmp", static_cast<int>(i));
    return names;
}

char *MTN_GetEntryN(char *namebuffer, int noentry)
{
    if (namebuffer == nullptr || noentry < 0)
        return nullptr;
    const MTNHeader *h = mtn_header(namebuffer);
    if (static_cast<size_t>(noentry) >= h->count)
        return nullptr;
    // With width 13, entry 2 starts at byte 26. The result points into the block and must not be
    // freed by itself.
    return namebuffer + static_cast<size_t>(noentry) * h->width;
}

void MTN_Free(char *namebuffer)
{
    if (namebuffer != nullptr)
        std::free(namebuffer - kMTNHeader);
}

namespace {

// Appends value to a malloc'd array of n entries; false (array unchanged) when it cannot grow.
bool append(char **&array, int n, char *value)
{
    // The result goes into its own variable because a failed realloc leaves the old array
    // allocated. A null array is fine for the first entry. The caller's count isn't changed here.
    auto **grown = static_cast<char **>(std::realloc(array, (static_cast<size_t>(n) + 1) * sizeof(char *)));
    if (grown == nullptr)
        return false;
    array = grown;
    array[n] = value;
    return true;
}

// Null entries are allowed, as free ignores them. The reference lets the caller's pointer become
// null, so no dangling array remains.
void free_all(char **&array, int n)
{
    if (array != nullptr)
        for (int i = 0; i < n; i++)
            std::free(array[i]);
    std::free(array);
    array = nullptr;
}

}  // namespace

void initDynLibList(DynLibList *pdlll)
{
    if (pdlll == nullptr)
        return;
    pdlll->nLibs = 0;
    pdlll->libNames = nullptr;
    pdlll->libInitStrings = nullptr;
}

void freeDynLibList(DynLibList *pdlll)
{
    if (pdlll == nullptr)
        return;
    free_all(pdlll->libNames, pdlll->nLibs);
    free_all(pdlll->libInitStrings, pdlll->nLibs);
    // Reset last, since both calls above need the count to reach their texts.
    pdlll->nLibs = 0;
}

int addDynLibToList(DynLibList *pdlll, const char *libname, const char *initstring)
{
    // The upper bound keeps n + 1 from overflowing an int.
    if (pdlll == nullptr || pdlll->nLibs < 0 || pdlll->nLibs == INT32_MAX)
        return -1;
    zk_owned<char> name(dup_or_null(libname));
    zk_owned<char> init(dup_or_null(initstring));
    // A null copy is an error only when there was a text to copy; a missing name or option text is
    // stored as null.
    if ((libname != nullptr && !name) || (initstring != nullptr && !init))
        return -1;
    // Both arrays grow to the new count before either takes its entry, so a failure leaves the
    // list as it was (a longer array with the old count is harmless).
    int n = pdlll->nLibs;
    if (!append(pdlll->libNames, n, nullptr))
        return -1;
    if (!append(pdlll->libInitStrings, n, nullptr))
        return -2;
    // Nothing can fail from here on, so ownership moves to the list now. Until this point name and
    // init still own the copies and free them on an early return.
    pdlll->libNames[n] = name.release();
    pdlll->libInitStrings[n] = init.release();
    pdlll->nLibs = n + 1;
    return 0;
}

void initStringList(StringList *ps)
{
    if (ps == nullptr)
        return;
    ps->nStrings = 0;
    ps->pStrings = nullptr;
}

void freeStringList(StringList *ps)
{
    if (ps == nullptr)
        return;
    free_all(ps->pStrings, ps->nStrings);
    ps->nStrings = 0;
}

int addStringToList(StringList *ps, const char *string)
{
    if (ps == nullptr || ps->nStrings < 0 || ps->nStrings == INT32_MAX)
        return -2;
    zk_owned<char> copy(dup_or_null(string));
    if (string != nullptr && !copy)
        return -2;
    // The list is lent the pointer first, and copy gives it up only after append has succeeded. If
    // append fails, copy still owns the text and frees it.
    if (!append(ps->pStrings, ps->nStrings, copy.get()))
        return -2;
    copy.release();
    ps->nStrings++;
    return 0;
}

void D_Free_0(void **p)
{
    if (p == nullptr)
        return;
    std::free(*p);
    *p = nullptr;
}
