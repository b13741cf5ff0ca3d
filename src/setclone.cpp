/* setclone: writes DICOM objects, one file or a directory series, in another transfer syntax. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "libzarnel-record.h"
#include "libzarnel.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- Process-wide state ---- */

struct SetClone {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    int16_t mask = 0;
    char *DCMin = nullptr, *DCMout = nullptr;
    char *DCMindir = nullptr, *DCMoutdir = nullptr;
    char *dcmfile_mask = nullptr;      /* buffer of the current file mask */
    char *dcmfileext = nullptr;        /* list of -x */
    char *dcmfiledenyext = nullptr;    /* "." and the extension of -z */
    char *logfile = nullptr;
    char *outmethod = nullptr;         /* codec name for the output */
    char *formatoptstr = nullptr;      /* codec option text of -E */
    char *encarg = nullptr;            /* the -E argument as given */
    E_TransferSyntax inmt = TS_Default, inot = TS_Default;
    E_TransferSyntax outmt = TS_Default, outot = TS_Default;
    int16_t inputwithmeta = 1, outputwithmeta = 1, copypixeldata = 1;
    int16_t writeStatistics = 0;
    CHRONO chrono;
    STATISTICS stat;
    CodecMap map;
    int filenr = 0;
    /* per-file texts, kept here so that nothing is lost when a fatal condition ends the run */
    char *inPath = nullptr, *outPath = nullptr;
    char *statIn = nullptr, *statOut = nullptr, *compOptions = nullptr;
    S_RunFiles *runFiles = nullptr;   /* what no output of a directory run may replace */
    std::vector<std::string> skipped; /* the warnings of the entries that are not read */
};

S_AppData App;
SetClone g;

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

/* Rows in the order of the getopt string "?hVpsm:d:E:i:o:v:l:I:O:x:z:". */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    {'p', 0, "-p", "forces not to copy the pixel data (default is copy)", nullptr, 2, nullptr},
    {'s', 0, "-s", "display statistics", nullptr, 3, nullptr},
    {'m', 1, "-mo", "transfer syntax for metaheader on output", "-mon means no metaheader on output", 4, nullptr},
    {'d', 1, "-do", "transfer syntax for DICOM object on output", nullptr, 5, nullptr},
    {'E', 1, "-E", "arguments for encapsulation of pixel data", nullptr, 6, &g.encarg},
    FRAME_ROW_INPUT(7, &g.DCMin),
    FRAME_ROW_OUTPUT(8, &g.DCMout),
    FRAME_ROW_VERBOSITY(13),
    FRAME_ROW_LOG(14, &g.logfile),
    {'I', 1, "-I", "directory where the input files are (DICOM format)", nullptr, 9, &g.DCMindir},
    {'O', 1, "-O", "directory where the output files will be placed (DICOM format)", nullptr, 10, &g.DCMoutdir},
    {'x', 1, "-x", "filename mask for input files (*,?,[] is OK)   Ex: dc?", nullptr, 11, &g.dcmfileext},
    {'z', 1, "-z", "filename extension not allowed for input files", nullptr, 12, nullptr},
    FRAME_ROW_ARGUMENT_FILE(15),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

constexpr const char *kUsageHead = "[-?|h] [-V] [-p] [-s] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file>|-I<dir> -o<file>|-O<dir> ";
constexpr const char *kUsageMasks = "[-x<ext>] [-z<ext>]";
constexpr const char *kUsageTail = "[-v[<E>[<F>]]] [-l<file>] [@<file>]";

constexpr const char *kTerms =
    "Terms:\n"
    "  <file>\tis a file name (with or without path)\n"
    "  <dir>\tis a directory name (with or without path)\n"
    "  <ext>\tfilename extension (Ex: dcm,DCM,inf)\n"
    "  <TS>\tis one of the characters below to specify transfer syntax to use\n"
    "\t  i   Implicit VR Little Endian\n"
    "\t  e   Explicit VR Little Endian\n"
    "\t  b   Explicit VR Big Endian\n"
    "\t  c   Encapsulated Pixel Data\n"
    "  <enc>\tspecifies the type and parameters of encapsulation\n"
    "\tThis argument is used only when -doc is specified.\n"
    "Default values are -moe -doi (implicit little endian object with\n"
    "explicit little endian metaheader)\n"
    FRAME_VERBOSE_LEVELS
    "  If <F> is omitted <E> is used instead.\n"
    FRAME_USER_CODEC_MAP;

