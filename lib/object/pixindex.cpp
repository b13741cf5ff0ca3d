/* Pixel Data value of a file being read: indexing its frames and fragments without reading them. */
#include "pixindex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "libzarnel.h"

namespace {

constexpr uint32_t kUndefined = ZK_UNDEFINED_LENGTH;
constexpr uint16_t kItemGroup = ZK_ITEM_GROUP;
constexpr uint16_t kItem = ZK_ITEM;
constexpr uint16_t kSequenceDelimitation = ZK_SEQUENCE_DELIMITATION;
constexpr uint32_t kMaxRows = 0xFFFF;   /* S_PixelData::TotalNumberOfFragments and the row numbers are 16-bit */

bool file_is_bigendian(E_TransferSyntax ts)
{
    return ts == TS_ExplicitVRBigEndian;
}

bool write_bytes(FILE *f, const void *p, size_t n)
{
    return n == 0 || std::fwrite(p, 1, n, f) == n;
}

/* ---- indexing ---- */

/* Walks the items of an encapsulated value (PS3.5 A.4) between pos and limit. */
struct ItemWalker {
    FILE *f;
    uint64_t pos;     /* file position of the next item header */
    uint64_t limit;   /* end of the value (defined length) or of the file */
    E_TransferSyntax ts;

    /* 1: a header was read and pos is after it; 0: the limit is reached; -1: a partial header. */
    int next(uint16_t &group, uint16_t &element, uint32_t &length)
    {
        if (pos == limit)
            return 0;
        if (limit - pos < 8 || fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0)
            return -1;
        if (read_itemtag(f, ts, &group, &element, &length) != 0)
            return -1;
        pos += 8;
        return 1;
    }
    /* Skips length bytes of item data; false when they run past the limit. */
    bool skip(uint32_t length)
    {
        if (length > limit - pos)
            return false;
        pos += length;
        return true;
    }
};

enum class WalkEnd { Delimited, AtLimit, Malformed };

/* Skips an encapsulated value without indexing it. */
WalkEnd skip_items(ItemWalker &w)
{
    for (;;) {
        uint16_t g, e;
        uint32_t len;
        int r = w.next(g, e, len);
        if (r == 0)
            return WalkEnd::AtLimit;
        if (r < 0 || g != kItemGroup)
            return WalkEnd::Malformed;
        if (e == kSequenceDelimitation)
            return WalkEnd::Delimited;
        if (e != kItem)
            return WalkEnd::Malformed;
        if (len != kUndefined && !w.skip(len))
            return WalkEnd::Malformed;
    }
}

/* Replaces the rows of *pds by rows (the record is reallocated to hold them). */
bool store_rows(S_PixelData **pds, const std::vector<S_EBOT> &rows)
{
    size_t n = rows.size();
    size_t size = sizeof(S_PixelData) + n * sizeof(S_EBOT);
    if (n > kMaxRows || size > UINT32_MAX)
        return false;
    auto d = static_cast<S_PixelData *>(std::realloc(*pds, size));
    if (!d)
        return false;
    *pds = d;
    d->allocsize = static_cast<uint32_t>(size);
    if (n)
        std::memcpy(d->EBOT, rows.data(), n * sizeof(S_EBOT));
    std::memset(&d->EBOT[n], 0, sizeof(S_EBOT));   /* the spare row */
    d->TotalNumberOfFragments = static_cast<uint16_t>(n);
    return true;
}

/* Indexes an encapsulated value: Basic Offset Table, then one row per fragment. */
WalkEnd index_items(ItemWalker &w, const S_ImageDescriptor &image, std::vector<S_EBOT> &rows)
{
    uint16_t g, e;
    uint32_t len;
    int r = w.next(g, e, len);
    if (r == 0)
        return WalkEnd::AtLimit;
    if (r < 0 || g != kItemGroup)
        return WalkEnd::Malformed;
    if (e == kSequenceDelimitation)
        return WalkEnd::Delimited;
    if (e != kItem)
        return WalkEnd::Malformed;

    /* The table holds the offset of each frame's first item header, counted from the first byte
       after the table item; it is usable only with one ascending entry per frame starting at 0. */
    std::vector<uint32_t> table;
    if (len != kUndefined && len != 0) {
        if (len > w.limit - w.pos)
            return WalkEnd::Malformed;
        uint32_t frames = image.NumberOfFrames;
        if (frames > 0 && len == 4u * frames) {
            table.resize(frames);
            std::vector<uint8_t> raw(len);
            if (fseeko(w.f, static_cast<off_t>(w.pos), SEEK_SET) != 0 ||
                std::fread(raw.data(), 1, len, w.f) != len)
                return WalkEnd::Malformed;
            bool be = file_is_bigendian(w.ts);
            for (uint32_t i = 0; i < frames; i++)
                table[i] = zk_get32(&raw[4 * i], be);
            bool usable = table[0] == 0;
            for (uint32_t i = 1; usable && i < frames; i++)
                usable = table[i] > table[i - 1];
            if (!usable)
                table.clear();
        }
        w.skip(len);
    }
    const uint64_t base = w.pos;

    uint32_t k = 0;          /* table entries passed = current frame number */
    uint32_t fragment = 0;   /* fragment number within the current frame */
    WalkEnd end;
    for (;;) {
        r = w.next(g, e, len);
        if (r == 0) {
            end = WalkEnd::AtLimit;
            break;
        }
        if (r < 0 || g != kItemGroup) {
            end = WalkEnd::Malformed;
            break;
        }
        if (e == kSequenceDelimitation) {
            end = WalkEnd::Delimited;
            break;
        }
        if (e != kItem) {
            end = WalkEnd::Malformed;
            break;
        }
        if (len == 0 || len == kUndefined)
            continue;
        const uint64_t at = w.pos;
        if (!w.skip(len) || at > UINT32_MAX) {
            end = WalkEnd::Malformed;
            break;
        }
        const uint64_t rel = at - 8 - base;
        if (k < table.size() && rel == table[k]) {
            k++;
            fragment = 0;
        } else if (k == 0) {
            k = 1;   /* fragments before the first table entry belong to frame 1 */
            fragment = 0;
        } else {
            fragment++;
        }
        if (fragment > 0xFFFF || rows.size() >= kMaxRows) {
            end = WalkEnd::Malformed;
            break;
        }
        rows.push_back(S_EBOT{static_cast<uint16_t>(k), static_cast<uint16_t>(fragment),
                              static_cast<uint32_t>(at), len});
    }
    /* PS3.5 A.4: without an offset table a multi-frame value with one item per frame holds one
       frame per item. */
    if (table.empty() && image.NumberOfFrames > 1 && rows.size() == image.NumberOfFrames) {
        for (size_t i = 0; i < rows.size(); i++) {
            rows[i].FrameNumber = static_cast<uint16_t>(i + 1);
            rows[i].FragmentNumber = 0;
        }
    }
    return end;
}

}  // namespace

