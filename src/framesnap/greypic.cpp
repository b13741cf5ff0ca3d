/* Frame to grey picture: image attributes, window, sampling, and the picture file of one frame. */
#include "greypic.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

#include <png.h>

#include "libzarnel.h"
#include "safeout.h"

const S_GraphicsFormat GraphicsFormat[GF_MaxSupported] = {
    {"gif", "gif"},
    {"png", "png"},
};

namespace {

/* The value of a top-level element as text (its bytes up to the first NUL); false when absent. */
bool element_text(DicomObject *O, T_VR_US g, T_VR_US e, std::string *text)
{
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    if (DO_searchForElement(O, &el) != 0)
        return false;
    const char *v = reinterpret_cast<const char *>(el.PValueField);
    if (v != nullptr)
        text->assign(v, strnlen(v, el.ValueLength));
    else
        text->clear();
    D_Free(&el);
    return true;
}

/* The first value of a decimal string (PS3.5 6.2, DS): leading blanks, a number, then the end, a
   blank or the '\' of the next value. A number too small for a normal double is its nearest double
   (strtod's result, with ERANGE: a subnormal or 0); one beyond the largest double is none. */
bool first_number(DicomObject *O, T_VR_US g, T_VR_US e, double *value)
{
    std::string text;
    if (!element_text(O, g, e, &text))
        return false;
    const char *start = text.c_str();
    char *end = nullptr;
    double v = strtod(start, &end);
    if (end == start || !isfinite(v))
        return false;
    while (*end == ' ')
        end++;
    if (*end != '\0' && *end != '\\')
        return false;
    *value = v;
    return true;
}

bool us_value(DicomObject *O, T_VR_US g, T_VR_US e, uint16_t *value)
{
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    if (DO_searchForElement(O, &el) != 0)
        return false;
    bool ok = el.PValueField != nullptr && el.ValueLength >= 2;
    if (ok)
        memcpy(value, el.PValueField, 2);
    D_Free(&el);
    return ok;
}

uint32_t ceil_div(uint64_t a, uint64_t b)
{
    uint64_t q = (a + b - 1) / b;
    return q > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(q);
}

/* The sampling walk along one side: an accumulator grows by step after each output pixel and the
   source position advances by its integer part, keeping the fraction; the first output pixel is
   the first source pixel. Positions never pass the last source pixel. */
std::vector<uint32_t> walk(uint32_t outputs, uint32_t sources)
{
    std::vector<uint32_t> at(outputs);
    const double step = static_cast<double>(sources) / static_cast<double>(outputs);
    double acc = 0.0;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < outputs; i++) {
        at[i] = pos < sources ? pos : sources - 1;
        acc += step;
        if (acc >= 1.0) {
            double whole = floor(acc);
            pos += static_cast<uint32_t>(whole);
            acc -= whole;
        }
    }
    return at;
}

/* The layout of one frame's first sample plane: where sample (row, column) lies, in samples. */
struct Plane {
    std::vector<uint32_t> cols;   /* sample offset of each picture column within a row */
    std::vector<size_t> rows;     /* sample offset of the row of each picture row */
};

/* Samples in one row of a native frame, by the rule of the object core. */
uint64_t row_samples(const S_ImageFields *f)
{
    S_ImageDescriptor im;
    memset(&im, 0, sizeof im);
    im.SamplesPerPixel = f->samplesperpixel > 0 ? f->samplesperpixel : 1;
    im.Columns = f->columns;
    memcpy(im.PhotometricInterpretation, f->photometric, sizeof im.PhotometricInterpretation);
    im.PhotometricInterpretation[sizeof im.PhotometricInterpretation - 1] = '\0';
    return DO_rowSamples(&im);
}

