// Codec registries: in-place library replacement, slot reuse, lookup order, case rules, unregistering.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "appdata.h"
#include "codec.h"

namespace {

// Codec libraries built apart from the library rely on this layout.
static_assert(std::is_standard_layout_v<S_Codec> && std::is_standard_layout_v<S_CodecLibrary>);
// 64 characters plus the terminator, the limit that the truncation tests rely on.
static_assert(sizeof(CodecID) == 65);
static_assert(offsetof(S_CodecLibrary, name) == 0);
// From here on, members that follow pointers or padding are checked by order and not by exact
// offset, since pointer size and alignment differ between platforms.
static_assert(offsetof(S_CodecLibrary, priv) > offsetof(S_CodecLibrary, name));
static_assert(offsetof(S_CodecLibrary, done) > offsetof(S_CodecLibrary, priv));
// Three CodecID fields lie back to back without padding: 0, 65 and 130, ending at 195.
static_assert(offsetof(S_Codec, libraryname) == 0 && offsetof(S_Codec, name) == 65 && offsetof(S_Codec, ID) == 130);
// The text fields end at the odd offset 195, so one padding byte puts the 16-bit isCoder at 196.
static_assert(offsetof(S_Codec, isCoder) == 196 && sizeof(S_Codec::isCoder) == 2);
static_assert(offsetof(S_Codec, init) > offsetof(S_Codec, isCoder));
static_assert(offsetof(S_Codec, done) > offsetof(S_Codec, init));
static_assert(offsetof(S_Codec, codec) > offsetof(S_Codec, done));
static_assert(sizeof(S_CodecRegistry::NumberOfEntries) == 2 && sizeof(S_CodecLibRegistry::NumberOfEntries) == 2);

// Records the done calls of the libraries, by priv.
std::vector<std::string> g_done;

// Each call appends its library's tag, so g_done shows both how often and in what order the
// libraries were closed.
int16_t record_done(void *priv)
{
    g_done.push_back(static_cast<const char *>(priv));
    return 0;
}

// The name identifies the library to the registry while the tag identifies this one registration,
// so two libraries named "png" can be told apart in g_done. The tag is stored as a pointer, not
// copied, and must outlive the registry; the tests pass string literals.
S_CodecLibrary library(const char *name, const char *tag)
{
    S_CodecLibrary l{};
    std::strcpy(l.name, name);
    l.priv = const_cast<char *>(tag);
    l.done = record_done;
    return l;
}

// The two coders are told apart by address only; no test here calls them.
int16_t coder_a(void *) { return 0; }
int16_t coder_b(void *) { return 0; }

// Members not set here start as zero, so the function pointers are null. The name plays no part in
// lookup and serves to show which registration answered.
S_Codec codec(const char *lib, const char *id, int16_t isCoder, const char *name = "coder")
{
    S_Codec c{};
    std::strcpy(c.libraryname, lib);
    std::strcpy(c.name, name);
    std::strcpy(c.ID, id);
    c.isCoder = isCoder;
    return c;
}

class CodecRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_done is global, and the TearDown of an earlier test closes its remaining libraries and
        // adds their tags, so it must be emptied before each test.
        g_done.clear();
        ASSERT_EQ(init_AppData(&app, "t", "1", nullptr), 0);
    }
    void TearDown() override { done_AppData(&app); }
    int16_t add(const S_Codec &c) { return RegisterCodec(&app, &c); }
    int16_t add(const S_CodecLibrary &l) { return RegisterCodecLibrary(&app, &l); }
    S_AppData app{};
};

TEST_F(CodecRegistry, SameLibraryNameReplacesInPlaceWithOneDone)
{
    S_Codec first = codec("png", "4.4.4.4.4.4.4.4.4.1", 1, "first");
    first.codec.coder = coder_a;
    S_Codec second = codec("png", "4.4.4.4.4.4.4.4.4.1", 1, "second");
    second.codec.coder = coder_b;
    // The codec is registered before its library exists, which is allowed because the two
    // registries are filled independently.
    ASSERT_EQ(add(first), 0);
    ASSERT_EQ(add(library("png", "png-1")), 0);
    ASSERT_EQ(add(library("native", "native-1")), 0);
    // Library, ID and role all equal those of the first codec, yet the entry is added in slot 1
    // and does not replace slot 0.
    ASSERT_EQ(add(second), 0);
    // Unlike codecs, libraries are unique by name: the old record's done runs once and the new
    // record takes over its slot.
    ASSERT_EQ(add(library("png", "png-2")), 0);

    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 2);
    EXPECT_EQ(g_done, std::vector<std::string>{"png-1"});
    ASSERT_NE(app.codeclibreg.entries[0], nullptr);
    EXPECT_STREQ(static_cast<const char *>(app.codeclibreg.entries[0]->priv), "png-2") << "same slot";
    EXPECT_EQ(app.codecreg.NumberOfEntries, 2) << "both sets of codecs stay";
    // The search runs downwards from slot 1, so the later registration hides the earlier one.
    S_Codec *found = get_codec(&app.codecreg, "4.4.4.4.4.4.4.4.4.1", 1);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "second");
    EXPECT_EQ(found->codec.coder, &coder_b);
    EXPECT_NE(found, &second) << "the registry holds a copy";
}

