/* framesnap: saves one frame of a DICOM object, or of every file of a directory, as an 8-bit grey picture. */
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "greypic.h"
#include "libzarnel.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- Process-wide state ---- */

struct FrameSnap {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    int16_t mask = 0;
    char *DCMin = nullptr, *PICout = nullptr;
    char *DCMindir = nullptr, *PICoutdir = nullptr;
    char *logfile = nullptr;
    char *dcmfiledenyext = nullptr;    /* "." and the extension of -z */
    E_TransferSyntax inmt = TS_Default, inot = TS_Default;
    int16_t inputwithmeta = 1;
    E_GraphicsFormat outformat = GF_GIF;
    S_PictureSettings pic;
    CodecMap map;
    bool mapLoaded = false;
    S_SafeOutput list{};               /* "files.lst" while a directory is exported */
    S_RunFiles *runFiles = nullptr;    /* what no output of a directory run may replace */
    std::vector<std::string> skipped;  /* the warnings of the entries that are not read */
};

S_AppData App;
FrameSnap g;

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

/* Rows in the order of the getopt string "?hVf:m:M:w:sX:Y:x:y:#:i:o:I:O:v:l:z:". */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    {'f', 1, "-f", "format of the output file", nullptr, 2, nullptr},
    {'m', 1, "-m", "min:max value to be stored", nullptr, 3, nullptr},
    {'M', 1, "-M", "most significant bit to be stored", nullptr, 4, nullptr},
    {'w', 1, "-w", "window center:width", nullptr, 5, nullptr},
    {'s', 0, "-s", "slow interpolation (otherwise subsampling)", nullptr, 6, nullptr},
    {'X', 1, "-X", "subsampling interval in x direction", nullptr, 7, nullptr},
    {'Y', 1, "-Y", "subsampling interval in y direction", nullptr, 8, nullptr},
    {'x', 1, "-x", "pixmap size in x direction", nullptr, 9, nullptr},
    {'y', 1, "-y", "pixmap size in y direction", nullptr, 10, nullptr},
    {'#', 1, "-#", "frame number", nullptr, 12, nullptr},
    FRAME_ROW_INPUT(13, nullptr),
    {'o', 1, "-o", "name of output file (graphics format)", nullptr, 14, nullptr},
    {'I', 1, "-I", "name of input directory (for DICOM format files)", nullptr, 15, nullptr},
    {'O', 1, "-O", "name of output directory (for graphics format files)", nullptr, 16, nullptr},
    FRAME_ROW_VERBOSITY(17),
    FRAME_ROW_LOG(18, &g.logfile),
    {'z', 1, "-z", "filename extension not allowed for input files", nullptr, 11, nullptr},
    FRAME_ROW_ARGUMENT_FILE(19),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

/* The long usage leaves out the -z part of the short one. */
constexpr const char *kUsageHead = "[-?|h] [-V] [-f<format>] [-m<min>:<max>] [-M<msb>] [-w<center>:<width>] [-s] "
                                   "[[-X<sub>] [-Y<sub>]|[-x<size>] [-y<size>]] ";
constexpr const char *kUsageDeny = "[-z<ext>] ";
constexpr const char *kUsageTail = "[-#<framenum>] [-i<file> [-o<file>]|-I<dir> [-O<dir>]][-v[<E>[<F>]]] [-l<file>] "
                                   "[@<file>]";

/* What the long usage says of each row of GraphicsFormat. */
constexpr const char *kFormatText[GF_MaxSupported] = {
    "CompuServe's Graphics Interchange Format",
    "Portable Network Graphics",
};

constexpr const char *kTermsHead = "Terms:\n<format>\tis one of the following graphics format\n";
constexpr const char *kTerms =
    "Default format is gif.\n"
    "<min>\tis a decimal integer\n"
    "<max>\tis a decimal integer\n"
    "<msb>\tis a decimal integer (0 <= msb < Bits Stored)\n"
    "<center>\tis a decimal number\n"
    "<width>\tis a decimal number\n"
    "<sub>\tis a decimal integer\n"
    "<size>\tis a decimal integer\n"
    "<framenum>\tis a decimal integer\n"
    "<file>\tis a file name (with or without path)\n"
    "<dir>\tis a directory name\n"
    "<TS>\tis one of the characters below to specify transfer syntax to use\n"
    "  i \tImplicit VR Little Endian\n"
    "  e \tExplicit VR Little Endian\n"
    "  b \tExplicit VR Big Endian\n"
    FRAME_VERBOSE_LEVELS
    FRAME_VERBOSE_DEFAULT
    FRAME_USER_CODEC_MAP;

