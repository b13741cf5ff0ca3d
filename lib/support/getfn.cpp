/* Finding a file by name along a colon-separated search path. */
#include "getfn.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#include "fixpath.h"
#include "path-concat.h"

namespace {

// A candidate is taken only when it is a regular file (a FIFO or a device of that name would hang
// or never end the reader that opens it: it is passed over as a missing file is) and fits the
// caller's buffer whole: a cut path could name another file.
bool take(const char *candidate, char *filename, int n)
{
    size_t len = std::strlen(candidate);
    struct stat st;
    if (len >= static_cast<size_t>(n) || stat(candidate, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::memcpy(filename, candidate, len + 1);
    return true;
}

} // namespace

int getfileplaces(const char *path, const char *deffilename, getfile_place_func place, void *ctx)
{
    if (deffilename == nullptr || deffilename[0] == '\0' || place == nullptr)
        return 0;
    if (int r = place(deffilename, nullptr, ctx); r != 0)
        return r;
    if (path == nullptr)
        return 0;
    try {
        std::string elements(path);
        size_t start = 0;
        for (;;) {
            size_t end = elements.find(':', start);
            std::string dir = elements.substr(start, end == std::string::npos ? std::string::npos
                                                                               : end - start);
            fixpath(dir.data());
            int r = 0;
            if (dir.empty()) {
                r = place(deffilename, dir.c_str(), ctx);  // the working directory
            } else {
                char *joined = path_concat(dir.c_str(), deffilename, nullptr);
                if (joined == nullptr)
                    return -1;
                r = place(joined, dir.c_str(), ctx);
                std::free(joined);
            }
            if (r != 0)
                return r;
            if (end == std::string::npos)
                return 0;
            start = end + 1;
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

char *getfilefrompath(const char *path, const char *deffilename, char *filename, int n)
{
    if (filename == nullptr || n < 1)
        return filename;
    filename[0] = '\0';
    struct Wanted {
        char *filename;
        int n;
    } wanted{filename, n};
    auto try_place = [](const char *candidate, const char *, void *ctx) -> int {
        auto *w = static_cast<Wanted *>(ctx);
        return take(candidate, w->filename, w->n) ? 1 : 0;
    };
    if (getfileplaces(path, deffilename, try_place, &wanted) != 1)
        filename[0] = '\0';
    return filename;
}

char *getfilefromenvpath(const char *env, const char *deffilename, char *filename, int n)
{
    if (env == nullptr)
        return filename;
    // getenv's text belongs to the environment: getfilefrompath works on its own copy.
    return getfilefrompath(std::getenv(env), deffilename, filename, n);
}

char *getDICOMdeffilefromenvpath(const char *deffilename, char *filename, int n)
{
    return getfilefromenvpath("ZARNEL_DEF_PATH", deffilename, filename, n);
}
