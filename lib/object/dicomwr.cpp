/* DICOM file writer: the element tree into a PS3.10 file through a temporary file, and the file meta header rules. */
#include "dicomwr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dicomdef.h"
#include "dicomcur.h"
#include "dicomobj.h"
#include "dicomobj-internal.h"
#include "dicomrd.h"
#include "dicomtags.h"
#include "libzarnel-object.h"
#include "log.h"
#include "safeout.h"
#include "vrtab-internal.h"

namespace {

bool is_delimitation(const DicomObjectElement *n)
{
    uint32_t t = dobj_node_tag(n);
    return t == TAG_ItemDelimitationItem || t == TAG_SequenceDelimitationItem;
}

enum class Syn { Implicit, ExplicitLE, ExplicitBE };

Syn syn_of(E_TransferSyntax ts)
{
    if (ts == TS_ImplicitVRLittleEndian)
        return Syn::Implicit;
    if (ts == TS_ExplicitVRBigEndian)
        return Syn::ExplicitBE;
    return Syn::ExplicitLE;  // explicit VR little endian, and encapsulated data sets (PS3.5 A.4)
}

/* Where the bytes go: a file, or nowhere when only counting. A failed write keeps its error. */
struct Sink {
    FILE *f = nullptr;
    uint64_t count = 0;
    bool failed = false;
    int error = 0;
    void fail(int err)
    {
        if (!failed)
            error = err != 0 ? err : EIO;
        failed = true;
    }
    void put(const void *p, size_t n)
    {
        count += n;
        if (f != nullptr && !failed && n > 0 && std::fwrite(p, 1, n, f) != n)
            fail(errno);
    }
};

struct Writer {
    S_AppData *app;
    DicomIOObject *io;
    bool withMeta;
    Syn metaSyn;
    Syn dsSyn;
    bool dsEncapsulated;
    std::vector<uint8_t> scratch;
    std::string pixelfailure;  /* why the Pixel Data value could not be coded, when it could not */
};

/* PS3.5 7.1.2 / 7.1.3 / 7.5: tag, then VR and length (explicit) or length (implicit); items
   and delimitation items carry no VR. */
void put_header(Sink &s, Syn syn, uint16_t g, uint16_t e, const char *vr, bool longLen, uint32_t len)
{
    const int be = syn == Syn::ExplicitBE;
    uint8_t h[12];
    size_t n = 4;
    zk_put16(h, g, be);
    zk_put16(h + 2, e, be);
    if (syn == Syn::Implicit || vr == nullptr) {
        zk_put32(h + n, len, be);
        n += 4;
    } else {
        std::memcpy(h + n, vr, 2);
        n += 2;
        if (longLen) {
            zk_put16(h + n, 0, be);
            zk_put32(h + n + 2, len, be);
            n += 6;
        } else {
            zk_put16(h + n, len & 0xFFFFu, be);
            n += 2;
        }
    }
    s.put(h, n);
}

/* The value of a US element (first value) in the list of node, else at the top level; -1 when absent. */
int first_us(DicomObjectElement *node, DicomObjectElement *root, uint32_t tag)
{
    for (DicomObjectElement *list : {node->parent, root}) {
        if (list == nullptr)
            continue;
        for (DicomObjectElement *c = list->first; c != nullptr; c = c->next)
            if (dobj_node_tag(c) == tag && c->elem.PValueField != nullptr && c->elem.ValueLength >= 2) {
                uint16_t v;
                std::memcpy(&v, c->elem.PValueField, 2);
                return v;
            }
    }
    return -1;
}

struct WrittenVR {
    const char *name;
    bool longLen;
    int16_t unit;  // bytes of the unit whose order follows the file's byte order
};

/* A VR that an element's header can name: one of the standard's, SQ excepted (sequences write
   their own headers). */
bool real_vr(EVR v)
{
    return zk_vr_props(v)->standard && v != EVR_SQ;
}

/* The VR an element is written with: where PS3.6 allows the tag several VRs, the one it was read
   with from an explicit file (an element that came without one, from implicit VR or created, takes
   XS by Pixel Representation, XU as US, OX as OB or OW by the data); otherwise the dictionary's (RE
   as OB), else the VR it was read with; UN when nothing names one (PS3.5 6.2.2). */
WrittenVR choose_vr(Writer &w, DicomObjectElement *node)
{
    const uint32_t tag = dobj_node_tag(node);
    EVR dv = EVR_UNKNOWN;
    const bool inDict = getVR(w.app, tag, &dv) == 0;
    const EVR x = node->elem.XVRType;
    EVR v = EVR_UNKNOWN;
    if (inDict && dv != EVR_UNKNOWN && dobj_is_alternative_vr(tag, dv, x) && !(dv == EVR_OX && w.dsEncapsulated)) {
        v = x;
    } else if (inDict && dv != EVR_UNKNOWN) {
        switch (dv) {
        case EVR_XS: v = first_us(node, w.io->O->root, TAG_PixelRepresentation) == 1 ? EVR_SS : EVR_US; break;
        case EVR_XU: v = EVR_US; break;
        case EVR_RE: v = EVR_OB; break;
        case EVR_OX:
            if (w.dsEncapsulated)
                v = EVR_OB;
            else if (tag == TAG_PixelData)
                v = first_us(node, w.io->O->root, TAG_BitsAllocated) > 8 ? EVR_OW : EVR_OB;
            else
                v = ((tag & 0xFFFFu) == 0x3000) ? EVR_OW : EVR_OB;
            break;
        case EVR_XX:
        case EVR_na:
        case EVR_SQ: v = EVR_UNKNOWN; break;
        default: v = dv; break;
        }
    } else if (real_vr(x)) {
        v = x;  // the VR the element was read or made with
    } else if (!inDict) {
        v = dv;  // group length UL, private creator LO
    }
    const char *name = real_vr(v) ? changeVRToVRname(v) : nullptr;
    const int16_t unit = zk_vr_props(v)->unit;
    if (name == nullptr)
        name = "UN";
    bool longLen = DO_isLongLengthVR(name) != 0;
    // A value too long for a 16-bit length keeps all its bytes as UN (PS3.5 6.2.2).
    if (!longLen && node->elem.ValueLength > 0xFFFFu) {
        name = "UN";
        longLen = true;
    }
    return {name, longLen, unit};
}

bool valid_descriptor(const DicomElement &e)
{
    if (e.PValueField == nullptr || e.ValueLength < sizeof(S_PixelData))
        return false;
    S_PixelData head;
    std::memcpy(&head, e.PValueField, sizeof head);
    if (head.allocsize != e.ValueLength)
        return false;
    uint64_t rows = (uint64_t{head.allocsize} - sizeof(S_PixelData)) / sizeof(S_EBOT) + 1;
    return head.TotalNumberOfFragments <= rows;
}

bool has_children(const DicomObjectElement *n, bool itemsOnly)
{
    for (const DicomObjectElement *c = n->first; c != nullptr; c = c->next)
        if (itemsOnly ? dobj_node_tag(c) == TAG_Item : !is_delimitation(c))
            return true;
    return false;
}

bool emit(Writer &w, DicomObjectElement *node, Syn syn, Sink &s, bool top);

bool emit_children(Writer &w, DicomObjectElement *node, Syn syn, Sink &s, bool itemsOnly)
{
    for (DicomObjectElement *c = node->first; c != nullptr; c = c->next) {
        if (is_delimitation(c) || (itemsOnly ? dobj_node_tag(c) != TAG_Item : dobj_node_tag(c) == TAG_Item))
            continue;
        if (!emit(w, c, syn, s, false))
            return false;
    }
    return !s.failed;
}

/* Writes (or, without a file, measures) one element with its subtree. */
bool emit(Writer &w, DicomObjectElement *node, Syn syn, Sink &s, bool top)
{
    const uint32_t tag = dobj_node_tag(node);
    const uint16_t g = node->elem.Tag1;
    const uint16_t e = node->elem.Tag2;
    if (tag == TAG_LengthToEnd || tag == TAG_GroupLength7FE0 || tag == TAG_ItemDelimitationItem ||
        tag == TAG_SequenceDelimitationItem)
        return true;
    if (!w.withMeta && g <= 0x0003)
        return true;
    const bool be = syn == Syn::ExplicitBE;
    if (tag == TAG_Item) {
        if (!has_children(node, false)) {
            put_header(s, syn, g, e, nullptr, true, 0);
            return !s.failed;
        }
        put_header(s, syn, g, e, nullptr, true, ZK_UNDEFINED_LENGTH);
        if (!emit_children(w, node, syn, s, false))
            return false;
        put_header(s, syn, ZK_ITEM_GROUP, ZK_ITEM_DELIMITATION, nullptr, true, 0);
        return !s.failed;
    }
    if (DOU_isSequence(w.app, node)) {
        if (!has_children(node, true)) {
            put_header(s, syn, g, e, "SQ", true, 0);
            return !s.failed;
        }
        put_header(s, syn, g, e, "SQ", true, ZK_UNDEFINED_LENGTH);
        if (!emit_children(w, node, syn, s, true))
            return false;
        put_header(s, syn, ZK_ITEM_GROUP, ZK_SEQUENCE_DELIMITATION, nullptr, true, 0);
        return !s.failed;
    }
    if (top && tag == TAG_PixelData && valid_descriptor(node->elem)) {
        if (s.f == nullptr)
            return true;  // group 7FE0 has no group length written
        auto *pds = reinterpret_cast<S_PixelData *>(node->elem.PValueField);
        if (w.io->CopyPixelData != 0 && pds->datalength != 0) {
            if (std::fflush(s.f) != 0) {
                s.fail(errno);
                return false;
            }
            char why[512] = "";
            int16_t r = -1;
            if (w.app->writepixeldata == nullptr)
                std::snprintf(why, sizeof why, "could not be coded from transfer syntax %s to %s: no codec library is "
                              "registered", pds->PixelTransferSyntax, w.io->PixelTransferSyntax);
            else
                r = w.app->writepixeldata(w.app, w.io, pds, why, sizeof why);
            if (r == 0 && std::ferror(s.f) == 0)
                return true;
            if (r == -2 || r == 0) {
                s.fail(r == -2 ? errno : EIO);  // a write error: said with the file's name by the commit
                return false;
            }
            try {
                w.pixelfailure = std::string("Pixel Data (7fe0,0010) ") + why;
            } catch (...) {
                // out of memory for the text: the failure is still reported
            }
            s.failed = true;
            return false;
        }
        put_header(s, syn, g, e, w.dsEncapsulated || pds->Image.BitsAllocated <= 8 ? "OB" : "OW", true, 0);
        return !s.failed;
    }

    WrittenVR vr = choose_vr(w, node);
    const uint8_t *value = node->elem.PValueField;
    uint32_t len = value != nullptr ? node->elem.ValueLength : 0;
    char uid[CODECID_CHARS + 2];  // a UID of the codec id field and its pad byte
    if (tag == TAG_TransferSyntaxUID && len > 0) {
        // The Transfer Syntax UID always names the syntax actually written.
        const char *u = w.dsEncapsulated ? w.io->PixelTransferSyntax : zk_ts_uid(w.io->ObjectTransferSyntax);
        std::snprintf(uid, sizeof uid - 1, "%s", u);
        size_t n = std::strlen(uid);
        if (n & 1u)
            uid[n++] = '\0';
        value = reinterpret_cast<const uint8_t *>(uid);
        len = static_cast<uint32_t>(n);
    }
    const uint32_t padded = len + (len & 1u);
    put_header(s, syn, g, e, vr.name, vr.longLen, padded);
    if (len > 0 && s.f != nullptr) {
        if (vr.unit > 1 && be != (bigendian() != 0)) {
            try {
                w.scratch.assign(value, value + len);
            } catch (...) {
                s.failed = true;  // out of memory: the write fails as for a write error
                return false;
            }
            zk_swap_units(w.scratch.data(), len, vr.unit);
            s.put(w.scratch.data(), len);
        } else {
            s.put(value, len);
        }
    } else {
        s.count += len;
    }
    if (len & 1u) {
        uint8_t zero = 0;
        s.put(&zero, 1);
    }
    return !s.failed;
}

Syn syn_for(const Writer &w, const DicomObjectElement *node, bool top)
{
    return top && node->elem.Tag1 == 0x0002 && w.withMeta ? w.metaSyn : w.dsSyn;
}

void store_group_length(DicomObjectElement *gl, uint64_t sum)
{
    uint32_t v = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
    if (gl->elem.PValueField == nullptr || gl->elem.ValueLength != 4) {
        D_Free(&gl->elem);
        gl->elem.ValueLength = 4;
        gl->elem.XVRType = EVR_UL;
        D_Alloc(&gl->elem);
        if (gl->elem.PValueField == nullptr)
            return;
    }
    std::memcpy(gl->elem.PValueField, &v, 4);
}

/* Group lengths (gggg,0000) of one list, then of every item below it. */
void calc_list(Writer &w, DicomObjectElement *parent, bool top)
{
    DicomObjectElement *pending = nullptr;
    uint64_t sum = 0;
    for (DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
        if (is_delimitation(c) || dobj_node_tag(c) == TAG_Item)
            continue;
        if (pending != nullptr && c->elem.Tag1 != pending->elem.Tag1) {
            store_group_length(pending, sum);
            pending = nullptr;
        }
        if (c->elem.Tag2 == 0x0000) {
            if (pending != nullptr)
                store_group_length(pending, sum);
            pending = c;
            sum = 0;
            continue;
        }
        if (pending != nullptr) {
            Sink counter;
            emit(w, c, syn_for(w, c, top), counter, top);
            sum += counter.count;
        }
    }
    if (pending != nullptr)
        store_group_length(pending, sum);
    for (DicomObjectElement *c = parent->first; c != nullptr; c = c->next)
        for (DicomObjectElement *item = c->first; item != nullptr; item = item->next)
            if (dobj_node_tag(item) == TAG_Item)
                calc_list(w, item, false);
}

Writer make_writer(S_AppData *App, DicomIOObject *Object)
{
    Writer w{App, Object, Object->WithMetaHeader != 0, syn_of(Object->MetaHeaderTransferSyntax),
             syn_of(Object->ObjectTransferSyntax), Object->ObjectTransferSyntax == TS_Encapsulated, {}, {}};
    return w;
}

/* TS_Default in the two syntax fields: what the reader found, else the defaults. */
void resolve_syntaxes(DicomIOObject *Object)
{
    if (Object->MetaHeaderTransferSyntax == TS_Default)
        Object->MetaHeaderTransferSyntax = Object->DetectedMetaHeaderTransferSyntax != TS_Default
                                               ? Object->DetectedMetaHeaderTransferSyntax
                                               : TS_ExplicitVRLittleEndian;
    if (Object->ObjectTransferSyntax == TS_Default)
        Object->ObjectTransferSyntax = Object->DetectedObjectTransferSyntax != TS_Default
                                           ? Object->DetectedObjectTransferSyntax
                                           : TS_ImplicitVRLittleEndian;
    if (Object->MetaHeaderTransferSyntax == TS_Encapsulated || Object->MetaHeaderTransferSyntax == TS_na)
        Object->MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
}

/* Adds the meta element tag with the given value at the top level under the meta header policy. */
int16_t put_meta(S_AppData *App, DicomIOObject *Object, uint32_t tag, const void *data, uint32_t len)
{
    if (Object == nullptr || Object->O == nullptr || Object->O->root == nullptr)
        return 0;
    DicomObject *O = Object->O;
    if (Object->MetaHeaderElementGeneration == EG_Never)
        return 0;
    if (Object->MetaHeaderElementGeneration == EG_Missing && dobj_find_top(O, tag) != nullptr)
        return 0;
    std::vector<uint8_t> buf;
    try {
        buf.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + len);
    } catch (...) {
        return 0;  // out of memory: the element is not made, as when DO_addElement fails
    }
    DicomElement el{};
    el.Tag1 = static_cast<uint16_t>(tag >> 16);
    el.Tag2 = static_cast<uint16_t>(tag);
    el.ValueLength = len;
    el.PValueField = len > 0 ? buf.data() : nullptr;
    DOU_defXVRTypeByTags(App, el.Tag1, el.Tag2, &el.XVRType);
    DicomObjectElement *saved = O->current;
    O->current = O->root;
    DO_addElement(App, O, &el);
    O->current = saved;
    return 0;
}

