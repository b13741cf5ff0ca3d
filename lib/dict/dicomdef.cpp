// The value representations and the attribute dictionary: loading the tag tables and answering lookups by tag.
#include "dicomdef.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "appdata.h"
#include "dstrbuf.h"
#include "getfn.h"
#include "getfn-internal.h"
#include "libzarnel-dict.h"
#include "log.h"
#include "parsedef.h"

const S_VRTYPES VRTypes[DIM_OF_VRTypes] = {
    {"AE", 16, ELi_maximum},     {"AS", 4, ELi_fixed},        {"AT", 4, ELi_fixed},
    {"CS", 16, ELi_maximum},     {"DA", 8, ELi_fixed},        {"DS", 16, ELi_maximum},
    {"DT", 26, ELi_maximum},     {"FL", 4, ELi_fixed},        {"FD", 8, ELi_fixed},
    {"IS", 12, ELi_maximum},     {"LO", 64, ELi_maximum},     {"LT", 10240, ELi_maximum},
    {"OB", 0, ELi_byteString},   {"OW", 0, ELi_wordString},   {"PN", 64, ELi_maximum},
    {"SH", 16, ELi_maximum},     {"SL", 4, ELi_fixed},        {"SQ", 0, ELi_NULL},
    {"SS", 2, ELi_fixed},        {"ST", 1024, ELi_maximum},   {"TM", 16, ELi_maximum},
    {"UI", 64, ELi_maximum},     {"UL", 4, ELi_fixed},        {"US", 2, ELi_fixed},
    {"RE", 0, ELi_byteString},   {"XS", 2, ELi_fixed},        {"XU", 4, ELi_fixed},
    {"OX", 0, ELi_byteString},   {"XX", 0xFFFFFFFFu, ELi_fixed}, {"na", 0, ELi_NULL},
    {"??", 0, ELi_NULL},
    {"UN", 0, ELi_byteString},   {"UT", 0xFFFFFFFEu, ELi_maximum}, {"UC", 0xFFFFFFFEu, ELi_maximum},
    {"UR", 0xFFFFFFFEu, ELi_maximum}, {"OF", 0, ELi_byteString}, {"OD", 0, ELi_byteString},
    {"OL", 0, ELi_byteString},   {"OV", 0, ELi_byteString},   {"SV", 8, ELi_fixed},
    {"UV", 8, ELi_fixed},
};

const char _AttrName_GroupLength[] = "Group Length";
const char _AttrName_PrivateDataCreator[] = "Private Data Creator";

// The lookups' index over both tables: every tag once, in ascending order, with the row that a
// scan of the primary and then the secondary table in file order finds first. It is built when the
// dictionary has been loaded and answers only while the tables are those it was built over.
struct S_TagIndex {
    const S_TagVR *primary;
    int16_t primary_used;
    const S_TagVR *secondary;
    int16_t secondary_used;
    // One key per tag: the tag in the high 32 bits, the row's place in lookup order (the primary
    // rows, then the secondary rows) in the low 32 bits.
    std::vector<uint64_t> keys;
};

