// Definition tree of one object: SOP-class, information-object and module files, binding to the element tree.
#include "deftab.h"
#include "deftab-internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appdata.h"
#include "defbind.h"
#include "dicomtags.h"
#include "dstrbuf.h"
#include "getfn.h"
#include "getfn-internal.h"
#include "libzarnel-object.h"
#include "log.h"
#include "parsedef.h"

namespace {

constexpr int kFinderBuffer = 512;
constexpr uint32_t kTextChars = 2004;    // the loaders read texts into buffers of 2005 bytes
constexpr int32_t kPoolChunk = 1024;     // chunk size of the table's pool; longer texts are refused
constexpr size_t kMessageChars = 128;
constexpr char kPrivateID[] = "P.R.I.V.A.T.E";

constexpr char kBrace[] = "'{' (left brace) expected";
constexpr char kText[] = "character string between \"s (double quote) expected";
constexpr char kComma[] = "',' (comma) expected";
constexpr char kClose[] = "'}' (right brace) expected";
constexpr char kEOF[] = "unexpected end of file";
constexpr char kApostrophe[] = "''' (apostrophe) expected";
constexpr char kCharValue[] = "character value expected";
constexpr char kHex[] = "hexadecimal value with 0x prefix expected";
constexpr char kOnlyType3[] = "only Type 3 attributes are allowed in secondary definition file";
constexpr char kNoMemory[] = "cannot allocate memory block";
constexpr char kLongTableID[] = "table id of at most 16 characters expected";
constexpr char kLongUID[] = "SOP Class UID of at most 64 characters expected";
constexpr char kLongType[] = "Type of at most 2 characters expected";
constexpr char kLongText[] = "character string of at most 1023 characters expected";
constexpr char kEmptySQ[] = "empty SQ Element";
constexpr char kUnderscore[] = "'_' (underscore) expected (SQ Attribute index separator)";
constexpr char kSQIndex[] = "short integer value expected (SQ Attribute index)";
constexpr char kSQIndexPositive[] = "SQ Attribute index of 1 or more expected";

static_assert(ABC_TABLEID_CHARS == 16 && ABC_UID_CHARS == 64 && ABC_TYPE_CHARS == 2,
              "the messages name these limits");

// Links r as the last child of p: the module rows of a table, the attribute rows of a module row
// or of an attribute row.
template <class Parent, class Child>
void link_last(Parent *p, Child *r)
{
    r->parent = p;
    r->next = nullptr;
    r->prev = p->last;
    if (p->last != nullptr)
        p->last->next = r;
    else
        p->first = r;
    p->last = r;
}

// Releases the rows of a list with every row below them, depth first.
void free_row_list(CTableRow *r)
{
    while (r != nullptr) {
        CTableRow *next = r->next;
        free_row_list(r->first);
        std::free(r);
        r = next;
    }
}

void delete_abtablerow(ABTableRow *m)
{
    free_row_list(m->first);
    std::free(m);
}

void closeABTable(ABTable **t)
{
    if (*t == nullptr)
        return;
    ABTableRow *m = (*t)->first;
    while (m != nullptr) {
        ABTableRow *next = m->next;
        delete_abtablerow(m);
        m = next;
    }
    DoneDStringBuffer(&(*t)->DSB);
    std::free(*t);
    *t = nullptr;
}

// ---- Reading the definition files ----

// The token readers over one open definition file, with the messages of the formats. Every
// failing step has logged its one line when it returns false.
class DefReader {
public:
    DefReader(S_AppData *App, S_pd_buffer *pd, DStringBuffer *pool)
        : App_(App), pd_(pd), pool_(pool), text_(kTextChars + 1)
    {
    }

    // Inside a module or attribute list the end of the file has its own message.
    bool in_list = false;

    bool fail(const char *msg)
    {
        log_messagef(ZK_LOG(App_), LL_Error, "%s.", msg);
        return false;
    }

    // A token reader's result r (1 read, 0 something else, -1 end of file) with the message for
    // the expected token.
    bool check(int16_t r, const char *msg)
    {
        if (r == 1)
            return true;
        return fail(r < 0 && in_list ? kEOF : msg);
    }

    bool expect(char c, const char *msg) { return check(pd_skip_char_spcs(pd_, c), msg); }

