// Element tree: building with the insertion cursor, search, delete, sorting, byte order, value
// rendering, frame vectors and the Pixel Data geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/tree.h"

using treetest::parse_tag;
using treetest::path;
using treetest::shape;
using treetest::TreeTest;

// Builds small DICOM element trees and checks what the tree functions leave behind, with the
// structure written as one text by shape() and the insertion cursor as a path by path(). An object
// carries two cursors: current, which the DO_addElement and add_Item tests follow, and DE_current,
// which the DE_add tests set; the delete and sort tests aim both into a doomed subtree to see them
// reset. The table-driven groups pair a case struct with one TEST_P body, so a new case is one
// more row. Values handed out by a search, D_Alloc or get_Vectors are released by the test that
// asked for them, while values lent to an element stay with the test.
class DicomObjTree : public TreeTest {};

namespace {

// Takes ints so that values such as 0xFF can stand in braces without a cast. The result is a
// std::string, which keeps zero bytes and knows its length, so {0x01, 0x00} gives two bytes, not
// one.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b)
        s += static_cast<char>(x);
    return s;
}

// Copies the values in the byte order of the host, which is how the tree functions get their
// numbers here. On a little-endian host raw<uint16_t>({0x1234}) is the bytes 34 12. T has to be
// named at the call, since a braced 512 alone would be taken as an int of four bytes.
template <typename T>
std::string raw(std::initializer_list<T> values)
{
    std::string s;
    for (T v : values)
        s.append(reinterpret_cast<const char *>(&v), sizeof v);
    return s;
}


// ---- Building a tree with DO_addElement ----

// One step: "gggg,eeee" (a sequence when the dictionary says so), "gggg,eeee=value", "item",
// "/item", "/seq"; with the insertion cursor expected after it.
struct AddStep {
    // The part before '=' must be a tag that parse_tag can read. A tag without '=' is added with
    // an empty value, which is how a sequence is opened.
    std::string what;
    // Path of current after the step: "root" at the top level, otherwise tags and items joined by
    // '/', with items counted from 1 within their sequence.
    std::string cursor;
};

struct AddCase {
    const char *name;
    std::vector<AddStep> steps;
    std::string tree;
    // Lets GoogleTest print the case name in a failure message instead of the raw bytes of the
    // struct.
    friend std::ostream &operator<<(std::ostream &os, const AddCase &c) { return os << c.name; }
};

class DicomObjAddElement : public DicomObjTree, public ::testing::WithParamInterface<AddCase> {};

// Runs the steps one after the other on a single tree and compares the cursor after each of them,
// so a wrong move is reported at the step that made it and not only in the final tree.
TEST_P(DicomObjAddElement, MovesTheInsertionCursorAndMergesSiblings)
{
    const AddCase &c = GetParam();
    for (const AddStep &s : c.steps) {
        // 0xFFFFFFFF is the undefined length: such an item ends at its delimitation item and not
        // after a count of bytes.
        if (s.what == "item")
            add_Item(&app, obj(), 0xFFFFFFFFu);
        else if (s.what == "/item")
            add_Item_Delimitation_Item(&app, obj());
        else if (s.what == "/seq")
            add_Sequence_Delimitation_Item(&app, obj());
        else {
            uint16_t g, e;
            parse_tag(s.what, &g, &e);
            // The value starts after the first '=', so a value may itself hold further '=' signs.
            size_t eq = s.what.find('=');
            // ASSERT and not EXPECT, since the steps after a refused element would run with a
            // cursor in the wrong place.
            ASSERT_EQ(0, add(g, e, eq == std::string::npos ? "" : s.what.substr(eq + 1))) << s.what;
        }
        EXPECT_EQ(s.cursor, path(obj()->current)) << "after " << s.what;
    }
    EXPECT_EQ(c.tree, shape(root()));
}

// A repeated tag takes over the place of the first one: after FIRST, NM, SECOND the list reads
// SECOND, NM. Items are exempt, or the second image of a sequence would overwrite the first. When
// 0008,1140 is added again the cursor goes back into the existing sequence, so the next item
// becomes item2 behind the old /seq, and the second /seq merges with that old one instead of
// showing up twice. In the nested case /seq climbs to the enclosing item, not to the root, which
// is why 0018,1070 lands beside 0054,0300.
INSTANTIATE_TEST_SUITE_P(Cases, DicomObjAddElement, ::testing::Values(
    AddCase{"plain_elements_stay_at_top_level",
            {{"0010,0010=Doe^John", "root"}, {"0008,0016=1.2", "root"}},
            "0010,0010=Doe^John 0008,0016=1.2"},
    AddCase{"same_tag_twice_keeps_one_with_the_second_value",
            {{"0010,0010=FIRST", "root"}, {"0008,0060=NM", "root"}, {"0010,0010=SECOND", "root"}},
            "0010,0010=SECOND 0008,0060=NM"},
    AddCase{"sequence_item_and_back",
            {{"0008,1140", "0008,1140"}, {"item", "0008,1140/item1"},
             {"0008,1150=1.2.3", "0008,1140/item1"}, {"/item", "0008,1140"},
             {"/seq", "root"}, {"0010,0020=ID", "root"}},
            "0008,1140{item{0008,1150=1.2.3 /item} /seq} 0010,0020=ID"},
    AddCase{"two_items_are_never_merged",
            {{"0008,1140", "0008,1140"}, {"item", "0008,1140/item1"}, {"0008,1150=A", "0008,1140/item1"},
             {"/item", "0008,1140"}, {"item", "0008,1140/item2"}, {"0008,1150=B", "0008,1140/item2"},
             {"/item", "0008,1140"}, {"/seq", "root"}},
            "0008,1140{item{0008,1150=A /item} item{0008,1150=B /item} /seq}"},
    AddCase{"nested_sequence_returns_to_the_enclosing_item",
            {{"0054,0016", "0054,0016"}, {"item", "0054,0016/item1"},
             {"0054,0300", "0054,0016/item1/0054,0300"}, {"item", "0054,0016/item1/0054,0300/item1"},
             {"0008,0100=C-111A1", "0054,0016/item1/0054,0300/item1"},
             {"/item", "0054,0016/item1/0054,0300"}, {"/seq", "0054,0016/item1"},
             {"0018,1070=Tc", "0054,0016/item1"}, {"/item", "0054,0016"}, {"/seq", "root"}},
            "0054,0016{item{0054,0300{item{0008,0100=C-111A1 /item} /seq} 0018,1070=Tc /item} /seq}"},
    AddCase{"empty_sequence_is_opened_and_closed",
            {{"0008,1140", "0008,1140"}, {"/seq", "root"}},
            "0008,1140{/seq}"},
    AddCase{"adding_an_existing_sequence_again_keeps_its_items",
            {{"0008,1140", "0008,1140"}, {"item", "0008,1140/item1"}, {"/item", "0008,1140"},
             {"/seq", "root"}, {"0008,1140", "0008,1140"}, {"item", "0008,1140/item2"},
             {"/item", "0008,1140"}, {"/seq", "root"}},
            "0008,1140{item{/item} /seq item{/item}}"},
    AddCase{"stray_delimitation_at_top_level_keeps_the_cursor_at_the_root",
            {{"0010,0010=X", "root"}, {"/seq", "root"}},
            "0010,0010=X /seq"}),
    [](const auto &info) { return std::string(info.param.name); });

// With a tag that the dictionary does not list, the XVRType carried by the element must decide
// that the cursor goes down. Otherwise the item and 0010,0020 would end up beside the sequence
// instead of inside it.
TEST_F(DicomObjTree, SequenceUnknownToTheDictionaryIsEnteredByItsOwnVr)
{
    DicomElement seq{};
    seq.Tag1 = 0x0019;
    seq.Tag2 = 0x2050;
    seq.XVRType = EVR_SQ;
    // An open-ended sequence with no value pointer; its content arrives through the calls that
    // follow.
    seq.ValueLength = 0xFFFFFFFFu;
    ASSERT_EQ(0, DO_addElement(&app, obj(), &seq));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    ASSERT_EQ(0, add(0x0010, 0x0020, "IN"));
    add_Item_Delimitation_Item(&app, obj());
    add_Sequence_Delimitation_Item(&app, obj());
    EXPECT_EQ("0019,2050{item{0010,0020=IN /item} /seq}", shape(root()));
    EXPECT_EQ("root", path(obj()->current));
}

