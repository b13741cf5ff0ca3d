// Interfile reader: the definition file and its syntax, header reading into key trees, value
// queries and the header check, against defs/interfil.def, the studies of tests/data/interfile
// and small definitions and headers written by the tests.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "interfil.h"
#include "log.h"
#include "common/files.h"

namespace {

const std::string kDefs = std::string(ZARNEL_SOURCE_DIR) + "/defs";
const std::string kStudies = std::string(ZARNEL_TEST_DATA) + "/interfile";

using files::lines_of;
using files::slurp;

// The definition file that the finder hands out; the tests never touch ZARNEL_DEF_PATH for it.
std::string g_defpath;

// Copies g_defpath into the caller's buffer whatever name is asked for, cut to n bytes with the
// terminator. An empty g_defpath therefore yields an empty string, which is how a test makes the
// finder report that it found nothing; a path that does not exist is handed out as it is.
char *test_finder(const char *deffilename, char *filename, int n)
{
    std::snprintf(filename, static_cast<size_t>(n), "%s", g_defpath.c_str());
    (void)deffilename;
    return filename;
}

// Collects the texts given to record_fault. SetUp empties it, and the fault tests compare the
// whole vector, so a second call of the handler for one parse would fail them as surely as a wrong
// text.
std::vector<std::string> g_faults;

// Returns normally instead of ending the process, so the parser has to abandon the parse itself
// and report -1 to its caller. The text is copied into a string, so the list does not depend on
// how long msg stays valid.
void record_fault(const char *msg)
{
    g_faults.push_back(msg);
}

// A temporary directory, a log that writes everything to a file there and nothing to standard
// error, and an Interfile application record whose finder returns the chosen definition file.
class InterfilRead : public ::testing::Test {
protected:
    // Builds the record in the order its parts need: the directory first, because the log lies in
    // it, then the record, and then the log, which is started with that record. The definition is
    // not loaded here; a test does that itself, after choosing its text or installing a fault
    // handler.
    void SetUp() override
    {
        // This has to be a writable array, because mkdtemp replaces the six X characters in place
        // with the name it created.
        char tmpl[] = "/tmp/zarnel_interfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logpath = dir + "/log.txt";
        init_IAppData(&app, "interfile_test", "2.3", nullptr);
        app.getdeffile = test_finder;
        app.log = log_start(&app, logpath.c_str(), "interfile_test 2.3", 0x03, 0, 0, nullptr);
        g_defpath = kDefs + "/interfil.def";
        g_faults.clear();
    }
    // Runs after every test of the fixture, also after one that read no header or loaded no
    // definition, so header may be null here and Idef is tested first. The header goes before the
    // definition that its queries consult, and the log is closed before its directory is removed.
    void TearDown() override
    {
        doneinterfile(&header);
        if (app.Idef)
            DoneINTERFILEdef(&app);
        app.Idef = nullptr;
        log_end(&app.log, &app);
        done_IAppData(&app);
        // The handler is shared by the whole process. Left installed, it would catch the syntax
        // errors of a later test that expects the process to end.
        set_interfile_fault_handler(nullptr);
        std::error_code ec;
        // The overload with an error code is used so that a directory that cannot be removed does
        // not throw out of TearDown.
        std::filesystem::remove_all(dir, ec);
    }

    // Writes text under the temporary directory and returns its full path. A second call with the
    // same name replaces the file, so a test that reads several headers reuses header.h33.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string p = dir + "/" + name;
        // Binary mode and the string's own length keep CR LF, 0x1A and NUL bytes as the test wrote
        // them. The stream is a temporary that dies at the end of this statement, so the file is
        // flushed and closed before its path is used.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Loads the given definition text (or the project's file when text is null).
    int16_t load_definition(const char *text = nullptr)
    {
        // An empty text is not null: it writes an empty definition file and loads that. With null,
        // g_defpath keeps the project's file that SetUp chose, unless the test has changed it.
        if (text)
            g_defpath = write("interfil.def", text);
        return InitINTERFILEdef(&app);
    }

    // Reads text as a header into the fixture's record and returns the reader's code, 0 or -1. A
    // test that reads a second header after a successful read first calls doneinterfile, since
    // this call overwrites the pointer to the record.
    int16_t read_header(const std::string &text)
    {
        // The path returned by write is a temporary that lives until the call returns, so the
        // reader may use the pointer during the call.
        return readinterfileheader(&app, &header, write("header.h33", text).c_str());
    }

    // The log lines written so far, without the three start stamps.
    std::vector<std::string> log_lines()
    {
        // The log is still open and its lines may sit in the stream's buffer. Without the flush,
        // reading the file back by name could miss the newest messages.
        std::fflush(app.log->f);
        std::vector<std::string> all = lines_of(slurp(logpath));
        if (all.size() >= 3)
            all.erase(all.begin(), all.begin() + 3);
        return all;
    }

    // Compares whole lines, so the expected text needs its "Error: ", "Warning: " or "Info: "
    // prefix and nothing may follow it. The log file is read again at each call, so messages
    // written since the last call are seen.
    bool logged(const std::string &line)
    {
        for (const std::string &l : log_lines())
            if (l == line)
                return true;
        return false;
    }

    // Answers the value of a key as text, with the default where the header gave none. Occurrence
    // 0 means the last one. An empty result alone is ambiguous: rc is -1 when there is no value,
    // and the key's number when the value is the empty text, as in a repeated group copied from an
    // unfilled one.
    std::string value(const char *key, int occurrence, int16_t *rc = nullptr)
    {
        char buf[INTERFILE_VALUESIZE];
        int16_t r = getintervaluedef(header, findinterkey(header, key), occurrence, buf);
        if (rc)
            *rc = r;
        return buf;
    }

    // Gives the number of a key in the definition's table, from 1, or 0 when the key is not
    // defined. Tests compare these numbers with the keykey of tree nodes instead of comparing
    // spellings.
    int16_t defkey(const char *key) { return findinterdefkey(app.Idef, key); }

    std::string dir, logpath;
    S_IAppData app{};
    INTERFILE *header = nullptr;
};

// Every node of a tree, depth first.
void walk(const InterfileElement *e, const std::function<void(const InterfileElement *)> &f)
{
    // Visits a node, then its children, then its next sibling, so nodes come in the order of the
    // file. The walk also goes on to the siblings that follow the starting node: begun at a block,
    // it would leave that block. The tests therefore start at the root and narrow the result with
    // inside().
    for (; e; e = e->next) {
        f(e);
        walk(e->first, f);
    }
}

// Climbs the parent links from the node's parent, so a block does not count as inside itself and
// any depth of nesting counts. Where a direct child is required, the tests compare e->parent
// instead.
bool inside(const InterfileElement *node, const InterfileElement *block)
{
    for (const InterfileElement *p = node->parent; p; p = p->parent)
        if (p == block)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The project's definition file

TEST_F(InterfilRead, ProjectDefinitionLoadsWithItsInfoLines)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_NE(app.Idef, nullptr);
    EXPECT_EQ(std::string(app.Idef->filename), g_defpath);
    EXPECT_GT(app.Idef->usedkey, 100);
    EXPECT_LT(app.Idef->usedkey, INTERFILE_MAXKEYS);
    // The whole log is compared with these two lines, so any warning or error that loading the
    // project's definition gives rise to fails the test too.
    std::vector<std::string> expected = {"Info: Loading INTERFILE definition file " + g_defpath,
                                         "Info: INTERFILE definition file " + g_defpath + " loaded."};
    EXPECT_EQ(log_lines(), expected);
}

TEST_F(InterfilRead, DefinitionIsFoundThroughTheSearchPath)
{
    // The value is copied at once, because the text that getenv points to may be changed or
    // released by the setenv calls below.
    const char *old = std::getenv("ZARNEL_DEF_PATH");
    std::string saved = old ? old : "";
    // The first entry of the path names a directory that does not exist, so the file is found only
    // if the search goes on to the entry after the colon.
    ASSERT_EQ(setenv("ZARNEL_DEF_PATH", (dir + "/none:" + kDefs).c_str(), 1), 0);
    char path[512];
    EXPECT_EQ(std::string(getINTERFILEdeffilefromenvpath("interfil.def", path, sizeof path)), kDefs + "/interfil.def");
    EXPECT_EQ(std::string(getINTERFILEdeffilefromenvpath("nosuch.def", path, sizeof path)), "");
    // The temporary directory holds the log but no interfil.def, so a record without the test's
    // finder, which depends on this path, has nothing to load and must be left with a null Idef.
    ASSERT_EQ(setenv("ZARNEL_DEF_PATH", dir.c_str(), 1), 0);
    S_IAppData other{};
    init_IAppData(&other, nullptr, nullptr, nullptr);
    EXPECT_EQ(InitINTERFILEdef(&other), -1);
    EXPECT_EQ(other.Idef, nullptr);
    done_IAppData(&other);
    // The environment belongs to the process, so the variable is put back for the tests that
    // follow. Unset and empty are told apart: a variable that did not exist is removed, not set to
    // the empty string.
    if (old)
        setenv("ZARNEL_DEF_PATH", saved.c_str(), 1);
    else
        unsetenv("ZARNEL_DEF_PATH");
}

// A definition that the finder does not find is named in one line; a path it hands out that cannot
// be opened fails without a word.
TEST_F(InterfilRead, MissingDefinitionIsNamedOnce)
{
    g_defpath = dir + "/nosuch.def";
    EXPECT_EQ(InitINTERFILEdef(&app), -1);
    EXPECT_EQ(app.Idef, nullptr);
    EXPECT_TRUE(log_lines().empty());
    // An empty path is the finder's way of saying that it found nothing. That case writes the one
    // error line, while the nonexistent path above left the log empty; comparing the whole log
    // shows that the two attempts together wrote just this line.
    g_defpath = "";
    EXPECT_EQ(InitINTERFILEdef(&app), -1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "Error: The definition file \"interfil.def\" was not found by the finder of the "
                               "application record."}));
}

using InterfilReadDeathTest = InterfilRead;

// A header that is the open log file would be read back as the run's own messages: the reader
// ends the run instead.
TEST_F(InterfilReadDeathTest, TheLogFileIsNotReadAsAHeader)
{
    log_mask(app.log, 0x13);  // the refusal on standard error too, where the death test sees it
    // The statement runs in a child process, so the exit leaves the fixture of this process in
    // place and the mask has to be set back afterwards. The path goes into the pattern unescaped;
    // its dots then match any character, which still accepts the real path.
    EXPECT_EXIT(readinterfileheader(&app, &header, logpath.c_str()), ::testing::ExitedWithCode(1),
                "Error: The Interfile header \"" + logpath + "\" is the log file: it is not read\\.\n");
    log_mask(app.log, 0x03);
}

// One row of the project's definition. When written is null the key must be unknown, and the test
// returns before it looks at the other members.
struct KeyRow {
    const char *query;
    const char *written;  // as the definition writes it; null: not defined
    EKT kind;
    EVT type;
    int obligatory;
    const char *deflt;    // null: no default
};

class InterfilProjectKeys : public InterfilRead, public ::testing::WithParamInterface<KeyRow> {};

// Looks the key up by a query spelled in its own way and then reads the table's parallel arrays at
// the number found. The assertion that k is above 0 comes before any indexing, because 0 stands
// for an unknown key and not for an entry.
TEST_P(InterfilProjectKeys, AnswersKindTypeAndDefault)
{
    const KeyRow &r = GetParam();
    ASSERT_EQ(load_definition(), 0);
    int16_t k = defkey(r.query);
    if (!r.written) {
        EXPECT_EQ(k, 0);
        return;
    }
    ASSERT_GT(k, 0);
    EXPECT_STREQ(getinterdefkey(app.Idef, k), r.written);
    EXPECT_EQ(app.Idef->typeofkey[k], r.kind);
    EXPECT_EQ(app.Idef->typeofvalue[k], r.type);
    EXPECT_EQ(app.Idef->obligatory[k], r.obligatory);
    if (r.deflt)
        EXPECT_STREQ(app.Idef->defaults[k], r.deflt);
    else
        EXPECT_EQ(app.Idef->defaults[k], nullptr);
}

