// Conversion rules of group 0054: the NM counts, the frame vectors that make_Vectors builds, the
// vector rules, the elements of the sequence items and the NM information sequences.
#include <gtest/gtest.h>

#include "nm.h"

namespace {

using convert::kHead;
using nmtest::HandedRow;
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

// Frame groups of 3 and 2 images, which make up the 5 of the total. The groups differ on purpose:
// the second has no "pause between images" key, so its phase item has to fall back on a default,
// and the times have fractions, so the step from seconds to whole milliseconds is exercised as
// well.
const std::string kDynamic3and2 =
    "!GENERAL IMAGE DATA :=\n!type of data := Dynamic\n!total number of images := 5\n"
    "number of energy windows := 1\nenergy window [1] := Tl201\n"
    "!DYNAMIC STUDY (general) :=\nnumber of frame groups := 2\n"
    "!Dynamic Study (each frame group) :=\n!frame group number := 1\n!number of images this frame group := 3\n"
    "!image duration (sec) := 12.5\npause between images (sec) := 0.7\npause between frame groups (sec) := 2.3\n"
    "!Dynamic Study (each frame group) :=\n!frame group number := 2\n!number of images this frame group := 2\n"
    "!image duration (sec) := 30\npause between frame groups (sec) := 1.5\n";

// One time window whose 8 images are the whole total, so the time slot runs from 1 to 8 while the
// other vectors stay at 1. The header names no energy window and gives no levels, so the expected
// energy item has no 0054,0018 and holds a range sequence with a single empty item.
const std::string kGated1x8 =
    "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 8\n"
    "number of energy windows := 1\n!GATED STUDY (general) :=\nnumber of time windows := 1\n"
    "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 8\n"
    "!image duration (sec) := 0.1\nframing type := Backward\n";

// Two time windows of 2 and 3 images.
const std::string kGated2and3 =
    "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 5\n"
    "number of energy windows := 1\n!GATED STUDY (general) :=\nnumber of time windows := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 2\n!number of images in time window := 3\n";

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

// The same heads with the keys of their projections given once for both, before one acquired
// data block per head.
const std::string kTomo2x3Once =
    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 6\n"
    "number of energy windows := 1\nenergy window [1] := Tc99m\n"
    "!SPECT STUDY (general) :=\nnumber of detector heads := 2\n!process status := Acquired\n"
    "!number of projections := 3\n!extent of rotation := 180\n!time per projection (sec) := 20\n"
    "!SPECT STUDY (acquired data) :=\n!direction of rotation := CW\nstart angle := 90\nRadius := 200\n"
    "!SPECT STUDY (acquired data) :=\n!direction of rotation := CCW\nstart angle := 270\nRadius := 200\n";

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

// A reconstruction of 4 slices. The 64 projections tell how the data was acquired and don't count
// as frames: the total is 4, and they appear just in the rotation item, as 0054,0053=64 and as the
// angular step 360 / 64 = 5.625. Number of detector heads, direction and start angle are left out,
// so the case also shows what stands in for them.
const std::string kReconTomo =
    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 4\n"
    "number of energy windows := 1\nenergy window [1] := Tc99m\n"
    "!SPECT STUDY (general) :=\n!process status := Reconstructed\n!number of projections := 64\n"
    "!extent of rotation := 360\n!SPECT STUDY (reconstructed data) :=\n!number of slices := 4\n";

// Two time windows of 2 images and two heads of 3 projections, in the nesting given.
std::string gated_tomo(const char *outer)
{
    // The total is 2 heads x 3 projections x 2 time windows x 2 images = 24. With "SPECT" outside,
    // the time slot moves fastest: frame 3 begins window 2, frame 5 projection 2 and frame 13 head
    // 2. With "Gated" outside, the projection moves fastest: frame 4 begins head 2, frame 7 slot 2
    // and frame 13 window 2. The framing method stands in the first time window alone, yet both
    // gated items are expected to have it. No direction of rotation is given, so the definition's
    // default is expected.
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

// Frames are 2 time windows x 2 images x 3 slices = 12, with the slice moving fastest. There is no
// number of projections or extent of rotation, so the rotation item must come out with an empty
// angular step and extent, and with 1 as its number of frames.
const std::string kReconGatedTomo =
    "!GENERAL IMAGE DATA :=\n!type of data := GSPECT\n!total number of images := 12\n"
    "number of energy windows := 1\n!GATED SPECT STUDY (general) :=\n!process status := Reconstructed\n"
    "number of time windows := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 1\n!number of images in time window := 2\n"
    "!Gated Study (each time window) :=\n!time window number := 2\n!number of images in time window := 2\n"
    "!SPECT STUDY (reconstructed data) :=\n!number of slices := 3\n";

// Fixture for the tests of this group. It adds the frame vectors to NMRules, plus helpers that
// follow a conversion: start reads a header and writes the frame pointer, make_Vectors fills vec
// from the header's counts, put_Vectors writes vec into the object, and shown, vectors and counts
// turn chosen elements back into text that can be compared with an expected string.
class Rela0054 : public nmtest::NMRules {
protected:
    void TearDown() override
    {
        // Runs after each test of the fixture, also after those that never built vectors, those
        // where make_Vectors failed and one that has already called done_Vectors itself. That
        // works because vec starts zeroed and done_Vectors can be called again on an emptied
        // struct. It comes before the base class takes down its own state.
        done_Vectors(&vec);
        NMRules::TearDown();
    }

    // Reads kHead and lines (against the project's definition when project is set), sets the study
    // kind and runs the Number of Frames rule (when frames is set) and the Frame Increment Pointer rule.
    void start(const std::string &lines, const char *type3, bool project = false, bool frames = true)
    {
        // The header has to be read and the study kind set before either rule runs, since the
        // rules look at both. With project false the definition's defaults don't apply, so a key
        // that the lines leave out is really absent; tests of defaults pass true.
        header(std::string(kHead) + lines, project);
        kind(type3);
        // Callers that set V.number_of_frames by hand, or that test a rule which doesn't need it,
        // pass false. The object then starts without (0028,0008).
        if (frames) {
            // A failed ASSERT returns from this helper and not from the test that called it. The
            // test is marked as failed but goes on with its next statement, so later failures in
            // the same test may just follow from this one.
            ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
        }
        // Runs in both cases, because the vector, phase and gated rules decide by the pointer
        // whether they apply: a vector that (0028,0009) doesn't list is not written, and its
        // sequence is not added.
        ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
    }

    // The NM Multi-frame module and the information sequences in the order of the NM object, then
    // the vectors: what a conversion of the study kind makes of the header.
    void convert_frames(const std::string &lines, const char *type3)
    {
        // The project's definition is used here, so the expected items contain its defaults, such
        // as "CW" for a missing direction of rotation and "forward" for a missing framing method.
        start(lines, type3, true);
        // At this point the object has Number of Frames and the pointer but none of the group 0054
        // counts, which the loop below adds. The vectors therefore have to come from the header's
        // own counts, and the test sees whether these agree with the count elements written
        // afterwards. The complaints are printed on failure, since the return value alone doesn't
        // tell the reason.
        ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0) << ::testing::PrintToString(complaints());
        // The counts must be in the object before the sequences, which make as many items as the
        // count element says: without Number of Energy Windows the energy window sequence stays
        // empty even if the header names a window. The count rules run for each kind and add
        // nothing where they don't apply, so no choice is needed for them here.
        for (i2d_rule rule : {f_Number_of_Energy_Windows_0054_0011, f_Number_of_Detectors_0054_0021,
                              f_Number_of_Phases_0054_0031, f_Number_of_Rotations_0054_0051,
                              f_Number_of_R_R_Intervals_0054_0061, f_Number_of_Time_Slots_0054_0071,
                              f_Number_of_Slices_0054_0081, f_Energy_Window_Information_Sequence_0054_0012,
                              f_Detector_Information_Sequence_0054_0022})
            ASSERT_EQ(run(rule), 0);
        // Copied into a std::string so that == compares the text; on two const char pointers it
        // would compare addresses. The conditions below choose the sequences that belong to the
        // kind. A gated tomographic study gets both the rotation and the gated one, a static study
        // neither.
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
        // Put last, after the sequences. The position in the object doesn't matter to the checks,
        // because shown looks elements up by number and renders them in the order it was asked
        // for.
        put_Vectors(&app, io.O, &vec);
    }

    // render() of the top-level elements of group 0054 (and of (0028,0009)) with these element numbers.
    std::string shown(uint16_t group, std::initializer_list<uint16_t> elements)
    {
        // The result joins the elements found with one space, in the order of the argument list.
        // Elements that are absent leave no trace, so a missing vector shows as a shorter string,
        // and the result is empty when none of them exist.
        std::string s;
        for (uint16_t e : elements) {
            DicomObjectElement *n = io.O->root->first;
            // Walks the top level of the object alone, so a 0054,0200 inside a detector or
            // rotation item is never mistaken for one at the top. The first element with the
            // number is taken.
            while (n && !(n->elem.Tag1 == group && n->elem.Tag2 == e))
                n = n->next;
            if (!n)
                continue;
            // render works on a parent and its list of children. To get one element's text, a
            // temporary parent on the stack points at it, and the element's link to its successor
            // is cut for the duration of the call. The element stays in the object's list; holder
            // merely borrows it.
            DicomObjectElement holder{};
            holder.first = holder.last = n;
            DicomObjectElement *next = n->next;
            n->next = nullptr;
            if (!s.empty())
                s += ' ';
            s += render(&holder);
            // Puts back the link that was cut above. Without this the object would lose all
            // elements after n, and later lookups as well as the cleanup would no longer reach
            // them. Nothing may return between the cut and this line.
            n->next = next;
        }
        return s;
    }
    std::string vectors()
    {
        // The nine vectors in ascending element order: energy window, detector, phase, rotation,
        // R-R interval, time slot, slice, angular view and time slice. Expected strings have to
        // list them in this order.
        return shown(0x0054, {0x0010, 0x0020, 0x0030, 0x0050, 0x0060, 0x0070, 0x0080, 0x0090, 0x0100});
    }
    // The counts that belong to the vectors above, also ascending. Angular views and time slices
    // have no count element in this list, so it is two shorter than the list of vectors.
    std::string counts() { return shown(0x0054, {0x0011, 0x0021, 0x0031, 0x0051, 0x0061, 0x0071, 0x0081}); }

    // Value-initialised, so that its pointers are null and its number is 0 before make_Vectors
    // runs. TearDown relies on this for tests that never build vectors. The arrays belong to this
    // struct until done_Vectors releases them.
    S_vectors vec{};
};

// The Done-when kinds of the frame vectors: pointer, vectors, counts and the sequence items.
struct KindCase {
    // Names the test in gtest's output. It must be unique within the suite and made of letters,
    // digits and underscores, as gtest demands of the names of parameterized tests.
    const char *name;
    std::string lines;
    // The study kind that the conversion goes by. It is passed separately from the "type of data"
    // line: both "TOMO" and "RECON TOMO" cases have Tomographic there.
    const char *type3;
    // Expected texts in the notation of render: numbers joined by backslashes, text in quotes with
    // the space that pads it to an even length, sequences in square brackets and items in braces.
    // An element that is present but empty reads as "0054,0200=", while an empty string here means
    // that the element must not exist at all.
    std::string pointer, vectors, counts, energy, detectors, rotation, gated, phase;
    // The full list of messages expected, in order. The default lets cases without messages leave
    // the field out, and it still demands that there are none.
    std::vector<std::string> complaints{};
    // gtest prints a parameter when its test fails. With this operator it prints the name of the
    // case; otherwise it would fall back on a dump of the struct's bytes.
    friend std::ostream &operator<<(std::ostream &os, const KindCase &c) { return os << c.name; }
};

class Rela0054Kinds : public Rela0054, public ::testing::WithParamInterface<KindCase> {};

TEST_P(Rela0054Kinds, PointerVectorsCountsAndItems)
{
    const KindCase &c = GetParam();
    // An assertion that fails inside convert_frames ends that helper and not this test, so the
    // comparisons below still run on a half-built object. Look at the first failure reported, not
    // at the mismatches that follow it.
    convert_frames(c.lines, c.type3);
    // The checks from here on use EXPECT, so one run shows all parts of the object that differ.
    // That helps when a change to the loops moves pointer, vectors and counts together.
    EXPECT_EQ(shown(0x0028, {0x0009}), c.pointer);
    EXPECT_EQ(vectors(), c.vectors);
    EXPECT_EQ(counts(), c.counts);
    EXPECT_EQ(shown(0x0054, {0x0012}), c.energy);
    EXPECT_EQ(shown(0x0054, {0x0022}), c.detectors);
    EXPECT_EQ(shown(0x0054, {0x0052}), c.rotation);
    EXPECT_EQ(shown(0x0054, {0x0062}), c.gated);
    EXPECT_EQ(shown(0x0054, {0x0032}), c.phase);
    // Compares the whole list, so an unexpected warning fails the case even if all the elements
    // are right.
    EXPECT_EQ(complaints(), c.complaints);
}

// The Type 2 attributes of a detector item that the header does not give, before its start angle.
const std::string kDetectorItem = "0018,1181= 0018,1182= 0018,1183= 0018,1184= 0020,0032= 0020,0037= ";

// What the two nestings of a gated tomographic study share: all but the order of the frames.
const struct {
    // The rotation step is 360 / 3 = 120, from the first head's projections, and both framing
    // values come from "Mixed", written as "forward/backward". The struct adds kDetectorItem to
    // its texts at start-up and so has to stand below it: objects at namespace scope in one file
    // are initialised in the order of their definitions.
    std::string counts, energy, detectors, rotation, gated;
} kGatedTomo = {
    "0054,0011=1 0054,0021=2 0054,0051=1 0054,0061=2 0054,0071=2", "0054,0012[{0054,0013[{}]}]",
    "0054,0022[{" + kDetectorItem + "0054,0200=\"0.000000\"}{" + kDetectorItem + "0054,0200=\"180.000000\"}]",
    "0054,0052[{0054,0200=\"0.000000\" 0018,1144=\"120.000000\" 0018,1140=\"CW\" 0018,1143=\"360.000000\" "
    "0018,1242= 0054,0053=3}]",
    "0054,0062[{0018,1064=\"forward/backward\" 0054,0063[]}{0018,1064=\"forward/backward\" 0054,0063[]}]"};

// What the two layouts of two heads of 3 projections share: all but the rotation's radius.
const struct {
    // With 3 projections per head, the detector vector is 1 for frames 1 to 3 and 2 for frames 4
    // to 6, while the angular view starts again at 1 with the second head. Both heads belong to
    // one rotation. "90.000000" has 9 characters and gets a padding space; "270.000000" has 10 and
    // gets none.
    std::string pointer, vectors, counts, energy, detectors;
} kTomo2Heads = {
    "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090",
    "0054,0010=1\\1\\1\\1\\1\\1 0054,0020=1\\1\\1\\2\\2\\2 0054,0050=1\\1\\1\\1\\1\\1 0054,0090=1\\2\\3\\1\\2\\3",
    "0054,0011=1 0054,0021=2 0054,0051=1", "0054,0012[{0054,0018=\"Tc99m \" 0054,0013[{}]}]",
    "0054,0022[{" + kDetectorItem + "0054,0200=\"90.000000 \"}{" + kDetectorItem + "0054,0200=\"270.000000\"}]"};

// In the static case 2 energy windows x 2 images give 1\1\2\2. Its levels show two treatments:
// "100.5" is a plain number and is kept as written, apart from padding, while "120 keV" carries a
// unit and comes out as "120.000000". For heads with 3 and 2 projections the frames are 3 + 2 = 5,
// and the rotation item takes 3 from head 1, with a step of 180 / 3 = 60.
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
        KindCase{"Tomo2HeadsOf3", kTomo2x3, "TOMO", kTomo2Heads.pointer, kTomo2Heads.vectors, kTomo2Heads.counts,
                 kTomo2Heads.energy, kTomo2Heads.detectors,
                 // One rotation, of head 1; the heads' radii differ, so it has none.
                 "0054,0052[{0054,0200=\"90.000000 \" 0018,1144=\"60.000000 \" 0018,1140=\"CW\" "
                 "0018,1143=\"180.000000\" 0018,1242=\"20000 \" 0054,0053=3}]",
                 "", "",
                 {"Warning: Radial Position (0018,1142) left out of the rotation: detector head 1 gives Radius "
                  "\"200\", head 2 \"205\""}},
        // The same heads with the keys of the heads' projections given once in SPECT STUDY
        // (general), then one acquired data block per head: both heads take them, and their one
        // radius is the rotation's.
        KindCase{"Tomo2HeadsKeysOnce", kTomo2x3Once, "TOMO", kTomo2Heads.pointer, kTomo2Heads.vectors,
                 kTomo2Heads.counts, kTomo2Heads.energy, kTomo2Heads.detectors,
                 "0054,0052[{0054,0200=\"90.000000 \" 0018,1144=\"60.000000 \" 0018,1140=\"CW\" "
                 "0018,1143=\"180.000000\" 0018,1242=\"20000 \" 0018,1142=\"200.000000\" 0054,0053=3}]",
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
        // Time windows of 2 and 3 images: the time slots of each window count its own images, and
        // Number of Time Slots is that of the largest window.
        KindCase{"GatedWindowsOf2And3", kGated2and3, "GATED", "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070",
                 "0054,0010=1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1 0054,0060=1\\1\\2\\2\\2 "
                 "0054,0070=1\\2\\1\\2\\3",
                 "0054,0011=1 0054,0021=1 0054,0061=2 0054,0071=3", "0054,0012[{0054,0013[{}]}]",
                 "0054,0022[{" + kDetectorItem + "0054,0200=}]", "",
                 "0054,0062[{0018,1064=\"forward \" 0054,0063[]}{0018,1064=\"forward \" 0054,0063[]}]", ""},
        KindCase{"GatedTomoSpectOuter", gated_tomo("SPECT"), "GATED TOMO",
                 "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0060\\0054,0070\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0020=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2 "
                 "0054,0050=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0060=1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2\\1\\1\\2\\2 "
                 "0054,0070=1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2\\1\\2 "
                 "0054,0090=1\\1\\1\\1\\2\\2\\2\\2\\3\\3\\3\\3\\1\\1\\1\\1\\2\\2\\2\\2\\3\\3\\3\\3",
                 kGatedTomo.counts, kGatedTomo.energy, kGatedTomo.detectors, kGatedTomo.rotation, kGatedTomo.gated,
                 ""},
        KindCase{"GatedTomoGatedOuter", gated_tomo("Gated"), "GATED TOMO",
                 "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0060\\0054,0070\\0054,0090",
                 "0054,0010=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0020=1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2\\1\\1\\1\\2\\2\\2 "
                 "0054,0050=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1 "
                 "0054,0060=1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2\\2 "
                 "0054,0070=1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2\\1\\1\\1\\1\\1\\1\\2\\2\\2\\2\\2\\2 "
                 "0054,0090=1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3\\1\\2\\3",
                 kGatedTomo.counts, kGatedTomo.energy, kGatedTomo.detectors, kGatedTomo.rotation, kGatedTomo.gated,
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
    nmtest::named<KindCase>);

// The test studies of the Interfile reader, as a site writes them: their counts describe their frames.
struct StudyCase {
    // The study's name is both what is loaded and the suffix of the test's name, so it has to keep
    // to letters, digits and underscores. The kind is given here because the test sets it itself.
    const char *study, *type3;
    // Vectors expected in the order of vectors(). The counts and the sequence items are not
    // checked for these studies.
    std::string vectors;
    friend std::ostream &operator<<(std::ostream &os, const StudyCase &c) { return os << c.study; }
};

class Rela0054Studies : public Rela0054, public ::testing::WithParamInterface<StudyCase> {};

TEST_P(Rela0054Studies, VectorsDescribeEveryFrame)
{
    const StudyCase &c = GetParam();
    // Takes the place of the header text in the other suites, which is why start isn't used: start
    // would read its own header from a string. The kind and the two rules that follow repeat what
    // start does after reading, in the same order.
    study(c.study);
    kind(c.type3);
    ASSERT_EQ(run(f_Number_of_Frames_0028_0008), 0);
    ASSERT_EQ(run(f_Frame_Increment_Pointer_0028_0009), 0);
    // Success already says something here, since make_Vectors fails when the header's counts
    // describe more or fewer frames than the total number of images. The comparison below then
    // checks the order of the frames.
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0) << ::testing::PrintToString(complaints());
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(vectors(), c.vectors);
}

// The repeated two-head study has 4 and 3 projections, so there are 7 frames and the second head's
// views end at 3. In the gated tomographic study each of 4 projections holds 2 time slots: the
// view reads 1\1\2\2 and so on while the slot alternates between 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Studies,
    ::testing::Values(
        StudyCase{"static_1win", "STATIC", "0054,0010=1\\1 0054,0020=1\\1"},
        StudyCase{"static_2win", "STATIC", "0054,0010=1\\2 0054,0020=1\\1"},
        StudyCase{"dynamic_2groups", "DYNAMIC",
                  "0054,0010=1\\1\\1\\1\\1 0054,0020=1\\1\\1\\1\\1 0054,0030=1\\1\\1\\2\\2 0054,0100=1\\2\\3\\1\\2"},
        StudyCase{"gated", "GATED",
                  "0054,0010=1\\1\\1\\1 0054,0020=1\\1\\1\\1 0054,0060=1\\1\\1\\1 0054,0070=1\\2\\3\\4"},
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

// Two energy windows whose time windows and heads differ: the header's time windows and heads
// follow one another, so the second energy window's counts are their later occurrences, while the
// values written restart in each energy window.
struct WindowsCase {
    const char *name;
    // Here the keys of the time windows, heads and projections carry no index. Which energy window
    // they belong to follows from how many occurrences the windows before have used up, so the
    // order of the lines is part of the test.
    std::string lines;
    const char *type3;
    // The number expected for a frame is its place within its own energy window, not the
    // occurrence of the key that its count was read from.
    std::string vectors;
    friend std::ostream &operator<<(std::ostream &os, const WindowsCase &c) { return os << c.name; }
};

class Rela0054Windows : public Rela0054, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(Rela0054Windows, OccurrencesGoOnAcrossEnergyWindows)
{
    const WindowsCase &c = GetParam();
    // Reads with the project's definition and writes Number of Frames and the pointer. The count
    // rules are not run, so a wrong vector in this suite points at make_Vectors and not at them.
    start(c.lines, c.type3, true);
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0) << ::testing::PrintToString(complaints());
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(vectors(), c.vectors);
}

// One time window of 2 images and one head of 2 projections, then one time window of one image and
// one head of one projection, nested as given.
std::string gated_tomo_two_windows(const char *outer)
{
    // Energy window 1 has 2 images x 2 projections = 4 frames and window 2 has 1 x 1 = 1, which
    // gives the total of 5. The two nestings differ just in frames 2 and 3: with "SPECT" outside
    // frame 2 is slot 2 of projection 1, with "Gated" outside it is slot 1 of projection 2. Frame
    // 5 is the same in both, with energy window 2 and 1 in the other vectors.
    return std::string("!GENERAL IMAGE DATA :=\n!type of data := GSPECT\n!total number of images := 5\n"
                       "number of energy windows := 2\nenergy window [1] := a\n!GATED SPECT STUDY (general) :=\n"
                       "!process status := Acquired\nGated SPECT nesting outer level := ") +
           outer +
           "\nnumber of time windows := 1\n!Gated Study (each time window) :=\n!number of images in time window := 2\n"
           "number of detector heads := 1\n!number of projections := 2\n"
           "energy window [2] := b\n!GATED SPECT STUDY (general) :=\nnumber of time windows := 1\n"
           "!Gated Study (each time window) :=\n!number of images in time window := 1\n"
           "number of detector heads := 1\n!number of projections := 1\n";
}

// In the gated case the time windows hold 2, 1 and 1 images, and the third belongs to energy
// window 2. Frame 4 thus reads its count from the third occurrence but is written as R-R interval
// 1. In the tomographic case frame 4 in the same way reads the third "number of projections" and
// is written as detector 1. Counting again from the first occurrence would give energy window 2 a
// first time window or head of 2 frames, one too many for the total.
INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Windows,
    ::testing::Values(
        WindowsCase{"Gated",
                    "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 4\n"
                    "number of energy windows := 2\nenergy window [1] := a\n!GATED STUDY (general) :=\n"
                    "number of time windows := 2\n"
                    "!Gated Study (each time window) :=\n!number of images in time window := 2\n"
                    "!Gated Study (each time window) :=\n!number of images in time window := 1\n"
                    "energy window [2] := b\n!GATED STUDY (general) :=\nnumber of time windows := 1\n"
                    "!Gated Study (each time window) :=\n!number of images in time window := 1\n",
                    "GATED", "0054,0010=1\\1\\1\\2 0054,0020=1\\1\\1\\1 0054,0060=1\\1\\2\\1 0054,0070=1\\2\\1\\1"},
        WindowsCase{"Tomo",
                    "!GENERAL IMAGE DATA :=\n!type of data := Tomographic\n!total number of images := 4\n"
                    "number of energy windows := 2\nenergy window [1] := a\n!SPECT STUDY (general) :=\n"
                    "number of detector heads := 2\n!process status := Acquired\n"
                    "!number of projections := 2\n!number of projections := 1\n"
                    "energy window [2] := b\n!SPECT STUDY (general) :=\nnumber of detector heads := 1\n"
                    "!number of projections := 1\n",
                    "TOMO", "0054,0010=1\\1\\1\\2 0054,0020=1\\1\\2\\1 0054,0050=1\\1\\1\\1 0054,0090=1\\2\\1\\1"},
        WindowsCase{"GatedTomoSpectOuter", gated_tomo_two_windows("SPECT"), "GATED TOMO",
                    "0054,0010=1\\1\\1\\1\\2 0054,0020=1\\1\\1\\1\\1 0054,0050=1\\1\\1\\1\\1 "
                    "0054,0060=1\\1\\1\\1\\1 0054,0070=1\\2\\1\\2\\1 0054,0090=1\\1\\2\\2\\1"},
        WindowsCase{"GatedTomoGatedOuter", gated_tomo_two_windows("Gated"), "GATED TOMO",
                    "0054,0010=1\\1\\1\\1\\2 0054,0020=1\\1\\1\\1\\1 0054,0050=1\\1\\1\\1\\1 "
                    "0054,0060=1\\1\\1\\1\\1 0054,0070=1\\1\\2\\2\\1 0054,0090=1\\2\\1\\2\\1"}),
    nmtest::named<WindowsCase>);