int16_t put_meta_text(S_AppData *App, DicomIOObject *Object, uint32_t tag, const char *text, char pad)
{
    if (*text == '\0')
        return 0;
    try {
        std::string padded = text;
        if (padded.size() & 1u)
            padded.push_back(pad);
        return put_meta(App, Object, tag, padded.data(), static_cast<uint32_t>(padded.size()));
    } catch (...) {
        return 0;  // out of memory: the element is not made
    }
}

int16_t put_meta_copy(S_AppData *App, DicomIOObject *Object, uint32_t tag, uint32_t from)
{
    if (Object == nullptr || Object->O == nullptr)
        return 0;
    DicomElement el{};
    el.Tag1 = static_cast<uint16_t>(from >> 16);
    el.Tag2 = static_cast<uint16_t>(from);
    if (DO_searchForElement(Object->O, &el) == 0 && el.PValueField != nullptr && el.ValueLength > 0)
        put_meta(App, Object, tag, el.PValueField, el.ValueLength);
    D_Free(&el);
    return 0;
}

int16_t check_node(S_AppData *App, DicomObject *O, DicomObjectElement *node)
{
    for (DicomObjectElement *c = node->first; c != nullptr; c = c->next)
        if (check_node(App, O, c) != 0)
            return -1;
    const uint32_t tag = dobj_node_tag(node);
    const bool item = tag == TAG_Item;
    if (!item && (tag == TAG_ItemDelimitationItem || tag == TAG_SequenceDelimitationItem || tag == TAG_PixelData ||
                  !DOU_isSequence(App, node)))
        return 0;
    const uint32_t keep = item ? TAG_ItemDelimitationItem : TAG_SequenceDelimitationItem;
    const bool content = has_children(node, !item);
    // Delimitation items are only ever the last child, of their own kind, of a non-empty item or sequence.
    for (DicomObjectElement *c = node->first; c != nullptr;) {
        DicomObjectElement *next = c->next;
        if (is_delimitation(c) && (!content || dobj_node_tag(c) != keep || next != nullptr))
            DE_deleteSubTree(App, O, &c);
        c = next;
    }
    if (!content) {
        node->elem.ValueLength = 0;
        return 0;
    }
    node->elem.ValueLength = ZK_UNDEFINED_LENGTH;
    if (node->last != nullptr && dobj_node_tag(node->last) == keep)
        return 0;
    DicomElement el{};
    el.Tag1 = ZK_ITEM_GROUP;
    el.Tag2 = static_cast<T_VR_US>(keep & 0xFFFFu);
    DOU_defXVRTypeByTags(App, el.Tag1, el.Tag2, &el.XVRType);
    DicomObjectElement *saved = O->current;
    O->current = node;
    int16_t rc = DO_addElement(App, O, &el);
    O->current = saved;
    return rc;
}