constexpr const char *kSeparatorLine = "*************************************************";
constexpr const char *kPngTransferSyntax = "4.4.4.4.4.4.4.4.4.1";

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

/* Ends the run with text and the first 100 bytes of name in quotes. */
[[noreturn]] void fatal_named(const char *text, const char *name)
{
    char msg[600];
    snprintf(msg, sizeof msg, "%s \"%s\"", text, zk_shown(name, 100).c_str());
    fatal(msg);
}

const std::string kShortSwitches = std::string(kUsageHead) + kUsageMasks + kUsageTail;
const std::string kLongSwitches = std::string(kUsageHead) + kUsageTail;

S_ProgramFrame program_frame()
{
    return S_ProgramFrame{g.version_string, kShortSwitches.c_str(), kLongSwitches.c_str(), kSwitches, kSwitchRows,
                          kTerms, &g.mask, nullptr};
}

int own_switch(int letter, const char *arg)
{
    switch (letter) {
    case 'p':
        g.copypixeldata = 0;
        return 0;
    case 's':
        g.writeStatistics = 1;
        return 0;
    case 'm': {
        int ts = frame_syntax_letter(arg, 0, 1);
        if (ts < 0)
            return -1;
        if (ts == FRAME_NO_META_HEADER) {
            g.outputwithmeta = 0;
        } else {
            g.outputwithmeta = 1;
            g.outmt = static_cast<E_TransferSyntax>(ts);
        }
        return 0;
    }
    case 'd': {
        int ts = frame_syntax_letter(arg, 1, 1);
        if (ts < 0)
            return -1;
        g.outot = static_cast<E_TransferSyntax>(ts);
        return 0;
    }
    case 'z':
        if (arg[0] == '\0')   /* an empty argument names no extension */
            return -1;
        frame_replace(&g.dcmfiledenyext, (std::string(".") + arg).c_str());
        return 0;
    default:
        return -1;
    }
}

/* An absolute path, or one with a ".." component. */
bool climbs_or_absolute(const char *path)
{
    if (path[0] == '/')
        return true;
    for (const char *p = path; *p != '\0';) {
        const char *end = strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p += n;
        while (*p == '/')
            p++;
    }
    return false;
}

void parse_switches(int argc, char **argv)
{
    const S_ProgramFrame frame = program_frame();
    const char *prog = argv[0];
    frame_parse_switches(&frame, &g.opt1s, argc, argv, own_switch);
    if (g.DCMin == nullptr && g.DCMindir == nullptr)
        frame_short_usage(&frame, prog);
    if (g.DCMout != nullptr && g.DCMoutdir != nullptr)
        frame_short_usage(&frame, prog);
    if (g.DCMindir == nullptr ? (g.DCMout == nullptr && g.DCMoutdir == nullptr) : g.DCMoutdir == nullptr)
        frame_short_usage(&frame, prog);
    /* -O joins the output directory and the input path as typed: an absolute input path, or one
       that climbs with "..", would land outside the output directory (even on the input). */
    if (g.DCMindir == nullptr && g.DCMoutdir != nullptr && climbs_or_absolute(g.DCMin)) {
        fprintf(stderr,
                "With -O the input path is placed below the output directory as typed: it must be "
                "relative and hold no \"..\": \"%s\"\n",
                zk_shown(g.DCMin).c_str());
        frame_short_usage(&frame, prog);
    }

    if (g.outot == TS_Encapsulated) {
        /* The encapsulated form always has a meta header and its pixel data. */
        g.outputwithmeta = 1;
        g.copypixeldata = 1;
        if (g.encarg != nullptr) {
            const char *colon = strchr(g.encarg, ':');
            if (colon != nullptr) {
                g.outmethod = strndup(g.encarg, static_cast<size_t>(colon - g.encarg));
                if (colon[1] != '\0')
                    g.formatoptstr = strdup(colon + 1);
            } else {
                g.outmethod = strdup(g.encarg);
            }
        } else {
            g.outmethod = strdup("png");
        }
    } else {
        g.outmethod = strdup("native");
    }
}

