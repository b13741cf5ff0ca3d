// Cursor editing: search, ordered add and delete in the list that the cursor designates.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tree.h"

using treetest::parse_tag;
using treetest::path;
using treetest::shape;
using treetest::TreeTest;

// The tests edit an object tree through two independent cursors and check where both end up.
// DO_addElement and the item and delimitation calls work at the insertion cursor, obj()->current,
// while DE_search, DE_add and DE_delete work at the edit cursor, obj()->DE_current. Most cases are
// short scripts: open builds a tree, run carries out one step, and path and shape turn cursors and
// tree into text for comparison. Three tests call the functions directly, and the last one mixes
// all operations at random and checks the links after each.
class DicomCurTree : public TreeTest {};

namespace {

// A step and what it must give: the result and the cursor (DE_current) after it.
//   "reset"                  DE_search with (FFFF,FFFF)
//   "search gggg,eeee n"     DE_search from the cursor with Index n
//   "add gggg,eeee[=value]"  DE_add
//   "del gggg,eeee", "del self"   DE_delete (self: the tag (FFFF,FFFF))
//   "open ..."               DO_addElement at the insertion cursor: a tag[=value], "item",
//                            "/item" or "/seq" (its result is the add's, the cursor must not move)
struct CursorStep {
    std::string what;
    int rc;
    // Written as a path from the top, with items counted from 1: 0008,1140/item2 is the second
    // item of that sequence. A null cursor reads "none".
    std::string cursor;
};

struct CursorCase {
    const char *name;
    std::vector<std::string> setup;   // "open" steps without the word, run before the steps
    std::vector<CursorStep> steps;
    // Children stand in braces behind their parent. The delimitations are nodes as well: /item is
    // the last child of a closed item and /seq the last of a closed sequence, so their place is
    // checked too.
    std::string tree;
    std::string insertion;            // the insertion cursor at the end
    friend std::ostream &operator<<(std::ostream &os, const CursorCase &c) { return os << c.name; }
};


class DicomCurEditing : public DicomCurTree, public ::testing::WithParamInterface<CursorCase> {
protected:
    int open(const std::string &what)
    {
        if (what == "item") {
            // The undefined length means that the item stays open until its delimitation comes.
            // Elements added in between go into it.
            add_Item(&app, obj(), 0xFFFFFFFFu);
            return 0;
        }
        if (what == "/item") {
            add_Item_Delimitation_Item(&app, obj());
            return 0;
        }
        if (what == "/seq") {
            add_Sequence_Delimitation_Item(&app, obj());
            return 0;
        }
        uint16_t g, e;
        parse_tag(what, &g, &e);
        // The value is all that follows the first equals sign: 0010,0020=ID gives ID. Without the
        // sign the element is added with an empty value, which is how the cases write sequences.
        size_t eq = what.find('=');
        return add(g, e, eq == std::string::npos ? "" : what.substr(eq + 1));
    }