Plane sampling(const S_ImageFields *f, uint32_t xsize, uint32_t ysize)
{
    /* Of several samples per pixel, interleaved (planar configuration 0) or plane after plane (1),
       the first sample of each pixel is taken. A row with fewer samples than its pixels have is
       horizontally subsampled (PS3.3 C.7.6.3.1.2): Y Y CB CR for every two pixels. */
    const bool interleaved = f->samplesperpixel > 1 && f->planarconfiguration == 0;
    const uint64_t rowsamples = interleaved ? row_samples(f) : f->columns;
    const bool pairs = interleaved && rowsamples < static_cast<uint64_t>(f->columns) * f->samplesperpixel;
    Plane p;
    p.cols = walk(xsize, f->columns);
    for (uint32_t &c : p.cols)
        c = pairs ? c / 2 * 4 + c % 2 : c * (interleaved ? f->samplesperpixel : 1);
    std::vector<uint32_t> r = walk(ysize, f->rows);
    p.rows.resize(ysize);
    for (uint32_t y = 0; y < ysize; y++)
        p.rows[y] = static_cast<size_t>(r[y] * rowsamples);
    return p;
}

/* The stored value of a 16-bit sample (PS3.5 8.1.1): bits highbit - bitsstored + 1 to highbit,
   two's complement when pixelrepresentation is 1. */
struct Stored {
    unsigned shift;
    uint32_t mask;
    bool sign;
    int32_t signbit;

    explicit Stored(const S_ImageFields *f)
        : shift(static_cast<unsigned>(f->highbit + 1 - f->bitsstored)),
          mask(f->bitsstored >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << f->bitsstored) - 1),
          sign(f->pixelrepresentation == 1),
          signbit(int32_t{1} << (f->bitsstored - 1))
    {
    }

    uint32_t bits(const uint8_t *frame, size_t sample) const
    {
        uint16_t raw;
        memcpy(&raw, frame + 2 * sample, 2);
        return (static_cast<uint32_t>(raw) >> shift) & mask;
    }

    int32_t value(const uint8_t *frame, size_t sample) const
    {
        int32_t v = static_cast<int32_t>(bits(frame, sample));
        return sign && (v & signbit) ? v - 2 * signbit : v;
    }
};

/* From 2^53 on, doubles hold only some of the whole numbers. */
constexpr double kWholeFrom = 9007199254740992.0;

/* A value beyond the range of doubles held at the largest double of its sign. */
double held(double v)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    return v > kMax ? kMax : (v < -kMax ? -kMax : v);
}

/* Rescale (PS3.3 C.11.1.1.2): the product and then the sum truncated toward zero. A result beyond
   the range of doubles (a slope near the largest DS times a large value) is held at the largest
   double of its sign, so that every later step works on finite numbers. */
double rescaled(const S_ImageFields *f, double v)
{
    if (!f->rescale_flag)
        return v;
    double product = trunc(f->rescaleslope * v);
    return held(trunc(f->rescaleintercept + product));
}

/* A rescale that is exactly linear on stored values: none, or a whole slope other than 0 with a
   whole intercept, for which the truncations of the rescale take nothing away. A slope of 2^53 or
   more counts as one too, whatever the intercept: an intercept with a fraction is below 2^52 (every
   double from there on is whole), so its fraction is lost beside the slope's steps, while the
   products of such a slope may go beyond the doubles. */
bool exactly_linear(const S_ImageFields *f)
{
    if (!f->rescale_flag)
        return true;
    const double slope = f->rescaleslope, intercept = f->rescaleintercept;
    return slope != 0.0 && slope == trunc(slope) && (intercept == trunc(intercept) || fabs(slope) >= kWholeFrom);
}

/* The window lo..hi, in the units of the rescaled values. A window that is the range of the
   sampled values under an exactly linear rescale, or a centre and width with an end beyond 2^53
   under one, is also kept in stored values (sign times the stored value, sign that of the slope):
   the grey levels are the same ratios, computed without the rounding and overflow that a slope far
   from 1 brings to the rescaled values, so that a positive slope of any size draws the picture of
   slope 1 and a negative one that of slope -1. */
struct Window {
    double lo = 0.0;
    double hi = 0.0;
    bool stored = false;
    double sign = 1.0;
    double slo = 0.0;
    double shi = 0.0;
};

