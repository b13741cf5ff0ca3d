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

char *getfilefrompath(const char *path, const char *deffilename, char *filename, int n)
{
    if (filename == nullptr || n < 1)
        return filename;
    filename[0] = '\0';
    if (deffilename == nullptr || deffilename[0] == '\0')
        return filename;
    if (take(deffilename, filename, n))
        return filename;
    if (path == nullptr)
        return filename;
    try {
        std::string elements(path);
        size_t start = 0;
        for (;;) {
            size_t end = elements.find(':', start);
            std::string dir = elements.substr(start, end == std::string::npos ? std::string::npos
                                                                               : end - start);
            fixpath(dir.data());
            if (dir.empty()) {
                if (take(deffilename, filename, n))  // the working directory
                    return filename;
            } else {
                char *joined = path_concat(dir.c_str(), deffilename, nullptr);
                if (joined != nullptr) {
                    bool found = take(joined, filename, n);
                    std::free(joined);
                    if (found)
                        return filename;
                }
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    } catch (const std::bad_alloc &) {
        filename[0] = '\0';
    }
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
