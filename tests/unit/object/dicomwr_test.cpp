// DICOM file writer: whole files compared byte for byte with streams built here, the meta header
// policies, group lengths, VR choice and the temporary file that replaces the destination.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/dicomio.h"
#include "codeckernel.h"
#include "nativecodec.h"

using namespace bytes;

namespace {

// Both the data sets and the expected meta header use these two values, so the tests can tell
// whether the writer copied class and instance from the object into (0002,0002) and (0002,0003).
const std::string SOP_CLASS = uid("1.2.840.10008.5.1.4.1.1.20");
const std::string SOP_INST = uid("1.2.3.4");

// A bare data set with 2 x 2 8-bit native pixels.
std::string charset_and_pixels()
{
    // Two rows times two columns at 8 bits take four bytes, hence the value abcd. The bytes start
    // with the first element, with neither preamble nor meta header.
    return expl(0x0008, 0x0005, "CS", "ISO_IR 100") + expl(0x0028, 0x0010, "US", u16(2)) +
           expl(0x0028, 0x0011, "US", u16(2)) + expl(0x0028, 0x0100, "US", u16(8)) + expl(0x7FE0, 0x0010, "OB", "abcd");
}

// Each test fills io through the helpers below, changes the settings in io where the defaults do
// not fit, then calls write() and compares the bytes it returns. The helpers insert at the cursor
// of io.O, so the order of the calls decides whether an element lands at the top level or inside
// an item.
class DicomWr : public dicomio::ScratchDirFixture {
protected:
    void SetUp() override
    {
        dicomio::ScratchDirFixture::SetUp();
        ASSERT_EQ(DO_openObject(&io), 0);
    }
    // Inserts one element at the cursor. The VR comes from the dictionary entry of the tag and not
    // from the test, and binary values are given in little-endian order whatever syntax is written
    // later.
    void add(uint16_t g, uint16_t e, const std::string &value)
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        DOU_defXVRTypeByTags(&app, g, e, &el.XVRType);
        el.ValueLength = static_cast<T_VR_UL>(value.size());
        // An empty value goes in as a null pointer with length 0. The cast only drops const,
        // because PValueField points to non-const bytes.
        el.PValueField = value.empty() ? nullptr : reinterpret_cast<uint8_t *>(const_cast<char *>(value.data()));
        ASSERT_EQ(DO_addElement(&app, io.O, &el), 0);
    }
    // Leaves the cursor inside the new sequence. The caller goes on with add_Item() and its
    // elements and closes each level with the matching delimitation call; without those calls the
    // next add() would still land inside.
    void open_sequence(uint16_t g, uint16_t e)
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        // An undefined length means that the end is marked by a delimitation item, so the size of
        // the contents need not be known when the sequence is opened.
        el.ValueLength = UNDEF;
        DOU_defXVRTypeByTags(&app, g, e, &el.XVRType);
        ASSERT_EQ(DO_addElement(&app, io.O, &el), 0);
    }
    void sop()
    {
        add(0x0008, 0x0016, SOP_CLASS);
        add(0x0008, 0x0018, SOP_INST);
    }
    // Returns what stands at the path after the call, whether or not it succeeded; the result code
    // goes to rc, which the caller has to check separately. After a failed write the returned
    // bytes are therefore those of an earlier file, if there was one.
    std::string write(const std::string &name = "out.dcm")
    {
        std::string path = dir + "/" + name;
        rc = DO_copyObjectToFile(&app, &io, path.c_str());
        return read_file(path);
    }
    // The meta header that the rules make under EG_Always for SOP_CLASS / SOP_INST.
    static std::string meta(const std::string &ts)
    {
        // Built before its group length, since (0002,0000) holds the number of bytes that follow
        // that element in the group. The version bytes need the explicit length 2: a plain C
        // string would end at the leading zero byte.
        std::string rest = expl(0x0002, 0x0001, "OB", std::string("\0\1", 2)) + expl(0x0002, 0x0002, "UI", SOP_CLASS) +
                           expl(0x0002, 0x0003, "UI", SOP_INST) + expl(0x0002, 0x0010, "UI", uid(ts)) +
                           expl(0x0002, 0x0012, "UI", uid(ZARNEL_IMPLEMENTATION_CLASS_UID)) +
                           expl(0x0002, 0x0013, "SH", "tagsmith 2.3") + expl(0x0002, 0x0016, "AE", "tagsmith");
        // A file with a meta header starts with 128 preamble bytes, here all zero, and the four
        // letters DICM; neither counts towards the group length.
        return std::string(128, '\0') + "DICM" + expl(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(rest.size()))) + rest;
    }

    // Neither 0 nor -1, so a check of rc that runs before write() has set it fails instead of
    // passing by chance.
    int16_t rc = 99;
};

// No setting of io is touched here, so the expected bytes pin down the defaults: a meta header in
// explicit VR with all its elements made, then an implicit VR little endian data set.
TEST_F(DicomWr, DefaultsGiveExplicitMetaHeaderAndImplicitDataSet)
{
    sop();
    add(0x0010, 0x0010, "Doe^J ");
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out, meta("1.2.840.10008.1.2") + impl(0x0008, 0x0016, SOP_CLASS) + impl(0x0008, 0x0018, SOP_INST) +
                       impl(0x0010, 0x0010, "Doe^J "));
    // 2.25 is the UID root for values derived from a UUID, which needs no registration; 64
    // characters is the upper limit for a UID in DICOM.
    EXPECT_EQ(std::string(ZARNEL_IMPLEMENTATION_CLASS_UID).rfind("2.25.", 0), 0u);
    EXPECT_LE(std::string(ZARNEL_IMPLEMENTATION_CLASS_UID).size(), 64u);
    EXPECT_NE(logtext().find("Info: DICOM object " + dir + "/out.dcm successfully saved"), std::string::npos);
}

// The expected data set is held as a function and not as a string, because its bytes depend on
// both the syntax and pixelrep. Lambdas without a capture convert to this pointer type, which lets
// a case fix the byte order.
struct SyntaxCase {
    const char *name;
    E_TransferSyntax ts;
    const char *uid;
    int pixelrep;
    // The data set after SOP class and instance, built for the syntax.
    std::string (*dataset)(int pixelrep);
    // GoogleTest prints the parameter with this operator, so a failure shows the name of the case
    // instead of the raw bytes of the struct.
    friend std::ostream &operator<<(std::ostream &os, const SyntaxCase &c) { return os << c.name; }
};

