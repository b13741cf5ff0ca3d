// Fuzz target of tagsmith's edit profiles: the input is a profile run (logging off) on an object
// that holds nested sequences; afterwards the tree must be sound (links, items only in sequences,
// no value beside children) and is sorted, checked and measured as the writer does before writing.
// The input and the profile that builds the object lie in one directory on ZARNEL_PREDEF_PATH, so
// that an input can include itself ("f fuzz_profile.txt") or that profile ("f base.txt").
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appdata.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomwr.h"
#include "fuzz_common.h"
#include "profile.h"

namespace {

// The object every input edits: a sequence with two items, one holding a nested sequence.
constexpr const char *kBase =
    "a 0010 0010 Doe^J\n"
    "a 0028 0010 64\n"
    "a 0008 1140\n"
    "s 0008 1140 -1\n"
    "a 0008 1150 1.2.3\n"
    "s\n"
    "s 0008 1140 -1\n"
    "a 0008 1155 4.5\n"
    "s\n"
    "a 0054 0016\n"
    "s 0054 0016 -1\n"
    "a 0054 0300\n"
    "s 0054 0300 -1\n"
    "a 0008 0100 C-111A1\n";

struct State {
    S_AppData app{};
    std::string dir, base, input;
    State()
    {
        init_AppData(&app, "fuzz", "2.3", nullptr);
        app.getdeffile = fuzz_find_dictionary;
        if (InitTagDef(&app, 1) != 0) {
            std::fprintf(stderr, "profile_fuzz: cannot load tag_tab.def\n");
            std::abort();
        }
        char tmpl[] = "/tmp/zarnel_profile_fuzz_XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        dir = tmpl;
        base = dir + "/base.txt";
        input = dir + "/fuzz_profile.txt";
        if (!fuzz_write_file(base, reinterpret_cast<const uint8_t *>(kBase), std::strlen(kBase)))
            std::abort();
        setenv("ZARNEL_PREDEF_PATH", dir.c_str(), 1);
    }
    ~State()
    {
        std::remove(base.c_str());
        std::remove(input.c_str());
        rmdir(dir.c_str());
        DoneTagDef(&app);
        done_AppData(&app);
    }
};

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "profile_fuzz: %s\n", what);
        std::abort();
    }
}

void check_tree(S_AppData *app, const DicomObjectElement *parent)
{
    const DicomObjectElement *prev = nullptr;
    for (const DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        check(c->parent == parent && c->prev == prev, "broken links");
        bool item = c->elem.Tag1 == 0xFFFE && c->elem.Tag2 == 0xE000;
        check(!item || DOU_isSequence(app, parent), "item outside a sequence");
        check(c->first == nullptr || c->elem.PValueField == nullptr, "value beside children");
        check_tree(app, c);
        prev = c;
    }
    check(parent->last == prev, "broken last link");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static State state;
    if (size > (1u << 16))
        return 0;
    if (!fuzz_write_file(state.input, data, size))
        return 0;
    DicomIOObject io;
    std::memset(&io, 0, sizeof io);
    init_IOObject(&io);
    if (DO_openObject(&io) != 0)
        return 0;
    S_ProfileRun run;
    std::memset(&run, 0, sizeof run);
    run.App = &state.app;
    run.O = io.O;
    run.includedepth = -1;
    run_profile(&run, state.base.c_str());
    run_profile(&run, state.input.c_str());
    check(run.includedepth == -1, "include depth left behind");
    check_tree(&state.app, io.O->root);
    DO_checkObject(&state.app, io.O);
    DO_calcElementsLength(&state.app, &io);
    DO_closeObject(&io);
    return 0;
}
