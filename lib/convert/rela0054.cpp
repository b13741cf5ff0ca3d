/* Conversion rules of group 0054: the NM counts, frame index vectors and information sequences. */
#include "relation.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "libzarnel-object.h"
#include "libzarnel.h"
#include "log.h"
#include "relhelp.h"

namespace {

bool reconstructed(const S_i2dvars *V)
{
    return i2d_is_kind(V, "RECON TOMO") || i2d_is_kind(V, "RECON GATED TOMO");
}

/* A count from the first occurrence of key: dflt without a value or with one that is not a count
   (warned). */
uint16_t count_of(S_AppData *App, INTERFILE *I, const char *key, int64_t dflt)
{
    int64_t n = dflt;
    i2d_count(App, I, key, 0, dflt, &n);
    return static_cast<uint16_t>(n);
}

/* The counts of NM Multi-frame as the count rules write them; the frame vectors keep within them. */
uint16_t energy_windows(S_AppData *App, INTERFILE *I, const S_i2dvars *V)
{
    return reconstructed(V) ? 1 : count_of(App, I, "number of energy windows", 1);
}

uint16_t detectors(S_AppData *App, INTERFILE *I, const S_i2dvars *V)
{
    return reconstructed(V) ? 1 : count_of(App, I, "number of detector heads", 1);
}

/* Keys of a detector head that a header may give once for all heads, in SPECT STUDY (general)
   before the heads' own blocks: they land in the first head's group only. */
bool for_all_heads(const char *key)
{
    for (const char *k : {"number of projections", "extent of rotation", "time per projection (sec)", "Radius"})
        if (strcmp(key, k) == 0) return true;
    return false;
}

/* Occurrence head (from 1) of a key of the detector heads' block, as i2d_value reads it, except
   that a head which does not give one of the keys that serve all heads takes the value given for
   the first head; a head that gives its own keeps it. */
int16_t head_value(S_AppData *App, INTERFILE *I, const char *key, int64_t head, char *value)
{
    if (head > 1 && head <= INT16_MAX && for_all_heads(key) &&
        !i2d_header_text(App, I, key, static_cast<int>(head), value) && i2d_header_text(App, I, key, 1, value))
        return 1;
    return i2d_value(App, I, key, head <= INT16_MAX ? static_cast<int>(head) : 0, value);
}

/* A count without a value is 1, as in the frame walk; a bad one (warned) too. */
int64_t count_at(S_AppData *App, INTERFILE *I, const char *key, int64_t index)
{
    int64_t n = 1;
    if (index <= INT16_MAX) i2d_count(App, I, key, static_cast<int>(index), 1, &n);
    return n;
}

/* Number of Time Slots: the images of the largest time window, which the time slots of every
   window keep within (the windows of one study may hold different numbers of images). The time
   windows are those of the frame walk: of every energy window, numbered on across them, and of
   the first energy window only in a reconstructed study. */
uint16_t time_slots(S_AppData *App, INTERFILE *I, const S_i2dvars *V)
{
    int64_t windows = 0;
    if (reconstructed(V)) {
        windows = count_at(App, I, "number of time windows", 1);
    } else {
        int64_t energy = count_at(App, I, "number of energy windows", 1);
        for (int64_t e = 1; e <= energy && windows <= I2D_MAXCOUNT; e++)
            windows += count_at(App, I, "number of time windows", e);
    }
    int64_t most = windows > 0 ? 0 : count_at(App, I, "number of images in time window", 1);
    for (int64_t w = 1; w <= windows && w <= I2D_MAXCOUNT; w++) {
        int64_t images = count_at(App, I, "number of images in time window", w);
        if (images > most) most = images;
    }
    return static_cast<uint16_t>(most);
}

/* Adds the count (group,element) when the Frame Increment Pointer lists the vector (group,vector) it
   counts. */
int16_t add_count_of_vector(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, T_VR_US vector,
                            uint16_t count)
{
    if (!is_in_0028_0009(App, O, group, vector)) return 0;
    return i2d_add_us(App, O, group, element, count);
}

/* The item count of a sequence: the first value of a count element that an earlier rule added. */
long items_of(DicomObject *O, T_VR_US element)
{
    uint16_t n = 0;
    return i2d_read_back_us(O, 0x0054, element, &n) ? n : 0;
}

/* Adds the sequence (0054,element) with items items, each filled by fill(i) for i from 1, and
   closes it; a sequence without items is the element and its delimitation. -1 when the sequence
   cannot be added (nothing else is then added). */
template <class Fill>
int16_t add_sequence(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element, long items, Fill fill)
{
    if (i2d_add(App, O, group, element, nullptr, DO_UNDEFINED_LENGTH) != 0) return -1;
    for (long i = 1; i <= items; i++) {
        add_Item(App, O, DO_UNDEFINED_LENGTH);
        fill(static_cast<int>(i));
        add_Item_Delimitation_Item(App, O);
    }
    add_Sequence_Delimitation_Item(App, O);
    return 0;
}

int16_t add_empty_sequence(S_AppData *App, DicomObject *O, T_VR_US group, T_VR_US element)
{
    return add_sequence(App, O, group, element, 0, [](int) {});
}

/* Occurrence index of key, a number of seconds, as milliseconds in text (24 bytes); "" without
   it or for a value that is not a number (warned). */
const char *milliseconds(S_AppData *App, INTERFILE *I, const char *key, int index, char *text)
{
    int64_t ms = 0;
    *text = '\0';
    if (i2d_ms_value(App, I, key, index, &ms) == I2D_NUMBER) snprintf(text, 24, "%lld", static_cast<long long>(ms));
    return text;
}

/* The vector rules: values 1, 2, ..., c, 1, 2, ... for the frames, when the Frame Increment
   Pointer lists the vector. */
int16_t add_cyclic_vector(S_AppData *App, DicomObject *O, const S_i2dvars *V, T_VR_US group, T_VR_US element,
                          int64_t cycle)
{
    if (!is_in_0028_0009(App, O, group, element)) return 0;
    if (cycle < 1) cycle = 1;
    std::vector<uint16_t> values;
    try {
        values.resize(V->number_of_frames);
    } catch (...) {
        return -1;
    }
    for (size_t k = 0; k < values.size(); k++) values[k] = static_cast<uint16_t>(k % static_cast<size_t>(cycle) + 1);
    return i2d_add(App, O, group, element, values.data(), static_cast<uint32_t>(values.size() * 2));
}

/* ---- make_Vectors ---- */

/* The values of one frame in every dimension; those of the kind's vectors are kept. */
struct Frame {
    uint16_t ewindow = 1, detector = 1, phase = 1, rotation = 1, rr = 1, tslot = 1, slice = 1, aview = 1,
             tslice = 1;
};

/* Each frame vector's value in a Frame, in the order of zk_frame_vectors. */
struct VectorOf {
    uint16_t Frame::*value;
    const char *name;    /* the dimension, for messages */
    const char *count;   /* the count element that bounds it, or null */
};

const VectorOf kVectors[] = {
    {&Frame::ewindow, "energy window", "Number of Energy Windows (0054,0011)"},
    {&Frame::detector, "detector", "Number of Detectors (0054,0021)"},
    {&Frame::phase, "phase", "Number of Phases (0054,0031)"},
    {&Frame::rotation, "rotation", "Number of Rotations (0054,0051)"},
    {&Frame::rr, "R-R interval", "Number of R-R Intervals (0054,0061)"},
    {&Frame::tslot, "time slot", "Number of Time Slots (0054,0071)"},
    {&Frame::slice, "slice", "Number of Slices (0054,0081)"},
    {&Frame::aview, "angular view", nullptr},
    {&Frame::tslice, "time slice", nullptr},
};
static_assert(std::size(kVectors) == std::size(zk_frame_vectors));

/* Walks the frames that the Interfile counts describe. Counts are read once per occurrence; a
   count without a value is 1. The walk stops at the first count that is not a number from 0 to
   65535 and as soon as the frames outnumber those the object holds. */
class FrameWalk {
public:
    FrameWalk(S_AppData *App, INTERFILE *I, size_t frames) : App_(App), I_(I), frames_(frames) {}

