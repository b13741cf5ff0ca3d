// Conversion rules of group 0054: the NM counts, the frame vectors that make_Vectors builds, the
// vector rules, the elements of the sequence items and the NM information sequences.
#include <gtest/gtest.h>

#include "nm.h"

namespace {

using convert::kHead;
using nmtest::KindRow;
using nmtest::render;

// Headers of each study kind in the project's definition, the lines after kHead.
const std::string kStatic2x2 =
    "!GENERAL DATA :=\n!name of data file := s.i33\n!GENERAL IMAGE DATA :=\n!type of data := Static\n"
    "!total number of images := 4\nnumber of energy windows := 2\n"
    "energy window [1] := Tc99m\nenergy window lower level [1] := 126\nenergy window upper level [1] := 154\n"
    "!STATIC STUDY (General) :=\nnumber of images/energy window := 2\n"
    "!Static Study (each frame) :=\ntotal counts := 1000\n!Static Study (each frame) :=\ntotal counts := 2500\n"
    "energy window [2] := Tc99m scatter\nenergy window lower level [2] := 100.5\n"
    "energy window upper level [2] := 120 keV\n"
    "!STATIC STUDY (General) :=\nnumber of images/energy window := 2\n"
    "!Static Study (each frame) :=\ntotal counts := 30\n!Static Study (each frame) :=\ntotal counts := 70\n";

const std::string kDynamic3and2 =
    "!GENERAL IMAGE DATA :=\n!type of data := Dynamic\n!total number of images := 5\n"
    "number of energy windows := 1\nenergy window [1] := Tl201\n"
    "!DYNAMIC STUDY (general) :=\nnumber of frame groups := 2\n"
    "!Dynamic Study (each frame group) :=\n!frame group number := 1\n!number of images this frame group := 3\n"
    "!image duration (sec) := 12.5\npause between images (sec) := 0.7\npause between frame groups (sec) := 2.3\n"
    "!Dynamic Study (each frame group) :=\n!frame group number := 2\n!number of images this frame group := 2\n"
    "!image duration (sec) := 30\npause between frame groups (sec) := 1.5\n";

const std::string kGated1x8 =
    "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 8\n"
    "number of energy windows := 1\n!GATED STUDY (general) :=\nnumber of time windows := 1\n"
    "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 8\n"
    "!image duration (sec) := 0.1\nframing type := Backward\n";

// Two heads of 3 projections each, every per-head key with the head's number.
const std::string kTomo2x3 =
    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 6\n"
    "number of energy windows := 1\nenergy window [1] := Tc99m\n"
    "!SPECT STUDY (general) :=\nnumber of detector heads := 2\n!process status := Acquired\n"
    "!number of projections [1] := 3\n!number of projections [2] := 3\n"
    "!extent of rotation [1] := 180\n!extent of rotation [2] := 180\n"
    "!time per projection (sec) [1] := 20\n!time per projection (sec) [2] := 20\n"
    "!SPECT STUDY (acquired data) :=\n!direction of rotation [1] := CW\n!direction of rotation [2] := CCW\n"
    "start angle [1] := 90\nstart angle [2] := 270\nRadius [1] := 200\nRadius [2] := 205\n"
    "acquisition mode := continuous\n";

// The same heads written as medcon writes them: the per-head keys repeated without index, the
// second head with 2 projections only.
const std::string kTomo3and2Repeated =
    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 5\n"
    "number of energy windows := 1\nenergy window [1] := Tc99m\n"
    "!SPECT STUDY (general) :=\nnumber of detector heads := 2\n!process status := Acquired\n"
    "!number of projections := 3\n!extent of rotation := 180\n!time per projection (sec) := 25\n"
    "!SPECT STUDY (acquired data) :=\n!direction of rotation := CW\nstart angle := 0\n"
    "!number of projections := 2\n!extent of rotation := 180\n!time per projection (sec) := 25\n"
    "!SPECT STUDY (acquired data) :=\n!direction of rotation := CCW\nstart angle := 180\n";

const std::string kReconTomo =
    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 4\n"
    "number of energy windows := 1\nenergy window [1] := Tc99m\n"
    "!SPECT STUDY (general) :=\n!process status := Reconstructed\n!number of projections := 64\n"
    "!extent of rotation := 360\n!SPECT STUDY (reconstructed data) :=\n!number of slices := 4\n";

// Two time windows of 2 images and two heads of 3 projections, in the nesting given.
std::string gated_tomo(const char *outer)
{
    return std::string("!GENERAL IMAGE DATA :=\n!type of data := GSPECT\n!total number of images := 24\n"
                       "number of energy windows := 1\n!GATED SPECT STUDY (general) :=\n!process status := Acquired\n"
                       "Gated SPECT nesting outer level := ") +
           outer +
           "\nnumber of time windows := 2\n"
           "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 2\n"
           "framing method := Mixed\n"
           "!Gated Study (each time window) :=\n!time window number := 2\n!number of images in time window := 2\n"
           "number of detector heads := 2\n!number of projections [1] := 3\n!number of projections [2] := 3\n"
           "!extent of rotation [1] := 360\n!extent of rotation [2] := 360\n"
           "!SPECT STUDY (acquired data) :=\nstart angle [1] := 0\nstart angle [2] := 180\n";
}

const std::string kReconGatedTomo =
    "!GENERAL IMAGE DATA :=\n!type of data := GSPECT\n!total number of images := 12\n"
    "number of energy windows := 1\n!GATED SPECT STUDY (general) :=\n!process status := Reconstructed\n"
    "number of time windows := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 2\n!number of images in time window := 2\n"
    "!SPECT STUDY (reconstructed data) :=\n!number of slices := 3\n";

class Rela0054 : public nmtest::NMRules {
protected:
    void TearDown() override
    {
        done_Vectors(&vec);
        NMRules::TearDown();
    }