// Many queries differ from the written form on purpose, to go through key normalization: "center
// of rotation" and "Centre_of_rotation" both become CENTREOFROTATION. The index of a matrix size
// belongs to its name, so "matrix size" alone is not a key, while the index of "energy window" is
// cut off and makes the key an indexed one.
INSTANTIATE_TEST_SUITE_P(
    InterfilDef, InterfilProjectKeys,
    ::testing::Values(
        KeyRow{"version of keys", "!version of keys", EKT_SIMPLE, EVT_Numeric, 1, "3.3"},
        KeyRow{"MATRIX SIZE [1]", "!matrix size[1]", EKT_SIMPLE, EVT_Numeric, 1, nullptr},
        KeyRow{"matrix size[2]", "!matrix size[2]", EKT_SIMPLE, EVT_Numeric, 1, nullptr},
        KeyRow{"matrix size", nullptr, EKT_UNKNOWN, EVT_UNKNOWN, 0, nullptr},
        KeyRow{"Scaling Factor (mm/pixel) [2]", "scaling factor (mm/pixel)[2]", EKT_SIMPLE, EVT_Numeric, 0, nullptr},
        KeyRow{"energy window", "energy window", EKT_INDEXED, EVT_ASCII, 0, nullptr},
        KeyRow{"energy window lower level", "energy window lower level", EKT_INDEXED, EVT_Numeric, 0, nullptr},
        // A default would count as a value and put the pixels at offset 0.
        KeyRow{"data offset in bytes", "!data offset in bytes", EKT_SIMPLE, EVT_Numeric, 1, nullptr},
        KeyRow{"data starting block", "!data starting block", EKT_SIMPLE, EVT_Numeric, 1, nullptr},
        KeyRow{"type of data", "!type of data", EKT_SIMPLE, EVT_ASCIIlist, 1, "Other"},
        KeyRow{"imagedata byte order", "imagedata byte order", EKT_SIMPLE, EVT_ASCIIlist, 0, "BIGENDIAN"},
        KeyRow{"process status", "!process status", EKT_SIMPLE, EVT_ASCIIlist, 1, "Reconstructed"},
        KeyRow{"framing method", "framing method", EKT_SIMPLE, EVT_ASCIIlist, 0, "Forward"},
        KeyRow{"framing type", "framing type", EKT_SIMPLE, EVT_ASCII, 0, nullptr},
        KeyRow{"center of rotation", "Centre_of_rotation", EKT_SIMPLE, EVT_ASCIIlist, 0, "Corrected"},
        KeyRow{"CENTRE-CENTRE SLICE SEPARATION(pixels)", "centre-centre slice separation (pixels)", EKT_SIMPLE,
               EVT_Numeric, 0, "1"},
        KeyRow{"number of images/energy window", "number of images/energy window", EKT_SIMPLE, EVT_Numeric, 0, "1"},
        KeyRow{"Gated SPECT nesting outer level", "Gated SPECT nesting outer level", EKT_SIMPLE, EVT_ASCIIlist, 0,
               "Gated"},
        KeyRow{"GENERAL DATA", "GENERAL DATA", EKT_SIMPLE, EVT_NULL, 0, nullptr},
        KeyRow{"study date", "study date", EKT_SIMPLE, EVT_DateFormat, 0, nullptr},
        KeyRow{"study time", "study time", EKT_SIMPLE, EVT_TimeFormat, 0, nullptr}),
    [](const ::testing::TestParamInfo<KeyRow> &info) {
        // Test names may hold only letters, digits and underscores, so other characters become
        // underscores. The row's index is appended because different queries can turn into the
        // same name: "matrix size[2]", row 2, becomes matrix_size_2__2.
        std::string n;
        for (const char *p = info.param.query; *p; p++)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n + "_" + std::to_string(info.index);
    });

TEST_F(InterfilRead, OnlyTheKeysEveryStudyHasAreObligatory)
{
    ASSERT_EQ(load_definition(), 0);
    std::set<std::string> obligatory;
    // Keys are numbered from 1 up to and including usedkey. Entry 0 means "unknown" and is left
    // out.
    for (int k = 1; k <= app.Idef->usedkey; k++)
        if (app.Idef->obligatory[k])
            obligatory.insert(app.Idef->keys[k]);
    // Both ways of placing the pixels are in the set, although a header needs one of them: the
    // header check accepts a starting block without an offset and the reverse, and reports both
    // keys when neither has a value.
    std::set<std::string> expected = {"!imaging modality", "!version of keys", "!type of data", "!name of data file",
                                      "!data starting block", "!data offset in bytes", "!total number of images",
                                      "!matrix size[1]", "!matrix size[2]", "!number of bytes per pixel",
                                      "!process status"};
    // Comparing sets finds differences in both directions: a key that lost its mark, and a key
    // that gained one and would make the check refuse headers that lack it.
    EXPECT_EQ(obligatory, expected);
    // No key of the energy-window loop is obligatory: windows 2 and later are copies.
    const InterfileElement *loop = nullptr;
    walk(app.Idef->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell == ECT_FOR && e->cell.keykey == defkey("number of energy windows"))
            loop = e;
    });
    ASSERT_NE(loop, nullptr);
    // Walks the whole tree and keeps the nodes below the loop. The matrix sizes, the bytes per
    // pixel and the process status are excepted by name; the substring "matrix size" covers both
    // indexes. Another obligatory key in the loop is named in the failure.
    walk(app.Idef->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell == ECT_KVP && inside(e, loop) && app.Idef->obligatory[e->cell.keykey] &&
            std::string(app.Idef->keys[e->cell.keykey]).find("matrix size") == std::string::npos &&
            std::string(app.Idef->keys[e->cell.keykey]) != "!number of bytes per pixel" &&
            std::string(app.Idef->keys[e->cell.keykey]) != "!process status")
            ADD_FAILURE() << app.Idef->keys[e->cell.keykey] << " is obligatory inside the energy-window loop";
    });
}

// The layout that the converter's reading needs: occurrences are counted among siblings, so a
// per-window key must be a child of the energy-window loop itself.
TEST_F(InterfilRead, DefinitionLayoutServesTheConverter)
{
    ASSERT_EQ(load_definition(), 0);
    const InterfileElement *loop = nullptr;
    walk(app.Idef->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell == ECT_FOR && e->cell.keykey == defkey("number of energy windows"))
            loop = e;
    });
    ASSERT_NE(loop, nullptr);
    // The first child of a repeated block is the key whose nodes mark where its groups begin, so
    // the window loop has to begin with "energy window".
    EXPECT_EQ(loop->first->cell.keykey, defkey("energy window"));
    for (const char *count : {"number of images/energy window", "number of frame groups", "number of time windows",
                              "number of detector heads"}) {
        int nodes = 0;
        // Two things are required of each count: its node is a direct child of the window loop,
        // and there is just one such node in the whole tree. A second node, or one inside a
        // condition, would spoil the counting of occurrences by window.
        walk(app.Idef->root, [&](const InterfileElement *e) {
            if (e->cell.typeofcell == ECT_KVP && e->cell.keykey == defkey(count)) {
                nodes++;
                EXPECT_EQ(e->parent, loop) << count;
            }
        });
        EXPECT_EQ(nodes, 1) << count;
    }
    // Head n is occurrence n: every node of a per-head key is a child of a head loop itself (not
    // inside a condition), and what describes the whole study stands outside the head loops, so
    // that a second head neither lacks an obligatory key nor lands in head 1.
    auto in_head_loop = [&](const InterfileElement *e) {
        for (const InterfileElement *p = e->parent; p; p = p->parent)
            if (p->cell.typeofcell == ECT_FOR && p->cell.keykey == defkey("number of detector heads"))
                return true;
        return false;
    };
    int headloops = 0;
    walk(app.Idef->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell == ECT_FOR && e->cell.keykey == defkey("number of detector heads"))
            headloops++;
        if (e->cell.typeofcell != ECT_KVP)
            return;
        std::string key = app.Idef->keys[e->cell.keykey];
        for (const char *perhead : {"number of projections", "extent of rotation", "time per projection (sec)",
                                    "direction of rotation", "start angle", "Radius", "X_offset"})
            if (e->cell.keykey == defkey(perhead)) {
                EXPECT_TRUE(e->parent->cell.typeofcell == ECT_FOR &&
                            e->parent->cell.keykey == defkey("number of detector heads"))
                    << key;
            }
        // A key that describes the whole study may not stand in a head loop. The copy made for
        // head 2 would demand an obligatory key again, and a study duration would belong to one
        // head.
        if (app.Idef->obligatory[e->cell.keykey] || e->cell.keykey == defkey("study duration (sec)")) {
            EXPECT_FALSE(in_head_loop(e)) << key;
        }
    });
    EXPECT_EQ(headloops, 2);  // Tomographic and GSPECT
    // Every condition key is defined before its block and has a node outside it; conditions have
    // no blanks around '|'.
    walk(app.Idef->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell != ECT_IF)
            return;
        // An assertion that fails inside this lambda returns from the lambda alone, so the walk
        // goes on to the next node. Key 0 would mean a condition on an undefined key, which does
        // not hold for any header.
        ASSERT_GT(e->cell.keykey, 0);
        bool outside = false;
        // Searches the tree once for each condition, for a node of its key that is not below the
        // condition. If the sole node lay inside, the condition would need its own result to
        // become true.
        walk(app.Idef->root, [&](const InterfileElement *n) {
            if (n->cell.typeofcell == ECT_KVP && n->cell.keykey == e->cell.keykey && !inside(n, e))
                outside = true;
        });
        EXPECT_TRUE(outside) << getinterdefkey(app.Idef, e->cell.keykey);
        // Alternatives are compared with their blanks, so "one | two" offers "one " and " two",
        // and a header value "two" would match neither.
        std::string cond = e->cell.valueptr;
        EXPECT_EQ(cond.find(" |"), std::string::npos) << cond;
        EXPECT_EQ(cond.find("| "), std::string::npos) << cond;
    });
}

// ---------------------------------------------------------------------------------------------
// Definition syntax

struct DefRow {
    // One definition text and what the table must say of one key after loading it. The values
    // member is the empty string when the key has no allowed values; as in the table of project
    // keys, a null written member ends the test early.
    const char *name;
    const char *text;
    const char *query;     // the key to look at
    const char *written;   // its name in the table, null: not defined
    EKT kind;
    EVT type;
    const char *deflt;     // null: none
    const char *values;    // allowed values joined with '|'
};

class InterfilDefinitionSyntax : public InterfilRead, public ::testing::WithParamInterface<DefRow> {};

// Loads a small definition in place of the project's and compares one entry of the table:
// spelling, kind, type, default and allowed values. Loading must return 0 in all these rows, even
// where a bad character or an overlong text was dropped.
TEST_P(InterfilDefinitionSyntax, DefinesTheKey)
{
    const DefRow &r = GetParam();
    ASSERT_EQ(load_definition(r.text), 0);
    int16_t k = defkey(r.query);
    if (!r.written) {
        EXPECT_EQ(k, 0);
        return;
    }
    ASSERT_GT(k, 0);
    EXPECT_STREQ(getinterdefkey(app.Idef, k), r.written);
    EXPECT_EQ(app.Idef->typeofkey[k], r.kind);
    EXPECT_EQ(app.Idef->typeofvalue[k], r.type);
    if (r.deflt)
        EXPECT_STREQ(app.Idef->defaults[k], r.deflt);
    else
        EXPECT_EQ(app.Idef->defaults[k], nullptr);
    std::string values;
    // The row of values ends at the first null or at INTERFILE_MAXVALUES. The bound is needed
    // because a key with the full number of values has no null after the last one.
    for (int i = 0; i < INTERFILE_MAXVALUES && app.Idef->values[k][i]; i++)
        values += (i ? "|" : "") + std::string(app.Idef->values[k][i]);
    EXPECT_EQ(values, r.values);
}

// 1023 characters is the longest text that the value pool takes, and one more is refused whole,
// not cut. The rows below keep c_str() pointers into these strings, so the strings have to live as
// long as the tests do.
const std::string kLong1023(1023, 'x');
const std::string kLongDefault1023 = "a := <ASCII> " + kLong1023 + "\n";
const std::string kLongDefault1024 = "a := <ASCII> " + kLong1023 + "y\n";
// An allowed value that the pool refuses must not hide the values after it.
const std::string kListWithTooLongValue = "t := <ASCIIlist> A\n  A|" + kLong1023 + "y|C ;\n";