    bool ok() const { return ok_; }
    bool too_many() const { return too_many_; }
    const std::vector<Frame> &frames() const { return list_; }

    /* Occurrence index of key; 0 (and the walk stops) for a bad count. */
    int64_t count(const char *key, int64_t index)
    {
        if (!ok_) return 0;
        auto at = std::make_pair(std::string(key), index);
        auto hit = counts_.find(at);
        if (hit != counts_.end()) return hit->second;
        char value[I2D_VALUESIZE];
        int64_t n = 1;
        if (index > INT16_MAX) {
            n = 1;  /* beyond the occurrences a header can hold */
        } else if (head_value(App_, I_, key, index, value) &&
                   i2d_parse_int(value, 0, I2D_MAXCOUNT, &n) == I2D_BAD_NUMBER) {
            log_messagef(App_->log, LL_Error, "Frame vectors: \"%s\" [%lld] is not a count from 0 to %d: \"%s\"",
                         key, static_cast<long long>(index), I2D_MAXCOUNT, zk_shown(value).c_str());
            ok_ = false;
            return 0;
        }
        counts_.emplace(at, n);
        return n;
    }

    /* Appends a frame; false once the walk must stop. */
    bool add(const Frame &f)
    {
        if (!ok_) return false;
        if (list_.size() >= frames_) {
            too_many_ = true;
            ok_ = false;
            return false;
        }
        list_.push_back(f);
        return true;
    }

private:
    S_AppData *App_;
    INTERFILE *I_;
    size_t frames_;
    bool ok_ = true, too_many_ = false;
    std::vector<Frame> list_;
    std::map<std::pair<std::string, int64_t>, int64_t> counts_;
};

/* The frames of a reconstructed tomographic study: one per slice. */
void walk_recon_tomo(FrameWalk &walk)
{
    Frame f;
    int64_t slices = walk.count("number of slices", 1);
    for (int64_t l = 1; l <= slices; l++) {
        f.slice = static_cast<uint16_t>(l);
        if (!walk.add(f)) return;
    }
}

/* The frames of a reconstructed gated tomographic study: the slices of each image of each time
   window. */
void walk_recon_gated_tomo(FrameWalk &walk)
{
    Frame f;
    int64_t windows = walk.count("number of time windows", 1), slices = walk.count("number of slices", 1);
    for (int64_t t = 1; t <= windows; t++) {
        int64_t images = walk.count("number of images in time window", t);
        for (int64_t s = 1; s <= images; s++)
            for (int64_t l = 1; l <= slices; l++) {
                f.rr = static_cast<uint16_t>(t), f.tslot = static_cast<uint16_t>(s);
                f.slice = static_cast<uint16_t>(l);
                if (!walk.add(f)) return;
            }
    }
}

/* What goes on from one energy window to the next. The running occurrence numbers of the header's
   frame groups, time windows and detector heads, which follow one another across energy windows
   while the values written restart in each; and the nesting of a gated tomographic study. */
struct Across {
    int64_t group = 1, window = 1, head = 1;
    bool gated_outer = false;
};

/* The frames of energy window e of one study kind, into walk with f's energy window set; false
   once the walk must stop. */
using WindowWalk = bool (*)(FrameWalk &walk, Frame &f, int64_t e, Across &at);

/* Static and whole body: the images of the window. */
bool static_window(FrameWalk &walk, Frame &f, int64_t e, Across &)
{
    int64_t images = walk.count("number of images/energy window", e);
    for (int64_t k = 1; k <= images; k++)
        if (!walk.add(f)) return false;
    return true;
}

/* Dynamic: the images of each frame group. */
bool dynamic_window(FrameWalk &walk, Frame &f, int64_t e, Across &at)
{
    int64_t groups = walk.count("number of frame groups", e);
    for (int64_t p = 1; p <= groups; p++, at.group++) {
        int64_t images = walk.count("number of images this frame group", at.group);
        for (int64_t k = 1; k <= images; k++) {
            f.phase = static_cast<uint16_t>(p), f.tslice = static_cast<uint16_t>(k);
            if (!walk.add(f)) return false;
        }
    }
    return true;
}

/* Gated: the images of each time window. */
bool gated_window(FrameWalk &walk, Frame &f, int64_t e, Across &at)
{
    int64_t windows = walk.count("number of time windows", e);
    for (int64_t t = 1; t <= windows; t++, at.window++) {
        int64_t images = walk.count("number of images in time window", at.window);
        for (int64_t k = 1; k <= images; k++) {
            f.rr = static_cast<uint16_t>(t), f.tslot = static_cast<uint16_t>(k);
            if (!walk.add(f)) return false;
        }
    }
    return true;
}

/* Tomographic: the projections of each detector head. */
bool tomo_window(FrameWalk &walk, Frame &f, int64_t e, Across &at)
{
    int64_t heads = walk.count("number of detector heads", e);
    for (int64_t d = 1; d <= heads; d++, at.head++) {
        int64_t projections = walk.count("number of projections", at.head);
        for (int64_t k = 1; k <= projections; k++) {
            f.detector = static_cast<uint16_t>(d), f.aview = static_cast<uint16_t>(k);
            if (!walk.add(f)) return false;
        }
    }
    return true;
}

/* Gated tomographic: time windows with their images, and heads with their projections, nested
   either way. */
bool gated_tomo_window(FrameWalk &walk, Frame &f, int64_t e, Across &at)
{
    int64_t windows = walk.count("number of time windows", e);
    int64_t heads = walk.count("number of detector heads", e);
    auto images_of = [&](int64_t t) { return walk.count("number of images in time window", at.window + t - 1); };
    auto views_of = [&](int64_t d) { return walk.count("number of projections", at.head + d - 1); };
    auto add = [&](int64_t t, int64_t s, int64_t d, int64_t k) {
        f.rr = static_cast<uint16_t>(t), f.tslot = static_cast<uint16_t>(s);
        f.detector = static_cast<uint16_t>(d), f.aview = static_cast<uint16_t>(k);
        return walk.add(f);
    };
    if (at.gated_outer) {
        for (int64_t t = 1; t <= windows; t++)
            for (int64_t s = 1, images = images_of(t); s <= images; s++)
                for (int64_t d = 1; d <= heads; d++)
                    for (int64_t k = 1, views = views_of(d); k <= views; k++)
                        if (!add(t, s, d, k)) return false;
    } else {
        for (int64_t d = 1; d <= heads; d++)
            for (int64_t k = 1, views = views_of(d); k <= views; k++)
                for (int64_t t = 1; t <= windows; t++)
                    for (int64_t s = 1, images = images_of(t); s <= images; s++)
                        if (!add(t, s, d, k)) return false;
    }
    at.window += windows;
    at.head += heads;
    return true;
}

/* The walk of one energy window for the kinds that are walked per energy window; null for others. */
WindowWalk window_walk_of(const S_i2dvars *V)
{
    static const struct {
        const char *kind;
        WindowWalk walk;
    } kinds[] = {
        {"STATIC", static_window}, {"WHOLE BODY", static_window}, {"DYNAMIC", dynamic_window},
        {"GATED", gated_window},   {"TOMO", tomo_window},         {"GATED TOMO", gated_tomo_window},
    };
    for (const auto &k : kinds)
        if (i2d_is_kind(V, k.kind)) return k.walk;
    return nullptr;
}

/* The frames of the study kind of V: the reconstructed kinds by their slices, the others energy
   window by energy window. */
void walk_frames(FrameWalk &walk, S_AppData *App, INTERFILE *I, const S_i2dvars *V)
{
    if (i2d_is_kind(V, "RECON TOMO")) return walk_recon_tomo(walk);
    if (i2d_is_kind(V, "RECON GATED TOMO")) return walk_recon_gated_tomo(walk);
    Across at;
    char nesting[I2D_VALUESIZE];
    at.gated_outer =
        i2d_value(App, I, "Gated SPECT nesting outer level", 0, nesting) && strcasecmp(nesting, "Gated") == 0;
    int64_t energy_windows = walk.count("number of energy windows", 1);
    WindowWalk window = window_walk_of(V);
    Frame f;
    for (int64_t e = 1; e <= energy_windows && walk.ok(); e++) {
        f.ewindow = static_cast<uint16_t>(e);
        if (window == nullptr || !window(walk, f, e, at)) return;
    }
}

/* The count that bounds the values of a vector, as its count rule writes it; 0 for none. */
int64_t bound_of(S_AppData *App, INTERFILE *I, const S_i2dvars *V, T_VR_US element)
{
    switch (element) {
    case 0x0010: return energy_windows(App, I, V);
    case 0x0020: return detectors(App, I, V);
    case 0x0030: return count_of(App, I, "number of frame groups", 1);
    case 0x0050: return 1;
    case 0x0060: return count_of(App, I, "number of time windows", 1);
    case 0x0070: return time_slots(App, I, V);
    case 0x0080: return count_of(App, I, "number of slices", 1);
    default: return 0;
    }
}

} // namespace

