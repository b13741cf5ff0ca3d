/* tagsmith: edits a DICOM object, or a new empty one, by an edit profile and writes the result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "libzarnel.h"
#include "profile.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

/* ---- Process-wide state ---- */

struct TagSmith {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    int16_t mask = 0;
    char *profile = nullptr, *DCMin = nullptr, *DCMout = nullptr, *logfile = nullptr;
    S_ProfilePath *profiles = nullptr;   /* the profile and every profile it includes, as the run finds
                                            them, and the places where it looks for them */
    size_t nprofiles = 0;
};

S_AppData App;
TagSmith g;

/* ---- The switch table: the getopt string and both usage texts come from it. ---- */

/* Rows in the order of the getopt string "?hVp:i:o:v:l:"; the usage lines follow the same order. */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    {'p', 1, "-p", "name of profile (ASCII text)", nullptr, 2, &g.profile},
    FRAME_ROW_INPUT(3, &g.DCMin),
    FRAME_ROW_OUTPUT(4, &g.DCMout),
    FRAME_ROW_VERBOSITY(5),
    FRAME_ROW_LOG(6, &g.logfile),
    FRAME_ROW_ARGUMENT_FILE(7),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

constexpr const char *kUsageLine = "[-?|h] [-V] -p<file> [-i<file>] -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]";

constexpr const char *kTerms =
    FRAME_FILE_TERMS
    FRAME_VERBOSE_LEVELS
    FRAME_VERBOSE_DEFAULT;

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

/* The switches; usage errors, help and version end the process before the log is started. */
int16_t parsecommandline(int argc, char **argv)
{
    const S_ProgramFrame frame{g.version_string, kUsageLine, kUsageLine, kSwitches, kSwitchRows, kTerms, &g.mask,
                               nullptr};
    frame_parse_switches(&frame, &g.opt1s, argc, argv, nullptr);
    if (g.profile == nullptr || g.DCMout == nullptr)
        frame_short_usage(&frame, argv[0]);
    return 0;
}

void init_CodecLibraries()
{
    native_LibraryInit(&App, nullptr);
    interfile_LibraryInit(&App, nullptr);
    png_LibraryInit(&App, nullptr);
}

/* Whether the output may not replace the file at p: a profile of the run, or a file that is there
   at a place behind one. */
bool profile_kept(const S_ProfilePath &p)
{
    struct stat st;
    return p.place == PROFILE_FOUND || (p.place == PROFILE_BEHIND && stat(p.path, &st) == 0);
}

int start_commandline()
{
    /* The output would replace a profile of the run, which the user keeps to run again, or a file
       of a profile's name at a place behind the one where it is found (as an output would replace a
       definition file there). */
    for (size_t i = 0; i < g.nprofiles; i++)
        if (profile_kept(g.profiles[i]) && frame_same_file(g.DCMout, g.profiles[i].path)) {
            std::string msg = std::string("The output file \"") + zk_printable(g.DCMout) + "\" is the profile \"" +
                              zk_printable(g.profiles[i].path) + "\": it is not replaced.";
            fatal(msg.c_str());
        }
    /* Or it would be found ahead of one, and run in its place by later runs. Places behind the one
       where a profile is found are not looked at while it is there. */
    for (size_t i = 0; i < g.nprofiles; i++)
        if (g.profiles[i].place == PROFILE_AHEAD && frame_same_file(g.DCMout, g.profiles[i].path)) {
            frame_refuse_output_ahead(App.log, g.DCMout, "the profile", g.profiles[i].name);
            fatal("Error while storing DICOM object.");
        }
    if (frame_output_refused(App.log, g.DCMout))
        fatal("Error while storing DICOM object.");
    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    DicomIOObject *Object = &g.Object;
    init_IOObject(Object);
    if (g.DCMin != nullptr) {
        frame_import_object(&App, g.DCMin, Object, "Error while opening DICOM object.");
    } else if (DO_openObject(Object) != 0) {
        fatal("Error while creating DICOM object.");
    }
    init_CodecLibraries();

    S_ProfileRun run;
    memset(&run, 0, sizeof run);
    run.App = &App;
    run.O = Object->O;
    run.encapsulated = Object->ObjectTransferSyntax == TS_Encapsulated;
    run.includedepth = -1;
    int16_t result = run_profile(&run, g.profile);
    if (result == PROFILE_NOT_OPENED) {
        /* Nothing is written for a profile that is not there: the output would be the input
           unchanged under another name, or an empty object, and the run would look successful. */
        char *path = find_profile(g.profile);
        std::string msg = std::string("Cannot open profile: ") + zk_printable(path != nullptr ? path : g.profile);
        free(path);
        fatal(msg.c_str());
    }
    /* The profile named the line that stopped it; what its earlier lines did is not written. */
    if (result == PROFILE_STOPPED)
        fatal("The profile stopped: the DICOM object is not stored.");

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
    /* The profiles as the run will find them: the main one and every one it includes. */
    if (profile_files(g.profile, &g.profiles, &g.nprofiles) != 0) {
        fputs("Out of memory.\n", stderr);
        return 1;
    }
    std::vector<S_RunFile> files{{g.DCMin, "the input file"}, {g.DCMout, "the output file"},
                                 {g.profiles[0].path, "the profile"}};
    /* The log is refused at every place where a profile is looked for, behind the one found too,
       as at every place of a definition file. */
    for (size_t i = 1; i < g.nprofiles; i++)
        files.push_back({g.profiles[i].path, "a profile of the run"});
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 0};
    frame_start_log(&App, g.logfile, &reads, files.data(), files.size(), g.version_string, g.mask, argc, argv);
    start_commandline();
    free_profile_files(g.profiles, g.nprofiles);
    g.profiles = nullptr;
    g.nprofiles = 0;
    char **texts[] = {&g.profile, &g.DCMin, &g.DCMout, &g.logfile};
    for (char **t : texts) {
        free(*t);
        *t = nullptr;
    }
    done_AppData(&App);
    return 0;
}