// A few rows show rules that are easy to miss. "e w [<w nr>]" and "e w[ 1 ]" both define the
// indexed key "e w", while a matrix size or scaling factor keeps its index in the name, with the
// blank before the bracket removed. "k" and "!k" normalize alike, so the second line leaves
// spelling, type and default as the first set them. A ';' right after <ASCIIlist> ends the list
// before it begins.
INSTANTIATE_TEST_SUITE_P(
    InterfilDef, InterfilDefinitionSyntax,
    ::testing::Values(
        DefRow{"NumericWithDefault", "a key := <Numeric> 5 ; five\n", "A KEY", "a key", EKT_SIMPLE, EVT_Numeric, "5", ""},
        DefRow{"ObligatoryKeepsItsMark", "!x y := <ASCII>\n", "x y", "!x y", EKT_SIMPLE, EVT_ASCII, nullptr, ""},
        DefRow{"ListWithDefaultAndValues", "t := <ASCIIlist> B\n  A|B|C ;\n", "t", "t", EKT_SIMPLE, EVT_ASCIIlist,
               "B", "A|B|C"},
        DefRow{"ListValuesRunOverLines", "t := <ASCIIlist> b c\n  a b|\n  b c |\n c;\nu := <ASCII>\n", "t", "t",
               EKT_SIMPLE, EVT_ASCIIlist, "b c", "a b|b c|c"},
        DefRow{"CommentAfterListTypeDefinesNothingMore", "t := <ASCIIlist> ; none\nu := <ASCII>\n", "t", "t",
               EKT_SIMPLE, EVT_ASCIIlist, nullptr, ""},
        DefRow{"ListDefaultWithoutValuesAtTheEnd", "t := <ASCIIlist> B", "t", "t", EKT_SIMPLE, EVT_ASCIIlist, "B", ""},
        DefRow{"IndexedByLocalKey", "e w [<w nr>] := <ASCII>\n", "e w", "e w", EKT_INDEXED, EVT_ASCII, nullptr, ""},
        DefRow{"IndexedByNumber", "e w[ 1 ] := <Numeric>\n", "e w", "e w", EKT_INDEXED, EVT_Numeric, nullptr, ""},
        DefRow{"MatrixSizeTakesItsIndex", "!Matrix Size [1] := <Numeric>\n", "matrix size [1]", "!Matrix Size[1]",
               EKT_SIMPLE, EVT_Numeric, nullptr, ""},
        DefRow{"ScalingFactorTakesItsIndex", "scaling factor (mm/pixel) [2] := <Numeric>\n", "SCALINGFACTOR(MM/PIXEL)[2]",
               "scaling factor (mm/pixel)[2]", EKT_SIMPLE, EVT_Numeric, nullptr, ""},
        DefRow{"FirstDefinitionWins", "k := <Numeric> 1\n!k := <ASCII> 2\n", "k", "k", EKT_SIMPLE, EVT_Numeric, "1", ""},
        DefRow{"CenterIsSpeltCentre", "CENTER OF ROTATION := <ASCII>\n", "centre of rotation", "CENTER OF ROTATION",
               EKT_SIMPLE, EVT_ASCII, nullptr, ""},
        DefRow{"EndMarkIsALineOfItsOwn", "a := <ASCII>\n\x1a\nb := <Numeric>\n", "b", "b", EKT_SIMPLE, EVT_Numeric,
               nullptr, ""},
        DefRow{"NoFinalLineEnd", "a := <ASCII> x y", "a", "a", EKT_SIMPLE, EVT_ASCII, "x y", ""},
        DefRow{"CrLfLineEnds", "a := <ASCII> x\r\nb := <NULL>\r\n", "b", "b", EKT_SIMPLE, EVT_NULL, nullptr, ""},
        DefRow{"KeyBeginningWithIf", "if(x) := <ASCII>\n", "if(x)", "if(x)", EKT_SIMPLE, EVT_ASCII, nullptr, ""},
        DefRow{"LongestDefaultIsStored", kLongDefault1023.c_str(), "a", "a", EKT_SIMPLE, EVT_ASCII, kLong1023.c_str(), ""},
        DefRow{"TooLongDefaultIsDropped", kLongDefault1024.c_str(), "a", "a", EKT_SIMPLE, EVT_ASCII, nullptr, ""},
        DefRow{"TooLongListValueIsDropped", kListWithTooLongValue.c_str(), "t", "t", EKT_SIMPLE, EVT_ASCIIlist, "A",
               "A|C"},
        DefRow{"BadCharacterIsSkipped", "a := <ASCII>\n# x\nb := <ASCII>\n", "b", "b", EKT_SIMPLE, EVT_ASCII, nullptr, ""},
        DefRow{"EmptyFile", "", "a", nullptr, EKT_UNKNOWN, EVT_UNKNOWN, nullptr, ""}),
    [](const ::testing::TestParamInfo<DefRow> &info) { return std::string(info.param.name); });

TEST_F(InterfilRead, BadDefinitionCharacterIsReportedWithItsPlace)
{
    ASSERT_EQ(load_definition("a := <ASCII>\n  # x\n"), 0);
    EXPECT_TRUE(logged("Error: in INTERFILE definition # at line 1 pos 2"));
    EXPECT_TRUE(logged("Error: in INTERFILE definition x at line 1 pos 4"));
}

// A bad character of the definition that is a control byte or above 0x7E is shown as \xNN, as the
// header's are, so that the file cannot send its bytes to the terminal.
TEST_F(InterfilRead, BadDefinitionControlByteIsShownAsHex)
{
    // The position counts bytes of the file and not the characters of the escaped form: ESC is
    // byte 0, '[' byte 1, and BEL byte 4 after "2J". Printable characters are logged as they are.
    ASSERT_EQ(load_definition("a := <ASCII>\n\x1b[2J\a\n\xff\n"), 0);
    EXPECT_TRUE(logged("Error: in INTERFILE definition \\x1B at line 1 pos 0"));
    EXPECT_TRUE(logged("Error: in INTERFILE definition [ at line 1 pos 1"));
    EXPECT_TRUE(logged("Error: in INTERFILE definition \\x07 at line 1 pos 4"));
    EXPECT_TRUE(logged("Error: in INTERFILE definition \\xFF at line 2 pos 0"));
    for (const std::string &l : log_lines())
        EXPECT_EQ(l.find_first_of("\x1b\a\xff"), std::string::npos) << "a raw byte of the file was logged: " << l;
}

// A section key leaves the block it stands in and becomes a child of the root, and the keys after
// it go below it until the brace closes. So "inner" stays in the loop, "b" lands under "General
// Data", and "c", after the brace, is a child of the root again.
TEST_F(InterfilRead, SectionKeyGoesToTheTopEvenInsideABlock)
{
    const char *text = "a := <ASCII>\n"
                       "for (a)\n{\n"
                       "  inner := <NULL>\n"
                       "  General Data := <NULL>\n"
                       "  b := <ASCII>\n"
                       "}\n"
                       "c := <ASCII>\n";
    ASSERT_EQ(load_definition(text), 0);
    const InterfileElement *root = app.Idef->root;
    std::vector<std::string> top;
    for (const InterfileElement *e = root->first; e; e = e->next)
        top.push_back(e->cell.typeofcell == ECT_FOR ? "FOR" : getinterdefkey(app.Idef, e->cell.keykey));
    // After the block closes, the tree is positioned at the root again, so c follows the section.
    EXPECT_EQ(top, (std::vector<std::string>{"a", "FOR", "General Data", "c"}));
    // The third node of the top level, after "a" and the loop. Its one child shows that the
    // section took "b" and did not go on to take "c".
    const InterfileElement *section = root->first->next->next;
    ASSERT_NE(section->first, nullptr);
    EXPECT_EQ(section->first->cell.keykey, defkey("b"));
    EXPECT_EQ(section->first->next, nullptr);
    EXPECT_EQ(root->first->next->first->cell.keykey, defkey("inner"));
    int c_nodes = 0;
    walk(root, [&](const InterfileElement *e) {
        if (e->cell.keykey == defkey("c") && e->cell.typeofcell == ECT_KVP) {
            c_nodes++;
            EXPECT_EQ(e->parent, root);
        }
    });
    EXPECT_EQ(c_nodes, 1);
}

// The table and the tree differ here: the repeated name gets no new number, so usedkey is 2, but
// its line still adds a node, and the top level reads 1, 2, 1. The third node shares the type and
// default of the first definition.
TEST_F(InterfilRead, KeyDefinedTwiceAddsASecondNode)
{
    ASSERT_EQ(load_definition("k := <Numeric> 1\nj := <ASCII>\nk := <ASCII> 2\n"), 0);
    EXPECT_EQ(app.Idef->usedkey, 2);
    std::vector<int> keys;
    for (const InterfileElement *e = app.Idef->root->first; e; e = e->next)
        keys.push_back(e->cell.keykey);
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 1}));
}

// A block on an undefined key is logged but does not fail the load. Its node stays with key 0 and
// its text, so the keys inside keep their place in the tree: the condition keeps "1", the loop its
// variable "i".
TEST_F(InterfilRead, BlockWithUnknownKeyIsKeptWithKeyZero)
{
    ASSERT_EQ(load_definition("if (nokey=1)\n{\n  a := <ASCII>\n}\nfor (nocount, i)\n{\n  b [<i>] := <ASCII>\n}\n"), 0);
    EXPECT_TRUE(logged("Error: IF start with unknown key nokey"));
    EXPECT_TRUE(logged("Error: FOR start with unknown key nocount"));
    const InterfileElement *ifnode = app.Idef->root->first;
    ASSERT_EQ(ifnode->cell.typeofcell, ECT_IF);
    EXPECT_EQ(ifnode->cell.keykey, 0);
    EXPECT_STREQ(ifnode->cell.valueptr, "1");
    const InterfileElement *fornode = ifnode->next;
    ASSERT_EQ(fornode->cell.typeofcell, ECT_FOR);
    EXPECT_EQ(fornode->cell.keykey, 0);
    EXPECT_STREQ(fornode->cell.valueptr, "i");
}

// The text of a condition is kept as written, with its quotes and the blanks around '|', because
// the comparison depends on them. The variable of a loop is stored without its surrounding blanks,
// and a loop without one has a null pointer, not an empty string.
TEST_F(InterfilRead, BlockHeadsKeepTheirTexts)
{
    ASSERT_EQ(load_definition("n := <Numeric>\nt := <ASCII>\nif (t = \"a b\"|c | d)\n{\n  x := <ASCII>\n}\n"
                              "for (n)\n{\n  y := <ASCII>\n}\nfor ( n , i )\n{\n  z := <ASCII>\n}\n"),
              0);
    const InterfileElement *ifnode = app.Idef->root->first->next->next;
    ASSERT_EQ(ifnode->cell.typeofcell, ECT_IF);
    EXPECT_EQ(ifnode->cell.keykey, defkey("t"));
    EXPECT_STREQ(ifnode->cell.valueptr, "\"a b\"|c | d");
    const InterfileElement *for1 = ifnode->next, *for2 = for1->next;
    EXPECT_EQ(for1->cell.keykey, defkey("n"));
    EXPECT_EQ(for1->cell.valueptr, nullptr);
    EXPECT_EQ(for2->cell.keykey, defkey("n"));
    EXPECT_STREQ(for2->cell.valueptr, "i");
}

// Calls the parser's actions directly, since the grammar would not let such a sequence through. An
// end matches when both the kind of block and the key agree: "b" is the wrong key for the open
// condition, and FOR the wrong kind. Both log an error and still return 0.
TEST_F(InterfilRead, UnmatchedBlockEndChangesNothing)
{
    ASSERT_EQ(load_definition("a := <ASCII>\n"), 0);
    INTERFILEdefIO io{};
    io.Idef = app.Idef;
    io.IApp = &app;
    ASSERT_EQ(putIFSTARTdef(&io), 0);
    ASSERT_EQ(putIFBODYdef(&io, "a", "x"), 0);
    InterfileElement *block = app.Idef->current;
    EXPECT_EQ(putIFENDdef(&io, "b"), 0);
    EXPECT_EQ(putFORENDdef(&io, "a"), 0);
    EXPECT_TRUE(logged("Error: Unmatched {} in IF"));
    EXPECT_TRUE(logged("Error: Unmatched {} in FOR"));
    // The mismatched ends must leave the position in the tree and the depth alone. The matching
    // end after them then closes the block, going back to the root and to depth 0.
    EXPECT_EQ(app.Idef->current, block);
    EXPECT_EQ(io.blocknumber, 1);
    EXPECT_EQ(putIFENDdef(&io, "a"), 0);
    EXPECT_EQ(app.Idef->current, app.Idef->root);
    EXPECT_EQ(io.blocknumber, 0);
}

struct NormRow {
    const char *key;
    const char *normalized;
};

// Needs no fixture, because normalizing a key works on the text alone, without a definition or a
// log.
class InterfilNormalizationCases : public ::testing::TestWithParam<NormRow> {};

TEST_P(InterfilNormalizationCases, KeepsOnlyTheKeySet)
{
    char out[INTERFILE_KEYSIZE];
    EXPECT_STREQ(normalizeinterkey(GetParam().key, out), GetParam().normalized);
}

// Letters become upper case; blanks, underscores, '!', ':', quotes and bytes outside ASCII fall
// away; brackets, parentheses, slashes, '%' and '-' stay. CENTER is respelled CENTRE in "center of
// rotation" and in "Center_Center", but not in "center-center", where the hyphen stays in the
// text. Such a pair of spellings names two different keys.
INSTANTIATE_TEST_SUITE_P(
    InterfilDef, InterfilNormalizationCases,
    ::testing::Values(NormRow{"matrix size [1]", "MATRIXSIZE[1]"}, NormRow{"MATRIX SIZE[1]", "MATRIXSIZE[1]"},
                      NormRow{"matrix size 1", "MATRIXSIZE1"}, NormRow{"!name of data file", "NAMEOFDATAFILE"},
                      NormRow{"% R-R cycles: \"x\"", "%R-RCYCLESX"}, NormRow{"a\\b/c(d)", "A\\B/C(D)"},
                      NormRow{"caf\xc3\xa9_au_lait", "CAFAULAIT"}, NormRow{"center of rotation", "CENTREOFROTATION"},
                      NormRow{"Center_Center slice separation (pixels)", "CENTRECENTRESLICESEPARATION(PIXELS)"},
                      NormRow{"center-center slice separation (pixels)", "CENTER-CENTERSLICESEPARATION(PIXELS)"},
                      NormRow{"", ""}));

// The result has to fit a buffer of INTERFILE_KEYSIZE with its terminator. A longer key is cut
// without an error, so keys that differ after the 255th kept character would count as the same.
TEST(InterfilNormalization, CutsAt255Characters)
{
    std::string key(300, 'k');
    char out[INTERFILE_KEYSIZE];
    EXPECT_EQ(std::string(normalizeinterkey(key.c_str(), out)), std::string(255, 'K'));
}

// Definitions that the grammar rejects, or that exceed its limits. With a fault handler the parse
// is abandoned, the handler gets the text that would end the process, and nothing is left over.
struct DefFaultRow {
    // The text is a std::string here because some rows build theirs with nested() and many_keys(),
    // whose results would not outlive a plain pointer.
    const char *name;
    std::string text;
    const char *fault;
};

class InterfilDefinitionFaults : public InterfilRead, public ::testing::WithParamInterface<DefFaultRow> {};

// The handler is installed before loading, since without one the process would end at the fault. A
// null Idef afterwards shows that the half-built definition was released, and TearDown then has no
// definition to release.
TEST_P(InterfilDefinitionFaults, AreHandedToTheFaultHandler)
{
    set_interfile_fault_handler(record_fault);
    EXPECT_EQ(load_definition(GetParam().text.c_str()), -1);
    EXPECT_EQ(app.Idef, nullptr);
    EXPECT_EQ(g_faults, std::vector<std::string>{GetParam().fault});
}

