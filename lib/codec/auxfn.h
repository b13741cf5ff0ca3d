/* Codec utilities: statistics line, raw and PGM frame files, single frames, Pixel Data queries,
   file masks, numbered temporary names and small string lists. */
#ifndef ZARNEL_AUXFN_H
#define ZARNEL_AUXFN_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "appdata.h"
#include "codeckernel.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

/* ---- Statistics of one copied file ---- */

/* The texts other than buffer stay the caller's: the record never frees them. */
typedef struct STATISTICS {
    char *inFile;
    char *outFile;
    char *inTS;            /* description of the input coding */
    char *outTS;           /* description of the output coding */
    int32_t inSize;        /* file sizes in bytes */
    int32_t outSize;
    int32_t inImgSize;     /* pixel data sizes, -1 when not measured */
    int32_t outImgSize;
    float totalTime;       /* seconds */
    float compTime;
    int rows;
    int cols;
    int bpp;               /* bits per pixel */
    int frames;
    char *comp_options;    /* the coding options */
    char *buffer;          /* the report line of getStatisticsStr, owned by the record */
} STATISTICS;

/* Texts and buffer null, sizes and geometry -1, times -1.0. */
ZARNEL_API void initStatistics(STATISTICS *pStat);

/* Frees the report line that the record owns (buffer) and sets it to null; the other texts stay
   the caller's. Null does nothing. */
ZARNEL_API void freeStatistics(STATISTICS *pStat);

/* Makes the report line in a new buffer owned by the record (an earlier one is freed) and returns
   it: 15 tab-separated fields inFile, outFile, inTS, outTS, inSize, outSize, inImgSize, outImgSize,
   totalTime, compTime ("%5.2f"), rows, cols, bpp, frames, comp_options, then a newline; a null text
   among inTS, outTS and comp_options is printed empty. Returns the constant text "STAT error" when
   inFile or outFile is null or memory runs out. */
ZARNEL_API const char *getStatisticsStr(STATISTICS *pStat);

/* ---- Frame files ---- */

/* Writes pframe->datasize bytes from pframe->data (skip is not applied) to a new file fname.
   0; -2 when the file cannot be created or written (no file is left behind). */
ZARNEL_API int saveCodedFrameInFile(const S_Frame *pframe, const char *fname);

/* The whole file fname becomes pfrag's data (a new malloc'd buffer; the fragment's earlier data is
   freed): datasize = allocatedsize = file size, skip 0. 0; -1 the size cannot be had (or exceeds
   32 bits) or memory runs out (pfrag unchanged); -2 the file cannot be opened, -3 it cannot be read
   in full or is empty (both: the fragment's data freed, datasize and allocatedsize 0).
   kernel_private is not used. */
ZARNEL_API int loadCodedFragmentFromFile(void *kernel_private, const char *fname, S_CodedFragment *pfrag);

/* Writes the frame (Rows x Columns samples of ceil(BitsAllocated / 8) bytes, 1 when BitsAllocated is
   0, from data + skip) as a PGM file: "P5", "rows columns" (rows first), the maximum value 255 or
   65535, then the samples, two-byte samples least significant byte first. pbuf (pbufsize bytes) is
   a work buffer for one row, allocated here when null or too small. The frame is never changed
   (candestroyoriginal is accepted for the interface and not needed). 0; -1 no work buffer; -2 the
   file cannot be created; -4 a row cannot be written, the frame holds fewer bytes than that, or
   samples are wider than two bytes (nothing is written then). A failed file is removed. */
ZARNEL_API int saveFrameInPGM(const S_ImageDescriptor *pimage, const S_Frame *pframe, const char *pgmfname,
                              void *pbuf, int32_t pbufsize, int candestroyoriginal);

/* Reads a PGM file as saveFrameInPGM writes it into the frame's data (from its start; datasize is
   not changed). Lines after "P5" beginning with '#' are skipped. Samples are one byte for a maximum
   below 256, else two (least significant first). 0; -2 the file cannot be opened; -3 the first line
   does not begin with "P5"; -4 the numbers differ from Rows and Columns; -5 the maximum value is
   256 or more for BitsAllocated of 8 or less, or is not within 1 to 65535; -6 the frame's
   allocatedsize cannot hold the samples; -7 the file ends before all samples were read. */
ZARNEL_API int loadFrameFromPGMFile(const S_ImageDescriptor *pimage, S_Frame *pframe, const char *pgmfname);

/* Copies rows rows of cols x bytepp bytes from the raw stream infp into the PGM stream pgmfp, with
   the header of saveFrameInPGM; with bytepp 2 and swapbytes non-zero the two bytes of each sample
   are exchanged. buffer is the caller's, at least one row. 0; -1 a null stream or a bytepp other
   than 1 or 2 or a negative size; -2 no buffer; -4 a row cannot be read; -3 a row cannot be written. */
ZARNEL_API int savePGM(FILE *infp, FILE *pgmfp, int bytepp, int swapbytes, int rows, int cols, void *buffer);