TEST_F(CodecRegistry, NewCodecTakesLowestFreeSlotAndLookupsStartAtTheHighest)
{
    add(codec("x", "1.2.3", 0, "x-decoder"));   // slot 0
    add(codec("y", "1.2.3", 0, "y-decoder"));   // slot 1
    add(codec("x", "9.9", 1));                  // slot 2
    add(library("x", "x"));
    add(library("y", "y"));
    // Only the name is set, which is enough to find the registered library.
    S_CodecLibrary byname{};
    std::strcpy(byname.name, "x");
    ASSERT_EQ(UnregisterCodecLibrary(&app, &byname), 0);
    ASSERT_EQ(app.codecreg.NumberOfEntries, 3) << "counts do not change";
    // Unregistering leaves null holes at 0 and 2 and does not close up the array, so y's codec
    // keeps slot 1. Code that walks the entries has to skip nulls.
    EXPECT_EQ(app.codecreg.entries[0], nullptr);
    EXPECT_EQ(app.codecreg.entries[2], nullptr);

    add(codec("z", "1.2.3", 0, "z-decoder"));
    ASSERT_NE(app.codecreg.entries[0], nullptr);
    EXPECT_STREQ(app.codecreg.entries[0]->libraryname, "z");
    EXPECT_EQ(app.codecreg.NumberOfEntries, 3);
    // The newest registration sits lower than y's, so y's decoder still answers.
    S_Codec *found = get_codec(&app.codecreg, "1.2.3", 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "y-decoder");
    // Slot 0 was refilled by z, so the lowest hole is now slot 2, above y's slot 1, and the
    // downward search meets w first.
    add(codec("w", "1.2.3", 0, "w-decoder"));
    found = get_codec(&app.codecreg, "1.2.3", 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "w-decoder") << "slot 2 is the highest now";
}

TEST_F(CodecRegistry, RoleMustMatch)
{
    add(codec("native", "1.2.840.10008.1.2", 0, "decoder"));
    EXPECT_EQ(get_codec(&app.codecreg, "1.2.840.10008.1.2", 1), nullptr);
    ASSERT_NE(get_codec(&app.codecreg, "1.2.840.10008.1.2", 0), nullptr);
    // An ID that merely begins with the registered one does not match; the whole string is
    // compared.
    EXPECT_EQ(get_codec(&app.codecreg, "1.2.840.10008.1.2.1", 0), nullptr);
}

struct CaseRow {
    const char *registered;
    const char *asked;
    bool exact_finds;
    bool any_case_finds;
};

TEST_F(CodecRegistry, ExportedLookupsIgnoreCaseKernelLookupsDoNot)
{
    add(codec("png", "Interfile.Little.Endian", 0));
    add(library("png", "png"));
    // The first two rows separate the exact lookup from the one that ignores case. The last two, a
    // prefix and a trailing space, must fail in both, so neither trims nor matches part of a name.
    for (const CaseRow &r : {CaseRow{"png", "png", true, true}, CaseRow{"png", "PNG", false, true},
                             CaseRow{"png", "pn", false, false}, CaseRow{"png", "png ", false, false}}) {
        SCOPED_TRACE(r.asked);
        EXPECT_EQ(get_codeclib_exact(&app.codeclibreg, r.asked) != nullptr, r.exact_finds);
        EXPECT_EQ(get_codeclib(&app.codeclibreg, r.asked) != nullptr, r.any_case_finds);
    }
    EXPECT_NE(get_codec(&app.codecreg, "interfile.LITTLE.endian", 0), nullptr);
    EXPECT_EQ(get_codec_exact(&app.codecreg, "interfile.LITTLE.endian", 0), nullptr);
    EXPECT_NE(get_codec_exact(&app.codecreg, "Interfile.Little.Endian", 0), nullptr);
    // A null registry or a null name counts as not found.
    EXPECT_EQ(get_codec(nullptr, "x", 0), nullptr);
    EXPECT_EQ(get_codeclib(&app.codeclibreg, nullptr), nullptr);
}

