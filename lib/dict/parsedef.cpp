// Token readers for the definition files: a line buffer over an open file, read piece by piece.
#include "parsedef.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "libzarnel.h"

namespace {

// The file is read in blocks of this size: one read call per block instead of one library call per
// character.
constexpr size_t kBlockBytes = 16 * 1024;

// A reader as pd_init_buffer makes it: the public view first, then the block of the file read
// ahead of the pieces. Nothing is read before the first piece is needed, so a reader that is made
// and never used leaves the file where it was.
struct Reader {
    S_pd_buffer pub;
    size_t blockpos;  // next unused byte of block
    size_t blocklen;  // bytes of block in use
    bool at_end;      // the file gave no more bytes (end or read error): it is not read again
    char block[kBlockBytes];
};
static_assert(std::is_standard_layout_v<Reader>, "a reader is reached through its first member");

Reader *reader_of(S_pd_buffer *buf) { return reinterpret_cast<Reader *>(buf); }

// Makes sure the block holds an unused byte, reading the next block when it is used up. False at
// the end of the file.
bool refill(Reader *r)
{
    if (r->blockpos < r->blocklen)
        return true;
    if (r->at_end)
        return false;
    r->blockpos = 0;
    r->blocklen = std::fread(r->block, 1, sizeof r->block, r->pub.f);
    r->at_end = r->blocklen == 0;
    return !r->at_end;
}

// Makes sure a character is waiting at linebufpos, taking the next piece when the current one is
// used up. A piece ends after its newline or after PD_LINEBUF_CHARS characters; a NUL byte ends it
// too (it could not be held in the terminated buffer) and is dropped. False at the end of the file.
bool fill(S_pd_buffer *buf)
{
    if (buf->linebufpos < sizeof buf->linebuf && buf->linebuf[buf->linebufpos] != '\0')
        return true;
    buf->linebuf[0] = '\0';
    buf->linebufpos = 0;
    if (buf->f == nullptr)
        return false;
    Reader *r = reader_of(buf);
    size_t n = 0;
    while (n < PD_LINEBUF_CHARS && refill(r)) {
        // Copy from the block up to a newline or NUL, within the room left in the piece.
        size_t room = std::min(PD_LINEBUF_CHARS - n, r->blocklen - r->blockpos);
        const char *from = r->block + r->blockpos;
        size_t k = 0;
        while (k < room && from[k] != '\n' && from[k] != '\0')
            k++;
        std::memcpy(buf->linebuf + n, from, k);
        n += k;
        r->blockpos += k;
        if (k == room)
            continue;  // the piece is full or the block used up
        char c = from[k];
        r->blockpos++;
        if (c == '\n') {
            buf->linebuf[n++] = c;
            break;
        }
        // A NUL ends a piece that holds something; before anything is read it is skipped, since an
        // empty piece would look like the end of the file.
        if (n > 0)
            break;
    }
    buf->linebuf[n] = '\0';
    return n > 0;
}

char *rest(S_pd_buffer *buf) { return buf->linebuf + buf->linebufpos; }

// Drops what is left of the current piece, so that the next read starts with the next piece.
void discard_piece(S_pd_buffer *buf) { buf->linebufpos += static_cast<uint32_t>(std::strlen(rest(buf))); }

// Skips the white space of the current piece only. False when nothing else is left in it (the
// white space is then consumed).
bool skip_piece_spaces(S_pd_buffer *buf)
{
    while (zk_is_space(*rest(buf)))
        buf->linebufpos++;
    return *rest(buf) != '\0';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

S_pd_buffer *pd_init_buffer(FILE *f)
{
    auto *r = static_cast<Reader *>(std::malloc(sizeof(Reader)));
    if (r == nullptr)
        return nullptr;
    std::memset(&r->pub, 0, sizeof r->pub);
    r->pub.f = f;
    r->blockpos = 0;
    r->blocklen = 0;
    r->at_end = false;
    return &r->pub;
}

void pd_done_buffer(S_pd_buffer **buf)
{
    if (buf == nullptr || *buf == nullptr)
        return;
    std::free(reader_of(*buf));
    *buf = nullptr;
}

int16_t pd_skip_expr(S_pd_buffer *buf, const char *expr)
{
    if (buf == nullptr)
        return -1;
    std::string_view set(expr != nullptr ? expr : "");
    if (set.size() >= 2 && set.front() == '[' && set.back() == ']')
        set = set.substr(1, set.size() - 2);
    for (;;) {
        if (!fill(buf))
            return -1;
        if (set.find(*rest(buf)) == std::string_view::npos)
            return 0;
        buf->linebufpos++;
    }
}

int16_t pd_skip_spaces(S_pd_buffer *buf)
{
    if (buf == nullptr)
        return -1;
    for (;;) {
        if (!fill(buf))
            return -1;
        const char *p = rest(buf);
        while (zk_is_space(*p))
            p++;
        buf->linebufpos = static_cast<uint32_t>(p - buf->linebuf);
        if (*p != '\0')
            return 0;
    }
}

int16_t pd_skip_comment(S_pd_buffer *buf)
{
    for (;;) {
        if (pd_skip_spaces(buf) < 0)
            return -1;
        if (*rest(buf) != '#')
            return 1;
        // A comment runs to the end of its line, which may lie several pieces further on.
        for (;;) {
            if (!fill(buf))
                return -1;
            char *nl = std::strchr(rest(buf), '\n');
            if (nl != nullptr) {
                buf->linebufpos = static_cast<uint32_t>(nl - buf->linebuf) + 1;
                break;
            }
            discard_piece(buf);
        }
    }
}

int16_t pd_peek_one_char(S_pd_buffer *buf)
{
    if (buf == nullptr || !fill(buf))
        return -1;
    return static_cast<unsigned char>(*rest(buf));
}

int16_t pd_match_one_char(S_pd_buffer *buf, int16_t c)
{
    int16_t next = pd_peek_one_char(buf);
    if (next >= 0 && next == c)
        buf->linebufpos++;
    return next;
}

int16_t pd_skip_char(S_pd_buffer *buf, char c)
{
    if (buf == nullptr || !fill(buf))
        return -1;
    if (*rest(buf) != c)
        return 0;
    buf->linebufpos++;
    return 1;
}

int16_t pd_get_char_value(S_pd_buffer *buf)
{
    int16_t next = pd_peek_one_char(buf);
    if (next >= 0)
        buf->linebufpos++;
    return next;
}

int16_t pd_get_string_value(S_pd_buffer *buf, char *value, uint32_t len)
{
    if (buf == nullptr || value == nullptr)
        return -1;
    value[0] = '\0';
    if (!fill(buf))
        return -1;
    if (*rest(buf) != '"')
        return 0;
    buf->linebufpos++;
    // Copy while the text fits; a longer one is still read to its closing mark, then refused.
    uint64_t total = 0;
    for (;;) {
        if (!fill(buf)) {
            value[0] = '\0';
            return -1;
        }
        const char *start = rest(buf);
        const char *mark = std::strchr(start, '"');
        size_t n = mark != nullptr ? static_cast<size_t>(mark - start) : std::strlen(start);
        if (total + n <= len)
            std::memcpy(value + total, start, n);
        total += n;
        buf->linebufpos += static_cast<uint32_t>(n);
        if (mark != nullptr) {
            buf->linebufpos++;
            break;
        }
    }
    if (total > len) {
        value[0] = '\0';
        return 0;
    }
    value[total] = '\0';
    return 1;
}

int16_t pd_get_short_value(S_pd_buffer *buf, int16_t *value)
{
    if (value != nullptr)
        *value = 0;
    if (buf == nullptr || !fill(buf))
        return -1;
    if (!skip_piece_spaces(buf))
        return -1;
    const char *p = rest(buf);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9') {
        discard_piece(buf);
        return 0;
    }
    int32_t v = 0;
    const int32_t limit = negative ? 32768 : 32767;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > limit) {  // does not fit 16 bits: a format error, never a wrapped number
            discard_piece(buf);
            return 0;
        }
    }
    buf->linebufpos = static_cast<uint32_t>(p - buf->linebuf);
    if (value != nullptr)
        *value = static_cast<int16_t>(negative ? -v : v);
    return 1;
}

