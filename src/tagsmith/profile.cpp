/* Edit profiles of tagsmith: reading profile lines and applying them to the object at the edit position. */
#include "profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dicomcur.h"
#include "dicomrd.h"
#include "dicomtags.h"
#include "getfn.h"
#include "libzarnel-object.h"
#include "log.h"
#include "vrtab-internal.h"

namespace {

constexpr uint32_t kResetTag = 0xFFFFFFFFu;
constexpr T_VR_US kItemGroup = 0xFFFE;
constexpr const char *kBadNumber = "Bad number format in profile!";
constexpr const char *kNoMemory = "Not enough space to allocate memory to add a new element.";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

/* Four hexadecimal digits at p (never reading past a terminator, which is no digit). */
bool read_hex4(const char *p, uint16_t *value)
{
    char digits[5];
    for (int i = 0; i < 4; i++) {
        if (!std::isxdigit(static_cast<unsigned char>(p[i])))
            return false;
        digits[i] = p[i];
    }
    digits[4] = '\0';
    *value = static_cast<uint16_t>(std::strtoul(digits, nullptr, 16));
    return true;
}

/* The tag of a line: after blanks and tabs exactly four hexadecimal digits of the group, then
   after blanks and tabs four of the element, which end their word. Element receives the tag as far
   as it was read (0000 for what was not); p moves past the tag. */
int16_t read_tag(const char *&p, DicomElement *Element)
{
    Element->Tag1 = 0;
    Element->Tag2 = 0;
    p = skip_blanks(p);
    uint16_t group, element;
    if (!read_hex4(p, &group))
        return -1;
    Element->Tag1 = group;
    p = skip_blanks(p + 4);
    if (!read_hex4(p, &element) || (p[4] != '\0' && !is_blank(p[4])))
        return -1;
    Element->Tag2 = element;
    p += 4;
    return 0;
}

/* The dictionary VR of the element's tag into XVRType; false when the dictionary does not know it. */
bool dictionary_vr(S_ProfileRun *R, DicomElement *Element)
{
    DOU_defXVRTypeByTags(R->App, Element->Tag1, Element->Tag2, &Element->XVRType);
    EVR vr = Element->XVRType;
    return vr != EVR_UNKNOWN && vr != EVR_na && static_cast<int>(vr) != VRTypes_UNKNOWN_ROW;
}

/* The value of an a line: after blanks and tabs, either a text in double quotation marks (to the
   closing mark or the end of the line, blanks included) or a word up to the next blank (a tab
   belongs to it). *rest receives what the line holds after the value and the blanks behind it. */
std::string value_text(const char *p, const char **rest)
{
    p = skip_blanks(p);
    const char *end;
    const char *after;
    if (*p == '"') {
        ++p;
        end = std::strchr(p, '"');
        after = end != nullptr ? end + 1 : nullptr;
    } else {
        end = std::strchr(p, ' ');
        after = end;
    }
    *rest = after != nullptr ? skip_blanks(after) : "";
    return end != nullptr ? std::string(p, end) : std::string(p);
}

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

/* The pieces of a multi-valued text, split at backslashes (PS3.5 6.4), each without blanks and
   tabs around it. */
std::vector<std::string> pieces(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bs = text.find('\\', start);
        out.push_back(trimmed(text.substr(start, bs == std::string::npos ? std::string::npos : bs - start)));
        if (bs == std::string::npos)
            return out;
        start = bs + 1;
    }
}

/* Longest number piece read; a longer one is refused rather than cut. */
constexpr size_t kMaxPiece = 127;

/* A piece as a terminated text in buf; false when it is empty or longer than kMaxPiece. */
bool piece_text(std::string_view s, char (&buf)[kMaxPiece + 1])
{
    if (s.empty() || s.size() > kMaxPiece)
        return false;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    return true;
}

/* A whole piece as a decimal integer within [lo, hi]. */
bool parse_signed(std::string_view s, long long lo, long long hi, long long *v)
{
    char buf[kMaxPiece + 1];
    if (!piece_text(s, buf))
        return false;
    errno = 0;
    char *end = nullptr;
    long long r = std::strtoll(buf, &end, 10);
    if (end == buf || *end != '\0' || errno == ERANGE || r < lo || r > hi)
        return false;
    *v = r;
    return true;
}

/* A whole piece as an unsigned decimal integer up to hi; a sign is refused (strtoull would wrap
   "-1" around). */