void progress_lines()
{
    printf("%s\nProcessing file number %d from series\n", kSeparatorLine, g.filenr);
    fflush(stdout);
}

void set_output(DicomIOObject *Object)
{
    Object->MetaHeaderTransferSyntax = g.outmt != TS_Default ? g.outmt : Object->DetectedMetaHeaderTransferSyntax;
    Object->ObjectTransferSyntax = g.outot != TS_Default ? g.outot : TS_ImplicitVRLittleEndian;
    Object->WithMetaHeader = g.outputwithmeta;
    Object->CopyPixelData = g.copypixeldata;
}

void set_codecid(CodecID id, const char *text)
{
    snprintf(id, sizeof(CodecID), "%s", text);
}

/* The transfer syntax UID of the object as the maps are searched with it: (0002,0010) without its
   trailing NUL and blank pad; the Pixel Data descriptor is made to name the same text, so that the
   decoder registered for it is found. Without (0002,0010), or with an empty one, what the reader
   left in the I/O object (the syntax it found in the data set). */
void input_uid(DicomIOObject *Object, CodecID uid)
{
    DicomObject *O = Object->O;
    DicomObjectElement *oe = nullptr;
    O->DE_current = nullptr;
    size_t n = 0;
    if (DE_search(&App, O, &oe, 0x0002, 0x0010, 0) == 0 && oe != nullptr && oe->elem.PValueField != nullptr) {
        n = oe->elem.ValueLength < CODECID_CHARS ? oe->elem.ValueLength : CODECID_CHARS;
        memcpy(uid, oe->elem.PValueField, n);
        uid[n] = '\0';
        n = strlen(uid);
        while (n > 0 && (uid[n - 1] == ' ' || uid[n - 1] == '\0'))
            uid[--n] = '\0';
    }
    if (n > 0) {
        DicomObjectElement *pe = nullptr;
        O->DE_current = nullptr;
        if (DE_search(&App, O, &pe, 0x7FE0, 0x0010, 0) == 0 && pe != nullptr &&
            pe->elem.PValueField != nullptr && pe->elem.ValueLength >= sizeof(S_PixelData)) {
            S_PixelData *pds = reinterpret_cast<S_PixelData *>(pe->elem.PValueField);
            set_codecid(pds->PixelTransferSyntax, uid);
        }
    } else {
        set_codecid(uid, Object->PixelTransferSyntax);
    }
    O->DE_current = nullptr;
}

const char *loader_text(int r)
{
    switch (r / 1000) {
    case 4: return "No \"LibraryInit\" function found in codec library for transfer syntax:";
    case 3: return "Problems while loading library for (user-defined) transfer syntax:";
    case 2: return "Problems while loading library for (built-in) transfer syntax:";
    default: return "Unknown transfer syntax:";
    }
}

bool upper_equals(const char *name, const char *upper)
{
    std::string copy(name);
    for (char &ch : copy)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return copy == upper;
}

