/* The verification engine: value checks per VR and the walks of an object by tags and by modules. */
#include "dicomver.h"
#include "dicomver-internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "defbind.h"
#include "dicomdef.h"
#include "dicomtags.h"
#include "libzarnel-object.h"
#include "libzarnel.h"
#include "log.h"
#include "strtoup.h"
#include "vrtab-internal.h"

namespace {

void *(*g_allocate)(size_t) = malloc;

constexpr size_t kValueArea = 512;         // value text of one finding
constexpr const char *kPrivateModule = "P.R.I.V.A.T.E";

const char *const kMessages[16] = {
    "\t\tLength of element is less or greater than the permitted minimum/maximum.",
    "\t\tElement contains extra characters.",
    "\t\tElement does not satisfy the standard VR format.",
    "\t\tElement contains impossible value.",
    "\t\tVR of element is unknown.",
    "\t\tVM of element is incorrect.",
    "\t\tElement contains nonpermitted value.",
    "\t\tType 1 element is missing.",
    "\t\tType 1 element has 0 length.",
    "\t\tType 2 element is missing.",
    "\t\tUnhandled error code.",
    "\t\tUnhandled error code.",
    "\t\tUnhandled error code.",
    "\t\tUnhandled error code.",
    "\t\tUnhandled error code.",
    "\t\tUnhandled error code.",
};
constexpr const char *kOutOfMemory = "\t\tElement could not be checked for lack of memory.";

/* Days of each month, indexed from 1; February always allows 29 (the year is not looked at). */
constexpr int16_t kDaysPerMonth[13] = {-1, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

/* The character sets of the VRs (PS3.5 6.2). */
bool as_char(unsigned char c) { return is_digit(c) || c == 'D' || c == 'W' || c == 'M' || c == 'Y'; }
bool cs_char(unsigned char c) { return is_upper(c) || is_lower(c) || is_digit(c) || c == ' ' || c == '_' || c == '.'; }
bool da_char(unsigned char c) { return is_digit(c); }
bool da_old_char(unsigned char c) { return is_digit(c) || c == '.'; }
bool ds_char(unsigned char c)
{
    return is_digit(c) || c == '-' || c == '+' || c == 'E' || c == 'e' || c == '.' || c == ' ';
}
bool dt_char(unsigned char c) { return is_digit(c) || c == '-' || c == '+' || c == '.'; }
bool is_char(unsigned char c) { return is_digit(c) || c == '-' || c == '+' || c == ' '; }
bool tm_char(unsigned char c) { return is_digit(c) || c == '.'; }
bool tm_colon_char(unsigned char c) { return is_digit(c) || c == '.' || c == ':'; }
bool ui_char(unsigned char c) { return is_digit(c) || c == '.'; }
/* AE and PN: any character but the line breaks. */
bool line_char(unsigned char c) { return c != '\n' && c != '\f' && c != '\r'; }

bool all_of(const char *v, bool (*ok)(unsigned char))
{
    for (; *v != '\0'; ++v)
        if (!ok(static_cast<unsigned char>(*v)))
            return false;
    return true;
}

uint16_t vm_word(int16_t code, size_t count)
{
    if (code >= 1)
        return count != static_cast<size_t>(code) ? DV_VM : 0;
    if (code <= -2)
        return count > static_cast<size_t>(-static_cast<int32_t>(code)) ? DV_VM : 0;
    return 0;
}

/* A field of a date or time: at most two characters read as a number (after blanks, with a sign). */
bool read_field(const char *p, int16_t *value)
{
    return sscanf(p, "%2hd", value) == 1;
}

/* A field that cannot be read counts as an impossible value. */
bool field_in(const char *p, int16_t low, int16_t high)
{
    int16_t v = 0;
    return read_field(p, &v) && v >= low && v <= high;
}

void check_month_day(const char *month, const char *day, uint16_t &word)
{
    int16_t m = 0;
    if (!read_field(month, &m) || m < 1 || m > 12) {
        word |= DV_IMPOSSIBLE;
        return;
    }
    if (!field_in(day, 1, kDaysPerMonth[m]))
        word |= DV_IMPOSSIBLE;
}

/* DA: yyyymmdd, or the old form yyyy.mm.dd (PS3.5 6.2, ACR-NEMA 300). */
void check_date(const char *v, uint16_t &word)
{
    size_t n = strlen(v);
    if (n == 8) {
        if (!all_of(v, da_char))
            word |= DV_CHARACTERS;
        check_month_day(v + 4, v + 6, word);
    } else if (n == 10) {
        if (!all_of(v, da_old_char))
            word |= DV_CHARACTERS;
        for (size_t i = 0; i < n; ++i)
            if (v[i] == '.' && i != 4 && i != 7)
                word |= DV_FORMAT;
        if ((word & DV_FORMAT) == 0)
            check_month_day(v + 5, v + 8, word);
    } else {
        word |= DV_LENGTH;
        if (n > 0)
            word |= DV_CHARACTERS;
    }
}

/* The hour, minute and second fields of a time whose form is right so far (plain form: at 0, 2 and
   4; colon form: at 0, 3 and 6, a colon before the minute and the second); stops at the first field
   out of range or missing colon, and where the fraction starts, so that it is never read as a field. */
void check_time_fields(const char *v, size_t n, long frac, bool colon, uint16_t &word)
{
    const size_t step = colon ? 3 : 2;
    for (size_t field = 0; field < 3; ++field) {
        const size_t at = field * step;
        if (field > 0) {
            const size_t mark = colon ? at - 1 : at;   /* the colon, or the field itself */
            if (frac == static_cast<long>(mark))
                return;
            if (colon && (n <= mark || v[mark] != ':')) {
                word |= DV_FORMAT;
                return;
            }
            if (n <= at)
                return;
        }
        if (!field_in(v + at, 0, field == 0 ? 23 : 59)) {
            word |= DV_IMPOSSIBLE;
            return;
        }
    }
}

/* TM: hhmmss.ffffff, or the old form hh:mm:ss.ffffff; examined up to its first blank. */
void check_time(char *v, uint16_t &word)
{
    bool colon = strchr(v, ':') != nullptr;
    char *blank = strchr(v, ' ');
    if (blank != nullptr)
        *blank = '\0';
    size_t n = strlen(v);
    if (!all_of(v, colon ? tm_colon_char : tm_char))
        word |= DV_CHARACTERS;
    long frac = -1;
    int dots = 0;
    for (size_t i = 0; i < n; ++i) {
        if (v[i] != '.')
            continue;
        if (dots++ % 2 == 0)
            frac = static_cast<long>(i);
        else
            word |= DV_FORMAT;
    }
    if (colon) {
        for (size_t i = 0; i < n; ++i)
            if (v[i] == ':' && i != 2 && i != 5)
                word |= DV_FORMAT;
        if (frac >= 0 && frac != 2 && frac != 5 && frac != 8)
            word |= DV_FORMAT;
    } else if (frac >= 0 && frac != 2 && frac != 4 && frac != 6) {
        word |= DV_FORMAT;
    }
    if ((word & DV_FORMAT) != 0 || n == 0)
        return;
    check_time_fields(v, n, frac, colon, word);
    if (frac >= 0 && n - static_cast<size_t>(frac) - 1 > 6)
        word |= DV_IMPOSSIBLE;
}

/* AS: nnnD, nnnW, nnnM or nnnY. */
void check_age(const char *v, uint16_t &word)
{
    size_t n = strlen(v);
    if (n != VRTypes[EVR_AS].VL)
        word |= DV_LENGTH;
    if (!all_of(v, as_char)) {
        word |= DV_CHARACTERS;
        return;
    }
    if (n == 4 && !(is_digit(v[0]) && is_digit(v[1]) && is_digit(v[2]) && !is_digit(v[3])))
        word |= DV_CHARACTERS;
}

void check_longest(const char *v, EVR vr, uint16_t &word)
{
    if (strlen(v) > VRTypes[vr].VL)
        word |= DV_LENGTH;
}

/* A value of at most the VR's length, made only of the characters ok accepts. */
void check_longest_of(const char *v, EVR vr, bool (*ok)(unsigned char), uint16_t &word)
{
    check_longest(v, vr, word);
    if (!all_of(v, ok))
        word |= DV_CHARACTERS;
}

/* One value of a VR whose values are separated by backslashes; index counts the values from 0. */
void check_value(S_AppData *App, EVR vr, uint32_t tag, char *v, size_t index, uint16_t &word)
{
    switch (vr) {
    case EVR_AE:
    case EVR_PN:
        check_longest_of(v, vr, line_char, word);
        break;
    case EVR_AS:
        check_age(v, word);
        break;
    case EVR_CS:
        check_longest_of(v, vr, cs_char, word);
        /* Image Type: only the first two values are enumerated (PS3.3 C.7.6.1.1.2). */
        if (tag != TAG_ImageType || index < 2)
            word |= static_cast<uint16_t>(checkPermitted(App, tag, v));
        break;
    case EVR_DA:
        check_date(v, word);
        break;
    case EVR_DS:
        check_longest_of(v, vr, ds_char, word);
        break;
    case EVR_DT:
        check_longest_of(v, vr, dt_char, word);
        break;
    case EVR_IS:
        check_longest_of(v, vr, is_char, word);
        break;
    case EVR_LO:
        check_longest(v, vr, word);
        break;
    case EVR_SH:
        check_longest(v, vr, word);
        word |= static_cast<uint16_t>(checkPermitted(App, tag, v));
        break;
    case EVR_TM:
        check_longest(v, vr, word);
        check_time(v, word);
        break;
    case EVR_UI:
        check_longest_of(v, vr, ui_char, word);
        break;
    default:   /* UC: any characters, any length */
        break;
    }
}

/* The permitted-value test of one US value: four digits below 10000 (the form of the dictionary),
   all five from 10000 up. */
uint16_t us_permitted(S_AppData *App, uint32_t tag, uint16_t value)
{
    char text[8];
    snprintf(text, sizeof text, "%05hu", value);
    return static_cast<uint16_t>(checkPermitted(App, tag, value < 10000 ? text + 1 : text));
}

uint16_t us_values_permitted(S_AppData *App, uint32_t tag, const uint8_t *p, size_t count)
{
    uint16_t word = 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t value;
        memcpy(&value, p + 2 * i, sizeof value);
        word |= us_permitted(App, tag, value);
    }
    return word;
}

uint16_t check_binary(S_AppData *App, EVR vr, uint32_t tag, int16_t vm, const uint8_t *p, size_t len)
{
    size_t unit = VRTypes[vr].VL;
    uint16_t word = 0;
    if (len % unit != 0)
        word |= DV_LENGTH;
    word |= vm_word(vm, len / unit);
    if (vr == EVR_US)
        word |= us_values_permitted(App, tag, p, len / unit);
    return word;
}

/* XS is US or SS: clean when either reading is clean. */
uint16_t check_xs(S_AppData *App, uint32_t tag, int16_t vm, const uint8_t *p, size_t len)
{
    uint16_t as_us = check_binary(App, EVR_US, tag, vm, p, len);
    uint16_t as_ss = check_binary(App, EVR_SS, tag, vm, p, len);
    return as_us == 0 || as_ss == 0 ? 0 : static_cast<uint16_t>(as_us | as_ss);
}

uint16_t check_text(S_AppData *App, EVR vr, uint32_t tag, int16_t vm, char *text)
{
    uint16_t word = 0;
    if (!zk_vr_props(vr)->split) {   /* LT, ST */
        check_longest(text, vr, word);
        if (vr == EVR_ST)
            word |= static_cast<uint16_t>(checkPermitted(App, tag, text));
        return word;
    }
    size_t count = 0;
    for (char *v = text;; ++count) {
        char *backslash = strchr(v, '\\');
        if (backslash != nullptr)
            *backslash = '\0';
        check_value(App, vr, tag, v, count, word);
        if (backslash == nullptr)
            break;
        v = backslash + 1;
    }
    return static_cast<uint16_t>(word | vm_word(vm, count + 1));
}

/* The value is the object's bytes: its control characters are shown as the browser shows them, so
   that it neither acts on the terminal nor breaks the log's lines. */
void log_header(S_AppData *App, uint32_t comptag, const char *AttrName, const char *value, int16_t level)
{
    char *shown = strdup(value != nullptr ? value : "");
    if (shown != nullptr)
        for (char *p = shown; *p != '\0'; ++p)
            *p = shownchar(static_cast<unsigned char>(*p), 0);
    log_messagef(ZK_LOG(App), level, "\t(%04hX, %04hX) -- %s\n\tValue:\t%s",
                 static_cast<unsigned short>(comptag >> 16), static_cast<unsigned short>(comptag & 0xFFFFu),
                 zk_shown(AttrName != nullptr ? AttrName : "").c_str(), shown != nullptr ? shown : "");
    free(shown);
}

/* Logs the finding word of the element OE (null: missing); returns whether it counts. A check that
   ran out of memory (-1) is an error that counts, whatever the module; a VR that the dictionary
   does not know never counts. */
bool report(S_AppData *App, uint32_t tag, const char *name, DicomObjectElement *OE, int16_t word, int condition,
            char *area)
{
    area[0] = '\0';
    if (OE != nullptr)
        print_element_value(App, OE, area, static_cast<int32_t>(kValueArea));
    if (word == -1) {
        log_header(App, tag, name, area, LL_PlainAtErrors);
        log_message(ZK_LOG(App), kOutOfMemory, LL_Error);
        return true;
    }
    logCheckMessage(App, tag, name, area, word, condition);
    return condition == 0 && (word & DV_VR_UNKNOWN) == 0;
}

bool has_items(const DicomObjectElement *OE)
{
    return OE->first != nullptr && dobj_node_tag(OE->first) == TAG_Item;
}

int16_t VerifyObjectElements(S_AppData *App, DicomObjectElement *OE, char *area)
{
    int16_t result = 0;
    int16_t word = verify_tag(App, OE);
    if (word != 0) {
        uint32_t tag = dobj_node_tag(OE);
        const char *name = "";
        getAttrName(App, tag, &name);
        if (report(App, tag, name, OE, word, 0, area))
            result = word == -1 ? 1 : word;
    }
    for (DicomObjectElement *child = OE->first; child != nullptr; child = child->next)
        if (VerifyObjectElements(App, child, area) != 0)
            result |= 1;
    return result;
}

int16_t verifySQ(S_AppData *App, CTableRow *SQ, int condition, char *area);

/* Reports the word of one attribute row and walks the items of a sequence row; 1 when a counted
   finding was made. */
int16_t verifyRow(S_AppData *App, CTableRow *row, int condition, char *area)
{
    int16_t counted = 0;
    int16_t word = checkTag(App, row);
    if (word != 0 && report(App, row->elem.AttrTag, row->elem.AttrName, row->value, word, condition, area))
        counted = 1;
    if (verifySQ(App, row, condition, area) != 0)
        counted = 1;
    return counted;
}

int16_t VerifyCRow(S_AppData *App, CTableRow *first, int condition, char *area)
{
    int16_t counted = 0;
    for (CTableRow *row = first; row != nullptr; row = row->next)
        if (verifyRow(App, row, condition, area) != 0)
            counted = 1;
    return counted;
}

/* The items of a sequence row, in order: its item row is bound to each item in turn. Only items
   that the object holds are examined: the attribute rows of the template item of an absent or
   empty sequence describe nothing present. An item that cannot be bound for lack of memory ends
   the sequence with a counted finding. */
int16_t verifySQ(S_AppData *App, CTableRow *SQ, int condition, char *area)
{
    CTableRow *item = SQ->first;
    if (item == nullptr || item->value == nullptr)
        return 0;
    int16_t counted = 0;
    int16_t bound = BindSQItem(App, SQ, 1);
    while (bound == 0) {
        if (VerifyCRow(App, item->first, condition, area) != 0)
            counted = 1;
        bound = BindSQNextItem(App, SQ);
    }
    if (bound < 0) {
        log_message(ZK_LOG(App), kOutOfMemory, LL_Error);
        counted = 1;
    }
    return counted;
}

int16_t iisSQEmpty(CTableRow *SQ);

int16_t isRowEmpty(CTableRow *first)
{
    for (CTableRow *row = first; row != nullptr; row = row->next)
        if (row->value != nullptr || iisSQEmpty(row) == 0)
            return 0;
    return 1;
}

int16_t iisSQEmpty(CTableRow *SQ)
{
    for (CTableRow *item = SQ->first; item != nullptr; item = item->next)
        if (isRowEmpty(item->first) == 0)
            return 0;
    return 1;
}

}  // namespace

