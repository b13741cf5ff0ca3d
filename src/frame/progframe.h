/* What every program's main shares: the switch table, from which the getopt string and the help
   lines of the long usage come, the parse of the switches common to all programs, the usage and
   version exits. */
#ifndef ZARNEL_PROGFRAME_H
#define ZARNEL_PROGFRAME_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "getopt2.h"
#include "appdata.h"
#include "log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The lines of the long usage that explain the digits of -v, up to the last one (which the programs
   indent differently). */
#define FRAME_VERBOSE_LEVELS                                                \
    "Verbose levels:\n"                                                     \
    "  Valid values for both <E> (stderr) and <F> (log file) digits are\n"  \
    "    0   do not print any messages\n"                                   \
    "    1   print only errors\n"                                           \
    "    2   print errors and warnings\n"                                   \
    "    3   print errors, warnings and other information\n"

/* The last line of the usual long usage, after the verbosity lines. */
#define FRAME_VERBOSE_DEFAULT "If <F> is omitted <E> is used instead.\n"

/* The end of the long usage of a program that reads codec maps: where the user map comes from. */
#define FRAME_USER_CODEC_MAP                                                      \
    "Environment:\n"                                                           \
    "  ZARNEL_USER_CODEC_PATH\tdirectory of the user codec map usrcodec.map;\n"   \
    "\tunset, none is read (set it to . for the working directory)\n"

/* The head of the terms of a long usage whose first term is a file. */
#define FRAME_FILE_TERMS "Terms:\n<file>\tis a file name (with or without path)\n"

/* One row of a program's switch table. */
typedef struct S_SwitchRow {
    char letter;          /* switch letter; 0 for a line that is no switch (the "@" line) */
    int takesArgument;    /* 1: the switch takes an argument (':' in the getopt string) */
    const char *word;     /* as the long usage shows it ("-V", "-mo", "@"); null: no line */
    const char *help;
    const char *more;     /* a second line of help, or null */
    int rank;             /* position of the line in the long usage (ascending; ties in table order) */
    char **text;          /* receives a malloc'd copy of the argument (the last one given); null: the
                             program's own switch function takes the switch */
} S_SwitchRow;

/* The rows of the switches that every program has, each at the given rank of the long usage: -?
   and -h (no line), -V, -v, -l and the "@" line of argument files; and -i and -o, which most
   programs have, with their usual help lines. The rows of -l, -i and -o name where their argument
   is kept (null: the program's own switch function takes it). */
#define FRAME_ROWS_HELP {'?', 0, NULL, NULL, NULL, 0, NULL}, {'h', 0, NULL, NULL, NULL, 0, NULL}
#define FRAME_ROW_VERSION(rank) {'V', 0, "-V", "print version information and exit", NULL, rank, NULL}
#define FRAME_ROW_VERBOSITY(rank) {'v', 1, "-v", "verbose level", NULL, rank, NULL}
#define FRAME_ROW_LOG(rank, text) {'l', 1, "-l", "name of log file", NULL, rank, text}
#define FRAME_ROW_ARGUMENT_FILE(rank) {0, 0, "@", "name of file containing command line arguments", NULL, rank, NULL}
#define FRAME_ROW_INPUT(rank, text) {'i', 1, "-i", "name of input file (DICOM format)", NULL, rank, text}
#define FRAME_ROW_OUTPUT(rank, text) {'o', 1, "-o", "name of output file (DICOM format)", NULL, rank, text}

/* A program's command line: its texts, its switch table and where -v stores its value. */
typedef struct S_ProgramFrame {
    const char *version_string;   /* "<title> <version>", the first line of both usages */
    const char *short_switches;   /* what follows the program word in the short usage */
    const char *long_switches;    /* the same in the long usage */
    const S_SwitchRow *rows;
    size_t n;
    const char *terms;            /* the long usage after the help lines of the switches */
    int16_t *mask;                /* receives the verbosity of -v */
    int *errors;                  /* null: a bad value or a word left after the switches ends the
                                     process with the short usage; else each is counted here and
                                     the program decides after the parse */
} S_ProgramFrame;

