/* Helpers shared by the conversion rules: bounded Interfile reads, checked numbers, element adding. */
#include "relhelp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "dtconv.h"
#include "genuid.h"
#include "libzarnel.h"
#include "log.h"
#include "relation.h"
#include "vrtab-internal.h"

namespace {

/* The key as the line of a header would give it: key, or key [index] for an index of 1 or more. */
std::string key_line(const char *key, int index)
{
    // A null key gives an empty name, and an index of 0 or less adds no suffix, which suits keys
    // looked up without an index.
    std::string s = key ? key : "";
    if (index >= 1) s += " [" + std::to_string(index) + "]";
    return s;
}

/* "Name (gggg,eeee)" of an attribute, for messages. */
std::string attribute(S_AppData *App, T_VR_US group, T_VR_US element)
{
    // A failed lookup leaves this null, and the message then says "Attribute" before the tag. The
    // two halves form one 32-bit tag: group 0008 and element 0060 give 00080060.
    const char *name = nullptr;
    getAttrName(App, static_cast<uint32_t>(group) << 16 | element, &name);
    char tag[16];
    snprintf(tag, sizeof tag, "(%04X,%04X)", group, element);
    /* The name is the dictionary file's: its control bytes are shown as \xNN. */
    return (name && *name ? zk_shown(name) : std::string("Attribute")) + " " + tag;
}

// An empty text counts as blank too, so the parsers below report it as no value and not as a bad
// number.
bool only_blanks(const char *text)
{
    for (; *text; text++)
        if (!zk_is_space(*text)) return false;
    return true;
}

} // namespace

/* ---- Reading Interfile values ---- */

int16_t i2d_value(S_AppData *App, INTERFILE *I, const char *key, int index, char *value)
{
    *value = '\0';
    // The buffer is emptied before the lookup, so callers may use value even when this returns 0.
    const char *text = getintervaluedeftext(I, findinterkey(I, key), index);
    if (!text) return 0;
    size_t n = strlen(text);
    // The limit leaves room for the terminator, so value must point to I2D_VALUESIZE bytes.
    if (n > I2D_VALUESIZE - 1) {
        log_messagef(App->log, LL_Warning, "Value of Interfile key \"%s\" cut from %zu to %d characters",
                     key_line(key, index).c_str(), n, I2D_VALUESIZE - 1);
        n = I2D_VALUESIZE - 1;
    }
    memcpy(value, text, n);
    value[n] = '\0';
    // The result is 1 for an empty text as well. A caller that needs at least one character uses
    // i2d_text.
    return 1;
}

int16_t i2d_text(S_AppData *App, INTERFILE *I, const char *key, int index, char *value)
{
    // The call must stand on the left, because it fills the buffer that the right side tests.
    return i2d_value(App, I, key, index, value) && *value ? 1 : 0;
}

// Reads the leading integer and ignores what follows it: "12 mm" gives 12. i2d_check_numbers is
// the place that reports such remainders. The target is written only when the result is
// I2D_NUMBER, so a default that the caller stored there survives the other results.
int16_t i2d_parse_int(const char *text, int64_t min, int64_t max, int64_t *out)
{
    if (!text || only_blanks(text)) return I2D_NO_VALUE;
    const char *p = text;
    while (zk_is_space(*p)) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return I2D_BAD_NUMBER;
    /* Accumulate as a negative number, which holds INT64_MIN; past 19 digits it is out of range. */
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        // Tests for overflow before the multiplication, since signed overflow is undefined.
        // Division rounds towards zero, which makes the bound exact: with v = -922337203685477580,
        // a next digit of 8 still passes and gives INT64_MIN, while for 9 the bound is
        // -922337203685477579 and the number is refused.
        if (v < (INT64_MIN + d) / 10) return I2D_BAD_NUMBER;
        v = v * 10 - d;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so negating it would overflow.
        if (v == INT64_MIN) return I2D_BAD_NUMBER;
        v = -v;
    }
    if (v < min || v > max) return I2D_BAD_NUMBER;
    *out = v;
    return I2D_NUMBER;
}

