/* Interfile reader: definition loading, header key trees, value queries and the header check. */
#include "interfil.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "getfn.h"
#include "getfn-internal.h"
#include "libzarnel.h"
#include "log.h"

/* Entry points of the generated scanners and parsers of the definition file (ifdlex, ifdgram) and
   of headers (iflex, ifgram); their user parameter is the parse context. Declared here because
   the generated headers of the two grammars cannot share one translation unit (same token names). */
int ifdlex_init_extra(INTERFILEdefIO *user_defined, void **scanner);
void ifdset_in(FILE *in, void *scanner);
int ifdlex_destroy(void *scanner);
int ifdparse(void *parm);
int iflex_init_extra(INTERFILEIO *user_defined, void **scanner);
void ifset_in(FILE *in, void *scanner);
int iflex_destroy(void *scanner);
int ifparse(void *parm);

const char valuetypenames[7][11] = {"UNKNOWN", "Numeric", "ASCII", "ASCIIlist", "DateFormat", "TimeFormat", "NULL"};

namespace {

interfile_fault_func fault_handler = nullptr;

/* Copies src into dst of size bytes, cutting it to size - 1 characters. */
void copy_bounded(char *dst, const char *src, size_t size)
{
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

InterfileElement *new_node(ECT type, int16_t keykey, char *valueptr)
{
    InterfileElement *e = static_cast<InterfileElement *>(calloc(1, sizeof(InterfileElement)));
    if (!e) return nullptr;
    e->cell.typeofcell = type;
    e->cell.keykey = keykey;
    e->cell.valueptr = valueptr;
    return e;
}

void append_child(InterfileElement *parent, InterfileElement *child)
{
    child->parent = parent;
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last)
        parent->last->next = child;
    else
        parent->first = child;
    parent->last = child;
}

/* Frees a node with its subtree, children before their parent. */
void free_tree(InterfileElement *e)
{
    if (!e) return;
    InterfileElement *c = e->first;
    while (c) {
        InterfileElement *n = c->next;
        free_tree(c);
        c = n;
    }
    free(e);
}

bool valid_key(const INTERFILEdef *Idef, int keykey)
{
    return Idef && keykey >= 1 && keykey <= Idef->usedkey;
}

bool same_normalized(const char *a, const char *b)
{
    char na[INTERFILE_KEYSIZE], nb[INTERFILE_KEYSIZE];
    return strcmp(normalizeinterkey(a, na), normalizeinterkey(b, nb)) == 0;
}

const char *const section_keys[] = {"INTERFILE", "GENERAL DATA", "GENERAL IMAGE DATA", "END OF INTERFILE"};
const char *const group_opening_keys[] = {"Static Study (each frame)", "Dynamic Study (each frame group)",
                                          "Gated Study (each time window)"};

bool is_group_opening(const INTERFILEdef *Idef, int keykey)
{
    if (!valid_key(Idef, keykey) || !Idef->normkeys[keykey]) return false;
    char n[INTERFILE_KEYSIZE];
    for (const char *k : group_opening_keys)
        if (strcmp(Idef->normkeys[keykey], normalizeinterkey(k, n)) == 0) return true;
    return false;
}

/* ---- Searching a header tree ---- */

/* One search keeps the condition nodes that it is evaluating, so that a condition that needs
   itself (its key unknown, or reachable only through the block it conditions) does not hold
   instead of recursing without end. */
struct Evaluating {
    const InterfileElement *cond;
    const Evaluating *outer;
};

struct Search {
    INTERFILE *I;
    const Evaluating *evaluating;
};

InterfileElement *search_list(Search &s, InterfileElement *first, int keykey);

/* Whether the header's value of the condition key equals one of the condition's alternatives. */
bool condition_holds(Search &s, const InterfileElement *cond)
{
    if (cond->cell.keykey == 0 || !cond->cell.valueptr) return false;
    for (const Evaluating *e = s.evaluating; e; e = e->outer)
        if (e->cond == cond) return false;
    const Evaluating frame{cond, s.evaluating};
    s.evaluating = &frame;
    InterfileElement *keynode = search_list(s, s.I->root->first, cond->cell.keykey);
    s.evaluating = frame.outer;
    if (!keynode || !keynode->cell.valueptr) return false;

    std::string_view value(keynode->cell.valueptr);
    std::string_view text(cond->cell.valueptr);
    size_t p = 0;
    if (p < text.size() && text[p] == '"') p++;
    for (;;) {
        size_t bar = text.find('|', p);
        size_t end = bar == std::string_view::npos ? text.size() : bar;
        std::string_view alt = text.substr(p, end - p);
        if (!alt.empty() && alt.back() == '"') alt.remove_suffix(1);
        if (alt.size() == value.size() && strncasecmp(alt.data(), value.data(), alt.size()) == 0) return true;
        if (bar == std::string_view::npos) break;
        p = bar + 1;
        if (p < text.size() && text[p] == '"') p++;
    }
    return false;
}

bool opens_group(const InterfileElement *node);

/* The search in one node and its subtree. */
InterfileElement *search_node(Search &s, InterfileElement *n, int keykey)
{
    switch (n->cell.typeofcell) {
    case ECT_KVP:
        if (n->cell.keykey == keykey) return n;
        return search_list(s, n->first, keykey);
    case ECT_IF:
        return n->first && condition_holds(s, n) ? search_list(s, n->first, keykey) : nullptr;
    case ECT_FOR:
        /* Every group of a block is a copy of its first, and a condition inside a group reads
           its key from the whole header, so it holds alike in every group: a key that the first
           group does not hold is in none of the others, which need not be walked. */
        for (InterfileElement *c = n->first; c && (c == n->first || !opens_group(c)); c = c->next)
            if (InterfileElement *hit = search_node(s, c, keykey)) return hit;
        return nullptr;
    default:
        return search_list(s, n->first, keykey);
    }
}

InterfileElement *search_list(Search &s, InterfileElement *first, int keykey)
{
    for (InterfileElement *n = first; n; n = n->next)
        if (InterfileElement *hit = search_node(s, n, keykey)) return hit;
    return nullptr;
}

/* The first node of the key that the header's values make reachable, or null. */
InterfileElement *searchinterkey(INTERFILE *I, int keykey)
{
    if (!I || !I->root) return nullptr;
    Search s{I, nullptr};
    return search_list(s, I->root->first, keykey);
}

} // namespace