void range_scan(const S_ImageFields *f, const uint8_t *frame, const Plane &p, Window *w)
{
    const Stored st(f);
    int32_t vmin = std::numeric_limits<int32_t>::max();
    int32_t vmax = std::numeric_limits<int32_t>::min();
    for (size_t row : p.rows)
        for (uint32_t col : p.cols) {
            int32_t v = st.value(frame, row + col);
            vmin = v < vmin ? v : vmin;
            vmax = v > vmax ? v : vmax;
        }
    double a = rescaled(f, vmin);
    double b = rescaled(f, vmax);
    w->lo = a < b ? a : b;
    w->hi = a < b ? b : a;
    w->stored = exactly_linear(f);
    w->sign = f->rescale_flag && f->rescaleslope < 0.0 ? -1.0 : 1.0;
    w->slo = w->sign > 0.0 ? vmin : -static_cast<double>(vmax);
    w->shi = w->sign > 0.0 ? vmax : -static_cast<double>(vmin);
}

/* The ends of a window given by centre and width in the units of the rescaled values (from the
   switches or the object), each truncated toward zero and held to the doubles. Within +-2^53 the
   ends are exact and the grey levels are taken from the rescaled values. Beyond, the doubles hold
   the ends only to their steps; there, under an exactly linear rescale, the ends are
   also taken to stored values ((end - intercept) / |slope|), so that the window and the pixels are
   compared on one scale, as for the scanned window: centre 5.1e22 and width 1.02e23 under a slope
   of 1e20 draw the picture of centre 510 and width 1020 under slope 1. (Where a decimal centre or
   width is no double, an end may come out a little beside its stored value, and a pixel there a
   grey level beside.) */
void centre_width(const S_ImageFields *f, double centre, double width, Window *w)
{
    w->lo = held(trunc(centre - width / 2.0));
    w->hi = held(trunc(centre + width / 2.0));
    if ((fabs(w->lo) < kWholeFrom && fabs(w->hi) < kWholeFrom) || !exactly_linear(f))
        return;
    const double slope = f->rescale_flag ? fabs(f->rescaleslope) : 1.0;
    const double intercept = f->rescale_flag ? f->rescaleintercept : 0.0;
    auto stored = [&](double end) {
        const double d = end - intercept;
        return isfinite(d) ? d / slope : end / slope - intercept / slope;
    };
    const double slo = stored(w->lo), shi = stored(w->hi);
    /* An end far on the other side of an intercept near the largest doubles may have no stored
       value among the doubles: the window then stays in rescaled values, where its ends and the
       pixels are all doubles. */
    if (!isfinite(slo) || !isfinite(shi))
        return;
    w->stored = true;
    w->sign = f->rescale_flag && f->rescaleslope < 0.0 ? -1.0 : 1.0;
    w->slo = slo;
    w->shi = shi;
}

/* The grey level of v in the window lo..hi: (v - lo) * 255 / (hi - lo), held to 0..255 and
   truncated. The product comes first, so that the window's ends give exactly 0 and 255. A window
   whose ends are equal thresholds at them: values above become 255, the others 0. Near the largest
   doubles, where the difference or the product would overflow, the same ratio is taken of halves,
   dividing first where even the product of halves would overflow. */
int grey(double v, double lo, double hi)
{
    if (hi == lo)
        return v > lo ? 255 : 0;
    const double num = (v - lo) * 255.0;
    const double den = hi - lo;
    double g;
    if (isfinite(num) && isfinite(den)) {
        g = num / den;
    } else {
        const double a = v / 2.0 - lo / 2.0;
        const double b = hi / 2.0 - lo / 2.0;
        g = isfinite(a * 255.0) ? a * 255.0 / b : a / b * 255.0;
    }
    return g >= 255.0 ? 255 : (g > 0.0 ? static_cast<int>(g) : 0);
}

/* Maps the sampled 16-bit values into the picture through the window. */
void MAP_IMAGE1(const S_ImageFields *f, const uint8_t *frame, const Plane &p, byte *pic, const Window &w)
{
    const Stored st(f);
    byte *out = pic;
    for (size_t row : p.rows)
        for (uint32_t col : p.cols) {
            const int32_t v = st.value(frame, row + col);
            const int g = w.stored ? grey(w.sign * v, w.slo, w.shi) : grey(rescaled(f, v), w.lo, w.hi);
            *out++ = static_cast<byte>(g);
        }
}