/* Writes everything into the open temporary file through s. */
bool write_file(Writer &w, Sink &s)
{
    DicomObjectElement *root = w.io->O->root;
    if (w.withMeta) {
        static const uint8_t zeros[128] = {};
        s.put(zeros, sizeof zeros);
        s.put("DICM", 4);
        w.io->isMetaHeader = 1;
        w.io->TransferSyntax = w.io->MetaHeaderTransferSyntax;
        for (DicomObjectElement *c = root->first; c != nullptr; c = c->next)
            if (c->elem.Tag1 == 0x0002 && !emit(w, c, w.metaSyn, s, true))
                return false;
    }
    w.io->isMetaHeader = 0;
    w.io->TransferSyntax = w.io->ObjectTransferSyntax;
    for (DicomObjectElement *c = root->first; c != nullptr; c = c->next)
        if (c->elem.Tag1 != 0x0002 && !emit(w, c, w.dsSyn, s, true))
            return false;
    return !s.failed;
}

/* PS3.10 8.6: the records of a media directory point at each other by byte offsets (0004,1200),
   (0004,1202), (0004,1400), (0004,1410), (0004,1420), (0004,1500)-linked records), which the
   writer's own encoding of sequences and items would not preserve. */
bool is_media_directory(DicomObject *O)
{
    static const char kMediaStorageDirectory[] = "1.2.840.10008.1.3.10";
    for (DicomObjectElement *c = O->root->first; c != nullptr; c = c->next) {
        const uint32_t tag = dobj_node_tag(c);
        if (tag == TAG_DirectoryRecordSequence)
            return true;
        if (tag == TAG_MediaStorageSOPClassUID && c->elem.PValueField != nullptr) {
            std::string uid(reinterpret_cast<const char *>(c->elem.PValueField),
                            strnlen(reinterpret_cast<const char *>(c->elem.PValueField), c->elem.ValueLength));
            while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0'))
                uid.pop_back();
            if (uid == kMediaStorageDirectory)
                return true;
        }
    }
    return false;
}

