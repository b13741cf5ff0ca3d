/* The log session: messages to standard error and to an optional log file, each with its own verbosity. */
#ifndef ZARNEL_LOG_H
#define ZARNEL_LOG_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* One log session, made by log_start and freed by log_end.
   mask: bits 0-3 the level of the log file, bits 4-7 the level of standard error
   (0 nothing, 1 errors, 2 errors and warnings, 3 everything). */
typedef struct log_session {
    FILE *f;       /* the open log file, or null */
    int16_t mask;
    void *owner;   /* the only party that may end the session with log_end */
} log_session;

/* Message levels, as log_message and log_messagef take them: 1 error ("Error: "), 2 warning
   ("Warning: "), 3 information ("Info: "); a negative level -n prints without prefix under the
   threshold n; 0 and levels above 3 print without prefix under their own value. The library and
   the programs name the levels they log at: */
typedef enum {
    LL_Error = 1,              /* "Error: ", shown from stream level 1 */
    LL_Warning = 2,            /* "Warning: ", shown from stream level 2 */
    LL_Info = 3,               /* "Info: ", shown from stream level 3 */
    LL_PlainAtErrors = -1,     /* no prefix, shown where errors are: the log's stamps, the verifier's
                                  headings and findings, warnings that carry their own "Warning: "
                                  and must show where errors do */
    LL_PlainAtWarnings = -2,   /* no prefix, shown where warnings are: the verifier's warnings */
    LL_PlainAtInfo = -3        /* no prefix, shown only where everything is */
} E_LogLevel;

/* Starts a session. When logfile is not null it is opened for appending (append != 0) or from its
   start; a file that cannot be opened leaves the session without a file, silently. Writes three
   stamp lines at level -1: "*** Log start: " with the asctime date, ident, and the command line
   (argv[0] followed by each further word, each preceded by one blank).
   Returns null only when the session record cannot be allocated; the caller frees it with log_end. */
ZARNEL_API log_session *log_start(void *owner, const char *logfile, const char *ident, int16_t mask,
                                  int16_t append, int argc, char **argv);

/* Ends the session *s when it is not null and its owner is owner: writes "*** Log end  : " with the
   asctime date and its newline (so an empty line follows), closes the file, frees the session and
   sets *s to null. Does nothing otherwise. */
ZARNEL_API void log_end(log_session **s, void *owner);

/* Replaces the session's mask; nothing for a null session. */
ZARNEL_API void log_mask(log_session *s, int16_t mask);

/* Writes msg with the level's prefix and a newline to the log file, then to standard error, each
   where the stream's level allows, flushing each stream. Nothing for a null session. */
ZARNEL_API void log_message(log_session *s, const char *msg, int16_t level);

/* 1 when log_message would write a message of the level to the log file or to standard error,
   else 0 (also for a null session): a caller may leave a message unformatted that nothing would
   show. */
ZARNEL_API int log_shows(const log_session *s, int16_t level);

/* Formats the message as printf does and logs it as log_message does: the entry point through which
   the library's modules log. Nothing for a null session; the text is never cut, and not formatted
   at all where no stream would show it (log_shows). */
ZARNEL_API void log_messagef(log_session *s, int16_t level, const char *fmt, ...) ZARNEL_PRINTF(3, 4);

/* The same for a finding at a position of a file: " offset=0x<hex>(<decimal>)" follows the text. */
ZARNEL_API void log_messagef_at(log_session *s, int16_t level, uint64_t offset, const char *fmt, ...)
    ZARNEL_PRINTF(4, 5);

/* Never returns. With a session: logs msg at level 1, ends the session whatever its owner (the
   holder's pointer is not cleared) and exits with status 1. Without: exits with status 1 silently. */
ZARNEL_API __attribute__((noreturn)) void log_abort(log_session *s, const char *msg);

/* 1 when the open file descriptor fd is the file that the session writes its log into (the same
   device and inode), else 0 (also for a null session or one without a file). */
ZARNEL_API int log_is_file(const log_session *s, int fd);

/* Called with a file just opened for reading: when fd is the session's log file, the file was
   replaced by the log and would be read back as the run's own messages, so the run ends through
   log_abort (status 1) with "The <what> \"<path>\" is the log file: it is not read." (path shown
   with its control bytes as \xNN). Returns without a word otherwise. */
ZARNEL_API void log_refuse_reading(log_session *s, int fd, const char *what, const char *path);

ZARNEL_END_C

#endif
