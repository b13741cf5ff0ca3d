// Token readers of the definition files: comments, texts, tags, numbers, pieces of long lines, end of file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "parsedef.h"

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Writes the bytes by size, not as a C string, so NUL bytes inside the content reach the file.
// When no temporary file can be made the returned pointer is null.
FilePtr file_with(const std::string &content)
{
    FilePtr f(std::tmpfile());
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f.get());
        // Switching a stream from writing to reading needs a reposition in between; this one also
        // puts the reader at the first byte.
        std::rewind(f.get());
    }
    return f;
}

// An op ending in S calls the _spcs variant of a reader; the plain op starts at the current
// position.
enum class Op {
    SkipComment, SkipSpaces, SkipExpr, Peek, Match, SkipChar, GetChar, GetString, GetShort, GetHex,
    SkipCharS, GetStringS, GetShortS, GetHexS
};

// One reader call and what it must give: the result, and the text or number read when it has one.
struct Step {
    Op op;
    int16_t result;
    // Both uses can share the field because the text comparison runs only for the two GetString
    // ops.
    std::string text = {};   // expected text (GetString*), or the argument set of SkipExpr
    long number = 0;         // expected number (GetShort*, GetHex*), or the character argument
    uint32_t len = 2004;     // buffer size passed to GetString*
};

struct TokenCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string input;
    std::vector<Step> steps;
    // Lets GoogleTest show a failing case by its name instead of dumping the bytes of the struct.
    friend std::ostream &operator<<(std::ostream &os, const TokenCase &c) { return os << c.name; }
};

Step S(Op op, int16_t result) { return Step{op, result}; }
Step C(Op op, char c, int16_t result) { return Step{op, result, {}, c}; }
Step T(Op op, int16_t result, std::string text, uint32_t len = 2004) { return Step{op, result, std::move(text), 0, len}; }
Step N(Op op, int16_t result, long number) { return Step{op, result, {}, number}; }

class ParseDefTokenizer : public ::testing::TestWithParam<TokenCase> {};

// All steps of a case run on one reader, so each starts where the one before stopped. That is how
// a case shows what a refused read consumed: the step after it states the next character expected.
TEST_P(ParseDefTokenizer, ReadsTokensInOrder)
{
    const TokenCase &c = GetParam();
    FilePtr f = file_with(c.input);
    ASSERT_TRUE(f);
    S_pd_buffer *buf = pd_init_buffer(f.get());
    ASSERT_NE(buf, nullptr);
    for (size_t i = 0; i < c.steps.size(); i++) {
        const Step &s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        // One byte more than the length passed, since that length does not count the terminator:
        // "abc" with length 3 must succeed and needs four bytes. The filler keeps an output that
        // was never written from passing as empty text.
        std::vector<char> text(s.len + 1, 'Z');
        // Starts at neither 0 nor a value used in the table, so a reader that fails without
        // resetting its output to 0 is noticed.
        int16_t sv = 99;
        uint32_t hv = 99;
        // Wider than a byte, so that the character 0xff comes back as 255 and stays distinct from
        // -1, the end of the file.
        int16_t r = 0;
        switch (s.op) {
        case Op::SkipComment: r = pd_skip_comment(buf); break;
        case Op::SkipSpaces: r = pd_skip_spaces(buf); break;
        case Op::SkipExpr: r = pd_skip_expr(buf, s.text.c_str()); break;
        case Op::Peek: r = pd_peek_one_char(buf); break;
        // The result is the character found, whether it matched or not. On "ab", asking for 'x'
        // and then for 'a' both give 'a', but only the second consumes it, which the following
        // Peek of 'b' proves.
        case Op::Match: r = pd_match_one_char(buf, static_cast<int16_t>(s.number)); break;
        case Op::SkipChar: r = pd_skip_char(buf, static_cast<char>(s.number)); break;
        case Op::GetChar: r = pd_get_char_value(buf); break;
        case Op::GetString: r = pd_get_string_value(buf, text.data(), s.len); break;
        case Op::GetStringS: r = pd_get_string_value_spcs(buf, text.data(), s.len); break;
        case Op::GetShort: r = pd_get_short_value(buf, &sv); break;
        case Op::GetShortS: r = pd_get_short_value_spcs(buf, &sv); break;
        case Op::GetHex: r = pd_get_hex_value(buf, &hv); break;
        // Unlike the plain reader, this one also passes blanks, line ends and comments ahead of
        // the tag, even when they fill more than one piece.
        case Op::GetHexS: r = pd_get_hex_value_spcs(buf, &hv); break;
        case Op::SkipCharS: r = pd_skip_char_spcs(buf, static_cast<char>(s.number)); break;
        }
        // A mismatch does not end the test, so the remaining steps still run and the reader is
        // released below.
        EXPECT_EQ(r, s.result);
        if (s.op == Op::GetString || s.op == Op::GetStringS) {
            EXPECT_EQ(std::string(text.data()), s.text) << "the text is empty unless read";
        }
        if (s.op == Op::GetShort || s.op == Op::GetShortS) {
            // Only result 1 means a number was read; both 0 (refused) and -1 (end) must leave zero
            // behind.
            EXPECT_EQ(sv, r == 1 ? s.number : 0);
        }
        if (s.op == Op::GetHex || s.op == Op::GetHexS) {
            // The cast restores the unsigned value where long has 32 bits and 0xFFFFFFFF was
            // stored as -1.
            EXPECT_EQ(hv, r == 1 ? static_cast<uint32_t>(s.number) : 0u);
        }
    }
    pd_done_buffer(&buf);
    EXPECT_EQ(buf, nullptr);
}

