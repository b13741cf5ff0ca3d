// Application record: version text, temporary names, release order; I/O object defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "appdata.h"
#include "codec.h"
#include "log.h"
#include "common/files.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of its statement, so the file is on disk before the
// path is returned.
std::string touch(const fs::path &p)
{
    std::ofstream(p) << "x";
    return p.string();
}

struct VersionCase {
    const char *name;
    const char *title;
    const char *version;
    std::string expected;
    // GoogleTest finds this operator when it prints a parameter, so a failing case shows its short
    // name instead of a dump of the struct's bytes.
    friend std::ostream &operator<<(std::ostream &os, const VersionCase &c) { return os << c.name; }
};

class AppDataVersionText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppDataVersionText, JoinsTitleAndVersionWithinSixtyFourCharacters)
{
    const VersionCase &c = GetParam();
    S_AppData app;
    // Filling the record with nonzero bytes means a null title or version seen later must have
    // been written by init_AppData and cannot be left over from clean memory.
    std::memset(&app, 0x5A, sizeof app);
    // The buffer is 15 bytes longer than a 65-byte CodecID, which leaves a guard area where an
    // overrun shows up.
    char text[80];
    std::memset(text, 'Z', sizeof text);
    ASSERT_EQ(init_AppData(&app, c.title, c.version, text), 0);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(text[79], 'Z') << "nothing written past the 65 bytes of a CodecID";
    // Checking starts just after the terminator. For "tagsmith 2.3", 12 characters long, index 12
    // holds the zero and bytes 13 to 79 must still be 'Z', so padding the rest of the field with
    // zeros would fail too.
    for (size_t i = c.expected.size() + 1; i < sizeof text; i++)
        ASSERT_EQ(text[i], 'Z') << "byte " << i;
    if (c.title != nullptr) {
        EXPECT_STREQ(app.title, c.title);
        EXPECT_NE(app.title, c.title) << "the record holds its own copy";
    } else {
        // A title that was not given stays null in the record; it does not become an empty string.
        EXPECT_EQ(app.title, nullptr);
    }
    if (c.version != nullptr)
        EXPECT_STREQ(app.version, c.version);
    else
        EXPECT_EQ(app.version, nullptr);
    done_AppData(&app);
}

// VersionCase stores bare pointers, so these strings need static lifetime to be valid while the
// parameterized tests run.
const std::string k60(60, 't');
const std::string k70(70, 't');

// The two long cases sit on either side of the limit: 60 + 1 + 3 = 64 characters just fit, while a
// 70-character title is cut to its first 64, leaving no room for the separator or version. The
// lambda turns each case name into part of the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AppDataVersionText, ::testing::Values(
    VersionCase{"title_and_version", "tagsmith", "2.3", "tagsmith 2.3"},
    VersionCase{"title_alone", "tagsmith", nullptr, "tagsmith"},
    VersionCase{"version_alone", nullptr, "2.3b", "2.3b"},
    VersionCase{"neither", nullptr, nullptr, ""},
    VersionCase{"exactly_64", k60.c_str(), "2.3", k60 + " 2.3"},
    VersionCase{"longer_than_64_cut_and_terminated", k70.c_str(), "2.3", std::string(64, 't')}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AppData, InitStartsEverythingEmptyWithTheDefaultFinder)
{
    S_AppData app;
    std::memset(&app, 0x5A, sizeof app);
    // Passing null for the text buffer is allowed: the record is set up and no version text is
    // written.
    ASSERT_EQ(init_AppData(&app, "objwalk", "2.3", nullptr), 0);
    EXPECT_EQ(app.getdeffile, &getDICOMdeffilefromenvpath);
    EXPECT_EQ(app.TagDSB, nullptr);
    EXPECT_EQ(app.TagVR, nullptr);
    EXPECT_EQ(app.TagVR2, nullptr);
    EXPECT_EQ(app.DIM_OF_TagVR + app.DIM_OF_TagVR2 + app.Alloc_DIM_OF_TagVR + app.Alloc_DIM_OF_TagVR2, 0);
    EXPECT_EQ(app.log, nullptr);
    EXPECT_EQ(app.DIM_OF_TempNames, 0);
    EXPECT_EQ(app.TempNames, nullptr);
    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 0);
    EXPECT_EQ(app.codeclibreg.entries, nullptr);
    EXPECT_EQ(app.codecreg.NumberOfEntries, 0);
    EXPECT_EQ(app.codecreg.entries, nullptr);
    done_AppData(&app);
}

