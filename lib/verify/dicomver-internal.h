/* Value checks of the verification engine; hidden, not part of the library's interface. */
#ifndef ZARNEL_DICOMVER_INTERNAL_H
#define ZARNEL_DICOMVER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"
#include "deftab.h"

ZARNEL_BEGIN_C

/* Judges one element by what the dictionary of App says of its tag (never by the VR the file
   stated): length, characters, date and time forms and ranges, VM and enumerated values.
   0 for an element that is not examined (odd group, empty value, no value buffer, dictionary VR
   SQ); DV_VR_UNKNOWN alone for a tag without a known VR; otherwise the error word (bits DV_LENGTH
   to DV_NOT_PERMITTED, 0 when the element is clean). -1 when the working copy of the value cannot
   be allocated. Logs nothing. */
int16_t verify_tag(S_AppData *App, DicomObjectElement *OE);

/* DV_NOT_PERMITTED when the attribute comptag has enumerated values (code-string type beginning
   with "E" and a non-empty permitted text) and item, with its blanks normalised (trailing ones cut
   off item in place, leading ones skipped, inner runs taken as one blank), equals none of them;
   the permitted item "nnn" stands for any value of decimal digits only. 0 otherwise. */
int16_t checkPermitted(S_AppData *App, uint32_t comptag, char *item);

/* Logs the finding of one element on App->log: "\t(gggg, eeee) -- <AttrName>" and "\tValue:\t<value>"
   without prefix, then one line per set bit of the low 16 bits of ErrorCode, from 0x0001 up, as an
   error, or as a warning (and the header at warning level) when condition is not 0; DV_VR_UNKNOWN
   is always a warning. 0. */
int16_t logCheckMessage(S_AppData *App, uint32_t comptag, const char *AttrName, const char *value,
                        int ErrorCode, int condition);

/* The word of one attribute row of the walk by modules: DV_TYPE1_MISSING or DV_TYPE2_MISSING for an
   unbound row of Type "1" or "2"; DV_TYPE1_EMPTY for a Type "1" row bound to an empty element or
   to a sequence without items; otherwise the verify_tag word of the bound element (0 when unbound),
   with a word holding DV_VR_UNKNOWN taken as 0. -1 when verify_tag ran out of memory. */
int16_t checkTag(S_AppData *App, CTableRow *CRow);

/* Replaces the allocator of the value checks' working copies (null restores malloc); the tests use
   it to make an allocation fail. */
void dv_set_allocator(void *(*allocate)(size_t));

ZARNEL_END_C

#endif