    // The NM Multi-frame module and the information sequences in the order of the NM object, then
    // the vectors: what a conversion of the study kind makes of the header.
    void convert_frames(const std::string &lines, const char *type3)
    {
        header(std::string(kHead) + lines, true);
        kind(type3);
        ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
        ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
        ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0) << ::testing::PrintToString(complaints());
        for (i2d_rule rule : {f_Number_of_Energy_Windows_0054_0011, f_Number_of_Detectors_0054_0021,
                              f_Number_of_Phases_0054_0031, f_Number_of_Rotations_0054_0051,
                              f_Number_of_R_R_Intervals_0054_0061, f_Number_of_Time_Slots_0054_0071,
                              f_Number_of_Slices_0054_0081, f_Energy_Window_Information_Sequence_0054_0012,
                              f_Detector_Information_Sequence_0054_0022})
            ASSERT_EQ(run(rule), 0);
        std::string k = type3;
        if (k == "TOMO" || k == "GATED TOMO" || k == "RECON TOMO" || k == "RECON GATED TOMO") {
            ASSERT_EQ(run(f_Rotation_Information_Sequence_0054_0052), 0);
        }
        if (k == "GATED" || k == "GATED TOMO" || k == "RECON GATED TOMO") {
            ASSERT_EQ(run(f_Gated_Information_Sequence_0054_0062), 0);
        }
        if (k == "DYNAMIC") {
            ASSERT_EQ(run(f_Phase_Information_Sequence_0054_0032), 0);
        }
        put_Vectors(&app, io.O, &vec);
    }

    // render() of the top-level elements of group 0054 (and of (0028,0009)) with these element numbers.
    std::string shown(uint16_t group, std::initializer_list<uint16_t> elements)
    {
        std::string s;
        for (uint16_t e : elements) {
            DicomObjectElement *n = io.O->root->first;
            while (n && !(n->elem.Tag1 == group && n->elem.Tag2 == e))
                n = n->next;
            if (!n)
                continue;
            DicomObjectElement holder{};
            holder.first = holder.last = n;
            DicomObjectElement *next = n->next;
            n->next = nullptr;
            if (!s.empty())
                s += ' ';
            s += render(&holder);
            n->next = next;
        }
        return s;
    }
    std::string vectors()
    {
        return shown(0x0054, {0x0010, 0x0020, 0x0030, 0x0050, 0x0060, 0x0070, 0x0080, 0x0090, 0x0100});
    }
    std::string counts() { return shown(0x0054, {0x0011, 0x0021, 0x0031, 0x0051, 0x0061, 0x0071, 0x0081}); }

    S_vectors vec{};
};

// The Done-when kinds of the frame vectors: pointer, vectors, counts and the sequence items.
struct KindCase {
    const char *name;
    std::string lines;
    const char *type3;
    std::string pointer, vectors, counts, energy, detectors, rotation, gated, phase;
    friend std::ostream &operator<<(std::ostream &os, const KindCase &c) { return os << c.name; }
};

class Rela0054Kinds : public Rela0054, public ::testing::WithParamInterface<KindCase> {};