/* Everything DO_copyObjectToFile does between its first message and its last: false with the
   cause (one sentence) when the object was not saved. */
bool save(S_AppData *App, DicomIOObject *Object, const char *FileName, std::string &cause)
{
    resolve_syntaxes(Object);
    if (Object->ObjectTransferSyntax == TS_na) {
        cause = std::string("No transfer syntax chosen for the data set of ") + FileName + ".";
        return false;
    }
    if (Object->ObjectTransferSyntax == TS_Encapsulated) {
        /* PS3.5 A.4: encapsulated Pixel Data belongs to a transfer syntax of its own; under a
           native UID (or none) the file could not be read back. */
        const char *pts = Object->PixelTransferSyntax;
        if (pts[0] == '\0' || zk_uid_ts(pts) != TS_Encapsulated) {
            cause = std::string("Encapsulated Pixel Data cannot be written under the native transfer syntax \"") + pts +
                    "\".";
            return false;
        }
        Object->WithMetaHeader = 1;
        Object->MetaHeaderTransferSyntax = TS_ExplicitVRLittleEndian;
    } else {
        std::snprintf(Object->PixelTransferSyntax, CODECID_CHARS + 1, "%s", zk_ts_uid(Object->ObjectTransferSyntax));
    }
    if (is_media_directory(Object->O)) {
        cause = std::string(FileName) + " is a DICOMDIR: its record offsets would not survive re-encoding";
        return false;
    }
    if (DO_checkObject(App, Object->O) != 0) {
        cause = std::string("Out of memory while preparing DICOM object ") + FileName + ".";
        return false;
    }
    DO_calcElementsLength(App, Object);

    // Everything is ready: only now is the disk touched, through the safe-save path (a temporary
    // file beside the destination, on the disk before one rename gives it the name).
    // The stream's buffer is left uninitialized: clearing it cost more than writing a small object.
    constexpr size_t kStreamBuffer = 1u << 18;
    auto vbuf = std::make_unique_for_overwrite<char[]>(kStreamBuffer);
    S_SafeOutput out;
    if (safe_open(nullptr, &out, FileName) != 0) {
        cause = out.why;
        return false;
    }
    std::setvbuf(out.f, vbuf.get(), _IOFBF, kStreamBuffer);
    Object->fileout = out.f;
    Writer w = make_writer(App, Object);
    Sink sink;
    sink.f = out.f;
    bool written = write_file(w, sink);
    Object->fileout = nullptr;
    if (!w.pixelfailure.empty()) {
        safe_abandon(&out);
        cause = w.pixelfailure;
        return false;
    }
    if (!written && !sink.failed) {
        safe_abandon(&out);
        cause = std::string("Cannot write ") + FileName + ".";
        return false;
    }
    // A failed write is said by the commit, with the reason the write met, and fails it.
    if (sink.failed)
        errno = sink.error;
    if (safe_commit(nullptr, &out) != 0) {
        cause = out.why;
        return false;
    }
    return true;
}

}  // namespace