void dv_set_allocator(void *(*allocate)(size_t))
{
    g_allocate = allocate != nullptr ? allocate : malloc;
}

int16_t verify_tag(S_AppData *App, DicomObjectElement *OE)
{
    if (OE == nullptr)
        return 0;
    const DicomElement &e = OE->elem;
    if ((e.Tag1 & 1u) != 0 || e.ValueLength == 0 || e.ValueLength == ZK_UNDEFINED_LENGTH || e.PValueField == nullptr)
        return 0;
    uint32_t tag = dobj_tag(&e);
    EVR vr = EVR_UNKNOWN;
    getVR(App, tag, &vr);
    const S_VRProps *props = zk_vr_props(vr);
    if (props->vclass == VRC_SEQUENCE)
        return 0;
    int16_t vm = 0;
    getVM(App, tag, &vm);

    if (props->vclass == VRC_UNKNOWN)
        return DV_VR_UNKNOWN;
    if (!props->checked)
        return 0;
    size_t len = e.ValueLength;
    if (vr == EVR_XS)
        return static_cast<int16_t>(check_xs(App, tag, vm, e.PValueField, len));
    if (vr == EVR_XU)   /* LUT Descriptor: three US or SS values (PS3.3 C.11.1.1) */
        return len != 3 * VRTypes[EVR_US].VL ? DV_LENGTH | DV_VM : 0;
    if (props->vclass == VRC_NUMBER)
        return static_cast<int16_t>(check_binary(App, vr, tag, vm, e.PValueField, len));

    /* Text: a terminated working copy, cut into its values in place. */
    zk_owned<char> copy(static_cast<char *>(g_allocate(len + 1)));
    if (copy.get() == nullptr)
        return -1;
    memcpy(copy.get(), e.PValueField, len);
    copy.get()[len] = '\0';
    /* One trailing blank is padding; TM keeps it, as a time is read up to its first blank. */
    if (props->pad == VRP_BLANK && vr != EVR_TM && copy.get()[len - 1] == ' ')
        copy.get()[len - 1] = '\0';
    return static_cast<int16_t>(check_text(App, vr, tag, vm, copy.get()));
}

