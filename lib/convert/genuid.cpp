/* UIDs of converted objects: the UID root of the installation, the identity of a conversion, UID building. */
#include "genuid.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <sys/random.h>
#include <unistd.h>

#include "getfn.h"
#include "getfn-internal.h"
#include "libzarnel.h"
#include "log.h"

namespace {

/* The log of App, if any: the UID functions may be called without an application record. */
log_session *log_of(S_AppData *App)
{
    return App ? App->log : nullptr;
}

/* Components of decimal digits separated by '.', none empty, none with a leading zero (PS3.5 9.1). */
bool uid_components(const std::string &s)
{
    if (s.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        size_t end = dot == std::string::npos ? s.size() : dot;
        // An empty component also covers a leading or trailing dot: for "1.2." the last round
        // starts at the end of the text, so end equals start.
        if (end == start) return false;
        // A lone "0" is a valid component, "01" is not.
        if (s[start] == '0' && end - start > 1) return false;
        for (size_t i = start; i < end; i++)
            if (s[i] < '0' || s[i] > '9') return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

/* The first word of a top-level element of O when it is one canonical UID component, else "1". */
std::string number_part(DicomObject *O, T_VR_US group, T_VR_US element)
{
    DicomElement e{};
    e.Tag1 = group;
    e.Tag2 = element;
    std::string word;
    // The value is read within ValueLength and may lack a terminator. The word is capped at
    // GENUID_SIZE characters, so a damaged, very long value cannot grow it further.
    if (O && DO_searchForElement(O, &e) == 0 && e.PValueField && e.ValueLength != DO_UNDEFINED_LENGTH) {
        const char *p = reinterpret_cast<const char *>(e.PValueField);
        const char *end = p + e.ValueLength;
        while (p < end && zk_is_space(*p)) p++;
        while (p < end && *p && !zk_is_space(*p) && word.size() < GENUID_SIZE) word += *p++;
    }
    D_Free(&e);
    // A dot is refused separately because uid_components would accept "1.2", which would add two
    // components to the UID where one is expected. A missing element leaves word empty and also
    // yields "1".
    return word.find('.') == std::string::npos && uid_components(word) ? word : "1";
}

uint64_t splitmix64(uint64_t x)
{
    // Each step can be reversed, so different inputs give different outputs; nearby counter values
    // are spread over all 64 bits.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t random_number()
{
    uint64_t r = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting while the system's random source is not
    // ready; a failed or short read falls through to the fallback below.
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof r)) return r;
    /* Without the system's random source: the time in nanoseconds, the process and a counter of
       this process still differ between any two conversions. */
    static std::atomic<uint64_t> counter{0};
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t t = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    return splitmix64(t ^ (static_cast<uint64_t>(getpid()) << 40) ^ splitmix64(counter++));
}

/* The UID: head (root and time), the unique number cut to fit, then the suffix. */
int16_t assemble(S_AppData *App, char *UID, const std::string &root, const char *stamp, const std::string &suffix)
{
    std::string time, unique;
    // A null or empty stamp leaves time and unique empty, and the UID is then just root and
    // suffix, the same for equal inputs.
    if (stamp && *stamp) {
        const char *dot = strchr(stamp, '.');
        time = dot ? std::string(stamp, dot) : std::string(stamp);
        unique = dot ? std::string(dot + 1) : std::string();
        // The stamp is split at its first dot, so time cannot hold one, but a second dot would end
        // up in unique: "2024.12.7" is refused. A stamp without a dot is accepted as time alone.
        if (!uid_components(time) || (dot && !uid_components(unique)) || unique.find('.') != std::string::npos) {
            log_messagef(log_of(App), LL_Error,
                         "Cannot make a UID: the conversion stamp \"%s\" is not a time stamp and a number",
                         zk_shown(stamp).c_str());
            return -1;
        }
    }
    std::string head = root;
    if (!time.empty()) head += "." + time;
    std::string uid;
    if (unique.empty()) {
        uid = head + suffix;
    } else {
        // The 1 is the dot before the unique number; suffix brings its own dots. If GENUID_MAXLEN
        // is 64, a head of 45 and the suffix ".2.1" make fixed 50 and keep 14, so a number of 19
        // digits loses its last 5. The comparison keeps the unsigned subtraction from wrapping.
        size_t fixed = head.size() + 1 + suffix.size();
        size_t keep = fixed < GENUID_MAXLEN ? GENUID_MAXLEN - fixed : 0;
        // A number shorter than GENUID_MIN_UNIQUE has to fit whole; a longer one may be cut down
        // to that many digits, below which the call fails rather than risk equal UIDs.
        size_t least = unique.size() < GENUID_MIN_UNIQUE ? unique.size() : GENUID_MIN_UNIQUE;
        if (keep < least) {
            log_messagef(log_of(App), LL_Error,
                         "UID root %s leaves no room in a UID of %d characters for a unique number of %zu digits",
                         zk_shown(root).c_str(), GENUID_MAXLEN, least);
            return -1;
        }
        // Cutting at the end keeps the first digit, so the shortened number still has no leading
        // zero.
        uid = head + "." + unique.substr(0, keep) + suffix;
    }
    // This matters for a UID without a unique number, whose length nothing has limited yet.
    if (uid.size() > GENUID_MAXLEN) {
        log_messagef(log_of(App), LL_Error, "UID %s is longer than %d characters", zk_shown(uid).c_str(), GENUID_MAXLEN);
        return -1;
    }
    memcpy(UID, uid.c_str(), uid.size() + 1);
    return 0;
}

int16_t build(S_AppData *App, DicomObject *O, int level, char *UID, const char *stamp, const char *prefix,
              const char *study, const char *series, const char *acquisition, const char *image)
{
    if (!UID) return -1;
    *UID = '\0';
    try {
        std::string root;
        // Any prefix that is not null replaces the root file, even an empty one, which then fails
        // as an invalid root.
        if (prefix) {
            root = prefix;
            // One trailing dot is tolerated: "1.2.3." becomes "1.2.3", while "1.2.." keeps a dot
            // and is refused.
            if (!root.empty() && root.back() == '.') root.pop_back();
            if (root.size() > GENUID_MAXLEN || !uid_components(root)) {
                log_messagef(log_of(App), LL_Error, "\"%s\" is not a valid UID root", zk_shown(prefix, 80).c_str());
                return -1;
            }
        } else {
            char r[GENUID_SIZE];
            if (read_uid_root(App, r) != 0) return -1;
            root = r;
        }
        // Parts are checked even when level does not select them, so an invalid unused part also
        // fails the call.
        for (const char *part : {study, series, acquisition, image}) {
            if (part && !uid_components(part)) {
                log_messagef(log_of(App), LL_Error, "Cannot make a UID: \"%s\" is not made of UID components",
                             zk_shown(part, 80).c_str());
                return -1;
            }
        }
        std::string suffix;
        // The bits of level add parts in fixed order: 1 study, 2 series and acquisition, 4 image.
        // Study has no fallback in O and is left out when null. Level 7 with study "5", series
        // "2", no acquisition and image "9" gives ".5.2.1.9" when O has no acquisition number.
        if ((level & 1) && study) suffix += std::string(".") + study;
        if (level & 2) {
            // The fallbacks are the Series Number here, then the Acquisition Number and the
            // Instance Number.
            suffix += "." + (series ? std::string(series) : number_part(O, 0x0020, 0x0011));
            suffix += "." + (acquisition ? std::string(acquisition) : number_part(O, 0x0020, 0x0012));
        }
        if (level & 4) suffix += "." + (image ? std::string(image) : number_part(O, 0x0020, 0x0013));
        return assemble(App, UID, root, stamp, suffix);
    } catch (...) {
        *UID = '\0';
        return -1;
    }
}

} // namespace

// The result is the local time as 14 digits, a dot and the unique number, the form that assemble
// splits again. Passing one stamp to several calls gives their UIDs the same time and unique
// number, so level and the parts must tell them apart.
int16_t gen_stamp(S_AppData *App, DicomObject *O, char *stamp)
{
    (void)App;
    (void)O;
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    /* 19 digits without leading zero: from 10^18 to 10^19 - 1. */
    uint64_t unique = 1000000000000000000ull + random_number() % 9000000000000000000ull;
    char text[96];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%llu", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, static_cast<unsigned long long>(unique));
    // The text is clipped to the GENUID_STAMPSIZE bytes, terminator included, that stamp must
    // provide.
    size_t n = strnlen(text, GENUID_STAMPSIZE - 1);
    memcpy(stamp, text, n);
    stamp[n] = '\0';
    return 0;
}

// The root is the first line that is neither blank nor a comment starting with '#'; later lines
// are not read. root must hold GENUID_MAXLEN + 1 characters and is left empty on failure.
int16_t read_uid_root(S_AppData *App, char *root)
{
    *root = '\0';
    char path[512] = "";
    if (App && App->getdeffile) App->getdeffile("base.uid", path, sizeof path);
    if (!*path) {
        log_deffile_missing(log_of(App), "UID root file", "base.uid",
                            App && App->getdeffile == getDICOMdeffilefromenvpath);
        return -1;
    }
    FILE *f = fopen(path, "r");
    if (!f) {
        // errno is saved first because the calls that build the message may change it.
        int err = errno;
        log_messagef(log_of(App), LL_Error, "UID root file %s cannot be opened: %s", zk_shown(path).c_str(), strerror(err));
        return -1;
    }
    log_refuse_reading(log_of(App), fileno(f), "UID root file", path);
    /* Line by line, holding at most a little more of the root line than a root may have, so that
       comment lines and an overlong line of any length cost no memory. */
    constexpr size_t kHeld = GENUID_MAXLEN + 2;
    std::string line;
    bool seen = false, comment = false, found = false, longer = false;
    int c;
    while (!found && (c = fgetc(f)) != EOF) {
        if (c == '\n') {
            // The newline after a root line ends the search; after a blank or comment line it
            // resets the state for the next one.
            if (seen && !comment) found = true;
            else line.clear(), seen = comment = longer = false;
            continue;
        }
        if (!seen && zk_is_space(c)) continue;
        if (!seen) {
            seen = true;
            comment = c == '#';
        }
        if (comment) continue;
        // The two extra characters leave room for a trailing dot and for noticing a root that is
        // too long. Beyond them only a character that is not blank counts as overlong, so trailing
        // blanks do no harm.
        if (line.size() < kHeld) line += static_cast<char>(c);
        else if (!zk_is_space(c)) longer = true;
    }
    bool failed = ferror(f) != 0;
    int err = errno;
    fclose(f);
    if (failed) {
        log_messagef(log_of(App), LL_Error, "UID root file %s cannot be read: %s", zk_shown(path).c_str(), strerror(err));
        return -1;
    }
    // A root on a last line without a newline ends the loop with found still false, and is
    // accepted here through seen.
    if (!found && !(seen && !comment)) {
        log_messagef(log_of(App), LL_Error, "UID root file %s holds no UID root", zk_shown(path).c_str());
        return -1;
    }
    while (!line.empty() && zk_is_space(static_cast<unsigned char>(line.back()))) line.pop_back();
    // When the line was cut, its last held character is not its real end, so a dot there is not a
    // trailing one.
    if (!longer && !line.empty() && line.back() == '.') line.pop_back();
    if (longer || line.size() > GENUID_MAXLEN || !uid_components(line)) {
        log_messagef(log_of(App), LL_Error, "UID root file %s: \"%s%s\" is not a valid UID root",
                     zk_shown(path).c_str(), zk_shown(line).c_str(), longer ? "..." : "");
        return -1;
    }
    memcpy(root, line.c_str(), line.size() + 1);
    return 0;
}

int16_t genUID(S_AppData *App, DicomObject *O, int level, char *UID, const char *stamp)
{
    // With no parts given, the root comes from the root file, bit 1 of level adds nothing, and the
    // other numbers come from O or default to "1".
    return build(App, O, level, UID, stamp, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int16_t genUID2(S_AppData *App, DicomObject *O, int level, char *UID, const char *stamp, const char *prefix,
                const char *study, const char *series, const char *acquisition, const char *image)
{
    return build(App, O, level, UID, stamp, prefix, study, series, acquisition, image);
}