bool parse_unsigned(std::string_view s, unsigned long long hi, unsigned long long *v)
{
    char buf[kMaxPiece + 1];
    if (!piece_text(s, buf) || buf[0] == '-')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long r = std::strtoull(buf, &end, 10);
    if (end == buf || *end != '\0' || errno == ERANGE || r > hi)
        return false;
    *v = r;
    return true;
}

/* A whole piece as a floating-point number; a finite text beyond the type's range is refused. */
bool parse_real(std::string_view s, bool single, double *v)
{
    char buf[kMaxPiece + 1];
    if (!piece_text(s, buf))
        return false;
    errno = 0;
    char *end = nullptr;
    double r = std::strtod(buf, &end);
    if (end == buf || *end != '\0')
        return false;
    if (errno == ERANGE && std::isinf(r))
        return false;
    if (single && std::isfinite(r) && std::fabs(r) > FLT_MAX)
        return false;
    *v = r;
    return true;
}

template <typename T> void put(std::vector<uint8_t> &out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

/* One number piece of the VR in binary, host order, appended to out; false when it does not read
   or lies outside the VR's range. XS and XU hold 16-bit numbers that are signed or unsigned by the
   Pixel Representation, so either reading is accepted. */
bool put_number(EVR vr, const std::string &piece, std::vector<uint8_t> &out)
{
    long long s;
    unsigned long long u;
    double d;
    switch (vr) {
    case EVR_FL:
        if (!parse_real(piece, true, &d))
            return false;
        put(out, static_cast<T_VR_FL>(d));
        return true;
    case EVR_FD:
        if (!parse_real(piece, false, &d))
            return false;
        put(out, static_cast<T_VR_FD>(d));
        return true;
    case EVR_SL:
        if (!parse_signed(piece, INT32_MIN, INT32_MAX, &s))
            return false;
        put(out, static_cast<T_VR_SL>(s));
        return true;
    case EVR_SS:
        if (!parse_signed(piece, INT16_MIN, INT16_MAX, &s))
            return false;
        put(out, static_cast<T_VR_SS>(s));
        return true;
    case EVR_UL:
        if (!parse_unsigned(piece, UINT32_MAX, &u))
            return false;
        put(out, static_cast<T_VR_UL>(u));
        return true;
    case EVR_US:
        if (!parse_unsigned(piece, UINT16_MAX, &u))
            return false;
        put(out, static_cast<T_VR_US>(u));
        return true;
    case EVR_XS:
    case EVR_XU:
        if (!parse_signed(piece, INT16_MIN, UINT16_MAX, &s))
            return false;
        put(out, static_cast<T_VR_US>(static_cast<uint16_t>(s & 0xFFFF)));
        return true;
    case EVR_SV:
        if (!parse_signed(piece, INT64_MIN, INT64_MAX, &s))
            return false;
        put(out, static_cast<int64_t>(s));
        return true;
    case EVR_UV:
        if (!parse_unsigned(piece, UINT64_MAX, &u))
            return false;
        put(out, static_cast<uint64_t>(u));
        return true;
    default:
        return false;
    }
}

/* One AT piece: eight hexadecimal digits, group then element (PS3.5 6.2), as two 16-bit numbers. */
bool put_tag(const std::string &piece, std::vector<uint8_t> &out)
{
    uint16_t group, element;
    if (piece.size() != 8 || !read_hex4(piece.c_str(), &group) || !read_hex4(piece.c_str() + 4, &element))
        return false;
    put(out, group);
    put(out, element);
    return true;
}

enum class ValueKind { Text, Uid, None, Sequence, Tags, Numbers };

/* What the text of an a line becomes in an element of the dictionary VR vr (never unknown nor na:
   dictionary_vr refuses those tags first). */
ValueKind kind_of(EVR vr, uint32_t tag)
{
    /* The tree holds a Pixel Data descriptor, never pixels, as the value of (7FE0,0010): a profile
       can only empty it. */
    if (tag == TAG_PixelData)
        return ValueKind::None;
    const S_VRProps *p = zk_vr_props(vr);
    switch (p->vclass) {
    case VRC_SEQUENCE:
        return ValueKind::Sequence;
    case VRC_NUMBER:
        return vr == EVR_AT ? ValueKind::Tags : ValueKind::Numbers;
    /* Binary values cannot be written as text; the item tags (XX) never carry a value. */
    case VRC_BINARY:
    case VRC_NONE:
        return ValueKind::None;
    case VRC_TEXT:
        return p->pad == VRP_NUL ? ValueKind::Uid : ValueKind::Text;
    case VRC_UNKNOWN:
        break;
    }
    return ValueKind::Text;
}

/* The value of an a line in the element's VR into bytes and length. false (after logging the bad
   number) when a number or tag piece does not read. */
bool convert_value(S_ProfileRun *R, const DicomElement *Element, const std::string &text,
                   std::vector<uint8_t> &bytes, T_VR_UL *length)
{
    ValueKind kind = kind_of(Element->XVRType, dobj_tag(Element));
    bytes.clear();
    *length = 0;
    if (kind == ValueKind::Sequence) {
        *length = DO_UNDEFINED_LENGTH;
        return true;
    }
    if (kind == ValueKind::None || text.empty())
        return true;
    if (kind == ValueKind::Text || kind == ValueKind::Uid) {
        bytes.assign(text.begin(), text.end());
        /* PS3.5 6.2: texts are padded to even length with a blank, UIDs with a zero byte. */
        if (bytes.size() % 2 != 0)
            bytes.push_back(kind == ValueKind::Uid ? '\0' : ' ');
    } else {
        for (const std::string &piece : pieces(text)) {
            bool ok = kind == ValueKind::Tags ? put_tag(piece, bytes) : put_number(Element->XVRType, piece, bytes);
            if (!ok) {
                log_messagef(R->App->log, LL_Error, "%s", kBadNumber);
                return false;
            }
        }
    }
    if (bytes.size() > 0xFFFFFFFEu) {
        log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
        return false;
    }
    *length = static_cast<T_VR_UL>(bytes.size());
    return true;
}

/* The element with the tag in the list of the edit position, or null; the edit position stays. */
DicomObjectElement *find_in_list(S_ProfileRun *R, const DicomElement *Element)
{
    if (dobj_tag(Element) == kResetTag)
        return nullptr;
    DicomObject *O = R->O;
    DicomObjectElement *saved = O->DE_current;
    DicomObjectElement *pos = saved;
    DicomObjectElement *found = nullptr;
    if (DE_search(R->App, O, &pos, Element->Tag1, Element->Tag2, 0) == 0)
        found = pos;
    O->DE_current = saved;
    return found;
}

/* Releases every child of node (the items of a sequence) with its subtree. */
void drop_children(S_ProfileRun *R, DicomObjectElement *node)
{
    while (node->first != nullptr) {
        DicomObjectElement *child = node->first;
        DE_deleteSubTree(R->App, R->O, &child);
    }
}

/* Sequences around the list of the edit position. */
int sequence_depth(S_ProfileRun *R)
{
    DicomObject *O = R->O;
    DicomObjectElement *n = O->DE_current;
    if (n != nullptr && dobj_node_tag(n) != TAG_Item)
        n = n->parent;
    int depth = 0;
    for (; n != nullptr && n != O->root; n = n->parent)
        if (dobj_node_tag(n) == TAG_Item)
            depth++;
    return depth;
}

/* Puts the element into the list of the edit position (DE_add), replacing one with its tag in its
   place. A present element that holds items loses them unless the new element is a sequence too:
   the items would otherwise stay below a value. */
int16_t put_element(S_ProfileRun *R, DicomElement *Element)
{
    /* No deeper than a reader takes back (and than the writer's recursion is made for). */
    if (Element->XVRType == EVR_SQ && sequence_depth(R) >= DO_MAX_SEQUENCE_LEVELS)
        return -1;
    DicomObjectElement *present = find_in_list(R, Element);
    if (present != nullptr && present->first != nullptr && Element->XVRType != EVR_SQ)
        drop_children(R, present);
    return DE_add(R->App, R->O, Element);
}

/* The node whose children form the list of the edit position: the root for the top level, an item
   for its contents, else the parent of the element the position stands on. */
DicomObjectElement *position_list(DicomObject *O)
{
    DicomObjectElement *cursor = O->DE_current;
    if (cursor == nullptr || cursor == O->root || cursor->parent == nullptr)
        return O->root;
    return dobj_node_tag(cursor) == TAG_Item ? cursor : cursor->parent;
}

/* The node whose children form the list in which DE_delete looks for tag: an item tag is looked
   for among the siblings of an item the position stands on, not among its contents. */
DicomObjectElement *delete_list_owner(DicomObject *O, uint32_t tag)
{
    DicomObjectElement *cursor = O->DE_current;
    if (tag == TAG_Item && cursor != nullptr && cursor != O->root && dobj_node_tag(cursor) == TAG_Item)
        return cursor->parent;
    return position_list(O);
}

/* Whether the data set of the edit position, or one around it, holds a Specific Character Set
   (0008,0005) with a value (PS3.5 6.1.2.5.1: an item may name its own). */
bool character_set_named(DicomObject *O)
{
    for (DicomObjectElement *list = position_list(O); list != nullptr; list = list->parent) {
        if (list != O->root && dobj_node_tag(list) != TAG_Item)
            continue;
        for (DicomObjectElement *c = list->first; c != nullptr && dobj_node_tag(c) <= TAG_SpecificCharacterSet;
             c = c->next)
            if (dobj_node_tag(c) == TAG_SpecificCharacterSet && c->elem.ValueLength != 0 &&
                c->elem.PValueField != nullptr)
                return true;
    }
    return false;
}

/* An a or e line for Pixel Data in the top-level list of an object written in an encapsulated
   syntax: its value must keep undefined length (PS3.5 A.4), which an empty or replaced value does
   not have. */
bool encapsulated_pixel_data(S_ProfileRun *R, const DicomElement *Element)
{
    return R->encapsulated != 0 && dobj_tag(Element) == TAG_PixelData && position_list(R->O) == R->O->root;
}

/* The warnings of an a line whose value is stored from its text: words after the value, which are
   not stored, and bytes above 0x7F in a text that no character set names (PS3.5 6.1.2.5.1). At
   level 1, as a value that differs from its line would otherwise pass unseen. */
void warn_value(S_ProfileRun *R, const DicomElement *Element, const std::string &text, const char *rest)
{
    ValueKind kind = kind_of(Element->XVRType, dobj_tag(Element));
    if (kind == ValueKind::None || kind == ValueKind::Sequence)
        return;
    const char *path = R->includedepth >= 0 && R->filenames[R->includedepth] != nullptr ? R->filenames[R->includedepth] : "";
    if (*rest != '\0')
        log_messagef(R->App->log, LL_PlainAtErrors,
                     "Warning: In line %ld of %s only the value \"%s\" is stored; \"%s\" after it is not "
                     "(a value with blanks belongs in double quotation marks)",
                     R->lineno, zk_shown(path).c_str(), zk_shown(text).c_str(), zk_shown(rest).c_str());
    if (kind != ValueKind::Text && kind != ValueKind::Uid)
        return;
    bool high = false;
    for (unsigned char c : text)
        high = high || c >= 0x80;
    if (high && dobj_tag(Element) != TAG_SpecificCharacterSet && !character_set_named(R->O))
        log_messagef(R->App->log, LL_PlainAtErrors,
                     "Warning: In line %ld of %s the value of (%04hx,%04hx) holds bytes above 0x7F, but no "
                     "Specific Character Set (0008,0005) says how to read them",
                     R->lineno, zk_shown(path).c_str(), Element->Tag1, Element->Tag2);
}

/* The profile file of depth R->includedepth, only when it is a regular file (a FIFO or a device is
   never read; the open does not wait for a FIFO's writer). Its device and inode are kept for that
   depth. */
FILE *open_profile(S_ProfileRun *R)
{
    int16_t depth = R->includedepth;
    const char *path = R->filenames[depth];
    if (path == nullptr)
        return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    log_refuse_reading(R->App->log, fd, "profile", path);
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    R->filedevices[depth] = static_cast<uint64_t>(st.st_dev);
    R->fileinodes[depth] = static_cast<uint64_t>(st.st_ino);
    return f;
}

/* Whether path is the file of a profile open at a depth up to R->includedepth (also through
   another name or a link). */
bool open_in_chain(const S_ProfileRun *R, const char *path)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return false;
    for (int16_t d = 0; d <= R->includedepth; d++)
        if (R->filedevices[d] == static_cast<uint64_t>(st.st_dev) && R->fileinodes[d] == static_cast<uint64_t>(st.st_ino))
            return true;
    return false;
}