TEST_P(Rela0054Kinds, PointerVectorsCountsAndItems)
{
    const KindCase &c = GetParam();
    convert_frames(c.lines, c.type3);
    EXPECT_EQ(shown(0x0028, {0x0009}), c.pointer);
    EXPECT_EQ(vectors(), c.vectors);
    EXPECT_EQ(counts(), c.counts);
    EXPECT_EQ(shown(0x0054, {0x0012}), c.energy);
    EXPECT_EQ(shown(0x0054, {0x0022}), c.detectors);
    EXPECT_EQ(shown(0x0054, {0x0052}), c.rotation);
    EXPECT_EQ(shown(0x0054, {0x0062}), c.gated);
    EXPECT_EQ(shown(0x0054, {0x0032}), c.phase);
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

// The Type 2 attributes of a detector item that the header does not give, before its start angle.
const std::string kDetectorItem = "0018,1181= 0018,1182= 0018,1183= 0018,1184= 0020,0032= 0020,0037= ";

INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Kinds,
    ::testing::Values(
        KindCase{"Static2Windows2Images", kStatic2x2, "STATIC", "0028,0009=0054,0010\\0054,0020",
                 "0054,0010=1\\1\\2\\2 0054,0020=1\\1\\1\\1", "0054,0011=2 0054,0021=1",
                 "0054,0012[{0054,0018=\"Tc99m \" 0054,0013[{0054,0014=\"126 \" 0054,0015=\"154 \"}]}"
                 "{0054,0018=\"Tc99m scatter \" 0054,0013[{0054,0014=\"100.5 \" 0054,0015=\"120.000000\"}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=}]", "", "", ""},
        KindCase{"Dynamic3And2", kDynamic3and2, "DYNAMIC",
                 "0028,0009=0054,0010\\0054,0020\\0054,0030\\0054,0100",
                 "0054,0010=1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1 0054,0030=1\\1\\1\\2\\2 0054,0100=1\\2\\3\\1\\2",
                 "0054,0011=1 0054,0021=1 0054,0031=2", "0054,0012[{0054,0018=\"Tl201 \" 0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=}]", "", "",
                 // 2.3 s is 2300 ms (rounded, never 2299), 12.5 s 12500, 0.7 s 700; group 2 gives
                 // no pause between images, which has the default 0.0.
                 "0054,0032[{0054,0036=\"2300\" 0018,1242=\"12500 \" 0054,0038=\"700 \" 0054,0033=3}"
                 "{0054,0036=\"1500\" 0018,1242=\"30000 \" 0054,0038=\"0 \" 0054,0033=2}]"},
        // Phases and time slices restart in each energy window; the phase items are those of the
        // first window's frame groups.
        KindCase{"DynamicTwoWindowsRestart",
                 "!GENERAL IMAGE DATA :=\n!type of data := Dynamic\n!total number of images := 6\n"
                 "number of energy windows := 2\nenergy window [1] := a\n!DYNAMIC STUDY (general) :=\n"
                 "number of frame groups := 2\n!Dynamic Study (each frame group) :=\n"
                 "!number of images this frame group := 1\n!image duration (sec) := 1\n"
                 "!Dynamic Study (each frame group) :=\n!number of images this frame group := 2\n"
                 "!image duration (sec) := 2\nenergy window [2] := b\n!DYNAMIC STUDY (general) :=\n"
                 "number of frame groups := 2\n!Dynamic Study (each frame group) :=\n"
                 "!number of images this frame group := 1\n!Dynamic Study (each frame group) :=\n"
                 "!number of images this frame group := 2\n",
                 "DYNAMIC", "0028,0009=0054,0010\\0054,0020\\0054,0030\\0054,0100",
                 "0054,0010=1\\1\\1\\2\\2\\2 0054,0020=1\\1\\1\\1\\1\\1 0054,0030=1\\2\\2\\1\\2\\2 "
                 "0054,0100=1\\1\\2\\1\\1\\2",
                 "0054,0011=2 0054,0021=1 0054,0031=2",
                 "0054,0012[{0054,0018=\"a \" 0054,0013[{}]}{0054,0018=\"b \" 0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=}]", "", "",
                 "0054,0032[{0054,0036=\"0 \" 0018,1242=\"1000\" 0054,0038=\"0 \" 0054,0033=1}"
                 "{0054,0036=\"0 \" 0018,1242=\"2000\" 0054,0038=\"0 \" 0054,0033=2}]"},
        KindCase{"Gated1x8", kGated1x8, "GATED", "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070",
                 "0054,0010=1\\1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1\\1\\1\\1 0054,0060=1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0070=1\\2\\3\\4\\5\\6\\7\\8",
                 "0054,0011=1 0054,0021=1 0054,0061=1 0054,0071=8", "0054,0012[{0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=}]", "",
                 // Only "framing type" is given; "framing method" would win, its default would not.
                 "0054,0062[{0018,1064=\"backward\" 0054,0063[]}]", ""},
        KindCase{"Tomo2HeadsOf3", kTomo2x3, "TOMO", "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\2\\2\\2 0054,0050=1\\1\\1\\1\\1\\1 "
                 "0054,0090=1\\2\\3\\1\\2\\3",
                 "0054,0011=1 0054,0021=2 0054,0051=1", "0054,0012[{0054,0018=\"Tc99m \" 0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=\"90.000000 \"}{" + kDetectorItem +
                     "0054,0200=\"270.000000\"}]",
                 // One rotation, of head 1; a radius of an acquired study is not written there.
                 "0054,0052[{0054,0200=\"90.000000 \" 0018,1144=\"60.000000 \" 0018,1140=\"CW\" "
                 "0018,1143=\"180.000000\" 0018,1242=\"20000 \" 0054,0053=3}]",
                 "", ""},
        KindCase{"Tomo3And2Repeated", kTomo3and2Repeated, "TOMO",
                 "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1 0054,0020=1\\1\\1\\2\\2 0054,0050=1\\1\\1\\1\\1 0054,0090=1\\2\\3\\1\\2",
                 "0054,0011=1 0054,0021=2 0054,0051=1", "0054,0012[{0054,0018=\"Tc99m \" 0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=\"0.000000\"}{" + kDetectorItem +
                     "0054,0200=\"180.000000\"}]",
                 "0054,0052[{0054,0200=\"0.000000\" 0018,1144=\"60.000000 \" 0018,1140=\"CW\" "
                 "0018,1143=\"180.000000\" 0018,1242=\"25000 \" 0054,0053=3}]",
                 "", ""},
        // One energy window, one head and one rotation of 64 projections, whatever the header's
        // loops say; the direction is the definition's default.
        KindCase{"ReconTomo", kReconTomo, "RECON TOMO", "0028,0009=0054,0080", "0054,0080=1\\2\\3\\4",
                 "0054,0011=1 0054,0021=1 0054,0051=1 0054,0081=4",
                 "0054,0012[{0054,0018=\"Tc99m \" 0054,0013[{}]}]", "0054,0022[{" + kDetectorItem + "0054,0200=}]",
                 "0054,0052[{0054,0200= 0018,1144=\"5.625000\" 0018,1140=\"CW\" 0018,1143=\"360.000000\" "
                 "0018,1242= 0054,0053=64}]",
                 "", ""},
        KindCase{"GatedTomoSpectOuter", gated_tomo("SPECT"), "GATED TOMO",
                 "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0060\\0054,0070\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0020=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2 "
                 "0054,0050=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0060=1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2 "
                 "0054,0070=1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2 "
                 "0054,0090=1\\1\\1\\1\\2\\2\\2\\2\\3\\3\\3\\3\\1\\1\\1\\1\\2\\2\\2\\2\\3\\3\\3\\3",
                 "0054,0011=1 0054,0021=2 0054,0051=1 0054,0061=2 0054,0071=2", "0054,0012[{0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=\"0.000000\"}{" + kDetectorItem +
                     "0054,0200=\"180.000000\"}]",
                 "0054,0052[{0054,0200=\"0.000000\" 0018,1144=\"120.000000\" 0018,1140=\"CW\" "
                 "0018,1143=\"360.000000\" 0018,1242= 0054,0053=3}]",
                 "0054,0062[{0018,1064=\"forward/backward\" 0054,0063[]}{0018,1064=\"forward/backward\" 0054,0063[]}]",
                 ""},
        KindCase{"GatedTomoGatedOuter", gated_tomo("Gated"), "GATED TOMO",
                 "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0060\\0054,0070\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0020=1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2 "
                 "0054,0050=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0060=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2 "
                 "0054,0070=1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2 "
                 "0054,0090=1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3",
                 "0054,0011=1 0054,0021=2 0054,0051=1 0054,0061=2 0054,0071=2", "0054,0012[{0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=\"0.000000\"}{" + kDetectorItem +
                     "0054,0200=\"180.000000\"}]",
                 "0054,0052[{0054,0200=\"0.000000\" 0018,1144=\"120.000000\" 0018,1140=\"CW\" "
                 "0018,1143=\"360.000000\" 0018,1242= 0054,0053=3}]",
                 "0054,0062[{0018,1064=\"forward/backward\" 0054,0063[]}{0018,1064=\"forward/backward\" 0054,0063[]}]",
                 ""},
        KindCase{"ReconGatedTomo", kReconGatedTomo, "RECON GATED TOMO", "0028,0009=0054,0060\\0054,0070\\0054,0080",
                 "0054,0060=1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2 0054,0070=1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2 "
                 "0054,0080=1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3",
                 "0054,0011=1 0054,0021=1 0054,0051=1 0054,0061=2 0054,0071=2 0054,0081=3",
                 "0054,0012[{0054,0013[{}]}]", "0054,0022[{" + kDetectorItem + "0054,0200=}]",
                 "0054,0052[{0054,0200= 0018,1144= 0018,1140=\"CW\" 0018,1143= 0018,1242= 0054,0053=1}]",
                 // The default of "framing method" applies.
                 "0054,0062[{0018,1064=\"forward \" 0054,0063[]}{0018,1064=\"forward \" 0054,0063[]}]", "",
                 }),
    [](const auto &info) { return std::string(info.param.name); });

