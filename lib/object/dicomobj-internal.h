/* Helpers shared by the element tree and the cursor editing modules; not exported. */
#ifndef ZARNEL_DICOMOBJ_INTERNAL_H
#define ZARNEL_DICOMOBJ_INTERNAL_H

#include <stdint.h>
#include "dicomobj.h"
#include "libzarnel-object.h"

/* Fills dst with a copy of src for a node of O: every field, and a fresh buffer of even length
   holding src's ValueLength bytes. When top_level is set (the copy goes into the top-level list of
   O), a Pixel Data descriptor's datafilename is replaced by the object's own copy of the name;
   Pixel Data inside an item (an icon image) is a plain value and is never read as a descriptor. An element without value pointer gets length 0 unless it is an
   item or a sequence. Returns 0; -1 when src carries a value that could not be copied (no
   buffer, no memory): dst then has no value and length 0. */
int16_t dobj_copy_element(S_AppData *App, DicomObject *O, DicomElement *dst, const DicomElement *src,
                          bool top_level);

/* DO_addElement for a caller that has looked for the child of the insertion cursor with Element's
   tag itself (a reader that keeps an index of the list it fills, so that the list is not searched
   once per element): same is the first such child, whose element is then replaced, or null, and
   the element becomes the last child. An item is never merged, whatever same is. The node that
   holds the element afterwards is stored in *placed (when placed is not null; null on failure).
   0; -1 as DO_addElement, the tree unchanged. */
int16_t dobj_add_element(S_AppData *App, DicomObject *O, DicomElement *Element, DicomObjectElement *same,
                         DicomObjectElement **placed);

/* fill_pds with each top-level element of a tag found by find(ctx, tag) (null when there is
   none) instead of a walk of the top-level list: for a reader that keeps an index of the list, so
   that a file of many Pixel Data elements is not walked once for each. With find null it is
   fill_pds. */
typedef DicomObjectElement *(*dobj_top_finder)(void *ctx, uint32_t tag);
int16_t dobj_fill_pds(S_AppData *App, DicomObject *O, S_PixelData *pds, dobj_top_finder find, void *ctx);

/* Where PS3.6 gives a tag more than one VR, the dictionary holds one code for them (XS and XU for
   "US or SS", OX for "OB or OW" of Pixel Data and Curve Data, OW for the other "OB or OW" and for
   "US or OW" and "US or SS or OW"). Returns 1 when vr is one of the VRs that PS3.6 allows for the
   tag whose dictionary VR is dictvr, and that code alone does not name it: the VR an explicit file
   gave such an element, which the element keeps. 0 otherwise. */
int dobj_is_alternative_vr(uint32_t tag, EVR dictvr, EVR vr);

/* Keeps a duplicate of the open descriptor fd (close-on-exec) as the source of the file name in O's
   FileNames, when none is kept for it yet. 0; -1 when the name is not kept or fd cannot be
   duplicated. */
int16_t dobj_keep_source_file(DicomObject *O, const char *name, int fd);

/* ---- Nodes (nodestore.cpp) ----
   Every node of a tree is taken with dobj_new_node and given back with dobj_release_tree: an
   object's nodes lie in blocks that the object owns (a node costs its 64 bytes), a released node is
   reused by the same object, and the blocks are freed with the object. A node is never handed to
   free() nor to another object: a release gives each node back to the object whose blocks hold it,
   whatever object the caller names. A node that no object made (one that a caller allocated with
   malloc and linked into a tree) is released with free(). An object and its nodes are used by one
   thread at a time. */

/* A new empty object: zeroed, with its node store and its root node (all zero, from that store).
   Null when out of memory. */
DicomObject *dobj_new_object(void);

/* Releases the tree of O (root included) with dobj_release_tree, the node store and O itself;
   whatever else O holds (definition tables, file names) must be released before. */
void dobj_free_object(DicomObject *O);

/* A zeroed node without links from the node store of O; null when out of memory or without O. */
DicomObjectElement *dobj_new_node(DicomObject *O);

/* Frees every node of the subtree of top, top included, with their values, without recursion; top
   must already be unlinked from its siblings (its own parent link is not used). O is the object
   of the tree, or null when the caller does not know it. */
void dobj_release_tree(DicomObject *O, DicomObjectElement *top);

#endif