/* ---- Frame vectors ---- */

void done_Vectors(S_vectors *vec)
{
    if (!vec) return;
    for (const zk_frame_vector &v : zk_frame_vectors) free(vec->*v.field);
    *vec = S_vectors{};
}

int16_t make_Vectors(S_AppData *App, INTERFILE *I, S_vectors *vec, S_i2dvars *V)
{
    *vec = S_vectors{};
    vec->number = V->number_of_frames;
    const T_VR_US *kinds = i2d_frame_vectors(V);
    if (!*kinds) return 0;

    std::vector<Frame> frames;
    try {
        FrameWalk walk(App, I, V->number_of_frames);
        walk_frames(walk, App, I, V);
        if (walk.too_many()) {
            log_messagef(App->log, LL_Error,
                         "Frame vectors: the counts of the header describe more than the %u frames of \"total number "
                         "of images\"",
                         static_cast<unsigned>(V->number_of_frames));
            return -1;
        }
        if (!walk.ok()) return -1;
        frames = walk.frames();
    } catch (...) {
        log_messagef(App->log, LL_Error, "Frame vectors: out of memory");
        return -1;
    }
    if (frames.size() != V->number_of_frames) {
        log_messagef(App->log, LL_Error,
                     "Frame vectors: the counts of the header describe %zu frames, \"total number of images\" %u",
                     frames.size(), static_cast<unsigned>(V->number_of_frames));
        return -1;
    }
    for (const T_VR_US *k = kinds; *k; k++)
        for (size_t i = 0; i < std::size(kVectors); i++) {
            const VectorOf &v = kVectors[i];
            const zk_frame_vector &field = zk_frame_vectors[i];
            if ((field.tag & 0xFFFFu) != *k) continue;
            int64_t bound = bound_of(App, I, V, *k);
            for (size_t n = 0; bound && n < frames.size(); n++)
                if (frames[n].*v.value > bound) {
                    log_messagef(App->log, LL_Error, "Frame vectors: frame %zu has %s %u, more than %s %lld",
                                 n + 1, v.name, static_cast<unsigned>(frames[n].*v.value), v.count,
                                 static_cast<long long>(bound));
                    done_Vectors(vec);
                    return -1;
                }
            auto *array = static_cast<uint16_t *>(calloc(frames.size() + 1, sizeof(uint16_t)));
            if (!array) {
                log_messagef(App->log, LL_Error, "Frame vectors: out of memory");
                done_Vectors(vec);
                return -1;
            }
            for (size_t n = 0; n < frames.size(); n++) array[n + 1] = frames[n].*v.value;
            vec->*field.field = array;
        }
    vec->number = V->number_of_frames;
    return 0;
}

