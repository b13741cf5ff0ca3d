// The conversion driver: the study kind from Image Type, the object chosen by Modality, the
// modules of each study kind, elements made by several rules, the frame vectors named by the
// Frame Increment Pointer, and a conversion that stops at the first rule that fails.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert.h"
#include "i2dcomp-internal.h"
#include "i2dcomp.h"

namespace {

using convert::g_baseuid;
using convert::kHead;

class I2dcomp : public convert::Rules {
protected:
    int16_t compile() { return NUCLIFT_compile(&app, io.O, I); }

    // How many top-level elements carry each tag.
    std::map<std::string, int> tag_counts()
    {
        std::map<std::string, int> n;
        for (const std::string &t : tags()) n[t]++;
        return n;
    }
    bool has(const char *tag) { return tag_counts().count(tag) != 0; }

    // The tags that the Frame Increment Pointer lists, as "gggg,eeee".
    std::vector<std::string> frame_increment_pointer()
    {
        std::vector<std::string> out;
        std::optional<std::string> v = element(0x0028, 0x0009);
        if (!v) return out;
        for (size_t at = 0; at + 4 <= v->size(); at += 4) {
            uint16_t g, e;
            std::memcpy(&g, v->data() + at, 2);
            std::memcpy(&e, v->data() + at + 2, 2);
            char t[16];
            std::snprintf(t, sizeof t, "%04X,%04X", g, e);
            out.push_back(t);
        }
        return out;
    }
};

// ---- split_0008_0008 ----

struct SplitRow {
    const char *name;
    std::optional<std::string> image_type;  // nullopt: no element
    std::vector<std::string> types;
};

void PrintTo(const SplitRow &r, std::ostream *os) { *os << r.name; }

class I2dcompSplit : public I2dcomp, public ::testing::WithParamInterface<SplitRow> {};

TEST_P(I2dcompSplit, ImageTypeGivesTheFirstFourValues)
{
    const SplitRow &r = GetParam();
    if (r.image_type) {
        ASSERT_EQ(i2d_add(&app, io.O, 0x0008, 0x0008, r.image_type->data(),
                          static_cast<uint32_t>(r.image_type->size())),
                  0);
    }
    std::strcpy(V.type1, "stale");
    std::strcpy(V.type3, "stale");
    split_0008_0008(&app, io.O, &V);
    EXPECT_EQ((std::vector<std::string>{V.type1, V.type2, V.type3, V.type4}), r.types);
}

INSTANTIATE_TEST_SUITE_P(
    I2dcomp, I2dcompSplit,
    ::testing::Values(
        SplitRow{"Static", "ORIGINAL\\PRIMARY\\STATIC\\EMISSION", {"ORIGINAL", "PRIMARY", "STATIC", "EMISSION"}},
        SplitRow{"PadStaysOnTheLastValue", "ORIGINAL\\PRIMARY\\DYNAMIC\\EMISSION ",
                 {"ORIGINAL", "PRIMARY", "DYNAMIC", "EMISSION "}},
        SplitRow{"EmptyThirdValue", "DERIVED\\SECONDARY\\\\CAPTURED ", {"DERIVED", "SECONDARY", "", "CAPTURED "}},
        SplitRow{"ThirdValueWithBlank", "ORIGINAL\\PRIMARY\\RECON GATED TOMO\\EMISSION",
                 {"ORIGINAL", "PRIMARY", "RECON GATED TOMO", "EMISSION"}},
        SplitRow{"UpperCased", "original\\Primary\\gated tomo\\emission",
                 {"ORIGINAL", "PRIMARY", "GATED TOMO", "EMISSION"}},
        SplitRow{"FifthValueIgnored", "A\\B\\C\\D\\E\\F", {"A", "B", "C", "D"}},
        SplitRow{"TwoValues", "A\\B", {"A", "B", "", ""}},
        SplitRow{"TrailingBackslash", "A\\B\\C\\", {"A", "B", "C", ""}},
        SplitRow{"ValueCutTo39", std::string(50, 'x') + "\\P\\" + std::string(39, 'y') + "z\\E",
                 {std::string(39, 'X'), "P", std::string(39, 'Y'), "E"}},
        SplitRow{"EmptyElement", "", {"", "", "", ""}},
        SplitRow{"NoElement", std::nullopt, {"", "", "", ""}}),
    [](const ::testing::TestParamInfo<SplitRow> &info) { return std::string(info.param.name); });

// ---- Whole conversions of the test studies ----

struct KindRow {
    const char *study;
    const char *modality;
    const char *kind;                     // V.type3 as the NM order sees it; "" for SC
    std::vector<std::string> present;     // top-level tags of the modules of this kind
    std::vector<std::string> absent;      // top-level tags of the modules it must not have
    std::vector<std::string> increments;  // the Frame Increment Pointer
};

// Rotation Information (NM TOMO Acquisition), Gated Information (NM Multi-gated Acquisition),
// Phase Information (NM Phase) and Spacing Between Slices (NM Reconstruction).
const char kRotation[] = "0054,0052", kGated[] = "0054,0062", kPhase[] = "0054,0032", kRecon[] = "0018,0088";

void PrintTo(const KindRow &r, std::ostream *os) { *os << r.study; }

class I2dcompKinds : public I2dcomp, public ::testing::WithParamInterface<KindRow> {};

TEST_P(I2dcompKinds, ModulesFollowTheStudyKind)
{
    const KindRow &r = GetParam();
    study(r.study);
    ASSERT_EQ(compile(), 0) << ::testing::PrintToString(complaints());
    EXPECT_EQ(element(0x0008, 0x0060), std::optional<std::string>(r.modality));
    S_i2dvars kind{};
    split_0008_0008(&app, io.O, &kind);
    EXPECT_STREQ(kind.type3, r.kind);
    for (const std::string &t : r.present) EXPECT_TRUE(has(t.c_str())) << t << " missing";
    for (const std::string &t : r.absent) EXPECT_FALSE(has(t.c_str())) << t << " present";
    EXPECT_EQ(frame_increment_pointer(), r.increments);

    // Rules that run more than once leave one element each; the empty rules add nothing: no
    // curve, no overlay, no VOI LUT.
    for (const auto &[tag, n] : tag_counts()) {
        EXPECT_EQ(n, 1) << tag;
        EXPECT_NE(tag.substr(0, 2), "50") << tag;
        EXPECT_NE(tag.substr(0, 2), "60") << tag;
    }
    for (const char *t : {"0028,3010", "0028,1050", "0028,1051", "0028,1055"}) EXPECT_FALSE(has(t)) << t;

    // Every vector that the Frame Increment Pointer names holds one value per frame.
    int frames = std::atoi(element(0x0028, 0x0008).value_or("0").c_str());
    for (const std::string &t : r.increments) {
        uint16_t g = static_cast<uint16_t>(std::stoul(t.substr(0, 4), nullptr, 16));
        uint16_t e = static_cast<uint16_t>(std::stoul(t.substr(5), nullptr, 16));
        std::optional<std::string> v = element(g, e);
        ASSERT_TRUE(v) << t << " named but not added";
        EXPECT_EQ(v->size(), 2u * frames) << t;
    }
    EXPECT_TRUE(has("7FE0,0010"));
}

const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    I2dcomp, I2dcompKinds,
    ::testing::Values(
        KindRow{"static_1win", "NM", "STATIC", {"0028,0008", "0054,0011", "0054,0012"},
                {kRotation, kGated, kPhase, kRecon, "0054,0031", "0018,5100"},
                {"0054,0010", "0054,0020"}},
        KindRow{"dynamic_2groups", "NM", "DYNAMIC", {kPhase, "0054,0031"}, {kRotation, kGated, kRecon},
                {"0054,0010", "0054,0020", "0054,0030", "0054,0100"}},
        KindRow{"gated", "NM", "GATED", {kGated, "0054,0061", "0054,0071"}, {kRotation, kPhase, kRecon},
                {"0054,0010", "0054,0020", "0054,0060", "0054,0070"}},
        KindRow{"tomo_acq_2heads", "NM", "TOMO", {kRotation, "0054,0051"}, {kGated, kPhase, kRecon},
                {"0054,0010", "0054,0020", "0054,0050", "0054,0090"}},
        KindRow{"gspect", "NM", "GATED TOMO", {kRotation, kGated}, {kPhase, kRecon},
                {"0054,0010", "0054,0020", "0054,0050", "0054,0060", "0054,0070", "0054,0090"}},
        KindRow{"tomo_recon", "NM", "RECON TOMO", {kRotation, kRecon, "0018,0050", "0054,0081"}, {kGated, kPhase},
                {"0054,0080"}},
        // Secondary Capture: its own equipment and image modules, no multi-frame attributes.
        KindRow{"other_crlf", "OT", "", {"0008,0064", "0018,1012", "0018,1014", "0018,5100"},
                {"0028,0008", "0028,0009", "0054,0010", "0054,0011", "0054,0012", "0054,0410", "0028,3000",
                 "0028,1052", "0028,1053", "0028,1054", "0028,0030"},
                {}}),
    [](const ::testing::TestParamInfo<KindRow> &info) { return std::string(info.param.study); });