class DicomWrSyntax : public DicomWr, public ::testing::WithParamInterface<SyntaxCase> {};

// (0018,1310) US, (0018,9087) FD, (0028,0009) AT, (0028,0103) US, (0028,0106) XS, (0040,0275) SQ
// holding one item with (0008,0100) and one empty item, (0040,0260) empty SQ.
std::string fd_bytes(Order o)
{
    double d = 2.5;
    uint64_t b;
    // Copying the bits into an integer lets the shifts below pick out bytes by their value, so the
    // result does not depend on the byte order of the host. 2.5 is 0x4004000000000000: little
    // endian ends in 04 40, big endian starts with 40 04.
    std::memcpy(&b, &d, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; i++)
        s[static_cast<size_t>(o == BE ? 7 - i : i)] = static_cast<char>(b >> (8 * i));
    return s;
}

// The bytes expected in either explicit syntax. The sequence without items has length 0 and no
// delimitation, although the test opens it with undefined length, and the item without elements is
// likewise a bare header of length 0.
std::string explicit_set(Order o, int pixelrep)
{
    std::string code = expl(0x0008, 0x0100, "SH", "T-1234", o);
    // An AT value is two 16-bit numbers, each swapped on its own. (0054,0010) is 54 00 10 00 in
    // little endian and 00 54 00 10 in big endian; swapping it as one 32-bit number would exchange
    // group and element.
    return expl(0x0018, 0x1310, "US", u16(1, o) + u16(2, o) + u16(3, o) + u16(4, o), o) +
           expl(0x0018, 0x9087, "FD", fd_bytes(o), o) + expl(0x0028, 0x0009, "AT", u16(0x0054, o) + u16(0x0010, o), o) +
           expl(0x0028, 0x0103, "US", u16(static_cast<uint16_t>(pixelrep), o), o) +
           expl(0x0028, 0x0106, pixelrep == 1 ? "SS" : "US", u16(0xFFFE, o), o) +
           expl_hdr(0x0040, 0x0260, "SQ", 0, o) +
           seq_expl(0x0040, 0x0275, item(code, false, o) + item_hdr(0, o), false, o);
}

// Implicit VR is always little endian, so there is no order parameter. No VR is written either, so
// pixelrep shows only as the value of (0028,0103), and the bytes of (0028,0106) are the same for
// signed and unsigned pixels.
std::string implicit_set(int pixelrep)
{
    std::string code = impl(0x0008, 0x0100, "T-1234");
    return impl(0x0018, 0x1310, u16(1) + u16(2) + u16(3) + u16(4)) + impl(0x0018, 0x9087, fd_bytes(LE)) +
           impl(0x0028, 0x0009, u16(0x0054) + u16(0x0010)) + impl(0x0028, 0x0103, u16(static_cast<uint16_t>(pixelrep))) +
           impl(0x0028, 0x0106, u16(0xFFFE)) + impl_hdr(0x0040, 0x0260, 0) +
           seq_impl(0x0040, 0x0275, item(code, false) + item_hdr(0), false);
}

// The object is built the same way for every syntax, with values in little-endian order, so
// differences in the output come from the writer: the headers, the swapping by VR and the choice
// between US and SS.
TEST_P(DicomWrSyntax, WritesEveryElementInTheChosenSyntax)
{
    const SyntaxCase &c = GetParam();
    sop();
    add(0x0018, 0x1310, u16(1) + u16(2) + u16(3) + u16(4));
    add(0x0018, 0x9087, fd_bytes(LE));
    add(0x0028, 0x0009, u16(0x0054) + u16(0x0010));
    add(0x0028, 0x0103, u16(static_cast<uint16_t>(c.pixelrep)));
    add(0x0028, 0x0106, u16(0xFFFE));
    // Opened and closed at once: the undefined length given here has to come out as length 0.
    open_sequence(0x0040, 0x0260);
    add_Sequence_Delimitation_Item(&app, io.O);
    open_sequence(0x0040, 0x0275);
    add_Item(&app, io.O, UNDEF);
    add(0x0008, 0x0100, "T-1234");
    add_Item_Delimitation_Item(&app, io.O);
    // A second item with nothing but its delimitation, to be written as a header of length 0 next
    // to a sibling that has contents.
    add_Item(&app, io.O, UNDEF);
    add_Item_Delimitation_Item(&app, io.O);
    add_Sequence_Delimitation_Item(&app, io.O);
    add(0x0008, 0x0001, u32(1234));  // Length to End is never written
    io.ObjectTransferSyntax = c.ts;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    // Only the data set follows this order. The meta header is explicit VR little endian in every
    // syntax, which is why meta() takes the UID but no order.
    Order o = c.ts == TS_ExplicitVRBigEndian ? BE : LE;
    std::string sopset = c.ts == TS_ImplicitVRLittleEndian
                             ? impl(0x0008, 0x0016, SOP_CLASS) + impl(0x0008, 0x0018, SOP_INST)
                             : expl(0x0008, 0x0016, "UI", SOP_CLASS, o) + expl(0x0008, 0x0018, "UI", SOP_INST, o);
    EXPECT_EQ(out, meta(c.uid) + sopset + c.dataset(c.pixelrep));
    // The write also stores the UID of the chosen syntax in io, even for an object like this one
    // that has no Pixel Data.
    EXPECT_STREQ(io.PixelTransferSyntax, c.uid);
}

// The last case differs from ExplicitLittleEndian only in Pixel Representation 1, which turns the
// VR of (0028,0106) from US into SS. Its value 0xFFFE then reads as -2 instead of 65534, though
// the bytes are equal.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, DicomWrSyntax,
    ::testing::Values(
        SyntaxCase{"ImplicitLittleEndian", TS_ImplicitVRLittleEndian, "1.2.840.10008.1.2", 0, implicit_set},
        SyntaxCase{"ExplicitLittleEndian", TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1", 0,
                   [](int p) { return explicit_set(LE, p); }},
        SyntaxCase{"ExplicitBigEndian", TS_ExplicitVRBigEndian, "1.2.840.10008.1.2.2", 0,
                   [](int p) { return explicit_set(BE, p); }},
        SyntaxCase{"SignedPixelsMakeXSSigned", TS_ExplicitVRLittleEndian, "1.2.840.10008.1.2.1", 1,
                   [](int p) { return explicit_set(LE, p); }}));

