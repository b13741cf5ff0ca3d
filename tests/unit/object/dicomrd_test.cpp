// DICOM file reader: element streams built here, read back as trees, syntaxes and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/bytes.h"
#include "common/dicomio.h"
#include "common/files.h"

using namespace bytes;

namespace {

// A UID value is padded to an even length, so the five characters 1.2.3 fill 6 bytes. An odd
// length would add a warning to the log and break the cases that expect none.
const std::string UI_A = uid("1.2.3");
// The trailing blank makes the value 6 bytes long; tree() shows it without the blank, as Doe^J.
const std::string NAME = "Doe^J ";

// Takes 14 bytes with the default value: 4 for the tag, 2 for the VR, 2 for the length and 6 for
// the name. The error cases rely on these sizes, such as the item length 0xE(14) for an item that
// holds just this element.
std::string pn(const std::string &v = NAME, Order o = LE) { return expl(0x0010, 0x0010, "PN", v, o); }
std::string series_uid(Order o = LE) { return expl(0x0020, 0x000E, "UI", UI_A, o); }
std::string ref_class(Order o = LE) { return expl(0x0008, 0x1150, "UI", UI_A, o); }
// Takes 18 bytes, 8 of header and 10 of value, so whatever follows it begins at offset 0x12(18),
// the number many expected messages end with. It is little endian; the big endian cases spell the
// element out with BE instead.
std::string charset() { return expl(0x0008, 0x0005, "CS", "ISO_IR 100"); }

// Adds nothing to the shared fixture; it gives the plain TEST_F cases a suite name of their own.
// The parameterized suites derive from the same fixture separately, since each needs its own
// parameter type.
class DicomRd : public dicomio::Fixture {};

// One stream and the tree it must become. In a shape an element is its tag, then = and its text;
// values that are not text, such as a US number or pixel bytes, leave the tag alone. A sequence is
// written {... /seq} and each item in it item{... /item}, so a level closed too early or too late
// changes the string.
struct ShapeCase {
    const char *name;
    std::string input;
    std::string shape;
    std::vector<std::string> warned = {};  // the log's warnings, in order
    // googletest prints a parameter through this operator, so a failing case is reported by its
    // name and not as a dump of the struct's bytes.
    friend std::ostream &operator<<(std::ostream &os, const ShapeCase &c) { return os << c.name; }
};

class DicomRdShape : public dicomio::Fixture, public ::testing::WithParamInterface<ShapeCase> {};

// Reads the stream, then compares three things: the tree, the absence of errors, and the full list
// of warnings. A case that gives no warnings therefore also asserts that the reader logged none.
TEST_P(DicomRdShape, BuildsTheTreeWithDelimitedSequencesAndItems)
{
    const ShapeCase &c = GetParam();
    // Fatal on purpose of what follows: the tree of a failed read says nothing about the shape,
    // while the log printed here names the cause.
    ASSERT_EQ(read(c.input), 0) << logtext();
    EXPECT_EQ(tree(), c.shape);
    EXPECT_EQ(logtext().find("Error"), std::string::npos) << logtext();
    std::vector<std::string> warned;
    // rfind with position 0 can match just at the start of the line, so the word Warning inside
    // another message is not counted. Comparing the collected lines as a vector checks their
    // number, their order and their complete text, offsets included.
    for (const std::string &line : files::lines_of(logtext()))
        if (line.rfind("Warning: ", 0) == 0)
            warned.push_back(line);
    EXPECT_EQ(warned, c.warned);
}

// Sequence (0008,1115) > item > sequence (0008,1199) > item > (0008,1150), all of one kind of length.
std::string nested(bool defined, uint16_t e = 0x1115)
{
    // The inner sequence is followed by series_uid() in the same item. That element ends up in the
    // outer item just when the reader, on closing the inner sequence, steps back exactly one
    // level.
    std::string inner = seq_expl(0x0008, 0x1199, item(ref_class(), defined), defined);
    return seq_expl(0x0008, e, item(inner + series_uid(), defined), defined);
}

// The text begins with the nine characters 0008,1115. A case that builds the same nest under
// another tag writes that tag and appends substr(9), which starts at the opening brace.
const std::string NESTED_SHAPE =
    "0008,1115{item{0008,1199{item{0008,1150=1.2.3 /item} /seq} 0020,000e=1.2.3 /item} /seq}";

// The warning of a tag met again in one list, whose later element begins at offset at: in the
// data set, or in an item of the sequence seq.
std::string repeated(const std::string &tag, size_t at, const std::string &seq = "")
{
    // The offset is written in hex and in decimal, as the reader logs it. For (0010,0010) repeated
    // after charset() and pn("A "), the later element begins at 18 + 10 = 28, which gives
    // offset=0x1C(28).
    char where[48];
    std::snprintf(where, sizeof where, " offset=0x%zX(%zu)", at, at);
    return "Warning: Element (" + tag + ") is repeated in " +
           (seq.empty() ? std::string("the data set") : "an item of sequence (" + seq + ")") +
           "; the later one is kept." + where;
}

// Referenced Image Sequences (0008,1140) in implicit VR, or explicit VR of either byte order: the
// earlier of two items, the later of three, each item naming its instance in (0008,1155).
enum Syntax { IMPLICIT, EXPLICIT_LE, EXPLICIT_BE };

// Builds the items first and then wraps them in the sequence, with one kind of length for both
// levels. With defined lengths and the UID 1.1 an item is 8 bytes of header plus an element of 8 +
// 4, so 20 bytes; undefined lengths add an 8 byte delimitation item to each level.
std::string refs(const std::vector<std::string> &uids, bool defined, Syntax sx)
{
    // Implicit VR exists in little endian alone, so big endian is chosen for EXPLICIT_BE and both
    // other syntaxes share LE.
    const Order o = sx == EXPLICIT_BE ? BE : LE;
    std::string items;
    for (const std::string &u : uids)
        items += item(sx == IMPLICIT ? impl(0x0008, 0x1155, uid(u)) : expl(0x0008, 0x1155, "UI", uid(u), o), defined,
                      o);
    // The sequence header differs in size: 8 bytes in implicit VR (tag and 4 byte length), 12 in
    // explicit VR (tag, VR, 2 reserved bytes, 4 byte length). The offsets expected in the cases
    // below depend on it.
    return sx == IMPLICIT ? seq_impl(0x0008, 0x1140, items, defined) : seq_expl(0x0008, 0x1140, items, defined, o);
}
// Two items here against three in later(), with no UID in common, so items left over from the
// replaced sequence, or merged into the new one, show up in the tree. With defined lengths in
// explicit VR it takes 12 + 2 * 20 = 52 bytes.
std::string earlier(bool defined, Syntax sx = EXPLICIT_LE) { return refs({"1.1", "1.2"}, defined, sx); }
std::string later(bool defined, Syntax sx = EXPLICIT_LE) { return refs({"2.1", "2.2", "2.3"}, defined, sx); }

const std::string LATER_SHAPE =
    "0008,1140{item{0008,1155=2.1 /item} item{0008,1155=2.2 /item} item{0008,1155=2.3 /item} /seq}";

// Expected offsets are sums of the sizes of what precedes the repeated element.
// RepeatedTagInItemAfterOutOfOrderReplaces has 18 for charset(), 12 and 8 for the headers, then 10
// and 14 for the two elements before the repeat: 62, logged as 0x3E(62). Where an item of
// undefined length has ended in between, 8 more bytes count for its delimitation item and 8 for
// the next item's header. When adding a case, compute the offset from the same helpers as the
// stream, so that both change together.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DicomRdShape,
    ::testing::Values(
        ShapeCase{"DefinedSequenceOfTwoDefinedItems",
                  charset() + seq_expl(0x0008, 0x1115, item(ref_class(), true) + item(ref_class(), true), true) + pn(),
                  "0008,0005=ISO_IR 100 0008,1115{item{0008,1150=1.2.3 /item} item{0008,1150=1.2.3 /item} /seq} "
                  "0010,0010=Doe^J"},
        ShapeCase{"UndefinedInsideUndefined", charset() + nested(false) + pn(),
                  "0008,0005=ISO_IR 100 " + NESTED_SHAPE + " 0010,0010=Doe^J"},
        // The four defined lengths end at the same byte, just before (0010,0010).
        ShapeCase{"DefinedLevelsCloseAtOnePosition", charset() +
                      seq_expl(0x0008, 0x1115,
                               item(seq_expl(0x0008, 0x1199, item(ref_class(), true), true), true), true) +
                      pn(),
                  "0008,0005=ISO_IR 100 0008,1115{item{0008,1199{item{0008,1150=1.2.3 /item} /seq} /item} /seq} "
                  "0010,0010=Doe^J"},
        ShapeCase{"DefinedLevelsCloseAtEndOfFile", charset() + nested(true),
                  "0008,0005=ISO_IR 100 " + NESTED_SHAPE},
        ShapeCase{"SequencesOneAfterAnother", charset() + nested(false) + nested(true, 0x1140) + pn(),
                  "0008,0005=ISO_IR 100 " + NESTED_SHAPE + " 0008,1140" + NESTED_SHAPE.substr(9) + " 0010,0010=Doe^J"},
        ShapeCase{"DefinedSequenceOfUndefinedItemThenUndefinedOfDefined",
                  charset() + seq_expl(0x0008, 0x1115, item(ref_class(), false), true) +
                      seq_expl(0x0008, 0x1140, item(ref_class(), true), false),
                  "0008,0005=ISO_IR 100 0008,1115{item{0008,1150=1.2.3 /item} /seq} "
                  "0008,1140{item{0008,1150=1.2.3 /item} /seq}"},
        ShapeCase{"EmptySequenceOfDefinedLengthZero", charset() + seq_expl(0x0008, 0x1115, "", true) + pn(),
                  "0008,0005=ISO_IR 100 0008,1115{/seq} 0010,0010=Doe^J"},
        ShapeCase{"EmptySequenceOfUndefinedLength", charset() + seq_expl(0x0008, 0x1115, "", false) + pn(),
                  "0008,0005=ISO_IR 100 0008,1115{/seq} 0010,0010=Doe^J"},
        ShapeCase{"EmptyItemsOfBothLengths", charset() + seq_expl(0x0008, 0x1115, item("", true) + item("", false), true),
                  "0008,0005=ISO_IR 100 0008,1115{item{/item} item{/item} /seq}"},
        // Sequences the dictionary does not name: explicit "SQ", and an undefined length.
        ShapeCase{"PrivateSequenceByExplicitVR",
                  charset() + expl(0x0009, 0x0010, "LO", "ACME") +
                      seq_expl(0x0009, 0x1001, item(pn(), true), true) + series_uid(),
                  "0008,0005=ISO_IR 100 0009,0010=ACME 0009,1001{item{0010,0010=Doe^J /item} /seq} 0020,000e=1.2.3"},
        ShapeCase{"PrivateSequenceByUndefinedLengthInImplicitVR",
                  impl(0x0008, 0x0005, "ISO_IR 100") +
                      seq_impl(0x0009, 0x1001, item(impl(0x0010, 0x0010, NAME), false), false) +
                      impl(0x0020, 0x000E, UI_A),
                  "0008,0005=ISO_IR 100 0009,1001{item{0010,0010=Doe^J /item} /seq} 0020,000e=1.2.3"},
        // PS3.5 6.2.2: UN of undefined length holds a sequence in implicit VR little endian.
        ShapeCase{"UnknownVRUndefinedLengthIsImplicitSequence",
                  charset() + expl_hdr(0x0009, 0x1001, "UN", UNDEF) + item(impl(0x0010, 0x0010, NAME), false) +
                      seq_delim() + series_uid(),
                  "0008,0005=ISO_IR 100 0009,1001{item{0010,0010=Doe^J /item} /seq} 0020,000e=1.2.3"},
        ShapeCase{"BigEndianNested",
                  expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) +
                      seq_expl(0x0008, 0x1115, item(ref_class(BE), true, BE) + item(ref_class(BE), false, BE), false, BE) +
                      pn(NAME, BE),
                  "0008,0005=ISO_IR 100 0008,1115{item{0008,1150=1.2.3 /item} item{0008,1150=1.2.3 /item} /seq} "
                  "0010,0010=Doe^J"},
        // Delimitation items that close nothing are passed over.
        ShapeCase{"StrayDelimitationsIgnored", charset() + item_delim() + seq_delim() + pn(),
                  "0008,0005=ISO_IR 100 0010,0010=Doe^J",
                  {"Warning: Item Delimitation Item (fffe,e00d) outside an item is ignored. offset=0x12(18)",
                   "Warning: Sequence Delimitation Item (fffe,e0dd) outside a sequence is ignored. offset=0x1A(26)"}},
        // A tag met again replaces the element read before it in the same list, where it stands,
        // in order or out of order, with a warning at its offset: reading appends without a
        // search only while the list is in ascending order.
        ShapeCase{"RepeatedTagInOrderReplaces", charset() + pn("A ") + pn("B "), "0008,0005=ISO_IR 100 0010,0010=B",
                  {repeated("0010,0010", (charset() + pn("A ")).size())}},
        ShapeCase{"RepeatedTagAfterOutOfOrderReplaces", pn("A ") + charset() + pn("B ") + series_uid(),
                  "0010,0010=B 0008,0005=ISO_IR 100 0020,000e=1.2.3",
                  {repeated("0010,0010", (pn("A ") + charset()).size())}},
        // 12 and 8: the headers of the sequence and of its first item.
        ShapeCase{"RepeatedTagInItemAfterOutOfOrderReplaces",
                  charset() + seq_expl(0x0008, 0x1115, item(pn("A ") + ref_class() + pn("B "), false) +
                                                           item(ref_class() + pn("C "), true), false),
                  "0008,0005=ISO_IR 100 0008,1115{item{0010,0010=B 0008,1150=1.2.3 /item} "
                  "item{0008,1150=1.2.3 0010,0010=C /item} /seq}",
                  {repeated("0010,0010", charset().size() + 12 + 8 + (pn("A ") + ref_class()).size(), "0008,1115")}},
        // Elements appended after the order broke are found again by their tag.
        ShapeCase{"RepeatedTagFirstMetAfterOutOfOrderReplaces",
                  charset() + pn("A ") + ref_class() + series_uid() + expl(0x0008, 0x1150, "UI", uid("1.2.9")) +
                      expl(0x0020, 0x000E, "UI", uid("1.2.8")) + pn("B "),
                  "0008,0005=ISO_IR 100 0010,0010=B 0008,1150=1.2.9 0020,000e=1.2.8",
                  {repeated("0008,1150", (charset() + pn("A ") + ref_class() + series_uid()).size()),
                   repeated("0020,000e", (charset() + pn("A ") + ref_class() + series_uid() + ref_class()).size()),
                   repeated("0010,0010",
                            (charset() + pn("A ") + ref_class() + series_uid() + ref_class() + series_uid()).size())}},
        // Every item is a list of its own: a tag repeated in the next item, or at the top level
        // after the sequence, replaces only the element of its own list.
        ShapeCase{"RepeatedTagOutOfOrderStaysInItsList",
                  pn("T ") + charset() +
                      seq_expl(0x0008, 0x1115, item(pn("A ") + ref_class() + pn("B "), false) +
                                                   item(pn("C ") + ref_class() + pn("D "), false), false) +
                      pn("U "),
                  "0010,0010=U 0008,0005=ISO_IR 100 0008,1115{item{0010,0010=B 0008,1150=1.2.3 /item} "
                  "item{0010,0010=D 0008,1150=1.2.3 /item} /seq}",
                  {repeated("0010,0010", (pn("T ") + charset()).size() + 12 + 8 + (pn("A ") + ref_class()).size(),
                            "0008,1115"),
                   repeated("0010,0010",
                            (pn("T ") + charset()).size() + 12 + 8 + (pn("A ") + ref_class() + pn("B ")).size() + 8 +
                                8 + (pn("C ") + ref_class()).size(),
                            "0008,1115"),
                   repeated("0010,0010",
                            (pn("T ") + charset() +
                             seq_expl(0x0008, 0x1115, item(pn("A ") + ref_class() + pn("B "), false) +
                                                          item(pn("C ") + ref_class() + pn("D "), false), false))
                                    .size())}},
        // A sequence met again replaces the earlier one whole: only the later one's items remain,
        // whatever the earlier held (here a sequence in its item), in each syntax, of defined and
        // undefined lengths, at the top level and in an item, next to it and after other elements.
        ShapeCase{"RepeatedSequenceNextToItKeepsOnlyTheLaterItems",
                  charset() + nested(false, 0x1140) + later(false) + pn(),
                  "0008,0005=ISO_IR 100 " + LATER_SHAPE + " 0010,0010=Doe^J",
                  {repeated("0008,1140", (charset() + nested(false, 0x1140)).size())}},
        ShapeCase{"RepeatedSequenceOutOfOrderKeepsOnlyTheLaterItems",
                  charset() + earlier(true) + pn() + later(true) + series_uid(),
                  "0008,0005=ISO_IR 100 " + LATER_SHAPE + " 0010,0010=Doe^J 0020,000e=1.2.3",
                  {repeated("0008,1140", (charset() + earlier(true) + pn()).size())}},
        ShapeCase{"RepeatedSequenceInAnItemImplicitVR",
                  impl(0x0008, 0x0005, "ISO_IR 100") +
                      seq_impl(0x0008, 0x1115,
                               item(earlier(true, IMPLICIT) + impl(0x0020, 0x000E, UI_A) + later(false, IMPLICIT),
                                    false),
                               true) +
                      impl(0x0010, 0x0010, NAME),
                  "0008,0005=ISO_IR 100 0008,1115{item{" + LATER_SHAPE +
                      " 0020,000e=1.2.3 /item} /seq} 0010,0010=Doe^J",
                  {repeated("0008,1140",
                            impl(0x0008, 0x0005, "ISO_IR 100").size() + 8 + 8 +
                                (earlier(true, IMPLICIT) + impl(0x0020, 0x000E, UI_A)).size(),
                            "0008,1115")}},
        ShapeCase{"RepeatedSequenceInAnItemBigEndian",
                  expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) +
                      seq_expl(0x0008, 0x1115, item(earlier(false, EXPLICIT_BE) + later(true, EXPLICIT_BE), true, BE),
                               false, BE) +
                      pn(NAME, BE),
                  "0008,0005=ISO_IR 100 0008,1115{item{" + LATER_SHAPE + " /item} /seq} 0010,0010=Doe^J",
                  {repeated("0008,1140", charset().size() + 12 + 8 + earlier(false, EXPLICIT_BE).size(), "0008,1115")}},
        // Met a third time: each repeat is named, the last one stands.
        ShapeCase{"SequenceThreeTimesKeepsTheLast",
                  charset() + later(false) + pn() + earlier(true) + series_uid() + refs({"3.1"}, false, EXPLICIT_LE),
                  "0008,0005=ISO_IR 100 0008,1140{item{0008,1155=3.1 /item} /seq} 0010,0010=Doe^J 0020,000e=1.2.3",
                  {repeated("0008,1140", (charset() + later(false) + pn()).size()),
                   repeated("0008,1140", (charset() + later(false) + pn() + earlier(true) + series_uid()).size())}},
        ShapeCase{"EmptySequenceAfterOneWithItemsIsEmpty",
                  charset() + earlier(false) + seq_expl(0x0008, 0x1140, "", true),
                  "0008,0005=ISO_IR 100 0008,1140{/seq}",
                  {repeated("0008,1140", (charset() + earlier(false)).size())}},
        // A private tag read as a sequence, then as a value, and the other way round: the later
        // element stands whole.
        ShapeCase{"RepeatedTagSequenceThenValue",
                  charset() + expl(0x0009, 0x0010, "LO", "ACME") + seq_expl(0x0009, 0x1001, item(pn(), true), true) +
                      expl(0x0009, 0x1001, "LO", "X "),
                  "0008,0005=ISO_IR 100 0009,0010=ACME 0009,1001=X",
                  {repeated("0009,1001", (charset() + expl(0x0009, 0x0010, "LO", "ACME") +
                                          seq_expl(0x0009, 0x1001, item(pn(), true), true))
                                                 .size())}},
        ShapeCase{"RepeatedTagValueThenSequence",
                  charset() + expl(0x0009, 0x0010, "LO", "ACME") + expl(0x0009, 0x1001, "LO", "X ") +
                      seq_expl(0x0009, 0x1001, item(pn(), true), true),
                  "0008,0005=ISO_IR 100 0009,0010=ACME 0009,1001{item{0010,0010=Doe^J /item} /seq}",
                  {repeated("0009,1001", (charset() + expl(0x0009, 0x0010, "LO", "ACME") +
                                          expl(0x0009, 0x1001, "LO", "X "))
                                                 .size())}},
        ShapeCase{"RepeatedPixelData",
                  charset() + expl(0x7FE0, 0x0010, "OW", std::string(4, '\1')) +
                      expl(0x7FE0, 0x0010, "OW", std::string(8, '\2')),
                  "0008,0005=ISO_IR 100 7fe0,0010",
                  {repeated("7fe0,0010", (charset() + expl(0x7FE0, 0x0010, "OW", std::string(4, '\1'))).size())}}));