/* The line buffer of one profile, released on every way out. */
struct LineBuffer {
    char *text = nullptr;
    size_t size = 0;
    ~LineBuffer() { std::free(text); }
};

/* The interpreter of an a, d, e or s line. */
int16_t interpret(S_ProfileRun *R, const char *line, DicomElement *Element)
{
    switch (line[0]) {
    case 'a': return split2add(R, line, Element);
    case 'd': return split2del(R, line, Element);
    case 'e': return split2empty(R, line, Element);
    default: return split2set(R, line, Element);
    }
}

enum class Included {
    Done,          /* the included profile ran */
    Refused,       /* it is open already: the line fails, the profile goes on */
    StopRun,       /* the run stops, the line named in an error (*f is null) */
};

/* Runs an include line of the profile open as *f at R->includedepth: closes it, runs the included
   profile one depth deeper and opens the including one again at the saved position. A profile
   open at this depth or above is not included again: it would include itself over and over. Every
   other include that does not run whole stops the run: the lines after it would be left out, and
   the object written as if the profile had run. */
Included include(S_ProfileRun *R, FILE **f, const char *line, long lineno)
{
    int16_t depth = R->includedepth;
    std::string here = zk_shown(R->filenames[depth]);
    char *name = nullptr;
    int16_t named = split2file(line, &name);
    if (named != 0) {
        if (named == -2)
            log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
        else
            log_messagef(R->App->log, LL_Error, "In line %ld of %s file name missing; the profile stops", lineno,
                         here.c_str());
        std::fclose(*f);
        *f = nullptr;
        return Included::StopRun;
    }
    char *path = find_profile(name);
    std::free(name);
    if (path == nullptr) {
        log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
        std::fclose(*f);
        *f = nullptr;
        return Included::StopRun;
    }
    if (open_in_chain(R, path)) {
        log_messagef(R->App->log, LL_Warning,
                     "In line %ld of %s the profile %s is open already and is not included again", lineno,
                     here.c_str(), zk_shown(path).c_str());
        std::free(path);
        return Included::Refused;
    }
    R->filepointers[depth] = ftello(*f);
    std::fclose(*f);
    *f = nullptr;
    if (depth >= PROFILE_MAX_DEPTH) {
        std::free(path);
        log_messagef(R->App->log, LL_Error,
                     "In line %ld of %s too deeply nested profile includes. Max depth is %hd; the profile stops",
                     lineno, here.c_str(), static_cast<int16_t>(PROFILE_MAX_DEPTH));
        return Included::StopRun;
    }
    R->includedepth = static_cast<int16_t>(depth + 1);
    R->filenames[depth + 1] = path;
    int16_t result = action(R);
    if (result == PROFILE_NOT_OPENED)
        log_messagef(R->App->log, LL_Error, "Cannot open profile: %s (included in line %ld of %s); the profile stops",
                     zk_shown(path).c_str(), lineno, here.c_str());
    std::free(path);
    R->filenames[depth + 1] = nullptr;
    R->includedepth = depth;
    if (result == PROFILE_STOPPED || result == PROFILE_NOT_OPENED)
        return Included::StopRun;
    *f = open_profile(R);
    if (*f != nullptr && fseeko(*f, R->filepointers[depth], SEEK_SET) != 0) {
        std::fclose(*f);
        *f = nullptr;
    }
    if (*f == nullptr) {
        log_messagef(R->App->log, LL_Error, "Cannot open profile: %s (to go on after line %ld); the profile stops",
                     here.c_str(), lineno);
        return Included::StopRun;
    }
    log_messagef(R->App->log, LL_Info, "Processing profile %s (cont.)", here.c_str());
    return Included::Done;
}