// A reconstructed gated SPECT study, which no test study holds: slices within the images of each
// time window.
TEST_F(I2dcomp, ReconstructedGatedTomographyGetsTomoGatedAndReconstructionModules)
{
    dir.file("d.i33", std::string(2 * 3 * 4 * 4, '\1'));
    header(std::string(kHead) +
               "!version of keys := 3.3\n!name of data file := d.i33\n!type of data := GSPECT\n"
               "!total number of images := 6\nimagedata byte order := LITTLEENDIAN\nnumber of time windows := 1\n"
               "!GATED SPECT STUDY (general) :=\n!process status := Reconstructed\n!matrix size [1] := 4\n"
               "!matrix size [2] := 4\n!number format := unsigned integer\n!number of bytes per pixel := 1\n"
               "!Gated Study (each time window) :=\n!number of images in time window := 2\n"
               "SPECT STUDY (reconstructed data) :=\n!number of slices := 3\n",
           true);
    ASSERT_EQ(compile(), 0) << ::testing::PrintToString(complaints());
    for (const char *t : {kRotation, kGated, kRecon}) EXPECT_TRUE(has(t)) << t;
    EXPECT_FALSE(has(kPhase));
    EXPECT_EQ(frame_increment_pointer(), (std::vector<std::string>{"0054,0060", "0054,0070", "0054,0080"}));
}

