/* framesnap: saves one frame of a DICOM object, or of every file of a directory, as an 8-bit grey picture. */
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "zarnel.h"
#include "greypic.h"
#include "progframe.h"

namespace {

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

using progframe::SwitchRow;

/* Rows in the order of the long usage; the getopt string they give holds the letters of
   "?hVf:m:M:w:sX:Y:x:y:#:i:o:I:O:v:l:z:". */
constexpr SwitchRow kSwitches[] = {
    {'?', false, nullptr, nullptr},
    {'h', false, nullptr, nullptr},
    {'V', false, "-V", "print version information and exit"},
    {'f', true, "-f", "format of the output file"},
    {'m', true, "-m", "min:max value to be stored"},
    {'M', true, "-M", "most significant bit to be stored"},
    {'w', true, "-w", "window center:width"},
    {'s', false, "-s", "slow interpolation (otherwise subsampling)"},
    {'X', true, "-X", "subsampling interval in x direction"},
    {'Y', true, "-Y", "subsampling interval in y direction"},
    {'x', true, "-x", "pixmap size in x direction"},
    {'y', true, "-y", "pixmap size in y direction"},
    {'z', true, "-z", "filename extension not allowed for input files"},
    {'#', true, "-#", "frame number"},
    {'i', true, "-i", "name of input file (DICOM format)"},
    {'o', true, "-o", "name of output file (graphics format)"},
    {'I', true, "-I", "name of input directory (for DICOM format files)"},
    {'O', true, "-O", "name of output directory (for graphics format files)"},
    {'v', true, "-v", "verbose level"},
    {'l', true, "-l", "name of log file"},
    {0, false, "@", "name of file containing command line arguments"},
};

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
constexpr const char *kTermsTail =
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
    "  b \tExplicit VR Big Endian\n";

constexpr const char *kListFile = "files.lst";
constexpr const char *kNativeSyntax = "1.2.840.10008.1.2";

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
};

S_AppData _App;
FrameSnap g;

[[noreturn]] void short_usage(const char *prog)
{
    fprintf(stderr, "%s\nUsage:\n  %s %s%s%s\n", g.version_string, prog, kUsageHead, kUsageDeny, kUsageTail);
    fflush(stderr);
    log_abort(nullptr, "");
}

[[noreturn]] void long_usage(const char *prog)
{
    printf("%s\nUsage:\n  %s %s%s\n", g.version_string, prog, kUsageHead, kUsageTail);
    std::string terms = kTermsHead;
    for (int i = 0; i < GF_MaxSupported; i++)
        terms += std::string("  ") + GraphicsFormat[i].name + " \t" + kFormatText[i] + "\n";
    terms += kTermsTail;
    progframe::finish_long_usage(kSwitches, terms.c_str(), progframe::kVerboseDefault);
}

