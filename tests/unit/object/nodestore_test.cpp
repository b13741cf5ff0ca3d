// Nodes of the element tree: every node goes back to the object that made it, whatever object a
// release names, trees far larger than one block stay whole through deletes and reuse, and a
// released node is poisoned for the address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "common/tree.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NODES_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NODES_TEST_ASAN 1
#endif
#ifdef NODES_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

using treetest::shape;
using treetest::TreeTest;

namespace {

class NodeStoreTree : public TreeTest {
protected:
    DicomIOObject other{};

    void SetUp() override
    {
        TreeTest::SetUp();
        init_IOObject(&other);
        ASSERT_EQ(0, DO_openObject(&other));
    }

    void TearDown() override
    {
        DO_closeObject(&other);
        TreeTest::TearDown();
    }

    int16_t add_to(DicomObject *O, uint16_t g, uint16_t e, const std::string &value = "")
    {
        return treetest::add_padded(&app, O, g, e, value);
    }

    // A Referenced Image Sequence of count items of two elements each, at the insertion cursor of O.
    void add_items(DicomObject *O, int count, const std::string &tag)
    {
        ASSERT_EQ(0, add_to(O, 0x0008, 0x1140));
        for (int i = 0; i < count; i++) {
            add_Item(&app, O, 0xFFFFFFFFu);
            ASSERT_EQ(0, add_to(O, 0x0008, 0x1150, tag + std::to_string(i)));
            ASSERT_EQ(0, add_to(O, 0x0008, 0x1155, "1.2." + std::to_string(i)));
            add_Item_Delimitation_Item(&app, O);
        }
        add_Sequence_Delimitation_Item(&app, O);
    }
};

void collect(DicomObjectElement *parent, std::set<const DicomObjectElement *> &into)
{
    for (DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        into.insert(c);
        collect(c, into);
    }
}

bool poisoned(const void *p)
{
#ifdef NODES_TEST_ASAN
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

// How a node of the first object is released: naming another object, naming none, or by a sort of
// the tree that names no object and drops an earlier duplicate.
enum class Release { NamingAnotherObject, NamingNoObject, SortOfNoObject };

struct ReleaseCase {
    const char *name;
    Release how;
    friend std::ostream &operator<<(std::ostream &os, const ReleaseCase &c) { return os << c.name; }
};

class NodeStoreRelease : public NodeStoreTree, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(NodeStoreRelease, GivesTheNodeBackToTheObjectThatMadeIt)
{
    const ReleaseCase &c = GetParam();
    // Out of order, as a file may hold them: an ordered add then puts a second (0008,0016) before
    // (0010,0010), and a sort keeps the later one.
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    ASSERT_EQ(0, add(0x0008, 0x0016, "1.2.KEPT"));
    const DicomObjectElement *released = nullptr;
    switch (c.how) {
    case Release::NamingAnotherObject:
    case Release::NamingNoObject: {
        DicomObjectElement *victim = root()->first;
        released = victim;
        DE_deleteSubTree(&app, c.how == Release::NamingAnotherObject ? other.O : nullptr, &victim);
        ASSERT_EQ("0008,0016=1.2.KEPT", shape(root()));
        break;
    }
    case Release::SortOfNoObject:
        obj()->DE_current = root()->first;
        ASSERT_EQ(0, cursor_add(0x0008, 0x0016, "1.2.DROPPED"));
        released = root()->first;
        ASSERT_EQ("0008,0016=1.2.DROPPED 0010,0010=Doe 0008,0016=1.2.KEPT", shape(root()));
        obj()->DE_current = nullptr;
        SortCodes(nullptr, root());
        ASSERT_EQ("0008,0016=1.2.KEPT 0010,0010=Doe", shape(root()));
        break;
    }

    // The released node's place is never handed to the other object.
    std::set<const DicomObjectElement *> others;
    add_items(other.O, 300, "B");
    collect(other.O->root, others);
    EXPECT_EQ(0u, others.count(released)) << "the other object took a node of the first";
    EXPECT_EQ(300u * 4 + 2, others.size());

    // Both objects go on growing and stay whole.
    add_items(obj(), 300, "A");
    std::string expect_a = c.how == Release::SortOfNoObject ? "0008,0016=1.2.KEPT 0010,0010=Doe 0008,1140{"
                                                            : "0008,0016=1.2.KEPT 0008,1140{";
    std::string expect_b = "0008,1140{";
    for (int i = 0; i < 300; i++) {
        std::string n = std::to_string(i);
        std::string pad = n.size() % 2 == 0 ? " " : "";
        expect_a += std::string(i == 0 ? "" : " ") + "item{0008,1150=A" + n + pad + " 0008,1155=1.2." + n +
                    (n.size() % 2 == 0 ? "" : " ") + " /item}";
        expect_b += std::string(i == 0 ? "" : " ") + "item{0008,1150=B" + n + pad + " 0008,1155=1.2." + n +
                    (n.size() % 2 == 0 ? "" : " ") + " /item}";
    }
    EXPECT_EQ(expect_a + " /seq}", shape(root()));
    EXPECT_EQ(expect_b + " /seq}", shape(other.O->root));
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeStoreRelease, ::testing::Values(
    ReleaseCase{"subtree_release_naming_another_object", Release::NamingAnotherObject},
    ReleaseCase{"subtree_release_naming_no_object", Release::NamingNoObject},
    ReleaseCase{"sort_of_no_object_dropping_a_duplicate", Release::SortOfNoObject}),
    [](const auto &info) { return std::string(info.param.name); });

// Thousands of nodes (many blocks): every other item deleted, new items made in their place, a
// whole sequence deleted and made again; the tree matches what was done at every step.
TEST_F(NodeStoreTree, LargeTreesStayWholeThroughDeletesAndReuse)
{
    const int items = 2000;
    add_items(obj(), items, "X");
    DicomObjectElement *seq = root()->first;
    std::set<const DicomObjectElement *> before;
    collect(root(), before);
    ASSERT_EQ(static_cast<size_t>(items) * 4 + 2, before.size());

    for (int i = items; i >= 1; i -= 2) {
        DicomObjectElement *pos = nullptr;
        ASSERT_EQ(0, DE_search(&app, obj(), &pos, 0x0008, 0x1140, static_cast<int16_t>(i)));
        DE_deleteSubTree(&app, obj(), &pos);
    }
    for (int i = 0; i < items / 2; i++) {
        DicomObjectElement *pos = nullptr;
        ASSERT_EQ(0, DE_search(&app, obj(), &pos, 0x0008, 0x1140, -1));
        ASSERT_EQ(0, cursor_add(0x0008, 0x1155, "9." + std::to_string(i)));
    }
    std::string expect = "0008,1140{";
    for (int i = 0; i < items; i += 2) {
        std::string n = std::to_string(i);
        expect += "item{0008,1150=X" + n + (n.size() % 2 == 0 ? " " : "") + " 0008,1155=1.2." + n +
                  (n.size() % 2 == 0 ? "" : " ") + " /item} ";
    }
    for (int i = 0; i < items / 2; i++) {
        std::string n = std::to_string(i);
        expect += "item{0008,1155=9." + n + "} ";
    }
    EXPECT_EQ(expect + "/seq}", shape(root()));

    std::set<const DicomObjectElement *> after;
    collect(root(), after);
    size_t reused = 0;
    for (const DicomObjectElement *n : after)
        reused += before.count(n);
    EXPECT_EQ(after.size(), reused) << "new items take the places of the deleted ones";

    obj()->DE_current = nullptr;
    DE_deleteSubTree(&app, obj(), &seq);
    EXPECT_EQ("", shape(root()));
    add_items(obj(), items, "Y");
    EXPECT_EQ(static_cast<size_t>(items) * 4 + 2, [&] {
        std::set<const DicomObjectElement *> again;
        collect(root(), again);
        return again.size();
    }());
}

// Every way of releasing a node leaves it poisoned, so that a use after release is reported as it
// is for memory given back to malloc; nodes in use are not.
TEST_F(NodeStoreTree, ReleasedNodesArePoisonedForTheAddressSanitizer)
{
#ifndef NODES_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#endif
    ASSERT_EQ(0, add(0x0008, 0x0016, "1.2"));
    ASSERT_EQ(0, add(0x0008, 0x0020, "20261217"));
    add_items(obj(), 3, "P");
    ASSERT_EQ(0, add(0x0010, 0x0010, "Doe"));
    ASSERT_EQ(0, add(0x0010, 0x0020, "ID"));
    std::set<const DicomObjectElement *> live;
    collect(root(), live);
    for (const DicomObjectElement *n : live)
        EXPECT_FALSE(poisoned(n)) << treetest::path(n);

    DicomObjectElement *study = root()->first->next;
    DicomObjectElement *seq = study->next;
    DicomObjectElement *item = seq->first;
    DicomObjectElement *in_item = item->first;
    DicomObjectElement *id = root()->last;

    DicomElement el = element(0x0008, 0x0020);
    obj()->DE_current = nullptr;
    ASSERT_EQ(0, DE_delete(&app, obj(), &el));
    EXPECT_TRUE(poisoned(study)) << "DE_delete";

    el.Tag1 = 0x0010;
    el.Tag2 = 0x0020;
    ASSERT_EQ(0, DO_deleteElement(&app, obj(), &el));
    EXPECT_TRUE(poisoned(id)) << "DO_deleteElement";

    DicomObjectElement *victim = in_item;
    DE_deleteSubTree(&app, nullptr, &victim);
    EXPECT_TRUE(poisoned(in_item)) << "DE_deleteSubTree naming no object";

    obj()->DE_current = nullptr;
    DicomObjectElement *whole = seq;
    DE_deleteSubTree(&app, obj(), &whole);
    EXPECT_TRUE(poisoned(seq) && poisoned(item)) << "DE_deleteSubTree of a sequence";

    EXPECT_EQ("0008,0016=1.2 0010,0010=Doe", shape(root()));
    live.clear();
    collect(root(), live);
    for (const DicomObjectElement *n : live)
        EXPECT_FALSE(poisoned(n)) << treetest::path(n);
    EXPECT_FALSE(poisoned(root()));
}

} // namespace
