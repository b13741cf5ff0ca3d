// Test helpers of the NM rules: rule tables that set the study kind first, the bytes of US values,
// and a text form of the elements a rule added, sequences and items included.
#ifndef ZARNEL_TESTS_CONVERT_NM_H
#define ZARNEL_TESTS_CONVERT_NM_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert.h"

namespace nmtest {

// The value bytes of 16-bit values, as the element tree holds them (host byte order).
inline std::string us(std::initializer_list<uint16_t> values)
{
    std::string s;
    for (uint16_t v : values)
        s.append(reinterpret_cast<const char *>(&v), sizeof v);
    return s;
}

// The elements under parent: "gggg,eeee" and "=value" (texts in quotes as stored, pad included;
// US and AT as numbers joined by '\'; nothing after '=' for an empty element); a sequence as
// "gggg,eeee[" its items "{...}" "]". A sequence or an item that does not end with its delimitation
// shows "!".
inline std::string render(const DicomObjectElement *parent)
{
    std::string s;
    for (const DicomObjectElement *c = parent->first; c; c = c->next) {
        uint32_t tag = (uint32_t{c->elem.Tag1} << 16) | c->elem.Tag2;
        if (tag == 0xFFFEE00Du || tag == 0xFFFEE0DDu)
            continue;
        if (!s.empty() && tag != 0xFFFEE000u)
            s += ' ';
        if (tag == 0xFFFEE000u) {
            bool closed = c->last && c->last->elem.Tag1 == 0xFFFE && c->last->elem.Tag2 == 0xE00D;
            s += "{" + render(c) + (closed ? "}" : "!}");
            continue;
        }
        char t[16];
        std::snprintf(t, sizeof t, "%04X,%04X", c->elem.Tag1, c->elem.Tag2);
        s += t;
        if (c->elem.XVRType == EVR_SQ) {
            bool closed = c->last && c->last->elem.Tag1 == 0xFFFE && c->last->elem.Tag2 == 0xE0DD;
            s += "[" + render(c) + (closed ? "]" : "!]");
            continue;
        }
        s += '=';
        const uint8_t *v = c->elem.PValueField;
        uint32_t n = v ? c->elem.ValueLength : 0;
        if (c->elem.XVRType == EVR_US || c->elem.XVRType == EVR_AT) {
            for (uint32_t i = 0; i + 2 <= n; i += 2) {
                uint16_t x;
                std::memcpy(&x, v + i, 2);
                char num[8];
                std::snprintf(num, sizeof num, c->elem.XVRType == EVR_AT ? "%04X" : "%u", x);
                if (i)
                    s += c->elem.XVRType == EVR_AT && i % 4 ? "," : "\\";
                s += num;
            }
        } else if (n) {
            s += "\"" + std::string(reinterpret_cast<const char *>(v), n) + "\"";
        }
    }
    return s;
}

// The name of a test row: its field name.
template <class Row>
std::string named(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// A rule of the NM object run on the study kind type3 (the Image Type ORIGINAL, PRIMARY, type3,
// EMISSION as split into V), on kHead and the row's lines, with the small test definition unless
// project is set.
struct KindRow {
    const char *name;
    i2d_rule rule;
    const char *type3;
    std::string lines;
    std::string added;   // render() of what the rule added (after the Frame Increment Pointer)
    std::vector<std::string> complaints;
    bool pointer = false;  // the Frame Increment Pointer rule runs first
    bool project = false;
    friend std::ostream &operator<<(std::ostream &os, const KindRow &r) { return os << r.name; }
};


class NMRules : public convert::Rules {
protected:
    void kind(const char *type3)
    {
        std::strcpy(V.type1, "ORIGINAL");
        std::strcpy(V.type2, "PRIMARY");
        std::snprintf(V.type3, sizeof V.type3, "%s", type3);
        std::strcpy(V.type4, "EMISSION");
    }
    std::string added() { return render(io.O->root); }
    // Runs each rule: none may add anything or change V.
    void expect_empty(std::initializer_list<i2d_rule> rules)
    {
        S_i2dvars before = V;
        for (i2d_rule rule : rules)
            EXPECT_EQ(run(rule), 0);
        EXPECT_EQ(added(), "");
        EXPECT_EQ(std::memcmp(&before, &V, sizeof V), 0);
    }
};

class KindTable : public NMRules, public ::testing::WithParamInterface<KindRow> {
protected:
    void check()
    {
        const KindRow &r = GetParam();
        header(std::string(convert::kHead) + r.lines, r.project);
        kind(r.type3);
        if (r.pointer) {
            ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
        }
        EXPECT_EQ(run(r.rule), 0);
        EXPECT_EQ(added(), r.added);
        EXPECT_EQ(complaints(), r.complaints);
    }
};

// An element rule inside an item: the text that the sequence rule hands through field, on the study
// kind type3.
struct HandedRow {
    const char *name;
    i2d_rule rule;
    const char *S_i2dvars::*field;
    const char *text;
    std::string added;
    std::vector<std::string> complaints = {};
    const char *type3 = "STATIC";
    friend std::ostream &operator<<(std::ostream &os, const HandedRow &r) { return os << r.name; }
};


class HandedTable : public NMRules, public ::testing::WithParamInterface<HandedRow> {
protected:
    void check()
    {
        const HandedRow &r = GetParam();
        header(convert::kHead);
        kind(r.type3);
        V.*r.field = r.text;
        EXPECT_EQ(run(r.rule), 0);
        EXPECT_EQ(added(), r.added);
        EXPECT_EQ(complaints(), r.complaints);
    }
};

}  // namespace nmtest

// The study-kind rule table of a module: Suite##Rules runs every row (nmtest::KindRow) given.
#define NM_KIND_TABLE(Suite, ...)                                                                \
    class Suite##Rules : public nmtest::KindTable {};                                            \
    TEST_P(Suite##Rules, AddWhatTheHeaderSays) { check(); }                                      \
    INSTANTIATE_TEST_SUITE_P(Suite, Suite##Rules, ::testing::Values(__VA_ARGS__), nmtest::named<nmtest::KindRow>)

// The table of item rules of a module: Suite##Handed runs every row (nmtest::HandedRow) given.
#define NM_HANDED_TABLE(Suite, ...)                                                              \
    class Suite##Handed : public nmtest::HandedTable {};                                         \
    TEST_P(Suite##Handed, AddWhatTheSequenceHands) { check(); }                                  \
    INSTANTIATE_TEST_SUITE_P(Suite, Suite##Handed, ::testing::Values(__VA_ARGS__), nmtest::named<nmtest::HandedRow>)

#endif
