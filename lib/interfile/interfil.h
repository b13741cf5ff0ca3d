/* Interfile reader: the key definition, header key trees, value queries and the header check. */
#ifndef ZARNEL_INTERFIL_H
#define ZARNEL_INTERFIL_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "log.h"
#include "dstrbuf.h"
#include "parsedef.h"
#include "dicomdef.h"

ZARNEL_BEGIN_C

/* Rows of the key tables: keys are numbered 1 to 149, row 0 stays empty. */
#define INTERFILE_MAXKEYS 150
/* Allowed values of one ASCIIlist key. */
#define INTERFILE_MAXVALUES 8
/* Block stack of a definition parse: entry 0 stays empty, so at most 9 blocks are open at once. */
#define INTERFILE_MAXBLOCKS 10
/* Size of normalized key buffers, terminator included. */
#define INTERFILE_KEYSIZE 256
/* Size of the value buffers that getintervalue and getintervaluedef fill, terminator included:
   longer values are cut to INTERFILE_VALUESIZE - 1 characters. */
#define INTERFILE_VALUESIZE 256
/* Groups that one repeated block of a header may hold: the frames that an object can number. */
#define INTERFILE_MAXGROUPS 65535
/* Nodes that the groups of one header may add to its tree: 65535 frames of the largest per-frame
   block, with room. A line that would make more stops the reading (nested repeated blocks
   multiply, and an index copies a whole group per step). */
#define INTERFILE_MAXGROUPNODES (1u << 20)
/* Longest line of a header, in bytes without its line end; a longer line stops the reading. */
#define INTERFILE_MAXLINE 16384
/* Error lines that the reading and the check of one header log; one further line says that the
   rest are not logged. */
#define INTERFILE_MAXERRORS 20

/* Type of a key's value. */
typedef enum {
    EVT_UNKNOWN = 0,
    EVT_Numeric = 1,
    EVT_ASCII = 2,
    EVT_ASCIIlist = 3,
    EVT_DateFormat = 4,
    EVT_TimeFormat = 5,
    EVT_NULL = 6
} EVT;

/* Whether a key carries an index. */
typedef enum {
    EKT_UNKNOWN = 0,
    EKT_SIMPLE = 1,
    EKT_INDEXED = 2
} EKT;

/* Kind of a node of a key tree. */
typedef enum {
    ECT_UNKNOWN = 0, /* only the root */
    ECT_KVP = 1,     /* a key; in a header tree its value */
    ECT_IF = 2,      /* a conditional block: keykey the condition key, valueptr the condition text */
    ECT_FOR = 3      /* a repeated block: keykey the block key, valueptr the local key or null */
} ECT;

/* Names of the value types, indexed by EVT. */
ZARNEL_API extern const char valuetypenames[7][11];

typedef struct InterfileCell {
    ECT typeofcell;
    int16_t keykey;  /* key number, 0 for an unknown key */
    char *valueptr;  /* pooled text or null */
} InterfileCell;

/* A node of a key tree; children are kept in the order in which they were added. */
typedef struct IFE {
    InterfileCell cell;
    struct IFE *next, *prev;   /* siblings */
    struct IFE *first, *last;  /* children */
    struct IFE *parent;
    uint32_t line;             /* in a header tree: the line (from 1) that gave the value; 0 for none */
} InterfileElement;

/* One loaded definition file. Every text lives in DSB; the nodes are released by DoneINTERFILEdef. */
typedef struct INTERFILEdef {
    char *filename;                       /* owned: the path that was loaded */
    DStringBuffer *DSB;
    int16_t usedkey;                      /* keys are numbered 1 to usedkey */
    char *keys[INTERFILE_MAXKEYS];        /* as written in the file, a leading '!' included */
    char *normkeys[INTERFILE_MAXKEYS];    /* normalized names */
    int16_t obligatory[INTERFILE_MAXKEYS];
    EKT typeofkey[INTERFILE_MAXKEYS];
    EVT typeofvalue[INTERFILE_MAXKEYS];
    char *defaults[INTERFILE_MAXKEYS];    /* or null */
    char *values[INTERFILE_MAXKEYS][INTERFILE_MAXVALUES]; /* allowed values, null after the last */
    int16_t newloop;                      /* 1 once a header placed its first group-opening key */
    InterfileElement *root;               /* block tree */
    InterfileElement *current;            /* while loading: where the next definition goes */
} INTERFILEdef;

/* The Interfile application record; a program keeps one in a process-wide variable that starts zeroed. */
typedef struct S_IAppData {
    char *title;                /* owned copy or null */
    char *version;              /* owned copy or null */
    getdeffile_func getdeffile; /* finder of "interfil.def" */
    log_session *log;           /* the program's log; this record is not its owner */
    INTERFILEdef *Idef;         /* null until InitINTERFILEdef succeeds */
} S_IAppData;