I2D_DEFINE_RULE(f_Energy_Window_Vector_0054_0010)
{
    return add_cyclic_vector(App, O, V, kGroup, kElement, energy_windows(App, I, V));
}

I2D_DEFINE_RULE(f_Detector_Vector_0054_0020)
{
    return add_cyclic_vector(App, O, V, kGroup, kElement, detectors(App, I, V));
}

I2D_DEFINE_RULE(f_Phase_Vector_0054_0030)
{
    return add_cyclic_vector(App, O, V, kGroup, kElement, count_of(App, I, "number of frame groups", 1));
}

I2D_DEFINE_RULE(f_Rotation_Vector_0054_0050) { return add_cyclic_vector(App, O, V, kGroup, kElement, 1); }

I2D_DEFINE_RULE(f_R_R_Interval_Vector_0054_0060)
{
    return add_cyclic_vector(App, O, V, kGroup, kElement, count_of(App, I, "number of time windows", 1));
}

I2D_DEFINE_RULE(f_Time_Slot_Vector_0054_0070) { return add_cyclic_vector(App, O, V, kGroup, kElement, 1); }

I2D_DEFINE_RULE(f_Slice_Vector_0054_0080)
{
    return add_cyclic_vector(App, O, V, kGroup, kElement, count_of(App, I, "number of slices", 1));
}

