/* Helpers shared by the conversion rules: bounded Interfile reads, checked numbers, element adding. */
#ifndef ZARNEL_RELHELP_H
#define ZARNEL_RELHELP_H

#include <stdint.h>
#include "zexport.h"
#include "appdata.h"
#include "dicomobj.h"
#include "interfil.h"

ZARNEL_BEGIN_C

/* Size of the buffer of one Interfile value in a rule: at most 255 characters and the terminator. */
#define I2D_VALUESIZE 256

/* Defines the rule name (declared with I2D_RULE), whose name ends in the tag of its attribute as
   _gggg_eeee in upper-case hexadecimal digits (f_Study_Time_0008_0030). The body that follows sees
   the group and the element of that tag as kGroup and kElement, read from the name by the compiler,
   so that a rule's name and the element it adds cannot disagree; a name without its tag at the end
   does not compile. */
#define I2D_DEFINE_RULE(name)                                                                   \
    namespace {                                                                                 \
    struct name##_rule {                                                                        \
        static constexpr uint32_t kTag = i2d_tag_of_name(#name);                                \
        static_assert(kTag != UINT32_MAX, #name " does not end in its tag as _gggg_eeee");      \
        static constexpr T_VR_US kGroup = static_cast<T_VR_US>(kTag >> 16);                     \
        static constexpr T_VR_US kElement = static_cast<T_VR_US>(kTag & 0xFFFFu);               \
        static int16_t rule(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V);        \
    };                                                                                          \
    }                                                                                           \
    int16_t name(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V)                    \
    {                                                                                           \
        return name##_rule::rule(App, O, I, V);                                                 \
    }                                                                                           \
    int16_t name##_rule::rule(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V)

/* Defines a rule that has no Interfile source: it adds nothing and touches neither O nor V. */
#define I2D_EMPTY_RULE(name)                                                                    \
    int16_t name(S_AppData *App, DicomObject *O, INTERFILE *I, S_i2dvars *V)                    \
    {                                                                                           \
        return 0;                                                                               \
    }

/* ---- Reading Interfile values ---- */

/* Copies occurrence index (0 and 1: the first) of key, or the key's default, into value
   (I2D_VALUESIZE bytes). 1 when the key has a value, possibly the empty text; 0 when it has none
   (value ""), which is also the answer for a key that the definition does not know. A value longer
   than 255 characters is cut to 255 with a warning naming the key. */
int16_t i2d_value(S_AppData *App, INTERFILE *I, const char *key, int index, char *value);

/* i2d_value, and 1 only for a value that is not empty: 0 for no value or the empty text. */
int16_t i2d_text(S_AppData *App, INTERFILE *I, const char *key, int index, char *value);

/* Results of the number readers. */
#define I2D_NUMBER 1      /* a number, within the range */
#define I2D_NO_VALUE 0    /* the key has no value, or the empty text */
#define I2D_BAD_NUMBER (-1)  /* the value does not begin with a number, or lies outside the range */

/* Reads the integer at the start of text (blanks before it, an optional sign, decimal digits; what
   follows the digits is not read, as with "%ld") into *out when it lies in [min, max].
   I2D_NUMBER, I2D_NO_VALUE for an empty or blank text, else I2D_BAD_NUMBER (*out untouched). */
int16_t i2d_parse_int(const char *text, int64_t min, int64_t max, int64_t *out);

/* Reads the decimal number at the start of text ("%lf": blanks, sign, digits, a fraction, an
   exponent) into *out when it is finite. I2D_NUMBER, I2D_NO_VALUE or I2D_BAD_NUMBER as above. */
int16_t i2d_parse_decimal(const char *text, double *out);

/* Milliseconds of a number of seconds in text, rounded to the nearest integer (halves away from
   zero: 12.5 s give 12500, 0.7 s give 700). The result must fit IS (32-bit signed).
   I2D_NUMBER, I2D_NO_VALUE or I2D_BAD_NUMBER as above. */
int16_t i2d_milliseconds(const char *text, int64_t *ms);

/* Occurrence index of key read by i2d_parse_int within [min, max]. I2D_BAD_NUMBER also logs a
   warning naming the key and the value. */
int16_t i2d_int_value(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t min, int64_t max,
                      int64_t *out);

/* Occurrence index of key read by i2d_parse_decimal; I2D_BAD_NUMBER logs a warning as above. */
int16_t i2d_decimal_value(S_AppData *App, INTERFILE *I, const char *key, int index, double *out);

/* Checks every number that the header gives before any rule reads one. A value of a key that
   places or sizes the pixel data or its frames (offset, starting block, matrix size, bytes per
   pixel, number of images, counts of windows, frame groups, heads, projections and slices) that
   is not a whole number, blanks around it aside, is logged at error level with the key and its
   line, and the result is -1: the conversion stops. A value of any other numeric key of which a
   rule reads only the start (a decimal number, or a whole number for "total counts" and "image
   number") is logged at warning level, once per key with its first line, and read as before.
   0 otherwise. */
int16_t i2d_check_numbers(S_AppData *App, INTERFILE *I);

/* Logs at warning level that occurrence index of key has a value the rule cannot use:
   "<what> in Interfile key "<key>": "<value>"", bytes of the value outside printable ASCII
   written as \xNN. */
void i2d_warn_value(S_AppData *App, const char *what, const char *key, int index, const char *value);

/* ---- Adding elements at the insertion cursor of O ---- */

/* Adds (group,element) with its dictionary VR and a copy of length bytes of value (null or length 0:
   an empty element; 0xFFFFFFFF: a sequence or item of undefined length). The value buffer is
   zero-filled to an even length. 0; -1 when DO_addElement fails. */
int16_t i2d_add(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const void *value,
                uint32_t length);

/* An empty element (value length 0): the form of a Type 2 attribute without a value. */
int16_t i2d_add_empty(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element);

/* A text value padded with one blank to even length. A value longer than its VR allows (the
   maximum of VRTypes for the tag's dictionary VR, per backslash-separated value for VRs that hold
   several, in bytes) is cut to the limit first, with a warning naming the attribute and, when key
   is not null, the Interfile key it came from; the cut keeps the characters of a valid UTF-8 text
   whole. */
int16_t i2d_add_text(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *text,
                     const char *key);

/* The value of key (first occurrence) as i2d_add_text adds it: no value gives an empty element. */
int16_t i2d_add_key_text(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                         const char *key);

/* A text handed to an element rule by a sequence rule (null counts as the empty text): added as
   i2d_add_text adds it; the empty text adds an empty element when always is 1, else nothing. */
int16_t i2d_add_handed(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *text,
                       int always);

/* A UID (or another text that must not end with a blank): not padded; an odd length is completed
   by the zero byte of the value buffer. */
int16_t i2d_add_uid(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *uid);

/* An integer string (IS) value, "%lld" padded. */
int16_t i2d_add_is(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, int64_t value);

/* One unsigned 16-bit value (US) in host byte order. */
int16_t i2d_add_us(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, uint16_t value);

/* The date rule of an Interfile date key (DA from DateFormat, "yyyy:mm:dd"): a valid date gives its
   8 characters; an invalid one an empty element and a warning naming the key. Without a value, or
   with the empty text, an empty element when always is 1, else nothing. */
int16_t i2d_add_date(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                     const char *key, int always);

/* The same for an Interfile time key (TM from TimeFormat, "hh:mm:ss" or "hh:mm"). */
int16_t i2d_add_time(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                     const char *key, int always);

/* Adds (group,element) with the UID of the given genUID level of this conversion; -1 (nothing
   added) when the UID cannot be made, genUID having logged why. */
int16_t i2d_add_generated_uid(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, int level,
                              const char *stamp);

/* The first value of the top-level element (group,element) of O, trimmed of blanks and NUL bytes
   at both ends, into text (size bytes, cut); 1 when the element exists with a value, else 0 and "". */
int16_t i2d_read_back(DicomObject *O, T_VR_US group, T_VR_US element, char *text, size_t size);

/* ---- Shared by the rules of the NM object ---- */

/* Occurrence index of key as the header gives it, without the definition's default: 1 for a
   value that is not empty (copied into value, I2D_VALUESIZE bytes, as i2d_value does), else 0
   and "". */
int16_t i2d_header_text(S_AppData *App, INTERFILE *I, const char *key, int index, char *value);

/* Largest count that a frame count or a count of NM Multi-frame may hold: the 16-bit values of
   Number of Frames, the frame vectors and the counts (US). */
#define I2D_MAXCOUNT 65535

/* Occurrence index of key as a count from 0 to I2D_MAXCOUNT into *out: I2D_NUMBER; I2D_NO_VALUE
   when the key has no value (*out = dflt); I2D_BAD_NUMBER, warned as i2d_int_value does, when it
   is not such a number (*out = dflt). */
int16_t i2d_count(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t dflt, int64_t *out);

/* Occurrence index of key, a number of seconds, in milliseconds (i2d_milliseconds) into *ms:
   I2D_NUMBER, I2D_NO_VALUE, or I2D_BAD_NUMBER with a warning naming the key (*ms untouched). An
   empty value (an occurrence in a group copied from one that left the key out) counts as the
   definition's default when there is one. */
int16_t i2d_ms_value(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t *ms);

/* Bytes of a decimal string (DS) text with its terminator. */
#define I2D_DSSIZE 17

/* Writes v as a decimal string (PS3.5 6.2: at most 16 characters) into text (I2D_DSSIZE bytes):
   "%f" (six decimals) when that fits and keeps the number's digits, else the most significant
   digits that fit ("%.*g"). */
void i2d_ds_text(double v, char *text);

/* Occurrence index of key, a decimal number, as a DS text into text (I2D_DSSIZE bytes): 1; 0 and
   "" without a value, or for a value that is not a number (warned, as i2d_decimal_value). */
int16_t i2d_ds_value(S_AppData *App, INTERFILE *I, const char *key, int index, char *text);

/* 1 when the study kind (type3 of V, the third value of Image Type) is exactly kind, else 0. */
int16_t i2d_is_kind(const struct S_i2dvars *V, const char *kind);

/* The frame index vectors of the study kind V->type3, as the element numbers of their group 0054
   tags in the order of the Frame Increment Pointer (PS3.3 C.8.4.8.1.4); the list ends with 0 and
   is empty for a kind without vectors. */
const T_VR_US *i2d_frame_vectors(const struct S_i2dvars *V);

/* Occurrence index of key, a decimal number, as a DS text into text (I2D_DSSIZE bytes): the
   header's own text when it is a valid DS (PS3.5 6.2), else the number as i2d_ds_text writes it;
   1, or 0 and "" as i2d_ds_value. */
int16_t i2d_ds_as_given(S_AppData *App, INTERFILE *I, const char *key, int index, char *text);

/* The first 16-bit value of the top-level element (group,element) of O into *value; 1 when the
   element holds one, else 0 (*value untouched). */
int16_t i2d_read_back_us(DicomObject *O, T_VR_US group, T_VR_US element, uint16_t *value);

/* ---- Characters of texts ---- */

/* Length in bytes of the UTF-8 sequence at the start of the n bytes of text (RFC 3629: no overlong
   forms, no surrogates, nothing above U+10FFFF); 0 when they do not start with one. */
size_t i2d_utf8_char(const char *text, size_t n);

/* 1 when the n bytes of text are valid UTF-8 (every character as i2d_utf8_char reads it), else 0. */
int16_t i2d_utf8(const char *text, size_t n);

ZARNEL_END_C

#ifdef __cplusplus
/* The tag at the end of a rule's name, "_gggg_eeee" in upper-case hexadecimal digits, as group *
   65536 + element; UINT32_MAX when the name does not end so. */
consteval uint32_t i2d_tag_of_name(const char *name)
{
    size_t n = 0;
    while (name[n] != '\0') n++;
    if (n < 10 || name[n - 10] != '_' || name[n - 5] != '_') return UINT32_MAX;
    uint32_t tag = 0;
    for (size_t i = n - 9; i < n; i++) {
        const char c = name[i];
        if (i == n - 5) continue;
        if (c >= '0' && c <= '9')
            tag = tag << 4 | static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            tag = tag << 4 | static_cast<uint32_t>(c - 'A' + 10);
        else
            return UINT32_MAX;
    }
    return tag;
}
#endif

#endif
