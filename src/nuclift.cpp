/* nuclift: converts an Interfile 3.3 study (a header and its raw image data file) into one DICOM
   file, a Nuclear Medicine image object or, for the type of data "Other", a Secondary Capture
   image object. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dicomtags.h"
#include "i2dcomp.h"
#include "libzarnel.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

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

/* ---- The switch table: the getopt string and the long usage come from it. ---- */

/* Rows in the order of the getopt string "?hVpm:d:E:i:o:v:l:"; the usage lines follow it. */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    {'p', 0, "-p", "forces not to copy the pixel data (default is copy)", nullptr, 2, nullptr},
    {'m', 1, "-mo", "transfer syntax for metaheader on output", "-mon means no metaheader on output", 3, nullptr},
    {'d', 1, "-do", "transfer syntax for DICOM object on output", nullptr, 4, nullptr},
    {'E', 1, "-E", "arguments for encapsulation of pixel data", nullptr, 5, nullptr},
    {'i', 1, "-i", "name of input file (Interfile format)", nullptr, 6, &g.interf},
    FRAME_ROW_OUTPUT(7, &g.DCMout),
    FRAME_ROW_VERBOSITY(8),
    FRAME_ROW_LOG(9, &g.logfile),
    FRAME_ROW_ARGUMENT_FILE(10),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

constexpr const char *kUsageLine =
    "[-?|h] [-V] [-p] [-mo[n|<TS>]] [-do<TS>] [-E<enc>] -i<file> -o<file> [-v[<E>[<F>]]] [-l<file>] [@<file>]";

constexpr const char *kTerms =
    FRAME_FILE_TERMS
    "<TS>\tis one of the characters below to specify transfer syntax to use\n"
    "  i \tImplicit VR Little Endian\n"
    "  e \tExplicit VR Little Endian\n"
    "  b \tExplicit VR Big Endian\n"
    "  c \tEncapsulated Pixel Data\n"
    "<enc>\tspecifies the type and parameters of encapsulation\n"
    "This argument is used only when -doc is specified.\n"
    "Default values are -moe -doi (implicit little endian object with\n"
    "explicit little endian metaheader)\n"
    FRAME_VERBOSE_LEVELS
    FRAME_VERBOSE_DEFAULT;

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

/* A switch of nuclift's own; -1 for a malformed argument. -E is accepted and ignored. */
int own_switch(int letter, const char *arg)
{
    int ts = -1;
    switch (letter) {
    case 'p':
        g.copypixeldata = 0;
        return 0;
    case 'm':
        ts = frame_syntax_letter(arg, 0, 0);
        if (ts == FRAME_NO_META_HEADER)
            g.outputwithmeta = 0;
        else if (ts >= 0)
            g.outmt = static_cast<E_TransferSyntax>(ts);
        return ts < 0 ? -1 : 0;
    case 'd':
        ts = frame_syntax_letter(arg, 1, 0);
        if (ts >= 0)
            g.outot = static_cast<E_TransferSyntax>(ts);
        return ts < 0 ? -1 : 0;
    case 'E':
        return 0;
    default:
        return -1;
    }
}

/* The switches. Help and version end the process at once; malformed arguments are counted, and
   after the request for the encapsulated form (which ends the process with its own message) they,
   a missing -i or -o, and words after the switches end it with the short usage. All of this
   happens before the log is started. */
void parsecommandline(int argc, char **argv)
{
    g.outmt = g.outot = TS_Default;
    g.outputwithmeta = g.copypixeldata = 1;
    int errors = 0;
    const S_ProgramFrame frame{g.version_string, kUsageLine, kUsageLine, kSwitches, kSwitchRows, kTerms, &g.mask,
                               &errors};
    frame_parse_switches(&frame, &g.opt1s, argc, argv, own_switch);
    if (g.outot == TS_Encapsulated) {
        fputs("No encapsulated format support was enabled at compile time.\n", stderr);
        fflush(stderr);
        log_abort(nullptr, "");
    }
    if (errors != 0 || g.interf == nullptr || g.DCMout == nullptr)
        frame_short_usage(&frame, argv[0]);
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
        if ((uint32_t{e->elem.Tag1} << 16 | e->elem.Tag2) == TAG_PixelData && e->elem.PValueField != nullptr &&
            e->elem.ValueLength >= sizeof(S_PixelData))
            return reinterpret_cast<const S_PixelData *>(e->elem.PValueField)->datafilename;
    return nullptr;
}

/* The output replaces its file only when the file is not part of the study being converted:
   writing over the header or the data file would leave a DICOM file where the study was. Nor is it
   made where the data file is looked for ahead of the file found (anywhere along the search when
   none is found, as with -p): every later conversion of the study would read it as its pixels. */
