/* DICOM file reader: PS3.10 files and bare data sets into an element tree. */
#include "dicomrd.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cause-internal.h"
#include "dicomobj.h"
#include "dicomobj-internal.h"
#include "dicomtags.h"
#include "libzarnel-object.h"
#include "log.h"
#include "pixindex.h"
#include "vrtab-internal.h"

namespace {

constexpr uint64_t NO_END = UINT64_MAX;

bool same2(const char *a, const char *b) { return a[0] == b[0] && a[1] == b[1]; }

const char *ts_text(E_TransferSyntax ts)
{
    switch (ts) {
    case TS_ImplicitVRLittleEndian: return "implicit VR little endian";
    case TS_ExplicitVRLittleEndian: return "explicit VR little endian";
    case TS_ExplicitVRBigEndian: return "explicit VR big endian";
    default: return "encapsulated";
    }
}

void copy_codecid(char *dst, const char *src)
{
    std::snprintf(dst, CODECID_CHARS + 1, "%s", src);
}

/* PS3.5 7.1: the syntax of an element from its first bytes: explicit when bytes 4-5 name a VR,
   big endian when the group read little-endian is above 0x00FF. */
E_TransferSyntax detect_syntax(const uint8_t *b, size_t n)
{
    if (n < 6)
        return TS_ExplicitVRLittleEndian;
    if (!DO_isVRName(reinterpret_cast<const char *>(b + 4)))
        return TS_ImplicitVRLittleEndian;
    return zk_get16(b, false) > 0x00FF ? TS_ExplicitVRBigEndian : TS_ExplicitVRLittleEndian;
}

bool is_curve_data(uint32_t tag)
{
    uint16_t g = static_cast<uint16_t>(tag >> 16);
    return (tag & 0xFFFFu) == 0x3000 && g >= 0x5000 && g <= 0x501E && (g & 1) == 0;
}

/* A list that the reader fills. Files hold their elements in ascending order (PS3.5 7.1): while
   they come so, an element above the last one is new to the list and is appended. An element at or
   below the last one replaces the first element of its tag, or is appended when the list holds
   none: from the first such element on, the first node of each tag is kept in an index, so that a
   list out of order is not searched once per element. */
struct ListIndex {
    DicomObjectElement *list = nullptr;  // the node whose children are the list
    bool ascending = true;               // the elements so far came in ascending tag order
    bool built = false;                  // first holds every tag of the list
    std::unordered_map<uint32_t, DicomObjectElement *> first;
};

/* Makes the index hold every tag of its list, from the next element on kept up to date by the
   reader's add. */
void build_index(ListIndex &index)
{
    if (index.built)
        return;
    for (DicomObjectElement *c = index.list->first; c != nullptr; c = c->next)
        index.first.emplace(dobj_node_tag(c), c);
    index.built = true;
}

/* The first node of the tag in an index that holds its whole list; null when there is none. */
DicomObjectElement *find_indexed(void *index, uint32_t tag)
{
    const auto &first = static_cast<const ListIndex *>(index)->first;
    auto hit = first.find(tag);
    return hit != first.end() ? hit->second : nullptr;
}

struct Level {
    uint64_t seqEnd;           // position after the sequence's value; NO_END when undefined
    uint64_t itemEnd;          // same for the open item
    bool itemOpen;
    ListIndex item;            // the open item's list
    E_TransferSyntax outerTS;  // syntax to return to when the sequence closes
    uint16_t g, e;             // tag of the sequence, for messages
};

// The header of an element after its tag.
struct Header {
    char vr[3] = {0, 0, 0};     // the VR the file gave, when explicitVR
    bool explicitVR = false;    // false in implicit VR and for the item tags
    uint32_t len = 0;           // value length as the file gave it
    uint64_t valueAt = 0;       // position of the value's first byte
    const char *filevr() const { return explicitVR ? vr : nullptr; }
};

class Reader {
public:
    Reader(S_AppData *app, const char *name, DicomIOObject *io, Cause *why)
        : app_(app), name_(name), io_(io), why_(why)
    {
    }
    int16_t run();

private:
    int16_t read();
    bool readn(void *buf, size_t n);
    bool add(DicomElement *el, uint64_t at, DicomObjectElement **placed = nullptr);
    void repeated(DicomObjectElement *node, uint64_t at);
    bool add_delimitation(uint32_t tag);
    bool close_top();
    bool close_at(uint64_t p);
    uint64_t innermost_end() const;
    int end_of_meta(const uint8_t *tagbytes, uint64_t start);
    bool header(uint16_t g, uint16_t e, uint64_t start, Header &h);
    bool delimitation(uint32_t tag, uint16_t e, uint64_t start);
    bool item(uint16_t g, uint16_t e, uint64_t start, const Header &h);
    bool sequence(uint16_t g, uint16_t e, uint64_t start, const Header &h);
    bool element(uint16_t g, uint16_t e, uint64_t start);
    bool read_value(uint16_t g, uint16_t e, uint32_t len, const char *vr, uint64_t start, bool inDict, EVR dictVR);
    bool pixel_data(uint16_t g, uint16_t e, uint32_t len, const char *filevr, uint64_t start);
    bool meta_checks(const DicomElement &el);
    bool fail_nomem(uint16_t g, uint16_t e, uint64_t at);
    void error(bool located, uint64_t at, const char *fmt, ...) ZARNEL_PRINTF(4, 5);
    int16_t system_error(int err);