namespace {

/* The end of the decimal number at p: sign, digits, fraction, exponent; null when p holds none.
   strtod alone would also take "inf", "nan" and hexadecimal numbers, which no Interfile number is. */
const char *decimal_end(const char *p)
{
    // The comparison yields 1 for a sign and 0 otherwise, which steps over at most one sign.
    const char *q = p + (*p == '+' || *p == '-');
    size_t digits = 0;
    for (; *q >= '0' && *q <= '9'; q++) digits++;
    if (*q == '.')
        for (q++; *q >= '0' && *q <= '9'; q++) digits++;
    // One digit on either side of the point is enough: ".5" and "5." are numbers, "." and "+" are
    // not.
    if (digits == 0) return nullptr;
    if (*q == 'e' || *q == 'E') {
        // An exponent belongs to the number only when a digit follows it. In "12em" the number
        // therefore ends after "12", and the "e" counts as trailing text.
        const char *e = q + 1 + (q[1] == '+' || q[1] == '-');
        if (*e >= '0' && *e <= '9') {
            for (; *e >= '0' && *e <= '9'; e++) {}
            q = e;
        }
    }
    return q;
}

/* The end of the integer at p as i2d_parse_int reads it (sign, digits); null when p holds none. */
const char *integer_end(const char *p)
{
    // The scan stops at a decimal point, so "3.5" leaves ".5" as a remainder for check_key to
    // find.
    const char *q = p + (*p == '+' || *p == '-');
    if (*q < '0' || *q > '9') return nullptr;
    while (*q >= '0' && *q <= '9') q++;
    return q;
}

} // namespace

// Follows the rules of i2d_parse_int: leading blanks are skipped, trailing text is ignored and the
// target changes only on I2D_NUMBER.
int16_t i2d_parse_decimal(const char *text, double *out)
{
    if (!text || only_blanks(text)) return I2D_NO_VALUE;
    const char *p = text;
    while (zk_is_space(*p)) p++;
    const char *q = decimal_end(p);
    if (!q) return I2D_BAD_NUMBER;
    double v;
    try {
        // Only the part that decimal_end accepted goes to strtod. Given the whole of "0x1F",
        // strtod would return 31, whereas the accepted part is just "0".
        v = strtod(std::string(p, q).c_str(), nullptr);
    } catch (...) {
        return I2D_BAD_NUMBER;
    }
    // A well-formed text can still exceed a double: "1e999" becomes infinity and is refused.
    if (!std::isfinite(v)) return I2D_BAD_NUMBER;
    *out = v;
    return I2D_NUMBER;
}

int16_t i2d_milliseconds(const char *text, int64_t *ms)
{
    double s = 0.0;
    int16_t r = i2d_parse_decimal(text, &s);
    if (r != I2D_NUMBER) return r;
    double v = std::round(s * 1000.0);
    // The range is tested before the cast, because casting a double that the integer cannot hold
    // is undefined. An infinity from the multiplication fails this test too.
    if (!(v >= static_cast<double>(INT32_MIN) && v <= static_cast<double>(INT32_MAX))) return I2D_BAD_NUMBER;
    *ms = static_cast<int64_t>(v);
    return I2D_NUMBER;
}

void i2d_warn_value(S_AppData *App, const char *what, const char *key, int index, const char *value)
{
    try {
        log_messagef(App->log, LL_Warning, "%s in Interfile key \"%s\": \"%s\"",
                     what, key_line(key, index).c_str(), zk_printable(value).c_str());
    } catch (const std::bad_alloc &) {
        // Out of memory for the text: the warning is lost, the conversion goes on.
    }
}

// A missing or blank value returns I2D_NO_VALUE without a message. Only text that is no integer,
// or one outside min to max, is warned about, and the target then stays as it was.
int16_t i2d_int_value(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t min, int64_t max,
                      int64_t *out)
{
    char value[I2D_VALUESIZE];
    if (!i2d_value(App, I, key, index, value)) return I2D_NO_VALUE;
    int16_t r = i2d_parse_int(value, min, max, out);
    if (r == I2D_BAD_NUMBER) {
        char what[96];
        snprintf(what, sizeof what, "Not an integer from %lld to %lld", static_cast<long long>(min),
                 static_cast<long long>(max));
        i2d_warn_value(App, what, key, index, value);
    }
    return r;
}