/* Copies one file in single-file mode, with codec maps, codec libraries and statistics. */
int start_commandline()
{
    if (frame_output_refused(App.log, g.DCMout))
        fatal("Error while storing DICOM object.");
    DicomIOObject *Object = &g.Object;
    CHRONO_restart(&g.chrono);
    init_IOObject(Object);
    Object->MetaHeaderTransferSyntax = g.inmt;
    Object->ObjectTransferSyntax = g.inot;
    Object->WithMetaHeader = g.inputwithmeta;
    initStatistics(&g.stat);
    /* The names reach the terminal and split the line at tabs: shown with their control bytes
       (tab and line feed among them) as \xNN. */
    frame_replace(&g.statIn, zk_shown(g.DCMin).c_str());
    frame_replace(&g.statOut, zk_shown(g.DCMout).c_str());
    g.stat.inFile = g.statIn;
    g.stat.outFile = g.statOut;
    g.stat.inSize = get_file_length(g.DCMin);
    g.stat.inImgSize = -1;

    progress_lines();
    log_message(App.log, "Gathering info from DICOM file", LL_Info);
    log_message(App.log, "Loading DICOM file....", LL_Info);
    frame_import_object(&App, g.DCMin, Object, "Error while opening DICOM object.");
    log_message(App.log, "Getting transfer syntax data....", LL_Info);
    CodecID inUID;
    input_uid(Object, inUID);

    log_message(App.log, "Loading codec libraries....", LL_Info);
    initCodecMap(&g.map);
    g.map.log = App.log;
    loadCodecMap(&g.map);
    const char *inName = getNameForUID(&g.map, inUID);
    if (inName == nullptr)
        fatal_named("Unknown input transfer syntax UID:", inUID);
    const char *outUID = getUIDForName(&g.map, g.outmethod);
    if (outUID == nullptr)
        fatal_named("Unknown output transfer syntax:", g.outmethod);
    if (g.outot == TS_Encapsulated && zk_is_native_ts(zk_uid_ts(outUID))) {
        /* Encapsulated Pixel Data under a native Transfer Syntax UID is a file that nobody can read. */
        std::string msg = std::string("Codec \"") + zk_shown(g.outmethod) + "\" codes the native transfer syntax " +
                          zk_shown(outUID) + ": -doc needs a codec of an encapsulated transfer syntax, such as \"png\".";
        fatal(msg.c_str());
    }
    set_codecid(Object->PixelTransferSyntax, outUID);
    CodecID outUIDcopy;
    set_codecid(outUIDcopy, outUID);

    const char *names[2] = {inName, g.outmethod};
    const char *inits[2] = {nullptr, g.formatoptstr};
    int r = init_DynamicCodecLibraries(&App, &g.map, names, inits, 2, getenv("ZARNEL_USER_CODEC_PATH"));
    if (r != 0)
        fatal_named(loader_text(r), r % 1000 < 2 ? names[r % 1000] : "");
    freeCodecMap(&g.map);

    S_PixelData geometry;
    memset(&geometry, 0, sizeof geometry);
    fill_pds(&App, Object->O, &geometry);
    g.stat.rows = geometry.Image.Rows;
    g.stat.cols = geometry.Image.Columns;
    g.stat.bpp = geometry.Image.SamplesPerPixel * geometry.Image.BitsAllocated;
    g.stat.frames = geometry.Image.NumberOfFrames;

    S_Codec *decoder = get_codec(&App.codecreg, inUID, 0);
    if (decoder == nullptr)
        fatal("Can't find decoder for input Transfer Syntax!!");
    g.stat.inTS = decoder->libraryname;
    S_Codec *coder = get_codec(&App.codecreg, outUIDcopy, 1);
    if (coder == nullptr)
        fatal("Can't find coder for output Transfer Syntax!!");
    S_CodecLibrary *coderlib = get_codeclib(&App.codeclibreg, coder->libraryname);
    free(g.compOptions);
    g.compOptions = nullptr;
    if (upper_equals(coder->libraryname, "PNG") && coderlib != nullptr && coderlib->priv != nullptr) {
        S_pngLibraryPrivate *plp = static_cast<S_pngLibraryPrivate *>(coderlib->priv);
        if (setPNGPrivate(plp, g.formatoptstr) != 0) {
            std::string msg =
                std::string("Codec options \"") + zk_shown(g.formatoptstr) + "\" rejected; the codec's defaults are used";
            log_message(App.log, msg.c_str(), LL_Warning);
            setPNGPrivate(plp, nullptr);
        }
        g.compOptions = getPNGOptStr(plp, nullptr, nullptr);
    } else if (g.formatoptstr != nullptr) {
        g.compOptions = strdup(g.formatoptstr);
    }
    if (g.compOptions == nullptr)
        g.compOptions = strdup("");
    g.stat.comp_options = g.compOptions;
    g.stat.outTS = coder->libraryname;

    set_output(Object);
    if (DO_copyObjectToFile(&App, Object, g.DCMout) != 0)
        fatal("Error while storing DICOM object.");
    g.stat.totalTime = g.stat.compTime = CHRONO_read(&g.chrono);
    DO_closeObject(Object);
    g.stat.outImgSize = -1;
    g.stat.outSize = get_file_length(g.DCMout);
    if (g.writeStatistics) {
        fputs(getStatisticsStr(&g.stat), stdout);
        fflush(stdout);
    }
    freeStatistics(&g.stat);
    g.filenr++;
    return 0;
}

