/* Binding an object to its definition tree: rows to elements, unlisted elements to new rows, items to item rows; editing at a row. */
#include "defbind.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deftab-internal.h"
#include "dicomcur.h"
#include "dicomtags.h"
#include "libzarnel-object.h"

namespace {

void bind(CTableRow *r, DicomObjectElement *e)
{
    r->value = e;
    e->elem.flags |= ABC_FLAG_BOUND;
}

bool is_bound(const DicomObjectElement *e) { return (e->elem.flags & ABC_FLAG_BOUND) != 0; }

void unbind_row(CTableRow *r)
{
    r->value = nullptr;
    r->elem.flags &= static_cast<uint16_t>(~(ABC_FLAG_BOUND | ABC_FLAG_OWNS_ITEMS));
}

// Elements that get a row of their own when no definition lists them: no group lengths, nothing
// of the groups 0000 to 0007 (command and file meta information).
bool needs_row(const DicomObjectElement *e)
{
    return !is_bound(e) && e->elem.Tag2 != 0x0000 && e->elem.Tag1 > 0x0007;
}

// Clears bit 0 of every element of the tree, without recursion.
void clear_OEbindings(DicomObjectElement *root)
{
    DicomObjectElement *e = root;
    while (e != nullptr) {
        e->elem.flags &= static_cast<uint16_t>(~ABC_FLAG_BOUND);
        if (e->first != nullptr) {
            e = e->first;
            continue;
        }
        while (e != nullptr && e != root && e->next == nullptr)
            e = e->parent;
        if (e == nullptr || e == root)
            break;
        e = e->next;
    }
}

// Clears the binding below item row ir: the rows the binding made for the unlisted elements of the
// item bound before go (they belong to that item alone), the other rows lose their element, and
// nested sequence rows keep only their first item row, cleared the same way. Row values are only
// overwritten, never followed: an element deleted since the last binding leaves a dangling value
// behind.
void clear_SQbindings(CTableRow *sq);

void reset_item_row(CTableRow *ir)
{
    CTableRow *r = ir->first;
    while (r != nullptr) {
        CTableRow *next = r->next;
        if ((r->elem.flags & ABC_FLAG_BOUND) != 0) {
            abc_delete_row(r);
        } else {
            unbind_row(r);
            clear_SQbindings(r);
        }
        r = next;
    }
}

// A sequence row keeps only its first item row, which loses its binding as above.
void clear_SQbindings(CTableRow *sq)
{
    if (sq->first == nullptr)
        return;
    while (sq->first->next != nullptr)
        abc_delete_row(sq->last);
    sq->first->value = nullptr;
    reset_item_row(sq->first);
}

void clear_abcbindings(DicomObject *O)
{
    clear_OEbindings(O->root);
    for (ABTableRow *m = O->AB->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next) {
            unbind_row(r);
            clear_SQbindings(r);
        }
}

// A new row made by the binding for an unlisted element.
CTableRow *unlisted_row(S_AppData *App, DicomObjectElement *e)
{
    uint32_t tag = dobj_node_tag(e);
    CTableRow *r = abc_new_row(tag, abc_dictionary_name(App, tag), "3", "", ABC_FLAG_BOUND);
    if (r != nullptr)
        r->value = e;
    return r;
}

CTableRow *find_row(ABTableRow *m, uint32_t tag, uint32_t mask = 0xFFFFFFFFu)
{
    for (CTableRow *r = m->first; r != nullptr; r = r->next)
        if ((r->elem.AttrTag & mask) == (tag & mask))
            return r;
    return nullptr;
}

uint16_t group_of(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }

// Makes the rows of a repeating curve or overlay group for the group t2 (t1: t2 with the low byte
// cleared) out of the rows of the first group of that family in module row R: relabelled in place
// while no row of that group is bound, else copied. 0, or -1 when a copy cannot be allocated.
int16_t copy50xx60xx(ABTableRow *R, uint16_t t1, uint16_t t2)
{
    CTableRow *first = nullptr;
    for (CTableRow *r = R->first; r != nullptr && first == nullptr; r = r->next)
        if ((group_of(r->elem.AttrTag) & 0xFF00) == t1)
            first = r;
    if (first == nullptr)
        return 0;
    uint16_t c = group_of(first->elem.AttrTag);
    if (c == t2)
        return 0;
    auto template_row = [c](const CTableRow *r) {
        return group_of(r->elem.AttrTag) == c && (r->elem.flags & ABC_FLAG_BOUND) == 0;
    };
    auto relabel = [t2](uint32_t tag) { return zk_tag(t2, tag & 0xFFFFu); };
    bool used = false;
    for (CTableRow *r = R->first; r != nullptr; r = r->next)
        if (group_of(r->elem.AttrTag) == c && r->value != nullptr)
            used = true;
    if (!used) {
        for (CTableRow *r = R->first; r != nullptr; r = r->next)
            if (template_row(r))
                r->elem.AttrTag = relabel(r->elem.AttrTag);
        return 0;
    }
    CTableRow *end = R->last;
    for (CTableRow *r = R->first; r != nullptr; r = r->next) {
        if (template_row(r)) {
            CTableRow *copy = abc_new_row(relabel(r->elem.AttrTag), r->elem.AttrName, r->elem.Type,
                                      r->elem.Description, r->elem.flags);
            if (copy == nullptr)
                return -1;
            abc_append_to_module(R, copy);
        }
        if (r == end)
            break;
    }
    return 0;
}

// Places an unlisted top-level element: curve and overlay groups in their modules, everything
// else in a new row of the last module row. 0, or -1 when memory runs out.
int16_t place_unlisted(S_AppData *App, ABTable *t, DicomObjectElement *e)
{
    uint16_t g = e->elem.Tag1;
    uint32_t tag = dobj_node_tag(e);
    const char *module = nullptr;
    if ((g & 1) == 0 && g >= 0x5000 && g <= 0x501F)
        module = "C.10.2";
    else if ((g & 1) == 0 && g >= 0x6000 && g <= 0x601F)
        module = e->elem.Tag2 == 0x0015 ? "C.9.3" : "C.9.2";
    ABTableRow *R = module != nullptr ? abc_find_module(t, module) : nullptr;
    if (R != nullptr) {
        CTableRow *r = find_row(R, tag);
        if (r == nullptr && find_row(R, tag, 0xFFE0FFFFu) != nullptr) {
            if (copy50xx60xx(R, static_cast<uint16_t>(g & 0xFF00), g) < 0)
                return -1;
            r = find_row(R, tag);
        }
        if (r != nullptr) {
            bind(r, e);
            return 0;
        }
    }
    if (t->last == nullptr)
        return 0;  // no module row at all: the element stays unbound
    CTableRow *r = unlisted_row(App, e);
    if (r == nullptr)
        return -1;
    abc_append_to_module(t->last, r);
    e->elem.flags |= ABC_FLAG_BOUND;
    return 0;
}

// Whether row r (a sequence row) was the first to bind its sequence element.
bool owns_items(const CTableRow *r) { return (r->elem.flags & ABC_FLAG_OWNS_ITEMS) != 0; }

int16_t BindSQ(S_AppData *App, CTableRow *S, bool owner);

// Binds the item row of sequence row S to item, one of the items of the sequence bound to S: its
// attribute rows to the first element of the item with their tag, the item's unlisted elements
// to rows of their own (when S owns its items), its sequence rows to their first items. Rows the
// binding made for the item bound before are released first. 0, or -1 when memory runs out.
int16_t bind_item(S_AppData *App, CTableRow *S, DicomObjectElement *item)
{
    CTableRow *ir = S->first;
    const bool owner = owns_items(S);
    reset_item_row(ir);
    if (owner)  // the item's elements are bound by this row alone: none counts as bound yet
        clear_OEbindings(item);
    bind(ir, item);
    for (CTableRow *r = ir->first; r != nullptr; r = r->next) {
        DicomObjectElement *e = dobj_find_child(item, r->elem.AttrTag);
        if (e != nullptr)
            bind(r, e);
    }
    // Only the first row bound to a sequence gives its items' unlisted elements rows: for any
    // later one they are bound already.
    if (owner)
        for (DicomObjectElement *e = item->first; e != nullptr && dobj_node_tag(e) != TAG_ItemDelimitationItem;
             e = e->next) {
            if (!needs_row(e))
                continue;
            CTableRow *r = unlisted_row(App, e);
            if (r == nullptr)
                return -1;
            abc_append_to_row(ir, r);
            e->elem.flags |= ABC_FLAG_BOUND;
        }
    int16_t result = 0;
    for (CTableRow *r = ir->first; r != nullptr; r = r->next) {
        if (!abc_is_sq(App, r->elem.AttrTag))
            continue;
        // Of the sequence rows of an item bound to one element, the first owns its items.
        bool first = owner && r->value != nullptr;
        for (CTableRow *q = ir->first; first && q != r; q = q->next)
            if (q->value == r->value && owns_items(q))
                first = false;
        if (BindSQ(App, r, first) < 0)
            result = -1;
    }
    return result;
}

// The first item of the sequence bound to row S, or null.
DicomObjectElement *first_item(const CTableRow *S)
{
    DicomObjectElement *i = S->value != nullptr ? S->value->first : nullptr;
    return i != nullptr && dobj_node_tag(i) == TAG_Item ? i : nullptr;
}

// Binds sequence row S to the items of the sequence bound to it: S keeps one item row (made as a
// module record would have made it when the definition has none), bound to the first item; the
// other items are bound to it one at a time by BindSQItem. owner: S is the first row bound to its
// sequence element. 0, or -1 when memory runs out.
int16_t BindSQ(S_AppData *App, CTableRow *S, bool owner)
{
    if (owner)
        S->elem.flags |= ABC_FLAG_OWNS_ITEMS;
    else
        S->elem.flags &= static_cast<uint16_t>(~ABC_FLAG_OWNS_ITEMS);
    DicomObjectElement *item = first_item(S);
    // A sequence row whose items no module record defines gets the item row that such a record
    // would have made.
    if (item != nullptr && S->first == nullptr && abc_new_item_row(App, S) == nullptr)
        return -1;
    if (S->first == nullptr)
        return 0;
    while (S->first->next != nullptr)
        abc_delete_row(S->last);
    if (item == nullptr) {
        S->first->value = nullptr;
        return 0;
    }
    return bind_item(App, S, item);
}

}  // namespace