int16_t i2d_decimal_value(S_AppData *App, INTERFILE *I, const char *key, int index, double *out)
{
    char value[I2D_VALUESIZE];
    if (!i2d_value(App, I, key, index, value)) return I2D_NO_VALUE;
    int16_t r = i2d_parse_decimal(value, out);
    if (r == I2D_BAD_NUMBER) i2d_warn_value(App, "Not a number", key, index, value);
    return r;
}

/* ---- Numbers that are not wholly numbers ---- */

namespace {

/* Keys that place or size the pixel data and its frames: their values are read as whole numbers,
   and anything else in them would put other bytes into the frames. */
const char *const kPixelKeys[] = {"data offset in bytes", "data starting block", "matrix size [1]", "matrix size [2]",
                                  "number of bytes per pixel", "total number of images", "number of energy windows",
                                  "number of images/energy window", "number of frame groups",
                                  "number of images this frame group", "number of time windows",
                                  "number of images in time window", "number of detector heads",
                                  "number of projections", "number of slices"};

/* Further keys that the rules read as whole numbers; the others are read as decimal numbers. */
const char *const kIntegerKeys[] = {"total counts", "image number"};

// Compares key numbers, not names. The callers pass numbers from 1 up, so a listed name that the
// definition lacks does not match.
bool listed(INTERFILE *I, int16_t keykey, const char *const *keys, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (findinterkey(I, keys[i]) == keykey) return true;
    return false;
}

/* The values of one key; false when one that places the pixel data is no whole number. May throw
   std::bad_alloc. */
bool check_key(S_AppData *App, INTERFILE *I, int16_t k)
{
    const bool pixel = listed(I, k, kPixelKeys, std::size(kPixelKeys));
    // Pixel keys are checked whatever type the definition gives them, other keys only when they
    // are numeric.
    if (!pixel && getintervaluetype(I, k) != EVT_Numeric) return true;
    const bool integer = pixel || listed(I, k, kIntegerKeys, std::size(kIntegerKeys));
    const char *name = getinterkey(I, k);
    if (!name) return true;
    // Interfile marks required keys with a leading '!', which the messages leave out.
    if (*name == '!') name++;
    uint32_t firstline = 0, more = 0;
    std::string first, read;
    const int32_t occurrences = getinteroccurrences(I, k);
    for (int32_t i = 1; i <= occurrences; i++) {
        const uint32_t line = getintervalueline(I, k, i);
        if (line == 0) continue;  /* no value of the header's own */
        const char *text = getintervaluedeftext(I, k, i);
        const char *p = text;
        while (zk_is_space(*p)) p++;
        // The same stopping points as in the parsers are used, so the remainder found here is
        // exactly what a rule would ignore.
        const char *end = integer ? integer_end(p) : decimal_end(p);
        const char *rest = end;
        while (rest && zk_is_space(*rest)) rest++;
        // Trailing blanks are accepted: "128 " passes, while "128x" goes on to the checks below. A
        // text without any digits has a null end and also goes on.
        if (rest && *rest == '\0') continue;
        // A wrong count or offset would shift the frames, so the first such value fails the key.
        // For "12.5" the integer part alone would look plausible, yet it is refused.
        if (pixel) {
            log_messagef(App->log, LL_Error, "Interfile key \"%s\" on line %u must be a whole number, not \"%s\"", name,
                         line, zk_printable(text).c_str());
            return false;
        }
        /* No number at all: the header check has said so, or the rule that reads it will. */
        if (!end) continue;
        // Only the first partly read value is quoted and later ones are counted, which limits a
        // long header to one warning per key.
        if (firstline == 0) {
            firstline = line;
            first = zk_printable(text);
            read = zk_printable(std::string(p, end).c_str());
        } else {
            more++;
        }
    }
    if (firstline && more)
        log_messagef(App->log, LL_Warning,
                     "Interfile key \"%s\" on line %u is not wholly a number: \"%s\" is read as %s (and "
                     "%u more of its values are read in part)", name, firstline, first.c_str(), read.c_str(), more);
    else if (firstline)
        log_messagef(App->log, LL_Warning,
                     "Interfile key \"%s\" on line %u is not wholly a number: \"%s\" is read as %s", name,
                     firstline, first.c_str(), read.c_str());
    return true;
}

} // namespace