/* Copies one file of a directory series: no maps, no -E, no statistics. */
int start_commandline2()
{
    DicomIOObject *Object = &g.Object;
    init_IOObject(Object);
    Object->MetaHeaderTransferSyntax = g.inmt;
    Object->ObjectTransferSyntax = g.inot;
    Object->WithMetaHeader = g.inputwithmeta;
    progress_lines();
    log_message(App.log, "Loading DICOM file....", LL_Info);
    frame_import_object(&App, g.inPath, Object, "Error while opening DICOM object.");
    set_output(Object);
    set_codecid(Object->PixelTransferSyntax, kPngTransferSyntax);
    if (DO_copyObjectToFile(&App, Object, g.outPath) != 0)
        fatal("Error while storing DICOM object.");
    DO_closeObject(Object);
    g.filenr++;
    return 0;
}

/* A temporary file of the writer ("_zarnel_.tmp", "_zarnel_XXXXXX.tmp"). */
bool is_temporary_name(const char *name)
{
    size_t n = strlen(name);
    return strncmp(name, "_zarnel_", 8) == 0 && n >= 12 && strcmp(name + n - 4, ".tmp") == 0;
}

/* What listing the series found. */
enum class Listed { Entries, NoDirectory, NoMemory };

/* The entries of the input directory that the masks select, each once, listed before the log is
   opened and anything is written, so that no output of this run (nor the log) is read back: the
   writer's temporary files and subdirectories (the output directory among them, when it lies
   inside) are left out; so is, with a warning in g.skipped, every entry that is not a regular
   file, since opening a FIFO or a device could block the run. The identity of each input goes to
   g.runFiles. */
Listed list_series(std::vector<std::string> &entries)
{
    std::set<std::string> seen;
    /* The scan cannot tell an unreadable directory from an empty one; only the empty one is a
       series of no files. */
    DIR *probe = opendir(g.DCMindir);
    if (probe == nullptr)
        return Listed::NoDirectory;
    closedir(probe);

    char *listcopy = g.dcmfileext != nullptr ? strdup(g.dcmfileext) : nullptr;
    if (g.dcmfileext != nullptr && listcopy == nullptr)
        return Listed::NoMemory;
    char *list = listcopy;
    int made;
    while ((made = nextfilemask(&g.dcmfile_mask, "*", &list, ',')) == 0) {
        for (char *entry = dir_open(g.DCMindir, g.dcmfile_mask, g.dcmfiledenyext, 0); entry != nullptr;
             entry = dir_next()) {
            if (is_temporary_name(entry) || !seen.insert(entry).second)
                continue;
            char *path = dir_concat(g.DCMindir, entry);
            if (path == nullptr) {
                dir_close();
                free(listcopy);
                return Listed::NoMemory;
            }
            char why[600];
            E_EntryUse use = frame_entry_use(path, why, sizeof why);
            if (use == FRAME_ENTRY_SKIP)
                g.skipped.push_back(why);
            else if (use == FRAME_ENTRY_READ) {
                entries.push_back(entry);
                if (frame_files_add(g.runFiles, path, "input file") != 0) {
                    free(path);
                    dir_close();
                    free(listcopy);
                    return Listed::NoMemory;
                }
            }
            free(path);
        }
        dir_close();
    }
    free(listcopy);
    return made == 1 ? Listed::NoMemory : Listed::Entries;
}

