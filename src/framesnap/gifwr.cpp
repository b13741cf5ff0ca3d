/* GIF writer: one picture of 8-bit colour indices with its colour map, LZW-coded as GIF87a or GIF89a. */
#include "gifwr.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "cause-internal.h"

namespace {

/* GIF89a, "LZW Data": variable-length codes of at most 12 bits. The string table is an
   open-addressing hash of (prefix code, next index) keys with double hashing. */
constexpr int kMaxBits = 12;
constexpr int kMaxMaxCode = 1 << kMaxBits;   /* no code is assigned from here on */
constexpr int kHashSize = 5003;              /* a prime about 1.2 times the number of codes */
constexpr int kPacketSize = 254;             /* bytes of a data sub-block as this writer fills them */

typedef int32_t count_int;

/* The reason of the last failure of this thread, for WriteGIF_message. */
thread_local char mes[512];

/* The state of one picture: the LZW tables, the bit accumulator and the packet being filled. */
struct Coder {
    FILE *g_outfile = nullptr;
    count_int htab[kHashSize];
    uint16_t codetab[kHashSize];
    int n_bits = 0;         /* current code width */
    int maxcode = 0;        /* largest code of that width */
    int free_ent = 0;       /* next code to assign */
    int clear_flg = 0;      /* a clear code was written; the width returns to g_init_bits */
    int g_init_bits = 0;
    int ClearCode = 0;
    int EOFCode = 0;
    uint32_t cur_accum = 0;
    int cur_bits = 0;
    byte accum[256];
    int a_count = 0;

    void char_out(int c)
    {
        accum[a_count++] = static_cast<byte>(c);
        if (a_count >= kPacketSize)
            flush_char();
    }

    void flush_char()
    {
        if (a_count > 0) {
            fputc(a_count, g_outfile);
            fwrite(accum, 1, static_cast<size_t>(a_count), g_outfile);
            a_count = 0;
        }
    }

    static int max_code(int bits)
    {
        return (1 << bits) - 1;
    }

    void output(int code)
    {
        cur_accum &= (cur_bits > 0 ? (uint32_t{1} << cur_bits) - 1 : 0);
        cur_accum |= static_cast<uint32_t>(code) << cur_bits;
        cur_bits += n_bits;
        while (cur_bits >= 8) {
            char_out(static_cast<int>(cur_accum & 0xFF));
            cur_accum >>= 8;
            cur_bits -= 8;
        }
        /* A decoder widens its codes as soon as the table outgrows the width, and returns to the
           initial width after a clear code; the coder follows the same rule one code later. */
        if (free_ent > maxcode || clear_flg) {
            if (clear_flg) {
                n_bits = g_init_bits;
                maxcode = max_code(n_bits);
                clear_flg = 0;
            } else {
                n_bits++;
                maxcode = n_bits == kMaxBits ? kMaxMaxCode : max_code(n_bits);
            }
        }
        if (code == EOFCode) {
            while (cur_bits > 0) {
                char_out(static_cast<int>(cur_accum & 0xFF));
                cur_accum >>= 8;
                cur_bits -= 8;
            }
            flush_char();
        }
    }

    void cl_hash()
    {
        for (count_int &slot : htab)
            slot = -1;
    }

    /* The table is full: start afresh with a clear code. */
    void cl_block()
    {
        cl_hash();
        free_ent = ClearCode + 2;
        clear_flg = 1;
        output(ClearCode);
    }

    void compress(int init_bits, FILE *outfile, const byte *data, size_t len, const byte *pc2nc)
    {
        g_outfile = outfile;
        memset(htab, 0, sizeof htab);
        memset(codetab, 0, sizeof codetab);
        n_bits = g_init_bits = init_bits;
        maxcode = max_code(n_bits);
        ClearCode = 1 << (init_bits - 1);
        EOFCode = ClearCode + 1;
        free_ent = ClearCode + 2;
        clear_flg = 0;
        cur_accum = 0;
        cur_bits = 0;
        a_count = 0;

        int ent = pc2nc[data[0]];
        /* Keys spread over the table by (c << hshift) ^ prefix: 8 less the doublings that take the
           table size to 65536. */
        int hshift = 0;
        for (long fcode = kHashSize; fcode < 65536L; fcode *= 2L)
            hshift++;
        hshift = 8 - hshift;
        cl_hash();
        output(ClearCode);

        for (size_t n = 1; n < len; n++) {
            int c = pc2nc[data[n]];
            count_int fcode = (static_cast<count_int>(c) << kMaxBits) + ent;
            int i = (c << hshift) ^ ent;
            if (htab[i] == fcode) {
                ent = codetab[i];
                continue;
            }
            if (htab[i] >= 0) {
                /* Secondary probe (after G. Knott): step back by hsize - i, wrapping around. */
                int disp = i == 0 ? 1 : kHashSize - i;
                bool found = false;
                for (;;) {
                    i -= disp;
                    if (i < 0)
                        i += kHashSize;
                    if (htab[i] == fcode) {
                        found = true;
                        break;
                    }
                    if (htab[i] < 0)
                        break;
                }
                if (found) {
                    ent = codetab[i];
                    continue;
                }
            }
            output(ent);
            ent = c;
            if (free_ent < kMaxMaxCode) {
                codetab[i] = static_cast<uint16_t>(free_ent++);
                htab[i] = fcode;
            } else {
                cl_block();
            }
        }
        output(ent);
        output(EOFCode);
    }
};

void putword(int w, FILE *fp)
{
    fputc(w & 0xFF, fp);
    fputc((w >> 8) & 0xFF, fp);
}

int refuse(Cause &why, const char *text, byte *pic, int ptype)
{
    why.tell("%s", text);
    if (ptype == 1)
        free(pic);
    return -1;
}

}  // namespace

