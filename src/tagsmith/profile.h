/* Edit profiles of tagsmith: the line language that edits a DICOM object at an edit position. */
#ifndef ZARNEL_TAGSMITH_PROFILE_H
#define ZARNEL_TAGSMITH_PROFILE_H

#include <stdint.h>
#include "appdata.h"
#include "dicomobj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deepest include: the main profile runs at depth 0, the profiles it includes at 1, and so on up
   to this depth, whose include lines are refused. */
#define PROFILE_MAX_DEPTH 10

/* Most lines that one run reads, of the main profile and its includes together: the line after
   them stops the run. Includes nest no deeper than PROFILE_MAX_DEPTH, but a few lines that include
   the same profiles again and again would otherwise multiply without end. */
#define PROFILE_MAX_LINES 1000000

/* Result of a profile run whose main profile could not be opened as a regular file (nothing was
   logged for it: the caller ends the run with its own message). */
#define PROFILE_NOT_OPENED (-2)

/* Result of a profile run that stopped at a line after which the object must not be written: an s
   line that did not reach the place it names (the lines after it would edit another list), an a
   or e line that would give the top-level Pixel Data of an encapsulated object a value of defined
   length, or the line after PROFILE_MAX_LINES. The line was named in an error message. */
#define PROFILE_STOPPED (-3)

/* The state of one profile run. The caller fills App, O and encapsulated and sets includedepth to
   -1; the run owns the texts in filenames while it lasts. The edit position is O->DE_current. */
typedef struct S_ProfileRun {
    S_AppData *App;                                   /* dictionary and log of the program */
    DicomObject *O;                                   /* the object that the profile edits */
    int16_t encapsulated;                             /* O is written in an encapsulated syntax */
    int16_t includedepth;                             /* -1 while no profile runs, 0 the main one */
    char *filenames[PROFILE_MAX_DEPTH + 1];           /* path of the profile open at each depth */
    int64_t filepointers[PROFILE_MAX_DEPTH + 1];      /* where each depth resumes after an include */
    uint64_t filedevices[PROFILE_MAX_DEPTH + 1];      /* device and inode of the profile at each */
    uint64_t fileinodes[PROFILE_MAX_DEPTH + 1];       /* depth, which is not included again */
    long lineno;                                      /* the line being interpreted, in its profile */
    int64_t lines;                                    /* lines read by the run, includes too */
} S_ProfileRun;

/* Cuts PRow at its first semicolon outside double quotation marks (each mark toggles). */
void cut_comment(char *PRow);

/* Line interpreters. Each takes one line without newline and comment (its first character the
   action letter), fills Element with what it read (the tag as far as it was read; the caller
   clears Element before and frees its value with D_Free after) and applies it to R->O at the
   edit position. 0, or -1 when the line fails (logging "Bad number format in profile!" or the
   out-of-memory message where that is the cause; the caller logs the line warning). split2add
   warns, naming line R->lineno, of words after the value and of bytes above 0x7F in a text
   without Specific Character Set. split2add and split2empty return PROFILE_STOPPED, without
   applying the line, for the top-level Pixel Data of an encapsulated object (R->encapsulated);
   the caller logs it. */
int16_t split2add(S_ProfileRun *R, const char *line, DicomElement *Element);   /* a gggg eeee value */
int16_t split2del(S_ProfileRun *R, const char *line, DicomElement *Element);   /* d gggg eeee */
int16_t split2empty(S_ProfileRun *R, const char *line, DicomElement *Element); /* e gggg eeee */
int16_t split2set(S_ProfileRun *R, const char *line, DicomElement *Element);   /* s [gggg eeee n]... */

/* The file name of an include line ("f name", "f \"name\"", "f <name>") as a malloc'd text in
   *name (the caller frees it). 0; -1 with *name null when the name is empty; -2 with *name null
   when memory runs out. */
int16_t split2file(const char *line, char **name);

/* Runs the profile of depth R->includedepth (path in R->filenames), line by line, following its
   includes. Logs "Processing profile %s", the line warnings, and a warning for an include of a
   profile that is open at a lower depth, which is not run again. The result of the last a, d, e, s
   or f line (0 without any); PROFILE_NOT_OPENED, without message, when the profile is not a
   readable regular file; PROFILE_STOPPED, after an error naming the line, when this profile or one
   it includes stopped the run, which includes every include that did not run whole: an f line
   without a name, an include deeper than PROFILE_MAX_DEPTH, an included profile that cannot be
   opened, the including one that cannot be opened again, and a profile that cannot be read to its
   end. Texts of the profile (names, values) are shown with control bytes as \xNN. A profile that
   is the log file ends the run (log_refuse_reading). */
int16_t action(S_ProfileRun *R);

/* The path of a profile: name itself when it exists, else name in the first directory of the
   colon-separated list ZARNEL_PREDEF_PATH that holds it, else name as given. malloc'd (the caller
   frees it); null when out of memory. */
char *find_profile(const char *name);

/* Runs the profile name on R->O: sorts the tree (so that every list is in tag order, as the edits
   rely on), resets the edit position to the top level, looks for the profile under its own name and
   then in the directories of ZARNEL_PREDEF_PATH, and runs it at depth 0 (action) with a fresh count
   of lines. Returns action's result; R->includedepth is -1 again afterwards. */
int16_t run_profile(S_ProfileRun *R, const char *name);

/* What a path that profile_files lists is to the run. */
typedef enum E_ProfilePlace {
    PROFILE_FOUND,  /* a profile the run reads: where find_profile finds it, or the name as given
                       when it is found nowhere */
    PROFILE_AHEAD,  /* a place where find_profile looks for it before the place where it finds it,
                       or any place of its search when it finds it nowhere: a file made there would
                       be run in its place */
    PROFILE_BEHIND  /* the place where it is found, or one looked at after it */
} E_ProfilePlace;

/* One path that profile_files lists. */
typedef struct S_ProfilePath {
    char *path;            /* malloc'd */
    char *name;            /* malloc'd: the profile as the -p switch or its f line names it */
    E_ProfilePlace place;
} S_ProfilePath;

/* The profiles that a run of the profile name reads: name as find_profile finds it, then every
   profile that an f line of a profile of the list names, found the same way and each once (also
   under another name of it), those that cannot be opened too, and for each name every place where
   find_profile looks for it (the name itself and along ZARNEL_PREDEF_PATH), since a file made at one
   of them would be found in its place, each with what it is to the run. *paths receives a malloc'd
   table of *n paths, the main profile first; free it with free_profile_files. 0; -1 when memory
   runs out (*paths null). */
int16_t profile_files(const char *name, S_ProfilePath **paths, size_t *n);
void free_profile_files(S_ProfilePath *paths, size_t n);

#ifdef __cplusplus
}
#endif

#endif