TEST_F(DicomWr, EncapsulatedDataSetForcesAnExplicitLittleEndianMetaHeaderNamingThePixelSyntax)
{
    sop();
    add(0x0010, 0x0010, "Doe^J ");
    // These two settings contradict the encapsulated syntax on purpose. Without a meta header no
    // reader could learn which compression is used, so the writer overrides both instead of
    // obeying them.
    io.WithMetaHeader = 0;
    io.MetaHeaderTransferSyntax = TS_ImplicitVRLittleEndian;
    io.ObjectTransferSyntax = TS_Encapsulated;
    std::snprintf(io.PixelTransferSyntax, sizeof io.PixelTransferSyntax, "%s", "1.2.840.10008.1.2.4.50");
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    // The data set itself is explicit VR little endian, as for every encapsulated syntax; the JPEG
    // UID appears only in (0002,0010).
    EXPECT_EQ(out, meta("1.2.840.10008.1.2.4.50") + expl(0x0008, 0x0016, "UI", SOP_CLASS) +
                       expl(0x0008, 0x0018, "UI", SOP_INST) + expl(0x0010, 0x0010, "PN", "Doe^J "));
    // The overrides are stored in io, so a caller that uses the same io for another write finds
    // the changed settings there.
    EXPECT_EQ(io.WithMetaHeader, 1);
    EXPECT_EQ(io.MetaHeaderTransferSyntax, TS_ExplicitVRLittleEndian);
}

// An encapsulated data set names its pixel syntax in (0002,0010): a native UID there (or none)
// would announce native Pixel Data that is not, and nothing could read the file.
class DicomWrEncapsulatedUnderNative : public DicomWr, public ::testing::WithParamInterface<const char *> {};

TEST_P(DicomWrEncapsulatedUnderNative, IsRefusedAndWritesNothing)
{
    sop();
    io.ObjectTransferSyntax = TS_Encapsulated;
    std::snprintf(io.PixelTransferSyntax, sizeof io.PixelTransferSyntax, "%s", GetParam());
    // The returned bytes do not matter here. The call is made for rc, the log and the directory,
    // which has to stay empty: neither the destination nor a temporary file may remain.
    write();
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(files().empty());
    EXPECT_NE(logtext().find("Encapsulated Pixel Data cannot be written under the native transfer syntax \"" +
                             std::string(GetParam()) + "\""),
              std::string::npos)
        << logtext();
}

INSTANTIATE_TEST_SUITE_P(Uids, DicomWrEncapsulatedUnderNative,
                         ::testing::Values("1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2", ""));

// The lengths put in are wrong on purpose (999 and 7) and have to be replaced. An explicit PN
// header takes 8 bytes and the name 6, so (0010,0000) becomes 14; inside the item the two SH
// elements take 14 and 12, so its (0008,0000) becomes 26.
TEST_F(DicomWr, GroupLengthsAreRecomputedAtTheTopAndInsideItems)
{
    sop();
    add(0x0008, 0x0000, u32(999));
    add(0x0010, 0x0000, u32(999));
    add(0x0010, 0x0010, "Doe^J ");
    open_sequence(0x0040, 0x0275);
    add_Item(&app, io.O, UNDEF);
    add(0x0008, 0x0000, u32(7));
    add(0x0008, 0x0100, "T-1234");
    add(0x0008, 0x0102, "SRT ");
    add_Item_Delimitation_Item(&app, io.O);
    add_Sequence_Delimitation_Item(&app, io.O);
    add(0x7FE0, 0x0000, u32(5));  // never written
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    std::string g8 = expl(0x0008, 0x0016, "UI", SOP_CLASS) + expl(0x0008, 0x0018, "UI", SOP_INST);
    std::string g10 = expl(0x0010, 0x0010, "PN", "Doe^J ");
    std::string inner = expl(0x0008, 0x0100, "SH", "T-1234") + expl(0x0008, 0x0102, "SH", "SRT ");
    // A group length covers the elements after it in its own group and its own list, not itself.
    // Only groups that came with a length element get one: group 0040 had none and is written
    // without.
    std::string expected = meta("1.2.840.10008.1.2.1") + expl(0x0008, 0x0000, "UL", u32(static_cast<uint32_t>(g8.size()))) +
                           g8 + expl(0x0010, 0x0000, "UL", u32(static_cast<uint32_t>(g10.size()))) + g10 +
                           seq_expl(0x0040, 0x0275,
                                    item(expl(0x0008, 0x0000, "UL", u32(static_cast<uint32_t>(inner.size()))) + inner, false),
                                    false);
    EXPECT_EQ(out, expected);
}

// The object holds elements of groups 0002 and 0003, yet the output starts straight with
// (0008,0016): no preamble, no DICM and nothing from those two groups.
TEST_F(DicomWr, WithoutMetaHeaderGroupsUpTo0003AreLeftOut)
{
    sop();
    add(0x0002, 0x0010, uid("1.2.840.10008.1.2"));
    add(0x0003, 0x0010, "xx");
    io.WithMetaHeader = 0;
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out, expl(0x0008, 0x0016, "UI", SOP_CLASS) + expl(0x0008, 0x0018, "UI", SOP_INST));
}

// Each case gives the policy and the group 0002 elements it should produce. The group length is
// left out of meta because the test computes it from the size of that string.
struct PolicyCase {
    const char *name;
    E_ElementGeneration policy;
    std::string meta;  // group 0002 after (0002,0000), as written
    friend std::ostream &operator<<(std::ostream &os, const PolicyCase &c) { return os << c.name; }
};

class DicomWrPolicy : public DicomWr, public ::testing::WithParamInterface<PolicyCase> {};

// A file whose meta header was made elsewhere: another implementation, an odd title, an implicit data set.
const std::string FOREIGN_META_REST =
    expl(0x0002, 0x0001, "OB", std::string("\0\1", 2)) + expl(0x0002, 0x0002, "UI", SOP_CLASS) +
    expl(0x0002, 0x0003, "UI", SOP_INST) + expl(0x0002, 0x0010, "UI", uid("1.2.840.10008.1.2")) +
    expl(0x0002, 0x0012, "UI", uid("1.2.276.0.7230010.3.0.3.6.7")) + expl(0x0002, 0x0013, "SH", "OTHER_1 ");