/* A program's own switches: letter and argument (null for a switch without); 0, or -1 for a bad
   value. */
typedef int (*frame_switch_func)(int letter, const char *arg);

/* Parses the command line (and its argument files) by the switch table, opt1s prepared here: -V
   ends with the version; -h, -?, an unknown letter or a missing argument with the long usage; -v
   (a digit E, an optional digit F, F = E when omitted, further characters ignored) is stored, and
   the argument of a row with a text (an empty one is a bad value); every other letter goes to on_switch (null: none), and its -1
   ends with the short usage, as do words left after the switches. */
void frame_parse_switches(const S_ProgramFrame *f, getopt1s *opt1s, int argc, char **argv, frame_switch_func on_switch);

/* Prints "<version_string>\nUsage:\n  <prog> <short_switches>\n" on standard error and ends the
   process with status 1. */
__attribute__((noreturn)) void frame_short_usage(const S_ProgramFrame *f, const char *prog);

/* Prints "<version_string>\nUsage:\n  <prog> <long_switches>\nSwitches:\n" on standard output, the
   help lines of the rows that have a word in the order of their ranks ("  %-3s\t%s\n", then
   "     \t%s\n" for a second line), then terms, and ends the process with status 1. */
__attribute__((noreturn)) void frame_long_usage(const S_ProgramFrame *f, const char *prog);

/* A file that the run reads or writes, which the log file must not be. */
typedef struct S_RunFile {
    const char *path;   /* null: no file (the row is passed over) */
    const char *role;   /* what the file is to the run, as the refusal names it: "the input file" */
} S_RunFile;

/* The definition files that InitTagDef reads, and those that InitUABCDef reads besides, by the
   names their finder looks for. */
#define FRAME_DICTIONARY_FILES "tag_tab.def", "tag2_tab.def"
#define FRAME_OBJECT_DEFINITION_FILES "uid_tab.def", "uid2_tab.def", "ab_tab.def", "ab2_tab.def", "c_tab.def", "c2_tab.def"

/* The name of the default codec map, which loadCodecMap looks for along ZARNEL_DEF_PATH. */
#define FRAME_DEFAULT_CODEC_MAP "defcodec.map"

/* What a run reads besides the files it names itself, which the log file must not be either. */
typedef struct S_RunReads {
    const getopt1s *opt1s;          /* the argument files its switch parser read; null: none */
    const char *const *deffiles;    /* the names of the files it finds with App->getdeffile (definition
                                       files, "base.uid"), ended by null; null: none */
    int codecmaps;                  /* 1: it reads the codec maps (loadCodecMap) and loads their libraries */
} S_RunReads;

/* Starts App's log (App->log, owner App) on logfile (null: standard error only) with the verbosity
   mask, ident as its version line and the command line argc, argv. Before anything is opened for
   writing, the log file is refused when it is one of files[0 .. n-1] or of what reads names (each
   definition file as App->getdeffile finds it, and every place along ZARNEL_DEF_PATH where it is
   looked for; each codec map as loadCodecMap finds it, and the places of the default one; each
   codec library that a map names, where the loader would open it or try it again) (the same
   file, also through links: device and inode; when either is not there yet, the same path once
   every link and "." or ".." is resolved), and when it cannot be opened for writing:
   "Cannot open log file \"%s\": " with the role and path of that file ("it is the input file
   \"in.dcm\"") or the system's reason is printed on standard error and the process ends with
   status 1. reads may be null. */
void frame_start_log(S_AppData *App, const char *logfile, const S_RunReads *reads, const S_RunFile *files,
                     size_t n, const char *ident, int16_t mask, int argc, char **argv);

/* 1 when the paths a and b name one file: the same device and inode, also through links; when
   either is not there yet, the same path once every link and "." or ".." is resolved. Else 0. */
int frame_same_file(const char *a, const char *b);

/* 1 when writing to path would replace a file that the run reads besides those it names itself (what
   frame_start_log was given in reads: an argument file, a definition file, a codec map or library,
   found where the run finds it, through links and other names too), after logging "The output file
   "<path>" is <what it is> "<its name>": it is not replaced." at level 1; also 1 when path is a
   place where a definition file or the default codec map of the run is looked for ahead of the one
   it finds (anywhere along its search when none is found), since later runs would read the output
   in its place: "The output file "<path>" would be read as <what> "<name>" by later runs: it is not
   written." Else 0, without a word. */