std::string nested(int depth)
{
    std::string s = "n := <Numeric>\n";
    for (int i = 0; i < depth; i++)
        s += "for (n)\n{\n";
    s += "x := <ASCII>\n";
    for (int i = 0; i < depth; i++)
        s += "}\n";
    return s;
}

// The names stay different after normalization, KEY1, KEY2 and so on, so each line takes an entry
// of the key table and n is the number of entries asked for.
std::string many_keys(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "key " + std::to_string(i) + " := <ASCII>\n";
    return s;
}

// The faults are of two sorts. Grammar errors, and a tenth nested block with them, arrive as
// "parse error"; a ninth allowed value or a key too many arrives with its own text. The list
// without ';' fails at the next definition, because its ":=" cannot follow a value.
INSTANTIATE_TEST_SUITE_P(
    InterfilDef, InterfilDefinitionFaults,
    ::testing::Values(
        // Without the closing ';' the next definition line is read as further allowed values.
        DefFaultRow{"ListWithoutSemicolon", "t := <ASCIIlist> A\n  A|B\nu := <ASCII>\n", "parse error"},
        DefFaultRow{"AssignWithoutKey", ":= <Numeric>\n", "parse error"},
        DefFaultRow{"BlockWithoutBrace", "n := <Numeric>\nfor (n)\nx := <ASCII>\n}\n", "parse error"},
        DefFaultRow{"BraceNotEndingItsLine", "n := <Numeric>\nfor (n)\n{\nx := <ASCII>\n} y := <ASCII>\n",
                    "parse error"},
        DefFaultRow{"BlockOpenAtTheEnd", "n := <Numeric>\nfor (n)\n{\nx := <ASCII>\n", "parse error"},
        DefFaultRow{"UnknownType", "x := <Integer>\n", "parse error"},
        DefFaultRow{"TenthNestedBlock", nested(10), "parse error"},
        DefFaultRow{"NinthAllowedValue", "t := <ASCIIlist> a\n a|b|c|d|e|f|g|h|i ;\n", "Maximum number of values exceeded."},
        DefFaultRow{"OneHundredFiftiethKey", many_keys(150), "Too many keys in Interfile definition"}),
    [](const ::testing::TestParamInfo<DefFaultRow> &info) { return std::string(info.param.name); });

// The counterparts of the limits among the faults: the largest nesting, list and key count that
// still load. The definition is released between loads, since each load puts a new one into the
// same record.
TEST_F(InterfilRead, NineNestedBlocksAndEightValuesAndKeysUpTo149Load)
{
    ASSERT_EQ(load_definition(nested(9).c_str()), 0);
    DoneINTERFILEdef(&app);
    ASSERT_EQ(load_definition("t := <ASCIIlist> a\n a|b|c|d|e|f|g|h ;\n"), 0);
    // Keys count from 1 and values from 0, so this is the eighth and last value of the sole key.
    EXPECT_STREQ(app.Idef->values[1][7], "h");
    DoneINTERFILEdef(&app);
    ASSERT_EQ(load_definition(many_keys(149).c_str()), 0);
    EXPECT_EQ(app.Idef->usedkey, 149);
}

TEST_F(InterfilRead, TenthNestedBlockIsLogged)
{
    set_interfile_fault_handler(record_fault);
    EXPECT_EQ(load_definition(nested(10).c_str()), -1);
    EXPECT_TRUE(logged("Error: Too many nested blocks in INTERFILE definition at line 19"));
}

// ---------------------------------------------------------------------------------------------
// The test studies

TEST(InterfilStudies, RawDataFilesHoldWhatTheHeadersPromise)
{
    // The size of each pixel file is written as images times pixels times bytes per pixel. For
    // dynamic_2groups that is 3 + 2 images of 16 pixels in 2 bytes after an offset of 256; for the
    // repeated two-head study 4 + 3 projections. The 2048 of static_2win goes with the starting
    // block 1 in its header.
    struct Study {
        const char *name;
        size_t offset, bytes;
    } studies[] = {{"static_1win", 0, 2 * 12}, {"static_2win", 2048, 2 * 16 * 2}, {"dynamic_2groups", 256, 5 * 16 * 2},
                   {"gated", 0, 4 * 16}, {"tomo_acq_1head", 0, 8 * 16 * 2}, {"tomo_acq_2heads", 0, 8 * 16},
                   {"tomo_acq_2heads_repeated", 0, 7 * 16 * 2}, {"medcon_tomo_2heads", 0, 8 * 16 * 2},
                   {"tomo_recon", 0, 4 * 16 * 2}, {"gspect", 0, 8 * 16}, {"other_crlf", 0, 12},
                   {"medcon_static", 0, 12}};
    for (const Study &s : studies)
        EXPECT_EQ(slurp(kStudies + "/" + s.name + ".i33").size(), s.offset + s.bytes) << s.name;
    // This study is there for its CR LF line ends and its closing 0x1A. A tool that converts line
    // ends would leave a file that reads well but no longer tests them.
    std::string crlf = slurp(kStudies + "/other_crlf.h33");
    EXPECT_NE(crlf.find("\r\n"), std::string::npos);
    EXPECT_EQ(crlf.back(), '\x1a');
}

// One query against a study. With found false, the query must return -1 and an empty text. With
// found true and an empty text, the key has a value that is empty, which is what a group copied
// from an unfilled one holds.
struct ValueRow {
    const char *study;
    const char *key;
    int occurrence;
    bool found;
    const char *text;
};

class InterfilStudyValues : public InterfilRead, public ::testing::WithParamInterface<ValueRow> {};

TEST_P(InterfilStudyValues, AnswerTheConvertersQueries)
{
    const ValueRow &r = GetParam();
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(readinterfileheader(&app, &header, (kStudies + "/" + r.study + ".h33").c_str()), 0);
    int16_t rc = 0;
    std::string text = value(r.key, r.occurrence, &rc);
    EXPECT_EQ(rc != -1, r.found);
    // A successful query returns the key's number and not 0, so the number is compared with what
    // the key lookup says for the same name.
    if (r.found) {
        EXPECT_EQ(rc, findinterkey(header, r.key));
    }
    EXPECT_EQ(text, r.text);
}

// Defaults behave differently by group. A key that the header leaves out answers its default in
// the first group, but a copy of that unfilled key holds the empty text: "decay corrected" in
// static_2win is "N" and then "". A copy of a filled key starts without a value, so its default
// applies again: "pause between images (sec)" in dynamic_2groups is 0.5 and then 0.0.
INSTANTIATE_TEST_SUITE_P(
    InterfilStudies, InterfilStudyValues,
    ::testing::Values(
        ValueRow{"static_1win", "type of data", 0, true, "Static"},
        ValueRow{"static_1win", "matrix size [1]", 1, true, "4"},
        ValueRow{"static_1win", "Matrix Size[2]", 0, true, "3"},
        ValueRow{"static_1win", "image number", 2, true, "2"},
        ValueRow{"static_1win", "label", 2, true, "Posterior"},
        ValueRow{"static_1win", "total counts", 2, true, "258"},
        ValueRow{"static_1win", "total counts", 3, false, ""},
        ValueRow{"static_1win", "number of images/energy window", 1, true, "2"},
        ValueRow{"static_1win", "number of frame groups", 1, true, "1"},  // the default
        ValueRow{"static_1win", "data offset in bytes", 0, true, "0"},
        ValueRow{"static_1win", "data starting block", 0, false, ""},
        ValueRow{"static_1win", "energy window upper level", 1, true, "154"},
        ValueRow{"static_2win", "energy window", 2, true, "Tc99m scatter"},
        ValueRow{"static_2win", "energy window lower level", 2, true, "100"},
        ValueRow{"static_2win", "flood corrected", 2, true, "N"},
        ValueRow{"static_2win", "decay corrected", 1, true, "N"},   // not given: the default
        ValueRow{"static_2win", "decay corrected", 2, true, ""},    // the copy of an unfilled key
        ValueRow{"static_2win", "number of images/energy window", 2, true, "1"},
        ValueRow{"static_2win", "number of energy windows", 0, true, "2"},
        ValueRow{"static_2win", "image number", 2, true, "2"},
        ValueRow{"static_2win", "total counts", 2, true, "376"},
        ValueRow{"static_2win", "image start time", 2, true, ""},
        ValueRow{"static_2win", "data starting block", 1, true, "1"},
        ValueRow{"static_2win", "imagedata byte order", 0, true, "BIGENDIAN"},
        ValueRow{"dynamic_2groups", "number of frame groups", 1, true, "2"},
        ValueRow{"dynamic_2groups", "number of images this frame group", 1, true, "3"},
        ValueRow{"dynamic_2groups", "number of images this frame group", 2, true, "2"},
        ValueRow{"dynamic_2groups", "image duration (sec)", 2, true, "30"},
        ValueRow{"dynamic_2groups", "pause between frame groups (sec)", 2, true, "2.5"},
        ValueRow{"dynamic_2groups", "pause between images (sec)", 1, true, "0.5"},
        ValueRow{"dynamic_2groups", "pause between images (sec)", 2, true, "0.0"},  // filled in group 1 only
        ValueRow{"dynamic_2groups", "maximum pixel count in group", 2, false, ""},
        ValueRow{"dynamic_2groups", "data offset in bytes", 0, true, "256"},
        ValueRow{"gated", "framing type", 0, true, "Backward"},
        ValueRow{"gated", "framing method", 0, true, "Forward"},
        ValueRow{"gated", "number of images in time window", 1, true, "4"},
        ValueRow{"gated", "number of time windows", 1, true, "1"},
        ValueRow{"gated", "image duration (sec)", 0, true, "0.2"},
        ValueRow{"gated", "matrix size [2]", 0, true, "4"},
        ValueRow{"tomo_acq_1head", "process status", 0, true, "Acquired"},
        ValueRow{"tomo_acq_1head", "Radius", 1, true, "220"},
        ValueRow{"tomo_acq_1head", "X_offset", 0, true, "1.5"},
        ValueRow{"tomo_acq_1head", "direction of rotation", 1, true, "CCW"},
        ValueRow{"tomo_acq_1head", "imagedata byte order", 0, true, "BIGENDIAN"},
        ValueRow{"tomo_acq_1head", "number of projections", 1, true, "8"},
        ValueRow{"tomo_acq_1head", "extent of rotation", 1, true, "360"},
        ValueRow{"tomo_acq_1head", "number of detector heads", 1, true, "1"},
        // Dual-head SPECT: occurrence n of a per-head key is head n, in both layouts.
        ValueRow{"tomo_acq_2heads", "number of detector heads", 1, true, "2"},
        ValueRow{"tomo_acq_2heads", "process status", 0, true, "Acquired"},
        ValueRow{"tomo_acq_2heads", "matrix size [1]", 0, true, "4"},
        ValueRow{"tomo_acq_2heads", "number of bytes per pixel", 0, true, "1"},
        ValueRow{"tomo_acq_2heads", "study duration (sec)", 0, true, "80"},
        ValueRow{"tomo_acq_2heads", "number of projections", 1, true, "4"},
        ValueRow{"tomo_acq_2heads", "number of projections", 2, true, "4"},
        ValueRow{"tomo_acq_2heads", "number of projections", 3, false, ""},
        ValueRow{"tomo_acq_2heads", "extent of rotation", 2, true, "180"},
        ValueRow{"tomo_acq_2heads", "time per projection (sec)", 2, true, "20"},
        ValueRow{"tomo_acq_2heads", "direction of rotation", 1, true, "CW"},
        ValueRow{"tomo_acq_2heads", "direction of rotation", 2, true, "CCW"},
        ValueRow{"tomo_acq_2heads", "start angle", 1, true, "90"},
        ValueRow{"tomo_acq_2heads", "start angle", 2, true, "270"},
        ValueRow{"tomo_acq_2heads", "Radius", 1, true, "200"},
        ValueRow{"tomo_acq_2heads", "Radius", 2, true, "205"},
        ValueRow{"tomo_acq_2heads", "data starting block", 0, true, "0"},
        ValueRow{"tomo_acq_2heads_repeated", "number of projections", 1, true, "4"},
        ValueRow{"tomo_acq_2heads_repeated", "number of projections", 2, true, "3"},
        ValueRow{"tomo_acq_2heads_repeated", "number of projections", 3, false, ""},
        ValueRow{"tomo_acq_2heads_repeated", "extent of rotation", 2, true, "180"},
        ValueRow{"tomo_acq_2heads_repeated", "time per projection (sec)", 2, true, "25"},
        ValueRow{"tomo_acq_2heads_repeated", "direction of rotation", 1, true, "CW"},
        ValueRow{"tomo_acq_2heads_repeated", "direction of rotation", 2, true, "CCW"},
        ValueRow{"tomo_acq_2heads_repeated", "start angle", 1, true, "0"},
        ValueRow{"tomo_acq_2heads_repeated", "start angle", 2, true, "180"},
        ValueRow{"tomo_acq_2heads_repeated", "Radius", 1, true, "210"},
        ValueRow{"tomo_acq_2heads_repeated", "Radius", 2, true, "215"},
        ValueRow{"tomo_acq_2heads_repeated", "number of bytes per pixel", 0, true, "2"},
        ValueRow{"tomo_acq_2heads_repeated", "study duration (sec)", 0, true, "100"},
        ValueRow{"tomo_acq_2heads_repeated", "number of images/energy window", 1, true, "7"},
        ValueRow{"tomo_acq_2heads_repeated", "energy window", 2, false, ""},  // repeats open no window
        ValueRow{"medcon_tomo_2heads", "number of detector heads", 1, true, "2"},
        ValueRow{"medcon_tomo_2heads", "number of projections", 2, true, "4"},
        ValueRow{"medcon_tomo_2heads", "extent of rotation", 2, true, "180"},
        ValueRow{"medcon_tomo_2heads", "extent of rotation", 3, false, ""},
        ValueRow{"medcon_tomo_2heads", "direction of rotation", 1, true, "CW"},
        ValueRow{"medcon_tomo_2heads", "direction of rotation", 2, true, "CCW"},
        ValueRow{"medcon_tomo_2heads", "start angle", 2, true, "180"},
        ValueRow{"medcon_tomo_2heads", "process status", 0, true, "Acquired"},
        ValueRow{"tomo_recon", "process status", 0, true, "Reconstructed"},
        ValueRow{"tomo_recon", "number of slices", 0, true, "4"},
        ValueRow{"tomo_recon", "slice thickness (pixels)", 0, true, "2"},
        ValueRow{"tomo_recon", "filter parameters", 0, true, "order 5 cutoff 0.4"},
        ValueRow{"tomo_recon", "Radius", 1, false, ""},                   // not given, no default
        ValueRow{"tomo_recon", "direction of rotation", 1, true, "CW"},   // not given: the default
        ValueRow{"gspect", "Gated SPECT nesting outer level", 0, true, "SPECT"},
        ValueRow{"gspect", "number of images in time window", 1, true, "2"},
        ValueRow{"gspect", "number of projections", 1, true, "4"},
        ValueRow{"gspect", "start angle", 1, true, "45"},
        ValueRow{"gspect", "matrix size [1]", 0, true, "4"},
        ValueRow{"gspect", "study duration (sec)", 0, true, "160"},
        ValueRow{"gspect", "process status", 0, true, "Acquired"},
        ValueRow{"gspect", "framing method", 1, true, "Forward"},
        ValueRow{"gspect", "framing type", 1, false, ""},
        ValueRow{"other_crlf", "type of data", 0, true, "Other"},
        ValueRow{"other_crlf", "matrix size [1]", 0, true, "4"},
        ValueRow{"other_crlf", "matrix size [2]", 0, true, "3"},
        ValueRow{"other_crlf", "name of data file", 0, true, "other_crlf.i33"},
        ValueRow{"other_crlf", "number of bytes per pixel", 0, true, "1"},
        ValueRow{"medcon_static", "type of data", 0, true, "Static"},
        ValueRow{"medcon_static", "matrix size [1]", 0, true, "4"},
        ValueRow{"medcon_static", "matrix size [2]", 0, true, "3"},
        ValueRow{"medcon_static", "imagedata byte order", 0, true, "LITTLEENDIAN"},
        ValueRow{"medcon_static", "name of data file", 0, true, "medcon_static.i33"},
        ValueRow{"medcon_static", "energy window", 1, false, ""}),
    [](const ::testing::TestParamInfo<ValueRow> &info) {
        // Study, key, occurrence and row index together make the name. The index is needed because
        // keys that differ in punctuation alone would otherwise give equal names.
        std::string n = std::string(info.param.study) + "_";
        for (const char *p = info.param.key; *p; p++)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n + "_" + std::to_string(info.param.occurrence) + "_" + std::to_string(info.index);
    });