    // 1 at '{' (consumed), 0 at the end of the file, -1 (logged) at anything else.
    int record_start()
    {
        int16_t r = pd_skip_char_spcs(pd_, '{');
        if (r < 0)
            return 0;
        if (r == 0) {
            fail(kBrace);
            return -1;
        }
        return 1;
    }

    // Reads a quoted text into the reader's buffer, refusing one longer than limit characters
    // with too_long.
    bool text(size_t limit = kPoolChunk - 1, const char *too_long = kLongText)
    {
        if (!check(pd_get_string_value_spcs(pd_, text_.data(), kTextChars), kText))
            return false;
        if (std::strlen(text_.data()) > limit)
            return fail(too_long);
        return true;
    }

    const char *value() const { return text_.data(); }

    // A pooled copy of the last text.
    bool pooled(const char **out)
    {
        *out = AddToDStringBuffer(pool_, text_.data());
        if (*out == nullptr)
            return fail(kNoMemory);
        return true;
    }

    bool hex(uint32_t *v) { return check(pd_get_hex_value_spcs(pd_, v), kHex); }

    // The usage letter: an apostrophe (after white space), one letter, an apostrophe.
    bool usage(char *letter)
    {
        if (!expect('\'', kApostrophe))
            return false;
        int16_t c = pd_get_char_value(pd_);
        if (c < 0)
            return fail(in_list ? kEOF : kCharValue);
        if (c <= ' ' || c == '\'' || c >= 0x7F)
            return fail(kCharValue);
        *letter = static_cast<char>(c);
        return check(pd_skip_char(pd_, '\''), kApostrophe);
    }

    // After an entry of a list: true with *more set when a further entry may follow (after a
    // comma), false (logged) when neither a comma nor the closing brace follows.
    bool list_next(bool *more)
    {
        int16_t r = pd_skip_char_spcs(pd_, ',');
        if (r == 1) {
            *more = true;
            return true;
        }
        *more = false;
        return expect('}', kClose);
    }

    // At the place of a list entry: 1 for a new entry ('{' consumed), 0 for the end of the list
    // ('}' consumed), -1 (logged) otherwise.
    int list_entry()
    {
        int16_t r = pd_skip_char_spcs(pd_, '}');
        if (r == 1)
            return 0;
        if (r < 0) {
            fail(kEOF);
            return -1;
        }
        return expect('{', kBrace) ? 1 : -1;
    }