/* The window: -M, -w, -m (both ends, or the scan with the ends given), the object's window, or
   the range of the sampled values, the first that applies. */
void choose_window(const S_PictureSettings *s, const S_ImageFields *f, const uint8_t *frame, const Plane &p,
                   Window *w)
{
    if (s->MSB_flag) {
        int msb = s->MSB >= f->bitsstored ? f->bitsstored - 1 : s->MSB;
        w->hi = static_cast<double>((int64_t{1} << msb) - 1);
        w->lo = msb > 8 ? static_cast<double>(int64_t{1} << (msb - 8)) : 0.0;
    } else if (s->wcenter_flag && s->wwidth_flag) {
        centre_width(f, s->wcenter, s->wwidth, w);
    } else if (s->minmax_flag && s->minimum_flag && s->maximum_flag) {
        w->lo = s->minimum;
        w->hi = s->maximum;
    } else if (s->minmax_flag) {
        range_scan(f, frame, p, w);
        const double scannedlo = w->lo, scannedhi = w->hi;
        if (s->minimum_flag && s->minimum < scannedhi) {
            w->lo = s->minimum;
            w->stored = false;
        }
        if (s->maximum_flag && s->maximum > scannedlo) {
            w->hi = s->maximum;
            w->stored = false;
        }
    } else if (f->windowcenter_flag && f->windowwidth_flag && f->windowwidth >= 1.0) {
        centre_width(f, f->windowcenter, f->windowwidth, w);
    } else {
        range_scan(f, frame, p, w);
    }
}

const char *check_geometry(const S_ImageFields *f, size_t framesize)
{
    if (f->rows == 0 || f->columns == 0)
        return "the frame has no rows or no columns";
    if (f->bitsallocated != 8 && f->bitsallocated != 16)
        return "only 8 or 16 bits allocated can be shown as grey levels";
    if (f->bitsstored == 0 || f->bitsstored > f->bitsallocated || f->highbit >= f->bitsallocated ||
        f->highbit + 1 < f->bitsstored)
        return "Bits Stored and High Bit do not fit in Bits Allocated";
    if (f->pixelrepresentation > 1)
        return "Pixel Representation is neither 0 nor 1";
    const uint64_t need = f->rows * row_samples(f) * (f->bitsallocated / 8);
    if (framesize < need)
        return "the decoded frame is shorter than its rows, columns and samples";
    return nullptr;
}

/* ---- Picture files ---- */

/* Writes pic as an 8-bit grey PNG (no colour map) to fp; false with the reason in *why. */
bool write_png(FILE *fp, const byte *pic, uint32_t xsize, uint32_t ysize, std::string *why)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = xsize;
    image.height = ysize;
    image.format = PNG_FORMAT_GRAY;
    if (png_image_write_to_stdio(&image, fp, 0, pic, 0, nullptr) == 0) {
        *why = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool write_picture(FILE *fp, E_GraphicsFormat format, byte *pic, uint32_t xsize, uint32_t ysize, std::string *why)
{
    if (format == GF_PNG)
        return write_png(fp, pic, xsize, ysize, why);
    byte gray[256];
    for (int i = 0; i < 256; i++)
        gray[i] = static_cast<byte>(i);
    const int w = static_cast<int>(xsize), h = static_cast<int>(ysize);
    if (WriteGIF(fp, pic, 0, w, h, gray, gray, gray, 256, 1, nullptr) != 0) {
        *why = WriteGIF_message();
        return false;
    }
    return true;
}

/* The picture goes to a new temporary file beside it, which takes its name only when complete. */
bool save_picture(S_AppData *App, const char *picname, E_GraphicsFormat format, byte *pic, uint32_t xsize,
                  uint32_t ysize)
{
    S_SafeOutput so;
    if (safe_open(App->log, &so, picname) != 0)
        return false;
    std::string why;
    bool ok = write_picture(so.f, format, pic, xsize, ysize, &why);
    if (!ok && !ferror(so.f)) {
        safe_abandon(&so);
        log_messagef(App->log, LL_Error, "Cannot write picture %s: %s", zk_shown(picname).c_str(), why.c_str());
        return false;
    }
    /* A stream error is reported, with the system's reason, by the commit, which then fails. */
    return safe_commit(App->log, &so) == 0 && ok;
}

/* The bytes that the index of a native value holds for frame n. */
uint64_t native_frame_bytes(const S_PixelData *pds, uint16_t n)
{
    uint64_t sum = 0;
    for (uint16_t i = 0; i < pds->TotalNumberOfFragments; i++)
        if (pds->EBOT[i].FrameNumber == n)
            sum += pds->EBOT[i].Size;
    return sum;
}

}  // namespace