/* The error of a line that stops the run. */
void log_stop(S_ProfileRun *R, const char *line, const DicomElement *Element, int16_t result)
{
    std::string path = zk_shown(R->filenames[R->includedepth]);
    if (result == PROFILE_STOPPED)
        log_messagef(R->App->log, LL_Error,
                     "In line %ld of %s Pixel Data (%04hx,%04hx) of an object in an encapsulated transfer syntax "
                     "cannot be emptied or replaced; the profile stops",
                     R->lineno, path.c_str(), Element->Tag1, Element->Tag2);
    else if (line[0] == 's')
        log_messagef(R->App->log, LL_Error,
                     "In line %ld of %s the edit position group %04hx element %04hx cannot be reached; "
                     "the profile stops",
                     R->lineno, path.c_str(), Element->Tag1, Element->Tag2);
}

}  // namespace

void cut_comment(char *PRow)
{
    if (PRow == nullptr)
        return;
    bool quoted = false;
    for (char *p = PRow; *p != '\0'; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == ';' && !quoted) {
            *p = '\0';
            return;
        }
    }
}

namespace {

/* A line read from a profile as the profile runner takes it: whole, without its newline (and the
   carriage return of a CR LF file), a zero byte ending it, cut at its comment. */
void profile_line(char *line)
{
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = '\0';
    if (len > 0 && line[len - 1] == '\r')
        line[--len] = '\0';
    cut_comment(line);
}

}  // namespace