struct StudyLogRow {
    const char *study;
    std::vector<std::string> messages;  // every warning and error that reading and checking log
};

class InterfilStudyLogs : public InterfilRead, public ::testing::WithParamInterface<StudyLogRow> {};

// The warnings about the keys of medcon's own in a header that medcon wrote.
std::vector<std::string> medcon_warnings(const std::string &modality, bool minimum_count)
{
    // Each line with an unknown key gives two warnings in a row, first the key alone and then the
    // line as read. The pairs are built in the order of the lines in the header, because the test
    // compares the sequence and not just the set.
    std::vector<std::string> out;
    const std::vector<std::string> lines = {"organ := Unknown", "isotope := Unknown", "dose := 0",
                                            "NUD/Patient Weight [kg] := 0.00", "NUD/imaging modality := " + modality,
                                            "NUD/activity := 0", "NUD/activity start time := 00:00:00",
                                            "NUD/isotope half life [hours] := 0.000000", "process label := Unknown"};
    for (const std::string &line : lines) {
        // Cuts the line before " :=" to get the key: "organ := Unknown" gives "organ". The prefix
        // "NUD/" and a unit in brackets stay part of it.
        out.push_back("Warning: Unknown key: " + line.substr(0, line.find(" :=")));
        out.push_back("Warning: Unknown key ignored: " + line);
    }
    if (minimum_count) {
        out.push_back("Warning: Unknown key: !minimum pixel count");
        out.push_back("Warning: Unknown key ignored: !minimum pixel count := +0.000000e+00");
    }
    return out;
}

// Reads a study, checks it, and then compares the warnings and errors of both steps with the row.
// An empty list demands silence, so a new message about any of these headers shows up here.
TEST_P(InterfilStudyLogs, LoadAndPassTheCheck)
{
    const StudyLogRow &r = GetParam();
    ASSERT_EQ(load_definition(), 0);
    std::string path = kStudies + "/" + r.study + ".h33";
    ASSERT_EQ(readinterfileheader(&app, &header, path.c_str()), 0);
    EXPECT_STREQ(getInterfileName(header), path.c_str());
    EXPECT_EQ(checkinterfileheader(header), 0);
    std::vector<std::string> messages;
    // Calling rfind with position 0 tests whether the line begins with the prefix. Information
    // lines are left out, since they contain paths and are tested on their own.
    for (const std::string &l : log_lines())
        if (l.rfind("Warning: ", 0) == 0 || l.rfind("Error: ", 0) == 0)
            messages.push_back(l);
    EXPECT_EQ(messages, r.messages);
    EXPECT_TRUE(logged("Info: INTERFILE " + path + " loaded."));
}

INSTANTIATE_TEST_SUITE_P(
    InterfilStudies, InterfilStudyLogs,
    ::testing::Values(
        StudyLogRow{"static_1win", {}}, StudyLogRow{"static_2win", {}}, StudyLogRow{"dynamic_2groups", {}},
        StudyLogRow{"gated", {}}, StudyLogRow{"tomo_acq_1head", {}},
        StudyLogRow{"tomo_acq_2heads", {}}, StudyLogRow{"tomo_acq_2heads_repeated", {}},
        StudyLogRow{"tomo_recon", {}}, StudyLogRow{"gspect", {}}, StudyLogRow{"other_crlf", {}},
        // medcon writes keys of its own besides those of the standard.
        StudyLogRow{"medcon_static", medcon_warnings("NM", true)},
        StudyLogRow{"medcon_tomo_2heads", medcon_warnings("nu", false)}),
    [](const ::testing::TestParamInfo<StudyLogRow> &info) { return std::string(info.param.study); });

// ---------------------------------------------------------------------------------------------
// Header reading against the project's definition

const char *const kHead = "!INTERFILE :=\n!imaging modality := nucmed\n!version of keys := 3.3\n"
                          "!GENERAL DATA :=\n!data offset in bytes := 0\n!name of data file := x.i33\n"
                          "!GENERAL IMAGE DATA :=\n!total number of images := 1\n";

// A header is read from top to bottom, and a key inside a condition is accepted once the condition
// holds. Here "process status" comes before the line that makes the type Tomographic, so it has no
// place yet and is dropped with a warning. "number of projections" comes after and is stored.
TEST_F(InterfilRead, KeysBeforeTheirConditionAreLost)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(std::string(kHead) + "process status := Acquired\n!type of data := Tomographic\n"
                                               "!number of projections := 64\n"),
              0);
    EXPECT_EQ(value("number of projections", 1), "64");
    int16_t rc;
    EXPECT_EQ(value("process status", 1, &rc), "Reconstructed");  // the line was dropped
    EXPECT_EQ(rc, findinterkey(header, "process status"));
    EXPECT_TRUE(logged("Warning: Wrongly placed key: !process status := Acquired"));
}

// Index 3 on "energy window" creates windows 2 and 3, index 0 then writes to the last one, and
// "flood corrected" without index goes there too. Window 2 is a copy of an unfilled window 1, so
// its values are empty but present, while window 1 itself has no window name and returns -1.
TEST_F(InterfilRead, LinesArePlacedByOccurrence)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(std::string(kHead) + "patient name := First\n"
                                               "patient name := Second\n"           // replaces
                                               "!patient ID := 12\n!patient ID :=\n" // clears
                                               "!type of data := Static\n"
                                               "energy window [3] := third\n"       // makes windows 2 and 3
                                               "energy window [0] := last\n"        // 0: the last window
                                               "energy window lower level [1] := 10\n"
                                               "flood corrected := N\n"),           // the last window
              0);
    EXPECT_EQ(value("patient name", 1), "Second");
    EXPECT_EQ(value("patient name", 0), "Second");
    int16_t rc;
    // An empty value takes back the earlier 12. As the key has no default, the query then finds
    // nothing at all.
    EXPECT_EQ(value("patient ID", 1, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value("energy window", 1, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value("energy window", 2, &rc), "");
    EXPECT_EQ(rc, findinterkey(header, "energy window"));
    EXPECT_EQ(value("energy window", 3), "last");
    EXPECT_EQ(value("energy window", 4, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value("energy window lower level", 1), "10");
    EXPECT_EQ(value("flood corrected", 1), "Y");
    EXPECT_EQ(value("flood corrected", 3), "N");
    EXPECT_EQ(value("flood corrected", 2), "");
}

// "patient name" stands outside any loop, so its index cannot create a second occurrence. The
// error is logged, but the value is still stored in the one node; the count of nodes shows that
// the tree did not grow.
TEST_F(InterfilRead, IndexOutsideARepeatedBlockSelectsTheLastOccurrence)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(std::string(kHead) + "patient name [2] := Doe\n"), 0);
    EXPECT_TRUE(logged("Error: Key should not be indexed: patient name"));
    EXPECT_EQ(value("patient name", 1), "Doe");
    int16_t rc;
    value("patient name", 2, &rc);
    EXPECT_EQ(rc, -1);
    int nodes = 0;
    walk(header->root, [&](const InterfileElement *e) {
        if (e->cell.typeofcell == ECT_KVP && e->cell.keykey == findinterkey(header, "patient name"))
            nodes++;
    });
    EXPECT_EQ(nodes, 1);
}

// An indexed key without its index is an error in the log and still takes its value. An unknown
// key gives two warnings and is skipped with its line. The '!' and the case of "!Patient Name"
// make no difference to the lookup.
TEST_F(InterfilRead, KeyChecksAndUnknownKeysAreLogged)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(std::string(kHead) + "!type of data := Static\nenergy window := Tc99m\n"
                                               "no such key [2] := x\nno such key := \n"
                                               "NUD/Patient Weight [kg] := 80\n!Patient Name := Doe\n"),
              0);
    for (const char *line : {"Error: Key should be indexed: energy window", "Warning: Unknown key: no such key",
                             "Warning: Unknown key ignored: no such key [2] := x",
                             "Warning: Unknown key ignored: no such key := ",
                             "Warning: Unknown key: NUD/Patient Weight [kg]",
                             "Warning: Unknown key ignored: NUD/Patient Weight [kg] := 80"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(value("energy window", 1), "Tc99m");
    EXPECT_EQ(value("patient name", 1), "Doe");
}

// The run "patient" ends at the dot without reaching ":=", so its letters are reported one by one
// from position 0 and the dot at 7. In the next line the '|' is character 17 and ends the value,
// which leaves "a"; the text after ';' is a comment.
TEST_F(InterfilRead, BadHeaderCharactersAreReportedAndSkipped)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header("!INTERFILE :=\npatient.name := x\npatient name := a|b ; c\n"), 0);
    EXPECT_TRUE(logged("Error: in INTERFILE p at line 1 pos 0"));
    EXPECT_TRUE(logged("Error: in INTERFILE . at line 1 pos 7"));
    EXPECT_TRUE(logged("Error: in INTERFILE | at line 2 pos 17"));
    EXPECT_EQ(value("patient name", 1), "a");
}

TEST_F(InterfilRead, BadCharacterPastLine32767IsReportedAtItsLine)
{
    // The line count once wrapped at 32768 lines: this character was reported at line -25535.
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header("!INTERFILE :=\n" + std::string(40000, '\n') + "patient.name := x\n"), 0);
    EXPECT_TRUE(logged("Error: in INTERFILE . at line 40001 pos 7"));
}

// What is no Interfile header stops the reading at once with one message: a file that does not
// begin with "!INTERFILE" (after blanks or a UTF-8 byte-order mark), a NUL byte, or a line longer
// than the scanner can hold (a 20 KiB key once ended the process with status 2).
struct NotAHeaderRow {
    // The text is a std::string because several rows contain NUL bytes, at which a plain C string
    // would end.
    const char *name;
    std::string text;
    std::string message;  // after "Error: "; %s stands for the header's path
};

// Used by GoogleTest when it prints a parameter. Without it the row would be shown as the raw
// bytes of the object, which hold addresses and say nothing about the case.
void PrintTo(const NotAHeaderRow &r, std::ostream *os) { *os << r.name; }

