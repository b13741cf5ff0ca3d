/* The frame the programs share: getopt string, version text, switch arguments, verbosity. */
#ifndef ZARNEL_PROGFRAME_H
#define ZARNEL_PROGFRAME_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zarnel.h"

namespace progframe {

/* A row of a switch table, for programs whose long usage lists the switches in the order of the
   rows with one line each. */
struct SwitchRow {
    char letter;          /* switch letter; 0 for the "@" line, which is not a switch */
    bool takesArgument;
    const char *word;     /* as shown in the long usage; null: no line */
    const char *help;
};

/* The lines of every long usage that explain the digits of -v. */
constexpr const char *kVerboseLevels =
    "Verbose levels:\n"
    "  Valid values for both <E> (stderr) and <F> (log file) digits are\n"
    "    0   do not print any messages\n"
    "    1   print only errors\n"
    "    2   print errors and warnings\n"
    "    3   print errors, warnings and other information\n";

/* The terms of a program whose only term is <file>, and the last line of the usual long usage. */
constexpr const char *kFileTerms =
    "Terms:\n"
    "<file>\tis a file name (with or without path)\n";
constexpr const char *kVerboseDefault = "If <F> is omitted <E> is used instead.\n";

/* The getopt string of a switch table: each row's letter, followed by ':' when the switch takes an
   argument, in the order of the rows; rows whose letter is 0 (the "@" line) are no switch. */
template <typename Row, size_t N>
std::string getopt_string(const Row (&rows)[N])
{
    std::string s;
    for (const Row &r : rows) {
        if (r.letter == 0)
            continue;
        s += r.letter;
        if (r.takesArgument)
            s += ':';
    }
    return s;
}

/* The end of a long usage, on standard output: "Switches:" and a line "  <word>\t<help>" for each
   row with a word, in the order of the rows, followed by "     \t<more>" for a row whose table has
   a field more and gives it; terms, the lines of the verbosity digits and last_line; then status 1
   (no log exists yet). */
template <typename Row, size_t N>
[[noreturn]] void finish_long_usage(const Row (&rows)[N], const char *terms, const char *last_line)
{
    fputs("Switches:\n", stdout);
    for (const Row &r : rows) {
        if (r.word == nullptr)
            continue;
        printf("  %-3s\t%s\n", r.word, r.help);
        if constexpr (requires { r.more; })
            if (r.more != nullptr)
                printf("     \t%s\n", r.more);
    }
    fputs(terms, stdout);
    fputs(kVerboseLevels, stdout);
    fputs(last_line, stdout);
    fflush(stdout);
    log_abort(nullptr, "");
}

/* -V: the version text on standard error, then status 1 (no log exists yet). */
[[noreturn]] inline void print_version(const char *version_string)
{
    fprintf(stderr, "%s\n", version_string);
    fflush(stderr);
    log_abort(nullptr, "");
}

/* Value of a transfer-syntax switch (-mo, -do) for "-mon": no meta header. */
constexpr int kNoMetaHeader = 4;

/* The transfer syntax that the argument of -mo (dataset false) or -do (dataset true) names: "o"
   and one of "i", "e", "b", for the data set also "c", for the meta header also "n"
   (kNoMetaHeader). With whole, nothing may follow the letter; without it, what follows is
   ignored. -1 for anything else. */
inline int syntax_letter(const char *arg, bool dataset, bool whole)
{
    if (arg == nullptr || arg[0] != 'o' || arg[1] == '\0' || (whole && arg[2] != '\0'))
        return -1;
    switch (arg[1]) {
    case 'i': return TS_ImplicitVRLittleEndian;
    case 'e': return TS_ExplicitVRLittleEndian;
    case 'b': return TS_ExplicitVRBigEndian;
    case 'c': return dataset ? TS_Encapsulated : -1;
    case 'n': return dataset ? -1 : kNoMetaHeader;
    default: return -1;
    }
}

/* Replaces the owned copy in *field by a copy of value (null: none). A copy that cannot be had ends
   the process with "Out of memory." on standard error and status 1. */
inline void replace(char **field, const char *value)
{
    free(*field);
    *field = nullptr;
    if (value == nullptr)
        return;
    *field = strdup(value);
    if (*field == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
}

/* The argument of -v, "<E>[<F>]": two digits for standard error and the log file, F defaulting to
   E; further characters are ignored. Stores E * 16 + F into *mask; false, *mask unchanged, when a
   character of the two is not a digit or the argument is empty. */
inline bool verbosity(const char *arg, int16_t *mask)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (arg == nullptr || !digit(arg[0]) || (arg[1] != '\0' && !digit(arg[1])))
        return false;
    int e = arg[0] - '0';
    int f = arg[1] != '\0' ? arg[1] - '0' : e;
    *mask = static_cast<int16_t>(e * 16 + f);
    return true;
}

}  // namespace progframe

#endif
