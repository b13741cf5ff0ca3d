/* The browser's paged, numbered menu and its prompts, on a pair of text streams. */
#include "menu.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "strtoup.h"

namespace {

constexpr const char *kHelpLines[] = {
    "<num>\tselects the row prefixed with <num> (displays the connected table)\n",
    "<enter>\tselects the first row (displays the connected table)\n",
    "n, np\tdisplays next page of the current table\n",
    "<space>\tdisplays next page of the current table\n",
    "p, pp\tdisplays previous page of current table\n",
    "ni\tdisplays the contents of the next item of the current sequence\n",
    "pi\tdisplays the contents of the previous item of the current sequence\n",
    "b, u\tdisplays previous table (back/up from the current sequence)\n",
    "q\tquits the browser (asks for confirmation)\n",
    "q!\tquits the browser without asking\n",
    "h, ?\tdisplays this help page\n",
};

constexpr char kEscape = 0x1B;

/* A command that stays in the menu and draws the page again (a selection in an empty list). */
constexpr int16_t kRedraw = 100;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int menu_row_number(const char *line)
{
    const char *p = line;
    int n = 0;
    if (*p < '0' || *p > '9')
        return -1;
    /* A number too large for an int is held at INT_MAX, past every count of rows or items, so that
       it selects nothing rather than a row or item of another number. */
    for (; *p >= '0' && *p <= '9'; ++p)
        n = n > (INT_MAX - (*p - '0')) / 10 ? INT_MAX : n * 10 + (*p - '0');
    for (; *p == ' ' || *p == '\t'; ++p) {
    }
    return *p == '\0' ? n : -1;
}

namespace {

void release(char **title, char ***items, int totaldisp)
{
    if (title != nullptr) {
        free(*title);
        *title = nullptr;
    }
    if (items != nullptr && *items != nullptr) {
        for (int i = 0; i < totaldisp; ++i)
            free((*items)[i]);
        free(*items);
        *items = nullptr;
    }
}

void draw(S_MenuIO *io, const char *title, char *const *items, int first, int shownRows)
{
    fputc('\n', io->out);
    menu_put_text(io, title != nullptr ? title : "no title", 1);
    fputc('\n', io->out);
    for (int i = 0; i < shownRows; ++i) {
        fprintf(io->out, "%2hd.  ", static_cast<short>(i + 1));
        const char *text = items != nullptr ? items[first + i] : nullptr;
        menu_put_text(io, text != nullptr ? text : "", 0);
        fputc('\n', io->out);
    }
}

/* MENU_NOTHING after the help page was read, MENU_QUIT when the input ended. */
int16_t show_help(S_MenuIO *io)
{
    for (const char *line : kHelpLines)
        fputs(line, io->out);
    return menu_wait_enter(io);
}

}  // namespace

int16_t menu_read_line(S_MenuIO *io, char **line)
{
    *line = nullptr;
    fflush(io->out);
    /* One character past the kept ones is held: it tells a longer line, and a carriage return there
       is dropped only when the line feed follows it (one inside the line is part of it). */
    std::string text;
    bool dropped = false;
    int c;
    bool any = false;
    while ((c = getc(io->in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (text.size() <= MENU_LINE_KEPT)
            text += c != '\0' ? static_cast<char>(c) : '\x01';
        else
            dropped = true;
    }
    if (!any)
        return -1;
    if (!dropped && !text.empty() && text.back() == '\r')
        text.pop_back();
    const bool cut = text.size() > MENU_LINE_KEPT;
    *line = strndup(text.data(), cut ? MENU_LINE_KEPT : text.size());
    if (*line == nullptr)
        return -1;
    return cut ? MENU_LINE_CUT : 0;
}

void menu_put_text(S_MenuIO *io, const char *text, int keep_newlines)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p)
        fputc(shownchar(*p, keep_newlines != 0 ? 1 : 0), io->out);
}

namespace {

/* Prints question and reads the answer: true for an answer whose first character is one of yes
   (a null yes takes any answer), false for another answer; *ended tells the input has ended. */
bool answer(S_MenuIO *io, const char *question, const char *yes, bool *ended)
{
    fputs(question, io->out);
    char *line = nullptr;
    *ended = menu_read_line(io, &line) < 0;
    bool agreed = !*ended && (yes == nullptr || (line[0] != '\0' && strchr(yes, line[0]) != nullptr));
    free(line);
    return agreed;
}

}  // namespace

int16_t menu_wait_enter(S_MenuIO *io)
{
    bool ended;
    answer(io, "\nPress <Enter> key to continue\n", nullptr, &ended);
    return ended ? MENU_QUIT : MENU_NOTHING;
}

int16_t menu_ask_quit(S_MenuIO *io)
{
    bool ended;
    return answer(io, "Do you really want to quit? ", "yY", &ended) || ended ? MENU_QUIT : MENU_NOTHING;
}

int16_t select_menu(S_MenuIO *io, char **title, char ***items, int totaldisp, int startdisp, int maxdisp,
                    int32_t *select)
{
    if (totaldisp < 0)
        totaldisp = 0;
    if (maxdisp < 1)
        maxdisp = 1;
    char *const *rows = items != nullptr ? *items : nullptr;
    const char *heading = title != nullptr ? *title : nullptr;
    int first = startdisp;
    int16_t result = MENU_QUIT;
    bool redraw = true;
    for (;;) {
        if (first < 0 || first >= totaldisp)
            first = 0;
        int shownRows = totaldisp - first < maxdisp ? totaldisp - first : maxdisp;
        if (redraw)
            draw(io, heading, rows, first, shownRows);
        redraw = true;
        fprintf(io->out, "\n%s> ", io->command_prompt);
        char *line = nullptr;
        const int16_t got = menu_read_line(io, &line);
        if (got < 0)
            break;   /* end of input: quit */
        int16_t code = MENU_UNKNOWN;
        const char c0 = lower(line[0]);
        const char c1 = c0 != '\0' ? lower(line[1]) : '\0';
        /* A line longer than what is kept is no row number, whatever its kept part holds: its digits
           past the cut are unknown. It falls through to the character rules like every line that
           names no row on the page, and a digit there is an unknown command; the rules read only
           its first two characters, which are kept. */
        const int n = got == MENU_LINE_CUT ? -1 : menu_row_number(line);
        const bool onpage = c0 == '\0' || (n >= 1 && n <= shownRows);
        const int index = onpage ? first + (c0 == '\0' ? 0 : n - 1) : -1;
        if (onpage) {
            if (shownRows > 0) {
                *select = index;
                code = MENU_SELECT;
            } else {
                code = kRedraw;   /* nothing to select */
            }
        } else if (c0 == ' ' || (c0 == 'n' && c1 != 'i')) {
            code = MENU_NEXTPAGE;
        } else if (c0 == 'p' && c1 != 'i') {
            code = MENU_PREVPAGE;
        } else if (c0 == 'n') {
            code = MENU_NEXTITEM;
        } else if (c0 == 'p') {
            code = MENU_PREVITEM;
        } else if (c0 == 'b' || c0 == 'u' || c0 == '`' || c0 == kEscape) {
            code = MENU_BACK;
        } else if (c0 == 'q') {
            code = c1 == '!' ? static_cast<int16_t>(MENU_QUIT) : menu_ask_quit(io);
        } else if (c0 == 'h' || c0 == '?') {
            code = show_help(io) == MENU_QUIT ? MENU_QUIT : MENU_HELP;
        } else {
            fputs("Unknown command: ", io->out);
            fputc(shownchar(static_cast<unsigned char>(line[0]), 0), io->out);
            fputs("\nType h for help on valid commands.\n", io->out);
            redraw = false;
        }
        free(line);
        if (code == MENU_NEXTPAGE)
            first += shownRows;
        else if (code == MENU_PREVPAGE)
            first -= shownRows;
        else if (code != MENU_HELP && code != kRedraw && code != MENU_UNKNOWN) {
            result = code;
            break;
        }
    }
    fflush(io->out);
    release(title, items, totaldisp);
    return result;
}
