/* Output files that take their name only when complete: a temporary file beside the destination, renamed into place. */
#include "safeout.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cause-internal.h"
#include "libzarnel.h"

namespace {

void clear(S_SafeOutput *so)
{
    free(so->tmpname);
    free(so->name);
    free(so->target);
    so->f = nullptr;
    so->tmpname = nullptr;
    so->name = nullptr;
    so->target = nullptr;
}

/* Says why the record's operation failed: in why (bound to the record's why) and, with a log, at
   level 1. The names in it come from callers and directories: their control bytes are shown as
   \xNN. */
void say(log_session *log, Cause &why, const char *fmt, ...) ZARNEL_PRINTF(3, 4);
void say(log_session *log, Cause &why, const char *fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    try {
        why.tell("%s", zk_printable(zk_vformat(fmt, ap).c_str()).c_str());
    } catch (...) {
        why.vtell(fmt, again);
    }
    va_end(again);
    va_end(ap);
    log_messagef(log, LL_Error, "%s", why.text());
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/* The file that writing to name replaces: name, or the file its symbolic links lead to. *existing
   tells whether it exists, *st holds its status then. False with the reason in why when the
   path cannot be followed or leads to anything but a regular file with one name. */
bool resolve_destination(log_session *log, Cause &why, const char *name, std::string &target, bool *existing,
                         struct stat *st)
{
    target = name;
    for (int links = 0;; links++) {
        if (lstat(target.c_str(), st) != 0) {
            if (errno == ENOENT) {
                *existing = false;
                return true;
            }
            say(log, why, "Cannot examine %s: %s", target.c_str(), strerror(errno));
            return false;
        }
        if (!S_ISLNK(st->st_mode))
            break;
        if (links == 40) {
            say(log, why, "Cannot follow %s: %s", name, strerror(ELOOP));
            return false;
        }
        std::vector<char> buf(static_cast<size_t>(st->st_size > 0 ? st->st_size : 255) + 1);
        ssize_t n = readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
            say(log, why, "Cannot follow %s: %s", target.c_str(), strerror(n < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        std::string link(buf.data(), static_cast<size_t>(n));
        target = link[0] == '/' ? link : directory_of(target) + "/" + link;
    }
    *existing = true;
    if (!S_ISREG(st->st_mode)) {
        say(log, why, "%s is %s, not a regular file: it is not replaced", name, zk_file_kind(st->st_mode));
        return false;
    }
    if (st->st_nlink > 1) {
        say(log, why, "%s has %lu hard links: replacing it would separate it from the others, so it is not replaced",
            name, static_cast<unsigned long>(st->st_nlink));
        return false;
    }
    return true;
}

/* ---- The temporary files being written, and the signals that would leave them behind ----
   A signal handler has no other way to the names it must remove than process-wide state: the
   temporary files open at the moment, each in a slot. Slots change only with the signals that
   others send blocked (the program's one thread writes its outputs). */

constexpr int kSlots = 16;
char g_names[kSlots][PATH_MAX];
volatile sig_atomic_t g_armed[kSlots];
int g_open = 0;  // slots in use; the handlers are installed while it is above 0
struct sigaction g_previous[NSIG];
bool g_installed[NSIG];
struct sigaction g_previous_xfsz;

/* The signals that the program's own instructions raise: never blocked, lest the kernel end the
   process without the handler. */
bool is_fault_signal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

/* The faults whose instruction raises them again when the handler returns, to whatever handled
   them before (a sanitizer's report, say). A breakpoint or a refused system call does not come
   back: the program would run on past it. */
bool fault_comes_back(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

/* Every signal that can be caught and whose default action ends the process (SIGXFSZ is ignored
   while an output is open, so that a write past a file-size limit fails like any other). */
bool ends_the_process(int sig)
{
    switch (sig) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS:
    case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE: case SIGALRM: case SIGTERM:
    case SIGXCPU: case SIGVTALRM: case SIGPROF: case SIGIO: case SIGSYS:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGPWR
    case SIGPWR:
#endif
        return true;
    default:
        return sig >= SIGRTMIN && sig <= SIGRTMAX;
    }
}

extern "C" void remove_temporaries_and_reraise(int sig, siginfo_t *info, void *)
{
    for (int i = 0; i < kSlots; i++)
        if (g_armed[i]) {
            unlink(g_names[i]);
            g_armed[i] = 0;
        }
    sigaction(sig, &g_previous[sig], nullptr);
    // A fault comes back from its instruction to the previous disposition, with its own context;
    // a signal sent by someone is sent again, and delivered so once this handler returns.
    if (!(fault_comes_back(sig) && info != nullptr && info->si_code > 0))
        raise(sig);
}

class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t block;
        sigemptyset(&block);
        for (int sig = 1; sig < NSIG; sig++)
            if (ends_the_process(sig) && !is_fault_signal(sig))
                sigaddset(&block, sig);
        sigprocmask(SIG_BLOCK, &block, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void install_handlers()
{
    struct sigaction act {};
    act.sa_sigaction = remove_temporaries_and_reraise;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        g_installed[sig] = false;
        if (!ends_the_process(sig) || sigaction(sig, nullptr, &g_previous[sig]) != 0)
            continue;
        // Only a signal that would end the process is taken: nohup's choice is kept, and so is a
        // handler of the program's own, after which the run goes on with its outputs. A fault that
        // comes back goes on to that handler as it would have.
        const bool dfl = !(g_previous[sig].sa_flags & SA_SIGINFO) && g_previous[sig].sa_handler == SIG_DFL;
        const bool ign = !(g_previous[sig].sa_flags & SA_SIGINFO) && g_previous[sig].sa_handler == SIG_IGN;
        g_installed[sig] = dfl || (fault_comes_back(sig) && !ign);
        if (g_installed[sig])
            sigaction(sig, &act, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &g_previous_xfsz);
}

void restore_handlers()
{
    for (int sig = 1; sig < NSIG; sig++)
        if (g_installed[sig])
            sigaction(sig, &g_previous[sig], nullptr);
    sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
}

/* Creates the temporary file of template (ending in "XXXXXX.tmp") and records it in a slot; the
   descriptor, or -1 with errno set. */
int create_recorded(char *templ)
{
    if (strlen(templ) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    SignalsBlocked blocked;
    int slot = 0;
    while (slot < kSlots && g_armed[slot])
        slot++;
    if (slot == kSlots) {
        errno = EMFILE;
        return -1;
    }
    int fd = mkstemps(templ, 4);
    if (fd < 0)
        return -1;
    memcpy(g_names[slot], templ, strlen(templ) + 1);
    if (g_open++ == 0)
        install_handlers();
    g_armed[slot] = 1;
    return fd;
}

/* Forgets the temporary file name (after it was removed or renamed). */
void forget(const char *name)
{
    SignalsBlocked blocked;
    for (int i = 0; i < kSlots; i++)
        if (g_armed[i] && strcmp(g_names[i], name) == 0) {
            g_armed[i] = 0;
            if (--g_open == 0)
                restore_handlers();
            return;
        }
}

/* Gives the temporary file what the file it replaces had: its mode and, for root, its owner and
   group (another user's 0640 file must not become 0644 and the running user's); a new file gets
   0666 less the umask. False with errno set. */
bool take_permissions(int fd, bool existing, const struct stat &st)
{
    if (!existing) {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0;
    }
    if (geteuid() == 0) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
            return false;
    } else if (st.st_gid != getegid()) {
        // The group is kept where the user may give it; the mode then keeps others out otherwise.
        if (fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
            return false;
    }
    return fchmod(fd, st.st_mode & 07777) == 0;  // after fchown, which may clear set-id bits
}

/* Flushes a directory's entries (a rename into it) to the disk; false with errno set. */
bool sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

/* Closes and removes the temporary file of so, if any. */
void remove_temporary(S_SafeOutput *so)
{
    if (so->f != nullptr)
        fclose(so->f);
    so->f = nullptr;
    if (so->tmpname != nullptr) {
        unlink(so->tmpname);
        forget(so->tmpname);
    }
}

}  // namespace

int16_t safe_open(log_session *log, S_SafeOutput *so, const char *name)
{
    if (so == nullptr)
        return -1;
    so->f = nullptr;
    so->tmpname = nullptr;
    so->name = nullptr;
    so->target = nullptr;
    Cause why(so->why, sizeof so->why);
    if (name == nullptr || *name == '\0') {
        say(log, why, "No file name given.");
        return -1;
    }
    std::string target, dir;
    bool existing = false;
    struct stat st {};
    try {
        if (!resolve_destination(log, why, name, target, &existing, &st))
            return -1;
        dir = directory_of(target);
        so->tmpname = strdup((dir + "/_zarnel_XXXXXX.tmp").c_str());
    } catch (...) {
        so->tmpname = nullptr;
    }
    so->name = strdup(name);
    so->target = strdup(target.c_str());
    if (so->tmpname == nullptr || so->name == nullptr || so->target == nullptr) {
        say(log, why, "Out of memory while preparing %s.", name);
        clear(so);
        return -1;
    }
    int fd = create_recorded(so->tmpname);
    if (fd < 0) {
        say(log, why, "Cannot create a temporary file in directory %s: %s", dir.c_str(), strerror(errno));
        clear(so);
        return -1;
    }
    if (!take_permissions(fd, existing, st)) {
        say(log, why, "Cannot give %s the owner and mode of %s: %s", so->tmpname, so->target, strerror(errno));
        close(fd);
        remove_temporary(so);
        clear(so);
        return -1;
    }
    so->f = fdopen(fd, "wb");
    if (so->f == nullptr) {
        say(log, why, "Cannot create a temporary file in directory %s: %s", dir.c_str(), strerror(errno));
        close(fd);
        remove_temporary(so);
        clear(so);
        return -1;
    }
    return 0;
}

int16_t safe_commit(log_session *log, S_SafeOutput *so)
{
    if (so == nullptr)
        return -1;
    Cause why(so->why, sizeof so->why);
    if (so->f == nullptr) {
        clear(so);
        return -1;
    }
    /* A write that failed earlier left its reason in errno; stdio keeps only the error flag. */
    int err = ferror(so->f) ? (errno != 0 ? errno : EIO) : 0;
    errno = 0;
    if (fflush(so->f) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    /* On the disk before it takes the name: a power loss must not leave an empty or partial file
       under the destination's name. */
    if (err == 0 && fsync(fileno(so->f)) != 0)
        err = errno != 0 ? errno : EIO;
    if (fclose(so->f) != 0 && err == 0)
        err = errno != 0 ? errno : EIO;
    so->f = nullptr;
    if (err != 0) {
        say(log, why, "Cannot write %s: %s", so->name, strerror(err));
    } else if (rename(so->tmpname, so->target) != 0) {
        err = errno;
        say(log, why, "Cannot rename %s to %s: %s", so->tmpname, so->target, strerror(err));
    }
    if (err != 0) {
        remove_temporary(so);
    } else {
        forget(so->tmpname);
        // The rename itself reaches the disk with the directory. The file is complete by now: a
        // directory that cannot be flushed is worth a warning, not a failure.
        std::string dir;
        try {
            dir = directory_of(so->target);
        } catch (...) {
            dir.clear();
        }
        if (!dir.empty() && !sync_directory(dir)) {
            int e = errno;
            std::string shown;
            try {
                shown = zk_printable(dir.c_str());
            } catch (...) {
                shown.clear();
            }
            log_messagef(log, LL_Warning, "Cannot flush directory %s to the disk: %s", shown.c_str(), strerror(e));
        }
    }
    clear(so);
    return err == 0 ? 0 : -1;
}

void safe_abandon(S_SafeOutput *so)
{
    if (so == nullptr)
        return;
    remove_temporary(so);
    clear(so);
}
