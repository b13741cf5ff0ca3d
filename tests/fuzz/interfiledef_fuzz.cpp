// Fuzz target: the Interfile definition-file scanner and grammar, entered through InitINTERFILEdef.
// Syntax errors and the definition limits would end the process; the target installs a fault
// handler, so that such an input abandons the parse and InitINTERFILEdef releases what it made.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "interfil.h"

namespace {

std::string g_path;

char *finder(const char *, char *filename, int n)
{
    std::snprintf(filename, static_cast<size_t>(n), "%s", g_path.c_str());
    return filename;
}

void ignore_fault(const char *) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The scanner echoes the line ends that some of its states do not accept to standard output.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every token must fit the scanner's 16384-byte buffer, or the scanner ends the process.
    if (size > 8192)
        return 0;
    g_path = "/tmp/zarnel_interfiledef_fuzz_" + std::to_string(getpid()) + ".def";
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    set_interfile_fault_handler(ignore_fault);
    S_IAppData app{};
    init_IAppData(&app, "interfiledef_fuzz", "2.3", nullptr);
    app.getdeffile = finder;  // no log: logging is off
    if (InitINTERFILEdef(&app) == 0) {
        char buf[INTERFILE_KEYSIZE];
        for (int k = 1; k <= app.Idef->usedkey; k++)
            findinterdefkey(app.Idef, normalizeinterkey(getinterdefkey(app.Idef, k), buf));
        DoneINTERFILEdef(&app);
    }
    done_IAppData(&app);
    std::remove(g_path.c_str());
    return 0;
}