class InterfilNotAHeader : public InterfilRead, public ::testing::WithParamInterface<NotAHeaderRow> {};

// The reading has to stop with one error, however much bad text follows, and leave a null header.
// All lines but the information ones are compared, so a stray warning or a flood of character
// errors would fail it.
TEST_P(InterfilNotAHeader, StopsTheReadingWithOneMessage)
{
    const NotAHeaderRow &r = GetParam();
    ASSERT_EQ(load_definition(), 0);
    EXPECT_EQ(read_header(r.text), -1);
    EXPECT_EQ(header, nullptr);
    std::string message = r.message;
    // The directory's name is not known until the test runs, so the rows carry "%s" in its place.
    // Each row needs that mark: without it, find returns npos and replace throws.
    message.replace(message.find("%s"), 2, dir + "/header.h33");
    std::vector<std::string> lines;
    for (const std::string &l : log_lines())
        if (l.rfind("Info: ", 0) != 0)
            lines.push_back(l);
    EXPECT_EQ(lines, std::vector<std::string>{"Error: " + message});
}

const std::string kNotHeader = "%s is not an Interfile header: it does not begin with \"!INTERFILE\"";

INSTANTIATE_TEST_SUITE_P(
    InterfilHeader, InterfilNotAHeader,
    ::testing::Values(
        NotAHeaderRow{"DicomFile", std::string(128, '\0') + std::string("DICM\x02\x00\x00\x00" "UL\x04\x00", 12), kNotHeader},
        NotAHeaderRow{"DicomWithoutPreamble", std::string("\x08\x00\x05\x00" "CS\x0a\x00" "ISO_IR 100", 18), kNotHeader},
        NotAHeaderRow{"Zeros", std::string(100000, '\0'), kNotHeader},
        NotAHeaderRow{"Empty", "", kNotHeader},
        NotAHeaderRow{"OnlyBlanks", " \r\n\t\n", kNotHeader},
        NotAHeaderRow{"AnotherKeyFirst", "imaging modality := nucmed\n!INTERFILE :=\n", kNotHeader},
        NotAHeaderRow{"CommentFirst", "; written by hand\n!INTERFILE :=\n", kNotHeader},
        NotAHeaderRow{"WithoutTheMark", "INTERFILE :=\n", kNotHeader},
        NotAHeaderRow{"SignatureCut", "!INTERF", kNotHeader},
        NotAHeaderRow{"HalfAByteOrderMark", "\xEF\xBB!INTERFILE :=\n", kNotHeader},
        NotAHeaderRow{"NulInAValue", std::string("!INTERFILE :=\npatient name := a\0b\n", 34),
                      "%s is not an Interfile header: line 2 holds a NUL byte"},
        NotAHeaderRow{"NulAfterManyLines", std::string(kHead) + std::string(30000, '\n') + std::string(1, '\0'),
                      "%s is not an Interfile header: line 30009 holds a NUL byte"},
        NotAHeaderRow{"KeyOf20KiB", "!INTERFILE :=\n" + std::string(20480, 'k') + " := 1\n",
                      "INTERFILE %s: line 2 is longer than 16384 bytes"},
        NotAHeaderRow{"ValueOneByteTooLong", "!INTERFILE :=\r\npatient name := " + std::string(16384 - 16 + 1, 'v') + "\r\n",
                      "INTERFILE %s: line 2 is longer than 16384 bytes"},
        NotAHeaderRow{"CommentAtTheEnd", "!INTERFILE :=\n;" + std::string(16384, 'c'),
                      "INTERFILE %s: line 2 is longer than 16384 bytes"}),
    [](const ::testing::TestParamInfo<NotAHeaderRow> &info) { return std::string(info.param.name); });

TEST_F(InterfilRead, HeaderMayStartWithBlanksAndAByteOrderMark)
{
    ASSERT_EQ(load_definition(), 0);
    // A line of 16384 bytes is read whole, whichever token fills it.
    const std::string longest[] = {"patient name := " + std::string(16384 - 16, 'v'), ";" + std::string(16383, 'c'),
                                   std::string(16384 - 5, 'k') + " := 1"};
    for (const std::string &line : longest) {
        // The signature may follow a byte-order mark, blanks and empty lines, and its case does
        // not matter. The long line comes after it, and the key after that line shows that the
        // scanner found the next line start again.
        ASSERT_EQ(read_header("\xEF\xBB\xBF \r\n\t!interfile :=\n" + line + "\npatient ID := 7\n"), 0);
        EXPECT_EQ(value("patient ID", 1), "7");
        doneinterfile(&header);
    }
    for (const std::string &l : log_lines())
        EXPECT_EQ(l.rfind("Error: ", 0), std::string::npos) << l;
}

// Header text in the reader's messages shows every byte outside printable ASCII as \xNN; after
// twenty error lines one says that the others are not logged, and the message that stops the
// reading comes all the same.
TEST_F(InterfilRead, MessagesShowHeaderBytesEscapedAndErrorsAreCapped)
{
    // Besides the escaping, this follows one full list of messages for a header that loads in
    // spite of errors. The value itself is not changed: the query returns the raw byte 0xFC, and
    // just the log shows such bytes as text.
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header("!INTERFILE :=\n\x01\x80\xff\nNUD weight := 80\xb0\npatient name := M\xfcller\n"), 0);
    EXPECT_EQ(value("patient name", 1), "M\xfcller");
    size_t definition = 2;  // the information lines of the definition
    std::vector<std::string> expected = {"Error: in INTERFILE \\x01 at line 1 pos 0",
                                         "Error: in INTERFILE \\x80 at line 1 pos 1",
                                         "Error: in INTERFILE \\xFF at line 1 pos 2",
                                         "Warning: Unknown key: NUD weight",
                                         "Warning: Unknown key ignored: NUD weight := 80\\xB0",
                                         "Info: INTERFILE " + dir + "/header.h33 loaded."};
    std::vector<std::string> all = log_lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(definition), all.end()), expected);
    doneinterfile(&header);

    // The NUL lies beyond the first block that the scanner reads, after the errors.
    size_t before = log_lines().size();
    // Twenty-five bad characters are above the cap of twenty. The three errors of the header read
    // before do not count towards it: position 19, the twentieth character of this line, is still
    // logged.
    EXPECT_EQ(read_header("!INTERFILE :=\n" + std::string(25, '\x7f') + "\n" + std::string(10000, '\n') +
                          std::string(1, '\0')),
              -1);
    all = log_lines();
    std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
    // Twenty character errors, the line about the others and the message that stops the reading.
    // The size is asserted because the lines below are taken by index.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[19], "Error: in INTERFILE \\x7F at line 1 pos 19");
    EXPECT_EQ(lines[20], "Error: Too many errors in INTERFILE " + dir + "/header.h33: the others are not logged");
    EXPECT_EQ(lines[21], "Error: " + dir + "/header.h33 is not an Interfile header: line 10003 holds a NUL byte");
}

// A key of type <NULL> that is named in a header holds the empty text, whatever stood after ":=":
// the text is logged and dropped, and the query succeeds. A 0x1A on a line of its own is passed
// over, so the keys after it are still read.
TEST_F(InterfilRead, NullKeysTakeTheEmptyTextAndEndMarksDoNotStopReading)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(std::string(kHead) + "!GENERAL DATA := something\n\x1a\npatient name := After\n"), 0);
    int16_t rc;
    EXPECT_EQ(value("GENERAL DATA", 1, &rc), "");
    EXPECT_EQ(rc, findinterkey(header, "general data"));
    EXPECT_TRUE(logged("Warning: Value defined for a key of valuetype <NULL>: GENERAL DATA := something"));
    EXPECT_EQ(value("patient name", 1), "After");
}

// Two limits act one after the other. The pool stores up to 1023 characters and refuses more, so
// "exam type" ends up without a value. The copying query then cuts the stored text to the caller's
// buffer, INTERFILE_VALUESIZE less the terminator; getintervaluedeftext hands out the stored text
// without that cut.
TEST_F(InterfilRead, ValuesAreCutToTheCallersBuffer)
{
    ASSERT_EQ(load_definition(), 0);
    std::string v1023(1023, 'v');
    ASSERT_EQ(read_header(std::string(kHead) + "patient name := " + v1023 + "\nexam type := " + v1023 + "w\n"), 0);
    EXPECT_EQ(value("patient name", 1), std::string(INTERFILE_VALUESIZE - 1, 'v'));
    int16_t rc;
    value("exam type", 1, &rc);  // 1024 characters do not fit the pool
    EXPECT_EQ(rc, -1);
    // The value uncut, the default in its place, nothing without either.
    EXPECT_EQ(std::string(getintervaluedeftext(header, findinterkey(header, "patient name"), 0)), v1023);
    EXPECT_STREQ(getintervaluedeftext(header, findinterkey(header, "data compression"), 1), "none");
    EXPECT_EQ(getintervaluedeftext(header, findinterkey(header, "exam type"), 1), nullptr);
    EXPECT_EQ(getintervaluedeftext(header, findinterkey(header, "patient name"), 2), nullptr);
    EXPECT_EQ(getintervaluedeftext(header, 0, 1), nullptr);
}