int16_t split2add(S_ProfileRun *R, const char *line, DicomElement *Element)
{
    const char *p = line + 1;
    if (read_tag(p, Element) != 0 || !dictionary_vr(R, Element) || Element->Tag1 == kItemGroup)
        return -1;
    if (encapsulated_pixel_data(R, Element))
        return PROFILE_STOPPED;
    try {
        const char *rest = "";
        std::string text = value_text(p, &rest);
        std::vector<uint8_t> bytes;
        T_VR_UL length = 0;
        if (!convert_value(R, Element, text, bytes, &length))
            return -1;
        warn_value(R, Element, text, rest);
        Element->ValueLength = length;
        if (!bytes.empty()) {
            Element->PValueField = static_cast<uint8_t *>(std::malloc(bytes.size()));
            if (Element->PValueField == nullptr) {
                Element->ValueLength = 0;
                log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
                return -1;
            }
            std::memcpy(Element->PValueField, bytes.data(), bytes.size());
        }
    } catch (const std::bad_alloc &) {
        log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
        return -1;
    }
    return put_element(R, Element);
}

int16_t split2del(S_ProfileRun *R, const char *line, DicomElement *Element)
{
    const char *p = line + 1;
    /* A d line without its tag deletes nothing: (FFFF,FFFF) would name the edit position itself. */
    if (read_tag(p, Element) != 0 || dobj_tag(Element) == kResetTag)
        return -1;
    DicomObject *O = R->O;
    DicomObjectElement *owner = delete_list_owner(O, dobj_tag(Element));
    if (DE_delete(R->App, O, Element) != 0)
        return -1;
    /* The edit position moves to the element that followed; after the last element of an item it
       stays in that item rather than falling back to the top level. */
    if (O->DE_current == nullptr && owner != nullptr && owner != O->root && dobj_node_tag(owner) == TAG_Item)
        O->DE_current = owner;
    return 0;
}

