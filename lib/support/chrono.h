/* Stopwatch of processor time, accumulated over several runs. */
#ifndef ZARNEL_CHRONO_H
#define ZARNEL_CHRONO_H

#include <time.h>
#include "zexport.h"

ZARNEL_BEGIN_C

typedef struct CHRONO {
    clock_t mark;     /* clock() when the current run started */
    clock_t elapsed;  /* ticks of the runs already stopped */
    int initialized;  /* 1 after CHRONO_init; a zero-filled record is not initialized */
    int running;      /* 1 while a run is going */
} CHRONO;

/* Clears the stopwatch: stopped, nothing accumulated. */
ZARNEL_API void CHRONO_init(CHRONO *pC);
/* Starts a run. Warns on standard output when not initialized (and starts all the same)
   or already running (and changes nothing). */
ZARNEL_API void CHRONO_start(CHRONO *pC);
/* Ends the current run and adds it to the accumulated time; warns when no run is going. */
ZARNEL_API void CHRONO_stop(CHRONO *pC);
/* Accumulated processor time in seconds, the current run included; -1.0 with a warning
   when not initialized. */
ZARNEL_API float CHRONO_read(CHRONO *pC);
/* CHRONO_init, CHRONO_start, then CHRONO_read. */
ZARNEL_API float CHRONO_restart(CHRONO *pC);
/* Writes s unchanged to standard output, no newline added; nothing for null. */
ZARNEL_API void CHRONO_warn(const char *s);

ZARNEL_END_C

#endif