constexpr const char *kListFile = "files.lst";
constexpr const char *kNativeSyntax = "1.2.840.10008.1.2";

int16_t commit_list();

/* Ends the run. The list lines of the pictures written so far are kept. */
[[noreturn]] void fatal(const char *msg)
{
    if (g.list.f != nullptr)
        commit_list();
    log_abort(App.log, msg);
}

[[noreturn]] void fatalf(const char *fmt, ...) ZARNEL_PRINTF(1, 2);

[[noreturn]] void fatalf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *text = nullptr;
    int n = vasprintf(&text, fmt, ap);
    va_end(ap);
    fatal(n >= 0 ? text : "Out of memory.");
}

[[noreturn]] void out_of_memory()
{
    fatal("Out of memory.");
}

/* ---- Switch values: anything but the whole text as the form asks is a usage error. ---- */

bool parse_long(const char *text, long lowest, long highest, long *value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < lowest || v > highest)
        return false;
    *value = v;
    return true;
}

bool parse_double(const char *text, size_t len, double *value)
{
    std::string copy(text, len);
    if (copy.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    double v = strtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0' || errno == ERANGE || !isfinite(v))
        return false;
    *value = v;
    return true;
}

/* "<min>:<max>", either end left out to be found by a scan of the frame. */
bool parse_minmax(const char *arg, S_PictureSettings *s)
{
    const char *colon = strchr(arg, ':');
    if (colon == nullptr)
        return false;
    std::string low(arg, colon), high(colon + 1);
    long v = 0;
    s->minimum_flag = 0;
    s->maximum_flag = 0;
    if (!low.empty()) {
        if (!parse_long(low.c_str(), INT32_MIN, INT32_MAX, &v))
            return false;
        s->minimum = static_cast<int32_t>(v);
        s->minimum_flag = 1;
    }
    if (!high.empty()) {
        if (!parse_long(high.c_str(), INT32_MIN, INT32_MAX, &v))
            return false;
        s->maximum = static_cast<int32_t>(v);
        s->maximum_flag = 1;
    }
    return true;
}

/* "<center>:<width>", both decimal numbers. */
bool parse_window(const char *arg, S_PictureSettings *s)
{
    const char *colon = strchr(arg, ':');
    if (colon == nullptr)
        return false;
    double c = 0, w = 0;
    if (!parse_double(arg, static_cast<size_t>(colon - arg), &c) || !parse_double(colon + 1, strlen(colon + 1), &w))
        return false;
    s->wcenter = c;
    s->wwidth = w;
    return true;
}

bool isdigit_c(char c)
{
    return c >= '0' && c <= '9';
}

/* A switch of framesnap's own; 0, or -1 for a bad value (a usage error). */
int own_switch(int letter, const char *arg)
{
    S_PictureSettings *s = &g.pic;
    long v = 0;
    switch (letter) {
    case 'f': {
        int row = 0;
        while (row < GF_MaxSupported && strcmp(GraphicsFormat[row].name, arg) != 0)
            row++;
        if (row == GF_MaxSupported)
            return -1;
        g.outformat = static_cast<E_GraphicsFormat>(row);
        return 0;
    }
    case 'm':
        s->MSB_flag = s->wcenter_flag = s->wwidth_flag = 0;
        if (!parse_minmax(arg, s))
            return -1;
        s->minmax_flag = 1;
        return 0;
    case 'M':
        s->minmax_flag = s->minimum_flag = s->maximum_flag = s->wcenter_flag = s->wwidth_flag = 0;
        if (!parse_long(arg, INT16_MIN, INT16_MAX, &v))
            return -1;
        s->MSB = static_cast<int16_t>(v);
        s->MSB_flag = s->MSB >= 0 ? 1 : 0;
        return 0;
    case 'w':
        s->MSB_flag = s->minmax_flag = s->minimum_flag = s->maximum_flag = 0;
        if (!parse_window(arg, s))
            return -1;
        s->wcenter_flag = s->wwidth_flag = 1;
        return 0;
    case 's':
        s->subsampling = 0;
        return 0;
    case 'X':
    case 'Y':
        s->xsize_flag = s->ysize_flag = 0;
        if (!parse_long(arg, 1, GIF_MAX_SIDE, &v))
            return -1;
        if (letter == 'X') {
            s->xsub = static_cast<int32_t>(v);
            s->xsub_flag = 1;
        } else {
            s->ysub = static_cast<int32_t>(v);
            s->ysub_flag = 1;
        }
        return 0;
    case 'x':
    case 'y':
        s->xsub_flag = s->ysub_flag = 0;
        if (!parse_long(arg, 1, GIF_MAX_SIDE, &v))
            return -1;
        if (letter == 'x') {
            s->xsize = static_cast<int32_t>(v);
            s->xsize_flag = 1;
        } else {
            s->ysize = static_cast<int32_t>(v);
            s->ysize_flag = 1;
        }
        return 0;
    case '#':
        if (!parse_long(arg, INT32_MIN, INT32_MAX, &v))
            return -1;
        s->framenumber = static_cast<int32_t>(v);
        return 0;
    case 'i':
        frame_replace(&g.DCMindir, nullptr);
        frame_replace(&g.PICoutdir, nullptr);
        frame_replace(&g.DCMin, arg);
        return 0;
    case 'o':
        frame_replace(&g.DCMindir, nullptr);
        frame_replace(&g.PICoutdir, nullptr);
        frame_replace(&g.PICout, arg);
        return 0;
    case 'I':
        frame_replace(&g.DCMin, nullptr);
        frame_replace(&g.PICout, nullptr);
        frame_replace(&g.DCMindir, arg);
        return 0;
    case 'O':
        frame_replace(&g.DCMin, nullptr);
        frame_replace(&g.PICout, nullptr);
        frame_replace(&g.PICoutdir, arg);
        return 0;
    case 'z': {
        std::string deny = std::string(".") + arg;
        frame_replace(&g.dcmfiledenyext, deny.c_str());
        return 0;
    }
    default:
        return -1;
    }
}

void parse_switches(int argc, char **argv)
{
    init_PictureSettings(&g.pic);
    g.inmt = TS_Default;
    g.inot = TS_Default;
    g.inputwithmeta = 1;
    std::string terms = kTermsHead;
    for (int i = 0; i < GF_MaxSupported; i++)
        terms += std::string("  ") + GraphicsFormat[i].name + " \t" + kFormatText[i] + "\n";
    terms += kTerms;
    const std::string short_switches = std::string(kUsageHead) + kUsageDeny + kUsageTail;
    const std::string long_switches = std::string(kUsageHead) + kUsageTail;
    const S_ProgramFrame frame{g.version_string, short_switches.c_str(), long_switches.c_str(), kSwitches,
                               kSwitchRows, terms.c_str(), &g.mask, nullptr};
    frame_parse_switches(&frame, &g.opt1s, argc, argv, own_switch);
    if (g.DCMin == nullptr && g.DCMindir == nullptr)
        frame_short_usage(&frame, argv[0]);
    if (g.DCMin != nullptr && g.PICout == nullptr) {
        std::string name = std::string(g.DCMin) + "." + GraphicsFormat[g.outformat].ext;
        frame_replace(&g.PICout, name.c_str());
    }
}

/* ---- One input ---- */

const char *loader_text(int r)
{
    switch (r / 1000) {
    case 4: return "No \"LibraryInit\" function found in codec library for transfer syntax:";
    case 3: return "Problems while loading library for (user-defined) transfer syntax:";
    case 2: return "Problems while loading library for (built-in) transfer syntax:";
    default: return "Unknown transfer syntax:";
    }
}

/* The decoder of the object's pixel syntax, from the codec maps; the kernel decodes towards the
   native coder. The maps are read once, at the first input. */
void load_codecs(DicomIOObject *Object)
{
    if (!g.mapLoaded) {
        initCodecMap(&g.map);
        g.map.log = App.log;
        loadCodecMap(&g.map);
        g.mapLoaded = true;
    }
    const char *name = getNameForUID(&g.map, Object->PixelTransferSyntax);
    if (name == nullptr)
        fatalf("%s \"%s\"", "Unknown input transfer syntax UID:", zk_shown(Object->PixelTransferSyntax, 100).c_str());
    snprintf(Object->PixelTransferSyntax, sizeof Object->PixelTransferSyntax, "%s", kNativeSyntax);
    const char *names[1] = {name};
    int r = init_DynamicCodecLibraries(&App, &g.map, names, nullptr, 1, getenv("ZARNEL_USER_CODEC_PATH"));
    if (r != 0)
        fatalf("%s \"%s\"", loader_text(r), zk_shown(name, 100).c_str());
}

void read_input(const char *path)
{
    init_IOObject(&g.Object);
    g.Object.MetaHeaderTransferSyntax = g.inmt;
    g.Object.ObjectTransferSyntax = g.inot;
    g.Object.WithMetaHeader = g.inputwithmeta;
    char why[600];
    if (DO_importObjectFromFileWhy(&App, path, &g.Object, why, sizeof why) != 0) {
        if (g.list.f != nullptr)
            commit_list();
        frame_abort_file(App.log, "Error in opening DICOM object.", path, why);
    }
}

/* Writes the picture of the object read last and closes it; *f receives its image attributes. */
void export_input(const char *input, const char *picname, S_ImageFields *f)
{
    load_codecs(&g.Object);
    int16_t r = exportPixelData(&App, &g.Object, input, picname, &g.pic, f, g.outformat);
    if (r == EXPORT_NO_FRAME)
        fatalf("Requested frame (no. %d) does not exist!", g.pic.framenumber);
    if (r == EXPORT_NO_CODECS || r == EXPORT_NO_DECODER)
        log_messagef(App.log, LL_Error, "No codec is registered to decode the pixel data of %s.", zk_shown(input).c_str());
    if (r != 0)
        fatal("Error in storing picture data.");
    DO_closeObject(&g.Object);
}

/* Adds the file that path leads to (links followed), if any, to the files of the run. */
void add_file(const char *path, const char *kind)
{
    if (frame_files_add(g.runFiles, path, kind) != 0)
        out_of_memory();
}

void snap_file()
{
    if (frame_same_file(g.PICout, g.DCMin)) {
        log_messagef(App.log, LL_Error, "The picture %s would replace its input.", zk_shown(g.PICout).c_str());
        fatal("Error in storing picture data.");
    }
    if (frame_output_refused(App.log, g.PICout))
        fatal("Error in storing picture data.");
    read_input(g.DCMin);
    S_ImageFields f;
    export_input(g.DCMin, g.PICout, &f);
}

/* ---- A directory ---- */

/* A temporary file of the writers ("_zarnel_XXXXXX.tmp"). */
bool is_temporary_name(const char *name)
{
    size_t n = strlen(name);
    return strncmp(name, "_zarnel_", 8) == 0 && n >= 12 && strcmp(name + n - 4, ".tmp") == 0;
}

/* A picture of an earlier directory run: eight digits or more, perhaps '-' and the digits that tell
   pictures of one number apart, the extension of a picture format, and the signature of that format. */
bool is_earlier_picture(const char *dir, const char *name)
{
    const char *p = name;
    while (isdigit_c(*p))
        p++;
    if (p - name < 8)
        return false;
    if (*p == '-' && isdigit_c(p[1])) {
        p++;
        while (isdigit_c(*p))
            p++;
    }
    if (*p != '.')
        return false;
    bool known = false;
    for (int i = 0; i < GF_MaxSupported; i++)
        known = known || strcmp(p + 1, GraphicsFormat[i].ext) == 0;
    if (!known)
        return false;
    std::string path = std::string(dir) + "/" + name;
    FILE *fp = fopen(path.c_str(), "rb");
    if (fp == nullptr)
        return false;
    unsigned char head[8] = {};
    size_t n = fread(head, 1, sizeof head, fp);
    fclose(fp);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return (n >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0)) ||
           (n == 8 && memcmp(head, png, 8) == 0);
}