int16_t split2empty(S_ProfileRun *R, const char *line, DicomElement *Element)
{
    const char *p = line + 1;
    if (read_tag(p, Element) != 0 || !dictionary_vr(R, Element) || Element->Tag1 == kItemGroup)
        return -1;
    if (encapsulated_pixel_data(R, Element))
        return PROFILE_STOPPED;
    Element->PValueField = nullptr;
    Element->ValueLength = Element->XVRType == EVR_SQ ? DO_UNDEFINED_LENGTH : 0;
    /* An element is emptied where it stands: a sequence loses its items but keeps its place in
       its list, and the edit position does not move. */
    DicomObjectElement *present = find_in_list(R, Element);
    if (present != nullptr && present->first != nullptr)
        drop_children(R, present);
    return put_element(R, Element);
}

int16_t split2set(S_ProfileRun *R, const char *line, DicomElement *Element)
{
    DicomObject *O = R->O;
    const char *p = skip_blanks(line + 1);
    if (*p == '\0') {
        /* Back to the top level; on an empty object that is no element, and still the place asked for. */
        DicomObjectElement *pos = nullptr;
        DE_search(R->App, O, &pos, 0xFFFF, 0xFFFF, 0);
        return 0;
    }
    while (*p != '\0') {
        if (read_tag(p, Element) != 0 || !dictionary_vr(R, Element))
            return -1;
        p = skip_blanks(p);
        const char *word = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
        long long index = 0;
        if (Element->XVRType == EVR_SQ) {
            if (p == word)
                return -1;
            if (!parse_signed(std::string_view(word, static_cast<size_t>(p - word)), INT16_MIN, INT16_MAX, &index)) {
                log_messagef(R->App->log, LL_Error, "%s", kBadNumber);
                return -1;
            }
        }
        p = skip_blanks(p);
        /* Items belong to a sequence that holds no value: an element the dictionary calls a
           sequence but that a file stored as bytes gets none. */
        if (index != 0) {
            DicomObjectElement *present = find_in_list(R, Element);
            if (present != nullptr && present->elem.PValueField != nullptr)
                return -1;
        }
        /* A step that finds nothing ends the line with no edit position: the rest of the path
           is not looked for elsewhere. */
        DicomObjectElement *pos = O->DE_current;
        if (DE_search(R->App, O, &pos, Element->Tag1, Element->Tag2, static_cast<int16_t>(index)) != 0)
            return -1;
    }
    return 0;
}

int16_t split2file(const char *line, char **name)
{
    *name = nullptr;
    const char *p = skip_blanks(line + 1);
    const char *end;
    if (*p == '"') {
        ++p;
        end = std::strchr(p, '"');
    } else if (*p == '<') {
        ++p;
        end = std::strchr(p, '>');
    } else {
        end = p;
        while (*end != '\0' && !is_blank(*end))
            ++end;
    }
    size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 0)
        return -1;
    *name = strndup(p, n);
    return *name != nullptr ? 0 : -2;
}

