/* Frame to grey picture: image attributes, window, sampling, and the picture file of one frame. */
#ifndef ZARNEL_GREYPIC_H
#define ZARNEL_GREYPIC_H

#include <stddef.h>
#include <stdint.h>
#include "zarnel.h"
#include "gifwr.h"

/* Picture file formats, rows of GraphicsFormat. */
typedef enum {
    GF_GIF = 0,
    GF_PNG = 1
} E_GraphicsFormat;

typedef struct S_GraphicsFormat {
    char name[9];   /* as given to -f */
    char ext[4];    /* extension of the picture names */
} S_GraphicsFormat;

#define GF_MaxSupported 2
extern const S_GraphicsFormat GraphicsFormat[GF_MaxSupported];

/* What the switches ask of the picture. Of the window switches the last one given decides, and so
   does the last of the interval (-X, -Y) and size (-x, -y) switches. */
typedef struct S_PictureSettings {
    int16_t MSB_flag;          /* -M: window of the bits up to MSB */
    int16_t MSB;
    int16_t minmax_flag;       /* -m: window ends, each fixed or found by a scan of the frame */
    int16_t minimum_flag;
    int16_t maximum_flag;
    int32_t minimum;
    int32_t maximum;
    int16_t wcenter_flag;      /* -w: window centre and width */
    int16_t wwidth_flag;
    double wcenter;
    double wwidth;
    int16_t xsub_flag;         /* -X, -Y: sampling intervals, 1..65535 */
    int16_t ysub_flag;
    int32_t xsub;
    int32_t ysub;
    int16_t xsize_flag;        /* -x, -y: picture size in pixels, 1..65535 */
    int16_t ysize_flag;
    int32_t xsize;
    int32_t ysize;
    int16_t subsampling;       /* 0 after -s, which asks for nothing further */
    int32_t framenumber;       /* -#: frame to export, counted from 0 */
} S_PictureSettings;

/* The image attributes of one object (getfields). */
typedef struct S_ImageFields {
    uint16_t rows;
    uint16_t columns;
    uint16_t bitsallocated;
    uint16_t bitsstored;
    uint16_t highbit;
    uint16_t pixelrepresentation;
    uint16_t samplesperpixel;       /* 1 when absent */
    uint16_t planarconfiguration;   /* 0 when absent */
    char photometric[17];           /* Photometric Interpretation (0028,0004) as stored, at most 16
                                       characters; "" when absent */
    int16_t windowcenter_flag;      /* Window Center (0028,1050), its first value */
    int16_t windowwidth_flag;       /* Window Width (0028,1051), its first value */
    double windowcenter;
    double windowwidth;
    int16_t rescale_flag;           /* Rescale Slope (0028,1053) present */
    double rescaleintercept;        /* Rescale Intercept (0028,1052), 0 when absent */
    double rescaleslope;
} S_ImageFields;

/* No window switch, no sampling switch, frame 0, subsampling 1. */
void init_PictureSettings(S_PictureSettings *s);

/* Reads the image attributes of the top level of O into *f, which is cleared first (nothing is
   carried over from an earlier object). Rows, Columns, Bits Allocated, Bits Stored, High Bit and
   Pixel Representation (0028,0010 ... 0028,0103) are required: -1 at the first one missing or
   shorter than 2 bytes. The window and rescale values are the first number of their text; one that
   holds no number counts as absent. 0 otherwise. */
int16_t getfields(DicomObject *O, S_ImageFields *f);

/* The Image Number (0020,0013) of the top level of O, its first value (PS3.5 6.2, IS). 0 with the
   number in *number; 1 when O has none or an empty one; -1 when its value is not an integer of 0 or more. */
int16_t getImageNumber(DicomObject *O, uint64_t *number);

/* The size of the picture of a rows x columns frame under the sampling switches of s: the sizes
   given (the other side keeping the frame's aspect, rounded up), the frame's sides divided by the
   intervals (rounded up), or the frame's own size. 0; -1 when the frame has no rows or columns or
   a side of the picture falls outside 1..GIF_MAX_SIDE. */