// Vectors that would not describe the object's frames stop the conversion: make_Vectors fails,
// says why and leaves no array behind.
struct BadCountsCase {
    const char *name;
    std::string lines;
    const char *type3;
    // The text of the last message, complete with the quoted key, its occurrence in brackets and
    // the value found. A change of wording in make_Vectors has to be made here too.
    std::string error;
    friend std::ostream &operator<<(std::ostream &os, const BadCountsCase &c) { return os << c.name; }
};

class Rela0054BadCounts : public Rela0054, public ::testing::WithParamInterface<BadCountsCase> {};

TEST_P(Rela0054BadCounts, StopWithAnError)
{
    const BadCountsCase &c = GetParam();
    // The rules that start runs must succeed even on these headers. The bad count has to be found
    // by make_Vectors and not earlier, or the test would stop proving what it is for.
    start(c.lines, c.type3, true);
    EXPECT_EQ(make_Vectors(&app, I, &vec, &V), -1);
    // Covers the nine arrays of the struct, including those the study kind never uses. Some of the
    // cases fail partway through the frames, when arrays may already have been filled, so this
    // checks that the failing path cleans up after itself. TearDown then calls done_Vectors on the
    // same struct.
    for (uint16_t *array : {vec.ewindow, vec.detector, vec.phase, vec.rotation, vec.rr, vec.tslot, vec.slice,
                            vec.aview, vec.tslice})
        EXPECT_EQ(array, nullptr);
    std::vector<std::string> said = complaints();
    // Must be an ASSERT: calling back() on an empty vector is undefined, so the test has to end
    // here if nothing was said.
    ASSERT_FALSE(said.empty());
    // Compares the last message alone; messages that came before it are not looked at.
    EXPECT_EQ(said.back(), c.error);
}

