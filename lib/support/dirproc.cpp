/* Scanning the entries of one directory, and joining a directory and a name. */
#include "dirproc.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>

namespace {

// One scan per process.
char *_pathfilemask = nullptr;
char *_filemask = nullptr;
char *_denyfileext = nullptr;
// Non-null exactly while a scan is open; dir_next gives null without it.
DIR *_dirhandle = nullptr;
struct dirent *_dirctrl = nullptr;

char *dup_text(const char *s)
{
    if (s == nullptr)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto *d = static_cast<char *>(std::malloc(n));
    if (d != nullptr)
        std::memcpy(d, s, n);
    return d;
}

bool acceptable(const char *name)
{
    // Tested before the mask because fnmatch without flags lets "*" match a leading dot; other dot
    // names such as ".profile" therefore pass.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (_filemask != nullptr && fnmatch(_filemask, name, 0) != 0)
        return false;
    // The ending is compared as plain text, with no dot implied: "bak" rejects "a.bak" and
    // "rollbak" alike.
    return _denyfileext == nullptr || doeshaveext(name, _denyfileext) == 0;
}

} // namespace

char *dir_open(const char *dirname, const char *filemask, const char *denyfileext, uint32_t filetype)
{
    (void)filetype;
    dir_close();
    if (dirname == nullptr)
        return nullptr;
    // The stored join works on a copy: the caller's directory text is not changed.
    char *dir = dup_text(dirname);
    if (dir != nullptr && filemask != nullptr)
        _pathfilemask = dir_concat(dir, filemask);
    std::free(dir);
    if (filemask != nullptr)
        _filemask = dup_text(filemask);
    if (denyfileext != nullptr)
        _denyfileext = dup_text(denyfileext);
    // acceptable() takes a null mask as no filter, so a failed copy ends here rather than let
    // every name through.
    if ((filemask != nullptr && _filemask == nullptr) ||
        (denyfileext != nullptr && _denyfileext == nullptr))
        return nullptr;
    _dirhandle = opendir(dirname);
    if (_dirhandle == nullptr)
        return nullptr;
    return dir_next();
}

char *dir_next(void)
{
    if (_dirhandle == nullptr)
        return nullptr;
    // The handle stays open after the last entry, until dir_close or the next dir_open.
    while ((_dirctrl = readdir(_dirhandle)) != nullptr)
        if (acceptable(_dirctrl->d_name))
            return _dirctrl->d_name;
    return nullptr;
}

void dir_close(void)
{
    if (_dirhandle != nullptr)
        closedir(_dirhandle);
    // Nulling every pointer makes a repeated call harmless, which dir_open relies on when it
    // closes first.
    _dirhandle = nullptr;
    _dirctrl = nullptr;
    std::free(_pathfilemask);
    std::free(_filemask);
    std::free(_denyfileext);
    _pathfilemask = nullptr;
    _filemask = nullptr;
    _denyfileext = nullptr;
}

char *dir_concat(char *path1, const char *path2)
{
    if (path1 == nullptr || path2 == nullptr)
        return nullptr;
    size_t l1 = std::strlen(path1);
    if (l1 > 1 && path1[l1 - 1] == '/')
        path1[--l1] = '\0';
    size_t l2 = std::strlen(path2);
    // The root already ends in a slash, and an empty path1 must not turn a relative path2 into an
    // absolute one.
    bool slash = l1 > 0 && !(l1 == 1 && path1[0] == '/');
    // For "data/" and "a.txt", l1 has dropped to 4, so this is 4 + 1 + 5 + 1 = 11 bytes with the
    // terminator.
    auto *out = static_cast<char *>(std::malloc(l1 + (slash ? 1 : 0) + l2 + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, path1, l1);
    size_t pos = l1;
    if (slash)
        out[pos++] = '/';
    std::memcpy(out + pos, path2, l2 + 1);
    return out;
}

int doeshaveext(const char *s1, const char *s2)
{
    if (s1 == nullptr || s2 == nullptr || s2[0] == '\0')
        return 0;
    size_t l1 = std::strlen(s1);
    size_t l2 = std::strlen(s2);
    // The length test comes first so that the comparison cannot begin before s1; "scan.bak" with
    // ".bak" compares from offset 8 - 4 = 4, case included.
    return l1 >= l2 && std::memcmp(s1 + l1 - l2, s2, l2) == 0 ? 1 : 0;
}
