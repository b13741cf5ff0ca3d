// Binding an object to its definition tree: listed, private and unlisted elements, repeating groups,
// sequence items, and the row-based editing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/deftables.h"

namespace {

class DefBind : public DefTables {};

DicomObjectElement *find_child(DicomObjectElement *parent, uint32_t tag)
{
    for (DicomObjectElement *e = parent->first; e != nullptr; e = e->next)
        if (tag_of(e->elem) == tag)
            return e;
    return nullptr;
}

// ---- Binding ----

TEST_F(DefBind, BindsListedPrivateAndLeavesGroupLengthsAlone)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x0000, std::string("\x08\0\0\0", 4));
    add(0x0009, 0x0010, "MAKER");
    add(0x0009, 0x1001, "private value");
    add(0x0010, 0x0010, "Doe^John");
    add(0x0002, 0x0013, "META");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);

    CTableRow *name = row("C.7.1.1", 0x00100010);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value, top(0x00100010));
    EXPECT_EQ(row("C.12.1", 0x00080016)->value, top(0x00080016));
    EXPECT_EQ(row("C.7.1.1", 0x00100020)->value, nullptr);

    ABTableRow *priv = module("P.R.I.V.A.T.E");
    ASSERT_NE(priv, nullptr);
    std::vector<std::string> rows;
    for (CTableRow *r = priv->first; r != nullptr; r = r->next) {
        rows.push_back(hex8(r->elem.AttrTag) + " " + r->elem.Type + " " + r->elem.AttrName);
        EXPECT_EQ(r->elem.flags & 1u, 1u);
        EXPECT_EQ(r->value, top(r->elem.AttrTag));
        EXPECT_EQ(r->Cparent, 0);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"00090010 3 Private Data Creator", "00091001 3 "}));

    struct Mark {
        uint32_t tag;
        bool bound;
    };
    for (Mark m : {Mark{0x00080016, true}, Mark{0x00090000, false}, Mark{0x00090010, true}, Mark{0x00091001, true},
                   Mark{0x00100010, true}, Mark{0x00020013, false}}) {
        SCOPED_TRACE(hex8(m.tag));
        EXPECT_EQ((top(m.tag)->elem.flags & 1u) != 0, m.bound);
    }
    check_links();
}

TEST_F(DefBind, RebindingWithoutChangeReusesTheRowsItMade)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x0010, "MAKER");
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ABTableRow *priv = module("P.R.I.V.A.T.E");
    ASSERT_EQ(count(priv->first), 2);
    CTableRow *first = priv->first;
    ASSERT_EQ(RebindABCDef(&app, obj()), 0);
    ASSERT_EQ(count(priv->first), 2);
    EXPECT_EQ(priv->first, first);
    EXPECT_EQ(first->value, top(0x00090010));
    EXPECT_EQ(first->elem.flags & 1u, 0u);  // from now on it counts as a definition row
    EXPECT_EQ(top(0x00091001)->elem.flags & 1u, 1u);
}

// Repeating groups: which rows the binding makes in the curve and overlay modules.
struct GroupCase {
    const char *name;
    std::vector<uint32_t> elements;            // besides the SOP Class UID
    const char *module;
    std::vector<std::string> rows;             // the module's rows afterwards: tag and '*' when bound
    friend std::ostream &operator<<(std::ostream &os, const GroupCase &c) { return os << c.name; }
};

