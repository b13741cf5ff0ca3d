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
    char *tmpname;     /* its name, "_zarnel_XXXXXX.tmp" in the destination's directory */
    char *name;        /* the destination */
} S_SafeOutput;

/* Creates a new temporary file "_zarnel_XXXXXX.tmp" (a name no other file has) in the directory of
   name, with mode 0666 less the umask, and opens it for writing in *so. 0; -1 with *so empty and
   nothing created when name is null or empty, memory runs out, or the file cannot be created
   ("Cannot create a temporary file in directory %s: %s" with the system's reason, at level 1). */
ZARNEL_API int16_t safe_open(log_session *log, S_SafeOutput *so, const char *name);

/* Finishes the output: flushes and closes the temporary file and renames it to the destination,
   which it replaces. 0; -1 when a write, the flush, the close or the rename failed ("Cannot write
   %s: %s" or "Cannot rename %s to %s: %s" with the system's reason, at level 1): the temporary
   file is removed and the destination stays as it was. *so is empty afterwards. */
ZARNEL_API int16_t safe_commit(log_session *log, S_SafeOutput *so);

/* Gives the output up: closes and removes the temporary file; the destination stays as it was.
   *so is empty afterwards; an empty record or null does nothing. */
ZARNEL_API void safe_abandon(S_SafeOutput *so);

ZARNEL_END_C

#endif