// A std::string and not a literal, because the cases append further literals with +, which two
// literals can't do. It gives no number of energy windows, and a missing count stands for 1.
const std::string kStaticHead = "!GENERAL IMAGE DATA :=\n!type of data := Static\n";

// With 4 images per window, a total of 5 is reported with both numbers, while a total of 3 is
// reported as "more than", because the loop ends at frame 4 and never learns the full sum. 65535
// is still a valid count, and 65535 windows fail at the third frame. The control byte is written
// as two adjacent literals because a hex escape takes in all hex digits that follow, and the 1
// would become part of it. In the phase case, frames 2 and 3 are phases 1 and 2 of the second
// window.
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
                      "GATED",
                      "Error: Frame vectors: \"number of time windows\" [1] is not a count from 0 to 65535: \"one\""},
        BadCountsCase{"CountWithAControlByte",
                      "!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 2\n"
                      "!GATED STUDY (general) :=\nnumber of time windows := \x9b" "1m\n",
                      "GATED",
                      "Error: Frame vectors: \"number of time windows\" [1] is not a count from 0 to 65535: "
                      "\"\\x9B1m\""},
        // A second energy window with more frame groups than Number of Phases counts.
        BadCountsCase{"PhaseAboveNumberOfPhases",
                      "!GENERAL IMAGE DATA :=\n!type of data := Dynamic\n!total number of images := 3\n"
                      "number of energy windows := 2\nenergy window [1] := a\n!DYNAMIC STUDY (general) :=\n"
                      "number of frame groups := 1\n!Dynamic Study (each frame group) :=\n"
                      "!number of images this frame group := 1\nenergy window [2] := b\n"
                      "!DYNAMIC STUDY (general) :=\nnumber of frame groups := 2\n"
                      "!Dynamic Study (each frame group) :=\n!number of images this frame group := 1\n"
                      "!Dynamic Study (each frame group) :=\n!number of images this frame group := 1\n",
                      "DYNAMIC",
                      "Error: Frame vectors: frame 3 has phase 2, more than Number of Phases (0054,0031) 1"}),
    nmtest::named<BadCountsCase>);

