/* Option strings: one-letter options with values, such as "m=0,f=3" or "-a:1 -b:2". */
#include "opts.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Returns 0 when the record may be used, else the code that the calling operation passes straight
// on. The flag is compared with exactly 1, the value initOPTS stores, so a record released by
// freeOPTS gives -2.
int check(const OPTS *po)
{
    if (po == nullptr)
        return OPTS_ENULL;
    if (po->optstructinitialized != 1)
        return OPTS_EINIT;
    return 0;
}

bool is_sep(const OPTS *po, char c)
{
    // The terminator never counts as a separator, so loops that look for one must test for the end
    // of the string themselves. With noptws 0 no character matches.
    return c != '\0' && std::memchr(po->optws, c, static_cast<size_t>(po->noptws)) != nullptr;
}

// Where the value that begins at s ends: at a separator, or, for a configuration without
// separators, at the next prefix character; else at the end of the string.
const char *value_end(const OPTS *po, const char *s)
{
    // With separators configured the prefix character is ordinary text inside a value: under
    // initOPTS_L1, "-a:1-2 -b:3" gives a the value "1-2".
    if (po->noptws > 0) {
        while (*s != '\0' && !is_sep(po, *s))
            s++;
    } else if (po->optcharprefix != '\0') {
        while (*s != '\0' && *s != po->optcharprefix)
            s++;
    } else {
        s += std::strlen(s);
    }
    return s;
}

// Puts the record between scans. The null baseptr is what makes the next getnextopt take its
// argument as a new string; the configuration and the tables stay.
void clear_scan(OPTS *po)
{
    std::memset(po->optcharmask, 0, sizeof po->optcharmask);
    po->optfound = -1;
    po->currentopt = -1;
    po->currentpos = nullptr;
    po->baseptr = nullptr;
    po->optstrlength = 0;
}

void free_tables(OPTS *po)
{
    // noptsstored counts allocated entries, not filled ones. Unfilled entries are null from
    // calloc, and free accepts null, so a half-built table can be released here too.
    for (int i = 0; i < po->noptsstored; i++) {
        if (po->ppoptname != nullptr)
            std::free(po->ppoptname[i]);
        if (po->ppoptval != nullptr)
            std::free(po->ppoptval[i]);
    }
    std::free(po->ppoptname);
    std::free(po->ppoptval);
    po->ppoptname = nullptr;
    po->ppoptval = nullptr;
    po->noptsstored = 0;
}

} // namespace

// Success is 1 here, while the other operations report it as 0 or a count. Both lengths are
// checked before the first write, so a refused configuration leaves the record as it was.
int initOPTS(OPTS *po, const char *optchars, int optcharprefix, int optcharsuffix, const char *optws,
             int optionrepeat, int optfilechar)
{
    if (po == nullptr)
        return OPTS_ENULL;
    if (optchars == nullptr)
        optchars = "";
    if (optws == nullptr)
        optws = "";
    size_t nws = std::strlen(optws);
    size_t nchars = std::strlen(optchars);
    if (nws > OPTS_MAXWS)
        return OPTS_EEND;
    if (nchars > OPTS_MAXCHARS)
        return OPTS_EUNKNOWN;
    std::memset(po->optws, 0, sizeof po->optws);
    std::memcpy(po->optws, optws, nws);
    po->noptws = static_cast<int32_t>(nws);
    po->optcharprefix = static_cast<char>(optcharprefix);
    po->optcharsuffix = static_cast<char>(optcharsuffix);
    std::memset(po->optchars, 0, sizeof po->optchars);
    std::memcpy(po->optchars, optchars, nchars);
    po->noptchars = static_cast<int32_t>(nchars);
    po->optionrepeat = optionrepeat != 0 ? 1 : 0;
    po->optfilechar = static_cast<char>(optfilechar);
    // The old pointers are overwritten without being freed because the record may be fresh memory
    // holding arbitrary values.
    po->ppoptname = nullptr;
    po->ppoptval = nullptr;
    po->noptsstored = 0;
    clear_scan(po);
    po->optstructinitialized = 1;
    return 1;
}

int initOPTS_L1(OPTS *po, const char *optchars)
{
    return initOPTS(po, optchars, '-', ':', " \t", 0, '@');
}

int initOPTS_L2(OPTS *po, const char *optchars)
{
    // Each character of ", " separates on its own, and getnextopt passes just one. In "m=0, f=3"
    // the blank after the comma is therefore taken as the next letter, which gives -12 unless
    // blank is an option letter.
    return initOPTS(po, optchars, 0, '=', ", ", 0, '@');
}

