/* What the toolkit knows of each value representation, in one table beside VRTypes; not exported. */
#ifndef ZARNEL_VRTAB_INTERNAL_H
#define ZARNEL_VRTAB_INTERNAL_H

#include <stdint.h>
#include "dicomdef.h"

/* What a value of the VR holds. */
typedef enum {
    VRC_TEXT = 0,     /* characters */
    VRC_NUMBER = 1,   /* binary numbers of VRTypes VL bytes each (AT: a group and an element number) */
    VRC_BINARY = 2,   /* bytes, words or numbers of no size the dictionary gives */
    VRC_SEQUENCE = 3, /* items, no value of its own */
    VRC_NONE = 4,     /* no value: the item and delimitation tags (XX), na */
    VRC_UNKNOWN = 5   /* "??", and any number that no row answers */
} E_VRClass;

/* The byte that pads a value of odd length to even length (PS3.5 6.2). */
typedef enum {
    VRP_NONE = 0,     /* none given: a zero byte where one is needed */
    VRP_BLANK = 1,    /* a trailing blank */
    VRP_NUL = 2       /* a trailing zero byte */
} E_VRPad;

/* One row of the table; rows are indexed like VRTypes, by EVR.
   unit: bytes of the unit whose order follows the transfer syntax (PS3.5 7.3), 1 for none.
   long_length: an explicit VR header has two reserved bytes and a 4-byte length (PS3.5 7.1.2).
   split: a backslash separates the values of a text (PS3.5 6.4).
   checked: the verifier judges the value (the others it leaves alone: bytes and words, floats of
   other lengths, unlimited texts).
   standard: a VR of PS3.5 Table 6.2-1 that a file can name; the rest are the dictionary's codes.
   choice: the dictionary's code for "US or SS" (XS, XU) or "OB or OW" (OX), which stand for the VR
   that an element's file or object chooses: the VR of an element is known only by that choice. */
typedef struct S_VRProps {
    E_VRClass vclass;
    uint8_t unit;
    uint8_t long_length;
    uint8_t split;
    E_VRPad pad;
    uint8_t checked;
    uint8_t standard;
    uint8_t choice;
} S_VRProps;

/* The row of vr; the row of "??" (VRC_UNKNOWN) for EVR_UNKNOWN and any number outside VRTypes. */
static inline const S_VRProps *zk_vr_props(EVR vr)
{
    static const S_VRProps rows[DIM_OF_VRTypes] = {
        /*         class         unit long split pad        checked standard choice */
        /* AE */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* AS */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* AT */ {VRC_NUMBER,   2,   0,   0,    VRP_NONE,  1,      1,       0},
        /* CS */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* DA */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* DS */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* DT */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* FL */ {VRC_NUMBER,   4,   0,   0,    VRP_NONE,  1,      1,       0},
        /* FD */ {VRC_NUMBER,   8,   0,   0,    VRP_NONE,  1,      1,       0},
        /* IS */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* LO */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* LT */ {VRC_TEXT,     1,   0,   0,    VRP_BLANK, 1,      1,       0},
        /* OB */ {VRC_BINARY,   1,   1,   0,    VRP_NUL,   0,      1,       0},
        /* OW */ {VRC_BINARY,   2,   1,   0,    VRP_NONE,  0,      1,       0},
        /* PN */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* SH */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* SL */ {VRC_NUMBER,   4,   0,   0,    VRP_NONE,  1,      1,       0},
        /* SQ */ {VRC_SEQUENCE, 1,   1,   0,    VRP_NONE,  0,      1,       0},
        /* SS */ {VRC_NUMBER,   2,   0,   0,    VRP_NONE,  1,      1,       0},
        /* ST */ {VRC_TEXT,     1,   0,   0,    VRP_BLANK, 1,      1,       0},
        /* TM */ {VRC_TEXT,     1,   0,   1,    VRP_BLANK, 1,      1,       0},
        /* UI */ {VRC_TEXT,     1,   0,   1,    VRP_NUL,   1,      1,       0},
        /* UL */ {VRC_NUMBER,   4,   0,   0,    VRP_NONE,  1,      1,       0},
        /* US */ {VRC_NUMBER,   2,   0,   0,    VRP_NONE,  1,      1,       0},
        /* RE */ {VRC_BINARY,   1,   0,   0,    VRP_NONE,  0,      0,       0},
        /* XS */ {VRC_NUMBER,   1,   0,   0,    VRP_NONE,  1,      0,       1},
        /* XU */ {VRC_NUMBER,   1,   0,   0,    VRP_NONE,  1,      0,       1},
        /* OX */ {VRC_BINARY,   1,   0,   0,    VRP_NONE,  0,      0,       1},
        /* XX */ {VRC_NONE,     1,   0,   0,    VRP_NONE,  0,      0,       0},
        /* na */ {VRC_NONE,     1,   0,   0,    VRP_NONE,  0,      0,       0},
        /* ?? */ {VRC_UNKNOWN,  1,   0,   0,    VRP_NONE,  0,      0,       0},
        /* UN */ {VRC_BINARY,   1,   1,   0,    VRP_NONE,  0,      1,       0},
        /* UT */ {VRC_TEXT,     1,   1,   0,    VRP_BLANK, 0,      1,       0},
        /* UC */ {VRC_TEXT,     1,   1,   1,    VRP_BLANK, 1,      1,       0},
        /* UR */ {VRC_TEXT,     1,   1,   0,    VRP_BLANK, 0,      1,       0},
        /* OF */ {VRC_BINARY,   4,   1,   0,    VRP_NONE,  0,      1,       0},
        /* OD */ {VRC_BINARY,   8,   1,   0,    VRP_NONE,  0,      1,       0},
        /* OL */ {VRC_BINARY,   4,   1,   0,    VRP_NONE,  0,      1,       0},
        /* OV */ {VRC_BINARY,   8,   1,   0,    VRP_NONE,  0,      1,       0},
        /* SV */ {VRC_NUMBER,   8,   1,   0,    VRP_NONE,  1,      1,       0},
        /* UV */ {VRC_NUMBER,   8,   1,   0,    VRP_NONE,  1,      1,       0},
    };
    int i = (int)vr;
    return &rows[i >= 0 && i < DIM_OF_VRTypes ? i : VRTypes_UNKNOWN_ROW];
}

#endif
