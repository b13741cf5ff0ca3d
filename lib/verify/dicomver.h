/* Conformance verification of a DICOM object, by tags or by the modules of its information object. */
#ifndef ZARNEL_DICOMVER_H
#define ZARNEL_DICOMVER_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"
#include "deftab.h"

ZARNEL_BEGIN_C

/* The error word of one element: one bit per kind of finding, collected over all its values.
   The value checks set bits 0x0001 to 0x0040, the walk by modules 0x0080 to 0x0200. */
#define DV_LENGTH 0x0001          /* a value is longer or shorter than its VR allows */
#define DV_CHARACTERS 0x0002      /* a character the VR does not allow */
#define DV_FORMAT 0x0004          /* a date or time not in the form of its VR */
#define DV_IMPOSSIBLE 0x0008      /* a month, day, hour, minute, second or fraction out of range */
#define DV_VR_UNKNOWN 0x0010      /* the dictionary does not know the VR of the tag */
#define DV_VM 0x0020              /* the number of values does not fit the dictionary's VM */
#define DV_NOT_PERMITTED 0x0040   /* a value that the enumerated values do not list */
#define DV_TYPE1_MISSING 0x0080
#define DV_TYPE1_EMPTY 0x0100
#define DV_TYPE2_MISSING 0x0200

/* Checks every element of O at every depth, in tree order, against the dictionary of App, and logs
   each element whose word is not 0 on App->log: a two-line header (tag, name, value) and one line
   per finding, as errors. An element whose VR the dictionary does not know is logged as a warning
   and does not count. An element that could not be checked for lack of memory is logged as an error
   and counts.
   1 when a counted finding was made; 0 otherwise and for a null O. */
ZARNEL_API int16_t VerifyObjectByTag(S_AppData *App, DicomObject *O);

/* Walks the definition tree bound to O (O->AB, see InitUABCDef) module by module: logs the
   information object's name, then each module's heading, and checks that every Type 1 attribute is
   present and not empty (a sequence not empty of items), every Type 2 attribute present, and the
   values of every element bound to a row, inside sequence items too (the attributes of an item are
   looked at only when the object holds that item). Findings of a conditional module (usage "C") are
   warnings and never count; user-option modules ("U") without any bound element and the
   "P.R.I.V.A.T.E" module are passed over after their heading. A VR that the dictionary does not know
   is neither logged nor counted.
   2 when O has no bound definition tree (nothing logged); else 1 when a module that is not
   conditional had a counted finding, 0 otherwise. O must not be null. */
ZARNEL_API int16_t VerifyObjectByModule(S_AppData *App, DicomObject *O);

/* 1 when no attribute row of any item row of the sequence row SQ, at any depth, has a bound element
   (also for a null SQ or a row without item rows); 0 otherwise. */
ZARNEL_API int16_t isSQEmpty(CTableRow *SQ);

ZARNEL_END_C

#endif
