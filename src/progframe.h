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

/* The lines of every long usage that explain the digits of -v. */
constexpr const char *kVerboseLevels =
    "  Valid values for both <E> (stderr) and <F> (log file) digits are\n"
    "    0   do not print any messages\n"
    "    1   print only errors\n"
    "    2   print errors and warnings\n"
    "    3   print errors, warnings and other information\n";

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

/* -V: the version text on standard error, then status 1 (no log exists yet). */
[[noreturn]] inline void print_version(const char *version_string)
{
    fprintf(stderr, "%s\n", version_string);
    fflush(stderr);
    log_abort(nullptr, "");
}

/* Replaces the owned copy in *field by a copy of value (null: none). */
inline void replace(char **field, const char *value)
{
    free(*field);
    *field = value != nullptr ? strdup(value) : nullptr;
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