I2D_DEFINE_RULE(f_Angular_View_Vector_0054_0090) { return add_cyclic_vector(App, O, V, kGroup, kElement, 1); }
I2D_DEFINE_RULE(f_Time_Slice_Vector_0054_0100) { return add_cyclic_vector(App, O, V, kGroup, kElement, 1); }

/* ---- Counts of NM Multi-frame ---- */

I2D_DEFINE_RULE(f_Number_of_Energy_Windows_0054_0011)
{
    return i2d_add_us(App, O, kGroup, kElement, energy_windows(App, I, V));
}

I2D_DEFINE_RULE(f_Number_of_Detectors_0054_0021) { return i2d_add_us(App, O, kGroup, kElement, detectors(App, I, V)); }

I2D_DEFINE_RULE(f_Number_of_Phases_0054_0031)
{
    return add_count_of_vector(App, O, kGroup, kElement, 0x0030, count_of(App, I, "number of frame groups", 1));
}

/* One rotation; also in reconstructed tomographic images, whose Rotation Information Sequence
   needs its item (PS3.3 C.8.4.12, Type 1C there). */
I2D_DEFINE_RULE(f_Number_of_Rotations_0054_0051)
{
    if (reconstructed(V)) return i2d_add_us(App, O, kGroup, kElement, 1);
    return add_count_of_vector(App, O, kGroup, kElement, 0x0050, 1);
}

I2D_DEFINE_RULE(f_Number_of_R_R_Intervals_0054_0061)
{
    return add_count_of_vector(App, O, kGroup, kElement, 0x0060, count_of(App, I, "number of time windows", 1));
}

I2D_DEFINE_RULE(f_Number_of_Time_Slots_0054_0071)
{
    return add_count_of_vector(App, O, kGroup, kElement, 0x0070, time_slots(App, I, V));
}

I2D_DEFINE_RULE(f_Number_of_Slices_0054_0081)
{
    return add_count_of_vector(App, O, kGroup, kElement, 0x0080, count_of(App, I, "number of slices", 1));
}

/* ---- Elements of the sequence items, from the values handed in V ---- */

I2D_DEFINE_RULE(f_Energy_Window_Lower_Limit_0054_0014)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Energy_Window_Lower_Limit, 0);
}

