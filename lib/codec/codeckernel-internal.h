/* What the codec kernel keeps for its owner beyond the kernel record's interface, and helpers
   shared by the codec kernel's modules; hidden, not part of the library's interface. */
#ifndef ZARNEL_CODECKERNEL_INTERNAL_H
#define ZARNEL_CODECKERNEL_INTERNAL_H

#include <stdint.h>
#include "zexport.h"
#include "dicomobj.h"
#include "codeckernel.h"

/* Why the work on a value failed, said once where it is known and carried to the owner that
   reports it (the Pixel Data writer):
   - a built-in codec or a kernel service notes the detail it knows (libpng's own text, the
     source file that cannot be read) with zk_kernel_note; the first note is kept;
   - the kernel or its owner records the failure it saw (which codec, which frame) with
     zk_kernel_fail, which sets the status to -1 and keeps the first failure followed by ": " and
     the noted detail. */
void zk_kernel_note(void *kernel_private, const char *fmt, ...) ZARNEL_PRINTF(2, 3);
void zk_kernel_fail(S_KernelPrivate *p, const char *fmt, ...) ZARNEL_PRINTF(2, 3);

/* The recorded failure, "" when none; valid until the record is freed. */
const char *zk_kernel_cause(const S_KernelPrivate *p);

/* The number of the frame that GetDecodedFrame gave last (the frame a coder was working on); 0
   before the first. */
uint16_t zk_kernel_frame(const S_KernelPrivate *p);

/* Where PutCodedFragment hands each fragment instead of collecting it (the Pixel Data writer
   streams an encapsulated value out as its frames arrive). The sink returns 0, or -1 after noting
   why with zk_kernel_note; PutCodedFragment then gives -1 and the value fails. A null sink (the
   start) collects the fragments in the frame set. */
typedef int16_t (*zk_fragment_sink)(void *ctx, S_KernelPrivate *p, const S_CodedFragment *fragment);
void zk_kernel_set_sink(S_KernelPrivate *p, zk_fragment_sink sink, void *ctx);

ZARNEL_BEGIN_C

/* Frames that the codec interface can number (S_Frame, S_CodedFragment and S_EBOT hold 16 bits). */
#define ZK_MAX_FRAMES 65535u

/* Bytes of the words in which a native value's byte order is kept: the larger of the value's VR
   word (S_PixelData.ValueUnit, when known) and the sample unit (PS3.5 7.3). */
int zk_value_unit(const S_PixelData *pds);

ZARNEL_END_C

#endif
