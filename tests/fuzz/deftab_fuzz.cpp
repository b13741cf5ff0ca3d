// Fuzz target: the SOP-class, information-object and module file loaders, then binding and row-based editing.
//
// Input: parts separated by NUL bytes: the object's SOP Class UID, then "uid_tab.def",
// "ab_tab.def", "c_tab.def", "uid2_tab.def", "ab2_tab.def", "c2_tab.def". A part that is not there
// leaves its file absent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "appdata.h"
#include "defbind.h"
#include "deftab.h"
#include "dicomdef.h"
#include "dicomobj.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
const char *const kNames[] = {"uid_tab.def", "ab_tab.def", "c_tab.def", "uid2_tab.def", "ab2_tab.def", "c2_tab.def"};
constexpr int kFiles = 6;

bool exists(const std::string &p)
{
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory of the definition files, removed at exit (a plain array: it outlives every
// destructor that the exit handlers might run after).
const char *work_dir()
{
    static char dir[] = "/tmp/zarnel_deftab_fuzz_XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir) == nullptr)
            return false;
        std::atexit([] {
            char path[sizeof dir + 32];
            for (const char *n : kNames) {
                std::snprintf(path, sizeof path, "%s/%s", dir, n);
                std::remove(path);
            }
            rmdir(dir);
        });
        return true;
    }();
    return made ? dir : "";
}

// The definition files of this run: those in the work directory.
char *finder(const char *name, char *filename, int n)
{
    std::string p = std::string(work_dir()) + "/" + name;
    std::snprintf(filename, static_cast<size_t>(n), "%s", exists(p) ? p.c_str() : "");
    return filename;
}

// The dictionary, loaded once: ZARNEL_DEF_PATH, else the source tree (ZARNEL_SRC or the current
// directory). Without it no attribute is a sequence, and the loaders still run.
S_AppData *app()
{
    static S_AppData *a = [] {
        static S_AppData rec;
        if (init_AppData(&rec, "deftab_fuzz", "1", nullptr) != 0)
            return static_cast<S_AppData *>(nullptr);
        std::vector<std::string> dirs;
        char found[512];
        getDICOMdeffilefromenvpath("tag_tab.def", found, sizeof found);
        if (found[0] != '\0')
            dirs.push_back(found);
        if (const char *src = std::getenv("ZARNEL_SRC"))
            dirs.push_back(std::string(src) + "/defs/tag_tab.def");
        dirs.push_back("defs/tag_tab.def");
        for (const std::string &p : dirs) {
            if (!exists(p))
                continue;
            static std::string dict;
            dict = p;
            rec.getdeffile = [](const char *, char *filename, int n) {
                std::snprintf(filename, static_cast<size_t>(n), "%s", dict.c_str());
                return filename;
            };
            if (InitTagDef(&rec, 1) == 0)
                break;
            DoneTagDef(&rec);
        }
        rec.getdeffile = finder;  // rec.log stays null: logging off
        std::atexit([] {
            DoneTagDef(&rec);
            done_AppData(&rec);
        });
        return &rec;
    }();
    return a;
}

void add(S_AppData *A, DicomObject *O, uint16_t g, uint16_t e, std::string value = "")
{
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    DOU_defXVRTypeByTags(A, g, e, &el.XVRType);
    if (value.size() % 2 != 0)
        value += '\0';
    if (el.XVRType == EVR_SQ) {
        el.ValueLength = DO_UNDEFINED_LENGTH;
    } else {
        el.ValueLength = static_cast<T_VR_UL>(value.size());
        el.PValueField = value.empty() ? nullptr : reinterpret_cast<uint8_t *>(value.data());
    }
    DO_addElement(A, O, &el);
}

// An object with listed, private, repeating-group and nested sequence elements.
void build(S_AppData *A, DicomObject *O, const std::string &uid)
{
    add(A, O, 0x0008, 0x0016, uid);
    add(A, O, 0x0009, 0x0010, "MAKER");
    add(A, O, 0x0009, 0x1001, "private");
    add(A, O, 0x0010, 0x0010, "Doe^John");
    add(A, O, 0x0040, 0x0275);
    add_Item(A, O, DO_UNDEFINED_LENGTH);
    add(A, O, 0x0040, 0x1001, "REQ");
    add_Item_Delimitation_Item(A, O);
    add_Sequence_Delimitation_Item(A, O);
    add(A, O, 0x0054, 0x0012);
    for (int i = 0; i < 2; i++) {
        add_Item(A, O, DO_UNDEFINED_LENGTH);
        add(A, O, 0x0054, 0x0013);
        add_Item(A, O, DO_UNDEFINED_LENGTH);
        add(A, O, 0x0054, 0x0014, "100");
        add_Item_Delimitation_Item(A, O);
        add_Sequence_Delimitation_Item(A, O);
        add(A, O, 0x0054, 0x0018, "WINDOW");
        add(A, O, 0x0054, 0x0099, "unlisted");
        add_Item_Delimitation_Item(A, O);
    }
    add_Sequence_Delimitation_Item(A, O);
    add(A, O, 0x5002, 0x0005, "12");
    add(A, O, 0x6000, 0x3000, "12");
    add(A, O, 0x6002, 0x0015, "1");
    add(A, O, 0x6002, 0x3000, "12");
}

// Edits through the first sequence row that is bound: a new item, then the first item deleted.
void edit(S_AppData *A, DicomObject *O)
{
    if (O->AB == nullptr)
        return;
    for (ABTableRow *m = O->AB->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next) {
            if (r->value == nullptr || r->first == nullptr || r->first->value == nullptr)
                continue;
            uint32_t tag = r->elem.AttrTag;
            DEF_search(A, O, r, static_cast<T_VR_US>(tag >> 16), static_cast<T_VR_US>(tag), -1);
            if (r->first != nullptr)
                DEF_delete(A, O, r->first);
            return;
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput || work_dir()[0] == '\0')
        return 0;
    S_AppData *A = app();
    if (A == nullptr)
        return 0;

    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    for (int i = 0; i < kFiles; i++) {
        std::string p = std::string(work_dir()) + "/" + kNames[i];
        std::remove(p.c_str());
        if (static_cast<size_t>(i + 1) >= parts.size())
            continue;
        FILE *f = std::fopen(p.c_str(), "wb");
        if (f == nullptr)
            continue;
        std::fwrite(parts[i + 1].data(), 1, parts[i + 1].size(), f);
        std::fclose(f);
    }

    DicomIOObject io{};
    init_IOObject(&io);
    if (DO_openObject(&io) != 0)
        return 0;
    build(A, io.O, parts[0]);
    if (InitUABCDef(A, io.O, 0) == 0) {
        BindABCDef(A, io.O);
        edit(A, io.O);
    }
    InitUABCDef(A, io.O, 1);  // again, primary files only, replacing the table
    DO_closeObject(&io);      // releases the table with the object
    return 0;
}
