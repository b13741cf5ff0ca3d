// Fuzz target: the Interfile header scanner and grammar, the placement of lines in the key tree,
// the value queries and the header check, against defs/interfil.def. Syntax errors would end the
// process; the target installs a fault handler, so that such an input abandons the read and
// readinterfileheader releases the record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "interfil.h"

namespace {

S_IAppData g_app;
std::string g_def;

// ZARNEL_DEF_PATH when set (ctest sets it), else the definition beside this source file.
char *finder(const char *deffilename, char *filename, int n)
{
    if (std::getenv("ZARNEL_DEF_PATH"))
        return getINTERFILEdeffilefromenvpath(deffilename, filename, n);
    std::string here = __FILE__;
    std::string path = here.substr(0, here.rfind('/')) + "/../../defs/" + deffilename;
    std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    return filename;
}

void ignore_fault(const char *) {}

// An index opens every group up to it, each a copy of a block of up to some hundred nodes: indexes
// of five digits are valid and read in time that grows with them, but beyond 20000 they only slow
// the fuzzing down.
bool has_large_index(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        if (data[i] != '[')
            continue;
        size_t j = i + 1;
        while (j < size && (data[j] == ' ' || data[j] == '\t'))
            j++;
        long value = 0;
        while (j < size && data[j] >= '0' && data[j] <= '9') {
            value = value * 10 + (data[j] - '0');
            if (value > 20000)
                return true;
            j++;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    set_interfile_fault_handler(ignore_fault);
    init_IAppData(&g_app, "interfilehdr_fuzz", "2.3", nullptr);
    g_app.getdeffile = finder;  // no log: logging is off
    if (InitINTERFILEdef(&g_app) != 0) {
        std::fprintf(stderr, "interfilehdr_fuzz: interfil.def not loaded\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader refuses lines longer than the scanner's buffer itself; the cap bounds the time.
    if (size > 65536 || has_large_index(data, size))
        return 0;
    std::string path = "/tmp/zarnel_interfilehdr_fuzz_" + std::to_string(getpid()) + ".h33";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    INTERFILE *I = nullptr;
    if (readinterfileheader(&g_app, &I, path.c_str()) == 0) {
        checkinterfileheader(I);
        char buf[INTERFILE_VALUESIZE];
        for (int k = 1; k <= g_app.Idef->usedkey; k++) {
            for (int occurrence = 0; occurrence <= 3; occurrence++)
                getintervaluedef(I, k, occurrence, buf);
            int32_t last = getinteroccurrences(I, k);
            getintervaluedef(I, k, last, buf);
            getintervalueline(I, k, last);
        }
        doneinterfile(&I);
    }
    std::remove(path.c_str());
    return 0;
}
