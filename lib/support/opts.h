/* Option strings: one-letter options with values, such as "m=0,f=3" or "-a:1 -b:2". */
#ifndef ZARNEL_OPTS_H
#define ZARNEL_OPTS_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

#define OPTS_MAXWS 10      /* separator characters */
#define OPTS_MAXCHARS 100  /* option letters */

/* Result codes (integers) of the operations below. */
#define OPTS_ENULL (-1)       /* a null OPTS */
#define OPTS_EINIT (-2)       /* an OPTS not initialised */
#define OPTS_EEND (-11)       /* too many separators at initialisation; end of the string while scanning */
#define OPTS_EUNKNOWN (-12)   /* too many letters at initialisation; an unknown letter while scanning */
#define OPTS_EREPEAT (-13)    /* a letter met again while repetition is not allowed */
#define OPTS_ENOMEM (-100)    /* out of memory */
#define OPTS_EEMPTY (-101)    /* an empty option string */

/* One tokenizer, owned by the caller. The tables ppoptname and ppoptval and their texts belong to
   the OPTS and are released by freeOPTS (or replaced by the next buildoptstable). */
typedef struct OPTS {
    int32_t optstructinitialized;        /* 1 after initOPTS, 0 after freeOPTS */
    char optws[OPTS_MAXWS + 1];          /* the separator characters, terminated */
    int32_t noptws;
    char optcharprefix;                  /* character before every letter, or 0 */
    char optcharsuffix;                  /* character that may follow a letter, or 0 */
    char optchars[OPTS_MAXCHARS + 1];    /* the option letters, terminated */
    int32_t optcharmask[OPTS_MAXCHARS];  /* 1 for a letter already met in this scan */
    int32_t noptchars;
    int32_t optionrepeat;                /* 1 when a letter may occur more than once */
    int32_t optfound;                    /* -1 after (re)initialisation, else the last letter index */
    int32_t currentopt;                  /* index of the letter just found, -1 when none */
    const char *currentpos;              /* where its value begins */
    const char *baseptr;                 /* start of the scanned string; null when no scan runs */
    int32_t optstrlength;
    char optfilechar;                    /* kept for the caller; not used by the scanner */
    char **ppoptname;                    /* names built by buildoptstable */
    char **ppoptval;                     /* their values */
    int32_t noptsstored;
} OPTS;

/* Stores a configuration (letters and separators copied) and clears marks, tables and scan state.
   The tables of an earlier configuration are not released: call freeOPTS first.
   1 on success, -1, -11 (more than 10 separators) or -12 (more than 100 letters). */
ZARNEL_API int initOPTS(OPTS *po, const char *optchars, int optcharprefix, int optcharsuffix,
                        const char *optws, int optionrepeat, int optfilechar);
/* Dash style: "-a:value" options separated by blanks or tabs, no repetition. */
ZARNEL_API int initOPTS_L1(OPTS *po, const char *optchars);
/* Equals style: "a=value" options separated by one ',' or blank, no repetition. */
ZARNEL_API int initOPTS_L2(OPTS *po, const char *optchars);

/* Clears the letter marks and the scan state so that a new string can be scanned; 0, -1 or -2. */
ZARNEL_API int reinitOPTS(OPTS *po);

/* The next option of the scan: the letter's index in optchars, the letter stored through
   poptioncharfound and the start of its value through pcurrentpos (when given); or -1, -2, -11,
   -12, -13. The first call of a scan takes the string, later calls the value start returned by
   the previous one (a null optstr continues from the last value). */
ZARNEL_API int getnextopt(OPTS *po, const char *optstr, char *poptioncharfound,
                          const char **pcurrentpos);

/* Length of the value at valstr (up to a separator, or without separators up to the next prefix
   character, or the end); where it stops goes through pcurrentpos when given; -1 or -2. */
ZARNEL_API int vallen(OPTS *po, const char *valstr, const char **pcurrentpos);

/* Copies the value at valstr, at most maxchars characters, to address (maxchars + 1 bytes) with a
   terminator; returns the number copied and stores where the copy stopped; -1 or -2. */
ZARNEL_API int copyval(OPTS *po, const char *valstr, char *address, int maxchars,
                       const char **pcurrentpos);

/* Number of options of optstr; the scan state is reset on every exit. Scan errors other than the
   end of the string (-12, -13, ...) are returned instead; -1 or -2. */
ZARNEL_API int noptsfound(OPTS *po, const char *optstr);

/* Replaces the tables of po by nentries empty entries; 0, -1, -2 or -100. */
ZARNEL_API int allocOPTStable(OPTS *po, int nentries);

/* Splits optstr into one-letter names and values, stored in new tables owned by po and handed
   out through ppoptnames and ppoptvals when given. Returns the number of entries; -101 for an
   empty string; the error of the scan (nothing built, earlier tables kept); -100 out of memory
   (no tables left); -1 or -2. */
ZARNEL_API int buildoptstable(OPTS *po, const char *optstr, char ***ppoptnames, char ***ppoptvals);

/* Release both tables and their texts; noptsstored becomes 0. 0, -1 or -2. */
ZARNEL_API int freeOPTStable(OPTS *po);
ZARNEL_API int freeOPTbufs(OPTS *po);

/* freeOPTbufs, then marks po not initialised; 0, -1 or -2. */
ZARNEL_API int freeOPTS(OPTS *po);

/* A new text "name<equal>value<separator>..." of the nopts pairs, without a separator after the
   last; equal defaults to "=" and separator to a tab. Null for nopts below 1 or when out of memory.
   The caller frees it with free(). */
ZARNEL_API char *gettabbedoptsstr(char **ppoptnames, char **ppoptvals, int nopts, const char *equal,
                                  const char *separator);

ZARNEL_END_C

#endif