namespace {

constexpr int32_t kPoolChunk = 1024;      // chunk size of the dictionary's string pool
constexpr uint32_t kTextChars = 2004;     // longest quoted text read from a definition file
constexpr int kFinderBuffer = 512;
constexpr int16_t kGrowRows = 20;

// Where one of the two tables lives in the application record.
struct Table {
    S_TagVR *&rows;
    int16_t &used;
    int16_t &allocated;
};

Table table_of(S_AppData *App, bool primary)
{
    if (primary)
        return {App->TagVR, App->DIM_OF_TagVR, App->Alloc_DIM_OF_TagVR};
    return {App->TagVR2, App->DIM_OF_TagVR2, App->Alloc_DIM_OF_TagVR2};
}

// Makes room for one more row: the table grows by kGrowRows rows when full. False when the table
// already holds MAX_DIM_OF_TagVR rows or memory runs out (the table is then unchanged).
bool reserve_row(Table t)
{
    if (t.used < t.allocated)
        return true;
    if (t.allocated >= MAX_DIM_OF_TagVR)
        return false;
    int32_t rows = t.allocated + kGrowRows;
    auto *grown = static_cast<S_TagVR *>(std::realloc(t.rows, sizeof(S_TagVR) * static_cast<size_t>(rows)));
    if (grown == nullptr)
        return false;
    t.rows = grown;
    t.allocated = static_cast<int16_t>(rows);
    return true;
}

enum class Step { ok, format, memory };

// Reads one quoted text and pools it. A text that a pool chunk cannot hold is refused as a format
// error, so that no row ever holds a cut or null text.
Step read_text(S_AppData *App, S_pd_buffer *pd, std::vector<char> &buf, char **out)
{
    if (pd_get_string_value_spcs(pd, buf.data(), kTextChars) != 1)
        return Step::format;
    if (std::strlen(buf.data()) + 1 > static_cast<size_t>(kPoolChunk))
        return Step::format;
    *out = AddToDStringBuffer(App->TagDSB, buf.data());
    return *out != nullptr ? Step::ok : Step::memory;
}

// Loads one dictionary file into the primary or the secondary table (see InitTagDef).
int16_t InitDICOMTagDef(S_AppData *App, const char *deffilename, bool primary)
{
    zk_file f(std::fopen(deffilename, "r"));
    if (!f)
        return primary ? -1 : 0;
    log_refuse_reading(ZK_LOG(App), fileno(f.get()), "definition file", deffilename);
    if (App->TagDSB == nullptr) {
        App->TagDSB = InitDStringBuffer(kPoolChunk);
        if (App->TagDSB == nullptr)
            return -1;
    }
    log_messagef(ZK_LOG(App), LL_Info, "Loading %s DICOM Attribute Tag definition file %s",
                 primary ? "primary" : "secondary", zk_shown(deffilename).c_str());

    zk_pd_buffer pd(pd_init_buffer(f.get()));
    if (!pd)
        return -1;
    std::vector<char> text(kTextChars + 1);
    Table table = table_of(App, primary);

    static const char kBrace[] = "'{' (left brace) expected";
    static const char kHex[] = "hexadecimal value with 0x prefix expected";
    static const char kComma[] = "',' (comma) expected";
    static const char kText[] = "character string between \"s (double quote) expected";
    static const char kShort[] = "short integer value expected";
    static const char kClose[] = "'}' (right brace) expected";

    auto format_error = [&](const char *what) -> int16_t {
        log_messagef(ZK_LOG(App), LL_Error, "%s.", what);
        return -1;
    };
    auto comma = [&]() { return pd_skip_char_spcs(pd.get(), ',') == 1; };

    // The end of the file where a record may start is the normal end, unless reading failed (a
    // directory, an I/O error): the file then counts as unreadable.
    auto end_of_file = [&]() -> int16_t { return std::ferror(f.get()) && primary ? -1 : 0; };

    for (;;) {
        int16_t r = pd_skip_char_spcs(pd.get(), '{');
        if (r < 0)
            return end_of_file();
        if (r == 0)
            return format_error(kBrace);

        S_TagVR row{};
        char *vrtext = nullptr;
        if (pd_get_hex_value_spcs(pd.get(), &row.tag) != 1)
            return format_error(kHex);
        if (!comma())
            return format_error(kComma);
        // The texts in file order: name, VR, then (after the VM) permitted values and code-string type.
        Step s = read_text(App, pd.get(), text, &row.name);
        if (s == Step::ok && !comma())
            return format_error(kComma);
        if (s == Step::ok)
            s = read_text(App, pd.get(), text, &vrtext);
        if (s == Step::memory)
            return -1;
        if (s == Step::format)
            return format_error(kText);
        if (!comma())
            return format_error(kComma);
        if (pd_get_short_value_spcs(pd.get(), &row.VM) != 1)
            return format_error(kShort);
        if (!comma())
            return format_error(kComma);
        s = read_text(App, pd.get(), text, &row.permitted);
        if (s == Step::ok && !comma())
            return format_error(kComma);
        if (s == Step::ok)
            s = read_text(App, pd.get(), text, &row.cs_type);
        if (s == Step::memory)
            return -1;
        if (s == Step::format)
            return format_error(kText);
        if (pd_skip_char_spcs(pd.get(), '}') != 1)
            return format_error(kClose);
        row.VR = changeVRnameToVR(vrtext);

        if (!reserve_row(table)) {
            if (table.allocated >= MAX_DIM_OF_TagVR) {
                char msg[120];
                std::snprintf(msg, sizeof msg, "more than %d DICOM Attribute Tag definitions in one file",
                              MAX_DIM_OF_TagVR);
                return format_error(msg);
            }
            return -1;
        }
        table.rows[table.used++] = row;

        // Every record is followed by a comma; a complete last record without one is still taken.
        r = pd_skip_char_spcs(pd.get(), ',');
        if (r < 0)
            return end_of_file();
        if (r == 0)
            return format_error(kComma);
    }
}

// Repeating groups (50xx, 60xx) and the (0020,31xx) elements share one dictionary row.
uint32_t fold_tag(uint32_t tag)
{
    uint32_t group = tag >> 16;
    uint32_t element = tag & 0xFFFFu;
    if ((group & 1u) == 0 && ((group >= 0x5000 && group <= 0x501F) || (group >= 0x6000 && group <= 0x601F)))
        group &= ~0x1Fu;
    else if (group == 0x0020 && element >= 0x3100 && element <= 0x31FF)
        element = 0x3100;
    return zk_tag(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
}

// Replaces the index by one over the tables as they are now. Without memory for it there is none,
// and the lookups scan the tables.
void index_tables(S_AppData *App)
{
    delete App->TagIndex;
    App->TagIndex = nullptr;
    try {
        auto index = std::make_unique<S_TagIndex>();
        index->primary = App->TagVR;
        index->primary_used = App->TagVR != nullptr ? App->DIM_OF_TagVR : 0;
        index->secondary = App->TagVR2;
        index->secondary_used = App->TagVR2 != nullptr ? App->DIM_OF_TagVR2 : 0;
        auto &keys = index->keys;
        keys.reserve(static_cast<size_t>(index->primary_used) + static_cast<size_t>(index->secondary_used));
        for (int16_t i = 0; i < index->primary_used; i++)
            keys.push_back(uint64_t{App->TagVR[i].tag} << 32 | keys.size());
        for (int16_t i = 0; i < index->secondary_used; i++)
            keys.push_back(uint64_t{App->TagVR2[i].tag} << 32 | keys.size());
        // Of the rows of one tag, the one met first in lookup order sorts first and stays.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end(), [](uint64_t a, uint64_t b) { return a >> 32 == b >> 32; }),
                   keys.end());
        App->TagIndex = index.release();
    } catch (const std::bad_alloc &) {
    }
}

bool index_fits(const S_TagIndex *index, const S_AppData *App)
{
    return index->primary == App->TagVR && index->secondary == App->TagVR2 &&
           index->primary_used == (App->TagVR != nullptr ? App->DIM_OF_TagVR : 0) &&
           index->secondary_used == (App->TagVR2 != nullptr ? App->DIM_OF_TagVR2 : 0);
}

// The row that answers tag (already folded): the first of the primary table, else the first of
// the secondary table; null when neither holds it.
const S_TagVR *find_row(S_AppData *App, uint32_t tag)
{
    if (App == nullptr)
        return nullptr;
    if (const S_TagIndex *index = App->TagIndex; index != nullptr && index_fits(index, App)) {
        auto at = std::lower_bound(index->keys.begin(), index->keys.end(), uint64_t{tag} << 32);
        if (at == index->keys.end() || *at >> 32 != tag)
            return nullptr;
        auto place = static_cast<int32_t>(*at & 0xFFFFFFFFu);
        return place < index->primary_used ? &index->primary[place] : &index->secondary[place - index->primary_used];
    }
    for (int16_t i = 0; i < App->DIM_OF_TagVR && App->TagVR != nullptr; i++)
        if (App->TagVR[i].tag == tag)
            return &App->TagVR[i];
    for (int16_t i = 0; i < App->DIM_OF_TagVR2 && App->TagVR2 != nullptr; i++)
        if (App->TagVR2[i].tag == tag)
            return &App->TagVR2[i];
    return nullptr;
}

// The answer for a tag that the dictionary lacks.
struct Fallback {
    EVR VR;
    const char *name;
};

Fallback fallback_for(uint32_t tag)
{
    uint32_t group = tag >> 16;
    uint32_t element = tag & 0xFFFFu;
    if (element == 0x0000)
        return {EVR_UL, _AttrName_GroupLength};
    if ((group & 1u) != 0 && element >= 0x0010 && element <= 0x00FF)
        return {EVR_LO, _AttrName_PrivateDataCreator};
    return {EVR_UNKNOWN, ""};
}

const char *vr_text(EVR VR)
{
    const char *t = changeVRToVRname(VR);
    return t != nullptr ? t : VRTypes[VRTypes_UNKNOWN_ROW].name;
}

// One lookup: every output pointer may be null.
int16_t lookup(S_AppData *App, uint32_t tag, EVR *VR, const char **VRtext, const char **name, int16_t *VM,
               const char **permitted, const char **cs_type)
{
    tag = fold_tag(tag);
    const S_TagVR *row = find_row(App, tag);
    // A tag without a row answers with its fallback VR and name, no VM and empty texts.
    struct {
        EVR VR;
        const char *name;
        int16_t VM;
        const char *permitted, *cs_type;
    } answer;
    if (row != nullptr) {
        answer = {row->VR, row->name, row->VM, row->permitted, row->cs_type};
    } else {
        Fallback fb = fallback_for(tag);
        answer = {fb.VR, fb.name, 0, "", ""};
    }
    if (VR != nullptr)
        *VR = answer.VR;
    if (VRtext != nullptr)
        *VRtext = vr_text(answer.VR);
    if (name != nullptr)
        *name = answer.name;
    if (VM != nullptr)
        *VM = answer.VM;
    if (permitted != nullptr)
        *permitted = answer.permitted;
    if (cs_type != nullptr)
        *cs_type = answer.cs_type;
    return row != nullptr ? 0 : -1;
}

}  // namespace

