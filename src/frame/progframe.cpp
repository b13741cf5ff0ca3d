/* What every program's main shares: the switch table, the common switches, the usage exits, the log. */
#include "progframe.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>

#include <map>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libzarnel.h"
#include "codecmap.h"
#include "log.h"
#include "zarnel.h"

struct S_RunFiles {
    /* What each file is to the run and the name it was first met by. */
    std::map<std::pair<dev_t, ino_t>, std::pair<const char *, std::string>> files;
};

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void version(const S_ProgramFrame *f)
{
    fprintf(stderr, "%s\n", f->version_string);
    fflush(stderr);
    log_abort(nullptr, "");
}

/* A bad switch value or a word left: counted when the program counts them, else the short usage. */
void bad_value(const S_ProgramFrame *f, const char *prog)
{
    if (f->errors == nullptr)
        frame_short_usage(f, prog);
    ++*f->errors;
}

/* The path that path stands for once the links of its last component are followed and its
   directory is resolved (links, "." and ".."); as given, made absolute, where a directory on the
   way is not there. For a file that does not exist yet, this is the file that opening path for
   writing would create. */
std::string resolved_path(const char *path)
{
    std::string p = path;
    for (int links = 0; links < 40; links++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buf(PATH_MAX + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            break;
        std::string link(buf.data(), static_cast<size_t>(n));
        size_t slash = p.rfind('/');
        p = link[0] == '/' || slash == std::string::npos ? link : p.substr(0, slash + 1) + link;
    }
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    char *real = realpath(dir.c_str(), nullptr);
    if (real != nullptr) {
        dir = real;
        free(real);
    } else if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            dir = std::string(cwd) + "/" + dir;
    }
    return dir == "/" ? "/" + base : dir + "/" + base;
}

/* Whether the two paths name one file: by device and inode where both exist, else by the paths
   resolved as far as they go. */
bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    bool ha = stat(a, &sa) == 0, hb = stat(b, &sb) == 0;
    if (ha && hb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved_path(a) == resolved_path(b);
}

[[noreturn]] void refuse_log(const char *logfile, const std::string &why)
{
    std::string line;
    try {
        line = "Cannot open log file \"" + zk_printable(logfile) + "\": " + zk_printable(why.c_str());
    } catch (...) {
        line = "Cannot open log file.";
    }
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    log_abort(nullptr, "");
}

/* The places along ZARNEL_DEF_PATH where a finder of definition files looks for name, in its order
   (getdeffileplaces): the name itself (the working directory), then the name in each directory of
   the list. A log created at one of them would be read as that file by this run or a later one. */
std::vector<std::string> def_places(const char *name)
{
    std::vector<std::string> places;
    auto add = [](const char *candidate, const char *, void *ctx) -> int {
        try {
            static_cast<std::vector<std::string> *>(ctx)->push_back(candidate);
            return 0;
        } catch (const std::bad_alloc &) {
            return -1;
        }
    };
    if (getdeffileplaces(name, add, &places) != 0)
        throw std::bad_alloc();
    return places;
}

/* The codec libraries that the maps name, as rows of all (their paths kept in found), at the paths
   where init_DynamicCodecLibraries opens them (codecLibraryFiles): the library itself when that is
   a path, and its retry in ZARNEL_USER_CODEC_PATH. The maps are read here without a log, which
   says nothing; the run reads them again after the log is open. */
void codec_libraries(std::deque<std::string> &found, std::vector<S_RunFile> &all)
{
    struct Maps {
        CodecMap map;
        Maps() { initCodecMap(&map); }
        ~Maps() { freeCodecMap(&map); }
    } maps;
    loadCodecMap(&maps.map);
    const char *retrydir = getenv("ZARNEL_USER_CODEC_PATH");
    for (int i = 0; i < maps.map.nCodecs; ++i) {
        char first[PATH_MAX], retry[PATH_MAX];
        codecLibraryFiles(maps.map.list[i], retrydir, first, static_cast<int>(sizeof first), retry,
                          static_cast<int>(sizeof retry));
        /* A bare name is found by the dynamic loader, never in the working directory. */
        for (const char *path : {first, retry})
            if (path[0] != '\0' && (path == retry || strchr(path, '/') != nullptr)) {
                found.push_back(path);
                all.push_back({found.back().c_str(), "a codec library of the codec map"});
            }
    }
}