    int run(const std::string &step)
    {
        std::istringstream in(step);
        // The words are split at white space, so a value in a step can't contain a blank.
        std::string op, arg;
        in >> op >> arg;
        // These defaults form the tag (FFFF,FFFF). The step "del self" leaves them as they are,
        // and DE_delete then takes the element at the cursor.
        uint16_t g = 0xFFFF, e = 0xFFFF;
        if (op == "reset") {
            DicomObjectElement *pos = obj()->DE_current;
            return DE_search(&app, obj(), &pos, 0xFFFF, 0xFFFF, 0);
        }
        if (op == "search") {
            int index = 0;
            in >> index;
            parse_tag(arg, &g, &e);
            // The search starts from a copy of the cursor. Index 0 finds the element itself, a
            // positive index the item of that number, and a negative one appends a new item,
            // before the sequence delimitation if there is one. When nothing is found, the cursor
            // is lost and not left where it was.
            DicomObjectElement *pos = obj()->DE_current;
            int rc = DE_search(&app, obj(), &pos, g, e, static_cast<int16_t>(index));
            EXPECT_EQ(pos, obj()->DE_current) << "the result is handed out both ways";
            return rc;
        }
        if (op == "add") {
            parse_tag(arg, &g, &e);
            size_t eq = arg.find('=');
            // With a cursor the element goes into the list of the cursor, or into the item if the
            // cursor is on one, at its place in tag order, and the cursor stays. Without a cursor
            // it goes to the top level, and the cursor then designates the first element there,
            // which need not be the new one.
            return cursor_add(g, e, eq == std::string::npos ? "" : arg.substr(eq + 1));
        }
        if (op == "del") {
            if (arg != "self")
                parse_tag(arg, &g, &e);
            // Only the tag matters for a deletion; the rest of the element is zero. After a
            // success the cursor is on the element behind the deleted one, or unset if there was
            // none.
            DicomElement el{};
            el.Tag1 = g;
            el.Tag2 = e;
            return DE_delete(&app, obj(), &el);
        }
        if (op == "open") {
            DicomObjectElement *before = obj()->DE_current;
            int rc = open(arg);
            EXPECT_EQ(before, obj()->DE_current);
            return rc;
        }
        // An unknown word fails by itself, and -99 matches no result in the table, so a misspelt
        // step can't pass unnoticed.
        ADD_FAILURE() << "unknown step " << step;
        return -99;
    }
};

TEST_P(DicomCurEditing, FollowsItsSteps)
{
    const CursorCase &c = GetParam();
    // The setup must succeed in full, because the paths of the steps refer to it. The steps
    // themselves use EXPECT, so a failing case still shows every later deviation.
    for (const std::string &s : c.setup)
        ASSERT_EQ(0, open(s)) << s;
    for (const CursorStep &s : c.steps) {
        EXPECT_EQ(s.rc, run(s.what)) << s.what;
        EXPECT_EQ(s.cursor, path(obj()->DE_current)) << "after " << s.what;
    }
    EXPECT_EQ(c.tree, shape(root()));
    EXPECT_EQ(c.insertion, path(obj()->current));
}

// Deletion walks the list only as far as the tags ascend: in 0010,0020 0008,0016 the search for
// 0008,0016 stops at the first, larger tag and returns -1 with the cursor unmoved. Deleting the
// item tag from a cursor on item2 removes the first item, so the remaining one is now item1. In
// the last case the deleted sequence holds the insertion cursor, which falls back to the root; the
// next open steps append there in call order, so 0008,0016 stands behind 0010,0010.
INSTANTIATE_TEST_SUITE_P(Cases, DicomCurEditing, ::testing::Values(
    CursorCase{"empty_object_reset_then_add",
               {},
               {{"reset", -1, "none"}, {"add 0010,0010=Doe", 0, "0010,0010"}},
               "0010,0010=Doe", "root"},
    CursorCase{"add_goes_between_in_tag_order_and_the_cursor_stays",
               {"0008,0016=1.2", "0008,0030=1200"},
               {{"reset", 0, "0008,0016"}, {"add 0008,0020=20240101", 0, "0008,0016"},
                {"add 0008,0060=NM", 0, "0008,0016"}, {"add 0002,0001=AB", 0, "0008,0016"}},
               "0002,0001=AB 0008,0016=1.2 0008,0020=20240101 0008,0030=1200 0008,0060=NM", "root"},
    CursorCase{"add_with_the_same_tag_replaces_the_value_and_keeps_the_items",
               {"0008,1140", "item", "0008,1150=A", "/item", "/seq"},
               {{"reset", 0, "0008,1140"}, {"add 0008,1140", 0, "0008,1140"}},
               "0008,1140{item{0008,1150=A /item} /seq}", "root"},
    CursorCase{"item_index_beyond_the_items_finds_nothing",
               {"0008,1140", "item", "/item", "/seq"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 2", -1, "none"}},
               "0008,1140{item{/item} /seq}", "root"},
    CursorCase{"negative_index_appends_an_item_before_the_delimitation",
               {"0008,1140", "item", "0008,1150=A", "/item", "item", "0008,1150=B", "/item", "/seq"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 -1", 0, "0008,1140/item3"},
                {"add 0008,1155=C", 0, "0008,1140/item3"}},
               "0008,1140{item{0008,1150=A /item} item{0008,1150=B /item} item{0008,1155=C} /seq}", "root"},
    CursorCase{"negative_index_on_an_empty_sequence_makes_the_first_item",
               {"0008,1140"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 -1", 0, "0008,1140/item1"}},
               "0008,1140{item}", "0008,1140"},
    CursorCase{"nested_items_are_reached_step_by_step",
               {"0054,0016", "item", "0054,0300", "item", "0008,0100=C", "/item", "/seq", "/item", "/seq"},
               {{"reset", 0, "0054,0016"}, {"search 0054,0016 1", 0, "0054,0016/item1"},
                {"search 0054,0300 1", 0, "0054,0016/item1/0054,0300/item1"},
                {"search 0008,0100 0", 0, "0054,0016/item1/0054,0300/item1/0008,0100"},
                {"search 0054,0016 0", -1, "none"}},
               "0054,0016{item{0054,0300{item{0008,0100=C /item} /seq} /item} /seq}", "root"},
    CursorCase{"an_item_cursor_searches_only_the_item",
               {"0010,0010=Doe", "0008,1140", "item", "0008,1150=A", "/item", "/seq"},
               {{"reset", 0, "0010,0010"}, {"search 0008,1140 1", 0, "0008,1140/item1"},
                {"search 0010,0010 0", -1, "none"}},
               "0010,0010=Doe 0008,1140{item{0008,1150=A /item} /seq}", "root"},
    CursorCase{"index_on_an_element_that_is_not_a_sequence_finds_nothing",
               {"0010,0010=Doe"},
               {{"reset", 0, "0010,0010"}, {"search 0010,0010 1", -1, "none"},
                {"search 0010,0010 -1", -1, "none"}},
               "0010,0010=Doe", "root"},
    CursorCase{"deleting_the_last_element_of_an_item_leaves_no_cursor_and_adds_at_top_level",
               {"0008,1140", "/seq"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 -1", 0, "0008,1140/item1"},
                {"add 0008,1150=A", 0, "0008,1140/item1"},
                {"search 0008,1150 0", 0, "0008,1140/item1/0008,1150"},
                {"del 0008,1150", 0, "none"}, {"add 0010,0010=Doe", 0, "0008,1140"}},
               "0008,1140{item /seq} 0010,0010=Doe", "root"},
    CursorCase{"cursorless_add_goes_to_top_level_though_a_sequence_is_open",
               {"0008,1140", "item"},
               {{"add 0010,0010=Doe", 0, "0008,1140"}, {"search 0010,0020 0", -1, "none"},
                {"add 0008,0016=1.2", 0, "0008,0016"}},
               "0008,0016=1.2 0008,1140{item} 0010,0010=Doe", "0008,1140/item1"},
    CursorCase{"cursorless_add_of_a_sequence_leaves_the_insertion_cursor",
               {"0010,0010=Doe"},
               {{"add 0008,1140", 0, "0008,1140"}, {"open 0010,0020=ID", 0, "0008,1140"}},
               "0008,1140 0010,0010=Doe 0010,0020=ID", "root"},
    CursorCase{"deleting_a_sequence_releases_its_items",
               {"0010,0010=Doe", "0054,0016", "item", "0054,0300", "item", "0008,0100=C", "/item", "/seq",
                "/item", "item", "/item", "/seq", "0054,0020=D"},
               {{"reset", 0, "0010,0010"}, {"del 0054,0016", 0, "0054,0020"}},
               "0010,0010=Doe 0054,0020=D", "root"},
    CursorCase{"delete_self_takes_the_cursor_and_moves_on",
               {"0008,0016=1.2", "0010,0010=Doe"},
               {{"reset", 0, "0008,0016"}, {"del self", 0, "0010,0010"}, {"del self", 0, "none"},
                {"del self", -1, "none"}},
               "", "root"},
    CursorCase{"delete_relies_on_ascending_order",
               {"0010,0020=ID", "0008,0016=1.2"},
               {{"reset", 0, "0010,0020"}, {"del 0008,0016", -1, "0010,0020"},
                {"del 0010,0030", -1, "0010,0020"}},
               "0010,0020=ID 0008,0016=1.2", "root"},
    CursorCase{"an_item_cursor_deletes_inside_the_item",
               {"0008,1140", "item", "0008,1150=A", "0008,1155=B", "/item", "/seq"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 1", 0, "0008,1140/item1"},
                {"del 0008,1150", 0, "0008,1140/item1/0008,1155"}},
               "0008,1140{item{0008,1155=B /item} /seq}", "root"},
    CursorCase{"an_item_cursor_deletes_the_first_item_by_the_item_tag",
               {"0008,1140", "item", "0008,1150=A", "/item", "item", "0008,1150=B", "/item", "/seq"},
               {{"reset", 0, "0008,1140"}, {"search 0008,1140 2", 0, "0008,1140/item2"},
                {"del FFFE,E000", 0, "0008,1140/item1"}},
               "0008,1140{item{0008,1150=B /item} /seq}", "root"},
    CursorCase{"deleting_under_the_insertion_cursor_then_adding",
               {"0008,1140", "item", "0008,1150=A"},
               {{"reset", 0, "0008,1140"}, {"del self", 0, "none"}, {"open 0010,0010=Doe", 0, "none"},
                {"open 0008,0016=1.2", 0, "none"}},
               "0010,0010=Doe 0008,0016=1.2", "root"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DicomCurTree, NewItemTakesTheDictionaryVrAndUndefinedLength)
{
    ASSERT_EQ(0, add(0x0008, 0x1140));
    // A null start position searches the top level. The sequence is empty, so the index -1 has to
    // create its first item, and pos comes back on that new item.
    DicomObjectElement *pos = nullptr;
    ASSERT_EQ(0, DE_search(&app, obj(), &pos, 0x0008, 0x1140, -1));
    EXPECT_EQ(EVR_XX, pos->elem.XVRType);
    EXPECT_EQ(0xFFFFFFFFu, pos->elem.ValueLength);
    EXPECT_EQ(nullptr, pos->elem.PValueField);
    EXPECT_EQ(root()->first, pos->parent);
}

TEST_F(DicomCurTree, SearchStartsFromTheGivenPositionNotTheCursor)
{
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    ASSERT_EQ(0, add(0x0008, 0x1140));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    ASSERT_EQ(0, add(0x0008, 0x1150, "A"));
    DicomObjectElement *item = root()->last->first;
    // With the edit cursor unset, only pos can lead into the item. At the top level there are just
    // (0010,0010) and (0008,1140), so a search from there would miss (0008,1150).
    obj()->DE_current = nullptr;
    DicomObjectElement *pos = item;
    ASSERT_EQ(0, DE_search(&app, obj(), &pos, 0x0008, 0x1150, 0));
    EXPECT_EQ(item->first, pos);
    EXPECT_EQ(item->first, obj()->DE_current);
}

TEST_F(DicomCurTree, SubtreeReleaseUnlinksAndClearsTheCaller)
{
    ASSERT_EQ(0, add(0x0008, 0x0016, "1.2"));
    ASSERT_EQ(0, add(0x0008, 0x1140));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    add_Item_Delimitation_Item(&app, obj());
    add_Sequence_Delimitation_Item(&app, obj());
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    DicomObjectElement *seq = root()->first->next;
    // The cursor is placed inside the part that is released. It must come back null, or it would
    // point to freed memory.
    obj()->DE_current = seq->first;
    DE_deleteSubTree(&app, obj(), &seq);
    EXPECT_EQ(nullptr, seq);
    EXPECT_EQ(nullptr, obj()->DE_current);
    EXPECT_EQ("0008,0016=1.2 0010,0010=Doe", shape(root()));
    // For the root the call does nothing and leaves the pointer of the caller as it is, whereas
    // seq above was set to null.
    DicomObjectElement *r = root();
    DE_deleteSubTree(&app, obj(), &r);
    EXPECT_EQ(root(), r) << "the root is not released";
    EXPECT_EQ("0008,0016=1.2 0010,0010=Doe", shape(root()));
}

// Collects the nodes below parent into seen, checking every link on the way; false with the reason
// when a link does not match.
bool linked(DicomObjectElement *parent, std::set<DicomObjectElement *> &seen, std::string &why)
{
    // Starts as null because the first child must have no predecessor. For an empty list it stays
    // null, and last must then be null as well.
    const DicomObjectElement *prev = nullptr;
    for (DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        // The insertion fails for a node that was met before. Testing this ahead of the descent
        // also ends the walk on a tree that has a loop.
        if (c->parent != parent || c->prev != prev || !seen.insert(c).second) {
            why = "child " + treetest::path(c) + " is linked wrongly";
            return false;
        }
        if (!linked(c, seen, why))
            return false;
        prev = c;
    }
    if (parent->last != prev) {
        why = "last of " + treetest::path(parent) + " is not its last child";
        return false;
    }
    return true;
}

// Every mix of the tree and cursor operations, on sequences, items and plain elements, leaves a
// tree whose links agree and cursors that are either unset or on a node of the tree.
TEST_F(DicomCurTree, RandomEditsKeepTheTreeLinkedAndTheCursorsInsideIt)
{
    // The choice covers a sequence, plain elements, the item tag, both delimitations and the tag
    // (FFFF,FFFF), which stands for the cursor itself in searches and deletions.
    static const uint16_t tags[][2] = {{0x0008, 0x0016}, {0x0008, 0x1140}, {0x0008, 0x1150},
                                       {0x0010, 0x0010}, {0x0010, 0x0020}, {0xFFFE, 0xE000},
                                       {0xFFFE, 0xE00D}, {0xFFFE, 0xE0DD}, {0xFFFF, 0xFFFF}};
    // The fixed seed gives the same random numbers in each run. The picks from nodes also depend
    // on memory addresses, as that list is in address order.
    std::mt19937 rng(20261217);
    for (int run = 0; run < 300; run++) {
        ASSERT_EQ(0, DO_openObject(&io));
        std::set<DicomObjectElement *> seen;
        // Declared inside the run, so that no pointer into the object of the run before can be
        // picked.
        std::vector<DicomObjectElement *> nodes;
        for (int step = 0; step < 60; step++) {
            const uint16_t *t = tags[rng() % 9];
            // The item and delimitation tags and (FFFF,FFFF) never carry a value; of the others
            // about half do.
            bool with_value = rng() % 2 == 0 && t[0] != 0xFFFE && t[0] != 0xFFFF;
            DicomElement el = element(t[0], t[1], with_value ? "V1" : "");
            if (t[0] == 0xFFFE && t[1] == 0xE000)
                el.ValueLength = 0xFFFFFFFFu;
            DicomObjectElement *any = nodes.empty() ? nullptr : nodes[rng() % nodes.size()];
            // The index runs from -2 to 2. The cast to int comes before the subtraction, because
            // the generator gives unsigned numbers and 0 - 2 would wrap to a huge value.
            int16_t index = static_cast<int16_t>(static_cast<int>(rng() % 5) - 2);
            unsigned op = rng() % 8;
            std::string what = "run " + std::to_string(run) + " step " + std::to_string(step) + " op " +
                               std::to_string(op) + " tag " + treetest::tag_text(treetest::tag_of(el));
            switch (op) {
            // Two of the eight numbers lead here, so additions at the insertion cursor come twice
            // as often as each other operation and the tree has a chance to grow.
            case 0: case 1: DO_addElement(&app, obj(), &el); break;
            case 2: DE_add(&app, obj(), &el); break;
            case 3: {
                // Half of the searches start from an arbitrary node of the tree, or from null
                // while it is empty, so start positions away from the cursor are covered too.
                DicomObjectElement *pos = rng() % 2 == 0 ? obj()->DE_current : any;
                DE_search(&app, obj(), &pos, el.Tag1, el.Tag2, index);
                break;
            }
            case 4: DE_delete(&app, obj(), &el); break;
            case 5: DO_deleteElement(&app, obj(), &el); break;
            case 6: SortCodes(obj(), root()); break;
            default: DE_deleteSubTree(&app, obj(), &any); break;
            }
            D_Free(&el);
            seen.clear();
            std::string why;
            // This walk fills seen, so it has to come before the two cursor checks. It must be an
            // ASSERT, since a further step on a tree with wrong links would follow them.
            ASSERT_TRUE(linked(root(), seen, why)) << what << ": " << why;
            // The root is compared separately because linked collects only the nodes below it. The
            // insertion cursor may rest on the root but is never null, while the edit cursor below
            // may be null.
            ASSERT_TRUE(obj()->current == root() || seen.count(obj()->current) != 0)
                << what << ": the insertion cursor left the tree";
            ASSERT_TRUE(obj()->DE_current == nullptr || seen.count(obj()->DE_current) != 0)
                << what << ": the edit cursor left the tree";
            // Taken anew after each step, because the operation may have released nodes. The next
            // pick is then a node that still exists.
            nodes.assign(seen.begin(), seen.end());
        }
    }
}

} // namespace
