// The cause record: the first cause told wins, in the record's own text or in a caller's buffer cut
// to its size, and a record bound to no buffer keeps nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "cause-internal.h"

namespace {

const std::string kLong(700, 'x');

// Tells the record two causes, the second after the first: the first must stay.
void tell_two(Cause &c)
{
    c.tell("Cannot write %s: %s", "out.dcm", "No space left on device");
    c.tell("Cannot rename %s", "out.dcm");
}

} // namespace

TEST(CauseOwn, KeepsTheFirstCauseWhole)
{
    Cause c;
    EXPECT_TRUE(c.empty());
    EXPECT_STREQ("", c.text());
    tell_two(c);
    EXPECT_STREQ("Cannot write out.dcm: No space left on device", c.text());
    c.tell("%s", kLong.c_str());
    EXPECT_STREQ("Cannot write out.dcm: No space left on device", c.text());
}

TEST(CauseOwn, LongTextIsNotCut)
{
    Cause c;
    c.tell("frame %d: %s", 3, kLong.c_str());
    EXPECT_EQ("frame 3: " + kLong, c.text());
}

TEST(CauseOwn, EmptyTextIsNoCauseAndClearMakesRoomForANewOne)
{
    Cause c;
    c.tell("%s", "");
    EXPECT_TRUE(c.empty());
    c.tell("the first");
    c.clear();
    EXPECT_TRUE(c.empty());
    c.tell("the second");
    EXPECT_STREQ("the second", c.text());
}

struct BufferCase {
    const char *name;
    size_t size;        // the buffer's size as the caller hands it
    const char *told;   // the first cause told
    const char *kept;   // what the buffer then holds
    friend std::ostream &operator<<(std::ostream &os, const BufferCase &c) { return os << c.name; }
};

class CauseBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(CauseBuffer, HoldsTheFirstCauseCutToItsSize)
{
    const BufferCase &c = GetParam();
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    Cause cause(buf, c.size);
    EXPECT_EQ('\0', buf[0]) << "binding empties the buffer";
    cause.tell("%s", c.told);
    cause.tell("%s", "a later cause");
    EXPECT_STREQ(c.kept, buf);
    EXPECT_EQ(buf, cause.text()) << "the text is the buffer itself";
    EXPECT_EQ('#', buf[c.size]) << "nothing is written past the size";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CauseBuffer,
    ::testing::Values(
        BufferCase{"fits", 20, "cannot be coded", "cannot be coded"},
        BufferCase{"fits_exactly", 16, "cannot be coded", "cannot be coded"},
        BufferCase{"cut_to_size", 7, "cannot be coded", "cannot"},
        // A one-byte buffer holds no text, so the later cause is tried too: it holds "" all the same.
        BufferCase{"one_byte", 1, "cannot be coded", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CauseBuffer, ClearEmptiesTheBuffer)
{
    char buf[16];
    Cause cause(buf, sizeof buf);
    cause.tell("first");
    cause.clear();
    EXPECT_STREQ("", buf);
    cause.tell("second");
    EXPECT_STREQ("second", buf);
}

TEST(CauseNone, NullOrEmptyBufferKeepsNothing)
{
    char buf[4] = "abc";
    Cause null_buffer(nullptr, 16), empty_buffer(buf, 0);
    for (Cause *c : {&null_buffer, &empty_buffer}) {
        tell_two(*c);
        EXPECT_TRUE(c->empty());
        EXPECT_STREQ("", c->text());
    }
    EXPECT_STREQ("abc", buf) << "a buffer of size 0 is not touched";
}
