// Test driver: loads "interfil.def" through ZARNEL_DEF_PATH, reads an Interfile header against it
// and checks it, so that command-line tests see the reader's own exits, messages and echoes.
//   interfile_read [-v mask] [-t] [header]
//   -v   log verbosity mask (default 0x30: everything on standard error, nothing in a file)
//   -t   print the header's key tree on standard output after reading
// Exit status: 0 read (and checked, "check: 0" or "check: -1" on standard output),
// 3 the definition did not load, 4 the header could not be read; the reader's own exits otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interfil.h"
#include "log.h"

static S_IAppData IApp;

static void print_tree(INTERFILE *I, const InterfileElement *e, int depth)
{
    static const char *const kinds[] = {"ROOT", "KEY", "IF", "FOR"};
    for (; e; e = e->next) {
        const char *name = e->cell.typeofcell == ECT_KVP ? getinterkey(I, e->cell.keykey) : nullptr;
        std::printf("%*s%s %s", depth * 2, "", kinds[e->cell.typeofcell], name ? name : "");
        if (e->cell.typeofcell != ECT_KVP)
            std::printf("#%d", e->cell.keykey);
        if (e->cell.valueptr)
            std::printf(" = \"%s\"", e->cell.valueptr);
        std::printf("\n");
        print_tree(I, e->first, depth + 1);
    }
}

int main(int argc, char **argv)
{
    int mask = 0x30;
    bool tree = false;
    const char *header = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-v") == 0 && i + 1 < argc)
            mask = static_cast<int>(std::strtol(argv[++i], nullptr, 0));
        else if (std::strcmp(argv[i], "-t") == 0)
            tree = true;
        else
            header = argv[i];
    }
    init_IAppData(&IApp, "interfile_read", "2.3", nullptr);
    IApp.log = log_start(&IApp, nullptr, "interfile_read 2.3", static_cast<int16_t>(mask), 0, argc, argv);
    if (InitINTERFILEdef(&IApp) != 0) {
        std::fprintf(stderr, "definition not loaded\n");
        log_end(&IApp.log, &IApp);
        done_IAppData(&IApp);
        return 3;
    }
    int status = 0;
    if (header) {
        INTERFILE *I = nullptr;
        if (readinterfileheader(&IApp, &I, header) != 0) {
            std::fprintf(stderr, "header not read\n");
            status = 4;
        } else {
            if (tree)
                print_tree(I, I->root->first, 0);
            std::printf("check: %d\n", checkinterfileheader(I));
            doneinterfile(&I);
        }
    }
    DoneINTERFILEdef(&IApp);
    log_end(&IApp.log, &IApp);
    done_IAppData(&IApp);
    return status;
}