TEST_F(Rela0054, CountsThatAreMissingCountOne)
{
    // The header has a total and no other count, and is read without the project's definition, so
    // the ones don't come from its defaults. The total has to be 1: the missing counts multiply to
    // a single frame, and a larger total would make make_Vectors fail.
    start("!GENERAL IMAGE DATA :=\n!type of data := Gated\n!total number of images := 1\n", "GATED");
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0);
    put_Vectors(&app, io.O, &vec);
    EXPECT_EQ(vectors(), "0054,0010=1 0054,0020=1 0054,0060=1 0054,0070=1");
}

TEST_F(Rela0054, OtherKindsHaveNeitherPointerValueNorVectors)
{
    // A kind without frame vectors. Its pointer is still written, but empty. The total of 3 images
    // has no further counts to back it up, and make_Vectors must accept that, as there are no
    // loops to compare it with.
    start("total number of images := 3\n", "WHOLE BODY SPOT");
    ASSERT_EQ(make_Vectors(&app, I, &vec, &V), 0);
    // The number of frames is kept even though there are no arrays, so number alone doesn't tell
    // whether vectors exist.
    EXPECT_EQ(vec.number, 3);
    put_Vectors(&app, io.O, &vec);
    // Compares all that was added and not just the vectors. put_Vectors must leave the object as
    // it was when there is nothing to write. The 3 is text and so is padded to two characters.
    EXPECT_EQ(added(), "0028,0008=\"3 \" 0028,0009=");
    // Called here to see that the number goes back to 0. TearDown calls it a second time on the
    // same struct.
    done_Vectors(&vec);
    EXPECT_EQ(vec.number, 0);
}