    // Reads the entries of a list after its '{' through its '}', calling entry() after each
    // entry's '{'; entry() reads up to the entry's '}'.
    template <typename F> bool list(F entry)
    {
        in_list = true;
        bool more = true;
        while (more) {
            int e = list_entry();
            if (e < 0)
                return false;
            if (e == 0)
                break;
            if (!entry())
                return false;
            if (!list_next(&more))
                return false;
        }
        in_list = false;
        return true;
    }

private:
    S_AppData *App_;
    S_pd_buffer *pd_;
    DStringBuffer *pool_;
    std::vector<char> text_;
};

struct OpenFile {
    zk_file f;
    zk_pd_buffer pd;
};

// Opens a definition file with its reader; false when it cannot be opened or out of memory.
bool open_def(S_AppData *App, const char *path, OpenFile *of)
{
    of->f.reset(std::fopen(path, "r"));
    if (!of->f)
        return false;
    log_refuse_reading(ZK_LOG(App), fileno(of->f.get()), "definition file", path);
    of->pd.reset(pd_init_buffer(of->f.get()));
    return static_cast<bool>(of->pd);
}

// Path of a definition file through the record's finder; empty when there is none. A primary
// file, without which the tables cannot be built, is named in the log when it is not found.
std::string find_def(S_AppData *App, const char *name, bool primary)
{
    if (App->getdeffile == nullptr)
        return std::string();
    char buf[kFinderBuffer];
    buf[0] = '\0';
    const char *p = App->getdeffile(name, buf, static_cast<int>(sizeof buf));
    std::string path = p != nullptr ? std::string(p, strnlen(p, sizeof buf - 1)) : std::string();
    if (path.empty() && primary)
        log_deffile_missing(ZK_LOG(App), "definition file", name, App->getdeffile == getDICOMdeffilefromenvpath);
    return path;
}

// Searches one SOP-class file for classuid: 1 with tableid filled when found, 0 when not,
// -1 on a format error (logged).
int InitDICOMUIDDef(S_AppData *App, S_pd_buffer *pd, const char *classuid, char *tableid)
{
    DefReader rd(App, pd, nullptr);
    char id[ABC_TABLEID_CHARS + 1];
    for (;;) {
        int s = rd.record_start();
        if (s <= 0)
            return s;
        if (!rd.text(ABC_TABLEID_CHARS, kLongTableID))
            return -1;
        std::memcpy(id, rd.value(), std::strlen(rd.value()) + 1);
        if (!rd.expect(',', kComma) || !rd.text(ABC_UID_CHARS, kLongUID))
            return -1;
        bool match = std::strcmp(rd.value(), classuid) == 0;
        if (!rd.expect(',', kComma) || !rd.text(kTextChars) || !rd.expect('}', kClose))
            return -1;
        // Every record is followed by a comma: a last record without one is not taken.
        int16_t r = pd_skip_char_spcs(pd, ',');
        if (r < 0)
            return 0;
        if (r == 0) {
            log_messagef(ZK_LOG(App), LL_Error, "%s.", kComma);
            return -1;
        }
        if (match) {
            std::memcpy(tableid, id, std::strlen(id) + 1);
            return 1;
        }
    }
}

// Reads one information-object file, appending the module rows of every record for tableid to
// t (the first such record names the table). *matched tells whether a record matched.
bool InitDICOMABDef(S_AppData *App, S_pd_buffer *pd, ABTable *t, const char *tableid, bool *matched)
{
    DefReader rd(App, pd, t->DSB);
    for (;;) {
        int s = rd.record_start();
        if (s == 0)
            return true;
        if (s < 0 || !rd.text())
            return false;
        bool match = std::strcmp(rd.value(), tableid) == 0;
        if (match && t->TableID == nullptr && !rd.pooled(&t->TableID))
            return false;
        if (!rd.expect(',', kComma) || !rd.text())
            return false;
        if (match && t->TableName == nullptr && !rd.pooled(&t->TableName))
            return false;
        if (!rd.expect(',', kComma) || !rd.expect('{', kBrace))
            return false;
        *matched = *matched || match;
        bool ok = rd.list([&]() {
            ABTableRowElem e{};
            if (!rd.text() || (match && !rd.pooled(&e.CTableID)))
                return false;
            if (!rd.expect(',', kComma) || !rd.text() || (match && !rd.pooled(&e.CTableName)))
                return false;
            if (!rd.expect(',', kComma) || !rd.usage(&e.Usage[0]))
                return false;
            if (!rd.expect(',', kComma) || !rd.text() || (match && !rd.pooled(&e.Explanation)))
                return false;
            if (!rd.expect('}', kClose))
                return false;
            if (!match)
                return true;
            auto *m = static_cast<ABTableRow *>(std::calloc(1, sizeof(ABTableRow)));
            if (m == nullptr)
                return rd.fail(kNoMemory);
            m->elem = e;
            link_last(t, m);
            return true;
        });
        if (!ok || !rd.expect('}', kClose))
            return false;
    }
}

// Reads one module file into the module rows of t. In a secondary file every attribute of a
// module of the table must have Type "3".
bool InitDICOMCDef(S_AppData *App, S_pd_buffer *pd, ABTable *t, bool secondary)
{
    DefReader rd(App, pd, t->DSB);
    for (;;) {
        int s = rd.record_start();
        if (s == 0)
            return true;
        if (s < 0 || !rd.text())
            return false;
        std::string moduleid(rd.value());
        size_t us = moduleid.find('_');
        ABTableRow *m = abc_find_module(t, moduleid.substr(0, us).c_str());
        if (!rd.expect(',', kComma) || !rd.text())
            return false;
        if (m != nullptr && (m->elem.CTableName == nullptr || m->elem.CTableName[0] == '\0') &&
            !rd.pooled(&m->elem.CTableName))
            return false;
        if (!rd.expect(',', kComma) || !rd.expect('{', kBrace))
            return false;
        CTableRow *item = nullptr;
        if (m != nullptr && us != std::string::npos) {
            item = findSQ(App, m, moduleid.c_str() + us, moduleid.c_str());
            if (item == nullptr)
                return false;
        }
        bool ok = rd.list([&]() {
            uint32_t tag = 0;
            const char *name = nullptr;
            const char *description = nullptr;
            char type[ABC_TYPE_CHARS + 1];
            if (!rd.hex(&tag) || !rd.expect(',', kComma))
                return false;
            if (!rd.text() || (m != nullptr && !rd.pooled(&name)) || !rd.expect(',', kComma))
                return false;
            if (!rd.text(ABC_TYPE_CHARS, kLongType))
                return false;
            std::memcpy(type, rd.value(), std::strlen(rd.value()) + 1);
            if (!rd.expect(',', kComma))
                return false;
            if (!rd.text() || (m != nullptr && !rd.pooled(&description)) || !rd.expect('}', kClose))
                return false;
            if (m == nullptr)
                return true;
            if (secondary && std::strcmp(type, "3") != 0)
                return rd.fail(kOnlyType3);
            CTableRow *r = abc_new_row(tag, name, type, description, 0);
            if (r == nullptr)
                return rd.fail(kNoMemory);
            if (item != nullptr)
                abc_append_to_row(item, r);
            else
                abc_append_to_module(m, r);
            return true;
        });
        if (!ok || !rd.expect('}', kClose))
            return false;
    }
}

// Copies the SOP Class UID of the top-level (0008,0016), without its trailing NUL or blank
// padding, into uid (ABC_UID_CHARS + 1 bytes). 1 when copied; 0 when the element is absent or its
// value empty; -1 when the value cannot be a UID of the definition files (longer than
// ABC_UID_CHARS characters, or holding a NUL), which is never cut to fit.
int sop_class_uid(DicomObject *O, char *uid)
{
    uid[0] = '\0';
    const DicomObjectElement *e = dobj_find_top(O, TAG_SOPClassUID);
    if (e == nullptr || e->elem.PValueField == nullptr || e->elem.ValueLength == DO_UNDEFINED_LENGTH)
        return 0;
    size_t n = e->elem.ValueLength;
    const auto *v = reinterpret_cast<const char *>(e->elem.PValueField);
    while (n > 0 && (v[n - 1] == '\0' || v[n - 1] == ' '))
        n--;
    if (n == 0)
        return 0;
    if (n > ABC_UID_CHARS || std::memchr(v, '\0', n) != nullptr)
        return -1;
    std::memcpy(uid, v, n);
    uid[n] = '\0';
    return 1;
}

}  // namespace

