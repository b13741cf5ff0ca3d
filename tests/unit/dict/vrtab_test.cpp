// VR property table: every row against the value representations of PS3.5 Table 6.2-1 and 7.1.2,
// the dictionary's own codes, and the row for numbers outside the table.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "dicomdef.h"
#include "vrtab-internal.h"

namespace {

// The expectations are written from the standard, not from the table: each list names the VRs that
// PS3.5 gives the property.
const std::set<std::string> kText = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                     "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
const std::set<std::string> kNumber = {"AT", "FD", "FL", "SL", "SS", "SV", "UL", "US", "UV"};
const std::set<std::string> kBinary = {"OB", "OD", "OF", "OL", "OV", "OW", "UN"};
// PS3.5 7.1.2: two reserved bytes and a 32-bit length in explicit VR.
const std::set<std::string> kLongLength = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                           "SV", "UC", "UN", "UR", "UT", "UV"};
// PS3.5 7.3: the byte order of these units follows the transfer syntax; every other VR is bytes.
const std::set<std::string> kUnit2 = {"AT", "OW", "SS", "US"};
const std::set<std::string> kUnit4 = {"FL", "OF", "OL", "SL", "UL"};
const std::set<std::string> kUnit8 = {"FD", "OD", "OV", "SV", "UV"};
// PS3.5 6.2 and 6.4: the texts that hold several values separated by a backslash (LT, ST, UR and UT
// hold one value, in which a backslash is a character).
const std::set<std::string> kSplit = {"AE", "AS", "CS", "DA", "DS", "DT", "IS",
                                      "LO", "PN", "SH", "TM", "UC", "UI"};
// PS3.5 6.2: UI and OB are padded with a zero byte, the other texts with a blank.
const std::set<std::string> kPadNul = {"OB", "UI"};
// What the verifier leaves alone: bytes and words, floats of other lengths, unlimited texts, items.
const std::set<std::string> kUnchecked = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UN", "UR", "UT"};

struct Expected {
    E_VRClass vclass;
    int unit;
    bool long_length;
    bool split;
    E_VRPad pad;
    bool checked;
};

Expected from_standard(const std::string &vr)
{
    Expected x{};
    x.vclass = kText.count(vr) ? VRC_TEXT : kNumber.count(vr) ? VRC_NUMBER : kBinary.count(vr) ? VRC_BINARY
                                                                                               : VRC_SEQUENCE;
    x.unit = kUnit2.count(vr) ? 2 : kUnit4.count(vr) ? 4 : kUnit8.count(vr) ? 8 : 1;
    x.long_length = kLongLength.count(vr) != 0;
    x.split = kSplit.count(vr) != 0;
    x.pad = kPadNul.count(vr) ? VRP_NUL : kText.count(vr) ? VRP_BLANK : VRP_NONE;
    x.checked = kUnchecked.count(vr) == 0;
    return x;
}

void expect_row(const std::string &vr, const S_VRProps *p, const Expected &x)
{
    SCOPED_TRACE(vr);
    EXPECT_EQ(x.vclass, p->vclass);
    EXPECT_EQ(x.unit, p->unit);
    EXPECT_EQ(x.long_length, p->long_length != 0);
    EXPECT_EQ(x.split, p->split != 0);
    EXPECT_EQ(x.pad, p->pad);
    EXPECT_EQ(x.checked, p->checked != 0);
}

EVR evr_of(const std::string &name)
{
    return changeVRnameToVR(name.c_str());
}

TEST(VrTabStandard, EveryVrOfTheStandardHasItsRow)
{
    std::set<std::string> all;
    for (const auto *list : {&kText, &kNumber, &kBinary})
        all.insert(list->begin(), list->end());
    all.insert("SQ");
    ASSERT_EQ(34u, all.size());
    for (const std::string &vr : all) {
        EVR v = evr_of(vr);
        ASSERT_NE(EVR_UNKNOWN, v) << vr << " has no row in VRTypes";
        const S_VRProps *p = zk_vr_props(v);
        EXPECT_TRUE(p->standard) << vr;
        EXPECT_FALSE(p->choice) << vr;
        expect_row(vr, p, from_standard(vr));
    }
}

// The numbers a value holds have the size VRTypes gives, in whole swap units; texts and binary
// values have no such size.
TEST(VrTabStandard, NumbersHaveAFixedSizeOfWholeUnits)
{
    for (int i = 0; i < DIM_OF_VRTypes; i++) {
        const S_VRProps *p = zk_vr_props(static_cast<EVR>(i));
        if (p->vclass != VRC_NUMBER || !p->standard)
            continue;
        SCOPED_TRACE(VRTypes[i].name);
        EXPECT_EQ(ELi_fixed, VRTypes[i].Li);
        EXPECT_EQ(0u, VRTypes[i].VL % p->unit);
    }
    EXPECT_EQ(4u, VRTypes[EVR_AT].VL) << "AT: a group and an element number";
}

// The dictionary's codes for several VRs, for values without VR and for an unknown VR: never a VR
// of a file, no byte order or padding of their own.
struct CodeCase {
    const char *name;
    E_VRClass vclass;
    bool checked;
    bool choice;
    friend std::ostream &operator<<(std::ostream &os, const CodeCase &c) { return os << c.name; }
};

class VrTabCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(VrTabCodes, AreNoVrOfAFile)
{
    const CodeCase &c = GetParam();
    EVR v = evr_of(c.name);
    ASSERT_NE(EVR_UNKNOWN, v);
    const S_VRProps *p = zk_vr_props(v);
    expect_row(c.name, p, Expected{c.vclass, 1, false, false, VRP_NONE, c.checked});
    EXPECT_FALSE(p->standard);
    EXPECT_EQ(c.choice, p->choice != 0);
}

INSTANTIATE_TEST_SUITE_P(Dictionary, VrTabCodes, ::testing::Values(
    CodeCase{"XS", VRC_NUMBER, true, true},     // US or SS
    CodeCase{"XU", VRC_NUMBER, true, true},     // US or SS, LUT Descriptor
    CodeCase{"OX", VRC_BINARY, false, true},    // OB or OW
    CodeCase{"RE", VRC_BINARY, false, false},
    CodeCase{"XX", VRC_NONE, false, false},     // item and delimitation tags
    CodeCase{"na", VRC_NONE, false, false},
    CodeCase{"??", VRC_UNKNOWN, false, false}),
    [](const auto &info) {
        std::string n = info.param.name;
        return n == "??" ? std::string("unknown") : n;
    });

TEST(VrTabRows, EveryRowIsAVrOfTheStandardOrACodeOfTheDictionary)
{
    for (int i = 0; i < DIM_OF_VRTypes; i++) {
        const std::string name = VRTypes[i].name;
        const bool standard = kText.count(name) || kNumber.count(name) || kBinary.count(name) || name == "SQ";
        EXPECT_EQ(standard, zk_vr_props(static_cast<EVR>(i))->standard != 0) << name;
    }
}

TEST(VrTabRows, NumbersOutsideTheTableGetTheUnknownRow)
{
    const S_VRProps *unknown = zk_vr_props(static_cast<EVR>(VRTypes_UNKNOWN_ROW));
    EXPECT_EQ(VRC_UNKNOWN, unknown->vclass);
    for (int v : {-1, -7, DIM_OF_VRTypes, 1000})
        EXPECT_EQ(unknown, zk_vr_props(static_cast<EVR>(v))) << v;
}

} // namespace