I2D_DEFINE_RULE(f_Energy_Window_Upper_Limit_0054_0015)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Energy_Window_Upper_Limit, 0);
}

I2D_DEFINE_RULE(f_Energy_Window_Name_0054_0018)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Energy_Window_Name, 0);
}

I2D_DEFINE_RULE(f_Number_of_Frames_in_Phase_0054_0033)
{
    return i2d_add_us(App, O, kGroup, kElement, V->d_Number_of_Frames_in_Phase);
}

I2D_DEFINE_RULE(f_Phase_Delay_0054_0036) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Phase_Delay, 1); }

I2D_DEFINE_RULE(f_Pause_Between_Frames_0054_0038)
{
    return i2d_add_handed(App, O, kGroup, kElement, V->d_Pause_Between_Frames, 1);
}

I2D_DEFINE_RULE(f_Number_of_Frames_in_Rotation_0054_0053)
{
    return i2d_add_us(App, O, kGroup, kElement, V->d_Number_of_Frames_in_Rotation);
}

I2D_DEFINE_RULE(f_Start_Angle_0054_0200) { return i2d_add_handed(App, O, kGroup, kElement, V->d_Start_Angle, 1); }

I2D_DEFINE_RULE(f_Number_of_Triggers_in_Phase_0054_0211)
{
    return i2d_add_us(App, O, kGroup, kElement, V->d_Number_of_Triggers_in_Phase);
}

I2D_DEFINE_RULE(f_Energy_Window_Number_0054_0308)
{
    return i2d_add_us(App, O, kGroup, kElement, V->d_Energy_Window_Number);
}

/* ---- Sequences ---- */

/* One item per energy window: its name and its range. */
I2D_DEFINE_RULE(f_Energy_Window_Information_Sequence_0054_0012)
{
    char name[I2D_VALUESIZE];
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0011), [&](int i) {
        V->i_Energy_Window_Information = static_cast<int16_t>(i);
        i2d_value(App, I, "energy window", i, name);
        V->d_Energy_Window_Name = name;
        f_Energy_Window_Name_0054_0018(App, O, I, V);
        f_Energy_Window_Range_Sequence_0054_0013(App, O, I, V);
    });
}

/* The limits of the energy window of the enclosing item, in keV. */
I2D_DEFINE_RULE(f_Energy_Window_Range_Sequence_0054_0013)
{
    int window = static_cast<uint16_t>(V->i_Energy_Window_Information);
    char lower[I2D_DSSIZE], upper[I2D_DSSIZE];
    return add_sequence(App, O, kGroup, kElement, 1, [&](int) {
        i2d_ds_as_given(App, I, "energy window lower level", window, lower);
        V->d_Energy_Window_Lower_Limit = lower;
        f_Energy_Window_Lower_Limit_0054_0014(App, O, I, V);
        i2d_ds_as_given(App, I, "energy window upper level", window, upper);
        V->d_Energy_Window_Upper_Limit = upper;
        f_Energy_Window_Upper_Limit_0054_0015(App, O, I, V);
    });
}

I2D_DEFINE_RULE(f_Radiopharmaceutical_Information_Sequence_0054_0016)
{
    return add_empty_sequence(App, O, kGroup, kElement);
}

I2D_EMPTY_RULE(f_Residual_Syringe_Counts_0054_0017)

/* One item per detector head (PS3.3 C.8.4.10: as many as Number of Detectors) with the head's start
   angle; the Type 2 attributes that the header does not give are empty. */
I2D_DEFINE_RULE(f_Detector_Information_Sequence_0054_0022)
{
    char angle[I2D_DSSIZE];
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0021), [&](int i) {
        V->i_Detector_Information = static_cast<int16_t>(i);
        V->d_Collimator_Type = "";
        f_Collimator_Type_0018_1181(App, O, I, V);
        V->d_Focal_Distance = "";
        f_Focal_Distance_0018_1182(App, O, I, V);
        i2d_add_empty(App, O, 0x0018, 0x1183);   /* X Focus Center */
        i2d_add_empty(App, O, 0x0018, 0x1184);   /* Y Focus Center */
        i2d_add_empty(App, O, 0x0020, 0x0032);   /* Image Position (Patient) */
        i2d_add_empty(App, O, 0x0020, 0x0037);   /* Image Orientation (Patient) */
        i2d_ds_value(App, I, "start angle", i, angle);
        V->d_Start_Angle = angle;
        f_Start_Angle_0054_0200(App, O, I, V);
    });
}