// ---- Rows shared with the binding ----

bool abc_is_sq(S_AppData *App, uint32_t tag)
{
    EVR vr = EVR_UNKNOWN;
    getVR(App, tag, &vr);
    return vr == EVR_SQ;
}

const char *abc_dictionary_name(S_AppData *App, uint32_t tag)
{
    const char *name = nullptr;
    getAttrName(App, tag, &name);
    return name != nullptr ? name : "";
}

CTableRow *abc_new_row(uint32_t tag, const char *name, const char *type, const char *description,
                   uint16_t flags)
{
    auto *r = static_cast<CTableRow *>(std::calloc(1, sizeof(CTableRow)));
    if (r == nullptr)
        return nullptr;
    r->elem.AttrTag = tag;
    r->elem.AttrName = name;
    std::snprintf(r->elem.Type, sizeof r->elem.Type, "%s", type);
    r->elem.Description = description;
    r->elem.flags = flags;
    return r;
}

// Cparent tells which kind of row the parent is: 0 a module row, 1 an attribute row.
void abc_append_to_module(ABTableRow *m, CTableRow *r)
{
    r->Cparent = 0;
    link_last(m, r);
}

void abc_append_to_row(CTableRow *p, CTableRow *r)
{
    r->Cparent = 1;
    link_last(p, r);
}

// Unlinks a row from the children of its parent row and releases it with its subtree.
void abc_delete_row(CTableRow *r)
{
    auto *p = static_cast<CTableRow *>(r->parent);
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else if (p != nullptr)
        p->first = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else if (p != nullptr)
        p->last = r->prev;
    free_row_list(r->first);
    std::free(r);
}

