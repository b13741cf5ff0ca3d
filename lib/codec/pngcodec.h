/* The built-in "png" codec library: every frame as one grey PNG stream, and its option string. */
#ifndef ZARNEL_PNGCODEC_H
#define ZARNEL_PNGCODEC_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

typedef struct S_ImageDescriptor S_ImageDescriptor;
typedef struct S_Frame S_Frame;

/* The private transfer syntax served by the coder and the decoder of the library. */
#define PNG_CODEC_TRANSFER_SYNTAX "4.4.4.4.4.4.4.4.4.1"

/* Results of setPNGPrivate besides 0 and the option tokenizer's own codes (-11, -12, -13, -100). */
#define PNGOPT_ENOTNUMBER (-2)   /* a value that is not a decimal number */
#define PNGOPT_ERANGE (-3)       /* a value outside the option's range */
#define PNGOPT_EUNKNOWN (-4)     /* an option other than m, f, c, i */

/* The library's settings, held in its library record's priv (owned by the library: released by
   png_LibraryDone). Codec libraries built apart read this layout: five 16-bit fields in this order. */
typedef struct S_pngLibraryPrivate {
    int16_t pngFilterMethod;       /* filter method of the header; carried, not applied (always 0) */
    int16_t pngFilterTypes;        /* libpng filter selection: 0, 8, 16, 32, 64, 128 or 248 */
    int16_t pngCompressionMethod;  /* carried, not applied (always 0) */
    int16_t pngCompressionLevel;   /* zlib level 0-9, -1 zlib's default */
    int16_t pngInterlaceMethod;    /* 0 none, 1 Adam7 */
} S_pngLibraryPrivate;

/* Entry point (a codeclibraryinit_func): a new settings record (filter method 0, filter types 248,
   compression method 0, level -1, no interlacing), the coder and then the decoder of
   PNG_CODEC_TRANSFER_SYNTAX (library "png", names "coder" and "decoder"), then the library itself.
   A library "png" registered before is replaced (its done releases its settings). cmdline is not
   used. 0; -1 for a null app_private, when out of memory or when a registration fails. */
ZARNEL_API int16_t png_LibraryInit(void *app_private, const char *cmdline);

/* The library's done: frees the settings record priv (null does nothing). 0. */
ZARNEL_API int16_t png_LibraryDone(void *priv);

/* Make the working record of the coder / decoder for one Pixel Data value: a copy of image and of
   the settings of the coder's / decoder's library (the defaults of png_LibraryInit when it has
   none), stored with SetCoderPrivate / SetDecoderPrivate (a record left by an earlier init is
   freed). 0; -1 for a null image or when out of memory (nothing stored). */
ZARNEL_API int16_t png_CoderInit(void *kernel_private, S_ImageDescriptor *image);
ZARNEL_API int16_t png_DecoderInit(void *kernel_private, S_ImageDescriptor *image);

/* Free the working record, when there is one, and clear the private pointer. 0. */
ZARNEL_API int16_t png_CoderDone(void *kernel_private);
ZARNEL_API int16_t png_DecoderDone(void *kernel_private);

/* Codes frames 1 to NumberOfFrames, each fetched with GetDecodedFrame, as one grey PNG stream of
   width Columns x SamplesPerPixel and height Rows, handed to the kernel with PutCodedFragment as
   one fragment (FragmentNumber 0), frames in order. The decoding and the handing over run on the
   calling thread; the streams are coded on up to zk_threads() threads at once (ZARNEL_THREADS),
   each frame copied out of the kernel's buffer first, and are the same bytes whatever the number
   of threads. Every thread is joined before it returns. Bit depth: the
   allocated sample size, 8 or 16, whatever Bits Stored and High Bit say, so that every bit of every
   sample is kept. 16-bit samples are in host byte order.
   0; -1, stopping at the first failing frame, when init has not run, when the geometry cannot be
   coded losslessly (Bits Allocated other than 8 or 16, Bits Stored above Bits Allocated, no rows
   or columns, a frame shorter than its rows), when a frame cannot be decoded or stored, or when
   libpng reports an error (recorded in the kernel as the failure of the coder on that frame, with
   libpng's text). Logs nothing. */
ZARNEL_API int16_t png_Coder(void *kernel_private);

/* Decodes the PNG stream of frame->FrameNumber (all its fragments joined, GetCodedFrame) into
   frame at data (skip becomes 0), Rows rows of the stride that the descriptor gives. The stream
   must match the descriptor: grey, width Columns x SamplesPerPixel, height Rows, the bit depth
   that png_Coder writes (for 8 bits allocated also 1, 2 or 4, unpacked to one sample a byte);
   the samples are taken as stored, whatever a significant-bits chunk says. 0; the failure of
   GetCodedFrame (frame untouched); -1 when init has not run, the geometry is not one png_Coder
   codes, the frame buffer is too small, the stream does not match, is damaged or ends early
   (the frame may then hold part of the picture). Logs nothing. */
ZARNEL_API int16_t png_Decoder(void *kernel_private, S_Frame *frame);

/* Resets *plp to filter method 0, filter types 128, compression method 0, level 4, no
   interlacing, then applies the option string cmdline ("f=5,c=9": letters m, f, c, i, each at
   most once, '=' and a decimal value, separated by one ',' or blank):
     m  filter method, 0 only;   f  filter types, 0-6 (0, 8, 16, 32, 64, 128, 248);
     c  compression level, 0-9;  i  interlace method, 0 or 1.
   Options are applied in order; the first bad one is not applied and ends the parsing (the ones
   before it stay applied). 0 (also for a null or empty cmdline); PNGOPT_ENOTNUMBER,
   PNGOPT_ERANGE, PNGOPT_EUNKNOWN; the tokenizer's error when it rejects the text (nothing
   applied); -1 for a null plp. Logs nothing: the caller warns. */
ZARNEL_API int setPNGPrivate(S_pngLibraryPrivate *plp, const char *cmdline);

/* A new text "m=%d\tf=%d\tc=%d\ti=%d" of the settings, f being the index of pngFilterTypes in the
   table of setPNGPrivate (8 when it is not there). equal and separator are not used. The caller
   frees it with free(); null for a null plp or when out of memory. */
ZARNEL_API char *getPNGOptStr(const S_pngLibraryPrivate *plp, const char *equal, const char *separator);

ZARNEL_END_C

#endif
