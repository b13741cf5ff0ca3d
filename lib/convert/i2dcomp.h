/* Interfile-to-DICOM conversion driver: the data set of one NM or Secondary Capture image object
   built from a parsed and checked Interfile header. */
#ifndef ZARNEL_I2DCOMP_H
#define ZARNEL_I2DCOMP_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"
#include "interfil.h"

ZARNEL_BEGIN_C

/* Builds the whole data set into the empty object O from the header I: makes the identity of this
   conversion for its UIDs, adds Modality and then, when Modality is "NM", the attributes of the
   NM Image object module by module (with the frame index vectors), else those of the Secondary
   Capture Image object; Pixel Data describes the Interfile data file, whose pixels are read only
   when O is written. Returns 0 when the data set is complete; -1 when a rule could not make an
   element without which the object would be wrong (no UID root, no or a short data file, frame
   vectors that do not match the frames, pixels that the object cannot hold), the rule having
   logged the cause: O then holds a partial data set that must not be written. A header that does
   not say what kind of object it describes ends the process through log_abort on App's log
   ("Modality not NM, OT or not specified", "Image type not specified"; status 1). */
ZARNEL_API int16_t NUCLIFT_compile(S_AppData *App, DicomObject *O, INTERFILE *I);

/* Flags of NUCLIFT_compile_flags. */
#define NUCLIFT_EMPTY_PIXEL_DATA 1u   /* O is to be written with an empty Pixel Data (CopyPixelData 0):
                                         the data file is not read, and one that is missing or short
                                         does not stop the conversion */

/* NUCLIFT_compile with flags, an OR of the NUCLIFT_ flags above (0: NUCLIFT_compile itself). */
ZARNEL_API int16_t NUCLIFT_compile_flags(S_AppData *App, DicomObject *O, INTERFILE *I, uint32_t flags);

/* The path that the header's "name of data file" stands for in one of the forms that the conversion
   tries, in this order: form 0 as written, 1 in lower case, 2 in upper case (backslashes made
   slashes; beside the header I unless absolute). A malloc'd text the caller frees; null when the
   header names no data file, form is not 0 to 2 or memory runs out. Nothing is logged. */
ZARNEL_API char *NUCLIFT_dataFilePath(INTERFILE *I, int16_t form);

ZARNEL_END_C

#endif