int16_t pd_get_hex_value(S_pd_buffer *buf, uint32_t *value)
{
    if (value != nullptr)
        *value = 0;
    if (buf == nullptr || !fill(buf))
        return -1;
    const char *p = rest(buf);
    const char *q = p;
    while (zk_is_space(*q))
        q++;
    if (*q == '\0') {
        buf->linebufpos = static_cast<uint32_t>(q - buf->linebuf);
        return -1;
    }
    if (p[0] != '0' || p[1] != 'x' || hex_digit(p[2]) < 0) {
        discard_piece(buf);
        return 0;
    }
    p += 2;
    uint64_t v = 0;
    for (int d; (d = hex_digit(*p)) >= 0; p++) {
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) {
            discard_piece(buf);
            return 0;
        }
    }
    buf->linebufpos = static_cast<uint32_t>(p - buf->linebuf);
    if (value != nullptr)
        *value = static_cast<uint32_t>(v);
    return 1;
}

int16_t pd_skip_char_spcs(S_pd_buffer *buf, char c)
{
    if (pd_skip_comment(buf) < 0)
        return -1;
    return pd_skip_char(buf, c);
}

int16_t pd_get_string_value_spcs(S_pd_buffer *buf, char *value, uint32_t len)
{
    if (value != nullptr)
        value[0] = '\0';
    if (pd_skip_comment(buf) < 0)
        return -1;
    return pd_get_string_value(buf, value, len);
}

int16_t pd_get_short_value_spcs(S_pd_buffer *buf, int16_t *value)
{
    if (value != nullptr)
        *value = 0;
    if (pd_skip_comment(buf) < 0)
        return -1;
    return pd_get_short_value(buf, value);
}

int16_t pd_get_hex_value_spcs(S_pd_buffer *buf, uint32_t *value)
{
    if (value != nullptr)
        *value = 0;
    if (pd_skip_comment(buf) < 0)
        return -1;
    return pd_get_hex_value(buf, value);
}
