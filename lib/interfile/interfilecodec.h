/* The built-in "interfile" codec library: the pass-through decoder of raw Interfile image data. */
#ifndef ZARNEL_INTERFILECODEC_H
#define ZARNEL_INTERFILECODEC_H

#include <stdint.h>
#include "zexport.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* The decoder's private data: the image description given to its init. */
typedef S_ImageDescriptor S_InterfilePrivate;

/* Entry point (a codeclibraryinit_func): registers the decoder under "Interfile.Little.Endian" and
   "Interfile.Big.Endian" (library "interfile", name "decoder"), then the library. cmdline is not
   used. The registrations' results are not looked at: always 0. */
ZARNEL_API int16_t interfile_LibraryInit(void *app_private, const char *cmdline);

/* The library's done: nothing to release. 0. */
ZARNEL_API int16_t interfile_LibraryDone(void *app_private);

/* Stores image as the decoder's private pointer. 0. */
ZARNEL_API int16_t interfile_DecoderInit(void *kernel_private, S_ImageDescriptor *image);

/* Nothing to release. 0. */
ZARNEL_API int16_t interfile_DecoderDone(void *kernel_private);

/* Copies the coded frame of frame->FrameNumber (the kernel has already put its samples in host
   byte order) into frame. 0; the failure of GetCodedFrame (frame left alone); -1 when the raw data
   file holds fewer bytes than the frame (the missing bytes are zero, nothing past the coded frame
   is read). */
ZARNEL_API int16_t interfile_Decoder(void *kernel_private, S_Frame *frame);

ZARNEL_END_C

#endif
