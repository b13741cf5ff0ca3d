/* Joining a directory and a name with exactly one slash. */
#include "path-concat.h"

#include <cstdlib>
#include <cstring>

char *path_concat(const char *dir, const char *base, char **base_in_result)
{
    if (dir == nullptr || base == nullptr)
        return nullptr;
    size_t dl = std::strlen(dir);
    size_t bl = std::strlen(base);
    bool dir_slash = dl > 0 && dir[dl - 1] == '/';
    bool base_slash = base[0] == '/';
    // An empty directory is the working directory: the name stays relative instead of
    // turning into a name under the root.
    bool insert = dl > 0 && !dir_slash && !base_slash;
    if (dir_slash && base_slash)
        dl--;
    auto *out = static_cast<char *>(std::malloc(dl + (insert ? 1 : 0) + bl + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, dir, dl);
    size_t pos = dl;
    if (insert)
        out[pos++] = '/';
    std::memcpy(out + pos, base, bl + 1);
    if (base_in_result != nullptr)
        *base_in_result = out + pos;
    return out;
}