/* A place where a file that the run reads is looked for before the place where it is found (or
   anywhere, when it is not found): a file made there would be read in its place by later runs. */
struct S_Place {
    std::string path;
    const char *role;
    std::string name;
};

/* The room that the library's finders of definition files give a path (512 bytes, terminator
   included): a place whose path does not fit is passed over, whatever is there. */
constexpr size_t kDefFinderBuffer = 512;

/* The places of places (in the finder's order) ahead of the file found there (empty: none), as
   rows of ahead. A place of longer than longest bytes is never where the finder found it. */
void places_ahead(const std::vector<std::string> &places, size_t first, const std::string &found, const char *role,
                  const char *name, std::vector<S_Place> &ahead, size_t longest)
{
    for (size_t i = first; i < places.size(); ++i) {
        if (!found.empty() && places[i].size() <= longest && same_file(places[i].c_str(), found.c_str()))
            break;
        ahead.push_back({places[i], role, name});
    }
}

/* The files of reads as rows of all; the texts of their paths are kept in found. The places ahead
   of each definition file and of the default codec map go to ahead. */
void run_reads(S_AppData *App, const S_RunReads *reads, std::deque<std::string> &found, std::vector<S_RunFile> &all,
               std::vector<S_Place> &ahead)
{
    if (reads->opt1s != nullptr)
        for (int32_t i = 0; i < reads->opt1s->nargfiles; ++i)
            all.push_back({reads->opt1s->argfiles[i], "an argument file"});
    for (const char *const *name = reads->deffiles; name != nullptr && *name != nullptr; ++name) {
        char path[kDefFinderBuffer];
        path[0] = '\0';
        if (App != nullptr && App->getdeffile != nullptr) {
            App->getdeffile(*name, path, static_cast<int>(sizeof path));
            path[sizeof path - 1] = '\0';
            if (path[0] != '\0') {
                found.push_back(path);
                all.push_back({found.back().c_str(), "the definition file"});
            }
        }
        std::vector<std::string> places = def_places(*name);
        places_ahead(places, 0, path, "the definition file", *name, ahead, kDefFinderBuffer - 1);
        for (std::string &place : places) {
            found.push_back(std::move(place));
            all.push_back({found.back().c_str(), "the definition file"});
        }
    }
    if (reads->codecmaps) {
        char def[PATH_MAX], usr[PATH_MAX];
        codecMapFiles(def, static_cast<int>(sizeof def), usr, static_cast<int>(sizeof usr));
        for (const char *map : {def, usr})
            if (map[0] != '\0') {
                found.push_back(map);
                all.push_back({found.back().c_str(), "the codec map"});
            }
        /* The default map is looked for only in the directories of the list. */
        std::vector<std::string> places = def_places(FRAME_DEFAULT_CODEC_MAP);
        places_ahead(places, 1, def, "the codec map", FRAME_DEFAULT_CODEC_MAP, ahead, std::string::npos);
        for (size_t i = 1; i < places.size(); ++i) {
            found.push_back(places[i]);
            all.push_back({found.back().c_str(), "the codec map"});
        }
        codec_libraries(found, all);
    }
}

/* The files that the run reads besides those it names itself (argument files, definition files,
   codec maps and libraries), as frame_start_log found them: no output of the run may replace one. */
S_RunFiles g_runReads;

/* The places ahead of them, as run_reads found them: no output of the run may be made there. */
std::vector<S_Place> g_runPlaces;

}  // namespace