// Reads a file that already has a meta header and writes it again in another syntax, so that
// elements taken over from the source can be told from those the writer makes.
TEST_P(DicomWrPolicy, DecidesWhichMetaElementsAreMade)
{
    const PolicyCase &c = GetParam();
    std::string file = std::string(128, '\0') + "DICM" +
                       expl(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(FOREIGN_META_REST.size()))) +
                       FOREIGN_META_REST + impl(0x0008, 0x0016, SOP_CLASS) + impl(0x0008, 0x0018, SOP_INST);
    ASSERT_EQ(read(file), 0) << logtext();
    // The settings are made after read(), since importing a file sets fields of io according to
    // what the file contains.
    io.MetaHeaderElementGeneration = c.policy;
    io.ObjectTransferSyntax = TS_ExplicitVRBigEndian;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    std::string expected = std::string(128, '\0') + "DICM" +
                           expl(0x0002, 0x0000, "UL", u32(static_cast<uint32_t>(c.meta.size()))) + c.meta +
                           expl(0x0008, 0x0016, "UI", SOP_CLASS, BE) + expl(0x0008, 0x0018, "UI", SOP_INST, BE);
    EXPECT_EQ(out, expected);
}

// The one element that changes under all three policies: it has to name the syntax of the data set
// that follows, and that is now big endian instead of the implicit syntax of the source.
const std::string BE_TS = expl(0x0002, 0x0010, "UI", uid("1.2.840.10008.1.2.2"));

// The search string is the tag (0002,0010) as little-endian bytes, so substr keeps the elements
// before it, and its length 4 is given because it contains zero bytes. Never keeps the foreign
// implementation UID and version, Missing keeps them too but adds the absent (0002,0016), and
// Always replaces both and adds the title.
INSTANTIATE_TEST_SUITE_P(
    Policies, DicomWrPolicy,
    ::testing::Values(
        PolicyCase{"Never", EG_Never,
                   FOREIGN_META_REST.substr(0, FOREIGN_META_REST.find(std::string("\x02\x00\x10\x00", 4))) + BE_TS +
                       expl(0x0002, 0x0012, "UI", uid("1.2.276.0.7230010.3.0.3.6.7")) +
                       expl(0x0002, 0x0013, "SH", "OTHER_1 ")},
        PolicyCase{"Missing", EG_Missing,
                   FOREIGN_META_REST.substr(0, FOREIGN_META_REST.find(std::string("\x02\x00\x10\x00", 4))) + BE_TS +
                       expl(0x0002, 0x0012, "UI", uid("1.2.276.0.7230010.3.0.3.6.7")) +
                       expl(0x0002, 0x0013, "SH", "OTHER_1 ") + expl(0x0002, 0x0016, "AE", "tagsmith")},
        PolicyCase{"Always", EG_Always,
                   FOREIGN_META_REST.substr(0, FOREIGN_META_REST.find(std::string("\x02\x00\x10\x00", 4))) + BE_TS +
                       expl(0x0002, 0x0012, "UI", uid(ZARNEL_IMPLEMENTATION_CLASS_UID)) +
                       expl(0x0002, 0x0013, "SH", "tagsmith 2.3") + expl(0x0002, 0x0016, "AE", "tagsmith")}));

TEST_F(DicomWr, MetaElementsGoToTheTopLevelWhereverTheCursorStands)
{
    sop();
    open_sequence(0x0040, 0x0275);
    add_Item(&app, io.O, UNDEF);
    add(0x0008, 0x0100, "T-1234");  // left open: the insertion cursor stays in the item
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    // The made elements come first in the file, not in the open item. The item and the sequence,
    // which the test never closed, are written complete with their delimitations.
    EXPECT_EQ(out, meta("1.2.840.10008.1.2") + impl(0x0008, 0x0016, SOP_CLASS) + impl(0x0008, 0x0018, SOP_INST) +
                       seq_impl(0x0040, 0x0275, item(impl(0x0008, 0x0100, "T-1234"), false), false));
}

TEST_F(DicomWr, OddTitleIsPaddedAndVersionJoinedByOneBlank)
{
    // The title is heap memory, so the old one is released with free() and the new one comes from
    // strdup().
    free(app.title);
    app.title = strdup("nuclift");
    sop();
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    // DICOM values have even length. The title of 7 characters joined with a blank and 2.3 gives
    // 11, padded to 12; the title alone is padded from 7 to 8.
    EXPECT_NE(out.find(expl(0x0002, 0x0013, "SH", "nuclift 2.3 ")), std::string::npos);
    EXPECT_NE(out.find(expl(0x0002, 0x0016, "AE", "nuclift ")), std::string::npos);
}

TEST_F(DicomWr, LongValueOfShortLengthVRBecomesUN)
{
    sop();
    // LT has a 16-bit length field in explicit VR, which ends at 65535, so 70000 bytes do not fit.
    // UN has a 32-bit length, which keeps the whole value at the price of its VR.
    std::string text(70000, 'a');
    add(0x0010, 0x4000, text);  // Patient Comments, LT
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_NE(out.find(expl(0x0010, 0x4000, "UN", text)), std::string::npos);
}

TEST_F(DicomWr, UnknownTagsKeepTheVRTheyWereReadWith)
{
    // Group 0009 is private, so the dictionary cannot supply these VRs. The set covers a short
    // header (LO, DS), a long one (UT) and a sequence; the sequence is read with a defined length
    // and written with delimitation.
    std::string set = expl(0x0008, 0x0005, "CS", "ISO_IR 100") + expl(0x0009, 0x0010, "LO", "ACME") +
                      expl(0x0009, 0x1010, "DS", "1.5 ") + expl(0x0009, 0x1011, "UT", "free text ") +
                      seq_expl(0x0009, 0x1012, item(expl(0x0010, 0x0010, "PN", "Doe^J "), true), true);
    ASSERT_EQ(read(set), 0) << logtext();
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    io.WithMetaHeader = 0;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out, expl(0x0008, 0x0005, "CS", "ISO_IR 100") + expl(0x0009, 0x0010, "LO", "ACME") +
                       expl(0x0009, 0x1010, "DS", "1.5 ") + expl(0x0009, 0x1011, "UT", "free text ") +
                       seq_expl(0x0009, 0x1012, item(expl(0x0010, 0x0010, "PN", "Doe^J "), false), false));

    // Read in implicit VR nothing tells their VR: UN (PS3.5 6.2.2).
    ASSERT_EQ(read(impl(0x0008, 0x0005, "ISO_IR 100") + impl(0x0009, 0x1010, "1.5 ")), 0) << logtext();
    // Set again because the second read() has replaced what the first part of the test chose.
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    io.WithMetaHeader = 0;
    out = write();
    ASSERT_EQ(rc, 0) << logtext();
    // The known tag gets its CS back from the dictionary in the same output in which the private
    // one becomes UN, so the loss is limited to tags without an entry.
    EXPECT_EQ(out, expl(0x0008, 0x0005, "CS", "ISO_IR 100") + expl(0x0009, 0x1010, "UN", "1.5 "));
}

