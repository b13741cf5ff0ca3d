// Fuzz target: option strings in every configuration the scanner knows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "opts.h"

namespace {

void scan(OPTS *po, const std::string &s)
{
    char **names = nullptr, **vals = nullptr;
    int n = buildoptstable(po, s.c_str(), &names, &vals);
    if (n > 0) {
        char *t = gettabbedoptsstr(names, vals, n, nullptr, nullptr);
        std::free(t);
    }
    // The same string step by step, with the value helpers.
    reinitOPTS(po);
    const char *pos = s.c_str();
    char letter = 0;
    char buf[16];
    for (int guard = 0; guard < 4096; guard++) {
        if (getnextopt(po, pos, &letter, &pos) < 0)
            break;
        vallen(po, pos, nullptr);
        copyval(po, pos, buf, sizeof buf - 1, nullptr);
    }
    noptsfound(po, s.c_str());
    if (po->baseptr != nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    std::string s(reinterpret_cast<const char *>(data) + 1, size - 1);
    s = s.c_str();  // the scanner reads texts: stop at the first terminator
    OPTS o;
    switch (data[0] % 5) {
    case 0: initOPTS_L1(&o, "abcmfi"); break;
    case 1: initOPTS_L2(&o, "mfci"); break;
    case 2: initOPTS(&o, "mfci", 0, '=', ",", 1, '@'); break;
    case 3: initOPTS(&o, "abc", '-', ':', "", 0, '@'); break;
    default: initOPTS(&o, "abc", 0, 0, "", 0, '@'); break;
    }
    scan(&o, s);
    scan(&o, s);  // a second build replaces the first tables
    freeOPTS(&o);
    return 0;
}