/* One item per phase, the frame groups of the first energy window. */
I2D_DEFINE_RULE(f_Phase_Information_Sequence_0054_0032)
{
    if (!is_in_0028_0009(App, O, 0x0054, 0x0030)) return 0;
    char delay[24], duration[24], pause[24];
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0031), [&](int i) {
        V->d_Phase_Delay = milliseconds(App, I, "pause between frame groups (sec)", i, delay);
        f_Phase_Delay_0054_0036(App, O, I, V);
        V->d_Actual_Frame_Duration = milliseconds(App, I, "image duration (sec)", i, duration);
        f_Actual_Frame_Duration_0018_1242(App, O, I, V);
        V->d_Pause_Between_Frames = milliseconds(App, I, "pause between images (sec)", i, pause);
        f_Pause_Between_Frames_0054_0038(App, O, I, V);
        /* A group without its own count has the count of the group before. */
        int64_t frames = 0;
        if (i2d_count(App, I, "number of images this frame group", i, 0, &frames) == I2D_NUMBER)
            V->d_Number_of_Frames_in_Phase = static_cast<uint16_t>(frames);
        f_Number_of_Frames_in_Phase_0054_0033(App, O, I, V);
    });
}

/* Radial Position of rotation i as a DS text: the "Radius" of a reconstructed study; of an
   acquired one the radius of its detector heads (a head without its own takes the first head's),
   since the item has one radius for all of them: "" when no head gives one, and, with a warning,
   when the heads give different ones. */
void radial_position(S_AppData *App, INTERFILE *I, const S_i2dvars *V, int i, char *text)
{
    *text = '\0';
    if (!i2d_is_kind(V, "TOMO") && !i2d_is_kind(V, "GATED TOMO")) {
        i2d_ds_value(App, I, "Radius", i, text);
        return;
    }
    const int64_t heads = detectors(App, I, V);
    /* Each head's radius, "" for none; the first head that gives one, the first that disagrees. */
    std::string first, odd;
    int64_t first_head = 0, odd_head = 0;
    double radius = 0.0;
    for (int64_t h = 1; h <= heads && !odd_head; h++) {
        char value[I2D_VALUESIZE];
        double r = 0.0;
        int16_t got = head_value(App, I, "Radius", h, value) ? i2d_parse_decimal(value, &r) : I2D_NO_VALUE;
        if (got == I2D_BAD_NUMBER) {
            i2d_warn_value(App, "Not a number", "Radius", static_cast<int>(h), value);
            return;
        }
        if (got == I2D_NUMBER && !first_head) {
            first_head = h, first = value, radius = r;
            if (h > 1) odd_head = 1;  /* the heads before it gave none */
        } else if (first_head && (got != I2D_NUMBER || r != radius)) {
            odd_head = h, odd = got == I2D_NUMBER ? value : "";
        }
    }
    if (!first_head) return;
    if (odd_head) {
        log_messagef(App->log, LL_Warning,
                     "Radial Position (0018,1142) left out of the rotation: detector head %lld gives Radius \"%s\", "
                     "head %lld %s%s%s",
                     static_cast<long long>(first_head), zk_shown(first).c_str(), static_cast<long long>(odd_head),
                     odd.empty() ? "none" : "\"", zk_shown(odd).c_str(), odd.empty() ? "" : "\"");
        return;
    }
    i2d_ds_text(radius, text);
}

/* One item per rotation: start angle, angular step, direction, arc, time per view, radius and the
   number of views of the rotation's first head. */
I2D_DEFINE_RULE(f_Rotation_Information_Sequence_0054_0052)
{
    char angle[I2D_DSSIZE], step[I2D_DSSIZE], arc[I2D_DSSIZE], radius[I2D_DSSIZE], duration[24];
    char direction_value[I2D_VALUESIZE];
    /* type4 may end with the blank that padded Image Type to even length. */
    size_t type4 = strlen(V->type4);
    while (type4 && V->type4[type4 - 1] == ' ') type4--;
    bool transmission = type4 == 12 && strncmp(V->type4, "TRANSMISSION", 12) == 0;
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0051), [&](int i) {
        i2d_ds_value(App, I, "start angle", i, angle);
        V->d_Start_Angle = angle;
        f_Start_Angle_0054_0200(App, O, I, V);

        double extent = 0.0, projections = 0.0;
        step[0] = '\0';
        if (i2d_decimal_value(App, I, "extent of rotation", i, &extent) == I2D_NUMBER &&
            i2d_decimal_value(App, I, "number of projections", i, &projections) == I2D_NUMBER && projections != 0.0)
            i2d_ds_text(extent / projections, step);
        V->d_Angular_Step = step;
        f_Angular_Step_0018_1144(App, O, I, V);

        const char *direction = "";
        if (i2d_value(App, I, "direction of rotation", i, direction_value)) {
            if (strcasecmp(direction_value, "CW") == 0) direction = "CW";
            else if (strcasecmp(direction_value, "CCW") == 0) direction = "CC";
        }
        V->d_Rotation_Direction = direction;
        f_Rotation_Direction_0018_1140(App, O, I, V);

        i2d_ds_value(App, I, "extent of rotation", i, arc);
        V->d_Scan_Arc = arc;
        f_Scan_Arc_0018_1143(App, O, I, V);

        V->d_Actual_Frame_Duration = milliseconds(App, I, "time per projection (sec)", i, duration);
        f_Actual_Frame_Duration_0018_1242(App, O, I, V);

        radial_position(App, I, V, i, radius);
        V->d_Radial_Position = radius;
        f_Radial_Position_0018_1142(App, O, I, V);

        if (transmission) {
            V->d_Distance_Source_to_Detector = "";
            f_Distance_Source_to_Detector_0018_1110(App, O, I, V);
        }

        int64_t views = 1;
        i2d_count(App, I, "number of projections", i, 1, &views);
        V->d_Number_of_Frames_in_Rotation = static_cast<uint16_t>(views < 1 ? 1 : views);
        f_Number_of_Frames_in_Rotation_0054_0053(App, O, I, V);
    });
}