// Each round imports the file it has just written into the same io, and the next round writes that
// imported tree in the next syntax. A change made by one syntax would therefore be carried into
// the rounds after it.
TEST_F(DicomWr, WhatItWritesReadsBackAsTheSameTree)
{
    sop();
    open_sequence(0x0008, 0x1115);
    add_Item(&app, io.O, UNDEF);
    open_sequence(0x0008, 0x1199);
    add_Item(&app, io.O, UNDEF);
    add(0x0008, 0x1150, SOP_CLASS);
    add_Item_Delimitation_Item(&app, io.O);
    add_Sequence_Delimitation_Item(&app, io.O);
    add_Item_Delimitation_Item(&app, io.O);
    add_Sequence_Delimitation_Item(&app, io.O);
    add(0x0010, 0x0010, "Doe^J ");
    for (E_TransferSyntax ts : {TS_ImplicitVRLittleEndian, TS_ExplicitVRLittleEndian, TS_ExplicitVRBigEndian}) {
        io.ObjectTransferSyntax = ts;
        write();
        ASSERT_EQ(rc, 0) << logtext();
        // Taken after the write, because writing can itself change the object, for instance by
        // adding meta elements.
        std::string before = tree();
        ASSERT_EQ(DO_importObjectFromFile(&app, (dir + "/out.dcm").c_str(), &io), 0) << logtext();
        std::string after = tree();
        // Guards the substr calls below, which would throw if the position were npos. Comparing
        // from (0008,0016) on leaves out group 0002, which sorts before it and names a different
        // syntax in each round.
        ASSERT_NE(before.find("0008,0016"), std::string::npos);
        EXPECT_EQ(after.substr(after.find("0008,0016")), before.substr(before.find("0008,0016"))) << ts;
        // The import has to find the syntax by itself and store it in io.
        EXPECT_EQ(io.ObjectTransferSyntax, ts);
    }
}

// A file whose elements are out of tag order, at the top level and in an item, with tags given
// twice: the copy holds every list in ascending order, of two equal tags the one read later.
TEST_F(DicomWr, ElementsReadOutOfOrderAreWrittenAscendingWithTheLaterOfEqualTags)
{
    auto pn = [](const std::string &v) { return expl(0x0010, 0x0010, "PN", v); };
    auto series = [](const char *u) { return expl(0x0020, 0x000E, "UI", uid(u)); };
    const std::string charset = expl(0x0008, 0x0005, "CS", "ISO_IR 100");
    const std::string ref = expl(0x0008, 0x1150, "UI", SOP_CLASS);
    // The name comes first and again near the end, so New^Name has to win and move behind group
    // 0008. In the item, 1.2.9 and 1.2.8 share a tag around (0008,1150): the output holds
    // (0008,1150) first and then 1.2.8 alone.
    const std::string in = pn("Old^Name") + expl(0x0008, 0x0016, "UI", SOP_CLASS) +
                           seq_expl(0x0008, 0x1115, item(series("1.2.9") + ref + series("1.2.8"), true), true) +
                           charset + pn("New^Name") + expl(0x0008, 0x0018, "UI", SOP_INST);
    ASSERT_EQ(read(in), 0) << logtext();
    // The input has no meta header and the import records that in io, so the output is expected
    // without one too, although the test sets nothing.
    ASSERT_EQ(io.WithMetaHeader, 0);
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out, charset + expl(0x0008, 0x0016, "UI", SOP_CLASS) + expl(0x0008, 0x0018, "UI", SOP_INST) +
                       seq_expl(0x0008, 0x1115, item(ref + series("1.2.8"), false), false) + pn("New^Name"));
}

