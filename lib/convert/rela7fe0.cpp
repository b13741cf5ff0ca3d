/* Conversion rule of group 7FE0: Pixel Data as a descriptor of the frames in the Interfile data file. */
#include "relation.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "i2dcomp.h"
#include "libzarnel.h"
#include "log.h"
#include "relhelp.h"

namespace {

const char kNotValid[] = "The name of the data file is not valid.";
const char kNotConverted[] = "Didn't convert the pixel data";

/* Bytes of an Interfile block, the unit of "data starting block". */
const int64_t kBlock = 2048;

int16_t not_converted(S_AppData *App)
{
    log_messagef(App->log, LL_Error, "%s", kNotConverted);
    return -1;
}

std::string trimmed(const char *text)
{
    std::string s(text ? text : "");
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

/* Whether two values of a key mean the same: the same integer, else the same text in any case. */
bool same_value(const std::string &a, const std::string &b)
{
    int64_t x = 0, y = 0;
    if (i2d_parse_int(a.c_str(), INT64_MIN, INT64_MAX, &x) == I2D_NUMBER &&
        i2d_parse_int(b.c_str(), INT64_MIN, INT64_MAX, &y) == I2D_NUMBER)
        return x == y;
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

/* Every value of the key that the header gives (each image, frame group or head has its own)
   must agree with the first: the object describes all frames with one geometry. */
bool one_geometry(S_AppData *App, INTERFILE *I, const char *key)
{
    char first[I2D_VALUESIZE];
    int16_t keykey = findinterkey(I, key);
    if (keykey <= 0 || !i2d_text(App, I, key, 0, first)) return true;
    std::string want = trimmed(first);
    /* One walk over the header's tree: a lookup per occurrence would take a walk each. */
    const InterfileElement *n = I->root ? I->root->first : nullptr;
    while (n) {
        if (n->cell.typeofcell == ECT_KVP && n->cell.keykey == keykey && n->cell.valueptr) {
            std::string got = trimmed(n->cell.valueptr);
            if (!got.empty() && !same_value(got, want)) {
                log_messagef(App->log, LL_Error,
                             "The images of the study differ in \"%s\" (\"%s\" and \"%s\"): one object holds frames of "
                             "one kind only",
                             key, zk_shown(want).c_str(), zk_shown(got).c_str());
                return false;
            }
        }
        if (n->first) {
            n = n->first;
            continue;
        }
        while (n && !n->next) n = n->parent;
        if (n) n = n->next;
    }
    return true;
}

/* The samples must be integers that the image can hold as they are in the file. */
bool integer_samples(S_AppData *App, INTERFILE *I)
{
    char value[I2D_VALUESIZE];
    if (i2d_value(App, I, "number format", 0, value))
        for (const char *format : {"short float", "long float", "bit", "ASCII"})
            if (strcasecmp(value, format) == 0) {
                log_messagef(App->log, LL_Error,
                             "Pixel data of number format \"%s\" cannot be converted: the image holds integer samples "
                             "only",
                             zk_shown(value).c_str());
                return false;
            }
    for (const char *key : {"data compression", "data encode"})
        if (i2d_text(App, I, key, 0, value) && strcasecmp(trimmed(value).c_str(), "none") != 0) {
            log_messagef(App->log, LL_Error, "Pixel data with \"%s\" \"%s\" cannot be converted: only raw samples can",
                         key, zk_shown(value).c_str());
            return false;
        }
    for (const char *key : {"matrix size [1]", "matrix size [2]", "number of bytes per pixel", "number format"})
        if (!one_geometry(App, I, key)) return false;
    return true;
}

/* The data file: "name of data file" (backslashes made slashes) beside the header unless it is
   absolute, as written, in lower case or in upper case; the first that is a regular file that
   opens for reading. Its path and size; false when there is none, with the errors logged unless
   quiet. */
bool find_data_file(S_AppData *App, INTERFILE *I, std::string *path, uint64_t *size, bool quiet)
{
    std::string tried;
    for (int16_t form = 0; form < 3; form++) {
        zk_owned<char> p(NUCLIFT_dataFilePath(I, form));
        if (!p) {
            if (!quiet) log_messagef(App->log, LL_Error, "%s", kNotValid);
            return false;
        }
        if (!tried.empty()) tried += ", ";
        tried += p.get();
        /* Only a regular file: opening a FIFO or a device for reading could block or never end. */
        struct stat st;
        if (stat(p.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        FILE *f = fopen(p.get(), "rb");
        if (!f) continue;
        fclose(f);
        *path = p.get();
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    if (quiet) return false;
    log_messagef(App->log, LL_Warning, "No data file \"%s\" found: %s",
                 zk_shown(trimmed(getintervaluedeftext(I, findinterkey(I, "name of data file"), 0)).c_str()).c_str(),
                 zk_shown(tried).c_str());
    log_messagef(App->log, LL_Error, "%s", kNotValid);
    return false;
}

/* Offset of the first frame: "data offset in bytes", else "data starting block" blocks, else 0. */
bool data_offset(S_AppData *App, INTERFILE *I, uint64_t *offset)
{
    int64_t n = 0;
    int16_t r = i2d_int_value(App, I, "data offset in bytes", 0, 0, UINT32_MAX, &n);
    if (r == I2D_NO_VALUE) {
        r = i2d_int_value(App, I, "data starting block", 0, 0, UINT32_MAX / kBlock, &n);
        n *= kBlock;
    }
    if (r == I2D_BAD_NUMBER) return false;
    *offset = r == I2D_NUMBER ? static_cast<uint64_t>(n) : 0;
    return true;
}

} // namespace

I2D_DEFINE_RULE(f_Pixel_Data_7FE0_0010)
{
    if (!integer_samples(App, I)) return not_converted(App);
    /* An object to be written with an empty Pixel Data does not need the data file. It is still
       looked for, so that the descriptor names it and the program can keep its output off it. */
    const bool empty = (V->flags & NUCLIFT_EMPTY_PIXEL_DATA) != 0;
    std::string path;
    uint64_t filesize = 0, offset = 0;
    if ((!find_data_file(App, I, &path, &filesize, empty) && !empty) || !data_offset(App, I, &offset))
        return not_converted(App);

    S_PixelData geometry{};
    if (fill_pds(App, O, &geometry) != 0 || geometry.Image.decodedframesize == 0) {
        const S_ImageDescriptor &im = geometry.Image;
        log_messagef(App->log, LL_Error,
                     "Pixel data: a frame of %u rows, %u columns, %u bits allocated and %u samples per pixel %s",
                     im.Rows, im.Columns, im.BitsAllocated, im.SamplesPerPixel,
                     im.decodedframesize ? "is larger than 4 GiB" : "holds no bytes");
        return not_converted(App);
    }
    uint32_t framesize = geometry.Image.decodedframesize;
    uint16_t frames = geometry.Image.NumberOfFrames;

    /* An image without Number of Frames (Secondary Capture) holds one frame: the header must not
       give more, which would be lost. */
    DicomElement nof{};
    nof.Tag1 = 0x0028;
    nof.Tag2 = 0x0008;
    bool multiframe = DO_searchForElement(O, &nof) == 0;
    D_Free(&nof);
    int64_t images = 1;
    if (!multiframe && i2d_int_value(App, I, "total number of images", 0, 0, INT32_MAX, &images) == I2D_NUMBER &&
        images != 1) {
        log_messagef(App->log, LL_Error, "The image holds one frame, \"total number of images\" is %lld",
                     static_cast<long long>(images));
        return not_converted(App);
    }
    if (frames == 0) {
        log_messagef(App->log, LL_Error, "Pixel data: Number of Frames is 0");
        return not_converted(App);
    }

    uint64_t length = uint64_t{framesize} * frames;
    if (offset + length > UINT32_MAX) {
        log_messagef(App->log, LL_Error,
                     "The pixel data of %s end at byte %llu, beyond the 4 GiB that a descriptor addresses",
                     zk_shown(path).c_str(), static_cast<unsigned long long>(offset + length));
        return not_converted(App);
    }
    if (!empty && filesize < offset + length) {
        log_messagef(App->log, LL_Error,
                     "The data file %s holds %llu bytes, fewer than the %llu that %u frames of %u bytes from offset "
                     "%llu need",
                     zk_shown(path).c_str(), static_cast<unsigned long long>(filesize),
                     static_cast<unsigned long long>(offset + length), static_cast<unsigned>(frames), framesize,
                     static_cast<unsigned long long>(offset));
        return not_converted(App);
    }

    size_t size = sizeof(S_PixelData) + size_t{frames} * sizeof(S_EBOT);
    zk_owned<S_PixelData> pds(static_cast<S_PixelData *>(calloc(1, size)));
    if (!pds) {
        log_messagef(App->log, LL_Error, "Pixel data: out of memory");
        return not_converted(App);
    }
    char order[I2D_VALUESIZE];
    bool little = i2d_value(App, I, "imagedata byte order", 0, order) && strcasecmp(order, "littleendian") == 0;
    pds->allocsize = static_cast<uint32_t>(size);
    pds->Image = geometry.Image;
    pds->TotalNumberOfFragments = frames;
    pds->datafilename = path.empty() ? nullptr : path.data();
    pds->dataoffset = static_cast<uint32_t>(offset);
    pds->datalength = static_cast<uint32_t>(length);
    pds->TransferSyntax = little ? TS_ExplicitVRLittleEndian : TS_ExplicitVRBigEndian;
    snprintf(pds->PixelTransferSyntax, sizeof pds->PixelTransferSyntax, "%s",
             little ? "Interfile.Little.Endian" : "Interfile.Big.Endian");
    for (uint16_t f = 0; f < frames; f++)
        pds->EBOT[f] = S_EBOT{static_cast<uint16_t>(f + 1), 0, static_cast<uint32_t>(offset + uint64_t{f} * framesize),
                              framesize};

    /* Added directly: an element whose descriptor could not be copied must fail, not go in empty. */
    DicomElement e{};
    e.Tag1 = kGroup;
    e.Tag2 = kElement;
    DOU_defXVRTypeByTags(App, e.Tag1, e.Tag2, &e.XVRType);
    e.ValueLength = pds->allocsize;
    e.PValueField = reinterpret_cast<uint8_t *>(pds.get());
    if (DO_addElement(App, O, &e) != 0) {
        log_messagef(App->log, LL_Error, "Pixel data: out of memory");
        return not_converted(App);
    }
    return 0;
}