int16_t action(S_ProfileRun *R)
{
    int16_t depth = R->includedepth;
    std::string path = zk_shown(R->filenames[depth]);
    FILE *f = open_profile(R);
    if (f == nullptr)
        return PROFILE_NOT_OPENED;
    log_messagef(R->App->log, LL_Info, "Processing profile %s", path.c_str());
    LineBuffer buf;
    int16_t result = 0;
    long lineno = 1;
    for (;;) {
        errno = 0;
        ssize_t n = getline(&buf.text, &buf.size, f);
        if (n < 0) {
            if (!std::feof(f)) {
                log_messagef(R->App->log, LL_Error, "Cannot read profile: %s; the profile stops", path.c_str());
                std::fclose(f);
                return PROFILE_STOPPED;
            }
            break;
        }
        if (++R->lines > PROFILE_MAX_LINES) {
            log_messagef(R->App->log, LL_Error, "More than %d profile lines: the profile stops in line %ld of %s",
                         PROFILE_MAX_LINES, lineno, path.c_str());
            std::fclose(f);
            return PROFILE_STOPPED;
        }
        char *line = buf.text;
        profile_line(line);
        switch (line[0]) {
        case 'a':
        case 'd':
        case 'e':
        case 's': {
            DicomElement el;
            std::memset(&el, 0, sizeof el);
            R->lineno = lineno;
            result = interpret(R, line, &el);
            D_Free(&el);
            /* An s line that does not reach its place stops the run: the lines after it would edit
               whatever list the failure left, the top level or another item. */
            if (result == PROFILE_STOPPED || (result != 0 && line[0] == 's')) {
                log_stop(R, line, &el, result);
                std::fclose(f);
                return PROFILE_STOPPED;
            }
            if (result != 0)
                log_messagef(R->App->log, LL_Warning, "In line %ld group %04hx element %04hx is not in dictionary",
                             lineno, el.Tag1, el.Tag2);
            break;
        }
        case 'f':
            switch (include(R, &f, line, lineno)) {
            case Included::Done:
                result = 0;
                break;
            case Included::Refused:
                result = -1;
                break;
            case Included::StopRun:
                return PROFILE_STOPPED;
            }
            break;
        case '\0':
        case ' ':
        case '\t':
        case ';':
            break;
        default:
            log_messagef(R->App->log, LL_Warning, "Unknown action defined in line %ld", lineno);
            break;
        }
        ++lineno;
    }
    std::fclose(f);
    return result;
}

char *find_profile(const char *name)
{
    char found[512];
    found[0] = '\0';
    getfilefromenvpath("ZARNEL_PREDEF_PATH", name, found, sizeof found);
    return strdup(found[0] != '\0' ? found : name);
}

int16_t run_profile(S_ProfileRun *R, const char *name)
{
    DicomObject *O = R->O;
    /* A file's lists may be out of tag order; the edits find and insert by that order. The writer
       sorts the same way (of two equal tags the later survives), so the output is not changed by it. */
    SortCodes(O, O->root);
    DicomObjectElement *pos = nullptr;
    DE_search(R->App, O, &pos, 0xFFFF, 0xFFFF, 0);
    char *path = find_profile(name);
    if (path == nullptr) {
        log_messagef(R->App->log, LL_Error, "%s", kNoMemory);
        return PROFILE_STOPPED;
    }
    R->includedepth = 0;
    R->filenames[0] = path;
    R->lines = 0;
    int16_t result = action(R);
    std::free(path);
    R->filenames[0] = nullptr;
    R->includedepth = -1;
    return result;
}