int16_t f_File_Meta_Information_Group_Length_0002_0000(S_AppData *App, DicomIOObject *Object)
{
    const uint32_t zero = 0;
    return put_meta(App, Object, TAG_FileMetaInformationGroupLength, &zero, 4);
}

int16_t f_File_Meta_Information_Version_0002_0001(S_AppData *App, DicomIOObject *Object)
{
    const uint8_t version[2] = {0x00, 0x01};
    return put_meta(App, Object, TAG_FileMetaInformationVersion, version, 2);
}

int16_t f_Media_Storage_SOP_Class_UID_0002_0002(S_AppData *App, DicomIOObject *Object)
{
    return put_meta_copy(App, Object, TAG_MediaStorageSOPClassUID, TAG_SOPClassUID);
}

int16_t f_Media_Storage_SOP_Instance_UID_0002_0003(S_AppData *App, DicomIOObject *Object)
{
    return put_meta_copy(App, Object, TAG_MediaStorageSOPInstanceUID, TAG_SOPInstanceUID);
}

int16_t f_Transfer_Syntax_UID_0002_0010(S_AppData *App, DicomIOObject *Object)
{
    static const char uid[] = ZK_UID_IMPLICIT_LE;  // 17 characters and the zero pad byte
    return put_meta(App, Object, TAG_TransferSyntaxUID, uid, sizeof uid);
}

