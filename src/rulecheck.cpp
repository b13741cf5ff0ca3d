/* rulecheck: verifies a DICOM object against the attribute dictionary and the modules of its SOP class. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

struct SwitchRow {
    char letter;            /* switch letter; 0 for the "@" line, which is not a switch */
    bool takesArgument;
    const char *synopsis;   /* its part of the usage line, or null */
    const char *word;       /* as shown in the long usage, or null: no line */
    const char *help;
};

/* Rows in the order of the getopt string "?hVi:qtv:l:", which is also the order of the texts. */
constexpr SwitchRow kSwitches[] = {
    {'?', false, "[-?|h]", nullptr, nullptr},
    {'h', false, nullptr, nullptr, nullptr},
    {'V', false, "[-V]", "-V", "print version information and exit"},
    {'i', true, "-i<file>", "-i", "name of input file (DICOM format)"},
    {'q', false, "[-q]", "-q", "quick verify (tag checking only)"},
    {'t', false, "[-t]", "-t", "suppress Part 10 errors"},
    {'v', true, "[-v[<E>[<F>]]]", "-v", "verbose level"},
    {'l', true, "[-l<file>]", "-l", "name of log file"},
    {0, false, "[@<file>]", "@", "name of file containing command line arguments"},
};

/* ---- Process-wide state ---- */

S_AppData App;
DicomIOObject Object;
char version_string[CODECID_CHARS + 1];
int16_t mask = 0;
char *DCMin = nullptr;
char *logfile = nullptr;
E_TransferSyntax inmt = TS_Default, inot = TS_Default;
int16_t inputwithmeta = 1;
int16_t quickverify = 0;
int16_t part10errors = 1;
getopt1s opt1s;

void print_usage_line(FILE *out, const char *prog)
{
    fprintf(out, "%s\nUsage:\n  %s", version_string, prog);
    for (const SwitchRow &r : kSwitches)
        if (r.synopsis != nullptr)
            fprintf(out, " %s", r.synopsis);
    fputc('\n', out);
}

[[noreturn]] void print_short_usage(const char *prog)
{
    print_usage_line(stderr, prog);
    fflush(stderr);
    log_abort(nullptr, "");
}

[[noreturn]] void print_long_usage(const char *prog)
{
    print_usage_line(stdout, prog);
    progframe::finish_long_usage(kSwitches, progframe::kFileTerms, progframe::kVerboseDefault);
}

int16_t parsecommandline(int argc, char **argv)
{
    const char *prog = argv[0];
    const std::string opts = progframe::getopt_string(kSwitches);
    initgetopt1(&opt1s);
    int c;
    while ((c = getopt1(&opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = opt1s.optarg1;
        switch (c) {
        case 'V':
            progframe::print_version(version_string);
        case 'i':
            progframe::replace(&DCMin, arg);
            break;
        case 'q':
            quickverify = 1;
            break;
        case 't':
            part10errors = 0;
            break;
        case 'v':
            if (!progframe::verbosity(arg, &mask))
                print_short_usage(prog);
            break;
        case 'l':
            progframe::replace(&logfile, arg);
            break;
        default:   /* '?', 'h': unknown letter, missing argument or a request for help */
            print_long_usage(prog);
        }
    }
    if (opt1s.optind1 < argc || DCMin == nullptr)
        print_short_usage(prog);
    return 0;
}

const char *syntax_name(E_TransferSyntax ts, bool dataset)
{
    switch (ts) {
    case TS_ImplicitVRLittleEndian: return "ImplicitVRLittleEndian";
    case TS_ExplicitVRLittleEndian: return "ExplicitVRLittleEndian";
    case TS_ExplicitVRBigEndian: return "ExplicitVRBigEndian";
    case TS_Encapsulated: return dataset ? "Encapsulated" : "Unknown/Not present";
    default: return "Unknown/Not present";
    }
}

void log_syntax(const char *what, E_TransferSyntax ts, bool dataset)
{
    log_messagef(App.log, -1, "%s (%s)", what, syntax_name(ts, dataset));
}

int start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        log_abort(App.log, "Error while parsing DICOM Tag definition files.");
    init_IOObject(&Object);
    Object.MetaHeaderTransferSyntax = inmt;
    Object.ObjectTransferSyntax = inot;
    Object.WithMetaHeader = inputwithmeta;
    if (DO_importObjectFromFile(&App, DCMin, &Object) != 0)
        log_abort(App.log, "Error while opening DICOM object.");

    E_TransferSyntax meta = Object.DetectedMetaHeaderTransferSyntax;
    log_syntax("DICOM File Meta Information Header", meta, false);
    if (part10errors == 1) {
        if (meta < TS_ImplicitVRLittleEndian || meta > TS_ExplicitVRBigEndian)
            log_message(App.log, "File Meta Information Header is not present.", 1);
        else if (meta != TS_ExplicitVRLittleEndian)   /* PS3.10 7.1 */
            log_message(App.log, "File Meta Information Header TransferSyntax is not ExplicitVRLittleEndian.", 1);
    }
    log_syntax("DICOM Data Set", Object.DetectedObjectTransferSyntax, true);

    if (quickverify == 0 && InitUABCDef(&App, Object.O, 0) != 0) {
        log_message(App.log, "Error while parsing DICOM definition files.", 2);
        log_message(App.log, "Cannot check by modules. Doing quick verify (tag checking only).", 2);
        quickverify = 1;
    }
    int16_t found = quickverify != 0 ? VerifyObjectByTag(&App, Object.O) : VerifyObjectByModule(&App, Object.O);
    if (found != 0)
        log_message(App.log, "Error while checking DICOM object.", 1);

    DoneABCDef(Object.O);
    DO_closeObject(&Object);
    DoneTagDef(&App);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "rulecheck", "2.3", version_string);
    parsecommandline(argc, argv);
    App.log = log_start(&App, logfile, version_string, mask, 0, argc, argv);
    start_commandline();
    progframe::replace(&DCMin, nullptr);
    progframe::replace(&logfile, nullptr);
    done_AppData(&App);
    return 0;
}