// The test studies of the Interfile reader, as a site writes them: their counts describe their frames.
struct StudyCase {
    const char *study, *type3;
    std::string vectors;
    friend std::ostream &operator<<(std::ostream &os, const StudyCase &c) { return os << c.study; }
};

class Rela0054Studies : public Rela0054, public ::testing::WithParamInterface<StudyCase> {};

TEST_P(Rela0054Studies, VectorsDescribeEveryFrame)
{
    const StudyCase &c = GetParam();
    study(c.study);
    kind(c.type3);
    ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
    ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0) << ::testing::PrintToString(complaints());
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(vectors(), c.vectors);
}

INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Studies,
    ::testing::Values(
        StudyCase{"static_1win", "STATIC", "0054,0010=1\\1 0054,0020=1\\1"},
        StudyCase{"static_2win", "STATIC", "0054,0010=1\\2 0054,0020=1\\1"},
        StudyCase{"dynamic_2groups", "DYNAMIC",
                  "0054,0010=1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1 0054,0030=1\\1\\1\\2\\2 0054,0100=1\\2\\3\\1\\2"},
        StudyCase{"gated", "GATED", "0054,0010=1\\1\\1\\1 0054,0020=1\\1\\1\\1 0054,0060=1\\1\\1\\1 0054,0070=1\\2\\3\\4"},
        StudyCase{"tomo_acq_1head", "TOMO",
                  "0054,0010=1\\1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1\\1\\1\\1 "
                  "0054,0050=1\\1\\1\\1\\1\\1\\1\\1 0054,0090=1\\2\\3\\4\\5\\6\\7\\8"},
        StudyCase{"tomo_acq_2heads", "TOMO",
                  "0054,0010=1\\1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\2\\2\\2\\2 "
                  "0054,0050=1\\1\\1\\1\\1\\1\\1\\1 0054,0090=1\\2\\3\\4\\1\\2\\3\\4"},
        StudyCase{"tomo_acq_2heads_repeated", "TOMO",
                  "0054,0010=1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\2\\2\\2 "
                  "0054,0050=1\\1\\1\\1\\1\\1\\1 0054,0090=1\\2\\3\\4\\1\\2\\3"},
        StudyCase{"medcon_tomo_2heads", "TOMO",
                  "0054,0010=1\\1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\2\\2\\2\\2 "
                  "0054,0050=1\\1\\1\\1\\1\\1\\1\\1 0054,0090=1\\2\\3\\4\\1\\2\\3\\4"},
        StudyCase{"tomo_recon", "RECON TOMO", "0054,0080=1\\2\\3\\4"},
        StudyCase{"gspect", "GATED TOMO",
                  "0054,0010=1\\1\\1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1\\1\\1\\1 "
                  "0054,0050=1\\1\\1\\1\\1\\1\\1\\1 0054,0060=1\\1\\1\\1\\1\\1\\1\\1 "
                  "0054,0070=1\\2\\1\\2\\1\\2\\1\\2 0054,0090=1\\1\\2\\2\\3\\3\\4\\4"}),
    [](const auto &info) { return std::string(info.param.study); });