// A stream the reader must refuse and the text expected after "Error: ". The message may be just
// the beginning of the logged line, as in DeflatedDataSet, which stops where the file's path
// follows.
struct ErrorCase {
    const char *name;
    std::string input;
    std::string message;
    friend std::ostream &operator<<(std::ostream &os, const ErrorCase &c) { return os << c.name; }
};

class DicomRdRefuses : public dicomio::Fixture, public ::testing::WithParamInterface<ErrorCase> {};

// Two things are checked: the return value -1, and the cause in the log. If the read succeeds by
// mistake, the tree it built is printed with the failure.
TEST_P(DicomRdRefuses, WithOneErrorNamingTheCause)
{
    const ErrorCase &c = GetParam();
    EXPECT_EQ(read(c.input), -1) << tree();
    std::string log = logtext();
    // A substring search, so a message may leave out its variable tail; the "Error: " in front
    // pins it to an error line and keeps a warning with the same words from passing.
    EXPECT_NE(log.find("Error: " + c.message), std::string::npos) << log;
}

// Nests from the inside out: it starts with a patient name and wraps it once per turn in an item
// and a sequence (0009,1001). For levels = 2 the result is sequence, item, sequence, item, name.
// Each turn adds 36 bytes: 12 and 8 for the headers, 8 and 8 for the delimitation items.
std::string deep(int levels)
{
    std::string s = pn();
    for (int i = 0; i < levels; i++)
        s = seq_expl(0x0009, 0x1001, item(s, false), false);
    // The private creator (0009,0010) comes before the block it reserves, so the outermost
    // sequence is the third element of the data set; the test of the nesting limit finds it by
    // that position.
    return charset() + expl(0x0009, 0x0010, "LO", "ACME") + s;
}

