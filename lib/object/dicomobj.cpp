/* Element tree of a DICOM object: value buffers, building, searching, sorting, rendering, vectors and the Pixel Data geometry. */
#include "dicomobj.h"
#include "dicomobj-internal.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "cause-internal.h"
#include "deftab.h"
#include "dicomcur.h"
#include "dicomtags.h"
#include "vrtab-internal.h"

/* Codec libraries built apart from the library read these records: their layout stays as it was
   when Number of Frames was 16-bit and the descriptor had no ValueUnit (on 64-bit hosts). */
static_assert(offsetof(S_ImageDescriptor, NumberOfFrames) == 36 && offsetof(S_ImageDescriptor, decodedframesize) == 40 &&
              sizeof(S_ImageDescriptor) == 44);
static_assert(sizeof(void *) != 8 || (offsetof(S_PixelData, TotalNumberOfFragments) == 48 &&
                                      offsetof(S_PixelData, ValueUnit) == 50 &&
                                      offsetof(S_PixelData, datafilename) == 56 &&
                                      offsetof(S_PixelData, EBOT) == 144 && sizeof(S_PixelData) == 160));

namespace {

/* The dictionary VR of a tag; unknown without a dictionary. */
EVR dict_vr(S_AppData *App, uint32_t tag)
{
    EVR vr = EVR_UNKNOWN;
    if (App != nullptr)
        getVR(App, tag, &vr);
    return vr;
}

bool is_item_tag(uint32_t tag)
{
    return tag == TAG_Item;
}

/* A zero-filled buffer for a value of len bytes, raised to even; null for 0 and undefined. */
uint8_t *alloc_value(T_VR_UL *len)
{
    if (*len == 0 || *len == DO_UNDEFINED_LENGTH)
        return nullptr;
    T_VR_UL even = *len + (*len & 1u);
    if (even == DO_UNDEFINED_LENGTH || even < *len)
        return nullptr;
    auto *p = static_cast<uint8_t *>(calloc(1, even));
    if (p != nullptr)
        *len = even;
    return p;
}

/* The object's own copy of a descriptor file name: an equal one already kept, else a new one. */
char *keep_file_name(DicomObject *O, const char *name)
{
    for (uint16_t i = 0; i < O->DIM_OF_FileNames; i++)
        if (strcmp(O->FileNames[i], name) == 0)
            return O->FileNames[i];
    if (O->DIM_OF_FileNames == UINT16_MAX)
        return nullptr;
    char *copy = strdup(name);
    if (copy == nullptr)
        return nullptr;
    const size_t n = static_cast<size_t>(O->DIM_OF_FileNames) + 1;
    auto *fds = static_cast<int *>(realloc(O->FileDescriptors, n * sizeof(int)));
    if (fds == nullptr) {
        free(copy);
        return nullptr;
    }
    O->FileDescriptors = fds;
    auto **grown = static_cast<char **>(realloc(O->FileNames, n * sizeof(char *)));
    if (grown == nullptr) {
        free(copy);
        return nullptr;
    }
    O->FileNames = grown;
    O->FileDescriptors[O->DIM_OF_FileNames] = -1;
    O->FileNames[O->DIM_OF_FileNames++] = copy;
    return copy;
}

/* Points the descriptor held in a Pixel Data value at the object's copy of its file name. A value
   too short to be a descriptor, or whose allocsize does not describe it, is left as it is. */
bool adopt_descriptor_name(DicomObject *O, DicomElement *e)
{
    if (dobj_tag(e) != TAG_PixelData || e->PValueField == nullptr ||
        e->ValueLength < sizeof(S_PixelData))
        return true;
    S_PixelData head;
    memcpy(&head, e->PValueField, sizeof head);
    if (head.allocsize < sizeof(S_PixelData) || head.allocsize > e->ValueLength ||
        head.datafilename == nullptr)
        return true;
    if (O == nullptr)
        return false;
    char *kept = keep_file_name(O, head.datafilename);
    if (kept == nullptr)
        return false;
    memcpy(e->PValueField + offsetof(S_PixelData, datafilename), &kept, sizeof kept);
    return true;
}

/* The first 16-bit value of an element; false when it is absent (n null) or shorter. */
bool first_us(const DicomObjectElement *n, uint16_t *out)
{
    if (n == nullptr || n->elem.PValueField == nullptr || n->elem.ValueLength < 2 ||
        n->elem.ValueLength == DO_UNDEFINED_LENGTH)
        return false;
    memcpy(out, n->elem.PValueField, 2);
    return true;
}

/* The decimal number at the start of a text value (leading blanks allowed), read from at most
   maxchars characters; false when the element is absent (n null) or holds no number. */
bool decimal_value(const DicomObjectElement *n, size_t maxchars, long *out)
{
    if (n == nullptr || n->elem.PValueField == nullptr || n->elem.ValueLength == DO_UNDEFINED_LENGTH)
        return false;
    char text[64];
    size_t len = n->elem.ValueLength;
    if (len > maxchars)
        len = maxchars;
    if (len > sizeof text - 1)
        len = sizeof text - 1;
    memcpy(text, n->elem.PValueField, len);
    text[len] = '\0';
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    *out = v;
    return true;
}

/* Appends to a terminated text in a buffer of cap bytes. */
struct TextOut {
    char *buf;
    size_t len;
    size_t cap;