// DICOM values have an even length, so the three bytes of "Doe" are stored as four.
TEST_F(DicomObjTree, OddValueIsStoredEvenWithAZeroPad)
{
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    const DicomElement &e = root()->first->elem;
    ASSERT_EQ(4u, e.ValueLength);
    // Compares four bytes and not a C string, because a string comparison would stop before the
    // pad and not look at it.
    EXPECT_EQ(0, std::memcmp(e.PValueField, "Doe\0", 4));
}

// A value pointer makes sense only with a definite, nonzero length on a tag that carries a value.
// Each row breaks one of these conditions and must be refused as a whole, with the tree still
// empty and the cursor still at the root.
TEST_F(DicomObjTree, AddRefusesAValuePointerThatNoBufferCanHold)
{
    // Just one byte, while two of the rows claim a length of 2: the refusal has to come before
    // anything is copied from it.
    uint8_t byte = 7;
    struct Row { const char *name; uint16_t g, e; T_VR_UL len; } rows[] = {
        {"zero_length", 0x0010, 0x0010, 0},
        {"undefined_length", 0x0010, 0x0010, 0xFFFFFFFFu},
        {"sequence", 0x0008, 0x1140, 2},
        {"item", 0xFFFE, 0xE000, 2},
    };
    for (const Row &r : rows) {
        DicomElement el{};
        el.Tag1 = r.g;
        el.Tag2 = r.e;
        // The VR comes from the dictionary, so the sequence row is recognisable by its type as
        // well as by its tag.
        DOU_defXVRTypeByTags(&app, r.g, r.e, &el.XVRType);
        el.ValueLength = r.len;
        el.PValueField = &byte;
        EXPECT_EQ(-1, DO_addElement(&app, obj(), &el)) << r.name;
        // The tree is shared by the rows, so this also shows that no earlier row left anything in
        // it.
        EXPECT_EQ("", shape(root())) << r.name;
        EXPECT_EQ(root(), obj()->current) << r.name;
    }
}

// The opposite mismatch is accepted: a length of 10 with no value behind it is stored as length 0.
// Code that walks the tree may then rely on a nonzero length of a plain element coming with a
// buffer, instead of reading ten bytes from a null pointer.
TEST_F(DicomObjTree, ElementWithALengthButNoValueIsStoredEmpty)
{
    DicomElement el = element(0x0010, 0x0020);
    el.ValueLength = 10;
    ASSERT_EQ(0, DO_addElement(&app, obj(), &el));
    EXPECT_EQ(0u, root()->first->elem.ValueLength);
    EXPECT_EQ(nullptr, root()->first->elem.PValueField);
}

// D_Alloc sizes the buffer from ValueLength and writes the rounded length back, so 3 becomes 4 and
// the pad byte is already zero. Lengths 0 and undefined, and sequences and items of any length,
// get no buffer and keep their length as it was.
TEST(DicomObjValueBuffer, AllocGivesEvenZeroFilledBuffersOnlyForValues)
{
    struct Row { const char *name; uint16_t g, e; EVR vr; T_VR_UL len; bool buffer; T_VR_UL after; } rows[] = {
        {"odd_raised", 0x0010, 0x0010, EVR_PN, 3, true, 4},
        {"even_kept", 0x0010, 0x0010, EVR_PN, 6, true, 6},
        {"zero", 0x0010, 0x0010, EVR_PN, 0, false, 0},
        {"undefined", 0x0010, 0x0010, EVR_PN, 0xFFFFFFFFu, false, 0xFFFFFFFFu},
        {"sequence", 0x0008, 0x1140, EVR_SQ, 8, false, 8},
        {"item", 0xFFFE, 0xE000, EVR_XX, 8, false, 8},
    };
    for (const Row &r : rows) {
        DicomElement e{};
        e.Tag1 = r.g;
        e.Tag2 = r.e;
        e.XVRType = r.vr;
        e.ValueLength = r.len;
        D_Alloc(&e);
        EXPECT_EQ(r.buffer, e.PValueField != nullptr) << r.name;
        EXPECT_EQ(r.after, e.ValueLength) << r.name;
        // r.buffer is tested first: without it the undefined row would run through some four
        // billion indexes of a null pointer.
        for (T_VR_UL i = 0; r.buffer && i < e.ValueLength; i++)
            EXPECT_EQ(0, e.PValueField[i]) << r.name;
        // Also called for the rows without a buffer, so releasing an element that holds nothing
        // has to work. The pointer is null afterwards, which keeps a second release from touching
        // the old memory.
        D_Free(&e);
        EXPECT_EQ(nullptr, e.PValueField);
    }
}

// An odd text gets one blank and an even one stays as it is; null is passed through. The arrays
// are larger than their texts, as "ABC " needs five bytes with its terminator where "ABC" needed
// four.
TEST(DicomObjValueBuffer, PadWithSpaceMakesTextsEven)
{
    char odd[8] = "ABC";
    char even[8] = "ABCD";
    EXPECT_STREQ("ABC ", padwithspace(odd));
    EXPECT_STREQ("ABCD", padwithspace(even));
    EXPECT_EQ(nullptr, padwithspace(nullptr));
}

// ---- Search and delete at the top level ----

TEST_F(DicomObjTree, SearchFindsTopLevelOnlyAndHandsOutACopy)
{
    // Puts 0008,1150 inside an item and 0010,0010 at the top level, so that one search has to miss
    // and the other has to hit.
    ASSERT_EQ(0, add(0x0008, 0x1140));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    ASSERT_EQ(0, add(0x0008, 0x1150, "1.2.3"));
    add_Item_Delimitation_Item(&app, obj());
    add_Sequence_Delimitation_Item(&app, obj());
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));

    DicomElement inner{};
    inner.Tag1 = 0x0008;
    inner.Tag2 = 0x1150;
    // A leftover length, to see that a miss clears the element. A caller that ignored the -1 would
    // otherwise take 99 bytes to be present.
    inner.ValueLength = 99;
    EXPECT_EQ(-1, DO_searchForElement(obj(), &inner));
    EXPECT_EQ(0u, inner.ValueLength);
    EXPECT_EQ(nullptr, inner.PValueField);

    DicomElement name{};
    name.Tag1 = 0x0010;
    name.Tag2 = 0x0010;
    // The element is the key and the result in one: the two tag numbers go in, and the VR, length
    // and value come back.
    ASSERT_EQ(0, DO_searchForElement(obj(), &name));
    ASSERT_EQ(4u, name.ValueLength);
    EXPECT_EQ(EVR_PN, name.XVRType);
    ASSERT_NE(root()->last->elem.PValueField, name.PValueField) << "the value must be a copy";
    // Changes the copy and then looks at the tree, where the 'D' must still stand.
    name.PValueField[0] = 'X';
    EXPECT_EQ('D', root()->last->elem.PValueField[0]);
    // The copy belongs to the caller, so it is released here and not when the object is closed.
    D_Free(&name);
}

// Deleting a sequence frees its items too, so a cursor left inside would point at released nodes.
// current goes back to the root, where adding can go on, and DE_current goes to null.
TEST_F(DicomObjTree, DeleteRemovesTheSubtreeAndResetsCursorsInsideIt)
{
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    ASSERT_EQ(0, add(0x0008, 0x1140));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    ASSERT_EQ(0, add(0x0008, 0x1150, "1.2.3"));
    // The sequence is left open: both cursors point into it.
    obj()->DE_current = root()->last->first->first;
    ASSERT_EQ("0008,1140/item1", path(obj()->current));

    // Only the two tag numbers matter here: the element is a key, and the same one serves for the
    // second delete.
    DicomElement seq{};
    seq.Tag1 = 0x0008;
    seq.Tag2 = 0x1140;
    EXPECT_EQ(0, DO_deleteElement(&app, obj(), &seq));
    EXPECT_EQ("0010,0010=Doe", shape(root()));
    EXPECT_EQ(root(), obj()->current);
    EXPECT_EQ(nullptr, obj()->DE_current);

    // Proves that the reset cursor is usable: the new element is linked behind the name at the top
    // level.
    ASSERT_EQ(0, add(0x0010, 0x0020, "ID"));
    EXPECT_EQ("0010,0010=Doe 0010,0020=ID", shape(root()));
    EXPECT_EQ(0, DO_deleteElement(&app, obj(), &seq)) << "absent element is no error";
}

// ---- Sorting ----

struct SortCase {
    const char *name;
    // Top-level list as appended (duplicates allowed): "gggg,eeee[=v]", children in "{ }" after
    // an entry are given by nested rows of the form "parentindex:gggg,eeee[=v]".
    std::vector<std::string> top;
    // The index counts the nodes in the order they are made, top rows first and nested rows after
    // them, so a nested row can be the parent of a later one. With a single top row, "0:..." is a
    // child of it and "2:..." is a child of the second nested row.
    std::vector<std::string> nested;
    std::string sorted;
    friend std::ostream &operator<<(std::ostream &os, const SortCase &c) { return os << c.name; }
};