    S_AppData *app_;
    const char *name_;
    std::string shown_;  // name_ as the messages show it: control bytes as \xNN
    DicomIOObject *io_;
    Cause *why_;       // where the caller wants the cause of a failure, or null: it is logged
    FILE *f_ = nullptr;
    uint64_t pos_ = 0;
    uint64_t size_ = 0;
    std::vector<Level> levels_;
    E_TransferSyntax ts_ = TS_ExplicitVRLittleEndian;  // in force for the current element
    E_TransferSyntax dsTS_ = TS_ExplicitVRLittleEndian; // of the data set
    bool isMeta_ = false;
    bool glKnown_ = false;
    uint64_t metaEnd_ = 0;
    uint32_t metaGL_ = 0;
    bool warnedNoGL_ = false;
    bool warnedGLWrong_ = false;
    bool anyMeta_ = false;
    bool anyElement_ = false;
    bool sawTSUID_ = false;
    ListIndex top_;             // the top-level list
};

bool Reader::readn(void *buf, size_t n)
{
    if (n == 0)
        return true;
    if (std::fread(buf, 1, n, f_) != n)
        return false;
    pos_ += n;
    return true;
}

bool Reader::fail_nomem(uint16_t g, uint16_t e, uint64_t at)
{
    error(true, at, "Out of memory while reading element (%04hx,%04hx).", g, e);
    return false;
}

/* The error that stops the read, with the offset where it was found when located: logged at
   level 1, or, when the caller asked for the cause, handed to it instead (the first one). The
   file's name and what the file holds are shown with their control bytes as \xNN. */
void Reader::error(bool located, uint64_t at, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    try {
        std::string text = zk_printable(zk_vformat(fmt, ap).c_str());
        if (located) {
            char where[64];
            std::snprintf(where, sizeof where, " offset=0x%llX(%llu)", static_cast<unsigned long long>(at),
                          static_cast<unsigned long long>(at));
            text += where;
        }
        if (why_ == nullptr)
            log_message(ZK_LOG(app_), text.c_str(), LL_Error);
        else
            why_->tell("%s", text.c_str());
    } catch (...) {
        // Out of memory for the text: the read fails all the same.
    }
    va_end(ap);
}

/* A failure of the system on the file: nothing logged (the caller has a message of its own), its
   reason handed to the caller when asked. -1. */
int16_t Reader::system_error(int err)
{
    if (why_ != nullptr)
        why_->tell("%s", std::strerror(err != 0 ? err : EIO));
    return -1;
}

/* Adds el, whose tag began at offset at of the file, at the insertion cursor as DO_addElement
   does, except for a tag that the list already holds: the file's later element replaces the
   earlier one whole (repeated). The node that holds it goes to *placed when asked for. */
bool Reader::add(DicomElement *el, uint64_t at, DicomObjectElement **placed)
{
    DicomObject *O = io_->O;
    const uint32_t tag = dobj_tag(el);
    DicomObjectElement *list = O->current != nullptr ? O->current : O->root;
    ListIndex *index = nullptr;
    if (levels_.empty())
        index = &top_;
    else if (levels_.back().itemOpen)
        index = &levels_.back().item;
    // The order of the top level or of the open item is followed also for the sequence
    // delimitation item that closes the item's sequence; only the list itself is looked up in its
    // index.
    bool new_tag = false, same_as_last = false;
    if (index != nullptr && tag != TAG_Item) {
        const uint32_t last = list->last != nullptr ? dobj_node_tag(list->last) : 0;
        if (list->last == nullptr || last < tag)
            new_tag = index->ascending;
        else if (last > tag)
            index->ascending = false;
        else
            same_as_last = index->ascending && index->list == list;
    }
    if (index != nullptr && index->list != list)
        index = nullptr;
    DicomObjectElement *same = nullptr;
    if (same_as_last) {
        same = list->last;  // in a list in ascending order the only node of the tag
    } else if (!new_tag && tag != TAG_Item) {
        if (index != nullptr && !index->ascending) {
            build_index(*index);
            same = find_indexed(index, tag);
        } else {
            // A sequence's items and its delimitation item, or an item's delimitation item after
            // it was closed: once per sequence or item.
            same = dobj_find_child(list, tag);
        }
    }
    DicomObjectElement *node = nullptr;
    if (dobj_add_element(app_, O, el, same, &node) != 0)
        return fail_nomem(el->Tag1, el->Tag2, pos_);
    if (same != nullptr && node == same && tag != TAG_ItemDelimitationItem && tag != TAG_SequenceDelimitationItem)
        repeated(node, at);
    if (index != nullptr && index->built && node != same)
        index->first.emplace(tag, node);
    if (placed != nullptr)
        *placed = node;
    return true;
}

/* node, of the list of the insertion cursor, took the element that the file holds again at offset
   at in place of the earlier one (PS3.5 7.1: a tag occurs once in a data set or item): as the
   writer's sort keeps the later of two, the later element stands whole, and the items or elements
   of the earlier one go. None of them is on the chain of open items, so no index of the reader
   holds one. Warns at level 2. */
void Reader::repeated(DicomObjectElement *node, uint64_t at)
{
    DicomObjectElement *c = node->first;
    node->first = nullptr;
    node->last = nullptr;
    while (c != nullptr) {
        DicomObjectElement *next = c->next;
        c->next = nullptr;
        c->prev = nullptr;
        dobj_release_tree(io_->O, c);
        c = next;
    }
    if (levels_.empty())
        log_messagef_at(ZK_LOG(app_), LL_Warning, at,
                        "Element (%04hx,%04hx) is repeated in the %s; the later one is kept.", node->elem.Tag1,
                        node->elem.Tag2, isMeta_ ? "File Meta Information" : "data set");
    else
        log_messagef_at(ZK_LOG(app_), LL_Warning, at,
                        "Element (%04hx,%04hx) is repeated in an item of sequence (%04hx,%04hx); the later one "
                        "is kept.",
                        node->elem.Tag1, node->elem.Tag2, levels_.back().g, levels_.back().e);
}

bool Reader::add_delimitation(uint32_t tag)
{
    DicomElement el{};
    el.Tag1 = static_cast<T_VR_US>(tag >> 16);
    el.Tag2 = static_cast<T_VR_US>(tag & 0xFFFFu);
    el.ValueLength = 0;
    el.XVRType = EVR_XX;
    return add(&el, pos_);
}

bool Reader::close_top()
{
    Level &t = levels_.back();
    if (t.itemOpen && !add_delimitation(TAG_ItemDelimitationItem))
        return false;
    if (!add_delimitation(TAG_SequenceDelimitationItem))
        return false;
    ts_ = t.outerTS;
    levels_.pop_back();
    return true;
}

/* Closes every item and sequence of defined length that ends at p, innermost first. A sequence or
   item of undefined length still open inside one that ends here is closed with it. */
bool Reader::close_at(uint64_t p)
{
    for (;;) {
        int found = -1;
        for (int i = static_cast<int>(levels_.size()) - 1; i >= 0; --i) {
            const Level &l = levels_[static_cast<size_t>(i)];
            if ((l.itemOpen && l.itemEnd == p) || l.seqEnd == p) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return true;
        while (static_cast<int>(levels_.size()) - 1 > found) {
            const Level &t = levels_.back();
            log_messagef_at(ZK_LOG(app_), LL_Warning, p,
                            "Sequence (%04hx,%04hx) of undefined length is not delimited before the end of the "
                            "item or sequence around it; it is closed there.",
                            t.g, t.e);
            if (!close_top())
                return false;
        }
        Level &t = levels_.back();
        if (t.itemOpen && t.itemEnd == p) {
            if (!add_delimitation(TAG_ItemDelimitationItem))
                return false;
            t.itemOpen = false;
            t.itemEnd = NO_END;
            continue;
        }
        if (t.itemOpen)
            log_messagef_at(ZK_LOG(app_), LL_Warning, p,
                            "Item of undefined length in sequence (%04hx,%04hx) is not delimited before the end "
                            "of the sequence; it is closed there.",
                            t.g, t.e);
        if (!close_top())
            return false;
    }
}

uint64_t Reader::innermost_end() const
{
    for (size_t i = levels_.size(); i-- > 0;) {
        const Level &l = levels_[i];
        if (l.itemOpen && l.itemEnd != NO_END)
            return l.itemEnd;
        if (l.seqEnd != NO_END)
            return l.seqEnd;
    }
    return size_;
}

/* Called for every tag read while in the meta header (tag bytes in the meta header's syntax): the
   meta header ends at the first element of a group other than 0002. 0: the element belongs to
   the meta header; 1: the meta header ended before it; -1: failure, logged. */
int Reader::end_of_meta(const uint8_t *tagbytes, uint64_t start)
{
    uint16_t g = zk_get16(tagbytes, ts_ == TS_ExplicitVRBigEndian);
    if (g == 0x0002) {
        if (glKnown_ && start >= metaEnd_ && !warnedGLWrong_) {
            warnedGLWrong_ = true;
            log_messagef(ZK_LOG(app_), LL_Warning,
                         "File Meta Element (0002,0000) Value %lu ends the File Meta Information before "
                         "element (0002,%04hx); the header is read up to the first element of another group.",
                         static_cast<unsigned long>(metaGL_),
                         zk_get16(tagbytes + 2, ts_ == TS_ExplicitVRBigEndian));
        }
        return 0;
    }
    if (glKnown_ && start != metaEnd_)
        log_messagef(ZK_LOG(app_), LL_Warning,
                     "File Meta Element (0002,0000) Value %lu does not match the File Meta Information, "
                     "which ends at offset 0x%lX(%lu). Interpretation may not be correct.",
                     static_cast<unsigned long>(metaGL_), static_cast<unsigned long>(start),
                     static_cast<unsigned long>(start));
    if (!anyMeta_)
        log_messagef(
                ZK_LOG(app_), LL_Warning,
                "Preamble and DICM marker found but no File Meta Element. Interpretation may not be correct.");
    if (!sawTSUID_) {
        // PS3.10 7.1 requires (0002,0010); without it the data set tells its own syntax.
        uint8_t b[6];
        std::memcpy(b, tagbytes, 4);
        size_t n = 4;
        if (std::fread(b + 4, 1, 2, f_) == 2) {
            n = 6;
            if (fseeko(f_, -2, SEEK_CUR) != 0) {
                error(true, pos_, "Cannot reposition in file %s.", name_);
                return -1;
            }
        } else if (std::ferror(f_)) {
            std::clearerr(f_);
        }
        io_->newTransferSyntax = detect_syntax(b, n);
        copy_codecid(io_->PixelTransferSyntax, zk_ts_uid(io_->newTransferSyntax));
        log_messagef(ZK_LOG(app_), LL_Warning,
                     "File Meta Element (0002,0010) Transfer Syntax UID is not present; the data set is read "
                     "as %s.",
                     ts_text(io_->newTransferSyntax));
    }
    isMeta_ = false;
    ts_ = io_->newTransferSyntax;
    dsTS_ = ts_;
    io_->isMetaHeader = 0;
    return 1;
}

int16_t Reader::run()
{
    try {
        shown_ = zk_printable(name_);
        return read();
    } catch (...) {
        // A buffer or a value's text could not be allocated; read's owners have closed the file.
        error(false, 0, "Out of memory while reading DICOM object %s.", name_);
        return -1;
    }
}

int16_t Reader::read()
{
    // The stream's buffer is declared first, so that it outlives the fclose of the closer. It is
    // left uninitialized: clearing it cost more than reading a small object.
    constexpr size_t kStreamBuffer = 1u << 17;
    auto vbuf = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
    zk_file closer;
    f_ = std::fopen(name_, "rb");
    if (f_ == nullptr)
        return system_error(errno);
    closer.reset(f_);
    log_refuse_reading(ZK_LOG(app_), fileno(f_), "DICOM file", name_);
    std::setvbuf(f_, vbuf.get(), _IOFBF, kStreamBuffer);
    struct stat st {};
    if (fstat(fileno(f_), &st) != 0)
        return system_error(errno);
    if (st.st_size < 0)
        return system_error(EINVAL);
    size_ = static_cast<uint64_t>(st.st_size);
    log_messagef(ZK_LOG(app_), LL_Info, "Loading DICOM object %s", shown_.c_str());

    uint8_t pre[132];
    size_t got = std::fread(pre, 1, sizeof pre, f_);
    bool meta = got == sizeof pre && std::memcmp(pre + 128, "DICM", 4) == 0;
    if (!meta) {
        std::clearerr(f_);
        if (fseeko(f_, 0, SEEK_SET) != 0)
            return system_error(errno);
        pos_ = 0;
        /* A file meta header without the preamble and "DICM" that PS3.10 7.1 puts before it (as
           some writers leave it): group 0002 in explicit VR little endian at the very start. Its
           Transfer Syntax UID decides the data set, as in any file meta header. */
        if (got >= 6 && zk_get16(pre, 0) == 0x0002 && DO_isVRName(reinterpret_cast<const char *>(pre + 4))) {
            meta = true;
            log_messagef(ZK_LOG(app_), LL_Warning,
                         "File Meta Information without the preamble and DICM marker in %s. "
                         "Interpretation may not be correct.",
                         shown_.c_str());
            std::memset(pre, 0, 128);
        }
    } else {
        pos_ = sizeof pre;
    }
    io_->WithMetaHeader = meta ? 1 : 0;
    if (meta) {
        if (io_->MetaHeaderTransferSyntax == TS_Default)
            io_->MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
        if (io_->ObjectTransferSyntax == TS_Default)
            io_->ObjectTransferSyntax = io_->MetaHeaderTransferSyntax;
        ts_ = io_->MetaHeaderTransferSyntax;
        isMeta_ = true;
    } else {
        if (io_->ObjectTransferSyntax == TS_Default)
            io_->ObjectTransferSyntax = TS_ImplicitVRLittleEndian;
        ts_ = io_->ObjectTransferSyntax;
        isMeta_ = false;
    }
    io_->isMetaHeader = isMeta_ ? 1 : 0;

    uint8_t first[6];
    size_t n = std::fread(first, 1, sizeof first, f_);
    std::clearerr(f_);
    if (fseeko(f_, static_cast<off_t>(pos_), SEEK_SET) != 0)
        return system_error(errno);
    E_TransferSyntax detected = detect_syntax(first, n);
    if (detected != ts_) {
        ts_ = detected;
        io_->MetaHeaderTransferSyntax = detected;
        if (meta)
            io_->ObjectTransferSyntax = ts_;
    }
    io_->DetectedMetaHeaderTransferSyntax = meta ? ts_ : TS_Default;
    io_->newTransferSyntax = ts_;
    io_->TransferSyntax = ts_;
    dsTS_ = ts_;
    copy_codecid(io_->PixelTransferSyntax, zk_ts_uid(ts_));

    if (DO_openObject(io_) != 0)
        return -1;
    top_.list = io_->O->root;
    if (meta)
        std::memcpy(io_->O->preamble, pre, 128);

    for (;;) {
        if (!close_at(pos_))
            return -1;
        int c = std::getc(f_);
        if (c == EOF) {
            if (std::ferror(f_)) {
                if (why_ != nullptr)
                    return system_error(errno);
                error(true, pos_, "Cannot read file %s: %s.", name_, std::strerror(errno));
                return -1;
            }
            break;
        }
        std::ungetc(c, f_);

        uint64_t start = pos_;
        anyElement_ = true;
        uint8_t tb[4];
        if (!readn(tb, sizeof tb)) {
            error(true, start, "Unexpected end of file in the tag of an element.");
            return -1;
        }
        if (isMeta_) {
            int m = end_of_meta(tb, start);
            if (m < 0)
                return -1;
            if (m == 0)
                anyMeta_ = true;
        }
        bool be = ts_ == TS_ExplicitVRBigEndian;
        if (!element(zk_get16(tb, be), zk_get16(tb + 2, be), start))
            return -1;
    }
    if (!close_at(pos_))
        return -1;
    if (!levels_.empty()) {
        const Level &t = levels_.back();
        error(true, pos_, "Unexpected end of file inside sequence (%04hx,%04hx).", t.g, t.e);
        return -1;
    }
    // An empty file, or a preamble and "DICM" alone, is no object: written out it would become
    // one that its source never was.
    if (!anyElement_) {
        error(false, 0, "The file holds no DICOM element.");
        return -1;
    }
    io_->TransferSyntax = ts_;
    log_messagef(ZK_LOG(app_), LL_Info, "DICOM object %s succesfully loaded", shown_.c_str());
    return 0;
}

/* Reads the header of element (g,e) after its tag: the VR where the syntax is explicit and the
   length. Warns of an odd length; fails (logged) at the end of the file and for a length past it. */
bool Reader::header(uint16_t g, uint16_t e, uint64_t start, Header &h)
{
    const uint32_t tag = zk_tag(g, e);
    const bool itemtag = tag == TAG_Item || tag == TAG_ItemDelimitationItem || tag == TAG_SequenceDelimitationItem;
    const bool be = ts_ == TS_ExplicitVRBigEndian;
    uint8_t b[4];
    bool ok;
    if (itemtag || ts_ == TS_ImplicitVRLittleEndian) {
        ok = readn(b, 4);
        h.len = zk_get32(b, be);
    } else {
        ok = readn(h.vr, 2);
        h.explicitVR = true;
        if (ok && DO_isLongLengthVR(h.vr)) {
            ok = readn(b, 2) && readn(b, 4);
            h.len = zk_get32(b, be);
        } else if (ok && same2(h.vr, "XX")) {
            // XX, the dictionary's code of the item tags: a 4-byte length without reserved bytes,
            // as the item tags have.
            ok = readn(b, 4);
            h.len = zk_get32(b, be);
        } else if (ok) {
            ok = readn(b, 2);
            h.len = zk_get16(b, be);
        }
    }
    if (!ok) {
        error(true, start, "Unexpected end of file in the header of element (%04hx,%04hx).",
                        g, e);
        return false;
    }
    h.valueAt = pos_;
    if (h.len != ZK_UNDEFINED_LENGTH && (h.len & 1u) != 0) {
        // PS3.5 7.1.1 wants even lengths, but the value is still where its length says: it is read
        // as it stands and kept padded to even length. A wrong odd length shows in the elements that
        // follow it.
        uint64_t at = h.valueAt - 8;
        log_messagef_at(ZK_LOG(app_), LL_Warning, at,
                        "Length of element (%04hx,%04hx) = 0x%lX(%lu) is not an even number.", g, e,
                        static_cast<unsigned long>(h.len), static_cast<unsigned long>(h.len));
    }
    const uint64_t left = size_ - h.valueAt;
    if (h.len != ZK_UNDEFINED_LENGTH && h.len > left) {
        error(false, 0, "Length of element (%04hx,%04hx) is greater than the length of the rest of the file: "
                     "0x%lx > 0x%lx (%lu > %lu).",
                     g, e, static_cast<unsigned long>(h.len), static_cast<unsigned long>(left),
                     static_cast<unsigned long>(h.len), static_cast<unsigned long>(left));
        return false;
    }
    return true;
}

/* An item or sequence delimitation item (tag): closes the open item, or the innermost sequence
   with its open item. One outside what it would close is ignored with a warning. */
bool Reader::delimitation(uint32_t tag, uint16_t e, uint64_t start)
{
    // PS3.5 7.5: delimitation items have length 0; any other length is not taken as a value.
    if (levels_.empty() || (tag == TAG_ItemDelimitationItem && !levels_.back().itemOpen)) {
        log_messagef_at(ZK_LOG(app_), LL_Warning, start, "%s (fffe,%04hx) outside %s is ignored.",
                        tag == TAG_ItemDelimitationItem ? "Item Delimitation Item"
                                                        : "Sequence Delimitation Item",
                        e, tag == TAG_ItemDelimitationItem ? "an item" : "a sequence");
        return true;
    }
    Level &t = levels_.back();
    if (tag == TAG_ItemDelimitationItem) {
        t.itemOpen = false;
        t.itemEnd = NO_END;
        return add_delimitation(TAG_ItemDelimitationItem);
    }
    if (t.itemOpen)
        log_messagef_at(
                ZK_LOG(app_), LL_Warning, start,
                "Item in sequence (%04hx,%04hx) is not delimited before the end of the sequence; it is "
                "closed there.",
                t.g, t.e);
    return close_top();
}

/* An item (g,e): opened in the innermost sequence, which must have no open item. */
bool Reader::item(uint16_t g, uint16_t e, uint64_t start, const Header &h)
{
    if (levels_.empty() || levels_.back().itemOpen) {
        error(true, start, "Item (fffe,e000) outside a sequence.");
        return false;
    }
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    el.ValueLength = ZK_UNDEFINED_LENGTH;
    DOU_defXVRTypeByTags(app_, g, e, &el.XVRType);
    DicomObjectElement *node = nullptr;
    if (!add(&el, start, &node))
        return false;
    Level &t = levels_.back();
    t.itemOpen = true;
    t.item = ListIndex{};
    t.item.list = node;
    t.itemEnd = h.len == ZK_UNDEFINED_LENGTH ? NO_END : h.valueAt + h.len;
    return true;
}

/* A sequence (g,e): added with undefined length and opened as the innermost level, at most
   DO_MAX_SEQUENCE_LEVELS deep. */
bool Reader::sequence(uint16_t g, uint16_t e, uint64_t start, const Header &h)
{
    if (levels_.size() >= DO_MAX_SEQUENCE_LEVELS) {
        error(true, start, "Sequence (%04hx,%04hx) is nested deeper than %d levels.", g,
                        e, DO_MAX_SEQUENCE_LEVELS);
        return false;
    }
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    el.ValueLength = ZK_UNDEFINED_LENGTH;
    el.XVRType = EVR_SQ;
    if (!add(&el, start))
        return false;
    try {
        levels_.push_back(Level{h.len == ZK_UNDEFINED_LENGTH ? NO_END : h.valueAt + h.len, NO_END, false, ListIndex{}, ts_, g, e});
    } catch (...) {
        return fail_nomem(g, e, start);
    }
    // PS3.5 6.2.2: the items of a sequence encoded as UN are in implicit VR little endian.
    if (h.explicitVR && same2(h.vr, "UN"))
        ts_ = TS_ImplicitVRLittleEndian;
    return true;
}

/* One element whose tag (g,e) began at start: its header, then by its tag and VR a delimitation
   item, an item, a sequence, the top-level Pixel Data or a value. */
bool Reader::element(uint16_t g, uint16_t e, uint64_t start)
{
    if (!isMeta_) {
        io_->ObjectTransferSyntax = dsTS_;
        io_->DetectedObjectTransferSyntax = dsTS_;
    } else {
        io_->ObjectTransferSyntax = ts_;
        io_->DetectedObjectTransferSyntax = ts_;
    }
    const uint32_t tag = zk_tag(g, e);
    Header h;
    if (!header(g, e, start, h))
        return false;
    if (tag == TAG_ItemDelimitationItem || tag == TAG_SequenceDelimitationItem)
        return delimitation(tag, e, start);

    const uint64_t limit = innermost_end();
    if (h.valueAt > limit || (h.len != ZK_UNDEFINED_LENGTH && h.len > limit - h.valueAt)) {
        error(true, start,
                "Element (%04hx,%04hx) of length 0x%lX(%lu) runs past the end of the sequence or item that "
                "holds it.",
                g, e, static_cast<unsigned long>(h.len), static_cast<unsigned long>(h.len));
        return false;
    }

    if (tag == TAG_Item)
        return item(g, e, start, h);

    if (!levels_.empty() && !levels_.back().itemOpen) {
        const Level &t = levels_.back();
        error(true, start,
                        "Element (%04hx,%04hx) in sequence (%04hx,%04hx) is not inside an item.", g, e, t.g, t.e);
        return false;
    }

    EVR dictVR = EVR_UNKNOWN;
    const bool inDict = getVR(app_, tag, &dictVR) == 0;
    if (tag == TAG_PixelData && levels_.empty() && !isMeta_)
        return pixel_data(g, e, h.len, h.filevr(), start);
    if (tag == TAG_PixelData && h.len == ZK_UNDEFINED_LENGTH) {
        error(true, start,
                        "Encapsulated Pixel Data (7fe0,0010) inside a sequence item is not supported.");
        return false;
    }
    // A sequence by the dictionary, by its explicit VR, or by its undefined length (PS3.5 7.5.1,
    // also for private and unknown tags; UN of undefined length, PS3.5 6.2.2).
    if ((inDict && dictVR == EVR_SQ) || (h.explicitVR && same2(h.vr, "SQ")) || h.len == ZK_UNDEFINED_LENGTH)
        return sequence(g, e, start, h);
    return read_value(g, e, h.len, h.filevr(), start, inDict, dictVR);
}

bool Reader::read_value(uint16_t g, uint16_t e, uint32_t len, const char *filevr, uint64_t start, bool inDict,
                        EVR dictVR)
{
    const uint32_t tag = zk_tag(g, e);
    EVR fileEVR = EVR_UNKNOWN;
    if (filevr != nullptr) {
        char name[3] = {filevr[0], filevr[1], 0};
        fileEVR = changeVRnameToVR(name);
        if (!zk_vr_props(fileEVR)->standard)
            fileEVR = EVR_UNKNOWN;  // RE, XS, XU, OX, XX, na and "??" are no VRs of a file
    }

    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    if (inDict && dobj_is_alternative_vr(tag, dictVR, fileEVR))
        el.XVRType = fileEVR;  // "US or SS", "OB or OW", "US or OW": the file tells which
    else if (inDict && dictVR != EVR_UNKNOWN)
        el.XVRType = dictVR;
    else if (fileEVR != EVR_UNKNOWN)
        el.XVRType = fileEVR;
    else if (!inDict)
        el.XVRType = dictVR;  // group length UL, private creator LO, else unknown
    else
        el.XVRType = EVR_UNKNOWN;
    el.ValueLength = len;
    D_Alloc(&el);
    if (len > 0 && el.PValueField == nullptr)
        return fail_nomem(g, e, start);
    if (!readn(el.PValueField, len)) {
        D_Free(&el);
        error(true, start, "Unexpected end of file in the value of element (%04hx,%04hx).",
                        g, e);
        return false;
    }
    if (len & 1u) {
        // D_Alloc made the buffer even; the pad byte follows PS3.5 6.2 for the VR.
        el.PValueField[len] = zk_vr_props(el.XVRType)->pad == VRP_BLANK ? ' ' : 0;
        ++len;
    }
    el.ValueLength = len;

    const bool fileBE = ts_ == TS_ExplicitVRBigEndian;
    if (len > 0 && fileBE != (bigendian() != 0)) {
        if (inDict && dictVR != EVR_UNKNOWN) {
            EVR v = el.XVRType;  // the file's VR where it chose one of the tag's VRs
            if (v == EVR_XS || v == EVR_XU)
                v = EVR_US;
            else if (v == EVR_OX)
                v = is_curve_data(tag) && dsTS_ != TS_Encapsulated ? EVR_OW : EVR_OB;
            change_TransferSyntax(v, &el);
        } else if (fileEVR != EVR_UNKNOWN) {
            change_TransferSyntax(fileEVR, &el);
        }
    }

    if (isMeta_ && !meta_checks(el)) {
        D_Free(&el);
        return false;
    }

    bool ok;
    if (tag == TAG_PixelData && el.PValueField != nullptr) {
        // Pixel Data inside an item (an icon image) is a plain value, not a descriptor: it is
        // attached to its node directly.
        uint8_t *value = el.PValueField;
        el.PValueField = nullptr;
        DicomObjectElement *node = nullptr;
        ok = add(&el, start, &node);
        if (node != nullptr && node->elem.PValueField == nullptr) {
            node->elem.PValueField = value;
            node->elem.ValueLength = len;
        } else {
            std::free(value);
        }
    } else {
        ok = add(&el, start);
        D_Free(&el);
    }
    return ok;
}

bool Reader::meta_checks(const DicomElement &el)
{
    const uint32_t tag = dobj_tag(&el);
    if (tag == TAG_FileMetaInformationGroupLength) {
        if (el.XVRType != EVR_UL) {
            log_messagef(ZK_LOG(app_), LL_Warning,
                         "File Meta Element (0002,0000) Value Representation is not UL. Interpretation may not "
                         "be correct.");
        } else if (el.ValueLength != 4) {
            log_messagef(
                    ZK_LOG(app_), LL_Warning,
                    "File Meta Element (0002,0000) Value Length is not 4. Interpretation may not be correct.");
        } else {
            std::memcpy(&metaGL_, el.PValueField, 4);
            glKnown_ = true;
            metaEnd_ = pos_ + metaGL_;
        }
        return true;
    }
    if (!glKnown_ && !warnedNoGL_) {
        warnedNoGL_ = true;
        log_messagef(ZK_LOG(app_), LL_Warning,
                     "File Meta Element (0002,0000) is not present. (This is a mandatory element.) "
                     "Interpretation may not be correct.");
    }
    if (tag == TAG_FileMetaInformationVersion) {
        if (el.ValueLength != 2)
            log_messagef(
                    ZK_LOG(app_), LL_Warning,
                    "File Meta Information Header Version is not correct. Interpretation may not be correct.");
        else if ((el.PValueField[1] & 1u) == 0)
            log_messagef(ZK_LOG(app_), LL_Warning,
                         "This File Meta Information Header Version is not supported. Interpretation may not be "
                         "correct.");
    } else if (tag == TAG_TransferSyntaxUID) {
        std::string uid;
        if (el.PValueField != nullptr)
            uid.assign(reinterpret_cast<const char *>(el.PValueField),
                       strnlen(reinterpret_cast<const char *>(el.PValueField), el.ValueLength));
        while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
            uid.pop_back();
        // PS3.5 A.5: a deflated data set would have to be inflated before it can be parsed.
        if (uid == "1.2.840.10008.1.2.1.99" || uid == "1.2.840.10008.1.2.4.95") {
            error(false, 0, "Deflated data set (Transfer Syntax UID %s) in %s is not supported.",
                         uid.c_str(), name_);
            return false;
        }
        if (uid.empty())
            return true;  // as if absent: the data set tells its syntax
        copy_codecid(io_->PixelTransferSyntax, uid.c_str());
        io_->newTransferSyntax = zk_uid_ts(uid.c_str());
        sawTSUID_ = true;
    }
    return true;
}

/* The words of a value whose byte order the syntax sets (PS3.5 7.3): by the VR the file gave;
   implicit VR little endian gives none, and its Pixel Data is OW (PS3.5 A.1). */
uint16_t value_unit(const char *filevr)
{
    if (filevr == nullptr)
        return 2;
    char name[3] = {filevr[0], filevr[1], 0};
    const EVR vr = changeVRnameToVR(name);
    const S_VRProps *p = zk_vr_props(vr);
    // The binary VRs OB, OW, OL, OF, OD and OV give their unit; UN, whose bytes have no unit of
    // their own, and every other VR give 0 (not known).
    return p->vclass == VRC_BINARY && p->standard && vr != EVR_UN ? p->unit : 0;
}

bool Reader::pixel_data(uint16_t g, uint16_t e, uint32_t len, const char *filevr, uint64_t start)
{
    const uint64_t at = pos_;
    DicomElement el{};
    el.Tag1 = g;
    el.Tag2 = e;
    el.XVRType = dsTS_ == TS_Encapsulated ? EVR_OB : EVR_OW;
    if (len == 0)
        return add(&el, start);
    if (at > 0xFFFFFFFFu) {
        error(true, at, "Pixel Data (7fe0,0010) starts beyond 4 GiB, which is not supported.");
        return false;
    }
    auto *pds = static_cast<S_PixelData *>(std::calloc(1, sizeof(S_PixelData)));
    if (pds != nullptr) {
        pds->allocsize = sizeof(S_PixelData);
        pds->datafilename = const_cast<char *>(name_);
        pds->dataoffset = static_cast<uint32_t>(at);
        pds->datalength = len;
        // A Pixel Data after the first one (or after a higher tag) finds group 0028 in the index of
        // the top level, not by a walk of the list for each.
        DicomObjectElement *root = io_->O->root;
        if (top_.list == root && root->last != nullptr && dobj_node_tag(root->last) >= TAG_PixelData)
            build_index(top_);
        const bool indexed = top_.built && top_.list == root;
        if (dobj_fill_pds(app_, io_->O, pds, indexed ? find_indexed : nullptr, &top_) != 0) {
            std::free(pds);
            error(true, at,
                    "Pixel Data (7fe0,0010): the image geometry of group 0028 gives a frame larger than 4 GiB.");
            return false;
        }
        pds->TransferSyntax = dsTS_;
        pds->ValueUnit = value_unit(filevr);
        copy_codecid(pds->PixelTransferSyntax, io_->PixelTransferSyntax);
    }
    int16_t rc = skip_pixeldata(f_, pds != nullptr ? &pds : nullptr, dsTS_, len);
    off_t now = ftello(f_);
    if (rc != 0 || now < 0) {
        std::free(pds);
        error(true, at,
                        "Pixel Data (7fe0,0010) value of length 0x%lX(%lu) is malformed or runs past the end of "
                        "the file.",
                        static_cast<unsigned long>(len), static_cast<unsigned long>(len));
        return false;
    }
    pos_ = static_cast<uint64_t>(now);
    if (pds == nullptr)
        return add(&el, start);
    el.PValueField = reinterpret_cast<uint8_t *>(pds);
    el.ValueLength = pds->allocsize;
    bool ok = add(&el, start);
    std::free(pds);
    /* The pixels are read when the object is written: through this very file, not whatever file
       bears its name by then. */
    if (ok && dobj_keep_source_file(io_->O, name_, fileno(f_)) != 0) {
        error(false, 0, "Cannot keep file %s open for its Pixel Data: %s", name_, std::strerror(errno));
        return false;
    }
    return ok;
}

}  // namespace

int16_t DO_isVRName(const char *name)
{
    if (name == nullptr)
        return 0;
    for (int i = 0; i < DIM_OF_VRTypes; i++)
        if (same2(VRTypes[i].name, name))
            return 1;
    return 0;
}

int16_t DO_isLongLengthVR(const char *name)
{
    if (name == nullptr)
        return 0;
    for (int i = 0; i < DIM_OF_VRTypes; i++)
        if (same2(VRTypes[i].name, name))
            return zk_vr_props(static_cast<EVR>(i))->long_length;
    return 0;
}

int16_t DO_importObjectFromFile(S_AppData *App, const char *FileName, DicomIOObject *Object)
{
    if (FileName == nullptr || Object == nullptr)
        return -1;
    Reader r(App, FileName, Object, nullptr);
    return r.run();
}

int16_t DO_importObjectFromFileWhy(S_AppData *App, const char *FileName, DicomIOObject *Object, char *why,
                                   size_t whysize)
{
    Cause cause(why, whysize);
    if (FileName == nullptr || Object == nullptr)
        return -1;
    Reader r(App, FileName, Object, why != nullptr && whysize > 0 ? &cause : nullptr);
    int16_t rc = r.run();
    if (rc != 0)
        cause.tell("%s", "The file cannot be read as a DICOM object.");
    return rc;
}
