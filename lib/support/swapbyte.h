/* In-place byte-order reversal of one value. */
#ifndef ZARNEL_SWAPBYTE_H
#define ZARNEL_SWAPBYTE_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Reverses the order of the n bytes at ptr in place; nothing for n below 2. */
ZARNEL_API void swapbytes(char *ptr, int16_t n);

ZARNEL_END_C

#endif