int16_t read_itemtag(FILE *filein, E_TransferSyntax ts, T_VR_US *tag1, T_VR_US *tag2, T_VR_UL *length)
{
    uint8_t b[8];
    if (!filein || std::fread(b, 1, 8, filein) != 8)
        return -1;
    bool be = file_is_bigendian(ts);
    if (tag1)
        *tag1 = zk_get16(b, be);
    if (tag2)
        *tag2 = zk_get16(b + 2, be);
    if (length)
        *length = zk_get32(b + 4, be);
    return 0;
}

int16_t write_itemtag(FILE *fileout, E_TransferSyntax ts, int tag1, int tag2, T_VR_UL length)
{
    uint8_t b[8];
    bool be = file_is_bigendian(ts);
    zk_put16(b, static_cast<uint32_t>(tag1) & 0xFFFF, be);
    zk_put16(b + 2, static_cast<uint32_t>(tag2) & 0xFFFF, be);
    zk_put32(b + 4, length, be);
    return fileout && write_bytes(fileout, b, 8) ? 0 : -1;
}

int16_t skip_pixeldata(FILE *f, S_PixelData **pds, E_TransferSyntax ts, T_VR_UL l)
{
    if (!f || l == 0)
        return -1;
    off_t start = ftello(f);
    if (start < 0 || fseeko(f, 0, SEEK_END) != 0)
        return -1;
    off_t fileend = ftello(f);
    if (fileend < start) {
        fseeko(f, start, SEEK_SET);
        return -1;
    }
    const uint64_t s = static_cast<uint64_t>(start), end = static_cast<uint64_t>(fileend);
    S_PixelData *d = pds ? *pds : nullptr;
    if (d) {
        d->TotalNumberOfFragments = 0;
        std::memset(&d->EBOT[0], 0, sizeof(S_EBOT));
    }
    auto leave = [&](uint64_t at, int16_t result) -> int16_t {
        fseeko(f, static_cast<off_t>(at), SEEK_SET);
        return result;
    };
    if (l != kUndefined && l > end - s)
        return leave(end, -1);
    const uint64_t limit = l == kUndefined ? end : s + l;
    /* Where a malformed value leaves the file: after it when its length is known. */
    const uint64_t bad_end = l == kUndefined ? end : s + l;

    /* Without rows to fill, a defined length is all there is to know about the value. */
    if (!d && l != kUndefined)
        return leave(s + l, 0);

    if (ts == TS_Encapsulated || l == kUndefined) {
        ItemWalker w{f, s, limit, ts};
        if (!d || ts != TS_Encapsulated) {
            WalkEnd e = skip_items(w);
            if (e == WalkEnd::Malformed)
                return leave(bad_end, -1);
            /* A native value cannot have an undefined length. */
            return leave(w.pos, ts == TS_Encapsulated || l != kUndefined ? 0 : -1);
        }
        try {
            std::vector<S_EBOT> rows;
            WalkEnd e = index_items(w, d->Image, rows);
            if (e == WalkEnd::Malformed)
                return leave(bad_end, -1);
            if (!store_rows(pds, rows))
                return leave(l == kUndefined ? w.pos : s + l, -1);
            return leave(l == kUndefined ? w.pos : s + l, 0);
        } catch (...) {
            return leave(bad_end, -1);
        }
    }

    /* Native: frames lie back to back from the start of the value, bit for bit (PS3.5 8.1.1), so
       a 1-bit frame may begin inside a byte: its row starts at that byte. Frames beyond the value
       get no row, and a value of more frames than rows can number gets none at all (it can still
       be copied whole). */
    if (d && d->Image.NumberOfFrames <= kMaxRows) {
        try {
            std::vector<S_EBOT> rows;
            const uint64_t fb = DO_frameBits(&d->Image);
            for (uint32_t i = 0; i < d->Image.NumberOfFrames; i++) {
                const uint64_t firstbit = i * fb;
                const uint64_t off = firstbit / 8;
                const uint64_t size = (firstbit % 8 + fb + 7) / 8;
                if (fb && off >= l)
                    break;
                const uint64_t at = s + off;
                if (at > UINT32_MAX)
                    return leave(s + l, -1);
                rows.push_back(S_EBOT{static_cast<uint16_t>(i + 1), 0, static_cast<uint32_t>(at),
                                      static_cast<uint32_t>(std::min<uint64_t>(size, l - off))});
            }
            if (!store_rows(pds, rows))
                return leave(s + l, -1);
        } catch (...) {
            return leave(s + l, -1);
        }
    }
    return leave(s + l, 0);
}
