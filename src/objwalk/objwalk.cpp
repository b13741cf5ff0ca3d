/* objwalk: browses a DICOM object on a text terminal by the modules of its information object. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "dicomtags.h"
#include "libzarnel-object.h"
#include "menu.h"
#include "progframe.h"
#include "zarnel.h"

namespace {

constexpr int kDefaultRows = 15;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr size_t kValueLine = 81;   /* the value screen's line with its terminator */

/* ---- Process-wide state ---- */

struct ObjWalk {
    char version_string[CODECID_CHARS + 1];
    DicomIOObject Object;
    getopt1s opt1s;
    char *DCMin = nullptr;
    char *logfile = nullptr;
    int16_t mask = 0;
    int16_t maxdisp = kDefaultRows;
    E_TransferSyntax inmt = TS_Default, inot = TS_Default;
    int16_t inputwithmeta = 1;
    S_MenuIO io;
};

S_AppData App;
ObjWalk g;

/* ---- The switch table: the getopt string and the long usage come from it. ---- */

/* Rows in the order of the getopt string "?hVi:v:l:n:"; the "@" line is no switch (letter 0). */
constexpr S_SwitchRow kSwitches[] = {
    FRAME_ROWS_HELP,
    FRAME_ROW_VERSION(1),
    FRAME_ROW_INPUT(2, &g.DCMin),
    FRAME_ROW_VERBOSITY(3),
    FRAME_ROW_LOG(4, &g.logfile),
    {'n', 1, "-n", "maximum number of table rows to display on one page", nullptr, 5, nullptr},
    FRAME_ROW_ARGUMENT_FILE(6),
};
constexpr size_t kSwitchRows = sizeof kSwitches / sizeof kSwitches[0];

constexpr const char *kUsageSwitches = "[-?|h] [-V] -i<file> [-v[<E>[<F>]]] [-l<file>] [-n<num>] [@<file>]";

constexpr const char *kTerms =
    FRAME_FILE_TERMS
    "<num>\tis an integer between 1 and 99 (default is 15)\n"
    FRAME_VERBOSE_LEVELS
    FRAME_VERBOSE_DEFAULT;

[[noreturn]] void fatal(const char *msg)
{
    log_abort(App.log, msg);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

S_ProgramFrame program_frame()
{
    return S_ProgramFrame{g.version_string, kUsageSwitches, kUsageSwitches, kSwitches, kSwitchRows, kTerms,
                          &g.mask, nullptr};
}

int own_switch(int letter, const char *arg)
{
    switch (letter) {
    case 'n': {
        /* One or two digits; further characters are ignored; 0 means the default. */
        if (!is_digit(arg[0]) || (arg[1] != '\0' && !is_digit(arg[1])))
            return -1;
        int n = arg[0] - '0';
        if (arg[1] != '\0')
            n = n * 10 + (arg[1] - '0');
        g.maxdisp = static_cast<int16_t>(n == 0 ? kDefaultRows : n);
        return 0;
    }
    default:
        return -1;
    }
}

void parse_switches(int argc, char **argv)
{
    const S_ProgramFrame frame = program_frame();
    frame_parse_switches(&frame, &g.opt1s, argc, argv, own_switch);
    if (g.DCMin == nullptr)
        frame_short_usage(&frame, argv[0]);
}

/* ---- Screens ---- */

__attribute__((format(printf, 1, 2))) std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        s.resize(static_cast<size_t>(n) + 1);
        vsnprintf(s.data(), s.size(), fmt, again);
        s.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return s;
}

const char *or_text(const char *text, const char *fallback)
{
    return text != nullptr && text[0] != '\0' ? text : fallback;
}

char *copy_text(const std::string &s)
{
    char *t = strndup(s.data(), s.size());
    if (t == nullptr)
        fatal("Out of memory.");
    return t;
}

/* Hands copies of title and rows to the menu, which frees them. */
int16_t run_menu(const std::string &title, const std::vector<std::string> &rows, int startdisp, int32_t *select)
{
    char *t = copy_text(title);
    char **items = static_cast<char **>(calloc(rows.size() + 1, sizeof(char *)));
    if (items == nullptr)
        fatal("Out of memory.");
    for (size_t i = 0; i < rows.size(); ++i)
        items[i] = copy_text(rows[i]);
    return select_menu(&g.io, &t, &items, static_cast<int>(rows.size()), startdisp, g.maxdisp, select);
}

/* The first row of the page that shows list index selected. */
int page_of(int32_t selected)
{
    return g.maxdisp * (selected / g.maxdisp);
}

bool is_sequence_row(const CTableRow *row)
{
    EVR vr = EVR_UNKNOWN;
    getVR(&App, row->elem.AttrTag, &vr);
    return vr == EVR_SQ;
}

const char *vr_text(uint32_t tag)
{
    const char *text = nullptr;
    getVRtext(&App, tag, nullptr, &text);
    return text != nullptr ? text : "";
}

