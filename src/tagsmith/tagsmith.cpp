/* tagsmith: edits a DICOM object, or a new empty one, by an edit profile and writes the result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "profile.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

using progframe::SwitchRow;

/* Rows in the order of the getopt string "?hVp:i:o:v:l:"; the usage lines follow the same order. */
constexpr SwitchRow kSwitches[] = {
    {'?', false, nullptr, nullptr},
    {'h', false, nullptr, nullptr},
    {'V', false, "-V", "print version information and exit"},
    {'p', true, "-p", "name of profile (ASCII text)"},
    {'i', true, "-i", "name of input file (DICOM format)"},
    {'o', true, "-o", "name of output file (DICOM format)"},
    {'v', true, "-v", "verbose level"},
    {'l', true, "-l", "name of log file"},
    {0, false, "@", "name of file containing command line arguments"},
};

constexpr const char *kUsageLine = "[-?|h] [-V] -p<file> [-i<file>] -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]";

/* ---- Process-wide state ---- */

struct TagSmith {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    int16_t mask = 0;
    char *profile = nullptr, *DCMin = nullptr, *DCMout = nullptr, *logfile = nullptr;
};

S_AppData App;
TagSmith g;

[[noreturn]] void print_short_usage(const char *prog)
{
    fprintf(stderr, "%s\nUsage:\n  %s %s\n", g.version_string, prog, kUsageLine);
    fflush(stderr);
    log_abort(nullptr, "");
}

[[noreturn]] void print_long_usage(const char *prog)
{
    printf("%s\nUsage:\n  %s %s\n", g.version_string, prog, kUsageLine);
    progframe::finish_long_usage(kSwitches, progframe::kFileTerms, progframe::kVerboseDefault);
}

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

/* The switches; usage errors, help and version end the process before the log is started. */
int16_t parsecommandline(int argc, char **argv)
{
    const char *prog = argv[0];
    const std::string opts = progframe::getopt_string(kSwitches);
    initgetopt1(&g.opt1s);
    int c;
    while ((c = getopt1(&g.opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = g.opt1s.optarg1;
        switch (c) {
        case 'V':
            progframe::print_version(g.version_string);
        case 'p':
            progframe::replace(&g.profile, arg);
            break;
        case 'i':
            progframe::replace(&g.DCMin, arg);
            break;
        case 'o':
            progframe::replace(&g.DCMout, arg);
            break;
        case 'l':
            progframe::replace(&g.logfile, arg);
            break;
        case 'v':
            if (!progframe::verbosity(arg, &g.mask))
                print_short_usage(prog);
            break;
        default:   /* '?', 'h': unknown letter, missing argument or a request for help */
            print_long_usage(prog);
        }
    }
    if (g.opt1s.optind1 < argc || g.profile == nullptr || g.DCMout == nullptr)
        print_short_usage(prog);
    return 0;
}

void init_CodecLibraries()
{
    native_LibraryInit(&App, nullptr);
    interfile_LibraryInit(&App, nullptr);
    png_LibraryInit(&App, nullptr);
}

int start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    DicomIOObject *Object = &g.Object;
    init_IOObject(Object);
    if (g.DCMin != nullptr) {
        if (DO_importObjectFromFile(&App, g.DCMin, Object) != 0)
            fatal("Error while opening DICOM object.");
    } else if (DO_openObject(Object) != 0) {
        fatal("Error while creating DICOM object.");
    }
    init_CodecLibraries();

    S_ProfileRun run;
    memset(&run, 0, sizeof run);
    run.App = &App;
    run.O = Object->O;
    run.includedepth = -1;
    if (run_profile(&run, g.profile) == PROFILE_NOT_OPENED) {
        /* Nothing is written for a profile that is not there: the output would be the input
           unchanged under another name, or an empty object, and the run would look successful. */
        char *path = find_profile(g.profile);
        std::string msg = std::string("Cannot open profile: ") + (path != nullptr ? path : g.profile);
        free(path);
        fatal(msg.c_str());
    }

    /* Written in the syntaxes the reader found (or the defaults for a new object), with a new
       file meta header. */
    Object->MetaHeaderElementGeneration = EG_Always;
    if (DO_copyObjectToFile(&App, Object, g.DCMout) != 0)
        fatal("Error while storing DICOM object.");
    DO_closeObject(Object);
    DoneTagDef(&App);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "tagsmith", "2.3", g.version_string);
    parsecommandline(argc, argv);
    App.log = log_start(&App, g.logfile, g.version_string, g.mask, 0, argc, argv);
    start_commandline();
    char **texts[] = {&g.profile, &g.DCMin, &g.DCMout, &g.logfile};
    for (char **t : texts) {
        free(*t);
        *t = nullptr;
    }
    done_AppData(&App);
    return 0;
}
