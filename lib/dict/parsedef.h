/* Token readers for the definition files: braces, quoted texts, hexadecimal tags, decimal numbers, comments. */
#ifndef ZARNEL_PARSEDEF_H
#define ZARNEL_PARSEDEF_H

#include <stdint.h>
#include <stdio.h>
#include "zexport.h"

ZARNEL_BEGIN_C

/* Longest piece of a line that the reader holds at once; a longer line arrives in several pieces. */
#define PD_LINEBUF_CHARS 256

/* One reader over an open file. The file is opened and closed by the caller.
   linebuf holds the current piece of a line (its end-of-line character included), terminated;
   linebufpos is the read position inside it. A NUL byte in the file ends a piece and is not
   passed on. The reader takes the file in large blocks, from the first piece on: once it has read,
   the file's position lies ahead of the pieces handed out. Readers are made by pd_init_buffer only
   (the block lives behind these fields). */
typedef struct S_pd_buffer {
    FILE *f;
    char linebuf[PD_LINEBUF_CHARS + 1];
    uint32_t linebufpos;
} S_pd_buffer;

/* Every token reader returns -1 when the end of the file is reached; characters are returned as
   their unsigned byte value (0..255). When a reader finds the piece used up it reads the next one. */

/* A new reader over f with an empty buffer; null when out of memory. Free it with pd_done_buffer. */
ZARNEL_API S_pd_buffer *pd_init_buffer(FILE *f);

/* Frees *buf and sets it to null (nothing for null); the file stays open. */
ZARNEL_API void pd_done_buffer(S_pd_buffer **buf);

/* Skips the longest run of characters of the set expr, across pieces. expr lists the characters,
   optionally between '[' and ']' ("[ \t]"). 0 when a character outside the set follows, -1 at the end. */
ZARNEL_API int16_t pd_skip_expr(S_pd_buffer *buf, const char *expr);

/* pd_skip_expr over blank, tab, form feed, vertical tab, newline and carriage return. */
ZARNEL_API int16_t pd_skip_spaces(S_pd_buffer *buf);

/* Skips white space and '#' comments (a comment runs to the end of its line, end of line included).
   1 when positioned at the next token character, -1 at the end of the file. */
ZARNEL_API int16_t pd_skip_comment(S_pd_buffer *buf);

/* The next character, not consumed; -1 at the end. */
ZARNEL_API int16_t pd_peek_one_char(S_pd_buffer *buf);

/* When the next character is c it is consumed and c returned; otherwise the next character is
   returned and not consumed; -1 at the end. */
ZARNEL_API int16_t pd_match_one_char(S_pd_buffer *buf, int16_t c);

/* 1 when the next character is c (consumed), 0 when it is another (not consumed), -1 at the end. */
ZARNEL_API int16_t pd_skip_char(S_pd_buffer *buf, char c);

/* The next character, consumed; -1 at the end. */
ZARNEL_API int16_t pd_get_char_value(S_pd_buffer *buf);

/* Reads a text between double quotation marks into value (a buffer of len + 1 bytes), across lines
   (their end-of-line characters kept); there is no escape. 1 when read (also ""), both marks
   consumed; 0 when the next character is not '"' (nothing consumed) or when the text is longer than
   len characters (the text is consumed and refused, never cut); -1 when the file ends first.
   value is the empty text unless 1 is returned. */
ZARNEL_API int16_t pd_get_string_value(S_pd_buffer *buf, char *value, uint32_t len);

/* Reads a decimal 16-bit signed number with optional sign from the current piece (leading white
   space of the piece skipped). 1 when read; 0 when the text there is not a number or the number
   does not fit 16 bits (the rest of the piece is then discarded); -1 when only white space is left
   in the piece or at the end. *value is 0 unless 1 is returned. */
ZARNEL_API int16_t pd_get_short_value(S_pd_buffer *buf, int16_t *value);

/* Reads "0x" (lower case, exactly at the position) and hexadecimal digits of either case into a
   32-bit unsigned number; results as for pd_get_short_value, 0 also for a value above 0xFFFFFFFF. */
ZARNEL_API int16_t pd_get_hex_value(S_pd_buffer *buf, uint32_t *value);

/* The same readers after pd_skip_comment: -1 when the file ends before a token. */
ZARNEL_API int16_t pd_skip_char_spcs(S_pd_buffer *buf, char c);
ZARNEL_API int16_t pd_get_string_value_spcs(S_pd_buffer *buf, char *value, uint32_t len);
ZARNEL_API int16_t pd_get_short_value_spcs(S_pd_buffer *buf, int16_t *value);
ZARNEL_API int16_t pd_get_hex_value_spcs(S_pd_buffer *buf, uint32_t *value);

ZARNEL_END_C

#endif