/* One entry of the block stack of a definition parse. */
typedef struct blockdef {
    ECT blockcode;    /* ECT_IF or ECT_FOR */
    char *key;        /* the block key as scanned (allocated) */
    char *valueptr;   /* the condition text or the local key as scanned (allocated), or null */
} blockdef;

/* The context of one definition parse: the scanner's user parameter, read by the grammar actions. */
typedef struct INTERFILEdefIO {
    S_pd_buffer *buffer;
    int16_t line;                           /* counted from 0 */
    int16_t pos;                            /* counted from 0 */
    int16_t asciilist;                      /* 1 after the type name "ASCIIlist" */
    blockdef blockcodes[INTERFILE_MAXBLOCKS];
    int16_t blocknumber;                    /* innermost open block, 0 when none */
    INTERFILEdef *Idef;
    S_IAppData *IApp;
    uint32_t lines;                         /* line ends read (line, 16 bits wide, wraps past 32767) */
    uint32_t tokenline;                     /* line (from 1) of the last token or run scanned */
} INTERFILEdefIO;

/* One parsed header: a copy of the definition's block tree holding the header's values. */
typedef struct INTERFILE {
    char *filename;             /* owned copy of the path given to readinterfileheader */
    DStringBuffer *DSB;         /* values, copied condition texts and local keys */
    InterfileElement *root;
    InterfileElement *current;  /* the root */
    INTERFILEdef *Idef;         /* shared, not owned; must outlive the header */
    log_session *log;           /* the reader's log for the header check; shared, not owned */
    uint32_t groupnodes;        /* nodes made so far by copying groups (at most INTERFILE_MAXGROUPNODES) */
    struct InterfileIndex *index; /* the occurrences of keys and the groups of blocks; owned */
    uint32_t errors;            /* error lines logged for this header so far */
} INTERFILE;

/* The context of one header parse: the scanner's user parameter, read by the grammar actions. */
typedef struct INTERFILEIO {
    S_pd_buffer *buffer;
    int16_t pos;
    INTERFILE *I;
    S_IAppData *IApp;
    uint32_t lines;              /* line ends the scanner has read: the line being read, from 0 */
    uint32_t keyline;            /* line (from 1) of the key line being read */
    int16_t stop;                /* 1 once the reading was stopped: the parse ends without a syntax error */
    struct InterfileInput *input; /* what the reading of the file has seen so far */
    uint32_t tokenline;          /* line (from 1) of the last token or run scanned */
} INTERFILEIO;

/* ---- Application record and definition loading ---- */

/* Stores copies of title and version (null stays null; done_IAppData frees them) and installs
   getINTERFILEdeffilefromenvpath. When version_string is not null, writes "title version" into it
   (the caller's buffer holds at least 65 bytes; the text is cut to 64 characters). log and Idef
   are left as they are. */
ZARNEL_API void init_IAppData(S_IAppData *IApp, const char *title, const char *version, char *version_string);

/* Ends the log only if this record owns it (it never does), frees title and version. Idef is not touched. */
ZARNEL_API void done_IAppData(S_IAppData *IApp);

/* getfilefromenvpath with ZARNEL_DEF_PATH: filename (n bytes) receives the path or "" and is returned. */
ZARNEL_API char *getINTERFILEdeffilefromenvpath(const char *deffilename, char *filename, int n);

/* Loads "interfil.def" through IApp's finder into a new IApp->Idef. Logs "Loading INTERFILE
   definition file %s" and "INTERFILE definition file %s loaded." at information level.
   Returns 0, or -1 when the file is not found (after one level-1 line that names it and where it
   was looked for), cannot be opened or memory runs out (both without a message). A syntax error
   ends the process (see set_interfile_fault_handler). */
ZARNEL_API int16_t InitINTERFILEdef(S_IAppData *IApp);

/* Releases IApp->Idef (tree, filename, pool, record). IApp->Idef keeps its old value and must not
   be used afterwards. Headers read against it must be released first. */
ZARNEL_API void DoneINTERFILEdef(S_IAppData *IApp);

/* Writes the normalized key into normkey (INTERFILE_KEYSIZE bytes): letters upper case, digits and
   / ( ) \ - % [ ] kept, every other byte dropped, cut to 255 characters; CENTEROFROTATION and
   CENTERCENTERSLICESEPARATION(PIXELS) are spelt with CENTRE. Returns normkey. */
ZARNEL_API char *normalizeinterkey(const char *key, char *normkey);

