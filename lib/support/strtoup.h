/* In-place case conversion of a fixed number of bytes. */
#ifndef ZARNEL_STRTOUP_H
#define ZARNEL_STRTOUP_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Convert exactly the first len bytes of str in place (terminators included, they do not stop
   the conversion) with the classification of the POSIX locale; return str. */
ZARNEL_API char *strtoupper(char *str, int32_t len);
ZARNEL_API char *strtolower(char *str, int32_t len);

ZARNEL_END_C

#endif