int reinitOPTS(OPTS *po)
{
    if (int r = check(po); r != 0)
        return r;
    clear_scan(po);
    return 0;
}

int getnextopt(OPTS *po, const char *optstr, char *poptioncharfound, const char **pcurrentpos)
{
    if (int r = check(po); r != 0)
        return r;
    const char *pos;
    // First call of a scan: the string starts at an option, so no value is skipped. An error after
    // this point leaves baseptr set, and reinitOPTS is needed before another string can be
    // scanned.
    if (po->baseptr == nullptr) {
        if (optstr == nullptr)
            return OPTS_EEND;
        po->baseptr = optstr;
        po->currentpos = optstr;
        po->optstrlength = static_cast<int32_t>(std::strlen(optstr));
        pos = optstr;
    } else {
        // Here the text is taken to start inside the previous option's value, whichever string it
        // belongs to.
        pos = optstr != nullptr ? optstr : po->currentpos;
        if (pos == nullptr)
            return OPTS_EEND;
        if (po->noptws > 0) {
            while (*pos != '\0' && !is_sep(po, *pos))
                pos++;
            // No separator after the value means it was the last one.
            if (*pos == '\0')
                return OPTS_EEND;
            pos++;
        } else if (po->optcharprefix == '\0') {
            // Without separators and without a prefix nothing marks where the next option starts.
            return OPTS_EEND;
        }
    }
    const char *letter = pos;
    // The search runs ahead to the next prefix, so extra blanks or stray text before it are passed
    // over. Without separators this search alone also skips the previous value.
    if (po->optcharprefix != '\0') {
        letter = std::strchr(pos, po->optcharprefix);
        if (letter == nullptr)
            return OPTS_EEND;
        letter++;
    }
    if (*letter == '\0')
        return OPTS_EEND;
    const void *hit = std::memchr(po->optchars, *letter, static_cast<size_t>(po->noptchars));
    if (hit == nullptr)
        return OPTS_EUNKNOWN;
    int idx = static_cast<int>(static_cast<const char *>(hit) - po->optchars);
    // Marks are kept per index in optchars and last until the scan state is cleared.
    if (po->optionrepeat == 0 && po->optcharmask[idx] != 0)
        return OPTS_EREPEAT;
    po->optcharmask[idx] = 1;
    const char *value = letter + 1;
    // The suffix is optional and at most one is skipped: with ':' both "-a1" and "-a:1" give "1",
    // and "-a::1" gives ":1".
    if (po->optcharsuffix != '\0' && *value == po->optcharsuffix)
        value++;
    po->optfound = idx;
    po->currentopt = idx;
    po->currentpos = value;
    if (poptioncharfound != nullptr)
        *poptioncharfound = *letter;
    if (pcurrentpos != nullptr)
        *pcurrentpos = value;
    return idx;
}

int vallen(OPTS *po, const char *valstr, const char **pcurrentpos)
{
    if (int r = check(po); r != 0)
        return r;
    if (valstr == nullptr) {
        if (pcurrentpos != nullptr)
            *pcurrentpos = valstr;
        return 0;
    }
    const char *end = value_end(po, valstr);
    if (pcurrentpos != nullptr)
        *pcurrentpos = end;
    return static_cast<int>(end - valstr);
}

int copyval(OPTS *po, const char *valstr, char *address, int maxchars, const char **pcurrentpos)
{
    if (int r = check(po); r != 0)
        return r;
    int n = 0;
    if (valstr != nullptr && address != nullptr && maxchars >= 0) {
        size_t len = static_cast<size_t>(value_end(po, valstr) - valstr);
        // A longer value is cut without an error. The position stored below then lies inside the
        // value, at the first character not copied.
        if (len > static_cast<size_t>(maxchars))
            len = static_cast<size_t>(maxchars);
        std::memcpy(address, valstr, len);
        address[len] = '\0';
        n = static_cast<int>(len);
    }
    if (pcurrentpos != nullptr)
        *pcurrentpos = valstr != nullptr ? valstr + n : valstr;
    return n;
}

// Counts by running a whole scan, so a scan in progress on the same record is lost. For "m=0,f=3"
// under initOPTS_L2 the calls stop at "0,f=3", then at "3", then report the end: 2.
int noptsfound(OPTS *po, const char *optstr)
{
    if (int r = check(po); r != 0)
        return r;
    clear_scan(po);
    int count = 0;
    const char *pos = optstr;
    for (;;) {
        int r = getnextopt(po, pos, nullptr, &pos);
        if (r == OPTS_EEND)
            break;
        if (r < 0) {
            clear_scan(po);
            return r;
        }
        count++;
    }
    clear_scan(po);
    return count;
}