class DicomObjSort : public DicomObjTree, public ::testing::WithParamInterface<SortCase> {};

// The list is built with append, which links nodes without merging them; adding through
// DO_addElement would remove the duplicates before the sort could see them.
TEST_P(DicomObjSort, OrdersByUnsignedTagAndKeepsTheLaterOfEqualTags)
{
    const SortCase &c = GetParam();
    std::vector<DicomObjectElement *> nodes;
    auto make = [&](DicomObjectElement *parent, const std::string &spec) {
        uint16_t g, e;
        parse_tag(spec, &g, &e);
        size_t eq = spec.find('=');
        // Remembers the node so that later rows can name it by its index.
        nodes.push_back(append(parent, g, e, eq == std::string::npos ? "" : spec.substr(eq + 1)));
    };
    for (const std::string &s : c.top)
        make(root(), s);
    for (const std::string &s : c.nested)
        make(nodes.at(std::stoul(s.substr(0, s.find(':')))), s.substr(s.find(':') + 1));
    // One call on the root has to do for the whole tree: the nested rows expect the lists inside
    // sequences and items to be sorted as well.
    SortCodes(obj(), root());
    EXPECT_EQ(c.sorted, shape(root()));
}

// Taken as signed 16-bit numbers, groups 8001 and FFFE would be negative and sort before 0008.
// Items share one tag but are not duplicates, so they keep their order; E000 is below E0DD, which
// puts the items before the sequence delimitation. In the duplicate case the nodes are 0 and 2 for
// the two sequences, 3 for the item of the first and 5 for the item of the second. The first
// sequence is dropped together with OLD, and NEW stays with the second.
INSTANTIATE_TEST_SUITE_P(Cases, DicomObjSort, ::testing::Values(
    SortCase{"later_duplicate_survives",
             {"0010,0020=FIRST", "0008,0016=1.2", "0010,0020=SECOND"}, {},
             "0008,0016=1.2 0010,0020=SECOND"},
    SortCase{"high_groups_compare_unsigned",
             {"FFFE,E0DD", "7FE0,0010", "8001,0010=X", "0008,0016=1.2"}, {},
             "0008,0016=1.2 7FE0,0010 8001,0010=X /seq"},
    SortCase{"element_numbers_compare_within_the_group",
             {"0028,0101", "0028,0011", "0028,0100", "0028,0010"}, {},
             "0028,0010 0028,0011 0028,0100 0028,0101"},
    SortCase{"items_keep_their_order_and_delimitations_stay_last",
             {"0008,1140"},
             {"0:FFFE,E0DD", "0:FFFE,E000", "0:FFFE,E000",
              "2:FFFE,E00D", "2:0008,1155=B2", "2:0008,1150=B1", "3:0008,1150=C1"},
             "0008,1140{item{0008,1150=B1 0008,1155=B2 /item} item{0008,1150=C1} /seq}"},
    SortCase{"duplicate_sequence_goes_with_its_items",
             {"0008,1140", "0008,0016=1.2", "0008,1140"},
             {"0:FFFE,E000", "3:0008,1150=OLD", "2:FFFE,E000", "5:0008,1150=NEW"},
             "0008,0016=1.2 0008,1140{item{0008,1150=NEW}}"},
    SortCase{"single_and_empty_lists_unchanged",
             {"0008,1140"}, {"0:FFFE,E000"},
             "0008,1140{item}"}),
    [](const auto &info) { return std::string(info.param.name); });

// A long list in a shuffled order, most tags given more than once and items among them, the lowest
// tag last: the sorted list holds each tag once with the value given last, the items all in their
// order, every link (first, last, prev, parent) mended. The expected list is built by the rule,
// not by a sort.
TEST_F(DicomObjTree, SortOfALongShuffledListKeepsTheLastOfEachTagAndTheItemsInOrder)
{
    std::vector<uint32_t> tags;
    for (uint32_t i = 0; i < 1500; i++) {
        // One entry in five is an item, 300 in all. The others repeat because i % 613 wraps
        // around: i = 1, 614 and 1227 all give 0009,0001. Multiples of 7 go to group 8001, so the
        // comparison of high groups is tested here too.
        const uint32_t tag = i % 5 == 0 ? 0xFFFEE000u : (i % 7 == 0 ? 0x80010000u : 0x00090000u) + i % 613;
        tags.push_back(tag);
    }
    // A fixed seed and a generator written out here give the same order on each run and platform,
    // so a failure can be repeated. The unsigned product wraps around modulo 2^32, as such a
    // generator needs.
    uint32_t seed = 35;
    for (size_t i = tags.size(); i > 1; i--) {
        seed = seed * 1103515245u + 12345u;
        // Uses the bits from 8 upwards, because the lowest bits of a generator modulo a power of
        // two repeat after very few steps. i shrinks from the end, so an entry that has been
        // placed is not moved again.
        std::swap(tags[i - 1], tags[(seed >> 8) % i]);
    }
    // Assigning to an existing key overwrites it, which is the rule that the later one stays, and
    // the map is walked in ascending unsigned order. Together they give the expected list.
    std::map<uint32_t, std::string> last;
    std::string items;
    for (size_t i = 0; i < tags.size(); i++) {
        const uint16_t g = static_cast<uint16_t>(tags[i] >> 16), e = static_cast<uint16_t>(tags[i]);
        // The value is the position in the shuffled list, so the text shows which of several equal
        // tags survived.
        const std::string v = "V" + std::to_string(i);
        if (tags[i] == 0xFFFEE000u) {
            // Gives the item a child with its own value; bare items would look alike and a change
            // in their order would go unnoticed.
            append(append(root(), g, e), 0x0008, 0x1150, v);
            items += std::string(items.empty() ? "" : " ") + "item{0008,1150=" + v + "}";
        } else {
            append(root(), g, e, v);
            last[tags[i]] = v;
        }
    }
    // Appended last although it belongs first, so the sort has to give the list a new first node.
    append(root(), 0x0008, 0x0005, "LOWEST");
    last[0x00080005u] = "LOWEST";
    std::string want;
    bool items_done = false;
    for (const auto &[tag, v] : last) {
        // Items are put in at the place of tag FFFE,E000, in front of any higher tag.
        if (tag > 0xFFFEE000u && !items_done) {
            want += " " + items;
            items_done = true;
        }
        // Room for "FFFF,FFFF", nine characters, and the terminator.
        char t[16];
        std::snprintf(t, sizeof t, "%04X,%04X", tag >> 16, tag & 0xFFFFu);
        want += std::string(want.empty() ? "" : " ") + t + "=" + v;
    }
    // The tags made above end in group 8001, below FFFE, so the items close the list.
    if (!items_done)
        want += " " + items;

    SortCodes(obj(), root());
    EXPECT_EQ(want, shape(root()));
    // shape() gives the content in its expected order, but a wrong prev link would not show there.
    // Walking the list from both ends and comparing the counts reveals a chain that breaks off
    // early in one direction.
    size_t forward = 0, backward = 0;
    for (const DicomObjectElement *n = root()->first; n != nullptr; n = n->next)
        forward++;
    for (const DicomObjectElement *n = root()->last; n != nullptr; n = n->prev)
        backward++;
    EXPECT_EQ(forward, backward);
}

// Of two equal sequences the first is discarded with its item, and both cursors stand on that
// item. They must be reset as they are after a delete, or the next add would write into released
// memory.
TEST_F(DicomObjTree, SortResetsCursorsThatPointedIntoADiscardedDuplicate)
{
    DicomObjectElement *early = append(root(), 0x0008, 0x1140);
    DicomObjectElement *item = append(early, 0xFFFE, 0xE000);
    append(root(), 0x0008, 0x1140);
    obj()->current = item;
    obj()->DE_current = item;
    SortCodes(obj(), root());
    EXPECT_EQ(root(), obj()->current);
    EXPECT_EQ(nullptr, obj()->DE_current);
    ASSERT_EQ(0, add(0x0010, 0x0010, "AFTER"));
    EXPECT_EQ("0008,1140 0010,0010=AFTER", shape(root()));
}

// ---- Byte order ----

struct ByteOrderCase {
    const char *name;
    EVR vr;
    // Letters stand for the bytes, so the new place of each byte can be read directly from the
    // expected text.
    std::string in;
    std::string out;
    friend std::ostream &operator<<(std::ostream &os, const ByteOrderCase &c) { return os << c.name; }
};

class DicomObjChangeTransferSyntax : public ::testing::TestWithParam<ByteOrderCase> {};

