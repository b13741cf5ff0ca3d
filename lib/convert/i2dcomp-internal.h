/* Parts of the conversion driver shared with its tests; hidden, not part of the library's interface. */
#ifndef ZARNEL_I2DCOMP_INTERNAL_H
#define ZARNEL_I2DCOMP_INTERNAL_H

#include <stdint.h>
#include "zexport.h"
#include "relation.h"

ZARNEL_BEGIN_C

/* Run the rules of the NM Image object or of the Secondary Capture Image object in the order of
   their modules into O, with V zeroed and its stamp made. 0; -1 as soon as a rule returns -1 (or,
   for NM, make_Vectors fails or the frame vectors do not reach the object): the rules after it do
   not run. vec receives the frame index vectors of an NM object (make_Vectors); the caller
   releases them with done_Vectors, also after a failure. SC_compile does not use vec. */
int16_t NM_compile(S_AppData *App, DicomObject *O, INTERFILE *I, S_vectors *vec, S_i2dvars *V);
int16_t SC_compile(S_AppData *App, DicomObject *O, INTERFILE *I, S_vectors *vec, S_i2dvars *V);

/* Sets V->type1 to V->type4 to the first four backslash-separated values of the top-level Image
   Type (0008,0008) of O, upper-cased and cut to I2D_TYPESIZE - 1 characters; values that are
   missing, and all four when Image Type is absent or empty, are "". Everything between the
   backslashes is kept, so the blank that pads the element to even length stays at the end of the
   last value. */
void split_0008_0008(S_AppData *App, DicomObject *O, S_i2dvars *V);

ZARNEL_END_C

#endif