// Runs over all keys of the definition and stops at the first pixel key with a bad value. Partly
// read values of other keys only cause warnings and leave the result at 0. Without a header or
// definition there is nothing to check.
int16_t i2d_check_numbers(S_AppData *App, INTERFILE *I)
{
    if (!I || !I->Idef) return 0;
    try {
        for (int16_t k = 1; k <= I->Idef->usedkey; k++)
            if (!check_key(App, I, k)) return -1;
    } catch (const std::bad_alloc &) {
        log_message(App->log, "Out of memory while the numbers of the header were checked", LL_Error);
        return -1;
    }
    return 0;
}

/* ---- Adding elements ---- */

int16_t i2d_add(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const void *value,
                uint32_t length)
{
    // Zeroing gives a null value and length 0, which is the empty element when neither branch
    // below applies.
    DicomElement e{};
    e.Tag1 = group;
    e.Tag2 = element;
    DOU_defXVRTypeByTags(App, group, element, &e.XVRType);
    // An undefined length carries no value bytes, so the value argument is ignored. DICOM uses it
    // for sequences and items that end with a delimitation.
    if (length == DO_UNDEFINED_LENGTH) {
        e.ValueLength = length;
    } else if (value && length > 0) {
        // The length must be set before D_Alloc, which receives nothing but the element to size
        // its buffer from.
        e.ValueLength = length;
        D_Alloc(&e);
        /* Without memory for the value the element goes in empty, as D_Alloc leaves it. */
        if (e.PValueField) memcpy(e.PValueField, value, length);
    }
    int16_t r = DO_addElement(App, O, &e);
    D_Free(&e);
    return r;
}

int16_t i2d_add_empty(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element)
{
    return i2d_add(App, O, group, element, nullptr, 0);
}

// Adds a text after cutting each of its values to the limit of the attribute's VR. The cut is
// logged and the element is still added; only a lack of memory while the text is built returns -1
// from here. A null text becomes an empty element. Pass the key when the text comes from the
// header, so that the warning can name it.
int16_t i2d_add_text(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *text,
                     const char *key)
{
    if (!text) text = "";
    EVR vr = EVR_UNKNOWN;
    DOU_defXVRTypeByTags(App, group, element, &vr);
    // Zero means no limit and switches the cut off below.
    uint32_t limit = 0;
    /* The VRs whose values have a maximum length are the text VRs but DA and AS. */
    if (vr >= 0 && vr < DIM_OF_VRTypes && VRTypes[vr].Li == ELi_maximum) limit = VRTypes[vr].VL;

    /* A cut keeps the characters of a UTF-8 text whole. The limits are in bytes, as readers count
       them, also where the standard counts the characters of a multi-byte set. */
    const bool utf8 = i2d_utf8(text, strlen(text));
    std::string out;
    size_t longest = 0;
    bool cut = false;
    try {
        /* Where a backslash separates the VR's values, each value has the limit for itself. */
        const char *p = text;
        for (;;) {
            // For a VR that does not split, a backslash is ordinary text and the whole string is
            // one value.
            const char *end = zk_vr_props(vr)->split ? strchr(p, '\\') : nullptr;
            size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
            if (n > longest) longest = n;
            size_t keep = 0;
            while (keep < n) {
                // The length cannot be 0 here, which would loop forever: the whole text passed
                // i2d_utf8, and a split falls on an ASCII backslash, so no character is divided.
                size_t len = utf8 ? i2d_utf8_char(p + keep, n - keep) : 1;
                // With a limit of 16, a two-byte character that starts after 15 kept bytes would
                // end at 17, so the value is cut to 15 bytes.
                if (limit && keep + len > limit) break;
                keep += len;
            }
            if (keep < n) {
                out.append(p, keep);
                cut = true;
            } else {
                out.append(p, n);
            }
            if (!end) break;
            out += '\\';
            p = end + 1;
        }
        // DICOM values have an even length. The padding comes after the join because the rule
        // concerns the whole element, not its single values.
        if (out.size() % 2) out += ' ';
    } catch (...) {
        return -1;
    }
    if (cut) {
        if (key)
            log_messagef(App->log, LL_Warning, "%s cut to %u characters: the value of Interfile key \"%s\" has %zu",
                         attribute(App, group, element).c_str(), limit, key, longest);
        else
            log_messagef(App->log, LL_Warning, "%s cut to %u characters from %zu",
                         attribute(App, group, element).c_str(), limit, longest);
    }
    return i2d_add(App, O, group, element, out.data(), static_cast<uint32_t>(out.size()));
}