int16_t PictureSize(const S_PictureSettings *s, uint32_t rows, uint32_t columns, uint32_t *xsize,
                    uint32_t *ysize);

/* Fills pic (xsize x ysize bytes, row after row) with the grey levels of the decoded frame
   (framesize bytes at frame, samples in host byte order), sampled along the walk of PictureSize's
   steps (columns / xsize, rows / ysize): 8 bits allocated are copied; 16 bits allocated are
   windowed (-M, -w, -m, the object's window of a width of 1 or more, or the range of the sampled
   values, in that order; rescaled when the object has a Rescale Slope) unless at most 8 bits are
   stored, which are copied as grey levels. Of several samples per pixel the first is read: from
   each pixel when they are interleaved (planar configuration 0), from the first plane otherwise; a
   YBR_FULL_422 or YBR_PARTIAL_422 row holds two Y, one CB and one CR for every two pixels
   (DO_rowSamples), and the Y of each pixel is read.
   Null when done; otherwise the reason (a static text) and pic is left as it was: no rows or
   columns, Bits Allocated other than 8 and 16, Bits Stored or High Bit that do not fit in Bits
   Allocated, Pixel Representation other than 0 and 1, or a frame shorter than its geometry. */
const char *MakePicture(const S_PictureSettings *s, const S_ImageFields *f, const uint8_t *frame, size_t framesize,
                        byte *pic, uint32_t xsize, uint32_t ysize);

/* The window lo..hi that MakePicture applies to 16-bit frames of more than 8 stored bits (frame
   as for MakePicture, already checked against the geometry), in the units of the rescaled values:
   whole numbers, or the largest double of either sign where the rescale goes beyond the doubles. */
void ChooseWindow(const S_PictureSettings *s, const S_ImageFields *f, const uint8_t *frame, uint32_t xsize,
                  uint32_t ysize, double *lo, double *hi);

/* 1 when the window of MakePicture would be the object's Window Center and Width (a 16-bit frame of
   more than 8 stored bits, no window switch) but the width is below 1, which is no window (PS3.3
   C.11.2.1.2 asks for 1 or more): the frame is then windowed by the range of its sampled values, as
   an object without a window. 0 otherwise. */
int16_t ObjectWindowIgnored(const S_PictureSettings *s, const S_ImageFields *f);

/* Results of exportPixelData besides 0. */
#define EXPORT_FAILED (-1)           /* the picture was not made; the cause is logged */
#define EXPORT_NO_FRAME (-2)         /* s->framenumber is not a frame of the object; nothing logged */
#define EXPORT_NO_CODECS (-101)      /* no decoder or coder registered for the pixel syntaxes */
#define EXPORT_NO_DECODER (-102)     /* the kernel found no decoder */

/* Writes the picture of frame s->framenumber of Object's object, read from the file input, to the
   file picname in the given format. The image attributes are read into *f (getfields; an object
   without Pixel Data or without one of the required attributes fails) and judged before anything
   is decoded; the frame is decoded through the codec kernel (the decoder of the Pixel Data
   descriptor's syntax, the coder of Object->PixelTransferSyntax, which the caller sets to a native
   syntax), mapped by MakePicture, and written through the safe-save path (safe_open): it takes the
   picture's name only when the whole file was written; on any failure an existing picture is kept
   and no temporary file remains. Logs "Saving image data into %s" and "Image data successfully
   saved into %s" at level 3, the object's window that is not used (ObjectWindowIgnored) at level 2,
   and the cause of EXPORT_FAILED at level 1. App must not be null. */
int16_t exportPixelData(S_AppData *App, DicomIOObject *Object, const char *input, const char *picname,
                        const S_PictureSettings *s, S_ImageFields *f, E_GraphicsFormat format);

#endif