void check_output_is_not_input(DicomObject *O)
{
    if (frame_output_refused(App.log, g.DCMout))
        fatal("Error while storing DICOM object.");
    struct stat out;
    const char *found = data_file(O);
    if (stat(g.DCMout, &out) == 0 && (same_file(g.interf, out) || same_file(found, out))) {
        std::string msg = "The output file \"" + zk_shown(g.DCMout) + "\" is a file of the Interfile study.";
        fatal(msg.c_str());
    }
    for (int16_t form = 0; form < 3; form++) {
        zk_owned<char> place(NUCLIFT_dataFilePath(g.I, form));
        if (!place || (found != nullptr && frame_same_file(place.get(), found)))
            break;
        if (frame_same_file(g.DCMout, place.get())) {
            /* The name as the header writes it, which every place of the search stands for. */
            const char *given = getintervaluedeftext(g.I, findinterkey(g.I, "name of data file"), 0);
            std::string name = given != nullptr ? given : "";
            name.erase(0, name.find_first_not_of(" \t\r\n"));
            name.erase(name.find_last_not_of(" \t\r\n") + 1);
            frame_refuse_output_ahead(App.log, g.DCMout, "the data file", name.c_str());
            fatal("Error while storing DICOM object.");
        }
    }
}

void ignore_fault(const char *) {}

/* The paths that the header's "name of data file" may stand for, as the conversion looks for the
   data file: beside the header unless absolute, as written, in lower case and in upper case. The
   header is read here without a log, before the log file is opened, so that the log file can be
   checked against the data file before anything is written; nothing when it cannot be read (the
   run stops there again, with its messages). */
std::vector<std::string> data_file_candidates()
{
    std::vector<std::string> paths;
    S_IAppData quiet{};
    init_IAppData(&quiet, "nuclift", "2.3", nullptr);
    /* A fault in the header or the definition comes back here instead of ending the process. */
    interfile_fault_func previous = set_interfile_fault_handler(ignore_fault);
    INTERFILE *I = nullptr;
    if (InitINTERFILEdef(&quiet) == 0 && readinterfileheader(&quiet, &I, g.interf) == 0) {
        for (int16_t form = 0; form < 3; form++) {
            char *path = NUCLIFT_dataFilePath(I, form);
            if (path == nullptr)
                break;
            paths.push_back(path);
            free(path);
        }
    }
    doneinterfile(&I);
    DoneINTERFILEdef(&quiet);
    done_IAppData(&quiet);
    set_interfile_fault_handler(previous);
    return paths;
}

/* The conversion of one study; every failure ends the process with its message. */
void start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    if (InitINTERFILEdef(&IApp) != 0)
        fatal("Error while parsing INTERFILE definition file.");
    errno = 0;
    if (readinterfileheader(&IApp, &g.I, g.interf) != 0) {
        /* A file that cannot be read is named here with the system's reason; a header that is read
           and refused was named, with what is wrong in it, by the reader. */
        int err = errno;
        if (err != 0)
            frame_abort_file(App.log, "Error while reading INTERFILE.", g.interf, strerror(err));
        fatal("Error while reading INTERFILE.");
    }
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
    /* With -p the pixels are not copied, so the data file is not read. */
    if (NUCLIFT_compile_flags(&App, Object->O, g.I, g.copypixeldata ? 0 : NUCLIFT_EMPTY_PIXEL_DATA) != 0)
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
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "nuclift", "2.3", g.version_string);
    init_IAppData(&IApp, "nuclift", "2.3", nullptr);
    parsecommandline(argc, argv);
    std::vector<std::string> data;
    if (g.logfile != nullptr) {
        /* Only a regular header can be read twice: a FIFO or a pipe would be emptied here, and the
           conversion would then find nothing or wait for ever. Without this reading the data file
           is not known, so a log that could be it (a file with content) is refused. */
        struct stat st;
        if (stat(g.interf, &st) != 0 || S_ISREG(st.st_mode))
            data = data_file_candidates();
        else if (stat(g.logfile, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            fprintf(stderr,
                    "Cannot open log file \"%s\": the header \"%s\" is not a regular file, so the data file "
                    "it names is not known before the log replaces this file\n",
                    zk_shown(g.logfile).c_str(), zk_shown(g.interf).c_str());
            fflush(stderr);
            log_abort(nullptr, "");
        }
    }
    std::vector<S_RunFile> files{{g.interf, "the input file"}, {g.DCMout, "the output file"}};
    for (const std::string &path : data)
        files.push_back({path.c_str(), "the data file"});
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, "interfil.def", "base.uid", nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 0};
    frame_start_log(&App, g.logfile, &reads, files.data(), files.size(), g.version_string, g.mask, argc, argv);
    IApp.log = App.log;

    start_commandline();

    free(g.interf);
    free(g.DCMout);
    free(g.logfile);
    g.interf = g.DCMout = g.logfile = nullptr;
    IApp.log = nullptr;
    done_IAppData(&IApp);
    done_AppData(&App);
    return 0;
}