/* What makes lookups in a header tree independent of its size: the key nodes of each key among
   the children of a node, in order, so that occurrence n is found without walking the n - 1
   before it, and the number of groups of each repeated block. Built as lookups ask for them and
   kept up to date as groups are added. */
struct InterfileIndex {
    std::map<std::pair<const InterfileElement *, int16_t>, std::vector<InterfileElement *>> keys;
    std::map<const InterfileElement *, uint32_t> groups;
};

namespace {

/* The occurrences of the key of node from node on: node and the following sibling key nodes of its
   key. The search for a key stops at the first of them among its siblings, so node is the first
   of the list except for a caller that starts elsewhere. May throw std::bad_alloc. */
struct Occurrences {
    const std::vector<InterfileElement *> *list;
    size_t from;
    size_t size() const { return list->size() - from; }
    InterfileElement *operator[](size_t i) const { return (*list)[from + i]; }
};

Occurrences occurrences_of(INTERFILE *I, InterfileElement *node)
{
    if (!I->index) I->index = new InterfileIndex;
    const int16_t keykey = node->cell.keykey;
    auto at = I->index->keys.find({node->parent, keykey});
    if (at == I->index->keys.end()) {
        std::vector<InterfileElement *> list;
        for (InterfileElement *e = node->parent ? node->parent->first : node; e; e = e->next)
            if (e->cell.typeofcell == ECT_KVP && e->cell.keykey == keykey) list.push_back(e);
        at = I->index->keys.emplace(std::make_pair(node->parent, keykey), std::move(list)).first;
    }
    const std::vector<InterfileElement *> &list = at->second;
    size_t from = list.empty() || list.front() == node ? 0 : static_cast<size_t>(
                      std::find(list.begin(), list.end(), node) - list.begin());
    return Occurrences{&list, from};
}

/* Occurrence n (from 1) of the key: its first reachable node and the following sibling key nodes;
   null when there is none (or no memory to find it). */
InterfileElement *find_occurrence(INTERFILE *I, int keykey, int n)
{
    InterfileElement *e = searchinterkey(I, keykey);
    if (!e || n < 1) return e;
    try {
        Occurrences occ = occurrences_of(I, e);
        return static_cast<size_t>(n) <= occ.size() ? occ[static_cast<size_t>(n) - 1] : nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

/* ---- Building header trees ---- */

/* Copies the definition subtree under parent: key nodes without value, block texts pooled. */
bool copy_definition(INTERFILE *I, const InterfileElement *src, InterfileElement *parent)
{
    for (const InterfileElement *d = src; d; d = d->next) {
        char *text = nullptr;
        if (d->cell.typeofcell != ECT_KVP && d->cell.valueptr) text = AddToDStringBuffer(I->DSB, d->cell.valueptr);
        InterfileElement *e = new_node(d->cell.typeofcell, d->cell.keykey, text);
        if (!e) return false;
        append_child(parent, e);
        if (!copy_definition(I, d->first, e)) return false;
    }
    return true;
}

/* Copies a node of a group with its subtree under parent. A key that the first group filled
   starts without value in the copy, one that it left unfilled reads as the empty text. */
InterfileElement *copy_group_node(INTERFILE *I, const InterfileElement *src, InterfileElement *parent)
{
    char *text = src->cell.valueptr;
    if (src->cell.typeofcell == ECT_KVP)
        text = (src->cell.valueptr && *src->cell.valueptr) ? nullptr : AddToDStringBuffer(I->DSB, "");
    InterfileElement *e = new_node(src->cell.typeofcell, src->cell.keykey, text);
    if (!e) return nullptr;
    append_child(parent, e);
    for (const InterfileElement *c = src->first; c; c = c->next)
        if (!copy_group_node(I, c, e)) return nullptr;
    return e;
}

uint32_t subtree_size(const InterfileElement *e)
{
    uint32_t n = 1;
    for (const InterfileElement *c = e->first; c; c = c->next) n += subtree_size(c);
    return n;
}

/* Whether node starts a further group of its parent: a node of the same kind and key as the
   first child. The kind counts: a condition on the group's first key (the head loop's conditions
   on "process status") is part of the group, not the start of the next one. */
bool opens_group(const InterfileElement *node)
{
    const InterfileElement *first = node->parent ? node->parent->first : nullptr;
    return first && node != first && node->cell.typeofcell == first->cell.typeofcell &&
           node->cell.keykey == first->cell.keykey;
}

/* Nodes of the first group of parent, with their subtrees. */
uint32_t group_size(const InterfileElement *parent)
{
    uint32_t n = 0;
    for (const InterfileElement *src = parent->first; src && !opens_group(src); src = src->next) {
        n += subtree_size(src);
        if (n > INTERFILE_MAXGROUPNODES) break;
    }
    return n;
}

/* The groups of the repeated block parent; a block copied with a group of an outer block brings
   its groups along. May throw std::bad_alloc. */
uint32_t &groups_of(INTERFILE *I, const InterfileElement *parent)
{
    if (!I->index) I->index = new InterfileIndex;
    auto at = I->index->groups.find(parent);
    if (at == I->index->groups.end()) {
        uint32_t n = parent->first ? 1 : 0;
        for (const InterfileElement *c = parent->first; c; c = c->next)
            if (opens_group(c)) n++;
        at = I->index->groups.emplace(parent, n).first;
    }
    return at->second;
}

/* Appends a copy of the first group of parent and enters its keys in the index; returns the first
   node of the copy, or null. May throw std::bad_alloc. */
InterfileElement *add_group(INTERFILE *I, InterfileElement *parent)
{
    InterfileElement *first = parent->first;
    if (!first) return nullptr;
    uint32_t &groups = groups_of(I, parent);
    I->groupnodes += group_size(parent);
    InterfileElement *firstcopy = nullptr;
    const InterfileElement *src = first;
    do {
        InterfileElement *c = copy_group_node(I, src, parent);
        if (!c) return nullptr;
        if (!firstcopy) firstcopy = c;
        if (c->cell.typeofcell == ECT_KVP) {
            auto at = I->index->keys.find({parent, c->cell.keykey});
            if (at != I->index->keys.end()) at->second.push_back(c);
        }
        src = src->next;
    } while (src && !opens_group(src));
    groups++;
    return firstcopy;
}

/* A repeated block without a line that opens its groups: its first key is a simple key with a
   value (the detector-head loop starts with "number of projections"). Such a block gets its next
   group from a key line repeated without index (see addinterkeyindex). */
bool unmarked_block(const INTERFILEdef *Idef, const InterfileElement *block)
{
    const InterfileElement *first = block->first;
    return first && first->cell.typeofcell == ECT_KVP && valid_key(Idef, first->cell.keykey) &&
           Idef->typeofkey[first->cell.keykey] == EKT_SIMPLE && Idef->typeofvalue[first->cell.keykey] != EVT_NULL &&
           !is_group_opening(Idef, first->cell.keykey);
}

/* Why addinterkeyindex gave no node. */
enum class Refusal { None, Groups, Nodes, Memory };

/* The node that receives a line of the key with the given index (below 1: none), starting at the
   key's first reachable node. Groups are made only in repeated blocks; elsewhere an index beyond
   the occurrences that exist selects the last one. Null, with the reason in *why, when the groups
   to make would give a block more than INTERFILE_MAXGROUPS groups or the header's tree more than
   INTERFILE_MAXGROUPNODES copied nodes; then none is made. */
InterfileElement *addinterkeyindex(INTERFILE *I, InterfileElement *node, int keykey, int index, Refusal *why)
{
    *why = Refusal::None;
    try {
        Occurrences occ = occurrences_of(I, node);
        const size_t have = occ.size();
        size_t wanted = index >= 1 ? static_cast<size_t>(index) : have;
        const size_t count = std::min(wanted, have);
        InterfileElement *last = occ[count - 1];
        InterfileElement *parent = last->parent;
        bool repeated = parent && parent->cell.typeofcell == ECT_FOR;
        if (index < 1 && repeated) {
            if (is_group_opening(I->Idef, keykey)) {
                if (I->Idef->newloop == 0)
                    I->Idef->newloop = 1;
                else
                    wanted = count + 1;
            } else if (unmarked_block(I->Idef, parent) && last->cell.valueptr && *last->cell.valueptr) {
                /* The newest group already holds the header's value of this key: the line belongs
                   to the next group, as when a writer repeats a detector head's keys for the next
                   head. The empty text of a copied group is not a value of the header. */
                wanted = count + 1;
            }
        }
        if (count >= wanted || !repeated || !parent->first) return last;
        const uint64_t more = wanted - count;
        if (groups_of(I, parent) + more > INTERFILE_MAXGROUPS) {
            *why = Refusal::Groups;
            return nullptr;
        }
        if (I->groupnodes + more * group_size(parent) > INTERFILE_MAXGROUPNODES) {
            *why = Refusal::Nodes;
            return nullptr;
        }
        InterfileElement *group = nullptr;
        for (uint64_t i = 0; i < more; i++) {
            InterfileElement *g = add_group(I, parent);
            if (!g) break;
            group = g;
        }
        if (!group) return last;
        InterfileElement *receiver = nullptr;
        for (InterfileElement *e = group; e; e = e->next)
            if (e->cell.typeofcell == ECT_KVP && e->cell.keykey == keykey) receiver = e;
        return receiver ? receiver : last;
    } catch (const std::bad_alloc &) {
        *why = Refusal::Memory;
        return nullptr;
    }
}

void log_finding(INTERFILE *I, const char *finding, int keykey, int16_t occurrence, const char *value)
{
    const char *key = I->Idef->keys[keykey] ? I->Idef->keys[keykey] : "";
    if (I->Idef->typeofkey[keykey] == EKT_INDEXED)
        interfile_log(I, LL_Warning, "%s: %s [%hd] := %s", finding, key, occurrence, value);
    else
        interfile_log(I, LL_Warning, "%s: %s := %s", finding, key, value);
}

/* Value checks of one key; findings are logged as warnings and do not count as errors. */
void checkinterkeyvalue(INTERFILE *I, int keykey)
{
    InterfileElement *first = searchinterkey(I, keykey);
    int16_t checked = 0;
    for (InterfileElement *e = first; e; e = e->next) {
        if (e->cell.typeofcell != ECT_KVP || e->cell.keykey != keykey || !e->cell.valueptr) continue;
        checked++;
        const char *v = e->cell.valueptr;
        switch (I->Idef->typeofvalue[keykey]) {
        case EVT_Numeric: {
            double d;
            if (sscanf(v, "%lf", &d) == 0) log_finding(I, "Wrong value for <Numeric> type key", keykey, checked, v);
            break;
        }
        case EVT_ASCIIlist: {
            /* The empty text is what a copied group holds for a key that the header did not give. */
            bool found = *v == '\0';
            for (int i = 0; i < INTERFILE_MAXVALUES && I->Idef->values[keykey][i]; i++)
                if (strcasecmp(v, I->Idef->values[keykey][i]) == 0) found = true;
            if (!found) log_finding(I, "Not defined value for <ASCIIlist> type key", keykey, checked, v);
            break;
        }
        case EVT_NULL:
            if (*v) log_finding(I, "Value defined for a key of valuetype <NULL>", keykey, checked, v);
            break;
        default:
            break;
        }
    }
}

} // namespace

/* ---- Faults and logging ---- */

interfile_fault_func set_interfile_fault_handler(interfile_fault_func handler)
{
    interfile_fault_func old = fault_handler;
    fault_handler = handler;
    return old;
}

void interfile_syntax_error(S_IAppData *IApp, const char *msg, const char *what, const char *filename, uint32_t line)
{
    if (fault_handler) {
        fault_handler(msg);
        return;
    }
    std::string text;
    try {
        text = std::string(msg) + " in " + what + " " + zk_printable(filename) + " at line " + std::to_string(line);
    } catch (const std::bad_alloc &) {
        // Out of memory for the text: the kind of error is still told.
    }
    const char *shown = text.empty() ? msg : text.c_str();
    /* The log's verbosity decides what shows; its end stamp closes it as after any other error. */
    if (log_session *log = ZK_LOG(IApp))
        log_abort(log, shown);
    fprintf(stderr, "%s\n", shown);
    exit(1);
}

namespace {

/* Logs a message of header I with its non-printable bytes escaped. An error counts towards
   INTERFILE_MAXERRORS when counted is set; the first one beyond says so instead. */
void header_vlog(INTERFILE *I, int16_t level, bool counted, const char *fmt, va_list ap)
{
    if (!I || !I->log) return;
    if (level == 1 && counted) {
        if (I->errors >= INTERFILE_MAXERRORS) {
            if (I->errors == INTERFILE_MAXERRORS) {
                I->errors++;
                log_messagef(I->log, LL_Error, "Too many errors in INTERFILE %s: the others are not logged",
                             zk_printable(I->filename).c_str());
            }
            return;
        }
        I->errors++;
    }
    try {
        log_message(I->log, zk_printable(zk_vformat(fmt, ap).c_str()).c_str(), level);
    } catch (const std::bad_alloc &) {
        // Out of memory for the text: the message is lost, the reading goes on.
    }
}

/* The message that ends the reading: at error level whatever was logged before. */
void header_stop(INTERFILEIO *io, const char *fmt, ...) ZARNEL_PRINTF(2, 3);
void header_stop(INTERFILEIO *io, const char *fmt, ...)
{
    io->stop = 1;
    va_list ap;
    va_start(ap, fmt);
    header_vlog(io->I, LL_Error, false, fmt, ap);
    va_end(ap);
}

} // namespace

void interfile_log(INTERFILE *I, int16_t level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    header_vlog(I, level, true, fmt, ap);
    va_end(ap);
}

/* What the reading of a header file has seen: how far the file's start matches an Interfile
   header, and the line and its length for the checks of every byte. */
struct InterfileInput {
    enum { Mark, Blanks, Signature, Body } start = Mark;
    size_t matched = 0;    /* bytes of the byte-order mark, then of the signature, matched */
    uint32_t line = 1;     /* the line being read, from 1 */
    uint32_t length = 0;   /* its bytes so far */
    char lineend = 0;      /* the CR or LF that began the last line end, 0 after any other byte */
};

int interfile_read_input(INTERFILEIO *io, FILE *in, char *buf, int max)
{
    static const char mark[] = "\xEF\xBB\xBF";
    static const char signature[] = "!INTERFILE";
    InterfileInput *st = io->input;
    if (io->stop || !st || !in || max <= 0) return 0;
    const char *name = io->I && io->I->filename ? io->I->filename : "";
    size_t n = fread(buf, 1, static_cast<size_t>(max), in);
    if (n == 0) {
        if (ferror(in))
            header_stop(io, "INTERFILE %s cannot be read", name);
        else if (st->start != InterfileInput::Body)
            header_stop(io, "%s is not an Interfile header: it does not begin with \"!INTERFILE\"", name);
        return 0;
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = buf[i];
        const bool lineend = c == '\n' || c == '\r';
        if (st->start != InterfileInput::Body) {
            bool refused = false;
            if (st->start == InterfileInput::Mark) {
                /* The byte-order mark of a UTF-8 file is no text of the header. */
                if (c == mark[st->matched]) {
                    if (++st->matched == sizeof mark - 1) {
                        st->start = InterfileInput::Blanks;
                        st->matched = 0;
                    }
                    continue;
                }
                refused = st->matched > 0;
                st->start = InterfileInput::Blanks;
            }
            const bool blank = lineend || c == ' ' || c == '\t' || c == '\v' || c == '\f';
            if (refused || !(st->start == InterfileInput::Blanks && blank)) {
                if (refused || toupper(static_cast<unsigned char>(c)) != signature[st->matched]) {
                    header_stop(io, "%s is not an Interfile header: it does not begin with \"!INTERFILE\"", name);
                    return 0;
                }
                st->start = ++st->matched == sizeof signature - 1 ? InterfileInput::Body : InterfileInput::Signature;
            }
        }
        if (c == '\0') {
            header_stop(io, "%s is not an Interfile header: line %u holds a NUL byte", name, st->line);
            return 0;
        }
        if (lineend) {
            /* CR LF and LF CR end one line, as the scanner reads them. */
            if (st->lineend && st->lineend != c) {
                st->lineend = 0;
            } else {
                st->lineend = c;
                st->line++;
            }
            st->length = 0;
        } else {
            st->lineend = 0;
            if (++st->length > INTERFILE_MAXLINE) {
                header_stop(io, "INTERFILE %s: line %u is longer than %d bytes", name, st->line, INTERFILE_MAXLINE);
                return 0;
            }
        }
        buf[kept++] = c;
    }
    return static_cast<int>(kept);
}

int16_t interfile_definition_abort(S_IAppData *IApp, const char *msg)
{
    if (fault_handler) {
        fault_handler(msg);
        return -1;
    }
    log_abort(IApp ? IApp->log : nullptr, msg);
}

/* ---- Application record ---- */

void init_IAppData(S_IAppData *IApp, const char *title, const char *version, char *version_string)
{
    if (!IApp) return;
    IApp->title = title ? strdup(title) : nullptr;
    IApp->version = version ? strdup(version) : nullptr;
    IApp->getdeffile = getINTERFILEdeffilefromenvpath;
    if (version_string) snprintf(version_string, 65, "%s %s", title ? title : "", version ? version : "");
}

void done_IAppData(S_IAppData *IApp)
{
    if (!IApp) return;
    if (IApp->log) log_end(&IApp->log, IApp);
    free(IApp->title);
    free(IApp->version);
    IApp->title = nullptr;
    IApp->version = nullptr;
}

char *getINTERFILEdeffilefromenvpath(const char *deffilename, char *filename, int n)
{
    return getfilefromenvpath("ZARNEL_DEF_PATH", deffilename, filename, n);
}

/* ---- Definition ---- */

char *normalizeinterkey(const char *key, char *normkey)
{
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key ? key : ""); *p; p++) {
        unsigned char c = *p;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    strchr("/()\\-%[]", c) != nullptr;
        if (!keep) continue;
        if (n == INTERFILE_KEYSIZE - 1) break;
        normkey[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    normkey[n] = '\0';
    if (strcmp(normkey, "CENTEROFROTATION") == 0)
        strcpy(normkey, "CENTREOFROTATION");
    else if (strcmp(normkey, "CENTERCENTERSLICESEPARATION(PIXELS)") == 0)
        strcpy(normkey, "CENTRECENTRESLICESEPARATION(PIXELS)");
    return normkey;
}

int16_t findinterdefkey(INTERFILEdef *Idef, const char *key)
{
    if (!Idef || !key) return 0;
    char n[INTERFILE_KEYSIZE];
    normalizeinterkey(key, n);
    for (int16_t i = 1; i <= Idef->usedkey; i++)
        if (Idef->normkeys[i] && strcmp(Idef->normkeys[i], n) == 0) return i;
    return 0;
}

char *getinterdefkey(INTERFILEdef *Idef, int keykey)
{
    return valid_key(Idef, keykey) ? Idef->keys[keykey] : nullptr;
}

int16_t putinterdefkey(INTERFILEdefIO *Idefio, const char *key, int obligatory, EKT typeofkey, EVT typeofvalue,
                       const char *defaultvalue, char **values)
{
    INTERFILEdef *Idef = Idefio->Idef;
    InterfileElement *node = new_node(ECT_KVP, 0, nullptr);
    if (!node) return interfile_definition_abort(Idefio->IApp, "Out of memory in Interfile definition");
    int16_t k = findinterdefkey(Idef, key);
    if (k == 0) {
        if (Idef->usedkey >= INTERFILE_MAXKEYS - 1) {
            free(node);
            return interfile_definition_abort(Idefio->IApp, "Too many keys in Interfile definition");
        }
        k = ++Idef->usedkey;
        /* The pool holds at most 1023 characters per text: a longer key name is cut. */
        char written[1024];
        copy_bounded(written, key, sizeof written);
        char n[INTERFILE_KEYSIZE];
        Idef->keys[k] = AddToDStringBuffer(Idef->DSB, written);
        Idef->normkeys[k] = AddToDStringBuffer(Idef->DSB, normalizeinterkey(key, n));
        Idef->defaults[k] = defaultvalue ? AddToDStringBuffer(Idef->DSB, defaultvalue) : nullptr;
        /* A value that the pool refuses is left out; the list stays without gaps. */
        for (int i = 0, n = 0; values && i < INTERFILE_MAXVALUES && values[i]; i++)
            if (char *v = AddToDStringBuffer(Idef->DSB, values[i])) Idef->values[k][n++] = v;
        Idef->obligatory[k] = obligatory ? 1 : 0;
        Idef->typeofkey[k] = typeofkey;
        Idef->typeofvalue[k] = typeofvalue;
    }
    node->cell.keykey = k;

    bool section = false;
    if (Idef->typeofvalue[k] == EVT_NULL)
        for (const char *s : section_keys)
            if (same_normalized(key, s)) section = true;
    if (section) {
        append_child(Idef->root, node);
        Idef->current = node;
    } else {
        append_child(Idef->current, node);
    }
    return Idef->usedkey;
}

namespace {

int16_t block_start(INTERFILEdefIO *io, ECT code)
{
    if (io->blocknumber >= INTERFILE_MAXBLOCKS - 1) {
        log_messagef(ZK_LOG(io->IApp), LL_Error, "Too many nested blocks in INTERFILE definition at line %hd",
                     io->line);
        return -1;
    }
    io->blocknumber++;
    blockdef &b = io->blockcodes[io->blocknumber];
    b.blockcode = code;
    b.key = nullptr;
    b.valueptr = nullptr;
    return 0;
}

int16_t block_body(INTERFILEdefIO *io, ECT code, const char *key, const char *value, const char *blockword)
{
    INTERFILEdef *Idef = io->Idef;
    blockdef &b = io->blockcodes[io->blocknumber];
    free(b.key);
    free(b.valueptr);
    b.key = key ? strdup(key) : nullptr;
    b.valueptr = value ? strdup(value) : nullptr;
    int16_t k = findinterdefkey(Idef, key);
    if (k == 0)
        log_messagef(ZK_LOG(io->IApp), LL_Error, "%s start with unknown key %s\n", blockword,
                     zk_shown(key ? key : "").c_str());
    InterfileElement *node = new_node(code, k, value ? AddToDStringBuffer(Idef->DSB, value) : nullptr);
    if (!node) return interfile_definition_abort(io->IApp, "Out of memory in Interfile definition");
    append_child(Idef->current, node);
    Idef->current = node;
    return 0;
}

int16_t block_end(INTERFILEdefIO *io, ECT code, const char *key, const char *unmatched)
{
    blockdef &b = io->blockcodes[io->blocknumber];
    if (io->blocknumber < 1 || b.blockcode != code || !b.key || !key || strcmp(b.key, key) != 0) {
        log_messagef(ZK_LOG(io->IApp), LL_Error, "%s", unmatched);
        return 0;
    }
    if (io->Idef->current->parent) io->Idef->current = io->Idef->current->parent;
    free(b.key);
    free(b.valueptr);
    b = blockdef{};
    io->blocknumber--;
    return 0;
}

/* Frees what the block stack still holds after a parse. */
void free_blocks(INTERFILEdefIO *io)
{
    for (blockdef &b : io->blockcodes) {
        free(b.key);
        free(b.valueptr);
        b = blockdef{};
    }
    io->blocknumber = 0;
}

void free_definition(INTERFILEdef *Idef)
{
    if (!Idef) return;
    free_tree(Idef->root);
    free(Idef->filename);
    DoneDStringBuffer(&Idef->DSB);
    free(Idef);
}

} // namespace

int16_t putIFSTARTdef(INTERFILEdefIO *Idefio) { return block_start(Idefio, ECT_IF); }
int16_t putFORSTARTdef(INTERFILEdefIO *Idefio) { return block_start(Idefio, ECT_FOR); }

int16_t putIFBODYdef(INTERFILEdefIO *Idefio, const char *key, const char *value)
{
    return block_body(Idefio, ECT_IF, key, value, "IF");
}

int16_t putFORBODYdef(INTERFILEdefIO *Idefio, const char *key, const char *localkey)
{
    return block_body(Idefio, ECT_FOR, key, localkey, "FOR");
}

int16_t putIFENDdef(INTERFILEdefIO *Idefio, const char *key) { return block_end(Idefio, ECT_IF, key, "Unmatched {} in IF"); }
int16_t putFORENDdef(INTERFILEdefIO *Idefio, const char *key) { return block_end(Idefio, ECT_FOR, key, "Unmatched {} in FOR"); }

int16_t InitINTERFILEdef(S_IAppData *IApp)
{
    if (!IApp || !IApp->getdeffile) return -1;
    char path[512] = "";
    IApp->getdeffile("interfil.def", path, sizeof path);
    if (!*path) {
        log_deffile_missing(ZK_LOG(IApp), "definition file", "interfil.def",
                            IApp->getdeffile == getINTERFILEdeffilefromenvpath);
        return -1;
    }
    zk_file file(fopen(path, "r"));
    if (!file) return -1;
    log_refuse_reading(ZK_LOG(IApp), fileno(file.get()), "definition file", path);
    log_messagef(ZK_LOG(IApp), LL_Info, "Loading INTERFILE definition file %s", zk_shown(path).c_str());

    INTERFILEdef *Idef = static_cast<INTERFILEdef *>(calloc(1, sizeof(INTERFILEdef)));
    if (!Idef) return -1;
    Idef->filename = strdup(path);
    Idef->DSB = InitDStringBuffer(1024);
    Idef->root = new_node(ECT_UNKNOWN, 0, nullptr);
    Idef->current = Idef->root;
    if (!Idef->filename || !Idef->DSB || !Idef->root) {
        free_definition(Idef);
        return -1;
    }

    INTERFILEdefIO io{};
    io.Idef = Idef;
    io.IApp = IApp;
    io.buffer = pd_init_buffer(file.get());
    void *scanner = nullptr;
    if (ifdlex_init_extra(&io, &scanner) != 0) {
        fputs("out of dynamic memory in the INTERFILE definition scanner\n", stderr);
        exit(2);
    }
    ifdset_in(file.get(), scanner);
    int rc = ifdparse(scanner);
    ifdlex_destroy(scanner);
    pd_done_buffer(&io.buffer);
    free_blocks(&io);
    if (rc != 0) {
        /* Only a fault handler lets a failed parse come back here. */
        free_definition(Idef);
        return -1;
    }
    IApp->Idef = Idef;
    log_messagef(ZK_LOG(IApp), LL_Info, "INTERFILE definition file %s loaded.", zk_shown(path).c_str());
    return 0;
}

void DoneINTERFILEdef(S_IAppData *IApp)
{
    if (!IApp || !IApp->Idef) return;
    free_definition(IApp->Idef);
}

/* ---- Header ---- */

int16_t initinterfile(S_IAppData *IApp, INTERFILE **I)
{
    if (!I) return -1;
    INTERFILE *r = static_cast<INTERFILE *>(calloc(1, sizeof(INTERFILE)));
    if (!r) return -1;
    *I = r;
    r->root = new_node(ECT_UNKNOWN, 0, nullptr);
    r->current = r->root;
    r->DSB = InitDStringBuffer(1024);
    r->Idef = IApp ? IApp->Idef : nullptr;
    r->log = IApp ? IApp->log : nullptr;
    if (r->root && r->DSB && r->Idef && r->Idef->root) copy_definition(r, r->Idef->root->first, r->root);
    return 0;
}

void doneinterfile(INTERFILE **I)
{
    if (!I || !*I) return;
    free_tree((*I)->root);
    free((*I)->filename);
    DoneDStringBuffer(&(*I)->DSB);
    delete (*I)->index;
    free(*I);
    *I = nullptr;
}

int16_t readinterfileheader(S_IAppData *IApp, INTERFILE **I, const char *filename)
{
    if (!I) return -1;
    *I = nullptr;
    if (initinterfile(IApp, I) != 0) return -1;
    INTERFILE *r = *I;
    r->filename = filename ? strdup(filename) : nullptr;
    zk_file file(filename ? fopen(filename, "r") : nullptr);
    if (file) log_refuse_reading(ZK_LOG(IApp), fileno(file.get()), "Interfile header", filename);
    if (!file || !r->filename || !r->root || !r->DSB) {
        doneinterfile(I);
        return -1;
    }
    /* Every header starts its groups afresh. */
    if (r->Idef) r->Idef->newloop = 0;

    InterfileInput input;
    INTERFILEIO io{};
    io.I = r;
    io.IApp = IApp;
    io.input = &input;
    io.buffer = pd_init_buffer(file.get());
    void *scanner = nullptr;
    if (iflex_init_extra(&io, &scanner) != 0) {
        fputs("out of dynamic memory in the INTERFILE scanner\n", stderr);
        exit(2);
    }
    ifset_in(file.get(), scanner);
    int rc = ifparse(scanner);
    iflex_destroy(scanner);
    pd_done_buffer(&io.buffer);
    if (rc != 0 || io.stop) {
        /* The reading was stopped with its message, or a fault handler took a syntax error. */
        doneinterfile(I);
        return -1;
    }
    log_messagef(ZK_LOG(IApp), LL_Info, "INTERFILE %s loaded.", zk_shown(filename).c_str());
    return 0;
}

int16_t putintervalue(INTERFILE *I, int keykey, int index, const char *buffer, int add)
{
    (void)add;
    int16_t r = interfile_place(I, keykey, index, buffer, 0);
    return r == -2 ? -1 : r;
}

int16_t interfile_place(INTERFILE *I, int keykey, int index, const char *buffer, uint32_t line)
{
    if (!I || !valid_key(I->Idef, keykey)) return -1;
    const char *key = I->Idef->keys[keykey] ? I->Idef->keys[keykey] : "";
    const char *given = buffer ? buffer : "";
    InterfileElement *node = searchinterkey(I, keykey);
    if (!node) {
        /* The key's block is not reachable with the values read so far: the line is lost. */
        if (index >= 1)
            interfile_log(I, LL_Warning, "Wrongly placed key: %s [%hd] := %s", key, static_cast<int16_t>(index), given);
        else
            interfile_log(I, LL_Warning, "Wrongly placed key: %s := %s", key, given);
        return -1;
    }
    char *value = nullptr;
    if (I->Idef->typeofvalue[keykey] == EVT_NULL) {
        if (*given) {
            if (index >= 1)
                interfile_log(I, LL_Warning, "Value defined for a key of valuetype <NULL>: %s [%hd] := %s", key,
                              static_cast<int16_t>(index), given);
            else
                interfile_log(I, LL_Warning, "Value defined for a key of valuetype <NULL>: %s := %s", key, given);
        }
        value = AddToDStringBuffer(I->DSB, "");
    } else if (*given) {
        value = AddToDStringBuffer(I->DSB, given);
    }
    Refusal why = Refusal::None;
    InterfileElement *receiver = addinterkeyindex(I, node, keykey, index, &why);
    if (!receiver) {
        char keytext[INTERFILE_KEYSIZE + 16], where[32] = "";
        if (index >= 1)
            snprintf(keytext, sizeof keytext, "%s [%d]", key, index);
        else
            snprintf(keytext, sizeof keytext, "%s", key);
        if (line) snprintf(where, sizeof where, " on line %u", line);
        if (why == Refusal::Groups)
            interfile_log(I, LL_Error,
                          "Too many groups for key \"%s\"%s: a repeated block holds at most %d groups, the "
                          "frames that one object can number", keytext, where, INTERFILE_MAXGROUPS);
        else if (why == Refusal::Nodes)
            interfile_log(I, LL_Error, "Too many groups for key \"%s\"%s: the groups of a header hold at most %u keys",
                          keytext, where, INTERFILE_MAXGROUPNODES);
        else
            interfile_log(I, LL_Error, "Out of memory for key \"%s\"%s", keytext, where);
        return -2;
    }
    receiver->cell.valueptr = value;
    receiver->line = value ? line : 0;
    return static_cast<int16_t>(keykey);
}

int16_t interfile_repeated_key(INTERFILE *I, int keykey)
{
    if (!I || !valid_key(I->Idef, keykey)) return 0;
    const InterfileElement *node = searchinterkey(I, keykey);
    return node && node->parent && node->parent->cell.typeofcell == ECT_FOR ? 1 : 0;
}

/* ---- Queries ---- */

int16_t findinterkey(INTERFILE *I, const char *key)
{
    return I ? findinterdefkey(I->Idef, key) : 0;
}

char *getinterkey(INTERFILE *I, int keykey)
{
    return I ? getinterdefkey(I->Idef, keykey) : nullptr;
}

int16_t getintervalue(INTERFILE *I, int keykey, int index, char *buffer)
{
    if (buffer) *buffer = '\0';
    if (!I || !valid_key(I->Idef, keykey)) return -1;
    InterfileElement *e = find_occurrence(I, keykey, index < 1 ? 1 : index);
    if (!e || !e->cell.valueptr) return -1;
    if (buffer) copy_bounded(buffer, e->cell.valueptr, INTERFILE_VALUESIZE);
    return static_cast<int16_t>(keykey);
}

char *getinterdefaultvalue(INTERFILE *I, int keykey)
{
    return I && valid_key(I->Idef, keykey) ? I->Idef->defaults[keykey] : nullptr;
}

const char *getintervaluedeftext(INTERFILE *I, int keykey, int index)
{
    if (!I || !valid_key(I->Idef, keykey)) return nullptr;
    InterfileElement *e = find_occurrence(I, keykey, index < 1 ? 1 : index);
    if (e && e->cell.valueptr) return e->cell.valueptr;
    return I->Idef->defaults[keykey];
}

int16_t getintervaluedef(INTERFILE *I, int keykey, int index, char *buffer)
{
    if (getintervalue(I, keykey, index, buffer) != -1) return static_cast<int16_t>(keykey);
    const char *def = getinterdefaultvalue(I, keykey);
    if (!def) return -1;
    if (buffer) copy_bounded(buffer, def, INTERFILE_VALUESIZE);
    return static_cast<int16_t>(keykey);
}

int32_t getinteroccurrences(INTERFILE *I, int keykey)
{
    if (!I || !valid_key(I->Idef, keykey)) return 0;
    InterfileElement *e = searchinterkey(I, keykey);
    if (!e) return 0;
    try {
        return static_cast<int32_t>(occurrences_of(I, e).size());
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

uint32_t getintervalueline(INTERFILE *I, int keykey, int index)
{
    if (!I || !valid_key(I->Idef, keykey)) return 0;
    InterfileElement *e = find_occurrence(I, keykey, index < 1 ? 1 : index);
    return e && e->cell.valueptr ? e->line : 0;
}

EKT getinterkeytype(INTERFILE *I, int keykey)
{
    return I && valid_key(I->Idef, keykey) ? I->Idef->typeofkey[keykey] : EKT_UNKNOWN;
}

EVT getintervaluetype(INTERFILE *I, int keykey)
{
    return I && valid_key(I->Idef, keykey) ? I->Idef->typeofvalue[keykey] : EVT_UNKNOWN;
}

int16_t obligatoryinterkey(INTERFILE *I, int keykey)
{
    return I && valid_key(I->Idef, keykey) ? I->Idef->obligatory[keykey] : 0;
}

char *getInterfileName(INTERFILE *I)
{
    return I ? I->filename : nullptr;
}

int16_t checkinterfileheader(INTERFILE *I)
{
    if (!I || !I->Idef) return -1;
    INTERFILEdef *Idef = I->Idef;
    int errors = 0;

    char version[INTERFILE_VALUESIZE];
    if (getintervaluedef(I, findinterkey(I, "version of keys"), 1, version) != -1 &&
        strncasecmp(version, "3.3", 3) != 0) {
        interfile_log(I, LL_Error, "Wrong INTERFILE version. File version: %s Expected version: 3.3", version);
        errors++;
    }

    int16_t blockkey = findinterkey(I, "data starting block");
    int16_t offsetkey = findinterkey(I, "data offset in bytes");
    InterfileElement *blocknode = blockkey ? searchinterkey(I, blockkey) : nullptr;
    InterfileElement *offsetnode = offsetkey ? searchinterkey(I, offsetkey) : nullptr;
    bool hasblock = blocknode && blocknode->cell.valueptr;
    bool hasoffset = offsetnode && offsetnode->cell.valueptr;

    for (int k = 1; k <= Idef->usedkey; k++) {
        checkinterkeyvalue(I, k);
        if (!Idef->obligatory[k]) continue;
        if (k == blockkey && hasoffset) continue;
        if (k == offsetkey && hasblock) continue;
        for (InterfileElement *e = searchinterkey(I, k); e; e = e->next) {
            if (e->cell.typeofcell != ECT_KVP || e->cell.keykey != k || e->cell.valueptr) continue;
            interfile_log(I, LL_Error, "Missing obligatory key: %s", Idef->keys[k] ? Idef->keys[k] : "");
            errors++;
        }
    }
    return errors ? -1 : 0;
}