TEST(AppDataTempNames, DoneDeletesEveryRegisteredFile)
{
    fs::path dir = files::scratch_dir("zarnel_app_");
    S_AppData app;
    init_AppData(&app, "t", "1", nullptr);
    // These strings outlive the list's copies, so the paths can still be checked after
    // done_AppData has freed its own.
    std::string a = touch(dir / "a.tmp"), b = touch(dir / "b.tmp");
    EXPECT_EQ(InsertTempName(&app, a.c_str()), a.c_str()) << "returns its argument";
    InsertTempName(&app, b.c_str());
    ASSERT_EQ(app.DIM_OF_TempNames, 2);
    EXPECT_NE(app.TempNames[0], a.c_str()) << "a copy is kept";
    done_AppData(&app);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(app.TempNames, nullptr);
    EXPECT_EQ(app.DIM_OF_TempNames, 0);
    fs::remove_all(dir);
}

TEST(AppDataTempNames, FirstFreeSlotIsReused)
{
    S_AppData app;
    init_AppData(&app, "t", "1", nullptr);
    // The paths do not exist, so done_AppData has no real file to delete and the test looks at
    // slot handling alone.
    InsertTempName(&app, "/nonexistent/zarnel/one");
    InsertTempName(&app, "/nonexistent/zarnel/two");
    // A null pointer marks a free slot. The copy is freed first so it does not leak, and the
    // pointer is cleared so that done_AppData does not free it again.
    std::free(app.TempNames[0]);
    app.TempNames[0] = nullptr;
    InsertTempName(&app, "/nonexistent/zarnel/three");
    // The third name went into slot 0, so the count stays at 2 and does not grow to 3.
    ASSERT_EQ(app.DIM_OF_TempNames, 2);
    EXPECT_STREQ(app.TempNames[0], "/nonexistent/zarnel/three");
    done_AppData(&app);
}

TEST(AppDataTempNames, RemoveDeletesNamedFileAndForgetsTheOthers)
{
    fs::path dir = files::scratch_dir("zarnel_app_");
    S_AppData app;
    init_AppData(&app, "t", "1", nullptr);
    std::string a = touch(dir / "a.tmp"), keep = touch(dir / "keep.tmp");
    InsertTempName(&app, a.c_str());
    InsertTempName(&app, keep.c_str());
    // The duplicate puts a.tmp in slots 0 and 2 around keep.tmp, so removal has to cope with a
    // name whose file is already gone when it comes up a second time.
    InsertTempName(&app, a.c_str());
    ASSERT_EQ(app.DIM_OF_TempNames, 3) << "the same name twice gives two slots";
    // The name passed may be the list's own copy, which is freed on the way.
    EXPECT_EQ(RemoveTempName(&app, app.TempNames[0]), 0);
    EXPECT_FALSE(fs::exists(a));
    // Removing one name drops the whole list, including the entry for keep.tmp, which no longer
    // has anyone to delete it but the test.
    EXPECT_EQ(app.DIM_OF_TempNames, 0);
    EXPECT_EQ(app.TempNames, nullptr);
    done_AppData(&app);
    EXPECT_TRUE(fs::exists(keep)) << "forgotten by RemoveTempName, so not deleted";
    fs::remove_all(dir);
}

// What a codec library's done operation saw of the record while done_AppData ran.
struct Witness {
    // The pointer and the path come first so that Witness{&app, path} can set them by position
    // while the remaining members keep their defaults.
    S_AppData *app;
    std::string tempfile;
    int calls = 0;
    bool log_ended = false;
    bool title_freed = false;
    bool temp_deleted = false;
};

// Runs in the middle of done_AppData, reached through the library's priv pointer, and samples the
// record at that moment. Whatever is already null or deleted here was released before the codec
// libraries.
int16_t witness_done(void *priv)
{
    auto *w = static_cast<Witness *>(priv);
    w->calls++;
    w->log_ended = w->app->log == nullptr;
    w->title_freed = w->app->title == nullptr && w->app->version == nullptr;
    w->temp_deleted = !fs::exists(w->tempfile);
    return 0;
}

