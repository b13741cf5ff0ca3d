/* The built-in "native" codec library: coder and decoder of the three uncompressed transfer syntaxes. */
#ifndef ZARNEL_NATIVECODEC_H
#define ZARNEL_NATIVECODEC_H

#include <stdint.h>
#include "zexport.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* Working state of the native coder and decoder: the image descriptor given to their init. */
typedef S_ImageDescriptor S_NativePrivate;

/* Entry point (a codeclibraryinit_func): registers the coder and the decoder of
   "1.2.840.10008.1.2", "1.2.840.10008.1.2.1" and "1.2.840.10008.1.2.2" (library "native", coders
   first), then the library itself. cmdline is not used. 0; -1 when a registration fails. */
ZARNEL_API int16_t native_LibraryInit(void *app_private, const char *cmdline);

/* The library's done: nothing to release. 0. */
ZARNEL_API int16_t native_LibraryDone(void *priv);

/* Store image as the coder's / decoder's private pointer. 0. */
ZARNEL_API int16_t native_CoderInit(void *kernel_private, S_ImageDescriptor *image);
ZARNEL_API int16_t native_DecoderInit(void *kernel_private, S_ImageDescriptor *image);

/* Nothing to release. 0. */
ZARNEL_API int16_t native_CoderDone(void *kernel_private);
ZARNEL_API int16_t native_DecoderDone(void *kernel_private);

/* Hands every decoded frame (host byte order) to the kernel as one fragment. 0; -1 when a frame
   cannot be decoded or stored, or init has not run. */
ZARNEL_API int16_t native_Coder(void *kernel_private);

/* Copies the coded frame of frame->FrameNumber (already in host byte order) into frame. 0; -1
   when the coded frame is shorter than the frame (the rest is then zero); the failure of
   GetCodedFrame (the frame is then left alone). */
ZARNEL_API int16_t native_Decoder(void *kernel_private, S_Frame *frame);

ZARNEL_END_C

#endif
