/* rulecheck: verifies a DICOM object against the attribute dictionary and the modules of its SOP class. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- Process-wide state ---- */

struct RuleCheck {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    int16_t mask = 0;
    // Filled from -i through its table row; parsecommandline ends with the short usage while this
    // is still null.
    char *DCMin = nullptr;
    char *logfile = nullptr;
    // No switch of this program changes these two or inputwithmeta, so the import starts from the
    // same settings in each run.
    E_TransferSyntax inmt = TS_Default, inot = TS_Default;
    int16_t inputwithmeta = 1;
    int16_t quickverify = 0;
    // Cleared by -t; it gates the two meta header messages in start_commandline, not the
    // dictionary or module checks.
    int16_t part10errors = 1;
};

S_AppData App;
// Declared ahead of kSwitches, whose constant rows hold addresses of its fields.
RuleCheck g;

/* ---- The switch table: the getopt string and the long usage come from it. ---- */

/* Rows in the order of the getopt string "?hVi:qtv:l:", which is also the order of the help lines. */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    FRAME_ROW_INPUT(2, &g.DCMin),
    {'q', 0, "-q", "quick verify (tag checking only)", nullptr, 3, nullptr},
    {'t', 0, "-t", "suppress Part 10 errors", nullptr, 4, nullptr},
    FRAME_ROW_VERBOSITY(5),
    FRAME_ROW_LOG(6, &g.logfile),
    FRAME_ROW_ARGUMENT_FILE(7),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

// Written by hand, not derived from kSwitches: a new switch has to be added in both places.
constexpr const char *kUsageSwitches = "[-?|h] [-V] -i<file> [-q] [-t] [-v[<E>[<F>]]] [-l<file>] [@<file>]";

constexpr const char *kTerms =
    FRAME_FILE_TERMS
    FRAME_VERBOSE_LEVELS
    FRAME_VERBOSE_DEFAULT;

// Takes the switches whose rows have no target field, -q and -t. Neither has an argument, so the
// second parameter is unnamed; -1 answers any other letter.
int own_switch(int letter, const char *)
{
    switch (letter) {
    case 'q':
        g.quickverify = 1;
        return 0;
    case 't':
        g.part10errors = 0;
        return 0;
    default:
        return -1;
    }
}

/* The switches; usage errors, help and version end the process before the log is started. */
void parsecommandline(int argc, char **argv)
{
    // The same switch text serves the short and the long usage, as no switch is left out of
    // either.
    const S_ProgramFrame frame{g.version_string, kUsageSwitches, kUsageSwitches, kSwitches,
                               kSwitchRows,      kTerms,         &g.mask,        nullptr};
    frame_parse_switches(&frame, &g.opt1s, argc, argv, own_switch);
    if (g.DCMin == nullptr)
        frame_short_usage(&frame, argv[0]);
}

// Encapsulated describes pixel data, so it is a name for the data set only; for a meta header the
// same value reads "Unknown/Not present".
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
    log_messagef(App.log, LL_PlainAtErrors, "%s (%s)", what, syntax_name(ts, dataset));
}

// A missing tag dictionary ends the run, while missing module definitions only reduce the check to
// tags. The result is 0 whatever the checks find.
int start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        log_abort(App.log, "Error while parsing DICOM Tag definition files.");
    // The input settings go in between initialisation and import, so that they are in place when
    // the file is read.
    init_IOObject(&g.Object);
    g.Object.MetaHeaderTransferSyntax = g.inmt;
    g.Object.ObjectTransferSyntax = g.inot;
    g.Object.WithMetaHeader = g.inputwithmeta;
    frame_import_object(&App, g.DCMin, &g.Object, "Error while opening DICOM object.");

    E_TransferSyntax meta = g.Object.DetectedMetaHeaderTransferSyntax;
    log_syntax("DICOM File Meta Information Header", meta, false);
    if (g.part10errors == 1) {
        // Relies on the three native syntaxes being consecutive in the enum. Explicit big endian,
        // the upper bound, passes this test and then gets the second message, so at most one of
        // the two is logged.
        if (meta < TS_ImplicitVRLittleEndian || meta > TS_ExplicitVRBigEndian)
            log_message(App.log, "File Meta Information Header is not present.", LL_Error);
        else if (meta != TS_ExplicitVRLittleEndian)   /* PS3.10 7.1 */
            log_message(App.log, "File Meta Information Header TransferSyntax is not ExplicitVRLittleEndian.",
                        LL_Error);
    }
    log_syntax("DICOM Data Set", g.Object.DetectedObjectTransferSyntax, true);

    // With -q the module definitions are not even loaded. Otherwise they are looked up for the
    // imported object, hence after the import.
    if (g.quickverify == 0 && InitUABCDef(&App, g.Object.O, 0) != 0) {
        log_message(App.log, "Error while parsing DICOM definition files.", LL_Warning);
        log_message(App.log, "Cannot check by modules. Doing quick verify (tag checking only).", LL_Warning);
        // Makes the choice below fall to VerifyObjectByTag.
        g.quickverify = 1;
    }
    int16_t found = g.quickverify != 0 ? VerifyObjectByTag(&App, g.Object.O) : VerifyObjectByModule(&App, g.Object.O);
    if (found != 0)
        log_message(App.log, "Error while checking DICOM object.", LL_Error);

    // Needs g.Object.O, so it runs before the object is closed; the tag dictionary goes last.
    DoneABCDef(g.Object.O);
    DO_closeObject(&g.Object);
    DoneTagDef(&App);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Comes first because -V and the log both use the version text it fills in.
    init_AppData(&App, "rulecheck", "2.3", g.version_string);
    parsecommandline(argc, argv);
    const S_RunFile files[] = {{g.DCMin, "the input file"}};
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, FRAME_OBJECT_DEFINITION_FILES, nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 0};
    // The log can start only now: its name and verbosity come from the switches.
    frame_start_log(&App, g.logfile, &reads, files, 1, g.version_string, g.mask, argc, argv);
    start_commandline();
    frame_replace(&g.DCMin, nullptr);
    frame_replace(&g.logfile, nullptr);
    done_AppData(&App);
    return 0;
}
