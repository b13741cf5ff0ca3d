/* Frames worked on by several threads at once and handed back in frame order; hidden, not part of
   the library's interface. */
#ifndef ZARNEL_FRAMEPOOL_INTERNAL_H
#define ZARNEL_FRAMEPOOL_INTERNAL_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* The most threads zk_threads gives. */
#define ZK_MAX_THREADS 256u

/* Threads for work on frames: the environment's ZARNEL_THREADS when it is a whole decimal number
   from 1 to ZK_MAX_THREADS (larger numbers give ZK_MAX_THREADS), otherwise the processors this
   process may run on; at least 1. Read on every call. */
unsigned zk_threads(void);

/* One step of zk_run_ordered on item (from 1) held in slot (0 .. slots - 1); 0 to go on. */
typedef int (*zk_step_func)(void *ctx, unsigned slot, uint32_t item);

/* Runs items 1 .. count through three steps, at most `threads` items in flight:
     make(ctx, slot, item)  on the calling thread, items in order: fills the slot's own buffers;
     work(ctx, slot, item)  on one of up to `threads` worker threads; it touches only the slot's
                            buffers and keeps its own result there (the pool does not read it);
     take(ctx, slot, item)  on the calling thread, items in order, after the item's work.
   A slot is reused only after its item was taken. With threads <= 1 (or one item) every step runs
   on the calling thread, make, work, take for one item after another, and no thread is started;
   when threads cannot be started the run goes on with those that could (or none).
   The first make or take that does not give 0 ends the run: nothing more is made, work not yet
   begun is skipped, work begun is waited for, and no take follows. Every worker is joined before
   the call returns. 0 when every item was taken; otherwise the failing step's result. */
int zk_run_ordered(uint32_t count, unsigned threads, void *ctx, zk_step_func make, zk_step_func work,
                   zk_step_func take);

ZARNEL_END_C

#endif