class DefBindRepeatingGroups : public DefBind, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(DefBindRepeatingGroups, RowsFollowTheGroupsPresent)
{
    const GroupCase &c = GetParam();
    use_defs(kMini);
    sop_class(kGoodUID);
    for (uint32_t t : c.elements)
        add(static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t), "12");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    std::vector<std::string> rows;
    for (CTableRow *r = module(c.module)->first; r != nullptr; r = r->next) {
        rows.push_back(hex8(r->elem.AttrTag) + (r->value != nullptr ? "*" : ""));
        if (r->value != nullptr) {
            EXPECT_EQ(tag_of(r->value->elem), r->elem.AttrTag);
        }
    }
    EXPECT_EQ(rows, c.rows);
    for (uint32_t t : c.elements)
        EXPECT_EQ(top(t)->elem.flags & 1u, 1u) << hex8(t);
    EXPECT_EQ(module("P.R.I.V.A.T.E")->first, nullptr);
    // A second binding of the same object finds the same rows.
    ASSERT_EQ(BindABCDef(&app, obj()), 0);
    std::vector<std::string> again;
    for (CTableRow *r = module(c.module)->first; r != nullptr; r = r->next)
        again.push_back(hex8(r->elem.AttrTag) + (r->value != nullptr ? "*" : ""));
    EXPECT_EQ(again, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Binding, DefBindRepeatingGroups,
    ::testing::Values(
        GroupCase{"TwoOverlaysCopyTheTemplate", {0x60003000, 0x60023000}, "C.9.2",
                  {"60000010", "60000011", "60000040", "60000050", "60003000*", "60020010", "60020011", "60020040",
                   "60020050", "60023000*"}},
        GroupCase{"OneOverlayRelabelsTheTemplate", {0x60020010, 0x60023000}, "C.9.2",
                  {"60020010*", "60020011", "60020040", "60020050", "60023000*"}},
        GroupCase{"FramesInOverlayGoToMultiFrameOverlay", {0x60020010, 0x60020015}, "C.9.3", {"60020015*"}},
        GroupCase{"OverlayRowsStayInOverlayPlane", {0x60020010, 0x60020015}, "C.9.2",
                  {"60020010*", "60020011", "60020040", "60020050", "60023000"}},
        GroupCase{"CurveGroup", {0x50020005, 0x50023000}, "C.10.2", {"50020005*", "50020010", "50023000*"}},
        GroupCase{"ThreeOverlays", {0x60000010, 0x60020010, 0x60040010}, "C.9.2",
                  {"60000010*", "60000011", "60000040", "60000050", "60003000", "60020010*", "60020011", "60020040",
                   "60020050", "60023000", "60040010*", "60040011", "60040040", "60040050", "60043000"}}),
    [](const ::testing::TestParamInfo<GroupCase> &i) { return std::string(i.param.name); });

TEST_F(DefBind, OddAndOutOfRangeGroupsAreNotRepeatingGroups)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x5001, 0x3000, "12");
    add(0x6020, 0x3000, "12");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_EQ(count(module("C.10.2")->first), 3);
    EXPECT_EQ(row("C.9.2", 0x60003000)->value, nullptr);
    EXPECT_NE(row("P.R.I.V.A.T.E", 0x50013000), nullptr);
    EXPECT_NE(row("P.R.I.V.A.T.E", 0x60203000), nullptr);
}

// A sequence of three items in the Energy Window Information Sequence, each with a name, a range
// sequence of one item (or of ranges items, whose lower limits count on from 100 times the
// window's number) and, in the second item, an element that no definition lists.
class DefBindSequences : public DefBind {
protected:
    void build(const fs::path &defs = kMini, int ranges = 1)
    {
        use_defs(defs);
        sop_class(kGoodUID);
        add(0x0054, 0x0012);
        for (int i = 1; i <= 3; i++) {
            item();
            add(0x0054, 0x0013);
            for (int r = 0; r < ranges; r++) {
                item();
                add(0x0054, 0x0014, std::to_string(100 * i + r));
                end_item();
            }
            end_seq();
            add(0x0054, 0x0018, "WINDOW" + std::to_string(i));
            if (i == 2)
                add(0x0054, 0x0020, "1");
            end_item();
        }
        end_seq();
        ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    }
    CTableRow *sq() { return row("C.8.4.10", 0x00540012); }
    // The items of the sequence element, in order.
    std::vector<DicomObjectElement *> items()
    {
        std::vector<DicomObjectElement *> v;
        for (DicomObjectElement *i = top(0x00540012)->first; i != nullptr; i = i->next)
            if (tag_of(i->elem) == ABC_ITEM_TAG)
                v.push_back(i);
        return v;
    }
    // The sequence row has one item row; bound to each item in turn, it and its rows (nested
    // sequences included) are bound to that item's elements.
    void check_items()
    {
        std::vector<DicomObjectElement *> its = items();
        ASSERT_EQ(CountSQItems(sq()), static_cast<int32_t>(its.size()));
        for (size_t n = 1; n <= its.size(); n++) {
            SCOPED_TRACE("item " + std::to_string(n));
            ASSERT_EQ(BindSQItem(&app, sq(), static_cast<int32_t>(n)), 0);
            ASSERT_EQ(count(sq()->first), 1);
            CTableRow *ir = sq()->first;
            DicomObjectElement *it = its[n - 1];
            EXPECT_EQ(ir->value, it);
            EXPECT_EQ(it->elem.flags & 1u, 1u);
            CTableRow *name = row(ir->first, 0x00540018);
            ASSERT_NE(name, nullptr);
            ASSERT_NE(name->value, nullptr);
            EXPECT_EQ(name->value->parent, it);
            CTableRow *range = row(ir->first, 0x00540013);
            ASSERT_NE(range, nullptr);
            ASSERT_NE(range->value, nullptr);
            EXPECT_EQ(range->value->parent, it);
            ASSERT_EQ(count(range->first), 1);
            CTableRow *lower = row(range->first->first, 0x00540014);
            ASSERT_NE(lower, nullptr);
            ASSERT_NE(lower->value, nullptr);
            EXPECT_EQ(lower->value->parent, range->value->first);
            EXPECT_EQ(lower->value->elem.flags & 1u, 1u);
            check_links();
        }
    }
    // The rows below the item row of the sequence row, as "tag type made" texts.
    std::vector<std::string> item_rows()
    {
        std::vector<std::string> v;
        for (CTableRow *r = sq()->first->first; r != nullptr; r = r->next)
            v.push_back(hex8(r->elem.AttrTag) + " " + r->elem.Type + ((r->elem.flags & 1u) != 0 ? " made" : ""));
        return v;
    }
};