/* Ends the run. The list lines of the pictures written so far are kept. */
[[noreturn]] void fatal(const char *msg)
{
    if (g.list.f != nullptr)
        safe_commit(_App.log, &g.list);
    log_abort(_App.log, msg);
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

void parse_switches(int argc, char **argv)
{
    const char *prog = argv[0];
    const std::string opts = progframe::getopt_string(kSwitches);
    S_PictureSettings *s = &g.pic;
    init_PictureSettings(s);
    g.inmt = TS_Default;
    g.inot = TS_Default;
    g.inputwithmeta = 1;
    initgetopt1(&g.opt1s);
    int c;
    long v = 0;
    while ((c = getopt1(&g.opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = g.opt1s.optarg1;
        switch (c) {
        case 'V':
            progframe::print_version(g.version_string);
        case 'f': {
            int row = 0;
            while (row < GF_MaxSupported && strcmp(GraphicsFormat[row].name, arg) != 0)
                row++;
            if (row == GF_MaxSupported)
                short_usage(prog);
            g.outformat = static_cast<E_GraphicsFormat>(row);
            break;
        }
        case 'm':
            s->MSB_flag = s->wcenter_flag = s->wwidth_flag = 0;
            if (!parse_minmax(arg, s))
                short_usage(prog);
            s->minmax_flag = 1;
            break;
        case 'M':
            s->minmax_flag = s->minimum_flag = s->maximum_flag = s->wcenter_flag = s->wwidth_flag = 0;
            if (!parse_long(arg, INT16_MIN, INT16_MAX, &v))
                short_usage(prog);
            s->MSB = static_cast<int16_t>(v);
            s->MSB_flag = s->MSB >= 0 ? 1 : 0;
            break;
        case 'w':
            s->MSB_flag = s->minmax_flag = s->minimum_flag = s->maximum_flag = 0;
            if (!parse_window(arg, s))
                short_usage(prog);
            s->wcenter_flag = s->wwidth_flag = 1;
            break;
        case 's':
            s->subsampling = 0;
            break;
        case 'X':
        case 'Y':
            s->xsize_flag = s->ysize_flag = 0;
            if (!parse_long(arg, 1, GIF_MAX_SIDE, &v))
                short_usage(prog);
            if (c == 'X') {
                s->xsub = static_cast<int32_t>(v);
                s->xsub_flag = 1;
            } else {
                s->ysub = static_cast<int32_t>(v);
                s->ysub_flag = 1;
            }
            break;
        case 'x':
        case 'y':
            s->xsub_flag = s->ysub_flag = 0;
            if (!parse_long(arg, 1, GIF_MAX_SIDE, &v))
                short_usage(prog);
            if (c == 'x') {
                s->xsize = static_cast<int32_t>(v);
                s->xsize_flag = 1;
            } else {
                s->ysize = static_cast<int32_t>(v);
                s->ysize_flag = 1;
            }
            break;
        case '#':
            if (!parse_long(arg, INT32_MIN, INT32_MAX, &v))
                short_usage(prog);
            s->framenumber = static_cast<int32_t>(v);
            break;
        case 'i':
            progframe::replace(&g.DCMindir, nullptr);
            progframe::replace(&g.PICoutdir, nullptr);
            progframe::replace(&g.DCMin, arg);
            break;
        case 'o':
            progframe::replace(&g.DCMindir, nullptr);
            progframe::replace(&g.PICoutdir, nullptr);
            progframe::replace(&g.PICout, arg);
            break;
        case 'I':
            progframe::replace(&g.DCMin, nullptr);
            progframe::replace(&g.PICout, nullptr);
            progframe::replace(&g.DCMindir, arg);
            break;
        case 'O':
            progframe::replace(&g.DCMin, nullptr);
            progframe::replace(&g.PICout, nullptr);
            progframe::replace(&g.PICoutdir, arg);
            break;
        case 'v':
            if (!progframe::verbosity(arg, &g.mask))
                short_usage(prog);
            break;
        case 'l':
            progframe::replace(&g.logfile, arg);
            break;
        case 'z': {
            std::string deny = std::string(".") + arg;
            progframe::replace(&g.dcmfiledenyext, deny.c_str());
            break;
        }
        default:   /* '?', 'h': unknown letter, missing argument or a request for help */
            long_usage(prog);
        }
    }
    if (g.opt1s.optind1 < argc)
        short_usage(prog);
    if (g.DCMin == nullptr && g.DCMindir == nullptr)
        short_usage(prog);
    if (g.DCMin != nullptr && g.PICout == nullptr) {
        std::string name = std::string(g.DCMin) + "." + GraphicsFormat[g.outformat].ext;
        progframe::replace(&g.PICout, name.c_str());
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
        loadCodecMap(&g.map);
        g.mapLoaded = true;
    }
    const char *name = getNameForUID(&g.map, Object->PixelTransferSyntax);
    if (name == nullptr)
        fatalf("%s \"%.100s\"", "Unknown input transfer syntax UID:", Object->PixelTransferSyntax);
    snprintf(Object->PixelTransferSyntax, sizeof Object->PixelTransferSyntax, "%s", kNativeSyntax);
    const char *names[1] = {name};
    int r = init_DynamicCodecLibraries(&_App, &g.map, names, nullptr, 1, getenv("ZARNEL_USER_CODEC_PATH"));
    if (r != 0)
        fatalf("%s \"%.100s\"", loader_text(r), name);
}

void read_input(const char *path)
{
    init_IOObject(&g.Object);
    g.Object.MetaHeaderTransferSyntax = g.inmt;
    g.Object.ObjectTransferSyntax = g.inot;
    g.Object.WithMetaHeader = g.inputwithmeta;
    if (DO_importObjectFromFile(&_App, path, &g.Object) != 0)
        fatal("Error in opening DICOM object.");
}

/* Writes the picture of the object read last and closes it; *f receives its image attributes. */
void export_input(const char *input, const char *picname, S_ImageFields *f)
{
    load_codecs(&g.Object);
    int16_t r = exportPixelData(&_App, &g.Object, input, picname, &g.pic, f, g.outformat);
    if (r == EXPORT_NO_FRAME)
        fatalf("Requested frame (no. %d) does not exist!", g.pic.framenumber);
    if (r == EXPORT_NO_CODECS || r == EXPORT_NO_DECODER)
        log_messagef(_App.log, 1, "No codec is registered to decode the pixel data of %s.", input);
    if (r != 0)
        fatal("Error in storing picture data.");
    DO_closeObject(&g.Object);
}

bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void snap_file()
{
    if (same_file(g.DCMin, g.PICout)) {
        log_messagef(_App.log, 1, "The picture %s would replace its input.", g.PICout);
        fatal("Error in storing picture data.");
    }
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

/* A picture of an earlier directory run: eight digits or more, the extension of a picture format,
   and the signature of that format. */
bool is_earlier_picture(const char *dir, const char *name)
{
    const char *p = name;
    while (isdigit_c(*p))
        p++;
    if (p - name < 8 || *p != '.')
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

/* The entries to export, listed before anything is written, so that nothing this run writes is
   read back. Left out: subdirectories, temporary files, and what directory runs write ("files.lst"
   and the pictures), so that a directory can be exported again, into itself or elsewhere. */
std::vector<std::string> list_inputs(char *indir)
{
    DIR *probe = opendir(indir);
    if (probe == nullptr)
        fatalf("%s \"%.100s\"", "Cannot open input directory:", indir);
    closedir(probe);
    std::vector<std::string> entries;
    for (char *entry = dir_open(indir, "*", g.dcmfiledenyext, 0); entry != nullptr; entry = dir_next()) {
        if (is_temporary_name(entry) || strcmp(entry, kListFile) == 0 || is_earlier_picture(indir, entry))
            continue;
        char *path = dir_concat(indir, entry);
        if (path == nullptr)
            out_of_memory();
        struct stat st;
        bool isDirectory = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
        free(path);
        if (!isDirectory)
            entries.push_back(entry);
    }
    dir_close();
    return entries;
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

void snap_directory()
{
    char *outdir = g.PICoutdir != nullptr ? g.PICoutdir : g.DCMindir;
    std::vector<std::string> inputs = list_inputs(g.DCMindir);
    const bool sameDir = same_file(g.DCMindir, outdir);
    std::set<std::string> inputNames(inputs.begin(), inputs.end());

    char *listname = dir_concat(outdir, kListFile);
    if (listname == nullptr)
        out_of_memory();
    if (safe_open(_App.log, &g.list, listname) != 0)
        fatalf("Cannot create listfile: %s", listname);

    std::set<std::string> written;
    uint64_t counter = 1;
    for (const std::string &entry : inputs) {
        char *input = dir_concat(g.DCMindir, entry.c_str());
        if (input == nullptr)
            out_of_memory();
        read_input(input);
        uint64_t number = counter;
        if (getImageNumber(g.Object.O, &number) < 0) {
            number = counter;
            log_messagef(_App.log, 2,
                         "Image Number (0020,0013) of %s is not a number of 0 or more; the picture takes the "
                         "running number %llu.",
                         input, static_cast<unsigned long long>(number));
        }
        char digits[32];
        snprintf(digits, sizeof digits, "%08llu.%s", static_cast<unsigned long long>(number),
                 GraphicsFormat[g.outformat].ext);
        char *picname = dir_concat(outdir, digits);
        if (picname == nullptr)
            out_of_memory();
        if (sameDir && inputNames.count(digits) != 0) {
            log_messagef(_App.log, 1, "The picture %s of %s would replace an input file.", picname, input);
            fatal("Error in storing picture data.");
        }
        if (!written.insert(picname).second)
            log_messagef(_App.log, 2, "The picture %s of %s replaces the one written before for another file.",
                         picname, input);
        S_ImageFields f;
        export_input(input, picname, &f);
        fprintf(g.list.f, "%s\t%s\t%hu\t%hu\t%hu\t%llu", picname, input, f.columns, f.rows, f.bitsstored,
                static_cast<unsigned long long>(number));
        list_value(g.list.f, f.windowcenter_flag, f.windowcenter);
        list_value(g.list.f, f.windowwidth_flag, f.windowwidth);
        fputs("\n", g.list.f);
        free(picname);
        free(input);
        counter++;
    }
    if (safe_commit(_App.log, &g.list) != 0)
        fatalf("Cannot create listfile: %s", listname);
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

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&_App, "framesnap", "2.3", g.version_string);
    parse_switches(argc, argv);
    _App.log = log_start(&_App, g.logfile, g.version_string, g.mask, 0, argc, argv);
    native_LibraryInit(&_App, nullptr);
    png_LibraryInit(&_App, nullptr);
    if (InitTagDef(&_App, 0) != 0)
        fatal("Error in parsing DICOM Tag definition files.");

    if (g.DCMindir != nullptr)
        snap_directory();
    else
        snap_file();

    if (g.mapLoaded)
        freeCodecMap(&g.map);
    release_switches();
    DoneTagDef(&_App);
    log_end(&_App.log, &_App);
    done_AppData(&_App);
    return 0;
}