TEST(AppDataDone, EndsLogThenFreesNamesThenTempFilesThenCodecs)
{
    fs::path dir = files::scratch_dir("zarnel_app_");
    S_AppData app;
    init_AppData(&app, "framesnap", "2.3", nullptr);
    char arg0[] = "framesnap";
    char *argv[] = {arg0, nullptr};
    std::string logpath = (dir / "log.txt").string();
    // The first argument names the log's owner. Passing &app is what entitles done_AppData to end
    // this log; the next test passes another owner and the log survives.
    app.log = log_start(&app, logpath.c_str(), "framesnap 2.3", 0x01, 0, 1, argv);
    ASSERT_NE(app.log, nullptr);
    // The registry keeps a copy of the library record, but its priv still points at this local, so
    // w has to outlive done_AppData.
    Witness w{&app, touch(dir / "t.tmp")};
    InsertTempName(&app, w.tempfile.c_str());
    S_CodecLibrary lib{};
    std::strcpy(lib.name, "witness");
    lib.priv = &w;
    lib.done = witness_done;
    ASSERT_EQ(RegisterCodecLibrary(&app, &lib), 0);
    S_Codec codec{};
    // The library name is the link between a codec and its library, so it must equal lib.name.
    std::strcpy(codec.libraryname, "witness");
    std::strcpy(codec.ID, "1.2.3");
    ASSERT_EQ(RegisterCodec(&app, &codec), 0);

    done_AppData(&app);
    EXPECT_EQ(w.calls, 1);
    EXPECT_TRUE(w.log_ended);
    EXPECT_TRUE(w.title_freed);
    EXPECT_TRUE(w.temp_deleted);
    EXPECT_EQ(app.codeclibreg.entries, nullptr);
    EXPECT_EQ(app.codeclibreg.NumberOfEntries, 0);
    EXPECT_EQ(app.codecreg.entries, nullptr);
    EXPECT_EQ(app.codecreg.NumberOfEntries, 0);
    // The file is read only after done_AppData, since the end line is written when the log is
    // closed.
    std::ifstream in(logpath);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("*** Log end  : "), std::string::npos);

    done_AppData(&app);  // a second call finds everything empty
    EXPECT_EQ(w.calls, 1);
    EXPECT_EQ(app.title, nullptr);
    // A null record is accepted as well and must simply return.
    done_AppData(nullptr);
    fs::remove_all(dir);
}

TEST(AppDataDone, LeavesALogOwnedBySomeoneElseRunning)
{
    S_AppData app;
    init_AppData(&app, "nuclift", "2.3", nullptr);
    // Only the address matters: it is an owner that differs from &app.
    int other_owner = 0;
    char arg0[] = "nuclift";
    char *argv[] = {arg0, nullptr};
    log_session *shared = log_start(&other_owner, nullptr, "nuclift 2.3", 0, 0, 1, argv);
    ASSERT_NE(shared, nullptr);
    app.log = shared;
    done_AppData(&app);
    EXPECT_EQ(app.log, shared);
    // Ending the log takes the same owner that started it, and log_end clears the pointer it is
    // given.
    log_end(&shared, &other_owner);
    EXPECT_EQ(shared, nullptr);
}

TEST(AppDataIOObject, DefaultsLeaveWorkingStateAlone)
{
    DicomIOObject io;
    std::memset(&io, 0x5A, sizeof io);
    // These four members get recognisable values that differ from the fill pattern, so the checks
    // at the end can tell that init_IOObject left them untouched.
    io.isMetaHeader = 7;
    io.TransferSyntax = TS_na;
    io.newTransferSyntax = TS_ExplicitVRBigEndian;
    // This pointer is only compared and must not be used as a stream, because it really points at
    // io.
    FILE *sentinel = reinterpret_cast<FILE *>(&io);
    io.fileout = sentinel;
    init_IOObject(&io);
    EXPECT_EQ(io.O, nullptr);
    EXPECT_EQ(io.DetectedMetaHeaderTransferSyntax, TS_Default);
    EXPECT_EQ(io.DetectedObjectTransferSyntax, TS_Default);
    EXPECT_EQ(io.MetaHeaderTransferSyntax, TS_ExplicitVRLittleEndian);
    EXPECT_EQ(io.ObjectTransferSyntax, TS_ImplicitVRLittleEndian);
    // This is the DICOM UID of Implicit VR Little Endian, so the text agrees with
    // ObjectTransferSyntax above.
    EXPECT_STREQ(io.PixelTransferSyntax, "1.2.840.10008.1.2");
    EXPECT_EQ(io.MetaHeaderElementGeneration, EG_Always);
    EXPECT_EQ(io.WithMetaHeader, 1);
    EXPECT_EQ(io.CopyPixelData, 1);
    EXPECT_EQ(io.BatchMode, 1);
    EXPECT_EQ(io.isMetaHeader, 7);
    EXPECT_EQ(io.TransferSyntax, TS_na);
    EXPECT_EQ(io.newTransferSyntax, TS_ExplicitVRBigEndian);
    EXPECT_EQ(io.fileout, sentinel);
}

}  // namespace