TEST_F(DefBindSequences, OneItemRowIsBoundToEachItemInTurn)
{
    build();
    // After binding the item row stands for the first item; the rows are not copied per item.
    ASSERT_EQ(count(sq()->first), 1);
    EXPECT_EQ(sq()->first->value, items()[0]);
    EXPECT_EQ(item_rows(), (std::vector<std::string>{"00540013 3", "00540018 3"}));
    check_items();
    // The unlisted element of the second item has a Type 3 row there, and only there.
    ASSERT_EQ(BindSQItem(&app, sq(), 2), 0);
    EXPECT_EQ(item_rows(), (std::vector<std::string>{"00540013 3", "00540018 3", "00540020 3 made"}));
    CTableRow *extra = row(sq()->first->first, 0x00540020);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Cparent, 1);
    EXPECT_EQ(extra->value, find_child(items()[1], 0x00540020));
    ASSERT_EQ(BindSQItem(&app, sq(), 3), 0);
    EXPECT_EQ(item_rows(), (std::vector<std::string>{"00540013 3", "00540018 3"}));
    EXPECT_EQ(module("P.R.I.V.A.T.E")->first, nullptr);
    // Stepping through the items from the first; beyond the last nothing changes.
    ASSERT_EQ(BindSQItem(&app, sq(), 1), 0);
    std::vector<DicomObjectElement *> seen{sq()->first->value};
    while (BindSQNextItem(&app, sq()) == 0)
        seen.push_back(sq()->first->value);
    EXPECT_EQ(seen, items());
    EXPECT_EQ(BindSQItem(&app, sq(), 0), -1);
    EXPECT_EQ(BindSQItem(&app, sq(), 4), -1);
    EXPECT_EQ(sq()->first->value, items()[2]);
    check_links();
}

// Binding the item that is bound already changes nothing: a nested sequence row stays on the item
// it was bound to, and the rows made for unlisted elements stay the rows they are.
TEST_F(DefBindSequences, BindingTheBoundItemAgainKeepsNestedPositionsAndRows)
{
    build(kMini, 2);
    ASSERT_EQ(BindSQItem(&app, sq(), 2), 0);
    CTableRow *range = row(sq()->first->first, 0x00540013);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(CountSQItems(range), 2);
    ASSERT_EQ(BindSQItem(&app, range, 2), 0);
    DicomObjectElement *second = range->first->value;
    ASSERT_NE(second, nullptr);
    CTableRow *extra = row(sq()->first->first, 0x00540020);
    ASSERT_NE(extra, nullptr);

    ASSERT_EQ(BindSQItem(&app, sq(), 2), 0);
    EXPECT_EQ(sq()->first->value, items()[1]);
    EXPECT_EQ(row(sq()->first->first, 0x00540013), range);
    EXPECT_EQ(range->first->value, second);
    CTableRow *lower = row(range->first->first, 0x00540014);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(lower->value, nullptr);
    EXPECT_EQ(lower->value->parent, second);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(lower->value->elem.PValueField), lower->value->elem.ValueLength),
              "201 ");
    CTableRow *extra_now = row(sq()->first->first, 0x00540020);
    EXPECT_EQ(extra_now, extra) << "the row was made again";
    ASSERT_NE(extra_now, nullptr);
    EXPECT_EQ(extra_now->value, find_child(items()[1], 0x00540020));
    check_links();
}

