// Fuzz target: the UID root file "base.uid" and the UIDs built on its root. Whatever the file
// holds, a root that is accepted is a valid UID prefix and every UID made from it is a valid UID
// of at most 64 characters; anything else is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_common.h"
#include "genuid.h"

namespace {

S_AppData g_app;
std::string g_path;

char *finder(const char *, char *filename, int n)
{
    std::snprintf(filename, static_cast<size_t>(n), "%s", g_path.c_str());
    return filename;
}

bool valid_uid(const char *uid)
{
    size_t n = std::strlen(uid);
    if (n == 0 || n > GENUID_MAXLEN || uid[0] == '.' || uid[n - 1] == '.')
        return false;
    for (size_t i = 0; i < n; i++) {
        bool start = i == 0 || uid[i - 1] == '.';
        if (uid[i] == '.') {
            if (start)
                return false;
        } else if (uid[i] < '0' || uid[i] > '9' || (start && uid[i] == '0' && i + 1 < n && uid[i + 1] != '.')) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    init_AppData(&g_app, "baseuid_fuzz", "2.3", nullptr);
    g_app.getdeffile = finder;  // no log: logging is off
    g_path = "/tmp/zarnel_baseuid_fuzz_" + std::to_string(getpid()) + ".uid";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!fuzz_write_file(g_path, data, size))
        return 0;

    char root[GENUID_SIZE];
    if (read_uid_root(&g_app, root) == 0 && !valid_uid(root))
        std::abort();
    char stamp[GENUID_STAMPSIZE], uid[GENUID_SIZE];
    gen_stamp(&g_app, nullptr, stamp);
    for (int level : {1, 3, 7}) {
        if (genUID(&g_app, nullptr, level, uid, stamp) == 0 && !valid_uid(uid))
            std::abort();
    }
    std::remove(g_path.c_str());
    return 0;
}