int16_t f_Implementation_Class_UID_0002_0012(S_AppData *App, DicomIOObject *Object)
{
    return put_meta_text(App, Object, TAG_ImplementationClassUID, ZARNEL_IMPLEMENTATION_CLASS_UID, '\0');
}

int16_t f_Implementation_Version_Name_0002_0013(S_AppData *App, DicomIOObject *Object)
{
    if (App == nullptr)
        return 0;
    try {
        std::string text = App->title != nullptr ? App->title : "";
        if (App->title != nullptr && App->version != nullptr)
            text += ' ';
        if (App->version != nullptr)
            text += App->version;
        return put_meta_text(App, Object, TAG_ImplementationVersionName, text.c_str(), ' ');
    } catch (...) {
        return 0;  // out of memory: the element is not made
    }
}

int16_t f_Source_Application_Entity_Title_0002_0016(S_AppData *App, DicomIOObject *Object)
{
    if (App == nullptr || App->title == nullptr)
        return 0;
    return put_meta_text(App, Object, TAG_SourceApplicationEntityTitle, App->title, ' ');
}

int16_t f_Private_Information_Creator_UID_0002_0100(S_AppData *App, DicomIOObject *Object)
{
    return put_meta_text(App, Object, TAG_PrivateInformationCreatorUID, "", '\0');
}