TEST_F(DefBindSequences, DeletingAnItemAndRebindingLeavesTwoItems)
{
    build();
    ASSERT_EQ(BindSQItem(&app, sq(), 2), 0);
    DicomObjectElement *deleted = sq()->first->value;
    ASSERT_EQ(DEF_delete(&app, obj(), sq()->first), 0);
    EXPECT_EQ(items().size(), 2u);
    EXPECT_NE(items()[1], deleted);
    check_items();
    // The row made for the deleted item's unlisted element is gone with it.
    for (int32_t n = 1; n <= 2; n++) {
        ASSERT_EQ(BindSQItem(&app, sq(), n), 0);
        EXPECT_EQ(row(sq()->first->first, 0x00540020), nullptr);
    }
}

TEST_F(DefBindSequences, NewItemBySearchIsBoundLikeTheOthers)
{
    build();
    CTableRow *seqrow = sq();
    ASSERT_EQ(DEF_search(&app, obj(), seqrow, 0x0054, 0x0012, -1), 0);
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(obj()->DE_current, items()[3]);  // the binding leaves the cursor on the new item
    ASSERT_EQ(CountSQItems(seqrow), 4);
    ASSERT_EQ(BindSQItem(&app, seqrow, 4), 0);
    EXPECT_EQ(seqrow->first->value, items()[3]);
    EXPECT_EQ(seqrow->first->first->value, nullptr);
}

TEST_F(DefBindSequences, ElementAddedAtAnItemRowIsBound)
{
    build();
    ASSERT_EQ(BindSQItem(&app, sq(), 3), 0);
    DicomElement el{};
    el.Tag1 = 0x0054;
    el.Tag2 = 0x0018;
    std::string v = "NEWNAME ";
    el.PValueField = reinterpret_cast<uint8_t *>(v.data());
    el.ValueLength = static_cast<T_VR_UL>(v.size());
    DOU_defXVRTypeByTags(&app, el.Tag1, el.Tag2, &el.XVRType);
    ASSERT_EQ(DEF_add(&app, obj(), sq()->first, &el), 0);
    // Re-binding starts again at the first item: the third is bound again on request.
    ASSERT_EQ(BindSQItem(&app, sq(), 3), 0);
    CTableRow *name = row(sq()->first->first, 0x00540018);
    ASSERT_NE(name->value, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name->value->elem.PValueField), name->value->elem.ValueLength), v);
    check_items();
}

TEST_F(DefBindSequences, EditingFailuresAreReported)
{
    build();
    EXPECT_EQ(DEF_search(&app, obj(), nullptr, 0x0054, 0x0012, 0), 0);
    EXPECT_EQ(obj()->DE_current, top(0x00540012));
    EXPECT_EQ(DEF_search(&app, obj(), nullptr, 0x0054, 0x0099, 0), -1);
    EXPECT_EQ(DEF_search(&app, obj(), sq(), 0x0054, 0x0012, 9), -1);
    EXPECT_EQ(DEF_delete(&app, obj(), nullptr), 0);
    EXPECT_EQ(DEF_delete(&app, obj(), row("C.7.1.1", 0x00100010)), 0);  // unbound: nothing to delete
    EXPECT_EQ(DEF_add(&app, obj(), nullptr, nullptr), -1);
    EXPECT_EQ(items().size(), 3u);
    check_items();
}

// The sequence listed in the Patient module too, before the NM Isotope module, without an item
// record there: the first row bound to it gives the items' unlisted elements their rows (there all
// of them, nested ones included); the later row binds its listed rows only.
TEST_F(DefBindSequences, TheFirstOfTwoRowsOfASequenceGivesItsUnlistedElementsRows)
{
    fs::path defs = dir / "defs";
    fs::create_directories(defs);
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, defs / n);
    std::ifstream in(kMini / "c_tab.def");
    std::string c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string at = "\"no item record: the binding makes its item row\"},";
    ASSERT_NE(c.find(at), std::string::npos);
    c.insert(c.find(at) + at.size(), "\n    {0x00540012, \"Energy Window Information Sequence\", \"3\", \"\"},");
    std::ofstream(defs / "c_tab.def", std::ios::trunc) << c;
    build(defs);

    CTableRow *patient = row("C.7.1.1", 0x00540012);
    ASSERT_NE(patient, nullptr);
    EXPECT_EQ(patient->value, top(0x00540012));
    EXPECT_EQ(sq()->value, top(0x00540012));
    auto rows_of = [](CTableRow *item_row) {
        std::vector<std::string> v;
        for (CTableRow *r = item_row->first; r != nullptr; r = r->next)
            v.push_back(hex8(r->elem.AttrTag) + ((r->elem.flags & 1u) != 0 ? " made" : ""));
        return v;
    };
    for (int32_t n = 1; n <= 3; n++) {
        SCOPED_TRACE("item " + std::to_string(n));
        ASSERT_EQ(BindSQItem(&app, patient, n), 0);
        ASSERT_EQ(BindSQItem(&app, sq(), n), 0);
        std::vector<std::string> made{"00540013 made", "00540018 made"};
        if (n == 2)
            made.push_back("00540020 made");
        EXPECT_EQ(rows_of(patient->first), made);
        CTableRow *range = row(patient->first->first, 0x00540013);
        ASSERT_NE(range, nullptr);
        ASSERT_NE(range->first, nullptr);
        EXPECT_EQ(rows_of(range->first), (std::vector<std::string>{"00540014 made"}));
        EXPECT_EQ(rows_of(sq()->first), (std::vector<std::string>{"00540013", "00540018"}));
        CTableRow *listed = row(sq()->first->first, 0x00540013);
        ASSERT_NE(listed->first, nullptr);
        EXPECT_EQ(rows_of(listed->first), (std::vector<std::string>{"00540014", "00540015"}));
        EXPECT_NE(row(listed->first->first, 0x00540014)->value, nullptr);
    }
    check_links();
}