// OddLengthThatMisaligns, traced: the header says 5 but the value has 6 bytes, so the next tag is
// read from the blank 0x20 and the bytes 10 00 20 after it. In little endian that is group 0x1020
// and element 0x2000, the tag in the message. In ElementRunsPastItsItem the item claims 4 bytes
// while the element in it has a value of 6; in ItemRunsPastItsSequence the sequence claims 8,
// which the item's own header uses up. Both streams have enough bytes left in the file, so the
// enclosing length is what stops them.
INSTANTIATE_TEST_SUITE_P(
    Damaged, DicomRdRefuses,
    ::testing::Values(
        ErrorCase{"LengthPastEndOfFile", charset() + expl_hdr(0x0010, 0x0010, "PN", 100) + "ab",
                  "Length of element (0010,0010) is greater than the length of the rest of the file: "
                  "0x64 > 0x2 (100 > 2)."},
        ErrorCase{"HugeLengthPastEndOfFile", charset() + expl_hdr(0x0009, 0x1002, "OB", 0x40000000u) + "abcd",
                  "Length of element (0009,1002) is greater than the length of the rest of the file"},
        // The wrong odd length makes the next "element" start one byte early.
        ErrorCase{"OddLengthThatMisaligns", charset() + expl_hdr(0x0010, 0x0010, "PN", 5) + NAME +
                      expl(0x0010, 0x0020, "LO", "ID"),
                  "Length of element (1020,2000) is greater than the length of the rest of the file"},
        ErrorCase{"ItemOutsideSequence", charset() + item(pn(), true), "Item (fffe,e000) outside a sequence. offset=0x12(18)"},
        ErrorCase{"ElementInSequenceOutsideItem", charset() + seq_expl(0x0008, 0x1115, pn(), false),
                  "Element (0010,0010) in sequence (0008,1115) is not inside an item."},
        ErrorCase{"ElementRunsPastItsItem",
                  charset() + seq_expl(0x0008, 0x1115, item_hdr(4) + pn(), true) + series_uid(),
                  "Element (0010,0010) of length 0x6(6) runs past the end of the sequence or item that holds it."},
        ErrorCase{"ItemRunsPastItsSequence",
                  charset() + expl_hdr(0x0008, 0x1115, "SQ", 8) + item(pn(), true) + series_uid(),
                  "Element (fffe,e000) of length 0xE(14) runs past the end of the sequence or item that holds it."},
        ErrorCase{"NestedTooDeep", deep(DO_MAX_SEQUENCE_LEVELS + 1),
                  "Sequence (0009,1001) is nested deeper than 128 levels."},
        ErrorCase{"SequenceNotClosedAtEndOfFile", charset() + expl_hdr(0x0008, 0x1115, "SQ", UNDEF) + item_hdr(UNDEF) + pn(),
                  "Unexpected end of file inside sequence (0008,1115)."},
        ErrorCase{"TagCutShort", charset() + std::string("\x10\x00\x10", 3),
                  "Unexpected end of file in the tag of an element. offset=0x12(18)"},
        ErrorCase{"HeaderCutShort", charset() + tag(0x0010, 0x0010) + "P",
                  "Unexpected end of file in the header of element (0010,0010). offset=0x12(18)"},
        ErrorCase{"DeflatedDataSet", preamble_meta("1.2.840.10008.1.2.1.99") + std::string("\x63\x60", 2),
                  "Deflated data set (Transfer Syntax UID 1.2.840.10008.1.2.1.99) in "},
        // Nothing to read is no object: written out it would become one.
        ErrorCase{"EmptyFile", "", "The file holds no DICOM element."},
        ErrorCase{"PreambleAndDicmAlone", std::string(128, '\0') + "DICM", "The file holds no DICOM element."},
        ErrorCase{"EncapsulatedPixelDataInsideAnItem",
                  charset() + seq_expl(0x0088, 0x0200,
                                       item(expl_hdr(0x7FE0, 0x0010, "OB", UNDEF) + item_hdr(0) + seq_delim(), false),
                                       false),
                  "Encapsulated Pixel Data (7fe0,0010) inside a sequence item is not supported."}));

