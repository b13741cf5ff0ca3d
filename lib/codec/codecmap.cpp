// Codec map files, lookups in them, and loading the codec libraries that they name.
#include "codecmap.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dynlib.h"
#include "libzarnel.h"
#include "pngcodec.h"

namespace {

constexpr size_t kLineChars = 499;
constexpr const char *kDefMap = "defcodec.map";
constexpr const char *kUserMap = "usrcodec.map";

char *dup_text(const char *s)
{
    if (s == nullptr)
        s = "";
    size_t n = std::strlen(s) + 1;
    auto *c = static_cast<char *>(std::malloc(n));
    if (c != nullptr)
        std::memcpy(c, s, n);
    return c;
}

void free_descr(CodecDescr *d)
{
    if (d == nullptr)
        return;
    std::free(d->mapdir);
    std::free(d->UID);
    std::free(d->name);
    std::free(d->library);
    std::free(d->comment);
    std::free(d);
}

// Reads one line of at most kLineChars characters into line: the characters up to the newline
// (not kept), or the first kLineChars of a longer line, whose rest is then the next line. A line
// of exactly kLineChars characters is not followed by an empty one. The text is cut at a zero
// byte. False at end of file with nothing read.
bool read_line(FILE *f, std::string &line)
{
    line.clear();
    int c = 0;
    bool any = false;
    while (line.size() < kLineChars && (c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (line.size() == kLineChars) {
        // The newline that ends a line of exactly kLineChars characters belongs to it.
        c = std::getc(f);
        if (c != '\n' && c != EOF)
            std::ungetc(c, f);
    }
    size_t z = line.find('\0');
    if (z != std::string::npos)
        line.resize(z);
    return any;
}

// The first four words of line, each as long as it is; false when the line has fewer.
bool four_words(const std::string &line, std::string (&w)[4])
{
    size_t p = 0;
    for (auto &word : w) {
        while (p < line.size() && zk_is_space(line[p]))
            p++;
        size_t start = p;
        while (p < line.size() && !zk_is_space(line[p]))
            p++;
        if (p == start)
            return false;
        word.assign(line, start, p - start);
    }
    return true;
}

// The next line that is not a comment; false at end of file.
bool next_entry_line(FILE *f, std::string &line)
{
    while (read_line(f, line))
        if (line.empty() || line[0] != '#')
            return true;
    return false;
}

// Appends the rows of the open map file f; mapdir, when given, marks them as rows of a user map
// read from that directory.
int load_map(CodecMap *pCM, FILE *f, const char *mapdir)
{
    std::string line;
    if (!next_entry_line(f, line))
        return -2;
    std::string w[4];
    while (four_words(line, w)) {
        if (addCodecToCodecMap(pCM, w[0].c_str(), w[1].c_str(), w[2].c_str(), w[3].c_str()) != 0)
            return -4;
        CodecDescr *d = pCM->list[pCM->nCodecs - 1];
        if (mapdir != nullptr) {
            d->mapdir = dup_text(mapdir);
            if (d->mapdir == nullptr)
                return -4;
            d->fromUserMap = 1;
        }
        if (!next_entry_line(f, line))
            break;
    }
    return 0;
}

// Why a file that a user supplies may not be used, or null when it may: it must be a regular file
// owned by the user running the program or by root, and not writable by group or others.
const char *untrusted_reason(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "it is not owned by the user running the program or by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "it is writable by group or others";
    return nullptr;
}

// Why the directories that hold a file may let someone else put another file in its place, or
// null: every directory from dir up to the root must be owned by the user running the program or
// by root and not writable by group or others, unless only the owners of the entries may remove
// them (the sticky bit, as on /tmp). which receives the directory refused.
const char *untrusted_directories(const std::string &dir, std::string &which)
{
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) {
        which = dir;
        return "it cannot be resolved";
    }
    std::string d = real;
    std::free(real);
    for (;;) {
        struct stat st;
        if (stat(d.c_str(), &st) != 0) {
            which = d;
            return "its status cannot be read";
        }
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            which = d;
            return "it is not owned by the user running the program or by root";
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            which = d;
            return "it is writable by group or others";
        }
        if (d == "/")
            return nullptr;
        size_t slash = d.rfind('/');
        d = slash == 0 ? "/" : d.substr(0, slash);
    }
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens name for reading, checked as a file that a user supplies: the file itself, the
// directories that hold its name and, for a symbolic link, those that hold the file it leads to.
// -1 when it does not exist or cannot be opened, -2 when it was refused (a warning in log names
// the reason).
int open_checked(log_session *log, const std::string &name, const char *what, const char *origin)
{
    // Non-blocking, so that a FIFO planted under the name cannot hang the program.
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    std::string which;
    const char *why = fstat(fd, &st) != 0 ? "its status cannot be read" : untrusted_reason(st);
    if (why == nullptr)
        why = untrusted_directories(directory_of(name), which);
    if (why == nullptr) {
        char *real = realpath(name.c_str(), nullptr);
        if (real != nullptr) {
            why = untrusted_directories(directory_of(real), which);
            std::free(real);
        }
    }
    if (why != nullptr) {
        close(fd);
        std::string reason = which.empty() ? why : "the directory " + which + " holding it: " + why;
        if (origin != nullptr)
            log_messagef(log, LL_Warning, "%s %s named in %s ignored: %s", what, zk_shown(name).c_str(), origin,
                         zk_shown(reason).c_str());
        else
            log_messagef(log, LL_Warning, "%s %s ignored: %s", what, zk_shown(name).c_str(), zk_shown(reason).c_str());
        return -2;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The file where the library of row is opened first: a user map's library in the map's own
// directory (unless the name is absolute), a default map's library by the name it gives.
std::string library_file(const CodecDescr *row)
{
    if (row->fromUserMap != 0 && row->library[0] != '/')
        return std::string(row->mapdir != nullptr ? row->mapdir : ".") + "/" + row->library;
    return row->library;
}

// The file where a library that could not be loaded is tried again, in the user's library directory.
std::string retry_file(const char *userlibdir, const char *library)
{
    return std::string(userlibdir) + "/" + library + ".dll";
}

// The user map of directory dir ("." for the working directory).
std::string user_map_path(const std::string &dir)
{
    return dir == "." ? std::string(kUserMap) : dir + "/" + kUserMap;
}

// Reads the user map of directory dir ("." for the working directory), checked as open_checked
// checks; a refused map adds nothing.
int load_user_map(CodecMap *pCM, const std::string &dir)
{
    std::string name = user_map_path(dir);
    int fd = open_checked(pCM->log, name, "codec map", nullptr);
    if (fd < 0)
        return fd == -1 ? -1 : 0;
    log_refuse_reading(pCM->log, fd, "codec map", name.c_str());
    zk_file f(fdopen(fd, "rb"));
    if (!f) {
        close(fd);
        return -1;
    }
    return load_map(pCM, f.get(), dir.c_str());
}

// Whether a library name of a user map climbs out of the map's directory.
bool climbs(const std::string &name)
{
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// The first "defcodec.map" that exists in the directories of the colon-separated search path, as
// the definition files are found; "" when there is none. Empty elements are passed over: the
// default map names libraries to load, so it is never taken from the working directory unchecked.
std::string default_map_path(const char *searchpath)
{
    std::string rest = searchpath;
    size_t start = 0;
    for (;;) {
        size_t colon = rest.find(':', start);
        std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + kDefMap;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return candidate;
        }
        if (colon == std::string::npos)
            return "";
        start = colon + 1;
    }
}

const CodecDescr *find_row(const CodecMap *pCM, const char *key, bool byName)
{
    if (pCM == nullptr || key == nullptr || pCM->list == nullptr)
        return nullptr;
    for (int i = 0; i < pCM->nCodecs; i++) {
        const CodecDescr *d = pCM->list[i];
        if (d == nullptr)
            continue;
        const char *field = byName ? d->name : d->UID;
        if (field != nullptr && strcasecmp(field, key) == 0)
            return d;
    }
    return nullptr;
}

using LibraryInitFn = int16_t (*)(void *, const char *);

enum class Load { Done, NotOpened, NoEntryPoint, InitFailed };

// Opens one shared object and runs its "LibraryInit". A checked file (one that a user map names,
// or one of the user's library directory) is opened through a descriptor of the checked file, so
// that what was checked is what is loaded. The descriptor stays open while the library stays
// loaded: the dynamic loader knows a library by the name it was opened under, and a reused
// descriptor number must not name a loaded library. why receives, after a failure, the library
// and what went wrong (the dynamic loader's own text where it failed).
Load load_library(S_AppData *pApp, log_session *log, const std::string &path, const char *option, bool checked,
                  std::string &why)
{
    void *fn = nullptr;
    int found;
    char text[512] = "";
    std::string opened = path;
    if (checked) {
        int fd = open_checked(log, path, "codec library", kUserMap);
        if (fd < 0) {
            why = "codec library " + path + ": " +
                  (fd == -1 ? std::string(std::strerror(errno)) : "it does not pass the checks of a user's file");
            return Load::NotOpened;
        }
        opened = "/proc/self/fd/" + std::to_string(fd);
        found = getDynLibFuncWhy(opened.c_str(), "LibraryInit", nullptr, &fn, text, sizeof text);
        if (found != 0)
            close(fd);
    } else {
        found = getDynLibFuncWhy(path.c_str(), "LibraryInit", nullptr, &fn, text, sizeof text);
    }
    if (found != 0 || fn == nullptr) {
        // The loader names the file it opened: the checked descriptor stands for the library.
        std::string loader = text;
        if (loader.compare(0, opened.size() + 2, opened + ": ") == 0)
            loader.erase(0, opened.size() + 2);
        why = "codec library " + path + ": " + loader;
        return found == 2 ? Load::NoEntryPoint : Load::NotOpened;
    }
    int16_t r = reinterpret_cast<LibraryInitFn>(fn)(pApp, option);
    if (r == 0)
        return Load::Done;
    why = "codec library " + path + ": its LibraryInit returned " + std::to_string(r);
    return Load::InitFailed;
}

// The failure code of a library that did not load: a library found without "LibraryInit" is
// reported as such wherever it was found; otherwise a library of the user's (the row of a user map,
// or the retry from the user directory) fails as user-defined (3000), one that the default map
// names under its own name as built-in (2000): the attempt that found a library (its LibraryInit
// failed) or, when neither did, the last place tried decides.
int load_failure(Load first, bool user, bool retried, Load retry)
{
    if (retried && retry != Load::NotOpened)
        return retry == Load::NoEntryPoint ? 4000 : 3000;
    if (first == Load::NoEntryPoint)
        return 4000;
    if (first == Load::InitFailed)
        return user ? 3000 : 2000;
    return retried || user ? 3000 : 2000;
}

}  // namespace

void initCodecMap(CodecMap *pCM)
{
    if (pCM == nullptr)
        return;
    pCM->list = nullptr;
    pCM->nCodecs = 0;
    pCM->log = nullptr;
}

void freeCodecMap(CodecMap *pCM)
{
    if (pCM == nullptr)
        return;
    if (pCM->list != nullptr)
        for (int i = 0; i < pCM->nCodecs; i++)
            free_descr(pCM->list[i]);
    std::free(pCM->list);
    pCM->list = nullptr;
    pCM->nCodecs = 0;
}

int addCodecToCodecMap(CodecMap *pCM, const char *UID, const char *name, const char *library, const char *comment)
{
    if (pCM == nullptr || pCM->nCodecs < 0 || pCM->nCodecs == INT32_MAX)
        return -1;
    auto *d = static_cast<CodecDescr *>(std::calloc(1, sizeof(CodecDescr)));
    if (d == nullptr)
        return -2;
    d->UID = dup_text(UID);
    d->name = dup_text(name);
    d->library = dup_text(library);
    d->comment = dup_text(comment);
    if (d->UID == nullptr || d->name == nullptr || d->library == nullptr || d->comment == nullptr) {
        free_descr(d);
        return -2;
    }
    size_t slots = static_cast<size_t>(pCM->nCodecs) + 1;
    auto **grown = static_cast<CodecDescr **>(std::realloc(pCM->list, slots * sizeof(CodecDescr *)));
    if (grown == nullptr) {
        free_descr(d);
        return -1;
    }
    pCM->list = grown;
    pCM->list[pCM->nCodecs++] = d;
    return 0;
}

int loadCodecMapFile(CodecMap *pCM, const char *filename)
{
    if (pCM == nullptr || filename == nullptr)
        return -1;
    // Only a regular file: a FIFO of that name would hang the program.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    log_refuse_reading(pCM->log, fd, "codec map", filename);
    zk_file f(fdopen(fd, "rb"));
    if (!f) {
        close(fd);
        return -1;
    }
    return load_map(pCM, f.get(), 0);
}

namespace {

// The default map that loadCodecMap reads: the first along $ZARNEL_DEF_PATH; "" for none.
std::string def_map_file()
{
    const char *def = std::getenv("ZARNEL_DEF_PATH");
    return def != nullptr ? default_map_path(def) : std::string();
}

// The directory of the user map; null when none is read. A user map names libraries to load: it
// is read only where the user says so, never from the working directory by default (an unpacked
// archive there would run its code).
const char *user_map_dir()
{
    const char *usr = std::getenv("ZARNEL_USER_CODEC_PATH");
    return usr != nullptr && *usr != '\0' ? usr : nullptr;
}

bool copy_path(const std::string &path, char *out, int n)
{
    if (out == nullptr || n < 1)
        return false;
    if (path.size() >= static_cast<size_t>(n)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

int loadCodecMap(CodecMap *pCM)
{
    if (pCM == nullptr)
        return 0;
    std::string found = def_map_file();
    if (!found.empty())
        loadCodecMapFile(pCM, found.c_str());
    if (const char *usr = user_map_dir(); usr != nullptr)
        load_user_map(pCM, usr);
    return 0;
}

int codecMapFiles(char *defmap, int ndef, char *usermap, int nuser)
{
    try {
        const char *usr = user_map_dir();
        bool fits = copy_path(def_map_file(), defmap, ndef);
        return copy_path(usr != nullptr ? user_map_path(usr) : std::string(), usermap, nuser) && fits ? 0 : -1;
    } catch (const std::bad_alloc &) {
        copy_path(std::string(), defmap, ndef);
        copy_path(std::string(), usermap, nuser);
        return -1;
    }
}

int codecLibraryFiles(const CodecDescr *row, const char *userlibdir, char *first, int nfirst, char *retry, int nretry)
{
    bool none = row == nullptr || row->library == nullptr || row->library[0] == '\0' ||
                strcasecmp(row->library, "builtin") == 0;
    try {
        bool fits = copy_path(none ? std::string() : library_file(row), first, nfirst);
        return copy_path(none || userlibdir == nullptr ? std::string() : retry_file(userlibdir, row->library), retry,
                         nretry) && fits ? 0 : -1;
    } catch (const std::bad_alloc &) {
        copy_path(std::string(), first, nfirst);
        copy_path(std::string(), retry, nretry);
        return -1;
    }
}

const char *getLibForUID(const CodecMap *pCM, const char *UID)
{
    const CodecDescr *d = find_row(pCM, UID, false);
    return d != nullptr ? d->library : nullptr;
}

const char *getNameForUID(const CodecMap *pCM, const char *UID)
{
    const CodecDescr *d = find_row(pCM, UID, false);
    return d != nullptr ? d->name : nullptr;
}

const char *getUIDForName(const CodecMap *pCM, const char *name)
{
    const CodecDescr *d = find_row(pCM, name, true);
    return d != nullptr ? d->UID : nullptr;
}

const char *getLibForName(const CodecMap *pCM, const char *name)
{
    const CodecDescr *d = find_row(pCM, name, true);
    return d != nullptr ? d->library : nullptr;
}

int init_DynamicCodecLibraries(S_AppData *pApp, const CodecMap *pcm, const char *const *methodNames,
                               const char *const *methodInitStrings, int nMethods, const char *userlibdir)
{
    for (int i = 0; i < nMethods; i++) {
        if (methodNames == nullptr || methodNames[i] == nullptr)
            return 1;
        const char *name = methodNames[i];
        const char *option = methodInitStrings != nullptr ? methodInitStrings[i] : nullptr;
        if (strcasecmp(name, "png") == 0) {
            passCmdlineParametersToCodec(pApp, name, option);
            continue;
        }
        const CodecDescr *row = find_row(pcm, name, true);
        if (row == nullptr)
            return 1000 + i;
        const char *library = row->library;
        if (strcasecmp(library, "builtin") == 0 || isLibraryLoaded(pApp, library) != 0)
            continue;
        // A library that a user map names is the file of that name in the map's own directory
        // (unless the name is absolute), checked like the map; a name with a ".." component is
        // refused. The default map's libraries are opened by name, as the loader finds them.
        bool user = row->fromUserMap != 0;
        bool refused = user && climbs(library);
        if (refused)
            log_messagef(pcm->log, LL_Warning, "codec library %s named in %s ignored: its name climbs out of the map's "
                         "directory", zk_shown(library).c_str(), kUserMap);
        std::string why, retrywhy;
        Load first = refused ? Load::NotOpened : load_library(pApp, pcm->log, library_file(row), option, user, why);
        if (first == Load::Done)
            continue;
        // The retry from the user's library directory is a file of the user's, checked for every map.
        Load retry = Load::NotOpened;
        if (userlibdir != nullptr) {
            retry = refused || climbs(library)
                        ? Load::NotOpened
                        : load_library(pApp, pcm->log, retry_file(userlibdir, library), option, true, retrywhy);
            if (retry == Load::Done)
                continue;
        }
        for (const std::string *w : {&why, &retrywhy})
            if (!w->empty())
                log_messagef(pcm->log, LL_Error, "Cannot load %s", zk_shown(*w).c_str());
        return load_failure(first, user, userlibdir != nullptr, retry) + i;
    }
    return 0;
}

int isLibraryLoaded(const S_AppData *pApp, const char *libname)
{
    if (pApp == nullptr || libname == nullptr || pApp->codeclibreg.entries == nullptr)
        return 0;
    for (int i = 0; i < pApp->codeclibreg.NumberOfEntries; i++) {
        const S_CodecLibrary *lib = pApp->codeclibreg.entries[i];
        if (lib != nullptr && strncasecmp(lib->name, libname, CODECID_CHARS + 1) == 0)
            return i + 1;
    }
    return 0;
}

int passCmdlineParametersToCodec(S_AppData *App, const char *libraryname, const char *cmdline)
{
    if (libraryname == nullptr)
        return 0;
    if (App == nullptr || App->codeclibreg.entries == nullptr)
        return -1;
    const S_CodecLibrary *lib = nullptr;
    for (int i = 0; i < App->codeclibreg.NumberOfEntries && lib == nullptr; i++) {
        const S_CodecLibrary *l = App->codeclibreg.entries[i];
        if (l != nullptr && strncasecmp(l->name, libraryname, CODECID_CHARS + 1) == 0)
            lib = l;
    }
    if (lib == nullptr || lib->priv == nullptr)
        return -1;
    // Only the PNG library takes options here; others ("JPEGLS" among them) need no action.
    if (strcasecmp(lib->name, "png") == 0)
        setPNGPrivate(static_cast<S_pngLibraryPrivate *>(lib->priv), cmdline);
    return 0;
}