const char *WriteGIF_message(void)
{
    return mes;
}

int WriteGIF(FILE *fp, byte *pic, int ptype, int w, int h, const byte *rmap, const byte *gmap, const byte *bmap,
             int numcols, int colorstyle, const char *comment)
{
    Cause why(mes, sizeof mes);
    if (fp == nullptr) {
        why.tell("WriteGIF: file not open for writing");
        if (ptype == 1)
            free(pic);
        return 1;
    }
    if (w < 1 || w > GIF_MAX_SIDE || h < 1 || h > GIF_MAX_SIDE)
        return refuse(why, "WriteGIF: picture size outside 1..65535", pic, ptype);
    if (numcols < 1 || numcols > 256)
        return refuse(why, "WriteGIF: number of colours outside 1..256", pic, ptype);
    if (pic == nullptr || rmap == nullptr || gmap == nullptr || bmap == nullptr)
        return refuse(why, "WriteGIF: no picture or colour map", pic, ptype);
    const size_t npixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (numcols < 256) {
        for (size_t n = 0; n < npixels; n++)
            if (pic[n] >= numcols)
                return refuse(why, "WriteGIF: picture value beyond the colour map", pic, ptype);
    }

    /* The distinct colours in order of first appearance; each map entry points to its colour. */
    byte r1[256] = {}, g1[256] = {}, b1[256] = {}, pc2nc[256] = {};
    int nc = 0;
    for (int j = 0; j < numcols; j++) {
        int k = 0;
        while (k < j && !(rmap[k] == rmap[j] && gmap[k] == gmap[j] && bmap[k] == bmap[j]))
            k++;
        if (k < j) {
            pc2nc[j] = pc2nc[k];
        } else {
            pc2nc[j] = static_cast<byte>(nc);
            r1[nc] = rmap[j];
            g1[nc] = gmap[j];
            b1[nc] = bmap[j];
            nc++;
        }
    }
    int bits = 1;
    while (bits < 8 && (1 << bits) < nc)
        bits++;
    const int colormapsize = 1 << bits;
    const int initcodesize = bits <= 1 ? 2 : bits;
    const bool withComment = comment != nullptr && comment[0] != '\0';

    fwrite(withComment ? "GIF89a" : "GIF87a", 1, 6, fp);
    putword(w, fp);
    putword(h, fp);
    /* Global colour map present, 8 bits of colour resolution, not sorted, 2^bits entries. */
    fputc(0xF0 | (bits - 1), fp);
    fputc(0, fp);   /* background colour */
    fputc(0, fp);   /* pixel aspect ratio */
    for (int i = 0; i < colormapsize; i++) {
        if (colorstyle == 1) {
            int grey = (11 * r1[i] + 16 * g1[i] + 5 * b1[i]) >> 5;
            fputc(grey, fp);
            fputc(grey, fp);
            fputc(grey, fp);
        } else {
            fputc(r1[i], fp);
            fputc(g1[i], fp);
            fputc(b1[i], fp);
        }
    }
    if (withComment) {
        fputc(0x21, fp);   /* extension introducer */
        fputc(0xFE, fp);   /* comment label */
        size_t left = strlen(comment);
        const char *sp = comment;
        while (left > 0) {
            size_t block = left > 255 ? 255 : left;
            fputc(static_cast<int>(block), fp);
            fwrite(sp, 1, block, fp);
            sp += block;
            left -= block;
        }
        fputc(0, fp);
    }
    fputc(0x2C, fp);   /* image separator */
    putword(0, fp);    /* left */
    putword(0, fp);    /* top */
    putword(w, fp);
    putword(h, fp);
    fputc(0x00, fp);   /* no local colour map, not interlaced */
    fputc(initcodesize, fp);

    /* About 30 KB of tables: on the heap, so that the writer needs little stack. */
    Coder *coder = new (std::nothrow) Coder;
    if (coder == nullptr) {
        if (ptype == 1)
            free(pic);
        why.tell("WriteGIF: out of memory");
        return -1;
    }
    coder->compress(initcodesize + 1, fp, pic, npixels, pc2nc);
    delete coder;

    fputc(0, fp);      /* end of the image data */
    fputc(0x3B, fp);   /* trailer */
    if (ptype == 1)
        free(pic);
    if (fflush(fp) != 0 || ferror(fp)) {
        why.tell("unable to write GIF file");
        return -1;
    }
    return 0;
}
