/* Stopwatch of processor time, accumulated over several runs. */
#include "chrono.h"

#include <cstdio>

void CHRONO_warn(const char *s)
{
    if (s == nullptr)
        return;
    std::fputs(s, stdout);
}

void CHRONO_init(CHRONO *pC)
{
    pC->mark = 0;
    pC->running = 0;
    pC->elapsed = 0;
    pC->initialized = 1;
}

void CHRONO_start(CHRONO *pC)
{
    if (pC->initialized != 1)
        CHRONO_warn("chronometer not init'd !");
    if (pC->running == 1) {
        CHRONO_warn("chronometer already on!");
        return;
    }
    pC->mark = clock();
    pC->running = 1;
}

void CHRONO_stop(CHRONO *pC)
{
    if (pC->running != 1) {
        CHRONO_warn("chronometer not started !");
        return;
    }
    // Adding the ticks since mark, not assigning them, lets start and stop pairs accumulate: runs
    // of 200 and 300 ticks leave 500.
    pC->elapsed += clock() - pC->mark;
    pC->running = 0;
}

float CHRONO_read(CHRONO *pC)
{
    if (pC->initialized != 1) {
        CHRONO_warn("chronometer not initialized !");
        return -1.0f;
    }
    clock_t ticks = pC->elapsed;
    // The open run is added to the local copy only; elapsed and mark stay as they were, so a later
    // CHRONO_stop does not count it twice.
    if (pC->running == 1)
        ticks += clock() - pC->mark;
    // clock() counts in microseconds on every POSIX system (CLOCKS_PER_SEC is fixed at 1000000).
    return static_cast<float>(ticks) / 1000000.0f;
}

float CHRONO_restart(CHRONO *pC)
{
    // Clearing running first matters: CHRONO_start would otherwise refuse a stopwatch that is
    // still going.
    CHRONO_init(pC);
    CHRONO_start(pC);
    return CHRONO_read(pC);
}
