/* Helpers shared by the codec kernel's modules; hidden, not part of the library's interface. */
#ifndef ZARNEL_CODEC_KERNEL_INTERNAL_H
#define ZARNEL_CODEC_KERNEL_INTERNAL_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Bytes of one sample unit whose order depends on the transfer syntax: 1 for up to 8 bits
   allocated, else 2, 4 or 8. */
int zk_sample_unit(uint16_t bitsallocated);

/* Reverses the byte order of every whole unit (2, 4 or 8 bytes) of size bytes at p, in place;
   a trailing part shorter than a unit and other units are left alone. */
void zk_swap_units(uint8_t *p, uint64_t size, int unit);

ZARNEL_END_C

#endif