// The counterpart of the case NestedTooDeep: the limit itself is accepted and one level more is
// refused. Together they fix the boundary from both sides.
TEST_F(DicomRd, NestingUpToTheLimitIsRead)
{
    ASSERT_EQ(read(deep(DO_MAX_SEQUENCE_LEVELS)), 0) << logtext();
    // Skips (0008,0005) and (0009,0010), the two elements deep() puts before the nest.
    const DicomObjectElement *n = io.O->root->first->next->next;
    int levels = 0;
    // The element number 0x1001 marks a sequence of the nest. The innermost item begins with
    // (0010,0010), whose number differs, so the loop ends there with the count of sequences
    // passed.
    while (n != nullptr && n->elem.Tag2 == 0x1001) {
        ++levels;
        n = n->first->first;  // the sequence's item, then the item's first element
    }
    EXPECT_EQ(levels, DO_MAX_SEQUENCE_LEVELS);
}

// An odd length by itself is no error. Here the value really has 5 bytes, so the element after it
// is found where it begins; OddLengthThatMisaligns above shows the same header over 6 bytes, where
// the reader loses its place.
TEST_F(DicomRd, OddLengthThatFitsIsReadPaddedWithAWarning)
{
    ASSERT_EQ(read(charset() + expl_hdr(0x0010, 0x0010, "PN", 5) + "Doe^J" + expl(0x0010, 0x0020, "LO", "ID")), 0)
        << logtext();
    EXPECT_EQ(tree(), "0008,0005=ISO_IR 100 0010,0010=Doe^J 0010,0020=ID");
    // The second element of the data set. Its length must be 6 before the 6 bytes are compared:
    // the reader has added the blank to the stored value and counted it, though the file's header
    // said 5.
    const DicomElement &name = io.O->root->first->next->elem;
    ASSERT_EQ(name.ValueLength, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name.PValueField), 6), "Doe^J ");
    EXPECT_NE(logtext().find("Warning: Length of element (0010,0010) = 0x5(5) is not an even number. offset=0x12(18)"),
              std::string::npos)
        << logtext();
}

// ---- each VR of a file ----

// A VR of the standard as a file names it: the bytes of its units that big endian reverses (PS3.5
// 7.3) and the byte that pads an odd length (PS3.5 6.2: a blank for texts, a zero for UI and the rest).
struct FileVRCase {
    const char *vr;
    int unit;
    char pad;
    friend std::ostream &operator<<(std::ostream &os, const FileVRCase &c) { return os << c.vr; }
};

class DicomRdFileVR : public dicomio::Fixture, public ::testing::WithParamInterface<FileVRCase> {
protected:
    // The value of the private element (0009,1001), which the dictionary does not know: the reader
    // takes the file's VR.
    std::string value_read(const std::string &stream)
    {
        // Non-fatal, because googletest's ASSERT macros return without a value and so cannot stand
        // in a function that returns a string.
        EXPECT_EQ(read(stream), 0) << logtext();
        // Zeroed and given just the tag, which is the key of the search; on success the same
        // struct carries the VR, the length and the value found.
        DicomElement el{};
        el.Tag1 = 0x0009;
        el.Tag2 = 0x1001;
        // The marker differs from the values the test expects, so a missing element fails the
        // comparison with a readable text instead of reaching a null object or an unfilled
        // element.
        if (io.O == nullptr || DO_searchForElement(io.O, &el) != 0)
            return "(absent)";
        EXPECT_EQ(changeVRnameToVR(GetParam().vr), el.XVRType);
        // Copied with its length, as a value may contain or end in zero bytes, and copied before
        // D_Free releases what the search filled in.
        std::string v(reinterpret_cast<const char *>(el.PValueField), el.ValueLength);
        D_Free(&el);
        return v;
    }
};

// Three reads of the same private element: little endian, which must leave the bytes as they are,
// big endian, which must reverse them unit by unit, and an odd length, which must gain one pad
// byte.
TEST_P(DicomRdFileVR, KeepsTheHeaderLengthSwapsItsUnitsAndPadsOddLengths)
{
    const FileVRCase &c = GetParam();
    // Sixteen different letters: the length is a multiple of the units 1, 2, 4 and 8, and a wrong
    // unit gives a visibly different order.
    const std::string value = "ABCDEFGHIJKLMNOP";
    // The element's header length is right when the element after it is read where it begins.
    EXPECT_EQ(value_read(charset() + expl(0x0009, 0x1001, c.vr, value) + pn()), value);
    // The last 15 characters are the 9 of the tag, the equals sign and the 5 of the name. The tail
    // alone is compared because the text shown for the private element differs from VR to VR.
    EXPECT_EQ(tree().substr(tree().size() - 15), "0010,0010=Doe^J") << tree();

    std::string swapped = value;
    // Builds the expected value: with unit 2 ABCD... becomes BADC..., with unit 4 it becomes
    // DCBA..., and with unit 1 reversing single bytes changes nothing. The loop stays within the
    // string because the unit divides 16.
    for (size_t i = 0; i < swapped.size(); i += static_cast<size_t>(c.unit))
        std::reverse(swapped.begin() + static_cast<long>(i), swapped.begin() + static_cast<long>(i) + c.unit);
    // Closes the object of the little endian read and starts io afresh, so that the syntax
    // detected for it and its elements play no part in the big endian read.
    DO_closeObject(&io);
    init_IOObject(&io);
    EXPECT_EQ(value_read(expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) + expl(0x0009, 0x1001, c.vr, value, BE) +
                         pn(NAME, BE)),
              swapped);

    DO_closeObject(&io);
    init_IOObject(&io);
    // Adding the char appends one byte even when the pad is zero, so the expected string is 4
    // bytes long and its length is compared too.
    EXPECT_EQ(value_read(charset() + expl(0x0009, 0x1001, c.vr, "abc") + pn()), std::string("abc") + c.pad);
}