void frame_start_log(S_AppData *App, const char *logfile, const S_RunReads *reads, const S_RunFile *files,
                     size_t n, const char *ident, int16_t mask, int argc, char **argv)
{
    std::vector<S_RunFile> all;
    std::deque<std::string> found;
    try {
        g_runPlaces.clear();
        if (reads != nullptr)
            run_reads(App, reads, found, all, g_runPlaces);
        g_runReads.files.clear();
        for (const S_RunFile &file : all)
            if (frame_files_add(&g_runReads, file.path, file.role) != 0)
                throw std::bad_alloc();
        all.insert(all.begin(), files, files + n);
    } catch (const std::bad_alloc &) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
    if (logfile != nullptr) {
        for (const S_RunFile &file : all)
            if (file.path != nullptr && same_file(logfile, file.path))
                refuse_log(logfile, std::string("it is ") + file.role + " \"" + file.path + "\"");
        /* Opened here once without truncating, so that a file that cannot be written is refused
           with the system's reason; a FIFO or a device is left to the log itself, since opening it
           twice could end the reader on the other side. */
        struct stat st;
        if (stat(logfile, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            int fd = open(logfile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0)
                refuse_log(logfile, strerror(errno));
            close(fd);
        }
    }
    App->log = log_start(App, logfile, ident, mask, 0, argc, argv);
}

int frame_same_file(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    try {
        return same_file(a, b) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

int frame_is_log(const S_AppData *App, const char *path)
{
    struct stat sl, sp;
    if (App == nullptr || App->log == nullptr || App->log->f == nullptr || path == nullptr)
        return 0;
    if (fstat(fileno(App->log->f), &sl) != 0 || stat(path, &sp) != 0)
        return 0;
    return sl.st_dev == sp.st_dev && sl.st_ino == sp.st_ino ? 1 : 0;
}

void frame_abort_file(log_session *log, const char *msg, const char *path, const char *reason)
{
    log_message(log, msg, LL_Error);
    std::string line;
    try {
        line =
            zk_printable((std::string(path != nullptr ? path : "") + ": " + (reason != nullptr ? reason : "")).c_str());
    } catch (...) {
        line.clear();
    }
    log_abort(log, line.c_str());
}

void frame_import_object(S_AppData *App, const char *path, DicomIOObject *Object, const char *msg)
{
    char why[600];
    if (DO_importObjectFromFileWhy(App, path, Object, why, sizeof why) != 0)
        frame_abort_file(App->log, msg, path, why);
}

void frame_parse_switches(const S_ProgramFrame *f, getopt1s *opt1s, int argc, char **argv, frame_switch_func on_switch)
{
    std::string opts;
    for (size_t i = 0; i < f->n; ++i) {
        if (f->rows[i].letter == 0)
            continue;
        opts += f->rows[i].letter;
        if (f->rows[i].takesArgument)
            opts += ':';
    }
    const char *prog = argv[0];
    initgetopt1(opt1s);
    int c;
    while ((c = getopt1(opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = opt1s->optarg1;
        switch (c) {
        case 'V':
            version(f);
        case '?':
        case 'h':   /* an unknown letter, a missing argument or a request for help */
            frame_long_usage(f, prog);
        case 'v':
            if (!is_digit(arg[0]) || (arg[1] != '\0' && !is_digit(arg[1])))
                bad_value(f, prog);
            else {
                int e = arg[0] - '0';
                int file = arg[1] != '\0' ? arg[1] - '0' : e;
                *f->mask = static_cast<int16_t>(e * 16 + file);
            }
            break;
        default: {
            const S_SwitchRow *row = f->rows;
            while (row < f->rows + f->n && row->letter != c)
                ++row;
            if (row < f->rows + f->n && row->text != nullptr) {
                /* An empty argument names no file, directory or other text; the word after it
                   is never taken in its place. */
                if (arg[0] == '\0')
                    bad_value(f, prog);
                frame_replace(row->text, arg);
            }
            else if (on_switch == nullptr || on_switch(c, arg) != 0)
                bad_value(f, prog);
        }
        }
    }
    if (opt1s->optind1 < argc)
        bad_value(f, prog);
}

void frame_short_usage(const S_ProgramFrame *f, const char *prog)
{
    fprintf(stderr, "%s\nUsage:\n  %s %s\n", f->version_string, prog, f->short_switches);
    fflush(stderr);
    log_abort(nullptr, "");
}

void frame_long_usage(const S_ProgramFrame *f, const char *prog)
{
    printf("%s\nUsage:\n  %s %s\nSwitches:\n", f->version_string, prog, f->long_switches);
    int last = 0;
    for (size_t i = 0; i < f->n; ++i)
        last = f->rows[i].rank > last ? f->rows[i].rank : last;
    for (int rank = 0; rank <= last; ++rank)
        for (size_t i = 0; i < f->n; ++i) {
            const S_SwitchRow &r = f->rows[i];
            if (r.rank != rank || r.word == nullptr)
                continue;
            printf("  %-3s\t%s\n", r.word, r.help);
            if (r.more != nullptr)
                printf("     \t%s\n", r.more);
        }
    fputs(f->terms, stdout);
    fflush(stdout);
    log_abort(nullptr, "");
}

void frame_replace(char **field, const char *value)
{
    free(*field);
    *field = nullptr;
    if (value != nullptr && (*field = strdup(value)) == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
}

int frame_syntax_letter(const char *arg, int dataset, int whole)
{
    if (arg == nullptr || arg[0] != 'o' || arg[1] == '\0' || (whole && arg[2] != '\0'))
        return -1;
    switch (arg[1]) {
    case 'i': return TS_ImplicitVRLittleEndian;
    case 'e': return TS_ExplicitVRLittleEndian;
    case 'b': return TS_ExplicitVRBigEndian;
    case 'c': return dataset ? TS_Encapsulated : -1;
    case 'n': return dataset ? -1 : FRAME_NO_META_HEADER;
    default: return -1;
    }
}

S_RunFiles *frame_files_new(void)
{
    return new (std::nothrow) S_RunFiles;
}

void frame_files_done(S_RunFiles **pp)
{
    if (pp == nullptr)
        return;
    delete *pp;
    *pp = nullptr;
}

int frame_files_add(S_RunFiles *set, const char *path, const char *kind)
{
    struct stat st;
    if (set == nullptr || path == nullptr || stat(path, &st) != 0)
        return 0;
    try {
        set->files.insert({{st.st_dev, st.st_ino}, {kind, path}});
    } catch (...) {
        return -1;
    }
    return 0;
}

const char *frame_files_replaced(const S_RunFiles *set, const char *path, const char **kind)
{
    struct stat st;
    if (set == nullptr || path == nullptr || stat(path, &st) != 0)
        return nullptr;
    auto found = set->files.find({st.st_dev, st.st_ino});
    if (found == set->files.end())
        return nullptr;
    if (kind != nullptr)
        *kind = found->second.first;
    return found->second.second.c_str();
}

E_EntryUse frame_entry_use(const char *path, char *why, size_t n)
{
    struct stat st;
    const char *what = nullptr;
    if (stat(path, &st) != 0) {
        struct stat sl;
        int err = errno;
        /* Only a link can lead to nothing, or round in a loop: the entry was listed a moment ago. */
        if ((err != ENOENT && err != ELOOP) || lstat(path, &sl) != 0 || !S_ISLNK(sl.st_mode))
            return FRAME_ENTRY_READ;
        what = err == ELOOP ? "a symbolic link that leads round in a loop" : "a symbolic link that leads to no file";
    } else if (S_ISREG(st.st_mode)) {
        return FRAME_ENTRY_READ;
    } else if (S_ISDIR(st.st_mode)) {
        return FRAME_ENTRY_DIRECTORY;
    }
    if (why != nullptr && n > 0) {
        try {
            std::string shown = zk_printable(path);
            if (what != nullptr)
                snprintf(why, n, "%s is %s: it is skipped", shown.c_str(), what);
            else
                snprintf(why, n, "%s is %s, not a regular file: it is skipped", shown.c_str(),
                         zk_file_kind(st.st_mode));
        } catch (...) {
            snprintf(why, n, "An entry that is not a regular file is skipped");
        }
    }
    return FRAME_ENTRY_SKIP;
}

int frame_output_refused(log_session *log, const char *path)
{
    const char *kind = nullptr;
    const char *file = frame_files_replaced(&g_runReads, path, &kind);
    if (file == nullptr) {
        bool ahead = false;
        for (const S_Place &place : g_runPlaces) {
            try {
                ahead = path != nullptr && same_file(path, place.path.c_str());
            } catch (const std::bad_alloc &) {
                ahead = false;
            }
            if (ahead) {
                frame_refuse_output_ahead(log, path, place.role, place.name.c_str());
                return 1;
            }
        }
        return 0;
    }
    log_messagef(log, LL_Error, "The output file \"%s\" is %s \"%s\": it is not replaced.", zk_shown(path).c_str(), kind,
                 zk_shown(file).c_str());
    return 1;
}

void frame_refuse_output_ahead(log_session *log, const char *path, const char *what, const char *name)
{
    log_messagef(log, LL_Error, "The output file \"%s\" would be read as %s \"%s\" by later runs: it is not written.",
                 zk_shown(path).c_str(), what, zk_shown(name).c_str());
}
