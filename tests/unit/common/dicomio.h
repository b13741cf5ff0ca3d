// Fixture of the reader and writer tests: an application record with the project's dictionary and
// a log file at full verbosity, an I/O object, and a compact text form of a tree.
#ifndef ZARNEL_TESTS_SUPPORT_DICOMIO_H
#define ZARNEL_TESTS_SUPPORT_DICOMIO_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appdata.h"
#include "dicomdef.h"
#include "dicomobj.h"
#include "dicomrd.h"
#include "dicomwr.h"
#include "log.h"
#include "common/bytes.h"

namespace dicomio {

inline char *project_dictionary(const char *deffilename, char *filename, int n)
{
    std::string path;
    if (std::strcmp(deffilename, "tag_tab.def") == 0)
        path = std::string(ZARNEL_SOURCE_DIR) + "/defs/tag_tab.def";
    std::snprintf(filename, static_cast<size_t>(n), "%s", path.c_str());
    return filename;
}

inline std::string tag_text(const DicomElement &e)
{
    uint32_t t = (uint32_t{e.Tag1} << 16) | e.Tag2;
    if (t == 0xFFFEE000u)
        return "item";
    if (t == 0xFFFEE00Du)
        return "/item";
    if (t == 0xFFFEE0DDu)
        return "/seq";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x,%04x", e.Tag1, e.Tag2);
    return buf;
}

// "gggg,eeee" per node, "=text" for a printable value (trailing blanks and zeros cut), "{...}"
// around the children; nodes separated by one blank.
inline std::string shape(const DicomObjectElement *parent)
{
    std::string s;
    for (const DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        if (!s.empty())
            s += ' ';
        s += tag_text(c->elem);
        if (c->elem.PValueField != nullptr && c->elem.ValueLength > 0 && c->elem.Tag1 != 0x7FE0) {
            std::string v(reinterpret_cast<const char *>(c->elem.PValueField), c->elem.ValueLength);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\0'))
                v.pop_back();
            bool printable = !v.empty();
            for (char ch : v)
                printable = printable && std::isprint(static_cast<unsigned char>(ch));
            if (printable)
                s += "=" + v;
        }
        if (c->first != nullptr)
            s += "{" + shape(c) + "}";
    }
    return s;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(init_AppData(&app, "tagsmith", "2.3", nullptr), 0);
        app.getdeffile = project_dictionary;
        ASSERT_EQ(InitTagDef(&app, 1), 0);
        char tmpl[] = "/tmp/zarnel_log_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        logpath = tmpl;
        static char prog[] = "unit_tests";
        static char *argv[] = {prog, nullptr};
        app.log = log_start(&app, logpath.c_str(), "unit_tests", 0x03, 0, 1, argv);
        init_IOObject(&io);
    }
    void TearDown() override
    {
        DO_closeObject(&io);
        DoneTagDef(&app);
        done_AppData(&app);
        std::remove(logpath.c_str());
    }
    // What was logged so far.
    std::string logtext() { return bytes::read_file(logpath); }
    // Reads the bytes as a file.
    int16_t read(const std::string &content)
    {
        bytes::TempFile f(content);
        return DO_importObjectFromFile(&app, f.path(), &io);
    }
    std::string tree() { return io.O != nullptr ? shape(io.O->root) : "(no object)"; }
    // First value of a top-level US element, -1 when absent.
    int top_us(uint16_t g, uint16_t e)
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        if (io.O == nullptr || DO_searchForElement(io.O, &el) != 0 || el.ValueLength < 2) {
            D_Free(&el);
            return -1;
        }
        uint16_t v;
        std::memcpy(&v, el.PValueField, 2);
        D_Free(&el);
        return v;
    }

    S_AppData app{};
    DicomIOObject io{};
    std::string logpath;
};

// The fixture with a directory of its own for the files a test writes, removed with what it holds
// (the writer's temporary files included, so files() also shows what a failed write left behind).
class ScratchDirFixture : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        char tmpl[] = "/tmp/zarnel_scratch_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (const std::string &f : files())
            std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
        Fixture::TearDown();
    }
    // Names in the directory, "." and ".." aside.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }

    std::string dir;
};

}  // namespace dicomio

#endif