void copy_series(const std::vector<std::string> &entries)
{
    for (const std::string &entry : entries) {
        g.outPath = dir_concat(g.DCMoutdir, entry.c_str());
        g.inPath = dir_concat(g.DCMindir, entry.c_str());
        if (g.outPath == nullptr || g.inPath == nullptr)
            fatal("Out of memory.");
        /* The entry was a regular file when the directory was listed; it is looked at again, as
           it may have been replaced since by a FIFO that would block the read. */
        char why[600];
        if (frame_entry_use(g.inPath, why, sizeof why) != FRAME_ENTRY_READ) {
            log_message(App.log, why, LL_Warning);
        } else {
            /* The copy may replace its own input (-O naming the input directory), never another
               input or an earlier output of the run, whatever link or name leads there. */
            const char *kind = nullptr;
            const char *other = frame_files_replaced(g.runFiles, g.outPath, &kind);
            if (other != nullptr && !frame_same_file(g.outPath, g.inPath)) {
                log_messagef(App.log, LL_Error, "The output file %s of %s would replace the %s %s.",
                             zk_shown(g.outPath).c_str(), zk_shown(g.inPath).c_str(), kind, zk_shown(other).c_str());
                fatal("Error while storing DICOM object.");
            }
            if (frame_output_refused(App.log, g.outPath))
                fatal("Error while storing DICOM object.");
            start_commandline2();
            if (frame_files_add(g.runFiles, g.outPath, "output file") != 0)
                fatal("Out of memory.");
        }
        free(g.outPath);
        free(g.inPath);
        g.outPath = g.inPath = nullptr;
    }
}

/* dir_concat of dir and name; out of memory ends the process (the log is not open yet). */
char *joined(char *dir, const char *name)
{
    char *path = dir_concat(dir, name);
    if (path == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
    return path;
}

void release_switches()
{
    char **texts[] = {&g.DCMin, &g.DCMout, &g.DCMindir, &g.DCMoutdir, &g.dcmfile_mask, &g.dcmfileext,
                      &g.dcmfiledenyext, &g.logfile, &g.outmethod, &g.formatoptstr, &g.encarg,
                      &g.statIn, &g.statOut, &g.compOptions};
    for (char **t : texts) {
        free(*t);
        *t = nullptr;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "setclone", "2.3b", g.version_string);
    parse_switches(argc, argv);

    /* Every file of the run is known before the log is opened, which must be none of them. */
    std::vector<std::string> series, paths;
    Listed listed = Listed::Entries;
    g.runFiles = frame_files_new();
    if (g.runFiles == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
    if (g.DCMindir == nullptr && g.DCMout == nullptr)
        g.DCMout = joined(g.DCMoutdir, g.DCMin);
    if (g.DCMindir != nullptr)
        listed = list_series(series);
    std::vector<S_RunFile> files{{g.DCMin, "the input file"}, {g.DCMout, "the output file"}};
    for (const std::string &entry : series) {
        for (char *dir : {g.DCMindir, g.DCMoutdir}) {
            char *path = joined(dir, entry.c_str());
            paths.push_back(path);
            free(path);
        }
    }
    for (size_t i = 0; i < paths.size(); i++)
        files.push_back({paths[i].c_str(), i % 2 == 0 ? "an input file" : "an output file"});
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 1};
    frame_start_log(&App, g.logfile, &reads, files.data(), files.size(), g.version_string, g.mask, argc, argv);
    for (const std::string &why : g.skipped)
        log_message(App.log, why.c_str(), LL_Warning);

    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    native_LibraryInit(&App, nullptr);
    png_LibraryInit(&App, nullptr);

    if (g.DCMindir == nullptr) {
        start_commandline();
    } else {
        if (listed == Listed::NoDirectory)
            fatal_named("Cannot open input directory:", g.DCMindir);
        if (listed == Listed::NoMemory)
            fatal("Out of memory.");
        copy_series(series);
    }

    release_switches();
    frame_files_done(&g.runFiles);
    log_end(&App.log, &App);
    DoneTagDef(&App);
    done_AppData(&App);
    return 0;
}
