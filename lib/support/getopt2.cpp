/* The single-letter switch parser with argument files ("@file" words). */
#include "getopt2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libzarnel.h"

namespace {

/* The word of a complaint comes from the command line or an argument file's contents: its control
   bytes are shown as \xNN, so that none reaches the terminal. */
void complain(const getopt1s *o, const char *fmt, const char *arg)
{
    if (o->opterr1 == 0)
        return;
    std::string shown = zk_shown(arg);
    std::fprintf(stderr, fmt, shown.c_str());
    std::fflush(stderr);
}

void complain_letter(const getopt1s *o, const char *fmt, int c)
{
    const char letter[2] = {static_cast<char>(c), '\0'};
    complain(o, fmt, letter);
}

void close_file(getopt1s *o)
{
    std::free(o->argv2);
    std::free(o->argv2buf);
    o->argv2 = nullptr;
    o->argv2buf = nullptr;
    o->argc2 = 0;
    o->opt2 = 0;
}

// The switches have ended. Inside an argument file the caller cannot see the file's words, so
// the file is released and optind1 is put back on the command line: at the "@" word when words
// are left in the file (they are reported as left over, like any word after the switches), else
// at the word after it.
int end_of_switches(getopt1s *o)
{
    if (o->opt2 != 0) {
        bool left = o->optind1 < o->argc2;
        close_file(o);
        o->optind1 = left ? o->optind2 - 1 : o->optind2;
    }
    return -1;
}

// Adds a loaded argument file to the record's list. The name points into the caller's argv, which
// outlives the parse. A list that cannot grow loses the name: the run goes on, only the check of
// its log against that file is missing.
void remember_file(getopt1s *o, char *name)
{
    if (o->nargfiles < 0 || o->nargfiles >= INT32_MAX - 1)
        return;
    size_t n = static_cast<size_t>(o->nargfiles);
    auto *grown = static_cast<char **>(std::realloc(o->argfiles, (n + 1) * sizeof(char *)));
    if (grown == nullptr)
        return;
    grown[n] = name;
    o->argfiles = grown;
    o->nargfiles++;
}

bool read_whole(std::FILE *f, std::string &text)
{
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return std::ferror(f) == 0;
}

} // namespace

void initgetopt1(getopt1s *opt1s)
{
    if (opt1s == nullptr)
        return;
    opt1s->opterr1 = 1;
    opt1s->optind1 = 1;
    opt1s->optopt1 = 1;
    opt1s->optarg1 = nullptr;
    opt1s->sp = 1;
    opt1s->opt2 = 0;
    opt1s->optind2 = 0;
    opt1s->argc2 = 0;
    opt1s->argv2buf = nullptr;
    opt1s->argv2 = nullptr;
    opt1s->argfiles = nullptr;
    opt1s->nargfiles = 0;
}

void donegetopt1(getopt1s *opt1s)
{
    if (opt1s == nullptr)
        return;
    close_file(opt1s);
    std::free(opt1s->argfiles);
    initgetopt1(opt1s);
}

int _getoptfile(getopt1s *opt1s, const char *filename)
{
    if (opt1s == nullptr)
        return -1;
    const char *shown = filename != nullptr ? filename : "";
    std::FILE *f = (filename != nullptr && filename[0] != '\0') ? std::fopen(filename, "r") : nullptr;
    if (f == nullptr) {
        complain(opt1s, ": could not open command list file -- %s", shown);
        return -1;
    }
    char *buf = nullptr;
    char **words = nullptr;
    try {
        std::string text;
        bool ok = read_whole(f, text);
        std::fclose(f);
        f = nullptr;
        if (!ok) {
            complain(opt1s, ": could not open command list file -- %s", shown);
            return -1;
        }
        size_t len = text.size();
        buf = static_cast<char *>(std::malloc(len + 1));
        if (buf == nullptr)
            throw std::bad_alloc();
        std::memcpy(buf, text.data(), len);
        buf[len] = '\0';

        std::vector<char *> list;
        size_t i = 0;
        while (i < len) {
            if (zk_is_space(buf[i])) {
                i++;
                continue;
            }
            char mark = buf[i];
            if (mark == '\'' || mark == '"') {
                size_t start = i + 1;
                size_t end = start;
                while (end < len && buf[end] != mark)
                    end++;
                buf[end] = '\0';  // the closing mark, or the terminator at len
                // An empty pair of marks is an empty word, so that "-o ''" gives the switch an
                // empty argument (which it can refuse) instead of the next word.
                list.push_back(buf + start);
                i = end + 1;
                continue;
            }
            size_t start = i;
            while (i < len && !zk_is_space(buf[i]))
                i++;
            buf[i] = '\0';
            list.push_back(buf + start);
            i++;
        }
        if (list.size() >= static_cast<size_t>(INT32_MAX))
            throw std::bad_alloc();
        words = static_cast<char **>(std::malloc((list.size() + 1) * sizeof(char *)));
        if (words == nullptr)
            throw std::bad_alloc();
        for (size_t k = 0; k < list.size(); k++)
            words[k] = list[k];
        words[list.size()] = nullptr;
        opt1s->argv2buf = buf;
        opt1s->argv2 = words;
        opt1s->argc2 = static_cast<int32_t>(list.size());
        return 0;
    } catch (const std::bad_alloc &) {
        if (f != nullptr)
            std::fclose(f);
        std::free(buf);
        std::free(words);
        complain(opt1s, ": could not alloc memory for command list file -- %s", shown);
        return -1;
    }
}

