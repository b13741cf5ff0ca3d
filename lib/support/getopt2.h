/* The single-letter switch parser with argument files ("@file" words). */
#ifndef ZARNEL_GETOPT2_H
#define ZARNEL_GETOPT2_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* The parser state, owned by the caller. While an argument file is in use its text and word table
   belong to the record. */
typedef struct getopt1s {
    int32_t opterr1;   /* 1: complaints on standard error; 0: silent */
    int32_t optind1;   /* index of the next word to read in the list in use */
    int32_t optopt1;   /* the switch letter just read (the offending one after '?') */
    char *optarg1;     /* the argument of the switch just read, or null */
    int32_t sp;        /* position of the next letter in the current word; 1: a new word starts */
    int32_t opt2;      /* 1 while the words of an argument file are in use */
    int32_t optind2;   /* index of the command-line word after the "@file" word */
    int32_t argc2;     /* number of words of the open argument file */
    char *argv2buf;    /* the argument file's text, split in place into words */
    char **argv2;      /* argc2 + 1 pointers to its words, the last one null */
    char **argfiles;   /* the names of the argument files read (pointers into the caller's argv,
                          past the '@'), nargfiles of them; null before the first */
    int32_t nargfiles;
} getopt1s;

/* Prepares the record for a new parse; the word at index 0 (the program) is never read. */
ZARNEL_API void initgetopt1(getopt1s *opt1s);

/* Releases what the record holds (an argument file still in use, the list of the argument files
   read) and prepares it as initgetopt1 does. Nothing for null. */
ZARNEL_API void donegetopt1(getopt1s *opt1s);

/* Returns the next switch letter of opts ("ab:c", a ':' after a letter that takes an argument);
   '?' for an unknown letter, for ':' and for a missing argument (with the complaint
   ": illegal option -- %c" or ": option requires an argument -- %c" on standard error when
   opterr1 is set, the letter shown as \xNN when it is not printable ASCII); -1 when the switches end. After a letter with an argument optarg1 points to it,
   otherwise it is null; an argument inside an argument file is valid only until the parser
   returns to the command line, so callers copy what they keep.
   A word "@name" on the command line is replaced by the words of the file name, and name is added
   to argfiles (the program's log must not replace it). Words are never taken across the end of a
   file.
   When -1 is returned, optind1 indexes the command line: the first word left after the switches,
   or, when words are left inside an argument file, that file's "@" word (the file is released), so
   that optind1 < argc tells the caller of every word left over. An argument file that cannot be
   loaded also returns -1 with optind1 at its "@" word. */
ZARNEL_API int getopt1(getopt1s *opt1s, int argc, char **argv, const char *opts);

/* Loads the argument file filename into argc2, argv2buf and argv2 (used by getopt1): 0, or -1
   after the complaint ": could not open command list file -- %s" or
   ": could not alloc memory for command list file -- %s". Words are separated by white space;
   a word beginning with an apostrophe or a double quotation mark runs to the next same mark (or
   the end of the file) without the marks; an empty pair gives an empty word. */
ZARNEL_API int _getoptfile(getopt1s *opt1s, const char *filename);

ZARNEL_END_C

#endif