TEST_F(DefBindSequences, DeletingASequenceUnbindsItsRows)
{
    build();
    ASSERT_EQ(DEF_delete(&app, obj(), sq()), 0);
    EXPECT_EQ(top(0x00540012), nullptr);
    EXPECT_EQ(sq()->value, nullptr);
    ASSERT_EQ(count(sq()->first), 1);
    EXPECT_EQ(sq()->first->value, nullptr);
    for (CTableRow *r = sq()->first->first; r != nullptr; r = r->next)
        EXPECT_EQ(r->value, nullptr);
}

TEST_F(DefBind, SequencesWithoutItemRecordsGetAnItemRow)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0010, 0x1002);  // listed, no item record
    item();
    add(0x0010, 0x0020, "ID1");
    end_item();
    item();
    end_item();
    end_seq();
    add(0x0040, 0x0275);  // listed nowhere
    item();
    add(0x0040, 0x1001, "REQ");
    end_item();
    end_seq();
    add(0x0054, 0x0016);  // empty sequence
    end_seq();
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);

    CTableRow *ids = row("C.7.1.1", 0x00101002);
    ASSERT_EQ(count(ids->first), 1);
    ASSERT_EQ(CountSQItems(ids), 2);
    EXPECT_STREQ(ids->first->elem.Type, "3");
    EXPECT_EQ(ids->first->elem.AttrTag, ABC_ITEM_TAG);
    CTableRow *id = row(ids->first->first, 0x00100020);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->elem.flags & 1u, 1u);
    ASSERT_EQ(BindSQItem(&app, ids, 2), 0);  // the empty second item: the row made for the first goes
    EXPECT_EQ(ids->first->first, nullptr);

    CTableRow *req = row("P.R.I.V.A.T.E", 0x00400275);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(count(req->first), 1);
    EXPECT_EQ(req->first->value, top(0x00400275)->first);
    CTableRow *reqid = row(req->first->first, 0x00401001);
    ASSERT_NE(reqid, nullptr);
    EXPECT_EQ(reqid->value, top(0x00400275)->first->first);

    CTableRow *radio = row("C.8.4.10", 0x00540016);
    EXPECT_EQ(radio->value, top(0x00540016));
    ASSERT_EQ(count(radio->first), 1);
    EXPECT_EQ(radio->first->value, nullptr);
    check_links();
}

TEST_F(DefBind, TableWithoutModulesLeavesElementsUnbound)
{
    for (const char *n : kDefNames)
        if (fs::exists(kMini / n))
            fs::copy_file(kMini / n, dir / n);
    std::ofstream(dir / "ab_tab.def") << R"({"T.1", "Empty IOD", {}})";
    use_defs(dir);
    g_files.erase("ab2_tab.def");
    sop_class(kGoodUID);
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    EXPECT_EQ(obj()->AB->first, nullptr);
    EXPECT_EQ(top(0x00091001)->elem.flags & 1u, 0u);
}

TEST_F(DefBind, ClosingTheObjectReleasesTheTable)
{
    use_defs(kMini);
    sop_class(kGoodUID);
    add(0x0009, 0x1001, "private value");
    ASSERT_EQ(InitUABCDef(&app, obj(), 0), 0);
    ASSERT_NE(obj()->AB, nullptr);
    // The leak checker of the sanitizer build proves the release.
    EXPECT_EQ(DO_closeObject(&io), 0);
    EXPECT_EQ(io.O, nullptr);
}

}  // namespace