TEST_F(CodecRegistry, UnregisteringRemovesOnlyThatLibrarysCodecs)
{
    add(codec("png", "4.4.4.4.4.4.4.4.4.1", 1));
    add(codec("native", "1.2.840.10008.1.2", 1));
    add(codec("png", "4.4.4.4.4.4.4.4.4.1", 0));
    add(library("native", "native"));
    add(library("png", "png"));
    // The entry given may be the registered record itself, which is freed on the way.
    S_CodecLibrary *png = get_codeclib_exact(&app.codeclibreg, "png");
    ASSERT_NE(png, nullptr);
    // The png pointer is dangling after this call, so the later checks look the library up again
    // by name.
    ASSERT_EQ(UnregisterCodecLibrary(&app, png), 0);
    EXPECT_EQ(g_done, std::vector<std::string>{"png"});
    EXPECT_EQ(get_codeclib(&app.codeclibreg, "png"), nullptr);
    EXPECT_EQ(get_codec(&app.codecreg, "4.4.4.4.4.4.4.4.4.1", 1), nullptr);
    EXPECT_EQ(get_codec(&app.codecreg, "4.4.4.4.4.4.4.4.4.1", 0), nullptr);
    EXPECT_NE(get_codec(&app.codecreg, "1.2.840.10008.1.2", 1), nullptr);
    EXPECT_NE(get_codeclib(&app.codeclibreg, "native"), nullptr);
    // Both counts still include the emptied slots: library slot 1 and codec slots 0 and 2.
    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 2);
    EXPECT_EQ(app.codecreg.NumberOfEntries, 3);
    EXPECT_EQ(UnregisterCodecLibrary(&app, nullptr), 0);
}

TEST_F(CodecRegistry, UnregisterCodecMatchesLibraryIdAndRole)
{
    add(codec("png", "4.4.4.4.4.4.4.4.4.1", 1));
    add(codec("png", "4.4.4.4.4.4.4.4.4.1", 0));
    add(codec("other", "4.4.4.4.4.4.4.4.4.1", 1));
    // A separately built key works because matching goes by content, not by address. Slot 1
    // differs from it only in role and slot 2 only in library, so each shows that one field is
    // really compared.
    S_Codec key = codec("png", "4.4.4.4.4.4.4.4.4.1", 1);
    ASSERT_EQ(UnregisterCodec(&app, &key), 0);
    EXPECT_EQ(app.codecreg.entries[0], nullptr);
    EXPECT_NE(app.codecreg.entries[1], nullptr);
    EXPECT_NE(app.codecreg.entries[2], nullptr);
}

TEST_F(CodecRegistry, DoneRunsEveryLibraryDoneOnceAndEmptiesBoth)
{
    add(library("a", "a"));
    add(library("b", "b"));
    add(library("c", "c"));
    add(codec("b", "1", 1));
    // No library of this name is registered, so its codec would be missed if codecs were released
    // only through their libraries.
    add(codec("nolibrary", "2", 0));
    // The done pointer stays null here, and closing the registry must skip it instead of calling
    // it.
    S_CodecLibrary nodone{};
    std::strcpy(nodone.name, "quiet");
    add(nodone);
    done_CodecLibraryRegistry(&app);
    // Libraries are closed in slot order, which here is the order of registration.
    EXPECT_EQ(g_done, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(app.codeclibreg.entries, nullptr);
    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 0);
    EXPECT_EQ(app.codecreg.entries, nullptr);
    EXPECT_EQ(app.codecreg.NumberOfEntries, 0);
    done_CodecLibraryRegistry(&app);
    EXPECT_EQ(g_done.size(), 3u);
}

TEST_F(CodecRegistry, NullEntriesStoreNothingAndCopiesAreTerminated)
{
    EXPECT_EQ(RegisterCodec(&app, nullptr), 0);
    EXPECT_EQ(RegisterCodecLibrary(&app, nullptr), 0);
    EXPECT_EQ(app.codecreg.NumberOfEntries, 0);
    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 0);
    // A null record is an error, whereas a null entry with a valid record is accepted and returns
    // 0.
    EXPECT_EQ(RegisterCodec(nullptr, nullptr), -1);

    // The fill also turns the function pointers into meaningless addresses, so neither
    // registration nor the release in TearDown may call through them.
    S_Codec full;
    std::memset(&full, 'u', sizeof full);  // no terminator in any CodecID field
    // Set again after the fill, because the lookup below asks for role 1.
    full.isCoder = 1;
    ASSERT_EQ(RegisterCodec(&app, &full), 0);
    S_Codec *stored = app.codecreg.entries[0];
    // The copy gives up the last of the 65 bytes for a terminator, which leaves 64 characters.
    EXPECT_EQ(std::strlen(stored->libraryname), 64u);
    EXPECT_EQ(std::strlen(stored->name), 64u);
    EXPECT_EQ(std::strlen(stored->ID), 64u);
    // Asking with 64 capitals finds the stored lowercase ID, so the lookup that ignores case also
    // works at full length.
    EXPECT_NE(get_codec(&app.codecreg, std::string(64, 'U').c_str(), 1), nullptr);
}

}  // namespace
