// Test helpers for element trees: a loaded test dictionary, an open object, element builders and
// a compact text form of a tree and of a cursor position.
#ifndef ZARNEL_TESTS_SUPPORT_TREE_H
#define ZARNEL_TESTS_SUPPORT_TREE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appdata.h"
#include "dicomcur.h"
#include "dicomdef.h"
#include "dicomobj.h"

namespace treetest {

inline char *fixture_finder(const char *deffilename, char *filename, int n)
{
    std::string path;
    if (std::strcmp(deffilename, "tag_tab.def") == 0)
        path = std::string(ZARNEL_TEST_DATA) + "/tree/tag_tab.def";
    std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    return filename;
}

inline uint32_t tag_of(const DicomElement &e)
{
    return (static_cast<uint32_t>(e.Tag1) << 16) | e.Tag2;
}

// "0010,0010"; items, item and sequence delimitations as "item", "/item", "/seq".
inline std::string tag_text(uint32_t tag)
{
    if (tag == 0xFFFEE000u)
        return "item";
    if (tag == 0xFFFEE00Du)
        return "/item";
    if (tag == 0xFFFEE0DDu)
        return "/seq";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X,%04X", tag >> 16, tag & 0xFFFFu);
    return buf;
}

// The children of parent, each as its tag, "=value" for a printable value, and "{...}" for its children.
inline std::string shape(const DicomObjectElement *parent)
{
    std::string s;
    for (const DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        if (!s.empty())
            s += ' ';
        s += tag_text(tag_of(c->elem));
        if (c->elem.PValueField != nullptr && c->elem.ValueLength != 0xFFFFFFFFu) {
            std::string v(reinterpret_cast<const char *>(c->elem.PValueField), c->elem.ValueLength);
            v = v.substr(0, v.find('\0'));
            bool printable = !v.empty();
            for (char ch : v)
                printable = printable && ch >= 0x20 && ch < 0x7F;
            if (printable)
                s += "=" + v;
        }
        if (c->first != nullptr)
            s += "{" + shape(c) + "}";
        if (c->parent != parent)
            s += "!parent";
        if (c->next != nullptr && c->next->prev != c)
            s += "!prev";
    }
    if (parent->first != nullptr && parent->last == nullptr)
        s += "!last";
    return s;
}

// Path of a node from the top level: tags joined by '/', items as "item<n>"; "none" for null,
// "root" for the root.
inline std::string path(const DicomObjectElement *n)
{
    if (n == nullptr)
        return "none";
    if (n->parent == nullptr)
        return "root";
    std::string s;
    for (; n->parent != nullptr; n = n->parent) {
        std::string part = tag_text(tag_of(n->elem));
        if (tag_of(n->elem) == 0xFFFEE000u) {
            int k = 1;
            for (const DicomObjectElement *p = n->prev; p != nullptr; p = p->prev)
                if (tag_of(p->elem) == 0xFFFEE000u)
                    k++;
            part += std::to_string(k);
        }
        s = s.empty() ? part : part + "/" + s;
    }
    return s;
}

// Adds an element at the insertion cursor of O with the dictionary VR of its tag: a sequence gets
// undefined length and no value (the cursor then moves into it), anything else value, padded with
// pad to even length. The result of DO_addElement.
inline int16_t add_padded(S_AppData *app, DicomObject *O, uint16_t g, uint16_t e, std::string value,
                          char pad = ' ')
{
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    DOU_defXVRTypeByTags(app, g, e, &el.XVRType);
    if (value.size() % 2 != 0)
        value += pad;
    if (el.XVRType == EVR_SQ) {
        el.ValueLength = 0xFFFFFFFFu;
    } else {
        el.ValueLength = static_cast<T_VR_UL>(value.size());
        el.PValueField = value.empty() ? nullptr : reinterpret_cast<uint8_t *>(value.data());
    }
    return DO_addElement(app, O, &el);
}

// A dictionary and one open object for each test.
class TreeTest : public ::testing::Test {
protected:
    S_AppData app{};
    DicomIOObject io{};

    void SetUp() override
    {
        ASSERT_EQ(0, init_AppData(&app, "treetest", "1", nullptr));
        app.getdeffile = fixture_finder;
        ASSERT_EQ(0, InitTagDef(&app, 0));
        init_IOObject(&io);
        ASSERT_EQ(0, DO_openObject(&io));
    }

    void TearDown() override
    {
        DO_closeObject(&io);
        DoneTagDef(&app);
        done_AppData(&app);
    }

    DicomObject *obj() { return io.O; }
    DicomObjectElement *root() { return io.O->root; }

    // An element with the dictionary VR and a copy of value (empty: no value; a sequence gets
    // undefined length).
    DicomElement element(uint16_t g, uint16_t e, const std::string &value = "")
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        DOU_defXVRTypeByTags(&app, g, e, &el.XVRType);
        if (!value.empty()) {
            el.ValueLength = static_cast<T_VR_UL>(value.size());
            el.PValueField = static_cast<uint8_t *>(std::malloc(value.size()));
            std::memcpy(el.PValueField, value.data(), value.size());
        } else if (el.XVRType == EVR_SQ) {
            el.ValueLength = 0xFFFFFFFFu;
        }
        return el;
    }

    int16_t add(uint16_t g, uint16_t e, const std::string &value = "")
    {
        DicomElement el = element(g, e, value);
        int16_t rc = DO_addElement(&app, obj(), &el);
        D_Free(&el);
        return rc;
    }

    int16_t cursor_add(uint16_t g, uint16_t e, const std::string &value = "")
    {
        DicomElement el = element(g, e, value);
        int16_t rc = DE_add(&app, obj(), &el);
        D_Free(&el);
        return rc;
    }

    // Appends a node under parent without any merging, as a reader of a malformed file might.
    static DicomObjectElement *append(DicomObjectElement *parent, uint16_t g, uint16_t e,
                                      const std::string &value = "")
    {
        auto *n = static_cast<DicomObjectElement *>(std::calloc(1, sizeof(DicomObjectElement)));
        n->elem.Tag1 = g;
        n->elem.Tag2 = e;
        if (!value.empty()) {
            n->elem.ValueLength = static_cast<T_VR_UL>(value.size());
            n->elem.PValueField = static_cast<uint8_t *>(std::malloc(value.size()));
            std::memcpy(n->elem.PValueField, value.data(), value.size());
        } else if (g == 0xFFFE && e == 0xE000) {
            n->elem.ValueLength = 0xFFFFFFFFu;
        }
        n->parent = parent;
        n->prev = parent->last;
        if (parent->last != nullptr)
            parent->last->next = n;
        else
            parent->first = n;
        parent->last = n;
        return n;
    }
};

// Parses "gggg,eeee" into group and element.
inline void parse_tag(const std::string &t, uint16_t *g, uint16_t *e)
{
    unsigned gg = 0, ee = 0;
    std::sscanf(t.c_str(), "%x,%x", &gg, &ee);
    *g = static_cast<uint16_t>(gg);
    *e = static_cast<uint16_t>(ee);
}

} // namespace treetest

#endif
