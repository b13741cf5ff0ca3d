/* Bytes of text: in-place case conversion, and what a terminal is shown for a control character. */
#ifndef ZARNEL_STRTOUP_H
#define ZARNEL_STRTOUP_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Convert exactly the first len bytes of str in place (terminators included, they do not stop
   the conversion) with the classification of the POSIX locale; return str. */
ZARNEL_API char *strtoupper(char *str, int32_t len);
ZARNEL_API char *strtolower(char *str, int32_t len);

/* What stands on a terminal or in a log for the byte c of a text, so that a value read from a file
   cannot move the cursor, retitle the window or start an escape sequence: c itself, but for the
   control characters 0x00-0x1F, 0x7F and 0x80-0x9F (which 8-bit terminals take for C1 controls):
   a line feed is kept when keep_newlines is non-zero, it and tab, carriage return, vertical tab and
   form feed are a blank, the others '.'. */
ZARNEL_API char shownchar(unsigned char c, int16_t keep_newlines);

ZARNEL_END_C

#endif
