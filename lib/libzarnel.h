/* Internals shared by the modules of libzarnel; not part of the public interface. */
#ifndef ZARNEL_LIBZARNEL_H
#define ZARNEL_LIBZARNEL_H

#if !defined(ZARNEL_BUILDING)
#error "libzarnel.h is internal to the library"
#endif

#include <stdint.h>

/* Item and delimitation tags (PS3.5 7.5). */
#define ZK_ITEM_GROUP 0xFFFEu
#define ZK_ITEM 0xE000u
#define ZK_ITEM_DELIMITATION 0xE00Du
#define ZK_SEQUENCE_DELIMITATION 0xE0DDu

/* Undefined length (PS3.5 7.1.1). */
#define ZK_UNDEFINED_LENGTH 0xFFFFFFFFu

/* Reading and writing 16- and 32-bit numbers in a file's byte order. */
static inline uint16_t zk_get16(const uint8_t *b, int big)
{
    return big ? (uint16_t)(b[0] << 8 | b[1]) : (uint16_t)(b[1] << 8 | b[0]);
}

static inline uint32_t zk_get32(const uint8_t *b, int big)
{
    if (big)
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    return (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
}

static inline void zk_put16(uint8_t *b, uint32_t v, int big)
{
    b[big ? 0 : 1] = (uint8_t)(v >> 8);
    b[big ? 1 : 0] = (uint8_t)v;
}

static inline void zk_put32(uint8_t *b, uint32_t v, int big)
{
    zk_put16(b + (big ? 0 : 2), v >> 16, big);
    zk_put16(b + (big ? 2 : 0), v & 0xFFFF, big);
}

#endif
