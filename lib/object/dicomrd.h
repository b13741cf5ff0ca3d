/* DICOM file reader: a PS3.10 file (or a bare data set) into a new element tree of an I/O object. */
#ifndef ZARNEL_DICOMRD_H
#define ZARNEL_DICOMRD_H

#include <stddef.h>
#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomdef.h"

ZARNEL_BEGIN_C

/* Deepest nesting of sequences the reader accepts; a file nested deeper is refused. */
#define DO_MAX_SEQUENCE_LEVELS 128

/* 1 when the two bytes at name are a VR of PS3.5 or a name of the VR table VRTypes, else 0. */
ZARNEL_API int16_t DO_isVRName(const char *name);

/* 1 when an explicit VR element of this VR (two bytes at name) has two reserved bytes and a 4-byte
   value length (PS3.5 7.1.2: OB, OD, OF, OL, OV, OW, SQ, SV, UC, UN, UR, UT, UV), else 0. */
ZARNEL_API int16_t DO_isLongLengthVR(const char *name);

/* Reads the DICOM file FileName into a new tree in Object->O (a tree open there is closed first).
   The file may start with the 128-byte preamble, "DICM" and a file meta header, or directly with
   a data set in implicit VR little endian, explicit VR little endian or explicit VR big endian,
   which is detected from its first element. MetaHeaderTransferSyntax and ObjectTransferSyntax of
   Object are hints (TS_Default: the defaults of init_IOObject); the encodings found in the file
   override them. Sequences and items of defined or undefined length become undefined-length nodes
   closed by their delimitation items; elements that the dictionary does not know as sequences
   become sequences when the file says so (explicit VR "SQ", or an undefined length). The value of
   a top-level Pixel Data (7FE0,0010) becomes an S_PixelData descriptor that indexes the value in
   this file, whose name the tree keeps; FileName must stay in place until the object is written.
   On success 0, with WithMetaHeader, the detected and resolved syntaxes and PixelTransferSyntax
   describing the file. -1 when the file cannot be opened (nothing logged, Object unchanged) or is
   not readable as DICOM (one error line in App's log naming the element and offset; the tree read
   so far stays in Object->O for the caller to close); a file without a single element (empty, or
   a preamble and "DICM" alone) is not readable as DICOM. Warnings about the meta header never stop
   the read. */
ZARNEL_API int16_t DO_importObjectFromFile(S_AppData *App, const char *FileName, DicomIOObject *Object);

/* DO_importObjectFromFile that hands the cause of a failure to the caller instead of logging it,
   so that a program can say it after its own message: on -1, why (whysize bytes; may be null)
   receives the system's reason when the file cannot be opened or read ("No such file or
   directory"), or the error that stopped the read, as DO_importObjectFromFile would have logged it
   ("The file holds no DICOM element." for an empty file). Warnings are logged as there. */
ZARNEL_API int16_t DO_importObjectFromFileWhy(S_AppData *App, const char *FileName, DicomIOObject *Object,
                                              char *why, size_t whysize);

ZARNEL_END_C

#endif