// Vectors that would not describe the object's frames stop the conversion: make_Vectors fails,
// says why and leaves no array behind.
struct BadCountsCase {
    const char *name;
    std::string lines;
    const char *type3;
    std::string error;
    friend std::ostream &operator<<(std::ostream &os, const BadCountsCase &c) { return os << c.name; }
};

class Rela0054BadCounts : public Rela0054, public ::testing::WithParamInterface<BadCountsCase> {};

TEST_P(Rela0054BadCounts, StopWithAnError)
{
    const BadCountsCase &c = GetParam();
    header(std::string(kHead) + c.lines, true);
    kind(c.type3);
    ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
    EXPECT_EQ(make_Vectors(&app, I, &vec, &V), -1);
    for (uint16_t *array : {vec.ewindow, vec.detector, vec.phase, vec.rotation, vec.rr, vec.tslot, vec.slice,
                            vec.aview, vec.tslice})
        EXPECT_EQ(array, nullptr);
    std::vector<std::string> said = complaints();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), c.error);
}

const std::string kStaticHead = "!GENERAL IMAGE DATA :=\n!type of data := Static\n";

INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054BadCounts,
    ::testing::Values(
        BadCountsCase{"FewerFramesThanImages",
                      kStaticHead + "!total number of images := 5\nnumber of images/energy window := 4\n", "STATIC",
                      "Error: Frame vectors: the counts of the header describe 4 frames, \"total number of images\" 5"},
        BadCountsCase{"MoreFramesThanImages",
                      kStaticHead + "!total number of images := 3\nnumber of images/energy window := 4\n", "STATIC",
                      "Error: Frame vectors: the counts of the header describe more than the 3 frames of \"total "
                      "number of images\""},
        // Loops of 65535 windows end at the first frame beyond the object's, not after 65535 turns.
        BadCountsCase{"HugeCountsStopAtTheFrames",
                      kStaticHead + "!total number of images := 2\nnumber of energy windows := 65535\n", "STATIC",
                      "Error: Frame vectors: the counts of the header describe more than the 2 frames of \"total "
                      "number of images\""},
        BadCountsCase{"NegativeCount",
                      kStaticHead + "!total number of images := 2\nnumber of images/energy window := -2\n", "STATIC",
                      "Error: Frame vectors: \"number of images/energy window\" [1] is not a count from 0 to "
                      "65535: \"-2\""},
        BadCountsCase{"CountBeyond16Bits",
                      "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 2\n"
                      "!SPECT STUDY (general) :=\n!process status := Reconstructed\n"
                      "!SPECT STUDY (reconstructed data) :=\n!number of slices := 70000\n",
                      "RECON TOMO",
                      "Error: Frame vectors: \"number of slices\" [1] is not a count from 0 to 65535: \"70000\""},
        BadCountsCase{"CountNotANumber",
                      "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 2\n"
                      "!GATED STUDY (general) :=\nnumber of time windows := one\n",
                      "GATED", "Error: Frame vectors: \"number of time windows\" [1] is not a count from 0 to 65535: \"one\""},
        // A second energy window with more frame groups than Number of Phases counts.
        BadCountsCase{"PhaseAboveNumberOfPhases",
                      "!GENERAL IMAGE DATA :=\n!type of data := Dynamic\n!total number of images := 3\n"
                      "number of energy windows := 2\nenergy window [1] := a\n!DYNAMIC STUDY (general) :=\n"
                      "number of frame groups := 1\n!Dynamic Study (each frame group) :=\n"
                      "!number of images this frame group := 1\nenergy window [2] := b\n"
                      "!DYNAMIC STUDY (general) :=\nnumber of frame groups := 2\n"
                      "!Dynamic Study (each frame group) :=\n!number of images this frame group := 1\n"
                      "!Dynamic Study (each frame group) :=\n!number of images this frame group := 1\n",
                      "DYNAMIC", "Error: Frame vectors: frame 3 has phase 2, more than Number of Phases (0054,0031) 1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Rela0054, CountsThatAreMissingCountOne)
{
    header(std::string(kHead) + "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 1\n");
    kind("GATED");
    ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
    ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0);
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(vectors(), "0054,0010=1 0054,0020=1 0054,0060=1 0054,0070=1");
}

TEST_F(Rela0054, OtherKindsHaveNeitherPointerValueNorVectors)
{
    header(std::string(kHead) + "total number of images := 3\n");
    kind("WHOLE BODY SPOT");
    ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
    ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0);
    EXPECT_EQ(vec.number, 3);
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(added(), "0028,0008=\"3 \" 0028,0009=");
    done_Vectors(&vec);
    EXPECT_EQ(vec.number, 0);
}

}  // namespace