/* One item per R-R interval with the framing of the study: "framing method" of the header, else
   its "framing type", else the default of "framing method". */
I2D_DEFINE_RULE(f_Gated_Information_Sequence_0054_0062)
{
    if (!is_in_0028_0009(App, O, 0x0054, 0x0060)) return 0;
    char value[I2D_VALUESIZE];
    bool framing = i2d_header_text(App, I, "framing method", 0, value) ||
                   i2d_header_text(App, I, "framing type", 0, value) || i2d_value(App, I, "framing method", 0, value);
    const char *type = "";
    if (strcasecmp(value, "forward") == 0) type = "forward";
    else if (strcasecmp(value, "backward") == 0) type = "backward";
    else if (strcasecmp(value, "mixed") == 0) type = "forward/backward";
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0061), [&](int i) {
        V->i_Gated_Information = static_cast<int16_t>(i);
        if (framing) {
            V->d_Framing_Type = type;
            f_Framing_Type_0018_1064(App, O, I, V);
        }
        f_Data_Information_Sequence_0054_0063(App, O, I, V);
    });
}

I2D_DEFINE_RULE(f_Data_Information_Sequence_0054_0063) { return add_empty_sequence(App, O, kGroup, kElement); }

/* Empty items, one per time slot; no driver calls it. */
I2D_DEFINE_RULE(f_Time_Slot_Information_Sequence_0054_0072)
{
    if (!is_in_0028_0009(App, O, 0x0054, 0x0070)) return 0;
    return add_sequence(App, O, kGroup, kElement, items_of(O, 0x0071), [](int) {});
}

I2D_EMPTY_RULE(f_Time_Slot_Time_0054_0073)
I2D_EMPTY_RULE(f_Start_Angle_DETECTOR_0054_0200)

I2D_DEFINE_RULE(f_Type_of_Detector_Motion_0054_0202)
{
    char mode[I2D_VALUESIZE];
    if (!i2d_value(App, I, "acquisition mode", 0, mode)) return 0;
    if (strcasecmp(mode, "stepped") == 0) return i2d_add_text(App, O, kGroup, kElement, "STEP AND SHOOT", nullptr);
    if (strcasecmp(mode, "continuous") == 0) return i2d_add_text(App, O, kGroup, kElement, "CONTINUOUS", nullptr);
    return 0;
}

I2D_EMPTY_RULE(f_Trigger_Vector_0054_0210)
I2D_EMPTY_RULE(f_View_Code_Sequence_0054_0220)
I2D_EMPTY_RULE(f_View_Angulation_Modifier_Sequence_0054_0222)

I2D_DEFINE_RULE(f_Radionuclide_Code_Sequence_0054_0300) { return add_empty_sequence(App, O, kGroup, kElement); }

I2D_EMPTY_RULE(f_Administration_Route_Code_Sequence_0054_0302)
I2D_EMPTY_RULE(f_Radiopharmaceutical_Code_Sequence_0054_0304)
I2D_EMPTY_RULE(f_Calibration_Data_Sequence_0054_0306)
I2D_EMPTY_RULE(f_Image_ID_0054_0400)

I2D_DEFINE_RULE(f_Patient_Orientation_Code_Sequence_0054_0410) { return add_empty_sequence(App, O, kGroup, kElement); }

I2D_EMPTY_RULE(f_Patient_Orientation_Modifier_Code_Sequence_0054_0412)

I2D_DEFINE_RULE(f_Patient_Gantry_Relationship_Code_Sequence_0054_0414)
{
    return add_empty_sequence(App, O, kGroup, kElement);
}