int16_t BindABCDef(S_AppData *App, DicomObject *O)
{
    if (App == nullptr || O == nullptr || O->AB == nullptr || O->root == nullptr)
        return 0;
    ABTable *t = O->AB;
    clear_abcbindings(O);

    // The top-level elements by tag (the first of each, as a stable sort keeps them), for the rows
    // of every module: a search of the list per row made binding an object with many elements
    // unlisted by the definition (each then has a row of its own) quadratic.
    std::vector<std::pair<uint32_t, DicomObjectElement *>> top;
    try {
        for (DicomObjectElement *e = O->root->first; e != nullptr; e = e->next)
            top.emplace_back(dobj_node_tag(e), e);
    } catch (...) {
        return -1;  // out of memory
    }
    auto by_tag = [](const std::pair<uint32_t, DicomObjectElement *> &a, const std::pair<uint32_t, DicomObjectElement *> &b) {
        return a.first < b.first;
    };
    if (!std::is_sorted(top.begin(), top.end(), by_tag))
        std::stable_sort(top.begin(), top.end(), by_tag);
    for (ABTableRow *m = t->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next) {
            std::pair<uint32_t, DicomObjectElement *> key{r->elem.AttrTag, nullptr};
            auto at = std::lower_bound(top.begin(), top.end(), key, by_tag);
            if (at != top.end() && at->first == r->elem.AttrTag)
                bind(r, at->second);
        }

    for (DicomObjectElement *e = O->root->first; e != nullptr; e = e->next)
        if (needs_row(e) && place_unlisted(App, t, e) < 0)
            return -1;

    // A failure inside a sequence leaves that sequence partly bound but does not fail the binding.
    // Of the rows bound to one sequence (rows of several modules), the first owns its items.
    std::unordered_set<const DicomObjectElement *> owned;
    for (ABTableRow *m = t->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next)
            if (abc_is_sq(App, r->elem.AttrTag)) {
                bool owner = false;
                if (r->value != nullptr) {
                    try {
                        owner = owned.insert(r->value).second;
                    } catch (...) {
                        return -1;  // out of memory
                    }
                }
                BindSQ(App, r, owner);
            }
    return 0;
}