int16_t checkPermitted(S_AppData *App, uint32_t comptag, char *item)
{
    const char *cs_type = nullptr;
    getCStype(App, comptag, &cs_type);
    if (cs_type == nullptr || cs_type[0] != 'E')
        return 0;
    const char *permitted = nullptr;
    getPermitted(App, comptag, &permitted);
    if (permitted == nullptr || permitted[0] == '\0' || item == nullptr)
        return 0;

    size_t n = strlen(item);
    while (n > 1 && item[n - 1] == ' ')
        item[--n] = '\0';
    const char *value = item;
    while (*value == ' ')
        ++value;
    bool digits = *value != '\0' && all_of(value, is_digit);

    /* The permitted text is cut at every ", " into items, a line feed counting as a blank. */
    for (const char *at = permitted;;) {
        const char *end = at;
        while (*end != '\0' && !(end[0] == ',' && (end[1] == ' ' || end[1] == '\n')))
            ++end;
        size_t len = static_cast<size_t>(end - at);
        if (digits && len == 3 && memcmp(at, "nnn", 3) == 0)
            return 0;
        /* Compare with the value, each run of blanks in it taken as one. */
        size_t i = 0;
        const char *v = value;
        bool same = true;
        while (same && *v != '\0') {
            char c = *v++;
            if (c == ' ')
                while (*v == ' ')
                    ++v;
            char p = i < len ? (at[i] == '\n' ? ' ' : at[i]) : '\0';
            same = i < len && p == c;
            ++i;
        }
        if (same && i == len)
            return 0;
        if (*end == '\0')
            break;
        at = end + 2;
    }
    return DV_NOT_PERMITTED;
}