/* The paths of the entries to export, listed before the log is opened and anything is written, so
   that nothing this run writes is read back; the identity of each file among them goes to
   g.runFiles. Left out: subdirectories, temporary files, and what directory runs write ("files.lst"
   and the pictures), so that a directory can be exported again, into itself or elsewhere; and,
   with a warning in g.skipped, every entry that is not a regular file, since opening a FIFO or a
   device could block the run. False when the directory cannot be opened. */
bool list_inputs(char *indir, std::vector<std::string> &inputs)
{
    DIR *probe = opendir(indir);
    if (probe == nullptr)
        return false;
    closedir(probe);
    for (char *entry = dir_open(indir, "*", g.dcmfiledenyext, 0); entry != nullptr; entry = dir_next()) {
        if (is_temporary_name(entry) || strcmp(entry, kListFile) == 0)
            continue;
        char *path = dir_concat(indir, entry);
        if (path == nullptr)
            out_of_memory();
        char why[600];
        E_EntryUse use = frame_entry_use(path, why, sizeof why);
        if (use == FRAME_ENTRY_SKIP)
            g.skipped.push_back(why);
        else if (use == FRAME_ENTRY_READ && !is_earlier_picture(indir, entry)) {
            inputs.push_back(path);
            add_file(path, "input file");
        }
        free(path);
    }
    dir_close();
    return true;
}

