// Fixture of the definition-table and binding tests: the application record with the installed
// dictionary, a finder over the mini definition files, one open object, and tree checks.
#ifndef ZARNEL_TEST_DEFTABLES_H
#define ZARNEL_TEST_DEFTABLES_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "appdata.h"
#include "defbind.h"
#include "deftab.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "log.h"
#include "common/files.h"
#include "common/tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMini = fs::path(ZARNEL_TEST_DATA) / "deftab" / "mini";
const fs::path kDefs = fs::path(ZARNEL_SOURCE_DIR) / "defs";

// The definition files the test finder (files::def_finder) sees.
std::map<std::string, std::string> &g_files = files::def_files();

const char *const kDefNames[] = {"uid_tab.def", "uid2_tab.def", "ab_tab.def", "ab2_tab.def", "c_tab.def",
                                 "c2_tab.def"};

uint32_t tag_of(const DicomElement &e) { return (static_cast<uint32_t>(e.Tag1) << 16) | e.Tag2; }

std::string hex8(uint32_t tag)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", tag);
    return buf;
}

// An application record with the installed dictionary, a log file at level 3 (nothing on standard
// error) and one open object.
class DefTables : public ::testing::Test {
protected:
    S_AppData app{};
    DicomIOObject io{};
    fs::path dir;
    std::string logpath;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zarnel_deftab_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        g_files.clear();
        ASSERT_EQ(init_AppData(&app, "deftabtest", "2.3", nullptr), 0);
        app.getdeffile = files::def_finder;
        g_files["tag_tab.def"] = (kDefs / "tag_tab.def").string();
        ASSERT_EQ(InitTagDef(&app, 1), 0);
        g_files.clear();
        logpath = (dir / "log.txt").string();
        char arg0[] = "deftabtest";
        char *argv[] = {arg0, nullptr};
        app.log = log_start(&app, logpath.c_str(), "deftabtest 2.3", 0x03, 0, 1, argv);
        ASSERT_NE(app.log, nullptr);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
    }

    void TearDown() override
    {
        DO_closeObject(&io);
        DoneTagDef(&app);
        done_AppData(&app);
        fs::remove_all(dir);
    }

    DicomObject *obj() { return io.O; }

    // The definition files of a directory, as the finder sees them.
    void use_defs(const fs::path &d)
    {
        for (const char *n : kDefNames)
            if (fs::exists(d / n))
                g_files[n] = (d / n).string();
    }

    // The log lines written so far, without the start stamps.
    std::vector<std::string> log_lines() { return files::log_lines(app.log->f, logpath); }

    std::vector<std::string> errors()
    {
        std::vector<std::string> e;
        for (auto &l : log_lines())
            if (l.rfind("Error: ", 0) == 0)
                e.push_back(l.substr(7));
        return e;
    }

    // Adds an element at the insertion cursor: a text value (padded to even length with pad), or
    // for a sequence no value and undefined length.
    void add(uint16_t g, uint16_t e, const std::string &value = "", char pad = ' ')
    {
        ASSERT_EQ(treetest::add_padded(&app, obj(), g, e, value, pad), 0)
            << hex8((static_cast<uint32_t>(g) << 16) | e);
    }
    void item() { add_Item(&app, obj(), DO_UNDEFINED_LENGTH); }
    void end_item() { add_Item_Delimitation_Item(&app, obj()); }
    void end_seq() { add_Sequence_Delimitation_Item(&app, obj()); }
    void sop_class(const std::string &uid, char pad = '\0') { add(0x0008, 0x0016, uid, pad); }

    ABTableRow *module(const char *id)
    {
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next)
            if (std::strcmp(m->elem.CTableID, id) == 0)
                return m;
        return nullptr;
    }
    static CTableRow *row(CTableRow *first, uint32_t tag)
    {
        for (CTableRow *r = first; r != nullptr; r = r->next)
            if (r->elem.AttrTag == tag)
                return r;
        return nullptr;
    }
    CTableRow *row(const char *module_id, uint32_t tag)
    {
        ABTableRow *m = module(module_id);
        return m != nullptr ? row(m->first, tag) : nullptr;
    }
    DicomObjectElement *top(uint32_t tag)
    {
        for (DicomObjectElement *e = obj()->root->first; e != nullptr; e = e->next)
            if (tag_of(e->elem) == tag)
                return e;
        return nullptr;
    }
    static int count(const CTableRow *first)
    {
        int n = 0;
        for (; first != nullptr; first = first->next)
            n++;
        return n;
    }

    // Checks the structure of the tree: links, parents and Cparent at every level.
    void check_links()
    {
        for (ABTableRow *m = obj()->AB->first; m != nullptr; m = m->next) {
            EXPECT_EQ(m->parent, obj()->AB);
            check_rows(m->first, m->last, m, 0);
        }
    }
    void check_rows(CTableRow *first, CTableRow *last, void *parent, int16_t cparent)
    {
        CTableRow *prev = nullptr;
        for (CTableRow *r = first; r != nullptr; prev = r, r = r->next) {
            EXPECT_EQ(r->prev, prev);
            EXPECT_EQ(r->parent, parent) << hex8(r->elem.AttrTag);
            EXPECT_EQ(r->Cparent, cparent) << hex8(r->elem.AttrTag);
            ASSERT_NE(r->elem.AttrName, nullptr);
            ASSERT_NE(r->elem.Description, nullptr);
            check_rows(r->first, r->last, r, 1);
        }
        EXPECT_EQ(last, prev);
    }
};

// The SOP Class UID of the mini definition files.
const char kGoodUID[] = "1.2.3.4.1";

}  // namespace

#endif
