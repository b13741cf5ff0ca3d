/* Binding an object to its definition tree: rows to elements, unlisted elements to new rows, items to item rows; editing at a row. */
#include "defbind.h"

#include <vector>

#include "deftab-internal.h"
#include "dicomcur.h"
#include "libzarnel.h"

namespace {

uint32_t tag_of(const DicomElement &e) { return zk_tag(e.Tag1, e.Tag2); }

void bind(CTableRow *r, DicomObjectElement *e)
{
    r->value = e;
    e->elem.flags |= ABC_FLAG_BOUND;
}

bool is_bound(const DicomObjectElement *e) { return (e->elem.flags & ABC_FLAG_BOUND) != 0; }

void unbind_row(CTableRow *r)
{
    r->value = nullptr;
    r->elem.flags &= static_cast<uint16_t>(~ABC_FLAG_BOUND);
}

DicomObjectElement *find_child(DicomObjectElement *parent, uint32_t tag)
{
    if (parent == nullptr)
        return nullptr;
    for (DicomObjectElement *e = parent->first; e != nullptr; e = e->next)
        if (tag_of(e->elem) == tag)
            return e;
    return nullptr;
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

// A sequence row keeps only its first item row; that row and every row below it lose their
// binding. Row values are only overwritten, never followed: an element deleted since the last
// binding leaves a dangling value behind.
void clear_SQbindings(CTableRow *sq)
{
    if (sq->first == nullptr)
        return;
    while (sq->first->next != nullptr)
        abc_delete_row(sq->last);
    CTableRow *item = sq->first;
    unbind_row(item);
    for (CTableRow *r = item->first; r != nullptr; r = r->next) {
        unbind_row(r);
        clear_SQbindings(r);
    }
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
    uint32_t tag = tag_of(e->elem);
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
    uint32_t tag = tag_of(e->elem);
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

// Copies item row CRow1 (and every row below it that the binding did not make) under CRow2.
int16_t copySQItem(CTableRow *CRow1, CTableRow *CRow2)
{
    CTableRow *copy = abc_new_row(CRow1->elem.AttrTag, CRow1->elem.AttrName, CRow1->elem.Type,
                              CRow1->elem.Description, CRow1->elem.flags);
    if (copy == nullptr)
        return -1;
    abc_append_to_row(CRow2, copy);
    for (CTableRow *r = CRow1->first; r != nullptr; r = r->next)
        if ((r->elem.flags & ABC_FLAG_BOUND) == 0 && copySQItem(r, copy) < 0)
            return -1;
    return 0;
}

// Binds the items of the sequence bound to row S to item rows of their own, and the items'
// elements to the item rows' attribute rows, to any depth. 0, or -1 when memory runs out.
int16_t BindSQ(S_AppData *App, CTableRow *S)
{
    std::vector<DicomObjectElement *> items;
    try {
        if (S->value != nullptr)
            for (DicomObjectElement *i = S->value->first; i != nullptr && tag_of(i->elem) == ZK_TAG_ITEM;
                 i = i->next)
                items.push_back(i);
    } catch (...) {
        return -1;  // out of memory
    }
    // A sequence row whose items no module record defines gets the item row that such a record
    // would have made.
    if (!items.empty() && S->first == nullptr && abc_new_item_row(App, S) == nullptr)
        return -1;

    CTableRow *ir = S->first;
    for (DicomObjectElement *i : items) {
        if (ir == nullptr) {
            if (copySQItem(S->first, S) < 0)
                return -1;
            ir = S->last;
        }
        bind(ir, i);
        ir = ir->next;
    }
    while (ir != nullptr) {
        CTableRow *next = ir->next;
        if (ir == S->first)
            ir->value = nullptr;
        else
            abc_delete_row(ir);
        ir = next;
    }

    for (ir = S->first; ir != nullptr; ir = ir->next) {
        DicomObjectElement *item = ir->value;
        if (item == nullptr)
            continue;
        for (CTableRow *r = ir->first; r != nullptr; r = r->next) {
            DicomObjectElement *e = find_child(item, r->elem.AttrTag);
            if (e != nullptr)
                bind(r, e);
        }
        for (DicomObjectElement *e = item->first; e != nullptr && tag_of(e->elem) != ZK_TAG_ITEM_DELIMITATION;
             e = e->next) {
            if (!needs_row(e))
                continue;
            CTableRow *r = unlisted_row(App, e);
            if (r == nullptr)
                return -1;
            abc_append_to_row(ir, r);
            e->elem.flags |= ABC_FLAG_BOUND;
        }
    }
    int16_t result = 0;
    for (ir = S->first; ir != nullptr; ir = ir->next) {
        if (ir->value == nullptr)
            continue;
        for (CTableRow *r = ir->first; r != nullptr; r = r->next)
            if (abc_is_sq(App, r->elem.AttrTag) && BindSQ(App, r) < 0)
                result = -1;
    }
    return result;
}

}  // namespace

int16_t BindABCDef(S_AppData *App, DicomObject *O)
{
    if (App == nullptr || O == nullptr || O->AB == nullptr || O->root == nullptr)
        return 0;
    ABTable *t = O->AB;
    clear_abcbindings(O);

    for (ABTableRow *m = t->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next) {
            DicomObjectElement *e = find_child(O->root, r->elem.AttrTag);
            if (e != nullptr)
                bind(r, e);
        }

    for (DicomObjectElement *e = O->root->first; e != nullptr; e = e->next)
        if (needs_row(e) && place_unlisted(App, t, e) < 0)
            return -1;

    // A failure inside a sequence leaves that sequence partly bound but does not fail the binding.
    for (ABTableRow *m = t->first; m != nullptr; m = m->next)
        for (CTableRow *r = m->first; r != nullptr; r = r->next)
            if (abc_is_sq(App, r->elem.AttrTag))
                BindSQ(App, r);
    return 0;
}

int16_t RebindABCDef(S_AppData *App, DicomObject *O) { return BindABCDef(App, O); }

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