// Start of the warning that a count rule gives before it falls back on 1. The same kind of value
// is treated more strictly by make_Vectors, which reports an error and stops, because a guessed
// count would give vectors that don't fit the frames.
const char kNotACount[] = "Warning: Not an integer from 0 to 65535 in Interfile key ";

// A row gives the rule, the kind, the header lines and all that the rule is expected to add. In
// rows that end in true the pointer is written first, which is why their text begins with
// 0028,0009; those rules look there to see whether they apply. Number of Phases thus ignores
// "number of frame groups" in a static study. Reconstructed kinds get 1 energy window and 1
// detector even if the header says 3 or 2. 65536 is the first value too large for 16 bits and
// falls back on 1.
NM_KIND_TABLE(
    Rela0054,
    // The counts of NM Multi-frame.
    KindRow{"EnergyWindows", f_Number_of_Energy_Windows_0054_0011, "STATIC", "number of energy windows := 3\n",
            "0054,0011=3", {}},
    KindRow{"EnergyWindowsOfReconstructionAreOne", f_Number_of_Energy_Windows_0054_0011, "RECON TOMO",
            "number of energy windows := 3\n", "0054,0011=1", {}},
    KindRow{"EnergyWindowsDefaultOne", f_Number_of_Energy_Windows_0054_0011, "STATIC", "", "0054,0011=1", {}},
    KindRow{"EnergyWindowsNotACountDefaultOne", f_Number_of_Energy_Windows_0054_0011, "STATIC",
            "number of energy windows := many\n", "0054,0011=1",
            {std::string(kNotACount) + "\"number of energy windows\": \"many\""}},
    KindRow{"EnergyWindowsBeyond16BitsDefaultOne", f_Number_of_Energy_Windows_0054_0011, "STATIC",
            "number of energy windows := 65536\n", "0054,0011=1",
            {std::string(kNotACount) + "\"number of energy windows\": \"65536\""}},
    KindRow{"Detectors", f_Number_of_Detectors_0054_0021, "TOMO", "number of detector heads := 2\n",
            "0054,0021=2", {}},
    KindRow{"DetectorsOfReconstructionAreOne", f_Number_of_Detectors_0054_0021, "RECON GATED TOMO",
            "number of detector heads := 2\n", "0054,0021=1", {}},
    KindRow{"DetectorsDefaultOne", f_Number_of_Detectors_0054_0021, "TOMO", "", "0054,0021=1", {}},
    KindRow{"PhasesOfDynamic", f_Number_of_Phases_0054_0031, "DYNAMIC", "number of frame groups := 3\n",
            "0028,0009=0054,0010\\0054,0020\\0054,0030\\0054,0100 0054,0031=3", {}, true},
    KindRow{"NoPhasesInStatic", f_Number_of_Phases_0054_0031, "STATIC", "number of frame groups := 3\n",
            "0028,0009=0054,0010\\0054,0020", {}, true},
    KindRow{"RotationsOfTomo", f_Number_of_Rotations_0054_0051, "TOMO", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090 0054,0051=1", {}, true},
    KindRow{"RotationsOfReconstruction", f_Number_of_Rotations_0054_0051, "RECON TOMO", "",
            "0028,0009=0054,0080 0054,0051=1", {}, true},
    KindRow{"NoRotationsInGated", f_Number_of_Rotations_0054_0051, "GATED", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070", {}, true},
    KindRow{"RRIntervals", f_Number_of_R_R_Intervals_0054_0061, "GATED", "number of time windows := 2\n",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070 0054,0061=2", {}, true},
    KindRow{"RRIntervalsDefaultOne", f_Number_of_R_R_Intervals_0054_0061, "RECON GATED TOMO", "",
            "0028,0009=0054,0060\\0054,0070\\0054,0080 0054,0061=1", {}, true},
    KindRow{"TimeSlots", f_Number_of_Time_Slots_0054_0071, "GATED", "number of images in time window := 16\n",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070 0054,0071=16", {}, true},
    KindRow{"TimeSlotsDefaultOne", f_Number_of_Time_Slots_0054_0071, "GATED", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070 0054,0071=1", {}, true},
    KindRow{"Slices", f_Number_of_Slices_0054_0081, "RECON TOMO", "number of slices := 64\n",
            "0028,0009=0054,0080 0054,0081=64", {}, true},
    KindRow{"NoSlicesInTomo", f_Number_of_Slices_0054_0081, "TOMO", "number of slices := 64\n",
            "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090", {}, true},
    // Type of Detector Motion.
    KindRow{"MotionStepped", f_Type_of_Detector_Motion_0054_0202, "TOMO", "acquisition mode := Stepped\n",
            "0054,0202=\"STEP AND SHOOT\"", {}},
    KindRow{"MotionContinuous", f_Type_of_Detector_Motion_0054_0202, "TOMO", "acquisition mode := continuous\n",
            "0054,0202=\"CONTINUOUS\"", {}},
    KindRow{"MotionOtherWordAddsNothing", f_Type_of_Detector_Motion_0054_0202, "TOMO",
            "acquisition mode := step\n", "", {}},
    KindRow{"MotionWithoutValueAddsNothing", f_Type_of_Detector_Motion_0054_0202, "TOMO", "", "", {}},
    // Sequences without items, and those whose count or vector is missing.
    KindRow{"RadiopharmaceuticalsWithoutItems", f_Radiopharmaceutical_Information_Sequence_0054_0016, "STATIC",
            "", "0054,0016[]", {}},
    KindRow{"RadionuclideCodesWithoutItems", f_Radionuclide_Code_Sequence_0054_0300, "STATIC", "", "0054,0300[]",
            {}},
    KindRow{"OrientationCodesWithoutItems", f_Patient_Orientation_Code_Sequence_0054_0410, "STATIC", "",
            "0054,0410[]", {}},
    KindRow{"GantryRelationshipWithoutItems", f_Patient_Gantry_Relationship_Code_Sequence_0054_0414, "STATIC", "",
            "0054,0414[]", {}},
    KindRow{"DataInformationWithoutItems", f_Data_Information_Sequence_0054_0063, "GATED", "", "0054,0063[]", {}},
    KindRow{"EnergyWindowsWithoutTheirCount", f_Energy_Window_Information_Sequence_0054_0012, "STATIC",
            "energy window := Tc99m\n", "0054,0012[]", {}},
    KindRow{"NoPhaseItemsWithoutPhaseVector", f_Phase_Information_Sequence_0054_0032, "GATED", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0060\\0054,0070", {}, true},
    KindRow{"NoGatedItemsWithoutRRVector", f_Gated_Information_Sequence_0054_0062, "TOMO", "",
            "0028,0009=0054,0010\\0054,0020\\0054,0050\\0054,0090", {}, true},
    KindRow{"RotationsWithoutTheirCount", f_Rotation_Information_Sequence_0054_0052, "TOMO", "",
            "0054,0052[]", {}});

// The vector rules, which no driver calls: cyclic values for number_of_frames frames.
struct CyclicCase {
    const char *name;
    i2d_rule rule;
    const char *type3;
    std::string lines;
    // Put into V by the test itself, so it need not agree with any count in the lines. This lets a
    // cycle end partway, such as 5 frames over 2 energy windows.
    uint16_t frames;
    std::string vector;   // render() of the vector, "" when the rule adds nothing
    friend std::ostream &operator<<(std::ostream &os, const CyclicCase &c) { return os << c.name; }
};

class Rela0054Cyclic : public Rela0054, public ::testing::WithParamInterface<CyclicCase> {};

TEST_P(Rela0054Cyclic, VectorRulesCycleThroughTheirCount)
{
    const CyclicCase &c = GetParam();
    // The last argument leaves out the Number of Frames rule, because the number is set by hand on
    // the next line. The pointer rule still runs: without the vector's entry in (0028,0009) the
    // rule would add nothing.
    start(c.lines, c.type3, false, false);
    V.number_of_frames = c.frames;
    EXPECT_EQ(run(c.rule), 0);
    // Reads all nine vectors and not just the one under test, so a rule that wrote to a
    // neighbouring element would be noticed.
    EXPECT_EQ(vectors(), c.vector);
}

// The value of frame k, counted from 0, is k modulo the count, plus 1: 4 frames over 3 detectors
// give 1\2\3\1. A count of 0 is taken as 1, as there is no remainder of a division by 0. The
// rotation, time slot, angular view and time slice rules give 1 for each frame here, the time slot
// even with 8 images in its window. No frames give an element without a value, which differs from
// a vector missing in the pointer, where nothing is added.
INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Cyclic,
    ::testing::Values(
        CyclicCase{"EnergyWindows2", f_Energy_Window_Vector_0054_0010, "STATIC", "number of energy windows := 2\n", 5,
                   "0054,0010=1\\2\\1\\2\\1"},
        CyclicCase{"EnergyWindowsOfZeroCountOne", f_Energy_Window_Vector_0054_0010, "STATIC",
                   "number of energy windows := 0\n", 3, "0054,0010=1\\1\\1"},
        CyclicCase{"Detectors3", f_Detector_Vector_0054_0020, "TOMO", "number of detector heads := 3\n", 4,
                   "0054,0020=1\\2\\3\\1"},
        CyclicCase{"Phases2", f_Phase_Vector_0054_0030, "DYNAMIC", "number of frame groups := 2\n", 3,
                   "0054,0030=1\\2\\1"},
        CyclicCase{"Rotations", f_Rotation_Vector_0054_0050, "TOMO", "", 3, "0054,0050=1\\1\\1"},
        CyclicCase{"RRIntervals3", f_R_R_Interval_Vector_0054_0060, "GATED", "number of time windows := 3\n", 4,
                   "0054,0060=1\\2\\3\\1"},
        CyclicCase{"TimeSlots", f_Time_Slot_Vector_0054_0070, "GATED", "number of images in time window := 8\n", 2,
                   "0054,0070=1\\1"},
        CyclicCase{"Slices2", f_Slice_Vector_0054_0080, "RECON TOMO", "number of slices := 2\n", 3,
                   "0054,0080=1\\2\\1"},
        CyclicCase{"AngularViews", f_Angular_View_Vector_0054_0090, "TOMO", "", 2, "0054,0090=1\\1"},
        CyclicCase{"TimeSlices", f_Time_Slice_Vector_0054_0100, "DYNAMIC", "", 2, "0054,0100=1\\1"},
        CyclicCase{"NoFramesGiveAnEmptyVector", f_Energy_Window_Vector_0054_0010, "STATIC", "", 0, "0054,0010="},
        CyclicCase{"NotInThePointerAddsNothing", f_Phase_Vector_0054_0030, "GATED", "", 3, ""}),
    nmtest::named<CyclicCase>);

TEST_F(Rela0054, VectorRuleOfManyFrames)
{
    // 7 slices don't divide 200 frames, so the last cycle is cut short: frame 200 is 199 modulo 7,
    // which is 3, plus 1 and so slice 4. The vector is also far longer than those of the table
    // above.
    start("number of slices := 7\n", "RECON TOMO", false, false);
    V.number_of_frames = 200;
    ASSERT_EQ(run(f_Slice_Vector_0054_0080), 0);
    // The optional tells an absent element from one that is there with no value. The bytes are
    // read directly here, since a text of 200 numbers would be hard to compare.
    std::optional<std::string> v = element(0x0054, 0x0080);
    ASSERT_TRUE(v.has_value());
    // Each value takes 2 bytes, so 200 frames need 400. The check must come before the loop and
    // must be an ASSERT, because the loop reads up to byte 400 without looking at the size again.
    ASSERT_EQ(v->size(), 400u);
    for (size_t k = 0; k < 200; k++) {
        uint16_t x;
        // Copied with memcpy because the bytes of a string need not be aligned for a uint16_t, and
        // reading them through a cast pointer would be undefined.
        std::memcpy(&x, v->data() + 2 * k, 2);
        ASSERT_EQ(x, k % 7 + 1) << "frame " << k + 1;
    }
}

// The element rules inside the items copy what the sequence rule hands them.
NM_HANDED_TABLE(
    Rela0054,
    HandedRow{"NameOf7Padded", f_Energy_Window_Name_0054_0018, &S_i2dvars::d_Energy_Window_Name, "Tc99m 1",
              "0054,0018=\"Tc99m 1 \"", {}},
    HandedRow{"NameOf15PaddedTo16", f_Energy_Window_Name_0054_0018, &S_i2dvars::d_Energy_Window_Name,
              "ABCDEFGHIJKLMNO", "0054,0018=\"ABCDEFGHIJKLMNO \"", {}},
    HandedRow{"NameOf20Cut", f_Energy_Window_Name_0054_0018, &S_i2dvars::d_Energy_Window_Name,
              "ABCDEFGHIJKLMNOPQRST", "0054,0018=\"ABCDEFGHIJKLMNOP\"",
              {"Warning: Energy Window Name (0054,0018) cut to 16 characters from 20"}},
    HandedRow{"EmptyNameAddsNothing", f_Energy_Window_Name_0054_0018, &S_i2dvars::d_Energy_Window_Name, "", "",
              {}},
    HandedRow{"LowerLimit", f_Energy_Window_Lower_Limit_0054_0014, &S_i2dvars::d_Energy_Window_Lower_Limit, "126",
              "0054,0014=\"126 \"", {}},
    HandedRow{"EmptyLowerLimitAddsNothing", f_Energy_Window_Lower_Limit_0054_0014,
              &S_i2dvars::d_Energy_Window_Lower_Limit, "", "", {}},
    HandedRow{"UpperLimit", f_Energy_Window_Upper_Limit_0054_0015, &S_i2dvars::d_Energy_Window_Upper_Limit,
              "154.5", "0054,0015=\"154.5 \"", {}},
    HandedRow{"EmptyUpperLimitAddsNothing", f_Energy_Window_Upper_Limit_0054_0015,
              &S_i2dvars::d_Energy_Window_Upper_Limit, "", "", {}},
    HandedRow{"PhaseDelay", f_Phase_Delay_0054_0036, &S_i2dvars::d_Phase_Delay, "2300", "0054,0036=\"2300\"", {}},
    HandedRow{"EmptyPhaseDelayIsEmpty", f_Phase_Delay_0054_0036, &S_i2dvars::d_Phase_Delay, "", "0054,0036=", {}},
    HandedRow{"EmptyPauseIsEmpty", f_Pause_Between_Frames_0054_0038, &S_i2dvars::d_Pause_Between_Frames, "",
              "0054,0038=", {}},
    HandedRow{"StartAngle", f_Start_Angle_0054_0200, &S_i2dvars::d_Start_Angle, "90.000000",
              "0054,0200=\"90.000000 \"", {}},
    HandedRow{"EmptyStartAngleIsEmpty", f_Start_Angle_0054_0200, &S_i2dvars::d_Start_Angle, "", "0054,0200=",
              {}});

TEST_F(Rela0054, ItemNumbersAreTheHandedValues)
{
    // The header is read but the kind is not set and no pointer is written: these rules take their
    // value from V alone. In a conversion the sequence rules fill those fields before they build
    // each item.
    header(kHead);
    V.d_Number_of_Frames_in_Phase = 12;
    V.d_Number_of_Frames_in_Rotation = 64;
    // Zero is a value like the others and must be written as 0. Numbers have no way to say "not
    // given", unlike the text fields of the table above, where an empty string leaves the element
    // out or empty.
    V.d_Number_of_Triggers_in_Phase = 0;
    V.d_Energy_Window_Number = 2;
    for (i2d_rule rule : {f_Number_of_Frames_in_Phase_0054_0033, f_Number_of_Frames_in_Rotation_0054_0053,
                          f_Number_of_Triggers_in_Phase_0054_0211, f_Energy_Window_Number_0054_0308})
        EXPECT_EQ(run(rule), 0);
    EXPECT_EQ(added(), "0054,0033=12 0054,0053=64 0054,0211=0 0054,0308=2");
}

// The items' values from the header: rotation direction and step, the Distance Source to
// Detector of a transmission image, Radial Position, the frames of a phase carried from the
// phase before, framing words.
struct ItemCase {
    const char *name;
    i2d_rule rule;
    // type4 separates emission from transmission images. The transmission case is written with a
    // trailing space, as a value padded to an even length would have it.
    const char *type3, *type4;
    std::string lines;
    // The sequence rule takes its number of items from this element. Giving it directly means that
    // a case can ask for more items than the header has keys, such as 3 phases with one set of
    // values.
    uint16_t count_element, count;   // the count element (group 0054) that the items follow
    std::string items;               // render() of the sequence
    std::vector<std::string> complaints;
    friend std::ostream &operator<<(std::ostream &os, const ItemCase &c) { return os << c.name; }
};

class Rela0054Items : public Rela0054, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(Rela0054Items, FillTheItemsFromTheHeader)
{
    const ItemCase &c = GetParam();
    // Reads without the project's definition, so a missing direction of rotation gives an empty
    // 0018,1140 here, whereas the suite that goes through convert_frames expects "CW" for it. The
    // pointer is still needed by the phase and gated sequences.
    start(c.lines, c.type3, false, false);
    // Set after start, so that nothing start does to V can replace it. strcpy doesn't check the
    // length: the text of a new case must fit into type4 with its terminating zero.
    std::strcpy(V.type4, c.type4);
    // Stands in for the count rule, which would take the number from the header. It has to be in
    // the object before the sequence rule runs, as that rule would otherwise make no items.
    ASSERT_EQ(i2d_add_us(&app, io.O, 0x0054, c.count_element, c.count), 0);
    EXPECT_EQ(run(c.rule), 0);
    // A rule appends what it adds, so its sequence is the last element at the top level. If the
    // rule added nothing, the last element is the count put in above, and the comparison below
    // then shows that instead of the sequence.
    DicomObjectElement *n = io.O->root->last;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(shown(n->elem.Tag1, {n->elem.Tag2}), c.items);
    EXPECT_EQ(complaints(), c.complaints);
}

// Used by several rotation cases that differ in the lines they add. The angular step that follows
// from it is 360 / 64 = 5.625, a number whose six decimals are exact.
const char kRotationOf64[] = "number of projections := 64\nextent of rotation := 360\n";

// "ccw" becomes "CC", and a word other than the known ones, such as "clockwise", leaves the
// direction empty. With 0 projections there is no step to compute, since it would divide by 0, and
// the number of frames falls back on 1; -4 does the same with a warning. In the phase case the 10
// images carry on to phases 2 and 3, but the 1.5 s stay with phase 1, and the pause "soon" leaves
// its element empty.
INSTANTIATE_TEST_SUITE_P(
    Rela0054, Rela0054Items,
    ::testing::Values(
        ItemCase{"CounterClockwise", f_Rotation_Information_Sequence_0054_0052, "TOMO", "EMISSION",
                 std::string(kRotationOf64) + "direction of rotation := ccw\nstart angle := 180\n"
                 "time per projection (sec) := 0.7\nRadius := 210\n",
                 0x0051, 1,
                 "0054,0052[{0054,0200=\"180.000000\" 0018,1144=\"5.625000\" 0018,1140=\"CC\" "
                 "0018,1143=\"360.000000\" 0018,1242=\"700 \" 0018,1142=\"210.000000\" 0054,0053=64}]",
                 {}},
        ItemCase{"OtherDirectionAndNoProjections", f_Rotation_Information_Sequence_0054_0052, "TOMO", "EMISSION",
                 "number of projections := 0\nextent of rotation := 180\ndirection of rotation := clockwise\n",
                 0x0051, 1,
                 "0054,0052[{0054,0200= 0018,1144= 0018,1140= 0018,1143=\"180.000000\" 0018,1242= 0054,0053=1}]", {}},
        ItemCase{"TransmissionHasDistanceSourceToDetector", f_Rotation_Information_Sequence_0054_0052, "TOMO",
                 "TRANSMISSION ", kRotationOf64, 0x0051, 1,
                 "0054,0052[{0054,0200= 0018,1144=\"5.625000\" 0018,1140= 0018,1143=\"360.000000\" 0018,1242= "
                 "0018,1110= 0054,0053=64}]",
                 {}},
        ItemCase{"RadialPositionOfReconstruction", f_Rotation_Information_Sequence_0054_0052, "RECON TOMO", "EMISSION",
                 std::string(kRotationOf64) + "Radius := 210\n", 0x0051, 1,
                 "0054,0052[{0054,0200= 0018,1144=\"5.625000\" 0018,1140= 0018,1143=\"360.000000\" 0018,1242= "
                 "0018,1142=\"210.000000\" 0054,0053=64}]",
                 {}},
        ItemCase{"ProjectionsNotACount", f_Rotation_Information_Sequence_0054_0052, "TOMO", "EMISSION",
                 "number of projections := -4\n", 0x0051, 1,
                 "0054,0052[{0054,0200= 0018,1144= 0018,1140= 0018,1143= 0018,1242= 0054,0053=1}]",
                 {std::string(kNotACount) + "\"number of projections [1]\": \"-4\""}},
        // One count of images for three phases: every phase has it. Seconds that are no number
        // leave their element empty, with a warning.
        ItemCase{"FramesInPhaseCarriedOn", f_Phase_Information_Sequence_0054_0032, "DYNAMIC", "EMISSION",
                 "number of images this frame group := 10\npause between frame groups (sec) := soon\n"
                 "image duration (sec) := 1.5\n",
                 0x0031, 3,
                 "0054,0032[{0054,0036= 0018,1242=\"1500\" 0054,0038= 0054,0033=10}"
                 "{0054,0036= 0018,1242= 0054,0038= 0054,0033=10}{0054,0036= 0018,1242= 0054,0038= 0054,0033=10}]",
                 {"Warning: Not a number of seconds in Interfile key \"pause between frame groups (sec) [1]\": "
                  "\"soon\""}},
        ItemCase{"FramingMethodBeforeFramingType", f_Gated_Information_Sequence_0054_0062, "GATED", "EMISSION",
                 "framing method := BACKWARD\nframing type := Forward\n", 0x0061, 2,
                 "0054,0062[{0018,1064=\"backward\" 0054,0063[]}{0018,1064=\"backward\" 0054,0063[]}]", {}},
        ItemCase{"OtherFramingAddsNoFramingType", f_Gated_Information_Sequence_0054_0062, "GATED", "EMISSION",
                 "framing method := Other\n", 0x0061, 1, "0054,0062[{0054,0063[]}]", {}},
        ItemCase{"TimeSlotItemsAreEmpty", f_Time_Slot_Information_Sequence_0054_0072, "GATED", "EMISSION", "", 0x0071,
                 2, "0054,0072[{}{}]", {}}),
    nmtest::named<ItemCase>);

TEST_F(Rela0054, EmptyRulesTouchNothing)
{
    // The object gets a header and a kind with something to read, so the rules have material they
    // could act on and still must add nothing.
    header(std::string(kHead) + "number of energy windows := 2\n");
    kind("TOMO");
    // The list holds the rules that have no work to do. One that begins to add an element makes
    // this test fail; it should then leave the list and get a row in one of the tables above.
    // f_Start_Angle_DETECTOR_0054_0200 is listed although the start angle does appear in items,
    // because f_Start_Angle_0054_0200 is the rule that writes it from a handed value.
    expect_empty({f_Residual_Syringe_Counts_0054_0017, f_Time_Slot_Time_0054_0073, f_Start_Angle_DETECTOR_0054_0200,
                  f_Trigger_Vector_0054_0210, f_View_Code_Sequence_0054_0220,
                  f_View_Angulation_Modifier_Sequence_0054_0222, f_Administration_Route_Code_Sequence_0054_0302,
                  f_Radiopharmaceutical_Code_Sequence_0054_0304, f_Calibration_Data_Sequence_0054_0306,
                  f_Image_ID_0054_0400, f_Patient_Orientation_Modifier_Code_Sequence_0054_0412,
                  f_Curve_Dimensions_50xx_0005, f_Number_of_Points_50xx_0010, f_Type_of_Data_50xx_0020,
                  f_Curve_Description_50xx_0022, f_Axis_Units_50xx_0030, f_Axis_Labels_50xx_0040,
                  f_Data_Value_Representation_50xx_0103, f_Minimum_Coordinate_Value_50xx_0104,
                  f_Maximum_Coordinate_Value_50xx_0105, f_Curve_Range_50xx_0106, f_Curve_Data_Descriptor_50xx_0110,
                  f_Coordinate_Start_Value_50xx_0112, f_Coordinate_Step_Value_50xx_0114, f_Curve_Label_50xx_2500,
                  f_Referenced_Overlay_Sequence_50xx_2600, f_Referenced_Overlay_Group_50xx_2610, f_Curve_Data_50xx_3000,
                  f_Rows_60xx_0010, f_Columns_60xx_0011, f_Number_of_Frames_in_Overlay_60xx_0015,
                  f_Overlay_Description_60xx_0022, f_Overlay_Type_60xx_0040, f_Origin_60xx_0050,
                  f_Bits_Allocated_60xx_0100, f_Bit_Position_60xx_0102, f_Overlay_Descriptor___Gray_60xx_1100,
                  f_Overlay_Descriptor___Red_60xx_1101, f_Overlay_Descriptor___Green_60xx_1102,
                  f_Overlay_Descriptor___Blue_60xx_1103, f_Overlays___Gray_60xx_1200, f_Overlays___Red_60xx_1201,
                  f_Overlays___Green_60xx_1202, f_Overlays___Blue_60xx_1203, f_ROI_Area_60xx_1301, f_ROI_Mean_60xx_1302,
                  f_ROI_Standard_Deviation_60xx_1303, f_Overlay_Label_60xx_1500, f_Overlay_Data_60xx_3000});
}

}  // namespace
