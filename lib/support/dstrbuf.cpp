/* An append-only pool of short strings in fixed-size chunks. */
#include "dstrbuf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

DStringBuffer *InitDStringBuffer(int32_t allocstep)
{
    if (allocstep < 1)
        return nullptr;
    auto *dsb = static_cast<DStringBuffer *>(std::malloc(sizeof(DStringBuffer)));
    auto *used = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
    auto *chunks = static_cast<char **>(std::malloc(sizeof(char *)));
    auto *chunk = static_cast<char *>(std::malloc(static_cast<size_t>(allocstep)));
    if (dsb == nullptr || used == nullptr || chunks == nullptr || chunk == nullptr) {
        std::free(dsb);
        std::free(used);
        std::free(chunks);
        std::free(chunk);
        return nullptr;
    }
    chunk[0] = '\0';  // the shared empty string
    used[0] = 1;
    chunks[0] = chunk;
    dsb->allocstep = allocstep;
    dsb->number = 1;
    dsb->usedsize = used;
    dsb->chunks = chunks;
    return dsb;
}

char *AddToDStringBuffer(DStringBuffer *dsb, const char *s)
{
    if (dsb == nullptr || s == nullptr)
        return nullptr;
    if (s[0] == '\0')
        return dsb->chunks[0];
    size_t need = std::strlen(s) + 1;
    if (need > static_cast<size_t>(dsb->allocstep))
        return nullptr;

    int idx = -1;
    for (int i = 0; i < dsb->number; i++) {
        if (static_cast<size_t>(dsb->usedsize[i]) + need <= static_cast<size_t>(dsb->allocstep)) {
            idx = i;
            break;
        }
    }
    if (idx < 0) {
        // The chunk count is 16 bits wide: a full pool refuses rather than wrap the count.
        if (dsb->number >= INT16_MAX)
            return nullptr;
        int n = dsb->number;
        // Both tables grow by one entry; a table that grew before a later allocation failed
        // is merely longer than the count, which stays as it was.
        auto *used = static_cast<int32_t *>(std::realloc(dsb->usedsize, sizeof(int32_t) * (n + 1)));
        if (used == nullptr)
            return nullptr;
        dsb->usedsize = used;
        auto *chunks = static_cast<char **>(std::realloc(dsb->chunks, sizeof(char *) * (n + 1)));
        if (chunks == nullptr)
            return nullptr;
        dsb->chunks = chunks;
        auto *chunk = static_cast<char *>(std::malloc(static_cast<size_t>(dsb->allocstep)));
        if (chunk == nullptr)
            return nullptr;
        used[n] = 0;
        chunks[n] = chunk;
        dsb->number = static_cast<int16_t>(n + 1);
        idx = n;
    }
    char *dst = dsb->chunks[idx] + dsb->usedsize[idx];
    std::memcpy(dst, s, need);
    dsb->usedsize[idx] += static_cast<int32_t>(need);
    return dst;
}

void DoneDStringBuffer(DStringBuffer **dsb)
{
    if (dsb == nullptr || *dsb == nullptr)
        return;
    DStringBuffer *p = *dsb;
    for (int i = 0; i < p->number; i++)
        std::free(p->chunks[i]);
    std::free(p->chunks);
    std::free(p->usedsize);
    std::free(p);
    *dsb = nullptr;
}