TEST_F(DicomWr, FailureLeavesTheDestinationAndNoTemporaryFile)
{
    // The destination exists; the Pixel Data cannot be coded, as no codec is registered.
    std::string old = "old contents";
    {
        std::FILE *f = std::fopen((dir + "/out.dcm").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    std::string px = charset_and_pixels();
    TempFile src(px);
    ASSERT_EQ(DO_importObjectFromFile(&app, src.path(), &io), 0) << logtext();
    // The destination still has its old bytes, as it is replaced only once the new file is
    // complete. The directory listing below shows that the partly written temporary file was
    // removed as well.
    EXPECT_EQ(write(), old);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(files(), std::vector<std::string>{"out.dcm"});
    // The fixed message, then the cause on the next line, each once.
    EXPECT_NE(logtext().find("Error: DICOM object " + dir + "/out.dcm not fully saved\n"
                             "Error: Pixel Data (7fe0,0010) could not be coded from transfer syntax "
                             "1.2.840.10008.1.2.1 to 1.2.840.10008.1.2.1: no codec library is registered\n"),
              std::string::npos)
        << logtext();

    // A directory that does not exist.
    std::string missing = dir + "/no/such/dir/out.dcm";
    // The temporary file is created in the directory of the destination, so a missing directory
    // fails there. The object still has pixels that cannot be coded, yet the reported cause is the
    // directory, since that step comes first.
    EXPECT_EQ(DO_copyObjectToFile(&app, &io, missing.c_str()), -1);
    EXPECT_NE(logtext().find("Error: DICOM object " + missing + " not fully saved\n"
                             "Error: Cannot create a temporary file in directory " + dir +
                             "/no/such/dir: No such file or directory\n"),
              std::string::npos)
        << logtext();
}

TEST_F(DicomWr, PixelDataGoesThroughTheCodecsOrIsWrittenEmpty)
{
    // 2 x 1 16-bit pixels 0x0102 and 0x0304, little endian in the source.
    std::string head = expl(0x0008, 0x0005, "CS", "ISO_IR 100") + expl(0x0028, 0x0010, "US", u16(1)) +
                       expl(0x0028, 0x0011, "US", u16(2)) + expl(0x0028, 0x0100, "US", u16(16));
    TempFile src(head + expl(0x7FE0, 0x0010, "OW", u16(0x0102) + u16(0x0304)));
    ASSERT_EQ(DO_importObjectFromFile(&app, src.path(), &io), 0) << logtext();
    // Registers the native codec. Without it the write would fail for lack of a codec, as native
    // Pixel Data is not copied directly.
    ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
    io.WithMetaHeader = 0;
    io.ObjectTransferSyntax = TS_ExplicitVRBigEndian;
    std::string be_head = expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) + expl(0x0028, 0x0010, "US", u16(1, BE), BE) +
                          expl(0x0028, 0x0011, "US", u16(2, BE), BE) + expl(0x0028, 0x0100, "US", u16(16, BE), BE);
    // The pixels are swapped as 16-bit units: 0x0102 is 02 01 in the source and 01 02 here.
    EXPECT_EQ(write(), be_head + expl(0x7FE0, 0x0010, "OW", u16(0x0102, BE) + u16(0x0304, BE), BE));
    EXPECT_EQ(rc, 0) << logtext();

    // With copying off, the Pixel Data element stays in the file with its VR and length 0, and the
    // write still counts as a success.
    io.CopyPixelData = 0;
    EXPECT_EQ(write(), be_head + expl_hdr(0x7FE0, 0x0010, "OW", 0, BE));
    io.ObjectTransferSyntax = TS_ImplicitVRLittleEndian;
    std::string out = write();
    // An implicit header is 8 bytes, four for the tag and four for the length. Pixel Data is the
    // last element, so the file has to end with exactly this header.
    EXPECT_EQ(out.substr(out.size() - 8), impl_hdr(0x7FE0, 0x0010, 0));
    EXPECT_EQ(rc, 0) << logtext();
}

TEST_F(DicomWr, SuccessReplacesTheDestinationWithTheUsualFileMode)
{
    sop();
    std::string path = dir + "/out.dcm";
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    // The mode of a new file depends on the umask, so the test fixes it: 0666 without the bits of
    // 022 gives 0644. The umask belongs to the whole process and is restored before the next
    // ASSERT, which could leave the test early.
    mode_t mask = umask(022);
    std::string out = write();
    umask(mask);
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out.substr(128, 4), "DICM");
    EXPECT_EQ(files(), std::vector<std::string>{"out.dcm"});
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masks off the file type bits. A temporary file created with a private mode such as 0600
    // would show here if that mode reached the destination.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Covers an io whose object has been closed and a null io. Both return 0, so a caller cannot
// conclude from success that a file exists.
TEST_F(DicomWr, NothingToWriteIsSuccessWithoutAFile)
{
    DO_closeObject(&io);
    EXPECT_EQ(DO_copyObjectToFile(&app, &io, (dir + "/out.dcm").c_str()), 0);
    EXPECT_EQ(DO_copyObjectToFile(&app, nullptr, (dir + "/out.dcm").c_str()), 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(DicomWr, CheckMakesEmptySequencesAndItemsEmptyAndDelimitsTheOthers)
{
    open_sequence(0x0040, 0x0275);  // an item without delimitation, a sequence without one
    add_Item(&app, io.O, UNDEF);
    add(0x0008, 0x0100, "T-1234");
    // Moves the cursor back to the top level by hand, because the item and the sequence were left
    // without delimitation; otherwise the next sequence would be nested in that item.
    io.O->current = io.O->root;
    open_sequence(0x0040, 0x0260);
    add_Item(&app, io.O, UNDEF);
    add_Item_Delimitation_Item(&app, io.O);  // an item holding only its delimitation
    add_Sequence_Delimitation_Item(&app, io.O);
    io.O->current = io.O->root;
    ASSERT_EQ(DO_checkObject(&app, io.O), 0);
    // (0040,0260) was added second but stands first, as the list is in tag order. The item that
    // held only its delimitation has lost it, and the open item and sequence have gained theirs.
    EXPECT_EQ(tree(), "0040,0260{item /seq} 0040,0275{item{0008,0100=T-1234 /item} /seq}");
    // The first child of the root is (0040,0260) and its first child the empty item. The item gets
    // length 0, while the sequence keeps its undefined length because it does hold an item.
    const DicomObjectElement *empty_item = io.O->root->first->first;
    EXPECT_EQ(empty_item->elem.ValueLength, 0u);
    EXPECT_EQ(io.O->root->first->elem.ValueLength, UNDEF);
    EXPECT_EQ(io.O->DE_current, nullptr);
}

}  // namespace

// Every VR whose explicit header has two reserved bytes and a 32-bit length (PS3.5 7.1.2, Table
// 7.1-1), one element each. The headers are spelled out here byte by byte rather than made by the
// test byte builder, so that the reader's and writer's lists of such VRs are checked against the
// standard, not against a copy of themselves.
struct LongVRCase {
    const char *vr;
    uint16_t g, e;
    std::string value;   // host (little-endian) order
    int unit;            // bytes swapped together in big endian
    friend std::ostream &operator<<(std::ostream &os, const LongVRCase &c) { return os << c.vr; }
};

class DicomWrLongVR : public DicomWr, public ::testing::WithParamInterface<LongVRCase> {};

// Twelve bytes: four for the tag, two for the VR, two reserved zero bytes and four for the length.
// Tag and length follow the byte order, the two VR letters do not.
std::string long_header(uint16_t g, uint16_t e, const char *vr, uint32_t len, Order o)
{
    return tag(g, e, o) + std::string(vr, 2) + std::string(2, '\0') + u32(len, o);
}

// Reverses each whole unit: 01 02 03 04 becomes 02 01 04 03 with unit 2 and 04 03 02 01 with unit
// 4, while unit 1 changes nothing. Bytes at the end that do not fill a unit stay as they are. The
// loop steps by unit, so it has to be at least 1.
std::string swapped(const std::string &v, int unit)
{
    std::string s = v;
    for (size_t i = 0; i + static_cast<size_t>(unit) <= s.size(); i += static_cast<size_t>(unit))
        std::reverse(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i) + unit);
    return s;
}

// Checks the VR and value in memory after reading, then the bytes in all three syntaxes, then the
// value after reading each output back. A swap with the wrong unit in both reader and writer would
// cancel out in the last check but fails the comparison of bytes.
TEST_P(DicomWrLongVR, ReadAndWrittenInEverySyntaxWithItsLongHeader)
{
    const LongVRCase &c = GetParam();
    const uint32_t len = static_cast<uint32_t>(c.value.size());
    ASSERT_EQ(read(long_header(c.g, c.e, c.vr, len, LE) + c.value), 0) << logtext();
    DicomElement el{};
    el.Tag1 = c.g;
    el.Tag2 = c.e;
    ASSERT_EQ(DO_searchForElement(io.O, &el), 0) << tree();
    EXPECT_STREQ(changeVRToVRname(el.XVRType), c.vr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(el.PValueField), el.ValueLength), c.value);
    D_Free(&el);

    // The implicit form has no VR and no reserved bytes, and only the big-endian form swaps the
    // value.
    struct Out {
        E_TransferSyntax ts;
        std::string bytes;
    } outs[] = {
        {TS_ImplicitVRLittleEndian, tag(c.g, c.e) + u32(len) + c.value},
        {TS_ExplicitVRLittleEndian, long_header(c.g, c.e, c.vr, len, LE) + c.value},
        {TS_ExplicitVRBigEndian, long_header(c.g, c.e, c.vr, len, BE) + swapped(c.value, c.unit)},
    };
    for (const Out &o : outs) {
        io.ObjectTransferSyntax = o.ts;
        // Without a meta header nothing in the file names the syntax, so reading it back also
        // tests that the import recognises it from the element itself.
        io.WithMetaHeader = 0;
        std::string out = write();
        ASSERT_EQ(rc, 0) << logtext();
        EXPECT_EQ(out, o.bytes) << "syntax " << o.ts;
        // Read back: the same value in host order.
        DicomIOObject back{};
        // A separate object is read into, so io keeps the tree and can be written in the next
        // syntax. It is closed at the end of each round.
        init_IOObject(&back);
        std::string path = dir + "/out.dcm";
        ASSERT_EQ(DO_importObjectFromFile(&app, path.c_str(), &back), 0) << logtext();
        DicomElement r{};
        r.Tag1 = c.g;
        r.Tag2 = c.e;
        ASSERT_EQ(DO_searchForElement(back.O, &r), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(r.PValueField), r.ValueLength), c.value) << "syntax " << o.ts;
        D_Free(&r);
        DO_closeObject(&back);
    }
}

