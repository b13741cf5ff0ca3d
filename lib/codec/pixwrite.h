/* Pixel Data value of a file being written: every frame re-coded through the codec kernel. */
#ifndef ZARNEL_PIXWRITE_H
#define ZARNEL_PIXWRITE_H

#include <stddef.h>
#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* Writes the whole Pixel Data element (7FE0,0010), tag included, at the current position of
   Object->fileout: every frame of pds is decoded with the decoder of pds->PixelTransferSyntax and
   coded with the coder of Object->PixelTransferSyntax through the codec kernel; the form follows
   Object->ObjectTransferSyntax (TS_Encapsulated: VR OB, undefined length, Basic Offset Table, one
   item per fragment, delimitation; otherwise native OB/OW in that syntax's byte order, padded to
   even length). app_private is the S_AppData. 0; -1 when no decoder or coder is registered, when a
   codec's init, the coder or the decoder fails, when the coded value cannot be represented (more
   than 4 GiB) or when writing fails. Nothing is written unless every frame was coded: a coder
   registered as handing whole frames in frame order (the built-in "png") has its items written as
   they come when Object->fileout is a regular file written at its end, the Basic Offset Table
   patched afterwards and the file cut back to where the value began if it fails; otherwise the
   coded value is collected first. Logs nothing. */
ZARNEL_API int16_t write_pixeldata(void *app_private, DicomIOObject *Object, S_PixelData *pds);

/* write_pixeldata that says why it failed, the writer's Pixel Data hook. 0 ("" in why); -1 when
   the value could not be coded, why (whysize bytes, may be null) then holding "could not be coded
   from transfer syntax A to B: " and the reason (no decoder or coder registered for a syntax, the
   codec and the frame it failed on with the codec's own text, such as libpng's); -2 when writing
   to Object->fileout failed, why then holding the system's text of the error and errno its number. */
int16_t write_pixeldata_why(void *app_private, DicomIOObject *Object, S_PixelData *pds, char *why, size_t whysize);

/* Plugs write_pixeldata_why into app_private (an S_AppData) as its Pixel Data writer; the built-in
   codec libraries call it when they register. Null does nothing. */
void plug_pixeldata_writer(void *app_private);

ZARNEL_END_C

#endif