// The lambda names each test after its VR, which googletest allows because the codes are
// alphanumeric; a VR listed twice would make two tests of one name and is rejected at start-up.
INSTANTIATE_TEST_SUITE_P(Standard, DicomRdFileVR, ::testing::Values(
    FileVRCase{"AE", 1, ' '}, FileVRCase{"AS", 1, ' '}, FileVRCase{"AT", 2, 0}, FileVRCase{"CS", 1, ' '},
    FileVRCase{"DA", 1, ' '}, FileVRCase{"DS", 1, ' '}, FileVRCase{"DT", 1, ' '}, FileVRCase{"FL", 4, 0},
    FileVRCase{"FD", 8, 0}, FileVRCase{"IS", 1, ' '}, FileVRCase{"LO", 1, ' '}, FileVRCase{"LT", 1, ' '},
    FileVRCase{"OB", 1, 0}, FileVRCase{"OD", 8, 0}, FileVRCase{"OF", 4, 0}, FileVRCase{"OL", 4, 0},
    FileVRCase{"OV", 8, 0}, FileVRCase{"OW", 2, 0}, FileVRCase{"PN", 1, ' '}, FileVRCase{"SH", 1, ' '},
    FileVRCase{"SL", 4, 0}, FileVRCase{"SS", 2, 0}, FileVRCase{"ST", 1, ' '}, FileVRCase{"SV", 8, 0},
    FileVRCase{"TM", 1, ' '}, FileVRCase{"UC", 1, ' '}, FileVRCase{"UI", 1, 0}, FileVRCase{"UL", 4, 0},
    FileVRCase{"UN", 1, 0}, FileVRCase{"UR", 1, ' '}, FileVRCase{"US", 2, 0}, FileVRCase{"UT", 1, ' '},
    FileVRCase{"UV", 8, 0}),
    [](const auto &info) { return std::string(info.param.vr); });

// The dictionary's codes are no VR of a file: an element that names one keeps no VR.
TEST_F(DicomRd, DictionaryCodesAreNoVRsOfAFile)
{
    for (const char *code : {"RE", "XS", "XU", "OX", "na", "??"}) {
        // Adds the code to the messages of failures inside the loop, which would otherwise not
        // tell which round they belong to.
        SCOPED_TRACE(code);
        // Each round reads a new stream with the same tag, so the object of the round before is
        // closed first and the search cannot find its element.
        DO_closeObject(&io);
        init_IOObject(&io);
        ASSERT_EQ(read(charset() + expl(0x0009, 0x1001, code, "ab") + pn()), 0) << logtext();
        DicomElement el{};
        el.Tag1 = 0x0009;
        el.Tag2 = 0x1001;
        ASSERT_EQ(DO_searchForElement(io.O, &el), 0) << tree();
        EXPECT_EQ(EVR_UNKNOWN, el.XVRType);
        EXPECT_EQ("ab", std::string(reinterpret_cast<const char *>(el.PValueField), el.ValueLength));
        D_Free(&el);
    }
}

// ---- file meta header ----

struct MetaCase {
    const char *name;
    std::string input;
    E_TransferSyntax dataset;
    std::string warning;  // empty: no warning at all
    friend std::ostream &operator<<(std::ostream &os, const MetaCase &c) { return os << c.name; }
};

class DicomRdMetaHeaderEnd : public dicomio::Fixture, public ::testing::WithParamInterface<MetaCase> {};

// Whatever is wrong with the group length or the Transfer Syntax UID, the read must succeed and
// find where the data set starts. The evidence is in the rows and columns: they come out right
// just when the boundary and the syntax are both right.
TEST_P(DicomRdMetaHeaderEnd, EndsAtTheDataSetAndTakesItsSyntax)
{
    const MetaCase &c = GetParam();
    ASSERT_EQ(read(c.input), 0) << logtext();
    EXPECT_EQ(io.WithMetaHeader, 1);
    // The meta header is in explicit VR little endian even when the data set after it is big
    // endian, so the two syntaxes are detected and kept apart.
    EXPECT_EQ(io.DetectedMetaHeaderTransferSyntax, TS_ExplicitVRLittleEndian);
    EXPECT_EQ(io.ObjectTransferSyntax, c.dataset);
    EXPECT_EQ(io.DetectedObjectTransferSyntax, c.dataset);
    // A data set read in the wrong byte order would fail here: 512 is stored big endian as 02 00,
    // which little endian reads as 2, and 256 would become 1.
    EXPECT_EQ(top_us(0x0028, 0x0010), 512) << tree();
    EXPECT_EQ(top_us(0x0028, 0x0011), 256) << tree();
    std::string log = logtext();
    if (c.warning.empty())
        EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    else
        EXPECT_NE(log.find("Warning: " + c.warning), std::string::npos) << log;
}

// This UID has 19 characters and fills 20 bytes once padded. With its 8 byte header the Transfer
// Syntax element takes 28 bytes, a number the group length cases below depend on.
const std::string BE_UID = "1.2.840.10008.1.2.2";
const std::string BE_DATA = expl(0x0028, 0x0010, "US", u16(512, BE), BE) + expl(0x0028, 0x0011, "US", u16(256, BE), BE);

