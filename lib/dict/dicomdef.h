/* Value representations and the attribute dictionary: loading "tag_tab.def" / "tag2_tab.def" and lookups by tag. */
#ifndef ZARNEL_DICOMDEF_H
#define ZARNEL_DICOMDEF_H

#include <stdint.h>
#include "zexport.h"
#include "getfn.h"

ZARNEL_BEGIN_C

typedef struct S_AppData S_AppData;

/* Value representations; the numbers index VRTypes. */
typedef enum {
    EVR_UNKNOWN = -1,
    EVR_AE = 0,
    EVR_AS = 1,
    EVR_AT = 2,
    EVR_CS = 3,
    EVR_DA = 4,
    EVR_DS = 5,
    EVR_DT = 6,
    EVR_FL = 7,
    EVR_FD = 8,
    EVR_IS = 9,
    EVR_LO = 10,
    EVR_LT = 11,
    EVR_OB = 12,
    EVR_OW = 13,
    EVR_PN = 14,
    EVR_SH = 15,
    EVR_SL = 16,
    EVR_SQ = 17,
    EVR_SS = 18,
    EVR_ST = 19,
    EVR_TM = 20,
    EVR_UI = 21,
    EVR_UL = 22,
    EVR_US = 23,
    EVR_RE = 24,
    EVR_XS = 25,
    EVR_XU = 26,
    EVR_OX = 27,
    EVR_XX = 28,
    EVR_na = 29,
    /* Row 30 is "??". The VRs below came with later editions of PS3.5; all of them are written
       with two reserved bytes and a 4-byte length in explicit VR (PS3.5 7.1.2). */
    EVR_UN = 31,
    EVR_UT = 32,
    EVR_UC = 33,
    EVR_UR = 34,
    EVR_OF = 35,
    EVR_OD = 36,
    EVR_OL = 37,
    EVR_OV = 38,
    EVR_SV = 39,
    EVR_UV = 40
} EVR;

/* Kind of the length limit VL of a value representation. */
typedef enum {
    ELi_byteString = 0,
    ELi_fixed = 1,
    ELi_maximum = 2,
    ELi_NULL = 3,
    ELi_variable = 4,
    ELi_wordString = 5
} ELi;

/* One row of VRTypes: two-letter name, fixed or maximum value length in bytes, kind of the limit. */
typedef struct S_VRTYPES {
    char name[3];
    uint32_t VL;
    ELi Li;
} S_VRTYPES;

/* Rows of VRTypes: one per EVR from EVR_AE to EVR_na, row 30 "??" that no enumerator names (the
   name given for EVR_UNKNOWN), then one per EVR from EVR_UN to EVR_UV. */
#define DIM_OF_VRTypes 41
#define VRTypes_UNKNOWN_ROW 30
ZARNEL_API extern const S_VRTYPES VRTypes[DIM_OF_VRTypes];

/* One dictionary row. The texts live in the application record's pool TagDSB and are never null. */
typedef struct S_TagVR {
    uint32_t tag;        /* group * 65536 + element */
    char *name;          /* attribute name */
    EVR VR;              /* EVR_UNKNOWN for a VR text that VRTypes does not hold */
    int16_t VM;          /* value-multiplicity code */
    char *cs_type;       /* code-string type */
    char *permitted;     /* permitted values */
} S_TagVR;

/* Most rows a table of the dictionary holds. */
#define MAX_DIM_OF_TagVR 32760

/* Names given for tags that the dictionary lacks: group lengths and private creators. */
ZARNEL_API extern const char _AttrName_GroupLength[];
ZARNEL_API extern const char _AttrName_PrivateDataCreator[];

/* The index of the first VRTypes row whose name equals VRtext exactly (case matters), over all
   rows ("??" gives 30); EVR_UNKNOWN for none or for null. */
ZARNEL_API EVR changeVRnameToVR(const char *VRtext);

/* The VRTypes name of VR (static text); null for EVR_UNKNOWN or a number outside the table. */
ZARNEL_API const char *changeVRToVRname(EVR VR);

/* Loads the dictionary into App: "tag_tab.def" (required) into TagVR and, unless only_primary is
   set, "tag2_tab.def" (optional) into TagVR2, both found with App->getdeffile. Rows are appended
   to what the tables already hold. Logs "Loading primary|secondary DICOM Attribute Tag definition
   file <path>" at level 3 for each file, one level-1 line for a format error, and one level-1
   line when "tag_tab.def" is not found, naming it and where it was looked for.
   0 on success; -1 when the primary file is missing or unreadable, on a format error in either
   file (the rows read before it stay loaded) and when out of memory. */
ZARNEL_API int16_t InitTagDef(S_AppData *App, int16_t only_primary);

/* Frees both tables and the pool, sets the pointers to null and the counts to 0; harmless twice. */
ZARNEL_API void DoneTagDef(S_AppData *App);

/* Lookups by tag (group * 65536 + element). Groups 0x5000-0x501E and 0x6000-0x601E (even) are
   looked up as 0x5000 / 0x6000, elements (0020,3100)-(0020,31FF) as (0020,3100). The primary table
   answers before the secondary, the first matching row wins. A tag found in neither gets the
   answer for group lengths (element 0000), private creators (odd group, element 0010-00FF) or
   unknown tags. Every output pointer may be null. Texts handed out belong to the dictionary or to
   static storage: neither free nor change them.
   Result: 0 when a dictionary row answered, -1 when the answer is the fallback. */
ZARNEL_API int16_t getVR(S_AppData *App, uint32_t tag, EVR *VR);
ZARNEL_API int16_t getVRtext(S_AppData *App, uint32_t tag, EVR *VR, const char **VRtext);
ZARNEL_API int16_t getVM(S_AppData *App, uint32_t tag, int16_t *VM);
ZARNEL_API int16_t getPermitted(S_AppData *App, uint32_t tag, const char **permitted);
ZARNEL_API int16_t getCStype(S_AppData *App, uint32_t tag, const char **cs_type);
ZARNEL_API int16_t getAttrName(S_AppData *App, uint32_t tag, const char **name);
ZARNEL_API int16_t getVRandName(S_AppData *App, uint32_t tag, EVR *VR, const char **VRtext,
                                const char **name);

ZARNEL_END_C

#endif