EVR changeVRnameToVR(const char *VRtext)
{
    if (VRtext == nullptr)
        return EVR_UNKNOWN;
    for (int i = 0; i < DIM_OF_VRTypes; i++)
        if (std::strcmp(VRTypes[i].name, VRtext) == 0)
            return static_cast<EVR>(i);
    return EVR_UNKNOWN;
}

const char *changeVRToVRname(EVR VR)
{
    int i = static_cast<int>(VR);
    if (i < 0 || i >= DIM_OF_VRTypes)
        return nullptr;
    return VRTypes[i].name;
}

namespace {

int16_t load_tables(S_AppData *App, int16_t only_primary)
{
    getdeffile_func finder = App->getdeffile != nullptr ? App->getdeffile : getDICOMdeffilefromenvpath;
    char path[kFinderBuffer];

    path[0] = '\0';
    finder("tag_tab.def", path, sizeof path);
    path[sizeof path - 1] = '\0';
    if (path[0] == '\0') {
        log_deffile_missing(ZK_LOG(App), "definition file", "tag_tab.def", finder == getDICOMdeffilefromenvpath);
        return -1;
    }
    int16_t r = InitDICOMTagDef(App, path, true);
    if (r != 0 || only_primary)
        return r;

    path[0] = '\0';
    finder("tag2_tab.def", path, sizeof path);
    path[sizeof path - 1] = '\0';
    if (path[0] == '\0')
        return 0;
    return InitDICOMTagDef(App, path, false);
}

}  // namespace