namespace {

/* The paths of profile_files while they are gathered; the texts are freed with the list. */
struct ProfilePaths {
    std::vector<S_ProfilePath> list;
    ProfilePaths() = default;
    ProfilePaths(const ProfilePaths &) = delete;
    ProfilePaths &operator=(const ProfilePaths &) = delete;
    ~ProfilePaths()
    {
        for (S_ProfilePath &p : list) {
            std::free(p.path);
            std::free(p.name);
        }
    }
    /* Appends path as what it is to the run for the profile name; throws std::bad_alloc. */
    void add(const char *path, const char *name, E_ProfilePlace place)
    {
        std::unique_ptr<char, decltype(&std::free)> p(strdup(path), &std::free), n(strdup(name), &std::free);
        if (!p || !n)
            throw std::bad_alloc();
        list.push_back({p.get(), n.get(), place});
        p.release();
        n.release();
    }
};

/* Appends to paths every place where find_profile looks for name (getfileplaces along
   ZARNEL_PREDEF_PATH; an empty element, the name itself again, is not repeated), none when the
   variable is not set. found is where find_profile finds it. A file created at one of them (a log)
   would be run as that profile, by this run or a later one: where name is found nowhere, and also
   at a place looked at before the one where it is found, which the new file would then hide; the
   places from the one where it is found on are behind it. The place where it is found is the
   candidate that find_profile took, by its text: a place before it may lead to the same file
   under a path too long for the finder, which passes it over. */
void add_profile_places(ProfilePaths &paths, const char *name, const char *found)
{
    const char *env = std::getenv("ZARNEL_PREDEF_PATH");
    if (env == nullptr)
        return;
    struct Walk {
        ProfilePaths *paths;
        const char *name;
        const char *found;
        bool exists;    /* found is a regular file: the profile is found */
        bool reached;   /* the place where it is found was met */
    } walk{&paths, name, found, false, false};
    struct stat fs;
    walk.exists = stat(found, &fs) == 0 && S_ISREG(fs.st_mode);
    auto add = [](const char *candidate, const char *dir, void *ctx) -> int {
        if (dir != nullptr && *dir == '\0')
            return 0;
        auto *w = static_cast<Walk *>(ctx);
        if (w->exists && !w->reached)
            w->reached = std::strcmp(candidate, w->found) == 0;
        try {
            w->paths->add(candidate, w->name, w->reached ? PROFILE_BEHIND : PROFILE_AHEAD);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        return 0;
    };
    if (getfileplaces(env, name, add, &walk) != 0)
        throw std::bad_alloc();
}

} // namespace

int16_t profile_files(const char *name, S_ProfilePath **paths, size_t *n)
{
    *paths = nullptr;
    *n = 0;
    try {
        ProfilePaths gathered;
        std::vector<S_ProfilePath> &list = gathered.list;
        /* The device and inode of each profile read, with its row. */
        std::vector<std::pair<std::pair<dev_t, ino_t>, size_t>> seen;
        /* The names whose places are listed: a name is looked for the same way wherever it stands,
           also when the file it is found at was listed under another name. */
        std::vector<std::string> searched;
        auto places_of = [&gathered, &searched](const char *profile, const char *found) {
            for (const std::string &s : searched)
                if (s == profile)
                    return;
            searched.emplace_back(profile);
            add_profile_places(gathered, profile, found);
        };
        std::unique_ptr<char, decltype(&std::free)> first(find_profile(name), &std::free);
        if (!first)
            throw std::bad_alloc();
        gathered.add(first.get(), name, PROFILE_FOUND);
        places_of(name, first.get());
        /* Each profile of the list in turn; what its f lines name is appended unless it is there. */
        for (size_t i = 0; i < list.size(); i++) {
            int fd = open(list[i].path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0)
                continue;
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                close(fd);
                continue;
            }
            zk_file f(fdopen(fd, "r"));
            if (!f) {
                close(fd);
                continue;
            }
            seen.push_back({{st.st_dev, st.st_ino}, i});
            LineBuffer buf;
            while (getline(&buf.text, &buf.size, f.get()) >= 0) {
                profile_line(buf.text);
                char *included = nullptr;
                if (buf.text[0] != 'f' || split2file(buf.text, &included) != 0)
                    continue;
                std::unique_ptr<char, decltype(&std::free)> owned(included, &std::free);
                std::unique_ptr<char, decltype(&std::free)> path(find_profile(included), &std::free);
                if (!path)
                    throw std::bad_alloc();
                struct stat ps;
                bool exists = stat(path.get(), &ps) == 0;
                /* Listed already, perhaps as a place of another profile: the run reads it now. */
                size_t known = list.size();
                for (const auto &[id, row] : seen)
                    if (known == list.size() && exists && id.first == ps.st_dev && id.second == ps.st_ino)
                        known = row;
                for (size_t j = 0; known == list.size() && j < list.size(); j++)
                    if (std::strcmp(list[j].path, path.get()) == 0)
                        known = j;
                if (known < list.size())
                    list[known].place = PROFILE_FOUND;
                else
                    gathered.add(path.get(), included, PROFILE_FOUND);
                places_of(included, path.get());
            }
        }
        auto *table = static_cast<S_ProfilePath *>(std::malloc(list.size() * sizeof(S_ProfilePath)));
        if (table == nullptr)
            throw std::bad_alloc();
        std::memcpy(table, list.data(), list.size() * sizeof(S_ProfilePath));
        *paths = table;
        *n = list.size();
        list.clear();   /* the table owns the texts now */
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void free_profile_files(S_ProfilePath *paths, size_t n)
{
    for (size_t i = 0; paths != nullptr && i < n; i++) {
        std::free(paths[i].path);
        std::free(paths[i].name);
    }
    std::free(paths);
}