std::string attribute_line(const CTableRow *row)
{
    const CTableRowElem &e = row->elem;
    return format("%c %08lX %-28.28s %-2.2s %-2.2s %-28.28s", row->value != nullptr ? '*' : ' ',
                  static_cast<unsigned long>(e.AttrTag), or_text(e.AttrName, ""), vr_text(e.AttrTag), e.Type,
                  or_text(e.Description, ""));
}

/* The value length to show: the element's, but for the top-level Pixel Data the length of the value
   in its file, which the descriptor standing in the tree records. */
uint32_t shown_length(const DicomObjectElement *oe)
{
    DicomObject *O = g.Object.O;
    if (dobj_node_tag(oe) == TAG_PixelData && oe->parent == O->root) {
        S_PixelData *pds = get_ppds(&App, O);
        if (pds != nullptr) {
            uint32_t length = pds->datalength;
            free(pds);
            return length;
        }
    }
    return oe->elem.ValueLength;
}

/* The value screen of a row; MENU_QUIT when the input has ended, else MENU_NOTHING. */
int16_t print_value(const CTableRow *row)
{
    DicomObjectElement *oe = row->value;
    if (oe == nullptr) {
        fputs("\nno value is present\n", g.io.out);
    } else {
        char line[kValueLine];
        const DicomElement &e = oe->elem;
        int n = snprintf(line, sizeof line, "(%04hx,%04hx) %-2.2s", e.Tag1, e.Tag2, vr_text(dobj_tag(&e)));
        uint32_t length = shown_length(oe);
        size_t used = static_cast<size_t>(n);
        if (length == kUndefinedLength)
            snprintf(line + used, sizeof line - used, "  %5ld", -1L);
        else if (length <= 99999)
            snprintf(line + used, sizeof line - used, "  %5lu", static_cast<unsigned long>(length));
        else
            snprintf(line + used, sizeof line - used, "  %lu", static_cast<unsigned long>(length));
        print_element_value(&App, oe, line, static_cast<int32_t>(sizeof line));
        fputc('\n', g.io.out);
        menu_put_text(&g.io, line, 0);
        fputc('\n', g.io.out);
    }
    return menu_wait_enter(&g.io);
}

int16_t browse_sequence(CTableRow *sequence);

/* A list view: the rows from first on, drawn with line(row) anew each time, under title. A selected
   row is opened with open(row), which returns 0 to show the list again (at the page of the
   selection) or a code to pass up. 0 for back; MENU_NEXTITEM, MENU_PREVITEM and MENU_QUIT are
   passed up. */
template <class Row, class Line, class Open>
int16_t browse_list(const std::string &title, Row *first, Line line, Open open)
{
    int startdisp = 0;
    for (;;) {
        std::vector<std::string> lines;
        std::vector<Row *> rows;
        for (Row *r = first; r != nullptr; r = r->next) {
            lines.push_back(line(r));
            rows.push_back(r);
        }
        int32_t selected = 0;
        int16_t code = run_menu(title, lines, startdisp, &selected);
        if (code == MENU_SELECT) {
            startdisp = page_of(selected);
            code = open(rows[static_cast<size_t>(selected)]);
        } else if (code == MENU_BACK) {
            return 0;
        }
        if (code != MENU_NOTHING)
            return code;
    }
}

/* The attribute list of a module or of a sequence item: a row of dictionary VR SQ opens its
   sequence, any other shows its value. */
int16_t browse_attributes(const std::string &title, CTableRow *first)
{
    return browse_list(title, first, attribute_line, [](CTableRow *row) {
        return is_sequence_row(row) ? browse_sequence(row) : print_value(row);
    });
}

/* BrowseC: the attribute rows of a module. */
int16_t browse_module(ABTableRow *module)
{
    std::string title = format("\n%-16.16s %-40.40s\n", or_text(module->elem.CTableID, "no Table ID"),
                               or_text(module->elem.CTableName, "no Table Name"));
    return browse_attributes(title, module->first);
}

/* BrowseSQ: the attribute rows of the item row of sequence, bound to item number (from 1). */
int16_t browse_item(const CTableRow *sequence, int number)
{
    std::string name = std::string(or_text(sequence->elem.AttrName, "")).substr(0, 40);
    std::string title = format("\n%08lX %-*s / Item %d\n", static_cast<unsigned long>(sequence->elem.AttrTag),
                               static_cast<int>(name.size()), name.c_str(), number);
    return browse_attributes(title, sequence->first->first);
}

/* BrowseSQ2: the items of a sequence row, one at a time; "ni" and "pi" step through them, wrapping
   around. The row's one item row is bound to the item shown; a sequence without items shows the
   item row of its definition, unbound. 0 for back, MENU_QUIT. */