/* Gives "files.lst" its name, unless that would replace a file of the run (a picture written
   through a link since the list was opened): the list is then given up. 0, or -1 logged. */
int16_t commit_list()
{
    const char *kind = nullptr;
    if (const char *f = frame_files_replaced(g.runFiles, g.list.target, &kind)) {
        log_messagef(App.log, LL_Error, "The list file %s would replace the %s %s.", zk_shown(g.list.name).c_str(), kind,
                     zk_shown(f).c_str());
        safe_abandon(&g.list);
        return -1;
    }
    if (frame_output_refused(App.log, g.list.target)) {
        safe_abandon(&g.list);
        return -1;
    }
    return safe_commit(App.log, &g.list);
}

/* A name in the list: tab, line feed, carriage return and the backslash itself as "\t", "\n", "\r"
   and "\\", so that every line holds one picture in fields split by tabs. */
void list_name(FILE *fp, const char *name)
{
    for (const char *p = name; *p != '\0'; p++) {
        switch (*p) {
        case '\t': fputs("\\t", fp); break;
        case '\n': fputs("\\n", fp); break;
        case '\r': fputs("\\r", fp); break;
        case '\\': fputs("\\\\", fp); break;
        default: fputc(*p, fp); break;
        }
    }
}

/* "\t" and a window value truncated toward zero, or "\t" alone when the object has none. */
void list_value(FILE *fp, int16_t flag, double value)
{
    if (!flag) {
        fputs("\t", fp);
        return;
    }
    double t = trunc(value);
    fprintf(fp, "\t%.0f", t == 0.0 ? 0.0 : t);
}