void init_PictureSettings(S_PictureSettings *s)
{
    memset(s, 0, sizeof *s);
    s->subsampling = 1;
}

int16_t getfields(DicomObject *O, S_ImageFields *f)
{
    memset(f, 0, sizeof *f);
    f->samplesperpixel = 1;
    f->rescaleslope = 1.0;
    f->windowwidth = -1.0;
    if (O == nullptr)
        return -1;
    uint16_t *required[] = {&f->rows, &f->columns, &f->bitsallocated, &f->bitsstored, &f->highbit,
                            &f->pixelrepresentation};
    const T_VR_US tags[] = {0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103};
    for (size_t i = 0; i < 6; i++)
        if (!us_value(O, 0x0028, tags[i], required[i]))
            return -1;
    if (!us_value(O, 0x0028, 0x0002, &f->samplesperpixel) || f->samplesperpixel == 0)
        f->samplesperpixel = 1;
    if (!us_value(O, 0x0028, 0x0006, &f->planarconfiguration))
        f->planarconfiguration = 0;
    std::string photometric;
    if (element_text(O, 0x0028, 0x0004, &photometric))
        snprintf(f->photometric, sizeof f->photometric, "%.16s", photometric.c_str());
    f->windowcenter_flag = first_number(O, 0x0028, 0x1050, &f->windowcenter) ? 1 : 0;
    f->windowwidth_flag = first_number(O, 0x0028, 0x1051, &f->windowwidth) ? 1 : 0;
    if (!f->windowwidth_flag)
        f->windowwidth = -1.0;
    if (!first_number(O, 0x0028, 0x1052, &f->rescaleintercept))
        f->rescaleintercept = 0.0;
    f->rescale_flag = first_number(O, 0x0028, 0x1053, &f->rescaleslope) ? 1 : 0;
    if (!f->rescale_flag)
        f->rescaleslope = 1.0;
    return 0;
}

int16_t getImageNumber(DicomObject *O, uint64_t *number)
{
    std::string text;
    if (O == nullptr || !element_text(O, 0x0020, 0x0013, &text))
        return 1;
    const char *p = text.c_str();
    while (*p == ' ')
        p++;
    if (*p == '\0')
        return 1;   /* empty: the number is unknown (Type 2) */
    if (*p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return -1;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10)
            return -1;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    while (*p == ' ')
        p++;
    if (*p != '\0' && *p != '\\')
        return -1;
    *number = v;
    return 0;
}

