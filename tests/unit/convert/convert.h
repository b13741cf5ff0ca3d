// Test fixture of the conversion rules: the project's dictionary, an Interfile definition (the
// small one of tests/data/convert or the project's), a header written by the test, an empty
// object, a zeroed scratch record and a log in a file; helpers to run rules and look at what they
// added.
#ifndef ZARNEL_TESTS_CONVERT_CONVERT_H
#define ZARNEL_TESTS_CONVERT_CONVERT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "genuid.h"
#include "interfil.h"
#include "log.h"
#include "relation.h"
#include "relhelp.h"

namespace convert {

inline const std::string kProjectDefs = std::string(ZARNEL_SOURCE_DIR) + "/defs";
inline const std::string kTestDefs = std::string(ZARNEL_TEST_DATA) + "/convert";
inline const std::string kStudies = std::string(ZARNEL_TEST_DATA) + "/interfile";

// Where the finders look: the dictionary always in defs/, "interfil.def" and "base.uid" where the
// running test says ("" for base.uid: not found).
inline std::string g_interfildef;
inline std::string g_baseuid;

inline char *finder(const char *name, char *path, int n)
{
    std::string p;
    if (std::strcmp(name, "interfil.def") == 0)
        p = g_interfildef;
    else if (std::strcmp(name, "base.uid") == 0)
        p = g_baseuid;
    else
        p = kProjectDefs + "/" + name;
    std::snprintf(path, static_cast<size_t>(n), "%s", p.c_str());
    return path;
}

// The first lines of every test header.
inline const char kHead[] = "!INTERFILE :=\n!imaging modality := nucmed\n";

class Rules : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_interfildef = kTestDefs + "/interfil.def";
        g_baseuid = dir.file("base.uid", "1.2.3.4\n");
        ASSERT_EQ(init_AppData(&app, "nuclift", "2.3", nullptr), 0);
        app.getdeffile = finder;
        ASSERT_EQ(InitTagDef(&app, 1), 0);
        logpath = dir.name("log.txt");
        static char prog[] = "unit_convert";
        static char *argv[] = {prog, nullptr};
        // Everything into the file, errors also on standard error (the death tests match them).
        app.log = log_start(&app, logpath.c_str(), "unit_convert", 0x13, 0, 1, argv);
        init_IAppData(&iapp, "nuclift", "2.3", nullptr);
        iapp.getdeffile = finder;
        iapp.log = app.log;
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
        std::memset(&V, 0, sizeof V);
        std::strcpy(V.stamp, "20020808141604.123456789012345678");
    }
    void TearDown() override
    {
        doneinterfile(&I);
        if (iapp.Idef)
            DoneINTERFILEdef(&iapp);
        iapp.log = nullptr;
        done_IAppData(&iapp);
        DO_closeObject(&io);
        DoneTagDef(&app);
        done_AppData(&app);
    }

    // Loads the definition (the small test one unless project is set) and reads the header.
    void header(const std::string &text, bool project = false)
    {
        if (project)
            g_interfildef = kProjectDefs + "/interfil.def";
        doneinterfile(&I);
        if (!iapp.Idef) {
            ASSERT_EQ(InitINTERFILEdef(&iapp), 0);
        }
        ASSERT_EQ(readinterfileheader(&iapp, &I, dir.file("h.h33", text).c_str()), 0);
    }
    void study(const std::string &name)
    {
        g_interfildef = kProjectDefs + "/interfil.def";
        doneinterfile(&I);
        if (!iapp.Idef) {
            ASSERT_EQ(InitINTERFILEdef(&iapp), 0);
        }
        ASSERT_EQ(readinterfileheader(&iapp, &I, (kStudies + "/" + name + ".h33").c_str()), 0);
    }

    int16_t run(i2d_rule rule) { return rule(&app, io.O, I, &V); }

    // The value bytes of the top-level element, nullopt when the object has none.
    std::optional<std::string> element(uint16_t group, uint16_t elem)
    {
        for (const DicomObjectElement *e = io.O->root->first; e; e = e->next)
            if (e->elem.Tag1 == group && e->elem.Tag2 == elem)
                return e->elem.PValueField
                           ? std::string(reinterpret_cast<const char *>(e->elem.PValueField), e->elem.ValueLength)
                           : std::string();
        return std::nullopt;
    }

    // Tags of the top-level elements, in order, as "gggg,eeee".
    std::vector<std::string> tags()
    {
        std::vector<std::string> out;
        for (const DicomObjectElement *e = io.O->root->first; e; e = e->next) {
            char t[16];
            std::snprintf(t, sizeof t, "%04X,%04X", e->elem.Tag1, e->elem.Tag2);
            out.push_back(t);
        }
        return out;
    }

    // The warnings and errors logged so far.
    std::vector<std::string> complaints()
    {
        std::fflush(app.log->f);
        std::vector<std::string> out;
        for (const std::string &l : files::lines_of(files::slurp(logpath)))
            if (l.rfind("Warning: ", 0) == 0 || l.rfind("Error: ", 0) == 0)
                out.push_back(l);
        return out;
    }

    files::TempDir dir;
    std::string logpath;
    S_AppData app{};
    S_IAppData iapp{};
    DicomIOObject io{};
    INTERFILE *I = nullptr;
    S_i2dvars V;
};

// One row of a rule table: the rule, the lines after kHead, the element it makes and what it
// holds: nullopt for "nothing added", "" for an empty element, else the value bytes.
struct RuleRow {
    const char *name;
    i2d_rule rule;
    std::string lines;
    uint16_t group, element;
    std::optional<std::string> value;
    std::vector<std::string> complaints;
};

inline std::string row_name(const ::testing::TestParamInfo<RuleRow> &info)
{
    return info.param.name;
}

// A table of rules: each row's rule runs once on kHead and the row's lines and must add exactly
// what the row says, nothing else, and log exactly the row's complaints.
class RuleTable : public Rules, public ::testing::WithParamInterface<RuleRow> {
protected:
    void check()
    {
        const RuleRow &r = GetParam();
        header(std::string(kHead) + r.lines);
        EXPECT_EQ(run(r.rule), 0);
        std::optional<std::string> got = element(r.group, r.element);
        EXPECT_EQ(got.has_value(), r.value.has_value()) << (got ? "added" : "nothing added");
        if (got && r.value) {
            EXPECT_EQ(*got, *r.value);
        }
        EXPECT_EQ(tags().size(), got ? 1u : 0u) << "the rule added other elements";
        EXPECT_EQ(complaints(), r.complaints);
    }
};

}  // namespace convert

// The rule table of a module: Suite##Rules runs every row (convert::RuleRow) given.
#define CONVERT_RULE_TABLE(Suite, ...)                                                           \
    class Suite##Rules : public convert::RuleTable {};                                           \
    TEST_P(Suite##Rules, AddWhatTheHeaderSays) { check(); }                                      \
    INSTANTIATE_TEST_SUITE_P(Suite, Suite##Rules, ::testing::Values(__VA_ARGS__), convert::row_name)

#endif
