/* The in-memory DICOM object: element tree, value buffers and the Pixel Data descriptor. */
#ifndef ZARNEL_DICOMOBJ_H
#define ZARNEL_DICOMOBJ_H

#include <stdint.h>
#include "zexport.h"
#include "dicomdef.h"
#include "appdata.h"
#include "codec.h"

ZARNEL_BEGIN_C

typedef struct ABTable ABTable;

/* Value types. A tag travels as two T_VR_US (group, element); combined it is the unsigned
   32-bit number group * 65536 + element, and tags are always compared in that form. */
typedef uint16_t T_VR_US;
typedef int16_t T_VR_SS;
typedef uint32_t T_VR_UL;
typedef int32_t T_VR_SL;
typedef float T_VR_FL;
typedef double T_VR_FD;

/* Undefined value length (sequences and items in the tree). */
#define DO_UNDEFINED_LENGTH 0xFFFFFFFFu

/* One data element. Callers fill one and hand it over to be copied, or receive one whose value
   is their own copy (release it with D_Free). */
typedef struct DicomElement {
    uint8_t *PValueField;   /* value bytes in host byte order; null when empty, a sequence or an item */
    T_VR_US Tag1;           /* group */
    T_VR_US Tag2;           /* element */
    T_VR_UL ValueLength;    /* bytes of the value; 0xFFFFFFFF undefined */
    EVR XVRType;            /* VR, as a rule the dictionary's */
    uint16_t flags;         /* bit 0: bound to a row of the object's definition tables */
} DicomElement;

/* One node of the tree; it owns the value buffer of elem. Nodes are made and released by the DO_
   and DE_ operations, from blocks that their object owns: never free() a node of an object. */
typedef struct DicomObjectElement {
    DicomElement elem;
    struct DicomObjectElement *next;    /* siblings */
    struct DicomObjectElement *prev;
    struct DicomObjectElement *first;   /* children */
    struct DicomObjectElement *last;
    struct DicomObjectElement *parent;
} DicomObjectElement;
typedef DicomObjectElement DOE;

/* One data set. The children of root are the top-level elements; the parent of a top-level
   element is root. Sequences and items have undefined length and no value; a sequence holds its
   items and then (FFFE,E0DD), an item its elements and then (FFFE,E00D). */
typedef struct DicomObject {
    uint8_t preamble[128];            /* the file preamble as read; zero for a new object */
    DicomObjectElement *root;         /* dummy node with an all-zero element */
    DicomObjectElement *current;      /* insertion cursor of DO_addElement; never null after DO_openObject */
    DicomObjectElement *DE_current;   /* cursor of the DE_ operations; null: the top level */
    ABTable *AB;                      /* definition tables bound to the object, or null */
    char **FileNames;                 /* owned copies of the datafilename texts of the descriptors
                                         added to this object (see S_PixelData) */
    uint16_t DIM_OF_FileNames;        /* number of entries in FileNames */
    int *FileDescriptors;             /* for each FileNames entry, the open descriptor of that file as
                                         the reader parsed it, or -1; the pixels are read through it,
                                         so a file replaced after the read cannot mix in other bytes.
                                         Closed by DO_closeObject. */
} DicomObject;

/* NM frame index vectors. Each array is indexed from 1 to number (entry 0 holds no value) and is
   null when the vector is absent. */
typedef struct S_vectors {
    uint16_t number;      /* values per vector, normally the Number of Frames */
    uint16_t *ewindow;    /* Energy Window Vector (0054,0010) */
    uint16_t *detector;   /* Detector Vector (0054,0020) */
    uint16_t *phase;      /* Phase Vector (0054,0030) */
    uint16_t *rotation;   /* Rotation Vector (0054,0050) */
    uint16_t *rr;         /* R-R Interval Vector (0054,0060) */
    uint16_t *tslot;      /* Time Slot Vector (0054,0070) */
    uint16_t *slice;      /* Slice Vector (0054,0080) */
    uint16_t *aview;      /* Angular View Vector (0054,0090) */
    uint16_t *tslice;     /* Time Slice Vector (0054,0100) */
} S_vectors;

/* Image geometry of a Pixel Data value; every codec receives it. */
typedef struct S_ImageDescriptor {
    uint16_t SamplesPerPixel;
    char PhotometricInterpretation[17];   /* at most 16 characters, terminated */
    uint16_t PlanarConfiguration;
    uint16_t Rows;
    uint16_t Columns;
    uint16_t BitsAllocated;
    uint16_t BitsStored;
    uint16_t HighBit;
    uint16_t PixelRepresentation;
    union {
        uint16_t us;      /* PixelRepresentation 0 */
        int16_t ss;       /* PixelRepresentation not 0 */
    } PixelPaddingValue;
    uint32_t NumberOfFrames;              /* the whole Number of Frames (0028,0008), 1 to 2^31-1; this
                                             field was 16-bit with two pad bytes after it, so its offset
                                             and the record's layout are unchanged */
    uint32_t decodedframesize;            /* bytes of one decoded frame, its bits rounded up */
} S_ImageDescriptor;

