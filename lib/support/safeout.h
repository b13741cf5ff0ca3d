/* Output files that take their name only when complete: a temporary file beside the destination, renamed into place. */
#ifndef ZARNEL_SAFEOUT_H
#define ZARNEL_SAFEOUT_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"
#include "log.h"

ZARNEL_BEGIN_C

/* One output being written. The caller owns the record; its texts belong to it while it is open. */
typedef struct S_SafeOutput {
    FILE *f;           /* the open temporary file, null when none is open */
    char *tmpname;     /* its name, "_zarnel_XXXXXX.tmp" in the directory of the file replaced */
    char *name;        /* the destination as the caller named it */
    char *target;      /* the file replaced: name, or the file its symbolic links lead to */
    char why[512];     /* why the last safe_open or safe_commit on the record failed, "" otherwise */
} S_SafeOutput;

/* Opens a new temporary file for the destination name in *so. The file replaced is name itself,
   or the file its symbolic links lead to (the links stay, as an editor keeps them). The temporary
   file is created exclusively as "_zarnel_XXXXXX.tmp" in that file's directory, with the mode
   (and, for root, the owner and group) of the file it replaces, or 0666 less the umask for a new
   one. While it is open, every signal that can be caught and would end the process (SIGHUP, SIGINT,
   SIGTERM, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, the real-time signals, a fault
   such as SIGSEGV, ...) removes it before it ends the process as it would have (a signal the
   program ignores stays ignored), and SIGXFSZ is ignored, so that a write past a file-size limit
   fails like any other.
   0; -1 with *so empty (apart from why) and nothing created when name is null or empty, memory
   runs out, the destination exists and is not a regular file (a FIFO, a device, a socket, a
   directory: never replaced), it has other hard links (replacing it would separate it from them),
   or the temporary file cannot be created or given its mode. The reason is in so->why and, when log
   is given, logged at level 1. */
ZARNEL_API int16_t safe_open(log_session *log, S_SafeOutput *so, const char *name);

/* Finishes the output: flushes the temporary file to the disk (fsync), closes it, renames it to the
   file it replaces and flushes that directory, so that a power loss cannot leave a partial file
   under the destination's name. 0 (a directory that cannot be flushed is a warning at level 2 in
   log); -1 when a write, the flush, the close or the rename failed ("Cannot write %s: %s" with the
   destination or "Cannot rename %s to %s: %s", with the system's reason, in so->why and, when log
   is given, at level 1): the temporary file is removed and the destination stays as it was.
   *so is empty afterwards (apart from why). */
ZARNEL_API int16_t safe_commit(log_session *log, S_SafeOutput *so);

/* Gives the output up: closes and removes the temporary file; the destination stays as it was.
   *so is empty afterwards; an empty record or null does nothing. */
ZARNEL_API void safe_abandon(S_SafeOutput *so);

ZARNEL_END_C

#endif
