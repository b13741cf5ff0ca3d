/* Pixel Data value of a file being read: indexing its frames and fragments; item headers. */
#ifndef ZARNEL_PIXINDEX_H
#define ZARNEL_PIXINDEX_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* Indexes the Pixel Data value that starts at the current position of f, of value length l
   (0xFFFFFFFF undefined), read in the data set encoding ts, into rows of *pds (which may be moved;
   pds or *pds null: the value is only skipped). Nothing of the pixels is read.
   - Encapsulated (ts TS_Encapsulated; PS3.5 A.4): one row per fragment item of non-zero length.
     Frames follow the Basic Offset Table when it holds NumberOfFrames ascending offsets starting
     at 0; without a usable table every fragment belongs to frame 1, except that a multi-frame value
     with exactly one item per frame gets one frame per item.
   - Native (any other ts): one row per frame, frames back to back bit for bit (a 1-bit frame
     that starts inside a byte has its row start at that byte and take the bytes its bits touch),
     cut to the value; frames beyond the value get no row, and a value of more than 65535 frames
     none at all.
   Every length is checked against the bytes left in the file. On success f is left after the
   value (after the sequence delimitation item, or at the end of the file when that is missing)
   and the result is 0. -1 without reading for a null f or l 0. -1 with no rows for a malformed or
   truncated value: an item or value running past the end of the file, a partial item header, a
   tag other than an item in an encapsulated value, a native value of undefined length, more rows
   or fragments per frame than 65535, offsets beyond 4 GiB, or no memory; f is then after the
   value when its end is known, else at the end of the file. Logs nothing: the caller reports. */
ZARNEL_API int16_t skip_pixeldata(FILE *f, S_PixelData **pds, E_TransferSyntax ts, T_VR_UL l);

/* Reads an item header: group, element and length, big-endian for TS_ExplicitVRBigEndian and
   little-endian otherwise, into host order. 0; -1 when 8 bytes cannot be read. */
ZARNEL_API int16_t read_itemtag(FILE *filein, E_TransferSyntax ts, T_VR_US *tag1, T_VR_US *tag2,
                                T_VR_UL *length);

/* Writes an item header in the byte order that read_itemtag reads. 0; -1 on a write error. */
ZARNEL_API int16_t write_itemtag(FILE *fileout, E_TransferSyntax ts, int tag1, int tag2, T_VR_UL length);

ZARNEL_END_C

#endif