int16_t PictureSize(const S_PictureSettings *s, uint32_t rows, uint32_t columns, uint32_t *xsize, uint32_t *ysize)
{
    if (rows == 0 || columns == 0)
        return -1;
    uint32_t x = columns, y = rows;
    if (s->xsize_flag && s->ysize_flag) {
        x = static_cast<uint32_t>(s->xsize);
        y = static_cast<uint32_t>(s->ysize);
    } else if (s->xsize_flag) {
        x = static_cast<uint32_t>(s->xsize);
        y = ceil_div(static_cast<uint64_t>(x) * rows, columns);
    } else if (s->ysize_flag) {
        y = static_cast<uint32_t>(s->ysize);
        x = ceil_div(static_cast<uint64_t>(y) * columns, rows);
    } else if (s->xsub_flag && s->ysub_flag) {
        x = ceil_div(columns, static_cast<uint32_t>(s->xsub));
        y = ceil_div(rows, static_cast<uint32_t>(s->ysub));
    } else if (s->xsub_flag) {
        uint32_t sub = static_cast<uint32_t>(s->xsub) > columns ? columns : static_cast<uint32_t>(s->xsub);
        x = ceil_div(columns, sub);
        y = ceil_div(rows, sub);
    } else if (s->ysub_flag) {
        uint32_t sub = static_cast<uint32_t>(s->ysub) > rows ? rows : static_cast<uint32_t>(s->ysub);
        x = ceil_div(columns, sub);
        y = ceil_div(rows, sub);
    }
    if (x < 1 || x > GIF_MAX_SIDE || y < 1 || y > GIF_MAX_SIDE)
        return -1;
    *xsize = x;
    *ysize = y;
    return 0;
}

int16_t ObjectWindowIgnored(const S_PictureSettings *s, const S_ImageFields *f)
{
    const bool windowed = f->bitsallocated == 16 && f->bitsstored > 8;
    const bool switched = s->MSB_flag || (s->wcenter_flag && s->wwidth_flag) || s->minmax_flag;
    return windowed && !switched && f->windowcenter_flag && f->windowwidth_flag && f->windowwidth < 1.0 ? 1 : 0;
}

void ChooseWindow(const S_PictureSettings *s, const S_ImageFields *f, const uint8_t *frame, uint32_t xsize,
                  uint32_t ysize, double *lo, double *hi)
{
    Window w;
    try {
        choose_window(s, f, frame, sampling(f, xsize, ysize), &w);
    } catch (const std::bad_alloc &) {
        w = Window();
    }
    *lo = w.lo;
    *hi = w.hi;
}

const char *MakePicture(const S_PictureSettings *s, const S_ImageFields *f, const uint8_t *frame, size_t framesize,
                        byte *pic, uint32_t xsize, uint32_t ysize)
{
    const char *bad = check_geometry(f, framesize);
    if (bad != nullptr)
        return bad;
    if (xsize == 0 || ysize == 0)
        return "the picture has no rows or no columns";
    Plane p;
    try {
        p = sampling(f, xsize, ysize);
    } catch (const std::bad_alloc &) {
        return "out of memory";
    }
    if (f->bitsallocated == 8 || f->bitsstored <= 8) {
        /* Stored values of at most 8 bits are the grey levels themselves. */
        byte *out = pic;
        if (f->bitsallocated == 8) {
            for (size_t row : p.rows)
                for (uint32_t col : p.cols)
                    *out++ = frame[row + col];
        } else {
            const Stored st(f);
            for (size_t row : p.rows)
                for (uint32_t col : p.cols)
                    *out++ = static_cast<byte>(st.bits(frame, row + col));
        }
        return nullptr;
    }
    Window w;
    choose_window(s, f, frame, p, &w);
    MAP_IMAGE1(f, frame, p, pic, w);
    return nullptr;
}

