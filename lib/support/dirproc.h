/* Scanning the entries of one directory, and joining a directory and a name. */
#ifndef ZARNEL_DIRPROC_H
#define ZARNEL_DIRPROC_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Starts the scan of dirname (one scan per process; an open one is closed first) and returns the
   first acceptable entry name, or null when the directory cannot be opened or holds none.
   Acceptable: not "." or "..", matching filemask with fnmatch(3) ("*" or null: every name), and
   not ending with denyfileext (may be null). filetype is not used. The name belongs to the scan and
   is valid until the next dir_next or dir_close. */
ZARNEL_API char *dir_open(const char *dirname, const char *filemask, const char *denyfileext,
                          uint32_t filetype);

/* The next acceptable entry name of the scan, in the system's order, or null at the end. */
ZARNEL_API char *dir_next(void);

/* Ends the scan and frees its state; nothing when no scan is open. */
ZARNEL_API void dir_close(void);

/* A new text path1 '/' path2, freed by the caller with free(). One trailing '/' of path1 is first
   removed in place (the caller's text changes), except for the root "/" which gives "/path2"; an
   empty path1 gives path2 alone. Null for a null argument or when out of memory. */
ZARNEL_API char *dir_concat(char *path1, const char *path2);

/* 1 when s1 ends with the non-empty s2, else 0. */
ZARNEL_API int doeshaveext(const char *s1, const char *s2);

ZARNEL_END_C

#endif
