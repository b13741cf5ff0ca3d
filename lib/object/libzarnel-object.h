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