int16_t f_Private_Information_0002_0102(S_AppData *App, DicomIOObject *Object)
{
    if (Object == nullptr || Object->O == nullptr || dobj_find_top(Object->O, TAG_PrivateInformationCreatorUID) == nullptr)
        return 0;
    return put_meta_text(App, Object, TAG_PrivateInformation, "", '\0');
}

int16_t DO_generateMetaHeader(S_AppData *App, DicomIOObject *Object)
{
    if (Object == nullptr || Object->O == nullptr)
        return 0;
    f_File_Meta_Information_Group_Length_0002_0000(App, Object);
    f_File_Meta_Information_Version_0002_0001(App, Object);
    f_Media_Storage_SOP_Class_UID_0002_0002(App, Object);
    f_Media_Storage_SOP_Instance_UID_0002_0003(App, Object);
    f_Transfer_Syntax_UID_0002_0010(App, Object);
    f_Implementation_Class_UID_0002_0012(App, Object);
    f_Implementation_Version_Name_0002_0013(App, Object);
    f_Source_Application_Entity_Title_0002_0016(App, Object);
    f_Private_Information_Creator_UID_0002_0100(App, Object);
    f_Private_Information_0002_0102(App, Object);
    return 0;
}

int16_t DO_checkObject(S_AppData *App, DicomObject *O)
{
    if (O == nullptr || O->root == nullptr)
        return 0;
    SortCodes(O, O->root);
    int16_t rc = 0;
    for (DicomObjectElement *c = O->root->first; c != nullptr && rc == 0; c = c->next)
        rc = check_node(App, O, c);
    O->DE_current = nullptr;
    return rc;
}

