/* DICOM file writer: the element tree of an I/O object into a PS3.10 file, with the file meta header rules. */
#ifndef ZARNEL_DICOMWR_H
#define ZARNEL_DICOMWR_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"

ZARNEL_BEGIN_C

typedef struct DicomObject DicomObject;

/* Implementation Class UID (0002,0012) of every file this library writes (PS3.7 D.3.3.2). */
#define ZARNEL_IMPLEMENTATION_CLASS_UID "2.25.330337484380506112199768532112750053488"

/* Writes the object of Object to the file FileName.
   TS_Default in MetaHeaderTransferSyntax / ObjectTransferSyntax becomes the syntax the reader
   detected, else explicit VR little endian / implicit VR little endian. A native data set syntax
   sets PixelTransferSyntax to its UID; TS_Encapsulated keeps the caller's PixelTransferSyntax (the
   coder's) and forces a meta header in explicit VR little endian. The tree is sorted and checked
   (DO_checkObject), group 0002 is made by the meta header policy, group lengths are recomputed
   (DO_calcElementsLength); then the file is written: 128 zero bytes, "DICM" and group 0002 in the
   meta header syntax (with a meta header), every other element in the data set syntax, Pixel Data
   through the codecs (write_pixeldata) when CopyPixelData is set.
   Output goes to a new temporary file "_zarnel_XXXXXX.tmp" in the destination's directory, which
   takes the destination's name only when everything was written, flushed and closed; on any
   failure it is removed, the destination stays as it was, "DICOM object %s not fully saved" is
   logged and the result is -1. 0 when saved, and 0 without writing for a null Object or one
   without an object. The tree is left sorted, checked, with its meta elements and group lengths;
   its values are unchanged. */
ZARNEL_API int16_t DO_copyObjectToFile(S_AppData *App, DicomIOObject *Object, const char *FileName);

/* Sorts the tree of O (SortCodes) and completes it: every non-empty sequence and item gets
   undefined length and its delimitation item as last child, an empty one length 0 and no child.
   Clears DE_current. 0; -1 when a delimitation item cannot be allocated; 0 for a null O. */
ZARNEL_API int16_t DO_checkObject(S_AppData *App, DicomObject *O);

/* Runs the meta header rules (with a meta header), sorts, and stores into every group length
   element (gggg,0000), at the top level and inside items, the length its group has in the
   syntaxes Object's fields choose. 0 (also for a null object). */
ZARNEL_API int16_t DO_calcElementsLength(S_AppData *App, DicomIOObject *Object);

/* Runs the file meta header rules below in this order under Object's MetaHeaderElementGeneration
   (EG_Always: each creates its element; EG_Missing: only when group 0002 of the top level lacks
   it; EG_Never: none). Elements are added at the top level, whatever the insertion cursor; the
   cursor is restored afterwards. 0. */
ZARNEL_API int16_t DO_generateMetaHeader(S_AppData *App, DicomIOObject *Object);

/* The rules: each creates its element (see DO_generateMetaHeader) and returns 0.
   (0002,0000) the number 0; (0002,0001) the bytes 00 01; (0002,0002) and (0002,0003) copies of
   the top-level (0008,0016) and (0008,0018) when present and not empty; (0002,0010)
   "1.2.840.10008.1.2" (the writer writes the UID of the chosen syntax in its place); (0002,0012)
   ZARNEL_IMPLEMENTATION_CLASS_UID; (0002,0013) title, blank and version of App; (0002,0016)
   App's title; (0002,0100) and (0002,0102) have no value to give and create nothing. */
ZARNEL_API int16_t f_File_Meta_Information_Group_Length_0002_0000(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_File_Meta_Information_Version_0002_0001(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Media_Storage_SOP_Class_UID_0002_0002(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Media_Storage_SOP_Instance_UID_0002_0003(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Transfer_Syntax_UID_0002_0010(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Implementation_Class_UID_0002_0012(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Implementation_Version_Name_0002_0013(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Source_Application_Entity_Title_0002_0016(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Private_Information_Creator_UID_0002_0100(S_AppData *App, DicomIOObject *Object);
ZARNEL_API int16_t f_Private_Information_0002_0102(S_AppData *App, DicomIOObject *Object);

ZARNEL_END_C

#endif