/* Number (1..usedkey) of the key whose normalized name equals that of key; 0 when none. */
ZARNEL_API int16_t findinterdefkey(INTERFILEdef *Idef, const char *key);

/* The key as written in the definition, or null outside 1..usedkey. */
ZARNEL_API char *getinterdefkey(INTERFILEdef *Idef, int keykey);

/* Grammar actions of the definition file. putinterdefkey defines one key (values: up to 8 texts,
   ended by a null, or null) and returns usedkey; on a 150th distinct key it ends the run through
   log_abort with "Too many keys in Interfile definition" (or returns -1 to a fault handler).
   The block operations return 0; putIFSTARTdef and putFORSTARTdef return -1 when a tenth block
   would be opened (logged at error level; the grammar then treats it as a syntax error). */
ZARNEL_API int16_t putinterdefkey(INTERFILEdefIO *Idefio, const char *key, int obligatory, EKT typeofkey,
                                  EVT typeofvalue, const char *defaultvalue, char **values);
ZARNEL_API int16_t putIFSTARTdef(INTERFILEdefIO *Idefio);
ZARNEL_API int16_t putFORSTARTdef(INTERFILEdefIO *Idefio);
ZARNEL_API int16_t putIFBODYdef(INTERFILEdefIO *Idefio, const char *key, const char *value);
ZARNEL_API int16_t putFORBODYdef(INTERFILEdefIO *Idefio, const char *key, const char *localkey);
ZARNEL_API int16_t putIFENDdef(INTERFILEdefIO *Idefio, const char *key);
ZARNEL_API int16_t putFORENDdef(INTERFILEdefIO *Idefio, const char *key);

/* ---- Header reading ---- */

/* Makes the record (stored in *I, released by the caller with doneinterfile), copies filename and
   parses the header against IApp->Idef. Logs "INTERFILE %s loaded." at information level.
   Returns 0, or -1 when the record cannot be made or the file cannot be opened (then *I is null,
   no message). A file that is no Interfile header (it does not begin with "!INTERFILE", after
   blanks or a UTF-8 byte-order mark, or it holds a NUL byte), a line longer than
   INTERFILE_MAXLINE bytes and a header whose groups exceed INTERFILE_MAXGROUPS or
   INTERFILE_MAXGROUPNODES stop the reading at once with one message at error level: -1, *I null.
   Header texts in the messages of the reading and of checkinterfileheader show every byte outside
   printable ASCII as \xNN; after INTERFILE_MAXERRORS error lines one more says that further ones
   are not logged. A syntax error ends the process (see set_interfile_fault_handler). */
ZARNEL_API int16_t readinterfileheader(S_IAppData *IApp, INTERFILE **I, const char *filename);

/* A new record in *I with a copy of IApp->Idef's block tree; -1 when it cannot be allocated. */
ZARNEL_API int16_t initinterfile(S_IAppData *IApp, INTERFILE **I);

/* Releases *I (nodes, filename, pool, record) and sets *I to null; nothing for null. */
ZARNEL_API void doneinterfile(INTERFILE **I);

/* Places the value buffer (null: no value) at occurrence index of key keykey, making new groups
   in repeated blocks as needed. A group runs from the block's first child to the next child of
   the same kind and key. Without index a line goes to the newest group, except that a
   group-opening key opens the next group, and so does, in a block that no such key opens (its
   first key is a simple key with a value, as in the detector-head loop), a key whose newest
   occurrence already holds a non-empty value. Returns keykey, or -1 when keykey is outside
   1..usedkey or the key has no reachable node ("Wrongly placed key: ..." logged as a warning) or
   when the groups that the line asks for would exceed INTERFILE_MAXGROUPS groups of a block or
   INTERFILE_MAXGROUPNODES nodes (logged at error level; nothing is made). A value given to a key
   of type NULL is dropped with the warning "Value defined for a key of valuetype <NULL>: ...". */
ZARNEL_API int16_t putintervalue(INTERFILE *I, int keykey, int index, const char *buffer, int add);

/* putintervalue for the header grammar: the value comes from the given line of the header (from
   1), which the receiving occurrence keeps. -2 instead of -1 when a limit of groups was reached:
   the reading must stop. */
ZARNEL_API int16_t interfile_place(INTERFILE *I, int keykey, int index, const char *buffer, uint32_t line);

/* 1 when the first node of key keykey that the values read so far make reachable is a key of a
   repeated block itself (not inside a condition of the block), so that an index given with it
   selects the block's group; else 0. The header grammar checks indexes with it. */
ZARNEL_API int16_t interfile_repeated_key(INTERFILE *I, int keykey);

/* ---- Value access and header check ---- */