int allocOPTStable(OPTS *po, int nentries)
{
    if (int r = check(po); r != 0)
        return r;
    // The old tables go first, so a failed allocation leaves none. A count below 1 just releases
    // them.
    free_tables(po);
    if (nentries < 1)
        return 0;
    auto **names = static_cast<char **>(std::calloc(static_cast<size_t>(nentries), sizeof(char *)));
    auto **vals = static_cast<char **>(std::calloc(static_cast<size_t>(nentries), sizeof(char *)));
    if (names == nullptr || vals == nullptr) {
        std::free(names);
        std::free(vals);
        return OPTS_ENOMEM;
    }
    po->ppoptname = names;
    po->ppoptval = vals;
    po->noptsstored = nentries;
    return 0;
}

// Works in two passes, counting and then filling, so that a malformed string is rejected before
// the earlier tables are touched.
int buildoptstable(OPTS *po, const char *optstr, char ***ppoptnames, char ***ppoptvals)
{
    if (int r = check(po); r != 0)
        return r;
    if (optstr == nullptr || optstr[0] == '\0')
        return OPTS_EEMPTY;
    // Zero is possible too, for instance when no prefix occurs in the string; the output pointers
    // are then not written.
    int n = noptsfound(po, optstr);
    if (n <= 0)
        return n;
    if (allocOPTStable(po, n) != 0)
        return OPTS_ENOMEM;
    const char *pos = optstr;
    for (int i = 0; i < n; i++) {
        char letter = 0;
        // noptsfound left the scan cleared, so the first round starts a new scan at optstr and
        // later rounds continue from the value start in pos.
        int r = getnextopt(po, pos, &letter, &pos);
        if (r < 0)
            break;  // cannot happen: the same string was just counted
        int len = vallen(po, pos, nullptr);
        auto *name = static_cast<char *>(std::malloc(2));
        auto *val = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
        // This pair is not in the tables yet and must be freed separately; free_tables releases
        // the entries stored in earlier rounds.
        if (name == nullptr || val == nullptr) {
            std::free(name);
            std::free(val);
            free_tables(po);
            clear_scan(po);
            return OPTS_ENOMEM;
        }
        name[0] = letter;
        name[1] = '\0';
        copyval(po, pos, val, len, nullptr);
        po->ppoptname[i] = name;
        po->ppoptval[i] = val;
    }
    // Drops the pointers into optstr, which the caller may release after the return.
    clear_scan(po);
    if (ppoptnames != nullptr)
        *ppoptnames = po->ppoptname;
    if (ppoptvals != nullptr)
        *ppoptvals = po->ppoptval;
    return n;
}

int freeOPTStable(OPTS *po)
{
    if (int r = check(po); r != 0)
        return r;
    free_tables(po);
    return 0;
}

int freeOPTbufs(OPTS *po)
{
    return freeOPTStable(po);
}

// The flag is cleared last, since freeOPTbufs needs it set. A second call returns -2 and frees
// nothing.
int freeOPTS(OPTS *po)
{
    if (int r = freeOPTbufs(po); r != 0)
        return r;
    po->optstructinitialized = 0;
    return 0;
}

// Null names or values count as empty text. With the defaults, names "a", "b" and values "1", "2"
// give "a=1", a tab and "b=2".
char *gettabbedoptsstr(char **ppoptnames, char **ppoptvals, int nopts, const char *equal,
                       const char *separator)
{
    if (nopts < 1 || ppoptnames == nullptr || ppoptvals == nullptr)
        return nullptr;
    if (equal == nullptr)
        equal = "=";
    if (separator == nullptr)
        separator = "\t";
    try {
        std::string out;
        for (int i = 0; i < nopts; i++) {
            if (i > 0)
                out += separator;
            out += ppoptnames[i] != nullptr ? ppoptnames[i] : "";
            out += equal;
            out += ppoptvals[i] != nullptr ? ppoptvals[i] : "";
        }
        // The text is copied out of the string into malloc memory because the caller releases it
        // with free.
        auto *s = static_cast<char *>(std::malloc(out.size() + 1));
        if (s != nullptr)
            std::memcpy(s, out.c_str(), out.size() + 1);
        return s;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