/* The reverse of savePGM: checks the header as loadFrameFromPGMFile does and copies the rows.
   0; -1, -2 as savePGM; -3 no "P5" or a row cannot be written; -4 the numbers differ from rows and
   cols or a row cannot be read; -5 the maximum value is 256 or more with bytepp 1 (or not within 1
   to 65535). */
ZARNEL_API int loadPGM(FILE *pgmfp, FILE *outfp, int bytepp, int swapbytes, int rows, int cols, void *buffer);

/* ---- Objects and frames ---- */

/* Decodes frame frameno (from 1) of pds through the codec kernel (a coder for
   Object->PixelTransferSyntax must be registered as well) and stores in *pbuffer a new malloc'd
   copy of its decodedframesize bytes of pixels, host byte order; the caller frees it with free().
   app_private is the S_AppData. 0; -1 (nothing stored) when no decoder or coder is registered,
   frameno is out of range, the decoder fails or memory runs out. */
ZARNEL_API int16_t getFrame(void *app_private, DicomIOObject *Object, S_PixelData *pds, int frameno,
                            void **pbuffer);

/* A copy of the top-level Pixel Data descriptor (7FE0,0010) of O, malloc'd, freed by the caller
   with free(); its datafilename still points to the object's text. Null when there is none or the
   value is not a descriptor. */
ZARNEL_API S_PixelData *get_ppds(S_AppData *App, DicomObject *O);

/* The PixelTransferSyntax of the top-level Pixel Data descriptor of O, in the object's own
   descriptor (valid while the element exists); null when there is no Pixel Data. */
ZARNEL_API const char *GetPixelTransferSyntax(S_AppData *App, DicomObject *O);

/* Length of the Pixel Data value of the DICOM file (read with the default hints and a meta header
   expected): native, the sum of the frames' sizes; encapsulated, the length of the whole value with
   a full offset table. -1 when the file cannot be read, 0 when it has no Pixel Data or an
   encapsulated value without fragments; -1 also for a length beyond 31 bits. */
ZARNEL_API int32_t getDCMFileImageDataLength(S_AppData *pApp, const char *file);

/* Size of the file in bytes; -1 when it cannot be opened, -2 when its end cannot be reached or the
   size does not fit 31 bits. */
ZARNEL_API int32_t get_file_length(const char *fname);

/* ---- Names and lists ---- */

/* The next file mask. *mask receives a new malloc'd text (an earlier *mask is freed, so that a loop
   can pass the same pointer: *mask must be null or such a text; the caller frees the last one): maskpart1, then, with a list in
   *maskpart2list, "." unless the item begins with '.', and the item. The item runs up to the next
   listsepchar, which is overwritten by a terminator (the list pointer moves past it), or to the end
   (the list pointer moves there). Without a list (*maskpart2list null) the mask is maskpart1 and
   *maskpart2list becomes an empty text, so the next call gives 2.
   0 made; 1 mask, maskpart1 or maskpart2list null (or no memory); 2 the list is exhausted. */
ZARNEL_API int nextfilemask(char **mask, const char *maskpart1, char **maskpart2list, int listsepchar);

/* A block of nentries numbered temporary names ~~0000~~.tmp, ~~0001~~.tmp, ... (the number has at
   least four digits; every entry is as wide as the longest name needs). Null when nentries is
   negative or memory runs out. Free it with MTN_Free. */
ZARNEL_API char *MTN_Init(int nentries);

/* Entry noentry (from 0) of the block; null for a null block or an index out of range. */
ZARNEL_API char *MTN_GetEntryN(char *namebuffer, int noentry);

/* Frees a block of MTN_Init; null does nothing. */
ZARNEL_API void MTN_Free(char *namebuffer);

/* Pairs of library name and option text (either may be null). */
typedef struct DynLibList {
    int nLibs;
    char **libNames;
    char **libInitStrings;
} DynLibList;

ZARNEL_API void initDynLibList(DynLibList *pdlll);
/* Frees every text and both arrays; the count becomes 0. */
ZARNEL_API void freeDynLibList(DynLibList *pdlll);
/* Appends copies of both texts (null stays null). 0; -1 or -2 when an array cannot grow or a copy
   cannot be made (the list is then unchanged). */
ZARNEL_API int addDynLibToList(DynLibList *pdlll, const char *libname, const char *initstring);

typedef struct StringList {
    int nStrings;
    char **pStrings;
} StringList;

ZARNEL_API void initStringList(StringList *ps);
/* Frees every text and the array; the count becomes 0. */
ZARNEL_API void freeStringList(StringList *ps);
/* Appends a copy of string (null stays null). 0; -2 when the array cannot grow or the copy cannot be
   made (the list is then unchanged). */
ZARNEL_API int addStringToList(StringList *ps, const char *string);

/* Frees *p when it is set and sets it to null; null p does nothing. */
ZARNEL_API void D_Free_0(void **p);

ZARNEL_END_C

#endif