int frame_output_refused(log_session *log, const char *path);

/* Logs at level 1 "The output file "<path>" would be read as <what> "<name>" by later runs: it is
   not written.", for an output at a place where a file that the run reads (what it is, such as "the
   data file", and its name as the run looks for it) is looked for ahead of the place where it is
   found. */
void frame_refuse_output_ahead(log_session *log, const char *path, const char *what, const char *name);

/* 1 when path names the file that App's log writes into, else 0 (also without a log file). */
int frame_is_log(const S_AppData *App, const char *path);

/* Ends the run after a failure on the file path: logs msg, then on the next line path, ": " and
   reason (the system's text, or the finding that made the file unusable), both at level 1, and
   ends the process through log_abort (status 1). */
__attribute__((noreturn)) void frame_abort_file(log_session *log, const char *msg, const char *path,
                                                const char *reason);

/* Reads the DICOM file path into Object (DO_importObjectFromFileWhy); a file that cannot be read
   ends the run with msg and, on the next line, the file and why (frame_abort_file). */
void frame_import_object(S_AppData *App, const char *path, DicomIOObject *Object, const char *msg);

/* Value of frame_syntax_letter for "-mon": no meta header. */
#define FRAME_NO_META_HEADER 4

/* The transfer syntax that the argument of -mo (dataset 0) or -do (dataset 1) names: "o" and one of
   "i", "e", "b", for the data set also "c", for the meta header also "n" (FRAME_NO_META_HEADER).
   With whole, nothing may follow the letter; without it, what follows is ignored. -1 for anything
   else. */
int frame_syntax_letter(const char *arg, int dataset, int whole);

/* Replaces the malloc'd text *field by a copy of value (null gives null); when memory runs out,
   prints "Out of memory." on standard error and ends the process with status 1. */
void frame_replace(char **field, const char *value);

/* The files of a directory run by their identity (device and inode), whatever name or link leads
   to them: what no output of the run may replace. */
typedef struct S_RunFiles S_RunFiles;

/* A new empty set, which the caller owns (frame_files_done); null when memory runs out. */
S_RunFiles *frame_files_new(void);

/* Frees the set *pp and clears *pp; null, or a null set, does nothing. */
void frame_files_done(S_RunFiles **pp);

/* Adds the file that path leads to (links followed), met by the name path, as kind (what it is to
   the run, "input file"; a text that outlives the set). A file already in the set keeps the name
   and kind it was first added with; a path that leads to no file adds nothing. 0; -1 when memory
   runs out (the set is as it was). */
int frame_files_add(S_RunFiles *set, const char *path, const char *kind);

/* The file of set that writing to path would replace: the file path leads to, by its own name,
   through a link or by another name of it. Its name as the set met it (valid while the set is not
   changed), and its kind in *kind (may be null); null when path leads to no file of the set. */
const char *frame_files_replaced(const S_RunFiles *set, const char *path, const char **kind);

/* What a directory run does with one of its entries. */
typedef enum E_EntryUse {
    FRAME_ENTRY_READ,      /* read it: a regular file */
    FRAME_ENTRY_DIRECTORY, /* leave it out without a word */
    FRAME_ENTRY_SKIP       /* leave it out with a warning */
} E_EntryUse;

/* What a directory run does with the entry path, links followed: a regular file is read, a
   directory left out; anything else (a FIFO, a socket, a device, a link that leads to no file or
   round in a loop) is skipped, and why (n bytes, may be null) receives the warning that names it,
   its control bytes shown as \xNN ("in/p.dcm is a FIFO, not a regular file: it is skipped"), since
   opening a FIFO or a device for reading can block the run for ever. An entry that cannot be
   examined for another reason (no permission) is read, so that the reader says why it cannot be;
   no path it cannot examine is a FIFO it could open. */
E_EntryUse frame_entry_use(const char *path, char *why, size_t n);

#ifdef __cplusplus
}
#endif

#endif
