/* Internals shared by the modules of libzarnel; not part of the public interface. */
#ifndef ZARNEL_LIBZARNEL_H
#define ZARNEL_LIBZARNEL_H

#if !defined(ZARNEL_BUILDING) && !defined(ZARNEL_PROGRAM)
#error "libzarnel.h is internal to the library and its programs"
#endif

/* What this file holds needs no layer of the library. What needs a layer's types lives in that
   layer's own internal header, which includes this one: libzarnel-record.h (transfer syntaxes),
   libzarnel-dict.h (value representations), libzarnel-object.h (elements and frame vectors). A
   module includes the one of the highest layer it needs, so that no layer reaches up. */

#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

/* ---- Tags (PS3.5 7.1): compared as the unsigned number group * 65536 + element ---- */

static inline uint32_t zk_tag(uint16_t group, uint16_t element)
{
    return (uint32_t)group << 16 | element;
}

/* Item and delimitation tags (PS3.5 7.5): the group and the three element numbers; the whole tags
   are TAG_Item, TAG_ItemDelimitationItem and TAG_SequenceDelimitationItem of dicomtags.h. */
#define ZK_ITEM_GROUP 0xFFFEu
#define ZK_ITEM 0xE000u
#define ZK_ITEM_DELIMITATION 0xE00Du
#define ZK_SEQUENCE_DELIMITATION 0xE0DDu

/* Undefined length (PS3.5 7.1.1). */
#define ZK_UNDEFINED_LENGTH 0xFFFFFFFFu

/* ---- Byte order ---- */

/* Reading and writing 16- and 32-bit numbers in a file's byte order (big != 0: big endian). */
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

/* Reverses the byte order of every whole unit (2, 4 or 8 bytes) of size bytes at p, in place,
   eight bytes at a time where it can; a trailing part shorter than a unit, and any other unit,
   are left alone. */
static inline void zk_swap_units(uint8_t *p, uint64_t size, int unit)
{
    uint64_t i = 0;
    uint64_t v;
    switch (unit) {
    case 2:
        for (; i + 8 <= size; i += 8) {
            memcpy(&v, p + i, 8);
            v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
            memcpy(p + i, &v, 8);
        }
        for (; i + 2 <= size; i += 2) {
            uint16_t h;
            memcpy(&h, p + i, 2);
            h = __builtin_bswap16(h);
            memcpy(p + i, &h, 2);
        }
        break;
    case 4:
        for (; i + 8 <= size; i += 8) {
            memcpy(&v, p + i, 8);
            v = __builtin_bswap64(v);
            v = (v >> 32) | (v << 32);
            memcpy(p + i, &v, 8);
        }
        for (; i + 4 <= size; i += 4) {
            uint32_t w;
            memcpy(&w, p + i, 4);
            w = __builtin_bswap32(w);
            memcpy(p + i, &w, 4);
        }
        break;
    case 8:
        for (; i + 8 <= size; i += 8) {
            memcpy(&v, p + i, 8);
            v = __builtin_bswap64(v);
            memcpy(p + i, &v, 8);
        }
        break;
    default:
        break;
    }
}

/* Bytes of one pixel sample whose order follows the transfer syntax: 1 up to 8 bits allocated,
   else 2, 4 or 8. */
static inline int zk_sample_unit(uint16_t bitsallocated)
{
    if (bitsallocated <= 8)
        return 1;
    if (bitsallocated <= 16)
        return 2;
    if (bitsallocated <= 32)
        return 4;
    return 8;
}

/* ---- Text ---- */

/* Whether c is white space as isspace sees it in the "C" locale: blank, tab, line feed, vertical
   tab, form feed, carriage return. Any char or int (EOF too) may be passed; no locale is read. */
static inline int zk_is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* ---- Files ---- */

/* What a file of the given mode is, for a message that says why it is not taken as a regular
   file: "a directory", "a FIFO", "a socket", "a character device", "a block device", else "not a
   regular file". */
static inline const char *zk_file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

/* ---- The log of the application record: null without a record ---- */

#define ZK_LOG(app) ((app) != NULL ? (app)->log : NULL)

/* ---- Owners of C resources and formatted texts, for the C++ modules ---- */
#ifdef __cplusplus
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

/* A stream that is closed with fclose, and a block from malloc (calloc, realloc, strdup) that is
   freed with free, when their owner goes. */
struct zk_fclose {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct zk_free {
    void operator()(void *p) const { std::free(p); }
};
using zk_file = std::unique_ptr<FILE, zk_fclose>;
template <class T> using zk_owned = std::unique_ptr<T, zk_free>;

/* The text of fmt and ap as vprintf forms it; empty when it cannot be formed. May throw
   std::bad_alloc. */
inline std::string zk_vformat(const char *fmt, va_list ap)
{
    va_list count;
    va_copy(count, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, count);
    va_end(count);
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
    return text;
}

/* text with every byte outside printable ASCII (0x20 to 0x7E) written as "\xNN" (two upper-case
   hexadecimal digits), so that a log line shows what a file held and no control byte reaches a
   terminal. May throw std::bad_alloc. */
inline std::string zk_printable(const char *text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++) {
        if (*p >= 0x20 && *p <= 0x7E) {
            out += static_cast<char>(*p);
        } else {
            out += "\\x";
            out += digits[*p >> 4];
            out += digits[*p & 0xF];
        }
    }
    return out;
}

/* The first max bytes of text (all by default; null is empty) as a message shows them: as
   zk_printable writes them, and empty when memory runs out, so that a message about a file or
   what it holds never throws. */
inline std::string zk_shown(const char *text, size_t max = static_cast<size_t>(-1)) noexcept
{
    try {
        return text != nullptr ? zk_printable(std::string(text, strnlen(text, max)).c_str()) : std::string();
    } catch (...) {
        return std::string();
    }
}

inline std::string zk_shown(const std::string &text, size_t max = static_cast<size_t>(-1)) noexcept
{
    return zk_shown(text.c_str(), max);
}
#endif

#endif
