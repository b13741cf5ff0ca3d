/* Codec maps (transfer syntax UID, codec name, library) and loading codec libraries at run time. */
#ifndef ZARNEL_CODECMAP_H
#define ZARNEL_CODECMAP_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "log.h"

ZARNEL_BEGIN_C

/* One row of a codec map; the four texts are heap strings owned by the map. */
typedef struct CodecDescr {
    char *UID;          /* transfer syntax UID or codec identifier */
    char *name;         /* codec name */
    char *library;      /* "builtin", or the shared object's name, which is also the name the
                           library registers itself under */
    char *comment;
    int16_t fromUserMap;  /* 1: read from a user map ("usrcodec.map"); the shared object it names
                             is the file of that name in mapdir, opened only when it passes the
                             ownership checks */
    char *mapdir;         /* the directory of that map ("." for the working directory), or null */
} CodecDescr;

/* The rows of the maps in load order. */
typedef struct CodecMap {
    CodecDescr **list;
    int nCodecs;
    log_session *log;   /* where loadCodecMap and init_DynamicCodecLibraries say why they refused a
                           file (level 2); set by the caller after initCodecMap; null: nowhere */
} CodecMap;

/* Makes pCM an empty map (no list, count 0, no log). */
ZARNEL_API void initCodecMap(CodecMap *pCM);

/* Frees every row with its texts and the list; pCM is an empty map afterwards and keeps its log.
   Null does nothing. */
ZARNEL_API void freeCodecMap(CodecMap *pCM);

/* Appends a row holding copies of the four texts (a null text is stored as an empty one).
   0; -1 when the list cannot grow, -2 when the row cannot be allocated (the map is then unchanged). */
ZARNEL_API int addCodecToCodecMap(CodecMap *pCM, const char *UID, const char *name, const char *library,
                                  const char *comment);

/* Appends the rows of one map file. Lines of up to 499 characters (a longer line continues as the
   next line); lines beginning with '#' are skipped; every other line holds four words separated by
   white space (UID, name, library, comment; further words are ignored); the first line with fewer
   words ends the file. 0; -1 the file cannot be opened or is no regular file (a FIFO would hang the
   program); -2 it holds nothing but comments;
   -4 a row cannot be added (the rows before it stay). Logs nothing. */
ZARNEL_API int loadCodecMapFile(CodecMap *pCM, const char *filename);

/* Appends the first "defcodec.map" found in the directories of the colon-separated $ZARNEL_DEF_PATH
   (in order; empty elements passed over; not read when the variable is unset), then "usrcodec.map"
   of the directory $ZARNEL_USER_CODEC_PATH ("." for the working directory); no user map is read
   when that variable is unset or empty. The user map is read only when it is a
   regular file owned by the user running the program (or root) and not writable by group or
   others, and every directory from its own up to the root is owned by that user or root and not
   writable by group or others (unless sticky, as /tmp); otherwise a warning in pCM->log says why
   and it is ignored. Its rows are marked as rows of a user map (fromUserMap, mapdir). Missing
   files add nothing. 0. */
ZARNEL_API int loadCodecMap(CodecMap *pCM);

/* The paths of the map files that loadCodecMap would read now, found as it finds them: the default
   map into defmap (ndef bytes), the user map into usermap (nuser bytes, before its checks); "" for
   a map that is not read. 0; -1 when memory runs out or a path does not fit (that buffer gets ""). */
ZARNEL_API int codecMapFiles(char *defmap, int ndef, char *usermap, int nuser);

/* The files that init_DynamicCodecLibraries(..., userlibdir) would open for the library of row:
   into first (nfirst bytes) the library itself (of a user map, the name in the map's directory
   unless it is absolute; of the default map, the name as the map gives it, which the dynamic
   loader looks for when it holds no '/'), into retry (nretry bytes) "<userlibdir>/<library>.dll"
   when userlibdir is not null. "" for what is not opened (a "builtin" or empty library, no
   userlibdir). 0; -1 when memory runs out or a path does not fit (that buffer gets ""). */
ZARNEL_API int codecLibraryFiles(const CodecDescr *row, const char *userlibdir, char *first, int nfirst, char *retry,
                                 int nretry);

/* The library, name or UID of the first row whose UID (getLibForUID, getNameForUID) or name
   (getUIDForName, getLibForName) equals the argument without regard to the case of ASCII letters;
   null for no match, an empty map or a null argument. The text belongs to the map. */
ZARNEL_API const char *getLibForUID(const CodecMap *pCM, const char *UID);
ZARNEL_API const char *getNameForUID(const CodecMap *pCM, const char *UID);
ZARNEL_API const char *getUIDForName(const CodecMap *pCM, const char *name);
ZARNEL_API const char *getLibForName(const CodecMap *pCM, const char *name);

/* Makes sure that the library of every codec named in methodNames[0 .. nMethods-1] is registered
   in pApp. "png" (any case) receives its option text methodInitStrings[i] (methodInitStrings may be
   null: no option texts) through passCmdlineParametersToCodec. Otherwise the library is taken from
   the map's first row of that name; nothing is loaded for "builtin" (any case) or for a library
   already registered under that name (any case). Else the shared object is opened and its exported
   "LibraryInit" called with pApp and the option text; after a failure there and when userlibdir is
   given, the file userlibdir + "/" + library + ".dll" is tried the same way. The library of a row of
   a user map is the file of that name in the map's directory (an absolute name as it stands), and
   a name with a ".." component is refused; that file and every file of userlibdir are used only
   when they pass the checks of the user map (else a warning in pcm->log). The libraries of other
   rows are opened by name, as the dynamic loader finds them. Libraries opened here stay loaded.
   Result: 0 every codec available; 1 a null name (or null methodNames with nMethods > 0); for the
   first failing index i: 1000 + i the name is not in the map; 4000 + i a shared object was opened
   but has no "LibraryInit" (in either attempt, unless the retry found a library that failed
   otherwise); 3000 + i a library of the user's failed: the row is a user map's, or the retry from
   userlibdir found its file and its "LibraryInit" returned non-zero, or neither attempt found a
   library; 2000 + i a library that the default map names could not be loaded under its own name:
   it cannot be opened and there was no retry, or its "LibraryInit" returned non-zero and the retry
   found no file. A failure logs in pcm->log, at level 1, one line for each attempt: "Cannot load
   codec library <file>: " and the dynamic loader's own text (or the value "LibraryInit"
   returned); refused files are warnings at level 2. */
ZARNEL_API int init_DynamicCodecLibraries(S_AppData *pApp, const CodecMap *pcm, const char *const *methodNames,
                                          const char *const *methodInitStrings, int nMethods,
                                          const char *userlibdir);

/* Index + 1 of the first registered codec library named libname without regard to case; 0 when
   none, for a null name or an empty registry. */
ZARNEL_API int isLibraryLoaded(const S_AppData *pApp, const char *libname);

/* Hands the option text cmdline to the registered library libraryname (first match from slot 0,
   any case): the "png" library applies it to its settings with setPNGPrivate (its result is not
   examined); other libraries take no action. 0 (also for a null libraryname); -1 when no library
   has that name or its priv is null. */
ZARNEL_API int passCmdlineParametersToCodec(S_AppData *App, const char *libraryname, const char *cmdline);

ZARNEL_END_C

#endif