// Sixteen distinct bytes, a multiple of each unit used. They show the unit by their order: the
// first eight become 02 01 04 03 and so on with unit 2, 04 03 02 01 first with unit 4, and 08 down
// to 01 with unit 8.
const std::string EIGHT_BYTE_VALUES = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x11\x12\x13\x14\x15\x16\x17\x18", 16);

INSTANTIATE_TEST_SUITE_P(
    Table7_1_1, DicomWrLongVR,
    ::testing::Values(
        LongVRCase{"OB", 0x0042, 0x0011, std::string("\x01\x02\x03\x04", 4), 1},
        LongVRCase{"OD", 0x0066, 0x0022, EIGHT_BYTE_VALUES, 8},
        LongVRCase{"OF", 0x0018, 0x1638, EIGHT_BYTE_VALUES, 4},
        LongVRCase{"OL", 0x0066, 0x0040, EIGHT_BYTE_VALUES, 4},
        LongVRCase{"OV", 0x0072, 0x0081, EIGHT_BYTE_VALUES, 8},
        LongVRCase{"OW", 0x0028, 0x1201, EIGHT_BYTE_VALUES, 2},
        LongVRCase{"SV", 0x0072, 0x0082, EIGHT_BYTE_VALUES, 8},
        LongVRCase{"UC", 0x0008, 0x0119, "LONG-CODE-VALUE ", 1},
        LongVRCase{"UN", 0x0072, 0x006D, std::string("\x01\x02\x03\x04", 4), 1},
        LongVRCase{"UR", 0x0008, 0x0120, "urn:oid:1.2.3.4 ", 1},
        LongVRCase{"UT", 0x0040, 0xA160, "unlimited text", 1},
        LongVRCase{"UV", 0x0072, 0x0083, EIGHT_BYTE_VALUES, 8}),
    [](const auto &info) { return std::string(info.param.vr); });

// Tags that PS3.6 gives several VRs ("US or SS", "OB or OW", "US or OW"): the VR that an explicit
// file chose is kept, in every explicit output and byte order; an element that came without one
// (implicit VR) takes the dictionary's rule (Pixel Representation for "US or SS"). A VR that the
// tag does not allow is not kept.
struct ChosenVRCase {
    // The tested tags all sort after (0028,0103), so the test can put Pixel Representation in
    // front of the element and still have the input in ascending order.
    const char *name;
    uint16_t g, e;
    const char *in_vr;       // null: the input is implicit VR little endian
    Order in_order;
    int pixelrep;
    std::string value;       // host (little-endian) order
    const char *out_vr;
    int out_unit;            // bytes swapped together in big-endian output
    friend std::ostream &operator<<(std::ostream &os, const ChosenVRCase &c) { return os << c.name; }
};

class DicomWrChosenVR : public DicomWr, public ::testing::WithParamInterface<ChosenVRCase> {};

// Swaps the value first, by the given unit, and then adds the header. A null vr selects an
// implicit header, which has no byte order of its own, so such cases have to use LE.
std::string element_bytes(uint16_t g, uint16_t e, const char *vr, const std::string &host, int unit, Order o)
{
    std::string v = o == BE ? swapped(host, unit) : host;
    if (vr == nullptr)
        return impl(g, e, v);
    return expl(g, e, vr, v, o);
}

TEST_P(DicomWrChosenVR, KeepsTheVRTheFileChose)
{
    const ChosenVRCase &c = GetParam();
    const uint16_t pr = static_cast<uint16_t>(c.pixelrep);
    // The input's unit: how its byte order was written by the file's own VR.
    const int in_unit = c.in_vr == nullptr || std::string(c.in_vr) == "OB" ? 1 : 2;
    // Pixel Representation is written in the same syntax as the element under test, since one data
    // set cannot mix implicit and explicit headers or byte orders.
    std::string in = c.in_vr == nullptr ? impl(0x0028, 0x0103, u16(pr))
                                        : expl(0x0028, 0x0103, "US", u16(pr, c.in_order), c.in_order);
    in += element_bytes(c.g, c.e, c.in_vr, c.value, in_unit, c.in_order);
    ASSERT_EQ(read(in), 0) << logtext();
    // Both outputs come from one read, so the second pass also shows that the first write left the
    // chosen VR in place.
    for (Order o : {LE, BE}) {
        io.ObjectTransferSyntax = o == BE ? TS_ExplicitVRBigEndian : TS_ExplicitVRLittleEndian;
        io.WithMetaHeader = 0;
        std::string out = write();
        ASSERT_EQ(rc, 0) << logtext();
        EXPECT_EQ(out, expl(0x0028, 0x0103, "US", u16(pr, o), o) + element_bytes(c.g, c.e, c.out_vr, c.value, c.out_unit, o))
            << (o == BE ? "big endian" : "little endian");
    }
}