int getopt1(getopt1s *opt1s, int argc, char **argv, const char *opts)
{
    getopt1s *o = opt1s;
    if (o == nullptr)
        return -1;
    if (argv == nullptr)
        argc = 0;

    int count = o->opt2 != 0 ? o->argc2 : argc;
    char **list = o->opt2 != 0 ? o->argv2 : argv;

    // Inside a group of switches the position must still lie on a letter of the current word;
    // a record that was moved by hand starts a new word instead of reading past its end.
    if (o->sp != 1) {
        bool inside = o->optind1 >= 0 && o->optind1 < count && list[o->optind1] != nullptr &&
                      o->sp > 1 && std::strlen(list[o->optind1]) > static_cast<size_t>(o->sp);
        if (!inside)
            o->sp = 1;
    }

    if (o->sp == 1) {
        for (;;) {
            if (o->opt2 != 0 && o->optind1 >= o->argc2) {
                o->optind1 = o->optind2;
                close_file(o);
            }
            count = o->opt2 != 0 ? o->argc2 : argc;
            list = o->opt2 != 0 ? o->argv2 : argv;
            if (o->optind1 < 0 || o->optind1 >= count || list[o->optind1] == nullptr)
                return -1;
            const char *word = list[o->optind1];
            if (o->opt2 == 0 && word[0] == '@') {
                if (_getoptfile(o, word + 1) != 0)
                    return -1;
                remember_file(o, list[o->optind1] + 1);
                o->opt2 = 1;
                o->optind2 = o->optind1 + 1;
                o->optind1 = 0;
                continue;  // an empty file is closed again at once by the test above
            }
            break;
        }
        const char *word = list[o->optind1];
        if (word[0] != '-' || word[1] == '\0')
            return end_of_switches(o);
        if (std::strcmp(word, "--") == 0) {
            o->optind1++;
            return end_of_switches(o);
        }
    }

    char *word = list[o->optind1];
    int c = static_cast<unsigned char>(word[o->sp]);
    o->optopt1 = c;
    o->optarg1 = nullptr;

    if (opts == nullptr || opts[0] == '\0') {
        if (word[o->sp + 1] != '\0')
            o->optarg1 = word + o->sp + 1;
        o->optind1++;
        o->sp = 1;
        return c;
    }

    const char *cp = std::strchr(opts, c);
    if (c == ':' || cp == nullptr) {
        complain_letter(o, ": illegal option -- %s", c);
        o->sp++;
        if (word[o->sp] == '\0') {
            o->sp = 1;
            o->optind1++;
        }
        return '?';
    }
    if (cp[1] == ':') {
        if (word[o->sp + 1] != '\0') {
            o->optarg1 = word + o->sp + 1;
            o->optind1++;
        } else {
            o->optind1++;
            if (o->optind1 < count && list[o->optind1] != nullptr) {
                o->optarg1 = list[o->optind1];
                o->optind1++;
            } else {
                complain_letter(o, ": option requires an argument -- %s", c);
                o->sp = 1;
                return '?';
            }
        }
        o->sp = 1;
        return c;
    }
    o->sp++;
    if (word[o->sp] == '\0') {
        o->sp = 1;
        o->optind1++;
    }
    return c;
}
