/* Definition tree of one object: SOP class, information object, modules and attributes, loaded from the definition files. */
#ifndef ZARNEL_DEFTAB_H
#define ZARNEL_DEFTAB_H

#include <stdint.h>
#include "zexport.h"
#include "dicomdef.h"
#include "dicomobj.h"

ZARNEL_BEGIN_C

typedef struct DStringBuffer DStringBuffer;
typedef struct ABTable ABTable;
typedef struct ABTableRow ABTableRow;
typedef struct CTableRow CTableRow;

/* Longest information-object table id, SOP Class UID and Type that the definition files may hold;
   longer ones are refused as format errors. */
#define ABC_TABLEID_CHARS 16
#define ABC_UID_CHARS 64
#define ABC_TYPE_CHARS 2

/* Tag of the item rows of a sequence row. */
#define ABC_ITEM_TAG 0xFFFEE000u

/* Bit 0 of CTableRowElem.flags: the row was made by the binding for an element that no definition
   lists. Bit 0 of DicomElement.flags: the element is bound to some row. */
#define ABC_FLAG_BOUND 0x0001u

/* Bit 1 of CTableRowElem.flags on a sequence row: the row is the first bound to its sequence
   element and gives the unlisted elements of the sequence's items rows of their own. */
#define ABC_FLAG_OWNS_ITEMS 0x0002u
/* One module of the information object. The texts live in the table's pool. */
typedef struct ABTableRowElem {
    const char *CTableID;      /* module table id ("C.7.6.1", ...) or "P.R.I.V.A.T.E" */
    const char *CTableName;    /* module name, "" when none was given */
    char Usage[2];             /* usage letter (M, C, U, ...) and a terminator */
    const char *Explanation;   /* condition or remark */
} ABTableRowElem;

/* One attribute of a module or of a sequence item, or the item row of a sequence
   (AttrTag 0xFFFEE000). Texts read from the definition files live in the table's pool; the names
   of item rows and of rows made by binding are the dictionary's (which must outlive the table). */
typedef struct CTableRowElem {
    uint32_t AttrTag;          /* group * 65536 + element */
    const char *AttrName;
    char Type[3];              /* "1", "1C", "2", "2C", "3", ... and a terminator */
    const char *Description;
    uint16_t flags;            /* bit 0: made by the binding for an unlisted element */
} CTableRowElem;

/* A row of the module lists. A sequence row holds its item rows, an item row the item's attribute
   rows. value is the bound element (owned by the object) or null. */
typedef struct CTableRow {
    CTableRowElem elem;
    DicomObjectElement *value;
    struct CTableRow *next;
    struct CTableRow *prev;
    struct CTableRow *first;   /* children */
    struct CTableRow *last;
    int16_t Cparent;           /* 0: parent is an ABTableRow, 1: parent is a CTableRow */
    void *parent;
} CTableRow;

/* One module row of the information object with its attribute rows. */
typedef struct ABTableRow {
    ABTableRowElem elem;
    struct ABTableRow *next;
    struct ABTableRow *prev;
    CTableRow *first;          /* attribute rows */
    CTableRow *last;
    struct ABTable *parent;
} ABTableRow;

/* The information object of one object. It owns its rows (recursively) and the pool DSB. */
typedef struct ABTable {
    const char *TableID;       /* information-object table id */
    const char *TableName;
    ABTableRow *first;         /* module rows in order */
    ABTableRow *last;
    DStringBuffer *DSB;        /* pool (1024-byte chunks) of every text read for this table */
} ABTable;

/* ---- Building and releasing ---- */

/* Builds the definition tree O->AB for the object's SOP Class UID (0008,0016) and binds it:
   "uid_tab.def" (+ "uid2_tab.def") gives the table id, "ab_tab.def" (+ "ab2_tab.def") the module
   rows (a last row "P.R.I.V.A.T.E" when "ab2_tab.def" was found and loaded), "c_tab.def"
   (+ "c2_tab.def", Type 3 rows only) the attribute rows; the secondary files are skipped when
   only_primary is set. Files are found with App->getdeffile. A table the object already holds is
   released first. The UID is compared without its trailing NUL or blank padding. Logs level 1 "SOP Class UID (0008,0016) not defined." for a missing or empty UID, one
   level-1 line for a format error, one level-1 line naming a primary file that is not found and
   where it was looked for, and level-3 "Loading ..." lines for the module files.
   -1, and the object left without a table, when a step fails: no UID, a primary file missing, an
   unknown SOP class (also a UID longer than 64 characters) or table id (silently), a format error,
   out of memory. Otherwise the result of BindABCDef (0, or -1 with the table kept). */
ZARNEL_API int16_t InitUABCDef(S_AppData *App, DicomObject *O, int16_t only_primary);

/* Releases O->AB with every row and its pool and sets it to null; nothing for null or no table. */
ZARNEL_API void DoneABCDef(DicomObject *O);

/* Internal steps, exported for the tests. */

/* Writes into tableid (ABC_TABLEID_CHARS + 1 bytes) the table id of the first record of
   "uid_tab.def" (then, unless only_primary, of "uid2_tab.def") whose UID equals classuid; "" when
   none. 0 when found; -1 when not found, a primary file is missing or a format error was logged
   (tableid is then ""). */
ZARNEL_API int16_t InitUIDDef(S_AppData *App, const char *classuid, int16_t only_primary, char *tableid);

/* Makes a new O->AB (replacing one present) from the records of "ab_tab.def" (and "ab2_tab.def")
   for tableid. 0; -1 (no table left) for a missing primary file, no matching record in it, a
   format error or out of memory. */
ZARNEL_API int16_t InitABDef(S_AppData *App, DicomObject *O, int16_t only_primary, const char *tableid);

/* Fills the module rows of O->AB from "c_tab.def" (and "c2_tab.def"). 0; -1 without a table;
   -1 and the table released when the primary file is missing or unreadable, on a format error or
   out of memory. */
ZARNEL_API int16_t InitCDef(S_AppData *App, DicomObject *O, int16_t only_primary);

/* Resolves the sequence path path ("_n" or "_n_m...", n counting the rows of dictionary VR SQ from
   1) below module row ABRow to its item row, creating item rows that are missing. Logs one level-1
   line and gives null for an empty list, a bad separator or index, an index of 0 or less, or fewer
   SQ rows than the index; moduleid is the whole module id for the messages. */
ZARNEL_API CTableRow *findSQ(S_AppData *App, ABTableRow *ABRow, const char *path, const char *moduleid);

ZARNEL_END_C

#endif
