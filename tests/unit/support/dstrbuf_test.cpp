// The string pool: the shared empty string, first-fit placement, the size limit and the chunk count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dstrbuf.h"

namespace {

// The chunk that holds p, or -1.
int chunk_of(const DStringBuffer *d, const char *p)
{
    // The upper bound is exclusive: the address one past a chunk's end may be the first byte of
    // another chunk.
    for (int i = 0; i < d->number; i++)
        if (p >= d->chunks[i] && p < d->chunks[i] + d->allocstep)
            return i;
    return -1;
}

} // namespace

TEST(DStrBufPool, EmptyStringIsSharedFirstByteOfChunkZero)
{
    DStringBuffer *d = InitDStringBuffer(1024);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->number, 1);
    // The one byte in use after creation is the terminator that serves as the shared empty string,
    // so later offsets in chunk 0 start at 1.
    EXPECT_EQ(d->usedsize[0], 1);
    char *a = AddToDStringBuffer(d, "");
    char *b = AddToDStringBuffer(d, "");
    EXPECT_EQ(a, d->chunks[0]);
    EXPECT_EQ(b, a);
    EXPECT_EQ(*a, '\0');
    EXPECT_EQ(d->usedsize[0], 1) << "the empty string adds nothing";
    EXPECT_EQ(AddToDStringBuffer(d, nullptr), nullptr);
    EXPECT_EQ(AddToDStringBuffer(nullptr, "x"), nullptr);
    // The function takes the address of the caller's pointer and sets it to null, which is why a
    // second call finds nothing to release.
    DoneDStringBuffer(&d);
    EXPECT_EQ(d, nullptr);
    DoneDStringBuffer(&d);
    DoneDStringBuffer(nullptr);
}

TEST(DStrBufPool, RefusesUnusableChunkSizes)
{
    EXPECT_EQ(InitDStringBuffer(0), nullptr);
    EXPECT_EQ(InitDStringBuffer(-5), nullptr);
}

TEST(DStrBufPool, LongestStringFitsAFreshChunk)
{
    DStringBuffer *d = InitDStringBuffer(1024);
    ASSERT_NE(d, nullptr);
    // With its terminator the first string takes 1024 bytes, exactly a whole chunk; the second
    // needs 1025 and fits no chunk, not even an empty one.
    std::string s1023(1023, 'a'), s1024(1024, 'b');
    // The refusal is tried first, while the pool has a single chunk, so a chunk added for nothing
    // would show in the count.
    EXPECT_EQ(AddToDStringBuffer(d, s1024.c_str()), nullptr);
    EXPECT_EQ(d->number, 1) << "a refused string adds no chunk";
    char *p = AddToDStringBuffer(d, s1023.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s1023, p);
    EXPECT_EQ(d->number, 2) << "chunk 0 already holds the empty string";
    EXPECT_EQ(p, d->chunks[1]);
    EXPECT_EQ(d->usedsize[1], 1024);
    DoneDStringBuffer(&d);
}

// Placement looks through the chunks from the first one for each string, so a short string can
// still fill a gap left behind by a longer one.
TEST(DStrBufPool, FirstFitGoesBackToEarlierChunks)
{
    DStringBuffer *d = InitDStringBuffer(1024);
    ASSERT_NE(d, nullptr);
    std::string big(1000, 'x'), mid(100, 'y');
    char *pbig = AddToDStringBuffer(d, big.c_str());  // chunk 0: 1 + 1001 used, 22 free
    char *pmid = AddToDStringBuffer(d, mid.c_str());  // no room: chunk 1
    char *pshort = AddToDStringBuffer(d, "short");    // 6 bytes fit chunk 0 again
    char *pfill = AddToDStringBuffer(d, "0123456789abcdef");  // 17 bytes: chunk 0 has 16 left
    ASSERT_TRUE(pbig && pmid && pshort && pfill);
    EXPECT_EQ(chunk_of(d, pbig), 0);
    EXPECT_EQ(chunk_of(d, pmid), 1);
    EXPECT_EQ(chunk_of(d, pshort), 0);
    // The big string starts at offset 1 and takes 1001 bytes, so the next free byte of chunk 0 is
    // at offset 1002, which is 1001 past its start.
    EXPECT_EQ(pshort, pbig + 1001);
    EXPECT_EQ(chunk_of(d, pfill), 1);
    // The 17-byte string goes behind the 100 letters and terminator that already occupy chunk 1.
    EXPECT_EQ(pfill, pmid + 101);
    EXPECT_EQ(d->usedsize[0], 1 + 1001 + 6);
    EXPECT_EQ(big, pbig);
    EXPECT_EQ(mid, pmid);
    EXPECT_STREQ(pshort, "short");
    DoneDStringBuffer(&d);
}

// Callers keep the returned pointers, so adding chunks must not move strings already stored.
TEST(DStrBufPool, PointersSurviveGrowth)
{
    // Chunks of 16 bytes force frequent growth: from i = 127 on, the number has seven digits and
    // the string takes 9 bytes, so no two of these share a chunk.
    DStringBuffer *d = InitDStringBuffer(16);
    ASSERT_NE(d, nullptr);
    std::vector<std::pair<char *, std::string>> kept;
    for (int i = 0; i < 500; i++) {
        std::string s = "s" + std::to_string(i * 7919);
        char *p = AddToDStringBuffer(d, s.c_str());
        ASSERT_NE(p, nullptr);
        kept.emplace_back(p, s);
    }
    // The comparison waits until all strings are in, because a check right after each addition
    // would miss damage done by later ones.
    for (const auto &[p, s] : kept)
        EXPECT_EQ(s, p);
    DoneDStringBuffer(&d);
}

// With two-byte chunks every one-letter string takes its own chunk; the 16-bit chunk count stops
// at its largest value instead of wrapping.
TEST(DStrBufPool, ChunkCountNeverWraps)
{
    DStringBuffer *d = InitDStringBuffer(2);
    ASSERT_NE(d, nullptr);
    int added = 0;
    // The bound of 40000 lies above INT16_MAX, so it does not affect the expected result but ends
    // the loop if the pool never refuses.
    while (AddToDStringBuffer(d, "z") != nullptr && added < 40000)
        added++;
    EXPECT_EQ(d->number, INT16_MAX);
    // Chunk 0 has only one byte left beside the empty string and cannot take "z", so 32767 chunks
    // hold 32766 strings.
    EXPECT_EQ(added, INT16_MAX - 1);
    EXPECT_EQ(AddToDStringBuffer(d, "z"), nullptr);
    EXPECT_EQ(d->number, INT16_MAX);
    EXPECT_STREQ(d->chunks[INT16_MAX - 1], "z");
    EXPECT_EQ(AddToDStringBuffer(d, ""), d->chunks[0]) << "the empty string still works";
    DoneDStringBuffer(&d);
}