// The numbers add up as follows. Preamble and DICM take 132 bytes, the group length element 12,
// (0002,0001) 14 and (0002,0010) 28, so the meta header ends at 186, or 0xBA, and the right group
// length is 14 + 28 = 42. The values 40 and 50 therefore miss by -2 and +8, while 10 ends inside
// (0002,0001) and 14 right after it. In RepeatedTransferSyntax there is no group length and the
// first UID takes 18 bytes, which puts the repeat at 132 + 14 + 8 + 18 = 172. Cutting off the
// first 132 bytes with substr removes the preamble and the marker together.
INSTANTIATE_TEST_SUITE_P(
    GroupLength, DicomRdMetaHeaderEnd,
    ::testing::Values(
        MetaCase{"WithGroupLength", preamble_meta(BE_UID) + BE_DATA, TS_ExplicitVRBigEndian, ""},
        MetaCase{"WithoutGroupLength", preamble_meta(BE_UID, false) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0000) is not present. (This is a mandatory element.) "
                 "Interpretation may not be correct."},
        MetaCase{"GroupLengthTooShort", preamble_meta(BE_UID, true, 10) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0000) Value 10 ends the File Meta Information before element (0002,0010)"},
        // 14 bytes are exactly (0002,0001): the value ends at the start of the next meta element.
        MetaCase{"GroupLengthEndsAtAnElementBoundary", preamble_meta(BE_UID, true, 14) + BE_DATA,
                 TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0000) Value 14 ends the File Meta Information before element (0002,0010)"},
        MetaCase{"GroupLengthShortByTwo", preamble_meta(BE_UID, true, 40) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0000) Value 40 does not match the File Meta Information, which ends at "
                 "offset 0xBA(186)."},
        MetaCase{"GroupLengthTooLong", preamble_meta(BE_UID, true, 50) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0000) Value 50 does not match the File Meta Information, which ends at "
                 "offset 0xBA(186)."},
        MetaCase{"TransferSyntaxMissingIsDetected", preamble_meta("") + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0010) Transfer Syntax UID is not present; the data set is read as explicit "
                 "VR big endian."},
        MetaCase{"EmptyTransferSyntaxIsDetected", preamble_meta(std::string(2, '\0')) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Element (0002,0010) Transfer Syntax UID is not present; the data set is read as explicit "
                 "VR big endian."},
        MetaCase{"TransferSyntaxWithTrailingBlank", preamble_meta(BE_UID + " ") + BE_DATA, TS_ExplicitVRBigEndian, ""},
        // The later of two Transfer Syntax UIDs tells the data set's syntax.
        MetaCase{"RepeatedTransferSyntax",
                 preamble_meta("1.2.840.10008.1.2", false) + expl(0x0002, 0x0010, "UI", uid(BE_UID)) + BE_DATA,
                 TS_ExplicitVRBigEndian,
                 "Element (0002,0010) is repeated in the File Meta Information; the later one is kept. "
                 "offset=0xAC(172)"},
        MetaCase{"ImplicitDataSet",
                 preamble_meta("1.2.840.10008.1.2") + impl(0x0028, 0x0010, u16(512)) + impl(0x0028, 0x0011, u16(256)),
                 TS_ImplicitVRLittleEndian, ""},
        // Without the preamble and "DICM": group 0002 at the start is still the meta header.
        MetaCase{"NoPreambleWithGroupLength", preamble_meta(BE_UID).substr(132) + BE_DATA, TS_ExplicitVRBigEndian,
                 "File Meta Information without the preamble and DICM marker"},
        MetaCase{"NoPreambleWithoutGroupLength", preamble_meta(BE_UID, false).substr(132) + BE_DATA,
                 TS_ExplicitVRBigEndian, "File Meta Information without the preamble and DICM marker"},
        MetaCase{"NoMetaElements",
                 std::string(128, '\0') + "DICM" + expl(0x0028, 0x0010, "US", u16(512)) +
                     expl(0x0028, 0x0011, "US", u16(256)),
                 TS_ExplicitVRLittleEndian,
                 "Preamble and DICM marker found but no File Meta Element. Interpretation may not be correct."}));

// Encapsulated syntaxes share the one value TS_Encapsulated, so the UID itself has to survive in
// PixelTransferSyntax: it alone tells how the pixel data is compressed.
TEST_F(DicomRd, MetaHeaderValuesAreKeptAndThePixelSyntaxIsTheUid)
{
    std::string meta = preamble_meta("1.2.840.10008.1.2.4.50");
    // Byte 5 lies within the 128 bytes of the preamble, in front of the DICM marker, so changing
    // it does not affect how the file is recognised.
    meta[5] = 'x';  // a preamble that is not all zero is kept as read
    ASSERT_EQ(read(meta + expl(0x0028, 0x0010, "US", u16(512))), 0) << logtext();
    EXPECT_EQ(io.ObjectTransferSyntax, TS_Encapsulated);
    EXPECT_STREQ(io.PixelTransferSyntax, "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(io.O->preamble[5], 'x');
    EXPECT_EQ(top_us(0x0028, 0x0010), 512);
    // The meta elements stand in the same list as the data set, ahead of it. The group length is
    // 14 + 8 + 22 = 44, whose first byte is the character code of a comma, hence the odd looking
    // value; (0028,0010) holds a binary number and is shown by its tag.
    EXPECT_EQ(tree(), "0002,0000=, 0002,0001 0002,0010=1.2.840.10008.1.2.4.50 0028,0010");  // GL 44 is ","
}

// ---- files without preamble ----

struct BareCase {
    const char *name;
    std::string input;
    E_TransferSyntax syntax;
    friend std::ostream &operator<<(std::ostream &os, const BareCase &c) { return os << c.name; }
};

class DicomRdBareDataSet : public dicomio::Fixture, public ::testing::WithParamInterface<BareCase> {};

// The caller's hints are set wrong before the read; the detected syntax must win and must also be
// written back to ObjectTransferSyntax.
TEST_P(DicomRdBareDataSet, IsDetectedWhateverTheHintsSay)
{
    const BareCase &c = GetParam();
    io.MetaHeaderTransferSyntax = TS_ExplicitVRBigEndian;  // hints the file overrides
    io.ObjectTransferSyntax = TS_ExplicitVRBigEndian;
    // For the big endian case the hint set above would be the right answer and prove nothing, so
    // it is replaced by another wrong one.
    if (c.syntax == TS_ExplicitVRBigEndian)
        io.ObjectTransferSyntax = TS_ImplicitVRLittleEndian;
    ASSERT_EQ(read(c.input), 0) << logtext();
    EXPECT_EQ(io.WithMetaHeader, 0);
    // With no meta header there is no syntax to detect for it, and the field says TS_Default. The
    // preamble is still there in the object, filled with zeros.
    EXPECT_EQ(io.DetectedMetaHeaderTransferSyntax, TS_Default);
    EXPECT_EQ(io.ObjectTransferSyntax, c.syntax);
    EXPECT_EQ(io.DetectedObjectTransferSyntax, c.syntax);
    EXPECT_EQ(top_us(0x0028, 0x0010), 512);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(io.O->preamble[i], 0);
}

// Both elements agree on the syntax within a case: rows is written with the same byte order and
// header form as the character set in front of it.
INSTANTIATE_TEST_SUITE_P(
    Syntaxes, DicomRdBareDataSet,
    ::testing::Values(
        BareCase{"ImplicitLittleEndian", impl(0x0008, 0x0005, "ISO_IR 100") + impl(0x0028, 0x0010, u16(512)),
                 TS_ImplicitVRLittleEndian},
        BareCase{"ExplicitLittleEndian", charset() + expl(0x0028, 0x0010, "US", u16(512)), TS_ExplicitVRLittleEndian},
        BareCase{"ExplicitBigEndian",
                 expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) + expl(0x0028, 0x0010, "US", u16(512, BE), BE),
                 TS_ExplicitVRBigEndian}));

// Covers swaps of 2, 4 and 8 bytes with real values, and compares them as numbers in the host's
// own order.
TEST_F(DicomRd, BigEndianValuesArriveInHostOrder)
{
    // An AT value is two 16 bit numbers, group then element, and must be swapped as two units.
    // Reversing the 4 bytes as a whole would exchange them and give 0x1063 first.
    std::string at = u16(0x0018, BE) + u16(0x1063, BE);
    std::string fd(8, '\0');
    double d = 1000.5;
    uint64_t bits;
    // The bit pattern is taken with memcpy, which avoids reading a double through a pointer to an
    // integer type.
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; i++)
        fd[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    std::string input = expl(0x0008, 0x0005, "CS", "ISO_IR 100", BE) + expl(0x0018, 0x6020, "SL", u32(0xFFFFFFFEu, BE), BE) +
                        expl(0x0018, 0x9087, "FD", fd, BE) + expl(0x0028, 0x0009, "AT", at, BE) +
                        expl(0x0028, 0x1201, "OW", u16(0x1234, BE) + u16(0xABCD, BE), BE) +
                        expl(0x0029, 0x1010, "OF", u32(0x3F800000u, BE), BE);
    ASSERT_EQ(read(input), 0) << logtext();
    // Fetches the first n bytes of a top-level element. The search works on a zeroed element that
    // has just the tag, and the bytes are copied into the string before D_Free releases the
    // element.
    auto value = [&](uint16_t g, uint16_t e, size_t n) {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        std::string v;
        if (DO_searchForElement(io.O, &el) == 0 && el.ValueLength >= n)
            v.assign(reinterpret_cast<char *>(el.PValueField), n);
        D_Free(&el);
        return v;
    };
    int32_t sl;
    std::memcpy(&sl, value(0x0018, 0x6020, 4).data(), 4);
    EXPECT_EQ(sl, -2);
    double got;
    std::memcpy(&got, value(0x0018, 0x9087, 8).data(), 8);
    EXPECT_EQ(got, 1000.5);
    uint16_t w[2];
    std::memcpy(w, value(0x0028, 0x0009, 4).data(), 4);
    EXPECT_EQ(w[0], 0x0018);
    EXPECT_EQ(w[1], 0x1063);
    std::memcpy(w, value(0x0028, 0x1201, 4).data(), 4);
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[1], 0xABCD);
    float f;
    std::memcpy(&f, value(0x0029, 0x1010, 4).data(), 4);
    // 1.0f has the bit pattern 0x3F800000. Swapped as 2 byte units, or not at all, the value would
    // be another number.
    EXPECT_EQ(f, 1.0f) << "a private element swaps by the VR it was read with";
}

