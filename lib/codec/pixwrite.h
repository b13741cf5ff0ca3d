/* Pixel Data value of a file being written: every frame re-coded through the codec kernel. */
#ifndef ZARNEL_PIXWRITE_H
#define ZARNEL_PIXWRITE_H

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
   than 4 GiB) or when writing fails. Nothing is written unless every frame was coded. Logs nothing. */
ZARNEL_API int16_t write_pixeldata(void *app_private, DicomIOObject *Object, S_PixelData *pds);

/* Plugs write_pixeldata into app_private (an S_AppData) as its Pixel Data writer; the built-in
   codec libraries call it when they register. Null does nothing. */
void plug_pixeldata_writer(void *app_private);

ZARNEL_END_C

#endif