/* One index row of a Pixel Data value: one per frame (native) or per fragment (encapsulated). */
typedef struct S_EBOT {
    uint16_t FrameNumber;      /* from 1 */
    uint16_t FragmentNumber;   /* from 0 within its frame */
    uint32_t Offset;           /* position in datafilename of the row's first byte */
    uint32_t Size;             /* bytes of the row */
} S_EBOT;

/* Pixel Data descriptor: the value of (7FE0,0010) in the tree. A plain byte record: every copy is
   a byte copy. It grows one row at a time (allocsize += sizeof(S_EBOT), reallocated to allocsize),
   so allocsize is sizeof(S_PixelData) plus one row per row in use and one spare row remains.
   datafilename: when a descriptor is added to an object (DO_addElement, DE_add), the object keeps
   its own copy of the name, the descriptor in the tree and every copy taken from it point to that
   copy, and DO_closeObject frees it. The adder keeps and releases its own text. */
typedef struct S_PixelData {
    uint32_t allocsize;                /* bytes of the record with its rows; the element's value length */
    S_ImageDescriptor Image;
    uint16_t TotalNumberOfFragments;   /* rows in use in EBOT */
    uint16_t ValueUnit;                /* bytes of the words in which the value's byte order is kept
                                          (PS3.5 7.3): 1 OB, 2 OW, 4 OL/OF, 8 OD/OV, as the file gave
                                          the VR; 0 not known (taken as the sample size). Lies in what
                                          was padding: the fields after it keep their offsets. */
    char *datafilename;                /* file holding the pixel bytes */
    uint32_t dataoffset;               /* position of the value's first byte in that file */
    uint32_t datalength;               /* length of the value; 0xFFFFFFFF undefined (encapsulated) */
    E_TransferSyntax TransferSyntax;   /* data set encoding in which the value was read */
    CodecID PixelTransferSyntax;       /* identifier by which the decoder is chosen */
    S_EBOT EBOT[1];
} S_PixelData;

/* ---- Value buffers and small helpers ---- */

/* Gives Element a fresh zero-filled buffer for its ValueLength, an odd length first raised by one.
   No buffer (PValueField null) for length 0 or 0xFFFFFFFF, XVRType EVR_SQ or an item (FFFE,E000).
   Out of memory: PValueField null and ValueLength 0. The previous PValueField is not freed. */
ZARNEL_API void D_Alloc(DicomElement *Element);

/* Frees the value of Element, when it has one, and sets PValueField to null. */
ZARNEL_API void D_Free(DicomElement *Element);

/* Appends one blank to a text of odd length; returns str (null stays null). str must have room. */
ZARNEL_API char *padwithspace(char *str);

/* Stores the dictionary VR of (Tag1,Tag2) into *XVRType (getVR). */
ZARNEL_API void DOU_defXVRTypeByTags(S_AppData *App, T_VR_US Tag1, T_VR_US Tag2, EVR *XVRType);

/* 1 when the node is a sequence: its own XVRType is EVR_SQ (the reader sets it for sequences that
   the dictionary does not know) or the dictionary VR of its tag is EVR_SQ; else 0 (also for null). */
ZARNEL_API int16_t DOU_isSequence(S_AppData *App, const DicomObjectElement *ObjectElement);

/* 1 on a big-endian host, 0 otherwise. */
ZARNEL_API int bigendian(void);

/* Reverses the byte order of Element's value in place: units of 2 bytes for AT, OW, SS, US, of 4
   for FL, SL, UL, of 8 for FD; a trailing part shorter than a unit is left alone, as are other VRs
   and empty values. */
ZARNEL_API void change_TransferSyntax(EVR VR, DicomElement *Element);

/* ---- Object lifecycle ---- */

/* Makes a new empty object in Object->O (closing one that is open): zero preamble, a root node,
   current at the root, no DE_current, no AB. 0; -1 for a null Object or out of memory (O null). */
ZARNEL_API int16_t DO_openObject(DicomIOObject *Object);

/* Releases the object of Object (its bound definition tables, every node with its value, the
   kept file names, the root, the object) and sets Object->O to null. 0 (also when none is open). */
ZARNEL_API int16_t DO_closeObject(DicomIOObject *Object);

/* The descriptor kept open for the descriptor file name (as FileNames holds it) of O, or -1 when
   the object holds none for that name (it was not read by DO_importObjectFromFile: the file is
   then opened by its name). The descriptor stays the object's: read it with pread, never close it. */
ZARNEL_API int DO_sourceFileDescriptor(const DicomObject *O, const char *name);

/* ---- Element operations ---- */

/* Adds a copy of Element at the insertion cursor O->current (null counts as the root): a child of
   the cursor with the same tag gets the new element in its place (keeping its children), except
   for items, which are always appended; otherwise the copy becomes the cursor's last child.
   Then the cursor moves onto a new item or a sequence (DOU_isSequence), and after (FFFE,E00D) or
   (FFFE,E0DD) to the parent of the node the delimitation closes. The value is copied into a buffer
   of even length. -1, tree unchanged, when memory runs out or Element carries a value pointer that
   no buffer can hold (length 0 or 0xFFFFFFFF, a sequence, an item). An element without value
   pointer is stored with length 0 unless it is a sequence or an item. */
