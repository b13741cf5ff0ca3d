/* The browser's paged, numbered menu and its prompts, on a pair of text streams. */
#ifndef ZARNEL_OBJWALK_MENU_H
#define ZARNEL_OBJWALK_MENU_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest command prompt, without its terminator. */
#define MENU_PROMPT_CHARS 80

/* The terminal of the browser: commands are read from in, screens written to out (standard input
   and output in the program, memory streams in the tests). command_prompt is printed before every
   command ("\n%s> "). */
typedef struct S_MenuIO {
    FILE *in;
    FILE *out;
    char command_prompt[MENU_PROMPT_CHARS + 1];
} S_MenuIO;

/* Codes of select_menu. MENU_SELECT, MENU_BACK, MENU_NEXTITEM, MENU_PREVITEM, MENU_QUIT and
   MENU_NOTHING (the quit question answered no) are returned; the others name commands that the
   menu handles itself. */
enum {
    MENU_UNKNOWN = -1,
    MENU_NOTHING = 0,
    MENU_SELECT = 1,
    MENU_BACK = 6,
    MENU_NEXTPAGE = 7,
    MENU_PREVPAGE = 8,
    MENU_NEXTITEM = 9,
    MENU_PREVITEM = 10,
    MENU_QUIT = 12,
    MENU_HELP = 13
};

/* Shows the page of the list items (totaldisp rows) that starts at row startdisp (row 0 when
   startdisp is negative or past the end), at most maxdisp rows, under *title ("no title" when
   null), and reads commands until one leaves the menu: paging, help and unknown commands are
   handled here. A selection stores the list index of the row in *select and gives MENU_SELECT; an
   empty line or a row number in a list without rows redraws it. A line longer than MENU_LINE_KEPT
   characters names no row (an unknown command when it begins with a digit). Every row of the list
   can be selected, however long the list (an object may hold more elements than 16 bits count).
   End of input, at the prompt or at any question, gives MENU_QUIT.
   Takes ownership of *title, of every text of *items and of the array *items (all malloc'd; any of
   them may be null), frees them all before returning and sets *title and *items to null.
   Control characters of the texts are shown as blanks (line ends in rows, tabs) or '.'. */
int16_t select_menu(S_MenuIO *io, char **title, char ***items, int totaldisp, int startdisp, int maxdisp,
                    int32_t *select);

/* Characters of an input line that are kept; the rest of a longer line is read and dropped. */
#define MENU_LINE_KEPT 65536

/* menu_read_line's result for a line longer than MENU_LINE_KEPT characters, of which only the first
   MENU_LINE_KEPT are kept: nothing that depends on the rest of the line (a number) can be read from
   it. */
#define MENU_LINE_CUT 1

/* Reads one line of io->in, however long, into a malloc'd text without its line end (a carriage
   return right before it is dropped too); *line receives it and the caller frees it. A NUL byte of
   the line is held as the byte 0x01, so that the text ends where the line does: every command and
   answer reads both as a character of no meaning and shows both as '.'. 0 for a line held whole;
   MENU_LINE_CUT for a longer line, *line then holding its first MENU_LINE_KEPT characters; -1 at the
   end of the input (nothing read) or when memory runs out, *line then null. */
int16_t menu_read_line(S_MenuIO *io, char **line);

/* Asks "Do you really want to quit? " and reads the answer: MENU_QUIT when it begins with y or Y
   or the input has ended, else MENU_NOTHING. */
int16_t menu_ask_quit(S_MenuIO *io);

/* Prints "\nPress <Enter> key to continue\n" and reads one line: MENU_NOTHING, or MENU_QUIT when
   the input has ended. */
int16_t menu_wait_enter(S_MenuIO *io);

/* The number written on a line of decimal digits (blanks may follow); numbers above INT_MAX count
   as INT_MAX. -1 for any other line. */
int menu_row_number(const char *line);

/* Writes text to io->out with every control character (0x00-0x1F, 0x7F, 0x80-0x9F) shown as '.',
   white-space controls as a blank; line feeds are kept when keep_newlines is set. */
void menu_put_text(S_MenuIO *io, const char *text, int keep_newlines);

#ifdef __cplusplus
}
#endif

#endif