TEST_F(I2dcomp, SeriesUidCarriesNoSeriesNumberAndInstanceUidTheImageNumber)
{
    study("static_1win");
    ASSERT_EQ(compile(), 0);
    std::string study_uid = element(0x0020, 0x000D).value_or("");
    std::string series = element(0x0020, 0x000E).value_or("");
    std::string instance = element(0x0008, 0x0018).value_or("");
    auto trim = [](std::string s) { return s.substr(0, s.find('\0')); };
    EXPECT_EQ(trim(series), trim(study_uid) + ".1.1");
    EXPECT_EQ(trim(instance), trim(study_uid) + ".1.1.1");  // image number 1 of the first frame
}

TEST_F(I2dcomp, EachConversionHasItsOwnIdentity)
{
    study("other_crlf");
    ASSERT_EQ(compile(), 0);
    std::optional<std::string> first = element(0x0020, 0x000D);
    DO_closeObject(&io);
    init_IOObject(&io);
    ASSERT_EQ(DO_openObject(&io), 0);
    ASSERT_EQ(compile(), 0);
    ASSERT_TRUE(first && element(0x0020, 0x000D));
    EXPECT_NE(*first, *element(0x0020, 0x000D));
}

// ---- Failures ----

// Without a UID root the Study Instance UID rule fails: the conversion stops there (the General
// Series module, which comes after, is not run) and says so.
TEST_F(I2dcomp, RuleFailureStopsTheConversion)
{
    g_baseuid = "";
    study("static_1win");
    EXPECT_EQ(compile(), -1);
    EXPECT_TRUE(has("0010,0010"));   // Patient, before the failure
    EXPECT_FALSE(has("0020,000D"));
    EXPECT_FALSE(has("0020,000E"));  // General Series, after it
    EXPECT_FALSE(has("7FE0,0010"));
    std::vector<std::string> c = complaints();
    ASSERT_FALSE(c.empty());
    EXPECT_NE(c.front().find("base.uid"), std::string::npos) << c.front();
}