// The swap works in place and is its own inverse, so the same call serves for reading and writing.
// Running it twice on every row also shows that a tail left alone the first time is left alone the
// second time.
TEST_P(DicomObjChangeTransferSyntax, SwapsWholeUnitsOfTheVrAndTwiceRestores)
{
    const ByteOrderCase &c = GetParam();
    // A copy, since the row is const and the swap overwrites the buffer.
    std::string buf = c.in;
    DicomElement e{};
    // Lends the string's memory to the element. D_Free must not be called on it, as the string
    // releases it itself.
    e.PValueField = reinterpret_cast<uint8_t *>(buf.data());
    e.ValueLength = static_cast<T_VR_UL>(buf.size());
    change_TransferSyntax(c.vr, &e);
    EXPECT_EQ(c.out, buf);
    change_TransferSyntax(c.vr, &e);
    EXPECT_EQ(c.in, buf);
}

// The unit comes from the VR and not from the length. An AT value is a pair of 16-bit numbers, so
// ABCD becomes BADC and not DCBA. Of the six bytes of an FL value ABCD is reversed and EF is too
// short for a unit. Text, OB and UN have no unit known to need swapping and stay as they are.
INSTANTIATE_TEST_SUITE_P(Units, DicomObjChangeTransferSyntax, ::testing::Values(
    ByteOrderCase{"US_two", EVR_US, "ABCD", "BADC"},
    ByteOrderCase{"SS_two", EVR_SS, "AB", "BA"},
    ByteOrderCase{"OW_two", EVR_OW, "ABCDEF", "BADCFE"},
    ByteOrderCase{"AT_two", EVR_AT, "ABCD", "BADC"},
    ByteOrderCase{"UL_four", EVR_UL, "ABCDEFGH", "DCBAHGFE"},
    ByteOrderCase{"SL_four", EVR_SL, "ABCD", "DCBA"},
    ByteOrderCase{"FL_four_tail_left_alone", EVR_FL, "ABCDEF", "DCBAEF"},
    ByteOrderCase{"FD_eight", EVR_FD, "ABCDEFGH", "HGFEDCBA"},
    ByteOrderCase{"OF_four", EVR_OF, "ABCDEFGH", "DCBAHGFE"},
    ByteOrderCase{"OL_four", EVR_OL, "ABCD", "DCBA"},
    ByteOrderCase{"OD_eight", EVR_OD, "ABCDEFGH", "HGFEDCBA"},
    ByteOrderCase{"OV_eight", EVR_OV, "ABCDEFGH", "HGFEDCBA"},
    ByteOrderCase{"SV_eight", EVR_SV, "ABCDEFGH", "HGFEDCBA"},
    ByteOrderCase{"UV_eight", EVR_UV, "ABCDEFGH", "HGFEDCBA"},
    ByteOrderCase{"UN_untouched", EVR_UN, "ABCD", "ABCD"},
    ByteOrderCase{"UT_untouched", EVR_UT, "ABCD", "ABCD"},
    ByteOrderCase{"OB_untouched", EVR_OB, "ABCD", "ABCD"},
    ByteOrderCase{"CS_untouched", EVR_CS, "ABCD", "ABCD"},
    ByteOrderCase{"unknown_untouched", EVR_UNKNOWN, "ABCD", "ABCD"}),
    [](const auto &info) { return std::string(info.param.name); });

// The swap works eight bytes at a time; every length, whole lanes or not, must give what reversing
// each unit on its own gives, and leave a tail shorter than a unit alone.
TEST(DicomObjChangeTransferSyntaxLanes, EveryLengthMatchesUnitByUnitReversal)
{
    for (auto [vr, unit] : {std::pair{EVR_US, 2}, std::pair{EVR_UL, 4}, std::pair{EVR_FD, 8}}) {
        // 41 is five lanes of eight bytes and one more, so for each unit size there are lengths
        // with no lane, with whole lanes and with all possible remainders.
        for (size_t size = 1; size <= 41; size++) {
            SCOPED_TRACE("unit " + std::to_string(unit) + ", " + std::to_string(size) + " bytes");
            std::string got(size, '\0');
            // Steps of 7 letters through an alphabet of 26 repeat only after 26 bytes, so
            // neighbouring bytes differ and a byte in the wrong place shows.
            for (size_t i = 0; i < size; i++)
                got[i] = static_cast<char>('a' + i * 7 % 26);
            std::string want = got;
            // The condition stops before a unit that would run over the end. With 11 bytes and
            // units of 4, bytes 0 to 3 and 4 to 7 are reversed and 8 to 10 stay.
            for (size_t i = 0; i + size_t(unit) <= size; i += size_t(unit))
                std::reverse(want.begin() + long(i), want.begin() + long(i) + unit);
            DicomElement e{};
            e.PValueField = reinterpret_cast<uint8_t *>(got.data());
            e.ValueLength = static_cast<T_VR_UL>(size);
            change_TransferSyntax(vr, &e);
            EXPECT_EQ(want, got);
        }
    }
}

// Compares the run-time answer with the byte order that the compiler predefines for the target.
TEST(DicomObjByteOrder, BigendianMatchesTheHost)
{
    EXPECT_EQ(__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0, bigendian());
}

// ---- Value rendering ----

struct PrintCase {
    const char *name;
    // The VR is not given in the row: the rendering has to find it from this tag.
    const char *tag;
    std::string value;
    // Size of the buffer as told to the function, with the terminator included: 8 leaves room for
    // seven characters.
    int32_t bufferlen;
    // Text that is already in the buffer. The rendering is appended to it and shares the same
    // bufferlen, so this must be shorter than bufferlen.
    const char *before;
    std::string expected;
    friend std::ostream &operator<<(std::ostream &os, const PrintCase &c) { return os << c.name; }
};

class DicomObjPrintValue : public DicomObjTree, public ::testing::WithParamInterface<PrintCase> {};

// Checks the text and, apart from it, the limits: the terminator must lie within bufferlen and the
// 16 bytes after it must still be '#'.
TEST_P(DicomObjPrintValue, AppendsTheRenderingWithinTheBuffer)
{
    const PrintCase &c = GetParam();
    DicomObjectElement node{};
    parse_tag(c.tag, &node.elem.Tag1, &node.elem.Tag2);
    std::string value = c.value;
    node.elem.ValueLength = static_cast<T_VR_UL>(value.size());
    // An element without a value has a null pointer, and so does the empty row; data() of an empty
    // string would not be null.
    node.elem.PValueField = value.empty() ? nullptr : reinterpret_cast<uint8_t *>(value.data());

    // The buffer sits at the end of a guarded area: the bytes after bufferlen must stay untouched.
    std::vector<char> area(static_cast<size_t>(c.bufferlen) + 16, '#');
    std::strcpy(area.data(), c.before);
    print_element_value(&app, &node, area.data(), c.bufferlen);
    EXPECT_EQ(c.expected, std::string(area.data()));
    // Checked on its own because the expected text alone would not tell whether the terminator
    // fell outside the given length.
    EXPECT_LT(std::strlen(area.data()), static_cast<size_t>(c.bufferlen));
    for (size_t i = static_cast<size_t>(c.bufferlen); i < area.size(); i++)
        ASSERT_EQ('#', area[i]) << "byte " << i << " written past the buffer";
}