ABTableRow *abc_find_module(ABTable *t, const char *id)
{
    for (ABTableRow *m = t->first; m != nullptr; m = m->next)
        if (std::strcmp(m->elem.CTableID, id) == 0)
            return m;
    return nullptr;
}

// An item row as the module files would have defined it: tag (FFFE,E000), Type 3.
CTableRow *abc_new_item_row(S_AppData *App, CTableRow *sq)
{
    CTableRow *item = abc_new_row(TAG_Item, abc_dictionary_name(App, TAG_Item), "3", "", 0);
    if (item != nullptr)
        abc_append_to_row(sq, item);
    return item;
}

// ---- Building and releasing ----

CTableRow *findSQ(S_AppData *App, ABTableRow *ABRow, const char *path, const char *moduleid)
{
    if (App == nullptr || ABRow == nullptr || path == nullptr)
        return nullptr;
    if (moduleid == nullptr)
        moduleid = path;
    CTableRow *list = ABRow->first;
    CTableRow *item = nullptr;
    const char *p = path;
    do {
        if (list == nullptr) {
            log_messagef(ZK_LOG(App), LL_Error, "%s.", kEmptySQ);
            return nullptr;
        }
        if (*p != '_') {
            log_messagef(ZK_LOG(App), LL_Error, "%s.", kUnderscore);
            return nullptr;
        }
        p++;
        if (*p < '0' || *p > '9') {
            log_messagef(ZK_LOG(App), LL_Error, "%s.", kSQIndex);
            return nullptr;
        }
        int32_t n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p - '0');
            if (n > 32767) {
                log_messagef(ZK_LOG(App), LL_Error, "%s.", kSQIndex);
                return nullptr;
            }
            p++;
        }
        if (n < 1) {
            log_messagef(ZK_LOG(App), LL_Error, "%s.", kSQIndexPositive);
            return nullptr;
        }
        CTableRow *sq = nullptr;
        for (CTableRow *r = list; r != nullptr && sq == nullptr; r = r->next)
            if (abc_is_sq(App, r->elem.AttrTag) && --n == 0)
                sq = r;
        if (sq == nullptr) {
            char msg[kMessageChars];
            std::snprintf(msg, sizeof msg, "less SQ Attribute than referenced in %s", zk_shown(moduleid).c_str());
            log_messagef(ZK_LOG(App), LL_Error, "%s.", msg);
            return nullptr;
        }
        item = sq->first;
        if (item == nullptr) {
            item = abc_new_item_row(App, sq);
            if (item == nullptr) {
                log_messagef(ZK_LOG(App), LL_Error, "%s.", kNoMemory);
                return nullptr;
            }
        }
        list = item->first;
    } while (*p != '\0');
    return item;
}

int16_t InitUIDDef(S_AppData *App, const char *classuid, int16_t only_primary, char *tableid)
{
    if (tableid == nullptr)
        return -1;
    tableid[0] = '\0';
    if (App == nullptr || classuid == nullptr)
        return -1;
    const char *names[2] = {"uid_tab.def", "uid2_tab.def"};
    try {
        for (int i = 0; i < (only_primary ? 1 : 2); i++) {
            std::string path = find_def(App, names[i], i == 0);
            if (path.empty()) {
                if (i == 0)
                    return -1;
                continue;
            }
            OpenFile of;
            if (!open_def(App, path.c_str(), &of)) {
                if (i == 0)
                    return -1;
                continue;
            }
            int r = InitDICOMUIDDef(App, of.pd.get(), classuid, tableid);
            if (r < 0) {
                tableid[0] = '\0';
                return -1;
            }
            if (r == 1)
                return 0;
        }
        return -1;
    } catch (...) {
        tableid[0] = '\0';  // out of memory (a path or a reader's buffer)
        return -1;
    }
}

