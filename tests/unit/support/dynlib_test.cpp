// Loading a shared object and looking up a function, with and without the symbol.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ostream>
#include <string>

#include "dynlib.h"

namespace {

// The directory macro must expand to a string literal, as it is joined with the file name at
// compile time.
const std::string kLib = ZARNEL_TEST_LIB_DIR "/dyntest.so";

// Whether the library is loaded in the process right now.
bool loaded(const std::string &lib)
{
    // RTLD_NOLOAD never loads the library; it returns a handle only if it is already there. That
    // handle counts as one more reference, so without the dlclose below the probe itself would
    // keep the library loaded.
    void *h = dlopen(lib.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    dlclose(h);
    return true;
}

} // namespace

TEST(DynLib, FindsTheFunctionAndKeepsTheLibrary)
{
    // The library must be absent at the start, otherwise finding it loaded later would not show
    // that the lookup did it.
    ASSERT_FALSE(loaded(kLib));
    DLLHANDLE h = reinterpret_cast<DLLHANDLE>(0x1);
    void *f = getDynLibFunc(kLib.c_str(), "dyntest_answer", &h);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(h, nullptr);
    // The function is called before freeDynLib, since its address is no longer valid once the
    // library is unloaded.
    EXPECT_EQ(reinterpret_cast<int (*)(void)>(f)(), 42);
    EXPECT_TRUE(loaded(kLib));
    // Freeing sets the handle to null, so the repeated call below has nothing to close; a null
    // pointer to a handle is accepted as well.
    freeDynLib(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(loaded(kLib));
    freeDynLib(&h);
    freeDynLib(nullptr);
}

// Here the library opens and only the symbol lookup fails. The caller gets a null handle and could
// not close it, so the lookup has to do so itself.
TEST(DynLib, MissingSymbolLeavesNoLibraryLoaded)
{
    // The handle starts as a non-null dummy, so a null afterwards must have been written by the
    // call.
    DLLHANDLE h = reinterpret_cast<DLLHANDLE>(0x1);
    EXPECT_EQ(getDynLibFunc(kLib.c_str(), "no_such_function", &h), nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(loaded(kLib));
}

// One lookup and its return code: 0 when the function is found, 1 when the library cannot be
// loaded, 2 when it loads but the symbol is not found.
struct LoadCase {
    const char *name;
    const char *lib;   // "LIB": the test library
    const char *func;
    int code;
    friend std::ostream &operator<<(std::ostream &os, const LoadCase &c) { return os << c.name; }
};

class DynLibCodes : public ::testing::TestWithParam<LoadCase> {};

TEST_P(DynLibCodes, ReportsWhatFailed)
{
    const LoadCase &c = GetParam();
    // A std::string must not be built from a null pointer, so that case gets an empty text here
    // and the call below passes the null itself.
    std::string lib = c.lib == nullptr ? "" : std::string(c.lib) == "LIB" ? kLib : c.lib;
    DLLHANDLE h = reinterpret_cast<DLLHANDLE>(0x1);
    void *f = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(getDynLibFunc1(c.lib == nullptr ? nullptr : lib.c_str(), c.func, &h, &f), c.code);
    if (c.code == 0) {
        ASSERT_NE(f, nullptr);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(reinterpret_cast<int (*)(void)>(f)(), 42);
        freeDynLib(&h);
    } else {
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(h, nullptr);
    }
    // This holds for every case: a success has been freed above, and a failure must leave nothing
    // loaded.
    EXPECT_FALSE(loaded(kLib));
}

// CMakeLists.txt exists but is no shared object, so it gives the same code as a file that is
// absent.
INSTANTIATE_TEST_SUITE_P(Codes, DynLibCodes,
    ::testing::Values(LoadCase{"found", "LIB", "dyntest_answer", 0},
                      LoadCase{"missing_symbol", "LIB", "nothing_here", 2},
                      LoadCase{"null_symbol", "LIB", nullptr, 2},
                      LoadCase{"missing_library", "/nonexistent-dir/none.so", "dyntest_answer", 1},
                      LoadCase{"not_a_library", ZARNEL_SOURCE_DIR "/CMakeLists.txt", "x", 1},
                      LoadCase{"null_library", nullptr, "dyntest_answer", 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Both output pointers are optional; without them the return value alone tells the outcome.
TEST(DynLib, ResultsWithoutHandlePointer)
{
    void *f = getDynLibFunc(kLib.c_str(), "no_such_function", nullptr);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(getDynLibFunc1("/nonexistent-dir/none.so", "x", nullptr, nullptr), 1);
}
