/* Cursor editing of an element tree: search, ordered add and delete in the list that the cursor designates. */
#include "dicomcur.h"
#include "dicomobj-internal.h"

#include "dicomtags.h"

namespace {

/* Tag (FFFF,FFFF): the cursor's reset to the top level. */
constexpr uint32_t kResetTag = 0xFFFFFFFFu;

/* The node whose children form the list that pos designates: the root for none (and for the root
   itself), the item for an item, else the parent of pos. Null only for a node outside any tree. */
DicomObjectElement *list_owner(DicomObject *O, DicomObjectElement *pos)
{
    if (pos == nullptr || pos == O->root)
        return O->root;
    if (dobj_node_tag(pos) == TAG_Item)
        return pos;
    return pos->parent;
}

/* First node of the list that pos designates (a node without parent: the list from it on). */
DicomObjectElement *list_first(DicomObject *O, DicomObjectElement *pos)
{
    DicomObjectElement *owner = list_owner(O, pos);
    return owner != nullptr ? owner->first : pos;
}

/* A new empty item of undefined length inserted into seq after its leading items. */
DicomObjectElement *insert_new_item(S_AppData *App, DicomObject *O, DicomObjectElement *seq)
{
    DicomObjectElement *item = dobj_new_node(O);
    if (item == nullptr)
        return nullptr;
    item->elem.Tag1 = ZK_ITEM_GROUP;
    item->elem.Tag2 = ZK_ITEM;
    item->elem.ValueLength = DO_UNDEFINED_LENGTH;
    DOU_defXVRTypeByTags(App, item->elem.Tag1, item->elem.Tag2, &item->elem.XVRType);
    DicomObjectElement *after = nullptr;
    for (DicomObjectElement *c = seq->first; c != nullptr && dobj_node_tag(c) == TAG_Item; c = c->next)
        after = c;
    DicomObjectElement *before = after != nullptr ? after->next : seq->first;
    item->parent = seq;
    item->prev = after;
    item->next = before;
    if (after != nullptr)
        after->next = item;
    else
        seq->first = item;
    if (before != nullptr)
        before->prev = item;
    else
        seq->last = item;
    return item;
}

bool is_in_subtree(const DicomObjectElement *n, const DicomObjectElement *top)
{
    for (; n != nullptr; n = n->parent)
        if (n == top)
            return true;
    return false;
}

} // namespace

int16_t DE_search(S_AppData *App, DicomObject *O, DicomObjectElement **ObjectElement, T_VR_US Tag1,
                  T_VR_US Tag2, int16_t Index)
{
    if (O == nullptr || O->root == nullptr)
        return -1;
    uint32_t tag = zk_tag(Tag1, Tag2);
    DicomObjectElement *result = nullptr;
    if (tag == kResetTag) {
        result = O->root->first;
    } else {
        DicomObjectElement *found = list_first(O, ObjectElement != nullptr ? *ObjectElement : nullptr);
        while (found != nullptr && dobj_node_tag(found) != tag)
            found = found->next;
        if (found != nullptr && Index == 0) {
            result = found;
        } else if (found != nullptr && DOU_isSequence(App, found)) {
            if (Index > 0) {
                int16_t count = 0;
                for (DicomObjectElement *c = found->first;
                     c != nullptr && dobj_node_tag(c) == TAG_Item; c = c->next)
                    if (++count == Index) {
                        result = c;
                        break;
                    }
            } else {
                result = insert_new_item(App, O, found);
                if (result == nullptr)
                    return -1;
            }
        }
        /* Item n of an element that is not a sequence does not exist: nothing is found. */
    }
    if (ObjectElement != nullptr)
        *ObjectElement = result;
    O->DE_current = result;
    return result != nullptr ? 0 : -1;
}

int16_t DE_add(S_AppData *App, DicomObject *O, DicomElement *Element)
{
    if (O == nullptr || O->root == nullptr || Element == nullptr)
        return -1;
    /* Without a cursor the element goes into the top-level list, whatever the insertion cursor of
       DO_addElement was left on. */
    bool cursorless = O->DE_current == nullptr;
    DicomObjectElement *owner = list_owner(O, O->DE_current);
    DicomObjectElement *first = owner != nullptr ? owner->first : O->DE_current;
    uint32_t tag = dobj_tag(Element);

    DicomObjectElement *pos = first;
    DicomObjectElement *last = nullptr;
    while (pos != nullptr && dobj_node_tag(pos) < tag) {
        last = pos;
        pos = pos->next;
    }

    DicomElement copy;
    dobj_copy_element(App, O, &copy, Element, owner == O->root);   /* a value that cannot be copied leaves it empty */

    if (pos != nullptr && dobj_node_tag(pos) == tag) {
        D_Free(&pos->elem);
        pos->elem = copy;
    } else {
        DicomObjectElement *node = dobj_new_node(O);
        if (node == nullptr) {
            D_Free(&copy);
            return -1;
        }
        node->elem = copy;
        if (pos != nullptr) {
            node->parent = pos->parent;
            node->next = pos;
            node->prev = pos->prev;
            if (pos->prev != nullptr)
                pos->prev->next = node;
            else if (pos->parent != nullptr)
                pos->parent->first = node;
            pos->prev = node;
        } else {
            if (owner != nullptr)
                last = owner->last;
            node->parent = last != nullptr ? last->parent : owner;
            node->prev = last;
            if (last != nullptr)
                last->next = node;
            else if (owner != nullptr)
                owner->first = node;
            if (node->parent != nullptr)
                node->parent->last = node;
        }
    }
    if (cursorless)
        O->DE_current = O->root->first;
    return 0;
}

int16_t DE_delete(S_AppData *App, DicomObject *O, DicomElement *Element)
{
    if (O == nullptr || O->root == nullptr || Element == nullptr)
        return -1;
    uint32_t tag = dobj_tag(Element);
    DicomObjectElement *cursor = O->DE_current;
    DicomObjectElement *victim = nullptr;
    if (tag == kResetTag) {
        if (cursor == nullptr || cursor == O->root)
            return -1;
        victim = cursor;
    } else {
        DicomObjectElement *n;
        if (cursor == nullptr || cursor == O->root)
            n = O->root->first;
        else if (dobj_node_tag(cursor) == TAG_Item && tag != TAG_Item)
            n = cursor->first;
        else
            n = cursor->parent != nullptr ? cursor->parent->first : cursor;
        while (n != nullptr && dobj_node_tag(n) < tag)
            n = n->next;
        if (n == nullptr || dobj_node_tag(n) != tag)
            return -1;
        victim = n;
    }
    O->DE_current = victim->next;
    DE_deleteSubTree(App, O, &victim);
    return 0;
}

void DE_deleteSubTree(S_AppData *App, DicomObject *O, DicomObjectElement **OE)
{
    (void)App;
    if (OE == nullptr || *OE == nullptr)
        return;
    DicomObjectElement *n = *OE;
    if (O != nullptr) {
        if (n == O->root)
            return;
        if (is_in_subtree(O->current, n))
            O->current = O->root;
        if (is_in_subtree(O->DE_current, n))
            O->DE_current = nullptr;
    }
    DicomObjectElement *parent = n->parent;
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else if (parent != nullptr)
        parent->first = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    else if (parent != nullptr)
        parent->last = n->prev;
    n->next = n->prev = nullptr;
    dobj_release_tree(O, n);
    *OE = nullptr;
}
