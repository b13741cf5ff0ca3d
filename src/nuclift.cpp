/* nuclift: converts an Interfile 3.3 study (a header and its raw image data file) into one DICOM
   file, a Nuclear Medicine image object or, for the type of data "Other", a Secondary Capture
   image object. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "i2dcomp.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- The switch table: the getopt string and the usage lines come from it. ---- */

struct SwitchRow {
    char letter;          /* switch letter; 0 for the "@" line, which is not a switch */
    bool takesArgument;
    const char *word;     /* as shown in the long usage; null: no line */
    const char *help;
    const char *more;     /* a second line of help, or null */
};

/* Rows in the order of the getopt string "?hVpm:d:E:i:o:v:l:"; the usage lines follow it. */
constexpr SwitchRow kSwitches[] = {
    {'?', false, nullptr, nullptr, nullptr},
    {'h', false, nullptr, nullptr, nullptr},
    {'V', false, "-V", "print version information and exit", nullptr},
    {'p', false, "-p", "forces not to copy the pixel data (default is copy)", nullptr},
    {'m', true, "-mo", "transfer syntax for metaheader on output", "-mon means no metaheader on output"},
    {'d', true, "-do", "transfer syntax for DICOM object on output", nullptr},
    {'E', true, "-E", "arguments for encapsulation of pixel data", nullptr},
    {'i', true, "-i", "name of input file (Interfile format)", nullptr},
    {'o', true, "-o", "name of output file (DICOM format)", nullptr},
    {'v', true, "-v", "verbose level", nullptr},
    {'l', true, "-l", "name of log file", nullptr},
    {0, false, "@", "name of file containing command line arguments", nullptr},
};

constexpr const char *kUsageLine =
    "[-?|h] [-V] [-p] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file> -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]";

constexpr const char *kTerms =
    "Terms:\n"
    "<file>\tis a file name (with or without path)\n"
    "<TS>\tis one of the characters below to specify transfer syntax to use\n"
    "  i \tImplicit VR Little Endian\n"
    "  e \tExplicit VR Little Endian\n"
    "  b \tExplicit VR Big Endian\n"
    "  c \tEncapsulated Pixel Data\n"
    "<enc>\tspecifies the type and parameters of encapsulation\n"
    "This argument is used only when -doc is specified.\n"
    "Default values are -moe -doi (implicit little endian object with\n"
    "explicit little endian metaheader)\n";

/* ---- Process-wide state ---- */

struct NucLift {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    INTERFILE *I = nullptr;
    getopt1s opt1s;
    char *interf = nullptr, *DCMout = nullptr, *logfile = nullptr;
    int16_t mask = 0;
    E_TransferSyntax outmt = TS_Default, outot = TS_Default;
    int16_t outputwithmeta = 1, copypixeldata = 1;
};

S_AppData App;
S_IAppData IApp;
NucLift g;

[[noreturn]] void print_short_usage(const char *prog)
{
    fprintf(stderr, "%s\nUsage:\n  %s %s\n", g.version_string, prog, kUsageLine);
    fflush(stderr);
    log_abort(nullptr, "");
}

[[noreturn]] void print_long_usage(const char *prog)
{
    printf("%s\nUsage:\n  %s %s\n", g.version_string, prog, kUsageLine);
    progframe::finish_long_usage(kSwitches, kTerms, progframe::kVerboseDefault);
}

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

/* The switches. Help and version end the process at once; malformed arguments are counted, and
   after the request for the encapsulated form (which ends the process with its own message) they,
   a missing -i or -o, and words after the switches end it with the short usage. All of this
   happens before the log is started. */
