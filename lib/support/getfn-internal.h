/* What the library says when a file that its definition-file finder looks for is not there; not
   exported. */
#ifndef ZARNEL_GETFN_INTERNAL_H
#define ZARNEL_GETFN_INTERNAL_H

#include "log.h"

/* Logs at level 1, in one line, that the file deffilename, which is what to the run ("definition
   file", "UID root file"), was not found. With defpath (the finder looks where
   getDICOMdeffilefromenvpath does) the line says where it was looked for: the name itself in the
   working directory and each place along ZARNEL_DEF_PATH (getdeffileplaces), a place holding
   something other than a regular file, or a file at a path too long for the finders (512 bytes with
   the terminator, as the library calls them), marked so, or that the variable is not set or names no
   directory; names are shown as zk_printable writes them, a path cut at 200 bytes and the places
   after the eighth counted, not listed. Without defpath (a finder of the caller's own) it says
   only that the finder found none. Nothing for a null session. Throws nothing. */
void log_deffile_missing(log_session *s, const char *what, const char *deffilename, bool defpath);

#endif