int16_t exportPixelData(S_AppData *App, DicomIOObject *Object, const char *input, const char *picname,
                        const S_PictureSettings *s, S_ImageFields *f, E_GraphicsFormat format)
{
    /* The names as the messages show them (control bytes as \xNN). */
    const std::string in = zk_shown(input), out = zk_shown(picname);
    log_messagef(App->log, LL_Info, "Saving image data into %s", out.c_str());
    DicomObject *O = Object != nullptr ? Object->O : nullptr;
    S_PixelData *pds = get_ppds(App, O);
    int16_t fields = getfields(O, f);
    if (pds == nullptr) {
        log_messagef(App->log, LL_Error, "%s has no Pixel Data (7FE0,0010) to show.", in.c_str());
        return EXPORT_FAILED;
    }
    if (fields != 0) {
        free(pds);
        log_messagef(App->log, LL_Error,
                     "%s lacks one of Rows (0028,0010), Columns (0028,0011), Bits Allocated (0028,0100), "
                     "Bits Stored (0028,0101), High Bit (0028,0102) and Pixel Representation (0028,0103).",
                     in.c_str());
        return EXPORT_FAILED;
    }
    zk_owned<S_PixelData> owned_pds(pds);
    /* Declared after the descriptor, so that the kernel that reads it is done first. */
    struct Kernel {
        S_KernelPrivate *kp = nullptr;
        ~Kernel() { done_kernelprivate(&kp); }
    } kernel;
    std::vector<byte> pic;

    /* The codec kernel numbers frames in 16 bits. */
    if (s->framenumber < 0 || static_cast<uint32_t>(s->framenumber) >= pds->Image.NumberOfFrames ||
        s->framenumber >= 0xFFFF)
        return EXPORT_NO_FRAME;
    const uint16_t n = static_cast<uint16_t>(s->framenumber + 1);
    /* Everything that can be judged from the attributes is judged before anything is decoded. */
    const char *bad = check_geometry(f, std::numeric_limits<size_t>::max());
    if (bad != nullptr) {
        log_messagef(App->log, LL_Error, "Frame %u of %s cannot be shown: %s.", n, in.c_str(), bad);
        return EXPORT_FAILED;
    }
    if (ObjectWindowIgnored(s, f))
        log_messagef(App->log, LL_Warning,
                     "Window Width (0028,1051) of %s is %.15g, below 1: the picture is windowed by the range of "
                     "its values.",
                     in.c_str(), f->windowwidth);
    uint32_t xsize = 0, ysize = 0;
    if (PictureSize(s, f->rows, f->columns, &xsize, &ysize) != 0) {
        log_messagef(App->log, LL_Error,
                     "The picture of %s (%u rows, %u columns) at the requested size would not have 1 to %d "
                     "pixels on each side.",
                     in.c_str(), f->rows, f->columns, GIF_MAX_SIDE);
        return EXPORT_FAILED;
    }
    /* A native value cut short would decode to a frame filled up with zeros: not a picture of the data. */
    const uint64_t need = pds->Image.decodedframesize;
    if (pds->TransferSyntax != TS_Encapsulated && native_frame_bytes(pds, n) < need) {
        log_messagef(App->log, LL_Error,
                     "Frame %u of %s holds %llu bytes of the %llu that its rows, columns and samples need.", n,
                     in.c_str(), static_cast<unsigned long long>(native_frame_bytes(pds, n)),
                     static_cast<unsigned long long>(need));
        return EXPORT_FAILED;
    }
    try {
        pic.assign(static_cast<size_t>(xsize) * ysize, 0);
    } catch (const std::bad_alloc &) {
        log_messagef(App->log, LL_Error, "Out of memory for a picture of %u x %u pixels.", xsize, ysize);
        return EXPORT_FAILED;
    }
    if (init_kernelprivate(&kernel.kp, App, Object, pds) != 0)
        return EXPORT_NO_CODECS;
    if (kernel.kp->decoder == nullptr)
        return EXPORT_NO_DECODER;
    S_Codec *decoder = kernel.kp->decoder;
    if (decoder->init != nullptr)
        decoder->init(kernel.kp, &pds->Image);
    S_Frame *frame = nullptr;
    int16_t r = GetDecodedFrame(kernel.kp, &frame, n);
    if (decoder->done != nullptr)
        decoder->done(kernel.kp);
    if (r != 0 || frame == nullptr || frame->data == nullptr) {
        log_messagef(App->log, LL_Error, "Frame %u of %s could not be decoded.", n, in.c_str());
        return EXPORT_FAILED;
    }
    bad = MakePicture(s, f, frame->data + frame->skip, frame->datasize, pic.data(), xsize, ysize);
    if (bad != nullptr) {
        log_messagef(App->log, LL_Error, "Frame %u of %s cannot be shown: %s.", n, in.c_str(), bad);
        return EXPORT_FAILED;
    }
    done_kernelprivate(&kernel.kp);
    if (!save_picture(App, picname, format, pic.data(), xsize, ysize))
        return EXPORT_FAILED;
    log_messagef(App->log, LL_Info, "Image data successfully saved into %s", out.c_str());
    return 0;
}