int16_t DO_calcElementsLength(S_AppData *App, DicomIOObject *Object)
{
    if (Object == nullptr || Object->O == nullptr || Object->O->root == nullptr)
        return 0;
    resolve_syntaxes(Object);
    Object->isMetaHeader = Object->WithMetaHeader;
    SortCodes(Object->O, Object->O->root);
    if (Object->WithMetaHeader != 0)
        DO_generateMetaHeader(App, Object);
    Object->TransferSyntax = Object->WithMetaHeader != 0 ? Object->MetaHeaderTransferSyntax : Object->ObjectTransferSyntax;
    Object->newTransferSyntax = Object->TransferSyntax;
    SortCodes(Object->O, Object->O->root);
    Writer w = make_writer(App, Object);
    calc_list(w, Object->O->root, true);
    return 0;
}

int16_t DO_copyObjectToFile(S_AppData *App, DicomIOObject *Object, const char *FileName)
{
    if (Object == nullptr || Object->O == nullptr)
        return 0;
    const char *name = FileName != nullptr ? FileName : "";
    std::string cause, shown;  // shown: name with its control bytes as \xNN, as the messages show it
    bool saved = false;
    try {
        shown = zk_printable(name);
        if (*name == '\0') {
            cause = "No file name given.";
        } else {
            log_messagef(ZK_LOG(App), LL_Info, "Saving DICOM object %s", shown.c_str());
            saved = save(App, Object, name, cause);
        }
    } catch (...) {
        // An allocation failed; what the save had made is released by now.
        Object->fileout = nullptr;
        cause = "Out of memory while writing.";
    }
    if (!saved) {
        log_messagef(ZK_LOG(App), LL_Error, "DICOM object %s not fully saved", shown.c_str());
        if (!cause.empty()) {
            // The cause may quote the file (a transfer syntax UID the object holds).
            try {
                cause = zk_printable(cause.c_str());
            } catch (...) {
                // Shown as it stands: no memory to rewrite it.
            }
            log_messagef(ZK_LOG(App), LL_Error, "%s", cause.c_str());
        }
        return -1;
    }
    log_messagef(ZK_LOG(App), LL_Info, "DICOM object %s successfully saved", shown.c_str());
    return 0;
}
