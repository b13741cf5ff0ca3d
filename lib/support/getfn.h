/* Finding a file by name along a colon-separated search path. */
#ifndef ZARNEL_GETFN_H
#define ZARNEL_GETFN_H

#include "zexport.h"

ZARNEL_BEGIN_C

/* Writes into filename (a caller buffer of n bytes) the path of the first regular file among:
   deffilename itself, then deffilename in each element of path (elements separated by ':',
   backslashes turned into slashes, an empty element meaning the working directory). A candidate
   that does not fit in n bytes, or that is no regular file (a FIFO, a device, a directory: opening
   it could hang the reader), counts as not found. Writes "" when nothing is found.
   Returns filename; with a null filename or n below 1 nothing is written. */
ZARNEL_API char *getfilefrompath(const char *path, const char *deffilename, char *filename, int n);

/* Called for each place that getfilefrompath looks at: candidate is the path, dir the element of
   the search path that gave it (backslashes turned into slashes; "" for an empty element, whose
   candidate is the name itself) or null for the name itself, tried first. A result other than 0
   ends the walk; the function throws nothing. */
typedef int (*getfile_place_func)(const char *candidate, const char *dir, void *ctx);

/* Calls place for every place where getfilefrompath(path, deffilename, ...) looks, in its order,
   whether or not a file is there: deffilename itself, then (path not null) deffilename in each
   element of path. Nothing for an empty or null deffilename. Returns the first result of place
   other than 0, 0 after the last place, -1 when memory runs out (the walk is then cut short). */
ZARNEL_API int getfileplaces(const char *path, const char *deffilename, getfile_place_func place, void *ctx);

/* Calls place, as getfileplaces does, for every place where getDICOMdeffilefromenvpath looks for
   deffilename, in its order: deffilename itself (the working directory), then deffilename in each
   directory of ZARNEL_DEF_PATH. An empty element of the list, which names the working directory
   again, is passed over. Returns as getfileplaces does. */
ZARNEL_API int getdeffileplaces(const char *deffilename, getfile_place_func place, void *ctx);

/* getfilefrompath over the value of the environment variable env (unset: the name alone).
   A null env does nothing and returns filename unchanged. The environment is not modified. */
ZARNEL_API char *getfilefromenvpath(const char *env, const char *deffilename, char *filename, int n);

/* Definition-file finder: writes the path of an existing file named deffilename, or "" when there
   is none, into filename (n bytes) and returns filename. */
typedef char *(*getdeffile_func)(const char *deffilename, char *filename, int n);

/* The default finder: deffilename itself when it is a regular file, else the first one of that name
   in the directories of ZARNEL_DEF_PATH (colon-separated), else "". Returns filename. */
ZARNEL_API char *getDICOMdeffilefromenvpath(const char *deffilename, char *filename, int n);

ZARNEL_END_C

#endif
