/* Internals of the object layer for its modules and those above: element tags, frame vectors. */
#ifndef ZARNEL_LIBZARNEL_OBJECT_H
#define ZARNEL_LIBZARNEL_OBJECT_H

#include <stdint.h>
#include "dicomobj.h"
#include "libzarnel-dict.h"

/* The tag of an element or of a node of the element tree, as zk_tag numbers it. */
static inline uint32_t dobj_tag(const DicomElement *e)
{
    return zk_tag(e->Tag1, e->Tag2);
}

static inline uint32_t dobj_node_tag(const DicomObjectElement *n)
{
    return dobj_tag(&n->elem);
}

/* The first child of parent with the tag; null when there is none (or no parent). */
static inline DicomObjectElement *dobj_find_child(DicomObjectElement *parent, uint32_t tag)
{
    if (parent == 0)
        return 0;
    for (DicomObjectElement *n = parent->first; n != 0; n = n->next)
        if (dobj_node_tag(n) == tag)
            return n;
    return 0;
}

/* The top-level element of O with the tag; null when there is none (or no object). */
static inline DicomObjectElement *dobj_find_top(DicomObject *O, uint32_t tag)
{
    return O != 0 ? dobj_find_child(O->root, tag) : 0;
}

#ifdef __cplusplus
#include "dicomtags.h"

/* The nine frame vectors of S_vectors, in the order of its fields: the tag of the element that
   holds each, and the field. */
struct zk_frame_vector {
    uint32_t tag;
    uint16_t *S_vectors::*field;
};

inline constexpr zk_frame_vector zk_frame_vectors[9] = {
    {TAG_EnergyWindowVector, &S_vectors::ewindow}, {TAG_DetectorVector, &S_vectors::detector},
    {TAG_PhaseVector, &S_vectors::phase},          {TAG_RotationVector, &S_vectors::rotation},
    {TAG_RRIntervalVector, &S_vectors::rr},        {TAG_TimeSlotVector, &S_vectors::tslot},
    {TAG_SliceVector, &S_vectors::slice},          {TAG_AngularViewVector, &S_vectors::aview},
    {TAG_TimeSliceVector, &S_vectors::tslice},
};
#endif

#endif