// ---- Pixel Data ----

TEST_F(DicomRd, EncapsulatedPixelDataIsIndexedWithOddFragmentsAndReadingGoesOnAfterIt)
{
    // Two frames: frame 1 in fragments of 6 and 3 bytes, frame 2 in one of 4 bytes.
    std::string frame1 = item(std::string("abcdef"), true) + item_hdr(3) + "ghi";
    std::string frame2 = item(std::string("jklm"), true);
    // The Basic Offset Table holds one 32 bit entry per frame, counted from the first byte after
    // the table's own item: 0 for frame 1 and 25 for frame 2. The reader needs it to tell that the
    // third fragment starts a new frame.
    std::string bot = item(u32(0) + u32(static_cast<uint32_t>(frame1.size())), true);
    std::string head = preamble_meta("1.2.840.10008.1.2.4.50") + expl(0x0028, 0x0008, "IS", "2 ") +
                       expl(0x0028, 0x0010, "US", u16(2)) + expl(0x0028, 0x0011, "US", u16(2)) +
                       expl(0x0028, 0x0100, "US", u16(8)) + expl_hdr(0x7FE0, 0x0010, "OB", UNDEF);
    // The trailing (FFFC,FFFC) element follows the sequence delimitation item. It can be read just
    // when the reader has stopped exactly at the end of the pixel data, and it makes Pixel Data
    // the last element but one.
    std::string input = head + bot + frame1 + frame2 + seq_delim() + expl(0xFFFC, 0xFFFC, "OB", std::string(4, '\0'));
    TempFile f(input);
    ASSERT_EQ(DO_importObjectFromFile(&app, f.path(), &io), 0) << logtext();
    const DicomObjectElement *px = io.O->root->last->prev;
    ASSERT_EQ(px->elem.Tag1, 0x7FE0);
    // The element's value is a structure and not pixel bytes, so its size is checked before the
    // cast. allocsize, inside the structure, must agree with the length the element gives for it.
    ASSERT_GE(px->elem.ValueLength, sizeof(S_PixelData));
    const auto *pds = reinterpret_cast<const S_PixelData *>(px->elem.PValueField);
    EXPECT_EQ(pds->allocsize, px->elem.ValueLength);
    EXPECT_STREQ(pds->datafilename, f.path());
    // The offset points right behind the Pixel Data header, at the item of the Basic Offset Table,
    // and datalength keeps the undefined length of the file.
    EXPECT_EQ(pds->dataoffset, head.size());
    EXPECT_EQ(pds->datalength, UNDEF);
    EXPECT_EQ(pds->TransferSyntax, TS_Encapsulated);
    EXPECT_STREQ(pds->PixelTransferSyntax, "1.2.840.10008.1.2.4.50");
    EXPECT_EQ(pds->Image.NumberOfFrames, 2);
    ASSERT_EQ(pds->TotalNumberOfFragments, 3);
    const uint32_t base = static_cast<uint32_t>(head.size() + bot.size());
    // Frames count from 1, fragments from 0 within their frame. The offsets point at the data, 8
    // bytes past the item headers, which lie at 0, 14 and 25 from base: 0 + 8 = 8, 14 + 8 = 22 and
    // 25 + 8 = 33. Sizes are those of the item headers, so the odd 3 stays 3.
    const S_EBOT expect[3] = {{1, 0, base + 8, 6}, {1, 1, base + 22, 3}, {2, 0, base + 33, 4}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pds->EBOT[i].FrameNumber, expect[i].FrameNumber) << i;
        EXPECT_EQ(pds->EBOT[i].FragmentNumber, expect[i].FragmentNumber) << i;
        EXPECT_EQ(pds->EBOT[i].Offset, expect[i].Offset) << i;
        EXPECT_EQ(pds->EBOT[i].Size, expect[i].Size) << i;
    }
    EXPECT_EQ(io.O->root->last->elem.Tag1, 0xFFFC) << "the element after Pixel Data is read";
}

// A single-frame RGB object (planar configuration 0 and 1) whose meta header has no preamble before
// it and no group length, with a Basic Offset Table of one zero entry and one fragment that ends at
// the sequence delimitation item: the data set is read in the meta header's Transfer Syntax UID.
class DicomRdRgbFragment : public dicomio::Fixture, public ::testing::WithParamInterface<std::tuple<int, bool, bool>> {};

// The eight combinations differ in the planar configuration and in how much of the meta header is
// there; the one indexed fragment has to come out the same in each of them.
TEST_P(DicomRdRgbFragment, IsIndexedAsOneFrameOfOneFragment)
{
    const auto [planar, preamble, grouplength] = GetParam();
    std::string meta = preamble_meta("1.2.840.10008.1.2.4.80", grouplength);
    if (!preamble)
        meta = meta.substr(132);
    // The escape \xF7 ends at the j because that is no hex digit. The stream is 4 + 12 + 2 = 18
    // bytes long, an even length that needs no padding.
    const std::string stream = "\xFF\xD8\xFF\xF7jpeg-ls-like\xFF\xD9";
    std::string input = meta + expl(0x0028, 0x0002, "US", u16(3)) + expl(0x0028, 0x0004, "CS", "RGB ") +
                        expl(0x0028, 0x0006, "US", u16(static_cast<uint16_t>(planar))) +
                        expl(0x0028, 0x0010, "US", u16(16)) + expl(0x0028, 0x0011, "US", u16(20)) +
                        expl(0x0028, 0x0100, "US", u16(8)) + expl(0x0028, 0x0101, "US", u16(8)) +
                        expl(0x0028, 0x0102, "US", u16(7)) + expl(0x0028, 0x0103, "US", u16(0)) +
                        expl_hdr(0x7FE0, 0x0010, "OB", UNDEF) + item(u32(0), true);
    // Taken while input ends with the offset table: the fragment's item header comes next, and its
    // data 8 bytes later.
    const uint32_t at = static_cast<uint32_t>(input.size()) + 8;
    input += item(stream, true) + seq_delim();
    TempFile f(input);
    ASSERT_EQ(DO_importObjectFromFile(&app, f.path(), &io), 0) << logtext();
    EXPECT_EQ(io.ObjectTransferSyntax, TS_Encapsulated);
    const auto *pds = reinterpret_cast<const S_PixelData *>(io.O->root->last->elem.PValueField);
    ASSERT_EQ(io.O->root->last->elem.Tag1, 0x7FE0);
    EXPECT_STREQ(pds->PixelTransferSyntax, "1.2.840.10008.1.2.4.80");
    EXPECT_EQ(pds->Image.SamplesPerPixel, 3);
    ASSERT_EQ(pds->TotalNumberOfFragments, 1);
    EXPECT_EQ(pds->EBOT[0].FrameNumber, 1);
    EXPECT_EQ(pds->EBOT[0].Offset, at);
    EXPECT_EQ(pds->EBOT[0].Size, stream.size());
}

// Combine forms the product of the three value lists, 2 * 2 * 2 = 8 tests, and passes each as the
// tuple the test unpacks.
INSTANTIATE_TEST_SUITE_P(Variants, DicomRdRgbFragment,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(), ::testing::Bool()));