int16_t InitTagDef(S_AppData *App, int16_t only_primary)
{
    if (App == nullptr)
        return -1;
    int16_t r = load_tables(App, only_primary);
    // Also after a failure: the rows read before it stay loaded and answer lookups.
    index_tables(App);
    return r;
}

void DoneTagDef(S_AppData *App)
{
    if (App == nullptr)
        return;
    std::free(App->TagVR);
    std::free(App->TagVR2);
    App->TagVR = nullptr;
    App->TagVR2 = nullptr;
    App->DIM_OF_TagVR = 0;
    App->DIM_OF_TagVR2 = 0;
    App->Alloc_DIM_OF_TagVR = 0;
    App->Alloc_DIM_OF_TagVR2 = 0;
    delete App->TagIndex;
    App->TagIndex = nullptr;
    DoneDStringBuffer(&App->TagDSB);
}

int16_t getVR(S_AppData *App, uint32_t tag, EVR *VR)
{
    return lookup(App, tag, VR, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int16_t getVRtext(S_AppData *App, uint32_t tag, EVR *VR, const char **VRtext)
{
    return lookup(App, tag, VR, VRtext, nullptr, nullptr, nullptr, nullptr);
}

int16_t getVM(S_AppData *App, uint32_t tag, int16_t *VM)
{
    return lookup(App, tag, nullptr, nullptr, nullptr, VM, nullptr, nullptr);
}

int16_t getPermitted(S_AppData *App, uint32_t tag, const char **permitted)
{
    return lookup(App, tag, nullptr, nullptr, nullptr, nullptr, permitted, nullptr);
}

int16_t getCStype(S_AppData *App, uint32_t tag, const char **cs_type)
{
    return lookup(App, tag, nullptr, nullptr, nullptr, nullptr, nullptr, cs_type);
}

int16_t getAttrName(S_AppData *App, uint32_t tag, const char **name)
{
    return lookup(App, tag, nullptr, nullptr, name, nullptr, nullptr, nullptr);
}

int16_t getVRandName(S_AppData *App, uint32_t tag, EVR *VR, const char **VRtext, const char **name)
{
    return lookup(App, tag, VR, VRtext, name, nullptr, nullptr, nullptr);
}