// A rendering starts with two blanks, and "\\" is the one backslash between values. Text and hex
// stop at bufferlen - 2: with 8, "  ABCD" has six characters; with 9, "  01020" has seven, cuts
// the third byte in half and has no H. Numbers are kept or dropped whole and may use bufferlen -
// 1: with 8, "  512\1" has exactly seven characters, while "  512\1024" would need ten, so 1024
// goes together with its backslash. OW is printed by words, so 0x1234 reads 1234 in the host's own
// order.
INSTANTIATE_TEST_SUITE_P(Families, DicomObjPrintValue, ::testing::Values(
    PrintCase{"US_one", "0028,0010", raw<uint16_t>({512}), 64, "", "  512"},
    PrintCase{"US_two", "0028,0010", raw<uint16_t>({1, 2}), 64, "", "  1\\2"},
    PrintCase{"SS_negative", "0019,0014", raw<int16_t>({-5, 7}), 64, "", "  -5\\7"},
    PrintCase{"SL", "0019,0013", raw<int32_t>({-70000}), 64, "", "  -70000"},
    PrintCase{"UL", "0019,0015", raw<uint32_t>({4000000000u}), 64, "", "  4000000000"},
    PrintCase{"FL", "0019,0011", raw<float>({1.5f, -2.25f}), 64, "", "  1.500000\\-2.250000"},
    PrintCase{"FD", "0019,0012", raw<double>({3.25}), 64, "", "  3.250000"},
    PrintCase{"AT_one", "0028,0009", raw<uint16_t>({0x0018, 0x0010}), 64, "", "  00180010"},
    PrintCase{"AT_two", "0028,0009", raw<uint16_t>({0x0054, 0x0010, 0x0054, 0x0020}), 64, "",
              "  00540010\\00540020"},
    PrintCase{"OB_hex", "0002,0001", bytes({0x01, 0x0A, 0xFF, 0x00}), 64, "", "  010AFF00H"},
    PrintCase{"OW_words", "0019,0016", raw<uint16_t>({0x1234, 0x00AB}), 64, "", "  123400ABH"},
    PrintCase{"RE_hex", "0019,0017", bytes({0xC0, 0xDE}), 64, "", "  C0DEH"},
    PrintCase{"unknown_tag_hex", "0019,2001", bytes({0x41, 0x42}), 64, "", "  4142H"},
    PrintCase{"text_CS", "0008,0060", "NM", 64, "", "  NM"},
    PrintCase{"text_stops_at_zero_pad", "0008,0016", std::string("1.2.3\0", 6), 64, "", "  1.2.3"},
    PrintCase{"appends_to_existing_text", "0008,0060", "NM", 64, "Modality:", "Modality:  NM"},
    PrintCase{"XS_renders_nothing", "0028,0120", raw<uint16_t>({5}), 64, "", ""},
    PrintCase{"XX_renders_nothing", "0019,0018", "ABCD", 64, "", ""},
    PrintCase{"item_renders_nothing", "FFFE,E000", "ABCD", 64, "", ""},
    PrintCase{"empty_value_renders_nothing", "0008,0060", "", 64, "x", "x"},
    PrintCase{"text_cut_at_bufferlen_minus_two", "0008,0060", "ABCDEFGHIJ", 8, "", "  ABCD"},
    PrintCase{"hex_cut_without_H", "0002,0001", bytes({1, 2, 3, 4, 5, 6}), 9, "", "  01020"},
    PrintCase{"long_text_in_pieces_of_255", "0019,0019", std::string(600, 'x'), 1000, "",
              "  " + std::string(600, 'x')},
    PrintCase{"second_number_dropped_when_it_does_not_fit", "0028,0010", raw<uint16_t>({512, 1024}),
              8, "", "  512"},
    PrintCase{"second_number_kept_when_it_fits_exactly", "0028,0010", raw<uint16_t>({512, 1}), 8, "",
              "  512\\1"},
    PrintCase{"huge_double_left_out_when_it_does_not_fit", "0019,0012", raw<double>({1e300}), 64, "",
              ""},
    PrintCase{"first_number_left_out_behind_full_text", "0028,0010", raw<uint16_t>({512}), 8, "abcde",
              "abcde"},
    PrintCase{"full_buffer_stays_terminated", "0008,0060", "NM", 4, "abc", "abc"},
    PrintCase{"one_byte_buffer", "0028,0010", raw<uint16_t>({1}), 1, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Each class of VR has its rendering: the VRs at the edges of the classes (64-bit numbers, binary
// values of every unit, unlimited texts, the dictionary's codes for several VRs or none).
INSTANTIATE_TEST_SUITE_P(Classes, DicomObjPrintValue, ::testing::Values(
    PrintCase{"SV_as_bytes", "0019,001A", bytes({1, 2, 3, 4, 5, 6, 7, 8}), 64, "", "  0102030405060708H"},
    PrintCase{"UV_as_bytes", "0019,001B", bytes({0xFF, 0, 0, 0, 0, 0, 0, 0x80}), 64, "", "  FF00000000000080H"},
    PrintCase{"UN_as_bytes", "0019,001C", bytes({0x41, 0x42, 0x43, 0x00}), 64, "", "  41424300H"},
    PrintCase{"OF_as_bytes_not_words", "0019,001D", raw<float>({1.0f}), 64, "", "  0000803FH"},
    PrintCase{"OB_as_bytes", "0019,0023", bytes({0xAB, 0xCD}), 64, "", "  ABCDH"},
    PrintCase{"UT_as_text_with_backslash", "0019,001E", "a\\b ", 64, "", "  a\\b "},
    PrintCase{"LT_as_text", "0019,0019", "one\\two", 64, "", "  one\\two"},
    PrintCase{"UI_as_text", "0008,0016", "1.2", 64, "", "  1.2"},
    PrintCase{"na_renders_nothing", "0019,001F", "ABCD", 64, "", ""},
    PrintCase{"unknown_VR_of_the_dictionary_as_bytes", "0019,0020", "AB", 64, "", "  4142H"},
    PrintCase{"XU_renders_nothing", "0019,0021", raw<uint16_t>({1, 2, 3}), 64, "", ""},
    PrintCase{"OX_renders_nothing", "0019,0022", bytes({1, 2}), 64, "", ""},
    PrintCase{"SQ_renders_nothing", "0008,1140", "ABCD", 64, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Written in full, 1e300 has 301 digits before the point, far beyond a small work buffer for one
// number. The table has the same value left out of 64 bytes; with 512 it has to appear whole, down
// to its six decimals.
TEST_F(DicomObjTree, HugeDoubleFitsAWideBufferWhole)
{
    std::string value = raw<double>({1e300});
    DicomObjectElement node{};
    node.elem.Tag1 = 0x0019;
    node.elem.Tag2 = 0x0012;
    node.elem.ValueLength = 8;
    node.elem.PValueField = reinterpret_cast<uint8_t *>(value.data());
    char buf[512] = "";
    print_element_value(&app, &node, buf, sizeof buf);
    ASSERT_GT(std::strlen(buf), 300u);
    // Twelve characters: the two leading blanks and the first ten digits. The later digits are
    // left out of the comparison because 1e300 has no exact double.
    EXPECT_EQ(0, std::strncmp(buf, "  1000000000", 12));
    EXPECT_NE(nullptr, std::strstr(buf, ".000000"));
}

// The buffer holds no terminator, so a plain strlen on it would run past the end. The search for
// the existing text must stop at the given length of 6 and put the terminator in its last byte,
// index 5, even though there is no value to append.
TEST_F(DicomObjTree, UnterminatedBufferIsTerminatedWithinItsLength)
{
    char area[8];
    std::memset(area, 'x', sizeof area);
    DicomObjectElement node{};
    node.elem.Tag1 = 0x0008;
    node.elem.Tag2 = 0x0060;
    print_element_value(&app, &node, area, 6);
    EXPECT_EQ('\0', area[5]);
    EXPECT_EQ('x', area[6]);
}

// ---- Frame Increment Pointer and frame vectors ----

TEST_F(DicomObjTree, FrameIncrementPointerListsItsTags)
{
    EXPECT_EQ(0, is_in_0028_0009(&app, obj(), 0x0054, 0x0010)) << "absent pointer";
    ASSERT_EQ(0, add(0x0028, 0x0009, raw<uint16_t>({0x0054, 0x0010, 0x0054, 0x0020})));
    EXPECT_EQ(1, is_in_0028_0009(&app, obj(), 0x0054, 0x0010));
    EXPECT_EQ(1, is_in_0028_0009(&app, obj(), 0x0054, 0x0020));
    EXPECT_EQ(0, is_in_0028_0009(&app, obj(), 0x0054, 0x0030));
    EXPECT_EQ(0, is_in_0028_0009(&app, obj(), 0x0010, 0x0054)) << "halves of two tags are no tag";
}

TEST_F(DicomObjTree, VectorsRoundTrip)
{
    // The vectors are counted from 1: entry 0 is unused and frame n is entry n, so four frames
    // take five entries.
    uint16_t ewindow[] = {0, 1, 2, 1, 2};
    uint16_t tslice[] = {0, 7, 8, 9, 10};
    S_vectors out{};
    out.number = 4;
    out.ewindow = ewindow;
    out.tslice = tslice;
    // get_Vectors takes the number of frames from this element and put_Vectors does not write it,
    // so it has to be added first.
    ASSERT_EQ(0, add(0x0028, 0x0008, "4 "));
    put_Vectors(&app, obj(), &out);
    // The two blanks after the 4 are the pad of the value "4 " and the separator of shape().
    // Vectors that are null in the record add no element.
    EXPECT_EQ("0028,0008=4  0054,0010 0054,0100", shape(root()));

    S_vectors in{};
    in.rr = ewindow;  // get_Vectors clears the record first
    get_Vectors(&app, obj(), &in);
    ASSERT_EQ(4, in.number);
    ASSERT_NE(nullptr, in.ewindow);
    ASSERT_NE(nullptr, in.tslice);
    // The whole array is compared, entry 0 included, so the unused entry must come back as 0.
    EXPECT_EQ(0, std::memcmp(ewindow, in.ewindow, sizeof ewindow));
    EXPECT_EQ(0, std::memcmp(tslice, in.tslice, sizeof tslice));
    EXPECT_EQ(nullptr, in.detector);
    EXPECT_EQ(nullptr, in.phase);
    EXPECT_EQ(nullptr, in.rotation);
    EXPECT_EQ(nullptr, in.rr);
    EXPECT_EQ(nullptr, in.tslot);
    EXPECT_EQ(nullptr, in.slice);
    EXPECT_EQ(nullptr, in.aview);
    // The arrays are allocated for the caller and released with free; the vectors that are absent
    // stay null and need nothing.
    std::free(in.ewindow);
    std::free(in.tslice);
}

// Without Number of Frames there is no length for the arrays, so the vector is ignored even though
// its element is there. Both the count and the pointer stay empty, and nothing has to be freed.
TEST_F(DicomObjTree, VectorsWithoutNumberOfFramesAreAbsent)
{
    ASSERT_EQ(0, add(0x0054, 0x0010, raw<uint16_t>({1, 2})));
    S_vectors in{};
    get_Vectors(&app, obj(), &in);
    EXPECT_EQ(0, in.number);
    EXPECT_EQ(nullptr, in.ewindow);
}

// The array is sized by the number of frames, 6 + 1 entries, and not by the element. The two
// values present go to entries 1 and 2 and the rest is zero, so a loop over the frames stays
// inside the array and the copy stays inside the element.
TEST_F(DicomObjTree, VectorShorterThanNumberOfFramesIsCopiedAsFarAsItGoes)
{
    ASSERT_EQ(0, add(0x0028, 0x0008, "6 "));
    ASSERT_EQ(0, add(0x0054, 0x0020, raw<uint16_t>({3, 4})));
    S_vectors in{};
    get_Vectors(&app, obj(), &in);
    ASSERT_EQ(6, in.number);
    ASSERT_NE(nullptr, in.detector);
    const uint16_t expected[] = {0, 3, 4, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, in.detector, sizeof expected));
    std::free(in.detector);
}

// number decides, not the pointer: with number 0 even a vector that is set is left out.
TEST_F(DicomObjTree, VectorsOfNoFramesAddNothing)
{
    uint16_t v[] = {0, 1};
    S_vectors out{};
    out.ewindow = v;
    put_Vectors(&app, obj(), &out);
    EXPECT_EQ("", shape(root()));
}

// ---- Object lifecycle and the Pixel Data descriptor's file name ----

TEST(DicomObjLifecycle, OpenAndCloseGuardTheirArguments)
{
    // Null is answered with an error, while closing an object that holds no tree succeeds, so a
    // clean-up path can close without asking first.
    EXPECT_EQ(-1, DO_openObject(nullptr));
    DicomIOObject io{};
    EXPECT_EQ(0, DO_closeObject(&io)) << "nothing open";
    ASSERT_EQ(0, DO_openObject(&io));
    // For looking at the fresh tree only. The second open releases it, so this pointer must not be
    // used after that call.
    DicomObject *first = io.O;
    EXPECT_EQ(first->root, first->current);
    EXPECT_EQ(nullptr, first->DE_current);
    EXPECT_EQ(nullptr, first->AB);
    EXPECT_EQ(nullptr, first->root->first);
    for (uint8_t b : first->preamble)
        ASSERT_EQ(0, b);
    ASSERT_EQ(0, DO_openObject(&io)) << "reopening closes the open tree";
    EXPECT_EQ(0, DO_closeObject(&io));
    EXPECT_EQ(nullptr, io.O);
    EXPECT_EQ(0, DO_closeObject(&io));
}

// At the top level the value of 7FE0,0010 can be an S_PixelData record instead of pixels, with a
// pointer to a file name inside. Copying its bytes alone would copy the pointer and not the name,
// so the object has to keep the name itself. The two helpers put such a record in and read it
// back.
class DicomObjDescriptor : public DicomObjTree {
protected:
    // Adds a Pixel Data descriptor naming a heap text that the caller releases right after.
    void add_descriptor(DicomObject *o, const char *name)
    {
        S_PixelData pd{};
        // The record carries its own size, and the same number is used as the length of the
        // element.
        pd.allocsize = sizeof(S_PixelData);
        pd.datafilename = strdup(name);
        pd.dataoffset = 1234;
        DicomElement el{};
        el.Tag1 = 0x7FE0;
        el.Tag2 = 0x0010;
        el.XVRType = EVR_OW;
        el.ValueLength = pd.allocsize;
        el.PValueField = reinterpret_cast<uint8_t *>(&pd);
        ASSERT_EQ(0, DO_addElement(&app, o, &el));
        // Releases the name before anyone reads it back, so an object that had kept the pointer
        // instead of a copy would be left with freed memory.
        std::free(pd.datafilename);
    }

    // Returns the record by value, because the element copy it came from is released here. The
    // datafilename in it points to the name kept by the object, so it may be read while that
    // object is open and must not be freed.
    static S_PixelData fetch(DicomObject *o)
    {
        DicomElement el{};
        el.Tag1 = 0x7FE0;
        el.Tag2 = 0x0010;
        S_PixelData pd{};
        // EXPECT and not ASSERT: an ASSERT leaves the function with a plain return, which does not
        // compile where a value is returned. The null check after it covers the failed search.
        EXPECT_EQ(0, DO_searchForElement(o, &el));
        if (el.PValueField != nullptr)
            std::memcpy(&pd, el.PValueField, sizeof pd);
        D_Free(&el);
        return pd;
    }
};

TEST_F(DicomObjDescriptor, ObjectKeepsItsOwnCopyOfTheFileName)
{
    add_descriptor(obj(), "/data/study/a.img");
    S_PixelData pd = fetch(obj());
    ASSERT_NE(nullptr, pd.datafilename);
    EXPECT_STREQ("/data/study/a.img", pd.datafilename);
    EXPECT_EQ(1234u, pd.dataoffset);

    // Copied into a second object that outlives the first, the descriptor still names its file.
    DicomIOObject other{};
    ASSERT_EQ(0, DO_openObject(&other));
    DicomElement el{};
    el.Tag1 = 0x7FE0;
    el.Tag2 = 0x0010;
    // The name in this record still belongs to the first object. Adding it to the second one has
    // to copy it, or it would be lost when the first is closed below.
    ASSERT_EQ(0, DO_searchForElement(obj(), &el));
    ASSERT_EQ(0, DO_addElement(&app, other.O, &el));
    D_Free(&el);
    // Closes the first tree and its names before the second is read, so what is read next can come
    // only from the second object.
    DO_closeObject(&io);
    S_PixelData kept = fetch(other.O);
    EXPECT_STREQ("/data/study/a.img", kept.datafilename);
    DO_closeObject(&other);
}

// Names are kept once per text: adding x.dcm twice leaves a count of 1. Replacing the descriptor
// by one for y.dcm adds a second name and leaves the first in the list, so the count grows to 2
// while the tree has the new descriptor.
TEST_F(DicomObjDescriptor, ReplacingAndCursorAddingKeepOneCopyPerName)
{
    add_descriptor(obj(), "x.dcm");
    add_descriptor(obj(), "x.dcm");
    EXPECT_EQ(1, obj()->DIM_OF_FileNames);
    // Without a cursor DE_add works at the top level, where Pixel Data is taken as a descriptor.
    obj()->DE_current = nullptr;
    S_PixelData pd{};
    pd.allocsize = sizeof(S_PixelData);
    pd.datafilename = strdup("y.dcm");
    DicomElement el{};
    el.Tag1 = 0x7FE0;
    el.Tag2 = 0x0010;
    el.ValueLength = pd.allocsize;
    el.PValueField = reinterpret_cast<uint8_t *>(&pd);
    ASSERT_EQ(0, DE_add(&app, obj(), &el));
    std::free(pd.datafilename);
    EXPECT_EQ(2, obj()->DIM_OF_FileNames);
    EXPECT_STREQ("y.dcm", fetch(obj()).datafilename);
}

// Pixel Data inside an item (an icon image) is raw pixels, whatever its bytes look like: it must
// never be read as a descriptor, whose file-name pointer would then be followed.
TEST_F(DicomObjDescriptor, PixelDataInsideAnItemIsAPlainValue)
{
    // Opens a sequence and an item in it, so the cursor stands inside the item when Pixel Data is
    // added.
    ASSERT_EQ(0, add(0x0008, 0x1140));
    ASSERT_EQ(0, add(0xFFFE, 0xE000));
    S_PixelData lookalike{};
    lookalike.allocsize = sizeof(S_PixelData);
    // An address that cannot be read. Code that took the value for a descriptor would crash on
    // copying the name.
    lookalike.datafilename = reinterpret_cast<char *>(uintptr_t{0x10});  // not a text
    std::string raw(reinterpret_cast<const char *>(&lookalike), sizeof lookalike);
    DicomElement el{};
    el.Tag1 = 0x7FE0;
    el.Tag2 = 0x0010;
    el.XVRType = EVR_OB;
    el.ValueLength = static_cast<T_VR_UL>(raw.size());
    el.PValueField = reinterpret_cast<uint8_t *>(raw.data());
    // Both ways of adding are tried, first by current and then by DE_current, since each has to
    // tell a nested value from a descriptor.
    ASSERT_EQ(0, DO_addElement(&app, obj(), &el));
    obj()->DE_current = root()->first->first;  // the item: DE_add places into its list
    el.Tag2 = 0x0010;
    ASSERT_EQ(0, DE_add(&app, obj(), &el));
    // No name was registered, so neither way of adding took the bytes for a descriptor.
    EXPECT_EQ(0, obj()->DIM_OF_FileNames);
    const DicomObjectElement *item = root()->first->first;
    ASSERT_NE(nullptr, item->first);
    const DicomElement &kept = item->first->elem;
    EXPECT_EQ(0x7FE0, kept.Tag1);
    ASSERT_EQ(raw.size(), kept.ValueLength);
    EXPECT_EQ(0, std::memcmp(kept.PValueField, raw.data(), raw.size())) << "the bytes are kept as they are";
}

// ---- Image geometry ----

struct GeometryCase {
    const char *name;
    std::vector<std::pair<const char *, std::string>> elements;
    // From here on the fields are the expected results, filled by position: samples, planar,
    // frames, rows, columns, the three bit fields, representation, padding, photometric, frame
    // size and return code. Two numbers of a row that are swapped still compile, so a new row must
    // keep this order.
    uint16_t samples, planar;
    uint32_t frames;
    uint16_t rows, cols, allocated, stored, high, representation;
    // The bits of the padding value as an unsigned number, also where the image is signed: -2000
    // is expected as 63536.
    uint16_t padding;
    const char *photometric;
    uint32_t framesize;
    int16_t result;
    friend std::ostream &operator<<(std::ostream &os, const GeometryCase &c) { return os << c.name; }
};

class DicomObjFillPds : public DicomObjTree, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(DicomObjFillPds, TakesTheGeometryFromGroup0028)
{
    const GeometryCase &c = GetParam();
    for (const auto &[tag, value] : c.elements) {
        uint16_t g, e;
        parse_tag(tag, &g, &e);
        ASSERT_EQ(0, add(g, e, value)) << tag;
    }
    S_PixelData pd;
    // Fills the record with a pattern first, so a field of Image that fill_pds left unset would
    // show 0x5A bytes and not a plausible zero.
    std::memset(&pd, 0x5A, sizeof pd);
    pd.allocsize = 77;
    EXPECT_EQ(c.result, fill_pds(&app, obj(), &pd));
    const S_ImageDescriptor &im = pd.Image;
    EXPECT_EQ(c.samples, im.SamplesPerPixel);
    EXPECT_EQ(c.planar, im.PlanarConfiguration);
    EXPECT_EQ(c.frames, im.NumberOfFrames);
    EXPECT_EQ(c.rows, im.Rows);
    EXPECT_EQ(c.cols, im.Columns);
    EXPECT_EQ(c.allocated, im.BitsAllocated);
    EXPECT_EQ(c.stored, im.BitsStored);
    EXPECT_EQ(c.high, im.HighBit);
    EXPECT_EQ(c.representation, im.PixelRepresentation);
    // Read through the unsigned member of the union, which gives the same 16 bits for signed and
    // unsigned images.
    EXPECT_EQ(c.padding, im.PixelPaddingValue.us);
    EXPECT_STREQ(c.photometric, im.PhotometricInterpretation);
    EXPECT_EQ(c.framesize, im.decodedframesize);
    EXPECT_EQ(77u, pd.allocsize) << "only Image is filled";
}

// Absent numbers count as 1, padding as 0. The frame size is rows x columns x samples x bits,
// rounded up to bytes: 64 x 64 x 16 bits are 8192 bytes, 3 x 3 x 1 bits are 2. The 422 forms with
// three samples count two samples a pixel, so 4 x 6 at 16 bits gives 96 bytes. The frame count is
// read from the first twelve characters, and a count outside 1 to 2147483647 becomes 1. 65535 x
// 65535 x 4 bytes do not fit 32 bits: the size is 0 and the result -1, but the other fields are
// still filled.
INSTANTIATE_TEST_SUITE_P(Cases, DicomObjFillPds, ::testing::Values(
    GeometryCase{"defaults_without_group_0028", {}, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"mono_16_bit_64x64",
                 {{"0028,0002", raw<uint16_t>({1})}, {"0028,0004", "MONOCHROME2 "},
                  {"0028,0010", raw<uint16_t>({64})}, {"0028,0011", raw<uint16_t>({64})},
                  {"0028,0100", raw<uint16_t>({16})}, {"0028,0101", raw<uint16_t>({12})},
                  {"0028,0102", raw<uint16_t>({11})}, {"0028,0103", raw<uint16_t>({0})},
                  {"0028,0006", raw<uint16_t>({0})}, {"0028,0008", "12"}},
                 1, 0, 12, 64, 64, 16, 12, 11, 0, 0, "MONOCHROME2 ", 8192, 0},
    GeometryCase{"one_bit_frames_are_packed",
                 {{"0028,0010", raw<uint16_t>({64})}, {"0028,0011", raw<uint16_t>({64})},
                  {"0028,0100", raw<uint16_t>({1})}},
                 1, 1, 1, 64, 64, 1, 1, 1, 1, 0, "", 512, 0},
    GeometryCase{"one_bit_odd_size_rounds_up",
                 {{"0028,0010", raw<uint16_t>({3})}, {"0028,0011", raw<uint16_t>({3})},
                  {"0028,0100", raw<uint16_t>({1})}},
                 1, 1, 1, 3, 3, 1, 1, 1, 1, 0, "", 2, 0},
    GeometryCase{"missing_rows_counts_one",
                 {{"0028,0011", raw<uint16_t>({64})}, {"0028,0100", raw<uint16_t>({16})}},
                 1, 1, 1, 1, 64, 16, 1, 1, 1, 0, "", 128, 0},
    GeometryCase{"rgb_8_bit",
                 {{"0028,0002", raw<uint16_t>({3})}, {"0028,0004", "RGB "},
                  {"0028,0010", raw<uint16_t>({10})}, {"0028,0011", raw<uint16_t>({20})},
                  {"0028,0100", raw<uint16_t>({8})}},
                 3, 1, 1, 10, 20, 8, 1, 1, 1, 0, "RGB ", 600, 0},
    // PS3.3 C.7.6.3.1.2: two Y, one CB and one CR for every two pixels, 2 bytes a pixel at 8 bits.
    GeometryCase{"ybr_full_422_is_subsampled",
                 {{"0028,0002", raw<uint16_t>({3})}, {"0028,0004", "YBR_FULL_422"},
                  {"0028,0010", raw<uint16_t>({100})}, {"0028,0011", raw<uint16_t>({100})},
                  {"0028,0100", raw<uint16_t>({8})}},
                 3, 1, 1, 100, 100, 8, 1, 1, 1, 0, "YBR_FULL_422", 20000, 0},
    GeometryCase{"ybr_partial_422_padded_is_subsampled",
                 {{"0028,0002", raw<uint16_t>({3})}, {"0028,0004", "YBR_PARTIAL_422 "},
                  {"0028,0010", raw<uint16_t>({4})}, {"0028,0011", raw<uint16_t>({6})},
                  {"0028,0100", raw<uint16_t>({16})}},
                 3, 1, 1, 4, 6, 16, 1, 1, 1, 0, "YBR_PARTIAL_422 ", 96, 0},
    GeometryCase{"ybr_full_is_not_subsampled",
                 {{"0028,0002", raw<uint16_t>({3})}, {"0028,0004", "YBR_FULL"},
                  {"0028,0010", raw<uint16_t>({4})}, {"0028,0011", raw<uint16_t>({6})},
                  {"0028,0100", raw<uint16_t>({8})}},
                 3, 1, 1, 4, 6, 8, 1, 1, 1, 0, "YBR_FULL", 72, 0},
    GeometryCase{"ybr_full_422_of_one_sample_is_not_subsampled",
                 {{"0028,0004", "YBR_FULL_422"}, {"0028,0010", raw<uint16_t>({4})},
                  {"0028,0011", raw<uint16_t>({6})}, {"0028,0100", raw<uint16_t>({8})}},
                 1, 1, 1, 4, 6, 8, 1, 1, 1, 0, "YBR_FULL_422", 24, 0},
    GeometryCase{"frames_with_leading_blanks", {{"0028,0008", "  7 "}},
                 1, 1, 7, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"frames_without_a_number_count_one", {{"0028,0008", "AB"}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"frames_read_from_twelve_characters_only", {{"0028,0008", "000000000012345"}},
                 1, 1, 12, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"frames_beyond_16_bits_are_kept", {{"0028,0008", "70000"}},
                 1, 1, 70000, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"largest_frames_of_an_IS", {{"0028,0008", "2147483647"}},
                 1, 1, 2147483647u, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"frames_beyond_an_IS_count_one", {{"0028,0008", "2147483648"}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"zero_frames_count_one", {{"0028,0008", "0 "}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"negative_frames_count_one", {{"0028,0008", "-3"}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "", 1, 0},
    GeometryCase{"photometric_cut_to_16_characters", {{"0028,0004", "ABCDEFGHIJKLMNOPQR"}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, "ABCDEFGHIJKLMNOP", 1, 0},
    GeometryCase{"signed_padding_keeps_its_bits",
                 {{"0028,0103", raw<uint16_t>({1})}, {"0028,0120", raw<int16_t>({-2000})}},
                 1, 1, 1, 1, 1, 1, 1, 1, 1, static_cast<uint16_t>(-2000), "", 1, 0},
    GeometryCase{"frame_beyond_32_bits_is_refused",
                 {{"0028,0010", raw<uint16_t>({65535})}, {"0028,0011", raw<uint16_t>({65535})},
                  {"0028,0100", raw<uint16_t>({32})}},
                 1, 1, 1, 65535, 65535, 32, 1, 1, 1, 0, "", 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DicomObjTree, GeometryIgnoresElementsInsideItemsAndEmptyOnes)
{
    ASSERT_EQ(0, add(0x0028, 0x0011));  // empty: counts as absent
    ASSERT_EQ(0, add(0x0054, 0x0016));
    add_Item(&app, obj(), 0xFFFFFFFFu);
    // Goes into the item, as the sequence is still open. The rows of a nested image must not be
    // taken for those of the main one, so Rows stays 1.
    ASSERT_EQ(0, add(0x0028, 0x0010, raw<uint16_t>({64})));
    S_PixelData pd{};
    EXPECT_EQ(0, fill_pds(&app, obj(), &pd));
    EXPECT_EQ(1, pd.Image.Rows);
    EXPECT_EQ(1, pd.Image.Columns);
}

// Whether a Pixel Data value can be handled frame by frame: the geometry must describe a frame,
// and a native value must hold exactly the frames (1-bit frames packed, the pad byte aside).
struct ValueCase {
    const char *name;
    uint16_t rows, cols, samples, allocated;
    uint32_t frames;
    E_TransferSyntax ts;
    uint32_t length;
    // 0 when the value can be handled by frames, -1 when the geometry describes no usable frame,
    // -2 when the geometry is usable but a native value has the wrong length.
    int16_t result;
    const char *why;   // a part of the reason, or "" when none is given
    friend std::ostream &operator<<(std::ostream &os, const ValueCase &c) { return os << c.name; }
};

class DicomObjPixelValueCheck : public ::testing::TestWithParam<ValueCase> {};

// Fills the record by hand instead of through fill_pds, so geometries can be tried that it would
// refuse or replace by defaults, such as zero rows.
TEST_P(DicomObjPixelValueCheck, TellsWhetherTheValueHoldsItsFrames)
{
    const ValueCase &c = GetParam();
    S_PixelData pd;
    std::memset(&pd, 0, sizeof pd);
    pd.Image.Rows = c.rows;
    pd.Image.Columns = c.cols;
    pd.Image.SamplesPerPixel = c.samples;
    pd.Image.BitsAllocated = c.allocated;
    pd.Image.NumberOfFrames = c.frames;
    // The first factor is widened so that the whole product is 64 bits; 65535 x 65535 x 16 is far
    // beyond 32.
    uint64_t bits = uint64_t(c.rows) * c.cols * c.samples * c.allocated;
    // Rounds up to whole bytes and then keeps the low 32 bits. For the 4 GiB case the true size
    // 8589672450 turns into 4294705154, which looks plausible, so that frame can be refused only
    // by going back to the geometry.
    pd.Image.decodedframesize = uint32_t((bits + 7) / 8);
    pd.TransferSyntax = c.ts;
    pd.datalength = c.length;
    char why[256];
    // Filled without a terminator, so the function must write one even when it has no reason to
    // give.
    std::memset(why, 'x', sizeof why);
    EXPECT_EQ(c.result, DO_checkPixelValue(&pd, why, sizeof why));
    EXPECT_NE(std::strlen(why), sizeof why);
    if (*c.why == '\0')
        EXPECT_STREQ("", why);
    else
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
}

// Native frames are packed as one run of bits: 3 x 260100 bits are 97538 bytes, so 97540, where
// each frame was filled up to whole bytes, is refused. One pad byte is allowed if the total is
// odd: 9 or 10 bytes for a 3 x 3 frame. An encapsulated value has no length to compare, but its
// geometry is still checked, as the 65535-bit row shows. Twelve bits are refused although 2 x 2 x
// 12 bits are exactly the 6 bytes given.
INSTANTIATE_TEST_SUITE_P(Values, DicomObjPixelValueCheck, ::testing::Values(
    ValueCase{"exact", 4, 3, 1, 16, 5, TS_ExplicitVRLittleEndian, 120, 0, ""},
    ValueCase{"odd_frames_with_pad_byte", 3, 3, 1, 8, 1, TS_ImplicitVRLittleEndian, 10, 0, ""},
    ValueCase{"odd_frames_without_pad_byte", 3, 3, 1, 8, 1, TS_ExplicitVRBigEndian, 9, 0, ""},
    ValueCase{"one_bit_frames_packed", 510, 510, 1, 1, 3, TS_ExplicitVRLittleEndian, 97538, 0, ""},
    ValueCase{"one_bit_frames_padded_each", 510, 510, 1, 1, 3, TS_ExplicitVRLittleEndian, 97540, -2,
              "value of 97540 bytes is longer than the 3 frames of 260100 bits (97538 bytes)"},
    ValueCase{"value_longer_than_one_frame", 1, 1, 1, 8, 1, TS_ExplicitVRLittleEndian, 6, -2,
              "value of 6 bytes is longer than the 1 frame of 1 byte (1 bytes)"},
    ValueCase{"value_short_of_its_frames", 2, 2, 1, 8, 12, TS_ExplicitVRLittleEndian, 40, -2,
              "value of 40 bytes does not hold the 12 frames of 4 bytes (48 bytes)"},
    ValueCase{"frames_beyond_16_bits", 1, 1, 1, 8, 70000, TS_ExplicitVRLittleEndian, 70000, 0, ""},
    ValueCase{"huge_geometry_tiny_value", 65535, 32767, 1, 16, 1, TS_ExplicitVRLittleEndian, 2, -2,
              "value of 2 bytes does not hold the 1 frame of 4294770690 bytes"},
    ValueCase{"frame_of_4_GiB", 65535, 65535, 1, 16, 1, TS_Encapsulated, 0xFFFFFFFFu, -1, "4 GiB or more"},
    ValueCase{"encapsulated_is_not_measured", 4, 4, 1, 16, 3, TS_Encapsulated, 0xFFFFFFFFu, 0, ""},
    ValueCase{"bits_allocated_65535", 2, 2, 1, 65535, 1, TS_Encapsulated, 0xFFFFFFFFu, -1,
              "Bits Allocated 65535 is not 1, 8, 16, 32 or 64"},
    ValueCase{"bits_allocated_12", 2, 2, 1, 12, 1, TS_ExplicitVRLittleEndian, 6, -1, "Bits Allocated 12"},
    ValueCase{"no_rows", 0, 2, 1, 8, 1, TS_ExplicitVRLittleEndian, 0, -1, "has no pixels"},
    ValueCase{"no_samples", 2, 2, 0, 8, 1, TS_ExplicitVRLittleEndian, 0, -1, "has no pixels"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