TEST_F(I2dcomp, MissingDataFileStopsTheConversion)
{
    header(std::string(kHead) + "!version of keys := 3.3\n!name of data file := nosuch.i33\n"
                                "!type of data := Other\n!total number of images := 1\n"
                                "!matrix size [1] := 4\n!matrix size [2] := 4\n!number of bytes per pixel := 1\n",
           true);
    EXPECT_EQ(compile(), -1);
    EXPECT_FALSE(has("7FE0,0010"));
    EXPECT_NE(::testing::PrintToString(complaints()).find("The name of the data file is not valid."),
              std::string::npos);
}

// An object to be written with an empty Pixel Data does not need its data file: missing or short,
// the conversion completes, and the descriptor names the file where there is one.
TEST_F(I2dcomp, EmptyPixelDataNeedsNoDataFile)
{
    const std::string lines = std::string(kHead) +
                              "!version of keys := 3.3\n!name of data file := d.i33\n"
                              "!type of data := Other\n!total number of images := 1\n"
                              "!matrix size [1] := 4\n!matrix size [2] := 4\n!number of bytes per pixel := 1\n";
    for (const char *data : {"", "short"}) {
        SCOPED_TRACE(*data ? "short data file" : "no data file");
        DO_closeObject(&io);
        init_IOObject(&io);
        ASSERT_EQ(DO_openObject(&io), 0);
        header(lines, true);
        std::string path = dir.name("d.i33");
        std::remove(path.c_str());
        if (*data) dir.file("d.i33", data);
        EXPECT_EQ(NUCLIFT_compile(&app, io.O, I), -1);
        EXPECT_EQ(NUCLIFT_compile_flags(&app, io.O, I, NUCLIFT_EMPTY_PIXEL_DATA), 0);
        std::optional<std::string> pd = element(0x7FE0, 0x0010);
        ASSERT_TRUE(pd && pd->size() >= sizeof(S_PixelData));
        S_PixelData head;
        std::memcpy(&head, pd->data(), sizeof head);
        EXPECT_EQ(head.TotalNumberOfFragments, 1u);
        EXPECT_EQ(head.datalength, 16u);
        if (*data)
            EXPECT_STREQ(head.datafilename, path.c_str());
        else
            EXPECT_EQ(head.datafilename, nullptr);
    }
}

struct StopRow {
    const char *name;
    std::string lines;
    const char *message;
};

void PrintTo(const StopRow &r, std::ostream *os) { *os << r.name; }

class I2dcompStops : public I2dcomp, public ::testing::WithParamInterface<StopRow> {};

// A header that does not say what it holds ends the process before anything could be written
// (the small definition, without the defaults that the project's gives these keys).
TEST_P(I2dcompStops, EndTheProcess)
{
    const StopRow &r = GetParam();
    header(std::string("!INTERFILE :=\n") + r.lines);
    EXPECT_EXIT(compile(), ::testing::ExitedWithCode(1), std::string("Error: ") + r.message);
}

INSTANTIATE_TEST_SUITE_P(
    I2dcomp, I2dcompStops,
    ::testing::Values(
        StopRow{"CurveIsNoImage", "!imaging modality := nucmed\n!type of data := Curve\n", "Image type not specified"},
        StopRow{"TomographyWithoutProcessStatus", "!imaging modality := nucmed\n!type of data := Tomographic\n",
                "Image type not specified"},
        StopRow{"OtherModality", "!imaging modality := CT\n!type of data := Static\n",
                "Modality not NM, OT or not specified"},
        StopRow{"NoModality", "!type of data := Other\n", "Modality not NM, OT or not specified"}),
    [](const ::testing::TestParamInfo<StopRow> &info) { return std::string(info.param.name); });

TEST_F(I2dcomp, NullArgumentsFail)
{
    study("other_crlf");
    EXPECT_EQ(NUCLIFT_compile(nullptr, io.O, I), -1);
    EXPECT_EQ(NUCLIFT_compile(&app, nullptr, I), -1);
    EXPECT_EQ(NUCLIFT_compile(&app, io.O, nullptr), -1);
    EXPECT_TRUE(tags().empty());
}

}  // namespace