// Longer than the 256 characters of a piece, so a text or comment made from it has to be put
// together from two pieces.
const std::string kLong(300, 'x');

// Results are 1 for read, 0 for refused and -1 for end of file, while Peek, GetChar and Match give
// the character. Refusals differ in what they consume: an unquoted text nothing, a too long text
// everything up to its closing quote, a bad number the rest of its piece. In the split tag, 250
// blanks plus "0x0010" fill the first 256 characters, so the first read gives 0x0010 and the
// remaining "0010" is refused for lack of a prefix.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDefTokenizer, ::testing::Values(
    TokenCase{"only_comments_and_blank_lines", "# one\n\n  \t# two\r\n\f\v\n",
              {S(Op::SkipComment, -1), N(Op::GetHexS, -1, 0), S(Op::Peek, -1)}},
    TokenCase{"comment_right_after_token", "{# no blank before the mark\n0x00100010#x\n,",
              {C(Op::SkipCharS, '{', 1), N(Op::GetHexS, 1, 0x00100010), C(Op::SkipCharS, ',', 1),
               S(Op::SkipComment, -1)}},
    TokenCase{"comment_at_end_without_newline", "{ # trailing", {C(Op::SkipCharS, '{', 1), S(Op::SkipComment, -1)}},
    TokenCase{"comment_longer_than_a_piece", "#" + kLong + "\n\"t\"",
              {T(Op::GetStringS, 1, "t")}},
    TokenCase{"empty_text", "\"\",", {T(Op::GetStringS, 1, ""), C(Op::SkipChar, ',', 1)}},
    TokenCase{"text_over_two_lines_keeps_line_end", "  \"ab\ncd\"}",
              {T(Op::GetStringS, 1, "ab\ncd"), C(Op::SkipChar, '}', 1)}},
    TokenCase{"text_keeps_blanks_crlf_and_hash", "\" a#b \r\n c \"",
              {T(Op::GetStringS, 1, " a#b \r\n c ")}},
    TokenCase{"text_not_quoted_consumes_nothing", "abc",
              {T(Op::GetString, 0, ""), S(Op::GetChar, 'a')}},
    TokenCase{"text_exactly_the_buffer", "\"abc\"", {T(Op::GetString, 1, "abc", 3)}},
    TokenCase{"text_longer_than_buffer_refused_not_cut", "\"abcd\",",
              {T(Op::GetString, 0, "", 3), C(Op::SkipChar, ',', 1)}},
    TokenCase{"end_of_file_inside_text", "\"abc\ndef", {T(Op::GetStringS, -1, "")}},
    TokenCase{"text_across_piece_boundary", "\"" + kLong + "\"", {T(Op::GetStringS, 1, kLong)}},
    TokenCase{"hex_either_case_digits", "0x7fe0ABcd,", {N(Op::GetHex, 1, 0x7FE0ABCD), C(Op::SkipChar, ',', 1)}},
    TokenCase{"hex_upper_case_prefix_refused", "0X00100010", {N(Op::GetHex, 0, 0)}},
    TokenCase{"hex_without_digits", "0x,", {N(Op::GetHexS, 0, 0)}},
    TokenCase{"hex_overflow_refused", "0x100000000", {N(Op::GetHexS, 0, 0)}},
    TokenCase{"hex_leading_zeros_fit", "0x000FFFFFFFF", {N(Op::GetHexS, 1, 0xFFFFFFFF)}},
    TokenCase{"hex_needs_prefix_at_position", " 0x10", {N(Op::GetHex, 0, 0)}},
    TokenCase{"hex_discards_rest_of_piece_on_error", "0y1 x\n}", {N(Op::GetHex, 0, 0), S(Op::GetChar, '}')}},
    TokenCase{"hex_only_blanks_left_in_piece", "   \n", {N(Op::GetHex, -1, 0)}},
    TokenCase{"short_signed_limits", "-32768 32767 +12",
              {N(Op::GetShortS, 1, -32768), N(Op::GetShortS, 1, 32767), N(Op::GetShortS, 1, 12)}},
    TokenCase{"short_overflow_refused", "32768", {N(Op::GetShortS, 0, 0)}},
    TokenCase{"short_negative_overflow_refused", "-32769", {N(Op::GetShortS, 0, 0)}},
    TokenCase{"short_sign_alone", "-,", {N(Op::GetShortS, 0, 0)}},
    TokenCase{"short_not_a_number", "\"1\"", {N(Op::GetShortS, 0, 0), S(Op::Peek, -1)}},
    TokenCase{"short_stops_after_digits", "12ab", {N(Op::GetShort, 1, 12), S(Op::GetChar, 'a')}},
    TokenCase{"short_skips_blanks_of_piece", "  \t7", {N(Op::GetShort, 1, 7)}},
    TokenCase{"short_only_blanks_left_in_piece", " \t\n", {N(Op::GetShort, -1, 0)}},
    TokenCase{"short_at_end_of_file", "", {N(Op::GetShort, -1, 0), N(Op::GetShortS, -1, 0)}},
    TokenCase{"blanks_across_piece_boundary_then_tag", std::string(300, ' ') + "0x00000001",
              {N(Op::GetHexS, 1, 1)}},
    // A tag that straddles the 256-character boundary is read as two tokens.
    TokenCase{"tag_split_by_piece_boundary", std::string(250, ' ') + "0x00100010",
              {N(Op::GetHexS, 1, 0x0010), N(Op::GetHexS, 0, 0)}},
    TokenCase{"skip_char_mismatch_not_consumed", "x{",
              {C(Op::SkipChar, '{', 0), S(Op::GetChar, 'x'), C(Op::SkipChar, '{', 1), C(Op::SkipChar, '{', -1)}},
    TokenCase{"match_one_char", "ab",
              {C(Op::Match, 'x', 'a'), C(Op::Match, 'a', 'a'), S(Op::Peek, 'b'), C(Op::Match, 'b', 'b'),
               C(Op::Match, 'b', -1)}},
    TokenCase{"high_byte_is_not_end_of_file", "\xff", {S(Op::Peek, 0xff), S(Op::GetChar, 0xff), S(Op::GetChar, -1)}},
    TokenCase{"skip_expr_custom_set", "aabab c", {T(Op::SkipExpr, 0, "[ab]"), S(Op::GetChar, ' ')}},
    TokenCase{"skip_expr_to_end", "aaa", {T(Op::SkipExpr, -1, "a")}},
    TokenCase{"skip_spaces_stops_at_hash", " \t#", {S(Op::SkipSpaces, 0), S(Op::Peek, '#')}},
    TokenCase{"nul_byte_is_dropped", std::string("{\0}", 3),
              {C(Op::SkipChar, '{', 1), C(Op::SkipChar, '}', 1), S(Op::Peek, -1)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseDefBuffer, NullReaderIsEndOfFileAndDoneClearsPointer)
{
    // Two kinds of null are covered: a valid address holding a null reader, and no address at all.
    S_pd_buffer *none = nullptr;
    pd_done_buffer(&none);
    pd_done_buffer(nullptr);
    // Nonzero beforehand, so the zero checked below must have been written by the call.
    int16_t v = 5;
    EXPECT_EQ(pd_get_short_value_spcs(nullptr, &v), -1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(pd_skip_comment(nullptr), -1);
    EXPECT_EQ(pd_peek_one_char(nullptr), -1);
}

TEST(ParseDefBuffer, LongLineArrivesInPiecesOf256WithLineEndInLastPiece)
{
    std::string line(256, 'a');
    FilePtr f = file_with(line + "\nb");
    S_pd_buffer *buf = pd_init_buffer(f.get());
    ASSERT_NE(buf, nullptr);
    // The peek is what loads the first piece; linebuf can be inspected only after it.
    EXPECT_EQ(pd_peek_one_char(buf), 'a');
    EXPECT_EQ(std::string(buf->linebuf), line) << "first piece: 256 characters, no line end";
    // Using up the 256 characters is not enough to stop: the reader must load the next piece to
    // find a character outside the set, so linebuf now holds the line end alone.
    EXPECT_EQ(pd_skip_expr(buf, "a"), 0);
    EXPECT_EQ(std::string(buf->linebuf), "\n");
    EXPECT_EQ(pd_get_char_value(buf), '\n');
    EXPECT_EQ(pd_get_char_value(buf), 'b');
    EXPECT_EQ(pd_get_char_value(buf), -1);
    EXPECT_EQ(buf->f, f.get()) << "the file stays the caller's";
    pd_done_buffer(&buf);
}

// The pieces of content as the reader must hand them out, one character at a time: a piece ends
// after a newline or at PD_LINEBUF_CHARS characters, a NUL ends a piece that holds something and
// is dropped.
std::vector<std::string> reference_pieces(const std::string &content)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : content) {
        if (c == '\0') {
            // A NUL with nothing collected yields no empty piece: "a\0\0b\n" gives "a" and "b\n".
            if (!piece.empty())
                pieces.push_back(std::move(piece)), piece.clear();
            continue;
        }
        piece += c;
        // Tested after the append, so a newline belongs to the piece it ends. As the 256th
        // character it still fits; after 256 others it forms a piece of its own.
        if (c == '\n' || piece.size() == PD_LINEBUF_CHARS)
            pieces.push_back(std::move(piece)), piece.clear();
    }
    // Keeps a last line that has no newline.
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// The file is read in large blocks: pieces, newlines and NUL bytes that fall on a block boundary
// must come out as if the file were read one character at a time.
TEST(ParseDefBuffer, PiecesAcrossReadBlocksMatchACharacterReader)
{
    // Lines of every length from 0 to 600, some NUL bytes among them, over several read blocks;
    // then runs of NULs, newlines and piece-long lines placed right around the first block ends.
    std::string content;
    // A fixed seed and wrapping 32-bit arithmetic give the same content on every run, so a failing
    // piece number can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFFu; };
    while (content.size() < 3 * 65536) {
        uint32_t len = next() % 601;
        for (uint32_t i = 0; i < len; i++)
            content += next() % 97 == 0 ? '\0' : static_cast<char>('a' + next() % 26);
        content += '\n';
    }
    for (size_t end : {size_t{65536}, size_t{2 * 65536}}) {
        // Covers offsets end-3 to end+2: the newline is the last byte before the boundary and a
        // NUL the first after it. The replacements keep the length, so later offsets stay valid.
        // The explicit 6 is needed because the literal begins with a NUL.
        content.replace(end - 3, 6, std::string("\0\0\n\0x\n", 6));
        content.replace(end + 300, 2 * PD_LINEBUF_CHARS, std::string(2 * PD_LINEBUF_CHARS, 'L'));
    }
    // Must follow the loop: it overwrites the "\0\0\n" placed before the first boundary, so there
    // a run of 256 characters ends exactly at the block end, while the second boundary keeps the
    // newline pattern.
    content.replace(65536 - PD_LINEBUF_CHARS, PD_LINEBUF_CHARS, std::string(PD_LINEBUF_CHARS, 'e'));
    // The content so far ends in a newline, so these NULs meet an empty piece and must vanish,
    // leaving "end" as the last piece.
    content += std::string(3, '\0') + "end";

    FilePtr f = file_with(content);
    ASSERT_TRUE(f);
    S_pd_buffer *buf = pd_init_buffer(f.get());
    ASSERT_NE(buf, nullptr);
    std::vector<std::string> got;
    // Peeking loads the next piece once the current one is used up, and turns negative at the end
    // of the file.
    while (pd_peek_one_char(buf) >= 0) {
        got.emplace_back(buf->linebuf);
        // Moving the position to the end of the piece makes the next peek load a new one. The
        // length from the C string is right because pieces hold no NUL.
        buf->linebufpos = static_cast<uint32_t>(got.back().size());  // the piece is used up
    }
    std::vector<std::string> want = reference_pieces(content);
    // Stops here on a different count, since the loop below indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "piece " << i;
    EXPECT_EQ(pd_get_char_value(buf), -1) << "the end of the file stays the end";
    pd_done_buffer(&buf);
}

// The Interfile loaders make a reader around a file that their own scanners read: until a token
// reader asks for a piece, the reader must not take anything from the file.
TEST(ParseDefBuffer, ReaderReadsNothingBeforeItIsAsked)
{
    FilePtr f = file_with("first\nsecond");
    S_pd_buffer *buf = pd_init_buffer(f.get());
    ASSERT_NE(buf, nullptr);
    // Fails if creating the reader had already pulled data from the stream. The reader then
    // continues at the stream's current position, so its first character is 'i'.
    EXPECT_EQ(std::fgetc(f.get()), 'f');
    EXPECT_EQ(pd_get_char_value(buf), 'i');
    pd_done_buffer(&buf);
}

}  // namespace
