/* Codec kernel: frames and fragments between the decoder and the coder of one Pixel Data value. */
#ifndef ZARNEL_CODEC_KERNEL_H
#define ZARNEL_CODEC_KERNEL_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "appdata.h"
#include "codec.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* These records are the interface of codec libraries loaded at run time: their layout, field order
   and widths are fixed. Sizes and offsets are unsigned 32-bit; frame and fragment numbers 16-bit. */

/* A frame buffer: payload of datasize bytes at data + skip, allocatedsize bytes at data. */
typedef struct S_Frame {
    uint16_t FrameNumber;      /* from 1 */
    uint32_t allocatedsize;
    uint32_t datasize;
    uint32_t skip;
    uint8_t *data;
} S_Frame;

/* A piece of a coded frame: payload of datasize bytes at data + skip. */
typedef struct S_CodedFragment {
    uint16_t FrameNumber;      /* from 1 */
    uint16_t FragmentNumber;   /* from 0 within its frame, in stream order */
    uint32_t offset;           /* not interpreted by the kernel */
    uint32_t allocatedsize;
    uint32_t datasize;
    uint32_t skip;
    uint8_t *data;
} S_CodedFragment;

/* The coded output of one frame: its fragments in order of arrival. */
typedef struct S_CodedFrame {
    uint16_t FrameNumber;
    uint32_t NumberOfFragments;
    S_CodedFragment **fragments;   /* [0 .. NumberOfFragments-1] */
} S_CodedFrame;

/* The coded output of one Pixel Data value. */
typedef struct S_CodedFrameSet {
    char *filename;                /* not used, null */
    uint32_t NumberOfFrames;       /* frames that received fragments */
    S_CodedFrame **frames;         /* [1 .. NumberOfFrames]; slot 0 is never used */
} S_CodedFrameSet;

/* The kernel record for one Pixel Data value, handed to codecs as the untyped kernel_private.
   Codecs reach it only through the services below. */
typedef struct S_KernelPrivate {
    DicomIOObject *Object;         /* the object being written (not owned) */
    S_PixelData *pds;              /* the source descriptor (not owned) */
    S_Codec *coder;                /* registry records (not owned) */
    S_Codec *decoder;
    S_CodecLibrary *coderlib;
    S_CodecLibrary *decoderlib;
    void *coder_private;           /* working state of the coder and decoder, theirs to free */
    void *decoder_private;
    S_Frame *frame;                /* decoded-frame buffer, decodedframesize bytes, reused per frame */
    S_Frame *codedframe;           /* coded-frame buffer, grown as needed */
    S_CodedFragment *fragment;     /* single-fragment buffer, grown as needed */
    S_CodedFrameSet *frameset;     /* fragments collected from the coder */
    int32_t totalnumberoffragments;      /* entries in sortedfragments */
    S_CodedFragment **sortedfragments;   /* collected fragments in output order */
    int16_t status;                /* 0; -1 once the decoder or a kernel service has failed */
    void *internal;                /* the kernel's own bookkeeping */
} S_KernelPrivate;

/* ---- Kernel, for its owners ---- */

/* Finds the decoder registered for pds->PixelTransferSyntax and the coder for
   Object->PixelTransferSyntax (exact comparison, most recent registration wins) with their
   libraries, and makes a kernel record with a zero-filled decoded-frame buffer of
   pds->Image.decodedframesize bytes. 0 with the record in *kp (the caller releases it with
   done_kernelprivate); -1 with *kp null and nothing allocated when a codec or library is missing,
   an argument is null, the geometry describes no frame (DO_checkPixelValue gives -1), there are more
   than 65535 frames, or memory runs out. Logs nothing. */
ZARNEL_API int16_t init_kernelprivate(S_KernelPrivate **kp, S_AppData *App, DicomIOObject *Object,
                                      S_PixelData *pds);

/* Frees the kernel record with its buffers, every collected fragment and the sorted index, and
   sets *kp to null. Accepts null and a null *kp. Codecs' private data is theirs to free. */
ZARNEL_API void done_kernelprivate(S_KernelPrivate **kp);

/* ---- Kernel services for codecs (kernel_private is the S_KernelPrivate) ---- */

/* Element (its tag set by the caller) becomes a copy of the top-level element of the object being
   written, with its own value buffer (release with D_Free). 0; -1 when absent. */
ZARNEL_API int16_t GetAttribute(void *kernel_private, DicomElement *Element);

ZARNEL_API void SetCoderPrivate(void *kernel_private, void *priv);
ZARNEL_API void SetDecoderPrivate(void *kernel_private, void *priv);
ZARNEL_API void *GetCoderPrivate(void *kernel_private);
ZARNEL_API void *GetDecoderPrivate(void *kernel_private);
/* priv of the coder's / decoder's library: its library-wide settings. */
ZARNEL_API void *GetCoderLibraryPrivate(void *kernel_private);
ZARNEL_API void *GetDecoderLibraryPrivate(void *kernel_private);

/* Reads every row of frame FrameNumber of the source, in order of fragment numbers (rows with equal
   numbers in row order), joined into the kernel's coded-frame buffer, given in *frame (payload at
   data + skip, datasize bytes; valid until the next call). Samples of a native source with more
   than 8 bits allocated arrive in host byte order; encapsulated sources are never swapped.
   A frame without rows gives an empty buffer and 0. -1 (the buffer then holds nothing) when the
   source cannot be opened or read in full, or memory runs out. */
ZARNEL_API int16_t GetCodedFrame(void *kernel_private, S_Frame **frame, int FrameNumber);

/* Reads the first row with FrameNumber and FragmentNumber into the kernel's fragment buffer,
   given in *fragment, with the same byte-order rule. -1 with *fragment null when there is no such
   row; -1 when the source cannot be opened or read, or memory runs out. */
ZARNEL_API int16_t GetCodedFragment(void *kernel_private, S_CodedFragment **fragment, int FrameNumber,
                                    int FragmentNumber);

/* Runs the decoder on the kernel's decoded-frame buffer (cleared, FrameNumber set, datasize =
   allocatedsize = decodedframesize, skip 0) and gives it in *frame: pixels in host byte order at
   data + skip. 0; -1 when the decoder failed (the buffer then holds zeros or a partial frame) —
   the failure is also kept in the kernel record, so the value is not written. */
ZARNEL_API int16_t GetDecodedFrame(void *kernel_private, S_Frame **frame, int FrameNumber);

/* Stores a copy of the fragment's datasize bytes at data + skip under its FrameNumber (a new frame
   of the set when none has that number) with room for one pad byte; the caller keeps its record
   and buffer. 0; -1 (also kept in the kernel record) when memory runs out or the fragment claims
   bytes without a buffer. */
ZARNEL_API int16_t PutCodedFragment(void *kernel_private, S_CodedFragment *fragment);

ZARNEL_END_C

#endif