/* Key number of key (any spelling that normalizes alike), 0 when unknown or I is null. */
ZARNEL_API int16_t findinterkey(INTERFILE *I, const char *key);
/* The key as written in the definition (with its '!'), or null outside 1..usedkey. */
ZARNEL_API char *getinterkey(INTERFILE *I, int keykey);
/* Copies occurrence index (below 1 means 1) into buffer (INTERFILE_VALUESIZE bytes; longer values
   are cut). Returns keykey, or -1 with buffer "" when there is no such key, occurrence or value. */
ZARNEL_API int16_t getintervalue(INTERFILE *I, int keykey, int index, char *buffer);
/* The key's default, or null. */
ZARNEL_API char *getinterdefaultvalue(INTERFILE *I, int keykey);
/* getintervalue, falling back to the default; -1 with buffer "" when there is neither. */
ZARNEL_API int16_t getintervaluedef(INTERFILE *I, int keykey, int index, char *buffer);
/* What getintervaluedef would copy, uncut: the value of occurrence index (below 1 means 1), else
   the key's default; null when there is neither. The text belongs to the header or the definition
   (at most 1023 characters) and lives as long as they do. */
ZARNEL_API const char *getintervaluedeftext(INTERFILE *I, int keykey, int index);
/* Number of occurrences of key keykey: its first reachable node and the following sibling nodes of
   the key; 0 when it has no reachable node. */
ZARNEL_API int32_t getinteroccurrences(INTERFILE *I, int keykey);
/* Line of the header (from 1) whose value occurrence index (below 1 means 1) of key keykey holds;
   0 when the occurrence does not exist or holds no value that a line of the header gave. */
ZARNEL_API uint32_t getintervalueline(INTERFILE *I, int keykey, int index);
ZARNEL_API EKT getinterkeytype(INTERFILE *I, int keykey);
ZARNEL_API EVT getintervaluetype(INTERFILE *I, int keykey);
ZARNEL_API int16_t obligatoryinterkey(INTERFILE *I, int keykey);
/* The header path as given to readinterfileheader (the record's copy), or null for a null I. */
ZARNEL_API char *getInterfileName(INTERFILE *I);

/* Checks the version of keys and the obligatory keys, logging each error it counts at error level
   ("Wrong INTERFILE version. ...", "Missing obligatory key: %s") and each value finding at
   warning level. Returns 0 when it counted no error, else -1. */
ZARNEL_API int16_t checkinterfileheader(INTERFILE *I);

/* ---- Failures without recovery ---- */

/* A syntax error in a header or definition file ends the process with status 1. Its message,
   "parse error in INTERFILE <file> at line <n>" ("parser stack overflow in ..." when the parser's
   stack is full; "INTERFILE definition <file>" for the definition file), goes through the log of
   the application record when it has one (log_abort: at error level, then the end stamp), else
   to standard error with a newline. The definition limits (a 150th key, a ninth allowed value)
   end it through log_abort. A handler installed here receives the short text instead ("parse
   error", "parser stack overflow" or the limit's message), which is not logged, and returns;
   the parse is then abandoned and InitINTERFILEdef or readinterfileheader release what they made
   and return -1. Process-wide, for test and fuzz harnesses; null restores the default. Returns
   the previous handler. */
typedef void (*interfile_fault_func)(const char *msg);
ZARNEL_API interfile_fault_func set_interfile_fault_handler(interfile_fault_func handler);

/* Used by the parsers: a syntax error (msg "parse error" or "parser stack overflow") in the file
   filename of the kind what ("INTERFILE" or "INTERFILE definition") at line (from 1), reported as
   above; returns only to a fault handler's caller. */
ZARNEL_API void interfile_syntax_error(S_IAppData *IApp, const char *msg, const char *what, const char *filename,
                                       uint32_t line);

/* Used by the header scanner in place of its own reading: reads up to max bytes of in into buf and
   returns their number, 0 at the end of the file or once the reading stopped. Checks what it reads
   (the "!INTERFILE" at the start, NUL bytes, the length of lines), drops a byte-order mark, and
   stops the reading with its message (io->stop) at the first fault. */
ZARNEL_API int interfile_read_input(INTERFILEIO *io, FILE *in, char *buf, int max);

/* Used by the header scanner and grammar: logs a message of the reading of header I as
   log_messagef does, with every byte outside printable ASCII shown as \xNN; error lines beyond
   INTERFILE_MAXERRORS are counted, not logged. */
ZARNEL_API void interfile_log(INTERFILE *I, int16_t level, const char *fmt, ...) ZARNEL_PRINTF(3, 4);

/* Used by the definition parser: a definition limit; log_abort, or -1 after a fault handler. */
ZARNEL_API int16_t interfile_definition_abort(S_IAppData *IApp, const char *msg);

ZARNEL_END_C

#endif