int16_t i2d_add_key_text(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                         const char *key)
{
    char value[I2D_VALUESIZE];
    // The result can be ignored: without a value the buffer is empty, and an empty element is
    // added.
    i2d_value(App, I, key, 0, value);
    return i2d_add_text(App, O, group, element, value, key);
}

// Adds a value that a sequence rule handed over. For a null or empty text, always decides between
// an empty element and none.
int16_t i2d_add_handed(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *text,
                       int always)
{
    if (!text || !*text) return always ? i2d_add_empty(App, O, group, element) : 0;
    return i2d_add_text(App, O, group, element, text, nullptr);
}

int16_t i2d_add_uid(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, const char *uid)
{
    // Bypasses i2d_add_text, which would pad an odd length with a space; DICOM pads UIDs with a
    // null byte instead. A null uid adds an empty element.
    return i2d_add(App, O, group, element, uid, uid ? static_cast<uint32_t>(strlen(uid)) : 0);
}

int16_t i2d_add_is(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, int64_t value)
{
    // The longest 64-bit number takes 20 characters with its sign, so 24 bytes suffice.
    char text[24];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return i2d_add_text(App, O, group, element, text, nullptr);
}

int16_t i2d_add_us(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, uint16_t value)
{
    return i2d_add(App, O, group, element, &value, sizeof value);
}

namespace {

int16_t add_date_or_time(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                         const char *key, int always, bool date)
{
    char value[I2D_VALUESIZE];
    // Here always decides what a missing or empty value leaves behind: an empty element or
    // nothing.
    if (!i2d_text(App, I, key, 0, value)) return always ? i2d_add_empty(App, O, group, element) : 0;
    // Holds no terminator: a date fills all 8 bytes (yyyymmdd) and a time uses 6 (hhmmss), hence
    // the explicit lengths in the final call.
    char converted[8];
    int16_t ok = date ? DateFormat_to_DA(value, converted) : TimeFormat_to_TM(value, converted);
    if (ok != 0) {
        log_messagef(App->log, LL_Warning, "%s left empty: \"%s\" of Interfile key \"%s\" is not a valid %s",
                     attribute(App, group, element).c_str(), zk_printable(value).c_str(), key, date ? "date" : "time");
        // An invalid date or time adds the empty element even when always is 0, unlike a missing
        // one.
        return i2d_add_empty(App, O, group, element);
    }
    return i2d_add(App, O, group, element, converted, date ? 8 : 6);
}

} // namespace

int16_t i2d_add_date(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                     const char *key, int always)
{
    return add_date_or_time(App, O, I, group, element, key, always, true);
}

int16_t i2d_add_time(S_AppData *App, DicomObject *O, INTERFILE *I, T_VR_US group, T_VR_US element,
                     const char *key, int always)
{
    return add_date_or_time(App, O, I, group, element, key, always, false);
}

int16_t i2d_add_generated_uid(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, int level,
                              const char *stamp)
{
    // A DICOM UID has at most 64 characters, plus the terminator.
    char uid[65];
    // The failure is passed on and nothing is added, so that a rule can return -1 and stop the
    // conversion.
    if (genUID(App, O, level, uid, stamp) != 0) return -1;
    return i2d_add_uid(App, O, group, element, uid);
}

// Reads an element that an earlier rule added, so it depends on the order of the rules. Blanks and
// null bytes at both ends are dropped, and a text longer than size - 1 is cut without a message. A
// size of 0 only asks whether a value exists. The result is 1 even when nothing but padding was
// found.
int16_t i2d_read_back(DicomObject *O, T_VR_US group, T_VR_US element, char *text, size_t size)
{
    if (size) *text = '\0';
    DicomElement e{};
    e.Tag1 = group;
    e.Tag2 = element;
    if (DO_searchForElement(O, &e) != 0 || !e.PValueField || e.ValueLength == 0 ||
        e.ValueLength == DO_UNDEFINED_LENGTH) {
        D_Free(&e);
        return 0;
    }
    // The value has no terminator of its own, so all scanning is bounded by n.
    const char *p = reinterpret_cast<const char *>(e.PValueField);
    size_t n = e.ValueLength;
    while (n && (zk_is_space(*p) || *p == '\0')) p++, n--;
    while (n && (zk_is_space(p[n - 1]) || p[n - 1] == '\0')) n--;
    if (size) {
        if (n > size - 1) n = size - 1;
        memcpy(text, p, n);
        text[n] = '\0';
    }
    D_Free(&e);
    return 1;
}