int16_t logCheckMessage(S_AppData *App, uint32_t comptag, const char *AttrName, const char *value, int ErrorCode,
                        int condition)
{
    uint16_t word = static_cast<uint16_t>(ErrorCode & 0xFFFF);
    bool warning = condition != 0;
    log_header(App, comptag, AttrName, value,
               warning || (word & DV_VR_UNKNOWN) != 0 ? LL_PlainAtWarnings : LL_PlainAtErrors);
    for (int bit = 0; bit < 16; ++bit) {
        uint16_t mask = static_cast<uint16_t>(1u << bit);
        if ((word & mask) != 0)
            log_message(ZK_LOG(App), kMessages[bit], warning || mask == DV_VR_UNKNOWN ? LL_Warning : LL_Error);
    }
    return 0;
}

int16_t checkTag(S_AppData *App, CTableRow *CRow)
{
    bool type1 = strcmp(CRow->elem.Type, "1") == 0;
    bool type2 = strcmp(CRow->elem.Type, "2") == 0;
    DicomObjectElement *OE = CRow->value;
    if (OE == nullptr)
        return type1 ? DV_TYPE1_MISSING : type2 ? DV_TYPE2_MISSING : 0;
    /* Sequences are read with undefined length: one without items is the empty one. */
    if (type1 && (OE->elem.ValueLength == 0 || (DOU_isSequence(App, OE) != 0 && !has_items(OE))))
        return DV_TYPE1_EMPTY;
    int16_t word = verify_tag(App, OE);
    if (word != -1 && (word & DV_VR_UNKNOWN) != 0)
        return 0;
    return word;
}