TEST_F(InterfilRead, LongRunsOfKeyTextAreScannedOnce)
{
    // Key text that reaches no ":=" is reported character by character; rescanning the rest of
    // the run from every character made such lines cost the square of their length. Every
    // character is logged, which dominates the time of the linear scan; the bound only guards
    // against a scan that no longer ends (a loaded machine under sanitizers needs a few seconds).
    ASSERT_EQ(load_definition(), 0);
    // The characters up to the apostrophe are reported and what is left, "e := x", is read as an
    // unknown key. That makes six errors on this line, since the blank is not reported.
    std::string text = "!INTERFILE :=\nab c!d'e := x\n";
    for (int i = 0; i < 3; i++)
        text += std::string(16000, 'k') + "\n";
    std::string brackets;
    // A run of 16000 characters with an opening bracket after each letter, so that an index seems
    // to begin at each step and none is completed. Like the plain runs it stays below the line
    // limit of 16384 bytes.
    for (int i = 0; i < 8000; i++)
        brackets += "a[";
    for (int i = 0; i < 3; i++)
        text += brackets + "\n";
    text += "patient name := After\n";
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(read_header(text), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    EXPECT_EQ(value("patient name", 1), "After");
    // Only the first errors are logged, then one line that says so.
    for (const char *line : {"Error: in INTERFILE a at line 1 pos 0", "Error: in INTERFILE b at line 1 pos 1",
                             "Error: in INTERFILE c at line 1 pos 3", "Error: in INTERFILE ! at line 1 pos 4",
                             "Error: in INTERFILE d at line 1 pos 5", "Error: in INTERFILE ' at line 1 pos 6",
                             "Error: in INTERFILE k at line 2 pos 13"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_FALSE(logged("Error: in INTERFILE k at line 2 pos 14"));
    EXPECT_TRUE(logged("Error: Too many errors in INTERFILE " + dir + "/header.h33: the others are not logged"));
    EXPECT_TRUE(logged("Warning: Unknown key ignored: e := x"));
}

TEST_F(InterfilRead, IndexesDoNotGrowTheTreeWithoutBound)
{
    // Every energy window copies the first one with all its frames: ten thousand frames times a
    // hundred windows would be more than a million nodes, and indexes of 32767 nested alike
    // would exhaust memory. The line that asks for too much stops the reading; smaller ones work.
    ASSERT_EQ(load_definition(), 0);
    // The index 10000 creates that many frames in the first window, so each further window copies
    // them all. The three lines that follow the window count in this text depend on their order:
    // the window, then its frame loop, then the frame index.
    const std::string head = std::string(kHead) + "!type of data := Static\nnumber of energy windows := 1\n"
                                                  "energy window [1] := Tc99m\nStatic Study (each frame) :=\n"
                                                  "image number [10000] := 7\n";
    ASSERT_EQ(read_header(head + "energy window [3] := In111\n"), 0);
    EXPECT_EQ(value("energy window", 3), "In111");
    EXPECT_EQ(value("image number", 10000), "7");
    size_t nodes = 0;
    walk(header->root, [&](const InterfileElement *) { nodes++; });
    // The limit counts the keys in groups. The added 1000 leaves room for the nodes of the tree
    // that do not come from repeated groups.
    EXPECT_LE(nodes, INTERFILE_MAXGROUPNODES + 1000u);
    doneinterfile(&header);

    EXPECT_EQ(read_header(head + "energy window [100] := I123\nenergy window [3] := In111\n"), -1);
    EXPECT_EQ(header, nullptr);
    EXPECT_TRUE(logged("Error: Too many groups for key \"energy window [100]\" on line 14: the groups of a "
                       "header hold at most 1048576 keys"));
}

// A repeated block holds as many groups as an object holds frames: a static study of 65535
// images reads whole (groups beyond 9999 once replaced the 9999th), one image more is refused
// with the limit.
TEST_F(InterfilRead, GroupsUpToTheFramesOfAnObject)
{
    ASSERT_EQ(load_definition(), 0);
    // Builds a static study in which each frame opens its group with its own marking line and has
    // five lines in all. The obligatory keys are repeated in each frame, so the header check
    // passes for all of them.
    auto study = [](int frames) {
        std::string text = std::string(kHead) + "!type of data := Static\nnumber of energy windows := 1\n";
        for (int i = 1; i <= frames; i++)
            text += "!Static Study (each frame) :=\n!image number := " + std::to_string(i) +
                    "\n!matrix size [1] := 4\n!matrix size [2] := 3\n!number of bytes per pixel := 1\n";
        return text + "!END OF INTERFILE :=\n";
    };
    ASSERT_EQ(read_header(study(65535)), 0);
    EXPECT_EQ(checkinterfileheader(header), 0);
    for (int i : {1, 9999, 10000, 16000, 65535})
        EXPECT_EQ(value("image number", i), std::to_string(i)) << i;
    // The count of occurrences must not stop short of the groups in the tree, as a caller uses it
    // to know how far to ask.
    EXPECT_EQ(getinteroccurrences(header, findinterkey(header, "image number")), 65535);
    // The line of each value: the frames start on line 12, five lines each.
    EXPECT_EQ(getintervalueline(header, findinterkey(header, "image number"), 16000), 12u + 5u * 15999u);
    EXPECT_EQ(getintervalueline(header, findinterkey(header, "data compression"), 1), 0u);  // a default
    doneinterfile(&header);

    EXPECT_EQ(read_header(study(65536)), -1);
    EXPECT_TRUE(logged("Error: Too many groups for key \"Static Study (each frame)\" on line 327686: a repeated "
                       "block holds at most 65535 groups, the frames that one object can number"));
}

// Both passes use the same loaded definition. If the reader kept its place among the groups from
// the first header, the second would start a group too late: its first image would be missing or a
// third would appear.
TEST_F(InterfilRead, EveryHeaderStartsItsGroupsAfresh)
{
    ASSERT_EQ(load_definition(), 0);
    std::string path = kStudies + "/static_1win.h33";
    for (int pass = 0; pass < 2; pass++) {
        ASSERT_EQ(readinterfileheader(&app, &header, path.c_str()), 0);
        EXPECT_EQ(value("image number", 1), "1") << pass;
        EXPECT_EQ(value("image number", 2), "2") << pass;
        int16_t rc;
        value("image number", 3, &rc);
        EXPECT_EQ(rc, -1) << pass;
        doneinterfile(&header);
    }
}

TEST_F(InterfilRead, QueriesOutsideTheKeyRange)
{
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(kHead), 0);
    // The buffer starts with other text, so that an unsuccessful query is seen to empty it and not
    // merely to leave it alone.
    char buf[INTERFILE_VALUESIZE] = "junk";
    // The numbers just outside the table on both sides, with 0 for "unknown". All queries have to
    // answer such a number with their "nothing" value and must not index the table with it.
    for (int k : {-1, 0, app.Idef->usedkey + 1}) {
        EXPECT_EQ(getintervaluedef(header, k, 1, buf), -1);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(getinterkey(header, k), nullptr);
        EXPECT_EQ(getinterdefaultvalue(header, k), nullptr);
        EXPECT_EQ(getinterkeytype(header, k), EKT_UNKNOWN);
        EXPECT_EQ(getintervaluetype(header, k), EVT_UNKNOWN);
        EXPECT_EQ(obligatoryinterkey(header, k), 0);
        EXPECT_EQ(putintervalue(header, k, 1, "x", 1), -1);
    }
    EXPECT_EQ(findinterkey(header, "no such key"), 0);
    EXPECT_EQ(findinterkey(nullptr, "patient name"), 0);
    EXPECT_EQ(getInterfileName(nullptr), nullptr);
    EXPECT_EQ(value("imaging modality", 0), value("imaging modality", 1));
}

TEST_F(InterfilRead, MissingHeaderFileReleasesTheRecord)
{
    ASSERT_EQ(load_definition(), 0);
    // A pointer that is not a header record. The reader has to set it to null on failure;
    // otherwise the caller, here TearDown, would hand it to doneinterfile.
    header = reinterpret_cast<INTERFILE *>(&app);  // must be overwritten
    EXPECT_EQ(readinterfileheader(&app, &header, (dir + "/nosuch.h33").c_str()), -1);
    EXPECT_EQ(header, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Conditions and groups, against small definitions

TEST_F(InterfilRead, ConditionAlternativesCompareWithTheirBlanks)
{
    // The first condition shows what the comparison ignores, case and the quotes around an
    // alternative: "TWO" and "one" both match. The second shows what it keeps: the alternatives
    // are "one " and " two" with their blanks, so "two" does not match and the line for b is
    // dropped.
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nt := <ASCII>\nu := <ASCII>\n"
                              "if (t=\"One\"|two)\n{\n  a := <ASCII>\n}\n"
                              "if (u=one | two)\n{\n  b := <ASCII>\n}\n"),
              0);
    ASSERT_EQ(read_header("!INTERFILE :=\nt := TWO\nu := two\na := 1\nb := 2\n"), 0);
    EXPECT_EQ(value("a", 1), "1");
    int16_t rc;
    value("b", 1, &rc);
    EXPECT_EQ(rc, -1);
    doneinterfile(&header);
    ASSERT_EQ(read_header("!INTERFILE :=\nt := one\nu := one \na := 3\n"), 0);
    EXPECT_EQ(value("a", 1), "3");
}

TEST_F(InterfilRead, ConditionThatNeedsItselfDoesNotHold)
{
    // b's only reachable node lies inside the block that b conditions: evaluating the condition
    // reaches the block again. The block with the unknown key never holds either.
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nz := <ASCII>\n"
                              "if (z=never)\n{\n  b := <ASCII>\n}\n"
                              "if (b=x)\n{\n  b := <ASCII>\n  c := <ASCII>\n}\n"
                              "if (nokey=x)\n{\n  d := <ASCII>\n}\n"),
              0);
    // At the line for b, the first block is closed because z has no value, and the second depends
    // on b itself. The evaluation has to end with "does not hold" and not go round in circles. All
    // three lines are dropped with a warning, and the index on d creates no group.
    ASSERT_EQ(read_header("!INTERFILE :=\nb := x\nc := 1\nd [2] := 2\n"), 0);
    EXPECT_TRUE(logged("Warning: Wrongly placed key: b := x"));
    EXPECT_TRUE(logged("Warning: Wrongly placed key: c := 1"));
    EXPECT_TRUE(logged("Warning: Wrongly placed key: d [2] := 2"));
    int16_t rc;
    value("c", 1, &rc);
    EXPECT_EQ(rc, -1);
    value("d", 1, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(checkinterfileheader(header), 0);
}

TEST_F(InterfilRead, GroupOpeningKeysOpenOneGroupPerLineInTheWholeRun)
{
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nn := <Numeric>\n"
                              "for (n)\n{\n  Static Study (each frame) := <NULL>\n  s := <ASCII>\n}\n"
                              "for (n)\n{\n  Dynamic Study (each frame group) := <NULL>\n  d := <ASCII>\n}\n"),
              0);
    // The reader holds one mark for the whole header that says whether a group-opening line has
    // been seen, and not one for each loop. The first such line therefore fills group 1 of its
    // loop, and the next one, although in another loop, already opens group 2 there.
    ASSERT_EQ(read_header("!INTERFILE :=\nStatic Study (each frame) :=\ns := 1\n"
                          "Dynamic Study (each frame group) :=\nd := 2\n"),
              0);
    // The static line set newloop, so the dynamic line opened a second group at once.
    int16_t rc;
    EXPECT_EQ(value("Dynamic Study (each frame group)", 1, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(value("Dynamic Study (each frame group)", 2, &rc), "");
    EXPECT_EQ(rc, findinterkey(header, "Dynamic Study (each frame group)"));
    EXPECT_EQ(value("d", 2), "2");
    EXPECT_EQ(value("s", 1), "1");
}

TEST_F(InterfilRead, IndexBeyondSixteenBitsCountsAsTheLargestIndex)
{
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nn := <Numeric>\nfor (n, i)\n{\n  e [<i>] := <ASCII>\n}\n"), 0);
    // Leading zeros do not change an index. A number too large for 16 bits is taken as 32767 and
    // does not wrap to some other group, so groups up to 32767 come into being and 32768 is not
    // among them.
    ASSERT_EQ(read_header("!INTERFILE :=\ne [0000002] := two\ne [99999999999] := last\n"), 0);
    EXPECT_EQ(value("e", 2), "two");
    EXPECT_EQ(value("e", 32767), "last");
    int16_t rc;
    value("e", 32768, &rc);
    EXPECT_EQ(rc, -1);
}

// The groups of the n-th repeated block (from 0, depth first) of a header tree: "key=value"
// words ("key=-" for no value), a condition's children in brackets, "|" before every group after
// the first.
std::string groups_of(INTERFILE *I, int n)
{
    const InterfileElement *block = nullptr;
    int seen = 0;
    walk(I->root, [&](const InterfileElement *e) {
        // The counter is raised for loops alone, because the right side of && is not evaluated for
        // other nodes. So n counts repeated blocks in the order of the walk, nested ones included.
        if (e->cell.typeofcell == ECT_FOR && seen++ == n)
            block = e;
    });
    if (!block)
        return "no block";
    // A std::function, because the lambda calls itself for the children of a condition and needs a
    // name to do so. It is captured by reference and used just while groups_of runs.
    std::function<std::string(const InterfileElement *)> words = [&](const InterfileElement *first) {
        std::string out;
        for (const InterfileElement *e = first; e; e = e->next) {
            // A group begins at a node of the same kind and key as the block's first child. The
            // kind matters because a condition may carry the same key, and the parent matters
            // because a node inside a condition is no group start.
            if (e != first && e->parent == block && e->cell.typeofcell == first->cell.typeofcell &&
                e->cell.keykey == first->cell.keykey)
                out += "| ";
            // A null value is printed as "-", the empty text as nothing after '='. The two have to
            // stay apart: the first lets a default apply, the second counts as a value.
            if (e->cell.typeofcell == ECT_KVP)
                out += std::string(getinterkey(I, e->cell.keykey)) + "=" +
                       (e->cell.valueptr ? e->cell.valueptr : "-") + " ";
            else
                out += "if[ " + words(e->first) + "] ";
        }
        return out;
    };
    std::string out = words(block->first);
    if (!out.empty())
        out.pop_back();
    return out;
}

TEST_F(InterfilRead, GroupsEndAtTheNodeThatOpenedThem)
{
    // The block's first key is also the key of a condition inside it: a group runs on past that
    // condition to the next key node of the first key, so copies keep the condition and what
    // follows it.
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nn := <Numeric>\nfor (n)\n{\n  s := <ASCIIlist> A\n      A|B ;\n"
                              "  if (s=A)\n  {\n    a := <ASCII>\n  }\n  t := <ASCII>\n}\n"),
              0);
    // The second "s := A" opens group 2, since group 1 already holds a value for s. Index 4 then
    // creates groups 3 and 4 and fills the last. Each copy has the condition and the key t after
    // it, which would be lost if a group ended at the condition on s.
    ASSERT_EQ(read_header("!INTERFILE :=\ns := A\na := 1\nt := x\ns := A\nt := y\ns [4] := A\n"), 0);
    EXPECT_EQ(groups_of(header, 0), "s=A if[ a=1 ] t=x | s=A if[ a=- ] t=y | s=- if[ a=- ] t=- "
                                    "| s=A if[ a=- ] t=-");
    EXPECT_EQ(value("t", 2), "y");
    EXPECT_EQ(value("t", 1), "x");
}

struct GroupRow {
    const char *name;
    const char *header;
    const char *heads;      // groups of the block without a line that opens a group
    const char *windows;    // groups of the block opened by an indexed key
    const char *frames;     // groups of the block opened by "Static Study (each frame)"
    std::vector<std::string> messages;
};

class InterfilRepeatedKeys : public InterfilRead, public ::testing::WithParamInterface<GroupRow> {};

// A repeated block whose first key is a simple key with a value (a detector-head loop) has no
// line that opens its groups: the keys of the next head come with the head's number as index, or
// repeated without index, and a key that the newest group already holds from the header then
// starts the next group. The other blocks keep their rules: a repeated line replaces.
TEST_P(InterfilRepeatedKeys, FillTheirGroups)
{
    const GroupRow &r = GetParam();
    // Three loops that differ in how their groups begin: with a plain key that has a value, with
    // an indexed key, and with a marking line. The key r stands outside them all. Each row fills
    // one of these parts and shows that the loops it does not use keep a single empty group.
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\nn := <Numeric>\nr := <ASCII>\n"
                              "for (n)\n{\n  p := <Numeric>\n  q := <ASCII>\n}\n"
                              "for (n, i)\n{\n  e [<i>] := <ASCII>\n  f := <ASCII>\n}\n"
                              "for (n)\n{\n  Static Study (each frame) := <NULL>\n  s := <ASCII>\n}\n"),
              0);
    ASSERT_EQ(read_header(std::string("!INTERFILE :=\n") + r.header), 0);
    EXPECT_EQ(groups_of(header, 0), r.heads);
    EXPECT_EQ(groups_of(header, 1), r.windows);
    EXPECT_EQ(groups_of(header, 2), r.frames);
    std::vector<std::string> messages;
    for (const std::string &l : log_lines())
        if (l.rfind("Warning: ", 0) == 0 || l.rfind("Error: ", 0) == 0)
            messages.push_back(l);
    EXPECT_EQ(messages, r.messages);
}