int16_t parsecommandline(int argc, char **argv)
{
    const char *prog = argv[0];
    const std::string opts = progframe::getopt_string(kSwitches);
    g.outmt = g.outot = TS_Default;
    g.outputwithmeta = g.copypixeldata = 1;
    initgetopt1(&g.opt1s);
    int errors = 0;
    int c;
    while ((c = getopt1(&g.opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = g.opt1s.optarg1;
        switch (c) {
        case 'V':
            progframe::print_version(g.version_string);
        case 'p':
            g.copypixeldata = 0;
            break;
        case 'm': {
            int ts = progframe::syntax_letter(arg, false, false);
            if (ts < 0)
                errors++;
            else if (ts == progframe::kNoMetaHeader)
                g.outputwithmeta = 0;
            else
                g.outmt = static_cast<E_TransferSyntax>(ts);
            break;
        }
        case 'd': {
            int ts = progframe::syntax_letter(arg, true, false);
            if (ts < 0)
                errors++;
            else
                g.outot = static_cast<E_TransferSyntax>(ts);
            break;
        }
        case 'E':
            break;
        case 'i':
            progframe::replace(&g.interf, arg);
            break;
        case 'o':
            progframe::replace(&g.DCMout, arg);
            break;
        case 'l':
            progframe::replace(&g.logfile, arg);
            break;
        case 'v':
            if (!progframe::verbosity(arg, &g.mask))
                errors++;
            break;
        default:   /* '?', 'h': unknown letter, missing argument or a request for help */
            print_long_usage(prog);
        }
    }
    if (g.outot == TS_Encapsulated) {
        fputs("No encapsulated format support was enabled at compile time.\n", stderr);
        fflush(stderr);
        log_abort(nullptr, "");
    }
    if (g.interf == nullptr || g.DCMout == nullptr)
        errors++;
    if (g.opt1s.optind1 < argc)
        errors++;
    if (errors != 0)
        print_short_usage(prog);
    return 0;
}

void init_CodecLibraries()
{
    native_LibraryInit(&App, nullptr);
    interfile_LibraryInit(&App, nullptr);
    png_LibraryInit(&App, nullptr);
}

/* Whether path names the file that a (dev, inode) stat result describes. */
bool same_file(const char *path, const struct stat &other)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

/* The data file that the Pixel Data descriptor of O reads, or null. */
const char *data_file(DicomObject *O)
{
    for (const DicomObjectElement *e = O->root->first; e != nullptr; e = e->next)
        if (e->elem.Tag1 == 0x7FE0 && e->elem.Tag2 == 0x0010 && e->elem.PValueField != nullptr &&
            e->elem.ValueLength >= sizeof(S_PixelData))
            return reinterpret_cast<const S_PixelData *>(e->elem.PValueField)->datafilename;
    return nullptr;
}

/* The output replaces its file only when the file is not part of the study being converted:
   writing over the header or the data file would leave a DICOM file where the study was. */
void check_output_is_not_input(DicomObject *O)
{
    struct stat out;
    if (stat(g.DCMout, &out) != 0)
        return;
    if (same_file(g.interf, out) || same_file(data_file(O), out)) {
        std::string msg = std::string("The output file \"") + g.DCMout + "\" is a file of the Interfile study.";
        fatal(msg.c_str());
    }
}

/* The conversion of one study; every failure ends the process with its message. */
int16_t start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    if (InitINTERFILEdef(&IApp) != 0)
        fatal("Error while parsing INTERFILE definition file.");
    if (readinterfileheader(&IApp, &g.I, g.interf) != 0)
        fatal("Error while reading INTERFILE.");
    if (checkinterfileheader(g.I) != 0)
        fatal("Error while checking INTERFILE.");

    DicomIOObject *Object = &g.Object;
    init_IOObject(Object);
    Object->MetaHeaderTransferSyntax = g.outmt;
    Object->ObjectTransferSyntax = g.outot;
    Object->WithMetaHeader = g.outputwithmeta;
    Object->CopyPixelData = g.copypixeldata;
    if (DO_openObject(Object) != 0)
        fatal("Error while creating DICOM object.");
    if (NUCLIFT_compile(&App, Object->O, g.I) != 0)
        fatal("Error while translating INTERFILE to DICOM.");
    check_output_is_not_input(Object->O);

    /* The codecs are registered only now, after the conversion and before writing. */
    init_CodecLibraries();
    if (DO_copyObjectToFile(&App, Object, g.DCMout) != 0)
        fatal("Error while storing DICOM object.");

    DO_closeObject(Object);
    doneinterfile(&g.I);
    DoneTagDef(&App);
    DoneINTERFILEdef(&IApp);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "nuclift", "2.3", g.version_string);
    init_IAppData(&IApp, "nuclift", "2.3", nullptr);
    if (parsecommandline(argc, argv) != 0)
        fatal("Error while parsing command line parameters.");
    App.log = log_start(&App, g.logfile, g.version_string, g.mask, 0, argc, argv);
    IApp.log = App.log;

    if (start_commandline() != 0)
        fatal("Error while in commandline mode.");

    free(g.interf);
    free(g.DCMout);
    free(g.logfile);
    g.interf = g.DCMout = g.logfile = nullptr;
    IApp.log = nullptr;
    done_IAppData(&IApp);
    done_AppData(&App);
    return 0;
}