// Native pixel data is one run of bytes, so the table is worked out from the image's size instead
// of from items: a row of the table per frame, with equal sizes.
TEST_F(DicomRd, NativePixelDataGetsOneRowPerFrameAndEmptyPixelDataNoDescriptor)
{
    // 2 rows of 3 columns at 16 bits are 12 bytes, and two frames make the 24 of the header. head
    // ends with that header, so frame 1 begins at head.size() and frame 2 lies 12 bytes further
    // on.
    std::string head = charset() + expl(0x0028, 0x0008, "IS", "2 ") + expl(0x0028, 0x0010, "US", u16(2)) +
                       expl(0x0028, 0x0011, "US", u16(3)) + expl(0x0028, 0x0100, "US", u16(16)) +
                       expl_hdr(0x7FE0, 0x0010, "OW", 24);
    TempFile f(head + std::string(24, '\x11'));
    ASSERT_EQ(DO_importObjectFromFile(&app, f.path(), &io), 0) << logtext();
    const auto *pds = reinterpret_cast<const S_PixelData *>(io.O->root->last->elem.PValueField);
    ASSERT_NE(pds, nullptr);
    EXPECT_EQ(pds->TransferSyntax, TS_ExplicitVRLittleEndian);
    ASSERT_EQ(pds->TotalNumberOfFragments, 2);
    EXPECT_EQ(pds->EBOT[1].Offset, head.size() + 12);
    EXPECT_EQ(pds->EBOT[1].Size, 12u);

    // A Pixel Data element of length 0 has nothing to describe, so its value stays null. Code that
    // casts the value to S_PixelData must test for this first.
    ASSERT_EQ(read(charset() + expl_hdr(0x7FE0, 0x0010, "OW", 0)), 0);
    EXPECT_EQ(io.O->root->last->elem.PValueField, nullptr);
    EXPECT_EQ(io.O->root->last->elem.ValueLength, 0u);
}

// The descriptor is for Pixel Data at the top level. Inside an item, such as the icon image here,
// the bytes themselves are loaded, so the value must not be cast to S_PixelData.
TEST_F(DicomRd, PixelDataInsideAnItemIsAPlainValue)
{
    std::string icon = seq_expl(0x0088, 0x0200,
                                item(expl(0x0028, 0x0100, "US", u16(8)) + expl(0x7FE0, 0x0010, "OB", std::string(64, '\x7f')),
                                     true),
                                true);
    ASSERT_EQ(read(charset() + icon), 0) << logtext();
    // Steps from the last top-level element, the sequence, to its item, then to the item's first
    // element (0028,0100) and on to the next, the Pixel Data.
    const DicomObjectElement *px = io.O->root->last->first->first->next;
    ASSERT_EQ(px->elem.Tag1, 0x7FE0);
    ASSERT_EQ(px->elem.ValueLength, 64u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(px->elem.PValueField), 64), std::string(64, '\x7f'));
}

// A second Pixel Data in the item, after the order broke, replaces the first one's value where it
// stands.
TEST_F(DicomRd, PixelDataRepeatedInAnItemOutOfOrderKeepsTheLaterValue)
{
    // (0028,0011) after (7FE0,0010) breaks the ascending order, so the second Pixel Data has to be
    // found by its tag. The two values differ in length and content, 64 against 32 bytes, which
    // shows that the stored length was replaced along with the bytes.
    std::string icon = seq_expl(0x0088, 0x0200,
                                item(expl(0x0028, 0x0100, "US", u16(8)) + expl(0x7FE0, 0x0010, "OB", std::string(64, '\x7f')) +
                                         expl(0x0028, 0x0011, "US", u16(8)) + expl(0x7FE0, 0x0010, "OB", std::string(32, '\x01')),
                                     false),
                                false);
    ASSERT_EQ(read(charset() + icon), 0) << logtext();
    EXPECT_EQ(tree(), "0008,0005=ISO_IR 100 0088,0200{item{0028,0100 7fe0,0010 0028,0011 /item} /seq}");
    const DicomObjectElement *px = io.O->root->last->first->first->next;
    ASSERT_EQ(px->elem.Tag1, 0x7FE0);
    ASSERT_EQ(px->elem.ValueLength, 32u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(px->elem.PValueField), 32), std::string(32, '\x01'));
}

// With a place for the cause, the error that stops the read goes there instead of the log, so
// that a program can say it after its own message; the system's reason for a file that cannot be
// opened or read.
TEST_F(DicomRd, CauseGoesToTheCallerInsteadOfTheLog)
{
    bytes::TempFile cut(charset() + tag(0x0010, 0x0010) + "P");
    bytes::TempFile empty("");
    const struct {
        const char *name;
        std::string path;
        std::string why;
    } rows[] = {
        {"missing", "/nonexistent/file.dcm", "No such file or directory"},
        {"directory", "/", "Is a directory"},
        {"empty", empty.path(), "The file holds no DICOM element."},
        {"cut", cut.path(), "Unexpected end of file in the header of element (0010,0010). offset=0x12(18)"},
    };
    for (const auto &r : rows) {
        // Filled with a marker in each round, so a call that left the buffer untouched would fail
        // the comparison instead of passing on the text of the round before.
        char why[256] = "stale";
        EXPECT_EQ(DO_importObjectFromFileWhy(&app, r.path.c_str(), &io, why, sizeof why), -1) << r.name;
        EXPECT_EQ(std::string(why), r.why) << r.name;
        DO_closeObject(&io);
    }
    EXPECT_EQ(logtext().find("Error"), std::string::npos) << logtext();
    char why[256] = "stale";
    bytes::TempFile good(charset() + pn());
    EXPECT_EQ(DO_importObjectFromFileWhy(&app, good.path(), &io, why, sizeof why), 0);
    // Success empties the buffer, so a caller can take a non-empty text as the sign of a cause.
    EXPECT_STREQ(why, "");
}

// A file's name, as the directory holds it, is shown in the log lines with its control bytes as
// \xNN: the name of a file read, and of one whose error names it.
TEST_F(DicomRd, ControlBytesOfTheFileNameAreShownAsHex)
{
    files::TempDir dir;
    std::string good = dir.file("a\x1b[2J\x07.dcm", charset() + pn());
    std::string deflated =
        dir.file("d\x1b[2J\x07.dcm", preamble_meta("1.2.840.10008.1.2.1.99") + std::string("\x63\x60", 2));
    ASSERT_EQ(DO_importObjectFromFile(&app, good.c_str(), &io), 0) << logtext();
    DO_closeObject(&io);
    EXPECT_EQ(DO_importObjectFromFile(&app, deflated.c_str(), &io), -1);
    std::string log = logtext();
    // In the expected strings the backslash is doubled: the log holds the four characters \x1B,
    // with upper case digits, in place of the one byte.
    EXPECT_NE(log.find("Info: Loading DICOM object " + dir.name("a\\x1B[2J\\x07.dcm") + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" in " + dir.name("d\\x1B[2J\\x07.dcm") + " is not supported."), std::string::npos) << log;
    // Looks through the complete log for either raw byte, so other lines that mention the names
    // are covered as well.
    EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << log;
}

// The caller learns of the failure from the return value alone: no error line is logged for a file
// that cannot be opened, and io.O is still null afterwards.
TEST_F(DicomRd, MissingFileFailsSilentlyAndLeavesTheObject)
{
    EXPECT_EQ(DO_importObjectFromFile(&app, "/nonexistent/file.dcm", &io), -1);
    EXPECT_EQ(io.O, nullptr);
    EXPECT_EQ(logtext().find("Error"), std::string::npos);
}

using DicomRdDeathTest = DicomRd;

// A DICOM file that is the open log file would be read back as the run's own messages: the reader
// ends the run instead.
TEST_F(DicomRdDeathTest, TheLogFileIsNotReadAsAnObject)
{
    // Mask 0x13 is the usual 0x03 with the bit 0x10 added, and the usual mask is set again after
    // the check.
    log_mask(app.log, 0x13);  // the refusal on standard error too, where the death test sees it
    // The call runs in a child process, so its exit does not end the test program. The expected
    // output is a regular expression matched against standard error, which is why the final dot is
    // escaped.
    EXPECT_EXIT(DO_importObjectFromFile(&app, logpath.c_str(), &io), ::testing::ExitedWithCode(1),
                "Error: The DICOM file \"" + logpath + "\" is the log file: it is not read\\.\n");
    log_mask(app.log, 0x03);
}

}  // namespace