int16_t RebindABCDef(S_AppData *App, DicomObject *O) { return BindABCDef(App, O); }

int32_t CountSQItems(const CTableRow *SQ)
{
    int32_t n = 0;
    if (SQ != nullptr)
        for (DicomObjectElement *i = first_item(SQ); i != nullptr && dobj_node_tag(i) == TAG_Item; i = i->next)
            ++n;
    return n;
}

int16_t BindSQItem(S_AppData *App, CTableRow *SQ, int32_t n)
{
    if (App == nullptr || SQ == nullptr || SQ->first == nullptr || n < 1)
        return -1;
    DicomObjectElement *i = first_item(SQ);
    for (int32_t k = 1; k < n && i != nullptr; ++k)
        i = i->next != nullptr && dobj_node_tag(i->next) == TAG_Item ? i->next : nullptr;
    if (i == nullptr)
        return -1;
    if (SQ->first->value == i)
        return 0;
    return bind_item(App, SQ, i);
}

int16_t BindSQNextItem(S_AppData *App, CTableRow *SQ)
{
    if (App == nullptr || SQ == nullptr || SQ->first == nullptr || SQ->first->value == nullptr)
        return 1;
    DicomObjectElement *next = SQ->first->value->next;
    if (next == nullptr || dobj_node_tag(next) != TAG_Item || next->parent != SQ->value)
        return 1;
    return bind_item(App, SQ, next) < 0 ? -1 : 0;
}