/* The picture of input, numbered number, in outdir: "%08llu" and the format's extension. Of several
   inputs with one number, the first picture takes that name and the others "-2", "-3" ... after the
   digits, with a warning naming both inputs. A malloc'd path. */
char *picture_name(char *outdir, const char *input, uint64_t number,
                   std::map<uint64_t, std::pair<unsigned, std::string>> *named)
{
    auto &[count, first] = (*named)[number];
    char name[48];
    if (count++ == 0) {
        first = input;
        snprintf(name, sizeof name, "%08llu.%s", static_cast<unsigned long long>(number),
                 GraphicsFormat[g.outformat].ext);
    } else {
        snprintf(name, sizeof name, "%08llu-%u.%s", static_cast<unsigned long long>(number), count,
                 GraphicsFormat[g.outformat].ext);
    }
    char *picname = dir_concat(outdir, name);
    if (picname == nullptr)
        out_of_memory();
    if (count > 1)
        log_messagef(App.log, LL_Warning, "The pictures of %s and %s have the number %llu: the second is named %s.",
                     zk_shown(first).c_str(), zk_shown(input).c_str(), static_cast<unsigned long long>(number),
                     zk_shown(picname).c_str());
    return picname;
}

void snap_directory(const std::vector<std::string> &inputs)
{
    char *outdir = g.PICoutdir != nullptr ? g.PICoutdir : g.DCMindir;

    char *listname = dir_concat(outdir, kListFile);
    if (listname == nullptr)
        out_of_memory();
    const char *kind = nullptr;
    if (const char *f = frame_files_replaced(g.runFiles, listname, &kind)) {
        log_messagef(App.log, LL_Error, "The list file %s would replace the %s %s.", zk_shown(listname).c_str(), kind,
                     zk_shown(f).c_str());
        fatalf("Cannot create listfile: %s", zk_shown(listname).c_str());
    }
    if (frame_output_refused(App.log, listname))
        fatalf("Cannot create listfile: %s", zk_shown(listname).c_str());
    if (safe_open(App.log, &g.list, listname) != 0)
        fatalf("Cannot create listfile: %s", zk_shown(listname).c_str());

    std::map<uint64_t, std::pair<unsigned, std::string>> named;
    uint64_t counter = 1;
    for (const std::string &path : inputs) {
        const char *input = path.c_str();
        /* The entry was a regular file when the directory was listed; it is looked at again, as
           it may have been replaced since by a FIFO that would block the read. */
        char why[600];
        if (frame_entry_use(input, why, sizeof why) != FRAME_ENTRY_READ) {
            log_message(App.log, why, LL_Warning);
            continue;
        }
        read_input(input);
        uint64_t number = counter;
        if (getImageNumber(g.Object.O, &number) < 0) {
            number = counter;
            log_messagef(App.log, LL_Warning,
                         "Image Number (0020,0013) of %s is not a number of 0 or more; the picture takes the "
                         "running number %llu.",
                         zk_shown(input).c_str(), static_cast<unsigned long long>(number));
        }
        char *picname = picture_name(outdir, input, number, &named);
        if (const char *f = frame_files_replaced(g.runFiles, picname, &kind)) {
            log_messagef(App.log, LL_Error, "The picture %s of %s would replace the %s %s.", zk_shown(picname).c_str(),
                         zk_shown(input).c_str(), kind, zk_shown(f).c_str());
            fatal("Error in storing picture data.");
        }
        if (frame_output_refused(App.log, picname))
            fatal("Error in storing picture data.");
        if (frame_is_log(&App, picname)) {
            log_messagef(App.log, LL_Error, "The picture %s of %s would replace the log file.", zk_shown(picname).c_str(),
                         zk_shown(input).c_str());
            fatal("Error in storing picture data.");
        }
        S_ImageFields f;
        export_input(input, picname, &f);
        add_file(picname, "picture");
        list_name(g.list.f, picname);
        fputc('\t', g.list.f);
        list_name(g.list.f, input);
        fprintf(g.list.f, "\t%hu\t%hu\t%hu\t%llu", f.columns, f.rows, f.bitsstored,
                static_cast<unsigned long long>(number));
        list_value(g.list.f, f.windowcenter_flag, f.windowcenter);
        list_value(g.list.f, f.windowwidth_flag, f.windowwidth);
        fputs("\n", g.list.f);
        free(picname);
        counter++;
    }
    if (commit_list() != 0)
        fatalf("Cannot create listfile: %s", zk_shown(listname).c_str());
    free(listname);
}

