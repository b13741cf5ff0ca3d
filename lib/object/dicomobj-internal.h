/* Helpers shared by the element tree and the cursor editing modules; not exported. */
#ifndef ZARNEL_DICOMOBJ_PRIV_H
#define ZARNEL_DICOMOBJ_PRIV_H

#include <stdint.h>
#include "dicomobj.h"

#define DOBJ_TAG_ITEM 0xFFFEE000u
#define DOBJ_TAG_ITEM_DELIMITATION 0xFFFEE00Du
#define DOBJ_TAG_SEQUENCE_DELIMITATION 0xFFFEE0DDu
#define DOBJ_TAG_RESET 0xFFFFFFFFu
#define DOBJ_TAG_PIXEL_DATA 0x7FE00010u

static inline uint32_t dobj_tag(const DicomElement *e)
{
    return ((uint32_t)e->Tag1 << 16) | e->Tag2;
}

static inline uint32_t dobj_node_tag(const DicomObjectElement *n)
{
    return dobj_tag(&n->elem);
}

/* Fills dst with a copy of src for a node of O: every field, and a fresh buffer of even length
   holding src's ValueLength bytes. When top_level is set (the copy goes into the top-level list of
   O), a Pixel Data descriptor's datafilename is replaced by the object's own copy of the name;
   Pixel Data inside an item (an icon image) is a plain value and is never read as a descriptor. An element without value pointer gets length 0 unless it is an
   item or a sequence. Returns 0; -1 when src carries a value that could not be copied (no
   buffer, no memory): dst then has no value and length 0. */
int16_t dobj_copy_element(S_AppData *App, DicomObject *O, DicomElement *dst, const DicomElement *src,
                          bool top_level);

/* Allocates a node without links; null when out of memory. */
DicomObjectElement *dobj_new_node(void);

#endif
