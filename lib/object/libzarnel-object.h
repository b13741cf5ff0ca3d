/* Internals of the object layer for its modules and those of the layers above: element tags. */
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

#endif
