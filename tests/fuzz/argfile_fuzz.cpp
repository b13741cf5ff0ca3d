// Fuzz target: an argument file read through the switch parser ("prog @file -h").
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "getopt2.h"

namespace {

// One scratch file per process, removed at exit.
struct Scratch {
    std::string path;
    Scratch()
    {
        char tmpl[] = "/tmp/zarnel_argfile_fuzz_XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) {
            close(fd);
            path = tmpl;
        }
    }
    ~Scratch()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

void parse(const std::string &file, const char *opts)
{
    std::string w0 = "prog", w1 = "@" + file, w2 = "-h";
    char *argv[] = {w0.data(), w1.data(), w2.data(), nullptr};
    getopt1s g;
    initgetopt1(&g);
    g.opterr1 = 0;
    size_t seen = 0;
    for (int guard = 0; guard < 1 << 20; guard++) {
        int c = getopt1(&g, 3, argv, opts);
        if (c == -1)
            break;
        if (g.optarg1 != nullptr)
            seen += std::strlen(g.optarg1);
    }
    // The parser releases an argument file when the switches end; this frees nothing in a
    // correct run and keeps a faulty one from hiding as a leak.
    if (g.opt2 != 0 || g.argv2 != nullptr || g.argv2buf != nullptr)
        std::abort();
    if (g.optind1 < 1 || g.optind1 > 3)
        std::abort();
    donegetopt1(&g);
    (void)seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch scratch;
    if (size > 65536 || scratch.path.empty())
        return 0;
    std::FILE *f = std::fopen(scratch.path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    parse(scratch.path, "?hVi:v:l:n:");
    parse(scratch.path, "");
    return 0;
}
