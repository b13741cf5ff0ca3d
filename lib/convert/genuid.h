/* UIDs of converted objects: the UID root of the installation, the identity of a conversion, UID building. */
#ifndef ZARNEL_GENUID_H
#define ZARNEL_GENUID_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* Longest UID (PS3.5 9.1) and its buffer with the terminator. */
#define GENUID_MAXLEN 64
#define GENUID_SIZE 65

/* Fewest digits to which a UID may shorten the unique number of a conversion: fewer would no
   longer tell conversions of the same second apart. */
#define GENUID_MIN_UNIQUE 6

/* Bytes of the identity of a conversion that gen_stamp writes, with its terminator. */
#define GENUID_STAMPSIZE 40

/* Writes the identity of one conversion into stamp (GENUID_STAMPSIZE bytes): the local time as
   "%04d%02d%02d%02d%02d%02d", a '.', and a random number of 19 digits (from the system's random
   source; without it from the time in microseconds, the process and a counter), so that two
   conversions in the same second get different UIDs. App and O are not used. 0. */
ZARNEL_API int16_t gen_stamp(S_AppData *App, DicomObject *O, char *stamp);

/* Reads the UID root of the installation from the file "base.uid", found with App's finder
   (the name itself, then the directories of ZARNEL_DEF_PATH), into root (GENUID_SIZE bytes).
   Blank lines and lines whose first character other than blanks is '#' are skipped, however long;
   the first other line, stripped of blanks at both ends and of one trailing '.', is the root. It
   must be a UID of at most 64 characters: components of decimal digits separated by '.', none
   empty, none with a leading zero. 0; -1 with an error logged when the file is not found, cannot
   be read, holds no root or an invalid one. */
ZARNEL_API int16_t read_uid_root(S_AppData *App, char *root);

/* Builds the UID of a level of this conversion into UID (GENUID_SIZE bytes):
   root "." time "." unique, then for level bit 2 "." Series Number "." Acquisition Number and for
   bit 4 "." Image Number, each the first word of the top-level element of O when it is a number
   in canonical form (decimal digits without leading zero), else "1". root comes from
   read_uid_root; stamp is gen_stamp's text: its part before the first '.' (the time) is never
   shortened, its part after it (the unique number) is cut from its end as far as the UID needs
   to stay within 64 characters, but to no fewer than GENUID_MIN_UNIQUE digits. An empty or null
   stamp adds nothing. The callers pass level 1 (Study Instance UID), 3 (Series Instance UID) and
   7 (SOP Instance UID). 0; -1 with an error logged when there is no valid root, when the stamp is
   not made of UID components, or when the UID cannot be made short enough (UID is then ""). */
ZARNEL_API int16_t genUID(S_AppData *App, DicomObject *O, int level, char *UID, const char *stamp);

/* genUID with parts given by the caller: a prefix given replaces the root of "base.uid" (which is
   then not read) and must be a valid root; with level bit 1 a given study is appended after the
   stamp; with bit 2 given series and acquisition, with bit 4 a given image replace the numbers
   read from O. Given parts must be UID components (digits and dots, no empty component, no
   leading zero). Results as genUID. */
ZARNEL_API int16_t genUID2(S_AppData *App, DicomObject *O, int level, char *UID, const char *stamp,
                           const char *prefix, const char *study, const char *series, const char *acquisition,
                           const char *image);

ZARNEL_END_C

#endif
