/* Finding a file by name along a colon-separated search path. */
#include "getfn.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "fixpath.h"
#include "getfn-internal.h"
#include "libzarnel.h"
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

// How a place of the search for a missing file is shown: its path in quotation marks (cut at
// kShownPathBytes), and what stands there when it is something other than a regular file, or a
// regular file at a path longer than the library's callers let the finder take (kFinderPathBytes
// with the terminator), both of which the finder passes over.
constexpr size_t kShownPathBytes = 200;
constexpr size_t kShownPlaces = 8;
constexpr size_t kFinderPathBytes = 512;

std::string shown_place(const std::string &path, const char *where)
{
    std::string text =
        "\"" + zk_printable(path.substr(0, kShownPathBytes).c_str()) + (path.size() > kShownPathBytes ? "...\"" : "\"");
    std::string note = where != nullptr ? where : "";
    struct stat st;
    std::string what;
    bool there = stat(path.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode))
        what = zk_file_kind(st.st_mode);
    else if (there && path.size() >= kFinderPathBytes)
        what = "a path of " + std::to_string(path.size()) + " bytes, too long";
    if (!what.empty())
        note += (note.empty() ? "" : ": ") + what + ", not read";
    return note.empty() ? text : text + " (" + note + ")";
}

std::string deffile_missing_text(const char *what, const char *deffilename, bool defpath)
{
    std::string head = std::string("The ") + what + " \"" + zk_printable(deffilename) + "\" was not found";
    if (!defpath)
        return head + " by the finder of the application record.";
    std::vector<std::string> places;
    auto add = [](const char *candidate, const char *, void *ctx) -> int {
        try {
            static_cast<std::vector<std::string> *>(ctx)->push_back(candidate);
            return 0;
        } catch (const std::bad_alloc &) {
            return -1;
        }
    };
    if (getdeffileplaces(deffilename, add, &places) != 0 || places.empty())
        throw std::bad_alloc();
    std::string text = head + ": looked for as " + shown_place(places[0], "the working directory");
    if (std::getenv("ZARNEL_DEF_PATH") == nullptr)
        return text + " only; ZARNEL_DEF_PATH is not set.";
    if (places.size() == 1)
        return text + " only; ZARNEL_DEF_PATH names no directory.";
    text += " and along ZARNEL_DEF_PATH as ";
    for (size_t i = 1; i < places.size() && i <= kShownPlaces; ++i)
        text += (i > 1 ? ", " : "") + shown_place(places[i], nullptr);
    if (places.size() - 1 > kShownPlaces)
        text += " (and " + std::to_string(places.size() - 1 - kShownPlaces) + " more)";
    return text + ".";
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

int getdeffileplaces(const char *deffilename, getfile_place_func place, void *ctx)
{
    struct Forward {
        getfile_place_func place;
        void *ctx;
    } forward{place, ctx};
    auto not_again = [](const char *candidate, const char *dir, void *c) -> int {
        auto *f = static_cast<Forward *>(c);
        if (dir != nullptr && *dir == '\0')
            return 0;  // an empty element: the working directory, the first place, again
        return f->place(candidate, dir, f->ctx);
    };
    if (place == nullptr)
        return 0;
    return getfileplaces(std::getenv("ZARNEL_DEF_PATH"), deffilename, not_again, &forward);
}

void log_deffile_missing(log_session *s, const char *what, const char *deffilename, bool defpath)
{
    if (s == nullptr)
        return;
    std::string msg;
    try {
        msg = deffile_missing_text(what != nullptr ? what : "file", deffilename != nullptr ? deffilename : "", defpath);
    } catch (const std::bad_alloc &) {
        msg = "A definition file was not found.";
    }
    log_message(s, msg.c_str(), LL_Error);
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
