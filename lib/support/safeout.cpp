/* Output files that take their name only when complete: a temporary file beside the destination, renamed into place. */
#include "safeout.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>

namespace {

void clear(S_SafeOutput *so)
{
    free(so->tmpname);
    free(so->name);
    so->f = nullptr;
    so->tmpname = nullptr;
    so->name = nullptr;
}

}  // namespace

int16_t safe_open(log_session *log, S_SafeOutput *so, const char *name)
{
    if (so == nullptr)
        return -1;
    so->f = nullptr;
    so->tmpname = nullptr;
    so->name = nullptr;
    if (name == nullptr || *name == '\0')
        return -1;
    const char *slash = strrchr(name, '/');
    std::string dir;
    try {
        dir = slash == nullptr ? std::string(".") : slash == name ? std::string("/") : std::string(name, slash);
        std::string tmp = dir + "/_zarnel_XXXXXX.tmp";
        so->tmpname = strdup(tmp.c_str());
    } catch (...) {
        so->tmpname = nullptr;
    }
    so->name = strdup(name);
    if (so->tmpname == nullptr || so->name == nullptr) {
        clear(so);
        return -1;
    }
    int fd = mkstemps(so->tmpname, 4);
    if (fd < 0) {
        log_messagef(log, 1, "Cannot create a temporary file in directory %s: %s", dir.c_str(), strerror(errno));
        clear(so);
        return -1;
    }
    mode_t mask = umask(0);
    umask(mask);
    so->f = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    if (so->f == nullptr) {
        log_messagef(log, 1, "Cannot create a temporary file in directory %s: %s", dir.c_str(), strerror(errno));
        close(fd);
        remove(so->tmpname);
        clear(so);
        return -1;
    }
    return 0;
}

int16_t safe_commit(log_session *log, S_SafeOutput *so)
{
    if (so == nullptr || so->f == nullptr) {
        if (so != nullptr)
            clear(so);
        return -1;
    }
    /* A write that failed earlier left its reason in errno; stdio keeps only the error flag. */
    int err = ferror(so->f) ? (errno != 0 ? errno : EIO) : 0;
    errno = 0;
    if (fflush(so->f) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    if (fclose(so->f) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    so->f = nullptr;
    if (err != 0) {
        log_messagef(log, 1, "Cannot write %s: %s", so->name, strerror(err));
    } else if (rename(so->tmpname, so->name) != 0) {
        err = errno;
        log_messagef(log, 1, "Cannot rename %s to %s: %s", so->tmpname, so->name, strerror(err));
    }
    if (err != 0)
        remove(so->tmpname);
    clear(so);
    return err == 0 ? 0 : -1;
}

void safe_abandon(S_SafeOutput *so)
{
    if (so == nullptr)
        return;
    if (so->f != nullptr)
        fclose(so->f);
    if (so->tmpname != nullptr)
        remove(so->tmpname);
    clear(so);
}
