/* The log session: messages to standard error and to an optional log file, each with its own verbosity. */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <sys/stat.h>

#include "libzarnel.h"

namespace {

// The date in the layout of asctime ("Thu Dec 17 04:10:05 2026\n"), built here so that no year
// or odd clock value can overrun a fixed buffer the way asctime's static one can.
std::string asctime_text()
{
    static const char *const wday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr)
        return "??? ??? ?? ??:??:?? ????\n";
    const char *day = (tm.tm_wday >= 0 && tm.tm_wday < 7) ? wday[tm.tm_wday] : "???";
    const char *month = (tm.tm_mon >= 0 && tm.tm_mon < 12) ? mon[tm.tm_mon] : "???";
    auto pad = [](long v, size_t width, char fill) {
        std::string t = std::to_string(v);
        return t.size() < width ? std::string(width - t.size(), fill) + t : t;
    };
    return std::string(day) + ' ' + month + pad(tm.tm_mday, 3, ' ') + ' ' + pad(tm.tm_hour, 2, '0') + ':' +
           pad(tm.tm_min, 2, '0') + ':' + pad(tm.tm_sec, 2, '0') + ' ' + std::to_string(1900L + tm.tm_year) +
           '\n';
}

const char *prefix_of(int level)
{
    switch (level) {
    case LL_Error: return "Error: ";
    case LL_Warning: return "Warning: ";
    case LL_Info: return "Info: ";
    default: return "";
    }
}

/* Whether a message of the level reaches the log file, and standard error, of session s. */
bool to_file(const log_session *s, int16_t level)
{
    return s->f != nullptr && std::abs(level) <= (s->mask & 0xF);
}

bool to_stderr(const log_session *s, int16_t level)
{
    return std::abs(level) <= ((s->mask >> 4) & 0xF);
}

// Ends the session without looking at its owner: end stamp, file closed, record freed.
void end_session(log_session *s)
{
    std::string stamp = "*** Log end  : " + asctime_text();
    log_message(s, stamp.c_str(), LL_PlainAtErrors);
    if (s->f != nullptr)
        std::fclose(s->f);
    std::free(s);
}

} // namespace

log_session *log_start(void *owner, const char *logfile, const char *ident, int16_t mask,
                       int16_t append, int argc, char **argv)
{
    auto *s = static_cast<log_session *>(std::malloc(sizeof(log_session)));
    if (s == nullptr)
        return nullptr;
    s->f = nullptr;
    s->mask = mask;
    s->owner = owner;
    if (logfile != nullptr)
        s->f = std::fopen(logfile, append != 0 ? "a" : "w");

    try {
        std::string line = "*** Log start: " + asctime_text();
        line.pop_back();  // the start stamp has no empty line after it
        log_message(s, line.c_str(), LL_PlainAtErrors);
        log_message(s, ident != nullptr ? ident : "", LL_PlainAtErrors);
        line.clear();
        /* The command line names files: their control bytes are shown as \xNN, as in every other
           message, so that none reaches the terminal. */
        for (int i = 0; argv != nullptr && i < argc; i++) {
            if (argv[i] == nullptr)
                break;
            if (i > 0)
                line += ' ';
            line += zk_printable(argv[i]);
        }
        log_message(s, line.c_str(), LL_PlainAtErrors);
    } catch (const std::bad_alloc &) {
        // The session stays usable; only the stamps that did not fit in memory are missing.
    }
    return s;
}

void log_end(log_session **s, void *owner)
{
    if (s == nullptr || *s == nullptr || (*s)->owner != owner)
        return;
    try {
        end_session(*s);
    } catch (const std::bad_alloc &) {
        if ((*s)->f != nullptr)
            std::fclose((*s)->f);
        std::free(*s);
    }
    *s = nullptr;
}

void log_mask(log_session *s, int16_t mask)
{
    if (s != nullptr)
        s->mask = mask;
}

int log_shows(const log_session *s, int16_t level)
{
    return s != nullptr && (to_file(s, level) || to_stderr(s, level)) ? 1 : 0;
}

void log_message(log_session *s, const char *msg, int16_t level)
{
    if (s == nullptr)
        return;
    if (msg == nullptr)
        msg = "";
    const char *prefix = prefix_of(level);
    if (to_file(s, level)) {
        std::fprintf(s->f, "%s%s\n", prefix, msg);
        std::fflush(s->f);
    }
    if (to_stderr(s, level)) {
        std::fprintf(stderr, "%s%s\n", prefix, msg);
        std::fflush(stderr);
    }
}

void log_messagef(log_session *s, int16_t level, const char *fmt, ...)
{
    if (fmt == nullptr || !log_shows(s, level))
        return;
    va_list ap;
    va_start(ap, fmt);
    try {
        std::string text = zk_vformat(fmt, ap);
        log_message(s, text.c_str(), level);
    } catch (const std::bad_alloc &) {
        // Out of memory for the text: the message is lost, the program goes on.
    }
    va_end(ap);
}

void log_messagef_at(log_session *s, int16_t level, uint64_t offset, const char *fmt, ...)
{
    if (fmt == nullptr || !log_shows(s, level))
        return;
    va_list ap;
    va_start(ap, fmt);
    try {
        std::string text = zk_vformat(fmt, ap);
        char at[64];
        std::snprintf(at, sizeof at, " offset=0x%llX(%llu)", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(offset));
        text += at;
        log_message(s, text.c_str(), level);
    } catch (const std::bad_alloc &) {
        // Out of memory for the text: the message is lost, the program goes on.
    }
    va_end(ap);
}

void log_abort(log_session *s, const char *msg)
{
    if (s != nullptr) {
        log_message(s, msg, LL_Error);
        try {
            end_session(s);
        } catch (const std::bad_alloc &) {
            // exit closes the file
        }
    }
    std::exit(1);
}

int log_is_file(const log_session *s, int fd)
{
    struct stat sl, sf;
    if (s == nullptr || s->f == nullptr || fd < 0)
        return 0;
    if (fstat(fileno(s->f), &sl) != 0 || fstat(fd, &sf) != 0)
        return 0;
    return sl.st_dev == sf.st_dev && sl.st_ino == sf.st_ino ? 1 : 0;
}

void log_refuse_reading(log_session *s, int fd, const char *what, const char *path)
{
    if (log_is_file(s, fd) == 0)
        return;
    std::string msg;
    try {
        msg = std::string("The ") + (what != nullptr ? what : "file") + " \"" + zk_printable(path) +
              "\" is the log file: it is not read.";
    } catch (const std::bad_alloc &) {
        msg = "A file to read is the log file: it is not read.";
    }
    log_abort(s, msg.c_str());
}