/* ---- Shared by the rules of the NM object ---- */

int16_t i2d_header_text(S_AppData *App, INTERFILE *I, const char *key, int index, char *value)
{
    *value = '\0';
    int16_t keykey = findinterkey(I, key);
    if (keykey <= 0 || getintervalue(I, keykey, index, nullptr) < 0) return 0;
    return i2d_text(App, I, key, index, value);
}

// Sets the target in every case: the number read, or dflt when it is missing, malformed or outside
// 0 to I2D_MAXCOUNT. The result still tells these cases apart.
int16_t i2d_count(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t dflt, int64_t *out)
{
    int64_t v = dflt;
    int16_t r = i2d_int_value(App, I, key, index, 0, I2D_MAXCOUNT, &v);
    *out = r == I2D_NUMBER ? v : dflt;
    return r;
}

int16_t i2d_ms_value(S_AppData *App, INTERFILE *I, const char *key, int index, int64_t *ms)
{
    char value[I2D_VALUESIZE];
    if (!i2d_value(App, I, key, index, value)) return I2D_NO_VALUE;
    /* A group copied from one that left the key out holds the empty text: the default applies. */
    const char *dflt = getinterdefaultvalue(I, findinterkey(I, key));
    if (only_blanks(value) && dflt) snprintf(value, sizeof value, "%s", dflt);
    int16_t r = i2d_milliseconds(value, ms);
    if (r == I2D_BAD_NUMBER) i2d_warn_value(App, "Not a number of seconds", key, index, value);
    return r;
}

// Writes v within I2D_DSSIZE bytes, terminator included, because a DICOM decimal string is short.
// Ordinary values get six decimals: 0.5 becomes "0.500000".
void i2d_ds_text(double v, char *text)
{
    /* "%f" loses the digits of small numbers ("0.000000"), so it serves only from 0.001 on. */
    if (v == 0.0 || std::fabs(v) >= 0.001) {
        int n = snprintf(text, I2D_DSSIZE, "%f", v);
        // snprintf returns the length it wanted, so a result of I2D_DSSIZE or more means the text
        // was cut and another form is needed.
        if (n > 0 && n < I2D_DSSIZE) return;
    }
    // Gives up one significant digit at a time until the text fits, which keeps as much precision
    // as there is room for. 0.0001234 fits at once, since "%g" drops trailing zeros.
    for (int precision = 15; precision >= 1; precision--) {
        int n = snprintf(text, I2D_DSSIZE, "%.*g", precision, v);
        if (n > 0 && n < I2D_DSSIZE) return;
    }
    text[0] = '\0';
}

int16_t i2d_ds_value(S_AppData *App, INTERFILE *I, const char *key, int index, char *text)
{
    *text = '\0';
    double v = 0.0;
    if (i2d_decimal_value(App, I, key, index, &v) != I2D_NUMBER) return 0;
    i2d_ds_text(v, text);
    return 1;
}

// Keeps the header's own spelling where it is valid: "12.50" stays "12.50", while i2d_ds_value
// would write "12.500000". Other numbers are formatted anew, so "12.5 mm" becomes "12.500000".
int16_t i2d_ds_as_given(S_AppData *App, INTERFILE *I, const char *key, int index, char *text)
{
    *text = '\0';
    char value[I2D_VALUESIZE];
    double v = 0.0;
    if (!i2d_value(App, I, key, index, value)) return 0;
    int16_t r = i2d_parse_decimal(value, &v);
    if (r != I2D_NUMBER) {
        if (r == I2D_BAD_NUMBER) i2d_warn_value(App, "Not a number", key, index, value);
        return 0;
    }
    const char *p = value;
    while (zk_is_space(*p)) p++;
    size_t n = strlen(p);
    while (n && zk_is_space(p[n - 1])) n--;
    /* Valid: the whole text is one decimal number of DS's characters (no "inf", no hexadecimal). */
    bool whole = false;
    // The length is tested first because the copy below has only I2D_DSSIZE bytes.
    if (n > 0 && n < I2D_DSSIZE && strspn(p, "0123456789+-.eE") >= n) {
        char copy[I2D_DSSIZE], *end = nullptr;
        memcpy(copy, p, n);
        copy[n] = '\0';
        strtod(copy, &end);
        // The character test alone would accept "1-2". Here strtod stops after the "1", so the
        // text is not whole and becomes "1.000000".
        whole = end == copy + n;
    }
    if (whole) {
        memcpy(text, p, n);
        text[n] = '\0';
    } else {
        i2d_ds_text(v, text);
    }
    return 1;
}

