/* Interfile dates and times (yyyy:mm:dd, hh:mm:ss) as DICOM DA and TM values. */
#ifndef ZARNEL_DTCONV_H
#define ZARNEL_DTCONV_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Writes the 8 characters yyyymmdd of the Interfile date in from ("yyyy:m:d": a year of four
   digits, month and day of one or two digits, blanks before each number and after the last) into
   to, without terminator, formatted from the numbers read. 0; -1 for a text of another form or a
   date that the Gregorian calendar does not have (to is then untouched). */
ZARNEL_API int16_t DateFormat_to_DA(const char *from, char *to);

/* Writes the 6 characters hhmmss of the Interfile time in from ("h:m:s" or "h:m", each number of
   one or two digits, blanks allowed as for dates; missing seconds are 00) into to, without
   terminator. 0; -1 for a text of another form or an hour above 23, a minute above 59 or a second
   above 60 (a leap second, PS3.5 table 6.2-1) (to is then untouched). */
ZARNEL_API int16_t TimeFormat_to_TM(const char *from, char *to);

ZARNEL_END_C

#endif