// As US the middle number would be 63488. The little-endian bytes are the same for both VRs, so
// only the two VR letters in the file can carry the sign.
const std::string LUT_DESCRIPTOR = u16(4096) + u16(0xF800) + u16(16);   // 4096\-2048\16 read as SS

// An implicit (0028,3002) becomes US even with signed pixels, whereas an implicit (0028,0106)
// follows Pixel Representation. OW is not allowed for (0028,0106), so that case falls back to the
// same rule and gives SS. Palette data read as OB becomes OW and is then swapped in pairs for big
// endian, while overlay data that stays OB is not.
INSTANTIATE_TEST_SUITE_P(
    Ps36, DicomWrChosenVR,
    ::testing::Values(
        ChosenVRCase{"LutDescriptorSS", 0x0028, 0x3002, "SS", LE, 0, LUT_DESCRIPTOR, "SS", 2},
        ChosenVRCase{"LutDescriptorSSFromBigEndian", 0x0028, 0x3002, "SS", BE, 0, LUT_DESCRIPTOR, "SS", 2},
        ChosenVRCase{"LutDescriptorUS", 0x0028, 0x3002, "US", LE, 1, LUT_DESCRIPTOR, "US", 2},
        ChosenVRCase{"LutDescriptorImplicitIsUS", 0x0028, 0x3002, nullptr, LE, 1, LUT_DESCRIPTOR, "US", 2},
        ChosenVRCase{"SmallestPixelSSWithUnsignedPixels", 0x0028, 0x0106, "SS", LE, 0, u16(0xFFF0), "SS", 2},
        ChosenVRCase{"SmallestPixelUSWithSignedPixels", 0x0028, 0x0106, "US", BE, 1, u16(0x8000), "US", 2},
        ChosenVRCase{"SmallestPixelImplicitSigned", 0x0028, 0x0106, nullptr, LE, 1, u16(0xFFF0), "SS", 2},
        ChosenVRCase{"SmallestPixelImplicitUnsigned", 0x0028, 0x0106, nullptr, LE, 0, u16(0xFFF0), "US", 2},
        ChosenVRCase{"SmallestPixelNotAllowedVR", 0x0028, 0x0106, "OW", LE, 1, u16(0xFFF0), "SS", 2},
        ChosenVRCase{"OverlayDataOBNeverSwapped", 0x6002, 0x3000, "OB", BE, 0, "\x01\x02\x03\x04", "OB", 1},
        ChosenVRCase{"OverlayDataOW", 0x6002, 0x3000, "OW", BE, 0, "\x01\x02\x03\x04", "OW", 2},
        ChosenVRCase{"LutDataUS", 0x0028, 0x3006, "US", BE, 0, u16(1) + u16(0x0203), "US", 2},
        ChosenVRCase{"LutDataOW", 0x0028, 0x3006, "OW", LE, 0, u16(1) + u16(0x0203), "OW", 2},
        ChosenVRCase{"PaletteDataIsOWOnly", 0x0028, 0x1201, "OB", LE, 0, "\x01\x02\x03\x04", "OW", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The pixels are read from the file that was parsed, also when another file has taken its name
// since (a second run converting it in place, a sender rewriting it): never the new file's bytes at
// the old file's offsets.
TEST_F(DicomWr, PixelsComeFromTheFileThatWasReadWhenItsNameIsTaken)
{
    ASSERT_EQ(native_LibraryInit(&app, nullptr), 0);
    const std::string head = expl(0x0028, 0x0010, "US", u16(1)) + expl(0x0028, 0x0011, "US", u16(4)) +
                             expl(0x0028, 0x0100, "US", u16(8));
    const std::string src = dir + "/src.dcm";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is imported.
    std::ofstream(src, std::ios::binary) << head + expl(0x7FE0, 0x0010, "OB", "ABCD");
    ASSERT_EQ(DO_importObjectFromFile(&app, src.c_str(), &io), 0) << logtext();
    // Another file of the same layout takes the name; the one that was read is gone from the directory.
    const std::string other = dir + "/other.dcm";
    std::ofstream(other, std::ios::binary) << head + expl(0x7FE0, 0x0010, "OB", "wxyz");
    // The rename takes the directory entry away from the first file. Both files have the same
    // layout, so reopening by name would find wxyz at the old offset without any error, and only
    // the content can reveal the mistake.
    ASSERT_EQ(std::rename(other.c_str(), src.c_str()), 0);
    io.WithMetaHeader = 0;
    io.ObjectTransferSyntax = TS_ExplicitVRLittleEndian;
    std::string out = write();
    ASSERT_EQ(rc, 0) << logtext();
    EXPECT_EQ(out, head + expl(0x7FE0, 0x0010, "OB", "ABCD"));
    // Frame by frame, through the codec kernel, the same holds.
    DicomElement pe{};
    pe.Tag1 = 0x7FE0;
    pe.Tag2 = 0x0010;
    // For Pixel Data the value field points to an S_PixelData description instead of the pixels
    // themselves, which is what the kernel is given below.
    ASSERT_EQ(DO_searchForElement(io.O, &pe), 0);
    S_KernelPrivate *kp = nullptr;
    ASSERT_EQ(init_kernelprivate(&kp, &app, &io, reinterpret_cast<S_PixelData *>(pe.PValueField)), 0);
    S_Frame *frame = nullptr;
    ASSERT_EQ(GetCodedFrame(kp, &frame, 1), 0);
    // The pixels start skip bytes into the buffer and take datasize bytes. The image has a single
    // frame, requested as number 1.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(frame->data + frame->skip), frame->datasize), "ABCD");
    // The kernel was set up with a pointer taken from pe, so it is closed before pe is released.
    done_kernelprivate(&kp);
    D_Free(&pe);
}