int16_t InitABDef(S_AppData *App, DicomObject *O, int16_t only_primary, const char *tableid)
{
    if (App == nullptr || O == nullptr || tableid == nullptr)
        return -1;
    try {
        std::string path = find_def(App, "ab_tab.def", true);
        if (path.empty())
            return -1;
        closeABTable(&O->AB);
        auto *t = static_cast<ABTable *>(std::calloc(1, sizeof(ABTable)));
        if (t == nullptr)
            return -1;
        O->AB = t;
        t->DSB = InitDStringBuffer(kPoolChunk);
        auto fail = [O]() -> int16_t {
            closeABTable(&O->AB);
            return -1;
        };
        if (t->DSB == nullptr)
            return fail();

        OpenFile of;
        if (!open_def(App, path.c_str(), &of))
            return fail();
        log_messagef(ZK_LOG(App), LL_Info, "Loading primary DICOM Object definition file %s", zk_shown(path).c_str());
        bool matched = false;
        if (!InitDICOMABDef(App, of.pd.get(), t, tableid, &matched) || !matched)
            return fail();
        if (only_primary)
            return 0;

        path = find_def(App, "ab2_tab.def", false);
        OpenFile of2;
        if (path.empty() || !open_def(App, path.c_str(), &of2))
            return 0;
        log_messagef(ZK_LOG(App), LL_Info, "Loading secondary DICOM Object definition file %s", zk_shown(path).c_str());
        bool matched2 = false;
        if (!InitDICOMABDef(App, of2.pd.get(), t, tableid, &matched2))
            return fail();
        // Every element that no module lists gathers in this last row.
        auto *m = static_cast<ABTableRow *>(std::calloc(1, sizeof(ABTableRow)));
        if (m == nullptr)
            return fail();
        m->parent = t;
        m->prev = t->last;
        if (t->last != nullptr)
            t->last->next = m;
        else
            t->first = m;
        t->last = m;
        m->elem.CTableID = AddToDStringBuffer(t->DSB, kPrivateID);
        m->elem.CTableName = AddToDStringBuffer(t->DSB, "Private Data");
        m->elem.Explanation = AddToDStringBuffer(t->DSB, "");
        m->elem.Usage[0] = 'U';
        if (m->elem.CTableID == nullptr || m->elem.CTableName == nullptr || m->elem.Explanation == nullptr)
            return fail();
        return 0;
    } catch (...) {
        closeABTable(&O->AB);  // out of memory: no half-built table stays
        return -1;
    }
}

int16_t InitCDef(S_AppData *App, DicomObject *O, int16_t only_primary)
{
    if (App == nullptr || O == nullptr || O->AB == nullptr)
        return -1;
    auto fail = [O]() -> int16_t {
        closeABTable(&O->AB);
        return -1;
    };
    const char *names[2] = {"c_tab.def", "c2_tab.def"};
    try {
        for (int i = 0; i < (only_primary ? 1 : 2); i++) {
            std::string path = find_def(App, names[i], i == 0);
            OpenFile of;
            if (path.empty() || !open_def(App, path.c_str(), &of)) {
                if (i == 0)
                    return fail();
                continue;
            }
            log_messagef(ZK_LOG(App), LL_Info, "Loading %s DICOM Module definition file %s",
                         i == 0 ? "primary" : "secondary", zk_shown(path).c_str());
            if (!InitDICOMCDef(App, of.pd.get(), O->AB, i == 1))
                return fail();
        }
        return 0;
    } catch (...) {
        return fail();  // out of memory
    }
}

int16_t InitUABCDef(S_AppData *App, DicomObject *O, int16_t only_primary)
{
    if (App == nullptr || O == nullptr)
        return -1;
    // A failed build never leaves an earlier table bound to the object.
    closeABTable(&O->AB);
    char uid[ABC_UID_CHARS + 1];
    int found = sop_class_uid(O, uid);
    if (found == 0) {
        log_messagef(ZK_LOG(App), LL_Error, "SOP Class UID (0008,0016) not defined.");
        return -1;
    }
    // A value that no definition file can hold is an unknown class.
    if (found < 0)
        return -1;
    char tableid[ABC_TABLEID_CHARS + 1];
    if (InitUIDDef(App, uid, only_primary, tableid) < 0)
        return -1;
    if (InitABDef(App, O, only_primary, tableid) < 0)
        return -1;
    if (InitCDef(App, O, only_primary) < 0)
        return -1;
    return BindABCDef(App, O);
}

void DoneABCDef(DicomObject *O)
{
    if (O != nullptr)
        closeABTable(&O->AB);
}
