/* An append-only pool of short strings in fixed-size chunks. */
#ifndef ZARNEL_DSTRBUF_H
#define ZARNEL_DSTRBUF_H

#include <stdint.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* There is always at least one chunk; byte 0 of chunk 0 is the shared empty string. Strings are
   never moved or freed one by one: a pooled pointer stays valid until DoneDStringBuffer. */
typedef struct DStringBuffer {
    int32_t allocstep;   /* size in bytes of every chunk */
    int16_t number;      /* number of chunks */
    int32_t *usedsize;   /* bytes used in each chunk */
    char **chunks;       /* the chunks */
} DStringBuffer;

/* A pool with one chunk of allocstep bytes holding the empty string; null when allocstep is below 1
   or an allocation fails. The caller releases it with DoneDStringBuffer. */
ZARNEL_API DStringBuffer *InitDStringBuffer(int32_t allocstep);

/* A pooled copy of s, owned by the pool: the shared empty string for "", else the first chunk with
   room (first fit) or a new chunk. Null for a null pool or s, for a string whose length plus its
   terminator exceeds allocstep, when no further chunk can be counted or allocated (the pool is
   then unchanged). */
ZARNEL_API char *AddToDStringBuffer(DStringBuffer *dsb, const char *s);

/* Frees the pool *dsb with all its strings and sets *dsb to null; nothing for a null pool. */
ZARNEL_API void DoneDStringBuffer(DStringBuffer **dsb);

ZARNEL_END_C

#endif