ZARNEL_API int16_t DO_addElement(S_AppData *App, DicomObject *O, DicomElement *Element);

/* Searches the top level for the first element with Element's tag. Found: Element becomes a copy
   (all fields) with its own copy of the value (release with D_Free); 0, or -1 when that buffer
   cannot be had (PValueField null, ValueLength 0). Not found: ValueLength 0, PValueField null, -1. */
ZARNEL_API int16_t DO_searchForElement(DicomObject *O, DicomElement *Element);

/* Removes the first top-level element with Element's tag with its whole subtree. A cursor that
   pointed into it is reset (current to the root, DE_current to null). 0, found or not. */
ZARNEL_API int16_t DO_deleteElement(S_AppData *App, DicomObject *O, DicomElement *Element);

/* Add (FFFE,E000) of the given length (producers pass 0xFFFFFFFF), (FFFE,E00D) or (FFFE,E0DD) of
   length 0 through DO_addElement, with the dictionary VR. */
ZARNEL_API void add_Item(S_AppData *App, DicomObject *O, T_VR_UL length);
ZARNEL_API void add_Item_Delimitation_Item(S_AppData *App, DicomObject *O);
ZARNEL_API void add_Sequence_Delimitation_Item(S_AppData *App, DicomObject *O);

/* Sorts the children of ObjectElement, and of every node below it, by ascending tag (stable). Of
   two elements with the same tag in one list (items excepted) the later survives; the earlier is
   released with its subtree, and a cursor of O that pointed into it is reset as by
   DO_deleteElement. O may be null for a tree that belongs to no object. */
ZARNEL_API void SortCodes(DicomObject *O, DicomObjectElement *ObjectElement);

/* ---- Rendering and vectors ---- */

/* Appends a text rendering of the node's value (chosen by the dictionary VR of its tag) to the text
   in buffer. The text always stays terminated within bufferlen bytes; numbers and tags are
   appended whole or not at all. */
ZARNEL_API void print_element_value(S_AppData *App, DicomObjectElement *ObjectElement, char *buffer,
                                    int32_t bufferlen);

/* 1 when the top-level Frame Increment Pointer (0028,0009) lists (Tag1,Tag2), else 0. */
ZARNEL_API int16_t is_in_0028_0009(S_AppData *App, DicomObject *O, T_VR_US Tag1, T_VR_US Tag2);

/* Adds every vector present in V (entries 1 to number) with DO_addElement; nothing when number is 0. */
ZARNEL_API void put_Vectors(S_AppData *App, DicomObject *O, S_vectors *V);

/* Clears V, then fills it from the top-level Number of Frames and frame index vectors: each vector
   present gets a malloc'd array of number + 1 entries (entry 0 is 0) holding the element's values,
   at most as many as the element holds (the rest 0). The caller frees the arrays with free(). */
ZARNEL_API void get_Vectors(S_AppData *App, DicomObject *O, S_vectors *V);

/* ---- Pixel Data descriptor ---- */

/* Fills pds->Image from the top-level group 0028 elements of O (absent ones give 1, padding 0,
   photometric interpretation ""). NumberOfFrames is the whole Number of Frames value; 0, a value
   that is no number or above 2^31-1, and an absent element give 1 (whether the Pixel Data value
   holds that one frame is checked by DO_checkPixelValue). decodedframesize is Rows x Columns x
   BitsAllocated x SamplesPerPixel bits rounded up to whole bytes. 0; -1 when that size does not
   fit 32 bits (decodedframesize is then 0; the other fields are filled). */
ZARNEL_API int16_t fill_pds(S_AppData *App, DicomObject *O, S_PixelData *pds);

/* Whether the frames of pds can be handled one by one: 0 when they can; otherwise why not, in
   why (why_size bytes, always terminated; may be null), and
   -1 the geometry cannot describe a frame: Bits Allocated other than 1, 8, 16, 32 or 64, no Rows,
      Columns or Samples per Pixel, or a frame of 4 GiB or more;
   -2 a native value (any TransferSyntax but TS_Encapsulated) that is not exactly the
      NumberOfFrames frames of the geometry (1-bit frames packed without gaps, PS3.5 8.1.1), the
      even-length pad byte aside; the text names both sizes.
   An encapsulated value is checked for its geometry only. Nothing is read or logged. */
ZARNEL_API int16_t DO_checkPixelValue(const S_PixelData *pds, char *why, int32_t why_size);

/* Samples in one row of a native frame: Columns x SamplesPerPixel, but Columns x 2 for the
   horizontally subsampled YBR_FULL_422 and YBR_PARTIAL_422 of 3 samples, which store two Y, one
   CB and one CR for every two pixels (PS3.3 C.7.6.3.1.2). 0 for a null image. */
ZARNEL_API uint64_t DO_rowSamples(const S_ImageDescriptor *image);

/* Bits of one frame of the geometry: Rows x DO_rowSamples x BitsAllocated. */
ZARNEL_API uint64_t DO_frameBits(const S_ImageDescriptor *image);

ZARNEL_END_C

#endif
