/* The application record of a program and the I/O object through which one DICOM object is read and written. */
#ifndef ZARNEL_APPDATA_H
#define ZARNEL_APPDATA_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "getfn.h"
#include "codec.h"

ZARNEL_BEGIN_C

typedef struct DStringBuffer DStringBuffer;
typedef struct log_session log_session;
typedef struct DicomObject DicomObject;
typedef struct S_TagVR S_TagVR;
typedef struct S_TagIndex S_TagIndex;
typedef struct S_PixelData S_PixelData;
typedef struct DicomIOObject DicomIOObject;

/* Writes the whole Pixel Data element of an object being saved, from the descriptor pds, at the
   current position of Object->fileout; 0, -1 (not coded) or -2 (a write error), with the reason in
   why (whysize bytes, may be null) (see write_pixeldata_why). */
typedef int16_t (*pixeldatawriter_func)(void *app_private, DicomIOObject *Object, S_PixelData *pds, char *why,
                                        size_t whysize);

/* One per program, passed as the first argument of nearly every library call. Codec operations
   receive it as the untyped pointer app_private. */
typedef struct S_AppData {
    char *title;                   /* program name (owned copy, may be null) */
    char *version;                 /* version text (owned copy, may be null) */
    DStringBuffer *TagDSB;         /* pool of every text of the two tag tables */
    S_TagVR *TagVR;                /* primary dictionary rows ("tag_tab.def") */
    S_TagVR *TagVR2;               /* secondary dictionary rows ("tag2_tab.def") */
    int16_t DIM_OF_TagVR;          /* rows in use in TagVR */
    int16_t DIM_OF_TagVR2;         /* rows in use in TagVR2 */
    int16_t Alloc_DIM_OF_TagVR;    /* rows allocated for TagVR */
    int16_t Alloc_DIM_OF_TagVR2;   /* rows allocated for TagVR2 */
    getdeffile_func getdeffile;    /* finder of definition files */
    log_session *log;              /* the program's log, null until started */
    uint16_t DIM_OF_TempNames;     /* number of slots in TempNames */
    char **TempNames;              /* owned names of files deleted by done_AppData; null slot = free */
    S_CodecLibRegistry codeclibreg;
    S_CodecRegistry codecreg;
    /* The writer's way to the codec layer: plugged in by the built-in codec libraries when they
       register (native, PNG, Interfile), so that the object core needs no codec of its own.
       Null until then: an object whose Pixel Data is to be copied cannot be written. */
    pixeldatawriter_func writepixeldata;
    /* The dictionary's sorted index over both tables, built by InitTagDef (its own; may be null).
       Last, like every field added to the record: run-time codec libraries receive it. */
    S_TagIndex *TagIndex;
} S_AppData;

/* Encoding of a file meta header or a data set. */
typedef enum {
    TS_Default = -1,                /* not chosen: reading detects, writing takes the detected or the default */
    TS_ImplicitVRLittleEndian = 0,  /* "1.2.840.10008.1.2" */
    TS_ExplicitVRLittleEndian = 1,  /* "1.2.840.10008.1.2.1" */
    TS_ExplicitVRBigEndian = 2,     /* "1.2.840.10008.1.2.2" */
    TS_Encapsulated = 3,            /* explicit VR little endian, encapsulated pixel data */
    TS_na = 4
} E_TransferSyntax;

/* Policy for the file meta header elements when an object is written. */
typedef enum {
    EG_Always = 0,    /* every rule creates its element, replacing one present */
    EG_Missing = 1,   /* a rule creates its element only when the object lacks it */
    EG_Never = 2      /* nothing is created; group 0002 is written as it stands */
} E_ElementGeneration;

/* One DICOM object being read or written; owned by the caller, O by the object core. */
typedef struct DicomIOObject {
    DicomObject *O;
    E_TransferSyntax DetectedMetaHeaderTransferSyntax;  /* set by the reader; TS_Default without "DICM" */
    E_TransferSyntax DetectedObjectTransferSyntax;      /* set by the reader */
    E_TransferSyntax MetaHeaderTransferSyntax;          /* hint for reading, choice for writing */
    E_TransferSyntax ObjectTransferSyntax;              /* hint for reading, choice for writing */
    CodecID PixelTransferSyntax;                        /* UID by which the coder or decoder is chosen */
    E_ElementGeneration MetaHeaderElementGeneration;
    int16_t WithMetaHeader;   /* 1: preamble, "DICM" and group 0002 present / written */
    int16_t CopyPixelData;    /* 1: Pixel Data written through the codecs; 0: written empty */
    int16_t BatchMode;
    int16_t isMetaHeader;     /* working state: the current element belongs to the meta header */
    E_TransferSyntax TransferSyntax;     /* working state: encoding of the current element */
    E_TransferSyntax newTransferSyntax;  /* working state of reading: announced by (0002,0010) */
    FILE *fileout;            /* working state of writing: the open temporary file */
} DicomIOObject;

/* Fills App: heap copies of title and version (null stays null), empty dictionary, the default
   finder getDICOMdeffilefromenvpath, no log, empty temporary-name list and codec registries, no
   Pixel Data writer.
   When version_string is given (a buffer of at least 65 bytes, a CodecID), it receives title, one
   blank and version (the blank only when both are present), at most 64 characters, terminated.
   0; -1 when a copy cannot be allocated (App then holds no allocation). */
ZARNEL_API int16_t init_AppData(S_AppData *App, const char *title, const char *version, char *version_string);

/* Releases what App holds, in this order: ends the log when App owns it, frees title and version,
   deletes every registered temporary file and frees the list, unregisters every codec library
   (running its done) and frees both registries. The dictionary is left to DoneTagDef. A second
   call does nothing; null does nothing. */
ZARNEL_API void done_AppData(S_AppData *App);

/* Registers a copy of tempname (first free slot, else a slot appended) so that done_AppData
   deletes the file. Returns tempname; null when tempname is null or memory runs out. */
ZARNEL_API const char *InsertTempName(S_AppData *App, const char *tempname);

/* Deletes the file of every slot named tempname (exact), then frees the whole list: files
   registered under other names are no longer deleted by done_AppData. 0. */
ZARNEL_API int16_t RemoveTempName(S_AppData *App, const char *tempname);

/* Debugging hook: does nothing. */
ZARNEL_API void DEBUGMSG(const char *str);

/* Defaults of an I/O object: O null, detected syntaxes TS_Default, meta header explicit VR little
   endian, data set implicit VR little endian, pixel syntax "1.2.840.10008.1.2", EG_Always,
   WithMetaHeader, CopyPixelData and BatchMode 1. The working fields are left as they are. */
ZARNEL_API void init_IOObject(DicomIOObject *Object);

ZARNEL_END_C

#endif
