/* What every program's main shares: the switch table, the common switches, the usage exits. */
#include "progframe.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "log.h"
#include "zarnel.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void version(const S_ProgramFrame *f)
{
    fprintf(stderr, "%s\n", f->version_string);
    fflush(stderr);
    log_abort(nullptr, "");
}

/* A bad switch value or a word left: counted when the program counts them, else the short usage. */
void bad_value(const S_ProgramFrame *f, const char *prog)
{
    if (f->errors == nullptr)
        frame_short_usage(f, prog);
    ++*f->errors;
}

}  // namespace

void frame_parse_switches(const S_ProgramFrame *f, getopt1s *opt1s, int argc, char **argv, frame_switch_func on_switch)
{
    std::string opts;
    for (size_t i = 0; i < f->n; ++i) {
        if (f->rows[i].letter == 0)
            continue;
        opts += f->rows[i].letter;
        if (f->rows[i].takesArgument)
            opts += ':';
    }
    const char *prog = argv[0];
    initgetopt1(opt1s);
    int c;
    while ((c = getopt1(opt1s, argc, argv, opts.c_str())) != -1) {
        const char *arg = opt1s->optarg1;
        switch (c) {
        case 'V':
            version(f);
        case '?':
        case 'h':   /* an unknown letter, a missing argument or a request for help */
            frame_long_usage(f, prog);
        case 'v':
            if (!is_digit(arg[0]) || (arg[1] != '\0' && !is_digit(arg[1])))
                bad_value(f, prog);
            else {
                int e = arg[0] - '0';
                int file = arg[1] != '\0' ? arg[1] - '0' : e;
                *f->mask = static_cast<int16_t>(e * 16 + file);
            }
            break;
        default: {
            const S_SwitchRow *row = f->rows;
            while (row < f->rows + f->n && row->letter != c)
                ++row;
            if (row < f->rows + f->n && row->text != nullptr) {
                /* An empty argument names no file, directory or other text; the word after it
                   is never taken in its place. */
                if (arg[0] == '\0')
                    bad_value(f, prog);
                frame_replace(row->text, arg);
            }
            else if (on_switch == nullptr || on_switch(c, arg) != 0)
                bad_value(f, prog);
        }
        }
    }
    if (opt1s->optind1 < argc)
        bad_value(f, prog);
}

void frame_short_usage(const S_ProgramFrame *f, const char *prog)
{
    fprintf(stderr, "%s\nUsage:\n  %s %s\n", f->version_string, prog, f->short_switches);
    fflush(stderr);
    log_abort(nullptr, "");
}

void frame_long_usage(const S_ProgramFrame *f, const char *prog)
{
    printf("%s\nUsage:\n  %s %s\nSwitches:\n", f->version_string, prog, f->long_switches);
    int last = 0;
    for (size_t i = 0; i < f->n; ++i)
        last = f->rows[i].rank > last ? f->rows[i].rank : last;
    for (int rank = 0; rank <= last; ++rank)
        for (size_t i = 0; i < f->n; ++i) {
            const S_SwitchRow &r = f->rows[i];
            if (r.rank != rank || r.word == nullptr)
                continue;
            printf("  %-3s\t%s\n", r.word, r.help);
            if (r.more != nullptr)
                printf("     \t%s\n", r.more);
        }
    fputs(f->terms, stdout);
    fflush(stdout);
    log_abort(nullptr, "");
}

void frame_replace(char **field, const char *value)
{
    free(*field);
    *field = nullptr;
    if (value != nullptr && (*field = strdup(value)) == nullptr) {
        fputs("Out of memory.\n", stderr);
        log_abort(nullptr, "");
    }
}

int frame_syntax_letter(const char *arg, int dataset, int whole)
{
    if (arg == nullptr || arg[0] != 'o' || arg[1] == '\0' || (whole && arg[2] != '\0'))
        return -1;
    switch (arg[1]) {
    case 'i': return TS_ImplicitVRLittleEndian;
    case 'e': return TS_ExplicitVRLittleEndian;
    case 'b': return TS_ExplicitVRBigEndian;
    case 'c': return dataset ? TS_Encapsulated : -1;
    case 'n': return dataset ? -1 : FRAME_NO_META_HEADER;
    default: return -1;
    }
}