int16_t VerifyObjectByTag(S_AppData *App, DicomObject *O)
{
    if (O == nullptr || O->root == nullptr)
        return 0;
    char area[kValueArea];
    int16_t result = 0;
    for (DicomObjectElement *OE = O->root->first; OE != nullptr; OE = OE->next)
        if (VerifyObjectElements(App, OE, area) != 0)
            result = 1;
    return result;
}

int16_t VerifyObjectByModule(S_AppData *App, DicomObject *O)
{
    ABTable *AB = O->AB;
    if (AB == nullptr)
        return 2;
    log_session *log = ZK_LOG(App);
    /* The names come from the definition files: their control bytes are shown as \xNN. */
    log_message(log, zk_shown(AB->TableName != nullptr ? AB->TableName : "").c_str(), LL_PlainAtErrors);
    char area[kValueArea];
    int16_t result = 0;
    for (ABTableRow *module = AB->first; module != nullptr; module = module->next) {
        const ABTableRowElem &m = module->elem;
        const std::string shown_name = zk_shown(m.CTableName != nullptr ? m.CTableName : "");
        const char *name = shown_name.c_str();
        int condition = strcmp(m.Usage, "C") == 0 ? 1 : 0;
        log_message(log, "", LL_PlainAtInfo);
        if (condition != 0)
            log_messagef(log, LL_PlainAtErrors, "Checking %s Module -- Type = C", name);
        else
            log_messagef(log, LL_PlainAtErrors, "Checking %s Module", name);
        if (m.CTableID != nullptr && strcmp(m.CTableID, kPrivateModule) == 0)
            continue;
        if (strcmp(m.Usage, "U") == 0 && isRowEmpty(module->first) != 0)
            continue;
        if (VerifyCRow(App, module->first, condition, area) != 0)
            result = 1;
    }
    return result;
}

int16_t isSQEmpty(CTableRow *SQ)
{
    return SQ == nullptr ? 1 : iisSQEmpty(SQ);
}