// ---- Editing at a row ----

int16_t DEF_search(S_AppData *App, DicomObject *O, CTableRow *CRow, T_VR_US Tag1, T_VR_US Tag2,
                   int16_t Index)
{
    if (O == nullptr)
        return -1;
    DicomObjectElement *start = nullptr;
    if (CRow != nullptr)
        start = CRow->value;
    else
        DE_search(App, O, &start, 0xFFFF, 0xFFFF, 0);
    if (DE_search(App, O, &start, Tag1, Tag2, Index) < 0)
        return -1;
    // A negative Index has made a new item: it needs an item row.
    if (Index < 0 && BindABCDef(App, O) < 0)
        return -1;
    return 0;
}

int16_t DEF_add(S_AppData *App, DicomObject *O, CTableRow *CRow, DicomElement *Element)
{
    if (O == nullptr || Element == nullptr)
        return -1;
    if (CRow != nullptr) {
        O->DE_current = CRow->value;
    } else {
        DicomObjectElement *start = nullptr;
        DE_search(App, O, &start, 0xFFFF, 0xFFFF, 0);
    }
    if (DE_add(App, O, Element) < 0)
        return -1;
    return BindABCDef(App, O) < 0 ? -1 : 0;
}

int16_t DEF_delete(S_AppData *App, DicomObject *O, CTableRow *CRow)
{
    if (O == nullptr)
        return -1;
    if (CRow == nullptr || CRow->value == nullptr)
        return 0;
    O->DE_current = CRow->value;
    DicomElement self{};
    self.Tag1 = 0xFFFF;
    self.Tag2 = 0xFFFF;
    if (DE_delete(App, O, &self) < 0)
        return -1;
    return BindABCDef(App, O) < 0 ? -1 : 0;
}
