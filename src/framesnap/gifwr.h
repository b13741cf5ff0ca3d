/* GIF writer: one picture of 8-bit colour indices with its colour map, LZW-coded as GIF87a or GIF89a. */
#ifndef ZARNEL_GIFWR_H
#define ZARNEL_GIFWR_H

#include <stdio.h>

/* The unsigned 8-bit type of pictures and colour maps. */
typedef unsigned char byte;

/* Largest width and height of a GIF picture: the logical screen holds them in 16 bits. */
#define GIF_MAX_SIDE 65535

/* Writes the picture pic (w x h colour indices, row after row) with the colour map rmap, gmap,
   bmap (numcols entries each) to the open stream fp: signature "GIF87a" ("GIF89a" when comment is
   neither null nor empty), logical screen w x h with a global colour map of the colours that
   differ (entries repeating an earlier colour share its index; the map is filled with black up to
   the next power of two, at least 2), the comment in an extension block, one image without
   interlacing, LZW-coded with codes of at most 12 bits (the GIF standard's variable-length codes),
   and the trailer. colorstyle 1 writes every colour as the grey level
   (11 red + 16 green + 5 blue) / 32; any other value writes the colours as given.
   Ownership: pic stays the caller's, except that ptype 1 hands it over: it is released with free()
   before the call returns, whatever the result.
   Result: 0 written; 1 fp is null (nothing written); -1 nothing written because an argument is
   refused (w or h outside 1..GIF_MAX_SIDE, numcols outside 1..256, a null picture or map, or a
   picture value at or beyond numcols), or the stream reported an error while or after writing.
   The reason of a non-zero result is kept for WriteGIF_message; nothing is printed. */
int WriteGIF(FILE *fp, byte *pic, int ptype, int w, int h, const byte *rmap, const byte *gmap, const byte *bmap,
             int numcols, int colorstyle, const char *comment);

/* The reason of the last non-zero result of WriteGIF in this thread, "" after a success. The text
   belongs to the writer and is valid until the next call. */
const char *WriteGIF_message(void);

#endif