int16_t browse_sequence(CTableRow *sequence)
{
    const int items = CountSQItems(sequence);
    const int count = items > 0 ? items : sequence->first != nullptr ? 1 : 0;
    fprintf(g.io.out, "This sequence has %d item%s.\n", count, count >= 2 ? "s" : "");
    if (count == 0)
        return 0;
    int at = 0;
    if (count >= 2) {
        /* A number that names no item is asked again: opening another item in its place would show
           values the user did not ask for. An answer is a number when its first character other
           than a blank is a digit or a sign; blanks around it and a plus sign are allowed. Any other
           answer opens the first item. */
        for (;;) {
            fputs("Which item to open?\n", g.io.out);
            char *line = nullptr;
            const int16_t got = menu_read_line(&g.io, &line);
            if (got < 0)
                return MENU_QUIT;
            const char *p = line + strspn(line, " \t");
            const bool number = *p == '+' || *p == '-' || (*p >= '0' && *p <= '9');
            /* Of an answer longer than what is kept, the kept part can tell only that it is no
               number (another character begins it); one that begins as a number, or is blanks up
               to the cut, is asked again: what follows the cut is unknown. */
            if (got == MENU_LINE_CUT && (number || *p == '\0')) {
                fprintf(g.io.out, "The answer is longer than %d characters; the sequence has items 1 to %d.\n",
                        MENU_LINE_KEPT, count);
                free(line);
                continue;
            }
            const int n = *p == '-' ? 0 : menu_row_number(p + (*p == '+' ? 1 : 0));
            if (!number || (n >= 1 && n <= count)) {
                at = number ? n - 1 : 0;
                free(line);
                break;
            }
            /* The answer as typed, without the blanks around it and with control bytes shown as dots. */
            size_t len = strlen(p);
            while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t'))
                --len;
            line[static_cast<size_t>(p - line) + len] = '\0';
            fputs("There is no item ", g.io.out);
            menu_put_text(&g.io, p, 0);
            fprintf(g.io.out, "; the sequence has items 1 to %d.\n", count);
            free(line);
        }
    }
    for (;;) {
        if (items > 0 && BindSQItem(&App, sequence, at + 1) != 0)
            fatal("Error while binding DICOM object to definition table.");
        int16_t code = browse_item(sequence, at + 1);
        if (code == MENU_NEXTITEM)
            at = (at + 1) % count;
        else if (code == MENU_PREVITEM)
            at = (at + count - 1) % count;
        else
            return code;
    }
}

/* BrowseAB: the module table of the information object. 0 for back; MENU_NEXTITEM, MENU_PREVITEM
   (outside any item) and MENU_QUIT are passed up. */
int16_t browse_modules(ABTable *AB)
{
    std::string title = format("\n%-16.16s %-40.40s\n", or_text(AB->TableID, "no Table ID"),
                               or_text(AB->TableName, "no Table Name"));
    auto line = [](const ABTableRow *m) {
        const ABTableRowElem &e = m->elem;
        return format("%-16.16s %-25.25s %-1.1s %-25.25s", or_text(e.CTableID, "no Table ID"),
                      or_text(e.CTableName, "no Table Name"), e.Usage, or_text(e.Explanation, ""));
    };
    return browse_list(title, AB->first, line, browse_module);
}

/* BrowseObject: the module table until quit, asking before leaving it any other way. */
void browse_object(DicomObject *O)
{
    if (O->AB == nullptr)
        return;
    while (browse_modules(O->AB) != MENU_QUIT)
        if (menu_ask_quit(&g.io) == MENU_QUIT)
            return;
}

int start_commandline()
{
    if (InitTagDef(&App, 0) != 0)
        fatal("Error while parsing DICOM Tag definition files.");
    DicomIOObject *Object = &g.Object;
    init_IOObject(Object);
    Object->MetaHeaderTransferSyntax = g.inmt;
    Object->ObjectTransferSyntax = g.inot;
    Object->WithMetaHeader = g.inputwithmeta;
    frame_import_object(&App, g.DCMin, Object, "Error while opening DICOM object.");
    /* InitUABCDef binds the object; binding it a second time would only repeat the work. */
    if (InitUABCDef(&App, Object->O, 0) != 0)
        fatal("Error while parsing DICOM definition files.");

    browse_object(Object->O);
    fflush(g.io.out);

    DoneABCDef(Object->O);
    DO_closeObject(Object);
    DoneTagDef(&App);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    init_AppData(&App, "objwalk", "2.3", g.version_string);
    parse_switches(argc, argv);
    const S_RunFile files[] = {{g.DCMin, "the input file"}};
    const char *const deffiles[] = {FRAME_DICTIONARY_FILES, FRAME_OBJECT_DEFINITION_FILES, nullptr};
    const S_RunReads reads{&g.opt1s, deffiles, 0};
    frame_start_log(&App, g.logfile, &reads, files, 1, g.version_string, g.mask, argc, argv);
    g.io.in = stdin;
    g.io.out = stdout;
    snprintf(g.io.command_prompt, sizeof g.io.command_prompt, "%s", "objwalk");

    start_commandline();

    free(g.DCMin);
    free(g.logfile);
    g.DCMin = g.logfile = nullptr;
    done_AppData(&App);
    return 0;
}