int16_t i2d_is_kind(const S_i2dvars *V, const char *kind)
{
    return V && strcmp(V->type3, kind) == 0 ? 1 : 0;
}

int16_t i2d_read_back_us(DicomObject *O, T_VR_US group, T_VR_US element, uint16_t *value)
{
    DicomElement e{};
    e.Tag1 = group;
    e.Tag2 = element;
    int16_t found = 0;
    // Only the first two bytes are read, so a longer value gives its first number. When the result
    // is 0, the caller's variable is unchanged.
    if (DO_searchForElement(O, &e) == 0 && e.PValueField && e.ValueLength >= 2 &&
        e.ValueLength != DO_UNDEFINED_LENGTH) {
        memcpy(value, e.PValueField, sizeof *value);
        found = 1;
    }
    D_Free(&e);
    return found;
}

const T_VR_US *i2d_frame_vectors(const S_i2dvars *V)
{
    // The numbers are elements of group 0054, in frame increment order. Entries not listed are
    // zero and end each list; seven places leave room for that zero after the six vectors of
    // "GATED TOMO", so a longer list needs a larger array.
    static const struct {
        const char *kind;
        T_VR_US vectors[7];
    } kinds[] = {
        {"STATIC", {0x0010, 0x0020}},
        {"WHOLE BODY", {0x0010, 0x0020}},
        {"DYNAMIC", {0x0010, 0x0020, 0x0030, 0x0100}},
        {"GATED", {0x0010, 0x0020, 0x0060, 0x0070}},
        {"TOMO", {0x0010, 0x0020, 0x0050, 0x0090}},
        {"GATED TOMO", {0x0010, 0x0020, 0x0050, 0x0060, 0x0070, 0x0090}},
        {"RECON TOMO", {0x0080}},
        {"RECON GATED TOMO", {0x0060, 0x0070, 0x0080}},
    };
    // An unknown kind or a null V gets this empty list, so callers can loop to the zero without
    // testing for null.
    static const T_VR_US none[1] = {0};
    for (const auto &k : kinds)
        if (i2d_is_kind(V, k.kind)) return k.vectors;
    return none;
}

/* ---- Characters of texts ---- */

size_t i2d_utf8_char(const char *text, size_t n)
{
    // Bytes are read as unsigned, since a signed char above 0x7F would be negative and pass the
    // ASCII test.
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (n == 0) return 0;
    if (p[0] < 0x80) return 1;
    size_t len = 0;
    uint32_t c = 0, least = 0;
    // The lead byte gives the length and the first bits; least is the smallest code that needs
    // this length. For C3 A9, c starts as 3 and becomes 3 << 6 | 0x29 = 0xE9, with a length of 2.
    if ((p[0] & 0xE0) == 0xC0) len = 2, c = p[0] & 0x1Fu, least = 0x80;
    else if ((p[0] & 0xF0) == 0xE0) len = 3, c = p[0] & 0x0Fu, least = 0x800;
    else if ((p[0] & 0xF8) == 0xF0) len = 4, c = p[0] & 0x07u, least = 0x10000;
    else return 0;
    // A character cut off by the end of the text is invalid, and the bytes beyond n are not
    // touched.
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3Fu);
    }
    // Refuses codes written longer than needed, such as C0 AF for 0x2F, as well as surrogates and
    // codes above the Unicode range.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

int16_t i2d_utf8(const char *text, size_t n)
{
    for (size_t i = 0; i < n;) {
        size_t len = i2d_utf8_char(text + i, n - i);
        // A length of 0 must end the loop, as i would no longer advance. Empty and plain ASCII
        // texts count as UTF-8.
        if (len == 0) return 0;
        i += len;
    }
    return 1;
}