// In "p := 1, q := a, q := b" the newest group already holds q, so a second group starts and its p
// stays without a value. In "p := 1, p := 2, q := b" the second group lacks q and is simply
// filled. "p :=" leaves no value, so the next p goes into the same group. After "p [2] := 5", a q
// without index goes to group 2.
INSTANTIATE_TEST_SUITE_P(
    InterfilGroups, InterfilRepeatedKeys,
    ::testing::Values(
        GroupRow{"HeadKeysRepeatedInOrderFillTheNextHead", "p := 1\nq := a\np := 2\nq := b\n",
                 "p=1 q=a | p=2 q=b", "e=- f=-", "Static Study (each frame)=- s=-", {}},
        GroupRow{"AnyRepeatedKeyStartsTheNextHead", "p := 1\nq := a\nq := b\n", "p=1 q=a | p=- q=b", "e=- f=-",
                 "Static Study (each frame)=- s=-", {}},
        GroupRow{"KeyThatTheNewestHeadLacksFillsIt", "p := 1\np := 2\nq := b\n", "p=1 q=- | p=2 q=b", "e=- f=-",
                 "Static Study (each frame)=- s=-", {}},
        GroupRow{"EmptyValueIsNoValueOfTheHeader", "p :=\np := 2\n", "p=2 q=-", "e=- f=-",
                 "Static Study (each frame)=- s=-", {}},
        GroupRow{"IndexesSelectTheHeadWithoutAMessage", "p [2] := 5\np [1] := 4\nq := x\nq [1] := y\n",
                 "p=4 q=y | p=5 q=x", "e=- f=-", "Static Study (each frame)=- s=-", {}},
        GroupRow{"IndexedBlockKeepsReplacing", "e [1] := a\nf := 1\nf := 2\n", "p=- q=-", "e=a f=2",
                 "Static Study (each frame)=- s=-", {}},
        GroupRow{"MarkedBlockKeepsReplacing", "Static Study (each frame) :=\ns := 1\ns := 2\n", "p=- q=-",
                 "e=- f=-", "Static Study (each frame)= s=2", {}},
        GroupRow{"IndexOnAKeyOutsideABlockIsReported", "r [2] := x\nr := y\n", "p=- q=-", "e=- f=-",
                 "Static Study (each frame)=- s=-", {"Error: Key should not be indexed: r"}}),
    [](const ::testing::TestParamInfo<GroupRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Header check

struct CheckRow {
    const char *name;
    std::string header;
    int16_t result;
    std::vector<std::string> messages;  // warnings and errors of the check
};

class InterfilHeaderCheck : public InterfilRead, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(InterfilHeaderCheck, CountsErrorsAndLogsFindings)
{
    const CheckRow &r = GetParam();
    ASSERT_EQ(load_definition(), 0);
    ASSERT_EQ(read_header(r.header), 0);
    // Remembers how long the log is after loading and reading, so that the messages compared below
    // are those of the check alone.
    size_t before = log_lines().size();
    EXPECT_EQ(checkinterfileheader(header), r.result);
    std::vector<std::string> all = log_lines(), messages(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(messages, r.messages);
}

// Complete but for the place of the pixels, so that a row can choose between offset, starting
// block and neither. A row may also append a key that is already here: the later line replaces the
// earlier one.
const std::string kOther = "!INTERFILE :=\n!imaging modality := nucmed\n!version of keys := 3.3\n!GENERAL DATA :=\n"
                           "!name of data file := x.i33\n"
                           "!GENERAL IMAGE DATA :=\n!type of data := Other\n!total number of images := 1\n"
                           "!matrix size [1] := 4\n!matrix size [2] := 4\n!number of bytes per pixel := 1\n";
const std::string kDynamic = "!INTERFILE :=\n!imaging modality := nucmed\n!version of keys := 3.3\n!name of data file := x\n"
                             "!data offset in bytes := 0\n!type of data := Dynamic\n!total number of images := 2\n";
// One frame group without its bytes per pixel, an obligatory key. The rows add that line after the
// first group, after both or not at all.
const std::string kGroup = "!Dynamic Study (each frame group) :=\n!matrix size [1] := 4\n!matrix size [2] := 4\n";

// The result is -1 as soon as there is an error, however many there are; warnings leave it at 0. A
// version passes when the expected 3.3 is followed by more characters, as in 3.3.1, but not when
// something stands before it, as in V3.3. The value given to the key INTERFILE does not show up
// here, since such a text is reported while reading.
INSTANTIATE_TEST_SUITE_P(
    InterfilCheck, InterfilHeaderCheck,
    ::testing::Values(
        CheckRow{"Complete", kOther + "!data offset in bytes := 0\n", 0, {}},
        CheckRow{"VersionWithMoreCharacters", kOther + "!data offset in bytes := 0\n!version of keys := 3.3.1\n", 0, {}},
        CheckRow{"OtherVersion",
                 kOther + "!data offset in bytes := 0\n!version of keys := 3.2\n",
                 -1,
                 {"Error: Wrong INTERFILE version. File version: 3.2 Expected version: 3.3"}},
        CheckRow{"LetterBeforeVersion",
                 kOther + "!data offset in bytes := 0\n!version of keys := V3.3\n",
                 -1,
                 {"Error: Wrong INTERFILE version. File version: V3.3 Expected version: 3.3",
                  "Warning: Wrong value for <Numeric> type key: !version of keys := V3.3"}},
        CheckRow{"StartingBlockInsteadOfOffset", kOther + "!data starting block := 2\n", 0, {}},
        CheckRow{"NeitherOffset",
                 kOther,
                 -1,
                 {"Error: Missing obligatory key: !data starting block", "Error: Missing obligatory key: !data offset in bytes"}},
        CheckRow{"EmptyObligatoryValue",
                 kOther + "!data offset in bytes := 0\n!name of data file :=\n",
                 -1,
                 {"Error: Missing obligatory key: !name of data file"}},
        CheckRow{"MissingModality",
                 "!INTERFILE :=\n!version of keys := 3.3\n!name of data file := x\n!data offset in bytes := 0\n"
                 "!type of data := Other\n"
                 "!total number of images := 1\n!matrix size [1] := 4\n!matrix size [2] := 4\n"
                 "!number of bytes per pixel := 1\n",
                 -1,
                 {"Error: Missing obligatory key: !imaging modality"}},
        // Value findings are warnings and leave the result alone.
        CheckRow{"ValueFindings",
                 kOther + "!data offset in bytes := 0\npatient sex := X\nstudy ID := 1\n"
                          "!total number of images := many\n!INTERFILE := yes\n",
                 0,
                 {"Warning: Not defined value for <ASCIIlist> type key: patient sex := X",
                  "Warning: Wrong value for <Numeric> type key: !total number of images := many"}},
        // An obligatory key given in the first group only is missing in the second; one given in
        // neither is missing in the first only, because the copied second group holds the empty text.
        CheckRow{"SecondGroupLacksAKey",
                 kDynamic + kGroup + "!number of bytes per pixel := 2\n" + kGroup, -1,
                 {"Error: Missing obligatory key: !number of bytes per pixel"}},
        CheckRow{"NeitherGroupHasAKey", kDynamic + kGroup + kGroup, -1,
                 {"Error: Missing obligatory key: !number of bytes per pixel"}},
        CheckRow{"BothGroupsComplete",
                 kDynamic + kGroup + "!number of bytes per pixel := 2\n" + kGroup + "!number of bytes per pixel := 2\n",
                 0, {}}),
    [](const ::testing::TestParamInfo<CheckRow> &info) { return std::string(info.param.name); });

// A marking key has no text that could be missing, so what counts is whether the header names it.
// Named, it holds the empty text and passes; left out, it has no value and is reported like any
// other obligatory key.
TEST_F(InterfilRead, ObligatoryNullKeyIsPresentWhenNamed)
{
    ASSERT_EQ(load_definition("INTERFILE := <NULL>\n!marker := <NULL>\nx := <ASCII>\n"), 0);
    ASSERT_EQ(read_header("!INTERFILE :=\nmarker :=\n"), 0);
    EXPECT_EQ(checkinterfileheader(header), 0);
    doneinterfile(&header);
    ASSERT_EQ(read_header("!INTERFILE :=\nx := 1\n"), 0);
    EXPECT_EQ(checkinterfileheader(header), -1);
    EXPECT_TRUE(logged("Error: Missing obligatory key: !marker"));
}

// ---------------------------------------------------------------------------------------------
// Syntax errors in headers, with a fault handler installed

struct HeaderFaultRow {
    const char *name;
    const char *text;
};

class InterfilHeaderFaults : public InterfilRead, public ::testing::WithParamInterface<HeaderFaultRow> {};

// The definition is loaded before the handler is installed, so a fault recorded here comes from
// the header. Each text follows a correct first line; otherwise the reader would refuse the file
// as no Interfile header before it came to the grammar.
TEST_P(InterfilHeaderFaults, AbandonTheReadAndReleaseTheRecord)
{
    ASSERT_EQ(load_definition(), 0);
    set_interfile_fault_handler(record_fault);
    EXPECT_EQ(read_header(std::string("!INTERFILE :=\n") + GetParam().text), -1);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(g_faults, std::vector<std::string>{"parse error"});
}

// In "patient name. := 5" the characters up to the dot are skipped as bad ones, which leaves a
// ":=" without a key. An indexed key has to be followed by ":=", so a line end or a second key
// after it is an error as well.
INSTANTIATE_TEST_SUITE_P(
    InterfilHeader, InterfilHeaderFaults,
    ::testing::Values(HeaderFaultRow{"AssignAtLineStart", "patient name := a\n:= 5\n"},
                      HeaderFaultRow{"BadCharacterBeforeAssign", "patient name. := 5\n"},
                      HeaderFaultRow{"IndexedKeyWithoutAssign", "energy window [1]\n"},
                      HeaderFaultRow{"TwoKeysOnALine", "energy window [1] patient name := 5\n"}),
    [](const ::testing::TestParamInfo<HeaderFaultRow> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Syntax errors without a fault handler: the process ends with status 1 and one message that names
// the file and the line (from 1), through the record's log when it has one (the error, then the
// end stamp), else on standard error as a line of its own.

struct SyntaxEndRow {
    const char *name;
    const char *definition;  // null: the project's, and the header is read
    std::string header;
    const char *what;        // the file's kind in the message
    int line;
    // A friend defined in the struct, so that GoogleTest finds it through the type of its argument
    // and prints the row's name instead of the object's bytes.
    friend void PrintTo(const SyntaxEndRow &r, std::ostream *os) { *os << r.name; }
};

class InterfilSyntaxErrorEnds : public InterfilRead, public ::testing::WithParamInterface<SyntaxEndRow> {};

// text with the characters that an extended regular expression gives a meaning escaped.
std::string literal(const std::string &text)
{
    std::string r;
    for (char c : text) {
        // strchr also finds the terminator of the list, so a NUL in text would get a backslash;
        // the messages passed here contain none.
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr)
            r += '\\';
        r += c;
    }
    return r;
}

TEST_P(InterfilSyntaxErrorEnds, WithTheFileAndLineThroughTheLogOrOnStandardError)
{
    const SyntaxEndRow &r = GetParam();
    const bool header_read = r.definition == nullptr;
    const std::string file = dir + (header_read ? "/header.h33" : "/interfil.def");
    const std::string message =
        std::string("parse error in ") + r.what + " " + file + " at line " + std::to_string(r.line);
    // Runs in the child process of a death test. If the parser returns instead of ending the
    // process, the child leaves with 0, and with 3 when the definition did not load; neither is
    // the expected 1, so the test fails. _exit leaves without running destructors or exit
    // handlers.
    auto parse = [&] {
        if (header_read) {
            if (load_definition() != 0)
                _exit(3);
            read_header(r.header);
        } else {
            load_definition(r.definition);
        }
        _exit(0);
    };

    // The fixture's log shows nothing on standard error and everything in its file.
    EXPECT_EXIT(parse(), ::testing::ExitedWithCode(1), "^$");
    // The child wrote to the same log file, so its last lines can be read here. From the end they
    // are an empty line, the end stamp and the error, which shows that the log was closed properly
    // after the message.
    std::vector<std::string> lines = lines_of(slurp(logpath));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Error: " + message);
    EXPECT_EQ(lines[lines.size() - 2].rfind("*** Log end  : ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "");

    // The record of this process still has its log, as the child's end did not touch it. Ending it
    // here sets app.log to null, so that the second run has no log and has to use standard error.
    log_end(&app.log, &app);
    ASSERT_EQ(app.log, nullptr);
    // The pattern is anchored at both ends: the message must be all that standard error receives,
    // closed by a line end. Dots and other signs in the path and message are escaped, so they
    // match just themselves.
    EXPECT_EXIT(parse(), ::testing::ExitedWithCode(1), "^" + literal(message) + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    InterfilSyntax, InterfilSyntaxErrorEnds,
    ::testing::Values(SyntaxEndRow{"HeaderAssignAtLineStart", nullptr, "!INTERFILE :=\npatient name := a\n:= 5\n",
                                   "INTERFILE", 3},
                      // The error is found at the line end that follows the key: still its line.
                      SyntaxEndRow{"HeaderIndexedKeyWithoutAssign", nullptr, "!INTERFILE :=\nenergy window [1]\n",
                                   "INTERFILE", 2},
                      SyntaxEndRow{"DefinitionListWithoutSemicolon", "t := <ASCIIlist> A\n  A|B\nu := <ASCII>\n", "",
                                   "INTERFILE definition", 3},
                      SyntaxEndRow{"DefinitionAssignWithoutKey", "n := <Numeric>\n:= <ASCII>\n", "",
                                   "INTERFILE definition", 2}),
    [](const ::testing::TestParamInfo<SyntaxEndRow> &info) { return std::string(info.param.name); });

} // namespace