void release_switches()
{
    char **texts[] = {&g.DCMin, &g.PICout, &g.DCMindir, &g.PICoutdir, &g.logfile, &g.dcmfiledenyext};
    for (char **t : texts) {
        free(*t);
        *t = nullptr;
    }
}

/* Whether the last component of path has the form of a picture name of this run's format: eight
   digits or more, perhaps '-' and digits, and the format's extension. */
bool named_like_picture(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *p = slash != nullptr ? slash + 1 : path;
    const char *digits = p;
    while (isdigit_c(*p))
        p++;
    if (p - digits < 8)
        return false;
    if (*p == '-' && isdigit_c(p[1]))
        for (p++; isdigit_c(*p);)
            p++;
    return *p == '.' && strcmp(p + 1, GraphicsFormat[g.outformat].ext) == 0;
}

/* Whether the log file may be a picture of the run, so that the pictures must be named before it
   is opened: named like one, or, whatever its name, a symbolic link (which may lead to one) or a
   file with another name besides (a hard link, which may be a picture of an earlier run). */
bool log_may_be_picture(const char *log)
{
    struct stat st;
    if (named_like_picture(log))
        return true;
    if (lstat(log, &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

/* The pictures that the directory run of inputs would write, named as snap_directory names them, up
   to the first input that cannot be read (where the run ends). Asked for only before the log is
   opened, with no log, when the log file may be a picture (log_may_be_picture): the inputs are read
   once more for their Image Numbers. */
std::vector<std::string> pictures_of_run(const std::vector<std::string> &inputs)
{
    std::vector<std::string> pictures;
    std::map<uint64_t, std::pair<unsigned, std::string>> named;
    char *outdir = g.PICoutdir != nullptr ? g.PICoutdir : g.DCMindir;
    uint64_t counter = 1;
    for (const std::string &input : inputs) {
        DicomIOObject object;
        init_IOObject(&object);
        object.MetaHeaderTransferSyntax = g.inmt;
        object.ObjectTransferSyntax = g.inot;
        object.WithMetaHeader = g.inputwithmeta;
        if (DO_importObjectFromFile(&App, input.c_str(), &object) != 0)
            break;
        uint64_t number = counter;
        if (getImageNumber(object.O, &number) < 0)
            number = counter;
        DO_closeObject(&object);
        char *picname = picture_name(outdir, input.c_str(), number, &named);
        pictures.push_back(picname);
        free(picname);
        counter++;
    }
    return pictures;
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "framesnap", "2.3", g.version_string);
    parse_switches(argc, argv);

    /* Every input, and every output named before the pictures, is known before the log is
       opened, which must be none of them; a picture is checked when its name is known. */
    g.runFiles = frame_files_new();
    if (g.runFiles == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
    std::vector<std::string> inputs;
    bool listed = g.DCMindir == nullptr || list_inputs(g.DCMindir, inputs);
    std::vector<S_RunFile> files{{g.DCMin, "the input file"}, {g.PICout, "the output file"}};
    std::vector<std::string> paths = inputs;
    if (g.DCMindir != nullptr)
        paths.push_back(std::string(g.PICoutdir != nullptr ? g.PICoutdir : g.DCMindir) + "/" + kListFile);
    for (size_t i = 0; i < paths.size(); i++)
        files.push_back({paths[i].c_str(), i + 1 < paths.size() ? "an input file" : "the list file"});
    std::vector<std::string> pictures;
    if (g.DCMindir != nullptr && g.logfile != nullptr && log_may_be_picture(g.logfile))
        pictures = pictures_of_run(inputs);
    for (const std::string &picture : pictures)
        files.push_back({picture.c_str(), "a picture of the run"});
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 1};
    frame_start_log(&App, g.logfile, &reads, files.data(), files.size(), g.version_string, g.mask, argc, argv);
    for (const std::string &why : g.skipped)
        log_message(App.log, why.c_str(), LL_Warning);
    native_LibraryInit(&App, nullptr);
    png_LibraryInit(&App, nullptr);
    if (InitTagDef(&App, 0) != 0)
        fatal("Error in parsing DICOM Tag definition files.");

    if (!listed)
        fatalf("%s \"%s\"", "Cannot open input directory:", zk_shown(g.DCMindir, 100).c_str());
    if (g.DCMindir != nullptr)
        snap_directory(inputs);
    else
        snap_file();

    if (g.mapLoaded)
        freeCodecMap(&g.map);
    release_switches();
    frame_files_done(&g.runFiles);
    DoneTagDef(&App);
    log_end(&App.log, &App);
    done_AppData(&App);
    return 0;
}