    /* Appends what fits while the text stays within limit characters; false when cut. */
    bool cut(const char *s, size_t n, size_t limit)
    {
        size_t room = limit > len ? limit - len : 0;
        size_t take = n < room ? n : room;
        memcpy(buf + len, s, take);
        len += take;
        return take == n;
    }

    /* Appends s whole when the text stays within limit characters; false (nothing) otherwise. */
    bool whole(const char *s, size_t n, size_t limit)
    {
        if (len + n > limit)
            return false;
        memcpy(buf + len, s, n);
        len += n;
        return true;
    }
};

/* Renders one number of a numeric VR; the length of the text. */
int render_number(EVR vr, const uint8_t *p, char *out, size_t outlen)
{
    switch (vr) {
    case EVR_FL: { T_VR_FL v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%f", static_cast<double>(v)); }
    case EVR_FD: { T_VR_FD v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%f", v); }
    case EVR_SL: { T_VR_SL v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%ld", static_cast<long>(v)); }
    case EVR_SS: { T_VR_SS v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%hd", v); }
    case EVR_UL: { T_VR_UL v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%lu", static_cast<unsigned long>(v)); }
    case EVR_US: { T_VR_US v; memcpy(&v, p, sizeof v); return snprintf(out, outlen, "%hu", v); }
    case EVR_AT: {
        T_VR_US g, e;
        memcpy(&g, p, 2);
        memcpy(&e, p + 2, 2);
        return snprintf(out, outlen, "%04hX%04hX", g, e);
    }
    default:
        return 0;
    }
}

/* The renderers of the VR classes: each appends a value of n bytes at v to out. Texts and bytes are
   cut at cap - 2 characters; numbers and tags are appended whole, within cap - 1. */
using Renderer = void (*)(TextOut &out, EVR vr, const uint8_t *v, size_t n);

void render_none(TextOut &, EVR, const uint8_t *, size_t) {}

/* Two blanks, then the characters of each piece of 255 bytes up to its first zero byte. */
void render_text(TextOut &out, EVR, const uint8_t *v, size_t n)
{
    const size_t limit = out.cap >= 2 ? out.cap - 2 : 0;
    if (!out.cut("  ", 2, limit))
        return;
    for (size_t at = 0; at < n; at += 255) {
        size_t piece = n - at < 255 ? n - at : 255;
        const void *zero = memchr(v + at, 0, piece);
        if (zero != nullptr)
            piece = static_cast<size_t>(static_cast<const uint8_t *>(zero) - (v + at));
        if (!out.cut(reinterpret_cast<const char *>(v + at), piece, limit))
            return;
    }
}

/* Each number (or tag) of the VR's size, the first after two blanks, the others after a backslash;
   a trailing part shorter than a number is not shown. */
void render_numbers(TextOut &out, EVR vr, const uint8_t *v, size_t n)
{
    const size_t w = VRTypes[vr].VL;
    const size_t limit = out.cap - 1;
    char text[400];
    for (size_t at = 0; w > 0 && at + w <= n; at += w) {
        text[0] = at == 0 ? ' ' : '\\';
        size_t lead = at == 0 ? 2 : 1;
        text[1] = ' ';
        int k = render_number(vr, v + at, text + lead, sizeof text - lead);
        if (k < 0 || static_cast<size_t>(k) >= sizeof text - lead)
            return;
        if (!out.whole(text, lead + static_cast<size_t>(k), limit))
            return;
    }
}

/* Two blanks, the value in hexadecimal (OW in words, any other VR in bytes) and an "H" when it
   was shown whole. */
void render_bytes(TextOut &out, EVR vr, const uint8_t *v, size_t n)
{
    const size_t limit = out.cap >= 2 ? out.cap - 2 : 0;
    if (!out.cut("  ", 2, limit))
        return;
    char hex[8];
    bool whole = true;
    if (vr == EVR_OW) {
        for (size_t at = 0; whole && at + 2 <= n; at += 2) {
            uint16_t word;
            memcpy(&word, v + at, 2);
            snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(word));
            whole = out.cut(hex, 4, limit);
        }
    } else {
        for (size_t at = 0; whole && at < n; at++) {
            snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(v[at]));
            whole = out.cut(hex, 2, limit);
        }
    }
    if (whole)
        out.cut("H", 1, limit);
}

/* The renderer of the VR's class. */
Renderer renderer_for(EVR vr)
{
    const S_VRProps *p = zk_vr_props(vr);
    /* XS, XU and OX leave open which VR a value has: it is not shown. */
    if (p->choice)
        return render_none;
    switch (p->vclass) {
    case VRC_TEXT:
        return render_text;
    case VRC_NUMBER:
        /* SV and UV are shown as their bytes: there is no rendering of 64-bit integers. */
        return vr == EVR_SV || vr == EVR_UV ? render_bytes : render_numbers;
    case VRC_BINARY:
    case VRC_UNKNOWN:
        return render_bytes;
    case VRC_SEQUENCE:
    case VRC_NONE:
        break;
    }
    return render_none;
}

void add_marker(S_AppData *App, DicomObject *O, T_VR_US element, T_VR_UL length)
{
    DicomElement e{};
    e.Tag1 = ZK_ITEM_GROUP;
    e.Tag2 = element;
    e.ValueLength = length;
    DOU_defXVRTypeByTags(App, e.Tag1, e.Tag2, &e.XVRType);
    DO_addElement(App, O, &e);
}

/* Merges two chains linked by next, each in ascending tag order, into one; of equal tags those of
   a come first, so that merging keeps the order of the file. */
DicomObjectElement *merge_chains(DicomObjectElement *a, DicomObjectElement *b)
{
    DicomObjectElement *merged = nullptr;
    DicomObjectElement **tail = &merged;
    while (a != nullptr && b != nullptr) {
        DicomObjectElement **from = dobj_node_tag(b) < dobj_node_tag(a) ? &b : &a;
        *tail = *from;
        tail = &(*from)->next;
        *from = (*from)->next;
    }
    *tail = a != nullptr ? a : b;
    return merged;
}

/* Sorts a chain linked by next by tag, stably, in O(n log n) without allocating: bin i holds a
   sorted run of 2^i nodes, the runs of higher bins coming earlier in the chain (the merge sort
   of linked lists). The last bin takes any length, so 64 bins sort any chain. */
DicomObjectElement *sort_chain(DicomObjectElement *chain)
{
    DicomObjectElement *bins[64] = {};
    while (chain != nullptr) {
        DicomObjectElement *run = chain;
        chain = chain->next;
        run->next = nullptr;
        size_t i = 0;
        for (; i < 63 && bins[i] != nullptr; i++) {
            run = merge_chains(bins[i], run);
            bins[i] = nullptr;
        }
        bins[i] = bins[i] != nullptr ? merge_chains(bins[i], run) : run;
    }
    DicomObjectElement *sorted = nullptr;
    for (DicomObjectElement *bin : bins)
        if (bin != nullptr)
            sorted = merge_chains(bin, sorted);
    return sorted;
}

/* Sorts one child list by tag, stably: items keep their order. Of two equal tags other than the
   item tag the earlier node is released with its subtree, so that of an element given twice the
   one that came later survives. A list in order (as files give them) is only walked. */
void sort_children(DicomObject *O, DicomObjectElement *parent)
{
    bool ordered = true;
    for (DicomObjectElement *c = parent->first; c != nullptr && c->next != nullptr && ordered; c = c->next)
        ordered = dobj_node_tag(c) <= dobj_node_tag(c->next);
    if (!ordered) {
        parent->first = sort_chain(parent->first);
        DicomObjectElement *prev = nullptr;
        for (DicomObjectElement *c = parent->first; c != nullptr; c = c->next) {
            c->prev = prev;
            prev = c;
        }
        parent->last = prev;
    }
    DicomObjectElement *c = parent->first;
    while (c != nullptr) {
        DicomObjectElement *following = c->next;
        if (following != nullptr && dobj_node_tag(following) == dobj_node_tag(c) && !is_item_tag(dobj_node_tag(c)))
            DE_deleteSubTree(nullptr, O, &c);
        c = following;
    }
}

} // namespace

int16_t dobj_copy_element(S_AppData *App, DicomObject *O, DicomElement *dst, const DicomElement *src,
                          bool top_level)
{
    *dst = *src;
    dst->PValueField = nullptr;
    if (src->PValueField == nullptr) {
        uint32_t tag = dobj_tag(src);
        bool container = is_item_tag(tag) || src->XVRType == EVR_SQ || dict_vr(App, tag) == EVR_SQ;
        if (!container && src->ValueLength != DO_UNDEFINED_LENGTH)
            dst->ValueLength = 0;
        return 0;
    }
    D_Alloc(dst);
    if (dst->PValueField == nullptr) {
        dst->ValueLength = 0;
        return -1;
    }
    memcpy(dst->PValueField, src->PValueField, src->ValueLength);
    if (top_level && !adopt_descriptor_name(O, dst)) {
        D_Free(dst);
        dst->ValueLength = 0;
        return -1;
    }
    return 0;
}

void D_Alloc(DicomElement *Element)
{
    if (Element == nullptr)
        return;
    Element->PValueField = nullptr;
    if (Element->XVRType == EVR_SQ || is_item_tag(dobj_tag(Element)))
        return;
    if (Element->ValueLength == 0 || Element->ValueLength == DO_UNDEFINED_LENGTH)
        return;
    T_VR_UL len = Element->ValueLength;
    Element->PValueField = alloc_value(&len);
    Element->ValueLength = Element->PValueField != nullptr ? len : 0;
}

void D_Free(DicomElement *Element)
{
    if (Element == nullptr || Element->PValueField == nullptr)
        return;
    free(Element->PValueField);
    Element->PValueField = nullptr;
}

char *padwithspace(char *str)
{
    if (str == nullptr)
        return nullptr;
    size_t n = strlen(str);
    if (n & 1u) {
        str[n] = ' ';
        str[n + 1] = '\0';
    }
    return str;
}

int dobj_is_alternative_vr(uint32_t tag, EVR dictvr, EVR vr)
{
    const uint16_t g = static_cast<uint16_t>(tag >> 16), e = static_cast<uint16_t>(tag);
    switch (dictvr) {
    case EVR_XS:
    case EVR_XU:
        return vr == EVR_US || vr == EVR_SS;
    case EVR_OX:
        return vr == EVR_OB || vr == EVR_OW;
    case EVR_OW: {
        // "OB or OW": Overlay Data, Audio Sample Data, Variable Pixel Data, the waveform channel
        // limits and data, Dark Current and Air Counts.
        const bool obOrOw = ((g & 0xFF01u) == 0x6000u && e == 0x3000) || ((g & 0xFF01u) == 0x5000u && e == 0x200C) ||
                            ((g & 0xFF01u) == 0x7F00u && e == 0x0010) ||
                            (g == 0x5400 && (e == 0x0110 || e == 0x0112 || e == 0x100A || e == 0x1010)) ||
                            (g == 0x0014 && (e == 0x3050 || e == 0x3070));
        if (obOrOw)
            return vr == EVR_OB;
        // "US or OW" / "US or SS or OW": LUT Data and the retired Gray Lookup Table Data.
        if (g == 0x0028 && (e == 0x3006 || e == 0x1200))
            return vr == EVR_US || (e == 0x1200 && vr == EVR_SS);
        return 0;
    }
    default:
        return 0;
    }
}

void DOU_defXVRTypeByTags(S_AppData *App, T_VR_US Tag1, T_VR_US Tag2, EVR *XVRType)
{
    if (XVRType != nullptr)
        *XVRType = dict_vr(App, zk_tag(Tag1, Tag2));
}

int16_t DOU_isSequence(S_AppData *App, const DicomObjectElement *ObjectElement)
{
    if (ObjectElement == nullptr)
        return 0;
    if (ObjectElement->elem.XVRType == EVR_SQ)
        return 1;
    return dict_vr(App, dobj_node_tag(ObjectElement)) == EVR_SQ ? 1 : 0;
}

int bigendian(void)
{
    const uint32_t one = 1;
    unsigned char bytes[sizeof one];
    memcpy(bytes, &one, sizeof one);
    return bytes[sizeof one - 1] == 1 ? 1 : 0;
}

void change_TransferSyntax(EVR VR, DicomElement *Element)
{
    if (Element == nullptr || Element->PValueField == nullptr || Element->ValueLength == 0 ||
        Element->ValueLength == DO_UNDEFINED_LENGTH)
        return;
    zk_swap_units(Element->PValueField, Element->ValueLength, zk_vr_props(VR)->unit);
}

int16_t DO_openObject(DicomIOObject *Object)
{
    if (Object == nullptr)
        return -1;
    if (Object->O != nullptr)
        DO_closeObject(Object);
    DicomObject *o = dobj_new_object();
    if (o == nullptr)
        return -1;
    o->current = o->root;
    Object->O = o;
    return 0;
}

int DO_sourceFileDescriptor(const DicomObject *O, const char *name)
{
    if (O == nullptr || name == nullptr || O->FileDescriptors == nullptr)
        return -1;
    for (uint16_t i = 0; i < O->DIM_OF_FileNames; i++)
        if (O->FileNames[i] == name || strcmp(O->FileNames[i], name) == 0)
            return O->FileDescriptors[i];
    return -1;
}

int16_t dobj_keep_source_file(DicomObject *O, const char *name, int fd)
{
    if (O == nullptr || name == nullptr || fd < 0 || O->FileDescriptors == nullptr)
        return -1;
    for (uint16_t i = 0; i < O->DIM_OF_FileNames; i++) {
        if (strcmp(O->FileNames[i], name) != 0)
            continue;
        if (O->FileDescriptors[i] >= 0)
            return 0;
        int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (kept < 0)
            return -1;
        O->FileDescriptors[i] = kept;
        return 0;
    }
    return -1;
}

int16_t DO_closeObject(DicomIOObject *Object)
{
    if (Object == nullptr || Object->O == nullptr)
        return 0;
    DicomObject *o = Object->O;
    DoneABCDef(o);
    for (uint16_t i = 0; i < o->DIM_OF_FileNames; i++) {
        free(o->FileNames[i]);
        if (o->FileDescriptors != nullptr && o->FileDescriptors[i] >= 0)
            close(o->FileDescriptors[i]);
    }
    free(o->FileNames);
    free(o->FileDescriptors);
    dobj_free_object(o);
    Object->O = nullptr;
    return 0;
}

int16_t DO_addElement(S_AppData *App, DicomObject *O, DicomElement *Element)
{
    if (O == nullptr || O->root == nullptr || Element == nullptr)
        return -1;
    DicomObjectElement *cursor = O->current != nullptr ? O->current : O->root;
    const uint32_t tag = dobj_tag(Element);
    return dobj_add_element(App, O, Element, is_item_tag(tag) ? nullptr : dobj_find_child(cursor, tag), nullptr);
}

int16_t dobj_add_element(S_AppData *App, DicomObject *O, DicomElement *Element, DicomObjectElement *same,
                         DicomObjectElement **placed)
{
    if (placed != nullptr)
        *placed = nullptr;
    if (O == nullptr || O->root == nullptr || Element == nullptr)
        return -1;
    DicomObjectElement *cursor = O->current != nullptr ? O->current : O->root;
    DicomElement copy;
    if (dobj_copy_element(App, O, &copy, Element, cursor == O->root) != 0)
        return -1;

    uint32_t tag = dobj_tag(&copy);
    DicomObjectElement *node = is_item_tag(tag) ? nullptr : same;
    if (node != nullptr) {
        D_Free(&node->elem);
        node->elem = copy;
    } else {
        node = dobj_new_node(O);
        if (node == nullptr) {
            D_Free(&copy);
            return -1;
        }
        node->elem = copy;
        node->parent = cursor;
        node->prev = cursor->last;
        if (cursor->last != nullptr)
            cursor->last->next = node;
        else
            cursor->first = node;
        cursor->last = node;
    }

    if (is_item_tag(tag))
        O->current = node;
    else if (tag == TAG_ItemDelimitationItem || tag == TAG_SequenceDelimitationItem)
        O->current = cursor->parent != nullptr ? cursor->parent : O->root;
    else if (DOU_isSequence(App, node))
        O->current = node;
    if (placed != nullptr)
        *placed = node;
    return 0;
}

int16_t DO_searchForElement(DicomObject *O, DicomElement *Element)
{
    if (Element == nullptr)
        return -1;
    DicomObjectElement *n = dobj_find_top(O, dobj_tag(Element));
    if (n == nullptr) {
        Element->ValueLength = 0;
        Element->PValueField = nullptr;
        return -1;
    }
    *Element = n->elem;
    if (n->elem.PValueField == nullptr)
        return 0;
    Element->PValueField = nullptr;
    T_VR_UL len = n->elem.ValueLength;
    Element->PValueField = alloc_value(&len);
    if (Element->PValueField == nullptr) {
        Element->ValueLength = 0;
        return -1;
    }
    memcpy(Element->PValueField, n->elem.PValueField, n->elem.ValueLength);
    Element->ValueLength = len;
    return 0;
}

int16_t DO_deleteElement(S_AppData *App, DicomObject *O, DicomElement *Element)
{
    if (Element == nullptr)
        return 0;
    DicomObjectElement *n = dobj_find_top(O, dobj_tag(Element));
    if (n != nullptr)
        DE_deleteSubTree(App, O, &n);
    return 0;
}

void add_Item(S_AppData *App, DicomObject *O, T_VR_UL length)
{
    add_marker(App, O, ZK_ITEM, length);
}

void add_Item_Delimitation_Item(S_AppData *App, DicomObject *O)
{
    add_marker(App, O, ZK_ITEM_DELIMITATION, 0);
}

void add_Sequence_Delimitation_Item(S_AppData *App, DicomObject *O)
{
    add_marker(App, O, ZK_SEQUENCE_DELIMITATION, 0);
}

void SortCodes(DicomObject *O, DicomObjectElement *ObjectElement)
{
    if (ObjectElement == nullptr)
        return;
    /* Each list is sorted before its members are visited, so subtrees that the de-duplication
       releases are not sorted in vain; the walk needs no recursion. */
    DicomObjectElement *top = ObjectElement;
    sort_children(O, top);
    DicomObjectElement *c = top->first;
    while (c != nullptr) {
        sort_children(O, c);
        if (c->first != nullptr) {
            c = c->first;
            continue;
        }
        while (c != top && c->next == nullptr)
            c = c->parent;
        if (c == top)
            break;
        c = c->next;
    }
}

void print_element_value(S_AppData *App, DicomObjectElement *ObjectElement, char *buffer, int32_t bufferlen)
{
    if (buffer == nullptr || bufferlen <= 0)
        return;
    size_t cap = static_cast<size_t>(bufferlen);
    TextOut out{buffer, strnlen(buffer, cap), cap};
    if (out.len == cap) {
        buffer[cap - 1] = '\0';
        return;
    }
    const DicomElement *e = ObjectElement != nullptr ? &ObjectElement->elem : nullptr;
    uint32_t tag = e != nullptr ? dobj_tag(e) : 0;
    if (e == nullptr || is_item_tag(tag) || tag == TAG_ItemDelimitationItem ||
        tag == TAG_SequenceDelimitationItem || e->ValueLength == 0 ||
        e->ValueLength == DO_UNDEFINED_LENGTH || e->PValueField == nullptr)
        return;
    EVR vr = dict_vr(App, tag);
    renderer_for(vr)(out, vr, e->PValueField, e->ValueLength);
    buffer[out.len] = '\0';
}

int16_t is_in_0028_0009(S_AppData *App, DicomObject *O, T_VR_US Tag1, T_VR_US Tag2)
{
    (void)App;
    DicomObjectElement *n = dobj_find_top(O, TAG_FrameIncrementPointer);
    if (n == nullptr || n->elem.PValueField == nullptr || n->elem.ValueLength == DO_UNDEFINED_LENGTH)
        return 0;
    for (T_VR_UL at = 0; at + 4 <= n->elem.ValueLength; at += 4) {
        T_VR_US g, e;
        memcpy(&g, n->elem.PValueField + at, 2);
        memcpy(&e, n->elem.PValueField + at + 2, 2);
        if (g == Tag1 && e == Tag2)
            return 1;
    }
    return 0;
}

void put_Vectors(S_AppData *App, DicomObject *O, S_vectors *V)
{
    if (V == nullptr || V->number == 0)
        return;
    for (const zk_frame_vector &v : zk_frame_vectors) {
        uint16_t *vec = V->*v.field;
        if (vec == nullptr)
            continue;
        DicomElement e{};
        e.Tag1 = static_cast<T_VR_US>(v.tag >> 16);
        e.Tag2 = static_cast<T_VR_US>(v.tag & 0xFFFFu);
        e.ValueLength = static_cast<T_VR_UL>(V->number) * 2u;
        e.PValueField = reinterpret_cast<uint8_t *>(vec + 1);
        DOU_defXVRTypeByTags(App, e.Tag1, e.Tag2, &e.XVRType);
        DO_addElement(App, O, &e);
    }
}

void get_Vectors(S_AppData *App, DicomObject *O, S_vectors *V)
{
    (void)App;
    if (V == nullptr)
        return;
    *V = S_vectors{};
    const DicomObjectElement *numberOfFrames = dobj_find_top(O, TAG_NumberOfFrames);
    if (numberOfFrames == nullptr)
        return;
    long frames = 0;
    if (decimal_value(numberOfFrames, 63, &frames) && frames >= 0 && frames <= UINT16_MAX)
        V->number = static_cast<uint16_t>(frames);
    for (const zk_frame_vector &v : zk_frame_vectors) {
        DicomObjectElement *n = dobj_find_top(O, v.tag);
        if (n == nullptr)
            continue;
        auto *vec = static_cast<uint16_t *>(calloc(static_cast<size_t>(V->number) + 1, sizeof(uint16_t)));
        if (vec == nullptr)
            continue;
        size_t held = n->elem.PValueField != nullptr && n->elem.ValueLength != DO_UNDEFINED_LENGTH
                          ? n->elem.ValueLength / 2 : 0;
        size_t take = held < V->number ? held : V->number;
        if (take > 0)
            memcpy(vec + 1, n->elem.PValueField, take * 2);
        V->*v.field = vec;
    }
}

int16_t fill_pds(S_AppData *App, DicomObject *O, S_PixelData *pds)
{
    return dobj_fill_pds(App, O, pds, nullptr, nullptr);
}

int16_t dobj_fill_pds(S_AppData *App, DicomObject *O, S_PixelData *pds, dobj_top_finder find, void *ctx)
{
    (void)App;
    if (pds == nullptr)
        return -1;
    auto top = [&](uint32_t tag) { return find != nullptr ? find(ctx, tag) : dobj_find_top(O, tag); };
    S_ImageDescriptor &im = pds->Image;
    struct { uint32_t tag; uint16_t *field; } shorts[] = {
        {TAG_SamplesPerPixel, &im.SamplesPerPixel}, {TAG_PlanarConfiguration, &im.PlanarConfiguration},
        {TAG_Rows, &im.Rows},                       {TAG_Columns, &im.Columns},
        {TAG_BitsAllocated, &im.BitsAllocated},     {TAG_BitsStored, &im.BitsStored},
        {TAG_HighBit, &im.HighBit},                 {TAG_PixelRepresentation, &im.PixelRepresentation},
    };
    for (auto &s : shorts)
        if (!first_us(top(s.tag), s.field))
            *s.field = 1;

    memset(im.PhotometricInterpretation, 0, sizeof im.PhotometricInterpretation);
    DicomObjectElement *pi = top(TAG_PhotometricInterpretation);
    if (pi != nullptr && pi->elem.PValueField != nullptr && pi->elem.ValueLength != DO_UNDEFINED_LENGTH) {
        size_t len = pi->elem.ValueLength < 16 ? pi->elem.ValueLength : 16;
        const void *zero = memchr(pi->elem.PValueField, 0, len);
        if (zero != nullptr)
            len = static_cast<size_t>(static_cast<const uint8_t *>(zero) - pi->elem.PValueField);
        memcpy(im.PhotometricInterpretation, pi->elem.PValueField, len);
    }

    uint16_t padding = 0;
    first_us(top(TAG_PixelPaddingValue), &padding);
    im.PixelPaddingValue.us = padding;   /* the same 16 bits read as ss when signed */

    /* IS holds at most 2^31-1 (PS3.5 6.2). */
    long frames = 1;
    if (!decimal_value(top(TAG_NumberOfFrames), 12, &frames) || frames < 1 || frames > INT32_MAX)
        frames = 1;
    im.NumberOfFrames = static_cast<uint32_t>(frames);

    uint64_t bits = DO_frameBits(&im);
    uint64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    if (bytes > UINT32_MAX) {
        im.decodedframesize = 0;
        return -1;
    }
    im.decodedframesize = static_cast<uint32_t>(bytes);
    return 0;
}

uint64_t DO_rowSamples(const S_ImageDescriptor *image)
{
    if (image == nullptr)
        return 0;
    const char *pi = image->PhotometricInterpretation;
    size_t len = strnlen(pi, sizeof image->PhotometricInterpretation);
    while (len > 0 && pi[len - 1] == ' ')
        len--;
    const bool subsampled = image->SamplesPerPixel == 3 && len > 4 && memcmp(pi + len - 4, "_422", 4) == 0 &&
                            ((len == 12 && memcmp(pi, "YBR_FULL", 8) == 0) ||
                             (len == 15 && memcmp(pi, "YBR_PARTIAL", 11) == 0));
    return static_cast<uint64_t>(image->Columns) * (subsampled ? 2 : image->SamplesPerPixel);
}

uint64_t DO_frameBits(const S_ImageDescriptor *image)
{
    if (image == nullptr)
        return 0;
    /* At most 2^64 - 2^50: four 16-bit factors cannot overflow 64 bits. */
    return image->Rows * DO_rowSamples(image) * image->BitsAllocated;
}

int16_t DO_checkPixelValue(const S_PixelData *pds, char *why, int32_t why_size)
{
    Cause cause(why, why_size > 0 ? static_cast<size_t>(why_size) : 0);
    if (pds == nullptr) {
        cause.tell("no Pixel Data descriptor");
        return -1;
    }
    const S_ImageDescriptor &im = pds->Image;
    switch (im.BitsAllocated) {
    case 1: case 8: case 16: case 32: case 64:
        break;
    default:
        cause.tell("Bits Allocated %u is not 1, 8, 16, 32 or 64", im.BitsAllocated);
        return -1;
    }
    if (im.Rows == 0 || im.Columns == 0 || im.SamplesPerPixel == 0) {
        cause.tell("an image of %u rows, %u columns and %u samples per pixel has no pixels", im.Rows, im.Columns,
                   im.SamplesPerPixel);
        return -1;
    }
    const uint64_t framebits = DO_frameBits(&im);
    const uint64_t framebytes = (framebits + 7) / 8;
    if (framebytes > UINT32_MAX || framebytes != im.decodedframesize) {
        cause.tell("a frame of %u rows, %u columns, %u samples of %u bits is %" PRIu64 " bytes%s", im.Rows,
                   im.Columns, im.SamplesPerPixel, im.BitsAllocated, framebytes,
                   framebytes > UINT32_MAX ? ", 4 GiB or more" : ", not the decoded frame size of the descriptor");
        return -1;
    }
    if (pds->TransferSyntax == TS_Encapsulated)
        return 0;
    /* PS3.5 8.1.1: frames follow one another bit for bit; the value is then padded to even length. */
    const uint64_t frames = im.NumberOfFrames;
    const uint64_t want = (frames * framebits + 7) / 8;   /* below 2^31 * 2^32: no overflow */
    const uint64_t have = pds->datalength;
    if (have != want && have != want + (want & 1)) {
        const uint64_t framesize = framebits % 8 == 0 ? framebits / 8 : framebits;
        cause.tell("the Pixel Data value of %" PRIu64 " bytes %s the %" PRIu64 " frame%s of %" PRIu64
                   " %s%s (%" PRIu64 " bytes) that the image attributes describe",
                   have, have > want ? "is longer than" : "does not hold", frames, frames == 1 ? "" : "s", framesize,
                   framebits % 8 == 0 ? "byte" : "bit", framesize == 1 ? "" : "s", want);
        return -2;
    }
    return 0;
}
